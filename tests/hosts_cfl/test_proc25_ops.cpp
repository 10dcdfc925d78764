// Processor "C"'s operations: the request built by the exchange's own field
// loop, the verdict on a reply, the texts taken from it, the rebuilt
// answers and the settlement record.
#include <functional>

#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "hosts/cfl/proc25.h"
#include "test_cfl_unit_support.h"

namespace {

using namespace nvx;
using cfltest::Bars;
using cfltest::CflModuleTest;
using cfltest::Fs;

const std::string kCAccount = " 4111111111111111              ";  // separator and 30 places
const std::string kCExpiry = " 1230  ";
// The sale's 75.00 stands as seven digits of cents, "0007500", right behind the "4". The single
// "0" after the next blank is the indicator that the mail order case expects as "1".
const std::string kCBlock = "40007500 0                 ";  // separator "4" and 26 places
// The 30 blanks behind "V1" are the room an address takes: one blank, 9 places of ZIP and 20 of
// street. The verification indicator and value follow "71" and are added per case.
const std::string kCV1 = "|V1                              71";

// `setup` runs on the keyed sale's fields before the build and may append fields or store slots;
// `record` is the whole expected text, with bars for the field separators.
struct CBuildCase {
    const char* name;
    std::function<void(std::vector<test::FormField>&)> setup;
    std::string record;
};

// Behind "71" come a blank, an indicator and four places with the value set to the right: "123"
// gives " 1 123" and "1234" gives " 11234". "NNNN" gives indicator 9 and a missing value 0, both
// with four blanks. Where the V1 group is absent, the record ends without a closing separator.
const CBuildCase kCBuildCases[] = {
    {"keyed sale, three-digit value",
     [](std::vector<test::FormField>& f) { f.push_back({"123", 99, "CVV"}); },
     "XX" + kCAccount + kCExpiry + kCBlock + "|CS000001" + kCV1 + " 1 123|"},
    {"value not on the card",
     [](std::vector<test::FormField>& f) { f.push_back({"NNNN", 99, "CVV"}); },
     "XX" + kCAccount + kCExpiry + kCBlock + "|CS000001" + kCV1 + " 9    |"},
    {"no value", [](std::vector<test::FormField>&) {},
     "XX" + kCAccount + kCExpiry + kCBlock + "|CS000001" + kCV1 + " 0    |"},
    {"four-character value",
     [](std::vector<test::FormField>& f) { f.push_back({"1234", 99, "CVV"}); },
     "XX" + kCAccount + kCExpiry + kCBlock + "|CS000001" + kCV1 + " 11234|"},
    {"type 3 takes neither group",
     [](std::vector<test::FormField>& f) {
         // The value is still in the form, so the case proves that the type itself leaves out the
         // V1 group. It also expects a blank where the amount block otherwise has its "4".
         ProcStoreNum(3, TxnType);
         f.push_back({"123", 99, "CVV"});
     },
     "XX" + kCAccount + kCExpiry + " 0007500 0                 |CS000001"},
    {"request C8 takes neither group",
     [](std::vector<test::FormField>& f) {
         ProcStore("C8", RequestText);
         f.push_back({"123", 99, "CVV"});
     },
     "XX" + kCAccount + kCExpiry + kCBlock + "|CS000001"},
    {"merchant 7 leads the account with Y",
     [](std::vector<test::FormField>&) { ProcStoreNum(7, MerchantIndex); },
     "XXY4111111111111111              " + kCExpiry + kCBlock + "|CS000001"},
    {"mail order: indicator 1, DM group with the date and telephone",
     [](std::vector<test::FormField>&) {
         // The DM group takes its contents from these slots: the invoice text padded with blanks,
         // 03-05-2031 turned round to "310305", and the telephone number without its leading 1.
         // The V1 group then has blanks where the other cases have "71".
         ProcStoreNum(2, IndustryClass);
         ProcStore("INVOICE 77", SummaryE02);
         ProcStore("1-555-123-4567", MerchantPhone);
         ProcStore("03-05-2031", TxnDate);
     },
     "XX" + kCAccount + kCExpiry + "40007500 1                 " +
         "|CS000001|DMINVOICE 77               310305(555)123-456700001" +
         "|V1                                " + " 0    |"},
};

class CBuild : public CflModuleTest, public ::testing::WithParamInterface<CBuildCase> {};

TEST_P(CBuild, RecordIsBuiltByTheExchangesFieldLoop) {
    const CBuildCase& c = GetParam();
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    c.setup(fields);
    EXPECT_EQ(Bars(Build(fields)), Bars(Fs(c.record))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Proc25, CBuild, ::testing::ValuesIn(kCBuildCases));

// The verification value's place for the trace is where it really stands:
// behind the "V1" group without address fields, right after the address
// group with them (where the record table's fixed offset would point 35
// places too far and leave the value in clear).
struct CMaskCase {
    const char* name;
    bool address;
};
class CMask : public CflModuleTest, public ::testing::WithParamInterface<CMaskCase> {};

// After the build the slot CVV2Value holds "place:length". The place counts from 1 and from the
// STX, so the test frames the record first and subtracts 1 for substr, which counts from 0.
TEST_P(CMask, TraceHidesTheValueWhereItStands) {
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    fields.push_back({"987", 99, "CVV"});
    if (GetParam().address) {
        fields.push_back({"60601", 6, "ZIP"});
        fields.push_back({"12 MAIN ST", 7, "ADD"});
        // The row number is the field's index in the form, counted from 0. The keyed sale's three
        // fields and the value take 0 to 3, so the ZIP is 4 with 9 places and the street 5 with
        // 20.
        Row(4, 9);
        Row(5, 20);
        // As the exchange presets them before its field loop.
        ProcStoreNum(-1, AvsRequested);
        ProcStore("60601", AvsZip);
        ProcStore("12 MAIN ST", AvsStreet);
    }
    const std::string record = Build(fields);
    ASSERT_NE(record.find(" 1 987"), std::string::npos) << Bars(record);
    EXPECT_EQ(GetParam().address, record.find("V1 60601") != std::string::npos) << Bars(record);
    // The message as the exchange frames it: STX, header, record.
    const std::string message = "\x02" + ProcFetch(MessageHeader) + record + "\x03";
    const std::string place = ProcFetch(CVV2Value);
    const size_t colon = place.find(':');
    ASSERT_NE(colon, std::string::npos) << place;
    const size_t at = std::stoul(place.substr(0, colon));
    EXPECT_EQ(place.substr(colon + 1), "3");
    EXPECT_EQ(message.substr(at - 1, 3), "987") << place << " " << Bars(message);
}

const CMaskCase kCMaskCases[] = {{"without address", false}, {"with address", true}};
INSTANTIATE_TEST_SUITE_P(Proc25, CMask, ::testing::ValuesIn(kCMaskCases));

TEST_F(CflModuleTest, CStreetBeforeZipMakesOneV1Group) {
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    fields.push_back({"12 MAIN ST", 7, "ADD"});
    fields.push_back({"60601", 6, "ZIP"});
    Row(3, 20);
    Row(4, 9);
    ProcStoreNum(-1, AvsRequested);
    ProcStore("60601", AvsZip);
    ProcStore("12 MAIN ST", AvsStreet);
    const std::string record = Bars(Build(fields));
    // ZIP in its width, then the parked street address in its width with
    // "71", then the verification group.
    EXPECT_EQ(record.substr(record.find("|CS000001")),
              "|CS000001|V1 60601    12 MAIN ST          71 0    |")
        << record;
}

// The test stores `auth` in AuthOK between the two operations instead of deriving it from the
// verdict, so a case can ask for the approval text of a reply that was refused.
struct CReplyCase {
    const char* reply;
    int auth;
    const char* verdict;
    const char* text;
    int avs;
};
// A full reply holds 15 digits of the account, a three-digit code, six places of approval code,
// one more character and the message. "000" and "001" approve, "051" declines. An approval yields
// characters 19 to 24, a decline the message from 26, and a reply of 15 or 16 characters comes
// back whole. In the last case the separator is character 29 and the expected 56 lies 27 behind
// it; without a separator 48 is expected.
const CReplyCase kCReplies[] = {
    {"411111111111111000ABC1230APPROVED", -1, "-1", "ABC123", 48},
    {"411111111111111051      0DECLINED", 0, " 0", "DECLINED", 48},
    {"411111111111111001ABC1230", -1, "-1", "ABC123", 48},
    {"411111111111111", 0, " 0", "411111111111111", 48},
    {"4111111111111110", 0, " 0", "4111111111111110", 48},
    // Another request's echo.
    {"999999999999999000ABC1230APPROVED", -1, " 0", "ABC123", 48},
    {"411111111111111000ABC1230APP\x1cXXXXXXXXXXXXXXXXXXXXXXXXXXY", -1, "-1", "ABC123", 56},
};

class CReply : public CflModuleTest, public ::testing::WithParamInterface<CReplyCase> {};

TEST_P(CReply, VerdictAndTextOfAReply) {
    const CReplyCase& c = GetParam();
    // The verdict needs a request whose account it can compare with the echo: the reply that
    // begins with nines is refused despite its code "000".
    Build(cfltest::KeyedSale());
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.verdict);
    EXPECT_EQ(ProcFetch(ApprovalList), "~");
    ProcStoreNum(c.auth, AuthOK);
    EXPECT_EQ(Op(3), c.text);
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), c.avs);
}
INSTANTIATE_TEST_SUITE_P(Proc25, CReply, ::testing::ValuesIn(kCReplies));

TEST_F(CflModuleTest, CApprovalMasksTheValuesOwnField) {
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    fields.push_back({"987", 99, "CVV"});
    Build(fields);
    ProcStore("411111111111111000ABC1230", ResponseText);
    EXPECT_EQ(Op(2), "-1");
    // The value is field 3, counted from 0. Four stars replace its three digits, so the mask does
    // not follow its length.
    EXPECT_EQ(GetField(3), "****");
}

TEST_F(CflModuleTest, CPs2000DataOfAReply) {
    // P: "A" (2), 3-21, 23-24.
    const std::string p = "XA0123456789012345678Z45";
    ProcStore("411111111111111000ABC1230" + std::string("\x1cP4") + p, ResponseText);
    ProcStoreNum(-1, AuthOK);
    Op(3);
    EXPECT_EQ(ProcFetch(Result3), "A45" + p.substr(2, 19));
    ProcStoreNum(1, MerchantIndex);
    Op(3);
    // For merchant 1, places 7 to 15 move ahead of 3 to 6 before the same cut is made. The digits
    // then read "456789012", "0123", "345678", so the result is "A45" followed by
    // "4567890120123345678".
    const std::string moved = p.substr(0, 2) + p.substr(6, 9) + p.substr(2, 4) + p.substr(15);
    EXPECT_EQ(ProcFetch(Result3), moved.substr(1, 1) + moved.substr(22, 2) + moved.substr(2, 19));
}

TEST_F(CflModuleTest, CTrainingAndStatusAnswers) {
    Build(cfltest::KeyedSale());
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStore("654321", AnswerText);
    const std::string training = Op(4);
    EXPECT_EQ(training, "411111111111111001654321" + std::string(20, '1'));
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    // Feeding the answer back as a reply proves that its echoed account and its code "001" pass
    // operation 2 as a host's approval does.
    ProcStore(training, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    ProcStoreNum(0, AuthAnswerSwitch);
    ProcStoreNum(-1, StatusCommand);
    // The status answer takes its 15 digits from characters 8 to 22 of this record. With "003",
    // six blanks, "0" and 20 places of text that makes 15 + 3 + 6 + 1 + 20 = 45 characters.
    ProcStore("0123456789012345678901234", HostRecord);
    const std::string status = Op(4);
    EXPECT_EQ(status, "789012345678901003      0ACCEPTED            ");
    EXPECT_EQ(status.size(), 45u);
}

TEST_F(CflModuleTest, CSettlementRecordAndHeader) {
    ProcStore("1234", SettleBatchRef);
    ProcStoreNum(1, OptionLetter);
    Op(5);
    EXPECT_EQ(Bars(ProcFetch(HostRecord)),
              "0001234        31|00000" + std::string(25, ' ') + "|000000|0000000  Y CS000001");
    ProcStoreNum(0, SettleSxFlag);
    ProcStore("OTHER", MessageHeader);
    Op(19);
    EXPECT_EQ(ProcFetch(MessageHeader), KeyedText(4, 0));
    EXPECT_EQ(Op(23), "-1");
}

// The first call runs without type 8 and must keep the stored date; the second differs in the type
// alone and must replace the date with the digits of the current one.
TEST_F(CflModuleTest, COperation44DatesAType8) {
    ProcStore("01-01-2030", TxnDate);
    EXPECT_EQ(Op(44), "");
    EXPECT_EQ(ProcFetch(ResultStatus), "0");
    EXPECT_EQ(ProcFetch(TxnDate), "01-01-2030");
    ProcStoreNum(8, TxnType);
    Op(44);
    EXPECT_EQ(ProcFetch(TxnDate), DateDigits(ProcFetch(CurrentDate)));
}

}  // namespace

namespace {

using namespace nvx;
using cfltest::Bars;
using cfltest::CflModuleTest;

// Every amount of the amount block and its groups at the edge of its
// places: the widest goes with every place taken, one cent more refuses the
// request in `LocalDecision`, before anything goes out, where its leading
// digit used to be cut.
struct CWidthCase {
    const char* name;
    std::function<void()> setup;
    std::string piece;  // what the record holds of the amount; empty: refused
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name;
// without it the struct would be shown as raw bytes.
void PrintTo(const CWidthCase& c, std::ostream* os) { *os << c.name; }

const std::string kCP4 = "|P4" + std::string(33, 'X');  // the earlier reply's group, 36 places

const CWidthCase kCWidthCases[] = {
    {"amount in seven places", [] { ProcStore("9999999", TxnAmount); }, "49999999 0 "},
    {"amount one cent more", [] { ProcStore("10000000", TxnAmount); }, ""},
    // Group "12": the second amount at 1-5, the amount less it at 6-12, the
    // last 4 of the clerk's text at 13-16, "00000", "T", "1", the second
    // amount again at 24-30.
    {"restaurant: second amount in five places",
     [] {
         ProcStoreNum(3, IndustryClass);
         ProcStore("INV 1234", SummaryE02);
         // The reduced amount is 9999998 - 99999 = 9899999, which still fills seven places, so
         // both limits of the group are tried at once.
         ProcStore("9999998", TxnAmount);
         ProcStore("99999", TxnAmount2);
     },
     "|12"
     "99999"
     "9899999"
     "1234"
     "00000"
     "T"
     "1"
     "0099999"},
    {"restaurant: second amount one cent more",
     [] {
         ProcStoreNum(3, IndustryClass);
         // This amount still fits its seven places, so the refusal has to come from the second
         // amount, whose six digits exceed five places.
         ProcStore("9999999", TxnAmount);
         ProcStore("100000", TxnAmount2);
     },
     ""},
    // Group "P4" of a completion: the earlier reply's group, then slots 148
    // and 149 in seven places each.
    {"P4: both amounts in seven places",
     [] {
         ProcStoreNum(TxnKind::Completion, TxnType);
         // The completion takes its P4 group from this earlier reply, so the reply must be stored
         // before the build.
         ProcStore("APPROVED" + cfltest::Fs(kCP4), ResponseText);
         ProcStore("9999999", StoredSecondValue);
         ProcStore("9999999", StoredPreviousTotal);
     },
     kCP4 + "9999999"
            "9999999"},
    {"P4: second value one cent more",
     [] {
         ProcStoreNum(TxnKind::Completion, TxnType);
         ProcStore("APPROVED" + cfltest::Fs(kCP4), ResponseText);
         // One slot overflows while the other stays at its limit, here and in the next case, so
         // each of the two checks is proved by itself.
         ProcStore("10000000", StoredSecondValue);
         ProcStore("9999999", StoredPreviousTotal);
     },
     ""},
    {"P4: earlier total one cent more",
     [] {
         ProcStoreNum(TxnKind::Completion, TxnType);
         ProcStore("APPROVED" + cfltest::Fs(kCP4), ResponseText);
         ProcStore("9999999", StoredSecondValue);
         ProcStore("10000000", StoredPreviousTotal);
     },
     ""},
};

class CWidth : public CflModuleTest, public ::testing::WithParamInterface<CWidthCase> {};

TEST_P(CWidth, WidestGoesWholeAndOneCentMoreIsRefused) {
    const CWidthCase& c = GetParam();
    c.setup();
    const std::string record = Bars(Build(cfltest::KeyedSale()));
    const std::string refusal = Op(ModuleOp::LocalDecision);
    // An empty piece needs its own branch: find succeeds at position 0 for an empty string, so the
    // search below would prove nothing.
    if (c.piece.empty()) {
        EXPECT_EQ(refusal, "0AMOUNT TOO HIGH") << c.name;
    } else {
        EXPECT_EQ(refusal, "") << c.name;
        EXPECT_NE(record.find(c.piece), std::string::npos) << c.name << ": " << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Proc25, CWidth, ::testing::ValuesIn(kCWidthCases));

}  // namespace
