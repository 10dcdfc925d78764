// The screens of host "P"'s two inquiries: the detail inquiry ("Cd", one
// line per transaction the host holds, three columns of 25 characters to a
// screen) and the totals inquiry ("Ct", counts and amounts of sales by card
// kind, voids and returns). The library has no console: each line reaches
// the caller as a status text that says where the screen puts it.
#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/retail_card/proc38.h"

namespace nvx {
namespace {

constexpr int32_t kFirstEntry = 49;
constexpr int32_t kEntryLength = 16;
constexpr int32_t kColumnWidth = 25;
constexpr int32_t kLastRow = 23;
constexpr int32_t kLastColumn = 80;
constexpr int32_t kTotalsFirst = 16;
constexpr int32_t kTotalsLast = 115;
constexpr int32_t kTotalsStep = 11;
constexpr int32_t MsgCountTitle = 14;
constexpr int32_t MsgAmountTitle = 15;
constexpr int32_t MsgKindTitle = 32;
constexpr int32_t MsgStatusAnswer = 184;

// A screen line: its row, its column and its text.
void ScreenLine(const std::string& text, int32_t row, int32_t column) {
    SendStatusText(FormatSignedNum(row, 2) + " " + FormatSignedNum(column, 2) + " " + text);
}

void DetailScreens(const std::string& r) {
    int32_t row = 0;
    int32_t column = 99;
    const int32_t length = TextLength(r);
    for (int32_t p = kFirstEntry; p <= length; p += kEntryLength) {
        if (column > kLastColumn) {
            std::string head;
            for (int i = 0; i < 3; ++i) head += "SEQ NO  CT  AMOUNT RESP  ";
            ScreenLine(head, 4, 1);
            row = 5;
            column = 1;
        }
        ScreenLine(MidText(r, p, 6) + "  " + MidText(r, p + 6, 2) + "  " + MidText(r, p + 8, 5) + "." +
                       MidText(r, p + 13, 2) + " " + MidText(r, p + 15, 1),
                   row, column);
        if (row >= kLastRow) {
            column += kColumnWidth;
            row = 5;
            // A full screen waits for a key on a console; the library has
            // nobody to press one, so the next screen follows at once.
        } else {
            ++row;
        }
    }
}

void TotalsScreen(const std::string& r) {
    ScreenLine(MessageText(MsgCountTitle) + SpaceText(5) + MessageText(MsgAmountTitle) + SpaceText(3) +
                   MessageText(MsgKindTitle),
               6, 13);
    std::string suffix = MidText(r, 12, 1) == "O" ? " " + MessageText(MsgStatusAnswer) : std::string();
    const std::string names = "PCardVisa MC   OtherCredtDebit";
    std::string kinds = "SaleVoidRtrn";
    int32_t row = 7;
    int32_t name = 1;
    for (int32_t p = kTotalsFirst; p <= kTotalsLast; p += kTotalsStep) {
        ++row;
        ScreenLine(MidText(names, name, 5) + " " + LeftText(kinds, 4) + "s" + SpaceText(3) + MidText(r, p, 4) +
                       "  " + MidText(r, p + 4, 5) + "." + MidText(r, p + 9, 2) + suffix,
                   row, 9);
        suffix.clear();
        if (p == 71 || p == 93) {
            kinds = MidTextFrom(kinds, 5);
            name = 21;
            ++row;
        } else {
            name += 5;
        }
    }
}

}  // namespace

void Proc38Report() {
    const std::string request = ProcFetch(RequestText);
    const std::string reply = ProcFetch(ResponseText);
    if (request == "Cd") DetailScreens(reply);
    else if (request == "Ct") TotalsScreen(reply);
}

}  // namespace nvx
