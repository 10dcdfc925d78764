// Request files whose content no line read takes whole, or that hold no
// request at all, dropped where an integrator drops request files and
// worked by "M0" through D32NXProcess on a directory that one "I1" started:
// each is answered "N" in its answer file and moved aside, and the engine
// goes on serving the good request files beside it and later requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/slot_store.h"
#include "core/slots.h"
#include "support/started_engine.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kExpiredSale = R"("C1","4111111111111111","0102","12.50")";
constexpr const char* kExpiredAnswer = "NCARD EXPIRED";
constexpr const char* kCard = "4111111111111111";
constexpr const char* kMaskedCard = "411111******1111";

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
        // Answered once, "N", in its answer file; moved aside whole, its
        // card number masked, for the engine's user alone.
        EXPECT_EQ(test::ReadFile(File(bad + ".ANS")), c.answer);
        EXPECT_FALSE(fs::exists(File(bad + ".REQ")));
        ASSERT_TRUE(fs::exists(File(bad + ".BAD")));
        std::string aside = c.content;
        for (size_t at = aside.find(kCard); at != std::string::npos; at = aside.find(kCard, at))
            aside.replace(at, 16, kMaskedCard);
        EXPECT_EQ(test::ReadFile(File(bad + ".BAD")), aside);
        EXPECT_EQ(fs::status(File(bad + ".BAD")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // The good file beside it was taken, and later requests are answered.
        EXPECT_FALSE(fs::exists(File(good + ".REQ")));
        EXPECT_EQ(test::ReadFile(File(good + ".ANS")).rfind("\"Y", 0), 0u)
            << test::ReadFile(File(good + ".ANS"));
        EXPECT_EQ(Request(kExpiredSale), kExpiredAnswer);
        // An answer file holds only its own request's answers.
        EXPECT_EQ(test::ReadFile(File(bad + ".ANS")), c.answer);
        EXPECT_EQ(test::ReadFile(File(good + ".ANS")).find("EXPIRED"), std::string::npos)
            << test::ReadFile(File(good + ".ANS"));
    }
    // The first one was logged as it was moved aside (the log goes quiet
    // while the engine idles between looks).
    EXPECT_NE(Log().find("Request file has a line longer than 4093 characters"), std::string::npos);
    EXPECT_NE(Log().find("Request file moved aside: " + File("NORVA010.BAD")), std::string::npos);
}

// A served request file with a card number and both tracks, and a refused
// one behind it (refused while the served one is taken): each answer file
// holds its own request's answer; the served file is kept under the worked name with its card data
// masked, the refused one aside likewise, both for the engine's user alone,
// and neither the sender's readable copy stays.
TEST_F(DamagedRequestFiles, WorkedAndRefusedFilesKeepNoCardDataReadable) {
    ASSERT_EQ(Start("-XF").result, 0) << nvx::ProcFetch(nvx::FileErrorText);
    const std::string swipe =
        "%B4111111111111111^DEMO/CARDHOLDER^0102101000000000777?;4111111111111111=01021010000000000888?";
    const std::string served = "\"C1\",\"4111111111111111\",\"0102" + swipe + "\",\"12.50\"\r\n";
    const std::string refused = Repeat("\"4111111111111111=01021010000000000888?\",", 400) + "\"\"\r\n";
    test::WriteFile(File("NORVA032.REQ"), refused);
    test::WriteFile(File("NORVA031.REQ"), served);
    fs::permissions(File("NORVA032.REQ"), fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    fs::permissions(File("NORVA031.REQ"), fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    const std::string answer = Request(R"("M0")");
    EXPECT_EQ(test::ReadFile(File("NORVA031.ANS")), "\"N\",\"CARD EXPIRED\"\r\n")
        << answer;
    EXPECT_EQ(test::ReadFile(File("NORVA032.ANS")), "\"N\",\"INVALID REQUEST\"\r\n");
    EXPECT_FALSE(fs::exists(File("NORVA032.REQ")));
    EXPECT_FALSE(fs::exists(File("NORVA031.REQ")));
    for (const char* kept : {"NORVA032.BAD", "NORVALEX.DON"}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(fs::exists(File(kept)));
        const std::string text = test::ReadFile(File(kept));
        EXPECT_EQ(text.find(kCard), std::string::npos) << text;
        EXPECT_EQ(text.find("01021010000000000888"), std::string::npos) << text;
        EXPECT_EQ(text.find("0102101000000000777"), std::string::npos) << text;
        EXPECT_NE(text.find(kMaskedCard), std::string::npos) << text;
        EXPECT_EQ(fs::status(File(kept)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    // What the served request was stays readable but for the card.
    EXPECT_NE(test::ReadFile(File("NORVALEX.DON")).find("DEMO/CARDHOLDER"), std::string::npos);
    // A refused file alone: the requests after it answer where they did.
    test::WriteFile(File("NORVA033.REQ"), refused);
    Request(R"("M0")");
    EXPECT_EQ(Request(kExpiredSale), kExpiredAnswer);
    EXPECT_EQ(test::ReadFile(File("NORVA033.ANS")), "\"N\",\"INVALID REQUEST\"\r\n");
}

}  // namespace
