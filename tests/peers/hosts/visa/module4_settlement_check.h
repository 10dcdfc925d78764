// The settlement side of module 4's card host (processor code "4"): the
// blocks of the batch upload read by the host's own record tables.
//
// Field-separated format: every block is the message header "B.95" (a
// block of details) or "B.99" (the trailer) and the record text. The first
// block opens with the header record "@@@@" FS "98"; each detail is FS, a
// four-character bit-flag prefix whose bits say which fields follow, the
// host code, amount, card part and date, the optional groups, the approval
// code (not for a refund) and the record number; the trailer is FS "@@A`"
// FS "99" FS the count in 3 FS the batch total.
//
// Capture format: "G.96" blocks of one record each (the 12-character
// header HHMM, YYMMDD and "98"; 112-character main records, addendum records, line-item records)
// and the trailer "B.99" "99" count in 4, total in 8.
//
// Counts, record numbers and totals are checked against the details read;
// each difference is a deviation, and a deviating block is refused.
#pragma once
#include <string>
#include <vector>

#include "peers/hosts/visa/visa_settlement_check.h"

namespace peers {

bool IsModule4SettleBlock(const std::string& text);
VisaSettleBlock CheckModule4SettleBlock(const std::string& text, char end, const VisaMerchant& m,
                                        VisaSettleState& s, int number,
                                        std::vector<VisaDeviation>& out);
// accept: "1" FS "OK BATCH ACCEPTED"; decline: "1" FS "RB BATCH REJECTED";
// garbage: a one-character frame; silent: nothing. Each after an ACK.
std::string Module4SettleAnswer(const std::string& action, char end);

}  // namespace peers
