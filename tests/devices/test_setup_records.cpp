// The setup record file of the processor entries and the identification
// text each entry's processor takes from its setup.
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/tagged_fields.h"
#include "devices/devices_fixture.h"
#include "support/file_contents.h"

namespace {

using test::DevicesTest;

// Keys a text to a section and an entry. The value travels in the ResultText slot, and the negated
// section number asks KeyedText to store. The slot is emptied afterwards, so a test cannot pass on
// a value left lying there.
void SetItem(int32_t section, int32_t entry, const std::string& value) {
    nvx::ProcStore(value, nvx::ResultText);
    nvx::KeyedText(-section, entry);
    nvx::ProcStore("", nvx::ResultText);
}

TEST_F(DevicesTest, TheIdentifierFollowsTheEntrysProcessorCode) {
    // Thirty distinct characters, so an expected slice shows both where it starts and how long it
    // is: "Q" takes sixteen from the seventh character on, "G" to "V", and "o" sixteen from the
    // eleventh, "K" to "Z".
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
        // The first character of the entry's next counter value (000001).
        {'y', item, std::string(16, '0') + "0"},
        {'E', item, nvx::MessageText(550)},
        {'G', item, nvx::MessageText(551)},
        {'D', item, nvx::MessageText(554)},
        {'l', item, nvx::MessageText(555)},
        {'g', item, nvx::MessageText(560)},
        {'v', item, nvx::MessageText(558)},
    };
    for (const auto& c : cases) {
        // Entry 3 is reused for each case: its processor code and its section 2 text are both
        // overwritten before the identifier is asked for.
        nvx::ProcStoreNum(c.code, nvx::MerchantProcessor + 3);
        SetItem(2, 3, c.item);
        // A leftover value shows that the call replaces the string, neither appending to it nor
        // leaving it as it was.
        std::string id = "old";
        nvx::EntryTerminalId(id, 3);
        EXPECT_EQ(id, c.expected) << c.code << " " << c.item;
    }
}

// Processor "y" takes sixteen "0" and the first digit of the next number of
// the counter named by the merchant letter in use (not the entry asked
// for); peeking at the counter leaves its file as it was.
TEST_F(DevicesTest, TheCounterOfTheLetterInUseEndsTheIdentifierOfProcessorY) {
    nvx::ProcStore(dir_.path() + "/", nvx::DataDir);
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    // Letters are found by position from zero: "B" at 4, "C" at 5. Entry 4 is asked for below
    // while index 5 is in use, so the two name different counter files.
    nvx::ProcStore("    BC      ", nvx::MerchantLetters);
    nvx::ProcStoreNum(5, nvx::MerchantIndex);  // letter "C"
    nvx::ProcStoreNum('y', nvx::MerchantProcessor + 4);
    SetItem(2, 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const struct {
        const char* stored;  // in NORDEMOC.SEQ; nullptr: no file
        const char* last;
    } cases[] = {{"000123", "0"}, {"899999", "9"}, {"999999", "0"}, {nullptr, "0"}};
    // The digit comes from the number after the stored one: 899999 is followed by 900000, giving
    // "9" and not "8", and 999999 wraps round to a leading "0". Had the counter of letter "B" been
    // read, the identifier would end in "5".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no file");
        const std::string file = dir_.file("NORDEMOC.SEQ");
        // Removed on each pass, or the case without a file would find the counter of the case
        // before it.
        std::filesystem::remove(file);
        std::filesystem::remove(dir_.file("NORDEMOB.SEQ"));
        // The letter of the entry asked for holds another counter.
        test::WriteFile(dir_.file("NORDEMOB.SEQ"), "\"500000\"\r\n");
        const std::string content =
            c.stored ? "\"" + std::string(c.stored) + "\"\r\n\"C\"\r\n" : std::string();
        if (c.stored) test::WriteFile(file, content);
        std::string id;
        nvx::EntryTerminalId(id, 4);
        EXPECT_EQ(id, std::string(16, '0') + c.last);
        if (c.stored)
            EXPECT_EQ(test::ReadFile(file), content);
        else
            EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(DevicesTest, TheSetupRecordFileHoldsSixteenRecordsAndKeepsTheRequest) {
    nvx::ProcStore("NVX", nvx::FilePrefix);
    nvx::ProcStore(dir_.path() + "/NVX", nvx::FilePrefix);
    // A request in hand with one field, which writing the file must leave intact; both are checked
    // after the last pass.
    nvx::ProcStore("C1", nvx::RequestText);
    nvx::PutField("10.00", 0);
    nvx::ProcStore("MERCHANT01", nvx::MerchantId);
    nvx::ProcStore("1 MAIN ST", nvx::AddressLine);
    nvx::ProcStore("250000", nvx::MaximumAmount);
    // Entry n gets the letter n places after "A", so entry 4 has "E" and its record can be told
    // from its neighbours'.
    for (int32_t n = 0; n < 12; ++n) nvx::ProcStoreNum('A' + n, nvx::MerchantProcessor + n);
    SetItem(2, 4, "TERMINAL4");
    // Entry 8 has texts in two sections, which its record joins with "~".
    SetItem(1, 8, "ONE8");
    SetItem(4, 8, "FOUR8");
    struct {
        int32_t designation;
        std::string letter;
    } cases[] = {{-2, "S"}, {0, "N"}, {2, "L"}};
    for (const auto& c : cases) {
        nvx::ProcStoreNum(c.designation, nvx::DesignationSwitch);
        nvx::WriteSetupRecordFile();
        // The file's name is the prefix followed by message 508.
        const auto lines = platform::ReadLines(dir_.path() + "/NVX" + nvx::MessageText(508));
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(lines->size(), 16u);
        // Record 1 is the merchant's. The maximum amount loses its last two digits on the way,
        // 250000 being written as "2500".
        const std::string& merchant = (*lines)[1];
        EXPECT_EQ(merchant.compare(0, 13, "\"MERCHANT01\","), 0) << merchant;
        EXPECT_NE(merchant.find("\"1 MAIN ST\""), std::string::npos);
        EXPECT_NE(merchant.find("\"" + c.letter + "\""), std::string::npos) << merchant;
        EXPECT_NE(merchant.find("\"2500\""), std::string::npos) << merchant;
        EXPECT_EQ((*lines)[9], (*lines)[10]) << "two empty records before entry 7";
        // Entries 0 to 6 stand at records 2 to 8. The two empty records push the later ones back,
        // so entry 7 is at 11 and entry 8 at 12.
        const std::string& entry4 = (*lines)[6];
        EXPECT_NE(entry4.find(",\"E\",\"\",\"\",\"TERMINAL4\""), std::string::npos) << entry4;
        EXPECT_NE((*lines)[12].find("\"ONE8~FOUR8\""), std::string::npos) << (*lines)[12];
    }
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(nvx::GetField(0), "10.00");
}

}  // namespace
