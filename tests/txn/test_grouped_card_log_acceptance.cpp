// A card number written in groups, in a field of a request line an outside
// program sends, reaches the engine's log masked like one written as a run
// of digits: the request line the engine logs, and the account it logs
// while it works on the sale.
#include <gtest/gtest.h>

#include <string>

#include "support/demo_host.h"
#include "support/started_engine.h"

namespace {

class GroupedCardLog : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        StartOrFail("-D -XF");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    nvx::ProcessorModule previous = nullptr;
};

TEST_F(GroupedCardLog, RequestLinesAndAccountsAreLoggedMasked) {
    struct Case {
        const char* name;
        const char* request;
        const char* answer;  // what the caller is answered, its flag and text
        const char* logged;  // a line of the log the request left, as it stands there
    } cases[] = {
        {"a stored sale's update, its request line logged",
         R"("C2","4111 1111 1111 1111","1210","12.50")", "NTRANSACTION NOT FOUND",
         R"("C2","4111 11** **** 1111","1210","12.50")"},
        {"a sale, the account it works on logged", R"("C1","4111-1111-1111-1111","1210","12.50")",
         test::kApproved, "C1|4111-11**-****-1111|VI|"},
        {"a request the engine does not know, its line logged",
         R"("P1","5105 1051 0510 5100","4.75")", "NINVALID REQUEST",
         R"("P1","5105 10** **** 5100","4.75")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Request(c.request), c.answer);
        const std::string logs = LogsAndTraces();
        EXPECT_NE(logs.find(c.logged), std::string::npos) << logs;
        for (const char* clear :
             {"4111 1111 1111 1111", "4111-1111-1111-1111", "5105 1051 0510 5100"})
            EXPECT_EQ(logs.find(clear), std::string::npos) << clear << " in clear:\n" << logs;
    }
}

}  // namespace
