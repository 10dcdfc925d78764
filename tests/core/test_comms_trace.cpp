/*
 * Feeds text to the communications trace and compares what reaches the DBG file, standard output,
 * standard error and the caller's callback. DebugMode chooses the outputs, and TraceComText adds
 * to an open line until TraceLogEnd closes it. Control bytes are written as names, while card
 * numbers, track data and security codes are masked before they are written. The last tests call
 * MaskSensitive directly, partly with accounts registered beforehand.
 */
#include <filesystem>

#include "core/comms_trace.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class CommsTraceTest : public test::RuntimeTest {
  protected:
    // TraceComText empties the data it is given, so it works on a copy here. TraceLogEnd is the
    // exception and leaves the data as it was.
    void Trace(const std::string& label, const std::string& data, int32_t mode) {
        std::string d = data;
        int32_t row = 0, column = 0;
        TraceComText(label, d, mode, row, column, 0, 0);
        EXPECT_EQ(d, mode == TraceLogEnd ? data : "") << "the data is used up";
    }
};

TEST_F(CommsTraceTest, ControlAndHighBytesAreNamed) {
    ProcStoreNum(2, DebugMode);
    // A run of one control byte is folded into a count, bytes above 0x7F appear in hex, and 0x7F
    // itself passes unchanged. The literals are split so that a hex escape does not swallow the
    // characters after it, and the explicit length 5 keeps the trailing NUL.
    struct Case {
        std::string data;
        std::string written;
    } cases[] = {
        {"A\x15\x15\x15"
         "B",
         "A{NAK}[3]B"},
        {"\xC3", "{C3}"},
        {"\r\n", "{CR}{LF}"},
        {std::string("\x02"
                     "12\x03\x00",
                     5),
         "{STX}12{ETX}{NUL}"},
        {"\x06\x06", "{ACK}[2]"},
        {"~\x7f", "~\x7f"},
    };
    for (const Case& c : cases) {
        ResetEngineForTests();
        ProcStoreNum(2, DebugMode);
        Trace("Rcv:", c.data, TraceLine);
        // The line break is written by this call; the time stands once, at the start of the line.
        Trace("", "", TraceLogEnd);
        EXPECT_EQ(test::ReadFile("DBG"), "10:05:09 Rcv:" + c.written + "\r\n");
    }
}

TEST_F(CommsTraceTest, LabelLineAndSwitchSettings) {
    // The switch works as two bits: 1 sends the line to standard output, 2 to the file, and 3 to
    // both.
    struct Case {
        int32_t sw;
        bool toFile;
        bool toStdout;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
    for (const Case& c : cases) {
        ResetEngineForTests();
        // Without this, a file left by the case before could be taken for output of this one.
        std::filesystem::remove("DBG");
        ProcStoreNum(c.sw, DebugMode);
        testing::internal::CaptureStdout();
        Trace("Port CLOSE", "", TraceLine);
        Trace("", "", TraceLogEnd);
        std::string out = testing::internal::GetCapturedStdout();
        std::string line = "10:05:09 Port CLOSE\r\n";
        EXPECT_EQ(test::ReadFile("DBG"), c.toFile ? line : "") << c.sw;
        EXPECT_EQ(out, c.toStdout ? line : "") << c.sw;
    }
}

TEST_F(CommsTraceTest, SwitchOffStillEmptiesTheData) {
    // DebugMode is not set here. The data must be emptied all the same, and no file may be
    // created.
    std::string d = "data";
    int32_t row = 0, column = 0;
    TraceComText("label", d, TraceLogLine, row, column, 0, 0);
    EXPECT_EQ(d, "");
    EXPECT_FALSE(std::filesystem::exists("DBG"));
}

TEST_F(CommsTraceTest, ModeOneAlsoSendsTheLabelToTheCaller) {
    // The callback is a plain function pointer, so its lambda cannot capture a local; a static can
    // be used without capture. It outlives the test run, hence the clear.
    static std::vector<std::string> got;
    got.clear();
    SetRequestNotification(0, reinterpret_cast<void*>(+[](const char* t) {
                               got.push_back(t);
                               return 0;
                           }));
    Trace("Dialing", "", TraceLineAndStatus);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "Dialing");
}

TEST_F(CommsTraceTest, TheTraceFileIsNamedFromTheDataPathAndRolled) {
    // The blanks after the prefix are dropped before DBG is appended. The first trace line then
    // renames the existing NVX.DBG to NVX.DBO and starts a new file.
    ProcStore(dir.path() + "/NVX.  ", DataPath);
    ProcStoreNum(2, DebugMode);
    test::WriteFile("NVX.DBG", "old run\r\n");
    Trace("Port Open ", "x", TraceLine);
    Trace("", "", TraceLogEnd);
    EXPECT_EQ(CommsTraceFileName(), dir.path() + "/NVX.DBG");
    EXPECT_EQ(test::ReadFile("NVX.DBO"), "old run\r\n");
    EXPECT_EQ(test::ReadFile("NVX.DBG"), "10:05:09 Port Open x\r\n");

    // A log line first keeps the previous file where it is.
    ResetEngineForTests();
    ProcStore(dir.path() + "/NVX.", DataPath);
    ProcStoreNum(2, DebugMode);
    WriteLog("log");
    EXPECT_EQ(test::ReadFile("NVX.DBO"), "old run\r\n");
    EXPECT_EQ(test::ReadFile("NVX.DBG"), "10:05:09 Port Open x\r\n10:05:09 log\r\n");
}

TEST_F(CommsTraceTest, CardDataIsMaskedInTraceLines) {
    ProcStoreNum(2, DebugMode);
    // The stored value is masked where it stands as a whole field; 43210 merely begins with it and
    // stays readable. A card number keeps its first six and last four digits.
    ProcStore("4321", CVV2Value);
    std::string card = "5500000000000004";
    Trace("Snd:",
          "\x02" + card +
              "\x1c"
              "4321\x1c"
              "43210\x03",
          TraceLine);
    // Here the card number is in the label, which must be masked like the data.
    Trace(card, "", TraceLogLine);
    std::string log = test::ReadFile("DBG");
    EXPECT_EQ(log.find(card), std::string::npos) << log;
    EXPECT_NE(log.find("{STX}550000******0004{FS}****{FS}43210{ETX}"), std::string::npos) << log;
}

// The characters a host sends are traced one call each: a card number in
// them (one the module registered, inside a longer run of digits, or one
// standing alone) never reaches the file, however far the line has come.
TEST_F(CommsTraceTest, CardNumberReceivedOneCharacterAtATimeIsMasked) {
    // In the packed messages the account, the separator and 20 hidden characters make 37, and the
    // 22501700 behind them stays readable. A track one keeps the holder's name but loses the
    // digits after the second ^. Masking keeps the length, so grouped numbers keep their blanks or
    // dashes in place.
    struct Case {
        const char* name;
        std::string received;
        std::string written;
    } cases[] = {
        {"an account the module registered, echoed in a fixed reply",
         "4051      000000004111111111111111             0001",
         "4051      00000000411111******1111             0001"},
        {"a card number standing alone",
         "\x02"
         "5500000000000004\x03",
         "{STX}550000******0004{ETX}"},
        {"a card number at the end of the line", "OK 5500000000000004", "OK 550000******0004"},
        {"a card number in groups at the end of the line", "OK 5500 0000 0000 0004",
         "OK 5500 00** **** 0004"},
        {"a card number in groups with dashes standing alone",
         "\x02"
         "5500-0000-0000-0004\x03",
         "{STX}5500-00**-****-0004{ETX}"},
        {"digits that are no card number", "AMOUNT 00012 SEQ 0001", "AMOUNT 00012 SEQ 0001"},
        {"a track two echoed inside a message packed in digits",
         "0110322501700374111111111111111=4912101000000000088822501700TERM",
         "011032250170037411111******1111=********************22501700TERM"},
        {"a track two with D for its separator, as field 35 is packed, inside a message packed in "
         "digits",
         "0110322501700374111111111111111D4912101000000000088822501700TERM",
         "011032250170037411111******1111D********************22501700TERM"},
        {"a track two with D for its separator at the end of the line",
         "TRK 5500000000000004D2512101000", "TRK 550000******0004D**********"},
        {"a track one with the holder's name", "%B5500000000000004^DOE/JOHN^2512101000000777?",
         "%B550000******0004^DOE/JOHN^****************?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        std::filesystem::remove("DBG");
        ProcStoreNum(2, DebugMode);
        RememberAccountForMasking("4111111111111111");
        // The file is read back after every character, because a number masked only once the line
        // is complete would already have been written in clear.
        for (const char ch : c.received) {
            Trace("", std::string(1, ch), TraceLine);
            const std::string sofar = test::ReadFile("DBG");
            ASSERT_EQ(sofar.find("4111111111111111"), std::string::npos) << sofar;
            ASSERT_EQ(sofar.find("5500000000000004"), std::string::npos) << sofar;
            // These two are the opening digits of the track data behind the separators, which must
            // stay hidden even while the track is still arriving.
            ASSERT_EQ(sofar.find("49121010"), std::string::npos) << sofar;
            ASSERT_EQ(sofar.find("2512101000"), std::string::npos) << sofar;
        }
        Trace("", "", TraceLogEnd);
        EXPECT_EQ(test::ReadFile("DBG"), c.written + "\r\n");
    }
}

// With the trace switch on the console too, what a device sends a
// character at a time is echoed on standard output and the debug output
// masked as in the file.
TEST_F(CommsTraceTest, ConsoleEchoOfCharactersReceivedOneAtATimeIsMasked) {
    // Switch 3 writes to the console and the file together, and the same masked line is expected
    // on standard error too. The neighbouring fields 1230 and 12.00 must survive.
    ProcStoreNum(3, DebugMode);
    const std::string received = "\x02\"C1\",\"5555555555554444\",\"1230\",\"12.00\"\x03";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const char ch : received) Trace("", std::string(1, ch), TraceLine);
    Trace("", "", TraceLogEnd);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& echoed : {out, err, test::ReadFile("DBG")}) {
        EXPECT_EQ(echoed.find("5555555555554444"), std::string::npos) << echoed;
        EXPECT_NE(echoed.find("{STX}\"C1\",\"555555******4444\",\"1230\",\"12.00\"{ETX}"),
                  std::string::npos)
            << echoed;
    }
}

TEST_F(CommsTraceTest, TracksAndTaggedValuesAreHidden) {
    // Track data is replaced character for character, 17 digits by 17 stars, up to the closing ?.
    // A CVV value becomes four stars whatever its length, so 123 does not show that it had three
    // digits; its tag matches in either case, and the value ends at the next tag.
    struct Case {
        std::string in, out;
    } cases[] = {
        {";4111111111111111=25121010000012345?", ";411111******1111=*****************?"},
        {"%B4111111111111111^DOE/JOHN^2512101000?", "%B411111******1111^DOE/JOHN^**********?"},
        {"\"<CVV>123<AVS>1 Main\",\"x\"", "\"<CVV>****<AVS>1 Main\",\"x\""},
        {"<CVv>9876", "<CVv>****"},
        {"\"C2\",\"4111 1111 1111 1111\",\"1210\"", "\"C2\",\"4111 11** **** 1111\",\"1210\""},
        {"card 4111-1111-1111-1111", "card 4111-11**-****-1111"},
        {"order 123456 of 7", "order 123456 of 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSensitive(c.in), c.out) << c.in;
}

// A store's private-label account has no check digit a card-number rule
// could find, and may be nine digits: once registered, it is hidden
// wherever it stands, written in groups too, a short one all but its last
// four digits; fewer than nine digits are never registered.
TEST_F(CommsTraceTest, RegisteredShortAccountsAreHidden) {
    ResetEngineForTests();
    RememberShortAccountForMasking("731234563");
    // Eight digits are too few to register, so SEQ 12345678 stays readable.
    RememberShortAccountForMasking("12345678");
    RememberAccountForMasking("589409731234563");
    // The nine-digit account shows its last four, the fifteen-digit one its first six as well. In
    // 589409731234563 both registrations hide the same five digits, 73123, even with the amount
    // 25.00 following directly. Separators do not count as digits: 731-234-563 becomes
    // ***-**4-563.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"C1|731234563|PL|", "C1|*****4563|PL|"},
        {"@01\x1c"
         "58940973123456325.00\x1c",
         "@01\x1c"
         "589409*****456325.00\x1c"},
        {"SEQ 12345678", "SEQ 12345678"},
        {"C1|731-234-563|PL|", "C1|***-**4-563|PL|"},
        {"C1|5894 0973 1234 563|", "C1|5894 09** ***4 563|"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSensitive(c.in), c.out) << c.in;
}

}  // namespace
