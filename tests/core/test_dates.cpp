/*
 * Exercises date conversion, day arithmetic, time and card expiry helpers against a settable clock
 * and a store of numbered slots. The fixture resets the engine, installs its clock and sets it to
 * 5 March 2003; tests then put a format code or a current date into the slots and compare the
 * returned text or status. Expiry checks take either a text passed in or one found through the
 * slots, and in the second case an installed parser can decide the outcome. Slots and parser
 * outlast a single call, so a test sets the ones it depends on before calling.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "support/local_time.h"

using namespace nvx;

namespace {

using test::LocalSeconds;

class DatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        platform::SetClock(&clock);
        clock.SetWall(LocalSeconds(2003, 3, 5));
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the engine has to drop its pointer before the
        // fixture is destroyed. The parser is a global hook as well and would otherwise reach into
        // the next test.
        platform::SetClock(nullptr);
        InstallSwipeParser(nullptr);
        ResetEngineForTests();
    }
    // "1" selects day first and "2" year first; other codes, the empty one included, give month
    // first.
    void Code(const char* c) { ProcStore(std::string(c), DateFormat); }
    // Stores the date as plain text, independent of the clock, so callers write it in the form
    // that the current format code expects.
    void Today(const char* d) { ProcStore(std::string(d), CurrentDate); }
    platform::ManualClock clock;
};

int32_t gParserOutcome = -2;
// Stands in for the swipe parser and checks its calling contract: mode arrives as -2 and the text
// empty, even though the caller asked with mode 0 and the request field holds a date. The value
// left in mode becomes the result of CheckExpiryDate.
void FakeParser(Text& text, int32_t& mode) {
    EXPECT_EQ(mode, -2);
    EXPECT_TRUE(text.empty());
    mode = gParserOutcome;
}

}  // namespace

TEST_F(DatesTest, TodayInEachForm) {
    struct Case {
        const char* code;
        const char* want;
    } cases[] = {{"1", "05-03-2003"}, {"2", "2003-03-05"}, {"", "03-05-2003"}, {"x", "03-05-2003"}};
    for (const auto& c : cases) {
        Code(c.code);
        EXPECT_EQ(TodayDate(), c.want) << c.code;
    }
    // One second before the new year: advancing by 1000 ms must change day, month and year
    // together, which shows that the date is taken from the clock on each call.
    clock.SetWall(LocalSeconds(1999, 12, 31, 23, 59, 59));
    Code("");
    EXPECT_EQ(TodayDate(), "12-31-1999");
    clock.Advance(1000);
    EXPECT_EQ(TodayDate(), "01-01-2000");
}

TEST_F(DatesTest, DigitForms) {
    // DateDigits gives MMDDYY, DateWithSlash YYMMDD and DateWithDash YYYYMMDD, while ExpandYear
    // writes the date in the form of the format code. Two-digit years up to 79 belong to the 2000s
    // and those from 80 to the 1900s, so 030579 becomes 2079 and 030580 becomes 1980. Input
    // without a usable year yields spaces in its place: "0305" turns into two spaces and 0305.
    struct Case {
        const char* code;
        Text (*fn)(const Text&);
        const char* in;
        const char* want;
    } cases[] = {
        {"2", DateDigits, "2003-03-05", "030503"},
        {"2", DateDigits, "03-03-05", "030503"},
        {"1", DateDigits, "05-03-2003", "030503"},
        {"", DateDigits, "03-05-2003", "030503"},
        {"", DateDigits, "03-05-0", "      "},
        {"", DateDigits, "", "      "},
        {"", DateWithSlash, "030503", "030305"},
        {"", DateWithSlash, "03-05-2003", "030305"},
        {"1", DateWithSlash, "05-03-2003", "030305"},
        {"2", DateWithSlash, "2003-03-05", "030305"},
        {"2", DateWithSlash, "03-03-05", "030305"},
        {"", DateWithSlash, "0305", "  0305"},
        {"", DateWithSlash, "", "      "},
        {"", DateWithDash, "03-05-2003", "20030305"},
        {"1", DateWithDash, "05-03-2003", "20030305"},
        {"2", DateWithDash, "2003-03-05", "20030305"},
        {"2", DateWithDash, "03-03-05", "20030305"},
        {"", DateWithDash, "030503", "20030305"},
        {"", DateWithDash, "123185", "19851231"},
        {"", ExpandYear, "030579", "03-05-2079"},
        {"", ExpandYear, "030580", "03-05-1980"},
        {"", ExpandYear, "03052003", "03-05-2003"},
        {"1", ExpandYear, "03052003", "05-03-2003"},
        {"2", ExpandYear, "030503", "2003-03-05"},
    };
    for (const auto& c : cases) {
        Code(c.code);
        EXPECT_EQ(c.fn(c.in), c.want) << "code " << c.code << " [" << c.in << "]";
    }
    // "~" stands for the stored current date, so the three calls must match the table rows that
    // pass 2003-03-05 directly.
    Code("2");
    Today("2003-03-05");
    EXPECT_EQ(DateDigits("~"), "030503");
    EXPECT_EQ(DateWithSlash("~"), "030305");
    EXPECT_EQ(DateWithDash("~"), "20030305");
}

TEST_F(DatesTest, DayArithmetic) {
    // Results are MMDDYY under each format code. A step of 0 returns the input digits even for the
    // impossible 134503, while "xx" with a step of 1 gives 010200, as if counted from 1 January
    // 2000. Years wrap within two digits, so 36525 days (100 years with 25 leap days) lead back to
    // the same date.
    struct Case {
        const char* code;
        const char* in;
        int32_t n;
        const char* want;
    } cases[] = {
        {"", "022804", 1, "022904"},      {"", "022803", 1, "030103"},
        {"", "010103", -1, "123102"},     {"", "123199", 1, "010100"},
        {"", "022900", 1, "030100"},      {"", "030100", -1, "022900"},
        {"", "123199", 0, "123199"},      {"", "013049", 1, "013149"},
        {"", "010150", -1, "123149"},     {"", "063003", 1, "070103"},
        {"", "010103", 365, "010104"},    {"", "010104", 366, "010105"},
        {"", "010103", -36525, "010103"}, {"2", "2004-02-28", 1, "022904"},
        {"1", "28-02-2003", 1, "030103"}, {"", "12-31-2003", 1, "010104"},
        {"", "134503", 0, "134503"},      {"", "xx", 1, "010200"},
    };
    for (const auto& c : cases) {
        Code(c.code);
        EXPECT_EQ(AdjustDateByDay(c.in, c.n), c.want) << c.in << " " << c.n;
    }
    // The calendar repeats every hundred years, so the largest steps end at
    // once where their remainder ends.
    Code("");
    // 2147483647 is 58794 times 36525 plus 32797, so both sides move 32797 days.
    EXPECT_EQ(AdjustDateByDay("010103", 2147483647), AdjustDateByDay("010103", 2147483647 % 36525));
    // The remainder keeps the sign of the dividend, here -32798, so the step still goes backwards.
    EXPECT_EQ(AdjustDateByDay("010103", -2147483647 - 1),
              AdjustDateByDay("010103", (-2147483647 - 1) % 36525));
}

TEST_F(DatesTest, CompactTime) {
    clock.SetWall(LocalSeconds(2003, 3, 5, 9, 7, 45));
    // An empty text is filled with the clock's time as well as returned without colons; a text
    // already given is used instead of the clock and stays unchanged.
    Text t;
    EXPECT_EQ(CompactTime(t), "090745");
    EXPECT_EQ(t, "09:07:45");
    Text given = "23:59:01";
    EXPECT_EQ(CompactTime(given), "235901");
    EXPECT_EQ(given, "23:59:01");
}

TEST_F(DatesTest, ExpiryGivenTextIsCheckedStrictly) {
    Code("");
    Today("03-05-2003");
    // Entries are YYMM, judged in March 2003: 0 means accepted, 170 not a date and 171 expired.
    // The current month 0303 still passes. Year 49 counts as 2049 but 50 as 1950, and 2222 is
    // accepted although 22 is no month.
    struct Case {
        const char* entry;
        int32_t want;
    } cases[] = {{"0512", 0},   {"0513", 170}, {"0302", 171}, {"0303", 0},
                 {"0300", 170}, {"2222", 0},   {"", 170},     {"05", 170},
                 {"4912", 0},   {"5012", 171}, {"0203", 171}};
    for (const auto& c : cases) {
        Text e = c.entry;
        EXPECT_EQ(CheckExpiryDate(e, -2), c.want) << c.entry;
        EXPECT_EQ(e, c.entry);
    }
}

TEST_F(DatesTest, ExpiryFromTheRequestField) {
    // The field alone: the card-data parser that the transaction program
    // installs at load would read the text after the date as a swipe.
    InstallSwipeParser(nullptr);
    Code("");
    Today("03-05-2003");
    // Makes field 3 the expiry field, which is why the rows below are written to and read from
    // slot RequestField0 + 3.
    ProcStoreNum(3, ExpiryField);
    struct Case {
        const char* field;
        int32_t swap;
        int32_t mode;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"1225", 0, 0, 0, "2512"},     // YY above 12 in the second half: read as MMYY
        {"1205", 0, 0, 0, "1205"},     // taken as YYMM
        {"1205", 1, 0, 0, "0512"},     // swap asked
        {"0302", 0, -1, 171, "0302"},  // one month back: expired at the end of its month
        {"0302", 0, 0, 0, "0302"},     // ... but good for twelve months
        {"0202", 0, 0, 171, "0202"},   // more than twelve months back
        {"0203", 0, 0, 0, "0203"},     // exactly twelve months back
        {"503", 0, 0, 0, "0503"},      // three characters: a "0" in front
        {"0512abc;x", 0, 0, 0, "0512ABC;X"},
        {"0500", 0, 0, 170, "0500"},
        {"0513", 0, 0, 0, "1305"},   // 13 is no month: read as MMYY, May 2013
        {"2222", 0, 0, -2, "2222"},  // never tested; the parser's outcome
        {"1205", -2, 0, 0, "1205"},  // valid, but -2 keeps the field as it was
    };
    for (const auto& c : cases) {
        // The check may rewrite the field, by swapping halves, padding or changing to upper case,
        // so the loop stores it afresh for each row.
        ProcStore(std::string(c.field), RequestField0 + 3);
        ProcStoreNum(c.swap, ExpirySwap);
        // An empty entry is what sends the check to the request field.
        Text entry;
        EXPECT_EQ(CheckExpiryDate(entry, c.mode), c.want) << c.field;
        EXPECT_EQ(ProcFetch(RequestField0 + 3), c.stored) << c.field;
    }
}

TEST_F(DatesTest, ExpiryTakesTheSwipeParsersOutcome) {
    Code("");
    Today("03-05-2003");
    ProcStoreNum(3, ExpiryField);
    ProcStore(std::string("0512"), RequestField0 + 3);
    InstallSwipeParser(FakeParser);
    // 0512 is valid on its own, so a result of 77 can only have come from the parser.
    gParserOutcome = 77;
    Text entry;
    EXPECT_EQ(CheckExpiryDate(entry, 0), 77);
    gParserOutcome = 1;
    EXPECT_EQ(CheckExpiryDate(entry, 0), 1);
    gParserOutcome = 0;
    EXPECT_EQ(CheckExpiryDate(entry, 0), 0);
    // The fake would still answer 0 here, so 170 shows that a missing field is refused whatever
    // the parser says. Index 27 below is treated the same way.
    ProcStoreNum(-1, ExpiryField);  // no expiry field
    EXPECT_EQ(CheckExpiryDate(entry, 0), 170);
    ProcStoreNum(27, ExpiryField);
    EXPECT_EQ(CheckExpiryDate(entry, 0), 170);
}
