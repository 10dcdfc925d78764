// Processor "r"'s settlement road and its small operations, run through the
// dispatcher with the slots the settlement driver and the other programs
// leave: the "*3" header, the detail record of a stored transaction, the
// record finish and the close, the host's answer to the close (with its
// request to send a record again) and the batch-record check.
#include <functional>

#include "batch/batch.h"
#include "hosts/fieldsep_a/proc72.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "test_proc72_support.h"

namespace {

using namespace nvx;
using rtest::R;
using rtest::Shown;

class ModuleRSettlement : public rtest::ModuleRTest {
  public:
    void SetUp() override {
        ModuleRTest::SetUp();
        ProcStoreNum(0, SettleEntry);
        test::SetKeyedText(4, 0, "TERM0001");
        ProcStore(R("TERM0001|"), MessageHeader);
        ProcStore("000004", SequenceNumber);
        ProcStore("1", SettleBatchRef);
        ProcStoreNum(0, BatchEnd);
        ProcStoreNum(0, SettleTextEmpty);
    }
    // A stored keyed sale of the batch, as the cursor loads it.
    void StoredSale() {
        ProcStoreNum(1, TxnType);
        ProcStore("C1", TxnStatus);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, Track1Present);
        ProcStoreNum(0, Track2Present);
        ProcStore("4111111111111111", CardRouting);
        ProcStore("3012", SettleExpiry);
        PutField("4111111111111111", 0);
        PutField(" AB 12 CD34 ", 1);
        PutField("75.00", 2);
        PutField("EXTRA  ", 3);
        ProcStoreNum(2, AmountField);
        ProcStoreNum(4, FieldCount);
        ProcStore("000002", SequenceNumber);
        ProcStore("M12345678901234567890", PS2000Data);
        ProcStore("AP123456X", StoredApprovalText);
        ProcStore("0", StoredPreviousTotal);
    }
};

// The settlement header: "*3", the year after the first two characters
// unless the setup header is an "I" one, FS; the record number is kept.
TEST_F(ModuleRSettlement, StartMarksTheHeaderAndKeepsTheRecordNumber) {
    struct Case {
        const char* setup;
        const char* header;
    };
    const Case cases[] = {{"TERM0001", "*3TE31RM0001|"}, {"IHEAD", "*3IHEAD|"}};
    for (const Case& c : cases) {
        test::SetKeyedText(4, 0, c.setup);
        ProcStore(R(std::string(c.setup) + "|"), MessageHeader);
        ProcStore("junk", HostRecord);
        EXPECT_EQ(Op(5), "");
        EXPECT_EQ(Shown(ProcFetch(MessageHeader)), c.header);
        EXPECT_EQ(ProcFetch(SettleBlockSize), "20");
        EXPECT_EQ(ProcFetch(SettleRecordNo), "000004");
        EXPECT_EQ(ProcFetch(HostRecord), "");
    }
}

struct DetailCase {
    const char* name;
    const char* setupHeader;
    std::function<void()> setup;
    const char* record;
};

const DetailCase kDetails[] = {
    {"retail keyed sale", "TERM0001", [] {},
     "|4111111111111111|3012|75.00|AB12CD|10020|6|||||||||||M|345678901234567|5|0.00|||||||"},
    {"retail keyed return takes the entry code", "TERM0001",
     [] {
         ProcStoreNum(3, TxnType);
         PutField("4111111111111111<CMP>PO1<CMp>9", 0);
     },
     "|4111111111111111|3012|75.00|AB12CD|10020|6|PO1|||4|||||||M|345678901234567|5|0.00|||||||"},
    {"mail order entry code from the setup", "TERM0001",
     [] {
         ProcStoreNum(2, IndustryClass);
         ProcStore("7", AddendumSetupText);
     },
     "|4111111111111111|3012|75.00|AB12CD|10020|6||||7|||||||M|345678901234567|5|0.00|||||||"},
    {"void carries its mark", "TERM0001", [] { ProcStore("V1", TxnStatus); },
     "|4111111111111111|3012|75.00|AB12CD|10021|6|||||||||||M|345678901234567|5|0.00|||||||"},
    {"first track without blanks in account and name", "TERM0001",
     [] {
         ProcStoreNum(-1, Track1Present);
         ProcStore("%B4111 1111 1111 1111^DOE/JOHN ^3012 101?", Track1Text);
     },
     "|%B4111111111111111^DOE/JOHN ^3012 "
     "101?|75.00|AB12CD|10020|6|||||||||||M|345678901234567|5|0.00|||||||"},
    {"second track", "TERM0001",
     [] {
         ProcStoreNum(-1, Track2Present);
         ProcStore(";4111111111111111=3012?", Track2Text);
     },
     "|;4111111111111111=3012?|75.00|AB12CD|10020|6|||||||||||M|345678901234567|5|0.00|||||||"},
    {"lodging", "TERM0001",
     [] {
         ProcStoreNum(5, IndustryClass);
         ProcStore("Z", SummaryZip);
         ProcStore("3", SummaryTotal);
         ProcStore("X", SummaryCme);
         ProcStore("12000", StoredPreviousTotal);
     },
     "|4111111111111111|3012|75.00|AB12CD|10020|4|ZM|345678901234567|H|3|X|120.00|"},
    {"restaurant", "TERM0001",
     [] {
         ProcStoreNum(3, IndustryClass);
         ProcStore("150", TxnAmount2);
     },
     "|4111111111111111|3012|75.00|AB12CD|10020|2|75.00|||1.50||4111111111111111|"},
    {"undated header sends the fields after the amount", "IHEAD", [] {},
     "|4111111111111111|3012|75.00|AB12CD|10020|3|EXTRA"},
    {"undated restaurant with a second amount", "IHEAD",
     [] {
         ProcStoreNum(3, IndustryClass);
         ProcStoreNum(3, Amount2Field);
         ProcStore("150", TxnAmount2);
     },
     "|4111111111111111|3012|75.00|AB12CD|10020|2|1.50||4111111111111111"},
};

TEST_F(ModuleRSettlement, DetailRecordOfEachKind) {
    for (const DetailCase& c : kDetails) {
        SCOPED_TRACE(c.name);
        test::SetKeyedText(4, 0, c.setupHeader);
        ProcStoreNum(1, IndustryClass);
        ProcStore("", AddendumSetupText);
        ProcStoreNum(-1, Amount2Field);
        Op(5);
        StoredSale();
        c.setup();
        ProcStore("previous", HostRecord);
        EXPECT_EQ(Op(18), "");
        EXPECT_EQ(Shown(ProcFetch(HostRecord)), c.record);
    }
}

// Each finished detail record gets its kind and type in front; the close
// carries the batch total, the count of details and the record number.
TEST_F(ModuleRSettlement, FinishedDetailsAreCountedInThePlainClose) {
    Op(5);
    struct Detail {
        int32_t type;
        const char* status;
        const char* body;
    };
    const Detail details[] = {{1, "C1", "21"}, {4, "C4", "22"}, {3, "C3", "23"}, {1, "V1", "25"},
                              {2, "C2", "23"}, {1, "C1", "21"}, {8, "C8", "23"}};
    for (const Detail& d : details) {
        ProcStoreNum(d.type, TxnType);
        ProcStore(d.status, TxnStatus);
        ProcStore(R("|DETAIL"), HostRecord);
        EXPECT_EQ(Op(19), "");
        EXPECT_EQ(ProcFetch(MessageBody), d.body);
        EXPECT_EQ(Shown(ProcFetch(HostRecord)), std::string(d.body) + "|DETAIL");
    }
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("13525", BatchTotalAmount);
    ProcStoreNum(-5, SettleRecordNo);
    ProcStore("", HostRecord);
    EXPECT_EQ(Shown(Op(19)), "*2TE31RM0001|");
    EXPECT_EQ(Shown(ProcFetch(MessageHeader)), "*2TE31RM0001|");
    EXPECT_EQ(ProcFetch(MessageBody), "00");
    EXPECT_EQ(Shown(ProcFetch(HostRecord)), "00|135.25|007|||1-050|0");

    // A new settlement counts from nothing again.
    ProcStore(R("TERM0001|"), MessageHeader);
    Op(5);
    ProcStore("0", SettleRecordNo);
    EXPECT_EQ(Shown(ProcFetch(MessageHeader)), "*3TE31RM0001|");
    Op(19);
    EXPECT_EQ(Shown(ProcFetch(HostRecord)), "00|135.25|000|||10000|0");
}

// The close of a merchant whose debit totals travel with it.
TEST_F(ModuleRSettlement, DebitCloseCarriesBothTotalsAndItsNumber) {
    struct Case {
        int32_t debitCount;
        const char* record;
    };
    const Case cases[] = {{5, "00|20.00|000|005|10.00|10010|0"},
                          {7, "00|20.00|000|007|10.00|10060|0"}};
    for (const Case& c : cases) {
        Op(5);
        ProcStore("Y", DebitSwitchR);
        ProcStoreNum('r', InstallCode2);
        ProcStore("1000^2000^x^3", DebitTotalsText);
        ProcStoreNum(c.debitCount, DebitRecordCount);
        ProcStoreNum(2, TotalsCount);
        ProcStoreNum(-1, SettleTextEmpty);
        Op(19);
        EXPECT_EQ(Shown(ProcFetch(HostRecord)), c.record);
    }
}

// The host asks for a record again: the check lets only that record
// through, the record goes out with the kind the host named and a marked
// header, and the batch ends after it.
TEST_F(ModuleRSettlement, HostsRequestSendsThatRecordAgain) {
    Op(5);
    ProcStoreNum(-1, BatchEnd);
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore(R("1RQ004SN7|SEND AGAIN"), ResponseText);
    ProcStoreNum(0, AuthOK);
    ProcStore("000009", SequenceNumber);
    EXPECT_EQ(Op(33), "2");
    EXPECT_EQ(ProcFetch(ResponseText), "");
    EXPECT_EQ(ProcFetch(SequenceNumber), "000004");
    EXPECT_EQ(ProcFetch(SettleRecordNo), "000004");

    struct Check {
        int32_t type;
        const char* sequence;
        const char* result;
        const char* status;
    };
    const Check checks[] = {{1, "000004", "1", ""},
                            {1, "000003", "-2", ""},
                            {1, "001004", "1", ""},
                            {3, "000009", "1", ""}};
    for (const Check& c : checks) {
        SCOPED_TRACE(c.sequence);
        ProcStoreNum(c.type, TxnType);
        ProcStore("C1", TxnStatus);
        ProcStore(c.sequence, SequenceNumber);
        ProcStore("4", SettleRecordNo);
        EXPECT_EQ(Op(14), c.result);
        EXPECT_EQ(ProcFetch(ResultStatus), c.status);
    }
    // Another record whose number is the settlement's own is refused with
    // the record number raised.
    ProcStoreNum(1, TxnType);
    ProcStore("000005", SequenceNumber);
    ProcStore("5", SettleRecordNo);
    EXPECT_EQ(Op(14), "-2");
    EXPECT_EQ(ProcFetch(ResultStatus), "-1");

    ProcStoreNum(0, BatchEnd);
    ProcStoreNum(0, SettleTextEmpty);
    ProcStoreNum(1, TxnType);
    ProcStore("C1", TxnStatus);
    ProcStore(R("|DETAIL"), HostRecord);
    EXPECT_EQ(Shown(Op(19)), "*2TE31RM0001|");
    EXPECT_EQ(ProcFetch(MessageBody), "71");
    EXPECT_EQ(Shown(ProcFetch(HostRecord)), "71|DETAIL");
    EXPECT_EQ(ProcFetch(BatchEnd), "-1");
    EXPECT_EQ(ProcFetch(SettleTextEmpty), "-1");
    // Done with the resend: records go by their own kind again.
    ProcStore("000004", SequenceNumber);
    EXPECT_EQ(Op(14), "");
}

// A request to resend that comes with the close record: the close of the
// resend says "6N" with the record number, and the next answer character
// is the plain "@" until the host answers again.
TEST_F(ModuleRSettlement, CloseOfAResendWaitsForTheHostsVerdict) {
    Op(5);
    ProcStoreNum(-1, BatchEnd);
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore(R("1RQ012SN2|SEND AGAIN"), ResponseText);
    EXPECT_EQ(Op(33), "2");
    Op(19);
    EXPECT_EQ(ProcFetch(MessageBody), "6N");
    EXPECT_EQ(Shown(ProcFetch(HostRecord)), "6N||||||10120|0");
    ProcStoreNum(-1, CardParseResult);
    ProcStoreNum(0, SettleFlag);
    EXPECT_EQ(Op(23), "@");
    ProcStore(R("001012|CLOSE OK"), ResponseText);
    ProcStoreNum(-1, SettleTextEmpty);
    Op(33);
    EXPECT_EQ(Op(23), "@");
}

// The answer to the close: nothing before the batch's end; in training a
// local approval whatever the host said; live, the host's approval starts
// the merchant's record numbers again.
TEST_F(ModuleRSettlement, CloseAnswerEndsTheSettlement) {
    ProcStore(dir.path() + "/NORVALE", BatchBase);
    ProcStore("VW", MerchantLetters);
    Op(5);

    ProcStore(R("001002|CLOSE"), ResponseText);
    EXPECT_EQ(Op(33), "");
    EXPECT_EQ(Shown(ProcFetch(ResponseText)), "001002|CLOSE");

    ProcStoreNum(1, OperatingMode);
    ProcStoreNum(-1, BatchEnd);
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStoreNum(0, AuthOK);
    ProcStore("051002|REFUSED", ResponseText);
    EXPECT_EQ(Op(33), "");
    EXPECT_EQ(ProcFetch(AuthOK), "-1");
    EXPECT_EQ(Shown(ProcFetch(ResponseText)), "001004|CLOSE     10.00 |000176991231123938000001");

    // The merchant's record numbers run on to 3 after some sales.
    auto next = [] {
        std::string number = "V", second;
        SeqNumberFile(number, second, 0);
        return number;
    };
    for (int i = 0; i < 3; ++i) {
        std::string number = "V", second;
        SeqNumberFile(number, second, -1);
    }
    ASSERT_EQ(next(), "000004");

    ProcStoreNum(0, OperatingMode);
    ProcStore(R("051002|REFUSED"), ResponseText);
    ProcStoreNum(0, AuthOK);
    Op(33);
    EXPECT_EQ(next(), "000004");
    ProcStore(R("001002|CLOSE OK"), ResponseText);
    ProcStoreNum(-1, AuthOK);
    Op(33);
    EXPECT_EQ(next(), "000001");
}

// The batch-record check without a resend: voids of sales are sent, sales
// already taken by the host are skipped while the settlement runs.
TEST_F(ModuleRSettlement, RecordCheckWithoutAResend) {
    struct Case {
        int32_t type;
        const char* status;
        int32_t settling;
        const char* result;
        const char* sequence;  // slot 34 after the check
    };
    const Case cases[] = {
        {1, "V1", 1, "1", "000002"}, {3, "V3", 1, "", "000007"}, {1, "C1", 1, "-2", "000002"},
        {1, "C1", 0, "", "000002"},  {3, "C3", 1, "", "000007"}, {3, "C3", 0, "", "000007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.status, TxnStatus);
        ProcStoreNum(c.settling, SettleFlag);
        ProcStore("000002", SequenceNumber);
        ProcStore("7", SettleRecordNo);
        EXPECT_EQ(Op(14), c.result);
        EXPECT_EQ(ProcFetch(SequenceNumber), c.sequence);
    }
}

// The small operations.
TEST_F(ModuleRSettlement, AutomaticSettlementWhenTheRecordNumbersFillUp) {
    const std::pair<const char*, const char*> cases[] = {
        {"000401", "99"}, {"000599", "99"}, {"000450", "99"}, {"000400", ""},
        {"000500", ""},   {"000600", ""},   {"000001", ""},   {"12", ""}};
    for (const auto& [sequence, state] : cases) {
        ProcStore("", AutoSettleState);
        ProcStore(sequence, SequenceNumber);
        EXPECT_EQ(Op(9), "");
        EXPECT_EQ(ProcFetch(AutoSettleState), state) << sequence;
    }
}

TEST_F(ModuleRSettlement, AnswerCharacterOfTheMessage) {
    struct Case {
        int32_t settling;
        const char* body;
        int32_t parse;
        int32_t keepOpen;
        int32_t closeMode;
        const char* c;
    };
    const Case cases[] = {
        {1, "00", -1, 0, 0, "@"}, {1, "21", -1, 0, 0, "A"}, {1, "21", 0, 0, 0, "@"},
        {0, "", -1, 0, 0, "A"},   {0, "", 0, 0, 0, "@"},    {0, "", -1, 0, 1, "C"},
        {0, "", 0, 0, 2, "B"},    {0, "", -1, 1, 0, "C"},   {0, "", -1, 1, -1, "A"},
        {2, "00", -1, 1, 0, "@"},
    };
    for (const Case& c : cases) {
        ProcStoreNum(c.settling, SettleFlag);
        ProcStore(c.body, MessageBody);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.keepOpen, KeepLineOpenFlag);
        ProcStoreNum(c.closeMode, HostCloseMode);
        EXPECT_EQ(Op(23), c.c) << c.settling << c.body << c.parse << c.keepOpen << c.closeMode;
    }
}

TEST_F(ModuleRSettlement, ReversalTestAndRecordNumberReset) {
    struct Case {
        int32_t link;
        int32_t approved;
        int32_t type;
        const char* reversal;
        const char* sequence;
    };
    const Case cases[] = {{1, 0, 1, "~", "000002"},
                          {1, -1, 3, "~", "000000"},
                          {1, -1, 1, "", "000002"},
                          {0, 0, 3, "", "000002"}};
    for (const Case& c : cases) {
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.approved, AuthorizeOKStore);
        ProcStoreNum(c.type, TxnType);
        ProcStore("000002", SequenceNumber);
        EXPECT_EQ(Op(20), c.reversal);
        Op(34);
        EXPECT_EQ(ProcFetch(SequenceNumber), c.sequence);
    }
}

TEST_F(ModuleRSettlement, FixedValuesAndTheLodgingSummary) {
    EXPECT_EQ(Op(15), " 498");
    Op(36);
    EXPECT_EQ(ProcFetch(SessionStxIsNewAnswer), "-1");
    EXPECT_EQ(ProcFetch(SessionSilenceAcks), "1");
    EXPECT_EQ(ProcFetch(SessionNakLimit), "4");

    ProcStore("kept", SummaryZip);
    ProcStore("", ResultStatus);
    Op(44);
    EXPECT_EQ(ProcFetch(ResultStatus), "0");
    EXPECT_EQ(ProcFetch(SummaryZip), "kept");
    ProcStoreNum(5, IndustryClass);
    ProcStore("3", SummaryAmount1);
    ProcStore("99.00", SummaryAmount2);
    ProcStore("ROOM12345", SummaryE02);
    Op(44);
    EXPECT_EQ(Shown(ProcFetch(SummaryZip)), "3|99.00|1|ROOM1234||1|");
}

}  // namespace
