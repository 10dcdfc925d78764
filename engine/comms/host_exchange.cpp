// The host exchange of one transaction, request side: the entry that the
// host authorization program calls on every pass, the preparation of a new
// request, the local answers (floor limit, an approval code entered, the
// module's own answer), and the message assembled field by field through
// `BuildHostMessage` of the processor module. When a message is ready, program "C"
// is queued in front of the program text; the reply comes back through the
// same entry with option "C".
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/batch.h"
#include "batch/settlement.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/regular_file.h"
#include "setup/setup.h"
#include "txn/batch_line.h"
#include "txn/card_parse.h"
#include "txn/counter_file.h"
#include "txn/entry_helpers.h"
#include "txn/summary_slots.h"
#include "txn/transaction_program.h"

namespace nvx {

namespace {

constexpr int32_t kSectionMerchantFlags = 3;
constexpr int32_t kSectionHeader = 4;
constexpr int32_t kAlwaysSent = 9;
constexpr int32_t kFieldTableRows = 21;
constexpr int32_t kFieldTypeColumn = 4;
constexpr int32_t kDefaultColumn = 2;
inline constexpr const char* kQueueSend = "C AC";

void ResetExchange() { Exchange().reset(); }
NVX_REGISTER_RESET(ResetExchange);

bool IsAdjustment(int32_t type) {
    return type == TxnKind::AmountChange || type == TxnKind::Completion;
}

std::string FieldTableLabel(int32_t row) {
    std::string t;
    if (row < 0 || row >= kFieldTableRows) return t;
    return TextGrid(t, row, 0);
}

int32_t FieldTableType(int32_t row) {
    if (row < 0 || row >= kFieldTableRows) return 0;
    return NumGrid(0, row, kFieldTypeColumn);
}

std::string FieldTableDefault(int32_t row) {
    std::string t;
    if (row < 0 || row >= kFieldTableRows) return t;
    return TextGrid(t, row, kDefaultColumn);
}

// The kind of a field for `BuildHostMessage`, by the first field-number slot that
// names it.
int32_t KindOfField(int32_t index) {
    struct KindSlot {
        int32_t kind;
        int32_t slot;
    };
    static constexpr KindSlot kKinds[] = {
        {1, AccountField},  {2, ExpiryField},     {3, AmountField},    {4, ApprovalCodeField},
        {5, Amount2Field},  {6, AvsPostalField},  {7, AvsStreetField}, {10, FirstCmField},
        {9, DateRoleField}, {8, ExtraAmountField}};
    for (const KindSlot& k : kKinds)
        if (ProcFetchNum(k.slot) == index) return k.kind;
    return 99;
}

void LoadModuleValues(ExchangeState& x) {
    x.approval = ProcFetchNum(AuthorizeOKStore);
    x.industry = ProcFetchNum(IndustryClass);
    x.linkMode = ProcFetchNum(PaymentType);
    x.merchant = ProcFetchNum(MerchantIndex);
    x.type = ProcFetchNum(TxnType);
    x.fieldCount = ProcFetchNum(FieldCount);
    x.requestCode = ProcFetch(RequestText);
    x.option = ProcFetchNum(ProgramOption);
    x.nextProgram = ProcFetch(PGMS);
    x.queuedCount = ProcFetchNum(QueuedRequestCount);
    x.settleFlag = ProcFetchNum(SettleFlag);
    x.amountField = ProcFetchNum(AmountField);
    x.amount2Field = ProcFetchNum(Amount2Field);
    x.batchFile = ProcFetch(BatchFileName);
}

// The last request field up to the field count that holds a text; 0 when
// none does.
int32_t LastFieldWithText(int32_t fieldCount) {
    for (int32_t n = fieldCount; n >= 1; --n)
        if (!GetField(n).empty()) return n;
    return 0;
}

XStep RunStep(XStep step);

bool InFieldLoop(XStep step) {
    return step == XStep::CallField || step == XStep::NextField || step == XStep::FormatField;
}

// The field loop of a new message, from its header call to the step after
// its closing call (the send, unless a step ends the exchange).
XStep FieldLoop() {
    XStep step = HeaderStep();
    while (InFieldLoop(step)) step = RunStep(step);
    return step;
}

// A request answered here sends no message: the number its message took
// goes back to the counter (when nobody has taken one since), and the
// answer is counted as it always was.
void GiveBackUnsentNumber(ExchangeState& x) {
    if (x.unsentNumber.empty()) return;
    TakeBackSequenceNumber(x.numberedCounter, x.unsentNumber);
    x.unsentNumber.clear();
    x.numberedCounter.clear();
}

// A counter that gave no number: the request is refused with the
// counter's own answer (the file and the system's reason).
XStep RefuseForCounter(ExchangeState& x) {
    x.workText = ProcFetch(FileErrorText);
    x.ownAnswer = x.workText;
    return XStep::Refuse;
}

// Opens a file for appending and closes it again: the test that the batch
// (and its lock) can be written before anything is sent.
bool CanAppend(const std::string& name, std::string& why) {
    {
        // A batch whose lock another program keeps (stopped, or hung) would
        // take no record of this transaction: it is refused before anything
        // leaves, after the lock's bounded wait, saying so.
        BatchFileLock probe(BatchDataPath(name));
        if (!probe.Held()) {
            why = probe.Why();
            return false;
        }
    }
    int32_t n = 0, failed = 0;
    OpenFileRetry(name, OpenAppend, n, failed);
    if (failed == 0) CloseFileNo(n);
    return failed == 0;
}

}  // namespace

ExchangeState& Exchange() {
    static ExchangeState state;
    return state;
}

namespace {

// The claim of the download that fills its work file: a flock of its own
// on the work file's name + ".DLK", taken without waiting.
struct DownloadClaim {
    int fd = -1;
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

DownloadClaim& Download() {
    static DownloadClaim claim;
    return claim;
}

void ResetDownload() { Download().reset(); }
NVX_REGISTER_RESET(ResetDownload);

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool BeginDownloadWork(const std::string& workPath, const std::string& firstLine,
                       std::string& why) {
    DownloadClaim& claim = Download();
    claim.reset();
    const std::string lockPath = workPath + ".DLK";
    const int fd = platform::OpenRegularFile(lockPath, O_WRONLY | O_CREAT);
    if (fd < 0) {
        why = LastComponent(lockPath) + " " + MessageText(MsgBatchFileError) + ": " +
              std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        why = "BATCH LOCKED: " + LastComponent(workPath) + " another download fills it";
        return false;
    }
    claim.fd = fd;
    // Written beside and renamed over the old one: a link under the name is
    // replaced, never written through.
    if (!batchfile::WriteBeside(workPath, firstLine, why)) {
        claim.reset();
        return false;
    }
    return true;
}

void EndDownloadWork() { Download().reset(); }

bool AnswerApprovedHere() { return Exchange().approvedHere; }

void ClassifyAgain(int32_t c) {
    ExchangeState& x = Exchange();
    x.esc = c;
    ClassifyEscTimeout(x.esc);
}

std::string DataFileName(const std::string& name) {
    std::string resolved = name;
    ResolveDataPath(resolved, 0, kBaseDataDir);
    return resolved;
}

XStep PrepareStep() {
    ExchangeState& x = Exchange();
    // A record an earlier exchange left open (a request cut short) is left
    // to the recovery.
    JournalExchangeEnded(x);
    ForgetLastSessionOutcome();
    x.ownAnswer.clear();
    x.traceCounterRefused = false;
    x.renameFlag = 0;
    x.raisedPreAuthorization.clear();
    x.letterLocked = false;
    x.numberedCounter.clear();
    x.unsentNumber.clear();
    ProcStoreNum(0, CaptureJoinFlag);
    ProcStoreNum(0, FixedRecordMode);
    if (x.option == 'B') {
        x.option = ' ';
        ProcStoreNum(-1, LinkOutcome);
        x.workText = ProcFetch(ResponseText);
        return XStep::Refuse;
    }
    ProcStoreNum(0, StartCountdown);
    ProcStore(std::string(), ReceiptBlock);
    std::string letter = MidText(ProcFetch(MerchantLetters), x.merchant + 1, 1);
    if (letter.empty() || letter == " ") letter = "C";
    ProcStore(letter, SeqFileName);
    const std::string base = ProcFetch(BatchBase);
    // The letter's settlement lock: a sale waits for no settlement, it is
    // refused while one holds the letter or waits for it. Once through, the
    // transaction holds the letter until its request ends, so that no
    // settlement splits the batch before the transaction's record is in it.
    if (x.settleFlag == 0 && !HoldLetterForExchange(base + letter + ".SLK")) {
        // A lock whose file cannot be opened is no settlement: the answer
        // says what failed.
        const std::string failure = LetterLockFailure();
        x.letterLocked = true;
        x.workText = failure.empty() ? MessageText(MsgBatchLocked) : failure;
        x.ownAnswer = failure;
        return XStep::Refuse;
    }
    x.batchFile = base + letter + ".000";
    ProcStore(x.batchFile, BatchFileName);
    if (std::string why; !CanAppend(x.batchFile, why)) {
        x.workText = why.empty() ? MessageText(MsgBatchFileError) : why;
        if (!why.empty()) {
            // Its record would wait for the same lock again.
            x.ownAnswer = why;
            x.letterLocked = true;
        }
        return XStep::Refuse;
    }
    // What the journal holds of the letter (a message another program, or
    // an earlier request, left at the host) is finished first.
    if (x.settleFlag == 0) FinishJournalBeforeMessage(letter);
    // The numbers the request's message and record take are written before
    // anything goes out: a counter that cannot give one refuses the request
    // while the host has seen nothing, and says which file failed and why.
    if (x.settleFlag == 0 && !TakeRecordKeyAhead()) return RefuseForCounter(x);
    if (!PrepareHostAmounts(x.savedLine576, x.savedLine577, x.onlineRequired, x.preparedBody,
                            x.amountPart1, x.amountPart2)) {
        x.traceCounterRefused = true;
        return RefuseForCounter(x);
    }
    // A record whose run was killed after its message left, before its
    // answer was stored, is not sent anew: the host may hold it.
    x.repeatTrace = TakeRecordRepeatTrace();
    if (!x.repeatTrace.empty()) {
        journal::TakenOverByRun(letter, x.repeatTrace);
        WriteLog("Request may have reached the host under trace " + x.repeatTrace +
                 ": it is repeated");
        // It goes under the number it went with: the one taken for it now
        // goes back, and its answer is counted as before.
        GiveBackUnsentNumber(x);
        ProcStore(x.repeatTrace, TraceNumber);
        ProcStore(x.repeatTrace, SequenceNumber);
    }
    // The request code may have changed ("C1" sent as "C6").
    x.requestCode = ProcFetch(RequestText);
    LoadRecordSlots();
    DispatchProcessor(ModuleOp::ExchangePreparation);
    if (ProcFetch(TxnStatus).empty()) ProcStore("X", TxnStatus);
    if (IsAdjustment(x.type)) x.deferredResponse = ProcFetch(ResponseText);
    return XStep::Summary;
}

XStep SummaryStep() {
    ExchangeState& x = Exchange();
    std::string status = LeftText(ProcFetch(TxnStatus), 1) +
                         AddNumText(ProcFetch(RequestTotal), ProcFetch(CashbackAmount));
    if (IsAdjustment(x.type))
        status += "~" + ProcFetch(StoredSecondValue) + "~" + ProcFetch(StoredNewTotal);
    ProcStore(status, TxnStatus);

    if (ProcFetchNum(AccountField) != -1 &&
        (ProcFetchNum(FinishRequestFlag) != 0 || ProcFetchNum(PinPadSetting) == 1 ||
         ProcFetchNum(RequestSource) != 0) &&
        ProcFetch(CardName).empty()) {
        x.workText = MessageText(MsgCardRefused);
        return XStep::Refuse;
    }

    const int32_t raise = ProcFetchNum(IncrementalFlag);
    const int32_t lower = ProcFetchNum(ReversalFlag);
    if (x.industry == Industry::FuelPump && IsAdjustment(x.type)) {
        ProcStoreNum(0, IncrementalFlag);
        ProcStoreNum(0, ReversalFlag);
        x.tolerance = -1;
    } else if (raise == 1 || lower == 1) {
        CheckAmountTolerance(x.tolerance, ProcFetch(StoredNewTotal),
                             ProcFetch(StoredPreviousTotal));
        if (x.type == TxnKind::AmountChange)
            ProcStore(SubNumText(ProcFetch(StoredNewTotal), ProcFetch(StoredPreviousTotal)),
                      TxnAmount);
    } else {
        x.tolerance = -raise;
    }

    if (x.requestCode == "GD") {
        // A host download starts its work file with today's date, as every
        // batch file begins; a work file that another download fills, or
        // that cannot be written, refuses the download before it starts.
        std::string why;
        if (!BeginDownloadWork(BatchDataPath(ChangeExtension(x.batchFile)),
                               "\"" + ProcFetch(CurrentDate) + "\"\r\n", why)) {
            x.workText = why;
            x.ownAnswer = why;
            return XStep::Refuse;
        }
        x.downloadCounter = 1;
        ProcStoreNum(-1, OfflineMode);
        return XStep::CardData;
    }
    if (x.merchant > 6 && CharCodeAt(KeyedText(kSectionMerchantFlags, x.merchant), 21) > '1') {
        x.workText = MessageText(MsgLocalApproval) + " " + ProcFetch(SequenceNumber);
        return XStep::Approve;
    }
    if (x.onlineRequired != 0) return XStep::CardData;
    std::string apv = "Apv";
    FindTagValue(apv);
    bool localAnswer = false;
    if (!apv.empty()) {
        ProcStore(std::string(), ResponseText);
        localAnswer = true;
    } else if (x.requestCode == "D2" || x.requestCode == "D3" ||
               !(x.type == TxnKind::GAGroup || x.type == TxnKind::Return ||
                 x.type == TxnKind::VoidOrForce || IsAdjustment(x.type))) {
        return XStep::CardData;
    } else {
        if (IsAdjustment(x.type) && x.tolerance < 1)
            ProcStore("A" + ProcFetch(StoredPreviousTotal) + "~" + ProcFetch(StoredSecondValue) +
                          "~" + ProcFetch(StoredNewTotal),
                      TxnStatus);
        if (x.tolerance > 0) return XStep::CardData;
        localAnswer = true;
    }
    if (localAnswer) {
        x.workText = ProcFetch(ResponseText);
        if (!(x.type == TxnKind::Completion && !x.workText.empty())) TrainingResponse(x.workText);
        return XStep::Approve;
    }
    return XStep::CardData;
}

XStep ReadyStep() {
    ExchangeState& x = Exchange();
    ProcStore(x.workText, ResponseText);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    if (x.queuedCount != 0) {
        ProcStore(RepeatChar(50, 'A'), HostRecord);
        ProcStoreNum(1, QueueOption);
        return XStep::Return;
    }
    ClassifyAgain(-1);
    return XStep::Reply;
}

XStep CardDataStep() {
    ExchangeState& x = Exchange();
    if (x.type != TxnKind::Completion)
        ProcStore(AddNumText(ProcFetch(StoredPreviousTotal), ProcFetch(TxnAmount)),
                  StoredPreviousTotal);
    int32_t flag = 0;
    std::string a, b;
    const int32_t raise = ProcFetchNum(IncrementalFlag);
    if ((x.type != TxnKind::Completion || raise == -1) && ProcFetchNum(AvsPostalField) >= 0 &&
        ProcFetchNum(AvsStreetField) >= 0 && ProcFetchNum(ReversalFlag) == 0 && raise != 1) {
        a = TrimLeftText(GetField(ProcFetchNum(AvsPostalField)));
        b = UpperText(TrimLeftText(GetField(ProcFetchNum(AvsStreetField))));
        if (ProcFetchNum(AddressCheck) != 0 && (!a.empty() || !b.empty())) flag = -1;
    }
    ProcStoreNum(flag, AvsRequested);
    ProcStore(a, AvsZip);
    ProcStore(b, AvsStreet);
    int32_t parse = -2;
    std::string card = b;
    ParseSwipe(card, parse);
    ProcStoreNum(parse, CardParseResult);
    if (parse > 1) {
        x.workText = MessageText(parse);
        return XStep::Refuse;
    }
    if (IsAdjustment(x.type)) {
        const int32_t remembered = ProcFetchNum(ApprovalCodeField);
        std::string apv = "APV";
        int32_t field = FindTagValue(apv);
        if (field < -1) field = -1;
        ProcStoreNum(field, ApprovalCodeField);
        if (field == -1 && remembered == x.fieldCount - 1) {
            --x.fieldCount;
            ProcStoreNum(x.fieldCount, FieldCount);
        }
    }
    x.lastFieldWithText = LastFieldWithText(x.fieldCount);
    return XStep::Header;
}

XStep HeaderStep() {
    ExchangeState& x = Exchange();
    ProcStore(std::string(), HostRecord);
    ProcStore(std::string(1, kFs), HeaderTail);
    ProcStore(KeyedText(kSectionHeader, x.merchant), MessageHeader);
    x.workText = ProcFetch(MessageBody);
    if (TrimLeftText(x.workText).empty()) x.workText.clear();
    x.fieldIndex = -1;
    x.fieldKind = 0;
    return XStep::CallField;
}

XStep CallFieldStep() {
    ExchangeState& x = Exchange();
    ProcStore(std::string(1, kFs), HostRecordTail);
    if (!(ProcFetchNum(AvsRequested) == 0 && (x.fieldKind == 6 || x.fieldKind == 7))) {
        ProcStoreNum(x.fieldKind, FieldKind);
        ProcStoreNum(x.fieldIndex, FieldIndex);
        ProcStore(x.workText, FieldText);
        DispatchProcessor(ModuleOp::BuildHostMessage);
        if (x.fieldIndex == -1)
            ProcStore(ProcFetch(MessageHeader) + ProcFetch(HeaderTail), MessageHeader);
        if (ProcFetchNum(ResultStatus) == 0) {
            std::string record = ProcFetch(HostRecord);
            if (!record.empty()) record += ProcFetch(HostRecordTail);
            ProcStore(record + ProcFetch(FieldText), HostRecord);
        }
        x.fieldIndex = ProcFetchNum(FieldIndex);
    }
    return XStep::NextField;
}

XStep NextFieldStep() {
    ExchangeState& x = Exchange();
    for (;;) {
        if (x.fieldIndex == -2) {
            if (ProcFetch(HostRecord).empty()) ProcStore(" ", HostRecord);
            return XStep::Send;
        }
        ++x.fieldIndex;
        const int32_t i = x.fieldIndex;
        if (i >= x.fieldCount) break;
        const std::string text = GetField(i);
        const bool lookedAt =
            !text.empty() || x.merchant > 7 || i == ProcFetchNum(AvsStreetField) ||
            i <= x.lastFieldWithText || i <= ProcFetchNum(AccountField) || i <= x.amount2Field ||
            i <= x.amountField || FieldTableType(i) == kAlwaysSent || FieldTableLabel(i) == "BAT";
        if (!lookedAt) break;
        x.fieldTableText = FieldTableLabel(i);
        x.workText = text;
        x.fieldKind = KindOfField(i);
        if (x.fieldKind == 1 && ProcFetchNum(CardParseResult) != 0) {
            const std::string code(1, static_cast<char>(ProcFetchNum(ProcessorCode) & 0xFF));
            x.workText = (FindText(MessageText(MsgTrackOneHosts), code) > 0 &&
                          ProcFetchNum(Track1Present) != 0)
                             ? ProcFetch(Track1Text)
                             : ProcFetch(Track2Text);
            SqueezeTrack1Account(x.workText);
        } else if (x.fieldKind == 2 && ProcFetchNum(CardParseResult) != 0) {
            continue;
        }
        if (FindText("SB SO", x.requestCode) > 0 && !x.requestCode.empty()) {
            x.workText = ProcFetch(SettleBatchRef);
            return XStep::FormatField;
        }
        const std::string label = UpperText(x.fieldTableText);
        if (LeftText(label, 2) == "CM" || LeftText(label, 3) == "RER") continue;
        return XStep::FormatField;
    }
    // The final call.
    x.fieldIndex = -2;
    x.fieldKind = 0;
    x.workText.clear();
    return XStep::CallField;
}

XStep FormatFieldStep() {
    ExchangeState& x = Exchange();
    const int32_t i = x.fieldIndex;
    if (FieldTableType(i) == kAlwaysSent && TrimLeftText(x.workText).empty())
        x.workText = FieldTableDefault(i);
    switch (x.fieldKind) {
        case 1:
            if (ProcFetchNum(NoDecline9Switch) != 0 && LeftText(x.workText, 1) == "F")
                x.workText = MidTextFrom(x.workText, 2);
            break;
        case 2:
            if (x.workText == "2222" || x.workText == "1111")
                x.workText.clear();
            else
                x.workText = MidText(x.workText, 3, 2) + LeftText(x.workText, 2);
            break;
        case 3:
            x.workText = ProcFetch(TxnAmount);
            break;
        case 9:
            x.workText = DateDigits(x.workText);
            break;
        default:
            if (!x.fieldTableText.empty() && static_cast<unsigned char>(x.fieldTableText[0]) >= 'a')
                return XStep::NextField;
            if (x.fieldKind == 6 || x.fieldKind == 7) x.workText = UpperText(x.workText);
            break;
    }
    ProcStore(x.fieldTableText, FieldTableText);
    return XStep::CallField;
}

XStep SendStep() {
    Exchange().exitCode = LinkRequest::NewMessage;
    return XStep::SendCleared;
}

XStep SendClearedStep() {
    ExchangeState& x = Exchange();
    ProcStore(std::string(), ResponseText);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    ProcStoreNum(x.exitCode, LinkExitCode);
    x.approval = 0;
    // The module judges the answer to a reversal as it reads it: nothing is
    // judged of this message yet.
    x.reversalAnswer = journal::ReversalAnswer::None;
    int32_t countdown = ProcFetchNum(StartCountdown);
    if (countdown != 0) {
        std::string key;
        CountdownWait(countdown, key);
        if (!key.empty()) {
            ProcStoreNum(x.savedLine576, OfflineMode);
            RestoreSlot224();
            x.status = -1;
            return XStep::Exit;
        }
    }
    // A message of the journal's goes as the module builds it: no local
    // approval and no record of its own.
    if (x.finishingJournal) {
        DispatchProcessor(ModuleOp::LocalDecision);
        if (!ProcFetch(ResultText).empty()) return XStep::Refuse;
        x.journalAnswered = false;
        x.nextProgram = kQueueSend + x.nextProgram;
        x.unsentNumber.clear();
        x.status = 1;
        return XStep::Exit;
    }
    // The message of a request that may have reached the host already goes
    // as the module sends one whose answer never came.
    if (!x.repeatTrace.empty()) {
        x.repeatTrace.clear();
        return TakeAsUnanswered();
    }
    // Only a sale without a voice-approval code (the approval-code field,
    // tags "APV", "Apv", "AUT") is approved locally under the floor limit: a
    // code the clerk was given on the telephone goes on to the processor and
    // its host, which alone can match it with the approval it gave.
    const int32_t codeField = ProcFetchNum(ApprovalCodeField);
    const bool voiceCode = codeField >= 0 && codeField < kRequestFieldCount &&
                           !TrimRightText(TrimLeftText(GetField(codeField))).empty();
    const std::string extra = ProcFetch(CashbackAmount);
    const std::string total = AddNumText(AddNumText(x.amountPart1, extra), x.amountPart2);
    if (x.settleFlag == 0 && !voiceCode && AmountSign(total) > 0 && x.requestCode != "C8" &&
        AmountSign(extra) == 0 &&
        CompareAmounts(total, ProcFetch(BinFloorBase + x.merchant)) <= 0) {
        x.workText = "~";
        TrainingResponse(x.workText);
        if (x.type == TxnKind::C7Group) {
            ProcStore("A0", TxnStatus);
            ProcStoreNum(0, StoredPreviousTotal);
        }
        return XStep::Approve;
    }
    DispatchProcessor(ModuleOp::LocalDecision);
    const std::string answer = ProcFetch(ResultText);
    if (answer.empty()) {
        const bool holdBack = LinkTraitsOf(ProcFetchNum(ProcessorCode)).AdjustsByFleetRules &&
                              (x.type == TxnKind::GAGroup || x.type == TxnKind::Completion) &&
                              ProcFetchNum(ReversalFlag) == 0 && ProcFetch(TxnAmount) == "0" &&
                              AmountSign(ProcFetch(StoredSecondValue)) != 0;
        if (!holdBack) {
            // Nothing leaves that the journal does not hold; the message
            // built is dropped, so that nothing follows it either.
            std::string why;
            if (x.exitCode != LinkRequest::Resend && !JournalMessage(x, why)) {
                ProcStore(std::string(), HostRecord);
                x.workText = why;
                // A follow-up of an answer the clerk is given already (an
                // approval not stored, whose reversal could not be noted)
                // keeps that answer.
                if (x.ownAnswer.empty()) x.ownAnswer = why;
                return XStep::Refuse;
            }
            if (x.settleFlag == 0 && !NoteRecordTrace(ProcFetch(TraceNumber))) {
                x.workText = MessageText(MsgBatchFileError);
                return XStep::Refuse;
            }
            x.nextProgram = kQueueSend + x.nextProgram;
        }
        x.unsentNumber.clear();
        x.status = 1;
        return XStep::Exit;
    }
    ProcStore(answer, AuthOK);
    if (LeftText(answer, 1) != "0") {
        x.workText = answer;
        TrainingResponse(x.workText);
        return XStep::Approve;
    }
    x.workText = TextLength(answer) > 1 ? MidTextFrom(answer, 2) : MessageText(MsgInvalidRequest);
    // A module that refuses because a file gave its message no number
    // answers with that file's own answer (its name and the reason), which
    // its own answer text for a message that drew no reply would hide.
    if (!x.workText.empty() && x.workText == ProcFetch(FileErrorText)) x.ownAnswer = x.workText;
    return XStep::Refuse;
}

namespace {

XStep RefuseStep() {
    ExchangeState& x = Exchange();
    GiveBackUnsentNumber(x);
    x.approvedHere = false;
    x.approval = 0;
    ProcStore("X", TxnStatus);
    return XStep::Ready;
}

XStep ApproveStep() {
    ExchangeState& x = Exchange();
    GiveBackUnsentNumber(x);
    x.approvedHere = true;
    x.approval = -1;
    return XStep::Ready;
}

// Each step and its routine; a step that sends or takes a reply begins with
// no local approval in hand.
struct StepRow {
    XStep step;
    XStep (*run)();
    bool clearsLocalApproval;
};
constexpr StepRow kSteps[] = {
    {XStep::Prepare, PrepareStep, true},
    {XStep::Summary, SummaryStep, false},
    {XStep::Refuse, RefuseStep, false},
    {XStep::Approve, ApproveStep, false},
    {XStep::Ready, ReadyStep, false},
    {XStep::CardData, CardDataStep, false},
    {XStep::Header, FieldLoop, false},
    {XStep::CallField, CallFieldStep, false},
    {XStep::NextField, NextFieldStep, false},
    {XStep::FormatField, FormatFieldStep, false},
    {XStep::Send, SendStep, true},
    {XStep::SendCleared, SendClearedStep, true},
    {XStep::Return, ReturnStep, true},
    {XStep::Classify, ClassifyStep, false},
    {XStep::Resend, ResendStep, true},
    {XStep::Reply, ReplyStep, false},
    {XStep::Result, ResultStep, false},
    {XStep::Batch, BatchStep, false},
    {XStep::Short, ShortStep, false},
    {XStep::End, EndStep, false},
    {XStep::Download, DownloadStep, false},
    {XStep::QueuedReplies, QueuedRepliesStep, false},
};

XStep RunStep(XStep step) {
    for (const StepRow& row : kSteps) {
        if (row.step != step) continue;
        if (row.clearsLocalApproval) Exchange().approvedHere = false;
        return row.run();
    }
    return XStep::Exit;
}

}  // namespace

void HostExchange(int32_t& approval, int32_t& status) {
    ExchangeState& x = Exchange();
    if (status == kHeaderOnlyStatus) {
        HeaderStep();
        return;
    }
    x.status = 0;
    LoadModuleValues(x);

    XStep step = XStep::Exit;
    switch (x.option) {
        case 'A':
            x.esc = 0;
            step = XStep::Reply;
            break;
        case 'C':
            step = XStep::Return;
            break;
        case 'M':
            step = XStep::Classify;
            break;
        case 'R':
            // The call for the replies of a line that joins several
            // requests is no request of its own: it is not queued to wait
            // for an answer (queued under the number of the request before
            // it, each call took that request's answers for its own and
            // filled the queue).
            ProcStore(std::string(), HostRecord);
            ProcStoreNum(-1, QueueOption);
            x.callingForReplies = true;
            step = XStep::Send;
            break;
        case 'J':
            // A journal's record in the slots: its message is built anew.
            x.finishingJournal = true;
            x.journalAnswered = false;
            x.journalAcknowledged = false;
            x.journalApproved = false;
            // Its answer keeps its text in the sequence file, and counts
            // no number: it goes under the number it went with.
            x.numberedCounter = ProcFetch(SeqFileName);
            x.ownAnswer.clear();
            x.repeatTrace.clear();
            ForgetLastSessionOutcome();
            step = XStep::CardData;
            break;
        default:
            ProcStoreNum(x.option == 'T' ? -1 : 0, QueueOption);
            if (ProcFetchNum(ResendState) > 0) {
                step = XStep::Resend;
            } else {
                x.savedLine576 = ProcFetchNum(OfflineMode);
                x.savedLine577 = ProcFetchNum(LastOnLineFlag);
                x.deferredResponse.clear();
                // A module's word that its own copy undoes a message is for
                // a message of this exchange: one left from an earlier
                // request (a copy kept as a reply was read, or before an
                // approval given here) would have this request's message
                // recorded as undone by a copy the module never kept of it,
                // and shown to the clerk as of unknown outcome instead of
                // repeated.
                journal::TakeReversalKeptByModule();
                step = XStep::Prepare;
            }
            break;
    }

    while (step != XStep::Exit) step = RunStep(step);
    // The exchange is over unless its message is on its way to the host.
    if (x.status != 1 || LeftText(x.nextProgram, TextLength(kQueueSend)) != kQueueSend) {
        JournalExchangeEnded(x);
        x.callingForReplies = false;
    }

    x.workText.clear();
    x.savedRequestText.clear();
    approval = x.approval;
    status = x.status;
    ProcStoreNum(x.approval, AuthorizeOKStore);
    ProcStore(x.nextProgram, PGMS);
    ProcStoreNum(x.queuedCount, QueuedRequestCount);
}

void AssembleHostRecord() {
    ExchangeState& x = Exchange();
    LoadModuleValues(x);
    x.lastFieldWithText = LastFieldWithText(x.fieldCount);
    FieldLoop();
    x.workText.clear();
}

}  // namespace nvx
