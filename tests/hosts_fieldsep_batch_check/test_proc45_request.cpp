// The request of processor "W": the request fields joined by FS with the
// expiry written by the module and the amount carrying its add-ons (the
// reference of a completion, the verification indicator and value, the tax
// and customer code, the industry and recurring indicators), and the PIN
// request that link mode 2 builds in one piece. The records are built by the
// host exchange's own field loop.
#include <string>
#include <vector>

#include "core/keyed_setup_texts.h"
#include "hosts/fieldsep_batch_check/proc45.h"
#include "hosts_fieldsep_batch_check/test_proc45_support.h"
#include "support/request_form.h"

namespace {

using namespace nvx;

using namespace proc45_test;

constexpr const char* kProc45RequestAccount = "4111111111111111";

// The record the engine's own field loop builds, the merchant's host
// header given. The form of a card sale: the name field carrying the
// request's tagged data (never sent), the account, the expiry year first as
// every caller puts it into the request (12/30), the amount, and a further
// field. The host takes the expiry month first ("1230"), or year first
// behind a header beginning "A".
std::string BuildRecord(const std::string& taggedData, const std::string& header) {
    ProcStore(header, ResultText);
    KeyedText(-4, ProcFetchNum(MerchantIndex));
    test::LayOutRequest({{taggedData, 99, "CMN"},
                         {kProc45RequestAccount, 1, "ACT"},
                         {"3012", 2, "EXP"},
                         {"75.00", 3, "AMT"},
                         {"MEMO", 99, "MEM"}});
    return test::AssembledRecord();
}

// The PIN request of link mode 2 over a form of count fields whose texts
// and field numbers the test set.
std::string BuildPinRecord(int32_t count, const std::string& header) {
    ProcStore(header, ResultText);
    KeyedText(-4, ProcFetchNum(MerchantIndex));
    test::LayOutRequest({}, count, false);
    return test::AssembledRecord();
}

struct Proc45RequestBuildCase {
    std::string name;
    int32_t txnType = 1;
    int32_t merchant = 0;
    int32_t industry = 3;
    std::string header = "HDR";
    std::string tags;  // tagged data behind the account in field 0
    std::string avsZip;
    std::string tax;
    int32_t cardFlag = 0;
    std::string addendum;
    std::string storedAnswer;
    std::string recordWanted;
    std::string cvvAtWanted;  // CVV2Value after the build
};

void PrintTo(const Proc45RequestBuildCase& c, std::ostream* os) { *os << c.name; }

const std::string kBase = std::string(kProc45RequestAccount) + kFs + "1230" + kFs + "7500";

std::vector<Proc45RequestBuildCase> Proc45RequestCases() {
    std::vector<Proc45RequestBuildCase> v;
    auto add = [&](Proc45RequestBuildCase c) { v.push_back(std::move(c)); };
    add({.name = "PlainSaleEndsWithAnEmptyIdentificationPiece", .recordWanted = kBase + kFs});
    add({.name = "IdentificationTextFollowsTheAmount",
         .avsZip = "12345",
         .recordWanted = kBase + kFs + "12345"});
    add({.name = "HeaderBeginningAGetsTheExpiryYearFirst",
         .header = "ABC",
         .recordWanted = std::string(kProc45RequestAccount) + kFs + "3012" + kFs + "7500" + kFs});
    add({.name = "MerchantTwoSendsNoAddOns",
         .merchant = 2,
         .tags = "<CMN><CVv>123",
         .tax = "1.50",
         .cardFlag = 1,
         .recordWanted = kBase});
    // Position: header 3 and its FS + record up to the amount's FS + amount
    // 4 + the add-ons up to the value's end, plus 1 (the block's STX).
    add({.name = "VerificationValueIsSentWithIndicatorOne",
         .tags = "<CMN><CVv> 123 ",
         .recordWanted = kBase + kFs + kFs + "V1123",
         .cvvAtWanted = std::to_string(3 + 1 + 16 + 1 + 4 + 4 + 2 + 5 + 1) + ":3"});
    add({.name = "IllegibleWordInLowerCaseIsIndicatorTwo",
         .tags = "<CMN><CVv>iii",
         .recordWanted = kBase + kFs + kFs + "V2000",
         .cvvAtWanted = "37:3"});
    add({.name = "NotOnCardWord",
         .tags = "<CMN><CVv>NNN",
         .recordWanted = kBase + kFs + kFs + "V9000",
         .cvvAtWanted = "37:3"});
    add({.name = "BypassedWord",
         .tags = "<CMN><CVv>BBB",
         .recordWanted = kBase + kFs + kFs + "V0000",
         .cvvAtWanted = "37:3"});
    add({.name = "NoValueIsIndicatorZero",
         .tags = "<CMN>",
         .recordWanted = kBase + kFs + kFs + "V0000",
         .cvvAtWanted = "37:3"});
    add({.name = "TwoCharactersSendNoIndicator",
         .tags = "<CMN><CVv>12",
         .recordWanted = kBase + kFs + kFs + "000",
         .cvvAtWanted = "35:3"});
    add({.name = "WithoutTheMarkerNoVerificationBlock",
         .tags = "<CVv>123",
         .recordWanted = kBase + kFs});
    add({.name = "IndustryOneSendsNoVerificationBlock",
         .industry = 1,
         .tags = "<CMN><CVv>123",
         .recordWanted = kBase + kFs});
    add({.name = "TaxWithCustomerCode",
         .tags = "<Cmw>PO77",
         .tax = "1.5",
         .cardFlag = 1,
         .recordWanted = kBase + kFs + kFs + "T000150" + kFs + "CPO77"});
    add({.name = "TaxNeedsTheCardFlag", .tax = "1.50", .recordWanted = kBase + kFs});
    add({.name = "CompletionCarriesTheStoredReferenceAndAnExtraSeparatorBeforeTax",
         .txnType = 3,
         .tax = "2.00",
         .cardFlag = 1,
         .storedAnswer = "APPR 123456--REF 0001234--",
         .recordWanted = kBase + kFs + "0001234" + kFs + kFs + "T000200"});
    add({.name = "ReturnWithoutReferenceSendsNoTax",
         .txnType = 5,
         .tax = "2.00",
         .cardFlag = 1,
         .recordWanted = kBase + kFs});
    add({.name = "OrderIndustryIndicatorIsTheLastSetupCharacter",
         .industry = 2,
         .addendum = " XY3 ",
         .recordWanted = kBase + kFs + kFs + "I3"});
    add({.name = "RecurringReplacesTheIndustryIndicator",
         .industry = 2,
         .tags = "<RER>Y",
         .addendum = "XY3",
         .recordWanted = kBase + kFs + kFs + "R"});
    add({.name = "RecurringOutsideOrderIndustryIsNotMarked",
         .tags = "<RER>Y",
         .addendum = "XY3",
         .recordWanted = kBase + kFs});
    return v;
}

class Proc45Request : public Proc45Test,
                      public ::testing::WithParamInterface<Proc45RequestBuildCase> {};

TEST_P(Proc45Request, RecordAsTheHostReadsIt) {
    const Proc45RequestBuildCase& c = GetParam();
    ProcStoreNum(c.txnType, TxnType);
    ProcStoreNum(c.merchant, MerchantIndex);
    ProcStoreNum(c.industry, IndustryClass);
    ProcStore(c.avsZip, AvsZip);
    ProcStore(c.tax, SummaryTax);
    ProcStoreNum(c.cardFlag, PurchaseCardFlag);
    ProcStore(c.addendum, AddendumSetupText);
    ProcStore(c.storedAnswer, StoredApprovalText);
    ProcStore("7500", TxnAmount);
    ProcStore("", CVV2Value);
    // A further field after the amount never goes out.
    const std::string record = BuildRecord(c.tags, c.header);
    EXPECT_EQ(record, c.recordWanted);
    // The header as framed: the merchant's host header and the exchange's FS.
    EXPECT_EQ(ProcFetch(MessageHeader), c.header + kFs);
    EXPECT_EQ(ProcFetch(CVV2Value), c.cvvAtWanted);
    if (!c.cvvAtWanted.empty()) {
        // The position points at the value (the record's end) in the framed block.
        const std::string block = "\x02" + ProcFetch(MessageHeader) + "\x01" + record;
        EXPECT_EQ(block.substr(std::stoul(c.cvvAtWanted) - 1), record.substr(record.size() - 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Proc45Request, ::testing::ValuesIn(Proc45RequestCases()),
                         [](const auto& info) { return info.param.name; });

// The PIN request: transaction code, the account and amount fields, the
// encrypted block as 22 octal digits and the key part; the exchange adds
// nothing of its own.
TEST_F(Proc45Test, PinRequestIsBuiltInOnePiece) {
    struct Case {
        std::string name;
        std::string pin;
        std::string option;  // the engine-wide option compared with "Y"
        int32_t further;     // the further amount field, -1 none
        int32_t count;       // request fields
        std::string wanted;  // after the account and amount
    };
    const std::string block = "0123456789ABCDEF";
    const std::string octal = "0004432126361152746757";
    const std::string key20 = "KEY0KEY1KEY2KEY3KEY4";
    const Case cases[] = {
        {"FullLength", key20 + block, "", -1, 5, octal + kFs + key20 + kFs + "12.00"},
        {"ShortKeyIsFilledWithF", "K1" + block, "", -1, 5,
         octal + kFs + std::string(18, 'F') + "K1" + kFs + "12.00"},
        {"BlockOnly", block, "", -1, 5, octal + kFs + std::string(20, 'F') + kFs + "12.00"},
        {"LongerKeyGoesWhole", "XX" + key20 + block, "", -1, 5,
         octal + kFs + "XX" + key20 + kFs + "12.00"},
        {"OptionSendsTheFurtherAmount", key20 + block, "Y", 2, 5,
         octal + kFs + key20 + kFs + "3.00"},
        {"FieldBeforeTheLastFollows", key20 + block, "", 2, 4,
         octal + kFs + key20 + kFs + "12.00" + kFs + "EXTRA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(2, LinkMode);
        ProcStore("PB", MessageBody);
        ProcStore(c.option, DebitSwitchR);
        ProcStoreNum(c.further, ExtraAmountField);
        ProcStoreNum(1, AmountField);
        for (int n = 0; n < 10; ++n) Field(n, "");
        Field(1, "12.00");
        Field(2, "3.00");
        Field(3, "EXTRA");
        Field(c.count + 3, kProc45RequestAccount);
        Field(c.count + 4, c.pin);
        const std::string record = BuildPinRecord(c.count, "HDR");
        EXPECT_EQ(record, "PB" + kFs + kProc45RequestAccount + kFs + "12.00" + kFs + c.wanted);
        // The log line's record carries no PIN data: neither the octal
        // block nor the key part, each overwritten where it stood.
        const std::string logged = proc45::RecordForLog(record);
        EXPECT_EQ(logged.size(), record.size());
        EXPECT_EQ(logged.find(octal), std::string::npos) << logged;
        EXPECT_EQ(logged.find("KEY0"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("K1"), std::string::npos) << logged;
        EXPECT_EQ(
            logged.rfind(
                "PB" + kFs + kProc45RequestAccount + kFs + "12.00" + kFs + std::string(22, '*'), 0),
            0u)
            << logged;
    }
}

// The octal form of the encrypted block.
TEST(Proc45Octal, HexDigitsBecomeOctalDigits) {
    struct Case {
        std::string hex, octal;
    };
    const Case cases[] = {
        {"FFFFFFFFFFFFFFFF", "1" + std::string(21, '7')},
        {"0000000000000000", std::string(22, '0')},
        {"0123456789ABCDEF", "0004432126361152746757"},
        {"0123456789abcdef", "0004432126361152746757"},
        {"G", "00"},   // 6 bits: two zero bits and a non-digit
        {"F", "17"},   // 001111
        {"FF", "17"},  // 10 bits: the last four dropped
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(proc45::HexToOctal(c.hex), c.octal) << c.hex;
}

// The sender's prefix byte and the link flags it sets on the way.
TEST_F(Proc45Test, PrefixByteAndLinkFlags) {
    struct Case {
        std::string header;
        int32_t parse, offline, option;
        char prefix;
        int32_t lastOnLine;  // slot 577 after operation 23, from 5
        int32_t ackStyle;    // slot 530 after operation 36, from 1
    };
    const Case cases[] = {
        {"H1", 0, 0, 0, '\0', 5, 1},    {"H1", -1, 0, 0, '\x01', 5, 1},
        {"M1", -1, 1, 0, '\x08', 0, 0}, {"M1", 0, 0, 2, '\x07', 0, 1},
        {"H1", 0, 0, 1, '\0', -1, 1},   {"H1", 1, 1, 0, '\x01', -1, 1},
        {"M1", 0, 0, 3, '\0', 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header + " " + std::to_string(c.parse) + std::to_string(c.offline) +
                     std::to_string(c.option));
        ProcStore(c.header, MessageHeader);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.offline, OfflineMode);
        ProcStoreNum(c.option, OptionLetter);
        ProcStoreNum(5, LastOnLineFlag);
        EXPECT_EQ(Op(23), std::string(1, c.prefix));
        EXPECT_EQ(ProcFetchNum(LastOnLineFlag), c.lastOnLine);
        ProcStoreNum(1, SessionAckStyle);
        Op(36);
        EXPECT_EQ(ProcFetchNum(SessionAckStyle), c.ackStyle);
    }
}

}  // namespace
