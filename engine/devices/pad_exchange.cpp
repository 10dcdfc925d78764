// The PIN pad or card reader on its own port: every byte to and from it
// passes through PADSEND, which opens and closes the port, frames and sends
// one command and awaits its acknowledgement, and waits for an answer, a
// swipe or EOT. POLL reads one character with a short wait.
//
// Every wait ends: the acknowledgement wait and the answer wait have
// deadlines of their own and stop when the caller cancels, and a pad that
// keeps answering EOT is given up after a few resends, so that a request
// never hangs on a device.
#include "comms/comms.h"
#include "comms/session.h"
#include "core/clock_services.h"
#include "core/control_chars.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "platform/clock.h"

namespace nvx {

namespace {

using ascii::kStx, ascii::kEtx, ascii::kEot, ascii::kAck, ascii::kLf, ascii::kCr, ascii::kSo,
    ascii::kSi, ascii::kNak;
constexpr int32_t kPollTicks = 36;
constexpr int32_t kMsgPadSilent = 27;
// A customer has a minute to swipe, key in a PIN or confirm.
constexpr int32_t kAnswerWaitTicks = 1092;
// A pad that never acknowledges is given up after half a minute.
constexpr int32_t kAckWaitTicks = 546;
// EOT answers to one command before the pad is given up.
constexpr int32_t kMaxResends = 5;

bool CommandTaking(int32_t type) { return type < 2 || type >= 4; }

std::string Ch(char c) { return std::string(1, c); }

std::string BuildPadPacket(const std::string& text) {
    const bool keyManagement = LeftText(text, 1) == "0";
    std::string p = Ch(keyManagement ? kSi : kStx) + text + Ch(keyManagement ? kSo : kEtx);
    return p + Ch(static_cast<char>(TextLrc(p.substr(1))));
}

// A PIN command carries the account: the trace shows its head only.
std::string TracedPacket(const std::string& packet) {
    const std::string text = packet.substr(1);
    if (LeftText(text, 2) == "70" || LeftText(text, 3) == "Z62") return LeftText(packet, 4) + "****";
    return packet;
}

void SendPacket(const std::string& packet) {
    flushbuffer();
    TraceToLog("PADSEND", TracedPacket(packet));
    for (char c : packet) comprint(Ch(c));
    SleepTicks(2);
}

// Sends a command and waits for its acknowledgement; false when the pad
// was given up (its port is then closed and open cleared).
bool SendAndAwaitAck(const std::string& text, int32_t type, int32_t& open) {
    const std::string packet = BuildPadPacket(text);
    SendPacket(packet);
    std::string started;
    ElapsedTicks(started);
    int32_t silences = 0;
    int32_t resends = 0;
    auto giveUp = [&] {
        WriteLog(MessageText(kMsgPadSilent));
        closecom();
        open = 0;
        return false;
    };
    for (;;) {
        if (CancelRequested()) return giveUp();
        std::string c;
        int32_t error = 0;
        POLL(c, error);
        if (c.empty()) {
            if (error != 0) {
                ShowComError(0, error, 0);
            } else if (++silences >= 2 && (!(type == -1 || type == 1) || ElapsedTicks(started) > kAckWaitTicks)) {
                return giveUp();
            }
            continue;
        }
        if (c[0] == kEot) {
            if (++resends > kMaxResends) return giveUp();
            flushbuffer();
            SendPacket(packet);
            silences = 0;
            continue;
        }
        if (c[0] == kAck || c[0] == kEtx || c[0] == '>') return true;
    }
}

void WaitForAnswer(std::string& text, int32_t type) {
    const int32_t savedConsole = ProcFetchNum(ConsoleMode);
    ProcStoreNum(-1, ConsoleMode);
    text.clear();
    bool expectCheck = false;
    std::string started;
    ElapsedTicks(started);
    for (;;) {
        if (CancelRequested() || ElapsedTicks(started) > kAnswerWaitTicks) {
            text.clear();
            break;
        }
        std::string got;
        int32_t error = 0;
        POLL(got, error);
        if (got.empty()) {
            if (text.empty()) continue;
            if (RightText(text, 1) == "?") text = Ch(kStx) + "xxx" + text;
            else text.clear();
            break;
        }
        const char c = got[0];
        if (expectCheck) {
            const bool good = !text.empty() && static_cast<unsigned char>(c) == (TextLrc(MidTextFrom(text, 2)) & 0xFF);
            if (!good) {
                text.clear();
                expectCheck = false;
            }
            if (CommandTaking(type)) comprint(Ch(good ? kAck : kNak));
            const int32_t writeError = TakeErrorCode();
            if (writeError != 0) {
                ShowComError(0, writeError, 0);
                continue;
            }
            if (good) break;
            continue;
        }
        if (c == kEot) {
            text = Ch(kEot);
            break;
        }
        if (c == kLf && text.empty()) break;
        if (type != 3 && text.empty() && c != kStx && c != '%' && c != ';') break;
        const bool keep = (text.empty() || (c != kStx && c != kLf)) &&
                          (c == kStx || c == kEtx || static_cast<unsigned char>(c) >= ' ');
        if (keep) {
            if (type == 3 && text.empty() && c != ';' && c != '%' && c != kStx)
                text = Ch(kStx) + (ProcFetchNum(PaymentType) == Payment::Check ? "" : ";");
            text += c;
        }
        if (c == kLf || c == kCr || c == kEtx) {
            if (type == 3 && !text.empty()) {
                if (FindText(text, "?") == 0) text += "?";
                flushbuffer();
                text = Ch(kStx) + "xxx" + MidTextFrom(text, 2);
                break;
            }
            expectCheck = true;
        }
        // A device that sends without end is not a pad: an answer is short.
        if (TextLength(text) > 512) {
            text.clear();
            expectCheck = false;
        }
    }
    if (ProcFetchNum(PaymentType) == Payment::Check && TextLength(text) > 10 &&
        MidText(text, 5, 1) != "%" && MidText(text, 5, 1) != ";") {
        std::string rebuilt;
        for (char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == ' ') continue;
            if (u >= '!' && u <= 'w' && !(c >= '0' && c <= '9')) rebuilt += Ch(kCr);
            else rebuilt += c;
        }
        text = rebuilt;
    }
    ProcStoreNum(savedConsole, ConsoleMode);
}

}  // namespace

void POLL(std::string& character, int32_t& error) {
    std::string started;
    ElapsedTicks(started);
    character.clear();
    error = 0;
    for (;;) {
        if (ComInputEmpty() == 0) {
            int32_t n = 1;
            character = LeftText(ComInput(n), 1);
            // What the pad sends is a track or a PIN block: it is not traced.
            if (!character.empty()) return;
        }
        error = TakeErrorCode();
        if (error != 0 || ElapsedTicks(started) > kPollTicks || CancelRequested()) return;
        platform::GetClock().SleepMs(5);
    }
}

void PADSEND(std::string& text, int32_t mode) {
    int32_t open = ProcFetchNum(PadPortOpen) != 0 ? -1 : 0;
    const int32_t type = ProcFetchNum(PinPadSetting);
    if (ProcFetchNum(PinPadMode) != 0 && ProcFetchNum(FurtherPortIndex) > 0) {
        int port = ProcFetchNum(FurtherPortIndex);
        SetActivePort(port);
        switch (mode) {
            case kPadOpen:
                if (open == 0) {
                    closecom();
                    int32_t index = ProcFetchNum(FurtherPortIndex2);
                    int32_t speed = CommandTaking(type) ? 1200 : 9600;
                    std::string parity = "E";
                    int32_t status = 0, redial = 0;
                    OpenActivePort(index, speed, parity, status, ProcFetch(FurtherPort), redial);
                    if (status != 0) ShowComError(0, status, 0);
                    else open = -1;
                }
                break;
            case kPadResetClose:
            case kPadReset:
            case kPadSendCommand:
                if (mode != kPadSendCommand) text = CommandTaking(type) ? "72" : "";
                if (text.empty() || text == "72") ProcStoreNum(0, PadPromptState);
                if (open != 0 && CommandTaking(type) && !text.empty()) {
                    // A pad that takes only key-management commands is sent
                    // nothing else.
                    if (type != 5 || LeftText(text, 1) == "0") SendAndAwaitAck(text, type, open);
                }
                if (mode == kPadResetClose) {
                    closecom();
                    open = 0;
                }
                break;
            case kPadWaitAnswer:
                if (open != 0 && type != 2) WaitForAnswer(text, type);
                break;
            case kPadFlush: flushbuffer(); break;
            default: break;
        }
    }
    ProcStoreNum(open, PadPortOpen);
}

NVX_REGISTER_PAD_SEND(PADSEND);

}  // namespace nvx
