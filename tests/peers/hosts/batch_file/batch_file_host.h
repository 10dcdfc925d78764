// The host of the batch-file processors "A" and "9", as far as a terminal
// meets it: it takes the transmit file (fixed 200-character settlement
// records, or "CRQ" credit-request lines) and answers with a reply file of
// "CTR" lines. It knows the records only from its own tables below, never
// from the terminal's code, and records every deviation; a request that
// deviates is answered with a refusal.
#pragma once
#include <string>
#include <vector>

#include "peers/hosts/host_check.h"

namespace peers {

// One field of a fixed-position record: 1-based position and width.
struct PositionRule {
    std::string name;
    size_t at = 0;
    size_t width = 0;
    std::string chars;  // allowed characters; empty: any printable
    std::string fixed;  // the exact value, when not empty
};

// The record tables of the settlement file, by record kind.
const std::vector<PositionRule>& SettlementTable(const std::string& kind);

// Checks a whole settlement file: records of exactly 200 characters
// without line ends, each against its table; record numbers 1, 2, 3 ...;
// the order TBH, TAB [TAA] ..., TBT per batch and one TFS at the end; each
// trailer's counts and amounts against the detail records of its batch and
// the file trailer's against the trailers. Returns the deviations found.
int CheckSettlementFile(const std::string& bytes, DeviationLog& log);

// The kinds of the records of a file in order ("TBH", "TAB" ...), for a
// failure message and for the tests' expectations.
std::vector<std::string> RecordKinds(const std::string& bytes);

// One credit-request line as the host reads it.
struct CreditRequest {
    std::string reference;  // the nine-character reference of the purchase-card form
    std::string account;
    std::string amount;     // eight digits
    bool ok = false;
};

// Checks the "CRQ" lines of a transmit file (purchase-card form: nine
// characters of reference first) against the line table.
std::vector<CreditRequest> CheckCreditRequests(const std::string& text, bool referenceForm,
                                               const std::string& identifier, DeviationLog& log);

// The reply line for one request: "CTR", the status character at column
// 24, the account from column 27 with "/" and the eight amount digits, the
// setup code and the six-character approval code, and a final character.
// In the reference form the nine-character reference comes first. A
// request that deviated gets the refusal status "5".
std::string CtrLine(const CreditRequest& request, bool referenceForm, const std::string& setupCode,
                    const std::string& approval);

}  // namespace peers
