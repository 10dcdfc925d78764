// The VAT of a purchase-card form, the amounts of its amount group, the
// lookup tables of the entry fields and the due test of a recurring payment.
#include <gtest/gtest.h>

#include <string>

#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/runtime_test_support.h"
#include "core/tagged_fields.h"
#include "devices/entry_screen_helpers.h"
#include "platform/files.h"
#include "support/shipped_messages.h"
#include "txn/showf.h"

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
        // The share is rounded once from the exact product: 21.60375.
        {"123.45", "17.50", "0", "21.60"},
        {"123.45", "17.50", "1", "18.39"},
        {"100.00", "20.00", "0", "20.00"},
        {"100.00", "20.00", "1", "16.67"},
        {"0.00", "20.00", "0", "0.00"},
        // Half a cent goes up; just below it goes down.
        {"0.10", "5.00", "0", "0.01"},
        {"0.09", "5.00", "0", "0.00"},
        // Amounts whose products leave the 32-bit range.
        {"1234567.89", "17.50", "0", "216049.38"},
        {"9999999.99", "25.00", "1", "2000000.00"},
        // A refund's amount keeps its sign.
        {"-123.45", "17.50", "0", "-21.60"},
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

// ---- Lookup tables -----------------------------------------------------------------

class LookupTables : public test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        test::UseShippedMessages(dir);
        // Two tables: states (shown: blank flag) and colours (not shown),
        // and a third code whose file is missing.
        Message(505, "STE CLRXQQQ ");
        std::string states;
        for (const char* k : {"AL", "AK", "AZ", "CA", "CO", "FL", "GA", "IL", "MA"})
            states += std::string("\"") + k + "\",\"State " + k + "\"\r\n";
        platform::WriteFileAtomic(dir.file("NVXTABLE.STE"), states);
        platform::WriteFileAtomic(dir.file("NVXDATAB.CLR"), "\"R\",\"Red\"\r\n\"G\",\"Green\"\r\n");
        // Request field 3 is a state, field 5 a colour.
        nvx::SetFormText(3, nvx::FormTag, "STE");
        nvx::SetFormText(5, nvx::FormTag, "CLR");
        nvx::SetFormText(7, nvx::FormTag, "AMT");
        int32_t mode = nvx::kLookupLoad;
        std::string value, work;
        int32_t found = 0, notFound = 0;
        nvx::LookupTable(mode, value, work, found, notFound, 0);
    }
    static void Message(int32_t n, const std::string& text) {
        nvx::ProcStore(text, nvx::ResultText);
        nvx::MessageText(-n);
    }
};

TEST_F(LookupTables, LoadKeepsSevenRecordsAndBlanksTablesWithoutRecords) {
    const std::string entries = nvx::ProcFetch(nvx::LookupEntries);
    EXPECT_EQ(entries,
              "~STEAL|State AL~STEAK|State AK~STEAZ|State AZ~STECA|State CA~STECO|State CO"
              "~STEFL|State FL~STEGA|State GA~CLRR|Red~CLRG|Green~");
    EXPECT_EQ(nvx::ProcFetch(nvx::LookupCodes), "STE CLRX    ");
}

TEST_F(LookupTables, ValuesAreCheckedAndCompleted) {
    struct Case {
        int32_t field;
        const char* value;
        const char* valueAfter;
        int32_t position;  // of the code in the list, 0: no table
        bool found;        // description shown in the next field
        int32_t notFound;
        const char* description;
    } cases[] = {
        {3, "CA", "CA", 1, true, 0, "State CA"},
        {3, "", "AL", 1, true, 0, "State AL"},     // the first key fills an empty value
        {3, "MA", "MA", 1, true, 0, "State MA"},   // beyond the kept seven: from the file
        {3, "ZZ", "ZZ", 1, false, 1, ""},          // in no record
        {5, "G", "G", 5, false, 0, "Green"},       // found, but the flag hides it
        {7, "10.00", "10.00", 0, false, 0, ""},    // a field without a table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.value);
        nvx::ClearFieldSlots();
        int32_t mode = 0, found = 0, notFound = 0;
        std::string value = c.value, work;
        nvx::LookupTable(mode, value, work, found, notFound, c.field);
        EXPECT_EQ(mode, c.position);
        EXPECT_EQ(value, c.valueAfter);
        EXPECT_EQ(found != 0, c.found);
        EXPECT_EQ(notFound, c.notFound);
        EXPECT_EQ(work, c.description);
        EXPECT_EQ(nvx::GetField(c.field + 1), c.found ? c.description : "");
    }
}

// ---- Recurring payments -----------------------------------------------------------

struct DueCase {
    const char* today;
    const char* count;
    const char* start;
    const char* frequency;
    const char* paid;
    bool due;
};

TEST(RecurringDue, DueTodayByFrequencyCountAndPayments) {
    const DueCase cases[] = {
        // Monthly from the 20th: one period due, not before its day.
        {"02-10-2003", "12", "01-20-2003", "M", "0", false},
        {"02-20-2003", "12", "01-20-2003", "M", "0", true},
        {"02-20-2003", "12", "01-20-2003", "M", "1", false},
        {"04-10-2003", "12", "01-20-2003", "M", "1", true},  // two periods behind
        // A count of 999 never stops; a count reached always does.
        {"02-20-2013", "999", "01-20-2003", "M", "100", true},
        {"02-20-2003", "3", "01-20-2003", "M", "3", false},
        // Every seven days, and every ten.
        {"01-26-2003", "5", "01-20-2003", "W", "0", false},
        {"01-27-2003", "5", "01-20-2003", "W", "0", true},
        {"01-29-2003", "5", "01-20-2003", "10", "0", false},
        {"01-30-2003", "5", "01-20-2003", "10", "0", true},
        // Yearly, half-yearly, quarterly and every two months.
        {"01-20-2004", "5", "01-20-2003", "Y", "0", true},
        {"12-20-2003", "5", "01-20-2003", "Y", "0", false},
        {"07-20-2003", "5", "01-20-2003", "H", "0", true},
        {"04-19-2003", "5", "01-20-2003", "Q", "0", false},
        {"04-20-2003", "5", "01-20-2003", "Q", "0", true},
        {"03-20-2003", "5", "01-20-2003", "b", "0", true},
        // Twice a month: the 15th and the turn of the month.
        {"01-30-2003", "9", "01-01-2003", "S", "0", false},
        {"02-01-2003", "9", "01-01-2003", "S", "0", true},
        {"02-16-2003", "9", "01-01-2003", "S", "1", true},
        {"02-16-2003", "9", "01-01-2003", "S", "2", false},
        // A start that is no date never falls due.
        {"02-20-2003", "12", "", "M", "0", false},
        {"02-20-2003", "12", "13-45-2003", "M", "0", false},
    };
    platform::ManualClock clock{1046858709};
    platform::SetClock(&clock);
    for (const DueCase& c : cases) {
        nvx::ResetEngineForTests();
        SCOPED_TRACE(std::string(c.today) + " " + c.start + " " + c.frequency + " paid " + c.paid);
        nvx::ProcStore(c.today, nvx::CurrentDate);
        nvx::PutField(c.count, 7);
        nvx::PutField(c.start, 8);
        nvx::PutField(c.frequency, 9);
        nvx::PutField(c.paid, 10);
        int32_t result = 5;
        nvx::RecurringDue(7, result);
        EXPECT_EQ(result, c.due ? -1 : 0);
    }
    nvx::ResetEngineForTests();
    platform::SetClock(nullptr);
}

}  // namespace
