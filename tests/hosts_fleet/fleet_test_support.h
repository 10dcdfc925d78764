// What the unit tests of the fleet modules share: a scratch directory with
// the shipped messages, the processor code in force and the request's
// fields and tags as the entry form gives them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace fleet_test {

inline const std::string kFs(1, '\x1c');

// Shows FS as "|" for a failure message.
inline std::string Shown(std::string t) {
    for (char& c : t)
        if (c == '\x1c') c = '|';
    return t;
}

class FleetUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        test::UseShippedMessages(dir);
        // Today and the amount's decimal point as a started engine has them.
        nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::ProcStoreNum('Q', nvx::ProcessorCode);
        nvx::ProcStoreNum(1, nvx::PaymentType);
        nvx::ProcStoreNum(1, nvx::TxnType);
        nvx::ProcStoreNum(1, nvx::IndustryClass);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        nvx::ProcStore("C1", nvx::RequestText);
        for (int32_t s :
             {nvx::AccountField, nvx::ExpiryField, nvx::AmountField, nvx::ApprovalCodeField,
              nvx::Amount2Field, nvx::AvsPostalField, nvx::AvsStreetField})
            nvx::ProcStoreNum(-1, s);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // The request's values with the form's tag list (three letters and a
    // blank per field).
    static void Form(const std::vector<std::pair<std::string, std::string>>& fields) {
        std::string tags;
        int32_t n = 0;
        for (const auto& f : fields) {
            tags += f.first + " ";
            nvx::PutField(f.second, n);
            if (f.first == "ACT") nvx::ProcStoreNum(n, nvx::AccountField);
            if (f.first == "AMT") nvx::ProcStoreNum(n, nvx::AmountField);
            ++n;
        }
        nvx::ProcStore(tags, nvx::FieldTagCells);
        nvx::ProcStoreNum(n, nvx::FieldCount);
    }
    // One call of the request build: the field index, its kind and text in,
    // the text and index the module leaves out.
    struct FieldOut {
        std::string text;
        int32_t index;
        int32_t status;
    };
    static FieldOut Field(int32_t index, int32_t kind, const std::string& text) {
        nvx::ProcStore(kFs, nvx::HostRecordTail);
        nvx::ProcStoreNum(kind, nvx::FieldKind);
        nvx::ProcStoreNum(index, nvx::FieldIndex);
        nvx::ProcStore(text, nvx::FieldText);
        nvx::DispatchProcessor(1);
        return {nvx::ProcFetch(nvx::FieldText), nvx::ProcFetchNum(nvx::FieldIndex),
                nvx::ProcFetchNum(nvx::ResultStatus)};
    }
    static std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    test::TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
};

}  // namespace fleet_test
