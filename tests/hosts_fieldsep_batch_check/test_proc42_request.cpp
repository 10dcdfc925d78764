// The request of processor "T": the header and the request fields joined by
// FS with the merchant block behind the amount, or the 68-character fixed
// record; the card-type and merchant rules that add, leave out or skip
// fields; the prefix the sender puts in front, and the keys that pair a
// reply with its request. The records are built by the host exchange's own
// field loop.
#include "comms/comms.h"
#include "core/dates.h"
#include "core/slot_values.h"
#include "hosts_fieldsep_batch_check/test_proc42_support.h"
#include "txn/showf.h"

namespace {

using namespace nvx;
using namespace proc42_test;

constexpr const char* kProc42RequestAccount = "4111111111111111";
const std::string kTrack1 = "B4111111111111111^DOE/JOHN^3012101000000000777";
const std::string kTrack2 = "4111111111111111=30121010000000000888";

struct Field {
    int32_t kind;
    std::string text;  // as entered in the form
    std::string tag;   // the field's three-letter tag, or empty
};

struct BuildCase {
    std::string name;
    int32_t merchant = 0;
    std::string cardType = "VI";
    int32_t parse = 0;  // CardParseResult: 0 keyed, -1 swiped
    bool fixed = false;
    bool track1 = true;
    int32_t idFields = 0;
    int32_t txnType = 1;
    std::string setup = kSetupItem;
    std::vector<Field> fields;
    int32_t amount2Field = -1;
    std::string headerWanted;  // the header after the build (without its FS)
    std::string recordWanted;
    std::string prefixWanted;  // operation 23
    std::string amount = "7500";  // TxnAmount, in hundredths
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// The expiry as entered, month then year; the exchange hands year then month.
const std::vector<Field> kSale = {
    {1, kProc42RequestAccount, ""}, {2, "1230", ""}, {3, "75.00", ""}, {99, "MEMO", ""}};

// The fixed record of the keyed sale: account, amount, sequence, merchant
// name, expiry year and month, the first four characters of field 0.
const std::string kFixedSale = std::string(" 000005") + "00000000" + kProc42RequestAccount +
                               "007500" + "00000000" + "0123" + "0000000VISA" + "30" + "12" +
                               "4111";

std::vector<BuildCase> Cases() {
    std::vector<BuildCase> v;
    {
        BuildCase c;
        c.name = "KeyedMerchant0EndsAfterTheAmountWithItsBlock";
        c.fields = kSale;
        c.headerWanted = "HDR";
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500" +
                         kFs + BlockWithEntry('1');
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "SwipedMarksItsEntryInTheBlock";
        c.parse = -1;
        c.fields = kSale;
        c.headerWanted = "HDR";
        // The exchange passes the card's track 2 for the account and no
        // expiry of its own.
        c.recordWanted = kTrack2 + kFs + "00007500" + kFs + BlockWithEntry('2');
        c.prefixWanted = "A";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "BlockEndingInNineKeepsItsOwnEntryCharacter";
        c.setup = kSetupItem;
        c.setup[37] = '9';
        c.fields = kSale;
        c.headerWanted = "HDR";
        std::string block = kMerchantBlock;
        block[17] = '9';
        c.recordWanted =
            std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500" + kFs + block;
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "Merchant3HeaderPieceAndNoBlock";
        c.merchant = 3;
        c.fields = kSale;
        c.headerWanted = "HDR" + kIdPiece11;
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500";
        c.prefixWanted = "@";
        v.push_back(c);
    }
    for (int32_t m : {5, 6}) {
        BuildCase c;
        c.name = "Merchant" + std::to_string(m) + "HasNoHeaderPiece";
        c.merchant = m;
        c.fields = kSale;
        c.headerWanted = "HDR";
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500";
        c.prefixWanted = "@";
        v.push_back(c);
    }
    for (int32_t m : {2, 7}) {
        BuildCase c;
        c.name = "Merchant" + std::to_string(m) + "TakesThePieceAt1";
        c.merchant = m;
        c.fields = kSale;
        c.headerWanted = "HDR" + kIdPiece1;
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500";
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "Merchant4JcWith60CharactersTakesThePieceAt49";
        c.merchant = 4;
        c.cardType = "JC";
        c.fields = kSale;
        c.headerWanted = "HDR" + kIdPiece49;
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500";
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "Merchant4JcWith59CharactersTakesThePieceAt39";
        c.merchant = 4;
        c.cardType = "JC";
        c.setup = kSetupItem.substr(0, 59);
        c.fields = kSale;
        c.headerWanted = "HDR" + kIdPiece39;
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500";
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        // The expiry is left out; the amount jumps to the tagged field,
        // which is sent, and the closing call adds the purchase data.
        BuildCase c;
        c.name = "BeCardSkipsExpiryAndJumpsToTheTaggedField";
        c.cardType = "BE";
        c.txnType = 4;
        c.fields = {{1, kProc42RequestAccount, ""},
                    {2, "3012", ""},
                    {3, "75.00", ""},
                    {99, "SKIPPED", ""},
                    {99, "PO42", "PR8"}};
        c.headerWanted = "HDR";
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "00007500" + kFs +
                         BlockWithEntry('1') + kFs + "PO42" + kFs + kFs + "111111" + kFs +
                         DateDigits("2222222222");
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "BeCardWithTheTagBeforeTheAmountEndsThere";
        c.cardType = "BE";
        c.fields = {{1, kProc42RequestAccount, ""},
                    {99, "PO42", "PR8"},
                    {3, "75.00", ""},
                    {99, "MEMO", ""}};
        c.headerWanted = "HDR";
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "PO42" + kFs + "00007500" +
                         kFs + BlockWithEntry('1');
        c.prefixWanted = "@";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "FixedRecordKeyedHasNoTrack";
        c.fixed = true;
        c.fields = kSale;
        c.fields[1].text = "1230";  // the fixed record reads the expiry as entered
        c.headerWanted = "HDR";
        c.recordWanted = kFixedSale + kFs + BlockWithEntry('1');
        c.prefixWanted = "-1";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "FixedRecordSwipedCarriesTrack1";
        c.fixed = true;
        c.parse = -1;
        c.fields = kSale;
        c.fields[1].text = "1230";
        c.headerWanted = "HDR";
        c.recordWanted = kFixedSale + kFs + BlockWithEntry('2') + "T1" + kTrack1;
        c.prefixWanted = "-1";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "FixedRecordSwipedWithoutTrack1CarriesTrack2";
        c.fixed = true;
        c.parse = -1;
        c.track1 = false;
        c.fields = kSale;
        c.fields[1].text = "1230";
        c.headerWanted = "HDR";
        c.recordWanted = kFixedSale + kFs + BlockWithEntry('2') + "T2" + kTrack2;
        c.prefixWanted = "-1";
        v.push_back(c);
    }
    {
        // Both identification fields travel in one block behind the amount;
        // the header is marked for them.
        BuildCase c;
        c.name = "IdentificationFieldsGoInOneBlock";
        c.idFields = 1;
        c.fields = {{1, kProc42RequestAccount, ""},
                    {2, "1230", ""},
                    {3, "75.00", ""},
                    {6, "12 MAIN STREET", ""},
                    {7, "62701", ""}};
        c.headerWanted = "VDR";
        std::string block = "A" + std::string(60, ' ');
        block.replace(17, 14, "12 MAIN STREET");
        block.replace(52, 5, "62701");
        c.recordWanted =
            std::string(kProc42RequestAccount) + kFs + "3012" + kFs + "00007500" + kFs + block;
        c.prefixWanted = "A";
        v.push_back(c);
    }
    {
        BuildCase c;
        c.name = "SecondAmountAfterTheAmountIsSkipped";
        c.merchant = 3;
        c.idFields = 1;
        c.fields = {
            {1, kProc42RequestAccount, ""}, {3, "75.00", ""}, {5, "5.00", ""}, {99, "MEMO", ""}};
        c.amount2Field = 2;
        c.headerWanted = "HDR" + kIdPiece11;
        c.recordWanted = std::string(kProc42RequestAccount) + kFs + "00007500";
        c.prefixWanted = "@";
        v.push_back(c);
    }
    return v;
}

class Proc42Request : public Proc42Test, public ::testing::WithParamInterface<BuildCase> {
  protected:
    void Arrange(const BuildCase& c) {
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStore(c.setup, MerchantIdText);
        ProcStore(c.cardType, CardTypeCode);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.idFields, AvsRequested);
        ProcStoreNum(c.txnType, TxnType);
        ProcStore(c.amount, TxnAmount);
        ProcStore(kTrack1, Track1Text);
        ProcStore(kTrack2, Track2Text);
        ProcStoreNum(c.track1 ? -1 : 0, Track1Present);
        test::SetKeyedText(5, c.merchant, "VISA");
        HostLinkText(c.merchant, c.fixed ? "N1" : "Y1");
        std::string tags;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const Field& f = c.fields[i];
            PutField(f.text, static_cast<int32_t>(i));
            std::string cell = f.tag;
            cell.resize(4, ' ');
            tags += cell;
            const int kindSlot = f.kind >= 1 && f.kind <= 10 ? AccountField + f.kind - 1 : 0;
            if (kindSlot) ProcStoreNum(static_cast<int32_t>(i), kindSlot);
        }
        for (int s : {AccountField, ExpiryField, AmountField, Amount2Field})
            if (ProcFetch(s).empty()) ProcStoreNum(-1, s);
        ProcStoreNum(c.amount2Field, Amount2Field);
        ProcStore(tags, FieldTagCells);
        for (const Field& f : c.fields) {
            if (f.kind == 6) ProcStore(f.text, AvsStreet);
            if (f.kind == 7) ProcStore(f.text, AvsZip);
        }
        ProcStoreNum(0, SettleFlag);
    }

    // The record built by the host exchange's own field loop, after the
    // module's preparation (operation 44); the merchant's host header is
    // "HDR", the form's field table holds the fields' tags.
    void Build(const BuildCase& c) {
        ProcStore("HDR", ResultText);
        KeyedText(-4, c.merchant);
        for (size_t i = 0; i < c.fields.size(); ++i) SetFormText(static_cast<int32_t>(i), 0, c.fields[i].tag);
        ProcStoreNum(static_cast<int32_t>(c.fields.size()), FieldCount);
        Op(44);
        AssembleHostRecord();
    }
};

TEST_P(Proc42Request, RecordHeaderAndPrefix) {
    const BuildCase& c = GetParam();
    Arrange(c);
    Build(c);
    EXPECT_EQ(ProcFetch(HostRecord), c.recordWanted);
    const std::string prefix = Op(23);
    EXPECT_EQ(prefix, c.prefixWanted);
    EXPECT_EQ(ProcFetch(MessageHeader), c.headerWanted + kFs);
}

INSTANTIATE_TEST_SUITE_P(Builds, Proc42Request, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The fixed record has six places for the amount (32-37): 9,999.99 goes
// with every place taken; 10,000.00 refuses the request in `LocalDecision`
// before anything goes out, where it went as "000000". Its acceptance runs
// behind a modem on the host's polled network, so the edge is proven here,
// through the exchange's own field loop.
std::vector<BuildCase> FixedWidthCases() {
    BuildCase widest;
    widest.name = "FixedRecordWidest";
    widest.fixed = true;
    widest.fields = kSale;
    widest.fields[1].text = "1230";
    widest.amount = "999999";
    widest.headerWanted = "HDR";
    std::string fixed = kFixedSale;
    fixed.replace(31, 6, "999999");
    widest.recordWanted = fixed + kFs + BlockWithEntry('1');
    widest.prefixWanted = "-1";
    BuildCase beyond = widest;
    beyond.name = "FixedRecordOneCentMore";
    beyond.amount = "1000000";
    beyond.recordWanted.clear();  // refused
    return {widest, beyond};
}

class Proc42FixedWidth : public Proc42Request {};

TEST_P(Proc42FixedWidth, WidestGoesWholeAndOneCentMoreIsRefused) {
    const BuildCase& c = GetParam();
    Arrange(c);
    Build(c);
    const std::string refusal = Op(ModuleOp::LocalDecision);
    if (c.recordWanted.empty()) {
        EXPECT_EQ(refusal, "0AMOUNT TOO HIGH");
        return;
    }
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(ProcFetch(HostRecord), c.recordWanted);
}

INSTANTIATE_TEST_SUITE_P(Widths, Proc42FixedWidth, ::testing::ValuesIn(FixedWidthCases()),
                         [](const auto& info) { return info.param.name; });

// The sender's prefix and link settings while a settlement runs.
TEST_F(Proc42Test, SettlementSendsNeitherHeaderNorPrefixAndAnswersWithoutAckStyle) {
    struct Case {
        int32_t settleFlag;
        bool fixed;
        std::string prefix;
        int32_t ackStyle;  // slot 530 after operation 36, from 1
    };
    const Case cases[] = {
        {1, true, "-2", 0}, {1, false, "-2", 0}, {2, false, "-2", 1},
        {0, true, "-1", 1}, {0, false, "@", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settleFlag);
        ProcStoreNum(c.settleFlag, SettleFlag);
        ProcStoreNum(c.fixed ? 1 : 0, FixedRecordMode);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, AvsRequested);
        EXPECT_EQ(Op(23), c.prefix);
        ProcStoreNum(1, SessionAckStyle);
        EXPECT_EQ(Op(36), "");
        EXPECT_EQ(ProcFetchNum(SessionAckStyle), c.ackStyle);
    }
}

// Preparation: the fixed record and the joined capture follow the merchant's
// host-link text and the line settings; only a "BE" card asks to go online.
TEST_F(Proc42Test, PreparationFlags) {
    struct Case {
        std::string link;
        int32_t closeMode, settleFlag, keepOpen;
        int32_t fixed, join;
    };
    const Case cases[] = {
        {"N1", 2, 0, 1, 1, 1}, {"N1", 1, 0, 1, 1, 0}, {"N1", 2, 1, 1, 1, 0},
        {"N1", 2, 0, 0, 1, 0}, {"Y1", 2, 0, 1, 0, 0}, {"", 2, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " " + std::to_string(c.closeMode));
        HostLinkText(0, c.link);
        ProcStoreNum(c.closeMode, HostCloseMode);
        ProcStoreNum(c.settleFlag, SettleFlag);
        ProcStoreNum(c.keepOpen, KeepLineOpenFlag);
        ProcStoreNum(0, FixedRecordMode);
        ProcStoreNum(0, CaptureJoinFlag);
        Op(44);
        EXPECT_EQ(ProcFetchNum(FixedRecordMode), c.fixed);
        EXPECT_EQ(ProcFetchNum(CaptureJoinFlag), c.join);
        EXPECT_EQ(ProcFetchNum(ResultStatus), 0);
    }
    for (const auto& [type, answer] : {std::pair{"BE", "1"}, {"VI", "0"}, {"JC", "0"}}) {
        ProcStore(type, CardTypeCode);
        EXPECT_EQ(Op(34), answer) << type;
    }
}

// The fixed record's request key and the fixed reply's key are the same
// account and sequence number, so the reply finds its request.
TEST_F(Proc42Test, FixedRecordKeysPairAReplyWithItsRequest) {
    ProcStore(kFixedSale + kFs + BlockWithEntry('1'), HostRecord);
    const std::string requestKey = Op(25);
    EXPECT_EQ(requestKey, std::string("00000000") + kProc42RequestAccount + "0123");
    std::string reply = "4050AB1234" + std::string("00000000") + kProc42RequestAccount +
                        std::string(13, ' ') + "0123";
    reply.resize(80, ' ');
    ProcStore(reply, ResponseText);
    EXPECT_EQ(Op(26), requestKey);
    ProcStore("000456", SequenceNumber);
    EXPECT_NE(Op(25), requestKey);
}

// An operation the module does not handle leaves every result empty.
TEST_F(Proc42Test, UnhandledOperationLeavesNoResult) {
    for (int32_t op : {9, 13, 14, 20, 22, 27, 35, 39, 41}) {
        ProcStore("KEEP", HostRecord);
        EXPECT_EQ(Op(op), "") << op;
        EXPECT_EQ(ProcFetch(ResultStatus), "") << op;
        EXPECT_EQ(ProcFetch(HostRecord), "KEEP") << op;
    }
}

}  // namespace
