// The checking host of x, w, O, N, J and R holds its own tables: each
// hand-written golden request passes them, and a request with a stray
// separator or a field of the wrong characters is a deviation, which the
// host declines.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_small.h"

namespace {

using fixed_check_test::ReadGolden;

struct SmallFsPeerCase {
    char code;
    std::string body;
    std::string golden;
    std::string from;  // a piece of the golden request ...
    std::string to;    // ... replaced by this, which breaks exactly one rule
};

const SmallFsPeerCase kSmallFsPeerCases[] = {
    {'x', "0100", "x/sale.txt", "0P00000000000", "0P0000000000"},
    {'w', "01", "w/sale.txt", "030503", "03053"},
    {'O', "01", "O/sale.txt", "C  ", "C "},
    {'N', "10", "N/sale.txt", "75.00", "7500"},
    {'J', "01", "J/sale.txt", "75.00", "75.0"},
    {'R', "01", "R/sale.txt", "0007500", "000750X"},
    {'x', "0100", "x/settlement.txt",
     "\x1c"
     "13525",
     "\x1c"
     "13A25"},
    {'O', "01", "O/settlement.txt", "NORVALE2.51", "NORVALE2.50"},
    {'N', "10", "N/settlement.txt", ",@10,", ",@11,"},
    {'R', "01", "R/settlement.txt", "R1 ", "R1+"},
};

TEST(SmallFsPeer, GoldenRequestsPassAndABrokenRuleIsOneDeviation) {
    for (const SmallFsPeerCase& c : kSmallFsPeerCases) {
        SCOPED_TRACE(c.golden);
        peers::SmallFsHost host({c.code, "TERM0001MERCH001", c.body});
        std::string golden = ReadGolden(c.golden);
        if (!golden.empty() && golden.back() == '\n') golden.pop_back();
        peers::DeviationLog log;
        EXPECT_EQ(host.Check(golden, "golden", log), 0) << log.Shown();
        std::string broken = golden;
        const size_t at = broken.find(c.from);
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, c.from.size(), c.to);
        EXPECT_EQ(host.Check(broken, "broken", log), 1) << log.Shown();
        // A stray separator behind the host item changes the record's
        // shape: one deviation, its field count (R's record has none).
        if (c.code != 'R') {
            std::string stray = golden;
            stray.insert(stray.find('\x1c'), "\x1c");
            peers::DeviationLog strayLog;
            EXPECT_EQ(host.Check(stray, "stray", strayLog), 1) << strayLog.Shown();
        }
    }
}

// Over the line: a deviating request is declined with the host's own
// decline, never approved.
TEST(SmallFsPeer, ADeviatingRequestIsDeclined) {
    peers::SmallFsHost host({'J', "TERM0001MERCH001", "01"});
    host.Script({"approve:654321"});
    const std::string golden = ReadGolden("J/sale.txt");
    std::string broken = golden;
    broken.replace(broken.find("75.00"), 5, "75.0");
    const std::string out = host.Feed(peers::Frame(broken));
    EXPECT_EQ(out, std::string(1, peers::kAck) + peers::Frame("LAYOUT"));
    EXPECT_EQ(host.Deviations(), 1);
}

}  // namespace
