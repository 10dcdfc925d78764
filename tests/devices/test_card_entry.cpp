// Card and PIN entry on the PIN pad: the PIN block the simulator enciphers
// reaches the request's PIN field, and neither it nor the account reaches
// any file the engine wrote.
#include "core/tagged_fields.h"
#include "devices/devices_fixture.h"

namespace {

using test::DevicesTest;

// Drives nvx::PadCardEntry with a simulated PIN pad on a pseudo-terminal and judges it by the
// result code, field 9 and the packets the pad received. The set-up stores the slots and the
// amount and account fields that the entry reads; a test then configures the pad, creates the
// simulator, opens the port and runs the entry, in that order. Two tests leave out the simulator
// and the opening, so that only the operating mode decides between result 3 and result 0.
const std::string kAccount = "4761739001010119";

class CardEntry : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        nvx::ProcStoreNum(2, nvx::PaymentType);
        nvx::ProcStoreNum(5, nvx::FieldCount);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        nvx::ProcStoreNum('M', nvx::MerchantProcessor);
        nvx::ProcStoreNum(-1, nvx::NoCardStage);
        nvx::ProcStore(kAccount, nvx::CardRouting);
        nvx::ProcStoreNum(1, nvx::ShownFieldLimit);
        // Must name the field that holds 12.34 below; that amount is expected at the end of the 70
        // packet.
        nvx::ProcStoreNum(5, nvx::AmountField);
        nvx::PutField("12.34", 5);
        nvx::PutField(kAccount, 6);
    }
};

TEST_F(CardEntry, ThePadsPinBlockGoesIntoThePinFieldOnly) {
    ConfigurePad(1);
    peers::PinPadSim pad(padLine_.master());
    OpenPad();
    // 99 is neither 0 nor 3, the results checked here, so an entry that never sets it fails.
    int32_t result = 99;
    testing::internal::CaptureStderr();
    nvx::PadCardEntry(result);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // The entry's identifier "0000000000000000" is the working key
    // enciphered under master key 0.
    const peers::PinPadKeys keys = peers::PinPadKeys::Test();
    const std::string workingKey = peers::ClearWorkingKey(keys.master[0], std::string(16, '0'));
    const std::string block = nvx::GetField(9);
    ASSERT_EQ(block.size(), 16u);
    // The clear block is ISO 9564 format 0: PIN 1234 as 041234FFFFFFFFFF, exclusive-or
    // 0000173900101011, the twelve account digits before the check digit. So 34 with 17 gives 23
    // and FF with 39 gives C6.
    EXPECT_EQ(peers::TdesEcb(peers::SingleAsTriple(workingKey), block, false), "041223C6FFEFEFEE");
    const std::string fs(1, 28);
    const auto packets = pad.Packets();
    EXPECT_NE(std::find(packets.begin(), packets.end(), "70." + kAccount + fs + std::string(16, '0') + "12.34"), packets.end());
    EXPECT_NE(std::find(packets.begin(), packets.end(), "Q2"), packets.end());
    EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen), 0) << "a type 1 pad is closed at the end";
    const std::string files = AllFiles() + logged;
    // Without a written trace the two searches below would pass on nothing.
    EXPECT_NE(logged.find("PADSEND"), std::string::npos) << "the trace was written";
    EXPECT_EQ(files.find(block), std::string::npos) << "the PIN block reached a file";
    EXPECT_EQ(files.find(kAccount), std::string::npos) << "the account reached a file";
}

TEST_F(CardEntry, FailuresAtThePad) {
    struct {
        const char* name;
        void (*options)(peers::PinPadSim::Options&);
        bool prefilled;
        int32_t expected;
    } cases[] = {
        {"cancelled", [](auto& o) { o.eotOnPin = true; }, false, 3},
        {"amount not confirmed", [](auto& o) { o.confirmAmount = false; o.eotInsteadOfAck = 0; }, false, 3},
        {"PIN already there", [](auto&) {}, true, 0},
    };
    for (const auto& c : cases) {
        ConfigurePad(1);
        peers::PinPadSim pad(padLine_.master());
        peers::PinPadSim::Options o;
        c.options(o);
        pad.SetOptions(o);
        OpenPad();
        // Written in every case, so no block from an earlier case can pass for one already there.
        nvx::PutField(c.prefilled ? std::string(16, 'F') : "", 9);
        int32_t result = 99;
        nvx::PadCardEntry(result);
        EXPECT_EQ(result, c.expected) << c.name;
        if (c.prefilled) {
            EXPECT_EQ(nvx::GetField(9), std::string(16, 'F'));
            const auto packets = pad.Packets();
            // No 70 packet means the pad was never asked for a PIN.
            EXPECT_EQ(std::count_if(packets.begin(), packets.end(), [](const std::string& p) { return p.compare(0, 2, "70") == 0; }), 0);
        }
        std::string none;
        nvx::PADSEND(none, nvx::kPadResetClose);
    }
}

TEST_F(CardEntry, ALivePadThatIsNotOpenGivesNoPinBlock) {
    ConfigurePad(1);
    nvx::ProcStoreNum(0, nvx::OperatingMode);
    int32_t result = 99;
    nvx::PadCardEntry(result);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(nvx::GetField(9), "");
}

TEST_F(CardEntry, TheDemonstrationUsesThePresetBlock) {
    ConfigurePad(1);
    nvx::ProcStoreNum(1, nvx::OperatingMode);
    int32_t result = 99;
    nvx::PadCardEntry(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nvx::GetField(9), std::string(16, '0'));
}

}  // namespace
