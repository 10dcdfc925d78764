// Program "2": every request passes here after the transaction program. It
// routes the request by its code (reports, utilities, batch transmit,
// settlement, the offline store or the host) and, when the host has
// answered, turns the processor's answer into the answer line, the display
// and the receipt.
#include "batch/report_program.h"

#include <cstdlib>
#include <string>

#include "batch/batch.h"
#include "core/card_masking.h"
#include "core/char_mode.h"
#include "core/clock_services.h"
#include "core/console_entry.h"
#include "core/console_form.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/printer_output.h"
#include "core/program_entries.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/printer_backend.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

constexpr int32_t kMsgNotApproved = 5;
constexpr int32_t kMsgOfflineOn = 43;
constexpr int32_t kMsgQuestion = 48;
constexpr int32_t kMsgFileError = 146;
constexpr int32_t kMsgDeviceError = 9;
constexpr int32_t kMsgDownloadDone = 182;
// Some of these numbers reach a file name as a message: the texts of kMsgListingFile,
// kMsgStoreExtension and kMsgBalanceStore become part of a store file's name. kMsgHeldRecords,
// kMsgOfflineGroup and kMsgOneLineFile go through NumToText instead, so there the digits
// themselves name the file.
constexpr int32_t kMsgListingFile = 513;
constexpr int32_t kMsgOneLineFile = 521;
constexpr int32_t kMsgHeldRecords = 529;
constexpr int32_t kMsgStoreExtension = 533;
constexpr int32_t kMsgBalanceStore = 544;
constexpr int32_t kMsgOfflineGroup = 549;
constexpr int32_t kMsgOk = 682;
constexpr int32_t kEsc = 27;
constexpr int32_t kFormFeed = 12;
constexpr int32_t kLocalRunMode = 48;
constexpr const char* kNotRunText = "Report stopped";

constexpr int32_t kSlotTimedRun = 231;
constexpr int32_t kSlotOfflineLevel = 211;
constexpr int32_t kSlotFirstRow = 273;
constexpr int32_t kSlotHourBand = 239;
constexpr int32_t kSlotHbRun = 278;
constexpr int32_t kSlotBatchRun = 587;
constexpr int32_t kSlotOfflineSetting = 586;
constexpr int32_t kSlotConsoleKey = 117;
constexpr int32_t kSlotConsoleMenu = 283;
constexpr int32_t kSlotTestRun = 224;

// A function-local static is built on first use, so it is ready whatever order the static objects
// of other files start in. It outlives a single pass: work, lastKey and messageNumber keep their
// values until a step or the reset changes them.
ReportProgramState& State() {
    static ReportProgramState state;
    return state;
}

void ResetReportProgram() { State().reset(); }
NVX_REGISTER_RESET(ResetReportProgram);

// The length test matters: without it a one-letter code such as "R" would be found inside "RR".
// FindText gives 0 for no match.
bool Listed(const std::string& list, const std::string& code) {
    return TextLength(code) == 2 && FindText(list, code) > 0;
}

bool LowerCase(const std::string& letter) {
    return !letter.empty() && letter[0] >= 'a' && letter[0] <= 'z';
}

// Whether a question can be put to anybody: only an interactive console run
// with its keys answers one.
bool SomeoneToAsk() {
    return ProcFetchNum(ConsoleSuppressed) == 0 && ProcFetchNum(PinPadSetting) != 1 &&
           ProcFetchNum(ConsoleMode) != 0 && ProcFetchNum(KeyFileInput) != 0;
}

// The answer stays 0 if AskRetry does not set it. In the three places that ask, -2 gives the
// request up. In the offline test 0 stores the request and -1 lets it go on; before a report 0
// skips the run and -1 runs it; in HostOrSettlement -1 stores the request and then starts a batch
// transmit.
int32_t Ask() {
    int32_t answer = 0;
    AskRetry(kMsgQuestion, 0, answer);
    return answer;
}

}  // namespace

// Hands out the same object that State() holds, by reference, so a change made through it is seen
// by the steps here.
ReportProgramState& ReportState() { return State(); }

// ---- Endings -----------------------------------------------------------------

void ReportRun::Prefix(const std::string& steps) { chain = steps + chain; }

// approval, source and chain are copies that ReportProgram took from the slots. A change to them
// is lost unless the path ends here, so a new ending must call this directly or through TailStep,
// Restore or AnswerFromSlot27.
void ReportRun::Finish() {
    ProcStoreNum(approval, AuthorizeOKStore);
    ProcStoreNum(source, RequestSource);
    ProcStore(chain, PGMS);
}

// Replaces the whole chain, so steps still waiting in it are dropped. It does not store the chain
// itself: the caller has to call Finish afterwards, as TailStep and the UtilityImmediate case do.
void ReportRun::ImmediateAnswer() {
    ProcStore(MessageText(kMsgOk), AnswerText);
    ProcStore("Y", AnswerFlag);
    int32_t ok = -1;
    WriteAnswer(ok, 0);
    chain = "U ";
}

// A chain that began with "T" when the pass started skips everything but Finish, so its remaining
// steps run on unchanged. Any other chain gets a step in front, "P " for the console keys or "1T"
// otherwise.
void ReportRun::TailStep() {
    if (!tChain) {
        // The sign is dropped before the test below, so -5 becomes 5 and only a limit of 0 is
        // still under 1 there.
        ProcStoreNum(std::abs(ProcFetchNum(ShownFieldLimit)), ShownFieldLimit);
        if (code == "C0" || ProcFetchNum(ShownFieldLimit) < 1) RestoreSlot224();
        const std::string& work = State().work;
        // The NUL is built as a one-character string because the literal "\0D" would end at its
        // first character and compare as empty.
        const bool key = work == std::string(1, '\0') + "D" || work == ProcFetch(kSlotConsoleKey);
        if (key && ProcFetchNum(kSlotConsoleMenu) != 0 && source == 0 && s284 == 0 && s271 != 1) {
            if (LeftText(chain, 2) != "m ") Prefix("P ");
        } else {
            // The test keeps a second "1T" from being put before a chain that already starts with
            // "1". The immediate answer has to come after it, since it overwrites the chain,
            // including a "1T" just added.
            if (LeftText(chain, 1) != "1") Prefix("1T");
            if (s271 == 1) ImmediateAnswer();
        }
    }
    Finish();
}

void ReportRun::Restore() {
    if (!tChain) RestoreSlot224();
    TailStep();
}

// Ends a request with neither text nor flag. OfflineStore uses it for stored codes beginning with
// B, R or S, which wipes the OK text that StoreRequest left in AnswerText.
void ReportRun::ClearAnswer() {
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    Restore();
}

// Turns approval and ResponseText into the final answer. Approval decides the flag, any value but
// 0 giving "Y"; a text already in ResponseText wins over the numbered message. With approval -1
// and no text the answer is message 682 with "Y"; with approval 0 and no text it is message 5 with
// "N"; with approval 0 and "Report stopped" that text goes out with "N".
void ReportRun::AnswerFromSlot27() {
    ReportProgramState& st = State();
    WriteLog("menur");
    std::string text = ProcFetch(ResponseText);
    std::string flag;
    if (approval != 0) {
        flag = "Y";
        // A query answers its value, also when the value is empty.
        if (text.empty() && code != "UI") st.messageNumber = kMsgOk;
    } else {
        st.messageNumber = kMsgNotApproved;
        flag = "N";
    }
    // A number of 0 marks a text that came from ResponseText. Such a text is shown as a status
    // below even if its words equal the OK message, while an OK filled in from the number stays
    // silent.
    if (!text.empty())
        st.messageNumber = 0;
    else if (!(approval != 0 && code == "UI"))
        text = MessageText(st.messageNumber);
    if (source == 0 && ProcFetchNum(BatchFileOverride) == 0 && st.messageNumber != -1 &&
        st.messageNumber != kMsgOk)
        ShowStatus(text + "|", -1, 1, 0);
    ProcStore(text, ResponseText);
    ProcStore(text, AnswerText);
    ProcStore(flag, AnswerFlag);
    Restore();
}

// Used when the operator backs out of the address question. Where the console can take the entry
// up again, the work text is handed back through HostRecord and the chain starts with "1A"; for
// other sources, or when s271 is 1, the request just ends.
void ReportRun::ReEntry() {
    if (source != 0 || s271 == 1 ||
        (console == 0 && s284 != 0 && ProcFetchNum(ConsoleLetter) == 'B')) {
        TailStep();
        return;
    }
    ProcStore(State().work, HostRecord);
    Prefix("1A");
    Finish();
}

// Approval is cleared first so that nothing counts as approved before an answer has been worked
// on. The pieces are two characters each: a chain "1T" becomes "A 2A1T", and "2A" is this program
// again with option 'A', where the answer is taken up.
void ReportRun::SendToHost() {
    State().lastKey.clear();
    approval = 0;
    Prefix("A 2A");
    Finish();
}

// ---- The first step: routing by request code ----------------------------------

namespace {

// The request written to a store file. False when the file did not take it:
// the refusal is then in ResponseText, and the request is kept nowhere, so
// that nothing may answer, print or send it as kept.
bool StoreRequest(const std::string& file) {
    // Both texts say OK before anything is written. A refused write replaces only ResponseText, so
    // the caller must go on to RefuseNotStored, which copies the refusal over AnswerText as well.
    ProcStore(MessageText(kMsgOk), AnswerText);
    ProcStore(MessageText(kMsgOk), ResponseText);
    const std::string code = ProcFetch(RequestText);
    // The record is built from RequestText, so the slot carries the code with a capital first
    // letter just for that call: "rb" is recorded as "Rb". The original is put back at once,
    // before any return, because later steps tell small and capital letters apart.
    ProcStore(UpperText(LeftText(code, 1)) + MidTextFrom(code, 2), RequestText);
    std::string text = BatchRecordText(kRecordShort, false, false);
    ProcStore(code, RequestText);
    // The level counts by size, so -2 and 2 both add the held lines. The loop starts at the second
    // line of the held file and drops empty ones; a file that cannot be read adds nothing. Record
    // and held lines go into the store in one append.
    if (std::abs(ProcFetchNum(PurchaseCardLevel)) > 1) {
        std::string held = NumToText(kMsgHeldRecords);
        ResolveDataPath(held, 0, kBaseDataDir);
        if (auto lines = platform::ReadLines(NativeFileName(held)))
            for (size_t i = 1; i < lines->size(); ++i)
                if (!(*lines)[i].empty()) text += (*lines)[i] + "\r\n";
    }
    const std::string path = BatchDataPath(file);
    batchfile::Result stored;
    if (AppendWholeLines(path, text, &stored)) return true;
    WriteLog("Request not stored:" + file);
    ProcStore(StoreRefusalText(path, stored), ResponseText);
    return false;
}

// A request that its store file did not take is refused with the reason
// StoreRequest left, never answered "OK" as kept.
void RefuseNotStored(ReportRun& run) {
    // With approval 0 the answer flag becomes "N", and the reason waiting in ResponseText is used
    // in place of the general refusal message.
    run.approval = 0;
    run.AnswerFromSlot27();
}

// The transaction kept for later: its store file picked, then the request
// written to it (StoreRequest) and what follows. False, with nothing done
// after the write, when the file did not take the request: the caller
// refuses it (RefuseNotStored).
bool OfflineStore(ReportRun& run) {
    // Picks the file in a fixed order: "IB" and "LB" have their own, then RunRequestFile if the
    // chain is not a "T" chain, the reload switch is on and a name is set, and InboundBatchFile
    // otherwise.
    std::string file;
    const std::string code = run.code;
    if (code == "IB") {
        file = ProcFetch(BatchBase) + "Y." + MessageText(kMsgBalanceStore);
        ProcStore(ProcFetch(MessageBody), RequestText);
    } else if (code == "LB") {
        file = ProcFetch(FilePrefix) + MessageText(kMsgListingFile);
        if (run.console != 0) SleepTicks(18);
    } else if (!run.tChain && ProcFetchNum(ReloadSetupSwitch) != 0 &&
               !ProcFetch(RunRequestFile).empty()) {
        file = ProcFetch(RunRequestFile);
    } else {
        file = ProcFetch(InboundBatchFile);
    }
    if (!StoreRequest(file)) return false;
    const std::string first = LeftText(code, 1);
    if (first == "B" || first == "R" || first == "S") {
        run.ClearAnswer();
        return true;
    }
    const int32_t offline = ProcFetchNum(kSlotOfflineSetting);
    if (first != "F" && first != "I" && (offline == -1 || offline == 2)) {
        run.approval = -1;
        SetDateTimeSlots();
        ProcStore("TEMP", SequenceNumber);
        ProcStore("A", ReceiptKind);
        int32_t mode = 1;
        ReceiptPrompt(mode, code);
    }
    if (run.source != 3) {
        run.TailStep();
        return true;
    }
    // Source 3 asks for the batch to be sent right after the store. The code becomes "BT" and the
    // old chain is replaced, not extended. With file exchange "2 " brings the request back to
    // FirstStep, which sends "BT" to the host; without it "T " is the next step.
    ProcStore("BT", RequestText);
    run.source = 0;
    run.chain = run.fileExchange != 0 ? "2 " : "T ";
    run.Finish();
    return true;
}

// Printing the file that "UF" named, in pieces of the printer's width.
void PrintNamedFile(ReportRun& run) {
    ReportProgramState& st = State();
    // The file is read whole before the printer is opened, so a missing name or an unreadable file
    // is refused without touching the printer. The caller gives the answer; this function only
    // sets approval and ResponseText when something fails.
    const std::string name = UtilityPrintFileName();
    auto lines = name.empty() ? std::nullopt : platform::ReadLines(NativeFileName(name));
    if (!lines) {
        run.approval = 0;
        ProcStore(MessageText(kMsgFileError), ResponseText);
        return;
    }
    int32_t ok = 0;
    OpenPrinter(ok);
    st.lastKey.clear();
    // Debug mode is off while the file prints. The loop is left by break and never by return, so
    // the saved value is put back after a failure or an Escape too.
    const int32_t savedDebug = ProcFetchNum(DebugMode);
    ProcStoreNum(0, DebugMode);
    // A width below one would never use a line up.
    int32_t width = ProcFetchNum(LineWidth);
    if (width < 1) width = 1;
    bool failed = ok == 0;
    for (const std::string& line : *lines) {
        if (failed) break;
        // The key read during one line is tested before the next, so Escape lets the current line
        // print to its end. The form feed and the close still follow.
        if (st.lastKey == std::string(1, static_cast<char>(kEsc))) break;
        if (run.console != 0) {
            int32_t m = 0;
            ReadKeyText(st.lastKey, m);
        }
        // A printed file may be a batch: its card data is masked as in
        // every listing, before the line is cut to the printer's width.
        std::string rest = MaskCardNumbers(line);
        // The test stands at the end so that an empty line is still written once and keeps its
        // place on the page. At width 40 a line of 100 characters goes out as 40, 40 and 20.
        do {
            // Starts at -1 so that a write which leaves it unset counts as failed.
            int32_t q = -1;
            ReceiptPrinterOutput(kPrinterWrite, LeftText(rest, width), q);
            if (q != 0) {
                st.lastKey = std::string(1, static_cast<char>(kEsc));
                failed = true;
                break;
            }
            rest = MidTextFrom(rest, width + 1);
        } while (!rest.empty());
    }
    ProcStoreNum(savedDebug, DebugMode);
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterWrite, std::string(1, static_cast<char>(kFormFeed)), q);
    if (q != 0) failed = true;
    ReceiptPrinterOutput(kPrinterClose, std::string(), q);
    if (q != 0) failed = true;
    // A file that did not reach the printer is not answered as printed.
    if (failed) {
        run.approval = 0;
        ProcStore(MessageText(kMsgDeviceError), ResponseText);
    }
}

// SettleGoOn is both the result and the approval: a value other than 0 gives the download message
// and "Y", while 0 leaves ResponseText as it was and gives "N". Option 'Q' comes here after the "D
// " step.
void DownloadResult(ReportRun& run) {
    if (ProcFetchNum(SettleGoOn) != 0) ProcStore(MessageText(kMsgDownloadDone), ResponseText);
    run.approval = ProcFetchNum(SettleGoOn);
    run.AnswerFromSlot27();
}

// The host, the settlement or the letters of the loop.
void HostOrSettlement(ReportRun& run) {
    // The two tests weed out the codes that have their own program. Without file exchange RR goes
    // to "LR" and RE, FT and FR to "M "; ST, St, SX and SF go to the settlement, unless file
    // exchange runs without a console. What is left goes to the host, after a question for some
    // sales.
    const std::string& code = run.code;
    if (run.fileExchange != 0 || !Listed("RR RE FT FR", code)) {
        if ((run.console == 0 && run.fileExchange != 0) || !Listed("ST St SX SF", code)) {
            const int32_t entryCode = ProcFetchNum(MerchantProcessor + ProcFetchNum(MerchantIndex));
            const int32_t postal = ProcFetchNum(AvsPostalField),
                          street = ProcFetchNum(AvsStreetField);
            // The question comes up only for these sale types, with entry code 'A' or '9', when a
            // postal or street field is set up and at least one of them holds something.
            if ((run.type == TxnKind::Sale || run.type == TxnKind::C7Group) &&
                ProcFetchNum(InstallCode1) != 'D' && (entryCode == 'A' || entryCode == '9') &&
                postal != -1 && street != -1 &&
                (!GetField(postal).empty() || !GetField(street).empty())) {
                const int32_t answer = Ask();
                if (answer == -2) {
                    run.ReEntry();
                    return;
                }
                const int32_t source = run.source;
                if (answer == -1) {
                    // Source 3 makes OfflineStore start the batch transmit after the write.
                    // RunRequestFile is emptied so that the request lands in InboundBatchFile.
                    run.source = 3;
                    ProcStore(std::string(), RunRequestFile);
                }
                if (!OfflineStore(run)) {
                    // Nothing was kept, so no batch transmit follows.
                    run.source = source;
                    RefuseNotStored(run);
                }
                return;
            }
            run.SendToHost();
            return;
        }
        // Prefix puts steps in front, so the one to run later is added first: "1T" becomes "2S1T"
        // and then "S 2S1T". After the settlement, option 'S' sends to the host or clears the
        // answer, depending on SettleGoOn.
        if (run.fileExchange != 0) run.Prefix("2S");
        run.Prefix("S ");
        run.Finish();
        return;
    }
    run.Prefix(code == "RR" ? "LR" : "M ");
    run.Finish();
}

// The offline test; false when the request goes on to the host or the
// settlement (HostOrSettlement).
bool OfflineTest(ReportRun& run) {
    if (ProcFetchNum(RequestInterfaceMode) == 9 || (run.console == 0 && run.fileExchange != 0))
        return false;
    const std::string& code = run.code;
    const int32_t offline = ProcFetchNum(OfflineMode);
    const int32_t setting = ProcFetchNum(kSlotOfflineSetting);
    // The copy is written inside this condition. StoreRequest stands last, so it runs only when
    // the tests before it hold, and a successful write makes the condition false: the request then
    // carries on through the offline test below.
    if ((run.tChain || offline == 0) &&
        (run.type == TxnKind::GAGroup || run.type == TxnKind::Return ||
         run.type == TxnKind::VoidOrForce || run.type == TxnKind::Completion) &&
        ProcFetchNum(kSlotOfflineLevel) > 1 &&
        !StoreRequest(ProcFetch(BatchBase) + "C." + MessageText(kMsgStoreExtension))) {
        // The copy kept for later is not written: the request goes neither
        // to the offline store nor to the host.
        RefuseNotStored(run);
        return true;
    }
    const bool creditInquiry = LeftText(code, 1) == "C" && LowerCase(MidText(code, 2, 1));
    // In offline mode a listed code escapes the store only when the setting is 1 or more. With
    // setting 2 "RE" goes on, while with setting 0 it is wanted here and leads to the question.
    // "IB", "LB" and a slot value of 100 are wanted even when offline mode is off.
    const bool wanted =
        (offline != 0 && (creditInquiry || setting < 1 ||
                          !Listed("RE RR RP SP ST St SF SX Cp BD Bd BO BR Br Fc IO IR", code))) ||
        ProcFetchNum(kSlotTestRun) == 100 || code == "IB" || code == "LB";
    if (!wanted) {
        if (setting != 0 && offline == -1) ProcStoreNum(1, OfflineMode);
        return false;
    }
    int32_t answer = 0;
    // Codes that fail this test keep answer 0 and are stored without a question. A "T" chain is
    // not asked either, but takes -1 and goes on to the host or settlement.
    if (!LowerCase(LeftText(code, 1)) && (run.tChain || setting < 1) &&
        (creditInquiry || Listed("RE RP RR ST St SF SX", code))) {
        if (run.tChain) {
            answer = -1;
        } else {
            answer = Ask();
            if (ProcFetchNum(OfflineMode) == -1 && answer == -1) ProcStoreNum(1, OfflineMode);
        }
    }
    if (answer == 0) {
        if (!OfflineStore(run)) RefuseNotStored(run);
        return true;
    }
    if (answer == -2) {
        run.TailStep();
        return true;
    }
    return false;
}

// Routes by code, and the order of the tests counts: a code taken by an earlier branch never
// reaches the offline test or the host. Each branch that takes the request ends the run itself and
// returns.
void FirstStep(ReportRun& run) {
    ReportProgramState& st = State();
    const std::string& code = run.code;
    if (ProcFetchNum(SettleFlag) == 0) {
        // A negative limit is counted from the value in slot 231: with 25 there, a limit of -10
        // gives -4 and then 21, and the slot after it gets 22. During a settlement the row from
        // before is kept.
        int32_t row = ProcFetchNum(ShownFieldLimit) + 6;
        if (row < 0) row += ProcFetchNum(kSlotTimedRun);
        ProcStoreNum(row, kSlotFirstRow);
    }
    ProcStoreNum(ProcFetchNum(kSlotFirstRow) + 1, kSlotHourBand);
    int32_t entry = 99;
    SelectProcessorEntry(entry);
    st.messageNumber = 0;
    ProcStoreNum(code == "HB" ? -1 : 0, kSlotHbRun);
    if (code == "HB") {
        run.Prefix("I ");
        run.Finish();
        return;
    }
    // This is a range test on the type's value, so anything numbered between the two named types
    // also keeps its ResponseText. Renumbering the types would change which requests are cleared.
    if (run.source == 0 && (run.type < TxnKind::VoidOrForce || run.type > TxnKind::Completion))
        ProcStore(std::string(), ResponseText);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    if (code == "M0") {
        // The directories may come with the request; only names inside the
        // engine's own directories are taken.
        for (const auto& [tag, slot] :
             {std::pair<const char*, int32_t>{"REQ", RequestDir}, {"LOC", RequestDataDir}}) {
            std::string dir = TagValueOrDefault(tag, std::string());
            if (dir.empty() || !RequestedFileName(dir, kBaseProgramDir)) dir = ProcFetch(slot);
            ResolveDataPath(dir, -1, kBaseProgramDir);
            ProcStore(dir, slot);
        }
        ProcStoreNum(-1, ReportRunFlag);
        run.source = 4;
        run.Prefix("m ");
        run.Finish();
        return;
    }
    // From here the request counts as done unless a later step sets approval to 0, so each refusal
    // has to do that itself.
    run.approval = -1;
    bool report = Listed("MR LR RC RD RG rb rt RX SP SR BD Bd BO BR Br Fc IO IR", code);
    if (report) {
        int32_t answer = -1;
        ProcStore(std::string(), ResponseText);
        st.messageNumber = -1;
        // A report in offline mode asks first; with nobody to ask it runs.
        if (run.source == 0 && !run.tChain && ProcFetchNum(OfflineMode) != 0 &&
            ProcFetchNum(kSlotOfflineSetting) < 1 && SomeoneToAsk())
            answer = Ask();
        if (answer == -2) {
            run.TailStep();
            return;
        }
        // Answer 0 skips the run and lets the report fall through to the tests below. Since it was
        // asked with offline mode on and the setting below 1, the offline test then stores it,
        // unless the interface mode is 9.
        if (answer != 0) {
            if (ProcFetchNum(OfflineMode) != 0) ProcStoreNum(1, OfflineMode);
            ProcStore(std::string(), ResponseText);
            std::string stop;
            int32_t result = 0;
            // An empty stop means the report ran to its end. ResponseText is read and then
            // emptied, so a leftover text cannot replace the OK answer of a good run.
            BatchOperation(stop, result);
            const std::string why = ProcFetch(ResponseText);
            ProcStore(std::string(), ResponseText);
            if (stop.empty()) {
                st.messageNumber = kMsgOk;
            } else {
                // The report was stopped (its printer failed, a name was
                // refused, a record was damaged): the request is refused
                // with the reason, never answered as done.
                run.approval = 0;
                ProcStore(TrimRightText(why).empty() ? std::string(kNotRunText) : why, ResponseText);
            }
            run.AnswerFromSlot27();
            return;
        }
    }
    if (code == "BB") {
        ProcStore(std::string(), ResponseText);
        std::string field = GetField(0);
        StripFormatCodes(field);
        // The yes letter turns offline mode on and any other field turns it off. If the group file
        // has content the switch is refused: ResponseText stays empty and approval 0 brings the
        // general refusal. A file that cannot be read counts as missing.
        const std::string yes = ProcFetch(YesLetter);
        bool emptyOrMissing = true;
        if (field == yes) {
            std::string group = NumToText(kMsgOfflineGroup);
            ResolveDataPath(group, 0, kBaseDataDir);
            if (auto content = platform::ReadWholeFile(NativeFileName(group))) {
                if (!content->empty()) {
                    run.approval = 0;
                    emptyOrMissing = false;
                } else {
                    ProcStoreNum(kLocalRunMode, MenuPositionSaved);
                    RestoreSlot224();
                }
            }
        }
        if (emptyOrMissing) {
            if (field == yes) {
                ProcStoreNum(-1, OfflineMode);
                ProcStoreNum(kLocalRunMode, MenuPositionSaved);
                RestoreSlot224();
                ProcStore(MessageText(kMsgOfflineOn), ResponseText);
            } else {
                ProcStoreNum(0, OfflineMode);
                ProcStore(MessageText(kMsgOk), ResponseText);
            }
        }
        run.AnswerFromSlot27();
        return;
    }
    if (code == "SD" && run.fileExchange == 0) {
        if (ProcFetchNum(OperatingMode) == 0) {
            ProcStoreNum(ProcFetchNum(InstallCode1), ProcessorCode);
            run.Prefix("D 2Q");
            run.Finish();
            return;
        }
        // In any other operating mode the "D " step is left out: after a pause the result is set
        // to -1, so the request is answered as a finished download.
        SleepTicks(36);
        ProcStoreNum(-1, SettleGoOn);
        DownloadResult(run);
        return;
    }
    if (code == "MO") {
        std::string name = NumToText(-kMsgOneLineFile);
        ResolveDataPath(name, 0, kBaseDataDir);
        st.work = GetField(0);
        // A field of blanks writes an empty file, not a pair of quotes; other text is written
        // untrimmed as one quoted line. A failed write is only logged, and InitFileText takes the
        // field either way.
        const std::string text = TrimLeftText(TrimRightText(st.work)).empty()
                                     ? std::string()
                                     : "\"" + EscapeBatchValue(st.work) + "\"\r\n";
        if (!platform::WriteFileAtomic(NativeFileName(name), text))
            WriteLog("File not written:" + name);
        ProcStore(GetField(0), InitFileText);
        ProcStoreNum(0, ShownFieldLimit);
        run.TailStep();
        return;
    }
    if (LeftText(code, 1) == "U") {
        int32_t action = UtilityAnswer;
        UtilityRequest(action, code, run.approval);
        switch (action) {
            case UtilitySendHold:
                // "2R" comes back here with option 'R', which gives the answer from ResponseText.
                run.Prefix("CE2R");
                run.Finish();
                return;
            case UtilityPrintFile:
                PrintNamedFile(run);
                run.AnswerFromSlot27();
                return;
            case UtilityToHost:
                run.SendToHost();
                return;
            case UtilityImmediate:
                run.ImmediateAnswer();
                run.Finish();
                return;
            case UtilityFinished:
                run.Finish();
                return;
            default:
                run.AnswerFromSlot27();
                return;
        }
    }
    // Set for every request that gets this far, so a -1 from an earlier one does not linger. SX is
    // marked too, but it is not in the next list and goes on to the offline test and the
    // settlement.
    ProcStoreNum(Listed("Ba Bb Bc SX", code) ? -1 : 0, kSlotBatchRun);
    if (Listed("TR BA Ba Bb Bc BT Bt B? GS IA IT", code)) {
        if (run.fileExchange != 0) {
            run.SendToHost();
            return;
        }
        ProcStore(std::string(), RunAnswerFile);
        ProcStore(std::string(), ResponseText);
        ProcStore(std::string(), AnswerText);
        run.Prefix("T ");
        run.Finish();
        return;
    }
    if (OfflineTest(run)) return;
    HostOrSettlement(run);
}

}  // namespace

// Loads the slots into the run once, then picks the step by option. Later changes to the slots do
// not reach the run: after OfflineStore writes "BT" to RequestText, run.code still holds the old
// code.
void ReportProgram() {
    ReportRun run;
    run.option = ProcFetchNum(ProgramOption);
    run.chain = ProcFetch(PGMS);
    run.fileExchange = ProcFetchNum(FileExchangeFlag);
    run.s271 = ProcFetchNum(PinPadSetting);
    run.s284 = ProcFetchNum(FinishRequestFlag);
    run.tChain = LeftText(run.chain, 1) == "T";
    run.source = ProcFetchNum(RequestSource);
    run.console = ProcFetchNum(ConsoleMode);
    run.approval = ProcFetchNum(AuthorizeOKStore);
    run.type = ProcFetchNum(TxnType);
    run.code = ProcFetch(RequestText);
    // A 1 marks offline mode set aside so that a request can go through; the next pass through
    // this program turns it back to -1.
    if (ProcFetchNum(OfflineMode) == 1) ProcStoreNum(-1, OfflineMode);

    switch (run.option) {
        case 'A':
            if (ProcFetchNum(RequestInterfaceMode) != 9 && run.s271 != 1 &&
                (ProcFetchNum(HostCloseMode) == 3 || ProcFetchNum(HostCloseMode) <= 0 ||
                 run.tChain)) {
                // "2N" returns with option 'N', so the answer is worked on after the "CE" step. A
                // "T" chain goes on with its own steps instead. When the condition fails the
                // answer is worked on at once.
                if (!run.tChain) run.Prefix("CE2N");
                run.Finish();
                return;
            }
            AnswerStep(run, false);
            return;
        case 'N':
            AnswerStep(run, false);
            return;
        case 'X':
            AnswerStep(run, true);
            return;
        case 'H':
            run.SendToHost();
            return;
        case 'O':
            run.Prefix(run.s271 == 1 ? "I " : "T ");
            run.Finish();
            return;
        case 'Q':
            DownloadResult(run);
            return;
        case 'R':
            run.AnswerFromSlot27();
            return;
        case 'S':
            if (ProcFetchNum(SettleGoOn) != 0)
                run.SendToHost();
            else
                run.ClearAnswer();
            return;
        case 'T':
            run.TailStep();
            return;
        default:
            FirstStep(run);
            return;
    }
}

NVX_REGISTER_LOOP_PROGRAM(Report, ReportProgram);

}  // namespace nvx
