// Processor "U": the request by card type and merchant, the approval words
// it names, the approval code, the training reply and the status field;
// nothing at all on the TCP link.
#include "hosts_small/small_ops_support.h"

namespace {

using namespace nvx;

// Drives single operations of code U by storing engine values into slots, calling Op and reading
// back its result and the slots it changed. Operation 1 shapes one request field, 2 judges a
// reply, 3 takes the approval code out of it, 4 builds the training reply and 23 the status field.
// Slots keep their values between calls, so the table loops store their inputs again for each
// case. Operations 3 and 4 depend on AuthOK, which the tests set themselves instead of carrying
// over the verdict of operation 2.
class Proc43Ops : public small_ops_test::SmallHostOps {};

TEST_F(Proc43Ops, TheCardTypeShapesExpiryAndAmount) {
    // Places count from 0: the account at 0, expiry at 1, amount at 2. Place 3 must be filled
    // because the PL and OC amounts pull its text forward.
    PutField("4111111111111111", 0);
    PutField("1230", 1);
    PutField("12.34", 2);
    PutField("PO42", 3);
    struct Case {
        const char* name;
        std::string type;
        int32_t merchant;
        int32_t kind;
        std::string text;
        std::string field;
        int32_t index;
        int32_t status;
        std::string tail;
    };
    // For PL the amount becomes "PO42", FS, "12.34" and the index moves from 2 to 3, since the
    // field at place 3 has now been used; OC adds FS and "000" behind that. The left-out PL expiry
    // keeps its text "3012": only the status -1 says that it is not to be sent.
    const Case cases[] = {
        {"MO expiry follows with =", "MO", 1, 2, "3012", "3012", 1, 0, "="},
        {"PL expiry left out", "PL", 1, 2, "3012", "3012", 1, -1, "\x1c"},
        {"VI expiry as it is", "VI", 1, 2, "3012", "3012", 1, 0, "\x1c"},
        {"amount as entered", "VI", 1, 3, "12.34", "12.34", 2, 0, "\x1c"},
        {"merchant 3 amount in hundredths", "VI", 3, 3, "12.34", "1234", 2, 0, "\x1c"},
        {"PL amount carries the next field first", "PL", 1, 3, "12.34",
         "PO42\x1c"
         "12.34",
         3, 0, "\x1c"},
        {"OC amount with 000 behind", "OC", 1, 3, "12.34",
         "PO42\x1c"
         "12.34\x1c"
         "000",
         3, 0, "\x1c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.type, CardTypeCode);
        ProcStoreNum(c.merchant, MerchantIndex);
        // Filled again for each case, so that an empty body after an amount can only come from the
        // call.
        ProcStore("BODY", MessageBody);
        // The MO expiry turns this separator into "=", which would otherwise carry over into the
        // next case.
        ProcStore(small_ops_test::kFs, HostRecordTail);
        Field(c.kind == 2 ? 1 : 2, c.kind, c.text);
        Op('U', 1);
        EXPECT_EQ(ProcFetch(FieldText), c.field);
        EXPECT_EQ(ProcFetchNum(FieldIndex), c.index);
        EXPECT_EQ(ProcFetchNum(ResultStatus), c.status);
        EXPECT_EQ(ProcFetch(HostRecordTail), c.tail);
        if (c.kind == 3) EXPECT_EQ(ProcFetch(MessageBody), "");
    }
    // The opening call's text is not sent.
    Field(-1, 0, "BODY");
    // Index -1 marks the opening call; status -1 withholds its text just as it does the PL expiry.
    Op('U', 1);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
}

TEST_F(Proc43Ops, FieldPr7GoesIntoTheHeaderForMerchantZero) {
    ProcStore("VI", CardTypeCode);
    ProcStore("ABCDEFGHIJKLMNOPQRSTUV", MessageHeader);
    ProcStoreNum(0, MerchantIndex);
    // The blanks are dropped and the number is filled to two digits: "  7" becomes "07" over Q and
    // R, places 17-18, and the header keeps its 22 characters.
    Field(4, 99, "  7", "PR7");
    Op('U', 1);
    EXPECT_EQ(ProcFetch(MessageHeader), "ABCDEFGHIJKLMNOP07STUV");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    // The header still holds "07" from the first call. What sets merchant 1 apart is the status: 0
    // leaves the field to be sent, where merchant 0 got -1.
    ProcStoreNum(1, MerchantIndex);
    Field(4, 99, "7", "PR7");
    Op('U', 1);
    EXPECT_EQ(ProcFetch(MessageHeader), "ABCDEFGHIJKLMNOP07STUV");
    EXPECT_EQ(ProcFetchNum(ResultStatus), 0);
}

TEST_F(Proc43Ops, ApprovalWordsAndTheApprovalCode) {
    // The module's approval words (messages 598, 595, 599, 590) approve
    // only as words of their own; a reply without them is left to the
    // engine's own words (an empty verdict).
    struct Case {
        const char* name;
        std::string reply;
        std::string verdict;
    };
    // A word has to be bounded on both sides: "UNAUTHORIZED" fails at its left edge and
    // "AUTHORIZEDX" at its right. An empty verdict is not a refusal; it leaves the decision open.
    const Case cases[] = {
        {"its own word approves", "APROBADO 123456", "-1"},
        {"the host's approval", "AUTHORIZED 654321", "-1"},
        {"a negated reply names none", "NOT APROBADO", ""},
        {"a word inside a longer one", "UNAUTHORIZED 654321", ""},
        {"a word run on", "AUTHORIZEDX 654321", ""},
        {"no word of its own", "DECLINED 05", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('U', 2), c.verdict);
        // The words are never handed to the engine's search inside the
        // reply, nor is the refusal text of message 636.
        EXPECT_EQ(ProcFetchNum(ResultStatus), 0);
        EXPECT_EQ(ProcFetch(Result6), "");
    }
    // On an approval the three trailing blanks do not count and "123456" comes out; without one
    // the reply returns whole, blanks included.
    ProcStore("APROBADO 123456   ", ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op('U', 3), "123456");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op('U', 3), "APROBADO 123456   ");
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 0);
    // Training.
    ProcStore("654321", AnswerText);
    // The switch decides whether there is a training reply at all. With it on, an approval puts
    // "APROBADO" in front, a word operation 2 accepts, and a refusal gives the bare text; with it
    // off the result is empty although AnswerText is still filled.
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op('U', 4), "APROBADO 654321");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op('U', 4), "654321");
    ProcStoreNum(0, AuthAnswerSwitch);
    EXPECT_EQ(Op('U', 4), "");
}

TEST_F(Proc43Ops, TheStatusField) {
    struct Case {
        const char* name;
        std::string type;
        int32_t merchant;
        int32_t link;
        int32_t parsed;
        int32_t a, b, s;
        std::string header;
        std::string result;
    };
    // Merchant 1 gets the message body in front of the status, merchant 3 the status alone. For OC
    // a swipe raises 64 to 65. A kept line gives 7, or 0 when it is the last, but header "M"
    // overrides that and gives 7 again.
    const Case cases[] = {
        {"MO merchant 3", "MO", 3, 1, 0, 0, 0, 0, "H", small_ops_test::kFs + " 1"},
        {"MO merchant 1 with body", "MO", 1, 1, 0, 0, 0, 0, "H", "BODY" + small_ops_test::kFs + " 1"},
        {"OC keyed", "OC", 4, 1, 0, 0, 0, 0, "H", small_ops_test::kFs + " 64"},
        {"OC swiped", "OC", 4, 1, -1, 0, 0, 0, "H", small_ops_test::kFs + " 65"},
        {"debit link", "VI", 4, 2, 0, 0, 0, 0, "H", small_ops_test::kFs + " 64"},
        {"credit keyed", "VI", 4, 1, 0, 0, 0, 0, "H", small_ops_test::kFs + " 0"},
        {"credit swiped close mode 1", "VI", 4, 1, -1, 0, 0, 1, "H", small_ops_test::kFs + " 8"},
        {"line kept, not last", "VI", 4, 1, 0, 1, 0, 0, "H", small_ops_test::kFs + " 7"},
        {"line kept, last", "VI", 4, 1, 0, 1, 1, 0, "H", small_ops_test::kFs + " 0"},
        {"header M clears last", "VI", 4, 1, 0, 1, 1, 0, "M", small_ops_test::kFs + " 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.type, CardTypeCode);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.parsed, CardParseResult);
        // Zeros are stored too, because these three slots would otherwise keep the previous case's
        // values.
        ProcStoreNum(c.a, 576);
        ProcStoreNum(c.b, 577);
        ProcStoreNum(c.s, 258);
        ProcStore(c.header, MessageHeader);
        ProcStore("BODY", MessageBody);
        EXPECT_EQ(Op('U', 23), c.result);
    }
}

TEST_F(Proc43Ops, NothingAtAllOnTheTcpLink) {
    ProcStoreNum(3, LinkMode);
    ProcStore("MO", CardTypeCode);
    for (int32_t op : {1, 2, 3, 4, 23}) {
        SCOPED_TRACE(op);
        ProcStore("APPROVED 123456", ResponseText);
        ProcStoreNum(-1, AuthOK);
        Field(2, 3, "12.34");
        ProcStore("keep", HostRecordTail);
        EXPECT_EQ(Op('U', op), "");
        // The loop runs over the consecutive slots from ResultStatus through Result6, so a value
        // left in one of them fails and names its slot.
        for (int slot = ResultStatus; slot <= Result6; ++slot)
            EXPECT_EQ(ProcFetch(slot), "") << slot;
        EXPECT_EQ(ProcFetch(FieldText), "12.34");
        EXPECT_EQ(ProcFetch(HostRecordTail), "keep");
    }
}

}  // namespace
