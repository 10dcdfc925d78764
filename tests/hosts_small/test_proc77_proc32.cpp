// Processors "w" and "J": the two smallest modules. "w" puts the local date
// and time behind the amount (and does nothing on TCP); "J" sends the
// fields with the amount's decimal character, puts the merchant's item
// between header and record and takes the approval code from the reply's end.
#include "small_fs_support.h"

namespace {

using namespace nvx;
using small_fs_test::kFs;

class Proc77Module : public small_fs_test::SmallFsTest {
  protected:
    void SetUp() override { UseProcessor('w'); }
};

TEST_F(Proc77Module, AmountCarriesDateAndTime) {
    // 5 March 2003, 10:05:09; the date format month first.
    ProcStoreNum(1, LinkMode);
    EXPECT_EQ(KeyedSale("XX"), "XX" + kFs + "4111111111111111" + kFs + "1230" + kFs + "7500" + kFs +
                                   "030503" + kFs + "1005" + kFs);
    EXPECT_EQ(Op(23), "-1");
    EXPECT_EQ(Op(3), "");
}

TEST_F(Proc77Module, TcpLinkLeavesEverythingAsItIs) {
    ProcStoreNum(3, LinkMode);
    EXPECT_EQ(KeyedSale("XX"), "XX" + kFs + "4111111111111111" + kFs + "1230" + kFs + "7500" + kFs);
    ProcStore("kept", ResultText);
    ProcStoreNum(23, OpCode);
    // The dispatcher clears the results; the module stores nothing.
    EXPECT_EQ(Op(23), "");
}

class JModule : public small_fs_test::SmallFsTest {
  protected:
    void SetUp() override { UseProcessor('J'); }
};

TEST_F(JModule, FieldsWithTheAmountsDecimalCharacter) {
    struct Case {
        std::string decimal;
        std::string amount;
        std::string sent;
    };
    // With a single "." the amount goes as the engine's amount form keeps it
    // (see the decisions file): in hundredths, without a decimal character.
    const Case cases[] = {{"..", "1250", "12.50"}, {"..", "5", "0.05"}, {".", "1250", "1250"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal + c.amount);
        ProcStore(c.decimal, DecimalChar);
        EXPECT_EQ(KeyedSale("BODY", c.amount),
                  "4111111111111111" + kFs + "1230" + kFs + c.sent + kFs);
    }
}

TEST_F(JModule, ResultAndFramingText) {
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Reply(3, "APPROVAL 123456"), "123456");
    EXPECT_EQ(Reply(3, "OK1"), "OK1");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Reply(3, "DECLINED 05"), "DECLINED 05");
    HostItem("T01");
    ProcStore("HEADER", MessageHeader);
    EXPECT_EQ(Op(23), "T01" + kFs);
    EXPECT_EQ(ProcFetch(MessageHeader), "");
    EXPECT_EQ(Op(2), "");
}

}  // namespace
