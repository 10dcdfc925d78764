// The data-file host of processor "d" on a serial line (one end of a socat
// pty cable). It takes the terminal's lines, each ending CR, and checks each
// against layout tables of its own: the header line ("XXXXX", "HSD", the
// merchant item), the detail lines "C" (key, account, amount, expiry, kind
// letter), the batch total line "B" (its counts and totals against the host's
// own tally of the detail lines), the end line ("TSD"), the receive and
// report requests ("HRD", "HRP") and the end of transmission (EOT and 79
// blanks). A line that breaks its table is a deviation.
//
// It answers by script, one action per line received:
//   "silent"        nothing (the default once the script is used up)
//   "line:TEXT"     TEXT and CR
//   "garbage"       control bytes and CR
//   "nak"           NAK alone (the host refuses the line)
// and, for the line that ends a transmission (EOT), "results" answers the
// result lines of the accepted details ("C " lines with the host's answer),
// then "B " with the count, as one burst of lines; "nodata" answers
// "NO DATA".
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/hosts/host_check.h"
#include "peers/socat_pty.h"

namespace peers {

class DataFileHost {
  public:
    // item: the merchant setup item the lines carry (section 4, item 4).
    explicit DataFileHost(std::string item, std::vector<std::string> script = {});
    ~DataFileHost();
    // sevenBit: a seven-bit line (the terminal's packet-network links run
    // seven bits with even parity): the parity bit of what comes in is
    // dropped, as the host's line does, and the host answers seven-bit text.
    bool ServeLine(const std::string& device, bool sevenBit = false);
    void Stop();
    // Every line received, without its CR, in order.
    std::vector<std::string> Lines();
    // Every byte received.
    std::string Received();
    std::vector<Deviation> Deviations() const { return deviations_.All(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // Checks one line as the host does (exposed for the host's own test).
    void Take(const std::string& line, std::string& answer);

  private:
    std::string Feed(const std::string& bytes);
    void CheckHeader(const std::string& line, const std::string& kind, const std::string& mark);
    void CheckDetail(const std::string& line);
    void CheckTotals(const std::string& line);
    std::string item_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string pending_;
    std::string received_;
    std::vector<std::string> lines_;
    std::vector<std::string> details_;
    DeviationLog deviations_;
    std::unique_ptr<LinePeer> line_;
};

}  // namespace peers
