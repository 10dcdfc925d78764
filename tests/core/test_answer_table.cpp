/*
 * Checks the answer table, a DBF file to which UpdateStatusFile adds one row per answer, and the
 * helper that empties a file. A missing or too short file is started with a 97-byte header;
 * otherwise the row count in the header goes up by one and a 22-byte row is added at the end. The
 * files are compared as raw bytes, so a change in layout or a line-end conversion shows up.
 */
#include <filesystem>
#include <string>

#include "core/answer_table.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

// The header of a new table, byte for byte, written out independently.
std::string ExpectedHeader(uint8_t rows) {
    // The header is 32 bytes, then 32 for each of the two fields, then a carriage return: 97 in
    // all. The pieces are built with explicit lengths because many contain zero bytes, which would
    // otherwise end them.
    std::string h;
    h += std::string("\x03\x63\x01\x01", 4);
    h += std::string(1, static_cast<char>(rows)) + std::string(3, '\0');
    h += std::string("\x61\x00\x16\x00", 4);
    h += std::string(18, '\0') + std::string("\x91\x00", 2);
    h += std::string("APPROVAL\0\0\0", 11) + "C" + std::string("\x07\x00Lv", 4);
    h += std::string("\x01\x00\x00\x00\x01", 5) + std::string(11, '\0');
    h += std::string("ANSWER\0\0\0\0\0", 11) + "C" + std::string("\x08\x00Lv", 4);
    h += std::string("\x14\x00\x00\x00\x01", 5) + std::string(11, '\0');
    h += "\r";
    return h;
}

// Reads bytes 4 to 7, lowest byte first, by starting at the highest. The text must hold at least
// eight bytes.
uint32_t RowCount(const std::string& t) {
    uint32_t n = 0;
    for (int i = 7; i >= 4; --i)
        n = (n << 8) | static_cast<unsigned char>(t[static_cast<size_t>(i)]);
    return n;
}

class AnswerTableTest : public test::RuntimeTest {};

TEST_F(AnswerTableTest, FirstAndSecondAnswerOnAMissingFile) {
    std::string name = dir.file("ANSWERS.DBF");
    UpdateStatusFile("YAPPROVED", name);
    std::string once = test::ReadFile(name);
    // 97 bytes of header and one row of 22; nothing follows the last row.
    ASSERT_EQ(once.size(), 119u);
    EXPECT_EQ(once.substr(0, 97), ExpectedHeader(1));
    EXPECT_EQ(once.substr(97), " YAPPROVED            ");

    UpdateStatusFile("NDECLINED", name);
    std::string twice = test::ReadFile(name);
    ASSERT_EQ(twice.size(), 141u);
    EXPECT_EQ(RowCount(twice), 2u);
    // Apart from the row count, the 89 bytes from byte 8 to the end of the header must not change
    // when a row is added.
    EXPECT_EQ(twice.substr(8, 89), once.substr(8, 89));
    EXPECT_EQ(twice.substr(97, 22), once.substr(97));
    EXPECT_EQ(twice.substr(119), " NDECLINED            ");
}

// Each row is a blank and then 21 characters, so the long answer keeps its N and twenty digits.
// The line feed and the \x1a must be stored as they are.
TEST_F(AnswerTableTest, RowsAreCutOrPaddedToTwentyOneCharacters) {
    struct Case {
        std::string answer;
        std::string row;
    } cases[] = {
        {"", std::string(22, ' ')},
        {"Y", " Y" + std::string(20, ' ')},
        {"YAPPROVED", " YAPPROVED" + std::string(12, ' ')},
        {"N123456789012345678901234567890", " N12345678901234567890"},
        {std::string("Y\nA\x1a", 4), std::string(" Y\nA\x1a", 5) + std::string(17, ' ')},
    };
    for (const Case& c : cases) {
        std::string name = dir.file("ROW.DBF");
        // Each case needs a new file; otherwise the row would be added behind the previous one and
        // the size would not be 119.
        std::remove(name.c_str());
        UpdateStatusFile(c.answer, name);
        std::string t = test::ReadFile(name);
        ASSERT_EQ(t.size(), 119u) << c.answer;
        EXPECT_EQ(t.substr(97), c.row) << c.answer;
    }
}

TEST_F(AnswerTableTest, RowCountCarriesAcrossBytes) {
    // A table of 255 rows (only the header matters for the count); the next
    // answer makes it 256, which carries into byte 6. Counts of 10 and 26
    // (a line feed and an end-of-text mark) must come through unchanged too.
    struct Case {
        uint32_t before;
        std::string bytes;
    } cases[] = {
        {255, std::string("\x00\x01\x00\x00", 4)},
        {9, std::string("\x0a\x00\x00\x00", 4)},
        {25, std::string("\x1a\x00\x00\x00", 4)},
        {0x00FFFFFF, std::string("\x00\x00\x00\x01", 4)},
    };
    for (const Case& c : cases) {
        std::string table = ExpectedHeader(0);
        // Writes the count lowest byte first, so 255 is FF 00 00 00 and becomes 00 01 00 00 after
        // the next answer.
        for (int i = 0; i < 4; ++i)
            table[static_cast<size_t>(4 + i)] = static_cast<char>((c.before >> (8 * i)) & 0xFF);
        std::string name = dir.file("COUNT.DBF");
        test::WriteFile(name, table);
        UpdateStatusFile("YOK", name);
        std::string t = test::ReadFile(name);
        // The table has a header and no rows, whatever its count says. A size of 119 shows that
        // the row goes to the end of the file and not to a place worked out from the count.
        ASSERT_EQ(t.size(), 119u);
        EXPECT_EQ(t.substr(4, 4), c.bytes) << c.before;
        EXPECT_EQ(RowCount(t), c.before + 1);
    }
}

TEST_F(AnswerTableTest, EmptyOrTooShortFilesStartAfresh) {
    // Files of 0, 3 and 7 bytes: none reaches the end of the row count, which takes bytes 4 to 7.
    for (std::string content :
         {std::string(), std::string("\x03\x63\x01", 3), std::string("1234567")}) {
        std::string name = dir.file("SHORT.DBF");
        test::WriteFile(name, content);
        UpdateStatusFile("YOK", name);
        std::string t = test::ReadFile(name);
        ASSERT_EQ(t.size(), 119u) << content.size();
        EXPECT_EQ(t.substr(0, 97), ExpectedHeader(1));
    }
}

TEST_F(AnswerTableTest, RelativeNameGoesToTheDataDirectory) {
    ProcStore(dir.path() + "/", DataDir);
    UpdateStatusFile("YOK", "REL.DBF");
    EXPECT_EQ(test::ReadFile(dir.file("REL.DBF")).size(), 119u);
}

// The engine calls back through a plain function pointer, which cannot carry a test object, so the
// texts are kept in a static list. It outlives a test and must be cleared before use.
std::vector<std::string>& Statuses() {
    static std::vector<std::string> s;
    return s;
}

int Collect(const char* text) {
    Statuses().push_back(text);
    return 0;
}

TEST_F(AnswerTableTest, TableThatCannotBeWrittenIsReported) {
    Statuses().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&Collect));
    // The directory "gone" is never made, so the file cannot be created.
    std::string name = dir.file("gone/NO.DBF");
    UpdateStatusFile("YOK", name);
    EXPECT_FALSE(std::filesystem::exists(name));
    ASSERT_FALSE(Statuses().empty());
    // The report names the file by its last twenty characters, followed by message 131.
    EXPECT_EQ(Statuses().back(), RightText(name, 20) + " " + MessageText(131));
}

TEST_F(AnswerTableTest, CreateEmptyFileEmptiesOrCreates) {
    std::string name = dir.file("WORK.TMP");
    test::WriteFile(name, "some\r\nlines\r\n");
    CreateEmptyFile(name);
    ASSERT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);

    std::string fresh = dir.file("FRESH.TMP");
    CreateEmptyFile(fresh);
    ASSERT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(std::filesystem::file_size(fresh), 0u);
}

}  // namespace
