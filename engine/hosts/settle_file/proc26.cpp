// Processor module "D": the engine's field-separated request with the expiry
// year first and the amount reformatted (on link mode 2 with a time stamp
// and a tip), approval and reply text by the reply's shape, and the host's
// settlement file, which the module writes itself.
#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/settle_file/settle_file.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/approval_words.h"

namespace nvx {

namespace {

const std::string kFsD(1, '\x1c');
constexpr int32_t kBlockSize = 50;

// The debit request's amount field: the amount with the setup's amount, and
// the tip part.
constexpr hostrec::AmountField kDebitAmount{"D", "debit amount field",
                                            "amount with the setup amount", 7};
constexpr hostrec::AmountField kDebitCashback{"D", "debit amount field", "tip part", 6};

struct Proc26State {
    settlefile::PendingFile file;
    void reset() { file.reset(); }
};

Proc26State& DState() {
    static Proc26State s;
    return s;
}
void ResetProc26() { DState().reset(); }
NVX_REGISTER_RESET(ResetProc26);

void FieldOp(bool link2) {
    std::string t = ProcFetch(FieldText);
    int32_t i = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    const int32_t n = ProcFetchNum(FieldCount);
    if (i == -1) hostrec::StartRequestWidths();
    if (kind == 2) t = RightText(t, 2) + LeftText(t, 2);
    if (kind == 3) {
        const std::string amount = ProcFetch(TxnAmount);
        t = FormatAmountText2(amount);
        if (link2) {
            // A debit amount or tip wider than its field refuses the
            // request (`LocalDecision`) rather than go out cut.
            std::string tip = "000000";
            const std::string extra = ProcFetch(CashbackAmount);
            if (!extra.empty()) {
                tip = hostrec::RequestAmountText(kDebitCashback, extra);
                ++i;
            }
            // The sum is worked in minor units: the formatted text's decimal
            // point would cut the cents off.
            const std::string sum = AddNumText(amount, ProcFetch(DebitExtraAmount));
            std::string now;
            t = hostrec::RequestAmountText(kDebitAmount, sum) + CompactTime(now) + tip + kFsD +
                GetField(n + 3) + kFsD + GetField(n + 4) + kFsD + "1";
        }
    }
    // The host exchange joins the fields with FS: its closing call is no
    // field, and the separator before it would end the record with FS.
    if (i == -2) ProcStoreNum(-1, ResultStatus);
    ProcStoreNum(i, FieldIndex);
    ProcStore(t, FieldText);
}

std::string ReplyText(bool link2) {
    std::string r = ProcFetch(ResponseText);
    // The terminal's own refusal is no host reply to be read at its places.
    if (hostrec::AnswersWideRequestRefusal(r)) return r;
    if (link2) {
        r = MidTextFrom(r, 4);
        const int32_t eq = FindText(r, "=");
        if (eq > 0) r = LeftText(r, eq - 1);
        return r;
    }
    const int32_t blank = FindText(r, " ");
    if (ProcFetchNum(AuthOK) != 0 && blank > 0) r = MidTextFrom(r, blank + 1);
    return r;
}

std::string ExtraReceiptAmount(bool link2) {
    if (!link2) return std::string();
    std::string t = MidTextFrom(ProcFetch(ResponseText), 4);
    const int32_t fs = FindText(t, kFsD);
    t = fs > 0 ? MidTextFrom(t, fs + 1) : t;
    const int32_t end = FindText(t + kFsD, kFsD);
    if (end < 3) return std::string();
    const std::string host = LeftText(t, end - 1);
    return SubNumText(SubNumText(host, ProcFetch(TxnAmount)),
                      AddNumText(ProcFetch(CashbackAmount), ProcFetch(DebitExtraAmount)));
}

// One record a line.
void Write(const std::string& record) { settlefile::WritePending(DState().file, record + "\r\n"); }

void SettleOpen(std::string& record) {
    Proc26State& s = DState();
    // A record that cannot hold its amounts would settle sums that are not
    // the sales': the batch total and the batch are looked over before the
    // file is opened, and one too wide refuses the run with the batch kept
    // whole.
    std::string wide = hostrec::TooWide(settlefile::kDBatchTotal, settlefile::DBatchTotal());
    if (wide.empty()) wide = hostrec::FirstWideBatchAmount(settlefile::DDetailAmounts());
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        return;
    }
    settlefile::OpenPending(s.file, NumToText(-501));
    record = settlefile::DFileHeader();
    ProcStoreNum(kBlockSize, SettleBlockSize);
}

void SettleDetail(std::string& record) {
    const std::string detail = settlefile::DDetail();
    const std::string addendum = settlefile::DAddendum();
    ProcStoreNum(ProcFetchNum(SettleRecordNo) + 1, SettleRecordNo);
    if (settlefile::WritesTransactionRecord()) {
        Write(detail);
        ProcStoreNum(ProcFetchNum(SettleRecordNo) + 1, SettleRecordNo);
        record = settlefile::DTransactionRecord();
    } else {
        record = detail;
    }
    ProcStore(addendum, SendQueue);
}

std::string SettleClose(std::string& record) {
    Proc26State& s = DState();
    if (s.file.failed || !s.file.file.IsOpen()) {
        // A file that was never opened writes nothing; the run is refused.
        ProcStoreNum(0, SettleGoOn);
        ProcStore(MessageText(5), ResponseText);
        return "0";
    }
    if (ProcFetchNum(SettleTextEmpty) == 0) {
        Write(record);
        return "0";
    }
    std::string result = "0";
    int32_t state = ProcFetchNum(SettleState);
    if (ProcFetchNum(SettleRecordNo) == -1) {
        record = settlefile::DBatchHeader();
        ProcStore(MidTextFrom(record, 3), SettleHeader);
        ProcStoreNum(0, SettleRecordNo);
    } else if (state == -1) {
        record = settlefile::DBatchTrailer(ProcFetch(SettleHeader));
        ProcStore(MidText(record, 68, 11), SettleHeader);
        state = 1;
    } else {
        record = settlefile::DFileTrailer(ProcFetch(SettleHeader));
        result = "~";
        state = 0;
    }
    ProcStoreNum(state, SettleState);
    Write(record);
    if (result == "~" && !settlefile::FinishPending(s.file)) result = "0";
    return result;
}

}  // namespace

void Proc26() {
    const int32_t op = ProcFetchNum(OpCode);
    const bool link2 = ProcFetchNum(LinkMode) == LinkKind::Debit;
    std::string record = ProcFetch(HostRecord);
    std::string result;
    bool handled = true;
    switch (op) {
        case ModuleOp::BuildHostMessage:
            FieldOp(link2);
            break;
        case ModuleOp::ApprovalCheck: {
            const std::string r = ProcFetch(ResponseText);
            // "completed" approves as a word of its own: "not completed"
            // and "uncompleted" hold it but say the opposite.
            const bool ok =
                (link2 ? LeftText(r, 2) == "01" : hostrec::HoldsWord(r, "completed")) &&
                FindText(UpperText(r), "NOT COMPLETED") == 0;
            result = NumToText(ok ? -1 : 0);
            break;
        }
        case ModuleOp::AnswerText:
            result = ReplyText(link2);
            break;
        case ModuleOp::BatchOperation:
            result = ProcFetchNum(LinkMode) == LinkKind::Dial ? "32767" : "";
            break;
        case ModuleOp::ReceiptAmount:
            result = ExtraReceiptAmount(link2);
            break;
        case ModuleOp::FramingChoice:
            result = "-1";
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its field goes nowhere,
            // nor a sale whose settlement file could not carry it: the
            // credit request sends the amount whole, and the surcharge and
            // tax are no part of it.
            result = hostrec::WideRequestRefusal();
            if (result.empty())
                result = hostrec::UnsettleableRequestRefusal(settlefile::DDetailAmounts());
            break;
        case ModuleOp::ExchangePreparation44:
            ProcStore("0", ResultStatus);
            break;
        case ModuleOp::SettlementStart:
            SettleOpen(record);
            break;
        case ModuleOp::SettlementRecord:
            SettleDetail(record);
            break;
        case ModuleOp::SettlementBlockEnd:
            result = SettleClose(record);
            break;
        default: handled = false; break;
    }
    if (handled) ProcStore(record, HostRecord);
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('D', Proc26);

}  // namespace nvx
