// The field editor of the console: one key at a time on one field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "txn/entry_input.h"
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
