// The settlement file of processors "A" and "9", driven the way the
// settlement program calls the module (start, one record operation per
// transaction with the write that follows it, the closing write), against
// the golden files written from the record tables and the host's own
// check of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_values.h"
#include "core/text_services.h"
#include "hosts/batch_file/proc23.h"
#include "hosts/shared/amount_widths.h"
#include "peers/hosts/batch_file/batch_file_host.h"
#include "support/engine_dir_test.h"
#include "support/file_contents.h"
#include "support/files_beside.h"
#include "support/golden_bytes.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

struct BatchFileTxn {
    std::string merchantMark;
    std::string reference;
    int32_t type;
    std::string approval;
    std::string addendum1, addendum2;
};

class BatchFileSettle : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1046858709);  // 5 March 2003, 10:05:09
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStore(dir_.path() + "/", DataPath);
        ProcStore("XX1234567890", ResultText);
        KeyedText(-4, 3);
        ProcStore("MER001ABCDEFGHIJAM54321840", ResultText);
        KeyedText(-2, 0);
        ProcStoreNum(0, SettleEntry);
        ProcStore("007", SettleBatchRef);
        ProcStore("000042", NextBatchNumber);
        ProcStore(std::string(), SettleHeader);
        ProcStore("shop one", MerchantId);
        ProcStore("SPRINGFIELD", MerchantCity);
        ProcStore("IL", MerchantState);
        ProcStore(std::string(), MerchantMode);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(0, PurchaseCardLevel);
    }
    std::vector<std::string> Settle(int32_t code, const std::vector<BatchFileTxn>& txns) {
        std::vector<std::string> results;
        auto op = [&](int32_t n) {
            DispatchProcessor(n);
            results.push_back(ProcFetch(ResultText));
        };
        ProcStoreNum(code, ProcessorCode);
        ProcStoreNum(code, SettleProcessorCode);
        ProcStoreNum(0, SettleTextEmpty);
        op(5);
        for (const BatchFileTxn& t : txns) {
            test::LayOutRequest({{t.merchantMark, 99, "MRK"},
                                 {t.reference, 99, "INV"},
                                 {"4111111111111111", 1, "ACT"},
                                 {"3012", 2, "EXP"},
                                 {"12.34", 3, "AMT"},
                                 {t.addendum1, 99, "am2"},
                                 {t.addendum2, 99, "ad2"},
                                 {"", 99, "ad3"},
                                 {"", 99, "ad4"}});
            ProcStoreNum(t.type, TxnType);
            ProcStore(t.approval, StoredApprovalText);
            ProcStore("4111111111111111", CardRouting);
            ProcStore(TodayDate(), TxnDate);
            ProcStoreNum(0, SettleTextEmpty);
            op(18);
            op(19);
        }
        ProcStoreNum(-1, SettleTextEmpty);
        op(19);
        return results;
    }
    std::string TransmitFile() const { return ProcFetch(DataPath) + MessageText(501); }
};

// Class 3's addendum holds the second amount in eight places at 120-127.
// The detail holds the amount with the second amount, and a form's amounts
// take at most 999,999.99 each, so no batch of the engine's requests gets
// past the detail's check with a wider second amount: the addendum's own
// place is proven here, among the amounts the settlement start reads ahead,
// beside the record it guards.
TEST_F(BatchFileSettle, ClassThreeSecondAmountAtTheEdgeOfTheAddendum) {
    ProcStoreNum(Industry::Restaurant, IndustryClass);
    ProcStoreNum('A', ProcessorCode);
    ProcStoreNum('A', SettleProcessorCode);
    ProcStoreNum(0, SettleTextEmpty);
    DispatchProcessor(5);
    const struct {
        const char* second;
        const char* places;  // 120-127 of the addendum; empty: refused
    } cases[] = {{"999999.99", "99999999"}, {"1000000.00", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        test::LayOutRequest({{"4111111111111111", 1, "ACT"},
                             {"3012", 2, "EXP"},
                             {"12.34", 3, "AMT"},
                             {c.second, 5, "AMN"}});
        ProcStore("1234", TxnAmount);
        ProcStore(GetFieldAmount(3), TxnAmount2);
        std::string why;
        for (const hostrec::RecordAmount& a : batchfile::DetailAmounts())
            if (why.empty()) why = hostrec::TooWide(a.place, a.amount());
        if (*c.places == '\0') {
            EXPECT_NE(why.find("second amount (120-127)"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(why, "");
        ProcStoreNum(TxnKind::Sale, TxnType);
        ProcStore("654321", StoredApprovalText);
        ProcStore("4111111111111111", CardRouting);
        ProcStore(TodayDate(), TxnDate);
        DispatchProcessor(18);
        const std::string addendum = ProcFetch(HostRecord);
        ASSERT_EQ(addendum.size(), 200u);
        EXPECT_EQ(addendum.substr(0, 3), "TAA");
        EXPECT_EQ(addendum.substr(111, 16), MessageText(17) + c.places);
    }
}

// The detail holds the tax in six places at 163-168 where its class leaves
// them to it: class 6 writes its rental data there, classes 8 and 12 blank
// them for their own fields. Where the tax stands, 9,999.99 fits and one
// cent more is named; a class whose record carries no tax refuses no
// settlement for it.
TEST_F(BatchFileSettle, TaxIsHeldToItsSixPlacesWhereTheDetailCarriesIt) {
    test::LayOutRequest({{"4111111111111111", 1, "ACT"}, {"3012", 2, "EXP"}, {"12.34", 3, "AMT"}});
    const struct {
        int32_t cls;
        bool carried;
    } classes[] = {{Industry::Retail, true},        {Industry::Restaurant, true},
                   {Industry::Hotel, true},         {Industry::Travel, true},
                   {Industry::AutoRental, false},   {Industry::Airline, false},
                   {Industry::Communication, false}};
    for (const auto& c : classes) {
        for (const char* tax : {"9999.99", "10000.00"}) {
            SCOPED_TRACE(std::to_string(c.cls) + " " + tax);
            ProcStoreNum(c.cls, IndustryClass);
            ProcStore(tax, SummaryTax);
            std::string why;
            for (const hostrec::RecordAmount& a : batchfile::DetailAmounts())
                if (why.empty()) why = hostrec::TooWide(a.place, a.amount());
            const bool named = why.find("tax (163-168)") != std::string::npos;
            EXPECT_EQ(named, c.carried && std::string(tax) == "10000.00") << why;
            if (!named) EXPECT_EQ(why, "");
        }
    }
}

TEST_F(BatchFileSettle, EmptyBatchGivesTheFileTrailerAlone) {
    for (int32_t code : {'A', '9'}) {
        SCOPED_TRACE(static_cast<char>(code));
        const std::vector<std::string> results = Settle(code, {});
        EXPECT_EQ(results.back(), "~");
        const std::string file = test::ReadFile(TransmitFile());
        EXPECT_EQ(file, test::GoldenBytes("A", "settlement_empty_batch.txt"));
        peers::DeviationLog log;
        EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    }
}

TEST_F(BatchFileSettle, TwoMerchantsGiveTwoBatchesEqualToTheGoldenFile) {
    const std::vector<std::string> results =
        Settle('A', {{"~0001~", "INV1", 1, "A12345", "", ""}, {"~0002~", "INV2", 4, "", "LINE ONE", "LINE TWO"}});
    EXPECT_EQ(results.back(), "~");
    const std::string file = test::ReadFile(TransmitFile());
    EXPECT_EQ(peers::RecordKinds(file),
              (std::vector<std::string>{"TBH", "TAB", "TBT", "TBH", "TAB", "TAA", "TBT", "TFS"}));
    EXPECT_EQ(file, test::GoldenBytes("A", "settlement_two_merchants.txt"));
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    // Readable by the owner only; no temporary file left behind.
    struct stat st {};
    ASSERT_EQ(::stat(TransmitFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(test::FilesBeside(TransmitFile()).empty());
}

TEST_F(BatchFileSettle, NegativeNetIsOverpunched) {
    const struct {
        std::string amount;
        std::string field;
    } cases[] = {{"-1234", "00000000123M"}, {"-1230", "00000000123}"}, {"1239", "00000000123I"},
                 {"0", "00000000000{"}};
    for (const auto& c : cases) EXPECT_EQ(FormatAmountField(c.amount, 12), c.field) << c.amount;
}

TEST_F(BatchFileSettle, NewBatchAdvancesTheBatchNumber) {
    const struct {
        std::string before, after;
    } cases[] = {{"009", "010"}, {"999", "000"}};
    for (const auto& c : cases) {
        ProcStore(c.before, SettleBatchRef);
        Settle('A', {{"NEW BATCH", "INV1", 1, "A12345", "", ""}});
        EXPECT_EQ(ProcFetch(SettleBatchRef), c.after) << c.before;
        EXPECT_EQ(MidText(test::ReadFile(TransmitFile()), 36, 3), c.after);
    }
}

TEST_F(BatchFileSettle, AFileThatCannotBeOpenedEndsTheRunWithNothingWritten) {
    // The data directory's name leads through a plain file: no file can be
    // made there.
    const std::string data = ProcFetch(DataPath);
    test::WriteFile(data + "blocked", "x");
    ProcStore(data + "blocked/", DataPath);
    ProcStoreNum(-1, SettleGoOn);
    Settle('A', {{"~0001~", "INV1", 1, "A12345", "", ""}});
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    EXPECT_EQ(test::ReadFile(data + "blocked"), "x");
    EXPECT_TRUE(test::FilesBeside(data + MessageText(501)).empty());
    ProcStore(data, DataPath);
    EXPECT_FALSE(std::filesystem::exists(TransmitFile()));
}

TEST_F(BatchFileSettle, TotalsQueryAddsTheKeyedTotals) {
    // Keys: 30 characters, two halves of 15; offsets 1 5 9 10 11 13 2 go to
    // the first sum, 3 8 17 (17 only reaches into the second half) to the
    // second.
    std::string keys(30, 'z');
    keys[0] = 'a';   // half 0, offset 1: sum A
    keys[2] = 'b';   // half 0, offset 3: sum B
    keys[15] = 'a';  // half 1, offset 1: sum A
    ProcStore(keys, TotalsKeyTable);
    std::string a = "500", b = "70";
    AmountTotals(1, 20, 'a', a);
    AmountTotals(1, 20, 'b', b);
    ProcStoreNum('A', ProcessorCode);
    ProcStoreNum('A', SettleProcessorCode);
    DispatchProcessor(38);
    EXPECT_EQ(TextToNum(ProcFetch(BatchSaleCount)), 1000);
    EXPECT_EQ(TextToNum(ProcFetch(TotalsCount)), 70);
}

}  // namespace
