// The session's one way onto the line, its shared values and its small
// helpers: trace lines labelled by program texts, the carrier, the sleeps.
#include <thread>

#include "comms/comms.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/main_program.h"
#include "core/slot_store.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "comms/tcp_wait.h"
#include "platform/clock.h"

namespace nvx {

namespace {
struct SendState {
    std::string hostMessage;
    std::string tracedMessage;  // the same with the verification value masked
    void reset() {
        hostMessage.clear();
        tracedMessage.clear();
    }
};
SendState& Send() {
    static SendState s;
    return s;
}
void ResetSessionAll() {
    StopCloserThread();
    Session().reset();
    Send().reset();
}
NVX_REGISTER_RESET(ResetSessionAll);

// The trace copy of the host message with the card verification value
// replaced by asterisks.
std::string MaskedCopy(const std::string& text) {
    std::string copy = text;
    if (text.empty() || text != Send().hostMessage) return copy;
    if (!Send().tracedMessage.empty()) return Send().tracedMessage;
    std::string tag = LinkTraitsOf(ProcFetchNum(ProcessorCode)).CvvTagIsMixedCase ? "CVv" : "CVV";
    std::string cvvSpec = ProcFetch(CVV2Value);
    if (cvvSpec.empty()) return copy;
    std::string value = tag;
    if (FindTagValue(value) == -1) return copy;
    int32_t colon = FindText(cvvSpec, ":");
    if (colon < 1) return copy;
    int32_t pos = TextToNum(LeftText(cvvSpec, colon - 1));
    int32_t len = TextToNum(MidTextFrom(cvvSpec, colon + 1));
    if ((len == 3 || len == 4) && pos >= 1)
        SetMidText(copy, pos, len, std::string(static_cast<size_t>(len), '*'));
    return copy;
}
}  // namespace

void SessionState::reset() { *this = SessionState{}; }

std::string ReceivedReplyCase() { return Session().ReceivedCase; }

SessionState& Session() {
    static SessionState s;
    return s;
}

std::mutex& SessionPortLock() {
    static std::mutex m;
    return m;
}

PassedParmsRecord& PassedParms() { return Session().parms; }

PortMemory& SessionPort(int port) {
    if (port < 0 || port >= kSessionPorts) port = 0;
    return Session().ports[port];
}

void SetSessionHostMessage(const std::string& text, const std::string& traced) {
    Send().hostMessage = text;
    Send().tracedMessage = traced;
}

std::string HostMessageTraceCopy(const std::string& text) { return MaskedCopy(text); }

std::string NumText(int32_t n) { return NumToText(n); }

void SessionTraceText(const std::string& label, const std::string& data, int32_t mode) {
    std::string d = data;
    int32_t row = 0, column = 0;
    TraceComText(label, d, mode, row, column, 0, 0);
}

void SessionTrace(int32_t label, const std::string& data, int32_t mode) {
    SessionTraceText(MessageTable100(label), data, mode);
}

int32_t Carrier() { return CarrierState(); }

bool SessionOnTcp() {
    const SessionState& s = Session();
    int i = s.hardwareIndex >= 0 && s.hardwareIndex < kSessionPorts ? s.hardwareIndex : 0;
    return UpperText(s.parms.HardwareText[i]).find("TCP") != std::string::npos;
}

bool FileTransferSession() { return Session().parms.ComReq == LinkRequest::FileTransfer; }

void SessionSleep(int32_t n, bool untilInput) {
    if (untilInput && TcpLinkActive() && TcpSocketOpen()) {
        // A socket is waited on, not looked at once a tick: the wait ends on
        // the first byte, on the host's closing, or when its n ticks have
        // passed. It looks for the cancel key between slices of a few ticks.
        constexpr int64_t kSliceMs = 5 * 55;
        const int64_t end = platform::ElapsedMs() + platform::TicksToMs(n);
        for (;;) {
            if (ComInputEmpty() == 0 || !TcpSocketOpen()) return;
            if (PollCancelKey() == kEscKey) return;
            const int64_t left = end - platform::ElapsedMs();
            if (left <= 0) return;
            TcpWaitReadable(left < kSliceMs ? left : kSliceMs);
        }
    }
    if (untilInput && ComInputWaitable()) {
        // A serial line is waited on as a socket is: the wait ends on the
        // first character or when its n ticks have passed, with a look for
        // the cancel key between slices. A look once a tick left a fast
        // line idle most of the time. The pauses that pace the line are
        // sleeps of their own and stay as they are.
        constexpr int64_t kSliceMs = 5 * 55;
        const int64_t end = platform::ElapsedMs() + platform::TicksToMs(n);
        for (;;) {
            if (ComInputEmpty() == 0) return;
            if (PollCancelKey() == kEscKey) return;
            const int64_t left = end - platform::ElapsedMs();
            if (left <= 0) return;
            ComWaitInput(left < kSliceMs ? left : kSliceMs);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        if (untilInput && ComInputEmpty() == 0) return;
        if (untilInput && PollCancelKey() == kEscKey) return;
        SleepTicks(1);
    }
}

int32_t ElapsedAnswerTicks() { return ElapsedTicks(Session().answerTimer); }

void RestartTimer(std::string& timer) {
    timer.clear();
    ElapsedTicks(timer);
}

void ComSendText(std::string& text) {
    SessionState& s = Session();
    if (text == std::string(1, kAck))
        ++s.AckSendCount;
    else
        s.AckSendCount = 0;
    if (text.empty()) return;
    if (s.parms.CaptureJoin < 1 && s.ports[s.port].DirectConnect == 0) flushbuffer();
    s.ParityError = 0;
    SessionTrace(12, MaskedCopy(text), TraceLine);
    if (HostLink(s.parms).SendsWithoutParityStrip) s.parms.ParityStrip = 0;
    if (s.parms.ParityStrip != 0 && s.ports[s.port].Connected != 0) {
        for (char& c : text) {
            unsigned v = static_cast<unsigned char>(c) & 0x7F;
            if (__builtin_popcount(v) & 1) v |= 0x80;
            c = static_cast<char>(v);
            s.RxCode = static_cast<int32_t>(v);
        }
        SessionTrace(12, MaskedCopy(text), TraceLine);
    }
    comprint(text);
}

}  // namespace nvx
