// Answers that come in parts, through the engine's entry: an answer whose
// reference carries a counter keeps the request in the balance file, with
// its card data under the open batch's rule and for the owner alone.
#include <sys/stat.h>

#include "core/text_services.h"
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
    OnMHost({"reply:APP 123456 REFNUM=ABCDE001"});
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
    OnMHost({"reply:APP 123456 REFNUM=ABCDE", "reply:APP 123457 REFNUM=ABCDE000"});
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeywordSale("123")), 1), "P");
    EXPECT_EQ(LeftText(Request(KeywordSale("123", "13.50")), 1), "P");
    EXPECT_EQ(host_->Messages().size(), 2u);
    EXPECT_TRUE(BalanceFiles().empty());
    EXPECT_EQ(ApprovedSales(), 2u);
}

// A return is answered on the terminal; the reference of the answer the
// terminal made ends in "001", which read as a host's counter would ask
// the host for the rest of an answer it never gave. Only the host's own
// answers are followed up: nothing but the sale reaches the host, and the
// kept request stays the sale's.
TEST_F(Proc35Balance, AnAnswerMadeOnTheTerminalIsNeverFollowedUp) {
    OnMHost({"reply:APP 123456 REFNUM=ABCDE003", "reply:APP 123457"});
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeywordSale("123")), 1), "P");
    ASSERT_EQ(BalanceFiles().size(), 1u);
    const std::string answer =
        Request(std::string("\"C3\",\"") + kKeywordAccount + "\",\"3012\",\"5.00\",\"\"");
    EXPECT_EQ(LeftText(answer, 1), "P") << Shown(answer);
    EXPECT_NE(answer.find("99000001"), std::string::npos) << Shown(answer);
    EXPECT_TRUE(Of("follow-up").empty());
    ASSERT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(host_->Messages()[0].kind, "sale");
    const auto returns = Sales("C3");
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0][25], "A500");
    const auto files = BalanceFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test::ReadFile(files[0].string()).rfind("\"C1\",", 0), 0u);
}

// A second sale whose answer carries a counter continues the kept request
// with a follow-up "50" asking for the part one below, unless the kept
// request was already answered with that part.
struct h4546FollowUpCase {
    const char* name;
    const char* keptReply;
    const char* reply;
    const char* followUpTail;  // "" when no follow-up may go
};

const h4546FollowUpCase kFollowUps[] = {
    {"last part after the first", "APP 123456 REFNUM=ABCDE001", "APP 123457 REFNUM=FGHIJ001", "FGHIJ000"},
    {"one part down", "APP 123456 REFNUM=ABCDE003", "APP 123457 REFNUM=FGHIJ002", "FGHIJ001"},
    {"a part the kept request had", "APP 123456 REFNUM=ABCDE001", "APP 123457 REFNUM=FGHIJ002", ""},
    {"the same part as the kept one", "APP 123456 REFNUM=ABCDE002", "APP 123457 REFNUM=FGHIJ003", ""},
};

class Proc35FollowUp : public Proc35Balance, public ::testing::WithParamInterface<h4546FollowUpCase> {};

TEST_P(Proc35FollowUp, ASecondCounterContinuesTheKeptRequest) {
    const h4546FollowUpCase& c = GetParam();
    OnMHost(
        {std::string("reply:") + c.keptReply, std::string("reply:") + c.reply, "reply:APP 123458"});
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeywordSale("123")), 1), "P");
    ASSERT_EQ(BalanceFiles().size(), 1u);
    const std::string answer = Request(KeywordSale("123", "13.50"));
    // The sale keeps the verdict of its own answer, follow-up or not.
    EXPECT_EQ(LeftText(answer, 1), "P") << Shown(answer);
    EXPECT_NE(answer.find("123457"), std::string::npos) << Shown(answer);
    const auto follow = Of("follow-up");
    if (*c.followUpTail) {
        ASSERT_EQ(follow.size(), 1u);
        EXPECT_EQ(RightText(follow[0].text, 8), c.followUpTail) << Shown(follow[0].text);
        EXPECT_EQ(host_->Messages().size(), 3u);
    } else {
        EXPECT_TRUE(follow.empty());
        EXPECT_EQ(host_->Messages().size(), 2u);
    }
    EXPECT_EQ(ApprovedSales(), 2u);
    const auto files = BalanceFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = test::ReadFile(files[0].string());
    EXPECT_EQ(kept.find("\"123\""), std::string::npos) << kept;
    EXPECT_EQ(kept.find(kKeywordAccount), std::string::npos) << kept;
    EXPECT_EQ(LogsTracesAndFiles().find(kKeywordAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Counters, Proc35FollowUp, ::testing::ValuesIn(kFollowUps));

}  // namespace
