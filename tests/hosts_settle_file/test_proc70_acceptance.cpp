// Processor "p" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1", the first merchant on processor "p", its link on the
// checking host over loopback TCP. Two Visa sales under the counter's floor
// limit are approved at the counter; "ST" sends the settlement message to
// the host, and once the host took it the settlement file of 80-byte
// records equals the golden file written from the record table. A
// settlement the host did not take leaves no file and the batch whole, and
// the run after it gives the same file.
#include <sys/stat.h>

#include <filesystem>

#include "batch/batch_helpers.h"
#include "core/file_services.h"
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/settle_file/npc_file_reader.h"
#include "peers/hosts/settle_file/settle_file_host.h"
#include "support/files_beside.h"
#include "support/fill_while_writing.h"
#include "support/golden_bytes.h"
#include "support/small_file_system.h"

namespace {

using namespace nvx;

constexpr const char* kProc70Account = "4111111111111111";
// The merchant's host item: its places 10-12, 14-16 and 17-23 go into the
// file's headers and details.
constexpr const char* kProc70Item = "ABCDEFGHIXYZQIND1234567";

struct Proc70Refusal {
    const char* name;
    const char* action;
};

void PrintTo(const Proc70Refusal& r, std::ostream* os) { *os << r.name; }

class PAcceptance : public fixed_check_test::HostAcceptance,
                    public ::testing::WithParamInterface<Proc70Refusal> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    // "NPC." and the last four characters of the batch reference ("001").
    std::string Proc70File() {
        std::string n = "NPC.001";
        ResolveDataPath(n, 0, kBaseDataDir);
        return NativeFileName(n);
    }
    // A started copy on p with its settlement request, and two sales of
    // 12.50 and 30.25 approved at the counter.
    void TwoSalesAtTheCounter() { SalesAtTheCounter({"12.50", "30.25"}); }
    // The sales approved at the counter; wide: the merchant's largest sale
    // raised from 9,999.00 to 99,999,999.00.
    void SalesAtTheCounter(const std::vector<std::string>& amounts, bool wide = false) {
        host_ = std::make_unique<peers::SettleFileHost>(kProc70Item);
        UseHost(host_->port(), 'p', kProc70Item, "R");
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        if (wide) {
            std::string set = test::ReadFile(File("NORVALEX.SET"));
            const size_t limit = set.find(R"(,"9999",)");
            ASSERT_NE(limit, std::string::npos);
            set.replace(limit, 8, R"(,"99999999",)");
            test::WriteFile(File("NORVALEX.SET"), set);
        }
        StartOrFail("");
        for (const std::string& amount : amounts) {
            const std::string answer =
                Request(std::string("\"C1\",\"") + kProc70Account + "\",\"3012\",\"" + amount + "\"");
            ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
        }
    }
    std::unique_ptr<peers::SettleFileHost> host_;
};

// First a settlement the host answers without taking it, then one it takes.
TEST_P(PAcceptance, SettlementFileEqualsTheGoldenFileOnceTheHostTookIt) {
    TwoSalesAtTheCounter();
    ASSERT_EQ(Sales().size(), 2u);
    const std::string name = Proc70File();

    host_->Script({GetParam().action});
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << refused;
    EXPECT_FALSE(std::filesystem::exists(name)) << refused;
    EXPECT_TRUE(test::FilesBeside(name).empty()) << refused;
    EXPECT_EQ(Sales().size(), 2u) << refused;

    host_->Script({"take:000001"});
    const std::string answer = Request("\"ST\"");
    const auto requests = host_->Requests();
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_EQ(requests.size(), 2u);
    const std::string message = test::GoldenBytes("p", "settlement_message.txt");
    for (const std::string& r : requests) EXPECT_EQ(peers::ShowControls(r), peers::ShowControls(message));
    const std::string file = test::ReadFile(name);
    EXPECT_EQ(fixed_check_test::Shown(file), fixed_check_test::Shown(test::GoldenBytes("p", "settlement_st_two_sales.txt")));
    // The processor's own reading of the file: record numbers, kinds,
    // counts and totals.
    peers::DeviationLog fileLog;
    peers::NpcFileSummary summary;
    EXPECT_EQ(peers::CheckNpcFile(file, "NPC.001", fileLog, &summary), 0) << fileLog.Shown();
    EXPECT_EQ(summary.details, 2);
    EXPECT_EQ(summary.net, 4275);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(test::FilesBeside(name).empty());
    EXPECT_EQ(Sales().size(), 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(kProc70Account), std::string::npos);
}

// The disk fills while "ST" writes the settlement file, as the file needs
// its second block: forty-eight sales fill the first. p's settlement
// message goes before its details are written, and the host takes it; the
// file that lost its last records is never put in place and the run
// settles nothing: "N", no file under the name and none beside it, every
// sale still open and approved. Once there is room again "ST" sends the
// message again, writes the whole file and, the host taking it, closes the
// batch.
class PFullDisk : public PAcceptance {};

TEST_F(PFullDisk, ADiskThatFillsDuringTheFileSettlesNothing) {
    constexpr int kSales = 48;
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        std::vector<std::string> amounts;
        for (int i = 0; i < kSales; ++i) amounts.push_back(std::to_string(1 + i) + ".00");
        ASSERT_NO_FATAL_FAILURE(SalesAtTheCounter(amounts));
        const std::string name = Proc70File();
        host_->Script({"take:000001", "take:000001"});
        const std::string answer = test::FillWhileWriting::During(
            fs, test::FillWhileWriting::When::NextBlock, {name}, [&] { return Request("\"ST\""); });
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_EQ(host_->Requests().size(), 1u);
        test::ExpectNothingUnderOrBeside(name);
        const auto open = Sales();
        EXPECT_EQ(open.size(), size_t(kSales));
        for (const auto& sale : open) EXPECT_EQ(LeftText(sale[25], 1), "A");
        fs.Free();
        const std::string again = Request("\"ST\"");
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        EXPECT_EQ(host_->Requests().size(), 2u);
        peers::DeviationLog fileLog;
        peers::NpcFileSummary summary;
        EXPECT_EQ(peers::CheckNpcFile(test::ReadFile(name), "NPC.001", fileLog, &summary), 0)
            << fileLog.Shown();
        EXPECT_EQ(summary.details, kSales);
        EXPECT_EQ(Sales().size(), 0u);
        EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    });
}

const Proc70Refusal kProc70Refusals[] = {
    // The host refuses the settlement in words.
    {"Refused", "refuse:BATCH OUT OF BALANCE"},
    // The host answers with a frame that is no settlement answer.
    {"Garbage", "garbage"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, PAcceptance, ::testing::ValuesIn(kProc70Refusals),
                         [](const auto& info) { return info.param.name; });

// The host stays silent on the settlement message: no file is ready for
// transfer while the batch stays open, and the next request of the module
// (a sale, declined here) drops what the run wrote. The batch stays whole.
class PSilentSettlement : public PAcceptance {
  protected:
    size_t Approved() {
        size_t n = 0;
        for (const auto& line : Sales())
            if (LeftText(line[25], 1) == "A") ++n;
        return n;
    }
};

TEST_F(PSilentSettlement, LeavesNoFileReadyAndTheNextRequestDropsIt) {
    TwoSalesAtTheCounter();
    const std::string name = Proc70File();
    host_->Script({"silent"});
    const std::string unanswered = Request("\"ST\"");
    EXPECT_EQ(LeftText(unanswered, 1), "N") << unanswered;
    EXPECT_FALSE(std::filesystem::exists(name)) << unanswered;
    EXPECT_EQ(Approved(), 2u);
    // A sale above the floor limit goes to the host, which declines it.
    host_->Script({"decline:05"});
    const std::string declined =
        Request(std::string("\"C1\",\"") + kProc70Account + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(declined, 1), "N") << declined;
    test::ExpectNothingUnderOrBeside(name);
    EXPECT_EQ(Approved(), 2u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

}  // namespace

namespace {

using namespace nvx;

struct Proc70Sale {
    const char* name;
    const char* action;
    const char* flag;
    const char* text;
};

void PrintTo(const Proc70Sale& s, std::ostream* os) { *os << s.name; }

class PSale : public fixed_check_test::HostAcceptance, public ::testing::WithParamInterface<Proc70Sale> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SettleFileHost> host_;
};

// A keyed sale of the first merchant goes to the host as the golden request;
// only an approval leaves a batch line.
TEST_P(PSale, AnsweredAndStoredAsTheHostSays) {
    const Proc70Sale& s = GetParam();
    host_ = std::make_unique<peers::SettleFileHost>(kProc70Item);
    UseHost(host_->port(), 'p', kProc70Item, "R");
    EverySaleToTheHost();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(std::string("\"C1\",\"") + kProc70Account + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << fixed_check_test::Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << fixed_check_test::Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(peers::ShowControls(requests[0]), peers::ShowControls(test::GoldenBytes("p", "keyed_sale_request.txt")));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, std::string(s.flag) == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(kProc70Account), std::string::npos);
}

const Proc70Sale kProc70Sales[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:INSUFFICIENT FUNDS", "N", "INSUFFICIENT FUNDS"},
    {"Silence", "silent", "N", ""},
    {"AckOnly", "ack", "N", ""},
    {"Garbage", "garbage", "N", ""},
};

INSTANTIATE_TEST_SUITE_P(Sales, PSale, ::testing::ValuesIn(kProc70Sales),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// A private-label card: "589409" and the nine digits of the store's own
// account, no check digit over the fifteen.
constexpr const char* kProc70PrivateCard = "589409731234563";
constexpr const char* kProc70PrivateAccount = "731234563";
// The host item of the private-label merchant entry (the ninth, entry 8).
constexpr const char* kProc70PrivateItem = "PLABEL123XYZQPLB7654321";

struct Proc70PrivateSale {
    const char* name;
    const char* action;
    const char* flag;
    const char* text;
};

void PrintTo(const Proc70PrivateSale& s, std::ostream* os) { *os << s.name; }

class PPrivateLabelSale : public fixed_check_test::HostAcceptance,
                          public ::testing::WithParamInterface<Proc70PrivateSale> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SettleFileHost> host_;
};

// The installation's credit processor is "p" and its ninth merchant entry
// takes the private-label cards: the card ranges name entry 8 for the
// store's nine-digit accounts. A "589409" card keyed at the counter is
// told by "p" to be such an account, goes to the host as the golden
// private-label request, and is stored only when approved.
TEST_P(PPrivateLabelSale, AnsweredAndStoredAsTheHostSays) {
    const Proc70PrivateSale& s = GetParam();
    host_ = std::make_unique<peers::SettleFileHost>(kProc70Item);
    host_->PrivateLabelItem(kProc70PrivateItem);
    UseHost(host_->port(), 'p', kProc70Item, "R");
    test::SetInstallValue(File("NORVALEX.SET"), 11, "p");
    test::ReplaceLine(File("NORVALEX.SET"), 13,
                      R"("PRIVATE LABEL","","0","","","0","","","0","","","0","","","","p","p","PRIVATE LABEL~)" +
                          std::string(kProc70PrivateItem) + R"(","","","","")");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(std::string("\"C1\",\"") + kProc70PrivateCard + "\",\"3012\",\"25.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << fixed_check_test::Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << fixed_check_test::Shown(answer);
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 8);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(peers::ShowControls(requests[0]),
              peers::ShowControls(test::GoldenBytes("p", "private_label_sale_message.txt")));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, std::string(s.flag) == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    const std::string logs = LogsTracesAndFiles();
    for (const char* account : {kProc70PrivateCard, kProc70PrivateAccount}) {
        const size_t at = logs.find(account);
        EXPECT_EQ(at, std::string::npos)
            << fixed_check_test::Shown(logs.substr(at == std::string::npos ? 0 : (at > 60 ? at - 60 : 0), 140));
    }
}

const Proc70PrivateSale kProc70PrivateSales[] = {
    // The answer text is "0" and the code of places 6-10.
    {"Approved", "plapprove:54321", "Y", "054321"},
    // A decline shows the host's whole answer.
    {"Declined", "decline:NOT ON FILE", "N", "NOT ON FILE"},
    {"Silence", "silent", "N", ""},
    {"Garbage", "garbage", "N", ""},
};

INSTANTIATE_TEST_SUITE_P(PrivateLabel, PPrivateLabelSale, ::testing::ValuesIn(kProc70PrivateSales),
                         [](const auto& info) { return info.param.name; });

// A detail holds its amount in seven places. The largest sale it holds
// (99,999.99, above the counter's floor limit: approved by the host)
// settles once the host took the settlement, the detail carrying it whole
// and the processor's reading of the file finding it as the table lays it
// out.
class PSettleEdge : public PAcceptance {
  protected:
    // A sale of 12.50 at the counter and one of the amount by the host (its
    // expiry keyed month first, as the host's table reads it).
    void TwoSales(const std::string& amount) {
        SalesAtTheCounter({"12.50"}, true);
        host_->Script({"approve:654321"});
        const std::string answer =
            Request(std::string("\"C1\",\"") + kProc70Account + "\",\"1230\",\"" + amount + "\"");
        ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
        ASSERT_EQ(Sales().size(), 2u);
        ASSERT_EQ(host_->Requests().size(), 1u);
    }
};

TEST_F(PSettleEdge, TheLargestDetailSettlesWhole) {
    TwoSales("99999.99");
    host_->Script({"take:000001"});
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(host_->Requests().size(), 2u);
    const std::string file = test::ReadFile(Proc70File());
    EXPECT_EQ(fixed_check_test::Shown(file),
              fixed_check_test::Shown(test::GoldenBytes("p", "settlement_st_largest_sale.txt")));
    peers::DeviationLog fileLog;
    peers::NpcFileSummary summary;
    EXPECT_EQ(peers::CheckNpcFile(file, "NPC.001", fileLog, &summary), 0) << fileLog.Shown();
    EXPECT_EQ(summary.details, 2);
    EXPECT_EQ(summary.net, 10001249);
    EXPECT_EQ(Sales().size(), 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

// One cent more than a detail holds: p's request sends the amount whole,
// so the sale is refused on the terminal before anything goes to the host,
// with no approved batch line, and the batch still settles. It used to be
// approved, and every settlement of the batch then refused.
TEST_F(PSettleEdge, OneCentMoreIsRefusedBeforeTheHostAndTheBatchSettles) {
    SalesAtTheCounter({"12.50"}, true);
    const std::string batch = ProcFetch(BatchFileName);
    const std::string before = test::ReadFile(batch);
    ASSERT_FALSE(before.empty());
    host_->Script({"approve:654321"});
    EXPECT_EQ(Request(std::string("\"C1\",\"") + kProc70Account + "\",\"1230\",\"100000.00\""),
              "NAMOUNT TOO HIGH");
    EXPECT_TRUE(host_->Requests().empty());
    EXPECT_EQ(test::ReadFile(batch).substr(0, before.size()), before);
    ASSERT_EQ(ApprovedSales(), 1u);
    host_->Script({"take:000001"});
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(host_->Requests().size(), 1u);
    EXPECT_EQ(ApprovedSales(), 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

}  // namespace
