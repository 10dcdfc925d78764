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
    SessionState& s;
    PassedParmsRecord& pp;
    std::string dialText{};
    int32_t traceMode = 0;
    bool waitAsked = false;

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
    if (pp.TimeoutTicks == 0) pp.TimeoutTicks = 777;
    s.redialLimit = pp.RedialLimit;
    if (pm.PortOpen == -1) {
        int32_t p = s.port, b = s.baud, status = -1, limit = 0;
        std::string par = s.parity;
        OpenActivePort(p, b, par, status, pp.HardwareText[s.hardwareIndex], limit);
    }
    if (pp.RedialLimit == -1) s.redialLimit = CharCodeAt(pp.HardwareText[s.hardwareIndex], 2);
    int32_t len = pp.OutLength < 0 ? 0 : pp.OutLength;
    s.SendText = LeftText(pp.OutMessage, len);
    s.parity = pp.Parity.empty() ? "E" : pp.Parity;
    return St::Setup;
}

St SessionRun::Setup() {
    St st = St::Return;
    RestartTimer(s.answerTimer);
    s.AnswerTimeout = pp.TimeoutTicks;
    s.WakeUps = 1;
    s.ScriptFile = 0;
    if (pp.ComReq != 15) {
        pp.OutMessage.clear();
        pp.OutLength = 0;
        if (pp.ComReq == 8 && pp.Settle == 0) {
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
    if (pp.ComReq == 7 && s.SendText.empty()) pp.TimeoutTicks = 5460;
    s.PollingKind = (pp.ComReq == 1 || pp.ComReq == 2) ? -1 : 0;
    s.FirstPoll = pp.ComReq != 5 ? -1 : 0;
    s.CallsLeft = 0;
    s.NoCallsLeft = 0;
    s.DialPosition = 0;
    s.SendCount = 0;
    s.ComEndFlag = 0;
    s.AckPending = 0;
    s.AckLost = 0;
    s.EndCode = -1;
    s.BusyRetries = -1;
    s.RxBuffer.clear();
    s.CaptureText.clear();
    s.padFirstEntry = 0;
    s.CaptureCode = 1;
    s.NoRetry = 0;
    s.redialCountAtSetup = s.RedialCount;
    if (pp.ComReq == 15) {
        s.ComEndFlag = -1;
        s.ExitCode = 0;
        st = St::EndCom;
    } else {
        st = St::Reuse;
    }
    return st;
}

St SessionRun::Reuse() {
    PortMemory& pm = s.ports[s.port];
    St st = St::Return;
    if (s.SkipReuse == 0 && pm.Connected != 0) {
        int32_t settle01 = pp.Settle != 0 ? -1 : 0;
        bool fresh = pm.SettleSave != settle01 ||
                     (pp.Settle == 0 && pp.ComReq != 4 && pm.DirectConnect == 0 &&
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
        if (!fresh && HostLink(pp).NewCallForNewAddress &&
            (pp.Phone[0] != pm.PhoneSave ||
             TrimRightText(pp.NetAddr[0]).find(pm.NetId) == std::string::npos))
            fresh = true;
        if (fresh) {
            s.ExitCode = 4;
            return St::EndCom;
        }
        if (pm.DcdGood != 0 && Carrier() == 0) {
            if (pp.Settle > 0) {
                s.RedialCount = 0;
                st = St::Quit;
            } else {
                if (HostLink(pp).LogsCallReuse) {
                    LinkLog("Setting NxEndComExitCode = 4, Loc 3");
                    LinkLog("PassedParms.Settle = " + NumText(pp.Settle));
                    LinkLog("DcdGood(PassedPort) = " + NumText(pm.DcdGood));
                    LinkLog("usrCarrier = " + NumText(Carrier()));
                }
                s.ExitCode = 4;
                st = St::EndCom;
            }
            return st;
        }
    } else if (s.SkipReuse != 0 && pm.Connected == 0) {
        pm.Connected = Carrier() != 0 ? -1 : 0;
    }
    s.ReopenCode = 0;
    return St::Redial;
}

St SessionRun::Redial() {
    St st = St::Return;
    ReopenCom(dialText, s.ReopenCode);
    int32_t c = s.ReopenCode;
    if (c == 1 || (c >= 6 && c <= 10)) {
        s.PadCode = c;
        st = St::Pad;
    } else if (c == 2) {
        waitAsked = false;
        st = St::WaitResume;
    } else if (c == 3) {
        st = St::Reuse;
    } else if (c == 4) {
        s.TransferCode = 0;
        st = St::Transfer;
    } else if (c == 5) {
        st = St::Quit;
    } else {
        s.PadCode = 6;
        st = St::Pad;
    }
    return st;
}

St SessionRun::Pad() {
    PadDialogue(dialText, s.PadCode, s.TraceLabel, s.padFirstEntry);
    s.padFirstEntry = -1;
    dialText.clear();
    switch (s.PadCode) {
        case 1:
            s.TransferCode = 0;
            return St::Transfer;
        case 2:
            waitAsked = false;
            return St::WaitResume;
        case 3:
            return St::Wait;
        case 4:
            return St::AfterExchange;
        case 5:
            traceMode = 1;
            return St::TraceRx;
        case 7:
            traceMode = 0;
            return St::TraceRx;
        case 6:
            return St::EndCom;
        case 8:
            s.ExitCode = 5;
            return St::EndCom;
        default:
            s.TransferCode = 5;
            return St::Transfer;
    }
}

St SessionRun::Transfer() {
    BlockTransfer(s.TransferCode, s.TraceLabel);
    switch (s.TransferCode) {
        case 2:
            waitAsked = false;
            return St::WaitResume;
        case 3:
            return St::Wait;
        case 4:
            return St::Quit;
        case 5:
            return St::EndCom;
        case 6:
            return St::AfterExchange;
        case 7:
            return St::Return;
        case 8:
            pp.OutMessage.clear();
            pp.OutLength = 0;
            pp.Auxiliary = -1;
            return St::Finish;
        case 9:
        case 10:
            return St::ResetEnd;
        default:
            s.CaptureCode = 1;
            return St::Capture;
    }
}

St SessionRun::Wait() {
    St st = St::Return;
    WaitForHost(s.WaitCode);
    switch (s.WaitCode) {
        case 1:
            if (s.RxPhase == 1 || s.RxPhase == 4) {
                s.PadCode = 3;
                st = St::Pad;
            } else if (s.RxPhase == 2) {
                s.TransferCode = 3;
                st = St::Transfer;
            } else if (s.RxPhase == 3)
                st = St::Capture;
            else if (s.RxPhase == 5) {
                s.ExitCode = 3;
                st = St::EndCom;
            } else {
                traceMode = 1;
                st = St::TraceRx;
            }
            break;
        case 2:
            return St::Quit;
        case 3:
            return St::Capture;
        case 4:
            s.PadCode = 6;
            return St::Pad;
        case 5:
            s.TransferCode = 5;
            return St::Transfer;
        case 6:
            s.TransferCode = 4;
            return St::Transfer;
        case 7:
            traceMode = 0;
            return St::TraceRx;
        case 9:
            SessionTrace(0, "com err", TraceLine);
            return St::AfterExchange;
        default: {
            SessionTrace(15, NumText(s.Remaining), TraceLine);
            int32_t n = s.Remaining > 18 ? 18 : s.Remaining;
            SessionSleep(n > 0 ? n : 1, true);
            return St::Wait;
        }
    }
    return st;
}

St SessionRun::Capture() {
    // The received character goes into the answer when the wait
    // handed it to the capture while it collects.
    CaptureAnswer(s.CaptureCode);
    switch (s.CaptureCode) {
        case 2:
            return St::AfterExchange;
        case 3:
            return St::Wait;
        case 4:
            s.TransferCode = 4;
            return St::Transfer;
        case 5:
            return St::EndCom;
        case 6:
            s.ExitCode = 5;
            return St::EndCom;
        case 7:
            s.TransferCode = 6;
            return St::Transfer;
        default:
            return St::Captured;
    }
}

St SessionRun::Captured() {
    St st = St::Return;
    if (pp.CaptureJoin != 0) {
        s.CaptureText += kJoinSeparator + s.RxBuffer;
        s.RxBuffer.clear();
    }
    if (s.AckPending == 0 && !s.SendText.empty()) {
        if (HostLink(pp).StreamsJoinedCapture && pp.CaptureJoin != 0) s.RxCode = 5;
        s.TransferCode = 0;
        st = St::Transfer;
    } else {
        st = St::ResetEnd;
    }
    return st;
}

St SessionRun::ResetEnd() {
    s.RedialCount = 0;
    RestartTimer(s.redialTimer);
    s.ExitCode = 0;
    return St::EndCom;
}

St SessionRun::TraceRx() {
    s.ClearSent = 0;
    if (s.TraceLabel != 0) s.EndCode = s.TraceLabel;
    SessionTraceText(MessageTable100(s.TraceLabel), s.traceData, traceMode);
    return St::AfterExchange;
}

St SessionRun::AfterExchange() {
    PortMemory& pm = s.ports[s.port];
    s.padFirstEntry = 0;
    if (pp.ComReq == 5) {
        s.ExitCode = 0;
        return St::EndCom;
    }
    SessionTrace(4, s.traceData, TraceLine);
    SetTapiNotConnected(true);
    SessionTrace(15, NumText(s.Remaining), TraceLine);
    if (s.EndCode < 0) s.EndCode = 0;
    if (pm.PortOpen == 0 || s.NoRetry != 0) {
        s.ExitCode = 0;
        return St::EndCom;
    }
    if (s.CarrierWait != 0 && Carrier() != 0) {
        std::string cr(1, kCr);
        ComSendText(cr);
        RestartTimer(s.answerTimer);
        s.RxCode = -1;
        s.AnswerTimeout = 144;
        s.TransferCode = 0;
        return St::Transfer;
    }
    --s.CallsLeft;
    bool alternate = !TrimRightText(pp.Phone[1]).empty();
    if (s.AckPending != 0) s.AckLost = -1;
    bool retry = false;
    if (pm.Connected == 0 && s.CallsLeft >= 1) {
        retry = true;
    } else if (pm.Connected == 0 && pm.DirectConnect == 0 &&
               s.DialPosition < static_cast<int32_t>(s.DialText.size())) {
        ++s.DialPosition;
        retry = true;
    } else {
        bool giveUp = pp.Settle > 0 || pp.CaptureJoin == 1 || s.SendText.empty() ||
                      s.redialLimit == 0 || (s.ScriptFile == 0 && !alternate) ||
                      (pp.ComReq != 5 && pp.ComReq != 13 && pp.KeepLineOpen == 0 &&
                       s.UseAlternate == 1 && s.RedialCount >= s.redialLimit);
        if (giveUp) {
            s.RedialCount = 0;
            return St::Quit;
        }
        ++s.RedialCount;
        if (s.ScriptFile != 0 || s.NoRedial != 0 || pp.ComReq == 4 || s.UseAlternate != 0 ||
            !alternate) {
            if (s.NoRedial != 0 || s.RedialCount > s.redialLimit) {
                return St::Quit;
            }
            if (pp.ComReq != 8) s.UseAlternate = 0;
        } else if (s.redialLimit > 0 &&
                   (!HostLink(pp).AlternateAfterSecondDial || s.RedialCount > 1)) {
            s.UseAlternate = 1;
            s.DialPosition = 0;
            s.CallsLeft = 0;
        }
        retry = pp.ComReq != 13;
    }
    if (retry && pp.Settle != 1) {
        s.EndCode = -1;
        RestartTimer(s.answerTimer);
        s.ExitCode = 5;
    } else {
        s.ExitCode = 0;
    }
    return St::EndCom;
}

St SessionRun::Quit() {
    SessionTrace(0, "NxComQuit:" + s.RxBuffer + "|" + s.CaptureText, TraceLine);
    s.ComEndFlag = -1;
    if (s.EndCode < 0) s.EndCode = 0;
    pp.ComReq = 9;
    s.ExitCode = 0;
    return St::EndCom;
}

St SessionRun::EndCom() {
    St st = St::Return;
    pp.TimeoutTicks = s.defaultTimeout;
    LinkLog("nxendcomexitcode before call to nxendcom = " + NumText(s.ExitCode));
    NxEndCom(s.ExitCode);
    LinkLog("nxendcomexitcode after call to nxendcom = " + NumText(s.ExitCode));
    s.ReopenCode = 0;
    if (s.ExitCode == 1)
        st = St::Finish;
    else if (s.ExitCode == 2) {
        waitAsked = false;
        st = St::WaitResume;
    } else if (s.ExitCode == 4)
        st = St::Redial;
    else
        st = St::Wait;
    return st;
}

St SessionRun::WaitResume() {
    St st = St::Return;
    SessionTrace(15, NumText(s.Remaining), TraceLine);
    int32_t n = s.Remaining;
    if (waitAsked && n > 18) n = 18;
    if (n > 0) SleepTicks(n);
    int32_t r = s.ResumeStep;
    if ((r >= 1 && r <= 3) || r == 11 || r == 14 || (r >= 20 && r <= 22)) {
        s.PadCode = 2;
        st = St::Pad;
    } else if (r >= 4 && r <= 6) {
        s.TransferCode = 2;
        st = St::Transfer;
    } else if (r == 7) {
        st = St::Wait;
    } else if (r == 8 || r == 9 || r == 10 || r == 13 || r == 15 || r == 16 || r == 18) {
        s.ExitCode = 2;
        st = St::EndCom;
    } else if (r == 12) {
        st = St::KeepOpenCheck;
    } else if (r == 17) {
        s.ExitCode = 2;
        st = St::EndCom;
    } else if (r == 19) {
        st = St::Setup;
    } else if (r == 23) {
        s.ReopenCode = 2;
        ReopenCom(dialText, s.ReopenCode);
        // Act on the opening's result as on any redial result.
        int32_t c = s.ReopenCode;
        if (c == 1) {
            s.PadCode = 0;
            st = St::Pad;
        } else if (c >= 6 && c <= 10) {
            s.PadCode = c;
            st = St::Pad;
        } else if (c == 2)
            st = St::WaitResume;
        else if (c == 3)
            st = St::Reuse;
        else if (c == 4) {
            s.TransferCode = 0;
            st = St::Transfer;
        } else if (c == 5)
            st = St::Quit;
        else {
            s.PadCode = 6;
            st = St::Pad;
        }
    } else {
        st = St::NewSession;
    }
    return st;
}

St SessionRun::KeepOpenCheck() {
    St st = St::Return;
    int32_t idle = ElapsedTicks(s.idleTimer);
    if (Carrier() == 0 || idle >= pp.KeepOpenTicks) {
        s.ComEndFlag = -1;
        s.ExitCode = 0;
        st = St::EndCom;
    } else {
        st = St::Finish;
    }
    return st;
}

St SessionRun::Finish() {
    SessionTrace(0, "", TraceLine);
    SessionTrace(4, "", TraceLogEnd);
    s.SkipReuse = pp.ComReq == 11 ? -1 : 0;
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
        s.defaultTimeout = pp.TimeoutTicks;
    }
    s.port = (pp.PassedPort >= 0 && pp.PassedPort < kSessionPorts) ? pp.PassedPort : 0;
    SessionRun run{s, pp};
    St st = St::NewSession;
    for (long steps = 0; st != St::Return; ++steps) {
        if (steps > kStepLimit) {
            LinkLog("Session step limit reached");
            st = St::Quit;
            steps = 0;
        }
        st = run.Step(st);
    }
}

}  // namespace nvx

namespace nvx {

bool LastSessionSentMessage() {
    const SessionState& s = Session();
    return s.SendCount > 0 || s.AckPending != 0 || s.AckLost != 0;
}

}  // namespace nvx
