// The journal's contract where it meets the rest of the system, each row the
// way a fault was met: programs of their own on one working directory that a
// real "I1" started, or this process's engine through D32NXProcess, against
// the ISO 8583 card host of tests/peers on loopback TCP.
//
// - A settlement that cannot read the journal refuses, naming the file and
//   why: the journal may hold a void the host approved.
// - A record is decided only under its letter: a start beside a settlement's
//   close-out leaves a stored sale's record alone, and a later start finds
//   the sale in the archive.
// - Records name their batch relative to the working directory: a directory
//   moved between two runs keeps its stored sales.
// - A record is matched by its key and its trace number, amount and card: a
//   record counter set back makes no approval "stored already".
// - The journal is used only while it is the engine user's own file, open to
//   no one else, under one name; the recovery writes only to the letter's
//   own batch here.
// - The "not stored" line is written on a full disk in place of the
//   approval's line.
// - Sales beside open records neither empty nor rewrite the journal each
//   time, and the engine's heap stays flat.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "batch/settlement.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "comms/host_journal.h"
#include "core/message_table.h"
#include "setup/setup.h"
#include "support/held_lock.h"
#include "support/iso_till_engine.h"
#include "support/local_time.h"
#include "support/lost_approval.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

// The live heap of a build with the address sanitizer (its quarantine of
// freed blocks is not counted); a plain build asks malloc.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace journal_contract {

using namespace nvx;
using Program = test::Till;

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
// A swiped sale of letter V.
std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
// A keyed sale of letter V with another card.
const std::string kOtherCard = "4012888888881881";
std::string KeyedSale(const std::string& card, const std::string& amount) {
    return "\"C1\",\"" + card + "\",\"3012\",\"" + amount + "\"";
}
std::string VoidOf(const std::string& amount) {
    return "\"C2\",\"4111111111111111\",\"3012\",\"" + amount + "\"";
}
// A keyed pre-authorization of letter V, and a completion of it (the open
// pre-authorization of its card).
std::string PreAuthorization(const std::string& amount) {
    return "\"C4\",\"4111111111111111\",\"3012\",\"" + amount + "\"";
}
std::string CompletionOf(const std::string& amount) {
    return "\"CO\",\"4111111111111111\",\"3012\",\"" + amount + "\"";
}
const std::string kLetterLocked = "NBATCH LOCKED";

int64_t Cents(const std::string& amount) {
    const size_t dot = amount.find('.');
    int64_t c = std::stoll(amount.substr(0, dot)) * 100;
    if (dot != std::string::npos) c += std::stoll((amount.substr(dot + 1) + "00").substr(0, 2));
    return c;
}

size_t HeapInUse() {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

// ---- A program's orders of this test ------------------------------------------------

// "#stop <step>": its next rollover (a settlement's close-out rolls the
// settled batch over) stops at that step, says "P <step>" and waits for
// "go". "#lockwait <ms>": the door's bounded wait for a lock is that long.
int32_t gStopStep = 0;
void StopAtRolloverStep(int32_t step) {
    if (step != gStopStep) return;
    gStopStep = 0;
    test::TillSays("P " + std::to_string(step));
    for (std::string line; test::TillHears(line) && line != "go";) {
    }
}

// "#lose approval": the program's power is cut with a host's approval in
// hand, before its record is written.

void ProgramOrder(const std::string& line) {
    if (line == "#lose approval") {
        SetStoreStepHook(&test::LoseApprovalAndDie);
    } else if (line.rfind("#stop ", 0) == 0) {
        gStopStep = std::stoi(line.substr(6));
        SetDailyRolloverStepHook(&StopAtRolloverStep);
    } else if (line.rfind("#lockwait ", 0) == 0) {
        batchfile::SetLockWaitMs(std::stoll(line.substr(10)));
    }
}

using test::HeldLock;

// Another program holding the batch once the store step comes (the first
// time).
std::unique_ptr<HeldLock> gHeldBatch;
std::string gBatchLockPath;
void HoldTheBatch() {
    if (!gHeldBatch) gHeldBatch = std::make_unique<HeldLock>(gBatchLockPath);
}

// A record of a batch file: code, amount, status, key, file.
struct StoredRecord {
    std::string code, amount, status, receipt, file;
};

class JournalContract;
struct Row {
    const char* name;
    void (JournalContract::*run)();
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class JournalContract : public test::IsoTillEngine, public ::testing::WithParamInterface<Row> {
  public:
    void SettlementRefusesAJournalItCannotRead();
    void StartBesideACloseOutLeavesTheRecordToItsLetter();
    void MovedDirectoryKeepsItsStoredSale();
    void MovedDirectoryCompletesItsCutCloseOut();
    void CounterSetBackMakesNoApprovalStoredAlready();
    void JournalOthersMayWriteIsNotUsed();
    void JournalOfAnotherUserIsNotUsed();
    void JournalLinkedElsewhereIsNotUsed();
    void RecordNamingAnotherDirectorysBatchIsShown();
    void NotStoredLineWrittenInPlaceOnAFullDisk();
    void MemoryStaysFlatWhileRecordsStayOpen();
    void CompletionReversedAtAStartReopensItsPreAuthorization();
    void CompletionNotStoredReopensItsPreAuthorization();

  protected:
    JournalContract() : IsoTillEngine(&ProgramOrder) {}

    void AfterTills() override {
        SetStoreStepHook(nullptr);
        gHeldBatch.reset();
        SetCloseOutStepHook(nullptr);
        batchfile::SetLockWaitMs(0);
    }
    void TearDown() override {
        IsoTillEngine::TearDown();
        std::error_code ec;
        std::filesystem::remove(HostLogBeside(), ec);
    }

    // The card host with its log beside the working directory: a host that
    // logs into a directory moved from under it answers no more.
    void HostLoggingBeside() {
        peers::IsoHostOptions options;
        host_ = std::make_unique<peers::IsoHost>(options, HostLogBeside(), "");
        ASSERT_TRUE(host_->Running());
        PointLinkAt("TCP1~127.0.0.1:" + std::to_string(host_->port()), "60");
    }
    std::string HostLogBeside() const { return dir.path() + "-host.log"; }

    // ---- Programs of their own ----
    Program& StartProgram(const std::vector<std::string>& orders = {}) {
        Program& p = Floor().Start(orders, false);
        const std::string started = Floor().Answer(p);
        EXPECT_EQ(p.lastResult, 0) << "a start failed: " << started;
        return p;
    }
    std::string Answer(Program& p) { return test::AnswerText(Floor().Answer(p)); }
    std::string Ask(Program& p, const std::string& line) {
        p.Send(line);
        return Answer(p);
    }
    void Approved(Program& p, const std::string& line) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::string a = Ask(p, line);
            if (a.substr(0, 1) == "Y") return;
            ASSERT_EQ(a, kLetterLocked) << line;
        }
        FAIL() << "the letter stayed locked: " << line;
    }
    bool Await(const std::function<bool()>& done) { return Floor().Await(done); }
    void Tell(const std::string& command) { ASSERT_TRUE(host_->Tell(command)) << command; }
    // Requests of a message class (the second digit of the type) the host
    // read, and of those whose answer it held back.
    size_t Logged(char messageClass, bool heldOnly = false) {
        size_t n = 0;
        for (const auto& r : host_->Requests())
            if (r.mti.size() == 4 && r.mti[1] == messageClass && (r.held || !heldOnly)) ++n;
        return n;
    }
    std::string Seen() {
        std::string out;
        for (const auto& r : host_->Requests()) out += r.mti + ":" + r.action + " ";
        return out;
    }

    // ---- What the host read ----
    // The trace number of the first request of the amount that is no
    // reversal.
    std::string TraceOfRequest(const std::string& amount) {
        for (const auto& r : host_->Requests())
            if (r.mti.size() == 4 && r.mti.substr(0, 2) != "04" && r.fields.count(4) &&
                r.fields.count(11) && std::stoll(r.fields.at(4)) == Cents(amount))
                return r.fields.at(11);
        return std::string();
    }
    std::string TraceOf(const std::string& amount) {
        for (const auto& r : host_->Requests())
            if (r.mti == "0100" && r.fields.count(4) && std::stoll(r.fields.at(4)) == Cents(amount))
                return r.fields.at(11);
        return std::string();
    }
    std::vector<std::string> MessagesOfTrace(const std::string& trace) {
        std::vector<std::string> out;
        for (const auto& r : host_->Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            if (r.fields.count(11) && r.fields.at(11) == trace) out.push_back(r.mti);
        }
        return out;
    }
    std::vector<int64_t> SettledNets() {
        std::vector<int64_t> out;
        for (const auto& r : host_->Requests())
            if (r.action == "settled") out.push_back(std::stoll(r.fields.at(97).substr(1)));
        return out;
    }

    // ---- What the files hold ----
    // Every record of the open batches and the month archives of V.
    std::vector<StoredRecord> Records() const {
        std::vector<StoredRecord> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name.rfind("NORVALEV", 0) != 0 || name.size() != 12 || ext.size() != 4) continue;
            if (!std::isdigit(static_cast<unsigned char>(ext[1])) || ext == ".999") continue;
            BatchFileReader reader(name, e.path().string());
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() >= static_cast<size_t>(kBatchRecordValues))
                    out.push_back(
                        {v[0], v[3], v[kBatchMainValues + 3], v[kBatchMainValues + 4], name});
        }
        return out;
    }
    // How often a batch or archive of V holds the sale of the amount
    // approved (settled or not).
    int StoredTimes(const std::string& amount) const {
        int n = 0;
        for (const StoredRecord& s : Records())
            n += s.code == "C1" && s.amount == amount && s.status.substr(0, 1) == "A" ? 1 : 0;
        return n;
    }
    // The status of the stored pre-authorization of the amount (empty when
    // none stands), and how many records of the amount other than it stand.
    std::string PreAuthStatus(const std::string& amount) const {
        for (const StoredRecord& s : Records())
            if (s.code == "C4" && s.amount == amount) return s.status;
        return std::string();
    }
    int OthersOf(const std::string& amount) const {
        int n = 0;
        for (const StoredRecord& s : Records()) n += s.code != "C4" && s.amount == amount ? 1 : 0;
        return n;
    }
    // A completion undone at the host: its reversal taken, nothing of it
    // stored, its pre-authorization as it was before it (open), and a
    // completion made again takes it.
    void ExpectPreAuthorizationOpenAgain(const std::string& preAuth, const std::string& open,
                                         const std::string& amount,
                                         const std::function<std::string()>& completeAgain) {
        const std::string trace = TraceOfRequest(amount);
        ASSERT_FALSE(trace.empty()) << Seen();
        const std::vector<std::string> messages = MessagesOfTrace(trace);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().substr(0, 2), "04")
            << "the completion was not reversed: " << Seen();
        EXPECT_TRUE(OpenInJournal().empty());
        EXPECT_EQ(OthersOf(amount), 0);
        EXPECT_EQ(PreAuthStatus(preAuth), open) << "the pre-authorization was left as completed";
        EXPECT_EQ(completeAgain().substr(0, 1), "Y") << "the pre-authorization cannot be completed";
        EXPECT_EQ(PreAuthStatus(preAuth).substr(0, 1), "R");
        EXPECT_EQ(OthersOf(amount), 1);
    }
    // The records the journal file holds open: an S line and no C line of
    // its id after it.
    std::set<std::string> OpenInJournal() const {
        std::set<std::string> open;
        for (const std::string& line : test::TextLines(test::ReadFile(File("NORVALEX.JNL")))) {
            const size_t bar = line.find('|', 2);
            if (line.size() < 3 || line[1] != '|' || bar == std::string::npos) continue;
            const std::string id = line.substr(2, bar - 2);
            if (line[0] == 'S') open.insert(id);
            if (line[0] == 'C') open.erase(id);
        }
        return open;
    }

    // ---- This process's engine ----
    void Restart() {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        StartOrFail("");
    }
    // The record of an approved sale of 99.99 whose batch record was never
    // written, naming the batch given.
    journal::Entry ApprovalNaming(const std::string& batch) {
        journal::Entry e;
        e.id = journal::NewId();
        e.sent = platform::GetClock().WallSeconds();
        e.letter = "V";
        e.processor = '^';
        e.code = "C1";
        e.body = "010000";
        e.trace = "000777";
        e.amount = "9999";
        e.key = "0000777";
        e.card = journal::CardReference("4111111111111111", "3012", e.key);
        e.batch = batch;
        e.road = journal::Road::Message;
        e.reversalBody = "040000";
        return e;
    }
    void WriteApproval(const journal::Entry& e) {
        std::string why;
        ASSERT_TRUE(journal::Record(e, why)) << why;
        BatchValues main = {"C1", "4111111111111111", "3012", "99.99"};
        main.resize(static_cast<size_t>(kBatchMainValues));
        const BatchValues extension = {"030305", "100500",       "APPROVED",
                                       "A",      "<RCB>0000777", "000777"};
        ASSERT_TRUE(journal::RecordApproval(
            e.id, JoinBatchValues(main) + "\r\n" + JoinBatchValues(extension) + "\r\n"));
    }
    // A journal of the engine user's that is not its own to use: the sale
    // is refused with why, nothing reaches the host, and the record it holds
    // is neither stored nor written anywhere.
    void ExpectJournalRefused(const std::string& reason, const std::string& elsewhere) {
        Restart();
        EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "written outside: " << elsewhere;
        EXPECT_EQ(StoredTimes("99.99"), 0);
        EXPECT_EQ(Request(Sale("75.00")), "NNORVALEX.JNL " + MessageText(131) + ": " + reason);
        EXPECT_TRUE(host_->Requests().empty()) << Seen();
        EXPECT_EQ(StoredTimes("75.00"), 0);
    }
};

// ---- Fault rows ------------------------------------------------------------------------

// A void the host approved, its till killed before the answer came; another
// program holds the journal's lock. The settlement cannot know what the
// journal holds: it refuses, naming the journal and why, and nothing of it
// reaches the host (it settled both sales, the voided one among them). With
// the journal readable the void is completed first, and the host settles the
// other sale alone.
void JournalContract::SettlementRefusesAJournalItCannotRead() {
    Host();
    Program& till = StartProgram();
    ASSERT_NO_FATAL_FAILURE(Approved(till, Sale("123.45")));
    ASSERT_NO_FATAL_FAILURE(Approved(till, Sale("234.56")));
    Tell("hold 4");
    till.Send(VoidOf("123.45"));
    ASSERT_TRUE(Await([&] { return Logged('4', true) == 1; })) << Seen();
    Floor().Kill(till);
    Tell("release 4");
    {
        const HeldLock other(File("NORVALEX.JNL.LCK"));
        Program& office = StartProgram({"#lockwait 1000"});
        const std::string refused = Ask(office, "\"ST\",\"V\"");
        EXPECT_EQ(refused.rfind("NSETTLEMENT REFUSED - NORVALEX.JNL", 0), 0u) << refused;
        EXPECT_NE(refused.find("NORVALEX.JNL.LCK"), std::string::npos) << refused;
        EXPECT_EQ(Logged('5'), 0u) << Seen();
    }
    Program& office = StartProgram();
    const std::string settled = Ask(office, "\"ST\",\"V\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
    EXPECT_EQ(SettledNets(), std::vector<int64_t>{23456}) << Seen();
    EXPECT_TRUE(OpenInJournal().empty());
}

// A stored sale whose journal record a power cut left at S (its approval
// and clear lines were never flushed) while a settlement's close-out has
// the batch aside. A start meanwhile cannot hold the letter: it leaves the
// record (it sent a reversal of the sale the settlement paid). The start
// after the close-out finds the sale in the month's archive and finishes the
// record; nothing is reversed.
void JournalContract::StartBesideACloseOutLeavesTheRecordToItsLetter() {
    Host();
    Program& till = StartProgram();
    Tell("hold 1");
    till.Send(Sale("75.00"));
    ASSERT_TRUE(Await([&] { return Logged('1', true) == 1; })) << Seen();
    const std::string sent = test::ReadFile(File("NORVALEX.JNL"));
    ASSERT_EQ(OpenInJournal().size(), 1u) << sent;
    Tell("release 1");
    ASSERT_EQ(Answer(till).substr(0, 1), "Y");
    const std::string trace = TraceOf("75.00");
    ASSERT_FALSE(trace.empty());

    Program& office = StartProgram();
    office.Order("#stop 1");
    office.Send("\"ST\",\"V\"");
    ASSERT_TRUE(Await([&] { return !office.stops.empty(); })) << "the close-out did not stop";
    // What the power cut left: the record as its message went.
    test::WriteFile(File("NORVALEX.JNL"), sent);
    StartProgram();
    EXPECT_EQ(MessagesOfTrace(trace), std::vector<std::string>{"0100"}) << Seen();
    office.Order("go");
    const std::string settled = Answer(office);
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
    StartProgram();
    EXPECT_EQ(MessagesOfTrace(trace), std::vector<std::string>{"0100"}) << Seen();
    EXPECT_EQ(SettledNets(), std::vector<int64_t>{7500}) << Seen();
    EXPECT_EQ(StoredTimes("75.00"), 1);
    EXPECT_TRUE(OpenInJournal().empty());
}

// A stored sale whose record a power cut left at S; the working directory
// is moved before the next run. The record names its batch relative to the
// directory: the start finds the sale stored and reverses nothing (with the
// full path of the directory it left, the sale was reversed and stayed
// stored).
void JournalContract::MovedDirectoryKeepsItsStoredSale() {
    Host();
    Program& till = StartProgram();
    Tell("hold 1");
    till.Send(Sale("75.00"));
    ASSERT_TRUE(Await([&] { return Logged('1', true) == 1; })) << Seen();
    const std::string sent = test::ReadFile(File("NORVALEX.JNL"));
    Tell("release 1");
    ASSERT_EQ(Answer(till).substr(0, 1), "Y");
    Floor().Kill(till);
    const std::string trace = TraceOf("75.00");
    ASSERT_FALSE(trace.empty());
    test::WriteFile(File("NORVALEX.JNL"), sent);
    ASSERT_EQ(OpenInJournal().size(), 1u);

    const std::string moved = dir.path() + "-moved";
    std::filesystem::rename(dir.path(), moved);
    struct MovedBack {
        std::string from, to;
        ~MovedBack() {
            std::error_code ec;
            std::filesystem::rename(from, to, ec);
        }
    } back{moved, dir.path()};
    Program& next = Floor().Fork();
    next.Send("\"I1\",\" -E" + moved + "\"");
    Floor().Answer(next);
    EXPECT_EQ(next.lastResult, 0);
    Floor().Kill(next);
    std::filesystem::rename(moved, dir.path());
    EXPECT_EQ(MessagesOfTrace(trace), std::vector<std::string>{"0100"}) << Seen();
    EXPECT_EQ(StoredTimes("75.00"), 1);
    EXPECT_TRUE(OpenInJournal().empty());
}

// A settlement's close-out cut short by a kill after its first step; the
// working directory is moved before the next run. The close-out's marker
// names its files relative to the directory: the next start completes it
// there, and the letter sells and settles on (with the full paths of the
// directory it left, no step could be completed and the letter stayed
// locked).
void KillAtFirstCloseOutStep(int32_t step) {
    if (step == 1) ::kill(::getpid(), SIGKILL);
}

void JournalContract::MovedDirectoryCompletesItsCutCloseOut() {
    ASSERT_NO_FATAL_FAILURE(HostLoggingBeside());
    StartOrFail("");
    for (const std::string a : {"152.20", "153.30"})
        ASSERT_EQ(Request(Sale(a)).substr(0, 1), "Y") << a;
    StopCloserThread();
    closecom();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ResetEngineForTests();
        SetCloseOutStepHook(&KillAtFirstCloseOutStep);
        Start("");
        test::SendRequest("\"ST\",\"V\"");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the close-out was not cut";
    ASSERT_TRUE(std::filesystem::exists(File("NORVALEV.SCM")));

    const std::string moved = dir.path() + "-moved";
    std::filesystem::rename(dir.path(), moved);
    {
        struct MovedBack {
            std::string from, to;
            ~MovedBack() {
                StopCloserThread();
                closecom();
                ResetEngineForTests();
                std::error_code ec;
                std::filesystem::rename(from, to, ec);
            }
        } back{moved, dir.path()};
        ResetEngineForTests();
        ASSERT_EQ(test::SendRequest("\"I1\",\" -E" + moved + "\"").result, 0);
        EXPECT_FALSE(std::filesystem::exists(moved + "/NORVALEV.SCM")) << "the close-out stands";
        const std::string sold = Request(Sale("154.40"));
        EXPECT_EQ(sold.substr(0, 1), "Y") << sold;
        const std::string settled = Request("\"ST\",\"V\"");
        EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    }
    EXPECT_EQ(SettledNets(), (std::vector<int64_t>{30550, 15440})) << Seen();
    for (const std::string a : {"152.20", "153.30", "154.40"}) EXPECT_EQ(StoredTimes(a), 1) << a;
}

// The record counter set back (a file restored from a copy): the next sale
// takes the key of a stored sale with another card, and its till is killed
// with the approval in hand. The next start stores the approval (it took the
// old sale's key for its own and finished the record: neither stored nor
// reversed).
void JournalContract::CounterSetBackMakesNoApprovalStoredAlready() {
    Host();
    Program& till = StartProgram();
    ASSERT_NO_FATAL_FAILURE(Approved(till, KeyedSale(kOtherCard, "61.10")));
    // The counter holds the last key it gave: one back, it gives it again.
    const std::string counter = File("NORVALEX.RCB");
    const std::string given = test::ReadFile(counter);
    ASSERT_EQ(given.size(), 11u) << given;
    char back[8];
    std::snprintf(back, sizeof back, "%07d", std::stoi(given.substr(1, 7)) - 1);
    test::WriteFile(counter, "\"" + std::string(back) + "\"\r\n");
    till.Order("#kill store");
    till.Send(Sale("75.00"));
    EXPECT_TRUE(Floor().AwaitEnd(till)) << "the till was not killed at the store";
    const std::string trace = TraceOf("75.00");
    ASSERT_FALSE(trace.empty());
    StartProgram();
    EXPECT_EQ(MessagesOfTrace(trace), std::vector<std::string>{"0100"}) << Seen();
    EXPECT_EQ(StoredTimes("75.00"), 1);
    EXPECT_EQ(StoredTimes("61.10"), 1);
    // Both records carry the one key: the counter gave it twice.
    std::set<std::string> keys;
    for (const StoredRecord& s : Records())
        if (s.code == "C1") keys.insert(s.receipt.substr(0, 12));
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_TRUE(OpenInJournal().empty());
}

// A journal others may write, holding an approval whose record names a
// batch outside the working directory: nothing of it is stored or written,
// and no sale goes while it stands (its approval was stored at the next
// start, into a file the record named).
void JournalContract::JournalOthersMayWriteIsNotUsed() {
    Host({"approve"}, {}, false);
    StartOrFail("");
    test::TempDir elsewhere;
    ASSERT_NO_FATAL_FAILURE(WriteApproval(ApprovalNaming(elsewhere.file("NORVALEV.000"))));
    ASSERT_EQ(::chmod(File("NORVALEX.JNL").c_str(), 0666), 0);
    ExpectJournalRefused("open to other users (mode 0666)", elsewhere.file("NORVALEV.000"));
}

void JournalContract::JournalOfAnotherUserIsNotUsed() {
    Host({"approve"}, {}, false);
    StartOrFail("");
    ASSERT_NO_FATAL_FAILURE(WriteApproval(ApprovalNaming("NORVALEV.000")));
    if (::chown(File("NORVALEX.JNL").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "only root gives a file away";
    ExpectJournalRefused("another user's file", File("NORVALEV.ELSEWHERE"));
}

// A journal hard-linked to a file outside the working directory: the file
// is left as it is (a start that finished the record it held emptied it),
// and nothing is sent.
void JournalContract::JournalLinkedElsewhereIsNotUsed() {
    Host({"approve"}, {}, false);
    StartOrFail("");
    journal::Entry e = ApprovalNaming("NORVALEV.000");
    std::string why;
    ASSERT_TRUE(journal::Record(e, why)) << why;
    test::TempDir elsewhere;
    const std::string outside = elsewhere.file("kept.txt");
    std::filesystem::rename(File("NORVALEX.JNL"), outside);
    ASSERT_EQ(::link(outside.c_str(), File("NORVALEX.JNL").c_str()), 0);
    const std::string kept = test::ReadFile(outside);
    ExpectJournalRefused("linked under another name", File("NORVALEV.ELSEWHERE"));
    EXPECT_EQ(test::ReadFile(outside), kept);
}

// The journal is the engine's own, but a record names a batch of another
// directory (one this working directory was copied from): the recovery
// writes nothing there and shows the approval to the clerk as of unknown
// outcome; sales go on.
void JournalContract::RecordNamingAnotherDirectorysBatchIsShown() {
    Host({"approve"}, {}, false);
    StartOrFail("");
    test::TempDir elsewhere;
    const std::string batch = elsewhere.file("NORVALEV.000");
    const journal::Entry e = ApprovalNaming(batch);
    ASSERT_NO_FATAL_FAILURE(WriteApproval(e));
    Restart();
    EXPECT_FALSE(std::filesystem::exists(batch)) << "written outside: " << batch;
    EXPECT_EQ(StoredTimes("99.99"), 0);
    const std::string listed = Request("\"UI\",\"70\"");
    EXPECT_NE(listed.find("APPROVAL OF UNKNOWN OUTCOME "), std::string::npos) << listed;
    EXPECT_NE(listed.find(e.id), std::string::npos) << listed;
    EXPECT_EQ(Request(Sale("75.00")).substr(0, 1), "Y");
    EXPECT_EQ(StoredTimes("75.00"), 1);
    EXPECT_TRUE(host_->Requests().size() == 1u) << Seen();
}

// The disk fills as the approval arrives, and the journal's last block is
// full: the "not stored" line cannot be added, and takes the approval's
// line's place. The next start with room reverses the sale the clerk was
// told was not stored (it stored it: the line was appended on a full disk
// and never written). The sale's own reversal does not leave: the note that
// its later tries are its repeat cannot reach the full disk either.
test::SmallFileSystem* gFillingDisk = nullptr;
std::string gJournalPath;
void FillTheJournalsBlockAndTheDisk() {
    if (gFillingDisk == nullptr) return;
    const size_t room = test::SmallFileSystem::RoomInLastBlock(gJournalPath);
    if (room > 0) {
        // A line no reader takes for a record, up to the block's end.
        const std::string filler = std::string(room - 1, '#') + "\n";
        const int fd = ::open(gJournalPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(::write(fd, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
        ::close(fd);
    }
    gFillingDisk->Fill();
    gFillingDisk = nullptr;
}

void JournalContract::NotStoredLineWrittenInPlaceOnAFullDisk() {
    Host({"approve"}, {"approve"}, false);
    std::string trace;
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        ASSERT_EQ(Request(Sale("50.01")).substr(0, 1), "Y");
        // Sales until the batch's last block has room for less than a record.
        const size_t record = test::ReadFile(File("NORVALEV.000")).size() - 14;
        for (int i = 2;; ++i) {
            ASSERT_LT(i, 60) << "the batch's last block never came near full";
            const size_t room = test::SmallFileSystem::RoomInLastBlock(File("NORVALEV.000"));
            if (room < record && room > 0) break;
            const std::string amount = "50." + std::string(i < 10 ? "0" : "") + std::to_string(i);
            ASSERT_EQ(Request(Sale(amount)).substr(0, 1), "Y") << amount;
        }
        gJournalPath = File("NORVALEX.JNL");
        gFillingDisk = &fs;
        SetStoreStepHook(&FillTheJournalsBlockAndTheDisk);
        EXPECT_EQ(Request(Sale("75.00")), "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000");
        SetStoreStepHook(nullptr);
        fs.Free();
        Restart();
    });
    trace = TraceOf("75.00");
    ASSERT_FALSE(trace.empty());
    const std::vector<std::string> messages = MessagesOfTrace(trace);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "0400") << Seen();
    EXPECT_EQ(StoredTimes("75.00"), 0);
    EXPECT_TRUE(OpenInJournal().empty());
}

// Sales beside no open record, then beside four hundred records left open
// by a host that never answered their reversals (each paused). A sale's
// journal work is its lines: the journal is neither emptied after each sale
// (a truncation costs about a flush) nor written again with its open
// records after each (a rewrite, two flushes and a rename: seven flushes a
// sale where five are the sale's own), it stays within a bound of its open
// records, and the engine's heap stays where it was after the first sales.
void JournalContract::MemoryStaysFlatWhileRecordsStayOpen() {
    Host({"approve"}, {}, false);
    StartOrFail("");
    const std::string path = File("NORVALEX.JNL");
    int sold = 0;
    // Sells count sales; how often the journal was found emptied, and how
    // often written anew (another file under its name), after a sale.
    auto sell = [&](int count, int& emptied, int& rewritten) {
        struct stat st {};
        ino_t was = ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
        for (int i = 0; i < count; ++i, ++sold) {
            const std::string amount = std::to_string(100 + sold / 100) + "." +
                                       (sold % 100 < 10 ? "0" : "") + std::to_string(sold % 100);
            ASSERT_EQ(Request(Sale(amount)).substr(0, 1), "Y") << amount;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            emptied += st.st_size == 0 ? 1 : 0;
            rewritten += st.st_ino != was ? 1 : 0;
            was = st.st_ino;
        }
    };
    int emptied = 0, rewritten = 0;
    ASSERT_NO_FATAL_FAILURE(sell(20, emptied, rewritten));
    EXPECT_LE(emptied, 1) << "emptied after " << emptied << " of 20 sales";
    EXPECT_LE(rewritten, 1) << "written anew after " << rewritten << " of 20 sales";

    constexpr int kOpen = 400;
    std::string why;
    for (int i = 0; i < kOpen; ++i) {
        journal::Entry e = ApprovalNaming("NORVALEV.000");
        e.trace = std::to_string(100000 + i);
        e.key = "0" + std::to_string(900000 + i);
        e.card = journal::CardReference("4111111111111111", "3012", e.key);
        ASSERT_TRUE(journal::Record(e, why)) << why;
        ASSERT_TRUE(journal::RecordTry(e.id, 9, platform::GetClock().WallSeconds() + 86400));
    }
    std::string open;
    for (const journal::Entry& e : journal::OpenRecords()) open += e.id;
    ASSERT_EQ(journal::OpenRecords().size(), static_cast<size_t>(kOpen));
    const size_t openSize = test::ReadFile(path).size();
    ASSERT_NO_FATAL_FAILURE(sell(30, emptied, rewritten));
    const size_t warm = HeapInUse();
    emptied = rewritten = 0;
    size_t largest = 0;
    for (int round = 0; round < 4; ++round) {
        ASSERT_NO_FATAL_FAILURE(sell(40, emptied, rewritten));
        largest = std::max(largest, test::ReadFile(path).size());
    }
    const size_t after = HeapInUse();
    EXPECT_LT(after, warm + 160 * 40) << "the heap grew by " << (after - warm) << " bytes";
    EXPECT_EQ(emptied, 0);
    EXPECT_LE(rewritten, 160 / 50) << "written anew after " << rewritten << " of 160 sales";
    EXPECT_LT(largest, 3 * openSize + 64 * 1024);
    std::string still;
    for (const journal::Entry& e : journal::OpenRecords()) still += e.id;
    EXPECT_EQ(still, open) << "the open records changed";
}

// A completion whose program's power was cut once it had closed its
// pre-authorization and before its approval reached the journal's disk: the
// next start finds no completion stored and reverses it at the host, and the
// pre-authorization, held there again, is open again in the batch (it stayed
// marked completed with no completion stored: never completed or settled
// right).
void JournalContract::CompletionReversedAtAStartReopensItsPreAuthorization() {
    Host();
    Program& till = StartProgram();
    ASSERT_NO_FATAL_FAILURE(Approved(till, PreAuthorization("270.27")));
    const std::string open = PreAuthStatus("270.27");
    ASSERT_NE(open.substr(0, 1), "R") << open;
    till.Order("#lose approval");
    till.Send(CompletionOf("151.82"));
    ASSERT_TRUE(Floor().AwaitEnd(till)) << "the till was not killed at the store";
    ASSERT_EQ(PreAuthStatus("270.27").substr(0, 1), "R") << "the completion closed nothing yet";
    Program& next = StartProgram();
    ExpectPreAuthorizationOpenAgain("270.27", open, "151.82",
                                    [&] { return Ask(next, CompletionOf("151.82")); });
}

// The batch another program holds once a completion's approval has closed
// its pre-authorization: the completion's record cannot go in, the clerk is
// told so, and the completion is undone at the host once its
// pre-authorization can go back as it was (it was left completed, the
// completion neither stored nor reversed).
void JournalContract::CompletionNotStoredReopensItsPreAuthorization() {
    Host();
    StartOrFail("");
    ASSERT_EQ(Request(PreAuthorization("270.27")).substr(0, 1), "Y");
    const std::string open = PreAuthStatus("270.27");
    ASSERT_NE(open.substr(0, 1), "R") << open;
    batchfile::SetLockWaitMs(300);
    gBatchLockPath = File("NORVALEV.000.LCK");
    SetStoreStepHook(&HoldTheBatch);
    EXPECT_EQ(Request(CompletionOf("151.82")), "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000");
    SetStoreStepHook(nullptr);
    ASSERT_TRUE(gHeldBatch) << "the completion's record was never stored";
    gHeldBatch.reset();
    batchfile::SetLockWaitMs(0);
    Restart();
    ExpectPreAuthorizationOpenAgain("270.27", open, "151.82",
                                    [&] { return Request(CompletionOf("151.82")); });
}

TEST_P(JournalContract, HoldsWhereItsFaultWasMet) { (this->*GetParam().run)(); }

const Row kRows[] = {
    {"SettlementRefusesAJournalItCannotRead",
     &JournalContract::SettlementRefusesAJournalItCannotRead},
    {"StartBesideACloseOutLeavesTheRecordToItsLetter",
     &JournalContract::StartBesideACloseOutLeavesTheRecordToItsLetter},
    {"MovedDirectoryKeepsItsStoredSale", &JournalContract::MovedDirectoryKeepsItsStoredSale},
    {"MovedDirectoryCompletesItsCutCloseOut",
     &JournalContract::MovedDirectoryCompletesItsCutCloseOut},
    {"CounterSetBackMakesNoApprovalStoredAlready",
     &JournalContract::CounterSetBackMakesNoApprovalStoredAlready},
    {"JournalOthersMayWriteIsNotUsed", &JournalContract::JournalOthersMayWriteIsNotUsed},
    {"JournalOfAnotherUserIsNotUsed", &JournalContract::JournalOfAnotherUserIsNotUsed},
    {"JournalLinkedElsewhereIsNotUsed", &JournalContract::JournalLinkedElsewhereIsNotUsed},
    {"RecordNamingAnotherDirectorysBatchIsShown",
     &JournalContract::RecordNamingAnotherDirectorysBatchIsShown},
    {"NotStoredLineWrittenInPlaceOnAFullDisk",
     &JournalContract::NotStoredLineWrittenInPlaceOnAFullDisk},
    {"MemoryStaysFlatWhileRecordsStayOpen", &JournalContract::MemoryStaysFlatWhileRecordsStayOpen},
    {"CompletionReversedAtAStartReopensItsPreAuthorization",
     &JournalContract::CompletionReversedAtAStartReopensItsPreAuthorization},
    {"CompletionNotStoredReopensItsPreAuthorization",
     &JournalContract::CompletionNotStoredReopensItsPreAuthorization},
};
INSTANTIATE_TEST_SUITE_P(Faults, JournalContract, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace journal_contract
