// The UK card host the way a merchant's terminal uses it: a working
// directory made of the shipped data files and the demonstration directory,
// started by a real "I1" in live mode, with the demonstration's Visa and
// Mastercard entries switched to processor "a", the UK card ranges, and the
// host link pointed at the UK card host of tests/peers on loopback TCP.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "peers/fast_clock.h"
#include "peers/hosts/uk/uk_host.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace uk_acceptance {

using namespace nvx;

const std::string kVisa = "4929123456789012";
const std::string kSwitch = "6759001234567890";
const std::string kSolo = "6767001234567890";
const std::string kAmex = "371234567890123";
const std::string kElectron = "4508001234567890";

// The merchant's host setup text: terminal number 7301, type table "00",
// currency GBP at 27-29, the acquirer code at 61-63.
inline std::string HostSetup(const std::string& acquirer) {
    std::string s = "730100";
    s.resize(26, ' ');
    s += "GBP";
    s.resize(60, ' ');
    return s + acquirer;
}

// A sale of the UK form: account, start date (MMYY), expiry (YYMM), amount,
// cash back, issue number, card-not-present mark. The start date comes
// before the expiry: both tags name an expiry, and the later one is the
// expiry the request is checked with.
inline std::string Sale(const std::string& account, const std::string& amount = "25.00",
                        const std::string& cashback = "", const std::string& issue = "",
                        const std::string& start = "", const std::string& expiry = "0512") {
    return "\"C1\",\"" + account + "\",\"" + start + "\",\"" + expiry + "\",\"" + amount +
           "\",\"" + cashback + "\",\"" + issue + "\",\"\"";
}

// A clock that runs ten times faster than the real one from a wall time
// the test sets.
class UkClock : public peers::FastClock {
  public:
    explicit UkClock(int64_t wall) : wall_(wall) {}
    int64_t WallSeconds() override { return wall_ + (MonotonicMs() - 1000000) / 1000; }
    void SetWall(int64_t wall) { wall_ = wall; }

  private:
    std::atomic<int64_t> wall_;
};

class UkAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        Merchant("BMS", "");
        // The UK card ranges replace the shipped ones.
        test::SetLineValue(File("NORVALEX.SET"), 17, 15, "NVXUK");
        test::SetInstallValue(File("NORVALEX.SET"), 11, "a");
    }
    void Merchant(const std::string& acquirer, const std::string& mode) {
        for (int line : {3, 4}) {
            const std::string name = line == 3 ? "VISA" : "MASTERCARD";
            test::ReplaceLine(File("NORVALEX.SET"), line,
                              "\"" + name +
                                  R"(","","0","","","0","","","0","","","0","","","","a","a",")" +
                                  name + "~NVXUK001GB\",\"" + HostSetup(acquirer) +
                                  R"(","","","")");
        }
        // The merchant mode (continuous authority, kiosk) is the merchant's.
        test::SetLineValue(File("NORVALEX.SET"), 2, 20, mode);
    }
    // A working directory started again with the merchant's acquirer and
    // mode and a new host with its script; the batch stays.
    void Fresh(const std::string& acquirer, const std::string& mode,
               const std::vector<std::string>& script) {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        test::StartedEngine::TearDown();
        test::StartedEngine::SetUp();
        platform::SetClock(&fast_);
        test::SetLineValue(File("NORVALEX.SET"), 17, 15, "NVXUK");
        test::SetInstallValue(File("NORVALEX.SET"), 11, "a");
        Merchant(acquirer, mode);
        Host(script);
        StartOrFail("");
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its record
        // tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    static peers::UkTerminal Terminal() { return {"NVXUK001", "GB", "7301"}; }
    void Host(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::UkHost>(Terminal(), script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    std::vector<BatchValues> Sales() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1") out.push_back(v);
        return out;
    }
    size_t Approved() {
        size_t n = 0;
        for (const auto& r : Sales()) n += LeftText(r[25], 1) == "A" ? 1 : 0;
        return n;
    }
    // No log, trace or batch of the working directory holds the card number.
    void NoCardNumberKept(const std::string& account) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = UpperText(e.path().filename().string());
            if (name == "NVXUK.BIN" || name == "DEMOACT.DEM") continue;
            EXPECT_EQ(test::ReadFile(e.path().string()).find(account), std::string::npos) << name;
        }
    }

    UkClock fast_{1107424800};  // 3 February 2005
    std::unique_ptr<peers::UkHost> host_;
};

}  // namespace uk_acceptance
