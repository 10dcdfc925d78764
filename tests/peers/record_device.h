// A terminal device that drives the engine's record loop over a serial
// line. Every enquiry (ENQ) of the engine is answered with the next entry of
// the device's script, as raw bytes (normally one framed record: STX, text,
// ETX, check character); every framed block of the engine is acknowledged
// and kept as an answer. When the script is used up the device sends its
// closing record, which ends the conversation. A script entry may be
// anything a faulty device sends: a record cut off mid-way, a line far
// longer than a block, a frame with a wrong check. The line runs seven data
// bits with even parity, as such terminals do: the device sets the parity
// bit of what it sends and takes it off what it reads.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class RecordDevice {
  public:
    // fd: the device's end of the line (a pty master, non-blocking);
    // closing: the record that ends the conversation.
    RecordDevice(int fd, std::string closing);
    // Called once when the closing record has gone out three times and the
    // conversation still goes on (a test stops the engine's request there
    // instead of hanging).
    void OnOverrun(std::function<void()> f) { overrun_ = std::move(f); }
    ~RecordDevice();
    RecordDevice(const RecordDevice&) = delete;
    RecordDevice& operator=(const RecordDevice&) = delete;

    // Queues raw bytes to send on a later enquiry.
    void Queue(const std::string& bytes);
    // Queues one good record, framed; a NAK of the engine brings it again
    // (a raw entry is never sent twice).
    void QueueRecord(const std::string& text);
    void Start();
    void Stop();
    // The texts of the good frames the engine sent, in order.
    std::vector<std::string> Answers();
    int Enquiries();
    int BadFrames();

  private:
    void Run();
    void Feed(char c);

    int fd_;
    std::string closing_;
    std::mutex mu_;
    struct Entry {
        std::string bytes;
        bool resend = false;
    };
    std::deque<Entry> script_;
    std::string last_;  // the record a NAK brings again
    std::vector<std::string> answers_;
    int enquiries_ = 0;
    int bad_ = 0;
    int closings_ = 0;
    std::function<void()> overrun_;
    int state_ = 0;  // 0 idle, 1 in a frame, 2 waiting for the check
    std::string text_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace peers
