// Processor "g", settlement batch. The host takes a header record with the
// batch totals, then the stored transactions as comma-separated detail
// records sent in blocks; each block opens with a six-character block
// header ("A7" first, "A8" after it with the block's number) whose last
// character says whether more blocks follow.
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc61.h"

namespace nvx {

namespace g_module {

namespace {

// Turns stored slot values into the texts of one settlement and leaves them in slots again.
// SettlementTotals has to run before SettlementHeader, which copies the totals text into the
// header and sets the block counter back to zero. DetailRecord appends one transaction per call to
// HostRecord, so the text there grows from call to call. BlockHeader puts a block header in front
// of the collected text and raises the counter, and ClosingCheck looks at the host's answer. The
// block counter is the one value kept outside the slots.
const std::string kFsText(1, kFs);

// The block counter of a running settlement: set by the header step, raised
// by every block header. It lives as long as the engine.
struct SettlementState {
    int32_t blocks = 0;
    void reset() { *this = SettlementState{}; }
};

// A function-local static is built at the first call, so the registered reset can reach it
// whatever the order in which static objects start.
SettlementState& State() {
    static SettlementState s;
    return s;
}

void ResetSettlement() { State().reset(); }
NVX_REGISTER_RESET(ResetSettlement);

bool IsOneOf(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t s : set)
        if (v == s) return true;
    return false;
}

// One group of the totals text: the letters whose totals add (sales, force
// and the like) against those that subtract (returns and credits).
std::string GroupTotals(const std::string& keys, int32_t group, int32_t half, bool withA) {
    int32_t plusCount = 0;
    std::string plusAmount = "0", minusCount, minusAmount;
    // Positions count from one. With a key table of 40 characters half is 20, so group 0 reads
    // characters 1 to 17 and group 1 reads 21 to 37. Positions in neither list, such as 4 or 12,
    // add to no total.
    for (int32_t p = 1; p <= 17; ++p) {
        const int32_t key = CharCodeAt(keys, group * half + p);
        std::string amount, count;
        AmountTotals(0, 0, key, amount);
        AmountTotals(0, 20, key, count);
        if (IsOneOf(p, {1, 2, 5, 9, 10, 13}) || (p == 11 && withA)) {
            plusCount += TextToNum(count);
            plusAmount = AddNumText(plusAmount, amount);
        } else if (IsOneOf(p, {3, 8, 17})) {
            minusCount = SubNumText(minusCount, count);
            minusAmount = SubNumText(minusAmount, amount);
        }
    }
    // The order is added count, added amount, subtracted count, subtracted amount.
    // SettlementTotals joins two such groups, so the header receives eight fields.
    return FormatSignedNum(plusCount, 4) + kFsText + plusAmount + kFsText + minusCount + kFsText +
           minusAmount;
}

char IndustryLetter(int32_t industry) {
    switch (industry) {
        case Industry::Restaurant:
            return 'F';
        case Industry::Hotel:
            return 'H';
        case Industry::AutoRental:
            return 'A';
        case Industry::MailOrder:
            return 'D';
        default:
            return 'R';
    }
}

// The stored answer's date, time and reference values (pieces 2, 3 and 5),
// with the defaults that stand when the answer lacks them.
struct AnswerValues {
    std::string k2 = "0000", k3 = "0000", k5, date, time;
};

AnswerValues StoredAnswerValues(int32_t link, int32_t type) {
    AnswerValues v;
    v.date = DateWithSlash(ProcFetch(TxnDate));
    std::string time = ProcFetch(TxnTime);
    v.time = CompactTime(time);
    // Other transactions keep the stored date and time and the default texts; their answer is not
    // split.
    if (!(link == LinkKind::Debit || type == TxnKind::Sale || type == TxnKind::GAGroup)) return v;
    const std::vector<ReplyPiece> pieces = ReplyPieces(ProcFetch(ResponseText));
    for (size_t n = 0; n < pieces.size() && n <= 5; ++n) {
        const std::string& p = pieces[n].text;
        if (n == 2 && !p.empty()) v.k2 = p;
        if (n == 3 && !p.empty()) v.k3 = p;
        // Piece 5 replaces three values together: 250131142530ABC gives date 250131, time 142530
        // and k5 ABC.
        if (n == 5 && !p.empty()) {
            v.date = LeftText(p, 6);
            v.time = MidText(p, 7, 6);
            v.k5 = MidText(p, 13, 3);
        }
    }
    return v;
}

// Group X of a detail record: the card programme's data as the
// authorization stored it.
std::string StoredProgrammeGroup(int32_t merchant, int32_t industry) {
    const std::string ps2000 = ProcFetch(PS2000Data);
    std::string x;
    if (TextGreater(LeftText(ps2000, 1), " ") != 0) x = "a" + LeftText(ps2000, 1);
    x += Ps2000SubFields(ps2000);
    if (merchant == 0 && (industry == Industry::Hotel || industry == Industry::AutoRental))
        x += "f" + ProcFetch(SummaryType);
    return x;
}

// Group Y of a detail record: the industry's own summary values.
std::string IndustryGroup(int32_t merchant, int32_t industry) {
    std::string y;
    // For a hotel, merchant 0 can send c, e, f1, g and k, while merchant 1 sends c and e. Merchant
    // 1 with mail order sends nothing, because c needs merchant 0 in that industry. Merchant 3
    // outside these four industries sends d alone, and merchant 2 leaves the group empty.
    if ((merchant <= 1 || merchant == 3) &&
        IsOneOf(industry,
                {Industry::MailOrder, Industry::Cruise, Industry::Hotel, Industry::AutoRental})) {
        if ((industry != Industry::Cruise && industry != Industry::MailOrder) || merchant == 0)
            y += "c" + ProcFetch(SummaryE02);
        if (industry != Industry::MailOrder) y += "e" + LeftText(ProcFetch(SummaryAmount1), 4);
        if (ProcFetch(RequestText) == "CN") {
            if (merchant == 3) y += "f2";
            if (merchant == 0) y += "f1";
        }
        if (merchant == 0) {
            const std::string extra = TagValueOrDefault("Cme", "");
            if (!extra.empty()) y += "g" + extra;
            y += "k" + ProcFetch(StoredPreviousTotal);
        }
    } else if (merchant == 3) {
        y = "d" + ProcFetch(SummaryE02);
    }
    return y;
}

}  // namespace

void SettlementTotals() {
    const std::string keys = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    // Position 11 of each half joins the added totals only when both conditions hold; otherwise
    // GroupTotals passes over it.
    const bool withA =
        ProcFetchNum(IndustryClass) == Industry::Retail && ProcFetchNum(CAPendingSwitch) != 0;
    ProcStore(GroupTotals(keys, 0, half, withA) + kFsText + GroupTotals(keys, 1, half, withA),
              BatchTotalsText);
}

void SettlementHeader() {
    ProcStoreNum(900, SettleBlockSize);
    // The first block goes out as A7 and raises this to 1, so the first A8 block carries the
    // number 1.
    State().blocks = 0;
    const std::string header =
        std::string(3, kFs) + "6" + IndustryLetter(ProcFetchNum(IndustryClass)) + "******" +
        kFsText + "NORVA" + LeftText(ProcFetch(LogTitle), 3) + kFsText +
        ProcFetch(BatchTotalsText) + kFsText + ProcFetch(TotalsCount) + kFsText;
    ProcStore(header, SettleHeader);
    ProcStore(header, HostRecord);
    ProcStore(header, ResultText);
}

void DetailRecord() {
    const int32_t link = ProcFetchNum(LinkMode);
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const std::string approval = ProcFetch(StoredApprovalText);
    const std::string reply = ProcFetch(ResponseText);

    std::string prefix, block;
    Proc61TxnPrefix(prefix, block, ProcFetch(MerchantIdText));
    // The record wants the two halves of the expiry swapped: a stored 1227 goes out as 2712.
    const std::string expiry = ProcFetch(SettleExpiry);
    std::string r = ProcFetch(HostRecord) + kFsText + prefix + "," + block + "," +
                    ProcFetch(CardRouting) + "," + MidText(expiry, 3, 2) + LeftText(expiry, 2) +
                    "," + AddNumText(ProcFetch(RequestTotal), ProcFetch(CashbackAmount)) + ",";
    // Debit has one field here, left empty when the cashback is zero. The other links have two,
    // and the second is filled only if it differs from RequestTotal.
    if (link == LinkKind::Debit) {
        if (AmountSign(ProcFetch(CashbackAmount)) != 0) r += ProcFetch(CashbackAmount);
    } else {
        r += ProcFetch(TxnAmount2) + ",";
        if (ProcFetch(RequestTotal) != ProcFetch(StoredSecondValue))
            r += ProcFetch(StoredSecondValue);
    }

    const AnswerValues v = StoredAnswerValues(link, type);
    r += "," + v.k3 + "," + v.k2 + "," + v.k5 + ",";
    if (link == LinkKind::Dial) r += LeftText(approval, 6) + ",";
    r += v.date + v.time + ",";

    if (link == LinkKind::Dial)
        r += "," + StoredProgrammeGroup(merchant, industry) + "," +
             IndustryGroup(merchant, industry) + "," + MidText(approval, 7, 1) + ",";

    r += ProcFetch(SequenceNumber) + ",";
    if (link == LinkKind::Debit) r += LeftText(approval, 6);
    r += ",," + LeftText(GetFieldClean(0), 4);
    if (link == LinkKind::Debit) r += ",";

    std::string last = RightText(reply, 1);
    WriteLog("RecStore:" + last);
    // The listed types end in a blank field whatever the reply holds, because this comes before
    // the separator test. Other types send the reply's last character, and lose the field with its
    // comma when that character is the separator. An empty reply still adds the comma.
    if (IsOneOf(type, {8, 4, 3, 5})) last = " ";
    if (last != kFsText) r += "," + last;

    ProcStoreNum(ProcFetchNum(BlockSignal) + 3, BlockSignal);
    ProcStore(r, HostRecord);
}

void BlockHeader() {
    SettlementState& s = State();
    std::string record = ProcFetch(HostRecord);
    std::string h;
    if (ProcFetchNum(SettleRecordNo) <= 0) {
        h = "A7";
        ProcStoreNum(0, SettleRecordNo);
    } else {
        h = "A8";
        // With the counter at 1 the text becomes the A8 header, a separator, 1, and then the
        // records.
        record = kFsText + std::to_string(s.blocks) + record;
    }
    h += "0000";
    // While BatchEnd is 0 the sixth character becomes 1, so a first block with more to come reads
    // A70001. The last block keeps the 0 and clears SettleState.
    if (ProcFetchNum(BatchEnd) == 0)
        SetMidText(h, 6, 1, "1");
    else
        ProcStoreNum(0, SettleState);
    // Raised after its use above; raising it earlier would shift the number in each A8 block by
    // one.
    ++s.blocks;
    ProcStore(h + record, HostRecord);
    ProcStore(h, MessageBody);
}

void ClosingCheck() {
    if (ProcFetchNum(SettleFlag) != 2 && FindText(ProcFetch(ResponseText), "OK") > 0)
        ProcStore(std::string(), ResponseText);
}

}  // namespace g_module
}  // namespace nvx
