/*
 * Works one key of the item entry: EntryInput takes e.key, chooses its effect from the key code,
 * the item's form type and the editor's state, and leaves text, cursor and ending in the
 * EntryEditor. The order of its branches matters: accepting keys and device messages come before a
 * running swipe, and a swipe before ordinary typing. Keys made here, from a sample line, a pad
 * message or a help pick, wait in e.keyQueue, apart from a sample line's first. On the usual way
 * out the text is stored in the request field and read back.
 */
#include "txn/entry_input.h"

#include <algorithm>

#include "batch/batch_helpers.h"
#include "core/clock_services.h"
#include "core/console_entry.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/help_screen.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/card_parse.h"
#include "txn/entry_helpers.h"
#include "txn/sample_text_lines.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgKeyRefused = 160;
constexpr int32_t kMsgEarlierFieldFilled = 8;
constexpr int32_t kMsgCancelled = 106;
constexpr int32_t kMsgTypeFourKeys = 351;
// The column stops here while the cursor goes on, so in a longer text the two differ.
constexpr int32_t kMaxColumn = 43;
// A key that comes this many ticks or more after the last one no longer belongs to the swipe.
constexpr int32_t kSwipeGapTicks = 40;
constexpr int32_t kDeviceMessage = 2;
constexpr int32_t kEnter = 13;
constexpr int32_t kCtrlW = 23;
constexpr int32_t kTab = 9;
constexpr int32_t kBackspace = 8;
constexpr int32_t kCtrlX = 24;
constexpr int32_t kCtrlY = 25;
constexpr int32_t kLongDeviceMessage = 18;
constexpr int32_t kAccountTrackLength = 12;
constexpr int32_t kCardMapOp = 6;

// The form's type numbers, which select the key rule in EntryKeyAllowed. A number not listed here
// falls to the rule for printable characters, so a new type is not refused by default.
enum FieldTypes : int32_t {
    TypeDigits = 0,
    TypeChoice = 1,
    TypeDate = 2,
    TypeYesNo = 3,
    TypeListed = 4,
    TypeAmount = 5,
    TypeMixedCase = 6,
    TypeLetters = 7,
    TypeAmount4 = 15,
};

// Extended keys: character 0 and the scan letter.
enum Scan : int32_t {
    ScanHome = 71,
    ScanUp = 72,
    ScanLeft = 75,
    ScanRight = 77,
    ScanEnd = 79,
    ScanDown = 80,
    ScanInsert = 82,
    ScanDelete = 83,
    ScanF1 = 59,
    ScanF10 = 68,
};

std::string Enter() { return std::string(1, static_cast<char>(kEnter)); }

int32_t MaxLength(int32_t item) { return FormNum(item, FormWidth); }

// The decimal character of a field type: the second character of slot 386
// for two-place amounts, the first for all others.
std::string DecimalOf(int32_t type) {
    // An empty result, from a slot too short for the position, turns the decimal rules off: no
    // decimal key is taken and digits are not limited by place.
    return MidText(ProcFetch(DecimalChar), type == TypeAmount ? 2 : 1, 1);
}

// The date separator positions of the date format, 0-based.
bool SeparatorAt(int32_t cursor) {
    // Format "2" has the year first, yyyy-mm-dd, with separators at 4 and 7; the other formats
    // begin with two-digit parts, which puts them at 2 and 5.
    if (ProcFetch(DateFormat) == "2") return cursor == 4 || cursor == 7;
    return cursor == 2 || cursor == 5;
}

void ForwardOne(EntryEditor& e) {
    ++e.cursor;
    if (e.column < kMaxColumn) ++e.column;
}

// A date cursor never comes to rest on a separator when going back: in mm-dd-yyyy a step from 3
// reaches 2, a separator, and so goes on to 1. The column follows each step but stops at 0.
void BackOne(EntryEditor& e, int32_t type) {
    if (e.cursor <= 0) return;
    --e.cursor;
    if (e.column > 0) --e.column;
    if (type == TypeDate && SeparatorAt(e.cursor) && e.cursor > 0) {
        --e.cursor;
        if (e.column > 0) --e.column;
    }
}

// The 0-based position of the cursor in the month-first layout of a date.
int32_t MonthFirstPosition(int32_t cursor) {
    // In format "2" the month at 5 and 6 maps to 0 and 1, the day at 8 and 9 to 3 and 4, and the
    // year at 0 to 3 to 6 to 9.
    const std::string format = ProcFetch(DateFormat);
    if (format == "1") return cursor <= 1 ? cursor + 3 : cursor - 3;
    if (format == "2") return cursor >= 4 ? cursor - 5 : cursor + 6;
    return cursor;
}

// The date text with the key at the cursor, padded to ten characters and
// put in the month-first layout.
std::string MonthFirstText(const EntryEditor& e, char key) {
    // Padding to ten characters makes the write at the cursor and the cuts below valid for a date
    // only partly typed. The key goes in before the parts are rearranged, because the cursor
    // counts in the displayed layout.
    std::string t = e.itemText;
    if (TextLength(t) < 10) t += SpaceText(10 - TextLength(t));
    if (e.cursor >= 0 && e.cursor < 10) t[static_cast<size_t>(e.cursor)] = key;
    const std::string format = ProcFetch(DateFormat);
    if (format == "1") return MidText(t, 4, 2) + "-" + MidText(t, 1, 2) + "-" + MidText(t, 7, 4);
    if (format == "2") return MidText(t, 6, 2) + "-" + MidText(t, 9, 2) + "-" + MidText(t, 1, 4);
    return t;
}

// Judges the date as it would stand with the key in place, one digit at a time. The tens of month
// and day are limited alone, the units together with their tens, and other positions take any
// digit.
bool DateKeyAllowed(const EntryEditor& e, char key) {
    if (key < '0' || key > '9') return false;
    const int32_t at = MonthFirstPosition(e.cursor);
    const std::string t = MonthFirstText(e, key);
    const int32_t month = TextToNum(LeftText(t, 2));
    switch (at) {
        case 0:
            return key <= '1';
        case 1: {
            const char tens = t[0];
            if (tens == '0' && key == '0') return false;
            if (tens == '1' && key > '2') return false;
            return true;
        }
        case 3:
            return key <= '3';
        case 4: {
            // With month 04 and tens "3", the key '1' makes 31 and is refused, while '0' makes 30
            // and passes. For February 29 is let through without looking at the year.
            const int32_t day = TextToNum(MidText(t, 4, 1) + std::string(1, key));
            if (day < 1 || day > 31) return false;
            if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30) return false;
            if (month == 2 && day > 29) return false;
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

bool EntryKeyAllowed(const EntryEditor& e, unsigned char key) {
    const int32_t type = FormNum(e.item, FormType);
    const std::string k(1, static_cast<char>(key));
    switch (type) {
        case TypeDigits:
        case TypeAmount:
        case TypeAmount4: {
            const int32_t decimals = type == TypeAmount ? 2 : type == TypeAmount4 ? 4 : 0;
            const std::string decimal = DecimalOf(type);
            const int32_t p = decimal.empty() ? 0 : FindText(e.itemText, decimal);
            // p counts from 1 and the cursor from 0. In "12.34" with two decimals p is 3: at
            // cursor 4 the test 3 < 3 fails and the digit is taken, at cursor 5 the test 3 < 4
            // holds and a third decimal is refused.
            if (key >= '0' && key <= '9') return !(p != 0 && p < e.cursor - decimals + 1);
            if (!decimal.empty() && k == decimal) {
                // A plain digit field takes a decimal character only if it is one of the three
                // amount fields.
                if (type == TypeDigits && e.item != ProcFetchNum(AmountField) &&
                    e.item != ProcFetchNum(Amount2Field) &&
                    e.item != ProcFetchNum(ExtraAmountField))
                    return false;
                // One decimal character at most: a second is taken only when typed over the first.
                return p == 0 || p == e.cursor + 1;
            }
            // Any other character passes only as the first one of the account field.
            return e.item == ProcFetchNum(AccountField) && e.cursor == 0;
        }
        case TypeDate:
            return DateKeyAllowed(e, static_cast<char>(key));
        case TypeYesNo:
            return FindText(ProcFetch(NoLetter) + ProcFetch(YesLetter), UpperText(k)) > 0;
        case TypeListed:
            return FindText(MessageText(kMsgTypeFourKeys), k) > 0;
        case TypeLetters:
            return key >= 'A' && key <= 'Z';
        default:
            break;
    }
    const std::string label = FormText(e.item, FormLabel);
    // The slashes on both sides make the key match a whole choice: for the label "M/F", "/F/" is
    // found in "/M/F/", while a letter inside a longer choice is not.
    if (type == TypeChoice && MaxLength(e.item) == 1 && FindText(label, "/") > 0)
        return FindText("/" + label + "/", "/" + UpperText(k) + "/") > 0;
    return key >= 32 && key != '"';
}

namespace {

// Ctrl-X and Ctrl-Y: the next line of a sample file becomes keystrokes.
void SampleCardData(EntryEditor& e, int32_t code) {
    std::string line;
    std::string selector(1, static_cast<char>(code));
    ReadTextLine(line, selector);
    e.keyQueue = line;
    std::string copy = line;
    // Only Ctrl-X treats the line as card data; a Ctrl-Y line is queued as it stands.
    if (code == kCtrlX) {
        for (int i = 0; i < 3; ++i) {
            const int32_t comma = FindText(copy, ",");
            if (comma == 0) continue;
            // The cuts drop the quote before the comma and the one after it. From
            // k1","k2","k3","k4 three rounds leave "k3" in the queue and "k4" in copy.
            e.keyQueue = LeftText(copy, comma - 2);
            copy = MidTextFrom(copy, comma + 2);
        }
        int32_t mode = 0;
        ParseSwipe(e.keyQueue, mode);
        const int32_t account = ProcFetchNum(AccountField);
        if (FindText(e.keyQueue, ";") == 0 && account != -1) {
            // Card data without a ";" is a plain account: the entry jumps to the account field,
            // and the first four characters of the next part follow as keys after an Enter.
            e.item = account;
            e.keyQueue += Enter() + LeftText(copy, 4);
            ShowPromptLine(std::string());
        } else if (FindText(e.keyQueue, ";") > 0 && e.item == account) {
            // A track is split at "=" and cut at "?": ";1234=2512?" gives the account "1234", the
            // expiry "2512" and the track text "1234=2512".
            e.keyQueue = MidTextFrom(e.keyQueue, FindText(e.keyQueue, ";") + 1);
            std::string expiry;
            const int32_t equals = FindText(e.keyQueue, "=");
            if (equals > 0) {
                copy = LeftText(e.keyQueue, equals - 1);
                expiry = MidText(e.keyQueue, equals + 1, 4);
                const int32_t end = FindText(e.keyQueue, "?");
                if (end > 0) e.keyQueue = LeftText(e.keyQueue, end - 1);
            }
            // The track must be in its slot before the processor is called; a non-empty ResultText
            // then replaces the account.
            ProcStore(e.keyQueue, Track2Text);
            DispatchProcessor(kCardMapOp);
            if (!ProcFetch(ResultText).empty()) copy = ProcFetch(ResultText);
            e.keyQueue = copy + Enter() + expiry;
        }
        // Both card fields are emptied so that the queued keys fill them from the start.
        if (account != -1) PutField(std::string(), account);
        const int32_t expiryField = ProcFetchNum(ExpiryField);
        if (expiryField != -1) PutField(std::string(), expiryField);
    }
    // The first character becomes the key of this call and the rest waits in the queue, closed by
    // an Enter that accepts the last item.
    e.key = LeftText(e.keyQueue, 1);
    e.keyQueue = MidTextFrom(e.keyQueue, 2) + Enter();
    e.readerBuffer.clear();
}

// A message of the PIN pad or card reader waiting in the key queue.
void DeviceMessage(EntryEditor& e) {
    const std::string m = e.keyQueue;
    // Drops the three leading characters and the last one, so a nine-character message yields
    // characters 4 to 8.
    const std::string body = MidText(m, 4, TextLength(m) - 4);
    // The ";" put in front makes the queued text enter the swipe branch of EntryInput.
    if (LeftText(m, 3) == "81.") {
        e.keyQueue = ";" + body + Enter();
        return;
    }
    const int32_t pad = ProcFetchNum(PinPadSetting);
    // Without a pad only a message of 18 characters or more counts as card data: it stays in the
    // queue and the swipe timer starts. A shorter one is dropped.
    if (pad == 0) {
        if (TextLength(m) >= kLongDeviceMessage) {
            e.readerBuffer.clear();
            e.cursor = 0;
            e.column = 0;
            StartTickTimer(e.tickMark, e.swipeFlag);
        } else {
            e.keyQueue.clear();
        }
        return;
    }
    // Too short to carry data, the message acts as a step back. On the account field it first
    // prompts the pad again, once while PadPromptItem stays set; on the first entry field it
    // escapes; elsewhere it becomes an Up key.
    if (TextLength(m) < 4) {
        if (e.item == ProcFetchNum(AccountField) && ProcFetchNum(PadPromptItem) == 0) {
            e.keyQueue.clear();
            ProcStoreNum(-1, PadPromptItem);
            PadPrompt(e.item);
        } else if (e.item == ProcFetchNum(FirstEntryField)) {
            e.result = EntryEscape;
        } else {
            e.keyQueue = std::string(1, '\0') + static_cast<char>(ScanUp);
        }
        return;
    }
    e.keyQueue = body + Enter();
}

void Refuse(EntryEditor& e) {
    // The keys queued behind the refused one go with it, and clearing EntryStepFlag lets the
    // item's help be shown again.
    ShowStatusMessage(kMsgKeyRefused, 0, 0, 0);
    FlushInput(e.keyQueue);
    ProcStoreNum(0, EntryStepFlag);
}

// Before a key is taken: the item's help (once per item where the setup
// asks for it), and the expiry field shown month first while it is edited.
void ShowItemHelpAndExpiry(EntryEditor& e, const std::string& code, int32_t help) {
    // An odd help setting asks for help by itself. EntryStepFlag then holds it to once per item
    // until a step or a refusal clears the flag, and a helpSuppress of -1 skips it one time.
    if (code != "U5" && help % 2 != 0 && ProcFetchNum(EntryStepFlag) == 0 &&
        ProcFetchNum(DebugMode) % 2 == 0) {
        if (e.helpSuppress == -1) {
            e.helpSuppress = 0;
        } else {
            std::string tag = FormText(e.item, FormTag);
            HelpScreen(tag);
            ProcStoreNum(-1, EntryStepFlag);
        }
    }
    // While the expiry field is edited it is shown month first.
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    if (ProcFetchNum(ExpiryOrder) < 0 && expiryField != -1) {
        const int32_t swapped = ProcFetchNum(ExpirySwap);
        if ((e.item == expiryField && swapped == 0) || (e.item != expiryField && swapped != 0)) {
            // ExpirySwap turns from 0 to -1 and back, in step with the exchange of the first two
            // pairs: "2512" becomes "1225", and the same exchange restores it once the entry
            // stands on another item. Without the flag each key would turn the field again.
            ProcStoreNum(-1 - swapped, ExpirySwap);
            const std::string t = GetField(expiryField);
            PutField(MidText(t, 3, 2) + LeftText(t, 2) + MidTextFrom(t, 5), expiryField);
        }
    }
}

// ESC, F10 or the main hot key: the entry escapes (to its end, pending, or
// cancelled), or an empty command asks the pad for a swipe.
void EscapeOrCommandKey(EntryEditor& e, int32_t codeOf, const std::string& code, int32_t account) {
    // With noPreDial set, F10 and the main hot key escape just as ESC does.
    if (codeOf == kEscKey || e.noPreDial != 0) {
        // toEnd is asked first, so it wins over pending items; these count only for a code
        // starting with "P" or with abortFlag set.
        if (e.toEnd != 0) {
            e.result = EntryEscapeToEnd;
        } else if ((e.pendingA != 0 || e.pendingB != 0) &&
                   (LeftText(code, 1) == "P" || e.abortFlag != 0)) {
            e.result = EntryPendingEscape;
        } else {
            if (ProcFetchNum(HourlyRequestFlag) != 0) {
                ProcStore(MessageText(kMsgCancelled), AnswerText);
                ProcStore("N", AnswerFlag);
                ProcStoreNum(0, AuthorizeOKStore);
            }
            e.result = EntryEscape;
        }
    } else {
        // Fields 1 up to and including the account are looked at. One filled field is enough to
        // refuse the swipe with message 8, while a form without an account field asks the pad at
        // once.
        bool earlierFilled = false;
        for (int32_t i = 1; account != -1 && i <= account; ++i)
            if (!GetField(i).empty()) earlierFilled = true;
        if (account == -1 || !earlierFilled) {
            // An empty command while the card fields are empty asks the
            // pad for a swipe.
            std::string empty;
            PADSEND(empty, kPadSendCommand);
            e.result = ProcFetchNum(ConsoleMenuFlag) != 0 ? EntryPadSwipeConsole : EntryPadSwipe;
        } else {
            ShowStatusMessage(kMsgEarlierFieldFilled, 0, 0, 0);
        }
    }
}

}  // namespace

void EntryInput(EntryEditor& e) {
    e.result = 0;
    // Kept before the key is worked, because an Up key or a sample line can change e.item below.
    if (e.highestItem < e.item) e.highestItem = e.item;
    const std::string code = ProcFetch(RequestText);
    const int32_t help = ProcFetchNum(HelpSetting);
    ShowItemHelpAndExpiry(e, code, help);
    if (e.key.empty()) {
        // Nobody types in the library: an entry without a key ends here.
        e.result = EntryDateChanged;
        return;
    }
    int32_t codeOf = static_cast<unsigned char>(e.key[0]);
    const int32_t account = ProcFetchNum(AccountField);
    if (!(ProcFetchNum(InstallCode1) == '0' && ProcFetchNum(OperatingMode) == 0 &&
          ProcFetchNum(DebugMode) == 0) &&
        ((ProcFetchNum(EntryItem) <= account && codeOf == kCtrlX) || codeOf == kCtrlY)) {
        // Ctrl-X is taken only if the entry started at or before the account field, whereas Ctrl-Y
        // has no such limit. With install code '0' and both modes 0, neither is.
        SampleCardData(e, codeOf);
        // An empty sample line would leave no character for the read of e.key[0] that follows.
        if (e.key.empty()) e.key = Enter();
        codeOf = static_cast<unsigned char>(e.key[0]);
    }
    const int32_t type = FormNum(e.item, FormType);
    const int32_t extended = e.key.size() > 1 ? static_cast<unsigned char>(e.key[1]) : 0;
    // Mixed-case items keep the case typed, except single keys in the street field or in form-file
    // runs other than 'm' and 'n'. Extended keys survive the upper-casing because the scan codes
    // used here all lie below 'a'.
    if (type != TypeMixedCase ||
        (e.key.size() == 1 &&
         (e.item == ProcFetchNum(AvsStreetField) ||
          (e.formFileClass != 0 && ProcFetchNum(RunMode) != 'm' && ProcFetchNum(RunMode) != 'n'))))
        e.key = UpperText(e.key);
    if (e.key.size() == 1) codeOf = static_cast<unsigned char>(e.key[0]);

    const bool isExtended = codeOf == 0 && extended != 0;
    const int32_t maxLength = MaxLength(e.item);
    if (codeOf == kEnter || codeOf == kCtrlW || (isExtended && extended == ScanDown) ||
        (codeOf == kTab && (e.fileDriven != 0 || LeftText(code, 1) == "R"))) {
        e.cursor = 0;
        e.column = 0;
        // An extended Down has code 0 and leaves e.result at 0, so this flag is what tells that
        // the item was accepted.
        e.acceptFlag = -1;
    } else if (codeOf == kTab && help >= 2) {
        std::string pick = std::string(1, '\x1b') + FormText(e.item, FormTag);
        HelpScreen(pick);
        // HelpScreen hands the choice back in the text it was given, so an unchanged text means
        // nothing was picked. A pick is queued as keys and replaces the item's text.
        if (!pick.empty() && pick != std::string(1, '\x1b') + FormText(e.item, FormTag)) {
            e.keyQueue += pick;
            e.itemText.clear();
            ShowEntryField(e.item, 0, 0, e.itemText);
        }
    } else if (codeOf == kDeviceMessage) {
        DeviceMessage(e);
        // Leaves before the store at the end, unlike the other outcomes of a device message.
        if (e.result == EntryEscape) return;
    } else if (e.swipeFlag != 0) {
        // Each character in time restarts the timer, so the limit applies to the gap and not to
        // the whole swipe. A late key ends the swipe and is added neither to the buffer nor to the
        // item.
        if (ElapsedTicks(e.tickMark) >= kSwipeGapTicks) {
            e.swipeFlag = 0;
        } else {
            e.readerBuffer += e.key;
            StartTickTimer(e.tickMark, e.swipeFlag);
        }
    } else if (e.item == account && TextLength(e.itemText) > kAccountTrackLength &&
               (codeOf == 153 || codeOf == '=' || codeOf == '^')) {
        // More than 12 characters followed by a track separator were a track without its start
        // character, so they move from the field to the reader buffer and the swipe goes on from
        // there.
        e.readerBuffer = e.itemText + e.key;
        e.itemText.clear();
        PutField(std::string(), e.item);
        StartTickTimer(e.tickMark, e.swipeFlag);
    } else if ((codeOf == 'B' || codeOf == 'A') && e.item == account && e.itemText.empty()) {
        // Here the first character is kept as part of the reader text; the start characters of the
        // next branch are not.
        e.readerBuffer = e.key;
        e.cursor = 0;
        e.column = 0;
        StartTickTimer(e.tickMark, e.swipeFlag);
    } else if ((e.formFileClass == 0 || e.item > 5) &&
               (codeOf == ';' || codeOf == '%' || codeOf == 165 || codeOf == 164)) {
        // A swipe may begin only on an empty item or at its first position; in the middle of a
        // text it is refused together with the keys queued behind it.
        if (e.itemText.empty() || e.cursor == 0) {
            e.readerBuffer.clear();
            e.cursor = 0;
            e.column = 0;
            StartTickTimer(e.tickMark, e.swipeFlag);
        } else {
            int32_t wait = 1;
            std::string none;
            WaitKeyOrTimeout(wait, none, 0);
            Refuse(e);
        }
    } else if (isExtended && extended == ScanHome) {
        e.cursor = 0;
        e.column = 0;
    } else if (isExtended && extended == ScanEnd && !e.itemText.empty()) {
        // The cursor goes onto the last character, not behind it, so the next key replaces that
        // character.
        e.cursor = TextLength(e.itemText) - 1;
        e.column = e.cursor < 42 ? e.cursor : 42;
    } else if (e.key.size() == 1 && e.item == ProcFetchNum(FirstEntryField) &&
               GetField(0).empty() && MoveCursorByKey(codeOf) != 0) {
        // Returns without storing anything, as the key moved the cursor and is not text.
        e.result = EntryFirstFieldCursor;
        return;
    } else if (isExtended && extended == ScanUp) {
        // A file-driven entry may step back even where upBlocked, toEnd or run mode 'T' forbid it,
        // but not from item 1 of a form file with abortFlag set. A forbidden Up does nothing and
        // is not refused.
        if ((e.formFileClass == 0 || e.item != 1 || e.abortFlag == 0) &&
            ((e.upBlocked == 0 && ProcFetchNum(RunMode) != 'T' && e.toEnd == 0) ||
             e.fileDriven != 0)) {
            e.cursor = 0;
            e.column = 0;
            ShowEntryField(e.item, 0, 0, e.itemText);
            std::string none;
            HelpScreen(none);
            // Stores the typed text before the step, for the expiry field too, which
            // ShowEntryField passes over.
            PutField(e.itemText, e.item);
            // The step back: the previous item to enter, or the card again
            // from the item right after a filled expiry.
            std::string prompt;
            PreviousEntryItem(e.noPreDial, prompt, e.item);
            // e.item may have changed, and the store at the end writes e.itemText to it; without
            // this reload the text of the item just left would overwrite the earlier one.
            e.itemText = GetField(e.item);
        }
    } else if (isExtended && extended == ScanF1) {
        std::string topic = std::string(1, '\x1c') +
                            (help >= 2 ? FormText(e.item, FormLabel) : FormText(e.item, FormTag));
        HelpScreen(topic);
    } else if (codeOf == kEscKey || (isExtended && extended == ScanF10) ||
               (!ProcFetch(MainHotKey).empty() && e.key == ProcFetch(MainHotKey))) {
        EscapeOrCommandKey(e, codeOf, code, account);
    } else if (isExtended && extended == ScanLeft && e.cursor > 0) {
        BackOne(e, type);
    } else if (isExtended && extended == ScanRight) {
        // The cursor may stand right behind the text to append but not beyond the width: at width
        // 5, "ab" allows 2 and "abcde" allows 4.
        if (e.cursor < TextLength(e.itemText) && e.cursor < maxLength - 1) {
            ForwardOne(e);
            PutField(e.itemText, e.item);
            PadEntryField(e.cursor, e.column, e.item);
            e.itemText = GetField(e.item);
        }
    } else if (isExtended && extended == ScanInsert) {
        // Inserts only while there is room, and no further than the end of the text, since
        // std::string::insert throws for a position beyond it.
        if (TextLength(e.itemText) < maxLength && e.cursor < maxLength - 1)
            e.itemText.insert(
                static_cast<size_t>(std::min<int32_t>(e.cursor, TextLength(e.itemText))), " ");
    } else if ((isExtended && extended == ScanDelete && e.cursor < TextLength(e.itemText)) ||
               (codeOf == kBackspace && e.cursor > 0)) {
        // A full date keeps its fixed layout, so no character is taken out: a file-driven entry
        // empties it whole, and otherwise the key only moves back over it.
        if (type == TypeDate && maxLength == 10) {
            if (e.fileDriven != 0) {
                e.itemText.clear();
                e.cursor = 0;
                e.column = 0;
            } else {
                BackOne(e, type);
            }
        } else {
            // Backspace steps back first and then removes what is under the cursor: "123" at 3
            // goes to 2 and becomes "12". Delete removes without moving.
            if (codeOf == kBackspace) BackOne(e, type);
            if (e.cursor < TextLength(e.itemText))
                e.itemText.erase(static_cast<size_t>(e.cursor), 1);
        }
    } else if (e.key.size() == 1 && codeOf >= 32 && codeOf != '"' &&
               EntryKeyAllowed(e, static_cast<unsigned char>(codeOf))) {
        // At the full width an allowed key is ignored without a refusal.
        if (e.cursor < maxLength) {
            std::string k = e.key;
            if (type == TypeYesNo || type == TypeListed) k = UpperText(k);
            // The current date is laid under the first month digit, so the keys that follow
            // overwrite a complete date and untouched parts keep today's values.
            if (type == TypeDate && MonthFirstPosition(e.cursor) == 0 && e.itemText.empty() &&
                (e.fileDriven != 0 || ProcFetchNum(RunMode) == 'I' || e.formFileClass != 0))
                e.itemText = ProcFetch(CurrentDate);
            // Typing replaces the character under the cursor and appends only behind the text;
            // room inside it is made with Insert.
            if (e.cursor < TextLength(e.itemText))
                e.itemText[static_cast<size_t>(e.cursor)] = k[0];
            else
                e.itemText += k;
            ForwardOne(e);
        }
    } else {
        Refuse(e);
    }
    PutField(e.itemText, e.item);
    PadEntryField(e.cursor, e.column, e.item);
    // Read back so that the next key works on what the field holds, not on what was typed.
    e.itemText = GetField(e.item);
    // An ending set above is kept. Otherwise the caller gets the key's code, which is 0 for an
    // extended key.
    if (e.result == 0) e.result = codeOf;
}

}  // namespace nvx
