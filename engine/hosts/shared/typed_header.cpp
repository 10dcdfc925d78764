/*
 * Builds the header of a typed message and rewrites it when the message is sent again. TypedHeader
 * puts 1 + 8 + 4 + 4 characters before the type, which therefore stands at positions 18 and 19.
 * ResendRequest reads and overwrites the type at those places, so a change to the layout must be
 * made in both.
 */
#include "hosts/shared/typed_header.h"

#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx::hostrec {

namespace {

constexpr int32_t MsgCancelled = 106;
constexpr int32_t kMostResends = 3;
const std::string kFsText(1, '\x1c');

// The resend's own type of each request type; a type not named goes out
// again as it was.
constexpr Recode kResendTypes[] = {
    {0x11, 0x17}, {0x14, 0x15}, {0x10, 0x16}, {0x25, 0x28}, {0x21, 0x27}, {0x22, 0x23},
    {0xA3, 0xA4}, {0x20, 0x26}, {0x09, 0x45}, {0xA1, 0xA2}, {0x40, 0x46}, {0x83, 0x85},
    {0x58, 0x63}, {0x86, 0x88}, {0x55, 0x56}, {0x50, 0x52}, {0xA5, 0xA6}, {0x61, 0x67},
    {0x47, 0x49}, {0x76, 0x78}, {0x04, 0x06}, {0x32, 0x34}, {0x30, 0x36}, {0x33, 0x35},
    {0x31, 0x37}, {0x01, 0x07}, {0x02, 0x08}, {0x60, 0x68}, {0x70, 0x73}, {0x72, 0x74},
};

}  // namespace

// The extra zero pads a one-digit type, so 0x9 gives "09"; RightText drops it again when the type
// has two digits.
std::string TypeDigits(int32_t type) { return RightText("0" + HexText(type), 2); }

std::string TypedHeader(const std::string& header, const std::string& sequence,
                        const std::string& setup, const std::string& typeDigits) {
    return "1" + LeftText(header, 8) + RightText(sequence, 4) + LeftText(setup, 4) + typeDigits +
           MidTextFrom(header, 9);
}

void ResendRequest(const std::string& reply, std::string& header, std::string& record,
                   std::string& result, int32_t& resends) {
    // These checks come before any change, so a refused resend leaves header, record, result and
    // count alone.
    if (reply == MessageText(MsgCancelled) || resends >= kMostResends ||
        ProcFetchNum(EscTimeoutClass) == 0)
        return;
    // The digits are read back as hex: "11" is 0x11 and becomes 0x17. No resend type stands in the
    // table's first column, so a second resend keeps the type of the first.
    const int32_t type = Recoded(kResendTypes, TextToNum("&H" + MidText(header, 18, 2)));
    ++resends;
    // The count has already gone up, so the first resend carries "2" and the third, the last
    // allowed, "4".
    SetCharAt(header, 1, '1' + resends);
    SetMidText(header, 18, 2, TypeDigits(type));
    const int32_t fs = FindText(record, kFsText);
    const std::string after = fs == 0 ? std::string() : MidTextFrom(record, fs + 1);
    record = LeftText(after, TextLength(after) - 2);
    ProcStore(header, MessageHeader);
    result = "~~";
    ProcStore(std::string(), ResponseText);
}

}  // namespace nvx::hostrec
