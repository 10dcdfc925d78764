// An auxiliary signature pad of the length-and-check kinds (0 and 2) on the
// master side of a pseudo-terminal. It reads the engine's frames (5, the
// frame length, the text, the exclusive-or of all before), acknowledges
// each with four characters whose fourth is NUL (or a letter for the pieces
// of a long text), and on the download request (character 2) sends the
// signature it holds in check-summed packets, the next one after each
// reply 5 and the same one again after reply 6.
//
// In kind-4 mode it takes the engine's raw command characters instead: each
// is acknowledged with itself; a command that asks for an answer (0xE2,
// 0xE5, 0xE6) is acknowledged with itself and followed by the next answer
// set up (its length in the second (low) and third (high) characters, then
// the data), or is refused with the single character 0xF0 when no answer is
// left.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class SignaturePadSim {
public:
    explicit SignaturePadSim(int fd);
    ~SignaturePadSim();
    SignaturePadSim(const SignaturePadSim&) = delete;
    SignaturePadSim& operator=(const SignaturePadSim&) = delete;

    // The signature in the device's format (4 leading characters, then
    // blocks of a 6-character head and packed point words).
    void SetSignature(const std::string& data);
    // Pieces of a long text are acknowledged with this letter.
    void SetPieceAck(char c);
    void SetSilent(bool silent);
    void SetKind4(bool on);
    void AddKind4Answer(const std::string& data);
    // Called on the pad's thread when the engine asks for the signature,
    // before the pad answers.
    void SetOnSignatureRequest(std::function<void()> call);
    // Texts of the frames received, in order.
    std::vector<std::string> Frames();
    std::string Bytes();
    bool WaitFrames(size_t n, int ms);

private:
    void Run();
    void OnFrame(const std::string& text);
    void SendPacket(size_t index);
    void Write(const std::string& bytes);

    int fd_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string signature_;
    std::vector<std::string> packets_;
    size_t next_ = 0;
    char pieceAck_ = 'A';
    bool silent_ = false;
    bool inLongText_ = false;
    bool kind4_ = false;
    std::vector<std::string> kind4Answers_;
    std::function<void()> onSignatureRequest_;
    bool downloadPending_ = false;
    std::vector<std::string> frames_;
    std::string bytes_, pending_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace peers
