// The card host of processor "g" is a checker: the golden sale and a
// settlement's header block pass its layout tables, and a message that is
// one field off, one separator too many or of the wrong characters is a
// deviation, which the host answers with a decline of its own.
#include <gtest/gtest.h>

#include <string>

#include "peers/hosts/fs_host_proc61.h"
#include "peers/hosts/host_check.h"
#include "support/golden_bytes.h"

namespace {

const std::string kFs(1, '\x1c');

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return "<" + what + " not found>";
    return text.replace(at, what.size(), with);
}

TEST(ModuleGHostCheck, LayoutTablesFindEveryDeviation) {
    const std::string sale = test::GoldenBytes("g", "authorization_keyed_sale.txt");
    const std::string header = "*02000003" + kFs + "HEADER    001000NA" + kFs + "HEA";
    const std::string block = header + "A70001" + kFs + kFs + kFs + "6R******" + kFs + "NORVANOR" +
                              kFs + "0002" + kFs + "15500" + kFs + "0" + kFs + "0" + kFs + "0000" +
                              kFs + "0" + kFs + "0" + kFs + "0" + kFs + "2" + kFs;
    struct Case {
        const char* what;
        std::string text;
        bool deviates;
    };
    const Case cases[] = {
        {"the golden sale", sale, false},
        {"the settlement's header block", block, false},
        {"a separator after the last field", sale + kFs, true},
        {"no card-verification group", sale.substr(0, sale.rfind(kFs)), true},
        {"a five-digit sequence number", Replaced(sale, "*02000001", "*0200001"), true},
        {"an expiry of five digits", Replaced(sale, kFs + "1230" + kFs, kFs + "12301" + kFs), true},
        {"a letter group without its \"a\"", Replaced(sale, kFs + "aY" + kFs, kFs + "Y" + kFs), true},
        {"a verification value of its own field", Replaced(sale, kFs + "11 123", kFs + "      " + kFs + "11 123"), true},
        {"a prefix that does not end with \"1\"", Replaced(sale, "003001", "003000"), true},
        {"a header block without its batch count", Replaced(block, kFs + "2" + kFs, kFs + kFs), true},
        {"no header at all", "0030011", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peers::DeviationLog log;
        const int found =
            peers::FsHostProc61::Check(peers::ReadFsHostGMessage(c.text), "message", log);
        EXPECT_EQ(found > 0, c.deviates) << log.Shown() << peers::ShowControls(c.text);
        EXPECT_EQ(found, log.Count());
    }
}

// A deviating sale is declined with the host's own word, whatever the
// script said; the golden one is approved.
TEST(ModuleGHostCheck, DeviatingSaleIsNeverApproved) {
    const std::string sale = test::GoldenBytes("g", "authorization_keyed_sale.txt");
    peers::FsHostProc61 host;
    host.Script({"approve:123456", "approve:123456"});
    const std::string good = host.Feed(peers::Frame(sale));
    EXPECT_NE(good.find("APPROVED"), std::string::npos) << peers::ShowControls(good);
    EXPECT_EQ(host.Deviations(), 0) << host.DeviationText();
    const std::string bad = host.Feed(peers::Frame(sale + kFs));
    EXPECT_EQ(bad.find("APPROVED"), std::string::npos) << peers::ShowControls(bad);
    EXPECT_NE(bad.find("LAYOUT"), std::string::npos) << peers::ShowControls(bad);
    EXPECT_EQ(host.Deviations(), 1) << host.DeviationText();
}

}  // namespace
