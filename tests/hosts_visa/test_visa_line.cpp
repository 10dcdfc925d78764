// The Visa-format block on a serial line: two pseudo-terminals joined by
// socat, the engine's session driver on one end, a modem and the checking
// card host on the other. The module frames the request (STX, header and
// record, ETX, block check); the host reads it against its table, approves
// it, and the reply the driver captures approves the sale in the module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/dispatcher.h"
#include "hosts_visa/golden_message.h"
#include "hosts_visa/visa_setup.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/socat_pty.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

class VisaLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        platform::SetClock(&clock_);
        test::UseShippedMessages(dir);
    }
    void TearDown() override {
        closecom();
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    peers::FastClock clock_{10};
    test::TempDir dir;
};

TEST_F(VisaLine, FramedRequestIsCheckedAndItsApprovalCaptured) {
    const std::string golden = test::GoldenMessage(std::string(NVX_TEST_SOURCE_DIR) +
                                                   "/../golden/hosts/visa/v_keyed_credit_sale.txt");
    ASSERT_GT(golden.size(), 100u);
    // Header (44 characters after completion) and record of the golden block.
    const std::string text = golden.substr(1, golden.size() - 3);
    const std::string header = text.substr(0, 44);
    const std::string record = text.substr(44);

    peers::SocatPty cable;
    ASSERT_TRUE(cable.ok()) << cable.report();
    const int farEnd = peers::OpenRawDevice(cable.second());
    ASSERT_GE(farEnd, 0);
    peers::VisaHost host(test::visa::PeerMerchant(), {"approve:987654:M"});
    peers::ModemWire wire;
    peers::HayesModem modem(farEnd, &wire);
    modem.SetEvenParity(true);
    modem.SetHost([&](const std::string& in) { return host.Feed(in); });
    modem.SetConnectGreeting(std::string(1, peers::kNak));  // the host is ready
    modem.Start();

    // The module frames the request it built.
    ProcStoreNum('v', ProcessorCode);
    ProcStoreNum('v', SettleProcessorCode);
    ProcStoreNum(1, PaymentType);
    ProcStoreNum(0, SettleFlag);
    ProcStore(header, MessageHeader);
    ProcStore(record, HostRecord);
    DispatchProcessor(23);
    ASSERT_EQ(ProcFetch(ResultText), "-0");
    const std::string block = ProcFetch(HostRecord);
    EXPECT_EQ(block, golden);

    SetSerialDeviceName(cable.first());
    SetModemLines(&wire);
    PassedParmsRecord& pp = PassedParms();
    pp.PassedPort = 0;
    pp.Bank = 'v';
    pp.Phone[0] = "5551234";
    pp.OutMessage = block;
    pp.OutLength = static_cast<int32_t>(block.size());
    // Twenty seconds for the answer: a loaded machine still carries it in time.
    pp.TimeoutTicks = 360;
    pp.KeepOpenTicks = 36;
    pp.RedialLimit = 1;
    pp.NakLimit = 2;
    pp.HardwareText[0] = std::string("\x04\x03") + "1" + "1016";
    int32_t mode = 0, poll = 0;
    SessionDriver(mode, poll);
    modem.Stop();
    closecom();
    SetModemLines(nullptr);
    ::close(farEnd);

    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.DeviationCount(), 0);
    EXPECT_EQ(host.BadFrames(), 0);
    const std::string reply = pp.OutMessage;
    ProcStore(reply, ResponseText);
    ProcStore(header, MessageHeader);
    ProcStore("000001", SequenceNumber);
    DispatchProcessor(2);
    EXPECT_EQ(ProcFetch(ResultText), "-1") << reply;
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(-1, AccountField);
    DispatchProcessor(3);
    EXPECT_EQ(ProcFetch(ResultText), "987654REF000100001 CVVM");
}

}  // namespace
