// The common last step of every request, and the file interface that lets an
// outside program drive the engine through numbered request files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "batch/batch.h"
#include "core/answer_table.h"
#include "core/card_masking.h"
#include "core/companion_files.h"
#include "core/console_lines.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/printer_output.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr int32_t kMsgBadRequestName = 148;
constexpr int32_t kMsgShortRequest = 169;
constexpr int32_t kMsgInvalidRequest = 166;
constexpr const char* kAsideEnding = "BAD";
constexpr int32_t kMsgRecordKeyMarker = 493;
constexpr int32_t kModeNoFiles = 9;
constexpr int32_t kModeStatusFile = 3;
constexpr int32_t kShortestRequest = 4;
constexpr int32_t kHighestNumber = 999;
constexpr int32_t kPaddedText = 6;
constexpr const char* kSeparator = "\",\"";

struct RequestFileState {
    std::string scan;       // where the listing of the request directory stands
    std::string lookAhead;  // the next valid request file, found ahead
    void reset() { *this = RequestFileState(); }
};

RequestFileState& State() {
    static RequestFileState state;
    return state;
}

void ResetRequestFiles() { State().reset(); }
NVX_REGISTER_RESET(ResetRequestFiles);

std::string CharText(int32_t code) {
    return code > 0 && code < 256 ? std::string(1, static_cast<char>(code)) : std::string();
}

// The answer flag of an approved answer.
std::string ApprovedFlag(int32_t status) {
    if (status == -1) return "P";
    switch (ProcFetchNum(AnswerKindFlag)) {
        case 0:
            return "Y";
        case -1:
            return "Q";
        case -2:
            return "B";
        case -3:
            return "C";
        default:
            return CharText(status);
    }
}

// Parts 3 and 4 of the answer record, each after the separator.
std::string AnswerRecordTail(const std::string& startResponse) {
    const std::string code = ProcFetch(RequestText);
    const int32_t main = ProcFetchNum(InstallCode1);
    std::string tail;
    if (code == "C6" && (main == 'A' || main == '9')) {
        tail += kSeparator + EscapeBatchValue("~" + ProcFetch(TxnStatus) + "~" + startResponse);
    } else {
        std::string terminal;
        const std::string first = LeftText(code, 1);
        if (ProcFetchNum(AddRecordKey) != 0 && first != "U" && first != "R" &&
            LeftText(code, 2) != "SP") {
            EntryTerminalId(terminal, 0);
        }
        const std::string declined =
            ProcFetchNum(AuthorizeOKStore) == 0 ? SetupTextTableB(0, 2, 0) : std::string();
        if (!terminal.empty() || !declined.empty()) {
            tail += kSeparator + EscapeBatchValue(terminal);
            if (!declined.empty())
                tail += kSeparator + EscapeBatchValue(declined) + kSeparator +
                        EscapeBatchValue(SetupTextTableB(0, 2, 1));
        }
    }
    if (ProcFetchNum(AddRecordKey) != 0 && !ProcFetch(RecordKey).empty()) {
        tail += kSeparator + EscapeBatchValue("<" + MessageText(kMsgRecordKeyMarker) + ">" +
                                              ProcFetch(RecordKey));
        ProcStore(std::string(), RecordKey);
    }
    return tail;
}

// What one pass over a request file tells before it is served.
struct RequestFileShape {
    // It ends inside a quoted value: its writer has not finished. Served
    // now, a cut amount or account would be taken for the whole one. It is
    // passed over, neither answered nor removed, and taken at a later look
    // once its value is closed. Doubled quotes inside a value keep the count
    // even.
    bool stillBeingWritten = false;
    // A line longer than a line read takes in one piece: read in pieces, its
    // rest would be served as further requests.
    bool lineTooLong = false;
    // Nothing but quotes, separators, blanks and line ends: no request at all.
    bool holdsNoRequest = true;
};

RequestFileShape ShapeOfRequestFile(const std::string& path) {
    RequestFileShape shape;
    const int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return shape;
    char block[4096];
    bool open = false;
    int64_t lineLength = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = block[i];
            if (c == '"') open = !open;
            if (c == '\n' || c == '\r') {
                lineLength = 0;
                continue;
            }
            // The line and its CR LF must fit one read of kLineReadLimit - 1.
            if (++lineLength > kLineReadLimit - 3) shape.lineTooLong = true;
            if (c != '"' && c != ',' && c != ' ' && c != '\t') shape.holdsNoRequest = false;
        }
    }
    ::close(fd);
    shape.stillBeingWritten = open;
    return shape;
}

// The name part of a request file and whether it is a valid one; error
// receives the answer for a file that is to be answered and removed.
bool ValidRequestFile(const std::string& path, const std::string& name, std::string& error,
                      bool& moveAside) {
    error.clear();
    moveAside = false;
    const std::string number = MidText(name, 6, 3);
    const int32_t value = TextToNum(number);
    std::string padded = std::to_string(value < 0 ? 0 : value);
    while (padded.size() < 3) padded = "0" + padded;
    const bool lettered = ProcFetchNum(RequestNumberLetters) != 0 &&
                          (LeftText(number, 1) == "N" || LeftText(number, 1) == "n");
    // A setup that names no highest number limits nothing but the three digits.
    int32_t highest = ProcFetchNum(HighestRequestNumber);
    if (highest <= 0) highest = kHighestNumber;
    if (MidText(name, 9, 1) != "." || (number != padded && !lettered) || value < 0 ||
        value > highest) {
        error = MessageText(kMsgBadRequestName) + number;
        return false;
    }
    // A link under a request file's name would have the engine serve
    // whatever file the link names, one its sender may not even read; a
    // pipe would hold the look for work. Either is refused, answered and
    // removed: the name itself goes, never what a link names (a link whose
    // file is missing would otherwise stay and come round for ever). A
    // name that cannot go is passed over.
    const std::string native = NativeFileName(path);
    if (const platform::Refusal why = platform::RefusalOf(native); why != platform::Refusal::None) {
        platform::ReportRefusal(path, why);
        if (::unlink(native.c_str()) != 0) return false;
        error = MessageText(kMsgInvalidRequest);
        return false;
    }
    int32_t n = 0, r = 0;
    OpenFileRetry(path, OpenRead, n, r);
    if (r != 0) return false;  // gone meanwhile: passed over
    const int32_t length = FileLength(n);
    CloseFileNo(n);
    if (length < kShortestRequest) {
        error = MessageText(kMsgShortRequest);
        return false;
    }
    const RequestFileShape shape = ShapeOfRequestFile(path);
    if (shape.lineTooLong) {
        error = MessageText(kMsgInvalidRequest);
        WriteLog("Request file has a line longer than " + std::to_string(kLineReadLimit - 3) +
                 " characters: " + path);
        moveAside = true;
        return false;
    }
    if (shape.stillBeingWritten) {
        WriteLog("Request file not complete yet: " + path);
        return false;
    }
    if (shape.holdsNoRequest) {
        error = MessageText(kMsgShortRequest);
        WriteLog("Request file holds no request: " + path);
        moveAside = true;
        return false;
    }
    return true;
}

// A malformed request file gets its "N" answer in its answer file and goes:
// removed, or, when its content is damaged, moved aside under the name with
// the ending "BAD" for whoever wants to see what was sent. What was sent may
// hold card data: the copy aside has its card numbers and tracks masked (at
// their places, so the damage shows as it was) and is the engine user's
// alone. The answer file named for it is its own: the requests after it
// answer where they did before.
void AnswerAndRemove(const std::string& path, const std::string& error, bool moveAside) {
    ProcStore(std::string(), AnswerFlag);
    ProcStore(error, ResponseText);
    WriteLog(error);
    const std::string answer = CompanionFileName(path);
    RemoveFile(answer);
    const std::string answerBefore = ProcFetch(AnswerFileName);
    ProcStore(answer, AnswerFileName);
    int32_t ok = 0;
    WriteAnswer(ok, 0);
    ProcStore(answerBefore, AnswerFileName);
    if (moveAside) {
        const std::string aside = LeftText(path, TextLength(path) - 3) + kAsideEnding;
        RemoveFile(aside);
        const std::optional<std::string> sent = platform::ReadWholeFile(NativeFileName(path));
        if (sent && platform::WriteFileAtomic(NativeFileName(aside), MaskCardNumbers(*sent))) {
            RemoveFile(path);
            WriteLog("Request file moved aside: " + aside);
            return;
        }
    }
    RemoveFile(path);
}

}  // namespace

void WriteAnswer(int32_t& ok, int32_t store) {
    const int32_t source = ProcFetchNum(RequestSource);
    const std::string file = ProcFetch(AnswerFileName);
    std::string text = ProcFetch(AnswerText);
    std::string flag = ProcFetch(AnswerFlag);
    const std::string startResponse = ProcFetch(ResponseText);
    if (flag.empty()) {
        std::string extra;
        BankMessage(text, ok, extra);
        int32_t status = 0;
        if (ok != 0) {
            DispatchProcessor(ModuleOp::StatusConversion);
            status = ProcFetchNum(ResultText);
            WriteLog("Status Value in:" +
                     (CharText(status).empty() ? NumToText(status) : CharText(status)));
            flag = ApprovedFlag(status);
        } else {
            flag = "N";
        }
        WriteLog("Status Value out:" + flag);
        ProcStore(text, AnswerText);
        ProcStore(flag, AnswerFlag);
    }
    ok = ok == 2 ? 0 : ProcFetchNum(AuthorizeOKStore);

    const int32_t hourly = ProcFetchNum(HourlyRequestFlag);
    const bool keyboard =
        store == 0 && source != 0 && source != 2 && source != 4 && hourly < 2 && hourly != -1;
    int32_t mode = ProcFetchNum(RequestInterfaceMode);
    if (mode == -1 && store != 0) mode = 2;
    if (file.empty()) return;

    int32_t n = 0;
    if (!keyboard) {
        int32_t r = 0;
        OpenFileRetry(file, OpenAppend, n, r);
        if (r != 0) n = 0;
    }
    WriteLog("keystuff " + flag + text + "|" + CharText(ProcFetchNum(ProcessorCode)) + "|" +
             ProcFetch(RequestText) + NumToText(ok) + NumToText(keyboard ? 0 : -1) +
             NumToText(hourly));
    if (mode == 0 && !keyboard) {
        WriteRequestRecord(n, -1, 0);
        CloseFileNo(n);
        return;
    }
    const std::string kept = ProcFetch(ResponseText);
    if (flag != "N" && ProcFetch(RequestText) == "BT") {
        flag = "Y";
        ProcStore(flag, AnswerFlag);
    }
    ProcStore(flag + text, ResponseText);
    std::string padded = text;
    if (TextLength(padded) < kPaddedText) padded += SpaceText(kPaddedText - TextLength(padded));
    const std::string record = "\"" + EscapeBatchValue(flag) + kSeparator +
                               EscapeBatchValue(padded) + AnswerRecordTail(startResponse) + "\"";
    if (keyboard) {
        StuffKeyboard(flag + text);
    } else if (mode == kModeNoFiles) {
        // Nothing is written.
    } else if (mode >= kModeStatusFile) {
        CloseFileNo(n);
        UpdateStatusFile(flag + text, file);
    } else if (mode == 2) {
        WriteRequestRecord(n, -1, 0);
    } else if (mode == 1) {
        WriteRequestRecord(n, 0, 0);
        PrintToFile(n, record, 0);
    } else {
        PrintToFile(n, record, 0);
    }
    ProcStore(kept, ResponseText);
    CloseFileNo(n);
}

void NextRequestFile(std::string& name, int32_t& last) {
    RequestFileState& st = State();
    const int32_t mode = ProcFetchNum(RequestInterfaceMode);
    std::string dir = ProcFetch(RequestDir);
    if (!dir.empty() && RightText(dir, 1) != "/" && RightText(dir, 1) != "\\")
        dir += PathCharText();
    name = st.lookAhead;
    st.lookAhead.clear();
    // The listing starts over at its end by itself, so a file that is passed
    // over and left in place comes round again; once one does, every file
    // there is has been looked at, and the walk ends instead of circling.
    std::set<std::string> passedOver;
    for (;;) {
        FindProductFiles(dir, st.scan);
        if (st.scan.empty()) break;
        std::string path = dir + st.scan;
        if (mode != kModeNoFiles) {
            if (passedOver.count(path) != 0) {
                st.scan.clear();
                break;
            }
            std::string error;
            bool moveAside = false;
            if (!ValidRequestFile(path, st.scan, error, moveAside)) {
                if (TextLength(error) > 5)
                    AnswerAndRemove(path, error, moveAside);
                else
                    passedOver.insert(path);
                continue;
            }
        }
        if (name.empty()) {
            name = path;
            if (mode == kModeNoFiles) break;
            continue;
        }
        // The listing starts over at its end, so the look-ahead may be the
        // file just taken; it is dropped below.
        st.lookAhead = path;
        break;
    }
    if (st.lookAhead == name) st.lookAhead.clear();
    if (mode == kModeNoFiles) ProcStore(name, RequestCompanion);
    last = mode != kModeNoFiles && st.lookAhead.empty() ? -1 : 0;
}

}  // namespace nvx
