// Module "Y"'s reply side: the approval verdict and the hiding of the
// verification value, the answer texts with the reference and the CVV2
// result, the simulated reply of training mode in both layouts, the
// commercial-card indicator and the check of an incremental's support.
#include "core/dates.h"
#include "core/tagged_fields.h"
#include "hosts_fieldsep_a/test_proc47_support.h"

namespace {

using namespace nvx;
using test::kEsc;
using test::kFs;

using YReply = test::ModuleYTest;

// Op(2) turns a reply into a verdict text, "-1" for an approval and "" for anything else. It reads
// three slots together: the reply, the status switch and the request's code, so each case stores
// all three before the call.
TEST_F(YReply, VerdictApprovesOnlyTheHostsApprovals) {
    struct Case {
        const char* response;
        int status;
        const char* request;
        bool xLayout;
        const char* verdict;
    };
    const std::string x = std::string(51, ' ');
    // Small differences decide here. "94900" approves but "94900X" does not, so that reply has to
    // match whole. "96500C000000" approves a status request (status -1) and is no approval with
    // status 0. The replies "96" and "" are shorter than the five-character prefix and must end as
    // a refusal, not as an error.
    const Case cases[] = {
        {"96500AA123456", 0, "C1", false, "-1"},
        {"94900", 0, "C1", false, "-1"},
        {"94900X", 0, "C1", false, ""},
        {"96500ND", 0, "C1", false, ""},
        {"96500C000000", -1, "ST", false, "-1"},
        {"96500C000000", 0, "C1", false, ""},
        {"96500ND", 0, "CU", false, ""},
        {"96", 0, "C1", false, ""},
        {"", 0, "C1", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        ProcStore(c.response, ResponseText);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(c.request, RequestText);
        EXPECT_EQ(Op(2), c.verdict);
    }
    // The address text "X25" switches to the X layout and stays in force for the calls that
    // follow, so this half has to come after the table above.
    NetworkAddress(0, "X25");
    // In the X layout the verdict is one letter in place 52, behind 51 blanks: "A" approves, "D"
    // does not. The reply "96500AA123456", approved in the first table, has only 13 characters and
    // no place 52, so here it is refused. The first pair is written with its type because the
    // braced ones behind it give the compiler nothing to deduce from.
    for (const auto& [reply, verdict] :
         {std::pair{x + "A", "-1"}, {x + "D", ""}, {"96500AA123456", ""}}) {
        ProcStore(reply, ResponseText);
        ProcStoreNum(0, StatusCommand);
        ProcStore("C1", RequestText);
        EXPECT_EQ(Op(2), verdict) << reply;
    }
}

// Besides giving its verdict, Op(2) overwrites the verification value in the stored request
// fields, so code that needs the value has to read it before this call.
TEST_F(YReply, VerdictHidesTheVerificationValueOfTheRequest) {
    struct Case {
        const char* field0;
        const char* tags;
        const char* field1;
        int status;
        const char* field0After;
        const char* field1After;
    };
    // The value can stand in two places: in a field of its own, found through the tag cells, or
    // behind <CVV> inside field 0, where it ends at the next "<" or at the end of the text. The
    // cells are four characters wide, so in "ACT CVV " the second one names field 1. The mask is
    // four stars whatever the length, "123" and "9876" alike; an empty value stays empty, and with
    // status -1 nothing is masked.
    const Case cases[] = {
        {"4111111111111111", "ACT CVV ", "123", 0, "4111111111111111", "****"},
        {"4111111111111111", "ACT CVV ", "", 0, "4111111111111111", ""},
        {"4111111111111111", "ACT CVV ", "123", -1, "4111111111111111", "123"},
        {"4111<CVV>123<CMN>JOHN", "ACT EXP ", "3012", 0, "4111<CVV>****<CMN>JOHN", "3012"},
        {"4111<CMN>JOHN<CVV>9876", "ACT EXP ", "3012", 0, "4111<CMN>JOHN<CVV>****", "3012"},
        {"4111<CVV><CMN>JOHN", "ACT EXP ", "3012", 0, "4111<CVV><CMN>JOHN", "3012"},
        {"4111111111111111", "ACT EXP ", "3012", 0, "4111111111111111", "3012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field0);
        PutField(c.field0, 0);
        PutField(c.field1, 1);
        ProcStore(c.tags, FieldTagCells);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore("96500AA123456", ResponseText);
        // The returned verdict is dropped because this test looks at what the call leaves in the
        // two fields.
        Op(2);
        EXPECT_EQ(GetField(0), c.field0After);
        EXPECT_EQ(GetField(1), c.field1After);
    }
}

// Op(3) returns the text to show and also files the reference in Result3 and the place of the
// address result in AVSPositionStore. The expected values cover all three, since one call has to
// leave them in step.
TEST_F(YReply, AnswerTextsOfApprovalsAndRefusals) {
    struct Case {
        std::string response;
        int authOK;
        int status;
        int linkMode;
        std::string text;
        std::string reference;
        // A position counted from 1, kept as text: the third character behind the reply's second
        // separator. "0" means there was a first separator but no second, "" that there was none.
        std::string avs;
    };
    // The first part has 13 characters, so the separators stand at 14 and 25 and the address
    // position is 25 + 3 = 28. The reference ends at the tilde, which leaves "REF0001" of
    // "REF0001~77".
    const std::string approved = "96500AA123456" + kFs + "REF0001~77" + kFs + "013M";
    // The CVV2 letter is added to the text in link mode 1 but not in mode 2, while reference and
    // position come out the same in both. A refusal files no reference even when separators are
    // there, yet still files the position: "96500ND" puts them at 8 and 10, which gives 13. A
    // status other than 00 is shown from the fourth character on, so "96505REFUSED" becomes
    // "STATUS 05REFUSED".
    const Case cases[] = {
        {approved, -1, 0, 1, "123456 CVVM", "REF0001", "28"},
        {approved, -1, 0, 2, "123456", "REF0001", "28"},
        {"96500AA654321" + kFs + "REF9", -1, 0, 1, "654321", "REF9", "0"},
        {"96500AA654321", -1, 0, 1, "654321", "", ""},
        {"96500C000000", -1, -1, 1, "COMPLETE", "", ""},
        {"96500ND", 0, 0, 1, "NOT DONE", "", ""},
        {"96500NR", 0, 0, 1, "CALL", "", ""},
        {"96505REFUSED", 0, 0, 1, "STATUS 05REFUSED", "", ""},
        {"96900X", 0, -1, 1, "NO TOTALS", "", ""},
        {"96500XY", 0, 0, 1, "96500XY", "", ""},
        {"96500ND" + kFs + "X" + kFs + "013N", 0, 0, 1, "NOT DONE CVVN", "", "13"},
        {"96", 0, 0, 1, "STATUS ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        ProcStore(c.response, ResponseText);
        ProcStoreNum(c.authOK, AuthOK);
        ProcStoreNum(c.status, StatusCommand);
        ProcStoreNum(c.linkMode, LinkMode);
        EXPECT_EQ(Op(3), c.text);
        EXPECT_EQ(ProcFetch(Result3), c.reference);
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.avs);
    }
}

TEST_F(YReply, XLayoutAnswerIsTheWholeReplyWithTheAddressResultBehindTheAt) {
    NetworkAddress(0, "X25");
    // 51 blanks, the verdict letter and ten zeros fill 62 places, so the "@" is number 63 and the
    // address result behind it number 64.
    const std::string reply = std::string(51, ' ') + "A" + std::string(10, '0') + "@Y";
    ProcStore(reply, ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), reply);
    EXPECT_EQ(ProcFetch(AVSPositionStore), "64");
    // An "@" in the very first place does not count as the mark. The call must also clear the 64
    // left by the reply before, or a stale position would point into the new text.
    ProcStore("@" + std::string(51, ' ') + "A", ResponseText);
    Op(3);
    EXPECT_EQ(ProcFetch(AVSPositionStore), "");
}

// The simulated reply reads like the host's: the answer words, the address
// result where the reply side looks for it, and the CVV2 result when a
// value was sent.
TEST_F(YReply, SimulatedReplyInTheHostsFormat) {
    struct Case {
        const char* name;
        std::string answer;
        int authOK;
        int authorizing;  // slot 38
        int status;
        int avsField;
        std::string record;
        int mode;
        int txnType;
        std::string reply;
        std::string avs;
    };
    // A refusal keeps just the kind of the answer: a text beginning with "D" gives ND, another
    // word NR. The address result "YYY" goes behind two separators at 14 and 15, so its third
    // character is number 18, the same place Op(3) works out. The CVV2 result depends on the 013
    // group in the request record.
    const Case cases[] = {
        {"decline beginning with D", "DECLINED", 0, -1, 0, -1, "", 0, 1, "96500ND~00101~", ""},
        {"decline with another word", "CALL", 0, -1, 0, -1, "", 0, 1, "96500NR~00101~", ""},
        {"approval with address result", "223001", -1, -1, 0, 4, "", 0, 1,
         "96500AA223001" + kFs + kFs + "YYY~00101~", "18"},
        {"approval after a CVV2 value", "223001", -1, -1, 0, -1, "X" + kFs + "0131123 ", 0, 1,
         "96500AA223001~00101~" + kEsc + "013M" + kEsc, ""},
        {"training approval of a sale", "223001", -1, -1, 0, -1, "", 1, 0,
         "96500AA223001~00101~" + kFs + std::string(23, '2'), ""},
        {"status request", "OK", -1, 0, -1, -1, "", 0, 1, "96500C000000", ""},
        {"neither", "OK", -1, 0, 0, -1, "", 0, 1, "96500OK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.answer, AnswerText);
        ProcStoreNum(c.authOK, AuthOK);
        ProcStoreNum(c.authorizing, AuthAnswerSwitch);
        ProcStoreNum(c.status, StatusCommand);
        ProcStoreNum(c.avsField, AvsPostalField);
        // The postal code is present in every case, so it is the slot naming its field, and not
        // the field's content, that brings the address result into the reply.
        PutField("62701", 4);
        ProcStore(c.record, HostRecord);
        ProcStoreNum(c.mode, OperatingMode);
        ProcStoreNum(c.txnType, TxnType);
        EXPECT_EQ(Op(4), c.reply);
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.avs);
        EXPECT_EQ(ProcFetchNum(ResultStatus), -1) << "the reply is the whole message";
        // The reply side reads the simulated reply as the host's own.
        if (c.avs.empty() || c.status != 0) continue;
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(3), "223001");
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.avs);
    }
}

// The slots keep their values between the three calls, so each later step stores just what
// changes.
TEST_F(YReply, SimulatedReplyOfTheXLayout) {
    NetworkAddress(0, "X25");
    ProcStore("HDRX", MessageHeader);
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(0, StatusCommand);
    ProcStoreNum(-1, AvsPostalField);
    ProcStore("223001", AnswerText);
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(0, OperatingMode);
    // Four header characters and 47 blanks make 51, which puts the verdict letter in place 52,
    // where Op(2) looks for it in this layout.
    EXPECT_EQ(Op(4), "HDRX" + std::string(47, ' ') + "A223001~00101~");
    ProcStoreNum(0, AuthOK);
    ProcStore("DECLINED", AnswerText);
    EXPECT_EQ(Op(4), "HDRX" + std::string(47, ' ') + "D~00101~00000000");
    // The refusal above left AuthOK at 0, so it has to be set again before the training reply,
    // which is the header and a run of "2" with no verdict letter.
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(1, OperatingMode);
    ProcStoreNum(2, TxnType);
    EXPECT_EQ(Op(4), "HDRX" + std::string(21, '2'));
}

TEST_F(YReply, CommercialCardIndicatorFollowsTheReplysCode) {
    struct Case {
        const char* name;
        std::string response;
        const char* tags;   // FieldTagCells
        const char* value;  // request field 1 (the CMx field)
        int cardFlag;
        int merchant;
        int txnType;
        const char* flag;  // slot 109 afterwards ("" untouched)
    };
    // The code is the two digits behind "001" in a group opened by an escape or a tilde: "~00102"
    // carries 02. Codes 01 and 05 give -1, 02 gives -3 and 03 gives -2. A card kind already in the
    // request leaves the slot alone, and the tag written "CMX" with a flagged card counts for
    // merchant 0 but not for merchant 1.
    const Case cases[] = {
        {"code 01", "96500AA1" + kEsc + "00101", "ACT CMx ", "", 0, 0, 1, "-1"},
        {"code 05 behind a tilde", "96500AA1~00105", "ACT CMx ", "", 0, 1, 2, "-1"},
        {"code 02 without a card kind", "96500AA1~00102", "ACT CMx ", "", 0, 0, 1, "-3"},
        {"code 03 without a card kind", "96500AA1~00103", "ACT CMx ", "", 0, 0, 1, "-2"},
        {"code 02 with a card kind", "96500AA1~00102", "ACT CMx ", "B", 0, 0, 1, ""},
        {"code 00", "96500AA1~00100", "ACT CMx ", "", 0, 0, 1, ""},
        {"no tag in the request", "96500AA1~00101", "ACT EXP ", "", 0, 0, 1, ""},
        {"flagged card, merchant 0", "96500AA1~00103", "ACT CMX ", "", 1, 0, 1, "-2"},
        {"flagged card, merchant 1", "96500AA1~00103", "ACT CMX ", "", 1, 1, 1, ""},
        {"flagged card with a card kind", "96500AA1~00101", "ACT CMX ", "B", 1, 0, 1, ""},
        {"other transaction type", "96500AA1~00101", "ACT CMx ", "", 0, 0, 3, ""},
        {"no group", "96500AA123456", "ACT CMx ", "", 0, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each call, so that "" afterwards means Op(9) did not write, and no flag
        // of the previous case is left standing.
        ProcStore("", AnswerKindFlag);
        ProcStore(c.response, ResponseText);
        ProcStore(c.tags, FieldTagCells);
        PutField("4111111111111111", 0);
        PutField(c.value, 1);
        ProcStoreNum(-1, AuthorizeOKStore);
        ProcStoreNum(c.cardFlag, PurchaseCardFlag);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.txnType, TxnType);
        Op(9);
        EXPECT_EQ(ProcFetch(AnswerKindFlag), c.flag);
    }
    // Code 01, no card kind and transaction type 1 would set -1 as in the table; the approval slot
    // at 0 is what holds it back.
    ProcStore("", AnswerKindFlag);
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore("ACT CMx ", FieldTagCells);
    PutField("", 1);
    ProcStoreNum(0, PurchaseCardFlag);
    ProcStoreNum(1, TxnType);
    ProcStore("96500AA1~00101", ResponseText);
    Op(9);
    EXPECT_EQ(ProcFetch(AnswerKindFlag), "") << "only after an approval";
}

TEST_F(YReply, IncrementalNeedsAFullPs2000Text) {
    struct Case {
        const char* ps2000;
        bool xLayout;
        const char* result;
    };
    // The padding does not count: 15 digits filled with blanks to 20 characters are refused with
    // "0", while 16 digits pass with "". The X layout refuses even the full text.
    const Case cases[] = {
        {"123456789012345     ", false, "0"},
        {"", false, "0"},
        {"1234567890123456", false, ""},
        {"1234567890123456", true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps2000);
        // The empty address restores the separated layout, so no case depends on the one before
        // it.
        NetworkAddress(0, c.xLayout ? "X25" : "");
        ProcStore(c.ps2000, PS2000Data);
        EXPECT_EQ(Op(44), c.result);
        EXPECT_EQ(ProcFetch(ResultStatus), c.result);
    }
}

TEST_F(YReply, IncrementalOfAnOpenTabTakesTodaysDate) {
    ProcStore(TodayDate(), CurrentDate);
    const std::string today = DateDigits(TodayDate());
    struct Case {
        int txnType;
        int industry;
        int incremental;
        std::string date;
    };
    // The date is replaced for type 8 in industries 2 and 5 with the incremental flag set, where
    // -1 counts as well as 1. Changing any one of the three keeps "OLD".
    const Case cases[] = {
        {8, 2, 1, today}, {8, 5, -1, today}, {8, 3, 1, "OLD"}, {8, 2, 0, "OLD"}, {1, 2, 1, "OLD"},
    };
    for (const Case& c : cases) {
        ProcStore("OLD", TxnDate);
        ProcStoreNum(c.txnType, TxnType);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.incremental, IncrementalFlag);
        Op(44);
        EXPECT_EQ(ProcFetch(TxnDate), c.date)
            << c.txnType << " " << c.industry << " " << c.incremental;
    }
}

}  // namespace
