// The operator's menu, driven by keys played back from a key file as a
// console would type them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/key_file.h"
#include "txn/operation_menu.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcFetchNum;
using nvx::ProcStore;
using nvx::ProcStoreNum;

constexpr int32_t kKeyFile = 12;
const std::string kDown = "\x80P";

class OperationMenuTest : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        int32_t n = 0;
        nvx::MenuText(n, -2, 0);
        Row(0, {"0 |MAIN|", "1 |CREDIT|", "2 |REPORTS|", "B |BATCH|", "S |SETTLE|"});
        Row(1, {"C |CREDIT|", "D |DIRECT|", "L |LIST|", "E |EXPORT|", "S |SEARCH|"});
        Row(2, {"2 |REPORTS|", "R |RUN|", "R |REPRINT|"});
        Row(3, {"3 |ONE|", "X |ONLY|"});
        n = 0;
        nvx::MenuText(n, -1, 0);
        ProcStoreNum('0', nvx::RunMode);
    }
    static void Row(int32_t row, const std::vector<std::string>& cells) {
        for (size_t c = 0; c < cells.size(); ++c) {
            ProcStore(cells[c], nvx::ResultText);
            int32_t n = 0;
            nvx::MenuText(n, row, static_cast<int32_t>(c));
        }
        // End cells as start-up stores them from the record file.
        ProcStore("END| |", nvx::ResultText);
        int32_t n = 0;
        nvx::MenuText(n, row, static_cast<int32_t>(cells.size()));
    }
    void Keys(const std::string& keys) { ASSERT_TRUE(test::PlayKeysFromFile(keys, kKeyFile)); }
    void Run() {
        ProcStore("X9", nvx::PGMS);
        nvx::OperationMenu(entry, highlight);
    }
    int32_t entry = 0;
    int32_t highlight = 0;
};

TEST_F(OperationMenuTest, ChoosingByKeys) {
    struct Case {
        std::string keys;
        int32_t state;
        int32_t entry;
    };
    const Case cases[] = {
        {"\r", '1', 1},                  // Enter on the first entry
        {kDown + kDown + "\r", 'B', 3},  // cursor moves, Enter chooses
        {"b", 'B', 3},                   // a hot key that occurs once chooses at once
        {kDown + kDown + kDown + kDown + "\r", '1', 1},  // past the last: the first
        {"\x80H\r", 'S', 4},                             // up from the first: the last
    };
    for (const Case& c : cases) {
        nvx::ResetEngineForTests();
        SetUp();
        Keys(c.keys);
        entry = 0;
        Run();
        EXPECT_EQ(ProcFetchNum(nvx::RunMode), c.state) << c.keys;
        EXPECT_EQ(entry, c.entry) << c.keys;
        EXPECT_EQ(ProcFetch(nvx::PGMS), "X9");
    }
}

TEST_F(OperationMenuTest, AHotKeyOnTwoEntriesOnlyMovesTheCursor) {
    ProcStoreNum('1', nvx::RunMode);
    Keys("S");  // once on this menu: chosen (lower-case "s" moves the console)
    Run();
    EXPECT_EQ(ProcFetchNum(nvx::RunMode), 'S');
    nvx::ResetEngineForTests();
    SetUp();
    ProcStoreNum('2', nvx::RunMode);
    Keys("R");  // both entries carry "R": the cursor moves, nothing is chosen
    Run();
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(ProcFetchNum(nvx::RunMode), '0');  // keys ran out: back to the main menu
}

TEST_F(OperationMenuTest, OneEntryMenuReturnsADirectRequestWithoutAKey) {
    ProcStoreNum('3', nvx::RunMode);
    Run();
    EXPECT_EQ(ProcFetchNum(nvx::RunMode), 'D');
}

TEST_F(OperationMenuTest, GoingBackRestoresTheEntryLeft) {
    // The submenu is entered from entry 2 of the main menu, which is
    // remembered.
    Keys(kDown + "\r");
    Run();
    ASSERT_EQ(ProcFetchNum(nvx::RunMode), '2');
    ASSERT_EQ(entry, 2);
    entry = -entry;  // entering the submenu
    Keys("\x1b");    // ESC: up one level, then no more keys
    Run();
    EXPECT_EQ(ProcFetchNum(nvx::RunMode), '0');
    // Without keys the main menu is left with the cursor where it was.
    EXPECT_EQ(highlight, -2);
}

TEST_F(OperationMenuTest, WithoutAKeySourceTheMenuIsLeft) {
    ProcStoreNum(0, nvx::KeyFileInput);
    Run();
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(highlight, -1);
    EXPECT_EQ(ProcFetchNum(nvx::RunMode), '0');
}

}  // namespace
