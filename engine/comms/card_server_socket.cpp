/*
 * Talks to the card server over one TCP socket and sorts its text lines into a host answer, an
 * error or progress. Connect opens the socket, Send writes a request and clears the answer flag,
 * and Receive reads until a HOST: line sets that flag, the server ends the connection or reading
 * fails. Received bytes gather in pending, TakeLines cuts them into lines, and ParseReceived
 * stores what GetResponse and GetError hand out. An error answer stays in force until Connect
 * starts afresh.
 */
#include "comms/card_server_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "comms/session.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "platform/clock.h"

namespace nvx {

namespace {

constexpr int32_t kDefaultPort = 9;
constexpr int kConnectWaitMs = 30000;
constexpr int kReceiveChunk = 1025;
constexpr int32_t kReceiveTries = 100;
constexpr int32_t kReceiveWaitTicks = 10;
constexpr int kSendWaitMs = 5000;

std::atomic<int32_t> gInstances{0};

std::string Num(int64_t n) { return std::to_string(n); }

// Progress texts of a batch upload and the messages that show them, in the
// order they are tried.
struct Progress {
    const char* text;
    int32_t message;
};
constexpr Progress kProgress[] = {
    {"Processing...", 1002},
    {"Sending header...", 1024},
    {"Response received for header...", 1025},
    {"Sending details ...", 1026},
    {"Response received for detail...", 1027},
    {"Sending trailer ...", 1028},
    {"Response received for trailer...", 1029},
};

std::string TrimBlanksTabsLineFeeds(const std::string& t) {
    size_t b = 0, e = t.size();
    auto skip = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (b < e && skip(t[b])) ++b;
    while (e > b && skip(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// The answer after a "HOST:" or "ERROR:" marker: the characters before the
// first double quote or control character, or all but the last character
// (the server's terminator) when there is none; trimmed.
std::string AnswerAfter(const std::string& t, int32_t p) {
    // Positions count from 1. With "HOST:" at p = 1, position 7 skips the five-character marker
    // and one character after it; with "ERROR:", six characters long, it is the first character
    // after the colon.
    const std::string rest = MidTextFrom(t, p + 6);
    size_t cut = rest.size();
    bool found = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        // Code 28, the field separator, is kept because host messages are divided by it; a
        // carriage return (13) ends the answer.
        if (c == '"' || c < 28 || c > 126) {
            cut = i;
            found = true;
            break;
        }
    }
    if (!found) cut = rest.empty() ? 0 : rest.size() - 1;
    return TrimLeftText(TrimRightText(rest.substr(0, cut)));
}

// Hang-up and error count as ready, so the caller's next send or recv meets the failure itself.
// False means that the time ran out or poll failed.
bool WaitFor(int fd, short events, int ms) {
    pollfd p{};
    p.fd = fd;
    p.events = events;
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

}  // namespace

VaskoSocket::VaskoSocket(const std::string& host, int32_t port)
    : Port(port), Host(host), StatusHistory(1, kHistorySeparator), instance(++gInstances) {}

VaskoSocket::~VaskoSocket() {
    WriteLog("VaskoSocket: [" + Num(sock) + "]:Destructor called.\n");
    if (open) Close();
}

int32_t VaskoSocket::Connect() {
    // An open connection is reused only while no error answer has come over it; after one, a new
    // socket is made.
    if (sock != 0 && ErrorReceived == 0 && open) return 1;
    if (open) Close();
    ErrorReceived = 0;
    // Half a line left from the old connection would otherwise be joined to the first line of the
    // new one.
    pending.clear();
    if (Port == 0) Port = kDefaultPort;
    WriteLog("real " + Num(Port));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        WriteLog("socket OPEN error = " + Num(errno) + "\n ");
        m_Status = kUnknown;
        return 0;
    }
    sock = fd;
    open = true;
    WriteLog("socket " + Num(sock) + " OPENed successfully");
    m_Status = kConnected;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(Port));
    if (::inet_pton(AF_INET, Host.c_str(), &addr.sin_addr) == 1) {
        WriteLog("Hostname: " + Host);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(Host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            // An unknown name: the socket made for it is not kept.
            Close();
            return 0;
        }
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    WriteLog("Connecting to server " + Host + " (port " + Num(Port) + ")");
    for (;;) {
        if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            m_Status = kConnected;
            break;
        }
        if (errno == EISCONN) break;
        if (errno == EINTR || errno == EALREADY || errno == EINPROGRESS) continue;
        Close();
        return 0;
    }
    pollfd p{};
    p.fd = sock;
    p.events = POLLIN | POLLOUT;
    int r;
    do {
        r = ::poll(&p, 1, kConnectWaitMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        WriteLog("SELECT socket error = " + Num(errno) + "\n ");
        Close();
        return 0;
    }
    if (r > 0 && (p.revents & POLLERR) != 0) {
        WriteLog("SELECT socket EXCEPTION error = " + Num(errno) + "\n ");
        Close();
        return 0;
    }
    // Non-blocking mode is set only after connecting, so connect itself can block, while Send and
    // Receive get EAGAIN and wait in WaitFor for a limited time.
    const int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) {
        WriteLog("ioctlsocket error = " + Num(errno) + "\n ");
        Close();
        return 0;
    }
    return 1;
}

int32_t VaskoSocket::Send(const std::string& text) {
    // The host message is logged as the host trace shows it: its card
    // verification value covered.
    const std::string logged = HostMessageTraceCopy(text);
    WriteLog("\nVaskoSocket::Send('" + logged + "')\n & & & setting m_ResponseReceived false\n");
    // Without this, Receive would return at once and GetResponse would hand out the answer to the
    // previous request.
    m_ResponseReceived = 0;
    m_Status = kReceiving;
    WriteLog(logged);
    if (!open) return 0;
    // The whole text goes, or the send fails: a request cut short would
    // reach the server as another request.
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitFor(sock, POLLOUT, kSendWaitMs)) continue;
            // With nothing sent, the server holds no partial request and the connection stays
            // open; once a part has gone out it is closed below.
            if (sent == 0) return 0;
        }
        const int err = errno;
        Close();
        WriteLog("VaskSocket Error " + Num(err) + " writing to socket " + Num(sock));
        return 0;
    }
    return 1;
}

// Returns 1 also when the server ends the connection without a HOST: line, so the caller has to
// ask GetError and GetResponse what came. An ERROR: line does not end the loop; reading goes on
// after it.
int32_t VaskoSocket::Receive() {
    int32_t errors = 0;
    while (m_ResponseReceived == 0) {
        if (m_Status != kReceiving && m_Status != kConnected) {
            WriteLog("VaskSocket:We are not Connected");
            return 0;
        }
        char buffer[kReceiveChunk];
        const ssize_t n = open ? ::recv(sock, buffer, sizeof(buffer), 0) : -1;
        if (n < 0) {
            if (open && errno == EINTR) continue;
            const int err = errno;
            // Finding no data counts as a failed try, and the tries add up over the whole call,
            // even when data arrives between them: the first 99 lead to a pause, the 100th closes
            // the socket.
            if (++errors < kReceiveTries) {
                // The pause between tries ends as soon as data arrives.
                if (open)
                    WaitFor(sock, POLLIN, static_cast<int>(platform::TicksToMs(kReceiveWaitTicks)));
                else
                    SleepTicks(kReceiveWaitTicks);
                continue;
            }
            Close();
            WriteLog("VaskSocket: Error " + Num(err) + " writing to socket " + Num(sock));
            return 0;
        }
        if (n == 0) {
            TakeLines(true);
            WriteLog("VaskSocket: Transmissios Finished from socket " + Num(sock));
            return 1;
        }
        Feed(std::string(buffer, static_cast<size_t>(n)));
    }
    return 1;
}

void VaskoSocket::Feed(const std::string& bytes) {
    pending += bytes;
    TakeLines(false);
}

// Answers are read line by line: what arrives without its line end waits
// for the rest, so that an answer split over two reads is read whole.
void VaskoSocket::TakeLines(bool flush) {
    for (;;) {
        const size_t end = pending.find_first_of("\r\n");
        if (end == std::string::npos) break;
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // CR LF gives an empty line between its two characters, which is skipped. A line end is
        // put back because ParseReceived drops the last character of a status line.
        if (!line.empty()) ParseReceived(line + "\r");
    }
    if (flush && !pending.empty()) {
        const std::string line = pending;
        pending.clear();
        ParseReceived(line + "\r");
    }
}

// HOST: is looked for before ERROR:, so a host answer that contains the second marker is still
// taken as an answer. Markers are found anywhere in the line, and a line with none of the three is
// ignored.
void VaskoSocket::ParseReceived(const std::string& text) {
    const std::string t = TrimBlanksTabsLineFeeds(text);
    ResponseText.clear();
    const int32_t len = TextLength(t);
    const int32_t host = FindText(t, "HOST:");
    if (host > 0) {
        m_ResponseReceived = 1;
        WriteLog("VaskoSocket: Response received.Socket: " + Num(sock) +
                 "  Response:" + MidText(t, host + 6, len - host - 6));
        ResponseText = AnswerAfter(t, host);
        m_Status = kConnected;
        return;
    }
    const int32_t error = FindText(t, "ERROR:");
    if (error > 0) {
        ErrorReceived = 1;
        WriteLog("VaskoSocket: Response received.Socket: " + Num(sock) +
                 "  Error:" + MidText(t, error + 6, len - error - 6));
        ErrorText = AnswerAfter(t, error);
        ResponseText = ErrorText;
        return;
    }
    if (FindText(t, "STATUS:") == 0) return;
    const int32_t colon = FindText(t, ":");
    // "STATUS:Processing..." with its carriage return has 21 characters and its colon at 7, so 13
    // characters are taken from position 8 and the carriage return is left out.
    std::string s = MidText(t, colon + 1, len - colon - 1);
    if (FindText(s, ":") == 0) {
        HandleStatus(s);
        return;
    }
    for (int32_t d = FindText(s, ":"); d > 0 && !s.empty(); d = FindText(s, ":")) {
        // Here statuses run together in one line: d is the colon of the next "STATUS:", whose
        // seven characters are left off. In "Processing...STATUS:" d is 20, which leaves the first
        // 13 characters.
        HandleStatus(LeftText(s, d - 7));
        const std::string after = MidTextFrom(s, d + 1);
        s = LeftText(after, TextLength(after) - 1);
    }
}

void VaskoSocket::HandleStatus(const std::string& status) {
    // Separators on both sides let only a whole status match, not a part of a longer one; the
    // separator set by the constructor does this for the first entry. A repeated status is thus
    // shown once per object.
    const std::string entry =
        std::string(1, kHistorySeparator) + status + std::string(1, kHistorySeparator);
    if (StatusHistory.find(entry) != std::string::npos) return;
    StatusHistory += status + std::string(1, kHistorySeparator);
    for (const Progress& p : kProgress) {
        if (status.find(p.text) != std::string::npos) {
            ShowStatusMessage(p.message, 0, 0, 0);
            return;
        }
    }
}

int32_t VaskoSocket::GetResponse(std::string& text) const {
    if (m_ResponseReceived == 0) return 0;
    text = ResponseText;
    return 1;
}

int32_t VaskoSocket::GetError(std::string& text) const {
    if (ErrorReceived == 0) return 0;
    text = ErrorText;
    return 1;
}

// A second call skips the system calls, so a descriptor number given out again meanwhile is not
// closed by mistake. sock keeps its number for the log, and an answer already received can still
// be fetched.
int32_t VaskoSocket::Close() {
    int32_t result = 0;
    if (open) {
        ::shutdown(sock, SHUT_RDWR);
        result = ::close(sock);
        open = false;
    }
    m_Status = kClosed;
    WriteLog("VaskoSocket: [" + Num(sock) + "]:Socket Closed.\n");
    return result;
}

int32_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at the limit after each digit keeps the next multiplication by ten
        // within 64 bits: 99999999999 gives 2147483647.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace nvx
