// Set-up shared by the batch-file tests of the transaction program: a fresh
// engine in a scratch directory, a manual clock and the product's own
// message file.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/message_table.h"
#include "core/runtime_test_support.h"
#include "support/key_file.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"

namespace test {

// The shipped message file, and the scratch directory as the data directory.
inline void UseProductMessages(const std::string& dataDir) {
    nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    nvx::MessageText(0);
    nvx::ProcStore(dataDir + "/", nvx::DataDir);
}

class TxnTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        UseProductMessages(dir.path());
    }
};

// The same, collecting the status texts sent to the caller.
class TxnStatusTest : public StatusCollectingTest {
  protected:
    void SetUp() override {
        StatusCollectingTest::SetUp();
        UseProductMessages(dir.path());
    }
};

// The form of a transaction code built as the operation menu builds it, the
// key file set to play keys to the console.
inline void FormOfCode(const std::string& keyFile, const std::string& keys,
                       const std::string& code) {
    ASSERT_TRUE(PlayKeysFromFile(keys, 12, keyFile));
    int32_t row = 0, column = -1;
    ASSERT_GT(nvx::LookupTransactionCode(row, column, code), 0);
    nvx::ProcStoreNum(row, nvx::MenuRow);
    nvx::ProcStoreNum(column, nvx::MenuColumn);
    int32_t mode = 0;
    nvx::Showf(mode);
}

}  // namespace test
