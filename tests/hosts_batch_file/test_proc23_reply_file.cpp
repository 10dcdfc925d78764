// The file route of processors "A" and "9" on a started engine: the
// credit-request lines that batch transmit has the module append to the
// transmit file, checked by the batch-file host, whose reply file of "CTR"
// lines the module then matches against the batch records, stamping each
// answered record into the approved-batch file of letter "A" once.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "peers/hosts/batch_file/batch_file_host.h"
#include "support/file_contents.h"
#include "support/request_form.h"
#include "support/started_engine.h"
#include "support/stored_records.h"

namespace {

using namespace nvx;

struct BatchFileRecord {
    std::string reference;  // field 1
    std::string account;    // field 2
    std::string amount;
};

class BatchFileRoute : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The card merchants on processor "A"; the installation's text 3
        // carries the setup identifier, entry 3 the merchant text whose
        // characters 24-26 are the three-character code.
        test::SetInstallValue(File("NORVALEX.SET"), 3, "XX1234567890");
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","A","A","VISA","HEADER    001000NA","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 4,
            R"("MASTERCARD","","0","","","0","","","0","","","0","","","","A","A","MASTERCARD","HEADER    001000NA","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 6,
            R"("","","","","","","","","","","","","","","","A","A","","MER001ABCDEFGHIJAM54321840","","","")");
        StartOrFail("");
        ASSERT_EQ(ProcFetchNum(MerchantProcessor), 'A');
        ASSERT_EQ(KeyedText(4, 3), "XX1234567890");
        ASSERT_EQ(KeyedText(2, 3), "MER001ABCDEFGHIJAM54321840");
    }
    std::string Data(const std::string& name) const { return ProcFetch(DataPath) + name; }
    std::string Approved() const { return File(ProcFetch(BatchBase) + "A.000"); }

    // One credit request through operation 41, as batch transmit sends it.
    void CreditRequest(const std::string& account, const std::string& amount, const std::string& reference) {
        test::LayOutRequest({{reference, 99, "REF"},
                             {"", 99, "NTE"},
                             {account, 1, "ACT"},
                             {"3012", 2, "EXP"},
                             {amount, 3, "AMT"},
                             {"", 99, "XTR"}});
        ProcStore(GetFieldAmount(4), TxnAmount);
        ProcStore("VI", CardTypeCode);
        ProcStoreNum('1', FileRouteSelector);
        ProcStoreNum('A', ProcessorCode);
        DispatchProcessor(41);
    }

    // The batch file the reconciliation walks: request records with the
    // reference in field 1 and the account in field 2.
    void WriteBatch(const std::string& name, const std::vector<BatchFileRecord>& records) {
        std::string text;
        for (const auto& r : records)
            text += "\"C1\",\"\",\"" + r.reference + "\",\"" + r.account + "\",\"3012\",\"" + r.amount + "\"\r\n";
        test::WriteFile(name, text);
    }

    // Operation 42 called the way the batch-transmit program calls it: the
    // current record loaded, again and again while the answer is " 0", the
    // next record loaded after each matched one. The answers in order.
    std::vector<std::string> Reconcile(const std::string& batch, const std::string& reply, const std::string& work) {
        int32_t n = 0, failed = 0;
        OpenFileRetry(batch, OpenRead, n, failed);
        EXPECT_EQ(failed, 0);
        ProcStore(std::string(), RequestText);
        if (!EndOfFile(n)) SplitRequestFields(n, 0);
        ProcStore(reply, FileRouteInbound);
        ProcStore(work, FileRouteWork);
        ProcStoreNum(n, FileRouteBatchNo);
        std::vector<std::string> answers;
        for (int guard = 0; guard < 20; ++guard) {
            ProcStoreNum('A', ProcessorCode);
            DispatchProcessor(42);
            answers.push_back(ProcFetch(ResultText));
            if (answers.back() != " 0") break;
            ProcStore(std::string(), RequestText);
            if (!EndOfFile(n)) SplitRequestFields(n, 0);
        }
        CloseFileNo(n);
        std::string none;
        int32_t f = 0;
        ReadFileLine(std::string(), f, none);
        return answers;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_F(BatchFileRoute, CreditRequestLinesPassTheHostsCheck) {
    const std::string transmit = Data(MessageText(501));
    std::filesystem::remove(transmit);
    CreditRequest("4111111111111111", "12.34", "INV1");
    CreditRequest("5555555555554444", "20.00", "");
    // A selector other than "1" writes nothing.
    ProcStoreNum('A', FileRouteSelector);
    ProcStoreNum('A', ProcessorCode);
    DispatchProcessor(41);
    const std::string text = test::ReadFile(transmit);
    EXPECT_EQ(Lines(text).size(), 2u) << text;
    peers::DeviationLog log;
    const auto requests = peers::CheckCreditRequests(text, false, "1234567890", log);
    EXPECT_EQ(log.Count(), 0) << log.Shown();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].account, "4111111111111111");
    EXPECT_EQ(requests[0].amount, "00001234");
    EXPECT_EQ(requests[1].amount, "00002000");
    // Keyed without the extra field: entry digit "0", nine zeros; the
    // reference is the expiry and field 0.
    EXPECT_EQ(Lines(text)[0], "CRQ3012INV1/005" "1234567890" "/06VI4111111111111111/3012000000000/00001234840\r");
}

// The credit-request line holds the amount in eight places. The file route
// takes the amount the record's form kept, at most 999,999.99, which fits:
// the check is proven at the operation. The widest goes whole; one cent
// more writes no line and stops the run, as a line that cannot be written
// does, where the line used to ask the host for 0.00.
TEST_F(BatchFileRoute, CreditRequestAmountAtTheEdgeOfItsEightPlaces) {
    const std::string transmit = Data(MessageText(501));
    std::filesystem::remove(transmit);
    ProcStoreNum(-1, SettleGoOn);
    CreditRequest("4111111111111111", "999999.99", "INV1");
    EXPECT_EQ(ProcFetchNum(SettleGoOn), -1);
    CreditRequest("4111111111111111", "1000000.00", "INV2");
    EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
    const std::string text = test::ReadFile(transmit);
    ASSERT_EQ(Lines(text).size(), 1u) << text;
    EXPECT_EQ(Lines(text)[0],
              "CRQ3012INV1/005"
              "1234567890"
              "/06VI4111111111111111/3012000000000/99999999840\r");
    peers::DeviationLog log;
    const auto requests = peers::CheckCreditRequests(text, false, "1234567890", log);
    EXPECT_EQ(log.Count(), 0) << log.Shown();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].amount, "99999999");
}

TEST_F(BatchFileRoute, ReplyLinesStampTheirRecordsOnceAndARerunAddsNothing) {
    const std::string batch = Data("BATCH.TST"), reply = Data("RCV"), work = Data("WORK.TST");
    WriteBatch(batch, {{"", "4111111111111111", "12.34"},
                       {"", "5555555555554444", "20.00"},
                       {"", "4012888888881881", "5.00"}});
    peers::CreditRequest second{"", "5555555555554444", "00002000", true};
    peers::CreditRequest third{"", "4012888888881881", "00000500", false};
    // The host's account carries leading zeros, which the match drops.
    third.account = "000" + third.account;
    test::WriteFile(reply, peers::CtrLine(second, false, "840", "AP1234") + "\r\n" +
                               peers::CtrLine(third, false, "840", "NOPE01") + "\r\n");
    std::filesystem::remove(Approved());
    EXPECT_EQ(Reconcile(batch, reply, work), (std::vector<std::string>{" 0", " 0", "-1"}));
    // Stored as every transaction's record is: the accounts scrambled.
    EXPECT_EQ(test::ReadFile(Approved()).find("5555555555554444"), std::string::npos);
    const std::vector<std::string> stamped = Lines(test::ClearFormBatch(test::ReadFile(Approved())));
    // Each record with its extension line.
    ASSERT_EQ(stamped.size(), 4u) << test::ReadFile(Approved());
    EXPECT_NE(stamped[0].find("5555555555554444"), std::string::npos);
    EXPECT_NE(stamped[1].find("\"A00002000\""), std::string::npos) << stamped[1];
    EXPECT_NE(stamped[1].find("\"0AP1234Z\""), std::string::npos) << stamped[1];
    EXPECT_NE(stamped[2].find("4012888888881881"), std::string::npos);
    EXPECT_NE(stamped[3].find("\"N00000500\""), std::string::npos) << stamped[3];
    // The record passed over waits in the work file.
    EXPECT_EQ(Lines(test::ReadFile(work)).size(), 1u);
    EXPECT_NE(test::ReadFile(work).find("4111111111111111"), std::string::npos);

    // The program keeps the work file as the batch of the next run: the
    // same reply file again stamps nothing.
    std::filesystem::rename(work, batch);
    const std::string before = test::ReadFile(Approved());
    EXPECT_EQ(Reconcile(batch, reply, work), (std::vector<std::string>{"-1"}));
    EXPECT_EQ(test::ReadFile(Approved()), before);
    EXPECT_EQ(Lines(test::ReadFile(work)).size(), 1u);
}

TEST_F(BatchFileRoute, ReferenceVariantLeavesUnansweredRecordsInTheWorkFile) {
    ProcStoreNum(-1, PurchaseCardLevel);
    const std::string batch = Data("BATCH.TST"), reply = Data("RCV"), work = Data("WORK.TST");
    WriteBatch(batch, {{"REF000001", "4111111111111111", "12.34"}, {"REF000002", "5555555555554444", "20.00"}});
    peers::CreditRequest first{"REF000001", "4111111111111111", "00001234", true};
    test::WriteFile(reply, peers::CtrLine(first, true, "840", "AP0001") + "\r\n");
    std::filesystem::remove(Approved());
    EXPECT_EQ(Reconcile(batch, reply, work), (std::vector<std::string>{" 0", "-1"}));
    const std::vector<std::string> stamped = Lines(test::ReadFile(Approved()));
    ASSERT_EQ(stamped.size(), 2u);
    EXPECT_NE(stamped[0].find("REF000001"), std::string::npos);
    // The second record was never answered: it is not stamped from the
    // empty end of the file but kept for the next run.
    const std::vector<std::string> kept = Lines(test::ReadFile(work));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("REF000002"), std::string::npos);
}

TEST_F(BatchFileRoute, HostTextEntersTheBatchWithoutLineBreaks) {
    const std::string batch = Data("BATCH.TST"), reply = Data("RCV"), work = Data("WORK.TST");
    WriteBatch(batch, {{"", "4111111111111111", "12.34"}});
    // The approval code carries a CR and a NUL, the amount a quote.
    std::string line = "CTR" + std::string(20, ' ') + "0  4111111111111111/0000\"234 840A\r1" + std::string(1, '\0') +
                       "34 Z";
    test::WriteFile(reply, line + "\n");
    std::filesystem::remove(Approved());
    EXPECT_EQ(Reconcile(batch, reply, work), (std::vector<std::string>{" 0", "-1"}));
    const std::string approved = test::ReadFile(Approved());
    EXPECT_EQ(approved.find('\0'), std::string::npos);
    ASSERT_EQ(Lines(approved).size(), 2u) << approved;
    // The record reads back whole, its answer without the line breaks.
    int32_t n = 0, failed = 0;
    OpenFileRetry(Approved(), OpenRead, n, failed);
    ASSERT_EQ(failed, 0);
    SplitRequestFields(n, -1);
    CloseFileNo(n);
    EXPECT_EQ(GetField(2), "4111111111111111");
    EXPECT_EQ(ProcFetch(ResponseText), "0A134Z");
}

}  // namespace
