// Processor "D" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1", the first merchant on processor "D". Two Visa sales under
// the counter's floor limit are approved at the counter; "ST" writes the
// settlement file, equal to the golden file written from the record table,
// and a second "ST" gives the same file again, never a second copy behind
// the first.
#include <sys/stat.h>

#include <filesystem>

#include "batch/batch_helpers.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "support/golden_bytes.h"

namespace {

using namespace nvx;

constexpr const char* kSettleAccount = "4111111111111111";

class DAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    std::string SettleFile() {
        std::string n = NumToText(-501);
        ResolveDataPath(n, 0, kBaseDataDir);
        return NativeFileName(n);
    }
};

TEST_F(DAcceptance, SettlementFileEqualsTheGoldenFileOnEveryRun) {
    // Nothing listens on the merchant's link: the file is the settlement.
    UseHost(1, 'D', "DSTORE0001", "R");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    for (const char* amount : {"12.50", "30.25"}) {
        const std::string answer = Request(std::string("\"C1\",\"") + kSettleAccount + "\",\"3012\",\"" + amount + "\"");
        ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
    }
    ASSERT_EQ(Sales().size(), 2u);
    const std::string golden = test::GoldenBytes("D", "settlement_st_two_sales.txt");
    std::string first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::string answer = Request("\"ST\"");
        const std::string name = SettleFile();
        const std::string file = test::ReadFile(name);
        if (run == 0) first = file;
        // The file never reached the host: a refusal with its reason, not an
        // approval that says nothing answered.
        EXPECT_EQ(answer, "N" + MessageText(104));
        EXPECT_EQ(fixed_check_test::Shown(file), fixed_check_test::Shown(golden)) << answer;
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(std::filesystem::exists(name + ".TMP"));
        // The host never took the file: the batch stays open, whole.
        EXPECT_EQ(Sales().size(), 2u) << answer;
    }
    const std::string all = LogsTracesAndFiles();
    EXPECT_EQ(all.find(kSettleAccount), std::string::npos);
}

}  // namespace
