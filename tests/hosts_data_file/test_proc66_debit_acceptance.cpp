// Processor "l" on the debit link the way a merchant's terminal uses it: a
// demonstration copy started by a real "I1", the installation's debit
// processor and the debit entry on "l", its line on the checking host over
// loopback TCP. The debit sale "D1" of the shipped group "Dl" goes to the
// host as the one golden message; the host's code at places 46-48 decides,
// and only an approval leaves a batch line.
#include <filesystem>
#include <memory>

#include "batch/batch_helpers.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/data_file_auth/auth_host.h"
#include "support/golden_bytes.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr const char* kLAccItem = "LSTORE0001";
const std::string kLAccAccount = "4761739001010119";
const std::string kLAccTrack = kLAccAccount + "=2512101987654321";
const std::string kLAccBlock = "5EC0DE5EC0DE5EC0";

struct LAccCase {
    const char* name;
    const char* action;
    const char* flag;
    const char* shown;  // in the answer; "NO ANSWER" stands for message 104
    size_t approved;    // approved debit lines afterwards
    size_t refused;     // lines that keep the host's refusal (status "N")
};

void PrintTo(const LAccCase& c, std::ostream* os) { *os << c.name; }

class LDebitAcceptance : public fixed_check_test::HostAcceptance, public ::testing::WithParamInterface<LAccCase> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    // The first merchant's setup item is the one the message header
    // carries; the debit entry has an item of its own.
    void Prepare(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::DataFileAuthHost>(kLAccItem);
        host_->Script(script);
        UseHost(host_->port(), 'l', kLAccItem, "R");
        test::SetInstallValue(File("NORVALEX.SET"), 12, "l");
        test::ReplaceLine(
            File("NORVALEX.SET"), 8,
            R"("DEBIT","","0","","","0","","","0","","","0","","","","l","l","DEBIT~LDEBIT","DEBIT1TERM0055","","","")");
        StartOrFail("-XF");
    }
    // A caller with a PIN pad of its own: the form's amount, then the total,
    // the account, an empty field, the track and the PIN block.
    std::string LAccSale() const {
        return "\"D1\",\"75.00\",\"75.00\",\"" + kLAccAccount + "\",\"\",\"" + kLAccTrack + "\",\"" + kLAccBlock +
               "\"";
    }
    // The debit lines of every batch file of the directory: how many are
    // approved, how many keep a refusal, and how many there are.
    struct LAccLines {
        size_t approved = 0, refused = 0, all = 0;
    };
    LAccLines LAccDebitLines() {
        LAccLines n;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALE", 0) != 0 || e.path().extension() != ".000") continue;
            BatchFileReader reader(e.path().string());
            BatchValues v;
            while (reader.Next(v, true)) {
                if (v.size() <= 25 || v[0] != "D1") continue;
                ++n.all;
                if (LeftText(v[25], 1) == "A") ++n.approved;
                if (v[25] == "N") ++n.refused;
            }
        }
        return n;
    }
    std::unique_ptr<peers::DataFileAuthHost> host_;
};

TEST_P(LDebitAcceptance, DebitSaleGoesAsTheGoldenMessage) {
    const LAccCase& c = GetParam();
    Prepare({c.action});
    const std::string answer = Request(LAccSale());
    EXPECT_EQ(LeftText(answer, 1), c.flag) << peers::ShowControls(answer);
    const std::string shown = std::string(c.shown) == "NO ANSWER" ? MessageText(104) : c.shown;
    EXPECT_NE(answer.find(shown), std::string::npos) << peers::ShowControls(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << peers::ShowControls(answer);
    EXPECT_EQ(peers::ShowControls(requests[0]),
              peers::ShowControls(test::GoldenBytes("l", "debit_sale_request.txt")));
    // The batch keeps the host's refusal of an answered sale as a refused
    // line, never as a sale; a sale nobody answered leaves nothing.
    const LAccLines lines = LAccDebitLines();
    EXPECT_EQ(lines.approved, c.approved);
    EXPECT_EQ(lines.refused, c.refused);
    EXPECT_EQ(lines.all, c.approved + c.refused);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(host_->BadFrames(), 0);
    const std::string logs = LogsTracesAndFiles();
    for (const std::string& secret : {kLAccAccount, kLAccTrack, kLAccBlock})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

const LAccCase kLAccCases[] = {
    // The reply's text from place 61 on is the clerk's.
    {"Approved", "approve:A12345", "Y", "A12345", 1, 0},
    {"Declined", "decline:INSUFFICIENT FUNDS", "N", "INSUFFICIENT FUNDS", 0, 1},
    {"Silence", "silent", "N", "NO ANSWER", 0, 0},
    {"AckOnly", "ack", "N", "", 0, 0},
    {"Garbage", "garbage", "N", "", 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Host, LDebitAcceptance, ::testing::ValuesIn(kLAccCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
