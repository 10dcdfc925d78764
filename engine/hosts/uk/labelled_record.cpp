// The transaction record of the labelled settlement file: a 90-character
// base record, followed by a cash-back addendum (83) for Visa and Switch
// cards with cash back, or by the 290-character addendum of the Amex and
// Diners files.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/record_fields.h"
#include "hosts/uk/issue_start.h"
#include "hosts/uk/labelled_settle.h"

namespace nvx::uk {

namespace {

using hostrec::PlaceAt;


// Gives the digit for place 21. The return test comes first, so a return is "2" whatever its
// request was; a "C8" request gives "3" except on Amex, where it falls through to "1".
char TransactionKind(CardGroup g) {
    if (ProcFetchNum(TxnType) == TxnKind::Return) return '2';
    if (g != CardGroup::Amex && ProcFetch(RequestText) == "C8") return '3';
    return '1';
}

// Gives the last of the four characters at places 80-83 in Diners and Standard records. Mail order
// is decided first and ignores the parse result; otherwise a parse result of 0, a keyed card,
// gives "6" and any other value gives "5".
char CaptureCode() {
    if (ProcFetchNum(IndustryClass) == Industry::MailOrder)
        return ProcFetch(CardTypeCode) == "SW" ? '7' : '1';
    return ProcFetchNum(CardParseResult) != 0 ? '5' : '6';
}

// The issue number in two places: "7" is "07", none is "0" and a blank.
std::string IssueTwoPlaces() {
    std::string issue, start;
    IssueAndStartDate(issue, start);
    if (issue.empty()) return "0 ";
    if (TextLength(issue) == 1) return "0" + issue;
    return LeftText(issue, 2);
}

// The request's cash back when its card takes the cash-back addendum, empty
// otherwise.
std::string AddendumCashback() {
    // A field number of -1 means the request has no cash back, so the amount is fetched only for a
    // real field.
    const int32_t field = ProcFetchNum(ExtraAmountField);
    const std::string cashback = field == -1 ? std::string() : GetFieldAmount(field);
    const std::string type = ProcFetch(CardTypeCode);
    if (field == -1 || AmountSign(cashback) == 0 || (type != "VI" && type != "SW"))
        return std::string();
    return cashback;
}

// Both layouts are 83 characters with their type mark at 82, but the amount moves: "SW" has it at
// 66, while the other layout puts the two marks and the amount together from place 1, so the
// amount starts at 3. StartOp has already checked the batch's cash-back amounts against the fixed
// width.
std::string CashbackAddendum(const std::string& type) {
    const int32_t kind = ProcFetchNum(PaymentType);
    const std::string l = kind == Payment::Check ? "2" : "1";
    const std::string m = kind == Payment::Ebt ? "0" : "1";
    const std::string amount = hostrec::AmountText(kLabelledCashback, LabelledCashback());
    if (type == "SW") {
        std::string r = SpaceText(83);
        PlaceAt(r, 19, "00000000");
        PlaceAt(r, 45, "00000000");
        PlaceAt(r, 54, l);
        PlaceAt(r, 55, "000000");
        PlaceAt(r, 61, m);
        PlaceAt(r, 62, "0000");
        PlaceAt(r, 66, amount);
        PlaceAt(r, 72, "0000");
        PlaceAt(r, 82, "10");
        return r;
    }
    std::string r = SpaceText(83);
    PlaceAt(r, 1, l + m + amount);
    PlaceAt(r, 82, "20");
    return r;
}

// The 290 characters follow the 90 of the base record, which makes the 380 of an Amex or Diners
// line.
std::string CardSchemeAddendum(CardGroup g) {
    std::string r = SpaceText(290);
    PlaceAt(r, 1, ProcFetch(MerchantId), 26);
    PlaceAt(r, 27, ProcFetch(AddressLine) + " " + ProcFetch(CityStateZip), 26);
    PlaceAt(r, 82, g == CardGroup::Amex ? "04" : "01");
    if (g == CardGroup::Amex) PlaceAt(r, 84, "GOODS");
    return r;
}

}  // namespace

// Builds the base record from the slots of the loaded transaction, then adds at most one addendum.
// Cash back is tested before the card group, so a record with cash back gets the 83-character
// addendum and ends at 173.
std::string LabelledTransactionRecord() {
    const CardGroup g = CardGroupOf(ProcFetch(MerchantIdText));
    std::string r = SpaceText(90);
    PlaceAt(r, 1, FormatSignedAmount(ProcFetch(CardRouting), 19));
    PlaceAt(r, 20, "E");
    PlaceAt(r, 21, std::string(1, TransactionKind(g)));
    PlaceAt(r, 22,
            FormatSignedAmount(MidTextFrom(KeyedText(4, ProcFetchNum(MerchantIndex)), 9), 11));
    PlaceAt(r, 33, ProcFetch(SettleExpiry), 4);
    PlaceAt(r, 37, FormatSignedAmount(ProcFetch(TxnAmount), 11));
    // The blank and the five characters of YYDDD fill the six places 48-53. A "CMQ" field in the
    // request takes precedence over the stored transaction date.
    PlaceAt(r, 48, " " + YearDay(TagValueOrDefault("CMQ", ProcFetch(TxnDate))), 6);
    Text time = ProcFetch(TxnTime);
    PlaceAt(r, 54, CompactTime(time), 6);
    PlaceAt(r, 60, RightText(SpaceText(8) + ProcFetch(StoredApprovalText), 8));
    PlaceAt(r, 68, ProcFetch(SequenceNumber), 12);
    const std::string capture(1, CaptureCode());
    if (g == CardGroup::Diners) PlaceAt(r, 80, "000" + capture);
    if (g == CardGroup::Standard) {
        const std::string issue = IssueTwoPlaces();
        // A zero goes between the two issue characters: issue "7" becomes "07", and with capture
        // code "5" the places 80-83 read "0075"; issue "12" gives "1025".
        PlaceAt(r, 80, issue.substr(0, 1) + "0" + issue.substr(1, 1) + capture);
    }
    PlaceAt(r, 84, FormatSignedNum(ProcFetchNum(SettleRecordNo), 7));

    // Place 20 was set to "E" above and turns into "J" as soon as an addendum follows. The test is
    // for an empty text, so a cash back of "0" still gets its addendum.
    if (!LabelledCashback().empty()) {
        PlaceAt(r, 20, "J");
        return r + CashbackAddendum(ProcFetch(CardTypeCode));
    }
    if (g != CardGroup::Standard) {
        PlaceAt(r, 20, "J");
        return r + CardSchemeAddendum(g);
    }
    return r;
}

// Hands over the function, not its result, so the amount can be read anew for whichever
// transaction is in the slots.
std::vector<hostrec::RecordAmount> LabelledAmounts() {
    return {{kLabelledCashback, LabelledCashback}};
}

std::string LabelledCashback() {
    const std::string cashback = AddendumCashback();
    if (cashback.empty()) return std::string();
    // A payment of kind Ebt keeps its addendum but carries "0" as the amount, so the text must not
    // be empty here.
    return ProcFetchNum(PaymentType) == Payment::Ebt ? std::string("0") : cashback;
}

}  // namespace nvx::uk
