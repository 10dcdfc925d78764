/*
 * Checks when a retry question gets an answer and how a response text is classed. AskRetry returns
 * -1 to try again and 0 to give up, and gives up at once when the console cannot answer. Keys come
 * from a file played as number 8, and the message texts have to be loaded before a question or a
 * classification.
 */
#include "core/message_table.h"
#include "core/retry_question.h"
#include "runtime_test_support.h"
#include "support/key_file.h"

using namespace nvx;

namespace {

class RetryQuestionTest : public test::RuntimeTest {
  protected:
    // The prefix "Q." leads to the two files written here. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void LoadMessages() {
        test::WriteFile("Q.MSG",
                        "1,\"x\"\n104,\"NO ANSWER\"\n106,\"CANCELLED\"\n146,\"Error\"\n"
                        "168,\"LINE LOST\"\n172,\"TIMED OUT\"\n200,\"Try again\"\n657,\"LINK\"\n");
        test::WriteFile("Q.MSH", "");
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore("Q.", FilePrefix);
        ASSERT_EQ(MessageText(0), "");
    }
    void KeyFile(const std::string& keys) {
        ASSERT_TRUE(test::PlayKeysFromFile(keys, 8));
    }
};

TEST_F(RetryQuestionTest, TheLibraryNeverRetries) {
    LoadMessages();
    int32_t answer = 5;
    // A negative code is turned into text for the slot: -53 becomes "Error 53". The answer starts
    // at 5, so 0 must have been set by the call.
    AskRetry(-53, 0, answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ProcFetch(FileErrorText), "Error 53");
    answer = 5;
    AskRetry(200, 0, answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ProcFetch(FileErrorText), "Error 53") << "a positive code leaves slot 294";
}

TEST_F(RetryQuestionTest, ConsoleAnswersComeFromTheKeyFile) {
    LoadMessages();
    ProcStore("YN", AnswerLetters);
    ProcStoreNum(-1, ConsoleMode);
    struct Case {
        std::string keys;
        int32_t flag;
        // Lower case counts, and a key that is no answer is passed over: in "xY" the Y decides.
        // With flag 1, "YN" gives 0 although Y comes first.
        int32_t answer;
    } cases[] = {
        {"y", 0, -1}, {"N", 0, 0}, {"|", 0, 0}, {"xY", 0, -1}, {"YN", 1, 0}, {"", 0, 0},
        // A file that ends inside an extended key, or in keys that answer
        // nothing, ends the question as ESC would.
        {std::string(1, '\x80'), 0, 0}, {"x\n# comment\n", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t eight = 8;
        // The key file of the case before still holds number 8 and has to be closed before the
        // next one is played under it.
        CloseFileNo(eight);
        KeyFile(c.keys);
        int32_t answer = 5;
        AskRetry(200, c.flag, answer);
        EXPECT_EQ(answer, c.answer) << c.keys;
    }
    // The console switched on but suppressed: no question.
    ProcStoreNum(-1, ConsoleSuppressed);
    int32_t eight = 8;
    CloseFileNo(eight);
    KeyFile("Y");
    int32_t answer = 5;
    AskRetry(200, 0, answer);
    EXPECT_EQ(answer, 0);
}

// The callback is a plain function with no argument for a target, so the questions go to a static
// list. It outlives a test and must be cleared before use.
std::vector<std::string>& Questions() {
    static std::vector<std::string> q;
    return q;
}
int CollectQuestion(const char* text) {
    Questions().push_back(text);
    return 0;
}

// Once the key file has given its last key, nobody is left to answer: every
// later question answers as without the console, at once, and is not shown.
TEST_F(RetryQuestionTest, AnExhaustedKeyFileAnswersAsWithoutTheConsole) {
    LoadMessages();
    ProcStore("YN", AnswerLetters);
    ProcStoreNum(-1, ConsoleMode);
    KeyFile("Y");
    // The Y is still unread here. The question below uses it up, and from then on the console
    // cannot answer.
    EXPECT_TRUE(ConsoleCanAnswer());
    int32_t answer = 5;
    AskRetry(200, 0, answer);
    EXPECT_EQ(answer, -1);
    EXPECT_FALSE(ConsoleCanAnswer());
    Questions().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&CollectQuestion));
    for (int32_t flag : {0, 1}) {
        answer = 5;
        AskRetry(200, flag, answer);
        EXPECT_EQ(answer, 0);
    }
    SetRequestNotification(0, nullptr);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(Questions().empty()) << "no question was put: " << Questions().front();
    // Without key playback, or with the console off, nobody answers either.
    KeyFile("Y");
    ProcStoreNum(0, KeyFileInput);
    EXPECT_FALSE(ConsoleCanAnswer());
    // Playback goes back on so that the next check depends on the console switch alone.
    ProcStoreNum(-1, KeyFileInput);
    ProcStoreNum(0, ConsoleMode);
    EXPECT_FALSE(ConsoleCanAnswer());
}

TEST_F(RetryQuestionTest, ClassifyEscTimeout) {
    LoadMessages();
    LogToFile();
    struct Case {
        std::string response;
        int32_t entry;
        int32_t result;
    } cases[] = {
        {"CANCELLED", 0, -1},      {"NO ANSWER from host", 0, 2},
        {"LINE LOST", 0, 0},       {"LINE LOST", -1, 1},
        {"TIMED OUT", 1, 1},       {"LINK down", 1, 1},
        {"LINK DATA error", 1, 0}, {"APPROVED", 1, 0},
    };
    for (const Case& c : cases) {
        ProcStore(c.response, ResponseText);
        // The variable carries a value in and the class out, and the entry value matters: "LINE
        // LOST" gives 0 from 0 but 1 from -1.
        int32_t v = c.entry;
        ClassifyEscTimeout(v);
        EXPECT_EQ(v, c.result) << c.response << " " << c.entry;
        EXPECT_EQ(ProcFetchNum(EscTimeoutClass), c.result);
    }
    EXPECT_NE(Log().find("Esctimo:-1"), std::string::npos);
    // A number that is not negative is logged with a blank where the minus sign would be.
    EXPECT_NE(Log().find("Esctimo: 2"), std::string::npos);
}

}  // namespace
