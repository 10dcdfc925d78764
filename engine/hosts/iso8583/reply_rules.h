// The rules by which an ISO 8583 reply answers the request it came for,
// shared by every variant of the family and by the German and European
// variants G/Z and H: the reply's type, its amount, an approval of part of
// the amount, and the bytes a packed reply is read from. Each variant reads
// the fields by its own definition and follows its own path for a reply
// that is no answer; these routines judge the values it read.
#pragma once
#include "core/text_services.h"

namespace nvx::iso {

// Response code "10": an approval, of part of the amount asked when the
// reply names less.
inline constexpr const char* kPartialApprovalCode = "10";

// What a reply's response code says of the reversal it answers (its type,
// trace number, identifiers and amount being the caller's to check): "00"
// takes it back; "25" (no record of the original) leaves nothing to take
// back; any other code ("96", a refusal) leaves it standing, to be
// repeated.
enum class ReversalVerdict { TakenBack, OriginalUnknown, Standing };
ReversalVerdict ReversalVerdictOfCode(const Text& code);

// Whether a text is a message type: four digits.
bool IsMessageType(const Text& type);
// Whether a reply's message type answers a request's: the same version and
// class, the function one higher (0100 and 0110, 0400 and 0410); the last
// digit is not compared. A request type that is not four digits has none to
// be answered by.
bool TypeAnswersType(const Text& request, const Text& reply);
// Whether the amount a reply names (field 4) answers the amount asked: the
// same, or none at all, since hosts need not send it back.
bool AmountAnswersAmount(const Text& asked, const Text& answered);
// Whether a reply with this response code and amount approves part of the
// amount asked: "10" for less, or "10" without an amount (the part approved
// unknown), to an authorization or financial request (message class 1 or 2)
// that is no void or force. Whether the reply answers
// the request otherwise (type, trace, identifiers) is the caller's to say.
bool ApprovesPartOfAmount(const Text& requestType, bool voidOrForce, const Text& code,
                          const Text& asked, const Text& answered);
// The clerk's text of a refused partial approval of the amount approved
// (field 4): "PARTIAL APPROVAL 37.50 REFUSED"; "PARTIAL APPROVAL REFUSED"
// when the reply named none.
Text PartialRefusalText(const Text& approved);
// A packed reply with its bytes as they came, when the session's last
// answer is this very reply: the session hands every answer on upper-cased,
// which turns the bytes 0x61 to 0x7A of packed digits, counts and bitmaps
// into others (an amount of 75.00 would read 55.00, a trace number 000061
// would read 000041). The reply itself when it did not come from the line
// (training, a stored reply).
Text ReplyAsReceived(const Text& reply);

}  // namespace nvx::iso
