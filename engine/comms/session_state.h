// The session's shared module values, between its step files only.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "comms/session.h"
#include "core/dispatcher.h"
#include "core/slot_values.h"

namespace nvx {

// The codes the session's steps pass to one another. The driver calls each
// step with an entry code in an integer it owns and the step leaves its
// result in the same integer; the driver picks the next step by the result.
// A step that pauses leaves its Pause result, the ticks in Remaining and
// where it goes on in ResumeStep; the driver sleeps, then calls the step
// that owns that resume step with its Resume entry.

// The result every step leaves when it pauses.
inline constexpr int32_t kStepPause = 2;

// Where a paused step goes on (ResumeStep), grouped by the step that owns it.
namespace Resume {
enum : int32_t {
    NewSession = 0,  // nothing to go on with: a new session
    // the PAD dialogue
    NetworkGreeting = 1,
    WakeUp = 2,
    SendAndCheck = 3,
    NextCommand = 11,
    CallAddress = 14,
    AfterConnect = 20,
    SendCommand = 21,
    ScriptPause = 22,
    // the block transfer
    ControlCharacter = 4,
    SendMessage = 5,
    ExpectAnswer = 6,
    // the wait for the host
    Wait = 7,
    // the end of communication
    ModemEscape = 8,
    HangupCommand = 9,
    AfterQuickClose = 10,
    AfterHangup = 13,
    ModemResetWait = 15,
    CarrierDrop = 16,
    AfterClosingCharacter = 17,
    ModemReset = 18,
    // the driver
    KeepOpenCheck = 12,
    Setup = 19,
    // the redial
    Reopen = 23,
};
}  // namespace Resume

// Which step takes the next character the wait receives (RxPhase).
namespace Phase {
enum : int32_t {
    DialResult = 1,        // the PAD dialogue: the dial result or the network's prompt
    Transfer = 2,          // the block transfer
    Capture = 3,           // the answer capture
    ModemCommand = 4,      // the PAD dialogue: the modem's answer to a command
    EndCommunication = 5,  // the end of communication: the modem's answer to its reset
};
}  // namespace Phase

// The redial step (`ReopenCom`): entered to start or to resume; it leaves
// one of its own results or the entry the PAD dialogue is to run with.
namespace ReopenEntry {
enum : int32_t { Start = 0, Resume = 2 };
}  // namespace ReopenEntry

// The PAD dialogue (`PadDialogue`): how it is entered.
namespace PadEntry {
enum : int32_t {
    Start = 1,         // the modem's commands, or the script of the network address
    Resume = 2,        // at ResumeStep
    Received = 3,      // a character came (RxText, RxCode)
    Script = 6,        // the script from its start: a leased line, or a busy line tried again
    Dialled = 7,       // the number was dialled, or the line is already up
    Connected = 8,     // the connection is up: the network greeting and the first send
    ClearAndCall = 9,  // clear a direct line and call the network address
    DirectLine = 10,   // an undialled line: as after dialling
};
}  // namespace PadEntry

namespace ReopenResult {
enum : int32_t {
    Dial = PadEntry::Start,  // the PAD and dial dialogue starts
    Pause = kStepPause,
    OtherPort = 3,   // another port was taken: may the open connection serve?
    Connected = 4,   // the connection serves: the block transfer
    OpenFailed = 5,  // the port could not be opened
};
}  // namespace ReopenResult

namespace PadResult {
enum : int32_t {
    HostReady = 1,  // the host waits for the message
    Pause = kStepPause,
    AwaitCharacter = 3,
    CallFailed = 4,
    CallFailedTraced = 5,  // the call failed; TraceLabel says how
    EndCommunication = 6,
    ModemLine = 7,       // the modem answered something other than a connect
    ChangeHardware = 8,  // the script asked for other port hardware: end and call again
};
}  // namespace PadResult

// The block transfer (`BlockTransfer`).
namespace TransferEntry {
enum : int32_t {
    Start = 0,  // a message to send, or the host's block to take
    Resume = 2,
    Received = 3,
    ResendDecision = 4,
    AnswerRanOut = 5,  // text came but no whole block: a bad block
    ReceiveBlock = 6,
};
}  // namespace TransferEntry

namespace TransferResult {
enum : int32_t {
    BlockReceived = 1,  // a whole block: the capture takes it
    Pause = kStepPause,
    AwaitCharacter = 3,
    GiveUp = 4,
    EndCommunication = 5,
    Failed = 6,  // the exchange failed: may it be tried again?
    ReturnNow = 7,
    Delivered = 8,      // the message went and no answer is awaited
    Over = 9,           // the answer stands as captured
    OverAfterEot = 10,  // the network took the message and the EOT that ends it
};
}  // namespace TransferResult

// The wait for the host (`WaitForHost`).
namespace WaitResult {
enum : int32_t {
    Received = 1,           // a character came, or the owner of RxPhase is to look again
    Cancelled = 2,          // the cancel key
    HeldAnswer = 3,         // time-out with an answer in hand while its ACK is pending
    BusyRetry = 4,          // time-out with busy retries left
    TextTimedOut = 5,       // time-out with some text received
    ReceiveStartAgain = 6,  // time-out of a file transfer's start: "C" again
    NothingUsable = 7,      // time-out or carrier lost with nothing usable
    StillWaiting = 8,       // Remaining ticks are left
    PortError = 9,
};
}  // namespace WaitResult

// The answer capture (`CaptureAnswer`): entered with its last result, so
// it knows whether the answer goes on or a new one is in RxBuffer.
namespace CaptureEntry {
enum : int32_t { NewAnswer = 1, MoreOfAnswer = 3 };
}  // namespace CaptureEntry

namespace CaptureResult {
enum : int32_t {
    Processed = 1,
    Failed = 2,
    AwaitCharacter = 3,
    SendAgain = 4,
    EndCommunication = 5,
    RetryAlternate = 6,  // end and call again (on the alternate number)
    NewBlock = 7,
};
}  // namespace CaptureResult

// The end of communication (`NxEndCom`): entered with the driver's exit
// code.
namespace EndEntry {
enum : int32_t {
    KeepOrClose = 0,  // keep the line or end the call, as ComEndFlag says
    Resume = 2,
    Received = 3,  // the modem's answer to a command
    NewCall = 4,   // the open connection does not serve: end it quickly
    Retry = 5,     // end quickly and call again
};
}  // namespace EndEntry

namespace EndResult {
enum : int32_t { Finished = 1, Pause = kStepPause, AwaitCharacter = 3, Redial = 4 };
}  // namespace EndResult

struct SessionState {
    PassedParmsRecord parms;
    PortMemory ports[kSessionPorts];

    bool firstCallDone = false;
    int32_t defaultTimeout = 0;
    int32_t port = 0;
    int32_t hardwareIndex = 0;
    int32_t redialLimit = 0;  // effective

    // received data
    int32_t RxCode = -2;
    std::string RxText, RxBuffer, CaptureText, LastAnswer;
    // The last answer as the host wrote its letters, before the session
    // upper-cased it for the callers that compare words.
    std::string ReceivedCase;
    std::string SendText;
    int32_t SendCount = 0;
    int32_t AckPending = 0;
    int32_t AckLost = 0;
    int32_t AckSendCount = 0;
    int32_t ParityError = 0;

    // timers
    std::string answerTimer, redialTimer, idleTimer, closeTimer;
    int32_t AnswerTimeout = 0;
    int32_t Remaining = 0;
    int32_t WakeUps = 1;
    int32_t BusyRetries = -1;

    int32_t RxPhase = 0;  // a Phase
    // The code each step was entered with and left (ExitCode is the end of
    // communication's).
    int32_t PadCode = 0, TransferCode = 0, ExitCode = 0, ReopenCode = 0, CaptureCode = 0,
            WaitCode = 0;
    int32_t ResumeStep = 0;  // a Resume
    int32_t TraceLabel = 0;
    int32_t EndCode = -1;

    int32_t RedialCount = 0, UseAlternate = 0, DialPosition = 0, CallsLeft = 0;
    int32_t NoRedial = 0, CarrierWait = 0, NoRetry = 0, ScriptFile = 0;
    int32_t NoCallsLeft = 0;
    int32_t CommandsPending = 0;
    int32_t ComEndFlag = 0;
    int32_t PollingKind = 0, SkipReuse = 0;
    int32_t FirstPoll = 0;
    int32_t padFirstEntry = 0;
    int32_t redialCountAtSetup = 0;
    std::string NetKind;
    std::string traceData;

    // block transfer
    int32_t BlockState = 0, SendFirst = 0, NakCount = 0, CanCount = 0, CheckSum = 0,
            PollState = 0;

    // answer capture
    int32_t SilenceCount = 0, answerStarted = 0, sendAckDecision = 0, stateO = 0;

    // PAD and modem dialogue
    std::string ModemLine, LastModemLine, CommandText, CurrentCommand, ExpectText;
    int32_t CommandTries = 0, DialogState = -1, WakeCount = 0, ClearSent = 0;
    int32_t ScriptPos = 1, SendLimit = -1, SendsDone = 0;
    char ScriptCommand = 0;
    std::string padSendText;
    int32_t callsMade = 0;

    // hang-up, close and redial
    std::string DialText, ModemReset;
    int32_t QuickClose = 0, LastComReq = 0, KeepOpen = 0;
    int32_t hangupAgainDone = 0, vooping = 0, dialMode = 0;
    std::string parity = "E";
    int32_t baud = 1200;

    void reset();
};

SessionState& Session();
// Held by the closer thread around its use of the port, and by the session
// while it runs.
std::mutex& SessionPortLock();

// Pauses the step that calls it: the driver sleeps ticks, then enters the
// step that owns resumeAt with its Resume entry.
inline int32_t PauseFor(int32_t ticks, int32_t resumeAt) {
    SessionState& s = Session();
    s.ResumeStep = resumeAt;
    s.Remaining = ticks;
    return kStepPause;
}

inline PortMemory& CurrentPort() { return Session().ports[Session().port]; }

// How the line of the host the session speaks for behaves; the traits named
// Settle... are read from the settlement processor's row.
inline const LinkTraits& HostLink(const PassedParmsRecord& pp) { return LinkTraitsOf(pp.Bank); }
inline const LinkTraits& SettleLink(const PassedParmsRecord& pp) {
    return LinkTraitsOf(pp.SettleBank);
}

// Trace line of the session: label n is program text n; data is consumed.
void SessionTrace(int32_t label, const std::string& data, int32_t mode);
void SessionTraceText(const std::string& label, const std::string& data, int32_t mode);
std::string NumText(int32_t n);
int32_t Carrier();
// Sleeps n ticks; returns early when input waits (at most n ticks). On a
// TCP link it blocks on the socket instead and returns on the first byte.
void SessionSleep(int32_t n, bool untilInput);
// Whether the session's link is a TCP connection: such a link has no baud
// rate to pace and no line to let settle, so those pauses are not made.
bool SessionOnTcp();
// Whether the session carries a file transfer (YMODEM blocks): its blocks
// hold any byte and a CRC over all eight bits, so no parity bit is made on
// what it sends or taken off what it receives, whatever parity letter the
// processor gives its host messages. The line is opened eight bits without
// parity for it already.
bool FileTransferSession();
int32_t ElapsedAnswerTicks();
void StartCloserThread();

}  // namespace nvx
