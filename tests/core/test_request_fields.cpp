/*
 * Puts a raw request line into the RequestText slot, splits it and reads the parts back with
 * ProcFetch and GetField. A storing split leaves only the leading code in RequestText, so a line
 * that is to be split twice has to be stored again in between. The first argument 0 of
 * SplitRequestFields takes the line from that slot, and the second picks the mode, which decides
 * where the values land. The slots are state shared across the engine, so it is reset before a
 * test fills them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_reset.h"
#include "core/hex_check.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"

namespace {

using nvx::GetField;
using nvx::ProcFetch;
using nvx::ProcStore;

struct SplitCase {
    const char* name;
    std::string line;
    std::string code;
    std::vector<std::string> fields;  // fields 0.. that must match; the rest empty
};

class RequestFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { nvx::ResetEngineForTests(); }
};

TEST_F(RequestFieldsTest, SplitsLinesIntoCodeAndFields) {
    const std::string longValue(5000, 'x');
    std::string tooMany = "\"C1\"";
    for (int i = 0; i < 40; ++i) tooMany += ",\"v" + std::to_string(i) + "\"";
    // Fields are counted from after the code, so "C1","","4111" gives an empty field 0 and "4111"
    // in field 1. In C1,x,"y" the code runs up to the first quote, commas included, and no field
    // is filled.
    const SplitCase cases[] = {
        {"quoted with empty value", "\"C1\",\"\",\"4111\"", "C1", {"", "4111"}},
        {"unquoted", "ST,1,2", "ST", {"1", "2"}},
        {"trailing blanks after the last quote", "\"UI\",\"22\",\"D\"   ", "UI", {"22", "D"}},
        {"line end after the last quote", "\"C2\",\"5\"\n", "C2", {"5"}},
        {"unterminated quote", "\"C1\",\"abc", "C1", {"abc"}},
        {"lone quote", "\"", "", {}},
        {"empty line", "", "", {}},
        {"value with a comma inside quotes", "\"C1\",\"a,b\",\"c\"", "C1", {"a,b", "c"}},
        {"mixed quoting takes text to the next quote", "C1,x,\"y\"", "C1,x,", {}},
        {"a very long value is kept whole", "\"C1\",\"" + longValue + "\"", "C1", {longValue}},
        {"only commas", ",,,", "", {"", "", ""}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case needs its own reset to start without
        // the slots of the case before.
        nvx::ResetEngineForTests();
        ProcStore(c.line, nvx::RequestText);
        EXPECT_EQ(nvx::SplitRequestFields(0, nvx::kSplitStore), 0);
        EXPECT_EQ(ProcFetch(nvx::RequestText), c.code);
        // Going through all the fields, not just the listed ones, catches a value that lands too
        // far along.
        for (int n = 0; n < nvx::kRequestFieldCount; ++n) {
            std::string want = n < static_cast<int>(c.fields.size()) ? c.fields[n] : "";
            EXPECT_EQ(GetField(n), want) << "field " << n;
        }
    }
}

TEST_F(RequestFieldsTest, TakesAtMostTwentySevenFieldsAndNeverTouchesTheNextSlots) {
    std::string line = "\"C1\"";
    // Offers v0 to v39. Field 26 takes v26 and the rest is dropped; the marker in DetailField0
    // would show a value stored past the last field.
    for (int i = 0; i < 40; ++i) line += ",\"v" + std::to_string(i) + "\"";
    ProcStore("detail", nvx::DetailField0);
    ProcStore(line, nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitStore);
    EXPECT_EQ(GetField(0), "v0");
    EXPECT_EQ(GetField(26), "v26");
    EXPECT_EQ(ProcFetch(nvx::DetailField0), "detail");
}

TEST_F(RequestFieldsTest, StoreModeEmptiesFieldsOfThePreviousRequest) {
    ProcStore("\"C1\",\"a\",\"b\",\"c\"", nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitStore);
    // The second request has one field, so "b" and "c" of the first must be emptied and not left
    // in fields 1 and 2.
    ProcStore("\"C2\",\"z\"", nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitStore);
    EXPECT_EQ(GetField(0), "z");
    EXPECT_EQ(GetField(1), "");
    EXPECT_EQ(GetField(2), "");
}

TEST_F(RequestFieldsTest, CompareModeReportsEqualOrDifferentWithoutStoring) {
    ProcStore("\"C1\",\"a\",\"b\"", nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitStore);
    // The line comes in as an argument and is compared with the code and fields already in the
    // slots. A different code alone, C9 for C1, is enough for the result 0.
    EXPECT_EQ(nvx::SplitRequestLine("\"C1\",\"a\",\"b\"", nvx::kSplitCompare), nvx::kSplitEqual);
    EXPECT_EQ(nvx::SplitRequestLine("\"C1\",\"a\",\"X\"", nvx::kSplitCompare), 0);
    EXPECT_EQ(nvx::SplitRequestLine("\"C9\",\"a\",\"b\"", nvx::kSplitCompare), 0);
    EXPECT_EQ(GetField(1), "b");
    EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
}

TEST_F(RequestFieldsTest, ExtensionModeFillsTheRecordSlots) {
    std::string line = "\"C1\"";
    // f0 to f20 fill fields 0 to 20. The six values after them are fields 21 to 26, which
    // extension mode copies to the record slots; the receipt block arrives as hex pairs, 41 for A
    // up to 47 for G.
    for (int i = 0; i <= 20; ++i) line += ",\"f" + std::to_string(i) + "\"";
    line += ",\"01-02-2024\",\"10:11:12\",\"APPROVED\",\"A123\",\"41424344454647\",\"000123\"";
    ProcStore(line, nvx::RequestText);
    ProcStore("old", nvx::TxnDate);
    nvx::SplitRequestFields(0, nvx::kSplitExtension);
    EXPECT_EQ(ProcFetch(nvx::TxnDate), "01-02-2024");
    EXPECT_EQ(ProcFetch(nvx::TxnTime), "10:11:12");
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "APPROVED");
    EXPECT_EQ(ProcFetch(nvx::TxnStatus), "A123");
    EXPECT_EQ(ProcFetch(nvx::SequenceNumber), "000123");
    EXPECT_EQ(ProcFetch(nvx::ReceiptBlock), "ABCDEFG");

    nvx::ResetEngineForTests();
    // The same line in store mode must leave the record slots alone, so "old" has to survive.
    ProcStore("old", nvx::TxnDate);
    ProcStore(line, nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitStore);
    EXPECT_EQ(ProcFetch(nvx::TxnDate), "old");
}

TEST_F(RequestFieldsTest, OutOfRangeFieldNumbersStoreAndReadNothing) {
    // The markers sit on either side of the request fields, where numbers -1 and 27 would land if
    // they were not checked.
    ProcStore("keep", nvx::RequestField0 - 1);
    ProcStore("keep too", nvx::DetailField0);
    nvx::PutField("x", -1);
    nvx::PutField("y", 27);
    EXPECT_EQ(ProcFetch(nvx::RequestField0 - 1), "keep");
    EXPECT_EQ(ProcFetch(nvx::DetailField0), "keep too");
    EXPECT_EQ(GetField(27), "");
    EXPECT_EQ(GetField(-1), "");
}

TEST_F(RequestFieldsTest, FieldTildeCodeReadsOneCharacterBetweenTildes) {
    struct Case {
        std::string f0, f1;
        int32_t want;
    } cases[] = {
        {"X~V~", "", 42}, {"~M~", "", 43}, {"", "a~3~b", 51}, {"X~VV~", "", 0},
        {"~Q~", "~S~", 44}, {"~", "", 0}, {"", "", 0}, {"~C~", "~A~", 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f0 + "|" + c.f1);
        nvx::PutField(c.f0, 0);
        nvx::PutField(c.f1, 1);
        // Starts at a value that no case expects, so a call that leaves the code unset fails even
        // where 0 is wanted.
        int32_t code = -7;
        nvx::FieldTildeCode(code);
        EXPECT_EQ(code, c.want);
    }
}

TEST_F(RequestFieldsTest, PutTaggedFieldStoresIntoTheTaggedField) {
    // Each tag takes a cell of four characters. CVV starts at offset 8, and 8 / 4 = 2 gives field
    // 2, which also raises the highest field from 1 to 2. An unknown tag sets found to 0 and
    // leaves the highest alone.
    ProcStore("ACC AMT CVV ", nvx::FieldTagCells);
    int32_t found = 5, highest = 1;
    nvx::PutTaggedField("123", found, highest, "CVV");
    EXPECT_EQ(found, -1);
    EXPECT_EQ(highest, 2);
    EXPECT_EQ(GetField(2), "123");
    nvx::PutTaggedField("x", found, highest, "ZZZ");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(highest, 2);
}

TEST_F(RequestFieldsTest, GetFieldNumReadsTheNumber) {
    nvx::PutField("42", 3);
    EXPECT_EQ(nvx::GetFieldNum(3), 42);
    EXPECT_EQ(nvx::GetFieldNum(30), 0);
}

}  // namespace

namespace {

TEST(RequestFieldsScrambled, AccountsStoredScrambledReadBackInUnscrambleModes) {
    nvx::ResetEngineForTests();
    const std::string account = "4111111111111111";
    const int32_t seq = 123;
    // The number given to ScrambleField is the sequence number plus the field number: 123 + 2 for
    // field 2 and 123 + 3 for field 3. The sequence number itself is field 26, at the end of the
    // line, so both fields depend on a value that comes after them. The prefix eE marks a
    // scrambled value.
    std::string line = "\"C1\",\"x\",\"y\",\"eE" + nvx::ScrambleField(seq + 2, account) + "\",\"eE" +
                       nvx::ScrambleField(seq + 3, "2512") + "\"";
    for (int i = 4; i <= 20; ++i) line += ",\"\"";
    line += ",\"d\",\"t\",\"r\",\"s\",\"\",\"" + std::to_string(seq) + "\"";
    nvx::ProcStore(line, nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitExtension);
    EXPECT_EQ(nvx::GetField(2), account);
    EXPECT_EQ(nvx::GetField(3), "2512");
    nvx::ProcStore(line, nvx::RequestText);
    nvx::SplitRequestFields(0, nvx::kSplitStore);
    EXPECT_EQ(nvx::GetField(2).substr(0, 2), "eE");
}

}  // namespace
