// The console's frame, the merchant status line and the batch summary as
// the library runs them: nothing is drawn, the status texts reach the
// caller, and no question is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/file_contents.h"
#include "txn/batch_summary.h"
#include "txn/console_frame.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;
using nvx::ProcStoreNum;

class ConsoleParts : public test::TxnStatusTest {
  protected:
    void SetUp() override {
        TxnStatusTest::SetUp();
        ProcStore("..", nvx::DecimalChar);
    }
    static void MerchantTexts(int32_t m, const std::string& first, const std::string& second) {
        ProcStore(first, nvx::ResultText);
        nvx::SetupTextTableB(-(m + 1), 2, 0);
        ProcStore(second, nvx::ResultText);
        nvx::SetupTextTableB(-(m + 1), 2, 1);
    }
};

TEST_F(ConsoleParts, DebugMarkerOfTheMainFrame) {
    struct Case {
        int32_t switches;
        const char* marker;
    };
    const Case cases[] = {
        {3, " DEBUG/SCREEN/FILE"}, {2, " DEBUG/FILE"}, {1, " DEBUG/SCREEN"}, {0, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(nvx::DebugMarker(c.switches), c.marker);
        ProcStoreNum(c.switches, nvx::DebugMode);
        int32_t last = 0;
        const std::vector<std::string> lines = nvx::DrawMainScreen(2, last, 0, 0, 0);
        EXPECT_EQ(last, static_cast<int32_t>(lines.size()));
        bool shown = false;
        for (const std::string& l : lines)
            shown = shown || (c.marker[0] != 0 && l.find(c.marker) != std::string::npos);
        EXPECT_EQ(shown, c.marker[0] != 0) << c.switches;
        // Every line of the frame has the frame's width.
        for (const std::string& l : lines) EXPECT_EQ(l.size(), 80u);
    }
    // Drawing shows nothing to the caller.
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(ConsoleParts, PlainFrameCharacters) {
    ProcStoreNum(-1, nvx::CharMode);
    const std::vector<std::string> lines = nvx::DrawHeader(1, "MAIN");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "+" + std::string(78, '-') + "+");
    EXPECT_EQ(lines[1].front(), '|');
    EXPECT_NE(lines[1].find("Terminal MAIN"), std::string::npos) << lines[1];
}

TEST_F(ConsoleParts, MerchantStatusLine) {
    struct Case {
        const char* first;
        const char* second;
        std::vector<std::string> statuses;
    };
    const std::string line = nvx::MessageText(44);
    const std::string join = nvx::MessageText(45);
    const Case cases[] = {
        {"SHOP", "SHOP", {"Hello", line + "SHOP"}},
        {"SHOP", "", {"Hello", line + "SHOP"}},
        {"SHOP", "BRANCH", {"Hello", line + "SHOP  " + join + "BRANCH"}},
        {"", "", {"Hello"}},
    };
    for (const Case& c : cases) {
        Statuses().clear();
        MerchantTexts(0, c.first, c.second);
        nvx::ShowMerchantStatus("Hello");
        EXPECT_EQ(Statuses(), c.statuses) << c.first << "/" << c.second;
    }
}

TEST_F(ConsoleParts, SummaryLineOfAMerchant) {
    ProcStore("CCG", nvx::MerchantLetters);
    ProcStore("$", nvx::CurrencyText);
    ProcStore("1234", nvx::BatchTotalAmount);
    ProcStore("2", nvx::BatchTotalCount);
    ProcStore("SHOP NAME", nvx::ResultText);
    nvx::KeyedText(-5, 1);
    const std::string tail =
        nvx::MessageText(614) + "=$12.34" + nvx::MessageText(430) + "2" + nvx::MessageText(431);
    EXPECT_EQ(nvx::BatchSummaryLine(1, false), "C: :SHOP NAME      " + tail);
    // Two digits push the blanks one on: the name still starts at 4.
    EXPECT_EQ(nvx::BatchSummaryLine(1, true), "01::SHOP NAME       " + tail);
}

TEST_F(ConsoleParts, SummaryWalksThePositionsThatHaveABatch) {
    ProcStore("    CCG     ", nvx::MerchantLetters);
    ProcStore(dir.file("NORDEMO"), nvx::BatchBase);
    ProcStore("C1", nvx::RequestText);
    nvx::PutField("kept", 0);
    // An inbound batch with records is not emptied without a console.
    const std::string inbound = dir.file("NORVALE.INB");
    test::WriteFile(inbound, "\"C1\",\"x\"\r\n");
    ProcStore(inbound, nvx::InboundBatchFile);
    int32_t result = 7;
    nvx::BatchSummary(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test::ReadFile(inbound), "\"C1\",\"x\"\r\n");
    // Position 5 is shown; 6 (letter C) and 7 never.
    int lines = 0;
    for (const std::string& s : Statuses())
        lines += s.rfind(" C:", 0) == 0 || s.rfind(" G:", 0) == 0;
    EXPECT_EQ(lines, 1);
    // The request comes back as it was.
    EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(nvx::GetField(0), "kept");
}

}  // namespace
