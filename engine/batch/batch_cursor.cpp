// The batch cursor: hands the stored transactions of a batch file to the
// settlement, one a call, each split into the request slots as if it had just
// been entered. A transaction goes out only once the next one that belongs in
// the settlement was found (or the file ended), so that slot 182 can say that
// the one handed out is the last.
#include <memory>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/regular_file_stream.h"
#include "txn/card_parse.h"

namespace nvx {

void StoredRecordAmounts() {
    Text amount = GetFieldAmount(ProcFetchNum(AmountField));
    if (ProcFetchNum(Option11Flag) == 0)
        amount = AddNumText(amount, NormalizeAmount(TagValueOrDefault("VATVTT", std::string())));
    ProcStore(amount, TxnAmount);
    const int32_t second = ProcFetchNum(Amount2Field);
    ProcStore(second == -1 ? Text() : GetFieldAmount(second), TxnAmount2);
}

namespace {

constexpr size_t kLineLimit = 4096;

struct Cursor {
    std::unique_ptr<platform::InFile> file;
    std::string held, next, lastRead;
    bool reexamining = false;
    bool dropped = false;
    Text mappedCode;
    int32_t approval = 0;
    void reset() { *this = Cursor{}; }
};

Cursor& State() {
    static Cursor c;
    return c;
}
void ResetCursor() { State().reset(); }
NVX_REGISTER_RESET(ResetCursor);

bool ReadLine(std::string& line) {
    Cursor& c = State();
    line.clear();
    if (!c.file || !std::getline(*c.file, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    return true;
}

void AdvanceRecordNumber() {
    const int32_t n = ProcFetchNum(SettleRecordNo);
    ProcStoreNum(n % 10000 + 1, SettleRecordNo);
}

enum class Outcome { Dropped, PRecord, Qualified };

Outcome Examine(const std::string& record) {
    Cursor& c = State();
    ProcStore(record, RequestText);
    SplitRequestFields(0, kSplitExtension);
    ProcStoreNum(LinkKind::Dial, LinkMode);
    LogRequestMasked(ProcFetchNum(SettleRecordNo));
    const Text code = ProcFetch(RequestText);
    if (LeftText(code, 1) == "P") return Outcome::PRecord;

    Text status = LeftText(ProcFetch(TxnStatus), 1);
    if (!status.empty() && FindText("RDCV", status) == 0) status = "A";
    const int32_t type = ProcFetchNum(TxnType);
    if (status == "R" || status == "D" || type == TxnKind::None || type == TxnKind::Command)
        return Outcome::Dropped;
    if (code == "CA" && ProcFetchNum(CAPendingSwitch) == 0) return Outcome::Dropped;
    if ((type == TxnKind::C7Group || type == TxnKind::AmountChange) && code != "CA")
        return Outcome::Dropped;
    int32_t account = ProcFetchNum(AccountField);
    // A PIN-pad debit's form names no account: the pad put the total, the
    // account and the track behind the form's fields, where the stored line
    // keeps them. Dropped for want of an account field, the debit went
    // into the settlement's totals but to the host in no record.
    const int32_t behind = ProcFetchNum(FieldCount) + 1;
    if (account == -1 && ProcFetchNum(PaymentType) == Payment::Debit &&
        behind < kRequestFieldCount && !GetField(behind).empty()) {
        account = behind;
        ProcStoreNum(account, AccountField);
    }
    if (account == -1) return Outcome::Dropped;

    std::string swipe;
    int32_t parse = -2;
    ParseSwipe(swipe, parse);
    ProcStoreNum(parse, CardParseResult);
    std::string none;
    IdentifyCard(none);
    NormalizeAmountFields();

    Text mapped = TxCodeMapping(ProcFetchNum(SettleEntry), 1);
    const size_t first = mapped.find('~');
    if (first != Text::npos) {
        mapped.erase(0, first + 1);
        const size_t second = mapped.find('~');
        if (second != Text::npos) mapped.erase(second);
    }
    c.mappedCode = mapped;

    std::string answer, ps2000;
    c.approval = -2;
    {
        const StoredRecordJudgement stored;
        BankMessage(answer, c.approval, ps2000);
    }
    if (c.approval == 0) return Outcome::Dropped;

    StoredRecordAmounts();

    int32_t reason = 0;
    if (status == "V") reason = 6;
    else if (type == TxnKind::Completion && AmountSign(ProcFetch(TxnAmount)) == 0 &&
             AmountSign(ProcFetch(TxnAmount2)) == 0)
        reason = 8;
    else if (type == TxnKind::VoidOrForce) reason = 3;

    ProcStore(answer, StoredApprovalText);
    ProcStore(ps2000, PS2000Data);
    DispatchProcessor(ModuleOp::StatusConversion);
    const int32_t r = ProcFetchNum(ResultText);
    if (r < 0) reason = 4;
    if (ProcFetchNum(ResultStatus) < 0) AdvanceRecordNumber();
    if (reason != 0 && r != 1) return Outcome::Dropped;
    return Outcome::Qualified;
}

// Reads records until one qualifies, a "P" record follows a kept one, or the
// file ends; then decides what the call hands out.
void ReadOn() {
    Cursor& c = State();
    for (;;) {
        bool readOne = false;
        if (!c.reexamining) {
            std::string first, second;
            c.lastRead.clear();
            ReadLine(first);
            ReadLine(second);
            if (!second.empty()) {
                c.lastRead = first + "," + second;
                readOne = true;
            }
        }
        if (c.reexamining || readOne) {
            const std::string& record = c.reexamining ? c.held : c.lastRead;
            const Outcome o = Examine(record);
            if (o == Outcome::Dropped || (o == Outcome::PRecord && !c.reexamining && c.dropped)) {
                if (c.reexamining) {
                    // The held record no longer qualifies: what follows it
                    // goes out in its place.
                    c.reexamining = false;
                    c.dropped = true;
                    c.held = c.next;
                    c.next.clear();
                    continue;
                }
                c.dropped = true;
                continue;
            }
            if (o == Outcome::Qualified) {
                c.dropped = false;
                if (c.reexamining) AdvanceRecordNumber();
            }
            if (!c.reexamining) c.next = c.lastRead;
        }
        // End check.
        if (c.reexamining) {
            c.reexamining = false;
            ProcStore(c.mappedCode, MessageBody);
            ProcStoreNum(c.approval, AuthOK);
            return;
        }
        ProcStoreNum(c.next.empty() ? -1 : 0, BatchEnd);
        if (c.held.empty()) {
            if (c.next.empty()) {
                ProcStoreNum(0, FieldCount);
                ProcStore(c.mappedCode, MessageBody);
                ProcStoreNum(c.approval, AuthOK);
                return;
            }
            c.held = c.next;
            c.next.clear();
            continue;
        }
        c.reexamining = true;
    }
}

}  // namespace

void NextBatchTransaction(int32_t& request) {
    Cursor& c = State();
    if (request == 0) {
        c.held.clear();
        c.next.clear();
        c.lastRead.clear();
        c.reexamining = false;
        ProcStore(Text(), ResponseText);
        std::string path = ProcFetch(BatchFileName);
        ResolveDataPath(path, 0, kBaseDataDir);
        auto file = std::make_unique<platform::InFile>(NativeFileName(path), std::ios::binary);
        if (!*file) {
            c.file.reset();
            request = -1;
            ProcStoreNum(c.approval, AuthOK);
            return;
        }
        c.file = std::move(file);
        std::string header;
        ReadLine(header);
        if (!header.empty() && header[0] == '"') {
            const size_t close = header.find('"', 1);
            header = header.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        ProcStore(header, BatchOpenDate);
        ProcStoreNum(0, BatchEnd);
    } else if (request == 99) {
        c.file.reset();
    } else {
        // The record handed out last is done with; the one read after it is
        // examined again when the following one has been found.
        c.reexamining = false;
        c.held = c.next;
        c.next.clear();
        ReadOn();
        return;
    }
    ProcStoreNum(c.approval, AuthOK);
}

}  // namespace nvx
