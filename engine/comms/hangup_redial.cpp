// The steps that decide over the connection itself: the redial step that
// reuses a connection or prepares and opens a new call, the end of
// communication that keeps the line or ends the call, closing the port,
// and the closer thread that ends one host's calls a while after the answer.
#include <atomic>
#include <thread>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/main_program.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "platform/clock.h"

namespace nvx {

namespace {

// Shared between the session's thread and the closer thread, hence the atomics. A finished thread
// stays joinable until StopCloserThread joins it, and a joinable std::thread that is assigned over
// or destroyed ends the process, so the stop must come before a restart and before the program
// exits.
struct CloserState {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> flag{false};
    std::atomic<bool> running{false};
};
CloserState& Closer() {
    static CloserState c;
    return c;
}

void Send(const std::string& text) {
    std::string t = text;
    ComSendText(t);
}
std::string C(char c) { return std::string(1, c); }

// Sleeps ms on the platform clock in slices; false when asked to stop.
bool CloserSleep(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 10) {
        if (Closer().stop) return false;
        platform::GetClock().SleepMs(10);
    }
    return !Closer().stop;
}

// Waits 800 rounds of 10 ms, about 8 seconds, before ending the call. A stop during that wait
// returns at once with the port untouched; a stop during the later wait for EOT cuts that wait
// short, but the port is still closed.
void CloserRun() {
    CloserState& c = Closer();
    bool flagAtEnd = false;
    for (int round = 0; round < 800; ++round) {
        if (!CloserSleep(10)) {
            c.running = false;
            return;
        }
        flagAtEnd = c.flag;
    }
    if (flagAtEnd) {
        // The lock is held from the ACK until the port is closed, so another holder of
        // SessionPortLock cannot use the line halfway through the goodbye.
        std::lock_guard<std::mutex> g(SessionPortLock());
        Send(C(kAck));
        bool eot = false;
        // At most 1000 looks with 2 ms between them, about 2 seconds. The port is closed whether
        // or not the EOT comes; the EOT decides only what is logged.
        for (int i = 0; i < 1000 && !eot && !c.stop; ++i) {
            if (ComInputEmpty() == 0) {
                int n = 1;
                std::string ch = ComInput(n);
                if (!ch.empty() && ch[0] == kEot) eot = true;
            }
            if (!eot) platform::GetClock().SleepMs(2);
        }
        if (eot) {
            LinkLog("EOT received from Host");
            LinkLog("Closing Com Port");
        }
        PortClose();
    }
    c.flag = false;
    c.running = false;
}

}  // namespace

// Joins the thread, so on return it no longer touches the port. The thread takes SessionPortLock
// for its goodbye: a caller that holds this lock while the thread waits for it would wait forever.
// The stop mark is cleared after the join, else the next thread would end in its first round.
void StopCloserThread() {
    CloserState& c = Closer();
    if (c.thread.joinable()) {
        c.stop = true;
        c.thread.join();
    }
    c.stop = false;
    c.running = false;
}

bool CloserThreadRunning() { return Closer().running; }

void StartCloserThread() {
    CloserState& c = Closer();
    c.flag = true;
    StopCloserThread();
    // Set a second time because an earlier thread that ran to its end before the join has cleared
    // the flag; without it the new thread would wait its 8 seconds and then close nothing.
    c.flag = true;
    c.running = true;
    c.thread = std::thread(CloserRun);
}

// Besides closing the device, this leaves the marks that other steps read: DialCounter -1 keeps
// HangupCheck from closing a second time and ReopenStart from reusing the port, and closeTimer
// lets ReopenStart hold back the next call until 9 ticks have passed.
void PortClose() {
    SessionState& s = Session();
    flushbuffer();
    closecom();
    SessionTrace(0, "Port CLOSE", TraceLine);
    s.ports[s.port].PortOpen = 0;
    s.ports[s.port].DialCounter = -1;
    RestartTimer(s.closeTimer);
}

namespace {

int32_t Reopen(std::string& dialText);

// Decides between the connection in hand and a new call. For a new call it takes the number,
// network address and speed apart into the session and the port's memory, then goes on to Reopen,
// at once or after a pause. The reference pm stays bound to the port active on entry, even if the
// dial text switches s.port further down.
int32_t ReopenStart(std::string& dialText) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    s.RxText.clear();
    s.ModemLine.clear();
    s.RxCode = -1;
    s.AckPending = 0;
    // A probe of a standing connection ends here, before anything is sent or flushed.
    if (pm.Connected != 0 && pp.ComReq == LinkRequest::Probe) return PadEntry::Dialled;
    if (pm.Connected != 0) {
        // The processor's options were taken afresh for this exchange; a
        // socket kept open still carries eight-bit bytes, so a host's STX is
        // no parity error while the session waits for its prompt.
        if (SessionOnTcp() || FileTransferSession()) pp.ParityStrip = 0;
        // Nothing to send while awaiting a call on a kept line: the host is prompted with an ENQ
        // after 27 ticks.
        if (pp.ComReq == LinkRequest::AwaitCall && s.SendText.empty()) {
            SleepTicks(27);
            Send(C(kEnq));
        } else if (s.NetKind == "N") {
            // The pending acknowledgement is looked at again in HandOver, where it can turn the
            // request into Unconfirmed.
            if (s.SendText.empty()) s.AckPending = 1;
        } else if (s.CarrierWait != 0) {
            // A line idle for more than 540 ticks since redialTimer was started is emptied of old
            // input and woken with a carriage return.
            if (ElapsedTicks(s.redialTimer) > 540) {
                flushbuffer();
                Send(C(kCr));
            }
            s.AnswerTimeout = 72;
        } else if (pp.Settle == 0 && HostLink(pp).FlushesBeforeSale) {
            flushbuffer();
        } else if ((pp.ComReq == LinkRequest::FileTransfer &&
                    (s.SendText.empty() || LeftText(s.SendText, 3) == "CTL")) ||
                   pp.ComReq == LinkRequest::SendAsIsWithParameters || pp.HoldCheck != 0 ||
                   (pp.CaptureJoin != 0 && HostLink(pp).StreamsJoinedCapture) ||
                   (pp.Settle == 0 && HostLink(pp).SendsFirstOnKeptCall) ||
                   (pp.Settle != 0 && SettleLink(pp).SettleSendsFirstOnKeptCall)) {
            // Setting RxCode to kEnq makes it look as if the host's prompt had just been read,
            // though no character was taken from the line. These are the cases that may send first
            // on a kept call.
            s.RxCode = kEnq;
        }
        // Applies after whichever branch above was taken, so the choice made there about kEnq
        // matters only when AckIfAnswered is not 0.
        if (pp.AckIfAnswered == 0) s.RxCode = kEnq;
        // DcdGood records that carrier was seen. KeepOrClose then asks for carrier before it keeps
        // the line, and the hang-up goes by way of dropping DTR.
        if (Carrier() != 0 && s.CommandsPending == 0) pm.DcdGood = -1;
        return ReopenResult::Connected;
    }
    pm.X25Link = 0;
    pm.PadInUse = 0;
    pm.BankSave = pp.Bank;
    pm.PhoneSave = pp.Phone[0];
    pm.SettleSave = pp.Settle != 0 ? -1 : 0;
    // The port is still open from an earlier call although nothing is marked connected: it goes to
    // the keep-open check instead of being opened again.
    if (pm.PortOpen != 0 && pm.DialCounter != -1 && PortIsOpen()) {
        s.ResumeStep = Resume::KeepOpenCheck;
        return PadEntry::Dialled;
    }
    s.NakCount = 1;
    // Reopen counts the calls after this choice, so with callsMade 0 the first number is used,
    // with 1 the alternate, with 2 the first again.
    if (HostLink(pp).AlternatesNumbers) s.UseAlternate = s.callsMade & 1;
    int idx = s.UseAlternate != 0 ? 1 : 0;
    // A blank alternate number falls back to entry 0, and the address and speed below then come
    // from entry 0 as well.
    if (TrimRightText(pp.Phone[idx]).empty() && idx > 0) idx = 0;
    s.DialText = TrimRightText(pp.Phone[idx]);
    pm.NetId = TrimRightText(pp.NetAddr[idx]);
    s.baud = pp.Baud[idx];
    s.CanCount = 0;
    s.NetKind.clear();
    s.DialogState = -1;
    s.WakeCount = 0;
    s.ClearSent = 0;
    // A reference, so the parsing below eats the prefixes from the stored address itself. For
    // "XT\0N12": "X" sets X25Link, "T\" and the "0" after it are dropped, "N" becomes NetKind, and
    // "12" is left as the address.
    std::string& id = pm.NetId;
    pm.X25Link = LeftText(id, 1) == "X" ? -1 : 0;
    s.CarrierWait = LeftText(id, 1) == "P" ? -1 : 0;
    if (pm.X25Link != 0 || s.CarrierWait != 0) id.erase(0, 1);
    if (!id.empty()) {
        if (LeftText(id, 2) == "T\\") {
            id.erase(0, 2);
            if (MidText(id, 1, 1) == "0") id.erase(0, 1);
        }
        s.NetKind = id.substr(0, 1);
        id.erase(0, 1);
        // "NL" is a kind of its own, held as "L"; it therefore escapes the NoRedial rule below,
        // which covers "C" and "N".
        if (s.NetKind == "N" && LeftText(id, 1) == "L") {
            s.NetKind = "L";
            id.erase(0, 1);
        }
        pm.PadInUse = -1;
    }
    s.NoRedial = (s.NetKind == "C" || s.NetKind == "N") ? -1 : 0;
    // The address digits are read as hexadecimal and replaced by the one character of that code:
    // "12" becomes the single byte 0x12.
    if (s.NoRedial != 0 && !id.empty()) id = std::string(1, static_cast<char>(TextToNum("&H" + id)));
    if (pm.X25Link != 0) {
        pp.TimeoutTicks = 54;
        s.AnswerTimeout = 54;
    }
    // A network (TCP) link has no modem to dial: it is a direct line.
    bool network = UpperText(pp.HardwareText[0]).find("TCP") != std::string::npos;
    // A direct line counts as connected without any dialling. HangupCheck and EndCall use
    // DirectConnect to leave out the modem's hang-up steps.
    pm.DirectConnect = (pm.X25Link != 0 || s.PollingKind != 0 || network) ? -1 : 0;
    pm.Connected = pm.DirectConnect;
    if (s.baud == 0) s.baud = 1200;
    pm.DcdGood = 0;
    s.SendCount = 0;
    std::string up = UpperText(s.parity);
    // A socket carries eight-bit bytes: no parity is made on them or taken
    // off them, whatever the line's parity letter says.
    if (network) pp.ParityStrip = 0;
    else pp.ParityStrip = (up == "P" || up == "0") ? pp.ParityStrip : -1;
    if (pm.DialCounter == 0) pm.DialCounter = 1;
    // A bar and a digit at the end of the number choose another port: "555|2" leaves "555" to
    // dial, takes hardware text 2 and moves to port 3, as long as these lie below kSessionPorts.
    // If port 3 is already the active one, the call simply goes on.
    size_t bar = s.DialText.find('|');
    if (bar != std::string::npos && bar + 1 < s.DialText.size() && s.DialText[bar + 1] >= '0' &&
        s.DialText[bar + 1] <= '9') {
        int d = s.DialText[bar + 1] - '0';
        s.DialText.erase(bar);
        s.hardwareIndex = d < kSessionPorts ? d : 0;
        if (d + 1 != s.port && d + 1 < kSessionPorts) {
            s.port = d + 1;
            pp.PassedPort = s.port;
            if (s.ports[s.port].PortOpen != 0) {
                int32_t st = -1, b = s.baud, lim = 0;
                std::string par = s.parity;
                int32_t p = s.port;
                OpenActivePort(p, b, par, st, pp.HardwareText[s.hardwareIndex], lim);
            }
            // The values saved above went to the old port's memory, and the new port's entry has
            // not been prepared, so the result tells the caller of the change instead of going on
            // to open.
            return ReopenResult::OtherPort;
        }
    } else {
        s.hardwareIndex = 0;
    }
    // A line just closed is let settle before the next call; a TCP
    // connection has nothing to settle.
    if (!s.closeTimer.empty() && ElapsedTicks(s.closeTimer) < 9 && !SessionOnTcp()) {
        // The pause resumes in Reopen, not here, so the number, address and speed prepared above
        // are kept and not worked out a second time.
        return PauseFor(9, Resume::Reopen);
    }
    return Reopen(dialText);
}

// Opens the port for the call that ReopenStart prepared, then either names the entry for a line
// that needs no dialling or builds the modem command in dialText. It is also entered directly
// after the settling pause, so it may rely only on what is kept in the session and the port's
// memory.
int32_t Reopen(std::string& dialText) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    if ((HostLink(pp).SevenBitsOnXNet && s.NetKind == "X") ||
        pp.ComReq == LinkRequest::UnframedLine || pp.ComReq == LinkRequest::FileTransfer ||
        pp.HoldCheck != 0 || pp.ParityStrip == 1)
        s.parity = "N";
    // Counted before the opening, so a failed opening also moves a host with alternating numbers
    // on to its other number.
    ++s.callsMade;
    int32_t port = s.port, status = 0, limit = 0;
    int32_t baud = s.baud;
    OpenActivePort(port, baud, s.parity, status, pp.HardwareText[s.hardwareIndex], limit);
    s.dialMode = pp.DialMode == -1 ? 1 : pp.DialMode;
    if (status != 0) return ReopenResult::OpenFailed;
    pm.PortOpen = -1;
    // DialCounter 0 marks a port opened for this call; AfterHangupWait resets the modem only while
    // it is 0.
    pm.DialCounter = 0;
    if (HostLink(pp).LeasedWhenMarked) {
        // The fifth character after the first field separator is the mark. In "A", separator,
        // "1234|" the separator is at index 1 and the bar at index 6, so the call is made without
        // dialling.
        size_t fs = s.SendText.find('\x1c');
        if (fs != std::string::npos && fs + 5 < s.SendText.size() &&
            (s.SendText[fs + 5] == '|' || s.SendText[fs + 5] == '~'))
            s.dialMode = 0;
    }
    if (HostLink(pp).ConnectsWithoutDialing || s.NetKind == "Q") s.dialMode = 0;
    int32_t digit = LastParityDigit();
    // A -1 from ReopenStart survives only without HoldCheck and with a last parity digit of "1" or
    // "0"; everything else becomes 0. LastParityDigit is read after OpenActivePort for this
    // reason.
    pp.ParityStrip = (pp.ParityStrip == -1 && pp.HoldCheck == 0 && (digit == '1' || digit == '0')) ? -1 : 0;
    if (FileTransferSession()) pp.ParityStrip = 0;
    flushbuffer();
    // No dialling for a direct line, for a carrier already up on a link that waits for one, or in
    // dial mode 0.
    if (pm.DirectConnect != 0 || (s.CarrierWait != 0 && Carrier() != 0) || s.dialMode == 0) {
        if (s.NetKind == "L") return PadEntry::Script;
        // Two characters are still hexadecimal digits: "41" becomes "A". An address that
        // ReopenStart already converted is one character long and is not converted twice.
        if (pm.NetId.size() == 2) pm.NetId = std::string(1, static_cast<char>(TextToNum("&H" + pm.NetId)));
        if (pm.X25Link != 0 && (s.NetKind == "L" || s.NetKind == "D" || pm.NetId == "\x01")) {
            pm.PadInUse = -1;
            return s.NetKind == "D" ? PadEntry::Connected : PadEntry::ClearAndCall;
        }
        s.RxCode = kEnq;
        if (pm.X25Link == 0 && pp.ComReq == LinkRequest::DirectUnframed) return PadEntry::Connected;
        return PadEntry::DirectLine;
    }
    std::string dialCommand = UpperText(TrimRightText(pp.DialCommand));
    // What follows the bar is the modem's reset command for the end of the call, sent by
    // ModemResetNow: "ATDT|ATZ" dials with "ATDT" and later resets with "ATZ". Without a bar the
    // old reset is cleared, so that no earlier call's command is sent.
    size_t bar = dialCommand.find('|');
    if (bar != std::string::npos) {
        s.ModemReset = dialCommand.substr(bar + 1);
        dialCommand.erase(bar);
    } else {
        s.ModemReset.clear();
    }
    dialText = s.DialText;
    // To be called instead of calling, the dial command is cut back to "AT": "ATDT" gives
    // "ATS0=1~", which sets the modem to answer at the first ring.
    if (pp.ComReq == LinkRequest::AwaitCall) {
        size_t atd = dialCommand.find("ATD");
        if (atd != std::string::npos) dialCommand.erase(atd + 2);
        dialText = "S0=1";
    }
    if (s.DialPosition > static_cast<int32_t>(dialText.size())) s.DialPosition = 0;
    std::string number = dialText;
    if (s.NetKind == "Q") {
        size_t start = 0;
        while (start < dialText.size()) {
            size_t a = dialText.find('A', start);
            size_t end = a == std::string::npos ? dialText.size() : a;
            if (static_cast<int32_t>(end) > s.DialPosition || a == std::string::npos) {
                std::string entry = dialText.substr(start, end - start);
                number = entry.size() > 1 ? entry.substr(1) : std::string();
                if (s.CallsLeft <= 0) {
                    s.CallsLeft = entry.empty() ? 1 : TextToNum(entry.substr(0, 1));
                    s.DialPosition = static_cast<int32_t>(end);
                }
                break;
            }
            start = end + 1;
        }
        for (char& ch : number) {
            if (ch == 'B') ch = 'W';
            else if (ch == 'D') ch = ',';
        }
        size_t cpos = number.find('C');
        if (cpos != std::string::npos) {
            char want = cpos + 1 < number.size() ? number[cpos + 1] : '\0';
            for (int i = 0; i < 2; ++i) {
                std::string addr = TrimRightText(pp.NetAddr[i]);
                pm.NetId = addr;
                if (addr.size() >= 2 && addr[1] == want) {
                    pm.NetId = addr.substr(2);
                    pm.PadInUse = -1;
                    s.ScriptPos = 1;
                    break;
                }
            }
            number.erase(cpos);
        }
    } else if (s.CallsLeft <= 0) {
        s.CallsLeft = 1;
        s.DialPosition = 98;
    }
    dialText = dialCommand + number + "~";
    // Three backquotes enclose two alternatives, the first for up to 1200 baud, the second for
    // faster lines and file transfers. "ATX`B0`B1`DT555~" becomes "ATX~ATB1DT555~" at 2400 baud
    // and "ATX~ATB0DT555~" at 1200. With fewer than three the text stays as it is.
    size_t g1 = dialText.find('`');
    if (g1 != std::string::npos) {
        size_t g2 = dialText.find('`', g1 + 1);
        size_t g3 = g2 == std::string::npos ? std::string::npos : dialText.find('`', g2 + 1);
        if (g3 != std::string::npos) {
            std::string prefix = dialText.substr(0, g1);
            std::string first = dialText.substr(g1 + 1, g2 - g1 - 1);
            std::string second = dialText.substr(g2 + 1, g3 - g2 - 1);
            std::string rest = dialText.substr(g3 + 1);
            dialText =
                prefix + "~" + "AT" +
                ((pp.ComReq == LinkRequest::FileTransfer || s.baud > 1200) ? second : first) + rest;
        }
    }
    return ReopenResult::Dial;
}

}  // namespace

// code carries the entry in and the result out. Only a resume whose noted step is Reopen skips the
// preparation; any other entry starts afresh with ReopenStart.
void ReopenCom(std::string& dialText, int32_t& code) {
    SessionState& s = Session();
    int32_t entry = code;
    SessionTraceText("", "ReopenCom:" + NumText(entry), TraceLine);
    LinkLog("exitcode = 1, loc2");
    if (entry == ReopenEntry::Resume && s.ResumeStep == Resume::Reopen)
        code = Reopen(dialText);
    else code = ReopenStart(dialText);
    SessionTraceText("", "ExitReopenCom:" + NumText(code), TraceLine);
}

namespace {

// HangupCheck's answer when the carrier is still up after a hang-up: end
// the call once more.
constexpr int32_t kHangUpAgain = -3;

// The common end of a communication, with the line kept or closed: it sets where the next session
// resumes, then cleans the answer and passes it to the caller's record. A CloseSession request
// returns before the answer is touched.
int32_t HandOver() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    if (pp.ComReq == LinkRequest::CloseAfter || pp.ComReq == LinkRequest::CloseOnly ||
        pm.PortOpen == 0) {
        s.KeepOpen = 0;
        s.ResumeStep = Resume::NewSession;
    } else {
        RestartTimer(s.idleTimer);
        s.KeepOpen = -1;
        s.ResumeStep = Resume::KeepOpenCheck;
    }
    if (pp.ComReq == LinkRequest::CloseSession) {
        pp.ComReq = LinkRequest::None;
        return EndResult::Finished;
    }
    // Saved before the request may be changed to Unconfirmed just below; the tests on the answer
    // further down need the request as it was made.
    s.LastComReq = pp.ComReq;
    if (pp.ComReq != LinkRequest::CloseOnly && (s.AckPending != 0 || s.AckLost != 0)) {
        int32_t nakked = ProcFetchNum(NakkedStore);
        LinkLog("NakkedStore is : " + NumText(nakked));
        if (nakked != 0) pp.ComReq = LinkRequest::Unconfirmed;
    }
    // The joined capture's answer replaces the buffer, without its first three characters.
    if (pp.CaptureJoin != 0) s.RxBuffer = MidTextFrom(s.CaptureText, 4);
    // The line is left to the closer thread only after a real answer, outside a settlement and
    // when nobody asked to keep the line open.
    if (!s.RxBuffer.empty() && HostLink(pp).ClosesFromHostThread &&
        ProcFetchNum(HostCloseMode) == 1 && ProcFetchNum(SettleFlag) == 0 &&
        ProcFetchNum(KeepLineOpenFlag) == 0)
        StartCloserThread();
    // Taken before the cleaning below, so it holds the bytes as received. An answer of 256
    // characters or more is not shortened but left out.
    s.LastAnswer = s.RxBuffer.size() < 256 ? s.RxBuffer : std::string();
    size_t n = s.RxBuffer.size();
    // A block of a file transfer carries the file's bytes: it is handed on
    // as it came, every byte and every letter as it was.
    const bool fileBlock = s.LastComReq == LinkRequest::FileTransfer && n > 2 &&
                           (s.RxBuffer[0] == kSoh || s.RxBuffer[0] == kStx);
    // Quotes, codes below 28 and codes above 126 become "~"; the separators 28 to 31 stay, since
    // the fields of an answer are split at them. An STX (2) is thus replaced, a field separator
    // (28) is not.
    if (!fileBlock && n > 2 && (n < 12 || pp.HoldCheck == 0) &&
        (n < 256 || s.LastComReq != LinkRequest::FileTransfer) &&
        s.LastComReq != LinkRequest::SendAsIs && !HostLink(pp).KeepsAnswerBytes) {
        for (char& ch : s.RxBuffer) {
            unsigned char u = static_cast<unsigned char>(ch);
            if (ch == '"' || u < 28 || u > 126) ch = '~';
        }
    }
    // Copied between the cleaning and the upper-casing: ReceivedReplyCase needs the letters as
    // they came.
    s.ReceivedCase = s.RxBuffer;
    if (!fileBlock) s.RxBuffer = UpperText(s.RxBuffer);
    pp.OutMessage = s.RxBuffer;
    pp.OutLength = static_cast<int32_t>(s.RxBuffer.size());
    pp.Auxiliary = s.EndCode;
    return EndResult::Finished;
}

// Forgets the connection in the port's memory. With QuickClose set the call ended only to be made
// again, so the result is Redial and no answer is handed over; otherwise HandOver finishes the
// exchange.
int32_t PortDone() {
    SessionState& s = Session();
    PortMemory& pm = s.ports[s.port];
    pm.X25Link = 0;
    pm.PadInUse = 0;
    pm.Connected = 0;
    pm.BankSave = 0;
    LinkLog("In SkipClose:");
    LinkLog("QuickClose : " + NumText(s.QuickClose));
    if (s.QuickClose != 0) {
        LinkLog("Setting ExitCode : 4, To ExitNxEndCom");
        return EndResult::Redial;
    }
    LinkLog("To StayOpen");
    s.UseAlternate = 0;
    return HandOver();
}

// Looks whether the hang-up worked. A dialled line whose carrier is still up gets one more
// attempt, with hangupAgainDone as the guard against a modem that reports carrier forever; after
// that the port is closed regardless.
int32_t HangupCheck() {
    SessionState& s = Session();
    PortMemory& pm = s.ports[s.port];
    if (pm.DirectConnect == 0 && pm.DcdGood != 0 && pm.PortOpen != 0 && Carrier() != 0 && s.hangupAgainDone == 0) {
        s.hangupAgainDone = -1;
        return kHangUpAgain;
    }
    if (pm.DialCounter != -1) PortClose();
    return PortDone();
}

int32_t AfterHangupWait();

// Ends a dialled call by dropping DTR where carrier was seen or the operator's cancel text is in
// the buffer, else by the modem's escape sequence. The wait is not made here: PauseFor notes the
// step, and NxEndCom carries on from it.
int32_t HangUp() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    const std::string cancelled = MessageTable100(6);
    // The test for an empty text matters: without it, a missing message would match an empty
    // answer buffer.
    if (pm.DcdGood != 0 || (!cancelled.empty() && s.RxBuffer == cancelled)) {
        if (Carrier() != 0) {
            SleepTicks(9);
            int off = 0;
            dtr(off);
        }
        return PauseFor(9, Resume::AfterHangup);
    }
    if (!HostLink(pp).SkipsHangupWait && pm.X25Link == 0 && pm.DirectConnect == 0) {
        // AnswerTimeout serves as the counter of the "+" characters from here on, and the 20 ticks
        // are the silence a modem expects before its escape sequence.
        s.AnswerTimeout = 0;
        return PauseFor(20, Resume::ModemEscape);
    }
    return AfterHangupWait();
}

// Says goodbye to the host in the way its link asks for, then hangs up. The loop repeats only when
// HangupCheck asks for another hang-up, which hangupAgainDone limits to once; the bound of 4 is a
// backstop.
int32_t EndCall() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    for (int guard = 0; guard < 4; ++guard) {
        if (pm.PortOpen == 0) return PortDone();
        if (HostLink(pp).HangsUpWithDleEot) {
            Send(C(kDle) + C(kEot));
            SleepTicks(2);
            int32_t r = HangupCheck();
            if (r == kHangUpAgain) continue;
            return r;
        }
        if (pm.DirectConnect != 0 ||
            (s.NetKind == "D" && !(pp.CaptureJoin != 0 && HostLink(pp).StreamsJoinedCapture))) {
            int32_t r = HangupCheck();
            if (r == kHangUpAgain) continue;
            return r;
        }
        // Carrier was seen and the end is not a forced one: 9 ticks are allowed before HangUp,
        // with no closing character sent.
        if (s.ComEndFlag != -1 && pm.DcdGood != 0) {
            return PauseFor(9, Resume::CarrierDrop);
        }
        bool wait9 = true;
        if (HostLink(pp).ClearsPadOnHangup) {
            pp.ParityStrip = 0;
            Send(C(kDle));
            SleepTicks(18);
            Send("CLR" + C(kCr));
            SleepTicks(18);
        } else if (HostLink(pp).DropsDtrToHangUp || pp.ComReq == LinkRequest::SendAsIs) {
            int off = 0;
            dtr(off);
        } else if (pp.ComReq == LinkRequest::SendAsIs ||
                   pp.ComReq == LinkRequest::SendAsIsWithParameters ||
                   pp.ComReq == LinkRequest::FileTransfer ||
                   pp.ComReq == LinkRequest::UnframedLine || pp.HoldCheck != 0 ||
                   pm.PortOpen == 1 || HostLink(pp).HangsUpSilently) {
        } else {
            Send(HostLink(pp).AcksToHangUp ? C(kAck) : C(kEot));
            wait9 = false;
        }
        if (wait9) {
            return PauseFor(9, Resume::AfterClosingCharacter);
        }
        return HangUp();
    }
    return PortDone();
}

// The hang-up checked; a carrier still up after it ends the call once more.
int32_t HangUpChecked() {
    const int32_t r = HangupCheck();
    return r == kHangUpAgain ? EndCall() : r;
}

// A quick close skips the modem reset. Otherwise a reset is due when this call's port is still
// marked by DialCounter 0 and the dial command named one; DcdGood is cleared so that the later
// check does not hang up again.
int32_t AfterHangupWait() {
    SessionState& s = Session();
    PortMemory& pm = s.ports[s.port];
    if (s.QuickClose != 0) {
        return PauseFor(9, Resume::AfterQuickClose);
    }
    if (pm.DialCounter == 0 && !s.ModemReset.empty()) {
        s.CommandTries = 0;
        pm.DcdGood = 0;
        s.CommandsPending = -1;
        s.RxPhase = Phase::EndCommunication;
        s.AnswerTimeout = 44;
        return PauseFor(44, Resume::ModemReset);
    }
    return HangUpChecked();
}

// Opens the port at 9600 baud without parity from local values, so the call's own speed and parity
// stay in the session. The reset command is cleared once sent: a repeat sends plain "AT", and
// AfterHangupWait does not start a second reset.
int32_t ModemResetNow() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    int32_t port = s.port, baud = 9600, status = 0, limit = 0;
    std::string parity = "N";
    OpenActivePort(port, baud, parity, status, pp.HardwareText[s.hardwareIndex], limit);
    Send("AT" + C(kCr));
    if (!s.ModemReset.empty()) {
        Send(s.ModemReset + C(kCr));
        s.ModemReset.clear();
    }
    s.ModemLine.clear();
    RestartTimer(s.answerTimer);
    s.RxCode = -1;
    return EndResult::AwaitCharacter;
}

// With ComEndFlag 0 the line is kept if reuse is forced, or if it is connected and any carrier
// seen is still up. A line that lost its carrier is closed here, after which EndCall finds
// PortOpen 0 and goes straight to PortDone.
int32_t KeepOrClose() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    SessionTraceText("NxEndCom", NumText(s.ComEndFlag) + NumText(s.NoRedial), TraceLine);
    if (s.ComEndFlag == 0) {
        if (s.SkipReuse != 0 || (pm.Connected != 0 && (pm.DcdGood == 0 || Carrier() != 0))) return HandOver();
        PortClose();
    }
    if (s.NoRedial != 0) return PortDone();
    // Makes PortDone hand the answer over instead of asking for a redial.
    s.QuickClose = 0;
    if (pp.ComReq != LinkRequest::FileTransfer) s.UseAlternate = 0;
    s.RedialCount = 0;
    return EndCall();
}

}  // namespace

// code carries the entry in and the result out. Ending a call takes several visits: a step that
// must wait returns through PauseFor, and the Resume entry picks up at the noted ResumeStep, while
// Received takes the modem's reply to the reset one character at a time.
void NxEndCom(int32_t& code) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    int32_t entry = code;
    SessionTraceText("", "NxEndCom:" + NumText(entry), TraceLine);
    LinkLog("ExitCode = 1, loc1");
    LinkLog("RecCS$ = " + s.RxBuffer);
    if (HostLink(pp).FullCloseAfterLateAnswer && !s.RxBuffer.empty() &&
        entry == EndEntry::NewCall) {
        LinkLog("Vooping Issue...Encountered");
        s.vooping = -1;
    }
    int32_t result = EndResult::Finished;
    // Ends the call so that it can be made again at once. Where a late answer was noted,
    // QuickClose goes back to 0, so the call is ended in full and the answer is handed over
    // instead of being lost to a redial.
    auto quickClose = [&] {
        SessionTrace(0, "quick", TraceLine);
        LinkLog("ExitCode : " + NumText(1) + ", QuickClose = -1");
        s.QuickClose = -1;
        if (HostLink(pp).FullCloseAfterLateAnswer && s.vooping != 0) {
            s.QuickClose = 0;
            LinkLog("QuickClose = 0");
        }
        return EndCall();
    };
    // A new end of communication gets its one repeated hang-up; the later visits of the same end
    // must not renew it, or a stuck carrier would be hung up on without end.
    if (entry != EndEntry::Resume && entry != EndEntry::Received) s.hangupAgainDone = 0;
    switch (entry) {
        case EndEntry::Resume: {
            int32_t r = s.ResumeStep;
            if (r == Resume::CarrierDrop || r == Resume::AfterClosingCharacter)
                result = HangUp();
            else if (r == Resume::AfterHangup)
                result = AfterHangupWait();
            else if (r == Resume::ModemEscape) {
                // Started at 0 by HangUp, the counter sends "+" at 1, 2 and 3, one tick apart; at
                // 4 comes the silence of 20 ticks, and then the hang-up command.
                ++s.AnswerTimeout;
                if (s.AnswerTimeout < 4) {
                    Send("+");
                    result = PauseFor(1, Resume::ModemEscape);
                } else {
                    result = PauseFor(20, Resume::HangupCommand);
                }
            } else if (r == Resume::HangupCommand) {
                Send("ATH" + C(kCr));
                result = PauseFor(20, Resume::AfterHangup);
            } else if (r == Resume::ModemResetWait) {
                result = PauseFor(44, Resume::ModemReset);
            } else if (r == Resume::ModemReset) {
                result = ModemResetNow();
            } else {
                result = HangUpChecked();
            }
            break;
        }
        case EndEntry::Received: {
            // The modem's reply to the reset, as a digit or as a word.
            if (s.RxCode == kCr && (s.ModemLine == "0" || s.ModemLine == "OK")) {
                s.CommandsPending = 0;
                result = HangUpChecked();
                break;
            }
            // An empty line or the echo of the command is no reply: it is dropped and the wait
            // goes on.
            if (s.RxCode == kCr && (s.ModemLine.empty() || UpperText(LeftText(s.ModemLine, 2)) == "AT")) {
                s.ModemLine.clear();
            } else if (s.RxCode == -1 || s.RxCode == kCr) {
                // Silence or any other reply repeats the command. CommandTries starts at 0, so
                // three repeats are made and the fourth failure ends the call without a confirmed
                // reset.
                if (s.CommandTries >= 3) {
                    s.CommandsPending = 0;
                    result = HangUpChecked();
                    break;
                }
                ++s.CommandTries;
                result = ModemResetNow();
                break;
            } else if (s.RxCode != kLf && s.ModemLine.size() < 256) {
                s.ModemLine += s.RxText;
            }
            s.RxCode = -1;
            result = EndResult::AwaitCharacter;
            break;
        }
        case EndEntry::NewCall:
            LinkLog("SaveExitCode = 4, to QuickCheck");
            if (pp.CaptureJoin == 1) {
                s.QuickClose = 0;
                result = EndCall();
            } else {
                LinkLog("going to quickclose, loc2");
                result = quickClose();
            }
            break;
        case EndEntry::Retry:
            LinkLog("SaveExitCode = 5, to QuickCloser");
            result = quickClose();
            break;
        default: result = KeepOrClose(); break;
    }
    code = result;
    LinkLog("ExitNxEndCom: " + NumText(code));
}

}  // namespace nvx
