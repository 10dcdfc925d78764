// The checking data-file host over a real line (a socat pty cable): the
// lines of host "d"'s data file, as the module builds them and as the
// golden file gives them, pass its tables; a total line whose counts or net
// disagree with the details, a line one column short and a stray line are
// deviations; "results" answers a result line per detail and the total
// line, which the module's import reads back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hosts/data_file/data_file_hosts.h"
#include "peers/hosts/data_file/data_file_host.h"
#include "peers/socat_pty.h"
#include "support/eventually.h"
#include "support/golden_bytes.h"

namespace {

constexpr const char* kPeerItem = "DM123456ST0001";

class DataFileHostPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        host_ = std::make_unique<peers::DataFileHost>(kPeerItem, script_);
        ASSERT_TRUE(host_->ServeLine(cable_.second()));
        fd_ = peers::OpenRawDevice(cable_.first());
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        host_->Stop();
        if (fd_ >= 0) ::close(fd_);
    }
    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
        }
    }
    // Reads what the host answers until it holds `until`.
    std::string ReadUntil(const std::string& until) {
        std::string got;
        test::Eventually([&] {
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            return got.find(until) != std::string::npos;
        });
        return got;
    }
    size_t LinesSeen() { return host_->Lines().size(); }
    peers::SocatPty cable_;
    std::vector<std::string> script_;
    std::unique_ptr<peers::DataFileHost> host_;
    int fd_ = -1;
};

TEST_F(DataFileHostPeer, TheGoldenFilePassesAndResultsComeBackForTheImport) {
    host_ = nullptr;
    script_ = {"silent", "silent", "silent", "silent", "silent", "results"};
    host_ = std::make_unique<peers::DataFileHost>(kPeerItem, script_);
    ASSERT_TRUE(host_->ServeLine(cable_.second()));
    Send(test::GoldenBytes("d", "data_file_credit_and_sale.txt"));
    const std::string answer = ReadUntil("B 000002\r");
    EXPECT_EQ(host_->DeviationText(), "");
    EXPECT_EQ(LinesSeen(), 6u);
    // The result lines are what the import reads: key, account, amount with
    // its decimals, expiry and the host's answer.
    const std::string first = answer.substr(0, answer.find('\r'));
    nvx::datafile::ResultLine r;
    ASSERT_TRUE(nvx::datafile::ParseResultLine(nvx::datafile::Host::D, first, r));
    EXPECT_EQ(r.key, "INV1            ");
    EXPECT_EQ(r.account, "4111111111111111");
    EXPECT_EQ(r.amount, "00010.00");
    EXPECT_EQ(r.expiryYear + r.expiryMonth, "3012");
    EXPECT_EQ(r.answer, "APPROV      00000Y          ");
}

TEST_F(DataFileHostPeer, LinesThatBreakTheTablesAreDeviations) {
    const std::string golden = test::GoldenBytes("d", "data_file_credit_and_sale.txt");
    std::string bad = golden;
    // The net of the total line says 1400 instead of 1500.
    const size_t b = bad.find("\rB ") + 1;
    bad.replace(b + 37, 9, "000001400");
    // The first detail line loses its last column.
    const size_t c = bad.find("\rC ") + 1;
    bad.erase(c + 79, 1);
    Send(bad + "STRAY\r");
    test::Eventually([&] { return LinesSeen() == 7u; });
    const auto d = host_->Deviations();
    ASSERT_EQ(d.size(), 3u) << host_->DeviationText();
    EXPECT_EQ(d[0].field, "width");
    EXPECT_EQ(d[1].field, "net 38-46");
    EXPECT_EQ(d[2].field, "kind");
}

}  // namespace
