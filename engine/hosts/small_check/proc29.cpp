// The entry of processor module "G" and all its operations: the request
// groups, the header, the approval test and answer text, the training
// answer, the reversal text, the kept sequence number, the totals inquiry
// and its display, and the settlement record.
#include "hosts/small_check/proc29.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"
#include "setup/setup.h"

namespace nvx {
namespace hostg {
namespace {

const std::string kFs(1, '\x1c');
// Number of the text in the message table; not a position, although `kHeaderTypePlace` has the
// same value.
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kHeaderTypePlace = 35;
// Positions count from 1. With the FS that ends the header at 39, the first group of the totals
// reply starts here.
constexpr int32_t kTotalsFrom = 40;
constexpr int32_t kConsoleFirstRow = 7;
constexpr int32_t kConsoleLastRow = 13;
constexpr int32_t kShortestShownGroup = 10;
constexpr int32_t kSettleRecordLength = 33;

// The only state the module keeps from one call to the next: the sequence number saved at
// `ExchangePreparation44` for the `ResponseHandling` call. Empty means that nothing was saved.
struct ModuleState {
    std::string savedSequence;
};

// A function-local static is built on first use, so it does not depend on the order in which
// file-level objects are initialised.
ModuleState& State() {
    static ModuleState state;
    return state;
}
void ResetState() { State() = ModuleState(); }
NVX_REGISTER_RESET(ResetState);

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }

// The group of the reply that begins with FS + code, up to the next FS
// (without it); found tells whether there is one.
std::string ReplyGroup(const std::string& reply, const std::string& code, bool& found) {
    const int32_t p = FindText(reply, kFs + code);
    found = p > 0;
    if (!found) return std::string();
    std::string g = MidTextFrom(reply, p + 1);
    const int32_t q = FindText(g, kFs);
    return q > 0 ? LeftText(g, q - 1) : g;
}

std::string CutAtFs(const std::string& t) {
    const int32_t q = FindText(t, kFs);
    return q > 0 ? LeftText(t, q - 1) : t;
}

// Shapes one field per call. The branches exclude each other in this order: opening call, field
// kinds 1 to 3, approval code field, then the TCP tags. The finished text and index go back to
// their slots at the end.
void RequestField() {
    std::string t = Fetch(FieldText);
    int32_t i = Num(FieldIndex);
    const int32_t k = Num(FieldKind);
    const int32_t n = Num(FieldCount);
    const std::string code = Fetch(RequestText);
    const int32_t txnType = Num(TxnType);
    // `code` may match anywhere in the joined list, so an empty one is excluded first. The index
    // becomes -2, which keeps an opening call (-1) out of the first branch below; the tests on the
    // field kind still run.
    if (!code.empty() && FindText("CiCtDiDt", code) > 0) {
        t = "7" + LeftText(DateDigits(t), 4) + kFs;
        i = -2;
    }
    if (i == -1) {
        ProcStoreNum(-1, ResultStatus);
    } else if (k == 1) {
        if (Num(CardParseResult) != 0) {
            if (Num(Track1Present) != 0)
                for (char& ch : t)
                    if (ch == '^') ch = '\x1f';
            t = "4A" + t;
        } else {
            t = "4@" + t;
        }
    } else if (k == 2) {
        ProcStore("=", HostRecordTail);
    } else if (k == 3) {
        // The amount sent includes cashback: 20.00 with 5.00 cashback goes out as 25.00. For "G1"
        // the same sum is repeated in a "6" group.
        const std::string a = FormatAmountText2(AddNumText(Fetch(TxnAmount), Fetch(CashbackAmount)));
        if (txnType == TxnKind::VoidOrForce) {
            t = "5" + MidText(Fetch(StoredApprovalText), 7, 8);
        } else {
            t = "0" + (code == "G1" ? a + kFs + "6" + a : a);
        }
        if (txnType == TxnKind::Completion) {
            bool found = false;
            const std::string g = ReplyGroup(Fetch(ResponseText), "O", found);
            if (found) t += kFs + g;
        } else if (txnType == TxnKind::GAGroup) {
            const std::string v = TagValueOrDefault("CML", "");
            if (!v.empty()) t += kFs + "5" + v;
        }
        // Put in front only after the amount and its follow-up groups are complete, so the
        // sequence group leads them: sequence 0012 gives "30012", FS, then the amount group.
        t = "3" + Fetch(SequenceNumber) + kFs + t;
        if (Num(LinkMode) == LinkKind::Debit) {
            if (txnType == TxnKind::VoidOrForce) {
                // The debit values lie behind the counted fields, at count + 3 and count + 4. A
                // void sends only the first of them and ends with index -2.
                t = "4A" + GetField(n + 3) + kFs + t;
                i = -2;
            } else {
                t = "4A" + GetField(n + 3) + kFs + "2" + GetField(n + 4) + kFs + t + kFs + "6" +
                    GetField(Num(AmountField));
                // The extra amount has just been sent in the "6" group. If it is the very next
                // field, the index moves onto it so that it is not handled a second time.
                if (Num(ExtraAmountField) == i + 1) ++i;
            }
        }
    } else if (i == Num(ApprovalCodeField)) {
        t = "K" + t;
    } else if (Num(LinkMode) == LinkKind::Tcp) {
        const std::string tag = Fetch(FieldTableText);
        // Must be tested before a prefix is added, since the text is never empty afterwards.
        if (t.empty()) ProcStoreNum(-1, ResultStatus);
        if (tag == "CHo" || tag == "CHK") {
            t = "R" + t;
        } else if (UpperText(tag) == "DLN") {
            // The state is padded or cut to two characters so that the number starts at a fixed
            // place: state "T" and number "123" give "4@T 123". Because the state travels here,
            // the STE field below only stores -1.
            const std::string s = TagValueOrDefault("STeSTE", "");
            t = "4@" + LeftText(s + "  ", 2) + t;
        } else if (UpperText(tag) == "STE") {
            ProcStoreNum(-1, ResultStatus);
        } else if (tag == "CKT") {
            // Compared before "K" is put in front; after that the text could no longer equal "C".
            if (t == "C") ProcStoreNum(-1, ResultStatus);
            t = "K" + t;
            ProcStore("0200", MessageBody);
        }
    }
    ProcStore(t, FieldText);
    ProcStoreNum(i, FieldIndex);
    ProcStore(t, ResultText);
}

std::string Header() {
    std::string h = "V4" + KeyedText(4, Num(MerchantIndex)) + std::string(12, '0') + Fetch(MessageBody) +
                    "000000" + kFs;
    // A resend outranks the rest, then request "Et", then the transaction type; "0" stays for
    // everything else.
    std::string type = "0";
    const int32_t txnType = Num(TxnType);
    if (Num(LinkExitCode) == LinkRequest::Resend)
        type = "Z";
    else if (Fetch(RequestText) == "Et") type = "I";
    else if (txnType == TxnKind::VoidOrForce)
        type = "R";
    else if (txnType == TxnKind::GAGroup)
        type = "J";
    else if (txnType == TxnKind::Completion)
        type = "C";
    // With 32 characters before the six zeros, these fill places 33 to 38 and the type replaces
    // the third. A shorter header is left without a type.
    if (TextLength(h) >= kHeaderTypePlace) SetMidText(h, kHeaderTypePlace, 1, type);
    ProcStore(std::string(), MessageHeader);
    return h;
}

std::string Verdict() {
    const std::string r = Fetch(ResponseText);
    // Both parts must agree: "001" from position 36 approves, while "003" and "051" do not. A
    // reply shorter than 38 characters has no mark and is refused.
    const std::string mark = MidText(r, 38, 1);
    const bool approved = MidText(r, 36, 2) == "00" && (mark == "1" || mark == "5" || mark == "9") &&
                          TextLength(r) >= 38;
    // The reply's code and mark are the host's verdict (the training
    // answer is laid out the same way): a refusal whose text holds one of
    // the engine's approval words ("05", "APPROVED 654321") stays refused.
    if (Num(StatusCommand) == 0) ProcStore("~", ApprovalList);
    return approved ? "-1" : " 0";
}

std::string ReplyAnswerText() {
    const std::string reply = Fetch(ResponseText);
    std::string t = reply;
    const int32_t p = FindText(reply, kFs + "9");
    // Without a "9" group the whole reply is the answer, and a void gets no sequence number in
    // front.
    if (p <= 0) return t;
    t = CutAtFs(TrimRightText(MidTextFrom(reply, p + 2)));
    if (Num(AuthOK) != 0) {
        // Drops the first word: "APPROVED 123456" becomes "123456". Without a blank the text stays
        // whole.
        const int32_t blank = FindText(t, " ");
        if (blank > 0) t = TrimLeftText(MidTextFrom(t, blank));
        t = CutAtFs(t);
        if (LeftText(t, 2) == "# ") t = MidTextFrom(t, 2);
        // Gives exactly six characters, the last six of a longer text or a shorter one filled up
        // with blanks: "1234" becomes "1234" and two blanks.
        if (Num(TxnType) != TxnKind::VoidOrForce) t = LeftText(RightText(t, 6) + SpaceText(6), 6);
        bool found = false;
        const std::string g = ReplyGroup(reply, "5", found);
        if (found) t = CutAtFs(t + MidTextFrom(g, 2));
    }
    if (Num(TxnType) == TxnKind::VoidOrForce) t = Fetch(SequenceNumber) + t;
    return t;
}

std::string TrainingAnswer() {
    std::string t = Fetch(nvx::AnswerText);
    // The blanks matter to `ReplyAnswerText`, which cuts an approved text at its first blank to
    // reach the code behind the message.
    if (Num(StatusCommand) == 0) t = MessageText(kMsgApproved) + "  " + LeftText(t, 6);
    std::string now;
    t = "V4" + KeyedText(4, Num(MerchantIndex)) + DateWithSlash("~") + CompactTime(now) + Fetch(MessageBody) +
        "000000" + kFs + "9" + t;
    // The zeros of the fixed part already supply "00" at 36 and 37 when 32 characters precede
    // them; the mark "1" completes what `Verdict` looks for.
    if (Num(AuthOK) != 0 && TextLength(t) >= 38) SetMidText(t, 38, 1, "1");
    return t;
}

void TotalsDisplay() {
    const std::string code = Fetch(RequestText);
    if (code != "ST" && code != "Ct") return;
    std::string t = MidTextFrom(Fetch(ResponseText), kTotalsFrom);
    ProcStoreNum(kConsoleFirstRow, ConsoleLine);
    int32_t row = 0;
    std::string lines;
    const bool console = Num(ConsoleMode) != 0;
    do {
        int32_t p = FindText(t, kFs);
        if (p == 0) p = TextLength(t) + 1;
        // Leaves out the group code: in "1ABC" FS the FS is at 5, so three characters from
        // position 2 give "ABC". The last group has no FS, and p is then set just past its end.
        const std::string line = MidText(t, 2, std::max(0, p - 2));
        if (!console) {
            lines += line + "\r\n";
        } else {
            ShowStatus(line, 0, 0, row);
            ++row;
        }
        t = p >= TextLength(t) ? std::string() : MidTextFrom(t, p + 1);
    } while (!(TextLength(t) < kShortestShownGroup || row > kConsoleLastRow));
    if (!console) ProcStore(lines, nvx::AnswerText);
}

}  // namespace

std::string SettlementRecord(const std::string& s, int dayOfYear) {
    std::string t = SpaceText(kSettleRecordLength);
    LeftJustifyInto(t, LeftText(s, 7));
    // The day is sent counted from 0, so 1 January gives 0. Its three characters fill 8 to 10 and
    // FS takes 11, directly before the piece at 12.
    SetMidTextAll(t, 8, FormatSignedNum(dayOfYear - 1, 3) + kFs);
    const std::string piece = MidText(s, 8, 4);
    // An empty piece leaves the blanks at 12 to 15, so the FS at 16 keeps its place.
    if (!piece.empty()) SetMidTextAll(t, 12, piece);
    SetMidTextAll(t, 16, kFs + "23" + kFs);
    return t;
}

}  // namespace hostg

void Proc29() {
    using namespace hostg;
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            RequestField();
            // `RequestField` has already stored the field text in `ResultText`; a break would
            // overwrite it with the empty result.
            return;
        case ModuleOp::ApprovalCheck:
            result = Verdict();
            break;
        case ModuleOp::AnswerText:
            result = ReplyAnswerText();
            break;
        case ModuleOp::TrainingAnswer:
            // The host's whole reply: its fixed places decide the approval.
            result = hostrec::WholeTrainingReply(TrainingAnswer());
            break;
        case ModuleOp::SettlementStart: {
            int32_t day = 0, number = 0;
            SplitDate(TodayDate(), day, number);
            result = SettlementRecord(ProcFetch(MerchantIdText), day);
            ProcStoreNum(TextLength(result), SettleBlockSize);
            // The settlement sends its working record: the record is that too.
            ProcStore(result, HostRecord);
            break;
        }
        case ModuleOp::CounterLayout:
            ProcStoreNum(1, Result5);
            break;
        case ModuleOp::SettlementBlockEnd:
            ProcStoreNum(0, SettleState);
            ProcStore("96", MessageBody);
            break;
        case ModuleOp::ReversalDecision:
            // In all other cases the result stays empty.
            if (ProcFetchNum(ReverseStore) != 0 && ProcFetch(RequestText) == "D1") result = ProcFetch(MessageBody);
            break;
        case ModuleOp::HostReport:
            TotalsDisplay();
            break;
        case ModuleOp::FramingChoice:
            result = Header();
            break;
        case ModuleOp::SettlementProgramStart:
            ProcStoreNum(1, CaptureMode);
            break;
        case ModuleOp::ResponseHandling:
            // Puts back the number saved before the exchange, for voids only. An empty saved value
            // must not erase the current one.
            if (!State().savedSequence.empty() && ProcFetchNum(TxnType) == TxnKind::VoidOrForce)
                ProcStore(State().savedSequence, SequenceNumber);
            break;
        case ModuleOp::PinPadCardEntry:
            ProcStoreNum(0, PadEntryOption);
            ProcStoreNum(0, NoCardStage);
            break;
        case ModuleOp::ExchangePreparation44:
            State().savedSequence = ProcFetch(SequenceNumber);
            break;
        default:
            break;
    }
    // Operations without a case also arrive here and clear `ResultText`.
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('G', Proc29);

}  // namespace nvx
