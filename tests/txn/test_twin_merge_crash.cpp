// Appends that merge a waiting twin, killed with SIGKILL in the middle: after
// the next append every record of every twin and every finished append is in
// the open batch exactly once, and the record whose append was cut short at
// most once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/stored_records.h"
#include "txn/batch_append.h"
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
    // How often the record of the token is in the named files together.
    size_t CountIn(const std::vector<std::string>& names, const std::string& token) {
        size_t n = 0;
        for (const std::string& name : names) {
            if (!std::filesystem::exists(dir.file(name))) continue;
            const std::string text = test::ClearFormBatch(test::ReadFile(dir.file(name)));
            const std::string quoted = "\"" + token + "\"";
            for (size_t at = text.find(quoted); at != std::string::npos;
                 at = text.find(quoted, at + 1))
                ++n;
        }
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

// Every step along the twin's path, each in a process killed there: a
// writer's line cut short in the twin, the sale's merge (its marker written,
// the merged text under the twin's name, the batch replaced, the marker
// removed), a writer adding its waiting line to the twin after that, the
// batch changing under the marker, and the next start's ending of the cut
// merge. Once the start has ended it, each record is in exactly one of the
// batch, the twin and what was settled (a settlement takes the batch and
// leaves the twin); after the next sale each is in the batch or settled, once,
// and the batch holds only whole lines.
struct TwinPathCase {
    const char* name;
    int32_t mergeKill;     // the sale's merge dies at this step (-1: it ends)
    bool writerAdds;       // then a writer adds a whole waiting line to the twin
    bool writerCut;        // and a writer dies in the middle of its line
    bool batchChanges;     // then the batch's records are settled away under the marker
    int32_t endKill;       // the next start dies at this step of ending the merge (-1: none)
    bool writerAddsAfter;  // and a writer adds another line before the start after it
};

const TwinPathCase kTwinPath[] = {
    {"WriterCutInItsLine", -1, true, true, false, -1, false},
    {"MarkerWritten", nvx::MergeMarkerWritten, true, false, false, -1, false},
    {"TwinWritten", nvx::MergeTwinWritten, false, false, false, -1, false},
    {"TwinWrittenThenALineAdded", nvx::MergeTwinWritten, true, false, false, -1, false},
    {"TwinWrittenThenALineAddedAndOneCut", nvx::MergeTwinWritten, true, true, false, -1, false},
    {"EndingKilledOnceTheTwinIsClean", nvx::MergeTwinWritten, true, true, false,
     nvx::EndTwinCleaned, true},
    {"EndingKilledOnceTheTwinIsTheBatch", nvx::MergeTwinWritten, true, false, false,
     nvx::EndBatchReplaced, true},
    {"EndingKilledBeforeItsMarkerGoes", nvx::MergeTwinWritten, true, false, false,
     nvx::EndMarkerRemoved, false},
    {"BatchReplaced", nvx::MergeBatchReplaced, true, false, false, -1, false},
    {"BatchReplacedEndingKilled", nvx::MergeBatchReplaced, true, false, false,
     nvx::EndMarkerRemoved, true},
    {"MarkerRemoved", nvx::MergeMarkerRemoved, true, false, false, -1, false},
    {"BatchChanged", nvx::MergeTwinWritten, true, false, true, -1, false},
    {"BatchChangedEndingKilledOnceAppended", nvx::MergeTwinWritten, true, false, true,
     nvx::EndLinesAppended, true},
    {"BatchChangedEndingKilledOnceSetAside", nvx::MergeTwinWritten, true, false, true,
     nvx::EndTwinSetAside, true},
};

// The writer of waiting lines: appends text to the twin, creating it.
void AddToTwin(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

int32_t gTwinPathKill = -1;
void KillAtTwinPathStep(int32_t step) {
    if (step == gTwinPathKill) ::raise(SIGKILL);
}

// Runs what in a child process that dies with SIGKILL at the step of the
// twin's path, or (step -1) in what itself when dies is set; else it ends.
void InChildKilledAt(int32_t step, const std::function<void()>& what, bool dies = false) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (step >= 0) {
            gTwinPathKill = step;
            nvx::SetBatchMergeStepHook(&KillAtTwinPathStep);
        }
        what();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (step >= 0 || dies)
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "no step " << step << ", status " << status;
    else
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Every line of the text is whole: ended and with its quotes closed.
bool WholeLines(const std::string& text) {
    if (!text.empty() && text.back() != '\n') return false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(end), '"') %
                2 !=
            0)
            return false;
        at = end + 1;
    }
    return true;
}

TEST_F(TwinMergeCrash, KilledAtEveryStepOfTheTwinPath) {
    int round = 0;
    for (const TwinPathCase& c : kTwinPath) {
        SCOPED_TRACE(c.name);
        ++round;
        const std::string r = (round < 10 ? "0" : "") + std::to_string(round);
        for (const char* ext : {"999", "TWM", "TWX", "STL"})
            std::filesystem::remove(dir.file(std::string("K.") + ext));
        test::WriteFile(dir.file("K.000"), "\"03-05-2003\"\r\n");
        const std::string earlier = "42000000000000" + r;
        const std::string sale = "43000000000000" + r;
        const std::string next = "44000000000000" + r;
        Append(earlier);
        WriteTwin({"A" + r, "B" + r});
        std::vector<std::string> once = {earlier, "A" + r, "B" + r};

        InChildKilledAt(c.mergeKill, [&] { Append(sale); });
        // A sale killed before its merged text was written is not there;
        // once it is written, the sale is there once.
        const bool saleOnce = c.mergeKill != nvx::MergeMarkerWritten;
        if (c.writerAdds) {
            AddToTwin(dir.file("K.999"), "\"C1\",\"C" + r + "\"\r\n");
            once.push_back("C" + r);
        }
        if (c.writerCut) {
            const auto cut = [&] {
                AddToTwin(dir.file("K.999"), "\"C1\",\"D" + r);
                ::raise(SIGKILL);
            };
            InChildKilledAt(-1, cut, true);
        }
        if (c.batchChanges) {
            // Settled away: the records to the settled file, the batch left
            // with its date line.
            const std::string batch = test::ReadFile(dir.file("K.000"));
            const size_t dateEnd = batch.find('\n') + 1;
            test::WriteFile(dir.file("K.STL"), batch.substr(dateEnd));
            test::WriteFile(dir.file("K.000"), batch.substr(0, dateEnd));
        }
        if (c.endKill >= 0)
            InChildKilledAt(c.endKill, [&] { nvx::CompleteTwinMerge(dir.file("K.000")); });
        if (c.writerAddsAfter) {
            AddToTwin(dir.file("K.999"), "\"C1\",\"E" + r + "\"\r\n");
            once.push_back("E" + r);
        }

        // The start ends the cut merge: no record is both in the batch and
        // waiting in the twin, nor both settled and anywhere else.
        nvx::CompleteTwinMerge(dir.file("K.000"));
        EXPECT_FALSE(std::filesystem::exists(dir.file("K.TWM")));
        const std::vector<std::string> everywhere = {"K.000", "K.999", "K.STL"};
        for (const std::string& t : once)
            EXPECT_EQ(CountIn(everywhere, t), 1u) << "after the start: " << t;
        EXPECT_EQ(CountIn(everywhere, sale), saleOnce ? 1u : 0u)
            << "after the start: the killed sale";

        Append(next);
        once.push_back(next);
        const std::vector<std::string> stored = {"K.000", "K.STL"};
        for (const std::string& t : once)
            EXPECT_EQ(CountIn(stored, t), 1u) << "after the next sale: " << t;
        EXPECT_EQ(CountIn(stored, sale), saleOnce ? 1u : 0u)
            << "after the next sale: the killed sale";
        EXPECT_FALSE(std::filesystem::exists(dir.file("K.999")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("K.TWM")));
        EXPECT_TRUE(WholeLines(test::ReadFile(dir.file("K.000"))))
            << test::ReadFile(dir.file("K.000"));
        if (HasFailure()) break;
    }
}

}  // namespace
