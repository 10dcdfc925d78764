// A host on a loopback TCP port: accepts connections one after another and
// answers each chunk it receives through a host function (a BlockHost's Feed,
// or a fixed reply).
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace peers {

// A listening socket on 127.0.0.1 (port 0: any free port); the port it got
// goes to *boundPort. A port that cannot be taken ends the test program.
int ListenOnLoopback(int port, int* boundPort);

class TcpHost {
public:
    using Host = std::function<std::string(const std::string&)>;
    explicit TcpHost(Host host, int port = 0);  // port 0: any free port
    ~TcpHost();
    int port() const { return port_; }
    void Start();
    void Stop();
    std::string Received();     // everything received so far
    int Accepted() const { return accepted_; }
    // Sends bytes on the current connection unasked.
    bool Send(const std::string& bytes);
    // Closes the current connection from the host side.
    void Hangup();

private:
    void Run();
    Host host_;
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::string received_;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace peers
