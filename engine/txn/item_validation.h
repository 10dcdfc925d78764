// The checks of one accepted item: length, expiry, amounts, account, dates
// and the special items, chosen by the field's kind and type.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

struct ItemCheckOut {
    int32_t totalField = -1; // in: the field that closes the amount group
    std::string amount;      // normalised amount of the amount field
    std::string date;        // month-first date of a "CMQ" item
    int32_t restartItem = 0; // set by the setup reread
    // in: the account was entered item by item: its card is routed
    bool accountEntry = false;
};

// Checks request field item; returns the message number (0 passes, -1 asks
// for a restart). item may move on (counterpart filled, "DEL", an account
// entered whose card needs no expiry).
int32_t ValidateItem(int32_t& item, ItemCheckOut& out);

// Identifies the card of the account field (IdentifyCard) and judges the
// outcome: 0 when the card is accepted, else the refusal's message number
// (a short routing text's number, or 172).
int32_t IdentifyRequestCard();

}  // namespace nvx
