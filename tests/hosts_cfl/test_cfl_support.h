// Processors C, L, K, f, h, n and F the way a caller meets them: a working
// directory made of the shipped data files and the demonstration directory,
// started by a real "I1", the demonstration merchant switched to the
// processor, its link pointed at the checking host on a loopback TCP port,
// and every request through D32NXProcess. The engine's clock runs ten times
// faster than the wall so that the host's real-time answers stay prompt.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_cfl.h"
#include "support/demo_host.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"

namespace cfltest {

// The demonstration merchant's host header (its section-4 item).
inline const std::string kDemoHeader = "TERM0001MERCH0001";
inline const std::string kSale = R"("C1","4111111111111111<CVV>123","3012","75.00")";

class CflAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its
        // record table lays it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        nvx::closecom();
        StartedEngine::TearDown();
    }

    // The demonstration merchant on the processor, the checking host with
    // its script, and the link pointed at it.
    void Host(char code, const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::CflHost>(code, kDemoHeader, script);
        const std::string c(1, code);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","",")" + c + R"(",")" + c +
                              R"(","VISA","HEADER    001000NA","","","")");
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                              R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    // The sales of the open batch, and how many of them are kept approved.
    size_t ApprovedSales() {
        size_t approved = 0;
        const std::string name = nvx::ProcFetch(nvx::BatchFileName);
        if (name.empty()) return 0;
        for (const nvx::BatchValues& v : test::OpenBatchRecords(name))
            if (v.size() > 25 && v[0] == "C1" && nvx::LeftText(v[25], 1) == "A") ++approved;
        return approved;
    }
    size_t Sales() {
        size_t n = 0;
        const std::string name = nvx::ProcFetch(nvx::BatchFileName);
        if (name.empty()) return 0;
        for (const nvx::BatchValues& v : test::OpenBatchRecords(name))
            if (!v.empty() && v[0] == "C1") ++n;
        return n;
    }

    // The names of the files the engine wrote or changed in the working
    // directory (not as shipped) that hold a text.
    std::string FilesHolding(const std::string& needle, bool withBatch = false) {
        auto shipped = [](const std::string& name, const std::string& text) {
            for (const char* from : {NVX_DATA_DIR, NVX_DEMO_DIR}) {
                const std::string original = std::string(from) + "/" + name;
                if (std::filesystem::exists(original) && test::ReadFile(original) == text) return true;
            }
            return false;
        };
        const std::string batch = std::filesystem::path(nvx::ProcFetch(nvx::BatchFileName)).filename().string();
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            if (!withBatch && name == batch) continue;
            const std::string text = test::ReadFile(e.path().string());
            if (!shipped(name, text) && text.find(needle) != std::string::npos) all += name + " ";
        }
        return all;
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::CflHost> host_;
};

}  // namespace cfltest
