// The UK receipt (operation 37) printed on a plain file: a keyed debit sale
// with cash back against a reviewed golden copy; the card number shown by
// its last four digits only and no expiry on any receipt; a declined sale,
// the start date and the card-not-present mark.
#include <filesystem>

#include "hosts/uk/proc55.h"
#include "support/receipt_print.h"
#include "uk_test_support.h"

namespace {

using namespace uk_test;
using namespace nvx;
using test::FormField;

std::string UkReceiptFixture(const std::string& name) {
    return test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name);
}

const std::string kUkReceiptCard = "6759001234567890";

class UkReceipt : public UkUnitTest {
  protected:
    void SetUp() override {
        UkUnitTest::SetUp();
        test::SetMerchantLines("DEMO STORE", "1 MAIN STREET", "SPRINGFIELD, IL 62701", "555-0100");
        ProcStore("WELCOME", ReceiptHeaderText);
        ProcStore("02-03-2005", TxnDate);
        ProcStore("10:00:00", TxnTime);
        ProcStore("SWITCH", CardName);
        test::SetMenuEntry("1 C1 SALE|A");
        ProcStoreNum(40, LineWidth);
        ProcStoreNum(95, FillCharCode);
        ProcStoreNum(1, ReceiptLayout);
        ProcStoreNum(1, PrinterType);
        ProcStore("A", ReceiptKind);
        ProcStore("", CurrencyText);
        ProcStoreNum(-1, AuthorizeOKStore);
        ProcStore(Range("SW", "02"), BinRecord);
        ProcStore("0NVXUK00100011200" "0A11111" "\x1c" "1750" "\x1c" "AUTH CODE:A11111" "\x1c",
                  ResponseText);
        test::WriteFile(dir.file("RECEIPT.01a"), "CARDHOLDER COPY\r\n");
        test::WriteFile(dir.file("NORVALEX.TRL"), "PLEASE CALL AGAIN\r\n");
    }
    void KeyedDebit(const std::string& cashback) {
        ProcStoreNum(2, PaymentType);
        test::LayOutRequest({{kUkReceiptCard, 1}, {"0512", 2}, {"12.50", 3}, {cashback, 8},
                             {"01", 99, "CmI"}, {"", 99, "Cmp"}});
    }
    std::vector<std::string> Print() {
        return test::PrintedLines(dir.file("RECEIPT.PRN"), [] { EXPECT_EQ(Op(37), "X"); });
    }
    static std::string Joined(const std::vector<std::string>& lines) { return test::JoinedLines(lines); }
};

TEST_F(UkReceipt, KeyedDebitWithCashBackIsTheGoldenReceipt) {
    KeyedDebit("5.00");
    EXPECT_EQ(Joined(Print()), UkReceiptFixture("receipt_uk_debit_cashback.golden"));
}

// No receipt holds more of the card number than its last four digits, nor
// the expiry date; what the clerk keyed shows as "KEYED" (and " CNP" when
// the card was not present); a start date of a start-date card shows as
// MM/YY instead of the issue number.
TEST_F(UkReceipt, CardDataAndEntryMarks) {
    const struct {
        const char* name;
        int32_t kind;
        std::string present;
        std::string format;
        std::string start;
        const char* line;
    } cases[] = {
        {"debit", 2, "", "02", "", "KEYED"},
        {"credit, not present", 1, "Y", "02", "", "KEYED CNP"},
        {"start-date card", 1, "", "04", "0104", "START DATE: 01/04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.kind, PaymentType);
        ProcStore(Range("SW", c.format), BinRecord);
        test::LayOutRequest({{kUkReceiptCard, 1}, {"0512", 2}, {"12.50", 3}, {"", 8},
                             {"01", 99, "CmI"}, {c.present, 99, "Cmp"}, {c.start, 99, "exp"}});
        const std::string all = Joined(Print());
        EXPECT_EQ(all.find("675900"), std::string::npos) << all;
        EXPECT_NE(all.find("CARD NO. XXXXXXXXXXXX7890"), std::string::npos) << all;
        EXPECT_EQ(all.find("0512"), std::string::npos) << all;
        EXPECT_EQ(all.find("12/05"), std::string::npos) << all;
        EXPECT_NE(all.find("\n" + std::string(c.line) + "\n"), std::string::npos) << all;
    }
}

// A declined sale: the reply line, six blank lines, and nothing after:
// no receipt text, no signature block, no closing banner.
TEST_F(UkReceipt, DeclinedSaleEndsAfterTheReply) {
    KeyedDebit("");
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore("0NVXUK00100011205" "0" "\x1c" "1250" "\x1c" "NOT AUTHORISED" "\x1c", ResponseText);
    const std::vector<std::string> lines = Print();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[lines.size() - 7], "NOT AUTHORISED");
    for (size_t i = lines.size() - 6; i < lines.size(); ++i) EXPECT_EQ(lines[i], "");
    const std::string all = Joined(lines);
    EXPECT_EQ(all.find("CARDHOLDER COPY"), std::string::npos);
    EXPECT_EQ(all.find("THANK YOU"), std::string::npos);
}

}  // namespace
