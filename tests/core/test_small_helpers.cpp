/*
 * Checks the small helpers for file names, phone-like digit texts and cursor keys. Some of them
 * work on their arguments alone, others read slots or messages: the extension helpers need
 * PathChar stored first, ChangeExtension also needs its message loaded, and the cursor helper
 * reads and rewrites ScreenRow and ScreenColumn. The fixture resets the engine around a test so
 * that these settings do not carry over.
 */
#include <gtest/gtest.h>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/text_services.h"
#include "message_fixture.h"

using namespace nvx;

namespace {

class SmallHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetEngineForTests(); }
    void TearDown() override { ResetEngineForTests(); }
};

}  // namespace

TEST_F(SmallHelpersTest, FileNames) {
    struct Ext {
        const char* name;
        int32_t want;
    } exts[] = {{"C:\\DATA\\BATCH.000", 13},
                {"C:\\DATA\\BATCH", 13},
                {"A.TX", 4},
                {"NAME.TXTX", 9},
                {"NAME.", 4},
                {"", 0},
                {"AB.C.D", 2}};  // the first "." of the four
    // The result is the length before the dot: "C:\\DATA\\BATCH.000" has 13 characters in front of
    // it. With no dot among the last four characters the whole length comes back, 9 for
    // "NAME.TXTX"; "A.TX" also gives its whole 4.
    for (const auto& e : exts) EXPECT_EQ(HasFileExtension(e.name), e.want) << e.name;

    ProcStoreNum('\\', PathChar);
    struct Change {
        const char* name;
        const char* want;
    } changes[] = {{"BATCH.000", "BATCH.WRK"}, {"C:\\DIR.X\\FILE", "C:\\DIR.X\\WRK"},
                   {"FILE", "FILEWRK"},        {"", "WRK"},
                   {"A.B.C", "A.B.WRK"},       {"DIR\\", "DIR\\WRK"}};
    // The name is cut after its last dot or path character, whichever comes later, so a dot in a
    // directory name is left alone. With neither, the extension is simply appended.
    for (const auto& c : changes) EXPECT_EQ(ChangeExtensionTo(c.name, "WRK"), c.want) << c.name;
    ProcStoreNum('/', PathChar);
    EXPECT_EQ(ChangeExtensionTo("/data.d/batch", "WRK"), "/data.d/WRK");
}

// Leading blanks, tabs and newlines go first, then a single leading 1, and both are cut from the
// caller's text too. "\r" is not trimmed, so the 1 behind it stays.
TEST_F(SmallHelpersTest, StripToDigits) {
    struct Case {
        const char* in;
        const char* digits;
        const char* left;
    } cases[] = {{" 1-234-567", "234567", "-234-567"},
                 {"9,1 (23) 45", "912345", "9,1 (23) 45"},
                 {"\t\n11", "1", "1"},
                 {"", "", ""},
                 {"abc", "", "abc"},
                 {"\r1", "1", "\r1"}};
    for (const auto& c : cases) {
        Text t = c.in;
        EXPECT_EQ(StripToDigits(t), c.digits) << c.in;
        EXPECT_EQ(t, c.left) << c.in;
    }
}

TEST_F(SmallHelpersTest, CursorKeys) {
    struct Case {
        int32_t key;
        int32_t moved;
        int32_t row;
        int32_t column;
    } cases[] = {{'t', 1, 2, 4}, {'s', 1, 2, 2}, {'u', 1, 3, 3},
                 {'w', 1, 1, 3}, {'x', 0, 2, 3}, {'T', 0, 2, 3}};
    for (const auto& c : cases) {
        ProcStore(std::string("2"), ScreenRow);
        ProcStore(std::string("3"), ScreenColumn);
        // From row 2, column 3, 't' and 's' move the column up and down by one, 'u' and 'w' the
        // row. Capital 'T' is no cursor key.
        EXPECT_EQ(MoveCursorByKey(c.key), c.moved) << c.key;
        EXPECT_EQ(ProcFetch(ScreenRow), std::to_string(c.row));
        EXPECT_EQ(ProcFetch(ScreenColumn), std::to_string(c.column));
    }
    ProcStore(std::string(" 07"), ScreenRow);  // stored back as a plain number
    ProcStore(std::string(""), ScreenColumn);
    EXPECT_EQ(MoveCursorByKey('x'), 0);
    EXPECT_EQ(ProcFetch(ScreenRow), "7");
    EXPECT_EQ(ProcFetch(ScreenColumn), "0");
}

TEST_F(SmallHelpersTest, ChangeExtensionTakesTheWorkCopyMessage) {
    ProcStoreNum('\\', PathChar);
    test::TempDir messages;
    test::LoadTestMessages(messages, {{MsgWorkCopyExtension, "WRK"}});
    EXPECT_EQ(ChangeExtension("BATCH.000"), "BATCH.WRK");
    EXPECT_EQ(ChangeExtension("C:\\DIR.X\\FILE"), "C:\\DIR.X\\WRK");
}
