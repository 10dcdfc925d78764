// The Visa-format modules' operations, each run through the dispatcher as
// the engine runs it, on slots set as the host exchange leaves them.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "hosts/visa/visa.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

const std::string kVisaOperationsFs(1, '\x1c');
const std::string kHeader = "D0.ZBIN400001MERCH01ASTORE0010D7788Y000156N@";

// A reply of the credit record table: header positions 22-29 at 5-12,
// sequence 0017 at 14-17, the code at 18-19.
std::string Reply(const std::string& code) {
    return "A0.ASTORE0015"
           "0017" +
           code +
           "987654"
           "030305100509"
           "DO NOT HONOR    "
           "Y"
           "REF000100001"
           " "
           "000000000000001" +
           kVisaOperationsFs + "AB12";
}

class VisaOps : public ::testing::Test {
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
        ProcStore(kHeader, MessageHeader);
        ProcStore("000017", SequenceNumber);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};
};

// Only the codes "AA", "00" and "85" at 18-19 approve, and only a reply that
// answers this request (its header positions and sequence number).
TEST_F(VisaOps, CreditApprovalTakesTheExactCodeOfThisRequestsReply) {
    struct Case {
        std::string reply;
        const char* verdict;
    };
    const std::string good = Reply("00");
    std::string otherSequence = good;
    otherSequence.replace(13, 4, "0018");
    std::string otherTerminal = good;
    otherTerminal.replace(4, 8, "STORE002");
    const Case cases[] = {
        {Reply("00"), "-1"},          {Reply("AA"), "-1"},          {Reply("85"), "-1"},
        {Reply("05"), " 0"},          {Reply(" 0"), " 0"},          {Reply("0 "), " 0"},
        {Reply("A "), " 0"},          {good.substr(0, 19), "-1"},   {good.substr(0, 18), " 0"},
        {std::string(), " 0"},        {otherSequence, " 0"},        {otherTerminal, " 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        // No word of the reply may approve what the code did not.
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
    }
}

// Module v's own side (checks here) judges its replies the same way.
TEST_F(VisaOps, CheckApprovalOnVTakesTheExactCodeOfThisRequestsReply) {
    ProcStoreNum(3, PaymentType);
    ProcStore("K0.ZBIN400001MERCH01ASTORE0010R", MessageHeader);
    std::string otherSequence = Reply("00");
    otherSequence.replace(13, 4, "0018");
    const std::pair<std::string, const char*> cases[] = {
        {Reply("00"), "-1"}, {Reply("85"), "-1"}, {Reply(" 0"), " 0"},
        {Reply("05"), " 0"}, {otherSequence, " 0"}, {Reply("00").substr(0, 18), " 0"},
    };
    for (const auto& [reply, verdict] : cases) {
        SCOPED_TRACE(reply);
        ProcStore(reply, ResponseText);
        EXPECT_EQ(Op(2), verdict);
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
    }
}

TEST_F(VisaOps, CreditAnswerTextShowsCodeAndReferenceOrTheRefusal) {
    ProcStore(Reply("00") + kVisaOperationsFs + "007M", ResponseText);
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(-1, AccountField);
    EXPECT_EQ(Op(3), "987654REF000100001 CVVM");
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 54);
    ProcStore(Reply("05"), ResponseText);
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op(3), "05:DO NOT HONOR    ");
}

// Block framing: header, record and ETX outside a settlement; the record
// alone with ETB while more blocks of a settlement follow.
TEST_F(VisaOps, FramingEndsWithEtxOrEtbAndTheBlockCheck) {
    struct Case {
        int32_t settle;
        std::string text;
    };
    const Case cases[] = {{0, kHeader + "REC\x03"}, {-1, "REC\x17"}, {2, "REC\x03"}};
    for (const Case& c : cases) {
        ProcStoreNum(c.settle, SettleFlag);
        ProcStore("REC", HostRecord);
        EXPECT_EQ(Op(23), "-0");
        unsigned char x = 0;
        for (unsigned char ch : c.text) x ^= ch;
        EXPECT_EQ(ProcFetch(HostRecord), "\x02" + c.text + std::string(1, static_cast<char>(x)));
    }
}

// The debit follow-up record of code v: the first operation 9 frames it and
// keeps the authorization flag, the second gives the flag back. A debit
// broken off between the two leaves nothing behind once a transaction
// starts (operation 31) or the engine is reset: the next debit is framed.
TEST_F(VisaOps, DebitFollowUpStartsClearAtEveryTransaction) {
    ProcStoreNum(2, PaymentType);
    ProcStore("T0.ZBIN400001MERCH01ASTORE0010", MessageHeader);
    ProcStore(Reply("00"), ResponseText);
    ProcStoreNum(-1, AuthorizeOKStore);
    EXPECT_EQ(Op(9), "^");
    const std::string followUp = ProcFetch(HostRecord);
    ASSERT_GE(followUp.size(), 3u);
    EXPECT_EQ(followUp.substr(0, 2), "\x02V");
    ProcStoreNum(0, AuthorizeOKStore);
    Op(9);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);

    for (int32_t how = 0; how < 2; ++how) {
        SCOPED_TRACE(how);
        Op(9);  // broken off after the first call
        if (how == 0)
            Op(31);
        else
            ResetEngineForTests();
        ProcStoreNum('v', ProcessorCode);
        ProcStoreNum(2, PaymentType);
        ProcStoreNum(0, SettleFlag);
        ProcStore("T0.ZBIN400001MERCH01ASTORE0010", MessageHeader);
        ProcStore("REC", HostRecord);
        Op(23);
        EXPECT_EQ(ProcFetch(HostRecord).substr(0, 2), "\x02T");
    }
}

// The plain-text check hosts: only a reply that begins "APPROVED", with an
// approval code of four characters or more, approves.
TEST_F(VisaOps, ApprovedTextApprovesOnlyAReplyBeginningWithTheWord) {
    ProcStoreNum('3', ProcessorCode);
    ProcStoreNum(3, PaymentType);
    struct Case {
        std::string reply;
        const char* verdict;
        const char* list;
    };
    const Case cases[] = {
        {"APPROVED 123456", "-1", "~"},
        // The code is read up to the first FS: one right behind the word
        // leaves no code.
        {"APPROVED" + kVisaOperationsFs + "123456", " 0", "~"},
        {"APPROVED 123456" + kVisaOperationsFs + "MORE", "-1", "~"},
        {"APPROVED 12", " 0", "~"},
        {"NOT APPROVED 123456", "", ""},
        {"DECLINED", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetch(ApprovalList), c.list);
    }
    ProcStore("APPROVED" + kVisaOperationsFs + "123456", ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), "123456");
}

// E is v under a second name: after its first call the processor code is
// v's, and every slot holds what v leaves.
TEST_F(VisaOps, CodeEIsCodeV) {
    ProcStore(Reply("00"), ResponseText);
    const std::string v = Op(2);
    ProcStoreNum('E', ProcessorCode);
    EXPECT_EQ(Op(2), v);
    EXPECT_EQ(ProcFetchNum(ProcessorCode), 'v');
    EXPECT_EQ(ProcFetchNum(SettleProcessorCode), 'v');
}

}  // namespace

namespace {

// Module 41 (code S) on its TCP hosts, where a check goes (slot 28 holds 3):
// its own short answers; on any other call it is module v, whose approval
// test reads the credit reply's code at 18-19.
TEST_F(VisaOps, CodeSAnswersChecksOnItsTcpHostsItself) {
    ProcStoreNum('S', ProcessorCode);
    struct Case {
        const char* name;
        int32_t op;
        int32_t linkMode;
        std::string reply;
        int32_t authOk;
        std::string result;
    };
    const Case cases[] = {
        {"approval 00", 2, 3, "00 OK 123456", 0, "-1"},
        {"approval other", 2, 3, "05 DECLINED", 0, " 0"},
        {"approval short", 2, 3, "0", 0, " 0"},
        {"text approved", 3, 3, "00 OK 123456", -1, "123456"},
        {"text short reply whole", 3, 3, "00OK", -1, "00OK"},
        {"text declined whole", 3, 3, "05 DECLINED", 0, "05 DECLINED"},
        {"training approved", 4, 3, "", -1, "00 OK APPROVED"},
        {"training declined", 4, 3, "", 0, "ER APPROVED"},
        {"other operation", 13, 3, "", 0, ""},
        // Not on the TCP link: module v's approval test of the credit reply.
        {"module v approval", 2, 1, Reply("00"), 0, "-1"},
        {"module v decline", 2, 1, Reply("05"), 0, " 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.linkMode, LinkMode);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStore("APPROVED", AnswerText);
        EXPECT_EQ(Op(c.op), c.result);
    }
    // The amount field of a check's request: the amount as entered, FS, "1",
    // FS and the last four of the sequence number; other fields unchanged.
    ProcStoreNum(3, LinkMode);
    PutField("12.50", 2);
    ProcStoreNum(2, AmountField);
    ProcStore("000123", SequenceNumber);
    ProcStoreNum(3, FieldKind);
    ProcStore("1250", FieldText);
    Op(1);
    EXPECT_EQ(ProcFetch(FieldText), "12.50" + kVisaOperationsFs + "1" + kVisaOperationsFs + "0123");
    ProcStoreNum(1, FieldKind);
    ProcStore("4111", FieldText);
    Op(1);
    EXPECT_EQ(ProcFetch(FieldText), "4111");
}

}  // namespace

namespace {

// Module v's small operations on a call it keeps (a debit), by the calling
// code: the answer of each and the slots it writes. Slots a case does not
// name start empty.
struct SmallOpCase {
    const char* name;
    char code;
    int32_t op;
    int32_t type = 1;
    const char* status = "";      // slot 48
    const char* reply = "";       // ResponseText before the call
    int32_t settleFlag = 0;
    int32_t merchant = 0;
    char installCode = 0;         // slot 387
    const char* cardType = "";    // CardTypeCode
    int32_t industry = 1;
    const char* answer = "";      // ResultText
    const char* replyAfter = "";  // ResponseText after the call
    const char* result6 = "";     // slot 306 after the call
    const char* resultStatus = "";
};

void PrintTo(const SmallOpCase& c, std::ostream* os) { *os << c.name; }

class VisaSmallOps : public VisaOps, public ::testing::WithParamInterface<SmallOpCase> {};

TEST_P(VisaSmallOps, AnswerAndSlotsByCode) {
    const SmallOpCase& c = GetParam();
    ProcStoreNum(2, PaymentType);
    ProcStore("K0.ZBIN400001MERCH01ASTORE0010R", MessageHeader);
    ProcStoreNum(c.code, ProcessorCode);
    ProcStoreNum(c.type, TxnType);
    ProcStore(c.status, TxnStatus);
    ProcStore(c.reply, ResponseText);
    ProcStoreNum(c.settleFlag, SettleFlag);
    ProcStoreNum(c.merchant, MerchantIndex);
    if (c.installCode != 0) ProcStoreNum(c.installCode, InstallCode1);
    ProcStore(c.cardType, CardTypeCode);
    ProcStoreNum(c.industry, IndustryClass);
    ProcStore("03-05-2003", CurrentDate);
    ProcStore("", Result6);
    ProcStore("", ResultStatus);
    EXPECT_EQ(Op(c.op), c.answer);
    EXPECT_EQ(ProcFetch(ResponseText), c.replyAfter);
    EXPECT_EQ(ProcFetch(Result6), c.result6);
    EXPECT_EQ(ProcFetch(ResultStatus), c.resultStatus);
}

// A reply of 30 characters whose positions 26-29 are "HHMM".
const char* const kReply30 = "A0.ASTORE0015001700987654HHMM0";

const SmallOpCase kSmallOpCases[] = {
    // 13: the number each code answers; V and v also set slot 306.
    {.name = "Op13Code3", .code = '3', .op = 13, .answer = " 6"},
    {.name = "Op13CodeBigV", .code = 'V', .op = 13, .answer = " 5", .result6 = "1"},
    {.name = "Op13CodeV", .code = 'v', .op = 13, .answer = " 39", .result6 = "1"},
    {.name = "Op13CodeK", .code = 'k', .op = 13, .answer = " 0"},
    // 14: "1" for k on a type 5 or a status beginning "V".
    {.name = "Op14KType5", .code = 'k', .op = 14, .type = 5, .answer = "1"},
    {.name = "Op14KVoided", .code = 'k', .op = 14, .status = "V", .answer = "1"},
    {.name = "Op14KSale", .code = 'k', .op = 14, .status = "A"},
    {.name = "Op14VType5", .code = 'v', .op = 14, .type = 5},
    // 20: "~" for k when the reply is to be treated as missing.
    {.name = "Op20KType5", .code = 'k', .op = 20, .type = 5, .reply = kReply30, .answer = "~",
     .replyAfter = kReply30},
    {.name = "Op20KNoReply", .code = 'k', .op = 20, .answer = "~"},
    {.name = "Op20KA0AndB", .code = 'k', .op = 20, .reply = "1A0xxxxxxxxB", .answer = "~",
     .replyAfter = "1A0xxxxxxxxB"},
    {.name = "Op20KA0NotB", .code = 'k', .op = 20, .reply = "1A0xxxxxxxxC", .replyAfter = "1A0xxxxxxxxC"},
    {.name = "Op20VNoReply", .code = 'v', .op = 20},
    // 33: k empties the reply unless the settlement flag is 2; s and S only
    // a reply beginning "APPROVING".
    {.name = "Op33K", .code = 'k', .op = 33, .reply = "ANY REPLY"},
    {.name = "Op33KFlag2", .code = 'k', .op = 33, .reply = "ANY REPLY", .settleFlag = 2, .replyAfter = "ANY REPLY"},
    {.name = "Op33SApproving", .code = 's', .op = 33, .reply = "APPROVING 1234"},
    {.name = "Op33BigSApproving", .code = 'S', .op = 33, .reply = "APPROVING 1234"},
    {.name = "Op33SOther", .code = 's', .op = 33, .reply = "APPROVED 1234", .replyAfter = "APPROVED 1234"},
    {.name = "Op33VApproving", .code = 'v', .op = 33, .reply = "APPROVING 1234", .replyAfter = "APPROVING 1234"},
    // 34: "1" for a "BE" card, "0" otherwise, every code.
    {.name = "Op34Be", .code = 'v', .op = 34, .cardType = "BE", .answer = "1"},
    {.name = "Op34Other", .code = 's', .op = 34, .cardType = "VI", .answer = "0"},
    // 35: the settings reader's number, only for the entry and code named.
    {.name = "Op35VEntry5", .code = 'v', .op = 35, .merchant = 5, .installCode = 'v', .answer = " 67"},
    {.name = "Op35VEntry4", .code = 'v', .op = 35, .merchant = 4, .installCode = 'v'},
    {.name = "Op35VOtherInstall", .code = 'v', .op = 35, .merchant = 5, .installCode = 'k'},
    {.name = "Op35KEntry7", .code = 'k', .op = 35, .merchant = 7, .installCode = 'k', .answer = " 32"},
    {.name = "Op35KEntry5", .code = 'k', .op = 35, .merchant = 5, .installCode = 'k'},
    // 44: s and V answer the status "0"; v rewrites a class-2 type-8
    // reply's positions 26-29 with today's month and day.
    {.name = "Op44S", .code = 's', .op = 44, .resultStatus = "0"},
    {.name = "Op44BigV", .code = 'V', .op = 44, .answer = "0", .resultStatus = "0"},
    {.name = "Op44VClass2Type8", .code = 'v', .op = 44, .type = 8, .reply = kReply30, .industry = 2,
     .replyAfter = "A0.ASTORE0015001700987654" "0305" "0"},
    {.name = "Op44VClass2Sale", .code = 'v', .op = 44, .reply = kReply30, .industry = 2, .replyAfter = kReply30},
    {.name = "Op44VClass1Type8", .code = 'v', .op = 44, .type = 8, .reply = kReply30, .replyAfter = kReply30},
};

INSTANTIATE_TEST_SUITE_P(ModuleV, VisaSmallOps, ::testing::ValuesIn(kSmallOpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Operation 34 of code k on a type 5 gives the transaction the sequence
// number operation 31 saw; on another type, or for another code, slot 77
// stays.
TEST_F(VisaOps, KTakesTheSavedSequenceNumberForAType5) {
    ProcStoreNum(2, PaymentType);
    ProcStore("K0.ZBIN400001MERCH01ASTORE0010R", MessageHeader);
    for (const char code : {'k', 'v'}) {
        for (const int32_t type : {5, 1}) {
            SCOPED_TRACE(std::string(1, code) + " type " + std::to_string(type));
            ProcStoreNum(code, ProcessorCode);
            ProcStoreNum(type, TxnType);
            ProcStore("000042", SequenceNumber);
            Op(31);
            ProcStore("000099", TraceNumber);
            Op(34);
            EXPECT_EQ(ProcFetch(TraceNumber), code == 'k' && type == 5 ? "000042" : "000099");
        }
    }
}

}  // namespace
