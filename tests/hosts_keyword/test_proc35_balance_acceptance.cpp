// Answers that come in parts, through the engine's entry: an answer whose
// reference carries a counter keeps the request in the balance file, with
// its card data under the open batch's rule and for the owner alone.
#include <sys/stat.h>

#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;
using keyword_test::KeywordSale;

class Proc35Balance : public keyword_test::KeywordAcceptance {
  protected:
    std::vector<std::filesystem::path> BalanceFiles() {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().extension() == ".BAL") out.push_back(e.path());
        return out;
    }
};

TEST_F(Proc35Balance, ACounterKeepsTheRequestWithoutItsVerificationValue) {
    OnTcpHost('M');
    host_->ExpectCvv("123");
    host_->Script({"reply:APP 123456 REFNUM=ABCDE001"});
    StartOrFail("-XF");
    const std::string answer = Request(KeywordSale("123"));
    EXPECT_EQ(LeftText(answer, 1), "P") << Shown(answer);
    EXPECT_NE(answer.find("123456"), std::string::npos) << Shown(answer);
    ASSERT_EQ(host_->Messages().size(), 1u);
    const auto files = BalanceFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = test::ReadFile(files[0].string());
    EXPECT_EQ(kept.rfind("\"C1\",", 0), 0u) << kept;
    EXPECT_EQ(kept.find("\"123\""), std::string::npos) << kept;
    EXPECT_EQ(kept.find(kKeywordAccount), std::string::npos) << kept;
    struct stat st{};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ApprovedSales(), 1u);
}

// A card read: the kept request holds no track beyond the account data.
TEST_F(Proc35Balance, ACardReadIsKeptWithoutItsTrack) {
    OnTcpHost('M');
    host_->Script({"reply:APP 123456 REFNUM=ABCDE001"});
    StartOrFail("-XF");
    const std::string swipe =
        "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
    const std::string answer =
        Request(std::string("\"C1\",\"") + kKeywordAccount + "\",\"3012" + swipe + "\",\"12.50\",\"\"");
    EXPECT_EQ(LeftText(answer, 1), "P") << Shown(answer);
    ASSERT_EQ(Of("sale").size(), 1u);
    // Sent as a card read: its entry byte and track 2 in the account place.
    const std::string sent = Of("sale")[0].text;
    EXPECT_EQ(sent.substr(17, 1), std::string(1, '\x02')) << Shown(sent);
    EXPECT_NE(sent.find("4111111111111111=3012"), std::string::npos) << Shown(sent);
    const auto files = BalanceFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = test::ReadFile(files[0].string());
    EXPECT_EQ(kept.find("0000000000888"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("000000000777"), std::string::npos) << kept;
    EXPECT_EQ(kept.find(kKeywordAccount), std::string::npos) << kept;
    EXPECT_EQ(LogsTracesAndFiles().find(kKeywordAccount), std::string::npos);
}

TEST_F(Proc35Balance, AnAnswerWithoutCounterKeepsNothing) {
    OnTcpHost('M');
    host_->ExpectCvv("123");
    host_->Script({"reply:APP 123456 REFNUM=ABCDE", "reply:APP 123457 REFNUM=ABCDE000"});
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeywordSale("123")), 1), "P");
    EXPECT_EQ(LeftText(Request(KeywordSale("123", "13.50")), 1), "P");
    EXPECT_EQ(host_->Messages().size(), 2u);
    EXPECT_TRUE(BalanceFiles().empty());
    EXPECT_EQ(ApprovedSales(), 2u);
}

// The second sale's answer carries the same counter as the kept request's:
// the continuation is refused, nothing is sent twice, and the kept request
// is the second sale's.
TEST_F(Proc35Balance, TheSameCounterAgainSendsNoFollowUp) {
    OnTcpHost('M');
    host_->ExpectCvv("123");
    host_->Script({"reply:APP 123456 REFNUM=ABCDE001", "reply:APP 123457 REFNUM=ABCDE001"});
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeywordSale("123")), 1), "P");
    EXPECT_EQ(LeftText(Request(KeywordSale("123", "13.50")), 1), "P");
    EXPECT_EQ(host_->Messages().size(), 2u);
    EXPECT_TRUE(Of("follow-up").empty());
    const auto files = BalanceFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(test::ReadFile(files[0].string()).find("13.50"), std::string::npos);
    EXPECT_EQ(ApprovedSales(), 2u);
}

}  // namespace
