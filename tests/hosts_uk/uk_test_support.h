// What the unit tests of the UK module share: a scratch directory with the
// shipped messages, merchant 0 served by processor "a" with its host setup
// text and header, and the request laid out as the entry form gives it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "platform/clock.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace uk_test {

inline const std::string kFs(1, '\x1c');
inline const std::string kUs(1, '\x1f');

// Shows FS as "|" and US as "^" for a failure message.
inline std::string Shown(std::string t) {
    for (char& c : t) {
        if (c == '\x1c') c = '|';
        if (c == '\x1f') c = '^';
    }
    return t;
}

// The merchant's host setup text: terminal number at 1-4, the type-table
// switch at 5-6, the currency at 27-29 and the acquirer code at 61-63.
inline std::string HostSetup(const std::string& acquirer, const std::string& table = "00") {
    std::string s = "7301" + table;
    s.resize(26, ' ');
    s += "GBP";
    s.resize(60, ' ');
    return s + acquirer;
}

inline const std::string kHeaderText = "NVXUK001GB";

class UkUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        test::UseShippedMessages(dir);
        nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::ProcStoreNum('a', nvx::ProcessorCode);
        nvx::ProcStoreNum(1, nvx::PaymentType);
        nvx::ProcStoreNum(1, nvx::TxnType);
        nvx::ProcStoreNum(1, nvx::IndustryClass);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        nvx::ProcStore("C1", nvx::RequestText);
        nvx::ProcStore("10", nvx::MessageBody);
        nvx::ProcStore("000123", nvx::SequenceNumber);
        nvx::ProcStore("Y", nvx::YesLetter);
        Acquirer("BMS");
        SetKeyed(4, kHeaderText);
        for (int32_t s : {nvx::AccountField, nvx::ExpiryField, nvx::AmountField,
                          nvx::ApprovalCodeField, nvx::Amount2Field, nvx::AvsPostalField,
                          nvx::AvsStreetField, nvx::ExtraAmountField})
            nvx::ProcStoreNum(-1, s);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static void SetKeyed(int32_t section, const std::string& text) {
        nvx::ProcStore(text, nvx::ResultText);
        nvx::KeyedText(-section, 0);
    }
    static void Acquirer(const std::string& code, const std::string& table = "00") {
        SetKeyed(2, HostSetup(code, table));
    }
    // A 128-character card-range record with the fields this module reads.
    static std::string Range(const std::string& card, const std::string& type,
                             const std::string& maxTotal = "", const std::string& maxCashback = "",
                             const std::string& cashbackFloor = "", char mustSwipe = ' ',
                             char digit92 = ' ') {
        std::string r(128, ' ');
        r.replace(80, 2, card);
        r.replace(82, 2, type);
        r[91] = digit92;
        r.replace(92, maxTotal.size(), maxTotal);
        r.replace(117, maxCashback.size(), maxCashback);
        r.replace(122, cashbackFloor.size(), cashbackFloor);
        r[125] = mustSwipe;
        return r;
    }
    static std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    test::TempDir dir;
    platform::ManualClock clock{1107424800};  // 3 February 2005, 10:00:00 UTC
};

}  // namespace uk_test
