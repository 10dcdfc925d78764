/*
 * Fills and reads two in-memory tables, each through one function whose arguments decide what the
 * call does. CodesText stores when text follows a three-character code, looks up when given the
 * code alone, and commits the load on "~". MenuText opens a load with row -2 and closes it with
 * row -1; in between, a call with n at 0 stores the text waiting in ResultText, and afterwards the
 * same call reads a cell. Both tables live in engine state, so the fixture resets the engine
 * before and after a test.
 */
#include <gtest/gtest.h>

#include "core/codes_menu_tables.h"
#include "core/engine_reset.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "message_fixture.h"

namespace {

using nvx::Text;

class CodesMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        // Message 145 supplies the words "table full" that end the fatal error texts checked
        // below; the others give message cells something to name.
        std::vector<std::pair<int32_t, std::string>> texts{{145, "table full"}};
        for (int32_t n : {1, 2, 440, 441, 500}) texts.emplace_back(n, "M" + std::to_string(n));
        test::LoadTestMessages(messages_, texts);
    }
    void TearDown() override { nvx::ResetEngineForTests(); }
    test::TempDir messages_;
    // The cell's text travels through the ResultText slot, not through an argument. This stores
    // only between Mode(-2) and Mode(-1).
    static void StoreCell(int32_t r, int32_t c, const Text& text) {
        nvx::ProcStore(text, nvx::ResultText);
        int32_t n = 0;
        nvx::MenuText(n, r, c);
    }
    // With n at 0 the cell's key comes back, with 9999 its label. The parameter is a local copy
    // because MenuText can write to its first argument.
    static Text Fetch(int32_t n, int32_t r, int32_t c) { return nvx::MenuText(n, r, c); }
    static void Mode(int32_t r) {
        int32_t n = 0;
        nvx::MenuText(n, r, 0);
    }
};

TEST_F(CodesMenuTest, CodesAreFoundOnlyAfterACommit) {
    nvx::CodesText("ABCSale");
    EXPECT_EQ(nvx::CodesText("ABC"), "");
    nvx::CodesText("~");
    EXPECT_EQ(nvx::CodesText("ABC"), "Sale");
    EXPECT_EQ(nvx::CodesText("XYZ"), "");
}

TEST_F(CodesMenuTest, FirstStoredTextOfACodeWinsAndACommitReplacesTheIndex) {
    nvx::CodesText("ACTfirst");
    nvx::CodesText("ACTsecond");
    nvx::CodesText("EXP");  // empty text
    nvx::CodesText("~");
    EXPECT_EQ(nvx::CodesText("ACT"), "first");
    EXPECT_EQ(nvx::CodesText("EXP"), "");
    // The first store after a commit starts a new load, so the next commit drops ACT and EXP
    // instead of adding to them.
    nvx::CodesText("AMTAmount");
    nvx::CodesText("~");
    EXPECT_EQ(nvx::CodesText("AMT"), "Amount");
    EXPECT_EQ(nvx::CodesText("ACT"), "");
}

TEST_F(CodesMenuTest, LongTextsAreCutAndTheDataOffsetPassesByteBoundaries) {
    Text big(200, 'x');
    // Even cut to 127 characters, ten texts put 1270 characters ahead of "tail", an offset too
    // large for one byte.
    for (int i = 0; i < 10; ++i) nvx::CodesText("B" + std::to_string(10 + i) + big);
    nvx::CodesText("END" + Text("tail"));
    nvx::CodesText("~");
    EXPECT_EQ(nvx::CodesText("B10"), Text(127, 'x'));
    EXPECT_EQ(nvx::CodesText("END"), "tail");
}

TEST_F(CodesMenuTest, MoreCodesThanTheIndexHoldsKeepsTheFirst) {
    for (int i = 0; i < 500; ++i) {
        char code[4];
        std::snprintf(code, sizeof code, "%03d", i);
        nvx::CodesText(Text(code) + "v");
    }
    nvx::CodesText("~");
    // The index holds 426 codes, 000 to 425. Further codes are dropped without an exception,
    // unlike a full data area.
    EXPECT_EQ(nvx::CodesText("425"), "v");
    EXPECT_EQ(nvx::CodesText("426"), "");
}

TEST_F(CodesMenuTest, FullDataAreaIsFatal) {
    // Up to 200 texts of 120 characters are 24000 characters, which overflow the data area while
    // the count stays well below the 426 codes of the index.
    Text t(120, 'y');
    EXPECT_THROW(
        {
            for (int i = 0; i < 200; ++i) nvx::CodesText("ZZZ" + t);
        },
        nvx::DLLException);
    EXPECT_EQ(nvx::ProcFetch(nvx::FileErrorText), "CODES table full");
}

// Each load of a table replaces the one before; loaded again and again in
// one library life, it never fills the area, and only the last load's texts
// are found.
TEST_F(CodesMenuTest, TheTableLoadedAgainAndAgainNeverFillsTheArea) {
    // One load holds 2235 characters plus the load numbers, so 40 loads pass 89000. That is far
    // more than the 24000 that overflow the area, so the space has to be reused.
    const Text text(100, 'q');
    for (int load = 0; load < 40; ++load) {
        for (int i = 0; i < 30; ++i) {
            char code[4];
            std::snprintf(code, sizeof code, "%c%02d", 'A' + load % 26, i);
            // The length grows with i and the text ends in the load number, so a stale offset,
            // length or text from an earlier load would show up.
            nvx::CodesText(Text(code) + text.substr(0, 60 + i) + std::to_string(load));
        }
        nvx::CodesText("~");
        char first[4], last[4], before[4];
        std::snprintf(first, sizeof first, "%c00", 'A' + load % 26);
        std::snprintf(last, sizeof last, "%c29", 'A' + load % 26);
        // This is the letter of the previous load: load 1 uses B and looks for A00. For load 0 it
        // gives Z, which has not been loaded yet.
        std::snprintf(before, sizeof before, "%c00", 'A' + (load + 25) % 26);
        ASSERT_EQ(nvx::CodesText(first), text.substr(0, 60) + std::to_string(load)) << "load " << load;
        ASSERT_EQ(nvx::CodesText(last), text.substr(0, 89) + std::to_string(load)) << "load " << load;
        ASSERT_EQ(nvx::CodesText(before), "") << "load " << load;
    }
}

TEST_F(CodesMenuTest, MenuCellsSplitKeyAndLabel) {
    Mode(-2);
    StoreCell(0, 0, "S|Sale|x");
    StoreCell(0, 1, "Sale");
    StoreCell(0, 2, "R|Refund   |");
    StoreCell(3, 0, "V|Void");
    Mode(-1);
    // The key is the first character and the label starts at the third, whether or not a | stands
    // between: "Sale" gives S and "le". The label ends at the next | and loses its trailing
    // blanks. Empty cells and positions outside the grid read as empty text.
    struct Case {
        int32_t n, r, c;
        const char* want;
    } cases[] = {
        {0, 0, 0, "S"},   {9999, 0, 0, "Sale"}, {0, 0, 1, "S"},      {9999, 0, 1, "le"},
        {0, 0, 2, "R"},   {9999, 0, 2, "Refund"}, {9999, 3, 0, "Void"}, {0, 1, 0, ""},
        {0, 0, 5, ""},    {0, 12, 0, ""},       {0, 0, 19, ""},
        {0, 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.r) + " " + std::to_string(c.c));
        EXPECT_EQ(Fetch(c.n, c.r, c.c), c.want);
    }
}

TEST_F(CodesMenuTest, MessageCellsNameMessages) {
    // A negative n ties the cell to a message number. The tie outlives the menu load that follows,
    // and a fetch returns the message text and puts 440 into n.
    int32_t n = -440;
    nvx::MenuText(n, 2, 3);
    Mode(-2);
    StoreCell(0, 0, "A|B");
    Mode(-1);
    n = 1;
    EXPECT_EQ(nvx::MenuText(n, 2, 3), "M440");
    EXPECT_EQ(n, 440);
    // -9999 removes the tie, after which a fetch gives empty text and sets n to 0.
    n = -9999;
    nvx::MenuText(n, 2, 3);
    n = 5;
    EXPECT_EQ(nvx::MenuText(n, 2, 3), "");
    EXPECT_EQ(n, 0);
    n = -7;  // outside the grid: ignored
    nvx::MenuText(n, 40, 3);
    n = 1;
    EXPECT_EQ(nvx::MenuText(n, 40, 3), "");
}

TEST_F(CodesMenuTest, MenuStoreOutsideTheGridOrAreaIsFatal) {
    // Row 12 and column 19 are the first ones outside a grid of 12 rows and 19 columns.
    for (auto rc : {std::pair{12, 0}, std::pair{0, 19}}) {
        Mode(-2);
        EXPECT_THROW(StoreCell(rc.first, rc.second, "X|Y"), nvx::DLLException);
        EXPECT_EQ(nvx::ProcFetch(nvx::FileErrorText), "MENU table full");
    }
    Mode(-2);
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i) StoreCell(i % 12, 0, Text(128, 'm'));
        },
        nvx::DLLException);
}

TEST_F(CodesMenuTest, AResetReusesTheTextArea) {
    Mode(-2);
    StoreCell(0, 0, "A|First");
    Mode(-1);
    Mode(-2);
    StoreCell(0, 0, "B|Second");
    Mode(-1);
    EXPECT_EQ(Fetch(9999, 0, 0), "Second");
}

// A code fetched again gives what its first fetch gave until the table is
// loaded anew (a load of no codes too: the table is empty then), for more codes than a fetch keeps
// in hand; the fetch still marks the expanded memory absent as a read of the table does.
TEST_F(CodesMenuTest, AFetchAgainGivesWhatTheTableHoldsNow) {
    const auto code = [](int i) {
        char text[4];
        std::snprintf(text, sizeof text, "%03d", i);
        return Text(text);
    };
    const auto load = [&](char text) {
        for (int i = 0; i < 400; ++i) nvx::CodesText(code(i) + text + code(i));
        nvx::CodesText("~");
    };
    // The first loaded codes must give their text and the rest nothing. The second round repeats
    // all 1000 fetches, misses included, and the last loop fetches one code twice in a row, so
    // remembered answers are compared with the table both ways.
    const auto expect = [&](char text, int loaded) {
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 1000; ++i)
                EXPECT_EQ(nvx::CodesText(code(i)), i < loaded ? text + code(i) : Text()) << code(i);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(nvx::CodesText("001"), loaded > 1 ? text + Text("001") : Text());
    };
    load('a');
    expect('a', 400);
    load('b');
    expect('b', 400);
    // An uncommitted store must not disturb fetches: the b table answers until the "~" below
    // replaces it with 999 alone.
    nvx::CodesText("999late");
    expect('b', 400);
    // 001 has been fetched before, yet fetching it again must still turn this flag from -1 to 0.
    nvx::ProcStoreNum(-1, nvx::ExpandedMemoryFlag);
    EXPECT_EQ(nvx::CodesText("001"), "b001");
    EXPECT_EQ(nvx::ProcFetch(nvx::ExpandedMemoryFlag), "0");
    nvx::CodesText("~");
    EXPECT_EQ(nvx::CodesText("999"), "late");
    nvx::CodesText("~");
    expect('b', 0);
}

}  // namespace
