// The fixed-place amount fields of the host modules, each with its way to
// the widest amount it holds and to one cent more: the module's checking
// host on a loopback port, the started copy's first merchant (or debit
// entry) switched to the module with its largest amount raised out of the
// way, the request a caller sends for an amount, and the golden message of
// the widest amount written by hand from the record table.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/fast_clock.h"

namespace width_test {

// A checking host serving one module, whatever its family.
class WidthPeer {
  public:
    virtual ~WidthPeer() = default;
    virtual int Port() = 0;
    // The texts of the messages the host received, as the golden files
    // hold them.
    virtual std::vector<std::string> Received() = 0;
    // What the host found wrong in the messages it received; empty when
    // nothing.
    virtual std::string Deviations() = 0;
};

// The started copy a row runs on.
class WidthRun : public fixed_check_test::HostAcceptance {
  public:
    using HostAcceptance::EverySaleToTheHost;
    using HostAcceptance::File;
    using HostAcceptance::UseHost;
    // The engine's waits on its line paced by the peer, for a module that
    // points the copy itself.
    void PacedByThePeer() { platform::SetClock(&paced_); }
    // The installation's link on the host's port.
    void LinkAt(int port, const std::string& timeout = "10");
    // The merchant's largest amount, in whole units, far above every
    // amount of the rows, so that only the module's fields limit them.
    void LargestAmountOutOfTheWay();
    // The debit entry and the installation's debit processor on the code,
    // the entry with its own host item.
    void DebitOn(char code, const std::string& header, const std::string& item);
    // A group of requests before the end of the record file's first group.
    void AddRequestGroup(const std::string& lines);
    // A whole group of requests at the end of the record file.
    void AppendGroup(const std::string& lines);
    // Every batch file of the working directory with what it holds.
    // The approved lines of a request code in every batch file.
    size_t ApprovedLines(const std::string& requestCode);

  private:
    peers::FastClock paced_{10};
};

struct WidthRow {
    std::string name;  // the module entry and the field
    char code;
    // The module's checking host, started to approve every message.
    std::function<std::unique_ptr<WidthPeer>()> serve;
    // The copy's merchant switched to the module, its link on the host.
    std::function<void(WidthRun&, int port)> point;
    // The request of an amount ("99999.99").
    std::function<std::string(const std::string& amount)> request;
    std::string widest;         // the widest amount the field holds
    std::string beyond;         // one cent more
    std::string golden;         // the widest request's message: code folder and file
    std::string switches = "";  // of the starting "I1"
};

inline void PrintTo(const WidthRow& r, std::ostream* os) { *os << r.name; }

// Every row of the table.
const std::vector<WidthRow>& WidthRows();

// One adapter over the hosts' ways of reporting what they got and found.
template <class Host>
class PeerOf : public WidthPeer {
  public:
    PeerOf(std::unique_ptr<Host> host, std::function<std::vector<std::string>(Host&)> received)
        : host_(std::move(host)), received_(std::move(received)) {}
    ~PeerOf() override {
        if constexpr (requires(Host & h) { h.Stop(); }) host_->Stop();
    }
    int Port() override { return host_->port(); }
    std::vector<std::string> Received() override { return received_(*host_); }
    std::string Deviations() override {
        return host_->Deviations() ? host_->DeviationText() : std::string();
    }

  private:
    std::unique_ptr<Host> host_;
    std::function<std::vector<std::string>(Host&)> received_;
};

}  // namespace width_test
