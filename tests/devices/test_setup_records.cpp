// The setup record file of the processor entries and the identification
// text each entry's processor takes from its setup.
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "devices/devices_fixture.h"

namespace {

using test::DevicesTest;

void SetItem(int32_t section, int32_t entry, const std::string& value) {
    nvx::ProcStore(value, nvx::ResultText);
    nvx::KeyedText(-section, entry);
    nvx::ProcStore("", nvx::ResultText);
}

TEST_F(DevicesTest, TheIdentifierFollowsTheEntrysProcessorCode) {
    const std::string item = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    struct {
        char code;
        std::string item;
        std::string expected;
    } cases[] = {
        {'4', "12345678901234567890", "12345678901234567"},
        {'Q', item, "GHIJKLMNOPQRSTUV"},
        {'!', item, "ABCDEFGHIJKLMNOP"},
        {'o', item, "KLMNOPQRSTUVWXYZ"},
        {'u', item, "KLMNOPQRSTUVWXYZ"},
        {'r', item, item},
        {'r', "", nvx::MessageText(556)},
        {'M', item, std::string(16, '0')},
        {'E', item, nvx::MessageText(550)},
        {'G', item, nvx::MessageText(551)},
        {'D', item, nvx::MessageText(554)},
        {'l', item, nvx::MessageText(555)},
        {'g', item, nvx::MessageText(560)},
        {'v', item, nvx::MessageText(558)},
    };
    for (const auto& c : cases) {
        nvx::ProcStoreNum(c.code, nvx::MerchantProcessor + 3);
        SetItem(2, 3, c.item);
        std::string id = "old";
        nvx::EntryTerminalId(id, 3);
        EXPECT_EQ(id, c.expected) << c.code << " " << c.item;
    }
}

TEST_F(DevicesTest, TheSetupRecordFileHoldsSixteenRecordsAndKeepsTheRequest) {
    nvx::ProcStore("NVX", nvx::FilePrefix);
    nvx::ProcStore(dir_.path() + "/NVX", nvx::FilePrefix);
    nvx::ProcStore("C1", nvx::RequestText);
    nvx::PutField("10.00", 0);
    nvx::ProcStore("MERCHANT01", nvx::MerchantId);
    nvx::ProcStore("1 MAIN ST", nvx::AddressLine);
    nvx::ProcStore("250000", nvx::MaximumAmount);
    for (int32_t n = 0; n < 12; ++n) nvx::ProcStoreNum('A' + n, nvx::MerchantProcessor + n);
    SetItem(2, 4, "TERMINAL4");
    SetItem(1, 8, "ONE8");
    SetItem(4, 8, "FOUR8");
    struct {
        int32_t designation;
        std::string letter;
    } cases[] = {{-2, "S"}, {0, "N"}, {2, "L"}};
    for (const auto& c : cases) {
        nvx::ProcStoreNum(c.designation, nvx::DesignationSwitch);
        nvx::WriteSetupRecordFile();
        const auto lines = platform::ReadLines(dir_.path() + "/NVX" + nvx::MessageText(508));
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(lines->size(), 16u);
        const std::string& merchant = (*lines)[1];
        EXPECT_EQ(merchant.compare(0, 13, "\"MERCHANT01\","), 0) << merchant;
        EXPECT_NE(merchant.find("\"1 MAIN ST\""), std::string::npos);
        EXPECT_NE(merchant.find("\"" + c.letter + "\""), std::string::npos) << merchant;
        EXPECT_NE(merchant.find("\"2500\""), std::string::npos) << merchant;
        EXPECT_EQ((*lines)[9], (*lines)[10]) << "two empty records before entry 7";
        const std::string& entry4 = (*lines)[6];
        EXPECT_NE(entry4.find(",\"E\",\"\",\"\",\"TERMINAL4\""), std::string::npos) << entry4;
        EXPECT_NE((*lines)[12].find("\"ONE8~FOUR8\""), std::string::npos) << (*lines)[12];
    }
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(nvx::GetField(0), "10.00");
}

}  // namespace
