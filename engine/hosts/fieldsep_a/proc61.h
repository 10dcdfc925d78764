// The processor module of code "g": a host that reads records of text fields
// separated by FS. One entry for every operation; the authorization road
// (request build, header, verdict, reply parsing, simulated reply and the
// small checks) lives in proc61.cpp, the settlement batch (totals, header,
// detail records in blocks, closing check) in proc61_settlement.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/control_chars.h"

namespace nvx {

// The module entry; DispatchProcessor calls it with the operation in OpCode.
void Proc61();

// The six-character transaction prefix and the twelve-character terminal
// block that open an authorization record and every settlement detail
// record. Leaves the transaction code it used in MessageBody.
void Proc61TxnPrefix(std::string& prefix, std::string& block, const std::string& setupText);

namespace g_module {

using ascii::kFs;
// The host's word for an accepted status or settlement request.
inline constexpr int32_t MsgHostOkWord = 682;

// The pieces of a reply that an FS ends (piece 0 before the first FS); the
// text after the last FS is no piece. Each piece with the 1-based position
// where it begins in the reply.
struct ReplyPiece {
    std::string text;
    int32_t start = 0;
};
std::vector<ReplyPiece> ReplyPieces(const std::string& reply);

// The 23-character PS2000 text that the lettered sub-fields of a reply
// piece give ("a" 1/1, "e" 2/2, "b" 4/15, "c" 19/4, "d" 23/1).
std::string Ps2000Text(const std::string& piece);

// The lettered sub-fields rebuilt from a stored PS2000 text: "b", "c", "d"
// and "e", each only when its characters are not all blanks.
std::string Ps2000SubFields(const std::string& ps2000);

// The card-verification group of the request: presence code, "1" and the
// value (four blanks when no value goes to the host).
std::string CardVerificationGroup();

// Operations of the authorization road.
void FormatRequestField();   // 1
void ApprovalVerdict();      // 2
void ReplyAnswerText();      // 3
void SimulatedReply();       // 4
void SkipReversedRecord();   // 14
void SetupValueFromReply();  // 21
void BuildMessageHeader();   // 23
void DuplicateAnswer();      // 29
void SetupOverride();        // 35

// Operations of the settlement batch.
void SettlementTotals();  // 38
void SettlementHeader();  // 5
void DetailRecord();      // 18
void BlockHeader();       // 19
void ClosingCheck();      // 33

}  // namespace g_module
}  // namespace nvx
