// The messages an ISO 8583 card host of the tests read, each as its type
// and amount ("0100 7500"), with its trace number when asked
// ("0100 7500 000012"). A message the host's own checker did not pass fails
// the test that reads it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

template <class Requests>
std::vector<std::string> MessagesSeen(const Requests& requests, bool withTrace = false) {
    std::vector<std::string> out;
    for (const auto& r : requests) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        const auto amount = r.fields.find(4);
        std::string seen =
            r.mti + " " +
            (amount == r.fields.end() ? std::string() : std::to_string(std::stoll(amount->second)));
        if (withTrace) {
            const auto trace = r.fields.find(11);
            seen += " " + (trace == r.fields.end() ? std::string() : trace->second);
        }
        out.push_back(seen);
    }
    return out;
}

}  // namespace test
