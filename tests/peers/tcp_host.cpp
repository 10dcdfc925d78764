/*
 * Serves one loopback connection at a time on a thread that polls either the listening socket or
 * the open connection. What arrives is added to the received text and passed to the host function,
 * whose answer goes back. The constructor already listens, so the port is known before Start.
 * conn_ and received_ are shared with the caller under mu_.
 */
#include "peers/tcp_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "peers/pty_pair.h"

namespace peers {

int ListenOnLoopback(int port, int* boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
        std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *boundPort = ntohs(a.sin_port);
    return fd;
}

TcpHost::TcpHost(Host host, int port) : host_(std::move(host)) {
    listen_ = ListenOnLoopback(port, &port_);
}

TcpHost::~TcpHost() {
    Stop();
    if (listen_ >= 0) ::close(listen_);
}

void TcpHost::Start() {
    stop_ = false;
    running_ = false;
    thread_ = std::thread([this] { Run(); });
    // Back only once the thread is in its loop: a test that forks right after
    // must not copy a thread that is still being set up (its allocator locks
    // would stay held in the child for ever).
    while (!running_) std::this_thread::yield();
}

// The listening socket stays open, so Start can follow. The join comes first so that Run is not
// using the connection being closed.
void TcpHost::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> g(mu_);
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
}

std::string TcpHost::Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

bool TcpHost::Send(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return conn_ >= 0 && WriteAllFd(conn_, bytes);
}

void TcpHost::Hangup() {
    std::lock_guard<std::mutex> g(mu_);
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
}

void TcpHost::Run() {
    running_ = true;
    while (!stop_) {
        int c;
        {
            std::lock_guard<std::mutex> g(mu_);
            c = conn_;
        }
        // While a connection is open the listening socket is not polled, so further callers wait
        // in its queue.
        pollfd p{c >= 0 ? c : listen_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        if (c < 0) {
            int n = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (n >= 0) {
                std::lock_guard<std::mutex> g(mu_);
                conn_ = n;
                // Raised after conn_ is set and under the same lock, so a caller that sees the new
                // count can Send at once.
                ++accepted_;
            }
            continue;
        }
        char buf[4096];
        ssize_t r = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
        std::lock_guard<std::mutex> g(mu_);
        if (r <= 0) {
            if (conn_ == c) {
                ::close(conn_);
                conn_ = -1;
            }
            continue;
        }
        std::string in(buf, static_cast<size_t>(r));
        received_ += in;
        // host_ runs with mu_ held, so it must not call Send, Received, Hangup or Stop on this
        // host.
        std::string out = host_ ? host_(in) : std::string();
        if (!out.empty() && conn_ >= 0) WriteAllFd(conn_, out);
    }
}

}  // namespace peers
