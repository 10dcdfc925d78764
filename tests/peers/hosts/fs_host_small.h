// The checking host of the small FS-separated processors "x", "w", "O", "N",
// "J" and "R" on a loopback TCP port. Each request comes framed (STX, text,
// ETX, check character); the host reads the text with a layout table of its
// own per processor code, written from the processor's record tables, for
// the keyed sale of the form "ACT EXP AMT" and for the settlement messages
// of x, O, N and R. A message that deviates is declined ("LAYOUT"), never
// approved; the rest is answered by script in the host's own reply layout.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/socat_pty.h"
#include "peers/tcp_host.h"

namespace peers {

// What the host knows of the terminal before the first message.
struct SmallFsTerminal {
    char code = 'x';
    std::string item;  // the merchant's host item (its section-4 setup text)
    std::string body;  // the sale's template of the record file
};

class SmallFsHost {
  public:
    explicit SmallFsHost(SmallFsTerminal terminal);
    ~SmallFsHost();
    void ServeTcp(int port = 0);
    // Serves a serial device (one end of a socat pty cable); false when it
    // cannot be opened.
    bool ServeLine(const std::string& device);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // One action per message, in order: "approve:CODE", "decline:TEXT",
    // "dup:CODE" (N's duplicate answer), "raw:TEXT", "ok" (a settlement
    // message taken), "refuse" (a settlement refused), "late:CODE" (the
    // approval after the terminal stopped waiting), "drop" (half an
    // approval, then the line is hung up), "silent", "ack", "garbage",
    // "garbage:empty", "garbage:byte". Without an action a message is not
    // answered.
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    // O: the line's confirmation after each answer ("C" and "P" or "N"
    // behind the terminal item), taken without an answer.
    std::vector<std::string> Confirmations();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // Checks one message text against the tables; the deviations found.
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;
    // The host's reply text to an action for a message, without framing.
    std::string Reply(const std::string& verb, const std::string& arg) const;

    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(const std::string& text, bool checkOk);

    SmallFsTerminal terminal_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    std::vector<std::string> confirmations_;
    int bad_ = 0;
    FrameReader reader_{8192};
    mutable DeviationLog deviations_;
    std::unique_ptr<TcpHost> tcp_;
    std::unique_ptr<LinePeer> line_;
    Later later_;  // joined before the line goes
};

}  // namespace peers
