/*
 * Splits a port setting into its options and the port itself, then packs both into one text.
 * Options are cut off first, since the I/O form is chosen by the length of what remains. In both
 * forms the redial character comes second and the parity digit third.
 */
#include "core/port_setting.h"

#include "core/hex_check.h"
#include "core/slot_store.h"

namespace nvx {

namespace {

// A number carried as a character code: a value outside one byte is held at
// the nearest byte value rather than wrapped into another, valid-looking one.
Text CodeChar(int32_t v) {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return Text(1, static_cast<char>(v));
}

}  // namespace

void ParsePortSetting(Text& s, int32_t& x) {
    x = 0;
    int32_t parity = 0;
    int32_t redial = 3;
    const char options[] = {'N', 'E', 'O', 'R'};
    for (char option : options) {
        int32_t u = FindText(s, Text(" ") + option);
        if (u == 0) continue;
        switch (option) {
            case 'N':
                parity = 1;
                break;
            case 'E':
                parity = 2;
                break;
            case 'O':
                parity = 3;
                break;
            default:
                // Read before the cut below removes it: for "2 R5" u is 2, position 4 gives 5, and
                // the setting becomes "2".
                redial = TextToNum(MidTextFrom(s, u + 2));
        }
        s = LeftText(s, u - 1);
    }
    Text parityDigit(1, static_cast<char>('0' + parity));
    Text upper = UpperText(s);
    bool link =
        FindText(upper, "SSL") > 0 || FindText(upper, "TCP") > 0 || FindText(upper, "TAPI") > 0;
    if (ProcFetchNum(CharMode) >= 0 || link) {
        s = "1" + CodeChar(redial) + parityDigit + s;
        return;
    }
    int64_t interrupt;
    int64_t base;
    if (TextLength(s) == 1) {
        int64_t p = TextToNum(s);
        if (p <= 4) {
            // Ports 1 to 4 give bases 1016, 760, 1000 and 744 (hex 3F8, 2F8, 3E8, 2E8) with
            // interrupts 4, 3, 4 and 3, because p is reduced to 0 or 1 before the interrupt is
            // taken from it.
            base = p <= 2 ? 760 : 744;
            p %= 2;
            base += p * 256;
        } else {
            base = p * 256;
        }
        interrupt = p + 3;
    } else {
        interrupt = TextToNum(LeftText(s, 2));
        base = HexToNum(TrimLeftText(MidTextFrom(s, 3)));
    }
    s = CodeChar(static_cast<int32_t>(interrupt)) + CodeChar(redial) + parityDigit +
        NumToText(static_cast<int32_t>(base));
}

}  // namespace nvx
