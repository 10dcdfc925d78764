// The rewrite of a batch on disk: the change a void remembered applied after
// its approval, a rewrite killed at random points, and a rewrite and an
// append of the same batch from two processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch_files_fixture.h"
#include "batch/batch_rewrite.h"
#include "support/file_contents.h"
#include "support/stored_records.h"

namespace {

using batchfiles::ChangedLines;
using nvx::batchfile::Result;
using batchfiles::RawLines;

// The batches of these tests are rewritten whole again and again, each
// rewrite synced: in memory, a busy disk does not stretch them out.
class BatchRewrite : public batchfiles::BatchFilesTest {
  protected:
    BatchRewrite() : BatchFilesTest(test::TempDir::Medium::Memory) {}
    int32_t Search(const std::string& line, const std::string& code, int32_t flag = -1) {
        Request(line);
        nvx::FindBatchTransaction(flag, code);
        return flag;
    }
};

TEST_F(BatchRewrite, ApprovedVoidMarksItsSaleSoASecondVoidIsRefused) {
    const std::string sale = R"("C2","4111111111111111","1210","12.50")";
    ASSERT_EQ(Search(sale, "C2"), -1);
    EXPECT_EQ(Batch("A"), Fixture("A"));
    ASSERT_EQ(nvx::CommitRememberedChanges("").kind, Result::Done);
    // The sale's extension is marked, and its line is written back with the
    // account scrambled, as every batch write stores it; read in clear it
    // is the line it was.
    ASSERT_EQ(ChangedLines(Fixture("A"), test::ClearFormBatch(Batch("A"))), std::vector<int>{3});
    EXPECT_NE(RawLines(Batch("A"))[1].find(",\"eE"), std::string::npos);
    EXPECT_NE(RawLines(Batch("A"))[2].find("\"V123456\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEA.WRK")));
    EXPECT_EQ(Search(sale, "C2"), 0);
    // Nothing is left to apply.
    EXPECT_EQ(nvx::CommitRememberedChanges("").kind, Result::Unchanged);
}

TEST_F(BatchRewrite, LinesAppendedBeforeTheChangeIsAppliedAreKept) {
    ASSERT_EQ(Search(R"("C2","4111111111111111","1210","12.50")", "C2"), -1);
    Request(R"("C1","4222222222222","1210","1.00")");
    int32_t append = -1;
    nvx::AppendBatchRecord("NORVALEA.000", append);
    const std::string appended = Batch("A").substr(Fixture("A").size());
    ASSERT_FALSE(appended.empty());
    ASSERT_EQ(nvx::CommitRememberedChanges("NORVALEA.000").kind, Result::Done);
    const std::string now = Batch("A");
    EXPECT_EQ(now.substr(now.size() - appended.size()), appended);
    EXPECT_EQ(ChangedLines(Fixture("A"), test::ClearFormBatch(now.substr(0, now.size() - appended.size()))),
              std::vector<int>{3});
}

// A void waits for its host with its change in memory, nothing of it on
// disk; when another program changed the sale meanwhile, the change is
// refused and the batch stays as the other program left it.
TEST_F(BatchRewrite, AChangeOfARecordAnotherProgramChangedMeanwhileIsRefused) {
    ASSERT_EQ(Search(R"("C2","4111111111111111","1210","12.50")", "C2"), -1);
    EXPECT_EQ(Batch("A"), Fixture("A"));
    EXPECT_TRUE(test::CopiesLeftBeside(dir.file("NORVALEA.000")).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEA.WRK")));
    // Another till voids the same sale first.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        nvx::ForgetRememberedChanges();
        if (Search(R"("C2","4111111111111111","1210","12.50")", "C2") != -1) ::_exit(1);
        ::_exit(nvx::CommitRememberedChanges("").kind == Result::Done ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string voided = Batch("A");
    ASSERT_NE(voided, Fixture("A"));
    EXPECT_EQ(nvx::CommitRememberedChanges("NORVALEA.000").kind, Result::Moved);
    EXPECT_EQ(Batch("A"), voided);
}

// A line written anew keeps its account in the form the batch stored it in
// (scrambled) and takes no verification value and no track data beyond
// account, name, expiry and service code from the request.
TEST_F(BatchRewrite, RewrittenLineKeepsItsStoredAccountFormAndNoCardSecret) {
    // A form with the account in field 2, where stored records scramble it.
    nvx::CodesText(
        "CLK\x01\x51\x04"
        "Clerk|X");
    nvx::CodesText(
        "INV\x01\x51\x06"
        "Invoice|X");
    nvx::CodesText(
        "ACT\x01\x5c\x13"
        "Account|X");
    nvx::CodesText(
        "EXP\x01\x54\x04"
        "Expiry|X");
    nvx::CodesText(
        "AMT\x05\x51\x0c"
        "Amount|0");
    nvx::CodesText("~");
    batchfiles::CreditMenu({"C |CREDIT|", "S1|  C1 SALE,CLK INV ACT EXP AMT |"});
    const std::string account = "5500000000000004";
    Request(R"("C1","7","1001",")" + account + R"(","0599","10.00")");
    ASSERT_EQ(nvx::ProcFetchNum(nvx::AccountField), 2);
    nvx::ProcStore("03-05-2003", nvx::TxnDate);
    nvx::ProcStore("10:05:00", nvx::TxnTime);
    nvx::ProcStore("AP222222", nvx::ResponseText);
    nvx::ProcStore("A222222", nvx::TxnStatus);
    nvx::ProcStore("000002", nvx::SequenceNumber);
    const std::string stored = nvx::BatchRecordText(1, true, true);
    ASSERT_EQ(stored.find(account), std::string::npos) << stored;
    test::WriteFile(dir.file("NORVALEA.000"), "\"03-05-2003\"\r\n" + stored);

    // The duplicate test in update mode writes the request's later fields
    // into the line it finds.
    const std::string track = ";" + account + "=05991010000000000888?";
    Request(R"("C1","7","1001",")" + account + R"(","0599","10.00","<CVV>123",")" + track + "\"");
    int32_t flag = -1;
    nvx::FindBatchTransaction(flag, "C1");
    ASSERT_EQ(flag, -1);
    const std::string now = Batch("A");
    ASSERT_EQ(ChangedLines("\"03-05-2003\"\r\n" + stored, now), std::vector<int>{2});
    // The account stands nowhere in clear, not even inside the reduced
    // track, which is kept scrambled too.
    EXPECT_EQ(now.find(account), std::string::npos) << now;
    EXPECT_NE(test::ClearFormBatch(now).find("\"" + track.substr(0, 22) + "101?\""), std::string::npos) << now;
    EXPECT_NE(RawLines(now)[1].find(",\"eE"), std::string::npos) << now;
    EXPECT_EQ(now.find("123"), std::string::npos) << now;
    EXPECT_EQ(now.find("0000000000888"), std::string::npos) << now;
}

// ---- Many lines, two processes and kills -----------------------------------

constexpr int kRecords = 50000;  // with the date line: 100,001 lines

std::string Record(const std::string& code, const std::string& account, const std::string& amount,
                   const std::string& field4, const std::string& status, int key) {
    char k[16];
    std::snprintf(k, sizeof k, "%07d", key);
    std::string main =
        "\"" + code + "\",\"" + account + "\",\"1210\",\"" + amount + "\",\"\",\"" + field4 + "\"";
    for (int i = 5; i <= 20; ++i) main += ",\"\"";
    return main + "\r\n\"03-05-2003\",\"10:00:00\",\"AP" + std::string(k + 1) + "\",\"" + status +
           "\",\"<RCB>" + k + "\",\"" + std::string(k + 1) + "\"\r\n";
}

std::string Account(int n) {
    char a[20];
    std::snprintf(a, sizeof a, "41%014d", n);
    return a;
}

std::string BigBatch(int records) {
    std::string text = "\"03-05-2003\"\r\n";
    text.reserve(static_cast<size_t>(records) * 200);
    for (int n = 1; n <= records; ++n)
        text += Record("C1", Account(n), "12.50", "", "A" + std::to_string(n), n);
    return text;
}

TEST_F(BatchRewrite, ARewriteKilledAnywhereLeavesTheOldOrTheNewBatchWhole) {
    const std::string original = BigBatch(kRecords);
    test::WriteFile(dir.file("NORVALEA.000"), original);
    const std::vector<std::string> lines = RawLines(original);
    // The main line of the last record, and what stands before and after it.
    const std::string prefix =
        original.substr(0, original.size() - lines[lines.size() - 2].size() - lines.back().size());
    const std::string suffix = lines.back();
    int rewritten = 0;
    std::string lastLine = lines[lines.size() - 2];
    std::mt19937 random(20030305);
    std::chrono::microseconds pass{0};
    for (int kill = 0; kill < 20; ++kill) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            // Update passes on the last record, each writing a new value.
            for (int n = 1;; ++n) {
                Request("\"C1\",\"" + Account(kRecords) + "\",\"1210\",\"12.50\",\"\",\"" +
                        std::to_string(kill * 100000 + n) + "\"");
                int32_t flag = -1;
                nvx::FindBatchTransaction(flag, "C1");
                if (flag != -1 || ::write(progress[1], "x", 1) != 1) ::_exit(1);
            }
        }
        ::close(progress[1]);
        const auto start = std::chrono::steady_clock::now();
        char c = 0;
        // The first kill waits for one whole pass to learn how long one takes.
        if (kill == 0) {
            ASSERT_EQ(::read(progress[0], &c, 1), 1);
            pass = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
        }
        // A random point within the passes that follow.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * pass.count() + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the updating process ended on its own";

        // Every line but the last record's main line is as it was, and that
        // line is whole: the old batch or one of the new ones.
        const std::string now = Batch("A");
        ASSERT_GE(now.size(), prefix.size() + suffix.size()) << "kill " << kill;
        ASSERT_EQ(now.compare(0, prefix.size(), prefix), 0) << "kill " << kill;
        ASSERT_EQ(now.compare(now.size() - suffix.size(), suffix.size(), suffix), 0)
            << "kill " << kill;
        const std::string line =
            now.substr(prefix.size(), now.size() - prefix.size() - suffix.size());
        ASSERT_EQ(RawLines(line).size(), 1u) << line;
        nvx::BatchValues v;
        ASSERT_TRUE(nvx::ParseBatchLine(line, v)) << line;
        ASSERT_EQ(v.size(), 22u);
        nvx::BatchValues extension;
        ASSERT_TRUE(nvx::ParseBatchLine(suffix, extension)) << suffix;
        v.insert(v.end(), extension.begin(), extension.end());
        EXPECT_EQ(test::ClearValues(v)[1], Account(kRecords));
        if (line != lastLine) ++rewritten;
        lastLine = line;
    }
    std::printf("one pass over %d records: %lld us; %d of 20 kills came after a finished pass\n",
                kRecords, static_cast<long long>(pass.count()), rewritten);
}

TEST_F(BatchRewrite, AppendsFromAnotherProcessDuringRewritesAreKeptExactlyOnce) {
    constexpr int kSales = 600, kAppends = 2000, kVoids = 500;
    test::WriteFile(dir.file("NORVALEA.000"), BigBatch(kSales));
    const pid_t appender = ::fork();
    ASSERT_GE(appender, 0);
    if (appender == 0) {
        for (int n = 1; n <= kAppends; ++n) {
            Request("\"C1\",\"" + Account(900000 + n) + "\",\"1210\",\"1.00\",\"\",\"APPENDED" +
                    std::to_string(n) + "\"");
            nvx::ProcStore("AAP000001", nvx::TxnStatus);
            int32_t flag = -1;
            nvx::AppendBatchRecord("NORVALEA.000", flag);
        }
        ::_exit(0);
    }
    const pid_t voider = ::fork();
    ASSERT_GE(voider, 0);
    if (voider == 0) {
        for (int n = 1; n <= kVoids; ++n) {
            Request("\"C2\",\"" + Account(n) + "\",\"1210\",\"12.50\"");
            int32_t flag = -1;
            nvx::FindBatchTransaction(flag, "C2");
            if (flag != -1 || nvx::CommitRememberedChanges("").kind != Result::Done) ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(appender, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::waitpid(voider, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<int> seen(kAppends + 1, 0);
    int voided = 0, damaged = 0;
    nvx::BatchFileReader reader("NORVALEA.000");
    nvx::BatchValues v;
    reader.Next(v, false);
    while (reader.Next(v, true)) {
        if (v[5].rfind("APPENDED", 0) == 0) ++seen[static_cast<size_t>(std::stoi(v[5].substr(8)))];
        if (v[25][0] == 'V') ++voided;
    }
    damaged = reader.DamagedLines();
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(voided, kVoids);
    for (int n = 1; n <= kAppends; ++n)
        ASSERT_EQ(seen[static_cast<size_t>(n)], 1) << "appended sale " << n;
}

}  // namespace
