// The step every batch and report run takes for each record it reads: the
// record is classified by its code, its stored answer judged again (so a
// report shows what the processor's rules say of the answer today), chosen
// or not by dates, tags, transaction types and the rules of the selector
// letter, routed to the settlement work files in a split, listed, and added
// to the totals by code and by card type.
#include <cstdlib>

#include "batch/batch.h"
#include "batch/report_routines.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "txn/card_parse.h"
#include "txn/stored_request_conversion.h"

namespace nvx {

namespace {

constexpr int32_t kCopiedFields = 23;
constexpr int32_t kStopRecordError = 99;
constexpr int32_t kRestaurantClass = Industry::Restaurant;
constexpr int32_t kFuelClass = Industry::Gas;
constexpr int32_t kProcessorW = 'W';
constexpr int32_t kProcessorS = 'S';
constexpr int32_t kProcessorR = 'r';
constexpr int32_t kTotalRow = 7;
constexpr int32_t kClearedRows = 95;

// What one record hands to the next: the selection and date result of the
// last main record (its line items follow them), its outcome, the facts of
// the last listed record (an unlisted one under selector "O" reuses them),
// and the line-item printer's heading flag and item number.
struct StepCarry {
    int32_t selected = 0;
    int32_t dateResult = 0;
    int32_t outcome = 0;
    int32_t fieldCount = 0;
    int32_t payment = 0;
    int32_t type = 0;
    int32_t amountField = -1;
    int32_t accountField = -1;
    int32_t amount2Field = -1;
    int32_t itemHeadingDone = 0;
    int32_t itemNumber = 0;
    void reset() { *this = StepCarry{}; }
};

StepCarry& Carry() {
    static StepCarry c;
    return c;
}
void ResetStepCarry() { Carry().reset(); }
NVX_REGISTER_RESET(ResetStepCarry);

Text Msg(int32_t n) { return MessageText(n); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
bool InList(const Text& list, const Text& code) { return !code.empty() && FindText(list, code) > 0; }

void Book(int32_t sign, int32_t a, int32_t b, const Text& amount) {
    if (sign != 0) BookTotal(a, b, amount, sign > 0);
}

// Each line of a record's text, as a line of its own.
void WriteTextLines(RunFile* f, const Text& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == Text::npos) nl = text.size();
        f->WriteLine(text.substr(at, nl - at));
        at = nl + 1;
    }
}

void WriteRecord(RunFile* f, const RecordStepArgs& a) {
    if (!f || !f->IsOpen()) return;
    if (a.operation == "SX") {
        // An offline record converted for authorization goes on as converted.
        WriteTextLines(f, RequestRecordText(-1, 1));
        return;
    }
    for (const std::string& line : a.recordLines) f->WriteLine(line);
}

// The results file of summary modes: the record with its answer, its
// accounts kept scrambled as the batch keeps them.
void WriteResult(RunFile* f, int32_t mode) {
    if (!f || !f->IsOpen()) return;
    WriteTextLines(f, RequestRecordText(mode == 1 ? -1 : 2, 1));
}

// The card-type row of a record: fixed rows for five record classes, else
// the row of its card-type code.
int32_t CardRow(int32_t type, int32_t outcome, int32_t payment, int32_t statusConversion,
                int32_t approvalClass, const Text& cardType) {
    if (type <= 0) return 12;
    if (outcome == 0) return 11;
    if (payment == Payment::Debit) return 8;
    if (payment == Payment::Check) return 9;
    if (statusConversion == -1 || approvalClass == -1) return 10;
    if (TextLength(cardType) != 2) return 0;
    if (cardType == "DB") return 8;
    const Text code = cardType == "DI" ? Text("DC") : cardType;
    const int32_t p = FindText("VI MC DS AX JC CB DC", code);
    if (p == 0) return 0;
    const int32_t row = (p + 2) / 3;
    return row == kTotalRow ? 6 : row;
}

// Whether the record passes the tag filters of the request: each tag whose
// filter value is not empty must lead its value.
bool TagsMatch(const RecordStepArgs& a, const Text& code, int32_t fieldCount) {
    int32_t k = 0;
    for (int32_t at = 1; at + 2 <= TextLength(a.tagFilters); at += 4, ++k) {
        const Text tag = MidText(a.tagFilters, at, 3);
        const Text filter = UpperText(ProcFetch(SavedRequestField0 + a.tagFieldIndex + k));
        if (filter.empty()) continue;
        if (UpperText(LeftText(code, 2)) == "ST") return false;
        if (tag == "CMN") {
            bool found = false;
            for (int32_t n = 0; n < fieldCount && !found; ++n) {
                const Text v = UpperText(GetField(n));
                found = !v.empty() && FindText(v, filter) > 0;
            }
            if (!found) return false;
            continue;
        }
        Text list = tag;
        if (tag == "CMc") list += "CMS";
        else if (tag == "DLN") list += "DL1DLIDLn";
        else if (tag == "CMM") list += "CMTCMt";
        if (FindTagValue(list) == -1) continue;
        if (LeftText(UpperText(list), TextLength(filter)) != filter) return false;
    }
    return true;
}

bool InDates(const RecordStepArgs& a, const Text& date, const Text& time) {
    return date >= a.startDate && date <= a.endDate && (date > a.startDate || time >= a.startTime) &&
           (date < a.endDate || time <= a.endTime);
}

// Clears every per-code total after a code-totals printout of type-6 records.
void ClearCodeTotals() {
    for (int32_t r = 0; r <= kClearedRows; ++r) {
        for (int32_t base : {0, 10, 20}) {
            for (int32_t k = 0; k <= 2; ++k) {
                Text v;
                AmountTotals(0, base + k, r, v);
                if (!v.empty()) AmountTotals(kSubtractTotal, base + k, r, v);
            }
        }
    }
}

// One record's way through the step: what it is, what the earlier steps
// found of it, and the record step's arguments and carry it works on. Each
// step that may end the record's way says whether it goes on.
struct RecordStep {
    RecordStep(RecordStepArgs& args, StepCarry& c)
        : a(args), carry(c), op(args.operation), logOn(Num(DebugMode) != 0) {}

    RecordStepArgs& a;
    StepCarry& carry;
    const Text op;
    // The step's trace lines are built only for a log that is on: a pass
    // over a large batch would otherwise build four lines a record for
    // nothing.
    const bool logOn;
    Text answer;
    Text secondAnswer;
    Text code;
    bool unlisted = false;
    Text menuText;
    bool lineItem = false;
    bool tableLayout = false;
    int32_t fieldCount = 0;
    int32_t payment = 0;
    int32_t type = 0;
    bool mainRecord = false;
    int32_t selected = 0;
    int32_t dateResult = 0;
    int32_t outcome = 0;
    int32_t statusConversion = 0;
    int32_t approvalFlag = 0;
    int32_t approvalClass = 0;
    bool tooOld = false;
    bool reEntry = false;
    Text cardLabel;
    Text cardType;
    Text status;
    // Where Totals books the code totals: the running totals, or the
    // split's count of the records it does not count itself.
    CodeTotalsByRow* bookInto = nullptr;

    void Entry();
    bool Code();
    bool RecordFacts();
    void TakeFacts();
    bool CardAndProcessor();
    bool StoredOutcome();
    bool SplitRouting();
    bool Filters();
    void Selection();
    bool Selected(const Text& letter) const;
    void Output();
    void List();
    void Totals();
    void CountForTheDay();
    void BookCode(int32_t sign, int32_t key, int32_t row, const Text& amount);
    Text TotalAmount(Text& second) const;
    void BookCardTotals(const Text& amount);
    // A main record hands its selection, date result and outcome on to the
    // line items after it.
    void Keep() {
        if (!mainRecord) return;
        carry.selected = selected;
        carry.dateResult = dateResult;
        carry.outcome = outcome;
    }
};

// Entry: the step reads the record's fields from its own copy.
void RecordStep::Entry() {
    for (int32_t n = 0; n < kCopiedFields; ++n) ProcStore(GetFieldInPlace(n), DetailField0 + n);
    answer = a.storedAnswer != 0 ? ProcFetch(ResponseText) : SpaceText(10);
    secondAnswer = a.storedAnswer != 0 ? ProcFetch(SequenceNumber) : Text();
    const bool interfaceAnswer = (op == "BO" || op == "IO") && Num(RequestInterfaceMode) == 1;
    if (interfaceAnswer) {
        answer = GetDetailField(21);
        ProcStore(SpaceText(8), DetailField0 + 21);
        ProcStore(SpaceText(8), DetailField0 + 22);
        secondAnswer = SpaceText(6);
    }
    ++a.recordsSeen;
}

// Code: a record of a known code is classified as a request is; one of no
// known code goes on only as an unlisted record under selector "O".
bool RecordStep::Code() {
    code = ProcFetch(RequestText);
    if (op == "IR") code = "IE";
    if (op == "Fc") code = "FE";
    if (op == "IR" || op == "Fc") ProcStore(code, RequestText);
    if (op == "rt" || op == "rb") return true;
    const Text lookup = UpperText(code) == "ST" ? Text("X3") : code;
    if (CodeRow(lookup) > 0) {
        const Text keptConsole = ProcFetch(ConsoleMode);
        if (a.keepConsole == 0) ProcStoreNum(0, ConsoleMode);
        Text none;
        int32_t mode = -2;
        ParseSwipe(none, mode);
        ProcStore(keptConsole, ConsoleMode);
        const Text merchant = ProcFetch(MerchantIndex);
        LogRequestMasked(a.recordsSeen);
        ProcStore(merchant, MerchantIndex);
        ProcStore(ProcFetch(MerchantProcessor + Num(MerchantIndex)), ProcessorCode);
        return true;
    }
    if (!(a.storedAnswer != 0 && TextLength(GetDetailField(21)) == 10 &&
          TextLength(GetDetailField(22)) == 8)) {
        ProcStoreNum(kStopRecordError, PrintStopCode);
        return false;
    }
    if (LeftText(a.selector, 1) != "O") return false;
    ProcStoreNum(-1, AccountField);
    ProcStoreNum(-1, AmountField);
    carry.payment = Payment::None;
    unlisted = true;
    return true;
}

// Record facts: a listed record's form facts go into the carry (an
// unlisted one reuses the last); line items are printed under their main
// record, and go no further unless the run splits the batch.
bool RecordStep::RecordFacts() {
    lineItem = LeftText(code, 1) == "P";
    tableLayout = Num(TableLayout) != 0;
    if (!unlisted) {
        carry.fieldCount = Num(FieldCount);
        carry.payment = Num(PaymentType);
        carry.type = Num(TxnType);
        carry.amountField = Num(AmountField);
        carry.accountField = Num(AccountField);
        carry.amount2Field = Num(Amount2Field);
        if (lineItem || tableLayout) {
            if (tableLayout || (a.summaryMode == 0 && a.noListing == 0 && carry.selected != 0 &&
                                carry.dateResult != 0))
                PrintLineItems(carry.itemHeadingDone, op, a.selector, carry.itemNumber, a.titleRange);
            if (a.splitMode == 0) return false;
        } else {
            int32_t part = 0;
            menuText = MenuText(part, Num(MenuRow), Num(MenuColumn));
            carry.itemHeadingDone = 0;
            carry.itemNumber = 0;
        }
    }
    TakeFacts();
    return true;
}

// The facts the later steps read: a line item takes its main record's
// selection and date result.
void RecordStep::TakeFacts() {
    fieldCount = carry.fieldCount;
    payment = carry.payment;
    type = carry.type;
    mainRecord = !(lineItem || tableLayout) || unlisted;
    selected = mainRecord ? 0 : carry.selected;
    dateResult = mainRecord ? -1 : carry.dateResult;
    outcome = carry.outcome;
    status = LeftText(ProcFetch(TxnStatus), 1);
    if (status == "R") status = "V";
}

// Card and processor: the record's card is identified and its processor
// converts its status; a converted offline record of another merchant
// passes through unchanged (false: the record's way ends).
bool RecordStep::CardAndProcessor() {
    if (code == "X3") code = op;
    ProcStoreNum(a.merchantPlusOne - 1, MerchantIndex);
    const Text upper = UpperText(code);
    const bool settlementRecord = upper == "ST" || code == "SF";
    if (settlementRecord) {
        cardLabel = menuText;
    } else {
        if (payment == Payment::Check) {
            ProcStoreNum(6, MerchantIndex);
        } else if (payment == Payment::Debit) {
            cardLabel = Msg(20);
            // A debit record keeps its account after the form's fields.
            if (carry.accountField == -1) carry.accountField = fieldCount + 1;
            Text account = GetDetailField(carry.accountField);
            if (!account.empty()) {
                IdentifyCard(account);
            }
            const int32_t industry = Num(IndustryClass);
            if (industry != kFuelClass && industry != Industry::FuelPump) ProcStoreNum(fieldCount, AmountField);
            if (Num(ExpiryField) == -1) ProcStoreNum(fieldCount + 3, ExpiryField);
            ProcStoreNum(5, MerchantIndex);
        } else if (carry.accountField != -1) {
            Text account = GetDetailField(carry.accountField);
            const Text f5 = GetDetailField(5);
            if (op == "Fc" && (f5 == "C" || f5 == "S" || f5.empty()))
                account = LeftText(account, 9);
            ProcStore(Text(), CardName);
            IdentifyCard(account);
            cardLabel = ProcFetch(CardName);
            cardType = ProcFetch(CardTypeCode);
            if (cardLabel.empty()) {
                cardType = Msg(MsgNotAccepted);
                cardLabel = " " + Msg(MsgNotAccepted);
            }
        }
        ProcStore(ProcFetch(MerchantProcessor + Num(MerchantIndex)), ProcessorCode);
        DispatchProcessor(ModuleOp::StatusConversion);
        statusConversion = Num(ResultText);
    }
    if (op != "SX") return true;
    int32_t processorChar = Num(MerchantProcessor2 + Num(MerchantIndex));
    Text processorCode(1, static_cast<char>(processorChar));
    int32_t converted = outcome;
    int32_t skip = 0;
    ConvertStoredRequest(processorChar, processorCode, a.setupItem, converted, skip,
                         a.merchantPlusOne, 0);
    outcome = converted;
    if (skip != 1) return true;
    WriteRecord(a.stayFile, a);
    Keep();
    return false;
}

// Stored outcome: the record's stored answer judged again. False when the
// run has no stored answers to judge and needs no routing or filters: the
// record goes straight to the selection.
bool RecordStep::StoredOutcome() {
    if (a.storedAnswer == 0) return op == "SX" || op == "Br" || op == "Bd";
    if ((op == "BO" || op == "IO") && Num(RequestInterfaceMode) != 0) {
        const Text first = LeftText(answer, 1);
        outcome = (first == "Y" || (op == "BO" && (first == "Q" || first == "C" || first == "B")))
                      ? -1
                      : 0;
    } else {
        {
            const StoredRecordJudgement stored;
            CheckAuthApproval(outcome);
        }
        if ((a.settleMode != 0 || a.spFlag != 0) && outcome != 0 && InList("C4 CA GO", code) &&
            TextLength(code) == 2) {
            const int32_t limit = Num(RecordAgeDays);
            if (limit > 0) {
                int32_t d1 = 0, n1 = 0, d2 = 0, n2 = 0;
                SplitDate(TodayDate(), d1, n1);
                SplitDate(ProcFetch(TxnDate), d2, n2);
                tooOld = std::abs(n1 - n2) > limit;
            }
        }
    }
    approvalFlag = outcome;
    return true;
}

// Split-mode routing: approved pre-authorizations stay open (and go with
// the settlement's archive), a record the processor holds back stays, and
// processor r takes no more records than its limit.
bool RecordStep::SplitRouting() {
    if (a.splitMode == 0 || op == "SU") return true;
    const int32_t merchantProcessor = Num(MerchantProcessor2 + Num(MerchantIndex));
    if (!(outcome == -1 && (status == "A" || status == "C") && merchantProcessor != kProcessorS))
        return true;
    const bool preAuthorization = InList("C4 CA GO", code) && TextLength(code) == 2;
    if ((lineItem && selected == 0) ||
        (mainRecord && preAuthorization &&
         (Num(CAPendingSwitch) == 0 || Num(IndustryClass) != kRestaurantClass))) {
        selected = 0;
        WriteRecord(a.takenFile, a);
        if (!tooOld) WriteRecord(a.stayFile, a);
        Keep();
        if (a.uncounted) CountForTheDay();
        return false;
    }
    if (mainRecord && statusConversion == -3) {
        a.approvedCount = a.recordLimit;
        if (!tooOld) WriteRecord(a.stayFile, a);
        Keep();
        return false;
    }
    if (mainRecord && merchantProcessor == kProcessorR && code != "C1" &&
        type != TxnKind::VoidOrForce) {
        if (a.rSequence < a.recordLimit) {
            ++a.rSequence;
        } else {
            ProcStoreNum(0, BatchFullyTaken);
            if (!tooOld) WriteRecord(a.stayFile, a);
            Keep();
            return false;
        }
    }
    return true;
}

// Filters: a line item follows its main record into the work files; a
// main record is chosen by its dates and tags, and counted when approved.
bool RecordStep::Filters() {
    if (!mainRecord) {
        if (op != "SU") {
            if (selected != 0) WriteRecord(a.sendFile, a);
            WriteRecord(a.takenFile, a);
        }
        return false;
    }
    const bool duplicateReport = op == "BD" || op == "Bd";
    if (duplicateReport) {
        int32_t found = a.recordsSeen;
        FindBatchTransaction(found, op);
        selected = found;
    }
    if (!duplicateReport && a.spFlag == 0 && !InList("RX BO IO", op)) {
        Text dateText = GetDetailField(21);
        if (type != TxnKind::Command) {
            Text tags = "CmD";
            int32_t n = FindTagValue(tags);
            if (n >= 0) dateText = GetDetailField(n);
            if (op == "Br") {
                tags = "cMD";
                n = FindTagValue(tags);
                if (n >= 0) dateText = GetDetailField(n);
            }
        }
        const Text date = YearFirstDate(dateText);
        Text timeText = GetDetailField(22);
        const Text time = LeftText(CompactTime(timeText), 4);
        if (logOn) {
            WriteLog("Code:" + code);
            WriteLog("TIME:" + date + "|" + time + "|" + a.startTime + "|" + a.endTime);
        }
        // A stored transaction of the offline file that carries no date of
        // its own (an offline sale, an imported one) waits to be sent, and
        // the report of that file lists it whatever the dates asked.
        const bool undatedOffline = op == "Br" && TrimLeftText(TrimRightText(dateText)).empty();
        if (type == TxnKind::Command)
            dateResult = a.carriedSelection;
        else
            dateResult = (a.noDateFilter != 0 || undatedOffline || InDates(a, date, time)) ? -1 : 0;
        if (dateResult != 0 && !a.tagFilters.empty() && !TagsMatch(a, code, fieldCount))
            dateResult = 0;
        if (a.splitMode != 0) {
            if (dateResult == 0) {
                if (op != "SU" && !tooOld) WriteRecord(a.stayFile, a);
                Keep();
                return false;
            }
            ++a.passedCount;
            if (op != "SU") WriteRecord(a.takenFile, a);
        }
    }
    reEntry = FindText(answer, "RE-ENTER 054") > 0;
    if (duplicateReport) return true;
    if (Num(ProcessorCode) == kProcessorW) {
        if (approvalFlag != 0 || FindText(answer, Msg(MsgReEnterWord)) > 0 || reEntry)
            approvalFlag = -1;
    } else if (outcome == -1 && (status == "A" || status == "C") && a.splitMode != 0) {
        const int32_t merchantProcessor = Num(MerchantProcessor2 + Num(MerchantIndex));
        if (type == TxnKind::VoidOrForce) --a.approvedCount;
        if ((Num(CAPendingSwitch) != 0 && Num(IndustryClass) == kRestaurantClass) ||
            (type != TxnKind::C7Group && type != TxnKind::AmountChange) || merchantProcessor == kProcessorS)
            ++a.approvedCount;
    }
    return true;
}

// A record the split takes into the settled batch without counting it (an
// approved pre-authorization that also stays open), counted as the
// end-of-day totals of the settled batch count every record it holds: no
// date or split rule, the pass's selector, the totals by code.
void RecordStep::CountForTheDay() {
    dateResult = -1;
    reEntry = FindText(answer, "RE-ENTER 054") > 0;
    if (Num(ProcessorCode) == kProcessorW &&
        (approvalFlag != 0 || FindText(answer, Msg(MsgReEnterWord)) > 0 || reEntry))
        approvalFlag = -1;
    Selection();
    bookInto = a.uncounted;
    Totals();
    bookInto = nullptr;
}

// Selection: whether the selector letter chooses the record.
void RecordStep::Selection() {
    if (op == "BD" || op == "Bd") return;
    code += "x";
    approvalClass = 0;
    if (approvalFlag != 0 && (type == TxnKind::C7Group || type == TxnKind::AmountChange))
        approvalClass = ((status == "A" || status == "C") && Num(CAPendingSwitch) != 0 &&
                         Num(IndustryClass) == kRestaurantClass)
                            ? 1
                            : -1;
    if (a.storedAnswer == 0)
        approvalFlag = -1;
    else
        approvalFlag = (approvalFlag != 0 && approvalClass != -1) ? -1 : 0;
    const Text letter = LeftText(a.selector, 1);
    bool sel = Selected(letter);
    if (op == "RC" && payment != Payment::Credit && letter != "S") sel = false;
    if (op == "RD" && payment != Payment::Debit && letter != "S") sel = false;
    if (!a.digits.empty() && FindText(a.digits, TrimLeftText(NumToText(type))) == 0) sel = false;
    if (code == "CXx") sel = true;
    selected = sel ? -1 : 0;
}

// The rule of each selector letter.
bool RecordStep::Selected(const Text& letter) const {
    const bool positive = type > 0;
    const bool listing = a.noListing == 0;
    if (letter == "S" || letter == "F" || letter == "I") return true;
    if (letter == "O") return !positive && listing;
    if (letter == "E")
        return op == "RX" || (positive && listing && approvalFlag == 0 && approvalClass != -1);
    if (letter == "N" || letter == "P") {
        const bool sel = (positive && approvalFlag != 0 && listing && statusConversion == -1) ||
                         approvalClass == -1;
        return letter == "P" && code != "C4x" ? false : sel;
    }
    if (letter == "L")
        return carry.amountField != -1 && positive && approvalFlag != 0 && listing &&
               CompareAmounts(NormalizeAmount(GetDetailField(carry.amountField)), ProcFetch(509)) <
                   0 &&
               code == "G1x";
    if (letter == "G" || letter == "R")
        return positive && approvalFlag != 0 && statusConversion != -1;
    const bool pre = positive && (letter == "T" || approvalFlag != 0) && statusConversion != -1 &&
                     (carry.accountField != -1 || type == TxnKind::Command || payment == Payment::Check);
    if (!pre) return false;
    if (letter == "A" || letter == "C" || letter == "J" || letter == "M" || letter == "V")
        return LeftText(cardLabel, 1) == letter;
    if (letter == "B") return cardLabel == Msg(MsgDinersLabel);
    if (letter == "D") return LeftText(cardLabel, 1) == "N";
    if (letter == "X") return Num(MerchantIndex) <= 1;
    bool sel = true;
    if (Num(ProcessorCode) == kProcessorW && a.storedAnswer != 0)
        sel = FindText(answer, "--REF ") > 0 || reEntry || status == "A";
    if (letter == "T") {
        const int32_t second = carry.amount2Field;
        if (second == -1 || code != "CAx" || status == "V" ||
            AmountSign(NormalizeAmount(GetDetailField(second))) != 0)
            sel = false;
    }
    return sel;
}

// Output: a chosen record goes to the send file of a split, to the
// results file of a summary, or to the listing.
void RecordStep::Output() {
    if (logOn)
        WriteLog("P2:" + NumToText(Num(TableLayout)) + NumToText(a.summaryMode) + NumToText(a.noListing) +
                 NumToText(selected) + NumToText(dateResult));
    if (selected == 0 || dateResult == 0) return;
    a.carriedSelection = type == TxnKind::Command ? 0 : -1;
    const Text letter = LeftText(a.selector, 1);
    Text heading;
    if (letter == "Y" && a.setupItem > 6)
        heading = KeyedText(1, a.setupItem);
    else if (ProcFetch(PassTitle) == Msg(MsgListingTitle))
        heading = letter == "X" ? Text("VISA & MASTERCARD") : cardLabel;
    if (!heading.empty()) ProcStore(heading, PassTitle);
    if (a.splitMode != 0 && type != TxnKind::Command && statusConversion != -2 && op != "SU")
        WriteRecord(a.sendFile, a);
    if (a.summaryMode >= 1 && a.summaryMode <= 3) {
        Text text;
        Text none;
        BankMessage(text, outcome, none);
        ProcStore((outcome != 0 ? "Y" : "N") + text, ResponseText);
        WriteResult(a.resultsFile, a.summaryMode);
    }
    if (a.summaryMode != 0 || a.noListing != 0) {
        ProcStoreNum(0, NoRecordFlag);
        return;
    }
    List();
}

// The record shown in the listing.
void RecordStep::List() {
    ListingArgs listing;
    listing.answer = answer;
    listing.outcome = outcome;
    listing.line = menuText;
    listing.cardLabel = cardLabel;
    listing.secondAnswer = secondAnswer;
    listing.receiptFlag = a.receiptFlag;
    listing.maskingFlag = a.historyFlag;
    listing.reEntry = reEntry ? -1 : 0;
    listing.code = code;
    listing.operation = op;
    listing.selector = a.selector;
    listing.shownAnswer = answer;
    listing.headingText = a.titleRange;
    listing.tooOld = tooOld ? -1 : 0;
    ShowStoredTransaction(listing);
    outcome = listing.outcome;
}

// The record's amount for the totals: its amount field with the second
// amount, the VAT tags, a fuel record's three amounts after it and the
// extra amount; second receives the second amount alone.
Text RecordStep::TotalAmount(Text& second) const {
    if (carry.amountField == -1) return Text();
    if (carry.amount2Field != -1) second = NormalizeAmount(GetDetailField(carry.amount2Field));
    Text amount = second;
    if (Num(Option11Flag) == 0) {
        Text tags = "VATVTT";
        const int32_t n = FindTagValue(tags);
        if (n >= 0) amount = AddNumText(amount, NormalizeAmount(GetDetailField(n)));
    }
    amount = AddNumText(amount, NormalizeAmount(GetDetailField(carry.amountField)));
    if (Num(IndustryClass) == kFuelClass && fieldCount > carry.amountField + 3)
        for (int32_t f = carry.amountField + 1; f <= carry.amountField + 3; ++f)
            amount = AddNumText(amount, NormalizeAmount(GetDetailField(f)));
    const int32_t extra = Num(ExtraAmountField);
    if (extra != -1) amount = AddNumText(amount, NormalizeAmount(GetDetailField(extra)));
    return amount;
}

// A code total booked as Book books it (a zero amount changes nothing),
// into the running totals or where bookInto says.
void RecordStep::BookCode(int32_t sign, int32_t key, int32_t row, const Text& amount) {
    if (!bookInto) {
        Book(sign, key, row, amount);
        return;
    }
    if (sign == 0 || AmountSign(amount) == 0) return;
    Text& total = (*bookInto)[row][static_cast<size_t>(key / 10)];
    const Text was = total.empty() ? Text("0") : total;
    total = sign > 0 ? AddNumText(was, amount) : SubNumText(was, amount);
}

// The totals by card type, with the total row.
void RecordStep::BookCardTotals(const Text& amount) {
    const int32_t cardRow =
        CardRow(type, outcome, payment, statusConversion, approvalClass, cardType);
    int32_t sub = 0;
    if (type == TxnKind::Return)
        sub = 2;
    else if (type == TxnKind::VoidOrForce && code != "CPx")
        sub = code == "CRx" ? 3 : 1;
    Book(1, 30 + sub, cardRow, amount);
    Book(1, 40 + sub, cardRow, "1");
    if (cardRow < kTotalRow) {
        Book(1, 30 + sub, kTotalRow, amount);
        Book(1, 40 + sub, kTotalRow, "1");
    }
}

// Totals: by code (a voided record also off its original's row) and by
// card type; an approved type-6 record prints the code totals so far.
void RecordStep::Totals() {
    const Text plainCode = LeftText(code, 2);
    const int32_t row = CodeRow(UpperText(plainCode) == "ST" ? Text("X3") : plainCode);
    if (type == TxnKind::Command) {
        if (bookInto || dateResult == 0 || row <= 0 || approvalFlag == 0 || a.totalsAfterType6 == 0)
            return;
        PrintCodeTotals(a.cellCount, a.stCell, op, a.selector, a.noListing, a.spFlag, a.titleRange);
        if (Num(PrintStopCode) == 0) {
            ProcStoreNum(-1, HeadingForced);
            ClearCodeTotals();
        } else {
            ProcStoreNum(1, PrintStopCode);
        }
        return;
    }
    Text second;
    const Text amount = TotalAmount(second);
    int32_t sign = 1;
    if (code == "CPx" || code == "CXx" || type == TxnKind::Return || reEntry) sign = -1;
    if (type == TxnKind::VoidOrForce || (type == TxnKind::Completion && AmountSign(amount) == 0)) sign = 0;
    if (logOn)
        WriteLog("DateOK:" + status + NumToText(dateResult) + NumToText(row) + NumToText(selected) +
                 NumToText(type) + NumToText(5) + NumToText(sign) + "|" + amount);
    if (dateResult == 0 || row <= 0) return;
    if (selected != 0 && sign != 0) {
        BookCode(sign, 0, row, amount);
        BookCode(sign, 10, row, second);
        BookCode(sign, 20, row, "1");
        if (status == "V") {
            const int32_t other = CodeRow(LeftText(plainCode, 1) + (type == TxnKind::Return ? "R" : "2"));
            if (other > 0) {
                BookCode(-sign, 0, other, amount);
                BookCode(-sign, 10, other, second);
                BookCode(-sign, 20, other, "1");
            }
        }
    }
    if (!bookInto && a.cardTotals != 0 && (code != "STx" || outcome == 0)) BookCardTotals(amount);
}

}  // namespace

void ResetRecordStepCarry() { Carry().reset(); }

void BatchRecordStep(RecordStepArgs& a) {
    RecordStep step(a, Carry());
    step.Entry();
    if (!step.Code() || !step.RecordFacts()) return;
    bool filtered = true;
    if (step.mainRecord) {
        if (!step.CardAndProcessor()) return;
        filtered = step.StoredOutcome();
    }
    if (filtered && (!step.SplitRouting() || !step.Filters())) return;
    step.Selection();
    step.Output();
    step.Totals();
    step.Keep();
}

}  // namespace nvx
