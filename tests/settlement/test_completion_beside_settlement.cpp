// A completion the host approved whose till lost power with the approval in
// hand (its approval's journal line lost with it, its pre-authorization
// closed, the completion's own record not written yet), below or above its
// pre-authorization (above: the host raised the pre-authorization by an
// increment first, its record stored), and a later month's programs on the
// same working directory: a start that rolls the batch over and undoes the
// completion, or a settlement that archives the pre-authorization, put back
// open by an earlier try, as past its age while the host still refuses the
// completion's reversal. Or a completion the host never answered, its
// reversal refused, made again at once and approved, and a start that
// repeats the first one's reversal. Each program is a till's process of its
// own that a real "I1" started, against the ISO 8583 card host of
// tests/peers on loopback TCP, whose ledger says what it holds.
//
// The completion is never lost: it is reversed at the host, which holds the
// pre-authorization again (raised by its increment), and the batches hold
// the pre-authorization as money where the host holds it, open to the
// completion made again; the clerk is shown no approval of unknown outcome.
// (The pre-authorization was looked for in the open batch only: archived by
// the settlement, the completion was shown as of unknown outcome and never
// reversed, the host holding it beside a pre-authorization that stood as
// money in the archive. The pre-authorization that an increment closed was
// never put back: the host held it again, raised, while the batch held it
// closed, and archived it so. The start's repeated reversal put the
// pre-authorization back open as it did before the first reversal,
// reopening it beside the completion made again: it stood as money the
// host no longer held.)
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "settlement/shop_floor_books.h"
#include "support/iso_till_engine.h"
#include "support/local_time.h"
#include "support/lost_approval.h"
#include "support/settings_lines.h"
#include "support/till_processes.h"

namespace completion_beside_settlement {

using shopfloor::Cents;

const std::string kCard = "4012888888881881";
const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
const std::string kSale = "231.10";
const std::string kPreAuthorized = "252.20";
// Below the pre-authorization: one message, the completion itself. Above
// it: the increment first, then the completion.
const std::string kBelow = "251.50";
const std::string kAbove = "252.27";
// The completion made again after one the host never answered.
const std::string kAgain = "250.90";
const std::string kUnknownOutcome = "APPROVAL OF UNKNOWN OUTCOME";
const std::string kRefused = "decline:96:SYSTEM MALFUNCTION";

std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
std::string PreAuthorization(const std::string& amount) {
    return "\"C4\",\"" + kCard + "\",\"3012\",\"" + amount + "\"";
}
std::string Completion(const std::string& amount) {
    return "\"CO\",\"" + kCard + "\",\"3012\",\"" + amount + "\"";
}

// A till's own orders: "#day <seconds>" puts it on the wall's clock moved
// to that wall time; "#lose approval <n>" kills it once its n-th approval
// from now is in hand, the approval's journal line lost with it.
int gStoresLeft = 0;
void StoreStep() {
    if (--gStoresLeft == 0) test::LoseApprovalAndDie();
}
void TillOrder(const std::string& line) {
    if (test::DayOrder(line)) return;
    if (line.rfind("#lose approval ", 0) == 0) {
        gStoresLeft = std::stoi(line.substr(15));
        nvx::SetStoreStepHook(&StoreStep);
    }
}

std::string Day(int month, int day, int hour) {
    return "#day " + std::to_string(test::LocalSeconds(2003, month, day, hour, 0));
}

enum class Mover {
    // A later month's start rolls the batch over and undoes the
    // completion; the pre-authorization is completed again.
    LaterMonthsStart,
    // A start of the same day puts the pre-authorization back open, the
    // host refusing the reversal; a later month's settlement archives it as
    // past its age, the host refusing the reversal again.
    Settlement,
    // The host never answers the completion and refuses its reversal; the
    // clerk completes the pre-authorization again at once (approved, it
    // closes it), and the next start repeats the first one's reversal.
    MadeAgainBeforeItsReversalIsTaken,
};

struct MovedCase {
    const char* name;
    std::string completed;  // the completion's amount
    Mover mover;
    std::vector<std::string> reversals;              // the host's answers to reversals, in turn
    std::vector<std::string> actions = {"approve"};  // its answers to the others, in turn
};

void PrintTo(const MovedCase& c, std::ostream* os) { *os << c.name; }

class CompletionBesideSettlement : public test::IsoTillEngine,
                                   public ::testing::WithParamInterface<MovedCase> {
  protected:
    CompletionBesideSettlement() : IsoTillEngine(&TillOrder) {}

    int64_t OpeningWall() override { return test::LocalSeconds(2003, 3, 5, 10, 0); }

    void SetUp() override {
        IsoTillEngine::SetUp();
        if (HasFatalFailure()) return;
        // Records are kept 30 days: a pre-authorization of March is past
        // its age at a settlement of April.
        test::SetLineValue(File("NORVALEX.SET"), 17, 16, "30");
        ledger_ = dir.path() + "/ledger.log";
        peers::IsoHostOptions options;
        options.reversals = GetParam().reversals;
        options.actions = GetParam().actions;
        options.ledger = ledger_;
        StartHost(options, "", "10");
        if (HasFatalFailure()) return;
        Floor();  // watching the host's log from before the first till
    }

    test::Till& Start(const std::vector<std::string>& orders) {
        test::Till& t = floor_->Start(orders, false);
        const std::string started = floor_->Answer(t);
        EXPECT_EQ(started.substr(0, 2), "0 ") << started;
        return t;
    }
    std::string Ask(test::Till& t, const std::string& line) {
        return test::AnswerText(floor_->Ask(t, line));
    }
    // How many reversals the host read.
    size_t Reversals() {
        size_t n = 0;
        for (const auto& r : host_->Requests())
            if (r.mti.size() == 4 && r.mti[1] == '4') ++n;
        return n;
    }
    // The books laid beside the host's ledger: every approval the host
    // holds stands once as money, nothing else does.
    void ExpectBooksAgree(const std::set<int64_t>& sold, const std::set<int64_t>& completed) {
        const std::string& completion = GetParam().completed;
        std::map<int64_t, shopfloor::Intent> intents;
        intents[Cents(kSale)] = {shopfloor::Kind::Sale, 'V', 0};
        intents[Cents(kPreAuthorized)] = {shopfloor::Kind::PreAuthorization, 'V', 0};
        intents[Cents(completion)] = {shopfloor::Kind::Completion, 'V', Cents(kPreAuthorized)};
        intents[Cents(kAgain)] = {shopfloor::Kind::Completion, 'V', Cents(kPreAuthorized)};
        shopfloor::Told told;
        told.sold = sold;
        told.completed = completed;
        shopfloor::CheckBooks(dir.path(), shopfloor::ReadHostBooks(shopfloor::ReadLedger(ledger_)),
                              intents, told);
    }

    std::string ledger_;
};

TEST_P(CompletionBesideSettlement, IsReversedAtTheHostAndThePreAuthorizationStandsWhereItHolds) {
    const MovedCase& c = GetParam();
    test::Till& till = Start({Day(3, 5, 10)});
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Ask(till, Sale(kSale)).substr(0, 1), "Y");
    ASSERT_EQ(Ask(till, PreAuthorization(kPreAuthorized)).substr(0, 1), "Y");
    if (c.mover == Mover::MadeAgainBeforeItsReversalIsTaken) {
        // Unanswered, the completion is reversed; the host refuses, and its
        // record stays open, the pre-authorization open in the batch.
        const std::string lost = Ask(till, Completion(c.completed));
        EXPECT_NE(lost.substr(0, 1), "Y") << lost;
        const size_t refused = Reversals();
        EXPECT_GE(refused, 1u);
        // Made again before the record's pause is over: approved, it
        // closes the pre-authorization.
        const std::string again = Ask(till, Completion(kAgain));
        ASSERT_EQ(again.substr(0, 1), "Y") << again;
        // The next start repeats the first one's reversal, which the host
        // takes (it holds nothing of it), and leaves the batch as it is.
        test::Till& next = Start({Day(3, 5, 11)});
        EXPECT_EQ(Reversals(), refused + 1);
        EXPECT_FALSE(next.Said(kUnknownOutcome)) << "shown to the clerk as of unknown outcome";
        ExpectBooksAgree({Cents(kSale), Cents(kPreAuthorized)}, {Cents(kAgain)});
        return;
    }
    // The host approves the completion; the till dies before its record.
    // (Above the pre-authorization, the increment's approval is the first.)
    const std::string& completion = c.completed;
    till.Order(completion == kAbove ? "#lose approval 2" : "#lose approval 1");
    till.Send(Completion(completion));
    ASSERT_TRUE(floor_->Await([&] { return till.ended || !till.answers.empty(); }));
    ASSERT_TRUE(till.answers.empty()) << "answered: " << till.answers.front();
    ASSERT_TRUE(floor_->AwaitEnd(till)) << "the till was not killed at the store";
    ASSERT_EQ(Reversals(), 0u);

    std::set<int64_t> completed;
    if (c.mover == Mover::Settlement) {
        // The same day's start puts the pre-authorization back open and
        // asks for the reversal, which the host refuses.
        Start({Day(3, 5, 11)});
        EXPECT_EQ(Reversals(), 1u);
        // A later month's office: its start and its settlement ask again
        // (refused); the settlement archives the open pre-authorization as
        // past its age.
        test::Till& office = Start({Day(4, 10, 10)});
        const std::string settled = Ask(office, "\"ST\",\"V\"");
        ASSERT_EQ(settled.substr(0, 1), "Y") << settled;
        EXPECT_EQ(Reversals(), 3u);
        // The next start finishes the completion: reversed at last.
        test::Till& next = Start({Day(4, 10, 11)});
        EXPECT_EQ(Reversals(), 4u);
        EXPECT_FALSE(next.Said(kUnknownOutcome) || office.Said(kUnknownOutcome))
            << "shown to the clerk as of unknown outcome";
    } else {
        // A later month's start undoes the completion: reversed, and the
        // pre-authorization stands open for the completion made again.
        test::Till& office = Start({Day(4, 10, 10)});
        EXPECT_EQ(Reversals(), 1u);
        EXPECT_FALSE(office.Said(kUnknownOutcome)) << "shown to the clerk as of unknown outcome";
        const std::string again = Ask(office, Completion(completion));
        EXPECT_EQ(again.substr(0, 1), "Y") << again;
        if (again.substr(0, 1) == "Y") completed.insert(Cents(completion));
        const std::string settled = Ask(office, "\"ST\",\"V\"");
        ASSERT_EQ(settled.substr(0, 1), "Y") << settled;
    }
    ExpectBooksAgree({Cents(kSale), Cents(kPreAuthorized)}, completed);
}

const MovedCase kMoved[] = {
    {"BelowUndoneByALaterMonthsStart", kBelow, Mover::LaterMonthsStart, {"approve"}},
    {"BelowArchivedOpenByASettlementWhileTheHostRefuses",
     kBelow,
     Mover::Settlement,
     {kRefused, kRefused, kRefused, "approve"}},
    {"AboveUndoneByALaterMonthsStart", kAbove, Mover::LaterMonthsStart, {"approve"}},
    {"AboveArchivedByASettlementWhileTheHostRefuses",
     kAbove,
     Mover::Settlement,
     {kRefused, kRefused, kRefused, "approve"}},
    {"BelowMadeAgainBeforeItsReversalIsTaken",
     kBelow,
     Mover::MadeAgainBeforeItsReversalIsTaken,
     {kRefused, "approve"},
     {"approve", "approve", "drop", "drop", "approve"}},
};
INSTANTIATE_TEST_SUITE_P(Moved, CompletionBesideSettlement, ::testing::ValuesIn(kMoved),
                         [](const ::testing::TestParamInfo<MovedCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace completion_beside_settlement
