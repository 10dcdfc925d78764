// Processor "e": the fixed record placed field by field, its own frame on
// the dial and serial links and on the TCP link, the positional reply and
// the training reply.
#include "core/text_services.h"
#include "hosts/small/proc59.h"
#include "hosts_small/small_ops_support.h"

namespace {

using namespace nvx;

// Follows one request of code e from field placement to framing, and then its reply. Operation 1
// called with the account turns the short opening body in HostRecord into a record of 146 places,
// and later calls overwrite their own places in it, so the account has to come first. Operation 23
// then wraps HostRecord in the frame of the link, while 2 and 3 read the reply by position.
// LinkMode 3, the TCP link, changes these steps: fields stay outside the record, the frame differs
// and the reply is plain text.
class Proc59Ops : public small_ops_test::SmallHostOps {
  protected:
    // Rows of the sale form ACT EXP AMT ADD: widths and formats of the
    // field table.
    void SaleForm() {
        // The row number is the index that Field passes for the same field, so both must keep the
        // same order.
        GridRow(1, 19, 1);
        GridRow(2, 4, 1);
        GridRow(3, 10, 0);
        GridRow(4, 10, 1);
    }
    // The record after the opening call (message body "01") and the
    // account, written place by place.
    static std::string RecordAfterAccount() {
        // The pieces add up to 146 characters; changing the width of one shifts the places of
        // those behind it.
        std::string r;
        r += "1";                                          // 1: second character of "01"
        r += "4111111111111111";                           // 2-17 account
        r += std::string(14, ' ');                         // 18-31
        r += "00" + std::string("000123") + "ABCDEFGHIJ";  // 32-49 "00", sequence, header 11-20
        r += std::string(14, '0');                         // 50-63
        r += std::string(8, ' ');                          // 64-71
        r += "Z";                                          // 72
        r += std::string(20, ' ');                         // 73-92
        r += "HDR4567890";                                 // 93-102 header 1-10
        r += std::string(44, ' ');                         // 103-146
        return r;
    }
};

TEST_F(Proc59Ops, TheAccountStartsTheRecordAndTheFieldsArePlacedIntoIt) {
    SaleForm();
    ProcStore("000123", SequenceNumber);
    ProcStore("01", HostRecord);
    // The account call uses this header up: characters 11-20 go to places 40-49, characters 1-10
    // to places 93-102, and the slot is empty afterwards.
    ProcStore("HDR4567890ABCDEFGHIJ" + small_ops_test::kFs, MessageHeader);
    Field(1, 1, "4111111111111111", "ACT");
    Op('e', 1);
    EXPECT_EQ(ProcFetch(HostRecord), RecordAfterAccount());
    EXPECT_EQ(ProcFetch(MessageHeader), "");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);

    struct Case {
        const char* name;
        int32_t index;
        int32_t kind;
        std::string text;
        std::string tag;
        int32_t place;
        std::string placed;  // empty: the record is unchanged
    };
    // Places count from 1. "12.34" loses its point and is filled to "00001234" over the zeros at
    // 50-57. The letter A counts towards the ten places of the address, so "12 MAIN" is followed
    // by two blanks. "T,E" would match across the comma of a list such as "ACT,EXP", so a tag has
    // to be found as a whole name.
    const Case cases[] = {
        {"expiry as the exchange turned it", 2, 2, "3012", "EXP", 18, "3012"},
        {"amount with format 0", 3, 3, "12.34", "AMT", 50, "00001234"},
        {"address gets its letter", 4, 99, "12 MAIN", "ADD", 103, "A12 MAIN  "},
        {"blank address is not placed", 4, 99, "   ", "ADD", 103, ""},
        {"tag outside the record", 5, 99, "XYZ", "ZZZ", 0, ""},
        {"tag found across two names", 5, 99, "XYZ", "T,E", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ProcFetch(HostRecord);
        Field(c.index, c.kind, c.text, c.tag);
        Op('e', 1);
        // The expected record starts from the one before the call, which shows that earlier fields
        // stay and that nothing outside the case's own places changes.
        std::string want = before;
        if (!c.placed.empty())
            want.replace(static_cast<size_t>(c.place - 1), c.placed.size(), c.placed);
        EXPECT_EQ(ProcFetch(HostRecord), want);
        EXPECT_EQ(ProcFetch(HostRecord).size(), 146u);
        // Status -1 holds even where nothing was placed: a blank address or an unknown tag is
        // dropped, not sent as a plain field.
        EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    }
    // The closing call adds nothing.
    Field(-2, 0, "");
    Op('e', 1);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetch(HostRecord).size(), 146u);
}

TEST_F(Proc59Ops, TheTcpLinkLeavesTheFieldsToTheExchange) {
    SaleForm();
    // Link 3 is the TCP link. Status 0 and the unchanged field text leave the account to be sent
    // as a field of its own.
    ProcStoreNum(3, LinkMode);
    ProcStore("01", HostRecord);
    Field(1, 1, "4111111111111111", "ACT");
    Op('e', 1);
    EXPECT_EQ(ProcFetch(HostRecord), "01");
    EXPECT_EQ(ProcFetch(FieldText), "4111111111111111");
    EXPECT_EQ(ProcFetchNum(ResultStatus), 0);
}

TEST_F(Proc59Ops, TheCheckCharacterNeverTakesAFramingCode) {
    // A check character of 3 would read as ETX and end the message early, so 2, 3, 8 and 17 to 19
    // are sent as 1. Values such as 4, 0 and 0x98 go out as they are.
    const struct {
        int lrc, sent;
    } cases[] = {{2, 1},  {3, 1}, {8, 1}, {17, 1},      {18, 1},
                 {19, 1}, {4, 4}, {1, 1}, {0x98, 0x98}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(proc59::LineCheckCharacter(c.lrc), c.sent) << c.lrc;
}

TEST_F(Proc59Ops, TheFrameOfTheDialLink) {
    ProcStoreNum(0, CardParseResult);
    ProcStore("", MessageHeader);
    // "AB": SOH ^ "@"(keyed status) ^ "A" ^ "B" = 0x01 ^ 0x40 ^ 0x41 ^ 0x42 = 0x42.
    ProcStore("AB", HostRecord);
    EXPECT_EQ(Op('e', 23), "-0");
    const std::string sent = ProcFetch(HostRecord);
    ASSERT_GE(sent.size(), 9u);
    // The length 5 is given because the lead-in holds a NUL, at which a plain literal would end.
    EXPECT_EQ(sent.substr(0, 5), std::string("\x02 \x00\x98\x01", 5));
    const std::string status = sent.substr(5, 1);
    EXPECT_EQ(sent.substr(6, 2), "AB");
    // The sum starts at SOH, the fifth byte; the four bytes before it and the closing ETX are not
    // counted. ETX follows the check character here.
    int lrc = 1 ^ static_cast<unsigned char>(status[0]) ^ 'A' ^ 'B';
    EXPECT_EQ(static_cast<unsigned char>(sent[8]), proc59::LineCheckCharacter(lrc));
    EXPECT_EQ(sent[9], '\x03');
    EXPECT_EQ(sent.size(), 10u);
}

TEST_F(Proc59Ops, TheFrameOfTheTcpLinkHasNoStatusWithoutALicence) {
    ProcStoreNum(3, LinkMode);
    ProcStore("H" + small_ops_test::kFs, MessageHeader);
    ProcStore("AB", HostRecord);
    EXPECT_EQ(Op('e', 23), "-0");
    // On this link ETX stands before the check character and is counted, and there is no SOH. The
    // sum is 0x48 ^ 0x1C ^ 0x41 ^ 0x42 ^ 0x03 = 0x54.
    const std::string body = "H" + small_ops_test::kFs + "AB\x03";
    int lrc = 0;
    for (unsigned char c : body) lrc ^= c;
    EXPECT_EQ(ProcFetch(HostRecord), body + static_cast<char>(lrc));
}

TEST_F(Proc59Ops, RepliesAndTrainingAnswers) {
    struct Case {
        const char* name;
        int32_t link;
        int32_t op;
        std::string reply;
        std::string result;
        int32_t word;
    };
    // In "X100000123654321 REST" place 2 is "1" and places 11-16 are "654321". "X1" is too short
    // to reach them and gives an empty code. On TCP operation 2 returns " 0" even for a reply that
    // may be an approval, and puts 632 into ResultStatus.
    const Case cases[] = {
        {"1 at place 2 approves", 1, 2, "X100000123123456", "-1", 0},
        {"0 at place 2 does not", 1, 2, "X000000123123456", " 0", 0},
        {"empty reply", 1, 2, "", " 0", 0},
        {"code at 11-16", 1, 3, "X100000123654321 REST", "654321", 0},
        {"short reply", 1, 3, "X1", "", 0},
        {"tcp names its word", 3, 2, "ANY", " 0", 632},
        {"tcp text whole", 3, 3, "APPROVED 1", "APPROVED 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('e', c.op), c.result);
        if (c.op == 2) EXPECT_EQ(ProcFetchNum(ResultStatus), c.word);
    }
    ProcStoreNum(1, LinkMode);
    ProcStore("000123", SequenceNumber);
    // The training reply is 10 + 4 + 132 = 146 characters, as long as the request record.
    ProcStoreNum(-1, AuthOK);
    // 10:05:09: the last three digits of 100509.
    // The approval carries "1" where the approval test reads it.
    EXPECT_EQ(Op('e', 4), "X100000123" + std::string("0509") + std::string(132, ' '));
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    // The training reply is fed back through the approval test, so the two operations must agree
    // on place 2: "1" for an approval, "0" otherwise.
    ProcStore(ProcFetch(ResultText), ResponseText);
    EXPECT_EQ(Op('e', 2), "-1");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(LeftText(Op('e', 4), 2), "X0");
    ProcStore(ProcFetch(ResultText), ResponseText);
    EXPECT_EQ(Op('e', 2), " 0");
    // The line settings of the dial link; none on the TCP link.
    ProcStoreNum(7, SessionParityStrip);
    // The odd start value 7 makes it visible whether the call sets the slot.
    ProcStoreNum(7, SessionWakeMode);
    EXPECT_EQ(Op('e', 36), "N");
    EXPECT_EQ(ProcFetchNum(SessionParityStrip), 0);
    EXPECT_EQ(ProcFetchNum(SessionWakeMode), 2);
    ProcStoreNum(3, LinkMode);
    // Stored again because the dial call left 2 here; on TCP the 7 must survive.
    ProcStoreNum(7, SessionWakeMode);
    EXPECT_EQ(Op('e', 36), "");
    EXPECT_EQ(ProcFetchNum(SessionWakeMode), 7);
}

}  // namespace
