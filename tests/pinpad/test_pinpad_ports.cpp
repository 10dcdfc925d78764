// The PIN-pad library's plain serial-port functions on pseudo-terminals.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstdlib>
#include <string>

#include "nvxapi.h"
#include "peers/pty_pair.h"
#include "support/eventually.h"

namespace {

// Drives the library's port calls against two pseudo-terminals, whose slave paths stand in for
// COM1 and COM2 through environment variables. Every call works on the slot last chosen with
// ComSetActivePort, a choice that outlives a test. Open starts a port in that slot, and the tests
// then watch the master ends to see where bytes go.
class PinPadPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("NVX_COM1", com1_.slavePath().c_str(), 1);
        ::setenv("NVX_COM2", com2_.slavePath().c_str(), 1);
    }
    void TearDown() override {
        for (int p = 0; p < 5; ++p) {
            ComSetActivePort(&p);
            ComClose();
        }
        // The loop leaves slot 4 active. TwoSlotsKeepTwoPorts opens its first port without
        // choosing a slot and later returns to slot 0, so the choice must go back to 0.
        int zero = 0;
        ComSetActivePort(&zero);
    }
    int Open(const char* device, int baud, const char* parity) {
        // ComOpen returns 1 even when it refuses a port; the outcome is in result. Starting from
        // 99 shows that the call wrote it.
        int result = 99, base = 0;
        EXPECT_EQ(ComOpen(&base, &baud, parity, &result, device), 1);
        return result;
    }
    peers::PtyPair com1_, com2_;
};

TEST_F(PinPadPorts, TheDeviceTextNamesThePortByItsIoBase) {
    struct {
        const char* device;
        int baud;
        const char* parity;
        peers::PtyPair* pty;
        speed_t speed;
    } cases[] = {
        {"COM760", 9600, "n", &com2_, B9600},
        {"COM1016", 2400, "E", &com1_, B2400},
        {"COM1280", 1200, "N", &com1_, B1200},
        {"COM", 4800, "O", &com1_, B4800},
    };
    // 760 is 0x2F8 and must reach COM2; 1016 is 0x3F8 and must reach COM1. The base 1280 and a
    // bare COM reach COM1 too.
    for (const auto& c : cases) {
        ASSERT_EQ(Open(c.device, c.baud, c.parity), 0) << c.device;
        termios t{};
        ASSERT_EQ(::tcgetattr(c.pty->slave(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.device;
        int written = 0;
        ASSERT_EQ(ComWriteFile("Z", 1, &written), 1);
        EXPECT_EQ(written, 1);
        EXPECT_EQ(peers::ReadSome(c.pty->master(), 1000), "Z") << c.device << " wrote elsewhere";
        ComClose();
    }
    EXPECT_EQ(Open("COM1016", 1234, "N"), 1) << "a speed the driver does not know is refused";
    ComClose();
}

TEST_F(PinPadPorts, TheWaitingTestHoldsOneCharacterBack) {
    ASSERT_EQ(Open("COM1016", 9600, "N"), 0);
    EXPECT_EQ(ComLOCInt(), 0);
    EXPECT_EQ(ComEOFInt(), 1);
    ASSERT_TRUE(peers::WriteAllFd(com1_.master(), "abc"));
    // The bytes cross the pseudo-terminal; the test waits until one is seen.
    ASSERT_TRUE(test::Eventually([] { return ComEOFInt() != 1; }));
    // Three bytes were sent, yet the count is 1: the test takes one character out and holds it.
    // The next read returns only that "a", and the one after it "bc".
    EXPECT_EQ(ComLOCInt(), 1);
    char buf[10] = {};
    int got = 0;
    ASSERT_NE(ComReadFile(buf, 10, &got), 0);
    EXPECT_EQ(std::string(buf, got), "a");
    ASSERT_NE(ComReadFile(buf, 10, &got), 0);
    EXPECT_EQ(std::string(buf, got), "bc");
    ASSERT_TRUE(peers::WriteAllFd(com1_.master(), "d"));
    ASSERT_TRUE(test::Eventually([] { return ComLOCInt() != 0; }));
    ComFlushBuffer();
    EXPECT_EQ(ComEOFInt(), 1) << "a flush also drops the held character";
}

TEST_F(PinPadPorts, AnActivePortOutsideTheFiveSlotsDoesNothing) {
    int five = 5;
    EXPECT_EQ(ComSetActivePort(&five), 0);
    EXPECT_EQ(Open("COM1016", 9600, "N"), -1);
    char buf[4];
    // Starts at 7 so that the 0 below proves a failed read clears the count.
    int got = 7;
    EXPECT_EQ(ComReadFile(buf, 4, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ComWriteFile("x", 1, &got), 0);
    EXPECT_EQ(ComEOFInt(), 1);
    EXPECT_EQ(ComCarrierInt(), 0);
    EXPECT_EQ(ComClose(), 1);
    EXPECT_EQ(D32Callback(nullptr, 0), 0);
}

TEST_F(PinPadPorts, TwoSlotsKeepTwoPorts) {
    int one = 1, zero = 0;
    ASSERT_EQ(Open("COM1016", 9600, "N"), 0);
    ComSetActivePort(&one);
    ASSERT_EQ(Open("COM760", 9600, "N"), 0);
    int w = 0;
    ComWriteFile("two", 3, &w);
    // Slot 0 must still hold COM1 after slot 1 was opened and written.
    ComSetActivePort(&zero);
    ComWriteFile("one", 3, &w);
    EXPECT_EQ(peers::ReadUntil(com1_.master(), "one", 1000), "one");
    EXPECT_EQ(peers::ReadUntil(com2_.master(), "two", 1000), "two");
}

}  // namespace
