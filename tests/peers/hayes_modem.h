// A Hayes-compatible modem on the master side of a pseudo-terminal, with a
// script of dial results. It answers AT commands with verbose results,
// dials with ATD (CONNECT, BUSY, NO CARRIER or NO DIALTONE by the number),
// and in a call hands the data to a host and the host's answer back. The
// call drops on DTR low, or on "+++" followed by ATH.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comms/port_lines.h"

namespace peers {

// The modem-status lines between the engine's port and the modem: what the
// engine raises, the modem reads; the carrier the modem raises, the engine
// reads. Installed in the port layer with nvx::SetModemLines.
//
// On a cable the lines and the data travel together: what the engine wrote
// before it dropped DTR reaches the modem before the drop does. Here the
// lines are a shared flag and the data goes through a pseudo-terminal (and
// socat), so the flag would overtake the data. While a modem listens, a DTR
// drop therefore also sends a marker down the data line behind the engine's
// last bytes, and the modem takes the drop where the marker arrives.
class ModemWire : public nvx::ModemLines {
  public:
    ModemWire();
    bool RaiseLines(int fd, int bits) override;
    bool DropLines(int fd, int bits) override;
    bool ReadLines(int fd, int* bits) override;
    bool dtr() const { return dtr_; }
    void SetCarrier(bool on) { carrier_ = on; }
    // Set by the modem that reads the data line.
    void SetListening(bool on) { listening_ = on; }
    // The marker of a drop: bytes that output processing leaves alone.
    const std::string& dropMarker() const { return dropMarker_; }
    // How many drops were marked on the data line so far.
    int markedDrops() const { return markedDrops_; }

  private:
    std::atomic<bool> dtr_{false}, rts_{false}, carrier_{false}, listening_{false};
    std::atomic<int> markedDrops_{0};
    std::string dropMarker_;
};

class HayesModem {
  public:
    // Answers in a call: the data received, returns what to send back.
    using Host = std::function<std::string(const std::string&)>;

    HayesModem(int masterFd, ModemWire* wire);
    ~HayesModem();
    // The result of dialling numbers that begin with the prefix; any other
    // number connects.
    void SetDialResult(const std::string& numberPrefix, const std::string& result);
    void SetNoDialTone(bool on) { noDialTone_ = on; }
    void SetHost(Host host);
    // Bytes the far end sends as soon as a call connects (after CONNECT).
    void SetConnectGreeting(const std::string& bytes);
    // A modem whose carrier-detect line is not wired: the engine never
    // sees the carrier, so it hangs up with "+++" and ATH.
    void SetReportCarrier(bool on) { reportCarrier_ = on; }
    // Seven data bits and even parity carried in the eighth bit: parity is
    // stripped from what comes in and made for what goes out.
    void SetEvenParity(bool on) { evenParity_ = on; }
    // Time the far end takes to turn the line round before it answers in a
    // call (a real host and two modems take tens of milliseconds).
    void SetTurnaroundMs(int ms) { turnaroundMs_ = ms; }
    // The quiet time a real modem wants on the line before "+++": an escape
    // that follows data sooner is data itself (0: any "+++" alone counts).
    void SetEscapeGuardMs(int ms) { escapeGuardMs_ = ms; }
    // The next n escapes that would count are missed (taken as data), as a
    // modem misses one whose guard time a noisy line broke.
    void MissEscapes(int n) { escapesToMiss_ = n; }
    void Start();
    void Stop();
    bool InCall() const { return inCall_; }
    std::vector<std::string> Commands();  // every command line seen

    // One step of the modem on bytes from the line; returns what it sends
    // back. Public so that the hand-run main can drive it too.
    std::string Feed(const std::string& bytes);

  private:
    std::string Command(const std::string& line);
    // Handles bytes from the line in the order they came, a marked DTR
    // drop among them; returns what the modem sends back.
    std::string Take(const std::string& raw);
    std::string DropCall();
    void Run();

    int fd_;
    ModemWire* wire_;
    std::map<std::string, std::string> results_;
    Host host_;
    std::mutex mu_;
    std::string line_;
    std::vector<std::string> commands_;
    std::atomic<bool> inCall_{false}, stop_{false}, noDialTone_{false}, reportCarrier_{true},
        evenParity_{false};
    std::string greeting_;
    std::atomic<int> turnaroundMs_{20};
    std::atomic<int> escapeGuardMs_{0};
    std::atomic<int> escapesToMiss_{0};
    std::chrono::steady_clock::time_point lastData_{};
    int dropsTaken_ = 0;
    std::string held_;  // the start of a drop marker, until the rest comes
    int plusCount_ = 0;
    bool escaped_ = false;  // in a call, but taking commands after "+++"
    std::thread thread_;
};

}  // namespace peers
