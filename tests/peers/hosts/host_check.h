// What every checking host shares: the record of deviations it found, the
// check of a separated record against a layout table of its own, and the
// scripted answers that are not the host's own replies (garbage, ACK only,
// a line dropped mid-answer, an answer after the terminal gave up).
//
// A host written from its processor's record tables holds one layout per
// message kind it takes. Every message it receives is checked; a field that
// is missing, too long, of the wrong characters or not its fixed value is a
// deviation, and a message with a deviation is never approved.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/block_host.h"

namespace peers {

class TcpHost;

struct Deviation {
    std::string message;  // the message kind and its number at the host
    std::string field;    // the record table's name of the field
    std::string expected;
    std::string got;
};

class DeviationLog {
  public:
    void Add(Deviation d);
    int Count() const;
    std::vector<Deviation> All() const;
    // Every deviation on a line of its own, for a failure message.
    std::string Shown() const;

  private:
    mutable std::mutex mu_;
    std::vector<Deviation> all_;
};

// Character classes of the layout tables.
inline const std::string kDigitChars = "0123456789";
inline const std::string kAmountChars = "0123456789.";
inline const std::string kAlnumChars =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline const std::string kAlnumBlankChars = kAlnumChars + " ";

// One field of a record table.
struct FieldRule {
    std::string name;
    size_t minWidth = 0;
    size_t maxWidth = 0;  // a field that must be empty has 0 and 0
    std::string chars;    // allowed characters; empty: printable ASCII
    std::string fixed;    // the exact value, when not empty
};

// A field of exactly this value.
FieldRule Fixed(const std::string& name, const std::string& value);
// An empty field (two separators in a row, or none at the end).
FieldRule Empty(const std::string& name);

// A message kind: its fields in order, cut at one separator.
struct Layout {
    std::string kind;
    char separator = '\x1c';
    std::vector<FieldRule> fields;
};

// Cuts a text at every separator (n separators give n + 1 pieces).
std::vector<std::string> CutAt(const std::string& text, char separator);

// Checks one field; adds a deviation when it breaks its rule. Returns
// whether it kept it.
bool CheckField(const FieldRule& rule, const std::string& got, const std::string& message,
                DeviationLog& log);

// Checks a whole record: the field count, then every field. Returns the
// number of deviations found.
int CheckLayout(const Layout& layout, const std::string& text, const std::string& message,
                DeviationLog& log);

// Shows control characters as <FS>, <US>, <RS>, <ESC>, <STX>... for a
// failure message.
std::string ShowControls(const std::string& text);

// The scripted answers every host takes besides its own replies, as the
// bytes they put on the line (framing included), or empty for none of them:
//   "ack"             ACK and nothing after it
//   "garbage"         a good frame that fits no reply: control bytes
//   "garbage:empty"   a good frame with nothing in it
//   "garbage:byte"    a good frame of one byte
//   "silent"          nothing at all
bool IsExtraAction(const std::string& action);
std::string ExtraAnswer(const std::string& action);

// The frame loop every checking host runs over the bytes from the line: a
// frame whose check character is wrong, or that grew past the reader's
// limit, is counted in badFrames (the first NAKed); the text of each frame
// goes to take with whether its check was right, and take's bytes go back
// on the line (take is not called for a dropped frame).
std::string FeedFrames(FrameReader& reader, const std::string& bytes, int& badFrames,
                       const std::function<std::string(const std::string& text, bool checkOk)>& take);

// The next action of a host's script, taken off it; spent once the script
// is used up.
std::string TakeAction(std::deque<std::string>& script, const std::string& spent = "silent");

// The verb and the argument of a script action "VERB:ARG".
std::string ActionVerb(const std::string& action);
std::string ActionArgument(const std::string& action);

class Later;

// Answers that reach the line other than at once, for a host on a loopback
// TCP port:
//   late    the ACK and the answer's frame after a delay (past the time the
//           terminal waits); nothing now
//   dropped the ACK and the first half of the answer's frame now, then the
//           host hangs up the line
// Each returns the bytes to send at once.
std::string AnswerLate(TcpHost& tcp, Later& later, std::chrono::milliseconds after,
                       const std::string& text);
std::string AnswerDropped(TcpHost& tcp, Later& later, const std::string& text);

// Runs a piece of work on its own thread after a delay of the peers' time
// (peer_time.h: the engine's, in a test that sets its clock), such as a
// late answer or a hang-up once the answer in flight is written; joined when
// it is destroyed, dropping work that is still waiting.
class Later {
  public:
    Later() = default;
    ~Later();
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;
    void Run(std::chrono::milliseconds after, std::function<void()> work);

  private:
    std::mutex mu_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};

}  // namespace peers
