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
#include <bit>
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
constexpr int32_t kThreeDigitCapacity = 999;

bool IsPackedDataKind(int32_t k) {
    return k == IsoEee || k == IsoZz || k == IsoSs || k == IsoZZ || k == IsoSS;
}
bool IsPackedPrefixKind(int32_t k) { return k == IsoZZ || k == IsoSS || k == IsoLL || k == IsoLLL; }
int32_t PrefixDigits(int32_t k) {
    return (k == IsoEee || k == IsoLll || k == IsoSs || k == IsoLLL) ? 3 : 2;
}
bool IsTrackKind(int32_t k) { return k == IsoZz || k == IsoZZ; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int32_t HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}
// Unlike the core's AllDigits, an empty piece passes: an empty numeric
// field is zero-filled on the plain-digits path like any short one, and the
// codec reads its pieces in place rather than copying each one out.
bool AllDigits(std::string_view t) {
    for (char c : t)
        if (!IsDigit(c)) return false;
    return true;
}
bool AllHexDigits(std::string_view t) {
    for (char c : t)
        if (!IsHexDigit(c)) return false;
    return true;
}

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
void AppendNumeric(Text& out, std::string_view t, int32_t k, bool outward, bool packed, char letter,
                   const IsoCodecHooks& hooks) {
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
    const int32_t digits = PrefixDigits(k);
    const bool packedData = IsPackedDataKind(k);
    int32_t count = static_cast<int32_t>(text.size());
    char pad = 0;
    if (packedData && count % 2 != 0) {
        if (k == IsoZZ) {
            // The pad nibble of an odd digit count exists only in the packed
            // form; the working form keeps the counted digits.
            if (packed) pad = '0';
        } else if (k != IsoEee) {
            pad = 'F';
            ++count;
        } else if (outward) {
            pad = 'F';
        }
    }
    const int32_t prefixCount = packedData && packed && k != IsoZZ ? (count + 1) / 2 : count;
    if (packed && IsPackedPrefixKind(k)) {
        AppendPacked(out, std::to_string(prefixCount), digits);
    } else if (outward) {
        Text prefix;
        AppendCount(prefix, prefixCount, digits);
        out += Translate(hooks, prefix, 1);
    } else {
        AppendCount(out, prefixCount, digits);
    }
    if (!packedData) {
        if (outward && TranslatesText(letter, f))
            out += Translate(hooks, text, 1);
        else
            out.append(text);
        return;
    }
    // Packed data: tracks keep "=" as the digit D.
    thread_local Text data;
    Text& t = packed ? data : out;
    const size_t at = packed ? 0 : out.size();
    if (packed) t.clear();
    t.append(text);
    if (IsTrackKind(k))
        std::replace(t.begin() + static_cast<std::ptrdiff_t>(at), t.end(), '=', 'D');
    if (pad != 0) t += pad;
    if (packed) AppendPacked(out, t, count);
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
        // The count of a length prefix is a plain length, whatever its size:
        // a 3-digit count up to 999 is no format value.
        const bool plain = variableData || h60;
        int32_t n = 0;
        if (v > 0 && (v < kIsoNumericBase || plain)) {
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
        const bool numeric = v > kIsoNumericBase && !plain;
        const std::string_view raw =
            Take(packedIn_ && numeric ? (static_cast<int64_t>(n) + 1) / 2 : n);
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
// Positions are kept for the fields that were read; an absent field stands
// where the field read before it ended.
struct IsoLayout {
    std::array<uint32_t, kSlotCount> text{};  // where the field's text begins
    std::array<uint32_t, kSlotCount> end{};   // the position after the field
    std::array<int32_t, kSlotCount> count{};  // the format value after a length prefix
    std::array<bool, kSlotCount> present{};   // defined, bit set, read
    std::array<bool, kSlotCount> cut{};       // read short at the end of the message
    size_t lastPresent = 0;                   // the last slot read (0 when none)
    size_t firstCut = kSlotCount;
    std::array<unsigned char, 16> bitmap{};  // the bytes held after field 1
    size_t bitmapBytes = 0;
    size_t bitmapLength = 0;  // characters of the bitmaps as read from the message
    size_t field0Start = 0;

    // Where the walk stood when it came to slot i.
    size_t StartOf(size_t i) const {
        for (size_t j = std::min(i, lastPresent + 1); j-- > 0;)
            if (present[j]) return end[j];
        return 0;
    }
    std::string_view TextOf(const Text& message, size_t i) const {
        return std::string_view(message).substr(text[i], end[i] - text[i]);
    }
};

constexpr size_t Slot(int32_t f) { return static_cast<size_t>(f + 1); }

void WalkLayout(const Text& compiled, char letter, std::string_view msg, const IsoCodecHooks& hooks,
                IsoLayout& lay) {
    FieldReader reader(msg, letter, hooks, false, false);
    BitmapCursor bitmap;
    lay.present.fill(false);
    lay.lastPresent = 0;
    lay.bitmapLength = 0;
    lay.firstCut = kSlotCount;
    const auto read = [&](int32_t f, int32_t v) {
        const size_t i = Slot(f);
        const int32_t k = v;
        if ((f == 0 || f == 1) && v == 8) v = 16;
        reader.cut = false;
        const size_t text = reader.Read(f, v, k, nullptr);
        lay.present[i] = true;
        lay.lastPresent = i;
        lay.text[i] = static_cast<uint32_t>(text);
        lay.end[i] = static_cast<uint32_t>(reader.pos);
        lay.count[i] = v;
        lay.cut[i] = reader.cut;
        if (reader.cut && lay.firstCut == kSlotCount) lay.firstCut = i;
        if (f == 0 || (f == 1 && reader.pos > text)) {
            bitmap.AppendDigits(msg.substr(text, reader.pos - text));
            lay.bitmapLength = bitmap.size() * 2;
        }
    };
    // The message type and the bitmaps, one after the other.
    if (const int32_t v = IsoFieldFormat(compiled, -1); v != 0) read(-1, v);
    lay.field0Start = reader.pos;
    if (const int32_t v = IsoFieldFormat(compiled, 0); v != 0) read(0, v);
    bitmap.Restart();
    const bool secondary = bitmap.Next();
    if (const int32_t v = IsoFieldFormat(compiled, 1); v != 0 && secondary) read(1, v);
    const std::string_view held = bitmap.bytes();
    lay.bitmapBytes = std::min(held.size(), lay.bitmap.size());
    std::copy_n(held.begin(), lay.bitmapBytes, lay.bitmap.begin());
    // Then the fields whose bits are set, in order. Without a secondary
    // bitmap the fields above 64 have a block of zeros.
    const size_t blocks = lay.bitmapBytes >= 16 ? 16 : 8;
    for (size_t byte = 0; byte < blocks; ++byte) {
        unsigned bits = lay.bitmap[byte];
        if (byte == 0) bits &= 0x7F;  // bit 1: the secondary bitmap itself
        while (bits != 0) {
            const int32_t bit = std::countl_zero(static_cast<unsigned char>(bits));
            bits &= ~(0x80u >> bit);
            const int32_t f = static_cast<int32_t>(byte) * 8 + bit + 1;
            if (const int32_t v = IsoFieldFormat(compiled, f); v != 0) read(f, v);
        }
    }
}

// The layouts of the last two messages walked, and the buffer a write
// encodes into. Two, because a reply is read beside the request it answers,
// field by field in turn, and one layout would walk each of them again at
// every turn. The walk of a working-form message has no effect of its own
// (no trace, no log, no translation), so a layout taken from here reads the
// same as one walked anew.
struct LayoutEntry {
    Text compiled;
    uint64_t definitionId = 0;
    char letter = 0;
    Text message;
    IsoLayout layout;
    bool valid = false;
    uint64_t lastUse = 0;
};

struct LayoutCache {
    std::array<LayoutEntry, 2> entries;
    uint64_t uses = 0;
    Text encoded;
    void reset() { *this = LayoutCache(); }
};

LayoutCache& Cache() {
    thread_local LayoutCache cache;
    return cache;
}

void ResetLayoutCache() { Cache().reset(); }
NVX_REGISTER_RESET(ResetLayoutCache);

LayoutEntry& LayoutOf(const Text& compiled, uint64_t definitionId, char letter, const Text& message,
                      const IsoCodecHooks& hooks) {
    LayoutCache& c = Cache();
    ++c.uses;
    for (LayoutEntry& e : c.entries) {
        if (e.valid && e.letter == letter && e.message == message &&
            (definitionId != 0 ? e.definitionId == definitionId : e.compiled == compiled)) {
            e.lastUse = c.uses;
            return e;
        }
    }
    // The entry used longest ago (or one never filled) takes the new walk.
    LayoutEntry& e = c.entries[0].lastUse <= c.entries[1].lastUse ? c.entries[0] : c.entries[1];
    e.valid = false;
    WalkLayout(compiled, letter, message, hooks, e.layout);
    e.compiled = compiled;
    e.definitionId = definitionId;
    e.letter = letter;
    e.message = message;
    e.valid = true;
    e.lastUse = c.uses;
    return e;
}

void ReadField(const Text& compiled, int32_t op, const Text& message, Text& value,
               const IsoCodecHooks& hooks, const IsoLayout& lay) {
    // Op 0 stops the walk after the message type.
    const int32_t f = op == 0 ? -1 : op;
    const size_t i = Slot(f);
    const int32_t k = IsoFieldFormat(compiled, f);
    if (lay.present[i]) {
        const std::string_view text = lay.TextOf(message, i);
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

unsigned char BitOf(int32_t f) { return static_cast<unsigned char>(0x80 >> ((f - 1) % 8)); }
size_t ByteOf(int32_t f) { return static_cast<size_t>(f - 1) / 8; }

// What a write did to the message: the field's old stretch [start, oldEnd)
// became encodedSize characters, and the bitmaps grew by bitmapGrowth
// characters (the secondary bitmap put in front of the first field above 64).
struct WriteEffect {
    int32_t f;
    bool removed;
    size_t start;
    size_t oldEnd;
    size_t encodedSize;
    size_t bitmapGrowth;
};

// After a write the layout follows the message when the written field reads
// back as written, no field before it was cut short by the end of the
// message (it would read on into the new text) and the bitmaps are whole
// blocks of 16 digits, as before or with the secondary bitmap put in;
// otherwise the next call walks the message again.
bool FollowWrite(LayoutEntry& c, const Text& message, const WriteEffect& w,
                 const IsoCodecHooks& hooks) {
    IsoLayout& lay = c.layout;
    const size_t i = Slot(w.f);
    const size_t b0 = Slot(0);
    const size_t b1 = Slot(1);
    const auto wholeBlock = [&](size_t s, int32_t b) {
        return lay.present[s] && IsoFieldFormat(c.compiled, b) == 8 &&
               lay.end[s] - lay.text[s] == 16;
    };
    bool kept = lay.firstCut >= i;
    if (w.f > 1) {
        kept = kept && wholeBlock(b0, 0) && lay.text[b0] == lay.field0Start &&
               (lay.present[b1] ? wholeBlock(b1, 1) : true) &&
               lay.bitmapLength == (lay.present[b1] ? 32u : 16u);
        // The secondary bitmap came in: field 1 must be read as such.
        if (w.bitmapGrowth != 0)
            kept = kept && w.bitmapGrowth == 16 && !lay.present[b1] && lay.bitmapBytes == 8 &&
                   IsoFieldFormat(c.compiled, 1) == 8;
    }
    if (!kept) {
        c.valid = false;
        return false;
    }
    const int64_t delta =
        static_cast<int64_t>(w.encodedSize) - static_cast<int64_t>(w.oldEnd - w.start);
    const auto moveAfter = [&](size_t from, int64_t by) {
        for (size_t j = from; j <= lay.lastPresent; ++j) {
            if (!lay.present[j]) continue;
            lay.text[j] = static_cast<uint32_t>(lay.text[j] + by);
            lay.end[j] = static_cast<uint32_t>(lay.end[j] + by);
        }
    };
    moveAfter(i + 1, delta);
    size_t start = w.start;
    if (w.f == -1)
        lay.field0Start = static_cast<size_t>(static_cast<int64_t>(lay.field0Start) + delta);
    if (w.bitmapGrowth != 0) {
        moveAfter(Slot(2), static_cast<int64_t>(w.bitmapGrowth));
        start += w.bitmapGrowth;
        const uint32_t at = lay.end[b0];
        lay.present[b1] = true;
        lay.text[b1] = at;
        lay.end[b1] = at + 16;
        lay.count[b1] = 16;
        lay.cut[b1] = false;
        lay.lastPresent = std::max(lay.lastPresent, b1);
        lay.bitmap[0] |= 0x80;
        std::fill(lay.bitmap.begin() + 8, lay.bitmap.end(), 0);
        lay.bitmapBytes = 16;
        lay.bitmapLength = 32;
    }
    if (w.removed) {
        lay.present[i] = false;
        lay.cut[i] = false;
    } else if (const int32_t k = IsoFieldFormat(c.compiled, w.f);
               k > 0 && !(w.f == 60 && c.letter == 'H')) {
        // Fixed text and numbers are written to exactly the length they are
        // read with.
        lay.present[i] = true;
        lay.text[i] = static_cast<uint32_t>(start);
        lay.end[i] = static_cast<uint32_t>(start + w.encodedSize);
        lay.count[i] = k;
        lay.cut[i] = false;
        lay.lastPresent = std::max(lay.lastPresent, i);
    } else {
        FieldReader reader(message, c.letter, hooks, false, false);
        reader.pos = start;
        int32_t v = IsoFieldFormat(c.compiled, w.f);
        const size_t text = reader.Read(w.f, v, v, nullptr);
        if (reader.pos - start != w.encodedSize) {
            c.valid = false;
            return false;
        }
        lay.present[i] = true;
        lay.text[i] = static_cast<uint32_t>(text);
        lay.end[i] = static_cast<uint32_t>(reader.pos);
        lay.count[i] = v;
        lay.cut[i] = reader.cut;
        lay.lastPresent = std::max(lay.lastPresent, i);
    }
    if (lay.cut[i]) {
        lay.firstCut = std::min(lay.firstCut, i);
    } else if (lay.firstCut == i) {
        lay.firstCut = kSlotCount;
        for (size_t j = i + 1; j <= lay.lastPresent && lay.firstCut == kSlotCount; ++j)
            if (lay.present[j] && lay.cut[j]) lay.firstCut = j;
    }
    if (w.removed && lay.lastPresent == i) {
        while (lay.lastPresent > 0 && !lay.present[lay.lastPresent]) --lay.lastPresent;
    }
    if (w.f > 1) {
        unsigned char& byte = lay.bitmap[ByteOf(w.f)];
        byte = static_cast<unsigned char>(w.removed ? byte & ~BitOf(w.f) : byte | BitOf(w.f));
    }
    return true;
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

// A variable field read from the wire form must be countable in the working
// form (packed data counts its hexadecimal digits there, twice its bytes):
// one that is not ends the conversion, logged, rather than being written
// with a count that wraps and misreads every field after it.
bool FitsWorkingCount(int32_t k, int32_t f, char letter, const Text& text,
                      const IsoCodecHooks& hooks) {
    const int32_t capacity = IsoVariableCapacity(k, f, letter);
    if (text.size() <= static_cast<size_t>(capacity)) return true;
    if (hooks.log) {
        hooks.log("ISO8583" + Text(1, letter) + " field" + NumToText(f) + ":" +
                  NumToText(static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))) +
                  " characters received, the length prefix carries" + NumToText(capacity) +
                  "; the message is read no further");
    }
    return false;
}

void WriteField(const Text& compiled, uint64_t definitionId, char letter, int32_t op, Text& message,
                const Text& value, const IsoCodecHooks& hooks) {
    LayoutEntry& c = LayoutOf(compiled, definitionId, letter, message, hooks);
    IsoLayout& lay = c.layout;
    // Op -1 writes the message type, field -1.
    const int32_t f = op == -1 ? -1 : -op;
    const size_t i = Slot(f);
    const int32_t k = IsoFieldFormat(compiled, f);
    // The walk that finds the message type passes it with the trace.
    if (f == -1 && lay.present[i] && hooks.trace)
        TraceField(hooks, f, lay.TextOf(message, i), lay.end[i], lay.count[i], k);
    if (k == 0) return;
    // The message type has no bit: only a data field is left out.
    const bool removed = k < 0 && f > 1 && value.empty();
    if (removed && !lay.present[i]) return;
    if (k < 0 && !FitsLengthPrefix(k, f, letter, value, hooks)) return;

    WriteEffect w{f, removed, lay.StartOf(i), 0, 0, 0};
    w.oldEnd = lay.present[i] ? lay.end[i] : w.start;
    Text& encoded = Cache().encoded;
    encoded.clear();
    if (!removed)
        AppendEncodedField(encoded, value, k, IsoTranslate::None, false, f, letter, hooks);
    w.encodedSize = encoded.size();
    std::array<unsigned char, 16> bytes = lay.bitmap;
    size_t held = lay.bitmapBytes;
    if (f > 1) {
        if (f > 64 && held < 9) {
            // Field 65 onwards need the secondary bitmap, announced by bit 1.
            std::fill(bytes.begin() + 8, bytes.end(), 0);
            held = 16;
            bytes[0] |= 0x80;
        }
        const size_t byte = ByteOf(f);
        bytes[byte] =
            static_cast<unsigned char>(removed ? bytes[byte] & ~BitOf(f) : bytes[byte] | BitOf(f));
    }
    // The field's stretch replaced, then the bitmap digits written over the
    // old ones; the cached copy of the message takes the same edits.
    char hex[32];
    for (size_t n = 0; n < held; ++n) {
        hex[2 * n] = kHexDigits[bytes[n] >> 4];
        hex[2 * n + 1] = kHexDigits[bytes[n] & 15];
    }
    const size_t field0Start = lay.field0Start;
    const size_t bitmapLength = lay.bitmapLength;
    const auto edit = [&](Text& m) {
        if (w.start == m.size())
            m.append(encoded);
        else
            m.replace(w.start, w.oldEnd - w.start, encoded);
        if (f <= 1) return;
        const size_t l = std::min(field0Start, m.size());
        const size_t replaced = std::min(bitmapLength, m.size() - l);
        if (replaced == 2 * held)
            std::copy_n(hex, replaced, m.begin() + static_cast<std::ptrdiff_t>(l));
        else
            m.replace(l, replaced, hex, 2 * held);
    };
    edit(message);
    if (f > 1) {
        if (2 * held < bitmapLength) {
            c.valid = false;
            return;
        }
        w.bitmapGrowth = 2 * held - bitmapLength;
    }
    if (FollowWrite(c, message, w, hooks)) edit(c.message);
}

// A variable field whose whole count was read and says zero is present with
// no data: it goes on with its zero count, so that its bit and its data agree
// and the field after it is not read in its place. A field cut off by the
// end of the message has nothing to go on with.
bool CarriesZeroCount(int32_t k, bool cut) { return k < 0 && !cut; }

void ToWire(const Text& compiled, uint64_t definitionId, char letter, const Text& message,
            Text& out, IsoTranslate flag, const IsoCodecHooks& hooks) {
    const IsoLayout& lay = LayoutOf(compiled, definitionId, letter, message, hooks).layout;
    out.clear();
    out.reserve(message.size());
    // Once the walk is past the end of the message every field reads empty
    // and nothing more goes out.
    const size_t typeSlot = Slot(-1);
    if (lay.present[typeSlot] && lay.end[typeSlot] > lay.text[typeSlot])
        AppendEncodedField(out, lay.TextOf(message, typeSlot), IsoFieldFormat(compiled, -1), flag,
                           true, -1, letter, hooks);
    // The bitmap goes out with field 1, so a message of type and bitmap
    // alone still converts whole.
    out.append(reinterpret_cast<const char*>(lay.bitmap.data()), lay.bitmapBytes);
    for (size_t i = Slot(2); i <= lay.lastPresent; ++i) {
        if (!lay.present[i]) continue;
        const int32_t f = static_cast<int32_t>(i) - 1;
        if (lay.end[i] == lay.text[i] && !CarriesZeroCount(IsoFieldFormat(compiled, f), lay.cut[i]))
            continue;
        AppendEncodedField(out, lay.TextOf(message, i), IsoFieldFormat(compiled, f), flag, true, f,
                           letter, hooks);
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
    // Reads field f when it is defined; false when nothing was read.
    const auto read = [&](int32_t f, int32_t& k) {
        int32_t v = IsoFieldFormat(compiled, f);
        k = v;
        fieldText.clear();
        if (v == 0) return false;
        reader.cut = false;
        reader.Read(f, v, k, &fieldText);
        if (inward && hooks.trace) TraceField(hooks, f, fieldText, reader.pos, v, k);
        return true;
    };
    int32_t k = 0;
    if (read(-1, k) && !fieldText.empty())
        AppendEncodedField(out, fieldText, k, IsoTranslate::None, false, -1, letter, hooks);
    if (read(0, k)) bitmap.Append(fieldText);
    bitmap.Restart();
    if (bitmap.Next() && read(1, k) && !fieldText.empty()) bitmap.Append(fieldText);
    // The bitmap goes out with field 1, both blocks as read.
    AppendHex(out, bitmap.bytes());
    if (reader.pos >= message.size()) return;
    // The fields whose bits are set, in order, until the message is used up;
    // bytes beyond the bitmaps read are zeros.
    const std::string_view held = bitmap.bytes();
    for (size_t byte = 0; byte < std::min<size_t>(held.size(), 16); ++byte) {
        unsigned bits = static_cast<unsigned char>(held[byte]);
        if (byte == 0) bits &= 0x7F;  // bit 1: the secondary bitmap itself
        while (bits != 0) {
            const int32_t bit = std::countl_zero(static_cast<unsigned char>(bits));
            bits &= ~(0x80u >> bit);
            const int32_t f = static_cast<int32_t>(byte) * 8 + bit + 1;
            if (!read(f, k)) continue;
            if (k < 0 && !FitsWorkingCount(k, f, letter, fieldText, hooks)) return;
            if (!fieldText.empty() || CarriesZeroCount(k, reader.cut))
                AppendEncodedField(out, fieldText, k, IsoTranslate::None, false, f, letter, hooks);
            if (reader.pos >= message.size()) return;
        }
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

int32_t IsoVariableCapacity(int32_t k, int32_t, char) {
    return PrefixDigits(k) == 2 ? kTwoDigitCapacity : kThreeDigitCapacity;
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
                   const IsoCodecHooks& hooks, uint64_t definitionId) {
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
        WriteField(compiled, definitionId, letter, op, message, value, hooks);
        return;
    }
    // A conversion may be asked to write into its own input.
    Text converted;
    Text& out = &value == &message ? converted : value;
    if (op == kIsoFromWire) {
        FromWire(compiled, letter, message, out, hooks);
    } else if (op == kIsoToWire) {
        const bool translates = letter == 'H' || letter == 'G' || letter == 'I';
        ToWire(compiled, definitionId, letter, message, out,
               translates ? IsoTranslate::Outward : IsoTranslate::None, hooks);
    } else {
        ReadField(compiled, op, message, out, hooks,
                  LayoutOf(compiled, definitionId, letter, message, hooks).layout);
    }
    if (&out == &converted) value = std::move(converted);
}

}  // namespace nvx
