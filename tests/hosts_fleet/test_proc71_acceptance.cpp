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

#include <filesystem>
#include <sstream>

#include "comms/comms.h"
#include "comms/session.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/tcp_host.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"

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
    // Sales still in the open batch.
    size_t OpenSales() {
        size_t n = 0;
        std::istringstream in(test::ReadFile(File("NORVALEV.000")));
        for (std::string l; std::getline(in, l);) n += l.rfind("\"C1\",", 0) == 0 ? 1 : 0;
        return n;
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
// file, closes the batch and answers "Y"; with the SAVE directory blocked by
// a file it answers "N", writes nothing and keeps the batch open. Neither
// run reaches the host.
struct SettleCase {
    const char* name;
    bool blockSave;
    const char* answer;
    size_t openSales;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class QSettlement : public QAcceptance, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(QSettlement, WritesTheFileAndSendsNothing) {
    const SettleCase& c = GetParam();
    if (c.blockSave) test::WriteFile(File("SAVE"), "not a directory");
    StartOrFail("");
    for (const char* amount : {"12.50", "30.25"})
        ASSERT_EQ(
            LeftText(
                Request("\"C1\",\"4111111111111111\",\"3012\",\"" + std::string(amount) + "\""), 1),
            "Y")
            << amount;
    EXPECT_EQ(Request("\"ST\""), c.answer);
    EXPECT_FALSE(listener_.Reached());
    EXPECT_EQ(OpenSales(), c.openSales);
    if (c.blockSave) {
        EXPECT_FALSE(std::filesystem::exists(File("ABCDEFGH.001")));
        EXPECT_FALSE(std::filesystem::exists(File("ABCDEFGH.001.TMP")));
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

INSTANTIATE_TEST_SUITE_P(
    Cases, QSettlement,
    ::testing::Values(SettleCase{"written", false,
                                 "YSettlement APPROVED : OK NO SETTLEMENT NEEDED000001", 0},
                      SettleCase{"unwritable", true, "N", 2}),
    [](const ::testing::TestParamInfo<SettleCase>& i) { return std::string(i.param.name); });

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
