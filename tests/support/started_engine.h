// An engine started the way a caller starts it: a working directory made of
// the shipped data files and the demonstration directory (with a test's own
// files put over them), one "I1" through D32NXProcess, and every later
// request through D32NXProcess too. The tables the programs use are the ones
// that start-up built from those files.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "crypt/hex_crypt.h"
#include "nvxdll32.h"
#include "platform/clock.h"
#include "support/file_contents.h"
#include "support/settings_lines.h"
#include "support/temp_dir.h"
#include "txn/batch_line.h"

namespace test {

// Sends one request line through the exported entry; the answer text and the
// entry's result. A status callback, where given, hears the request's status
// texts as the graphical program's does.
struct EntryAnswer {
    int32_t result = 0;
    std::string text;
};

inline EntryAnswer SendRequest(const std::string& line, void* notifyTarget = nullptr) {
    std::vector<char> request(line.begin(), line.end());
    request.push_back('\0');
    std::vector<char> answer(4096, '\0');
    EngineRequest r{};
    r.request = request.data();
    r.requestLength = static_cast<uint16_t>(line.size() > 0xFFFF ? 0xFFFF : line.size());
    r.answerBuffer = answer.data();
    r.answerCapacity = static_cast<uint16_t>(answer.size());
    r.notifyTarget = notifyTarget;
    EntryAnswer a;
    a.result = D32NXProcess(&r);
    a.text = std::string(answer.data(), ::strnlen(answer.data(), answer.size()));
    return a;
}

// Copies the files of a directory into another one, replacing what is there.
inline void CopyDirectoryFiles(const std::string& from, const std::string& to) {
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.is_regular_file())
            std::filesystem::copy(e.path(), std::filesystem::path(to) / e.path().filename(),
                                  std::filesystem::copy_options::overwrite_existing);
}

class StartedEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        CopyDirectoryFiles(NVX_DATA_DIR, dir.path());
        CopyDirectoryFiles(NVX_DEMO_DIR, dir.path());
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // "I1" with the switches and "-E" naming the working directory.
    EntryAnswer Start(const std::string& switches = "-D") {
        return SendRequest("\"I1\",\"" + switches + " -E" + dir.path() + "\"");
    }
    // Starts and fails the test when the start did not succeed.
    void StartOrFail(const std::string& switches = "-D") {
        EntryAnswer a = Start(switches);
        ASSERT_EQ(a.result, 0) << "start with " << switches
                               << " failed: " << nvx::ProcFetch(nvx::FileErrorText);
    }
    // Flag and text of the answer.
    std::string Request(const std::string& line) { return SendRequest(line).text; }
    std::string File(const std::string& name) const { return dir.file(name); }
    // The approved sale lines ("C1", answer beginning "A") of the open batch.
    size_t ApprovedLines() {
        size_t n = 0;
        const std::string name = nvx::ProcFetch(nvx::BatchFileName);
        if (name.empty()) return 0;
        nvx::BatchFileReader reader(name);
        nvx::BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && nvx::LeftText(v[25], 1) == "A") ++n;
        return n;
    }
    // The batch files of the working directory ("NORVALE" + letter + ".000")
    // by name, with what each holds.
    std::map<std::string, std::string> BatchFiles() const {
        std::map<std::string, std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALE", 0) == 0 && e.path().extension() == ".000")
                all[name] = ReadFile(e.path().string());
        }
        return all;
    }
    // How often the batch files of the directory hold the sale of this
    // amount ("75.00") approved.
    int ApprovedSales(const std::string& amount) const {
        int n = 0;
        for (const auto& [name, text] : BatchFiles()) {
            nvx::BatchFileReader reader(name, dir.file(name));
            nvx::BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "C1" && v[3] == amount && nvx::LeftText(v[25], 1) == "A")
                    ++n;
        }
        return n;
    }
    // Every log and trace the engine wrote in the working directory.
    std::string LogsAndTraces() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name == "tcp.dbg" || ext == ".LOG" || ext == ".DBG") all += ReadFile(e.path().string());
        }
        return all;
    }

    TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
};

}  // namespace test
