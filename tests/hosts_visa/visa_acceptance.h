// The started engine of the Visa-format acceptance tests and the checking
// card host it talks to, over either of the merchant's links: loopback TCP,
// or a serial line (two pseudo-terminals joined by socat, the engine's COM1
// on one end, a Hayes modem with the card host behind it on the other).
// After every scenario the host has seen no deviation from its tables and
// no file the engine wrote keeps the card number or the verification value.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/comms_trace.h"
#include "hosts_visa/golden_message.h"
#include "hosts_visa/visa_setup.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/socat_pty.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace test::visa {


inline const std::string kCard = "4111111111111111";
inline const std::string kCvv = "123";

// A keyed sale of the mail-order sale form: the customer's name (marked),
// account, expiry (year and month), amount above the floor limit, the
// verification value and the postal code.
inline std::string KeyedSale(const std::string& amount = "75.00") {
    return "\"C1\",\"<CMN>JOHN DOE\",\"" + kCard + "\",\"3012\",\"" + amount + "\",\"" + kCvv +
           "\",\"62701\"";
}

inline std::string Shown(const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
        if (c == 0x1c)
            out += "<FS>";
        else if (c == 0x1d)
            out += "<GS>";
        else if (c < 0x20)
            out += "<" + std::to_string(c) + ">";
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

enum class Link { Tcp, SerialLine };

inline const char* LinkName(Link l) { return l == Link::Tcp ? "Tcp" : "SerialLine"; }

class VisaAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
    }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(host_->DeviationCount(), 0) << Deviations();
            EXPECT_EQ(host_->BadFrames(), expectedBadFrames_);
        }
        CheckNothingKeepsSecrets();
        nvx::StopCloserThread();
        nvx::closecom();
        if (modem_) modem_->Stop();
        modem_.reset();
        host_.reset();
        nvx::SetModemLines(nullptr);
        if (farEnd_ >= 0) ::close(farEnd_);
        farEnd_ = -1;
        cable_.reset();
        ::unsetenv("NVX_COM1");
        StartedEngine::TearDown();
    }

    // The host with the script, the first merchant on the code, the
    // merchant's link the one asked for.
    void Host(const std::string& code, const std::vector<std::string>& script, Link link = Link::Tcp,
              peers::VisaMerchant merchant = PeerMerchant(),
              const std::string& fixture = "mail_order") {
        ASSERT_TRUE(UseVisaFixture(dir.path(), fixture)) << FixtureDir(fixture);
        ASSERT_TRUE(UseMailOrderForms(File("NORVALEX.REC")));
        host_ = std::make_unique<peers::VisaHost>(merchant, script);
        std::string linkText;
        if (link == Link::Tcp) {
            host_->ServeTcp();
            linkText = "TCP1~127.0.0.1:" + std::to_string(host_->port());
        } else {
            cable_ = std::make_unique<peers::SocatPty>();
            ASSERT_TRUE(cable_->ok()) << cable_->report();
            farEnd_ = peers::OpenRawDevice(cable_->second());
            ASSERT_GE(farEnd_, 0);
            modem_ = std::make_unique<peers::HayesModem>(farEnd_, &wire_);
            // The module's link parameters ask for seven bits and even
            // parity, which the engine makes and strips itself.
            modem_->SetEvenParity(true);
            modem_->SetHost([this](const std::string& in) { return host_->Feed(in); });
            modem_->SetConnectGreeting(std::string(1, peers::kNak));  // the host is ready
            modem_->Start();
            ::setenv("NVX_COM1", cable_->first().c_str(), 1);
            nvx::SetModemLines(&wire_);
            // COM1, the port itself set to eight bits without parity: a
            // pseudo-terminal carries the eighth bit as it is.
            linkText = "1 N";
        }
        // The fixture's first merchant dials 5551234 at 2400 baud on a
        // serial line.
        ASSERT_TRUE(SwitchFirstMerchant(File("NORVALEX.SET"), code, linkText));
    }

    std::string Deviations() {
        std::string out;
        for (const auto& d : host_->Deviations())
            out += d.message + " " + d.field + ": expected " + d.expected + ", got " + Shown(d.got) +
                   "\n";
        return out;
    }

    // The sales of the batch (every line, declined ones too) and the
    // approved ones among them.
    std::vector<nvx::BatchValues> Lines(const std::string& code) { return test::OpenBatchLines(code); }
    std::vector<nvx::BatchValues> Sales() { return Lines("C1"); }
    std::vector<nvx::BatchValues> Approved(const std::string& code = "C1") {
        std::vector<nvx::BatchValues> out;
        for (const nvx::BatchValues& v : Lines(code))
            if (nvx::LeftText(v[25], 1) == "A") out.push_back(v);
        return out;
    }

    // Every file of the working directory (engine log, trace, batch, host
    // message log) keeps neither the card number nor the value.
    void CheckNothingKeepsSecrets() {
        for (const nvx::BatchValues& v : Sales())
            for (std::string f : v) {
                // An approval code may hold the same digits; what is left
                // of the line must not.
                if (!approvalCode_.empty())
                    for (size_t at; (at = f.find(approvalCode_)) != std::string::npos;)
                        f.erase(at, approvalCode_.size());
                EXPECT_EQ(f.find(kCvv), std::string::npos) << f;
            }
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            // The shipped files are what they were; the engine's own files
            // are checked.
            if (std::filesystem::exists(std::filesystem::path(NVX_DATA_DIR) / name) ||
                std::filesystem::exists(std::filesystem::path(NVX_DEMO_DIR) / name))
                continue;
            const std::string text = test::ReadFile(e.path().string());
            // The batch keeps the account scrambled; every log and trace
            // keeps it masked.
            EXPECT_EQ(text.find(kCard), std::string::npos) << name << ": " << Shown(text);
            // The value as the verification groups carry it, and as the
            // request's own field would be stored.
            EXPECT_EQ(text.find("11 " + kCvv), std::string::npos) << name << ": " << Shown(text);
            EXPECT_EQ(text.find("A0491 " + kCvv), std::string::npos) << name << ": " << Shown(text);
            EXPECT_EQ(text.find("\"" + kCvv + "\""), std::string::npos) << name;
        }
        const std::string trace = nvx::CommsTraceFileName();
        if (!trace.empty() && std::filesystem::exists(trace)) {
            const std::string text = test::ReadFile(trace);
            EXPECT_EQ(text.find(kCard), std::string::npos) << "trace";
            EXPECT_EQ(text.find("11 " + kCvv), std::string::npos) << "trace: " << Shown(text);
            EXPECT_EQ(text.find("A0491 " + kCvv), std::string::npos) << "trace: " << Shown(text);
        }
    }

    // No file of the working directory holds the text (a PIN block goes to
    // the host and nowhere else).
    void ExpectNoFileHolds(const std::string& text) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file())
                EXPECT_EQ(test::ReadFile(e.path().string()).find(text), std::string::npos)
                    << e.path().filename().string();
    }

    // The first block the host received, STX to the check character.
    std::string FirstBlock() {
        const std::string in = host_->Received();
        const size_t stx = in.find('\x02');
        if (stx == std::string::npos) return std::string();
        const size_t end = in.find_first_of(std::string("\x03\x17"), stx);
        if (end == std::string::npos || end + 1 >= in.size()) return std::string();
        return in.substr(stx, end + 2 - stx);
    }

    static std::string Golden(const std::string& name) {
        return test::GoldenMessage(std::string(NVX_TEST_SOURCE_DIR) + "/../golden/hosts/visa/" + name);
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::VisaHost> host_;
    int expectedBadFrames_ = 0;
    std::string approvalCode_;  // the host's approval code, when it holds the value's digits

  private:
    std::unique_ptr<peers::SocatPty> cable_;
    int farEnd_ = -1;
    peers::ModemWire wire_;
    std::unique_ptr<peers::HayesModem> modem_;
};

}  // namespace test::visa
