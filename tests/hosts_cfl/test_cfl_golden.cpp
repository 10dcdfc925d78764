// The requests of C, L, F, K, f and h as the host receives them through
// D32NXProcess, compared byte for byte with the golden requests written by
// hand from the record tables; and the places where the verification value
// stands are hidden in every trace and log.
#include "test_cfl_support.h"

namespace {

using namespace nvx;
using cfltest::CflAcceptance;

struct CflGoldenCase {
    char code;
    const char* request;
    const char* golden;  // code folder and file
};

class CflGolden : public CflAcceptance, public ::testing::WithParamInterface<CflGoldenCase> {};

TEST_P(CflGolden, RequestIsTheGoldenRequest) {
    const CflGoldenCase& c = GetParam();
    Host(c.code, {"approve:123456"});
    StartOrFail("");
    const std::string answer = Request(c.request);
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string folder(1, c.code);
    EXPECT_EQ(peers::ShowControls(messages.back().text),
              peers::ShowControls(test::GoldenBytes(folder, c.golden)));
}

const CflGoldenCase kCflGoldens[] = {
    {'C', R"("C1","4111111111111111<CVV>123","3012","75.00")", "authorization_keyed_sale_cvv.txt"},
    {'L', R"("C1","4111111111111111<CVV>123","3012","75.00")", "authorization_keyed_sale.txt"},
    {'F', R"("C1","4111111111111111<CVV>123","3012","75.00")", "authorization_keyed_sale.txt"},
    {'K', R"("C1","4111111111111111<CVV>123","3012","75.00")", "authorization_keyed_sale.txt"},
    {'f', R"("C1","4111111111111111<CVV>123","3012","75.00")", "authorization_keyed_sale.txt"},
    {'h', R"("C1","4111111111111111<CVV>123","3012","75.00")", "authorization_keyed_sale.txt"},
};
INSTANTIATE_TEST_SUITE_P(Host, CflGolden, ::testing::ValuesIn(kCflGoldens),
                         [](const ::testing::TestParamInfo<CflGoldenCase>& info) {
                             const char code = info.param.code;
                             return std::string(1, code) + (std::islower(static_cast<unsigned char>(code)) ? "lower" : "");
                         });

// The sale with the host message log and the trace on: the verification
// value goes to the host, and every file the engine writes shows it hidden.
class CflTraceHidesValue : public CflAcceptance, public ::testing::WithParamInterface<char> {};

TEST_P(CflTraceHidesValue, NoFileHoldsTheVerificationValue) {
    Host(GetParam(), {"approve:123456"});
    test::ReplaceLine(
        File("NORVALEX.SET"), 17,
        R"("N","Y","Y","N","N","N","0","0","0","N","Y","N","N","0800","2359","","30","N","")");
    StartOrFail("");
    // The value is one that no file holds before the sale: the files hold
    // the host's port (the settings) and the working directory's name (the
    // schedule), which the kernel and the temporary directory chose, and
    // either may hold any three digits (port 32987 held 987).
    std::string value;
    for (const char* candidate : {"987", "654", "321"})
        if (value.empty() && FilesHolding(candidate, true).empty()) value = candidate;
    ASSERT_FALSE(value.empty());
    const std::string answer =
        Request(R"("C1","4111111111111111<CVV>)" + value + R"(","3012","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The host has it; no file does, and the host message log shows the
    // exchange.
    ASSERT_NE(messages[0].text.find(value), std::string::npos);
    EXPECT_EQ(FilesHolding(value, true), "");
    EXPECT_NE(FilesHolding("***", true), "");
    EXPECT_EQ(FilesHolding("4111111111111111"), "");
}

INSTANTIATE_TEST_SUITE_P(Host, CflTraceHidesValue, ::testing::Values('C', 'L', 'n', 'F'),
                         [](const ::testing::TestParamInfo<char>& info) {
                             return std::string(1, info.param) +
                                    (std::islower(static_cast<unsigned char>(info.param)) ? "lower" : "");
                         });

}  // namespace
