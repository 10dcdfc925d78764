// The detail and total lines of the data files of hosts "d" and "l", with
// the counts and totals the detail lines keep.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/data_file/data_file_hosts.h"

namespace nvx::datafile {

struct Counts {
    int32_t lines = 0;    // lines written (host d does not count its header)
    int32_t details = 0;  // detail lines
    int32_t sales = 0;
    int32_t credits = 0;
    std::string amountTotal;  // integer cents, empty at start
    std::string saleTotal;
    std::string creditTotal;
    // Why a detail's amount does not fit its line, empty while every one
    // does: that detail is not written and the file is not sent.
    std::string tooWide;
};

// The detail line of the current request and its addendum lines, counted.
// keptK is host l's merchant item as the last header took it.
std::vector<std::string> DetailLines(Host host, Counts& counts, const std::string& keptK);
// Host d's batch total line.
std::string BatchTotalLine(const Counts& counts);
// Why host d's batch total line cannot hold the totals, empty when it can.
std::string TotalsTooWide(const Counts& counts);

}  // namespace nvx::datafile
