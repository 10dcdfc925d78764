// Processor "y": the reversal on link mode 2, the settlement header, detail
// and closing messages, the keeping of the settlement reply, the batch count
// correction and the answer to the settings reader.
#include "batch/batch.h"
#include "core/amount_totals.h"
#include "hosts/fieldsep_a/proc79.h"
#include "peers/hosts/fs_host_proc79.h"
#include "support/fake_processor.h"
#include "test_proc79_support.h"

namespace {

using namespace nvx;
using namespace proc79_test;

const std::string kProc79SettleApproval =
    peers::Proc79Approval("A12345", "030305100509", 'Y', "000017");

class Proc79Settle : public Proc79Test {
  protected:
    void SetUp() override {
        Proc79Test::SetUp();
        ProcStore("..", DecimalChar);
        ProcStore("03-05-2003", CurrentDate);
        ProcStoreNum(-1, SettleRecordNo);
        // The settlement operations reach the settlement processor's module.
        ProcStoreNum('y', SettleProcessorCode);
    }
};

// The header message: type 920 in the header, the batch's count and total
// in the record, which is also kept as the settlement header; the block size
// makes every record go out on its own.
TEST_F(Proc79Settle, HeaderRecordCarriesCountAndTotal) {
    struct Case {
        int32_t industry;
        int32_t cardParse;
        int32_t idFlag;
        const char* addendum;
        std::string setup;
        std::string header;
        int32_t firstMessageFlag;
    };
    const Case cases[] = {
        {1, 0, -1, "", kSetup, "  MERCH1920TERM0G42", 0},
        {3, 0, 0, "", kSetup, "  MERCH1920TERM0G42", 0},
        {2, 0, 0, " 5", kSetup, "  MERCH1920TERM0I42", 0},
        {2, -1, 0, " 5", kSetupFlagY, "  MERCH1920TERM0MY2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.cardParse, CardParseResult);
        ProcStoreNum(c.idFlag, AvsRequested);
        ProcStore(c.addendum, AddendumSetupText);
        ProcStore(c.setup, MerchantIdText);
        ProcStore("HDR" + kFs, MessageHeader);
        ProcStore("3", TotalsCount);
        ProcStore("12345", BatchTotalAmount);
        const std::string record = "000017" + kFs + "3" + kFs + "12345" + kFs + "000";
        EXPECT_EQ(Op(5), record);
        EXPECT_EQ(ProcFetch(HostRecord), record);
        EXPECT_EQ(ProcFetch(SettleHeader), record);
        EXPECT_EQ(ProcFetch(MessageHeader), c.header + "HDR" + kFs);
        EXPECT_EQ(ProcFetchNum(SettleBlockSize), 15);
        EXPECT_EQ(ProcFetchNum(CaptureMode), c.firstMessageFlag);
    }
}

// The detail record of one stored transaction.
TEST_F(Proc79Settle, DetailRecordOfAStoredTransaction) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t link;
        int32_t industry;
        const char* addendum;
        const char* stored;  // StoredApprovalText
        const char* status;  // TxnStatus
        int32_t postalField;
        std::string before;  // the working record handed in
        std::string lead;    // what goes before the card
        std::string indicator;
        std::string order;
    };
    const Case cases[] = {
        {"sale", 1, 0, 1, "", "A12345Y", "V", 3, "",
         "000017" + kRs + "5" + "0303" + "1005" + "0" + "1YV" + "N", "000000000000", ""},
        {"sale, no address field", 1, 0, 1, "", "A12345Y", "A", -1, "",
         "000017" + kRs + "503031005" + "01Y " + "@", "000000000000", ""},
        {"short approval", 1, 0, 1, "", "A1", "A", 3, "",
         "000017" + kRs + "503031005" + "01  " + "@", "000000000000", ""},
        {"force", 4, 0, 1, "", "A12345Y", "A", 3, "", "000017" + kRs + "603051005" + "09Y " + "N",
         "000000000000", ""},
        {"return", 3, 0, 4, "", "A12345Y", "A", 3, "", "000017" + kRs + "503051005" + "0EY " + "N",
         "100000000000", ""},
        {"mail order", 2, 0, 2, " 7", "A12345 ", "A", -1, "",
         "000017" + kRs + "203051005" + "0  " + "N", "*70000000000", "004ORDER 77         "},
        {"link 2", 1, 2, 1, "", "A12345Y", "A", 3, "", "000017" + kRs + "303031005" + "01Y " + "A",
         "000000000000", ""},
        {"link 2 force", 4, 2, 1, "", "A12345Y", "A", 3, "",
         "000017" + kRs + "403051005" + "0Y " + "A", "000000000000", ""},
        {"appended", 1, 0, 1, "", "A12345Y", "A", 3, "PRIOR",
         "PRIOR" + kRs + "503031005" + "01Y " + "N", "000000000000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStore(c.addendum, AddendumSetupText);
        ProcStore(c.stored, StoredApprovalText);
        ProcStore(c.status, TxnStatus);
        ProcStoreNum(c.postalField, AvsPostalField);
        ProcStore(kProc79SettleApproval, ResponseText);
        ProcStore("03-05-2003", TxnDate);
        ProcStore("10:05:31", TxnTime);
        ProcStore(" 4", SettleRecordNo);
        ProcStore("7500", TxnAmount);
        ProcStore("800", StoredSecondValue);
        ProcStore("EXTRA", PS2000Data);
        ProcStore("ORDER 77", SummaryE02);
        PutField("4111111111111111", 0);
        PutField("1230", 1);
        ProcStoreNum(0, AccountField);
        ProcStoreNum(1, ExpiryField);
        ProcStore(c.before, HostRecord);
        Op(18);
        EXPECT_EQ(ProcFetch(HostRecord), c.lead + "4111111111111111=1230" + kFs + "4" + kFs +
                                             LeftText(c.stored, 6) + kFs + c.indicator + kFs +
                                             "7500" + kFs + "800" + kFs + "EXTRA" + kFs + c.order);
    }
}

// The message type at header position 10 and what goes with it.
TEST_F(Proc79Settle, ClosingStepSetsTheMessageType) {
    struct Case {
        const char* name;
        int32_t empty;
        int32_t recordNo;
        int32_t firstMessageFlag;
        char digit;
        int32_t recordNoAfter;
        std::string recordAfter;
    };
    const std::string trailer = "000017" + kFs + "0305" + kFs + "5" + kFs + "11000" + kFs + "12345";
    const Case cases[] = {
        {"header not sent yet", -1, -1, 0, '2', 0, "HEADERREC"},
        {"trailer", -1, 3, 0, '6', 3, trailer},
        {"first record", 0, -1, 0, '2', 0, "WORK"},
        {"first record, flag Y", 0, -1, -1, '0', -1, "WORK"},
        {"detail", 0, 2, 0, '4', 2, "WORK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore("  MERCH1920TERM0G42HDR" + kFs, MessageHeader);
        ProcStore("HEADERREC", SettleHeader);
        ProcStore("WORK", HostRecord);
        ProcStoreNum(c.empty, SettleTextEmpty);
        ProcStoreNum(c.recordNo, SettleRecordNo);
        ProcStoreNum(c.firstMessageFlag, CaptureMode);
        ProcStore("1", SettleState);
        ProcStore("12000", TotalsNetAmount);
        ProcStore("1000", TotalsSubAmount);
        ProcStore("12345", BatchTotalAmount);
        EXPECT_EQ(Op(19), "");
        EXPECT_EQ(ProcFetch(MessageHeader),
                  "  MERCH19" + std::string(1, c.digit) + "0TERM0G42HDR" + kFs);
        EXPECT_EQ(ProcFetchNum(SettleRecordNo), c.recordNoAfter);
        EXPECT_EQ(ProcFetch(HostRecord), c.recordAfter);
        EXPECT_EQ(ProcFetch(SettleState), c.digit == '6' ? "0" : "1");
    }
}

// The host's approved settlement reply is kept beside the merchant's
// sequence number; a short or refused one is not.
TEST_F(Proc79Settle, SettlementReplyIsKeptWhenApproved) {
    struct Case {
        std::string reply;
        int32_t authOk;
        bool kept;
    };
    const Case cases[] = {
        {"OK BATCH ACCEPTED 12345", 0, false},
        {"OK SHORT", -1, false},
        {"OK BATCH ACCEPTED 12345", -1, true},
    };
    ProcStore(dir.path() + "/NORVALE", BatchBase);
    ProcStore("CV", MerchantLetters);
    ProcStoreNum(1, MerchantIndex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.authOk, AuthOK);
        EXPECT_EQ(Op(33), "");
        std::string number = "V", second;
        SeqNumberFile(number, second, 0);
        EXPECT_EQ(second, c.kept ? c.reply : "");
        // The peek gives the next number: the kept reply advanced it by one.
        EXPECT_EQ(TextToNum(number), c.kept ? 2 : 1);
    }
}

// The transaction count of the batch adds the sales, status and voice
// counts of both code groups and takes off returns and voids.
TEST_F(Proc79Settle, CountCorrectionOfTheBatchTotals) {
    const std::string keys = std::string("1234567RTOA8NSVIFGP") + "abcdefghijklmnopqrs";
    ProcStore(keys, TotalsKeyTable);
    const std::pair<char, const char*> counts[] = {{'2', "4"},  {'S', "1"}, {'V', "2"},
                                                   {'R', "1"},  {'7', "3"}, {'1', "100"},
                                                   {'b', "10"}, {'h', "5"}};
    for (const auto& [key, n] : counts) {
        std::string amount = n;
        AmountTotals(kAddTotal, 20, key, amount);
    }
    ProcStore("7", BatchSaleCount);
    EXPECT_EQ(Op(38), "");
    EXPECT_EQ(ProcFetch(TotalsCount), "15");
}

TEST_F(Proc79Settle, SettingsReaderLetter) {
    struct Case {
        int32_t merchant;
        const char* header4;
        const char* header5;
        int32_t install;
        std::string result;
    };
    const Case cases[] = {
        {5, "H", "H", 'y', " 67"},
        {5, "H", "X", 'y', ""},
        {4, "H", "H", 'y', ""},
        {5, "H", "H", '^', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merchant);
        ProcStoreNum(c.merchant, MerchantIndex);
        test::SetKeyedText(4, 4, c.header4);
        test::SetKeyedText(4, 5, c.header5);
        ProcStoreNum(c.install, InstallCode1);
        EXPECT_EQ(Op(35), c.result);
    }
}

// Reversal on link mode 2: an approved authorization is followed by a
// reversal message built from its reply; the host's confirmation of the
// reversal keeps the authorization's reply, anything else withdraws the
// approval. Other link modes leave the reversal to the exchange.
class Proc79Reversal : public Proc79Settle {
  protected:
    // An authorization on the link mode: the opening request call (which
    // remembers the line flag) and the reply parsing (which remembers the
    // link mode).
    void Authorize(int32_t link, const char* lineFlag) {
        ProcStoreNum(link, LinkMode);
        ProcStore(lineFlag, KeepLineOpenFlag);
        ProcStore("0", LastOnLineFlag);
        BuildRequest("01", "HDR", {});
        ProcStore(kProc79SettleApproval, ResponseText);
        ProcStoreNum(-1, AuthOK);
        Op(3);
    }
};

TEST_F(Proc79Reversal, OtherLinkModesLeaveItToTheExchange) {
    for (int32_t link : {0, 1}) {
        SCOPED_TRACE(link);
        Authorize(link, "0");
        ProcStoreNum(0, AuthorizeOKStore);
        EXPECT_EQ(Op(20), "~");
        ProcStoreNum(-1, AuthorizeOKStore);
        EXPECT_EQ(Op(20), "");
        EXPECT_EQ(ProcFetch(ResponseText), kProc79SettleApproval);
    }
}

TEST_F(Proc79Reversal, ApprovedAuthorizationIsReversedAndTheHostDecides) {
    struct Case {
        std::string hostWord;
        int32_t approvalAfter;
        std::string shown;
    };
    const Case cases[] = {
        {"OK", -1, kProc79SettleApproval},
        {"NOT OK", 0, "Communication error"},
        {"", 0, "Communication error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostWord);
        Authorize(2, "0");
        EXPECT_EQ(ProcFetch(KeepLineOpenFlag), "-1");
        const std::string header = ProcFetch(MessageHeader);
        ProcStoreNum(-1, AuthorizeOKStore);
        ProcStore("APPROVED", AnswerText);
        ProcStore("x", AnswerFlag);
        EXPECT_EQ(Op(20), "~~");
        EXPECT_EQ(ProcFetch(KeepLineOpenFlag), "0");
        EXPECT_EQ(ProcFetch(MessageHeader), "EC" + MidText(header, 14, 23));
        EXPECT_EQ(ProcFetch(HostRecord), MidText(kProc79SettleApproval, 10, 12) + kFs + "75.00" +
                                             kFs + RightText(kProc79SettleApproval, 8));
        EXPECT_EQ(ProcFetch(AnswerText), "");
        EXPECT_EQ(ProcFetch(AnswerFlag), "");
        EXPECT_EQ(ProcFetch(ResponseText), "");
        // The host's word on the reversal.
        ProcStore(c.hostWord, ResponseText);
        EXPECT_EQ(Op(20), "");
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), c.approvalAfter);
        EXPECT_EQ(ProcFetch(ResponseText), c.shown);
    }
}

TEST_F(Proc79Reversal, DeclinedAuthorizationOnlyGivesTheLineBack) {
    Authorize(2, "0");
    EXPECT_EQ(ProcFetch(KeepLineOpenFlag), "-1");
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore("REPLY", HostRecord);
    EXPECT_EQ(Op(20), "");
    EXPECT_EQ(ProcFetch(KeepLineOpenFlag), "0");
    EXPECT_EQ(ProcFetch(HostRecord), "REPLY");
    EXPECT_EQ(ProcFetch(ResponseText), kProc79SettleApproval);
}

// A reversal prepared but never answered (the line failed before the host's
// word came) does not reach into the next sale: its request starts the
// module afresh, so that sale's own approval is neither withdrawn nor
// replaced by the reversed authorization's reply.
TEST_F(Proc79Reversal, UnansweredReversalDoesNotReachTheNextSale) {
    Authorize(2, "0");
    ProcStoreNum(-1, AuthorizeOKStore);
    ASSERT_EQ(Op(20), "~~");
    // No answer to the reversal; the next sale is built and approved.
    const std::string nextReply = "NEXTAPPROVAL" + kProc79SettleApproval.substr(12);
    Authorize(2, "0");
    ProcStore(nextReply, ResponseText);
    ProcStoreNum(-1, AuthorizeOKStore);
    // Its own reversal check prepares a reversal of this sale, built from
    // this sale's reply, not a judgement of the old one.
    EXPECT_EQ(Op(20), "~~");
    EXPECT_EQ(ProcFetch(HostRecord),
              MidText(nextReply, 10, 12) + kFs + "75.00" + kFs + RightText(nextReply, 8));
    ProcStore("OK", ResponseText);
    EXPECT_EQ(Op(20), "");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    EXPECT_EQ(ProcFetch(ResponseText), nextReply);
}

}  // namespace
