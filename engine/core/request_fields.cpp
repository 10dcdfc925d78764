#include "core/request_fields.h"

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/field_unscrambler.h"
#include "crypt/stored_field.h"
#include "core/file_open.h"
#include "core/hex_check.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kLastFieldIndex = kRequestFieldCount - 1;
constexpr int32_t kReceiptMarkerMessage = 493;
constexpr int32_t kLastRecordField = 20;
constexpr int32_t kSwappedFields = 12;
constexpr int32_t kKeepReceiptBlockAsIs = 4;
constexpr int32_t kRecordKeyLength = 7;
constexpr const char* kValueSeparator = "\",\"";

// Swapped-out FieldTagCells (kept with the module, as it has no slot).
struct RequestFieldsState {
    std::string swappedTags;
    void reset() { swappedTags.clear(); }
};

RequestFieldsState& State() {
    static RequestFieldsState state;
    return state;
}

void ResetRequestFields() { State().reset(); }
NVX_REGISTER_RESET(ResetRequestFields);

// A double quote inside a value is written doubled, so that it can never
// end the value early; a value without quotes is written as it is. The
// value is appended to out, which keeps its room from record to record.
void AppendEscaped(std::string& out, std::string_view value) {
    if (value.find('"') == std::string_view::npos) {
        out += value;
        return;
    }
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
}

std::string ValueAt(int32_t index) { return index < 0 ? ProcFetch(RequestText) : GetField(index); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Pairs of hexadecimal digits back to characters; a pair that is not
// hexadecimal, or a last odd digit, is kept as it stands.
std::string FromHexPairs(const std::string& t) {
    std::string out;
    size_t i = 0;
    for (; i + 1 < t.size(); i += 2) {
        int hi = HexDigit(t[i]);
        int lo = HexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) {
            out += t.substr(i, 2);
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
    }
    if (i < t.size()) out += t.substr(i);
    return out;
}

}  // namespace

void TakeRecordExtension() {
    ProcStore(GetFieldInPlace(21), TxnDate);
    ProcStore(GetFieldInPlace(22), TxnTime);
    ProcStore(GetFieldInPlace(23), ResponseText);
    ProcStore(GetFieldInPlace(24), TxnStatus);
    ProcStore(GetFieldInPlace(26), SequenceNumber);
    std::string block = GetField(25);
    std::string code = MessageText(kReceiptMarkerMessage);
    if (!code.empty()) {
        std::string marker = "<" + code + ">";
        int32_t p = FindText(block, marker);
        if (p > 0) {
            const int32_t key = p + TextLength(marker);
            ProcStore(MidText(block, key, kRecordKeyLength), RecordKey);
            block = MidTextFrom(block, key + kRecordKeyLength);
        }
    }
    if (!block.empty() && ProcFetchNum(SerDevType) != 4) block = FromHexPairs(block);
    ProcStore(block, ReceiptBlock);
}

// Accounts of stored card records are kept scrambled ("eE" + hexadecimal),
// keyed by the record's sequence number plus the field number; the
// graphical program reads them back through the same routine.
void UnscrambleRecordAccounts() {
    const std::string seq = ProcFetch(SequenceNumber);
    for (int32_t n = storedfield::kFirstField; n <= storedfield::kLastField; ++n) {
        // Read where it stands: most fields of a record read back are not
        // scrambled, and a batch pass reads every record.
        const std::string& field = GetFieldInPlace(n);
        if (!storedfield::IsScrambled(field)) continue;
        PutField(storedfield::Unscramble(field, seq, n), n);
    }
}

namespace {

// The next line of numbered file f, unscrambled when it was stored
// scrambled (plain lines pass unchanged); false at the end of the file.
bool NextFileLine(int32_t f, std::string& line) {
    line.clear();
    if (f < kFirstFileNo || f > kLastFileNo || !FileNoOpen(f) || EndOfFile(f)) return false;
    int32_t m = 1;
    ReadFromFileNo(f, line, m);
    line = UnscrambleText(0, line);
    return true;
}

std::string ToHexPairs(const std::string& t) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(t.size() * 2);
    for (unsigned char c : t) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Field 25 of the extension: the marker of the message file, the record key
// and the receipt block. A block of 1 to 10 characters is hex-encoded too
// (while the device type asks for encoding at all): the reader decodes every
// non-empty block, so only then does a short block read back unchanged.
std::string ReceiptField() {
    std::string block = ProcFetch(ReceiptBlock);
    if (!block.empty() && ProcFetchNum(SerDevType) != kKeepReceiptBlockAsIs) block = ToHexPairs(block);
    std::string key = LeftText(ProcFetch(RecordKey), 7);
    key.resize(7, ' ');
    return "<" + MessageText(kReceiptMarkerMessage) + ">" + key + block;
}

void AppendExtensionText(std::string& out) {
    AppendEscaped(out, ProcFetch(TxnDate));
    out += kValueSeparator;
    AppendEscaped(out, ProcFetch(TxnTime));
    out += kValueSeparator;
    AppendEscaped(out, ProcFetch(ResponseText));
    out += kValueSeparator;
    AppendEscaped(out, ProcFetch(TxnStatus));
    out += kValueSeparator;
    AppendEscaped(out, ReceiptField());
    out += kValueSeparator;
    AppendEscaped(out, ProcFetch(SequenceNumber));
}

std::string ExtensionText() {
    std::string out;
    AppendExtensionText(out);
    return out;
}

}  // namespace

// The record already carries its extension when it holds more values than
// the code and fields 0 to 20 (written with the extension on the same line).
bool RecordHoldsExtension(const std::string& line) {
    int32_t separators = 0;
    for (size_t p = line.find(kValueSeparator); p != std::string::npos;
         p = line.find(kValueSeparator, p + 3))
        ++separators;
    return separators > kLastRecordField + 1;
}

void ReadRequestRecord(const std::string& name, int32_t m, int32_t& ended) {
    ended = 0;
    std::string line;
    int32_t f = 0;
    do {
        ReadFileLine(name, f, line);
    } while (line.empty() && f != -1);
    if (line.empty()) ended = -1;
    if (!line.empty() && m == kSplitExtension && !RecordHoldsExtension(line)) {
        std::string more;
        int32_t g = f;
        if (g != -1) ReadFileLine(name, g, more);
        if (!more.empty()) line += "," + more;
        f = g;
    }
    ProcStore(line, RequestText);
    if (m != 2) SplitRequestFields(0, m);
}

namespace {

// The main part of a record, the code and fields 0 to 20 separated,
// appended to line.
void AppendRecordMainPart(std::string& line, int32_t x, int32_t s) {
    const std::string code = ProcFetch(RequestText);
    const bool scramble = x != 0 && s != 0;
    const std::string seq = ProcFetch(SequenceNumber);
    AppendEscaped(line, code);
    std::string field;
    for (int32_t n = 0; n <= kLastRecordField; ++n) {
        field = GetField(n);
        if (scramble && storedfield::ScramblesField(code, n, field)) field = storedfield::Scramble(field, seq, n);
        line += kValueSeparator;
        AppendEscaped(line, field);
    }
}

std::string RecordMainPart(int32_t x, int32_t s) {
    std::string line;
    AppendRecordMainPart(line, x, s);
    return line;
}

}  // namespace

std::string RequestRecordText(int32_t x, int32_t s) {
    // The record is written into one text, in the order of its lines.
    std::string text;
    text.reserve(512);
    text += '"';
    AppendRecordMainPart(text, x, s);
    if (x == kRecordExtensionSameLine) {
        text += kValueSeparator;
        AppendExtensionText(text);
        text += "\"\n";
        return text;
    }
    text += "\"\n";
    if (x != 0) {
        text += '"';
        AppendExtensionText(text);
        text += "\"\n";
    }
    return text;
}

void WriteRequestRecord(int32_t f, int32_t x, int32_t s) {
    if (ProcFetchNum(NoFileWrite) != 0 && f != -1) return;
    const std::string line = RecordMainPart(x, s);
    if (f == -1) {
        std::string record = "\"" + line;
        if (x != 0) record += kValueSeparator + ExtensionText() + "\"";
        ProcStore(record, RequestText);
        return;
    }
    if (x == kRecordExtensionSameLine) PrintToFile(f, "\"" + line + "\",", 1);
    else PrintToFile(f, line, -1);
    if (x != 0) PrintToFile(f, ExtensionText(), -1);
}

void SwapRequestFields(bool restore, const std::string& t, int32_t k) {
    RequestFieldsState& st = State();
    if (!restore) {
        for (int32_t n = 0; n < kSwappedFields; ++n) ProcStore(GetField(n), SwappedField0 + n);
        st.swappedTags = ProcFetch(FieldTagCells);
        return;
    }
    ProcStore(t, RequestText);
    // The form of the restored code is classified again; the heading text
    // the caller shows stays as it was.
    if (const RequestLogHooks& hooks = GetRequestLogHooks(); hooks.classify) {
        const std::string heading = ProcFetch(MessageBody);
        hooks.classify();
        ProcStore(heading, MessageBody);
    }
    for (int32_t n = 0; n < kSwappedFields; ++n) PutField(ProcFetch(SwappedField0 + n), n);
    ProcStoreNum(k, MerchantIndex);
    ProcStore(st.swappedTags, FieldTagCells);
    ProcStore(ProcFetch(SettleProcessorCode), ProcessorCode);
}

void ClearFieldSlots() {
    for (int32_t n = 0; n < kRequestFieldCount; ++n) ProcStore(std::string(), RequestField0 + n);
}

namespace {

// The value that begins at `at` of the line (the opening quote already
// passed), appended to value; returns where the next value begins. A value
// closes at a quote that is not doubled and the character after that quote
// is passed over; a doubled quote is one quote of the value; a value with
// no closing quote runs to the end of the line once a doubled quote began
// it, and otherwise up to the next comma (a comma is taken as appended to
// the line). A quote that opens the next value is passed over as well.
size_t NextValue(std::string_view line, size_t at, std::string& value) {
    const size_t len = line.size();
    size_t quote = line.find('"', at);
    while (quote != std::string_view::npos && quote + 1 < len && line[quote + 1] == '"') {
        value.append(line.data() + at, quote - at + 1);
        at = quote + 2;
        quote = line.find('"', at);
    }
    if (quote != std::string_view::npos) {
        value.append(line.data() + at, quote - at);
        at = quote + 2;
    } else if (!value.empty()) {
        if (at < len) value.append(line.data() + at, len - at);
        at = len;
    } else {
        size_t comma = at < len ? line.find(',', at) : std::string_view::npos;
        if (comma == std::string_view::npos) comma = len;
        if (at < comma) value.append(line.data() + at, comma - at);
        at = comma + 1;
    }
    if (at < len && line[at] == '"') ++at;
    return at;
}

// UnscrambleRecordAccounts after a line was split: the fields up to
// `lastStored` are looked at only where the line stored them scrambled
// (bits of `scrambled`), instead of being fetched one by one again. With the
// slot trace on every field is fetched, so that the trace shows the same
// reads.
void UnscrambleAccountsOf(uint64_t scrambled, int32_t lastStored) {
    if (SlotTraceOn()) {
        UnscrambleRecordAccounts();
        return;
    }
    const std::string seq = ProcFetch(SequenceNumber);
    for (int32_t n = storedfield::kFirstField; n <= storedfield::kLastField; ++n) {
        if (n <= lastStored && (scrambled & (uint64_t{1} << n)) == 0) continue;
        const std::string field = GetField(n);
        if (!storedfield::IsScrambled(field)) continue;
        PutField(storedfield::Unscramble(field, seq, n), n);
    }
}

}  // namespace

int32_t SplitRequestLine(const std::string& text, int32_t m) {
    // The line is read where it stands: a leading quote and the blanks at
    // its end are left out of the view, never copied off.
    std::string_view line = text;
    if (!line.empty() && line[0] == '"') {
        line.remove_prefix(1);
        // The blanks TrimRightText takes off a text's end.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\t'))
            line.remove_suffix(1);
    }
    const size_t len = line.size();
    size_t at = 0;
    int32_t index = -1;
    bool differs = false;
    // One text takes each value in turn: its room is taken once a line.
    std::string value;
    // The fields this line stored scrambled, by number.
    uint64_t scrambled = 0;
    for (;;) {
        value.clear();
        at = NextValue(line, at, value);
        if (m == kSplitCompare) {
            if (value != ValueAt(index)) {
                differs = true;
                break;
            }
        } else if (index < 0) {
            ProcStore(value, RequestText);
        } else {
            PutField(value, index);
            if (index >= storedfield::kFirstField && index <= storedfield::kLastField &&
                storedfield::IsScrambled(value))
                scrambled |= uint64_t{1} << index;
        }
        if (index >= kLastFieldIndex || at >= len) break;
        ++index;
    }
    if (m == kSplitCompare) return differs ? 0 : kSplitEqual;
    if (m == kSplitExtension) TakeRecordExtension();
    if (m != kSplitStore) UnscrambleAccountsOf(scrambled, index);
    return 0;
}

int32_t SplitRequestFields(int32_t f, int32_t m) {
    if (m != kSplitCompare) ClearFieldSlots();
    std::string line;
    if (f == 0) {
        line = ProcFetch(RequestText);
    } else {
        // A file that has ended, or is not open, gives an empty line.
        if (NextFileLine(f, line) && m == kSplitExtension) {
            std::string more;
            if (NextFileLine(f, more)) line += "," + more;
        }
    }
    return SplitRequestLine(line, m);
}

int32_t GetFieldNum(int32_t n) { return TextToNum(GetField(n)); }

void FieldTildeCode(int32_t& result) {
    result = 0;
    for (int32_t n = 0; n <= 1; ++n) {
        std::string field = GetField(n);
        int32_t p = FindText(field, "~");
        if (p == 0) continue;
        std::string rest = MidTextFrom(field, p + 1);
        if (MidText(rest, 2, 1) != "~") continue;
        std::string c = LeftText(rest, 1);
        if (c >= "1" && c <= "5" && c.size() == 1) result = CharCodeAt(c, 1);
        else if (c == "V") result = 42;
        else if (c == "M") result = 43;
        else if (c == "S") result = 44;
        else if (c == "A") result = 45;
        else if (c == "C") result = 46;
        if (result != 0) return;
    }
}

void PutTaggedField(const std::string& value, int32_t& found, int32_t& highest,
                    const std::string& tag) {
    std::string list = tag;
    int32_t n = FindTagValue(list);
    if (n < 0) {
        found = 0;
        return;
    }
    PutField(value, n);
    if (n > highest) highest = n;
    found = -1;
}

}  // namespace nvx
