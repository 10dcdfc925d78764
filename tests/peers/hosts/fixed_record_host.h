// The checking host of processor "e": a fixed record of 146 characters. On
// the dial and serial links the record comes in the processor's own frame -
// STX, a blank, NUL, 0x98, SOH, the status letter and the record, the check
// character (the exclusive-or from SOH to the record's end; 2, 3, 8, 17, 18
// and 19 are sent as 1), ETX - and the answer goes back in that frame
// without its SOH.
// On the TCP link (a check) the message is the header, the status and the
// exchange's fields, ETX and the check character, with no STX. The host
// reads each message by its own code and layout table, records every
// deviation, never approves a deviating message and answers by script.
// It serves a loopback TCP port or one end of a socat pseudo-terminal pair.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/hosts/host_check.h"
#include "peers/socat_pty.h"
#include "peers/tcp_host.h"

namespace peers {

class FixedRecordHost {
  public:
    enum class Frame { Dial, Tcp };
    // body: the transaction code of the processor's sale group (its second
    // character leads the record); header: the merchant's setup item.
    FixedRecordHost(Frame frame, std::string body, std::string header);
    ~FixedRecordHost();
    void ServeTcp(int port = 0);
    // Serves one end of a socat pseudo-terminal pair until Stop. The line
    // carries seven bits and even parity, as the terminal's serial lines
    // do: the lead-in's 0x98 arrives as 0x18 (its eighth bit is the
    // line's), and that is what the host looks for there.
    bool ServePty(const std::string& device);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // "approve:CODE", "decline:TEXT", "reply:TEXT" and the extras of
    // host_check.h ("silent", "garbage", "ack").
    void Script(const std::vector<std::string>& actions);

    // The messages as they came, frame bytes included.
    std::vector<std::string> Messages();
    int Deviations() const { return log_.Count(); }
    std::string DeviationText() const { return log_.Shown(); }
    std::string Feed(const std::string& bytes);

    // The check character as the dial frame carries it.
    static int LineCheck(const std::string& covered);
    // The answer's bytes in this host's frame.
    std::string Framed(const std::string& text) const;
    // Checks one message (frame bytes included); returns the record, or ""
    // when the frame itself is wrong.
    std::string CheckMessage(const std::string& message, DeviationLog& log) const;

  private:
    std::string Take(const std::string& message);
    void CheckRecord(const std::string& record, const std::string& name, DeviationLog& log) const;

    Frame frame_;
    std::string body_, header_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> messages_;
    DeviationLog log_;
    std::string pending_;
    bool sevenBit_ = false;
    bool inFrame_ = false, wantCheck_ = false;
    std::unique_ptr<TcpHost> tcp_;
    std::unique_ptr<LinePeer> line_;
};

}  // namespace peers
