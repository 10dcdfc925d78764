// "ST" of a UK merchant the way the terminal runs it: sales approved by the
// UK card host over loopback TCP, then the settlement through D32NXProcess,
// which writes the merchant's settlement file (labelled for BMS, LLD, LLC,
// AMX and DNR, the record file for the others) and sends nothing.
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "core/message_table.h"
#include "hosts_uk/uk_acceptance.h"
#include "support/damaged_counter.h"
#include "support/files_beside.h"
#include "support/fill_while_writing.h"
#include "support/small_file_system.h"

namespace {

using namespace nvx;
using namespace uk_acceptance;

// The file's records without their CR LF; a last piece without CR LF is
// kept as it is, so a missing line end shows.
std::vector<std::string> UkSettleRecords(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(bytes.substr(at));
            break;
        }
        out.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

std::vector<size_t> Lengths(const std::vector<std::string>& records) {
    std::vector<size_t> out;
    for (const auto& r : records) out.push_back(r.size());
    return out;
}

// The wall clock held still, so the transactions' times are known; the
// exchange's own timers still run on the monotonic clock.
class HeldWallClock : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return 1107424800; }  // 3 February 2005, 10:00:00
};

// The record file's section-2 text: the sender at 7-16 begins with "POS",
// currency 27-29, 30-32 "826", the day of the year instead of the time
// (33-34 "14"), 44-49, the merchant number 50-57, 58-60, and no acquirer
// code at 61-63.
std::string RecordFileSetup() {
    std::string s = "730100POS0000001";
    s.resize(26, ' ');
    s += "GBP82614";
    s.resize(43, ' ');
    return s + "00040012345678ABC   ";
}

class UkSettleAcceptance : public UkAcceptance {
  public:
    void SetUp() override {
        UkAcceptance::SetUp();
        platform::SetClock(&held_);
    }
    void SetUpMerchants(const std::string& section2) {
        for (int line : {3, 4}) {
            const std::string name = line == 3 ? "VISA" : "MASTERCARD";
            test::ReplaceLine(File("NORVALEX.SET"), line,
                              "\"" + name +
                                  R"(","","0","","","0","","","0","","","0","","","","a","a",")" +
                                  name + "~NVXUK001GB\",\"" + section2 + R"(","","","")");
        }
    }
    std::vector<std::string> SettleFiles() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("SETTLE", 0) == 0)
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    size_t OpenSales() {
        size_t n = 0;
        std::istringstream in(test::ReadFile(File("NORVALEV.000")));
        for (std::string l; std::getline(in, l);) n += l.rfind("\"C1\",", 0) == 0 ? 1 : 0;
        return n;
    }
    // The open batch's sales that stand approved.
    size_t ApprovedSales() {
        size_t n = 0;
        if (!std::filesystem::exists(File("NORVALEV.000"))) return 0;
        nvx::BatchFileReader reader(File("NORVALEV.000"));
        nvx::BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && nvx::LeftText(v[25], 1) == "A") ++n;
        return n;
    }
    void ExpectOwnerOnly(const std::string& name) {
        struct stat st {};
        ASSERT_EQ(::stat(File(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }

    HeldWallClock held_;
};

// Two sales under AMX: the file equals the golden one written from the
// record tables, 80 x 4, 380 x 4, 80 x 3; the batch is closed; nothing of
// the settlement reached the host.
TEST_F(UkSettleAcceptance, AmexFileOfTwoSalesIsTheGoldenFile) {
    Merchant("AMX", "");
    Host({"approve:A11111", "approve:A22222"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(Sale(kVisa, "25.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(Sale(kVisa, "12.50")), 1), "Y");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_EQ(SettleFiles(), std::vector<std::string>{"SETTLEV.001"});
    const std::string bytes = test::ReadFile(File("SETTLEV.001"));
    EXPECT_EQ(Lengths(UkSettleRecords(bytes)),
              (std::vector<size_t>{80, 80, 80, 80, 380, 380, 380, 380, 80, 80, 80}));
    EXPECT_EQ(LeftText(bytes, 10), "VOL1A00001");
    EXPECT_EQ(bytes, test::GoldenBytes("a", "settlement_amex_two_sales.txt"));
    ExpectOwnerOnly("SETTLEV.001");
    EXPECT_EQ(OpenSales(), 0u);
    EXPECT_EQ(host_->Messages().size(), 2u);
}

// The standard and Diners groups: the volume label (89 or 80 with "3" at
// 80), no UHL1 (this processor starts the counter at 0), a transaction
// record of 90 (standard) or 380 (Diners, with its addendum), the summary
// and the balancing record, UTL1.
TEST_F(UkSettleAcceptance, StandardAndDinersFiles) {
    const struct {
        const char* acquirer;
        std::vector<size_t> lengths;
        const char* kind;  // position 20 of the transaction record
    } cases[] = {
        {"BMS", {89, 90, 90, 90, 90}, "E"},
        {"DNR", {80, 380, 380, 90, 80}, "J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acquirer);
        Fresh(c.acquirer, "", {"approve:A11111"});
        platform::SetClock(&held_);
        for (const auto& f : SettleFiles()) std::filesystem::remove(File(f));
        ASSERT_EQ(LeftText(Request(Sale(kVisa, "25.00")), 1), "Y");
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        const auto files = SettleFiles();
        ASSERT_EQ(files.size(), 1u);
        const auto records = UkSettleRecords(test::ReadFile(File(files[0])));
        EXPECT_EQ(Lengths(records), c.lengths);
        ASSERT_EQ(records.size(), c.lengths.size());
        EXPECT_EQ(records[0].substr(0, 4), "VOL1");
        EXPECT_EQ(records[0].substr(79, 1), "3");
        EXPECT_EQ(records[1].substr(19, 1), c.kind);
        EXPECT_EQ(records[2].substr(19, 2), std::string(c.kind == std::string("E") ? "E" : "J") + "4");
        EXPECT_EQ(records[4].substr(0, 4), "UTL1");
        ExpectOwnerOnly(files[0]);
        EXPECT_EQ(OpenSales(), 0u);
    }
}

// The record file: the golden one for one sale; a second settlement the
// same day is the file of the day "002".
TEST_F(UkSettleAcceptance, RecordFileIsTheGoldenFileAndCountsTheDay) {
    SetUpMerchants(RecordFileSetup());
    Host({"approve:A11111", "approve:A22222"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(Sale(kSwitch, "12.50", "5.00", "01")), 1), "Y");
    std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_EQ(SettleFiles(), std::vector<std::string>{"SETTLEV.001"});
    const std::string first = test::ReadFile(File("SETTLEV.001"));
    EXPECT_EQ(Lengths(UkSettleRecords(first)), (std::vector<size_t>{127, 133, 120, 75, 69}));
    EXPECT_EQ(first, test::GoldenBytes("a", "settlement_record_file_one_sale.txt"));
    ExpectOwnerOnly("SETTLEV.001");

    ASSERT_EQ(LeftText(Request(Sale(kVisa, "25.00")), 1), "Y");
    answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_EQ(SettleFiles(), (std::vector<std::string>{"SETTLEV.001", "SETTLEV.002"}));
    const auto second = UkSettleRecords(test::ReadFile(File("SETTLEV.002")));
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0].substr(93, 3), "002");
    EXPECT_EQ(second[1].substr(99, 3), "002");
    EXPECT_EQ(test::ReadFile(File("SETTLEV.001")), first);
    EXPECT_EQ(OpenSales(), 0u);
}

// The record file's number within the day comes from the counter "N" and
// the first merchant letter, which keeps the day beside it. That counter
// made unreadable: the settlement is refused with no file written (where
// the file went out as the day's first again) and the batch stays byte for
// byte. Put right, the next settlement writes the day's next file.
TEST_F(UkSettleAcceptance, ACounterThatCannotBeReadRefusesTheRecordFile) {
    SetUpMerchants(RecordFileSetup());
    Host({"approve:A11111", "approve:A22222"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(Sale(kVisa, "25.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    ASSERT_EQ(SettleFiles(), std::vector<std::string>{"SETTLEV.001"});
    ASSERT_EQ(LeftText(Request(Sale(kVisa, "12.50")), 1), "Y");
    const std::string counter =
        File(test::SeqFileName("N" + LeftText(ProcFetch(MerchantLetters), 1)));
    for (const test::CounterDamage damage :
         {test::CounterDamage::Directory, test::CounterDamage::NoCount}) {
        SCOPED_TRACE(test::DamageName(damage));
        const std::string batch = test::ReadFile(File("NORVALEV.000"));
        test::DamagedCounter damaged(counter, damage);
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_EQ(SettleFiles(), std::vector<std::string>{"SETTLEV.001"});
        EXPECT_EQ(test::ReadFile(File("NORVALEV.000")), batch);
    }
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    ASSERT_EQ(SettleFiles(), (std::vector<std::string>{"SETTLEV.001", "SETTLEV.002"}));
    const auto second = UkSettleRecords(test::ReadFile(File("SETTLEV.002")));
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0].substr(93, 3), "002");
    EXPECT_EQ(OpenSales(), 0u);
}

// A settlement file that cannot be put in place refuses the settlement:
// "N", the sale stays in the open batch, no file looks finished and none
// is left beside the name.
TEST_F(UkSettleAcceptance, UnwritableFileRefusesTheSettlement) {
    for (const char* acquirer : {"AMX", "XYZ"}) {
        SCOPED_TRACE(acquirer);
        Fresh(acquirer, "", {"approve:A11111"});
        platform::SetClock(&held_);
        for (const auto& f : SettleFiles()) std::filesystem::remove_all(File(f));
        // A directory with something in it under the file's name.
        std::filesystem::create_directory(File("SETTLEV.001"));
        test::WriteFile(File("SETTLEV.001/keep"), "x");
        ASSERT_EQ(LeftText(Request(Sale(kVisa, "25.00")), 1), "Y");
        const size_t open = OpenSales();
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_TRUE(std::filesystem::is_directory(File("SETTLEV.001")));
        EXPECT_EQ(test::ReadFile(File("SETTLEV.001/keep")), "x");
        EXPECT_TRUE(test::FilesBeside(File("SETTLEV.001")).empty());
        EXPECT_EQ(OpenSales(), open);
        std::filesystem::remove_all(File("SETTLEV.001"));
    }
}

// The disk fills while "ST" writes the settlement file, as its first record
// goes in: the labelled file of AMX and the record file of the other
// acquirers. The settlement is refused, the batch stays open byte for byte,
// no file stands under the name and none is left beside it. Once there is
// room again "ST" writes the whole file and closes the batch.
struct UkFullDiskCase {
    const char* name;
    bool recordFile;
    size_t records;  // of the whole file
};

class UkSettleFullDisk : public UkSettleAcceptance,
                         public ::testing::WithParamInterface<UkFullDiskCase> {};

TEST_P(UkSettleFullDisk, ADiskThatFillsDuringTheFileRefusesTheSettlement) {
    const UkFullDiskCase& c = GetParam();
    if (c.recordFile)
        SetUpMerchants(RecordFileSetup());
    else
        Merchant("AMX", "");
    Host({"approve:A11111", "approve:A22222"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        for (const char* amount : {"25.00", "12.50"})
            ASSERT_EQ(LeftText(Request(Sale(kVisa, amount)), 1), "Y") << amount;
        const std::string batch = test::ReadFile(File("NORVALEV.000"));
        const std::string answer = test::FillWhileWriting::During(
            fs, test::FillWhileWriting::When::FirstBlock, {File("SETTLEV.001")},
            [&] { return Request("\"ST\""); });
        // Refused with what failed: the file, by its name, and the system's reason.
        EXPECT_EQ(answer.rfind("NSETTLEMENT REFUSED - ", 0), 0u) << answer;
        EXPECT_NE(answer.find(" not written: No space left on device"), std::string::npos) << answer;
        EXPECT_TRUE(test::ReadFile(File("NORVALEV.000")) == batch) << "the batch changed";
        EXPECT_EQ(SettleFiles(), std::vector<std::string>{});
        fs.Free();
        const std::string again = Request("\"ST\"");
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        ASSERT_EQ(SettleFiles(), std::vector<std::string>{"SETTLEV.001"});
        EXPECT_EQ(UkSettleRecords(test::ReadFile(File("SETTLEV.001"))).size(), c.records);
        EXPECT_EQ(OpenSales(), 0u);
    });
}

// The labelled file: four labels, a record a sale, the summary and the
// balancing record, three labels. The record file: three headers, two
// records a sale.
INSTANTIATE_TEST_SUITE_P(Files, UkSettleFullDisk,
                         ::testing::Values(UkFullDiskCase{"Labelled", false, 9 + 2},
                                           UkFullDiskCase{"RecordFile", true, 3 + 2 * 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cash-back addendum of a standard-group "VI" record holds the cash
// back in six places, where the request carries it whole. A sale with cash
// back 9,999.99 is approved and settles with every place taken, its record
// as the golden one; one with 10,000.00 is refused on the terminal ("CASH
// BACK TOO HIGH") before anything goes to the host, with no approved batch
// line, and the batch still settles. It used to be approved, and every
// settlement of the batch was then refused before the file was opened.
TEST_F(UkSettleAcceptance, CashbackAtTheEdgeOfTheLabelledAddendum) {
    Host({"approve:A11111", "approve:A22222"});
    // The merchant's largest amount, in whole units, above the sales.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("");
    const struct {
        const char* cashback;
        const char* golden;  // empty: refused
    } cases[] = {{"9999.99", "settlement_labelled_widest_cashback_record.txt"}, {"10000.00", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cashback);
        if (*c.golden == '\0') {
            ASSERT_EQ(LeftText(Request(Sale(kVisa, "25.00", "5.00")), 1), "Y");
            const std::string batch = ProcFetch(BatchFileName);
            const std::string kept = test::ReadFile(batch);
            const size_t sent = host_->Messages().size();
            EXPECT_EQ(Request(Sale(kVisa, "25.00", c.cashback)), "NCASH BACK TOO HIGH");
            EXPECT_EQ(host_->Messages().size(), sent);
            EXPECT_EQ(test::ReadFile(batch).substr(0, kept.size()), kept);
            EXPECT_EQ(ApprovedSales(), 1u);
            const std::string answer = Request("\"ST\"");
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            EXPECT_EQ(ApprovedSales(), 0u);
            continue;
        }
        const std::string sale = Request(Sale(kVisa, "25.00", c.cashback));
        ASSERT_EQ(LeftText(sale, 1), "Y") << sale;
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        ASSERT_EQ(SettleFiles(), std::vector<std::string>{"SETTLEV.001"});
        const auto records = UkSettleRecords(test::ReadFile(File("SETTLEV.001")));
        EXPECT_EQ(Lengths(records), (std::vector<size_t>{89, 173, 90, 90, 90}));
        ASSERT_EQ(records.size(), 5u);
        EXPECT_EQ(records[1], test::GoldenBytes("a", c.golden));
        EXPECT_EQ(OpenSales(), 0u);
    }
}

}  // namespace
