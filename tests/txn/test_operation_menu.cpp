// The operator's menu, driven by keys played back from a key file as a
// console would type them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "support/key_file.h"
#include "txn/operation_menu.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcFetchNum;
using nvx::ProcStore;
using nvx::ProcStoreNum;

constexpr int32_t kMenuKeyFile = 12;
const std::string kDown = "\x80P";

class OperationMenuTest : public test::TxnStatusTest {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        int32_t n = 0;
        nvx::MenuText(n, -2, 0);
        Row(0, {"0 |MAIN|", "1 |CREDIT|", "2 |REPORTS|", "B |BATCH|", "S |SETTLE|"});
        Row(1, {"C |CREDIT|", "D |DIRECT|", "L |LIST|", "E |EXPORT|", "S |SEARCH|"});
        Row(2, {"2 |REPORTS|", "R |RUN|", "R |REPRINT|"});
        Row(3, {"3 |ONE|", "X |ONLY|"});
        Row(5, {"5 |MORE|", "A |ALPHA|", "B |BETA|"});
        Row(7, {"7 |EMPTY|"});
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
    void Keys(const std::string& keys) { ASSERT_TRUE(test::PlayKeysFromFile(keys, kMenuKeyFile)); }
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

// Automatic entry (start switch "-A", slot 216 = -1): the menu types its own
// keys. It chooses the first entry of a menu whose own code sorts below "4"
// and walks the others to their end, where Down wraps with ESC back to the
// main menu and on to its next entry, which Enter chooses. The menu runs in
// a child process under an alarm, so that a menu that never returns fails
// the case instead of hanging the suite.
struct AutoEntryCase {
    const char* what;
    int32_t menu;   // the menu shown, entered from entry 1 of the main menu
    int32_t state;  // the run mode chosen
    int32_t entry;  // the entry chosen
};

class AutomaticEntry : public OperationMenuTest,
                       public ::testing::WithParamInterface<AutoEntryCase> {};

TEST_P(AutomaticEntry, TheMenuChoosesAndReturns) {
    const AutoEntryCase& c = GetParam();
    ProcStoreNum(-1, nvx::NoFileWrite);
    ProcStoreNum(0, nvx::KeyFileInput);
    ProcStoreNum(c.menu, nvx::RunMode);
    ProcStoreNum('0', nvx::MenuPositionSaved);
    entry = c.menu == '0' ? 0 : -1;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(60);  // only a menu that never returns gets this far
        Run();
        const int32_t out[2] = {ProcFetchNum(nvx::RunMode), entry};
        const bool written = ::write(fds[1], out, sizeof out) == static_cast<ssize_t>(sizeof out);
        ::_exit(written ? 0 : 2);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    int32_t out[2] = {0, 0};
    const ssize_t got = ::read(fds[0], out, sizeof out);
    ::close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.what << ": the menu did not return (status " << status << ")";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof out));
    EXPECT_EQ(out[0], c.state) << c.what;
    EXPECT_EQ(out[1], c.entry) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Menus, AutomaticEntry,
                         ::testing::Values(
                             // The main menu: Enter on the entry under the cursor.
                             AutoEntryCase{"main_menu", '0', '1', 1},
                             // A menu below "4" whose first entry's code is a letter: chosen at
                             // once (not walked for ever by its first entry's code).
                             AutoEntryCase{"credit_menu", '1', 'D', 1},
                             AutoEntryCase{"reports_menu", '2', 'R', 1},
                             // A menu of "4" or above is walked to its end and left: back on the
                             // main menu the cursor moves on from the entry it was entered by.
                             AutoEntryCase{"walked_menu", '5', '2', 2},
                             // A menu without entries is left at once the same way.
                             AutoEntryCase{"empty_menu", '7', '2', 2}),
                         [](const ::testing::TestParamInfo<AutoEntryCase>& i) {
                             return std::string(i.param.what);
                         });

// An entry marked with a password (its MENU cell names the message that
// holds it) whose code sorts below "A" asks for the password while the
// setup protects entries (slot 272): the right one opens the menu, a wrong
// one is refused and the menu is shown again, where the clerk goes on. The
// typed text is never shown nor logged.
struct PasswordCase {
    const char* what;
    std::string keys;
    int32_t protect;  // slot 272
    int32_t state;
    int32_t entry;
    bool refused;
};

class MenuPassword : public OperationMenuTest, public ::testing::WithParamInterface<PasswordCase> {
  protected:
    void SetUp() override {
        OperationMenuTest::SetUp();
        // Message 941 holds the password of the main menu's second entry.
        int32_t n = 1;
        password = nvx::TrimRightText(nvx::MessageText(kPasswordMessage));
        ASSERT_FALSE(password.empty());
        n = -kPasswordMessage;
        nvx::MenuText(n, 0, 2);
        n = 1;
        nvx::MenuText(n, 0, 2);
        ASSERT_EQ(n, kPasswordMessage);
    }
    static constexpr int32_t kPasswordMessage = 941;
    std::string password;
};

TEST_P(MenuPassword, TheRightPasswordOpensTheEntry) {
    const PasswordCase& c = GetParam();
    ProcStoreNum(c.protect, nvx::EntryConfirm);
    LogToFile();
    std::string keys = c.keys;
    const size_t at = keys.find('@');
    if (at != std::string::npos) keys.replace(at, 1, password);
    Keys(keys);
    Statuses().clear();
    Run();
    EXPECT_EQ(ProcFetchNum(nvx::RunMode), c.state);
    EXPECT_EQ(entry, c.entry);
    const std::string log = Log();
    EXPECT_EQ(log.find("Menu entry password refused") != std::string::npos, c.refused) << log;
    // The typed text appears nowhere.
    EXPECT_EQ(log.find(password), std::string::npos);
    for (const std::string& s : Statuses()) EXPECT_EQ(s.find(password), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuPassword,
    ::testing::Values(PasswordCase{"right", kDown + "\r@\r", -1, '2', 2, false},
                      // A wrong password, one typed with a character more, and ESC:
                      // refused, the menu shown again from its first entry, which the
                      // clerk then takes.
                      PasswordCase{"wrong", kDown + "\rnot it\r\r", -1, '1', 1, true},
                      PasswordCase{"longer", kDown + "\r@x\r\r", -1, '1', 1, true},
                      PasswordCase{"backspace", kDown + "\r@x\b\r", -1, '2', 2, false},
                      PasswordCase{"escape", kDown + "\r\x1b\r", -1, '1', 1, true},
                      // Without the protection of slot 272 nothing is asked.
                      PasswordCase{"unprotected", kDown + "\r", 0, '2', 2, false}),
    [](const ::testing::TestParamInfo<PasswordCase>& i) { return std::string(i.param.what); });

}  // namespace
