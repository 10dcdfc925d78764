// What the tests of processor "P" share: a clock whose date and time stand
// still while its ticks run fast, and a started demonstration copy whose
// first merchant is switched to "P" with its link on the checking host.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "peers/fast_clock.h"
#include "peers/hosts/retail_card/retail_host.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace retail_card_test {

// Today and now stand at 5 March 2003, 10:05:09 (local time of the tests'
// zone); the ticks run ten times faster than the wall, and waits on the
// line are paced by the peer (peers::FastClock).
class RetailStillClock : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return 1046858709; }
};

inline std::string RetailShown(const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
        if (c < ' ' || c > '~') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The merchant's setup: the processor line's item that gives the first four
// characters of every message and the header's last eight, and the
// installation value that starts the header.
inline constexpr const char* kRetailSetupItem = "4321PQRSTUVWXYZ";
inline constexpr const char* kRetailStoreName = "RETAIL STORE 17";

class RetailAcceptance : public test::StartedEngine {
  protected:
    // The first merchant on "P", its link on the host at the port (or on
    // the first serial port when port is 0).
    void UseRetailHost(int port) {
        platform::SetClock(&clock_);
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            std::string(
                R"("VISA","","0","","","0","","","0","","","0","","","","P","P","VISA",")") +
                kRetailSetupItem + R"(","","","")");
        test::SetInstallValue(File("NORVALEX.SET"), 0, kRetailStoreName);
        // A twenty-second answer time-out (two seconds of real time on the
        // tests' clock): a loaded machine still carries the answer in time.
        if (port != 0)
            test::ReplaceLine(
                File("NORVALEX.SET"), 10,
                "\"TCP1~127.0.0.1:" + std::to_string(port) +
                    R"(","","N","20","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        // The installation's own screen: the sale's form is account, expiry
        // and amount, and it offers the detail inquiry and the settlement.
        // The host's transaction codes come from the shipped group "CP".
        test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        ASSERT_NE(rec.find("\"CREDIT\",\"CP\""), std::string::npos);
        rec.insert(rec.find("\"END\""), "\"S8\",\"A:Cd 94,\"\r\n\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        // With a floor limit of 0 every sale goes to the host.
        ASSERT_TRUE(test::EverySaleToTheHost(File("NORVALEX.BIN")));
    }
    // The first merchant on "P", its host on the far end of a serial cable
    // at the device: the first port at 9600 on a packet-network link ("X"),
    // nothing to dial, a twenty-second answer time-out.
    void UseRetailLine(const std::string& device) {
        UseRetailHost(0);
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            std::string(
                R"("VISA","","9600","X","","9600","X","","9600","X","","9600","X","","","P","P","VISA",")") +
                kRetailSetupItem + R"(","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","20","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        ::setenv("NVX_COM1", device.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("NVX_COM1");
        nvx::StopCloserThread();
        nvx::closecom();
        StartedEngine::TearDown();
    }
    std::vector<nvx::BatchValues> RetailSales() {
        std::vector<nvx::BatchValues> out;
        const std::string name = nvx::ProcFetch(nvx::BatchFileName);
        if (name.empty() || !std::filesystem::exists(name)) return out;
        nvx::BatchFileReader reader(name);
        nvx::BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25) out.push_back(test::ClearValues(v));
        return out;
    }
    std::string RetailLogs() {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name == "tcp.dbg" || ext == ".LOG" || ext == ".DBG")
                all += test::ReadFile(e.path().string());
        }
        return all;
    }
    // The checking host set up for this merchant on 5 March 2003.
    static peers::RetailHost::Setup RetailHostSetup() {
        peers::RetailHost::Setup setup;
        setup.merchant = "4321";
        setup.header = "RETAIL STORE 17PQRSTUVW";
        setup.date = "030503";
        return setup;
    }
    RetailStillClock clock_;
};

}  // namespace retail_card_test
