// An engine started through D32NXProcess on a working directory made of the
// shipped data files and the demonstration directory, its host link pointed
// at the ISO 8583 card host of tests/peers on loopback TCP. Each test chooses
// the clock the engine runs on; the card host and the link are gone after
// every test, however it ended.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "peers/iso_host.h"
#include "support/started_engine.h"

namespace test {

class IsoHostEngine : public StartedEngine {
  protected:
    // The clock the engine runs on in this test.
    virtual platform::Clock& EngineClock() = 0;

    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&EngineClock());
        ASSERT_EQ(peers::IsoHost::Missing(), "");
    }
    void TearDown() override {
        host_.reset();
        nvx::StopCloserThread();
        nvx::closecom();
        StartedEngine::TearDown();
    }

    // The card host (its log in the working directory) and the
    // demonstration's host link (settings line 10) pointed at it, with a host
    // time-out of timeoutSeconds of the engine's time.
    void StartHost(const peers::IsoHostOptions& options, const std::string& closing = "",
                   const std::string& timeoutSeconds = "2") {
        host_ = std::make_unique<peers::IsoHost>(options, dir.file("host.log"), closing);
        ASSERT_TRUE(host_->Running());
        ReplaceLine(File("NORVALEX.SET"), 10,
                    "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) + R"(","","N",")" + timeoutSeconds +
                        R"(","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    // The message types the host received, each read without a deviation.
    std::vector<std::string> Types() {
        std::vector<std::string> out;
        for (const auto& r : host_->Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            out.push_back(r.mti);
        }
        return out;
    }

    std::unique_ptr<peers::IsoHost> host_;
};

}  // namespace test
