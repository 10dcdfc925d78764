// Shared set-up of the tests of processor "g": a fresh engine with the
// shipped messages, a fixed clock, a keyed sale for merchant 0 in link mode
// 1 in the slots, and the operations run through the dispatcher the way the
// engine's programs call them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/tagged_fields.h"
#include "hosts/fieldsep_a/proc61.h"
#include "platform/clock.h"
#include "support/fake_processor.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace test {

inline const std::string kFsText(1, '\x1c');

// FS shown as "|" in failure messages and expected texts.
inline std::string Bars(std::string t) {
    for (char& c : t)
        if (c == '\x1c') c = '|';
    return t;
}
inline std::string Fs(std::string t) {
    for (char& c : t)
        if (c == '|') c = '\x1c';
    return t;
}

class ModuleGTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace nvx;
        platform::SetClock(&clock);
        ResetEngineForTests();
        UseShippedMessages(dir);
        ProcStore(TodayDate(), CurrentDate);
        ProcStoreNum('g', ProcessorCode);
        ProcStoreNum('g', SettleProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(1, IndustryClass);
        for (int s :
             {ReversalFlag, IncrementalFlag, ForcedAccountFlag, SettleFlag, OfflineMode,
              CardParseResult, StatusCommand, AvsRequested, PinPadSetting, FurtherPortIndex2})
            ProcStoreNum(0, s);
        for (int s : {AvsPostalField, AvsStreetField, ApprovalCodeField, ExtraAmountField})
            ProcStoreNum(-1, s);
        ProcStoreNum(0, AccountField);
        ProcStoreNum(1, ExpiryField);
        ProcStoreNum(2, AmountField);
        ProcStore("00", MessageBody);
        ProcStore("MID4567890123456789", MerchantIdText);
        SetKeyedText(4, 0, "HOSTHDR");
        ProcStore("000042", SequenceNumber);
        ProcStore("4111111111111111", CardRouting);
        ProcStore("ACT EXP AMT CVV ", FieldTagCells);
        // The expiry as entered, month then year; the exchange hands the
        // module year then month ("0705"), which the module swaps back.
        Request("C1", {"4111111111111111", "0507", "75.00", "1234"});
        ProcStore("7500", TxnAmount);
        ProcStore("", TxnAmount2);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    void Request(const std::string& code, const std::vector<std::string>& fields) {
        nvx::ProcStore(code, nvx::RequestText);
        for (int i = 0; i < nvx::kRequestFieldCount; ++i)
            nvx::ProcStore(
                i < static_cast<int>(fields.size()) ? fields[static_cast<size_t>(i)] : "",
                nvx::RequestField0 + i);
        nvx::ProcStoreNum(static_cast<int32_t>(fields.size()), nvx::FieldCount);
    }

    std::string Op(int op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The request record built over the request's fields (kinds: account,
    // expiry, amount, then others; tags from the form's tag list) by the
    // engine's own field loop.
    std::string BuildRecord(const std::vector<int32_t>& kinds = {1, 2, 3, 99}) {
        using namespace nvx;
        const std::string tags = ProcFetch(FieldTagCells);
        const int32_t count = ProcFetchNum(FieldCount);
        std::vector<FormField> fields;
        for (int32_t i = 0; i < kRequestFieldCount; ++i) {
            FormField f;
            f.text = GetField(i);
            f.kind = i < static_cast<int32_t>(kinds.size()) ? kinds[static_cast<size_t>(i)] : 99;
            const size_t at = static_cast<size_t>(i) * 4;
            f.tag = at < tags.size() ? tags.substr(at, 3) : std::string();
            while (!f.tag.empty() && f.tag.back() == ' ') f.tag.pop_back();
            fields.push_back(f);
        }
        LayOutRequest(fields, count);
        return AssembledRecord();
    }

    TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
};

}  // namespace test
