// Processor module "L" (Proc34), which also builds the requests of "K" on a
// line and serves "f", "h" and "n" through their selectors: a record of
// FS-separated fields with an entry character in the header, the amount as
// seven digits, the address data, and a trailer of the message type. Its
// replies carry an approval flag at 15 and the approval code from 17. The
// settlement is a header, one detail per stored transaction and a trailer.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void Proc34();
// Processor "K": the request of "L" on a line, its own on a TCP link.
void Proc33();
// The selectors of "f", "h" and "n": "L"'s module or "B"'s by the link.
void Proc60();
void Proc62();
void Proc68();

namespace proc34 {

// Whether a reply approves (`ApprovalCheck` of "L").
bool ReplyApproves(const std::string& reply);
// The clerk's text of a reply (`AnswerText` of "L").
std::string ReplyText(const std::string& reply, bool approved, bool status);

// The settlement operations (codes "L", "f", "h", "n").
std::string HeaderRecord(int32_t settleCode);
// The answer of `LocalDecision` for a sale whose amounts the detail could
// not carry (hostrec::UnsettleableRequestRefusal): L's request sends the
// amount whole, and a second amount joins the amount field at settlement.
std::string UnsettleableSaleRefusal();
void DetailRecord(int32_t settleCode, std::string& record);
void TrailerStep(int32_t settleCode, std::string& record);

}  // namespace proc34
}  // namespace nvx
