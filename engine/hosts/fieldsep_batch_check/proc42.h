// Processor module "T" (Proc42): a field-separator host whose requests are
// either the header and the request fields joined by FS, or one positional
// fixed record, and whose settlement sends a header, detail records and a
// close. The entry lives in proc42.cpp; the authorization operations
// and the settlement operations each have their own file, and share the
// working values of one call through TCall.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The module entry of processor code "T".
void Proc42();

namespace tupper {

// The working values of one operation call: read from the slots when the
// call begins, stored back when it ends.
struct TCall {
    int32_t op = 0;
    std::string result;  // ResultText
    std::string record;  // HostRecord
};

// Position in the merchant's setup item of the 10-character identification
// piece that the merchant index selects; 0 when the index has none.
int32_t IdPiecePosition(int32_t merchant, const std::string& cardType, const std::string& setup);

// Authorization road.
void PreparationFlags(TCall& c);  // op 44
void CardAnswer(TCall& c);        // op 34
void RequestField(TCall& c);      // op 1
void LinkSettings(TCall& c);      // op 36
void MessagePrefix(TCall& c);     // op 23
void RequestKey(TCall& c);        // op 25
void ReplyKey(TCall& c);          // op 26
void ApprovalDecision(TCall& c);  // op 2
void ShownAnswer(TCall& c);       // op 3
void TrainingAnswer(TCall& c);    // op 4

// Settlement road.
void SettleHeaderRecord(TCall& c);  // op 5
void SettleDetail(TCall& c);        // op 18
void SettleClose(TCall& c);         // op 19
void SettleRetry(TCall& c);         // op 33
void BatchCounts(TCall& c);         // op 38

// Whether the reply is the fixed record's answer: "405" and longer than 59.
bool IsFixedReply(const std::string& reply);

// Writes t over v from position pos (1-based) without changing v's length.
void OverwriteAt(std::string& v, int32_t pos, const std::string& t);

}  // namespace tupper
}  // namespace nvx
