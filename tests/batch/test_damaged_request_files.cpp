// Request files whose content no line read takes whole, or that hold no
// request at all, dropped where an integrator drops request files and
// worked by "M0" through D32NXProcess on a directory that one "I1" started:
// each is answered "N" in its answer file and moved aside, and the engine
// goes on serving the good request files beside it and later requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/started_engine.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kExpiredSale = R"("C1","4111111111111111","0102","12.50")";
constexpr const char* kExpiredAnswer = "NCARD EXPIRED";

class DamagedRequestFiles : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        test::CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/routing",
                                 dir.path());
    }
    std::string Log() const { return test::ReadFile(File("NORVALEX.DBG")); }
};

std::string Repeat(const std::string& piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST_F(DamagedRequestFiles, AreAnsweredNoMovedAsideAndServingGoesOn) {
    const struct {
        const char* what;
        std::string content;
        const char* answer;
    } cases[] = {
        {"one value of 20,000 characters",
         "\"C1\",\"4111111111111111\",\"1210\",\"" + std::string(20000, '9') + "\"\r\n",
         "\"N\",\"INVALID REQUEST\"\r\n"},
        {"one value of 10,000 characters",
         "\"C1\",\"4111111111111111\",\"1210\",\"" + std::string(10000, '9') + "\"\r\n",
         "\"N\",\"INVALID REQUEST\"\r\n"},
        {"a value just past the line-read limit",
         "\"C1\",\"" + std::string(4096 - 7, '7') + "\"\r\n", "\"N\",\"INVALID REQUEST\"\r\n"},
        {"20,000 empty values", Repeat("\"\",", 19999) + "\"\"\r\n",
         "\"N\",\"INVALID REQUEST\"\r\n"},
        {"2,000 empty lines", Repeat("\r\n", 2000), "\"N\",\"ENTRY TOO SHORT\"\r\n"},
        {"empty values on one short line", Repeat("\"\",", 20) + "\"\"\r\n",
         "\"N\",\"ENTRY TOO SHORT\"\r\n"},
    };
    ASSERT_EQ(Start("-XF").result, 0) << nvx::ProcFetch(nvx::FileErrorText);
    int number = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = "NORVA0" + std::to_string(number++);
        const std::string good = "NORVA0" + std::to_string(number++);
        test::WriteFile(File(bad + ".REQ"), c.content);
        // A request file that is well formed, served beside the bad one.
        test::WriteFile(File(good + ".REQ"), "\"UI\",\"0\"\r\n");
        const std::string answer = Request(R"("M0")");
        EXPECT_NE(answer, "NINVALID") << answer;
        // Answered once, "N", in its answer file; moved aside whole.
        EXPECT_EQ(test::ReadFile(File(bad + ".ANS")), c.answer);
        EXPECT_FALSE(fs::exists(File(bad + ".REQ")));
        ASSERT_TRUE(fs::exists(File(bad + ".BAD")));
        EXPECT_EQ(test::ReadFile(File(bad + ".BAD")), c.content);
        // The good file beside it was taken, and later requests are answered.
        EXPECT_FALSE(fs::exists(File(good + ".REQ")));
        EXPECT_EQ(test::ReadFile(File(good + ".ANS")).rfind("\"Y", 0), 0u)
            << test::ReadFile(File(good + ".ANS"));
        EXPECT_EQ(Request(kExpiredSale), kExpiredAnswer);
    }
    // The first one was logged as it was moved aside (the log goes quiet
    // while the engine idles between looks).
    EXPECT_NE(Log().find("Request file has a line longer than 4093 characters"), std::string::npos);
    EXPECT_NE(Log().find("Request file moved aside: " + File("NORVA010.BAD")), std::string::npos);
}

}  // namespace
