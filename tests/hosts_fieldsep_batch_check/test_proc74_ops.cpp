// The operations of processor "t" called through the dispatcher as the
// host exchange, the approval check, the training answer and the settlement
// driver call them: the request record built at the exchange's opening
// call, the verdict and text of an answer, the upload detail, the close,
// the settlement answer check and the batch counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/amount_totals.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slots.h"
#include "hosts/fieldsep_batch_check/proc74.h"
#include "hosts/shared/amount_widths.h"
#include "peers/hosts/host_check.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

const std::string kFs(1, '\x1c');
const std::string kUs(1, '\x1f');
constexpr const char* kAccount = "4111111111111111";

// 85 characters: 36-39 "4321", 40-43 "1234", 44-53 "CBCBCBCBCB", 54-63
// "DCDCDCDCDC", 68-77 "JAJAJAJAJA", 81-85 "98765"; 6-15 "SIXSIXSIX6",
// 16-25 "SIXTEEN016".
const std::string kSetup = std::string("MERCHSIXSIXSIX6SIXTEEN0160000000000") + "4321" + "1234" +
                           "CBCBCBCBCB" + "DCDCDCDCDC" + "0000" + "JAJAJAJAJA" + "000" + "98765";

void Label(int32_t row, std::string label) {
    std::string dummy;
    TextGrid(dummy, kGridModeSwitch, 0);
    TextGrid(label, row, 0);
    TextGrid(dummy, kGridModeSwitch, 0);
}

class Proc74Ops : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        // 14 November 2023 22:13:20.
        clock_.SetWall(1700000000);
        test::UseShippedMessages(dir_);
        ProcStoreNum('t', ProcessorCode);
        ProcStoreNum('t', SettleProcessorCode);
        ProcStore(kSetup, MerchantIdText);
        ProcStore("HDR" + kFs, MessageHeader);
        ProcStore("..", DecimalChar);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1, LinkMode);
        ProcStore("VI", CardTypeCode);
        ProcStore("7500", TxnAmount);
        ProcStore("11/14/2023", TxnDate);
        ProcStore("22:13:20", TxnTime);
        for (int s : {AccountField, ExpiryField, AmountField, ApprovalCodeField, DateRoleField})
            ProcStoreNum(-1, s);
    }
    // The request form: field 0 the cardholder with the tagged data, then
    // account, expiry, amount and what a case adds.
    void Form(const std::string& tags, const std::vector<std::pair<std::string, std::string>>& more) {
        const std::vector<std::pair<std::string, std::string>> base = {
            {"CMN", "<CMN>JOHN DOE" + tags}, {"ACT", kAccount}, {"EXP", "1230"}, {"AMT", "75.00"}};
        int32_t n = 0;
        for (const auto& group : {base, more})
            for (const auto& f : group) {
                Label(n, f.first);
                ProcStore(f.second, RequestField0 + n);
                ++n;
            }
        ProcStoreNum(n - 1, FieldCount);
        ProcStoreNum(1, AccountField);
        ProcStoreNum(2, ExpiryField);
        ProcStoreNum(3, AmountField);
    }
    // The exchange's opening call; the record it leaves.
    std::string Build() {
        ProcStore("", HostRecord);
        ProcStoreNum(-1, FieldIndex);
        DispatchProcessor(1);
        EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
        EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
        return ProcFetch(HostRecord);
    }
    std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
};

std::string F(const std::string& id, const std::string& v) { return kFs + id + v; }

const std::string kLead = "0033302000" + F("01", "0100") + F("02", "00");
const std::string kGroup = F("12", "4321") + F("14", "00007500");
const std::string kWhen = F("17", "111423") + F("18", "221320");

struct BuildCase {
    std::string name;
    std::function<void()> setup;
    std::string tags;  // tagged data of field 0
    std::vector<std::pair<std::string, std::string>> more;
    std::string want;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

std::vector<BuildCase> BuildCases() {
    const std::string keyed = kLead + F("08", kAccount) + F("09", "1230") + kGroup + F("16", "1042") + kWhen;
    auto type8 = [] { ProcStoreNum(8, TxnType); };
    return {
        {"KeyedSaleWithThreeDigitValue", type8, "<CVV>739", {}, keyed + F("B3", "1 739")},
        {"SwipedTrackOneReplacesAccountAndExpiry",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(1, CardParseResult);
             ProcStoreNum(1, Track1Present);
             ProcStore("B4111111111111111^DOE/JOHN^3012", Track1Text);
         },
         "<CVV>739",
         {},
         kLead + F("11", "B4111111111111111^DOE/JOHN^3012") + kGroup + F("16", "2042") + kWhen},
        {"IllegibleWordInLowerCase", type8, "<CVV>iiii", {}, keyed + F("B3", "2    ")},
        {"FourCharactersGoAsTheyAre", type8, "<CVV>1234", {}, keyed + F("B3", "11234")},
        {"FiveCharactersAfterABlank", type8, "<CVV>12345", {}, keyed + F("B3", "1 12345")},
        {"LinkModeThreeEndsWithXX",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(3, LinkMode);
             ProcStore("12345", AvsZip);
         },
         "<CVV>739",
         {},
         keyed + F("19", "XX")},
        {"MerchantFourJapaneseCardTakesPosition68",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(4, MerchantIndex);
             ProcStore("JA", CardTypeCode);
         },
         "<CVV>739",
         {},
         keyed + F("27", "JAJAJAJAJA")},
        {"MerchantFourOtherCardHasNoField27",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(4, MerchantIndex);
         },
         "",
         {},
         keyed},
        {"MerchantTwoTakesPosition6",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(2, MerchantIndex);
         },
         "",
         {},
         keyed + F("27", "SIXSIXSIX6")},
        {"AddressTextsStreetPaddedTo35",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStore("62701", AvsZip);
             ProcStore("1 MAIN ST", AvsStreet);
         },
         "",
         {},
         keyed + F("34", "62701") + F("35", "1 MAIN ST" + std::string(26, ' '))},
        {"TagsByTheirRules", type8, "",
         {{"cmz", "X1"}, {"ste", "IL"}, {"dln", "D123"}, {"CKN", "1001"}, {"CHK", "123A"}, {"ABA", "0711"}},
         keyed + F("22", "IL") + F("21", "1001") + F("31", "123A" + kFs + "31100") + F("26", "0711")},
        {"CheckNumberWithoutLetter", type8, "", {{"CHK", "1234"}}, keyed + F("20", "1234")},
        {"ApprovalCodeAndFurtherField",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(4, ApprovalCodeField);
             ProcStoreNum(5, DateRoleField);
         },
         "",
         {{"APV", "A1B2C3"}, {"XYZ", "more"}},
         keyed + F("41", "A1B2C3") + F("23", "more")},
        {"EmptyFieldAddsNothing", type8, "", {{"CKN", ""}}, keyed},
        {"SettlementInProgressType4",
         [] {
             ProcStoreNum(4, TxnType);
             ProcStoreNum(-1, SettleFlag);
         },
         "",
         {},
         ""},  // checked by its lead only
        {"IndustryTwoNumberedB0WithEntryCode1009",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(2, IndustryClass);
             ProcStoreNum(1, MerchantIndex);
             ProcStore(" 7", AddendumSetupText);
         },
         "",
         {},
         kLead + F("08", kAccount) + F("09", "1230") + kGroup + F("16", "1009") + kWhen + F("B0", "5300")},
        {"IndustryTwoRecurringB0AndMarkedEmptyValue",
         [] {
             ProcStoreNum(8, TxnType);
             ProcStoreNum(2, IndustryClass);
         },
         "<RER>Y",
         {},
         kLead + F("08", kAccount) + F("09", "1230") + kGroup + F("16", "1849") + kWhen + F("B3", "0    ") +
             F("B0", "4000")},
    };
}

class Proc74Build : public Proc74Ops, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(Proc74Build, RecordIsBuiltAtTheOpeningCall) {
    const BuildCase& c = GetParam();
    c.setup();
    Form(c.tags, c.more);
    const std::string record = Build();
    if (c.name == "SettlementInProgressType4") {
        EXPECT_EQ(record.substr(0, 10 + 7 + 5), "0033321000" + F("01", "0320") + F("02", "20"));
        return;
    }
    EXPECT_EQ(peers::ShowControls(record), peers::ShowControls(c.want));
}

INSTANTIATE_TEST_SUITE_P(Cases, Proc74Build, ::testing::ValuesIn(BuildCases()),
                         [](const auto& info) { return info.param.name; });

// The place kept for the trace's masking: the group up to the value's end,
// the record before the group and the header as it stands at the opening
// call, before the exchange puts its FS behind it.
TEST_F(Proc74Ops, VerificationPlaceCoversTheValuesLastFourCharacters) {
    ProcStoreNum(8, TxnType);
    Form("<CVV>739", {});
    ProcStore("HDR", MessageHeader);
    const std::string record = Build();
    const std::string place = ProcFetch(CVV2Value);
    ASSERT_EQ(place.substr(place.find(':')), ":4");
    const size_t at = std::stoul(place.substr(0, place.find(':')));
    // The framed message: STX, the header with its FS, the record.
    const std::string framed = "\x02HDR" + kFs + record;
    EXPECT_EQ(framed.substr(at - 1, 4), " 739");
}

struct VerdictCase {
    std::string name;
    std::string reply;
    std::string verdict;
};

const VerdictCase kVerdicts[] = {
    {"ApprovedAA", kFs + "010110" + kFs + "41ABC123" + kFs + "420AA", "-1"},
    {"ApprovedZC", kFs + "010110" + kFs + "420ZC" + kFs + "471", "-1"},
    {"RefusedClass", kFs + "010110" + kFs + "424AA", " 0"},
    {"PieceOfTheListIsNoCode", kFs + "010110" + kFs + "420 Z", " 0"},
    {"OtherPieceIsNoCode", kFs + "010110" + kFs + "420A ", " 0"},
    {"CodeCutShort", kFs + "010110" + kFs + "420A", " 0"},
    {"AnswerToAnotherMessage", kFs + "010330" + kFs + "420AA", " 0"},
    {"NoField42", kFs + "010110" + kFs + "41ABC123", ""},
};

class Proc74Verdict : public Proc74Ops, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Proc74Verdict, OnlyAWholeApprovalCodeInTheAnswerToTheRequestApproves) {
    const VerdictCase& c = GetParam();
    ProcStore("0033302000" + F("01", "0100") + F("02", "00"), HostRecord);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.verdict);
    EXPECT_EQ(ProcFetch(ApprovalList), "~");
}

INSTANTIATE_TEST_SUITE_P(Cases, Proc74Verdict, ::testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return info.param.name; });

struct TextCase {
    std::string name;
    int32_t authOk;
    std::string reply;
    std::string text;
};

const TextCase kTexts[] = {
    {"CodeCutToSix", -1, kFs + "4112345678" + kFs + "420AA", "123456"},
    {"CodePaddedToSix", -1, kFs + "4112", "12    "},
    {"Class4", 0, kFs + "424NC", "INVALID ACCOUNT"},
    {"Class5", 0, kFs + "425NC", "DECLINED - TRAINING"},
    {"Class6", 0, kFs + "426NC", "INSUFFICIENT FUNDS"},
    {"Class7", 0, kFs + "427NC", "DECLINED - TRAINING"},
    {"OtherClass", 0, kFs + "429NC", "DECLINED"},
    {"NoGroupKeepsTheReply", 0, "HOST DOWN", "HOST DOWN"},
};

class Proc74Text : public Proc74Ops, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Proc74Text, ClerkSeesTheCodeOrTheClassMessage) {
    const TextCase& c = GetParam();
    ProcStoreNum(c.authOk, AuthOK);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(3), c.text);
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 25);
}

INSTANTIATE_TEST_SUITE_P(Cases, Proc74Text, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return info.param.name; });

// The training answer passes the module's own approval test and gives the
// code; with the address flag it carries the "U" result at its place.
TEST_F(Proc74Ops, TrainingAnswerPassesTheOwnTests) {
    ProcStoreNum(-1, 38);
    ProcStoreNum(-1, AuthOK);
    ProcStore("A1B2C3", AnswerText);
    ProcStoreNum(-1, AvsRequested);
    const std::string w = Op(4);
    EXPECT_EQ(w, "HDR" + kFs + "010110" + F("41", "A1B2C3") + F("42", "0AA") + F("45", "U") + F("47", "1"));
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), static_cast<int32_t>(w.find("45U")) + 3);
    ProcStore("0033302000" + F("01", "0100"), HostRecord);
    ProcStore(w, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "A1B2C3");
}

// The upload detail: the stored answer's approval code only between FS
// "41" and a following FS, none for type 4, tax and B0 by their rules, and
// a second detail chained behind FS and US.
TEST_F(Proc74Ops, UploadDetailsAreChained) {
    ProcStoreNum(-1, SettleFlag);
    ProcStore("4111111111111111", 42);
    ProcStore("3012", SettleExpiry);
    ProcStore("000007", SequenceNumber);
    ProcStore(kFs + "41654321" + kFs + "420AA", ResponseText);
    ProcStore("", HostRecord);
    DispatchProcessor(18);
    const std::string first = "0033321000" + F("01", "0320") + F("02", "00") + F("08", kAccount) +
                              F("09", "1230") + F("14", "7500") + F("15", "0007") + F("16", "1042") +
                              kWhen + F("41", "654321");
    EXPECT_EQ(peers::ShowControls(ProcFetch(HostRecord)), peers::ShowControls(first));
    EXPECT_EQ(ProcFetchNum(FieldIndex), -1);
    // A return: no field 41; its answer ends without FS after the code.
    ProcStoreNum(4, TxnType);
    ProcStore(kFs + "41654321", ResponseText);
    ProcStoreNum(1, PurchaseCardLevel);
    ProcStoreNum(0, 41);
    ProcStore("1.5", SummaryTax);
    DispatchProcessor(18);
    const std::string second = kFs + kUs + "0220" + F("08", kAccount) + F("09", "1230") + F("14", "7500") +
                               F("15", "0007") + F("16", "1042") + kWhen + F("A6", "00000150");
    EXPECT_EQ(peers::ShowControls(ProcFetch(HostRecord)), peers::ShowControls(first + second));
    // A sale whose answer ends after the code: an empty field 41.
    ProcStoreNum(1, TxnType);
    ProcStoreNum(0, PurchaseCardLevel);
    ProcStore("", HostRecord);
    DispatchProcessor(18);
    EXPECT_EQ(RightText(ProcFetch(HostRecord), 3), kFs + "41");
}

// The close is built only when the working record is empty and the batch
// has ended; otherwise the pending record stays.
TEST_F(Proc74Ops, CloseOnlyWhenNothingIsPending) {
    ProcStoreNum(6, TxnType);
    ProcStoreNum(-1, SettleFlag);
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore("000042", NextBatchNumber);
    ProcStore("5", BatchSaleCount);
    ProcStore("-12345", TotalsNetAmount);
    ProcStore("-2", TotalsCount);
    ProcStore("-1000", TotalsSubAmount);
    ProcStoreNum(0, SettleTextEmpty);
    ProcStoreNum(-1, BatchEnd);
    ProcStore("PENDING", HostRecord);
    DispatchProcessor(19);
    EXPECT_EQ(ProcFetch(HostRecord), "PENDING");
    EXPECT_EQ(ProcFetch(SettleRecordNo), "000042");
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("", HostRecord);
    DispatchProcessor(19);
    const std::string close = ProcFetch(HostRecord);
    EXPECT_EQ(peers::ShowControls(close.substr(0, 22)),
              peers::ShowControls("0033321000" + F("01", "0500") + F("02", "72")));
    // Count, signed net total, the second count by its digits alone and
    // the second total without its sign; no merchant piece, no field 95.
    const size_t totals = close.find(kFs + "90");
    ASSERT_NE(totals, std::string::npos);
    EXPECT_EQ(close.substr(totals + 3), "0005" "-000012345" "0002" "0000001000");
}

// Empty settlement answers: three send the message again, the fourth ends
// with message 104; an answer resets the count; "ZX" counts as empty
// outside the closing state.
TEST_F(Proc74Ops, EmptySettlementAnswersAreRetriedThreeTimes) {
    ProcStoreNum(1, SettleFlag);
    ProcStoreNum(0, SettleState);
    struct Step {
        std::string reply;
        std::string result;
        std::string replyAfter;
    };
    const Step steps[] = {
        {"", "1", ""},
        {"OK", "", "OK"},  // an answer starts the count again
        {"", "1", ""},
        {"BUSY ZX", "1", ""},
        {"", "1", ""},
        {"", "", "NO ANSWER"},
        {"", "1", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.reply);
        ProcStore(s.reply, ResponseText);
        EXPECT_EQ(Op(33), s.result);
        EXPECT_EQ(ProcFetch(ResponseText), s.replyAfter);
    }
    // Empty answers to messages before the close (the header and the
    // uploads of a settlement started over) leave the count as it is.
    ProcStoreNum(1, SettleFlag);
    const Step again[] = {{"", "1", ""}, {"", "1", ""}};
    for (const Step& s : again) {
        ProcStoreNum(-1, SettleState);
        ProcStore("", ResponseText);
        EXPECT_EQ(Op(33), "");
        ProcStoreNum(0, SettleState);
        ProcStore(s.reply, ResponseText);
        EXPECT_EQ(Op(33), s.result);
    }
    ProcStoreNum(-1, SettleState);
    ProcStore("", ResponseText);
    EXPECT_EQ(Op(33), "");
    ProcStoreNum(0, SettleState);
    ProcStore("", ResponseText);
    EXPECT_EQ(Op(33), "");
    EXPECT_EQ(ProcFetch(ResponseText), "NO ANSWER");
    // While closing, "ZX" is an answer.
    ProcStoreNum(2, SettleFlag);
    ProcStore("BUSY ZX", ResponseText);
    EXPECT_EQ(Op(33), "");
    EXPECT_EQ(ProcFetch(ResponseText), "BUSY ZX");
}

// The two counts from the totals kept under the key list's characters.
TEST_F(Proc74Ops, BatchCountsFromTheKeyList) {
    // Two groups of 17 keys; group 0 "ABCDEFGHIJKLMNOPQ", group 1
    // "abcdefghijklmnopq".
    ProcStore("ABCDEFGHIJKLMNOPQabcdefghijklmnopq", TotalsKeyTable);
    Text none;
    AmountTotals(kClearAllTotals, 0, 0, none);
    const struct {
        char key;
        const char* count;
    } kept[] = {{'A', "2"}, {'M', "1"}, {'B', "4"}, {'c', "3"}, {'q', "5"}, {'D', "9"}};
    for (const auto& k : kept) {
        Text amount = k.count;
        AmountTotals(kAddTotal, 20, k.key, amount);
    }
    DispatchProcessor(38);
    // First sum: offsets 1 5 9 10 11 13 2 of both groups: A, M, B -> 7.
    // Second: offsets 3 8 17: c, q -> 8 (D at offset 4 counts nowhere).
    EXPECT_EQ(TextToNum(ProcFetch(BatchSaleCount)), 7);
    EXPECT_EQ(TextToNum(ProcFetch(TotalsCount)), 8);
}

}  // namespace

namespace {

using namespace nvx;

// The shipped message texts the modules of this family read by number:
// t's clerk texts by response class and its status answer (682), T's pairs
// of message 349 (ten two-character pairs, chosen by a header digit), and
// W's approval beginnings 682 (the reply's first two characters) and 648
// (its first four).
struct ShippedText {
    int32_t number;
    size_t length;        // 0: any length but empty
    std::string text;     // empty: only the length is fixed
};

const ShippedText kShippedTexts[] = {
    {6, 0, ""},      // t, class 7
    {685, 0, ""},    // t, other classes
    {688, 0, ""},    // t, class 5
    {694, 0, ""},    // t, class 6
    {696, 0, ""},    // t, class 4
    {682, 2, "OK"},  // t's status answer; W's two-character approval
    {648, 4, "APPR"},
    {349, 20, ""},
};

class ShippedTexts : public test::EngineDirTest, public ::testing::WithParamInterface<ShippedText> {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
    }
};

TEST_P(ShippedTexts, HoldWhatTheModulesRead) {
    const ShippedText& c = GetParam();
    const std::string t = MessageText(c.number);
    EXPECT_FALSE(t.empty()) << c.number;
    if (c.length != 0) EXPECT_EQ(t.size(), c.length) << c.number << ": " << t;
    if (!c.text.empty()) EXPECT_EQ(t, c.text);
    if (c.number == 349) {
        // Ten pairs: every header digit 0-9 finds two digits of its own.
        for (char ch : t) EXPECT_TRUE(ch >= '0' && ch <= '9') << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ShippedTexts, ::testing::ValuesIn(kShippedTexts),
                         [](const auto& info) { return "Message" + std::to_string(info.param.number); });

}  // namespace

namespace {

using namespace nvx;

const std::string kOpsFs(1, '\x1c');

// Field 90 of the header holds the net total and the returns' total in ten
// places each, the sign of a net below zero in one of them. A batch of
// returns reaches the net's sign before the returns' own edge (its net is
// their total below zero), so only sales of 90,000,000.00 beside them
// would: the header operation proves both places on the settlement's
// figures. The widest go with every place taken; one cent more leaves the
// header empty, nothing to send.
TEST_F(Proc74Ops, HeaderTotalsAtTheEdgeOfField90) {
    struct Case {
        const char* name;
        const char* net;
        const char* returns;  // slot 173, below zero
        const char* totals;   // the amounts of field 90; empty: refused
    };
    const Case cases[] = {
        {"widest net", "9999999999", "0", "9999999999" "0000" "0000000000"},
        {"net one cent more", "10000000000", "0", ""},
        {"widest net below zero, widest returns", "-999999999", "-9999999999",
         "-999999999" "0000" "9999999999"},
        {"net below zero one cent more", "-1000000000", "-9999999999", ""},
        {"returns one cent more", "0", "-10000000000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(6, TxnType);
        ProcStoreNum(-1, SettleFlag);
        ProcStore("1", BatchSaleCount);
        ProcStore(c.net, TotalsNetAmount);
        ProcStore("0", TotalsCount);
        ProcStore(c.returns, TotalsSubAmount);
        ProcStore("PENDING", HostRecord);
        const std::string answer = Op(5);
        const std::string header = ProcFetch(HostRecord);
        if (*c.totals == '\0') {
            EXPECT_EQ(header, "");
            EXPECT_EQ(answer, "");
            continue;
        }
        const size_t at = header.find(kOpsFs + "90");
        ASSERT_NE(at, std::string::npos) << header;
        EXPECT_EQ(header.substr(at + 3, 36), std::string("0001") + c.totals + "98765" + "000");
    }
}

// The upload detail's tax (field A6) has eight places. t's request carries
// no tax and a tax reaches the detail only for a purchase-card merchant's
// purchase cards, the answers that ask for it and the first merchant's
// returns, so the amounts the settlement reads ahead are proven on the
// slots: the tax is read only where the detail carries it, the widest goes
// with every place taken and one cent more does not fit.
TEST_F(Proc74Ops, DetailTaxTheSettlementReadsAhead) {
    struct Case {
        const char* name;
        int32_t level;
        int32_t purchaseCard;
        std::string reply;
        int32_t merchant;
        int32_t type;
        bool carried;
    };
    const Case cases[] = {
        {"purchase card", 1, 1, "", 0, 1, true},
        {"answer asks for it", 1, 0, kOpsFs + "41654321" + kOpsFs + "471", 2, 1, true},
        {"first merchant's return", 1, 0, "", 0, 4, true},
        {"second merchant's return", 1, 0, "", 1, 4, false},
        {"no purchase-card merchant", 0, 1, "", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string tax : {"999999.99", "1000000.00"}) {
            const bool widest = tax == "999999.99";
            ProcStoreNum(-1, SettleFlag);
            ProcStore(kAccount, 42);
            ProcStore("3012", SettleExpiry);
            ProcStore("000007", SequenceNumber);
            ProcStoreNum(c.level, PurchaseCardLevel);
            ProcStoreNum(c.purchaseCard, PurchaseCardFlag);
            ProcStore(c.reply, ResponseText);
            ProcStoreNum(c.merchant, MerchantIndex);
            ProcStoreNum(c.type, TxnType);
            ProcStore(tax, SummaryTax);
            std::string read = "none";
            for (const hostrec::RecordAmount& a : proc74::DetailAmounts())
                if (a.place == proc74::kDetailTax) read = a.amount();
            const std::string hundredths = widest ? "99999999" : "100000000";
            EXPECT_EQ(read, c.carried ? hundredths : "");
            if (!c.carried) continue;
            EXPECT_EQ(hostrec::TooWide(proc74::kDetailTax, read).empty(), widest);
            if (!widest) continue;
            ProcStore("", HostRecord);
            DispatchProcessor(18);
            const std::string detail = ProcFetch(HostRecord);
            EXPECT_EQ(RightText(detail, 11), kOpsFs + "A6" + "99999999") << detail;
        }
    }
}

}  // namespace
