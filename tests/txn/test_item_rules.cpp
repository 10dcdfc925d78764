// The item rules of purchase-card and keyed forms, through the exported
// entry on an engine started with a record file of such forms (switch Q).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "support/demo_host.h"
#include "support/started_engine.h"
#include "txn/amount_rules.h"
#include "txn/txn.h"

namespace {

using test::kApproved;

// Above the floor limit the generator's approval code (the time) leads the
// module's reply, which carries no approval word of its own: declined.
const char* const kDeclinedAboveFloor = "N100509AP123456";

class ItemRulesTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        std::filesystem::copy(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/ITEMS.REC",
                              File("ITEMS.REC"));
        // A range of cards of type "VO" before the general Visa range.
        std::string ranges = test::ReadFile(File("NORVALEX.BIN"));
        ranges =
            R"("BT","Visa Other","VISA OTHER","VO","00","00","00","1","C","C","0","431940","4319409999999999","VISA OTHER","50","","","")"
            "\r\n" +
            ranges;
        test::WriteFile(File("NORVALEX.BIN"), ranges);
        StartOrFail("-D -QITEMS.REC");
        batch = File("NORDEMOV.000");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    nvx::ProcessorModule previous = nullptr;
    std::string batch;
};

struct VatCase {
    const char* what;
    const char* line;
    const char* answer;
    const char* rate;  // fields 3 and 4 of the stored record
    const char* vat;
};

// The VAT field is computed from the amount at the rate for a purchase card,
// 0.00 for any other card; the group's total (amount and VAT) must stay below
// the maximum amount of the settings (9999.00).
TEST_F(ItemRulesTest, PurchaseCardVatAndGroupTotal) {
    const VatCase cases[] = {
        {"purchase card", R"("C1","4485000000000007","3012","100.00","20.00","")",
         kDeclinedAboveFloor, "20.00", "20.00"},
        {"VAT below a cent", R"("C1","4485000000000007","3012","0.04","17.50","")", kApproved,
         "17.50", "0.01"},
        {"other card", R"("C1","4111111111111111","3012","100.00","20.00","")", kDeclinedAboveFloor,
         "0.00", "0.00"},
        {"group over the maximum", R"("C1","4485000000000007","3012","9000.00","20.00","")",
         "NINVALID AMOUNT", nullptr, nullptr},
        {"amount alone below it", R"("C1","4485000000000007","3012","9000.00","0.00","")",
         kDeclinedAboveFloor, "0.00", "0.00"},
    };
    for (const VatCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = test::OpenBatchRecords(batch).size();
        EXPECT_EQ(Request(c.line), c.answer);
        const auto records = test::OpenBatchRecords(batch);
        if (!c.vat) {
            EXPECT_EQ(records.size(), before);
            continue;
        }
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back()[4], c.rate);
        EXPECT_EQ(records.back()[5], c.vat);
    }
}

// A card of type "VO" typed in marks its entry method ("-") for the entry
// to ask how the card was taken; swiped, or of another type, it does not.
TEST_F(ItemRulesTest, TypedVoCardMarksItsEntryMethod) {
    const struct {
        const char* line;
        bool marked;
    } cases[] = {
        {R"("CK","4319400000000004","K","3012","10.00")", true},
        {R"("CK","4319400000000004","K","3012;4319400000000004=30121010000000000888?","10.00")",
         false},
        {R"("CK","4111111111111111","K","3012","10.00")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Request(c.line), kApproved);
        const std::string letters = nvx::ProcFetch(nvx::EntryMethodLetters);
        EXPECT_EQ(!letters.empty() && letters.back() == '-', c.marked) << letters;
    }
}

// The amount rules of stored lodging records, which a file run checks again:
// in run "C" the extra charges follow the amount (what was charged before is
// the third part of slot 48), in run "Y" the amount follows the extra
// charges, and in run "X" the departure follows from the amount at the room
// rate.
TEST_F(ItemRulesTest, StoredLodgingRecordRules) {
    const std::string codes = nvx::ProcFetch(nvx::TxCodeTable);
    const size_t at = codes.find("CL");
    ASSERT_NE(at, std::string::npos);
    nvx::ClearFieldSlots();
    nvx::ProcStore("CL", nvx::RequestText);
    nvx::ProcStoreNum(static_cast<unsigned char>(codes[at + 2]), nvx::MenuRow);
    nvx::ProcStoreNum(static_cast<unsigned char>(codes[at + 3]), nvx::MenuColumn);
    int32_t mode = 0;
    nvx::Showf(mode);
    const int32_t amount = nvx::ProcFetchNum(nvx::AmountField);
    ASSERT_EQ(amount, 2);
    const struct {
        int32_t run;
        int32_t item;
        const char* amountText;
        const char* cmeText;
        int32_t field;      // the field the rule fills
        const char* value;  // what it holds afterwards
    } cases[] = {
        {'C', 2, "100.00", "", 3, "65.00"},  // 100.00 - 40.00 charged + 5.00 saved
        {'C', 2, "30.00", "", 3, "5.00"},    // below what was charged: the saved charges
        {'Y', 3, "", "12.50", 2, "52.50"},   // 40.00 charged + 12.50
        {'X', 2, "300.00", "", 6, ""},       // three nights from the 5th of March
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.run));
        nvx::PutField("4111111111111111", 0);
        nvx::PutField("3012", 1);
        nvx::PutField(c.amountText, 2);
        nvx::PutField(c.cmeText, 3);
        nvx::PutField("03-05-2003", 4);
        nvx::PutField("100.00", 5);
        nvx::PutField("", 6);
        nvx::ProcStore("5.00", nvx::EntryField0Copy + 3);
        nvx::ProcStore("Ax~y~4000", nvx::TxnStatus);
        nvx::ProcStoreNum(c.run, nvx::RunMode);
        int32_t item = c.item;
        std::string text = nvx::GetField(item);
        std::string amountOut;
        EXPECT_EQ(nvx::AmountItemRule(item, text, amountOut), 0);
        if (c.run == 'X') {
            EXPECT_EQ(nvx::DateDigits(nvx::GetField(6)), "030803") << nvx::GetField(6);
        } else {
            EXPECT_EQ(nvx::GetField(c.field), c.value);
        }
    }
}

// A stored level-1 purchase-card record run again in run "B": its amount
// group may not come to more than the amount it was stored with (message
// 730, the fields shown again with their stored values).
TEST_F(ItemRulesTest, StoredPurchaseGroupAboveItsSavedAmount) {
    const std::string codes = nvx::ProcFetch(nvx::TxCodeTable);
    const size_t at = codes.find("C1");
    ASSERT_NE(at, std::string::npos);
    const struct {
        const char* saved;
        int32_t message;
    } cases[] = {{"90.00", 730}, {"100.00", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        nvx::ClearFieldSlots();
        nvx::ProcStore("C1", nvx::RequestText);
        nvx::ProcStoreNum(static_cast<unsigned char>(codes[at + 2]), nvx::MenuRow);
        nvx::ProcStoreNum(static_cast<unsigned char>(codes[at + 3]), nvx::MenuColumn);
        int32_t mode = 0;
        nvx::Showf(mode);
        nvx::PutField("4485000000000007", 0);
        nvx::PutField("3012", 1);
        nvx::PutField("100.00", 2);
        nvx::PutField("20.00", 3);
        for (int32_t n = 0; n < 5; ++n) nvx::ProcStore("", nvx::EntryField0Copy + n);
        nvx::ProcStore(c.saved, nvx::EntryField0Copy + 2);
        nvx::ProcStore("20.00", nvx::EntryField0Copy + 3);
        nvx::ProcStoreNum(1, nvx::PurchaseCardLevel);
        nvx::ProcStoreNum(1, nvx::PurchaseCardFlag);
        nvx::ProcStoreNum('B', nvx::RunMode);
        int32_t item = 2;
        std::string text = nvx::GetField(item);
        std::string amountOut;
        EXPECT_EQ(nvx::AmountItemRule(item, text, amountOut, 4), c.message);
        EXPECT_EQ(item, 2);
        if (c.message != 0) {
            EXPECT_EQ(nvx::GetField(2), c.saved);
            EXPECT_EQ(nvx::GetField(4), "");
        } else {
            EXPECT_EQ(nvx::GetField(4), "20.00");
        }
    }
    nvx::ProcStoreNum(0, nvx::PurchaseCardLevel);
}

}  // namespace
