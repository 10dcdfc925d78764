// The credit report "RC" of an open batch written in the batch writer's own
// form (its date line, then one approved sale a record in two lines) on the
// demonstration directory, at sizes around the limits a report run has: the
// only record, the listing's page, the reader's 256 KiB read block (the last
// record inside it and the first one across it) and the sequence number
// growing from five to six digits, and a total past the 32-bit range of
// cents (a few sales of nearly ten million each). The printed count and total of the sale
// code and of the grand-total line equal the batch's, counted here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/slot_store.h"
#include "core/slots.h"
#include "support/file_contents.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"
#include "txn/txn.h"

namespace {

// The batch reader reads its file in blocks of this size.
constexpr size_t kReadBlock = 256 * 1024;

struct Built {
    std::string text;
    long count = 0;
    long cents = 0;
};

// One approved sale a record, numbered from firstSequence; the amounts run
// from 1.00 to 90.99, or are each eachCents when that is given.
std::string Record(long i, long firstSequence, long eachCents, long& cents) {
    cents = eachCents != 0 ? eachCents : 100 + (i * 37) % 9000;
    nvx::PutField(std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100), 2);
    nvx::ProcStore(std::to_string(firstSequence + i), nvx::SequenceNumber);
    return nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
}

void PrepareSlots(const std::string& date) {
    nvx::ProcStore("C1", nvx::RequestText);
    for (int n = 0; n <= 20; ++n) nvx::PutField("", n);
    nvx::PutField("4111111111111111", 0);
    nvx::PutField("1249", 1);
    nvx::ProcStore(date, nvx::TxnDate);
    nvx::ProcStore("11:48:42", nvx::TxnTime);
    nvx::ProcStore("APPROVED 123456", nvx::ResponseText);
    nvx::ProcStore("A", nvx::TxnStatus);
}

// count records, or (count < 0) as many as keep the file within the read
// block (-1) or the fewest that take it past the block (-2).
Built BuildBatch(long count, long firstSequence, long eachCents, const std::string& date) {
    PrepareSlots(date);
    Built b;
    b.text = "\"" + date + "\"\r\n";
    for (long i = 0;; ++i) {
        if (count >= 0 && i == count) break;
        long cents = 0;
        const std::string record = Record(i, firstSequence, eachCents, cents);
        if (count == -1 && b.text.size() + record.size() > kReadBlock) break;
        b.text += record;
        ++b.count;
        b.cents += cents;
        if (count == -2 && b.text.size() > kReadBlock) break;
    }
    return b;
}

struct Figure {
    long count = -1;
    long cents = -1;
};

// Count and cents of a code-totals line (count in columns 15-20, then the
// amount of this batch).
Figure Read(const std::string& line) {
    Figure f;
    f.count = std::atol(line.substr(14, 6).c_str());
    std::string amount = line.substr(20, 16);
    amount.erase(0, amount.find_first_of("-0123456789"));
    const size_t dot = amount.find('.');
    if (dot == std::string::npos) return Figure{};
    f.cents = std::atol(amount.substr(0, dot).c_str()) * 100 + std::atol(amount.substr(dot + 1, 2).c_str());
    return f;
}

struct SizeCase {
    const char* what;
    long count;  // records, or -1 / -2 (see BuildBatch)
    long firstSequence;
    long eachCents = 0;  // the amount of every sale; 0: amounts that vary
};

class ReportBatchSizes : public test::StartedEngine, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ReportBatchSizes, PrintedCountAndTotalEqualTheBatch) {
    const SizeCase& c = GetParam();
    // The demonstration setup, with the credit report offered in its credit
    // group as the shipped report forms offer it.
    {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const size_t end = rec.find("\"END\"");
        ASSERT_NE(end, std::string::npos);
        rec.insert(end, "\"K1\",\"A:RC CREDIT REPORT,HRD RPS SDT EDT STM ETM SUM TAG\"\n");
        std::ofstream(File("NORVALEX.REC"), std::ios::binary) << rec;
    }
    StartOrFail();
    const std::string date = nvx::ProcFetch(nvx::CurrentDate);
    const Built batch = BuildBatch(c.count, c.firstSequence, c.eachCents, date);
    if (c.count == -1) ASSERT_LE(batch.text.size(), kReadBlock);
    if (c.count == -2) ASSERT_GT(batch.text.size(), kReadBlock);
    {
        std::ofstream out(File("NORDEMOV.000"), std::ios::binary);
        out << batch.text;
    }
    const std::string answer = Request("\"RC\",\"RC.PRN\",\"Y\"");
    ASSERT_EQ(answer.substr(0, 1), "Y") << answer;

    // The sale's row takes the name of its code, not its host's message code.
    Figure sale, total;
    int sales = 0;
    for (const std::string& l : test::TextLines(test::ReadFile(File("RC.PRN")))) {
        if (l.size() < 36) continue;
        if (l.rfind("SALE ", 0) == 0) {
            sale = Read(l);
            ++sales;
        }
        if (l.rfind("  Total", 0) == 0) total = Read(l);
    }
    EXPECT_EQ(sales, 1);
    EXPECT_EQ(sale.count, batch.count);
    EXPECT_EQ(sale.cents, batch.cents);
    EXPECT_EQ(total.count, batch.count);
    EXPECT_EQ(total.cents, batch.cents);
}

const SizeCase kSizeCases[] = {
    {"one record", 1, 1},
    {"one full page of the listing", 39, 1},
    {"one record past a page", 40, 1},
    {"last record inside the read block", -1, 1},
    {"first record across the read block", -2, 1},
    {"sequence from five to six digits", 4, 99998},
    {"total past the 32-bit range of cents", 3, 1, 999999999},
    {"total far past the 32-bit range of cents", 40, 1, 999999999},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ReportBatchSizes, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& i) {
                             std::string out;
                             for (const char* p = i.param.what; *p; ++p)
                                 out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return out;
                         });

}  // namespace
