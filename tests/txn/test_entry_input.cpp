// The field editor of the console: one key at a time on one field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "txn/entry_input.h"
#include "txn/item_entry.h"
#include "txn/showf.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;
using nvx::ProcStoreNum;

// Field 0 digits, 1 the account, 2 a date, 3 an amount, 4 yes/no, 5 letters,
// 6 a choice of three, 7 the expiry.
struct FieldDef {
    int32_t type;
    int32_t width;
    const char* label;
};
const FieldDef kForm[] = {{0, 6, "Number"}, {0, 19, "Account"}, {2, 10, "Date"}, {5, 9, "Amount"},
                          {3, 1, "Tip"},    {7, 4, "Code"},     {1, 1, "A/B/C"}, {0, 4, "Expiry"}};

class EntryInputTest : public test::TxnStatusTest {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        std::string none;
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        nvx::TextGrid(none, nvx::kGridModeSwitch, 0);
        for (int32_t i = 0; i < 8; ++i) {
            nvx::NumGrid(kForm[i].type, i, nvx::FormType);
            nvx::NumGrid(kForm[i].width, i, nvx::FormWidth);
            nvx::NumGrid(-1, i, nvx::FormShown);
            std::string label = kForm[i].label;
            nvx::TextGrid(label, i, nvx::FormLabel);
        }
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        nvx::TextGrid(none, nvx::kGridModeSwitch, 0);
        ProcStoreNum(1, nvx::AccountField);
        ProcStoreNum(3, nvx::AmountField);
        ProcStoreNum(7, nvx::ExpiryField);
        ProcStoreNum(-1, nvx::Amount2Field);
        ProcStoreNum(-1, nvx::ExtraAmountField);
        ProcStoreNum(0, nvx::FirstEntryField);
        ProcStore("..", nvx::DecimalChar);
        ProcStore("N", nvx::NoLetter);
        ProcStore("Y", nvx::YesLetter);
        ProcStore("03-05-2003", nvx::CurrentDate);
        ProcStoreNum('0', nvx::InstallCode1);
    }
    // Types the keys one by one into the item, starting from text.
    nvx::EntryEditor Type(int32_t item, const std::string& text,
                          const std::vector<std::string>& keys, int32_t fileDriven = 0) {
        nvx::EntryEditor e;
        e.item = item;
        e.itemText = text;
        e.cursor = static_cast<int32_t>(text.size());
        e.fileDriven = fileDriven;
        nvx::PutField(text, item);
        for (const std::string& k : keys) {
            e.key = k;
            nvx::EntryInput(e);
        }
        return e;
    }
    static bool Refused() {
        for (const std::string& s : Statuses())
            if (s == nvx::MessageText(160)) return true;
        return false;
    }
};

TEST_F(EntryInputTest, KeysEachFieldTypeTakes) {
    struct Case {
        int32_t item;
        std::string text;
        std::string key;
        bool taken;
    };
    const Case cases[] = {
        {0, "12", "3", true},    {0, "12", "A", false},
        {0, "12", ".", false},  // no decimal point outside an amount
        {1, "", "4", true},      {3, "12", ".", true},
        {3, "12.5", "0", true},  {3, "12.50", "1", false},  // both decimals are there
        {3, "12.5", ".", false},                            // a second decimal point
        {4, "", "y", true},                                 // the yes and no letters, any case
        {4, "", "Q", false},     {5, "", "q", true},        // upper-cased first
        {5, "", "1", false},     {6, "", "b", true},        // one of the label's choices
        {6, "", "D", false},     {2, "1", "2", true},       // month 12
        {2, "1", "3", false},                               // month 13
        {2, "0", "0", false},                               // month 00
        {2, "", "2", false},                                // no month begins with 2
        {2, "04-3", "0", true},                             // 30 April
        {2, "04-3", "1", false},                            // 31 April
        {2, "02-2", "9", true},  {2, "02-3", "0", false},
        {2, "12-", "4", false},  // no day begins with 4
        {0, "12", "\"", false},
    };
    for (const Case& c : cases) {
        Statuses().clear();
        nvx::EntryEditor e = Type(c.item, c.text, {c.key});
        EXPECT_EQ(!Refused(), c.taken) << c.item << " " << c.text << " + " << c.key;
        // A taken key is added (upper-cased; a date gets its separator too).
        if (c.taken)
            EXPECT_EQ(e.itemText.rfind(c.text + nvx::UpperText(c.key), 0), 0u)
                << c.item << " " << c.text << " + " << c.key;
        else
            EXPECT_EQ(e.itemText, c.text);
    }
}

TEST_F(EntryInputTest, ASecondDecimalPointOverwritesTheFirst) {
    nvx::EntryEditor e;
    e.item = 3;
    e.itemText = "12.5";
    e.cursor = 2;  // on the point
    nvx::PutField(e.itemText, 3);
    e.key = ".";
    nvx::EntryInput(e);
    EXPECT_EQ(e.itemText, "12.5");
    EXPECT_EQ(e.cursor, 3);
    EXPECT_FALSE(Refused());
}

TEST_F(EntryInputTest, DateOfAFileDrivenRunStartsFromToday) {
    nvx::EntryEditor e = Type(2, "", {"1"}, -1);
    EXPECT_EQ(e.itemText, "13-05-2003");
    EXPECT_EQ(nvx::GetField(2), "13-05-2003");
    // Typed on, the separators are put in and stepped over.
    e = Type(2, "", {"1", "2", "3", "1"});
    EXPECT_EQ(e.itemText, "12-31-");
}

TEST_F(EntryInputTest, EnterAcceptsAndEditingKeys) {
    nvx::EntryEditor e =
        Type(0, "1234", {std::string(1, '\0') + "G", std::string(1, '\0') + "S", "9", "\r"});
    // Home, Delete, then "9" typed over the first character.
    EXPECT_EQ(e.itemText, "934");
    EXPECT_EQ(e.acceptFlag, -1);
    EXPECT_EQ(e.result, 13);
    EXPECT_EQ(e.cursor, 0);
    e = Type(0, "1234", {"\b", "\b", "5"});
    EXPECT_EQ(e.itemText, "125");
}

TEST_F(EntryInputTest, EscapeEndsTheEntry) {
    ProcStoreNum(-1, nvx::HourlyRequestFlag);
    nvx::EntryEditor e = Type(0, "12", {"\x1b"});
    EXPECT_EQ(e.result, nvx::EntryEscape);
    EXPECT_EQ(ProcFetch(nvx::AnswerText), nvx::MessageText(106));
    EXPECT_EQ(ProcFetch(nvx::AnswerFlag), "N");
    EXPECT_EQ(ProcFetch(nvx::AuthorizeOKStore), "0");
    nvx::EntryEditor f;
    f.item = 0;
    f.toEnd = -1;
    f.key = "\x1b";
    nvx::EntryInput(f);
    EXPECT_EQ(f.result, nvx::EntryEscapeToEnd);
}

TEST_F(EntryInputTest, CardDataFromThePinPadBecomesKeys) {
    nvx::EntryEditor e;
    e.item = 1;
    e.key = std::string(1, '\x02');
    e.keyQueue = "81.4111111111111111=2512101?X";
    nvx::EntryInput(e);
    EXPECT_EQ(e.keyQueue, ";4111111111111111=2512101?\r");
}

TEST_F(EntryInputTest, NoKeyEndsTheEntry) {
    nvx::EntryEditor e;
    e.item = 0;
    nvx::EntryInput(e);
    EXPECT_EQ(e.result, nvx::EntryDateChanged);
}

}  // namespace

// The item entry with a clerk at the console: one key per step on a form of
// four fields (a number of at least two digits, the account, the expiry and
// the amount), each step ending as its key asks.
namespace console_item_step {

using nvx::ProcFetchNum;
using nvx::ProcStoreNum;

struct ConsoleStepCase {
    const char* what;
    int32_t fileDriven;
    int32_t item;
    const char* text;               // the item's value before the keys
    std::vector<std::string> keys;  // one step each
    int32_t status;                 // of the last step
    int32_t itemAfter;
    const char* value;  // the item's value afterwards
    int32_t message;    // shown by the last step, 0 for none
};

class ConsoleItemStep : public test::TxnStatusTest,
                        public ::testing::WithParamInterface<ConsoleStepCase> {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        const int32_t types[] = {0, 0, 0, 5};
        const int32_t widths[] = {6, 19, 4, 9};
        for (int32_t i = 0; i < 4; ++i) {
            nvx::NumGrid(types[i], i, nvx::FormType);
            nvx::NumGrid(widths[i], i, nvx::FormWidth);
            nvx::NumGrid(-1, i, nvx::FormShown);
        }
        nvx::NumGrid(2, 0, nvx::FormMinLength);
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        ProcStoreNum(1, nvx::AccountField);
        ProcStoreNum(2, nvx::ExpiryField);
        ProcStoreNum(3, nvx::AmountField);
        ProcStoreNum(-1, nvx::Amount2Field);
        ProcStoreNum(-1, nvx::ExtraAmountField);
        ProcStoreNum(0, nvx::FirstEntryField);
        ProcStoreNum(4, nvx::ShownFieldLimit);
        ProcStoreNum('x', nvx::RunMode);
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::ProcStore("C1", nvx::RequestText);
        ProcStoreNum('0', nvx::InstallCode1);
    }
};

TEST_P(ConsoleItemStep, EachKeyEndsTheStepAsItAsks) {
    const ConsoleStepCase& c = GetParam();
    ProcStoreNum(c.fileDriven, nvx::FileDrivenFlag);
    nvx::PutField(c.text, c.item);
    int32_t item = c.item;
    int32_t status = -1;
    for (const std::string& k : c.keys) nvx::ConsoleItemEntry(status, item, k);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(item, c.itemAfter);
    EXPECT_EQ(nvx::GetField(c.item), c.value);
    bool shown = false;
    for (const std::string& s : Statuses())
        shown |= c.message != 0 && s == nvx::MessageText(c.message);
    EXPECT_EQ(shown, c.message != 0);
    // The swipe flag goes back to its slot at every end of a step.
    EXPECT_EQ(ProcFetchNum(nvx::CardParseResult), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleItemStep,
    ::testing::Values(
        ConsoleStepCase{"typed_amount",
                        0,
                        3,
                        "",
                        {"1", "2", ".", "5", "0", "\r"},
                        nvx::ConsoleItemGoOn,
                        4,
                        "12.50",
                        0},
        ConsoleStepCase{
            "a_key_without_enter_keeps_the_item", 0, 3, "", {"1"}, nvx::ConsoleItemGoOn, 3, "1", 0},
        ConsoleStepCase{"too_short_is_entered_again",
                        0,
                        0,
                        "",
                        {"7", "\r"},
                        nvx::ConsoleItemAgain,
                        0,
                        "7",
                        169},
        ConsoleStepCase{
            "long_enough_moves_on", -1, 0, "", {"7", "8", "\r"}, nvx::ConsoleItemGoOn, 1, "78", 0},
        ConsoleStepCase{"escape", 0, 3, "", {"\x1b"}, nvx::ConsoleItemEscape, 3, "", 0},
        ConsoleStepCase{"no_key", 0, 3, "", {""}, nvx::ConsoleItemNoKey, 3, "", 0},
        ConsoleStepCase{"tab_ends_a_file_record",
                        -1,
                        0,
                        "",
                        {"7", "8", "\t"},
                        nvx::ConsoleItemFileEnd,
                        1,
                        "78",
                        0},
        ConsoleStepCase{"last_item_ends_a_file_record",
                        -1,
                        3,
                        "",
                        {"5", "\r"},
                        nvx::ConsoleItemFileEnd,
                        4,
                        "0.05",
                        0}),
    [](const ::testing::TestParamInfo<ConsoleStepCase>& i) { return std::string(i.param.what); });

}  // namespace console_item_step
