// The entries of processors "%", "1" and "6" and all their operations.
#include "hosts/small_check/small_hosts.h"

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/fixed_check/approval_word.h"

namespace nvx {
namespace smallhost {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kMsgApprovalLinkThree = 596;
constexpr int32_t kMsgApprovalWord = 649;
constexpr int32_t kMsgAuthWord = 720;
constexpr int32_t kMsgApproval = 697;

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }

// The text after the first "#" without leading blanks; the whole text when
// it has none.
std::string AfterHash(const std::string& reply) {
    const int32_t p = FindText(reply, "#");
    return p > 0 ? TrimLeftText(MidTextFrom(reply, p + 1)) : reply;
}

void Finish(const std::string& result) { ProcStore(result, ResultText); }

// The field index of the exchange's closing call of its field loop.
constexpr int32_t kClosingCall = -2;

}  // namespace

std::string PlainTextVerdict(const std::string& reply, const std::initializer_list<int> messages) {
    std::vector<std::string> words = fixedcheck::ApprovalWordTexts();
    for (int m : messages) words.push_back(TrimLeftText(TrimRightText(MessageText(m))));
    std::vector<std::string> declines;
    for (int32_t m : kDeclineWords) declines.push_back(TrimLeftText(TrimRightText(MessageText(m))));
    const std::string upper = UpperText(reply);
    // The module decides; the engine's own search for the words inside the
    // answer is not asked.
    ProcStore("~", ApprovalList);
    const bool approved = fixedcheck::HasExactApprovalWord(upper, words) &&
                          !fixedcheck::HasExactApprovalWord(upper, declines);
    return approved ? "-1" : " 0";
}

}  // namespace smallhost

void ProcCode37() {
    using namespace smallhost;
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            if (ProcFetchNum(FieldIndex) == -1) {
                if (ProcFetchNum(LinkMode) == LinkKind::Tcp) {
                    std::string now;
                    result = DateDigits("~") + LeftText(CompactTime(now), 4);
                } else {
                    result = ProcFetch(MessageBody);
                }
            } else if (ProcFetchNum(FieldIndex) == kClosingCall) {
                // The record is its selected fields, each after FS: the
                // closing call is no field, and the exchange's separator
                // before it would end the record with FS.
                ProcStoreNum(-1, ResultStatus);
            }
            break;
        case ModuleOp::ApprovalCheck:
            result = PlainTextVerdict(ProcFetch(ResponseText), {});
            break;
        default:
            break;
    }
    Finish(result);
}

namespace smallhost {
namespace {

// The routine of card type "FI".
std::string FiCall(int32_t op) {
    switch (op) {
        case ModuleOp::BuildHostMessage: {
            const int32_t kind = Num(FieldKind);
            if (kind == 3) ProcStore(FormatAmountText2(Fetch(TxnAmount)), FieldText);
            if (kind == 2 || kind == 6 || kind == 0) ProcStoreNum(-1, ResultStatus);
            return std::string();
        }
        case ModuleOp::ApprovalCheck:
            return PlainTextVerdict(Fetch(ResponseText), {});
        case ModuleOp::AnswerText:
            return AfterHash(Fetch(ResponseText));
        case ModuleOp::FramingChoice:
            return Num(CardParseResult) != 0 ? "C" : "B";
        default:
            return std::string();
    }
}

std::string MainCall(int32_t op) {
    switch (op) {
        case ModuleOp::BuildHostMessage:
            if (Num(FieldKind) == 3) {
                ProcStore(FormatAmountText2(Fetch(TxnAmount)), FieldText);
            } else if (Num(FieldIndex) == -2) {
                const std::string record = Fetch(HostRecord);
                if (RightText(record, 1) == kFs) ProcStore(LeftText(record, TextLength(record) - 1), HostRecord);
                // The record ends with its last field: the exchange's
                // separator before the closing call would end it with FS.
                ProcStoreNum(-1, ResultStatus);
            }
            return std::string();
        case ModuleOp::ApprovalCheck:
            if (Num(LinkMode) == LinkKind::Tcp)
                return PlainTextVerdict(Fetch(ResponseText), {kMsgApprovalLinkThree, kMsgApprovalWord, kMsgAuthWord});
            return PlainTextVerdict(Fetch(ResponseText), {kMsgApproval});
        case ModuleOp::AnswerText:
            return AfterHash(Fetch(ResponseText));
        case ModuleOp::FramingChoice:
            return Num(LinkMode) == LinkKind::Dial && Fetch(CardTypeCode) == "TR" ? "L"
                                                                                  : std::string();
        default:
            return std::string();
    }
}

}  // namespace
}  // namespace smallhost

void Proc07() {
    using namespace smallhost;
    const int32_t op = ProcFetchNum(OpCode);
    Finish(ProcFetch(CardTypeCode) == "FI" ? FiCall(op) : MainCall(op));
}

void Proc12() {
    using namespace smallhost;
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            // As for "%": the closing call adds no separator to the record.
            if (ProcFetchNum(FieldIndex) == kClosingCall) ProcStoreNum(-1, ResultStatus);
            break;
        case ModuleOp::ApprovalCheck:
            result = PlainTextVerdict(ProcFetch(ResponseText), {});
            break;
        case ModuleOp::AnswerText:
            result = ProcFetch(ResponseText);
            if (ProcFetchNum(AuthOK) != 0) result = MidText(result, 12, 5);
            break;
        default:
            break;
    }
    Finish(result);
}

NVX_REGISTER_PROCESSOR('%', ProcCode37);
NVX_REGISTER_PROCESSOR('1', Proc07);
NVX_REGISTER_PROCESSOR('6', Proc12);

}  // namespace nvx
