// Before a new request's message is built: the merchant's processor and its
// setup texts, the module's say on raising and lowering amounts and on
// whether the request must go online, the amounts to send, the comparison
// of an adjustment with the amount already stored, and the variant of the
// message body.
#include "batch/batch.h"
#include "comms/host_exchange_state.h"
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "setup/setup.h"
#include "txn/entry_helpers.h"

namespace nvx {

namespace {

constexpr int32_t kSectionMerchantId = 2;
constexpr int32_t kNoComparison = 2;

bool RaisingIndustry(int32_t industry) {
    return industry == Industry::Cruise || industry == Industry::Hotel ||
           industry == Industry::AutoRental;
}

// The amount of the field a tag list names, when it names one.
bool TaggedAmount(const std::string& tags, std::string& amount) {
    std::string value = tags;
    if (FindTagValue(value) == -1) return false;
    amount = NormalizeAmount(value);
    return true;
}

}  // namespace

bool PrepareHostAmounts(int32_t& saved576, int32_t& saved577, int32_t& onlineRequired,
                        std::string& preparedBody, std::string& amountPart1,
                        std::string& amountPart2) {
    const int32_t type = ProcFetchNum(TxnType);
    std::string code = ProcFetch(RequestText);
    int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t industry = ProcFetchNum(IndustryClass);
    int32_t increase = 0, decrease = 0;
    if (merchant == 0) {
        if (RaisingIndustry(industry)) increase = 1;
        decrease = 1;
    }
    ProcStoreNum(ProcFetchNum(MerchantProcessor + merchant), ProcessorCode);
    ProcStore(KeyedText(kSectionMerchantId, merchant), MerchantIdText);
    if (ProcFetch(CardTypeCode) == "VI") {
        if (RaisingIndustry(industry)) increase = 1;
        decrease = 1;
    }
    {
        std::string answer, ps2000;
        int32_t outcome = -1;
        BankMessage(answer, outcome, ps2000);
        ProcStore(answer, StoredApprovalText);
        ProcStore(ps2000, PS2000Data);
    }
    DispatchProcessor(ModuleOp::ExchangePreparation44);
    if (!ProcFetch(ResultText).empty()) increase = ProcFetchNum(ResultText);
    if (!ProcFetch(ResultStatus).empty()) decrease = ProcFetchNum(ResultStatus);

    int32_t raise = (code == "CI" || code == "CG") ? (increase != 0 ? 1 : -1) : 0;
    int32_t lower = code == "CX" ? -1 : 0;

    // The body variants: lowering, default and raising, each "~"-separated
    // in front of the standard body.
    const std::string mapping = TxCodeMapping(merchant, 0);
    std::string lowering = mapping, defaultBody = mapping, raising = mapping, rest = mapping;
    for (int32_t piece = 0; piece < 3; ++piece) {
        const int32_t tilde = FindText(rest, "~");
        if (tilde == 0) break;
        const std::string part = LeftText(rest, tilde - 1);
        rest = MidTextFrom(rest, tilde + 1);
        if (piece == 0)
            lowering = defaultBody = raising = part;
        else if (piece == 1)
            defaultBody = part;
        else
            raising = part;
    }
    std::string body = rest;
    preparedBody = defaultBody;

    if (ProcFetchNum(QueueOption) == 0) {
        // The message's number is taken here, before the message is built:
        // a number only looked at would go out with another program's
        // message too. Its reply does not count it again.
        std::string counter = ProcFetch(SeqFileName);
        Exchange().numberedCounter = counter;
        std::string second;
        // A counter that gives no number refuses the request here, before
        // anything is built or sent: a number it cannot write could be
        // given again to the next message. The refused request's record
        // keeps no number of an earlier one either.
        if (!SeqNumberFile(counter, second, -1)) {
            ProcStore(std::string(), SequenceNumber);
            ProcStore(std::string(), TraceNumber);
            return false;
        }
        Exchange().unsentNumber = counter;
        ProcStore(counter, SequenceNumber);
        ProcStore(counter, TraceNumber);
        ProcStore(second, LastResponseText);
    }
    {
        std::string record;
        ProcStore(RunMerchantOp(record, merchant, 0), SettleBatchRef);
    }
    DispatchProcessor(ModuleOp::ResponseHandling);
    if (!ProcFetch(ResultText).empty()) {
        onlineRequired = ProcFetchNum(ResultText);
    } else {
        const std::string second(
            1, static_cast<char>(ProcFetchNum(MerchantProcessor2 + merchant) & 0xFF));
        onlineRequired = FindText(MessageText(MsgOfflineProcessors), second) == 0 ? -1 : 0;
    }
    if (onlineRequired != 0 && code == "C1" &&
        ProcFetchNum(MerchantProcessor + merchant) != ProcFetchNum(MerchantProcessor2 + merchant))
        code = "C6";
    ProcStore(code, RequestText);

    std::string amount, total, previousTotal, secondValue, newTotalPart, secondAmount, extra;
    const int32_t extraField = ProcFetchNum(ExtraAmountField);
    if (extraField != -1) {
        extra = NormalizeAmount(GetField(extraField));
        if (AmountSign(extra) == 0) extra.clear();
    }
    const int32_t amountField = ProcFetchNum(AmountField);
    if (amountField != -1) {
        amount = NormalizeAmount(GetField(amountField));
        amountPart1 = amount;
        std::string vat;
        if (ProcFetch(Option11Flag) == "0" && TaggedAmount("VATVTT", vat))
            amount = AddNumText(amount, vat);
        total = amount;
        const int32_t amount2Field = ProcFetchNum(Amount2Field);
        if (industry == Industry::Restaurant && ProcFetchNum(PaymentType) == Payment::Credit &&
            amount2Field != -1) {
            secondAmount = NormalizeAmount(GetField(amount2Field));
            if (AmountSign(secondAmount) == 0 && code == "CA")
                secondAmount = PercentOfNumText(amount);
            amountPart2 = secondAmount;
            amount = AddNumText(amount, secondAmount);
            if (FindText("CO CT GO", code) == 0) total = amount;
        }
        SplitTildeText(previousTotal, secondValue, newTotalPart);
        if (!previousTotal.empty() && type != TxnKind::Sale && type != TxnKind::C7Group) {
            if (code == "CI" || code == "CG") {
                if (increase != 0) body = raising;
                if (code == "CG") amount.clear();
                std::string more;
                if (TaggedAmount("CME", more)) amount = AddNumText(amount, more);
                total = amount;
            } else if (code == "CX") {
                amount = "0";
            } else if (type == TxnKind::Completion && code != "C1" && code != "CP" &&
                       code != "CT") {
                const std::string difference = SubNumText(amount, newTotalPart);
                newTotalPart.clear();
                const int32_t sign = decrease == kNoComparison ? 0 : AmountSign(difference);
                const bool fleetRules =
                    LinkTraitsOf(ProcFetchNum(ProcessorCode)).AdjustsByFleetRules;
                if (sign < 0 && decrease != 0) {
                    if (!(fleetRules &&
                          (industry == Industry::MailOrder || industry == Industry::Hotel) &&
                          merchant == 0)) {
                        amount = AbsNumText(difference);
                        lower = 1;
                        body = lowering;
                    }
                } else if (sign > 0) {
                    if (!(fleetRules &&
                          (industry == Industry::Retail || industry == Industry::MailOrder))) {
                        amount = difference;
                        if (increase != 0) {
                            body = raising;
                            raise = 1;
                        } else {
                            raise = -1;
                        }
                    }
                } else {
                    body = defaultBody;
                }
                if (onlineRequired != 0 && (raise != 0 || lower != 0)) {
                    // The line stays open for the adjustment message that
                    // follows the stored transaction's update.
                    ProcStore("R", TxnStatus);
                    saved576 = ProcFetchNum(OfflineMode);
                    saved577 = ProcFetchNum(LastOnLineFlag);
                    ProcStoreNum(-1, OfflineMode);
                    ProcStoreNum(0, LastOnLineFlag);
                }
            }
        } else {
            previousTotal = total;
        }
        newTotalPart = AddNumText(newTotalPart, total);
        if (previousTotal.empty()) previousTotal = amount;
        if (secondValue.empty()) secondValue = previousTotal;
    }

    ProcStoreNum(raise, IncrementalFlag);
    ProcStoreNum(lower, ReversalFlag);
    ProcStore(body, MessageBody);
    ProcStore(amount, TxnAmount);
    ProcStore(total, RequestTotal);
    ProcStore(previousTotal, StoredPreviousTotal);
    ProcStore(secondValue, StoredSecondValue);
    ProcStore(newTotalPart, StoredNewTotal);
    ProcStore(secondAmount, TxnAmount2);
    ProcStore(extra, CashbackAmount);
    return true;
}

}  // namespace nvx
