// Report runs through the exported entry of a started engine: the figures
// of the code totals against sums taken from the batch file itself, the
// history files a range reads (told by the run's "DONE:" log lines), the
// results file renamed after its report, and requests that name files or
// printers outside the working directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/message_table.h"
#include "nvxdll32.h"
#include "report_fixture.h"

namespace {

using reports::Line;
using reports::TextLines;


// Cents of an amount written with two decimals.
long Cents(std::string t) {
    bool negative = !t.empty() && t[0] == '-';
    if (negative) t.erase(0, 1);
    const size_t dot = t.find('.');
    long v = std::stol(t.substr(0, dot)) * 100 + (dot == std::string::npos ? 0 : std::stol(t.substr(dot + 1)));
    return negative ? -v : v;
}

struct Figure {
    long count = 0;
    long cents = 0;
    long average = 0;
};

// Count and amount of the first period of a code-totals line.
Figure PrintedFigure(const std::string& line) {
    Figure f;
    f.count = std::stol(line.substr(14, 6));
    const size_t dollar = line.find('$');
    size_t end = line.find_first_of(' ', line.find_first_not_of(' ', dollar + 1));
    f.cents = Cents(line.substr(dollar + 1, end - dollar - 1).erase(0, line.substr(dollar + 1).find_first_not_of(' ')));
    const size_t next = line.find('$', end);
    const size_t stop = line.find(' ', next);
    f.average = Cents(line.substr(next + 1, stop == std::string::npos ? std::string::npos : stop - next - 1));
    return f;
}

class ReportRuns : public reports::ReportTest {};

std::vector<std::string>* gStatus = nullptr;
int CollectStatus(const char* text) {
    if (gStatus) gStatus->push_back(text ? text : "");
    return 0;
}

// The answer of one request whose status texts are collected.
std::string RequestWithStatus(const std::string& line, std::vector<std::string>& status) {
    gStatus = &status;
    EngineRequest r{};
    std::vector<char> answer(4096, '\0');
    r.request = line.c_str();
    r.requestLength = static_cast<uint16_t>(line.size());
    r.answerBuffer = answer.data();
    r.answerCapacity = static_cast<uint16_t>(answer.size());
    r.notifyMode = 0;
    r.notifyTarget = reinterpret_cast<void*>(&CollectStatus);
    D32NXProcess(&r);
    gStatus = nullptr;
    return answer.data();
}

// The first pass of the open-batch report totals the approved records by
// code: sales count with their voided ones, which the voids take out again;
// refunds are taken off; voids and forces themselves are not counted. The
// test sums the batch file in its own way and reads the printed lines, each
// row's average with the sign of its amount.
TEST_F(ReportRuns, CodeTotalsEqualTheSumsOfTheBatchFile) {
    StartOrFail();
    ASSERT_EQ(Request(Line({"RC", "RC.PRN", "Y"})), "YOK");

    std::map<std::string, Figure> want;
    const std::vector<std::string> lines = TextLines(test::ReadFile(File("NORDEMOV.000")));
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::vector<std::string> main = test::QuotedValues(lines[i]);
        const std::vector<std::string> ext = test::QuotedValues(lines[i + 1]);
        if (main.size() != 22 || ext.size() != 6) continue;
        ++i;
        if (ext[2].rfind("APPROVED", 0) != 0) continue;
        const long cents = Cents(main[3]);
        const std::string code = main[0];
        if (code == "C1") {
            want["SALE"].count += 1;
            want["SALE"].cents += cents;
            if (ext[3] == "V") {
                want["VOID"].count -= 1;
                want["VOID"].cents -= cents;
            }
        } else if (code == "C3") {
            want["REFUND"].count -= 1;
            want["REFUND"].cents -= cents;
        } else if (code == "C4") {
            want["PRE-AUTH"].count += 1;
            want["PRE-AUTH"].cents += cents;
        }
    }
    Figure grand;
    for (const auto& [label, f] : want) {
        grand.count += f.count;
        grand.cents += f.cents;
    }

    std::map<std::string, Figure> got;
    for (const std::string& l : TextLines(Printed("RC.PRN"))) {
        for (const char* label : {"SALE", "VOID", "REFUND", "PRE-AUTH"})
            if (l.rfind(label, 0) == 0 && l.size() > 20 && l[14] == ' ') got[label] = PrintedFigure(l);
        if (l.rfind("  Total", 0) == 0) got["Total"] = PrintedFigure(l);
    }
    for (const auto& [label, f] : want) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(got.count(label));
        EXPECT_EQ(got[label].count, f.count);
        EXPECT_EQ(got[label].cents, f.cents);
        // The average of a row taken off (voids, refunds) is taken off too.
        EXPECT_EQ(got[label].average, f.cents / std::labs(f.count));
    }
    EXPECT_EQ(got["Total"].count, grand.count);
    EXPECT_EQ(got["Total"].cents, grand.cents);
}

struct MonthCase {
    const char* what;
    int year, month, day;
    std::vector<std::string> request;
    int files;                       // DONE lines: history files read
    std::vector<std::string> missing;  // extensions looked for and not there
    std::vector<std::string> untouched;  // extensions never looked for
};

// "BD" walks back from the month of today and stops at the first month
// without a file; a range reads one file a month and one month past its end.
TEST_F(ReportRuns, HistoryReportsReadTheirMonths) {
    const MonthCase cases[] = {
        {"BD in July 2002", 2002, 7, 15, {"BD", "BD.PRN"}, 2, {".205"}, {".204"}},
        {"December to January", 2003, 3, 5, {"RC", "R.PRN", "Y", "12-15-2002", "01-20-2003"}, 3, {}, {".211", ".303"}},
    };
    for (const MonthCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        AddFixture("history");
        At(c.year, c.month, c.day);
        StartOrFail();
        // The log of the scratch directory carries on from case to case.
        const size_t done = LogLines("DONE:").size();
        std::vector<size_t> seen;
        for (const std::string& ext : c.missing) seen.push_back(LogLines("NORDEMOV" + ext).size());
        for (const std::string& ext : c.untouched) seen.push_back(LogLines("NORDEMOV" + ext).size());
        ASSERT_EQ(Request(Line(c.request)), "YOK");
        EXPECT_EQ(LogLines("DONE:").size() - done, static_cast<size_t>(c.files));
        size_t k = 0;
        for (const std::string& ext : c.missing) EXPECT_EQ(LogLines("NORDEMOV" + ext).size(), seen[k++] + 1) << ext;
        for (const std::string& ext : c.untouched) EXPECT_EQ(LogLines("NORDEMOV" + ext).size(), seen[k++]) << ext;
    }
}

// A range from the first to the last of January with business hours: a
// record before the first day's opening and one of the first of February
// stay out; a late record inside the range and one at the last day's
// closing time are in.
TEST_F(ReportRuns, DateAndTimeBoundsOfARange) {
    AddFixture("history");
    StartOrFail();
    ASSERT_EQ(Request(Line({"RC", "R.PRN", "Y", "01-01-2003", "01-31-2003", "0800", "1700"})), "YOK");
    const std::string printed = Printed("R.PRN");
    const struct {
        const char* seq;
        bool listed;
    } cases[] = {{"000201", false}, {"000202", true}, {"000203", true}, {"000204", true}, {"000301", false}};
    for (const auto& c : cases) EXPECT_EQ(printed.find(c.seq) != std::string::npos, c.listed) << c.seq;
}

// The results report renames the results file when it is done; the next
// one finds the renamed file and lists it without renaming anything.
TEST_F(ReportRuns, ResultsFileIsRenamedAfterItsReport) {
    AddFixture("results");
    StartOrFail();
    const std::string results = test::ReadFile(File("NORDEMO.OTB"));
    ASSERT_EQ(Request(Line({"BO", "BO.PRN"})), "YOK");
    EXPECT_FALSE(reports::fs::exists(File("NORDEMO.OTB")));
    EXPECT_EQ(test::ReadFile(File("NORDEMO.BXO")), results);
    ASSERT_EQ(Request(Line({"BO", "BO2.PRN"})), "YOK");
    EXPECT_EQ(test::ReadFile(File("NORDEMO.BXO")), results);
    EXPECT_NE(Printed("BO2.PRN").find("001003"), std::string::npos);
}

// Names from a request stay inside the engine's directories: the report is
// refused with the device error and nothing is printed or read elsewhere.
TEST_F(ReportRuns, NamesOutsideTheWorkingDirectoryAreRefused) {
    StartOrFail();
    const std::vector<std::string> cases[] = {
        {"RC", "../RC.PRN"},
        {"RC", "/tmp/RC.PRN"},
        {"RC", "lp:queue;touch x"},
        {"BR", "BR.PRN", "../../etc/passwd"},
        {"BO", "BO.PRN", "/etc/passwd"},
        {"rt", "../TBL", "", "", "", "RT.PRN"},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(Line(request));
        const std::string answer = Request(Line(request));
        EXPECT_EQ(answer.rfind("N", 0), 0u) << answer;
        EXPECT_NE(answer.find(nvx::MessageText(9)), std::string::npos) << answer;
    }
    EXPECT_FALSE(reports::fs::exists(File("BR.PRN")));
    EXPECT_FALSE(reports::fs::exists(File("x")));
    EXPECT_EQ(LogLines("Name from a request refused").size(), std::size(cases));
}

// A table the table file does not hold lists nothing and says why in the
// log; the report itself is answered.
TEST_F(ReportRuns, TableMissingFromTheTableFile) {
    StartOrFail();
    EXPECT_EQ(Request(Line({"rt", "NOPE", "", "", "", "RT.PRN"})), "YOK");
    EXPECT_EQ(LogLines("Table not in the table file:NOPE").size(), 1u);
    EXPECT_EQ(Printed("RT.PRN"), "");
}

// A damaged line of the batch is logged and passed over; the records after
// it are listed.
TEST_F(ReportRuns, DamagedLineIsLoggedAndTheReportGoesOn) {
    StartOrFail();
    ASSERT_EQ(Request(Line({"RC", "RC.PRN", "Y"})), "YOK");
    const std::vector<std::string> damaged = LogLines("Damaged batch line:NORDEMOV.000");
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(damaged[0].find("4111111111111111"), std::string::npos);
    EXPECT_NE(Printed("RC.PRN").find("000011"), std::string::npos);
}

// A record the code list does not know and whose date and time are not
// whole stops the run: the answer names the record error, and what was
// listed before it stays.
TEST_F(ReportRuns, RecordWithoutCodeOrDateStopsTheRun) {
    std::string batch = test::ReadFile(File("NORDEMOV.000"));
    const size_t at = batch.find("\"C1\",\"3530111333300000\"");
    std::string record = "\"ZZ\"";
    for (int n = 0; n < 21; ++n) record += ",\"\"";
    record += "\r\n\"3-5-03\",\"10:00\",\"APPROVED 1\",\"A\",\"\",\"000099\"\r\n";
    batch.insert(at, record);
    test::WriteFile(File("NORDEMOV.000"), batch);
    StartOrFail();
    const std::string answer = Request(Line({"RC", "RC.PRN", "Y"}));
    EXPECT_EQ(answer.rfind("N" + nvx::MessageText(36), 0), 0u) << answer;
    const std::string printed = Printed("RC.PRN");
    EXPECT_NE(printed.find("000008"), std::string::npos);
    EXPECT_EQ(printed.find("000010"), std::string::npos);
}

// Without a printer in the setup, a report comes to the caller as status
// texts, line by line, the listing and its totals alike.
TEST_F(ReportRuns, ReportWithoutPrinterComesAsStatusTexts) {
    StartOrFail();
    std::vector<std::string> status;
    EXPECT_EQ(RequestWithStatus(Line({"RG"}), status), "YOK");
    const std::vector<std::string> want = {"Check Guarantee Report", "G IL12345678", "CHECK SALE       1",
                                           nvx::MessageText(70)};
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < status.size() && status[at].find(w) == std::string::npos) ++at;
        EXPECT_LT(at, status.size()) << w;
    }
    for (const std::string& s : status) EXPECT_LE(s.size(), 79u) << s;
}

// History extensions repeat every ten years: with a file for every month of
// the decade, "BD" reads each of them once and stops.
TEST_F(ReportRuns, DuplicateReportWalksBackTenYearsAtMost) {
    const std::string record = test::ReadFile(reports::FixtureDir("history") + "/NORDEMOV.207");
    for (int year = 0; year <= 9; ++year)
        for (int month = 1; month <= 12; ++month)
            test::WriteFile(File("NORDEMOV." + std::to_string(year) + (month < 10 ? "0" : "") + std::to_string(month)),
                            record);
    StartOrFail();
    ASSERT_EQ(Request(Line({"BD", "BD.PRN"})), "YOK");
    EXPECT_EQ(LogLines("DONE:").size(), 120u);
}

}  // namespace
