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
// The floor is seeded: NVX_SHOP_FLOOR_SEED=<number> plays another floor (the
// seed of a failed run is in its failure), NVX_SHOP_FLOOR_KEEP=<dir> keeps
// the working directory and the host's log and ledger under <dir>.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "settlement/shop_floor_books.h"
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
// The longest a request may take: three host time-outs of a transaction,
// a settlement's wait for those in flight, the locks' waits, on a machine
// that is busy with other work.
constexpr auto kLimit = std::chrono::seconds(100);
constexpr int kHostTimeOutSeconds = 4;

std::string SaleV(int64_t cents) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + AmountText(cents) + "\"";
}
std::string SaleM(int64_t cents) {
    return "\"C1\",\"5555555555554444\",\"3012\",\"" + AmountText(cents) + "\"";
}
std::string VoidOf(int64_t cents) {
    return "\"C2\",\"4111111111111111\",\"3012\",\"" + AmountText(cents) + "\"";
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

enum class Kills { Nobody, AtRandom, AtSteps };
enum class Beside { Nothing, FullDisk };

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

// A request of a till, as the floor keeps it until it is answered.
struct Asked {
    enum What { None, Start, Sale, Void, PreAuth, Complete, Settle } what = None;
    int64_t cents = 0;
    char letter = 'V';
    std::string line;
    std::chrono::steady_clock::time_point sent;
    int refusals = 0;  // answered "TRANSACTION NOT FOUND" so far
};

struct Seat {
    Till* till = nullptr;
    Asked asked;
    std::deque<Asked> again;  // refused while the letter was held: made again
    // A request refused for a held letter is made again no sooner: the
    // letter's holder is another program, whose end the floor cannot see.
    std::chrono::steady_clock::time_point notBefore;
};

class ShopFloor : public test::IsoHostEngine, public ::testing::WithParamInterface<ShopFloorCase> {
  protected:
    platform::Clock& EngineClock() override { return clock; }

    void SetUp() override {
        IsoHostEngine::SetUp();
        if (HasFatalFailure()) return;
        seed_ = SeedOfTheFloor() +
                static_cast<uint64_t>(std::hash<std::string>()(GetParam().name) % 1000);
        random_.seed(seed_);
        RecordProperty("seed", std::to_string(seed_));
        ASSERT_TRUE(test::SettleOneLetterAndComplete(File("NORVALEX.REC")));

        hostDir_ = dir.path() + ".host";
        ASSERT_EQ(::mkdir(hostDir_.c_str(), 0700), 0);
        peers::IsoHostOptions options;
        options.control = true;
        // Some answers late (up to a host time-out and a half), some lost
        // with the line, some never sent.
        options.trouble = std::to_string(seed_ % 1000000) +
                          ":8:4:3:" + std::to_string(kHostTimeOutSeconds * 1500);
        options.ledger = hostDir_ + "/ledger.log";
        host_ = std::make_unique<peers::IsoHost>(options, hostDir_ + "/host.log");
        ASSERT_TRUE(host_->Running());
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) + R"(","","N",")" +
                std::to_string(kHostTimeOutSeconds) +
                R"(","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        floor_.reset();
        if (host_) host_->Stop();
        if (const char* keep = std::getenv("NVX_SHOP_FLOOR_KEEP"); keep && *keep) {
            const std::string to =
                std::string(keep) + "/" + GetParam().name + "-" + std::to_string(seed_);
            std::error_code ec;
            std::filesystem::create_directories(to, ec);
            std::filesystem::copy(dir.path(), to + "/work",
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
        IsoHostEngine::TearDown();
    }

    // ---- The floor ------------------------------------------------------------------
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

    void StartSeat(Seat& seat) {
        seat.till = &floor_->Start({ShiftOrder()}, false);
        seat.asked =
            Asked{Asked::Start, 0, 'V', floor_->StartLine(), std::chrono::steady_clock::now()};
    }
    void Send(Seat& seat, Asked asked) {
        asked.sent = std::chrono::steady_clock::now();
        seat.asked = asked;
        seat.till->Send(asked.line);
    }

    // The till's next request: a sale of either letter, a pre-authorization,
    // the completion of the open one, or the void of a sale it was told was
    // approved.
    Asked NextRequest() {
        const int roll = static_cast<int>(random_() % 100);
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
        if (roll < 34) {
            std::vector<int64_t> candidates;
            for (const int64_t c : told_.sold)
                if (intents_[c].kind == Kind::Sale && intents_[c].letter == 'V' &&
                    !voiding_.count(c))
                    candidates.push_back(c);
            if (!candidates.empty()) {
                const int64_t cents = candidates[random_() % candidates.size()];
                voiding_.insert(cents);
                return {Asked::Void, cents, 'V', VoidOf(cents), {}};
            }
        }
        const int64_t cents = NewAmount();
        const char letter = roll < 70 ? 'V' : 'M';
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
            << asked.line.substr(0, 5) << " " << AmountText(asked.cents) << " " << said << "\n";
        const bool yes = text.substr(0, 1) == "Y";
        ++answers_[std::string(1, static_cast<char>(asked.what + '0')) + text.substr(0, 14)];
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

    // A till killed: what it had in hand is of unknown outcome, which the
    // books take from the host's ledger.
    void Killed(Seat& seat) {
        floor_->Kill(*seat.till);
        ++kills_;
        if (seat.asked.what == Asked::PreAuth) preAuthInFlight_ = false;
        // A void killed is finished by the journal; its sale is left alone
        // by the floor from now on.
        seat.again.clear();
        seat.asked = Asked{};
        StartSeat(seat);
    }

    std::vector<peers::IsoHostRequest> HostRequests() const { return host_->Requests(); }

    // The office's round: a fresh start of each office program (some in a
    // later month, one just before midnight), then "ST" of both letters at
    // once.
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
        for (Seat& office : offices_) {
            if (office.till) floor_->Kill(*office.till);
            StartSeat(office);
        }
    }

    // The floor's run: rounds of till requests and office rounds, with the
    // kills of the case; then the end of the day and the books.
    void RunFloor(test::SmallFileSystem* fs) {
        const ShopFloorCase& c = GetParam();
        floor_ = std::make_unique<test::TillFloor>(dir.path(), hostDir_, "host.log");
        size_t seenRequests = 0;
        std::optional<Moment> armed;
        int moment = 0;
        bool holding = false;
        floor_->onChange = [&] {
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
        for (Seat& s : tills_) StartSeat(s);
        constexpr int kRounds = 6;
        constexpr int kAnswersPerRound = 14;
        int round = 0;
        int answersAtRound = 0;
        auto nextKill =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(500 + random_() % 3000);
        auto lastMove = std::chrono::steady_clock::now();
        bool ending = false;
        bool filled = false;
        for (;;) {
            bool moved = false;
            // Answers taken.
            for (Seat& s : tills_)
                while (!s.till->answers.empty()) {
                    const std::string said = s.till->answers.front();
                    s.till->answers.pop_front();
                    s.till->busy = false;
                    Answered(s, said, false);
                    moved = true;
                }
            for (Seat& s : offices_) {
                if (!s.till) continue;
                while (!s.till->answers.empty()) {
                    const std::string said = s.till->answers.front();
                    s.till->answers.pop_front();
                    s.till->busy = false;
                    const bool started = s.asked.what == Asked::Start;
                    Answered(s, said, true);
                    if (started && !ending) {
                        const char letter = &s == &offices_[0] ? 'V' : 'M';
                        Send(s, {Asked::Settle,
                                 0,
                                 letter,
                                 "\"ST\",\"" + std::string(1, letter) + "\"",
                                 {}});
                    }
                    moved = true;
                }
            }
            bool officesIdle = std::all_of(offices_.begin(), offices_.end(), [](const Seat& s) {
                return s.asked.what == Asked::None;
            });
            // Requests given; a till refused because a letter is being
            // settled waits until the office is done.
            if (!ending)
                for (Seat& s : tills_) {
                    if (s.asked.what != Asked::None || (!s.again.empty() && !officesIdle) ||
                        std::chrono::steady_clock::now() < s.notBefore)
                        continue;
                    Asked next;
                    if (!s.again.empty()) {
                        next = s.again.front();
                        s.again.pop_front();
                    } else {
                        next = NextRequest();
                    }
                    Send(s, next);
                    moved = true;
                }
            officesIdle = std::all_of(offices_.begin(), offices_.end(),
                                      [](const Seat& s) { return s.asked.what == Asked::None; });
            if (!ending && officesIdle && tillAnswers_ - answersAtRound >= kAnswersPerRound) {
                if (round == kRounds) {
                    ending = true;
                } else {
                    ++round;
                    answersAtRound = tillAnswers_;
                    OfficeRound(round);
                    if (fs && round == 2) {
                        fs->Fill();
                        filled = diskFull_ = true;
                    }
                    if (fs && round == 3 && filled) {
                        fs->Free();
                        filled = false;
                    }
                    moved = true;
                }
            }
            // Kills.
            if (!ending && c.kills == Kills::AtRandom &&
                std::chrono::steady_clock::now() >= nextKill) {
                Killed(tills_[random_() % tills_.size()]);
                nextKill = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(500 + random_() % 4000);
                moved = true;
            }
            if (!ending && c.kills == Kills::AtSteps && !armed && tillAnswers_ > 3 * (moment + 1)) {
                armed = static_cast<Moment>(moment % 4);
                ++moment;
                if (*armed == Moment::Approved && !holding) {
                    host_->Tell("hold 1");
                    holding = true;
                }
            }
            if (ending) {
                const bool allIdle =
                    officesIdle && std::all_of(tills_.begin(), tills_.end(), [](const Seat& s) {
                        return s.asked.what == Asked::None;
                    });
                if (allIdle) break;
            }
            if (moved) lastMove = std::chrono::steady_clock::now();
            ASSERT_LT(std::chrono::steady_clock::now() - lastMove, std::chrono::minutes(3))
                << "the floor stood still; " << Summary();
            // A wait for the next thing that happens, or for the next kill.
            auto still = std::chrono::milliseconds(1000);
            if (c.kills == Kills::AtRandom && !ending)
                still = std::max(std::chrono::milliseconds(1),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     nextKill - std::chrono::steady_clock::now()));
            for (const Seat& s : tills_)
                if (!s.again.empty() && s.asked.what == Asked::None)
                    still = std::min(still, std::max(std::chrono::milliseconds(1),
                                                     std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         s.notBefore - std::chrono::steady_clock::now())));
            floor_->Await(
                [&] {
                    for (Seat& s : tills_)
                        if (!s.till->answers.empty()) return true;
                    for (Seat& s : offices_)
                        if (s.till && !s.till->answers.empty()) return true;
                    return false;
                },
                still);
        }
        if (holding) host_->Tell("release 1");
        if (filled) fs->Free();
        diskFull_ = false;

        // The end of the day: the line is calm, every till starts once more,
        // and the office settles each letter with a settlement pending.
        host_->Tell("calm");
        for (Seat& s : tills_) {
            floor_->Kill(*s.till);
            s.till = &floor_->Start({ShiftOrder()});
        }
        for (const char letter : {'V', 'M'}) {
            const std::string pending = File(std::string("NORVALE") + letter + ".SPR");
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
        // A void whose till was killed is finished by the journal: its sale
        // may stand voided or not.
        for (const int64_t cents : voiding_)
            if (!told_.voided.count(cents)) told_.voidUnknown.insert(cents);
        shopfloor::CheckBooks(dir.path(), shopfloor::ReadLedger(hostDir_ + "/ledger.log"), intents_,
                              told_);
        for (const auto& r : HostRequests()) EXPECT_EQ(r.check, "ok") << r.raw;
        std::cout << "[ floor    ] seed " << seed_ << ": " << Summary() << "\n";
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
        return out;
    }

    uint64_t seed_ = 0;
    std::mt19937_64 random_;
    std::string hostDir_;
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
    int tillAnswers_ = 0;
    int kills_ = 0;
    int settlementsApproved_ = 0;
    std::map<std::string, int> answers_;
    std::vector<std::string> momentsMet_;
    std::string finalSettlements_;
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
};
INSTANTIATE_TEST_SUITE_P(Variants, ShopFloor, ::testing::ValuesIn(kFloors),
                         [](const ::testing::TestParamInfo<ShopFloorCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace shop_floor_test
