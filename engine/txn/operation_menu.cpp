#include "txn/operation_menu.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/char_mode.h"
#include "core/clock_services.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/help_screen.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/text_services.h"
#include "setup/setup.h"
#include "txn/console_frame.h"
#include "txn/entry_helpers.h"

namespace nvx {

namespace {

constexpr int32_t kMaxEntries = 22;
constexpr int32_t kMenus = 10;
constexpr int32_t kMsgScheduledJob = 61;
constexpr int32_t kMsgKeyRefused = 160;
constexpr int32_t kMainMenu = '0';
constexpr int32_t kDirectRequest = 'D';
constexpr int32_t kHelpShown = EntryStepFlag;
constexpr int32_t kConsoleToggle = 210;
constexpr int32_t kBackAllowed = OptionFlag211;

// Extended keys: character 0 and the scan letter.
constexpr char kDown = 'P', kUp = 'H', kHome = 'G', kEnd = 'O', kF1 = ';', kF8 = 'B', kF9 = 'C',
               kF10 = 'D', kRight = 'M', kLeft = 'K';

struct MenuState {
    bool started = false;
    int32_t autoEntry = 0;
    std::string path = "0";
    std::array<int32_t, kMenus> remembered{};
    std::string label;
    int32_t lastCount = 0;
    int32_t directRow = -1;  // the MENU entry of a direct request
    int32_t directColumn = 0;
    void reset() { *this = MenuState(); }
};

MenuState& State() {
    static MenuState s;
    return s;
}
void ResetOperationMenu() { State().reset(); }
NVX_REGISTER_RESET(ResetOperationMenu);

struct Entry {
    std::string text;  // the key part: its first character is the code
    std::string label;
};

std::vector<Entry> ReadEntries(int32_t menu) {
    std::vector<Entry> entries;
    for (int32_t n = 1; n <= kMaxEntries; ++n) {
        int32_t mode = 0;
        const std::string key = MenuText(mode, menu, n);
        if (key.empty() || key == "END") break;
        mode = kMenuMessageNone;
        entries.push_back({key, MenuText(mode, menu, n)});
    }
    return entries;
}

char Code(const Entry& e) { return e.text.empty() ? ' ' : e.text[0]; }

// The next entry in the direction, skipping separators and wrapping;
// wrapped (when given) tells whether the cursor went past the last entry
// back to the first. A menu without entries has nothing to step to, which
// counts as a wrap.
int32_t Step(const std::vector<Entry>& entries, int32_t cursor, int32_t direction,
             bool* wrapped = nullptr) {
    const int32_t count = static_cast<int32_t>(entries.size());
    if (wrapped) *wrapped = count == 0;
    for (int32_t i = 0; i < count; ++i) {
        cursor += direction;
        if (cursor > count) {
            cursor = 1;
            if (wrapped) *wrapped = true;
        }
        if (cursor < 1) cursor = count;
        if (Code(entries[static_cast<size_t>(cursor - 1)]) != ' ') return cursor;
    }
    return cursor;
}

// Keys of the engine's reader; in the library a played-back key file. No
// key source, or one that has run out, gives nothing.
std::string NextKey(std::string& queued) {
    if (!queued.empty()) {
        const size_t n = queued[0] == '\0' && queued.size() > 1 ? 2 : 1;
        std::string key = queued.substr(0, n);
        queued.erase(0, n);
        return key;
    }
    if (ProcFetchNum(KeyFileInput) == 0 || EndOfFile(ProcFetchNum(KeyFileNumber))) {
        // The caller's cancel request still reads as ESC.
        return CancelRequested() ? std::string(1, static_cast<char>(kEscKey)) : std::string();
    }
    std::string key;
    int32_t m = 0;
    ReadKeyText(key, m);
    return key;
}

bool Extended(const std::string& key, char scan) {
    return key.size() == 2 && key[0] == '\0' && key[1] == scan;
}

void ShowEntryHelp(const Entry& e) {
    std::string t = std::string(1, '\x1c') + e.label;
    HelpScreen(t);
}

// Whether two secrets are equal, looking at every character of the longer
// one whatever the others held, so that the time taken tells nothing of
// how much of a guess was right.
bool SameSecret(const std::string& a, const std::string& b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

// A typed secret is overwritten before its memory is given back.
void Forget(std::string& secret) {
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

// The clerk types the entry's password at the console: printable keys up
// to Enter, Backspace takes the last one back, ESC gives up. The keys come
// from the console's key reader only, never from the keys the menu queued
// itself. The typed text is never shown, logged or kept; it is compared
// with the entry's password and forgotten.
enum class PasswordAnswer { Right, Wrong, NoKey };
constexpr int32_t kPasswordKeyLimit = 64;

PasswordAnswer AskEntryPassword(const std::string& password) {
    ShowStatus("Password:", 0, 0, 0);
    std::string typed;
    PasswordAnswer answer = PasswordAnswer::Wrong;
    bool keyCame = false;
    for (int32_t n = 0; n < kPasswordKeyLimit; ++n) {
        std::string none;
        const std::string key = NextKey(none);
        if (key.empty()) break;
        keyCame = true;
        const int32_t code = static_cast<unsigned char>(key[0]);
        if (key.size() == 1 && code == 13) {
            if (SameSecret(typed, password)) answer = PasswordAnswer::Right;
            break;
        }
        if (key.size() == 1 && code == kEscKey) break;
        if (key.size() == 1 && code == 8) {
            if (!typed.empty()) typed.pop_back();
        } else if (key.size() == 1 && code >= 32) {
            typed += key;
        }
    }
    Forget(typed);
    ShowStatus(std::string(), 0, 0, 0);
    return keyCame ? answer : PasswordAnswer::NoKey;
}

// One run of the menu, from the call to the chosen entry (or the way out):
// what the caller handed in and gets back, the menu on the screen, the
// cursor and the keys the menu queued for itself. Each step says whether
// the run goes on (true) or ends.
struct MenuRun {
    MenuRun(int32_t& chosenEntry, int32_t& highlighted)
        : st(State()),
          entry(chosenEntry),
          highlight(highlighted),
          state(ProcFetchNum(RunMode)),
          previous(ProcFetchNum(MenuPositionSaved)),
          chain(ProcFetch(PGMS)) {
        st.directRow = -1;
    }

    MenuState& st;
    int32_t& entry;
    int32_t& highlight;
    int32_t state;
    int32_t previous;
    std::string chain;
    std::string queued;
    bool redraw = true;
    std::vector<Entry> entries;
    int32_t cursor = 1;
    int32_t menu = 0;

    void Begin();
    bool Draw();
    bool NoKey();
    bool TakeKey(const std::string& key);
    void Down();
    bool LeaveToMain();
    bool TransmitBatch();
    bool Choose();
    bool Back();
    void JumpToLetter(int32_t code);
    void LeaveWithoutKey();
    void GoUp();
    void End();
};

// The first call of the library's life: the menus' remembered cursors are
// cleared and the automatic entry switch is read.
void MenuRun::Begin() {
    if (st.started) return;
    st.started = true;
    st.autoEntry = ProcFetchNum(NoFileWrite);
    st.remembered.fill(0);
}

// The menu of the run mode drawn with its entries, the cursor where it was
// left in that menu. A menu of one entry is no choice: it is a direct
// request, and the run ends.
bool MenuRun::Draw() {
    redraw = false;
    if (state == -1) state = st.lastCount == 1 ? kMainMenu : previous;
    if (entry < 0) {
        entry = -entry;
        const int32_t prevMenu = previous - kMainMenu;
        if (prevMenu >= 0 && prevMenu < kMenus)
            st.remembered[static_cast<size_t>(prevMenu)] = entry;
        if (st.path.empty() || st.path[0] != static_cast<char>(state)) {
            st.path.insert(st.path.begin(), static_cast<char>(state));
            cursor = 1;
        }
    }
    if (ProcFetchNum(ReloadSetupSwitch) != 0) {
        std::string section(1, '\x1c');
        ReadSetup(section);
    }
    ProcStoreNum(state, RunMode);
    menu = state - kMainMenu;
    if (menu == 0) st.path = "0";
    DrawHeader(1, st.label);
    entries = ReadEntries(menu);
    int32_t lastRow = 0;
    DrawMainScreen(static_cast<int32_t>(entries.size()), lastRow, 0, 0, 0);
    ProcStoreNum(lastRow, FrameLastRow);
    const int32_t count = static_cast<int32_t>(entries.size());
    ProcStoreNum(count - 1, FieldCount);
    ProcStoreNum(count - 1, ShownFieldLimit);
    ProcStoreNum(count + 5, ConsoleLine);
    st.lastCount = count;
    const int32_t remembered =
        menu >= 0 && menu < kMenus ? st.remembered[static_cast<size_t>(menu)] : 0;
    cursor = remembered > 0 && remembered <= count ? remembered : 1;
    previous = state;
    AutoSettleTick(-1);
    if (count == 1) {
        // The menu's only entry is the request.
        state = kDirectRequest;
        st.directRow = menu;
        st.directColumn = 1;
        return false;
    }
    return true;
}

// No key waits: the day's first idle moment runs the hourly schedule and
// the automatic settlement; automatic entry queues its own keys; otherwise
// the menu is left.
bool MenuRun::NoKey() {
    if (TodayDate() != ProcFetch(CurrentDate)) {
        int32_t due = 0;
        HourlySchedule(due);
        if (due != 0) {
            ShowStatusMessage(kMsgScheduledJob, 0, 0, 0);
            ProcStoreNum(-1, ConsoleSuppressed);
            chain = "S 1D" + chain;
            return false;
        }
        if (ProgramRoutine fn = RegisteredLoopProgram(LoopProgram::AutoSettle)) fn();
    }
    // Automatic entry types for itself: Enter on the main menu, and
    // on the first entry of a menu whose own code sorts below "4";
    // Down in a submenu (and on the sixth entry of the main menu).
    // A submenu walked to its end is left again (Down wraps with
    // ESC), so the walk always comes back to the main menu.
    if (st.autoEntry == -1 && !(menu == 0 && entries.empty())) {
        if (menu == 0 || (cursor == 1 && state < '4')) queued += "\r";
        if (menu != 0 || cursor == 6) queued += std::string(1, '\0') + kDown;
        if (!queued.empty()) return true;
    }
    // Nobody can press a key: the menu is left as by going back.
    LeaveWithoutKey();
    return false;
}

// One key: the cursor keys, help, the console's own keys, the way to the
// main menu and back, the choice of the entry under the cursor and the
// entries' hot-key letters.
bool MenuRun::TakeKey(const std::string& key) {
    const int32_t code = static_cast<unsigned char>(key[0]);
    const int32_t count = static_cast<int32_t>(entries.size());
    const bool single = key.size() == 1;
    ProcStoreNum(0, kHelpShown);
    if (Extended(key, kDown) || (single && code == 4)) {
        Down();
    } else if (Extended(key, kUp)) {
        cursor = Step(entries, cursor, -1);
    } else if (Extended(key, kHome)) {
        cursor = Step(entries, count, 1);
    } else if (Extended(key, kEnd)) {
        cursor = Step(entries, 1, -1);
    } else if (Extended(key, kF1)) {
        if (!entries.empty()) ShowEntryHelp(entries[static_cast<size_t>(cursor - 1)]);
    } else if (single && MoveCursorByKey(code) != 0) {
        redraw = true;
    } else if (key == ProcFetch(MainHotKey) || Extended(key, kF10) ||
               (menu == 0 && single && (code == 'X' || code == 'x'))) {
        return LeaveToMain();
    } else if (Extended(key, kF8) && ProcFetchNum(OfflineStart) != -2) {
        ProcStoreNum(ProcFetchNum(OfflineMode) == 0 ? -1 : 0, OfflineMode);
    } else if (Extended(key, kF9)) {
        return TransmitBatch();
    } else if ((single && (code == 13 || code == '#')) || Extended(key, kRight)) {
        return Choose();
    } else if (single && code == 2) {
        BeepSignal(-1);
    } else if (single && code == 5) {
        ProcStoreNum(ProcFetchNum(kConsoleToggle) == 0 ? -1 : 0, kConsoleToggle);
    } else if (single && code == 16) {
        ShowStatus("Data:" + ProcFetch(DataDir) + " Program:" + ProcFetch(ProgramDir), 0, 0, 0);
    } else if (single && code == 21) {
        highlight = -std::abs(cursor);
        return false;
    } else if (single && code == 22) {
    } else if (single && (code == 24 || code == 25)) {
        ProcStoreNum(ProcFetchNum(DebugMode) ^ (code == 24 ? 1 : 2), DebugMode);
        redraw = true;
    } else if ((single && (code == '*' || code == kEscKey)) ||
               (menu != 0 && Extended(key, kLeft))) {
        return Back();
    } else if (single && ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z'))) {
        JumpToLetter(code);
    } else {
        ShowStatusMessage(kMsgKeyRefused, 0, 0, 0);
        queued.clear();
    }
    return true;
}

// Down to the next entry. Past the last entry of a submenu, with automatic
// entry or the PIN pad for keys, the walk goes up to the menu before and
// on to its next entry.
void MenuRun::Down() {
    bool wrapped = false;
    cursor = Step(entries, cursor, 1, &wrapped);
    if (wrapped && menu != 0 && (st.autoEntry == -1 || ProcFetchNum(PinPadSetting) == -1))
        queued += std::string(1, static_cast<char>(kEscKey)) + std::string(1, '\0') + kDown;
}

// The main hot key: the run ends with the entry under the cursor marked.
bool MenuRun::LeaveToMain() {
    if (ProcFetchNum(ConsoleMenuFlag) != 0)
        entry = -std::abs(entry == 0 ? cursor : entry);
    else
        highlight = -std::abs(cursor);
    return false;
}

// The batch transmission's key: its request, when the codes table has one,
// is run directly.
bool MenuRun::TransmitBatch() {
    int32_t row = 0, column = -1;
    if (LookupTransactionCode(row, column, "BT") == 0) return true;
    ProcStoreNum(row, MenuRowCurrent);
    highlight = column;
    state = kDirectRequest;
    return false;
}

// The entry under the cursor is chosen: its code becomes the run mode,
// once the clerk typed its password where it has one.
bool MenuRun::Choose() {
    if (entries.empty()) return true;
    const Entry& chosen = entries[static_cast<size_t>(cursor - 1)];
    int32_t password = 1;
    const std::string secret = TrimRightText(MenuText(password, menu, cursor));
    if (Code(chosen) < 'A' && password != 0 && ProcFetchNum(EntryConfirm) != 0 && !secret.empty()) {
        const PasswordAnswer answer = AskEntryPassword(secret);
        if (answer == PasswordAnswer::NoKey) {
            // Nobody can type the password: the menu is left as when
            // no key comes, rather than asked again and again.
            WriteLog("Menu entry password not typed: " + chosen.text);
            LeaveWithoutKey();
            return false;
        }
        if (answer == PasswordAnswer::Wrong) {
            WriteLog("Menu entry password refused: " + chosen.text);
            state = -1;
            redraw = true;
            return true;
        }
        WriteLog("Menu entry opened with its password: " + chosen.text);
    }
    state = static_cast<unsigned char>(Code(chosen));
    WriteLog("Menu entry chosen: " + chosen.text);
    st.label = chosen.label;
    entry = cursor;
    return false;
}

// Back one level: a submenu goes up to the menu before it; the main menu
// is left only where the setup allows it and nobody types for the clerk.
bool MenuRun::Back() {
    if (menu != 0) {
        GoUp();
        redraw = true;
        return true;
    }
    if (st.autoEntry != 0 || ProcFetchNum(kBackAllowed) == 0) return true;
    entry = 0;
    if (ProcFetchNum(ConsoleMenuFlag) != 0)
        entry = -1;
    else
        highlight = -std::abs(cursor);
    return false;
}

// A letter moves the cursor to the next entry whose code it is; the only
// such entry is chosen at once.
void MenuRun::JumpToLetter(int32_t code) {
    const int32_t count = static_cast<int32_t>(entries.size());
    const char letter = static_cast<char>(code & ~0x20);
    int32_t matches = 0, first = 0;
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t n = (cursor + i - 1) % count + 1;
        if ((Code(entries[static_cast<size_t>(n - 1)]) & ~0x20) == letter) {
            if (first == 0) first = n;
            ++matches;
        }
    }
    if (first != 0) cursor = first;
    if (matches == 1) queued = "\r" + queued;
}

// Nobody can press a key (the key file ran out, or there is none): the
// main menu is left as by the "back" key, a submenu for the menu before it.
void MenuRun::LeaveWithoutKey() {
    entry = 0;
    if (menu == 0) {
        if (ProcFetchNum(ConsoleMenuFlag) != 0)
            entry = -1;
        else
            highlight = -std::abs(highlight == 0 ? cursor : highlight);
    } else {
        GoUp();
    }
}

// The run mode of the menu before this one on the way down.
void MenuRun::GoUp() {
    state = st.path.size() > 1 ? st.path[1] : kMainMenu;
    st.path.erase(0, 1);
    if (st.path.empty()) st.path = "0";
}

// What the run hands back: the run mode and its menu row, the menu it was
// in and the program chain.
void MenuRun::End() {
    ProcStoreNum(state, RunMode);
    ProcStoreNum(state - kMainMenu, MenuRowCurrent);
    ProcStoreNum(previous, MenuPositionSaved);
    ProcStore(chain, PGMS);
}

}  // namespace

void OperationMenu(int32_t& entry, int32_t& highlight) {
    // The console's last request is over while the menu waits for its keys.
    EndServedRequest();
    MenuRun run(entry, highlight);
    run.Begin();
    for (;;) {
        if (run.redraw && !run.Draw()) break;
        const std::string key = NextKey(run.queued);
        if (!(key.empty() ? run.NoKey() : run.TakeKey(key))) break;
    }
    run.End();
}

bool TakeDirectRequestEntry(int32_t& row, int32_t& column) {
    MenuState& st = State();
    const bool made = st.directRow >= 0 && ProcFetchNum(RunMode) == kDirectRequest;
    row = st.directRow;
    column = st.directColumn;
    st.directRow = -1;
    return made;
}

}  // namespace nvx
