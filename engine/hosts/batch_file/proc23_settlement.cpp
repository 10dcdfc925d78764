// Settlement of processors "A" and "9": the transmit file of fixed
// 200-character records without line ends. A "TBH" header opens each batch,
// each transaction gives a "TAB" detail record and perhaps a "TAA"
// addendum, a "TBT" trailer closes each batch that counted a transaction,
// and one "TFS" trailer ends the file. The file is written beside the final
// name under a unique name of its own, readable by its owner only, and put
// in place once its trailer is in and every write is on the disk, so a run
// that stops half-way or meets a full disk never leaves a file that looks
// complete.
#include <cerrno>
#include <cstring>

#include "batch/batch_helpers.h"
#include "batch/settlement.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/data_paths.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/batch_file/proc23.h"
#include "hosts/fleet/proc71.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "hosts/shared/settle_file.h"
#include "setup/setup.h"

namespace nvx {
namespace batchfile {
namespace {

using hostrec::PlaceAt;

constexpr int32_t kMsgTransmitFile = 501;
constexpr int32_t kMsgHeaderWord = 452;
constexpr int32_t kMsgDescription = 699;
constexpr int32_t kCodeNine = 57;
constexpr int32_t kSetupSection4 = 4;
constexpr int32_t kSetupIdentifierItem = 3;

// The fixed-place amount fields of the detail "TAB" and the addendum "TAA".
constexpr hostrec::AmountField kDetailAmount{"A9", "settlement detail TAB", "amount (36-43)", 8};
constexpr hostrec::AmountField kDetailCharge{"A9", "settlement detail TAB (class 6)",
                                             "extra charge (130-137)", 8, 130};
constexpr hostrec::AmountField kDetailTax{"A9", "settlement detail TAB", "tax (163-168)", 6, 163};
constexpr hostrec::AmountField kDetailRate{"A9", "settlement detail TAB of classes 4 and 5",
                                           "rate (185-189)", 5, 185};
constexpr hostrec::AmountField kAddendumAmount{"A9", "settlement addendum TAA (class 3)",
                                               "amount (40-47)", 8, 40};
constexpr hostrec::AmountField kAddendumSecond{"A9", "settlement addendum TAA (class 3)",
                                               "second amount (120-127)", 8, 120};

struct FileState {
    int32_t fileNo = 0;
    int32_t recordCount = 1;
    bool newBatchPending = true;
    std::string lastMerchant;
    bool failed = false;
    std::string finalName;
    std::string headerText;  // the start text handed to the settlement program
    // Totals of the open batch and of the file.
    int32_t saleCount = 0, creditCount = 0;
    std::string saleAmount, creditAmount;
    int32_t batches = 0, transactions = 0;
    std::string net;
    void ResetBatch() {
        saleCount = creditCount = 0;
        saleAmount.clear();
        creditAmount.clear();
    }
    void ResetFile() {
        batches = transactions = 0;
        net.clear();
    }
};

FileState& S() {
    static FileState state;
    return state;
}

void ResetSettle() {
    FileState& s = S();
    CloseFileNo(s.fileNo);
    // The merchant of the last batch outlives a settlement (and the engine
    // reset of a test starts it afresh).
    s = FileState{};
}
NVX_REGISTER_RESET(ResetSettle);

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

std::string PadCut(const std::string& text, int32_t n) { return LeftText(text + SpaceText(n), n); }

std::string YyMmDd(const std::string& date) {
    const std::string d = DateDigits(date);
    return MidText(d, 5, 2) + LeftText(d, 4);
}

std::string Resolved(std::string name) {
    ResolveDataPath(name, 0, kBaseDataDir);
    return name;
}

// Writes a record of the file, always exactly 200 characters, so that one
// short setup text never shifts every record after it.
void WriteRecord(const std::string& record) {
    FileState& s = S();
    if (s.fileNo == 0) return;
    PrintToFileCounted(s.fileNo, PadCut(record, kRecordLength), s.recordCount);
}

void Refuse(const std::string& why) {
    FileState& s = S();
    // Closed unplaced, the file beside its name goes.
    CloseFileNo(s.fileNo);
    s.failed = true;
    hostrec::RefuseSettleFile(why);
}

std::string BatchHeader(const std::string& entry) {
    FileState& s = S();
    // The identifier keeps its ten places whatever the length of the setup
    // text, so the fields after it stay where the host reads them.
    std::string r = "TBH" + FormatSignedNum(s.recordCount, 6) +
                    PadCut(MidTextFrom(KeyedText(kSetupSection4, kSetupIdentifierItem), 3), 10) + SpaceText(11) +
                    PadCut(MidText(entry, 19, 5), 5) + PadCut(ProcFetch(SettleBatchRef), 3) +
                    SpaceText(6) + YyMmDd("~") + PadCut(MidText(entry, 24, 3), 3) + SpaceText(147);
    r = PadCut(r, kRecordLength);
    const int32_t cls = Num(IndustryClass);
    if (cls == Industry::Airline || cls == Industry::Travel)
        PlaceAt(r, 25, PadCut(MidText(entry, 43, 3), 3));
    if (cls == Industry::Airline) PlaceAt(r, 58, PadCut(MidText(entry, 46, 6), 6));
    return r;
}

// The value of a tagged field found through the form's tag list, empty when
// the request does not carry it as a field.
std::string TaggedFieldValue(const std::string& tag, int32_t& field) {
    std::string list = tag;
    field = FindTagValue(list);
    return field >= 0 ? GetField(field) : std::string();
}

std::string IndicatorDigit(const std::string& key, std::initializer_list<std::pair<int32_t, char>> rows,
                           char none) {
    for (const auto& [message, digit] : rows) {
        const std::string text = MessageText(message);
        if (!text.empty() && FindText(key, text) > 0) return std::string(1, digit);
    }
    return std::string(1, none);
}

void ClassFourFive(std::string& r) {
    const std::string key = UpperText(GetFieldClean(0) + " " + GetFieldClean(1));
    PlaceAt(r, 153, ProcFetch(SummaryE02), 10);
    PlaceAt(r, 182, "00000000");
    const std::string first =
        IndicatorDigit(key, {{415, '0'}, {408, '2'}, {410, '3'}, {414, '4'}, {403, '5'}, {416, '6'}, {411, '7'}},
                       '1');
    if (first != "1") PlaceAt(r, 130, SpaceText(23));
    PlaceAt(r, 169, first);
    const std::string second = ProcFetch(RequestText) == "CN"
                                   ? std::string("2")
                                   : IndicatorDigit(key, {{406, '3'}, {405, '4'}, {407, '5'}, {412, '6'}}, '1');
    if (second != "1") PlaceAt(r, 130, SpaceText(23));
    PlaceAt(r, 170,
            ProcFetch(SummaryAmount1) + ProcFetch(SummaryAmount2) + ProcFetch(SummaryTotal) + second, 15);
    hostrec::PlaceAmount(r, kDetailRate, ProcFetch(SummaryCmr));
}

void ClassSevenEight(std::string& r, int32_t cls) {
    int32_t field = -1;
    const std::string a01 = TaggedFieldValue("A01", field);
    PlaceAt(r, 31, field >= 0 && a01 == ProcFetch(YesLetter) ? "12" : "00");
    if (cls == Industry::Airline) {
        PlaceAt(r, 111, SpaceText(90));
        PlaceAt(r, 115, TagValueOrDefault("a02", ""), 8);
        PlaceAt(r, 123, MessageText(Num(TxnType) == TxnKind::Return ? 531 : 547), 3);
        PlaceAt(r, 126, TagValueOrDefault("a03", ""), 14);
        PlaceAt(r, 140, ProcFetch(MerchantCity), 13);
        PlaceAt(r, 153, ProcFetch(MerchantState), 2);
    } else {
        PlaceAt(r, 130, TagValueOrDefault("t01", ProcFetch(MerchantMode)), 23);
        PlaceAt(r, 153, TagValueOrDefault("am4", ""), 10);
        PlaceAt(r, 169, TagValueOrDefault("a03", ""), 14);
    }
}

void ClassTwelve(std::string& r) {
    int32_t field = -1;
    TaggedFieldValue("c01", field);
    const int32_t n = field > -1 ? field : Num(AmountField) + 2;
    PlaceAt(r, 130, SpaceText(71));
    int32_t at = 47;
    PutFieldsAt(r, at, n, n + 1);
    at = 130;
    PutFieldsAt(r, at, n + 2, n + 9);
}

std::string TagFieldsText(const std::string& list) {
    std::string tags = list, text;
    AppendTagFields(tags, text, 3);
    return text;
}

std::string Addendum(int32_t cls, int32_t f, const std::string& description) {
    std::string a = PadCut("TAA" + FormatSignedNum(S().recordCount, 6), kRecordLength);
    PlaceAt(a, 10, ProcFetch(CardRouting), 19);
    if (cls == Industry::AutoRental) {
        PlaceAt(a, 29, TagFieldsText("CMdCMeCMfCMgCMhcmecmfcmgCMN"), 80);
    } else if (cls == Industry::Airline) {
        PlaceAt(a, 29, TagFieldsText("a01a02a03a04a05a06a07a08a09a10a11"), 85);
    } else if (cls == Industry::Restaurant) {
        const std::string marker = MessageText(413);
        PlaceAt(a, 32, MessageText(!marker.empty() && FindText(description, marker) > 0 ? 401 : 409), 8);
        hostrec::PlaceAmount(a, kAddendumAmount, ProcFetch(TxnAmount));
        PlaceAt(a, 80, "00000000");
        if (Num(Amount2Field) != -1) {
            PlaceAt(a, 112, MessageText(17), 8);
            hostrec::PlaceAmount(a, kAddendumSecond, ProcFetch(TxnAmount2));
        } else {
            PlaceAt(a, 120, "00000000");
        }
    } else if (f >= 0) {
        // A marker inside field 0 names no fields of its own: the four
        // places stay blank.
        for (int32_t k = 0; k < 4; ++k) PlaceAt(a, 29 + 40 * k, GetField(f + k), 40);
    }
    return a;
}

void DetailRecords(Call& c) {
    FileState& s = S();
    const int32_t type = Num(TxnType);
    const bool credit = type == TxnKind::Return || type == TxnKind::VoidOrForce;
    if (type == TxnKind::Return) ProcStore("000000", StoredApprovalText);
    std::string approval = TrimLeftText(ProcFetch(StoredApprovalText));
    approval = approval.empty() ? std::string("999999") : PadCut(approval, 6);
    const std::string& entry = c.entrySetup;
    std::string r = "TAB" + FormatSignedNum(s.recordCount, 6) + SpaceText(24) + "0" +
                    (credit ? "6" : "5") +
                    hostrec::AmountText(kDetailAmount, GetFieldAmount(Num(AmountField))) +
                    PadCut(MidText(entry, 24, 3), 3) + SpaceText(8) + approval +
                    YyMmDd(ProcFetch(TxnDate)) + SpaceText(134);
    r = PadCut(r, kRecordLength);
    PlaceAt(r, 12, ProcFetch(CardRouting), 22);
    if (Num(ExpiryField) != -1) {
        // The request's expiry field is year-first already.
        PlaceAt(r, 86, GetField(Num(ExpiryField)), 4);
    }
    PlaceAt(r, 90, UpperText(ProcFetch(MerchantId)), 21);
    const int32_t cls = Num(IndustryClass);
    if (cls != Industry::Airline) {
        PlaceAt(r, 110, ProcFetch(MerchantCity), 18);
        PlaceAt(r, 128, ProcFetch(MerchantState), 2);
    }
    std::string ref = TagValueOrDefault("cmO", "");
    if (ref.empty()) ref = GetField(1);
    if (ref.empty()) ref = ProcFetch(SummaryE02);
    const bool purchase = Num(PurchaseCardLevel) != 0 || Num(SettleProcessorCode) == kCodeNine;
    std::string description;
    if (cls == Industry::AutoRental) {
        PlaceAt(r, 71, ref, 9);
        const std::string charge = TagValueOrDefault("CME", "");
        hostrec::PlaceAmount(r, kDetailCharge, charge);
        if (AmountSign(charge) != 0) PlaceAt(r, 138, "A");
        PlaceAt(r, 139, ProcFetch(SequenceNumber), 8);
    } else {
        const std::string nine = LeftText(ref, 9);
        PlaceAt(r, 71, SpaceText(9 - TextLength(nine)) + nine);
        if (purchase) {
            description = TrimLeftText(GetField(1));
        } else if (cls == Industry::Travel) {
            description = SpaceText(23);
        } else if (cls == Industry::Cruise || cls == Industry::Hotel) {
            description = GetFieldClean(0) + " " + GetField(1);
        } else {
            description = ProcFetch(MerchantMode);
            if (description.empty()) description = PadCut(MessageText(kMsgDescription), 17);
        }
        PlaceAt(r, 130, description, 23);
        if (purchase) PlaceAt(r, 147, TagValueOrDefault("am5CmZZIP", ""), 6);
        hostrec::PlaceAmount(r, kDetailTax, NormalizeAmount(ProcFetch(SummaryTax)));
        if (cls == Industry::Cruise || cls == Industry::Hotel)
            ClassFourFive(r);
        else if (cls == Industry::Airline || cls == Industry::Travel)
            ClassSevenEight(r, cls);
        else if (cls == Industry::Communication)
            ClassTwelve(r);
    }
    r = UpperText(r);

    std::string list = "am2am6";
    int32_t f = FindTagValue(list);
    if (f > -1) {
        bool allBlank = true;
        for (int32_t k = 0; k < 4; ++k)
            if (!TrimRightText(GetField(f + k)).empty()) allBlank = false;
        if (allBlank) f = -1;
    }
    if (cls == Industry::Airline || cls == Industry::Restaurant || cls == Industry::AutoRental ||
        f != -1) {
        WriteRecord(r);
        c.record = Addendum(cls, f, description);
    } else {
        c.record = r;
    }
}

}  // namespace

std::vector<hostrec::RecordAmount> DetailAmounts() {
    auto cls = [] { return Num(IndustryClass); };
    return {
        {kDetailAmount, [] { return GetFieldAmount(Num(AmountField)); }},
        {kDetailCharge,
         [cls] {
             return cls() == Industry::AutoRental ? TagValueOrDefault("CME", "") : std::string();
         }},
        // Class 6 puts its rental data where the tax stands, and classes 8
        // and 12 blank those places for their own: their records carry no
        // tax, and a tax they do not carry refuses nothing.
        {kDetailTax,
         [cls] {
             const int32_t k = cls();
             return k == Industry::AutoRental || k == Industry::Airline ||
                            k == Industry::Communication
                        ? std::string()
                        : NormalizeAmount(ProcFetch(SummaryTax));
         }},
        {kAddendumAmount,
         [cls] { return cls() == Industry::Restaurant ? ProcFetch(TxnAmount) : std::string(); }},
        // Classes 4 and 5 put the stay's rate ("Cmr") in their records.
        {kDetailRate,
         [cls] {
             const int32_t k = cls();
             return k == Industry::Cruise || k == Industry::Hotel ? ProcFetch(SummaryCmr)
                                                                  : std::string();
         }},
        {kAddendumSecond, [cls] {
             return cls() == Industry::Restaurant && Num(Amount2Field) != -1 ? ProcFetch(TxnAmount2)
                                                                             : std::string();
         }}};
}

void SettlementStart(Call& c) {
    // A record that cannot hold an amount of its transaction would settle
    // another sum: the batch is looked over before the file is opened, and
    // one amount too wide refuses the run with the batch kept whole.
    const std::string wide = hostrec::FirstWideBatchAmount(DetailAmounts());
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        c.record.clear();
        return;
    }
    FileState& s = S();
    CloseFileNo(s.fileNo);
    const std::string lastMerchant = s.lastMerchant;
    // A run that stopped half-way leaves counts that belong to no file: a
    // new file never starts with the trailer of an old batch.
    s = FileState{};
    s.lastMerchant = lastMerchant;
    s.finalName = Resolved(NumToText(-kMsgTransmitFile));
    // Card numbers: the file is its owner's alone.
    int32_t failed = OpenBesideFileNo(s.finalName, OpenWriteBinary, s.fileNo);
    if (failed == ENOENT) {
        // A data directory not made yet is made, as any file opened there.
        MakePathDirs(s.finalName);
        failed = OpenBesideFileNo(s.finalName, OpenWriteBinary, s.fileNo);
    }
    if (failed != 0) {
        Refuse(s.finalName + " not opened: " + std::strerror(failed));
        return;
    }
    std::string now;
    c.record = MessageText(kMsgHeaderWord) + YyMmDd("~") + LeftText(CompactTime(now), 4) + "000" + "AMX" +
               PadCut(MidText(c.entrySetup, 17, 2), 2) + PadCut(LeftText(c.entrySetup, 6), 6) + SpaceText(167);
    s.headerText = c.record;
    s.newBatchPending = true;
    ProcStoreNum(50, SettleBlockSize);
    ProcStore("00", MessageBody);
    s.recordCount = 1;
    std::string none;
    KeepBatchTotals(s.fileNo, 0, s.recordCount, none);
}

void SettlementRecord(Call& c) {
    FileState& s = S();
    if (s.failed || s.fileNo == 0) {
        c.record.clear();
        return;
    }
    const std::string field0 = GetField(0);
    std::string code = "0001";
    const int32_t p = FindText(field0, "~");
    if (p != 0 && MidText(field0, p + 5, 1) == "~") {
        code = MidText(field0, p + 1, 4);
        if (!s.lastMerchant.empty() && s.lastMerchant != code) {
            std::string key = MidText(field0, p, 6);
            ReadSetup(key);
            s.newBatchPending = true;
            c.entrySetup = KeyedText(2, Num(SettleEntry));
        }
    }
    if (field0 == "NEW BATCH") {
        ProcStore(ZeroPadText(FormatSignedNum(TextToNum(ProcFetch(SettleBatchRef)) + 1, 4), 3), SettleBatchRef);
        s.newBatchPending = true;
    }
    if (s.newBatchPending) {
        std::string trailer;
        KeepBatchTotals(s.fileNo, -1, s.recordCount, trailer);
        ProcStore("01", MessageBody);
        std::string header = BatchHeader(c.entrySetup);
        WriteRecord(header);
        SetMidText(header, 2, 2, "BT");
        ProcStore(header, SettleHeader);
        s.newBatchPending = false;
        s.lastMerchant = code;
    }
    std::string none;
    KeepBatchTotals(s.fileNo, 1, s.recordCount, none);
    DetailRecords(c);
}

void SettlementWrite(Call& c) {
    FileState& s = S();
    c.work = "0";
    if (s.failed || s.fileNo == 0) {
        ProcStoreNum(0, SettleGoOn);
        return;
    }
    if (Num(SettleTextEmpty) != 0) {
        std::string trailer;
        KeepBatchTotals(s.fileNo, -1, s.recordCount, trailer);
        const std::string batchTrailer = ProcFetch(SettleHeader);
        const std::string reference = TextLength(c.entrySetup) > 33 ? MidText(c.entrySetup, 33, 10)
                                                                    : MidText(batchTrailer, 10, 10);
        int32_t dayOfYear = 0, dayNumber = 0;
        SplitDate(DateDigits("~"), dayOfYear, dayNumber);
        std::string totals;
        KeepBatchTotals(s.fileNo, 2, s.recordCount, totals);
        SetMidText(totals, 11, 6, PadCut(LeftText(ProcFetch(NextBatchNumber), 6), 6));
        SetMidText(totals, 17, 3, FormatSignedNum(dayOfYear, 3));
        c.record = "TFS" + totals + PadCut(reference, 10) + PadCut(LeftText(c.entrySetup, 6), 6) + SpaceText(141);
        s.newBatchPending = true;
        ProcStore("99", MessageBody);
        c.work = "~";
        ProcStoreNum(0, SettleState);
    } else if (Num(SettleRecordNo) == -1) {
        ProcStoreNum(1, SettleRecordNo);
    }
    // The start text belongs to the settlement program, never to the file.
    if (!c.record.empty() && c.record != s.headerText) WriteRecord(c.record);
    if (c.work == "~") {
        // A file that lost a record is never carried to the host: the run
        // is refused and the batch stays open.
        if (const std::string failed = PlaceFileNo(s.fileNo); !failed.empty()) {
            Refuse(failed);
            c.work = "0";
        }
    }
}

void SettlementTotals(Call&) {
    const std::string keys = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    std::string sumA, sumB;
    static constexpr int32_t kOffsets[] = {1, 5, 9, 10, 11, 13, 2, 3, 8, 17};
    for (int32_t i = 0; i < 2; ++i) {
        for (size_t k = 0; k < std::size(kOffsets); ++k) {
            std::string total;
            AmountTotals(0, 20, CharCodeAt(keys, i * half + kOffsets[k]), total);
            const std::string value = NumToText(TextToNum(total));
            if (k < 7)
                sumA = AddNumText(sumA, value);
            else
                sumB = AddNumText(sumB, value);
        }
    }
    ProcStore(sumB, TotalsCount);
    ProcStore(sumA, BatchSaleCount);
}

}  // namespace batchfile

void KeepBatchTotals(int32_t fileNo, int32_t mode, int32_t& recordCount, std::string& record) {
    using batchfile::S;
    auto& s = S();
    if (mode == 1) {
        const std::string amount = GetFieldAmount(ProcFetchNum(AmountField));
        const int32_t type = ProcFetchNum(TxnType);
        if (type == TxnKind::Return || type == TxnKind::VoidOrForce) {
            ++s.creditCount;
            s.creditAmount = AddNumText(s.creditAmount, amount);
        } else {
            ++s.saleCount;
            s.saleAmount = AddNumText(s.saleAmount, amount);
        }
        return;
    }
    if (mode == 2) {
        record = FormatSignedNum(recordCount, 6) + FormatSignedNum(s.batches, 4) + std::string(12, '0') +
                 FormatSignedNum(s.transactions, 6) + FormatAmountField(s.net, 12);
        return;
    }
    if (s.saleCount != 0 || s.creditCount != 0) {
        record = batchfile::PadCut(ProcFetch(SettleHeader), batchfile::kRecordLength);
        const std::string batchNet = SubNumText(s.saleAmount, s.creditAmount);
        hostrec::PlaceAt(record, 4, FormatSignedNum(recordCount, 6));
        hostrec::PlaceAt(record, 51, FormatSignedNum(s.saleCount, 6));
        hostrec::PlaceAt(record, 57, FormatSignedAmount(s.saleAmount, 12));
        hostrec::PlaceAt(record, 69, FormatSignedNum(s.creditCount, 6));
        hostrec::PlaceAt(record, 75, FormatSignedAmount(s.creditAmount, 12));
        hostrec::PlaceAt(record, 87, FormatSignedNum(s.saleCount + s.creditCount, 6));
        hostrec::PlaceAt(record, 93, FormatAmountField(batchNet, 12));
        ++s.batches;
        s.transactions += s.saleCount + s.creditCount;
        s.net = AddNumText(s.net, batchNet);
        if (fileNo != 0) PrintToFileCounted(fileNo, record, recordCount);
        ProcStore(record, SettleHeader);
    }
    if (mode == 0 || mode == -1) s.ResetBatch();
    if (mode == 0) s.ResetFile();
}

void PutFieldsAt(std::string& record, int32_t& at, int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
        int32_t width = NumGrid(0, n, 1);
        std::string text = GetField(n);
        if (NumGrid(0, n, 4) == 2) {
            text = batchfile::YyMmDd(text);
            width = 6;
        }
        if (width > 0) hostrec::PlaceAt(record, at, text, width);
        at += width > 0 ? width : 0;
    }
}

}  // namespace nvx
