// The auxiliary device as the settings name it: "I1" on the demonstration
// directory with the device line's auxiliary port and kind, the signature
// pad simulator on the port's pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/comms.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "peers/fast_clock.h"
#include "peers/pty_pair.h"
#include "peers/signature_pad_sim.h"
#include "support/started_engine.h"

namespace {

class DeviceStart : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The device answers in real time; the engine's waits run faster.
        platform::SetClock(&fast);
        ::setenv("NVX_COM3", auxLine.slavePath().c_str(), 1);
    }
    void TearDown() override {
        nvx::closecom();
        StartedEngine::TearDown();
    }
    void SetAuxDevice(const std::string& port, const std::string& kind) {
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("TCP1~127.0.0.1:5000","","N","30","","","N","0","0","N","","N","N",")" + port +
                "\",\"" + kind + R"(","3 5","0","0","0","0","0")");
    }

    peers::FastClock fast{10};
    peers::PtyPair auxLine;
};

TEST_F(DeviceStart, TheStartOpensWakesAndStartsTheDeviceOfTheSettings) {
    // Each acknowledged text is answered with a line feed.
    const std::string startSequence = "\x22\x06\x08", lineFeed = "\n";
    struct {
        const char* name;
        std::string port, kind;
        std::vector<std::string> frames;
        int32_t type, status;
    } cases[] = {
        {"kind 0 on COM3", "COM3", "0", {"1", lineFeed, startSequence, lineFeed}, 0, -1},
        {"kind 2 on COM3", "COM3", "2", {"1", lineFeed, startSequence, lineFeed}, 2, -1},
        {"kind 0 without a port", "", "0", {}, -1, 0},
        {"kind 4 without a port", "", "4", {}, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvx::ResetEngineForTests();
        peers::SignaturePadSim aux(auxLine.master());
        SetAuxDevice(c.port, c.kind);
        StartOrFail("-D");
        EXPECT_EQ(nvx::ProcFetchNum(nvx::SerDevType), c.type);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus), c.status);
        EXPECT_EQ(aux.Frames(), c.frames);
        nvx::closecom();
    }
}

}  // namespace
