// The lookup lists of the entry on the library's road: an engine started on
// the demonstration with a purchase-card merchant (its lists are loaded at
// start-up) and a sale form whose state field ("STE") has a list of its own,
// the fixture's table file. Requests go through the exported entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/demo_host.h"
#include "support/started_engine.h"

namespace {

const char* const kApproved = "YOFFLINE APPROVALAP123456";

class LookupItems : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        test::CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/lookup", dir.path());
        // The state field: upper-case text of at most two letters, optional,
        // at least two when given.
        test::WriteFile(File("NORVALEX.SCR"),
                        test::ReadFile(File("NORVALEX.SCR")) + "\"STE\",\"State\",\"1\",\"-2\",\"2\",\"0\"\r\n");
        // Industry type "1": a merchant of purchase cards, level 1.
        test::ReplaceLine(
            File("NORVALEX.SET"), 2,
            R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","N","0","1","0","N","N","","0","N","9999","N","Y","","N","N","N","N")");
        StartOrFail("-D -QLOOKUP.REC");
        batch = File("NORDEMOV.000");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    nvx::ProcessorModule previous = nullptr;
    std::string batch;
};

// A state in the list is the list's own value: it skips the item checks
// (the one-letter "Q" passes although a given state needs two letters), and
// the list's description goes into the empty field beside it. A discount
// the request brought there stays. A state that is not in the list is
// checked as any value: two letters pass, one letter is refused with the
// length check's message. An empty state stays empty.
TEST_F(LookupItems, ListValuesSkipTheChecksAndOthersAreChecked) {
    ASSERT_NE(nvx::ProcFetch(nvx::LookupEntries).find("~STEIL|Illinois~"), std::string::npos)
        << nvx::ProcFetch(nvx::LookupEntries);
    struct Case {
        const char* what;
        const char* state;
        const char* discount;
        const char* answer;  // nullptr: refused with message 169
        const char* storedState;
        const char* storedDiscount;
    } cases[] = {
        {"in the list", "IL", "", kApproved, "IL", "Illinois"},
        {"in the list, discount given", "NY", "X5", kApproved, "NY", "X5"},
        {"one letter in the list", "Q", "", kApproved, "Q", "Quebec"},
        {"two letters not in the list", "ZZ", "", kApproved, "ZZ", ""},
        {"one letter not in the list", "Z", "", nullptr, nullptr, nullptr},
        {"no state", "", "", kApproved, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = test::OpenBatchRecords(batch).size();
        const std::string line = std::string(R"("C1","4111111111111111","3012","10.00",")") + c.state +
                                 "\",\"" + c.discount + "\"";
        const std::string answer = Request(line);
        const auto records = test::OpenBatchRecords(batch);
        if (!c.answer) {
            EXPECT_EQ(answer, "N" + nvx::MessageText(169));
            EXPECT_EQ(records.size(), before);
            continue;
        }
        EXPECT_EQ(answer, c.answer);
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back().at(4), c.storedState);
        EXPECT_EQ(records.back().at(5), c.storedDiscount);
    }
}

}  // namespace

