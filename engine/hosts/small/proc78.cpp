// Processor module "x": a host of FS-separated records that the host
// exchange assembles field by field. The module writes the record's fixed
// front part, shapes the amount field and closes the record; its settlement
// turns the running batch totals into the host's two groups of totals and
// sends them behind the merchant's header text.
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/control_chars.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {
namespace {

using ascii::kFs;
const std::string kFsX(1, kFs);

struct Proc78Call {
    int32_t op = 0;
    int32_t link = 0;
    int32_t type = 0;
    std::string record;
    std::string result;
};

// The record's front part: the template with its dial-link marks, the
// status digit, the batch reference, the number group and, on TCP, the two
// request fields the host wants first.
std::string Proc78Front(const Proc78Call& c, int32_t& index) {
    Text body = ProcFetch(MessageBody);
    if (c.link == LinkKind::Dial) {
        if (ProcFetchNum(AvsRequested) != 0 && TextLength(body) >= 1) SetCharAt(body, 1, 'A');
        if (ProcFetchNum(CardParseResult) == 0 && c.type != TxnKind::VoidOrForce &&
            TextLength(body) >= 2)
            SetCharAt(body, 2, CharCodeAt(body, 2) + 1);
    }
    const int32_t line = ProcFetchNum(KeepLineOpenFlag);
    const int32_t close = ProcFetchNum(HostCloseMode);
    const bool statusOne = (line == 0 && (close == 1 || close == 2)) ||
                           (line != 0 && close != -1 && ProcFetchNum(LastOnLineFlag) == 0);
    Text front = body + (statusOne ? "1" : "0") + RightText(ProcFetch(SettleBatchRef), 2);
    const Text seq = ProcFetch(SequenceNumber);
    front += FormatSignedNum(TextToNum(seq) - 1, 3);
    if (c.type == TxnKind::VoidOrForce)
        front += "000" + MidText(ProcFetch(ResponseText), 2, 3);
    else
        front += RightText(seq, 3);
    if (c.link == LinkKind::Tcp) {
        front += GetField(2) + GetField(3);
        index = 4;
    }
    return front;
}

void Proc78RequestField(Proc78Call& c) {
    Text text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    const int32_t parse = ProcFetchNum(CardParseResult);
    if (index == -1) {
        text = Proc78Front(c, index);
    } else if (index == -2) {
        if (c.type != TxnKind::Return && c.type != TxnKind::VoidOrForce) c.record += kFsX;
        c.record += "0P" + RepeatChar(11, '0');
    } else if (c.type == TxnKind::VoidOrForce) {
        index = ProcFetchNum(FieldCount);
    } else if (kind == 3) {
        text += kFsX + ProcFetch(CashbackAmount) + kFsX;
        if (c.link == LinkKind::Dial && parse == 0) ProcStore(std::string(), HostRecordTail);
        if (c.link == LinkKind::Debit) {
            const int32_t count = ProcFetchNum(FieldCount);
            text = GetField(count + 3) + kFsX + text + GetField(count + 4);
        }
        if (ProcFetchNum(AvsRequested) != 0) {
            Text zip = LeftText(ProcFetch(AvsZip), 9);
            zip += SpaceText(9 - TextLength(zip));
            text += kFsX + zip + LeftText(ProcFetch(AvsStreet), 20);
        }
    } else if (kind == 1 || (kind == 2 && parse != 0)) {
        ProcStore(std::string(), HostRecordTail);
    } else if (kind == 6 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

// The reply from position 16 on, cut at FS: the decline text is the first
// part with text that an FS closes; the walk stops at the third part or at
// the part no FS follows.
void Proc78Result(Proc78Call& c) {
    const Text reply = ProcFetch(ResponseText);
    if (TextLength(reply) <= 20) {
        c.result = reply;
    } else {
        Text rest = MidTextFrom(reply, 16);
        Text decline, stop;
        for (int32_t part = 0; part < 3; ++part) {
            const int32_t p = FindText(rest, kFsX);
            if (p == 0) {
                stop = rest;
                break;
            }
            const Text piece = LeftText(rest, p - 1);
            if (decline.empty() && !piece.empty()) decline = piece;
            if (part == 2) {
                stop = piece;
                break;
            }
            rest = MidTextFrom(rest, p + 1);
        }
        if (ProcFetchNum(AuthOK) == 0) {
            c.result = decline;
        } else {
            c.result = stop;
            if (c.link != LinkKind::Tcp && TextLength(stop) > 7) c.result = MidText(stop, 7, 6);
        }
    }
    ProcStoreNum(TextLength(c.result), AVSPositionStore);
}

// Two groups of four numbers from the running totals: additions and
// subtractions, counts and amounts, each group from its half of the kind list.
void Proc78BatchTotals(Proc78Call& c) {
    const Text list = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(list) / 2;
    Text groups[2];
    Text lastSubtractions;
    for (int32_t g = 0; g < 2; ++g) {
        int32_t addCount = 0, subCount = 0;
        Text addAmount, subAmount;
        for (int32_t k = 1; k <= 17; ++k) {
            const int32_t code = CharCodeAt(list, g * half + k);
            Text amount, count;
            AmountTotals(0, 0, code, amount);
            AmountTotals(0, 20, code, count);
            const int32_t n = TextToNum(count);
            if (k == 1 || k == 2 || k == 5 || k == 9 || k == 10 || k == 13) {
                addCount += n;
                addAmount = AddNumText(addAmount, amount);
            } else if (k == 3 || k == 8 || k == 17) {
                subCount -= n;
                subAmount = SubNumText(subAmount, amount);
            }
        }
        auto shown = [](const Text& t) { return TrimLeftText(t.empty() ? Text("0") : t); };
        groups[g] = TrimLeftText(NumToText(addCount)) + kFsX + shown(addAmount) + kFsX +
                    TrimLeftText(NumToText(subCount)) + kFsX + shown(subAmount);
        lastSubtractions = shown(subAmount);
    }
    ProcStore(groups[0] + kFsX + groups[1], BatchTotalsText);
    c.result = lastSubtractions;
}

void Proc78SettleRequest(Proc78Call& c) {
    const Text request = KeyedText(4, ProcFetchNum(SettleEntry)) + "C10" +
                         RightText(ProcFetch(SequenceNumber), 3) + "000" +
                         RightText(ProcFetch(SettleBatchRef), 2) + ProcFetch(BatchTotalsText) +
                         kFsX + LeftText(ProcFetch(MerchantIdText), 6);
    ProcStore(request, SettleHeader);
    c.record = request;
    c.result = request;
}

}  // namespace

void Proc78() {
    Proc78Call c;
    c.op = ProcFetchNum(OpCode);
    c.link = ProcFetchNum(LinkMode);
    c.type = ProcFetchNum(TxnType);
    c.record = ProcFetch(HostRecord);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            Proc78RequestField(c);
            break;
        case ModuleOp::ApprovalCheck: {
            // The host's digit is the verdict: a refusal digit is not
            // judged again by the engine's approval words in the text
            // behind it ("5APPROVED" refuses). A reply without a digit there
            // (the engine's own answer to a sale approved at the counter, or
            // in training mode, where the module writes no simulated reply)
            // is judged by the engine's words.
            const std::string digit = MidText(ProcFetch(ResponseText), 15, 1);
            c.result = NumToText(digit == "0" ? -1 : 0);
            if (digit >= "0" && digit <= "9" && digit.size() == 1) ProcStore("~", ApprovalList);
            break;
        }
        case ModuleOp::AnswerText:
            Proc78Result(c);
            break;
        case ModuleOp::SettlementStart:
            Proc78SettleRequest(c);
            break;
        case ModuleOp::CounterLayout:
            ProcStoreNum(2, ResultStatus);
            break;
        case ModuleOp::ReversalDecision:
            c.result = c.type == TxnKind::VoidOrForce ? "~" : "";
            break;
        case ModuleOp::FramingChoice:
            c.result = "-1";
            break;
        case ModuleOp::BatchFileLetter:
            if (ProcFetchNum(MerchantIndex) == 5 &&
                ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
                KeyedText(4, 5) == KeyedText(4, 4))
                c.result = NumToText('C');
            break;
        case ModuleOp::SettlementTotals:
            Proc78BatchTotals(c);
            break;
        default:
            break;
    }
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
}

NVX_REGISTER_PROCESSOR('x', Proc78);

}  // namespace nvx
