// A serial PIN pad with a magnetic card reader, on the master side of a
// pseudo-terminal. It takes command packets (STX text ETX check) and
// key-management packets (SI text SO check), answers ACK, NAK or EOT, shows
// swipes as STX "81." track ETX check, selects master keys, and answers a
// PIN request with the ISO 9564 format 0 block of its test PIN and the
// account, enciphered with OpenSSL under its test keys. Faults on request:
// silence, refused keys, a cancelled PIN entry, bad check bytes, slow and
// overlong replies, EOT instead of ACK. A customer may swipe a card when
// the pad asks for one.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// Test keys of the pad, as hexadecimal text: ten double-length master keys
// (3DES, K1 K2 K1) and the pad's own key for PIN entry without a working
// key.
struct PinPadKeys {
    std::string master[10];
    std::string padKey;
    static PinPadKeys Test();
};

// The ISO 9564 format 0 block of pin and account as 16 hexadecimal digits:
// "0", the PIN length, the PIN padded with F, exclusive-or "0000" and the
// twelve rightmost account digits before the check digit.
std::string Format0PinBlock(const std::string& pin, const std::string& account);
// 3DES in ECB mode over whole 8-byte blocks; key of 16 bytes (two-key) or
// 24 bytes, all texts hexadecimal, upper case. Empty on a failure.
std::string TdesEcb(const std::string& keyHex, const std::string& dataHex, bool encrypt);
// The working key in clear: the enciphered working key (16 hexadecimal
// digits) deciphered under the master key, used as a single-length key.
std::string ClearWorkingKey(const std::string& masterHex, const std::string& encipheredHex);
// A single-length key as the 3DES key K K K.
std::string SingleAsTriple(const std::string& keyHex);

char Lrc(const std::string& bytes);
std::string Framed(char framing, const std::string& text, bool badCheck = false);

class PinPadSim {
public:
    struct Options {
        std::string pin = "1234";
        bool ackCommands = true;       // false: silent to every packet
        int eotInsteadOfAck = 0;       // the next n packets are answered EOT
        bool eotOnPin = false;         // the customer cancels the PIN entry
        bool silentOnPin = false;      // a PIN request is acknowledged, never answered
        int badCheckReplies = 0;       // the next n replies carry a wrong check byte
        int replyDelayMs = 0;          // a pause before every reply
        bool overlongReply = false;    // the PIN reply runs far past any PIN answer
        bool confirmAmount = true;     // the amount display "Z42255" is confirmed "Z43#"
        std::set<int> refusedKeys;     // master keys the pad refuses
        // A customer who swipes this track as soon as the pad, its reader
        // on ("Q40"), shows the card prompt ("Q1"); empty: nobody does.
        std::string cardOnPrompt;
    };

    // fd: the pseudo-terminal's master side (non-blocking). The pad's
    // thread runs until destruction.
    PinPadSim(int fd, PinPadKeys keys = PinPadKeys::Test());
    ~PinPadSim();
    PinPadSim(const PinPadSim&) = delete;
    PinPadSim& operator=(const PinPadSim&) = delete;

    void SetOptions(const Options& o);
    // A card swiped through the reader: STX "81." track ETX check.
    void Swipe(const std::string& track, bool badCheck = false);
    // Bytes straight onto the line.
    void SendRaw(const std::string& bytes);

    // Texts of the good packets received, in order (framing and check
    // removed; key-management texts marked with a leading SI).
    std::vector<std::string> Packets();
    std::string Bytes();  // everything received
    int Acks();
    int Naks();
    int BadPackets();  // received with a wrong check byte (answered NAK)
    int SelectedKey();
    // Waits until n good packets have arrived, or ms of real time.
    bool WaitPackets(size_t n, int ms);
    bool WaitAcks(int n, int ms);
    bool WaitNaks(int n, int ms);
    void ClearRecord();

private:
    void Run();
    void OnByte(char c);
    void OnPacket(char framing, const std::string& text);
    void Reply(const std::string& text, char framing = 0x02);
    void Write(const std::string& bytes);
    std::string PinAnswer(const std::string& account, const std::string& key);

    int fd_;
    PinPadKeys keys_;
    std::mutex mu_;
    std::condition_variable cv_;
    Options opt_;
    std::vector<std::string> packets_;
    std::string bytes_;
    std::string lastReply_;
    char lastFraming_ = 0x02;
    int acks_ = 0, naks_ = 0, bad_ = 0, selectedKey_ = -1;
    bool readerOn_ = false;
    // Parser state.
    char framing_ = 0;
    std::string body_;
    bool wantCheck_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace peers
