// The operations of processor module "c" through the dispatcher: the fixed
// request record, the approval test of status answers, the answer text, the
// settlement lines and their CRC, and the peer's own CRC against the
// catalogued check value.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/hex_check.h"
#include "core/slots.h"
#include "hosts/fixed_check/proc57.h"
#include "peers/hosts/fixed_check/crc16_buypass.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

// Tests drive the module through numbered slots: a test stores inputs, dispatches an operation
// number, then reads the result slots. SetUp must run first, as it selects the module.
class COperations : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        // Both the sale and the settlement processor codes name "c", so request operations and
        // settlement operations reach the same module.
        ProcStoreNum('c', ProcessorCode);
        ProcStoreNum('c', SettleProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, SettleFlag);
        ProcStore("..", DecimalChar);
        // -1 marks a field the form lacks; the settlement test sets AmountField to 4 itself
        // because its details need an amount.
        for (int s : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field})
            ProcStoreNum(-1, s);
    }
    std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    // The first call of the exchange's field loop.
    std::string Request(const std::string& header, const std::string& f1, const std::string& account,
                        const std::string& amount) {
        // Index -1 with kind 0 is the state before the first field. HostRecord is emptied first,
        // so whatever it holds afterwards came from this call, and an empty result means a
        // refusal.
        ProcStore(header, MessageHeader);
        ProcStore(f1, RequestField0 + 1);
        ProcStore(account, RequestField0 + 2);
        ProcStore(amount, TxnAmount);
        ProcStore(std::string(), HostRecord);
        ProcStoreNum(5, FieldCount);
        ProcStoreNum(-1, FieldIndex);
        ProcStoreNum(0, FieldKind);
        Op(1);
        return ProcFetch(HostRecord);
    }
};

struct RequestCase {
    // The name becomes part of the gtest case name, so it must be unique and hold only letters,
    // digits and underscores. An empty record means the request is refused.
    std::string name, f1, account, amount, record;
};

// A record is 5 characters of the header, the invoice zero-filled to 9, the account in 16, 4
// amount digits and CR: 35 in all. The amount is filled to six places and loses its last two: "5"
// becomes "000005" and goes as "0000".
const RequestCase kRequests[] = {
    // The record table's example: an amount text of 1234 goes as "0012".
    {"SixteenDigitAccount", "123", "4111111111111111", "1234", "ABCDE0000001234111111111111111" "0012\r"},
    {"EmptyAccountIsBlanks", "123", "", "1234", "ABCDE000000123" + std::string(16, ' ') + "0012\r"},
    {"ShortAmountZeroFilled", "7", "5454545454545454", "5", "ABCDE0000000075454545454545454" "0000\r"},
    {"LargestAmount", "7", "5454545454545454", "999999", "ABCDE0000000075454545454545454" "9999\r"},
    // Seven digits of hundredths do not fit six places: no record at all.
    {"AmountTooWide", "123", "4111111111111111", "1000000", ""},
    {"AmountNotDigits", "123", "4111111111111111", "-100", ""},
};

class CRequest : public COperations, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CRequest, FirstCallBuildsTheWholeRecord) {
    const RequestCase& c = GetParam();
    // The header is longer than the record's five places, so the expected "ABCDE" also proves the
    // cut.
    const std::string record = Request("ABCDEFGHIJ", c.f1, c.account, c.amount);
    EXPECT_EQ(record, c.record);
    if (!record.empty()) EXPECT_EQ(record.size(), 35u);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    // The index comes back equal to FieldCount, which leaves the field loop nothing more to ask
    // for after one call.
    EXPECT_EQ(ProcFetchNum(FieldIndex), 5);
    // The exchange's local answer refuses exactly the requests that have no
    // record, and asks for the record to be sent as it stands.
    const std::string local = Op(43);
    EXPECT_EQ(local, record.empty() ? "0AMOUNT TOO HIGH" : "");
    EXPECT_EQ(ProcFetchNum(LinkExitCode), 19);
}

INSTANTIATE_TEST_SUITE_P(Records, CRequest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return info.param.name; });

TEST_F(COperations, ClosingCallAndExpiryAddNothing) {
    Request("ABCDE", "1", "4111111111111111", "100");
    for (int32_t kind : {0, 2}) {
        // The pairs are kind 0 with index -2 for the closing call, and kind 2 with index 3 for the
        // expiry.
        ProcStoreNum(kind == 0 ? -2 : 3, FieldIndex);
        ProcStoreNum(kind, FieldKind);
        ProcStore("3012", FieldText);
        Op(1);
        EXPECT_EQ(ProcFetchNum(ResultStatus), -1) << kind;
    }
    EXPECT_EQ(Op(23), "-0");
}

struct ModuleCOperationsVerdictCase {
    std::string name;
    int32_t status;
    std::string reply;
    std::string verdict;
};

// With the tilde the deciding "1" is at offset 30 counted from 0; without it everything sits one
// place earlier, at 29. Verdicts are number texts, so zero has a leading blank.
const ModuleCOperationsVerdictCase kModuleCOperationsVerdicts[] = {
    {"StatusCr8WithOneAt30", -1, "~CR8" + std::string(26, '0') + "1", "-1"},
    {"StatusWithoutTilde", -1, "CR8" + std::string(26, '0') + "1", "-1"},
    {"StatusZeroAt30", -1, "~CR8" + std::string(26, '0') + "0", " 0"},
    {"StatusShortReply", -1, "~CR8", " 0"},
    {"SaleLeavesItToTheWords", 0, "~CR8" + std::string(26, '0') + "1", " 0"},
};

class CVerdict : public COperations,
                 public ::testing::WithParamInterface<ModuleCOperationsVerdictCase> {};

TEST_P(CVerdict, StatusAnswersApproveOnTheirOwnMark) {
    const ModuleCOperationsVerdictCase& c = GetParam();
    // The status flag decides which rule applies: the same reply gives "-1" under -1 and " 0"
    // under 0.
    ProcStoreNum(c.status, StatusCommand);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, CVerdict, ::testing::ValuesIn(kModuleCOperationsVerdicts),
                         [](const auto& info) { return info.param.name; });

TEST_F(COperations, AnswerTextBetweenTheMarks) {
    const struct {
        std::string reply, text;
        int32_t status, ok;
    } cases[] = {
        {"~~APPROVED 123456~~REF000", "APPROVED 123456", 0, -1},
        // Too short to hold a text after the first marks: the text before them.
        {"~~SHORT~~", "", 0, 0},
        {"NO MARKS AT ALL", "NO MARKS AT ALL", 0, 0},
        {"~CR80000000BATCH SETTLED0000001", "BATCH SETTLED", -1, -1},
    };
    // In the settled case the text starts at offset 11, after "~CR8" and seven zeros, and ends
    // before the last seven characters.
    for (const auto& c : cases) {
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.status, StatusCommand);
        ProcStoreNum(c.ok, AuthOK);
        EXPECT_EQ(Op(3), c.text) << c.reply;
    }
}

// The settlement: header, two details, trailer; the trailer's CRC is the
// peer's own CRC-16/BUYPASS of header, LF, detail, LF, detail, LF.
TEST_F(COperations, TrailerCarriesTheCrcOfTheLines) {
    // A fixed clock makes the header's date fields predictable: "0305" and "2003".
    clock_.SetWall(1046858709);  // 5 March 2003
    ProcStore(TodayDate(), CurrentDate);
    ProcStore("ABCDEFGHIJKLMNOP\x1c", MessageHeader);
    ProcStoreNum(2, TotalsCount);
    ProcStore("6912", BatchTotalAmount);
    // Record number -1 stands for the header; the first operation 19 moves it on to 0, before the
    // details count from 1.
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore(std::string(), HostRecord);
    Op(5);
    const std::string header = ProcFetch(HostRecord);
    ASSERT_EQ(header.size(), 45u);
    // The literal is split after \x02 because a hex escape would otherwise swallow the following
    // "AA8" as more hex digits. The merchant part is characters 6 to 15 of MessageHeader.
    EXPECT_EQ(header.substr(0, 16), "\x02" "AA8.4FGHIJKLMNO");
    EXPECT_EQ(header.substr(16, 4), "0305");
    EXPECT_EQ(header.substr(20, 4), "2003");
    // Count 2 is zero-filled to three digits, and the total of 6912 hundredths is shown as 69.12,
    // right-aligned in twelve places.
    EXPECT_EQ(header.substr(30), "002       69.12");
    ProcStoreNum(0, SettleTextEmpty);
    Op(19);
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 0);
    EXPECT_EQ(ProcFetchNum(LinkExitCode), 19);
    // The STX is left out of the CRC, while the LF after each line is counted in.
    std::string lines = header.substr(1) + "\n";
    ProcStoreNum(4, AmountField);
    ProcStore("4111111111111111", RequestField0 + 2);
    for (int n = 1; n <= 2; ++n) {
        ProcStoreNum(n, SettleRecordNo);
        // Type 1 gives the letter T and type 4 gives R.
        ProcStoreNum(n == 2 ? 4 : 1, TxnType);
        ProcStore(n == 2 ? "5.00" : "12.34", RequestField0 + 4);
        ProcStore(std::string(), HostRecord);
        // Each line takes operation 18 to build it and 19 to follow it. The CRC runs on across
        // these calls, so the order and number of lines must match what is collected in lines.
        Op(18);
        const std::string detail = ProcFetch(HostRecord);
        ASSERT_EQ(detail.size(), 45u);
        EXPECT_EQ(detail.substr(0, 6), n == 2 ? "T1002R" : "T1001T");
        Op(19);
        EXPECT_EQ(detail.substr(22, 10), n == 2 ? "      5.00" : "     12.34");
        lines += detail + "\n";
    }
    // -1 here says that no more text follows, so this operation 19 writes the trailer instead of
    // moving to another record.
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore(std::string(), HostRecord);
    Op(19);
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", peers::Crc16Buypass(lines));
    EXPECT_EQ(ProcFetch(HostRecord), std::string("\x03") + crc + "\x03\r");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
}

TEST_F(COperations, HeaderCenturyFollowsTheYear) {
    // The second time is 40 days after 1 January 1999. HostRecord is not emptied between the
    // rounds, so operation 5 must also start its record afresh for "1999" to appear at offset 20.
    const struct {
        int64_t wall;
        std::string year;
    } cases[] = {{1046858709, "2003"}, {915148800 + 86400 * 40, "1999"}};
    for (const auto& c : cases) {
        clock_.SetWall(c.wall);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("ABCDEFGHIJKLMNOP", MessageHeader);
        ProcStoreNum(1, TotalsCount);
        ProcStore("100", BatchTotalAmount);
        Op(5);
        EXPECT_EQ(ProcFetch(HostRecord).substr(20, 4), c.year);
    }
}

// The peer's CRC and the engine's are separate code, so each is held to the published check value
// for "123456789"; otherwise the trailer test could pass with both wrong alike.
TEST(Crc16Buypass, CatalogueCheckValue) {
    EXPECT_EQ(peers::Crc16Buypass("123456789"), peers::kCrc16BuypassCheck);
    int32_t engine = 0;
    Crc16Text8005("123456789", engine);
    // The engine keeps its CRC in a signed 32-bit number, so only the low 16 bits are compared.
    EXPECT_EQ(engine & 0xFFFF, 0xFEE8);
}

}  // namespace
