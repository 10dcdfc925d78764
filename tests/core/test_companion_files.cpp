#include <string>

#include "core/companion_files.h"
#include "core/message_table.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class CompanionFilesTest : public test::RuntimeTest {
  protected:
    // A message file of our own in the scratch directory.
    void Messages(const std::string& lines) {
        test::WriteFile(dir.file("T.MSG"), "0,\"YNQ\"\r\n" + lines);
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore("T.", FilePrefix);
        ProcStore(dir.path() + "/T.", DataPath);
        MessageText(0);
    }
};

TEST_F(CompanionFilesTest, CompanionNamesByRule) {
    struct Case {
        int32_t mode;
        const char* prefix;
        int32_t pathChar;
        std::string name;
        std::string companion;
    } cases[] = {
        // The name part decides on lower case, and the search minds case.
        {-1, "NORVALEX.", 92, "C:\\data\\norvareq.001", "C:\\data\\norvareq.ans"},
        {-1, "NORVALEX.", 92, "C:\\DATA\\NORVAREQ.001", "C:\\DATA\\NORVAREQ.ANS"},
        {-1, "NORVALEX.", 92, "ORDERS.TXT", "ORDERS.ANS"},
        {-1, "NORVALEX.", 92, "C:\\req\\ORDERS.TXT", "C:\\req\\ORDERS.ANS"},
        {-1, "NORVALEX.", 92, "C:\\x\\myreq.TXT", "C:\\x\\myreq.ans"},
        {-1, "NORVALEX.", 47, "/srv/in/norva7.req", "/srv/in/norva7.ans"},
        {2, "NORVALEX.", 47, "/srv/in/ORDERS.001", "/srv/in/ORDERS.ANS"},
        // The second rule: the work extension, and "REQ" after the two
        // prefix letters becomes the companion extension.
        {3, "ABC.", 92, "ABREQ01.DAT", "ABANS01.TMP"},
        {4, "ABC.", 92, "C:\\IN\\ABREQ01.DAT", "C:\\IN\\ABANS01.TMP"},
        {3, "ABC.", 92, "XYREQ01.DAT", "XYREQ01.TMP"},
        {3, "ABC.", 92, "abreq01.dat", "abreq01.TMP"},
        // Names too short for an extension never reach outside the text.
        {-1, "NORVALEX.", 92, "", "ANS"},
        {-1, "NORVALEX.", 92, "AB", "ABANS"},
        {3, "ABC.", 92, "", "TMP"},
        {3, "AB", 92, "ABREQ", "ABANS"},
    };
    Messages("502,\"ANS\"\r\n512,\"TMP\"\r\n");
    for (const Case& c : cases) {
        ProcStoreNum(c.mode, RequestInterfaceMode);
        ProcStore(c.prefix, FilePrefix);
        ProcStoreNum(c.pathChar, PathChar);
        EXPECT_EQ(CompanionFileName(c.name), c.companion) << c.name << " mode" << c.mode;
    }
}

TEST_F(CompanionFilesTest, ShippedCharacterTableRoundTrips) {
    ProcStore(std::string(NVX_DATA_DIR) + "/", ProgramDir);
    ProcStore("NORVALEX.", FilePrefix);
    ProcStore(std::string(NVX_DATA_DIR) + "/NORVALEX.", DataPath);
    MessageText(0);
    EXPECT_EQ(TranslateCharset("", 1), "");
    std::string ebcdic = TranslateCharset("A0", 1);
    EXPECT_EQ(ebcdic, "\xC1\xF0");
    EXPECT_EQ(TranslateCharset(ebcdic, 0), "A0");
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(TranslateCharset(TranslateCharset(all, 1), 0), all);
}

TEST_F(CompanionFilesTest, TablesFromAFileOfOurOwn) {
    struct Case {
        const char* name;
        std::string content;
        std::string text;
        std::string first;   // through the first table
        std::string second;  // through the second
    } cases[] = {
        // Only entry 65 of the first table is set; the second maps 65 to 97.
        {"first table maps 65 to 193",
         std::string(65, '\0') + "\xC1" + std::string(190, '\0') + std::string(65, '\0') + "a" +
             std::string(190, '\0'),
         "AB", std::string("\xC1\0", 2), std::string("a\0", 2)},
        // A file that ends inside the first table leaves the rest at 0.
        {"short first table", "abc", std::string("\x01\x02\x03", 3), std::string("bc\0", 3),
         std::string(3, '\0')},
        {"empty file", "", "xyz", std::string(3, '\0'), std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        ResetEngineForTests();
        Messages("503,\"CHR\"\r\n");
        test::WriteFile(dir.file("T.CHR"), c.content);
        EXPECT_EQ(TranslateCharset(c.text, 1), c.first) << c.name;
        EXPECT_EQ(TranslateCharset(c.text, 0), c.second) << c.name;
    }
}

TEST_F(CompanionFilesTest, MissingFileIsNotReadAgain) {
    Messages("503,\"CHR\"\r\n");
    EXPECT_EQ(TranslateCharset("AB", 1), std::string(2, '\0'));
    // The file appearing later changes nothing for the life of the library.
    std::string identity;
    for (int i = 0; i < 512; ++i) identity.push_back(static_cast<char>(i % 256));
    test::WriteFile(dir.file("T.CHR"), identity);
    EXPECT_EQ(TranslateCharset("AB", 0), std::string(2, '\0'));
    ResetEngineForTests();
    Messages("503,\"CHR\"\r\n");
    EXPECT_EQ(TranslateCharset("AB", 0), "AB");
}

}  // namespace
