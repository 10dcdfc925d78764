#include "core/request_fields.h"

#include "core/entry_runtime.h"
#include "core/field_unscrambler.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kLastFieldIndex = kRequestFieldCount - 1;
constexpr int32_t kReceiptMarkerMessage = 493;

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

void TakeExtension() {
    ProcStore(GetField(21), TxnDate);
    ProcStore(GetField(22), TxnTime);
    ProcStore(GetField(23), ResponseText);
    ProcStore(GetField(24), TxnStatus);
    ProcStore(GetField(26), SequenceNumber);
    std::string block = GetField(25);
    std::string code = entry_rt::MessageTextOf(kReceiptMarkerMessage);
    if (!code.empty()) {
        std::string marker = "<" + code + ">";
        int32_t p = FindText(block, marker);
        if (p > 0) {
            int32_t key = p + static_cast<int32_t>(marker.size());
            ProcStore(MidText(block, key, 7), RecordKey);
            block = MidTextFrom(block, 13);
        }
    }
    if (!block.empty() && ProcFetchNum(SerDevType) != 4) block = FromHexPairs(block);
    ProcStore(block, ReceiptBlock);
}

// Accounts of stored card records are kept scrambled ("eE" + hexadecimal),
// keyed by the record's sequence number plus the field number.
void UnscrambleAccounts() {
    int32_t seq = ProcFetchNum(SequenceNumber);
    for (int32_t n = 2; n <= 3; ++n) {
        std::string field = GetField(n);
        if (LeftText(field, 2) != "eE") continue;
        std::string stored = MidTextFrom(field, 3);
        std::string plain = UnscrambleText(seq + n, stored);
        if (plain.empty() || plain[0] < '0' || plain[0] > '9') {
            // Records written when the key was kept in 16 bits.
            int64_t mag = seq < 0 ? -static_cast<int64_t>(seq) : seq;
            int64_t v = (seq < 0 ? -1 : 1) * (mag % 65536);
            if (v > 32767) v -= 65536;
            plain = UnscrambleText(static_cast<int32_t>(v) + n, stored);
        }
        PutRequestField(plain, n);
    }
}

}  // namespace

void ClearFieldSlots() {
    for (int32_t n = 0; n < kRequestFieldCount; ++n) ProcStore(std::string(), RequestField0 + n);
}

void PutRequestField(const std::string& t, int32_t n) {
    if (n < 0 || n > kLastFieldIndex) {
        entry_rt::WriteLogLine("Request field out of range:" + NumToText(n));
        return;
    }
    ProcStore(t, RequestField0 + n);
}

int32_t SplitRequestLine(const std::string& text, int32_t m) {
    std::string line = text;
    if (!line.empty() && line[0] == '"') line = TrimRightText(line.substr(1));

    const int32_t len = TextLength(line);
    int32_t pos = 1;
    int32_t index = -1;
    bool differs = false;
    for (;;) {
        std::string value;
        int32_t quote = FindTextFrom(pos, line, "\"");
        if (quote > 0) {
            value = MidText(line, pos, quote - pos);
            pos = quote + 2;
        } else {
            // A comma is taken as appended to the line.
            int32_t comma = FindTextFrom(pos, line, ",");
            if (comma == 0) comma = len + 1;
            value = MidText(line, pos, comma - pos);
            pos = comma + 1;
        }
        if (MidText(line, pos, 1) == "\"") ++pos;

        if (m == kSplitCompare) {
            if (value != ValueAt(index)) {
                differs = true;
                break;
            }
        } else if (index < 0) {
            ProcStore(value, RequestText);
        } else {
            PutRequestField(value, index);
        }
        if (index >= kLastFieldIndex || pos > len) break;
        ++index;
    }
    if (m == kSplitCompare) return differs ? 0 : kSplitEqual;
    if (m == kSplitExtension) TakeExtension();
    if (m != kSplitStore) UnscrambleAccounts();
    return 0;
}

int32_t SplitRequestFields(int32_t f, int32_t m) {
    if (m != kSplitCompare) ClearFieldSlots();
    std::string line;
    if (f == 0) {
        line = ProcFetch(RequestText);
    } else {
        // A file that has ended, or cannot be read, gives an empty line.
        if (entry_rt::ReadNumberedLine(f, line) && m == kSplitExtension) {
            std::string more;
            if (entry_rt::ReadNumberedLine(f, more)) line += "," + more;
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
    PutRequestField(value, n);
    if (n > highest) highest = n;
    found = -1;
}

}  // namespace nvx
