// A fresh engine on a scratch directory with the PIN pad on one
// pseudo-terminal (COM2) and the signature pad on another (COM3), the
// engine's time running ten times faster than the wall so that the device
// waits stay short while the peers answer in real time.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "devices/devices.h"
#include "peers/fast_clock.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "peers/signature_pad_sim.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "support/temp_dir.h"

namespace test {

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        static peers::FastClock clock(10);
        platform::SetClock(&clock);
        std::filesystem::copy(std::filesystem::path(NVX_DATA_DIR) / "NORVALEX.MSG", dir_.file("NORVALEX.MSG"));
        nvx::ProcStore(dir_.path() + "/", nvx::ProgramDir);
        nvx::ProcStore(dir_.path() + "/NVX", nvx::DataPath);
        nvx::ProcStoreNum(-1, nvx::CharMode);
        // The engine log and trace are written, so that a test can look
        // for what must never reach them.
        nvx::ProcStoreNum(1, nvx::DebugMode);
        ::setenv("NVX_COM2", padLine_.slavePath().c_str(), 1);
        ::setenv("NVX_COM3", auxLine_.slavePath().c_str(), 1);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    // The pad on COM2 as the setup's device line leaves it.
    void ConfigurePad(int32_t type) {
        std::string port = "COM2";
        int32_t counter = 1, index = 0, value = 0;
        nvx::SetupPortLink(port, counter, index, value, 0);
        nvx::ProcStore(port, nvx::FurtherPort);
        nvx::ProcStoreNum(index, nvx::FurtherPortIndex);
        nvx::ProcStoreNum(index, nvx::FurtherPortIndex2);
        nvx::ProcStoreNum(type, nvx::PinPadSetting);
        nvx::ProcStoreNum(-1, nvx::PinPadMode);
    }
    void OpenPad() {
        std::string none;
        nvx::PADSEND(none, nvx::kPadOpen);
        if (nvx::ProcFetchNum(nvx::PadPortOpen) == 0) {
            for (const std::string& l : nvx::RecentLinkLog()) ADD_FAILURE() << l;
        }
        ASSERT_NE(nvx::ProcFetchNum(nvx::PadPortOpen), 0);
    }
    // The signature pad on COM3: set up, opened and woken.
    void ConfigureAux(int32_t kind) {
        nvx::ProcStoreNum(kind, nvx::SerDevType);
        nvx::PutField("COM3", 12);
        int32_t mode = -1, number = 2;
        std::string text;
        nvx::SerDevIO(mode, number, text);
        ASSERT_GT(mode, 0);
        mode = 2;
        nvx::SerDevIO(mode, number, text);
    }
    // Every file the engine wrote in its directory, joined.
    std::string AllFiles() {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
            if (e.is_regular_file()) all += platform::ReadWholeFile(e.path().string()).value_or("");
        }
        return all;
    }

    TempDir dir_;
    peers::PtyPair padLine_, auxLine_;
};

}  // namespace test
