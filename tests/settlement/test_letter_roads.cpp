// Programs that change the batches of one working directory, each by a road
// of its own and each a process of its own that a real "I1" started, against
// the ISO 8583 card host of tests/peers on loopback TCP: a till that voids
// or completes while another program starts, starts of later months while a
// till sells, two settlements of two letters at once, a sale after a
// settlement whose close-out was cut short, the first sale after midnight, a
// request-file loop idle between its requests. The host holds back the
// answers it is told to and a start stops where the test says, so that the
// programs meet where they met when the faults were found. Afterwards every
// sale the host approved stands once in an open batch or a month archive,
// a voided sale is in no settlement, and what the host settled is what the
// archives hold as settled.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "batch/settlement.h"
#include "core/message_table.h"
#include "setup/setup.h"
#include "setup/setup_lines.h"
#include "support/iso_till_engine.h"
#include "support/local_time.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"
#include "txn/request_file_program.h"

namespace letter_roads {

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
// A sale of the second letter (MasterCard, letter M).
std::string SaleOfM(const std::string& amount) {
    return "\"C1\",\"5555555555554444\",\"3012\",\"" + amount + "\"";
}
std::string VoidOf(const std::string& amount) {
    return "\"C2\",\"4111111111111111\",\"3012\",\"" + amount + "\"";
}
std::string PreAuthorization(const std::string& card, const std::string& amount) {
    return "\"C4\",\"" + card + "\",\"3012\",\"" + amount + "\"";
}
std::string CompletionOf(const std::string& card, const std::string& amount) {
    return "\"CO\",\"" + card + "\",\"3012\",\"" + amount + "\"";
}
// Message 187: the letter is being settled.
const std::string kLetterLocked = "NBATCH LOCKED";
const std::string kWaitingStatus = "WAITING FOR TRANSACTIONS IN PROGRESS";
const std::string kWaitingForTheBatch = "WAITING FOR THE BATCH FILE";

int64_t Cents(const std::string& amount) {
    const size_t dot = amount.find('.');
    int64_t c = std::stoll(amount.substr(0, dot)) * 100;
    if (dot != std::string::npos) c += std::stoll((amount.substr(dot + 1) + "00").substr(0, 2));
    return c;
}

// ---- A program on the working directory, a process of its own ----------------------

// A program is a till's process (RunTill). Its own orders: "#day <seconds>"
// puts it on the wall's clock moved to that wall time (a start of a later
// day), "#stop <step>" makes its next daily rollover stop at that step
// ("P <step>" back) until the line "go" comes, "#kill <moment>" ends it at
// that moment of its settlement (1: the record of the settlement message is
// written, the message not sent).
using Program = test::Till;

int32_t gStopStep = 0;
int32_t gKillMoment = 0;
void KillAtSettlementMoment(int32_t moment) {
    if (moment == gKillMoment) ::kill(::getpid(), SIGKILL);
}
void StopAtRolloverStep(int32_t step) {
    if (step != gStopStep) return;
    gStopStep = 0;
    test::TillSays("P " + std::to_string(step));
    for (std::string line; test::TillHears(line) && line != "go";) {
    }
}

void ProgramOrder(const std::string& line) {
    if (test::DayOrder(line)) return;
    if (line.rfind("#stop ", 0) == 0) {
        gStopStep = std::stoi(line.substr(6));
        nvx::SetDailyRolloverStepHook(&StopAtRolloverStep);
    } else if (line.rfind("#kill ", 0) == 0) {
        gKillMoment = std::stoi(line.substr(6));
        nvx::SetSettlementMomentHook(&KillAtSettlementMoment);
    }
}

// A record of a batch file: its code, amount and status, and the file.
struct Stored {
    std::string code, amount, status, file;
};

class LetterRoads : public test::IsoTillEngine {
  protected:
    LetterRoads() : IsoTillEngine(&ProgramOrder) {}

    void SetUp() override {
        IsoTillEngine::SetUp();
        if (HasFatalFailure()) return;
        Host();
        if (HasFatalFailure()) return;
        Floor().onChange = [this] { requests_ = host_->Requests(); };
        floor_->describe = [this] { return Seen(); };
    }

    // A new program on the working directory: orders first (its day), then
    // its own "I1" in live mode with the merchant's forms.
    Program& StartProgram(const std::vector<std::string>& orders = {}, bool awaitStart = true) {
        Program& p = floor_->Start(orders, false);
        if (awaitStart) AwaitStart(p);
        return p;
    }
    std::string StartLine() const { return floor_->StartLine(); }
    void AwaitStart(Program& p) {
        Answer(p);
        EXPECT_EQ(p.lastResult, 0) << "a start failed";
    }

    // Waits until done() holds, taking in what the programs say and what the
    // host logs; false when two minutes pass in which nothing moves.
    bool Await(const std::function<bool()>& done) { return floor_->Await(done); }
    // The program's next answer text ("<flag><text>"; its result is the
    // program's last); empty when none came.
    std::string Answer(Program& p) { return test::AnswerText(floor_->Answer(p)); }
    std::string Ask(Program& p, const std::string& line) {
        p.Send(line);
        return Answer(p);
    }
    // A request the host approves; one refused while a start or a
    // settlement holds its letter is made again after a moment, for as
    // long as the floor lets a program stand still (two minutes): a lock
    // says nothing when it is let go, and a count of tries would end the
    // sooner the faster the machine runs.
    void Approved(Program& p, const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            const std::string a = Ask(p, line);
            if (a.substr(0, 1) == "Y") return;
            ASSERT_EQ(a, kLetterLocked) << line;
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the letter stayed locked: " << line;
    }
    // Waits until the program stopped at its rollover step.
    void AwaitStop(Program& p, int step) {
        ASSERT_TRUE(Await([&] { return !p.stops.empty(); })) << "the start stopped at no step";
        EXPECT_EQ(p.stops.front(), step);
        p.stops.pop_front();
    }
    // Ends a program as a kill does.
    void Kill(Program& p) { floor_->Kill(p); }
    // Waits for a program that ends by itself; true when a kill ended it.
    bool AwaitEnd(Program& p) { return floor_->AwaitEnd(p); }

    // The requests of a message class (the second digit of the type) the host
    // read, and of those whose answer it held back.
    size_t Logged(char messageClass, bool heldOnly = false) {
        requests_ = host_->Requests();
        size_t n = 0;
        for (const auto& r : requests_)
            if (r.mti.size() == 4 && r.mti[1] == messageClass && (r.held || !heldOnly)) ++n;
        return n;
    }
    void Tell(const std::string& command) { ASSERT_TRUE(host_->Tell(command)) << command; }
    std::string Seen() {
        requests_ = host_->Requests();
        std::string out;
        for (const auto& r : requests_) out += r.mti + ":" + r.action + (r.held ? "(held) " : " ");
        return out;
    }

    // Every record of the open batches and the month archives of the
    // merchant's letters.
    std::vector<Stored> Records() const {
        std::vector<Stored> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name.rfind("NORVALE", 0) != 0 || name.size() != 12 || ext.size() != 4) continue;
            if (!std::isdigit(static_cast<unsigned char>(ext[1])) || ext == ".999") continue;
            nvx::BatchFileReader reader(name, e.path().string());
            nvx::BatchValues v;
            while (reader.Next(v, true))
                if (v.size() >= static_cast<size_t>(nvx::kBatchRecordValues))
                    out.push_back({v[0], v[3], v[nvx::kBatchMainValues + 3], name});
        }
        return out;
    }
    // Each amount sold (a sale or a pre-authorization answered "Y") stands
    // exactly once, no record stands twice, no sale of the voided amounts
    // is settled, and every settlement's total at the host is the total of
    // the settled sales the archives hold (unless the letter closes by
    // itself, settled by no host).
    void ExpectEachOnce(const std::vector<std::string>& sold,
                        const std::set<std::string>& voided = {}, bool settledByTheHost = true) {
        std::map<std::string, int> stored;
        int64_t archivedSettled = 0;
        for (const Stored& s : Records()) {
            if (s.code == "ST" || s.code == "C2") continue;
            ++stored[s.amount];
            const bool archived = s.file.substr(9) != "000";
            // Sales and completions are settled; a pre-authorization is not.
            if (!archived || (s.code != "C1" && s.code != "CO")) continue;
            if (voided.count(s.amount))
                EXPECT_NE(s.status.substr(0, 1), "A") << "voided " << s.amount << " settled";
            if (s.status.substr(0, 1) == "A") archivedSettled += Cents(s.amount);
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
        if (settledByTheHost) EXPECT_EQ(settled, archivedSettled) << Seen();
    }
    // The nets of the settlements the host made.
    std::vector<int64_t> SettledNets() {
        std::vector<int64_t> out;
        for (const auto& r : host_->Requests())
            if (r.action == "settled") out.push_back(std::stoll(r.fields.at(97).substr(1)));
        return out;
    }

    std::vector<peers::IsoHostRequest> requests_;
};

// ---- A start beside a change waiting for its host -----------------------------------

// A till's void or completion waits for the host's answer while another
// program starts on the working directory (or after the till was killed).
// The change waits in the till's memory, nothing of it on disk, and the
// start's repair looks only at what a rollover of its own left: every record
// stands once, and the voided sale is out of every settlement. (A work copy
// of the batch under the name of the rollover's own once made every record
// stand twice and the voided sale settle.)
enum class Change { Void, Completion };
struct StartBesideCase {
    const char* name;
    Change change;
    bool killed;  // the till is killed while its change waits
};

void PrintTo(const StartBesideCase& c, std::ostream* os) { *os << c.name; }

class StartBesideAChange : public LetterRoads,
                           public ::testing::WithParamInterface<StartBesideCase> {};

TEST_P(StartBesideAChange, EveryRecordStandsOnceAndTheVoidedSaleIsSettledNever) {
    const StartBesideCase& c = GetParam();
    const std::string card = "4012888888881881";
    Program& till = StartProgram();
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> sold = {"123.45", "234.56"};
    for (const std::string& a : sold) ASSERT_NO_FATAL_FAILURE(Approved(till, Sale(a)));
    if (c.change == Change::Completion) {
        ASSERT_NO_FATAL_FAILURE(Approved(till, PreAuthorization(card, "140.00")));
        sold.push_back("141.00");
    }
    // A void goes to the host as a reversal of the sale.
    const char held = c.change == Change::Void ? '4' : '1';
    Tell(std::string("hold ") + held);
    till.Send(c.change == Change::Void ? VoidOf("123.45") : CompletionOf(card, "141.00"));
    ASSERT_TRUE(Await([&] { return Logged(held, true) == 1; })) << Seen();
    if (c.killed) Kill(till);
    StartProgram();
    Tell(std::string("release ") + held);
    std::set<std::string> voided;
    if (!c.killed) {
        const std::string answer = Answer(till);
        EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        if (c.change == Change::Void) voided.insert("123.45");
    }
    Program& office = StartProgram();
    const std::string settled = Ask(office, "\"ST\",\"V\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
    if (c.killed) sold.erase(sold.begin());  // the sale stands, not its void
    ExpectEachOnce(sold, voided);
    // The completed pre-authorization is settled at its new total and
    // stands open no more.
    for (const Stored& s : Records())
        if (s.file.substr(9) == "000") EXPECT_NE(s.code, "C4") << s.amount << " " << s.status;
}

const StartBesideCase kStartsBeside[] = {
    {"AStartWhileAVoidWaits", Change::Void, false},
    {"AKillWhileAVoidWaitsThenAStart", Change::Void, true},
    {"ACompletionBesideAStart", Change::Completion, false},
};
INSTANTIATE_TEST_SUITE_P(LetterRoads, StartBesideAChange, ::testing::ValuesIn(kStartsBeside),
                         [](const ::testing::TestParamInfo<StartBesideCase>& i) {
                             return std::string(i.param.name);
                         });

// A completion above its pre-authorization asks the host for the increment
// first; the till is killed with the increment's approval in hand, before
// anything of the completion is stored. The next start withdraws the
// increment (the host reverses it, the pre-authorization stands as it
// was), and the clerk completes again: the host holds the pre-authorization
// raised once and settles the completion once. Stored by the start as a
// lone approval, the increment stood beside the pre-authorization, and the
// completion made again raised it a second time.
TEST_F(LetterRoads, ACompletionKilledWithItsIncrementInHandIsUndoneAndMadeAgain) {
    const std::string card = "4012888888881881";
    Program& till = StartProgram();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(Approved(till, Sale("123.45")));
    ASSERT_NO_FATAL_FAILURE(Approved(till, PreAuthorization(card, "140.00")));
    const size_t before = host_->Requests().size();
    till.Order("#kill store");
    till.Send(CompletionOf(card, "141.00"));
    EXPECT_TRUE(AwaitEnd(till)) << "the till was not killed at the store: " << Seen();
    // What the killed till left is finished by the next start.
    Program& next = StartProgram();
    ASSERT_FALSE(HasFailure());
    Seen();
    std::vector<std::string> after;
    for (size_t i = before; i < requests_.size(); ++i) after.push_back(requests_[i].mti);
    ASSERT_EQ(after, (std::vector<std::string>{"0100", "0400"})) << Seen();
    EXPECT_EQ(requests_[before + 1].fields.at(11), requests_[before].fields.at(11)) << Seen();
    ASSERT_NO_FATAL_FAILURE(Approved(next, CompletionOf(card, "141.00")));
    const std::string settled = Ask(next, "\"ST\",\"V\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
    ExpectEachOnce({"123.45", "141.00"});
    EXPECT_EQ(SettledNets(), std::vector<int64_t>{12345 + 14100}) << Seen();
    // The completed pre-authorization stands open no more.
    for (const Stored& s : Records())
        if (s.file.substr(9) == "000") EXPECT_NE(s.code, "C4") << s.amount << " " << s.status;
}

// Another road's work file of the letter's batch (a host download writes the
// letter's file under the work-copy name, and so did a void of an older
// program that was killed while it waited) is no rollover's: a start leaves
// it and the batch as they are.
TEST_F(LetterRoads, AStartLeavesAnotherRoadsWorkFileOfTheLetterAlone) {
    Program& till = StartProgram();
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> sold = {"151.10", "152.20", "153.30"};
    for (const std::string& a : sold) ASSERT_NO_FATAL_FAILURE(Approved(till, Sale(a)));
    const std::string batch = test::ReadFile(File("NORVALEV.000"));
    test::WriteFile(File("NORVALEV.WRK"), batch);
    StartProgram();
    EXPECT_TRUE(test::ReadFile(File("NORVALEV.000")) == batch) << "the batch changed";
    EXPECT_TRUE(test::ReadFile(File("NORVALEV.WRK")) == batch) << "the work file changed";
    Program& office = StartProgram();
    EXPECT_EQ(Ask(office, "\"ST\",\"V\"").substr(0, 1), "Y");
    ExpectEachOnce(sold);
    EXPECT_EQ(SettledNets(), std::vector<int64_t>{45660});
}

// ---- Starts of later months beside a selling till -------------------------------------

// A start in a later month rolls the letter's batch over while a till sells
// on it. The start holds the letter alone from its first look at the batch
// to its last write: a sale the till makes meanwhile waits for it (the till
// says so) and goes into the new batch, never approved into a batch that the
// rollover puts aside (three of them ended in no file).
TEST_F(LetterRoads, StartsInLaterMonthsBesideASellingTillLoseNoSale) {
    Program& till = StartProgram();
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> sold;
    auto sell = [&](const std::string& amount) {
        ASSERT_NO_FATAL_FAILURE(Approved(till, Sale(amount)));
        sold.push_back(amount);
    };
    ASSERT_NO_FATAL_FAILURE(sell("70.01"));
    for (int month = 4; month <= 6; ++month) {
        SCOPED_TRACE("month " + std::to_string(month));
        Program& start = StartProgram(
            {"#day " + std::to_string(test::LocalSeconds(2003, month, 2, 8, 0)), "#stop 1"}, false);
        ASSERT_NO_FATAL_FAILURE(AwaitStop(start, 1));
        // The start has put the batch aside: the till's sale waits for it,
        // saying so, and goes into the new batch once the start lets go.
        const std::string amount = "7" + std::to_string(month) + ".02";
        till.statuses.clear();
        till.Send(Sale(amount));
        ASSERT_TRUE(Await([&] { return till.Said(kWaitingForTheBatch) || !till.answers.empty(); }));
        EXPECT_TRUE(till.Said(kWaitingForTheBatch)) << "the sale did not wait";
        start.Order("go");
        AwaitStart(start);
        const std::string meanwhile = Answer(till);
        EXPECT_EQ(meanwhile.substr(0, 1), "Y") << meanwhile;
        if (meanwhile.substr(0, 1) == "Y") sold.push_back(amount);
        ASSERT_NO_FATAL_FAILURE(sell("7" + std::to_string(month) + ".03"));
    }
    ExpectEachOnce(sold);
}

// ---- Two settlements of two letters at once -------------------------------------------

// Two office programs settle letter V and letter M at once: the host holds
// V's settlement while M's is split (and its program is killed before its
// message leaves), and lets V's go then. Each settlement splits its letter
// into files of the letter's own: M's split never overwrites V's, and V's
// close-out puts V's records in place (three sales were settled by the host
// and in no file when the split files were one set for the installation).
TEST_F(LetterRoads, TwoSettlementsOfTwoLettersAtOnceEachKeepItsRecords) {
    Program& till = StartProgram();
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> ofV = {"81.10", "82.20", "83.30"}, ofM = {"91.10", "92.20"};
    // M settled once before: the host knows its batches by their numbers,
    // which differ from V's from then on.
    ASSERT_NO_FATAL_FAILURE(Approved(till, SaleOfM("90.10")));
    ASSERT_EQ(Ask(StartProgram(), "\"ST\",\"M\"").substr(0, 1), "Y") << Seen();
    for (const std::string& a : ofV) ASSERT_NO_FATAL_FAILURE(Approved(till, Sale(a)));
    for (const std::string& a : ofM) ASSERT_NO_FATAL_FAILURE(Approved(till, SaleOfM(a)));
    Program& officeV = StartProgram();
    Program& officeM = StartProgram({"#kill 1"});
    Tell("hold 5");
    officeV.Send("\"ST\",\"V\"");
    ASSERT_TRUE(Await([&] { return Logged('5', true) == 1; })) << Seen();
    officeM.Send("\"ST\",\"M\"");
    ASSERT_TRUE(AwaitEnd(officeM)) << "M's settlement was not split";
    Tell("release 5");
    const std::string v = Answer(officeV);
    EXPECT_EQ(v.substr(0, 1), "Y") << v << " " << Seen();
    const std::string m = Ask(StartProgram(), "\"ST\",\"M\"");
    EXPECT_EQ(m.substr(0, 1), "Y") << m << " " << Seen();
    std::vector<std::string> sold = ofV;
    sold.insert(sold.end(), ofM.begin(), ofM.end());
    sold.push_back("90.10");
    ExpectEachOnce(sold);
    std::vector<int64_t> nets = SettledNets();
    std::sort(nets.begin(), nets.end());
    EXPECT_EQ(nets, (std::vector<int64_t>{9010, 18330, 24660})) << Seen();
    for (const Stored& s : Records()) EXPECT_NE(s.file.substr(9), "000") << "open: " << s.amount;
}

// ---- A sale after a cut close-out ----------------------------------------------------

// The host approved a settlement and its close-out did not happen (the
// program was killed right after the answer, or the disk was full); a sale
// is taken before the letter is settled again. The repeat carries the first
// settlement's records and totals, which the host settled; the sale stays
// open and is settled on its own afterwards. (The repeat once carried the
// sale too: the host settled 456.60, the archive said 611.00.) An approved
// settlement never shows "DECLINED" beside its "Y".
enum class Cut { Killed, FullDisk };
struct CutCase {
    const char* name;
    Cut cut;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string>& Shown() {
    static std::vector<std::string> shown;
    return shown;
}
int KeepShown(const char* text) {
    Shown().push_back(text ? text : "");
    return 0;
}
int gKillAtMoment = 0;
test::SmallFileSystem* gFillAtMoment = nullptr;
void CutAtMoment(int32_t moment) {
    if (moment != 2) return;
    if (gKillAtMoment == 2) ::kill(::getpid(), SIGKILL);
    if (gFillAtMoment) {
        gFillAtMoment->Fill();
        gFillAtMoment = nullptr;
    }
}

class SaleAfterACutCloseOut : public LetterRoads, public ::testing::WithParamInterface<CutCase> {
  protected:
    void TearDown() override {
        nvx::SetSettlementMomentHook(nullptr);
        gKillAtMoment = 0;
        gFillAtMoment = nullptr;
        LetterRoads::TearDown();
    }
    // The engine of this process lets go of its line and state, as a new
    // process of the program starts.
    void Restart() {
        nvx::StopCloserThread();
        nvx::closecom();
        nvx::ResetEngineForTests();
        StartOrFail("");
    }
};

TEST_P(SaleAfterACutCloseOut, TheRepeatCarriesTheFirstSettlementsRecordsOnly) {
    const CutCase& c = GetParam();
    const std::vector<std::string> first = {"152.20", "153.30", "151.10"};
    auto run = [&](test::SmallFileSystem* fs) {
        StartOrFail("");
        for (const std::string& a : first) ASSERT_EQ(Request(Sale(a)).substr(0, 1), "Y") << a;
        nvx::SetSettlementMomentHook(&CutAtMoment);
        if (c.cut == Cut::Killed) {
            nvx::StopCloserThread();
            nvx::closecom();
            nvx::ResetEngineForTests();
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                gKillAtMoment = 2;
                test::SendRequest(StartLine());
                test::SendRequest("\"ST\",\"V\"");
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the settlement was not cut";
            Restart();
        } else {
            gFillAtMoment = fs;
            Shown().clear();
            const test::EntryAnswer cut =
                test::SendRequest("\"ST\",\"V\"", reinterpret_cast<void*>(&KeepShown));
            fs->Free();
            // The host approved it: its approval is answered, and nothing
            // shown says otherwise.
            EXPECT_EQ(cut.text.substr(0, 1), "Y") << cut.text;
            for (const std::string& s : Shown())
                EXPECT_EQ(s.find("DECLINED"), std::string::npos) << cut.text;
            Restart();
        }
        nvx::SetSettlementMomentHook(nullptr);
        ASSERT_EQ(Request(Sale("154.40")).substr(0, 1), "Y");
        const std::string repeat = Request("\"ST\",\"V\"");
        EXPECT_EQ(repeat.substr(0, 1), "Y") << repeat << " " << Seen();
        // The sale after the cut stays open, and is settled on its own.
        std::vector<std::string> open;
        for (const Stored& s : Records())
            if (s.file == "NORVALEV.000" && s.code == "C1") open.push_back(s.amount);
        EXPECT_EQ(open, std::vector<std::string>{"154.40"});
        const std::string next = Request("\"ST\",\"V\"");
        EXPECT_EQ(next.substr(0, 1), "Y") << next << " " << Seen();
    };
    if (c.cut == Cut::FullDisk)
        test::SmallFileSystem::Run(dir.path(), 2 << 20,
                                   [&](test::SmallFileSystem& fs) { run(&fs); });
    else
        run(nullptr);
    std::vector<std::string> sold = first;
    sold.push_back("154.40");
    ExpectEachOnce(sold);
    EXPECT_EQ(SettledNets(), (std::vector<int64_t>{45660, 15440})) << Seen();
    // Every repeat carries the totals of the message it repeats.
    std::map<std::string, std::string> totals;
    for (const auto& r : host_->Requests()) {
        if (r.mti.size() != 4 || r.mti[1] != '5') continue;
        const std::string trace = r.fields.at(11);
        if (r.mti[3] == '0')
            totals[trace] = r.fields.at(63);
        else
            EXPECT_EQ(r.fields.at(63), totals[trace]) << "a repeat with other totals: " << r.raw;
    }
}

const CutCase kCuts[] = {{"KilledAfterTheApproval", Cut::Killed},
                         {"DiskFullAfterTheApproval", Cut::FullDisk}};
INSTANTIATE_TEST_SUITE_P(LetterRoads, SaleAfterACutCloseOut, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<CutCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- A change of a record a settlement carries ---------------------------------------

// A settlement whose process ended after its record was written (the host
// may or may not have its message) carries the batch as it was then. A void
// of a sale it carries is refused before anything goes to the host, as it
// is once the close-out took the sale out of the open batch; a void of a
// sale taken since goes through. The repeat then carries what was first
// recorded, and the host is never asked to authorize a stored sale again.
// When the repeat would still carry other totals than its record (a batch
// changed behind the program's back), nothing goes out: the merchant is
// told to ask the host, and the next settlement says the same.
class ChangeOfASettlingRecord : public SaleAfterACutCloseOut {
  protected:
    // The three sales, and a settlement that ends its process once its
    // record is on the disk, before its message leaves.
    void SettleAndDieBeforeTheMessage() {
        StartOrFail("");
        for (const std::string a : {"152.20", "153.30", "151.10"})
            ASSERT_EQ(Request(Sale(a)).substr(0, 1), "Y") << a;
        nvx::StopCloserThread();
        nvx::closecom();
        nvx::ResetEngineForTests();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            nvx::SetSettlementMomentHook([](int32_t moment) {
                if (moment == 1) ::kill(::getpid(), SIGKILL);
            });
            test::SendRequest(StartLine());
            test::SendRequest("\"ST\",\"V\"");
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the settlement was not cut";
        Restart();
    }
    int Sent(const std::string& mti) {
        int n = 0;
        for (const auto& r : host_->Requests()) n += r.mti == mti ? 1 : 0;
        return n;
    }
};

TEST_F(ChangeOfASettlingRecord, IsRefusedBeforeTheHostAndTheRepeatCarriesTheFirstTotals) {
    SettleAndDieBeforeTheMessage();
    if (HasFatalFailure()) return;
    const size_t before = host_->Requests().size();
    const std::string refused = Request(VoidOf("153.30"));
    EXPECT_EQ(refused, "NTRANSACTION NOT FOUND") << Seen();
    EXPECT_EQ(host_->Requests().size(), before) << "the refused void reached the host: " << Seen();
    ASSERT_EQ(Request(Sale("154.40")).substr(0, 1), "Y");
    ASSERT_EQ(Request(Sale("155.50")).substr(0, 1), "Y");
    ASSERT_EQ(Request(VoidOf("155.50")).substr(0, 1), "Y") << Seen();
    const std::string repeat = Request("\"ST\",\"V\"");
    EXPECT_EQ(repeat.substr(0, 1), "Y") << repeat << " " << Seen();
    const std::string next = Request("\"ST\",\"V\"");
    EXPECT_EQ(next.substr(0, 1), "Y") << next << " " << Seen();
    ExpectEachOnce({"152.20", "153.30", "151.10", "154.40", "155.50"}, {"155.50"});
    EXPECT_EQ(SettledNets(), (std::vector<int64_t>{45660, 15440})) << Seen();
    EXPECT_EQ(Sent("0100"), 5) << Seen();
}

TEST_F(ChangeOfASettlingRecord, ARepeatWithOtherTotalsIsHeldBackAndNothingFollowsIt) {
    SettleAndDieBeforeTheMessage();
    if (HasFatalFailure()) return;
    // The record of the settlement says it was sent with other totals than
    // the batch now gives.
    const std::string record = File("NORVALEV.SPR");
    std::string text = test::ReadFile(record);
    const size_t bar = text.find('|');
    ASSERT_NE(bar, std::string::npos) << text;
    text[bar - 1] = text[bar - 1] == '9' ? '8' : '9';
    test::WriteFile(record, text);
    const size_t before = host_->Requests().size();
    for (int round = 0; round < 2; ++round) {
        const std::string answer = Request("\"ST\",\"V\"");
        EXPECT_EQ(answer, "NSETTLEMENT SENT, NO ANSWER - ASK HOST") << round;
    }
    EXPECT_EQ(host_->Requests().size(), before) << "sent: " << Seen();
    EXPECT_EQ(test::ReadFile(record), text) << "the record of the settlement changed";
    ExpectEachOnce({"152.20", "153.30", "151.10"}, {}, false);
}

// ---- A pre-authorization at a settlement ------------------------------------------------

// A settlement keeps an approved pre-authorization open for its completion
// while it is within the merchant's age of records (30 days here); one past
// its age stays open no more and goes with the settlement into the month's
// archive, where its approval, which the host still holds, stands on record.
// (It was taken out of the open batch and written nowhere: the rollover of
// the settled batch kept it for the open batch, which the split's records
// then replaced.)
struct AgeCase {
    const char* name;
    int month, day;  // of the settlement, after a pre-authorization of March 5
    bool staysOpen;
};

void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.name; }

class PreAuthorizationAtASettlement : public LetterRoads,
                                      public ::testing::WithParamInterface<AgeCase> {};

TEST_P(PreAuthorizationAtASettlement, StandsOnceOpenOrArchivedWithTheSettlement) {
    const AgeCase& c = GetParam();
    test::SetLineValue(File("NORVALEX.SET"), 17, 16, "30");
    StartOrFail("");
    ASSERT_EQ(Request(Sale("31.10")).substr(0, 1), "Y");
    const std::string authorized = Request(PreAuthorization("4012888888881881", "32.20"));
    ASSERT_EQ(authorized.substr(0, 1), "Y") << authorized;
    Program& office =
        StartProgram({"#day " + std::to_string(test::LocalSeconds(2003, c.month, c.day, 10, 0))});
    const std::string settled = Ask(office, "\"ST\",\"V\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled << " " << Seen();
    ExpectEachOnce({"31.10", "32.20"});
    for (const Stored& s : Records())
        if (s.code == "C4")
            EXPECT_EQ(s.file == "NORVALEV.000", c.staysOpen) << s.file << " " << s.status;
}

const AgeCase kAges[] = {
    {"WithinItsAgeStaysOpen", 3, 25, true},
    {"PastItsAgeIsArchived", 4, 10, false},
};
INSTANTIATE_TEST_SUITE_P(LetterRoads, PreAuthorizationAtASettlement, ::testing::ValuesIn(kAges),
                         [](const ::testing::TestParamInfo<AgeCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- The letter's totals after a settlement -------------------------------------------

// The totals file of letter V: its lines by code, each with its values
// (the month's and the year's counts, amounts and second amounts).
std::map<std::string, std::vector<std::string>> LetterTotals(const std::string& dir) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("NORVALTV.", 0) != 0) continue;
        for (const std::string& line : test::TextLines(test::ReadFile(e.path().string()))) {
            std::vector<std::string> v = nvx::setup::SplitQuotedLine(line);
            if (v.empty()) continue;
            const std::string code = v[0];
            v.erase(v.begin());
            out[code] = v;
        }
    }
    return out;
}

// A settlement adds the day of the batch it settled to the letter's totals
// file: each settled sale once, and an approved pre-authorization that
// stays open as the end-of-day totals count every record of the settled
// batch (once a settlement that carries it). The split counts them as it
// takes the records; the close-out reads the settled batch no second time
// for them, and what the file held before stays in it.
TEST_F(LetterRoads, ASettlementAddsTheDayOfItsSettledBatchToTheLettersTotals) {
    StartOrFail("");
    for (const std::string a : {"31.10", "33.00"}) ASSERT_EQ(Request(Sale(a)).substr(0, 1), "Y");
    ASSERT_EQ(Request(PreAuthorization("4012888888881881", "32.20")).substr(0, 1), "Y");
    const std::string first = Request("\"ST\",\"V\"");
    ASSERT_EQ(first.substr(0, 1), "Y") << first << " " << Seen();
    const auto once = LetterTotals(dir.path());
    ASSERT_EQ(Request(Sale("10.00")).substr(0, 1), "Y");
    const std::string second = Request("\"ST\",\"V\"");
    ASSERT_EQ(second.substr(0, 1), "Y") << second << " " << Seen();
    const auto twice = LetterTotals(dir.path());
    using Lines = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(once, (Lines{{"C1", {"2", "2", "64.10", "64.10", "0.00", "0.00"}},
                           {"C4", {"1", "1", "32.20", "32.20", "0.00", "0.00"}}}));
    EXPECT_EQ(twice, (Lines{{"C1", {"3", "3", "74.10", "74.10", "0.00", "0.00"}},
                            {"C4", {"2", "2", "64.40", "64.40", "0.00", "0.00"}}}));
    ExpectEachOnce({"31.10", "33.00", "32.20", "10.00"});
}

// ---- The first sale after a date change ----------------------------------------------

// The first request after the date changed runs the day's work (the daily
// rollover) inside it and is then served as it came: the shop's first sale
// of every day goes through (it was refused "INVALID REQUEST", and the next
// identical one went through).
struct DayChange {
    const char* name;
    int year, month, day;  // the day before; the sale comes at 00:00:05 of the next
};

void PrintTo(const DayChange& c, std::ostream* os) { *os << c.name; }

class FirstSaleAfterADateChange : public LetterRoads,
                                  public ::testing::WithParamInterface<DayChange> {};

TEST_P(FirstSaleAfterADateChange, GoesThrough) {
    const DayChange& c = GetParam();
    line_.SetWall(test::LocalSeconds(c.year, c.month, c.day, 23, 59));
    StartOrFail("");
    ASSERT_EQ(Request(Sale("60.01")).substr(0, 1), "Y");
    line_.SetWall(test::LocalSeconds(c.year, c.month, c.day, 23, 59) + 65);
    const std::string first = Request(Sale("60.02"));
    EXPECT_EQ(first.substr(0, 1), "Y") << first;
    EXPECT_EQ(Request(Sale("60.03")).substr(0, 1), "Y");
    const std::vector<std::string> lines = test::TextLines(test::ReadFile(File("NORVALEV.000")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "\"" + nvx::TodayDate() + "\"");
    ExpectEachOnce({"60.01", "60.02", "60.03"});
}

const DayChange kDayChanges[] = {
    {"PlainMidnight", 2003, 3, 5},
    {"IntoANewMonth", 2003, 3, 31},
    {"IntoANewYear", 2003, 12, 31},
};
INSTANTIATE_TEST_SUITE_P(LetterRoads, FirstSaleAfterADateChange, ::testing::ValuesIn(kDayChanges),
                         [](const ::testing::TestParamInfo<DayChange>& i) {
                             return std::string(i.param.name);
                         });

// ---- A full disk when a start closes a letter by itself ---------------------------------

// A letter that closes by itself (settlement hour 55) is closed by the first
// start of a new day: its "ST ... OK AUTO" record, then the rollover. On a
// full disk whose last block of the batch takes only the first part of the
// record, the close is not written: the batch stays as it was, whole, and
// unmoved, and the next start with room closes it (the record was appended
// unchecked: its first part stayed in the batch and the rollover went on).
TEST_F(LetterRoads, AFullDiskWhenAStartClosesALetterLeavesNoPartOfTheClose) {
    test::SetLineValue(File("NORVALEX.SET"), 2, 9, "55");
    std::vector<std::string> sold;
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        line_.SetWall(test::LocalSeconds(2003, 3, 5, 10, 5));
        StartOrFail("");
        const std::string batch = File("NORVALEV.000");
        auto size = [&] { return test::ReadFile(batch).size(); };
        int n = 0;
        auto sell = [&](size_t name) {
            const std::string amount =
                "6" + std::to_string(n / 10) + "." + std::to_string(n % 10) + "0";
            ++n;
            const std::string answer = Request("\"C1\",\"4111111111111111\",\"3012\",\"" + amount +
                                               "\",\"\",\"\",\"" + std::string(name, 'N') + "\"");
            ASSERT_EQ(answer.substr(0, 1), "Y") << answer;
            sold.push_back(amount);
        };
        // Sales, each with a cardholder name of its length, until the last
        // block of the batch has room for less than a close record.
        size_t at = size();
        ASSERT_NO_FATAL_FAILURE(sell(0));
        const size_t plain = size() - at;
        at = size();
        ASSERT_NO_FATAL_FAILURE(sell(20));
        const size_t perLetter = (size() - at - plain) / 20;
        ASSERT_GT(perLetter, 0u);
        // The batch grows by the sales' records until the last block has
        // room for about half a line of the close record: each sale adds its
        // plain record and the letters of its name, 40 at most.
        constexpr size_t kBlock = 4096, kLongestName = 40, kRoomLeft = 30;
        const size_t room = (kBlock - size() % kBlock) % kBlock;
        size_t grow = room >= kRoomLeft ? room - kRoomLeft : room + kBlock - kRoomLeft;
        const size_t most = plain + kLongestName * perLetter;
        size_t sales = (grow + most - 1) / most;
        if (sales * plain > grow) {
            grow += kBlock;
            sales = (grow + most - 1) / most;
        }
        size_t letters = (grow - sales * plain) / perLetter;
        for (size_t k = 0; k < sales; ++k) {
            const size_t name = std::min(kLongestName, letters);
            letters -= name;
            ASSERT_NO_FATAL_FAILURE(sell(name));
        }
        ASSERT_EQ((kBlock - size() % kBlock) % kBlock, kRoomLeft);
        const std::string before = test::ReadFile(batch);

        line_.SetWall(test::LocalSeconds(2003, 3, 6, 10, 5));
        fs.Fill();
        nvx::StopCloserThread();
        nvx::closecom();
        nvx::ResetEngineForTests();
        StartOrFail("");
        EXPECT_TRUE(test::ReadFile(batch) == before) << "the batch changed";
        nvx::BatchFileReader reader("NORVALEV.000", batch);
        nvx::BatchValues v;
        reader.Next(v, false);  // the date line
        while (reader.Next(v, true)) {
        }
        EXPECT_EQ(reader.DamagedLines(), 0) << "part of a record";

        fs.Free();
        nvx::ResetEngineForTests();
        StartOrFail("");
    });
    // The close went with the sales into the month's archive, once.
    size_t closes = 0;
    for (const Stored& s : Records()) {
        if (s.code == "ST") ++closes;
        if (s.code == "C1") EXPECT_EQ(s.file, "NORVALEV.303") << s.amount;
    }
    EXPECT_EQ(closes, 1u);
    ExpectEachOnce(sold, {}, false);
}

// ---- A request-file loop idle between its requests ------------------------------------

// The request-file loop of a program that serves many requests in one run
// (the console's, or the window's) looks for its next request file, or
// waits for one, once a request is over. What the request before held ends
// with it: a sale's hold of its letter, taken by its host exchange, is let
// go, and an office program's settlement takes the letter at once (it
// waited as long as the loop idled, and was refused when its wait ran out).
struct LoopStep {
    const char* name;
    char option;     // where the loop comes in: ' ' the date check and the look for work
    int32_t source;  // the request source: 0 the console
};

void PrintTo(const LoopStep& c, std::ostream* os) { *os << c.name; }

class LoopBetweenRequests : public LetterRoads, public ::testing::WithParamInterface<LoopStep> {};

TEST_P(LoopBetweenRequests, KeepsNoLetterOfTheRequestBefore) {
    const LoopStep& c = GetParam();
    // The office program first: a program started later would share this
    // process's hold of the letter.
    Program& office = StartProgram();
    StartOrFail("");
    ASSERT_EQ(Request(Sale("77.01")).substr(0, 1), "Y");
    // The last request's exchange holds the letter, as a sale in the loop
    // leaves it when its request ends inside the loop.
    ASSERT_TRUE(nvx::HoldLetterForExchange(File("NORVALEV.SLK")));
    nvx::ProcStoreNum(c.source, nvx::RequestSource);
    nvx::ProcStoreNum(static_cast<unsigned char>(c.option), nvx::ProgramOption);
    nvx::ProcStore("u ", nvx::PGMS);
    nvx::RequestFileProgram();
    // Another program settles the letter.
    const std::string settled = Ask(office, "\"ST\",\"V\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    EXPECT_FALSE(office.Said(kWaitingStatus)) << "the settlement waited for the idle loop";
    ExpectEachOnce({"77.01"});
}

const LoopStep kLoopSteps[] = {
    {"LooksForItsNextRequestFile", 'P', 2},
    {"WaitsOnTheConsoleForTheNextOne", 'R', 0},
};
INSTANTIATE_TEST_SUITE_P(LetterRoads, LoopBetweenRequests, ::testing::ValuesIn(kLoopSteps),
                         [](const ::testing::TestParamInfo<LoopStep>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace letter_roads
