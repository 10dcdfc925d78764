// Names in the working directory that someone else put there: a symbolic
// link to a file of the engine's user (or to where such a file would be
// made), or a named pipe, under the name of a file the engine writes or
// reads. The engine runs the way its caller runs it: "I1" on the
// demonstration directory and the caller's requests through D32NXProcess,
// or a request file worked by "M0". Every such name is refused and named in
// the engine's log; the link's file keeps every byte and its mode, a file
// that a link names but that is not there is not made, and a pipe never
// holds the request. The engine runs in a child process that a pipe would
// hold: an alarm there ends it, so a wait on a pipe fails the test instead
// of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/dispatcher.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/tcp_host.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

namespace fs = std::filesystem;

// What the link names: a request a sender might have made, so that a
// request file that follows the link would be served.
const std::string kVictimText = "\"C1\",\"4111111111111111\",\"1230\",\"10.00\"\r\n";
constexpr mode_t kVictimMode = 0640;
// Generous: the requests take a second or two; only a wait on a pipe runs
// into it.
constexpr unsigned kHangSeconds = 120;

enum class Planted { LinkToFile, LinkToNothing, Pipe };

struct SharedNameCase {
    const char* place;                  // the file the engine opens there, for the test's name
    const char* name;                   // its name in the working directory
    std::vector<const char*> requests;  // the caller's requests after the start
    bool beforeStart = false;           // put there before "I1" (the start opens it)
    bool overTcp = false;               // the sale goes to a host over a TCP link
    bool requestFile = false;           // a valid request file NORVA001.REQ is dropped first
};

const char* const kSale = R"("C1","4111111111111111","1230","10.00")";

const SharedNameCase kSharedNames[] = {
    {.place = "OpenBatch", .name = "NORDEMOV.000", .requests = {kSale}},
    {.place = "BatchLock", .name = "NORDEMOV.000.LCK", .requests = {kSale}},
    {.place = "LetterLock",
     .name = "NORDEMOV.SLK",
     .requests = {kSale, R"("C2","4111111111111111","1230","10.00")"}},
    {.place = "Trace", .name = "NORVALEX.DBG", .requests = {}, .beforeStart = true},
    {.place = "HostMessageLog", .name = "HOST.LOG", .requests = {R"("UI","98","HOST.LOG","0")"}},
    {.place = "RequestedReport", .name = "REPORT.TXT", .requests = {kSale, R"("SR","REPORT.TXT")"}},
    {.place = "ReceiptFile", .name = "RECEIPT.PRN", .requests = {kSale, R"("UR","0000001")"}},
    {.place = "TcpTrace",
     .name = "tcp.dbg",
     .requests = {R"("C1","4111111111111111","1230","50.01")"},
     .beforeStart = true,
     .overTcp = true},
    {.place = "RequestFile", .name = "NORVA001.REQ", .requests = {R"("M0")"}},
    {.place = "AnswerFile", .name = "NORVA001.SW2", .requests = {R"("M0")"}, .requestFile = true},
};

using SharedNameParam = std::tuple<SharedNameCase, Planted>;

const char* const kPlantedNames[] = {"LinkToFile", "LinkToNothing", "Pipe"};

void PrintTo(const SharedNameCase& c, std::ostream* os) { *os << c.place << " (" << c.name << ")"; }
void PrintTo(Planted p, std::ostream* os) { *os << kPlantedNames[static_cast<int>(p)]; }

class SharedDirectoryFiles : public test::StartedEngine,
                             public ::testing::WithParamInterface<SharedNameParam> {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        std::string outside = (fs::temp_directory_path() / "nvxoutside.XXXXXX").string();
        ASSERT_NE(::mkdtemp(outside.data()), nullptr);
        outside_ = outside;
        const SharedNameCase& c = Case();
        // Receipts go to a file of the working directory: values 5 and 6
        // of the device line.
        test::SetLineValue(File("NORVALEX.SET"), 10, 4, "");
        test::SetLineValue(File("NORVALEX.SET"), 10, 5, File("RECEIPT.PRN"));
        // The record file offers the request that works the request files.
        std::string records = test::ReadFile(File("NORVALEX.REC"));
        const size_t debug = records.find("\"U3\",\"A:UX DEBUG");
        ASSERT_NE(debug, std::string::npos);
        records.insert(debug, "\"U9\",\"A:M0 HOURLY,\"\r\n");
        // And the reprint by record key, which prints to the receipt file.
        records.insert(records.find("\"END\""), "\"M1\",\"A:UR REPRINT,KEY\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), records);
        test::WriteFile(File("NORVALEX.SCR"),
                        test::ReadFile(File("NORVALEX.SCR")) +
                            "\"KEY\",\"Record key\",\"1\",\"-1\",\"7\",\"0\"\r\n");
        if (c.requestFile) test::WriteFile(File("NORVA001.REQ"), kVictimText);
        if (c.overTcp) HostOverTcp();
        test::WriteFile(Victim(), kVictimText);
        ASSERT_EQ(::chmod(Victim().c_str(), kVictimMode), 0);
    }
    void TearDown() override {
        if (module_) {
            host_.Stop();
            nvx::StopCloserThread();
            nvx::closecom();
            nvx::RegisterProcessorModule('^', previous_);
            test::FakeProcessor::Current() = nullptr;
        }
        StartedEngine::TearDown();
        std::error_code ec;
        fs::remove_all(outside_, ec);
    }
    static const SharedNameCase& Case() { return std::get<0>(GetParam()); }
    static Planted What() { return std::get<1>(GetParam()); }
    std::string Victim() const { return outside_ + "/victim.txt"; }
    std::string Missing() const { return outside_ + "/missing.txt"; }

    // The demonstration's card processor is a module of the test whose sale
    // goes to the block-protocol host on a loopback TCP port.
    void HostOverTcp() {
        platform::SetClock(&fast_);
        module_ = std::make_unique<test::FakeProcessor>();
        test::FakeProcessor::Current() = module_.get();
        previous_ = nvx::RegisterProcessorModule('^', &test::FakeProcessor::Entry);
        module_->handler = [](int32_t op) {
            if (op != 36) return;
            nvx::ProcStore("0", nvx::ResultText);
            nvx::ProcStoreNum(0, nvx::SessionRedialLimit);
            nvx::ProcStoreNum(0, nvx::SessionReusedLineWait);
        };
        blocks_.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 654321"));
        host_.Start();
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_.port()) +
                R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    void Plant() {
        const std::string at = File(Case().name);
        ::unlink(at.c_str());
        switch (What()) {
            case Planted::LinkToFile:
                ::symlink(Victim().c_str(), at.c_str());
                break;
            case Planted::LinkToNothing:
                ::symlink(Missing().c_str(), at.c_str());
                break;
            case Planted::Pipe:
                ::mkfifo(at.c_str(), 0666);
                break;
        }
    }

    // The caller's road in a child process, its log on standard error (and
    // in the trace), which goes to a file outside the working directory.
    // The child ends with 0, or with the number of the step that failed.
    int RunEngine() {
        const pid_t child = ::fork();
        if (child != 0) {
            int status = 0;
            if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
            if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ::alarm(kHangSeconds);
        const int err =
            ::open((outside_ + "/engine.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = ::open("/dev/null", O_WRONLY);
        if (err < 0 || out < 0 || ::dup2(err, 2) != 2 || ::dup2(out, 1) != 1) ::_exit(2);
        const SharedNameCase& c = Case();
        if (c.beforeStart) Plant();
        // "-XY": the engine log goes to the trace file and to the console.
        if (Start(c.overTcp ? "-XY" : "-D -XY").result != 0) ::_exit(3);
        if (!c.beforeStart) Plant();
        for (const char* r : c.requests)
            std::fprintf(stderr, "answer to %s: %s\n", r, test::SendRequest(r).text.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }

    // The engine's log lines that refuse the name.
    std::vector<std::string> Refusals() const {
        const std::string why = What() == Planted::Pipe ? "not a regular file" : "a symbolic link";
        const std::string marker = "File refused, " + why + ": ";
        std::vector<std::string> found;
        for (const std::string& l : test::TextLines(test::ReadFile(outside_ + "/engine.err"))) {
            const size_t at = l.find(marker);
            if (at == std::string::npos) continue;
            const std::string path = l.substr(at + marker.size());
            if (fs::path(path).filename() == Case().name) found.push_back(l);
        }
        return found;
    }

    std::string outside_;
    peers::FastClock fast_{10};
    std::unique_ptr<test::FakeProcessor> module_;
    nvx::ProcessorModule previous_ = nullptr;
    peers::BlockHost blocks_;
    peers::TcpHost host_{[this](const std::string& in) { return blocks_.Feed(in); }};
};

TEST_P(SharedDirectoryFiles, AForeignNameIsRefusedAndLoggedAndNothingBehindItChanges) {
    const int ended = RunEngine();
    EXPECT_NE(ended, 1000 + SIGALRM) << "the engine waited on the pipe " << Case().name;
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(Refusals().empty()) << test::ReadFile(outside_ + "/engine.err");
    // What the link names is as it was, byte for byte and mode; a link to
    // nothing made nothing.
    EXPECT_EQ(test::ReadFile(Victim()), kVictimText);
    struct stat st {};
    ASSERT_EQ(::stat(Victim().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, kVictimMode);
    EXPECT_FALSE(fs::exists(Missing()));
    // The open batch is still the engine's own file: nothing planted took
    // its place.
    if (std::string(Case().name) != "NORDEMOV.000" &&
        fs::exists(fs::symlink_status(File("NORDEMOV.000"))))
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File("NORDEMOV.000"))));
    if (std::string(Case().name) == "NORVA001.REQ") {
        // The request behind the name was not served: no sale was made, and
        // its sender has a refusal for an answer.
        EXPECT_EQ(test::ReadFile(File("NORDEMOV.000")).find("4111"), std::string::npos);
        EXPECT_EQ(test::ReadFile(File("NORVA001.ANS")).rfind("\"N\"", 0), 0u)
            << test::ReadFile(File("NORVA001.ANS"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(File("NORVA001.REQ"))));
    }
}

std::string SharedNameCaseName(const ::testing::TestParamInfo<SharedNameParam>& info) {
    return std::string(std::get<0>(info.param).place) + "_" +
           kPlantedNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Place, SharedDirectoryFiles,
                         ::testing::Combine(::testing::ValuesIn(kSharedNames),
                                            ::testing::Values(Planted::LinkToFile,
                                                              Planted::LinkToNothing,
                                                              Planted::Pipe)),
                         SharedNameCaseName);

}  // namespace
