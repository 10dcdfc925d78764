// The engine's PIN-pad exchange against the PIN-pad simulator on a
// pseudo-terminal: framing and check characters, acknowledgement, NAK of a
// bad answer, EOT resends, a silent pad, and raw reader lines.
#include "core/clock_services.h"
#include "devices/devices_fixture.h"

namespace {

using test::DevicesTest;

// Plays both ends of the pad line: the engine's PADSEND on one side, a simulated PIN pad on the
// other, whose received bytes and packets are then compared with what the exchange calls for. The
// usual course is to configure the pad type, create the simulator, set its options where needed,
// and then open the port and send or wait. PADSEND's text is both input and output, and the slot
// PadPortOpen tells whether the exchange was kept or given up. Hex writes bytes as pairs of digits
// parted by blanks, so control characters can be read in a failure.
std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    // Unsigned, since a negative char shifted right would index before the table.
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

TEST_F(DevicesTest, CommandsGoOutFramedWithTheirCheckCharacter) {
    struct {
        int32_t type;
        std::string command;
        // The last byte is the exclusive-or of all after the first: 51, 34, 31 and 03 give 57. The
        // two 0412 rows are framed by 0F and 0E instead of 02 and 03, and 30, 34, 31, 32 and 0E
        // give 09.
        std::string wire;
    } cases[] = {
        {-1, "Q41", "02 51 34 31 03 57"},
        {1, "0412", "0F 30 34 31 32 0E 09"},
        {5, "0412", "0F 30 34 31 32 0E 09"},
    };
    for (const auto& c : cases) {
        ConfigurePad(c.type);
        peers::PinPadSim pad(padLine_.master());
        OpenPad();
        std::string text = c.command;
        nvx::PADSEND(text, nvx::kPadSendCommand);
        EXPECT_EQ(text, c.command);
        EXPECT_EQ(Hex(pad.Bytes()), c.wire) << c.type;
        std::string none;
        nvx::PADSEND(none, nvx::kPadResetClose);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen), 0);
    }
}

TEST_F(DevicesTest, APadThatTakesKeyCommandsOnlyIsSentNoOther) {
    ConfigurePad(5);
    peers::PinPadSim pad(padLine_.master());
    OpenPad();
    std::string text = "Q41";
    nvx::PADSEND(text, nvx::kPadSendCommand);
    // Type 5 did send 0412 in the test above, so it is the command that is held back, not the pad.
    EXPECT_EQ(pad.Bytes(), "");
}

TEST_F(DevicesTest, ReadersThatTakeNoCommandsAreSentNothing) {
    for (int32_t type : {2, 3}) {
        ConfigurePad(type);
        peers::PinPadSim pad(padLine_.master());
        OpenPad();
        // Set away from 0 so that the 0 read afterwards can only come from the reset.
        nvx::ProcStoreNum(-1, nvx::PadPromptState);
        std::string text;
        nvx::PADSEND(text, nvx::kPadResetClose);
        EXPECT_EQ(text, "");
        EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPromptState), 0);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen), 0);
        EXPECT_EQ(pad.Bytes(), "");
    }
}

TEST_F(DevicesTest, AnEotIsAnsweredWithTheSameCommandAgain) {
    ConfigurePad(1);
    peers::PinPadSim pad(padLine_.master());
    peers::PinPadSim::Options o;
    // Two EOTs and then an acknowledgement: the first sending plus two repeats make the three
    // packets.
    o.eotInsteadOfAck = 2;
    pad.SetOptions(o);
    OpenPad();
    std::string text = "Q40";
    nvx::PADSEND(text, nvx::kPadSendCommand);
    EXPECT_EQ(pad.Packets(), (std::vector<std::string>{"Q40", "Q40", "Q40"}));
    EXPECT_NE(nvx::ProcFetchNum(nvx::PadPortOpen), 0);
}

TEST_F(DevicesTest, APadThatKeepsAnsweringEotIsGivenUp) {
    ConfigurePad(-1);
    peers::PinPadSim pad(padLine_.master());
    peers::PinPadSim::Options o;
    // Far more than the engine will repeat, so the exchange must end by giving up; the bound of 7
    // packets below covers the first sending and its repeats.
    o.eotInsteadOfAck = 100;
    pad.SetOptions(o);
    OpenPad();
    std::string text = "Q40";
    nvx::PADSEND(text, nvx::kPadSendCommand);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen), 0);
    EXPECT_LE(pad.Packets().size(), 7u);
}

TEST_F(DevicesTest, ASilentPadIsClosedAfterTwoWaitsUnlessItsTypeKeepsWaiting) {
    struct {
        int32_t type;
        bool closed;
    } cases[] = {{0, true}, {4, true}, {-1, true}, {1, true}};
    for (const auto& c : cases) {
        ConfigurePad(c.type);
        peers::PinPadSim pad(padLine_.master());
        peers::PinPadSim::Options o;
        o.ackCommands = false;
        pad.SetOptions(o);
        OpenPad();
        std::string text = "72";
        nvx::PADSEND(text, nvx::kPadSendCommand);
        // Types -1 and 1 keep waiting, but not for ever: their deadline
        // takes the same road.
        EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen) == 0, c.closed) << c.type;
        // Silence, unlike an EOT, does not bring a repeat.
        EXPECT_EQ(pad.Packets().size(), 1u) << c.type;
    }
}

struct AnswerCase {
    const char* name;
    int32_t type;
    int32_t paymentType;
    std::string sent;      // what the device sends
    std::string expected;  // PADSEND's text afterwards
    std::string reply;     // what the engine answered
};

TEST_F(DevicesTest, AnswersAreCheckedAcknowledgedAndShaped) {
    const std::string stx(1, 2), etx(1, 3);
    const std::string swipe = stx + "81.;1234=5?" + etx;
    // 2C is the exclusive-or of the swipe's bytes after STX, ETX included; 2D is one bit off, so
    // the engine answers 15 (NAK), reads the repeat and answers 06 (ACK).
    const AnswerCase cases[] = {
        {"framed swipe", 1, 1, swipe + "\x2C", swipe, "\x06"},
        {"bad check then repeat", 1, 1, swipe + "\x2D" + swipe + "\x2C", swipe, std::string("\x15\x06", 2)},
        {"EOT", 1, 1, "\x04", "\x04", ""},
        {"lone ACK", 1, 1, "\x06", "", ""},
        {"reader line with sentinel", 3, 1, ";1234=5?\r", stx + "xxx1234=5?", ""},
        {"reader line without sentinel", 3, 1, "1234=5?\r", stx + "xxx;1234=5?", ""},
        {"check entry", 1, 3, stx + "71.12 34A5" + etx + std::string(1, peers::Lrc("71.12 34A5" + etx)),
         stx + "71\r1234\r5" + etx, "\x06"},
    };
    for (const AnswerCase& c : cases) {
        ConfigurePad(c.type);
        // Payment type 3 shapes a check reading: 71.12 34A5 comes back with carriage returns for
        // the full stop and the A and without the blank.
        nvx::ProcStoreNum(c.paymentType, nvx::PaymentType);
        peers::PinPadSim pad(padLine_.master());
        OpenPad();
        pad.SendRaw(c.sent);
        std::string text = "left over";
        nvx::PADSEND(text, nvx::kPadWaitAnswer);
        EXPECT_EQ(Hex(text), Hex(c.expected)) << c.name;
        pad.WaitAcks(1, 300);
        EXPECT_EQ(Hex(pad.Bytes()), Hex(c.reply)) << c.name;
        std::string none;
        nvx::PADSEND(none, nvx::kPadFlush);
        nvx::PADSEND(none, nvx::kPadResetClose);
    }
}

TEST_F(DevicesTest, TheAnswerWaitEndsAtItsDeadline) {
    ConfigurePad(1);
    peers::PinPadSim pad(padLine_.master());
    OpenPad();
    std::string text = "left over";
    nvx::PADSEND(text, nvx::kPadWaitAnswer);
    EXPECT_EQ(text, "");
}

TEST_F(DevicesTest, NothingHappensWithoutAConfiguredPad) {
    peers::PinPadSim pad(padLine_.master());
    ConfigurePad(1);
    nvx::ProcStoreNum(0, nvx::PinPadMode);
    std::string text;
    nvx::PADSEND(text, nvx::kPadOpen);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen), 0);
    text = "Q41";
    nvx::PADSEND(text, nvx::kPadSendCommand);
    EXPECT_EQ(pad.Bytes(), "");
}

TEST_F(DevicesTest, PromptsAndDisplaysOnThePad) {
    ConfigurePad(0);
    peers::PinPadSim pad(padLine_.master());
    OpenPad();
    nvx::ProcStoreNum(3, nvx::AccountField);
    nvx::PadPrompt(3);
    nvx::PadPrompt(3);
    nvx::PadDisplay("AMOUNT", "42");
    const std::string sub(1, 26);
    // The second prompt for field 3 adds no packet; the 72 after Q1 is already the display's idle.
    EXPECT_EQ(pad.Packets(), (std::vector<std::string>{"72", "Q40", "Q1", "72", "Z2" + sub + "AMOUNT", "Z42255"}));
    EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPromptState), 0) << "the display's idle clears the prompt state";
    // Centred on 40 columns: (40 - 10) / 2 gives 15 blanks, and a text of 41 gets none.
    EXPECT_EQ(nvx::CenteredLine("0123456789"), "\r\r\r" + std::string(15, ' ') + "0123456789");
    EXPECT_EQ(nvx::CenteredLine(std::string(41, 'x')), "\r\r\r" + std::string(41, 'x'));
}

}  // namespace

namespace {

// The caller's cancel ends every device wait at once, even where the device
// would have answered: the answer is not taken, and a command whose
// acknowledgement was given up takes the silent-device road (port closed).
struct CancelCase {
    const char* name;
    bool cancelled;
    bool answerTaken;  // the pad's waiting answer came back to the caller
    bool padOpen;      // the pad's port is still open afterwards
    bool auxAnswers;   // the auxiliary device is still marked answering
};

TEST_F(DevicesTest, TheCallersCancelEndsEveryDeviceWait) {
    const CancelCase cases[] = {
        {"not cancelled", false, true, true, true},
        {"cancelled", true, false, false, false},
    };
    const std::string stx(1, 2), etx(1, 3);
    const std::string swipe = stx + "81.;1234=5?" + etx;
    for (const CancelCase& c : cases) {
        ConfigurePad(1);
        peers::PinPadSim pad(padLine_.master());
        peers::SignaturePadSim aux(auxLine_.master());
        // Needs the simulator already on the line, because the status checked next is -1 only if
        // the device answered.
        ConfigureAux(0);
        ASSERT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus), -1) << c.name;
        OpenPad();
        pad.SendRaw(swipe + "\x2C");

        // Raised only after both devices are up and the answer is sent, so what is lost is lost to
        // the cancel.
        nvx::SetCancelRequested(c.cancelled);
        std::string answer = "left over";
        nvx::PADSEND(answer, nvx::kPadWaitAnswer);
        std::string command = "Q40";
        nvx::PADSEND(command, nvx::kPadSendCommand);
        int32_t mode = 3, number = 0;
        std::string text = "ABC";
        nvx::SerDevIO(mode, number, text);
        // Lowered before any check and before the closing PADSEND, so the flag cannot reach the
        // next case or test.
        nvx::SetCancelRequested(false);

        EXPECT_EQ(answer == swipe, c.answerTaken) << c.name << ": " << answer;
        EXPECT_EQ(nvx::ProcFetchNum(nvx::PadPortOpen) != 0, c.padOpen) << c.name;
        EXPECT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus) == -1, c.auxAnswers) << c.name;
        std::string none;
        nvx::PADSEND(none, nvx::kPadResetClose);
    }
}

}  // namespace
