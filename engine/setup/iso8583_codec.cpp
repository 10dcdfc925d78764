// The ISO 8583 field walk. A message is walked from its start for every
// operation: message type, primary bitmap, secondary bitmap, then each field
// whose bit is set, each read by its compiled format. Positions never leave
// the message: a field cut short by the end of the message reads as far as
// it goes.
#include "setup/iso8583_codec.h"

#include <algorithm>
#include <cstdlib>

#include "core/amounts.h"
#include "core/hex_check.h"
#include "core/number_text.h"

namespace nvx {

namespace {

bool IsPackedDataKind(int32_t k) {
    return k == IsoEee || k == IsoZz || k == IsoSs || k == IsoZZ || k == IsoSS;
}
bool IsPackedPrefixKind(int32_t k) { return k == IsoZZ || k == IsoSS || k == IsoLL || k == IsoLLL; }
int32_t PrefixDigits(int32_t k) {
    return (k == IsoEee || k == IsoLll || k == IsoSs || k == IsoLLL) ? 3 : 2;
}

Text Translate(const IsoCodecHooks& hooks, const Text& t, int32_t flag) {
    if (!hooks.translate || t.empty()) return t;
    Text out = hooks.translate(t, flag);
    // The translation keeps the length; a hook that does not is not trusted.
    return out.size() == t.size() ? out : t;
}

Text ReplaceChar(Text t, char from, char to) {
    std::replace(t.begin(), t.end(), from, to);
    return t;
}

// The state of one walk over a message.
class FieldWalk {
  public:
    FieldWalk(const Text& compiled, char letter, const Text& message, const IsoCodecHooks& hooks)
        : compiled_(compiled), letter_(letter), msg_(message), hooks_(hooks) {}

    bool packedIn = false;
    bool packedOut = false;
    IsoTranslate flag = IsoTranslate::None;

    // Takes up to n characters from the position; the position moves by the
    // characters that were there.
    Text Take(int64_t n) {
        if (n <= 0 || pos_ >= msg_.size()) return Text();
        size_t take = std::min<size_t>(static_cast<size_t>(n), msg_.size() - pos_);
        Text out = msg_.substr(pos_, take);
        pos_ += take;
        return out;
    }

    bool Inward() const { return flag == IsoTranslate::Inward; }

    // Data of a fixed field, or of a variable field after its prefix.
    Text ReadData(int32_t f, int32_t v, int32_t k, bool variableData, Text& prefixText) {
        const bool h60 = f == 60 && letter_ == 'H';
        int32_t n = 0;
        if (v > 0 && (v < kIsoNumericBase || h60)) {
            n = v;
        } else if (v > kIsoSignedBase) {
            Text sign = Take(1);
            if (Inward() && letter_ != 'H') sign = Translate(hooks_, sign, 0);
            prefixText = sign;
            n = v - kIsoSignedBase;
        } else if (v > kIsoNumericBase) {
            n = v - kIsoNumericBase;
        }
        const bool numeric = v > kIsoNumericBase && !h60;
        const int32_t digits = n;
        Text raw = Take(packedIn && numeric ? (static_cast<int64_t>(n) + 1) / 2 : n);
        if (numeric || (variableData && IsPackedDataKind(k))) {
            if (packedIn) {
                raw = TextToHex(raw);
                if (numeric) raw = RightText(raw, digits);
            }
        } else if (Inward() && f > 1 && letter_ != 'H' && !(letter_ == 'G' && f == 44)) {
            raw = Translate(hooks_, raw, 0);
        }
        return raw;
    }

    // One field at the position: a fixed field in one pass, a variable one as
    // its length prefix and then its data.
    Text ReadField(int32_t f, int32_t& v, int32_t k) {
        Text prefixText;
        if (v >= 0) {
            Text data = ReadData(f, v, k, false, prefixText);
            return prefixText + data;
        }
        const int32_t n = PrefixDigits(k);
        Text digits;
        if (IsPackedPrefixKind(k)) {
            digits = Take(packedIn ? (n + 1) / 2 : n);
            if (packedIn) digits = TextToHex(digits);
        } else {
            digits = Take(n);
            if (Inward()) digits = Translate(hooks_, digits, 0);
        }
        const int32_t count = TextToNum(digits);
        v = count;
        if (k == IsoZZ && packedIn) v = (count + 1) / 2;
        // A count that is not positive carries no data.
        if (v <= 0) {
            v = 0;
            return Text();
        }
        Text data = ReadData(f, v, k, true, prefixText);
        if (k == IsoZZ) data = LeftText(data, count);
        return prefixText + data;
    }

    void Run(int32_t op, Text& value) {
        const bool conversion = op == kIsoToWire || op == kIsoFromWire;
        const int32_t last = conversion ? kIsoLastField : std::abs(op);
        Text bitmap;           // the bitmap bytes
        size_t byteIndex = 0;  // 1-based index of the current bitmap byte
        int32_t mask = 0;
        size_t bitmapLen = 0;  // the bitmap's length in the message
        bool haveField0 = false;
        size_t field0Start = 0;
        Text output;
        Text fieldText;
        int32_t f = -1;
        int32_t k = 0;
        size_t start = 0;
        for (f = -1; f <= last; ++f) {
            start = pos_;
            int32_t v = IsoFieldFormat(compiled_, f);
            k = v;
            fieldText.clear();
            if ((f == 0 || f == 1) && v == 8 && !packedIn) v = 16;
            bool present = true;
            if (f > 0) {
                if (mask <= 1) {
                    ++byteIndex;
                    if (byteIndex > bitmap.size()) {
                        const size_t before = bitmap.size();
                        bitmap.append(8, '\0');
                        // A further block is announced by the top bit of the
                        // block before it (bit 1 for the secondary bitmap).
                        if (before >= 8)
                            bitmap[byteIndex - 9] = static_cast<char>(bitmap[byteIndex - 9] | 0x80);
                    }
                    mask = 0x80;
                } else {
                    mask >>= 1;
                }
                const unsigned char cur = static_cast<unsigned char>(bitmap[byteIndex - 1]);
                present = (cur & mask) != 0;
                if (op < 0 && f == -op && v != 0)
                    bitmap[byteIndex - 1] = static_cast<char>(cur | mask);
            }
            if (v != 0 && present) {
                fieldText = ReadField(f, v, k);
                if (f == op || Inward()) {
                    Text data = NumToText(f) + "|" + fieldText +
                                NumToText(static_cast<int32_t>(pos_ + 1)) + NumToText(v) +
                                NumToText(k);
                    if (hooks_.trace) hooks_.trace("Field:", data);
                }
                if (f == 0 || (f == 1 && !fieldText.empty())) {
                    bitmap += packedIn ? fieldText : HexToText(fieldText, 16);
                    bitmapLen = bitmap.size() * (packedIn ? 1 : 2);
                }
            }
            if (f == 0) {
                byteIndex = 0;
                mask = 1;
                haveField0 = true;
                field0Start = start;
            }
            if (op == 0 || op == -1) break;
            if (conversion) {
                if (f == 1) {
                    output += packedOut ? bitmap : TextToHex(bitmap);
                } else if (f != 0 && !fieldText.empty()) {
                    output += IsoEncodeField(
                        fieldText, k,
                        flag == IsoTranslate::Outward ? IsoTranslate::Outward : IsoTranslate::None,
                        packedOut, f, letter_, hooks_);
                }
                // The bitmap goes out with field 1, so a message of type and
                // bitmap alone still converts whole.
                if (f >= 1 && pos_ >= msg_.size()) break;
            }
        }
        if (f > last) f = last;

        if (conversion) {
            value = output;
            return;
        }
        if (k == IsoZz || k == IsoZZ) fieldText = ReplaceChar(fieldText, 'D', '=');
        if (op < 0) {
            if (k == 0) return;
            Text encoded = IsoEncodeField(value, k, IsoTranslate::None, false, f, letter_, hooks_);
            Text rest = pos_ < msg_.size() ? msg_.substr(pos_) : Text();
            msg_ = msg_.substr(0, std::min(start, msg_.size())) + encoded + rest;
            if (haveField0) {
                const size_t l = std::min(field0Start, msg_.size());
                const size_t from = l + bitmapLen;
                msg_ = msg_.substr(0, l) + TextToHex(bitmap) +
                       (from < msg_.size() ? msg_.substr(from) : Text());
            }
            return;
        }
        // A signed field reads with "-" or "0" in place of its sign letter;
        // for op 0 field 0 is looked at, so the message type stays as it is.
        if (IsoFieldFormat(compiled_, op) > kIsoSignedBase && !fieldText.empty()) {
            if (fieldText[0] == 'C')
                fieldText[0] = '-';
            else if (fieldText[0] == 'D')
                fieldText[0] = '0';
        }
        value = fieldText;
    }

    const Text& message() const { return msg_; }

  private:
    const Text& compiled_;
    char letter_;
    Text msg_;
    const IsoCodecHooks& hooks_;
    size_t pos_ = 0;
};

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

Text IsoEncodeField(const Text& text, int32_t k, IsoTranslate flag, bool packed, int32_t f,
                    char letter, const IsoCodecHooks& hooks) {
    const bool outward = flag == IsoTranslate::Outward;
    Text t = (k == IsoZz || k == IsoZZ) ? ReplaceChar(text, '=', 'D') : text;
    if (k > kIsoNumericBase) {
        Text sign;
        int32_t len = k - kIsoNumericBase;
        if (k > kIsoSignedBase) {
            len = k - kIsoSignedBase;
            if (static_cast<int32_t>(t.size()) == len + 1) {
                sign = t.substr(0, 1);
                t = t.substr(1);
            } else {
                sign = AmountSign(t) < 0 ? "C" : "D";
            }
            if (outward && letter != 'H') sign = Translate(hooks, sign, 1);
        }
        const Text number = AbsNumText(t);
        return sign + (packed ? HexToText(number, len) : FormatSignedAmount(number, len));
    }
    if (k < 0) {
        int32_t count = static_cast<int32_t>(t.size());
        const int32_t digits = PrefixDigits(k);
        if (IsPackedDataKind(k)) {
            if (count % 2 != 0) {
                if (k == IsoZZ) {
                    // The pad nibble of an odd digit count exists only in the
                    // packed form; the working form keeps the counted digits.
                    if (packed) t += "0";
                } else if (k != IsoEee) {
                    t += "F";
                    ++count;
                } else if (outward) {
                    t += "F";
                }
            }
            if (packed) {
                t = HexToText(t, count);
                if (k != IsoZZ) count = (count + 1) / 2;
            }
        } else if (outward && letter != 'H' && !(letter == 'G' && f == 44)) {
            t = Translate(hooks, t, 1);
        }
        Text prefix;
        if (packed && IsPackedPrefixKind(k)) {
            prefix = HexToText(std::to_string(count), digits);
        } else {
            prefix = FormatSignedNum(count, digits);
            if (outward) prefix = Translate(hooks, prefix, 1);
        }
        return prefix + t;
    }
    Text fixed = LeftText(t, k);
    if (static_cast<int32_t>(fixed.size()) < k)
        fixed.append(static_cast<size_t>(k) - fixed.size(), ' ');
    if (outward && letter != 'H' && !(letter == 'G' && f == 44)) fixed = Translate(hooks, fixed, 1);
    return fixed;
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
    }
    FieldWalk walk(compiled, letter, message, hooks);
    if (conversion) {
        walk.packedOut = packedOut;
        walk.packedIn = !packedOut;
        if (letter == 'H' || letter == 'G' || letter == 'I') {
            walk.flag = packedOut ? IsoTranslate::Outward : IsoTranslate::Inward;
        }
    }
    walk.Run(op, value);
    if (op < 0) message = walk.message();
}

}  // namespace nvx
