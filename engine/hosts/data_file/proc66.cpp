// Processor module "l": single authorizations as one field-separated
// message on link mode 2, batches as data files like host "d" (operations 41
// and 42). On the TCP link the fleet module serves the code.
#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/data_file/data_file_hosts.h"
#include "hosts/fleet/proc39.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {

namespace {

constexpr int32_t kMsgDeclined = 6;
constexpr int32_t kShortReply = 25;
constexpr int32_t kTextFrom = 61;
constexpr int32_t kLastField = 99;
const std::string kFs(1, '\x1c');

// The debit message's total behind "B" and its fee behind "s".
constexpr hostrec::AmountField kDebitTotal{"l", "debit message field 1", "total amount", 7};
constexpr hostrec::AmountField kDebitFee{"l", "debit message field 6", "debit fee", 6};

// The single-authorization message, built when the exchange reaches the
// amount field on link mode 2; it replaces the record built so far. The
// amount the host charges is the sale, the debit fee that travels in its
// own field behind it, and the cash back; the amount field's own text is
// the sale again and is not added.
void AmountField2(std::string& t, int32_t& i, std::string& record) {
    std::string head = "9.01" + KeyedText(4, 0);
    if (TextLength(head) < 26) head.append(static_cast<size_t>(26 - TextLength(head)), ' ');
    ProcStore(head + std::string(12, '0') + "FO03" + std::string(6, '0'), MessageHeader);
    const int32_t n = ProcFetchNum(FieldCount);
    // A fee or total wider than its field refuses the request
    // (`LocalDecision`) rather than go out cut.
    const std::string fee = hostrec::RequestAmountText(kDebitFee, ProcFetch(DebitFee));
    const std::string sum = AddNumText(AddNumText(ProcFetch(TxnAmount), fee), ProcFetch(CashbackAmount));
    t = "B" + hostrec::RequestAmountText(kDebitTotal, sum) + kFs + "D0" + kFs + "h001001" +
        RightText("0000" + ProcFetch(SequenceNumber), 4) + kFs + "q%" +
        LeftText(GetField(n + 3) + "?" + std::string(38, ' '), 39) + kFs + "b" +
        LeftText(GetField(n + 4) + std::string(12, ' '), 16) + kFs + "s" + fee + kFs + "00000";
    record = " ";
    i = kLastField;
}

// The one message is whole with its last field: the closing call adds
// nothing, and the separator the exchange puts before it is not sent.
bool HoldsTheOneMessage(const std::string& record) { return LeftText(record, 3) == " " + kFs + "B"; }

}  // namespace

void Proc66() {
    if (ProcFetchNum(LinkMode) == LinkKind::Tcp) {
        Proc39();
        return;
    }
    const int32_t op = ProcFetchNum(OpCode);
    const int32_t link = ProcFetchNum(LinkMode);
    std::string record = ProcFetch(HostRecord);
    std::string result;
    bool keepRecord = true;
    switch (op) {
        case ModuleOp::BuildHostMessage: {
            std::string t = ProcFetch(FieldText);
            int32_t i = ProcFetchNum(FieldIndex);
            const int32_t k = ProcFetchNum(FieldKind);
            if (i == -1) hostrec::StartRequestWidths();
            if (k == 2) t = RightText(t, 2) + LeftText(t, 2);
            if (k == 3 && link == LinkKind::Debit) AmountField2(t, i, record);
            if (i == -2 && link == LinkKind::Debit && HoldsTheOneMessage(record))
                ProcStore(std::string(), HostRecordTail);
            ProcStore(t, FieldText);
            ProcStoreNum(i, FieldIndex);
            break;
        }
        case ModuleOp::ApprovalCheck: {
            const std::string r = ProcFetch(ResponseText);
            const bool ok = link == LinkKind::Debit ? TextToNum(MidText(r, 46, 3)) == 5
                                                    : TextToNum(MidText(r, 11, 3)) == 100;
            result = NumToText(ok ? -1 : 0);
            // The host's code is its verdict: a refusal whose text holds one
            // of the engine's approval words ("051", "APPROVED 654321")
            // stays refused. Training and status answers are read as before.
            if (ProcFetchNum(OperatingMode) == 0 && ProcFetchNum(StatusCommand) == 0) ProcStore("~", ApprovalList);
            break;
        }
        case ModuleOp::AnswerText: {
            std::string r = ProcFetch(ResponseText);
            if (link == LinkKind::Debit) {
                if (TextLength(r) > kTextFrom - 1) r = MidTextFrom(r, kTextFrom);
            } else if (TextLength(r) == kShortReply) {
                r = ProcFetchNum(AuthOK) != 0 ? MidText(r, 12, 6)
                                              : MessageText(kMsgDeclined) + ": " + LeftText(r, 3);
            }
            result = r;
            break;
        }
        case ModuleOp::FramingChoice: result = "-1"; break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its field goes nowhere.
            result = hostrec::WideRequestRefusal();
            break;
        case ModuleOp::BatchTransmitFile:
            datafile::ExchangeDataFile(datafile::Host::L, result);
            keepRecord = false;
            break;
        case ModuleOp::BatchTransmitPass: {
            int32_t flag = 0;
            datafile::ImportHostResults(datafile::Host::L, flag);
            result = NumToText(flag);
            break;
        }
        default: break;
    }
    if (keepRecord) ProcStore(record, HostRecord);
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('l', Proc66);

}  // namespace nvx
