// What the engine's other subsystems may use of the core.
#pragma once

#include "core/card_masking.h"
#include "core/card_range_table.h"
#include "core/codes_menu_tables.h"
#include "core/keyed_setup_texts.h"
#include "core/table_files.h"
#include "core/table_support.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
