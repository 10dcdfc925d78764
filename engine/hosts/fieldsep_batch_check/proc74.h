// Processor module "t" (Proc74): a host of field-tagged records. Every
// message begins with a ten-character head, then carries its fields as FS,
// a two-character field id and the value; upload details after the first
// are chained behind FS and US in the same message. The module builds each
// message whole with ReturnCat instead of taking the exchange's field calls.
// The entry and the authorization road live in proc74.cpp, the settlement
// road (header, upload details, close, answer check, batch counts) in
// proc74_settlement.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/amount_widths.h"

namespace nvx {

// The module entry of processor code "t".
void Proc74();

namespace proc74 {

// The values every call of the module reads when it begins.
struct TCall {
    int32_t op = 0;
    std::string reply;   // ResponseText
    std::string record;  // HostRecord, the working record
    std::string answer;  // the working answer, ResultText at the end
    int32_t settle = 0;
    int32_t merchant = 0;
    int32_t type = 0;
    int32_t industry = 0;
    int32_t cardParse = 0;
};

// The message builder: the record head and message type, then the fields of
// the operation (1: the authorization request; 5, 18, 19: settlement).
void ReturnCat(TCall& c, std::string& record);

// The entry code of field 16: "2042" for a swiped card, keyed "1009" or
// "1849" for industry class 2 by whether the setup's B0 number is there,
// "1042" for any other class.
std::string EntryCode(const TCall& c);
// FS "B0" and the recurring or numbered indicator, or nothing.
std::string B0Field(const TCall& c);

// The settlement fields of SettlementStart, SettlementRecord and
// SettlementBlockEnd (after the head).
void SettlementFields(TCall& c, std::string& record);
// The upload detail's field "A6": the tax.
inline constexpr hostrec::AmountField kDetailTax{"t", "upload detail", "tax (field A6)", 8};
// The amounts the upload detail of the stored transaction in the slots
// carries at fixed places, each with its place (empty where the detail
// carries no such field): the header operation reads the batch ahead with
// them.
std::vector<hostrec::RecordAmount> DetailAmounts();
// The header operation's check before anything goes: a batch whose net
// total or returns' total is wider than its place in field 90, or one of
// whose transactions carries an amount its upload detail cannot hold, is
// refused (RefuseSettlementFigures) with the record and answer emptied, and
// nothing is sent. A record found too wide halfway would leave the host
// with part of the batch, and a cut figure would settle another sum.
bool SettlementRefused(TCall& c);
// SettlementStep: the answer check and the send-again decision;
// SettlementTotals: the counts.
void SettlementAnswer(TCall& c);
void BatchCounts();
// SettlementBlockEnd's own step before the builder: the record number.
bool CloseWanted();

// The approval decision of a host answer: "-1" approved, " 0" refused,
// empty when the answer carries no field 42 (and the message did not go
// over the card server). Only "0" followed by exactly "AA" or "ZC" approves,
// and outside settlement only in the answer to the message sent (request:
// the record sent).
std::string ApprovalVerdict(const std::string& reply, const std::string& request, bool settling,
                            bool socketSent);
// The text for the clerk: the approval code (6 characters) or the message
// that the response class chooses.
std::string ClerkText(const std::string& reply, bool approved, bool statusCommand);

}  // namespace proc74
}  // namespace nvx
