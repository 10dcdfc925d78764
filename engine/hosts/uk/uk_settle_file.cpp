/*
 * Writes the settlement file of a batch, one operation per call: the start takes the file's number
 * for the day and writes three header records, each transaction adds a pair of records, and the
 * block end closes the file. The record counter, the number and the day live in one shared state,
 * so the start must come before the records, and the end relies on what the start left there. The
 * day's number is stored just before the file takes its final name and taken back if that fails.
 * Result and record text go back through one common answer.
 */
#include "hosts/uk/uk_settle_file.h"

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"
#include "hosts/shared/settle_file.h"
#include "hosts/uk/issue_start.h"
#include "hosts/uk/labelled_settle.h"

namespace nvx {
namespace uk {

namespace {

using hostrec::PlaceAt;

const std::string kCrLf = "\r\n";
const std::string kFsText(1, '\x1c');

struct FileState {
    hostrec::SettleFile file;
    int32_t record = 0;
    std::string sequence;  // the file's number within the day, three digits
    std::string today;     // YYMMDD of the run
    void reset() {
        // A file still open at a reset is dropped, not finished.
        file.Abandon();
        record = 0;
        sequence.clear();
        today.clear();
    }
};
FileState& St() {
    static FileState s;
    return s;
}
void ResetUkSettle() { St().reset(); }
NVX_REGISTER_RESET(ResetUkSettle);

std::string Section2() { return ProcFetch(MerchantIdText); }
// The merchant number starts at the ninth character of the keyed setup text, after the terminal
// number; only its last 13 characters fit the record.
std::string MerchantTail() {
    return RightText(MidTextFrom(KeyedText(4, ProcFetchNum(MerchantIndex)), 9), 13);
}
std::string Zero(const std::string& t, int32_t n) { return FormatSignedAmount(t, n); }
std::string Abs(int32_t slot, int32_t n) { return Zero(AbsNumText(ProcFetch(slot)), n); }
// Turns "240315" into "150324", the order in which the records carry their dates.
std::string DayMonthYear(const std::string& yymmdd) {
    return MidText(yymmdd, 5, 2) + MidText(yymmdd, 3, 2) + LeftText(yymmdd, 2);
}
// The counter's name holds the first merchant letter, so merchants with different letters count
// their files separately.
std::string SequenceCounter() { return "N" + LeftText(ProcFetch(MerchantLetters), 1); }
std::string RecordNo() { return Zero(NumToText(St().record), 8); }

// The three header records, all carrying the batch totals.
std::string Headers(const std::string& today, const std::string& batchDate) {
    const std::string s2 = Section2();
    std::string merchant = MidText(s2, 50, 8);
    // The order matters: the merchant number is settled first, because the sender falls back to it
    // when its own setting is all zeros or starts with POS.
    if (merchant == "00000000") merchant = MerchantTail();
    std::string sender = MidText(s2, 7, 10);
    if (sender == "0000000000" || LeftText(sender, 3) == "POS") sender = merchant;
    const std::string totals = Abs(BatchTotalAmount, 11) + Abs(TotalsSubAmount, 11) +
                               Abs(TotalsNetAmount, 11);
    const std::string counts =
        Zero(ProcFetch(TotalsCount), 7) + Zero(ProcFetch(ReturnsCount), 7) +
        Zero(SubNumText(ProcFetch(TotalsCount), ProcFetch(ReturnsCount)), 7);
    const std::string currency = MidText(s2, 27, 3), unit = MidText(s2, 30, 3);
    FileState& st = St();
    // The headers take numbers 1 to 3 and RecordOp counts up before it writes, so the first
    // transaction gets records 4 and 5.
    st.record = 1;
    std::string out = "00" + RecordNo() + "127" + Zero(sender, 13) + Zero("1", 7) + totals +
                      counts + today + st.sequence + MidText(s2, 58, 3) + batchDate + "0000" +
                      SpaceText(18) + kCrLf;
    st.record = 2;
    out += "05" + RecordNo() + "133" + Zero(merchant, 13) + unit + currency + Zero("1", 7) +
           totals + counts + today + st.sequence + MidText(s2, 58, 3) + batchDate + "0000" +
           SpaceText(18) + kCrLf;
    st.record = 3;
    out += "10" + RecordNo() + "120" + "0000" + Zero(MerchantTail(), 13) + unit + currency +
           totals + counts + MidText(s2, 33, 2) + batchDate + "0000" + SpaceText(18) + kCrLf;
    return out;
}

// Fixes the day and the file number before anything is written, and opens the file only when the
// counter has answered. On a refusal the file stays closed, which is how CloseOp recognises the
// refused run.
void StartOp(std::string& result, std::string& record) {
    FileState& st = St();
    const std::string name = "SETTLE" + LeftText(KeyedText(1, ProcFetchNum(SettleEntry)), 1) +
                             "." + RightText(ProcFetch(SettleBatchRef), 3);
    result = name;
    st.today = DateWithSlash("~");
    const std::string batchDate = DayMonthYear(DateWithSlash(ProcFetch(BatchOpenDate)));

    // The file's number within the day: the counter keeps the last number
    // and the day it was given. A counter that cannot be read (or begun for
    // a new day) gives the file no number: nothing is written and the
    // settlement is refused, where the file would have gone out as the
    // day's first again.
    std::string next = SequenceCounter(), day;
    // The variable goes in with the counter's name and comes back with its number.
    if (!SeqNumberFile(next, day, 0)) {
        hostrec::RefuseSettleFile(ProcFetch(FileErrorText));
        return;
    }
    // Both dates are YYMMDD, so comparing them as text follows the calendar. Only a later day
    // starts again at 1; a stored day ahead of today goes on counting.
    if (day.empty() || st.today > day) {
        // For writing, the first argument holds the number, so the counter's name has to be in the
        // slot beforehand.
        ProcStore(SequenceCounter(), SeqFileName);
        std::string one = Zero("1", 6);
        if (!SeqNumberFile(one, st.today, 2)) {
            hostrec::RefuseSettleFile(ProcFetch(FileErrorText));
            return;
        }
        st.sequence = "001";
    } else {
        // The file has room for three digits, so only the last three of the number are kept.
        st.sequence = RightText(Zero(next, 3), 3);
    }
    record = Headers(DayMonthYear(st.today), batchDate);
    ProcStoreNum(10, SettleBlockSize);
    if (!st.file.Open(name)) {
        hostrec::RefuseSettleFile(st.file.Failure());
        return;
    }
    st.file.Write(record);
}

// Empty means that the transaction has no extra amount field, which differs from an amount of
// zero; RecordOp writes "0" for it.
std::string CashbackAmount() {
    const int32_t field = ProcFetchNum(ExtraAmountField);
    return field == -1 ? std::string() : GetFieldAmount(field);
}

// The return is tested first, so it stays "05" even with cash back or request C8; of the rest, C8
// goes before the cash back test.
std::string TypeCode(const std::string& cashback) {
    if (ProcFetchNum(TxnType) == TxnKind::Return) return "05";
    if (ProcFetch(RequestText) == "C8") return "02";
    if (AmountSign(cashback) == 0) return "00";
    return "03";
}

// The retail kiosk mode is tested before the rest, then a card not present, and only then whether
// the card was read or keyed.
std::string EntryCode() {
    const int32_t industry = ProcFetchNum(IndustryClass);
    if (industry == Industry::Retail && ProcFetch(MerchantMode) == "KIOSK-UAT") return "06";
    const std::string present = TagValueOrDefault("Cmp", "");
    if ((!present.empty() && present == ProcFetch(YesLetter)) || industry == Industry::MailOrder)
        return "01";
    return ProcFetchNum(CardParseResult) != 0 ? "04" : "05";
}

// Writes a transaction as a pair, record 15 and record 16, with consecutive numbers. The amount in
// 15 includes the cash back, and 16 states the cash back again by itself: 2000 with 1000 gives
// 3000 in the first and 1000 in the second.
void RecordOp(std::string& record) {
    FileState& st = St();
    const std::string s2 = Section2(), reply = ProcFetch(ResponseText);
    const std::string cashback = CashbackAmount();
    const std::string expiry = ProcFetch(SettleExpiry);
    const std::string date = ProcFetch(TxnDate);
    Text time = ProcFetch(TxnTime);
    // The setting also printed in the third header chooses between the day of the year and the
    // time; either is filled up or cut to six characters below.
    const std::string when = MidText(s2, 33, 2) == "14" ? "0" + YearDay(date) : CompactTime(time);

    ++st.record;
    std::string r15 = "15" + RecordNo() + "075" + Zero(ProcFetch(CardRouting), 19) +
                      (TextLength(expiry) == 4 ? MidText(expiry, 3, 2) + LeftText(expiry, 2)
                                               : std::string("0000")) +
                      MidText(s2, 27, 3) + Zero(AddNumText(ProcFetch(TxnAmount), cashback), 11) +
                      DayMonthYear(DateWithSlash(date)) + LeftText(when + SpaceText(6), 6) +
                      TypeCode(cashback) + EntryCode() + Zero(MidText(reply, 10, 4), 6) + "000";

    std::string code = SettleApprovalCode(reply), flag = "1";
    // Request C5 is tested first, so it keeps flag "2" and its code even when the reply has an "x"
    // at 18; otherwise that "x" gives flag "0" and a code of eight zeros.
    if (ProcFetch(RequestText) == "C5") {
        flag = "2";
    } else if (MidText(reply, 18, 1) == "x") {
        flag = "0";
        code = RepeatChar(8, '0');
    }
    std::string indicator = "00";
    // Only a record with flag "0" on a range whose text names SWITCH can get an indicator other
    // than "00".
    if (flag == "0" && FindText(MidText(ProcFetch(BinRecord), 61, 20), "SWITCH") != 0) {
        const std::string branch = MidText(s2, 44, 6);
        if (branch == "000400") indicator = "02";
        if (branch == "008000") indicator = "03";
    }
    std::string issue, start;
    IssueAndStartDate(issue, start);
    ++st.record;
    // An issue number of "5" is written as "05", and a missing one as "00".
    std::string r16 = "16" + RecordNo() + "069" + code + flag + RightText("00" + issue, 2) +
                      Zero(start, 4) + Zero(cashback.empty() ? std::string("0") : cashback, 11) +
                      "000" + indicator +
                      hostrec::LeftIn(TagValueOrDefault("CMM", ""), 20) + SpaceText(5);
    record = r15 + kCrLf + r16 + kCrLf;
    st.file.Write(record);
}

// Works in steps over several calls, kept in slots: the first block end sets the record count from
// -1 to 0, the next adds 2 and marks LastResponseText, and one after that finishes the file. Only
// that last step answers ":"; the others answer "0".
void CloseOp(std::string& result) {
    FileState& st = St();
    result = "0";
    int32_t n = ProcFetchNum(SettleRecordNo);
    if (!st.file.IsOpen() && ProcFetchNum(LastResponseText) != 1) {
        // A refused run writes nothing; the batch stays open.
        ProcStoreNum(0, SettleGoOn);
        return;
    }
    if (ProcFetchNum(SettleTextEmpty) != 0) {
        if (n == -1) {
            n = 0;
        } else if (ProcFetchNum(LastResponseText) != 1) {
            n += 2;
            ProcStoreNum(1, LastResponseText);
        } else if (ProcFetchNum(SettleState) != 1) {
            ProcStoreNum(0, SettleState);
            // The day is kept with the number, so the next file of the day
            // counts on from this one. The number is written before the file
            // takes its final name: a file whose number the counter could
            // not keep is dropped, never left to share its number with the
            // day's next file.
            ProcStore(SequenceCounter(), SeqFileName);
            std::string number = Zero(st.sequence, 6);
            if (!SeqNumberFile(number, st.today, 2)) {
                st.file.Abandon();
                hostrec::RefuseSettleFile(ProcFetch(FileErrorText));
                ProcStoreNum(n, SettleRecordNo);
                return;
            }
            if (!st.file.Finish()) {
                // No file went out under the number: it goes back.
                TakeBackSequenceNumber(SequenceCounter(), number);
                hostrec::RefuseSettleFile(st.file.Failure());
                ProcStoreNum(n, SettleRecordNo);
                return;
            }
            result = ":";
        }
    }
    ProcStoreNum(n, SettleRecordNo);
}

}  // namespace

// Finds the approval code in the reply. With the first separator at 25 it is the six characters
// from 19 to 24; with the separator at 19 that place is empty and the code follows the label.
// Unlike PreCheckOp, it gives eight zeros when the label or the third separator is missing. An
// earlier separator, or none, formats an empty code.
std::string SettleApprovalCode(const std::string& reply) {
    const int32_t p = FindText(reply, kFsText);
    if (p != 19) return FormatSignedAmount(p >= 20 ? MidText(reply, 19, p - 19) : "", 8);
    const int32_t q = FindText(reply, "AUTH CODE:");
    const int32_t p2 = FindTextFrom(p + 1, reply, kFsText);
    const int32_t p3 = p2 == 0 ? 0 : FindTextFrom(p2 + 1, reply, kFsText);
    if (q == 0 || p3 == 0) return RepeatChar(8, '0');
    // The label is ten characters long, so the code starts at q + 10; the test keeps the length
    // from going negative when the label stands behind the third separator.
    return FormatSignedAmount(p3 > q + 10 ? MidText(reply, q + 10, p3 - q - 10) : "", 8);
}

}  // namespace uk

// Runs one operation and hands back its result and record. An operation code it does not handle is
// still answered, with both texts empty.
void UkSettleFile() {
    using namespace uk;
    std::string result, record;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::SettlementStart:
            StartOp(result, record);
            break;
        case ModuleOp::SettlementRecord:
            RecordOp(record);
            break;
        case ModuleOp::SettlementBlockEnd:
            CloseOp(result);
            break;
        default:
            break;
    }
    hostrec::AnswerOperation(result, record);
}

}  // namespace nvx
