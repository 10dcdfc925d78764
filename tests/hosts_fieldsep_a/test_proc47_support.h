// Shared set-up of module "Y"'s unit tests: a fresh engine whose data path
// holds the shipped messages, a clock fixed at 5 March 2031 14:07:09 local
// time, processor "Y" in force for merchant 0, and the request built by the
// engine's own field loop.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/request_form.h"
#include "support/temp_dir.h"

namespace test {

inline const std::string kFs(1, '\x1c');
inline const std::string kEsc(1, '\x1b');
inline const std::string kStx(1, '\x02');
inline const std::string kEtx(1, '\x03');

// One field of the form (its text as entered, its kind, its tag).
using YField = FormField;

class ModuleYTest : public ::testing::Test {
  public:
    void SetUp() override {
        platform::SetClock(&clock);
        clock.SetWall(LocalSeconds(2031, 3, 5, 14, 7, 9));
        nvx::ResetEngineForTests();
        for (const auto& e : std::filesystem::directory_iterator(NVX_DATA_DIR)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALEX.", 0) == 0)
                std::filesystem::copy_file(e.path(), dir.file(name),
                                           std::filesystem::copy_options::overwrite_existing);
        }
        using namespace nvx;
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore(dir.path() + "/NORVALEX.", DataPath);
        ProcStore("NORVALEX.", FilePrefix);
        MessageText(0);
        ProcStoreNum('Y', ProcessorCode);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("000042", SequenceNumber);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    // Merchant m's first network address ("X..." chooses the X layout).
    void NetworkAddress(int m, const std::string& address) {
        nvx::ProcStore(address, nvx::ResultText);
        nvx::SetupTextTableA(-(m + 1), 0, 0);
    }

    // Runs one operation through the dispatcher; its ResultText.
    std::string Op(int op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The request laid out as the form lays it out, the processor's
    // transaction text in MessageBody, and the record built by the engine's
    // own field loop. The record is left in HostRecord.
    std::string BuildRecord(const std::vector<YField>& fields, const std::string& body = "XX") {
        nvx::ProcStore(body, nvx::MessageBody);
        LayOutRequest(fields);
        return AssembledRecord();
    }

    platform::ManualClock clock{0};
    TempDir dir;
};

}  // namespace test
