// Program "X": moves one file between the engine and the host in numbered
// blocks with a CRC, as a YMODEM batch of one file (block 0 names the file,
// data blocks follow, EOT ends the file, an empty block 0 ends the batch),
// wrapped in "CTL13" control records for the hosts that want them. It never
// talks to the line itself: every run prepares one record, has program "C"
// send it and bring back the host's answer, and comes back with option "1".
#include <string>

#include "batch/batch.h"
#include "batch/batch_transmit.h"
#include "comms/comms.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kHostD = 'D';
constexpr int32_t kTransferEntry = 3;
constexpr int32_t kBlockSize = 1024;
constexpr int32_t kHeaderSize = 128;
constexpr int32_t kControlLength = 103;
constexpr int32_t kReceiveWaitTicks = 19;
constexpr char kEotChar = '\x04';
constexpr char kAckChar = '\x06';
constexpr char kNakChar = '\x15';
constexpr const char* kReceiveName = "RCV";
constexpr int32_t kMostRefusals = 10;

struct TransferState {
    std::string path;
    std::string announced;
    int32_t control = 0;
    bool sending = true;
    int32_t openMode = OpenReadBinary;
    int32_t fileNo = 0;
    int64_t fileLength = 0;
    int32_t block = -1;
    int32_t steps = -1;
    std::string pendingText;
    std::string lastRecord;
    bool lastWasBlock = false;  // the last record was a framed block or EOT
    bool lastOpensNext = false; // ... one (block 0 or EOT) that the receiver
                                // follows with "C" once it has acknowledged it
    bool startFollows = false;  // that "C" is still to come
    int32_t refusals = 0;       // refusals of that record in a row
    std::string keptControl;
    std::string keptPhone[2];
    bool keptSet = false;
    bool firstRun = true;
    void reset() {
        if (fileNo != 0) CloseFileNo(fileNo);
        *this = TransferState();
    }
};

TransferState& State() {
    static TransferState state;
    return state;
}

void ResetTransfer() { State().reset(); }
NVX_REGISTER_RESET(ResetTransfer);

bool LiveMode() { return ProcFetchNum(OperatingMode) == 0; }

// One run of the program: the record it prepares and the chain it leaves.
class TransferRun {
  public:
    void Run();

  private:
    void Start(int32_t option);
    void AnswerStep();
    void ProtocolStep();
    void SendStep();
    void ReceiveStep();
    void SendKeptControl();
    void Send(const std::string& record);
    void Listen();
    void Framed(std::string data);
    void Finish();
    void End(const std::string& text);
    std::string ControlRecord(int32_t option) const;

    std::string chain;
    std::string answer;
    std::string record;
};

std::string TransferRun::ControlRecord(int32_t option) const {
    const bool receiveOrDefault = option == 'R' || option == 'S';
    std::string r(kControlLength, '0');
    auto put = [&r](int32_t at, const std::string& text) {
        for (size_t i = 0; i < text.size() && at - 1 + static_cast<int32_t>(i) < kControlLength; ++i)
            r[static_cast<size_t>(at - 1) + i] = text[i];
    };
    put(1, "CTL13");
    put(6, receiveOrDefault ? "3" : "0");
    put(12, State().sending ? "0" : "1");
    put(14, "8");
    put(21, LeftText(MidTextFrom(KeyedText(4, ProcFetchNum(MerchantIndex)), 3), 10));
    put(34, receiveOrDefault ? "0" : "2");
    const std::string item = KeyedText(2, 3);
    put(39, LeftText(item, 16));
    if (receiveOrDefault) put(39, MidText(item, 27, 6));
    put(55, std::string(32, ' '));
    put(87, receiveOrDefault ? "0" : "2");
    r[kControlLength - 1] = '\r';
    return r;
}

// The start of a transfer: the file, its direction and the first record.
void TransferRun::Start(int32_t option) {
    TransferState& st = State();
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    st.control = 0;
    if (option == 'Y') {
        ProcStoreNum(0, SettleFlag);
        std::string path = GetField(0);
        const std::string pathChar = PathCharText();
        const size_t cut = path.find_last_of(pathChar + "/");
        st.announced = cut == std::string::npos ? path : path.substr(cut + 1);
        if (st.announced == ProcFetch(FilePrefix) + MessageText(MsgTxSettingsExtension)) {
            const std::string log = ProcFetch(LogTitle);
            st.announced = RightText(log, 8) + MidTextFrom(st.announced, 9);
        }
        // Only a file that a request may name leaves the engine.
        if (!RequestedFileName(path, kBaseRequestDir)) {
            st.sending = true;
            st.path.clear();
            ProcStoreNum(0, AuthorizeOKStore);
            End(MessageText(MsgTxInvalidRequest));
            return;
        }
        st.path = path;
        st.sending = true;
        ProcStore(GetField(1), ResultText);
        for (int32_t i = 0; i < 2; ++i) {
            st.keptPhone[i] = SetupTextTableB(kTransferEntry, 0, i);
            SetupTextTableB(-(kTransferEntry + 1), 0, i);
        }
        st.keptSet = true;
        st.openMode = OpenReadBinary;
    } else {
        if (st.firstRun) {
            st.keptPhone[0].clear();
            st.keptPhone[1].clear();
        }
        if (option == 'R') {
            st.path = kReceiveName;
            st.openMode = OpenWriteBinary;
            st.sending = false;
        } else {
            st.path = MessageText(MsgTxDefaultSendFile);
            st.openMode = OpenReadBinary;
            st.sending = true;
        }
        st.path = ProcFetch(DataPath) + st.path;
        if (ProcFetchNum(SettleProcessorCode) == kHostD) {
            st.announced = "transfer.dpi";
            st.control = 0;
        } else {
            st.announced = "amex.doc";
            st.control = -1;
        }
    }
    st.firstRun = false;
    ProcStoreNum(kTransferEntry, MerchantIndex);
    ProcStore(ProcFetch(MerchantProcessor + kTransferEntry), ProcessorCode);
    int32_t error = 0;
    st.fileNo = 0;
    OpenFileRetry(st.path, st.openMode, st.fileNo, error);
    if (error != 0) st.fileNo = 0;
    st.fileLength = st.fileNo != 0 ? FileLength(st.fileNo) : 0;
    if (st.sending && st.fileLength == 0) {
        End("EMPTY");
        return;
    }
    if (!st.sending && st.fileNo == 0) {
        End(MessageText(MsgTxError));
        return;
    }
    st.steps = -1;
    st.refusals = 0;
    st.lastWasBlock = false;
    st.lastOpensNext = false;
    st.startFollows = false;
    st.pendingText.clear();
    ProcStoreNum(0, AuthorizeOKStore);
    st.block = -1;
    if (st.control != 0) {
        std::string ctl = ControlRecord(option);
        st.keptControl = ctl;
        st.keptControl[13] = '5';
        Send(ctl);
        return;
    }
    answer.clear();
    ProtocolStep();
}

void TransferRun::AnswerStep() {
    TransferState& st = State();
    int32_t c = 0;
    ClassifyEscTimeout(c);
    // Only an answer that is no data block can report an error: a file may
    // hold any text.
    const bool dataBlock = !answer.empty() && (answer[0] == '\x01' || answer[0] == '\x02') &&
                           answer.size() > 5;
    const bool error = !dataBlock && answer.find("ERROR") != std::string::npos;
    if (ProcFetchNum(LinkOutcome) != 0 && c == 0 && !error) {
        const std::string text = "BLOCK" + NumToText(st.block) + NumToText(TextLength(st.lastRecord));
        WriteLog(text);
        ShowStatus(text, 0, 0, 0);
        ProtocolStep();
        return;
    }
    ProcStoreNum(0, LinkOutcome);
    std::string text = answer;
    if (text.empty())
        text = MessageText(MsgTxError);
    else if (text.find("~~") != std::string::npos)
        text = MessageText(MsgTxCallCentre);
    End(text);
}

void TransferRun::ProtocolStep() {
    if (State().sending)
        SendStep();
    else
        ReceiveStep();
}

// The receiver refuses a block (or an EOT) with NAK, and asks again with
// "C" alone for a block 0 that reached it before it was listening.
bool Refused(const std::string& answer) {
    return !answer.empty() && answer.find(kAckChar) == std::string::npos &&
           (answer[0] == kNakChar || answer == "C");
}

void TransferRun::SendStep() {
    TransferState& st = State();
    // The receiver acknowledges block 0 and the EOT of a file, and then asks
    // for what comes next with "C"; what is sent before that "C" may reach it
    // before it listens, so the "C" is awaited first.
    if (st.startFollows) {
        st.startFollows = false;
        st.lastWasBlock = false;
    } else if (st.lastWasBlock && Refused(answer)) {
        // A refused block goes out again as it was: the file has already
        // moved on, so going on would lose the block.
        if (++st.refusals > kMostRefusals) {
            End(MessageText(MsgTxError));
            return;
        }
        WriteLog("BLOCK refused" + NumToText(st.block));
        const bool opensNext = st.lastOpensNext;
        Send(st.lastRecord);
        st.lastWasBlock = true;
        st.lastOpensNext = opensNext;
        return;
    } else if (st.lastWasBlock && st.lastOpensNext && answer.find(kAckChar) != std::string::npos &&
               answer.find('C') == std::string::npos) {
        st.refusals = 0;
        st.startFollows = true;
        Listen();
        return;
    }
    // The far end took what went before: a long file is a run that moves on,
    // not a program queue that never ends.
    if (st.lastWasBlock) NoteProgramProgress();
    st.refusals = 0;
    if (EndOfFile(st.fileNo)) {
        st.pendingText = answer;
        ProcStore(std::string(), ResponseText);
        ++st.steps;
        std::string r;
        switch (st.steps) {
            case 0: r = std::string(1, kEotChar); break;
            case 1:
                st.block = -1;
                r = std::string(kHeaderSize, '\0');
                break;
            case 2:
            case 3:
                if (ProcFetchNum(SettleProcessorCode) != kHostD) {
                    if (st.control != 0) {
                        SendKeptControl();
                        return;
                    }
                    Finish();
                    return;
                }
                if (st.steps == 2) {
                    r = std::string(1, kAckChar);
                    break;
                }
                {
                    const std::string text = !LiveMode() ? std::string("completed") : st.pendingText;
                    if (text.find("completed") != std::string::npos) ProcStoreNum(-1, AuthorizeOKStore);
                    End(text);
                }
                return;
            case 4: Finish(); return;
            default: Send(st.lastRecord); return;
        }
        if (st.block == -1)
            Framed(r);
        else
            Send(r);
        st.lastWasBlock = st.steps == 0 || st.steps == 1;
        st.lastOpensNext = st.steps == 0;
        return;
    }
    if (st.block == -1) {
        if (LiveMode() && TextLength(answer) > 1) {
            Send(std::string());
            return;
        }
        std::string header = st.announced;
        if (header.size() < static_cast<size_t>(kHeaderSize)) header.append(kHeaderSize - header.size(), '\0');
        Framed(header.substr(0, kHeaderSize));
        return;
    }
    // The next piece of the file from where the last one ended.
    const int64_t left = st.fileLength - FilePosition(st.fileNo);
    const int32_t size = static_cast<int32_t>(left < kBlockSize ? left : kBlockSize);
    Framed(ReadBytesFromFile(size, st.fileNo));
}

void TransferRun::ReceiveStep() {
    TransferState& st = State();
    const bool eot = answer == std::string(1, kEotChar);
    if (st.block < 0 || eot) {
        ++st.steps;
        switch (st.steps) {
            case 0:
                if (MidText(answer, 14, 1) == "6") {
                    st.pendingText = MessageText(MsgTxPending);
                    st.block = -2;
                    st.steps = 6;
                    SendKeptControl();
                    return;
                }
                Send("C");
                return;
            case 1:
                SleepTicks(kReceiveWaitTicks);
                st.block = 1;
                Send(std::string(1, kAckChar) + "C");
                return;
            case 2:
                st.block = -2;
                Send(std::string(1, kNakChar));
                return;
            case 3: Send(std::string(1, kAckChar) + "C"); return;
            case 4: Send(std::string(1, kAckChar)); return;
            case 5: Send(answer + "\r"); return;
            case 6: SendKeptControl(); return;
            case 7: Finish(); return;
            default: Send(st.lastRecord); return;
        }
    }
    if (!LiveMode()) {
        ProcStore(std::string(), ResponseText);
        ProcStore(std::string(), AnswerText);
        Finish();
        return;
    }
    ProcStore(std::string(), ResponseText);
    if (ReceivedBlockGood(answer, st.block)) {
        PrintToFile(st.fileNo, answer.substr(3, answer.size() - 5), 1);
        NoteProgramProgress();
        st.block = (st.block + 1) % 256;
        Send(std::string(1, kAckChar));
        return;
    }
    // The block before the expected one came again: the far end missed our
    // acknowledgement. It is acknowledged again and not written twice.
    if (ReceivedBlockGood(answer, (st.block + 255) % 256)) {
        WriteLog("BLOCK repeated" + NumToText((st.block + 255) % 256));
        Send(std::string(1, kAckChar));
        return;
    }
    Send(std::string(1, kNakChar));
}

void TransferRun::SendKeptControl() {
    TransferState& st = State();
    std::string r = st.keptControl;
    if (st.steps != 2 && r.size() >= 14) {
        r[11] = '0';
        r[13] = '0';
    }
    Send(r);
}

void TransferRun::Framed(std::string data) {
    TransferState& st = State();
    const bool header = st.block == -1 && st.steps < 0;
    BuildYmodemBlock(data, st.block, 1);
    Send(data + LeftText(ProcFetch(MessageBody), 2));
    st.lastWasBlock = true;
    st.lastOpensNext = header;
}

// Nothing is sent; the answer to the last record is awaited again.
void TransferRun::Listen() {
    ProcStoreNum(LinkRequest::FileTransfer, LinkExitCode);
    chain = "C X1" + chain;
    ProcStore(chain, PGMS);
    ProcStore(std::string(), HostRecord);
}

void TransferRun::Send(const std::string& r) {
    TransferState& st = State();
    st.lastWasBlock = false;
    st.lastOpensNext = false;
    record = r;
    st.lastRecord = r;
    ProcStoreNum(LinkRequest::FileTransfer, LinkExitCode);
    chain = "C X1" + chain;
    ProcStore(chain, PGMS);
    ProcStore(record, HostRecord);
}

void TransferRun::Finish() {
    TransferState& st = State();
    std::string text;
    if (LiveMode() && !st.pendingText.empty()) {
        text = st.pendingText;
        st.pendingText.clear();
    } else {
        text = MessageText(MsgTxOk);
        ProcStoreNum(-1, AuthorizeOKStore);
    }
    End(text);
}

void TransferRun::End(const std::string& text) {
    TransferState& st = State();
    ProcStore(text, ResponseText);
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    if (st.control == 0 && st.keptSet) {
        for (int32_t i = 0; i < 2; ++i) {
            ProcStore(st.keptPhone[i], ResultText);
            SetupTextTableB(-(kTransferEntry + 1), 0, i);
        }
        st.keptSet = false;
    }
    chain = "CE" + chain;
    ProcStore(chain, PGMS);
    ProcStore(st.lastRecord, HostRecord);
}

void TransferRun::Run() {
    const int32_t option = ProcFetchNum(ProgramOption);
    chain = ProcFetch(PGMS);
    answer = ProcFetch(ResponseText);
    if (option == '1')
        AnswerStep();
    else
        Start(option);
}

}  // namespace

void FileTransferProgram() {
    TransferRun run;
    run.Run();
}

NVX_REGISTER_LOOP_PROGRAM(FileTransfer, FileTransferProgram);

}  // namespace nvx
