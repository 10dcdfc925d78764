// A shop floor on one working directory that a real "I1" started: three
// tills, each a process of its own, sell, void, take pre-authorizations and
// complete them (for less or more than was authorized), while an office
// starts again and again (some starts in a later month, one just before
// midnight) and settles both merchant letters at once, again and again,
// against the ISO 8583 card host of tests/peers on loopback TCP. The line
// misbehaves as the host is told: some answers come late, some are lost with
// the line, some never come. Tills are killed as a power cut kills them, at
// random moments or right at the steps of an exchange, and started again.
//
// At the end every till starts once more (the start finishes what the
// journal holds), the office settles each letter that has a settlement
// pending, and the books are laid beside the host's own ledger: every
// approval the host holds stands exactly once, at its amount; nothing the
// host took back or never approved stands as money; every "Y" a till gave
// has its change in the batch; and what the host settled is what the
// archives hold as settled. No request waits past its limit.
//
// The variants put the floor beside what a shop meets besides:
// - a small file system filled up for a round;
// - letter M on module G of the German hosts, whose own reversal copy
//   undoes what it sent, against a card host of its own (packed-g) with a
//   ledger of its own; and letter M on module b of the Polish host, which
//   has no reversal: what may have reached its host unanswered is shown to
//   the clerk as an approval of unknown outcome, which the clerk
//   acknowledges (each one counted), and the host's own books say what it
//   holds, and what it settled. Module G settles by its turnover file's
//   transfer blocks, which its host's peer does not read: G's letter stays
//   open, its books laid beside its open batch. A till sells one letter,
//   so that each till talks to one host;
// - a till started while letter V's settlement stands at its close-out
//   (the host's answer recorded, a step of the close-out done, or the
//   close-out's rollover with the settled batch moved aside), the first
//   time after a sale whose record's later lines the journal could not take
//   (its lock held by a stopped program), as a power cut leaves it;
// - the journal's lock (NORVALEX.JNL.LCK) held by a stopped program (SIGSTOP)
//   during a settlement, after a void the host approved whose till died;
// - the working directory renamed between two runs of the floor, the
//   journal holding what the first run left;
// - a host answering "96" (system malfunction) to the first reversals;
// - the tills' wall clock stepped back a day while a reversal waits for its
//   next try: the books are laid once more before the last starts, once the
//   tills have sold for longer than the pause.
//
// The floor is seeded: NVX_SHOP_FLOOR_SEED=<number> plays another floor (the
// seed of a failed run is in its failure), NVX_SHOP_FLOOR_KEEP=<dir> keeps
// the working directory and the hosts' logs and ledgers under <dir>.
// tests/settlement/shop_floor_seeds.sh runs every variant on the seeds 1 to 8.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "batch/settlement.h"
#include "comms/host_journal.h"
#include "peers/hosts/pl/pl_host.h"
#include "settlement/shop_floor_books.h"
#include "settlement/stopped_lock_holder.h"
#include "setup/setup.h"
#include "support/iso_host_engine.h"
#include "support/local_time.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/till_processes.h"

namespace shop_floor_test {

using shopfloor::AmountText;
using shopfloor::Kind;
using test::Till;

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
// Message 187: the letter is being settled.
const std::string kLetterLocked = "NBATCH LOCKED";
// What a module without a reversal shows the clerk of a message that may
// have reached its host unanswered.
const std::string kUnknownOutcome = "APPROVAL OF UNKNOWN OUTCOME ";
// The longest a request may take: three host time-outs of a transaction,
// a settlement's wait for those in flight, the locks' waits, on a machine
// that is busy with other work.
constexpr auto kLimit = std::chrono::seconds(100);
constexpr int kHostTimeOutSeconds = 4;
// How many reversals the host answers "96" first.
constexpr int kRefusedReversals = 5;

std::string SaleV(int64_t cents) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + AmountText(cents) + "\"";
}
std::string SaleM(int64_t cents) {
    return "\"C1\",\"5555555555554444\",\"3012\",\"" + AmountText(cents) + "\"";
}
std::string VoidOf(int64_t cents, char letter) {
    return std::string("\"C2\",\"") + (letter == 'V' ? "4111111111111111" : "5555555555554444") +
           "\",\"3012\",\"" + AmountText(cents) + "\"";
}
// The card of a pre-authorization, its own: a completion finds the open
// pre-authorization of its card, so no completion of the floor can take
// another's. A Visa number of the amount's digits and its check digit.
std::string PreAuthCard(int64_t preAuthCents) {
    std::string digits = "401288" + std::to_string(1000000000 + preAuthCents).substr(1);
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        int d = digits[digits.size() - 1 - i] - '0';
        if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}
std::string PreAuthorization(int64_t cents) {
    return "\"C4\",\"" + PreAuthCard(cents) + "\",\"3012\",\"" + AmountText(cents) + "\"";
}
std::string Completion(int64_t cents, int64_t preAuthCents) {
    return "\"CO\",\"" + PreAuthCard(preAuthCents) + "\",\"3012\",\"" + AmountText(cents) + "\"";
}

// The merchant of letter M (settings line 4) on another processor, whose
// host is the second of the line's two (a number ending in "|1" selects
// it, for authorizations and settlements alike).
std::string MerchantM(const std::string& processor, const std::string& keyed,
                      const std::string& setup) {
    const std::string number = "\"1|1\",\"0\",\"\",";
    return "\"MASTERCARD\"," + number + number + number + number + "\"\",\"\",\"" + processor +
           "\",\"" + processor + "\",\"" + keyed + "\",\"" + setup + "\",\"\",\"\",\"\"";
}
// Module G's setup (section 2): merchant number, network, floor limit 0
// (every sale goes to the host), currency, category, no online totals, G.
const std::string kSetupG = std::string("1234567890") + "123" + "45" + "ABCDE" + "00000" + "XX" +
                            "978" + "ABCDE" + "5411" + "N" + "G";

enum class Kills { Nobody, AtRandom, AtSteps };
enum class Beside {
    Nothing,
    FullDisk,               // a small file system filled in round 2, freed in round 3
    ModuleG,                // letter M on module G (its own reversal copy), a host of its own
    ModuleWithoutReversal,  // letter M on module b (no reversal), a host of its own
    StartInCloseOut,        // a till starts while V's settlement closes out
    StoppedJournalHolder,   // the journal's lock held by a stopped program during a settlement
    DirectoryMoved,         // the working directory renamed between two runs
    ReversalsRefused,       // the host answers "96" to the first reversals
    ClockBackADay,          // the tills' wall clock stepped back a day
};

struct ShopFloorCase {
    const char* name;
    Kills kills;
    Beside beside;
};

void PrintTo(const ShopFloorCase& c, std::ostream* os) { *os << c.name; }

// The moments of an exchange a till is killed at, in turn.
enum class Moment { Received, Approved, Repeat, Reversal };
const char* const kMomentNames[] = {"received", "approved", "repeat", "reversal"};

uint64_t SeedOfTheFloor() {
    const char* text = std::getenv("NVX_SHOP_FLOOR_SEED");
    return text && *text ? std::strtoull(text, nullptr, 10) : 20260517;
}

// ---- The floor's own orders, carried out in a till's process ----------------------
// "#stop-settling <point>": the next settlement stops at that point, says
// "P <point>" and goes on at the line "go". Point 1: the record of its
// message is on the disk, the message not sent; 2: the host's answer is
// recorded, the close-out about to begin (the batch still split); 2 + k:
// the close-out's step k is done; 20 + k: the close-out's rollover of the
// settled batch is at its step k (1: the batch moved aside).
int32_t gSettlingStop = 0;
bool gClosingOut = false;
void StopSettling(int32_t point) {
    if (point != gSettlingStop) return;
    gSettlingStop = 0;
    test::TillSays("P " + std::to_string(point));
    for (std::string line; test::TillHears(line) && line != "go";) {
    }
}
void StopAtSettlementMoment(int32_t moment) {
    if (moment == 2) gClosingOut = true;
    StopSettling(moment);
}
void StopAtCloseOutStep(int32_t step) { StopSettling(2 + step); }
void StopAtRolloverStep(int32_t step) {
    if (gClosingOut) StopSettling(20 + step);
}
void FloorOrder(const std::string& line) {
    if (line.rfind("#stop-settling ", 0) == 0) {
        gSettlingStop = std::stoi(line.substr(15));
        gClosingOut = false;
        nvx::SetSettlementMomentHook(&StopAtSettlementMoment);
        nvx::SetCloseOutStepHook(&StopAtCloseOutStep);
        nvx::SetDailyRolloverStepHook(&StopAtRolloverStep);
    }
}

// A request of a till, as the floor keeps it until it is answered.
struct Asked {
    enum What { None, Start, Sale, Void, PreAuth, Complete, Settle, Acknowledge } what = None;
    int64_t cents = 0;
    char letter = 'V';
    std::string line;
    std::chrono::steady_clock::time_point sent;
    int refusals = 0;            // answered "TRANSACTION NOT FOUND" (or not acknowledged) so far
    std::string reference = {};  // an acknowledgement's approval of unknown outcome
};

struct Seat {
    Till* till = nullptr;
    Asked asked;
    std::deque<Asked> again;  // refused while the letter was held: made again
    // A request refused for a held letter is made again no sooner: the
    // letter's holder is another program, whose end the floor cannot see.
    std::chrono::steady_clock::time_point notBefore;
    // Killed, and started again only when the floor says: its till is gone.
    bool down = false;
    // The one letter the till sells, when it sells one only.
    char letter = 0;
};

class ShopFloor : public test::IsoHostEngine, public ::testing::WithParamInterface<ShopFloorCase> {
  protected:
    platform::Clock& EngineClock() override { return clock; }

    Beside beside() const { return GetParam().beside; }
    // Letter M served by a module and host of its own.
    bool MOnItsOwnHost() const {
        return beside() == Beside::ModuleG || beside() == Beside::ModuleWithoutReversal;
    }
    // The letters the office settles: module G's letter settles by its
    // turnover file's transfer blocks, which its host's peer does not read.
    bool Settles(char letter) const { return letter == 'V' || beside() != Beside::ModuleG; }

    void SetUp() override {
        IsoHostEngine::SetUp();
        if (HasFatalFailure()) return;
        seed_ = SeedOfTheFloor() +
                static_cast<uint64_t>(std::hash<std::string>()(GetParam().name) % 1000);
        random_.seed(seed_);
        RecordProperty("seed", std::to_string(seed_));
        workDir_ = dir.path();
        ASSERT_TRUE(test::SettleOneLetterAndComplete(WorkFile("NORVALEX.REC")));

        hostDir_ = dir.path() + ".host";
        ASSERT_EQ(::mkdir(hostDir_.c_str(), 0700), 0);
        peers::IsoHostOptions options;
        options.control = true;
        // Some answers late (up to a host time-out and a half), some lost
        // with the line, some never sent; the floor whose clock steps back
        // keeps its line calm, so that the reversal it stages meets the
        // host's first answers to reversals.
        if (beside() != Beside::ClockBackADay) options.trouble = Trouble(seed_);
        options.ledger = hostDir_ + "/ledger.log";
        if (beside() == Beside::ReversalsRefused) {
            options.reversals.assign(kRefusedReversals, "decline:96:SYSTEM MALFUNCTION");
            options.reversals.push_back("approve");
        }
        if (beside() == Beside::ClockBackADay)
            // The staged reversal and its repeat go unanswered and are not
            // taken: the reversal waits for its next try.
            options.reversals = {"silent", "silent", "approve"};
        host_ = std::make_unique<peers::IsoHost>(options, hostDir_ + "/host.log");
        ASSERT_TRUE(host_->Running());
        std::string link = "TCP1~127.0.0.1:" + std::to_string(host_->port());
        if (beside() == Beside::ModuleG) {
            peers::IsoHostOptions g;
            g.dialect = "packed-g";
            g.control = true;
            g.trouble = Trouble(seed_ + 1);
            g.ledger = hostDir_ + "/ledger-g.log";
            hostG_ = std::make_unique<peers::IsoHost>(g, hostDir_ + "/host-g.log");
            ASSERT_TRUE(hostG_->Running());
            link += "|TCP2~127.0.0.1:" + std::to_string(hostG_->port());
            test::ReplaceLine(WorkFile("NORVALEX.SET"), 4,
                              MerchantM("^", "MASTERCARD~TERM0001MERCHANT0000001", kSetupG));
        }
        if (beside() == Beside::ModuleWithoutReversal) {
            pl_ = std::make_unique<peers::PlHost>(peers::PlTerminal{"PLHOST01", "XX", "5501"},
                                                  PlScript());
            link += "|TCP2~127.0.0.1:" + std::to_string(pl_->port());
            test::ReplaceLine(WorkFile("NORVALEX.SET"), 4,
                              MerchantM("b", "MASTERCARD~PLHOST01XX", "5501"));
        }
        test::ReplaceLine(
            WorkFile("NORVALEX.SET"), 10,
            "\"" + link + R"(","","N",")" + std::to_string(kHostTimeOutSeconds) +
                R"(","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        floor_.reset();
        holder_.End();
        if (host_) host_->Stop();
        if (hostG_) hostG_->Stop();
        if (pl_) {
            EXPECT_EQ(pl_->Deviations(), 0) << pl_->DeviationText();
            // What the Polish host read and answered, for the diagnosis.
            std::ofstream log(hostDir_ + "/pl.log");
            for (const peers::PlMessage& m : pl_->Messages())
                log << m.sequence << " attempt " << m.attempt << " " << m.amount << " " << m.action
                    << "\n";
            pl_.reset();
        }
        if (const char* keep = std::getenv("NVX_SHOP_FLOOR_KEEP"); keep && *keep) {
            const std::string to =
                std::string(keep) + "/" + GetParam().name + "-" + std::to_string(seed_);
            std::error_code ec;
            std::filesystem::create_directories(to, ec);
            std::filesystem::copy(workDir_, to + "/work",
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing,
                                  ec);
            std::filesystem::copy(hostDir_, to + "/host",
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing,
                                  ec);
        }
        std::error_code ec;
        if (!hostDir_.empty()) std::filesystem::remove_all(hostDir_, ec);
        // A moved directory goes back where the test's scratch directory
        // takes it away.
        if (!workDir_.empty() && workDir_ != dir.path())
            std::filesystem::rename(workDir_, dir.path(), ec);
        IsoHostEngine::TearDown();
    }

    std::string WorkFile(const std::string& name) const { return workDir_ + "/" + name; }
    // Seconds since the floor began, for its log.
    int64_t Elapsed() const {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                begun_)
            .count();
    }
    // A line of the floor's own log.
    void Note(const std::string& what) const {
        std::ofstream(hostDir_ + "/floor.log", std::ios::app) << Elapsed() << " s " << what << "\n";
    }

    // The line's trouble: answers late (up to a host time-out and a half),
    // lost with the line, or never sent.
    static std::string Trouble(uint64_t seed) {
        return std::to_string(seed % 1000000) +
               ":8:4:3:" + std::to_string(kHostTimeOutSeconds * 1500);
    }
    // The Polish host's answers, seeded: mostly approvals, some declines,
    // some silences (the module sends again), some approvals whose answers
    // the line loses to the end.
    std::vector<std::string> PlScript() const {
        std::mt19937_64 r(seed_ + 2);
        std::vector<std::string> script;
        for (int i = 0; i < 4000; ++i) {
            const int roll = static_cast<int>(r() % 100);
            const std::string code = "P" + std::to_string(10000 + i % 90000);
            if (roll < 86)
                script.push_back("approve:" + code);
            else if (roll < 90)
                script.push_back("lost:" + code);
            else if (roll < 95)
                script.push_back("silent");
            else
                script.push_back("decline:05:BRAK SRODKOW");
        }
        return script;
    }

    // ---- The floor ------------------------------------------------------------------
    void MakeFloor() {
        floor_ = std::make_unique<test::TillFloor>(workDir_, hostDir_, "host.log");
        floor_->SetOrders(&FloorOrder);
    }

    int64_t NewAmount() {
        // Every transaction an amount of its own, whatever road it takes.
        for (;;) {
            // Above the floor limit: every sale goes to the host.
            const int64_t cents = 10000 + static_cast<int64_t>(random_() % 90000);
            if (used_.insert(cents).second) return cents;
        }
    }
    bool Chance(int percent) { return static_cast<int>(random_() % 100) < percent; }

    // A day's shift of the clocks: the wall moved by so many seconds.
    std::string ShiftOrder() const { return "#shift " + std::to_string(shift_); }

    void StartSeat(Seat& seat, const std::vector<std::string>& orders = {}) {
        std::vector<std::string> all = {ShiftOrder()};
        all.insert(all.end(), orders.begin(), orders.end());
        seat.till = &floor_->Start(all, false);
        seat.down = false;
        seat.asked =
            Asked{Asked::Start, 0, 'V', floor_->StartLine(), std::chrono::steady_clock::now()};
    }
    void Send(Seat& seat, Asked asked) {
        asked.sent = std::chrono::steady_clock::now();
        seat.asked = asked;
        seat.till->Send(asked.line);
    }

    // The till's next request: an approval of unknown outcome acknowledged,
    // a sale of either letter (or of its own), a pre-authorization, the
    // completion of the open one, or the void of a sale it was told was
    // approved.
    Asked NextRequest(const Seat& seat) {
        if (!toAcknowledge_.empty()) {
            const std::string reference = toAcknowledge_.front();
            toAcknowledge_.pop_front();
            return {Asked::Acknowledge, 0, 'V', "\"UI\",\"70\",\"" + reference + "\"", {}, 0,
                    reference};
        }
        int roll = static_cast<int>(random_() % 100);
        // A till of letter M sells and voids; one of V does all but sell M.
        if (seat.letter == 'M') roll = roll < 12 ? 22 + roll : 70 + roll % 30;
        if (seat.letter == 'V' && roll >= 70) roll %= 70;
        if (roll < 10 && openPreAuth_ == 0 && !preAuthInFlight_) {
            const int64_t cents = NewAmount();
            intents_[cents] = {Kind::PreAuthorization, 'V', 0};
            preAuthInFlight_ = true;
            return {Asked::PreAuth, cents, 'V', PreAuthorization(cents), {}};
        }
        if (roll < 22 && openPreAuth_ != 0) {
            // For less, as much or more than was authorized.
            int64_t cents = openPreAuth_ + (static_cast<int64_t>(random_() % 3) - 1) * 500;
            while (!used_.insert(cents).second) cents += 7;
            intents_[cents] = {Kind::Completion, 'V', openPreAuth_};
            openPreAuth_ = 0;
            return {Asked::Complete, cents, 'V', Completion(cents, intents_[cents].of), {}};
        }
        if (roll < 34 && voidsAllowed_) {
            // Sales of V, and of G's letter (whose void is its own message
            // to G's host); module b has no void.
            std::vector<int64_t> candidates;
            for (const int64_t c : told_.sold) {
                const shopfloor::Intent& i = intents_[c];
                if (i.kind == Kind::Sale && !voiding_.count(c) &&
                    (i.letter == 'V' || beside() == Beside::ModuleG) &&
                    (seat.letter == 0 || seat.letter == i.letter))
                    candidates.push_back(c);
            }
            if (!candidates.empty()) {
                const int64_t cents = candidates[random_() % candidates.size()];
                voiding_.insert(cents);
                const char letter = intents_[cents].letter;
                return {Asked::Void, cents, letter, VoidOf(cents, letter), {}};
            }
        }
        const int64_t cents = NewAmount();
        const char letter = seat.letter != 0 ? seat.letter : roll < 70 ? 'V' : 'M';
        intents_[cents] = {Kind::Sale, letter, 0};
        return {Asked::Sale, cents, letter, letter == 'V' ? SaleV(cents) : SaleM(cents), {}};
    }

    // What a till's answer means for the books.
    void Answered(Seat& seat, const std::string& said, bool office) {
        const Asked asked = seat.asked;
        seat.asked = Asked{};
        const auto took = std::chrono::steady_clock::now() - asked.sent;
        EXPECT_LT(took, kLimit) << "\"" << asked.line.substr(0, 5) << "\" of "
                                << AmountText(asked.cents) << " waited "
                                << std::chrono::duration_cast<std::chrono::seconds>(took).count()
                                << " s";
        const std::string text = test::AnswerText(said);
        // What each till was told, for the diagnosis of a failed floor.
        std::ofstream(hostDir_ + "/floor.log", std::ios::app)
            << Elapsed() << " s " << asked.line.substr(0, 5) << " " << AmountText(asked.cents)
            << " " << said << "\n";
        const bool yes = text.substr(0, 1) == "Y";
        // Counted by what was answered, the approval codes' digits left out.
        std::string shape = text.substr(0, 14);
        for (char& c : shape)
            if (c >= '0' && c <= '9') c = '#';
        ++answers_[std::string(1, static_cast<char>(asked.what + '0')) + shape];
        switch (asked.what) {
            case Asked::Start:
                // A start on a full disk may fail; it is tried again.
                if (!diskFull_) EXPECT_EQ(said.substr(0, 2), "0 ") << "a start failed: " << said;
                return;
            case Asked::Settle:
                if (yes) ++settlementsApproved_;
                return;
            default:
                break;
        }
        if (office) return;
        if (asked.what == Asked::Acknowledge) {
            if (text == "YACKNOWLEDGED " + asked.reference) {
                ++acknowledged_[asked.reference];
            } else {
                // Held by the program showing it just now: asked again later.
                Asked later = asked;
                if (++later.refusals < 3) {
                    seat.again.push_back(later);
                    seat.notBefore =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                } else {
                    unacknowledged_.push_back(asked.reference);
                }
            }
            return;
        }
        if (text.rfind(kLetterLocked, 0) == 0) {
            // Made again once the letter is free.
            seat.again.push_back(asked);
            seat.notBefore = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            return;
        }
        if (asked.what == Asked::Complete && text.find("NOT FOUND") != std::string::npos &&
            asked.refusals < 3) {
            // A pre-authorization a settlement carries while it is pending
            // is not found until its close-out: made again later.
            Asked later = asked;
            ++later.refusals;
            seat.again.push_back(later);
            seat.notBefore = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            return;
        }
        ++tillAnswers_;
        switch (asked.what) {
            case Asked::Sale:
                if (yes) told_.sold.insert(asked.cents);
                break;
            case Asked::PreAuth:
                preAuthInFlight_ = false;
                if (yes) {
                    told_.sold.insert(asked.cents);
                    openPreAuth_ = asked.cents;
                }
                break;
            case Asked::Void:
                if (yes)
                    told_.voided.insert(asked.cents);
                else if (text.find("NOT FOUND") != std::string::npos)
                    voiding_.erase(asked.cents);
                else
                    // Approved but not stored, or no answer: the host may
                    // have taken the sale back, and the journal completes
                    // the void once the host and the batch can take it.
                    told_.voidUnknown.insert(asked.cents);
                break;
            case Asked::Complete:
                if (yes)
                    told_.completed.insert(asked.cents);
                else if (text.find("NOT FOUND") == std::string::npos)
                    openPreAuth_ = intents_[asked.cents].of;
                break;
            default:
                break;
        }
    }

    // What the programs showed the clerk as approvals of unknown outcome
    // ("APPROVAL OF UNKNOWN OUTCOME <amount> <date> <time> ****<last four>
    // <reference>"): each reference once, with the text shown; the clerk
    // acknowledges each one.
    void ReadWhatWasShown() {
        for (const auto& t : floor_->tills()) {
            size_t& seen = statusesSeen_[t.get()];
            for (; seen < t->statuses.size(); ++seen) {
                const std::string& s = t->statuses[seen];
                if (s.rfind(kUnknownOutcome, 0) != 0) continue;
                const std::string reference = s.substr(s.find_last_of(' ') + 1);
                if (shownUnknown_.count(reference)) continue;
                shownUnknown_[reference] = s;
                toAcknowledge_.push_back(reference);
            }
        }
    }

    // The answers the tills and the office gave, taken; true when there were any.
    bool TakeAnswers() {
        bool moved = false;
        for (Seat& s : tills_)
            while (!s.till->answers.empty()) {
                const std::string said = s.till->answers.front();
                s.till->answers.pop_front();
                s.till->busy = false;
                const bool started = s.asked.what == Asked::Start;
                Answered(s, said, false);
                if (started && &s == racing_) GoOnWithTheCloseOut();
                moved = true;
            }
        for (Seat& s : offices_) {
            if (!s.till) continue;
            while (!s.till->answers.empty()) {
                const std::string said = s.till->answers.front();
                s.till->answers.pop_front();
                s.till->busy = false;
                const bool started = s.asked.what == Asked::Start;
                const bool settled = s.asked.what == Asked::Settle;
                Answered(s, said, true);
                const char letter = &s == &offices_[0] ? 'V' : 'M';
                if (started && !ending_ && Settles(letter))
                    Send(s, {Asked::Settle,
                             0,
                             letter,
                             "\"ST\",\"" + std::string(1, letter) + "\"",
                             {}});
                if (settled && letter == 'V' && afterSettlingV_) {
                    const auto after = std::move(afterSettlingV_);
                    afterSettlingV_ = nullptr;
                    after();
                }
                moved = true;
            }
        }
        ReadWhatWasShown();
        return moved;
    }

    // Waits until no till has a request in flight, taking the answers as
    // they come and giving no new request meanwhile.
    void AwaitTillsIdle() {
        for (;;) {
            TakeAnswers();
            if (std::all_of(tills_.begin(), tills_.end(),
                            [](const Seat& s) { return s.asked.what == Asked::None; }))
                return;
            ASSERT_TRUE(floor_->Await([&] {
                for (Seat& s : tills_)
                    if (!s.till->answers.empty()) return true;
                for (Seat& s : offices_)
                    if (s.till && !s.till->answers.empty()) return true;
                return false;
            })) << "a till stood still; "
                << Summary();
        }
    }

    // The host logged a request of the message class whose answer it holds
    // back, for the amount.
    bool HeldAtTheHost(char messageClass, int64_t cents) const {
        const std::string amount =
            std::string(12 - std::to_string(cents).size(), '0') + std::to_string(cents);
        for (const peers::IsoHostRequest& r : host_->Requests()) {
            const auto f = r.fields.find(4);
            if (r.held && r.mti.size() == 4 && r.mti[1] == messageClass && f != r.fields.end() &&
                f->second == amount)
                return true;
        }
        return false;
    }

    // A sale of V from the seat approved while the journal's lock is held
    // by a stopped program: the till stores it, and the journal keeps its
    // record as sent, as a power cut that lost the record's later lines
    // leaves it. The holder goes on holding the lock when told to.
    void SaleStoredWithItsRecordLeftSent(Seat& seat, bool keepHolding) {
        const int64_t cents = NewAmount();
        Note("a sale of " + AmountText(cents) + " approved while the journal's lock is held");
        intents_[cents] = {Kind::Sale, 'V', 0};
        ASSERT_TRUE(host_->Tell("hold 1"));
        Send(seat, {Asked::Sale, cents, 'V', SaleV(cents), {}});
        ASSERT_TRUE(floor_->Await([&] {
            return HeldAtTheHost('1', cents) || !seat.till->answers.empty();
        })) << "the sale never reached the host";
        EXPECT_TRUE(HeldAtTheHost('1', cents))
            << "the sale of " << AmountText(cents) << " was answered before it reached the host";
        ASSERT_TRUE(holder_.Hold(WorkFile("NORVALEX.JNL.LCK")));
        ASSERT_TRUE(host_->Tell("release 1"));
        ASSERT_TRUE(floor_->Await([&] { return !seat.till->answers.empty(); }))
            << "no answer while the journal's lock was held";
        TakeAnswers();
        if (!keepHolding) LetTheJournalGo();
    }

    // A sale of V made and answered (the line may lose it); its amount
    // when it was approved.
    std::optional<int64_t> ApprovedSale(Seat& seat) {
        const int64_t cents = NewAmount();
        intents_[cents] = {Kind::Sale, 'V', 0};
        Send(seat, {Asked::Sale, cents, 'V', SaleV(cents), {}});
        AwaitTillsIdle();
        if (told_.sold.count(cents)) return cents;
        return std::nullopt;
    }

    // A void of a sale of V just made, which the host approves, its till
    // killed with the answer on its way, and the journal's lock then held
    // by a stopped program: the journal cannot be read by the programs
    // that come next. The seat stays down until the floor starts it again.
    // False when no sale was approved to be voided.
    bool VoidApprovedItsTillKilledAndTheJournalHeld(Seat& seat) {
        std::optional<int64_t> sale;
        for (int tries = 0; tries < 3 && !sale; ++tries) sale = ApprovedSale(seat);
        if (!sale) return false;
        const int64_t cents = *sale;
        voiding_.insert(cents);
        EXPECT_TRUE(host_->Tell("hold 4"));
        Send(seat, {Asked::Void, cents, 'V', VoidOf(cents, 'V'), {}});
        EXPECT_TRUE(floor_->Await([&] {
            return HeldAtTheHost('4', cents) || !seat.till->answers.empty();
        })) << "the void never reached the host";
        if (!HeldAtTheHost('4', cents)) {
            ADD_FAILURE() << "the void of " << AmountText(cents)
                          << " was answered before it reached the host";
            EXPECT_TRUE(host_->Tell("release 4"));
            AwaitTillsIdle();
            return false;
        }
        EXPECT_TRUE(holder_.Hold(WorkFile("NORVALEX.JNL.LCK")));
        TakeDown(seat);
        EXPECT_TRUE(host_->Tell("release 4"));
        Note("the void of " + AmountText(cents) +
             " approved, its till killed, the journal's lock held");
        return true;
    }

    // The stopped program that holds the journal's lock killed.
    void LetTheJournalGo() {
        if (!holder_.Holding()) return;
        holder_.End();
        Note("the journal's lock let go");
    }

    // A till killed as a power cut kills it, and left down: an answer it
    // gave and the floor had not taken yet is lost with it.
    void TakeDown(Seat& seat) {
        floor_->Kill(*seat.till);
        seat.till->answers.clear();
        // An acknowledgement the till had in hand is the clerk's to make
        // again.
        if (seat.asked.what == Asked::Acknowledge) {
            toAcknowledge_.push_back(seat.asked.reference);
            // It may have been taken before the kill, its answer lost.
            acknowledgedByTheKilled_.insert(seat.asked.reference);
            Note("a till killed with the acknowledgement of " + seat.asked.reference + " in hand");
        }
        for (const Asked& a : seat.again)
            if (a.what == Asked::Acknowledge) toAcknowledge_.push_back(a.reference);
        ++kills_;
        if (seat.asked.what == Asked::PreAuth) preAuthInFlight_ = false;
        seat.again.clear();
        seat.asked = Asked{};
        seat.down = true;
    }

    // A till killed: what it had in hand is of unknown outcome, which the
    // books take from the host's ledger; it starts again at once.
    void Killed(Seat& seat) {
        TakeDown(seat);
        StartSeat(seat);
    }

    std::vector<peers::IsoHostRequest> HostRequests() const { return host_->Requests(); }

    // V's office stopped in its settlement: a till starts (its start
    // finishes what the journal holds) while the settlement stands, which
    // goes on once the start is answered, or after a while (a start that
    // waits for the letter meets the rest of the close-out).
    void RaceTheCloseOut() {
        LetTheJournalGo();
        std::vector<Seat*> up;
        for (Seat& s : tills_)
            if (!s.down) up.push_back(&s);
        if (up.empty()) {
            offices_[0].till->Order("go");
            return;
        }
        racing_ = up[random_() % up.size()];
        Note("V's settlement stopped: a till starts");
        Killed(*racing_);
        racingUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    }
    void GoOnWithTheCloseOut() {
        Note("V's settlement goes on");
        racing_ = nullptr;
        if (offices_[0].till && floor_->Alive(*offices_[0].till)) offices_[0].till->Order("go");
    }

    // The office's round: a fresh start of each office program (some in a
    // later month, one just before midnight), then "ST" of each letter it
    // settles at once, with what the variant stages first.
    void OfficeRound(int round) {
        if (round == 2 || round == 5) {
            shift_ += 32 * 24 * 3600;
        } else if (round == 4) {
            // Twenty seconds before the midnight after the floor's day.
            const int64_t now = platform::SystemClock().WallSeconds() + shift_;
            const std::time_t t = static_cast<std::time_t>(now);
            std::tm local{};
            ::localtime_r(&t, &local);
            const int64_t midnight =
                test::LocalSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0) +
                24 * 3600;
            shift_ = midnight - 20 - platform::SystemClock().WallSeconds();
        }
        if (round == 2 || round == 4 || round == 5)
            for (Seat& s : tills_)
                if (floor_->Alive(*s.till)) s.till->Order(ShiftOrder());
        std::vector<std::string> officeOrders;
        switch (beside()) {
            case Beside::StartInCloseOut: {
                AwaitTillsIdle();
                // In the first round the journal's lock is held from before a
                // sale's approval until V's settlement stops, as a power cut
                // that lost the record's later lines leaves it. The start
                // comes while the close-out's rollover has the settled batch
                // moved aside, after the close-out's first step, when the
                // host's answer is recorded and the close-out about to
                // begin, and once the rollover's archive is written.
                if (round == 1) {
                    SaleStoredWithItsRecordLeftSent(tills_[round % tills_.size()], true);
                    if (HasFatalFailure()) return;
                }
                static constexpr int kStops[] = {21, 3, 2, 22};
                officeOrders = {"#stop-settling " + std::to_string(kStops[(round - 1) % 4])};
                afterSettlingV_ = [this] {
                    LetTheJournalGo();
                    if (racing_) GoOnWithTheCloseOut();
                };
                break;
            }
            case Beside::StoppedJournalHolder:
                if (round == 2 || round == 4) {
                    AwaitTillsIdle();
                    Seat& seat = tills_[round % tills_.size()];
                    if (VoidApprovedItsTillKilledAndTheJournalHeld(seat)) {
                        ++heldThroughSettlements_;
                        afterSettlingV_ = [this, &seat] {
                            LetTheJournalGo();
                            StartSeat(seat);
                        };
                    }
                }
                break;
            case Beside::DirectoryMoved:
                if (round == 3) MoveTheDirectory();
                break;
            default:
                break;
        }
        for (Seat& office : offices_) {
            if (office.till) floor_->Kill(*office.till);
            StartSeat(office, &office == &offices_[0] ? officeOrders : std::vector<std::string>{});
        }
    }

    // The first run of the floor ends as a power cut ends it: a sale whose
    // approval the host holds and whose till dies, a sale stored with its
    // record left as sent, then every program killed. The directory is
    // renamed, and the second run starts on it: each start finishes what
    // the first run left.
    void MoveTheDirectory() {
        AwaitTillsIdle();
        {
            Seat& seat = tills_[1];
            const int64_t cents = NewAmount();
            intents_[cents] = {Kind::Sale, 'V', 0};
            ASSERT_TRUE(host_->Tell("hold 1"));
            Send(seat, {Asked::Sale, cents, 'V', SaleV(cents), {}});
            ASSERT_TRUE(floor_->Await(
                [&] { return HeldAtTheHost('1', cents) || !seat.till->answers.empty(); }));
            TakeAnswers();
            if (seat.asked.what != Asked::None) TakeDown(seat);
            ASSERT_TRUE(host_->Tell("release 1"));
        }
        // Last, so that no other request finishes its record first.
        SaleStoredWithItsRecordLeftSent(tills_[0], false);
        if (HasFatalFailure()) return;
        for (Seat& s : tills_)
            if (!s.down) TakeDown(s);
        for (Seat& s : offices_)
            if (s.till) floor_->Kill(*s.till);
        ReadWhatWasShown();
        statusesSeen_.clear();
        floor_.reset();
        const std::string moved = dir.path() + ".moved";
        std::error_code ec;
        std::filesystem::rename(workDir_, moved, ec);
        ASSERT_FALSE(ec) << "the working directory was not moved: " << ec.message();
        workDir_ = moved;
        MakeFloor();
        for (Seat& s : tills_) StartSeat(s);
        for (Seat& s : offices_) s.till = nullptr;
        moved_ = true;
    }

    // The tills' wall clock steps back a day while a reversal waits for its
    // next try: a sale of V whose approval the host holds, its till killed;
    // the till started again reverses it, and the host leaves the reversal
    // and its repeat unanswered. Then the clocks step back.
    void StepTheClockBack() {
        AwaitTillsIdle();
        Seat& seat = tills_[0];
        const int64_t cents = NewAmount();
        intents_[cents] = {Kind::Sale, 'V', 0};
        ASSERT_TRUE(host_->Tell("hold 1"));
        Send(seat, {Asked::Sale, cents, 'V', SaleV(cents), {}});
        ASSERT_TRUE(floor_->Await(
            [&] { return HeldAtTheHost('1', cents) || !seat.till->answers.empty(); }));
        ASSERT_TRUE(HeldAtTheHost('1', cents))
            << "the sale was answered before it reached the host";
        TakeDown(seat);
        ASSERT_TRUE(host_->Tell("release 1"));
        StartSeat(seat);
        AwaitTillsIdle();
        shift_ -= 24 * 3600;
        for (Seat& s : tills_)
            if (floor_->Alive(*s.till)) s.till->Order(ShiftOrder());
        voidsAllowed_ = true;
        // The tills sell on for longer than the pause after a try, and the
        // host time-outs of a reversal and its repeat, before the books are
        // laid.
        tailUntil_ =
            std::chrono::steady_clock::now() +
            std::chrono::seconds(nvx::journal::PauseAfter(1) + 4 * kHostTimeOutSeconds + 5);
    }

    // The floor's run: rounds of till requests and office rounds, with the
    // kills of the case; then the end of the day and the books.
    void RunFloor(test::SmallFileSystem* fs) {
        const ShopFloorCase& c = GetParam();
        MakeFloor();
        size_t seenRequests = 0;
        std::optional<Moment> armed;
        int moment = 0;
        bool holding = false;
        const auto atSteps = [&] {
            if (c.kills != Kills::AtSteps) return;
            const std::vector<peers::IsoHostRequest> requests = HostRequests();
            for (; seenRequests < requests.size(); ++seenRequests) {
                const peers::IsoHostRequest& r = requests[seenRequests];
                if (r.mti.size() != 4 || !armed) continue;
                const bool fresh = r.mti[1] == '1' && r.mti[3] == '0';
                const bool repeat = r.mti[1] == '1' && r.mti[3] == '1';
                const bool reversal = r.mti[1] == '4';
                bool now = false;
                if (*armed == Moment::Received) now = fresh;
                if (*armed == Moment::Repeat) now = repeat;
                if (*armed == Moment::Reversal) now = reversal;
                if (*armed == Moment::Approved && fresh && r.held) {
                    // The approval goes out, and the till is killed with it
                    // in hand.
                    host_->Tell("release 1");
                    holding = false;
                    now = true;
                }
                if (!now) continue;
                // The till whose request it is, by its amount; else any
                // till with a request in hand.
                std::vector<Seat*> busy;
                for (Seat& s : tills_)
                    if (s.asked.what != Asked::None && s.asked.what != Asked::Start)
                        busy.push_back(&s);
                if (busy.empty()) continue;
                Seat* victim = busy[random_() % busy.size()];
                const auto amount = r.fields.find(4);
                for (Seat* s : busy)
                    if (amount != r.fields.end() && std::stoll(amount->second) == s->asked.cents)
                        victim = s;
                momentsMet_.push_back(kMomentNames[static_cast<int>(*armed)]);
                Killed(*victim);
                armed.reset();
            }
        };
        floor_->onChange = atSteps;
        voidsAllowed_ = beside() != Beside::ClockBackADay;
        if (MOnItsOwnHost()) {
            // Each till sells one letter, so that a till talks to one of the
            // two hosts: one till sells V, two sell M, and M's module meets
            // two tills at once. (Any program's start finishes the
            // journal's records of both letters.)
            tills_[0].letter = 'V';
            tills_[1].letter = tills_[2].letter = 'M';
        }
        for (Seat& s : tills_) StartSeat(s);
        // The floor whose clock steps back plays one office round, then
        // steps back and sells on; those that hold the journal's lock play
        // four; the others six.
        const int kRounds =
            beside() == Beside::ClockBackADay                                                 ? 1
            : beside() == Beside::StartInCloseOut || beside() == Beside::StoppedJournalHolder ? 4
                                                                                              : 6;
        constexpr int kAnswersPerRound = 14;
        int round = 0;
        int answersAtRound = 0;
        auto nextKill =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(500 + random_() % 3000);
        auto lastMove = std::chrono::steady_clock::now();
        bool filled = false;
        for (;;) {
            if (floor_->onChange == nullptr) floor_->onChange = atSteps;
            bool moved = TakeAnswers();
            // V's office stopped in its settlement.
            if (offices_[0].till && !offices_[0].till->stops.empty()) {
                stopsMet_.push_back(offices_[0].till->stops.front());
                offices_[0].till->stops.pop_front();
                RaceTheCloseOut();
                moved = true;
            }
            if (racing_ && std::chrono::steady_clock::now() >= racingUntil_) GoOnWithTheCloseOut();
            bool officesIdle = std::all_of(offices_.begin(), offices_.end(), [](const Seat& s) {
                return s.asked.what == Asked::None;
            });
            // Requests given; a till refused because a letter is being
            // settled waits until the office is done.
            if (!ending_)
                for (Seat& s : tills_) {
                    if (s.down || s.asked.what != Asked::None ||
                        (!s.again.empty() && !officesIdle) ||
                        std::chrono::steady_clock::now() < s.notBefore)
                        continue;
                    Asked next;
                    if (!s.again.empty()) {
                        next = s.again.front();
                        s.again.pop_front();
                    } else {
                        next = NextRequest(s);
                    }
                    Send(s, next);
                    moved = true;
                }
            officesIdle = std::all_of(offices_.begin(), offices_.end(),
                                      [](const Seat& s) { return s.asked.what == Asked::None; });
            if (tailUntil_) {
                // After the clock stepped back: no start, no kill, no
                // office, until the tills have sold long enough.
                if (!ending_ && std::chrono::steady_clock::now() >= *tailUntil_) {
                    ending_ = true;
                    booksBeforeTheLastStarts_ = true;
                }
            } else if (!ending_ && officesIdle &&
                       tillAnswers_ - answersAtRound >= kAnswersPerRound) {
                if (round == kRounds) {
                    if (beside() == Beside::ClockBackADay) {
                        StepTheClockBack();
                        if (HasFatalFailure()) return;
                    } else {
                        ending_ = true;
                    }
                } else {
                    ++round;
                    answersAtRound = tillAnswers_;
                    OfficeRound(round);
                    if (HasFatalFailure()) return;
                    if (fs && round == 2) {
                        fs->Fill();
                        filled = diskFull_ = true;
                    }
                    if (fs && round == 3 && filled) {
                        fs->Free();
                        filled = false;
                    }
                }
                moved = true;
            }
            // Kills.
            if (!ending_ && !tailUntil_ && c.kills == Kills::AtRandom &&
                std::chrono::steady_clock::now() >= nextKill) {
                std::vector<Seat*> up;
                for (Seat& s : tills_)
                    if (!s.down && &s != racing_) up.push_back(&s);
                if (!up.empty()) Killed(*up[random_() % up.size()]);
                nextKill = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(500 + random_() % 4000);
                moved = true;
            }
            if (!ending_ && c.kills == Kills::AtSteps && !armed &&
                tillAnswers_ > 3 * (moment + 1)) {
                armed = static_cast<Moment>(moment % 4);
                ++moment;
                if (*armed == Moment::Approved && !holding) {
                    host_->Tell("hold 1");
                    holding = true;
                }
            }
            if (ending_) {
                const bool allIdle = officesIdle && !racing_ &&
                                     std::all_of(tills_.begin(), tills_.end(), [](const Seat& s) {
                                         return s.down || s.asked.what == Asked::None;
                                     });
                if (allIdle) break;
            }
            if (moved) lastMove = std::chrono::steady_clock::now();
            ASSERT_LT(std::chrono::steady_clock::now() - lastMove, std::chrono::minutes(3))
                << "the floor stood still; " << Waiting() << Summary();
            // A wait for the next thing that happens, or for the next kill.
            auto still = std::chrono::milliseconds(1000);
            const auto until = [](std::chrono::steady_clock::time_point t) {
                return std::max(std::chrono::milliseconds(1),
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    t - std::chrono::steady_clock::now()));
            };
            if (c.kills == Kills::AtRandom && !ending_) still = std::min(still, until(nextKill));
            if (racing_) still = std::min(still, until(racingUntil_));
            for (const Seat& s : tills_)
                if (!s.again.empty() && s.asked.what == Asked::None)
                    still = std::min(still, until(s.notBefore));
            floor_->Await(
                [&] {
                    for (Seat& s : tills_)
                        if (!s.till->answers.empty()) return true;
                    for (Seat& s : offices_)
                        if (s.till && (!s.till->answers.empty() || !s.till->stops.empty()))
                            return true;
                    return false;
                },
                still);
        }
        if (holding) host_->Tell("release 1");
        if (filled) fs->Free();
        diskFull_ = false;
        holder_.End();

        if (booksBeforeTheLastStarts_) {
            // The tills sold on for longer than the pause of the reversal
            // left waiting: it was made again, and the host holds nothing
            // the batches do not hold, before any start finishes it.
            SCOPED_TRACE("the books before the last starts");
            CheckAllBooks(false);
        }

        // The end of the day: the line is calm, every till starts once more,
        // and the office settles each letter with a settlement pending.
        host_->Tell("calm");
        if (hostG_) hostG_->Tell("calm");
        for (Seat& s : tills_) {
            if (floor_->Alive(*s.till)) floor_->Kill(*s.till);
            s.till = &floor_->Start({ShiftOrder()});
            s.down = false;
        }
        if (hostG_) {
            // Module G reverses the copy it keeps before its next request:
            // the clerk's next sale of its letter, on a calm line.
            const int64_t cents = NewAmount();
            intents_[cents] = {Kind::Sale, 'M', 0};
            const std::string said = floor_->Ask(*tills_[2].till, SaleM(cents));
            if (test::AnswerText(said).substr(0, 1) == "Y") told_.sold.insert(cents);
            EXPECT_EQ(test::AnswerText(said).substr(0, 1), "Y") << "the last sale of G: " << said;
        }
        for (const char letter : {'V', 'M'}) {
            if (!Settles(letter)) continue;
            const std::string pending = WorkFile(std::string("NORVALE") + letter + ".SPR");
            for (int tries = 0; tries < 4 && std::filesystem::exists(pending); ++tries) {
                Till& office = floor_->Start({ShiftOrder()});
                const std::string said =
                    floor_->Ask(office, "\"ST\",\"" + std::string(1, letter) + "\"");
                finalSettlements_ += std::string(1, letter) + ": " + said + "; ";
                floor_->Kill(office);
            }
            EXPECT_FALSE(std::filesystem::exists(pending))
                << "a settlement of " << letter << " stays pending: " << finalSettlements_;
        }
        // The clerk acknowledges every approval of unknown outcome shown,
        // and then none stands.
        ReadWhatWasShown();
        Till& clerk = *tills_[0].till;
        for (const std::string& reference : unacknowledged_) toAcknowledge_.push_back(reference);
        while (!toAcknowledge_.empty()) {
            const std::string reference = toAcknowledge_.front();
            toAcknowledge_.pop_front();
            const std::string said = floor_->Ask(clerk, "\"UI\",\"70\",\"" + reference + "\"");
            std::ofstream(hostDir_ + "/floor.log", std::ios::app)
                << "\"UI\", at the end: " << said << "\n";
            if (test::AnswerText(said) == "YACKNOWLEDGED " + reference) ++acknowledged_[reference];
            ReadWhatWasShown();
        }
        const std::string standing = test::AnswerText(floor_->Ask(clerk, "\"UI\",\"70\""));
        EXPECT_EQ(standing.substr(0, 1), "N")
            << "approvals of unknown outcome still stand: " << standing;
        for (const auto& [reference, text] : shownUnknown_) {
            // An acknowledgement a till took and was killed before it
            // answered is the one the record had: asked again, the record
            // is gone ("TRANSACTION NOT FOUND"), and no other one counts.
            if (acknowledged_[reference] == 0 && acknowledgedByTheKilled_.count(reference))
                continue;
            EXPECT_EQ(acknowledged_[reference], 1) << "shown, and acknowledged so often: " << text;
        }
        // A void whose till was killed is finished by the journal: its sale
        // may stand voided or not.
        for (const int64_t cents : voiding_)
            if (!told_.voided.count(cents)) told_.voidUnknown.insert(cents);
        CheckAllBooks(true);
        for (const auto& r : HostRequests()) EXPECT_EQ(r.check, "ok") << r.raw;
        if (hostG_)
            for (const auto& r : hostG_->Requests()) EXPECT_EQ(r.check, "ok") << r.raw;
        std::cout << "[ floor    ] seed " << seed_ << ": " << Summary() << "\n";
    }

    // Each host's books laid beside the batches of its letters.
    void CheckAllBooks(bool settlements) {
        shopfloor::BookScope scope;
        scope.settlements = settlements;
        if (MOnItsOwnHost()) scope.letters = {'V'};
        {
            SCOPED_TRACE("the ISO 8583 card host's books");
            shopfloor::CheckBooks(workDir_, shopfloor::ReadLedger(hostDir_ + "/ledger.log"),
                                  intents_, told_, scope);
        }
        shopfloor::BookScope m;
        m.letters = {'M'};
        m.settlements = settlements && Settles('M');
        // What the clerk was shown of M's host, by the amount the text shown
        // reads: what the journal cannot match with certainty is shown, not
        // stored or reversed on a guess, on module G's road as on the road
        // without a reversal. A void's record shown so leaves its sale to the
        // host's ledger (a void of unknown outcome), not to this.
        for (const auto& [reference, text] : shownUnknown_) {
            m.shownTexts.push_back(text);
            const std::string rest = text.substr(kUnknownOutcome.size());
            const std::string amount = rest.substr(0, rest.find(' '));
            if (amount.empty() || amount.find_first_not_of("0123456789.") != std::string::npos) {
                ADD_FAILURE() << "an approval of unknown outcome shown without its amount: "
                              << text;
                continue;
            }
            const int64_t cents = shopfloor::Cents(amount);
            const auto intent = intents_.find(cents);
            if (voiding_.count(cents) || intent == intents_.end() || intent->second.letter != 'M')
                continue;
            m.shownUnknown[cents] = text;
        }
        if (hostG_) {
            SCOPED_TRACE("module G's card host's books");
            shopfloor::CheckBooks(workDir_, shopfloor::ReadLedger(hostDir_ + "/ledger-g.log"),
                                  intents_, told_, m);
        }
        if (pl_) {
            SCOPED_TRACE("the Polish card host's books");
            shopfloor::HostBooks books;
            for (const auto& [key, cents] : pl_->Held()) ++books.held[cents];
            for (const int64_t total : pl_->Settled()) {
                shopfloor::LedgerEntry settled;
                settled.net = (total < 0 ? "C" : "D") + std::to_string(total < 0 ? -total : total);
                settled.line = "settled " + AmountText(total);
                books.settlements.push_back(settled);
            }
            shopfloor::CheckBooks(workDir_, books, intents_, told_, m);
        }
    }

    // Who is waiting for an answer, on what and for how long: the seats of
    // a floor that stood still.
    std::string Waiting() const {
        std::string out;
        const auto seat = [&](const Seat& s, const std::string& name) {
            if (s.asked.what == Asked::None) return;
            out += name + " waits " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now() - s.asked.sent)
                                      .count()) +
                   " s on \"" + s.asked.line.substr(0, 5) + "\" of " + AmountText(s.asked.cents) +
                   (s.down ? " (down)" : "") + "; ";
        };
        for (size_t i = 0; i < tills_.size(); ++i) seat(tills_[i], "till " + std::to_string(i + 1));
        for (size_t i = 0; i < offices_.size(); ++i)
            seat(offices_[i], "office " + std::to_string(i + 1));
        if (racing_) out += "a start racing the close-out; ";
        return out;
    }

    std::string Summary() const {
        std::string out = std::to_string(tillAnswers_) + " till answers, " +
                          std::to_string(kills_) + " kills, " +
                          std::to_string(settlementsApproved_) + " settlements approved;";
        for (const auto& [what, n] : answers_) out += " [" + what + "]x" + std::to_string(n);
        if (!momentsMet_.empty()) {
            out += "; killed at:";
            for (const std::string& m : momentsMet_) out += " " + m;
        }
        if (!stopsMet_.empty()) {
            out += "; a start while V's settlement stood at:";
            for (const int point : stopsMet_) out += " " + std::to_string(point);
        }
        if (heldThroughSettlements_)
            out +=
                "; journal held through a settlement: " + std::to_string(heldThroughSettlements_);
        if (moved_) out += "; the directory moved";
        if (!shownUnknown_.empty()) {
            out += "; shown as of unknown outcome:";
            for (const auto& [reference, text] : shownUnknown_) out += " [" + text + "]";
        }
        return out;
    }

    uint64_t seed_ = 0;
    std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    std::mt19937_64 random_;
    std::string workDir_;
    std::string hostDir_;
    std::unique_ptr<peers::IsoHost> hostG_;
    std::unique_ptr<peers::PlHost> pl_;
    std::unique_ptr<test::TillFloor> floor_;
    std::array<Seat, 3> tills_;
    std::array<Seat, 2> offices_;
    int64_t shift_ = 0;
    std::set<int64_t> used_;
    std::map<int64_t, shopfloor::Intent> intents_;
    shopfloor::Told told_;
    std::set<int64_t> voiding_;
    int64_t openPreAuth_ = 0;
    bool diskFull_ = false;
    bool preAuthInFlight_ = false;
    bool voidsAllowed_ = true;
    bool ending_ = false;
    int tillAnswers_ = 0;
    int kills_ = 0;
    int settlementsApproved_ = 0;
    std::map<std::string, int> answers_;
    std::vector<std::string> momentsMet_;
    std::string finalSettlements_;
    // What the variants stage.
    test::StoppedLockHolder holder_;
    std::function<void()> afterSettlingV_;
    Seat* racing_ = nullptr;
    std::chrono::steady_clock::time_point racingUntil_;
    std::vector<int> stopsMet_;
    int heldThroughSettlements_ = 0;
    bool moved_ = false;
    std::optional<std::chrono::steady_clock::time_point> tailUntil_;
    bool booksBeforeTheLastStarts_ = false;
    // Approvals of unknown outcome shown, by reference, and acknowledged.
    std::map<const Till*, size_t> statusesSeen_;
    std::map<std::string, std::string> shownUnknown_;
    std::deque<std::string> toAcknowledge_;
    std::vector<std::string> unacknowledged_;
    std::map<std::string, int> acknowledged_;
    // Acknowledgements in hand of a till when it was killed.
    std::set<std::string> acknowledgedByTheKilled_;
};

TEST_P(ShopFloor, TheBooksAgreeWithTheHost) {
    SCOPED_TRACE("NVX_SHOP_FLOOR_SEED=" + std::to_string(SeedOfTheFloor()) + " (floor seed " +
                 std::to_string(seed_) + ")");
    if (GetParam().beside == Beside::FullDisk)
        test::SmallFileSystem::Run(dir.path(), 8 << 20,
                                   [&](test::SmallFileSystem& fs) { RunFloor(&fs); });
    else
        RunFloor(nullptr);
}

const ShopFloorCase kFloors[] = {
    {"NobodyKilled", Kills::Nobody, Beside::Nothing},
    {"KilledAtRandom", Kills::AtRandom, Beside::Nothing},
    {"KilledAtEveryStep", Kills::AtSteps, Beside::Nothing},
    {"SmallFileSystemFilled", Kills::AtRandom, Beside::FullDisk},
    {"ModuleGBeside", Kills::AtRandom, Beside::ModuleG},
    {"ModuleWithoutReversalBeside", Kills::AtRandom, Beside::ModuleWithoutReversal},
    {"StartInACloseOut", Kills::AtRandom, Beside::StartInCloseOut},
    {"JournalHeldByAStoppedProgram", Kills::AtRandom, Beside::StoppedJournalHolder},
    {"DirectoryMovedBetweenRuns", Kills::AtRandom, Beside::DirectoryMoved},
    {"ReversalsRefused96", Kills::AtSteps, Beside::ReversalsRefused},
    {"ClockSteppedBackADay", Kills::Nobody, Beside::ClockBackADay},
};
INSTANTIATE_TEST_SUITE_P(Variants, ShopFloor, ::testing::ValuesIn(kFloors),
                         [](const ::testing::TestParamInfo<ShopFloorCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace shop_floor_test
