// Acceptance of processor "T" the way a caller goes: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1", the demonstration merchant switched to processor "T" and
// its link pointed at the "T" host on a loopback TCP port. Each request goes
// through D32NXProcess; the host reads what was sent and answers as the test
// tells it. The engine's clock runs ten times faster than the wall.
#include <filesystem>
#include <functional>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "hosts_fieldsep_batch_check/test_proc42_support.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc42.h"
#include "support/stored_records.h"
#include "support/golden_bytes.h"
#include "support/line_wait_clock.h"
#include "support/local_time.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;
using proc42_test::BlockWithEntry;
using proc42_test::kFs;
using proc42_test::kSetupItem;

constexpr const char* kAccount = "4111111111111111";
const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";

std::string KeyedSale(const std::string& amount = "75.00") {
    return std::string("\"C1\",\"") + kAccount + "\",\"1230\",\"" + amount + "\"";
}
std::string KeyedReturn(const std::string& amount) {
    return std::string("\"C3\",\"") + kAccount + "\",\"1230\",\"" + amount + "\"";
}
std::string SwipedSale() {
    return std::string("\"C1\",\"") + kAccount + "\",\"1230" + kSwipe + "\",\"75.00\"";
}

class Proc42Acceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        host_ = std::make_unique<peers::Proc42Host>();
        Merchant("");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        // Whatever the scenario, the host found every request as its
        // record tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    // The demonstration's first merchant on processor "T" with the setup
    // item of the tests; a host-link text beginning "N" asks for the fixed
    // record.
    void Merchant(const std::string& hostLink) {
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0",")" + hostLink +
                              R"(","","0","","","0","","","0","","","","T","T","VISA",")" +
                              kSetupItem + R"(","","","")");
    }
    // The settlement request joins the credit group of the record file.
    void SettlementOnTheMenu() {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    std::vector<BatchValues> Sales() { return test::OpenBatchSales(); }
    // The engine's trace file, the socket trace and the host message log.
    std::string LogsAndTraces() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name == "tcp.dbg" || ext == ".LOG" || ext == ".DBG")
                all += test::ReadFile(e.path().string());
        }
        return all;
    }
    // Card data in clear anywhere in the logs and traces.
    void ExpectNoCardDataIn(const std::string& logs) {
        EXPECT_FALSE(logs.empty());
        EXPECT_EQ(logs.find(kAccount), std::string::npos)
            << logs.substr(logs.find(kAccount) > 200 ? logs.find(kAccount) - 200 : 0, 400);
        EXPECT_EQ(logs.find("30121010000000000888"), std::string::npos);
        EXPECT_EQ(logs.find("3012101000000000777"), std::string::npos);
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::Proc42Host> host_;
};

struct SaleCase {
    std::string name;
    std::string hostLink;  // the merchant's host-link text
    bool swiped;
    std::string action;  // the host's answer
    std::string flag;    // "Y" or "N"
    std::string text;    // in the answer
    std::function<void(const peers::Proc42Request&)> check;
};

void PrintTo(const SaleCase& c, std::ostream* os) { *os << c.name; }

const std::string kHeader = "TERM0001MERCH0001";

void FieldSale(const peers::Proc42Request& r, char prefix, char entry) {
    EXPECT_EQ(r.header, kHeader);
    EXPECT_EQ(r.prefix, prefix);
    ASSERT_EQ(r.fields.size(), 4u) << r.raw;
    EXPECT_EQ(r.fields[0], kAccount);
    EXPECT_EQ(r.fields[1], "3012");
    EXPECT_EQ(r.fields[2], "00007500");
    EXPECT_EQ(r.fields[3], BlockWithEntry(entry));
}

// Swiped: the account field carries the track, the expiry stays in it.
void SwipedFieldSale(const peers::Proc42Request& r) {
    EXPECT_EQ(r.header, kHeader);
    EXPECT_EQ(r.prefix, 'A');
    ASSERT_EQ(r.fields.size(), 3u) << r.raw;
    EXPECT_EQ(r.fields[0].rfind(kAccount, 0), 0u) << r.fields[0];
    EXPECT_EQ(r.fields[1], "00007500");
    EXPECT_EQ(r.fields[2], BlockWithEntry('2'));
}

const SaleCase kSales[] = {
    {"KeyedApproved", "", false, "approve:654321", "Y", "654321",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"KeyedDeclined", "", false, "decline:DECLINED INSUFFICIENT", "N", "DECLINED INSUFFICIENT",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"SwipedApproved", "", true, "approve:777001", "Y", "777001",
     [](const peers::Proc42Request& r) { SwipedFieldSale(r); }},
    // Pieces of the approval words are no approval.
    {"PieceA", "", false, "text:A", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"PieceP", "", false, "text:P ", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"PieceZ", "", false, "text: Z", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    // No answer of the host's own: nothing, ACK alone, a frame that fits
    // no reply.
    {"Silent", "", false, "silent", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"AckOnly", "", false, "ack", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"Garbage", "", false, "garbage", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"GarbageOneByte", "", false, "garbage:byte", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    // An approval after the terminal stopped waiting, half an approval and
    // a hang-up.
    {"Late", "", false, "late:654321", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
    {"Dropped", "", false, "drop", "N", "",
     [](const peers::Proc42Request& r) { FieldSale(r, '@', '1'); }},
};

class Proc42Sale : public Proc42Acceptance, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(Proc42Sale, AnsweredStoredAndKeptOutOfTheLogs) {
    const SaleCase& c = GetParam();
    Merchant(c.hostLink);
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(c.swiped ? SwipedSale() : KeyedSale());
    EXPECT_EQ(LeftText(answer, 1), c.flag) << answer;
    EXPECT_NE(answer.find(c.text), std::string::npos) << answer;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].checkOk);
    c.check(requests[0]);
    const auto sales = Sales();
    if (c.flag == "Y") {
        ASSERT_EQ(sales.size(), 1u);
        EXPECT_EQ(sales[0][1], kAccount);
        EXPECT_EQ(sales[0][3], "75.00");
        EXPECT_EQ(LeftText(sales[0][25], 1), "A") << sales[0][25];
    } else {
        for (const auto& s : sales) EXPECT_NE(LeftText(s[25], 1), "A") << s[25];
    }
    const std::string logs = LogsAndTraces();
    EXPECT_NE(logs.find("To Gui:"), std::string::npos);
    ExpectNoCardDataIn(logs);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc42Sale, ::testing::ValuesIn(kSales),
                         [](const auto& info) { return info.param.name; });

// Training mode: the module's simulated answer approves without a
// connection, for the field record and for the fixed record, whose answer
// must pass the module's own reply tests.
TEST_F(Proc42Acceptance, TrainingSaleIsApprovedWithoutTheHost) {
    for (const std::string link : {"", "N"}) {
        SCOPED_TRACE("host link \"" + link + "\"");
        ResetEngineForTests();
        Merchant(link);
        StartOrFail("-DT -XF");
        ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
        const std::string answer = Request(KeyedSale());
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        EXPECT_TRUE(host_->Requests().empty());
        const auto sales = Sales();
        ASSERT_FALSE(sales.empty());
        EXPECT_EQ(LeftText(sales.back()[25], 1), "A") << sales.back()[25];
        ExpectNoCardDataIn(LogsAndTraces());
    }
}

// The settlement of the day's sales with the host: the header record with
// the batch's count and total, then one detail record per sale with its
// account, amount, sequence number and approval code, sent without header
// or prefix; the host's "OK" settles the batch, which is then empty.
TEST_F(Proc42Acceptance, SettlementSendsHeaderAndDetailsAndClosesTheBatch) {
    SettlementOnTheMenu();
    host_->Script({"approve:654321", "approve:654322"});
    host_->Fallback("text:OK BATCH ACCEPTED");
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    ASSERT_EQ(LeftText(Request(KeyedSale("80.00")), 1), "Y");
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto requests = host_->Requests();
    ASSERT_GE(requests.size(), 4u);
    for (const auto& r : requests) EXPECT_TRUE(r.checkOk);
    // The header record: the header's pieces, the batch pair of the setup
    // item, two sales for 155.00 and no returns.
    const peers::Proc42Request& head = requests[2];
    ASSERT_TRUE(head.settlement) << head.raw;
    const std::string header = "93" + kFs + "RM0001MER" + "77" + "1" + kFs + "70" + "00000";
    ASSERT_EQ(head.raw.substr(0, header.size()), header) << head.raw;
    const std::string counts = head.raw.substr(header.size() + 6 + 4);
    EXPECT_EQ(counts,
              "002"
              "00015500"
              "000"
              "00000000"
              "00000000000")
        << head.raw;
    // The details, each behind the first 19 characters of the header.
    std::string details;
    for (size_t i = 3; i < requests.size(); ++i) details += requests[i].raw;
    const std::string lead = head.raw.substr(0, 19);
    const std::string sale1 = lead + "05" + kAccount;
    const size_t at1 = details.find(sale1);
    ASSERT_NE(at1, std::string::npos) << details;
    EXPECT_EQ(details.substr(at1 + sale1.size() + 4, 8 + 4 + 4 + 6),
              "00007500"
              "0001"
              "0000"
              "654321")
        << details;
    const size_t at2 = details.find(sale1, at1 + 1);
    ASSERT_NE(at2, std::string::npos) << details;
    EXPECT_EQ(details.substr(at2 + sale1.size() + 4, 8 + 4 + 4 + 6),
              "00008000"
              "0002"
              "0000"
              "654322")
        << details;
    EXPECT_TRUE(Sales().empty());
    ExpectNoCardDataIn(LogsAndTraces());
}

// A settlement that the host keeps turning away ("ZX") is started over
// from its header once its last block was turned away, and ends refused
// with the batch still open.
TEST_F(Proc42Acceptance, SettlementTurnedAwayStartsOverAndKeepsTheBatch) {
    SettlementOnTheMenu();
    host_->Script({"approve:654321"});
    host_->Fallback("text:ZX HOST BUSY");
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    std::vector<std::string> kinds;
    for (const auto& r : host_->Requests())
        if (r.settlement)
            kinds.push_back(r.raw.find(kAccount) == std::string::npos ? "header" : "detail");
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[0], "header");
    EXPECT_EQ(kinds[1], "detail");
    EXPECT_EQ(kinds[2], "header");
    EXPECT_EQ(Sales().size(), 1u);
}

// The request of a keyed sale in the field record is the golden request
// written from the record table.
TEST_F(Proc42Acceptance, KeyedSaleRequestsAreTheGoldenRequests) {
    struct Case {
        const char* hostLink;
        const char* golden;
    };
    const Case cases[] = {{"", "authorization_keyed_sale.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ResetEngineForTests();
        host_ = std::make_unique<peers::Proc42Host>();
        Merchant(c.hostLink);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        host_->Script({"approve:654321", "fixed-approve:654321"});
        StartOrFail("");
        Request(KeyedSale());
        const auto requests = host_->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(peers::ShowControls(requests[0].raw),
                  peers::ShowControls(test::GoldenBytes("T", c.golden)));
        EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        StopCloserThread();
        closecom();
    }
}

// The whole settlement stream of two sales is the golden one written from
// the record tables. The engine's time stands still unless it waits, so the
// header's date and time are the test's own.
class Proc42StillClock : public Proc42Acceptance {
  protected:
    void SetUp() override {
        Proc42Acceptance::SetUp();
        platform::SetClock(&clock_);
    }
    test::LineWaitClock clock_{test::LocalSeconds(2023, 11, 14, 10, 20, 0)};
};

TEST_F(Proc42StillClock, SettlementStreamIsTheGoldenStream) {
    SettlementOnTheMenu();
    host_->Script({"approve:654321", "approve:654322"});
    host_->Fallback("text:OK BATCH ACCEPTED");
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    ASSERT_EQ(LeftText(Request(KeyedSale("80.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    std::string stream;
    for (const auto& r : host_->Requests())
        if (r.settlement) stream += std::string(1, peers::kStx) + r.raw + std::string(1, peers::kEtx);
    EXPECT_EQ(peers::ShowControls(stream), peers::ShowControls(test::GoldenBytes("T", "settlement_two_sales.txt")));
    EXPECT_TRUE(Sales().empty());
}

}  // namespace

namespace {

// T's settlement header holds the net total and the returns' total in
// eight places each, and its detail the amount a sale settles for in
// eight. A request takes at most 999,999.99, so two sales reach the net
// total's edge and two returns (approved on the terminal) the returns'
// total's; a sale settles for more than it was approved for only when its
// status says so (an adjusted sale), which the test writes into the stored
// status of a sale of 75.00. The widest figure settles with every place
// taken, the record as its golden message; one cent more refuses the
// settlement before its header goes, the batch byte for byte, where the
// figure used to lose its leading digit.
struct TSettleWidthCase {
    const char* name;
    std::vector<std::string> sales;
    std::vector<std::string> returns;
    const char* settlesFor;  // the stored status's amount of the first sale; empty: as approved
    size_t record;           // of the settlement's messages, the one with the figure
    const char* golden;      // empty: refused
};

void PrintTo(const TSettleWidthCase& c, std::ostream* os) { *os << c.name; }

class Proc42SettleWidth : public Proc42StillClock,
                          public ::testing::WithParamInterface<TSettleWidthCase> {};

TEST_P(Proc42SettleWidth, WidestFigureSettlesAndOneCentMoreIsRefused) {
    const TSettleWidthCase& c = GetParam();
    SettlementOnTheMenu();
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    host_->Fallback("approve:654321");
    StartOrFail("");
    for (const std::string& amount : c.sales)
        ASSERT_EQ(LeftText(Request(KeyedSale(amount)), 1), "Y") << amount;
    for (const std::string& amount : c.returns)
        ASSERT_EQ(LeftText(Request(KeyedReturn(amount)), 1), "Y") << amount;
    const std::string batch = ProcFetch(BatchFileName);
    if (*c.settlesFor != '\0') {
        std::string held = test::ReadFile(batch);
        const size_t at = held.find("\"A7500\"");
        ASSERT_NE(at, std::string::npos) << held;
        held.replace(at, 7, "\"A" + std::string(c.settlesFor) + "\"");
        test::WriteFile(batch, held);
    }
    const std::string kept = test::ReadFile(batch);
    const size_t before = host_->Requests().size();
    host_->Fallback("text:OK BATCH ACCEPTED");
    const std::string answer = Request("\"ST\"");
    const auto requests = host_->Requests();
    if (*c.golden == '\0') {
        EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
        EXPECT_EQ(requests.size(), before);
        EXPECT_EQ(test::ReadFile(batch), kept);
        return;
    }
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_GT(requests.size(), before + c.record);
    const peers::Proc42Request& r = requests[before + c.record];
    EXPECT_TRUE(r.settlement) << r.raw;
    EXPECT_EQ(
        peers::ShowControls(std::string(1, peers::kStx) + r.raw + std::string(1, peers::kEtx)),
        peers::ShowControls(test::GoldenBytes("T", c.golden)));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Proc42SettleWidth,
    ::testing::Values(
        TSettleWidthCase{"widest_net_total",
                         {"999999.98", "0.01"},
                         {},
                         "",
                         0,
                         "settlement_widest_net_total_header.txt"},
        TSettleWidthCase{"net_total_one_cent_more", {"999999.98", "0.02"}, {}, "", 0, ""},
        TSettleWidthCase{"widest_returns_total",
                         {},
                         {"999999.98", "0.01"},
                         "",
                         0,
                         "settlement_widest_returns_total_header.txt"},
        TSettleWidthCase{"returns_total_one_cent_more", {}, {"999999.98", "0.02"}, "", 0, ""},
        TSettleWidthCase{"widest_settled_amount",
                         {"75.00"},
                         {},
                         "99999999",
                         1,
                         "settlement_widest_settled_amount_detail.txt"},
        TSettleWidthCase{"settled_amount_one_cent_more", {"75.00"}, {}, "100000000", 1, ""}),
    [](const ::testing::TestParamInfo<TSettleWidthCase>& i) { return std::string(i.param.name); });

}  // namespace
