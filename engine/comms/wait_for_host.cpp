// The session's wait on the line: one received character, or what the
// clock, the carrier, the cancel key and, on a TCP link, the host's closing
// say. Never blocks: the driver waits between looks.
#include "comms/comms.h"
#include "comms/session_state.h"
#include "comms/tcp_wait.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/main_program.h"
#include "core/runtime_error.h"
#include "core/text_services.h"

namespace nvx {

// Each pass either takes one character into RxText and RxCode or weighs the reasons to stop, in a
// fixed order: cancel key, time-out or closed connection, lost carrier. StillWaiting asks the
// caller to sleep for Remaining and call again, so what must survive between calls lives in the
// session state, not in locals. The loop repeats only when expected input has gone or a hold text
// was dropped. TakeWaitingHostText instead drains what has already arrived in one call and reports
// no wait result.
void WaitForHost(int32_t& result) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    result = WaitResult::Received;
    for (;;) {
        bool waiting = ComInputEmpty() == 0;
        if (waiting || pp.ComReq == LinkRequest::Probe) {
            // Latches that carrier has been seen; the carrierLost test below needs this, so a line
            // that never had carrier is not reported as having lost it.
            if (Carrier() != 0 && s.CommandsPending == 0) pm.DcdGood = -1;
            // A probe with no input gets Received although RxText and RxCode still hold their
            // earlier values.
            if (!waiting) {
                result = WaitResult::Received;
                return;
            }
            int n = 1;
            s.RxText = ComInput(n);
            int32_t err = TakeErrorCode();
            if (err != 0) {
                SessionTrace(13, NumToText(err), TraceLineAndStatus);
                result = WaitResult::PortError;
                return;
            }
            if (s.RxText.empty()) continue;  // the look-ahead went away: look again
            s.RxText.resize(1);
            s.RxCode = static_cast<unsigned char>(s.RxText[0]);
            if (pp.ParityStrip != 0 || (s.NetKind == "X" && HostLink(pp).SevenBitsOnXNet)) {
                // Even parity is checked on all eight bits, so this must come before the mask.
                // 0xC3 has four bits set and passes as 'C'; 0x43 arriving bare has three and sets
                // ParityError.
                if (s.ParityError == 0 && (__builtin_popcount(static_cast<unsigned>(s.RxCode)) & 1))
                    s.ParityError = 1;
                s.RxCode &= 0x7F;
                s.RxText[0] = static_cast<char>(s.RxCode);
            }
            int32_t row = 0, column = 0;
            std::string data = s.RxText;
            TraceComText("", data, TraceLine, row, column, 0, 0);
            if (pp.CaptureJoin != 0 && HostLink(pp).StreamsJoinedCapture) s.ParityError = 0;
            result = WaitResult::Received;
            return;
        }
        s.Remaining = s.AnswerTimeout - ElapsedAnswerTicks();
        // RxCode -2 skips the key poll altogether. While AckPending is set, only the two direct
        // requests can be cancelled.
        if (s.RxCode != -2 && PollCancelKey() == kEscKey &&
            (s.AckPending == 0 || pp.ComReq == LinkRequest::DirectFramed ||
             pp.ComReq == LinkRequest::DirectUnframed)) {
            s.RxBuffer = MessageTable100(6);
            if (pp.CaptureJoin != 0) {
                s.CaptureText += kJoinSeparator + s.RxBuffer;
                s.RxBuffer.clear();
            }
            result = WaitResult::Cancelled;
            return;
        }
        // A connection the host closed brings nothing more: the wait ends
        // now, as its time-out would end it. Polling and waiting for a call
        // keep their own rounds.
        bool hostClosed = pp.ComReq != LinkRequest::DirectUnframed &&
                          pp.ComReq != LinkRequest::AwaitCall && TcpLinkActive() && TcpPeerClosed();
        // Awaiting a call with nothing to send and no connection has no time limit, so Remaining
        // may fall below 1 there without ending the wait.
        bool timeUp = (s.Remaining < 1 && (pp.ComReq != LinkRequest::AwaitCall ||
                                           !s.SendText.empty() || pm.Connected != 0)) ||
                      hostClosed;
        bool carrierLost = (s.NetKind == "L" || pm.DirectConnect == 0) && pm.DcdGood != 0 && Carrier() == 0;
        if (timeUp || carrierLost) {
            if (s.CommandsPending != 0 || s.RxCode == -2) {
                result = WaitResult::Received;
                return;
            }
            if ((pp.ComReq == LinkRequest::SendAsIsWithParameters || pp.HoldCheck != 0) &&
                s.RxBuffer.size() > 9) {
                // Clearing the buffer also keeps this from looping: if the host has closed or
                // carrier is gone, the next pass finds fewer than 10 characters and goes on to the
                // endings below.
                if (s.RxBuffer.find("TIMEOUT") != std::string::npos) {
                    SessionTrace(0, "System hold", TraceLine);
                    s.RxBuffer.clear();
                    s.AnswerTimeout = pp.TimeoutTicks;
                    RestartTimer(s.answerTimer);
                    continue;
                }
                if (s.AckPending != 0) {
                    result = WaitResult::HeldAnswer;
                    return;
                }
            }
            // A count of 3 yields two BusyRetry results; at 1 the wait falls through to its final
            // outcomes.
            if (s.BusyRetries > 1) {
                --s.BusyRetries;
                result = WaitResult::BusyRetry;
                return;
            }
            // The excluded requests send a wake-up instead of ending. For an awaited call with
            // WakeUps starting at 0, four go out and the fifth expiry ends the wait.
            if (!(pp.ComReq == LinkRequest::DirectUnframed ||
                  (pp.ComReq == LinkRequest::AwaitCall && s.SendText.empty() && s.WakeUps <= 3))) {
                pm.PortOpen = 1;
                if (pm.DcdGood == 0 || Carrier() != 0) {
                    if (s.RxBuffer.size() > 20 && pp.ComReq == LinkRequest::SendAsIs &&
                        s.AckPending != 0) {
                        result = WaitResult::HeldAnswer;
                        return;
                    }
                    // With AckPending set, longer answers to this request have already returned
                    // above, so this decides only those of up to 9 characters: 6 received against
                    // 4 sent counts as held.
                    if (s.RxBuffer.size() > s.SendText.size() &&
                        pp.ComReq == LinkRequest::SendAsIsWithParameters && s.AckPending != 0) {
                        result = WaitResult::HeldAnswer;
                        return;
                    }
                    if (!s.RxBuffer.empty()) {
                        result = WaitResult::TextTimedOut;
                        return;
                    }
                    // An unanswered 'C' start request, alone or after one other character, is
                    // reduced to "C" and given a fresh 54 ticks.
                    if (pp.ComReq == LinkRequest::FileTransfer && s.SendText.size() < 3 &&
                        !s.SendText.empty() && s.SendText.back() == 'C') {
                        s.AnswerTimeout = 54;
                        RestartTimer(s.answerTimer);
                        s.SendText = "C";
                        result = WaitResult::ReceiveStartAgain;
                        return;
                    }
                }
                if (s.NoCallsLeft != 0) s.CallsLeft = 0;
                // Text can still be here only after a carrier loss; it is kept if it contains
                // "ERROR".
                if (s.RxBuffer.find("ERROR") == std::string::npos) s.RxBuffer.clear();
                result = WaitResult::NothingUsable;
                return;
            }
            std::string wake = s.SendText.empty() ? std::string(1, kEnq) : s.SendText;
            ComSendText(wake);
            ++s.WakeUps;
            RestartTimer(s.answerTimer);
        }
        if (Carrier() != 0 && s.CommandsPending == 0) pm.DcdGood = -1;
        // Nothing to report: the driver sleeps before the next look. A wait
        // that has no end (an incoming call awaited) still sleeps a tick.
        if (s.Remaining < 1) s.Remaining = 1;
        result = WaitResult::StillWaiting;
        return;
    }
}

// The characters the host sent after an unframed line, taken one by one as
// the wait takes them (parity stripped where the wait strips it, each one
// traced), up to the longest block the session takes.
std::string TakeWaitingHostText() {
    constexpr size_t kLongestText = 1030;
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    // The range test must come first, as it guards the index into ports.
    if (s.port < 0 || s.port >= kSessionPorts || s.ports[s.port].Connected == 0) return {};
    int port = s.port;
    if (ActivePortNumber() != port) SetActivePort(port);
    if (!PortIsOpen()) return {};
    std::string text;
    while (text.size() < kLongestText && ComInputEmpty() == 0) {
        int n = 1;
        std::string c = ComInput(n);
        // An error ends the collection but keeps the characters already gathered.
        if (TakeErrorCode() != 0 || c.empty()) break;
        unsigned char code = static_cast<unsigned char>(c[0]);
        if (pp.ParityStrip != 0 || (s.NetKind == "X" && HostLink(pp).SevenBitsOnXNet)) code &= 0x7F;
        std::string one(1, static_cast<char>(code));
        int32_t row = 0, column = 0;
        std::string data = one;
        TraceComText("", data, TraceLine, row, column, 0, 0);
        text += one;
    }
    // Runs after the parity bit is stripped. With the upper-casing below, "Ok" and a carriage
    // return become "OK~"; codes 28 to 31 pass unchanged.
    for (char& ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '"' || u < 28 || u > 126) ch = '~';
    }
    return UpperText(text);
}

}  // namespace nvx
