#include "core/core.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// The value tagged "Apv": first as "<Apv>" in request field 0, then in the
// field that the entry form's tag list (slot 73) gives that tag.
std::string ApprovalFieldValue() {
    std::string f0 = ProcFetch(RequestField0);
    int32_t p = FindText(f0, "<Apv>");
    std::string value;
    if (p > 0) {
        value = MidTextFrom(f0, p + 5);
        int32_t next = FindText(value, "<");
        if (next > 0) value = LeftText(value, next - 1);
    } else {
        int32_t t = FindText(ProcFetch(73), "Apv");
        if (t > 0 && (t - 1) % 4 == 0) {
            int32_t n = (t - 1) / 4;
            if (n < kRequestFieldCount) value = ProcFetch(RequestField0 + n);
        }
    }
    return TrimLeftText(value);
}

std::string FieldValue(int32_t n) {
    if (n < 0 || n >= kRequestFieldCount) return {};
    return ProcFetch(RequestField0 + n);
}

}  // namespace

void TrainingResponse(std::string& answer) {
    const std::string code = ProcFetch(RequestText);
    const char c1 = code.size() > 0 ? code[0] : ' ';
    const char c2 = code.size() > 1 ? code[1] : ' ';
    const bool settle = code == "ST";
    const int32_t processor = ProcFetchNum(settle ? SettleProcessorCode : ProcessorCode);
    const int32_t amountField = ProcFetchNum(AmountField);
    const bool authorizing = amountField != -1 &&
                             ((c1 == 'C' && ProcFetchNum(ExpiryField) != -1) ||
                              ((c1 == 'G' || c1 == 'D') && static_cast<unsigned char>(c2) < 'Z'));
    std::string apv = ApprovalFieldValue();
    const int32_t opMode = ProcFetchNum(OperatingMode);
    int32_t outcome = -1;
    std::string decline;
    if (apv.empty() && opMode != 0 && authorizing && c2 != '5') {
        std::string amount = FieldValue(amountField);
        int digit = amount.empty() ? -1 : amount.back() - '0';
        int msg = 0;
        if (digit == 1) msg = 608;
        else if (digit == 3) msg = 688;
        else if (digit == 7) msg = 6;
        else if (digit == 9 && ProcFetchNum(NoDecline9Switch) == 0) msg = 19;
        if (msg != 0) {
            decline = setup::Message(msg);
            outcome = 0;
            setup::Log("Trng decline : " + decline);
        }
    }
    std::string stamp = ProcFetchNum(DebugMode) == 11 ? "123456999999" : setup::DigitsMMDDYY("~") + setup::TimeHHMMSS();
    if (ProcFetchNum(DebugMode) != 11 && TextLength(stamp) != 12)
        stamp = setup::DigitsMMDDYY(setup::TodayText()) + setup::TimeHHMMSS();
    setup::Log("Stamp : " + stamp);
    if (answer == "~") {
        answer = setup::Message(56);
    } else if (outcome == -1) {
        std::string field = apv;
        if (field.empty()) field = FieldValue(ProcFetchNum(ApprovalCodeField));
        field = TrimLeftText(TrimRightText(field));
        setup::Log("Apv : " + field);
        if (!field.empty()) {
            if (TextLength(field) < 6)
                field = processor == 'T' ? SpaceText(6 - TextLength(field)) + field : field + SpaceText(6 - TextLength(field));
            answer = field;
        } else if (opMode == 0) {
            answer = "000001";
            setup::Log("Gen : " + answer);
        } else {
            // The generated code is the stamp's last six digits (the time).
            answer = MidText(stamp, 7, 6);
            setup::Log("Trng mode : " + answer);
        }
    } else {
        answer = decline;
    }
    ProcStoreNum(settle ? -1 : 0, StatusCommand);
    ProcStoreNum(outcome, AuthOK);
    ProcStoreNum(authorizing ? -1 : 0, 38);
    const std::string kept = ProcFetch(AnswerText);
    ProcStore(answer, AnswerText);
    ProcStore(std::string(), ResultText);
    ProcStore(std::string(), AVSPositionStore);
    const int32_t savedCode = ProcFetchNum(ProcessorCode);
    ProcStoreNum(processor, ProcessorCode);
    setup::Log("Answer before module : " + answer);
    setup::CallProcessor(4);
    ProcStoreNum(savedCode, ProcessorCode);
    ProcStore(kept, AnswerText);
    const std::string result = ProcFetch(ResultText);
    const int32_t avs = ProcFetchNum(AVSPositionStore);
    outcome = ProcFetchNum(AuthOK);
    if (!result.empty()) {
        answer += result;
    } else if (authorizing) {
        if (outcome != 0) answer += " " + setup::Message(35);
    } else {
        answer = "OK " + answer;
        if (settle) answer += "11111111";
    }
    const int32_t avsField = ProcFetchNum(135);
    if (avs > 0 && avsField >= 0 && opMode != 0 && !FieldValue(avsField).empty()) {
        if (TextLength(answer) < avs) answer += SpaceText(avs - TextLength(answer));
        SetCharAt(answer, avs, 'Y');
    }
    setup::Log("Answer after module : " + answer);
}

}  // namespace nvx
