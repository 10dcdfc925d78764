// What the tests of processors "c" and "7" share: the golden files read as
// bytes, a clock whose date and time stand still while its ticks run fast,
// and a started demonstration copy switched to the processor with its link
// on the checking host.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "crypt/hex_crypt.h"
#include "peers/fast_clock.h"
#include "support/golden_folders.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace fixed_check_test {

// A golden file: one piece of the message to a line, written as a quoted
// text with the escapes \r, \n, \xHH, \" and \\, followed by a comment that
// says which row of the record table the piece comes from. Lines that do
// not begin with a quote are comments.
inline std::string ReadGolden(const std::string& name) {
    std::ifstream in(
        test::GoldenHostPath(std::string(NVX_TEST_SOURCE_DIR) + "/../golden/hosts/" + name),
        std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '"') continue;
        for (size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                out += line[i];
                continue;
            }
            const char e = line[++i];
            if (e == 'r')
                out += '\r';
            else if (e == 'n')
                out += '\n';
            else if (e == 'x') {
                out += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                out += e;
        }
    }
    return out;
}

// Today and now stand at 5 March 2003, 10:05:09 (local time of the tests'
// zone); the ticks run ten times faster than the wall, and waits on the line
// are paced by the peer (peers::FastClock).
class StillDateClock : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return 1046858709; }
};

inline std::string Shown(const std::string& t) {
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

// A started demonstration copy whose first merchant is switched to the
// processor, with its link on the checking host.
class HostAcceptance : public test::StartedEngine {
  protected:
    void UseHost(int port, char code, const std::string& setupItem, const std::string& industry) {
        platform::SetClock(&clock_);
        const std::string c(1, code);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","",")" + c +
                              R"(",")" + c + R"(","VISA","","","","")");
        // The first merchant's identification, the header of its requests:
        // the first value of the scrambled installation line.
        test::SetInstallValue(File("NORVALEX.SET"), 0, setupItem);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(port) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        std::string set = test::ReadFile(File("NORVALEX.SET"));
        const size_t from = set.find('\n') + 1;
        std::string merchant = set.substr(from, set.find('\n', from) - from);
        const size_t retail = merchant.find(R"(,"R",)");
        ASSERT_NE(retail, std::string::npos);
        merchant.replace(retail, 5, ",\"" + industry + "\",");
        if (!merchant.empty() && merchant.back() == '\r') merchant.pop_back();
        test::ReplaceLine(File("NORVALEX.SET"), 2, merchant);
    }
    // The shipped card ranges let a Visa credit sale up to 50.00 be approved
    // at the counter; with a floor limit of 0 every sale goes to the host.
    void EverySaleToTheHost() { ASSERT_TRUE(test::EverySaleToTheHost(File("NORVALEX.BIN"))); }
    void TearDown() override {
        nvx::StopCloserThread();
        nvx::closecom();
        StartedEngine::TearDown();
    }
    // The sales of the open batch.
    std::vector<nvx::BatchValues> Sales(const std::string& code = "C1") {
        std::vector<nvx::BatchValues> out;
        const std::string name = nvx::ProcFetch(nvx::BatchFileName);
        if (name.empty() || !std::filesystem::exists(name)) return out;
        nvx::BatchFileReader reader(name);
        nvx::BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == code) out.push_back(test::ClearValues(v));
        return out;
    }
    // How many sales of the open batch stand approved.
    size_t ApprovedSales() {
        size_t n = 0;
        for (const nvx::BatchValues& v : Sales())
            if (nvx::LeftText(v[25], 1) == "A") ++n;
        return n;
    }
    // The engine's trace file, the socket trace and the host message log.
    std::string LogsTracesAndFiles() {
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
    StillDateClock clock_;
};

}  // namespace fixed_check_test
