#include <gtest/gtest.h>

#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace {

using nvx::Text;

class KeyedSetupTest : public ::testing::Test {
protected:
    void SetUp() override { nvx::ResetEngineForTests(); }
    static void Result(const Text& t) { nvx::ProcStore(t, nvx::ResultText); }
};

TEST_F(KeyedSetupTest, KeyedTextStoresReplacesAndKeepsItemsApart) {
    EXPECT_EQ(nvx::KeyedText(2, 5), "");
    Result("first");
    nvx::KeyedText(-4, 3);
    Result("other");
    nvx::KeyedText(-4, 4);
    Result("second");
    nvx::KeyedText(-4, 3);
    EXPECT_EQ(nvx::KeyedText(4, 3), "second");
    EXPECT_EQ(nvx::KeyedText(4, 4), "other");
    EXPECT_EQ(nvx::KeyedText(4, 259), "second");  // items 3 and 259 share a key
    Result("zero");
    nvx::KeyedText(0, 7);
    EXPECT_EQ(nvx::KeyedText(4, 7), "");
    Result(Text("a\0b", 3));  // a NUL would split the store
    nvx::KeyedText(-9, 1);
    EXPECT_EQ(nvx::KeyedText(9, 1), "ab");
}

TEST_F(KeyedSetupTest, PerEntryTables) {
    Result("42");
    nvx::SmallIntTable(-1, 2, 1);
    EXPECT_EQ(nvx::SmallIntTable(0, 2, 1), 42);
    EXPECT_EQ(nvx::SmallIntTable(0, 2, 0), 0);
    Result("A-text");
    nvx::SetupTextTableA(-3, 1, 1);
    EXPECT_EQ(nvx::SetupTextTableA(2, 1, 1), "A-text");
    EXPECT_EQ(nvx::SetupTextTableB(2, 1, 1), "");
    EXPECT_EQ(nvx::SetupTextTableA(0, 3, 0), "");
    // Indices outside the tables read as empty or 0 and store nothing.
    EXPECT_EQ(nvx::SetupTextTableA(12, 0, 0), "");
    nvx::SetupTextTableA(-40, 0, 0);
    EXPECT_EQ(nvx::SmallIntTable(99, 0, 0), 0);
    nvx::SmallIntTable(-99, 0, 0);
    EXPECT_EQ(nvx::SmallIntTable(5, -1, 0), 0);
}

TEST_F(KeyedSetupTest, GridsStoreOnlyInStoreMode) {
    EXPECT_EQ(nvx::NumGrid(5, 3, 4), 0);
    nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
    EXPECT_EQ(nvx::NumGrid(5, 3, 4), 5);
    nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
    EXPECT_EQ(nvx::NumGrid(8, 3, 4), 5);
    EXPECT_EQ(nvx::NumGrid(8, 21, 0), 0);
    EXPECT_EQ(nvx::NumGrid(8, 0, 5), 0);

    Text v = "ACT";
    nvx::TextGrid(v, 2, -1);  // a negative column stores without the store mode
    Text out;
    EXPECT_EQ(nvx::TextGrid(out, 2, 1), "ACT");
    v = "label";
    nvx::TextGrid(v, 2, 0);  // read mode: column 0 reads
    EXPECT_EQ(v, "");
    nvx::TextGrid(v, nvx::kGridModeSwitch, 0);
    v = "label";
    nvx::TextGrid(v, 2, 0);
    nvx::TextGrid(v, nvx::kGridModeSwitch, 0);
    out.clear();
    EXPECT_EQ(nvx::TextGrid(out, 2, 0), "label");
    out = "keep";
    EXPECT_EQ(nvx::TextGrid(out, 30, 0), "keep");
}

TEST_F(KeyedSetupTest, TxCodeMappingFindsTheProcessorsValue) {
    nvx::ProcStore("C1", nvx::RequestText);
    nvx::ProcStoreNum('Q', 479);
    nvx::ProcStoreNum('W', 491);
    nvx::ProcStore(Text("|C1Q07\x01|C1W12\x01|C2Q99"), nvx::TxCodeMap);
    EXPECT_EQ(nvx::TxCodeMapping(0, 0), "07");
    EXPECT_EQ(nvx::TxCodeMapping(0, 1), "12");
    nvx::ProcStore("C2", nvx::RequestText);
    EXPECT_EQ(nvx::TxCodeMapping(0, 0), "99");
    nvx::ProcStore("C3", nvx::RequestText);
    EXPECT_EQ(nvx::TxCodeMapping(0, 0), "XX");
    EXPECT_EQ(nvx::TxCodeMapping(500, 0), "XX");
}

// An item is found where a search of the store finds its key (a NUL and the
// two key bytes), a key byte that is a NUL itself included, and where it
// stands after a store moved it.
TEST_F(KeyedSetupTest, ItemsAreFoundWhereASearchOfTheStoreFindsThem) {
    Result("");
    nvx::KeyedText(-4, 0);
    Result("val");
    nvx::KeyedText(-5, 1);
    const struct {
        int32_t a, b;
        Text want;
    } before[] = {{4, 0, ""}, {5, 1, "val"}, {256, 5, Text("\x01val")}, {4, 256, ""}, {6, 0, ""}};
    for (const auto& c : before) EXPECT_EQ(nvx::KeyedText(c.a, c.b), c.want) << c.a << " " << c.b;
    Result("x");
    nvx::KeyedText(-4, 0);
    const struct {
        int32_t a, b;
        Text want;
    } after[] = {{5, 1, "val"}, {4, 0, "x"}, {256, 5, ""}, {261, 1, "val"}};
    for (const auto& c : after) EXPECT_EQ(nvx::KeyedText(c.a, c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
