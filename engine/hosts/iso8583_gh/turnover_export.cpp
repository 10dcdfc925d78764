// The turnover file of variant G/Z merchants that settle without online
// totals: a header record, the detail records of the batch in two groups
// (C: everything but refunds, D: refunds), each group closed by a trailer,
// written while the settlement walks the batch; then the file is carried to
// the host as a fixed sequence of transfer blocks, one per settlement step.
#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/neighbour_services.h"

namespace nvx {

namespace {

constexpr int32_t kRecordWidth = 128;
// Ten characters wider than the other records, so a line item's tag text can run to position 138
// instead of 128.
constexpr int32_t kLineItemWidth = 138;
constexpr int32_t kTurnoverFileMessage = -501;
constexpr int32_t kCapturedTags = 570;
constexpr int32_t kLineItemTags = 569;
// The one state in which Step writes records to the file; in the states after it, records are
// blocks for the host. The caller holds the state between calls.
constexpr int32_t kCollecting = -1;

// Transfer states after collecting.
constexpr int32_t kOpeningSent = 1;
constexpr int32_t kSendingLines = 2;
constexpr int32_t kEndSent = 3;
constexpr int32_t kClosingSent = 4;

// Lives from one settlement call to the next. A fileNo of 0 means no file is open; groupPass is 0
// while sales are taken and 1 once the refunds are; byteCount ends up in the file header block
// sent to the host.
struct TurnoverState {
    int32_t fileNo = 0;
    int64_t byteCount = 0;
    int32_t recordCount = 0;
    int32_t trailerNo = 0;
    int32_t groupPass = 0;
    bool failed = false;  // the file could not be written or read back
    std::string failure;  // what failed, when it is known
    void reset() {
        // The file must be closed before the state is overwritten, since its number is lost with
        // it.
        if (fileNo != 0) CloseFileNo(fileNo);
        *this = TurnoverState{};
    }
};

// Built on first use, so a reset that runs early still finds a constructed state.
TurnoverState& State() {
    static TurnoverState s;
    return s;
}

void ResetTurnover() { State().reset(); }
NVX_REGISTER_RESET(ResetTurnover);

// What every call reads.
struct Call {
    int32_t type = 0;
    Text sequence;
    int32_t purchaseLevel = 0;
    int32_t rangeValue = 0;
    int32_t merchant = 0;
    Text batchRef;
    Text setup;
    bool online = false;
};

// Read anew on every operation, because the transaction slots change as the batch is walked. The
// merchant's setup line decides online, and online turns off the whole file path in Start,
// OneTransaction and Step.
Call ReadCall() {
    Call c;
    c.type = ProcFetchNum(TxnType);
    c.sequence = ProcFetch(SequenceNumber);
    c.purchaseLevel = ProcFetchNum(PurchaseCardLevel);
    c.rangeValue = ProcFetchNum(PurchaseCardFlag);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.batchRef = FormatSignedAmount(ProcFetch(SettleBatchRef), 4);
    c.setup = KeyedText(2, c.merchant);
    c.online = gh::OnlineTotals(c.setup);
    return c;
}

Text Digits(const Text& amount, int32_t width) { return FormatSignedAmount(amount, width); }

Text Today() { return DateWithSlash("~"); }

// The merchant's code among the card-range lines, "99" when it has none.
Text MerchantCode(int32_t merchant) {
    // An entry is "~", the merchant in two characters, then the code in two. For merchant 12 and
    // the list "~1245" the entry is found at 1 and the code is read at 4, giving "45". A code cut
    // short by the end of the list also gives "99".
    const Text list = ProcFetch(BinKeyList);
    const int32_t at = FindText(list, "~" + FormatSignedNum(merchant, 2));
    if (at == 0) return "99";
    const Text code = MidText(list, at + 3, 2);
    return TextLength(code) == 2 ? code : Text("99");
}

// Positions count from 1 and the fields join without gaps up to 122; the rest of the 128 stays
// blank. The counts and sums come from the settlement's total slots, not from the records written,
// so those slots must be filled before the start.
Text HeaderRecord(const Call& c) {
    Text r = SpaceText(kRecordWidth);
    const Text date = Today();
    Text now;
    const int32_t saleCount = ProcFetchNum(BatchSaleCount);
    const int32_t refundCount = ProcFetchNum(TotalsCount);
    // Counts the details plus one trailer for each group, without the header itself: 3 sales and 2
    // refunds give 7, 3 sales alone give 4.
    const int32_t records = saleCount + refundCount + (saleCount != 0 && refundCount != 0 ? 2 : 1);
    const Text total = ProcFetch(BatchTotalAmount);
    gh::PutAt(r, 1, 4, "UMS0");
    gh::PutAt(r, 5, 2, MerchantCode(c.merchant));
    gh::PutAt(r, 7, 6, date);
    gh::PutAt(r, 13, 6, CompactTime(now));
    gh::PutAt(r, 19, 3, MidText(c.setup, 28, 3));
    gh::PutAt(r, 22, 10, LeftText(c.setup, 10));
    gh::PutAt(r, 32, 2, LeftText(date, 2));
    gh::PutAt(r, 34, 4, c.batchRef);
    gh::PutAt(r, 38, 1, "M");
    gh::PutAt(r, 39, 6, FormatSignedNum(records, 6));
    gh::PutAt(r, 45, 6, FormatSignedNum(refundCount, 6));
    gh::PutAt(r, 51, 6, FormatSignedNum(saleCount, 6));
    gh::PutAt(r, 57, 15, Digits(ProcFetch(TotalsSubAmount), 15));
    gh::PutAt(r, 72, 15, Digits(ProcFetch(TotalsNetAmount), 15));
    // The sign has a place of its own and the amount follows without one; a zero total carries
    // "+".
    gh::PutAt(r, 87, 1, AmountSign(total) == -1 ? "-" : "+");
    gh::PutAt(r, 88, 15, Digits(AbsNumText(total), 15));
    gh::PutAt(r, 103, 20, UpperText(ProcFetch(MerchantId)));
    return r;
}

// The first three characters are the group (C or D), "E" and the kind, "B" or "X" as
// OneTransaction chose it. Positions 95 onward depend on the purchase card level: a city and the
// E02 tag value when it is set, otherwise field 0 as one text of 30.
Text DetailRecord(const Call& c, const Text& group, const Text& kind) {
    Text r = group + "E" + kind + SpaceText(kRecordWidth - 3);
    gh::PutAt(r, 4, 19, GetField(ProcFetchNum(AccountField)));
    gh::PutAt(r, 23, 6, DateWithSlash(ProcFetch(TxnDate)));
    gh::PutAt(r, 29, 12, Digits(ProcFetch(TxnAmount), 12));
    gh::PutAt(r, 41, 9, Digits(c.sequence, 9));
    gh::PutAt(r, 50, 6, LeftText(ProcFetch(StoredApprovalText), 6));
    // The postal code the host exchange kept for address verification.
    gh::PutAt(r, 60, 5, ProcFetch(AvsZip));
    gh::PutAt(r, 65, 30, GetField(1));
    if (c.purchaseLevel != 0) {
        gh::PutAt(r, 95, 13, ProcFetch(MerchantCity));
        gh::PutAt(r, 108, 16, TagValueOrDefault("E02", GetField(0)));
    } else {
        gh::PutAt(r, 95, 30, GetFieldClean(0));
    }
    gh::PutAt(r, 56, 2, ProcFetchNum(CardParseResult) == 0 ? "10" : "00");
    return r;
}

// The request fields of a tag list, as far as they reach from position 13.
void PutTagFields(Text& r, int32_t messageNo, int32_t merchant) {
    Text tags;
    std::string list = MessageText(messageNo);
    AppendTagFields(list, tags, merchant);
    // The width follows the record: 116 characters in a record of 128, 126 in a line item of 138.
    gh::PutAt(r, 13, TextLength(r) - 12, tags);
}

Text CapturedRecord(const Call& c) {
    Text r = "EP1" + SpaceText(kRecordWidth - 3);
    gh::PutAt(r, 4, 9, Digits(c.sequence, 9));
    // The tag text is laid over everything from position 13 to the end, so it has to go in before
    // the fields at 31 and 114, which take their places out of it.
    PutTagFields(r, kCapturedTags, c.merchant);
    gh::PutAt(r, 31, 13, ProcFetch(MerchantMode));
    gh::PutAt(r, 114, kRecordWidth - 113, GetFieldClean(0));
    return r;
}

Text LineItemRecord(const Call& c) {
    Text r = "EP2" + SpaceText(kLineItemWidth - 3);
    gh::PutAt(r, 4, 9, Digits(c.sequence, 9));
    PutTagFields(r, kLineItemTags, c.merchant);
    return r;
}

// Step raises trailerNo before the call, so the first trailer of a file is number 1. The number
// stands twice, at 4 and at 33.
Text TrailerRecord(const Call& c, const Text& group, int32_t count) {
    const TurnoverState& st = State();
    Text r = SpaceText(kRecordWidth);
    gh::PutAt(r, 1, 1, group);
    gh::PutAt(r, 2, 2, "PN");
    gh::PutAt(r, 4, 3, FormatSignedNum(st.trailerNo, 3));
    gh::PutAt(r, 7, 6, FormatSignedNum(count, 6));
    gh::PutAt(r, 13, 16, MidText(KeyedText(4, c.merchant), 9, 16));
    gh::PutAt(r, 29, 4, c.batchRef);
    gh::PutAt(r, 33, 3, FormatSignedNum(st.trailerNo, 3));
    gh::PutAt(r, 36, 6, Today());
    gh::PutAt(r, 42, 15, Digits(ProcFetch(TotalsNetAmount), 15));
    gh::PutAt(r, 57, 4, MidText(c.setup, 36, 4));
    return r;
}

// Builds the text from numbers, so that zero bytes count as part of it instead of ending it as
// they would in a string literal.
Text Bytes(std::initializer_list<int> values) {
    Text t;
    for (int v : values) t.push_back(static_cast<char>(v));
    return t;
}

// Always 32 bytes. Indexing counts from 0 while PutAt counts from 1: b[10] is position 11,
// directly before the field at 12, and b[21] is position 22, directly before the field at 23.
Text OpeningBlock(const Call& c) {
    Text b = Bytes({1, 2, 0, 0x80}) + Text(28, '\0');
    b[10] = 0x0A;
    gh::PutAt(b, 12, 10, LeftText(c.setup, 10));
    b[21] = 0x0A;
    gh::PutAt(b, 23, 10, MidText(c.setup, 16, 10));
    return b;
}

// Always 33 characters, a blank and then the name filled up or cut to 32, so that whatever follows
// in the block keeps its place.
Text PaddedName(const Text& name) {
    Text t = " " + name;
    t.resize(33, ' ');
    return t;
}

// Valid only once collecting is over, because it carries the final byte count.
Text FileHeaderBlock(const Call& c) {
    const uint32_t n = static_cast<uint32_t>(State().byteCount);
    Text b = Bytes({1, 2, 1, 1});
    // The added blanks make this four characters even when the batch reference is shorter, so the
    // bytes behind it do not shift.
    b += LeftText(c.batchRef + "    ", 4);
    b += Text(5, '\0') + Bytes({1, 0});
    b += PaddedName("NORVALEX");
    b += Bytes({0});
    // The byte count as four bytes, highest first: 1000 goes out as 0, 0, 3, 0xE8.
    b += Bytes({static_cast<int>((n >> 24) & 0xFF), static_cast<int>((n >> 16) & 0xFF),
                static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
    b += Bytes({0, 0x80});
    b += PaddedName("NORVALEX_UMSATZDATEN");
    return b;
}

Text TurnoverFileName() { return NumToText(kTurnoverFileMessage); }

// The file's place on disk.
std::string TurnoverPath() {
    // The result in missing is not looked at: the path is needed for writing too, when the file
    // may not be there yet.
    std::string path = TurnoverFileName();
    int32_t missing = 0;
    CheckFileExists(path, missing);
    return NativeFileName(path);
}

// The file holds full card numbers: it is written beside its name, readable
// by its owner only, and put in place once its last record is in and on the
// disk (PlaceTurnover); it is read back from its name.
void OpenTurnover(int32_t mode) {
    TurnoverState& st = State();
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    st.fileNo = 0;
    int32_t failed = 0;
    if (mode == OpenWrite)
        failed = OpenBesideFileNo(TurnoverPath(), OpenWrite, st.fileNo);
    else
        OpenFileRetry(TurnoverFileName(), mode, st.fileNo, failed);
    // A failure is only noted here. Step finds the mark and refuses the settlement, so callers
    // that go on to build a record do no harm to the host's side.
    if (failed != 0 || st.fileNo == 0) {
        WriteLog("Turnover file not opened:" + TurnoverFileName());
        st.fileNo = 0;
        st.failed = true;
    }
}

// A turnover that lost a record (a full disk) would settle another sum
// than the batch's: it is not put in place, and the settlement is refused.
void PlaceTurnover() {
    // Must run before the file is opened for reading, which goes by the file's final name.
    // PlaceFileNo answers with an empty text on success and with the reason otherwise.
    TurnoverState& st = State();
    if (st.fileNo == 0) return;
    if (const std::string failed = PlaceFileNo(st.fileNo); !failed.empty()) {
        WriteLog("Turnover file not written: " + failed);
        st.failed = true;
        st.failure = failed;
    }
}

void Start(const Call& c, Text& record) {
    TurnoverState& st = State();
    // With online totals no file is made; the single "X" is too short to be taken for a record.
    if (c.online) {
        record = "X";
        ProcStoreNum(-1, SettleRecordNo);
        ProcStoreNum(1, SettleBlockSize);
        return;
    }
    // Cleared before the open, which may set it again; the other way round a failed open would be
    // lost.
    st.failed = false;
    OpenTurnover(OpenWrite);
    st.byteCount = 0;
    st.recordCount = 0;
    st.trailerNo = 0;
    record = HeaderRecord(c);
    ProcStoreNum(50, SettleBlockSize);
    st.groupPass = 0;
}

// Turns the batch's current transaction into the record that Step writes. In pass 0 a sale becomes
// "CEB..." and a refund is skipped; in pass 1 it is the other way round, with "DEB..." for the
// refund.
void OneTransaction(const Call& c, Text& record, Text& result) {
    if (c.online) {
        record = "X";
        return;
    }
    // Line items are taken before the group is worked out, so the pass has no say over them.
    if (LeftText(ProcFetch(RequestText), 1) == "P") {
        record = LineItemRecord(c);
        return;
    }
    const int32_t pass = State().groupPass;
    Text group;
    if (pass == 0 && c.type != TxnKind::Return) group = "C";
    if (pass == 1 && c.type == TxnKind::Return) group = "D";
    if (group.empty()) {
        // One character marks a transaction of the other group: Step writes only records longer
        // than that.
        record = "~";
        return;
    }
    result = "B";
    // Such a transaction yields two records: the captured one goes through the send queue, and the
    // detail, marked "X" instead of "B", is returned as usual.
    if (c.merchant == 0 && c.purchaseLevel != 0 && c.rangeValue != 0) {
        ProcStore(CapturedRecord(c), SendQueue);
        result = "X";
    }
    record = DetailRecord(c, group, result);
}

// Without its file the turnover cannot reach the host whole: the settlement
// is refused instead of sending part of it, or nothing.
void RefuseWithoutFile(Text& record, int32_t& state, Text& result) {
    // Clears the record and sets the state to 0 as well as stopping the settlement, so no block is
    // left over for the caller to send.
    TurnoverState& st = State();
    WriteLog("Settlement refused: turnover file not available");
    RefuseSettlementFile(st.failure.empty() ? std::string("turnover file not available")
                                            : st.failure);
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    ProcStoreNum(0, SettleGoOn);
    record.clear();
    state = 0;
    result = "0";
}

// Moves the settlement on by one record or block. The slot SettleTextEmpty decides: when it is
// set, the state picks the next record; when it is not, the record passed in goes straight to the
// common end, which is how header and details reach the file.
void Step(const Call& c, Text& record, int32_t& state, Text& result) {
    TurnoverState& st = State();
    if (c.online) {
        result = "1";
        if (ProcFetchNum(SettleTextEmpty) != 0) {
            record = ProcFetch(SettleHeader);
            state = 0;
        } else if (ProcFetchNum(SettleRecordNo) < 0) {
            state = 0;
        }
        return;
    }
    // Checked on each call, since the open in Start may have failed without its caller being told.
    if (st.failed) {
        RefuseWithoutFile(record, state, result);
        return;
    }
    if (ProcFetchNum(SettleTextEmpty) != 0) {
        switch (state) {
            case kCollecting: {
                const int32_t countC = ProcFetchNum(BatchSaleCount);
                const int32_t countD = ProcFetchNum(TotalsCount);
                const int32_t recordNo = ProcFetchNum(SettleRecordNo);
                Text group;
                int32_t count = 0;
                // Record number -1 admits the sales trailer. The number is set to 0 below, so the
                // next visit falls through to the refunds or to the end.
                if (countC != 0 && recordNo == -1) {
                    group = "C";
                    count = countC;
                } else if (st.groupPass == 0 && countD != 0) {
                    // Setting the pass lets OneTransaction take refunds and keeps this branch from
                    // running twice. The D trailer is written in this same call, and so stands in
                    // the file ahead of the refund details.
                    st.groupPass = 1;
                    group = "D";
                    count = countD;
                } else {
                    PlaceTurnover();
                    if (st.failed) {
                        RefuseWithoutFile(record, state, result);
                        return;
                    }
                    if (st.byteCount == 0) {
                        // Nothing was written: nothing goes to the host.
                        record.clear();
                        state = 0;
                    } else {
                        // The second open is for reading: the finished file is sent back line by
                        // line in the states that follow.
                        OpenTurnover(OpenRead);
                        if (st.failed) {
                            RefuseWithoutFile(record, state, result);
                            return;
                        }
                        record = OpeningBlock(c);
                        state = kOpeningSent;
                    }
                }
                if (!group.empty()) {
                    ++st.trailerNo;
                    record = TrailerRecord(c, group, count);
                    // At -1 the walk has not moved past the start, so there is nothing to rewind;
                    // this is the case of a batch with refunds only.
                    if (recordNo != -1) {
                        // The batch is read again for the refunds.
                        int32_t start = 0;
                        NextBatchTransaction(start);
                    }
                    ProcStoreNum(0, SettleRecordNo);
                }
                break;
            }
            case kOpeningSent:
                record = FileHeaderBlock(c);
                // Kept because the closing block after the last line is this same header with one
                // byte changed.
                ProcStore(record, SettleHeader);
                state = kSendingLines;
                break;
            case kSendingLines: {
                Text line;
                bool got = false;
                if (st.fileNo != 0 && !EndOfFile(st.fileNo)) {
                    int32_t m = 1;
                    ReadFromFileNo(st.fileNo, line, m);
                    // Nothing read and no text means the end. Text that arrives together with -1
                    // is still sent, so a last line is not lost.
                    got = !(m == -1 && line.empty());
                }
                if (got) {
                    record = line;
                } else {
                    // The last line has gone: the file is closed and the end block takes the place
                    // of a line in this same call.
                    if (st.fileNo != 0) CloseFileNo(st.fileNo);
                    record = Bytes({3, 2, 4, 0, 0, 0, 1, 0x80, 0});
                    state = kEndSent;
                }
                break;
            }
            case kEndSent: {
                Text closing = ProcFetch(SettleHeader);
                // The third byte, 1 in the saved header, becomes 0x10. The length test keeps the
                // write inside the text should the slot hold less.
                if (TextLength(closing) >= 3) closing[2] = 0x10;
                record = closing;
                state = kClosingSent;
                break;
            }
            case kClosingSent:
                // The last block. State 0 matches no case above, so a further call adds nothing of
                // its own.
                record = Bytes({1, 2, 0xFF, 0, 0});
                state = 0;
                break;
            default:
                break;
        }
    }
    // Common end: a record of more than one character is either a line of
    // the turnover file (while collecting) or a block for the host.
    result = "0";
    // The test uses the state after the switch. In the call that ends collecting it is already
    // kOpeningSent, so the opening block goes to the host and not into the file.
    if (TextLength(record) > 1) {
        if (state == kCollecting) {
            if (st.fileNo != 0) PrintToFile(st.fileNo, record, 0);
            ++st.recordCount;
            // Adds the record's text alone, without any line end: a header, one detail and one
            // trailer make 384.
            st.byteCount += TextLength(record);
        } else {
            result = "-0";
        }
    }
}

}  // namespace

// To be called only after the host has accepted the turnover, as the file cannot be sent again
// afterwards. The file is closed first, because some platforms do not remove an open one. A
// removal that fails leaves no log line.
void TurnoverExportDone() {
    TurnoverState& st = State();
    if (st.fileNo != 0) CloseFileNo(st.fileNo);
    const std::string path = TurnoverPath();
    // The host has the turnover: the card numbers leave the disk with it.
    if (std::remove(path.c_str()) == 0) WriteLog("Turnover file removed");
}

// Entry point for the settlement's three operations. The caller keeps record, state and result
// between calls and hands each record back through the block end, the only operation that writes
// to the file. Any other operation leaves all three untouched.
void TurnoverExport(int32_t op, Text& record, int32_t& state, Text& result) {
    const Call c = ReadCall();
    switch (op) {
        case ModuleOp::SettlementStart:
            Start(c, record);
            break;
        case ModuleOp::SettlementRecord:
            OneTransaction(c, record, result);
            break;
        case ModuleOp::SettlementBlockEnd:
            Step(c, record, state, result);
            break;
        default:
            break;
    }
}

}  // namespace nvx
