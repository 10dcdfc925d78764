// The masking of card data is shared with the graphical program's debug
// file; it lives with the code both sides use.
#pragma once
#include "masking/card_masking.h"
