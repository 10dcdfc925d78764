// Small services the two modules share: message fields through the
// merchant's definition, the trace-number file, the reply-code texts, the
// conversion rate, fixed-width records and the receipts' common lines.
#include <algorithm>

#include "batch/batch_helpers.h"
#include "comms/host_journal.h"
#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583/reply_rules.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/neighbour_services.h"
#include "setup/iso8583_message.h"
#include "setup/setup.h"
#include "txn/receipt_printer.h"

namespace nvx::gh {

namespace {

// Carries message fields in and out through IsoMessageField, numbers requests from a trace file
// per merchant, loads reply texts and a rate from files, and prints the amount lines of receipts.
// Inputs come mostly from the engine's slots, read with ProcFetch. Two values outlive a call here,
// the currency code last set and the mark that no trace number was taken, and both are registered
// for engine reset. The mark is raised while a message is built, so RefuseUntakenTrace has to be
// asked after building and before sending.
constexpr int32_t kReplyCodeFileKind = 'R';
inline constexpr const char* kReplyCodeSuffix = "MSF";
inline constexpr const char* kRateFile = "NVXDATAB.EUC";

// The receipts' amount labels and copy marks.
constexpr int32_t kMsgTotal = 32;
constexpr int32_t kMsgPurchase = 151;
constexpr int32_t kMsgCashBack = 152;
constexpr int32_t kMsgFee = 153;
constexpr int32_t kMsgDebitTotal = 154;
constexpr int32_t kMsgGrandTotal = 50;
constexpr int32_t kMsgMerchantCopy = 155;
constexpr int32_t kMsgDeclined = 88;

// The currency code whose text is in place. Every setting of the currency
// text is kept as a new entry of the message table, which a day of calls
// would fill; the same code again changes nothing, so it is not set again.
struct CurrencyState {
    // Tells a currency code that was set as empty from no code set yet.
    bool set = false;
    Text code;
    void reset() { *this = CurrencyState{}; }
};

CurrencyState& Currency() {
    static CurrencyState s;
    return s;
}

void ResetCurrency() { Currency().reset(); }
NVX_REGISTER_RESET(ResetCurrency);

// Whether the message being built asked the trace file for a new number and
// got none: it is refused before it goes.
struct UntakenTraceState {
    bool untaken = false;
    void reset() { *this = UntakenTraceState{}; }
};

UntakenTraceState& UntakenTrace() {
    static UntakenTraceState s;
    return s;
}

void ResetUntakenTrace() { UntakenTrace().reset(); }
NVX_REGISTER_RESET(ResetUntakenTrace);

}  // namespace

void UseCurrency(const Text& code) {
    CurrencyState& st = Currency();
    if (st.set && st.code == code) return;
    SetCurrencySymbol(code);
    st.set = true;
    st.code = code;
}

Text Field(int32_t merchant, const Text& message, int32_t n) {
    if (!IsMessage(message)) return Text();
    // IsoMessageField takes the message by reference, so it works on a copy and the caller's text
    // stays as it was.
    Text m = message;
    Text v;
    IsoMessageField(merchant, n, m, v);
    return v;
}

// Reports to the journal how the host answered a reversal. Messages that are no reversal, and void
// or force transactions, return before the journal is told anything.
void TellJournalOfReversalAnswer(int32_t merchant, const Text& sent, const Text& reply,
                                 int32_t txnType) {
    const Text type = RightText(Field(merchant, sent, 0), 4);
    // The second character of the four-digit type is the message class: "0400" and "0420" go on,
    // "0200" stops here.
    if (txnType == TxnKind::VoidOrForce || MidText(type, 2, 1) != "4") return;
    // This answer stands unless a matching reply proves otherwise, so a doubtful reply never
    // counts as a completed reversal.
    journal::ReversalAnswer answer = journal::ReversalAnswer::NotTaken;
    bool answers = iso::TypeAnswersType(type, RightText(Field(merchant, reply, 0), 4));
    // The reply must repeat the trace number, terminal and merchant of the request. A field the
    // request left empty is not compared, but one it sent and the reply lacks is a mismatch.
    for (const int32_t f : {11, 41, 42}) {
        const Text mine = Field(merchant, sent, f);
        if (!mine.empty() && Field(merchant, reply, f) != mine) answers = false;
    }
    if (answers) {
        switch (iso::ReversalVerdictOfCode(Field(merchant, reply, 39))) {
            case iso::ReversalVerdict::TakenBack:
                // An approving code is not enough: the reply's amount must also answer the amount
                // sent, or the reversal stays NotTaken.
                if (iso::AmountAnswersAmount(Field(merchant, sent, 4), Field(merchant, reply, 4)))
                    answer = journal::ReversalAnswer::Taken;
                break;
            case iso::ReversalVerdict::OriginalUnknown:
                answer = journal::ReversalAnswer::OriginalUnknown;
                break;
            case iso::ReversalVerdict::Standing:
                break;
        }
    }
    journal::ReversalAnswered(answer);
}

// Writes field n, which IsoMessageField takes as a negative number. An empty value leaves the
// message alone, so this cannot be used to clear a field.
void Put(int32_t merchant, Text& message, int32_t n, const Text& value) {
    if (value.empty()) return;
    Text v = value;
    IsoMessageField(merchant, -n, message, v);
}

void PutType(int32_t merchant, Text& message, const Text& type) {
    Text v = type;
    // The type is read as field 0, but zero has no negative to mark a write, so -1 stands for
    // writing it.
    IsoMessageField(merchant, -1, message, v);
}

// Passes the code on unchanged and, unlike Field, does not first check that the text is a message.
Text Convert(int32_t merchant, const Text& message, int32_t code) {
    Text m = message;
    Text v;
    IsoMessageField(merchant, code, m, v);
    return v;
}

Text MerchantLetter(int32_t merchant) {
    // Merchants count from 0 and text positions from 1, so merchant 0 has the first letter.
    Text letter = MidText(ProcFetch(MerchantLetters), merchant + 1, 1);
    // Merchants without a letter all fall back to "C" and so share the trace file name "SC".
    if (letter.empty() || letter == " ") letter = "C";
    return letter;
}

Text TraceFile(int32_t merchant, int32_t mode, const Text& value) {
    const Text name = "S" + MerchantLetter(merchant);
    Text second;
    if (mode == 2) {
        // In mode 2 the number argument carries the value to keep, so the file's name has to go
        // through the slot. In the other modes the argument goes in as the name and comes back as
        // the number.
        ProcStore(name, SeqFileName);
        Text number = value;
        SeqNumberFile(number, second, 2);
        return number;
    }
    Text number = name;
    SeqNumberFile(number, second, mode);
    return number;
}

Text TakeTrace(int32_t merchant) {
    const Text number = TraceFile(merchant, -1);
    // The file gives an empty number only when it gave none.
    if (number.empty()) NoteUntakenNumber();
    return number;
}

void NoteUntakenNumber() { UntakenTrace().untaken = true; }

bool RefuseUntakenTrace(Text& result) {
    if (!UntakenTrace().untaken) return false;
    // The mark is used up by one refusal; left standing, it would refuse the next message too.
    UntakenTrace().untaken = false;
    result = "0" + ProcFetch(FileErrorText);
    return true;
}

void ForgetUntakenTrace() { UntakenTrace().untaken = false; }

bool StepTraceFile(int32_t merchant, const Text& step, Text& value) {
    return StepSequenceNumber("S" + MerchantLetter(merchant), step, value);
}

int32_t FloorSlot(int32_t merchant) { return BinFloorBase + merchant; }

Text LoadReplyCodeTexts() {
    // Each text ends up between two "~" marks, as in "~05 DECLINED~51 FUNDS~", which ReplyCodeText
    // relies on. A missing or unopened file leaves the lone "~", where no code is found.
    Text texts = "~";
    Text name = ProcFetch(FilePrefix) + kReplyCodeSuffix;
    OverrideFileName(name, kReplyCodeFileKind);
    ResolveDataPath(name, 0, kBaseDataDir);
    int32_t fileNo = 0;
    int32_t failed = 0;
    int32_t missing = 0;
    Text probe = name;
    CheckFileExists(probe, missing);
    if (missing != 0) return texts;
    OpenFileRetry(name, OpenRead, fileNo, failed);
    if (failed != 0) return texts;
    while (!EndOfFile(fileNo)) {
        Text line;
        int32_t m = 1;
        ReadFromFileNo(fileNo, line, m);
        // A read that reports -1 but still brought text is kept as a line; only -1 with nothing
        // ends the loop.
        if (m == -1 && line.empty()) break;
        texts += line + "~";
    }
    CloseFileNo(fileNo);
    return texts;
}

Text ReplyCodeText(const Text& texts, const Text& code) {
    // The "~" before and the space after make the whole code match, not a part of another. With
    // "~05 DECLINED~" and code "05" the match is at 1, the rest is "05 DECLINED~", its mark is at
    // 12, and the 11 characters before it are returned, code included.
    const int32_t at = FindText(texts, "~" + code + " ");
    if (code.empty() || at == 0) return "Code: " + code;
    const Text rest = MidTextFrom(texts, at + 1);
    const int32_t end = FindText(rest, "~");
    return end > 0 ? LeftText(rest, end - 1) : rest;
}

void LoadConversionRate() {
    // A filled slot means the file was already tried. Failure stores "0", so a missing file is not
    // looked for again until the slot is emptied.
    if (!ProcFetch(AmeRate).empty()) return;
    Text name = ProcFetch(ProgramDir) + kRateFile;
    int32_t missing = 0;
    Text probe = name;
    CheckFileExists(probe, missing);
    Text rate = "0";
    if (missing == 0) {
        int32_t fileNo = 0;
        int32_t failed = 0;
        OpenFileRetry(name, OpenRead, fileNo, failed);
        if (failed == 0) {
            Text line;
            int32_t m = 1;
            ReadFromFileNo(fileNo, line, m);
            CloseFileNo(fileNo);
            rate = NormalizeAmount(line);
        }
    }
    ProcStore(rate, AmeRate);
}

bool OnlineTotals(const Text& setup2) {
    const int32_t n = TextLength(setup2);
    if (n < 2) return false;
    // The flag is the last character but one: position 3 of a four-character text.
    const Text flag = MidText(setup2, n - 1, 1);
    return FindText(ProcFetch(YesLetter) + "Y", flag) > 0;
}

void PutAt(Text& record, int32_t p, int32_t width, const Text& value) {
    // Cuts the value to what the record still holds, so its length never changes. In a record of
    // 10, position 8 with width 5 leaves room for 3. A shorter value leaves the rest of its field
    // as it was.
    const int32_t room = std::min(width, TextLength(record) - p + 1);
    if (room <= 0) return;
    Text v = LeftText(value, room);
    SetMidText(record, p, TextLength(v), v);
}

void ReceiptLine(Text line) { PrintReceiptLine(line); }

void ReceiptBlank() {
    Text none;
    PrintReceiptLine(none);
}

void ReceiptAmount(const Text& amount, int32_t label, const Text& text) {
    Text line = text;
    int32_t message = label;
    PrintAmountLine(ProcFetch(CurrencyText) + amount, message, line);
}

void ReceiptAmounts(int32_t paymentType, int32_t industry) {
    const Text amount = GetFieldAmount(ProcFetchNum(AmountField));
    Text total = amount;
    int32_t totalLabel = kMsgTotal;
    if (paymentType == Payment::Debit) {
        ReceiptBlank();
        const Text second = GetFieldAmount(ProcFetchNum(ExtraAmountField));
        // The module leaves its fee in ResultText, so the slot is read straight after this call,
        // before anything else can replace it.
        DispatchProcessor(ModuleOp::ReceiptAmount);
        Text fee = ProcFetch(ResultText);
        // The configured fee stands in when the module gave none, except for request "DB", which
        // then has no fee.
        if (fee.empty() && ProcFetch(RequestText) != "DB") fee = ProcFetch(DebitFee);
        // Purchase, cash back and fee make the debit total: 20.00, 10.00 and 0.50 give 30.50.
        // Parts that are zero get no line of their own below.
        total = AddNumText(AddNumText(amount, second), fee);
        if (AmountSign(amount) != 0) ReceiptAmount(amount, kMsgPurchase);
        if (AmountSign(second) != 0) ReceiptAmount(second, kMsgCashBack);
        if (AmountSign(fee) != 0) ReceiptAmount(fee, kMsgFee);
        ReceiptAmount(Text(), 0);
        totalLabel = kMsgDebitTotal;
    }
    ReceiptAmount(total, totalLabel);
    const int32_t secondField = ProcFetchNum(Amount2Field);
    // A field number of -1 means there is no second amount. Otherwise it is printed under its own
    // label and added to the total above.
    if (industry == Industry::Restaurant && secondField != -1) {
        Text label;
        TextGrid(label, secondField, 2);
        const Text second = GetFieldAmount(secondField);
        ReceiptAmount(second, 0, label);
        // An empty amount prints the rule alone, whatever its label.
        ReceiptAmount(AmountSign(second) != 0 ? AddNumText(second, total) : Text(), kMsgGrandTotal);
    }
}

void ReceiptCopyMark(const Text& kind) {
    if (kind == "R")
        ReceiptLine(MessageText(kMsgMerchantCopy));
    else if (kind == "D")
        ReceiptLine(MessageText(kMsgDeclined));
    else
        ReceiptBlank();
}

Text TransactionName() {
    int32_t fetch = 0;
    return MenuText(fetch, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn));
}

Text Tagged(const Text& tags, const Text& def) { return TagValueOrDefault(tags, def); }

}  // namespace nvx::gh
