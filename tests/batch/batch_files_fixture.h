// Set-up shared by the batch-file tests: a fresh engine in a scratch
// directory holding the fixture batches of merchant letters A, B and C, the
// product's messages, a credit menu and a processor module of the test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_rewrite.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/runtime_test_support.h"
#include "support/file_contents.h"
#include "txn/txn.h"

namespace batchfiles {

inline constexpr int32_t kTestProcessor = 'A';

// The stored answer of a fixture line is an approval when it begins "AP".
inline void TestProcessorModule() {
    const int32_t op = nvx::ProcFetchNum(nvx::OpCode);
    if (op == 2 && nvx::LeftText(nvx::ProcFetch(nvx::ResponseText), 2) == "AP")
        nvx::ProcStore("-1", nvx::ResultText);
}

// Fills menu row 1 with the cells given, column by column, and enables
// their codes.
inline void CreditMenu(const std::vector<std::string>& cells) {
    int32_t n = 0;
    nvx::MenuText(n, -2, 0);
    std::string table;
    for (size_t c = 0; c < cells.size(); ++c) {
        nvx::ProcStore(cells[c], nvx::ResultText);
        n = 0;
        nvx::MenuText(n, 1, static_cast<int32_t>(c));
        if (c > 0) {
            table += cells[c].substr(5, 2);
            table += '\x01';
            table += static_cast<char>(c);
        }
    }
    n = 0;
    nvx::MenuText(n, -1, 0);
    nvx::ProcStore(table, nvx::TxCodeTable);
}

// The lines of a text as they stand, each with its line end.
inline std::vector<std::string> RawLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The numbers (1-based) of the lines that differ between two texts of the
// same number of lines; every line when the counts differ.
inline std::vector<int> ChangedLines(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = RawLines(before), b = RawLines(after);
    std::vector<int> changed;
    if (a.size() != b.size()) {
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
            changed.push_back(static_cast<int>(i) + 1);
        return changed;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) changed.push_back(static_cast<int>(i) + 1);
    return changed;
}

class BatchFilesTest : public test::RuntimeTest {
  protected:
    BatchFilesTest() = default;
    explicit BatchFilesTest(test::TempDir::Medium medium) : RuntimeTest(medium) {}
    void SetUp() override {
        test::RuntimeTest::SetUp();
        previous_ = nvx::RegisterProcessorModule(kTestProcessor, &TestProcessorModule);
        nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
        nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::CodesText(
            "ACT\x01\x5c\x13"
            "Account|X");
        nvx::CodesText(
            "EXP\x01\x54\x04"
            "Expiry|X");
        nvx::CodesText(
            "AMT\x05\x51\x0c"
            "Amount|0");
        nvx::CodesText(
            "TRX\x01\x51\x13"
            "Card|X");
        nvx::CodesText(
            "EXX\x01\x51\x04"
            "Exp|X");
        nvx::CodesText("~");
        CreditMenu({"C |CREDIT|", "S1|  C1 SALE,ACT EXP AMT |", "V1|  C2 VOID,ACT EXP AMT |",
                    "R1|  C3 REFUND,ACT EXP AMT |", "P1|  C4 PREAUTH,ACT EXP AMT |",
                    "O1|  CO COMPLETE,ACT EXP AMT |", "X1|  CX REVERSE,ACT EXP AMT |",
                    "Y1|  CR VOID RETURN,ACT EXP AMT |", "E1|  CE ADJUST,ACT EXP AMT |",
                    "U1|  TU UPDATE,TRX EXX AMT |", "T1|  TS STATUS,TRX EXX AMT |"});
        for (int32_t n = 0; n < 12; ++n)
            nvx::ProcStoreNum(kTestProcessor, nvx::MerchantProcessor + n);
        nvx::ProcStoreNum(kTestProcessor, nvx::InstallCode1);
        nvx::ProcStore("ABC", nvx::MerchantLetters);
        nvx::ProcStore("NORVALE", nvx::BatchBase);
        nvx::ProcStoreNum(0, nvx::SearchField);
        for (const char* letter : {"A", "B", "C"}) {
            const std::string name = std::string("NORVALE") + letter + ".000";
            std::filesystem::copy_file(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name,
                                       dir.file(name));
        }
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kTestProcessor, previous_);
        test::RuntimeTest::TearDown();
    }
    // Puts a request line into the slots and classifies it, as the
    // transaction program has it when it asks for the search.
    static void Request(const std::string& line) {
        nvx::ProcStore(line, nvx::RequestText);
        nvx::SplitRequestFields(0, 0);
        int32_t mode = -3;
        nvx::Showf(mode);
    }
    std::string Batch(const std::string& letter) const {
        return test::ReadFile(dir.file("NORVALE" + letter + ".000"));
    }
    // The batch as the change a search remembered for it would leave it
    // (the batch itself when none is remembered).
    std::string Remembered(const std::string& letter) const {
        const std::string path = nvx::BatchDataPath("NORVALE" + letter + ".000");
        const std::string now = test::ReadFile(path);
        const auto* changes = nvx::RememberedChangesOf(path);
        if (!changes) return now;
        std::string after;
        return nvx::batchfile::ApplyRecordChangesTo(now, *changes, after).ok() ? after : std::string();
    }
    static std::string Fixture(const std::string& letter) {
        return test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/NORVALE" + letter + ".000");
    }

    nvx::ProcessorModule previous_ = nullptr;
};

}  // namespace batchfiles
