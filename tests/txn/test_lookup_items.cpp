// The lookup lists of the entry on the library's road: an engine started on
// the demonstration with a purchase-card merchant (its lists are loaded at
// start-up) and a sale form whose state field ("STE") has a list of its own,
// the fixture's table file. Requests go through the exported entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/message_table.h"
#include "support/demo_host.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/showf.h"

namespace {

const char* const kLookupApproved = "YOFFLINE APPROVALAP123456";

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
// the list's description goes into the empty field beside it. A value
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
        {"in the list", "IL", "", kLookupApproved, "IL", "Illinois"},
        {"in the list, discount given", "NY", "X5", kLookupApproved, "NY", "X5"},
        {"one letter in the list", "Q", "", kLookupApproved, "Q", "Quebec"},
        {"two letters not in the list", "ZZ", "", kLookupApproved, "ZZ", ""},
        {"one letter not in the list", "Z", "", nullptr, nullptr, nullptr},
        {"no state", "", "", kLookupApproved, "", ""},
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

// A list of a single entry is the field's default: the field is marked "@"
// and the first field to enter moves past it and past the field its
// description would go into. On the library's road the request keeps what
// it brought: the empty field stays empty (the list's entry is what a
// console offers), the next field keeps the request's own value.
class LookupMarks : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        test::WriteFile(File("MARKS.REC"),
                        "\"CREDIT\",\"C^P1\"\r\n\"S1\",\"A:C1 SALE,ACT EXP AMT UOM PRD\"\r\n\"END\"\r\n");
        test::WriteFile(File("NVXTABLE.UOM"), "\"EA\",\"Each\"\r\n");
        // The lists the engine loads: the unit's besides the state's.
        std::string messages = test::ReadFile(File("NORVALEX.MSG"));
        const size_t at = messages.find("\n505,\"");
        ASSERT_NE(at, std::string::npos);
        messages.replace(at + 1, messages.find('\r', at + 1) - at - 1, "505,\"STE UOM \"");
        test::WriteFile(File("NORVALEX.MSG"), messages);
        test::ReplaceLine(
            File("NORVALEX.SET"), 2,
            R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","N","0","1","0","N","N","","0","N","9999","N","Y","","N","N","N","N")");
        StartOrFail("-D -QMARKS.REC");
        batch = File("NORDEMOV.000");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    nvx::ProcessorModule previous = nullptr;
    std::string batch;
};

TEST_F(LookupMarks, SingleEntryListMarksItsFieldAndTheNextOne) {
    ASSERT_NE(nvx::ProcFetch(nvx::LookupEntries).find("~UOMEA|Each~"), std::string::npos)
        << nvx::ProcFetch(nvx::LookupEntries);
    struct Case {
        const char* what;
        const char* unit;
        const char* discount;
        const char* storedUnit;
        const char* storedDiscount;
    } cases[] = {
        {"no unit, a discount", "", "X5", "", "X5"},
        {"no unit, no discount", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer =
            Request(std::string(R"("C1","4111111111111111","3012","10.00",")") + c.unit + "\",\"" +
                    c.discount + "\"");
        EXPECT_EQ(answer, kLookupApproved);
        EXPECT_EQ(nvx::FormText(3, nvx::FormRest), "@");
        EXPECT_EQ(nvx::FormText(4, nvx::FormRest), "@");
        EXPECT_NE(nvx::FormText(2, nvx::FormRest), "@");  // the amount has no list
        EXPECT_EQ(nvx::ProcFetchNum(nvx::FirstEntryField), 5);
        const auto records = test::OpenBatchRecords(batch);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().at(3), "10.00");
        EXPECT_EQ(records.back().at(4), c.storedUnit);
        EXPECT_EQ(records.back().at(5), c.storedDiscount);
    }
}

}  // namespace

