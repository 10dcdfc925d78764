/*
 * Feeds port settings to ParsePortSetting, which rewrites the text in place, and compares what it
 * leaves with the exact bytes wanted. CharMode is stored before each call because the cases run
 * under two modes.
 */
#include <gtest/gtest.h>

#include "core/engine_reset.h"
#include "core/port_setting.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

using namespace nvx;

namespace {

class PortSettingTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetEngineForTests(); }
    void TearDown() override { ResetEngineForTests(); }
};

// Pushing the codes one by one lets a zero byte stand in the text: Bytes({0, 3, '0'}, " 0") is
// five characters long.
Text Bytes(std::initializer_list<int> codes, const char* rest) {
    Text t;
    for (int c : codes) t.push_back(static_cast<char>(c));
    return t + rest;
}

}  // namespace

TEST_F(PortSettingTest, HardwareTexts) {
    // The number after R lands in the second byte, held to 0 to 255: R300 gives 255, R-4 gives 0,
    // and no R gives 3. A hexadecimal address comes out in decimal, so 3F8 becomes 1016.
    struct Case {
        int32_t charMode;
        const char* setting;
        Text want;
    } cases[] = {
        {0, "1", Bytes({'1', 3, '0'}, "1")},
        {-1, "2 E R5", Bytes({3, 3, '2'}, " 760")},  // R follows E and is cut with it
        {-1, "2 R5 E", Bytes({3, 5, '2'}, " 760")},
        {-1, "2 R5 N", Bytes({3, 5, '1'}, " 760")},
        {-1, "1 O", Bytes({4, 3, '3'}, " 1016")},
        {-1, "3", Bytes({4, 3, '0'}, " 1000")},
        {-1, "4", Bytes({3, 3, '0'}, " 744")},
        {-1, "0", Bytes({3, 3, '0'}, " 760")},
        {-1, "7", Bytes({10, 3, '0'}, " 1792")},
        {-1, "04 3F8", Bytes({4, 3, '0'}, " 1016")},
        {-1, "05   2e8", Bytes({5, 3, '0'}, " 744")},
        {-1, "TCP host:9100", Bytes({'1', 3, '0'}, "TCP host:9100")},
        {-1, "ssl://bank.example:443 R9", Bytes({'1', 9, '0'}, "ssl://bank.example:443")},
        {-1, "tapi Line 1 N", Bytes({'1', 3, '1'}, "tapi Line 1")},  // " L" is no option
        {0, "host:23 R300", Bytes({'1', 255, '0'}, "host:23")},
        {0, "host:23 R-4", Bytes({'1', 0, '0'}, "host:23")},
        {-1, "", Bytes({0, 3, '0'}, " 0")},
        {-1, "X", Bytes({3, 3, '0'}, " 760")},
        {0, " R", Bytes({'1', 0, '0'}, "")},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.charMode, CharMode);
        Text s = c.setting;
        // Starts away from 0, so the check below shows that the call wrote it.
        int32_t x = 99;
        ParsePortSetting(s, x);
        EXPECT_EQ(s, c.want) << c.setting;
        EXPECT_EQ(x, 0);
    }
}
