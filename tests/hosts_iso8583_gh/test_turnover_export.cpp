// The turnover file of a G merchant without online totals and the blocks
// that carry it to the host, driven through operations 5, 18 and 19 as the
// settlement walks a batch: the file against its golden copy byte for byte,
// its records field by field, and the transfer blocks through xxd.
#include <cstdio>
#include <filesystem>

#include "hosts_iso8583_gh/gh_test_support.h"
#include "platform/files.h"
#include "support/files_beside.h"
#include "support/full_device_behind.h"

namespace {

using namespace nvx;

std::string TurnoverExportFixture(const std::string& name) {
    return test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name);
}

// One stored transaction of the fixture batch.
struct Stored {
    std::string code;
    int type;
    std::string account;
    std::string amount;  // hundredths
    std::string sequence;
    std::string approval;
    int swiped;
    std::string zip;
};

const Stored kBatch[] = {
    {"C1", 1, "4111111111111111", "1000", "000101", "A00101 APPROVED", -1, "62701"},
    {"C3", 4, "5500000000000004", "2000", "000102", "A00102 APPROVED", 0, ""},
    {"C1", 1, "371449635398431", "2550", "000103", "A00103 APPROVED", -1, "10115"},
    {"C3", 4, "4111111111111111", "2500", "000104", "A00104 APPROVED", -1, ""},
    {"C1", 1, "5612000000000009", "12000", "000105", "A00105 APPROVED", 0, ""},
};

class Turnover : public test::GhTest {
  public:
    void SetUp() override {
        GhTest::SetUp();
        MerchantG('N');
        ProcStore("~0042~0107", BinKeyList);
        ProcStore("Norvalex Corner Store", MerchantId);
        ProcStore("3", BatchSaleCount);
        ProcStore("2", TotalsCount);
        ProcStore("11050", BatchTotalAmount);
        ProcStore("4500", TotalsSubAmount);
        ProcStore("6550", TotalsNetAmount);
        ProcStoreNum(0, PurchaseCardLevel);
        ProcStore("7", SettleBatchRef);
    }

    // The batch cursor's work: one stored transaction in the slots.
    void Load(const Stored& s) {
        Request(s.code, {"<E02>INV-" + s.sequence.substr(3), "KASSE 1", s.account, "2512", ""});
        ProcStoreNum(2, AccountField);
        ProcStoreNum(s.type, TxnType);
        ProcStore("03-01-2031", TxnDate);
        ProcStore(s.amount, TxnAmount);
        ProcStore(s.sequence, SequenceNumber);
        ProcStore(s.approval, StoredApprovalText);
        ProcStoreNum(s.swiped, CardParseResult);
        ProcStore(s.zip, AvsZip);
    }

    // Operation 19 as the settlement calls it: with the record waiting in
    // its buffer (slot 190 = 0) or with the buffer empty.
    std::string Step(const std::string* waiting) {
        ProcStoreNum(waiting ? 0 : -1, SettleTextEmpty);
        ProcStore(waiting ? *waiting : std::string(), HostRecord);
        return Op(19);
    }

    void PassOverBatch(bool counting) {
        int n = 0;
        for (const Stored& s : kBatch) {
            Load(s);
            Op(18);
            const std::string record = ProcFetch(HostRecord);
            EXPECT_EQ(Step(&record), "0");
            // The cursor numbers the records it reads once it was opened anew.
            if (counting) ProcStoreNum(++n, SettleRecordNo);
        }
    }

    // The settlement's collecting: the header, the sales, both trailers,
    // the batch read again for the refunds.
    void Collect() {
        ProcStoreNum(-1, SettleRecordNo);
        ProcStore("-1", SettleState);
        Op(5);
        const std::string header = ProcFetch(HostRecord);
        EXPECT_EQ(Step(&header), "0");
        PassOverBatch(false);
        EXPECT_EQ(Step(nullptr), "0");  // the sales' trailer
        EXPECT_EQ(Step(nullptr), "0");  // the refunds' trailer
        PassOverBatch(true);
    }

    // The whole settlement step: collecting, then the transfer. Returns the
    // blocks meant for the host, in order.
    std::vector<std::string> Settle() {
        Collect();
        std::vector<std::string> blocks;
        while (ProcFetch(SettleState) != "0" && blocks.size() < 100) {
            const std::string r = Step(nullptr);
            EXPECT_EQ(r, "-0");
            blocks.push_back(ProcFetch(HostRecord));
        }
        return blocks;
    }

    // The settlement's start on an empty batch, with its header written.
    void StartEmpty() {
        ProcStore("0", BatchSaleCount);
        ProcStore("0", TotalsCount);
        ProcStoreNum(-1, SettleRecordNo);
        ProcStore("-1", SettleState);
        Op(5);
        const std::string header = ProcFetch(HostRecord);
        Step(&header);
    }

    std::string TurnoverFile() { return test::ReadFile(dir.file("NORVALEX.TRN")); }

    // xxd's dump of the bytes.
    std::string Xxd(const std::string& bytes) {
        const std::string path = dir.file("block.bin");
        test::WriteFile(path, bytes);
        std::string out;
        if (FILE* p = popen(("xxd " + path).c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
};

TEST_F(Turnover, FileAndBlocksOfAFixtureBatch) {
    const std::vector<std::string> blocks = Settle();
    const std::string file = TurnoverFile();
    EXPECT_EQ(file, TurnoverExportFixture("turnover.golden"));
    const std::vector<std::string> lines = platform::SplitLines(file);
    ASSERT_EQ(lines.size(), 8u);
    ASSERT_EQ(blocks.size(), lines.size() + 5);
    // The opening block, the file header, every line, the end block, the
    // closing header and the final block.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(blocks[2 + i], lines[i]) << i;
    const std::string controls =
        Xxd(blocks[0]) + Xxd(blocks[1]) + Xxd(blocks[10]) + Xxd(blocks[11]) + Xxd(blocks[12]);
    EXPECT_EQ(controls, TurnoverExportFixture("turnover_blocks.xxd"));
}

// Positions of the records, as the host reads them.
TEST_F(Turnover, RecordLayouts) {
    Settle();
    const std::vector<std::string> lines = platform::SplitLines(TurnoverFile());
    ASSERT_EQ(lines.size(), 8u);
    struct Case {
        size_t line;
        int position;
        int width;
        std::string expected;
    } cases[] = {
        {0, 1, 4, "UMS0"},
        {0, 5, 2, "42"},
        {0, 7, 6, "310305"},
        {0, 13, 6, "140709"},
        {0, 19, 3, "978"},
        {0, 22, 10, "1234567890"},
        {0, 32, 2, "31"},
        {0, 34, 4, "0007"},
        {0, 38, 1, "M"},
        {0, 39, 18, "000007000002000003"},
        {0, 57, 15, "000000000004500"},
        {0, 72, 15, "000000000006550"},
        {0, 87, 16, "+000000000011050"},
        {0, 103, 26, "NORVALEX CORNER STOR      "},
        {1, 1, 3, "CEB"},
        {1, 4, 19, "4111111111111111   "},
        {1, 23, 6, "310301"},
        {1, 29, 12, "000000001000"},
        {1, 41, 9, "000000101"},
        {1, 50, 6, "A00101"},
        {1, 56, 4, "00  "},
        {1, 60, 5, "62701"},
        {1, 65, 30, "KASSE 1" + std::string(23, ' ')},
        {1, 95, 34, "INV-101" + std::string(27, ' ')},
        {2, 56, 2, "00"},
        {3, 56, 2, "10"},
        {4, 1, 16, "CPN001000003MERC"},
        {4, 13, 16, "MERCHANT0000001 "},
        {4, 29, 13, "0007001310305"},
        {4, 42, 19, "0000000000065505411"},
        {5, 1, 12, "DPN002000002"},
        {6, 1, 3, "DEB"},
        {6, 29, 12, "000000002000"},
        {7, 4, 19, "4111111111111111   "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines[c.line].size(), 128u) << c.line;
        EXPECT_EQ(
            lines[c.line].substr(static_cast<size_t>(c.position - 1), static_cast<size_t>(c.width)),
            c.expected)
            << "line " << c.line << " position " << c.position;
    }
}

TEST_F(Turnover, OnlineTotalsWriteNoFile) {
    MerchantG('Y');
    ProcStoreNum(0, SettleRecordNo);
    EXPECT_EQ(Op(5), "");
    EXPECT_EQ(ProcFetch(HostRecord), "X");
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 1);
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), -1);
    Load(kBatch[0]);
    EXPECT_EQ(Op(18), "");
    EXPECT_EQ(ProcFetch(HostRecord), "X");
    ProcStore("HEADER", SettleHeader);
    ProcStore("-1", SettleState);
    EXPECT_EQ(Step(nullptr), "1");
    EXPECT_EQ(ProcFetch(HostRecord), "HEADER");
    EXPECT_EQ(ProcFetch(SettleState), "0");
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEX.TRN")));
}

TEST_F(Turnover, EmptyBatchSendsNothing) {
    ProcStore("0", BatchSaleCount);
    ProcStore("0", TotalsCount);
    ProcStore("-12345", BatchTotalAmount);
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore("-1", SettleState);
    Op(5);
    const std::string header = ProcFetch(HostRecord);
    EXPECT_EQ(header.substr(38, 6), "000001");
    EXPECT_EQ(header.substr(86, 16), "-000000000012345");
    Step(&header);
    // No trailer: the transfer starts with the opening block.
    EXPECT_EQ(Step(nullptr), "-0");
    EXPECT_EQ(ProcFetch(HostRecord).substr(0, 4), std::string("\x01\x02\x00\x80", 4));
    EXPECT_EQ(platform::SplitLines(TurnoverFile()).size(), 1u);
}

// A setup item too short for the header leaves its places blank; nothing
// after them moves.
TEST_F(Turnover, ShortSetupItemKeepsTheHeaderLayout) {
    ProcStore("12345NG", ResultText);
    KeyedText(-2, 0);
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore("-1", SettleState);
    Op(5);
    const std::string header = ProcFetch(HostRecord);
    ASSERT_EQ(header.size(), 128u);
    EXPECT_EQ(header.substr(18, 13), "   12345NG   ");
    EXPECT_EQ(header.substr(33, 5), "0007M");
    EXPECT_EQ(header.substr(38, 6), "000007");
}

TEST_F(Turnover, ByteCountInTheFileHeader) {
    StartEmpty();
    const std::string big(70000 - 128, 'x');
    Step(&big);
    Step(nullptr);  // opening block
    Step(nullptr);  // file header
    const std::string block = ProcFetch(HostRecord);
    ASSERT_EQ(block.size(), 88u);
    EXPECT_EQ(block.substr(49, 4), std::string("\x00\x01\x11\x70", 4));
    EXPECT_EQ(ProcFetch(SettleHeader), block);
}

// A block still waiting in the settlement's buffer is answered again and
// the transfer does not move on.
TEST_F(Turnover, WaitingBlockKeepsTheState) {
    StartEmpty();
    Step(nullptr);
    const std::string opening = ProcFetch(HostRecord);
    EXPECT_EQ(Step(&opening), "-0");
    EXPECT_EQ(ProcFetch(HostRecord), opening);
    EXPECT_EQ(ProcFetch(SettleState), "1");
}

TEST_F(Turnover, LineItemsInBothPasses) {
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore("-1", SettleState);
    Op(5);
    Load(kBatch[0]);
    ProcStore("P1", RequestText);
    EXPECT_EQ(Op(18), "");
    const std::string record = ProcFetch(HostRecord);
    EXPECT_EQ(record.size(), 138u);
    EXPECT_EQ(record.substr(0, 12), "EP2000000101");
    Load(kBatch[1]);  // a refund: the sales' pass leaves it out
    EXPECT_EQ(Op(18), "");
    EXPECT_EQ(ProcFetch(HostRecord), "~");
}

}  // namespace

namespace {

// The turnover holds full card numbers: its file is readable by its owner
// only, also when a file of an earlier run stood there open to all, and it
// leaves the disk once the host answered the last block. An answer to any
// earlier block leaves it where it is.
TEST_F(Turnover, FileIsOwnerOnlyAndLeavesOnceTheHostHasIt) {
    test::WriteFile(dir.file("NORVALEX.TRN"), "old\r\n");
    std::filesystem::permissions(dir.file("NORVALEX.TRN"), std::filesystem::perms(0644));
    const std::vector<std::string> blocks = Settle();
    ASSERT_FALSE(blocks.empty());
    ASSERT_TRUE(std::filesystem::exists(dir.file("NORVALEX.TRN")));
    EXPECT_EQ(std::filesystem::status(dir.file("NORVALEX.TRN")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(TurnoverFile().find("old"), std::string::npos);

    struct Case {
        const char* name;
        int settleFlag;  // 2: the answer is the one to the last block
        bool removed;
    } cases[] = {{"answer to a block on the way", 1, false}, {"answer to the last block", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.settleFlag, SettleFlag);
        ProcStore(std::string("\x02\x02\xFF\x00", 4), ResponseText);
        Op(33);
        EXPECT_EQ(std::filesystem::exists(dir.file("NORVALEX.TRN")), !c.removed);
    }
}

// A turnover file that cannot be made (the data directory's name leads
// through a plain file) or read back refuses the settlement: the settlement
// is told to stop (slot 281 cleared) instead of sending a part of the
// turnover, or none, as if it were all, and the log says why.
TEST_F(Turnover, FileThatCannotBeOpenedRefusesTheSettlement) {
    ProcStoreNum(1, DebugMode);
    test::WriteFile(dir.file("blocked"), "x");
    ProcStore(dir.file("blocked") + "/NORVALEX.", DataPath);
    ProcStoreNum(-1, SettleGoOn);
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore("-1", SettleState);
    // The engine log goes to standard error here.
    testing::internal::CaptureStderr();
    Op(5);
    const std::string header = ProcFetch(HostRecord);
    EXPECT_EQ(Step(&header), "0");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    EXPECT_EQ(ProcFetch(SettleState), "0");
    EXPECT_NE(log.find("Turnover file not opened"), std::string::npos) << log;
    EXPECT_NE(log.find("Settlement refused: turnover file not available"), std::string::npos)
        << log;
}

// The disk is full for the turnover file once its header and first detail
// are in: the file that lost its other records is not put in place and the
// settlement is refused when the collecting ends, before a block of it goes
// to the host; no file stands under its name or beside it.
TEST_F(Turnover, AFileThatLostARecordRefusesTheSettlement) {
    test::FullDeviceAtWrite::Arm(dir.file("NORVALEX.TRN"), 2);
    ProcStoreNum(-1, SettleGoOn);
    Collect();
    test::FullDeviceAtWrite::Disarm();
    EXPECT_TRUE(test::FullDeviceAtWrite::Done());
    EXPECT_EQ(Step(nullptr), "0");
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    EXPECT_EQ(ProcFetch(SettleState), "0");
    EXPECT_EQ(ProcFetch(HostRecord), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEX.TRN")));
    EXPECT_TRUE(test::FilesBeside(dir.file("NORVALEX.TRN")).empty());
}

}  // namespace
