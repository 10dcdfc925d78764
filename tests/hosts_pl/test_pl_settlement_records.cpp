// The Polish settlement records on the cases of their tables, with the
// values written by hand: the settlement and batch headers, the detail and
// its status letters, the trailer's total with the voided amounts, and the
// picker's order over a settlement.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "hosts/pl/pl_settlement.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

const std::string kPlFs(1, '\x1c');

// The merchant's section-2 text: 7-18 an identifier with blanks and stars
// around it, 19-26 the terminal, 27-28 the country, 29-31, 32-34, 35-38,
// 39-42 and 43-47.
const std::string kPlSetup = "5501  " "  ABCDEF**  " "TERM0001" "pl" "985" "616" "1234" "5678" "00042";

class PlSettleRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore(kPlSetup, MerchantIdText);
        ProcStore("12", SettleBatchRef);
        ProcStore(" Sklep Test", MerchantId);
        ProcStore("Warszawa", MerchantCity);
        ProcStore("5411", 367);
        ProcStore("03-12-2005", TxnDate);  // the configured form, MM-DD-YYYY
        ProcStore("14:07:09", TxnTime);
        ProcStore("4929123456789012", CardRouting);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStore("A", TxnStatus);
        ProcStore("C1", RequestText);
        ProcStore("2500", StoredSecondValue);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // The host's reply: "0", header 2-17 (the sequence number at 10-13),
    // then the approval code at 19 and FS.
    static std::string Reply(const std::string& code, const std::string& text = "") {
        return "0PLHOST01000112000" + code + kPlFs + "2500" + kPlFs + text + kPlFs;
    }

    test::TempDir dir;
    platform::ManualClock clock{1110636000};  // 12 March 2005, 14:00:00 UTC
};

TEST_F(PlSettleRecords, Headers) {
    // 52: "0", today DDMM, "00", the batch reference, the identifier trimmed
    // of blanks and trailing stars right-aligned in 12, 19-26, "0001",
    // 32-34, 24 blanks, 17 zeros.
    EXPECT_EQ(pl::SettlementHeader52(), "52" "0" "1203" "00" "12" "      ABCDEF" "TERM0001" "0001" "616" +
                                            std::string(24, ' ') + std::string(17, '0'));
    // 53, 80 characters after "51.".
    EXPECT_EQ(pl::BatchHeader53(), "53" "0" "TERM0001"
                                   "SKLEP TEST               "  // 25
                                   "WARSZAWA     "              // 13
                                   "PL" "1234" "5678" "1122" "5411" "00042" "985" "00000");
}

TEST_F(PlSettleRecords, DetailRecords) {
    const std::string local = MessageText(44), referral = MessageText(870);
    const struct {
        const char* name;
        const char* request;
        std::string reply;
        std::string account;
        int32_t parse;
        int32_t type;
        std::string expected;  // the 80 characters after "51."
    } cases[] = {
        {"keyed refund", "C3", Reply("123456"), "4929123456789012", 0, 4,
         "54" "6" "TERM0001" "1203" "4929123456789012      " "X" "@" "000000002500" " " "5" "123456"
         "0001" "1407" + std::string(13, '0')},
        {"local approval", "C3", Reply("123456", local), "4929123456789012", 0, 4,
         "54" "6" "TERM0001" "1203" "4929123456789012      " "X" "@" "000000002500" " " "4" "123456"
         "0001" "1407" + std::string(13, '0')},
        {"referral text on a sale", "C1", Reply("77", referral), "4929123456789012", -1, 1,
         "54" "5" "TERM0001" "1203" "4929123456789012      " "D" "@" "000000002500" " " "3" "77    "
         "0001" "1407" + std::string(13, '0')},
        {"long account, force", "C8", Reply("654321"), "123456789012345678901234567890", -1, 1,
         "54" "7" "TERM0001" "1203" "1234567890123456789012" "D" "@" "000000002500" " " "1" "654321"
         "0001" "1407" + std::string(13, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.request, RequestText);
        ProcStore(c.reply, ResponseText);
        ProcStore(c.account, CardRouting);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.type, TxnType);
        std::string accumulator = std::string(16, '0');
        EXPECT_EQ(pl::Detail54(accumulator), c.expected);
        EXPECT_EQ(pl::Detail54(accumulator).size(), 80u);
        EXPECT_EQ(TextToNum(accumulator), 0);
    }
}

// A voided detail of 10.00 adds to the trailer's total: net 50.00, returns
// -2.00, voided 10.00 give 62.00.
TEST_F(PlSettleRecords, TrailerCountsTheVoidedAmounts) {
    ProcStoreNum(5, TxnType);
    ProcStore("1000", StoredSecondValue);
    ProcStore(Reply("123456"), ResponseText);
    std::string accumulator = std::string(16, '0');
    EXPECT_EQ(pl::Detail54(accumulator).substr(51, 1), "V");
    ProcStore("5000", TotalsNetAmount);
    ProcStore("-200", TotalsSubAmount);
    ProcStore("4800", BatchTotalAmount);
    ProcStoreNum(2, SettleRecordNo);
    EXPECT_EQ(pl::Trailer55(accumulator), "55" "0" "1203" "00" "12" "000000005" "0000000000006200" +
                                              std::string(16, '0') + "0000000000004800" + std::string(11, '0'));
}

// Over one settlement: the header at op 5 (blocks of 80), the batch header
// when nothing is pending and the batch goes on, a detail per op 18, the
// trailer at the batch's end; a pending record goes back unchanged; the
// accumulator starts afresh with the next batch.
TEST_F(PlSettleRecords, PickerOrder) {
    auto op = [](int32_t n, int32_t pending, int32_t atEnd, const std::string& record = "") {
        ProcStoreNum(n, OpCode);
        ProcStoreNum(pending ? 0 : -1, SettleTextEmpty);
        ProcStoreNum(atEnd, BatchEnd);
        ProcStore(record, HostRecord);
        pl::SettleRecordPicker();
        return ProcFetch(HostRecord);
    };
    ProcStore(Reply("123456"), ResponseText);
    ProcStore("0", TotalsNetAmount);
    ProcStore("0", TotalsSubAmount);
    EXPECT_EQ(op(5, 0, 0).substr(0, 5), "51.52");
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 80);
    EXPECT_EQ(op(19, 1, 0, "PENDING"), "PENDING");
    ProcStoreNum(7, SettleRecordNo);
    EXPECT_EQ(op(19, 0, 0).substr(0, 5), "51.53");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 0);
    ProcStoreNum(5, TxnType);  // a voided 25.00
    EXPECT_EQ(op(18, 0, 0).substr(0, 5), "51.54");
    ProcStoreNum(1, TxnType);
    const std::string trailer = op(19, 0, -1);
    EXPECT_EQ(trailer.substr(0, 5), "51.55");
    EXPECT_EQ(trailer.substr(23, 16), "0000000000002500");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
    // The next batch: its header starts the accumulator again.
    EXPECT_EQ(op(19, 0, 0).substr(0, 5), "51.53");
    EXPECT_EQ(op(19, 0, -1).substr(23, 16), std::string(16, '0'));
}

}  // namespace
