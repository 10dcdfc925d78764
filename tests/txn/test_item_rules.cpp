// The item rules of purchase-card and keyed forms, through the exported
// entry on an engine started with a record file of such forms (switch Q).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/started_engine.h"
#include "txn/txn.h"

namespace {

constexpr int32_t kDemoProcessor = '^';

void ApprovingProcessor() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) nvx::ProcStore("AP123456", nvx::ResultText);
}

std::vector<nvx::BatchValues> Records(const std::string& name) {
    nvx::BatchFileReader reader(name);
    nvx::BatchValues values;
    reader.Next(values, false);
    std::vector<nvx::BatchValues> out;
    while (reader.Next(values, true)) out.push_back(values);
    return out;
}

class ItemRulesTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(kDemoProcessor, &ApprovingProcessor);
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
        batch = File("NORDEMOA.000");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kDemoProcessor, previous);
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
        {"purchase card", R"("C1","4485000000000007","3012","100.00","20.00","")", "YAP123456",
         "20.00", "20.00"},
        {"VAT below a cent", R"("C1","4485000000000007","3012","0.04","17.50","")", "YAP123456",
         "17.50", "0.01"},
        {"other card", R"("C1","4111111111111111","3012","100.00","20.00","")", "YAP123456", "0.00",
         "0.00"},
        {"group over the maximum", R"("C1","4485000000000007","3012","9000.00","20.00","")",
         "NINVALID AMOUNT", nullptr, nullptr},
        {"amount alone below it", R"("C1","4485000000000007","3012","9000.00","0.00","")",
         "YAP123456", "0.00", "0.00"},
    };
    for (const VatCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Records(batch).size();
        EXPECT_EQ(Request(c.line), c.answer);
        const auto records = Records(batch);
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
        EXPECT_EQ(Request(c.line), "YAP123456");
        const std::string letters = nvx::ProcFetch(nvx::EntryMethodLetters);
        EXPECT_EQ(!letters.empty() && letters.back() == '-', c.marked) << letters;
    }
}

}  // namespace
