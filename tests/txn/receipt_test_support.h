// Shared set-up of the receipt tests: a fresh engine in a scratch directory
// that is both the program and the data directory, the shipped message
// files, a processor module that prints no receipt of its own, and a sale
// whose receipt the tests print.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/codes_menu_tables.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "txn/printer_backend.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_ctag_lines.h"
#include "txn/receipt_printer.h"
#include "txn/receipt_printing.h"

namespace test {

// Ends a line at each '\n' and drops one '\r' before it. A last piece without '\n' is kept only if
// it is not empty, and keeps its '\r'. So "A\r\n\r\nB" gives "A", "" and "B", and a text that ends
// in a line break gives no empty line after it.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// What the fake module of processor code "Q" was asked, and what it answers.
struct FakeModule {
    // The accessors return function-local statics because Entry is registered as a plain function
    // and has no object to keep state in. The statics outlive a test, so SetUp empties them before
    // it registers the module.
    static std::vector<int32_t>& Ops() {
        static std::vector<int32_t> ops;
        return ops;
    }
    static std::string& OwnReceipt() {
        static std::string text;
        return text;
    }
    static std::string& ReceiptAmount() {
        static std::string text;
        return text;
    }
    // Notes the operation codes in the order of the calls. Operations 37 and 16 answer through
    // ResultText with whatever text the test has set by then; other operations leave ResultText as
    // it was.
    static void Entry() {
        int32_t op = nvx::ProcFetchNum(nvx::OpCode);
        Ops().push_back(op);
        if (op == 37) nvx::ProcStore(OwnReceipt(), nvx::ResultText);
        if (op == 16) nvx::ProcStore(ReceiptAmount(), nvx::ResultText);
    }
};

// Swaps process-wide state (clock, receipt services, the module of 'Q') in SetUp and puts it back
// in TearDown. SetUp does not call FixtureSale; a test that needs the sale calls it and can then
// change single slots before printing.
class ReceiptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        // Kept for TearDown before an empty set replaces it, so no test prints through services
        // another one installed.
        saved = nvx::GetReceiptServices();
        nvx::SetReceiptServices(nvx::ReceiptServices{});
        FakeModule::Ops().clear();
        FakeModule::OwnReceipt().clear();
        FakeModule::ReceiptAmount().clear();
        previous = nvx::RegisterProcessorModule('Q', &FakeModule::Entry);
        WriteFile(dir.file("NORVALEX.MSG"), ReadFile(std::string(NVX_DATA_DIR) + "/NORVALEX.MSG"));
        WriteFile(dir.file("NORVALEX.MSH"), ReadFile(std::string(NVX_DATA_DIR) + "/NORVALEX.MSH"));
        nvx::ProcStore(dir.path() + "/", nvx::ProgramDir);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
        nvx::ProcStoreNum(2, nvx::DebugMode);  // engine log into the trace file only
    }
    void TearDown() override {
        nvx::RegisterProcessorModule('Q', previous);
        nvx::SetReceiptServices(saved);
        nvx::ResetEngineForTests();
        // The clock is a member of the fixture and dies with it, so its address must be withdrawn
        // here, after the last engine call.
        platform::SetClock(nullptr);
    }

    std::string Log() { return ReadFile(dir.file("DBG")); }

    // Sets up a card sale as the transaction program leaves it once the
    // host approved it.
    void FixtureSale() {
        using namespace nvx;
        ProcStore("NORVALEX CORNER STORE", MerchantId);
        ProcStore("12 MAIN STREET", MerchantId + 1);
        ProcStore("SPRINGFIELD IL 62701", MerchantId + 2);
        ProcStore("217-555-0100", MerchantId + 3);
        ProcStore("STORE 0042", ResultText);
        // Follows the store into ResultText directly above. The same slot takes the menu entry
        // further down, so each store must stay with the calls behind it.
        KeyedText(-5, 0);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("THANK YOU FOR SHOPPING", ReceiptHeaderText);
        ProcStore("03-05-2003", TxnDate);
        ProcStore("10:05:09", TxnTime);
        ProcStore("VISA", CardName);
        // The menu entry of the sale.
        int32_t m = 0;
        MenuText(m, -2, 0);
        ProcStore("1 C1 Sale|A", ResultText);
        MenuText(m, 0, 0);
        MenuText(m, -1, 0);
        ProcStoreNum(0, MenuRow);
        ProcStoreNum(0, MenuColumn);
        ProcStore("Y", YesLetter);
        ProcStoreNum(-1, AuthOK);
        ProcStore("C1", RequestText);
        PutField("CLERK1", 0);
        PutField("4111111111111111", 1);
        PutField("1205", 2);
        PutField("25.00", 3);
        // These slots hold field positions, not values: 1, 2 and 3 point at the card number,
        // expiry and amount put above. The -1 of the two other amounts is no position, so the sale
        // has neither.
        ProcStoreNum(1, AccountField);
        ProcStoreNum(2, ExpiryField);
        ProcStoreNum(3, AmountField);
        ProcStoreNum(-1, Amount2Field);
        ProcStoreNum(-1, ExtraAmountField);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(1, TxnType);
        ProcStore("000123", SequenceNumber);
        ProcStore("APPROVED 123456", ResponseText);
        ProcStore("123456Y APPROVED", AnswerText);
        ProcStore("..", DecimalChar);
        ProcStore("USD", CurrencyText);
        ProcStoreNum('Q', ProcessorCode);
        ProcStoreNum(1, ReceiptLayout);
        ProcStoreNum(1, PrinterType);
        ProcStoreNum(1, ReceiptCopies);
        ProcStore("A", ReceiptKind);
        // The printer is a file in the scratch directory, so a test can read back what was
        // printed.
        ProcStore(dir.file("RECEIPT.PRN"), SecondPrinterName);
        ProcStore(dir.file("NORVA001.ANS"), RequestCompanion);
        WriteFile(dir.file("RCPTHEAD.TXT"), "*** SALES RECEIPT ***\r\n");
        WriteFile(dir.file("RECEIPT.00Q"),
                  "CARDHOLDER WILL PAY CARD ISSUER\r\nABOVE AMOUNT PURSUANT TO\r\nCARDHOLDER "
                  "AGREEMENT\r\n");
        WriteFile(dir.file("NORVALEX.FTR"), "PLEASE KEEP THIS RECEIPT\r\n");
    }

    TempDir dir;
    // 5 March 2003, 10:05:09 UTC, the same moment as TxnDate and TxnTime in FixtureSale; change
    // them together.
    platform::ManualClock clock{1046858709};
    nvx::ReceiptServices saved;
    nvx::ProcessorModule previous = nullptr;
};

}  // namespace test
