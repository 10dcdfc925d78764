/*
 * Checks the lookup of a value by its three-letter tag, first as "<TAG>" markers in request field
 * 0 and then in the form's tag list, together with the bounded readers of request and detail
 * fields. The lookup takes its tags and returns its value through the same text, while its result
 * tells where the value was found. Fields and tag list are slots, so they are stored before the
 * call.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"

namespace {

using nvx::FindTagValue;
using nvx::ProcStore;

class TaggedFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { nvx::ResetEngineForTests(); }
};

TEST_F(TaggedFieldsTest, FindsTaggedDataThenTheFormTagList) {
    struct Case {
        const char* name;
        std::string field0;
        std::string cells;  // FieldTagCells
        std::string list;
        std::string value;
        // A marker gives minus its position minus 1: position 1 gives -2 and position 3 gives -4,
        // which leaves -1 for not found. The form list gives the field number, one per
        // four-character cell: CVV at offset 8 is field 2, and at offset 200 it is 50.
        int32_t result;
    } cases[] = {
        {"tag at position 1", "<CVV>123<AVS>1 Main St", "", "CVV", "123", -2},
        {"second tag of the list", "<VTT>7", "", "VATVTT", "7", -2},
        {"later marker", "ab<AVS>1 Main St", "", "AVS", "1 Main St", -4},
        {"tag at the end", "<CVV>", "", "CVV", "", -2},
        {"form tag list", "plain", "ACC AMT CVV ", "CVV", "f2", 2},
        {"field 0 wins over the form", "<CVV>9", "ACC AMT CVV ", "CVV", "9", -2},
        {"leading blanks trimmed, trailing kept", "<NAM> \t\nBob  ", "", "NAM", "Bob  ", -2},
        {"not found", "<XYZ>1", "ACC ", "CVV", "", -1},
        {"incomplete tag in the list is ignored", "<CV>1", "", "CV", "", -1},
        {"case counts", "<cvv>1", "", "CVV", "", -1},
        {"tag list beyond the field slots reads empty", "", std::string(200, ' ') + "CVV", "CVV", "",
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvx::ResetEngineForTests();
        nvx::PutField(c.field0, 0);
        nvx::PutField("f2", 2);
        ProcStore(c.cells, nvx::FieldTagCells);
        std::string list = c.list;
        EXPECT_EQ(FindTagValue(list), c.result);
        EXPECT_EQ(list, c.value);
    }
}

TEST_F(TaggedFieldsTest, TagValueOrDefaultStripsEmbeddedCodes) {
    nvx::PutField("<BAT>~V~12<X>", 0);
    // The value ends at the next marker and loses its "~V~". An empty value yields the default,
    // which is stripped in the same way.
    EXPECT_EQ(nvx::TagValueOrDefault("BAT", "dflt"), "12");
    nvx::PutField("<BAT>", 0);
    EXPECT_EQ(nvx::TagValueOrDefault("BAT", "d~1~ef"), "def");
}

TEST_F(TaggedFieldsTest, FieldReadersAreBoundedToTheirSlots) {
    nvx::PutField("r0", 0);
    ProcStore("d0", nvx::DetailField0);
    ProcStore("d26", nvx::DetailField0 + 26);
    // Fills the slot right behind the last detail field, so that an unbounded read of field 27
    // would return "after" instead of empty text.
    ProcStore("after", nvx::DetailField0 + 27);
    EXPECT_EQ(nvx::GetField(0), "r0");
    EXPECT_EQ(nvx::GetField(27), "");
    EXPECT_EQ(nvx::GetField(-1), "");
    EXPECT_EQ(nvx::GetDetailField(0), "d0");
    EXPECT_EQ(nvx::GetDetailField(26), "d26");
    EXPECT_EQ(nvx::GetDetailField(27), "");
    EXPECT_EQ(nvx::GetDetailField(-5), "");
    nvx::PutField("a~V~b<TAG>c", 4);
    EXPECT_EQ(nvx::GetFieldClean(4), "abc");
}

}  // namespace
