// The host of processor "T" on its polled network, behind a modem: the
// merchants whose network address begins "N" send the 68-character fixed
// record there. The host owns the line: a station sends only when polled
// and takes a block only when selected, each by its one-character
// identifier (the station's character polls it; the same character with
// bit 0x10 set selects it).
//
// Its round, written from the line rules of a polled station:
//   - once the station has woken the line (its CR), ENQ tells it the network
//     is there; then the first poll, EOT and the identifier, which a station
//     answers with nothing (its first poll is never a send), and the poll
//     proper, EOT, the identifier and ENQ;
//   - the station's block (STX, text, ETX, check character) is read and
//     checked against the layout tables of peers::Proc42Host;
//   - the answer goes by selection: EOT, the select character and ENQ; once
//     the station has acknowledged (ACK), the select character and the
//     block, whose check character on this network covers STX as well.
// A request with a deviation is declined, never approved.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/fs_host_proc42.h"
#include "peers/hosts/host_check.h"

namespace peers {

class PolledProc42Host {
  public:
    // station: the one-character identifier the host polls.
    explicit PolledProc42Host(char station);

    // One action per request, as peers::Proc42Host::Answer takes them
    // ("fixed-approve:CODE", "fixed-decline:D", ...), or "silent" (the host
    // never selects the station); without one the host approves.
    void Script(const std::vector<std::string>& actions);
    // How long the host takes to look at a request before it selects the
    // station (its answer never overtakes the station's last byte).
    void TurnaroundMs(int ms) { turnaroundMs_ = ms; }

    // Bytes from the modem in, bytes back to it out.
    std::string Feed(const std::string& bytes);

    std::vector<Proc42Request> Requests();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // What the station sent besides its blocks (ACK, EOT...), in order.
    std::string Controls();
    int BadFrames();

  private:
    enum class State { Asleep, Polled, Selecting, Done };
    void Pause() const;

    const char station_;
    std::mutex mu_;
    State state_ = State::Asleep;
    std::deque<std::string> script_;
    std::string answer_;  // the reply waiting for the station's ACK
    std::vector<Proc42Request> requests_;
    std::string controls_;
    DeviationLog deviations_;
    FrameReader reader_{4096};
    int bad_ = 0;
    int turnaroundMs_ = 150;
};

}  // namespace peers
