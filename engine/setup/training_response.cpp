#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// The current time as HHMMSS.
std::string NowHHMMSS() {
    std::string t;
    return CompactTime(t);
}

// The value tagged "Apv": as tagged data in request field 0 or in the field
// that the entry form's tag list gives that tag.
std::string ApprovalFieldValue() {
    std::string value = "Apv";
    FindTagValue(value);
    return value;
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
    // "~" asks for the answer of a sale the engine approved itself (under the
    // floor limit): no host is asked, so the amount's last digit declines
    // nothing. Declined here, the module made the host's refusal (a
    // referral) of it while the exchange still approved the sale, which then
    // showed and stored as an approval without a code.
    const bool localApproval = answer == "~";
    if (apv.empty() && opMode != 0 && authorizing && c2 != '5' && !localApproval) {
        std::string amount = GetField(amountField);
        int digit = amount.empty() ? -1 : amount.back() - '0';
        int msg = 0;
        if (digit == 1) msg = 608;
        else if (digit == 3) msg = 688;
        else if (digit == 7) msg = 6;
        else if (digit == 9 && ProcFetchNum(NoDecline9Switch) == 0) msg = 19;
        if (msg != 0) {
            decline = MessageText(msg);
            outcome = 0;
            WriteLog("Trng decline : " + decline);
        }
    }
    std::string stamp = ProcFetchNum(DebugMode) == 11 ? "123456999999" : DateDigits("~") + NowHHMMSS();
    if (ProcFetchNum(DebugMode) != 11 && TextLength(stamp) != 12)
        stamp = DateDigits(TodayDate()) + NowHHMMSS();
    WriteLog("Stamp : " + stamp);
    if (answer == "~") {
        answer = MessageText(56);
    } else if (outcome == -1) {
        std::string field = apv;
        if (field.empty()) field = GetField(ProcFetchNum(ApprovalCodeField));
        field = TrimLeftText(TrimRightText(field));
        WriteLog("Apv : " + field);
        if (!field.empty()) {
            if (TextLength(field) < 6)
                field = processor == 'T' ? SpaceText(6 - TextLength(field)) + field : field + SpaceText(6 - TextLength(field));
            answer = field;
        } else if (opMode == 0) {
            answer = "000001";
            WriteLog("Gen : " + answer);
        } else {
            // The generated code is the stamp's last six digits (the time).
            answer = MidText(stamp, 7, 6);
            WriteLog("Trng mode : " + answer);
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
    WriteLog("Answer before module : " + answer);
    DispatchProcessor(ModuleOp::TrainingAnswer);
    ProcStoreNum(savedCode, ProcessorCode);
    ProcStore(kept, AnswerText);
    const std::string result = ProcFetch(ResultText);
    const int32_t avs = ProcFetchNum(AVSPositionStore);
    const bool wholeReply = ProcFetchNum(ResultStatus) == kWholeSimulatedReply;
    outcome = ProcFetchNum(AuthOK);
    if (!result.empty() && wholeReply) {
        // The module made the host's whole reply, which its reply operations
        // read as a message: nothing may stand in front of it.
        answer = result;
    } else if (!result.empty()) {
        answer += result;
    } else if (authorizing) {
        if (outcome != 0) answer += " " + MessageText(35);
    } else {
        answer = "OK " + answer;
        if (settle) answer += "11111111";
    }
    const int32_t avsField = ProcFetchNum(135);
    if (avs > 0 && avsField >= 0 && opMode != 0 && !GetField(avsField).empty()) {
        if (TextLength(answer) < avs) answer += SpaceText(avs - TextLength(answer));
        SetCharAt(answer, avs, 'Y');
    }
    WriteLog("Answer after module : " + answer);
}

}  // namespace nvx
