/*
 * Checks two services on shared slots: NextMerchant, which steps through the positions of the
 * MerchantLetters list, and SplitDate, which turns a date text into a day of the year and a
 * running day number. Both read their setting from a slot, so the letters or the DateFormat code
 * must be stored before the call. The engine is reset around each test to keep one test's slots
 * out of the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/engine_reset.h"
#include "core/merchant_walk.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

using namespace nvx;

namespace {

class MerchantWalkTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetEngineForTests(); }
    void TearDown() override { ResetEngineForTests(); }
    // The positions a whole walk from 0 stops at, the last being 5.
    std::vector<int32_t> Walk(const char* letters, int32_t start = 0) {
        ProcStore(std::string(letters), MerchantLetters);
        std::vector<int32_t> stops;
        int32_t flag = 0, index = 0, position = start;
        // The limit ends the loop if a faulty walk never reaches position 5.
        for (int guard = 0; guard < 20; ++guard) {
            NextMerchant(flag, index, position);
            EXPECT_EQ(flag, -1);
            // The index counts from 0 and the position from 1.
            EXPECT_EQ(index, position - 1);
            stops.push_back(position);
            if (position == 5) break;
        }
        return stops;
    }
};

}  // namespace

TEST_F(MerchantWalkTest, WalksTheLettersInTheFixedOrder) {
    using V = std::vector<int32_t>;
    // The step from 4 goes to 8 and blanks are passed over, so 5 is reached as the closing stop. A
    // start of 5 steps on to 6 and 7, which a walk from 0 leaves out.
    struct Case {
        const char* letters;
        int32_t start;
        V stops;
    } cases[] = {
        {"ABCDEFGHIJKL", 0, V{1, 2, 3, 4, 8, 9, 10, 11, 12, 5}},
        {"    CCG     ", 0, V{5}},  // positions 5 to 7 are never visited
        {"        X   ", 0, V{9, 5}},
        {"A   ", 0, V{1, 5}},  // a short list has blanks where it ends
        {"", 0, V{5}},
        {"ABCDEFGHIJKL", 4, V{8, 9, 10, 11, 12, 5}},
        {"ABCDEFGHIJKL", 12, V{5}},
        {"ABCDEFGHIJKL", 40, V{5}},
        {"ABCDEFGHIJKL", -7, V{1, 2, 3, 4, 8, 9, 10, 11, 12, 5}},
        {"ABCDEFGHIJKL", 5, V{6, 7, 8, 9, 10, 11, 12, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk(c.letters, c.start), c.stops) << "[" << c.letters << "] " << c.start;
}

TEST_F(MerchantWalkTest, SplitDate) {
    // An empty code reads month first, 1 day first and 2 year first. For 030100 the day is 31 + 29
    // + 1 = 61, as 2000 is a leap year; for 030199 it is 60.
    struct Case {
        const char* code;
        const char* date;
        int32_t dayOfYear;
    } cases[] = {
        {"", "030100", 61},      {"", "030199", 60},      {"", "010103", 1},
        {"", "123100", 366},     {"", "123103", 365},     {"", "03-01-2000", 61},
        {"2", "2000-03-01", 61}, {"1", "01-03-1999", 60}, {"", "022904", 60},
    };
    for (const auto& c : cases) {
        ProcStore(std::string(c.code), DateFormat);
        int32_t day = -1, number = -1;
        SplitDate(c.date, day, number);
        EXPECT_EQ(day, c.dayOfYear) << c.date;
    }
    ProcStore(std::string(""), DateFormat);
    int32_t d1, n1, d2, n2;
    SplitDate("123199", d1, n1);
    SplitDate("010100", d2, n2);
    EXPECT_EQ(n2 - n1, 1);
    // Two-digit years up to 79 fall in the 2000s and those from 80 in the 1900s.
    SplitDate("123179", d1, n1);  // 2079
    SplitDate("12-31-2079", d2, n2);
    EXPECT_EQ(n1, n2);
    SplitDate("123180", d1, n1);  // 1980
    SplitDate("12-31-1980", d2, n2);
    EXPECT_EQ(n1, n2);
    SplitDate("030104", d1, n1);
    SplitDate("022804", d2, n2);
    EXPECT_EQ(n1 - n2, 2);
    SplitDate("010105", d1, n1);
    SplitDate("010104", d2, n2);
    EXPECT_EQ(n1 - n2, 366);
    EXPECT_NO_FATAL_FAILURE(SplitDate("99-99-99999999999", d1, n1));
    EXPECT_NO_FATAL_FAILURE(SplitDate("", d1, n1));
}
