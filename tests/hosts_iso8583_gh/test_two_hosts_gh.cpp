// Two merchants of one working directory on two hosts: letter V's on the
// ISO 8583 card host (the link's first address) and letter M's on module
// G's host (the second, chosen by a number ending in "|1"), both peers of
// tests/peers on loopback TCP that check every message of their own
// dialect. Tills are programs of their own, each started by its own "I1",
// every request through D32NXProcess. Whatever a program sent before, and
// whoever sent it (the clerk's request, or the start finishing what the
// journal holds), each message goes to its own merchant's host.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comms/host_journal.h"
#include "core/text_services.h"
#include "support/file_contents.h"
#include "support/gh_merchant.h"
#include "support/iso_till_engine.h"
#include "support/local_time.h"
#include "support/lost_approval.h"
#include "support/settings_lines.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace two_hosts_gh {

using namespace nvx;

const std::string kSwipeV =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string SaleV(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipeV + "\",\"" + amount + "\"";
}
std::string SaleM(const std::string& amount) {
    return "\"C1\",\"5555555555554444\",\"3012\",\"" + amount + "\"";
}
std::string VoidM(const std::string& amount) {
    return "\"C2\",\"5555555555554444\",\"3012\",\"" + amount + "\"";
}
std::string RefundM(const std::string& amount) {
    return "\"C3\",\"5555555555554444\",\"3012\",\"" + amount + "\"";
}

// "#die at store": the program's power is cut with a host's approval in
// hand, before its record is written.
void TillOrder(const std::string& line) {
    if (line == "#die at store") SetStoreStepHook(&test::LoseApprovalAndDie);
}

using test::gh::kSetupG;
// The merchant of letter M (settings line 4) on processor "^", whose host
// is the link's second address.
std::string MerchantM() {
    const std::string number = "\"1|1\",\"0\",\"\",";
    return "\"MASTERCARD\"," + number + number + number + number +
           R"("","","^","^","MASTERCARD~TERM0001MERCHANT0000001",")" + kSetupG + R"(","","","")";
}

class TwoHostsGh : public test::IsoTillEngine {
  protected:
    TwoHostsGh() : IsoTillEngine(&TillOrder) {}

    void AfterTills() override {
        SetStoreStepHook(nullptr);
        hostG_.reset();
    }

    // Both hosts, V's answering actionsV and G's actionsG in turn, and the
    // link naming both.
    void Hosts(const std::vector<std::string>& actionsV, const std::vector<std::string>& actionsG) {
        StartHost(peers::IsoHostOptions{"default", -1, "raw", "", actionsV}, "", "4");
        peers::IsoHostOptions g{"packed-g", -1, "raw", "raw", actionsG};
        hostG_ = std::make_unique<peers::IsoHost>(g, dir.file("host-g.log"));
        ASSERT_TRUE(hostG_->Running());
        PointLinkAt("TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                        "|TCP2~127.0.0.1:" + std::to_string(hostG_->port()),
                    "4");
        test::ReplaceLine(File("NORVALEX.SET"), 4, MerchantM());
        StartOrFail("");
    }

    // What a host read, each message's type and amount ("0100 7500"), and
    // each read without a deviation from its dialect.
    static std::vector<std::string> Read(peers::IsoHost& host) {
        std::vector<std::string> out;
        for (const auto& r : host.Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            const auto amount = r.fields.find(4);
            out.push_back(r.mti + (amount == r.fields.end()
                                       ? std::string()
                                       : " " + std::to_string(std::stoll(amount->second))));
        }
        return out;
    }

    std::string Ask(test::Till& till, const std::string& line) {
        return test::AnswerText(Floor().Ask(till, line));
    }

    // The first message of the amount G's host read of the type, and the
    // first of the later type: the later one is the first message again
    // but for its type and the time it left (fields 7, 12 and 13), and, as
    // its reversal, names it by its trace number behind "000001" (field 37)
    // and carries no approval code (38). Whoever sent it (the program that
    // began the transaction or a start finishing the journal) the host finds
    // the message it takes back, or the sale a void takes, by these alone.
    void ExpectSentAgainWhole(const std::string& amount, const std::string& type,
                              const std::string& laterType, bool reversal) {
        const std::vector<peers::IsoHostRequest> read = hostG_->Requests();
        const peers::IsoHostRequest* first = nullptr;
        const peers::IsoHostRequest* later = nullptr;
        for (const auto& r : read) {
            const auto f4 = r.fields.find(4);
            if (f4 == r.fields.end() || std::stoll(f4->second) != std::stoll(amount)) continue;
            if (r.mti == type && !first) first = &r;
            if (r.mti == laterType && !later) later = &r;
        }
        ASSERT_TRUE(first && later) << amount << " " << type << " " << laterType;
        std::map<int, std::string> expected = first->fields, again = later->fields;
        for (const int f : {7, 12, 13}) {
            EXPECT_EQ(expected.count(f), again.count(f)) << f;
            expected.erase(f);
            again.erase(f);
        }
        if (reversal) {
            expected[37] = expected[11] + "000001";
            expected.erase(38);
        }
        EXPECT_FALSE(expected[37].empty()) << first->raw;
        EXPECT_EQ(again, expected) << first->raw << "\n" << later->raw;
    }

    std::unique_ptr<peers::IsoHost> hostG_;
};

// What the office asks of letter V once its start has finished the journal:
// a sale, or the letter's settlement.
struct OfficeRow {
    const char* name;
    const char* request;
    const char* typeAtHost;  // the message type V's host reads last, its first three digits
};
const OfficeRow kOfficeRows[] = {
    {"Sale", "\"C1\",\"4111111111111111\",\"3012\",\"4343.00\"", "010"},
    {"Settlement", R"("ST","V")", "050"},
};

class StartFinishesBothLetters : public TwoHostsGh,
                                 public ::testing::WithParamInterface<OfficeRow> {};

// The journal holds a void of letter M whose till was killed while it
// waited for G's host to answer, and a sale of V whose till lost its power
// with the approval in hand. The office's start sends M's void again on G's host and
// reverses V's sale on V's own, and what the office asks of V next goes to
// V's host too. The start's message of the journal used to leave the line
// open to G's host while the slots it gave back named the port the line was
// on before, so every later message of V went out on G's connection, in V's
// dialect, and drew no answer.
TEST_P(StartFinishesBothLetters, EachMessageGoesToItsOwnMerchantsHost) {
    Hosts({"approve"}, {"approve", "silent", "approve"});
    test::Till& v = Floor().Start({"#die at store"});
    test::Till& m = Floor().Start();
    EXPECT_EQ(LeftText(Ask(m, SaleV("4040.00")), 1), "Y");
    EXPECT_EQ(LeftText(Ask(m, SaleM("4141.00")), 1), "Y");
    m.Send(VoidM("4141.00"));
    ASSERT_TRUE(hostG_->AwaitRequests(2, 60));
    Floor().Kill(m);
    v.Send(SaleV("4242.00"));
    EXPECT_TRUE(Floor().AwaitEnd(v));

    test::Till& office = Floor().Start();
    const std::string answered = Ask(office, GetParam().request);
    EXPECT_EQ(LeftText(answered, 1), "Y") << answered;

    EXPECT_EQ(Read(*hostG_),
              (std::vector<std::string>{"0100 414100", "0400 414100", "0401 414100"}));
    ExpectSentAgainWhole("414100", "0400", "0401", false);
    const std::vector<std::string> atV = Read(*host_);
    ASSERT_EQ(atV.size(), 4u) << ::testing::PrintToString(atV);
    EXPECT_EQ(atV[0], "0100 404000");
    EXPECT_EQ(atV[1], "0100 424200");
    EXPECT_EQ(atV[2], "0400 424200");
    EXPECT_EQ(atV[3].substr(0, 3), GetParam().typeAtHost);
}

INSTANTIATE_TEST_SUITE_P(Office, StartFinishesBothLetters, ::testing::ValuesIn(kOfficeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A refund of letter M (module G keeps no copy of a refund: the journal
// reverses it) whose till lost its power with G's approval in hand. The
// office's start reverses it at G's host, and G's answer that takes the
// reversal back finishes the record: nothing of it stands to be repeated at
// every later start. A refusal leaves it standing.
struct ReversalAnswerRow {
    const char* name;
    const char* answer;  // G's host's answer to the reversal
    bool finished;       // whether the record is finished by it
};
void PrintTo(const ReversalAnswerRow& r, std::ostream* os) { *os << r.name; }
const ReversalAnswerRow kReversalAnswers[] = {
    {"TakenBack", "approve", true},
    {"Refused", "decline:05", false},
};

class JournalReversalAtG : public TwoHostsGh,
                           public ::testing::WithParamInterface<ReversalAnswerRow> {};

TEST_P(JournalReversalAtG, IsFinishedOnlyByTheAnswerThatTakesItBack) {
    Hosts({"approve"}, {"approve", GetParam().answer, "approve"});
    test::Till& m = Floor().Start({"#die at store"});
    m.Send(RefundM("5151.00"));
    EXPECT_TRUE(Floor().AwaitEnd(m));
    ASSERT_EQ(journal::OpenRecords().size(), 1u);

    test::Till& office = Floor().Start();
    const std::string answered = Ask(office, SaleV("5252.00"));
    EXPECT_EQ(LeftText(answered, 1), "Y") << answered;

    const std::vector<std::string> atG = Read(*hostG_);
    ASSERT_EQ(atG.size(), 2u) << ::testing::PrintToString(atG);
    EXPECT_EQ(atG[1], "0400 515100");
    ExpectSentAgainWhole("515100", atG[0].substr(0, 4), "0400", true);
    EXPECT_EQ(journal::OpenRecords().empty(), GetParam().finished);
}

INSTANTIATE_TEST_SUITE_P(Answers, JournalReversalAtG, ::testing::ValuesIn(kReversalAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// A sale of letter M whose till was killed while G's host kept silent (its
// copy is handed to module G at the next start, to be reversed before G's
// next request), and then a void of M's approved sale whose till was killed
// while its message waited: both records stand in the journal when the
// office starts. G's host answers from its fourth message on as actionsG.
class JournalVoidBesideACopy : public TwoHostsGh {
  protected:
    void KillBoth(const std::vector<std::string>& actionsV,
                  const std::vector<std::string>& actionsG) {
        std::vector<std::string> g = {"approve", "silent", "silent"};
        g.insert(g.end(), actionsG.begin(), actionsG.end());
        Hosts(actionsV, g);
        test::Till& sold = Floor().Start();
        ASSERT_EQ(LeftText(Ask(sold, SaleM("4141.00")), 1), "Y");
        test::Till& silent = Floor().Start();
        silent.Send(SaleM("4343.00"));
        ASSERT_TRUE(hostG_->AwaitRequests(2, 60));
        // The sale's message is in flight (its record claimed): the void's
        // request leaves it alone.
        sold.Send(VoidM("4141.00"));
        ASSERT_TRUE(hostG_->AwaitRequests(3, 60));
        Floor().Kill(silent);
        Floor().Kill(sold);
        ASSERT_EQ(journal::OpenRecords().size(), 2u);
    }
};

// The start sends the void again as the void's own repeat: the journal's
// message is the void's, never the kept copy's reversal in its place. The
// copy is reversed ahead of the next sale of M.
TEST_F(JournalVoidBesideACopy, TheVoidGoesAsItselfAndTheCopyBeforeTheNextSale) {
    KillBoth({"approve"}, {"approve", "approve", "approve"});
    test::Till& office = Floor().Start();
    EXPECT_TRUE(journal::OpenRecords().empty());
    const std::string answered = Ask(office, SaleM("4444.00"));
    EXPECT_EQ(LeftText(answered, 1), "Y") << answered;

    EXPECT_EQ(Read(*hostG_),
              (std::vector<std::string>{"0100 414100", "0100 434300", "0400 414100", "0401 414100",
                                        "0400 434300", "0100 444400"}));
    ExpectSentAgainWhole("414100", "0400", "0401", false);
    EXPECT_TRUE(journal::OpenRecords().empty());
}

// The program whose start sent the void goes on with the clerk's next
// request, a sale of letter V that V's host leaves unanswered: its record is
// reversed from the journal as every V message is, never left to a copy of
// module G's that it has none of (which would show it to the clerk as of
// unknown outcome).
TEST_F(JournalVoidBesideACopy, TheNextRequestKeepsItsOwnRoad) {
    KillBoth({"silent", "silent", "silent", "silent"}, {"approve"});
    test::Till& office = Floor().Start();
    const std::string answered = Ask(office, SaleV("4545.00"));
    EXPECT_NE(LeftText(answered, 1), "Y") << answered;
    std::vector<std::string> open;
    for (const journal::Entry& e : journal::OpenRecords())
        open.push_back(e.letter + " " + e.amount + " " + static_cast<char>(e.road) + " " +
                       static_cast<char>(e.state));
    EXPECT_EQ(open, std::vector<std::string>{"V 454500 M S"});
}

// The status value of letter M's stored sale of the amount ("A..." as
// approved, "V..." once voided); empty when no such sale is stored.
std::string SaleStatusM(const std::string& batch, const std::string& amount) {
    const std::vector<std::string> lines = test::TextLines(test::ReadFile(batch));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        BatchValues main, extension;
        if (!ParseBatchLine(lines[i], main) ||
            main.size() != static_cast<size_t>(kBatchMainValues) ||
            !ParseBatchLine(lines[i + 1], extension) ||
            extension.size() != static_cast<size_t>(kBatchExtensionValues))
            continue;
        if (main[0] == "C1" && main[3] == amount) return extension[3];
        ++i;
    }
    return std::string();
}

// A sale of letter M left unanswered, its till killed, and its copy handed
// to module G by the next start; that program voids M's approved sale and
// is killed while the void waits for G's host. The void's exchange reversed
// the copy first, under the exchange's record, and the void's message then
// took the record over: it is the void's, undone as a void of G is. The
// office's start sends the void again and the sale stands voided, as the
// host holds it. The record used to stay the copy's, which its reversal's
// answer had dropped: the void was shown to the clerk as of unknown outcome,
// never sent again, and the sale stood as money the host had given back.
TEST_F(JournalVoidBesideACopy, AVoidSentBehindTheCopysReversalIsSentAgain) {
    Hosts({"approve"}, {"approve", "silent", "approve", "silent", "approve"});
    test::Till& sold = Floor().Start();
    ASSERT_EQ(LeftText(Ask(sold, SaleM("4141.00")), 1), "Y");
    test::Till& silent = Floor().Start();
    silent.Send(SaleM("4343.00"));
    ASSERT_TRUE(hostG_->AwaitRequests(2, 60));
    Floor().Kill(silent);
    test::Till& voiding = Floor().Start();
    voiding.Send(VoidM("4141.00"));
    ASSERT_TRUE(hostG_->AwaitRequests(4, 60));
    Floor().Kill(voiding);

    Floor().Start();
    EXPECT_EQ(Read(*hostG_), (std::vector<std::string>{"0100 414100", "0100 434300", "0400 434300",
                                                       "0400 414100", "0401 414100"}));
    ExpectSentAgainWhole("414100", "0400", "0401", false);
    EXPECT_EQ(journal::UnknownOutcomes(), std::vector<std::string>{});
    EXPECT_TRUE(journal::OpenRecords().empty());
    EXPECT_EQ(LeftText(SaleStatusM(File("NORVALEM.000"), "4141.00"), 1), "V");
}

}  // namespace two_hosts_gh
