// The link-dependent roads of the code-L family through D32NXProcess: "K" on
// the check link sends the fields as they come with the amount in display
// form; "h" on the debit link runs no module, so the host gets the
// exchange's plain record and no module's word decides the answer.
#include "core/message_table.h"
#include "support/settings_lines.h"
#include "test_cfl_support.h"

namespace {

using namespace nvx;
using cfltest::CflAcceptance;

const std::string kSelectorDebitAccount = "4761739001010119";

class CflOffTheLine : public CflAcceptance {
  public:
    // The lines of the open batch under a request code, and how many of them
    // are kept approved.
    size_t StoredLines(const std::string& code, bool approvedOnly) {
        size_t n = 0;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return 0;
        for (const BatchValues& v : test::OpenBatchRecords(name))
            if (v.size() > 25 && v[0] == code && (!approvedOnly || LeftText(v[25], 1) == "A")) ++n;
        return n;
    }
    // The installation's check processor (its value 13) is "K": a check
    // takes the record file's check group "GK".
    void KOnTheCheckLink(const std::vector<std::string>& script) {
        Host('K', script);
        host_->OnLink(3);
        test::SetInstallValue(File("NORVALEX.SET"), 13, "K");
    }
    // The installation's debit processor (its value 12) and the debit
    // merchant's line are "h": a debit sale takes the group "Dh".
    void HOnTheDebitLink(const std::vector<std::string>& script) {
        Host('h', script);
        host_->OnLink(2);
        test::SetInstallValue(File("NORVALEX.SET"), 12, "h");
        test::ReplaceLine(
            File("NORVALEX.SET"), 8,
            R"("DEBIT","","0","","","0","","","0","","","0","","","","h","h","DEBIT~)" +
                cfltest::kDemoHeader + R"(",")" + cfltest::kDemoHeader + R"(","","","")");
        // With a floor limit of 0 the sale goes to the host.
        ASSERT_TRUE(test::EverySaleToTheHost(File("NORVALEX.BIN")));
    }
    std::string SelectorDebitSale() {
        return "\"D1\",\"12.50\",\"12.50\",\"" + kSelectorDebitAccount + "\",\"\",\"" +
               kSelectorDebitAccount + "=2512101987654321\",\"5EC0DE5EC0DE5EC0\"";
    }
};

struct CflCheckCase {
    const char* action;
    const char* flag;
    const char* shown;
};

class CflKCheck : public CflOffTheLine, public ::testing::WithParamInterface<CflCheckCase> {};

// A check on "K": the host receives the golden record (the amount with its
// decimal character); its approval gives "Y", the code and one approved
// check line; a refusal, silence or garbage gives "N" and none.
TEST_P(CflKCheck, CheckGoesOutWithTheDecimalAmount) {
    const CflCheckCase& c = GetParam();
    KOnTheCheckLink({c.action});
    StartOrFail("");
    const std::string answer = Request(R"("G1","12.50")");
    EXPECT_EQ(LeftText(answer, 1), c.flag) << peers::ShowControls(answer);
    const std::string shown = std::string(c.shown) == "NO ANSWER" ? MessageText(104) : c.shown;
    EXPECT_NE(answer.find(shown), std::string::npos) << peers::ShowControls(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("K", "check_on_check_link.txt")));
    EXPECT_EQ(StoredLines("G1", true), std::string(c.flag) == "Y" ? 1u : 0u);
}

const CflCheckCase kCflKChecks[] = {
    {"approve:K54321", "Y", "K54321"},
    {"decline:CHECK REFUSED", "N", "CHECK REFUSED"},
    {"silent", "N", "NO ANSWER"},
    {"garbage", "N", ""},
};
INSTANTIATE_TEST_SUITE_P(Host, CflKCheck, ::testing::ValuesIn(kCflKChecks),
                         [](const ::testing::TestParamInfo<CflCheckCase>& info) {
                             std::string name = info.param.action;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace

namespace {

using namespace nvx;

class CflHDebit : public CflOffTheLine, public ::testing::WithParamInterface<CflCheckCase> {};

// A debit sale on "h": its selector runs no module on the debit link, so
// the host receives the exchange's plain record (golden) and no word of the
// code-L family decides or shapes the answer.
TEST_P(CflHDebit, DebitSaleGetsNoModuleResults) {
    const CflCheckCase& c = GetParam();
    HOnTheDebitLink({c.action});
    StartOrFail("");
    const std::string answer = Request(SelectorDebitSale());
    EXPECT_EQ(LeftText(answer, 1), c.flag) << peers::ShowControls(answer);
    const std::string shown = std::string(c.shown) == "NO ANSWER" ? MessageText(104) : c.shown;
    EXPECT_NE(answer.find(shown), std::string::npos) << peers::ShowControls(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("h", "debit_sale_off_the_line.txt")));
    EXPECT_EQ(StoredLines("D1", true), std::string(c.flag) == "Y" ? 1u : 0u);
    EXPECT_EQ(FilesHolding(kSelectorDebitAccount), "");
}

// No module reads the reply: the engine's own approval words decide, and
// the answer shows the host's whole reply (code-L's reading would show the
// approval code alone).
const CflCheckCase kCflHDebits[] = {
    {"approve:H54321", "Y", "00000000000000AAH54321 APPROVED"},
    {"decline:DEBIT REFUSED", "N", "00000000000000ER            DEBIT REFUSED"},
    {"silent", "N", "NO ANSWER"},
};
INSTANTIATE_TEST_SUITE_P(Host, CflHDebit, ::testing::ValuesIn(kCflHDebits),
                         [](const ::testing::TestParamInfo<CflCheckCase>& info) {
                             std::string name = info.param.action;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
