/*
 * Drives the numbered slot store through its combined store-and-fetch operation and its number,
 * field and in-place forms, and checks what the accesses leave in the trace file. Slots and trace
 * switch are engine-wide state, so the fixture resets the engine before and after a test. Loops
 * that need a fresh start per case reset it again and remove the trace file, so that a line found
 * there comes from that case. Tracing is switched by a store into TraceSwitch, and the file is
 * then searched as plain text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "support/temp_dir.h"

using namespace nvx;

namespace {

class SlotStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineForTests(); }
    void TearDown() override { ResetEngineForTests(); }
    // Binary mode keeps the "\r" that one of the searches relies on. A trace file that does not
    // exist reads as empty text.
    std::string Trace() {
        std::ifstream f(kSlotTraceFile, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // rfind from position 0 matches at the start of the line only, so "bad store:" lines are not
    // counted under "ProcStore:".
    int TraceLines(const std::string& prefix) {
        std::istringstream in(Trace());
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    test::TempDir dir;
};

}  // namespace

TEST_F(SlotStoreTest, NumbersAreStoredWithoutTheLeadingBlank) {
    struct Case {
        int32_t v;
        const char* stored;
    } cases[] = {{0, "0"}, {-3, "-3"}, {2, "2"}, {2147483647, "2147483647"}};
    // NumToText gives " 2" for 2, with a blank in the place of the sign; the slot has to hold "2".
    for (const auto& c : cases) {
        ProcStoreNum(c.v, 100);
        EXPECT_EQ(ProcFetch(100), c.stored);
    }
    // Reading stops at the first character that is not part of the number, so "  12ab" gives 12.
    // "&H" starts a hexadecimal number: 1 * 16 + 15 = 31.
    struct Fetch {
        const char* text;
        int32_t value;
    } fetches[] = {{"  12ab", 12}, {"&H1F", 31}, {"", 0}, {"-1", -1}};
    for (const auto& f : fetches) {
        ProcStore(std::string(f.text), 100);
        EXPECT_EQ(ProcFetchNum(100), f.value) << f.text;
    }
    EXPECT_EQ(ProcFetch(555), "");
    EXPECT_EQ(ProcFetchNum(555), 0);
}

TEST_F(SlotStoreTest, StoreAndFetchThroughOneOperation) {
    ProcStore(std::string("HELLO"), RequestText);
    std::string got = "x";
    // A negative number makes the store a fetch: the slot's text is written into the argument, so
    // a variable is needed, and its "x" must be replaced.
    ProcStore(got, -RequestText);
    EXPECT_EQ(got, "HELLO");
    PutField("F3", 3);
    EXPECT_EQ(ProcFetch(RequestField0 + 3), "F3");
}

TEST_F(SlotStoreTest, InvalidNumbersWriteBadStoreAndSwitchTheTrace) {
    for (int bad : {9, 604, 0}) {
        // A bad store can switch the trace on, so without the reset the next number would start
        // with it already on.
        ResetEngineForTests();
        std::filesystem::remove(kSlotTraceFile);
        ProcStore(std::string("v"), bad);
        EXPECT_EQ(ProcFetch(bad), "");
        // Number 0 is exempt from the switch check but must still leave its "bad store: 0|v" line.
        EXPECT_TRUE(SlotTraceOn() || bad == 0) << bad;
        EXPECT_NE(Trace().find("bad store:" + NumToText(bad) + "|v"), std::string::npos) << bad;
    }
    ResetEngineForTests();
    ProcStore(std::string("on"), TraceSwitch);
    EXPECT_TRUE(SlotTraceOn());
    // A second store into TraceSwitch turns the trace off again, and is itself recorded as a bad
    // store under number 999.
    ProcStore(std::string("off"), TraceSwitch);
    EXPECT_FALSE(SlotTraceOn());
    EXPECT_NE(Trace().find("bad store: 999|off"), std::string::npos);
}

TEST_F(SlotStoreTest, FetchOfANonPositiveNumberNeverStores) {
    // RequestText is slot 31. If a fetch simply negated its number, a fetch of -31 would become a
    // store into 31 and wipe the request.
    for (int bad : {-31, 0, -700}) {
        ResetEngineForTests();
        std::filesystem::remove(kSlotTraceFile);
        ProcStore(std::string("request"), RequestText);
        EXPECT_EQ(ProcFetch(bad), "") << bad;
        EXPECT_EQ(ProcFetch(RequestText), "request") << bad;
        EXPECT_EQ(ProcFetchNum(bad), 0) << bad;
        EXPECT_TRUE(SlotTraceOn()) << bad;
        EXPECT_NE(Trace().find("bad store:" + NumToText(bad) + "|"), std::string::npos) << bad;
    }
}

TEST_F(SlotStoreTest, PutFieldKeepsToTheRequestFields) {
    ProcStore(std::string("before"), RequestField0 - 1);
    ProcStore(std::string("after"), RequestField0 + kRequestFieldCount);
    // Simply added to RequestField0, -1 would land on the slot holding "before". Field 26, stored
    // below, is still within the range.
    for (int n : {-1, 27, 1000, -425}) PutField("x", n);
    EXPECT_EQ(ProcFetch(RequestField0 - 1), "before");
    EXPECT_EQ(ProcFetch(RequestField0 + kRequestFieldCount), "after");
    PutField("last", 26);
    EXPECT_EQ(ProcFetch(RequestField0 + 26), "last");
}

TEST_F(SlotStoreTest, TraceShowsStoresAndFetchesAndStopsAfterLimit) {
    ProcStore(std::string(""), TraceSwitch);
    ProcStore(std::string("abc"), RequestText);
    (void)ProcFetch(RequestText);
    ProcStore(std::string("."), DecimalChar);  // traced
    (void)ProcFetch(DecimalChar);             // not traced
    (void)ProcFetch(ConsoleMode);             // not traced
    std::string t = Trace();
    EXPECT_NE(t.find("ProcStore: 31|abc"), std::string::npos);
    EXPECT_NE(t.find("ProcStore:-31|abc"), std::string::npos);
    EXPECT_NE(t.find("ProcStore: 386|."), std::string::npos);
    EXPECT_EQ(t.find("ProcStore:-386"), std::string::npos);
    EXPECT_EQ(t.find("ProcStore:-238"), std::string::npos);
    // The two untraced fetches count towards the limit although they write no line. Of these 1600
    // stores 1501 - 5 = 1496 are therefore traced, which with the three lines above makes 1499.
    for (int i = 0; i < 1600; ++i) ProcStoreNum(i, 100);
    EXPECT_FALSE(SlotTraceOn());
    // 5 accesses above, then stores until the counter passes 1500.
    EXPECT_EQ(TraceLines("ProcStore:"), 3 + (1501 - 5));
}

TEST_F(SlotStoreTest, CardNumbersNeverReachTheTraceInClear) {
    ProcStore(std::string(""), TraceSwitch);
    ProcStore(std::string("\"C1\",\"4111111111111111\",\"1225\""), RequestText);
    ProcStore(std::string(";5500000000000004=2512101?"), 450);
    ProcStore(std::string("123"), CVV2Value);
    ProcStore(std::string("1234567890123"), 100);  // fails the check digit: not a card
    std::string t = Trace();
    EXPECT_EQ(t.find("4111111111111111"), std::string::npos);
    // The first six and last four digits stay readable, the six between them are starred.
    EXPECT_NE(t.find("411111******1111"), std::string::npos);
    EXPECT_EQ(t.find("5500000000000004"), std::string::npos);
    // The bar and the "\r" tie the search to a line whose whole text is 123; the 13-digit number
    // also begins and ends with 123.
    EXPECT_EQ(t.find("|123\r"), std::string::npos);
    EXPECT_NE(t.find("1234567890123"), std::string::npos);
    // Masking applies to the trace line, not to the slot, which keeps the full text.
    EXPECT_EQ(ProcFetch(RequestText), "\"C1\",\"4111111111111111\",\"1225\"");
}

// A number is read where it stands while the trace is off and through a
// traced fetch while it is on: both read the same number, only the traced
// one leaves its line.
// A slot read where it stands gives what a fetch gives, and with the trace
// on leaves the same trace line; a number outside the slots reads as empty
// and is recorded as the bad access a fetch of it is.
TEST_F(SlotStoreTest, ASlotReadInPlaceIsWhatAFetchGives) {
    const struct {
        bool traced;
        int slot;
    } cases[] = {{false, 100}, {true, 100}, {false, kLastSlot + 1}, {true, kLastSlot + 1}};
    for (const auto& c : cases) {
        std::string traces[2];
        std::string texts[2];
        // Pass 0 fetches and pass 1 reads in place, both from the same rebuilt state, so that
        // texts and traces can be compared directly.
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            ResetEngineForTests();
            std::filesystem::remove(kSlotTraceFile);
            ProcStore(std::string("4111111111111111"), 100);
            if (c.traced) ProcStore(std::string(""), TraceSwitch);
            texts[inPlace] = inPlace ? ProcFetchInPlace(c.slot) : ProcFetch(c.slot);
            traces[inPlace] = Trace();
        }
        SCOPED_TRACE(std::to_string(c.traced) + " " + std::to_string(c.slot));
        EXPECT_EQ(texts[1], texts[0]);
        EXPECT_EQ(texts[1], c.slot == 100 ? "4111111111111111" : "");
        EXPECT_EQ(traces[1], traces[0]);
        // A number past the last slot leaves its line even with the trace off, so only the
        // untraced read of slot 100 has an empty trace.
        EXPECT_EQ(traces[1].empty(), !c.traced && c.slot == 100);
    }
}

TEST_F(SlotStoreTest, NumbersReadTheSameWithTheTraceOnAndOff) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{" 42", 42},
                 {"\t-7x", -7},
                 {"&Hff", 255},
                 {"&H", 0},
                 {"0000000000000019", 1},  // only the first 15 characters count
                 {"99999999999999", 2147483647},
                 {"-99999999999999", -2147483647 - 1},
                 {"+", 0}};
    for (const auto& c : cases) {
        // Starts with the trace off, because the first read must take the untraced path and leave
        // no line; the store into TraceSwitch below then moves the same slot to the traced path.
        ResetEngineForTests();
        std::filesystem::remove(kSlotTraceFile);
        ProcStore(std::string(c.text), 100);
        EXPECT_EQ(ProcFetchNum(100), c.value) << c.text;
        EXPECT_EQ(TraceLines("ProcStore:"), 0) << c.text;
        ProcStore(std::string(""), TraceSwitch);
        ASSERT_TRUE(SlotTraceOn());
        EXPECT_EQ(ProcFetchNum(100), c.value) << c.text;
        EXPECT_NE(Trace().find(std::string("ProcStore:-100|") + c.text), std::string::npos) << c.text;
        // A store with the trace on is traced and taken whole.
        ProcStore(std::string(c.text) + "!", 101);
        EXPECT_NE(Trace().find(std::string("ProcStore: 101|") + c.text + "!"), std::string::npos) << c.text;
        ProcStore(std::string("off"), TraceSwitch);
        EXPECT_EQ(ProcFetch(101), std::string(c.text) + "!");
    }
}
