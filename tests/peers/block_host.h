// A host that speaks the block protocol: messages framed STX, text, ETX and
// a block check character (the exclusive-or of the text and ETX), answered
// with ACK or NAK, and EOT at the end. Its answers follow a script: for each
// good frame received, the next entry's bytes are sent back (an empty entry
// sends nothing, so the host seems never to answer). A frame with a wrong
// check is answered with NAK; a frame longer than the limit is dropped.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

// STX + text + ETX + check character.
std::string Frame(const std::string& text);
char BlockCheck(const std::string& text);  // XOR of text and ETX

constexpr char kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kNak = 21;

class BlockHost {
public:
    explicit BlockHost(size_t maxFrame = 2048) : maxFrame_(maxFrame) {}
    // Queues the bytes to send after the next good frame (e.g. ACK + Frame).
    void AnswerNext(const std::string& bytes);
    // Queues the bytes to send when the next NAK comes (a resent answer).
    void AnswerNakNext(const std::string& bytes);
    // Bytes from the line in, bytes to the line out.
    std::string Feed(const std::string& bytes);
    std::vector<std::string> Frames();     // good frames' texts
    std::vector<char> Controls();          // ACK, NAK, EOT, ENQ received
    int BadFrames();

private:
    std::mutex mu_;
    size_t maxFrame_;
    std::deque<std::string> script_, nakScript_;
    std::vector<std::string> frames_;
    std::vector<char> controls_;
    int bad_ = 0;
    int state_ = 0;  // 0 idle, 1 in a frame, 2 waiting for the check
    std::string text_;
};

}  // namespace peers
