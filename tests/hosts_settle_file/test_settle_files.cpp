// The settlement files of processors "D" and "p", driven the way the
// settlement program calls the modules' operations, against the golden
// files written from the record tables: a rerun gives the same file, the
// file is readable by its owner only, and a file that cannot be opened
// refuses the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "batch/batch_helpers.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "support/engine_dir_test.h"
#include "support/file_contents.h"
#include "support/files_beside.h"
#include "support/golden_bytes.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

class SettleFiles : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1700000000);  // 14 November 2023 22:13:20
        ProcStore(dir_.path() + "/", DataPath);
        ProcStore("..", DecimalChar);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("000017", SettleBatchRef);
        ProcStoreNum(1, LinkMode);
        for (int s : {AvsPostalField, AvsStreetField}) ProcStoreNum(-1, s);
    }
    void Sale() {
        ProcStore("C1", RequestText);
        PutField("INV001", 0);
        PutField("CUST1", 1);
        ProcStoreNum(1, TxnType);
        ProcStore("4111111111111111", CardRouting);
        ProcStore("1230", SettleExpiry);
        ProcStore(TodayDate(), TxnDate);
        ProcStore("2500", TxnAmount);
    }
    std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    std::string Path(const std::string& name) {
        std::string n = name;
        ResolveDataPath(n, 0, kBaseDataDir);
        return NativeFileName(n);
    }
    bool OwnerOnly(const std::string& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
    }
};

class DSettleFile : public SettleFiles {
  protected:
    void SetUp() override {
        SettleFiles::SetUp();
        ProcStoreNum('D', SettleProcessorCode);
        ProcStore("ABCDEFGHIJKLMNOP", InstallText7);
        ProcStore("TRM1XX", InstallText8);
        ProcStore("12345", MerchantZip);
        ProcStore("merch123", MerchantId);
        ProcStore("2500", BatchTotalAmount);
    }
    // The operations in the settlement program's order: the file header, the
    // batch header, per sale the detail and the record it leaves, the batch
    // trailer and the file trailer. The results of the closing steps.
    std::vector<std::string> Run() {
        std::vector<std::string> results;
        ProcStoreNum(-1, SettleRecordNo);
        ProcStoreNum(0, SettleState);
        Op(5);
        ProcStoreNum(0, SettleTextEmpty);
        results.push_back(Op(19));
        ProcStoreNum(-1, SettleTextEmpty);
        results.push_back(Op(19));
        Sale();
        ProcStore("54", MessageBody);
        ProcStore("VI", CardTypeCode);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("123456A", StoredApprovalText);
        ProcStoreNum(0, Track1Present);
        ProcStoreNum(-1, Track2Present);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(1, IndustryClass);
        ProcStore("XYZREF000000000001ABCD", PS2000Data);
        ProcStore("2500", StoredPreviousTotal);
        ProcStore("JOHN DOE", SummaryCustomer);
        Op(18);
        ProcStoreNum(0, SettleTextEmpty);
        results.push_back(Op(19));
        ProcStoreNum(-1, SettleTextEmpty);
        ProcStoreNum(-1, SettleState);
        results.push_back(Op(19));
        results.push_back(Op(19));
        return results;
    }
};

TEST_F(DSettleFile, FileEqualsTheGoldenFileAndARerunGivesTheSameFile) {
    const std::string golden = test::GoldenBytes("D", "settlement_file_one_sale.txt");
    const std::string name = Path(NumToText(-501));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Run(), (std::vector<std::string>{"0", "0", "0", "0", "~"}));
        EXPECT_EQ(test::ReadFile(name), golden);
        EXPECT_TRUE(OwnerOnly(name));
        EXPECT_TRUE(test::FilesBeside(name).empty());
    }
    // The addendum is left for the settlement program.
    EXPECT_EQ(LeftText(ProcFetch(SendQueue), 33), "110JOHN" + std::string(11, ' ') + "DOE" + std::string(12, ' '));
}

TEST_F(DSettleFile, AFileThatCannotBeOpenedRefusesTheRunAndWritesNothing) {
    const std::string name = Path(NumToText(-501));
    // The data directory's name leads through a plain file: no file can be
    // made there.
    test::WriteFile(dir_.file("blocked"), "x");
    ProcStore(dir_.file("blocked") + "/", DataPath);
    ProcStoreNum(-1, SettleGoOn);
    Run();
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(5));
    EXPECT_EQ(test::ReadFile(dir_.file("blocked")), "x");
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_TRUE(test::FilesBeside(name).empty());
}

TEST_F(DSettleFile, ACardOfEntryTwoOrACreditStaysUnwrittenInTheRecord) {
    const struct {
        int32_t entry, type;
        std::string cardType;
    } cases[] = {{2, 1, "DI"}, {0, 4, "VI"}, {0, 3, "VI"}};
    for (const auto& c : cases) {
        ProcStoreNum(-1, SettleRecordNo);
        Op(5);
        Sale();
        ProcStore("VI", CardTypeCode);
        ProcStoreNum(c.entry, MerchantIndex);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(0, SettleRecordNo);
        Op(18);
        const std::string record = ProcFetch(HostRecord);
        EXPECT_EQ(LeftText(record, 2), "10");
        EXPECT_EQ(MidText(record, 5, 2), c.cardType);
        EXPECT_EQ(ProcFetchNum(SettleRecordNo), 1);
    }
}

class PSettleFile : public SettleFiles {
  protected:
    void SetUp() override {
        SettleFiles::SetUp();
        ProcStoreNum('p', SettleProcessorCode);
        ProcStore("ABCDEFGHIXYZQIND1234567", MessageHeader);
        ProcStore("MERCH123", MerchantId);
        ProcStore("SPRINGFIELD", MerchantCity);
        ProcStore("IL", MerchantState);
        ProcStore("62701", MerchantZip);
        ProcStore("1 (217) 555-0123", MerchantPhone);
        ProcStore("PLSTORE0003", ResultText);
        KeyedText(-5, 3);
        ProcStore("2500", TotalsNetAmount);
        ProcStore("0", TotalsSubAmount);
    }
    // The host's answer to the run's settlement message ("1" takes it).
    void Answer(const std::string& reply, int32_t settling = 1) {
        ProcStoreNum('p', ProcessorCode);
        ProcStoreNum(settling, SettleFlag);
        ProcStore(reply, ResponseText);
        Op(2);
        ProcStoreNum(0, SettleFlag);
    }
    void Run(const std::string& amount = "2500") {
        ProcStoreNum(-1, SettleRecordNo);
        ProcStoreNum(0, BatchEnd);
        Op(5);
        Op(19);
        Sale();
        ProcStore("00000042", TraceNumber);
        ProcStoreNum(2, MerchantIndex);
        ProcStore("123456", StoredApprovalText);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, AvsRequested);
        ProcStore(amount, TxnAmount);
        Op(18);
        ProcStoreNum(-1, BatchEnd);
        Op(19);
    }
};

TEST_F(PSettleFile, FileEqualsTheGoldenFileAndARerunGivesTheSameFile) {
    const std::string golden = test::GoldenBytes("p", "settlement_file_one_sale.txt");
    const std::string name = Path("NPC.0017");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Run();
        Answer("1SETTLED 000001");
        EXPECT_EQ(test::ReadFile(name), golden);
        EXPECT_EQ(ProcFetchNum(SettleRecordNo), 5);
        EXPECT_EQ(ProcFetchNum(SettleState), 0);
        EXPECT_TRUE(OwnerOnly(name));
    }
}

// A batch without a transaction: the store header and the trailers come in
// one call, and the batch trailer counts no record.
TEST_F(PSettleFile, StoreHeaderAndTrailersInOneCallCountNoRecord) {
    ProcStoreNum(-1, SettleRecordNo);
    Op(5);
    ProcStoreNum(-1, BatchEnd);
    Op(19);
    Answer("1SETTLED 000001");
    const std::string file = test::ReadFile(Path("NPC.0017"));
    ASSERT_EQ(file.size(), 80u * 4);
    EXPECT_EQ(file.substr(160, 9), "900000000");
    EXPECT_EQ(file.substr(160 + 74, 6), "000002");
    EXPECT_EQ(file.substr(240 + 74, 6), "000003");
}

// The batch cursor advances slot 186 for every transaction it hands out,
// before the detail is written; the file still numbers its records once,
// one after the other, and the trailer counts the details it holds.
TEST_F(PSettleFile, RecordsAreNumberedOnceWhateverTheCursorCounts) {
    const struct {
        const char* name;
        int32_t entry;
        int32_t sales;
        const char* count;  // places 3-9 of the batch trailer
    } cases[] = {
        {"three details", 0, 3, "0000003"},
        {"two details and their addenda", 2, 2, "0000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(-1, SettleRecordNo);
        ProcStoreNum(0, BatchEnd);
        Op(5);
        Op(19);
        for (int32_t n = 0; n < c.sales; ++n) {
            ProcStoreNum(ProcFetchNum(SettleRecordNo) % 10000 + 1, SettleRecordNo);
            Sale();
            ProcStore("00000042", TraceNumber);
            ProcStoreNum(c.entry, MerchantIndex);
            ProcStore("123456", StoredApprovalText);
            Op(18);
            Op(19);
        }
        ProcStoreNum(-1, BatchEnd);
        Op(19);
        Answer("1SETTLED 000001");
        const std::string file = test::ReadFile(Path("NPC.0017"));
        ASSERT_EQ(file.size() % 80, 0u);
        const size_t records = file.size() / 80;
        for (size_t r = 0; r < records; ++r) EXPECT_EQ(file.substr(r * 80 + 74, 6), FormatSignedNum(static_cast<int32_t>(r), 6)) << r;
        EXPECT_EQ(file.substr((records - 2) * 80, 9), std::string("90") + c.count);
        EXPECT_EQ(file.substr((records - 1) * 80, 9), std::string("99") + c.count);
    }
}

// The file's life: complete beside its name until the host answers the
// settlement message; taken, it gets its final name, ready for
// transfer; refused, it goes; never answered, the module's next request
// drops it. A sale's answer never decides it.
TEST_F(PSettleFile, TheFileIsReadyOnlyOnceTheHostTookTheSettlement) {
    const std::string name = Path("NPC.0017");
    const struct {
        const char* name;
        std::function<void()> after;
        bool ready;
    } cases[] = {
        {"taken", [this] { Answer("1SETTLED 000001"); }, true},
        {"refused", [this] { Answer("0BATCH OUT OF BALANCE"); }, false},
        {"garbage", [this] { Answer("\x01"); }, false},
        {"silence, then a sale",
         [this] {
             ProcStoreNum(-1, FieldIndex);
             Op(1);
         },
         false},
        {"silence, then a sale's approval", [this] { Answer("1APPROVED       123456", 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(name);
        Run();
        // Nothing is ready before the host's answer.
        EXPECT_FALSE(std::filesystem::exists(name));
        EXPECT_EQ(test::FilesBeside(name).size(), 1u);
        c.after();
        EXPECT_EQ(std::filesystem::exists(name), c.ready);
        if (c.ready) EXPECT_TRUE(OwnerOnly(name));
        // After a sale's approval the file still waits for its own answer.
        if (std::string(c.name) == "silence, then a sale's approval") {
            EXPECT_EQ(test::FilesBeside(name).size(), 1u);
            ProcStoreNum(-1, FieldIndex);
            Op(1);
        }
        EXPECT_TRUE(test::FilesBeside(name).empty());
    }
}

// A detail holds the amount in seven places: the largest that fits is
// written, one cent more refuses the run and leaves no file.
TEST_F(PSettleFile, AnAmountWiderThanTheDetailRefusesTheRun) {
    const std::string name = Path("NPC.0017");
    Run("9999999");
    Answer("1SETTLED 000001");
    const std::string file = test::ReadFile(name);
    ASSERT_EQ(file.size(), 80u * 6);
    EXPECT_EQ(file.substr(160 + 29, 7), "9999999");
    std::filesystem::remove(name);
    ProcStoreNum(-1, SettleGoOn);
    Run("10000000");
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    EXPECT_EQ(ProcFetch(ResponseText), "SETTLEMENT REFUSED - AMOUNT TOO LARGE");
    Answer("1SETTLED 000001");
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_TRUE(test::FilesBeside(name).empty());
}

TEST_F(PSettleFile, AFileThatCannotBeOpenedRefusesTheRunAndWritesNothing) {
    const std::string name = Path("NPC.0017");
    // The data directory's name leads through a plain file: no file can be
    // made there.
    test::WriteFile(dir_.file("blocked"), "x");
    ProcStore(dir_.file("blocked") + "/", DataDir);
    ProcStoreNum(-1, SettleGoOn);
    Run();
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(5));
    EXPECT_EQ(test::ReadFile(dir_.file("blocked")), "x");
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_TRUE(test::FilesBeside(name).empty());
}

TEST_F(PSettleFile, OtherLinksWriteNoDetail) {
    ProcStoreNum(-1, SettleRecordNo);
    Op(5);
    Op(19);
    Sale();
    ProcStoreNum(2, LinkMode);
    Op(18);
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 1);
}

}  // namespace
