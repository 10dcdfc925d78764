// An engine on the ISO 8583 card host of tests/peers whose merchant's request
// forms settle one letter and complete a pre-authorization, on a line-wait
// clock set to the test's opening wall time, and the tills that a test starts
// as processes of their own on the same working directory, each carrying out
// the test's own orders. The tills are ended before anything else the test
// set up is undone.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "peers/iso_host.h"
#include "support/iso_host_engine.h"
#include "support/line_wait_clock.h"
#include "support/local_time.h"
#include "support/settings_lines.h"
#include "support/till_processes.h"

namespace test {

// A till's order "#day <seconds>": the till goes on the wall's clock moved to
// that wall time; false for any other order. The till's sleeps and its waits
// on its host's line stay real ones: it waits for an answer as long as the
// host needs, up to its own time-out, however fast it runs. (On a clock whose
// sleeps only count, a settlement's whole wait for the host's answer would
// pass in a few real milliseconds.)
inline bool DayOrder(const std::string& line) {
    static ShiftedClock day;
    if (line.rfind("#day ", 0) != 0) return false;
    day.Shift(std::stoll(line.substr(5)) - platform::SystemClock().WallSeconds());
    platform::SetClock(&day);
    return true;
}

class IsoTillEngine : public IsoHostEngine {
  protected:
    explicit IsoTillEngine(TillOrders orders) : orders_(std::move(orders)) {}

    platform::Clock& EngineClock() override { return line_; }
    // The wall time the engine opens on: a morning of a working day.
    virtual int64_t OpeningWall() { return LocalSeconds(2003, 3, 5, 10, 5); }
    // What the test set beside the engine (hooks, locks, other hosts),
    // undone once its tills are gone and before the engine stops.
    virtual void AfterTills() {}

    void SetUp() override {
        IsoHostEngine::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(SettleOneLetterAndComplete(File("NORVALEX.REC")));
        line_.SetWall(OpeningWall());
    }
    void TearDown() override {
        floor_.reset();
        AfterTills();
        IsoHostEngine::TearDown();
    }

    // The card host, its answers and those to reversals in turn, told what
    // to hold back (control); the engine waits 60 s of its time for each.
    void Host(const std::vector<std::string>& actions = {"approve"},
              const std::vector<std::string>& reversals = {}, bool control = true) {
        peers::IsoHostOptions options;
        options.actions = actions;
        options.reversals = reversals;
        options.control = control;
        StartHost(options, "", "60");
    }
    // The demonstration's host link (settings line 10) pointed at addresses
    // ("TCP1~127.0.0.1:<port>", several joined by '|'), with a host time-out
    // of timeoutSeconds of the engine's time.
    void PointLinkAt(const std::string& addresses, const std::string& timeoutSeconds) {
        ReplaceLine(File("NORVALEX.SET"), 10,
                    "\"" + addresses + R"(","","N",")" + timeoutSeconds +
                        R"(","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    // The tills on the working directory, watching the card host's log;
    // made on first use.
    TillFloor& Floor() {
        if (!floor_) {
            floor_ = std::make_unique<TillFloor>(dir.path(), dir.path(), "host.log");
            floor_->SetOrders(orders_);
        }
        return *floor_;
    }

    LineWaitClock line_{0};
    std::unique_ptr<TillFloor> floor_;

  private:
    TillOrders orders_;
};

}  // namespace test
