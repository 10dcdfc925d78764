// The exchange of data files with hosts "d" and "l" (`BatchTransmitFile`): a step
// machine that the batch transmit program and the main loop drive one step
// per call. The steps build the work file line by line, send it one line per
// call, end it with the end-of-transmission line, and take the host's result
// lines into the received-data file. A step with a line to send leaves it in
// the host record and queues the host send program, then this operation
// again with the next step.
#include <cstring>
#include <string>

#include "batch/batch_helpers.h"
#include "batch/batch_transmit.h"
#include "comms/comms.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/text_services.h"
#include "hosts/data_file/data_file_hosts.h"
#include "hosts/data_file/data_file_lines.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "platform/files.h"

namespace nvx::datafile {

namespace {

constexpr int32_t kEndWaitTicks = 90;
constexpr int32_t kShortLine = 5;
// A host that never ends its answer is cut off after this many lines.
constexpr int32_t kMostReceivedLines = 20000;

struct ExchangeState {
    int32_t fileNo = 0;
    Counts counts;
    std::string endLine;
    bool report = false;
    std::string toSend;
    std::string keptK;  // host l's merchant item at the last header
    int32_t received = 0;
    void reset() {
        if (fileNo != 0) CloseFileNo(fileNo);
        *this = ExchangeState();
    }
};

ExchangeState& StateOf(Host host) {
    static ExchangeState d;
    static ExchangeState l;
    return host == Host::D ? d : l;
}

void ResetExchange() {
    StateOf(Host::D).reset();
    StateOf(Host::L).reset();
}
NVX_REGISTER_RESET(ResetExchange);

class Step {
  public:
    Step(Host h, std::string& r) : host(h), st(StateOf(h)), result(r) {}
    void Run();

  private:
    void SendRequest();
    void PlainEnding() { ProcStore(savedPgms, PGMS); }
    void ClosingEnding() {
        result.clear();
        if (st.fileNo != 0) CloseFileNo(st.fileNo);
        PlainEnding();
    }
    // The file did not reach the host whole, or the host spoke against it:
    // the run is told the exchange failed, whatever the last record left.
    void FailedEnding() {
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStoreNum(0, LinkOutcome);
        ClosingEnding();
    }
    // The host's word ends the exchange unaccepted; the run shows what the
    // host said.
    void HostSpokeEnding() {
        if (!reply.empty()) ProcStore(TrimRightText(reply), ResponseText);
        FailedEnding();
    }
    void AcceptedEnding() {
        ProcStore(MessageText(MsgTxOk), ResponseText);
        ProcStoreNum(-1, AuthorizeOKStore);
        ClosingEnding();
    }
    // The work file could not be opened, written whole or read: the
    // exchange ends with an error answer instead of sending a file that is
    // not there or not whole.
    void FileFailure(const std::string& what) {
        WriteLog("Data file not opened:" + what);
        ProcStore(MessageText(MsgTxError), ResponseText);
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStoreNum(0, LinkOutcome);
        ClosingEnding();
    }
    // A line that cannot hold its amount or its totals would give the host
    // another sale or another total: nothing of the file goes out, and the
    // run ends as an exchange that failed, its records kept.
    void RefusedEnding(const std::string& why) {
        WriteLog("Data file not sent: " + why);
        ProcStore(MessageText(hostrec::kMsgAmountTooHigh), ResponseText);
        FailedEnding();
    }
    void Write(const std::string& line) { PrintToFile(st.fileNo, line, 0); }
    void StartWorkFile();
    void CloseWorkFile();
    void SendNext();
    void OpenReceive();
    void TakeReceived();
    void WaitAfterEnd();
    void AskReport();

    Host host;
    ExchangeState& st;
    std::string& result;
    std::string savedPgms;
    std::string reply;
};

void Step::SendRequest() {
    ProcStoreNum(LinkRequest::UnframedLine, LinkExitCode);
    std::string line = st.toSend;
    if (!line.empty()) line += '\r';
    ProcStore(line, HostRecord);
    ProcStore("C L" + result + savedPgms, PGMS);
}

// The work file and the received-lines file hold full account numbers, which
// the host needs: each is made readable by its owner only as it is opened,
// also when an older copy of it was left readable by others.
void OpenOwnerOnly(const std::string& name, int32_t mode, int32_t& fileNo, int32_t& error) {
    std::string resolved = name;
    ResolveDataPath(resolved, 0, kBaseDataDir);
    OpenFileRetry(resolved, mode, fileNo, error);
    if (error != 0 || fileNo == 0) return;
    if (!OwnerOnlyFileNo(fileNo)) {
        CloseFileNo(fileNo);
        fileNo = 0;
        error = -1;
    }
}

// The work file is written beside its name (owner-only: it holds full
// account numbers) and put in place once its last line is in and on the
// disk: only a whole file is read back and sent.
void Step::StartWorkFile() {
    st.report = false;
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    std::string name = NumToText(-MsgTxDefaultSendFile);
    ResolveDataPath(name, 0, kBaseDataDir);
    const int32_t error = OpenBesideFileNo(name, OpenWrite, st.fileNo);
    st.counts = Counts();
    st.counts.lines = host == Host::D ? -1 : 0;
    if (host == Host::L) st.keptK = KeyedText(2, 4);
    if (error != 0) {
        FileFailure(name + ": " + std::strerror(error));
        return;
    }
    std::string header = HeaderLine(host);
    st.endLine = EndLineOf(host, header);
    if (host == Host::D && ProcFetchNum(TransmitImmediate) != 0) hostrec::PlaceAt(header, 69, "R");
    Write(header);
    ++st.counts.lines;
    result.clear();
    PlainEnding();
}

void Step::CloseWorkFile() {
    if (st.fileNo == 0) {
        FileFailure(NumToText(-MsgTxDefaultSendFile));
        return;
    }
    std::string wide = st.counts.tooWide;
    if (wide.empty() && host == Host::D) wide = TotalsTooWide(st.counts);
    if (!wide.empty()) {
        RefusedEnding(wide);
        return;
    }
    // A batch without a detail line has nothing to send; the work file is
    // closed all the same and the run told so.
    if (st.counts.details == 0) {
        ProcStore(MessageText(MsgTxNothingToSend), ResponseText);
        ProcStoreNum(0, AuthorizeOKStore);
        ClosingEnding();
        return;
    }
    if (host == Host::D) {
        Write(BatchTotalLine(st.counts));
        ++st.counts.lines;
    }
    Write(st.endLine);
    ++st.counts.lines;
    // A file that lost a line (a full disk) is not sent: the host would
    // take its start for the whole batch.
    if (const std::string failed = PlaceFileNo(st.fileNo); !failed.empty()) {
        FileFailure(failed);
        return;
    }
    int32_t error = 0;
    OpenFileRetry(NumToText(-MsgTxDefaultSendFile), OpenRead, st.fileNo, error);
    if (error != 0 || st.fileNo == 0) {
        st.fileNo = 0;
        FileFailure(NumToText(-MsgTxDefaultSendFile));
        return;
    }
    SendNext();
}

void Step::SendNext() {
    if (st.fileNo != 0 && !EndOfFile(st.fileNo)) {
        int32_t m = 1;
        ReadFromFileNo(st.fileNo, st.toSend, m);
        result = "3";
        NoteProgramProgress();
        SendRequest();
        return;
    }
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    st.toSend = EndOfTransmissionLine(host);
    result = "9";
    if (ProcFetchNum(TransmitImmediate) == 0) ProcStoreNum(-1, LastRequestFlag);
    SendRequest();
}

// The host's result lines carry each account glued to the amount behind
// it, where the logs' test for a card number cannot see it: the accounts of
// the file last sent are made known to the masking before the answers come.
void RememberSentAccounts(Host host) {
    std::string name = NumToText(-MsgTxDefaultSendFile);
    ResolveDataPath(name, 0, kBaseDataDir);
    const auto lines = platform::ReadLines(NativeFileName(name));
    if (!lines) return;
    for (const std::string& line : *lines) {
        if (host == Host::D && LeftText(line, 1) == "C")
            RememberAccountForMasking(MidText(line, 26, 16));
        else if (host == Host::L && LeftText(line, 1) == "S")
            RememberAccountForMasking(MidText(line, 27, 16));
    }
}

void Step::OpenReceive() {
    RememberSentAccounts(host);
    st.report = false;
    st.received = 0;
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    if (host == Host::L) st.keptK = KeyedText(2, 4);
    int32_t error = 0;
    const std::string name = ProcFetch(DataPath) + "RCV";
    OpenOwnerOnly(name, OpenAppend, st.fileNo, error);
    if (error != 0 || st.fileNo == 0) {
        st.fileNo = 0;
        FileFailure(name);
        return;
    }
    if (ProcFetchNum(TransmitImmediate) == 0) {
        st.toSend = ReceiveRequestLine(host);
        result = "5";
    } else {
        result = "6";
    }
    SendRequest();
}

void Step::TakeReceived() {
    ProcStoreNum(0, TransmitImmediate);
    int32_t c = -1;
    ClassifyEscTimeout(c);
    result = reply;
    if (ProcFetchNum(LinkOutcome) == 0 || c != 0 || FindText(UpperText(reply), "NO DATA") > 0 ||
        st.fileNo == 0 || ++st.received > kMostReceivedLines) {
        ProcStore(TrimRightText(reply), ResponseText);
        FailedEnding();
        return;
    }
    // Every line but the last is followed by this step again, which awaits
    // the host's next line.
    st.toSend.clear();
    result = "6";
    if (TextLength(reply) <= kShortLine && !st.report) {
        // A short line (a control answer) is no result.
        NoteProgramProgress();
        SendRequest();
        return;
    }
    Write(CleanHostText(reply));
    if (!st.report && (LeftText(reply, 2) == "B " || LeftText(reply, 3) == "EOF" ||
                       (LeftText(reply, 3) == "PID" && MidText(reply, 41, 3) == "END"))) {
        AcceptedEnding();
        return;
    }
    NoteProgramProgress();
    SendRequest();
}

void Step::WaitAfterEnd() {
    SleepTicks(kEndWaitTicks);
    // Whatever the host said while the end went out or during the wait is
    // its word on the file, unless the header asked it to answer at once:
    // then what follows the end are its result lines, which the receiving
    // steps take. Only a send that went through with silence after it is
    // a taken file; silence on a broken line is no acceptance.
    if (ProcFetchNum(TransmitImmediate) == 0) reply += TakeWaitingHostText();
    if (reply.empty() && ProcFetchNum(LinkOutcome) != 0)
        AcceptedEnding();
    else
        HostSpokeEnding();
}

void Step::AskReport() {
    st.report = true;
    st.received = 0;
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    const std::string prefix = ProcFetch(FilePrefix);
    int32_t renamed = 0;
    RemoveFile(prefix + "RPO");
    RenameFile(prefix + "RPT", prefix + "RPO", renamed);
    int32_t error = 0;
    OpenFileRetry(prefix + "RPT", OpenWrite, st.fileNo, error);
    if (error != 0 || st.fileNo == 0) {
        st.fileNo = 0;
        FileFailure(prefix + "RPT");
        return;
    }
    st.toSend = ReportRequestLine();
    result = "5";
    SendRequest();
}

void Step::Run() {
    const int32_t step = ProcFetchNum(FileRouteSelector);
    savedPgms = ProcFetch(PGMS);
    reply = ProcFetch(ResponseText);
    switch (step) {
        case 'A':
            result = "-1";
            PlainEnding();
            return;
        case '0': StartWorkFile(); return;
        case '1':
            if (st.fileNo != 0)
                for (const std::string& line : DetailLines(host, st.counts, st.keptK)) Write(line);
            PlainEnding();
            return;
        case '2': CloseWorkFile(); return;
        case '3':
            // The send of a line does not stay for the host's word: what the
            // host said since (a refusal of the file, an abort) waits on the
            // line and ends the sending before the next line goes out.
            reply += TakeWaitingHostText();
            if (ProcFetchNum(LinkOutcome) == 0 || !reply.empty()) {
                HostSpokeEnding();
                return;
            }
            SendNext();
            return;
        case '4': OpenReceive(); return;
        case '5':
            st.toSend = EndOfTransmissionLine(host);
            result = "6";
            SendRequest();
            return;
        case '6': TakeReceived(); return;
        case '9': WaitAfterEnd(); return;
        case 'R':
            if (host == Host::D) {
                AskReport();
                return;
            }
            break;
        default: break;
    }
    result.clear();
    PlainEnding();
}

}  // namespace

void ExchangeDataFile(Host host, std::string& result) {
    Step step(host, result);
    step.Run();
}

std::string CleanHostText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    return out;
}

}  // namespace nvx::datafile
