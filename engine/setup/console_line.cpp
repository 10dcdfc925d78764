/*
 * Turns the split values of a request into console settings. ReadConsoleLine takes them by
 * position and stores flags in slots, while the console letter and a packed hot key text go back
 * to the caller. ParseKeySpec gives each hot key its code and modifier bits, and the console form
 * receives its settings one at a time.
 */
#include "core/console_form.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {
namespace {

std::string Value(int v) { return v == 0 ? ProcFetch(RequestText) : ProcFetch(RequestField0 + v - 1); }

// A key written as one character of the key table (Alt implied) or as five
// digits KKKMM.
void ParseKeySpec(const std::string& spec, int32_t& key, int32_t& shift) {
    if (TextLength(spec) == 1) {
        key = FindText(MessageText(315), spec);
        // Table places 1 to 13 move up by 118, so place 2 becomes key 120; the naming below takes
        // this off again.
        if (key < 14) key += 118;
        shift = 8;
    } else if (TextLength(spec) == 5) {
        key = TextToNum(LeftText(spec, 3));
        shift = TextToNum(RightText(spec, 2));
    } else {
        key = 0;
        shift = 0;
    }
}

}  // namespace

void ReadConsoleLine(int32_t& consoleLetter, std::string& hotKeyText) {
    const std::string no = ProcFetch(NoLetter);
    const std::string yes = ProcFetch(YesLetter);
    consoleLetter = CharCodeAt(Value(0), 1);
    if (ProcFetchNum(CharMode) >= 0 || SwitchPosition('N') > 0 || ProcFetchNum(KeyFileNumber) != 0) consoleLetter = 'N';
    if (ProcFetchNum(NoFileWrite) == 1) {
        ProcStoreNum(0, HourlyRequestFlag);
    } else {
        // With one-character letters, B is found fourth and stores 2; S stores -1, and a value not
        // found stores 1.
        int32_t p = FindText("S" + no + yes + "BLX", Value(1));
        ProcStoreNum(p == 0 ? 1 : p - 2, HourlyRequestFlag);
    }
    ProcStoreNum(Value(2) != no ? -1 : 0, ConsoleFlag1);

    std::string spec = Value(3);
    int32_t key = 0;
    int32_t shift = 0;
    ParseKeySpec(spec, key, shift);
    std::string name;
    if (TextLength(spec) > 1) {
        static const int32_t kNamed[] = {14, 28, 71, 73, 79, 81, 82, 83, 87, 88};
        int32_t index = (key >= 120 && key <= 131) ? key - 118 : key;
        const std::string table = MessageText(315);
        int named = -1;
        for (int i = 0; i < 10; ++i)
            if (kNamed[i] == index) named = i;
        // The order decides the name: 69 and up is caught before the last branch, where 68 gives
        // F10.
        if (index == 0) name.clear();
        else if (named >= 0) name = MessageText(301 + named);
        else if (index < TextLength(table)) name = MidText(table, index, 1);
        else if (index >= 69) name = "{" + LeftText(spec, 3) + "}";
        else name = "F" + std::to_string(index - 58);
    } else {
        name = spec;
    }
    // Each set bit goes in front, so shift 12 reads message 314, then 313, then the name.
    for (int bit = 0; bit < 4; ++bit)
        if (shift & (1 << bit)) name = MessageText(311 + bit) + name;
    ProcStore(RepeatChar(1, 0) + RepeatChar(1, key % 256), MainHotKey);
    ProcStoreNum(Value(4) != no ? -1 : 0, ConsoleFlag2);
    // Bytes 1 and 2 hold the main key and its shift, the six zeros leave room for three more such
    // pairs, and the name starts at byte 9.
    hotKeyText = RepeatChar(1, key % 256) + RepeatChar(1, shift % 256) + RepeatChar(6, 0) + name;
    for (int i = 0; i < kConsoleFormFields; ++i) {
        if (i < 3) {
            int32_t k2 = 0;
            int32_t s2 = 0;
            ParseKeySpec(Value(i + 5), k2, s2);
            SetCharAt(hotKeyText, 2 * i + 3, k2 % 256);
            SetCharAt(hotKeyText, 2 * i + 4, s2 % 256);
        }
        // The three settings of console field i, separated by commas; the
        // form converts and checks each one.
        std::string settings = Value(i + 8) + ",,,";
        // The added commas give every pass one to find: "5" alone stores 5, then empty texts.
        for (int j = 0; j < kConsoleFormSettings; ++j) {
            const int32_t comma = FindText(settings, ",");
            ProcStore(LeftText(settings, comma - 1), ResultText);
            ConsoleInputForm(kFormStoreSetting, i, j);
            settings = MidTextFrom(settings, comma + 1);
        }
    }
}

}  // namespace nvx
