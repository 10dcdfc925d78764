// An auxiliary signature pad of the length-and-check kinds (0 and 2) on the
// master side of a pseudo-terminal. It reads the engine's frames (5, the
// frame length, the text, the exclusive-or of all before), acknowledges
// each with four characters whose fourth is NUL (or a letter for the pieces
// of a long text), and on the download request (character 2) sends the
// signature it holds in check-summed packets, the next one after each
// reply 5 and the same one again after reply 6.
#pragma once
#include <atomic>
#include <condition_variable>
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
    bool downloadPending_ = false;
    std::vector<std::string> frames_;
    std::string bytes_, pending_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace peers
