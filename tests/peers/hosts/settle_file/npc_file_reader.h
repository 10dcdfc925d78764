// The settlement file of processor "p" ("NPC." and the batch reference) as
// the processor reads it, from its record tables and nothing of the
// terminal's code: a run of 80-byte records without line ends, each
// numbered in places 75-80 from 000000 on; the file header "00", the store
// header "1" with the check digit of its store number, the transaction
// details ("7" sale, "2" credit, blank other) each maybe followed by its
// addendum "8", the batch trailer "90" with the count of the records since
// the store header and the batch's amounts, and the file trailer "99" that
// repeats them. Every broken rule is a deviation.
#pragma once
#include <string>

#include "peers/hosts/host_check.h"

namespace peers {

struct NpcFileSummary {
    int details = 0;
    int addenda = 0;
    long long net = 0;  // the batch trailer's net amount, minor units
};

// The deviations found in the file's bytes.
int CheckNpcFile(const std::string& bytes, const std::string& name, DeviationLog& log,
                 NpcFileSummary* summary = nullptr);

}  // namespace peers
