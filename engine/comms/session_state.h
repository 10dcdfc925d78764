// The session's shared module values, between its step files only.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "comms/session.h"
#include "core/dispatcher.h"

namespace nvx {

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

    int32_t RxPhase = 0;
    int32_t PadCode = 0, TransferCode = 0, ExitCode = 0, ReopenCode = 0, CaptureCode = 0,
            WaitCode = 0;
    int32_t ResumeStep = 0;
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
