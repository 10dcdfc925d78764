// The batch cursor on a started engine: an open batch of stored sales,
// voids, declines, referrals and line-item records, walked the way the
// settlement program and the modules that build their own records walk it.
// Each call hands out the next transaction that belongs in the settlement,
// split into the request slots, and says whether it is the last one; the
// line items of a dropped sale go with it, those of a kept sale are handed
// out behind it; the record number counts the sales handed out.
#include <string>
#include <vector>

#include "core/tagged_fields.h"
#include "settlement_fixture.h"

namespace {

using namespace nvx;
using settle_test::SettlementTest;

// One stored transaction: its request line and its continuation line.
std::string Stored(const std::string& code, const std::string& account, const std::string& amount,
                   const std::string& answer, const std::string& status, const std::string& sequence) {
    std::string line = "\"" + code + "\",\"" + account + "\",\"3012\",\"" + amount + "\"";
    for (int i = 0; i < 18; ++i) line += ",\"\"";
    return line + "\r\n\"03-05-2003\",\"08:15:02\",\"" + answer + "\",\"" + status + "\",\"\",\"" + sequence +
           "\"\r\n";
}

// A line-item record that follows its sale.
std::string LineItem(const std::string& product) {
    return "\"P0\",\"" + product + "\",\"1\",\"1.00\"\r\n\"03-05-2003\",\"08:15:03\",\"\",\"\",\"\",\"\"\r\n";
}

struct HandedOut {
    std::string code;
    std::string amount;  // request field 2 (empty for a line item's)
    int32_t last = 0;    // the last-record flag
    int32_t recordNo = 0;
    bool operator==(const HandedOut&) const = default;
};

void PrintTo(const HandedOut& h, std::ostream* os) {
    *os << h.code << " " << h.amount << " last " << h.last << " no " << h.recordNo;
}

class BatchCursor : public SettlementTest {
  protected:
    // Walks the whole file as a caller does: open, next until no
    // transaction is left, close.
    std::vector<HandedOut> Walk(const std::string& batch) {
        test::WriteFile(File("CURSOR.000"), batch);
        ProcStore(File("CURSOR.000"), BatchFileName);
        ProcStoreNum(0, SettleRecordNo);
        int32_t request = 0;
        NextBatchTransaction(request);
        EXPECT_EQ(request, 0);
        EXPECT_EQ(ProcFetch(BatchOpenDate), "03-05-2003");
        std::vector<HandedOut> out;
        for (int guard = 0; guard < 20; ++guard) {
            request = 1;
            NextBatchTransaction(request);
            if (ProcFetchNum(FieldCount) == 0) {
                EXPECT_EQ(ProcFetchNum(BatchEnd), -1);
                break;
            }
            out.push_back({ProcFetch(RequestText), ProcFetch(RequestText) == "P0" ? "" : GetField(2),
                           ProcFetchNum(BatchEnd), ProcFetchNum(SettleRecordNo)});
        }
        request = 99;
        NextBatchTransaction(request);
        return out;
    }
};

TEST_F(BatchCursor, HandsOutTheKeptTransactionsEachWithItsLastFlag) {
    StartOrFail();
    const std::string batch = "\"03-05-2003\"\r\n" +
                              Stored("C1", "4111111111111111", "25.00", "APPROVED 100001", "A", "000001") +
                              LineItem("WIDGET") +
                              Stored("C1", "4012888888881881", "42.10", "APPROVED 100002", "V", "000002") +
                              LineItem("GADGET") +
                              Stored("C1", "4111111111111111", "8.99", "DECLINED 05", "D", "000003") +
                              Stored("C1", "4111111111111111", "9.50", "CALL ISSUER", "R", "000004") +
                              Stored("C1", "4012888888881881", "30.00", "APPROVED 100005", "A", "000005");
    const std::vector<HandedOut> want = {
        {"C1", "25.00", 0, 1},  // kept; more follow
        {"P0", "", 0, 1},       // its line item follows it, not counted
        {"C1", "30.00", -1, 2}, // the void with its line item, the decline and the referral are left out
    };
    EXPECT_EQ(Walk(batch), want);
}

// A batch without a transaction that belongs in the settlement, or with one
// only: the first call says at once that nothing is left, or hands the one
// out as the last.
TEST_F(BatchCursor, AnEmptyPassAndASingleTransaction) {
    StartOrFail();
    EXPECT_TRUE(Walk("\"03-05-2003\"\r\n" +
                     Stored("C1", "4111111111111111", "8.99", "DECLINED 05", "D", "000001"))
                    .empty());
    const std::vector<HandedOut> one = {{"C1", "12.00", -1, 1}};
    EXPECT_EQ(Walk("\"03-05-2003\"\r\n" +
                   Stored("C1", "4111111111111111", "12.00", "APPROVED 100001", "A", "000001")),
              one);
}

// A batch file that cannot be opened is reported to the caller, which then
// walks nothing.
TEST_F(BatchCursor, AMissingFileIsReportedAtTheOpen) {
    StartOrFail();
    ProcStore(File("NOSUCH.000"), BatchFileName);
    int32_t request = 0;
    NextBatchTransaction(request);
    EXPECT_EQ(request, -1);
}

}  // namespace
