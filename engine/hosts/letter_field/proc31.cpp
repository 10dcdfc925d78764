// The entry of processor module "I" and its authorization road: the
// letter-led request fields, the card-verification group inside the expiry
// field, the status field and send mode, the approval test and the display
// text of the "Pp" reply, the training answer, the purchase-card states
// and the totals sum.
#include "hosts/letter_field/proc31.h"

#include "batch/settlement.h"
#include "core/amount_totals.h"
#include "core/control_chars.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {
namespace letterfield {

// These entries lie in the same namespace but another source file. They take the record texts by
// reference, so what they leave in the strings is what Proc31 writes back to the host record and
// the send queue.
void SettlementStart(std::string& record);
// LocalDecision's refusal of a sale whose card record could not carry it
// (hostrec::UnsettleableRequestRefusal); empty when it could.
std::string UnsettleableSaleRefusal();
void SettlementRecord(std::string& record, std::string& second);
void SettlementBlock(std::string& record);
void ResetSettlement();

namespace {

const std::string kFs(1, '\x1c');
using ascii::kGs;
constexpr char kGrave = 96;
constexpr int32_t kKindDateRole = 9;
constexpr int32_t kKindAccount = 1;
constexpr int32_t kKindExpiry = 2;
constexpr int32_t kKindAmount = 3;
constexpr int32_t kKindZip = 6;
constexpr int32_t kKindStreet = 7;
constexpr int32_t kKindNone = 99;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgStatusOk = 682;

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

// The working set of one Proc31 call. The handlers change these strings and Proc31 stores work,
// record and second afterwards, so a handler that leaves work alone hands back an empty result
// text.
struct Call {
    int32_t op = 0;
    std::string work;
    std::string record;
    std::string second;
    std::string code;  // request code
};

// Runs when the field index is -1, ahead of the fields. A leading "C." is cut off first, so
// "C.123" becomes "P`", FS, "123", with "99" at the end for a C7Group transaction or a nonzero
// purchase-card level.
void StartCall() {
    std::string header = ProcFetch(MessageHeader);
    if (LeftText(header, 2) == "C.") header = MidTextFrom(header, 3);
    header = "P" + std::string(1, kGrave) + kFs + header;
    if (Num(TxnType) == TxnKind::C7Group || Num(PurchaseCardLevel) != 0) header += "99";
    ProcStore(header, MessageHeader);
}

// A three-character value such as 123 gives "ca123" FS "cb1" FS. The texts IIII, NNNN and BBBB
// give a "cb" code alone, and another four-character text gives no group. That last case covers
// the "****" ApprovalTest writes over the field. Every other length, empty included, ends as
// "cb0".
std::string VerificationGroup(const Call& c) {
    const std::string cvv = UpperText(TrimRightText(TrimLeftText(TagValueOrDefault("CVV", ""))));
    const int32_t n = TextLength(cvv);
    if (n == 4) {
        if (cvv == "IIII") return "cb2" + kFs;
        if (cvv == "NNNN") return "cb9" + kFs;
        if (cvv == "BBBB") return "cb0" + kFs;
        return std::string();
    }
    if (n == 3) {
        const std::string group = "ca" + cvv + kFs + "cb1" + kFs;
        // Where the value stands in the message, for the trace's masking.
        const int32_t at =
            TextLength(c.record) + TextLength(ProcFetch(MessageHeader)) + TextLength(group) + 3;
        // The slot takes position, colon and length. With a record of 20 characters and a header
        // of 10, the group counts 10, so the text is "43:3". The sum must change along with the
        // group's layout, or the position no longer fits.
        ProcStore(TrimLeftText(NumToText(at)) + ":3", CVV2Value);
        return group;
    }
    return "cb0" + kFs;
}

// Appends to the expiry text already in work and sets no letter. An expiry of 1225 with the value
// 123 becomes "1225" FS "ca123" FS "cb1" FS "fC". The group is added just for types from Sale to
// Return with merchant index and card parse result both 0; "fC" is added either way.
void ExpiryField(Call& c) {
    const int32_t type = Num(TxnType);
    if (Num(MerchantIndex) == 0 && Num(CardParseResult) == 0 && type >= TxnKind::Sale &&
        type <= TxnKind::Return)
        c.work += kFs + VerificationGroup(c) + "fC";
    else
        c.work += kFs + "fC";
    // The optional "e" field carries the last character of the setup text. A nonzero purchase-card
    // level suppresses it except in the mail-order class.
    const std::string extra = ProcFetch(AddendumSetupText);
    if (!TrimLeftText(extra).empty() && Num(CardParseResult) == 0 &&
        (Num(PurchaseCardLevel) == 0 || Num(IndustryClass) == Industry::MailOrder) &&
        Num(MerchantIndex) == 0)
        c.work += kFs + "e" + RightText(extra, 1);
}

// Turns one field of the request into its letter-led form. The kind picks the letter or a whole
// group of fields, and the result goes back to the same field slot it was read from. A kind or
// index without a case here keeps its text unchanged.
void RequestField(Call& c) {
    c.work = ProcFetch(FieldText);
    const int32_t index = Num(FieldIndex);
    if (index == -1) {
        // The text of the start call is handed back as it came.
        StartCall();
        return;
    }
    std::string letter;
    const std::string merchantText = ProcFetch(MerchantIdText);
    switch (Num(FieldKind)) {
        case kKindDateRole:
            if (c.code == "Ct") {
                // For "Ct" the host record moves into this field behind "t", followed by merchant
                // characters 1 to 4 and 5 to 9.
                c.work = "t" + c.record + kFs + "i" + LeftText(merchantText, 4) + kFs + "z" +
                         MidText(merchantText, 5, 5) + kFs + "l" + c.work;
                // The text now stands inside the field. Left in place, Proc31 would store it in
                // the host record as well and it would be sent twice.
                c.record.clear();
            }
            break;
        case kKindAccount:
            if (Num(CardParseResult) != 0) c.work += kFs + "fC";
            letter = "c";
            break;
        case kKindExpiry: ExpiryField(c); break;
        case kKindAmount: {
            // The version's digits: the points and the product name of the
            // version file's first line stay out.
            std::string version;
            for (char ch : ProcFetch(VersionText))
                if (ch >= '0' && ch <= '9') version += ch;
            // The amount brings its companions along: "o" with three merchant characters and the
            // version digits, "s" with the sequence number, and "bG", which the next line extends
            // to "bGP" for a purchase card.
            c.work = "a" + c.work + kFs + "o" + MidText(merchantText, 37, 3) + "NVX" + version + kFs + "s" +
                     ProcFetch(SequenceNumber) + kFs + "bG";
            if (Num(PurchaseCardLevel) != 0) c.work += "P";
            const int32_t type = Num(TxnType);
            // These two types refer to an earlier approval, so the first six characters of its
            // stored text follow as a "u" field.
            if (type == TxnKind::AmountChange || type == TxnKind::Completion)
                c.work += kFs + "u" + LeftText(ProcFetch(StoredApprovalText), 6);
            break;
        }
        case kKindStreet: letter = "k"; break;
        case kKindZip: letter = "j"; break;
        default:
            if (Num(FieldKind) == kKindNone && ProcFetch(FieldTableText) == "CVV") {
                // The value travels inside the expiry field.
                ProcStoreNum(-1, ResultStatus);
            } else if (index == Num(ApprovalCodeField)) {
                letter = "u";
            } else if (index == 8) {
                letter = "xp";
            }
            break;
    }
    c.work = letter + c.work;
    ProcStore(c.work, FieldText);
}

// The letter is '@' for a card parse result of 0 and 'A' otherwise, and the offline and option
// settings can move it two further, to 'B' or 'C'. While settling, the value is the text "-1"
// instead of a letter. The request code "Ct" gets a bare "-1" with neither "w" nor FS.
void StatusField(Call& c) {
    if (c.code == "Ct") {
        c.work = "-1";
        return;
    }
    std::string value;
    if (Num(SettleFlag) != 0) {
        value = "-1";
    } else {
        int32_t code = Num(CardParseResult) == 0 ? '@' : 'A';
        const int32_t offline = Num(OfflineMode), option = Num(OptionLetter);
        if ((offline == 0 && (option == 1 || option == 2)) ||
            (offline != 0 && option != -1 && Num(LastRequestFlag) == 0))
            code += 2;
        value = std::string(1, static_cast<char>(code));
    }
    c.work = "w" + value + kFs;
}

// Answers "-1" for approved and "0" for not, and a "Ct" request counts as not approved whatever
// the reply says.
void ApprovalTest(Call& c) {
    const std::string reply = ProcFetch(ResponseText);
    const int32_t flag = c.code != "Ct" && ParseReply(reply).approved ? -1 : 0;
    std::string tag = "CVV";
    const int32_t field = FindTagValue(tag);
    // The card-verification value is overwritten once a reply is being judged, approved or not. A
    // status command leaves it, and an empty field stays empty so that it does not look filled.
    if (field >= 0 && Num(StatusCommand) == 0 && !GetField(field).empty()) PutField("****", field);
    c.work = NumToText(flag);
}

// The raw reply stays the answer when it has no "D" field. With one, an approval shows the last
// six characters of the display text and a refusal shows it whole.
void ReplyText(Call& c) {
    const std::string reply = ProcFetch(ResponseText);
    const Reply r = ParseReply(reply);
    c.work = reply;
    if (r.hasH) ProcStore(MidTextFrom(r.h, 61), Result3);
    if (r.hasDisplay) c.work = Num(AuthOK) != 0 ? RightText(r.display, 6) : r.display;
    // Stored just when a "J" field was found, so a reply without one leaves the slot's earlier
    // value in place.
    if (r.jPosition > 0) ProcStoreNum(r.jPosition, AVSPositionStore);
}

// Builds a reply in the host's own layout, so that ParseReply reads it like a real one: "R0000"
// passes the approval test and "R9999" fails it. Since the answer ends the "D" text, a
// six-character answer is what ReplyText shows on approval. Status commands get plain text
// instead.
void TrainingAnswer(Call& c) {
    const std::string answer = ProcFetch(AnswerText);
    const bool ok = Num(AuthOK) != 0;
    if (Num(StatusCommand) == 0) {
        const std::string display = ok ? MessageText(kMsgApproved) : std::string();
        c.work = "Pp" + kFs + "D" + display + " " + answer + kFs + "R" + (ok ? "0000" : "9999") + kFs + "Z";
        // One past the closing "Z", which is a position just behind the end of the text.
        ProcStoreNum(TextLength(c.work) + 1, AVSPositionStore);
    } else if (ok) {
        c.work = MessageText(kMsgStatusOk) + " " + answer;
    } else {
        c.work = answer;
    }
}

// The key table is two halves of equal length, and the same three places are read in both. With 40
// characters the keys stand at 2 and 22, 14 and 34, 15 and 35, so six totals are added.
void TotalsSum() {
    const std::string keys = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    std::string sum;
    for (int32_t p : {2, 14, 15})
        for (int32_t h = 0; h < 2; ++h) {
            std::string total;
            AmountTotals(0, 0, CharCodeAt(keys, h * half + p), total);
            sum = AddNumText(sum, total);
        }
    ProcStore(sum, TotalsSubAmount);
}

}  // namespace

// The first match of each FS and letter pair wins, and the fields may come in any order. A field
// that is absent keeps the default of Reply.
Reply ParseReply(const std::string& text) {
    Reply r;
    const size_t h = text.find(kFs + "H");
    if (h != std::string::npos) {
        r.hasH = true;
        const size_t from = h + 2;
        const size_t end = text.find('\x1c', from);
        r.h = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    const size_t d = text.find(kFs + "D");
    if (d != std::string::npos) {
        r.hasDisplay = true;
        std::string shown = text.substr(d + 2);
        // When no GS is found, find gives npos and substr keeps the whole text; the FS cut on the
        // next line works the same way.
        shown = shown.substr(0, shown.find(kGs));
        r.display = shown.substr(0, shown.find('\x1c'));
    }
    const size_t j = text.find(kFs + "J");
    // find counts from 0 while the slot positions count from 1: an FS at index 10 puts "J" at 11
    // and its value at index 12, which is position 13.
    if (j != std::string::npos) r.jPosition = static_cast<int32_t>(j) + 2 + 1;
    const size_t rr = text.find(kFs + "R");
    // Both characters were found, so rr + 2 is at most the text's size and compare cannot throw. A
    // reply broken off after "R00" compares unequal and is not approved.
    if (rr != std::string::npos) r.approved = text.compare(rr + 2, 4, "0000") == 0 && text.size() >= rr + 6;
    return r;
}

}  // namespace letterfield

// Loads the slots once, runs the handler of the operation and stores the three texts at the end
// whatever the operation was. Handlers must therefore change c.record and c.second, not their
// slots, since a direct store there would be overwritten.
void Proc31() {
    using namespace letterfield;
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.record = ProcFetch(HostRecord);
    c.second = ProcFetch(SendQueue);
    c.code = ProcFetch(RequestText);
    switch (c.op) {
        case ModuleOp::BuildHostMessage: RequestField(c); break;
        case ModuleOp::ApprovalCheck: ApprovalTest(c); break;
        case ModuleOp::AnswerText: ReplyText(c); break;
        case ModuleOp::TrainingAnswer: TrainingAnswer(c); break;
        case ModuleOp::SettlementStart: SettlementStart(c.record); break;
        case ModuleOp::SettlementRecord: SettlementRecord(c.record, c.second); break;
        case ModuleOp::SettlementBlockEnd: SettlementBlock(c.record); break;
        case ModuleOp::FramingChoice: StatusField(c); break;
        // The purchase-card level -3 sets a run apart: it leaves the capture mode alone here and
        // makes ResponseHandling answer "0" instead of "-1".
        case ModuleOp::SettlementProgramStart:
            if (ProcFetchNum(PurchaseCardLevel) != -3) ProcStoreNum(-1, CaptureMode);
            break;
        case ModuleOp::ResponseHandling:
            c.work = ProcFetchNum(PurchaseCardLevel) == -3 ? "0" : "-1";
            break;
        case ModuleOp::BatchFileLetter:
            // The step from -2 to -3 happens at this operation, so the tests for -3 in the two
            // cases above take effect after it has run.
            if (ProcFetchNum(PurchaseCardLevel) == -2) ProcStoreNum(-3, PurchaseCardLevel);
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(2, SessionSilenceAcks);
            if (ProcFetchNum(SettleFlag) != 0) c.work = "N";
            break;
        case ModuleOp::SettlementTotals: TotalsSum(); break;
        case ModuleOp::LocalDecision:
            // The request sends the amount whole, where the card record
            // holds it in its fixed places.
            c.work = UnsettleableSaleRefusal();
            break;
        default: break;
    }
    ProcStore(c.work, ResultText);
    ProcStore(c.record, HostRecord);
    ProcStore(c.second, SendQueue);
}

NVX_REGISTER_PROCESSOR('I', Proc31);

}  // namespace nvx
