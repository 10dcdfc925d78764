// The code-L family's operations: the request of L, K, f, h and n built by
// the exchange's own field loop, the verdicts and texts, the rebuilt
// answers, the selectors' routing by the link, and the settlement records.
#include <functional>

#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/text_services.h"
#include "hosts/cfl/proc34.h"
#include "support/golden_bytes.h"
#include "test_cfl_unit_support.h"

namespace {

using namespace nvx;
using cfltest::Bars;
using cfltest::CflModuleTest;
using cfltest::Fs;

struct LBuildCase {
    const char* name;
    char code;
    std::function<void(std::vector<test::FormField>&)> setup;
    const char* record;
    const char* headerTail;
};

const LBuildCase kLBuildCases[] = {
    {"L keyed: the amount as the exchange gives it", 'L', [](std::vector<test::FormField>&) {},
     "4111111111111111|1230|7500|XX|00", "00001@"},
    {"n keyed: FS and seven digits", 'n', [](std::vector<test::FormField>&) {},
     "4111111111111111|1230||0007500|XX|00", "00001@"},
    {"h keyed: entry code 01 and 242", 'h', [](std::vector<test::FormField>&) {},
     "4111111111111111|1230||0007500|XX|00|01242", "A0001@"},
    {"f swiped without track 1: no indicator, entry character 2", 'f',
     [](std::vector<test::FormField>&) {
         ProcStoreNum(-1, CardParseResult);
         ProcStoreNum(-1, Track2Present);
         ProcStore("4111111111111111=3012", Track1Text);
         ProcStore("4111111111111111=3012", Track2Text);
     },
     "4111111111111111=3012||0007500|XX|00|02242", "20001@"},
    {"n swiped with track 1: indicator 1", 'n',
     [](std::vector<test::FormField>&) {
         ProcStoreNum(-1, CardParseResult);
         ProcStoreNum(-1, Track1Present);
         ProcStore("4111111111111111=3012", Track1Text);
         ProcStore("4111111111111111=3012", Track2Text);
     },
     "|1|4111111111111111=3012||0007500|XX|00", "00001@"},
    {"K keyed on a line: the trailer of four tags", 'K',
     [](std::vector<test::FormField>& f) { f[0].text = "4111111111111111<CMj>J1<APV>A9"; },
     "4111111111111111<CMj>J1<APV>A9|1230||0007500|XX|J1|||A9|", "00001@"},
    {"message type 10 goes as 54", 'L', [](std::vector<test::FormField>&) { ProcStore("10", MessageBody); },
     "4111111111111111|1230|7500|54|00", "00001@"},
};

class LBuild : public CflModuleTest, public ::testing::WithParamInterface<LBuildCase> {};

TEST_P(LBuild, RecordIsBuiltByTheExchangesFieldLoop) {
    const LBuildCase& c = GetParam();
    Code(c.code);
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    c.setup(fields);
    const std::string body = ProcFetch(MessageBody);
    ProcStore("XX", MessageBody);
    if (!body.empty()) ProcStore(body, MessageBody);
    test::LayOutRequest(fields);
    ProcStore("TERM0001", ResultText);
    KeyedText(-4, 0);
    const std::string record = test::AssembledRecord();
    EXPECT_EQ(Bars(record), c.record) << c.name;
    EXPECT_EQ(ProcFetch(MessageHeader), "TERM0001" + std::string(c.headerTail)) << c.name;
}
INSTANTIATE_TEST_SUITE_P(Proc34, LBuild, ::testing::ValuesIn(kLBuildCases));

// A keyed code-n sale with the address data is the golden record.
TEST_F(CflModuleTest, NKeyedSaleWithAddressIsTheGoldenRecord) {
    Code('n');
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    fields.push_back({"123", 99, "CVV"});
    fields.push_back({"60601", 6, "ZIP"});
    fields.push_back({"12 MAIN ST", 7, "ADD"});
    ProcStoreNum(-1, AvsRequested);
    ProcStore("60601", AvsZip);
    ProcStore("12 MAIN ST", AvsStreet);
    EXPECT_EQ(Bars(Build(fields)), Bars(test::GoldenBytes("n", "record_keyed_sale_with_address.txt")));
}

// Not on a line (debit, check): the start and final calls change nothing,
// the codes' account indicator and seven-digit amount still apply.
TEST_F(CflModuleTest, NOnADebitLinkBuildsNoHeaderTailOrTrailer) {
    Code('n');
    ProcStoreNum(2, LinkMode);
    ProcStoreNum(-1, AvsRequested);
    ProcStore("60601", AvsZip);
    const std::string record = Bars(Build(cfltest::KeyedSale()));
    EXPECT_EQ(record, "XX|4111111111111111|1230||0007500|");
}

struct LReplyCase {
    char code;
    const char* reply;
    int auth;
    int status;
    const char* verdict;
    const char* text;
};
const LReplyCase kLReplies[] = {
    {'L', "00000000000000AAL123450APPROVED", -1, 0, "-1", "L12345"},
    {'L', "VERXX", -1, 0, "-1", "VERXX"},
    {'L', "0000000000000000OK", -1, 0, "-1", "0000000000000000OK"},
    {'L', "00000000000000ER            DO NOT HONOR", 0, 0, " 0", "DO NOT HONOR"},
    {'L', "00000000000000ER  SHORT", 0, 0, " 0", "00000000000000ER  SHORT"},
    {'L', "00000000000000AAL123450APPROVED", -1, -1, "-1", "00000000000000AAL123450APPROVED"},
    {'L', "", 0, 0, " 0", ""},
};
class LReply : public CflModuleTest, public ::testing::WithParamInterface<LReplyCase> {};

TEST_P(LReply, VerdictAndTextOfAReply) {
    const LReplyCase& c = GetParam();
    Code(c.code);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.verdict);
    EXPECT_EQ(ProcFetch(ApprovalList), "~");
    ProcStoreNum(c.auth, AuthOK);
    ProcStoreNum(c.status, StatusCommand);
    EXPECT_EQ(Op(3), c.text);
}
INSTANTIATE_TEST_SUITE_P(Proc34, LReply, ::testing::ValuesIn(kLReplies));

TEST_F(CflModuleTest, LTrainingAnswersReadBackThroughTheReplyOperations) {
    Code('L');
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStore("654321", AnswerText);
    ProcStoreNum(-1, AuthOK);
    const std::string approval = Op(4);
    ProcStore(approval, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "654321");
    ProcStore("DO NOT HONOR", AnswerText);
    ProcStoreNum(0, AuthOK);
    const std::string decline = Op(4);
    ProcStore(decline, ResponseText);
    EXPECT_EQ(Op(2), " 0");
    EXPECT_EQ(Op(3), "DO NOT HONOR");
}

TEST_F(CflModuleTest, LCardEntryLetterAndSmallOperations) {
    Code('L');
    EXPECT_EQ(Op(23), "@");
    ProcStoreNum(1, OptionLetter);
    EXPECT_EQ(Op(23), "B");
    ProcStoreNum(-1, CardParseResult);
    EXPECT_EQ(Op(23), "C");
    ProcStoreNum(0, OptionLetter);
    EXPECT_EQ(Op(23), "T");
    EXPECT_EQ(Op(15), "998");
    Op(13);
    EXPECT_EQ(ProcFetchNum(Result5), 1);
}

// The selectors: h answers nothing off a line, n nothing on a check link,
// f off a line is B's (which this build lacks: its refusal, nothing
// approved).
struct SelectorCase {
    char code;
    int link;
    bool served;  // by L's module
};
const SelectorCase kSelectors[] = {
    {'h', 1, true}, {'h', 2, false}, {'h', 3, false}, {'n', 1, true}, {'n', 2, true},
    {'n', 3, false}, {'f', 1, true}, {'f', 2, false}, {'f', 3, false},
};
class Selector : public CflModuleTest, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(Selector, RoutesByTheLink) {
    const SelectorCase& c = GetParam();
    Code(c.code);
    ProcStoreNum(c.link, LinkMode);
    EXPECT_EQ(Op(15), c.served ? "998" : "");
    ProcStore("VER", ResponseText);
    EXPECT_EQ(Op(2), c.served ? "-1" : "");
    // f on debit and check goes to module B, which answers for itself.
    if (c.code == 'f' && !c.served)
        EXPECT_EQ(ProcFetch(AnswerText).find("not built"), std::string::npos) << ProcFetch(AnswerText);
}
INSTANTIATE_TEST_SUITE_P(Proc34, Selector, ::testing::ValuesIn(kSelectors));

// K on a check link sends the fields as they come, the amount with its
// decimal character; its replies carry the code at 14-15. Only the credit
// link's request carries the sequence number's last four digits (its
// header tail), so only there must the reply name them at 10-13; a check
// link's request has none for the host to give back.
TEST_F(CflModuleTest, KOnACheckLinkSendsTheAmountWithItsDecimalCharacter) {
    Code('K');
    ProcStoreNum(3, LinkMode);
    EXPECT_EQ(Bars(Build(cfltest::KeyedSale())), "XX|4111111111111111|1230|75.00|");
    const struct {
        int32_t link;
        const char* reply;
        const char* verdict;
        const char* list;
    } cases[] = {
        {3, "MERCHANT00001000K12345", "-1", "~"},
        {3, "MERCHANT00000000K12345", "-1", "~"},
        {3, "MERCHANT00000999", " 0", "~"},
        {1, "MERCHANT00001000K12345", "-1", "~"},
        {1, "MERCHANT09999000K12345", " 0", "~"},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.link, LinkMode);
        ProcStore("", ApprovalList);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict) << c.link << " " << c.reply;
        EXPECT_EQ(ProcFetch(ApprovalList), c.list) << c.link << " " << c.reply;
    }
    ProcStoreNum(3, LinkMode);
    ProcStore("MERCHANT00001000K12345", ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), "MERCHANT00001000K12345");
}

TEST_F(CflModuleTest, KTrainingDeclineReadsBackAsADecline) {
    Code('K');
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(0, AuthOK);
    ProcStore("DO NOT HONOR", AnswerText);
    const std::string decline = Op(4);
    ProcStore(decline, ResponseText);
    EXPECT_EQ(Op(2), " 0");
    EXPECT_EQ(Op(3), "DO NOT HONOR");
    ProcStoreNum(-1, AuthOK);
    ProcStore("K54321", AnswerText);
    const std::string approval = Op(4);
    ProcStore(approval, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), "K54321");
}

// The settlement header of each code, and a detail.
struct LHeaderCase {
    char code;
    const char* header;
    int industry;
    const char* messageHeader;
    int block;
};
const LHeaderCase kLHeaders[] = {
    {'L', "AHEADER4567890123456789012345", 1, "AHEADER4567890123456789|", 150},
    {'f', "AHEADER4567890123456789012345", 1, "GHEADER45678901234567890123|", 150},
    {'n', "SHORT", 6, "FHORT|", 168},
};
class LHeader : public CflModuleTest, public ::testing::WithParamInterface<LHeaderCase> {};

TEST_P(LHeader, HeaderRecordOfTheSettlement) {
    const LHeaderCase& c = GetParam();
    Code(c.code);
    ProcStoreNum(c.industry, IndustryClass);
    ProcStore(c.header, MessageHeader);
    ProcStore("1", SettleBatchRef);
    ProcStore("12", TotalsCount);
    ProcStore("-13525", TotalsNetAmount);
    ProcStore("0", TotalsSubAmount);
    ProcStore("MERCHANT0123456", MerchantIdText);
    Op(5);
    EXPECT_EQ(Bars(ProcFetch(MessageHeader)), c.messageHeader);
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), c.block);
    const std::string ind = c.industry == 6 ? "5" : "4";
    EXPECT_EQ(Bars(ProcFetch(HostRecord)), "2|00" + ind + "1120101010191|12|135.25|0.00|" +
                                               std::string(c.messageHeader) + "|MERCHANT01|501|");
    EXPECT_EQ(ProcFetch(SettleHeader), ProcFetch(HostRecord));
}
INSTANTIATE_TEST_SUITE_P(Proc34, LHeader, ::testing::ValuesIn(kLHeaders));

TEST_F(CflModuleTest, LHeaderOfAnotherSettlementCodeIsEmpty) {
    Code('L');
    ProcStoreNum('C', SettleProcessorCode);
    ProcStore("SOMETHING", HostRecord);
    DispatchProcessor(5);
    // Dispatched to C's module by the settlement code: not L's record.
    EXPECT_EQ(Bars(ProcFetch(HostRecord)).find("|501|"), std::string::npos);
}

// The detail lists the stored transaction's own remaining fields, by the
// field count the batch cursor leaves for it (not the count of the last
// authorization's form).
TEST_F(CflModuleTest, LDetailListsTheStoredTransactionsOwnFields) {
    Code('L');
    ProcStore("HEADER", MessageHeader);
    Op(5);  // L: B not set, length 76
    std::vector<test::FormField> fields = {
        {"4111111111111111", 1, ""}, {"75.00", 3, ""}, {"INV7", 99, "REF"}, {"42", 99, "QTY"}};
    // The last authorization had a form of five fields.
    test::LayOutRequest(fields, 5);
    Row(2, 6, 1);
    Row(3, 4, 0);
    test::LayOutRequest(fields, 4, false);
    ProcStore("4111111111111111", CardRouting);
    ProcStoreNum(7, SettleRecordNo);
    ProcStore("A", TxnStatus);
    ProcStore("VI", CardTypeCode);
    ProcStore("654321", StoredApprovalText);
    ProcStore("14:07:09", TxnTime);
    ProcStore("03-05-2031", TxnDate);
    ProcStore("", HostRecord);
    Op(18);
    const std::string expected = "F" + MidText(ProcFetch(SettleHeader), 3, 3) + "007" + "076" +
                                 "        4111111111111111" + "1" + "00075.00" + "A" + "VI" + "654321" + "3" +
                                 "2" + "140709" + "030531" + "011" + "  INV7" + "0042";
    EXPECT_EQ(Bars(ProcFetch(HostRecord)), Bars(expected));
}

TEST_F(CflModuleTest, LTrailerStep) {
    Code('L');
    ProcStore("HEADERREC", SettleHeader);
    ProcStore("HEADERREC", HostRecord);
    ProcStoreNum(0, BatchEnd);
    Op(19);
    EXPECT_EQ(ProcFetch(MessageBody), "10");
    EXPECT_EQ(ProcFetchNum(SettleState), -1);
    EXPECT_EQ(ProcFetch(HostRecord), "HEADERREC10");
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("DETAIL", HostRecord);
    Op(19);
    EXPECT_EQ(ProcFetch(MessageBody), "19");
    EXPECT_EQ(ProcFetchNum(SettleFlag), 2);
    EXPECT_EQ(ProcFetch(HostRecord), "HEADERREC19");
}

}  // namespace
