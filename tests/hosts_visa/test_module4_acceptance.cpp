// Module 4 the way a merchant's terminal uses it: the demonstration copy's
// first merchant switched to processor "4", started by a real "I1", sales
// sent through D32NXProcess to the checking card host (module 4's table)
// over loopback TCP. After every scenario the host has seen no deviation.
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "hosts_visa/golden_message.h"
#include "hosts_visa/visa_setup.h"
#include "peers/fast_clock.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kCard = "4111111111111111";
const std::string kFs(1, '\x1c');

std::string KeyedSale() {
    return "\"C1\",\"<CMN>JOHN DOE\",\"" + kCard + "\",\"3012\",\"75.00\",\"123\",\"62701\"";
}

class Module4Acceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
    }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(host_->DeviationCount(), 0) << Deviations();
        }
        const std::string trace = CommsTraceFileName();
        if (!trace.empty() && std::filesystem::exists(trace)) {
            const std::string text = test::ReadFile(trace);
            EXPECT_EQ(text.find(kCard), std::string::npos);
            EXPECT_EQ(text.find("A0491 123"), std::string::npos);
        }
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void Host(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '4';
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        ASSERT_TRUE(test::visa::UseVisaProcessor(
            File("NORVALEX.SET"), "4", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        // The sale's host transaction code comes from the shipped record
        // file's group of processor 4 on the mail-order screen ("C4M").
    }
    std::string Deviations() {
        std::string out;
        for (const auto& d : host_->Deviations())
            out += d.message + " " + d.field + ": expected " + d.expected + ", got " + d.got + "\n";
        return out;
    }
    std::vector<BatchValues> Approved() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") out.push_back(v);
        return out;
    }
    std::string FirstBlock() {
        const std::string in = host_->Received();
        const size_t stx = in.find('\x02');
        if (stx == std::string::npos) return std::string();
        const size_t end = in.find('\x03', stx);
        if (end == std::string::npos || end + 1 >= in.size()) return std::string();
        return in.substr(stx, end + 2 - stx);
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::VisaHost> host_;
};

// "0", FS, "AP123456", FS, "A049M": approved with the code and the
// card-verification result; the request is the golden message written from
// module 4's record table.
TEST_F(Module4Acceptance, ApprovalShowsTheCodeAndTheCvvResult) {
    Host({"approve:123456:M"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    // The host's "0" status in front of a sale's approval is the module's
    // status conversion (operation 14): the answer flag "P".
    EXPECT_EQ(answer, "P123456 CVVM");
    EXPECT_EQ(Approved().size(), 1u);
    const std::string golden = test::GoldenMessage(std::string(NVX_TEST_SOURCE_DIR) +
                                                   "/../golden/hosts/visa/module4_keyed_sale.txt");
    ASSERT_GT(golden.size(), 50u);
    EXPECT_EQ(FirstBlock(), golden);
}

// An approval code of three characters ("AP" and one digit) is no approval.
TEST_F(Module4Acceptance, ShortApprovalCodeDeclines) {
    Host({"approve:1"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_TRUE(Approved().empty());
}

}  // namespace
