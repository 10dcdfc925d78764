// The authorization of every code of the family through D32NXProcess: the
// host's approval gives "Y", the approval code and one approved sale in the
// batch; its refusal, its silence, garbage and, where the reply names its
// request, the reply to another request give "N" and no approved sale.
#include <filesystem>

#include "core/message_table.h"
#include "test_cfl_support.h"

namespace {

using namespace nvx;
using cfltest::CflAcceptance;

struct CflVerdictCase {
    char code;
    const char* action;
    const char* flag;
    const char* shown;  // in the answer
    size_t approved;
};

class CflVerdict : public CflAcceptance, public ::testing::WithParamInterface<CflVerdictCase> {};

TEST_P(CflVerdict, SaleIsAnsweredByTheHostsVerdict) {
    const CflVerdictCase& c = GetParam();
    Host(c.code, {c.action});
    host_->LateBy(std::chrono::milliseconds(40000));
    StartOrFail("");
    const std::string answer = Request(cfltest::kSale);
    EXPECT_EQ(LeftText(answer, 1), c.flag) << answer;
    // Silence answers with message 104.
    const std::string shown = std::string(c.shown) == "NO ANSWER" ? MessageText(104) : c.shown;
    EXPECT_NE(answer.find(shown), std::string::npos) << answer;
    EXPECT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(host_->BadFrames(), 0);
    EXPECT_EQ(ApprovedSales(), c.approved);
    // No file but the open batch holds the card number, none the
    // verification value behind its tag.
    EXPECT_EQ(FilesHolding("4111111111111111"), "");
    EXPECT_EQ(FilesHolding("<CVV>123", true), "");
}

std::string CflVerdictName(const ::testing::TestParamInfo<CflVerdictCase>& info) {
    std::string action = info.param.action;
    for (char& ch : action)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    const char code = info.param.code;
    return std::string(1, code) + (std::islower(static_cast<unsigned char>(code)) ? "lower_" : "_") + action;
}

const CflVerdictCase kCflVerdicts[] = {
    {'C', "approve:C12345", "Y", "C12345", 1},
    {'C', "decline:DO NOT HONOR", "N", "DO NOT HONOR", 0},
    {'C', "silent", "N", "NO ANSWER", 0},
    {'C', "garbage", "N", "", 0},
    {'C', "garbage:empty", "N", "", 0},
    {'C', "garbage:byte", "N", "", 0},
    {'C', "wrong:C99999", "N", "", 0},
    {'C', "ack", "N", "", 0},
    {'C', "late:C12345", "N", "", 0},
    {'L', "approve:L12345", "Y", "L12345", 1},
    {'L', "decline:DO NOT HONOR", "N", "DO NOT HONOR", 0},
    {'L', "silent", "N", "NO ANSWER", 0},
    {'L', "garbage", "N", "", 0},
    {'L', "garbage:byte", "N", "", 0},
    {'L', "ack", "N", "", 0},
    {'L', "late:L12345", "N", "", 0},
    {'K', "approve:K12345", "Y", "K12345", 1},
    {'K', "decline:DO NOT HONOR", "N", "DO NOT HONOR", 0},
    {'K', "silent", "N", "NO ANSWER", 0},
    {'K', "garbage", "N", "", 0},
    {'K', "wrong:K99999", "N", "", 0},
    {'f', "approve:F12345", "Y", "F12345", 1},
    {'f', "decline:DO NOT HONOR", "N", "DO NOT HONOR", 0},
    {'f', "garbage", "N", "", 0},
    {'h', "approve:H12345", "Y", "H12345", 1},
    {'h', "silent", "N", "NO ANSWER", 0},
    {'n', "approve:N12345", "Y", "N12345", 1},
    {'n', "decline:DO NOT HONOR", "N", "DO NOT HONOR", 0},
    {'n', "garbage:empty", "N", "", 0},
    {'F', "approve:F54321", "Y", "F54321", 1},
    {'F', "decline:DO NOT HONOR", "N", "DO NOT HONOR", 0},
    {'F', "silent", "N", "NO ANSWER", 0},
    {'F', "garbage", "N", "", 0},
    {'F', "garbage:byte", "N", "", 0},
    {'F', "late:F54321", "N", "", 0},
};
INSTANTIATE_TEST_SUITE_P(Host, CflVerdict, ::testing::ValuesIn(kCflVerdicts), CflVerdictName);

// Training mode answers without a connection: each module's rebuilt answer
// is its host's whole reply, which its own verdict and texts read as an
// approval with the simulated code; the sale is kept approved.
class CflTraining : public CflAcceptance, public ::testing::WithParamInterface<char> {};

TEST_P(CflTraining, SaleIsApprovedByTheRebuiltAnswer) {
    Host(GetParam(), {});
    StartOrFail("-DT");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(cfltest::kSale);
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedSales(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Host, CflTraining, ::testing::Values('C', 'L', 'K', 'n', 'F'),
                         [](const ::testing::TestParamInfo<char>& info) {
                             return std::string(1, info.param) +
                                    (std::islower(static_cast<unsigned char>(info.param)) ? "lower" : "");
                         });

// The reference the host gave ("CMj") goes back in K's trailer from the
// form that carries it, checked against the shipped screen table's
// definition of the tag (no "ENTRY TOO SHORT"). The demonstration's forms
// are those of its own installation: its sale form gains the field.
TEST_F(CflAcceptance, KSaleSendsTheReferenceOfItsFormInTheTrailer) {
    Host('K', {"approve:K12345"});
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string form = "\"A:C1 020000,ACT EXP AMT CVV ZIP CMN";
    ASSERT_NE(rec.find(form), std::string::npos);
    rec.insert(rec.find(form) + form.size(), " CMj");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    const std::string answer =
        Request(R"("C1","4111111111111111","3012","75.00","123","","","REF0001234")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u) << answer;
    // The trailer: the reference, then the empty private data, name and
    // approval code, each followed by FS.
    const std::string fs(1, '\x1c');
    EXPECT_NE(messages[0].text.find(fs + "REF0001234" + fs + fs + fs + fs), std::string::npos)
        << peers::ShowControls(messages[0].text);
    EXPECT_EQ(ApprovedSales(), 1u);
}

// Code C's reply echoes the first 15 characters of the request's first
// field, here the account. The sequence file keeps the reply as its second
// line: there the echo keeps only its last four digits; the answer is the
// host's.
TEST_F(CflAcceptance, SequenceFileKeepsTheEchoedAccountMasked) {
    Host('C', {"approve:C12345", "decline:DO NOT HONOR"});
    StartOrFail("");
    EXPECT_EQ(LeftText(Request(cfltest::kSale), 1), "Y");
    EXPECT_EQ(LeftText(Request(cfltest::kSale), 1), "N");
    ASSERT_EQ(host_->Messages().size(), 2u);
    std::string kept;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file() && e.path().extension() == ".SEQ") kept += test::ReadFile(e.path().string());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.find("411111111111"), std::string::npos) << kept;
    EXPECT_NE(kept.find("***********1111"), std::string::npos) << kept;
}

}  // namespace
