// Programs on one working directory at once, each a process of its own that
// a real "I1" started: tills making live sales and an office program
// settling their merchant letter, against the ISO 8583 card host of
// tests/peers on loopback TCP. The test drives them by what they answer and
// what the host logs; the host holds back the answer it is told to (a sale,
// a settlement) until the test lets it go, so that the moments where the
// programs meet come about on every run: a sale with the host when a
// settlement of its letter begins, a sale with the host when another till
// sells. Every sale the host approved is then in exactly one of the open
// batch and the day's archives, no trace number went out for two sales and
// no record key was given twice.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "batchfile/batch_door.h"
#include "support/iso_host_engine.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace {

using test::AnswerText;
using test::Till;

const std::string kTillSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string TillSale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kTillSwipe + "\",\"" + amount + "\"";
}
// What a settlement that waits for the transactions in flight says.
const std::string kWaitingStatus = "WAITING FOR TRANSACTIONS IN PROGRESS";
// Message 187: the letter is being settled.
const std::string kLetterLocked = "NBATCH LOCKED";

int64_t TillCents(const std::string& amount) {
    const size_t dot = amount.find('.');
    int64_t c = std::stoll(amount.substr(0, dot)) * 100;
    if (dot != std::string::npos) c += std::stoll((amount.substr(dot + 1) + "00").substr(0, 2));
    return c;
}

class SharedDirectory : public test::IsoHostEngine {
  protected:
    platform::Clock& EngineClock() override { return clock; }

    void SetUp() override {
        IsoHostEngine::SetUp();
        if (HasFatalFailure()) return;
        peers::IsoHostOptions options;
        options.control = true;
        // The tills run on the wall's clock: a held answer comes long
        // before their host time-out.
        StartHost(options, "", "60");
        if (HasFatalFailure()) return;
        floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), "host.log");
        floor_->onChange = [this] { requests_ = host_->Requests(); };
    }
    void TearDown() override {
        floor_.reset();
        IsoHostEngine::TearDown();
    }

    // A new program on the working directory, started by its own "I1".
    test::Till& StartTill() { return floor_->Start(); }
    bool Await(const std::function<bool()>& done) { return floor_->Await(done); }
    std::string Answer(test::Till& t) { return floor_->Answer(t); }
    std::string Ask(test::Till& t, const std::string& line) { return floor_->Ask(t, line); }

    // The requests of a message class (the second digit of the type) the
    // host read, and of those whose answer it held back.
    size_t Logged(char messageClass, bool heldOnly = false) const {
        size_t n = 0;
        for (const auto& r : requests_)
            if (r.mti.size() == 4 && r.mti[1] == messageClass && (r.held || !heldOnly)) ++n;
        return n;
    }
    void Tell(const std::string& command) { ASSERT_TRUE(host_->Tell(command)) << command; }
    std::string Seen() const {
        std::string out;
        for (const auto& r : requests_) out += r.mti + ":" + r.action + (r.held ? "(held) " : " ");
        return out;
    }

    // The sale records (amount, how often) and every record key of the
    // open batch and the day's archives; the archives are the batch files
    // the settlements rolled over, named by the month.
    struct Stored {
        std::map<std::string, int> sales;  // approved, open batch and archives
        std::map<std::string, int> archivedSales;
        std::vector<std::string> keys;
        std::vector<std::string> refusedForTheLetter;  // records of sales refused "BATCH LOCKED"
    };
    Stored StoredRecords() {
        Stored s;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name.rfind("NORVALEV.", 0) != 0 || ext.size() != 4 || ext == ".999") continue;
            if (!std::isdigit(static_cast<unsigned char>(ext[1])) ||
                !std::isdigit(static_cast<unsigned char>(ext[2])) ||
                !std::isdigit(static_cast<unsigned char>(ext[3])))
                continue;
            const bool archive = ext != ".000";
            nvx::BatchFileReader reader(name, e.path().string());
            nvx::BatchValues v;
            while (reader.Next(v, true)) {
                if (v.size() < static_cast<size_t>(nvx::kBatchRecordValues)) continue;
                const size_t response = nvx::kBatchMainValues + 2,
                             status = nvx::kBatchMainValues + 3;
                if (v[0] == "C1" && v[status].substr(0, 1) == "A") {
                    ++s.sales[v[3]];
                    if (archive) ++s.archivedSales[v[3]];
                }
                if (v[response] == kLetterLocked.substr(1))
                    s.refusedForTheLetter.push_back(name + ": " + v[3]);
                // The receipt block: "<", the marker, ">", the record key.
                const std::string& block = v[nvx::kBatchMainValues + 4];
                if (block.size() >= 12 && block[0] == '<' && block[4] == '>')
                    s.keys.push_back(block.substr(5, 7));
            }
        }
        return s;
    }

    // The host's approvals of sales (0100 approved), by amount, and their
    // trace numbers.
    std::map<std::string, int> HostApprovedSales() const {
        std::map<std::string, int> out;
        for (const auto& r : requests_) {
            if (r.mti != "0100" || r.action != "approve") continue;
            const int64_t cents = std::stoll(r.fields.at(4));
            const std::string amount = std::to_string(cents / 100) + "." +
                                       (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
            ++out[amount];
        }
        return out;
    }
    std::map<std::string, int> TracesOfSales() const {
        std::map<std::string, int> out;
        for (const auto& r : requests_)
            if (r.mti == "0100") ++out[r.fields.at(11)];
        return out;
    }

    // Every sale the host approved is stored exactly once; every sale the
    // tills were told was approved is among them.
    void ExpectEachApprovedSaleOnce(const std::set<std::string>& answeredY) {
        requests_ = host_->Requests();
        const Stored stored = StoredRecords();
        const std::map<std::string, int> approved = HostApprovedSales();
        for (const auto& [amount, times] : approved) {
            EXPECT_EQ(times, 1) << "the host approved the sale of " << amount << " " << times
                                << " times";
            const auto at = stored.sales.find(amount);
            EXPECT_EQ(at == stored.sales.end() ? 0 : at->second, 1) << "sale of " << amount;
        }
        for (const std::string& amount : answeredY)
            EXPECT_EQ(approved.count(amount), 1u)
                << "answered approved, not approved by the host: " << amount;
        // A sale refused while the letter was being settled left no record
        // in the batch that the settlement had split.
        for (const std::string& r : stored.refusedForTheLetter)
            ADD_FAILURE() << "record of a refusal in " << r;
        std::map<std::string, int> keys;
        for (const std::string& k : stored.keys) ++keys[k];
        for (const auto& [key, times] : keys) EXPECT_EQ(times, 1) << "record key " << key;
        for (const auto& [trace, times] : TracesOfSales())
            EXPECT_EQ(times, 1) << "trace number " << trace;
        // What the host settled is what the archives hold.
        int64_t settled = 0, archived = 0;
        for (const auto& r : requests_) {
            if (r.action != "settled") continue;
            const std::string net = r.fields.at(97);
            settled += (net[0] == 'C' ? -1 : 1) * std::stoll(net.substr(1));
        }
        for (const auto& [amount, times] : stored.archivedSales)
            archived += TillCents(amount) * times;
        EXPECT_EQ(settled, archived) << Seen();
        for (const auto& r : requests_) EXPECT_EQ(r.check, "ok") << r.raw;
    }

    std::unique_ptr<test::TillFloor> floor_;
    std::vector<peers::IsoHostRequest> requests_;
};

// A sale whose answer the host still holds when the office settles the
// letter: the settlement waits for it, says so, and settles it with the
// batch; without that the close-out put the batch of the split in place of
// the open batch and the sale, approved by the host, was in no file.
TEST_F(SharedDirectory, SaleWithTheHostWhenASettlementBeginsIsSettledWithItsBatch) {
    Till& till = StartTill();
    Till& office = StartTill();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(AnswerText(Ask(till, TillSale("75.01"))).substr(0, 1), "Y");

    Tell("hold 1");
    Tell("hold 5");
    till.Send(TillSale("75.02"));
    ASSERT_TRUE(Await([&] { return Logged('1', true) == 1; })) << Seen();
    office.Send("\"ST\"");
    // The settlement waits for the sale, or it is with the host already.
    ASSERT_TRUE(Await([&] { return office.Said(kWaitingStatus) || Logged('5') > 0; })) << Seen();
    const bool waited = office.Said(kWaitingStatus) && Logged('5') == 0;
    Tell("release 1");
    EXPECT_EQ(AnswerText(Answer(till)).substr(0, 1), "Y");
    ASSERT_TRUE(Await([&] { return Logged('5', true) == 1; })) << Seen();
    Tell("release 5");
    EXPECT_EQ(AnswerText(Answer(office)).substr(0, 1), "Y");

    EXPECT_TRUE(waited) << "the settlement went on while a sale of its letter was with the host";
    ExpectEachApprovedSaleOnce({"75.01", "75.02"});
    const Stored stored = StoredRecords();
    EXPECT_EQ(stored.archivedSales.size(), 2u);
}

// Two tills sell at once: the one sells while the host holds the other's
// sale, which took its trace number before its message was built. Each sale
// goes out under a number of its own and is stored once, under a record
// key of its own.
TEST_F(SharedDirectory, SalesOfTwoTillsAtOnceGoOutUnderTheirOwnTraceNumbers) {
    Till& first = StartTill();
    Till& second = StartTill();
    ASSERT_FALSE(HasFailure());
    Tell("hold 1");
    first.Send(TillSale("80.01"));
    ASSERT_TRUE(Await([&] { return Logged('1', true) == 1; })) << Seen();
    EXPECT_EQ(AnswerText(Ask(second, TillSale("80.02"))).substr(0, 1), "Y");
    Tell("release 1");
    EXPECT_EQ(AnswerText(Answer(first)).substr(0, 1), "Y");
    ASSERT_EQ(TracesOfSales().size(), 2u) << "one trace number for two sales: " << Seen();
    ExpectEachApprovedSaleOnce({"80.01", "80.02"});
}

// Two tills make 200 live sales in all, as fast as each is answered, while
// an office program settles the letter four times; each time the host
// holds a sale when the settlement begins, and holds the settlement's
// answer while the tills go on. A sale refused because the letter is being
// settled is made again afterwards.
TEST_F(SharedDirectory, TwoTillsSellWhileTheOfficeSettlesTheLetterAgainAndAgain) {
    constexpr int kSalesEach = 100;
    constexpr int kSettlements = 4;
    constexpr int kSalesBetween = 2 * kSalesEach / (kSettlements + 1);
    Till* tills[2] = {&StartTill(), &StartTill()};
    Till& office = StartTill();
    ASSERT_FALSE(HasFailure());
    std::deque<std::string> toSell[2];
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kSalesEach; ++i) {
            const int cents = 10000 + t * 5000 + i;
            toSell[t].push_back(std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                std::to_string(cents % 100));
        }
    std::string selling[2];
    size_t answered[2] = {0, 0};
    bool paused[2] = {false, false};
    std::set<std::string> answeredY;

    enum class Round { Selling, HoldingSale, SettlementBegun, SaleReleased, Closing };
    Round round = Round::Selling;
    int settlements = 0;
    size_t heldSales = 0, heldSettlements = 0, settlementsLogged = 0, waitingSaid = 0;
    size_t answeredAtRelease[2] = {0, 0};
    bool busyAtRelease[2] = {false, false};
    const auto waitings = [&] {
        return static_cast<size_t>(
            std::count(office.statuses.begin(), office.statuses.end(), kWaitingStatus));
    };

    // One move: an answer taken, an idle till given its next sale, or the
    // settlement round moved on; false when nothing could move.
    const auto move = [&]() -> bool {
        for (int t = 0; t < 2; ++t) {
            Till& till = *tills[t];
            if (!till.answers.empty()) {
                const std::string text = AnswerText(till.answers.front());
                till.answers.pop_front();
                till.busy = false;
                ++answered[t];
                if (text.substr(0, 1) == "Y") {
                    answeredY.insert(selling[t]);
                } else if (text == kLetterLocked) {
                    // Sold again once the settlement has ended.
                    toSell[t].push_front(selling[t]);
                    paused[t] = round != Round::Selling;
                } else {
                    ADD_FAILURE() << "sale of " << selling[t] << " answered " << text;
                }
                return true;
            }
            if (!till.busy && !paused[t] && !toSell[t].empty()) {
                selling[t] = toSell[t].front();
                toSell[t].pop_front();
                till.Send(TillSale(selling[t]));
                return true;
            }
        }
        switch (round) {
            case Round::Selling:
                if (settlements == kSettlements ||
                    answeredY.size() < static_cast<size_t>((settlements + 1) * kSalesBetween))
                    return false;
                heldSales = Logged('1', true);
                heldSettlements = Logged('5', true);
                settlementsLogged = Logged('5');
                waitingSaid = waitings();
                Tell("hold 1");
                Tell("hold 5");
                round = Round::HoldingSale;
                return true;
            case Round::HoldingSale:
                if (Logged('1', true) == heldSales) return false;
                office.Send("\"ST\"");
                round = Round::SettlementBegun;
                return true;
            case Round::SettlementBegun:
                // The settlement waits for the held sale, or it is with the
                // host already.
                if (waitings() == waitingSaid && Logged('5') == settlementsLogged) return false;
                for (int t = 0; t < 2; ++t) {
                    answeredAtRelease[t] = answered[t];
                    busyAtRelease[t] = tills[t]->busy;
                }
                Tell("release 1");
                round = Round::SaleReleased;
                return true;
            case Round::SaleReleased:
                // The settlement's answer goes once the held sale is answered.
                for (int t = 0; t < 2; ++t)
                    if (busyAtRelease[t] && answered[t] == answeredAtRelease[t]) return false;
                if (Logged('5', true) == heldSettlements) return false;
                Tell("release 5");
                round = Round::Closing;
                return true;
            case Round::Closing: {
                if (office.answers.empty()) return false;
                const std::string text = AnswerText(office.answers.front());
                office.answers.pop_front();
                EXPECT_EQ(text.substr(0, 1), "Y") << "settlement " << settlements << ": " << text;
                ++settlements;
                paused[0] = paused[1] = false;
                round = Round::Selling;
                return true;
            }
        }
        return false;
    };
    const auto step = [&] {
        while (move()) {
        }
        return round == Round::Selling && settlements == kSettlements && toSell[0].empty() &&
               toSell[1].empty() && !tills[0]->busy && !tills[1]->busy;
    };
    ASSERT_TRUE(Await(step)) << "settlements " << settlements << ", approved " << answeredY.size()
                             << ": " << Seen();
    EXPECT_EQ(answeredY.size(), static_cast<size_t>(2 * kSalesEach));
    ExpectEachApprovedSaleOnce(answeredY);
}

// The void of a sale, as a till keys it.
std::string TillVoid(const std::string& amount) {
    return "\"C2\",\"4111111111111111\",\"3012\",\"" + amount + "\"";
}

// Two tills void one sale at once: the host holds the first void's answer
// while the second is made, approved and stored. The first void, approved
// too, finds its sale no longer as it found it: it changes nothing, is
// answered not stored and goes to the host again under the module's rules
// for an approval that could not be stored, and the sale is voided once and
// out of the settlement. A void that waited with a copy of the batch used to
// put that copy in place and answer "Y" with the sale still settled.
TEST_F(SharedDirectory, TwoVoidsOfOneSaleAtOnceTakeItOnce) {
    Till& first = StartTill();
    Till& second = StartTill();
    Till& office = StartTill();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(AnswerText(Ask(first, TillSale("123.45"))).substr(0, 1), "Y");
    ASSERT_EQ(AnswerText(Ask(first, TillSale("234.56"))).substr(0, 1), "Y");
    Tell("hold 4");
    first.Send(TillVoid("123.45"));
    ASSERT_TRUE(Await([&] { return Logged('4', true) == 1; })) << Seen();
    const std::string secondVoid = AnswerText(Ask(second, TillVoid("123.45")));
    EXPECT_EQ(secondVoid.substr(0, 1), "Y") << secondVoid;
    Tell("release 4");
    const std::string firstVoid = AnswerText(Answer(first));
    EXPECT_EQ(firstVoid.rfind("NAPPROVED BUT NOT STORED IN BATCH", 0), 0u) << firstVoid;
    // The void that changed nothing goes to the host again.
    ASSERT_TRUE(Await([&] { return Logged('4') >= 3; })) << Seen();
    EXPECT_EQ(AnswerText(Ask(office, "\"ST\"")).substr(0, 1), "Y");
    requests_ = host_->Requests();
    int64_t settled = 0;
    for (const auto& r : requests_)
        if (r.action == "settled") settled += std::stoll(r.fields.at(97).substr(1));
    EXPECT_EQ(settled, 23456) << Seen();
}

// A program stopped while it holds a lock a sale takes (the open batch's,
// or the trace counter's) keeps no till waiting beyond the lock's limit: the
// sale is refused, saying which lock, and nothing goes to the host. The lock
// free again, the next sale goes through. A counter's lock once waited as
// long as its holder.
class StoppedHolder : public SharedDirectory, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedHolder, RefusesTheSaleAfterTheLocksLimit) {
    const std::string locked = GetParam();
    constexpr int64_t kWaitMs = 1500;
    nvx::batchfile::SetLockWaitMs(kWaitMs);
    Till& till = StartTill();
    nvx::batchfile::SetLockWaitMs(0);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(AnswerText(Ask(till, TillSale("61.00"))).substr(0, 1), "Y");
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        nvx::batchfile::BatchLock lock(dir.file(locked));
        (void)!::write(held[1], lock.Held() ? "1" : "0", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    const size_t before = host_->Requests().size();
    const auto from = std::chrono::steady_clock::now();
    const std::string refused = AnswerText(Ask(till, TillSale("62.00")));
    const auto waited = std::chrono::steady_clock::now() - from;
    EXPECT_EQ(refused.rfind("NBATCH LOCKED: " + locked + ".LCK ", 0), 0u) << refused;
    // One bounded wait, not one per lock the sale meets.
    EXPECT_GE(waited, std::chrono::milliseconds(kWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(2 * kWaitMs))
        << "waited " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
        << " ms";
    EXPECT_EQ(host_->Requests().size(), before);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(AnswerText(Ask(till, TillSale("63.00"))).substr(0, 1), "Y");
}

INSTANTIATE_TEST_SUITE_P(Locks, StoppedHolder, ::testing::Values("NORVALEV.000", "NORVALEV.SEQ"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == "NORVALEV.000" ? "TheBatch"
                                                                           : "TheTraceCounter";
                         });

}  // namespace
