// The operations of processor module "P" through the dispatcher: the card
// area and the fields of the request record, the approval flag and the
// answer texts, the training reply, the multi-part collection and its cap,
// the reversal and retry decisions, the settlement records and the inquiry
// screens.
#include <gtest/gtest.h>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/retail_card/proc38.h"
#include "support/damaged_counter.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

// The notification is a plain function without a context argument, so it reaches the test's local
// vector through this pointer. It is null outside the two screen tests, and the collector then
// drops the text.
std::vector<std::string>* gRetailOpsStatus = nullptr;
int RetailOpsCollect(const char* text) {
    if (gRetailOpsStatus) gRetailOpsStatus->push_back(text ? text : "");
    return 0;
}

// Gives each test the same starting slots: processor "P", link mode 1, a "C1" request, host code
// "10" in MessageBody and an empty host record. A test overrides what its case needs and then runs
// single operations through the dispatcher, without a host or a running exchange.
class RetailOperations : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStoreNum('P', ProcessorCode);
        ProcStoreNum('P', SettleProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, SettleFlag);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("C1", RequestText);
        ProcStore("10", MessageBody);
        for (int s : {AccountField, ExpiryField, AmountField, ApprovalCodeField})
            ProcStoreNum(-1, s);
        ProcStore(std::string(), HostRecord);
    }
    // Returns what the operation left in ResultText. Several operations also answer through
    // HostRecord, ResponseText or AuthorizeOKStore, which a test must read before the next
    // operation changes them.
    std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    // One call of the field loop: the record grows as the exchange makes
    // it grow (tail and text appended when the module keeps the field).
    void Field(int32_t index, int32_t kind, const std::string& text, const std::string& label = "") {
        ProcStoreNum(index, FieldIndex);
        ProcStoreNum(kind, FieldKind);
        ProcStore(text, FieldText);
        ProcStore(label, FieldTableText);
        ProcStore(std::string(1, '\x1c'), HostRecordTail);
        DispatchProcessor(1);
        // Status 0 leaves the appending to the caller. With another status, such as the -1 after
        // the amount of a card area, the module has written the record itself, and appending here
        // would double the field. Tail and text are fetched again after the dispatch because the
        // module may have rewritten both.
        if (ProcFetchNum(ResultStatus) == 0) {
            std::string record = ProcFetch(HostRecord);
            // The separator goes between fields, so the first field of an empty record gets none
            // in front of it.
            if (!record.empty()) record += ProcFetch(HostRecordTail);
            ProcStore(record + ProcFetch(FieldText), HostRecord);
        }
    }
    // Runs the loop's first three calls in their order: index -1 ahead of the fields, then the
    // account, then the expiry. The amount is left to the test, as the finished area is checked
    // together with it.
    std::string CardArea(const std::string& account, const std::string& expiry) {
        Field(-1, 0, "");
        Field(0, 1, account);
        Field(1, 2, expiry);
        return ProcFetch(HostRecord);
    }
};

struct RetailAreaCase {
    std::string name, cardName, hostCode, record;
};

// The plain area is 16 account digits, "=", four expiry digits and 16 "M": 37 characters. With the
// prefix it is 3 + 16 + 1 + 4 + 13, again 37. The amount follows in seven places, 7500 as
// "0007500", and the "C" of host code 62 stands between the two, outside the 37.
const RetailAreaCase kRetailAreas[] = {
    {"SixteenDigits", "VISA", "10", "4111111111111111=1230" + std::string(16, 'M') + "0007500"},
    {"HostCode62MarksTheArea", "VISA", "62", "4111111111111111=1230" + std::string(16, 'M') + "C0007500"},
    // The private-label prefix takes three of the filler's places.
    {"SearsPrefix", "SEARS", "10", "8884111111111111111=1230" + std::string(13, 'M') + "0007500"},
};

class RetailArea : public RetailOperations, public ::testing::WithParamInterface<RetailAreaCase> {};

TEST_P(RetailArea, CardAreaIsThirtySevenCharactersBeforeTheAmount) {
    const RetailAreaCase& c = GetParam();
    // Link mode 3 keeps the serial link's own mark out of these cases, so a "C" can come from the
    // host code alone.
    ProcStoreNum(3, LinkMode);
    ProcStore(c.cardName, CardName);
    ProcStore(c.hostCode, MessageBody);
    ProcStore("7500", TxnAmount);
    // The exchange hands the expiry as it formats it (year first).
    CardArea("4111111111111111", "3012");
    Field(2, 3, "75.00");
    EXPECT_EQ(ProcFetch(HostRecord), c.record);
    // The module has put the amount into the record itself, so the field loop must not append it.
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
}

INSTANTIATE_TEST_SUITE_P(Areas, RetailArea, ::testing::ValuesIn(kRetailAreas),
                         [](const auto& info) { return info.param.name; });

// The fixture's host code "10" gives no "C" over link mode 3, as the first area case shows. Here
// the same code gets one, so the mark comes from link mode 1.
TEST_F(RetailOperations, SerialLinkPadsTheAreaAndMarksIt) {
    ProcStore("1234", TxnAmount);
    CardArea("4111111111111111", "3012");
    Field(2, 3, "12.34");
    EXPECT_EQ(ProcFetch(HostRecord), "4111111111111111=1230" + std::string(16, 'M') + "C0001234");
}

struct RetailFieldCase {
    std::string name;
    int32_t link;
    std::string label, text, out;
};

// With a width of 5, "42" becomes "00042" under CKN. A label without a rule of its own follows the
// link: "AB" is filled with zeros on the left over mode 1 and with blanks on the right over mode
// 3. BAT ignores the width: it keeps the last two characters, "12345" giving "45", and a single
// character gives "-1".
const RetailFieldCase kRetailFields[] = {
    {"CheckNumberZeroFilled", 3, "CKN", "42", "00042"},
    {"EmptyPurchaseOrderBlankFilled", 1, "CRP", "", "     "},
    {"OtherTextOnSerialZeroFilled", 1, "XYZ", "AB", "000AB"},
    {"OtherTextOnTcpBlankFilled", 3, "XYZ", "AB", "AB   "},
    {"BatchOfOneCharacter", 3, "BAT", "7", "-1"},
    {"BatchOfFiveDigits", 3, "BAT", "12345", "45"},
};

class RetailFields : public RetailOperations, public ::testing::WithParamInterface<RetailFieldCase> {};

TEST_P(RetailFields, FormattedToTheFieldWidth) {
    const RetailFieldCase& c = GetParam();
    ProcStoreNum(c.link, LinkMode);
    // Row 4 of the field table: width 5.
    NumGrid(0, kGridModeSwitch, 0);
    NumGrid(5, 4, 1);
    NumGrid(0, kGridModeSwitch, 0);
    // Reads the width back before it is relied on: if the grid had not taken the 5, the texts
    // below would fail for a reason that has nothing to do with the formatting.
    ASSERT_EQ(NumGrid(0, 4, 1), 5);
    ProcStoreNum(4, FieldIndex);
    // A kind other than the 0 to 3 of the card area tests, so the label and the link decide the
    // format.
    ProcStoreNum(99, FieldKind);
    ProcStore(c.text, FieldText);
    ProcStore(c.label, FieldTableText);
    DispatchProcessor(1);
    EXPECT_EQ(ProcFetch(FieldText), c.out);
}

INSTANTIATE_TEST_SUITE_P(Fields, RetailFields, ::testing::ValuesIn(kRetailFields),
                         [](const auto& info) { return info.param.name; });

// Builds a reply by position, counted from 1: a blank, the code at 2, eight zeros, the letter at
// 12, the approval at 13, twelve blanks, the count at 31, the key at 33 and the entries from 49.
// This holds only with a two-character code and count, a six-character approval and a
// sixteen-character key; another length shifts all that follows it.
std::string RetailReply(const std::string& code, char letter, const std::string& approval,
                        const std::string& count = "00", const std::string& key = std::string(16, 'E'),
                        const std::string& entries = "") {
    return " " + code + "00000000" + std::string(1, letter) + approval + std::string(12, ' ') + count + key +
           entries;
}

// One reply and what two operations make of it: operation 2 gives the flag, operation 3 the text.
// The expected text is the numbered message, if there is one, followed by the answer member.
struct RetailAnswerCase {
    std::string name, request, reply;
    int32_t status;
    std::string flag;
    int32_t message;     // the decline text's message (0: text below)
    std::string answer;  // the whole answer, or what follows the message
};

// The letter alone does not decide. "O" refuses a "C1" sale but approves the totals request "Ct",
// and approves "C1" too when StatusCommand is -1. Under "B" the code picks the message: A0 gives
// 113, 05 gives 718. A refusal ends with a blank and the host's code, while an approved sale
// answers with the six approval characters. A bare "A" approves with an empty text.
const RetailAnswerCase kRetailAnswers[] = {
    {"Approval", "C1", RetailReply("00", 'A', "654321"), 0, "-1", 0, "654321"},
    {"OneCharacterApproval", "C1", "A", 0, "-1", 0, ""},
    {"LetterOForASale", "C1", RetailReply("00", 'O', "000000"), 0, " 0", 686, " 00"},
    {"LetterOForTotals", "Ct", RetailReply("00", 'O', "000000"), 0, "-1", 0, ""},
    {"LetterOStatus", "C1", RetailReply("00", 'O', "000000"), -1, "-1", 184, ""},
    {"BWithA0", "C1", RetailReply("A0", 'B', "000000"), 0, " 0", 113, " A0"},
    {"BOtherCode", "C1", RetailReply("05", 'B', "000000"), 0, " 0", 718, " 05"},
    {"SevenWith04", "C1", RetailReply("04", '7', "000000"), 0, " 0", 185, " 04"},
    {"SevenStatus", "C1", RetailReply("04", '7', "000000"), -1, " 0", 610, " 04"},
    {"LetterOutsideTheTable", "C1", RetailReply("12", 'Q', "000000"), 0, " 0", 0, "CODE Q 12"},
    // Too short for a status letter: "?" stands for the missing letter.
    {"ShortReply", "C1", " 05xx", 0, " 0", 0, "CODE ? 05"},
};

class RetailAnswers : public RetailOperations, public ::testing::WithParamInterface<RetailAnswerCase> {};

TEST_P(RetailAnswers, FlagAndText) {
    const RetailAnswerCase& c = GetParam();
    ProcStore(c.request, RequestText);
    ProcStoreNum(c.status, StatusCommand);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.flag);
    // Operation 3 words its text by AuthOK, which operation 2 does not set for it here. The flag
    // is text, "-1" or " 0", and is carried over as a number; without this step the text would be
    // chosen by an old flag.
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    const std::string answer = Op(3);
    EXPECT_EQ(answer, (c.message != 0 ? MessageText(c.message) : std::string()) + c.answer);
    // A reply too short for its letter must not leave a zero byte in the text where the letter
    // would stand.
    EXPECT_EQ(answer.find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, RetailAnswers, ::testing::ValuesIn(kRetailAnswers),
                         [](const auto& info) { return info.param.name; });

TEST_F(RetailOperations, TrainingReplyGivesTheAnswersFirstSixCharacters) {
    ProcStoreNum(-1, AuthOK);
    ProcStore("123456XYZ", AnswerText);
    const std::string reply = Op(4);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    // The made-up reply goes back in as if a host had sent it, so operation 4 must build what
    // operations 2 and 3 can read: "123456XYZ" comes out as "123456".
    ProcStore(reply, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "123456");
    ProcStoreNum(0, AuthOK);
    // Without an approval there is nothing to imitate, and the reply is empty.
    EXPECT_EQ(Op(4), "");
}

struct RetailReversalCase {
    std::string name, request, reply;
    int32_t reverse, type;
    std::string result;
};

// "30" comes from two routes: a "B" with code A0 on a sale, or ReverseStore at -1 with no reply.
// The same refusal of a "Cd" inquiry gives "~", as do an empty reply without ReverseStore and
// transaction type 5, even when approved. " A0" ends before the letter's place, so it does not
// count as "B" and the result is empty.
const RetailReversalCase kRetailReversals[] = {
    {"RefusedBA0Sale", "C1", RetailReply("A0", 'B', "000000"), 0, 1, "30"},
    {"UnansweredSale", "C3", "", -1, 1, "30"},
    {"RefusedBA0Inquiry", "Cd", RetailReply("A0", 'B', "000000"), 0, 1, "~"},
    {"NoReply", "C2", "", 0, 1, "~"},
    {"TypeFive", "C2", RetailReply("00", 'A', "000001"), 0, 5, "~"},
    {"ShortReplyIsNoB", "C1", " A0", 0, 1, ""},
    {"Approval", "C1", RetailReply("00", 'A', "000001"), 0, 1, ""},
};

class RetailReversals : public RetailOperations, public ::testing::WithParamInterface<RetailReversalCase> {};

TEST_P(RetailReversals, Decision) {
    const RetailReversalCase& c = GetParam();
    ProcStore(c.request, RequestText);
    ProcStore(c.reply, ResponseText);
    ProcStoreNum(c.reverse, ReverseStore);
    ProcStoreNum(c.type, TxnType);
    EXPECT_EQ(Op(20), c.result);
}

INSTANTIATE_TEST_SUITE_P(Reversals, RetailReversals, ::testing::ValuesIn(kRetailReversals),
                         [](const auto& info) { return info.param.name; });

TEST_F(RetailOperations, RetryUnlessApprovedOrReferredAndAtMostThreeSends) {
    // "Y" asks for another send. With letter "C" it still comes at a ResendState of 3 and stops at
    // 4; "A", "7" and "8" stop it at 1 already.
    const struct {
        char letter;
        int32_t sends;
        std::string result;
    } cases[] = {{'C', 1, "Y"}, {'C', 3, "Y"}, {'C', 4, ""}, {'A', 1, ""}, {'7', 1, ""}, {'8', 1, ""}};
    for (const auto& c : cases) {
        ProcStore(RetailReply("00", c.letter, "000000"), ResponseText);
        ProcStoreNum(c.sends, ResendState);
        EXPECT_EQ(Op(28), c.result) << c.letter << c.sends;
    }
}

// Three parts: the first two add their entries and ask for the next part
// with the host's key; the last comes back with every entry at position 49.
TEST_F(RetailOperations, ThreePartsAreJoined) {
    ProcStore("Cd", RequestText);
    // The follow-up takes a sequence number from a counter file, which is found by this name and
    // the data path below.
    ProcStore("V", SeqFileName);
    ProcStore(dir_.path() + "/", DataPath);
    const std::string e1 = "000001VI0001134A", e2 = "000002VI0001134A", e3 = "000003VI0001234A";
    ProcStore(RetailReply("00", 'A', "CD0001", "02", "CONT000000000001", e1 + e2), ResponseText);
    // "^" tells the caller to send HostRecord and come back with the next reply.
    EXPECT_EQ(Op(9), "^");
    // The follow-up carries the key of the part just read, unchanged: " CD", then
    // "CONT000000000001", then "12". The second one below carries the second part's key, so each
    // request depends on the reply before it.
    EXPECT_EQ(ProcFetch(HostRecord), " CDCONT00000000000112");
    // The part's entries are held elsewhere by now, and the slot is cleared for the next reply.
    EXPECT_EQ(ProcFetch(ResponseText), "");
    // Another request type is put in the slot between the parts, to show that the last part brings
    // back the inquiry's own "Cd".
    ProcStore("CH", RequestText);
    ProcStore(RetailReply("00", 'A', "CD0002", "01", "CONT000000000002", e3), ResponseText);
    EXPECT_EQ(Op(9), "^");
    EXPECT_EQ(ProcFetch(HostRecord), " CDCONT00000000000212");
    const std::string last = RetailReply("00", 'A', "CD0003", "00", std::string(16, 'E'));
    ProcStore(last, ResponseText);
    EXPECT_EQ(Op(9), "");
    // The head is that of the last part, 48 characters long, and the entries follow in the order
    // they arrived.
    EXPECT_EQ(ProcFetch(ResponseText), last + e1 + e2 + e3);
    EXPECT_EQ(ProcFetch(RequestText), "Cd");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
}

// Each follow-up takes its own number of the merchant's counter before it
// is built. A counter that cannot give one refuses the inquiry with its
// answer: no follow-up goes, nothing is approved, the parts are forgotten.
TEST_F(RetailOperations, AFollowUpTheCounterCannotNumberRefusesTheInquiry) {
    ProcStore("Cd", RequestText);
    ProcStore("V", SeqFileName);
    ProcStore(dir_.path() + "/", DataPath);
    ProcStore(dir_.path() + "/NORVALE", BatchBase);
    const std::string counter = dir_.file(test::SeqFileName("V"));
    // The counter stands at 41, so the next number to be given is 42.
    test::WriteFile(counter, "\"000041\"\r\n\"\"\r\n");
    const std::string part =
        RetailReply("00", 'A', "CD0001", "01", "CONT000000000001", "000001VI0001134A");
    {
        // The counter is damaged for the length of this block and restored at its end; the second
        // half of the test depends on that.
        test::DamagedCounter damaged(counter, test::CounterDamage::Directory);
        ProcStore(part, ResponseText);
        EXPECT_EQ(Op(9), "");
        EXPECT_EQ(ProcFetch(ResponseText), damaged.Answer());
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
        // The part itself carried the approving letter "A". The counter's answer has replaced it
        // in ResponseText, so the flag operation finds no approval.
        EXPECT_EQ(Op(2), " 0");
    }
    // Put right, the next inquiry's follow-up takes the counter's next.
    ProcStore(part, ResponseText);
    EXPECT_EQ(Op(9), "^");
    // 42 and not 43: the refused attempt used up no number.
    EXPECT_EQ(ProcFetch(SequenceNumber), "000042");
}

// A reply too short for a continuation key is a whole answer: the
// module's own training reply would otherwise ask for parts without end.
TEST_F(RetailOperations, ReplyWithoutAKeyIsWhole) {
    ProcStore("C1", RequestText);
    ProcStoreNum(-1, AuthOK);
    ProcStore("123456", AnswerText);
    const std::string training = Op(4);
    // The key ends at position 48, so a shorter reply cannot hold a whole one. The check keeps the
    // test on that case if the training reply ever grows.
    ASSERT_LT(training.size(), 48u);
    ProcStore(training, ResponseText);
    EXPECT_EQ(Op(9), "");
    EXPECT_EQ(ProcFetch(ResponseText), training);
}

// A host that never sends the last part: past the cap the answer is refused.
TEST_F(RetailOperations, PartsPastTheCapRefuseTheInquiry) {
    ProcStore("Cd", RequestText);
    ProcStore("V", SeqFileName);
    ProcStore(dir_.path() + "/", DataPath);
    const std::string part = RetailReply("00", 'A', "CD0001", "01", "CONT000000000001", "000001VI0001134A");
    int followed = 0;
    // The bound ends the test even if the module asks for parts forever. It must stay above the
    // cap, or the loop would stop before the refusal.
    for (int i = 0; i < 100; ++i) {
        ProcStore(part, ResponseText);
        if (Op(9) != "^") break;
        ++followed;
    }
    // The first part counts towards the cap and the part that reaches it is refused instead of
    // followed, which leaves one follow-up fewer than the cap.
    EXPECT_EQ(followed, retailp::kMostAnswerParts - 1);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    // Each part carried the letter "A", yet the refused inquiry must not read as approved.
    EXPECT_EQ(Op(2), " 0");
}

TEST_F(RetailOperations, LongEntriesPastTheCapRefuseTheInquiry) {
    ProcStore("Cd", RequestText);
    ProcStore("V", SeqFileName);
    ProcStore(dir_.path() + "/", DataPath);
    std::string entries;
    // The count has two digits, so 99 entries are the most a part can announce. At 16 characters
    // each they come to 1584 a part, which reaches the limit on characters well before the limit
    // on parts.
    for (int i = 0; i < 99; ++i) entries += "000001VI0001134A";
    const std::string part = RetailReply("00", 'A', "CD0001", "99", "CONT000000000001", entries);
    int followed = 0;
    for (int i = 0; i < 10; ++i) {
        ProcStore(part, ResponseText);
        if (Op(9) != "^") break;
        ++followed;
    }
    // The division drops the remainder: it counts the parts that fit whole, and the next one is
    // refused.
    EXPECT_EQ(followed, retailp::kMostAnswerEntryChars / (99 * 16));
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
}

// The settlement messages of industry class 3: STX alone leads, the text
// starts "TDCCY00" with the status, and the check covers the text and ETX.
TEST_F(RetailOperations, Class3SettlementFrame) {
    ProcStore("RETAIL STORE 17", ResultText);
    // KeyedText takes its text from ResultText, so each text must be stored right before its call.
    KeyedText(-4, 0);
    ProcStore("4321PQRSTUVWXYZ", ResultText);
    KeyedText(-2, 0);
    ProcStoreNum(3, IndustryClass);
    // The 15 characters of the name, then the second text without its first four characters and
    // cut to eight: "4321PQRSTUVWXYZ" gives "PQRSTUVW". The header case below sends the two in the
    // opposite order.
    const std::string header = "RETAIL STORE 17PQRSTUVW";
    const struct {
        int32_t settle;
        std::string record, text;
    } cases[] = {
        {-1, "HEADERREC", "TDCCY001 " + header.substr(15) + header.substr(0, 15) + "HEADERREC"},
        {1, "DETAILS", "TDCCY002 DETAILS"},
        {1, "AB", "TDCCY003 AB"},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.settle, SettleFlag);
        ProcStore(c.record, HostRecord);
        EXPECT_EQ(Op(23), "-0");
        char check = 0;
        // Exclusive-or of the text and ETX, starting from zero. Taking STX in as well would flip
        // the bit of value 2 and give another byte.
        for (char ch : c.text + "\x03") check ^= ch;
        EXPECT_EQ(ProcFetch(HostRecord), "\x02" + c.text + "\x03" + std::string(1, check)) << c.settle;
    }
}

TEST_F(RetailOperations, Class3HeaderCountsAndSign) {
    ProcStoreNum(3, IndustryClass);
    ProcStoreNum(10, TotalsCount);
    ProcStore("-12.34", BatchTotalAmount);
    ProcStore("XX07", SettleBatchRef);
    ProcStoreNum(0, CharMode);
    const std::string header = Op(5);
    // The terms are the header's parts in order, 69 characters in all, and the offsets below are
    // their running sums: 2 + 6 + 4 + 6 = 22 for the first block of four, and 34 for the amount
    // after four such blocks.
    ASSERT_EQ(header.size(), 2u + 6 + 4 + 6 + 4 + 4 + 4 + 4 + 8 + 1 + 1 + 5 + 3 + 17);
    EXPECT_EQ(header.substr(0, 2), "07");
    EXPECT_EQ(header.substr(22, 4), "0007");
    EXPECT_EQ(header.substr(26, 4), "0256");
    EXPECT_EQ(header.substr(30, 4), "0010");
    // The sign takes the first of the eight places and the zeros go behind it, so -12.34 is
    // "-0012.34". The sign is repeated in the place after the amount, at offset 42.
    EXPECT_EQ(header.substr(34, 8), "-0012.34");
    EXPECT_EQ(header.substr(42, 2), "- ");
    EXPECT_EQ(header.substr(44, 8), "01001NXS");
    EXPECT_EQ(header.substr(52), LeftText(MessageText(472) + std::string(17, ' '), 17));
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 250);
    EXPECT_EQ(ProcFetch(HostRecord), header);
}

// The long header holds the batch's net amount in eight places, a
// negative one's sign in the first of them: the widest each way fills
// them; one cent more refuses the settlement in the header operation,
// which gives no header at all, where the amount used to be cut to its
// last eight characters. A batch reaches these totals only with more than
// two sales, which the class-3 settlement carries in blocks of two and the
// checking host does not take through the engine's entry.
TEST_F(RetailOperations, Class3HeaderTotalAtTheEdgeOfItsEightPlaces) {
    ProcStoreNum(3, IndustryClass);
    ProcStoreNum(11, TotalsCount);
    ProcStore("XX01", SettleBatchRef);
    ProcStoreNum(0, CharMode);
    // Each text of nine characters is the eight amount places and the sign place behind them.
    // 99999999 fills all eight and leaves the sign place blank; a negative amount gives one place
    // to its sign, so seven digits are its limit.
    const struct {
        const char* total;   // in hundredths
        const char* places;  // parts 9 and 10; empty: refused
    } cases[] = {
        {"99999999", "99999999 "},
        {"-9999999", "-9999999-"},
        {"100000000", ""},
        {"-10000000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        ProcStore(c.total, BatchTotalAmount);
        // An old record is put in first, so the empty slot after a refusal shows that it was
        // cleared and not merely left unused.
        ProcStore("BLOCK", HostRecord);
        const std::string header = Op(5);
        if (*c.places == '\0') {
            EXPECT_EQ(header, "");
            EXPECT_EQ(ProcFetch(HostRecord), "");
            continue;
        }
        ASSERT_EQ(header.size(), 2u + 6 + 4 + 6 + 4 + 4 + 4 + 4 + 8 + 1 + 1 + 5 + 3 + 17);
        EXPECT_EQ(header.substr(34, 9), c.places);
        EXPECT_EQ(ProcFetch(HostRecord), header);
    }
}

TEST_F(RetailOperations, ShortHeaderPadsTheName) {
    ProcStoreNum(1, IndustryClass);
    ProcStore("TOTALS", BatchTotalsText);
    ProcStore("0042", SettleBatchRef);
    ProcStoreNum(-1, CharMode);
    // The short form is the last two characters of the batch reference, the totals text, "NXS" and
    // the name in sixteen places, one fewer than in the long header.
    EXPECT_EQ(Op(5), "42TOTALSNXS" + LeftText(MessageText(471) + std::string(16, ' '), 16));
}

TEST_F(RetailOperations, TwoDetailsEachEndWithFsAndRs) {
    // The kind text joins a letter and two digits. Type 4 gives "R" and types 1 and 5 give "S";
    // the digits are 01 with a parse result of 0, 02 with 1, and 46 with 1 when Track1Present is
    // -1.
    const struct {
        int32_t type, parse, track1;
        std::string kinds;
    } cases[] = {{1, 0, 0, "S01"}, {4, 1, 0, "R02"}, {5, 1, -1, "S46"}};
    for (const auto& c : cases) {
        // The details are appended, so the old text must still lead the record. That is why the
        // offsets below start at 3.
        ProcStore("OLD", HostRecord);
        ProcStoreNum(0, BlockSignal);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.track1, Track1Present);
        ProcStore("5454545454545454", 42);
        ProcStore("1234", RequestTotal);
        ProcStore("ABC123XYZ", StoredApprovalText);
        ProcStore("000017", SequenceNumber);
        DispatchProcessor(18);
        DispatchProcessor(18);
        // The literal is split after the separator because a hex escape takes in all hex digits
        // that follow it, and "1234" would become part of it. The approval text is cut to six
        // characters and one blank follows it.
        const std::string one = "5454545454545454\x1c" "1234\x1c" + c.kinds + "ABC123 " +
                                DateDigits(ProcFetch(TxnDate));
        const std::string record = ProcFetch(HostRecord);
        // Behind the compared part each detail has four more characters, the last four digits of
        // the sequence number ("000017" gives "0017") and the two closing separators.
        ASSERT_EQ(record.size(), 3 + 2 * (one.size() + 4 + 4 + 2)) << c.kinds;
        EXPECT_EQ(record.substr(3, one.size()), one);
        EXPECT_EQ(record.substr(3 + one.size() + 4, 6), "0017\x1c\x1e");
        EXPECT_EQ(record.substr(record.size() - 2), "\x1c\x1e");
        // Starts at 0 and stands at 2 after two details.
        EXPECT_EQ(ProcFetchNum(BlockSignal), 2);
    }
}

TEST_F(RetailOperations, DetailScreensThreeColumnsOfNineteen) {
    std::vector<std::string> status;
    gRetailOpsStatus = &status;
    SetRequestNotification(0, reinterpret_cast<void*>(&RetailOpsCollect));
    // Stands for the reply's head, as the entries begin at position 49.
    std::string reply = std::string(48, ' ');
    // An entry has 16 characters: a six-digit number, two letters, seven amount digits and a final
    // letter. "0001234" is shown as "00012.34".
    for (int i = 1; i <= 77; ++i) reply += FormatSignedNum(i, 6) + "VI00012" "34" "A";
    ProcStore("Cd", RequestText);
    ProcStore(reply, ResponseText);
    Op(22);
    // The notification and the pointer are taken back before the checks: a failed assertion leaves
    // the test at once, and a later call would then write to a vector that is gone.
    SetRequestNotification(0, nullptr);
    gRetailOpsStatus = nullptr;
    // A screen takes 76 entries, nineteen to a column: the twentieth starts again on row 05, at
    // column 26. The 77th opens a second screen with its own heading line, which makes 77 entries
    // and 2 headings.
    ASSERT_EQ(status.size(), 77u + 2u);
    EXPECT_EQ(status[0].substr(0, 6), "04 01 ");
    EXPECT_EQ(status[1], "05 01 000001  VI  00012.34 A");
    EXPECT_EQ(status[20], "05 26 000020  VI  00012.34 A");
    EXPECT_EQ(status[77].substr(0, 6), "04 01 ");
    EXPECT_EQ(status[78], "05 01 000077  VI  00012.34 A");
}

TEST_F(RetailOperations, TotalsScreenLines) {
    std::vector<std::string> status;
    gRetailOpsStatus = &status;
    SetRequestNotification(0, reinterpret_cast<void*>(&RetailOpsCollect));
    std::string reply = " 0000000000O000";
    // Eleven characters a total, directly behind a head of 15: four for the count, five for the
    // whole amount and two for the hundredths. The first, "00010010025", is shown as "0001
    // 00100.25".
    for (int i = 0; i < 10; ++i) reply += FormatSignedNum(i + 1, 4) + FormatSignedNum(100 + i, 5) + "25";
    ProcStore("Ct", RequestText);
    ProcStore(reply, ResponseText);
    Op(22);
    SetRequestNotification(0, nullptr);
    gRetailOpsStatus = nullptr;
    ASSERT_EQ(status.size(), 11u);
    // The first total's line also carries message 184 at its end; the second shows the plain form.
    EXPECT_EQ(status[1], "08 09 PCard Sales   0001  00100.25 " + MessageText(184));
    EXPECT_EQ(status[2], "09 09 Visa  Sales   0002  00101.25");
    EXPECT_EQ(status[6], "13 09 Debit Sales   0006  00105.25");
    // The seventh total is on row 15, not 14: a row is left free between the groups, so the row
    // does not follow from the index alone.
    EXPECT_EQ(status[7], "15 09 Credt Voids   0007  00106.25");
    EXPECT_EQ(status[10], "19 09 Debit Rtrns   0010  00109.25");
}

}  // namespace
