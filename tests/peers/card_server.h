// A stand-in for the remote card server on a loopback TCP port. It speaks
// the server's socket dialogue: each request text it receives is answered by
// the next scripted reply, made of answer lines ("HOST: ...", "ERROR: ...",
// "STATUS: ..." ended by CR LF), each piece written on its own, so that a
// line may also arrive in two pieces; a reply may close the connection after
// them. Without a script entry the request gets no answer.
#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class CardServer {
  public:
    struct Reply {
        std::vector<std::string> writes;  // each sent as it stands, in a write of its own
        bool close = false;               // the server closes the connection afterwards
    };

    explicit CardServer(int port = 0);  // port 0: any free port
    ~CardServer();
    CardServer(const CardServer&) = delete;
    CardServer& operator=(const CardServer&) = delete;

    int port() const { return port_; }
    void Start();
    void Stop();
    void AnswerNext(const Reply& reply);
    std::vector<std::string> Requests();  // the request texts received, in order
    int Accepted() const { return accepted_; }

  private:
    void Run();
    void Serve(int conn);
    int listen_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::deque<Reply> script_;
    std::vector<std::string> requests_;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace peers
