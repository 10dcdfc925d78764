// The host link over one TCP connection: opened from the hardware text,
// written at once, read one character at a time out of a receive buffer
// so that the host dialogue runs as it does on a serial line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/port_internal.h"
#include "comms/session.h"
#include "comms/tcp_wait.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "platform/socket_wait.h"

namespace nvx {
namespace {

constexpr int kReceiveSize = 1024;

struct ReceiveBuffer {
    char data[kReceiveSize] = {};
    int fill = 0;
    int pos = 0;
};

struct TcpState {
    int socket = -1;
    int port = 0;  // the port entry that holds the connection
    bool reconnect = true;
    bool peerClosed = false;
    int debugFd = -1;
    bool debugRefused = false;
    int connectTimeoutMs = 5000;
    ReceiveBuffer buffers[kPortCount];
    void reset() {
        if (socket >= 0) ::close(socket);
        if (debugFd >= 0) ::close(debugFd);
        *this = TcpState{};
    }
};

TcpState& State() {
    static TcpState s;
    return s;
}

void ResetTcp() { State().reset(); }
NVX_REGISTER_RESET(ResetTcp);

// tcp.dbg in the engine's working directory (the one the start named, so
// that a caller started elsewhere never litters its own directory; the
// current directory before a start), created empty once, for the engine's
// user alone. A link or pipe under the name is refused once and not tried
// again: emptying it would empty whatever file the link names.
void DebugWrite(const std::string& text, bool withZero) {
    auto& s = State();
    if (s.debugFd < 0) {
        if (s.debugRefused) return;
        const std::string path = ProcFetch(ProgramDir) + "tcp.dbg";
        platform::Refusal refusal = platform::Refusal::None;
        s.debugFd =
            platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, &refusal);
        s.debugRefused = refusal != platform::Refusal::None;
        if (s.debugFd < 0) return;
        platform::KeepOwnerOnly(s.debugFd);
    }
    std::string out = text;
    if (withZero) out.push_back('\0');
    ssize_t w = ::write(s.debugFd, out.data(), out.size());
    (void)w;
}

std::string Fmt(const char* format, long a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

ReceiveBuffer* ActiveBuffer() {
    int p = ActivePortNumber();
    if (p < 0 || p >= kPortCount) return nullptr;
    return &State().buffers[p];
}

void CloseSocket() {
    auto& s = State();
    if (s.socket < 0) return;
    if (::close(s.socket) != 0) DebugWrite(Fmt("nb_closesocket error = %ld\n ", errno), true);
    s.socket = -1;
    MarkTcpEntry(s.port, false);
}

// Characters first..last (0-based, inclusive) of the text, as far as it goes.
std::string Field(const std::string& t, size_t first, size_t last) {
    if (first >= t.size()) return {};
    size_t end = last + 1 < t.size() ? last + 1 : t.size();
    return t.substr(first, end - first);
}

// The account-inquiry answer laid out by position, one line per field.
void LogAccountInquiry(const std::string& t) {
    struct Line {
        const char* label;
        size_t first, last;
    };
    static const Line lines[] = {
        {"TranCode", 0, 1},           {"StatusCode", 2, 3},       {"NorwestMerchID", 4, 20},
        {"RetailAcctNum", 21, 40},    {"NorwestAcctNum", 41, 56}, {"PrimaryCustName", 57, 81},
        {"FirstLineOfAddr", 82, 110}, {"CustomerPhone", 112, 120}, {"AcctBalance", 122, 130},
        {"OpenToBuy", 132, 140},      {"LastPaymentAmtRecv", 142, 150}, {"DateLastPmtRecv", 152, 158},
        {"PmtDueAmount", 160, 168},   {"PmtDueDate", 170, 176},
    };
    for (const auto& l : lines) LinkLog(std::string(l.label) + " " + Field(t, l.first, l.last));
}

struct Target {
    std::string host, portText, rest;
    int port = 5000;
};

Target SplitHardwareText(const std::string& hw) {
    Target t;
    size_t tilde = hw.find('~');
    if (tilde == std::string::npos) {
        LinkLog("Unable to find tilta from the hardware string");
        return t;
    }
    std::string after = hw.substr(tilde + 1);
    size_t colon = after.find(':');
    if (colon == std::string::npos) {
        t.host = after;
        return t;
    }
    t.host = after.substr(0, colon);
    std::string tail = after.substr(colon + 1);
    size_t t2 = tail.find('~');
    t.portText = tail.substr(0, t2);
    if (t2 != std::string::npos) t.rest = tail.substr(t2 + 1);
    int32_t n = TextToNum(t.portText);
    t.port = (n <= 0 || n > 65535) ? 9 : n;
    return t;
}

}  // namespace

void SetTcpConnectTimeoutMs(int ms) { State().connectTimeoutMs = ms < 0 ? 0 : ms; }
bool TcpSocketOpen() { return State().socket >= 0; }
bool TcpPeerClosed() { return State().peerClosed; }

bool TcpWaitReadable(int64_t ms) {
    auto& s = State();
    if (s.socket < 0) return false;
    return platform::WaitReadable(s.socket, ms);
}

void TcpClose() { CloseSocket(); }

void TcpOpen(int& port, const std::string& hardwareText, int& result) {
    auto& s = State();
    if (s.socket >= 0 && !s.reconnect) return;
    if (s.socket >= 0) CloseSocket();  // a failed send left it: build a new one
    DebugWrite("", false);
    SetActivePort(port);
    Target t = SplitHardwareText(hardwareText);
    LinkLog(Fmt("real %ld", port));
    LinkLog(t.host);
    LinkLog(t.portText);
    LinkLog(t.rest);
    result = 0;
    if (port < 0 || port >= kPortCount) {
        result = EINVAL;
        return;
    }

    LinkLog("Hostname " + t.host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (t.host.empty() || ::getaddrinfo(t.host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        if (found) ::freeaddrinfo(found);
        result = -1;
        return;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);
    addr.sin_port = htons(static_cast<uint16_t>(t.port));

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        result = errno;
        std::string line = Fmt("socket OPEN error = %ld\n ", result);
        DebugWrite(line, true);
        LinkLog(line);
        return;
    }
    std::string opened = Fmt("socket %ld OPENed successfully", fd);
    DebugWrite(opened, false);
    LinkLog(opened);

    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, dotted, sizeof dotted);
    char line[128];
    std::snprintf(line, sizeof line, "Connecting to server %s (port %d)", dotted, t.port);
    LinkLog(line);

    // The connection counts only once the peer has accepted it: a refusal or
    // a time-out is a failure, never an open link.
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        err = errno;
        if (err == EINPROGRESS || err == EALREADY || err == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            int r = ::poll(&p, 1, s.connectTimeoutMs);
            if (r < 0) {
                err = errno;
                DebugWrite(Fmt("SELECT socket error = %ld\n ", err), true);
            } else if (r == 0) {
                err = ETIMEDOUT;
                DebugWrite(Fmt("connect error = %ld\n ", err), true);
            } else {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                if (err) DebugWrite(Fmt("SELECT socket EXCEPTION error = %ld\n ", err), true);
            }
        } else if (err == EISCONN) {
            DebugWrite("connected WSAEISCONN\n ", false);
            err = 0;
        } else {
            DebugWrite(Fmt("connect error = %ld\n ", err), true);
        }
    }
    if (err) {
        result = err;
        if (::close(fd) != 0) DebugWrite(Fmt("nb_closesocket error = %ld\n ", errno), true);
        return;
    }
    // Host messages are small and each waits for its answer: they go out at
    // once rather than wait for the acknowledgement of the last.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    s.socket = fd;
    s.port = port;
    s.reconnect = false;
    s.peerClosed = false;
    s.buffers[port].fill = 0;
    s.buffers[port].pos = 0;
    MarkTcpEntry(port, true);
}

void tcpprint(const std::string& text) {
    auto& s = State();
    LinkLog("tcpprint -");
    LinkLog(HostMessageTraceCopy(text));
    if (s.socket < 0) {
        s.reconnect = true;
        SetLinkErrorCode(-1);
        return;
    }
    // The whole text goes out: a short send is completed rather than losing
    // the end of a host message. A peer that takes nothing for the connect
    // time-out makes the send fail.
    size_t sent = 0;
    int waits = s.connectTimeoutMs / 10 + 1;
    while (sent < text.size()) {
        ssize_t w = ::send(s.socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (w > 0) {
            platform::NoteWritten(s.socket, text.data() + sent, static_cast<size_t>(w));
            sent += static_cast<size_t>(w);
            continue;
        }
        int err = errno;
        if (w < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) && --waits > 0) {
            pollfd p{s.socket, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        char buf[96];
        std::snprintf(buf, sizeof buf, "tcpprint(): Error %d writing to socket %d", err, s.socket);
        if (err != EAGAIN && err != EWOULDBLOCK) CloseSocket();
        DebugWrite(buf, true);
        s.reconnect = true;
        SetLinkErrorCode(-1);
        return;
    }
    SetLinkErrorCode(0);
}

int m_tcpRead(unsigned* available) {
    auto& s = State();
    unsigned dummy = 0;
    unsigned* avail = available ? available : &dummy;
    LinkLog("m_tcpRead -");
    ReceiveBuffer* b = ActiveBuffer();
    if (!b) {
        *avail = 0;
        return 1;
    }
    *avail = static_cast<unsigned>(b->fill - b->pos);
    LinkLog(Fmt("NumOfByteRead %ld", static_cast<long>(*avail)));
    if (*avail == 0) {
        ssize_t r = s.socket >= 0 ? ::recv(s.socket, b->data, kReceiveSize, MSG_DONTWAIT) : -1;
        const int recvErr = errno;
        LinkLog(Fmt("recv return %ld", static_cast<long>(r)));
        if (r <= 0) {
            b->fill = 0;
            b->pos = 0;
            // The host closed the connection: the next open builds a new one
            // instead of keeping a dead link.
            // A connection reset by the host is closed as surely.
            const bool reset = r < 0 && s.socket >= 0 && recvErr != EAGAIN && recvErr != EWOULDBLOCK &&
                               recvErr != EINTR;
            if (r == 0 || reset) {
                CloseSocket();
                s.reconnect = true;
                s.peerClosed = true;
            }
        } else {
            std::string got(b->data, static_cast<size_t>(r));
            LinkLog("read something");
            LinkLog(got.substr(0, got.find('\0')));
            LinkLog(Fmt("num. of byte read %ld", static_cast<long>(r)));
            LinkLog(Fmt("tmpbuffer length %ld", static_cast<long>(got.find('\0') == std::string::npos
                                                                      ? got.size()
                                                                      : got.find('\0'))));
            LogAccountInquiry(got);
            b->fill = static_cast<int>(r);
            b->pos = 0;
            *avail = static_cast<unsigned>(r);
        }
    }
    return *avail == 0 ? 1 : 0;
}

std::string TcpReadChar() {
    ReceiveBuffer* b = ActiveBuffer();
    if (!b || b->pos >= b->fill) return {};
    // A zero byte is a character like any other: packed host messages are
    // full of them, and a reply that lost them could not be read.
    return std::string(1, b->data[b->pos++]);
}

}  // namespace nvx
