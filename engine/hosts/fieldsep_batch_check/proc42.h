// Processor module "T" (Proc42): a field-separator host whose requests are
// either the header and the request fields joined by FS, or one positional
// fixed record, and whose settlement sends a header, detail records and a
// close. The entry lives in proc42.cpp; the authorization operations
// and the settlement operations each have their own file, and share the
// working values of one call through TCall.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/amount_widths.h"

namespace nvx {

// The module entry of processor code "T".
void Proc42();

namespace proc42 {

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
void PreparationFlags(TCall& c);  // ModuleOp::ExchangePreparation44
void CardAnswer(TCall& c);        // ModuleOp::ResponseHandling
void RequestField(TCall& c);      // ModuleOp::BuildHostMessage
void LinkSettings(TCall& c);      // ModuleOp::LinkParameters
void MessagePrefix(TCall& c);     // ModuleOp::FramingChoice
void RequestKey(TCall& c);        // ModuleOp::ExchangeStep25
void ReplyKey(TCall& c);          // ModuleOp::ExchangeStep26
void ApprovalDecision(TCall& c);  // ModuleOp::ApprovalCheck
void ShownAnswer(TCall& c);       // ModuleOp::AnswerText
void TrainingAnswer(TCall& c);    // ModuleOp::TrainingAnswer

// Settlement road.
void SettleHeaderRecord(TCall& c);  // ModuleOp::SettlementStart
void SettleDetail(TCall& c);        // ModuleOp::SettlementRecord
void SettleClose(TCall& c);         // ModuleOp::SettlementBlockEnd
void SettleRetry(TCall& c);         // ModuleOp::SettlementStep
void BatchCounts(TCall& c);         // ModuleOp::SettlementTotals

// The settlement detail's fixed-place amount fields: the amount to settle,
// the amount behind a late header's reply piece, the restaurant detail's
// amount and second amount, and the lodging detail's tax.
inline constexpr hostrec::AmountField kDetailAmount{"T", "settlement detail", "amount to settle",
                                                    8};
inline constexpr hostrec::AmountField kReplyAmount{"T", "settlement detail",
                                                   "amount behind the reply piece", 8};
inline constexpr hostrec::AmountField kDetailTotal{"T", "settlement detail (restaurant)", "amount",
                                                   8};
inline constexpr hostrec::AmountField kDetailSecond{"T", "settlement detail (restaurant)",
                                                    "second amount", 8};
inline constexpr hostrec::AmountField kDetailTax{"T", "settlement detail (lodging)", "tax", 6};

// The amounts the settlement detail of the stored transaction in the slots
// carries at fixed places, each with its place (empty where the detail
// carries no such field): the header operation reads the batch ahead with
// them and refuses a batch that does not fit before anything goes.
std::vector<hostrec::RecordAmount> DetailAmounts();

// Whether the reply is the fixed record's answer: "405" and longer than 59.
bool IsFixedReply(const std::string& reply);

// Writes t over v from position pos (1-based) without changing v's length.
void OverwriteAt(std::string& v, int32_t pos, const std::string& t);

}  // namespace proc42
}  // namespace nvx
