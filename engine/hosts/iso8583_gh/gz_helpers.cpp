// Helpers of variant G/Z: the settlement counts and totals, the entry-mode
// and condition values of a request, and the merchant's sequence number.
#include <cstdlib>

#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/neighbour_services.h"
#include "setup/iso8583_message.h"

namespace nvx {

namespace {

// Gathers settlement counts and amounts by transaction kind, and works out the entry mode,
// condition code and sequence number of a request. GzTotals reads its figures through TotalsKeys,
// which turns a row and column into the key of one running total, and leaves its results in slots,
// as "~" separated values or as fixed-width text. NextSequenceNumber shares the untaken-number
// mark with the trace helpers, so a number that was not kept can stop the message before it goes.
constexpr int32_t kCountKey = 20;

// The kind letters of the totals key table (slot 105): two rows, "C" and
// "D", of the same length; column c of row r is one kind of transaction.
class TotalsKeys {
  public:
    TotalsKeys() : table_(ProcFetch(TotalsKeyTable)), half_(TextLength(table_) / 2) {}

    Text Amount(int32_t row, int32_t column) const { return Total(0, row, column); }
    int32_t Count(int32_t row, int32_t column) const {
        return TextToNum(Total(kCountKey, row, column));
    }

  private:
    Text Total(int32_t a, int32_t row, int32_t column) const {
        // A column beyond the row would read a letter of the other row or none, so it counts as
        // zero.
        if (column < 1 || column > half_) return "0";
        // Row 1 starts after the first half: with 20 letters to a row, row 1 column 3 is position
        // 23.
        const Text key = MidText(table_, row * half_ + column, 1);
        if (key.empty()) return "0";
        Text amount;
        AmountTotals(0, a, CharCodeAt(key, 1), amount);
        return amount.empty() ? Text("0") : amount;
    }

    // Must stay declared before half_, whose initializer measures it, because members are
    // initialized in order of declaration.
    Text table_;
    int32_t half_;
};

struct TotalsStep {
    int32_t column;
    // Multiplies the count only, never the amount: 5 transactions in column 9 count as 10.
    int32_t factor;
};

// Columns of the kinds in the order the host counts them; step 7 is the
// purchase-card column for industry class 3.
TotalsStep StepOf(int32_t j) {
    static constexpr TotalsStep kSteps[] = {{1, 1},  {5, 1}, {9, 2}, {10, 1}, {11, 1}, {13, 1},
                                            {12, 1}, {2, 1}, {3, 1}, {8, 1},  {17, 1}};
    TotalsStep s = kSteps[j];
    if (j == 7 && ProcFetchNum(IndustryClass) == Industry::Restaurant) s.column = 19;
    return s;
}

}  // namespace

void GzTotals(int32_t onlineTotals) {
    const TotalsKeys keys;
    const Text credit = AbsNumText(AddNumText(keys.Amount(0, 3), keys.Amount(1, 3)));
    // Stored before the two forms part, so both leave it; the fixed-width text uses it again.
    ProcStore(credit, TotalsSubAmount);
    int32_t first = 0;
    int32_t second = 0;
    Text firstAmounts = "0";
    Text countPart;
    Text amountPart;
    int32_t n8 = 0;
    Text amount8 = "0";
    // Steps 0 to 7 add to first and steps 8 to 10 to second, over both rows. The "~" parts are cut
    // during row 0, so they hold nothing of row 1.
    for (int32_t r = 0; r <= 1; ++r) {
        for (int32_t j = 0; j <= 10; ++j) {
            const TotalsStep s = StepOf(j);
            const int32_t n = keys.Count(r, s.column) * s.factor;
            if (j <= 7) {
                first += n;
                if (r == 0 && j <= 6)
                    firstAmounts = AddNumText(firstAmounts, keys.Amount(0, s.column));
                if (r == 0 && j == 7) {
                    countPart = NumToText(first) + "~" + NumToText(n) + "~";
                    amountPart = firstAmounts + "~" + keys.Amount(0, s.column) + "~";
                }
            } else {
                second += n;
                if (r == 0 && j == 8) {
                    n8 = n;
                    amount8 = keys.Amount(0, s.column);
                }
                if (r == 0 && j == 9) {
                    // Steps 8 and 9 come after step 7 in the loop but go in front of it in the
                    // text. Counts of 1 and 2 before "5~3~" give "1~2~5~3~".
                    countPart = NumToText(n8) + "~" + NumToText(n) + "~" + countPart;
                    amountPart = amount8 + "~" + keys.Amount(0, s.column) + "~" + amountPart;
                }
            }
        }
    }
    // The online form ends here and leaves BatchSaleCount and TotalsCount untouched.
    if (onlineTotals != 0) {
        ProcStore(countPart + amountPart, BatchTotalsText);
        return;
    }
    ProcStoreNum(first, BatchSaleCount);
    ProcStoreNum(second, TotalsCount);
    Text net = "0";
    for (int32_t r = 0; r <= 1; ++r)
        for (int32_t c = 1; c <= 11; ++c) net = AddNumText(net, keys.Amount(r, c));
    Text count = ProcFetch(TotalsCountBase);
    Text amount = ProcFetch(TotalsAmountBase);
    for (int32_t r = 0; r <= 1; ++r) {
        count = SubNumText(count, NumToText(keys.Count(r, 2)));
        count = AddNumText(count, NumToText(keys.Count(r, 8)));
        amount = AddNumText(amount, keys.Amount(r, 2));
        amount = AddNumText(amount, keys.Amount(r, 8));
    }
    // The fields have no separators, so their order and widths, 4 and 19 by turns, are all that
    // tells them apart.
    ProcStore(FormatSignedNum(first, 4) + FormatSignedAmount(AbsNumText(net), 19) +
                  FormatSignedNum(std::abs(second), 4) + ZeroPadText(credit, 19) +
                  FormatSignedAmount(count, 4) + FormatSignedAmount(amount, 19),
              BatchTotalsText);
}

Text PosEntryMode() {
    if (ProcFetch(IndustryType) == "W") return "812";
    // A card parse result of 0 gives "012", any other "022".
    return Text(ProcFetchNum(CardParseResult) == 0 ? "01" : "02") + "2";
}

// Works out a two-character code in value, which is also an input: its first two characters on
// entry decide one case below. The tests run in order and the first that fits wins, so moving one
// changes the result.
void PosConditionCode(Text& value, int32_t mismatch, int32_t networkState, int32_t repeatClass,
                      int32_t closeState, int32_t networkMessage, int32_t networkRequest) {
    const Text code = ProcFetch(RequestText);
    const int32_t type = ProcFetchNum(TxnType);
    const Text approval = TagValueOrDefault("APVApv", Text());
    const int32_t industry = ProcFetchNum(IndustryClass);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const bool web = ProcFetch(IndustryType) == "W";
    // Network messages are settled entirely here and never reach the transaction rules below.
    if (networkMessage != 0) {
        if (code == "Ce" && closeState == 0)
            value = TagValueOrDefault("PCC", Text());
        else if (mismatch == -1)
            value = "55";
        else if ((networkState != -1 && repeatClass != 0) || networkRequest != 0)
            value = "51";
        else
            value = "52";
        return;
    }
    const bool ct = code == "CT";
    if (code != "CR" && type != TxnKind::Return && ProcFetchNum(Amount2Field) != -1) {
        value = "73";
        return;
    }
    const Text response = ProcFetch(ResponseText);
    // Reads the caller's value, so this has to come before value is reused for the response type.
    if (type == TxnKind::VoidOrForce && !response.empty() && LeftText(value, 2) == "02") {
        value = "73";
        return;
    }
    Text first = "0";
    if (ProcFetchNum(SettleFlag) == 1) {
        first = "6";
    } else {
        // Holds the response's message type for the moment: "0220" or "0230" has a third digit
        // that makes the first character 7, or 6 for a web merchant whose keyed text ends in "Z".
        // Without a response the digit is empty and the other conditions decide.
        value = gh::Field(merchant, response, 0);
        const Text third = MidText(value, 3, 1);
        if (third == "2" || third == "3" || !approval.empty() || ct || type == TxnKind::GAGroup ||
            (type == TxnKind::Completion && ProcFetchNum(IncrementalFlag) != -1))
            first = web && RightText(KeyedText(2, merchant), 1) == "Z" ? "6" : "7";
    }
    Text second = "0";
    if (ct)
        second = "3";
    else if (approval == "000000")
        second = "4";
    else if ((code == "C4" || code == "CG" || code == "CI" || code == "CO") &&
             industry == Industry::Restaurant)
        second = "6";
    else if (type != TxnKind::None && type != TxnKind::Return && type != TxnKind::Command &&
             code != "CR" && industry == Industry::MailOrder && !web)
        second = "8";
    // A mail-order sale that met no earlier rule gives "0" and "8", so "08"; request "CT" with no
    // settle flag on an ordinary merchant gives "73".
    value = first + second;
}

bool NextSequenceNumber(int32_t mode, Text& number) {
    // Mode 2 keeps the caller's number; the other modes need SeqFileName filled beforehand, since
    // the name goes in where the number comes out.
    if (mode != 2) number = ProcFetch(SeqFileName);
    Text second = ProcFetch(ResponseText);
    const bool kept = SeqNumberFile(number, second, mode);
    // The next message carries the number in field 57: without it, or
    // under the numbering the host just replaced, it does not go.
    if (!kept && (mode == 0 || mode == 2)) gh::NoteUntakenNumber();
    // Stored even when the file did not keep it, so callers must go by the returned flag and not
    // by the slot.
    ProcStore(number, SequenceNumber);
    return kept;
}

}  // namespace nvx
