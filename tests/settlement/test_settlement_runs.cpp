// Settlement requests through the exported entry of an engine that "I1"
// started on the report fixture: the open batch of letter A is split, packed
// into blocks by the test's module, sent by program "C" to the block host on
// loopback TCP, judged and closed out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <set>

#include "core/message_table.h"
#include "settlement_fixture.h"
#include "support/stored_records.h"

namespace {

using namespace settle_test;

// The request lines of a batch file (the lines that begin with a code).
std::vector<std::string> RequestLines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : TextLines(text))
        if (l.size() > 4 && l[0] == '"' && l[1] >= 'A' && l[1] <= 'Z' && l[3] == '"' && l[4] == ',') out.push_back(l);
    return out;
}

int CountOf(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// Cents of a two-decimal text.
int64_t SettlementRunsCents(const std::string& t) {
    const size_t dot = t.find('.');
    const bool negative = !t.empty() && t[0] == '-';
    const std::string whole = t.substr(negative ? 1 : 0, dot == std::string::npos ? std::string::npos : dot - (negative ? 1 : 0));
    int64_t c = std::stoll(whole.empty() ? "0" : whole) * 100;
    if (dot != std::string::npos) c += std::stoll((t.substr(dot + 1) + "00").substr(0, 2));
    return negative ? -c : c;
}

class SettlementRuns : public SettlementTest {
  protected:
    void HostApprovesAll(int n = 12) {
        for (int k = 0; k < n; ++k) HostAnswers("APPROVED 7700" + std::to_string(10 + k));
    }
    std::vector<std::string> before_;
    void Remember() { before_ = RequestLines(Read("NORVALEV.000")); }
    // Every request line of the batch is in exactly one of the open batch
    // and the archive.
    void ExpectEachRecordOnce() {
        // Both keep the accounts of what they write scrambled; compared in
        // clear.
        const std::vector<std::string> open = RequestLines(test::ClearFormBatch(Read("NORVALEV.000")));
        const std::vector<std::string> archive = RequestLines(test::ClearFormBatch(Read("NORVALEV.303")));
        for (const std::string& r : before_) {
            // Records that occur twice in the batch (two line items) count
            // as many times.
            EXPECT_EQ(CountOf(open, r) + CountOf(archive, r), CountOf(before_, r)) << r;
        }
    }
    std::vector<std::string> Summaries(const std::string& file) {
        std::vector<std::string> out;
        const std::vector<std::string> lines = TextLines(Read(file));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].rfind("\"ST\",", 0) == 0) out.push_back(lines[i] + "\n" + lines[i + 1]);
        return out;
    }
};

TEST_F(SettlementRuns, ApprovedSettlementLeavesTheUntakenRecordsAndArchivesTheRest) {
    Remember();
    HostApprovesAll();
    StartOrFail();
    const std::string merchantBefore = Read("NORVALEV.CTR");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;

    for (const char* work : {"NORVALEV.SW1", "NORVALEV.SW2", "NORVALEV.SW3", "NORVALEV.SCM"})
        EXPECT_FALSE(Exists(work)) << work;
    const std::vector<std::string> open = TextLines(Read("NORVALEV.000"));
    EXPECT_EQ(open.at(0), "\"03-05-2003\"");
    // Only the pre-authorization and the damaged line stay open.
    const std::vector<std::string> stay = RequestLines(Read("NORVALEV.000"));
    ASSERT_EQ(stay.size(), 2u);
    EXPECT_EQ(stay[0].rfind("\"C4\"", 0), 0u);
    ExpectEachRecordOnce();

    const std::vector<std::string> summaries = Summaries("NORVALEV.303");
    ASSERT_EQ(summaries.size(), 1u);
    const std::vector<std::string> fields = test::QuotedValues(TextLines(summaries[0]).at(0));
    const std::vector<std::string> ext = test::QuotedValues(TextLines(summaries[0]).at(1));
    EXPECT_EQ(ext.at(3), "S");
    // The net total is what the blocks carried: sales less returns.
    int64_t sent = 0;
    int returns = 0;
    for (const std::string& piece : packer.pieces) {
        const std::string code = piece.substr(0, 2);
        const int64_t amount = std::stoll(piece.substr(3, piece.find('|', 3) - 3));
        if (code == "C3") {
            sent -= amount;
            ++returns;
        } else if (code == "C1") {
            sent += amount;
        }
    }
    EXPECT_EQ(SettlementRunsCents(fields.at(1)), sent) << summaries[0];
    EXPECT_EQ(SettlementRunsCents(fields.at(4)), -1500) << summaries[0];
    EXPECT_EQ(returns, 1);
    // The host saw the blocks the module built, each at most 200 long.
    ASSERT_EQ(blocks.Frames().size(), packer.blocks.size());
    for (size_t i = 0; i < packer.blocks.size(); ++i) {
        EXPECT_NE(blocks.Frames()[i].find(packer.blocks[i]), std::string::npos) << i;
        EXPECT_LE(packer.blocks[i].size(), 200u);
    }
    // The merchant line took the host's answer.
    const std::string merchantAfter = Read("NORVALEV.CTR");
    EXPECT_NE(merchantAfter, merchantBefore);
    EXPECT_NE(merchantAfter.find("APPROVED"), std::string::npos) << merchantAfter;
}

// Block rules of the settlement loop, with the module's answers.
struct BlockCase {
    const char* name;
    std::vector<std::string> op19;  // operation 19's results in turn
    int queuedBlocks;               // blocks the module queues on its first send
};

class BlockRules : public SettlementRuns, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockRules, BlocksGoOutAsTheRulesSay) {
    const BlockCase& c = GetParam();
    packer.op19Script = c.op19;
    for (int q = 0; q < c.queuedBlocks; ++q) packer.queued.push_back(std::string(200, static_cast<char>('Q' + q)));
    HostApprovesAll(20);
    StartOrFail();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    ASSERT_FALSE(packer.pieces.empty());

    // The pieces of the pass that was sent (after a resend, the second).
    // A resend follows a first block of four pieces that never went out.
    const bool resend = !c.op19.empty() && c.op19[0] == "2";
    const size_t perPass = packer.pieces.size() - (resend ? 4 : 0);
    const std::vector<std::string> pass(packer.pieces.end() - static_cast<long>(perPass), packer.pieces.end());
    std::vector<std::string> expected;
    std::string block;
    for (const std::string& piece : pass) {
        block += piece;
        // A piece that fills the block exactly closes it.
        if (block.size() == 200) {
            expected.push_back(block);
            block.clear();
        }
    }
    if (!block.empty()) expected.push_back(block);
    if (c.queuedBlocks > 0) {
        // The queued blocks follow the block whose answer took them, in order.
        std::vector<std::string> withQueue{expected.at(0)};
        for (int q = 0; q < c.queuedBlocks; ++q) withQueue.push_back(std::string(200, static_cast<char>('Q' + q)));
        withQueue.insert(withQueue.end(), expected.begin() + 1, expected.end());
        expected = withQueue;
    }
    std::vector<std::string> sent;
    for (const std::string& f : blocks.Frames()) sent.push_back(f);
    ASSERT_EQ(sent.size(), expected.size()) << packer.pieces.size() << " pieces, " << packer.blocks.size() << " blocks; first " << packer.blocks.at(0).size();
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(sent[i].find(expected[i]), std::string::npos) << i;
    if (resend) {
        // "2" sends the batch again from its first record.
        EXPECT_EQ(packer.pieces.front(), pass.front());
        EXPECT_EQ(packer.op5, 1);
    }
}

const BlockCase kBlockCases[] = {
    {"FullBlocksCloseAtOnce", {}, 0},
    {"ResendFromTheFirstRecord", {"2"}, 0},
    {"TwoQueuedBlocksInOrder", {}, 2},
};
INSTANTIATE_TEST_SUITE_P(Settlement, BlockRules, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

// Hostile hosts: the letter is not settled and keeps its batch.
struct SettlementRunsRefusalCase {
    const char* name;
    std::vector<std::string> replies;  // bytes after each frame ("" = silence)
    bool summaryN;                     // the close-out records an "N" summary
    int exchanges;                     // starts of the letter's exchange
};

class HostRefuses : public SettlementRuns,
                    public ::testing::WithParamInterface<SettlementRunsRefusalCase> {};

TEST_P(HostRefuses, LetterKeepsItsBatch) {
    const SettlementRunsRefusalCase& c = GetParam();
    // One block carries the whole batch, so that the first answer decides.
    packer.sendProgram = "";
    for (const std::string& r : c.replies) blocks.AnswerNext(r);
    const std::string before = Read("NORVALEV.000");
    StartOrFail();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "N") << answer;
    const std::string after = Read("NORVALEV.000");
    EXPECT_EQ(after.substr(0, before.size()), before);
    const std::vector<std::string> s = Summaries("NORVALEV.000");
    if (c.summaryN) {
        ASSERT_EQ(s.size(), 1u) << after;
        EXPECT_EQ(test::QuotedValues(TextLines(s[0]).at(1)).at(3), "N");
    } else {
        EXPECT_TRUE(s.empty());
    }
    EXPECT_FALSE(Exists("NORVALEV.303"));
    // A refused close-out removes the records that would have stayed open.
    if (c.summaryN) EXPECT_FALSE(Exists("NORVALEV.SW1"));
    EXPECT_EQ(packer.op5, c.exchanges);
}

const std::string kAck(1, peers::kAck);
const SettlementRunsRefusalCase kRefusalCases[] = {
    {"Declines",
     {kAck + peers::Frame("DECLINED 05"), kAck + peers::Frame("DECLINED 05"),
      kAck + peers::Frame("DECLINED 05"), kAck + peers::Frame("DECLINED 05")},
     true,
     1},
    {"StaysSilentAndIsAskedOnce", {"", "", "", "", "", "", "", ""}, false, 2},
    {"AnswersWithAnError",
     {kAck + peers::Frame("ERROR 96"), kAck + peers::Frame("ERROR 96"),
      kAck + peers::Frame("ERROR 96"), kAck + peers::Frame("ERROR 96")},
     false,
     2},
};
INSTANTIATE_TEST_SUITE_P(Settlement, HostRefuses, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<SettlementRunsRefusalCase>& i) {
                             return std::string(i.param.name);
                         });

// The open batch, its archive and every other file the settlement wrote
// hold card data: whatever the process's umask allows, the engine creates
// them for its own user alone.
TEST_F(SettlementRuns, FilesHoldingCardDataAreOwnerOnly) {
    const mode_t umaskBefore = ::umask(022);
    std::set<std::string> copied;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        copied.insert(e.path().filename().string());
    HostApprovesAll();
    StartOrFail();
    const std::string answer = Request("\"ST\"");
    ::umask(umaskBefore);
    ASSERT_EQ(answer.substr(0, 1), "Y") << answer;
    auto mode = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(File(name).c_str(), &st), 0) << name;
        return st.st_mode & 0777;
    };
    // The archive is new, the open batch rewritten.
    EXPECT_EQ(mode("NORVALEV.303"), 0600u);
    EXPECT_EQ(mode("NORVALEV.000"), 0600u);
    // Any file the engine created that holds an account in clear.
    int checked = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || copied.count(name) != 0) continue;
        const std::string text = Read(name);
        if (text.find("4111111111111111") == std::string::npos &&
            text.find("5500000000000004") == std::string::npos)
            continue;
        EXPECT_EQ(mode(name), 0600u) << name;
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

TEST_F(SettlementRuns, EmptyBatchIsNotSentAndAnswersNothingSettled) {
    test::WriteFile(File("NORVALEV.000"), "\"03-05-2003\"\r\n");
    StartOrFail();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer, "N" + nvx::MessageText(675));
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(packer.op18, 0);
}

// The letter's lock held by another process: the settlement and a sale
// that would go to the host are both refused with message 187, and nothing
// reaches the host.
TEST_F(SettlementRuns, LockHeldByAnotherProcessRefusesSettlementAndSale) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Held as a settlement holds it: its mark with the letter.
        nvx::LetterLock lock, mark;
        int error = 0;
        std::string failed;
        const bool held =
            nvx::batchfile::TakeLetterAlone(lock, &mark, File("NORVALEV"), {}, error, failed) ==
            nvx::batchfile::LetterRefusal::None;
        char b = held ? '1' : '0';
        (void)!::write(ready[1], &b, 1);
        (void)!::read(release[0], &b, 1);
        ::_exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_EQ(b, '1');
    HostApprovesAll();
    StartOrFail();
    const std::string locked = nvx::MessageText(187);
    const std::string settle = Request("\"ST\"");
    EXPECT_NE(settle.find(locked), std::string::npos) << settle;
    const std::string sale = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(sale, "N" + locked);
    EXPECT_EQ(host.Accepted(), 0);
    (void)!::write(release[1], &b, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Free again, the letter settles.
    EXPECT_EQ(Request("\"ST\"").substr(0, 1), "Y");
}

// Another process holding one of the letter's locks until told to let go:
// shared as a transaction in flight holds the letter, or exclusively as a
// settlement waiting for it holds its waiting lock.
class LockInAnotherProcess {
  public:
    LockInAnotherProcess(const std::string& path, bool shared) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            nvx::LetterLock lock;
            const bool held = shared ? lock.AcquireShared(path) : lock.Acquire(path);
            char b = held ? '1' : '0';
            (void)!::write(ready_[1], &b, 1);
            (void)!::read(release_[0], &b, 1);
            ::_exit(0);
        }
        char b = 0;
        held_ = ::read(ready_[0], &b, 1) == 1 && b == '1';
    }
    ~LockInAnotherProcess() { Release(); }
    bool Held() const { return held_; }
    void Release() {
        if (child_ <= 0) return;
        char b = 'r';
        (void)!::write(release_[1], &b, 1);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    }

  private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

// A transaction of another process that holds the letter and does not end:
// the settlement waits for it as long as a transaction may take with its
// host, then answers message 187 with the batch untouched and nothing sent.
// Once the transaction has ended the letter settles.
TEST_F(SettlementRuns, SettlementWaitsForATransactionInFlightNoLongerThanOneMayTake) {
    LockInAnotherProcess transaction(File("NORVALEV.SLK"), true);
    ASSERT_TRUE(transaction.Held());
    HostApprovesAll();
    StartOrFail();
    const std::string before = Read("NORVALEV.000");
    const int64_t from = day.MonotonicMs();
    const std::string settle = Request("\"ST\"");
    EXPECT_NE(settle.find(nvx::MessageText(187)), std::string::npos) << settle;
    // Three host time-outs of the settings (2 s each), or ten seconds.
    EXPECT_GE(day.MonotonicMs() - from, 10000);
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(Read("NORVALEV.000"), before);
    EXPECT_NE(LogsAndTraces().find("transactions still in progress"), std::string::npos);
    transaction.Release();
    EXPECT_EQ(Request("\"ST\"").substr(0, 1), "Y");
}

// While a settlement of another process waits for the letter, a sale is
// refused with message 187 at once, leaves no record in the batch and sends
// nothing; afterwards it is approved.
TEST_F(SettlementRuns, SaleIsRefusedWhileASettlementWaitsForTheLetter) {
    LockInAnotherProcess settlement(File("NORVALEV.SLW"), false);
    ASSERT_TRUE(settlement.Held());
    HostApprovesAll();
    StartOrFail();
    const std::string before = Read("NORVALEV.000");
    const std::string sale = R"("C1","4111111111111111","1230","75.00")";
    EXPECT_EQ(Request(sale), "N" + nvx::MessageText(187));
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(Read("NORVALEV.000"), before);
    settlement.Release();
    EXPECT_EQ(Request(sale).substr(0, 1), "Y");
    EXPECT_EQ(host.Accepted(), 1);
}

// A close-out cut short after each of its steps in turn is completed by the
// next process that starts: the batch is settled once, every record is in
// exactly one of the open batch and the archive, and the host saw one
// settlement.
class CrashedCloseOut : public SettlementRuns, public ::testing::WithParamInterface<int> {};

int gSettlementRunsKillAt = 0;
void SettlementRunsKillAtStep(int32_t step) {
    if (step == gSettlementRunsKillAt) ::kill(::getpid(), SIGKILL);
}

TEST_P(CrashedCloseOut, NextStartCompletesIt) {
    Remember();
    HostApprovesAll();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gSettlementRunsKillAt = GetParam();
        nvx::SetCloseOutStepHook(&SettlementRunsKillAtStep);
        StartedEngine::Start("-XF");
        test::SendRequest("\"ST\"");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the close-out has fewer steps";
    const size_t framesSent = blocks.Frames().size();
    EXPECT_TRUE(Exists("NORVALEV.SCM"));

    StartOrFail();
    EXPECT_FALSE(Exists("NORVALEV.SCM"));
    ExpectEachRecordOnce();
    EXPECT_EQ(Summaries("NORVALEV.303").size(), 1u);
    EXPECT_EQ(TextLines(Read("NORVALEV.000")).at(0), "\"03-05-2003\"");
    // A settlement asked now finds nothing more to send.
    EXPECT_EQ(blocks.Frames().size(), framesSent);
}

// A till that was running all along meets the close-out's marker with its
// next sale: it completes the close-out, and the sale goes on as it came
// (the close-out's rollover walks the batch through the slots the sale
// stands in), approved and stored once in the open batch.
TEST_P(CrashedCloseOut, TheNextSaleCompletesItAndGoesOnAsItCame) {
    Remember();
    HostApprovesAll();
    StartOrFail();
    nvx::StopCloserThread();
    nvx::closecom();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        nvx::ResetEngineForTests();
        gSettlementRunsKillAt = GetParam();
        nvx::SetCloseOutStepHook(&SettlementRunsKillAtStep);
        StartedEngine::Start("-XF");
        test::SendRequest("\"ST\"");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the close-out has fewer steps";
    ASSERT_TRUE(Exists("NORVALEV.SCM"));

    const std::string sale = R"("C1","4111111111111111","1230","75.00")";
    EXPECT_EQ(Request(sale).substr(0, 1), "Y");
    EXPECT_FALSE(Exists("NORVALEV.SCM"));
    ExpectEachRecordOnce();
    EXPECT_EQ(Summaries("NORVALEV.303").size(), 1u);
    int stored = 0;
    for (const std::string& line : RequestLines(test::ClearFormBatch(Read("NORVALEV.000"))))
        stored += line.rfind(sale, 0) == 0 ? 1 : 0;
    EXPECT_EQ(stored, 1) << Read("NORVALEV.000");
}

INSTANTIATE_TEST_SUITE_P(Settlement, CrashedCloseOut, ::testing::Range(1, 7));

}  // namespace
