// Variant H: the frame of every call and the small operations. The module is
// reached through the family selector for merchants whose setup names H and
// through processor code "z"; messages are held in text form and packed for
// the line by `FramingChoice`, which the send program frames.
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/companion_files.h"
#include "core/control_chars.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583/reply_rules.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_h.h"
#include "platform/files.h"
#include "setup/iso8583_message.h"
#include "setup/setup.h"
#include "txn/batch_line.h"
#include "txn/card_parse.h"

namespace nvx {

namespace hv {

namespace {

// Handles one engine call for a merchant on this host. LoadValues copies the engine's slots into a
// fresh HCall, IsoHostH switches on the operation code, and the call's result, record and settle
// step are written back to their slots at the end. What must outlast a call, such as a pending
// reversal or the open offline run, sits in the HState behind State(), which this hook clears on
// an engine reset. Before a message is built, a kept reversal copy may take the place of the
// current request, and the call's values are then loaded a second time.
void ResetH() { State().reset(); }
NVX_REGISTER_RESET(ResetH);

inline constexpr const char* kOfflineSuffix = "OFF";
inline constexpr const char* kApprovalCodes = "00 10 A0 A1 A2";
constexpr int32_t kMsgCharTable = 503;
constexpr int32_t kMsgNoAnswer = 104;
constexpr int32_t kSimulatedTimeOutSwitch = 7;
using ascii::kStx, ascii::kEtx;

// The positions of the second and fourth "=" of a track.
int32_t NthEquals(const Text& t, int32_t n) {
    // Positions count from 1, so 0 can mean not found. For "ab=cd=ef" and n = 2 the first pass
    // finds 3, the second searches from 4 and finds 6; with fewer than n signs the result is 0.
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        at = FindTextFrom(at + 1, t, "=");
        if (at == 0) return 0;
    }
    return at;
}

// The record as it went on the line: the send program framed it as STX, the
// status letter, the packed message, ETX and the check character.
Text Unframed(const Text& record) {
    const int32_t n = TextLength(record);
    // The length test comes first because the two index accesses need a record that is long
    // enough.
    if (n < 5 || record[0] != kStx || record[static_cast<size_t>(n - 2)] != kEtx) return record;
    // The check character covers the status letter through ETX but not STX. With n = 10 it is
    // computed over positions 2 to 9 and compared with position 10, and the message returned below
    // is positions 3 to 8. A record that fails a test comes back unchanged.
    if (TextLrc(MidText(record, 2, n - 2)) != CharCodeAt(record, n)) return record;
    return MidText(record, 3, n - 4);
}

void CardRecognition(HCall& c) {
    HState& st = State();
    int32_t recognised = 0;
    ClassifyCard(recognised);
    // A card classified as 1 is accepted under these four request codes only; under another code
    // it turns into -1, and a negative value answers "X".
    if (recognised == 1 && c.code != "CE" && c.code != "H1" && c.code != "C1" && c.code != "C2")
        recognised = -1;
    st.cardRecognition = recognised;
    if (recognised < 0) c.result = "X";
}

void ToTextForm(HCall& c) {
    HState& st = State();
    // The frame has to come off before the conversion, which expects the packed message alone.
    c.record = Unframed(c.record);
    if (TextLength(c.record) > 32) c.record = gh::Convert(c.merchant, c.record, kIsoFromWire);
    const int32_t first = CharCodeAt(c.reply, 1);
    // A reply already in text form begins with a digit, whose character code is 48 to 57, so it
    // matches none of these values and is not converted twice.
    if (TextLength(c.reply) > 25 &&
        (first == 2 || first == 4 || first == 8 || first == 0x90 || first == 0x91)) {
        c.reply = gh::Convert(c.merchant, iso::ReplyAsReceived(c.reply), kIsoFromWire);
        ProcStore(c.reply, ResponseText);
    }
    // AnalyseReply sets the mark on reply code "A2". The "99" put into field 25 here is what
    // AnswerText looks for under code "ST" to add the settled text; clearing the mark limits this
    // to one reply.
    if (c.settleFlag == 2 && st.scheduleMark != 0) {
        gh::Put(c.merchant, c.reply, 25, "99");
        ProcStore(c.reply, ResponseText);
        st.scheduleMark = 0;
    }
}

void SimulatedTimeOut(HCall& c) {
    HState& st = State();
    // Acts only in an open offline run with both mode slots set for it. The count goes back to 0,
    // so the next simulated time-out waits until it has climbed to three again.
    if (c.OfflineOpen() && st.offlineSendCount >= 3 && ProcFetchNum(OperatingMode) != 0 &&
        ProcFetchNum(DebugMode) == kSimulatedTimeOutSwitch) {
        ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        st.offlineSendCount = 0;
    }
}

int32_t CountOfflineRecords(const Text& name) {
    BatchFileReader reader(name);
    if (!reader.IsOpen()) return 0;
    int32_t n = 0;
    BatchValues values;
    while (reader.Next(values, true)) ++n;
    return n;
}

void Initialise(HCall& c) {
    HState& st = State();
    WriteLog("Module VER: 006");
    const Text translated = TranslateCharset(ProcFetch(FilePrefix) + MessageText(kMsgCharTable), 1);
    // Returning here leaves the floor slot, the reply texts and the offline count as they were.
    if (CharCodeAt(translated, 1) == 255) return;
    ProcStoreNum(0, ExpiryOrder);
    Text message;
    Text letter = RightText(c.setup2, 1);
    IsoMessageField(c.merchant, kIsoRegister, message, letter);
    const int32_t n = TextLength(c.setup2);
    // Takes the five characters before the final letter and appends two zeros. With n = 40 these
    // are positions 35 to 39, and "00050" becomes "0005000".
    ProcStore(MidText(c.setup2, n - 5, 5) + "00", gh::FloorSlot(c.merchant));
    if (st.replyCodeTexts.empty()) st.replyCodeTexts = gh::LoadReplyCodeTexts();
    // Counted from the file itself, because the count in HState is lost on a reset while the
    // stored records remain.
    st.offlineCount = platform::FindFileNoCase(BatchDataPath(c.offlineName))
                          ? CountOfflineRecords(c.offlineName)
                          : 0;
    gh::LoadConversionRate();
}

}  // namespace

HState& State() {
    // One instance serves all calls and is built on first use.
    static HState s;
    return s;
}

Text HCall::Field(const Text& message, int32_t n) const { return gh::Field(merchant, message, n); }

bool IsApproval(const Text& code) {
    // The search looks for the code anywhere in the list, so without the length test a lone "0" or
    // "A" would count as an approval.
    return TextLength(code) == 2 && FindText(kApprovalCodes, code) > 0;
}

Text Letter(const HCall& c) { return gh::MerchantLetter(c.merchant); }

void DiscardReversal() {
    // Locals are passed so that whatever the store writes back leaves reversalPending and
    // reversalCode in HState alone.
    int32_t mode = 99;
    int32_t code = 0;
    int32_t entry = ProcFetchNum(MerchantIndex);
    ReversalCopyStore(mode, code, entry, 0);
}

// The order matters: the merchant is needed for the keyed setup texts, the body for the network
// flag, and that flag for the two code tests. It also selects the merchant's currency, so it is
// more than a read.
void LoadValues(HCall& c) {
    c.binRecord = ProcFetch(BinRecord);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.body = ProcFetch(MessageBody);
    c.network = LeftText(c.body, 3) == "080";
    c.reverseMarker = ProcFetchNum(ReverseStore);
    c.txnType = ProcFetchNum(TxnType);
    c.offlineName = ProcFetch(FilePrefix) + kOfflineSuffix;
    c.settleFlag = ProcFetchNum(SettleFlag);
    c.code = ProcFetch(RequestText);
    c.approval = TagValueOrDefault("APVApv", Text());
    // The two codes differ only in case and are kept apart here; for a network message both flags
    // stay false.
    c.codeCt = !c.network && c.code == "Ct";
    c.codeCT = !c.network && !c.codeCt && c.code == "CT";
    c.setup2 = KeyedText(2, c.merchant);
    gh::UseCurrency(MidText(c.setup2, 28, 3));
    c.setup4 = KeyedText(4, c.merchant);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.sequence = ProcFetch(SequenceNumber);
    c.record = ProcFetch(HostRecord);
    c.reply = ProcFetch(ResponseText);
    c.track2 = ProcFetch(Track2Text);
    c.track3 = ProcFetch(TrackExtraText);
    c.secondEq = NthEquals(c.track3, 2);
    c.extendedAccount = c.track3.empty() ? Text() : MidText(c.track3, 3, 22);
    // -1 marks a missing track, which a class of 0 could not do.
    c.accountClass = c.track3.empty() ? -1 : TextToNum(MidText(c.track3, 3, 2));
    // Offsets count from the second "=". With it at position 30, the country is 31 to 33, char22
    // is position 52 and char40 is position 70.
    if (c.secondEq > 0) {
        c.country = MidText(c.track3, c.secondEq + 1, 3);
        c.char22 = MidText(c.track3, c.secondEq + 22, 1);
        c.char40 = MidText(c.track3, c.secondEq + 40, 1);
    }
    c.authOK = ProcFetchNum(AuthOK);
    c.industry = ProcFetchNum(IndustryClass);
    c.settleStep = ProcFetch(SettleState);
    c.captureDate = FormatSignedAmount(ProcFetch(SettleBatchRef), 4);
    c.incremental = ProcFetchNum(IncrementalFlag);
}

}  // namespace hv

void IsoHostH() {
    using namespace hv;
    HState& st = State();
    HCall c;
    c.op = ProcFetchNum(OpCode);
    // Only the final call of the host exchange's field loop builds.
    if (c.op == ModuleOp::BuildHostMessage && ProcFetchNum(FieldIndex) != -1) return;
    LoadValues(c);
    if (c.op == ModuleOp::BuildHostMessage && !c.OfflineOpen()) {
        const int32_t floorSlot = gh::FloorSlot(c.merchant);
        // A count limit of 0 means no limit. With a limit of 10 and 10 stored records the floor
        // becomes "0". The recognition tested is the one from an earlier call, as it is renewed
        // further down.
        if (st.cardRecognition == 1 && st.countLimit != 0 && st.offlineCount >= st.countLimit &&
            c.txnType != TxnKind::VoidOrForce)
            ProcStore("0", floorSlot);
        if (!c.network && st.reversalPending == 0 && st.reversalInProgress == 0 &&
            c.reverseMarker == 0) {
            int32_t entry = c.merchant;
            // The store writes reversalPending; nonzero means a kept copy now fills the slots in
            // place of the request.
            ReversalCopyStore(st.reversalPending, st.reversalCode, entry, 0);
            if (st.reversalPending != 0) {
                st.storedReversal = ProcFetch(HostRecord);
                // The kept request is the request now: its values are read again.
                LoadValues(c);
            }
            // The card is parsed and classified again whether or not a copy was found, since the
            // slots may now hold the copy's card. Track 2 is read last, after the parsing.
            Text swipe;
            int32_t mode = kSwipeFromExpiryField;
            ParseSwipe(swipe, mode);
            int32_t recognised = 0;
            ClassifyCard(recognised);
            st.cardRecognition = recognised;
            c.track2 = ProcFetch(Track2Text);
        }
    }
    // A floor of zero switches the count limit off, including a floor zeroed just above.
    // TakeRangeLimits sets the limit anew from a host's 0810.
    if (TextToNum(ProcFetch(gh::FloorSlot(c.merchant))) == 0) st.countLimit = 0;
    if (st.reversalInProgress != 0 && c.code == "C8") {
        // Overwrites positions 5 and 6, so a body starting "040088" would start "040001". The slot
        // is updated too, to keep it equal to the call's copy.
        SetMidText(c.body, 5, 2, "01");
        ProcStore(c.body, MessageBody);
    }
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            BuildRequest(c);
            break;
        case ModuleOp::ApprovalCheck:
            ApprovalCheck(c);
            break;
        case ModuleOp::AnswerText:
            // The qualifier is needed because nvx has a slot named AnswerText as well.
            hv::AnswerText(c);
            break;
        case ModuleOp::TrainingAnswer:
            SimulatedReply(c);
            break;
        case ModuleOp::SettlementStart:
            SettlementStart(c);
            break;
        case ModuleOp::CardTypeCheck:
            CardRecognition(c);
            break;
        case ModuleOp::NextMessageBody:
            AnalyseReply(c);
            break;
        case ModuleOp::StatusConversion:
            SettlementStatus(c);
            break;
        case ModuleOp::SettlementRecord:
            c.record = "X";
            break;
        case ModuleOp::SettlementBlockEnd:
            SettlementStep(c);
            break;
        case ModuleOp::ReversalDecision:
            ReversalDecision(c);
            break;
        case ModuleOp::HostReport:
            if (!st.lastAnswerText.empty()) ShowStatus(st.lastAnswerText, -1, 0, 0);
            break;
        case ModuleOp::FramingChoice:
            // The counterpart of ToTextForm: the packed record reaches its slot through the common
            // store at the end.
            if (TextLength(c.record) > 32) c.record = gh::Convert(c.merchant, c.record, kIsoToWire);
            c.result = "0";
            break;
        case ModuleOp::FollowUpAfterAnswer:
            ToTextForm(c);
            break;
        case ModuleOp::RetryRequest:
            SimulatedTimeOut(c);
            break;
        case ModuleOp::SettlementProgramStart:
            if (LeftText(c.body, 4) == "9020") {
                st.traceLow.clear();
                st.traceHigh.clear();
            }
            break;
        case ModuleOp::SettlementStep:
            if (c.settleFlag != 2) ProcStore(Text(), ResponseText);
            break;
        case ModuleOp::BatchFileLetter:
            Initialise(c);
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(-1, SessionHoldCheck);
            break;
        case ModuleOp::ModuleReceipt:
            GermanReceipt(st.cardRecognition);
            c.result = "H";
            break;
        case ModuleOp::SettlementTotals:
            TotalsText(c);
            break;
        case ModuleOp::PinPadCardEntry:
            ProcStoreNum(-1, PadEntryOption);
            break;
        case ModuleOp::LocalDecision:
            BeforeSending(c);
            break;
        case ModuleOp::ExchangePreparation:
            // A new request: a partial approval refused before is no longer
            // its answer.
            st.refusedPartial.clear();
            gh::ForgetUntakenTrace();
            ForgetReversalCopies();
            // The marker of the last request's unanswered message is not
            // this one's: it would keep the copy a module's reversal waits
            // for from being looked for.
            ProcStoreNum(0, ReverseStore);
            break;
        case ModuleOp::ExchangePreparation44:
            FloorLimitUpdate(c);
            break;
        case ModuleOp::ExchangeStep45:
            DropCopyOfFinishedRequest();
            break;
        default:
            break;
    }
    // Reached by every operation that gets past the early return, the default case included. A
    // branch must change the record or settle step through the call's fields, because a value it
    // stores directly in those slots is overwritten here.
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
    ProcStore(c.settleStep, SettleState);
}

}  // namespace nvx
