// The tag-field appender: request fields named by their tags, by position
// or as fillers, formatted by the width and kind of the field table.
#include <gtest/gtest.h>

#include "batch/settlement.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace {

using namespace nvx;

// One row of the field table under test; width and kind go into columns 1 and 4 of the numeric
// grid, and value becomes the field's content.
struct Field {
    const char* tag;
    int width, kind;
    const char* value;
};

// Fields 0..5 of the request, with their field-table rows.
const Field kFields[] = {
    {"TXT", 5, 1, "ABC"}, {"LNG", 5, 1, "ABCDEFG"}, {"AMT", 10, 5, "12.30"},
    {"NEG", 7, 5, "-5.00"}, {"DAT", 8, 2, "03-05-2003"}, {"VA2", 10, 5, "12.30"},
    {"BIG", 13, 5, "12.30"}, {"NUM", 6, 0, "42.75"},
};

// An empty list and one of blanks take fields by position; otherwise each three-character entry is
// a tag, or digits giving a count of blanks, so "010" adds ten.
struct TagCase {
    const char* name;
    std::string list;
    // settleCode holds a character code such as 'A' or '4', not a small number.
    int32_t settleCode, level, mode;
    std::string expected;
};

class TagFields : public ::testing::TestWithParam<TagCase> {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        ProcStore("..", DecimalChar);
        // Each tag takes four characters, the tag and a blank, so a tag's cell and its grid row
        // share the same index.
        std::string cells;
        NumGrid(0, kGridModeSwitch, 0);
        int row = 0;
        for (const Field& f : kFields) {
            cells += std::string(f.tag) + " ";
            NumGrid(f.width, row, 1);
            NumGrid(f.kind, row, 4);
            PutField(f.value, row);
            ++row;
        }
        NumGrid(0, kGridModeSwitch, 0);
        ProcStore(cells, FieldTagCells);
        // Only the first three rows count as request fields, so an empty list yields TXT, LNG and
        // AMT, while later rows are still reachable by tag.
        ProcStoreNum(3, FieldCount);
    }
    void TearDown() override { ResetEngineForTests(); }
};

TEST_P(TagFields, AppendsFormattedFields) {
    const TagCase& c = GetParam();
    ProcStoreNum(c.settleCode, SettleProcessorCode);
    ProcStoreNum(c.level, PurchaseCardLevel);
    // The list is copied because the appender may rewrite it, and the leading "#" shows that
    // existing record text is kept.
    std::string list = c.list, record = "#";
    AppendTagFields(list, record, c.mode);
    EXPECT_EQ(record, "#" + c.expected);
}

// Amounts lose the decimal point and fill the width less one: "12.30" in width 10 gives nine
// digits, 000001230. The date is read month first, so 03-05-2003 becomes 030305.
const TagCase kTagFieldsCases[] = {
    {"EmptyListTakesTheFieldsInOrder", "", 'A', 0, 0, "ABC  ABCDE000001230"},
    {"FillerOfTenBlanks", "010", 'A', 0, 0, std::string(10, ' ')},
    {"FillerOfNone", "000", 'A', 0, 0, ""},
    {"AmountInItsWidthLessOne", "AMT", 'A', 0, 0, "000001230"},
    {"NegativeAmount", "NEG", 'A', 0, 0, "-00500"},
    {"DateAsYearMonthDay", "DAT", 'A', 0, 0, "030305"},
    {"TextPaddedOrCut", "TXTLNG", 'A', 0, 0, "ABC  ABCDE"},
    {"VatUnpaddedWithoutPurchaseCard", "VA2", 'A', 0, 0, "1230"},
    {"VatCutToFourForPurchaseCard", "VA2", 'A', 1, 0, "0000"},
    {"ProcessorFourNarrowsTwelveToNine", "BIG", '4', 0, 1, "000001230"},
    {"OtherModeKeepsTwelve", "BIG", '4', 0, 0, "000000001230"},
    {"NumberCutAtTheDecimal", "NUM", 'A', 0, 0, "000042"},
    {"FieldsByPosition", "      ", 'A', 0, 0, "ABC  ABCDE"},
};
INSTANTIATE_TEST_SUITE_P(Settlement, TagFields, ::testing::ValuesIn(kTagFieldsCases),
                         [](const ::testing::TestParamInfo<TagCase>& i) {
                             // GoogleTest builds the test name from this, so case names must be
                             // unique and free of blanks and punctuation.
                             return std::string(i.param.name);
                         });

// Runs without a parameter, so neither this test nor SetUp may call GetParam. Three fields of
// three blanks each make the nine.
TEST_F(TagFields, EmptyListBecomesTheBlankEntries) {
    std::string list, record;
    AppendTagFields(list, record, 0);
    EXPECT_EQ(list, std::string(9, ' '));
}

}  // namespace
