/*
 * Works on file names and digit strings as plain text, and keeps the console cursor as two numbers
 * in shared slots. The path separator is a slot too, read afresh on each call.
 */
#include "core/small_helpers.h"

#include "core/slot_store.h"
#include "core/engine_log.h"
#include "core/message_table.h"

namespace nvx {

int32_t HasFileExtension(const Text& name) {
    int32_t len = TextLength(name);
    if (len > 4) {
        // FindText counts from 1: in "AB.TXT" the dot is at 1 of the last four characters, and 1 +
        // 6 - 5 gives 2.
        int32_t p = FindText(RightText(name, 4), ".");
        if (p > 0) return p + len - 5;
    }
    return len;
}

Text ChangeExtensionTo(const Text& name, const Text& ext) {
    int32_t separator = ProcFetchNum(PathChar);
    // Without a dot or separator k stays the whole length, so ext is appended to the full name.
    int32_t k = TextLength(name);
    for (int32_t i = TextLength(name); i >= 1; --i) {
        int32_t c = CharCodeAt(name, i);
        if (c == '.' || c == separator) {
            k = i;
            break;
        }
    }
    return LeftText(name, k) + ext;
}

Text ChangeExtension(const Text& name) {
    return ChangeExtensionTo(name, MessageText(MsgWorkCopyExtension));
}

Text StripToDigits(Text& t) {
    t = TrimLeftText(t);
    // Only one "1" goes: "1-234" leaves "-234" in t and returns "234".
    if (LeftText(t, 1) == "1") t = MidTextFrom(t, 2);
    Text digits;
    for (char c : t)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

int32_t MoveCursorByKey(int32_t key) {
    int64_t row = ProcFetchNum(ScreenRow);
    int64_t column = ProcFetchNum(ScreenColumn);
    int32_t moved = 1;
    switch (key) {
        case 'w':
            --row;
            break;
        case 'u':
            ++row;
            break;
        case 's':
            --column;
            break;
        case 't':
            ++column;
            break;
        default:
            moved = 0;
    }
    // The position has no bounds; it only must not wrap at the integer limits.
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
    };
    // Both slots are stored even for an unknown key.
    ProcStoreNum(clamp(row), ScreenRow);
    ProcStoreNum(clamp(column), ScreenColumn);
    return moved;
}

}  // namespace nvx
