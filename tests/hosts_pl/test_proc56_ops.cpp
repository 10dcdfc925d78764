// Processor "b": the selector and the credit side's operations one by one on
// the cases their record tables and rules name, with the values written by
// hand. The request is built by the engine's own field loop.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_values.h"
#include "hosts/pl/proc56.h"
#include "platform/clock.h"
#include "support/damaged_counter.h"
#include "support/golden_bytes.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;
using test::FormField;

const std::string kFs(1, '\x1c');
const std::string kUs(1, '\x1f');
const std::string kAccount = "4929123456789012";

std::string Shown(std::string t) {
    for (char& c : t) {
        if (c == '\x1c') c = '|';
        if (c == '\x1f') c = '^';
    }
    return t;
}

class Proc56Ops : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStoreNum('b', ProcessorCode);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("C1", RequestText);
        ProcStore("10", MessageBody);
        ProcStore("000001", SequenceNumber);
        ProcStore("Y", YesLetter);
        ProcStoreNum(1, OperatingMode);
        SetKeyed(2, "5501");
        SetKeyed(4, "PLHOST01XX");
        for (int32_t s : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field,
                          AvsPostalField, AvsStreetField, ExtraAmountField})
            ProcStoreNum(-1, s);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static void SetKeyed(int32_t section, const std::string& text) {
        ProcStore(text, ResultText);
        KeyedText(-section, 0);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    test::TempDir dir;
    platform::ManualClock clock{1107424800};  // 3 February 2005
};

// The header carries the attempt digit, the sequence number, the terminal
// number and the message type; the fields follow one another, each with
// its own separators.
TEST_F(Proc56Ops, RequestHeaderAndRecord) {
    const std::string track = "4929123456789012=05121011234567890";
    unsigned char x = 0;
    for (char ch : ";" + track + "?") x ^= static_cast<unsigned char>(ch);
    const std::string swiped = ";" + track + "?" + std::string(1, static_cast<char>(x));
    const struct {
        const char* name;
        int32_t parse;
        std::string notPresent;
        std::string cashback;
        std::string body;
        std::string type;
        std::string record;
    } cases[] = {
        {"keyed sale", 0, "", "", "10", "20", kUs + kAccount + kUs + "0512" + "2500" + kFs},
        {"keyed, card not present", 0, "Y", "", "10", "09", kUs + kAccount + kUs + "0512" + "2500" + kFs},
        {"keyed cash back", 0, "", "10.00", "03", "04",
         kUs + kAccount + kUs + "0512" + "2500" + kFs + kFs + kFs + "10.00"},
        {"swiped sale", 1, "", "", "10", "10", swiped + "2500" + kFs},
        {"zero cash back is left out", 1, "", "0.00", "10", "10", swiped + "2500" + kFs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStore(c.parse ? track : std::string(), Track2Text);
        ProcStore(c.body, MessageBody);
        ProcStore("2500", TxnAmount);
        std::vector<FormField> form = {{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"25.00", 3, "AMT"}};
        if (!c.cashback.empty()) form.push_back({c.cashback, 8, "CHM"});
        if (!c.notPresent.empty()) form.push_back({c.notPresent, 99, "CmP"});
        test::LayOutRequest(form);
        const std::string record = test::AssembledRecord();
        std::string header = ProcFetch(MessageHeader);
        if (!header.empty() && header.back() == '\x1c') header.pop_back();
        EXPECT_EQ(header, "1PLHOST010001" "5501" + c.type + "XX");
        EXPECT_EQ(Shown(record), Shown(c.record));
    }
}

// The golden request of a Polish keyed sale, written by hand from the
// record tables, is what the engine's field loop and the exchange's header
// give.
TEST_F(Proc56Ops, KeyedSaleIsTheGoldenRequest) {
    ProcStoreNum(0, CardParseResult);
    ProcStore("", Track2Text);
    ProcStore("2500", TxnAmount);
    test::LayOutRequest({{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"25.00", 3, "AMT"}});
    const std::string record = test::AssembledRecord();
    EXPECT_EQ(Shown(ProcFetch(MessageHeader) + record),
              Shown(test::GoldenBytes("b", "authorization_keyed_sale.txt")));
}

TEST_F(Proc56Ops, ApprovalVerdict) {
    const std::string head = "1PLHOST010001" "12";
    const struct {
        std::string request;
        std::string reply;
        std::string verdict;
    } cases[] = {
        {"C1", head + "000A1" + kFs, "-1"}, {"C1", head + "GB0" + kFs, "0"},
        {"ST", head + "GB0" + kFs, "-1"},   {"ST", head + "000" + kFs, "0"},
        {"C1", head + "050" + kFs, "0"},    {"C1", "NO ANSWER", "0"},
        {"C1", "", "0"},
        {"C1", "1PLHOST010002" "12" "000A1" + kFs, "0"},  // another request's reply
    };
    ProcStore("1PLHOST010001550120XX" + kFs, MessageHeader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request + " " + Shown(c.reply));
        ProcStore(c.request, RequestText);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
    }
}

TEST_F(Proc56Ops, DisplayText) {
    const std::string head = "1PLHOST010001" "12";
    const struct {
        const char* name;
        int32_t authOk, settle;
        std::string reply, out;
    } cases[] = {
        {"approval text", -1, 0, head + "00xA12345" + kFs + "2500" + kFs, "A12345"},
        {"decline with addition", 0, 0, head + "05x" + kFs + "2500" + kFs + "ODMOWA" + kFs + "KARTA" + kFs,
         "ODMOWA: KARTA"},
        {"decline, empty addition", 0, 0, head + "05x" + kFs + "2500" + kFs + "ODMOWA" + kFs + kFs,
         "ODMOWA"},
        {"decline, two FS", 0, 0, head + "05x" + kFs + "2500" + kFs + "ODMOWA", head + "05x" + kFs + "2500" + kFs + "ODMOWA"},
        {"settlement", -1, 1, "5AGB01234ACCEPTED", "GB 01234 ACCEPTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.settle, SettleFlag);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Shown(Op(3)), Shown(c.out));
    }
}

// Settlement blocks: SOH, the block number from 000, STX, the record, ETX
// and the exclusive-or of number, STX, record and ETX.
TEST_F(Proc56Ops, SettlementBlocks) {
    ProcStoreNum(0, SettleFlag);
    EXPECT_EQ(Op(23), "-1");
    ProcStoreNum(1, SettleFlag);
    Op(5);
    for (const std::string number : {"000", "001"}) {
        ProcStore("51ABC", HostRecord);
        EXPECT_EQ(Op(23), "-0");
        unsigned char x = 0;
        for (char ch : number + "\x02" "51ABC" "\x03") x ^= static_cast<unsigned char>(ch);
        EXPECT_EQ(ProcFetch(HostRecord),
                  "\x01" + number + "\x02" "51ABC" "\x03" + std::string(1, static_cast<char>(x)));
    }
}

TEST(PolishServiceCode, AcceptableCodes) {
    const struct {
        const char* code;
        bool ok;
    } cases[] = {{"", true},     {"101", true},  {"501", true},  {"702", true}, {"106", true},
                 {"201", false}, {"111", false}, {"103", false}, {"108", false}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(pl::ServiceCodeAcceptable(c.code), c.ok);
    }
}

TEST(PolishTrack, ConvertedLayout) {
    std::string track = "591234=56789=0512101123456789012345";
    std::string account = "x";
    pl::ConvertTrack(track, account);
    // The first "=" goes, a "0" follows the 15 characters after the second.
    EXPECT_EQ(track, "59123456789=0512101123456780" "9012345");
    EXPECT_EQ(account, "59123456789");
    std::string other = "4929123456789012=0512101";
    std::string kept = "4929123456789012";
    pl::ConvertTrack(other, kept);
    EXPECT_EQ(other, "4929123456789012=0512101");
}

// The selector: checks go to the fleet host module, credit to the Polish
// host, anything else leaves the results empty and the host record alone.
TEST_F(Proc56Ops, Selector) {
    ProcStore("RECORD", HostRecord);
    ProcStore("1PLHOST010001550120XX" + kFs, MessageHeader);
    ProcStore("1PLHOST010001" "12" "000A1" + kFs, ResponseText);
    ProcStoreNum(2, PaymentType);
    EXPECT_EQ(Op(2), "");
    EXPECT_EQ(Op(21), "");
    EXPECT_EQ(ProcFetch(HostRecord), "RECORD");
    ProcStoreNum(1, PaymentType);
    EXPECT_EQ(Op(2), "-1");
    ProcStoreNum(3, PaymentType);
    ProcStore("10DECLINED", ResponseText);
    EXPECT_EQ(Op(2), " 0");  // the fleet host's rule: "1" is no approval
    ProcStore("00030305100512345 AUTH A12345", ResponseText);
    EXPECT_EQ(Op(2), "-1");
}

// The local decision: the floor decision refuses, a supplied code turns a
// sale into a force approved locally ("online" when the service code is
// not acceptable), everything else goes to the host.
TEST_F(Proc56Ops, LocalDecisions) {
    const struct {
        const char* name;
        std::string limit;  // setup 48-50
        std::string request;
        std::string supplied;  // tag Apv
        std::string amount;
        std::string out;
        std::string requestAfter;
    } cases[] = {
        {"to the host", "", "C1", "", "25.00", "", "C1"},
        {"above the local limit", "999", "C1", "", "10.00", "", "C1"},
        {"equal to the local limit", "999", "C1", "", "9.99", "0START DATE REQUIRED", "C1"},
        {"supplied code", "", "C1", "123456", "25.00", "1", "C5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string setup = "5501";
        setup.resize(47, ' ');
        SetKeyed(2, setup + c.limit);
        ProcStore(c.request, RequestText);
        ProcStore("", Track2Text);
        ProcStore(kAccount, CardRouting);
        std::vector<FormField> form = {{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {c.amount, 3, "AMT"}};
        if (!c.supplied.empty()) form.push_back({c.supplied, 99, "Apv"});
        test::LayOutRequest(form);
        EXPECT_EQ(Op(44), "");
        EXPECT_EQ(ProcFetch(ResultStatus), "0");
        EXPECT_EQ(ProcFetchNum(BinFloorBase), 0);  // keyed: no floor
        EXPECT_EQ(Op(43), c.out);
        EXPECT_EQ(ProcFetch(RequestText), c.requestAfter);
    }
}

// The imitated reply of a sale approved here counts the approval on the
// merchant's counter of local approvals ("B" and the batch letter): a count
// that cannot be written approves nothing, its answer is the reply.
TEST_F(Proc56Ops, ALocalApprovalTheCounterCannotCountIsNone) {
    ProcStoreNum(0, OperatingMode);
    ProcStore("NORVALE", BatchBase);
    ProcStore("V", MerchantLetters);
    ProcStoreNum(-1, AuthOK);
    ProcStore("01016", AnswerText);
    ProcStore(kAccount, CardRouting);
    test::LayOutRequest({{kAccount, 1, "ACT"}, {"0512", 2, "EXP"}, {"1.00", 3, "AMT"}});
    const std::string counter = dir.file(test::SeqFileName("BV"));
    ASSERT_EQ(LeftText(Op(ModuleOp::TrainingAnswer), 1), "1");
    EXPECT_EQ(test::CounterCount(test::ReadFile(counter)), 1);
    test::DamagedCounter damaged(counter, test::CounterDamage::Directory);
    EXPECT_EQ(Op(ModuleOp::TrainingAnswer), damaged.Answer());
    ProcStore(damaged.Answer(), ResponseText);
    EXPECT_EQ(Op(ModuleOp::ApprovalCheck), "0");
}

}  // namespace
