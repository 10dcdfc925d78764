// Reports as a merchant asks for them: each request goes through the
// exported entry of an engine that "I1" started on the report fixture, and
// its listing, printed to a file of the working directory, equals its
// reviewed golden listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixture.h"

namespace {

using reports::Line;

struct GoldenCase {
    const char* name;     // golden file
    const char* extra;    // fixture directory added, or ""
    bool restaurant;      // industry class 3
    int year, month, day; // the day the engine runs
    std::vector<std::string> request;
    const char* printed;  // the file the listing goes to
};

class ReportGolden : public reports::ReportTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(ReportGolden, ListingEqualsItsGolden) {
    const GoldenCase& c = GetParam();
    if (*c.extra) AddFixture(c.extra);
    if (c.restaurant) {
        // Restaurant merchant: its sales carry a tip.
        SetSetting(2, 10, "F");
        AddFixture("restaurant");
    }
    At(c.year, c.month, c.day);
    StartOrFail();
    EXPECT_EQ(Request(Line(c.request)), "YOK");
    reports::ExpectGolden(Printed(c.printed), c.name);
}

const GoldenCase kGoldenCases[] = {
    {"RC-79.txt", "", false, 2003, 3, 5, {"RC", "RC.PRN"}, "RC.PRN"},
    {"RC-40.txt", "", false, 2003, 3, 5, {"RC", "RC.PRN 40"}, "RC.PRN"},
    {"RC-industry3.txt", "", true, 2003, 3, 5, {"RC", "RC.PRN"}, "RC.PRN"},
    {"RD.txt", "", false, 2003, 3, 5, {"RD", "RD.PRN"}, "RD.PRN"},
    {"RG.txt", "", false, 2003, 3, 5, {"RG", "RG.PRN"}, "RG.PRN"},
    {"SP.txt", "settled", false, 2003, 3, 5, {"SP", "SP.PRN"}, "SP.PRN"},
    {"BD.txt", "history", false, 2003, 3, 5, {"BD", "BD.PRN"}, "BD.PRN"},
    {"BO.txt", "results", false, 2003, 3, 5, {"BO", "BO.PRN"}, "BO.PRN"},
    {"rt.txt", "", false, 2003, 3, 5, {"rt", "XYZ", "", "", "", "RT.PRN"}, "RT.PRN"},
    {"history-range.txt", "history", false, 2003, 3, 5,
     {"RC", "HIST.PRN", "Y", "12-15-2002", "01-31-2003", "0800", "1700"}, "HIST.PRN"},
};

INSTANTIATE_TEST_SUITE_P(Reports, ReportGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& i) {
                             std::string n = i.param.name;
                             std::string out;
                             for (char ch : n.substr(0, n.size() - 4)) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return out;
                         });

}  // namespace
