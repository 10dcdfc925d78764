// The rules by which an ISO 8583 reply answers its request, for every
// variant that reads ISO 8583 messages.
#include "hosts/iso8583/reply_rules.h"

#include <algorithm>

#include "comms/comms.h"
#include "core/amounts.h"
#include "core/text_services.h"

namespace nvx::iso {

namespace {

constexpr const char* kPartialRefusedText = "PARTIAL APPROVAL ";
constexpr const char* kPartialRefusedTail = " REFUSED";

bool IsDigits(const Text& t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether one amount in digits is below another, whatever leading zeros
// either carries: field 4 holds up to twelve digits, past the 32 bits in
// which the engine reads the sign of an amount.
bool DigitsBelow(const Text& a, const Text& b) {
    const Text x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const Text y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

}  // namespace

ReversalVerdict ReversalVerdictOfCode(const Text& code) {
    if (code == "00") return ReversalVerdict::TakenBack;
    if (code == "25") return ReversalVerdict::OriginalUnknown;
    return ReversalVerdict::Standing;
}

bool IsMessageType(const Text& type) { return TextLength(type) == 4 && IsDigits(type); }

bool TypeAnswersType(const Text& request, const Text& reply) {
    // A message that went without a type (the "@" totals inquiry) has none
    // to be answered by.
    if (!IsMessageType(request)) return true;
    return IsMessageType(reply) && LeftText(reply, 2) == LeftText(request, 2) &&
           reply[2] == request[2] + 1;
}

bool AmountAnswersAmount(const Text& asked, const Text& answered) {
    // One that names another amount approved that one, not the amount the
    // record would be stored and settled with.
    return asked.empty() || answered.empty() || answered == asked;
}

bool ApprovesPartOfAmount(const Text& requestType, bool voidOrForce, const Text& code,
                          const Text& asked, const Text& answered) {
    // Only an authorization or a financial request can be approved in part;
    // a void or force answered for another amount is a reply to something
    // else, as any other.
    const Text messageClass = MidText(requestType, 2, 1);
    if (voidOrForce || (messageClass != "1" && messageClass != "2") || code != kPartialApprovalCode)
        return false;
    // A "10" that names no amount approved some part the reply does not
    // say: booked at the amount asked, it could stand for more than the
    // host approved. It is refused and reversed as any part.
    return IsDigits(asked) &&
           (answered.empty() || (IsDigits(answered) && DigitsBelow(answered, asked)));
}

Text PartialRefusalText(const Text& approved) {
    if (approved.empty()) return kPartialRefusedText + std::string(kPartialRefusedTail).substr(1);
    return kPartialRefusedText + FormatAmountText2(approved) + kPartialRefusedTail;
}

Text ReplyAsReceived(const Text& reply) {
    const Text received = ReceivedReplyCase();
    return !received.empty() && UpperText(received) == reply ? received : reply;
}

}  // namespace nvx::iso
