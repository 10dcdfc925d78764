// The settlement record file of the UK acquirers other than BMS, LLD, LLC,
// AMX and DNR: three header records carrying the batch totals, then a
// transaction record and its continuation for every stored transaction, in
// fixed-length records ended by CR LF. The file is written, never sent.
#pragma once
#include <string>

namespace nvx {

// Operations 5 (open, header records), 18 (one transaction) and 19 (the
// closing passes) of the settlement run.
void UkSettleFile();

namespace uk {
// The approval code and flag of record 16 from a stored host reply.
std::string SettleApprovalCode(const std::string& reply);
}  // namespace uk

}  // namespace nvx
