// The VAT of a purchase-card form and the amounts of its amount group.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "core/runtime_test_support.h"
#include "devices/entry_screen_helpers.h"

namespace {

class EntryScreenHelpers : public test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::ProcStoreNum(1, nvx::AmountField);
        nvx::ProcStoreNum(-1, nvx::ExtraAmountField);
        nvx::ProcStoreNum(1, nvx::PurchaseCardFlag);
        nvx::ProcStoreNum('^', nvx::InstallCode1);
    }
};

struct VatCase {
    const char* amount;
    const char* rate;
    const char* includes;  // slot 383
    const char* vat;
};

TEST_F(EntryScreenHelpers, VatOfTheAmountAtTheRate) {
    const VatCase cases[] = {
        {"123.45", "17.50", "0", "21.61"}, {"123.45", "17.50", "1", "18.39"},
        {"100.00", "20.00", "0", "20.00"}, {"100.00", "20.00", "1", "16.67"},
        {"0.00", "20.00", "0", "0.00"},
    };
    for (const VatCase& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " at " + c.rate + " includes " + c.includes);
        nvx::ClearFieldSlots();
        nvx::PutField(std::string("<VA2>") + c.rate, 0);
        nvx::PutField(c.amount, 1);
        nvx::ProcStore(c.includes, nvx::Option11Flag);
        nvx::ComputeVatField(2);
        EXPECT_EQ(nvx::GetField(2), c.vat);
    }
}

TEST_F(EntryScreenHelpers, NoVatWithoutAPurchaseCardOrARate) {
    nvx::PutField("<VA2>20.00", 0);
    nvx::PutField("100.00", 1);
    nvx::ProcStoreNum(0, nvx::PurchaseCardFlag);
    nvx::ComputeVatField(2);
    EXPECT_EQ(nvx::GetField(2), "0.00");
    // Without a rate field, and for a field number below 1, nothing is written.
    nvx::ProcStoreNum(1, nvx::PurchaseCardFlag);
    nvx::PutField("", 0);
    nvx::PutField("", 2);
    nvx::ComputeVatField(2);
    EXPECT_EQ(nvx::GetField(2), "");
    nvx::PutField("<VA2>20.00", 0);
    nvx::ComputeVatField(0);
    EXPECT_EQ(nvx::GetField(0), "<VA2>20.00");
}

TEST_F(EntryScreenHelpers, AmountGroupTotals) {
    nvx::PutField("100.00", 1);
    nvx::PutField("20.00", 2);
    const struct {
        int32_t a;
        const char* includes;
        const char* item;
        const char* total;
    } cases[] = {
        {1, "0", "2000", "10000"},   // on the amount field: the base alone
        {2, "0", "2000", "12000"},   // after it: base and item
        {2, "1", "-2000", "10000"},  // the amount includes the VAT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        nvx::ProcStore(c.includes, nvx::Option11Flag);
        std::string base, item, total;
        nvx::ShowAmountTotal(c.a, 2, base, item, total);
        EXPECT_EQ(base, "10000");
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(total, c.total);
    }
}

}  // namespace
