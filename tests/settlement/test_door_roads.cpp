// The door's locks and the settlement's own files, tried the way the clerks
// meet them: programs through D32NXProcess on a working directory that a
// real "I1" started, each a process of its own, against the ISO 8583 card
// host of tests/peers on loopback TCP. One row each:
//
// - a close-out cut short by a program that named the working directory by
//   its own path is completed by a program that names it through a link:
//   the one lock under two names never blocks its own holder (it refused
//   the completion, and the letter stayed locked);
// - a settlement beside a program stopped while it holds the batch's lock
//   waits once, the door's bound, and refuses before anything is split or
//   sent (it waited once for each of its exchange's probes);
// - a sale beside a start's rollover waits for it and is approved (it was
//   refused "BATCH LOCKED" at once);
// - a rollover whose new batch the disk cannot take takes back what it
//   added to the month archive through the archive itself, never through a
//   link planted under its name (it cut the file the link named);
//
// Afterwards every sale the host approved stands once in an open batch or a
// month archive, and what the host settled is what the archives hold as
// settled. Beside the table, a file station's own settlement program (which
// no request of a station reaches: its "ST" goes to its file exchange) takes
// the letter before it splits it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "batch/settlement.h"
#include "batchfile/batch_door.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "setup/setup.h"
#include "support/file_contents.h"
#include "support/iso_till_engine.h"
#include "support/local_time.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace door_roads {

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
// Message 187.
const std::string kLetterLocked = "NBATCH LOCKED";
const std::string kWaitingForTheBatch = "WAITING FOR THE BATCH FILE";

int64_t Cents(const std::string& amount) {
    const size_t dot = amount.find('.');
    int64_t c = std::stoll(amount.substr(0, dot)) * 100;
    if (dot != std::string::npos) c += std::stoll((amount.substr(dot + 1) + "00").substr(0, 2));
    return c;
}

// ---- The programs' own orders ---------------------------------------------------------

// "#day <seconds>": the program's clock moved to that wall time (a start of
// a later day), its sleeps and waits real; "#stop <step>": its next daily
// rollover stops at that step ("P <step>" back) until the line "go" comes;
// "#cut <step>": its settlement's close-out ends the process after that
// step.
int32_t gStopStep = 0;
int32_t gCutStep = 0;
void StopAtRolloverStep(int32_t step) {
    if (step != gStopStep) return;
    gStopStep = 0;
    test::TillSays("P " + std::to_string(step));
    for (std::string line; test::TillHears(line) && line != "go";) {
    }
}
void CutAtCloseOutStep(int32_t step) {
    if (step == gCutStep) ::kill(::getpid(), SIGKILL);
}

void ProgramOrder(const std::string& line) {
    if (test::DayOrder(line)) return;
    if (line.rfind("#stop ", 0) == 0) {
        gStopStep = std::stoi(line.substr(6));
        nvx::SetDailyRolloverStepHook(&StopAtRolloverStep);
    } else if (line.rfind("#cut ", 0) == 0) {
        gCutStep = std::stoi(line.substr(5));
        nvx::SetCloseOutStepHook(&CutAtCloseOutStep);
    }
}

// The rollover step at which a row plants a link under the month archive's
// name (pointing at a file outside the working directory) and fills the
// disk, so that the new batch cannot be written and the rollover takes back
// what it added to the archive.
struct PlantAtStep {
    int32_t step = 0;
    std::string archive, outside;
    test::SmallFileSystem* fs = nullptr;
};
PlantAtStep gPlant;
void PlantLinkAndFill(int32_t step) {
    if (step != gPlant.step || gPlant.fs == nullptr) return;
    ::unlink(gPlant.archive.c_str());
    if (::symlink(gPlant.outside.c_str(), gPlant.archive.c_str()) != 0) std::abort();
    gPlant.fs->Fill();
    gPlant.fs = nullptr;
}

// A record of a batch file: its code, amount and status, and the file.
struct Stored {
    std::string code, amount, status, file;
};

// A program of the test's own holding the letter's open batch's lock, as a
// program stopped inside its change holds it, until the row lets it go.
class StoppedHolder {
  public:
    explicit StoppedHolder(const std::string& batch) {
        int held[2];
        if (::pipe(held) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            nvx::batchfile::BatchLock lock(batch);
            (void)!::write(held[1], lock.Held() ? "1" : "0", 1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        char c = 0;
        held_ = ::read(held[0], &c, 1) == 1 && c == '1';
        ::close(held[0]);
        ::close(held[1]);
    }
    ~StoppedHolder() { Release(); }
    bool Held() const { return held_; }
    void Release() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

class DoorRoads : public test::IsoTillEngine {
  protected:
    DoorRoads() : IsoTillEngine(&ProgramOrder) {}

    void SetUp() override {
        IsoTillEngine::SetUp();
        if (HasFatalFailure()) return;
        Host();
        if (HasFatalFailure()) return;
        Floor().describe = [this] { return Seen(); };
    }
    void AfterTills() override {
        nvx::batchfile::SetLockWaitMs(0);
        nvx::SetDailyRolloverStepHook(nullptr);
        gPlant = {};
    }

    // A new program on the working directory: its orders, then its own "I1"
    // naming the directory as `named` (the directory's own path when empty).
    test::Till& StartProgram(const std::vector<std::string>& orders = {},
                             const std::string& named = std::string(), bool awaitStart = true) {
        test::Till& p = floor_->Fork(orders);
        p.Send("\"I1\",\" -E" + (named.empty() ? dir.path() : named) + "\"");
        if (awaitStart) AwaitStart(p);
        return p;
    }
    void AwaitStart(test::Till& p) {
        Answer(p);
        EXPECT_EQ(p.lastResult, 0) << "a start failed";
    }
    bool Await(const std::function<bool()>& done) { return floor_->Await(done); }
    std::string Answer(test::Till& p) { return test::AnswerText(floor_->Answer(p)); }
    std::string Ask(test::Till& p, const std::string& line) {
        p.Send(line);
        return Answer(p);
    }
    void Approved(test::Till& p, const std::string& amount) {
        const std::string a = Ask(p, Sale(amount));
        ASSERT_EQ(a.substr(0, 1), "Y") << amount << ": " << a;
    }
    void AwaitStop(test::Till& p, int step) {
        ASSERT_TRUE(Await([&] { return !p.stops.empty(); })) << "the start stopped at no step";
        EXPECT_EQ(p.stops.front(), step);
        p.stops.pop_front();
    }
    size_t Logged(char messageClass, bool heldOnly = false) {
        size_t n = 0;
        for (const auto& r : host_->Requests())
            if (r.mti.size() == 4 && r.mti[1] == messageClass && (r.held || !heldOnly)) ++n;
        return n;
    }
    void Tell(const std::string& command) { ASSERT_TRUE(host_->Tell(command)) << command; }
    std::string Seen() {
        std::string out;
        for (const auto& r : host_->Requests())
            out += r.mti + ":" + r.action + (r.held ? "(held) " : " ");
        return out;
    }

    // Every record of the open batches and the month archives.
    std::vector<Stored> Records() const {
        std::vector<Stored> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name.rfind("NORVALE", 0) != 0 || name.size() != 12 || ext.size() != 4) continue;
            if (!std::isdigit(static_cast<unsigned char>(ext[1])) || ext == ".999") continue;
            if (!e.is_regular_file() || e.is_symlink()) continue;
            nvx::BatchFileReader reader(name, e.path().string());
            nvx::BatchValues v;
            while (reader.Next(v, true))
                if (v.size() >= static_cast<size_t>(nvx::kBatchRecordValues))
                    out.push_back({v[0], v[3], v[nvx::kBatchMainValues + 3], name});
        }
        return out;
    }
    // Each amount sold stands exactly once, and what the host settled is
    // what the archives hold as settled.
    void ExpectEachOnce(const std::vector<std::string>& sold) {
        std::map<std::string, int> stored;
        int64_t archivedSettled = 0;
        for (const Stored& s : Records()) {
            if (s.code != "C1") continue;
            ++stored[s.amount];
            if (s.file.substr(9) != "000" && s.status.substr(0, 1) == "A")
                archivedSettled += Cents(s.amount);
        }
        for (const auto& [amount, times] : stored) EXPECT_EQ(times, 1) << "record of " << amount;
        for (const std::string& amount : sold) EXPECT_EQ(stored[amount], 1) << "sale of " << amount;
        int64_t settled = 0;
        for (const auto& r : host_->Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            if (r.action != "settled") continue;
            const std::string net = r.fields.at(97);
            settled += (net[0] == 'C' ? -1 : 1) * std::stoll(net.substr(1));
        }
        EXPECT_EQ(settled, archivedSettled) << Seen();
    }

    // The engine of this process lets go of its line and state, as a new
    // process of the program starts, and starts again.
    void Restart() {
        nvx::StopCloserThread();
        nvx::closecom();
        nvx::ResetEngineForTests();
        StartOrFail("");
    }

  public:
    // ---- The rows --------------------------------------------------------------------

    void CloseOutUnderAnotherName() {
        // The directory under a second name: a link to it beside it.
        const std::string linked = dir.path() + ".linked";
        std::filesystem::create_directory_symlink(dir.path(), linked);
        struct Unlink {
            std::string path;
            ~Unlink() { ::unlink(path.c_str()); }
        } unlink{linked};
        test::Till& till = StartProgram();
        ASSERT_FALSE(HasFailure());
        const std::vector<std::string> first = {"11.10", "12.20", "13.30"};
        for (const std::string& a : first) ASSERT_NO_FATAL_FAILURE(Approved(till, a));
        // The settlement is cut after the first step of its close-out: its
        // marker names the files as this program names the directory.
        test::Till& office = StartProgram({"#cut 1"});
        office.Send("\"ST\",\"V\"");
        ASSERT_TRUE(floor_->AwaitEnd(office)) << "the close-out was not cut: " << Seen();
        ASSERT_TRUE(std::filesystem::exists(File("NORVALEV.SCM")));
        // A program that names the directory through the link completes it
        // at its start, and sells and settles on.
        test::Till& other = StartProgram({}, linked);
        ASSERT_FALSE(HasFailure());
        EXPECT_FALSE(std::filesystem::exists(File("NORVALEV.SCM")))
            << "the close-out was not completed";
        ASSERT_NO_FATAL_FAILURE(Approved(other, "14.40"));
        const std::string settled = Ask(other, "\"ST\",\"V\"");
        EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
        ExpectEachOnce({"11.10", "12.20", "13.30", "14.40"});
    }

    void SettlementBesideAStoppedBatchHolder() {
        constexpr int64_t kWaitMs = 1500;
        nvx::batchfile::SetLockWaitMs(kWaitMs);
        test::Till& till = StartProgram();
        test::Till& office = StartProgram();
        ASSERT_FALSE(HasFailure());
        ASSERT_NO_FATAL_FAILURE(Approved(till, "21.10"));
        StoppedHolder holder(File("NORVALEV.000"));
        ASSERT_TRUE(holder.Held());
        const auto from = std::chrono::steady_clock::now();
        const std::string refused = Ask(office, "\"ST\",\"V\"");
        const auto waited = std::chrono::steady_clock::now() - from;
        EXPECT_EQ(refused.rfind(kLetterLocked, 0), 0u) << refused;
        // One wait within the door's bound, not one for each step that
        // meets the lock.
        EXPECT_GE(waited, std::chrono::milliseconds(kWaitMs));
        EXPECT_LT(waited, std::chrono::milliseconds(2 * kWaitMs));
        EXPECT_EQ(Logged('5'), 0u) << "a settlement went out: " << Seen();
        holder.Release();
        const std::string settled = Ask(office, "\"ST\",\"V\"");
        EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
        ExpectEachOnce({"21.10"});
    }

    void SaleBesideAStartsRollover() {
        test::Till& till = StartProgram();
        ASSERT_FALSE(HasFailure());
        ASSERT_NO_FATAL_FAILURE(Approved(till, "31.10"));
        test::Till& start = StartProgram(
            {"#day " + std::to_string(test::LocalSeconds(2003, 4, 2, 8, 0)), "#stop 1"}, "", false);
        ASSERT_NO_FATAL_FAILURE(AwaitStop(start, 1));
        // The start has put the batch aside: the till's sale waits for it,
        // and says so, until the start lets the letter go.
        till.statuses.clear();
        till.Send(Sale("31.20"));
        ASSERT_TRUE(Await([&] { return till.Said(kWaitingForTheBatch) || !till.answers.empty(); }));
        EXPECT_TRUE(till.Said(kWaitingForTheBatch)) << "the sale did not wait";
        start.Order("go");
        AwaitStart(start);
        const std::string sold = Answer(till);
        EXPECT_EQ(sold.substr(0, 1), "Y") << sold;
        ExpectEachOnce({"31.10", "31.20"});
    }

    void RolloverTakesBackItsArchiveNeverThroughALink() {
        // The letter closes by itself: each new day's first start archives
        // the day before.
        test::SetLineValue(File("NORVALEX.SET"), 2, 9, "55");
        const std::string outside = dir.path() + ".outside";
        const std::string kept(8192, 'O');
        test::WriteFile(outside, kept);
        struct Unlink {
            std::string path;
            ~Unlink() { ::unlink(path.c_str()); }
        } unlink{outside};
        test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
            line_.SetWall(test::LocalSeconds(2003, 3, 5, 10, 5));
            StartOrFail("");
            ASSERT_EQ(Request(Sale("51.10")).substr(0, 1), "Y");
            line_.SetWall(test::LocalSeconds(2003, 3, 6, 10, 5));
            Restart();
            ASSERT_TRUE(std::filesystem::is_regular_file(File("NORVALEV.303")));
            ASSERT_EQ(Request(Sale("52.20")).substr(0, 1), "Y");
            // The next day's rollover has written the archive; a link now
            // stands under its name, and the disk takes no new batch.
            gPlant = {2, File("NORVALEV.303"), outside, &fs};
            nvx::SetDailyRolloverStepHook(&PlantLinkAndFill);
            line_.SetWall(test::LocalSeconds(2003, 3, 7, 10, 5));
            Restart();
            nvx::SetDailyRolloverStepHook(nullptr);
            EXPECT_EQ(gPlant.fs, nullptr) << "the rollover came to no step 2";
            EXPECT_TRUE(test::ReadFile(outside) == kept) << "the file the link names was cut";
            EXPECT_TRUE(std::filesystem::is_symlink(File("NORVALEV.303")));
            fs.Free();
            // The day's sale went back to the batch, whole.
            bool back = false;
            for (const Stored& r : Records())
                back = back || (r.file == "NORVALEV.000" && r.amount == "52.20");
            EXPECT_TRUE(back) << "the sale is not in the batch";
            ::unlink(File("NORVALEV.303").c_str());
        });
    }
};

// ---- The table --------------------------------------------------------------------

struct Row {
    const char* name;
    void (DoorRoads::*run)();
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class Door : public DoorRoads, public ::testing::WithParamInterface<Row> {};

TEST_P(Door, Row) { (this->*GetParam().run)(); }

const Row kRows[] = {
    {"ACloseOutCutShortIsCompletedUnderAnotherNameOfTheDirectory",
     &DoorRoads::CloseOutUnderAnotherName},
    {"ASettlementBesideAStoppedHolderOfItsBatchWaitsOnce",
     &DoorRoads::SettlementBesideAStoppedBatchHolder},
    {"ASaleBesideAStartsRolloverWaitsForIt", &DoorRoads::SaleBesideAStartsRollover},
    {"ARolloverTakesBackItsArchiveNeverThroughALink",
     &DoorRoads::RolloverTakesBackItsArchiveNeverThroughALink},
};
INSTANTIATE_TEST_SUITE_P(DoorRoads, Door, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             return std::string(i.param.name);
                         });

// A file station's own settlement program (the engine started with "-S")
// splits the letter into the letter's work files only while it holds the
// letter as every settlement does: beside a settlement of another program
// it is refused with message 187 and the work files stay as they are (it
// took no lock and split the letter into them).
TEST_F(DoorRoads, AStationsOwnSettlementTakesTheLetterBeforeItSplits) {
    std::filesystem::create_directory(File("exchange"));
    StartOrFail("-S001 " + File("exchange"));
    ASSERT_NE(nvx::ProcFetchNum(nvx::FileExchangeFlag), 0);
    // Every letter of the merchant held as a settlement holds it (its mark,
    // then the letter) by another program, its work files there.
    std::vector<std::string> stems, kept;
    for (char letter : nvx::ProcFetch(nvx::MerchantLetters)) {
        if (letter == ' ') continue;
        stems.push_back(File(nvx::ProcFetch(nvx::BatchBase) + letter));
        test::WriteFile(stems.back() + ".SW1", "\"another settlement's\"\r\n");
    }
    ASSERT_FALSE(stems.empty());
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t settlement = ::fork();
    ASSERT_GE(settlement, 0);
    if (settlement == 0) {
        std::vector<std::unique_ptr<nvx::batchfile::LetterLock>> locks;
        bool ok = true;
        for (const std::string& stem : stems)
            for (const char* suffix : {".SLW", ".SLK"}) {
                locks.push_back(std::make_unique<nvx::batchfile::LetterLock>());
                ok = locks.back()->Acquire(stem + suffix) && ok;
            }
        (void)!::write(held[1], ok ? "1" : "0", 1);
        char b = 0;
        (void)!::read(release[0], &b, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    nvx::ProcStore("\"ST\"", nvx::RequestText);
    nvx::SplitRequestFields(0, 0);
    nvx::ProcStoreNum(' ', nvx::ProgramOption);
    nvx::ProcStore(std::string(), nvx::PGMS);
    nvx::SettlementProgram();
    EXPECT_EQ(nvx::ProcFetch(nvx::ResponseText), nvx::MessageText(187));
    for (const std::string& stem : stems)
        EXPECT_EQ(test::ReadFile(stem + ".SW1"), "\"another settlement's\"\r\n") << stem;
    (void)!::write(release[1], "r", 1);
    ::waitpid(settlement, nullptr, 0);
    for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
}

}  // namespace door_roads
