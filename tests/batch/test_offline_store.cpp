// A request kept for later through D32NXProcess on a working directory that
// "I1" started in demonstration mode: an offline sale kept in the merchant's
// offline group (the store starts in offline mode and prints a receipt for
// what it keeps), and the copy of a return kept beside its exchange with the
// host (the store keeps copies of returns, voids and completions). When the
// file cannot take the request (a full disk, a link under its name) the
// request is refused with the file and the reason: nothing is kept, no
// receipt is printed, no approval is counted, and the request goes nowhere
// else. With the file writable again the same request is kept and answered
// as before.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_transmit.h"
#include "core/message_table.h"
#include "core/small_helpers.h"
#include "support/file_contents.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/started_engine.h"
#include "support/temp_dir.h"
#include "transmit_fixture.h"

namespace offline_store {

using namespace nvx;

enum class Fault { FullDisk, Link };

struct StoreRow {
    const char* name;
    // The settings line and value that make the store keep the request.
    int setLine;
    int setValue;
    const char* request;
    const char* store;   // the file that keeps it
    const char* stored;  // the answer when it is kept
    bool receipt;        // whether a kept request prints a receipt
    size_t batched;      // its records in the open batches once it is kept
    Fault fault;
};
void PrintTo(const StoreRow& r, std::ostream* os) { *os << r.name; }

const char* const kAccount = "4111111111111111";

class OfflineStore : public test::StartedEngine, public ::testing::WithParamInterface<StoreRow> {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        const StoreRow& row = GetParam();
        test::SetLineValue(File("NORVALEX.SET"), row.setLine, row.setValue, "L");
        // Receipts go to a file: values 5 and 6 of the device line.
        std::vector<std::string> v =
            test::QuotedValues(test::TextLines(test::ReadFile(File("NORVALEX.SET"))).at(9));
        ASSERT_GT(v.size(), 5u);
        v[4] = "";
        v[5] = File("RECEIPT.PRN");
        std::string line;
        for (size_t i = 0; i < v.size(); ++i) line += (i ? ",\"" : "\"") + v[i] + "\"";
        test::ReplaceLine(File("NORVALEX.SET"), 10, line);
    }
    // The records of a file (its lines that hold the card's request).
    size_t RecordsIn(const std::string& path) {
        size_t n = 0;
        for (const std::string& l : test::TextLines(test::ReadFile(path)))
            n += l.find(kAccount) != std::string::npos ? 1 : 0;
        return n;
    }
    // The records of the request in the letters' open batches (their card
    // scrambled or not).
    size_t InTheBatches(const std::string& code) {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().extension() != ".000") continue;
            for (const std::string& l : test::TextLines(test::ReadFile(e.path().string())))
                n += l.rfind(code, 0) == 0;
        }
        return n;
    }
};

TEST_P(OfflineStore, AFileThatCannotTakeTheRequestRefusesItWithTheFileAndWhy) {
    const StoreRow& row = GetParam();
    const std::string code = std::string(row.request).substr(0, 4);
    test::TempDir outside;
    const std::string elsewhere = outside.file("ELSEWHERE.TXT");
    test::WriteFile(elsewhere, "kept elsewhere\r\n");
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("-D");
        const std::string store = File(row.store);
        std::filesystem::remove(File("RECEIPT.PRN"));
        if (row.fault == Fault::FullDisk)
            fs.Fill();
        else
            std::filesystem::create_symlink(elsewhere, store);

        const std::string answer = Request(row.request);
        const int why = row.fault == Fault::FullDisk ? ENOSPC : ELOOP;
        EXPECT_EQ(answer, "N" + std::string(row.store) + " " + MessageText(131) + ": " +
                              std::strerror(why));
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
        EXPECT_EQ(RecordsIn(store), 0u) << test::ReadFile(store);
        EXPECT_EQ(InTheBatches(code), 0u);
        EXPECT_FALSE(std::filesystem::exists(File("RECEIPT.PRN")))
            << test::ReadFile(File("RECEIPT.PRN"));
        EXPECT_EQ(test::ReadFile(elsewhere), "kept elsewhere\r\n");

        // With the file writable again the same request is kept.
        if (row.fault == Fault::FullDisk)
            fs.Free();
        else
            std::filesystem::remove(store);
        const std::string again = Request(row.request);
        EXPECT_EQ(again.substr(0, std::string(row.stored).size()), row.stored) << again;
        EXPECT_EQ(RecordsIn(store), 1u) << test::ReadFile(store);
        EXPECT_EQ(std::filesystem::exists(File("RECEIPT.PRN")), row.receipt);
        EXPECT_EQ(InTheBatches(code), row.batched);
    });
    EXPECT_EQ(test::ReadFile(elsewhere), "kept elsewhere\r\n");
}

const char* const kSale = "\"C1\",\"4111111111111111\",\"4912\",\"75.00\"";
const char* const kReturn = "\"C3\",\"4111111111111111\",\"4912\",\"75.00\"";

// Settings line 2 value 13 "L": the store starts in offline mode and prints
// a receipt for each request it keeps; line 17 value 9 "L": the store keeps
// a copy of every return, void and completion before the host sees it.
const StoreRow kRows[] = {
    {"OfflineSaleOnAFullDisk", 2, 13, kSale, "NORDEMO.INB", "YOK", true, 0, Fault::FullDisk},
    {"OfflineSaleUnderALink", 2, 13, kSale, "NORDEMO.INB", "YOK", true, 0, Fault::Link},
    {"ReturnCopyOnAFullDisk", 17, 9, kReturn, "NORDEMOC.RQF", "Y", false, 1, Fault::FullDisk},
    {"ReturnCopyUnderALink", 17, 9, kReturn, "NORDEMOC.RQF", "Y", false, 1, Fault::Link},
};

INSTANTIATE_TEST_SUITE_P(Roads, OfflineStore, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StoreRow>& i) {
                             return std::string(i.param.name);
                         });

// A "Bt" run keeps the records dated after its cut-off in a file of their
// own, which replaces the offline group once the run has sent the others.
// A record that file cannot take stops the run where it stands: the record
// and those behind it stay in the group as they were (nothing is sent past
// it, the group is not put aside) and the run's answer is not "complete"
// (its log says which record and why). With the file writable again the next
// run sends the group and keeps the record for the run after.
struct CutRow {
    const char* name;
    Fault fault;
};
void PrintTo(const CutRow& r, std::ostream* os) { *os << r.name; }

class CutOffStore : public test::TransmitTest, public ::testing::WithParamInterface<CutRow> {};

TEST_P(CutOffStore, ARecordItsFileCannotKeepStaysInTheGroupAndTheRunSaysWhy) {
    const CutRow& row = GetParam();
    const std::string later = "4012888888881881";
    const std::string earlier = "5555555555554444";
    auto dated = [](const std::string& account, const std::string& date) {
        return test::SaleLine(account, "10.00", "123",
                              ",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"" + date + "\"");
    };
    const std::vector<std::string> group = {dated(later, "03-06-2003"),
                                            dated(earlier, "12-31-2002")};
    test::TempDir outside;
    const std::string elsewhere = outside.file("ELSEWHERE.TXT");
    test::WriteFile(elsewhere, "kept elsewhere\r\n");
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("-D");
        WriteGroup(group);
        const std::string keptName = "NORDEMO." + MessageText(MsgWorkCopyExtension);
        const std::string kept = File(keptName);
        if (row.fault == Fault::FullDisk)
            fs.Fill();
        else
            std::filesystem::create_symlink(elsewhere, kept);

        const std::string answer = Request(R"("Bt","","03-05-2003")");
        EXPECT_EQ(answer.substr(0, 1), "N") << answer;
        EXPECT_NE(answer.find(MessageText(MsgTxTransferEnded)), std::string::npos) << answer;
        EXPECT_TRUE(Accounts().empty());
        EXPECT_EQ(Lines("NORDEMO.INB"), group);
        EXPECT_FALSE(Exists("NORDEMO.BXX"));
        EXPECT_EQ(test::ReadFile(elsewhere), "kept elsewhere\r\n");
        // With the file writable again the group goes out, and the record
        // after the cut-off waits in it for the next run.
        if (row.fault == Fault::FullDisk)
            fs.Free();
        else
            std::filesystem::remove(kept);
        const std::string again = Request(R"("Bt","","03-05-2003")");
        EXPECT_EQ(again.substr(0, 1), "Y") << again;
        EXPECT_EQ(Accounts(), std::vector<std::string>{earlier});
        const std::vector<std::string> waiting = Lines("NORDEMO.INB");
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_NE(waiting[0].find(later), std::string::npos) << waiting[0];
        EXPECT_FALSE(Exists(keptName));
    });
    EXPECT_EQ(test::ReadFile(elsewhere), "kept elsewhere\r\n");
}

const CutRow kCutRows[] = {
    {"OnAFullDisk", Fault::FullDisk},
    {"UnderALink", Fault::Link},
};

INSTANTIATE_TEST_SUITE_P(Roads, CutOffStore, ::testing::ValuesIn(kCutRows),
                         [](const ::testing::TestParamInfo<CutRow>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace offline_store
