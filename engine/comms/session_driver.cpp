// The session driver: one exchange with a host over a port, as a step
// machine. It reuses a connection that still serves, dials or opens the
// link, runs the PAD dialogue, sends in blocks, waits, captures the answer
// and ends the communication; each step's result code picks the next step.
#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/main_program.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// States of the step machine. Step runs the function of the current one, and that function names
// the next. Return has no function of its own: it ends the loop in SessionDriver. WaitResume is
// the shared pause, and s.ResumeStep tells it which step to go back to.
enum class St {
    NewSession,
    Setup,
    Reuse,
    Redial,
    Pad,
    Transfer,
    Wait,
    Capture,
    Captured,
    ResetEnd,
    TraceRx,
    AfterExchange,
    Quit,
    EndCom,
    WaitResume,
    KeepOpenCheck,
    Finish,
    Return
};

// An upper bound on the steps of one session, far above any real exchange:
// a step machine fed by the line must end even if the line never lets it.
constexpr long kStepLimit = 2000000;

// One session: the session's values, what it dials and how it traces, and
// a step for each state; each step says which comes next.
struct SessionRun {
    // Reference to the shared session, with pp bound to its parms member. Whatever a step writes
    // to pp is therefore what the caller reads back through PassedParms().
    SessionState& s;
    PassedParmsRecord& pp;
    // Filled by ReopenCom and handed to PadDialogue as its commands. Pad clears it after the call,
    // so a later entry after a wait or pause passes an empty text instead of the same commands
    // again.
    std::string dialText{};
    int32_t traceMode = TraceLine;

    St NewSession();
    St Setup();
    St Reuse();
    St Redial();
    St Pad();
    St Transfer();
    St Wait();
    St Capture();
    St Captured();
    St ResetEnd();
    St TraceRx();
    St AfterExchange();
    St Quit();
    St EndCom();
    St WaitResume();
    St KeepOpenCheck();
    St Finish();
    St Step(St st);

    // The ways into a step with the code it is to be entered with.
    St ToPad(int32_t entry) {
        // PadCode carries the entry code in and the result out through the same integer, so it
        // must be set afresh before the step is entered; otherwise the last result would be taken
        // as an entry. TransferCode and ExitCode work the same way.
        s.PadCode = entry;
        return St::Pad;
    }
    St ToTransfer(int32_t entry) {
        s.TransferCode = entry;
        return St::Transfer;
    }
    St ToEnd(int32_t exitCode) {
        s.ExitCode = exitCode;
        return St::EndCom;
    }
    St ToTrace(int32_t mode) {
        traceMode = mode;
        return St::TraceRx;
    }
    // Turns ReopenCode into the next state; shared by Redial and by WaitResume, which calls
    // ReopenCom itself to resume a paused redial.
    St AfterReopen();
};

St SessionRun::Step(St st) {
    switch (st) {
        case St::NewSession:
            return NewSession();
        case St::Setup:
            return Setup();
        case St::Reuse:
            return Reuse();
        case St::Redial:
            return Redial();
        case St::Pad:
            return Pad();
        case St::Transfer:
            return Transfer();
        case St::Wait:
            return Wait();
        case St::Capture:
            return Capture();
        case St::Captured:
            return Captured();
        case St::ResetEnd:
            return ResetEnd();
        case St::TraceRx:
            return TraceRx();
        case St::AfterExchange:
            return AfterExchange();
        case St::Quit:
            return Quit();
        case St::EndCom:
            return EndCom();
        case St::WaitResume:
            return WaitResume();
        case St::KeepOpenCheck:
            return KeepOpenCheck();
        case St::Finish:
            return Finish();
        case St::Return:
            break;
    }
    return St::Return;
}

St SessionRun::NewSession() {
    PortMemory& pm = s.ports[s.port];
    // A timeout of 0 becomes 777 ticks. EndCom later puts the default back into the record, so
    // this value does not carry over to the next session that way.
    if (pp.TimeoutTicks == 0) pp.TimeoutTicks = 777;
    s.redialLimit = pp.RedialLimit;
    if (pm.PortOpen == -1) {
        // The call gets local copies, so what it writes into these arguments is dropped and
        // s.port, s.baud and s.parity are not changed through them.
        int32_t p = s.port, b = s.baud, status = -1, limit = 0;
        std::string par = s.parity;
        OpenActivePort(p, b, par, status, pp.HardwareText[s.hardwareIndex], limit);
    }
    if (pp.RedialLimit == -1) s.redialLimit = CharCodeAt(pp.HardwareText[s.hardwareIndex], 2);
    // OutLength decides how much is sent, not the text's own size: 8 characters with a length of 5
    // send the first 5, and a length of 0 or less sends nothing. The copy has to be taken here
    // because Setup empties OutMessage.
    int32_t len = pp.OutLength < 0 ? 0 : pp.OutLength;
    s.SendText = LeftText(pp.OutMessage, len);
    s.parity = pp.Parity.empty() ? "E" : pp.Parity;
    return St::Setup;
}

// Brings the values of one exchange to their starting state. It can also be entered again through
// Resume::Setup, when OutMessage is already empty, so it works from s.SendText and leaves that
// text alone.
St SessionRun::Setup() {
    RestartTimer(s.answerTimer);
    s.AnswerTimeout = pp.TimeoutTicks;
    s.WakeUps = 1;
    s.ScriptFile = 0;
    if (pp.ComReq != LinkRequest::CloseSession) {
        // The message is already in s.SendText. Emptying the record keeps the caller from reading
        // its own request back as an answer when the exchange brings none.
        pp.OutMessage.clear();
        pp.OutLength = 0;
        if (pp.ComReq == LinkRequest::FileTransfer && pp.Settle == 0) {
            // Settle 1 also switches off the automatic retry in AfterExchange, so a file transfer
            // that came with Settle 0 is not dialled again from there.
            pp.Settle = 1;
            s.UseAlternate = 1;
        }
    }
    SessionTraceText("YMODEM:",
                     NumText(pp.ComReq) + NumText(pp.Settle) + NumText(s.UseAlternate) +
                         NumText(pp.KeepLineOpen) + NumText(pp.LastOnLine) +
                         NumText(pp.CaptureJoin) +
                         NumText(static_cast<int32_t>(s.SendText.size())) + LeftText(s.SendText, 3),
                     TraceLine);
    if (pp.ComReq == LinkRequest::UnframedLine && s.SendText.empty()) pp.TimeoutTicks = 5460;
    s.PollingKind =
        (pp.ComReq == LinkRequest::DirectFramed || pp.ComReq == LinkRequest::DirectUnframed) ? -1
                                                                                             : 0;
    s.FirstPoll = pp.ComReq != LinkRequest::Probe ? -1 : 0;
    s.CallsLeft = 0;
    s.NoCallsLeft = 0;
    s.DialPosition = 0;
    s.SendCount = 0;
    s.ComEndFlag = 0;
    s.AckPending = 0;
    s.AckLost = 0;
    // -1 stands for no end code yet; AfterExchange and Quit turn a value still negative into 0.
    s.EndCode = -1;
    s.BusyRetries = -1;
    s.RxBuffer.clear();
    s.CaptureText.clear();
    s.padFirstEntry = 0;
    s.CaptureCode = CaptureEntry::NewAnswer;
    s.NoRetry = 0;
    // RedialCount itself is not cleared here, so failures counted in an earlier session still
    // count until ResetEnd, Quit's callers or a similar path sets it to 0.
    s.redialCountAtSetup = s.RedialCount;
    if (pp.ComReq == LinkRequest::CloseSession) {
        s.ComEndFlag = -1;
        return ToEnd(EndEntry::KeepOrClose);
    }
    return St::Reuse;
}

// Decides whether the port's existing connection serves this request. Even when it does, the way
// leads through ReopenCom, whose Connected result goes straight to Transfer. A connection that
// does not fit is ended first with EndEntry::NewCall.
St SessionRun::Reuse() {
    PortMemory& pm = s.ports[s.port];
    if (s.SkipReuse == 0 && pm.Connected != 0) {
        // Brings any nonzero Settle to -1 so it can be compared with SettleSave: Settle 1 and
        // Settle 2 both match a saved -1.
        int32_t settle01 = pp.Settle != 0 ? -1 : 0;
        // A change between settlement and other work always needs a new call. Otherwise, on a
        // dialled port, both the bank and the phone must differ: with bank 65 saved and 66 asked
        // for, the same phone number keeps the line.
        bool fresh =
            pm.SettleSave != settle01 ||
            (pp.Settle == 0 && pp.ComReq != LinkRequest::AwaitCall && pm.DirectConnect == 0 &&
             pm.BankSave != pp.Bank && pp.Phone[0] != pm.PhoneSave);
        if (fresh && HostLink(pp).LogsCallReuse) {
            LinkLog("Setting NxEndComExitCode = 4, Loc 1");
            LinkLog("P = " + NumText(settle01) + ", PassedPort = " + NumText(s.port));
            LinkLog("SettleSave(PassedPort) = " + NumText(pm.SettleSave));
            LinkLog("PassedParms.Settle = " + NumText(pp.Settle));
            LinkLog("PassedParms.ComReq = " + NumText(pp.ComReq));
            LinkLog("DirectConnect(PassedPort) = " + NumText(pm.DirectConnect));
            LinkLog("PassedParms.Bank = " + NumText(pp.Bank));
            LinkLog("BankSave(PassedPort) = " + NumText(pm.BankSave));
            LinkLog("PhoneSave$(PassedPort) = " + pm.PhoneSave);
            LinkLog("PassedParms.Phone$(0) = " + pp.Phone[0]);
        }
        // Stricter rule for some links: a changed phone alone is enough, and so is a saved network
        // id that does not occur in the new address. An empty saved id is found in any address and
        // so forces nothing.
        if (!fresh && HostLink(pp).NewCallForNewAddress &&
            (pp.Phone[0] != pm.PhoneSave ||
             TrimRightText(pp.NetAddr[0]).find(pm.NetId) == std::string::npos))
            fresh = true;
        if (fresh) return ToEnd(EndEntry::NewCall);
        // A missing carrier counts only where DcdGood is set; on other ports the connection is
        // kept whatever Carrier() says. A settlement gives up here instead of placing a new call.
        if (pm.DcdGood != 0 && Carrier() == 0) {
            if (pp.Settle > 0) {
                s.RedialCount = 0;
                return St::Quit;
            }
            if (HostLink(pp).LogsCallReuse) {
                LinkLog("Setting NxEndComExitCode = 4, Loc 3");
                LinkLog("PassedParms.Settle = " + NumText(pp.Settle));
                LinkLog("DcdGood(PassedPort) = " + NumText(pm.DcdGood));
                LinkLog("usrCarrier = " + NumText(Carrier()));
            }
            return ToEnd(EndEntry::NewCall);
        }
    } else if (s.SkipReuse != 0 && pm.Connected == 0) {
        // Reached after a CloseOnly session, which left SkipReuse set. The reuse checks are passed
        // over and the carrier alone decides whether the port counts as connected.
        pm.Connected = Carrier() != 0 ? -1 : 0;
    }
    s.ReopenCode = ReopenEntry::Start;
    return St::Redial;
}

St SessionRun::Redial() {
    ReopenCom(dialText, s.ReopenCode);
    return AfterReopen();
}

// The redial's result, whether it started or went on after a pause.
St SessionRun::AfterReopen() {
    const int32_t c = s.ReopenCode;
    switch (c) {
        case ReopenResult::Pause:
            return St::WaitResume;
        case ReopenResult::OtherPort:
            return St::Reuse;
        case ReopenResult::Connected:
            return ToTransfer(TransferEntry::Start);
        case ReopenResult::OpenFailed:
            return St::Quit;
        case ReopenResult::Dial:
        case PadEntry::Script:
        case PadEntry::Dialled:
        case PadEntry::Connected:
        case PadEntry::ClearAndCall:
        case PadEntry::DirectLine:
            // The code is passed on unchanged as the PAD entry. Reopen results and PAD entries
            // share this switch, so the values listed must stay distinct or it will not compile.
            return ToPad(c);
        default:
            return ToPad(PadEntry::Script);
    }
}

St SessionRun::Pad() {
    PadDialogue(dialText, s.PadCode, s.TraceLabel, s.padFirstEntry);
    // Later calls of the same dialling attempt are marked as not the first. Setup and
    // AfterExchange set the mark back to 0.
    s.padFirstEntry = -1;
    dialText.clear();
    switch (s.PadCode) {
        case PadResult::HostReady:
            return ToTransfer(TransferEntry::Start);
        case PadResult::Pause:
            return St::WaitResume;
        case PadResult::AwaitCharacter:
            return St::Wait;
        case PadResult::CallFailed:
            return St::AfterExchange;
        case PadResult::CallFailedTraced:
            return ToTrace(TraceLineAndStatus);
        case PadResult::ModemLine:
            return ToTrace(TraceLine);
        case PadResult::EndCommunication:
            // Goes to EndCom without ToEnd, so s.ExitCode keeps the value it already has. The
            // matching results of Transfer and Capture do the same.
            return St::EndCom;
        case PadResult::ChangeHardware:
            return ToEnd(EndEntry::Retry);
        default:
            return ToTransfer(TransferEntry::AnswerRanOut);
    }
}

St SessionRun::Transfer() {
    BlockTransfer(s.TransferCode, s.TraceLabel);
    switch (s.TransferCode) {
        case TransferResult::Pause:
            return St::WaitResume;
        case TransferResult::AwaitCharacter:
            return St::Wait;
        case TransferResult::GiveUp:
            return St::Quit;
        case TransferResult::EndCommunication:
            return St::EndCom;
        case TransferResult::Failed:
            return St::AfterExchange;
        case TransferResult::ReturnNow:
            // Leaves the driver at once, past both EndCom and Finish: SendText, SkipReuse and the
            // record's timeout stay as they are.
            return St::Return;
        case TransferResult::Delivered:
            pp.OutMessage.clear();
            pp.OutLength = 0;
            pp.Auxiliary = -1;
            return St::Finish;
        case TransferResult::Over:
        case TransferResult::OverAfterEot:
            return St::ResetEnd;
        default:
            s.CaptureCode = CaptureEntry::NewAnswer;
            return St::Capture;
    }
}

St SessionRun::Wait() {
    WaitForHost(s.WaitCode);
    switch (s.WaitCode) {
        case WaitResult::Received:
            // The character goes to the step whose turn it is to take one.
            switch (s.RxPhase) {
                case Phase::DialResult:
                case Phase::ModemCommand:
                    return ToPad(PadEntry::Received);
                case Phase::Transfer:
                    return ToTransfer(TransferEntry::Received);
                case Phase::Capture:
                    // CaptureCode is not set here, unlike in the other phases, so the capture goes
                    // on from the code it left when it asked for a character.
                    return St::Capture;
                case Phase::EndCommunication:
                    return ToEnd(EndEntry::Received);
                default:
                    return ToTrace(TraceLineAndStatus);
            }
        case WaitResult::Cancelled:
            return St::Quit;
        case WaitResult::HeldAnswer:
            return St::Capture;
        case WaitResult::BusyRetry:
            return ToPad(PadEntry::Script);
        case WaitResult::TextTimedOut:
            return ToTransfer(TransferEntry::AnswerRanOut);
        case WaitResult::ReceiveStartAgain:
            return ToTransfer(TransferEntry::ResendDecision);
        case WaitResult::NothingUsable:
            return ToTrace(TraceLine);
        case WaitResult::PortError:
            SessionTrace(0, "com err", TraceLine);
            return St::AfterExchange;
        default: {
            SessionTrace(15, NumText(s.Remaining), TraceLine);
            // Waits at most 18 ticks before WaitForHost looks again, and at least 1 so the loop
            // does not spin: 100 remaining gives 18, 0 gives 1. Input ends the sleep early.
            int32_t n = s.Remaining > 18 ? 18 : s.Remaining;
            SessionSleep(n > 0 ? n : 1, true);
            return St::Wait;
        }
    }
}

St SessionRun::Capture() {
    // The received character goes into the answer when the wait
    // handed it to the capture while it collects.
    CaptureAnswer(s.CaptureCode);
    switch (s.CaptureCode) {
        case CaptureResult::Failed:
            return St::AfterExchange;
        case CaptureResult::AwaitCharacter:
            return St::Wait;
        case CaptureResult::SendAgain:
            return ToTransfer(TransferEntry::ResendDecision);
        case CaptureResult::EndCommunication:
            return St::EndCom;
        case CaptureResult::RetryAlternate:
            return ToEnd(EndEntry::Retry);
        case CaptureResult::NewBlock:
            return ToTransfer(TransferEntry::ReceiveBlock);
        default:
            return St::Captured;
    }
}

St SessionRun::Captured() {
    if (pp.CaptureJoin != 0) {
        // The separator comes before each piece, the first included: answers A and B joined to an
        // empty text give ~`~A~`~B.
        s.CaptureText += kJoinSeparator + s.RxBuffer;
        s.RxBuffer.clear();
    }
    if (s.AckPending == 0 && !s.SendText.empty()) {
        // Makes the next transfer start as if the host had just sent ENQ.
        if (HostLink(pp).StreamsJoinedCapture && pp.CaptureJoin != 0) s.RxCode = kEnq;
        return ToTransfer(TransferEntry::Start);
    }
    return St::ResetEnd;
}

St SessionRun::ResetEnd() {
    s.RedialCount = 0;
    RestartTimer(s.redialTimer);
    return ToEnd(EndEntry::KeepOrClose);
}

St SessionRun::TraceRx() {
    s.ClearSent = 0;
    // A label of 0 leaves an end code set earlier in place.
    if (s.TraceLabel != 0) s.EndCode = s.TraceLabel;
    SessionTraceText(MessageTable100(s.TraceLabel), s.traceData, traceMode);
    return St::AfterExchange;
}

// Decides what follows a failed exchange. The ways to try again are taken in order: calls left,
// the next position in DialText, then a counted redial that may change between primary and
// alternate number. If none applies, the communication ends.
St SessionRun::AfterExchange() {
    PortMemory& pm = s.ports[s.port];
    s.padFirstEntry = 0;
    if (pp.ComReq == LinkRequest::Probe) return ToEnd(EndEntry::KeepOrClose);
    SessionTrace(4, s.traceData, TraceLine);
    SetTapiNotConnected(true);
    SessionTrace(15, NumText(s.Remaining), TraceLine);
    if (s.EndCode < 0) s.EndCode = 0;
    if (pm.PortOpen == 0 || s.NoRetry != 0) return ToEnd(EndEntry::KeepOrClose);
    if (s.CarrierWait != 0 && Carrier() != 0) {
        // A named string is needed because ComSendText takes a reference and may rewrite the
        // characters with parity.
        std::string cr(1, kCr);
        ComSendText(cr);
        RestartTimer(s.answerTimer);
        s.RxCode = -1;
        s.AnswerTimeout = 144;
        return ToTransfer(TransferEntry::Start);
    }
    // Counted down before the test, so a value of 3 allows two more tries on this path (2, then 1)
    // and the third failure finds 0.
    --s.CallsLeft;
    bool alternate = !TrimRightText(pp.Phone[1]).empty();
    // Keeps the fact that a message was still waiting for its acknowledgement, for
    // LastSessionSentMessage to report even if AckPending is cleared later.
    if (s.AckPending != 0) s.AckLost = -1;
    bool retry = false;
    if (pm.Connected == 0 && s.CallsLeft >= 1) {
        retry = true;
    } else if (pm.Connected == 0 && pm.DirectConnect == 0 &&
               s.DialPosition < static_cast<int32_t>(s.DialText.size())) {
        ++s.DialPosition;
        retry = true;
    } else {
        bool giveUp =
            pp.Settle > 0 || pp.CaptureJoin == 1 || s.SendText.empty() || s.redialLimit == 0 ||
            (s.ScriptFile == 0 && !alternate) ||
            (pp.ComReq != LinkRequest::Probe && pp.ComReq != LinkRequest::AckedBlock &&
             pp.KeepLineOpen == 0 && s.UseAlternate == 1 && s.RedialCount >= s.redialLimit);
        if (giveUp) {
            s.RedialCount = 0;
            return St::Quit;
        }
        ++s.RedialCount;
        if (s.ScriptFile != 0 || s.NoRedial != 0 || pp.ComReq == LinkRequest::AwaitCall ||
            s.UseAlternate != 0 || !alternate) {
            // The count was raised just above, so a limit of 2 lets counts 1 and 2 through and
            // quits at 3.
            if (s.NoRedial != 0 || s.RedialCount > s.redialLimit) {
                return St::Quit;
            }
            if (pp.ComReq != LinkRequest::FileTransfer) s.UseAlternate = 0;
        } else if (s.redialLimit > 0 &&
                   (!HostLink(pp).AlternateAfterSecondDial || s.RedialCount > 1)) {
            // Changes to the alternate number and clears the dial position and calls left, which
            // belonged to the primary. On links with AlternateAfterSecondDial the first failure,
            // count 1, dials the primary again and the second one switches.
            s.UseAlternate = 1;
            s.DialPosition = 0;
            s.CallsLeft = 0;
        }
        retry = pp.ComReq != LinkRequest::AckedBlock;
    }
    if (retry && pp.Settle != 1) {
        // Forgets the failed try's end code, which was raised to 0 above, so the new try starts
        // with none.
        s.EndCode = -1;
        RestartTimer(s.answerTimer);
        return ToEnd(EndEntry::Retry);
    }
    return ToEnd(EndEntry::KeepOrClose);
}

St SessionRun::Quit() {
    SessionTrace(0, "NxComQuit:" + s.RxBuffer + "|" + s.CaptureText, TraceLine);
    s.ComEndFlag = -1;
    if (s.EndCode < 0) s.EndCode = 0;
    // Overwrites the caller's request, which is how the caller can see that the session gave up.
    // Steps that run after this see GivenUp instead of the original kind.
    pp.ComReq = LinkRequest::GivenUp;
    return ToEnd(EndEntry::KeepOrClose);
}

St SessionRun::EndCom() {
    // Puts back the timeout of the first session, undoing the changes NewSession and Setup may
    // have made. A caller that wants another timeout must fill it in before each exchange.
    pp.TimeoutTicks = s.defaultTimeout;
    LinkLog("nxendcomexitcode before call to nxendcom = " + NumText(s.ExitCode));
    NxEndCom(s.ExitCode);
    LinkLog("nxendcomexitcode after call to nxendcom = " + NumText(s.ExitCode));
    // Must be set before the switch, since the Redial result enters ReopenCom directly with
    // whatever code stands here.
    s.ReopenCode = ReopenEntry::Start;
    switch (s.ExitCode) {
        case EndResult::Finished:
            return St::Finish;
        case EndResult::Pause:
            return St::WaitResume;
        case EndResult::Redial:
            return St::Redial;
        default:
            return St::Wait;
    }
}

// Sleeps the ticks a paused step asked for, then goes on in the step that
// owns its resume step.
St SessionRun::WaitResume() {
    SessionTrace(15, NumText(s.Remaining), TraceLine);
    // A plain sleep, unlike the one in Wait: arriving input does not shorten it, so the pause the
    // step asked for is kept in full.
    if (s.Remaining > 0) SleepTicks(s.Remaining);
    // Each resume step must be listed under the step that owns it. An unlisted one starts a new
    // session, and after Setup has emptied OutMessage that session would have nothing to send.
    switch (s.ResumeStep) {
        case Resume::NetworkGreeting:
        case Resume::WakeUp:
        case Resume::SendAndCheck:
        case Resume::NextCommand:
        case Resume::CallAddress:
        case Resume::AfterConnect:
        case Resume::SendCommand:
        case Resume::ScriptPause:
            return ToPad(PadEntry::Resume);
        case Resume::ControlCharacter:
        case Resume::SendMessage:
        case Resume::ExpectAnswer:
            return ToTransfer(TransferEntry::Resume);
        case Resume::Wait:
            return St::Wait;
        case Resume::ModemEscape:
        case Resume::HangupCommand:
        case Resume::AfterQuickClose:
        case Resume::AfterHangup:
        case Resume::ModemResetWait:
        case Resume::CarrierDrop:
        case Resume::AfterClosingCharacter:
        case Resume::ModemReset:
            return ToEnd(EndEntry::Resume);
        case Resume::KeepOpenCheck:
            return St::KeepOpenCheck;
        case Resume::Setup:
            return St::Setup;
        case Resume::Reopen:
            s.ReopenCode = ReopenEntry::Resume;
            ReopenCom(dialText, s.ReopenCode);
            return AfterReopen();
        default:
            return St::NewSession;
    }
}

St SessionRun::KeepOpenCheck() {
    int32_t idle = ElapsedTicks(s.idleTimer);
    // The line is closed as soon as the idle time reaches the limit: with KeepOpenTicks at 1000,
    // 999 idle ticks keep it and 1000 close it.
    if (Carrier() == 0 || idle >= pp.KeepOpenTicks) {
        s.ComEndFlag = -1;
        return ToEnd(EndEntry::KeepOrClose);
    }
    return St::Finish;
}

St SessionRun::Finish() {
    SessionTrace(0, "", TraceLine);
    SessionTrace(4, "", TraceLogEnd);
    // Meant for the next session, whose Reuse step reads it; Setup does not reset it.
    s.SkipReuse = pp.ComReq == LinkRequest::CloseOnly ? -1 : 0;
    s.SendText.clear();
    return St::Return;
}

}  // namespace

void SessionDriver(int32_t& mode, int32_t& poll) {
    (void)mode;
    (void)poll;
    StopCloserThread();  // the session takes the port from a closer still waiting
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    if (!s.firstCallDone) {
        s.firstCallDone = true;
        // Taken once, before NewSession can replace a 0 with 777, and restored by each EndCom.
        s.defaultTimeout = pp.TimeoutTicks;
    }
    // A port outside 0 to 4 falls back to port 0, as in SessionPort, because the steps index
    // s.ports without a check of their own.
    s.port = (pp.PassedPort >= 0 && pp.PassedPort < kSessionPorts) ? pp.PassedPort : 0;
    SessionRun run{s, pp};
    St st = St::NewSession;
    for (long steps = 0; st != St::Return; ++steps) {
        if (steps > kStepLimit) {
            LinkLog("Session step limit reached");
            st = St::Quit;
            // Without the restart at 0 the next pass would be over the limit too and force Quit
            // again, and the closing steps would never run.
            steps = 0;
        }
        st = run.Step(st);
    }
}

}  // namespace nvx

namespace nvx {

// Reads values that stay in the session state after the driver returns and hold until the next
// Setup clears them, so it must be asked before another session starts.
bool LastSessionSentMessage() {
    const SessionState& s = Session();
    return s.SendCount > 0 || s.AckPending != 0 || s.AckLost != 0;
}

}  // namespace nvx
