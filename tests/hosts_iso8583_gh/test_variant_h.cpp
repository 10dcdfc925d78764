// Variant H through the dispatcher: the request message, the decisions
// before sending, the reversals of unanswered requests, the replies and
// network management, offline approvals, processor "z" and settlement.
#include <filesystem>
#include <functional>

#include "comms/kept_reversals.h"
#include "core/amount_totals.h"
#include "core/clock_services.h"
#include "core/tagged_fields.h"
#include "hosts_iso8583_gh/gh_test_support.h"
#include "platform/files.h"
#include "support/damaged_counter.h"

namespace {

using namespace nvx;

const std::string kDomestic = "5612000000000009=25121011234567890";

class VariantH : public test::GhTest {
  public:
    void SetUp() override {
        GhTest::SetUp();
        ProcStore("07", BinKey);
    }
    // A swiped domestic debit card, recognised by the module.
    void DomesticSwipe() {
        Swipe(kDomestic);
        ASSERT_EQ(Op(7), "");
    }
    std::string OfflineFile() { return test::ReadFile(dir.file("NORVALEX.OFF")); }
    std::string ReversalFile() { return test::ReadFile(dir.file("NORVALEX.REV")); }
};

struct VariantHBuildCase {
    std::string name;
    std::function<void(VariantH&)> arrange;
    test::Fields expected;
    std::vector<int> absent;
};

void PrintTo(const VariantHBuildCase& c, std::ostream* os) { *os << c.name; }

const VariantHBuildCase kVariantHBuilds[] = {
    {"KeyedSale",
     [](VariantH&) {},
     {{0, "0200"},
      {2, "4111111111111111"},
      {3, "000045"},
      {4, "000000001000"},
      {11, "000001"},
      {14, "2512"},
      {17, "0007"},
      {22, "012"},
      {24, "280"},
      {25, "00"},
      {41, "TERM0001"},
      {46, "07"},
      {49, "978"}},
     {20, 23, 33, 34, 35, 37, 42, 47, 57, 60, 62, 63}},
    {"NetworkManagement",
     [](VariantH&) { ProcStore("080000", MessageBody); },
     {{0, "0800"}, {3, "900005"}, {60, "0256" + std::string(48, '0')}},
     {2, 4, 14, 22, 35}},
    {"NetworkManagementWithItsCode",
     [](VariantH&) {
         ProcStore("080000", MessageBody);
         PutField("<PCC>91", 0);
     },
     {{3, "910005"}},
     {}},
    {"DomesticCardSendsEightyEight",
     [](VariantH& t) { t.DomesticSwipe(); },
     {{3, "880045"}, {14, "2512"}, {22, "022"}, {35, kDomestic}},
     {}},
    {"ApprovalOfZeros", [](VariantH&) { PutField("<APV>000000", 0); }, {{25, "74"}}, {}},
    {"PinPadSale", [](VariantH&) { ProcStoreNum(-1, PinPadMode); }, {{22, "011"}}, {}},
    {"DomesticTrackThree",
     [](VariantH& t) {
         // Track 3: format, the account field (service 59), two "=", then
         // country, currency and the fixed places the host reads.
         std::string t3 =
             "01" + std::string("59") + "12345678901234567890" + "=" + "1=" + "280" + "978";
         t3 += "ABCDEFGHIJKLMNOP" + std::string("PQRSTU") + "VWXYZ" + "=X=" + "123456789012";
         t.Swipe("6720000000000006=2512101", t3);
     },
     {{20, "280"}, {34, "5912345678901234567890"}},
     {2}},
    {"Settlement",
     [](VariantH&) {
         ProcStore("ST", RequestText);
         ProcStore("050000", MessageBody);
         ProcStoreNum(1, SettleFlag);
         ProcStore("-500", BatchTotalAmount);
         ProcStore("TOTALS", BatchTotalsText);
     },
     {{3, "000005"}, {4, "D00000000500"}},
     {22, 25}},
};

class VariantHBuild : public VariantH, public ::testing::WithParamInterface<VariantHBuildCase> {};

TEST_P(VariantHBuild, RequestFields) {
    const VariantHBuildCase& c = GetParam();
    MerchantH();
    KeyedSale();
    c.arrange(*this);
    const std::string msg = Build();
    const test::Fields fields = AllFields(msg);
    for (const auto& [f, v] : c.expected) {
        auto it = fields.find(f);
        ASSERT_NE(it, fields.end()) << "field " << f << " missing";
        EXPECT_EQ(it->second, v) << "field " << f;
    }
    for (int f : c.absent) EXPECT_EQ(fields.count(f), 0u) << "field " << f << " = " << fields.at(f);
}

INSTANTIATE_TEST_SUITE_P(Builds, VariantHBuild, ::testing::ValuesIn(kVariantHBuilds),
                         [](const auto& info) { return info.param.name; });

// The reversal of an unanswered sale takes its reference from its own trace
// number plus one, and its trace number from the file moved on by two.
TEST_F(VariantH, UnansweredSaleIsReversedAndRepeatedOnce) {
    MerchantH();
    KeyedSale();
    std::vector<std::string> bodies;
    std::vector<std::string> types;
    for (int i = 0; i < 5; ++i) {
        const Pass p = Exchange(Silence());
        types.push_back(Field(p.sent, 0));
        bodies.push_back(p.next);
        if (p.next.size() < 2) break;
        ProcStore(p.next, MessageBody);
        if (i == 0) {
            const std::string reversal = Build();
            Op(43);
            const std::string sent = ProcFetch(HostRecord);
            EXPECT_EQ(Field(reversal, 37), "000001000003");  // its own number 2, plus one
            EXPECT_EQ(Field(sent, 11), "000005");            // the next number (3) plus two
            KeyedSale();
            ProcStore(p.next, MessageBody);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"0200", "0400", "0401", "0401"}));
    EXPECT_EQ(bodies, (std::vector<std::string>{"040000", "040100", "040100", ""}));
}

struct DecisionCase {
    std::string name;
    std::string floor;
    std::string count;
    std::string amount;
    std::string result;
    std::string processing;  // field 3 of the message that goes
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

const DecisionCase kDecisions[] = {
    {"WithinTheFloorLimit", "50", "", "5000", "", "000045"},
    {"AboveTheFloorLimit", "50", "", "5001", "0INVALID AMOUNT", "880045"},
    {"NoLimitsAtAll", "", "", "100", "0INVALID AMOUNT", "880045"},
    {"CountLimitNotReached", "", "3", "100", "0INVALID AMOUNT", "880045"},
};

class VariantHDecision : public VariantH, public ::testing::WithParamInterface<DecisionCase> {};

// Recognised domestic cards: within the card range's floor limit the
// request goes online as an ordinary sale, above it (or without limits) it
// is refused at the counter.
TEST_P(VariantHDecision, BeforeSending) {
    const DecisionCase& c = GetParam();
    MerchantH();
    KeyedSale("C1", c.amount);
    DomesticSwipe();
    ProcStore(test::RangeRecord(c.floor, c.count), BinRecord);
    Build();
    EXPECT_EQ(Op(43), c.result);
    EXPECT_EQ(Field(ProcFetch(HostRecord), 3), c.processing);
}

INSTANTIATE_TEST_SUITE_P(Decisions, VariantHDecision, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return info.param.name; });

// A refused request never reached the host: its copy goes and its trace
// number is skipped.
TEST_F(VariantH, LocalRefusalSkipsTheTraceNumber) {
    MerchantH();
    KeyedSale("C1", "5001");
    DomesticSwipe();
    ProcStore(test::RangeRecord("50", ""), BinRecord);
    const Pass p = Exchange(Silence());
    EXPECT_EQ(p.op43, "0INVALID AMOUNT");
    EXPECT_EQ(p.op20, "~~~");
    EXPECT_TRUE(ReversalFile().empty());
    KeyedSale();
    EXPECT_EQ(Field(Build(), 11), "000003");
}

TEST_F(VariantH, CopiesAreKeptForAuthorizationsOnly) {
    for (int type : {1, 2, 3, 4, 5}) {
        std::filesystem::remove(dir.file("NORVALEX.REV"));
        MerchantH();
        KeyedSale();
        ProcStoreNum(type, TxnType);
        Build();
        Op(43);
        EXPECT_EQ(!ReversalFile().empty(), type != 3 && type != 5) << type;
    }
}

TEST_F(VariantH, ReversalStepDuringSettlement) {
    MerchantH();
    KeyedSale();
    const std::string sent = Build();
    ProcStoreNum(1, SettleFlag);
    for (const std::string code : {"00", "05", "98"}) {
        ProcStore(AnswerTo(sent, {{39, code}}), ResponseText);
        EXPECT_EQ(Op(20), code == "98" ? "~" : "~~~") << code;
    }
}

TEST_F(VariantH, ApprovalAndAnswerTexts) {
    test::WriteFile(dir.file("NORVALEX.MSF"), "51 KEINE DECKUNG\r\n");
    MerchantH();
    KeyedSale();
    const std::string sent = Build();
    struct Case {
        std::string code;
        test::Fields more;
        std::string flag;
        std::string text;
    } cases[] = {
        {"00", {{59, "AB12"}}, "-1", "000001AB12    "},
        {"10", {{59, "414243444546474849"}}, "-1", "000001ABCDEFGH"},
        {"A2", {{59, "X"}}, "-1", "000001X       | PARTIAL APPROVAL"},
        {"01", {}, " 0", "Code: 01"},
        {"05", {}, " 0", "Code: 05"},
        {"51", {}, " 0", "51 KEINE DECKUNG"},
    };
    for (const Case& c : cases) {
        test::Fields f = c.more;
        f[39] = c.code;
        ProcStore(AnswerTo(sent, f), ResponseText);
        ProcStore(sent, HostRecord);
        const std::string flag = Op(2);
        EXPECT_EQ(flag, c.flag) << c.code;
        ProcStoreNum(TextToNum(flag), AuthOK);
        EXPECT_EQ(Op(3), c.text) << c.code;
    }
}

// A range file with a line of kind 0 and one of kind 1 (field 3).
const std::string kRanges =
    "\"BT\",\"Maestro\",\"MAESTRO\",\"0\",\"0\",\"00\",\"00\",\"0\",\"C\",\"D\",\"0\",\"560000\","
    "\"589999\",\"MAESTRO\",\"0\",\"\",\"\",\"\"\r\n"
    "\"BT\",\"Visa\",\"VISA\",\"1\",\"1\",\"00\",\"00\",\"0\",\"C\",\"D\",\"0\",\"400000\","
    "\"499999\",\"VISA\",\"0\",\"\",\"\",\"\"\r\n";

struct NetworkCase {
    std::string name;
    std::string field60;
    std::string limits;  // fields 13, 14, 15 of the kind-0 line afterwards
};

void PrintTo(const NetworkCase& c, std::ostream* os) { *os << c.name; }

const NetworkCase kNetwork[] = {
    {"TensAndHundreds", "0580000A0032", "\" 100\",\" 500\",\" 5\""},
    {"Thousands", "0380005F0063", "\" 5000\",\" 9000\",\" 3\""},
    {"Cap", "0180006400FF", "\" 9999\",\" 9999\",\" 1\""},
    {"CountOnly", "07", "\"0\",\"\",\"\""},
};

class VariantHNetwork : public VariantH, public ::testing::WithParamInterface<NetworkCase> {};

// A "98" asks for network management; the host's 0810 brings a trace
// number, its clock (logged, never set) and the card-range limits, and the
// sale goes again.
TEST_P(VariantHNetwork, HostTellsItsLimits) {
    const NetworkCase& c = GetParam();
    test::WriteFile(dir.file("RANGES.BIN"), kRanges);
    ProcStore(dir.file("RANGES.BIN"), BinTableFile);
    MerchantH();
    KeyedSale();
    Pass p = Exchange(Code("98"));
    ASSERT_EQ(p.next, "080000");
    ProcStore(p.next, MessageBody);
    const std::string today = DateText();
    p = Exchange(
        Code("00", {{3, "900005"}, {11, "000777"}, {12, "235959"}, {13, "1231"}, {60, c.field60}}));
    EXPECT_EQ(Field(p.sent, 0), "0800");
    EXPECT_EQ(p.next, "020000");
    EXPECT_NE(LogText().find("Host date and time: 12/31/"), std::string::npos);
    EXPECT_EQ(DateText(), today);
    const std::string ranges = test::ReadFile(dir.file("RANGES.BIN"));
    EXPECT_NE(ranges.find("\"MAESTRO\"," + c.limits), std::string::npos) << ranges;
    EXPECT_NE(ranges.find("\"VISA\",\"0\",\"\",\"\",\"\""), std::string::npos) << ranges;
    // The host's trace number is the terminal's from now on.
    ProcStore(p.next, MessageBody);
    KeyedSale();
    EXPECT_EQ(Field(Build(), 11), "000778");
}

INSTANTIATE_TEST_SUITE_P(Limits, VariantHNetwork, ::testing::ValuesIn(kNetwork),
                         [](const auto& info) { return info.param.name; });

// The host's 0810 hands its trace number over while the merchant's trace
// file cannot be written (no descriptor left for a moment, here a directory
// in its place until the answer is read): the sale that waited is refused
// before it goes, even once the file gives numbers again, rather than go
// under the numbering the host just replaced.
TEST_F(VariantH, ATraceNumberTheFileCannotKeepRefusesTheSaleThatWaited) {
    MerchantH();
    KeyedSale();
    Pass p = Exchange(Code("98"));
    ASSERT_EQ(p.next, "080000");
    ProcStore(p.next, MessageBody);
    const std::string file = dir.file(test::SeqFileName("SC", "NORVALEX"));
    std::unique_ptr<test::DamagedCounter> damaged;
    const Answer network =
        Code("00", {{3, "900005"}, {11, "000777"}, {12, "235959"}, {13, "1231"}});
    p = Exchange([&](const std::string& sent) {
        damaged = std::make_unique<test::DamagedCounter>(file, test::CounterDamage::Directory);
        return network(sent);
    });
    ASSERT_EQ(p.next, "020000");
    const std::string answer = damaged->Answer();
    damaged.reset();
    ProcStore(p.next, MessageBody);
    p = Exchange(Code("00"));
    EXPECT_EQ(p.op43, "0" + answer);
}

TEST_F(VariantH, SimulatedReplies) {
    MerchantH();
    KeyedSale();
    ProcStore("040000", MessageBody);
    const std::string reversal = Build();
    ProcStoreNum(-1, AuthOK);
    ProcStore("123456 OK", AnswerText);
    std::string reply = Op(4);
    EXPECT_EQ(Field(reply, 0), "0410");
    EXPECT_EQ(Field(reply, 39), "00");
    EXPECT_EQ(Field(reply, 59), "123456");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    ProcStore(reversal, HostRecord);
    ProcStoreNum(0, AuthOK);
    ProcStore("KARTE GESPERRT", AnswerText);
    reply = Op(4);
    EXPECT_EQ(Field(reply, 39), "02");
    EXPECT_EQ(Field(reply, 44), "KARTE GESPERRT");
    EXPECT_TRUE(OfflineFile().empty());
}

TEST_F(VariantH, InitialisationReadsFloorLimitAndOfflineCount) {
    MerchantH("12345");
    EXPECT_EQ(ProcFetch(BinFloorBase), "1234500");
    EXPECT_EQ(IsoLetterTable().substr(0, 1), "H");
}

TEST_F(VariantH, FloorLimitUpdates) {
    MerchantH();
    KeyedSale();
    const std::string sent = Build();
    struct Case {
        std::string processing;
        std::string amount;
        std::string floor;
        std::string expected;
    } cases[] = {
        {"880001", "12000", "10000", "12001"},
        {"880001", "9000", "10000", "10000"},
        {"000001", "9000", "10000", "0"},
        {"000001", "12000", "10000", "10000"},
    };
    for (const Case& c : cases) {
        ProcStoreNum(5, TxnType);
        ProcStore(c.floor, BinFloorBase);
        ProcStore(AnswerTo(sent, {{3, c.processing}, {4, c.amount}, {39, "00"}}), ResponseText);
        EXPECT_EQ(Op(44), "0");
        EXPECT_EQ(ProcFetch(BinFloorBase), c.expected) << c.processing << " " << c.amount;
    }
}

TEST_F(VariantH, ProcessorZ) {
    MerchantH("00050", 'z');
    KeyedSale();
    EXPECT_EQ(Field(Build(), 0), "0200");  // any payment type but 3 goes to H
    ProcStoreNum(3, PaymentType);
    ProcStore("-1 DECLINED", ResponseText);
    EXPECT_EQ(Op(2), "-1");
    ProcStore("APPROVED", ResponseText);
    EXPECT_EQ(Op(2), " 0");
    ProcStore("R", HostRecord);
    EXPECT_EQ(Op(23), "");
    EXPECT_EQ(ProcFetch(HostRecord), "R");
}

// Offline approvals go to the offline file; after an online approval of the
// same card kind they are sent one by one, and the file is then empty.
TEST_F(VariantH, OfflineRecordsFollowAnOnlineApproval) {
    MerchantH();
    for (const std::string amount : {"1100", "1200", "1300"}) OfflineSale(amount);
    ASSERT_EQ(platform::SplitLines(OfflineFile()).size(), 6u);
    // A new engine counts them at its start.
    ResetEngineForTests();
    GhTest::SetUp();
    MerchantH();
    KeyedSale("C1", "2000");
    Pass p = Exchange(Code("00"));
    std::vector<std::string> amounts;
    for (int i = 0; i < 5 && p.next.size() > 1; ++i) {
        ProcStore(p.next, MessageBody);
        p = Exchange(Code("00"));
        amounts.push_back(Field(p.sent, 4));
    }
    EXPECT_EQ(amounts, (std::vector<std::string>{"000000001100", "000000001200", "000000001300"}));
    EXPECT_TRUE(OfflineFile().empty());
    // The transaction that started the run is the request again.
    EXPECT_EQ(GetField(3), "20.00");
}

// A refund whose reply never came is still kept at settlement: its exchange
// ended with its journal record open, which the journal handed to the
// module's copy; at settlement the copy becomes an offline record of code
// "CR" with its reference, and the settlement goes on with its own request.
TEST_F(VariantH, SettlementStartMovesAKeptReversalOffline) {
    MerchantH();
    KeyedSale("C3", "4200");
    const std::string refund = Build();
    Op(43);
    ASSERT_FALSE(ReversalFile().empty());
    journal::Entry left;
    left.letter = "C";
    left.trace = ProcFetch(TraceNumber);
    std::string why;
    ASSERT_EQ(HandOverToKeptCopy(left, why), KeptCopy::Stands) << why;
    ResetEngineForTests();
    GhTest::SetUp();
    MerchantH();
    Request("ST", {"SETTLE"});
    ProcStoreNum(1, SettleFlag);
    Op(5);
    EXPECT_TRUE(ReversalFile().empty());
    EXPECT_EQ(ProcFetch(RequestText), "ST");
    EXPECT_EQ(GetField(0), "SETTLE");
    const std::vector<std::string> lines = platform::SplitLines(OfflineFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 5), "\"CR\",");
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("-1", SettleState);
    ProcStoreNum(0, SettleFlag);
    Op(19);
    // The record's stored message, with its reference.
    EXPECT_EQ(Field(ProcFetch(ResponseText), 37), "000001" + Field(refund, 11));
    ProcStore(TxCodeMapping(0, 0), MessageBody);
    const std::string sent = Build();
    EXPECT_EQ(Field(sent, 4), "000000004200");
    EXPECT_EQ(Field(sent, 11), Field(refund, 11));
}

TEST_F(VariantH, SettlementTotalsText) {
    MerchantH();
    auto add = [](int kind, int group, const std::string& v) {
        std::string a = v;
        AmountTotals(1, kind, group, a);
    };
    add(40, 1, "2");
    add(41, 1, "1");
    add(30, 1, "2000");
    add(31, 1, "300");
    add(30, 6, "500");
    add(32, 6, "1000");
    Op(38);
    const std::string zero = "00000000000000";
    // Groups in the order 8, 5, 2, 4, 1, 6, 0.
    EXPECT_EQ(ProcFetch(BatchTotalsText),
              zero + zero + zero + zero + "03000000001700" + "00D00000000500" + zero);
}

TEST_F(VariantH, SettlementKeepsTheTraceRange) {
    MerchantH();
    KeyedSale();
    const std::string sent = Build();
    EXPECT_EQ(Op(14), "");  // outside settlement nothing happens
    ProcStoreNum(1, SettleFlag);
    ProcStore("020000", MessageBody);
    for (const std::string& digits : {"0042", "0007", "0100"}) {
        ProcStore(AnswerTo(sent, {{3, "00" + digits}, {39, "00"}}), ResponseText);
        EXPECT_EQ(Op(14), "-2");
    }
    ProcStore(AnswerTo(sent, {{3, "000001"}, {39, "05"}}), ResponseText);
    Op(14);
    ProcStore("ST", RequestText);
    ProcStore("050000", MessageBody);
    ProcStore("TOTALS", BatchTotalsText);
    EXPECT_EQ(Field(Build(), 60), "00070100TOTALS");
    ProcStore("902000", MessageBody);
    Op(32);
    EXPECT_EQ(Field(Build(), 60),
              "0000"
              "0000"
              "TOTALS");
}

}  // namespace
