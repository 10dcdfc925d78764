// Set-up shared by the transaction program's tests: a fresh engine in a
// scratch directory, a manual clock and the product's own message file.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "core/runtime_test_support.h"

namespace test {

// The shipped messages and card ranges, today's date, two-place decimals and
// the codes of the account, expiry and amount fields (not yet committed), as
// the transaction program finds them after start-up.
inline void LoadProductTables() {
    nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    nvx::MessageText(0);
    nvx::ProcStore(std::string(NVX_DATA_DIR) + "/NORVALEX.BIN", nvx::BinTableFile);
    std::string empty;
    int32_t index = 0, status = 0;
    nvx::BinTableLookup(empty, index, status);
    nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
    nvx::ProcStore("..", nvx::DecimalChar);
    nvx::CodesText("ACT\x01\x5c\x13" "Account|X");
    nvx::CodesText("EXP\x01\x54\x04" "Expiry|X");
    nvx::CodesText("AMT\x05\x51\x0c" "Amount|0");
}

// Runs one library request line through the main loop as the request entry
// prepares it; returns the answer flag and text.
inline std::string RunLibraryRequest(const std::string& line) {
    nvx::ProcStore(line, nvx::RequestText);
    nvx::SplitRequestFields(0, 0);
    nvx::ProcStoreNum(1, nvx::ProgramPhase);
    nvx::ProcStoreNum(2, nvx::RequestSource);
    nvx::ProcStoreNum(1, 258);
    nvx::ProcStoreNum('D', nvx::RunMode);
    nvx::ProcStore(std::string(), nvx::AnswerFlag);
    nvx::ProcStore(std::string(), nvx::AnswerText);
    nvx::ProcStore("1 ", nvx::PGMS);
    nvx::MainProgram();
    return nvx::ProcFetch(nvx::AnswerFlag) + nvx::ProcFetch(nvx::AnswerText);
}

class TxnTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
    }
};

}  // namespace test
