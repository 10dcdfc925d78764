// Processor "y": the authorization request built field by field, the header
// routing characters and the preparation flag.
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc79.h"
#include "test_proc79_support.h"

namespace {

using namespace nvx;
using namespace proc79_test;

class Proc79Request : public Proc79Test {};

// A keyed retail sale on the second merchant with a three-digit value: the
// header holds the setup text around the code, the record card "=" expiry
// "=" the verification block, then amount, reference, indicator, sequence
// number and the entry digit between RS characters. The fields after the
// amount are never sent.
TEST_F(Proc79Request, KeyedRetailSaleGivesTheWholeMessage) {
    const Built b = BuildRequest("01", "HDR", KeyedFields("123"));
    EXPECT_EQ(b.header, "  MERCH1010TERM0G42HDR" + kFs);
    EXPECT_EQ(b.record, "4111111111111111=1230=1123 " + kFs + "7500" + kFs + "000" + kFs +
                            "000000000000" + kFs + "000017" + kRs + "0" + kRs);
    // The position handed to the trace writer covers the value's four places
    // in the framed message (STX counts as the first character).
    const std::string framed = "\x02" + b.header + b.record + "\x03";
    const std::string at = ProcFetch(CVV2Value);
    ASSERT_EQ(RightText(at, 2), ":4") << at;
    EXPECT_EQ(MidText(framed, TextToNum(at), 4), "123 ");
}

// Header position 17 tells how the card was presented; a swiped card also
// moves the code one down and drops the identification fields.
TEST_F(Proc79Request, HeaderCarriesTheEntryLetterAndTheSwipedCode) {
    struct Case {
        int32_t industry;
        int32_t cardParse;
        int32_t idFlag;
        const char* addendum;
        std::string header;  // positions 3 onwards, before the host header
        int32_t idFlagAfter;
    };
    const Case cases[] = {
        {1, 0, 0, "", "MERCH1020TERM0G42", 0},     {2, 0, 0, " 5", "MERCH1020TERM0I42", 0},
        {2, 0, 0, "", "MERCH1020TERM0M42", 0},     {1, 0, -1, "", "MERCH1020TERM0M42", -1},
        {3, 0, -1, " 5", "MERCH1020TERM0042", -1}, {2, -1, 0, " 5", "MERCH1010TERM0M42", 0},
        {1, -1, -1, "", "MERCH1010TERM0G42", 0},   {4, 0, 0, "   ", "MERCH1020TERM0G42", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.cardParse, CardParseResult);
        ProcStoreNum(c.idFlag, AvsRequested);
        ProcStore(c.addendum, AddendumSetupText);
        const Built b = BuildRequest("02", "HDR", {});
        EXPECT_EQ(b.header, "  " + c.header + "HDR" + kFs);
        EXPECT_EQ(ProcFetchNum(AvsRequested), c.idFlagAfter);
    }
}

// The verification words map to the host's presence digits; a value of any
// other length is sent with a blank behind it. Only the first two merchants
// send the block, only for keyed sales and authorizations.
TEST_F(Proc79Request, VerificationBlockFollowsTheExpiry) {
    struct Case {
        const char* cvv;
        int32_t merchant;
        int32_t type;
        std::string field;  // the first record field
    };
    const Case cases[] = {
        {"", 1, 1, "4111111111111111=1230=0    "},
        {"IIII", 1, 1, "4111111111111111=1230=2    "},
        {"nnnn", 0, 2, "4111111111111111=1230=9    "},
        {"BBBB", 1, 4, "4111111111111111=1230=0    "},
        {"1234", 1, 1, "4111111111111111=1230=11234"},
        {" 987 ", 0, 1, "4111111111111111=1230=1987 "},
        {"12345", 1, 1, "4111111111111111=1230=112345 "},
        {"123", 2, 1, "4111111111111111=1230"},
        {"123", 1, 3, "4111111111111111=1230"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cvv) + " merchant " + std::to_string(c.merchant));
        ProcStore(std::string(), CVV2Value);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.type, TxnType);
        const Built b = BuildRequest("01", "HDR", KeyedFields(c.cvv));
        EXPECT_EQ(LeftText(b.record, TextLength(c.field) + 1), c.field + kFs);
        EXPECT_EQ(ProcFetch(CVV2Value).empty(), TextLength(c.field) == 21);
    }
}

// The amount block without link mode 2: the indicator marks the industry,
// the reference comes from the stored reply when it has the host's shape,
// and the closing part is the approval code, the original field, the
// stored approval or the identification texts.
TEST_F(Proc79Request, AmountBlockClosesTheRecord) {
    struct Case {
        const char* name;
        int32_t industry;
        int32_t cardParse;
        const char* addendum;
        std::string lastReply;
        int32_t type;
        int32_t approvalField;
        int32_t idFlag;
        const char* amount;
        std::string tail;  // the record after the card field
    };
    const std::string ref = std::string(23, 'x') + "R42" + "more";
    const std::string base = "7500" + kFs;
    const Case cases[] = {
        {"retail", 1, 0, "", "", 1, -1, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kRs + "0" + kRs},
        {"reference", 1, 0, "", ref, 1, -1, 0, "7500",
         base + "R42" + kFs + "000000000000" + kFs + "000017" + kRs + "0" + kRs},
        {"reply with early FS", 1, 0, "", "AA" + kFs + ref, 1, -1, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kRs + "0" + kRs},
        {"settlement reply", 1, 0, "", ref + kFs + "GB", 1, -1, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kRs + "0" + kRs},
        {"27 characters", 1, 0, "", std::string(23, 'x') + "R42x", 1, -1, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kRs + "0" + kRs},
        {"mail order", 2, 0, " 5", "", 1, -1, 0, "7500",
         base + "000" + kFs + "*50000000000" + kFs + "000017" + kRs + "0" + kRs +
             "004ORDER 77         "},
        {"food swiped", 3, -1, " 5", "", 1, -1, 0, "7500",
         base + "000" + kFs + "*10000000000" + kFs + "000017" + kRs + "0" + kRs},
        {"approval field", 1, 0, "", "", 1, 3, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kFs + "FIELD3" + kRs},
        {"type 5", 1, 0, "", "", 5, -1, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kFs + "PAST LAST" + kRs},
        {"type 8", 1, 0, "", "", 8, -1, 0, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kFs + "A1B2C3Y" + kRs},
        {"identified", 1, 0, "", "", 1, -1, -1, "7500",
         base + "000" + kFs + "000000000000" + kFs + "000017" + kRs + "1MAIN ST" + kFs + "12345" +
             kRs},
        {"identified zero", 1, 0, "", "", 1, -1, -1, "0",
         "0" + kFs + "000" + kFs + "000000000000" + kFs + "000017" + kRs + "2MAIN ST" + kFs +
             "12345" + kRs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.cardParse, CardParseResult);
        ProcStore(c.addendum, AddendumSetupText);
        ProcStore(c.lastReply, LastResponseText);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.approvalField, ApprovalCodeField);
        ProcStoreNum(c.idFlag, AvsRequested);
        ProcStore("MAIN ST", AvsStreet);
        ProcStore("12345", AvsZip);
        ProcStore("ORDER 77", SummaryE02);
        ProcStore("A1B2C3Y", StoredApprovalText);
        ProcStore(c.amount, TxnAmount);
        ProcStore(std::string(), FieldTagCells);
        // A swiped card goes as its track, expiry included.
        ProcStore("4111111111111111=3012101", Track1Text);
        ProcStore("4111111111111111=3012101", Track2Text);
        PutField("FIELD3", 3);
        PutField("FIELD4", 4);
        PutField("PAST LAST", 5);
        const Built b = BuildRequest("01", "HDR",
                                     {{0, 1, "4111111111111111"},
                                      {1, 2, "1230"},
                                      {2, 3, c.amount},
                                      {3, 99, "FIELD3"},
                                      {4, 99, "FIELD4"}});
        const size_t cut = b.record.find(kFs);
        ASSERT_NE(cut, std::string::npos) << b.record;
        EXPECT_EQ(b.record.substr(cut + 1), c.tail);
    }
}

// With link mode 2 the host also gets the two fields behind the request,
// the additional amount in the indicator ("0", eleven places, and the code
// the last approval left); the amount sent includes the additional amount.
TEST_F(Proc79Request, LinkModeTwoCarriesTheAdditionalAmount) {
    struct Case {
        const char* name;
        const char* request;
        int32_t extraField;
        std::string lastReply;
        std::string tail;
    };
    const std::string trailer = kFs + "000017" + kRs + "0" + kRs;
    const Case cases[] = {
        {"cash back", "C1", 3, "",
         "NEXT1" + kFs + "NEXT2" + kFs + "80.00" + kFs + "000" + kFs + "0000000005009" + trailer},
        {"last approval code", "C1", 3, "AA12345" + kFs + "K9",
         "NEXT1" + kFs + "NEXT2" + kFs + "80.00" + kFs + "000" + kFs + "000000000500K" + trailer},
        // Without a further amount the amount goes as the exchange hands it
        // (the transaction amount in hundredths).
        {"no extra", "C1", -1, "",
         "NEXT1" + kFs + "NEXT2" + kFs + "7500" + kFs + "000" + kFs + "0000000000009" + trailer},
        {"trace number", "D3", 3, "",
         "NEXT1" + kFs + "NEXT2" + kFs + "7500" + kFs + "000" + kFs + "0000000012349" + trailer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(2, LinkMode);
        ProcStore(c.request, RequestText);
        ProcStoreNum(c.extraField, ExtraAmountField);
        ProcStore("500", CashbackAmount);
        ProcStore("1234", TraceNumber);
        ProcStore(c.lastReply, LastResponseText);
        ProcStore("..", DecimalChar);
        ProcStore(std::string(), FieldTagCells);
        PutField("NEXT1", 6);
        PutField("NEXT2", 7);
        const Built b = BuildRequest("01", "HDR",
                                     {{0, 1, "4111111111111111"}, {1, 2, "1230"}, {2, 3, "75.00"}});
        const size_t cut = b.record.find(kFs);
        ASSERT_NE(cut, std::string::npos) << b.record;
        EXPECT_EQ(b.record.substr(cut + 1), c.tail);
    }
}

// Link mode 2 claims the line for the exchange unless it is held already;
// the routing characters of the header say which road the message takes.
TEST_F(Proc79Request, RoutingCharactersNameTheRoad) {
    struct Case {
        const char* name;
        int32_t settle;
        std::string setup;
        int32_t link;
        const char* kept;
        const char* last;
        std::string pair;
        std::string keptAfter;
    };
    const Case cases[] = {
        {"settlement with flag", 1, kSetupFlagY, 0, "0", "0", "*M", "0"},
        {"settlement", 2, kSetup, 2, "0", "0", "@E", "-1"},
        {"link mode 2", 0, kSetup, 2, "0", "0", "&A", "-1"},
        {"link mode 2, line held", 0, kSetup, 2, "1", "0", "&A", "1"},
        {"link mode 2, last on line", 0, kSetup, 2, "1", "1", "&A", "-1"},
        {"line kept", 0, kSetup, 1, "1", "0", "#A", "1"},
        {"plain", 0, kSetup, 0, "0", "0", "*A", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.setup, MerchantIdText);
        ProcStoreNum(c.link, LinkMode);
        ProcStore(c.kept, KeepLineOpenFlag);
        ProcStore(c.last, LastOnLineFlag);
        ProcStoreNum(0, SettleFlag);
        BuildRequest("01", "HDR", {});
        ProcStoreNum(c.settle, SettleFlag);
        EXPECT_EQ(Op(23), "-1");
        EXPECT_EQ(LeftText(ProcFetch(MessageHeader), 4), c.pair + "ME");
        EXPECT_EQ(ProcFetch(KeepLineOpenFlag), c.keptAfter);
        if (c.link == 2 && c.keptAfter == "-1") EXPECT_EQ(ProcFetch(LastOnLineFlag), "0");
    }
}

TEST_F(Proc79Request, PreparationFlagFollowsTheMerchantFlag) {
    ProcStore(kSetupFlagY, MerchantIdText);
    EXPECT_EQ(Op(34), "1");
    ProcStore(kSetup, MerchantIdText);
    EXPECT_EQ(Op(34), "0");
}

// An operation the module does not know leaves everything as it was.
TEST_F(Proc79Request, UnknownOperationChangesNothing) {
    ProcStore("KEEP", HostRecord);
    ProcStore("HEAD", MessageHeader);
    for (int32_t op : {6, 9, 14, 15, 22, 27, 36, 44}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(Op(op), "");
        EXPECT_EQ(ProcFetch(HostRecord), "KEEP");
        EXPECT_EQ(ProcFetch(MessageHeader), "HEAD");
    }
}

}  // namespace
