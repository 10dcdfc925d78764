// Processor "Q": the host's totals reports (the request, the pages, the
// report text in lines of 31) and the download of the host's parameters,
// each on the cases the rules name, with the values written by hand.
#include "core/keyed_setup_texts.h"
#include "fleet_test_support.h"
#include "hosts/fleet/proc39.h"

namespace {

using namespace fleet_test;
using namespace nvx;

class Proc39Reports : public FleetUnitTest {
  protected:
    void SetUp() override {
        FleetUnitTest::SetUp();
        ProcStore("Y", YesLetter);
        ProcStore("N", NoLetter);
        ProcStore("71", MessageBody);
        ProcStore("ABC123XYZ", MerchantIdText);
        ProcStore(dir.path() + "/", DataPath);
    }
    // The record start of a report request, as the exchange calls it.
    static FieldOut Start(const std::string& code) {
        ProcStore(code, RequestText);
        ProcStore(std::string(), HostRecord);
        return Field(-1, 0, ProcFetch(MessageBody));
    }
};

// The day a report asks for: a six-digit date as given; otherwise today
// moved by the field's days, and one day more once the time of day is past
// the run time (00:00 without a delayed start). Now: 5 March 2003, 10:05.
TEST_F(Proc39Reports, RequestRecordAndDay) {
    const struct {
        const char* name;
        std::string days;
        std::string delayed;  // "DEL" and "TIM"
        std::string time;
        std::string date;
    } cases[] = {
        {"yesterday, moved past the run time", "-1", "N", "", "030503"},
        {"today, moved", "0", "N", "", "030603"},
        {"given date", "030103", "N", "", "030103"},
        {"delayed start, run time later", "0", "Y", "2300", "030503"},
        {"delayed start, run time earlier", "-2", "Y", "0900", "030403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form({{"DEL", c.delayed}, {"TIM", c.time}, {"DAY", c.days}});
        const FieldOut out = Start("Ct");
        EXPECT_EQ(Shown(ProcFetch(HostRecord)),
                  Shown(" 71" + kFs + "1111" + kFs + "ABC123" + kFs + c.date));
        EXPECT_EQ(out.status, -1);
        EXPECT_EQ(out.index, 3);  // the field count: the loop ends
        EXPECT_EQ(ProcFetchNum(OfflineMode), 0) << "the line is not kept open between pages";
    }
}

// Pages: a reply whose third character is "1" announces more ("~"); the
// last page makes the report: the merchant line (31), 15 blanks, the
// terminal part of the setup item (16), then every page from its fourth
// character. A refused reply ends the report ("5") with nothing collected.
TEST_F(Proc39Reports, PagesMakeTheReport) {
    ProcStore("MERCHANT ONE", MerchantId);
    ProcStore("XXXXXTERM00042YYY", ResultText);
    KeyedText(-4, 0);
    Form({{"DAY", "030103"}});
    Start("Ct");
    const std::string head = "MERCHANT ONE" + std::string(19, ' ') + std::string(15, ' ') +
                             "TERM00042" + std::string(7, ' ');
    const struct {
        std::string reply;
        int32_t approved;
        std::string result;
        std::string response;  // afterwards
    } steps[] = {
        {"001PAGE ONE", -1, "^", ""},
        {"001PAGE TWO", -1, "^", ""},
        {"000LAST PAGE", -1, "5", head + "PAGE ONEPAGE TWOLAST PAGE"},
        {"001AGAIN", 0, "5", "001AGAIN"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.reply);
        ProcStore(s.reply, ResponseText);
        ProcStoreNum(s.approved, AuthorizeOKStore);
        EXPECT_EQ(Op(9), s.result);
        EXPECT_EQ(ProcFetch(ResponseText), s.response);
    }
    EXPECT_EQ(ProcFetch(ReportPages), "") << "a refused page is not collected";
    // Other request codes: nothing.
    ProcStore("C1", RequestText);
    EXPECT_EQ(Op(9), "");
}

// The report text collected for the caller: lines of 31 characters, each
// followed by CR LF.
TEST_F(Proc39Reports, ReportTextInLinesOf31) {
    const std::string text = std::string(31, 'A') + std::string(31, 'B') + "CCCCCCCC";
    ProcStore(text, ResponseText);
    ProcStore("Ct", RequestText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), text);
    EXPECT_EQ(ProcFetch(AnswerText),
              std::string(31, 'A') + "\r\n" + std::string(31, 'B') + "\r\n" + "CCCCCCCC" + "\r\n");
}

// The parameter download: the first pass asks ("?" + the merchant's host
// item from its second character + "P") and sends; each reply's records go
// into the entries of processor "Q"; a reply ending in "*" ends it. A
// terminal id or merchant number that does not fit is refused and the
// setup kept; "ERROR DLL" ends it as an error; a host that never sends the
// last reply is followed sixteen replies.
TEST_F(Proc39Reports, ParameterDownload) {
    ProcStoreNum('Q', MerchantProcessor + 0);
    ProcStoreNum('V', MerchantProcessor + 1);
    ProcStore("X123456789012345678901234567890", ResultText);
    KeyedText(-2, 0);
    ProcStore("K123456789012345678901234567890", ResultText);
    KeyedText(-2, 1);
    ProcStore("0HOSTITEM", ResultText);
    KeyedText(-4, 0);
    ProcStore("1 ", PGMS);
    ProcStoreNum(' ', ProgramOption);
    Op(39);
    EXPECT_EQ(ProcFetch(HostRecord), "?HOSTITEMP");
    EXPECT_EQ(ProcFetch(PGMS), "C DQ1 ");
    EXPECT_EQ(ProcFetchNum(LinkExitCode), 17);

    const struct {
        const char* name;
        std::string reply;
        std::string next;    // PGMS afterwards (the queue was "1 ")
        std::string item0;   // setup item (2, 0) afterwards
        std::string tableA;  // table A of entry 0
    } steps[] = {
        {"more to come", "0%12345~<99~", "C DQ1 ", "9911111234500000000000234567890", ""},
        {"too long refused", "0%12345678901234567~/R~", "C DQ1 ", "9911111234500000000000234567890",
         "QR"},
        {"last", "0/NEW*", "CE1 ", "9911111234500000000000234567890", "QNEW"},
    };
    ProcStoreNum('Q', ProgramOption);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        ProcStore("1 ", PGMS);
        ProcStoreNum(-1, LinkOutcome);
        ProcStore(s.reply, ResponseText);
        Op(39);
        EXPECT_EQ(ProcFetch(PGMS), s.next);
        EXPECT_EQ(KeyedText(2, 0), s.item0);
        EXPECT_EQ(SetupTextTableA(0, 0, 0), s.tableA);
        // The entry on another processor is never touched.
        EXPECT_EQ(KeyedText(2, 1), "K123456789012345678901234567890");
    }
    EXPECT_NE(ProcFetchNum(LinkOutcome), 0) << "a completed download keeps slot 281";

    // An error record ends the download with its text.
    ProcStore("1 ", PGMS);
    ProcStoreNum(-1, LinkOutcome);
    ProcStore("0/X~$HOST ERROR DLL 7~", ResponseText);
    Op(39);
    EXPECT_EQ(ProcFetch(PGMS), "CE1 ");
    EXPECT_EQ(ProcFetch(ResponseText), "HOST ERROR DLL 7");
    EXPECT_EQ(ProcFetchNum(LinkOutcome), 0);

    // Endless replies: the sixteenth ends it.
    ProcStoreNum(' ', ProgramOption);
    Op(39);
    ProcStoreNum('Q', ProgramOption);
    int32_t replies = 0;
    do {
        ProcStore("1 ", PGMS);
        ProcStoreNum(-1, LinkOutcome);
        ProcStore("0/MORE~", ResponseText);
        Op(39);
        ++replies;
    } while (ProcFetch(PGMS) == "C DQ1 " && replies < 100);
    EXPECT_EQ(replies, 16);
    EXPECT_EQ(ProcFetch(PGMS), "CE1 ");
}

// With a delayed start the report runs over the days to run: after the
// last page of a day the next day's request is ready ("2"), after the last
// day the report ends ("5"). Without a delayed start one day only.
TEST_F(Proc39Reports, DaysToRun) {
    const struct {
        const char* name;
        std::string delayed;
        std::vector<std::string> results;  // after each day's last page
        std::vector<std::string> days;     // the day of each request
    } cases[] = {
        {"delayed, three days", "Y", {"2", "2", "5"}, {"030103", "030203", "030303"}},
        {"no delayed start", "N", {"5"}, {"030103"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form({{"DYS", "3"}, {"DEL", c.delayed}, {"TIM", "0001"}, {"DAY", "030103"}});
        Start("Ct");
        for (size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(Shown(ProcFetch(HostRecord)),
                      Shown(" 71" + kFs + "1111" + kFs + "ABC123" + kFs + c.days[i]));
            ProcStore("000PAGE", ResponseText);
            ProcStoreNum(-1, AuthorizeOKStore);
            EXPECT_EQ(Op(9), c.results[i]);
        }
    }
}

}  // namespace
