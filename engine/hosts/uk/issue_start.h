// The card's issue number and start date, as the UK receipt and the UK
// settlement files carry them: read from the swiped track at the place the
// card range's issue-data format (its characters 83-84) names, or, for a
// keyed card, from the request's "CmI" and "exp" fields.
#pragma once
#include <string>

namespace nvx {

// Both outputs are emptied first; at most one of them is filled: the start
// date (MMYY) for format 4, the issue number for every other format.
void IssueAndStartDate(std::string& issue, std::string& start);

}  // namespace nvx
