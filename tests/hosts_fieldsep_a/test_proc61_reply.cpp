// Processor "g", reply side: the approval verdict and the masking of the
// card-verification field, the answer texts read from the reply's pieces,
// the simulated reply of training mode read back as a host reply, and the
// small checks (duplicate answer, skipped record, setup value, processor
// override).
#include "core/tagged_fields.h"
#include "test_proc61_support.h"

namespace {

using namespace nvx;
using test::Bars;
using test::Fs;

// Drives the reply-side operations by number against a shared value store: a test stores a reply
// with its link mode and status, calls Op, then checks both the returned text and what the call
// left in the store. Replies are written with "|" for the FS character; Fs turns the bars into
// separators and Bars turns them back. Stored values last from one table case to the next, so the
// loops set their inputs again on each pass. Pieces are counted from 0, which makes the approval
// word piece 1.
class ModuleGReply : public test::ModuleGTest {};

// The "Y" is piece 6, "654321" piece 7 and the lettered values piece 10. Counted from 1, the "Y"
// is character 44: the six pieces before it take 6 + 8 + 4 + 4 + 0 + 15 = 37 characters and their
// separators 6 more.
const char* const kApproval =
    "000042|APPROVED|0412|7781||030305100509K5X|Y|654321|||aAb123456789012345c1234dXe01|";

// With status 0 the word in piece 1 decides: "AP 123" passes, "AP DUPE" and "REFER" do not. With
// status 1 an OK is wanted instead, and "NOT OK" and "TOKEN BAD" show that finding the letters OK
// somewhere in the piece is not enough.
TEST_F(ModuleGReply, VerdictReadsTheWordOfPieceOneOfThisRequestsReply) {
    struct Case {
        int status;
        const char* reply;
        const char* verdict;
        // Cases that leave this out expect an empty list, so an ordinary decline is also checked
        // not to be final.
        const char* list = "";  // "~": the verdict is final
    };
    const Case cases[] = {
        {0, "000042|APPROVED|0412|", "-1"},
        // A referral is no approval.
        {0, "000042|REFER|", " 0"},
        {0, "000042|REFER TO ISSUER|", " 0"},
        {0, "000042|RE|", " 0"},
        {0, "000042|AP DUPE|", " 0"},
        {0, "000042|AP DUPLICATE|", " 0"},
        {0, "000042|AP 123|", "-1"},
        {0, "000042|DECLINED|", " 0"},
        {0, "000042|APPROVED", "-1"},
        // A reply that does not open with this request's sequence number
        // answers another request, whatever its word.
        {0, "APPROVED", " 0", "~"},
        {0, "000041|APPROVED|0412|", " 0", "~"},
        {0, "0000421|APPROVED|", " 0", "~"},
        {0, "|APPROVED|", " 0", "~"},
        {0, "000042||APPROVED|", " 0"},
        {0, "000042|OK|", " 0"},
        {1, "000042|OK|", "-1"},
        {1, "000042|BATCH OK|", "-1"},
        {1, "000042|NOT OK|", " 0"},
        {1, "000042|TOKEN BAD|", " 0"},
        {1, "000042|APPROVED|", " 0"},
        {0, "", " 0", "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(Fs(c.reply), ResponseText);
        // The verdict is number text with a sign column, hence the space in " 0"; a comparison
        // with "0" would fail.
        EXPECT_EQ(Op(2), c.verdict);
        // The loop does not clear ApprovalList, so the empty list expected right after a "~" case
        // requires operation 2 to reset it as well as set it.
        EXPECT_EQ(ProcFetch(ApprovalList), c.list);
    }
}

// With status 0 a value becomes four asterisks whatever its length, so the mask of "987" does not
// show that it had three digits. An empty value stays empty. The reply is a decline in all cases,
// so masking must not wait for an approval.
TEST_F(ModuleGReply, VerdictMasksTheCardVerificationFieldOfASale) {
    struct Case {
        int status;
        const char* value;
        const char* kept;
    };
    const Case cases[] = {
        {0, "1234", "****"}, {0, "987", "****"}, {0, "", ""}, {1, "1234", "1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The form is filled again for each case because operation 2 overwrites field 3 in place.
        Request("C1", {"4111111111111111", "0705", "75.00", c.value});
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(Fs("000042|DECLINED|"), ResponseText);
        Op(2);
        EXPECT_EQ(GetField(3), c.kept);
        EXPECT_EQ(GetField(0), "4111111111111111");
    }
}

// AuthOK is set by hand here, not by operation 2, so operation 3 can be seen to follow the flag
// and not the word: with 0, even kApproval answers with its piece 1. An approval answers with
// piece 7 in link 1 and piece 10 in link 2. Status 1 returns what follows the first separator, or
// the whole text if there is none.
TEST_F(ModuleGReply, AnswerTextsComeFromTheirPieces) {
    struct Case {
        const char* name;
        int link, ok, status;
        const char* reply;
        const char* answer;
        // Expected Result3: for link 1 the 23-column layout made from piece 10, for link 2 piece
        // 10 as received, with its closing separator.
        const char* extra;
        int avs;
    };
    const Case cases[] = {
        {"approved, link 1", 1, -1, 0, kApproval, "654321", "A011234567890123451234X", 44},
        {"approved, link 2", 2, -1, 0, kApproval, "aAb123456789012345c1234dXe01",
         "aAb123456789012345c1234dXe01|", 44},
        {"declined", 1, 0, 0, "000042|DECLINED|", "DECLINED", "", 0},
        {"declined with more pieces", 1, 0, 0, kApproval, "APPROVED", "", 0},
        {"approval cut short", 1, -1, 0, "000042|APPROVED|0412|", "", "", 0},
        {"approval without its programme data", 1, -1, 0, "000042|APPROVED|||||Y|777777|", "777777",
         "", 21},
        {"no separator at all", 1, -1, 0, "APPROVED 123456", "", "", 0},
        {"text after the last separator is no piece", 1, -1, 0,
         "000042|APPROVED|0412|7781||030305100509K5X|Y|654321|||aAb1", "654321", "", 44},
        {"settlement answer", 1, -1, 1, "000042|OK|", "OK|", "", 0},
        {"settlement answer without separator", 1, -1, 1, "OK", "OK", "", 0},
        // Piece 6 begins after the FS that ends piece 5, even where the same
        // letter stood in an earlier piece.
        {"address letter repeated earlier", 1, -1, 0, "1|AP|Y||||Y|C|", "C", "", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.ok, AuthOK);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(Fs(c.reply), ResponseText);
        EXPECT_EQ(Bars(Op(3)), c.answer);
        EXPECT_EQ(Bars(ProcFetch(Result3)), c.extra);
        // Cases without an address letter expect 0 although earlier ones stored 44, so a position
        // left by the previous reply must not survive.
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), c.avs);
        if (c.avs > 0) EXPECT_EQ(MidText(ProcFetch(ResponseText), c.avs, 1), "Y");
    }
}

// The columns are: 1 for "a", 2-3 for "e", 4-18 for "b", 19-22 for "c" and 23 for "d", which is
// not the order of the letters in the piece. A missing or short value is filled with spaces and a
// long one is cut, as the twenty digits after "b" are at fifteen, so the later columns never
// shift.
TEST_F(ModuleGReply, Ps2000TextPlacesEachLetteredValue) {
    struct Case {
        const char* piece;
        const char* text;
    };
    const Case cases[] = {
        {"aAb123456789012345c1234dXe01", "A011234567890123451234X"},
        {"e7", " 7                     "},
        {"", "                       "},
        {"b12345678901234567890", "   123456789012345     "},
        {"dZ", "                      Z"},
        {"d", "                       "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const std::string t = g_module::Ps2000Text(c.piece);
        EXPECT_EQ(t.size(), 23u);
        EXPECT_EQ(t, c.text);
    }
}

// The simulated reply of training mode, read back as the host's reply by
// the verdict and the answer text.
TEST_F(ModuleGReply, SimulatedReplyReadsBackAsTheHostsAnswer) {
    // The given text is split over two pieces: "AP123456" puts "AP" in piece 1 and "123456" in
    // piece 7, while "DECLINED" goes whole into piece 1 and leaves piece 7 empty.
    struct Case {
        const char* name;
        int ok, status;
        const char* given;  // AnswerText as the training generator sets it
        const char* reply;
        const char* verdict;
        const char* answer;
    };
    const Case cases[] = {
        {"approved sale", -1, 0, "AP123456", "000042|AP|||||Y|123456|", "-1", "123456"},
        {"declined sale", 0, 0, "DECLINED", "000042|DECLINED|||||Y||", " 0", "DECLINED"},
        {"settlement", -1, 1, "OK 000001", "000042|OK|||||Y|000001|", "-1", "OK|||||Y|000001|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.ok, AuthOK);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(c.given, AnswerText);
        const std::string reply = Op(4);
        EXPECT_EQ(Bars(reply), c.reply);
        // The generated text, not the table's, is fed back, so operations 2 and 3 must agree with
        // operation 4 on where the pieces stand. For the approved sale the "Y" is character 15.
        ProcStore(reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(Bars(Op(3)), c.answer);
        if (c.status == 0 && c.ok != 0)
            EXPECT_EQ(MidText(reply, ProcFetchNum(AVSPositionStore), 1), "Y");
    }
}

// Operation 29 reports a duplicate only off a kept line and only from a separated piece. Operation
// 14 wants "0NC" exactly, so "0NCX" does not count. Operation 21 takes piece 10, or the last piece
// closed by a separator if there are fewer, which is why "LAST" wins over "tail".
TEST_F(ModuleGReply, SmallChecks) {
    struct Case {
        const char* name;
        int op, link, offline;
        const char* reply;
        const char* result;
    };
    const Case cases[] = {
        {"duplicate answer", 29, 1, 0, "000042|AP DUPE|", "~"},
        {"duplicate on a kept line", 29, 1, -1, "000042|AP DUPE|", ""},
        {"duplicate word without separators", 29, 1, 0, "AP DUPE", ""},
        {"approval is no duplicate", 29, 1, 0, "000042|APPROVED|", ""},
        {"record not captured", 14, 1, 0, "000042|0NC|", "-1"},
        {"record captured", 14, 1, 0, "000042|0NCX|", ""},
        {"setup value, eleven pieces", 21, 2, 0, "0|1|2|3|4|5|6|7|8|9|ABCDEFGHIJKLMNOP|11|",
         "ABCDEFGHIJKLMNOP"},
        {"setup value, fewer pieces", 21, 2, 0, "0|1|2|LAST|tail", "LAST"},
        {"setup value, no piece", 21, 2, 0, "nothing", ""},
        {"setup value only in link 2", 21, 1, 0, "0|1|2|3|4|5|6|7|8|9|ABCDEFGHIJKLMNOP|", ""},
        {"an operation the module has not", 36, 1, 0, "000042|OK|", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.offline, OfflineMode);
        ProcStore(Fs(c.reply), ResponseText);
        // A marker text: the check after the call fails if an operation uses HostRecord as scratch
        // space and does not put it back.
        ProcStore("WORKING", HostRecord);
        EXPECT_EQ(Op(c.op), c.result);
        EXPECT_EQ(ProcFetch(HostRecord), "WORKING");
    }
}

// The first case meets all the conditions and each later one breaks a single one of them. The
// result " 67" is the character code of "C" as number text, with its sign column.
TEST_F(ModuleGReply, MerchantFiveSharingMerchantFoursHostBecomesProcessorC) {
    struct Case {
        const char* name;
        int merchant;
        int install;
        const char* header4;
        const char* header5;
        const char* result;
    };
    const Case cases[] = {
        {"shared host", 5, 'g', "HDR", "HDR", " 67"},
        {"merchant 4", 4, 'g', "HDR", "HDR", ""},
        {"other host", 5, 'g', "HDR", "HDX", ""},
        {"other install code", 5, 'Y', "HDR", "HDR", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.install, InstallCode1);
        test::SetKeyedText(4, 4, c.header4);
        test::SetKeyedText(4, 5, c.header5);
        EXPECT_EQ(Op(35), c.result);
    }
}

}  // namespace
