// The settlement figures of a batch pass: counts and amounts by transaction
// code and card type, as the running totals hold them after the pass, turned
// into the slots that the processor modules and the settlement read; for
// processors of code "r" also the debit and credit records of letter "C"
// counted from the file itself.
#include <cstdio>

#include "batch/report_routines.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/regular_file_stream.h"

namespace nvx {

namespace {

constexpr char kCodeLetters[] = "1234567RTOA8NSVIFGP";
constexpr int32_t kCodeLetterCount = 19;
constexpr int32_t kCellWidth = 4;
constexpr int32_t kCountColumn = 20;
constexpr int32_t kAmountColumn = 0;
constexpr size_t kLineLimit = 2048;

// A total the pass never made counts as zero in the settlement figures.
Text Total(int32_t a, int32_t b) {
    const Text v = TotalOf(a, b);
    return v.empty() ? Text("0") : v;
}

// The cell of the code in the code list of slot 123 (0 when absent).
int32_t CellOf(const Text& cells, const Text& code) { return (FindText(cells, code) + 3) / kCellWidth; }

Text CodeAt(char prefix, int32_t position) {
    return Text(1, prefix) + Text(1, kCodeLetters[position - 1]);
}

// Whole cents of a decimal text ("12.5" is 1250, "-3" is -300); further
// decimals are cut. Never through floating point: a batch's totals must add
// up to the cent.
bool Cents(const std::string& text, int64_t& cents) {
    size_t i = 0;
    bool negative = false;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (whole > (INT64_MAX / 100 - 9) / 10) return false;
        whole = whole * 10 + (text[i] - '0');
        digits = true;
    }
    int64_t fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        for (int k = 0; k < 2; ++k) {
            fraction *= 10;
            if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                fraction += text[i++] - '0';
                digits = true;
            }
        }
    }
    if (!digits) return false;
    cents = whole * 100 + fraction;
    if (negative) cents = -cents;
    return true;
}

// Drops the first n comma-ended fields of a line.
std::string DropFields(std::string line, int n) {
    for (int k = 0; k < n; ++k) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) return std::string();
        line.erase(0, comma + 1);
    }
    return line;
}

bool ReadLine(platform::InFile& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    return true;
}

// The debit and credit records of letter "C" counted from its batch file.
void DebitCreditFromFile() {
    const std::string path = ProcFetch(DataDir) + ProcFetch(BatchBase) + "C.000";
    platform::InFile in(path, std::ios::binary);
    if (!in) return;
    std::string line, record, continuation;
    ReadLine(in, line);  // the batch date
    int64_t debitCents = 0;
    int32_t debitCount = 0, creditA = 0, creditB = 0;
    while (ReadLine(in, record) && ReadLine(in, continuation)) {
        const std::string rest = DropFields(continuation, 2);
        const size_t quote = rest.find('"');
        if (quote == std::string::npos || quote + 2 >= rest.size() || rest[quote + 2] != '0') continue;
        if (record.size() < 3 || record[0] != '"') continue;
        const char kind = record[1], second = record[2];
        if (kind == 'D') {
            int drop = second == '1' ? 5 : second == '3' ? 4 : -1;
            if (drop > 0) {
                const std::string field = DropFields(record, drop);
                const size_t open = field.find('"');
                const size_t close = open == std::string::npos ? open : field.find('"', open + 1);
                int64_t cents = 0;
                if (close != std::string::npos && Cents(field.substr(open + 1, close - open - 1), cents))
                    debitCents += second == '1' ? cents : -cents;
            }
            ++debitCount;
        } else if (kind == 'C') {
            if (second == '1' || second == '3' || second == 'O' || second == '8' || second == '5') ++creditA;
            if (second == '2') ++creditB;
        }
    }
    const Text debit = std::to_string(debitCents);
    ProcStore(debit + "^" + SubNumText(ProcFetch(BatchTotalAmount), debit) + "^" + std::to_string(creditA) + "^" +
                  std::to_string(creditB),
              DebitTotalsText);
    ProcStoreNum(debitCount, DebitRecordCount);
}

}  // namespace

void SettlementTotalsSummary(int32_t& cellCount) {
    const Text cells = ProcFetch(TxCodeTable);
    const char prefixes[] = {'C', 'D'};

    // Index text: the cell of each code, as a character.
    Text index;
    for (char p : prefixes)
        for (int32_t k = 1; k <= kCodeLetterCount; ++k)
            index += static_cast<char>(CellOf(cells, CodeAt(p, k)));

    auto count = [&](char p, int32_t position) { return Total(kCountColumn, CellOf(cells, CodeAt(p, position))); };
    auto amount = [&](char p, int32_t position) { return Total(kAmountColumn, CellOf(cells, CodeAt(p, position))); };

    // Net count: everything but the voids ("7"), and twice over the records
    // that undo another (2, 3, S, V, F, P).
    Text net = Total(kCountColumn, cellCount);
    for (char p : prefixes) {
        for (int32_t position : {7, 2, 3, 14, 15, 17, 19}) {
            const Text c = count(p, position);
            net = SubNumText(net, c);
            if (position != 7) net = SubNumText(net, c);
        }
    }
    ProcStore(net, BatchTotalCount);
    ProcStore(net, BatchSaleCount);

    Text adjusted = net;
    for (char p : prefixes) {
        const std::pair<int32_t, int32_t> weights[] = {{2, 2}, {14, 1}, {15, 1}, {8, -2}, {7, -1}};
        for (const auto& [position, weight] : weights) {
            const Text c = count(p, position);
            for (int32_t w = 0; w < (weight < 0 ? -weight : weight); ++w)
                adjusted = weight < 0 ? SubNumText(adjusted, c) : AddNumText(adjusted, c);
        }
    }
    ProcStore(adjusted, TotalsCount);

    const Text total = Total(kAmountColumn, cellCount);
    ProcStore(total, BatchTotalAmount);

    Text returnsAmount = "0", returnsCount = "0";
    for (int32_t position : {3, 8}) {
        for (char p : prefixes) {
            returnsAmount = AddNumText(returnsAmount, amount(p, position));
            returnsCount = SubNumText(returnsCount, count(p, position));
        }
    }
    ProcStore(returnsAmount, TotalsSubAmount);
    ProcStore(returnsCount, ReturnsCount);

    // Ten groups of count and amount by card-type row.
    auto group = [](int32_t column, std::initializer_list<int32_t> rows, int32_t minusColumn) {
        Text sum = "0";
        for (int32_t r : rows) {
            sum = AddNumText(sum, Total(column, r));
            if (minusColumn >= 0) sum = SubNumText(sum, Total(minusColumn, r));
        }
        return sum;
    };
    struct Group {
        int32_t count, countMinus, amount, amountMinus;
        std::initializer_list<int32_t> rows;
    };
    const Group groups[] = {
        {40, 41, 30, 31, {0}},          {40, 41, 30, 31, {1}}, {40, 41, 30, 31, {2}},
        {40, 41, 30, 31, {3, 4, 5, 6}}, {40, 41, 30, 31, {7}}, {40, 41, 30, 31, {8}},
        {41, -1, 31, -1, {7}},          {41, -1, 31, -1, {8}}, {42, 43, 32, 33, {7}},
        {42, 43, 32, 33, {8}},
    };
    Text groupsText;
    for (const Group& g : groups)
        groupsText += FormatSignedAmount(group(g.count, g.rows, g.countMinus), 4) +
                      FormatSignedAmount(group(g.amount, g.rows, g.amountMinus), 7);
    ProcStore(groupsText, BatchTotalsText);
    ProcStore(SubNumText(total, returnsAmount), TotalsNetAmount);
    ProcStore(index, TotalsIndexText);

    const int32_t debitProcessor = ProcFetchNum(InstallCode2);
    if (SettlementTraitsOf(debitProcessor).CountsDebitsOfCreditBatch &&
        ProcFetch(DebitSwitchR) == "Y")
        DebitCreditFromFile();

    DispatchProcessor(ModuleOp::SettlementTotals);
}

}  // namespace nvx
