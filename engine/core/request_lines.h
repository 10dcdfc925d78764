// A request of the calling program is one record; a card sale whose card
// asks for line items may bring its line records with it, one record a line
// after the first. The request entry keeps those lines here for the
// transaction program, which holds them with the sale until it is
// authorized.
#pragma once
#include <string>
#include <vector>

namespace nvx {

// The longest line record taken: a record of 21 quoted values of the widest
// batch fields. A longer line is no record of this system.
inline constexpr size_t kLineRecordMaxLength = 512;

// Splits text at its first line end: text keeps the first line, the lines
// after it (blank ones dropped, CR LF or LF ends) become the request's line
// records.
void TakeRequestLineRecords(std::string& text);
// The line records the current request brought, in order.
const std::vector<std::string>& RequestLineRecords();
// Drops them (the request that brought them has ended).
void ClearRequestLineRecords();

}  // namespace nvx
