// The modules whose verdict reads a host's words or codes, each with its way
// into a refusal: how its checking host is started on a loopback port, what
// the started copy needs beside the first merchant switched to it, the sale
// a caller sends, and how its host phrases a refusal or a referral in the
// module's own reply layout.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/fast_clock.h"

namespace refusal_test {

// A checking host serving one module, whatever its family.
class RefusalPeer {
  public:
    virtual ~RefusalPeer() = default;
    virtual int Port() = 0;
    // What the host found wrong in the messages it received; empty when
    // nothing.
    virtual std::string Deviations() = 0;
};

// The started copy a module's case runs on.
class RefusalRun : public fixed_check_test::HostAcceptance {
  public:
    // Every module's copy waits on its checking host's line: from the start
    // its engine runs on a clock whose waits on the line are paced by the
    // peer, today standing at the date the started copy's own clock gives,
    // unless the module points the copy at another. (On the started copy's
    // own clock, whose sleeps only count, the wait for the host's answer
    // passes in a few real milliseconds.)
    void SetUp() override {
        HostAcceptance::SetUp();
        PacedOnAStillDate();
    }
    using HostAcceptance::EverySaleToTheHost;
    using HostAcceptance::File;
    using HostAcceptance::UseHost;
    // The engine's waits on its line paced by the peer, as the common
    // switch of UseHost does, for a module that points the copy itself.
    void PacedByThePeer() { platform::SetClock(&paced_); }
    // The same, today and now standing at 5 March 2003, 10:05:09, for a
    // host that checks the day its requests carry.
    void PacedOnAStillDate() { platform::SetClock(&still_); }

  private:
    peers::FastClock paced_{10};
    fixed_check_test::StillDateClock still_;
};

struct RefusalModule {
    char code;
    std::string item;      // the merchant's host item, the head of its requests
    std::string industry;  // the first merchant's industry letter
    std::string sale;      // the request a caller sends
    // The module's checking host, started to answer the sale with the
    // action of its script.
    std::function<std::unique_ptr<RefusalPeer>(const std::string& action)> serve;
    // What the copy needs beyond the merchant on the module (record groups,
    // screen fields, floor limits); may be empty.
    std::function<void(RefusalRun&)> prepare;
    // The host's script action answering with this refusal or referral text
    // in the module's reply layout.
    std::function<std::string(const std::string& text)> phrase;
    // The module's own refusal answers beyond the phrased texts: decline and
    // referral codes as its host sends them.
    std::vector<std::string> ownRefusals;
    // The first merchant switched to the module and its link on the host's
    // port; empty: the common switch of the module's family
    // (RefusalRun::UseHost with the item and industry above).
    std::function<void(RefusalRun&, int port)> point = nullptr;
    std::string switches = "-XF";  // of the starting "I1"
};

// The refusal and referral texts every module is answered with.
const std::vector<std::string>& RefusalTexts();

// Every module of the table.
const std::vector<RefusalModule>& RefusalModules();

// The modules of the fixed-position check host ("c" and "7"), whose peer's
// names stand apart from the other peers'.
void AddFixedCheckModules(std::vector<RefusalModule>& modules);

// The Visa-format codes, each on the card host of its format.
void AddVisaModules(std::vector<RefusalModule>& modules);

// The ISO 8583 codes "^", "&" and "@" and variant H's code "z" on the ISO
// 8583 card host.
void AddIsoModules(std::vector<RefusalModule>& modules);

// The modules whose verdict is a final code of their host's: t, u and a.
void AddCodedModules(std::vector<RefusalModule>& modules);

// The installation's link on the host's port, with the host time-out the
// module's own acceptance uses.
void LinkAt(RefusalRun& run, int port, const std::string& timeout);

// One adapter over the hosts' two ways of reporting what they found: a
// count with its text, or a list of deviations.
template <class Host>
class PeerOf : public RefusalPeer {
  public:
    PeerOf(std::unique_ptr<Host> host, const std::string& action) : host_(std::move(host)) {
        if constexpr (requires(Host& h) { h.ServeTcp(); }) host_->ServeTcp();
        if constexpr (requires(Host& h) { h.Script({action}); })
            if (!action.empty()) host_->Script({action});
    }
    ~PeerOf() override {
        if constexpr (requires(Host& h) { h.Stop(); }) host_->Stop();
    }
    int Port() override { return host_->port(); }
    std::string Deviations() override {
        if constexpr (requires(Host& h) { h.DeviationText(); }) {
            return host_->Deviations() ? host_->DeviationText() : std::string();
        } else {
            std::string out;
            for (const auto& d : host_->Deviations())
                out += d.field + ": expected " + d.expected + ", got " + fixed_check_test::Shown(d.got) + "\n";
            return out;
        }
    }

  private:
    std::unique_ptr<Host> host_;
};

template <class Host>
std::unique_ptr<RefusalPeer> Wrap(std::unique_ptr<Host> host, const std::string& action) {
    return std::make_unique<PeerOf<Host>>(std::move(host), action);
}

// The keyed sale of the form "ACT EXP AMT" and what follows the amount.
std::string KeyedSale(const std::string& amount = "75.00", const std::string& after = "");

}  // namespace refusal_test
