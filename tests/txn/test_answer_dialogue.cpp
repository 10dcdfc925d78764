// The answer dialogue of a sale whose processor's answer is in: the answer
// line is shown, the clerk is asked to accept it when the console is on, and
// the answer gives the route; without the console every question answers 0
// and the record's own fields come back from their images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/key_file.h"
#include "support/started_engine.h"
#include "txn/check_step.h"
#include "txn/entry_completion.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"

namespace {

using namespace nvx;

std::vector<std::string>& DialogueLines() {
    static std::vector<std::string> s;
    return s;
}
int CollectDialogue(const char* text) {
    DialogueLines().push_back(text);
    return 0;
}

struct DialogueCase {
    const char* what;
    int32_t console;
    const char* keys;
    const char* status;  // slot 48 before
    int32_t route;
    const char* statusAfter;
    bool asked;
    bool restored;  // the record's fields back from their images
};

class AnswerDialogue : public test::StartedEngine,
                       public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(AnswerDialogue, ShowsTheAnswerAndRoutesAsTheClerkAnswers) {
    const DialogueCase& c = GetParam();
    StartOrFail("-D");
    ASSERT_TRUE(test::PlayKeysFromFile(c.keys, 12, dir.file("keys")));
    ProcStore("C1", RequestText);
    int32_t row = 0, column = -1;
    ASSERT_GT(LookupTransactionCode(row, column, "C1"), 0);
    ProcStoreNum(row, MenuRow);
    ProcStoreNum(column, MenuColumn);
    int32_t mode = 0;
    Showf(mode);
    const std::vector<std::string> record = {"4111111111111111", "1230", "10.00"};
    for (int32_t i = 0; i < 21; ++i) {
        const std::string v = i < 3 ? record[static_cast<size_t>(i)] : std::string();
        PutField(v, i);
        ProcStore(v, 333 + i);
    }
    // What the authorization left in the fields is not the record.
    PutField("99.99", ProcFetchNum(AmountField));
    ProcStoreNum('E', RunMode);
    ProcStoreNum(c.console, ConsoleMode);
    ProcStore(c.status, TxnStatus);
    ProcStore("APPROVAL 123456", ResponseText);
    ProcStore("14:07:09", TxnTime);
    DialogueLines().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&CollectDialogue));
    CheckShared s;
    s.answerReady = -1;
    s.showAnswer = -1;
    s.approvedFlag = LeftText(c.status, 1) == "A" ? -1 : 0;
    EntryCompletion(s);
    SetRequestNotification(0, nullptr);
    EXPECT_EQ(s.stepRoute, c.route) << c.what;
    EXPECT_EQ(ProcFetch(TxnStatus), c.statusAfter) << c.what;
    bool shownAnswer = false, asked = false;
    for (const std::string& l : DialogueLines()) {
        if (LeftText(c.status, 1) == "A")
            shownAnswer |= l.find("APPROVED14:07:09 ") != std::string::npos;
        else
            shownAnswer |= l.find("DECLINED") != std::string::npos;
        asked |= l.find("accept?(") != std::string::npos ||
                 l.find("Accept answer?(") != std::string::npos;
    }
    EXPECT_TRUE(shownAnswer) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(GetField(ProcFetchNum(AmountField)), c.restored ? "10.00" : "99.99") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerDialogue,
    ::testing::Values(
        DialogueCase{"console_off", 0, "", "A", RouteReentry, "A", false, true},
        DialogueCase{"clerk_no", -1, "N", "A", RouteReentry, "A", true, true},
        DialogueCase{"clerk_yes", -1, "Y", "A1000", RouteNeedsEntry, "C1000", true, false},
        DialogueCase{"declined_yes", -1, "Y", "D", RouteReentry, "C", true, false},
        DialogueCase{"declined_console_off", 0, "", "D", RouteReentry, "D", false, true}),
    [](const ::testing::TestParamInfo<DialogueCase>& i) { return std::string(i.param.what); });

}  // namespace
