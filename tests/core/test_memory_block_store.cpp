/*
 * Exercises text areas reached by a handle, written and read through the same call,
 * MemoryBlockStore. A size above 0 stores the text and empties the variable, and a handle of 0 is
 * first replaced by that of a new area. Size 0 reads 256 characters back into the variable.
 * MemoryBlockWindow must show the same characters, and both kinds of read put ExpandedMemoryFlag
 * to 0.
 */
#include "core/memory_block_store.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class MemoryBlockStoreTest : public test::RuntimeTest {};

TEST_F(MemoryBlockStoreTest, StoreAndReadWindows) {
    int32_t h = 0;
    std::string t = "ABC";
    MemoryBlockStore(1024, h, t, 0);
    EXPECT_NE(h, 0);
    EXPECT_EQ(t, "");
    t = std::string(200, 'z');
    // A store takes 128 characters, filling up short text with blanks, so 128 of the 200 z land at
    // 128 to 255 and the rest are lost.
    MemoryBlockStore(1024, h, t, 128);
    MemoryBlockStore(0, h, t, 0);
    ASSERT_EQ(t.size(), 256u);
    EXPECT_EQ(t.substr(0, 128), "ABC" + std::string(125, ' '));
    EXPECT_EQ(t.substr(128), std::string(128, 'z'));
    MemoryBlockStore(0, h, t, 256);
    EXPECT_EQ(t, std::string(256, ' ')) << "only the first 128 characters were written";
}

TEST_F(MemoryBlockStoreTest, HandlesAreIndependentAndNeverResized) {
    int32_t a = 0, b = 0;
    std::string t = "first";
    MemoryBlockStore(300, a, t, 0);
    t = "second";
    MemoryBlockStore(300, b, t, 0);
    EXPECT_NE(a, b);
    // A later, larger size does not grow area a: the store past its end is
    // dropped, the part inside is kept.
    t = std::string(128, 'q');
    // Area a holds 300 characters, so q stays at 250 to 299 and the other 78 are dropped. The read
    // from 200 then gives 50 blanks, 50 q and 156 blanks for what lies past the end.
    MemoryBlockStore(5000, a, t, 250);
    MemoryBlockStore(0, a, t, 200);
    EXPECT_EQ(t.substr(0, 50), std::string(50, ' '));
    EXPECT_EQ(t.substr(50, 50), std::string(50, 'q'));
    EXPECT_EQ(t.substr(100), std::string(156, ' '));
    MemoryBlockStore(0, b, t, 0);
    EXPECT_EQ(t.substr(0, 6), "second");
    MemoryBlockStore(0, a, t, 0);
    EXPECT_EQ(t.substr(0, 6), "first ");
}

TEST_F(MemoryBlockStoreTest, ReadsOutsideAnAreaGiveBlanks) {
    int32_t none = 0;
    std::string t = "x";
    MemoryBlockStore(0, none, t, 0);
    EXPECT_EQ(t, std::string(256, ' '));
    int32_t h = 0;
    t = "a";
    MemoryBlockStore(10, h, t, -5);
    MemoryBlockStore(0, h, t, -5);
    EXPECT_EQ(t, std::string(256, ' '));
    ProcStoreNum(-1, ExpandedMemoryFlag);
    MemoryBlockStore(0, h, t, 0);
    EXPECT_EQ(ProcFetch(ExpandedMemoryFlag), "0");
}

// The window read in place is the window a read gives: in the area, at its
// last whole window, across its end, past it, before it and in no area.
TEST_F(MemoryBlockStoreTest, WindowReadInPlaceIsTheWindowAReadGives) {
    int32_t h = 0;
    for (int32_t at = 0; at < 600; at += kBlockWindow) {
        std::string t;
        for (int32_t i = 0; i < kBlockWindow; ++i)
            t.push_back(static_cast<char>('A' + (at + i) % 26));
        MemoryBlockStore(600, h, t, at);
    }
    // In 600 characters, 344 is the last offset with a full 256 behind it; 345 needs one blank at
    // its end.
    const struct {
        int32_t handle;
        int32_t offset;
    } cases[] = {{h, 0},   {h, 100}, {h, 344}, {h, 345},  {h, 599},
                 {h, 600}, {h, -1},  {0, 0},   {h + 1, 0}};
    for (const auto& c : cases) {
        // MemoryBlockStore takes the handle by reference and may set it, so the const case is
        // copied.
        int32_t handle = c.handle;
        std::string read;
        MemoryBlockStore(0, handle, read, c.offset);
        std::string spare;
        EXPECT_EQ(std::string(MemoryBlockWindow(c.handle, c.offset, spare)), read)
            << "handle " << c.handle << " offset " << c.offset;
    }
    ProcStoreNum(-1, ExpandedMemoryFlag);
    std::string spare;
    MemoryBlockWindow(h, 0, spare);
    EXPECT_EQ(ProcFetch(ExpandedMemoryFlag), "0");
}

}  // namespace
