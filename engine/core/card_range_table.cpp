#include "core/card_range_table.h"

#include <array>
#include <fstream>
#include <vector>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_support.h"
#include "platform/files.h"

namespace nvx {
namespace {

constexpr int32_t kMsgRangeFile = 524;
constexpr int32_t kLinkModeTwo = 2;
constexpr int32_t kSpecialRange = 5;
constexpr int32_t kIndexKeys = 16;
constexpr int32_t kMaxRounds = 100;

struct FieldColumn {
    int field;
    int column;  // 1-based
    int width;
};

constexpr std::array<FieldColumn, 16> kLayout{{
    {10, 1, 30}, {11, 31, 30}, {1, 61, 20}, {2, 81, 2}, {3, 83, 2}, {4, 85, 2}, {5, 87, 2}, {6, 89, 1},
    {7, 90, 1}, {8, 91, 1}, {9, 92, 1}, {12, 93, 20}, {13, 113, 5}, {14, 118, 5}, {15, 123, 3}, {16, 126, 3},
}};

struct CardRangeState {
    std::vector<Text> records;  // the ranges, then the blank end mark
    bool built = false;
    // range file index
    bool rangeReady = false;
    int32_t keyLength = 0;
    int32_t recordLength = 0;
    std::array<Text, kIndexKeys> keys;
    std::array<int32_t, kIndexKeys> recordNos{};

    void reset() { *this = CardRangeState{}; }
};

CardRangeState& state() {
    static CardRangeState s;
    return s;
}

void ResetCardRangeTable() { state().reset(); }
NVX_REGISTER_RESET(ResetCardRangeTable);

Text FieldOf(const std::vector<Text>& fields, int n) {
    return (n >= 0 && static_cast<size_t>(n) < fields.size()) ? fields[n] : Text();
}

Text QuotedLine(const Text& code, const std::vector<Text>& fields) {
    Text line = ConcatText("\"", code, "\"");
    for (const Text& f : fields) line += ConcatText(",\"", f, "\"");
    return line;
}

void ApplyRewrite(std::vector<Text>& fields, Text& rest, int32_t index, int32_t status) {
    if (FieldOf(fields, 3) != TrimLeftText(NumToText(index))) return;
    if (fields.size() < 17) fields.resize(17);
    fields[13] = NumToText(status);
    int32_t bar = FindText(rest, "|");
    if (bar > 0) {
        fields[14] = LeftText(rest, bar - 1);
        rest = MidTextFrom(rest, bar + 1);
    }
    bar = FindText(rest, "|");
    if (bar > 0) {
        fields[16] = MidTextFrom(rest, bar + 1);
        rest = LeftText(rest, bar - 1);
    }
    fields[15] = rest;
}

void BuildTable(Text& account, int32_t index, int32_t status) {
    auto& s = state();
    const bool rewrite = !account.empty();
    const Text name = ProcFetch(BinTableFile);
    std::vector<Text> lines;
    if (!ReadTextLines(name, lines)) {
        TableLog(ConcatText("no file:", name));
        ProcStore(Text(), BinKeyList);
        return;
    }
    Text rest = MidTextFrom(account, 2);
    Text keyList;
    std::vector<Text> records;
    std::vector<Text> rewritten;
    int32_t dropped = 0;
    for (const Text& line : lines) {
        std::vector<Text> values = SplitQuotedValues(line);
        if (values.empty()) values.push_back(Text());
        const Text code = values[0];
        std::vector<Text> fields(values.begin() + 1, values.end());
        if (rewrite) {
            ApplyRewrite(fields, rest, index, status);
            rewritten.push_back(QuotedLine(code, fields));
        }
        if (static_cast<int32_t>(records.size()) >= kCardRangeMax) {
            ++dropped;
            continue;
        }
        Text record = CardRangeRecord(fields);
        TableLog(ConcatText("BIN:", record));
        keyList += ConcatText("~", FieldOf(fields, 4), FieldOf(fields, 3));
        records.push_back(record);
    }
    if (dropped > 0) {
        TableLog(ConcatText("BIN: table full, lines left out:", NumToText(dropped)));
    }
    records.push_back(SpaceText(kCardRangeRecord));
    s.records = std::move(records);
    s.built = true;
    if (rewrite) {
        // Written beside and renamed over, so the table file is never missing.
        if (!platform::WriteFileAtomic(platform::ResolveNoCase(name), platform::JoinLines(rewritten, platform::LineEnd::CRLF))) {
            TableLog(ConcatText("BIN: rewrite failed:", name));
        }
    }
    ProcStore(keyList, BinKeyList);
}

bool RangeMatches(const Text& record, const Text& account, int32_t status) {
    const int32_t L = TextLength(TrimRightText(LeftText(record, 30)));
    const int32_t H = TextLength(TrimRightText(MidText(record, 31, 30)));
    const int32_t A = TextLength(account);
    const int32_t t = TextToNum(MidText(record, 85, 2));
    if (L > A || A > H) return false;
    if (LeftText(record, L) > LeftText(account, L)) return false;
    if (MidText(record, 31, A) < account) return false;
    if (status == 0 && MidText(record, 89, 1) == "0" && t != kSpecialRange) return false;
    if (t == kSpecialRange && ProcFetchNum(LinkMode) != kLinkModeTwo) return false;
    return true;
}

void LookUp(const Text& account, int32_t& index, int32_t& status) {
    auto& s = state();
    ProcStore(Text(), BinRecord);
    if (!s.built) return;
    for (const Text& record : s.records) {
        if (record == SpaceText(kCardRangeRecord)) break;
        if (!RangeMatches(record, account, status)) continue;
        ProcStore(record, BinRecord);
        if (ProcFetchNum(LinkMode) != kLinkModeTwo) index = TextToNum(MidText(record, 85, 2));
        ProcStore(TrimRightText(MidText(record, 61, 20)), CardName);
        ProcStore(MidText(record, 81, 2), CardTypeCode);
        ProcStore(TrimRightText(MidText(record, 93, 20)), BinLabel);
        const int slot = BinFloorBase + index;
        if (slot >= kFirstSlot && slot <= kLastSlot) {
            ProcStore(ConcatText(TrimRightText(MidText(record, 113, 5)), "00"), slot);
        } else {
            TableLog(ConcatText("BIN: index out of range:", NumToText(index)));
        }
        ProcStore(MidText(record, 83, 2), BinKey);
        int32_t flag = CharCodeAt(record, 92) - 48;
        ProcStoreNum(flag == 2 ? -1 : flag, PurchaseCardFlag);
        ProcStoreNum(CharCodeAt(record, 91), BinEntryChar);
        status += 10;
        return;
    }
    ProcStore(Text(), CardName);
    status = kCardRangeNotFound;
}

Text RangeFileName() { return ConcatText(ProcFetch(DataPath), TableMessage(kMsgRangeFile)); }

Text ReadRangeRecord(std::ifstream& in, int64_t recordNo) {
    auto& s = state();
    const size_t want = static_cast<size_t>(s.keyLength + 3);
    Text out(want, ' ');
    if (recordNo < 0) return out;
    in.clear();
    in.seekg(recordNo * s.recordLength, std::ios::beg);
    if (!in) return out;
    in.read(out.data(), static_cast<std::streamsize>(want));
    const auto got = static_cast<size_t>(in.gcount());
    for (size_t i = got; i < want; ++i) out[i] = ' ';
    return out;
}

void BuildRangeIndex() {
    auto& s = state();
    s.rangeReady = false;
    std::ifstream in(RangeFileName(), std::ios::binary);
    if (!in) return;
    Text first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (TextLength(first) < 4) {
        TableLog(ConcatText("range file line too short:", RangeFileName()));
        return;
    }
    s.rangeReady = true;
    s.keyLength = TextLength(first) - 3;
    s.recordLength = s.keyLength + 5;
    in.clear();
    in.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(in.tellg());
    const int64_t n = size / s.recordLength;
    for (int i = 1; i <= 14; ++i) {
        const int64_t no = (i <= 13) ? (n * (i - 1)) / 13 : n - 1;
        s.recordNos[i] = static_cast<int32_t>(no);
        s.keys[i] = ReadRangeRecord(in, no);
    }
    s.keys[0] = ConcatText(RepeatChar(s.keyLength, '0'), " R0");
    s.recordNos[0] = 0;
    s.keys[15] = ConcatText(RepeatChar(s.keyLength, '9'), " R0");
    s.recordNos[15] = static_cast<int32_t>(n + 1);
}

void SearchRange(int32_t& result, const Text& key) {
    auto& s = state();
    if (!s.rangeReady) return;
    std::ifstream in(RangeFileName(), std::ios::binary);
    if (!in) return;
    int i = 1;
    while (i < kIndexKeys && !(s.keys[i - 1] <= key && key <= s.keys[i])) ++i;
    if (i >= kIndexKeys) return;
    Text lo = s.keys[i - 1];
    Text hi = s.keys[i];
    int64_t position = s.recordNos[i - 1];
    int64_t step = s.recordNos[i] - s.recordNos[i - 1];
    for (int rounds = 0; rounds <= kMaxRounds; ++rounds) {
        if (TrimRightText(LeftText(hi, s.keyLength)) == key || TrimRightText(LeftText(lo, s.keyLength)) == key) {
            result = 0;
            return;
        }
        if (step == 1 && ((lo < key && key < hi) || (hi < key && key < lo))) {
            const Text& low = lo < hi ? lo : hi;
            if (!low.empty() && low.back() == '1') result = 0;
            return;
        }
        step = (step + 1) / 2;
        position = (lo > key) ? position - step : position + step;
        hi = lo;
        lo = ReadRangeRecord(in, position);
    }
}

}  // namespace

Text CardRangeRecord(const std::vector<Text>& fields) {
    Text record = SpaceText(kCardRangeRecord);
    for (const FieldColumn& fc : kLayout) {
        Text v = FieldOf(fields, fc.field);
        v = LeftText(v, fc.width);
        for (int32_t i = 0; i < TextLength(v); ++i) record[fc.column - 1 + i] = v[i];
    }
    return record;
}

void BinTableLookup(Text& account, int32_t& index, int32_t& status) {
    if (account.empty() || account[0] == '~') {
        BuildTable(account, index, status);
        return;
    }
    LookUp(account, index, status);
}

void RangeTableLookup(int32_t& result, const Text& key) {
    if (result == -1) {
        BuildRangeIndex();
        return;
    }
    SearchRange(result, key);
}

}  // namespace nvx
