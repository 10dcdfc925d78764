// Processor "f" on the debit link: its selector hands every operation to
// "B"'s module, so a debit sale on "f" reaches B's checking host as B's own
// (its golden record) and is answered as B's would be.
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordSetupItem;

// Sent twice in each request, alone and ahead of the "=" in the track text, and searched for
// afterwards in the logs.
const std::string kSelectorFAccount = "4761739001010119";

// The shown text is looked for inside the whole answer; "NO ANSWER" is a key that the test swaps
// for message 104, not literal text.
struct SelectorFScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string shown;
};

void PrintTo(const SelectorFScenario& s, std::ostream* os) { *os << s.name; }

class SelectorFDebit : public keyword_test::KeywordAcceptance, public ::testing::WithParamInterface<SelectorFScenario> {
  protected:
    // The installation's debit processor (its value 12) and the debit
    // merchant's line are "f"; the host is B's.
    void DebitOn(char code) {
        host_ = std::make_unique<peers::KeywordHost>('B', kKeywordSetupItem);
        // The host has to be serving first, since its port goes into the settings.
        host_->ServeTcp();
        UseHost(host_->port(), 'B', kKeywordSetupItem, "R");
        EverySaleToTheHost();
        const std::string c(1, code);
        test::SetInstallValue(File("NORVALEX.SET"), 12, c);
        test::ReplaceLine(File("NORVALEX.SET"), 8,
                          R"("DEBIT","","0","","","0","","","0","","","0","","","",")" + c + R"(",")" + c +
                              R"(","DEBIT~TERM0001MERCH001","TERM0001MERCH001","","","")");
    }
    // The settings and the host's script are in place before the engine starts; the return value
    // is the raw answer, its flag in the first character.
    std::string Answer(char code, const std::string& action) {
        DebitOn(code);
        host_->Script({action});
        StartOrFail("-XF");
        return Request("\"D1\",\"12.50\",\"12.50\",\"" + kSelectorFAccount + "\",\"\",\"" + kSelectorFAccount +
                       "=2512101987654321\",\"5EC0DE5EC0DE5EC0\"");
    }
    // Counts the "D1" batch lines whose field 25 starts with "A", so a stored line with another
    // mark is left out.
    size_t ApprovedDebits() {
        size_t n = 0;
        for (const auto& line : Sales("D1"))
            if (LeftText(line[25], 1) == "A") ++n;
        return n;
    }
};

TEST_P(SelectorFDebit, DebitSaleIsBsOwn) {
    const SelectorFScenario& s = GetParam();
    const std::string answer = Answer('f', s.action);
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    const std::string shown = s.shown == "NO ANSWER" ? MessageText(104) : s.shown;
    EXPECT_NE(answer.find(shown), std::string::npos) << Shown(answer);
    // One message in total, of kind "debit": even the silent host gets no second one. The
    // assertions also guard debits[0] against an empty list.
    ASSERT_EQ(host_->Messages().size(), 1u);
    const auto debits = Of("debit");
    ASSERT_EQ(debits.size(), 1u);
    EXPECT_EQ(Shown(debits[0].text), Shown(ReadGolden("B/debit_sale.txt")));
    EXPECT_EQ(ApprovedDebits(), s.flag == "Y" ? 1u : 0u);
    const std::string logs = LogsTracesAndFiles();
    EXPECT_EQ(logs.find(kSelectorFAccount), std::string::npos);
}

// "reply:APPROVED 123456" must give an answer starting with "Y" that contains 123456, and one
// approved line; the two "N" rows must leave none.
const SelectorFScenario kSelectorFScenarios[] = {
    {"Approved", "reply:APPROVED 123456", "Y", "123456"},
    {"Declined", "reply:DECLINED 05", "N", "DECLINED 05"},
    {"Silence", "silent", "N", "NO ANSWER"},
};

INSTANTIATE_TEST_SUITE_P(Sales, SelectorFDebit, ::testing::ValuesIn(kSelectorFScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
