// What the item entry does with card-reader input once an item is accepted:
// finish collecting the read, recognise it (a short code carrying an
// account, a track in the hexadecimal-nibble form of some readers, a
// driver's licence or other identification card, a payment card) and turn
// it into field values, cross-checking the tracks of a payment card.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The variables of the item entry the capture works on.
struct CardCapture {
    int32_t result = 0;  // out: 1 decided with message, -1 identification card stored, 0 go on
    std::string readerBuffer;
    std::string itemText;
    int32_t swipeFlag = 0;
    int32_t item = 0;
    int32_t accountField = -1;
    int32_t expiryField = -1;
    int32_t message = 0;
    std::string tickMark;
};

void CaptureCardData(CardCapture& c);

// A track in the nibble form of some readers ("B", digits, "D", digits,
// "F") turned into its text form (";", digits, "=", digits, "?").
void NibbleTrackToText(std::string& buffer);

}  // namespace nvx
