// Acceptance of processor "I" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to "I", its link on
// the checking host over loopback TCP. Every request goes through
// D32NXProcess; the host checks each message against its own table and
// answers as the test tells it.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/letter_field/letter_field_host.h"
#include "peers/pty_pair.h"
#include "peers/tty_program.h"
#include "support/file_contents.h"
#include "support/fs_host_proc47_setup.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr const char* kLetterAccount = "4111111111111111";
const std::string kLetterHeader = "TERM0001MERCH0001";

class LetterStillClock : public peers::FastClock {
  public:
    LetterStillClock() : FastClock(10) {}
    int64_t WallSeconds() override { return 1700000000; }
};

std::string LetterKeyedSale(const std::string& cvv) {
    return std::string("\"C1\",\"") + kLetterAccount + "\",\"1230\",\"75.00\",\"" + cvv + "\"";
}

class LetterFieldAcceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&clock_);
        host_ = std::make_unique<peers::LetterFieldHost>(kLetterHeader);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","I","I","VISA","MER00012345678901234567890123456789AXYZ","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        // The shipped record file's group "CI" has the sale with its
        // verification value; "ST" is read from the first group.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TearDown() override {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    LetterStillClock clock_;
    std::unique_ptr<peers::LetterFieldHost> host_;
};

size_t LetterApprovedLines() {
    size_t n = 0;
    const std::string name = ProcFetch(BatchFileName);
    if (name.empty()) return 0;
    BatchFileReader reader(name);
    BatchValues v;
    while (reader.Next(v, true))
        if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") ++n;
    return n;
}

struct LetterSaleCase {
    std::string name;
    std::string action;
    std::string answer;  // the whole answer, or its first character
};

void PrintTo(const LetterSaleCase& c, std::ostream* os) { *os << c.name; }

const LetterSaleCase kLetterSales[] = {
    {"Approved", "approve:654321", "Y654321"},
    {"Declined", "decline:DECLINED 05", "N"},
    {"Silent", "silent", "N"},
    {"AckOnly", "ack", "N"},
    {"Garbage", "garbage", "N"},
    {"GarbageEmpty", "garbage:empty", "N"},
};

class LetterFieldSale : public LetterFieldAcceptance, public ::testing::WithParamInterface<LetterSaleCase> {};

TEST_P(LetterFieldSale, AnsweredAndStoredAsTheHostSays) {
    const LetterSaleCase& c = GetParam();
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(LetterKeyedSale("123"));
    if (c.answer.size() == 1)
        EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    else
        EXPECT_EQ(answer, c.answer);
    ASSERT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(LetterApprovedLines(), LeftText(c.answer, 1) == "Y" ? 1u : 0u);
    const std::string logs = LogsAndTraces();
    EXPECT_EQ(logs.find(kLetterAccount), std::string::npos);
    EXPECT_EQ(logs.find("ca123"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, LetterFieldSale, ::testing::ValuesIn(kLetterSales),
                         [](const auto& info) { return info.param.name; });

// The keyed sale with its verification value goes out as the golden
// message; the value reaches no log, trace or batch line.
TEST_F(LetterFieldAcceptance, KeyedSaleWithCvvIsTheGoldenMessage) {
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(LetterKeyedSale("123")), "Y654321");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("I", "authorization_keyed_sale_cvv.txt")));
    EXPECT_EQ(LogsAndTraces().find("ca123"), std::string::npos);
    EXPECT_EQ(test::ReadFile(ProcFetch(BatchFileName)).find("\"123\""), std::string::npos);
}

// The first ACK or NAK rx sends within ms milliseconds, or 0.
char LetterRxAnswer(int fd, int ms) {
    for (int waited = 0; waited < ms; waited += 100)
        for (char ch : peers::ReadSome(fd, 100, 1))
            if (ch == '\x06' || ch == '\x15') return ch;
    return 0;
}

// Feeds the blocks and the EOT the host received to lrzsz's "rx -X" on a
// pty whose master the test holds, as a sender would: a block rx refuses
// (it times out inside a block on a loaded machine) goes again, and so does
// an EOT it refuses (rx takes an EOT only when the line stays quiet behind
// it, and answers NAK where its time ran out on a loaded machine). rx must
// end well and write the records, each with its CR LF. The ACK of the EOT
// is not waited for: rx flushes the line as it quits, which on a pty can
// discard that last ACK unread; its exit status says whether it took the
// file.
bool LetterRxTakes(const std::string& stream, const std::string& dir, std::string& written, std::string& report) {
    peers::PtyPair pty;
    const pid_t rx = peers::StartOnTty(pty.slavePath(), {"rx", "-X", "-q", "FILE.OUT"}, dir);
    const int fd = pty.master();
    bool ok = LetterRxAnswer(fd, 15000) == '\x15';
    if (!ok) report = "no NAK from rx";
    for (size_t at = 0; ok && at < stream.size();) {
        const size_t n = stream[at] == '\x01' ? 132 : 1;
        if (n == 1) {
            ok = peers::WriteAllFd(fd, stream.substr(at, n));
            if (!ok) report = "write failed";
            at += n;
            continue;
        }
        char answer = 0;
        for (int tries = 0; ok && answer != '\x06' && tries < 10; ++tries) {
            ok = peers::WriteAllFd(fd, stream.substr(at, n));
            if (!ok) report = "write failed";
            else answer = LetterRxAnswer(fd, 15000);
        }
        if (ok && answer != '\x06') ok = false, report = "no ACK for the block at byte " + std::to_string(at);
        at += n;
    }
    // The line is read, as a sender reads it, until rx has ended: on a
    // loaded machine that may be a long while. An rx still running after
    // two minutes waits for what never comes and is stopped.
    int status = 0;
    int eotAgain = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    pid_t ended = 0;
    while ((ended = waitpid(rx, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        const std::string got = peers::ReadSome(fd, 50);
        if (ok && got.find('\x15') != std::string::npos && eotAgain < 10) {
            ++eotAgain;
            ok = peers::WriteAllFd(fd, "\x04");
            if (!ok) report = "write failed";
        }
    }
    if (ended != rx) {
        kill(rx, SIGKILL);
        waitpid(rx, &status, 0);
        return report += " rx did not end", false;
    }
    written = test::ReadFile(dir + "/FILE.OUT");
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "ST" after two approved sales: the file header, the batch record, three
// records per sale and the batch record again, each a checksum block the
// host takes, then EOT and the framed closing message, which the host
// approves. The records are the golden ones, and rx takes the same stream.
TEST_F(LetterFieldAcceptance, SettlementGoesAsCheckedBlocks) {
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(LetterKeyedSale("123")), "Y654321");
    ASSERT_EQ(Request(LetterKeyedSale("456")), "Y654322");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_TRUE(host_->EndSeen());
    std::string all;
    for (const std::string& r : host_->Records()) all += r;
    EXPECT_EQ(all, test::GoldenBytes("I", "settlement_two_sales_records.txt"));
    EXPECT_EQ(host_->BlocksArrived(), 9);
    EXPECT_EQ(LetterApprovedLines(), 0u);

    std::string written, report;
    const std::string far = File("far");
    std::filesystem::create_directory(far);
    EXPECT_TRUE(LetterRxTakes(host_->SettlementBytes(), far, written, report)) << report;
    std::string expected;
    for (const std::string& r : host_->Records()) expected += r + "\r\n";
    EXPECT_EQ(written, expected);
    EXPECT_EQ(LogsAndTraces().find(kLetterAccount), std::string::npos);
}

// The card record "H1" holds the settled amount and the amount in seven
// places each, where I's request sends the amount whole. A sale of
// 99,999.99 is approved and settles with every place taken, as the golden
// records; one of 100,000.00 is refused on the terminal before anything
// goes to the host, with no approved batch line, and the batch still
// settles. It used to be approved, and every settlement of the batch was
// then refused before its first block.
TEST_F(LetterFieldAcceptance, CardRecordAmountsAtTheEdgeOfTheirPlaces) {
    const struct {
        const char* amount;
        const char* golden;  // empty: refused
    } cases[] = {{"99999.99", "settlement_widest_sale_records.txt"}, {"100000.00", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        TearDown();
        SetUp();
        host_->Script({"approve:654321", "approve:654322"});
        // The merchant's largest amount, in whole units, above the sales.
        test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
        StartOrFail("-XF");
        ASSERT_EQ(Request(LetterKeyedSale("123")), "Y654321");
        const std::string sale =
            std::string("\"C1\",\"") + kLetterAccount + "\",\"1230\",\"" + c.amount + "\",\"456\"";
        if (*c.golden == '\0') {
            const std::string batch = ProcFetch(BatchFileName);
            const std::string kept = test::ReadFile(batch);
            const size_t sent = host_->Messages().size();
            EXPECT_EQ(Request(sale), "NAMOUNT TOO HIGH");
            EXPECT_EQ(host_->Messages().size(), sent);
            EXPECT_EQ(test::ReadFile(batch).substr(0, kept.size()), kept);
            ASSERT_EQ(LetterApprovedLines(), 1u);
            const std::string answer = Request("\"ST\"");
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            EXPECT_EQ(LetterApprovedLines(), 0u);
            continue;
        }
        ASSERT_EQ(Request(sale), "Y654322");
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        std::string all;
        for (const std::string& r : host_->Records()) all += r;
        EXPECT_EQ(all, test::GoldenBytes("I", c.golden));
        EXPECT_EQ(LetterApprovedLines(), 0u);
    }
}

// A block the host refuses goes again, and only the same block: the file
// still holds each record once. A host that refuses a block for ever ends
// the settlement as refused after the block went out four times; the batch
// stays open, and once the merchant clears its record a later "ST" sends
// every record once.
struct LetterNakCase {
    std::string name;
    std::set<int> nakOnce;  // by order of arrival
    bool endless;
    int arrivals;           // blocks the host saw
    const char* answer;     // first character
};

void PrintTo(const LetterNakCase& c, std::ostream* os) { *os << c.name; }

const LetterNakCase kLetterNaks[] = {
    {"FirstBlockOnce", {1}, false, 10, "Y"},
    {"ThirdBlockOnce", {3}, false, 10, "Y"},
    {"TrailerTwice", {9, 10}, false, 11, "Y"},
    {"ThreeTimesInARow", {4, 5, 6}, false, 12, "Y"},
    {"Endless", {}, true, 4, "N"},
};

class LetterFieldNak : public LetterFieldAcceptance, public ::testing::WithParamInterface<LetterNakCase> {};

TEST_P(LetterFieldNak, RefusedBlockGoesAgainWithinItsBound) {
    const LetterNakCase& c = GetParam();
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(LetterKeyedSale("123")), "Y654321");
    ASSERT_EQ(Request(LetterKeyedSale("456")), "Y654322");
    host_->NakOnce(c.nakOnce);
    host_->NakEndless(c.endless);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    EXPECT_EQ(host_->BlocksArrived(), c.arrivals);
    std::string all;
    for (const std::string& r : host_->Records()) all += r;
    if (!c.endless) {
        EXPECT_TRUE(host_->EndSeen());
        EXPECT_EQ(all, test::GoldenBytes("I", "settlement_two_sales_records.txt"));
        EXPECT_EQ(LetterApprovedLines(), 0u);
        return;
    }
    EXPECT_TRUE(all.empty());
    EXPECT_FALSE(host_->EndSeen());
    EXPECT_EQ(LetterApprovedLines(), 2u);
    // The settlement went out without a verdict: it is not sent afresh
    // until the merchant, having asked the host, removes its record.
    host_->NakEndless(false);
    EXPECT_EQ(Request("\"ST\""), "NSETTLEMENT SENT, NO ANSWER - ASK HOST");
    EXPECT_EQ(host_->BlocksArrived(), c.arrivals);
    const std::string record = PendingSettlementPath(SettlementStemPath(0));
    ASSERT_TRUE(std::filesystem::remove(record)) << record;
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << again;
    all.clear();
    for (const std::string& r : host_->Records()) all += r;
    EXPECT_EQ(all, test::GoldenBytes("I", "settlement_two_sales_records.txt"));
    EXPECT_EQ(host_->BlocksArrived(), c.arrivals + 9);
    EXPECT_EQ(LetterApprovedLines(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Naks, LetterFieldNak, ::testing::ValuesIn(kLetterNaks),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The host's reading of the order of a settlement file: the golden file of
// two sales as it stands, with a line item behind a sale, and broken in
// each way the order can break.
struct LetterOrderCase {
    const char* name;
    // Applied to the golden records: "" none; otherwise one of the changes
    // below by name.
    const char* change;
    int deviations;
};

void PrintTo(const LetterOrderCase& c, std::ostream* os) { *os << c.name; }

class LetterFieldOrder : public ::testing::TestWithParam<LetterOrderCase> {};

TEST_P(LetterFieldOrder, TheHostReadsTheOrderOfTheRecords) {
    const std::string golden = test::GoldenBytes("I", "settlement_two_sales_records.txt");
    ASSERT_EQ(golden.size(), 126u * 9);
    std::vector<std::string> r;
    for (size_t at = 0; at < golden.size(); at += 126) r.push_back(golden.substr(at, 126));
    const auto record = [](const std::string& kind) { return kind + std::string(124, ' '); };
    const std::string change = GetParam().change;
    if (change == "line item") {
        r.insert(r.begin() + 5, {record("L1"), record("L2")});
    } else if (change == "line items of level 3") {
        r.insert(r.begin() + 8, {record("LA"), record("LB")});
    } else if (change == "line item before its sale") {
        r.insert(r.begin() + 2, {record("L1"), record("L2")});
    } else if (change == "half a line item") {
        r.insert(r.begin() + 5, record("L1"));
    } else if (change == "H3 before H2") {
        std::swap(r[3], r[4]);
    } else if (change == "no batch record at the end") {
        r.pop_back();
    } else if (change == "batch record first") {
        std::swap(r[0], r[1]);
    } else if (change == "another batch record at the end") {
        r.back()[40] = '8';
    }
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckLetterFieldOrder(r, log), GetParam().deviations) << log.Shown();
}

const LetterOrderCase kLetterOrders[] = {
    {"AsSent", "", 0},
    {"LineItem", "line item", 0},
    {"LineItemsOfLevel3", "line items of level 3", 0},
    {"LineItemBeforeItsSale", "line item before its sale", 1},
    {"HalfALineItem", "half a line item", 1},
    {"H3BeforeH2", "H3 before H2", 1},
    {"NoBatchRecordAtTheEnd", "no batch record at the end", 2},
    {"BatchRecordFirst", "batch record first", 3},
    {"AnotherBatchRecordAtTheEnd", "another batch record at the end", 1},
};

INSTANTIATE_TEST_SUITE_P(Orders, LetterFieldOrder, ::testing::ValuesIn(kLetterOrders),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// A purchase-card store (industry "3": line items at level 2) on I: a sale
// of the purchasing card brings its line item ("P1", the shipped line-item
// form: PRD DEV QUa UOM AMP) with it; "ST" sends the sale's three records
// with the line item's two behind them, in the order the host reads, each
// equal to the records written by hand.
TEST_F(LetterFieldAcceptance, LineItemGoesBehindItsSale) {
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "3"));
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec +=
        "\"CREDIT\",\"C^P3\"\r\n\"S1\",\"A:C1 020000,ACT EXP AMT CVV CMz\"\r\n\"END\"\r\n"
        "\"CREDIT\",\"CIP3\"\r\n\"S1\",\"A:C1 00,ACT EXP AMT CVV CMz\"\r\n\"END\"\r\n";
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    const std::string answer = Request(
        "\"C1\",\"4485000000000006\",\"1230\",\"75.00\",\"123\",\"1\"\r\n"
        "\"P1\",\"PRD001\",\"WIDGET\",\"2.0\",\"EA\",\"12.3456\"");
    ASSERT_EQ(answer.substr(0, 7), "Y654321") << answer;
    const std::string settled = Request("\"ST\"");
    EXPECT_EQ(LeftText(settled, 1), "Y") << settled;
    const auto records = host_->Records();
    const std::string golden = test::GoldenBytes("I", "settlement_sale_with_line_item_records.txt");
    ASSERT_EQ(records.size() * 126, golden.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i], golden.substr(i * 126, 126)) << "record " << i + 1;
    EXPECT_TRUE(host_->EndSeen());
}

}  // namespace
