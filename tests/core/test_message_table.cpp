/*
 * Exercises the message table, which is filled from two files named by ProgramDir and FilePrefix,
 * first .MSG and then .MSH. MessageText does three jobs by the sign of its number: 0 loads the
 * files, a positive number looks a text up, and a negative one replaces that message with what
 * ResultText holds. The load must come before a replacement. A load answers with an empty text, or
 * with the name of a file it could not find, and a table that cannot take an entry throws and
 * leaves its figures in FileErrorText.
 */
#include "core/message_table.h"
#include "core/runtime_error.h"
#include "core/text_services.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class MessageTableTest : public test::RuntimeTest {
  protected:
    void UseFixtures(const std::string& prefix) {
        ProcStore(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/", ProgramDir);
        ProcStore(prefix, FilePrefix);
    }
    void UseScratch(const std::string& prefix) {
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore(prefix, FilePrefix);
    }
};

TEST_F(MessageTableTest, PrimaryThenSecondaryFile) {
    UseFixtures("MSGTEST.");
    EXPECT_EQ(MessageText(0), "");
    struct Case {
        int32_t n;
        std::string text;
    } cases[] = {
        {1, "Approved"},
        {12, "ell"},  // no quotes: first and last character dropped all the same
        {13, std::string(127, 'x')},
        {101, "Sale again"},  // the secondary file wins
        {122, "Record"},
        {7, "Seven"},  // a negative number is stored as its absolute value
        {32, "Thirty-two"},
        {900, "Operations"},
        {440, "$ Amount"},
        {2, "msg# 2"},
        {1050, "msg# 1050"},
        {1051, "msg# 1051"},
        {99999, "msg# 99999"},
    };
    for (const Case& c : cases) EXPECT_EQ(MessageText(c.n), c.text) << c.n;
    // Every line numbered 0 (or not numbered) sets the answer letters; the last wins.
    EXPECT_EQ(ProcFetch(AnswerLetters), "JN");
    // The help file shares the directory and prefix of the message files.
    EXPECT_EQ(MessageHelpFileName(), std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/MSGTEST.HLP");
    // A second load changes nothing.
    EXPECT_EQ(MessageText(0), "msg# 0");
    EXPECT_EQ(MessageText(101), "Sale again");
}

TEST_F(MessageTableTest, ReplacementTakesSlot301) {
    UseFixtures("MSGTEST.");
    MessageText(0);
    ProcStore("EUR Amount", ResultText);
    EXPECT_EQ(MessageText(-440), "");
    EXPECT_EQ(MessageText(440), "EUR Amount");
    EXPECT_EQ(MessageText(122), "Record");
}

// A message replaced again and again keeps one entry: the table never fills
// up however often it is replaced, and the entries beside it stay whole
// whether the new text is shorter, as long, or longer than the old one.
TEST_F(MessageTableTest, RepeatedReplacementsStayInPlace) {
    UseFixtures("MSGTEST.");
    MessageText(0);
    const int32_t lengths[] = {10, 3, 0, 127, 200, 1, 60, 127, 9};
    std::string last;
    for (int round = 0; round < 400; ++round) {
        for (int32_t n : {440, 122, 1}) {
            for (int32_t len : lengths) {
                // The letter changes with the round and the number ends the text, so a stale text
                // or one from a neighbouring message shows up. With length 127 and message 440 the
                // text has 130 characters and is cut to the limit.
                last = std::string(static_cast<size_t>(len), static_cast<char>('a' + round % 26)) +
                       std::to_string(n);
                ProcStore(last, ResultText);
                ASSERT_EQ(MessageText(-n), "") << "round " << round << " length " << len;
                ASSERT_EQ(MessageText(n), LeftText(last, kMessageTextLimit)) << round;
            }
        }
        // These three are not among the replaced numbers, so they must read the same after each
        // round.
        ASSERT_EQ(MessageText(101), "Sale again") << round;
        ASSERT_EQ(MessageText(13), std::string(127, 'x')) << round;
        ASSERT_EQ(MessageText(7), "Seven") << round;
    }
}

TEST_F(MessageTableTest, MissingFilesAreNamedInTheResult) {
    LogToFile();
    UseScratch("NONE.");
    EXPECT_EQ(MessageText(0), dir.path() + "/NONE.MSG");
    EXPECT_EQ(MessageText(1), "msg# 1");
    EXPECT_NE(Log().find("no file:" + dir.path() + "/NONE.MSG"), std::string::npos) << Log();

    ResetEngineForTests();
    test::WriteFile("ONLY.MSG", "5,\"Five\"\n");
    UseScratch("ONLY.");
    // A missing second file is reported by name, yet the messages of the first file stay usable.
    EXPECT_EQ(MessageText(0), dir.path() + "/ONLY.MSH");
    EXPECT_EQ(MessageText(5), "Five");
    EXPECT_EQ(MessageText(1), "msg# 1") << "the first entry is not message 1";
}

TEST_F(MessageTableTest, OverflowIsFatal) {
    struct Case {
        const char* name;
        std::string primary;
        std::string secondary;
        std::string tail;
    } cases[] = {
        {"number out of range", "1,\"A\"\n1051,\"B\"\n", "", " 1 2048 1051 1050"},
        {"block full", "1,\"A\"\n", "", " 1982 98 2048 120 1050"},
        {"replacement before loading", "", "", ""},
    };
    std::string big;
    for (int i = 0; i < 30; ++i)
        big += std::to_string(100 + i) + ",\"" + std::string(98, 'y') + "\"\n";
    cases[1].secondary = big;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        test::WriteFile("OVER.MSG", c.primary);
        test::WriteFile("OVER.MSH", c.secondary);
        UseScratch("OVER.");
        if (c.primary.empty()) {
            ProcStore("text", ResultText);
            EXPECT_THROW(MessageText(-5), DLLException);
            // Before loading the block size is 0, so even 4 characters do not fit. The minus sign
            // takes the place of the blank before a number, hence 0-5.
            EXPECT_EQ(ProcFetch(FileErrorText), "MESSAGES  0 4 0-5 1050");
            continue;
        }
        EXPECT_THROW(MessageText(0), DLLException);
        std::string text = ProcFetch(FileErrorText);
        EXPECT_EQ(text.rfind("MESSAGES ", 0), 0u) << text;
        // Only the end is compared, as the tail leaves out the figures before it.
        EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail) << text;
    }
}

}  // namespace

