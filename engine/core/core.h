// What the engine's other subsystems may use of the core.
#pragma once

#include "core/card_masking.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/console_entry.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/memory_block_store.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/retry_question.h"
#include "core/runtime_error.h"
