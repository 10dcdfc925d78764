// The dialogue before the first block: the modem's set-up and dial commands
// and its dial result, an X.25 PAD or network front end asking for a name,
// an address or a profile, and a small command script held in the network
// address or in a file. One event per call.
#include "comms/comms.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/field_unscrambler.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// The one file number used for a script file: the script's F command opens it, NextScriptText
// reads and closes it.
constexpr int32_t kScriptFileNo = 14;

// Takes the text by const reference so that callers can build it on the spot; ComSendText is
// handed a named copy.
void Send(const std::string& text) {
    std::string t = text;
    ComSendText(t);
}

std::string C(char c) { return std::string(1, c); }

// Common exit of the steps. RxCode equal to kEnq means that the host is ready, and several steps
// set it themselves to end the dialogue without waiting for that character. With another code the
// received text is dropped and the next character is awaited.
int32_t Finish() {
    SessionState& s = Session();
    if (s.RxCode == kEnq) {
        SessionTrace(0, "ENQed", TraceLine);
        s.ports[s.port].Connected = -1;
        s.BusyRetries = 0;
        s.RxBuffer.clear();
        if (s.NoRedial == 0) SessionTrace(9, "", TraceLineAndStatus);
        return PadResult::HostReady;
    }
    s.RxText.clear();
    // This phase also serves after the connection; ReceivedCharacter tells the two apart by the
    // port's Connected field.
    s.RxPhase = Phase::DialResult;
    return PadResult::AwaitCharacter;
}

// Sends the prepared text, which may be empty, and lets Finish decide. A line waiting for a call,
// a direct unframed line, and a file transfer with nothing to send or a "CTL" text do not wait for
// the host's ENQ: the code is forced, so Finish returns HostReady.
int32_t SendAndCheck() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    Send(s.padSendText);
    if (pp.ComReq == LinkRequest::AwaitCall || pp.ComReq == LinkRequest::DirectUnframed ||
        (pp.ComReq == LinkRequest::FileTransfer &&
         (s.SendText.empty() || LeftText(s.SendText, 3) == "CTL"))) {
        if (pp.ComReq != LinkRequest::DirectUnframed) SleepTicks(19);
        s.RxCode = kEnq;
    }
    return Finish();
}

// Sends the network address. On an X.25 link that is not called directly the step runs twice: the
// first pass sends and pauses 18 ticks, then Resumed enters here again with ResumeStep at
// CallAddress, the address goes out once more and the dialogue moves on.
int32_t CallAddress() {
    SessionState& s = Session();
    PortMemory& pm = s.ports[s.port];
    Send(pm.NetId + C(kCr));
    bool starred = HostLink(s.parms).CallsPadAddressDirectly;
    if (starred) RestartTimer(s.answerTimer);
    // Zero records that the address has gone out, so that the tests on DialogState in
    // AfterConnection do not call again.
    s.DialogState = 0;
    s.RxBuffer.clear();
    if (!starred && pm.X25Link != 0 && s.ResumeStep != Resume::CallAddress) {
        return PauseFor(18, Resume::CallAddress);
    }
    s.ResumeStep = Resume::NewSession;
    return Finish();
}

// Clears a call left on a direct line, where the host asks for it, and then calls. The DLE and the
// CLR command each get 18 ticks to take effect, and ClearSent keeps a second pass from clearing
// again.
int32_t ClearAndCall() {
    SessionState& s = Session();
    if (HostLink(s.parms).ClearsDirectLineBeforeCall && s.ports[s.port].DirectConnect != 0 &&
        s.ClearSent == 0) {
        Send(C(kDle));
        SleepTicks(18);
        Send("CLR" + C(kCr));
        SleepTicks(18);
        s.ClearSent = -1;
    }
    // CallAddress reads ResumeStep to tell its first pass from its second, so a value left over
    // from an earlier call must not remain here.
    s.ResumeStep = Resume::NewSession;
    return CallAddress();
}

int32_t Script(bool start);

// Wakes the PAD, one character a pass, and comes back through Resume::WakeUp after each pause.
// WakeCount counts the passes; when they are used up, or the line needs no waking, the answer
// timer starts afresh and the prepared text is sent.
int32_t WakeUp() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    ++s.WakeCount;
    bool kindM = s.NetKind == "M";
    if (kindM) SleepTicks(18);
    std::string wake = kindM ? C(kCr) : ".";
    if (s.NetKind == "O") SleepTicks(4);
    bool quiet =
        (pm.X25Link != 0 && s.NetKind != "D") || (HostLink(pp).WakesPadOnce && s.WakeCount > 1);
    // The count is raised before this test, so kind "M" gets up to 7 carriage returns and the
    // other kinds up to 2 dots. A host with WakesPadOnce gets one and goes on without the pause.
    if (!quiet && s.WakeCount < (kindM ? 8 : 3)) {
        Send(wake);
        if (!HostLink(pp).WakesPadOnce) {
            return PauseFor(kindM ? 9 : 18, Resume::WakeUp);
        }
    }
    s.AnswerTimeout = pp.TimeoutTicks;
    RestartTimer(s.answerTimer);
    s.ResumeStep = Resume::SendAndCheck;
    // AfterConnection counts received characters in the same field, so the passes made here must
    // not remain in it.
    s.WakeCount = 0;
    if (!kindM) s.padSendText += C(kCr);
    if (s.NetKind == "O") SleepTicks(4);
    return SendAndCheck();
}

// Chooses the opening text by network kind. SendAndCheck sends it, at once or after a pause; kinds
// "E" and "Q" send nothing and wait for the other side, and a kind not named here goes through
// WakeUp.
int32_t NetworkGreeting() {
    SessionState& s = Session();
    const std::string& k = s.NetKind;
    s.padSendText.clear();
    if (k == "T") s.padSendText = C(kCr) + C(kCr);
    else if (k == "V") {
        s.padSendText = s.ports[s.port].NetId;
        // AfterConnection counts characters in WakeCount and answers the fourth one for these two
        // kinds, so the count has to start at zero.
        s.DialogState = 0;
    } else if (k == "I" || k == "B") s.WakeCount = 0;
    else if (k == "E" || k == "Q") {
    } else if (k == "S") {
        s.padSendText = C(kCr) + ";" + C(kCr);
        return PauseFor(9, Resume::SendAndCheck);
    } else if (k == "Y") {
        s.padSendText = C(kCr);
        // Waits out what is left of the answer time before the carriage return goes out: of 1080
        // ticks with 100 gone, 980 remain. An overrun gives 0 and not a negative pause.
        const int32_t left = s.AnswerTimeout - ElapsedAnswerTicks();
        return PauseFor(left < 0 ? 0 : left, Resume::SendAndCheck);
    } else {
        return WakeUp();
    }
    return SendAndCheck();
}

// First step once the line is up: sets how long to wait for the other side, then either greets the
// PAD or prepares for the host itself. The first condition that holds sets the timeout, so
// NoRedial with its 54 ticks wins over the long wait of 1080.
int32_t AfterConnect() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    RestartTimer(s.answerTimer);
    if (s.NoRedial != 0) s.AnswerTimeout = 54;
    else if (s.NetKind == "Y" || (SettleLink(pp).SettleLongConnectWait && pp.Settle != 0))
        s.AnswerTimeout = 1080;
    else if (HostLink(pp).SaleShortConnectWait && pp.Settle == 0)
        s.AnswerTimeout = 90;
    else s.AnswerTimeout = 270;
    s.RxBuffer.clear();
    s.padSendText.clear();
    s.ResumeStep = Resume::SendAndCheck;
    if (pm.PadInUse != 0 && s.NetKind != "C") {
        SessionTrace(7, "", TraceLineAndStatus);
        return NetworkGreeting();
    }
    if (pp.ComReq == LinkRequest::AwaitCall || pp.ComReq == LinkRequest::DirectUnframed) {
        s.padSendText = C(kEnq);
        s.SendText = C(kEnq);
        s.AnswerTimeout = 54;
        s.WakeUps = 1;
        // A direct unframed line sends nothing now, but SendText keeps its ENQ. SendAndCheck
        // reports the host ready in both cases.
        if (pp.ComReq == LinkRequest::DirectUnframed) s.padSendText.clear();
    }
    // These hosts and lines are not expected to send an ENQ first; forcing the code makes Finish
    // return HostReady as soon as the text is out.
    if ((HostLink(pp).SendsAtOnceAfterCarrier && s.CarrierWait != 0) ||
        HostLink(pp).SendsAtOnceAfterConnect || pp.ComReq == LinkRequest::UnframedLine)
        s.RxCode = kEnq;
    return SendAndCheck();
}

// Marks the line as up and chooses what follows: the command script for kind "L", a settling pause
// for file transfers and unframed lines, and AfterConnect at once for the rest.
int32_t Connected() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    s.NoCallsLeft = -1;
    // From here on ReceivedCharacter passes characters to AfterConnection and no longer to
    // DialResult.
    s.ports[s.port].Connected = -1;
    if (s.NetKind == "L") return Script(true);
    if (pp.ComReq == LinkRequest::FileTransfer) {
        SleepTicks(18);
        Send(C(kCr));
        return PauseFor(54, Resume::AfterConnect);
    }
    if (pp.ComReq == LinkRequest::UnframedLine) {
        return PauseFor(80, Resume::AfterConnect);
    }
    return AfterConnect();
}

// Runs when the commands are out or the line needs no dialling. A close request ends here, a port
// already connected is ready at once, and otherwise the modem's dial result is awaited.
int32_t Dialled() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    RestartTimer(s.answerTimer);
    s.AnswerTimeout = (pm.X25Link != 0 && s.NoRedial != 0) ? 54 : pp.TimeoutTicks;
    if (pp.ComReq == LinkRequest::CloseOnly) {
        s.SkipReuse = -1;
        s.ComEndFlag = 0;
        return PadResult::EndCommunication;
    }
    if (pm.Connected != 0) {
        s.RxBuffer.clear();
        if (s.NoRedial == 0) SessionTrace(9, "", TraceLineAndStatus);
        return PadResult::HostReady;
    }
    // DialResult accepts a one-digit result only while this line is empty, so a leftover answer to
    // a set-up command would hide it.
    s.ModemLine.clear();
    // AfterConnection takes -1 as an exchange not yet begun.
    s.DialogState = -1;
    s.TraceLabel = pp.ComReq == LinkRequest::AwaitCall ? 16 : 14;
    SessionTrace(s.TraceLabel, "", TraceLineAndStatus);
    s.RxText.clear();
    s.RxPhase = Phase::DialResult;
    return PadResult::AwaitCharacter;
}

// Declared ahead because NextCommand, SendCommand and CommandSent call one another in a circle.
int32_t CommandSent();

// Does not send by itself: it pauses 8 ticks, and Resumed then sends CurrentCommand and goes to
// CommandSent. A command that is nothing but its carriage return is not sent.
int32_t SendCommand() {
    SessionState& s = Session();
    s.ModemLine.clear();
    if (s.CurrentCommand.size() > 1) {
        return PauseFor(8, Resume::SendCommand);
    }
    return CommandSent();
}

// Takes the next command off the list. When the list is empty the send limit of the script is
// lifted, its count is cleared, and the dialogue goes on to the dial result.
int32_t NextCommand() {
    SessionState& s = Session();
    if (s.CommandText.empty()) {
        s.CommandsPending = 0;
        s.SendLimit = -1;
        s.SendsDone = 0;
        return Dialled();
    }
    if (s.SkipReuse == 0) SessionTrace(2, "", TraceLineAndStatus);
    // Commands are separated by tildes. "ATZ~ATDT5" gives "ATZ" with a carriage return as the
    // current command and leaves "ATDT5"; without a tilde the whole rest is taken.
    size_t tilde = s.CommandText.find('~');
    s.CurrentCommand = s.CommandText.substr(0, tilde) + C(kCr);
    s.CommandText = tilde == std::string::npos ? std::string() : s.CommandText.substr(tilde + 1);
    // Holds the length of the text still to come, not a number of commands; CommandSent just tests
    // it for zero.
    s.CommandsPending = static_cast<int32_t>(s.CommandText.size());
    s.CommandTries = 0;
    return SendCommand();
}

int32_t CommandSent() {
    SessionState& s = Session();
    s.ResumeStep = Resume::NextCommand;
    s.Remaining = 16;
    s.AnswerTimeout = 16;
    // The last command, usually the one that dials, is not checked for an OK: NextCommand finds
    // the list empty and Dialled waits for the result.
    if (s.CommandsPending == 0) return NextCommand();
    // Two characters and the carriage return are the least that is worth an answer. Shorter
    // commands are followed by a plain pause of 16 ticks, and ResumeStep then leads to the next
    // one.
    if (s.CurrentCommand.size() >= 3) {
        ++s.CommandTries;
        RestartTimer(s.answerTimer);
        // A code still negative when the dialogue is entered again means that nothing came;
        // CommandAnswer then repeats the command.
        s.RxCode = -1;
        s.RxPhase = Phase::ModemCommand;
        return PadResult::AwaitCharacter;
    }
    s.CurrentCommand.clear();
    return PadResult::Pause;
}

// Judges the modem's answer to a set-up command, one character at a time. "0" or "OK" ended by a
// carriage return moves on; silence repeats the command until it has been sent three times.
int32_t CommandAnswer() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    if (s.RxCode == kCr && (s.ModemLine == "0" || s.ModemLine == "OK")) return NextCommand();
    // Another control character drops the line collected so far. This discards the echo of the
    // command, and the line ends around "OK", without ending the wait.
    if (s.RxCode >= 0 && s.RxCode <= 31) {
        s.ModemLine.clear();
        RestartTimer(s.answerTimer);
        s.RxCode = -1;
        return PadResult::AwaitCharacter;
    }
    if (s.RxCode < 0) {
        if (s.CommandTries < 3) return SendCommand();
        // After the third try the missing answer is forgiven and the next command follows, unless
        // what remains is a single command closed by a tilde and HardwareText[1] is empty: then
        // the call fails.
        size_t tilde = s.CommandText.find('~');
        if (pp.HardwareText[1].empty() && tilde != std::string::npos && tilde + 1 == s.CommandText.size()) {
            if (!(s.redialLimit > 0 &&
                  (pp.Settle != 0 || (s.RedialCount < 2 && pp.KeepLineOpen != 0 &&
                                      !HostLink(pp).NoRedialOfKeptCall)))) {
                // Where the conditions above allow no redial, the counters are pushed past their
                // limits so that no further attempt is left: a limit of 3 sets RedialCount to 4.
                s.UseAlternate = 1;
                s.RedialCount = s.redialLimit + 1;
                s.CallsLeft = 0;
                s.DialPosition = 99;
            }
            s.TraceLabel = 1;
            return PadResult::CallFailedTraced;
        }
        return NextCommand();
    }
    // The modem's answers are short; a line that never ends is not kept whole.
    if (s.ModemLine.size() < 256) s.ModemLine += s.RxText;
    RestartTimer(s.answerTimer);
    s.RxCode = -1;
    return PadResult::AwaitCharacter;
}

// Reads the dial result in both of the modem's forms: a single digit at the start of a line, or
// words ended by a carriage return. What is neither a connection nor a failure goes back to
// waiting.
int32_t DialResult() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    // The digit counts only as the first character. In "CONNECT 1200" the line has already begun
    // when the 1 arrives, so it is collected as text and not taken for a result.
    if (s.RxCode >= 0 && s.RxCode <= '9' && s.ModemLine.empty() && s.RxCode != kCr && s.RxCode != kLf) {
        if (s.RxCode == kEot && HostLink(pp).EotEndsDial) return PadResult::EndCommunication;
        if (s.RxCode == '1' || s.RxCode == '5' ||
            (s.RxCode == '2' && pp.ComReq == LinkRequest::UnframedLine))
            return Connected();
        // The numeric results that end the call, each with the trace label
        // that says why (no carrier, error, no dial tone, busy).
        struct Failure {
            int32_t result;
            int32_t traceLabel;
        };
        static constexpr Failure kFailures[] = {{'3', 18}, {'4', 13}, {'6', 8}, {'7', 17}};
        for (const Failure& f : kFailures) {
            if (s.RxCode != f.result) continue;
            s.TraceLabel = f.traceLabel;
            return PadResult::CallFailedTraced;
        }
        return Finish();
    }
    // A code of -1 closes the line like a carriage return, so words that came without their line
    // end are still judged.
    if (s.RxCode == kCr || s.RxCode == -1) {
        std::string line = s.ModemLine;
        s.ModemLine.clear();
        if (line.find("CONNECT") != std::string::npos) return Connected();
        // An empty line, or the echo of an AT command in either case, is no result.
        if (line.empty() || UpperText(LeftText(line, 2)) == "AT") return Finish();
        s.LastModemLine = line;
        s.traceData = line;
        return PadResult::ModemLine;
    }
    if (s.RxCode != kLf && s.ModemLine.size() < 256) s.ModemLine += s.RxText;
    return Finish();
}

// Network kind "Q": entries of a type digit, data and the terminator "9".
int32_t QEntries() {
    SessionState& s = Session();
    const std::string& addr = s.ports[s.port].NetId;
    int32_t len = static_cast<int32_t>(addr.size());
    // ScriptPos is the position of the last terminator handled, so the type digit of the next
    // entry stands one further on.
    while (s.ScriptPos + 1 <= len) {
        int32_t typePos = s.ScriptPos + 1;
        char type = static_cast<char>(CharCodeAt(addr, typePos));
        // The terminator is looked for at each second character, so a 9 in the second half of a
        // pair does not end the entry: "241499" has type 2 and data "4149", which is sent as the
        // two characters "AI".
        int32_t end = typePos + 1;
        while (end <= len && CharCodeAt(addr, end) != '9') end += 2;
        std::string data = MidText(addr, typePos + 1, end - typePos - 1);
        if (type == '0') {
            // Type 0 waits for a character. If another one came, ScriptPos stays put and the same
            // entry is tried again with the next character.
            if (data.empty() || s.RxText != data.substr(0, 1)) return Finish();
        } else if (type == '2') {
            std::string out;
            for (size_t i = 0; i + 1 < data.size(); i += 2) out.push_back(static_cast<char>(TextToNum("&H" + data.substr(i, 2))));
            Send(out);
        } else if (type == '3') {
            // Stepped over before the pause, or the same pause would be taken again. The character
            // code sets the length: "2" is code 50, and 50 * 18 / 100 gives 9 ticks.
            s.ScriptPos = end;
            return PauseFor(CharCodeAt(data, 1) * 18 / 100, Resume::SendAndCheck);
        } else if (type == 'F') {
            s.DialogState = 0;
        }
        s.ScriptPos = end;
    }
    return Finish();
}

// Handles one event after the line is up: file transfers first, then lines without a PAD, then one
// branch for each network kind. DialogState remembers how far the exchange has come, and a branch
// that sees the host ready sets RxCode to kEnq for Finish.
int32_t AfterConnection() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    const std::string& k = s.NetKind;
    ++s.WakeCount;
    if (pp.ComReq == LinkRequest::FileTransfer && LeftText(s.SendText, 3) != "CTL" && k != "Y") {
        // DialogState runs from -1 to 0 to 1 as ".", ":" and "C" arrive in turn; a character out
        // of its turn is ignored.
        if (s.RxText == "." && s.DialogState == -1) {
            Send(C(kEtx));
            RestartTimer(s.answerTimer);
            s.AnswerTimeout = 600;
            s.DialogState = 0;
        } else if (s.RxText == ":" && s.DialogState == 0) {
            Send("RECEIVE" + C(kCr));
            s.DialogState = 1;
        } else if (s.RxText == "C" && s.DialogState == 1) {
            s.RxCode = kEnq;
        }
        return Finish();
    }
    if (pm.PadInUse == 0) {
        if (s.RxCode == kNak) {
            // With this setting the first NAK just moves DialogState to 0 and the next one counts
            // as ready; otherwise the first NAK already does.
            if (pp.Settle != 0 && SettleLink(pp).SettleNakRestartsDialog && s.DialogState != 0)
                s.DialogState = 0;
            else
                s.RxCode = kEnq;
        }
        return Finish();
    }
    std::string& buf = s.RxBuffer;
    auto addChar = [&] {
        if (s.RxCode > 13 && buf.size() < 1024) buf += s.RxText;
    };
    if (k == "L") {
        addChar();
        if (HostLink(pp).DleEotClearsPad && buf.size() >= 2 &&
            buf.compare(buf.size() - 2, 2, C(kDle) + C(kEot)) == 0) {
            buf.clear();
            return PadResult::CallFailed;
        }
        // The script goes on once the text named by its R command has arrived, or at once when it
        // expects none.
        if (s.ExpectText.empty() || buf.find(s.ExpectText) != std::string::npos) return Script(false);
        if (buf.find("ERR") != std::string::npos || buf.find("CLR ") != std::string::npos) {
            buf.clear();
            // Starts the script over while retries remain. A count of 2 allows one new start; at 1
            // the call fails.
            if (s.BusyRetries > 1) {
                --s.BusyRetries;
                SleepTicks(18);
                return Script(true);
            }
            return PadResult::CallFailed;
        }
        return Finish();
    }
    if (k == "Q") return QEntries();
    if (k == "Y") {
        addChar();
        bool replied = true;
        if (buf.find("name?") != std::string::npos && s.DialogState == -1) {
            Send(pm.NetId + C(kCr));
            s.DialogState = 0;
        } else if (buf.find("continue?") != std::string::npos) {
            Send(C(kCr));
        } else if (buf.find("File:") != std::string::npos) {
            Send("C" + C(kCr));
            s.DialogState = 1;
        } else if (buf.find("upload now.") != std::string::npos) {
            s.DialogState = 1;
        } else if (s.RxText == "C" && s.DialogState == 1) {
            s.RxCode = kEnq;
        } else {
            replied = false;
        }
        // The prompts are searched for in the whole buffer, so an answered one has to be removed
        // or it would be answered again at the next character.
        if (replied) {
            buf.clear();
            RestartTimer(s.answerTimer);
        }
        return Finish();
    }
    if (k == "U") {
        if (s.DialogState == -1) {
            Send(C(kCr) + C(kCr) + C(kLf));
            s.DialogState = 0;
            buf.clear();
        } else if (s.RxText == "T") {
            Send("CX" + C(kCr));
            buf.clear();
        }
        return Finish();
    }
    if (k == "O") {
        if (s.DialogState != 0) {
            Send("PROF 91" + C(kCr));
            s.DialogState = 0;
            SleepTicks(18);
            return ClearAndCall();
        }
        return Finish();
    }
    if (k == "S" || k == "T") {
        // The exchange goes from "=" to "@": DialogState 2 says that the terminal type was sent
        // and the address is due, and 0 ends it.
        if (s.RxText == "=" && s.DialogState != 0) {
            Send("D1" + C(kCr));
            s.DialogState = 2;
        } else if (s.RxText == "@" && s.DialogState == 2) {
            Send(pm.NetId + C(kCr));
            s.DialogState = 0;
        }
        return Finish();
    }
    if (k == "M") {
        if ((s.RxText == "=" || s.RxText == "@") && s.DialogState != 0) {
            Send(pm.NetId + C(kCr));
            s.DialogState = 0;
        }
        return Finish();
    }
    if (k == "B") {
        // Counts received characters since NetworkGreeting; the fourth triggers the terminal
        // answer, whatever that character is.
        if (s.WakeCount == 4) {
            Send(pp.WakeMode == 2 ? "O" : (s.baud == 300 ? "Y" : "A"));
            s.AnswerTimeout = 90;
        } else if (s.RxText == ":" && s.DialogState != 0) {
            s.DialogState = 0;
            Send(C(8) + pm.NetId + C(kCr));
            s.AnswerTimeout = 180;
        } else if (s.RxText == "d" && pp.WakeMode == 2) {
            SleepTicks(18);
            Send(C(kCr));
            s.RxCode = kEnq;
        }
        return Finish();
    }
    if (k == "I") {
        if (s.WakeCount == 4) {
            Send("A" + C(kCr));
        } else if (s.RxText == ":" && s.DialogState != 0) {
            s.DialogState = 0;
            Send(pm.NetId + C(kCr));
            SleepTicks(36);
            Send(C(kCr));
        }
        return Finish();
    }
    // Any other kind: a DATAPAC-style banner line, then the call.
    if ((k == "E" && s.RxText == "?") || (s.RxCode == kCr && buf.size() >= 10)) {
        std::string line = buf;
        if (!HostLink(pp).SkipsPadBannerCheck && k != "E") {
            std::string lower = LowerText(line);
            if (line.find("DATAPAC") == std::string::npos || lower.find("invalid") != std::string::npos ||
                lower.find("retry") != std::string::npos) {
                buf.clear();
                return PadResult::CallFailed;
            }
        }
        // The first accepted banner places the call. CallAddress then sets DialogState to 0, so
        // later lines just lead back to waiting for the host.
        if (s.DialogState != 0) return ClearAndCall();
        return Finish();
    }
    addChar();
    return Finish();
}

int32_t ReceivedCharacter() {
    SessionState& s = Session();
    if (s.ports[s.port].Connected == 0) return DialResult();
    return AfterConnection();
}

// Gives the text the script works on, by ScriptFile: above zero a line read from the file, zero
// the network address, below zero nothing, because the file has been read to its end.
std::string NextScriptText() {
    SessionState& s = Session();
    if (s.ScriptFile > 0) {
        std::string line;
        int32_t m = 1;
        ReadFromFileNo(kScriptFileNo, line, m);
        if (m == -1 && line.empty()) {
            int32_t f = kScriptFileNo;
            CloseFileNo(f);
            // Not zero, which would send the script back to the network address.
            s.ScriptFile = -1;
        }
        return line;
    }
    if (s.ScriptFile < 0) return {};
    return s.ports[s.port].NetId;
}

// Backslash and two hexadecimal digits stand for that character.
std::string Unescape(const std::string& cmd) {
    std::string out;
    for (size_t i = 0; i < cmd.size(); ++i) {
        if (cmd[i] == '\\' && i + 1 < cmd.size() && cmd[i + 1] == '\\') {
            out += "\\\\";
            ++i;
        } else if (cmd[i] == '\\') {
            // "\41" becomes "A". Two digits are skipped here and the backslash by the loop itself.
            out.push_back(static_cast<char>(TextToNum("&H" + cmd.substr(i + 1, 2))));
            i += 2;
        } else {
            out.push_back(cmd[i]);
        }
    }
    return out;
}

// Runs script commands in a row until one has to wait or ends the call: O, P and R return, and so
// does an S that reaches the send limit. ScriptPos keeps the place, so Script(false) goes on with
// the next command.
int32_t Script(bool start) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    if (start) {
        SessionTrace(7, "", TraceLineAndStatus);
        s.ScriptPos = 1;
    }
    // Bounds the work of one call to 256 steps; empty commands count as steps too.
    for (int guard = 0; guard < 256; ++guard) {
        std::string text = NextScriptText();
        bool fromFile = s.ScriptFile > 0;
        if (s.ScriptPos > static_cast<int32_t>(text.size())) {
            // A script whose last command was a pause does not wait for an ENQ: input received so
            // far is thrown away and the host is taken as ready.
            if (s.ScriptCommand == 'P') {
                flushbuffer();
                s.RxCode = kEnq;
            }
            return Finish();
        }
        std::string rest = MidTextFrom(text, s.ScriptPos);
        size_t bar = rest.find('|');
        std::string cmd = rest.substr(0, bar);
        // Moves past the command and its bar: in "S1|R2" from 1 to 4, then from 4 to 7, which lies
        // beyond the 5 characters and ends the script.
        if (!fromFile) s.ScriptPos += static_cast<int32_t>(bar == std::string::npos ? rest.size() + 1 : bar + 1);
        // Comes after the split at the bar, so an escaped "\7C" puts a bar into an argument
        // without ending the command.
        cmd = Unescape(cmd);
        if (cmd.empty()) continue;
        char letter = static_cast<char>(UpperText(cmd.substr(0, 1))[0]);
        std::string arg = cmd.substr(1);
        // The argument of X is a scrambled command; its own first letter takes the place of the X
        // and is carried out below.
        if (letter == 'X') {
            std::string plain = UnscrambleText(pp.ScriptKey, arg);
            if (plain.empty()) continue;
            letter = static_cast<char>(UpperText(plain.substr(0, 1))[0]);
            arg = plain.substr(1);
            ProcStoreNum(0, DebugMode);
        }
        s.ScriptCommand = letter;
        // Text that came before this command must not satisfy what a later R expects.
        s.RxBuffer.clear();
        s.ExpectText.clear();
        switch (letter) {
            case 'B': pp.Baud[0] = TextToNum(arg); break;
            case 'C':
                s.parity = arg;
                if (UpperText(arg) == "N") pp.ParityStrip = 0;
                if (UpperText(arg) == "E") pp.ParityStrip = -1;
                break;
            case 'D': pp.Phone[0] = arg; break;
            case 'F': {
                if (s.ScriptFile > 0) {
                    int32_t f = kScriptFileNo;
                    CloseFileNo(f);
                }
                int32_t status = 0;
                OpenFileNo(arg, OpenRead, kScriptFileNo, status);
                // If the file cannot be opened, zero keeps the script on the network address.
                s.ScriptFile = status == 0 ? kScriptFileNo : 0;
                break;
            }
            case 'M': s.SendLimit = TextToNum(arg); break;
            case 'N': pp.NetAddr[0] = arg; break;
            case 'O':
                if (!arg.empty()) pp.HardwareText[0] = arg;
                return PadResult::ChangeHardware;
            case 'P':
                return PauseFor(TextToNum(arg), Resume::ScriptPause);
            case 'R':
                s.ExpectText = arg;
                // An R that expects text starting with "COM" allows one new start after an error,
                // provided no count was set before.
                if (UpperText(LeftText(arg, 3)) == "COM" && s.BusyRetries == -1) s.BusyRetries = 2;
                s.AnswerTimeout = pp.TimeoutTicks;
                RestartTimer(s.answerTimer);
                return Finish();
            case 'S':
                Send(arg);
                // -1 means no limit, and nothing is counted then. With M2 the second S still sends
                // and then fails the call. Starting the script over does not clear SendsDone, so
                // the limit covers the repeats as well.
                if (s.SendLimit != -1 && ++s.SendsDone >= s.SendLimit)
                    return PadResult::CallFailedTraced;
                break;
            case 'T':
                if (pp.HardwareText[0].size() < 2) pp.HardwareText[0].resize(2, '\0');
                pp.HardwareText[0][1] = static_cast<char>(TextToNum(arg));
                break;
            // Takes effect with the next R, which loads its answer time from here.
            case 'W': pp.TimeoutTicks = TextToNum(arg); break;
            case 'Z': s.BusyRetries = TextToNum(arg) + 1; break;
            default: break;
        }
    }
    return Finish();
}

// Goes on where a pause of the dialogue left it.
int32_t Resumed() {
    SessionState& s = Session();
    switch (s.ResumeStep) {
        case Resume::NetworkGreeting:
            return NetworkGreeting();
        case Resume::WakeUp:
            return WakeUp();
        case Resume::SendAndCheck:
            return SendAndCheck();
        case Resume::NextCommand:
            return NextCommand();
        case Resume::CallAddress:
            return CallAddress();
        case Resume::AfterConnect:
            return AfterConnect();
        case Resume::SendCommand:
            // The sending half of SendCommand, done after the pause it asked for.
            Send(s.CurrentCommand);
            return CommandSent();
        case Resume::ScriptPause:
            return Script(false);
        default:
            return Finish();
    }
}

}  // namespace

// Entry point, called once for each event. The code argument brings in the reason for the call and
// takes back a PadResult that tells the caller to wait for a character, pause, fail or go on. What
// must survive between calls, such as the phase, the resume step and the script position, is kept
// in the session.
void PadDialogue(const std::string& commands, int32_t& code, int32_t& traceLabel, int32_t firstEntry) {
    SessionState& s = Session();
    int32_t entry = code;
    code = PadResult::HostReady;
    // Without modem commands, a network address that is not blank is itself the script. Resumed
    // pauses and received characters are left out, or they would start it from the beginning
    // again.
    if (firstEntry == 0 && commands.empty() && !TrimRightText(s.parms.NetAddr[0]).empty() &&
        entry != PadEntry::Resume && entry != PadEntry::Received) {
        s.SendLimit = -1;
        s.SendsDone = 0;
        code = Script(true);
    } else {
        switch (entry) {
            case PadEntry::Script:
                code = Script(true);
                break;
            case PadEntry::Dialled:
            case PadEntry::DirectLine:
                code = Dialled();
                break;
            case PadEntry::Connected:
                code = Connected();
                break;
            case PadEntry::ClearAndCall:
                code = ClearAndCall();
                break;
            case PadEntry::Resume:
                code = Resumed();
                break;
            case PadEntry::Received:
                code = s.RxPhase == Phase::ModemCommand ? CommandAnswer() : ReceivedCharacter();
                break;
            default:
                // A new command list does not start at once: the pause of 18 ticks comes first,
                // and Resumed then enters NextCommand.
                s.ResumeStep = Resume::NextCommand;
                s.Remaining = 18;
                s.AnswerTimeout = 18;
                s.RxPhase = Phase::ModemCommand;
                s.CommandText = commands;
                code = PadResult::Pause;
                break;
        }
    }
    traceLabel = s.TraceLabel;
}

}  // namespace nvx
