// What the tests of processor "y" share: a scratch directory with the
// shipped messages, the module's processor code in force, a merchant's setup
// and the request built by the host exchange's own field loop.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/comms_trace.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "platform/clock.h"
#include "support/file_contents.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace proc79_test {

inline const std::string kFs(1, '\x1c');
inline const std::string kRs(1, '\x1e');
// Characters 1-6 and 7-14 go into the header; character 13 is the flag.
inline const std::string kSetup = "MERCH1TERM0042";
inline const std::string kSetupFlagY = "MERCH1TERM00Y2";

// One request field as the exchange hands it to the module.
struct Field {
    int32_t index;
    int32_t kind;
    std::string text;
};

// The message header and record that the build produced.
struct Built {
    std::string header;
    std::string record;
};

class Proc79Test : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        test::UseShippedMessages(dir);
        nvx::ProcStoreNum(2, nvx::DebugMode);  // the engine log goes to the trace file
        nvx::ProcStoreNum('y', nvx::ProcessorCode);
        nvx::ProcStore(kSetup, nvx::MerchantIdText);
        nvx::ProcStoreNum(1, nvx::IndustryClass);
        nvx::ProcStoreNum(0, nvx::CardParseResult);
        nvx::ProcStoreNum(0, nvx::LinkMode);
        nvx::ProcStoreNum(1, nvx::MerchantIndex);
        nvx::ProcStoreNum(1, nvx::TxnType);
        nvx::ProcStore("C1", nvx::RequestText);
        nvx::ProcStore("000017", nvx::SequenceNumber);
        nvx::ProcStore("7500", nvx::TxnAmount);
        for (int32_t s :
             {nvx::AccountField, nvx::ExpiryField, nvx::AmountField, nvx::ApprovalCodeField,
              nvx::Amount2Field, nvx::AvsPostalField, nvx::AvsStreetField, nvx::ExtraAmountField})
            nvx::ProcStoreNum(-1, s);
        nvx::ProcStoreNum(0, nvx::AvsRequested);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    // Runs one operation of the module and gives its result text.
    static std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The request built by the engine's own field loop: the transaction
    // code in MessageBody, the host header as the merchant's section-4 item,
    // the fields laid out as the form lays them out (by their numbers).
    static Built BuildRequest(const std::string& code, const std::string& hostHeader,
                              const std::vector<Field>& fields) {
        using namespace nvx;
        ProcStore(code, MessageBody);
        ProcStore(hostHeader, ResultText);
        KeyedText(-4, ProcFetchNum(MerchantIndex));
        std::vector<test::FormField> form;
        for (const Field& f : fields) {
            if (f.index >= static_cast<int32_t>(form.size())) form.resize(static_cast<size_t>(f.index) + 1);
            form[static_cast<size_t>(f.index)] = {f.text, f.kind, std::string()};
        }
        // The tags the test gave the form's list.
        const std::string tags = ProcFetch(FieldTagCells);
        for (size_t i = 0; i < form.size() && i * 4 < tags.size(); ++i) {
            std::string t = tags.substr(i * 4, 3);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            form[i].tag = t;
        }
        // Fields past the form and the field numbers the test gave stay.
        test::LayOutRequest(form, -1, false);
        test::AssembledRecord();
        return {ProcFetch(MessageHeader), ProcFetch(HostRecord)};
    }

    // The card, expiry and amount of a keyed sale, with the verification
    // value as a field of its own behind them (the form's tag list).
    static std::vector<Field> KeyedFields(const std::string& cvv) {
        nvx::ProcStore("ACT EXP AMT CVV ", nvx::FieldTagCells);
        // The expiry as entered, month then year: the exchange hands the
        // module year then month ("1230").
        return {{0, 1, "4111111111111111"}, {1, 2, "3012"}, {2, 3, "7500"}, {3, 99, cvv}};
    }

    // The engine log as far as it was written.
    static std::string Log() { return test::ReadFile(nvx::CommsTraceFileName()); }

    test::TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
};

}  // namespace proc79_test
