// The host of processor "t" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX, check character; ACK before each answer) and
// reads each message as the field-tagged host does: the merchant header up
// to the first FS, the ten-character record head, then fields of FS, a
// two-character id and the value, with further upload records chained
// behind FS and US. Every message is checked against the host's own layout
// tables (authorization "0100", upload "0320", settlement header and close
// "0500"); a message that deviates is answered with a refusal of the
// host's own, never approved.
#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

// One field-tagged record: its fields by id, in the order they came.
struct Proc74Record {
    std::vector<std::pair<std::string, std::string>> fields;
    // The value of the first field with this id; empty when none.
    std::string Value(const std::string& id) const;
    bool Has(const std::string& id) const;
};

// One message as the host read it.
struct Proc74Message {
    std::string raw;      // the framed text, without STX/ETX/check
    bool checkOk = false; // the check character was right
    std::string header;   // the text before the first FS
    std::string head;     // the ten-character record head
    std::vector<Proc74Record> records;  // the first and every chained one
    std::string Type() const { return records.empty() ? "" : records[0].Value("01"); }
};

class Proc74Host {
  public:
    // The road the messages come by: the block protocol of the host's own
    // line, or the remote card server's socket. On the card server's socket
    // each framed message comes as the card server's client sends it; an
    // authorization is answered by the line "HOST: " + the answer + CR LF;
    // the settlement's header and uploads go without an answer, and the
    // answer of the closing message goes once the client has sent EOT
    // after it. An "error:TEXT" action answers "ERROR: TEXT" instead.
    enum class Road { Block, CardServer };
    explicit Proc74Host(Road road = Road::Block);
    ~Proc74Host();
    int port() const { return tcp_->port(); }

    // Script of answers, one per message in order; when it runs out the
    // fallback answers. Actions:
    //   "approve:CODE"   the answer to the message's type with field 41 CODE
    //                    and field 42 "0AA"
    //   "code:XYZ"       the same with field 42 XYZ (a refusal "4NC", a
    //                    short "0A", a piece of the list " ZC"...)
    //   "refuse:XYZ:TEXT" field 42 XYZ and the host's TEXT in field 41
    //   "other:CODE"     an approval of another message type (the answer
    //                    to an upload), the reply to another request
    //   "empty:N"        an empty answer frame, sent again for each NAK
    //                    that refuses it until N have gone (a host whose
    //                    answers to a request keep coming empty)
    //   "late:CODE", "drop", and the extras of host_check.h ("silent",
    //   "ack", "garbage", "garbage:empty", "garbage:byte")
    void Script(const std::vector<std::string>& actions);
    void Fallback(const std::string& action);
    std::chrono::milliseconds lateBy{15000};

    std::vector<Proc74Message> Messages();
    // Empty answers sent by "empty:N" actions, the first and the repeats.
    int EmptyAnswers();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // Checks one message against the layout table of its type.
    static int Check(const Proc74Message& m, const std::string& name, DeviationLog& log);
    static Proc74Message Parse(const std::string& text);
    // The answer text of an action to a message.
    static std::string Answer(const std::string& action, const Proc74Message& m);

  private:
    std::string Feed(const std::string& bytes);
    std::string FeedFramesOf(const std::string& bytes);
    std::string FeedCardServer(const std::string& bytes);
    // The answer of an action on the card server's socket.
    static std::string CardServerLine(const std::string& action, const Proc74Message& m);
    std::string NextAction();
    Road road_ = Road::Block;
    // The closing message waits for the client's EOT.
    bool closePending_ = false;
    Proc74Message close_;
    std::string closeAction_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string fallback_ = "approve:000001";
    std::vector<Proc74Message> messages_;
    DeviationLog deviations_;
    FrameReader reader_;
    int bad_ = 0;
    int emptyLeft_ = 0;  // empty answers still to send on a NAK
    int emptySent_ = 0;
    std::unique_ptr<TcpHost> tcp_;
    Later later_;
};

}  // namespace peers
