// Processor "R": the Norwest request on dial links (fields run together,
// nothing after the amount) and on TCP, the reply code at 3-4 (a reply too
// short or with a code of other characters declines), the approval code,
// the training replies, the "R1" settlement record, the collection of the
// multi-part totals inquiry within its bounds, and the framing choices.
#include <filesystem>

#include "core/dates.h"
#include "core/text_services.h"
#include "small_fs_support.h"

namespace {

using namespace nvx;
using small_fs_test::kFs;

// Checks processor "R", whose behaviour turns on the link mode and the request code held in the
// shared store. The tests set both before running an operation, since the same reply can be read
// differently under another link or code: a dial reply is read by place, a TCP reply as free text.
// Training replies go back through the verdict and result operations. The totals inquiry is
// followed from a single answer to a collection in many parts, where the returned text tells the
// caller whether to go on.
class NorwestModule : public small_fs_test::SmallFsTest {
  protected:
    void SetUp() override { UseProcessor('R'); }
};

TEST_F(NorwestModule, DialRequestRunsTheFieldsTogetherAndEndsWithTheAmount) {
    ProcStoreNum(1, LinkMode);
    ProcStore("ACT EXP AMT CMN ", FieldTagCells);
    ProcStore("R0", MessageBody);
    // The fourth cell carries the tag XYZ, which is not among the tags stored above, and its text
    // must not reach the record.
    test::LayOutRequest({{"4111111111111111", 1, "ACT"},
                         {"3012", 2, "EXP"},
                         {"7500", 3, "AMT"},
                         {"NEVER SENT", 99, "XYZ"}});
    const std::string record = test::AssembledRecord();
    // With no separators, the fixed widths alone tell the fields apart, so the amount 7500 is
    // filled with zeros to seven places. The date comes from TodayDate, as it changes with the
    // clock.
    EXPECT_EQ(record,
              "R0"
              "4111111111111111"
              "00"
              "000000"
              "0000003012" +
                  TodayDate() + "0007500");
    EXPECT_EQ(ProcFetch(MessageHeader), "");
    EXPECT_EQ(Op(23), "-1");
}

TEST_F(NorwestModule, TcpRequestIsFieldsWithTheAmountsDecimal) {
    ProcStore("..", DecimalChar);
    // Unlike the dial record, this one leaves out the template R0, divides its fields by FS and
    // writes the amount with its decimal sign.
    EXPECT_EQ(KeyedSale("R0"), "4111111111111111" + kFs + "1230" + kFs + "75.00" + kFs);
}

TEST_F(NorwestModule, InquiryFieldsAndLineMarks) {
    ProcStoreNum(1, LinkMode);
    ProcStore("Ci", RequestText);
    ProcStoreNum(0, FieldIndex);
    ProcStoreNum(1, FieldKind);
    ProcStore("x", FieldText);
    Op(1);
    // The inquiry replaces the field's own text with a blank and twelve zeros.
    EXPECT_EQ(ProcFetch(FieldText), " 000000000000");
    // These two marks keep the line open for further parts; operation 23 reads them when it
    // chooses the framing.
    EXPECT_EQ(ProcFetchNum(KeepLineOpenFlag), -1);
    EXPECT_EQ(ProcFetchNum(LastOnLineFlag), 0);
}

TEST_F(NorwestModule, VerdictOnTheOtherLinks) {
    struct Case {
        std::string code;
        int32_t status;
        std::string reply;
        std::string verdict;
    };
    // The approving code depends on the request: A1 for C1, but E0 for Cf, where A1 refuses. A
    // status command turns C1 round, so D1 passes and A1 does not. In the row with \x02 the next
    // character must not be a hex digit, or the compiler would take it into the escape.
    const Case cases[] = {
        {"C1", 0, "C1A0DECLINED", " 0"},
        {"C1", 0, "C1A1" + std::string(16, ' ') + "654321", "-1"},
        // Only the host's approval code "A1" approves an ordinary request.
        {"C1", 0, "C1D5", " 0"},
        {"C1", 0, "C1N0NOT APPROVED", " 0"},
        {"C1", 0, "C1D0CARD BROKEN", " 0"},
        {"C1", 0, "C1A2APPROVED", " 0"},
        {"C1", 0, "C1A", " 0"},
        {"C1", 0, "", " 0"},
        {"C1", 0, "C1\x01\x02XXXX", " 0"},
        {"C1", 0, "C1 1XXXX", " 0"},
        {"C1", -1, "C1D1", "-1"},
        {"C1", -1, "C1A1", " 0"},
        {"Cf", 0, "CfE0", "-1"},
        {"Cf", 0, "CfA1", " 0"},
    };
    ProcStoreNum(1, LinkMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.code, RequestText);
        ProcStoreNum(c.status, StatusCommand);
        EXPECT_EQ(Reply(2, c.reply), c.verdict);
    }
}

TEST_F(NorwestModule, TcpVerdictGoesByTheApprovalWords) {
    // On this link the operation returns no verdict itself; it leaves two numbers in the store
    // instead.
    EXPECT_EQ(Reply(2, "AUTH 123456"), "");
    EXPECT_EQ(ProcFetchNum(ResultStatus), 692);
    EXPECT_EQ(ProcFetchNum(Result3), 598);
}

TEST_F(NorwestModule, ResultText) {
    struct Case {
        int32_t link;
        std::string code;
        int32_t approved;
        std::string reply;
        std::string result;
    };
    // The places count: text at 5 to 20, approval code at 21 to 26, and further text from 70,
    // behind 43 blanks. The approved result joins the code and the further text without its
    // trailing blanks; the refused one is the sixteen-place text.
    const std::string approved =
        "C1A1" + std::string("DECLINE TEXT 16C") + "654321" + std::string(43, ' ') + "MORE TEXT  ";
    // On TCP the code is found behind AUTH, while a bare run of fifteen digits gives its last six,
    // 012345. Without approval the whole TCP reply is the result.
    const Case cases[] = {
        {3, "C1", -1, "  AUTH 123456 OK", "123456"},
        {3, "C1", -1, "123456789012345", "012345"},
        {3, "C1", -1, "SHORT1", "SHORT1"},
        {3, "C1", 0, "  AUTH 123456 OK", "  AUTH 123456 OK"},
        {1, "C1", -1, approved, "654321MORE TEXT"},
        {1, "C1", 0, approved, "DECLINE TEXT 16C"},
        {1, "Cf", 0, "CfE0ABC", "E0ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStoreNum(c.link, LinkMode);
        ProcStore(c.code, RequestText);
        ProcStoreNum(c.approved, AuthOK);
        EXPECT_EQ(Reply(3, c.reply), c.result);
    }
}

TEST_F(NorwestModule, TrainingReplies) {
    ProcStoreNum(1, LinkMode);
    ProcStore("APPROVED", AnswerText);
    const std::string sale = Op(4);
    // APPROVED is filled to sixteen places, so that the code 222222 starts at place 21, where
    // operation 3 looks for it.
    EXPECT_EQ(sale, "C1A1APPROVED        222222");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);  // the host's whole reply
    EXPECT_EQ(Reply(2, sale), "-1");
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Reply(3, sale), "222222");

    ProcStore("Cf", RequestText);
    // Distinct characters show which places of the request are echoed: 1 to 17 and 20 to 39
    // return, while R and S at 18 and 19 are left out.
    ProcStore("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh", HostRecord);
    const std::string special = Op(4);
    EXPECT_EQ(special,
              "CfE0ABCDEFGHIJKLMNOPQTUVWXYZ0123456789abc" + std::string(16, '2') + "00" + "444444");
    EXPECT_EQ(Reply(2, special), "-1");

    ProcStore("Ci", RequestText);
    EXPECT_EQ(Op(4), "");  // no file beside the program
    // The file is copied only now, because the empty answer above depends on its absence.
    std::filesystem::copy_file(std::string(NVX_DATA_DIR) + "/norwest.rsp", dir.file("norwest.rsp"));
    const std::string inquiry = Op(4);
    EXPECT_EQ(LeftText(inquiry, 4), "CiA1");
    EXPECT_EQ(MidText(inquiry, 18, 4), "VISA");

    // Over TCP, operation 4 makes no training reply even for the plain sale code.
    ProcStoreNum(3, LinkMode);
    ProcStore("C1", RequestText);
    EXPECT_EQ(Op(4), "");
}

// The totals of an approved "Ci" answer, from place 18 on, in lines of
// forty: they are the answer's text (operation 3, which forms the caller's
// answer) and, off the console, what operation 22 leaves as the answer.
TEST_F(NorwestModule, TotalsInquiryAnswerIsItsLines) {
    const std::string reply =
        "CiA1DAILY TOTALS VISA      0003     125.00 MASTERCARD 0001      20.00";
    // The break falls strictly at forty characters, even inside a number: 0001 is split into 000
    // and 1. The short last line gets its line end too.
    const std::string lines = "VISA      0003     125.00 MASTERCARD 000\r\n1      20.00\r\n";
    ProcStoreNum(1, LinkMode);
    ProcStore("Ci", RequestText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Reply(3, reply), lines);
    ProcStoreNum(0, ConsoleMode);
    // The answer is emptied first, so the lines found there can only come from operation 22.
    ProcStore(std::string(), AnswerText);
    Reply(22, reply);
    EXPECT_EQ(ProcFetch(AnswerText), lines);
    // A refused inquiry shows the host's refusal text.
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Reply(3, "CiA0NO TOTALS       "), "NO TOTALS       ");
    // A sale's approval keeps its code.
    ProcStore("C1", RequestText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Reply(3, "C1A1" + std::string(16, ' ') + "654321"), "654321");
}

TEST_F(NorwestModule, SettlementRecord) {
    HostItem("NWHDR");
    ProcStore("3", BatchSaleCount);
    ProcStore("-1250", BatchTotalAmount);
    EXPECT_EQ(Op(5), "1250");
    // After R1 come one place for the sign, nine for the amount in cents and three for the count:
    // 1250 and 3 give 000001250 and 003. A positive total leaves a blank in the sign place, which
    // keeps the length the same. The returned amount has no sign.
    EXPECT_EQ(ProcFetch(HostRecord), "R1-000001250003");
    EXPECT_EQ(ProcFetch(MessageHeader), "NWHDR");
    ProcStore("1250", BatchTotalAmount);
    Op(5);
    EXPECT_EQ(ProcFetch(HostRecord), "R1 000001250003");
}

TEST_F(NorwestModule, InquiryPartsAreCollectedWithinBounds) {
    ProcStore("Ci", RequestText);
    ProcStoreNum(0, OperatingMode);
    // While the port is reported connected, operation 9 answers "~" to ask for another part.
    ProcStoreNum(-1, PortConnectedReport);
    ProcStore(std::string(), ReportPages);
    const std::string first = "CiA1DAILY TOTALS VISA 0003";
    EXPECT_EQ(Reply(9, first), "~");
    EXPECT_EQ(ProcFetch(ReportPages), first);
    EXPECT_EQ(Reply(9, "CiA1PART TWO     MC 0001"), "~");
    // The first part is kept whole, later ones only from place 18, so "PART TWO" and the reply
    // code do not end up among the totals.
    EXPECT_EQ(ProcFetch(ReportPages), first + "MC 0001");
    // The end of the connection closes the collection: the pages move to the response text, the
    // inquiry is approved and the page store is emptied.
    ProcStoreNum(0, PortConnectedReport);
    EXPECT_EQ(Reply(9, "CiA1"), "");
    EXPECT_EQ(ProcFetch(ResponseText), first + "MC 0001");
    EXPECT_EQ(ProcFetchNum(AuthOK), -1);
    EXPECT_EQ(ProcFetch(ReportPages), "");

    // A host that never stops sending: the collection ends refused.
    ProcStoreNum(-1, PortConnectedReport);
    // Set to approved beforehand, so the 0 checked below proves that the refusal clears it.
    ProcStoreNum(-1, AuthorizeOKStore);  // the last part's reply approved
    int32_t parts = 0;
    std::string r = "~";
    // Each further part adds 101 characters, from place 18 on. The limit of 1000 is the test's own
    // stop, so an unbounded collection would fail the check instead of running forever.
    while (r == "~" && parts < 1000) {
        r = Reply(9, "CiA1MORE PARTS    " + std::string(100, 'X'));
        ++parts;
    }
    EXPECT_LT(parts, 1000);
    EXPECT_EQ(r, "");
    EXPECT_EQ(ProcFetchNum(AuthOK), 0);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(ProcFetch(ReportPages), "");
    // A proper end arriving after the refusal must not turn it back into an approval.
    ProcStoreNum(0, PortConnectedReport);
    EXPECT_EQ(Reply(9, "CiA1"), "");
    EXPECT_EQ(ProcFetchNum(AuthOK), 0);
}

TEST_F(NorwestModule, FramingAndLinkControls) {
    ProcStoreNum(1, LinkMode);
    EXPECT_EQ(Op(23), "-1");
    ProcStoreNum(3, LinkMode);
    struct Case {
        int32_t line, last, close;
        std::string result;
    };
    // "B" comes from close mode 1, or from the keep-open mark when the close mode is 0. Close mode
    // -1 or the last-on-line mark cancels the latter.
    const Case cases[] = {
        {0, 0, 1, "B"}, {0, 0, 0, ""}, {-1, 0, 0, "B"}, {-1, 0, -1, ""}, {-1, -1, 0, ""}};
    for (const Case& c : cases) {
        ProcStoreNum(c.line, KeepLineOpenFlag);
        ProcStoreNum(c.last, LastOnLineFlag);
        ProcStoreNum(c.close, HostCloseMode);
        EXPECT_EQ(Op(23), c.result);
    }
    // For request code Cg the stored header is put directly before the record, with no separator,
    // and the result changes to "-0".
    ProcStore("Cg", RequestText);
    ProcStore("HDR", MessageHeader);
    ProcStore("REC", HostRecord);
    EXPECT_EQ(Op(23), "-0");
    EXPECT_EQ(ProcFetch(HostRecord), "HDRREC");
    // The wait starts at 5, so that the 0 shows operation 36 has reset it.
    ProcStoreNum(5, SessionReusedLineWait);
    Op(36);
    EXPECT_EQ(ProcFetchNum(SessionReusedLineWait), 0);
    Op(43);
    EXPECT_EQ(ProcFetchNum(LinkExitCode), 19);
}

}  // namespace
