// The answer writer and the request-file interface, on real answer and
// request files in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch_files_fixture.h"
#include "core/dispatcher.h"

namespace {

namespace fs = std::filesystem;

// The engine takes the module as a plain function pointer, so the count has to live outside the
// fixture. It outlasts each test, which is why SetUp sets it back to zero.
int gStatusCalls = 0;

// The operation asked for arrives in a slot, not as an argument. Operation 14 is counted and left
// without an answer.
void StatusModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 14) ++gStatusCalls;
}

class AnswerWriter : public batchfiles::BatchFilesTest {
  protected:
    void SetUp() override {
        BatchFilesTest::SetUp();
        nvx::RegisterProcessorModule(batchfiles::kTestProcessor, &StatusModule);
        nvx::ProcStoreNum(batchfiles::kTestProcessor, nvx::ProcessorCode);
        gStatusCalls = 0;
        // These are defaults for the tests below. A case that needs another mode or no answer file
        // stores its own value after SetUp has run.
        nvx::ProcStoreNum(-1, nvx::RequestInterfaceMode);
        nvx::ProcStoreNum(2, nvx::RequestSource);
        nvx::ProcStore(dir.file("NORVA001.ANS"), nvx::AnswerFileName);
        Request(R"("C1","4111111111111111","1210","12.50")");
    }
    std::string Answers() { return test::ReadFile(dir.file("NORVA001.ANS")); }
};

struct AnswerCase {
    const char* name;
    const char* flag;
    const char* text;
    const char* code;
    int32_t mode;       // slot 212
    int32_t store;      // the caller's store flag
    int32_t recordKey;  // slot 416
    const char* file;   // what the answer file holds afterwards
    // The answer flag's slot after the call. It differs from the flag put in only for "BT", where
    // "Q" becomes "Y" in the slot as well as in the file.
    const char* slotFlag;
};

// Padding counts the text before its quotes are doubled: "OK" gets four blanks to reach six
// characters, while SAY "HI" already has eight and gets none. With the store flag set, the line
// expected is the request's four values filled up with empty ones, and no flag or text.
const AnswerCase kAnswers[] = {
    {"DeclinedAnswerIsPaddedToSixCharacters", "N", "OK", "C1", -1, 0, 0, "\"N\",\"OK    \"\r\n",
     "N"},
    {"QuotesInTheTextAreDoubled", "N", "SAY \"HI\"", "C1", -1, 0, 0, "\"N\",\"SAY \"\"HI\"\"\"\r\n",
     "N"},
    {"BatchTransmitAnswersYesWhateverItsFlag", "Q", "SENT", "BT", -1, 0, 0, "\"Y\",\"SENT  \"\r\n",
     "Y"},
    {"StoreFlagAppendsOnlyTheRequest", "N", "OK", "C1", -1, -1, 0,
     "\"C1\",\"4111111111111111\",\"1210\",\"12.50\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
     "\"\",\"\",\"\",\"\","
     "\"\",\"\",\"\",\"\",\"\"\r\n",
     "N"},
    {"ModeNineWritesNothing", "N", "OK", "C1", 9, 0, 0, "", "N"},
    {"RecordKeyFollowsWhenAsked", "N", "OK", "U1", -1, 0, -1,
     "\"N\",\"OK    \",\"<RCB>0000007\"\r\n", "N"},
};

class AnswerRecords : public AnswerWriter, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerRecords, AnswerFileHoldsTheRecord) {
    const AnswerCase& c = GetParam();
    // Replaces only the request code; the card, date and amount stay as SetUp's request left them.
    nvx::ProcStore(c.code, nvx::RequestText);
    nvx::ProcStore(c.flag, nvx::AnswerFlag);
    nvx::ProcStore(c.text, nvx::AnswerText);
    nvx::ProcStoreNum(c.mode, nvx::RequestInterfaceMode);
    nvx::ProcStoreNum(c.recordKey, nvx::AddRecordKey);
    // The key is stored in every case, but only the row that asks for it finds it in the record
    // and its slot emptied afterwards.
    nvx::ProcStore("0000007", nvx::RecordKey);
    int32_t ok = 0;
    nvx::WriteAnswer(ok, c.store);
    const std::string answers = Answers();
    // The store flag's line is the request with its extension.
    if (c.store != 0)
        EXPECT_EQ(answers.substr(0, std::string(c.file).size()), c.file);
    else
        EXPECT_EQ(answers, c.file);
    EXPECT_EQ(nvx::ProcFetch(nvx::AnswerFlag), c.slotFlag);
    // A flag that was set is not judged again.
    EXPECT_EQ(gStatusCalls, 0);
    if (c.recordKey != 0) EXPECT_EQ(nvx::ProcFetch(nvx::RecordKey), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerRecords, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) {
                             // The test framework accepts only letters, digits and underscores
                             // here, and no name twice, so a new row needs such a name.
                             return std::string(i.param.name);
                         });

TEST_F(AnswerWriter, WithoutAnAnswerFileOnlyTheSlotsChange) {
    nvx::ProcStore(std::string(), nvx::AnswerFileName);
    nvx::ProcStore("N", nvx::AnswerFlag);
    nvx::ProcStore("DECLINED", nvx::AnswerText);
    int32_t ok = 0;
    nvx::WriteAnswer(ok, 0);
    EXPECT_EQ(nvx::ProcFetch(nvx::AnswerFlag), "N");
    EXPECT_FALSE(fs::exists(dir.file("NORVA001.ANS")));
}

// ---- Request files -----------------------------------------------------------

class RequestFiles : public AnswerWriter {
  protected:
    void SetUp() override {
        // Must come first: it creates the set-up used below and names an answer file, which the
        // last line here clears again.
        AnswerWriter::SetUp();
        fs::create_directory(dir.file("req"));
        nvx::ProcStore(dir.file("req") + "/", nvx::RequestDir);
        // Puts station 950 out of range, while the low numbers the tests use stay within it.
        nvx::ProcStoreNum(900, nvx::HighestRequestNumber);
        nvx::ProcStore(std::string(), nvx::AnswerFileName);
    }
    std::string In(const std::string& name) const { return dir.file("req/" + name); }
    void Drop(const std::string& name, const std::string& content) const {
        test::WriteFile(In(name), content);
    }
};

TEST_F(RequestFiles, MalformedFilesAreAnsweredAndRemovedOnTheWay) {
    Drop("NORVA001.REQ", "\"UI\",\"0\"\r\n");
    // This also ends inside an open value, but at two characters it is answered as too short, not
    // left waiting like the longer unfinished request in the next test.
    Drop("NORVA002.REQ", "\"U");
    Drop("NORVAX03.REQ", "\"UI\",\"0\"\r\n");
    Drop("NORVA950.REQ", "\"UI\",\"0\"\r\n");
    std::string name;
    int32_t last = 0;
    nvx::NextRequestFile(name, last);
    EXPECT_EQ(name, In("NORVA001.REQ"));
    // The three refused files are gone by the time the call returns, so the one served counts as
    // the last.
    EXPECT_EQ(last, -1);
    EXPECT_TRUE(fs::exists(In("NORVA001.REQ")));
    struct Gone {
        const char* request;
        const char* answer;
        const char* record;
    } gone[] = {
        {"NORVA002.REQ", "NORVA002.ANS", "\"N\",\"ENTRY TOO SHORT\"\r\n"},
        {"NORVAX03.REQ", "NORVAX03.ANS", "\"N\",\"INVALID STATIONX03\"\r\n"},
        {"NORVA950.REQ", "NORVA950.ANS", "\"N\",\"INVALID STATION950\"\r\n"},
    };
    for (const Gone& g : gone) {
        SCOPED_TRACE(g.request);
        EXPECT_FALSE(fs::exists(In(g.request)));
        EXPECT_EQ(test::ReadFile(In(g.answer)), g.record);
    }
}

// A file its writer has not finished (it ends inside a value) waits: it is
// neither served with a cut amount nor answered and removed, and it is
// taken once its value is closed.
TEST_F(RequestFiles, HalfWrittenFileWaitsUntilItIsComplete) {
    const std::string half = R"("C1","4111111111111111","1210","12.5)";
    Drop("NORVA003.REQ", half);
    // A complete value whose doubled quotes stand right before the closing one. It must not be
    // taken for an unfinished file.
    Drop("NORVA005.REQ", "\"SAY \"\"HI\"\"\"\r\n");
    std::string name;
    int32_t last = 0;
    nvx::NextRequestFile(name, last);
    EXPECT_EQ(name, In("NORVA005.REQ"));
    // The waiting file does not count as one still to come.
    EXPECT_EQ(last, -1);
    EXPECT_EQ(test::ReadFile(In("NORVA003.REQ")), half);
    EXPECT_FALSE(fs::exists(In("NORVA003.ANS")));
    // With this file gone, the second call can only return the completed one.
    fs::remove(name);
    // The rest closes the value, turning 12.5 into "12.50".
    test::WriteFile(In("NORVA003.REQ"), half + "0\"\r\n");
    nvx::NextRequestFile(name, last);
    EXPECT_EQ(name, In("NORVA003.REQ"));
    EXPECT_EQ(last, -1);
}

TEST_F(RequestFiles, FilesComeOneByOneWithTheLastOneMarked) {
    Drop("NORVA004.REQ", "\"UI\",\"0\"\r\n");
    Drop("NORVA007.REQ", "\"UI\",\"0\"\r\n");
    struct Step {
        const char* name;
        int32_t last;
    } steps[] = {{"NORVA004.REQ", 0}, {"NORVA007.REQ", -1}, {"", -1}};
    for (const Step& s : steps) {
        std::string name;
        int32_t last = 0;
        nvx::NextRequestFile(name, last);
        // An empty name means no file; passing it through In would give the directory's path
        // instead.
        EXPECT_EQ(name, *s.name ? In(s.name) : std::string());
        EXPECT_EQ(last, s.last);
        // The program that works a file removes it.
        if (!name.empty()) fs::remove(name);
    }
}

}  // namespace
