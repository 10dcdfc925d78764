// Processor "q" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, the demonstration's first merchant on
// processor "q". Sales under the floor limit are approved on the terminal;
// "ST" writes the settlement file and its SAVE copy and sends nothing: the
// merchant's host link points at a loopback listener that must see no
// connection.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/tcp_host.h"
#include "support/file_contents.h"
#include "support/files_beside.h"
#include "support/fill_while_writing.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

// A listening socket on loopback that nobody is meant to reach.
class QuietListener {
  public:
    QuietListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~QuietListener() { ::close(fd_); }
    int port() const { return port_; }
    // Whether some connection reached the listener.
    bool Reached() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class QAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        Configure();
    }
    void Configure(int port = 0) {
        if (port == 0) port = listener_.port();
        test::SetInstallValue(File("NORVALEX.SET"), 11, "q");
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","q","q","ABCDEFGH123456","QSECTION2TEXT1","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(port) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    // Sales of the open batch that stand approved: the status value of a
    // record's second line begins with "A".
    size_t ApprovedSales() {
        size_t n = 0;
        std::istringstream in(test::ReadFile(File("NORVALEV.000")));
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("\"C1\",", 0) != 0) continue;
            std::string second;
            std::getline(in, second);
            const size_t at =
                second.find("\",\"", second.find("\",\"", second.find("\",\"") + 3) + 3);
            n += at != std::string::npos && second.compare(at + 3, 1, "A") == 0 ? 1 : 0;
        }
        return n;
    }
    void TearDown() override {
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    peers::FastClock fast_{10};
    QuietListener listener_;
};

// "ST" writes the file and its SAVE copy (mode 0600) equal to the golden
// file, closes the batch into history and answers "Y"; with the SAVE
// directory blocked by a file it refuses the settlement naming the file it
// could not open, writes nothing and keeps the batch open. The two floor-limit sales are settled as they were stored,
// approved, whatever came between them and the settlement: a new start of
// the engine, or a credit sale that went out on the line, which q refused
// and stored refused (it goes nowhere near the file). The settlement itself
// reaches no host.
struct SettleCase {
    const char* name;
    const char* lineSale;  // "before" or "after" the floor sales; empty: none
    bool restart;          // "I1" again between the sales and "ST"
    bool blockSave;
    const char* answer;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class QSettlement : public QAcceptance, public ::testing::WithParamInterface<SettleCase> {
  protected:
    // The sales of the batch files matching pick, as "amount status-letter"
    // in the order they were stored.
    std::vector<std::string> Sales(bool (*pick)(const std::string& ext)) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALEV.", 0) == 0 && pick(e.path().extension().string()))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> out;
        for (const std::string& name : names) {
            BatchFileReader reader(name, File(name));
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "C1") out.push_back(v[3] + " " + LeftText(v[25], 1));
        }
        return out;
    }
    static bool OpenBatch(const std::string& ext) { return ext == ".000"; }
    // The month archives that a settlement closes the batch into.
    static bool History(const std::string& ext) {
        return ext != ".000" && ext.size() == 4 && std::isdigit(static_cast<unsigned char>(ext[1]));
    }
};

TEST_P(QSettlement, WritesTheStoredApprovalsAndSendsNothing) {
    const SettleCase& c = GetParam();
    const std::string line = c.lineSale;
    peers::BlockHost block;
    block.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 654321"));
    peers::TcpHost host([&](const std::string& in) { return block.Feed(in); });
    host.Start();
    if (!line.empty()) Configure(host.port());
    if (c.blockSave) test::WriteFile(File("SAVE"), "not a directory");
    StartOrFail("");
    const std::string lineSale = "\"C1\",\"4111111111111111\",\"3012\",\"9500.00\"";
    std::vector<std::string> stored;
    if (line == "before") {
        ASSERT_EQ(LeftText(Request(lineSale), 1), "N");
        stored.push_back("9500.00 N");
    }
    for (const std::string amount : {"12.50", "30.25"}) {
        ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012\",\"" + amount + "\""), 1),
                  "Y")
            << amount;
        stored.push_back(amount + " A");
    }
    if (line == "after") {
        ASSERT_EQ(LeftText(Request(lineSale), 1), "N");
        stored.push_back("9500.00 N");
    }
    if (c.restart) {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        StartOrFail("");
    }
    const size_t frames = block.Frames().size();
    ASSERT_EQ(frames, line.empty() ? 0u : 1u);
    const int accepted = host.Accepted();

    EXPECT_EQ(Request("\"ST\""), c.answer);
    EXPECT_FALSE(listener_.Reached());
    EXPECT_EQ(block.Frames().size(), frames);
    EXPECT_EQ(host.Accepted(), accepted);
    host.Stop();
    const std::vector<std::string> none;
    EXPECT_EQ(Sales(&OpenBatch), c.blockSave ? stored : none);
    EXPECT_EQ(Sales(&History), c.blockSave ? none : stored);
    if (c.blockSave) {
        EXPECT_FALSE(std::filesystem::exists(File("ABCDEFGH.001")));
        EXPECT_TRUE(test::FilesBeside(File("ABCDEFGH.001")).empty());
        return;
    }
    const std::string golden = test::GoldenBytes("q", "settlement_st_two_sales.txt");
    ASSERT_EQ(golden.size() % 132, 0u);
    for (const std::string name : {"ABCDEFGH.001", "SAVE/ABCDEFGH.001"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::ReadFile(File(name)), golden);
        struct stat st {};
        ASSERT_EQ(::stat(File(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

constexpr const char* kSettled = "YSettlement APPROVED : OK NO SETTLEMENT NEEDED000001";
constexpr const char* kSaveBlocked =
    "NSETTLEMENT REFUSED - ABCDEFGH.001 not opened: Not a directory";

INSTANTIATE_TEST_SUITE_P(
    Cases, QSettlement,
    ::testing::Values(SettleCase{"written", "", false, false, kSettled},
                      SettleCase{"written_after_a_restart", "", true, false, kSettled},
                      SettleCase{"refused_line_sale_after", "after", false, false, kSettled},
                      SettleCase{"refused_line_sale_before", "before", false, false, kSettled},
                      SettleCase{"refused_line_sale_after_a_restart", "after", true, false,
                                 kSettled},
                      SettleCase{"unwritable", "", false, true, kSaveBlocked},
                      SettleCase{"unwritable_after_a_restart", "", true, true, kSaveBlocked}),
    [](const ::testing::TestParamInfo<SettleCase>& i) { return std::string(i.param.name); });

// The disk fills while "ST" writes the file and its SAVE copy: the file has
// its first record, the copy none. The settlement is refused, the batch
// stays open byte for byte, neither file stands under its name and none is
// left beside it; once there is room again "ST" writes both whole and
// closes the batch.
TEST_F(QAcceptance, ADiskThatFillsDuringTheFileRefusesTheSettlement) {
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        for (const std::string amount : {"12.50", "30.25"})
            ASSERT_EQ(
                LeftText(Request("\"C1\",\"4111111111111111\",\"3012\",\"" + amount + "\""), 1),
                "Y")
                << amount;
        const std::string batch = File("NORVALEV.000");
        const std::string kept = test::ReadFile(batch);
        const std::string answer = test::FillWhileWriting::During(
            fs, test::FillWhileWriting::When::NextBlock,
            {File("ABCDEFGH.001"), File("SAVE/ABCDEFGH.001")}, [&] { return Request("\"ST\""); });
        // Refused with what failed: the file, by its name, and the system's reason.
        EXPECT_EQ(answer.rfind("NSETTLEMENT REFUSED - ", 0), 0u) << answer;
        EXPECT_NE(answer.find(" not written: No space left on device"), std::string::npos) << answer;
        EXPECT_TRUE(test::ReadFile(batch) == kept) << "the batch changed";
        for (const std::string name : {"ABCDEFGH.001", "SAVE/ABCDEFGH.001"})
            test::ExpectNothingUnderOrBeside(File(name));
        fs.Free();
        EXPECT_EQ(Request("\"ST\""), kSettled);
        const std::string golden = test::GoldenBytes("q", "settlement_st_two_sales.txt");
        for (const std::string name : {"ABCDEFGH.001", "SAVE/ABCDEFGH.001"})
            EXPECT_EQ(test::ReadFile(File(name)), golden) << name;
    });
}

// The file holds a sale's amount in the detail's seven places and the
// batch total in the batch trailer's nine (and the file trailer's eleven),
// each with its sign over-punched on its last digit. The sales are
// approved on the terminal, the Visa range's floor limit raised to its
// widest (99,999, so 99,999.00 a sale) and the merchant's largest amount
// out of the way: a hundred sales of 99,999.00 and one of 99.99 write the
// file with every place of the batch trailer taken, its last records as
// the golden ones; a last sale of 100.00 (10,000,000.00 in all) refuses the
// settlement, where the trailer used to carry "00000000{". No sale under
// the floor limit reaches the detail's seven places, so they are proven on
// a stored sale whose status says it settles for 99,999.99 (every place
// taken, the whole file as the golden one) or for one cent more. A refusal
// writes no file and leaves the batch byte for byte.
struct QWidthCase {
    const char* name;
    std::vector<std::string> sales;
    const char* settlesFor;  // the first sale's stored status amount; empty: as approved
    const char* golden;      // empty: refused
    size_t goldenRecords;    // the file's last records the golden holds; 0: the whole file
};

void PrintTo(const QWidthCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> HundredAnd(const std::string& last) {
    std::vector<std::string> sales(100, "99999.00");
    sales.push_back(last);
    return sales;
}

class QFileWidth : public QAcceptance, public ::testing::WithParamInterface<QWidthCase> {};

TEST_P(QFileWidth, WidestFiguresAreWrittenAndOneCentMoreIsRefused) {
    const QWidthCase& c = GetParam();
    std::string ranges = test::ReadFile(File("NORVALEX.BIN"));
    const std::string floor = "\"VISA CREDIT\",\"50\"";
    const size_t at = ranges.find(floor);
    ASSERT_NE(at, std::string::npos);
    ranges.replace(at, floor.size(), "\"VISA CREDIT\",\"99999\"");
    test::WriteFile(File("NORVALEX.BIN"), ranges);
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("");
    for (const std::string& amount : c.sales)
        ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012\",\"" + amount + "\""), 1),
                  "Y")
            << amount;
    const std::string batch = File("NORVALEV.000");
    if (*c.settlesFor != '\0') {
        std::string held = test::ReadFile(batch);
        const std::string status = "\"A1250\"";
        const size_t first = held.find(status);
        ASSERT_NE(first, std::string::npos) << held;
        held.replace(first, status.size(), "\"A" + std::string(c.settlesFor) + "\"");
        test::WriteFile(batch, held);
    }
    const std::string kept = test::ReadFile(batch);
    const std::string answer = Request("\"ST\"");
    EXPECT_FALSE(listener_.Reached());
    if (*c.golden == '\0') {
        EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
        EXPECT_EQ(test::ReadFile(batch), kept);
        for (const std::string name : {"ABCDEFGH.001", "SAVE/ABCDEFGH.001"})
            test::ExpectNothingUnderOrBeside(File(name));
        return;
    }
    EXPECT_EQ(answer, kSettled);
    const std::string golden = test::GoldenBytes("q", c.golden);
    ASSERT_EQ(golden.size() % 132, 0u);
    for (const std::string name : {"ABCDEFGH.001", "SAVE/ABCDEFGH.001"}) {
        SCOPED_TRACE(name);
        const std::string file = test::ReadFile(File(name));
        // File and batch headers, a detail and its addendum for each sale,
        // the two trailers.
        ASSERT_EQ(file.size(), (4 + 2 * c.sales.size()) * 132);
        EXPECT_EQ(c.goldenRecords == 0 ? file : file.substr(file.size() - c.goldenRecords * 132),
                  golden);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, QFileWidth,
    ::testing::Values(
        QWidthCase{
            "widest_detail", {"12.50", "30.25"}, "9999999", "settlement_st_widest_detail.txt", 0},
        QWidthCase{"detail_one_cent_more", {"12.50", "30.25"}, "10000000", "", 0},
        QWidthCase{"widest_total", HundredAnd("99.99"), "", "settlement_st_widest_total_end.txt",
                   4},
        QWidthCase{"total_one_cent_more", HundredAnd("100.00"), "", "", 0}),
    [](const ::testing::TestParamInfo<QWidthCase>& i) { return std::string(i.param.name); });

// A credit sale above the floor limit goes out on the merchant's line, and
// module q authorizes nothing there: whatever the line answers, however it
// is worded, refuses the sale and stores no approval. A sale under the floor
// limit is still approved on the terminal without the line.
class QLineReply : public QAcceptance, public ::testing::WithParamInterface<const char*> {};

TEST_P(QLineReply, RefusesWhatTheLineAnswers) {
    peers::BlockHost block;
    block.AnswerNext(std::string(1, peers::kAck) + peers::Frame(GetParam()));
    peers::TcpHost line([&](const std::string& in) { return block.Feed(in); });
    line.Start();
    Configure(line.port());
    StartOrFail("");
    const std::string answer = Request("\"C1\",\"4111111111111111\",\"3012\",\"9500.00\"");
    line.Stop();
    ASSERT_EQ(block.Frames().size(), 1u) << answer;
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(ApprovedSales(), 0u) << test::ReadFile(File("NORVALEV.000"));

    const std::string local = Request("\"C1\",\"4111111111111111\",\"3012\",\"12.50\"");
    EXPECT_EQ(LeftText(local, 1), "Y") << local;
    EXPECT_EQ(block.Frames().size(), 1u);
    EXPECT_EQ(ApprovedSales(), 1u) << test::ReadFile(File("NORVALEV.000"));
}

INSTANTIATE_TEST_SUITE_P(Replies, QLineReply,
                         ::testing::Values("APPROVED 654321", "AUTH NO 654321", "OK", "0APPROVED",
                                           "ACCEPTED", "NOT APPROVED", "REFER TO ISSUER"));

}  // namespace
