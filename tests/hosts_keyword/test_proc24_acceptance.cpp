// Processor "B" through the engine's entry: a debit merchant on "B" sends
// its sale on link mode 2, where "B" only formats the amount; the checking
// host approves it.
#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordSetupItem;

const std::string kProc24Account = "4761739001010119";
// Starts with the account itself, so the search of the logs for the account would also find a
// track written there whole.
const std::string kProc24Track = kProc24Account + "=2512101987654321";
const std::string kProc24Block = "5EC0DE5EC0DE5EC0";

class Proc24Debit : public keyword_test::KeywordAcceptance {
  protected:
    // Call this before StartOrFail, as the test does: it edits NORVALEX.SET in the test's
    // directory. The host must be serving before UseHost, which is given its port.
    void UseDebitHost() {
        host_ = std::make_unique<peers::KeywordHost>('B', kKeywordSetupItem);
        host_->ServeTcp();
        UseHost(host_->port(), 'B', kKeywordSetupItem, "R");
        EverySaleToTheHost();
        test::SetInstallValue(File("NORVALEX.SET"), 12, "B");
        test::ReplaceLine(
            File("NORVALEX.SET"), 8,
            R"("DEBIT","","0","","","0","","","0","","","0","","","","B","B","DEBIT~TERM0001MERCH001","TERM0001MERCH001","","","")");
    }
    std::string DebitSale() {
        return "\"D1\",\"12.50\",\"12.50\",\"" + kProc24Account + "\",\"\",\"" + kProc24Track + "\",\"" +
               kProc24Block + "\"";
    }
    // Counts by the first letter of field 25 alone, because the amount follows it: a stored
    // "A1250" counts whatever its total.
    size_t ApprovedDebits() {
        size_t n = 0;
        for (const auto& line : Sales("D1"))
            if (LeftText(line[25], 1) == "A") ++n;
        return n;
    }
};

// The action scripts the host's one reply; the flag is the first character the caller must get
// back.
struct Proc24Scenario {
    std::string name;
    std::string action;
    std::string flag;
};

void PrintTo(const Proc24Scenario& s, std::ostream* os) { *os << s.name; }

const Proc24Scenario kProc24Scenarios[] = {
    {"Approved", "reply:APPROVED 123456", "Y"},
    {"Declined", "reply:DECLINED 05", "N"},
    {"Silence", "silent", "N"},
};

class Proc24Sale : public Proc24Debit, public ::testing::WithParamInterface<Proc24Scenario> {};

TEST_P(Proc24Sale, LinkTwoSaleAsTheHostSays) {
    const Proc24Scenario& s = GetParam();
    UseDebitHost();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(DebitSale());
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    // Messages() holds every kind, so one here and one "debit" below mean nothing else was sent,
    // not even a repeat after silence. Both are ASSERTs because debits[0] is read next.
    ASSERT_EQ(host_->Messages().size(), 1u);
    const auto debits = Of("debit");
    ASSERT_EQ(debits.size(), 1u);
    EXPECT_EQ(Shown(debits[0].text), Shown(ReadGolden("B/debit_sale.txt")));
    // Only "Y" may leave an approved row: a decline and a silent host must both count 0.
    EXPECT_EQ(ApprovedDebits(), s.flag == "Y" ? 1u : 0u);
    const std::string logs = LogsTracesAndFiles();
    EXPECT_EQ(logs.find(kProc24Account), std::string::npos);
    EXPECT_EQ(logs.find(kProc24Block), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc24Sale, ::testing::ValuesIn(kProc24Scenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
