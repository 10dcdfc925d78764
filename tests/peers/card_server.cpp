/*
 * Accepts one client at a time on a background thread and answers each received chunk with the
 * next scripted reply. The test's thread shares the script and the request log with it under the
 * mutex, while the stop flag and the connection count are atomic.
 */
#include "peers/card_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peers/pty_pair.h"
#include "peers/tcp_host.h"

namespace peers {

CardServer::CardServer(int port) { listen_ = ListenOnLoopback(port, &port_); }

CardServer::~CardServer() {
    // The thread must be joined before its listening socket is closed under it.
    Stop();
    if (listen_ >= 0) ::close(listen_);
}

void CardServer::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void CardServer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void CardServer::AnswerNext(const Reply& reply) {
    std::lock_guard<std::mutex> g(mu_);
    script_.push_back(reply);
}

std::vector<std::string> CardServer::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

void CardServer::Run() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        // The short time-out bounds how long Stop waits for the flag to be noticed.
        if (::poll(&p, 1, 10) <= 0) continue;
        const int conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        ++accepted_;
        Serve(conn);
    }
}

// One connection at a time, as the server's client uses it: requests in,
// scripted replies out, until either side closes.
void CardServer::Serve(int conn) {
    while (!stop_) {
        pollfd p{conn, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        const ssize_t r = ::recv(conn, buf, sizeof buf, 0);
        if (r <= 0) break;
        Reply reply;
        bool answer = false;
        {
            std::lock_guard<std::mutex> g(mu_);
            // Whatever one recv returns counts as one request; nothing is joined or split.
            requests_.emplace_back(buf, static_cast<size_t>(r));
            if (!script_.empty()) {
                reply = script_.front();
                script_.pop_front();
                answer = true;
            }
        }
        // The lock is already released here, so a slow write does not block AnswerNext or
        // Requests.
        if (!answer) continue;
        for (const std::string& piece : reply.writes) WriteAllFd(conn, piece);
        if (reply.close) break;
    }
    ::close(conn);
}

}  // namespace peers
