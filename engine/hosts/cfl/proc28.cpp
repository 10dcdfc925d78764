// Processor module "F": the request's closing separators, the approval
// test, the approval code, the training and status answers, the two batch
// counters and the settlement record.
#include "hosts/cfl/proc28.h"

#include <string>

#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/cfl/verification_place.h"
#include "hosts/shared/operation_answer.h"

namespace nvx {
namespace proc28 {
namespace {

// Adjusts a request whose FS-separated fields the exchange assembles, reads the reply, and
// produces the settlement record with its counters. Proc28 picks the work by OpCode and passes the
// record and result through slots. The approval test depends on the request: ApprovalWord chooses
// the word and ReplyApproves looks for it at the very start of the reply. For settlement,
// BatchCounters fills the counter that the opening record reads, and the block end puts the "70"
// lead in front of that record.
const std::string kFs(1, '\x1c');
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgTraining = 601;
constexpr int32_t kMsgInquiry = 605;
constexpr int32_t kMsgPurchase = 637;
constexpr int32_t kNoClosingSeparator = 'F';

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }
std::string Fetch(int32_t slot) { return ProcFetch(slot); }

// The kind tests come before the closing call's test, so index -2 is acted on only when FieldKind
// matches none of them.
void FieldCall(std::string& record) {
    std::string text = Fetch(FieldText);
    const int32_t index = Num(FieldIndex);
    const int32_t kind = Num(FieldKind);
    if (kind == 5 || kind == 6 || kind == 7) {
        // Fields of these kinds are kept out of the record.
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 3 && index == 1 && Num(LinkMode) == LinkKind::Tcp) {
        // Over TCP the amount-kind field at index 1 brings an FS of its own besides the exchange's
        // separator.
        text = kFs + text;
    } else if (kind == 99 && Fetch(FieldTableText) == "CVV") {
        cflhosts::MarkVerificationField(record, text);
    } else if (index == -2) {
        if (Num(InstallCode1) != kNoClosingSeparator) {
            record += kFs;
            // A request without an approval code field is closed by two FS, one with the field by
            // a single FS.
            if (Num(ApprovalCodeField) == -1) record += kFs;
        }
        // The record ends with the separators the module closes it with:
        // the exchange's separator before this call's empty text would add
        // another.
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(text, FieldText);
}

// The authorization answer takes precedence here: a status command is answered only when
// AuthAnswerSwitch is zero.
std::string TrainingAnswer() {
    std::string work;
    if (Num(AuthAnswerSwitch) != 0) {
        work = Fetch(AnswerText);
        if (Num(AuthOK) != 0) {
            // The leading blank is the word ApprovalWord returns for a transaction. With an
            // eight-character message the answer begins at place 11, where ReplyText looks for the
            // approval code.
            work = " " + MessageText(kMsgTraining) + " " + work;
            // Overwrites exactly the eight places 2-9, so the leading blank and the place of the
            // answer stay as they were.
            if (Fetch(RequestText) == "C5") SetMidText(work, 2, 8, "TKT CODE");
        }
    } else if (Num(StatusCommand) != 0) {
        // Begins with "70", the word ApprovalWord expects for a status command.
        work = "70 " + MessageText(kMsgApproved);
    }
    return work;
}

// The two counters of the batch: by the transaction-type letters of
// "1234567RTOA8NSVIFGP", in both halves of the totals key text.
void BatchCounters() {
    const std::string keys = Fetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    int32_t first = 0, second = 0;
    auto total = [&](int32_t offset, int32_t position) {
        const int32_t key = CharCodeAt(keys, offset + position);
        // A key of 0 means there is no letter at that position, and it counts as nothing.
        if (key == 0) return 0;
        std::string amount;
        AmountTotals(0, 20, key, amount);
        return TextToNum(amount);
    };
    for (int32_t offset : {0, half}) {
        // Positions count from 1 in the letter list: the first counter adds O, 1, A, 5 and N and
        // subtracts 3 and F; the second adds R and subtracts 2, S, V and T.
        for (int32_t k : {10, 1, 11, 5, 13}) first += total(offset, k);
        for (int32_t k : {3, 17}) first -= total(offset, k);
        second += total(offset, 8);
        for (int32_t k : {2, 14, 15, 9}) second -= total(offset, k);
    }
    ProcStoreNum(first, BatchSaleCount);
    ProcStoreNum(second, TotalsCount);
}

// A card read gives 'A' and no card read '@'; the moved case adds 2, giving 'C' and 'B'. A
// settlement is '@' whatever the other slots hold.
std::string CardEntryLetter() {
    if (Num(SettleFlag) != 0) return "@";
    const int32_t offline = Num(OfflineMode);
    const int32_t close = Num(OptionLetter);
    // Online, only option values 1 and 2 move the letter. Offline, every value but -1 does, as
    // long as LastOnLineFlag is zero.
    const bool moved = (offline == 0 && (close == 1 || close == 2)) ||
                       (offline != 0 && close != -1 && Num(LastOnLineFlag) == 0);
    const char letter = Num(CardParseResult) != 0 ? 'A' : '@';
    return std::string(1, static_cast<char>(letter + (moved ? 2 : 0)));
}

}  // namespace

// The status command is tested first, so it expects "70" even when a transaction type is still
// set.
std::string ApprovalWord() {
    if (Num(StatusCommand) != 0) return "70";
    if (Num(TxnType) != TxnKind::None) return " ";
    const std::string request = Fetch(RequestText);
    if (request == "Cp") return MessageText(kMsgPurchase);
    if (request == "Ci") return MessageText(kMsgInquiry);
    return "XXX";
}

// The empty test matters because message texts come from a table: an empty word must not count as
// found at place 1.
bool ReplyApproves(const std::string& reply, const std::string& word) {
    return !word.empty() && FindText(reply, word) == 1;
}

std::string ReplyText(const std::string& reply, bool approved) {
    // In " APPROVED 654321" place 10 is blank, so the text is "654321". Without that blank the
    // layout is a different one and the whole reply is shown.
    if (approved && MidText(reply, 10, 1) == " ") return MidText(reply, 11, 6);
    return reply;
}

}  // namespace proc28

void Proc28() {
    using namespace proc28;
    const std::string reply = ProcFetch(ResponseText);
    std::string record = ProcFetch(HostRecord);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            FieldCall(record);
            break;
        case ModuleOp::ApprovalCheck:
            if (ReplyApproves(reply, ApprovalWord())) {
                result = "-1";
            } else {
                // The engine's own approval words still read the reply, each
                // as a word of its own (" APPROVED 654321"); no word is added:
                // "REFERRAL" is a referral, and "APPROVED" looked for
                // anywhere would approve "DISAPPROVED".
                result = NumToText(0);
            }
            break;
        case ModuleOp::AnswerText:
            result = ReplyText(reply, ProcFetchNum(AuthOK) != 0);
            break;
        case ModuleOp::TrainingAnswer:
            result = hostrec::WholeTrainingReply(TrainingAnswer());
            break;
        case ModuleOp::SettlementStart:
            // The count is the one BatchCounters stores, so SettlementTotals has to run before
            // this for the record to carry it.
            record = kFs + ProcFetch(BatchSaleCount) + kFs + FormatAmountText2(ProcFetch(BatchTotalAmount)) + kFs +
                     ProcFetch(SettleBatchRef) + kFs + kFs;
            ProcStore(record, SettleHeader);
            result = record;
            break;
        case ModuleOp::BatchOperation:
            result = "998";
            break;
        case ModuleOp::SettlementBlockEnd:
            ProcStore("70", MessageBody);
            ProcStoreNum(0, SettleState);
            // The lead is added to the record as it stands, so this operation must run once per
            // record; a second run would put another "70" in front.
            record = "70" + record;
            break;
        case ModuleOp::FramingChoice:
            result = CardEntryLetter();
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(-1, SessionStxIsNewAnswer);
            ProcStoreNum(-1, SessionSilenceAcks);
            ProcStoreNum(4, SessionNakLimit);
            break;
        case ModuleOp::SettlementTotals:
            BatchCounters();
            break;
        default:
            break;
    }
    // Operations that do not touch the record write it back unchanged, while ResultText is emptied
    // unless a result was set.
    ProcStore(record, HostRecord);
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('F', Proc28);

}  // namespace nvx
