// Module 4 (processor code "4"): authorizations as field-separated records
// with a short bit-flag prefix, the host code and the amount, then optional
// groups named "A0" and two digits, and a flags group; replies of a status
// digit, FS, "AP" and the approval code, then FS-separated groups.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/control_chars.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {

void Proc10();

namespace mod4 {

using ascii::kFs;
// The longest PIN data field of a debit request: 20 and 16 characters.
inline constexpr int32_t kPinDataWidth = 36;

// What one call works with, read afresh at every call.
struct Call {
    int32_t op = 0;
    int32_t paymentKind = 0;
    int32_t level = 0;
    int32_t industry = 0;
    int32_t entry = 0;
    int32_t incremental = 0;
    int32_t reversal = 0;
    int32_t cardParse = 0;
    int32_t type = 0;
    std::string reply;
    std::string txnCode;   // slot 31
    std::string hostCode;  // slot 72
    std::string record;
    std::string option;    // slot 51
    std::string rer;       // "RER" tag, trimmed
    bool taxFlag = false;
    std::string result;
};

// The card-verification field of the A049 group (5 characters).
std::string VerificationField(const std::string& value);
// The 49-character 014 group and its marker letter.
std::string Group014(const Call& c, std::string& marker, bool& skipFields);

void RequestFieldOp(Call& c);
// Whether operation `BuildHostMessage` (1) refused the request being built.
bool RequestRefused();
void ReplyOp(Call& c);
// Operation `ExchangePreparation` (31): the industry record of the merchant's class (slot 20).
void IndustryRecordOp(Call& c);
// The batch upload: header (5), detail (18) and trailer (19).
void BatchOp(Call& c);
// The amounts the capture format's main record of the transaction in the
// slots carries in fixed places, as the detail operation formats them
// (empty where the record carries none). The header reads the batch ahead
// with them.
std::vector<hostrec::RecordAmount> CaptureAmounts();
// The answer of `LocalDecision` for a sale of a capture-format merchant
// whose main record could not carry its amounts
// (hostrec::UnsettleableRequestRefusal): the request sends the amount
// whole, and the main record holds it with the cash back; empty otherwise.
std::string UnsettleableCaptureRefusal(const Call& c);

}  // namespace mod4
}  // namespace nvx
