// The receipt prompt after an answered record: a stored record taken up in
// mode "C" with another amount tells the clerk "Amount changed" with
// "lower" or "higher"; in the modes that ask, the clerk's yes on an
// approved record stops the receipts (the copy stage follows), any other
// answer prints the receipt, and without the console nobody is asked and
// the receipt is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/key_file.h"
#include "support/started_engine.h"
#include "txn/entry_helpers.h"
#include "txn/receipt_prompt.h"
#include "txn/showf.h"

namespace {

using namespace nvx;

std::vector<std::string>& PromptLines() {
    static std::vector<std::string> s;
    return s;
}
int CollectPrompt(const char* text) {
    PromptLines().push_back(text);
    return 0;
}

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
    ASSERT_TRUE(test::PlayKeysFromFile(c.keys, 12, dir.file("keys")));
    int32_t row = 0, column = -1;
    ASSERT_GT(LookupTransactionCode(row, column, "C1"), 0);
    ProcStoreNum(row, MenuRow);
    ProcStoreNum(column, MenuColumn);
    int32_t mode = 0;
    Showf(mode);
    ASSERT_GE(ProcFetchNum(AmountField), 0);
    PutField("4111111111111111", 0);
    PutField("1230", 1);
    PutField(c.amount, ProcFetchNum(AmountField));
    ProcStoreNum(c.run, RunMode);
    ProcStoreNum(1, PaymentType);
    ProcStoreNum(c.console, ConsoleMode);
    ProcStore(c.status, TxnStatus);
    ProcStore(std::string(), ReceiptKind);
    PromptLines().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&CollectPrompt));
    bool escape = true;
    const int32_t result = ReceiptPrompt(0, escape);
    SetRequestNotification(0, nullptr);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_FALSE(escape) << c.what;
    std::string all;
    for (const std::string& l : PromptLines()) all += l + "|";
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
