// A host that speaks the block protocol: messages framed STX, text, ETX and
// a block check character (the exclusive-or of the text and ETX), answered
// with ACK or NAK, and EOT at the end. Its answers follow a script: for each
// good frame received, the next entry's bytes are sent back (an empty entry
// sends nothing, so the host seems never to answer). A frame with a wrong
// check is answered with NAK; a frame longer than the limit is dropped.
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

// STX + text + ETX + check character.
std::string Frame(const std::string& text);
char BlockCheck(const std::string& text);  // XOR of text and ETX

constexpr char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kNak = 21, kEtb = 23;

// Reads framed texts from the line one byte at a time: STX opens a frame
// (SOH opens a numbered block: its heading runs to the STX, and its check
// character also covers the heading and the STX),
// ETX (or ETB, for a block that more blocks follow) ends its text and the
// next byte is its check character, which covers the end character. A frame whose
// text grows past the limit is either dropped there (the reader waits for
// the next STX) or cut at the limit (the rest of its text up to ETX is
// ignored).
class FrameReader {
public:
    enum class Overlong { Drop, Cut };
    enum class Event {
        None,     // the byte belongs to a frame still being read
        Outside,  // the byte came between frames and was not STX
        Frame,    // a frame is complete: Text() and CheckOk() tell it
        Dropped,  // the frame grew past the limit and was dropped
    };

    explicit FrameReader(size_t maxFrame = std::string::npos, Overlong overlong = Overlong::Drop)
        : maxFrame_(maxFrame), overlong_(overlong) {}
    Event Feed(char c);
    const std::string& Text() const { return text_; }  // the last frame's text
    // The last frame's heading between SOH and STX; empty for a frame that
    // opened with STX.
    bool Numbered() const { return numbered_; }
    const std::string& Heading() const { return heading_; }
    bool CheckOk() const { return checkOk_; }          // its check character was right
    char End() const { return end_; }                  // the end character: ETX or ETB

private:
    size_t maxFrame_;
    Overlong overlong_;
    int state_ = 0;  // 0 idle, 1 in a frame, 2 waiting for the check, 3 in a heading
    bool numbered_ = false;  // the frame opened with SOH
    std::string heading_;
    std::string text_;
    bool checkOk_ = false;
    char end_ = kEtx;
};

class BlockHost {
public:
    explicit BlockHost(size_t maxFrame = 2048) : reader_(maxFrame) {}
    // Queues the bytes to send after the next good frame (e.g. ACK + Frame).
    void AnswerNext(const std::string& bytes);
    // Queues the bytes to send when the next NAK comes (a resent answer).
    void AnswerNakNext(const std::string& bytes);
    // The next n good frames are refused with NAK as if they had been
    // damaged on the line (the sender must send them again).
    void RefuseNextFrames(int n);
    // Bytes from the line in, bytes to the line out.
    std::string Feed(const std::string& bytes);
    std::vector<std::string> Frames();     // good frames' texts
    std::vector<char> Controls();          // ACK, NAK, EOT, ENQ received
    int BadFrames();
    int RefusedFrames();                   // good frames refused by RefuseNextFrames

private:
    std::mutex mu_;
    std::deque<std::string> script_, nakScript_;
    std::vector<std::string> frames_;
    std::vector<char> controls_;
    int bad_ = 0;
    int toRefuse_ = 0, refused_ = 0;
    FrameReader reader_;
};

}  // namespace peers
