// The Polish receipt (operation 37) printed on a plain file: a keyed sale
// against a reviewed golden copy, the card number by its last four digits
// and no expiry; the lines that change with the request and the reply.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "hosts/pl/proc56.h"
#include "platform/clock.h"
#include "support/receipt_print.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

std::string PlReceiptFixture(const std::string& name) {
    return test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name);
}

class PlReceipt : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStore("..", DecimalChar);
        ProcStoreNum('b', ProcessorCode);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("C1", RequestText);
        ProcStore("000042", SequenceNumber);
        ProcStore("PLHOST01KASA7", ResultText);
        KeyedText(-4, 0);
        test::SetMerchantLines("SKLEP TEST", "UL. DLUGA 1", "00-001 WARSZAWA", "22 123 45 67");
        ProcStore("03-12-2005", TxnDate);
        ProcStore("14:07:09", TxnTime);
        ProcStore("VISA", CardName);
        test::SetMenuEntry("1 C1 SPRZEDAZ|A");
        ProcStoreNum(40, LineWidth);
        ProcStoreNum(95, FillCharCode);
        ProcStoreNum(1, ReceiptLayout);
        ProcStoreNum(1, PrinterType);
        ProcStore("", CurrencyText);
        ProcStore("0PLHOST01004212000" "A12345" "\x1c" "2500" "\x1c", ResponseText);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    std::string Print() {
        return test::JoinedLines(test::PrintedLines(dir.file("RECEIPT.PRN"), [] {
            DispatchProcessor(37);
            EXPECT_EQ(ProcFetch(ResultText), "X");
        }));
    }

    test::TempDir dir;
    platform::ManualClock clock{1110636000};
};

TEST_F(PlReceipt, KeyedSaleIsTheGoldenReceipt) {
    test::LayOutRequest(
        {{"4929123456789012", 1, ""}, {"1205", 2, ""}, {"25.00", 3, ""}, {"ANNA", 99, "CMc"}});
    const std::string all = Print();
    EXPECT_EQ(all, PlReceiptFixture("receipt_pl_sale.golden"));
    EXPECT_EQ(all.find("492912"), std::string::npos);
    EXPECT_EQ(all.find("1205"), std::string::npos);
    EXPECT_EQ(all.find("05/12"), std::string::npos);
}

// Without an account field the account line is left out but the approval
// code stays; a reply too short for one prints the label alone; only a
// sale (type 1) asks to charge the account; with the header switch off the
// merchant lines are left out, "Sprzedawca:" stays first.
TEST_F(PlReceipt, LinesThatChange) {
    const struct {
        const char* name;
        bool account;
        std::string reply;
        int32_t type;
        int32_t header;
        const char* present;
        const char* absent;
    } cases[] = {
        {"no account", false, "0PLHOST01004212000A12345\x1c", 1, 1, "NR AUTORYZACJI: A1234\n", "   ****"},
        {"short reply", true, "0PLHOST0100421200", 1, 1, "NR AUTORYZACJI:\n", "A1234"},
        {"refund", true, "0PLHOST01004212000A12345\x1c", 4, 1, "NR AUTORYZACJI: A1234\n",
         "PROSZE OBCIAZYC MOJE KONTO"},
        {"no header", true, "0PLHOST01004212000A12345\x1c", 1, 0, "Sprzedawca:\n\nDATA", "SKLEP TEST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.account)
            test::LayOutRequest({{"4929123456789012", 1, ""}, {"1205", 2, ""}, {"25.00", 3, ""}});
        else
            test::LayOutRequest({{"25.00", 3, ""}});
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.header, ReceiptLayout);
        const std::string all = Print();
        EXPECT_EQ(all.rfind("Sprzedawca:\n", 0), 0u) << all;
        EXPECT_NE(all.find(c.present), std::string::npos) << all;
        EXPECT_EQ(all.find(c.absent), std::string::npos) << all;
    }
}

}  // namespace
