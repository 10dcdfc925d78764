// Sessions of the PIN-pad library against the simulator: start-up and its
// refusals, swipes in both framings, key selection and PIN entry with the
// faults a pad can show.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device_port.h"
#include "pinpad/pinpad_fixture.h"

namespace {

using test::PinPadTest;
using test::Swipes;

// Runs whole sessions through the nvxSerDev calls while a simulated pad on a pseudo-terminal
// records the packets, ACKs and NAKs it receives. Most tests begin a session, set how the pad
// behaves, make one call and compare both the return code and the recorded packets. Swipes arrive
// by callback and are collected in the Swipes queue, so tests wait for them with a time limit. PIN
// blocks are checked independently by deciphering them with the openssl program. A test that ends
// its session itself sets session_ to 0.
const std::string kStx(1, 0x02), kEtx(1, 0x03), kDle(1, 0x10), kSi(1, 0x0F);

// Returns what the command prints on standard output, or an empty string when it cannot be
// started. The exit status is dropped, so callers judge by the text alone.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Deciphers a hexadecimal block with the openssl program: the block is
// written as bytes, deciphered with 3DES in ECB mode without padding.
std::string OpensslDecipher(const std::string& keyHex, const std::string& blockHex) {
    std::string bytes;
    // Two digits make one byte, so "0412" becomes 0x04 0x12. A last digit without a partner is
    // left out.
    for (size_t i = 0; i + 1 < blockHex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(blockHex.substr(i, 2), nullptr, 16)));
    const std::string in = "pinblock.bin";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // openssl opens the file.
    std::ofstream(in, std::ios::binary) << bytes;
    // 32 hexadecimal digits are a 16-byte key, used as two-key 3DES; any other length is handed
    // over as a three-key one.
    const std::string cipher = keyHex.size() == 32 ? "-des-ede" : "-des-ede3";
    return Shell("openssl enc -d " + cipher + " -K " + keyHex + " -nopad -in " + in + " | od -An -tx1 | tr -d ' \\n' | tr a-f A-F");
}

// A pseudo-terminal keeps the speed, the flow control and the parity check
// that the library sets, but always reports 8 bits without parity; the
// character format is checked on the settings themselves.
TEST(PadLine, SevenDataBitsEvenParityOneStopBit) {
    termios t{};
    cfmakeraw(&t);
    // Starts with the opposite of what the pad needs, so the checks below pass only if
    // ForcePadLine clears these flags as well as setting its own.
    t.c_cflag |= CRTSCTS | CSTOPB | PARODD;
    t.c_iflag |= IXON | IXOFF;
    nvxapi::ForcePadLine(t);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    // PARENB alone means even parity: PARODD would make it odd and CMSPAR would fix the bit.
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), static_cast<tcflag_t>(INPCK));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
}

TEST_F(PinPadTest, BeginStartsThePadOnA1200BaudLine) {
    ASSERT_GT(Begin(), 0);
    const std::string stty = Shell("stty -a -F " + pty_.slavePath());
    // stty puts a minus before a flag that is off. The leading space in " inpck" keeps it from
    // matching "-inpck".
    for (const char* want : {"speed 1200 baud", " -parodd", " inpck", " -crtscts", " -ixon", " -ixoff", " -cstopb"})
        EXPECT_NE(stty.find(want), std::string::npos) << want << " in " << stty;
    ASSERT_TRUE(pad_.WaitPackets(3, 2000));
    EXPECT_EQ(pad_.Packets(), (std::vector<std::string>{"72", "Q41", kSi + "121"}));
}

struct BeginCase {
    const char* name;
    int type;
    int option;
    bool silent;
    int expected;
    std::vector<std::string> sent;
};

TEST_F(PinPadTest, BeginRefusesWhatTheDeviceCannotStart) {
    // The sent lists show how far each start gets: a bad type is refused before anything is sent,
    // a silent pad after the first 72, and a bad option only after 72 and Q41.
    const BeginCase cases[] = {
        {"option 6", 1, 6, false, NVXAPI_BAD_OPTION, {"72", "Q41"}},
        {"option 0", 1, 0, false, NVXAPI_BAD_OPTION, {"72", "Q41"}},
        {"type 3", 3, 1, false, NVXAPI_BAD_DEVICE_TYPE, {}},
        {"silent pad", 1, 1, true, NVXAPI_START_NO_ANSWER, {"72"}},
    };
    for (const BeginCase& c : cases) {
        peers::PinPadSim::Options o;
        o.ackCommands = !c.silent;
        pad_.SetOptions(o);
        pad_.ClearRecord();
        EXPECT_EQ(nvxSerDevBeginSession("COM7", c.type, c.option), c.expected) << c.name;
        // The result is not tested, because the comparison that follows decides; the wait only
        // gives the packets time to arrive.
        pad_.WaitPackets(c.sent.size(), 500);
        EXPECT_EQ(pad_.Packets(), c.sent) << c.name;
        // The port was closed again: a good begin can have it at once.
        pad_.SetOptions({});
        ASSERT_GT(Begin(), 0) << c.name;
        EXPECT_EQ(nvxSerDevEndSession(session_), NVXAPI_OK);
        session_ = 0;
    }
    EXPECT_EQ(nvxSerDevBeginSession("/nonexistent/tty", 1, 1), NVXAPI_FAILED);
}

TEST_F(PinPadTest, ATypeTwoReaderIsOnlyListenedTo) {
    // Option 9 is accepted here, although a type 1 device refuses options 0 and 6.
    ASSERT_GT(Begin(2, 9), 0);
    ASSERT_EQ(nvxSerDevCallbackIs(session_, &Swipes::Callback), NVXAPI_OK);
    // Both calls succeed without sending anything, as the empty packet list at the end confirms.
    EXPECT_EQ(nvxSerDevActivateCardSwipe(session_), NVXAPI_OK);
    EXPECT_EQ(nvxSerDevDeactivateCardSwipe(session_), NVXAPI_OK);
    EXPECT_EQ(nvxSerDevSelectMasterKey(session_, 1), NVXAPI_NOT_FOR_TYPE);
    char out[40] = {};
    EXPECT_EQ(nvxSerDevGetPin(session_, "4111111111111111", "10.00", "", 0, out), NVXAPI_NOT_FOR_TYPE);
    // The check byte covers everything after STX up to and including ETX. The callback gets the
    // text with its DLE, but without STX, ETX and the check byte.
    pad_.SendRaw(kStx + kDle + "abc" + kEtx + std::string(1, peers::Lrc(kDle + "abc" + kEtx)));
    std::pair<int, std::string> swipe;
    ASSERT_TRUE(Swipes::Get().Next(swipe, 3000));
    EXPECT_EQ(swipe, std::make_pair(session_, kDle + "abc"));
    EXPECT_TRUE(pad_.WaitAcks(1, 1000));
    EXPECT_TRUE(pad_.Packets().empty()) << "a type 2 reader is never sent a command";
}

TEST_F(PinPadTest, ABeginWhileASessionIsOpenLeavesItEndable) {
    const int first = Begin();
    ASSERT_GT(first, 0);
    // One open session blocks a second on the same port and on another port alike, and neither
    // refusal may disturb the first.
    EXPECT_EQ(nvxSerDevBeginSession("COM7", 1, 1), NVXAPI_PORT_REFUSED);
    EXPECT_EQ(nvxSerDevBeginSession("COM8", 1, 1), NVXAPI_PORT_REFUSED);
    EXPECT_EQ(nvxSerDevEndSession(first), NVXAPI_OK);
    EXPECT_EQ(nvxSerDevEndSession(first), NVXAPI_NO_SESSION);
    EXPECT_EQ(nvxSerDevEndSession(12345), NVXAPI_NO_SESSION);
    session_ = 0;
}

TEST_F(PinPadTest, ArmingNeedsACallbackAndSwitchesTheReader) {
    ASSERT_GT(Begin(), 0);
    // Waits for the three start-up packets before clearing the record; a late one would otherwise
    // appear in the list compared below.
    pad_.WaitPackets(3, 2000);
    pad_.ClearRecord();
    EXPECT_EQ(nvxSerDevActivateCardSwipe(session_), NVXAPI_NO_CALLBACK);
    ASSERT_EQ(nvxSerDevCallbackIs(session_, &Swipes::Callback), NVXAPI_OK);
    EXPECT_EQ(nvxSerDevActivateCardSwipe(session_), NVXAPI_OK);
    EXPECT_EQ(nvxSerDevDeactivateCardSwipe(session_), NVXAPI_OK);
    // Arming sends 72 and Q40, disarming 72 and Q41. The attempt without a callback adds nothing,
    // so it was refused before reaching the line.
    EXPECT_EQ(pad_.Packets(), (std::vector<std::string>{"72", "Q40", "72", "Q41"}));
    EXPECT_EQ(nvxSerDevCallbackIs(session_ + 1, &Swipes::Callback), NVXAPI_NO_SESSION);
    EXPECT_EQ(nvxSerDevActivateCardSwipe(session_ + 1), NVXAPI_NO_SESSION);
}

struct SwipeCase {
    const char* name;
    std::string bytes;     // what the pad sends
    std::string expected;  // what the callback gets; empty: nothing
    bool naked;            // the pad is answered NAK
};

std::string Packet(const std::string& text) { return peers::Framed(0x02, text); }

TEST_F(PinPadTest, SwipePacketsReachTheCallbackOnlyWhenWhole) {
    ASSERT_GT(Begin(), 0);
    ASSERT_EQ(nvxSerDevCallbackIs(session_, &Swipes::Callback), NVXAPI_OK);
    ASSERT_EQ(nvxSerDevActivateCardSwipe(session_), NVXAPI_OK);
    const std::string track2 = ";4111111111111111=25121011234567890?";
    // A track ending in ? is passed on as it is; one without sentinels gains ; and ?. A NUL
    // becomes 0x01, since the callback takes a C string that would otherwise end there. That case
    // gives its length, 3 + 5 + 1 + 6 = 15, to keep the NUL, and its literals are split so that
    // the digits 11 do not join the escape.
    const SwipeCase cases[] = {
        {"track ending in ?", Packet("81." + track2), track2, false},
        {"track without sentinels", Packet("81.4111111111111111=2512101"), ";4111111111111111=2512101?", false},
        {"NUL inside the track", Packet(std::string("81.41111\0" "11=25?", 15)), std::string("41111\x01" "11=25?"), false},
        {"other packet", Packet("33.hello"), "", false},
        {"bad check byte", peers::Framed(0x02, "81." + track2, true), "", true},
        {"129 bytes of noise", std::string(129, 'x'), "", false},
        {"after the noise", Packet("81." + track2), track2, false},
    };
    // The cases share one session and their order matters: the packet after the 129 bytes of noise
    // must still be read whole.
    for (const SwipeCase& c : cases) {
        pad_.ClearRecord();
        pad_.SendRaw(c.bytes);
        std::pair<int, std::string> swipe;
        if (!c.expected.empty()) {
            ASSERT_TRUE(Swipes::Get().Next(swipe, 3000)) << c.name;
            EXPECT_EQ(swipe, std::make_pair(session_, c.expected)) << c.name;
            EXPECT_TRUE(pad_.WaitPackets(1, 1000)) << c.name;
            // A good swipe is answered with one ACK and followed by a Q2 packet.
            EXPECT_EQ(pad_.Acks(), 1) << c.name;
            EXPECT_EQ(pad_.Packets(), std::vector<std::string>{"Q2"}) << c.name;
        } else if (c.naked) {
            EXPECT_TRUE(pad_.WaitNaks(1, 3000)) << c.name;
            EXPECT_FALSE(Swipes::Get().Next(swipe, 600)) << c.name;
        } else {
            // Two poll passes go by (at least one second), so that the
            // library has read what was sent before the next case.
            EXPECT_FALSE(Swipes::Get().Next(swipe, 1200)) << c.name;
        }
    }
}

TEST_F(PinPadTest, TheCallbackMayEndItsOwnSession) {
    ASSERT_GT(Begin(), 0);
    static int ended = 0;
    ended = 0;
    // The result is stored before Swipes::Callback queues the swipe, so once Next returns, ended
    // has its value. It is static because a lambda that becomes a plain function pointer cannot
    // capture.
    ASSERT_EQ(nvxSerDevCallbackIs(session_, [](int s, const char*) { ended = nvxSerDevEndSession(s); Swipes::Callback(s, "x"); }), NVXAPI_OK);
    pad_.Swipe(";4111=25?");
    std::pair<int, std::string> swipe;
    ASSERT_TRUE(Swipes::Get().Next(swipe, 3000));
    EXPECT_EQ(ended, NVXAPI_OK);
    EXPECT_EQ(nvxSerDevEndSession(session_), NVXAPI_NO_SESSION);
    session_ = 0;
}

TEST_F(PinPadTest, MasterKeySelection) {
    ASSERT_GT(Begin(), 0);
    peers::PinPadSim::Options o;
    o.refusedKeys = {3};
    pad_.SetOptions(o);
    struct {
        int key;
        int expected;
    } cases[] = {{10, NVXAPI_BAD_ARGUMENT}, {-1, NVXAPI_BAD_ARGUMENT}, {3, NVXAPI_KEY_REFUSED}, {5, NVXAPI_OK}};
    // 10 and -1 are bad arguments, while 3 is refused by the pad. Neither kind of refusal ends the
    // session, so key 5 can still be selected last.
    for (const auto& c : cases) EXPECT_EQ(nvxSerDevSelectMasterKey(session_, c.key), c.expected) << c.key;
    EXPECT_EQ(pad_.SelectedKey(), 5);
    EXPECT_EQ(nvxSerDevSelectMasterKey(session_ + 1, 5), NVXAPI_NO_SESSION);
}

// The account field uses the twelve digits before the last one: dropping the final 9 leaves
// 173900101011.
const std::string kAccount = "4761739001010119";
const std::string kWorkingKeyClear = "0123456789ABCDEF";

TEST_F(PinPadTest, ThePinBlockDeciphersToTheFormatZeroBlockInBothKeyModes) {
    ASSERT_GT(Begin(), 0);
    const peers::PinPadKeys keys = peers::PinPadKeys::Test();
    ASSERT_EQ(nvxSerDevSelectMasterKey(session_, 4), NVXAPI_OK);
    const std::string enciphered = peers::TdesEcb(keys.master[4], kWorkingKeyClear, true);
    ASSERT_EQ(enciphered.size(), 16u);
    // PIN field 041234FFFFFFFFFF, account field 0000173900101011.
    const std::string expected = "041223C6FFEFEFEE";
    // The block is the exclusive-or of the two fields; for example 34 with 17 gives 23, and FF
    // with 39 gives C6. Checking the helper first ties it to a value worked out by hand.
    ASSERT_EQ(peers::Format0PinBlock("1234", kAccount), expected);

    char out[40];
    // With no zero byte in the buffer beforehand, a length of 16 shows that the library ended the
    // string itself.
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(nvxSerDevGetPin(session_, kAccount.c_str(), "12.34", enciphered.c_str(), 1, out), NVXAPI_OK);
    ASSERT_EQ(std::strlen(out), 16u);
    // 3DES with one key in all three stages equals single DES, so the same openssl call can check
    // a block made under the 8-byte working key.
    EXPECT_EQ(OpensslDecipher(peers::SingleAsTriple(kWorkingKeyClear), out), expected);

    std::memset(out, '#', sizeof out);
    ASSERT_EQ(nvxSerDevGetPin(session_, kAccount.c_str(), "12.34", "", 0, out), NVXAPI_OK);
    ASSERT_EQ(std::strlen(out), 16u);
    // In mode 0 no working key is given and the block is enciphered under the pad's own key.
    EXPECT_EQ(OpensslDecipher(keys.padKey, out), expected);

    const std::vector<std::string> sent = pad_.Packets();
    const std::string fs(1, 0x1C);
    // Mode 1 sends "70." and puts the enciphered key before the amount; mode 0 sends "70" without
    // the dot and a C in the key's place.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "70." + kAccount + fs + enciphered + "12.34"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "70" + kAccount + fs + "C12.34"), sent.end());
}

struct PinCase {
    const char* name;
    std::string account;
    std::string workingKey;
    int keyMode;
    peers::PinPadSim::Options options;
    int expected;
};

// Builds options from the defaults with one change, so that each case in the table names only its
// fault. The lambdas must not capture, as f is a plain function pointer.
peers::PinPadSim::Options With(void (*f)(peers::PinPadSim::Options&)) {
    peers::PinPadSim::Options o;
    f(o);
    return o;
}

TEST_F(PinPadTest, PinEntryFaults) {
    ASSERT_GT(Begin(), 0);
    const std::string key16 = "00112233445566FF";
    // One bad check byte costs a NAK and the entry still succeeds, but ten in a row end as no
    // answer. A reply delayed by 1000 ms is still waited for. The one-character key passes because
    // mode 0 does not look at it.
    const PinCase cases[] = {
        {"7-character account", "4111111", "", 0, {}, NVXAPI_BAD_ARGUMENT},
        {"15-character key", kAccount, "00112233445566F", 1, {}, NVXAPI_BAD_ARGUMENT},
        {"17-character key", kAccount, "00112233445566FF0", 1, {}, NVXAPI_BAD_ARGUMENT},
        {"control character in the account", "41111\x03" "11111", "", 0, {}, NVXAPI_BAD_ARGUMENT},
        {"key ignored in mode 0", kAccount, "x", 0, {}, NVXAPI_OK},
        {"cancelled at the pad", kAccount, "", 0, With([](auto& o) { o.eotOnPin = true; }), NVXAPI_CANCELLED},
        {"no answer", kAccount, "", 0, With([](auto& o) { o.silentOnPin = true; }), NVXAPI_NO_ANSWER},
        {"no ACK", kAccount, "", 0, With([](auto& o) { o.ackCommands = false; }), NVXAPI_NO_ANSWER},
        {"bad check once", kAccount, "", 0, With([](auto& o) { o.badCheckReplies = 1; }), NVXAPI_OK},
        {"bad check always", kAccount, "", 0, With([](auto& o) { o.badCheckReplies = 10; }), NVXAPI_NO_ANSWER},
        {"overlong reply", kAccount, "", 0, With([](auto& o) { o.overlongReply = true; }), NVXAPI_FAILED},
        {"slow reply", kAccount, key16, 1, With([](auto& o) { o.replyDelayMs = 1000; }), NVXAPI_OK},
    };
    for (const PinCase& c : cases) {
        pad_.SetOptions(c.options);
        pad_.ClearRecord();
        char out[41];
        std::memset(out, '#', sizeof out);
        // Ends the buffer by hand, so that strlen stays inside it even when the library writes
        // nothing.
        out[40] = 0;
        EXPECT_EQ(nvxSerDevGetPin(session_, c.account.c_str(), "1.00", c.workingKey.c_str(), c.keyMode, out), c.expected)
            << c.name;
        if (c.expected == NVXAPI_OK) EXPECT_EQ(std::strlen(out), 16u) << c.name;
        if (c.expected != NVXAPI_OK) EXPECT_EQ(out[0], '#') << c.name << ": nothing is written on a failure";
        if (std::string(c.name) == "bad check once") EXPECT_EQ(pad_.Naks(), 1);
        // Normal behaviour must return before the next call: a pad that still withholds its ACK
        // would make that call fail for the wrong reason.
        pad_.SetOptions({});
        // The session stays usable after every failure.
        EXPECT_EQ(nvxSerDevDeactivateCardSwipe(session_), NVXAPI_OK) << c.name;
    }
}

}  // namespace
