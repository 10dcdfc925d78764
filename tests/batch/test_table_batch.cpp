// Table-format (dBase III) batches written by a dBase writer from the npm
// registry, transmitted by "BT" naming the table: every column reaches the
// processor as the request field it stands for, a deleted record is never
// sent, each sent record is marked in the table, and a table whose header
// claims more than the file holds is refused before anything goes out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/dbase_table.h"
#include "transmit_fixture.h"

namespace {

using test::SaleLine;

class TableBatch : public test::TransmitTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(peers::TableWriterMissing(), "");
        TransmitTest::SetUp();
        StartOrFail("-D");
        spec.columns = {{"CODE", 2}, {"ACCOUNT", 19}, {"EXPIRY", 4}, {"AMOUNT", 10}, {"CVV", 4}, {"ZIP", 5}};
        spec.records = {{"C1", "4111111111111111", "1230", "10.00", "123", "12345"},
                        {"C1", "4012888888881881", "1230", "11.00", "456", "23456"},
                        {"C1", "5555555555554444", "1230", "12.50", "789", "34567"},
                        {"C1", "5105105105105100", "1230", "7.25", "1234", "45678"}};
    }
    // Writes the table as NORDEMO.TMP; the writer's own reading back must
    // see what the test asked for.
    void WriteTable() {
        std::string report;
        ASSERT_TRUE(peers::WriteTable(File("NORDEMO.TMP"), spec, report)) << report;
        ASSERT_NE(report.find("\"records\":" + std::to_string(spec.records.size())), std::string::npos) << report;
    }

    peers::TableSpec spec;
};

TEST_F(TableBatch, ColumnsReachTheProcessorAndDeletedRecordsStayBehind) {
    struct Case {
        const char* name;
        std::vector<int> deleted;
    } cases[] = {
        {"none deleted", {}},
        {"second deleted", {1}},
        {"first and last deleted", {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        spec.deleted = c.deleted;
        WriteTable();
        const std::string answer = Request(R"("BT","","NORDEMO.TMP")");
        EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        std::vector<std::vector<std::string>> expected;
        for (size_t r = 0; r < spec.records.size(); ++r)
            if (std::find(c.deleted.begin(), c.deleted.end(), static_cast<int>(r)) == c.deleted.end())
                expected.push_back(spec.records[r]);
        std::string sent;
        for (const std::string& a : Accounts()) sent += a + " ";
        ASSERT_EQ(seen.size(), expected.size()) << sent << answer;
        for (size_t r = 0; r < expected.size(); ++r)
            for (size_t k = 1; k < spec.columns.size(); ++k) {
                std::string want = expected[r][k];
                // This processor takes the expiry year first.
                if (spec.columns[k].name == "EXPIRY") want = want.substr(2) + want.substr(0, 2);
                EXPECT_EQ(seen[r][k - 1], want) << "record " << r << " column " << spec.columns[k].name;
            }
        // Every sent record carries its mark in the table; a deleted one
        // keeps its flag and its code.
        const std::string table = test::ReadFile(File("NORDEMO.TMP"));
        ASSERT_GT(table.size(), 12u);
        const size_t header = static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8;
        size_t recordLength = 1;
        for (const auto& col : spec.columns) recordLength += static_cast<size_t>(col.size);
        ASSERT_GE(table.size(), header + recordLength * spec.records.size());
        for (size_t r = 0; r < spec.records.size(); ++r) {
            const size_t at = header + r * recordLength;
            const bool deleted =
                std::find(c.deleted.begin(), c.deleted.end(), static_cast<int>(r)) != c.deleted.end();
            EXPECT_EQ(table[at], deleted ? '*' : ' ') << "record " << r;
            EXPECT_EQ(table.substr(at + 1, 2), deleted ? "C1" : "X1") << "record " << r;
        }
    }
}

TEST_F(TableBatch, AHeaderThatDoesNotFitItsFileIsRefusedAndNothingSent) {
    struct Case {
        const char* name;
        size_t keep;  // bytes of the written table kept
    } cases[] = {
        {"last record cut short", 0},
        {"records gone", 1},
        {"descriptors cut", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        WriteTable();
        const std::string path = File("NORDEMO.TMP");
        const auto size = std::filesystem::file_size(path);
        const size_t header = 32 + 32 * spec.columns.size() + 1;
        const size_t keep[] = {static_cast<size_t>(size) - 5, header + 1, 32 + 40};
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep[c.keep])), 0);
        const std::string answer = Request(R"("BT","","NORDEMO.TMP")");
        EXPECT_EQ(answer.substr(0, 1), "N") << answer;
        EXPECT_NE(answer.find("INVALID REQUEST"), std::string::npos) << answer;
        EXPECT_TRUE(seen.empty());
    }
}

}  // namespace
