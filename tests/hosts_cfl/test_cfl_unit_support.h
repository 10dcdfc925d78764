// Shared set-up of the module tests of C, L (K, f, h, n) and F: a fresh
// engine with the shipped messages, a fixed clock, the merchant on the
// processor, and the operations run through the dispatcher as the engine's
// programs run them. Records are written with "|" for FS.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/request_form.h"
#include "support/temp_dir.h"

namespace cfltest {

inline std::string Fs(std::string t) {
    for (char& c : t)
        if (c == '|') c = '\x1c';
    return t;
}
inline std::string Bars(std::string t) {
    for (char& c : t)
        if (c == '\x1c') c = '|';
    return t;
}

class CflModuleTest : public ::testing::Test {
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
        Code('C');
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, AvsRequested);
        ProcStore("7500", TxnAmount);
        ProcStore("000001", SequenceNumber);
        ProcStore("000001", TraceNumber);
        ProcStore("C1", RequestText);
        for (int slot : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field, AvsPostalField,
                         AvsStreetField, ExtraAmountField})
            ProcStoreNum(-1, slot);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    void Code(char code) {
        nvx::ProcStoreNum(code, nvx::ProcessorCode);
        nvx::ProcStoreNum(code, nvx::SettleProcessorCode);
    }

    // Runs one operation of the module the way the dispatcher runs it.
    std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The record the exchange's own field loop builds over the fields, the
    // message type "XX" opening it, with the merchant's host header.
    std::string Build(const std::vector<test::FormField>& fields) {
        nvx::ProcStore("XX", nvx::MessageBody);
        nvx::ProcStore("TERM0001", nvx::ResultText);
        nvx::KeyedText(-4, nvx::ProcFetchNum(nvx::MerchantIndex));
        test::LayOutRequest(fields);
        return test::AssembledRecord();
    }

    // The widths (column 1) and types (column 4) of rows of the form's
    // field table.
    void Row(int32_t row, int32_t width, int32_t type = 1) {
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        nvx::NumGrid(width, row, 1);
        nvx::NumGrid(type, row, 4);
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
    }

    platform::ManualClock clock{0};
    test::TempDir dir;
};

// The keyed sale most cases start from: account, expiry as entered, amount.
inline std::vector<test::FormField> KeyedSale() {
    return {{"4111111111111111", 1, ""}, {"3012", 2, ""}, {"75.00", 3, ""}};
}

}  // namespace cfltest
