// A sale of a purchase card whose card-range record asks for line items,
// sent through the library entry with its line records on the lines after
// the sale: the sale is held with them, authorized as one transaction, and
// the batch holds the sale followed by its line records. The engine is
// started on the demonstration directory with a merchant of line-item level
// and a record file of these forms (switch Q).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/message_table.h"
#include "line_item_merchant.h"
#include "support/demo_host.h"
#include "support/started_engine.h"
#include "txn/txn.h"

namespace {

// The demonstration's "Visa Purchase" range asks for line items; plain Visa
// does not.
const char* const kPurchaseCard = "4485000000000006";
const char* const kPlainCard = "4111111111111111";

std::string Sale(const std::string& card, const std::string& amount) {
    return "\"C1\",\"" + card + "\",\"1210\",\"" + amount + "\",\"1\"";
}

std::string Item(int k) {
    return "\"P1\",\"" + std::to_string(k) + "\",\"" + std::to_string(k) + ".25\"";
}

std::string WithLines(const std::string& first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& l : lines) text += "\r\n" + l;
    return text;
}

std::vector<std::string> Items(int count) {
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) out.push_back(Item(k));
    return out;
}

class HeldRecordsTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        test::PrepareLineItemMerchant(dir.path());
        StartOrFail(test::kLineItemSwitches);
        batch = File("NORDEMOV.000");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    std::vector<nvx::BatchValues> Records() const {
        if (!std::filesystem::exists(batch)) return {};
        return test::OpenBatchRecords(batch);
    }

    nvx::ProcessorModule previous = nullptr;
    std::string batch;
};

struct HeldCase {
    const char* what;
    int items;
};

// The sale comes first in the batch, its last field counting its line
// records, and the line records follow it in the order they were sent.
TEST_F(HeldRecordsTest, SaleIsAuthorizedOnceAndItsLineRecordsFollowItInTheBatch) {
    const HeldCase cases[] = {{"no line records", 0}, {"two", 2}, {"the most a sale takes", 99}};
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Records().size();
        const std::string answer = Request(WithLines(Sale(kPurchaseCard, "12.50"), Items(c.items)));
        ASSERT_EQ(answer.substr(0, 1), "Y") << answer;
        const std::vector<nvx::BatchValues> records = Records();
        ASSERT_EQ(records.size(), before + 1 + static_cast<size_t>(c.items));
        const nvx::BatchValues& sale = records[before];
        EXPECT_EQ(sale[0], "C1");
        EXPECT_EQ(sale[3], "12.50");
        if (c.items > 0) EXPECT_EQ(sale[4], " " + std::to_string(c.items));
        for (int k = 1; k <= c.items; ++k) {
            const nvx::BatchValues& item = records[before + static_cast<size_t>(k)];
            EXPECT_EQ(item[0], "P1");
            EXPECT_EQ(item[1], std::to_string(k));
            EXPECT_EQ(item[2], std::to_string(k) + ".25");
        }
        // Once answered, the card number is in no file but the batch: the
        // held-record file that carried the sale is emptied.
        for (const auto& entry : std::filesystem::directory_iterator(File(""))) {
            if (!entry.is_regular_file() || entry.path() == std::filesystem::path(batch)) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find(kPurchaseCard), std::string::npos) << entry.path();
        }
    }
}

// Requests whose line records cannot all be held are refused whole: the
// batch takes neither the sale nor any of its lines.
TEST_F(HeldRecordsTest, LineRecordsThatCannotBeHeldRefuseTheWholeRequest) {
    struct BadCase {
        const char* what;
        std::string text;
    };
    const BadCase cases[] = {
        {"more line records than a sale takes", WithLines(Sale(kPurchaseCard, "12.50"), Items(100))},
        {"a line that is too long",
         WithLines(Sale(kPurchaseCard, "12.50"), {Item(1), "\"P1\",\"" + std::string(600, '7') + "\",\"1.00\""})},
        {"a line that is no line record",
         WithLines(Sale(kPurchaseCard, "12.50"), {Item(1), Sale(kPurchaseCard, "3.00")})},
        {"a line-item code that is not enabled", WithLines(Sale(kPurchaseCard, "12.50"), {"\"P7\",\"1\",\"1.00\""})},
        {"a record after the line that ends the collection",
         WithLines(Sale(kPurchaseCard, "12.50"), {"\"P3\",\"1\",\"1.00\"", Item(2)})},
        {"a card that takes no line items", WithLines(Sale(kPlainCard, "12.50"), Items(2))},
        {"a line record with line records", WithLines(Item(1), Items(2))},
    };
    // One sale before, so that a batch exists to stay unchanged.
    ASSERT_EQ(Request(Sale(kPlainCard, "1.00")).substr(0, 1), "Y");
    const std::string invalid = "N" + nvx::MessageText(166);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<nvx::BatchValues> before = Records();
        EXPECT_EQ(Request(c.text), invalid);
        EXPECT_EQ(Records(), before);
    }
}

// A sale without line records after one with them carries none of the
// earlier sale's lines into the batch.
TEST_F(HeldRecordsTest, NextSaleTakesNoneOfTheEarlierLineRecords) {
    const std::string first = Request(WithLines(Sale(kPurchaseCard, "12.50"), Items(3)));
    ASSERT_EQ(first.substr(0, 1), "Y") << first;
    const size_t before = Records().size();
    ASSERT_EQ(Request(Sale(kPurchaseCard, "7.00")).substr(0, 1), "Y");
    const std::vector<nvx::BatchValues> records = Records();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back()[0], "C1");
    EXPECT_EQ(records.back()[3], "7.00");
}

}  // namespace
