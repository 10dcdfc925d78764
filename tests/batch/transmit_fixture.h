// An engine that one "I1" started on the demonstration directory with the
// record and screen files of tests/batch/fixtures/transmit put over it, the
// demonstration's processor "^" answered by a module of the test, and the
// helpers the batch transmit tests share: the offline group, the files a
// run leaves, and what the module was asked.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_transmit.h"
#include "core/dispatcher.h"
#include "core/tagged_fields.h"
#include "platform/files.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace test {

constexpr int32_t kDemoProcessor = '^';

// A sale record of the offline group: code and request fields.
inline std::string SaleLine(const std::string& account, const std::string& amount,
                            const std::string& cvv, const std::string& extra = std::string()) {
    return "\"C1\",\"" + account + "\",\"1230\",\"" + amount + "\",\"" + cvv + "\",\"12345\"" + extra;
}

class TransmitTest : public StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/transmit", dir.path());
        FakeProcessor::Current() = &module;
        previous = nvx::RegisterProcessorModule(kDemoProcessor, &FakeProcessor::Entry);
        module.handler = [this](int32_t op) { Answer(op); };
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kDemoProcessor, previous);
        FakeProcessor::Current() = nullptr;
        StartedEngine::TearDown();
    }
    // The demonstration's answers come from the module (operation 4): an
    // account in `declined` is refused, every other record approved. Each
    // record answered is noted with its fields as the module saw them.
    virtual void Answer(int32_t op) {
        if (op != 4) return;
        std::vector<std::string> fields;
        for (int32_t i = 0; i < 12; ++i) fields.push_back(nvx::GetField(i));
        seen.push_back(fields);
        const bool refuse = std::find(declined.begin(), declined.end(), nvx::GetField(0)) != declined.end();
        nvx::ProcStore(refuse ? "DECLINED 05" : "APPROVED 123456", nvx::ResultText);
    }
    void WriteGroup(const std::vector<std::string>& lines) { WriteLines("NORDEMO.INB", lines); }
    void WriteLines(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        ASSERT_TRUE(platform::WriteFileAtomic(File(name), text));
    }
    std::vector<std::string> Lines(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& l : platform::ReadLines(File(name)).value_or(std::vector<std::string>()))
            if (!l.empty()) out.push_back(l);
        return out;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
    // The accounts the module answered, in order.
    std::vector<std::string> Accounts() const {
        std::vector<std::string> out;
        for (const auto& f : seen) out.push_back(f[0]);
        return out;
    }
    // The answers of the answer file (its extension lines hold the answer
    // text third).
    std::vector<std::string> Answers(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines(name)) {
            nvx::BatchValues v;
            if (nvx::ParseBatchLine(l, v) && v.size() == 6) out.push_back(v[2]);
        }
        return out;
    }

    FakeProcessor module;
    nvx::ProcessorModule previous = nullptr;
    std::vector<std::string> declined;
    std::vector<std::vector<std::string>> seen;
};

}  // namespace test
