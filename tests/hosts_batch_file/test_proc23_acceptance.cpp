// Acceptance of processors "A" and "9" the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched
// to the processor, its link on the checking host over loopback TCP. Every
// request goes through D32NXProcess; the host checks each message against
// its own table and answers as the test tells it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/message_table.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/batch_file/batch_file_auth_host.h"
#include "peers/hosts/batch_file/batch_file_host.h"
#include "support/damaged_counter.h"
#include "support/file_contents.h"
#include "support/files_beside.h"
#include "support/fill_while_writing.h"
#include "support/fs_host_proc47_setup.h"
#include "support/golden_bytes.h"
#include "support/small_file_system.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr const char* kBatchFileAccount = "4111111111111111";
const std::string kBatchFileHeader = "TERM0001MERCH0001";

class BatchFileStillClock : public peers::FastClock {
  public:
    BatchFileStillClock() : FastClock(10) {}
    int64_t WallSeconds() override { return 1700000000; }
};

std::string BatchFileKeyedSale() { return std::string("\"C1\",\"") + kBatchFileAccount + "\",\"3012\",\"75.00\""; }

class BatchFileAcceptance : public test::StartedEngine {
  protected:
    void Configure(char code) {
        platform::SetClock(&clock_);
        host_ = std::make_unique<peers::BatchFileAuthHost>(kBatchFileHeader);
        const std::string pc(1, code);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","",")" + pc + R"(",")" + pc +
                              R"(","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
    }
    // A Visa merchant on A with its host item, whose installation group
    // offers the settlement "ST".
    void ConfigureSettlingMerchant(char code = 'A',
                                   const std::string& setupText = "MER001ABCDEFGHIJAM54321840") {
        Configure(code);
        const std::string pc(1, code);
        test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","",")" + pc +
                              R"(",")" + pc + R"(","VISA",")" + setupText + R"(","","","")");
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    // The first merchant's industry type (the letter that gives its
    // industry class), its credit forms the test's group under the screen
    // letter of the class ("T" for class 3).
    void SetIndustryType(const std::string& type, const std::string& screen = "T") {
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, type));
        test::ReplaceLine(File("NORVALEX.REC"), 1, "\"CREDIT\",\"C^" + screen + "\"");
    }
    void TearDown() override {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    BatchFileStillClock clock_;
    std::unique_ptr<peers::BatchFileAuthHost> host_;
};

struct BatchFileSaleCase {
    std::string name;
    char code;
    std::string action;
    std::string answer;  // the whole answer, or its first character
};

void PrintTo(const BatchFileSaleCase& c, std::ostream* os) { *os << c.name; }

const BatchFileSaleCase kBatchFileSales[] = {
    {"ApprovedA", 'A', "approve:654321", "Y654321"},
    {"ApprovedNine", '9', "approve:654321", "Y654321"},
    {"Declined", 'A', "decline:000000", "N"},
    {"Silent", 'A', "silent", "N"},
    {"AckOnly", 'A', "ack", "N"},
    {"Garbage", 'A', "garbage", "N"},
    {"GarbageEmpty", 'A', "garbage:empty", "N"},
    {"GarbageOneByte", 'A', "garbage:byte", "N"},
};

class BatchFileSale : public BatchFileAcceptance, public ::testing::WithParamInterface<BatchFileSaleCase> {};

TEST_P(BatchFileSale, AnsweredAndStoredAsTheHostSays) {
    const BatchFileSaleCase& c = GetParam();
    Configure(c.code);
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(BatchFileKeyedSale());
    if (c.answer.size() == 1)
        EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    else
        EXPECT_EQ(answer, c.answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].checkOk);
    EXPECT_EQ(ApprovedLines(), LeftText(c.answer, 1) == "Y" ? 1u : 0u);
    EXPECT_EQ(LogsAndTraces().find(kBatchFileAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, BatchFileSale, ::testing::ValuesIn(kBatchFileSales),
                         [](const auto& info) { return info.param.name; });

TEST_F(BatchFileAcceptance, KeyedSaleRequestIsTheGoldenRequest) {
    Configure('A');
    host_->Script({"approve:654321"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(BatchFileKeyedSale()), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("A", "authorization_request_keyed_sale.txt")));
}

}  // namespace

namespace {

using namespace nvx;

// "ST" after two approved sales: the settlement program has the module
// write the transmit file - one batch header, a detail record per sale,
// the batch trailer and the file trailer - equal to the golden file of the
// code, as the batch-file host reads it, readable by its owner only. Code
// "9" writes its own: the detail's description is the request's. A merchant
// of industry class 3 (type "F", the forms of the bar screens, "C^T") adds
// an addendum behind each detail.
struct BatchFileGoldenCase {
    char code;
    const char* folder;
    const char* industryType;
    const char* golden;
};

class BatchFileGoldenSt : public BatchFileAcceptance,
                          public ::testing::WithParamInterface<BatchFileGoldenCase> {};

TEST_P(BatchFileGoldenSt, SettlementWritesTheGoldenTransmitFile) {
    ConfigureSettlingMerchant(GetParam().code);
    if (std::string(GetParam().industryType) != "R") SetIndustryType(GetParam().industryType);
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(BatchFileKeyedSale()), "Y654321");
    ASSERT_EQ(Request("\"C1\",\"4111111111111111\",\"3012\",\"80.00\""), "Y654322");
    Request("\"ST\"");
    const std::string name = ProcFetch(DataPath) + MessageText(501);
    const std::string file = test::ReadFile(name);
    EXPECT_EQ(file, test::GoldenBytes(GetParam().folder, GetParam().golden));
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(test::FilesBeside(name).empty());
    EXPECT_EQ(LogsAndTraces().find(kBatchFileAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Codes, BatchFileGoldenSt,
                         ::testing::Values(BatchFileGoldenCase{'A', "A", "R", "settlement_st_two_sales.txt"},
                                           BatchFileGoldenCase{'9', "proc15", "R", "settlement_st_two_sales.txt"},
                                           BatchFileGoldenCase{'A', "A", "F", "settlement_st_class3_two_sales.txt"}),
                         [](const ::testing::TestParamInfo<BatchFileGoldenCase>& info) {
                             return std::string(info.param.code == 'A' ? "A" : "Nine") +
                                    (std::string(info.param.industryType) == "R" ? "" : "Class3");
                         });

// The detail layouts of the industry classes: one approved keyed sale of a
// merchant of each class settles into the transmit file written by hand
// for that class, which the batch-file host's own reading of the file
// takes without a fault. The merchant's setup text is long enough for the
// places classes 7 and 8 read from it and for the file trailer's reference.
// Class 4 shares class 5's layout. Class 10 is the class of industry type
// "1", which is also a purchase-card type (level 1): its detail takes the
// description from request field 1.
struct BatchFileClassCase {
    int industryClass;
    const char* industryType;
    const char* screen;  // the letter of the class's screens
};

void PrintTo(const BatchFileClassCase& c, std::ostream* os) { *os << "class " << c.industryClass; }

class BatchFileClassSt : public BatchFileAcceptance,
                         public ::testing::WithParamInterface<BatchFileClassCase> {};

TEST_P(BatchFileClassSt, OneSaleSettlesAsTheClassGolden) {
    const BatchFileClassCase& c = GetParam();
    ConfigureSettlingMerchant('A', "MER001ABCDEFGHIJAM54321840XXXXXXREF0000001CLSLDG001");
    SetIndustryType(c.industryType, c.screen);
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(BatchFileKeyedSale()), "Y654321");
    ASSERT_EQ(ProcFetchNum(IndustryClass), c.industryClass);
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    const std::string name = ProcFetch(DataPath) + MessageText(501);
    const std::string file = test::ReadFile(name);
    const std::string golden = test::GoldenBytes(
        "A", "settlement_st_class" + std::to_string(c.industryClass) + "_one_sale.txt");
    ASSERT_EQ(file.size(), golden.size());
    for (size_t at = 0; at < golden.size(); at += 200)
        EXPECT_EQ(file.substr(at, 200), golden.substr(at, 200)) << "record " << at / 200 + 1;
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    EXPECT_EQ(host_->Messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, BatchFileClassSt,
    ::testing::Values(BatchFileClassCase{5, "H", "H"}, BatchFileClassCase{6, "A", "A"},
                      BatchFileClassCase{7, "T", "V"}, BatchFileClassCase{8, "L", "F"},
                      BatchFileClassCase{9, "G", "G"}, BatchFileClassCase{10, "1", "P1"},
                      BatchFileClassCase{11, "U", "U"},
                      BatchFileClassCase{12, "C", "C"}),
    [](const auto& info) { return "Class" + std::to_string(info.param.industryClass); });

}  // namespace

namespace {

using namespace nvx;

// The fixed places of the transmit file's records at their edge, each
// with a sale form that reaches it: the widest amount settles with every
// place taken, its record as the golden one written from the record table;
// a sale with one cent more, which the request (the amount alone, sent
// whole) does not limit, is refused on the terminal before anything goes
// to the host, with no approved batch line, and the file of the run before
// stays as it was. Such a sale used to be approved, and every settlement of
// the batch then refused. A form's amount takes at most 999,999.99, so the
// detail's amount is reached with a second amount, which the detail adds to
// it, and the addendum's with the VAT, which the transaction amount holds.
struct BatchFileWidthCase {
    const char* name;
    const char* industryType;  // "R": the demonstration's own
    const char* screen;
    const char* form;
    std::vector<std::string> widest;  // the fields behind account and expiry
    std::vector<std::string> beyond;
    const char* golden;
    size_t record;  // the file's record the golden holds, from 1
};

void PrintTo(const BatchFileWidthCase& c, std::ostream* os) { *os << c.name; }

class BatchFileWidthSt : public BatchFileAcceptance,
                         public ::testing::WithParamInterface<BatchFileWidthCase> {
  protected:
    static std::string Sale(const std::vector<std::string>& fields) {
        std::string out = std::string("\"C1\",\"") + kBatchFileAccount + "\",\"3012\"";
        for (const std::string& f : fields) out += ",\"" + f + "\"";
        return out;
    }
};

TEST_P(BatchFileWidthSt, WidestSettlesAndOneCentMoreIsRefusedBeforeTheHost) {
    const BatchFileWidthCase& c = GetParam();
    ConfigureSettlingMerchant('A', "MER001ABCDEFGHIJAM54321840XXXXXXREF0000001CLSLDG001");
    if (std::string(c.industryType) != "R") SetIndustryType(c.industryType, c.screen);
    test::ReplaceLine(File("NORVALEX.REC"), 2,
                      std::string("\"S1\",\"A:C1 020000,") + c.form + "\"");
    // The merchant's largest amount, in whole units, above the sales.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 17, "9999999"));
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    const std::string name = ProcFetch(DataPath) + MessageText(501);

    ASSERT_EQ(Request(Sale(c.widest)), "Y654321");
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    const std::string file = test::ReadFile(name);
    ASSERT_GE(file.size(), c.record * 200);
    EXPECT_EQ(file.substr((c.record - 1) * 200, 200), test::GoldenBytes("A", c.golden));
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    EXPECT_EQ(ApprovedLines(), 0u);

    const size_t sent = host_->Messages().size();
    EXPECT_EQ(Request(Sale(c.beyond)), "NAMOUNT TOO HIGH");
    EXPECT_EQ(host_->Messages().size(), sent);
    EXPECT_EQ(test::ReadFile(name), file);
    EXPECT_TRUE(test::FilesBeside(name).empty());
    EXPECT_EQ(ApprovedLines(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Places, BatchFileWidthSt,
    ::testing::Values(BatchFileWidthCase{"DetailAmount",
                                         "F",
                                         "T",
                                         "ACT EXP AMT AMN",
                                         {"999999.98", "0.01"},
                                         {"999999.99", "0.01"},
                                         "settlement_st_class3_widest_amount_detail.txt",
                                         2},
                      BatchFileWidthCase{"AddendumAmount",
                                         "F",
                                         "T",
                                         "ACT EXP AMT VAT",
                                         {"999999.98", "0.01"},
                                         {"999999.99", "0.01"},
                                         "settlement_st_class3_widest_addendum_amount.txt",
                                         3},
                      BatchFileWidthCase{"DetailCharge",
                                         "A",
                                         "A",
                                         "ACT EXP AMT CME",
                                         {"75.00", "99999.99"},
                                         {"75.00", "100000.00"},
                                         "settlement_st_class6_widest_charge_detail.txt",
                                         2},
                      BatchFileWidthCase{"DetailTax",
                                         "R",
                                         "",
                                         "ACT EXP AMT CMX",
                                         {"75.00", "9999.99"},
                                         {"75.00", "10000.00"},
                                         "settlement_st_widest_tax_detail.txt",
                                         2},
                      BatchFileWidthCase{"DetailRate",
                                         "H",
                                         "H",
                                         "ACT EXP AMT Cmr",
                                         {"75.00", "999.99"},
                                         {"75.00", "1000.00"},
                                         "settlement_st_class5_widest_rate_detail.txt",
                                         2}),
    [](const auto& info) { return std::string(info.param.name); });

// After the file is written, "ST" carries it to the host on the transfer
// entry's line: a control record, the file as a YMODEM batch, two closing
// control records. The host takes the golden file and the batch closes
// ("Y"); a host that never answers the transfer leaves the batch open and
// the request is answered "N", and a later "ST" carries the file once.
struct BatchFileTransferCase {
    std::string name;
    bool silent;
    const char* answer;  // first character
    size_t openLines;    // approved lines left in the open batch
};

void PrintTo(const BatchFileTransferCase& c, std::ostream* os) { *os << c.name; }

const BatchFileTransferCase kBatchFileTransfers[] = {
    {"Taken", false, "Y", 0},
    {"Silent", true, "N", 2},
};

class BatchFileTransferSt : public BatchFileAcceptance,
                            public ::testing::WithParamInterface<BatchFileTransferCase> {};

TEST_P(BatchFileTransferSt, TheFileReachesTheHostOrTheBatchStaysOpen) {
    const BatchFileTransferCase& c = GetParam();
    ConfigureSettlingMerchant();
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(BatchFileKeyedSale()), "Y654321");
    ASSERT_EQ(Request("\"C1\",\"4111111111111111\",\"3012\",\"80.00\""), "Y654322");
    host_->TransferSilent(c.silent);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    EXPECT_EQ(ApprovedLines(), c.openLines);
    const std::string golden = test::GoldenBytes("A", "settlement_st_two_sales.txt");
    EXPECT_EQ(test::ReadFile(ProcFetch(DataPath) + MessageText(501)), golden);
    EXPECT_EQ(host_->TransferComplete(), !c.silent);
    if (c.silent) {
        host_->TransferSilent(false);
        const std::string again = Request("\"ST\"");
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        EXPECT_EQ(ApprovedLines(), 0u);
        EXPECT_TRUE(host_->TransferComplete());
    }
    EXPECT_EQ(host_->TransferAnnounced(), "amex.doc");
    EXPECT_EQ(host_->TransferredFile(), golden);
    EXPECT_EQ(LogsAndTraces().find(kBatchFileAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transfers, BatchFileTransferSt, ::testing::ValuesIn(kBatchFileTransfers),
                         [](const auto& info) { return info.param.name; });

// The disk fills while "ST" writes the transmit file, as the file needs its
// second block: twenty sales fill the first. The settlement is refused and
// nothing is carried to the host; the batch stays open byte for byte, no
// file stands under the name and none is left beside it. Once there is room
// again "ST" writes the whole file, the host takes it and the batch closes.
TEST_F(BatchFileAcceptance, ADiskThatFillsDuringTheTransmitFileRefusesTheSettlement) {
    constexpr int kSales = 20;
    ConfigureSettlingMerchant();
    std::vector<std::string> script;
    for (int i = 0; i < kSales; ++i) script.push_back("approve:6543" + std::to_string(10 + i));
    host_->Script(script);
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        for (int i = 0; i < kSales; ++i)
            ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012\",\"" +
                                       std::to_string(10 + i) + ".00\""),
                               1),
                      "Y")
                << i;
        const auto kept = BatchFiles();
        const std::string name = ProcFetch(DataPath) + MessageText(501);
        const std::string answer = test::FillWhileWriting::During(
            fs, test::FillWhileWriting::When::NextBlock, {name}, [&] { return Request("\"ST\""); });
        // Refused with what failed: the file, by its name, and the system's reason.
        EXPECT_EQ(answer.rfind("NSETTLEMENT REFUSED - ", 0), 0u) << answer;
        EXPECT_NE(answer.find(" not written: No space left on device"), std::string::npos) << answer;
        EXPECT_TRUE(BatchFiles() == kept) << "a batch changed";
        test::ExpectNothingUnderOrBeside(name);
        fs.Free();
        const std::string again = Request("\"ST\"");
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        EXPECT_EQ(ApprovedLines(), 0u);
        const std::string file = test::ReadFile(name);
        EXPECT_EQ(peers::RecordKinds(file).size(), size_t(kSales) + 3) << file;
        peers::DeviationLog log;
        EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    });
    EXPECT_TRUE(host_->TransferComplete());
    const std::string carried = host_->TransferredFile();
    EXPECT_EQ(peers::RecordKinds(carried).size(), size_t(kSales) + 3) << carried;
}

}  // namespace

namespace {

using namespace nvx;

// "ST" through the engine's entry on batches whose net is signed: the
// trailer carries the net overpunched in its last digit ("M" for a
// negative 4, "F" for a positive 6). Each file passes the host's check and
// reaches it whole, and the batch closes.
struct BatchFileFileCase {
    std::string name;
    std::vector<std::string> requests;
    std::vector<std::string> kinds;
    std::string netField;  // the TBT's net, positions 93-104
};

void PrintTo(const BatchFileFileCase& c, std::ostream* os) { *os << c.name; }

const BatchFileFileCase kBatchFileFiles[] = {
    {"RefundOnly", {"\"C3\",\"4111111111111111\",\"3012\",\"12.34\""}, {"TBH", "TAB", "TBT", "TFS"}, "00000000123M"},
    {"SaleAndRefund",
     {"\"C1\",\"4111111111111111\",\"3012\",\"75.00\"", "\"C3\",\"4111111111111111\",\"3012\",\"12.34\""},
     {"TBH", "TAB", "TAB", "TBT", "TFS"},
     "00000000626F"},
};

class BatchFileFileSt : public BatchFileAcceptance, public ::testing::WithParamInterface<BatchFileFileCase> {};

TEST_P(BatchFileFileSt, TheFileHasItsRecordsAndPassesTheHostsCheck) {
    const BatchFileFileCase& c = GetParam();
    ConfigureSettlingMerchant();
    for (size_t i = 0; i < c.requests.size(); ++i) host_->Script({"approve:65432" + std::to_string(i)});
    StartOrFail("-XF");
    for (const std::string& r : c.requests) ASSERT_EQ(LeftText(Request(r), 1), "Y") << r;
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(ApprovedLines(), 0u);
    const std::string file = test::ReadFile(ProcFetch(DataPath) + MessageText(501));
    EXPECT_EQ(peers::RecordKinds(file), c.kinds) << file;
    EXPECT_EQ(file.size(), 200 * c.kinds.size());
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    const size_t trailer = 200 * (c.kinds.size() - 2);
    EXPECT_EQ(file.substr(trailer + 92, 12), c.netField) << file.substr(trailer, 200);
    EXPECT_EQ(host_->TransferredFile(), file);
}

INSTANTIATE_TEST_SUITE_P(Files, BatchFileFileSt, ::testing::ValuesIn(kBatchFileFiles),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// "Bb" on a copy installed for processor "A": the host sends its reply
// file over the transfer entry's line (control record, YMODEM batch,
// control records), and the engine matches its "CTR" lines against the
// records waiting in the host exchange file. A matched record is stamped
// into the approved-batch file of letter "A" once; the record passed over
// waits for the next run, and the same reply file again stamps nothing.
struct Proc23ResultsCase {
    std::string name;
    std::string reply;                 // the host's reply file
    std::vector<std::string> stamped;  // accounts in A.000 after each run
    std::string waiting;               // the host exchange file after the runs
};

void PrintTo(const Proc23ResultsCase& c, std::ostream* os) { *os << c.name; }

const std::string kProc23Waiting =
    "\"C1\",\"\",\"\",\"4111111111111111\",\"3012\",\"12.34\"\r\n"
    "\"C1\",\"\",\"\",\"5555555555554444\",\"3012\",\"20.00\"\r\n";

std::string Proc23Ctr(const std::string& account, const std::string& amount) {
    return peers::CtrLine(peers::CreditRequest{"", account, amount, true}, false, "840", "AP1234") + "\r\n";
}

const Proc23ResultsCase kProc23Results[] = {
    // The first record is passed over, the second matched.
    {"SecondMatched", Proc23Ctr("5555555555554444", "00002000"), {"5555555555554444"}, "4111111111111111"},
    // Both matched in turn: nothing waits.
    {"BothMatched", Proc23Ctr("4111111111111111", "00001234") + Proc23Ctr("5555555555554444", "00002000"),
     {"4111111111111111", "5555555555554444"}, ""},
    // A reply for no waiting record stamps nothing; both wait.
    {"NoneMatched", Proc23Ctr("4000000000000002", "00000100"), {}, "4111111111111111 5555555555554444"},
};

class Proc23Results : public BatchFileAcceptance, public ::testing::WithParamInterface<Proc23ResultsCase> {
  protected:
    std::vector<std::string> Accounts(const std::string& name) {
        std::vector<std::string> out;
        if (!std::filesystem::exists(name)) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 3) out.push_back(test::ClearValues(v)[3]);
        return out;
    }
};

TEST_P(Proc23Results, StampsAMatchedRecordOnceAndARerunAddsNothing) {
    const Proc23ResultsCase& c = GetParam();
    Configure('A');
    test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
    // A copy installed for processor "A": its requests come from that group.
    test::SetInstallValue(File("NORVALEX.SET"), 11, "A");
    test::ReplaceLine(File("NORVALEX.SET"), 6,
                      R"("","","","","","","","","","","","","","","","A","A","","MER001ABCDEFGHIJAM54321840","","","")");
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(MerchantProcessor + 3), 'A');
    const std::string waitingFile = ProcFetch(DataPath) + MessageText(500);
    test::WriteFile(waitingFile, kProc23Waiting);
    host_->TransferReply(c.reply);
    const std::string approved = File(ProcFetch(BatchBase) + "A.000");
    std::filesystem::remove(approved);
    for (int run = 1; run <= 2; ++run) {
        const std::string answer = Request("\"Bb\"");
        // The run's own end answer, whole: the module reads no coded host
        // reply into it.
        EXPECT_EQ(answer, "YCOMPLETE") << "run " << run;
        EXPECT_TRUE(host_->TransferComplete()) << "run " << run;
        EXPECT_EQ(Accounts(approved), c.stamped) << "run " << run;
        // The waiting records, each once.
        const std::string left = test::ReadFile(waitingFile);
        std::string waiting;
        for (const char* a : {"4111111111111111", "5555555555554444"}) {
            const size_t at = left.find(a);
            if (at == std::string::npos) continue;
            EXPECT_EQ(left.find(a, at + 1), std::string::npos) << a << " waits twice";
            waiting += (waiting.empty() ? "" : " ") + std::string(a);
        }
        EXPECT_EQ(waiting, c.waiting) << "run " << run;
    }
    EXPECT_EQ(LogsAndTraces().find("5555555555554444"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Replies, Proc23Results, ::testing::ValuesIn(kProc23Results),
                         [](const auto& info) { return info.param.name; });

// A stamped record takes the next number of the approved batch's counter
// ("A"). That counter made unreadable: nothing is stamped and each record
// waits, once; put right, the same reply file stamps both, numbered on
// from where the counter stood.
TEST_F(Proc23Results, ARecordTheCounterCannotNumberWaitsForTheNextRun) {
    Configure('A');
    test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
    test::SetInstallValue(File("NORVALEX.SET"), 11, "A");
    test::ReplaceLine(
        File("NORVALEX.SET"), 6,
        R"("","","","","","","","","","","","","","","","A","A","","MER001ABCDEFGHIJAM54321840","","","")");
    StartOrFail("-XF");
    const std::string waitingFile = ProcFetch(DataPath) + MessageText(500);
    test::WriteFile(waitingFile, kProc23Waiting);
    host_->TransferReply(Proc23Ctr("4111111111111111", "00001234") +
                         Proc23Ctr("5555555555554444", "00002000"));
    const std::string approved = File(ProcFetch(BatchBase) + "A.000");
    std::filesystem::remove(approved);
    const std::string counter = File(test::SeqFileName("A"));
    test::WriteFile(counter, "\"000041\"\r\n\"\"\r\n");
    {
        test::DamagedCounter damaged(counter, test::CounterDamage::Directory);
        Request("\"Bb\"");
        EXPECT_EQ(Accounts(approved), std::vector<std::string>{});
        EXPECT_NE(LogsAndTraces().find("Approved record not numbered: " + damaged.Answer()),
                  std::string::npos);
        const std::string left = test::ReadFile(waitingFile);
        for (const char* a : {"4111111111111111", "5555555555554444"}) {
            const size_t at = left.find(a);
            EXPECT_NE(at, std::string::npos) << a << " does not wait";
            EXPECT_EQ(left.find(a, at + 1), std::string::npos) << a << " waits twice";
        }
    }
    EXPECT_EQ(Request("\"Bb\""), "YCOMPLETE");
    std::vector<std::string> numbered;
    BatchFileReader reader(approved);
    BatchValues v;
    while (reader.Next(v, true))
        if (v.size() > 27) numbered.push_back(test::ClearValues(v)[3] + " " + v[27]);
    EXPECT_EQ(numbered,
              (std::vector<std::string>{"4111111111111111 000042", "5555555555554444 000043"}));
    EXPECT_EQ(test::ReadFile(waitingFile), "");
}

// The reply file's verdict: a "CTR" line's status character (column 24,
// behind the nine-character reference for "9") is the coded answer's first
// character. Only an approval code stamps the record approved; a referral
// (a blank, shown as "REFER"), a call ("1") and a pick-up ("4") stamp it
// refused, for "A" and "9" alike.
struct Proc23VerdictCase {
    std::string name;
    char code;
    char status;  // the reply line's status character
    char stored;  // the stamped record's status letter
};

void PrintTo(const Proc23VerdictCase& c, std::ostream* os) { *os << c.name; }

const Proc23VerdictCase kProc23Verdicts[] = {
    {"ApprovedA", 'A', '0', 'A'},  {"ReferralA", 'A', ' ', 'N'},    {"CallA", 'A', '1', 'N'},
    {"PickUpA", 'A', '4', 'N'},    {"ApprovedNine", '9', '0', 'A'}, {"ReferralNine", '9', ' ', 'N'},
    {"PickUpNine", '9', '4', 'N'},
};

class Proc23Verdict : public BatchFileAcceptance,
                      public ::testing::WithParamInterface<Proc23VerdictCase> {};

TEST_P(Proc23Verdict, TheRecordIsStampedAsTheCodeSays) {
    const Proc23VerdictCase& c = GetParam();
    const std::string pc(1, c.code);
    Configure(c.code);
    test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
    test::SetInstallValue(File("NORVALEX.SET"), 11, pc);
    test::ReplaceLine(File("NORVALEX.SET"), 6,
                      R"("","","","","","","","","","","","","","",")" + pc + R"(",")" + pc +
                          R"(","","MER001ABCDEFGHIJAM54321840","","","")");
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(MerchantProcessor + 3), c.code);
    test::WriteFile(ProcFetch(DataPath) + MessageText(500),
                    "\"C1\",\"\",\"REF000002\",\"5555555555554444\",\"3012\",\"20.00\"\r\n");
    // The line as the reply layout has it: "CTR", twenty blanks, the status
    // character, two blanks, the account, "/", the eight amount digits, a
    // blank, the setup code "840", the six-character approval code, a blank
    // and the final character.
    const std::string reference = c.code == '9' ? "REF000002" : "";
    host_->TransferReply(reference + "CTR" + std::string(20, ' ') + c.status +
                         "  5555555555554444/00002000 840AP1234 Z\r\n");
    const std::string approved = File(ProcFetch(BatchBase) + "A.000");
    std::filesystem::remove(approved);
    EXPECT_EQ(Request("\"Bb\""), "YCOMPLETE");
    EXPECT_TRUE(host_->TransferComplete());
    std::vector<std::string> stamped;
    BatchFileReader reader(approved);
    BatchValues v;
    while (reader.Next(v, true))
        if (v.size() > 25) stamped.push_back(test::ClearValues(v)[3] + " " + LeftText(v[25], 1));
    EXPECT_EQ(stamped, std::vector<std::string>{"5555555555554444 " + std::string(1, c.stored)});
}

INSTANTIATE_TEST_SUITE_P(Replies, Proc23Verdict, ::testing::ValuesIn(kProc23Verdicts),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// "Bb" on a copy whose processor ("j") has no reply-file step: the reply
// file arrives over the transfer entry's line, but nothing can match it.
// The run ends (bounded: the engine runs in a child that is killed when it
// overstays), answers its own end answer, and both waiting records still
// wait, once each; nothing is stamped.
TEST_F(BatchFileAcceptance, Proc23NoReplyStepRunEndsAndTheRecordsWait) {
    Configure('A');
    test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
    test::SetInstallValue(File("NORVALEX.SET"), 11, "j");
    test::ReplaceLine(File("NORVALEX.SET"), 6,
                      R"("","","","","","","","","","","","","","","","j","j","","MER001ABCDEFGHIJAM54321840","","","")");
    // Option letter "Y": j's line sends an acknowledgement at once on a
    // line that stays open, as the transfer's receive needs.
    test::SetLineValue(File("NORVALEX.SET"), 17, 5, "Y");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const size_t group = rec.find("\"CREDIT\",\"Cj\"");
    ASSERT_NE(group, std::string::npos);
    rec.insert(rec.find("\"END\"", group), "\"B4\",\"A:Bb 00\"\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(MerchantProcessor + 3), 'j');
    const std::string waitingFile = ProcFetch(DataPath) + MessageText(500);
    const std::string base = ProcFetch(BatchBase);
    test::WriteFile(waitingFile, kProc23Waiting);
    host_->TransferReply(Proc23Ctr("5555555555554444", "00002000"));
    ResetEngineForTests();

    const std::string work = dir.path();
    const std::string answerFile = File("bb.answer");
    const std::string log = File("bb.log");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0) ::_exit(126);
        ::dup2(err, 2);
        ResetEngineForTests();
        if (test::SendRequest("\"I1\",\"-XF -E" + work + "\"").result != 0) ::_exit(125);
        test::WriteFile(answerFile, test::SendRequest("\"Bb\"").text);
        ::_exit(0);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the results run did not end";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::ReadFile(log);
    EXPECT_EQ(test::ReadFile(answerFile), "YCOMPLETE");
    EXPECT_TRUE(host_->TransferComplete());
    const std::string left = test::ReadFile(waitingFile);
    for (const char* a : {"4111111111111111", "5555555555554444"}) {
        const size_t at = left.find(a);
        EXPECT_NE(at, std::string::npos) << a << " no longer waits";
        if (at != std::string::npos) EXPECT_EQ(left.find(a, at + 1), std::string::npos) << a << " waits twice";
    }
    for (const char* letter : {"A", "j"}) {
        const std::string name = File(base + letter + ".000");
        if (!std::filesystem::exists(name)) continue;
        const std::string approved = test::ReadFile(name);
        for (const char* a : {"4111111111111111", "5555555555554444"})
            EXPECT_EQ(approved.find(a), std::string::npos) << a << " stamped into " << letter;
    }
}

}  // namespace

namespace {

using namespace nvx;

// "ST" on an empty batch through the entry: the settlement program finds
// nothing to settle (no records counted) before it starts the letter's
// exchange, so the module writes no transmit file and the host hears
// nothing; the caller is told "NOTHING SETTLED". The file of an empty
// settlement, its trailer alone, is the module's answer when it is asked
// (`BatchFileSettle.EmptyBatchGivesTheFileTrailerAlone`).
TEST_F(BatchFileAcceptance, Proc23EmptyBatchIsNotSettledAndNothingIsWritten) {
    ConfigureSettlingMerchant();
    StartOrFail("-XF");
    EXPECT_EQ(Request("\"ST\""), "NNOTHING SETTLED");
    EXPECT_FALSE(std::filesystem::exists(ProcFetch(DataPath) + MessageText(501)));
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_FALSE(host_->TransferComplete());
    // The settlement program's own refusal, not a failed start of A's file.
    EXPECT_NE(LogsAndTraces().find("Not Settled "), std::string::npos);
}

}  // namespace
namespace {

using namespace nvx;

// Two merchants on A through the entry: the second sale names merchant
// "0002" in its first field (a field the authorization never sends), is
// taken under that merchant's settings file, and carries addendum text.
// "ST" has the module write one batch per merchant, the second sale with
// its addendum, as the golden file written from the record tables; the
// host's check of the file counts no deviation.
TEST_F(BatchFileAcceptance, Proc23TwoMerchantsGiveTwoBatchesAsTheGoldenFile) {
    ConfigureSettlingMerchant();
    test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ZIP ACT EXP AMT cmO am2 ad2 ad3 ad4")");
    std::string scr = test::ReadFile(File("NORVALEX.SCR"));
    for (const char* tag : {"ad2", "ad3", "ad4"})
        scr += std::string("\"") + tag + "\",\"Addendum\",\"1\",\"-1\",\"40\",\"0\"\r\n";
    test::WriteFile(File("NORVALEX.SCR"), scr);
    // Merchant 0002 keeps the same settings as the first.
    test::WriteFile(File("NORV0002.SET"), test::ReadFile(File("NORVALEX.SET")));
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(Request("\"C1\",\"\",\"4111111111111111\",\"3012\",\"75.00\",\"INV1\""), "Y654321");
    ASSERT_EQ(Request("\"C1\",\"~0002~\",\"4111111111111111\",\"3012\",\"80.00\",\"INV2\",\"LINE ONE\","
                      "\"LINE TWO\",\"\",\"\""),
              "Y654322");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) EXPECT_TRUE(m.checkOk) << peers::ShowControls(m.raw);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const std::string file = test::ReadFile(ProcFetch(DataPath) + MessageText(501));
    EXPECT_EQ(peers::RecordKinds(file),
              (std::vector<std::string>{"TBH", "TAB", "TBT", "TBH", "TAB", "TAA", "TBT", "TFS"}));
    EXPECT_EQ(file, test::GoldenBytes("A", "settlement_st_two_merchants.txt"));
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    EXPECT_EQ(host_->TransferredFile(), file);
    EXPECT_EQ(ApprovedLines(), 0u);
}

}  // namespace

namespace {

using namespace nvx;

// "Bb" on a copy installed for processor "9": its reply lines begin with
// the nine-character reference that the batch record carries in its
// second field. The line for the second record stamps it into "A.000"
// once, the first waits once, and a rerun adds nothing; the run's end
// answer reads whole on every run, though "9" turns a coded reply around
// in these runs.
TEST_F(BatchFileAcceptance, Proc23NineResultsStampOnceAndAnswerWhole) {
    Configure('9');
    test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
    test::SetInstallValue(File("NORVALEX.SET"), 11, "9");
    test::ReplaceLine(File("NORVALEX.SET"), 6,
                      R"("","","","","","","","","","","","","","","","9","9","","MER001ABCDEFGHIJAM54321840","","","")");
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(MerchantProcessor + 3), '9');
    const std::string waitingFile = ProcFetch(DataPath) + MessageText(500);
    test::WriteFile(waitingFile,
                    "\"C1\",\"\",\"REF000001\",\"4111111111111111\",\"3012\",\"12.34\"\r\n"
                    "\"C1\",\"\",\"REF000002\",\"5555555555554444\",\"3012\",\"20.00\"\r\n");
    host_->TransferReply(
        peers::CtrLine(peers::CreditRequest{"REF000002", "5555555555554444", "00002000", true}, true, "840", "AP1234") +
        "\r\n");
    const std::string approved = File(ProcFetch(BatchBase) + "A.000");
    std::filesystem::remove(approved);
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(Request("\"Bb\""), "YCOMPLETE") << "run " << run;
        EXPECT_TRUE(host_->TransferComplete()) << "run " << run;
        std::vector<std::string> stamped;
        if (std::filesystem::exists(approved)) {
            BatchFileReader reader(approved);
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 3) stamped.push_back(test::ClearValues(v)[3]);
        }
        EXPECT_EQ(stamped, std::vector<std::string>{"5555555555554444"}) << "run " << run;
        const std::string left = test::ReadFile(waitingFile);
        const size_t at = left.find("REF000001");
        EXPECT_NE(at, std::string::npos) << "run " << run;
        if (at != std::string::npos) EXPECT_EQ(left.find("REF000001", at + 1), std::string::npos);
        EXPECT_EQ(left.find("REF000002"), std::string::npos) << "run " << run;
    }
    EXPECT_EQ(LogsAndTraces().find("5555555555554444"), std::string::npos);
}

}  // namespace

namespace {

using namespace nvx;

// Industry class 4 (type "I"): the merchant names itself in request field 0
// of every request - the designation of its settings file ("ALEX" for
// NORVALEX.SET), in the form's first field, tagged "CMM" as the setup
// reread knows it. The forms of such an installation begin with that
// field, the settlement "ST" included; no shipped form is a type-"I" one,
// so the test writes them. A sale that puts the account where the merchant
// belongs is refused before the host, as is an "ST" that names no merchant
// (the batch stays); the named sale is approved and stored, and "ST"
// writes the class's detail (field 0 and field 1 as the description) as
// the golden file. The "CM" fields never go to the authorization host.
TEST_F(BatchFileAcceptance, Proc23Class4MerchantNamedInFieldZeroSettlesAsTheGolden) {
    ConfigureSettlingMerchant('A', "MER001ABCDEFGHIJAM54321840XXXXXXREF0000001CLSLDG001");
    SetIndustryType("I", "I");
    test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,CMM CMO ACT EXP AMT")");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string st = "\"A:ST SETTLEMENT\"";
    ASSERT_NE(rec.find(st), std::string::npos);
    rec.replace(rec.find(st), st.size(), "\"A:ST SETTLEMENT,CMM\"");
    test::WriteFile(File("NORVALEX.REC"), rec);
    test::WriteFile(File("NORVALEX.SCR"), test::ReadFile(File("NORVALEX.SCR")) +
                                              "\"CMM\",\"Merchant\",\"1\",\"1\",\"4\",\"0\"\r\n"
                                              "\"CMO\",\"Reference\",\"1\",\"0\",\"12\",\"0\"\r\n");
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(IndustryClass), Industry::Cruise);

    EXPECT_EQ(Request("\"C1\",\"4111111111111111\",\"3012\",\"75.00\""), "NINVALID REQUEST");
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedLines(), 0u);

    ASSERT_EQ(Request("\"C1\",\"ALEX\",\"CABIN 12\",\"4111111111111111\",\"3012\",\"75.00\""), "Y654321");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].checkOk) << peers::ShowControls(messages[0].raw);
    EXPECT_EQ(ApprovedLines(), 1u);

    EXPECT_EQ(Request("\"ST\""), "NINVALID REQUEST");
    EXPECT_EQ(ApprovedLines(), 1u);

    const std::string answer = Request("\"ST\",\"ALEX\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(ApprovedLines(), 0u);
    const std::string file = test::ReadFile(ProcFetch(DataPath) + MessageText(501));
    const std::string golden = test::GoldenBytes("A", "settlement_st_class4_one_sale.txt");
    ASSERT_EQ(file.size(), golden.size());
    for (size_t at = 0; at < golden.size(); at += 200)
        EXPECT_EQ(file.substr(at, 200), golden.substr(at, 200)) << "record " << at / 200 + 1;
    peers::DeviationLog log;
    EXPECT_EQ(peers::CheckSettlementFile(file, log), 0) << log.Shown();
    EXPECT_EQ(host_->TransferredFile(), file);
    EXPECT_EQ(host_->Messages().size(), 1u);
}

}  // namespace
