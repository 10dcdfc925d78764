// The console's frame, the merchant status line and the batch summary as
// the library runs them: nothing is drawn, the status texts reach the
// caller, and no question is asked. With them, the item entry's step back
// and the confirmation of an entry, which asks only the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/tagged_fields.h"
#include "support/file_contents.h"
#include "support/key_file.h"
#include "txn/batch_summary.h"
#include "txn/console_frame.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;
using nvx::ProcStoreNum;

class ConsoleParts : public test::TxnStatusTest {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        ProcStore("..", nvx::DecimalChar);
    }
    static void MerchantTexts(int32_t m, const std::string& first, const std::string& second) {
        ProcStore(first, nvx::ResultText);
        nvx::SetupTextTableB(-(m + 1), 2, 0);
        ProcStore(second, nvx::ResultText);
        nvx::SetupTextTableB(-(m + 1), 2, 1);
    }
};

TEST_F(ConsoleParts, DebugMarkerOfTheMainFrame) {
    struct Case {
        int32_t switches;
        const char* marker;
    };
    const Case cases[] = {
        {3, " DEBUG/SCREEN/FILE"}, {2, " DEBUG/FILE"}, {1, " DEBUG/SCREEN"}, {0, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(nvx::DebugMarker(c.switches), c.marker);
        ProcStoreNum(c.switches, nvx::DebugMode);
        int32_t last = 0;
        const std::vector<std::string> lines = nvx::DrawMainScreen(2, last, 0, 0, 0);
        EXPECT_EQ(last, static_cast<int32_t>(lines.size()));
        bool shown = false;
        for (const std::string& l : lines)
            shown = shown || (c.marker[0] != 0 && l.find(c.marker) != std::string::npos);
        EXPECT_EQ(shown, c.marker[0] != 0) << c.switches;
        // Every line of the frame has the frame's width.
        for (const std::string& l : lines) EXPECT_EQ(l.size(), 80u);
    }
    // Drawing shows nothing to the caller.
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(ConsoleParts, PlainFrameCharacters) {
    ProcStoreNum(-1, nvx::CharMode);
    const std::vector<std::string> lines = nvx::DrawHeader(1, "MAIN");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "+" + std::string(78, '-') + "+");
    EXPECT_EQ(lines[1].front(), '|');
    EXPECT_NE(lines[1].find("Terminal MAIN"), std::string::npos) << lines[1];
}

TEST_F(ConsoleParts, MerchantStatusLine) {
    struct Case {
        const char* first;
        const char* second;
        std::vector<std::string> statuses;
    };
    const std::string line = nvx::MessageText(44);
    const std::string join = nvx::MessageText(45);
    const Case cases[] = {
        {"SHOP", "SHOP", {"Hello", line + "SHOP"}},
        {"SHOP", "", {"Hello", line + "SHOP"}},
        {"SHOP", "BRANCH", {"Hello", line + "SHOP  " + join + "BRANCH"}},
        {"", "", {"Hello"}},
    };
    for (const Case& c : cases) {
        Statuses().clear();
        MerchantTexts(0, c.first, c.second);
        nvx::ShowMerchantStatus("Hello");
        EXPECT_EQ(Statuses(), c.statuses) << c.first << "/" << c.second;
    }
}

TEST_F(ConsoleParts, SummaryLineOfAMerchant) {
    ProcStore("CCG", nvx::MerchantLetters);
    ProcStore("$", nvx::CurrencyText);
    ProcStore("1234", nvx::BatchTotalAmount);
    ProcStore("2", nvx::BatchTotalCount);
    ProcStore("SHOP NAME", nvx::ResultText);
    nvx::KeyedText(-5, 1);
    const std::string tail =
        nvx::MessageText(614) + "=$12.34" + nvx::MessageText(430) + "2" + nvx::MessageText(431);
    EXPECT_EQ(nvx::BatchSummaryLine(1, false), "C: :SHOP NAME      " + tail);
    // Two digits push the blanks one on: the name still starts at 4.
    EXPECT_EQ(nvx::BatchSummaryLine(1, true), "01::SHOP NAME       " + tail);
}

TEST_F(ConsoleParts, SummaryWalksThePositionsThatHaveABatch) {
    ProcStore("    CCG     ", nvx::MerchantLetters);
    ProcStore(dir.file("NORDEMO"), nvx::BatchBase);
    ProcStore("C1", nvx::RequestText);
    nvx::PutField("kept", 0);
    // An inbound batch with records is not emptied without a console.
    const std::string inbound = dir.file("NORVALE.INB");
    test::WriteFile(inbound, "\"C1\",\"x\"\r\n");
    ProcStore(inbound, nvx::InboundBatchFile);
    int32_t result = 7;
    nvx::BatchSummary(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test::ReadFile(inbound), "\"C1\",\"x\"\r\n");
    // Position 5 is shown; 6 (letter C) and 7 never.
    int lines = 0;
    for (const std::string& s : Statuses())
        lines += s.rfind(" C:", 0) == 0 || s.rfind(" G:", 0) == 0;
    EXPECT_EQ(lines, 1);
    // The request comes back as it was.
    EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(nvx::GetField(0), "kept");
}

}  // namespace

// The step back of the item entry and the confirmation of an entry, on a
// form of five fields: a number, the account, the expiry, the amount and a
// tip, every one of them to be entered.
namespace entry_steps {

using nvx::GetField;
using nvx::ProcStoreNum;
using nvx::PutField;

class EntryStepsTest : public test::TxnStatusTest {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        std::string none;
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        for (int32_t i = 0; i < 5; ++i) {
            nvx::NumGrid(i == 3 ? 5 : 0, i, nvx::FormType);
            nvx::NumGrid(8, i, nvx::FormWidth);
            nvx::NumGrid(-1, i, nvx::FormShown);
        }
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        ProcStoreNum(1, nvx::AccountField);
        ProcStoreNum(2, nvx::ExpiryField);
        ProcStoreNum(3, nvx::AmountField);
        ProcStoreNum(0, nvx::FirstEntryField);
        ProcStoreNum(5, nvx::ShownFieldLimit);
        ProcStoreNum(-1, nvx::FileDrivenFlag);
        ProcStoreNum('x', nvx::RunMode);
        const char* values[] = {"7", "4111111111111111", "1230", "10.00", "1.00"};
        for (int32_t i = 0; i < 5; ++i) PutField(values[i], i);
    }
};

struct BackCase {
    const char* what;
    int32_t start;  // slot 141: the item the entry started from
    int32_t item;
    const char* expiry;
    int32_t run;
    int32_t flag;
    int32_t result;
    bool cardAgain;  // account and amount emptied, prompt cleared unless flag
};

// The step back lands on the item to enter again: the item loop calls it
// with the item after the one that failed (its stepper moved on first), and
// the Up key with the item it stands on.
TEST_F(EntryStepsTest, PreviousEntryItemStepsBackOrEntersTheCardAgain) {
    const BackCase cases[] = {
        {"from the end of the entry to the tip", 0, 5, "1230", 'x', 0, 4, false},
        {"from the tip to the amount", 0, 4, "1230", 'x', 0, 3, false},
        {"from the amount after a filled expiry: the card again", 0, 3, "1230", 'x', 0, 1, true},
        {"the same with the prompt kept", 0, 3, "1230", 'x', -1, 1, true},
        {"from the amount after an empty expiry", 0, 3, "", 'x', 0, 2, false},
        {"an entry started further on still steps back", 2, 4, "1230", 'x', 0, 3, false},
        {"mode F: one back first, then a plain step", 0, 3, "1230", 'F', 0, 1, false},
        {"nothing before the item the entry started from", 3, 3, "1230", 'x', 0, 3, false},
        {"the first entry field stays", 0, 0, "1230", 'x', 0, 0, false},
    };
    for (const BackCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PutField(c.expiry, 2);
        ProcStoreNum(c.start, nvx::EntryItem);
        ProcStoreNum(c.run, nvx::RunMode);
        ProcStoreNum(-1, nvx::EntryStepFlag);
        std::string prompt = "Amount";
        int32_t item = c.item;
        nvx::PreviousEntryItem(c.flag, prompt, item);
        EXPECT_EQ(item, c.result);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::EntryStepFlag), 0);
        EXPECT_EQ(GetField(1).empty(), c.cardAgain);
        EXPECT_EQ(GetField(3).empty(), c.cardAgain);
        EXPECT_EQ(GetField(2), c.expiry);  // the expiry is never written
        EXPECT_EQ(GetField(0), "7");
        EXPECT_EQ(prompt.empty(), c.cardAgain && c.flag == 0);
    }
}

struct ConfirmCase {
    const char* what;
    int32_t console;
    bool keyFile;
    std::string keys;
    int32_t answer;
};

TEST_F(EntryStepsTest, AskConfirmTakesEnterOrEscFromTheConsoleOnly) {
    const ConfirmCase cases[] = {
        {"Enter", -1, true, "\r", -1},
        {"ESC", -1, true, "\x1b", 0},
        {"other keys, then Enter", -1, true, "ab1\r", -1},
        {"keys run out", -1, true, "ab", 0},
        {"no Enter within the bound", -1, true, std::string(nvx::kConfirmKeyLimit, 'a') + "\r", 0},
        {"console off", 0, true, "\r", 0},
        {"no key source", -1, false, "\r", 0},
    };
    for (const ConfirmCase& c : cases) {
        SCOPED_TRACE(c.what);
        Statuses().clear();
        ProcStoreNum(c.console, nvx::ConsoleMode);
        ProcStoreNum(0, nvx::ConsoleSuppressed);
        if (c.keyFile) {
            ASSERT_TRUE(test::PlayKeysFromFile(c.keys, 12, dir.file("keys")));
        } else {
            ProcStoreNum(0, nvx::KeyFileInput);
        }
        int32_t answer = 7;
        nvx::AskConfirm(answer);
        EXPECT_EQ(answer, c.answer);
        ASSERT_FALSE(Statuses().empty());
        EXPECT_EQ(Statuses().front(), "Enter to confirm, ESC to cancel");
    }
}

}  // namespace entry_steps
