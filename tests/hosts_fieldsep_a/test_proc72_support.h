// Shared set-up of processor "r"'s tests: a fresh engine with the shipped
// messages, a clock fixed at 5 March 2031, the merchant on processor "r",
// and the operations run through the dispatcher as the engine's programs
// run them. Records are written with "|" for FS and "^" for US.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace rtest {

// "|" becomes FS and "^" US; Shown turns them back for messages.
inline std::string R(std::string t) {
    for (char& c : t)
        if (c == '|')
            c = '\x1c';
        else if (c == '^')
            c = '\x1f';
    return t;
}
inline std::string Shown(std::string t) {
    for (char& c : t)
        if (c == '\x1c')
            c = '|';
        else if (c == '\x1f')
            c = '^';
    return t;
}

class ModuleRTest : public ::testing::Test {
  public:
    void SetUp() override {
        platform::SetClock(&clock);
        clock.SetWall(test::LocalSeconds(2031, 3, 5, 14, 7, 9));
        nvx::ResetEngineForTests();
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(NVX_DATA_DIR)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALEX.", 0) == 0)
                fs::copy_file(e.path(), dir.file(name), fs::copy_options::overwrite_existing);
        }
        using namespace nvx;
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore(dir.path() + "/", DataDir);
        ProcStore(dir.path() + "/NORVALEX.", DataPath);
        ProcStore("NORVALEX.", FilePrefix);
        MessageText(0);
        ProcStoreNum(2, DebugMode);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStoreNum('r', ProcessorCode);
        ProcStoreNum('r', SettleProcessorCode);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, IndustryClass);
        for (int slot : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field,
                         AvsPostalField, AvsStreetField, ExtraAmountField})
            ProcStoreNum(-1, slot);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    // Runs one operation of the module the way the dispatcher runs it.
    std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    platform::ManualClock clock{0};
    test::TempDir dir;
};

}  // namespace rtest
