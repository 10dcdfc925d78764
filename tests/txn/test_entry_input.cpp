// The field editor of the console: one key at a time on one field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "support/demo_host.h"
#include "support/key_file.h"
#include "support/started_engine.h"
#include "txn/check_step.h"
#include "txn/entry_console.h"
#include "txn/entry_input.h"
#include "txn/item_entry.h"
#include "txn/showf.h"
#include "txn/transaction_program.h"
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

// The console's branches of the item entry: how each ending of the item
// loop steers the transaction program, the edit of a stored transaction's
// "CMx" field, and the refused answer of a console run (the approval code
// typed in, or the sale entered again as a force). The clerk's keys come
// from a key file, as a played-back console session gives them.
namespace console_items {

using namespace nvx;

// A form of four fields: a number of at least two digits, the account, the
// expiry and the amount; tags as given, four characters a field.
class ConsoleItems : public test::TxnStatusTest {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        NumGrid(0, kGridModeSwitch, 0);
        const int32_t types[] = {0, 0, 0, 5};
        const int32_t widths[] = {6, 19, 4, 9};
        for (int32_t i = 0; i < 4; ++i) {
            NumGrid(types[i], i, FormType);
            NumGrid(widths[i], i, FormWidth);
            NumGrid(-1, i, FormShown);
        }
        NumGrid(2, 0, FormMinLength);
        NumGrid(0, kGridModeSwitch, 0);
        ProcStoreNum(1, AccountField);
        ProcStoreNum(2, ExpiryField);
        ProcStoreNum(3, AmountField);
        ProcStoreNum(-1, Amount2Field);
        ProcStoreNum(-1, ExtraAmountField);
        ProcStoreNum(-1, ApprovalCodeField);
        ProcStoreNum(0, FirstEntryField);
        ProcStoreNum(4, ShownFieldLimit);
        ProcStoreNum(4, FieldCount);
        ProcStoreNum('B', RunMode);
        ProcStore("..", DecimalChar);
        ProcStore("C1", RequestText);
        ProcStoreNum('0', InstallCode1);
        ProcStoreNum(0, RequestSource);
        Tags("NUM ACC EXP AMT ");
    }
    static void Tags(const std::string& cells) { ProcStore(cells, FieldTagCells); }
    // The console on, its keys played from a file.
    void Console(const std::string& keys) {
        ASSERT_TRUE(test::PlayKeysFromFile(keys, 12, dir.file("keys")));
        ProcStoreNum(-1, ConsoleMode);
    }
    bool Shown(const std::string& text) {
        for (const std::string& s : Statuses())
            if (s == text) return true;
        return false;
    }
};

// Every ending of the item loop and what the program does after it.
struct EndingCase {
    const char* what;
    int32_t result;
    ItemLoopNext next;
    const char* prepend;
    bool clearPending;
    bool multiRecord;
};

class ItemLoopEndings : public ConsoleItems, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ItemLoopEndings, SteerTheProgram) {
    const EndingCase& c = GetParam();
    const ItemLoopOutcome out = ItemResultOutcome(c.result);
    EXPECT_EQ(out.next, c.next);
    EXPECT_EQ(out.prepend, c.prepend);
    EXPECT_EQ(out.clearPending, c.clearPending);
    EXPECT_EQ(out.multiRecord, c.multiRecord);
}

INSTANTIATE_TEST_SUITE_P(
    Results, ItemLoopEndings,
    ::testing::Values(EndingCase{"check_again", 1, ItemNextCheck, "", false, false},
                      EndingCase{"abort", 2, ItemNextAbort, "", false, false},
                      EndingCase{"file_end", 3, ItemNextIdle, "", false, true},
                      EndingCase{"stored_record", 4, ItemNextStoredRecord, "", false, false},
                      EndingCase{"last_step", 5, ItemNextLastStep, "", false, false},
                      EndingCase{"held_records", 6, ItemNextHeldRecords, "", false, false},
                      EndingCase{"console_exit", 7, ItemNextConsoleExit, "", false, false},
                      EndingCase{"pre_dial", 8, ItemNextLeave, "CS1S", true, false},
                      EndingCase{"leave", 9, ItemNextLeave, "", false, false},
                      EndingCase{"send_first", 10, ItemNextLeave, "CE1S", false, false},
                      EndingCase{"new_transaction", 11, ItemNextNewTransaction, "", false, false},
                      EndingCase{"goes_on", 12, ItemNextNone, "", false, false},
                      EndingCase{"goes_on_below", 0, ItemNextNone, "", false, false}),
    [](const ::testing::TestParamInfo<EndingCase>& i) { return std::string(i.param.what); });

// The clerk's keys end the loop; the ending is the program's to follow. With
// the console off nobody types and nothing changes.
struct KeysCase {
    const char* what;
    int32_t console;
    const char* keys;
    int32_t route;
    ItemLoopNext next;
    bool cancelled;
};

class ConsoleEntryEndings : public ConsoleItems, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(ConsoleEntryEndings, FollowTheKeys) {
    const KeysCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Console(c.keys));
    ProcStoreNum(c.console, ConsoleMode);
    CheckShared s;
    s.stepRoute = RouteNeedsEntry;
    EnterItemsOnConsole(s);
    EXPECT_EQ(s.stepRoute, c.route);
    EXPECT_EQ(TakeConsoleEntryNext().next, c.next);
    // Taken once.
    EXPECT_EQ(TakeConsoleEntryNext().next, ItemNextNone);
    EXPECT_EQ(ProcFetch(ResponseText) == MessageText(106), c.cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleEntryEndings,
    ::testing::Values(
        // ESC on the first item: the stored record would be entered again;
        // the request is answered as cancelled by the operator.
        KeysCase{"escape", -1, "\x1b", RouteEscape, ItemNextStoredRecord, true},
        KeysCase{"escape_after_typing", -1, "1\x1b", RouteEscape, ItemNextStoredRecord, true},
        KeysCase{"console_off", 0, "\x1b", RouteNeedsEntry, ItemNextNone, false},
        // The keys run out: the request stays as nobody entered it.
        KeysCase{"no_keys_left", -1, "12", RouteNeedsEntry, ItemNextNone, false}),
    [](const ::testing::TestParamInfo<KeysCase>& i) { return std::string(i.param.what); });

// A request of the calling program never reaches the console's entry, even
// with the console on.
TEST_F(ConsoleItems, LibraryRequestIsNeverEnteredOnTheConsole) {
    ASSERT_NO_FATAL_FAILURE(Console("\x1b"));
    ProcStoreNum(2, RequestSource);
    CheckShared s;
    s.stepRoute = RouteNeedsEntry;
    EnterItemsOnConsole(s);
    EXPECT_EQ(s.stepRoute, RouteNeedsEntry);
    EXPECT_EQ(TakeConsoleEntryNext().next, ItemNextNone);
    EXPECT_TRUE(ProcFetch(ResponseText).empty());
}

// Result 3 keeps the entered record for the records that follow and puts
// the code the entry started with back; result 11 puts it back too and
// starts a new transaction.
TEST_F(ConsoleItems, FileEndKeepsTheRecordAndTheStartCode) {
    ASSERT_NO_FATAL_FAILURE(Console("\x1b"));
    CheckShared s;
    s.stepRoute = RouteNeedsEntry;
    EnterItemsOnConsole(s);  // the entry starts with code C1
    (void)TakeConsoleEntryNext();
    const std::vector<std::string> record = {"42", "4111111111111111", "1230", "10.00"};
    for (size_t i = 0; i < record.size(); ++i) PutField(record[i], static_cast<int32_t>(i));
    ProcStore("P1", RequestText);
    ProcStoreNum(-1, FileDrivenFlag);
    const ItemLoopOutcome out = ItemResultOutcome(3);
    EXPECT_TRUE(out.multiRecord);
    for (size_t i = 0; i < record.size(); ++i)
        EXPECT_EQ(ProcFetch(SavedField0 + static_cast<int32_t>(i)), record[i]) << i;
    EXPECT_EQ(ProcFetch(RequestText), "C1");

    ProcStore("P1", RequestText);
    EXPECT_EQ(ItemResultOutcome(11).next, ItemNextNewTransaction);
    EXPECT_EQ(ProcFetch(RequestText), "C1");
}

// The "CMx" edit: the code becomes "TU" while the field is entered; ESC on
// the field (result 11 of the loop) empties it and completes the edit, which
// puts the request's code back. With no stored transaction of the request
// the edit wrote nothing and says so. A form without the field has no edit.
TEST_F(ConsoleItems, CmEditRunsAsTuAndPutsTheCodeBack) {
    Tags("NUM ACC EXP CMx ");
    PutField("12.00", 3);
    ProcStore("C1", RequestText);
    ASSERT_TRUE(StartCmEdit());
    EXPECT_TRUE(CmEditRunning());
    EXPECT_EQ(ProcFetch(RequestText), "TU");
    const ItemLoopOutcome out = ItemResultOutcome(11);
    EXPECT_EQ(out.next, ItemNextCmEditNotDone);
    EXPECT_FALSE(CmEditRunning());
    EXPECT_EQ(GetField(3), "");
    EXPECT_EQ(ProcFetch(RequestText), "C1");

    Tags("NUM ACC EXP AMT ");
    ProcStore("C1", RequestText);
    EXPECT_FALSE(StartCmEdit());
    EXPECT_FALSE(CmEditRunning());
    EXPECT_EQ(ProcFetch(RequestText), "C1");
}

// The "CMx" edit run on the console (option "X"): without anyone at the
// console, or without the field, nothing is edited and the program leaves;
// an edit the clerk leaves with ESC, or whose keys run out, is abandoned
// without an update, the code comes back and the program leaves. The
// transaction's answer stays as it was in every case.
struct CmEditCase {
    const char* what;
    int32_t console;
    const char* tags;
    const char* keys;
    ItemLoopNext next;
    bool edited;  // the field was entered
};

class CmEditOnConsole : public ConsoleItems, public ::testing::WithParamInterface<CmEditCase> {};

TEST_P(CmEditOnConsole, EndsAsTheClerkLeavesIt) {
    const CmEditCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Console(c.keys));
    ProcStoreNum(c.console, ConsoleMode);
    Tags(c.tags);
    ProcStore("C1", RequestText);
    ProcStoreNum(-1, AuthorizeOKStore);
    ProcStore("Y", AnswerFlag);
    ProcStore("APPROVED 123456", AnswerText);
    CheckShared s;
    const ItemLoopOutcome out = RunCmEdit(s);
    EXPECT_EQ(out.next, c.next);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    EXPECT_EQ(ProcFetch(AnswerFlag), "Y");
    EXPECT_EQ(ProcFetch(AnswerText), "APPROVED 123456");
    EXPECT_FALSE(CmEditRunning());
    // The code comes back where the edit left it as "TU" (a completed edit
    // here went through a check step without code tables).
    if (c.next != ItemNextCmEditDone) EXPECT_EQ(ProcFetch(RequestText), "C1");
    EXPECT_NE(ProcFetch(RequestText), "TU");
    // The clerk's keys were read only where the field was entered.
    EXPECT_EQ(EndOfFile(ProcFetchNum(KeyFileNumber)) != 0, c.edited);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CmEditOnConsole,
    ::testing::Values(
        CmEditCase{"console_off", 0, "NUM ACC EXP CMx ", "\x1b", ItemNextLeave, false},
        CmEditCase{"no_field", -1, "NUM ACC EXP AMT ", "\x1b", ItemNextLeave, false},
        CmEditCase{"escape", -1, "NUM ACC EXP CMX ", "\x1b", ItemNextLeave, true},
        CmEditCase{"keys_run_out", -1, "NUM ACC EXP CMx ", "1", ItemNextLeave, true},
        // Typed and taken: the edit is made, but there is no stored
        // transaction to take it here, and it is not reported as done.
        CmEditCase{"typed", -1, "NUM ACC EXP CMx ", "5\r", ItemNextCmEditNotDone, true}),
    [](const ::testing::TestParamInfo<CmEditCase>& i) { return std::string(i.param.what); });

// The approval code of a refused answer is entered where the refusal put
// the entry, with the answer's approval code in its field, and only in the
// entry that follows the refusal.
TEST_F(ConsoleItems, ReentryStartsAtTheApprovalCodeOnce) {
    Tags("NUM ACC EXP Apv ");
    ProcStoreNum(3, ApprovalCodeField);
    ProcStoreNum(-1, AmountField);
    ProcStoreNum('B', RunMode);
    ProcStore("DECLINED 05", AnswerText);
    const RefusalOutcome out = ConsoleRefusal(0);
    ASSERT_EQ(out.next, RefusalReentry);
    ASSERT_EQ(out.item, 3);
    for (int32_t round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(Console("\x1b"));
        CheckShared s;
        s.stepRoute = RouteNeedsEntry;
        EnterItemsOnConsole(s);
        EXPECT_EQ(ProcFetchNum(EntryItem), round == 0 ? 3 : 0) << round;
        EXPECT_EQ(AnswerReentryState(), round == 0 ? -1 : 0) << round;
        (void)TakeConsoleEntryNext();
    }
}

// The refused answer of a console run.
struct RefusalCase {
    const char* what;
    int32_t source;
    int32_t items;
    const char* tags;
    char run;
    int32_t payment;
    int32_t type;
    int32_t forceRetry;
    const char* codes;     // the enabled codes
    int32_t responseMsg;   // the response text's message, 0 for another text
    RefusalNext next;
    const char* codeAfter;
    int32_t item;          // where a re-entry restarts
    bool rerun;
    bool answerShown;
};

class ConsoleRefusals : public ConsoleItems, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConsoleRefusals, ChooseHowTheRunGoesOn) {
    const RefusalCase& c = GetParam();
    ProcStoreNum(c.source, RequestSource);
    ProcStoreNum(c.items, ShownFieldLimit);
    Tags(c.tags);
    ProcStoreNum(c.run, RunMode);
    ProcStoreNum(c.payment, PaymentType);
    ProcStoreNum(c.type, TxnType);
    ProcStoreNum(c.forceRetry, ForceRetry);
    ProcStoreNum(0, PurchaseCardLevel);
    ProcStore(c.codes, TxCodeTable);
    ProcStore(c.responseMsg != 0 ? "REFUSED " + MessageText(c.responseMsg) : std::string("REFUSED"),
              ResponseText);
    ProcStore("DECLINED 05", AnswerText);
    ProcStore("N", AnswerFlag);
    const std::vector<std::string> record = {"42", "4111111111111111", "1230", "10.00",
                                             "X",  "Y",                "Z"};
    for (size_t i = 0; i < record.size(); ++i) PutField(record[i], static_cast<int32_t>(i));
    ProcStoreNum(4, FieldCount);
    ProcStoreNum(5, CardParseResult);
    const RefusalOutcome out = ConsoleRefusal(0);
    EXPECT_EQ(out.next, c.next);
    EXPECT_EQ(Shown("DECLINED 05"), c.answerShown);
    EXPECT_EQ(AnswerReentryState(), c.next == RefusalForce || c.next == RefusalReentry ? -1 : 0);
    if (c.next == RefusalForce) {
        // The form is rebuilt for the force (this test has no code tables
        // to build it from); the card's swipe state starts afresh.
        EXPECT_EQ(ProcFetchNum(CardParseResult), 0);
        return;
    }
    EXPECT_EQ(ProcFetchNum(CardParseResult), 5);
    EXPECT_EQ(ProcFetch(RequestText), c.codeAfter);
    if (c.next == RefusalReentry) {
        EXPECT_EQ(out.item, c.item);
        EXPECT_EQ(out.rerun, c.rerun);
    }
    if (c.next == RefusalReentry && c.payment == nvx::Payment::Debit) {
        // A debit form drops its account and the fields after the last.
        EXPECT_EQ(ProcFetchNum(AccountField), -1);
        EXPECT_EQ(GetField(4), "");
        EXPECT_EQ(GetField(6), "");
        EXPECT_EQ(GetField(3), "10.00");
    } else {
        EXPECT_EQ(ProcFetchNum(AccountField), 1);
        EXPECT_EQ(GetField(4), "X");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConsoleRefusals,
    ::testing::Values(
        RefusalCase{"library_request", 2, 4, "NUM ACC EXP Apv ", 'B', 1, 1, -1, "C1C5", 609,
                    RefusalFinish, "C1", -1, false, false},
        RefusalCase{"one_item_aborts", 0, 1, "NUM ACC EXP AMT ", 'B', 1, 1, -1, "C1C5", 609,
                    RefusalAbort, "C1", -1, false, true},
        RefusalCase{"no_approval_field_in_mode_B", 0, 4, "NUM ACC EXP AMT ", 'B', 1, 1, -1,
                    "C1C5", 609, RefusalNewTransaction, "C1", -1, false, true},
        RefusalCase{"force_on_call_referral", 0, 4, "NUM ACC EXP AMT ", 'E', 1, 1, -1, "C1C5",
                    104, RefusalForce, "C5", -1, false, false},
        RefusalCase{"force_on_refused_force_text", 0, 4, "NUM ACC EXP AMT ", 'E', 1, 2, -1,
                    "C1C5", 609, RefusalForce, "C5", -1, false, false},
        RefusalCase{"no_force_without_C5", 0, 4, "NUM ACC EXP AMT ", 'E', 1, 1, -1, "C1", 609,
                    RefusalNewTransaction, "C1", -1, false, true},
        RefusalCase{"no_force_without_retry", 0, 4, "NUM ACC EXP AMT ", 'E', 1, 1, 0, "C1C5",
                    609, RefusalNewTransaction, "C1", -1, false, true},
        RefusalCase{"no_force_for_a_return", 0, 4, "NUM ACC EXP AMT ", 'E', 1, 4, -1, "C1C5",
                    609, RefusalNewTransaction, "C1", -1, false, true},
        RefusalCase{"no_force_on_another_answer", 0, 4, "NUM ACC EXP AMT ", 'E', 1, 1, -1,
                    "C1C5", 0, RefusalNewTransaction, "C1", -1, false, true},
        RefusalCase{"approval_code_typed_in", 0, 4, "NUM ACC EXP Apv ", 'B', 1, 1, -1, "C1C5",
                    0, RefusalReentry, "C1", 3, false, true},
        RefusalCase{"void_is_a_rerun", 0, 4, "NUM ACC EXP Apv ", 'B', 1, 8, -1, "C1C5", 0,
                    RefusalReentry, "C1", 3, true, true},
        RefusalCase{"debit_drops_the_account", 0, 4, "NUM ACC EXP Apv ", 'B', 2, 1, -1, "C1C5",
                    0, RefusalReentry, "C1", 3, false, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.what); });

}  // namespace console_items

// The refused answer (option "A") of a console run through the transaction
// program on a started engine: with the console off the request is finished
// as a library request's is; with a clerk at the console the run starts a
// new transaction, or enters the sale again as a force when the host asked
// for a call and forces are set up.
namespace console_refusal_run {

using namespace nvx;

struct RunCase {
    const char* what;
    int32_t console;
    char run;
    int32_t responseMsg;  // in the response text, 0 for none
    const char* keys;        // the clerk's
    int32_t fileDriven;      // the record came from an input file
    const char* queueStart;  // what the program left at the front of the queue
    const char* code;        // slot 31 afterwards
    bool shown;              // the answer shown as status
    int32_t answerMsg;       // the message the request was answered with, 0 for none
};

class ConsoleRefusalRun : public test::StartedEngine,
                          public ::testing::WithParamInterface<RunCase> {
  protected:
    static int Collect(const char* text) {
        Shown().push_back(text);
        return 0;
    }
    static std::vector<std::string>& Shown() {
        static std::vector<std::string> s;
        return s;
    }
};

TEST_P(ConsoleRefusalRun, GoesOnAsTheConsoleDoes) {
    const RunCase& c = GetParam();
    StartOrFail("-D");
    ASSERT_NO_FATAL_FAILURE(test::FormOfCode(dir.file("keys"), c.keys, "C1"));
    ASSERT_GE(ProcFetchNum(ShownFieldLimit), 2);
    PutField("4111111111111111", ProcFetchNum(AccountField));
    PutField("10.00", ProcFetchNum(AmountField));
    PutField("1230", ProcFetchNum(ExpiryField));
    if (FindText(ProcFetch(TxCodeTable), "C5") == 0) ProcStore(ProcFetch(TxCodeTable) + "C5  ", TxCodeTable);
    ProcStoreNum(0, RequestSource);
    ProcStoreNum(c.console, ConsoleMode);
    ProcStoreNum(c.run, RunMode);
    ProcStoreNum(c.fileDriven, FileDrivenFlag);
    ProcStoreNum(1, TxnType);
    ProcStoreNum(-1, ForceRetry);
    ProcStoreNum(0, PurchaseCardLevel);
    ProcStore("DECLINED 05", HostRecord);
    ProcStore(c.responseMsg != 0 ? "REFUSED " + MessageText(c.responseMsg) : std::string("REFUSED"),
              ResponseText);
    ProcStoreNum('A', ProgramOption);
    ProcStoreNum(2, DebugMode);
    ProcStore(std::string(), PGMS);
    Shown().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&Collect));
    int32_t start = 0;
    TransactionProgram(start);
    SetRequestNotification(0, nullptr);
    EXPECT_EQ(LeftText(ProcFetch(PGMS), 4), c.queueStart) << LogsAndTraces();
    EXPECT_EQ(ProcFetch(RequestText), c.code);
    bool shown = false;
    for (const std::string& l : Shown()) shown |= l == "DECLINED 05";
    EXPECT_EQ(shown, c.shown);
    if (c.answerMsg != 0) {
        const std::string log = LogsAndTraces();
        EXPECT_NE(log.find("ps2000:|" + MessageText(c.answerMsg) + "|"), std::string::npos) << log;
    }
}

// Option "X" (the answer step's "1X2X") runs the "CMx" edit and leaves for
// the answer step; it never starts the operation menu. The C1 form has no
// "CMx" field, and without the console nobody edits: in both the program
// leaves at once with the request as it was.
TEST_F(ConsoleRefusalRun, CmEditOptionLeavesForTheAnswerStep) {
    StartOrFail("-D");
    for (const int32_t console : {0, -1}) {
        ASSERT_NO_FATAL_FAILURE(test::FormOfCode(dir.file("keys"), "\r", "C1"));
        ASSERT_EQ(ProcFetch(RequestText), "C1");
        ProcStoreNum(0, RequestSource);
        ProcStoreNum(console, ConsoleMode);
        ProcStoreNum('B', RunMode);
        ProcStoreNum('X', ProgramOption);
        ProcStore("2X", PGMS);
        int32_t start = 0;
        TransactionProgram(start);
        EXPECT_EQ(ProcFetch(PGMS), "2X") << console;
        EXPECT_EQ(ProcFetch(RequestText), "C1") << console;
        EXPECT_FALSE(CmEditRunning()) << console;
    }
}

// The "CMx" edit completed on a stored transaction: the record of the
// transaction's record key takes the field's value and nothing else of the
// batch changes, though a record of the same amount stands before it. A
// record key the batch does not hold has nothing to take the value: that
// is logged and shown, and the edit is never reported as done.
TEST_F(ConsoleRefusalRun, CmEditCompletesOnTheRecordOfItsKeyOnly) {
    StartOrFail("-D");
    for (const char* card : {"4012888888881881", "4111111111111111"})
        ASSERT_EQ(Request(std::string("\"C4\",\"") + card + "\",\"1230\",\"25.00\"").substr(0, 1),
                  "Y");
    const std::string key = ProcFetch(RecordKey);
    const std::string batch = nvx::BatchDataPath(ProcFetch(BatchFileName));
    ProcStoreNum(2, DebugMode);
    const std::vector<BatchValues> stored = test::OpenBatchRecords(batch);
    ASSERT_EQ(stored.size(), 2u) << test::ReadFile(batch);
    const struct {
        std::string key;
        bool done;
    } cases[] = {{"9999999", false}, {key, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string before = test::ReadFile(batch);
        ASSERT_NO_FATAL_FAILURE(test::FormOfCode(dir.file("keys"), "x", "C4"));
        ProcStore(c.key, RecordKey);
        ASSERT_TRUE(StartCmEdit());
        std::string tags = "CMX";
        const int32_t field = FindTagValue(tags);
        ASSERT_GE(field, 0);
        PutField("3.50", field);
        Shown().clear();
        SetRequestNotification(0, reinterpret_cast<void*>(&Collect));
        EXPECT_EQ(CompleteCmEdit(), c.done);
        SetRequestNotification(0, nullptr);
        EXPECT_FALSE(CmEditRunning());
        EXPECT_EQ(ProcFetch(RequestText), "C4");
        const std::vector<BatchValues> after = test::OpenBatchRecords(batch);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0], stored[0]);
        EXPECT_EQ(after[1][static_cast<size_t>(field) + 1], c.done ? "3.50" : "");
        bool notFound = false;
        for (const std::string& l : Shown()) notFound |= l == MessageText(168);
        EXPECT_EQ(notFound, !c.done);
        if (!c.done) {
            EXPECT_EQ(test::ReadFile(batch), before);
            EXPECT_NE(LogsAndTraces().find("CMx edit not done: stored transaction not found"),
                      std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleRefusalRun,
    ::testing::Values(RunCase{"console_off", 0, 'B', 0, "x", 0, "P ", "C1", false, 0},
                      RunCase{"new_transaction", -1, 'B', 0, "x", 0, "CE1E", "C1", true, 0},
                      // A refused record is entered again as a force: the
                      // check step judges the force, which finds no stored
                      // sale to force here and is answered so.
                      RunCase{"force", -1, 'E', 104, "x", -1, "P ", "C5", false, 168},
                      // A console request entered again as a force is
                      // entered on the console; when the keys run out nobody
                      // completed it and it is refused.
                      RunCase{"force_keys_run_out", -1, 'E', 104, "\r", 0, "P ", "C5", false, 166},
                      // Without the host's call for a force the answer stands.
                      RunCase{"no_force_asked", -1, 'E', 0, "x", 0, "CE1E", "C1", true, 0}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.what); });

}  // namespace console_refusal_run
