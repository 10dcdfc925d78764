// The answer of a sale, once the processor's answer is in. The answer
// dialogue shows the answer line, asks the clerk to accept it when the
// console is on, and the answer gives the route; without the console every
// question answers 0 and the record's own fields come back from their
// images. The receipt prompt then tells the clerk of a stored record taken
// up in mode "C" with another amount ("Amount changed" with "lower" or
// "higher"); in the modes that ask, the clerk's yes on an approved record
// stops the receipts, any other answer prints the receipt, and without the
// console nobody is asked and the receipt is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tagged_fields.h"
#include "support/key_file.h"
#include "support/started_engine.h"
#include "txn/check_step.h"
#include "txn/entry_completion.h"
#include "txn/entry_helpers.h"
#include "txn/receipt_prompt.h"
#include "txn/showf.h"
#include "txn_test_support.h"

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

// The sale form of code C1 built, the key file playing keys.
void SaleForm(const std::string& keyFile, const std::string& keys) {
    ASSERT_NO_FATAL_FAILURE(test::FormOfCode(keyFile, keys, "C1"));
    ASSERT_GE(ProcFetchNum(AmountField), 0);
}

std::string Shown() {
    std::string all;
    for (const std::string& l : DialogueLines()) all += l + "|";
    return all;
}

struct DialogueCase {
    const char* what;
    char run;
    int32_t console;
    const char* keys;
    const char* status;  // slot 48 before
    int32_t route;
    const char* statusAfter;
    bool asked;
    const char* amount;  // the amount field afterwards
};

class AnswerDialogue : public test::StartedEngine,
                       public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(AnswerDialogue, ShowsTheAnswerAndRoutesAsTheClerkAnswers) {
    const DialogueCase& c = GetParam();
    StartOrFail("-D");
    ASSERT_NO_FATAL_FAILURE(SaleForm(dir.file("keys"), c.keys));
    const std::vector<std::string> record = {"4111111111111111", "1230", "10.00"};
    for (int32_t i = 0; i < 21; ++i) {
        const std::string v = i < 3 ? record[static_cast<size_t>(i)] : std::string();
        PutField(v, i);
        ProcStore(v, 333 + i);
    }
    // What the authorization left in the fields is not the record.
    PutField("99.99", ProcFetchNum(AmountField));
    ProcStoreNum(c.run, RunMode);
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
    EXPECT_EQ(GetField(ProcFetchNum(AmountField)), c.amount) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerDialogue,
    ::testing::Values(
        // The record's own amount comes back from its image; what the
        // authorization left stays only where the clerk took the answer.
        DialogueCase{"console_off", 'E', 0, "", "A", RouteReentry, "A", false, "10.00"},
        DialogueCase{"clerk_no", 'E', -1, "N", "A", RouteReentry, "A", true, "10.00"},
        DialogueCase{"clerk_yes", 'E', -1, "Y", "A1000", RouteNeedsEntry, "C1000", true, "99.99"},
        DialogueCase{"declined_yes", 'E', -1, "Y", "D", RouteReentry, "C", true, "99.99"},
        DialogueCase{"declined_console_off", 'E', 0, "", "D", RouteReentry, "D", false, "10.00"},
        // A stored record of mode "C" takes the amount its status carries
        // third; without the console it is the record's own again.
        DialogueCase{"stored_clerk_yes", 'C', -1, "Y", "A10.00~5.00~12.5", RouteNeedsEntry,
                     "C10.00~5.00~12.5", true, "12.50"},
        DialogueCase{"stored_console_off", 'C', 0, "", "A10.00~5.00~12.5", RouteReentryFile,
                     "A10.00~5.00~12.5", false, "10.00"}),
    [](const ::testing::TestParamInfo<DialogueCase>& i) { return std::string(i.param.what); });

struct PromptCase {
    const char* what;
    char run;
    int32_t console;
    const char* keys;
    const char* status;  // slot 48
    const char* amount;  // the record's amount now
    int32_t result;
    const char* shown;    // a text the clerk sees; empty: none asked or told
    const char* printed;  // the receipt kind printed; empty: none
};

class ReceiptPromptTest : public test::StartedEngine,
                          public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ReceiptPromptTest, TellsAsksAndPrintsAsTheModeAndTheClerkSay) {
    const PromptCase& c = GetParam();
    StartOrFail("-D");
    ASSERT_NO_FATAL_FAILURE(SaleForm(dir.file("keys"), c.keys));
    PutField("4111111111111111", 0);
    PutField("1230", 1);
    PutField(c.amount, ProcFetchNum(AmountField));
    ProcStoreNum(c.run, RunMode);
    ProcStoreNum(1, PaymentType);
    ProcStoreNum(c.console, ConsoleMode);
    ProcStore(c.status, TxnStatus);
    ProcStore(std::string(), ReceiptKind);
    DialogueLines().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&CollectDialogue));
    bool escape = true;
    const int32_t result = ReceiptPrompt(0, escape);
    SetRequestNotification(0, nullptr);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_FALSE(escape) << c.what;
    const std::string all = Shown();
    if (*c.shown)
        EXPECT_NE(all.find(c.shown), std::string::npos) << c.what << ": " << all;
    else {
        EXPECT_EQ(all.find("Amount changed"), std::string::npos) << c.what << ": " << all;
        EXPECT_EQ(all.find("receipt?("), std::string::npos) << c.what << ": " << all;
    }
    EXPECT_EQ(ProcFetch(ReceiptKind), c.printed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ReceiptPromptTest,
    ::testing::Values(
        PromptCase{"stored_amount_lower", 'C', -1, "", "A10.00", "8.00", 0, "Amount changed lower",
                   ""},
        PromptCase{"stored_amount_higher", 'C', 0, "", "A10.00~9.00", "12.50", 0,
                   "Amount changed higher", ""},
        PromptCase{"stored_amount_same", 'C', -1, "", "A10.00", "10.00", 0, "", ""},
        PromptCase{"inbound_file_record", 'E', -1, "Y", "A", "10.00", 0, "", ""},
        PromptCase{"console_off_prints", 'B', 0, "", "A", "10.00", 0, "", "R"},
        PromptCase{"clerk_yes_stops", 'B', -1, "Y", "A", "10.00", -1, "Print receipt?(", ""},
        PromptCase{"clerk_no_prints", 'B', -1, "N", "A", "10.00", 0, "Print receipt?(", "R"},
        PromptCase{"declined_no_prints", 'B', -1, "N", "N", "10.00", 0,
                   "Declined - print receipt?(", "N"}),
    [](const ::testing::TestParamInfo<PromptCase>& i) { return std::string(i.param.what); });

}  // namespace
