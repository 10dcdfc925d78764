// Module 4's batch upload, each operation run through the dispatcher on the
// slots the settlement program and the batch cursor leave: the industry
// record of operation 31, the header's block size, the capture format's
// signature pieces, record count and line items, and the field-separated
// detail's "S" groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/visa_mod4/proc10.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

const std::string kBatchRecordFs(1, '\x1c');

class Module4Batch : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('4', ProcessorCode);
        ProcStoreNum('4', SettleProcessorCode);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(1, CardParseResult);
        ProcStore("C1", RequestText);
        ProcStore("11", MessageBody);
        ProcStore("MERCHANT0000000001", MerchantIdText);
        ProcStore("1-217-555-0100", MerchantPhone);
        ProcStore("4111111111111111", CardRouting);
        ProcStore("1230", SettleExpiry);
        ProcStore("03-05-2003", TxnDate);
        ProcStore("10:05:09", TxnTime);
        ProcStore("000017", SequenceNumber);
        ProcStore("7500", TxnAmount);
        ProcStore("7500", RequestTotal);
        ProcStore("123456", StoredApprovalText);
        ProcStore("1" + kBatchRecordFs + "AP123456", ResponseText);
        ProcStoreNum(1, SettleRecordNo);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static void Capture() { ProcStoreNum(1, CAPendingSwitch); }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(HostRecord);
    }
    // The addenda the last main record queued, each without its end mark.
    static std::vector<std::string> Addenda() {
        std::vector<std::string> out;
        const std::string q = ProcFetch(SendQueue);
        size_t at = 0;
        for (size_t end; (end = q.find('\xff', at)) != std::string::npos; at = end + 1)
            out.push_back(q.substr(at, end - at));
        EXPECT_EQ(at, q.size()) << "an addendum without its end mark";
        return out;
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};
};

// The industry record of classes 2 and 4 (operation 31, slot 20): the
// entry-3 "CN" mark at 30 and the entry-0 "CN" mark at 78 of class 4, the
// class-2 record with the phone's digits and the reference.
TEST_F(Module4Batch, IndustryRecordByClassAndEntry) {
    struct Case {
        const char* name;
        int32_t industry, entry;
        const char* code;
        size_t at;  // 1-based
        const char* want;
    };
    const Case cases[] = {
        {"class 4, entry 3, CN", 4, 3, "CN", 30, "2"},
        {"class 4, entry 3, sale", 4, 3, "C1", 30, "1"},
        {"class 4, entry 0, CN", 4, 0, "CN", 78, "1"},
        {"class 4, entry 0, sale", 4, 0, "C1", 78, "0"},
        {"class 4, entry 0: no mark at 30", 4, 0, "CN", 30, " "},
        {"class 2: 361 and the phone's digits", 2, 0, "C1", 1, "3612175550100"},
        {"class 2: its tail", 2, 0, "C1", 30, "20000Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.entry, MerchantIndex);
        ProcStore(c.code, RequestText);
        ProcStore("", SummaryZip);
        Op(31);
        const std::string r = ProcFetch(SummaryZip);
        EXPECT_EQ(r.size(), c.industry == 2 ? 35u : 78u);
        EXPECT_EQ(r.substr(c.at - 1, std::string(c.want).size()), c.want) << r;
    }
}

// Operation 5: "@@@@" FS "98" and a block of 500 in the field-separated
// format; the capture header is a block of its own. RER "Y" leaves the
// block size alone; an addendum setup text makes it 10.
TEST_F(Module4Batch, HeaderAndBlockSize) {
    struct Case {
        const char* name;
        bool capture;
        const char* rer;
        const char* addendum;
        std::string header;
        int32_t size;
    };
    const Case cases[] = {
        {"field-separated", false, "", "", "@@@@" + kBatchRecordFs + "98", 500},
        {"field-separated, addendum text 00", false, "", "00", "@@@@" + kBatchRecordFs + "98", 10},
        {"field-separated, RER Y", false, "Y", "00", "@@@@" + kBatchRecordFs + "98", 77},
        // 10:05 on 5 March 2003, the date as DateWithSlash gives it (YYMMDD).
        {"capture: the header alone", true, "", "",
         "1005"
         "030305"
         "98",
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.capture ? 1 : 0, CAPendingSwitch);
        PutField(c.rer[0] ? "<RER>" + std::string(c.rer) : std::string(), 0);
        ProcStore(c.addendum, AddendumSetupText);
        ProcStoreNum(77, SettleBlockSize);
        ProcStore("2", TotalsCount);
        ProcStore("13525", BatchTotalAmount);
        ProcStore("", HostRecord);
        EXPECT_EQ(Op(5), c.header);
        EXPECT_EQ(ProcFetchNum(SettleBlockSize), c.size);
    }
}

// A count the field-separated trailer cannot hold in its three places (or
// a total the capture trailer cannot hold in eight) builds no header: the
// settlement is refused before anything goes out.
TEST_F(Module4Batch, FiguresWiderThanTheTrailerBuildNoHeader) {
    struct Case {
        const char* name;
        bool capture;
        const char* count;
        const char* total;
        bool built;
    };
    const Case cases[] = {
        {"999 details", false, "999", "13525", true},
        {"1234 details", false, "1234", "13525", false},
        {"capture, 9999 details", true, "9999", "99999999", true},
        {"capture, total of 9 digits", true, "2", "100000000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.capture ? 1 : 0, CAPendingSwitch);
        ProcStore(c.count, TotalsCount);
        ProcStore(c.total, BatchTotalAmount);
        ProcStore("KEPT", HostRecord);
        EXPECT_EQ(Op(5) != "KEPT", c.built);
    }
}

// The capture format's signature: pieces of 230 characters, the block figure
// the number of pieces (460 characters: 02, 461: 03), each piece counted in
// the main record's record count.
TEST_F(Module4Batch, SignaturePiecesAndTheirCount) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
        const char* figure;
    };
    const Case cases[] = {{460, {230, 230}, "02"}, {461, {230, 230, 1}, "03"}, {10, {}, ""}};
    Capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ProcStore(std::string(c.length, 'x'), ReceiptBlock);
        const std::string main = Op(18);
        ASSERT_EQ(main.size(), 112u) << main;
        const std::vector<std::string> addenda = Addenda();
        ASSERT_EQ(addenda.size(), c.pieces.size());
        for (size_t i = 0; i < addenda.size(); ++i) {
            const std::string len = std::string(3 - std::to_string(c.pieces[i]).size(), '0') +
                                    std::to_string(c.pieces[i]);
            EXPECT_EQ(addenda[i].substr(0, 16),
                      "S01"
                      "0001"
                      "0"
                      "0"
                      "00" +
                          std::string(c.figure) + len);
            EXPECT_EQ(addenda[i].size(), 16 + c.pieces[i]);
        }
        const std::string count =
            std::string(c.pieces.size() < 10 ? "0" : "") + std::to_string(c.pieces.size());
        EXPECT_EQ(main.substr(109, 2), count);
        EXPECT_EQ(main.substr(111, 1), "N");  // slot 26 nonzero
    }
}

// The record count is the number of records that follow the main record:
// a debit sends neither D01 nor AT1 and counts neither; a class-2 sale
// counts its D01 and AT1.
TEST_F(Module4Batch, RecordCountCountsTheRecordsBuilt) {
    struct Case {
        const char* name;
        int32_t kind;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {{"class-2 sale", 1, {"D01", "AT1"}}, {"class-2 debit", 2, {}}};
    Capture();
    ProcStoreNum(2, IndustryClass);
    ProcStore("00", AddendumSetupText);
    ProcStore("", ReceiptBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.kind, PaymentType);
        const std::string main = Op(18);
        ASSERT_EQ(main.size(), 112u);
        std::vector<std::string> kinds;
        for (const std::string& a : Addenda()) kinds.push_back(a.substr(0, 3));
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(main.substr(109, 2), "0" + std::to_string(c.kinds.size()));
        EXPECT_EQ(main.substr(97, 1), c.kind == 2 ? "9" : "0");
    }
}

// The capture format's main record holds the amount with its cash back in
// eight places at 6-13 and a debit's cash back in five at 99-103. The
// widest of each fills its places; one cent more is named among the
// amounts the header reads the batch ahead with, where the record kept the
// lowest digits. A credit's main record carries no cash back of its own,
// and a line item's record neither amount.
TEST_F(Module4Batch, CaptureAmountsAtTheEdgeOfTheMainRecord) {
    struct Case {
        const char* name;
        int32_t kind;
        const char* request;
        const char* amount;
        const char* cashback;
        const char* main;   // 6-13 and 99-103; empty: refused
        const char* named;  // the place the refusal names
    };
    const Case cases[] = {
        {"widest amount", 2, "D1", "99999999", "", "9999999900000", ""},
        {"widest with the widest cash back", 2, "D1", "99900000", "99999", "9999999999999", ""},
        {"one cent more with cash back", 2, "D1", "99999999", "1", "", "(6-13)"},
        {"cash back one cent wider", 2, "D1", "7500", "100000", "", "(99-103)"},
        {"credit, no cash back place", 1, "C1", "7500", "100000", "0010750000000", ""},
        {"line item", 2, "P1", "100000000", "100000", "", ""},
    };
    Capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.kind, PaymentType);
        ProcStore(c.request, RequestText);
        ProcStore(c.amount, TxnAmount);
        ProcStore(c.cashback, CashbackAmount);
        std::string why;
        for (const hostrec::RecordAmount& a : mod4::CaptureAmounts())
            if (why.empty()) why = hostrec::TooWide(a.place, a.amount());
        if (*c.named != '\0') {
            EXPECT_NE(why.find(c.named), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(why, "");
        if (*c.main == '\0') continue;
        const std::string main = Op(18);
        ASSERT_EQ(main.size(), 112u) << main;
        EXPECT_EQ(main.substr(5, 8) + main.substr(98, 5), c.main);
    }
}

// Purchase-card line items after their main record: VP3 records numbered
// by the record number, the last one marked "1"; an MP2 amount of zeros
// goes as nine blanks with the flag "N".
TEST_F(Module4Batch, LineItemsFollowTheirMainRecord) {
    Capture();
    ProcStoreNum(3, PurchaseCardLevel);
    ProcStoreNum(1, PurchaseCardFlag);
    ProcStoreNum(5, FieldCount);
    PutField("3", 3);  // the line count: field count - 2
    ProcStore("", ReceiptBlock);
    const std::string main = Op(18);
    ASSERT_EQ(main.size(), 112u);
    // VP1 and VP2 of a purchase card at entry 0, then the three line items.
    EXPECT_EQ(main.substr(109, 2), "05");
    std::vector<std::string> items;
    for (int i = 0; i < 3; ++i) {
        ProcStore("P0", RequestText);
        ProcStore("", HostRecord);
        items.push_back(Op(18));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].substr(0, 7), "VP30001");
        EXPECT_EQ(items[i].back(), i == 2 ? '1' : '0');
    }
    // Entry 1: MP2.
    ProcStoreNum(1, MerchantIndex);
    ProcStore("C1", RequestText);
    Op(18);
    ProcStore("P0", RequestText);
    const std::string mp2 = Op(18);
    EXPECT_EQ(mp2.substr(0, 7), "MP20001");
    EXPECT_EQ(mp2.substr(7, 10), "N" + std::string(9, ' '));
}

// The field-separated detail: a reply of 16 characters or fewer gives no
// reply-derived text, so no "S" text; with slot 20 empty too there is no
// "S" group at all and the prefix's third character has no 8.
TEST_F(Module4Batch, FieldSeparatedDetailGroups) {
    struct Case {
        const char* name;
        int32_t industry;
        std::string reply;
        const char* zip;
        std::string body;  // from the prefix to the record number
    };
    // Swiped (slot 26 nonzero): "r", the account and the expiry joined by
    // "=", the expiry's halves swapped.
    const Case cases[] = {
        {"no groups", 1, "1" + kBatchRecordFs + "AP123456", "62701",
         "r@F@" + kBatchRecordFs + "11" + kBatchRecordFs + "7500" + kBatchRecordFs + "4111111111111111=3012" + kBatchRecordFs + "0305" + kBatchRecordFs +
             "123456" + kBatchRecordFs + "1"},
        {"class 2, S group without text", 2, "1" + kBatchRecordFs + "AP123456", "62701",
         "r@N@" + kBatchRecordFs + "12" + kBatchRecordFs + "7500" + kBatchRecordFs + "4111111111111111=3012" + kBatchRecordFs + "0305" + kBatchRecordFs +
             kBatchRecordFs + "123456" + kBatchRecordFs + "1"},
        {"class 2, nothing for the S group", 2, "1" + kBatchRecordFs + "AP123456", "",
         "r@F@" + kBatchRecordFs + "12" + kBatchRecordFs + "7500" + kBatchRecordFs + "4111111111111111=3012" + kBatchRecordFs + "0305" + kBatchRecordFs +
             "123456" + kBatchRecordFs + "1"},
        {"reply's date", 1, "1" + kBatchRecordFs + "AP123456" + kBatchRecordFs + "1231" + kBatchRecordFs, "",
         "r@F@" + kBatchRecordFs + "11" + kBatchRecordFs + "7500" + kBatchRecordFs + "4111111111111111=3012" + kBatchRecordFs + "1231" + kBatchRecordFs +
             "123456" + kBatchRecordFs + "1"},
    };
    ProcStoreNum(0, MerchantIndex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStore("11", MessageBody);
        ProcStore(c.reply, ResponseText);
        ProcStore(c.zip, SummaryZip);
        ProcStore("HEAD", HostRecord);
        EXPECT_EQ(Op(18), "HEAD" + kBatchRecordFs + c.body);
    }
}

}  // namespace
