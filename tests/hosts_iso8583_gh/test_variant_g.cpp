// Variant G/Z through the dispatcher: the request message, the small
// operations, and the follow-ups of one exchange (repeats, reversals,
// network management and the reversal kept in the reversal file).
#include <filesystem>
#include <functional>

#include "core/dispatcher.h"
#include "hosts_iso8583_gh/gh_test_support.h"
#include "support/damaged_counter.h"

namespace {

using namespace nvx;

class VariantG : public test::GhTest {
  public:
    void SetUp() override {
        GhTest::SetUp();
        ProcStore("07", BinKey);
    }
    std::string ReversalFile() { return test::ReadFile(dir.file("NORVALEX.REV")); }
};

struct BuildCase {
    std::string name;
    char online;
    std::function<void()> arrange;
    test::Fields expected;    // fields that must read so (0: the type)
    std::vector<int> absent;  // fields that must not be there
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

const std::string kSeq57 = "F0F0F0F0F0F0F4F500";  // "00000045" in the host's characters

const BuildCase kBuilds[] = {
    {"SaleGoesAsAuthorization",
     'N',
     [] {},
     {{0, "0100"},
      {2, "4111111111111111"},
      {3, "000000"},
      {4, "000000001000"},
      {11, "000001"},
      {14, "2512"},
      {17, "0007"},
      {22, "012"},
      {25, "00"},
      {41, "TERM0001"},
      {42, "MERCHANT0000001"},
      {46, "07"},
      {49, "978"},
      {57, kSeq57}},
     {20, 33, 34, 35, 37, 38, 47, 60, 74, 97}},
    {"OnlineTotalsSendFinancial", 'Y', [] {}, {{0, "0200"}}, {}},
    {"EnteredApprovalMakesAnAdvice",
     'Y',
     [] { PutField("<APV>123456", 0); },
     {{0, "0220"}, {38, "123456"}},
     {}},
    {"ApprovalOfZerosIsNone",
     'N',
     [] { PutField("<APV>000000", 0); },
     {{0, "0120"}, {25, "74"}},
     {38}},
    {"RefundSendsBothAmounts",
     'N',
     [] {
         ProcStore("CR", RequestText);
         ProcStoreNum(4, TxnType);
         ProcStoreNum(4, Amount2Field);
         PutField("2.50", 4);
     },
     {{4, "000000001250"}},
     {}},
    {"SecondAmountAloneForCP",
     'N',
     [] {
         ProcStore("CP", RequestText);
         ProcStoreNum(4, Amount2Field);
         PutField("2.50", 4);
     },
     {{4, "000000000250"}},
     {}},
    {"SwipedSendsTrackTwo",
     'N',
     [] {
         ProcStoreNum(-1, CardParseResult);
         ProcStore("4111111111111111=25121011234567890", Track2Text);
     },
     {{22, "022"}, {35, "4111111111111111=25121011234567890"}},
     {}},
    {"DomesticTrackThreeAddsItsFields",
     'N',
     [] {
         ProcStoreNum(-1, CardParseResult);
         ProcStore("6720000000000006=2512", Track2Text);
         ProcStore("01591234567890123456789012=123=280954", TrackExtraText);
     },
     {{20, "978"}, {34, "5912345678901234567890"}, {47, "01591234567890123456789012=123=280954"}},
     {}},
    {"WebMerchantsSendField60",
     'N',
     [] { ProcStore("W", IndustryType); },
     {{22, "812"}, {60, "0044008"}},
     {}},
    {"TotalsInquiryCarriesTheTotals",
     'Y',
     [] {
         ProcStore("Ct", RequestText);
         ProcStore(TxCodeMapping(0, 0), MessageBody);
         ProcStore(" 1~ 2~ 3~ 4~500~600~700~800~", BatchTotalsText);
         ProcStore("1234", BatchTotalAmount);
     },
     {{0, "0500"},
      {74, "0000000001"},
      {77, "0000000004"},
      {86, "0000000000000500"},
      {89, "0000000000000800"},
      {97, "00000000000001234"}},
     {2, 4, 22, 49}},
};

class VariantGBuild : public VariantG, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(VariantGBuild, RequestFields) {
    const BuildCase& c = GetParam();
    MerchantG(c.online);
    KeyedSale();
    c.arrange();
    const std::string msg = Build();
    const test::Fields fields = AllFields(msg);
    for (const auto& [f, v] : c.expected) {
        auto it = fields.find(f);
        ASSERT_NE(it, fields.end()) << "field " << f << " missing";
        EXPECT_EQ(it->second, v) << "field " << f;
    }
    for (int f : c.absent) EXPECT_EQ(fields.count(f), 0u) << "field " << f << " = " << fields.at(f);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
}

INSTANTIATE_TEST_SUITE_P(Builds, VariantGBuild, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return info.param.name; });

// A merchant whose setup names Z is served as a G merchant, with the
// definition of G.
TEST_F(VariantG, LetterZSharesG) {
    MerchantG('N', 'Z');
    EXPECT_EQ(IsoLetterTable().substr(0, 1), "G");
    KeyedSale();
    EXPECT_EQ(Field(Build(), 0), "0100");
}

TEST_F(VariantG, PerFieldCallsTouchNothing) {
    MerchantG();
    KeyedSale();
    ProcStore("R", HostRecord);
    ProcStore("S", SettleState);
    ProcStore("T", ResultText);
    ProcStoreNum(5, FieldIndex);
    DispatchProcessor(1);
    EXPECT_EQ(ProcFetch(HostRecord), "R");
    EXPECT_EQ(ProcFetch(SettleState), "S");
}

// A long day of calls: the currency text of the merchant is set once, not
// on every call, so the message table never runs out of room.
TEST_F(VariantG, ManyCallsLeaveTheMessageTableAlone) {
    MerchantG();
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(Op(44), "0") << i;
    EXPECT_EQ(ProcFetch(CurrencyText), "EUR ");
}

// Every new request takes a trace number of its own; the receipt of a
// request without reply shows the last one.
TEST_F(VariantG, NewRequestsTakeNewTraceNumbers) {
    MerchantG();
    KeyedSale();
    EXPECT_EQ(Field(Build(), 11), "000001");
    KeyedSale();
    EXPECT_EQ(Field(Build(), 11), "000002");
}

// A sale given up after its reversal went unanswered too leaves its trace
// number used: the next sale takes a new one.
TEST_F(VariantG, GivenUpSaleKeepsItsTraceNumber) {
    MerchantG('Y');
    KeyedSale();
    std::string first;
    for (int i = 0; i < 8; ++i) {
        const Pass p = Exchange(Silence());
        if (first.empty()) first = Field(p.sent, 11);
        if (p.next.size() < 2) break;
        ProcStore(p.next, MessageBody);
    }
    KeyedSale();
    const std::string next = Field(Build(), 11);
    EXPECT_GT(next, first);
}

TEST_F(VariantG, SmallOperations) {
    MerchantG('Y');
    KeyedSale();
    const std::string sent = Build();
    struct Case {
        std::string name;
        int op;
        std::function<void()> arrange;
        std::string expected;
    } cases[] = {
        {"ApprovedCode10", 2,
         [&] {
             ProcStore(AnswerTo(sent, {{39, "10"}}), ResponseText);
         },
         "-1"},
        {"DeclinedCode05", 2,
         [&] {
             ProcStore(AnswerTo(sent, {{39, "05"}}), ResponseText);
         },
         " 0"},
        {"ShortTextIsTheFlag", 2,
         [&] {
             ProcStore("NO ANSWER", ResponseText);
             ProcStoreNum(-1, AuthOK);
         },
         "-1"},
        {"UnknownCodeText", 3,
         [&] {
             ProcStoreNum(0, AuthOK);
             ProcStore(AnswerTo(sent, {{39, "91"}}), ResponseText);
         },
         "Code: 91"},
        {"ApprovedUnknownCode", 3,
         [&] {
             ProcStoreNum(-1, AuthOK);
             ProcStore(AnswerTo(sent, {{39, "00"}}), ResponseText);
         },
         "      Code: 00 000001"},
        {"ApprovalCodeAndTrace", 3,
         [&] {
             ProcStoreNum(-1, AuthOK);
             ProcStore(AnswerTo(sent, {{38, "A12345"}, {39, "00"}}), ResponseText);
         },
         "A12345 000001"},
        {"DeclineTextOfTheHost", 3,
         [&] {
             ProcStoreNum(0, AuthOK);
             ProcStore(AnswerTo(sent, {{39, "05"}, {44, "NOT HONOURED"}}), ResponseText);
         },
         "NOT HONOURED"},
        {"FloorLimitEqualIsAbove", 14, [&] { ProcStore("5000", TxnAmount); }, "-2"},
        {"FloorLimitBelow", 14, [&] { ProcStore("4999", TxnAmount); }, "1"},
        {"MerchantOperation", 13, [] {}, "1"},
        {"Preparation", 44, [] {}, "0"},
        {"OwnReceipt", 37, [] { ProcStore(MessageText(168), AnswerText); }, "G"},
    };
    for (auto& c : cases) {
        c.arrange();
        EXPECT_EQ(Op(c.op), c.expected) << c.name;
        ProcStore(sent, HostRecord);
    }
}

TEST_F(VariantG, ReplyCodeTextsComeFromTheirFile) {
    test::WriteFile(dir.file("NORVALEX.MSF"), "51 KEINE DECKUNG\r\n05 NICHT ERLAUBT\r\n");
    MerchantG();
    KeyedSale();
    const std::string sent = Build();
    ProcStoreNum(0, AuthOK);
    ProcStore(AnswerTo(sent, {{39, "51"}}), ResponseText);
    EXPECT_EQ(Op(3), "51 KEINE DECKUNG");
}

TEST_F(VariantG, SimulatedReplyOfADecline) {
    MerchantG();
    KeyedSale();
    const std::string sent = Build();
    ProcStoreNum(0, AuthOK);
    ProcStore("INSUFFICIENT FUNDS", AnswerText);
    const std::string reply = Op(4);
    EXPECT_EQ(Field(reply, 0), "0110");
    EXPECT_EQ(Field(reply, 39), "02");
    EXPECT_EQ(Field(reply, 44), "INSUFFICIENT FUNDS");
    EXPECT_EQ(Field(reply, 11), Field(sent, 11));
}

// The link sees only the packed message, and reads it back whole.
TEST_F(VariantG, PackedOnTheLineAndBack) {
    MerchantG();
    KeyedSale();
    const std::string sent = Build();
    EXPECT_EQ(Op(23), "-0");
    const std::string packed = ProcFetch(HostRecord);
    ASSERT_NE(packed, sent);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x01);  // 0100 in BCD
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x00);
    ProcStore(packed, ResponseText);
    Op(27);
    EXPECT_EQ(ProcFetch(HostRecord), sent);
    EXPECT_EQ(ProcFetch(ResponseText), sent);
}

// One exchange, reply by reply: what the host answers (an empty text is no
// answer, "mismatch" a reply with another trace number) and the message
// bodies operation 9 asks for next.
struct Step {
    std::string reply;  // response code, "" no answer, "mismatch"
    std::string next;   // operation 9's result
};

struct ChainCase {
    std::string name;
    char online;
    std::vector<Step> steps;
    std::string finalCode;  // field 39 of the reply the exchange ends with ("" not checked)
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const ChainCase kChains[] = {
    {"Approved", 'Y', {{"00", ""}}, ""},
    {"DeclinedClearsTheState", 'Y', {{"05", ""}}, ""},
    {"LostRepliesRepeatThenReverse", 'N', {{"", "010100"}, {"", "040000"}, {"00", ""}}, ""},
    {"LostReversalRepeatsThenNetworkManagement",
     'Y',
     {{"", "020100"}, {"", "040000"}, {"", "040100"}, {"", "080000"}},
     ""},
    {"GiveUpCodeAsksForNetworkManagement",
     'Y',
     {{"96", "080000"}, {"00", "020000"}, {"00", ""}},
     ""},
    {"SecondGiveUpEndsWithItsReply",
     'Y',
     {{"96", "080000"}, {"00", "020000"}, {"97", "080000"}, {"00", ""}},
     "97"},
    {"AnotherTraceNumberIsNoAnswer", 'Y', {{"mismatch", "020100"}, {"00", ""}}, "00"},
};

class VariantGChain : public VariantG, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(VariantGChain, FollowUps) {
    const ChainCase& c = GetParam();
    MerchantG(c.online);
    KeyedSale();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        Answer answer;
        if (s.reply == "mismatch")
            answer = Code("00", {{11, "999999"}});
        else if (!s.reply.empty())
            answer = Code(s.reply);
        const Pass p = Exchange(answer);
        EXPECT_EQ(p.next, s.next) << "step " << i << " sent " << Field(p.sent, 0);
        if (p.next.size() > 1) ProcStore(p.next, MessageBody);
    }
    if (!c.finalCode.empty()) EXPECT_EQ(Field(ProcFetch(ResponseText), 39), c.finalCode);
}

INSTANTIATE_TEST_SUITE_P(Chains, VariantGChain, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return info.param.name; });

// Network management hands the merchant its sequence number (field 57),
// which the request that waited goes again with. A sequence file that can
// no longer be read or written keeps no number: the request that waited is
// refused before it goes, with the file's answer, and nothing follows it.
TEST_F(VariantG, ASequenceNumberTheFileCannotKeepRefusesTheRequestThatWaited) {
    MerchantG('Y');
    KeyedSale();
    ProcStore("C", SeqFileName);
    const std::string file = dir.file(test::SeqFileName("C", "NORVALEX"));
    test::WriteFile(file, "\"000044\"\r\n\"\"\r\n");
    const Pass giveUp = Exchange(Code("96"));
    ASSERT_EQ(giveUp.next, "080000");
    ProcStore(giveUp.next, MessageBody);
    test::DamagedCounter damaged(file, test::CounterDamage::Directory);
    const Pass network = Exchange(Code("00", {{57, kSeq57}}));
    ASSERT_EQ(network.next, "020000");
    ProcStore(network.next, MessageBody);
    const Pass waited = Exchange(Code("00"));
    EXPECT_EQ(waited.op43, "0" + damaged.Answer());
    EXPECT_EQ(waited.next, "");
}

TEST_F(VariantG, RepeatKeepsTheTraceNumber) {
    MerchantG('Y');
    KeyedSale();
    const Pass first = Exchange(Silence());
    ASSERT_EQ(first.next, "020100");
    ProcStore(first.next, MessageBody);
    const std::string repeat = Build();
    EXPECT_EQ(Field(repeat, 0), "0201");
    EXPECT_EQ(Field(repeat, 11), Field(first.sent, 11));
}

TEST_F(VariantG, LostReplySwitchEndsAtOnce) {
    MerchantG('Y');
    KeyedSale();
    ProcStoreNum(13, DebugMode);
    const Pass p = Exchange(Code("00"));
    EXPECT_EQ(p.next, "");
    EXPECT_EQ(ProcFetch(ResponseText), "NO ANSWER");
    EXPECT_EQ(ProcFetchNum(AuthOK), 0);
}

// Operation 43 keeps a copy of authorizations and sales before they go.
TEST_F(VariantG, CopiesAreKeptForSalesOnly) {
    struct Case {
        std::string code;
        int type;
        bool kept;
    } cases[] = {{"C1", 1, true}, {"C3", 4, false}, {"C5", 5, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("NORVALEX.REV"));
        MerchantG();
        KeyedSale(c.code);
        ProcStoreNum(c.type, TxnType);
        Build();
        Op(43);
        EXPECT_EQ(!ReversalFile().empty(), c.kept) << c.code;
        Op(9);
        Op(45);  // the exchange's end drops the copy of an answered request
    }
}

// A reply to the request leaves its copy standing until the exchange ends
// with the journal holding the message no more (its result stored, or the
// message never the journal's, as here); after a network-management
// exchange the next request is protected by a copy again.
TEST_F(VariantG, CopiesComeAndGoWithTheExchange) {
    MerchantG('Y');
    KeyedSale();
    Pass p = Exchange([this](const std::string& sent) {
        EXPECT_FALSE(ReversalFile().empty());
        return AnswerTo(sent, {{39, "96"}});
    });
    ASSERT_EQ(p.next, "080000");
    ProcStore(p.next, MessageBody);
    p = Exchange(Code("00"));
    ASSERT_EQ(p.next, "020000");
    ProcStore(p.next, MessageBody);
    p = Exchange(Code("00"));
    EXPECT_EQ(p.next, "");
    EXPECT_EQ(p.flag, "-1");
    EXPECT_FALSE(ReversalFile().empty());
    Op(45);
    EXPECT_TRUE(ReversalFile().empty());
    KeyedSale();
    Build();
    Op(43);
    EXPECT_FALSE(ReversalFile().empty());
}

}  // namespace
