// Processor "D" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1", the first merchant on processor "D". Two Visa sales under
// the counter's floor limit are approved at the counter; "ST" writes the
// settlement file, equal to the golden file written from the record table,
// and a second "ST" gives the same file again, never a second copy behind
// the first.
#include <sys/stat.h>

#include <filesystem>

#include "batch/batch_helpers.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/settle_file/proc26_host.h"
#include "support/files_beside.h"
#include "support/fill_while_writing.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"

namespace {

using namespace nvx;

constexpr const char* kSettleAccount = "4111111111111111";

class DAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    std::string SettleFile() {
        std::string n = NumToText(-501);
        ResolveDataPath(n, 0, kBaseDataDir);
        return NativeFileName(n);
    }
};

TEST_F(DAcceptance, SettlementFileEqualsTheGoldenFileOnEveryRun) {
    // Nothing listens on the merchant's link: the file is the settlement.
    UseHost(1, 'D', "DSTORE0001", "R");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    for (const char* amount : {"12.50", "30.25"}) {
        const std::string answer = Request(std::string("\"C1\",\"") + kSettleAccount + "\",\"3012\",\"" + amount + "\"");
        ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
    }
    ASSERT_EQ(Sales().size(), 2u);
    const std::string golden = test::GoldenBytes("D", "settlement_st_two_sales.txt");
    std::string first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::string answer = Request("\"ST\"");
        const std::string name = SettleFile();
        const std::string file = test::ReadFile(name);
        if (run == 0) first = file;
        // The file never reached the host: a refusal with its reason, not an
        // approval that says nothing answered.
        EXPECT_EQ(answer, "N" + MessageText(104));
        EXPECT_EQ(fixed_check_test::Shown(file), fixed_check_test::Shown(golden)) << answer;
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(test::FilesBeside(name).empty());
        // The host never took the file: the batch stays open, whole.
        EXPECT_EQ(Sales().size(), 2u) << answer;
    }
    const std::string all = LogsTracesAndFiles();
    EXPECT_EQ(all.find(kSettleAccount), std::string::npos);
}

// The disk fills while "ST" writes the settlement file, as the file needs
// its second block: nine sales fill the first. The settlement is refused
// before its message goes, the batch stays open byte for byte, no file
// stands under the name and none is left beside it. Once there is room
// again "ST" writes the whole file (nothing listens for its message: the
// batch stays open, as on every run here).
TEST_F(DAcceptance, ADiskThatFillsDuringTheFileRefusesTheSettlement) {
    constexpr int kSales = 9;
    UseHost(1, 'D', "DSTORE0001", "R");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        for (int i = 0; i < kSales; ++i) {
            const std::string answer = Request(std::string("\"C1\",\"") + kSettleAccount +
                                               "\",\"3012\",\"" + std::to_string(10 + i) + ".00\"");
            ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
        }
        const auto kept = BatchFiles();
        const std::string name = SettleFile();
        const std::string answer = test::FillWhileWriting::During(
            fs, test::FillWhileWriting::When::NextBlock, {name}, [&] { return Request("\"ST\""); });
        // Refused with what failed: the file, by its name, and the system's reason.
        EXPECT_EQ(answer.rfind("NSETTLEMENT REFUSED - ", 0), 0u) << answer;
        EXPECT_NE(answer.find(" not written: No space left on device"), std::string::npos) << answer;
        EXPECT_TRUE(BatchFiles() == kept) << "a batch changed";
        test::ExpectNothingUnderOrBeside(name);
        fs.Free();
        EXPECT_EQ(Request("\"ST\""), "N" + MessageText(104));
        // The file and batch headers, a detail, its "14" record and its
        // addendum a sale, the two trailers.
        EXPECT_EQ(test::TextLines(test::ReadFile(name)).size(), size_t(4 + 3 * kSales));
        EXPECT_EQ(Sales().size(), size_t(kSales));
    });
}

// The settlement file's detail holds the sale's amount in eight places and
// its batch trailer the batch total in ten. A sale of 999,999.99 settles
// with every place of the detail taken, and a hundred of them with one of
// 0.99 settle with every place of the trailer taken (99,999,999.99), each
// as its golden file. One of 1,000,000.00 (keyed as "100000000", hundredths
// without the decimal point: the sale form takes nine characters), or a
// last sale of 1.00 that brings the total to 100,000,000.00, cannot be
// settled: the sale is refused on the terminal before anything goes to the
// host, with no approved batch line, and the batch still settles; the total
// refuses the settlement before the file is opened, the batch byte for
// byte. The detail used to carry "00000000" and the trailer "0000000000",
// and then the sale was approved and every settlement of the batch refused. A tax that
// an earlier request left in the slots is no tax of these sales: their
// settlement is not refused for it. The "14" record carries the amount a
// sale settles for in eleven places; no request reaches them (the
// merchant's largest amount has ten digits), so they are proven on a
// stored sale whose status says it settles for 999,999,999.99 (every place
// taken, the golden file) or for one cent more (refused). The detail's
// freight surcharge ("CMs") and tax ("CMX") have six places each: on a
// sale form that carries both, a last sale of 30,000.00 with 9,999.99 of
// each settles with every place of both taken (its net 10,000.02), and a
// sale with 10,000.00 in either, the other at its edge, is refused on the
// terminal the same way. The
// host approves the sales and is gone before the settlement, whose file is
// then its only output.
struct DWidthCase {
    const char* name;
    std::vector<std::string> sales;
    const char* golden;  // empty: refused (the last sale, or the settlement)
    bool earlierTax = false;
    // The amount the status of the sale of 999,999.99 says it settles for.
    const char* settlesFor = "";
    // The last sale's surcharge and tax, on the sale form that carries them
    // behind the amount; the other sales leave both empty.
    const char* surcharge = nullptr;
    const char* tax = nullptr;
    // The last sale is refused on the terminal: its settlement could not
    // carry it.
    bool saleRefused = false;
};

void PrintTo(const DWidthCase& c, std::ostream* os) { *os << c.name; }

// A hundred sales of 999,999.99, then the last one.
std::vector<std::string> HundredWidestAnd(const std::string& last) {
    std::vector<std::string> sales(100, "999999.99");
    sales.push_back(last);
    return sales;
}

class DDetailWidth : public DAcceptance, public ::testing::WithParamInterface<DWidthCase> {};

TEST_P(DDetailWidth, WidestDetailSettlesAndOneCentMoreIsRefused) {
    const DWidthCase& c = GetParam();
    auto host = std::make_unique<peers::SettleFileDHost>("DSTORE0001", "XX");
    // Every sale approved with 654321, the last one with 654322.
    std::vector<std::string> script(c.sales.size() - 1, "approve:654321");
    script.push_back("approve:654322");
    host->Script(script);
    UseHost(host->port(), 'D', "DSTORE0001", "R");
    EverySaleToTheHost();
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
    const bool extras = c.surcharge != nullptr;
    if (extras) {
        const std::string shipped = "\"A:C1 020000,ACT EXP AMT CVV ZIP CMN\"";
        const size_t at = rec.find(shipped);
        ASSERT_NE(at, std::string::npos);
        rec.replace(at, shipped.size(), "\"A:C1 020000,ACT EXP AMT CMs CMX CVV ZIP CMN\"");
    }
    test::WriteFile(File("NORVALEX.REC"), rec);
    // The merchant's largest amount, in whole units, above the sales.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("");
    const size_t approved = c.saleRefused ? c.sales.size() - 1 : c.sales.size();
    for (size_t i = 0; i < c.sales.size(); ++i) {
        std::string sale = std::string("\"C1\",\"") + kSettleAccount + "\",\"1230\",\"" + c.sales[i] + "\"";
        if (extras && i + 1 == c.sales.size()) sale += std::string(",\"") + c.surcharge + "\",\"" + c.tax + "\"";
        const std::string answer = Request(sale);
        if (i == approved) {
            EXPECT_EQ(answer, "NAMOUNT TOO HIGH");
            break;
        }
        ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
    }
    ASSERT_EQ(ApprovedSales(), approved);
    EXPECT_EQ(host->Requests().size(), approved);
    EXPECT_EQ(host->Deviations(), 0) << host->DeviationText();
    // Nothing listens on the merchant's link any more: the file is the
    // settlement.
    host->Stop();
    // The tax of 10,000.00 an earlier request's record left in the slot.
    if (c.earlierTax) ProcStore("1000000", SummaryTax);
    const std::string batch = ProcFetch(BatchFileName);
    if (*c.settlesFor != '\0') {
        std::string held = test::ReadFile(batch);
        const std::string status = "\"A99999999\"";
        const size_t at = held.find(status);
        ASSERT_NE(at, std::string::npos);
        held.replace(at, status.size(), "\"A" + std::string(c.settlesFor) + "\"");
        test::WriteFile(batch, held);
    }
    const std::vector<BatchValues> sales = Sales();
    const std::string kept = test::ReadFile(batch);
    const std::string answer = Request("\"ST\"");
    const std::string name = SettleFile();
    if (c.saleRefused) {
        // The sales the batch holds settle: the file is written, and only
        // the host's absence refuses it.
        EXPECT_EQ(answer, "N" + MessageText(104));
        EXPECT_EQ(ApprovedSales(), approved);
        return;
    }
    if (std::string(c.golden).empty()) {
        EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
        test::ExpectNothingUnderOrBeside(name);
        EXPECT_EQ(Sales(), sales);
        EXPECT_EQ(test::ReadFile(batch), kept);
        return;
    }
    // The file never reached the host: a refusal with its reason.
    EXPECT_EQ(answer, "N" + MessageText(104));
    EXPECT_EQ(fixed_check_test::Shown(test::ReadFile(name)),
              fixed_check_test::Shown(test::GoldenBytes("D", c.golden)));
    EXPECT_EQ(Sales().size(), c.sales.size());
}

INSTANTIATE_TEST_SUITE_P(
    Widths, DDetailWidth,
    ::testing::Values(
        DWidthCase{"widest", {"12.50", "999999.99"}, "settlement_st_widest_sale.txt"},
        DWidthCase{"one_cent_more", {"12.50", "100000000"}, "", false, "", nullptr, nullptr, true},
        DWidthCase{"widest_total", HundredWidestAnd("0.99"), "settlement_st_widest_total.txt"},
        DWidthCase{"total_one_cent_more", HundredWidestAnd("1.00"), ""},
        DWidthCase{"earlier_tax", {"12.50", "999999.99"}, "settlement_st_widest_sale.txt", true},
        DWidthCase{"widest_settled",
                   {"12.50", "999999.99"},
                   "settlement_st_widest_settled_amount.txt",
                   false,
                   "99999999999"},
        DWidthCase{"settled_one_cent_more", {"12.50", "999999.99"}, "", false, "100000000000"},
        DWidthCase{"widest_surcharge_and_tax",
                   {"12.50", "30000.00"},
                   "settlement_st_widest_surcharge_and_tax.txt",
                   false,
                   "",
                   "9999.99",
                   "9999.99"},
        DWidthCase{"surcharge_one_cent_more",
                   {"12.50", "30000.00"},
                   "",
                   false,
                   "",
                   "10000.00",
                   "9999.99",
                   true},
        DWidthCase{"tax_one_cent_more",
                   {"12.50", "30000.00"},
                   "",
                   false,
                   "",
                   "9999.99",
                   "10000.00",
                   true}),
    [](const ::testing::TestParamInfo<DWidthCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

using namespace nvx;

// Processor "D"'s sale the way a caller makes it, on its checking host: the
// message equals the golden one, and only the host's word "completed"
// approves; refusals and referrals in its words never do.
struct DSaleCase {
    const char* name;
    const char* action;
    const char* flag;
};

void PrintTo(const DSaleCase& c, std::ostream* os) { *os << c.name; }

const DSaleCase kDSaleCases[] = {
    {"Approved", "approve:654321", "Y"},
    {"Declined", "reply:DECLINED", "N"},
    {"NotCompleted", "reply:transaction not completed", "N"},
    {"NotCompletedUpper", "reply:NOT COMPLETED", "N"},
    {"Uncompleted", "reply:uncompleted", "N"},
    {"NotApproved", "reply:NOT APPROVED", "N"},
    {"CardBroken", "reply:CARD BROKEN", "N"},
    {"CashOnly", "reply:CASH ONLY", "N"},
    {"NotOk", "reply:NOT OK", "N"},
    {"Refer", "reply:REFER TO ISSUER", "N"},
    {"CallIssuer", "reply:CALL ISSUER", "N"},
    {"PickUp", "reply:PICK UP", "N"},
    {"Silent", "silent", "N"},
    {"Garbage", "garbage", "N"},
};

class DSale : public fixed_check_test::HostAcceptance, public ::testing::WithParamInterface<DSaleCase> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SettleFileDHost> host_;
};

TEST_P(DSale, AnsweredAndStoredAsTheHostSays) {
    const DSaleCase& c = GetParam();
    host_ = std::make_unique<peers::SettleFileDHost>("DSTORE0001", "XX");
    UseHost(host_->port(), 'D', "DSTORE0001", "R");
    EverySaleToTheHost();
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(std::string("\"C1\",\"") + kSettleAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), c.flag) << fixed_check_test::Shown(answer);
    if (std::string(c.flag) == "Y") EXPECT_NE(answer.find("654321"), std::string::npos) << answer;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(peers::ShowControls(requests[0]), peers::ShowControls(test::GoldenBytes("D", "keyed_sale_message.txt")));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, std::string(c.flag) == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(kSettleAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, DSale, ::testing::ValuesIn(kDSaleCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
