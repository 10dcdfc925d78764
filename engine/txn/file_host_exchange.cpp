#include "txn/file_host_exchange.h"

#include <cstring>
#include <string>

#include "batch/batch.h"
#include "core/clock_services.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/batch_append.h"

namespace nvx {

namespace {

constexpr int32_t kMsgNoAnswerFile = 69;
constexpr int32_t kMsgNoAnswer = 104;
constexpr int32_t kMsgRequestWritten = 123;
constexpr int32_t kMsgWithdraw = 124;
constexpr int32_t kMsgAnswerReceived = 125;
constexpr int32_t kMsgOk = 682;

constexpr const char* kApprovalLetter = "Y";
// An answer that is not understood is logged by its beginning only.
constexpr size_t kLoggedAnswerLength = 40;

constexpr char kStartOfText = 2;
constexpr char kEndOfText = 3;
constexpr int32_t kEndOfTextCut = 50;
constexpr int32_t kConsoleB = 66;

struct Timings {
    int32_t cycle;
    int32_t overall;
    int32_t cancel;
};

// What the exchange keeps between calls.
struct ExchangeState {
    std::string answerText;
    std::string statusText;
    std::string key;
    std::string lastRecordCode;
    void reset() { *this = ExchangeState(); }
};

ExchangeState& State() {
    static ExchangeState s;
    return s;
}
void ResetFileHostExchange() { State().reset(); }
NVX_REGISTER_RESET(ResetFileHostExchange);

Timings TimingsFor(bool raw) {
    if (raw) return {18, 540, 180};
    const int32_t settle = ProcFetchNum(SettleFlag) != 0 ? 5000 : 0;
    int32_t cycle = ProcFetchNum(FirstTimeout);
    if (cycle < 182) cycle = 182;
    return {cycle, 7000 + settle, 2000 + settle};
}

// The beginning of an answer as a log line may show it: bytes that are not
// printable become ".", and card numbers are masked by the log itself.
std::string LoggedExcerpt(const std::string& answer) {
    std::string out = answer.substr(0, kLoggedAnswerLength);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    if (answer.size() > kLoggedAnswerLength) out += "...";
    return "\"" + out + "\"";
}

bool IsEscape(const std::string& key) {
    return key.size() == 1 && static_cast<unsigned char>(key[0]) == kEscKey;
}

// One cycle of the wait. Keys come from the console while it can answer;
// the caller's cancel request counts as the escape key, so that an exchange
// without a console (or whose key file has run out) still ends when the
// caller gives up.
void WaitCycle(int32_t ticks, std::string& key) {
    std::string start;
    ElapsedTicks(start);
    for (;;) {
        key.clear();
        if (ConsoleCanAnswer()) {
            int32_t m = 0;
            ReadKeyText(key, m);
        } else if (CancelRequested()) {
            key = std::string(1, static_cast<char>(kEscKey));
        }
        if (IsEscape(key) || ElapsedTicks(start) >= ticks) return;
        SleepTicks(1);
    }
}

bool FileThere(std::string name) {
    int32_t missing = 0;
    CheckFileExists(name, missing);
    return missing == 0;
}

// Whether the whole answer file is there: it ends with a line end. A file
// the outside program is still writing ends inside its last line.
bool AnswerComplete(int32_t fileNo) {
    const int32_t length = FileLength(fileNo);
    if (length <= 0) return true;
    const int64_t at = FilePosition(fileNo);
    bool complete = false;
    if (SeekFileNo(fileNo, length - 1)) {
        const std::string last = ReadBytesFromFile(1, fileNo);
        complete = last == "\n" || last == "\r";
    }
    SeekFileNo(fileNo, at);
    return complete;
}

// The record-mode changes of the request before it is written.
void AdjustRequestRecord() {
    const std::string setFile = RightText(ProcFetch(CurrentSetFile), 12);
    const std::string field0 = GetField(0);
    if (TextLength(setFile) >= 4 &&
        UpperText(LeftText(setFile, 4)) == UpperText(LeftText(ProcFetch(FilePrefix), 4)) &&
        FindText(field0, "~") == 0)
        PutField(field0 + "~" + MidText(setFile, 5, 4) + "~", 0);
    const int32_t account = ProcFetchNum(AccountField);
    if (ProcFetchNum(ForcedAccountFlag) != 0 && account != -1)
        PutField("F" + GetField(account), account);
}

// Writes the request beside the request name and puts it in place whole: the
// outside program never reads a request that lost a line (a full disk), and
// one that cannot be written whole is not sent at all.
bool WriteRequestFile(bool raw, const std::string& requestName) {
    std::string name = requestName;
    ResolveDataPath(name, 0, kBaseDataDir);
    int32_t fileNo = 0;
    const int32_t failed = OpenBesideFileNo(name, OpenWrite, fileNo);
    ShowStatusMsg(kMsgRequestWritten, 0);
    if (failed != 0) {
        WriteLog("File exchange: request file not written: " + name + ": " + std::strerror(failed));
        return false;
    }
    if (raw) {
        PrintToFile(fileNo, ProcFetch(ResponseText), 0);
    } else {
        AdjustRequestRecord();
        WriteRequestRecord(fileNo, kRecordNoExtension, 0);
    }
    if (const std::string placed = PlaceFileNo(fileNo); !placed.empty()) {
        WriteLog("File exchange: request file not moved into place: " + placed);
        return false;
    }
    return true;
}

int32_t ReadLine(int32_t fileNo, std::string& text) {
    int32_t m = 1;
    ReadFromFileNo(fileNo, text, m);
    return m;
}

int32_t ReadField(int32_t fileNo, std::string& text) {
    int32_t m = 0;
    ReadFromFileNo(fileNo, text, m);
    return m;
}

// The answer of a line-format exchange (raw, or a record followed by its
// text): the text after the record, the record code that repeats the last
// one, and the framing of a raw line cut away.
void ReadLineAnswer(ExchangeState& st, int32_t fileNo, bool raw, int32_t& format) {
    if (raw) {
        ReadLine(fileNo, st.answerText);
    } else if (format == 1) {
        // The record read may have taken the whole file already.
        std::string line;
        ReadLine(fileNo, line);
        if (!line.empty()) st.answerText = line;
    }
    if (!EndOfFile(fileNo)) {
        std::string t;
        ReadField(fileNo, t);
        if (!raw && format == -1 && !st.lastRecordCode.empty() && t == st.lastRecordCode) {
            ReadLine(fileNo, st.answerText);
            t.clear();
            if (!EndOfFile(fileNo)) ReadField(fileNo, t);
            format = 1;
            ProcStoreNum(format, FileInterfaceMode);
        }
        if (TextLength(t) == 2)
            st.answerText += t;
        else
            st.answerText = t;
    }
    if (!st.answerText.empty() && st.answerText[0] == kStartOfText) st.answerText.erase(0, 1);
    const size_t etx = st.answerText.find(kEndOfText);
    if (etx != std::string::npos && static_cast<int32_t>(etx) + 1 > kEndOfTextCut)
        st.answerText.erase(etx);
}

// What the host's answer means: the status letters, a pending answer of the
// purchase-card hosts, and the approval.
void JudgeAnswer(ExchangeState& st, bool lineFormat, const std::string& answerName,
                 int32_t& approval) {
    if (ProcFetchNum(PaymentType) == Payment::Debit)
        PutField(std::string(), ProcFetchNum(FieldCount) + 4);
    if (!(ProcFetchNum(PinPadSetting) == 1 && !ProcFetch(TxnDate).empty() &&
          ProcFetchNum(TxnType) == TxnKind::VoidOrForce)) {
        SetDateTimeSlots();
        const std::string first = LeftText(st.statusText, 1);
        if (first.empty())
            st.statusText = "A";
        else if (first == "X" || first == "N")
            st.statusText = "A" + MidTextFrom(st.statusText, 2);
    }
    bool pendingAnswer = false;
    std::string tags = "CMxCMX";
    const int32_t k = FindTagValue(tags);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t payment = ProcFetchNum(PaymentType);
    const int32_t industry = ProcFetchNum(IndustryClass);
    if (ProcFetchNum(CAPendingSwitch) == 1 && k >= 0 && (merchant == 0 || merchant == 1) &&
        (payment == Payment::Credit || payment == Payment::Debit) && industry != Industry::Hotel &&
        industry != Industry::AutoRental) {
        if (lineFormat) {
            if (LeftText(st.answerText, 1) == "Q") {
                ProcStoreNum(-1, AnswerKindFlag);
                pendingAnswer = true;
            }
        } else {
            const int32_t a = FindText(st.answerText, "A048");
            if (a > 0 && MidText(st.answerText, a + 4, 1) != "N" && GetField(k).empty())
                ProcStoreNum(-1, AnswerKindFlag);
        }
    }
    if (lineFormat) {
        // Only the approval letter approves ("Q" where it was just
        // taken as an approval still pending). Anything else, from a
        // refusal to bytes that are no answer at all, approves nothing.
        const std::string letter = LeftText(st.answerText, 1);
        approval = letter == kApprovalLetter || pendingAnswer ? -1 : 0;
        if (approval == 0) st.statusText = "N" + MidTextFrom(st.statusText, 2);
        if (approval == 0 && letter != "N") {
            WriteLog("File exchange: answer not understood, not approved: " +
                     LoggedExcerpt(st.answerText) + " in " + answerName);
            st.answerText = MessageText(kMsgNoAnswer);
        } else {
            st.answerText = MidTextFrom(st.answerText, 2);
        }
    } else if (st.answerText == MessageText(kMsgOk)) {
        approval = -1;
    } else {
        ProcStore(st.answerText, ResponseText);
        CheckAuthApproval(approval);
        if (approval == 0) st.statusText = "N";
    }
}

}  // namespace

void FileHostExchange(int32_t& mode, int32_t& status) {
    ExchangeState& st = State();
    const bool raw = mode == kFileExchangeRaw;
    status = 0;
    const std::string requestName = ProcFetch(RequestFile);
    const std::string answerName = ProcFetch(RequestCompanion);
    int32_t format = ProcFetchNum(FileInterfaceMode);
    st.statusText = ProcFetch(TxnStatus);
    int32_t approval = mode;
    bool failed = false;

    // An answer left from an earlier exchange must never answer this one.
    RemoveFile(answerName);
    if (raw) st.answerText = MessageText(kMsgNoAnswer);
    if (!WriteRequestFile(raw, requestName)) failed = true;

    const Timings limits = TimingsFor(raw);
    std::string overall, cancel;
    ElapsedTicks(overall);
    ElapsedTicks(cancel);
    bool found = false;
    int32_t fileNo = 0;
    while (!failed) {
        WaitCycle(limits.cycle, st.key);
        if (!found && FileThere(answerName)) {
            found = true;
            cancel.clear();
            ElapsedTicks(cancel);
        }
        const bool overallPassed = ElapsedTicks(overall) > limits.overall;
        if (!found || overallPassed) {
            if (ConsoleCanAnswer() && !IsEscape(st.key)) {
                int32_t m = 0;
                ReadKeyText(st.key, m);
            }
            if (IsEscape(st.key) || ElapsedTicks(cancel) > limits.cancel) {
                int32_t answer = 0;
                if (!ConsoleCanAnswer() ||
                    (ProcFetchNum(ConsoleLetter) == kConsoleB &&
                     ProcFetchNum(FinishRequestFlag) != 0 && overallPassed)) {
                    answer = -1;
                } else {
                    AskRetry(kMsgWithdraw, 0, answer);
                }
                if (answer == -1) {
                    if (!FileThere(answerName) || overallPassed) {
                        WriteLog("File exchange: no answer in time, request withdrawn: " +
                                 requestName);
                        RemoveFile(requestName);
                        failed = true;
                        break;
                    }
                    found = true;
                }
                cancel.clear();
                ElapsedTicks(cancel);
            }
        } else {
            ShowStatusMsg(kMsgAnswerReceived, 0);
        }
        if (!found) continue;
        int32_t openFailed = 0;
        OpenFileRetry(answerName, OpenRead, fileNo, openFailed);
        if (openFailed != 0) continue;
        if (FileLength(fileNo) == 0) {
            ShowStatusMessage(kMsgNoAnswerFile, 1, 0, 0);
            WriteLog("File exchange: empty answer file " + answerName);
            failed = true;
            break;
        }
        if (!AnswerComplete(fileNo)) {
            // The outside program is still writing: read it when it is whole.
            CloseFileNo(fileNo);
            if (overallPassed) {
                WriteLog("File exchange: answer file never completed: " + answerName);
                RemoveFile(requestName);
                failed = true;
                break;
            }
            continue;
        }
        break;
    }

    if (!failed) {
        int32_t parked = approval;
        SaveContextAZ(0, parked);
        if (!raw && (format == 0 || format == 2)) {
            SplitRequestFields(fileNo, kSplitExtension);
            const std::string code = ProcFetch(RequestText);
            if (TextLength(code) != 2) {
                st.answerText = code;
                format = -1;
                SaveContextAZ(1, approval);
            } else if (ProcFetch(TxnTime).empty()) {
                st.answerText = ProcFetch(TxnDate);
                format = 1;
                st.lastRecordCode = code;
                SaveContextAZ(1, approval);
            } else {
                st.answerText = ProcFetch(ResponseText);
                st.statusText = ProcFetch(TxnStatus);
                st.lastRecordCode = code;
            }
            ProcStoreNum(format, FileInterfaceMode);
        }
        const bool lineFormat = raw || !(format == 0 || format == 2);
        if (lineFormat) ReadLineAnswer(st, fileNo, raw, format);
        CloseFileNo(fileNo);
        // The answer is read once: the file and the request it answers go,
        // so that neither can answer or be served a second time.
        RemoveFile(answerName);
        RemoveFile(requestName);

        if (TrimLeftText(st.answerText).empty()) {
            // An empty answer says nothing about the host's decision.
            WriteLog("File exchange: empty answer text in " + answerName);
            failed = true;
        } else if (!raw) {
            JudgeAnswer(st, lineFormat, answerName, approval);
        }
    }

    if (failed) {
        // Nothing of a failed exchange may be served or read later.
        if (fileNo != 0) CloseFileNo(fileNo);
        if (!answerName.empty()) RemoveFile(answerName);
        // A request that got no usable answer is withdrawn, so that the
        // outside program can never serve it after the caller was told no.
        RemoveFile(requestName);
        approval = 0;
        st.answerText.clear();
        status = -1;
    }
    ProcStore(st.answerText, ResponseText);
    ProcStore(st.statusText, TxnStatus);
    if (!raw || failed) mode = approval;
}

}  // namespace nvx
