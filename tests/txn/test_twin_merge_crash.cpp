// Appends that merge a waiting twin, killed with SIGKILL in the middle: after
// the next append every record of every twin and every finished append is in
// the open batch exactly once, and the record whose append was cut short at
// most once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/stored_records.h"
#include "platform/files.h"
#include "txn/txn.h"
#include "txn_test_support.h"

namespace {

class TwinMergeCrash : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        test::WriteFile(dir.file("K.000"), "\"03-05-2003\"\r\n");
    }
    // Appends a sale of the account to the open batch, merging the twin.
    static void Append(const std::string& account) {
        nvx::ProcStore("C1", nvx::RequestText);
        for (int n = 0; n <= 20; ++n) nvx::PutField("", n);
        nvx::ProcStoreNum(1, nvx::AccountField);
        nvx::PutField(account, 1);
        nvx::PutField("10.00", 3);
        int32_t flag = -1;
        nvx::AppendBatchRecord("K.000", flag);
    }
    // A twin written whole, as the offline writer leaves it.
    void WriteTwin(const std::vector<std::string>& tokens) {
        std::string text;
        for (const std::string& t : tokens) text += "\"C1\",\"" + t + "\"\r\n";
        ASSERT_TRUE(platform::WriteFileAtomic(dir.file("K.999"), text));
    }
    size_t Count(const std::string& token) {
        // The appended sales keep their accounts scrambled; they are
        // counted in clear (the clear text is made once per file content).
        const std::string raw = test::ReadFile(dir.file("K.000"));
        if (raw != lastRaw_) {
            lastRaw_ = raw;
            lastClear_ = test::ClearFormBatch(raw);
        }
        const std::string& batch = lastClear_;
        const std::string quoted = "\"" + token + "\"";
        size_t n = 0;
        for (size_t at = batch.find(quoted); at != std::string::npos;
             at = batch.find(quoted, at + 1))
            ++n;
        return n;
    }
    std::string lastRaw_;
    std::string lastClear_;
};

// The process dies at a step of the merge.
void DieAt(int32_t step) {
    static int32_t target = 0;
    if (step < 0) {
        target = -step;
        return;
    }
    if (step == target) ::raise(SIGKILL);
}

TEST_F(TwinMergeCrash, KilledBetweenTheStepsOfAMerge) {
    for (int32_t step : {1, 2}) {
        SCOPED_TRACE(step);
        const std::string t1 = "T" + std::to_string(step) + "a";
        const std::string t2 = "T" + std::to_string(step) + "b";
        const std::string cut = "400000000000000" + std::to_string(step);
        WriteTwin({t1, t2});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DieAt(-step);
            nvx::SetBatchMergeStepHook(&DieAt);
            Append(cut);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const std::string next = "410000000000000" + std::to_string(step);
        Append(next);
        EXPECT_EQ(Count(t1), 1u);
        EXPECT_EQ(Count(t2), 1u);
        EXPECT_EQ(Count(cut), 1u);
        EXPECT_EQ(Count(next), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir.file("K.999")));
    }
}

// A process that keeps appending, with a fresh twin waiting before each
// append, is killed at a random append; the next append sets things right.
TEST_F(TwinMergeCrash, KilledAtRandomAppends) {
    std::mt19937 random(20030305);
    std::vector<std::string> twins;     // written whole: must be there once
    std::vector<std::string> finished;  // appends that returned: once
    std::vector<std::string> started;   // appends begun: at most once
    for (int round = 0; round < 25; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int killAt = static_cast<int>(random() % 4) + 1;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            auto say = [&](const std::string& line) {
                const std::string l = line + "\n";
                if (::write(fds[1], l.data(), l.size()) < 0) ::_exit(3);
            };
            for (int i = 0;; ++i) {
                const std::string tag = std::to_string(round) + "x" + std::to_string(i);
                if (!std::filesystem::exists(dir.file("K.999"))) {
                    std::string text = "\"C1\",\"W" + tag + "a\"\r\n\"C1\",\"W" + tag + "b\"\r\n";
                    if (!platform::WriteFileAtomic(dir.file("K.999"), text)) ::_exit(4);
                    say("T W" + tag + "a");
                    say("T W" + tag + "b");
                }
                const std::string account = "4" + std::string(10 - tag.size(), '0') + tag + "77777";
                say("S " + account);
                Append(account);
                say("F " + account);
            }
        }
        ::close(fds[1]);
        // Kill the child as soon as it says that it begins append number
        // killAt; the kill lands wherever that append has got to.
        std::string heard;
        std::string line;
        int begun = 0;
        char c = 0;
        while (begun < killAt && ::read(fds[0], &c, 1) == 1) {
            heard += c;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind("S ", 0) == 0) ++begun;
            line.clear();
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        while (::read(fds[0], &c, 1) == 1) heard += c;
        ::close(fds[0]);
        size_t at = 0;
        while (at < heard.size()) {
            const size_t end = heard.find('\n', at);
            if (end == std::string::npos) break;
            const std::string said = heard.substr(at, end - at);
            at = end + 1;
            if (said.size() < 3) continue;
            if (said[0] == 'T') twins.push_back(said.substr(2));
            if (said[0] == 'S') started.push_back(said.substr(2));
            if (said[0] == 'F') finished.push_back(said.substr(2));
        }
        // The next append of the engine after the crash.
        const std::string next = "5" + std::string(9, '0') + std::to_string(1000 + round) + "88888";
        Append(next);
        finished.push_back(next);
        for (const std::string& t : twins)
            EXPECT_EQ(Count(t), 1u) << "twin record " << t << " round " << round;
        for (const std::string& f : finished)
            EXPECT_EQ(Count(f), 1u) << "record " << f << " round " << round;
        for (const std::string& s : started)
            EXPECT_LE(Count(s), 1u) << "record " << s << " round " << round;
        EXPECT_FALSE(std::filesystem::exists(dir.file("K.999")));
        if (HasFailure()) break;
    }
}

}  // namespace
