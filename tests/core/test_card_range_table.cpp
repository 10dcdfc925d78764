#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/card_range_table.h"
#include "core/engine_reset.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "message_fixture.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using nvx::Text;

class CardRangeTest : public ::testing::Test {
protected:
    void SetUp() override { nvx::ResetEngineForTests(); }
    void Build(const Text& file) {
        nvx::ProcStore(file, nvx::BinTableFile);
        Text empty;
        int32_t index = 0, status = 0;
        nvx::BinTableLookup(empty, index, status);
    }
    static void Write(const Text& name, const Text& content) {
        std::ofstream(name, std::ios::binary) << content;
    }
};

struct CardCase {
    const char* account;
    int32_t status;  // 1: every range; 0: credit look-up that passes over debit-only ranges
    const char* name;
    const char* type;
    int32_t index;
};

// Public test card numbers against the shipped card-range file.
const CardCase kShipped[] = {
    {"4111111111111111", 1, "VISA", "VI", 0},
    {"4012888888881881", 1, "VISA", "VI", 0},
    {"4000056655665556", 1, "VISA DEBIT", "VI", 0},
    {"4000056655665556", 0, "VISA", "VI", 0},
    {"5555555555554444", 1, "MASTERCARD PURCHASE", "MC", 1},
    {"5105105105105100", 1, "MASTERCARD", "MC", 1},
    {"2223003122003222", 1, "MASTERCARD", "MC", 1},
    {"5200828282828210", 1, "MASTERCARD DEBIT", "MC", 1},
    {"378282246310005", 1, "AMEX", "AX", 3},
    {"371449635398431", 1, "AMEX", "AX", 3},
    {"6011111111111117", 1, "DISCOVER", "DS", 2},
    {"6011000990139424", 1, "DISCOVER", "DS", 2},
    {"3056930009020004", 1, "DINERS", "DC", 4},
    {"36227206271667", 1, "DINERS", "DC", 4},
    {"3530111333300000", 1, "JCB", "JC", 6},
    {"3566002020360505", 1, "JCB", "JC", 6},
    {"6200000000000005", 1, "UNIONPAY", "UP", 7},
    {"6759649826438453", 1, "MAESTRO", "MA", 8},
};

TEST_F(CardRangeTest, ShippedTableClassifiesPublicTestCards) {
    Build(Text(NVX_DATA_DIR) + "/NORVALEX.BIN");
    for (const CardCase& c : kShipped) {
        SCOPED_TRACE(c.account);
        Text account = c.account;
        int32_t index = -1, status = c.status;
        nvx::BinTableLookup(account, index, status);
        EXPECT_EQ(status, c.status + 10);
        EXPECT_EQ(nvx::ProcFetch(nvx::CardName), c.name);
        EXPECT_EQ(nvx::ProcFetch(nvx::CardTypeCode), c.type);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(static_cast<int32_t>(nvx::ProcFetch(nvx::BinRecord).size()), nvx::kCardRangeRecord);
    }
}

TEST_F(CardRangeTest, UnknownAndOverlongAccountsAreNotFound) {
    Build(Text(NVX_DATA_DIR) + "/NORVALEX.BIN");
    for (const char* a : {"9999999999999999", "41111111111111111111", "1234"}) {
        SCOPED_TRACE(a);
        Text account = a;
        int32_t index = 3, status = 1;
        nvx::BinTableLookup(account, index, status);
        EXPECT_EQ(status, nvx::kCardRangeNotFound);
        EXPECT_EQ(index, 3);
        EXPECT_EQ(nvx::ProcFetch(nvx::CardName), "");
        EXPECT_EQ(nvx::ProcFetch(nvx::BinRecord), "");
    }
}

TEST_F(CardRangeTest, BoundsAndFlagsFollowTheRecordColumns) {
    test::TempDir dir;
    Write("r.BIN",
          "\"BT\",\"\",\"FIVES\",\"F5\",\"K1\",\"05\",\"\",\"1\",\"\",\"\",\"\",\"7\",\"7999\",\"\",\"\"\r\n"
          "\"BT\",\"\",\"SKIP\",\"SK\",\"K2\",\"03\",\"\",\"0\",\"\",\"D\",\"2\",\"51\",\"55\",\"LBL\",\"25\"\r\n"
          "\"BT\",\"\",\"FOURS\",\"VI\",\"K3\",\"01\",\"\",\"1\",\"\",\"C\",\"1\",\"4\",\"4999999999999999\",\"VISA LABEL\",\"50\"\r\n");
    Build(dir.file("r.BIN"));
    EXPECT_EQ(nvx::ProcFetch(nvx::BinKeyList), "~05K1~03K2~01K3");
    struct Case {
        const char* account;
        int32_t status;
        int32_t linkMode;
        int32_t wantStatus;
        const char* name;
    } cases[] = {
        {"4", 0, 0, 10, "FOURS"},
        {"4000000000000000", 0, 0, 10, "FOURS"},
        {"40000000000000000", 0, 0, 99, ""},  // longer than the high bound
        {"52", 0, 0, 99, ""},                 // range flagged "0" passed over at status 0
        {"52", 1, 0, 11, "SKIP"},
        {"5299", 1, 0, 99, ""},               // longer than the two-digit high bound
        {"7123", 1, 0, 99, ""},               // t = 5 only in link mode 2
        {"7123", 1, 2, 11, "FIVES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        nvx::ProcStoreNum(c.linkMode, nvx::LinkMode);
        Text account = c.account;
        int32_t index = 9, status = c.status;
        nvx::BinTableLookup(account, index, status);
        EXPECT_EQ(status, c.wantStatus);
        EXPECT_EQ(nvx::ProcFetch(nvx::CardName), c.name);
    }
    nvx::ProcStoreNum(0, nvx::LinkMode);
    Text account = "52";
    int32_t index = 0, status = 1;
    nvx::BinTableLookup(account, index, status);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(nvx::ProcFetch(nvx::BinLabel), "LBL");
    EXPECT_EQ(nvx::ProcFetch(nvx::BinFloorBase + 3), "2500");
    EXPECT_EQ(nvx::ProcFetch(nvx::BinKey), "K2");
    EXPECT_EQ(nvx::ProcFetchNum(nvx::PurchaseCardFlag), -1);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::BinEntryChar), 'D');
}

TEST_F(CardRangeTest, MalformedLinesNeverCrashAndABlankLineEndsTheTable) {
    test::TempDir dir;
    Write("bad.BIN",
          "\"BT\",\"\",\"SHORT\"\r\n"
          "\"BT\",\"\",\"" + Text(300, 'N') + "\",\"VI\",\"1\",\"1\",\"\",\"1\",\"\",\"\",\"\",\"3\",\"3999\r\n"
          "no quotes at all,,,\r\n"
          "\"BT\",\"\",\"AFTER\",\"AF\",\"\",\"02\",\"\",\"1\",\"\",\"\",\"\",\"6\",\"6999\"\r\n");
    Build(dir.file("bad.BIN"));
    Text account = "3123";
    int32_t index = 0, status = 1;
    nvx::BinTableLookup(account, index, status);
    EXPECT_EQ(status, 11);
    EXPECT_EQ(nvx::ProcFetch(nvx::CardName), Text(20, 'N'));
    account = "6123";  // behind the line of empty fields
    status = 1;
    nvx::BinTableLookup(account, index, status);
    EXPECT_EQ(status, 99);
}

TEST_F(CardRangeTest, MoreThanTheTableHoldsKeepsTheFirstRanges) {
    test::TempDir dir;
    Text content;
    for (int i = 0; i < 160; ++i) {
        content += "\"BT\",\"\",\"R" + std::to_string(i) + "\",\"XX\",\"\",\"01\",\"\",\"1\",\"\",\"\",\"\",\"" +
                   std::to_string(1000 + i) + "\",\"" + std::to_string(1000 + i) + "9\"\r\n";
    }
    Write("big.BIN", content);
    Build(dir.file("big.BIN"));
    Text account = "11495";
    int32_t index = 0, status = 1;
    nvx::BinTableLookup(account, index, status);
    EXPECT_EQ(nvx::ProcFetch(nvx::CardName), "R149");
    account = "11505";
    status = 1;
    nvx::BinTableLookup(account, index, status);
    EXPECT_EQ(status, 99);
}

TEST_F(CardRangeTest, RewriteStoresHostValuesInTheMatchingLineAndRebuilds) {
    test::TempDir dir;
    Write("rw.BIN",
          "\"BT\",\"\",\"ONE\",\"O1\",\"3\",\"01\",\"\",\"1\",\"\",\"\",\"\",\"1\",\"1999\"\r\n"
          "\"BT\",\"\",\"SEVEN\",\"S7\",\"7\",\"02\",\"\",\"1\",\"\",\"\",\"\",\"2\",\"2999\"\r\n");
    nvx::ProcStore(dir.file("rw.BIN"), nvx::BinTableFile);
    Text account = "~A|B|C";
    int32_t index = 7, status = 42;
    nvx::BinTableLookup(account, index, status);
    std::ifstream in(dir.file("rw.BIN"), std::ios::binary);
    Text all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("\"SEVEN\",\"S7\",\"7\",\"02\",\"\",\"1\",\"\",\"\",\"\",\"2\",\"2999\",\"\",\" 42\",\"A\",\"B\",\"C\""),
              Text::npos)
        << all;
    EXPECT_NE(all.find("\"ONE\""), Text::npos);
    Text look = "2345";
    int32_t i2 = 0, s2 = 1;
    nvx::BinTableLookup(look, i2, s2);
    EXPECT_EQ(nvx::ProcFetch(nvx::BinRecord).substr(112, 16), " 42  A    B  C  ");
}

// The rewrite's work copy is a file of its own beside the table: a file
// under the table's fixed work-copy name (another program's work copy) is
// neither emptied nor taken for the table, and nothing is left beside the
// table once it is replaced.
TEST_F(CardRangeTest, RewriteLeavesAFileUnderTheWorkCopyNameAlone) {
    test::TempDir dir;
    Write("rw.BIN",
          "\"BT\",\"\",\"ONE\",\"O1\",\"3\",\"01\",\"\",\"1\",\"\",\"\",\"\",\"1\",\"1999\"\r\n");
    const Text other = nvx::ChangeExtension(dir.file("rw.BIN"));
    Write(other, "another program's work copy\r\n");
    nvx::ProcStore(dir.file("rw.BIN"), nvx::BinTableFile);
    Text account = "~A|B|C";
    int32_t index = 3, status = 42;
    nvx::BinTableLookup(account, index, status);
    std::ifstream in(dir.file("rw.BIN"), std::ios::binary);
    const Text all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("\" 42\",\"A\",\"B\",\"C\""), Text::npos) << all;
    std::ifstream left(other, std::ios::binary);
    EXPECT_EQ(Text((std::istreambuf_iterator<char>(left)), std::istreambuf_iterator<char>()),
              "another program's work copy\r\n");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "a file was left beside the table";
}

// The shipped card-range file numbers its lines with two digits ("01"): the
// host's values for index n reach the line numbered n however it is written,
// and only that line; an index that no line carries changes none.
TEST_F(CardRangeTest, RewriteOfTheShippedFileFindsTheLineOfTheIndex) {
    // Each line as its values (the code first), trailing empty values left
    // out: the rewrite writes every field, the shipped file stops earlier.
    const auto lines = [](const Text& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::vector<Text>> out;
        for (Text l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            std::vector<Text> values;
            for (size_t at = 0; at < l.size();) {
                const size_t close = l.find('"', at + 1);
                values.push_back(l.substr(at + 1, close - at - 1));
                at = close + 2;
            }
            while (!values.empty() && values.back().empty()) values.pop_back();
            out.push_back(values);
        }
        return out;
    };
    const auto shipped = lines(Text(NVX_DATA_DIR) + "/NORVALEX.BIN");
    ASSERT_GE(shipped.size(), 32u);
    struct Case {
        int32_t index;
        size_t line;         // 1-based line that takes the values; 0 for none
        const char* lookup;  // an account of that line's range
    };
    const Case cases[] = {{1, 1, "4000056655665556"}, {9, 9, nullptr}, {10, 10, nullptr},
                          {32, 32, nullptr},          {0, 0, nullptr},
                          // one past the shipped file's last line number
                          {static_cast<int32_t>(shipped.size()) + 1, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        nvx::ResetEngineForTests();
        test::TempDir dir;
        std::filesystem::copy_file(Text(NVX_DATA_DIR) + "/NORVALEX.BIN", dir.file("NORVALEX.BIN"));
        nvx::ProcStore(dir.file("NORVALEX.BIN"), nvx::BinTableFile);
        Text account = "~A|B|C";
        int32_t index = c.index, status = 42;
        nvx::BinTableLookup(account, index, status);
        const auto now = lines(dir.file("NORVALEX.BIN"));
        ASSERT_EQ(now.size(), shipped.size());
        for (size_t n = 0; n < now.size(); ++n) {
            std::vector<Text> expected = shipped[n];
            if (n + 1 == c.line) {
                // The code, then fields 0 to 16: fields 13 to 16 take the values.
                expected.resize(18);
                expected[14] = " 42";
                expected[15] = "A";
                expected[16] = "B";
                expected[17] = "C";
            }
            EXPECT_EQ(now[n], expected) << "line " << n + 1;
        }
        if (c.lookup) {
            Text look = c.lookup;
            int32_t i2 = 0, s2 = 1;
            nvx::BinTableLookup(look, i2, s2);
            EXPECT_EQ(nvx::ProcFetch(nvx::BinRecord).substr(112, 16), " 42  A    B  C  ");
        }
    }
}

TEST_F(CardRangeTest, MissingFileKeepsThePreviousTable) {
    test::TempDir dir;
    Build(Text(NVX_DATA_DIR) + "/NORVALEX.BIN");
    Build(dir.file("missing.BIN"));
    EXPECT_EQ(nvx::ProcFetch(nvx::BinKeyList), "");
    Text account = "4111111111111111";
    int32_t index = 0, status = 1;
    nvx::BinTableLookup(account, index, status);
    EXPECT_EQ(status, 11);
}

// Range file: keys of six characters, " R" and the flag.
TEST_F(CardRangeTest, RangeFileListsKeysAndRanges) {
    test::TempDir dir;
    Write("NORVALEX.RNG",
          "100000 R0\r\n200000 R1\r\n300000 R0\r\n400000 R1\r\n400100 R0\r\n500000 R0\r\n600000 R1\r\n"
          "700000 R0\r\n");
    nvx::ProcStore(dir.path() + "/NORVALEX.", nvx::DataPath);
    test::LoadTestMessages(dir, {{524, "RNG"}});
    int32_t r = 99;
    nvx::RangeTableLookup(r, "250000");  // before the index exists
    EXPECT_EQ(r, 99);
    r = -1;
    nvx::RangeTableLookup(r, "");
    EXPECT_EQ(r, -1);
    struct Case {
        const char* key;
        int32_t want;
    } cases[] = {
        {"250000", 0}, {"200000", 0}, {"100000", 0}, {"300000", 0}, {"350000", 99}, {"150000", 99},
        {"400050", 0}, {"450000", 99}, {"650000", 0}, {"050000", 99}, {"750000", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int32_t res = 99;
        nvx::RangeTableLookup(res, c.key);
        EXPECT_EQ(res, c.want);
    }
}

// Forty ranges from 100000 in steps of 10000, each flag as given; a key
// between the second and the third is decided by the second's flag, which
// a search reads from the file itself (the index holds every third).
Text FortyRanges(char secondFlag) {
    Text file;
    for (int j = 0; j < 40; ++j)
        file += std::to_string(100000 + 10000 * j) + " R" + (j == 1 ? Text(1, secondFlag) : Text("0")) + "\r\n";
    return file;
}

// The forty ranges, all flags 0, as the range file of a fresh data path, its
// table built on them.
void StartFortyRanges(const test::TempDir& dir) {
    std::ofstream("NORVALEX.RNG", std::ios::binary) << FortyRanges('0');
    nvx::ProcStore(dir.path() + "/NORVALEX.", nvx::DataPath);
    test::LoadTestMessages(dir, {{524, "RNG"}});
    int32_t r = -1;
    nvx::RangeTableLookup(r, "");
}

// A search for a key between the second range and the third: 99 (left as
// it was) while the second's flag is 0, 0 once it reads 1.
int32_t SearchBetweenSecondAndThird() {
    int32_t res = 99;
    nvx::RangeTableLookup(res, "115000");
    return res;
}

// Searches follow the range file as it is when they run: a change written
// into the file, the file replaced by one renamed over it, and the file
// removed and put back.
TEST_F(CardRangeTest, SearchesReadTheRangeFileAsItIsNow) {
    test::TempDir dir;
    StartFortyRanges(dir);
    const auto search = SearchBetweenSecondAndThird;
    EXPECT_EQ(search(), 99);
    EXPECT_EQ(search(), 99);
    {
        // Written into the same file, at once: same size, same inode.
        std::fstream f("NORVALEX.RNG", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(FortyRanges('0').find("110000 R0") + 8));
        f.put('1');
    }
    EXPECT_EQ(search(), 0);
    Write("NORVALEX.NEW", FortyRanges('0'));
    std::filesystem::rename("NORVALEX.NEW", "NORVALEX.RNG");
    EXPECT_EQ(search(), 99);
    std::filesystem::remove("NORVALEX.RNG");
    EXPECT_EQ(search(), 99);
    Write("NORVALEX.RNG", FortyRanges('1'));
    EXPECT_EQ(search(), 0);
}

TEST_F(CardRangeTest, MissingRangeFileLeavesResultsUnchanged) {
    test::TempDir dir;
    nvx::ProcStore(dir.path() + "/NONE.", nvx::DataPath);
    int32_t r = -1;
    nvx::RangeTableLookup(r, "");
    r = 99;
    nvx::RangeTableLookup(r, "200000");
    EXPECT_EQ(r, 99);
}

TEST_F(CardRangeTest, UnreadableRangeFileTakesTheFatalErrorPath) {
    test::TempDir dir;
    // A directory opens like a file but cannot be read.
    std::filesystem::create_directory("NORVALEX.RNG");
    nvx::ProcStore(dir.path() + "/NORVALEX.", nvx::DataPath);
    test::LoadTestMessages(dir, {{524, "RNG"}});
    int32_t r = -1;
    EXPECT_THROW(nvx::RangeTableLookup(r, ""), nvx::DLLException);
    EXPECT_NE(nvx::SharedErrorText().find("NXDOSQ2 Line=287"), std::string::npos) << nvx::SharedErrorText();
    EXPECT_EQ(nvx::FreeFileNo(), nvx::kFirstFileNo) << "the range file was closed";
    r = 99;
    nvx::RangeTableLookup(r, "200000");
    EXPECT_EQ(r, 99);
}

}  // namespace

// The keys a search of a range file may meet: every listed key, the keys
// either side of it, keys before the first and after the last, shorter and
// longer keys and the empty key.
std::vector<Text> EdgeKeys(const Text& file) {
    std::vector<Text> keys{"", "0", "000000", "999999", "9999999", "1", "50000", "5000000"};
    size_t at = 0;
    while (at < file.size()) {
        size_t nl = file.find('\n', at);
        if (nl == Text::npos) nl = file.size();
        const Text key = file.substr(at, file.find(' ', at) - at);
        at = nl + 1;
        if (key.empty() || key.size() > 9) continue;
        keys.push_back(key);
        const long n = std::stol(key);
        for (long d : {-1L, 1L}) {
            Text k = std::to_string(n + d);
            if (k.size() < key.size()) k.insert(0, key.size() - k.size(), '0');
            keys.push_back(k);
        }
        keys.push_back(key.substr(0, key.size() - 1));
    }
    return keys;
}

// A pass's searches, read from its copy in memory, find what searches that
// read the file each time find: over the shipped range file, files of many
// records, one whose last line has no line end, and one of a single line.
TEST_F(CardRangeTest, APassFindsWhatSearchesOfTheFileFind) {
    const Text shipped = test::ReadFile(Text(NVX_DATA_DIR) + "/NORVALEX.RNG");
    ASSERT_FALSE(shipped.empty());
    Text many;
    for (int j = 0; j < 400; ++j) many += std::to_string(100000 + 1000 * j) + " R" + std::to_string(j % 3 == 0) + "\r\n";
    const Text files[] = {shipped, FortyRanges('1'), FortyRanges('0'), many,
                          "100000 R0\r\n200000 R1\r\n300000 R0", "500000 R1\r\n"};
    for (const Text& file : files) {
        SCOPED_TRACE(file.substr(0, 40));
        nvx::ResetEngineForTests();
        test::TempDir dir;
        Write("NORVALEX.RNG", file);
        nvx::ProcStore(dir.path() + "/NORVALEX.", nvx::DataPath);
        test::LoadTestMessages(dir, {{524, "RNG"}});
        int32_t r = -1;
        nvx::RangeTableLookup(r, "");
        const std::vector<Text> keys = EdgeKeys(file);
        std::vector<int32_t> outside;
        int listed = 0;
        for (const Text& key : keys) {
            int32_t res = 99;
            nvx::RangeTableLookup(res, key);
            outside.push_back(res);
            listed += res == 0;
        }
        EXPECT_GT(listed, 0) << "some key of the file is listed";
        EXPECT_LT(listed, static_cast<int>(keys.size())) << "some key is not";
        const nvx::RangeSearchPass pass;
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(keys[i]);
            int32_t res = 99;
            nvx::RangeTableLookup(res, keys[i]);
            EXPECT_EQ(res, outside[i]);
        }
    }
}

// Within a pass the range file is the one of the pass's first search: a
// change written into it or a file renamed over it is read by the searches
// after the pass, not by the rest of the pass.
TEST_F(CardRangeTest, APassReadsTheFileAsItStoodAtItsFirstSearch) {
    test::TempDir dir;
    StartFortyRanges(dir);
    const auto search = SearchBetweenSecondAndThird;
    {
        const nvx::RangeSearchPass pass;
        EXPECT_EQ(search(), 99);
        {
            std::fstream f("NORVALEX.RNG", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(FortyRanges('0').find("110000 R0") + 8));
            f.put('1');
        }
        EXPECT_EQ(search(), 99);
        {
            const nvx::RangeSearchPass inner;
            EXPECT_EQ(search(), 99) << "a nested pass goes on with the copy";
        }
        EXPECT_EQ(search(), 99);
    }
    EXPECT_EQ(search(), 0);
    {
        const nvx::RangeSearchPass pass;
        EXPECT_EQ(search(), 0);
        Write("NORVALEX.NEW", FortyRanges('0'));
        std::filesystem::rename("NORVALEX.NEW", "NORVALEX.RNG");
        EXPECT_EQ(search(), 0);
    }
    EXPECT_EQ(search(), 99);
    {
        const nvx::RangeSearchPass pass;
        std::filesystem::remove("NORVALEX.RNG");
        EXPECT_EQ(search(), 99);
        Write("NORVALEX.RNG", FortyRanges('1'));
        EXPECT_EQ(search(), 99) << "the pass began with no file";
    }
    EXPECT_EQ(search(), 0);
}
