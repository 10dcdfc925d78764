// Processor "a": the operations one by one on the cases their record tables
// and rules name, with the values written by hand. The request is built by
// the engine's own field loop, so the bytes are those that go on the line.
#include "hosts/uk/proc55.h"
#include "uk_test_support.h"

namespace {

using namespace uk_test;
using namespace nvx;
using test::FormField;

class Proc55Ops : public UkUnitTest {
  protected:
    // The header the header call leaves (without the exchange's FS) and the
    // record of the fields.
    struct Built {
        std::string header;
        std::string record;
        std::string body;
    };
    static Built Build(const std::vector<FormField>& fields) {
        test::LayOutRequest(fields);
        Built b;
        b.record = test::AssembledRecord();
        b.header = ProcFetch(MessageHeader);
        if (!b.header.empty() && b.header.back() == '\x1c') b.header.pop_back();
        b.body = ProcFetch(MessageBody);
        return b;
    }
};

const std::string kAccount = "4929123456789012";

// The header: attempt "1", the header text's first 8 characters, the last
// four of the sequence number, the terminal number, the message type, the
// header text's rest. The type tells keyed, cash back and card not present
// apart; the record carries the card, the amount and the cash back.
TEST_F(Proc55Ops, RequestHeaderAndRecord) {
    const std::string track = "4929123456789012=05121011234567890";
    // ";" track "?" and the check character: the exclusive-or of all three
    // parts, modulo 16, from "0".
    unsigned x = 0;
    for (char ch : ";" + track + "?") x ^= static_cast<unsigned char>(ch);
    const std::string swiped = ";" + track + "?" + std::string(1, static_cast<char>('0' + x % 16));
    const struct {
        const char* name;
        std::string acquirer;
        std::string table;  // setup 5-6
        std::string request;
        int32_t parse;       // 0 keyed
        std::string issue;   // tag CmI
        std::string notPresent;  // tag Cmp
        std::string cashback;
        std::string type;
        std::string record;
    } cases[] = {
        {"keyed sale with issue 01", "BMS", "00", "C1", 0, "01", "", "", "20",
         kUs + kAccount + kUs + "0512" + kUs + "01" + kFs + "2500" + kFs + kFs},
        {"issue 00 is no issue", "BMS", "00", "C1", 0, "00", "", "", "20",
         kUs + kAccount + kUs + "0512" + kFs + "2500" + kFs + kFs},
        {"keyed with cash back", "BMS", "00", "C1", 0, "01", "", "10.00", "04",
         kUs + kAccount + kUs + "0512" + kUs + "01" + kFs + "3500" + kFs + kFs + kFs + kFs +
             "1000" + kFs + kFs},
        {"swiped sale", "BMS", "00", "C1", 1, "", "", "", "10", swiped + kFs + "2500" + kFs + kFs},
        {"swiped with cash back", "BMS", "00", "C1", 1, "", "", "5.00", "03",
         swiped + kFs + "3000" + kFs + kFs + kFs + kFs + "500" + kFs + kFs},
        {"second type table, swiped", "BMS", "40", "C1", 1, "", "", "", "11",
         swiped + kFs + "2500" + kFs + kFs},
        {"second type table, keyed", "BMS", "40", "C1", 0, "", "", "", "21",
         kUs + kAccount + kUs + "0512" + kFs + "2500" + kFs + kFs},
        {"card not present", "BMS", "00", "C1", 0, "", "Y", "", "09",
         kUs + kAccount + kUs + "0512" + kFs + "2500" + kFs + kFs},
        {"C8 sends the amount twice", "BMS", "00", "C8", 0, "", "", "", "20",
         kUs + kAccount + kUs + "0512" + kFs + "2500" + kFs + kFs + kFs + "2500" + kFs + kFs},
        {"C8 at LLD sends it once", "LLD", "00", "C8", 0, "", "", "", "20",
         kUs + kAccount + kUs + "0512" + kFs + "2500" + kFs + kFs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Acquirer(c.acquirer, c.table);
        ProcStore(c.request, RequestText);
        ProcStore("10", MessageBody);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStore(c.parse ? track : std::string(), Track2Text);
        ProcStore("2500", TxnAmount);
        std::vector<FormField> form = {{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"25.00", 3, "AMT"}};
        if (!c.cashback.empty()) form.push_back({c.cashback, 8, "CHM"});
        if (!c.issue.empty()) form.push_back({c.issue, 99, "CmI"});
        if (!c.notPresent.empty()) form.push_back({c.notPresent, 99, "Cmp"});
        const Built b = Build(form);
        EXPECT_EQ(b.header, "1NVXUK0010123" "7301" + c.type + "GB");
        EXPECT_EQ(b.body, c.type);
        EXPECT_EQ(Shown(b.record), Shown(c.record));
    }
}

// The verdict is the response code at 16-17 of a reply to this request:
// "00" for every acquirer, "08" and "11" only for class 1. A reply that
// echoes another request's sequence number, or is too short to hold a
// code, never approves.
TEST_F(Proc55Ops, ApprovalVerdict) {
    const std::string header = "1NVXUK0010123730120GB" + kFs;
    const std::string echo = "0NVXUK0010123";  // "0" + header 2-13
    const struct {
        const char* name;
        std::string acquirer;
        std::string reply;
        std::string verdict;
    } cases[] = {
        {"00 BMS", "BMS", echo + "12000A12345" + kFs, "-1"},
        {"00 AMX", "AMX", echo + "12000A12345" + kFs, "-1"},
        {"00 DNR", "DNR", echo + "12000A12345" + kFs, "-1"},
        {"00 other", "XYZ", echo + "12000A12345" + kFs, "-1"},
        {"08 class 1", "XYZ", echo + "12080A12345" + kFs, "-1"},
        {"11 class 1", "XYZ", echo + "12110A12345" + kFs, "-1"},
        {"08 BMS", "BMS", echo + "12080A12345" + kFs, "0"},
        {"08 AMX", "AMX", echo + "12080A12345" + kFs, "0"},
        {"05", "BMS", echo + "12050" + kFs + "2500" + kFs + "DECLINED" + kFs, "0"},
        {"no answer", "BMS", "NO ANSWER", "0"},
        {"empty", "BMS", "", "0"},
        {"too short", "BMS", echo + "120", "0"},
        {"another request", "BMS", "0NVXUK0010124" "12000A12345" + kFs, "0"},
        {"control bytes", "BMS", std::string("\x01\x02\x1c\x1c\x7f", 5), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Acquirer(c.acquirer);
        ProcStore(header, MessageHeader);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
    }
}

TEST_F(Proc55Ops, DisplayText) {
    const std::string echo = "0NVXUK0010123";
    const struct {
        const char* name;
        int32_t authOk;
        std::string reply;
        std::string out;
    } cases[] = {
        {"approval code up to the FS", -1, echo + "12000A12345" + kFs + "2500" + kFs, "A12345"},
        {"FS at 19: the third part", -1,
         echo + "12000" + kFs + "X" + kFs + "AUTH CODE:B77" + kFs + kFs, "B77"},
        {"FS at 19, one more FS only", -1, echo + "12000" + kFs + "X" + kFs + "B77", ""},
        {"no FS", -1, "NO ANSWER", "NO ANSWER"},
        {"declined with a second line", 0,
         echo + "12050" + kFs + "2500" + kFs + "DECLINED" + kFs + "CALL BANK" + kFs,
         "DECLINED - CALL BANK"},
        {"declined, short second line", 0,
         echo + "12050" + kFs + "2500" + kFs + "DECLINED" + kFs + "AB" + kFs, "DECLINED"},
        {"declined, two FS", 0, echo + "12050" + kFs + "2500" + kFs + "REFER", "REFER"},
        {"declined, one FS", 0, "ABC" + kFs + "DEF", "ABC" + kFs + "DEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Shown(Op(3)), Shown(c.out));
    }
}

// A resend carries attempt digit 2, 3, 4 and the resend type; the record
// is the one sent, taken from the framed message. After the third resend,
// or when the clerk cancelled, or when a reply came, nothing is resent.
TEST_F(Proc55Ops, ResendRecodesAtMostThreeTimes) {
    const std::string record = kUs + kAccount + kUs + "0512" + kFs + "2500" + kFs + kFs;
    test::LayOutRequest({{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"25.00", 3, "AMT"}});
    ProcStore("2500", TxnAmount);
    test::AssembledRecord();  // the header call sets the counter to 0
    const std::string first = ProcFetch(MessageHeader);
    ASSERT_EQ(Shown(first), Shown("1NVXUK0010123730120GB" + kFs));
    const struct {
        std::string reply;
        int32_t esc;
        std::string out;
        std::string header;
    } cases[] = {
        {"CANCELLED BY OPERATOR", 2, "", first},
        {"NO ANSWER", 0, "", first},
        {"NO ANSWER", 2, "~~", "2NVXUK0010123730126GB" + kFs},
        {"NO ANSWER", 2, "~~", "3NVXUK0010123730126GB" + kFs},
        {"NO ANSWER", 2, "~~", "4NVXUK0010123730126GB" + kFs},
        {"NO ANSWER", 2, "", "4NVXUK0010123730126GB" + kFs},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(++n);
        const std::string header = ProcFetch(MessageHeader);
        const std::string body = header + record + "\x03";
        ProcStore("\x02" + body + "L", HostRecord);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.esc, EscTimeoutClass);
        EXPECT_EQ(Op(20), c.out);
        EXPECT_EQ(Shown(ProcFetch(MessageHeader)), Shown(c.header));
        if (c.out == "~~") {
            EXPECT_EQ(Shown(ProcFetch(HostRecord)), Shown(record));
            EXPECT_EQ(ProcFetch(ResponseText), "");
        }
    }
}

// Start dates are compared as four-digit years near today's: a start in
// 2031 is in the past in 2032 and in the future in 2030.
TEST(UkStartDate, WindowedOnTodaysYear) {
    const struct {
        std::string mmyy;
        int32_t year, month;
        bool future;
    } cases[] = {
        {"0105", 2005, 2, false}, {"0205", 2005, 2, false}, {"0305", 2005, 2, true},
        {"1204", 2005, 2, false}, {"0106", 2005, 2, true},  {"0131", 2032, 6, false},
        {"0131", 2030, 6, true},  {"1299", 2005, 2, false}, {"0199", 2100, 1, false},
        {"0100", 2099, 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mmyy + " in " + std::to_string(c.year));
        EXPECT_EQ(uk::StartDateInFuture(c.mmyy, c.year, c.month), c.future);
    }
}

// The local decision after the pre-checks: each refusal with its message,
// the limits of the card range for class 1, the approval codes and the
// small increases that stay local, and everything else to the host.
TEST_F(Proc55Ops, LocalDecisions) {
    const struct {
        const char* name;
        std::string acquirer;
        std::string bin;
        std::string track;  // empty: keyed
        std::string start, issue, cashback, supplied;
        std::string amount;
        std::string floor;
        std::string request;
        int32_t industry, type;
        std::string base;  // slot 146 for industry 3
        std::string out;
    } cases[] = {
        {"to the host", "BMS", Range("VI", "01"), "", "0105", "01", "", "", "2500", "0", "C1", 1, 1, "", ""},
        {"start date in the future", "BMS", Range("VI", "01"), "", "0305", "01", "", "", "2500", "0", "C1", 1, 1, "", "0CARD NOT YET VALID"},
        {"start date missing", "BMS", Range("SW", "04"), "", "", "", "", "", "2500", "0", "C1", 1, 1, "", "0START DATE REQUIRED"},
        {"issue number too short", "BMS", Range("SW", "01"), "", "", "1", "", "", "2500", "0", "C1", 1, 1, "", "0ISSUE NUMBER INVALID"},
        {"issue number where none", "BMS", Range("VI", "00"), "", "", "01", "", "", "2500", "0", "C1", 1, 1, "", "0ISSUE NUMBER INVALID"},
        {"cash back on Amex", "AMX", Range("AM", "00"), "", "", "", "10.00", "", "2500", "0", "C1", 1, 1, "", "0NO CASH BACK ON AMEX"},
        {"total above the range's maximum", "XYZ", Range("SW", "01", "100"), "", "", "01", "", "", "15000", "0", "C1", 1, 1, "", "0INVALID AMOUNT"},
        {"cash back above its maximum", "XYZ", Range("SW", "01", "", "20"), "", "", "01", "30.00", "", "2500", "0", "C1", 1, 1, "", "0CASH BACK TOO HIGH"},
        {"cash back under both floors", "XYZ", Range("SW", "01", "", "", "050"), "", "", "01", "10.00", "", "2500", "50000", "C1", 1, 1, "", "1"},
        {"cash back, total above the floor", "XYZ", Range("SW", "01", "", "", "050"), "", "", "01", "10.00", "", "2500", "3000", "C1", 1, 1, "", ""},
        {"limits count for class 1 only", "BMS", Range("SW", "01", "100"), "", "", "01", "", "", "15000", "0", "C1", 1, 1, "", ""},
        {"supplied approval code", "BMS", Range("VI", "00"), "", "", "", "", "123456", "2500", "0", "C1", 1, 1, "", "1"},
        {"completion", "BMS", Range("VI", "00"), "", "", "", "", "", "2500", "0", "CO", 1, 1, "", "1"},
        {"Lloyds refund of a Visa card", "LLD", Range("VI", "01"), "", "", "", "", "", "2500", "0", "C2", 1, 1, "", "1"},
        {"increase of 15 on 100", "BMS", Range("VI", "00"), "", "", "", "", "", "115", "0", "C1", 3, 8, "100", "1"},
        {"increase of 16 on 100", "BMS", Range("VI", "00"), "", "", "", "", "", "116", "0", "C1", 3, 8, "100", ""},
        {"increase on a base under 100", "BMS", Range("VI", "00"), "", "", "", "", "", "99", "0", "C1", 3, 8, "50", ""},
        {"swiped card: no keyed checks", "BMS", Range("SW", "04"), "4929=0512", "", "1", "", "", "2500", "0", "C1", 1, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Acquirer(c.acquirer);
        ProcStore(c.bin, BinRecord);
        ProcStore(c.track, Track2Text);
        ProcStore(c.request, RequestText);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.amount, TxnAmount);
        ProcStore(c.base, RequestTotal);
        ProcStore(c.floor, BinFloorBase);
        ProcStoreNum(-1, IncrementalFlag);
        std::vector<FormField> form = {{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"25.00", 3, "AMT"}};
        if (!c.cashback.empty()) form.push_back({c.cashback, 8, "CHM"});
        if (!c.start.empty()) form.push_back({c.start, 99, "exp"});
        if (!c.issue.empty()) form.push_back({c.issue, 99, "CmI"});
        if (!c.supplied.empty()) form.push_back({c.supplied, 99, "Apv"});
        test::LayOutRequest(form);
        EXPECT_EQ(Op(44), "0");
        EXPECT_EQ(ProcFetch(ResultStatus), "2");
        EXPECT_EQ(Op(43), c.out);
        // A finding of the pre-checks is reported once; the range's limits
        // refuse as often as they are asked.
        const bool finding = c.out == "0CARD NOT YET VALID" || c.out == "0START DATE REQUIRED" ||
                             c.out == "0ISSUE NUMBER INVALID" || c.out == "0NO CASH BACK ON AMEX";
        if (finding) EXPECT_NE(Op(43), c.out);
        if (c.out == "0INVALID AMOUNT" || c.out == "0CASH BACK TOO HIGH") EXPECT_EQ(Op(43), c.out);
    }
}

// A keyed card on a kiosk, a keyed card other than Visa and Mastercard on
// a continuous-authority BMS merchant, and request codes the acquirer does
// not take are refused by the card check with their message numbers.
TEST_F(Proc55Ops, CardCheck) {
    const struct {
        const char* name;
        std::string acquirer;
        std::string mode;
        int32_t industry;
        std::string request;
        std::string track;
        std::string out;
    } cases[] = {
        {"kiosk, keyed", "BMS", "KIOSK-UAT", 1, "C1", "", " 875"},
        {"continuous authority, keyed, no range", "BMS", "CONT-AUTH", 1, "C1", "", " 876"},
        {"continuous authority at LLD", "LLD", "CONT-AUTH", 1, "C1", "", ""},
        {"C8 at BMS", "BMS", "", 1, "C8", "", " 872"},
        {"C8 at LLC", "LLC", "", 1, "C8", "", ""},
        {"C1 at LLC", "LLC", "", 1, "C1", "", " 872"},
        {"C6 at class 1", "XYZ", "", 1, "C6", "", " 872"},
        {"plain keyed sale", "BMS", "", 1, "C1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Acquirer(c.acquirer);
        ProcStore(c.mode, MerchantMode);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStore(c.request, RequestText);
        ProcStore(c.track, Track2Text);
        ProcStore(kAccount, CardRouting);
        EXPECT_EQ(Op(7), c.out);
    }
}

// The training reply approves with an approval code made from the amount
// and the sequence number and its check digit, which ops 2 and 3 read back;
// a pending refusal makes the reply the refusal's text.
TEST_F(Proc55Ops, SimulatedReply) {
    ProcStore("1NVXUK0010123730120GB" + kFs, MessageHeader);
    test::LayOutRequest({{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"25.00", 3, "AMT"}});
    ProcStore("2500", TxnAmount);
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(0, OperatingMode);
    const std::string reply = Op(4);
    // 2500 + 123 = 2623, then the Luhn digit of "2623",
    // from the right 3*2=6, 2, 6*2=12 (1+2=3), 2: 13, check digit 7.
    EXPECT_EQ(Shown(reply),
              Shown("0NVXUK0010123" "12" "000" "26237" + kFs + "2500" + kFs + "AUTH CODE:26237" +
                    kFs + kFs));
    ProcStore(reply, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "26237");
}

}  // namespace
