// The batch reset ("U1") on the library's road: an engine started on the
// demonstration, whose utility form carries the card type ("BTP") and the
// batch number ("BAT") as the program's reset dialog sends them, every
// request through the exported entry. The merchant's counter file
// keeps the last batch number used; the number a reset is given is the next
// one to use, so the file keeps one less. A reset without a number takes the
// merchant's next number as its default, and so leaves the counter as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/started_engine.h"

namespace {

class BatchReset : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        StartOrFail("-D");
    }
    // The number the merchant's counter file keeps, "" without a file.
    std::string Counter() {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.substr(name.size() - 4) == ".CTR")
                return test::ReadFile(e.path().string());
        }
        return "";
    }
};

// Each reset in turn, on the counter the one before left: a number given
// is stored less one; no number, or an empty one, is the merchant's next
// number (the stored one plus one) and leaves the counter as it was.
TEST_F(BatchReset, ResetKeepsTheNumberBeforeTheOneGiven) {
    struct Case {
        const char* request;
        const char* answer;
        const char* counter;  // the counter file's record after it
    } cases[] = {
        {R"("U1","V","0042")", "Y0041", "\"0041\"\n"},
        {R"("U1","V")", "Y041", "\"0041\"\n"},
        {R"("U1","V","")", "Y041", "\"0041\"\n"},
        {R"("U1","V","0100")", "Y0099", "\"0099\"\n"},
        {R"("U1","V")", "Y099", "\"0099\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Request(c.request), c.answer);
        EXPECT_EQ(Counter(), c.counter);
    }
}

}  // namespace
