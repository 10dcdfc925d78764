/*
 * Drives HelpScreen through its one text argument, whose first character selects the work: naming
 * the help file, filling a text window, showing a pick list, or, with no such character, showing
 * the help lines of a topic. What would appear on the screen is collected as status texts, which
 * the tests compare line by line. HelpScreenTest prepares a message file and a help file;
 * PickListTest adds a table directory and a split request, which must survive the showing of a
 * list.
 */
#include <string>
#include <vector>

#include "core/help_screen.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

const std::string kFixtures = std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/help_screen/";

class HelpScreenTest : public test::StatusCollectingTest {
  protected:
    void SetUp() override {
        StatusCollectingTest::SetUp();
        test::WriteFile(dir.file("T.MSG"),
                        "0,\"YNQ\"\r\n518,\"HLW\"\r\n829,\"Select an entry\"\r\n"
                        "838,\"0 adds a new entry\"\r\n");
        // The directory and prefix are stored before MessageText is called, because the message
        // file T.MSG is found through them. The help file is named last, replacing the T.HLP that
        // would otherwise follow from the same two slots.
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore("T.", FilePrefix);
        MessageText(0);
        UseHelpFile(kFixtures + "HELPTEST.");
    }
    // The stem must end in its dot, since only the extension letters HLP are added to it:
    // "HELPTEST." becomes "HELPTEST.HLP".
    void UseHelpFile(const std::string& stem) {
        std::string set = std::string(1, kHelpSetFile) + stem;
        HelpScreen(set);
    }
    // Works on a copy because HelpScreen may change its argument: a pick list leaves it empty.
    // Clearing the statuses first limits the result to this one call.
    std::vector<std::string> Show(const std::string& text) {
        Statuses().clear();
        std::string t = text;
        HelpScreen(t);
        return Statuses();
    }
};

using Lines = std::vector<std::string>;

TEST_F(HelpScreenTest, SettingTheHelpFileShowsNothing) {
    std::string t = std::string(1, kHelpSetFile) + "C:\\DIR\\NORVALEX.";
    Statuses().clear();
    HelpScreen(t);
    EXPECT_EQ(HelpFileName(), "C:\\DIR\\NORVALEX.HLP");
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(HelpScreenTest, HelpFileOfTheMessageFileUntilOneIsSet) {
    // The reset drops the help file that SetUp named, so the name falls back to the one derived
    // from the message file.
    ResetEngineForTests();
    ProcStore(dir.path() + "/", ProgramDir);
    ProcStore("T.", FilePrefix);
    MessageText(0);
    EXPECT_EQ(HelpFileName(), dir.path() + "/T.HLP");
}

TEST_F(HelpScreenTest, HelpLinesOfATopic) {
    struct Case {
        std::string topic;
        Lines lines;
    } cases[] = {
        {"TST", {"A", "B", "C"}},
        {"ACT", {"Card account number", "", ""}},
        // "ST" is not taken for the "STE" line before it.
        {"ST", {"Settlement", "Closes the batch", ""}},
        {"STE", {"State code", "Two letters", ""}},
        // Longer topics are trimmed and compared in upper case.
        {"  address ", {"Street", "and number", ""}},
        {"SETTLE", {" SETTLE", "", ""}},
        {" settle", {" SETTLE", "", ""}},
        // A short topic is compared as given; a tag that is not in the file
        // shows nothing rather than itself.
        {"act", {"", "", ""}},
        {"XYZ", {"", "", ""}},
        {"ABC", {"", "", ""}},
        {"", {"", "", ""}},
        // Malformed lines match nothing and stop nothing.
        {"BAD", {"", "", ""}},
        {"RAW", {"\"RAW\"", "", ""}},
        {"EMPTY", {"", "", ""}},
    };
    for (const Case& c : cases) {
        // A topic yields three lines here even when it has less text or none; the missing ones
        // come back as empty strings and not as a shorter list.
        EXPECT_EQ(Show(c.topic), c.lines) << "[" << c.topic << "]";
    }
}

TEST_F(HelpScreenTest, ArgumentOfAHelpLineIsKept) {
    std::string t = "  address ";
    HelpScreen(t);
    EXPECT_EQ(t, "  address ");
}

TEST_F(HelpScreenTest, FewerLinesOnAFullerScreen) {
    struct Case {
        int32_t charMode;
        int32_t screenRow;
        int32_t headerRows;
        size_t lines;
    } cases[] = {
        {0, 0, 0, 3}, {0, 21, 0, 2}, {-1, 21, 0, 3}, {0, 20, 2, 1}, {0, 2, 22, 0}, {1, 30, 0, 0},
    };
    // The expected counts follow 23 - screenRow - headerRows, held between 0 and 3. Rows 20 and 2
    // leave 1 line; rows 2 and 22 give -1 and so 0. With a char mode of -1 the row does not count,
    // and row 21 still gets 3 lines.
    for (const Case& c : cases) {
        ProcStoreNum(c.charMode, CharMode);
        ProcStoreNum(c.screenRow, ScreenRow);
        ProcStoreNum(c.headerRows, 273);
        Lines got = Show("TST");
        EXPECT_EQ(got.size(), c.lines) << c.charMode << " " << c.screenRow << " " << c.headerRows;
        Lines all = {"A", "B", "C"};
        EXPECT_EQ(got, Lines(all.begin(), all.begin() + static_cast<long>(got.size())));
    }
}

TEST_F(HelpScreenTest, MissingHelpFileShowsTheTopic) {
    UseHelpFile(dir.path() + "/NONE.");
    // A longer topic without help stands in for its own text, trimmed and after one blank, while a
    // three-letter tag gives empty lines.
    EXPECT_EQ(Show("SETTLE"), (Lines{" SETTLE", "", ""}));
    EXPECT_EQ(Show("ACT"), (Lines{"", "", ""}));
}

// Fills a line with blanks to the 56 columns of the text window. The text must not be longer than
// that, as the unsigned difference would wrap round.
std::string Padded(const std::string& s) { return s + std::string(56 - s.size(), ' '); }

TEST_F(HelpScreenTest, TextWindowWrapsLongTexts) {
    // The break goes to a late blank, such as the one after 49 letters. Without one the line is
    // cut at 55 characters: in "late" the blank after 19 letters is too early, and 19 + 1 + 35
    // makes 55. Continuation lines begin with three blanks.
    struct Case {
        std::string topic;
        Lines lines;
    } cases[] = {
        {"wrap", {Padded(std::string(49, 'A')), Padded("   " + std::string(20, 'B'))}},
        {"NOBLANK", {Padded(std::string(55, 'C')), Padded("   " + std::string(5, 'C'))}},
        {"late",
         {Padded(std::string(19, 'D') + " " + std::string(35, 'D')), Padded("   DDDD EEEEE")}},
        {"SHORT", {Padded("Fits on one line")}},
        {"GONE", {Padded(" GONE")}},
    };
    for (const Case& c : cases) {
        std::string t = std::string(1, kHelpTextWindow) + c.topic;
        EXPECT_EQ(Show(t), c.lines) << c.topic;
    }
}

TEST_F(HelpScreenTest, TextWindowStopsAtTheScreenEnd) {
    Lines all = Show(std::string(1, kHelpTextWindow) + "MANY");
    // More than three lines are needed so that the later cut to two is a real one and the range of
    // two below is valid.
    ASSERT_GT(all.size(), 3u);
    for (const std::string& l : all) EXPECT_EQ(l.size(), 56u);
    ProcStoreNum(17, ScreenRow);
    EXPECT_EQ(Show(std::string(1, kHelpTextWindow) + "MANY"), Lines(all.begin(), all.begin() + 2));
    ProcStoreNum(0, ScreenRow);
    // The row is back at 0, so slot 287 alone is what empties the window here.
    ProcStoreNum(4, 287);
    EXPECT_TRUE(Show(std::string(1, kHelpTextWindow) + "MANY").empty());
}

class PickListTest : public HelpScreenTest {
  protected:
    void SetUp() override {
        // The base SetUp runs while its own directory is in ProgramDir, where it wrote T.MSG. Only
        // then does ProgramDir move to the fixtures, where the tables are looked up.
        HelpScreenTest::SetUp();
        ProcStore(kFixtures, ProgramDir);
        ProcStore("\"C4\",\"keep\"", RequestText);
        SplitRequestFields(0, kSplitStore);
    }
    // Compares with the state SetUp left after splitting: the code C4 in the request slot, "keep"
    // in field 0 and the other fields empty. A list that left a table entry in these slots would
    // fail here.
    void ExpectRequestKept() {
        EXPECT_EQ(ProcFetch(RequestText), "C4");
        EXPECT_EQ(GetField(0), "keep");
        for (int32_t n = 1; n < kRequestFieldCount; ++n) EXPECT_EQ(GetField(n), "") << n;
    }
};

TEST_F(PickListTest, DatabTableWhenNoTableFile) {
    // Called without Show so that the argument itself can be checked. The statuses are not cleared
    // either, so the comparison also requires that SetUp showed nothing.
    std::string t = std::string(1, kHelpPickList) + "TXC";
    HelpScreen(t);
    EXPECT_EQ(t, "");
    // The two headings are messages 829 and 838. Entries get their letters in file order, and a
    // line without quotes still takes one.
    Lines expected = {
        "Select an entry",
        "0 adds a new entry",
        "A   C1        Sale                Card sale",
        "B   C2        Void                Cancel",
        "C   X",
        "D   garbage without quotes",
        "E   C3        Return",
    };
    EXPECT_EQ(Statuses(), expected);
    ExpectRequestKept();
}

TEST_F(PickListTest, TableFileWinsAndIsPickOnly) {
    // A list from a table file has no "0 adds a new entry" heading, unlike the one above.
    Lines expected = {"Select an entry", "A   AA        First", "B   BB        Second",
                      "C   CC        Third"};
    EXPECT_EQ(Show(std::string(1, kHelpPickList) + "PIK"), expected);
    ExpectRequestKept();
}

TEST_F(PickListTest, EntriesStopAtTheScreenEnd) {
    ProcStoreNum(17, ScreenRow);
    Lines expected = {"Select an entry", "A   AA        First", "B   BB        Second"};
    EXPECT_EQ(Show(std::string(1, kHelpPickList) + "PIK"), expected);
    ExpectRequestKept();
    // The table file was closed: the next list reads it from its start.
    EXPECT_EQ(Show(std::string(1, kHelpPickList) + "PIK"), expected);
}

TEST_F(PickListTest, MissingTableShowsNothing) {
    std::string t = std::string(1, kHelpPickList) + "NONE";
    HelpScreen(t);
    EXPECT_EQ(t, "");
    EXPECT_TRUE(Statuses().empty());
    ExpectRequestKept();
}

TEST_F(HelpScreenTest, ShippedHelpFile) {
    UseHelpFile(std::string(NVX_DATA_DIR) + "/NORVALEX.");
    EXPECT_EQ(Show("EXP"), (Lines{"Expiry date of the card", "Month and year as MMYY", ""}));
    Lines window = Show(std::string(1, kHelpTextWindow) + "training");
    ASSERT_EQ(window.size(), 3u);
    EXPECT_EQ(window[0].substr(0, 13), "Training mode");
}

}  // namespace
