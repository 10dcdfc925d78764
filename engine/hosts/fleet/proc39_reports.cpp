// Processor module "Q": the host's totals reports ("Ct", "Cr") over several
// pages, days and merchants (the multi-merchant file), their collection,
// display and printing, and the download of the host's own parameters into
// the setup tables (program "D" of the main loop).
#include "batch/batch_helpers.h"
#include "core/char_mode.h"
#include "core/console_entry.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/printer_output.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "hosts/fieldsep_a/proc47_reply_router.h"
#include "hosts/fleet/proc39.h"
#include "txn/batch_append.h"
#include "txn/printer_backend.h"
#include "txn/receipt_printer.h"
#include "txn/saved_requests.h"

namespace nvx {
namespace fleetq {

namespace {

const std::string kFsText(1, kFs);

constexpr int32_t MsgMultiMerchantFile = 522;
constexpr int32_t MsgReportFile = 538;
constexpr int32_t MsgNextMerchant = 682;
constexpr int32_t MsgDateWord = 10;
constexpr int32_t MsgTimeWord = 11;
constexpr int32_t MsgPageWord = 77;
constexpr int32_t MsgPressAnyKey = 73;
constexpr int32_t MsgReportComplete = 70;

constexpr int32_t kReportLineWidth = 31;
constexpr int32_t kNextDayWaitTicks = 4368;
constexpr int32_t kSetupEntries = 12;
constexpr int32_t kMerchantSection = 2;
constexpr int32_t kLongestSetupText = 40;
constexpr int32_t kLongestPhone = 30;
constexpr char kEscape = 27;
inline constexpr const char* kSendThenStep = "C DQ";
inline constexpr const char* kEndStep = "CE";

// A host that keeps announcing more pages, or more parameter records, is
// followed this many replies and no further.
constexpr int32_t kMostReportReplies = 64;
constexpr int32_t kMostParameterReplies = 16;

// The report cycle and the parameter download, kept between calls.
struct ReportState {
    std::string date;  // MMDDYY of the day being reported
    int32_t daysLeft = 0;
    int32_t mulFile = 0;  // the open multi-merchant file, 0 when none
    int32_t approval = 0;
    int32_t delayed = 0;
    int32_t replies = 0;  // replies of the running report
    int32_t saved576 = 0;
    int32_t parameterReplies = 0;
    std::string code;     // the running report's request code
    std::string request;  // its request as last built, before any frame
    void reset() {
        if (mulFile != 0) CloseFileNo(mulFile);
        *this = ReportState();
    }
};
ReportState gReport;
void ResetReports() { gReport.reset(); }
NVX_REGISTER_RESET(ResetReports);

bool ReportCode(const std::string& code) { return code == "Ct" || code == "Cr"; }

std::string ReportRecord(const std::string& body, const std::string& merchant,
                         const std::string& date) {
    return " " + body + kFsText + "1111" + kFsText + merchant + kFsText + date;
}

void CloseMultiMerchantFile() {
    if (gReport.mulFile != 0) CloseFileNo(gReport.mulFile);
    gReport.mulFile = 0;
}

bool MultiMerchantReport(const Call& c) {
    return c.request == "Cr" && TagValueOrDefault("MUL", c.yes) == c.yes;
}

bool PrintedReport(const Call& c) { return TagValueOrDefault("HRD", "") == c.yes; }

// A report that the printer takes: the report of each merchant of the
// multi-merchant file, and of each day when another day follows, is
// printed as soon as it is complete. Operation 22 prints the reply that
// ends the request, which holds only the last day's report, or, after the
// last merchant, only the next-merchant notice: the other reports would
// never reach the paper.
void PrintFinishedPart(const Call& c, const std::string& report) {
    if (!PrintedReport(c)) return;
    const std::string kept = ProcFetch(ResponseText);
    ProcStore(report, ResponseText);
    int32_t counter = 99;
    PrintHostReport(std::string(), counter, -1);
    counter = -1;
    PrintHostReport(std::string(), counter, -1);
    ProcStore(kept, ResponseText);
}

}  // namespace

// The next line of the multi-merchant file becomes that merchant's report
// request; at the end of the file it is closed.
void NextMulRequest(Call& c, int32_t& file, const std::string& date) {
    if (file == 0) {
        int32_t failed = 0;
        OpenFileRetry(ProcFetch(FilePrefix) + MessageText(MsgMultiMerchantFile), OpenRead, file,
                      failed);
        if (failed != 0) {
            file = 0;
            return;
        }
    }
    if (EndOfFile(file)) {
        CloseFileNo(file);
        file = 0;
        return;
    }
    std::string tag = MessageText(MsgMultiMerchantFile);
    int32_t mode = 0;
    SaveRequestContext(tag, mode);
    SplitRequestFields(file, 0);
    ProcStore("0" + GetField(0) + kFsText, MessageHeader);
    c.record = ReportRecord(c.body, GetField(2), date);
    gReport.request = c.record;
    tag = MessageText(MsgMultiMerchantFile);
    mode = 1;
    SaveRequestContext(tag, mode);
}

// The record start of a report request: the day to report, the delayed
// start, the merchants of the multi-merchant file.
void ReportRequestStart(Call& c, std::string& fieldText, int32_t& index) {
    ReportState& r = gReport;
    CloseMultiMerchantFile();
    r.replies = 0;
    r.daysLeft = TextToNum(TagValueOrDefault("DYS", "0"));
    int32_t runTime = 0;
    GetDelTimFields(runTime);
    ProcStoreNum(runTime, StartCountdown);
    const int32_t count = ProcFetchNum(FieldCount);
    const std::string d = GetField(count - 1);
    const bool given = TextLength(d) == 6;
    if (TextLength(d) == 10)
        r.date = DateDigits(d);
    else if (given)
        r.date = d;
    else
        r.date = AdjustDateByDay(TodayDate(), TextToNum(d));
    if (!given) {
        Text now;
        const int32_t hhmm = TextToNum(LeftText(CompactTime(now), 4));
        if (hhmm / 100 * 60 + hhmm % 100 > runTime) r.date = AdjustDateByDay(r.date, 1);
    }
    c.record = ReportRecord(c.body, LeftText(c.section2, 6), r.date);
    r.request = c.record;
    r.code = c.request;
    if (MultiMerchantReport(c)) {
        fieldText.clear();
        ProcStore(std::string(), HostRecordTail);
        NextMulRequest(c, r.mulFile, r.date);
        // The merchant's header from the file already ends with its FS: the
        // exchange's own FS behind it would put an empty field before the
        // first merchant's request (the next merchants' requests have none).
        if (r.mulFile != 0) ProcStore(std::string(), HeaderTail);
        std::string list = "MUL";
        const int32_t field = FindTagValue(list);
        if (r.mulFile == 0 && field >= 0) PutField(ProcFetch(NoLetter), field);
    }
    ProcStoreNum(-1, ResultStatus);
    index = count;
}

// After each reply of a report: more pages ("~"), the next merchant ("4",
// then "~" while the file lasts), the next day ("3" or "2"), or done ("5").
void ReportCycleOp(Call& c) {
    ReportState& r = gReport;
    // The next page comes as the reply to the exchange's follow-up ("CH"):
    // it still belongs to the running report.
    bool followUp = false;
    if (c.request == "CH" && !r.code.empty()) {
        c.request = r.code;
        ProcStore(c.request, RequestText);
        followUp = true;
    }
    if (!ReportCode(c.request)) return;
    r.delayed = ProcFetchNum(StartCountdown);
    r.approval = ProcFetchNum(AuthorizeOKStore);
    if (followUp) {
        // The follow-up's reply is judged here as every reply of this host.
        const int32_t first = CharCodeAt(c.reply, 1);
        r.approval = first >= '0' && first <= '9' && first != '1' ? -1 : 0;
        ProcStoreNum(r.approval, AuthorizeOKStore);
    }
    c.out = "5";
    if (ProcFetchNum(OperatingMode) != 0 && r.approval != 0) {
        std::string title;
        int32_t file = 0;
        int32_t failed = 0;
        const std::string name = ProcFetch(DataPath) + "TTL";
        int32_t missing = 0;
        std::string check = name;
        CheckFileExists(check, missing);
        if (missing == 0) {
            OpenFileRetry(name, OpenRead, file, failed);
            if (failed == 0) {
                int32_t mode = 1;
                ReadFromFileNo(file, title, mode);
                CloseFileNo(file);
                const std::string today = ProcFetch(CurrentDate);
                ProcStore(title + LeftText(today, 2) + "/" + MidText(today, 4, 2) + "/" +
                              RightText(today, 2),
                          ResponseText);
            }
        }
    }
    if (r.approval == 0) {
        CloseMultiMerchantFile();
        r.code.clear();
        return;
    }
    std::string reply = ProcFetch(ResponseText);
    ProcStore(ProcFetch(ReportPages) + MidTextFrom(reply, 4), ReportPages);
    ++r.replies;
    if (MidText(reply, 3, 1) == "1") {
        if (r.replies < kMostReportReplies) {
            ProcStore(std::string(), ResponseText);
            ProcStore(std::string(), AnswerText);
            // The follow-up asks again with the report's own request (the
            // record the exchange left holds it framed). A page is no
            // transaction: the follow-up writes no batch record ("^").
            c.record = r.request;
            c.out = "^";
            return;
        }
        // A host that never sends the last page: the report ends with what
        // came.
        WriteLog("Q report stopped after " + NumToText(r.replies) + " pages without its last");
    }
    reply = LeftText(ProcFetch(MerchantId) + SpaceText(kReportLineWidth), kReportLineWidth) +
            SpaceText(15) + LeftText(MidText(KeyedText(4, 0), 6, 9) + SpaceText(16), 16) +
            ProcFetch(ReportPages);
    ProcStore(reply, ResponseText);
    ProcStore(std::string(), ReportPages);
    int32_t flag = -1;
    AppendBatchRecord(MessageText(MsgReportFile), flag);
    const std::string finished = reply;
    r.replies = 0;
    const bool merchants = r.mulFile != 0;
    if (merchants) {
        PrintFinishedPart(c, finished);
        ProcStore("000" + MessageText(MsgNextMerchant), ResponseText);
        c.out = "4";
        NextMulRequest(c, r.mulFile, r.date);
        if (r.mulFile != 0) {
            c.out = "^";
            return;
        }
    }
    --r.daysLeft;
    if (r.delayed != 0 && r.daysLeft > 0) {
        if (!merchants) PrintFinishedPart(c, finished);
        r.date = AdjustDateByDay(r.date, 1);
        c.record = ReportRecord(c.body, LeftText(c.section2, 6), r.date);
        r.request = c.record;
        r.mulFile = 0;
        if (MultiMerchantReport(c)) {
            NextMulRequest(c, r.mulFile, r.date);
            c.out = "3";
        } else {
            c.out = "2";
        }
        int32_t limit = kNextDayWaitTicks;
        std::string key;
        WaitKeyOrTimeout(limit, key, 1);
    } else {
        CloseMultiMerchantFile();
        r.code.clear();
    }
}

// Shows, prints or collects the report text (ResponseText) in lines of 31
// characters. counter 98 or more starts a report, -1 finishes it.
void PrintHostReport(const std::string& key, int32_t& counter, int32_t printer) {
    const bool printing = printer != 0;
    const bool console =
        !printing && ProcFetchNum(ConsoleMode) != 0 && ProcFetchNum(RequestSource) == 0;
    const bool collecting = !printing && !console;
    int32_t pageLength = 23;
    bool finish = counter == -1;
    // The lines go to the printer OpenPrinter opened (the receipt printer),
    // the only one a report is started on.
    auto print = [&](const std::string& line) {
        int32_t q = -1;
        ReceiptPrinterOutput(kPrinterWrite, line, q);
        return q == 0;
    };
    if (!finish && counter >= 98) {
        ProcStoreNum(0, PageNumber);
        if (printing) {
            int32_t ok = 0;
            OpenPrinter(ok);
            pageLength = 47;
        }
    } else if (printing) {
        pageLength = 47;
    }
    std::string collected;
    if (!finish) {
        const std::string text = ProcFetch(ResponseText);
        for (int32_t at = 1; at <= TextLength(text); at += kReportLineWidth) {
            if (!collecting && counter > pageLength) {
                const int32_t page = ProcFetchNum(PageNumber);
                if (printing && page > 0 && !print(std::string(1, '\f'))) {
                    finish = true;
                    break;
                }
                if (console) {
                    ShowStatusMsg(MsgPressAnyKey, 0);
                    std::string k1 = key;
                    std::string k2;
                    int32_t a = 0, b = 0, d = 0;
                    DeviceDisplay(k1, k2, a, b, d);
                    if (k1 == std::string(1, kEscape)) {
                        finish = true;
                        break;
                    }
                }
                ProcStoreNum(page + 1, PageNumber);
                counter = 2;
                if (printing) {
                    Text now;
                    const std::string t = CompactTime(now);
                    const std::string head = SpaceText(5) + MessageText(MsgDateWord) + ":" +
                                             ProcFetch(CurrentDate) + " " +
                                             MessageText(MsgTimeWord) + ":" + LeftText(t, 2) + ":" +
                                             MidText(t, 3, 2) + ":" + MidText(t, 5, 2) + " " +
                                             MessageText(MsgPageWord) + ":" + NumToText(page + 1);
                    if (!print(SpaceText(10)) || !print(head) || !print(SpaceText(10))) {
                        finish = true;
                        break;
                    }
                }
            }
            const std::string piece = MidText(text, at, kReportLineWidth);
            if (printing) {
                if (!print(SpaceText(20) + piece)) {
                    finish = true;
                    break;
                }
            } else if (console) {
                PrintAt(piece, counter, 15, 1);
            } else {
                collected += piece + "\r\n";
            }
            ++counter;
        }
        if (!finish) {
            if (collecting) ProcStore(collected, AnswerText);
            return;
        }
    }
    if (printing) {
        print(std::string(1, '\f'));
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterClose, std::string(), q);
    }
    ShowStatusMessage(printing ? MsgPressAnyKey : MsgReportComplete, 0, 0, 0);
}

// The report request codes print or show the finished report.
void ReportPrintOp(Call& c) {
    if (FindText("Cr Cs Ct Cu", c.request) == 0 || TextLength(c.request) != 2) return;
    const int32_t printer = TagValueOrDefault("HRD", "") == c.yes ? -1 : 0;
    if (printer != 0 || (ProcFetchNum(ConsoleMode) != 0 && ProcFetchNum(RequestSource) == 0)) {
        int32_t counter = 99;
        PrintHostReport(std::string(), counter, printer);
        counter = -1;
        PrintHostReport(std::string(), counter, printer);
    }
    c.out = "~";
}

// The report text collected for the caller (reply text of a report).
void ReportTextOp(Call& /*c*/) {
    int32_t counter = 99;
    PrintHostReport(std::string(), counter, 0);
}

namespace {

// The processor entries whose first (k 0) or second (k 1) code is "Q".
bool QEntry(int32_t entry, int32_t k) {
    return ProcFetchNum((k == 0 ? MerchantProcessor : MerchantProcessor2) + entry) == 'Q';
}

bool Taken(const std::string& item, const std::string& old, const std::string& v, int32_t longest,
           fsy::DownloadKind kind) {
    const bool ok = fsy::DownloadValueOk(v, longest, kind);
    fsy::LogDownloadedValue(item, old, v, ok);
    return ok;
}

// Characters from..from+width-1 of the merchant setup item of every entry
// whose first code is "Q".
void SetupPiece(const std::string& v, int32_t from, int32_t width) {
    for (int32_t e = 0; e < kSetupEntries; ++e) {
        if (!QEntry(e, 0)) continue;
        std::string item = KeyedText(kMerchantSection, e);
        if (!Taken("setup item " + NumToText(e), MidText(item, from, width), v, width,
                   fsy::DownloadKind::Text))
            continue;
        if (TextLength(item) < from + width - 1)
            item += SpaceText(from + width - 1 - TextLength(item));
        SetMidText(item, from, width, v);
        ProcStore(item, ResultText);
        KeyedText(-kMerchantSection, e);
    }
}

// One parameter record; false when it ends the download as an error.
bool ApplyParameterRecord(const std::string& record) {
    const std::string type = LeftText(record, 1);
    const std::string text = MidTextFrom(record, 2);
    if (type == "!") {
        if (LeftText(text, 1) != "1") return true;
        const std::string v = MidText(text, 2, TextLength(text) - 2);
        for (int32_t e = 0; e < kSetupEntries; ++e)
            for (int32_t k = 0; k < 2; ++k) {
                if (!QEntry(e, k) || !Taken("number " + NumToText(e), SetupTextTableB(e, k, 0), v,
                                            kLongestPhone, fsy::DownloadKind::Phone))
                    continue;
                ProcStore(v, ResultText);
                SetupTextTableB(-(e + 1), k, 0);
            }
    } else if (type == ";") {
        const std::string c = MidText(text, 4, 1);
        const int32_t rate = c == "0" ? 300 : c == "1" ? 1200 : c == "2" ? 2400 : 0;
        if (rate == 0) return true;
        for (int32_t e = 0; e < kSetupEntries; ++e)
            for (int32_t k = 0; k < 2; ++k) {
                if (!QEntry(e, k)) continue;
                ProcStoreNum(rate, ResultText);
                SmallIntTable(-(e + 1), k, 0);
            }
    } else if (type == "/") {
        const std::string v = "Q" + text;
        for (int32_t e = 0; e < kSetupEntries; ++e)
            for (int32_t k = 0; k < 2; ++k) {
                if (!QEntry(e, k) || !Taken("setup text " + NumToText(e), SetupTextTableA(e, k, 0),
                                            v, kLongestSetupText, fsy::DownloadKind::Text))
                    continue;
                ProcStore(v, ResultText);
                SetupTextTableA(-(e + 1), k, 0);
            }
    } else if (type == "%") {
        if (TextLength(text) > 16) {
            fsy::LogDownloadedValue("terminal id", std::string(), text, false);
            return true;
        }
        SetupPiece(text + RepeatChar(16 - TextLength(text), '0'), 7, 16);
    } else if (type == "<") {
        if (TextLength(text) > 6) {
            fsy::LogDownloadedValue("merchant number", std::string(), text, false);
            return true;
        }
        SetupPiece(text + RepeatChar(6 - TextLength(text), '1'), 1, 6);
    } else if (type == "$") {
        if (FindText(text, "ERROR DLL") > 0) {
            ProcStore(text, ResponseText);
            return false;
        }
    }
    return true;
}

}  // namespace

// Program "D": asks the host for its parameters and stores each reply's
// records, until a reply ends with "*" (or a bounded number of replies).
void HostParameterStep(Call& c) {
    ReportState& r = gReport;
    std::string next = ProcFetch(PGMS);
    auto end = [&](bool clear281) {
        if (clear281) ProcStoreNum(0, LinkOutcome);
        ProcStoreNum(r.saved576, OfflineMode);
        ProcStore(kEndStep + next, PGMS);
    };
    if (ProcFetchNum(ProgramOption) != 'Q') {
        r.saved576 = ProcFetchNum(OfflineMode);
        r.parameterReplies = 0;
        ProcStoreNum(-1, OfflineMode);
        c.record = "?" + MidTextFrom(KeyedText(4, ProcFetchNum(MerchantIndex)), 2) + "P";
        ProcStore(std::string(), MessageHeader);
        ProcStoreNum(LinkRequest::NewMessage, LinkExitCode);
        ProcStore(kSendThenStep + next, PGMS);
        return;
    }
    int32_t cls = -1;
    ClassifyEscTimeout(cls);
    if (ProcFetchNum(LinkOutcome) == 0 || cls != 0) {
        end(true);
        return;
    }
    const std::string reply = ProcFetch(ResponseText);
    std::string rest = MidTextFrom(reply, 2);
    while (!rest.empty()) {
        const int32_t tilde = FindText(rest, "~");
        // The last record may lack its "~": its last character is the
        // reply's end mark, not part of it.
        const std::string record =
            tilde > 0 ? LeftText(rest, tilde - 1) : LeftText(rest, TextLength(rest) - 1);
        rest = tilde > 0 ? MidTextFrom(rest, tilde + 1) : std::string();
        if (!ApplyParameterRecord(record)) {
            end(true);
            return;
        }
    }
    c.record.clear();
    if (RightText(reply, 1) == "*") {
        WriteSetupRecordFile();
        end(false);
        return;
    }
    if (++r.parameterReplies >= kMostParameterReplies) {
        WriteLog("Q parameters stopped after " + NumToText(r.parameterReplies) +
                 " replies without the last");
        ProcStore("1" + std::string("PARAMETERS INCOMPLETE"), ResponseText);
        end(true);
        return;
    }
    ProcStore(kSendThenStep + next, PGMS);
}

}  // namespace fleetq
}  // namespace nvx
