// The ISO 8583 field walk. A message is read from its start: message type,
// primary bitmap, secondary bitmap, then each field whose bit is set, each by
// its compiled format. Positions never leave the message: a field cut short
// by the end of the message reads as far as it goes.
//
// A message in the working form is walked once into a layout (where each
// field's text begins and ends); reads, writes and the conversion to the wire
// form work from that layout. The layout of the last message is kept, keyed
// by the definition, the letter and the message's bytes, so the calls of a
// module on one message walk it once.
#include "setup/iso8583_codec.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "core/amounts.h"
#include "core/engine_reset.h"
#include "core/hex_check.h"
#include "core/number_text.h"

namespace nvx {

namespace {

constexpr size_t kSlotCount = kIsoLastField + 2;  // fields -1 .. 128
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int32_t kTwoDigitCapacity = 99;
constexpr int32_t kReadCapacity = kIsoNumericBase - 1;
constexpr int32_t kPlainThreeDigitCapacity = 999;

bool IsPackedDataKind(int32_t k) {
    return k == IsoEee || k == IsoZz || k == IsoSs || k == IsoZZ || k == IsoSS;
}
bool IsPackedPrefixKind(int32_t k) { return k == IsoZZ || k == IsoSS || k == IsoLL || k == IsoLLL; }
int32_t PrefixDigits(int32_t k) {
    return (k == IsoEee || k == IsoLll || k == IsoSs || k == IsoLLL) ? 3 : 2;
}
bool IsTrackKind(int32_t k) { return k == IsoZz || k == IsoZZ; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int32_t HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}
bool AllDigits(std::string_view t) { return std::all_of(t.begin(), t.end(), IsDigit); }
bool AllHexDigits(std::string_view t) { return std::all_of(t.begin(), t.end(), IsHexDigit); }

// Texts of letters G and I are translated, except G's field 44; letter H
// translates only the ASCII length digits.
bool TranslatesText(char letter, int32_t f) { return letter != 'H' && !(letter == 'G' && f == 44); }

// TextToNum of a piece of a message; plain digits are read on the spot.
int32_t NumberOf(std::string_view t) {
    if (t.empty() || t.size() > 9 || !AllDigits(t)) return TextToNum(Text(t));
    int32_t v = 0;
    for (char c : t) v = v * 10 + (c - '0');
    return v;
}

Text Translate(const IsoCodecHooks& hooks, std::string_view t, int32_t flag) {
    Text in(t);
    if (!hooks.translate || in.empty()) return in;
    Text out = hooks.translate(in, flag);
    // The translation keeps the length; a hook that does not is not trusted.
    return out.size() == in.size() ? out : in;
}

void AppendHex(Text& out, std::string_view bytes) {
    size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    for (unsigned char c : bytes) {
        out[at++] = kHexDigits[c >> 4];
        out[at++] = kHexDigits[c & 15];
    }
}

// HexToText(t, n) appended: the digits right-aligned in n digits (made even),
// zero-filled on the left, two per byte.
void AppendPacked(Text& out, std::string_view t, int32_t n) {
    if (n <= 0) return;
    if (!AllHexDigits(t)) {
        out += HexToText(Text(t), n);
        return;
    }
    const size_t width = static_cast<size_t>(n + (n % 2));
    const size_t pad = width > t.size() ? width - t.size() : 0;
    const std::string_view digits = t.substr(t.size() + pad - width);
    auto digitAt = [&](size_t i) { return i < pad ? 0 : HexValue(digits[i - pad]); };
    for (size_t i = 0; i < width; i += 2)
        out += static_cast<char>(digitAt(i) * 16 + digitAt(i + 1));
}

// FormatSignedNum(count, digits) of a count that is not negative.
void AppendCount(Text& out, int32_t count, int32_t digits) {
    char buf[16];
    for (int32_t i = digits - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + count % 10);
        count /= 10;
    }
    out.append(buf, static_cast<size_t>(digits));
}

// A numeric field: "n" L digits, or "N" L digits behind a sign character.
void AppendNumeric(Text& out, std::string_view t, int32_t k, bool outward, bool packed,
                   char letter, const IsoCodecHooks& hooks) {
    int32_t len = k - kIsoNumericBase;
    if (k > kIsoSignedBase) {
        len = k - kIsoSignedBase;
        char sign = 'D';
        if (static_cast<int32_t>(t.size()) == len + 1) {
            sign = t[0];
            t.remove_prefix(1);
        } else if (!AllDigits(t) && AmountSign(Text(t)) < 0) {
            sign = 'C';
        }
        if (outward && letter != 'H')
            out += Translate(hooks, std::string_view(&sign, 1), 1);
        else
            out += sign;
    }
    if (!AllDigits(t)) {
        const Text number = AbsNumText(Text(t));
        out += packed ? HexToText(number, len) : FormatSignedAmount(number, len);
        return;
    }
    if (packed) {
        AppendPacked(out, t, len);
        return;
    }
    const size_t width = static_cast<size_t>(len);
    if (t.size() >= width) {
        out.append(t.substr(t.size() - width));
    } else {
        out.append(width - t.size(), '0');
        out.append(t);
    }
}

// A variable field: its length prefix and its data.
void AppendVariable(Text& out, std::string_view text, int32_t k, bool outward, bool packed,
                    int32_t f, char letter, const IsoCodecHooks& hooks) {
    Text t(text);
    if (IsTrackKind(k)) std::replace(t.begin(), t.end(), '=', 'D');
    int32_t count = static_cast<int32_t>(t.size());
    const int32_t digits = PrefixDigits(k);
    Text data;
    if (IsPackedDataKind(k)) {
        if (count % 2 != 0) {
            if (k == IsoZZ) {
                // The pad nibble of an odd digit count exists only in the
                // packed form; the working form keeps the counted digits.
                if (packed) t += '0';
            } else if (k != IsoEee) {
                t += 'F';
                ++count;
            } else if (outward) {
                t += 'F';
            }
        }
        if (packed) {
            AppendPacked(data, t, count);
            if (k != IsoZZ) count = (count + 1) / 2;
        } else {
            data = std::move(t);
        }
    } else if (outward && TranslatesText(letter, f)) {
        data = Translate(hooks, t, 1);
    } else {
        data = std::move(t);
    }
    if (packed && IsPackedPrefixKind(k)) {
        AppendPacked(out, std::to_string(count), digits);
    } else if (outward) {
        Text prefix;
        AppendCount(prefix, count, digits);
        out += Translate(hooks, prefix, 1);
    } else {
        AppendCount(out, count, digits);
    }
    out += data;
}

// The encoding of one field appended to out (IsoEncodeField).
void AppendEncodedField(Text& out, std::string_view text, int32_t k, IsoTranslate flag, bool packed,
                        int32_t f, char letter, const IsoCodecHooks& hooks) {
    const bool outward = flag == IsoTranslate::Outward;
    if (k > kIsoNumericBase) {
        AppendNumeric(out, text, k, outward, packed, letter, hooks);
        return;
    }
    if (k < 0) {
        AppendVariable(out, text, k, outward, packed, f, letter, hooks);
        return;
    }
    const size_t width = static_cast<size_t>(k);
    const std::string_view kept = text.substr(0, std::min(width, text.size()));
    if (outward && TranslatesText(letter, f)) {
        Text fixed(kept);
        fixed.append(width - kept.size(), ' ');
        out += Translate(hooks, fixed, 1);
        return;
    }
    out.append(kept);
    out.append(width - kept.size(), ' ');
}

// The bitmap as the walk holds it: the bytes read from fields 0 and 1 and
// the cursor that tells, field by field, whether a field's bit is set.
class BitmapCursor {
  public:
    // Steps to the next field; false when its bit is clear.
    bool Next() {
        if (mask_ <= 1) {
            ++byteIndex_;
            if (byteIndex_ > size_) {
                const size_t before = size_;
                Append(std::string_view("\0\0\0\0\0\0\0\0", 8));
                // A further block is announced by the top bit of the block
                // before it (bit 1 for the secondary bitmap).
                if (before >= 8) bytes_[byteIndex_ - 9] |= 0x80;
            }
            mask_ = 0x80;
        } else {
            mask_ >>= 1;
        }
        return (bytes_[byteIndex_ - 1] & mask_) != 0;
    }
    // After field 0 the cursor starts again at the first byte.
    void Restart() {
        byteIndex_ = 0;
        mask_ = 1;
    }
    void Append(std::string_view b) {
        const size_t n = std::min(b.size(), bytes_.size() - size_);
        std::copy_n(b.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += n;
    }
    // The bitmap of a working-form field: its hexadecimal digits packed.
    void AppendDigits(std::string_view hex) {
        if (hex.size() == 16 && AllHexDigits(hex)) {
            char b[8];
            for (size_t i = 0; i < 8; ++i)
                b[i] = static_cast<char>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
            Append(std::string_view(b, 8));
        } else {
            Append(HexToText(Text(hex), 16));
        }
    }
    size_t size() const { return size_; }
    std::string_view bytes() const {
        return std::string_view(reinterpret_cast<const char*>(bytes_.data()), size_);
    }

  private:
    // A block read as packed input is at most a sign and 803 digits (a
    // three-digit count taken as a signed number); two blocks and a zero
    // block fit. Only the bytes below size_ are ever read.
    std::array<unsigned char, 2048> bytes_;
    size_t size_ = 0;
    size_t byteIndex_ = 0;
    int32_t mask_ = 0;
};

// Reads fields at a position. With packed input or inward translation the
// field's text is built as it is read; in the working form without
// translation it is the stretch of the message the field took after its
// length prefix.
class FieldReader {
  public:
    FieldReader(std::string_view msg, char letter, const IsoCodecHooks& hooks, bool packedIn,
                bool inward)
        : msg_(msg), letter_(letter), hooks_(hooks), packedIn_(packedIn), inward_(inward) {}

    size_t pos = 0;
    bool cut = false;  // a read met the end of the message before it had all

    // Reads field f of compiled format k; v is its format value for this
    // form and becomes a variable field's count. Returns where the field's
    // text begins; text, when given, receives the text as read.
    size_t Read(int32_t f, int32_t& v, int32_t k, Text* text) {
        if (v >= 0) {
            const size_t from = pos;
            ReadData(f, v, k, false, text);
            return from;
        }
        const int32_t n = PrefixDigits(k);
        int32_t count = 0;
        if (IsPackedPrefixKind(k) && packedIn_) {
            Text digits;
            AppendHex(digits, Take((n + 1) / 2));
            count = NumberOf(digits);
        } else {
            const std::string_view digits = Take(n);
            count = !IsPackedPrefixKind(k) && inward_ ? TextToNum(Translate(hooks_, digits, 0))
                                                      : NumberOf(digits);
        }
        v = count;
        if (k == IsoZZ && packedIn_) v = (count + 1) / 2;
        // A count that is not positive carries no data.
        if (v <= 0) {
            v = 0;
            return pos;
        }
        const size_t from = pos;
        const size_t before = text ? text->size() : 0;
        ReadData(f, v, k, true, text);
        // Packed digits come as whole bytes: the count says how many are the
        // field's.
        if (k == IsoZZ && text && text->size() - before > static_cast<size_t>(count))
            text->resize(before + static_cast<size_t>(count));
        return from;
    }

  private:
    std::string_view Take(int64_t n) {
        if (n <= 0) return std::string_view();
        if (static_cast<uint64_t>(n) > msg_.size() - pos) cut = true;
        if (pos >= msg_.size()) return std::string_view();
        const size_t take = std::min<size_t>(static_cast<size_t>(n), msg_.size() - pos);
        const std::string_view out = msg_.substr(pos, take);
        pos += take;
        return out;
    }

    // Data of a fixed field, or of a variable field after its prefix.
    void ReadData(int32_t f, int32_t v, int32_t k, bool variableData, Text* text) {
        const bool h60 = f == 60 && letter_ == 'H';
        int32_t n = 0;
        if (v > 0 && (v < kIsoNumericBase || h60)) {
            n = v;
        } else if (v > kIsoSignedBase) {
            const std::string_view sign = Take(1);
            if (text) {
                if (inward_ && letter_ != 'H')
                    *text += Translate(hooks_, sign, 0);
                else
                    text->append(sign);
            }
            n = v - kIsoSignedBase;
        } else if (v > kIsoNumericBase) {
            n = v - kIsoNumericBase;
        }
        const bool numeric = v > kIsoNumericBase && !h60;
        const std::string_view raw = Take(packedIn_ && numeric ? (static_cast<int64_t>(n) + 1) / 2 : n);
        if (!text) return;
        if (numeric || (variableData && IsPackedDataKind(k))) {
            if (!packedIn_) {
                text->append(raw);
            } else if (numeric && 2 * raw.size() > static_cast<size_t>(n)) {
                // The pad nibble of an odd digit count is dropped.
                Text hex;
                AppendHex(hex, raw);
                text->append(hex, hex.size() - static_cast<size_t>(n), std::string::npos);
            } else {
                AppendHex(*text, raw);
            }
        } else if (inward_ && f > 1 && TranslatesText(letter_, f)) {
            *text += Translate(hooks_, raw, 0);
        } else {
            text->append(raw);
        }
    }

    std::string_view msg_;
    char letter_;
    const IsoCodecHooks& hooks_;
    bool packedIn_;
    bool inward_;
};

void TraceField(const IsoCodecHooks& hooks, int32_t f, std::string_view text, size_t pos, int32_t v,
                int32_t k) {
    Text data = NumToText(f);
    data += '|';
    data.append(text);
    data += NumToText(static_cast<int32_t>(pos + 1));
    data += NumToText(v);
    data += NumToText(k);
    hooks.trace("Field:", data);
}

// Where each field of a working-form message stands, walked to field 128.
struct IsoLayout {
    std::array<size_t, kSlotCount> start{};  // where the walk stood at the field
    std::array<size_t, kSlotCount> text{};   // where the field's text begins
    std::array<size_t, kSlotCount> end{};    // the position after the field
    std::array<int32_t, kSlotCount> count{};  // the format value after a length prefix
    std::array<bool, kSlotCount> present{};   // defined, bit set, read
    std::array<bool, kSlotCount> cut{};       // read short at the end of the message
    size_t firstCut = kSlotCount;
    std::array<unsigned char, 16> bitmap{};   // the bytes held after field 1
    size_t bitmapBytes = 0;
    size_t bitmapLength = 0;  // characters of the bitmaps as read from the message
    size_t field0Start = 0;
};

constexpr size_t Slot(int32_t f) { return static_cast<size_t>(f + 1); }

void WalkLayout(const Text& compiled, char letter, std::string_view msg, const IsoCodecHooks& hooks,
                IsoLayout& lay) {
    FieldReader reader(msg, letter, hooks, false, false);
    BitmapCursor bitmap;
    lay.bitmapLength = 0;
    lay.firstCut = kSlotCount;
    for (int32_t f = -1; f <= kIsoLastField; ++f) {
        const size_t i = Slot(f);
        lay.start[i] = reader.pos;
        int32_t v = IsoFieldFormat(compiled, f);
        const int32_t k = v;
        if ((f == 0 || f == 1) && v == 8) v = 16;
        const bool bit = f > 0 ? bitmap.Next() : true;
        lay.present[i] = v != 0 && bit;
        lay.text[i] = reader.pos;
        reader.cut = false;
        if (lay.present[i]) {
            lay.text[i] = reader.Read(f, v, k, nullptr);
            if (f == 0 || (f == 1 && reader.pos > lay.text[i])) {
                bitmap.AppendDigits(msg.substr(lay.text[i], reader.pos - lay.text[i]));
                lay.bitmapLength = bitmap.size() * 2;
            }
        }
        lay.count[i] = v;
        lay.end[i] = reader.pos;
        lay.cut[i] = reader.cut;
        if (reader.cut) lay.firstCut = std::min(lay.firstCut, i);
        if (f == 0) {
            bitmap.Restart();
            lay.field0Start = lay.start[i];
        }
        if (f == 1) {
            const std::string_view held = bitmap.bytes();
            lay.bitmapBytes = std::min(held.size(), lay.bitmap.size());
            std::copy_n(held.begin(), lay.bitmapBytes, lay.bitmap.begin());
        }
    }
}

// The layout of the last message walked.
struct LayoutCache {
    Text compiled;
    char letter = 0;
    Text message;
    IsoLayout layout;
    bool valid = false;
    void reset() { *this = LayoutCache(); }
};

LayoutCache& Cache() {
    thread_local LayoutCache cache;
    return cache;
}

void ResetLayoutCache() { Cache().reset(); }
NVX_REGISTER_RESET(ResetLayoutCache);

IsoLayout& LayoutOf(const Text& compiled, char letter, const Text& message,
                    const IsoCodecHooks& hooks) {
    LayoutCache& c = Cache();
    if (c.valid && c.letter == letter && c.message == message && c.compiled == compiled)
        return c.layout;
    WalkLayout(compiled, letter, message, hooks, c.layout);
    c.compiled = compiled;
    c.letter = letter;
    c.message = message;
    c.valid = true;
    return c.layout;
}

void ReadField(const Text& compiled, int32_t op, const Text& message, Text& value,
               const IsoCodecHooks& hooks, const IsoLayout& lay) {
    // Op 0 stops the walk after the message type.
    const int32_t f = op == 0 ? -1 : op;
    const size_t i = Slot(f);
    const int32_t k = IsoFieldFormat(compiled, f);
    if (lay.present[i]) {
        const std::string_view text =
            std::string_view(message).substr(lay.text[i], lay.end[i] - lay.text[i]);
        if (f == op && hooks.trace) TraceField(hooks, f, text, lay.end[i], lay.count[i], k);
        value.assign(text);
    } else {
        value.clear();
    }
    if (IsTrackKind(k)) std::replace(value.begin(), value.end(), 'D', '=');
    // A signed field reads with "-" or "0" in place of its sign letter; for
    // op 0 field 0 is looked at, so the message type stays as it is.
    if (IsoFieldFormat(compiled, op) > kIsoSignedBase && !value.empty()) {
        if (value[0] == 'C')
            value[0] = '-';
        else if (value[0] == 'D')
            value[0] = '0';
    }
}

// After a write the layout follows the message when the written field reads
// back as written, no field before it was cut short by the end of the
// message (it would read on into the new text) and the bitmaps kept their
// length; otherwise the next call walks the message again.
void FollowWrite(LayoutCache& c, const Text& message, int32_t f, bool removed, size_t oldEnd,
                 size_t bitmapTextLength, const IsoCodecHooks& hooks) {
    IsoLayout& lay = c.layout;
    const size_t i = Slot(f);
    // The bitmaps were rewritten in place when each was a whole block of 16
    // digits read as such.
    const auto wholeBlock = [&](int32_t b) {
        const size_t s = Slot(b);
        return IsoFieldFormat(c.compiled, b) == 8 && lay.end[s] - lay.text[s] == 16;
    };
    const bool bitmapsKept =
        f == -1 || (bitmapTextLength == lay.bitmapLength && lay.present[Slot(0)] && wholeBlock(0) &&
                    (!lay.present[Slot(1)] || wholeBlock(1)) &&
                    lay.bitmapLength == (lay.present[Slot(1)] ? 32u : 16u));
    if (!bitmapsKept || lay.firstCut < i) {
        c.valid = false;
        return;
    }
    const size_t start = lay.start[i];
    size_t newEnd = start;
    if (!removed) {
        FieldReader reader(message, c.letter, hooks, false, false);
        reader.pos = start;
        int32_t v = IsoFieldFormat(c.compiled, f);
        lay.text[i] = reader.Read(f, v, v, nullptr);
        lay.count[i] = v;
        newEnd = reader.pos;
        lay.cut[i] = reader.cut;
        const size_t written = message.size() + (oldEnd - start) - c.message.size();
        if (newEnd - start != written) {
            c.valid = false;
            return;
        }
    } else {
        lay.text[i] = start;
        lay.cut[i] = false;
    }
    if (lay.cut[i]) {
        lay.firstCut = std::min(lay.firstCut, i);
    } else if (lay.firstCut == i) {
        lay.firstCut = kSlotCount;
        for (size_t j = i + 1; j < kSlotCount && lay.firstCut == kSlotCount; ++j)
            if (lay.cut[j]) lay.firstCut = j;
    }
    lay.present[i] = !removed;
    lay.end[i] = newEnd;
    const auto shift = [&](size_t& p) { p = p - oldEnd + newEnd; };
    for (size_t j = i + 1; j < kSlotCount; ++j) {
        shift(lay.start[j]);
        shift(lay.text[j]);
        shift(lay.end[j]);
    }
    if (f == -1) shift(lay.field0Start);
    if (f > 1) {
        const size_t byte = static_cast<size_t>(f - 1) / 8;
        const unsigned char mask = static_cast<unsigned char>(0x80 >> ((f - 1) % 8));
        lay.bitmap[byte] = static_cast<unsigned char>(removed ? lay.bitmap[byte] & ~mask
                                                              : lay.bitmap[byte] | mask);
    }
    c.message = message;
}

// A variable field must fit its length prefix; false (logged) when it does
// not.
bool FitsLengthPrefix(int32_t k, int32_t f, char letter, const Text& value,
                      const IsoCodecHooks& hooks) {
    const int32_t count = IsoRoundTripCount(k, value);
    const int32_t capacity = IsoVariableCapacity(k, f, letter);
    if (count <= capacity) return true;
    if (hooks.log) {
        hooks.log("ISO8583" + Text(1, letter) + " field" + NumToText(f) + ":" + NumToText(count) +
                  " characters refused, the length prefix carries" + NumToText(capacity));
    }
    return false;
}

void WriteField(const Text& compiled, char letter, int32_t op, Text& message, const Text& value,
                const IsoCodecHooks& hooks) {
    LayoutCache& c = Cache();
    IsoLayout& lay = LayoutOf(compiled, letter, message, hooks);
    // Op -1 writes the message type, field -1.
    const int32_t f = op == -1 ? -1 : -op;
    const size_t i = Slot(f);
    const int32_t k = IsoFieldFormat(compiled, f);
    // The walk that finds the message type passes it with the trace.
    if (f == -1 && lay.present[i] && hooks.trace) {
        TraceField(hooks, f, std::string_view(message).substr(lay.text[i], lay.end[i] - lay.text[i]),
                   lay.end[i], lay.count[i], k);
    }
    if (k == 0) return;
    // The message type has no bit: only a data field is left out.
    const bool removed = k < 0 && f > 1 && value.empty();
    if (removed && !lay.present[i]) return;
    if (k < 0 && !FitsLengthPrefix(k, f, letter, value, hooks)) return;

    const size_t start = lay.start[i];
    const size_t oldEnd = lay.end[i];
    Text encoded;
    if (!removed) AppendEncodedField(encoded, value, k, IsoTranslate::None, false, f, letter, hooks);
    message.replace(start, oldEnd - start, encoded);
    size_t bitmapTextLength = 0;
    if (f > 1) {
        std::array<unsigned char, 16> bytes = lay.bitmap;
        size_t held = lay.bitmapBytes;
        if (f > 64 && held < 9) {
            // Field 65 onwards need the secondary bitmap, announced by bit 1.
            std::fill(bytes.begin() + 8, bytes.end(), 0);
            held = 16;
            bytes[0] |= 0x80;
        }
        const size_t byte = static_cast<size_t>(f - 1) / 8;
        const unsigned char mask = static_cast<unsigned char>(0x80 >> ((f - 1) % 8));
        bytes[byte] = static_cast<unsigned char>(removed ? bytes[byte] & ~mask : bytes[byte] | mask);
        Text hex;
        AppendHex(hex, std::string_view(reinterpret_cast<const char*>(bytes.data()), held));
        const size_t l = std::min(lay.field0Start, message.size());
        message.replace(l, std::min(lay.bitmapLength, message.size() - l), hex);
        bitmapTextLength = hex.size();
    }
    FollowWrite(c, message, f, removed, oldEnd, bitmapTextLength, hooks);
}

void ToWire(const Text& compiled, char letter, const Text& message, Text& out, IsoTranslate flag,
            const IsoCodecHooks& hooks) {
    const IsoLayout& lay = LayoutOf(compiled, letter, message, hooks);
    out.clear();
    out.reserve(message.size());
    for (int32_t f = -1; f <= kIsoLastField; ++f) {
        const size_t i = Slot(f);
        if (f == 1) {
            // The bitmap goes out with field 1, so a message of type and
            // bitmap alone still converts whole.
            out.append(reinterpret_cast<const char*>(lay.bitmap.data()), lay.bitmapBytes);
        } else if (f != 0 && lay.present[i] && lay.end[i] > lay.text[i]) {
            AppendEncodedField(out,
                               std::string_view(message).substr(lay.text[i], lay.end[i] - lay.text[i]),
                               IsoFieldFormat(compiled, f), flag, true, f, letter, hooks);
        }
        if (f >= 1 && lay.end[i] >= message.size()) break;
    }
}

void FromWire(const Text& compiled, char letter, const Text& message, Text& out,
              const IsoCodecHooks& hooks) {
    const bool inward = letter == 'H' || letter == 'G' || letter == 'I';
    FieldReader reader(message, letter, hooks, true, inward);
    BitmapCursor bitmap;
    Text fieldText;
    out.clear();
    out.reserve(message.size() * 2);
    for (int32_t f = -1; f <= kIsoLastField; ++f) {
        int32_t v = IsoFieldFormat(compiled, f);
        const int32_t k = v;
        const bool bit = f > 0 ? bitmap.Next() : true;
        fieldText.clear();
        if (v != 0 && bit) {
            reader.Read(f, v, k, &fieldText);
            if (inward && hooks.trace) TraceField(hooks, f, fieldText, reader.pos, v, k);
            if (f == 0 || (f == 1 && !fieldText.empty())) bitmap.Append(fieldText);
        }
        if (f == 0) bitmap.Restart();
        if (f == 1) {
            AppendHex(out, bitmap.bytes());
        } else if (f != 0 && !fieldText.empty()) {
            AppendEncodedField(out, fieldText, k, IsoTranslate::None, false, f, letter, hooks);
        }
        if (f >= 1 && reader.pos >= message.size()) break;
    }
}

}  // namespace

int32_t IsoCompileFormatCode(const Text& code) {
    static const char* const kVariable[] = {"eee", "ll", "lll", "zz", "ss",
                                            "ZZ",  "SS", "LL",  "LLL"};
    for (int32_t i = 0; i < 9; ++i) {
        if (code == kVariable[i]) return -(i + 1);
    }
    if (code.empty()) return 0;
    // A code is one letter and the digits of its length.
    const Text digits = MidTextFrom(code, 2);
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return 0;
    const int32_t len = TextToNum(digits);
    if (code[0] == 'n') return len >= 1 && len <= 68 ? kIsoNumericBase + len : 0;
    if (code[0] == 'N') return len >= 1 && len <= 49 ? kIsoSignedBase + len : 0;
    return len >= 1 && len <= 127 ? len : 0;
}

std::vector<Text> IsoSplitDefinitionLine(const Text& line) {
    Text t = line;
    if (!t.empty() && t[0] == '"') {
        t.erase(0, 1);
        while (!t.empty() && t.back() == ' ') t.pop_back();
    }
    std::vector<Text> values;
    Text cur;
    for (char c : t) {
        if (c == ',') {
            values.push_back(cur);
            cur.clear();
        } else if (c != '"') {
            cur += c;
        }
    }
    values.push_back(cur);
    return values;
}

void IsoAppendDefinitionLine(Text& compiled, int32_t& expected, int32_t fieldNo, const Text& code) {
    // Fields beyond the last data element can never be walked: the compiled
    // text never grows past field 128, whatever numbers the lines carry.
    constexpr int64_t kMaxLength = kIsoLastField + 2;
    if (fieldNo > kIsoLastField) return;
    const int64_t gap = static_cast<int64_t>(fieldNo) - expected;
    const int64_t room = kMaxLength - static_cast<int64_t>(compiled.size());
    if (gap > 0 && room > 0)
        compiled.append(static_cast<size_t>(std::min(gap, room)), static_cast<char>(10));
    if (static_cast<int64_t>(compiled.size()) < kMaxLength)
        compiled += static_cast<char>(10 + IsoCompileFormatCode(code));
    expected = fieldNo + 1;
}

Text IsoCompileDefinition(const std::vector<Text>& lines) {
    Text compiled;
    int32_t expected = -1;
    for (const Text& line : lines) {
        std::vector<Text> values = IsoSplitDefinitionLine(line);
        const int32_t fieldNo = TextToNum(values[0]);
        IsoAppendDefinitionLine(compiled, expected, fieldNo,
                                values.size() > 2 ? values[2] : Text());
    }
    return compiled;
}

int32_t IsoFieldFormat(const Text& compiled, int32_t f) {
    const int64_t i = static_cast<int64_t>(f) + 1;
    if (i < 0 || i >= static_cast<int64_t>(compiled.size())) return 0;
    return static_cast<unsigned char>(compiled[static_cast<size_t>(i)]) - 10;
}

int32_t IsoVariableCapacity(int32_t k, int32_t f, char letter) {
    if (PrefixDigits(k) == 2) return kTwoDigitCapacity;
    return f == 60 && letter == 'H' ? kPlainThreeDigitCapacity : kReadCapacity;
}

int32_t IsoRoundTripCount(int32_t k, const Text& value) {
    const int32_t count = static_cast<int32_t>(std::min<size_t>(value.size(), INT32_MAX - 1));
    if (IsPackedDataKind(k) && k != IsoZZ) return count + count % 2;
    return count;
}

Text IsoEncodeField(const Text& text, int32_t k, IsoTranslate flag, bool packed, int32_t f,
                    char letter, const IsoCodecHooks& hooks) {
    Text out;
    AppendEncodedField(out, text, k, flag, packed, f, letter, hooks);
    return out;
}

void IsoApplyField(const Text& compiled, char letter, int32_t op, Text& message, Text& value,
                   const IsoCodecHooks& hooks) {
    const bool conversion = op == kIsoToWire || op == kIsoFromWire;
    if (!conversion && (op > kIsoLastField || op < -kIsoLastField)) {
        // Fields beyond the last data element are never defined.
        if (op >= 0) value.clear();
        return;
    }
    if (conversion && (compiled.empty() || IsoFieldFormat(compiled, 0) == 16)) {
        value = message;
        return;
    }
    if (compiled.empty()) {
        // Without a definition every field is undefined: nothing is read and
        // the message is left exactly as it was.
        if (op >= 0) value.clear();
        return;
    }
    const bool packedOut = op == kIsoToWire;
    if (message.empty()) {
        int32_t l = IsoFieldFormat(compiled, -1);
        if (l > kIsoNumericBase) l -= kIsoNumericBase;
        l = std::max(l, 0);
        message = packedOut ? Text(static_cast<size_t>((l + 1) / 2 + 8), '\0')
                            : Text(static_cast<size_t>(l + 16), '0');
        // The message grows field by field in this one buffer.
        message.reserve(256);
    }
    if (op < 0) {
        WriteField(compiled, letter, op, message, value, hooks);
        return;
    }
    // A conversion may be asked to write into its own input.
    Text converted;
    Text& out = &value == &message ? converted : value;
    if (op == kIsoFromWire) {
        FromWire(compiled, letter, message, out, hooks);
    } else if (op == kIsoToWire) {
        const bool translates = letter == 'H' || letter == 'G' || letter == 'I';
        ToWire(compiled, letter, message, out,
               translates ? IsoTranslate::Outward : IsoTranslate::None, hooks);
    } else {
        ReadField(compiled, op, message, out, hooks, LayoutOf(compiled, letter, message, hooks));
    }
    if (&out == &converted) value = std::move(converted);
}

}  // namespace nvx
