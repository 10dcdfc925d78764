// The settlement records of code v, each operation run through the
// dispatcher as the settlement program runs it, on slots set as the
// settlement program and the batch cursor leave them.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/number_text.h"
#include "hosts/visa/visa.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

const std::string kFs(1, '\x1c');
// Header parameters of 51 characters and the section-2 setup text.
const std::string kHeader = "K0.ZBIN400001MERCH01ASTORE0010R" "000" "PARM00000001" "ST051";
const std::string kSetup = "MERCHANT0000000001" "7788" "TERMINAL0000000001A" "50000";
// A stored reply of the credit record table: sequence 0017 at 14-17, "00"
// at 18-19, the approval code at 20-25, date and time at 26-37.
const std::string kReply = "A0.ASTORE0015" "0017" "00" "987654" "030305100509" "APPROVED        " "Y"
                           "REF001700001" " " "000000000000001" + kFs + "AB12";

class VisaBatchOps : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('v', ProcessorCode);
        ProcStoreNum('v', SettleProcessorCode);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(2, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStore(kHeader + kFs, MessageHeader);
        ProcStore(kSetup, MerchantIdText);
        ProcStore("000001", SettleBatchRef);
        ProcStore("DEMO STORE", MerchantId);
        ProcStore("1-217-555-0100", MerchantPhone);
        ProcStore("SPRINGFIELD", MerchantCity);
        ProcStore("IL", MerchantState);
        ProcStore("03-05-2003", CurrentDate);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(HostRecord);
    }
    // One stored sale as the batch cursor loads it.
    static std::string Detail(const std::string& amount, const std::string& extra, int32_t type = 1,
                              const std::string& reply = kReply, const std::string& ps2000 = "A00000000000000001AB12") {
        ProcStore("C1", RequestText);
        ProcStoreNum(type, TxnType);
        ProcStoreNum(0, CardParseResult);
        ProcStore("VI", CardTypeCode);
        ProcStore("4111111111111111", CardRouting);
        ProcStore(reply, ResponseText);
        ProcStore("987654", StoredApprovalText);
        ProcStore(ps2000, PS2000Data);
        ProcStore(amount, RequestTotal);
        ProcStore(amount, StoredSecondValue);
        ProcStore(amount, StoredPreviousTotal);
        ProcStore(extra, CashbackAmount);
        ProcStore("REF17", SummaryE02);
        return Op(18);
    }
    // Operation 19 on an empty block: the trailer at the end of the batch,
    // else the parameter record.
    static std::string Closing(bool batchEnd) {
        ProcStore("", HostRecord);
        ProcStoreNum(-1, SettleTextEmpty);
        ProcStoreNum(batchEnd ? -1 : 0, BatchEnd);
        return Op(19);
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003
};

// The header's length, fifth character and industry letter by class.
TEST_F(VisaBatchOps, HeaderByIndustryClass) {
    struct Case {
        int32_t industry;
        size_t length;
        char fifth, letter;
        std::string tail;  // from position 62
    };
    const Case cases[] = {
        {1, 61, '@', 'R', ""},
        {2, 61, '@', 'D', ""},
        {5, 83, 'B', 'H', "1-217-555-0" "5551234    "},
        {6, 83, 'B', 'A', "1-217-555-0" "5551234    "},
        {8, 94, 'A', 'P', "        " "DEMO STORE               "},
    };
    ProcStore("5551234", Setup0Phone2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.industry);
        ProcStoreNum(c.industry, IndustryClass);
        const std::string h = Op(5);
        ASSERT_EQ(h.size(), c.length) << h;
        EXPECT_EQ(ProcFetch(ResultText), h);
        EXPECT_EQ(ProcFetchNum(SettleBlockSize), 61);
        EXPECT_EQ(h.substr(0, 4), "H@@@");
        EXPECT_EQ(h[4], c.fifth);
        EXPECT_EQ(h.substr(5, 6), "ZBIN40");
        EXPECT_EQ(h.substr(11, 12), "MERCHANT0000");
        EXPECT_EQ(h.substr(23, 21), "0001MERCH01ASTORE0010");
        EXPECT_EQ(h[44], c.letter);
        EXPECT_EQ(h.substr(45, 3), "000");
        EXPECT_EQ(h.substr(48, 5), "ST051");
        EXPECT_EQ(h.substr(53, 4), "0305");  // MMDD of today
        EXPECT_EQ(h.substr(57, 4), "0010");
        EXPECT_EQ(h.substr(61), c.tail);
    }
}

// Header parameters too short for the header's pieces: the missing
// characters are blanks and every later field keeps its position.
TEST_F(VisaBatchOps, ShortHeaderParametersArePaddedInPlace) {
    ProcStore("K0.ZBIN400001MERCH01ASTORE0010R" + kFs, MessageHeader);
    ProcStore("SHORT", MerchantIdText);
    const std::string h = Op(5);
    ASSERT_EQ(h.size(), 61u) << h;
    EXPECT_EQ(h.substr(11, 12), "SHORT       ");
    EXPECT_EQ(h.substr(23, 25), "0001MERCH01ASTORE0010D" + kFs + "  ");
    EXPECT_EQ(h.substr(48, 5), "     ");
    EXPECT_EQ(h.substr(53, 8), "03050010");
}

// Three details with extra amounts 100, 250 and none: the trailer carries
// their sum 350 at 38-53, the record count plus 3, and the totals without
// sign; the "00" of amount format 2 is appended to the batch totals.
TEST_F(VisaBatchOps, TrailerCarriesTheDetailsExtraSumAndTheTotals) {
    struct Case {
        const char* name;
        std::string format, net, part;
        std::string at22, at54;
    };
    const Case cases[] = {
        {"plain", "1", "13525", "0", "0000000000013525", "0000000000013525"},
        {"format 2", "2", "1234", "0", "0000000000123400", "0000000000123400"},
        {"negative", "1", "-500", "-700", "0000000000000900", "0000000000000500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Op(5);
        ASSERT_EQ(Detail("7500", "100").size(), 104u + 12 + 38);
        ASSERT_EQ(Detail("5000", "250").size(), 104u + 12 + 38);
        ASSERT_EQ(Detail("1025", "").size(), 104u + 38);
        ProcStore(c.format, AmountFormat);
        ProcStore(c.net, BatchTotalAmount);
        ProcStore(c.part, TotalsSubAmount);
        ProcStore(SubNumText(c.net, c.part), TotalsNetAmount);
        ProcStoreNum(3, SettleRecordNo);
        ProcStore("-1", SettleState);
        const std::string t = Closing(true);
        ASSERT_EQ(t.size(), 4u + 69) << t;
        EXPECT_EQ(t.substr(0, 9), "K1.ZT@@@@");
        EXPECT_EQ(t.substr(9, 7), "0305001");
        EXPECT_EQ(t.substr(16, 9), "000000006");
        EXPECT_EQ(t.substr(25, 16), c.at22);
        EXPECT_EQ(t.substr(41, 16), "0000000000000350");
        EXPECT_EQ(t.substr(57, 16), c.at54);
        EXPECT_EQ(ProcFetchNum(SettleState), 0);
        EXPECT_EQ(ProcFetch(ResultText), "");
    }
}

// Operation 19 frames a pending record behind "K1.Z"; an empty block
// before the end of the batch gets the parameter record and resets the
// record count.
TEST_F(VisaBatchOps, BlockFramingAndParameterRecord) {
    ProcStore("D@PENDING", HostRecord);
    ProcStoreNum(0, SettleTextEmpty);
    EXPECT_EQ(Op(19), "K1.ZD@PENDING");
    ProcStoreNum(7, SettleRecordNo);
    const std::string p = Closing(false);
    ASSERT_EQ(p.size(), 4u + 74) << p;
    EXPECT_EQ(p, "K1.Z" "P@@@@" "PARM00000001" "7788" "DEMO STORE               " "217-5550100  " "IL"
                 "00000" "TERMINAL");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 0);
    ProcStoreNum(1, IndustryClass);
    EXPECT_EQ(Closing(false).substr(4 + 46, 13), "SPRINGFIELD  ");
}

// The detail's fields by transaction type and PS2000 data.
TEST_F(VisaBatchOps, DetailFieldsByTypeAndValidationCode) {
    struct Case {
        const char* name;
        int32_t type;
        std::string ps2000;
        std::string code, t, approval, tid, vc;
        int32_t merchant = 0;
    };
    const Case cases[] = {
        {"sale", 1, "A00000000000000001AB12", "56", "5", "987654", "000000000000001", "AB12"},
        {"sale zero code", 1, "A00000000000000001" "0000", "56", "5", "987654", "000000000000001", "0000"},
        {"refund", 4, "A00000000000000001" "0000", "CR", "9", "      ", "000000000000000", "    "},
        {"refund code", 4, "A00000000000000001" "1234", "CR", "9", "      ", "000000000000000", "1234"},
        {"refund letters", 4, "A00000000000000001AB12", "CR", "9", "      ", "000000000000000", "    "},
        {"separator", 1, "A00000000000000001A" + kFs + "12", "56", "5", "987654", "000000000000001", "    "},
        {"none", 1, "", "56", "5", "987654", "000000000000000", "    "},
        // A credit sale's text is kept in its natural order whatever the
        // merchant.
        {"merchant 1", 1, "A00000000000000001AB12", "56", "5", "987654", "000000000000001", "AB12", 1},
        {"merchant 1 all zeros", 1, "A00000000000000000" "0000", "56", "5", "987654",
         "000000000000000", "0000", 1},
    };
    Op(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.merchant, MerchantIndex);
        const std::string d = Detail("7500", "", c.type, kReply, c.ps2000);
        ASSERT_GE(d.size(), 104u) << d;
        EXPECT_EQ(d.substr(0, 5), "D@@@D");
        EXPECT_EQ(d.substr(5, 2), c.code);
        EXPECT_EQ(d.substr(9, 22), "4111111111111111      ");
        EXPECT_EQ(d.substr(33, 1), c.t);
        EXPECT_EQ(d.substr(40, 6), c.approval);
        EXPECT_EQ(d.substr(57, 15), c.tid);
        EXPECT_EQ(d.substr(72, 4), c.vc);
        EXPECT_EQ(d.substr(80, 12), "000000007500");
        EXPECT_EQ(d.substr(92, 12), c.type == 4 ? "000000000000" : "000000007500");
    }
}

// The batch cursor asks the reply operation for the stored reply's PS2000
// text and hands it to the detail: the credit side keeps it in its natural
// order, module v itself (a debit) rearranges merchant 1's, and the detail
// sends the same transaction identifier and validation code for every
// payment kind and merchant.
TEST_F(VisaBatchOps, DetailSendsThePs2000TextOfEitherSideInItsNaturalOrder) {
    Op(5);
    for (const int32_t kind : {1, 2}) {
        for (const int32_t merchant : {0, 1, 5}) {
            SCOPED_TRACE("payment kind " + std::to_string(kind) + ", merchant " + std::to_string(merchant));
            ProcStoreNum(kind, PaymentType);
            ProcStoreNum(merchant, MerchantIndex);
            ProcStoreNum(1, AuthOK);
            ProcStoreNum(2, AccountField);
            ProcStore(kReply, ResponseText);
            ProcStore("", Result3);
            DispatchProcessor(3);
            const std::string kept = ProcFetch(Result3);
            ASSERT_EQ(kept.size(), 22u) << kept;
            if (kind == 2 && merchant == 1)
                EXPECT_NE(kept, "A00000000000000001AB12") << "module v rearranges merchant 1's text";
            else
                EXPECT_EQ(kept, "A00000000000000001AB12");
            const std::string d = Detail("7500", "", 1, kReply, kept);
            ASSERT_GE(d.size(), 76u) << d;
            EXPECT_EQ(d.substr(57, 19), "000000000000001AB12") << d;
        }
    }
}

// A stored reply of 10 characters: 66 zeros are appended before positions
// are read; position 34 is the character of code 0 read from the reply
// itself.
TEST_F(VisaBatchOps, ShortReplyGainsZeros) {
    Op(5);
    const std::string d = Detail("7500", "", 1, "A0.ASTORE0");
    ASSERT_GE(d.size(), 104u);
    EXPECT_EQ(d[33], '\0');
    EXPECT_EQ(d.substr(34, 6), "000000");
    EXPECT_EQ(d.substr(40, 6), "987654");
    EXPECT_EQ(d.substr(46, 4), "0000");
}

// Line items follow their purchase-card detail numbered from 000; a line
// item after a detail of another merchant builds nothing.
TEST_F(VisaBatchOps, LineItemsAreNumberedFromZero) {
    Op(5);
    Detail("7500", "");
    ProcStore("P0", RequestText);
    ProcStore("", HostRecord);
    const std::string first = Op(18);
    EXPECT_EQ(first.substr(0, 8), "L@@~~000") << first;
    ProcStore("", HostRecord);
    EXPECT_EQ(Op(18).substr(0, 8), "L@@~~001");
    ProcStoreNum(1, MerchantIndex);
    Detail("7500", "");
    ProcStore("P0", RequestText);
    ProcStore("KEPT", HostRecord);
    EXPECT_EQ(Op(18), "KEPT");
}

}  // namespace

namespace {

// A debit's detail (payment kind 2) on the mail-order store: indicator
// characters "@", "H", "@", the transaction code text of the batch line
// (slot 72) in place of "56", capture "K" (the PIN pad's), and in place of
// the class-2 add-on the reply's characters 55-66 and the first 11 of its
// last 15. A debit's refund keeps what a credit refund leaves out: its
// approval code, the reply's response code, the reply's character 13 at 34,
// a validation code of zeros and its second amount; only the transaction
// identifier is zeros.
TEST_F(VisaBatchOps, DebitDetailEndsWithTheReplysHostData) {
    struct Case {
        const char* name;
        int32_t type;
        std::string ps2000;
        std::string tid, vc;
    };
    const Case cases[] = {
        {"sale", 1, "A00000000000000001AB12", "000000000000001", "AB12"},
        {"refund", 4, "A00000000000000001" "0000", "000000000000000", "0000"},
    };
    Op(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(2, PaymentType);
        ProcStore("54", MessageBody);
        const std::string d = Detail("7500", "", c.type, kReply, c.ps2000);
        ASSERT_EQ(d.size(), 104u + 12u + 11u) << d;
        EXPECT_EQ(d.substr(0, 5), "D@@H@");  // "D@", b1, b2 "H", b3 "@"
        EXPECT_EQ(d.substr(5, 2), "54");     // slot 72 of the debit's line
        EXPECT_EQ(d.substr(7, 1), "K");      // E: payment kind 2
        EXPECT_EQ(d.substr(9, 22), "4111111111111111      ");
        EXPECT_EQ(d.substr(31, 1), "Y");      // F: no purchase card
        EXPECT_EQ(d.substr(32, 1), "A");      // reply character 4, as it came
        EXPECT_EQ(d.substr(33, 1), "5");      // reply character 13
        EXPECT_EQ(d.substr(38, 2), "00");     // reply 18-19, kept
        EXPECT_EQ(d.substr(40, 6), "987654");  // the approval code
        EXPECT_EQ(d.substr(57, 15), c.tid);
        EXPECT_EQ(d.substr(72, 4), c.vc);
        EXPECT_EQ(d.substr(80, 12), "000000007500");               // amount C
        EXPECT_EQ(d.substr(92, 12), "000000007500");               // amount B
        EXPECT_EQ(d.substr(104, 12), "REF001700001");              // reply 55-66
        EXPECT_EQ(d.substr(116), "0000000001" + kFs);             // first 11 of the reply's last 15
    }
    // A credit sale of the same store keeps its class-2 add-on.
    ProcStoreNum(1, PaymentType);
    const std::string credit = Detail("7500", "");
    EXPECT_EQ(credit.substr(0, 8), "D@@@D56N");
    EXPECT_EQ(credit.size(), 104u + 12u + 1u + 25u);
}

// Code m settles with the records of the 51 family, as code V does: the
// same settlement header from operation 5.
TEST_F(VisaBatchOps, CodeMSettlesWithTheFiftyOneRecords) {
    std::string headers[2];
    int i = 0;
    for (const int32_t code : {'V', 'm'}) {
        ResetEngineForTests();
        SetUp();
        ProcStoreNum(code, ProcessorCode);
        ProcStoreNum(code, SettleProcessorCode);
        ProcStoreNum(-1, SettleFlag);
        ProcStore("", HostRecord);
        headers[i++] = Op(5);
    }
    EXPECT_FALSE(headers[0].empty());
    EXPECT_EQ(headers[1], headers[0]);
}

}  // namespace
