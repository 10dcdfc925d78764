// The Visa-format host modules: module v (Proc76), which also serves the
// codes V, k, s, "3" and E through their entries, its credit-side records
// (VisaAuthRecords), the hosts that answer with a plain "APPROVED" text
// (ApprovedTextOps, codes "2" and "3") and the entries of those codes.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

void Proc76();  // "v"
void Proc44();  // "V"
void Proc65();  // "k"
void Proc73();  // "s"
void Proc08();  // "2"
void Proc09();  // "3"
void Proc27();  // "E"
void Proc41();  // "S"

// The credit-side records of module v: every call of a credit transaction,
// and of any other non-debit one whose header begins "D", "T" or "C".
void VisaAuthRecords();
// Operations 5, 18 and 19 of a settlement run: the records of the
// settlement code's family (whichever side of module v the call reaches).
void VisaSettlementRecords();
// Operation 33 of a settlement run: the host's answer to a block that more
// blocks follow is cleared, so the run goes on to the next block and only
// the answer to the last one settles the batch (whichever side of module v
// the call reaches). With onlyApproving, code k clears only an answer that
// the approval check took (AuthOK): any other answer ends the run on it.
void VisaSettlementStep(bool onlyApproving);
// The settlement records of settlement code v ("K1.Z" blocks): operations
// 5, 18 and 19 of a settlement run, whichever side of module v is called.
void VisaBatchRecords();
// The settlement blocks of settlement codes s and S (block codes 96 to 99).
void VisaSettleBlocks();
// The "51." settlement records of settlement codes "3", V and k.
void VisaSettle51();
// The operations of hosts that answer with a text containing "APPROVED".
void ApprovedTextOps();

namespace visa {

using ascii::kStx, ascii::kEtx, ascii::kEtb, ascii::kFs, ascii::kGs;

inline constexpr int32_t kCodeV = 'v';
inline constexpr int32_t kCodeBigV = 'V';
inline constexpr int32_t kCodeK = 'k';
inline constexpr int32_t kCodeM = 'm';
inline constexpr int32_t kCodeS = 's';
inline constexpr int32_t kCodeBigS = 'S';
inline constexpr int32_t kCode3 = '3';

// Message numbers whose texts the modules use.
inline constexpr int32_t MsgApprovedWord = 35;

// The reply's response code at pos..pos+1 is one of the approving codes
// "AA", "00" and "85" exactly; a reply too short to hold it approves nothing.
bool ApprovingCode(const std::string& reply, int32_t pos);

// The reply answers the request whose header positions 22-29 and sequence
// number are given: its positions 5-12 hold the former and 14-17 the last
// four characters of the latter.
bool AnswersRequest(const std::string& reply, const std::string& header,
                    const std::string& sequence);

// The letter of the merchant's industry class in the header and the
// settlement header (0: the class has none).
char IndustryLetter(int32_t industry);

// The framed block: STX, the text, the end character and the block check
// character (exclusive-or of the text and the end character).
std::string FrameBlock(const std::string& text, char end);

// Where the card-verification value stands in a framed message: the
// position (1-based) of the four characters after the "007" group's name
// and its two flags, found by the value itself; 0 when not there.
int32_t VerificationValueAt(const std::string& message, const std::string& group);

// The request names the customer of a keyed card: "<CMN>" in its first
// field (a form whose first field is the name field keeps the marker there).
bool NamedCustomer();

// The call stays in module v itself: a debit always, any other payment kind
// but credit unless the header parameters begin "D", "T" or "C". Every
// other call goes to the credit side (VisaAuthRecords).
bool ModuleVKeepsTheCall(const std::string& header, int32_t paymentKind);

// Module v's own reply operation keeps a merchant-1 transaction's
// 22-character PS2000 reference text in a rearranged order; the credit side
// keeps every text in its natural order. Every settlement detail reads the
// text back through this, with the payment kind and header of the detail's
// call, which are those of the reply operation that kept the text: for
// merchant 1 on a call module v keeps, when characters 2-18 are not all
// zeros, the first 22 characters return to their natural order; anything
// else is as kept.
std::string Ps2000InNaturalOrder(const std::string& ps, int32_t merchant);

// What module v keeps between calls (the debit follow-up record).
struct FollowUp {
    int32_t state = 0;  // 1 between the first and the second operation `NextMessageBody` (9)
    int32_t savedAuthorizeOk = 0;
    std::string savedResponse;
    std::string savedSequence;
};
FollowUp& KeptFollowUp();

// The card-verification group text of the credit side ("007" and six
// characters) as last built, to find it again in the framed message.
std::string& KeptVerificationGroup();

// Module v's own request build (payment kinds 2 and 3).
void ModuleVRequestField();

// The answer of module v's `LocalDecision` for a merchant whose batch
// settles in the blocks of code s or S: a sale one of whose amounts their
// detail could not carry is refused before anything is sent
// (hostrec::UnsettleableRequestRefusal); empty otherwise.
std::string BlockSettlementRefusal();

}  // namespace visa
}  // namespace nvx
