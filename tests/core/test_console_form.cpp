/*
 * Stores settings for the fields of a console input form and reads them back, without a form ever
 * taking input. ConsoleInputForm does the storing, running, clearing and text reading, chosen by
 * its mode, and ConsoleFormSetting returns a stored number. Setting 0 is a field's row and setting
 * 1 its column.
 */
#include <string>

#include "core/console_form.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class ConsoleFormTest : public test::RuntimeTest {
  protected:
    // The value is handed over as text in the ResultText slot, so it has to be there before the
    // call.
    void Store(int32_t n, int32_t b, const std::string& value) {
        ProcStore(value, ResultText);
        EXPECT_EQ(ConsoleInputForm(kFormStoreSetting, n, b), "");
    }
};

TEST_F(ConsoleFormTest, ColumnIsCheckedAgainstTheRow) {
    // A rejected position loses both numbers: 40 with 60 leaves 0 and 0. Column 99 is exempt from
    // the limit of 55, row 99 from the limit of 80, and &H14 is hexadecimal for 20.
    struct Case {
        const char* row;
        const char* column;
        int32_t setting0;
        int32_t setting1;
    } cases[] = {
        {"40", "60", 0, 0},                                                  // column beyond 55
        {"40", "20", 40, 20}, {"40", "55", 40, 55},   {"40", "99", 40, 99},  // shown, not entered
        {"40", "0", 0, 0},    {"40", "-3", 0, 0},     {"99", "1", 99, 1},
        {"80", "1", 80, 1},   {"81", "1", 0, 0},       // row beyond 80
        {"0", "10", 0, 0},    {"40", "&H14", 40, 20},  // the number rules of the text services
        {"40", "x", 0, 0},
    };
    for (const Case& c : cases) {
        ResetEngineForTests();
        // The row goes first because storing the column is what checks the pair.
        Store(4, 0, c.row);
        Store(4, 1, c.column);
        EXPECT_EQ(ConsoleFormSetting(4, 0), c.setting0) << c.row << "/" << c.column;
        EXPECT_EQ(ConsoleFormSetting(4, 1), c.setting1) << c.row << "/" << c.column;
    }
}

TEST_F(ConsoleFormTest, OtherSettingsAreStoredUnchecked) {
    Store(8, 2, "500");
    Store(0, 0, "123");
    EXPECT_EQ(ConsoleFormSetting(8, 2), 500);
    EXPECT_EQ(ConsoleFormSetting(0, 0), 123);
    EXPECT_EQ(ConsoleFormSetting(8, 0), 0);
}

TEST_F(ConsoleFormTest, NumbersOutsideTheFormChangeNothing) {
    for (int32_t n : {-1, 9, 1000}) {
        Store(n, 0, "7");
        EXPECT_EQ(ConsoleInputForm(kFormReadText, n, 0), "");
        EXPECT_EQ(ConsoleFormSetting(n, 0), 0);
    }
    for (int32_t b : {-1, 3}) {
        Store(2, b, "7");
        EXPECT_EQ(ConsoleFormSetting(2, b), 0);
    }
    // Going through the whole form shows that no rejected number landed in another field's
    // setting.
    for (int32_t n = 0; n < kConsoleFormFields; ++n)
        for (int32_t b = 0; b < kConsoleFormSettings; ++b) EXPECT_EQ(ConsoleFormSetting(n, b), 0);
}

TEST_F(ConsoleFormTest, RunningTheFormEntersNothing) {
    Store(3, 0, "5");
    Store(3, 1, "6");
    for (int32_t mode : {0, 2, kFormClearTexts}) {
        EXPECT_EQ(ConsoleInputForm(mode, 3, 0), "");
        for (int32_t n = 0; n < kConsoleFormFields; ++n)
            EXPECT_EQ(ConsoleInputForm(kFormReadText, n, 0), "") << mode;
    }
    // The settings outlive running and clearing the form.
    EXPECT_EQ(ConsoleFormSetting(3, 0), 5);
    EXPECT_EQ(ConsoleFormSetting(3, 1), 6);
}

}  // namespace
