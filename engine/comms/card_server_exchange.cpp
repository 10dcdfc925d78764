// A processor whose host the card server reaches (SendsThroughCardServer)
// can hand its framed host message to the remote card server
// instead of dialling: the message goes out over the card server's socket,
// the answer comes back where the session would have put its reply. A
// failure leaves the rest of the request to the session driver.
#include <memory>

#include "comms/card_server_socket.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/clock_services.h"
#include "core/control_chars.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/main_program.h"
#include "core/request_start.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {

namespace {

constexpr int32_t MsgCardServerSending = 1000;
constexpr int32_t MsgCardServerTook = 1001;
constexpr int32_t MsgCardServerErrorBase = 1002;
constexpr int32_t MsgCardServerReconnect = 1023;
constexpr int32_t MsgCardServerSettleError = 1030;
constexpr int32_t kLastNumberedError = 20;
constexpr int32_t kErrorPauseTicks = 9;
using ascii::kFs;
constexpr char kEotChar = 4;

struct CardServerState {
    std::unique_ptr<VaskoSocket> socket;
    bool failed = false;
    bool answered = false;
    bool settlePending = false;
    void reset() { *this = CardServerState(); }
};

CardServerState& State() {
    static CardServerState state;
    return state;
}

void ResetCardServer() { State().reset(); }
NVX_REGISTER_RESET(ResetCardServer);

void DropSocket() {
    CardServerState& st = State();
    if (st.socket) {
        st.socket->Close();
        st.socket.reset();
    }
}

bool NumberedError(int32_t n) { return n >= 1 && n <= kLastNumberedError; }

// An error answer's number 1 to 20 is shown with its own message (and a
// pause to read it); any other number shows the fallback message given.
// Returns whether the number was one of the twenty.
bool ShowErrorNumber(const std::string& errorText, bool pause, int32_t otherwise) {
    const int32_t n = LeadingNumber(errorText);
    if (NumberedError(n)) {
        ShowStatusMessage(MsgCardServerErrorBase + n, 0, 0, 0);
        if (pause) SleepTicks(kErrorPauseTicks);
        return true;
    }
    if (otherwise != 0) ShowStatusMessage(otherwise, 0, 0, 0);
    return false;
}

// The answer in the session's receive buffer, as the session would leave
// its reply.
void PutReply(const std::string& reply) {
    PassedParmsRecord& pp = PassedParms();
    pp.OutMessage = reply;
    pp.OutLength = TextLength(reply) + 1;
    pp.Auxiliary = -1;
}

bool IsSettlementMessage(const std::string& message) {
    const std::string fs(1, kFs);
    return FindText(message, fs + "010500") > 0 && FindText(message, fs + "0272" + fs) > 0;
}

int32_t Authorize(VaskoSocket& socket, const std::string& message) {
    CardServerState& st = State();
    if (socket.Receive() == 0) return 0;
    std::string text;
    if (socket.GetError(text)) {
        if (ShowErrorNumber(text, true, MsgCardServerReconnect)) return 0;
        DropSocket();
        if (!CardServerConnect()) return 0;
        VaskoSocket& again = *st.socket;
        if (again.Send(message) == 0) return 0;
        if (again.Receive() == 0) return 0;
        if (again.GetError(text)) {
            ShowErrorNumber(text, false, 0);
            return 0;
        }
    }
    if (!st.socket || !st.socket->GetResponse(text))
        return 0;  // the server ended without an answer
    PutReply(text);
    DropSocket();
    return 1;
}

int32_t Settle(VaskoSocket& socket) {
    CardServerState& st = State();
    if (socket.Send(std::string(1, kEotChar)) == 0) return 0;
    if (socket.Receive() == 0) return 0;
    std::string text;
    if (socket.GetError(text)) {
        ShowErrorNumber(text, true, MsgCardServerSettleError);
        st.failed = true;
        st.answered = false;
        st.settlePending = true;
        return 0;
    }
    if (!socket.GetResponse(text)) return 0;
    st.answered = false;
    DropSocket();
    PutReply(text);
    PassedParms().KeepLineOpen = -1;
    return 1;
}

}  // namespace

bool CardServerConnect() {
    CardServerState& st = State();
    if (!st.socket) st.socket = std::make_unique<VaskoSocket>(CardServerHost(), CardServerPort());
    return st.socket->Connect() != 0;
}

int32_t CardServerExchange() {
    CardServerState& st = State();
    if (!st.socket) return 0;
    const PassedParmsRecord& pp = PassedParms();
    const std::string message = LeftText(pp.OutMessage, pp.OutLength);
    const bool settlement = IsSettlementMessage(message);
    if (st.socket->Send(message) == 0) return 0;
    ShowStatusMessage(MsgCardServerTook, 0, 0, 0);
    st.answered = true;
    if (CardServerAuth()) return Authorize(*st.socket, message);
    if (CardServerSettle() && settlement) return Settle(*st.socket);
    return 1;
}

int32_t CardServerSend() {
    CardServerState& st = State();
    ShowStatusMessage(MsgCardServerSending, 0, 0, 0);
    if (!CardServerConnect()) {
        DropSocket();
        if (!CardServerConnect()) {
            DropSocket();
            st.failed = true;
            return 0;
        }
    }
    if (CardServerExchange() == 1) return 1;
    DropSocket();
    st.answered = false;
    st.failed = true;
    return 0;
}

bool CardServerFailed() { return State().failed; }
bool CardServerAnswered() { return State().answered; }
void SetCardServerAnswered(bool on) { State().answered = on; }
bool CardServerSettlePending() { return State().settlePending; }
void ClearCardServerSettlePending() { State().settlePending = false; }

void CardServerRequestStart() {
    State().failed = false;
    State().answered = false;
}
// Each request starts with no outcome of the card server's from the last.
NVX_ON_REQUEST_START(CardServerRequestStart);

}  // namespace nvx
