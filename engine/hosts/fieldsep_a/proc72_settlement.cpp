// Processor "r": the settlement road. The header goes out with "*3" at the
// start; each stored transaction becomes one detail record sent on its own;
// the close record carries the totals. A close answer that begins with "1"
// asks for one record again, from the record number it names.
#include <algorithm>

#include "batch/batch.h"
#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc72.h"

namespace nvx {
namespace host_r {

namespace {

// Composes the header, detail and close lines of a settlement and reads the host's answer to the
// close. SettlementStart dates the header and remembers the first record number. For a
// transaction, DetailRecord writes the body and RecordFinish puts kind and type in front; once
// SettleTextEmpty is set, RecordFinish writes the close record instead. If CloseAnswer finds a
// resend request, it stores the wanted number in closeSequence and rewinds the record numbers;
// RecordCheck then picks out that record and RecordFinish sends it marked. All of them share the
// RState object, so the order of the calls matters.
const std::string FS(1, kFs);

std::string Fmt(const std::string& amount) { return FormatAmountText2(amount); }
std::string Three(int32_t v) { return FormatSignedNum(v, 3); }
std::string Repeat(int n, char c) { return std::string(static_cast<size_t>(n), c); }
bool VoidRecord() { return LeftText(ProcFetch(TxnStatus), 1) == "V"; }

// Puts the resend mark "2" into the header's second place and hands the
// header back as the result, which the settlement driver sends ahead.
void MarkHeaderResent(RCall& c) {
    std::string header = ProcFetch(MessageHeader);
    // A header that starts with *3 starts with *2 afterwards; one shorter than two characters
    // stays as it is.
    if (header.size() >= 2) header[1] = '2';
    ProcStore(header, MessageHeader);
    c.result = header;
}

// The detail's entry code of the general industries, in place of the tag.
std::string DetailEntryCode(const std::string& tagged) {
    if (ProcFetchNum(CardParseResult) != 0) return tagged;
    const int32_t industry = ProcFetchNum(IndustryClass);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const std::string addendum = ProcFetch(AddendumSetupText);
    if (industry == Industry::MailOrder) {
        // A filled addendum gives 6 for merchant 1 and its own number for merchant 0, so a text of
        // 07 is sent as 7. A blank addendum, or another merchant, falls through to 1.
        if (!TrimLeftText(addendum).empty() && (merchant == 0 || merchant == 1))
            return merchant == 1 ? "6" : std::to_string(TextToNum(addendum));
        return "1";
    }
    const int32_t type = ProcFetchNum(TxnType);
    if (industry == Industry::Retail && (type == TxnKind::GAGroup || type == TxnKind::Completion))
        return "4";
    return tagged;
}

// The industry part and type character of a detail record.
void IndustryPart(std::string& type, std::string& part) {
    const int32_t industry = ProcFetchNum(IndustryClass);
    const std::string ps2000 = ProcFetch(PS2000Data);
    // headerDated, set by SettlementStart, chooses the layout for the whole settlement. In each
    // layout the part opens with a separator, because DetailRecord joins it directly to the type
    // character.
    if (State().headerDated == 1 && industry == Industry::Hotel) {
        type = "4";
        part = FS + ProcFetch(SummaryZip) + LeftText(ps2000, 1) + FS + MidText(ps2000, 4, 15) + FS +
               "H" + FS + ProcFetch(SummaryTotal) + FS + ProcFetch(SummaryCme) + FS +
               Fmt(ProcFetch(StoredPreviousTotal)) + FS;
    } else if (State().headerDated == 1 && industry == Industry::Restaurant) {
        type = "2";
        part = FS + GetField(ProcFetchNum(AmountField)) + Repeat(3, kFs) +
               Fmt(ProcFetch(TxnAmount2)) + FS + FS + GetFieldClean(0) + FS;
    } else if (State().headerDated == 1) {
        type = "6";
        static const char* const kTags[] = {"CMP", "CMo", "CMR", "CMp", "ZIP",
                                            "ADD", "CMX", "CM1", "CM2", "CMO"};
        for (int i = 0; i < 10; ++i) {
            std::string value;
            // ZIP and ADD are not looked up, but their separators are still written, so the fields
            // behind them keep their places.
            if (i != 4 && i != 5) value = TagValueOrDefault(kTags[i], "");
            if (i == 3) value = DetailEntryCode(value);
            part += FS + value;
        }
        part += FS + LeftText(ps2000, 1) + FS + MidText(ps2000, 4, 15) + FS +
                MidText(ProcFetch(StoredApprovalText), 7, 1) + FS +
                Fmt(ProcFetch(StoredPreviousTotal)) + FS + Repeat(6, kFs);
    } else {
        // Without a dated header the host takes the request's own fields
        // behind the amount and approval fields as they stand.
        const int32_t k = std::max({ProcFetchNum(AmountField), ProcFetchNum(AvsStreetField),
                                    ProcFetchNum(Amount2Field), ProcFetchNum(ApprovalCodeField)});
        const int32_t count = ProcFetchNum(FieldCount);
        // Starts behind the highest of the four positions: with 3, -1, 5 and 4 and a count of 9,
        // fields 6, 7 and 8 are copied.
        for (int32_t i = k + 1; i <= count - 1; ++i) part += FS + TrimRightText(GetField(i));
        if (industry == Industry::Cruise || industry == Industry::Hotel) {
            type = "1";
        } else if (industry == Industry::Restaurant) {
            type = "2";
            if (ProcFetchNum(Amount2Field) != -1)
                part += FS + Fmt(ProcFetch(TxnAmount2)) + FS + FS + TrimRightText(GetFieldClean(0));
        } else {
            type = "3";
        }
    }
}

// The card as the host wants it: the first track without blanks in its
// account and name, the second track, or the account and expiry keyed.
std::string CardData() {
    if (ProcFetchNum(Track1Present) != 0) {
        std::string track = ProcFetch(Track1Text);
        const size_t caret = track.find('^');
        std::string head = caret == std::string::npos ? track : track.substr(0, caret + 1);
        // Blanks are removed up to and including the first caret, and the text behind it is copied
        // unchanged: 12 34^A B becomes 1234^A B. Without a caret the whole track loses its blanks.
        std::erase(head, ' ');
        return head + (caret == std::string::npos ? std::string() : track.substr(caret + 1));
    }
    if (ProcFetchNum(Track2Present) != 0) return ProcFetch(Track2Text);
    return ProcFetch(CardRouting) + FS + ProcFetch(SettleExpiry);
}

}  // namespace

void SettlementStart(RCall& c) {
    RState& s = State();
    s.detailCount = 0;
    // Kept so that CloseAnswer can go back to the start of the batch when the host wants a record
    // again.
    s.savedRecordNo = ProcFetch(SequenceNumber);
    ProcStoreNum(20, SettleBlockSize);
    std::string h = KeyedText(4, ProcFetchNum(SettleEntry));
    if (LeftText(h, 1) != "I") {
        h = LeftText(ProcFetch(MessageHeader), 2) + RightText(DateDigits("~"), 2) +
            MidTextFrom(h, 3);
        s.headerDated = 1;
    } else {
        s.headerDated = 0;
    }
    ProcStore("*3" + h + FS, MessageHeader);
    ProcStore(s.savedRecordNo, SettleRecordNo);
    // Proc72 stores this copy back into HostRecord after the call, so clearing it here empties the
    // slot.
    c.hostRecord.clear();
}

void DetailRecord(RCall& c) {
    std::string type, part;
    IndustryPart(type, part);
    std::string mark = "0";
    if (VoidRecord()) {
        mark = "1";
        ProcStoreNum(ProcFetchNum(SettleRecordNo), SettleRecordNo);
    }
    std::string reference = ReferenceBase();
    std::erase(reference, ' ');
    // Batch reference, record number and void mark share one field: a reference ending in 4,
    // sequence number 000017 and mark 0 give 40170. The record is replaced, not extended, and
    // still lacks the kind and type that RecordFinish adds.
    c.hostRecord = FS + CardData() + FS + GetField(ProcFetchNum(AmountField)) + FS + reference +
                   FS + RightText(ProcFetch(SettleBatchRef), 1) +
                   RightText(ProcFetch(SequenceNumber), 3) + mark + FS + type + part;
}

void RecordFinish(RCall& c) {
    RState& s = State();
    if (ProcFetchNum(SettleTextEmpty) == 0) {
        std::string kind;
        // A resent record takes its kind from the host's request and is not counted again, since
        // detailCount goes into the close record.
        if (s.closeSequence != 0) {
            kind = LeftText(s.closeState, 1);
            MarkHeaderResent(c);
        } else {
            kind = "2";
            ++s.detailCount;
        }
        const int32_t txnType = ProcFetchNum(TxnType);
        // The void test comes first, so a voided return is type 5 and not 2. A first sending of a
        // sale therefore begins with 21, and of a voided sale with 25.
        const std::string type = VoidRecord()                 ? "5"
                                 : txnType == TxnKind::Return ? "2"
                                 : txnType == TxnKind::Sale   ? "1"
                                                              : "3";
        ProcStore(kind + type, MessageBody);
        c.hostRecord = kind + type + c.hostRecord;
    } else {
        MarkHeaderResent(c);
        const std::string batchRef = RightText(ProcFetch(SettleBatchRef), 1);
        std::string body = "00", close;
        if (s.closeSequence != 0) {
            close = Repeat(6, kFs) + batchRef + Three(s.closeSequence) + "0" + FS + "0";
            body = "6N";
            s.closeState = kResendAnswerDue;
        } else if (ProcFetch(DebitSwitchR) == "Y" && ProcFetchNum(InstallCode2) == 'r') {
            // The debit totals travel as "credit^debit^…^count".
            const std::string totals = ProcFetch(DebitTotalsText);
            std::vector<std::string> part;
            size_t at = 0;
            while (part.size() < 3) {
                const size_t caret = totals.find('^', at);
                if (caret == std::string::npos) break;
                part.push_back(totals.substr(at, caret - at));
                at = caret + 1;
            }
            const std::string rest = at <= totals.size() ? totals.substr(at) : std::string();
            // Totals with fewer carets leave missing parts; filling up to three with empty texts
            // keeps the indexing below valid.
            part.resize(3);
            const int32_t debitCount = ProcFetchNum(DebitRecordCount);
            const int32_t counted = ProcFetchNum(TotalsCount) + TextToNum(rest);
            // With 5 in TotalsCount and 4 in the rest, counted is 9: nine debit records give 001,
            // any other debit count gives 010.
            const std::string number = debitCount == counted ? "001" : Three(counted + 1);
            close = FS + Fmt(part[1]) + FS + Three(s.detailCount) + FS + Three(debitCount) + FS +
                    Fmt(part[0]) + FS + batchRef + number + "0" + FS + "0";
        } else {
            // The three separators leave the places of debit count and credit amount empty, so the
            // batch reference stands in the same field as in the debit form.
            close = FS + Fmt(ProcFetch(BatchTotalAmount)) + FS + Three(s.detailCount) +
                    Repeat(3, kFs) + batchRef + Three(ProcFetchNum(SettleRecordNo)) + "0" + FS +
                    "0";
        }
        ProcStore(body, MessageBody);
        c.hostRecord = body + close;
    }
    // A resend request is served once. Clearing closeSequence brings back normal numbering and
    // counting, and the two flags make CloseAnswer go on past its first test and treat the close
    // as due.
    if (s.closeSequence != 0) {
        int32_t close = 99;
        NextBatchTransaction(close);
        s.closeSequence = 0;
        ProcStoreNum(-1, BatchEnd);
        ProcStoreNum(-1, SettleTextEmpty);
    }
}

void CloseAnswer(RCall& c) {
    if (ProcFetchNum(BatchEnd) == 0) return;
    RState& s = State();
    const bool closeDue = ProcFetchNum(SettleTextEmpty) != 0;
    std::string answer;
    if (ProcFetchNum(OperatingMode) != 0 && closeDue) {
        // Demonstration and training settle without a host: the close is
        // answered here, approved.
        answer = "00" + RightText(ProcFetch(SettleBatchRef), 1) +
                 RightText(ProcFetch(SequenceNumber), 3) + FS + "CLOSE     10.00 " + FS +
                 "000176991231123938000001";
        // The answer made here begins with 00, so the resend branch below cannot be taken and
        // closeOutcome alone leads to the sequence file call.
        s.closeOutcome = -1;
        ProcStoreNum(-1, AuthOK);
    } else {
        answer = ProcFetch(ResponseText);
        s.closeOutcome = ProcFetchNum(AuthOK);
    }
    if (LeftText(answer, 1) == "1") {
        // Characters 4 to 6 name the record and character 9 its kind: with 017 and 2 there,
        // closeSequence is 17 and closeState is 2N.
        s.closeSequence = TextToNum(MidText(answer, 4, 3));
        s.closeState = MidText(answer, 9, 1) + "N";
        // Both numbers return to the start of the batch, so that RecordCheck can meet the wanted
        // record again on the way forward.
        ProcStore(s.savedRecordNo, SequenceNumber);
        ProcStore(s.savedRecordNo, SettleRecordNo);
        answer.clear();
        c.result = "2";
    } else if (closeDue && s.closeOutcome != 0) {
        // SettleEntry counts from zero and MidText from one, so entry 0 reads the first letter.
        std::string letter = MidText(ProcFetch(MerchantLetters), ProcFetchNum(SettleEntry) + 1, 1);
        std::string second = ProcFetch(ResponseText);
        SeqNumberFile(letter, second, 1);
    }
    ProcStore(answer, ResponseText);
}

void RecordCheck(RCall& c) {
    const RState& s = State();
    const int32_t txnType = ProcFetchNum(TxnType);
    // Must come before the number is read below, because records other than sales are compared by
    // the settlement's own number.
    if (txnType != TxnKind::Sale)
        ProcStore(FormatSignedNum(ProcFetchNum(SettleRecordNo), 6), SequenceNumber);
    const std::string record = ProcFetch(SequenceNumber);
    if (s.closeSequence != 0) {
        // Only the last three digits are compared, as the host names no more: record 001017 also
        // matches a request for 17.
        if (TextToNum(RightText(record, 3)) == s.closeSequence) {
            c.result = "1";
        } else {
            c.result = "-2";
            if (TextToNum(record) == ProcFetchNum(SettleRecordNo)) ProcStoreNum(-1, ResultStatus);
        }
    } else if (VoidRecord()) {
        // A voided sale answers 1; other voided records leave the result as it came in.
        if (txnType == TxnKind::Sale) c.result = "1";
    } else if (txnType == TxnKind::Sale && ProcFetchNum(SettleFlag) == 1) {
        c.result = "-2";
    }
}

}  // namespace host_r
}  // namespace nvx
