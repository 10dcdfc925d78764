// The auxiliary serial device (a signature pad) on a port of its own: port
// set-up, open and wake-up, commands in the device's framing, answers read
// and checked with time-outs and retries. Signature work is handed on to the
// capture and print routines.
//
// An exchange ends: besides the device's own time-outs, it gives up after a
// minute or when the caller cancels, and takes the silent-device path then
// (port closed, status cleared).
#include "comms/comms.h"
#include "comms/session.h"
#include "core/clock_services.h"
#include "core/console_entry.h"
#include "core/engine_reset.h"
#include "core/engine_log.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/aux_device_state.h"
#include "devices/devices.h"
#include "platform/clock.h"
#include "setup/setup.h"

namespace nvx {

namespace {

// A piece carries two characters more, and SerDevSend adds 3 to its length byte: 220 + 2 + 3 =
// 225. Above 250 that byte would wrap past 255.
constexpr size_t kChunkLength = 220;
constexpr int32_t kCharWaitTicks = 36;
constexpr int32_t kExchangeTicks = 1092;
constexpr int32_t kPortField = 12;

// Byte keeps the low eight bits, and Code reads them back as 0 to 255. Comparisons with values
// such as 0xE2 need Code, since a plain char may be negative.
std::string Byte(int v) { return std::string(1, static_cast<char>(v)); }
int Code(char c) { return static_cast<unsigned char>(c); }

// Tells commands that are answered with data from those that end with the acknowledgement alone;
// SendLoop chooses its way out of the exchange by it.
bool AnswerExpected(int32_t kind, const std::string& t) {
    if (kind == 4) return !t.empty() && (Code(t[0]) == 0xE2 || Code(t[0]) == 0xE5 || Code(t[0]) == 0xE6);
    return t == "B" || LeftText(t, 1) == "c";
}

// Waits for a character of the active port: true when one waits; error
// set when the port reported one; false on neither within the wait.
bool WaitForCharacter(int32_t ticks, int32_t& error) {
    std::string started;
    ElapsedTicks(started);
    error = 0;
    for (;;) {
        // Input is tested before time and cancellation, so a character that has already arrived is
        // delivered even then.
        if (ComInputEmpty() == 0) return true;
        error = TakeErrorCode();
        if (error != 0 || ElapsedTicks(started) > ticks || CancelRequested()) return false;
        platform::GetClock().SleepMs(5);
    }
}

void SelectDevicePort() {
    int port = AuxDevice().portVariable;
    SetActivePort(port);
}

// With status 0, modes 1 and 3 of SerDevIO skip the device, and SendLoop returns at once.
void CloseSilentDevice(int32_t& status) {
    closecom();
    status = 0;
}

// Sends the text and reads the device's answer into it.
void SendLoop(std::string& t, int32_t& status) {
    AuxDeviceState& st = AuxDevice();
    const int32_t kind = ProcFetchNum(SerDevType);
    std::string started;
    // Taken before the restart label, so both steps of a two-step exchange share one time limit.
    ElapsedTicks(started);
restart:
    if (status == 0) return;
    const bool expected = AnswerExpected(kind, t);
    SelectDevicePort();
    bool resend = true;
    // Allows one silent wait in a run without giving up. It makes the loop wait again, not send
    // again, and arriving characters do not renew it.
    int32_t retries = 1;
    // 1-based: the data of a long text starts at its third character, and each piece is sent as
    // the first character, the piece number and up to 220 characters. A text of 500 goes out as
    // 220, 220 and 58 characters, then a piece with no data, as long as the device keeps asking
    // for more.
    size_t chunkStart = 3;
    int32_t chunkNumber = 0;
    const bool isLong = t.size() > kChunkLength;
    // The answer is collected in the shared state and stays there after the return. count must
    // equal its length, so the two are always cleared together.
    std::string& buffer = st.answer;
    buffer.clear();
    int32_t count = 0;
    // The length an answer announces is its own: it starts afresh with
    // every exchange.
    int32_t expectedLength = 0;
    const int32_t ackPosition = kind == 4 ? 1 : 4;
    for (;;) {
        // Checked on every round, so a device that keeps talking or keeps refusing cannot hold the
        // caller. The caller learns of it from status 0; t then holds no answer.
        if (CancelRequested() || ElapsedTicks(started) > kExchangeTicks) {
            WriteLog("SerDevIO: device exchange given up");
            CloseSilentDevice(status);
            return;
        }
        if (resend) {
            int32_t error = 0;
            if (isLong) {
                SleepTicks(4);
                SerDevSend(t.substr(0, 1) + Byte(chunkNumber) +
                               (chunkStart - 1 < t.size() ? t.substr(chunkStart - 1, kChunkLength) : std::string()),
                           error);
            } else {
                SerDevSend(t, error);
            }
            // A control character (a reply to the device) keeps the answer
            // read so far.
            resend = false;
            if (t.empty() || Code(t[0]) >= 16) {
                buffer.clear();
                count = 0;
            }
        }
        int32_t error = 0;
        if (WaitForCharacter(kCharWaitTicks, error)) {
            int32_t one = 1;
            const std::string got = LeftText(ComInput(one), 1);
            if (got.empty()) continue;
            const char c = got[0];
            buffer += c;
            ++count;
            if (count == ackPosition) {
                // Type 4 acknowledges by echoing the command byte or with 0xF0; the other types
                // send a zero as fourth character.
                const bool accepted = kind == 4 ? (c == t[0] || Code(c) == 0xF0) : c == 0;
                // Without data to come, the acknowledgement itself becomes the result. For type 4,
                // 0xF0 ends the exchange even where data was expected.
                if (accepted && (!expected || (kind == 4 && Code(c) == 0xF0))) {
                    t = got;
                    if (kind != 4) {
                        int32_t e = 0;
                        SerDevSend(Byte(10), e);
                    }
                    return;
                }
                // A code of 64 or more moves a long text on to its next piece; for a short one it
                // ends the exchange with t left as sent.
                if (!accepted && Code(c) >= 64) {
                    if (isLong && chunkStart <= t.size()) {
                        ++chunkNumber;
                        chunkStart += kChunkLength;
                    } else if (!expected) {
                        return;
                    }
                }
                // Sends the next piece if chunkStart was moved above, else the same text again.
                // Where data is expected, the characters that follow belong to the answer, so
                // nothing may be sent now.
                resend = !expected;
                continue;
            }
            if (kind != 4 && count == 1) expectedLength = Code(c);
            if (kind == 4 && count == 2) expectedLength = Code(c);
            // The length comes low byte first and counts the three leading characters: 0x2C and
            // 0x01 make 44 + 256 = 300, of which 297 are data.
            if (kind == 4 && count == 3) expectedLength += 256 * Code(c);
            // For type 4 the length is complete only with the third character; a low byte of 2
            // would otherwise end the answer at the second.
            const int32_t minimum = kind == 4 ? 3 : ackPosition + 1;
            if (count >= minimum && count == expectedLength) {
                // The check character is the exclusive-or of the two
                // characters before it.
                int32_t x = 0;
                for (int32_t i = expectedLength - 2; i < count; ++i) {
                    if (i >= 1) x ^= Code(buffer[static_cast<size_t>(i - 1)]);
                }
                // Type 4 answers are accepted without this check; for the others a mismatch leads
                // to the resend below.
                if (x == Code(c) || kind == 4) {
                    // Answers of six characters or fewer are returned whole, framing included;
                    // only longer ones are cut down to their data.
                    if (buffer.size() > 6) {
                        if (kind == 4) {
                            const std::string kept = buffer.substr(3, static_cast<size_t>(expectedLength - 3));
                            if (Code(t[0]) == 0xE6) {
                                if (t.size() > 1 && t[1] == 2) {
                                    // Turns the request for step 2 into the one for step 1 and
                                    // runs it from the top. As t[1] is no longer 2, this happens
                                    // once, and the later answer is put in front: "Y" after "X"
                                    // gives "Y?;X".
                                    t[1] = 1;
                                    st.firstStep = kept;
                                    goto restart;
                                }
                                t = kept + "?;" + st.firstStep;
                            } else {
                                t = kept;
                            }
                        } else {
                            // Drops the five leading characters and the check character: of 10
                            // received, the sixth to the ninth remain.
                            t = buffer.substr(5, static_cast<size_t>(expectedLength - 6));
                        }
                    } else {
                        t = buffer;
                    }
                    return;
                }
                resend = true;
            }
            if (count > 4096) {
                // No answer of the device's is this long.
                resend = true;
            }
            continue;
        }
        // A port error uses up no retry; the loop goes on waiting until the time limit of the
        // whole exchange.
        if (error != 0) {
            ShowComError(-1, error, 0);
            continue;
        }
        if (retries > 0) {
            --retries;
            continue;
        }
        CloseSilentDevice(status);
        return;
    }
}

void Open(int32_t& status) {
    AuxDeviceState& st = AuxDevice();
    const int32_t kind = ProcFetchNum(SerDevType);
    // A nonzero status means the device is already in use, and port 0 means there is none to open;
    // both leave status untouched.
    if (status != 0 || st.portVariable == 0) return;
    if (st.openMark == 0) {
        int32_t port = st.portVariable;
        int32_t baud = kind == 2 ? 19200 : 9600;
        std::string parity = "N";
        int32_t error = 0, redial = 0;
        OpenActivePort(port, baud, parity, error, st.portText, redial);
        st.openMark = -1;
        if (error != 0) {
            ShowComError(0, error, 0);
            return;
        }
    } else {
        SelectDevicePort();
    }
    // Must be set before the wake-up, because SendLoop does nothing at status 0. A silent device
    // puts it back to 0; types without a wake-up text keep -1 untested.
    status = -1;
    if (kind == 4) {
        std::string wake = Byte(0xEA);
        SendLoop(wake, status);
    } else if (kind == 0 || kind == 2) {
        std::string wake = "1";
        SendLoop(wake, status);
    }
}

}  // namespace

AuxDeviceState& AuxDevice() {
    // Built at the first call, so it is ready whatever the order of static initialisation. A reset
    // assigns defaults to this same object, so references to it stay valid.
    static AuxDeviceState s;
    return s;
}

namespace {
void ResetAuxDevice() { AuxDevice().reset(); }
NVX_REGISTER_RESET(ResetAuxDevice);
}  // namespace

void SerDevSend(const std::string& text, int32_t& error) {
    const int32_t kind = ProcFetchNum(SerDevType);
    flushbuffer();
    if (kind == 4) {
        comprint(text);
    } else {
        // The length counts the text, the two leading bytes and the check byte: "1" is sent as 5,
        // 4, "1" and the check, which is computed over all that precedes it.
        std::string frame = Byte(5) + Byte(static_cast<int>(text.size() + 3) & 0xFF) + text;
        frame += Byte(TextLrc(frame) & 0xFF);
        for (char c : frame) comprint(std::string(1, c));
    }
    error = TakeErrorCode();
    // The pause grows with the text: one character gives 2, a piece of 222 gives 5 + 2 = 7. The
    // error is taken before the pause and shown after it.
    int32_t wait = static_cast<int32_t>(text.size() / 40) + 2;
    std::string key;
    WaitKeyOrTimeout(wait, key, 0);
    if (error != 0) ShowComError(-1, error, 0);
}

void SerDevIO(int32_t& mode, int32_t& number, std::string& text) {
    AuxDeviceState& st = AuxDevice();
    // The modes work on this local copy, which is written back once at the end.
    int32_t status = ProcFetchNum(SerDevStatus);
    switch (mode) {
        case -1: {
            std::string portText = GetField(kPortField);
            int32_t buffer = 0;
            int32_t portVariable = st.portVariable;
            SetupPortLink(portText, number, portVariable, buffer, text.empty() ? 0 : Code(text[0]));
            st.portVariable = portVariable;
            st.portText = portText;
            // mode is also a result here: the caller gets the chosen port back in it.
            mode = portVariable;
            break;
        }
        case 1: {
            const int32_t kind = ProcFetchNum(SerDevType);
            text = kind == 4 ? Byte(0xEA) : (kind == 0 || kind == 2) ? Byte(0x22) + Byte(0x06) + Byte(0x08) : "";
            if (status != 0) SendLoop(text, status);
            break;
        }
        case 2: Open(status); break;
        case 3:
            if (status != 0) SendLoop(text, status);
            break;
        case 4:
            // SerDevPrompt is not handed the status, so the slot must be current before the call
            // and read again after it. Otherwise the final store would overwrite a change made
            // during the capture.
            ProcStoreNum(status, SerDevStatus);
            SerDevPrompt(text);
            status = ProcFetchNum(SerDevStatus);
            break;
        default: PrintKeptSignature(number); break;
    }
    ProcStoreNum(status, SerDevStatus);
}

}  // namespace nvx
