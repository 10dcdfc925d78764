// The answer step of the routing program after the host has answered, and
// the receipt prompt that shows a result and prints the receipt.
#include <string>

#include "batch/batch.h"
#include "batch/report_program.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/char_mode.h"
#include "core/console_entry.h"
#include "core/console_form.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printing.h"

namespace nvx {

namespace {

// Takes a host answer from raw response to finished request: it settles whether the answer is an
// approval, words the text, shows it and offers or prints a receipt. AnswerStep drives this and
// hands over to Display, which may call ReceiptPrompt. The three share the report program state:
// the work text, the header, the receipt offer and the kept key letter, so the order in which
// AnswerStep fills these decides what the other two show. Several outcomes leave early through the
// run's ReEntry, Finish or ClearAnswer; only the full path clears the pad and the receipt block
// and ends in TailStep.
constexpr int32_t kMsgDeclined = 34;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgBelowFloor = 56;
constexpr int32_t kMsgUnattended = 121;
constexpr int32_t kMsgAnswerHeader = 126;
constexpr int32_t kMsgReceiptOffer = 158;
constexpr int32_t kMsgDebitApproved = 183;
constexpr int32_t kEsc = 27;
constexpr int32_t kFieldSeparator = 28;
constexpr int32_t kShownWidth = 65;
constexpr int32_t kDeclinedPrefixLimit = 60;
constexpr int32_t kWaitTicks = 90;
constexpr int32_t kSerDevSignature = 4;
constexpr int32_t kSerDevRestart = 1;

constexpr int32_t kSlotPrintedAnswer = 65;
constexpr int32_t kSlotDeviceKind = 204;
constexpr int32_t kSlotNoDisplay = 216;
constexpr int32_t kSlotReceiptLayout = 252;
constexpr int32_t kSlotConsoleMenu = 283;
constexpr int32_t kSlotCopies = 264;
constexpr int32_t kSlotReportRun = 286;

// Does nothing when no pad routine is registered, so callers need not check for a pad. The routine
// gets a copy, which leaves the caller's text as it was.
void PadSend(const std::string& text, int32_t mode) {
    if (PadSendRoutine pad = RegisteredPadSend()) {
        std::string t = text;
        pad(t, mode);
    }
}

// The pad's display of an answer text.
void PadShow(const std::string& work) {
    PadSend(std::string(), 1);
    PadSend("Z2" + std::string(1, '\x1a') + work, 3);
}

// The signature pad's driver, which keeps its status in its slot.
void SerDev(int32_t operation) {
    int32_t mode = operation, number = 0;
    std::string none;
    SerDevIO(mode, number, none);
}

// Tests for a second character above "Z" (90): "Db" has 98 there and passes, "C6" has 54 and "CZ"
// has 90, and both fail.
bool LowerLetter(const std::string& code) {
    const int32_t second = CharCodeAt(code, 2);
    return second >= '[';
}

// The answer shown, and the receipt offered.
void Display(ReportRun& run) {
    ReportProgramState& st = ReportState();
    if (ProcFetchNum(RequestInterfaceMode) == 9) return;
    const int32_t hourly = ProcFetchNum(HourlyRequestFlag);
    const int32_t letter = ProcFetchNum(ConsoleLetter);
    // With hourly at 1 or less, a run with console 0, source 1 and no receipt offer shows nothing;
    // an offer of 1 makes the same run show its answer.
    const bool shown = (hourly > 1 && letter != 'B' && letter != 'L') ||
                       !(st.receiptOffer == 0 &&
                         (run.s284 != 0 || run.s271 == 1 || run.source != 0) && run.console == 0);
    if (!shown) return;
    // Separators become blanks before the trim, so those at the end of the text are cut off too.
    for (char& c : st.work)
        if (c == static_cast<char>(kFieldSeparator)) c = ' ';
    st.work = TrimRightText(st.work);
    st.header =
        (ProcFetchNum(kSlotConsoleMenu) != 0 ? MessageText(kMsgUnattended) : std::string()) +
        MessageText(kMsgAnswerHeader);
    const int32_t account = ProcFetchNum(AccountField);
    if (ProcFetchNum(kSlotDeviceKind) != -2 || account == -1) {
        // An answer of 80 characters is split: 66 to 80 go to the header, 1 to 65 stay. The header
        // must take its part before the text is cut.
        if (TextLength(st.work) > kShownWidth) {
            st.header += " " + MidTextFrom(st.work, kShownWidth + 1);
            st.work = LeftText(st.work, kShownWidth);
        }
    } else {
        // The customer's display and the caller's status line name the card
        // by its last four digits only; the expiry is not shown at all.
        const std::string card = GetField(account);
        // A number of 16 digits gives 12 stars and its last four. The floor of 0 matters because a
        // negative count would turn into a huge size_t.
        const int32_t hidden = TextLength(card) > 4 ? TextLength(card) - 4 : 0;
        st.work = "+" + std::string(static_cast<size_t>(hidden), '*') + RightText(card, 4) +
                  "/****/" + GetField(ProcFetchNum(AmountField)) + "/" + st.work + "/";
    }
    ShowStatus(st.work, 0, 0, -1);
    if (run.s271 == -1) PadShow(st.work);
    // With no display there is no receipt prompt either: the step at most waits for a key. That
    // key lands in lastKey, where AnswerStep looks for Escape.
    if (ProcFetchNum(kSlotNoDisplay) == -1) {
        if (ProcFetchNum(SettleFlag) == 0 &&
            !(ProcFetchNum(kSlotReportRun) != 0 && ProcFetchNum(kSlotConsoleMenu) != 0)) {
            int32_t ticks = kWaitTicks;
            // Keys are read only while the engine is on line.
            WaitKeyOrTimeout(ticks, st.lastKey, ProcFetchNum(OfflineMode) == 0 ? 0 : -1);
        }
        ProcStoreNum(1, ShownFieldLimit);
        return;
    }
    if (letter != 'L' || run.s271 == 1 || run.s284 == 0 || hourly < 1) {
        // The prompt changes its mode argument, so it gets a copy and the stored offer stays.
        int32_t mode = st.receiptOffer;
        ReceiptPrompt(mode, st.header);
    }
}

}  // namespace

// A call from the third step skips the checks for Escape, an empty response and the early console
// finish.
void AnswerStep(ReportRun& run, bool fromThirdStep) {
    ReportProgramState& st = ReportState();
    if (!fromThirdStep) {
        if (st.lastKey == std::string(1, static_cast<char>(kEsc)) ||
            ProcFetch(ResponseText).empty()) {
            st.work.clear();
            run.ReEntry();
            return;
        }
        if (ProcFetchNum(AnswerKindFlag) != 0 && run.console != 0 &&
            ProcFetchNum(OfflineMode) == 0) {
            run.Prefix("1X2X");
            run.Finish();
            return;
        }
    }
    int32_t copy = run.approval;
    ConsoleInputForm(-2, 0, 0);
    std::string none;
    IdentifyCard(none);
    std::string extra;
    BankMessage(st.work, copy, extra);
    // Stored before any heading is put in front, so the slot keeps the bare answer text.
    ProcStore(st.work, kSlotPrintedAnswer);
    if (run.fileExchange != 0 && ProcFetchNum(AnswerKindFlag) != 0) {
        run.Prefix("A 2A");
        ProcStore("TU", RequestText);
        // Cleared so that the "TU" request queued here does not enter this branch again on the
        // same flag.
        ProcStoreNum(0, AnswerKindFlag);
        run.Finish();
        return;
    }
    if (run.fileExchange != 0 && ProcFetchNum(RequestInterfaceMode) != 0)
        st.work = ProcFetch(ResponseText);
    // WriteAnswer changes copy: 2 becomes 0, and any other value is replaced by AuthorizeOKStore.
    // The approval test below must therefore come after it.
    if (run.source == 0) WriteAnswer(copy, 0);
    st.receiptOffer = 0;
    std::string receiptLetter = "A";
    bool offerDone = false;
    ProcStore(receiptLetter, ReceiptKind);
    const std::string& code = run.code;
    const bool approved = copy != 0;
    if (code == "Db") {
        // The pad gets the host's own text, so it is sent before the approval message replaces it.
        PadShow(st.work);
        if (approved) st.work = MessageText(kMsgDebitApproved);
    } else if (!approved || !LowerLetter(code)) {
        st.header = MessageText(kMsgApproved) + ":";
        if (run.s271 != 1) {
            const std::string first = LeftText(code, 1);
            const int32_t payment = ProcFetchNum(PaymentType);
            if (!approved) {
                // Pad first, prefix second: the customer's pad shows the answer without the
                // declined heading. An answer of 60 characters or more gets no heading at all.
                if (run.s271 == -1) PadShow(st.work);
                if (TextLength(st.work) < kDeclinedPrefixLimit)
                    st.work = MessageText(kMsgDeclined) + ":" + st.work;
                if (ProcFetchNum(kSlotReceiptLayout) == 3 &&
                    LeftText(ProcFetch(TxnStatus), 1) != "X" && ProcFetchNum(kSlotCopies) != 0) {
                    int32_t mode = 1;
                    ReceiptPrompt(mode, st.work);
                }
                run.ReEntry();
                return;
            }
            // These answers get the approved heading but no receipt offer. An "R1" lands here
            // because "R" is not in "CDGT"; a credit "C6" does not, as "6" sorts before "Z".
            if (FindText("CDGT", first) == 0 || FindText("DbDKDf", code) > 0 ||
                (ProcFetchNum(ProcessorCode) == 'I' && code == "Ct") || payment == Payment::Check ||
                (payment == Payment::Credit && (code == "C7" || (code > "CZ" && code != "TU")))) {
                st.work = st.header + st.work;
            } else if (run.type != TxnKind::None) {
                // An approved "C2" with a text of 20 characters skips the AVS text; "C6" gets it,
                // and so does "C2" when its text is under 7 characters.
                if (code != "SD" &&
                    (TextLength(st.work) < 7 || FindText("278R", RightText(code, 1)) == 0) &&
                    !LowerLetter(code)) {
                    AVSResultText(st.work);
                }
                st.work = st.header + st.work;
                st.header = st.work;
                // An offer of 1 forces Display to show the answer and makes its prompt print
                // before it asks.
                st.receiptOffer = 1;
                const int32_t device = ProcFetchNum(SerDevType);
                if (payment == Payment::Credit && ProcFetchNum(OfflineMode) == 0 &&
                    (device == 1 || device == 3)) {
                    // The exchange stored the sale's record before this.
                    SerDev(kSerDevSignature);
                    if (ProcFetchNum(ConsoleLetter) == 'B') {
                        receiptLetter = LeftText(ProcFetch(TxnStatus), 1);
                        // "A" is turned into "R", which also lets the device clean-up at the end
                        // run when no copies are set.
                        if (receiptLetter == "A") receiptLetter = "R";
                        ProcStore(receiptLetter, ReceiptKind);
                        int32_t mode = 1;
                        ReceiptPrompt(mode, st.work);
                    }
                }
            }
        }
    } else {
        // Reached only by approved codes, other than "Db", that pass LowerLetter. The result text
        // then decides: "~" clears the answer and ends, empty goes on to Display, and anything
        // else goes to the prompt. The offer is still 0 there, so that prompt prints nothing.
        DispatchProcessor(ModuleOp::HostReport);
        const std::string result = ProcFetch(ResultText);
        if (result == "~") {
            run.ClearAnswer();
            return;
        }
        if (!result.empty()) {
            // Only the receipt offer, under the header an earlier answer left.
            int32_t mode = st.receiptOffer;
            ReceiptPrompt(mode, st.header);
            offerDone = true;
        }
    }
    if (!offerDone) {
        if (run.s271 == 1) {
            run.Finish();
            return;
        }
        Display(run);
    }
    // The receipt block's length is read here, so the block may be emptied only afterwards.
    if ((ProcFetchNum(SerDevType) != -1 || TextLength(ProcFetch(ReceiptBlock)) > 20) &&
        (receiptLetter != "A" || ProcFetchNum(kSlotCopies) != 0)) {
        DrawScreenLine(0, 0, 0);
        if (ProcFetchNum(SerDevStatus) != 0) SerDev(kSerDevRestart);
    }
    PadSend(std::string(), 0);
    ProcStore(std::string(), ReceiptBlock);
    run.TailStep();
}

// Mode 0 only shows the text, 1 prints first and then shows it, and -1 shows it and prints if the
// offer's letter is pressed. Mode is 0 on return.
void ReceiptPrompt(int32_t& mode, const std::string& text) {
    ReportProgramState& st = ReportState();
    std::string shown = text;
    const std::string offer = MessageText(kMsgReceiptOffer);
    const std::string offerLetter = LeftText(offer, 1);
    if (mode != 0) shown = text + ", " + offerLetter + ": " + offer;
    if (ProcFetch(RequestText) == "G1") {
        const std::string floor = ProcFetch(BinFloorBase + ProcFetchNum(MerchantIndex));
        // Only an amount below the merchant's floor gets the extra message; one equal to it does
        // not.
        if (CompareAmounts(GetFieldAmount(ProcFetchNum(AmountField)), NormalizeAmount(floor)) < 0)
            shown = MessageText(kMsgBelowFloor) + " " + shown;
    }
    // The key of the offer comes back in the kept letter. A key source that
    // leaves it unchanged (the library has none) would repeat the offer as
    // long as that letter is the offer's, printing without end, so one
    // prompt prints at most once.
    bool printed = false;
    for (;;) {
        if (mode != 1) {
            if (ProcFetchNum(SerDevType) != -1 &&
                (st.keptLetter != "A" || ProcFetchNum(kSlotCopies) != 0))
                PrintToScreen(shown, 0);
            else
                ShowStatus(shown, 0, 0, 0);
            std::string firstLine;
            int32_t a = 0, b = 0, c = -1;
            DeviceDisplay(firstLine, st.keptLetter, a, b, c);
            // From -1, the offer's key keeps the mode at -1 and leads to the print; the next pass
            // finds printed set, turns the mode to 0 and ends the loop.
            mode = mode != 0 && !printed && UpperText(st.keptLetter) == offerLetter ? -1 : 0;
        }
        if (mode == 0) break;
        st.keptLetter = LeftText(ProcFetch(TxnStatus), 1);
        // A print asked for by key is marked "R" unless the status begins with "D"; a print in
        // mode 1 keeps the status letter.
        if (mode != 1 && st.keptLetter != "D") st.keptLetter = "R";
        ProcStore(st.keptLetter, ReceiptKind);
        PrintReceipt();
        printed = true;
        mode = -1;
    }
}

}  // namespace nvx
