// Processor "g", request side: the transaction prefix and terminal block,
// the record that the exchange's field loop builds through operation 1, the
// card-verification group and where its value stands in the framed
// message, and the header that operation 23 puts in front.
#include "test_proc61_support.h"

namespace {

using namespace nvx;
using test::Bars;
using test::Fs;

// Builds request records from a filled form and stored settings, and compares them as text with
// "|" in place of FS. Proc61TxnPrefix yields the two opening fields, BuildRecord runs the field
// loop that contains them, and operation 23 then makes the header that goes in front. The settings
// live in the shared value store and outlast a table case, so a loop stores again whatever its
// cases vary. MessageBody needs the same care: it supplies the transaction code, and building the
// prefix writes the final code back to it.
class ModuleGRequest : public test::ModuleGTest {};

// Positions 1-2 of the prefix are the transaction code. In link 1 the next two are "30" for
// merchant 0, "91" for merchant 8 or a JCB account and "99" for merchant 16. Position 5 is 0 for a
// first sending, and for a repeat 1, 4 in settlement or 5 on a kept line. Position 6 is 1
// throughout.
TEST_F(ModuleGRequest, PrefixFollowsLinkMerchantCardAndResendState) {
    struct Case {
        const char* name;
        int link, merchant, type;
        const char* account;
        int forced, settle, offline;
        const char* body;
        const char* prefix;
    };
    const Case cases[] = {
        {"sale, merchant 0", 1, 0, 1, "4111111111111111", 0, 0, 0, "00", "003001"},
        {"sale, merchant 8", 1, 8, 1, "4111111111111111", 0, 0, 0, "00", "009101"},
        {"merchant 16", 1, 16, 1, "4111111111111111", 0, 0, 0, "00", "009901"},
        {"JCB range, merchant 0", 1, 0, 1, "3530111111111111", 0, 0, 0, "00", "009101"},
        {"JCB range wins over merchant 8", 1, 8, 1, "3589000000000000", 0, 0, 0, "00", "009101"},
        {"just outside the range", 1, 0, 1, "3590000000000000", 0, 0, 0, "00", "003001"},
        {"sent again", 1, 0, 1, "4111111111111111", -1, 0, 0, "00", "003011"},
        {"sent again in settlement", 1, 0, 1, "4111111111111111", -1, 1, 0, "00", "003041"},
        {"sent again on a kept line", 1, 0, 1, "4111111111111111", -1, 0, -1, "00", "003051"},
        {"credit is code 14", 1, 0, 2, "4111111111111111", 0, 0, 0, "02", "143001"},
        {"link 2 leaves position 3", 2, 0, 1, "4111111111111111", 0, 0, 0, "00", "000001"},
        {"link 3", 3, 0, 1, "4111111111111111", 0, 0, 0, "05", "050001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.account, CardRouting);
        ProcStoreNum(c.forced, ForcedAccountFlag);
        ProcStoreNum(c.settle, SettleFlag);
        ProcStoreNum(c.offline, OfflineMode);
        ProcStore(c.body, MessageBody);
        std::string prefix, block;
        Proc61TxnPrefix(prefix, block, ProcFetch(MerchantIdText));
        EXPECT_EQ(prefix, c.prefix);
        // The code is written back as well as returned: the credit goes in with "02" and must
        // leave "14" in MessageBody.
        EXPECT_EQ(ProcFetch(MessageBody), LeftText(c.prefix, 2));
    }
}

// The stored code "00" is replaced according to the form. A postal code turns it into 17, or into
// 38 if the amount is zero; the street stays empty in all cases, so the postal code alone is
// enough. In link 2 an extra amount gives 09, but "0.00" counts as no extra amount.
TEST_F(ModuleGRequest, SaleCodeTurnsByAddressFieldsAndExtraAmount) {
    struct Case {
        const char* name;
        int link;
        const char* zip;
        const char* amount;
        const char* extra;  // request field 5, named by the extra-amount slot in link 2
        const char* code;
    };
    const Case cases[] = {
        {"address with an amount", 1, "62701", "75.00", "", "17"},
        {"address without an amount", 1, "62701", "0.00", "", "38"},
        {"no address text", 1, "", "75.00", "", "00"},
        {"link 2 with an extra amount", 2, "", "75.00", "5.00", "09"},
        {"link 2 with a zero extra amount", 2, "", "75.00", "0.00", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        Request("C1", {"4111111111111111", "0507", c.amount, "", c.zip, c.extra, ""});
        // These slots hold the index of a form field, counted from 0, not its text; -1 says that
        // the form has no such field.
        ProcStoreNum(4, AvsPostalField);
        ProcStoreNum(6, AvsStreetField);
        ProcStoreNum(c.link == 2 ? 5 : -1, ExtraAmountField);
        ProcStore("00", MessageBody);
        std::string prefix, block;
        Proc61TxnPrefix(prefix, block, ProcFetch(MerchantIdText));
        EXPECT_EQ(LeftText(prefix, 2), c.code);
        EXPECT_EQ(ProcFetch(MessageBody), c.code);
    }
}

// Only a few positions of the setup text are overwritten. Position 1 becomes 6 for keyed mail
// order and 2 otherwise; position 7 is 6 for keyed and 2 for swiped entry. Mail order sets
// position 8 to 1, or to 7 if keyed with an addendum for a merchant that may use it. In link 2 a
// PIN pad port changes position 2 to 1 unless the pad setting is 1.
TEST_F(ModuleGRequest, TerminalBlockMarksEntryIndustryAndPinPad) {
    struct Case {
        const char* name;
        int link, parse, industry, merchant;
        const char* addendum;
        int furtherPort, pad;
        const char* block;
    };
    // The setup text from its eighth character: "890123456789".
    const Case cases[] = {
        {"keyed retail", 1, 0, 1, 0, "", 0, 0, "290123656789"},
        {"swiped retail", 1, -1, 1, 0, "", 0, 0, "290123256789"},
        {"keyed mail order", 1, 0, 2, 0, "", 0, 0, "690123616789"},
        {"keyed mail order with addendum", 1, 0, 2, 1, "ABC7", 0, 0, "690123676789"},
        {"addendum not for merchant 2", 1, 0, 2, 2, "ABC7", 0, 0, "690123616789"},
        {"swiped mail order", 1, -1, 2, 0, "ABC7", 0, 0, "290123216789"},
        {"link 2 with a PIN pad port", 2, 0, 1, 0, "", 1, 0, "210123256789"},
        {"link 2, pad setting 1", 2, 0, 1, 0, "", 1, 1, "290123256789"},
        {"link 1 ignores the pad port", 1, 0, 1, 0, "", 1, 0, "290123656789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStore(c.addendum, AddendumSetupText);
        ProcStoreNum(c.furtherPort, FurtherPortIndex2);
        ProcStoreNum(c.pad, PinPadSetting);
        std::string prefix, block;
        Proc61TxnPrefix(prefix, block, ProcFetch(MerchantIdText));
        EXPECT_EQ(block, c.block);
    }
    // A short setup text is filled with zeros.
    std::string prefix, block;
    // The merchant and port values are still those of the last table case; its pad port has no
    // effect in link 1.
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(0, CardParseResult);
    ProcStoreNum(1, IndustryClass);
    Proc61TxnPrefix(prefix, block, "ABCDEFG12");
    // From its eighth character the text is just "12", filled up to "120000000000". Positions 1
    // and 7 are then overwritten, while position 8 keeps its filler 0, which shows that retail
    // leaves that position as the setup has it.
    EXPECT_EQ(block, "220000600000");
}

// The whole record of a sale, field by field as the exchange's loop calls
// operation 1, and the card-verification value found where the module says
// it stands in the framed message.
TEST_F(ModuleGRequest, SaleRecordByLinkModeAndPinPadSetting) {
    // In link 2 the cash back is added to the amount, 7500 + 500 = 8000, and also sent as a field
    // of its own. Pad setting 4 splits the 24 characters of pad data into two overlapping parts:
    // the last 16 go after the account digits, the first 16 directly before the verification group
    // with no separator between them.
    struct Case {
        const char* name;
        int link, pad;
        const char* record;
    };
    const Case cases[] = {
        {"link 1", 1, 0, "003001|290123656789|4111111111111111|0507|7500||aY||||4111||111234"},
        {"link 2", 2, 0,
         "000001|290123256789|4111111111111111|0507|TRK3DATA|8000|500||4111||"
         "PINBLOCK0123456789ABCDEF|||111234"},
        {"link 2, split pad fields", 2, 4,
         "000001|290123256789|4111111111111111|0507|TRK3DATA|8000|500||4111|0123456789ABCDEF||||"
         "PINBLOCK01234567111234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields are addressed by position, so the empty texts at 4 to 6 keep the track data at
        // index 7 and the pad data at index 8.
        Request("C1", {"4111111111111111", "0507", "75.00", "1234", "", "", "", "TRK3DATA",
                       "PINBLOCK0123456789ABCDEF"});
        ProcStoreNum(4, FieldCount);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.pad, PinPadSetting);
        ProcStore("Y", YesLetter);
        ProcStore(c.link == 2 ? "500" : "", CashbackAmount);
        // Stored anew for each case, since building the previous record may have changed the code.
        ProcStore("00", MessageBody);
        const std::string record = BuildRecord();
        EXPECT_EQ(Bars(record), c.record);
        EXPECT_EQ(ProcFetchNum(FieldIndex), -2);

        // Operation 23 then builds the header the host reads; the sender
        // frames header and record.
        EXPECT_EQ(Op(23), "-1");
        EXPECT_EQ(Bars(ProcFetch(MessageHeader)), "*02000042|HOSTHDR|MID");
        // The leading STX counts in the stored position. In link 1, STX and header take 22
        // characters and the value starts at character 63 of the record, so it must be reported at
        // 85. Moving the value, or changing the header's length, moves this number too.
        const std::string framed = "\x02" + ProcFetch(MessageHeader) + record + "\x03" + "L";
        const std::string where = ProcFetch(CVV2Value);
        // The stored text is a start position, a colon and the value's length. A failed assertion
        // ends the test here, because the lookup below has no meaning without that form.
        ASSERT_EQ(RightText(where, 2), ":4") << where;
        EXPECT_EQ(MidText(framed, TextToNum(where), 4), "1234") << Bars(framed) << " at " << where;
    }
}

// The group is a two-digit presence code and the value right-aligned in four columns: "123" gives
// "11 123". The letter words give a code with four spaces and do not appear themselves. Five
// digits are not cut, so the group can be longer than six characters.
TEST_F(ModuleGRequest, CardVerificationWordsBecomePresenceCodes) {
    struct Case {
        const char* value;
        const char* group;
    };
    const Case cases[] = {
        {"", "01    "},     {"1234", "111234"}, {"123", "11 123"},     {" iiii ", "21    "},
        {"NNNN", "91    "}, {"bbbb", "01    "}, {"12345", "11 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.value + "\"");
        Request("C1", {"4111111111111111", "0507", "75.00", c.value});
        EXPECT_EQ(g_module::CardVerificationGroup(), c.group);
        const std::string record = BuildRecord();
        // Compared from the right and by the expected length, because the group closes the record
        // and its length varies.
        EXPECT_EQ(RightText(record, TextLength(c.group)), c.group);
    }
    // No card-verification field on the form at all.
    ProcStore("ACT EXP AMT ", FieldTagCells);
    // FieldTagCells holds one four-character cell per field, and these three cells name no
    // verification field. The result must equal that of an empty value.
    Request("C1", {"4111111111111111", "0507", "75.00"});
    EXPECT_EQ(g_module::CardVerificationGroup(), "01    ");
}

// PS2000Data is the 23-column text taken apart again: "01" returns as "e01", the fifteen digits
// after "b" and the last column as "dX", while the four blank columns produce no "c" at all.
// Reversals send only these stored values, so the hotel and rate letters "f", "g" and "h" drop out
// even for a hotel stay. An incremental request replaces the stored "A" with "I" and keeps them.
TEST_F(ModuleGRequest, LetterGroupCarriesProgrammeDataAndIndustryValues) {
    struct Case {
        const char* name;
        int industry, incremental, reversal;
        const char* cmp;
        const char* rate;
        const char* group;  // between FS characters in the record
    };
    const Case cases[] = {
        {"restaurant", 3, 0, 0, "N", "", "aY"},
        {"retail purchase card", 1, 0, 0, "Y", "", "aP"},
        {"retail", 1, 0, 0, "N", "", "aY"},
        {"hotel", 5, 0, 0, "N", "", "aYf2g1500"},
        {"car rental with a rate", 6, 0, 0, "N", "R", "aYf2g1500hR"},
        {"incremental", 4, 1, 0, "N", "", "aIb123456789012345dXe01f2g1500"},
        {"void of a mail order", 2, 0, -1, "N", "", "aAb123456789012345dXe01"},
        {"partial reversal of a hotel stay", 5, 0, 1, "N", "R", "aAb123456789012345dXe01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.incremental, IncrementalFlag);
        ProcStoreNum(c.reversal, ReversalFlag);
        ProcStore("Y", YesLetter);
        ProcStore(c.cmp, SummaryCmP);
        ProcStore("2", SummaryType);
        ProcStore("1500", SummaryTotal);
        ProcStore(c.rate, SummaryRateLetter);
        ProcStore("A01123456789012345    X", PS2000Data);
        ProcStore("00", MessageBody);
        const std::string record = BuildRecord();
        // FindText returns 0 if nothing is found. With a separator on both sides of the group, an
        // additional letter value at its end also fails the case.
        EXPECT_NE(FindText(record, test::kFsText + c.group + test::kFsText), 0) << Bars(record);
    }
    // Only merchant 0 sends the group.
    ProcStoreNum(1, MerchantIndex);
    ProcStoreNum(1, IndustryClass);
    ProcStoreNum(0, ReversalFlag);
    ProcStoreNum(0, IncrementalFlag);
    ProcStore("00", MessageBody);
    // The group's field is left empty but its separator stays, so "4111" keeps its place; the
    // verification group at the end is absent as well.
    EXPECT_EQ(Bars(BuildRecord()), "003001|290123656789|4111111111111111|0507|7500||||||4111||");
}

TEST_F(ModuleGRequest, ReversalAndAdjustmentTails) {
    // A re-authorization for less: the new and previous totals, the stored
    // approval, prefix position 5 marked, no identification or account part.
    ProcStoreNum(1, ReversalFlag);
    ProcStore("2500", StoredNewTotal);
    ProcStore("10000", StoredPreviousTotal);
    ProcStore("123456 Y", StoredApprovalText);
    ProcStore("A01123456789012345    X", PS2000Data);
    // Only the first six characters of "123456 Y" are sent as the approval. The "6" in position 5
    // of the prefix marks the reversal.
    EXPECT_EQ(Bars(BuildRecord()),
              "003061|290123656789|4111111111111111|0507|2500|10000|123456|aAb123456789012345dXe01|"
              "111234");

    // A force with its approval code: second value, the code, the date and
    // time of the transaction; no card-verification group for this type.
    ProcStoreNum(0, ReversalFlag);
    // Emptied because the record above has a verification group; the last check of this test can
    // then show that a force stores no position.
    ProcStore("", CVV2Value);
    ProcStoreNum(3, TxnType);
    Request("C5", {"4111111111111111", "0507", "75.00", "", "654321"});
    ProcStoreNum(4, ApprovalCodeField);
    ProcStore("7500", StoredSecondValue);
    ProcStore("03-05-2003", TxnDate);
    ProcStore("10:05:09", TxnTime);
    ProcStore("Y", YesLetter);
    ProcStore("00", MessageBody);
    const std::string record = BuildRecord({1, 2, 3, 99, 4});
    // The dashes, colons and century are dropped from date and time, which gives the twelve digits
    // 030305100509.
    EXPECT_EQ(
        Bars(record),
        "003001|290123656789|4111111111111111|0507|7500||7500|654321|||030305100509|aY||||4111||");
    EXPECT_EQ(ProcFetch(CVV2Value), "");
}

TEST_F(ModuleGRequest, IdentificationTextsFollowTheLetterGroup) {
    ProcStoreNum(-1, AvsRequested);
    ProcStore("62701", AvsZip);
    ProcStore("1 MAIN STREET WITH A LONG NAME", AvsStreet);
    ProcStore("Y", YesLetter);
    const std::string record = BuildRecord();
    // The two texts share one field of fixed widths: the postal code is filled to 9 columns and
    // the street cut at 20, which ends it after "WITH A". The separator that follows proves the
    // cut.
    EXPECT_NE(FindText(record, Fs("|aY|62701    1 MAIN STREET WITH A|")), 0) << Bars(record);
}

TEST_F(ModuleGRequest, LinkThreeOpensWithTheCodeAlone) {
    ProcStoreNum(3, LinkMode);
    ProcStore("05", MessageBody);
    const std::string record = BuildRecord();
    // Proc61TxnPrefix still returns six characters for link 3, "050001", but the record takes only
    // the code from them and has neither terminal block nor letter group.
    EXPECT_EQ(Bars(record), "05|4111111111111111|0507|7500|||4111||111234");
}

}  // namespace
