// The keyword-reply host's operations and its front ends, each run through
// the dispatcher as the engine runs it, on slots set as the host exchange
// and the settlement program leave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "hosts/keyword/proc35.h"
#include "hosts/visa/visa.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "platform/clock.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kKeywordOpsFs(1, '\x1c');

class KeywordOps : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('M', ProcessorCode);
        ProcStoreNum('M', SettleProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(-1, AuthorizeOKStore);
        ProcStore("C1", RequestText);
        ProcStoreNum(-1, ApprovalCodeField);
        ProcStoreNum(-1, AmountField);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    static std::string Parsed(const std::string& reply) {
        ProcStore(reply, ResponseText);
        std::string out;
        keyword::ParseKeywordReply(out);
        return out;
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};
};

// The reply parser: approval code right-aligned in six places, the eight
// characters behind the reference marker, the address letter.
struct KeywordParseCase {
    const char* name;
    int32_t code;
    const char* request;
    const char* reply;
    const char* parsed;
};

const KeywordParseCase kKeywordParseCases[] = {
    {"EightCharacterWordThenCode", 'M', "C1", "APPROVED 123456", "123456"},
    {"LongFirstWordReadsFromEight", 'M', "C1", "APPROVEDCODE 123456", " DCODE"},
    {"FiveCharactersUnderSmallM", 'm', "C1", "APP 12345", "123450"},
    {"FiveCharactersUnderM", 'M', "C1", "APP 12345", " 12345"},
    {"ReferenceValue", 'M', "C1", "APP 123456 REFNUM=ABCDE001", "123456ABCDE001"},
    {"ReferenceAndAddressLetter", 'M', "C1", "APP 123456 REFNUM=ABCDE001 AVS RESULT   Y", "123456ABCDE001Y"},
    // The blanks a host writes behind the marker are no part of the reference.
    {"BlankAfterTheReferenceMarker", 'M', "C1", "APP 123456 REFNUM= 12345678", "12345612345678"},
    {"BlanksAfterTheReferenceMarkerAndAddressLetter", 'M', "C1", "APP 123456 REFNUM=   12345678 AVS RESULT Y",
     "12345612345678Y"},
    {"AnswerEndingInBlanksBehindTheMarker", 'M', "C1", "APP 123456 REFNUM=   ", "123456"},
    {"ShortReferenceAtTheEnd", 'M', "C1", "APP 123456 REFNUM= 1234", "1234561234"},
    {"LowerCaseRequestKeepsTheReply", 'M', "Ct", "  APP 123456", "APP 123456"},
    {"BalanceInquiryTakesItsPlaces", 'M', "Db", "DEB 123456 BAL: 000000012345 USD 00", "000000012345 USD"},
};

class KeywordParse : public KeywordOps, public ::testing::WithParamInterface<KeywordParseCase> {};

TEST_P(KeywordParse, ReadsTheAnswer) {
    const KeywordParseCase& c = GetParam();
    ProcStoreNum(c.code, ProcessorCode);
    ProcStore(c.request, RequestText);
    EXPECT_EQ(Parsed(c.reply), c.parsed);
}

INSTANTIATE_TEST_SUITE_P(Replies, KeywordParse, ::testing::ValuesIn(kKeywordParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeywordOps, PS2000PartNeedsAllItsMarkers) {
    Parsed("APP 123456 PS2=A12>123456789012345XY VALC=AB");
    EXPECT_EQ(ProcFetch(Result3), "A12123456789012345AB  ");
    ProcStore("", Result3);
    Parsed("APP 123456 PS2=A12 123456789012345XY VALC=AB");
    EXPECT_EQ(ProcFetch(Result3), "");
}

// The approval: the first three characters must be a status word.
struct KeywordApprovalCase {
    const char* reply;
    const char* result;
};

const KeywordApprovalCase kKeywordApprovalCases[] = {
    {"OK 123456", "-1"}, {"   APP 123456", "-1"}, {"CAPTURED 123456", "-1"}, {"GOK", "-1"},
    {"9XX", " 0"},       {"", " 0"},              {"    ", " 0"},           {"PP 123456", " 0"},
    {"S A 123456", " 0"}, {"DECLINED APP", " 0"}, {"OKAY", " 0"},
};

TEST_F(KeywordOps, ApprovalOnlyOnAStatusWord) {
    for (const auto& c : kKeywordApprovalCases) {
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.result) << "[" << c.reply << "]";
        EXPECT_EQ(ProcFetchNum(ResultStatus), std::string(c.result) == "-1" ? 0 : 627) << c.reply;
    }
}

// Code "m": settlements and status commands go to the Visa-format module,
// everything else to "M". Each case runs the dispatcher and the module it
// should reach on the same slots; the other module answers otherwise.
struct SmallMRouteCase {
    const char* name;
    int32_t settle;
    int32_t status;
    bool visa;
};

const SmallMRouteCase kSmallMRouteCases[] = {
    {"Authorization", 0, 0, false},
    {"Settlement", -1, 0, true},
    {"StatusCommand", 0, -1, true},
    {"BothSet", -1, -1, true},
};

class SmallMRoute : public KeywordOps, public ::testing::WithParamInterface<SmallMRouteCase> {};

TEST_P(SmallMRoute, ReachesTheModuleTheRunNeeds) {
    const SmallMRouteCase& c = GetParam();
    auto run = [&](void (*direct)()) {
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('m', ProcessorCode);
        ProcStoreNum('m', SettleProcessorCode);
        ProcStoreNum(c.settle, SettleFlag);
        ProcStoreNum(c.status, StatusCommand);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, PaymentType);
        ProcStore("D0.ZBIN400001MERCH01ASTORE0010D7788Y000156N@", MessageHeader);
        ProcStoreNum(13, OpCode);
        for (int32_t s = ResultText; s <= ApprovalList; ++s) ProcStore("", s);
        if (direct) direct();
        else DispatchProcessor(13);
        return ProcFetch(ResultText) + "|" + ProcFetch(AVSPositionStore) + "|" + ProcFetch(HostRecord);
    };
    const std::string dispatched = run(nullptr);
    const std::string keywordModule = run(Proc35);
    const std::string visaModule = run(Proc76);
    ASSERT_NE(keywordModule, visaModule);
    EXPECT_EQ(dispatched, c.visa ? visaModule : keywordModule);
}

INSTANTIATE_TEST_SUITE_P(Runs, SmallMRoute, ::testing::ValuesIn(kSmallMRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Code "B" off link mode 1: the check field joined to the "CHM" text.
struct FrontEndBCase {
    const char* name;
    const char* chm;  // "" none
    const char* ckn;
    const char* sent;
    int32_t nextIndex;
};

const FrontEndBCase kFrontEndBCases[] = {
    {"SplitAtTheA", "123A456", "999", "456\x1c" "98\x1c" "123A", 1},
    {"NoAJoinsTheValue", "123", "777", "777\x1c" "98\x1c" "123A", 1},
    {"NoCheckFieldSendsTheValue", "", "777", "777", 1},
};

class FrontEndB : public KeywordOps, public ::testing::WithParamInterface<FrontEndBCase> {};

TEST_P(FrontEndB, TheCheckFieldTravelsWithTheChmText) {
    const FrontEndBCase& c = GetParam();
    ProcStoreNum('B', ProcessorCode);
    ProcStoreNum(3, LinkMode);
    const std::string chm = c.chm;
    // The form "AMT CHM Ckn" (or "AMT Ckn" without a check field).
    ProcStore(chm.empty() ? "AMTCkn " : "AMTCHMCkn ", FieldTagCells);
    PutField("12.50", 0);
    if (!chm.empty()) PutField(chm, 1);
    const int32_t ckn = chm.empty() ? 1 : 2;
    PutField(c.ckn, ckn);
    ProcStore(c.ckn, FieldText);
    ProcStoreNum(ckn, FieldIndex);
    ProcStoreNum(99, FieldKind);
    ProcStore("Ckn", FieldTableText);
    ProcStore("prior", HostRecord);
    Op(1);
    EXPECT_EQ(ProcFetch(FieldText), c.sent);
    EXPECT_EQ(ProcFetchNum(FieldIndex), c.nextIndex);
    EXPECT_EQ(ProcFetch(HostRecord), "prior");
}

INSTANTIATE_TEST_SUITE_P(Fields, FrontEndB, ::testing::ValuesIn(kFrontEndBCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeywordOps, FrontEndBFormatsTheAmountAndSkipsTheStart) {
    ProcStoreNum('B', ProcessorCode);
    ProcStoreNum(2, LinkMode);
    ProcStore("", FieldTagCells);
    ProcStore(",.", DecimalChar);
    ProcStore("1250", FieldText);
    ProcStoreNum(0, FieldIndex);
    ProcStoreNum(3, FieldKind);
    Op(1);
    EXPECT_EQ(ProcFetch(FieldText), "12.50");
    ProcStore("01", FieldText);
    ProcStoreNum(-1, FieldIndex);
    ProcStoreNum(0, FieldKind);
    Op(1);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    ProcStore("APP 123456", ResponseText);
    EXPECT_EQ(Op(2), "");
}

// Settlement records: the batch total of "M" absolute and at least three
// digits; the closing record "87" before the record.
TEST_F(KeywordOps, SettlementHeaderAndClosing) {
    ProcStore("MERCHANT 1", SettleBatchRef);
    ProcStore("-5", BatchTotalAmount);
    Op(5);
    const std::string header = kKeywordOpsFs + "MERCHANT 1" + kKeywordOpsFs + "005";
    EXPECT_EQ(ProcFetch(ResultText), header);
    EXPECT_EQ(ProcFetch(HostRecord), header);
    EXPECT_EQ(ProcFetch(SettleHeader), header);
    ProcStoreNum('B', ProcessorCode);
    ProcStoreNum('B', SettleProcessorCode);
    ProcStoreNum(1, LinkMode);
    Op(5);
    EXPECT_EQ(ProcFetch(ResultText), kKeywordOpsFs + "MERCHANT 1" + kKeywordOpsFs + "-5");
    ProcStoreNum(7, SettleState);
    EXPECT_EQ(Op(19), "");
    EXPECT_EQ(ProcFetch(HostRecord), "87" + kKeywordOpsFs + "MERCHANT 1" + kKeywordOpsFs + "-5");
    EXPECT_EQ(ProcFetch(MessageBody), "87");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
}

// The follow-up "50": the kept request comes back with the answer it was
// given; the follow-up asks for the part one below this answer's, which the
// kept request must not have reached. The kept file is removed once it
// served, the request is not kept again, and the answer to the follow-up
// builds none of its own.
struct FollowUpKeptCase {
    const char* keptAnswer;
    const char* answer;
    const char* tail;  // "" when refused
};

TEST_F(KeywordOps, FollowUpAsksForAPartTheKeptRequestLacks) {
    const FollowUpKeptCase cases[] = {
        {"APP 123450 REFNUM=ABCDE001", "APP 123456 REFNUM=FGHIJ001", "FGHIJ000"},
        {"APP 123450 REFNUM=ABCDE004", "APP 123456 REFNUM=FGHIJ003", "FGHIJ002"},
        {"APP 123450 REFNUM=ABCDE001", "APP 123456 REFNUM=FGHIJ002", ""},
        {"APP 123450 REFNUM=ABCDE002", "APP 123456 REFNUM=FGHIJ003", ""},
        // A kept request without a counter of its own has reached no part.
        {"APP 123450", "APP 123456 REFNUM=FGHIJ003", "FGHIJ002"},
    };
    ProcStore("NVXB", BatchBase);
    ProcStore("SEQ", SeqFileName);
    ProcStoreNum(0, OperatingMode);
    const std::string kept = BatchDataPath("NVXBSEQ.BAL");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keptAnswer) + " / " + c.answer);
        // The kept record: the code, fields 0 to 20, and on the next line
        // date, time, answer, status, receipt and sequence.
        std::string line = "\"C1\",\"4111111111111111\"";
        for (int i = 1; i <= 20; ++i) line += ",\"\"";
        test::WriteFile(kept, line + "\r\n\"20261214\",\"120000\",\"" + c.keptAnswer + "\",\"A\",\"\",\"1\"\r\n");
        ProcStore("C1", RequestText);
        const std::string sent =
            "01" + kKeywordOpsFs + "4111111111111111" + kKeywordOpsFs + "3012" + kKeywordOpsFs + "1250";
        ProcStore(sent, HostRecord);
        ProcStore(c.answer, ResponseText);
        const std::string r = Op(9);
        EXPECT_EQ(ProcFetch(RequestText), "C1");
        EXPECT_EQ(ProcFetch(ResponseText), c.answer);
        if (*c.tail) {
            EXPECT_EQ(r, "~");
            const std::string record = ProcFetch(HostRecord);
            EXPECT_EQ(LeftText(record, 2), "50");
            EXPECT_EQ(RightText(record, 8), c.tail);
            EXPECT_FALSE(std::filesystem::exists(kept));
            // The answer to the follow-up: the exchange puts the continued
            // request back with its answer; nothing more is built or kept.
            ProcStore(c.answer, ResponseText);
            EXPECT_EQ(Op(9), "");
            EXPECT_EQ(ProcFetch(HostRecord), record);
            EXPECT_FALSE(std::filesystem::exists(kept));
        } else {
            EXPECT_EQ(r, "");
            EXPECT_EQ(ProcFetch(HostRecord), sent);
            // Refused: this request is kept in place of the earlier one.
            ASSERT_TRUE(std::filesystem::exists(kept));
            EXPECT_NE(test::ReadFile(kept).find(c.answer), std::string::npos);
        }
    }
}

TEST_F(KeywordOps, FollowUpDoesNothingInTrainingOrOnShortAnswers) {
    ProcStore("NVXB", BatchBase);
    ProcStore("SEQ", SeqFileName);
    ProcStoreNum(1, OperatingMode);
    ProcStore("APP 123456 REFNUM=ABCDE003", ResponseText);
    EXPECT_EQ(Op(9), "");
    ProcStoreNum(0, OperatingMode);
    ProcStore("APP 123456", ResponseText);
    EXPECT_EQ(Op(9), "");
    // A stale counter of an earlier call writes nothing either.
    ProcStoreNum(0, MerchantIndex);
    ProcStoreNum(3, IndustryClass);
    ProcStoreNum(3, MerchantIndex);
    ProcStore("", FieldText);
    ProcStoreNum(-1, FieldIndex);
    Op(1);
    ProcStore("APP 123456", ResponseText);
    Op(9);
    EXPECT_FALSE(std::filesystem::exists(BatchDataPath("NVXBSEQ.BAL")));
}

// The card-entry byte the sender puts before the record.
TEST_F(KeywordOps, CardEntryByte) {
    struct EntryCase {
        const char* body;
        int32_t swiped, track1, link, settle;
        int expected;
    };
    const EntryCase cases[] = {
        {"01", 0, 0, 1, 0, 0}, {"01", -1, 0, 1, 0, 1}, {"01", -1, -1, 1, 0, 2}, {"", 0, 0, 1, 0, 0},
        {"81", 0, 0, 1, 0, 48}, {"54", 0, 0, 2, 0, 53}, {"48", 0, 0, 1, 0, 44}, {"20", 0, 0, 1, 0, 40},
        {"54", -1, 0, 1, 0, 37}, {"54", -1, -1, 1, 0, 38}, {"54", 0, 0, 1, 0, 36}, {"01", 0, 0, 1, -1, 48},
    };
    for (const auto& c : cases) {
        ProcStore(c.body, MessageBody);
        ProcStoreNum(c.swiped, CardParseResult);
        ProcStoreNum(c.track1, Track1Present);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.settle, SettleFlag);
        const std::string byte = Op(23);
        ASSERT_EQ(byte.size(), 1u) << c.body;
        EXPECT_EQ(static_cast<unsigned char>(byte[0]), c.expected) << c.body << " " << c.swiped;
    }
}

}  // namespace

namespace {

// The markers the reply reader searches for, as the shipped message file
// holds them: the reference value is read seven characters after the start
// of its marker, the PS2000 part four after its own.
TEST_F(KeywordOps, ShippedMarkersFitTheirReadingPlaces) {
    EXPECT_EQ(MessageText(695), "REFNUM=");
    EXPECT_EQ(TextLength(MessageText(695)), 7);
    EXPECT_EQ(MessageText(654), "PS2=");
    EXPECT_EQ(TextLength(MessageText(654)), 4);
    EXPECT_EQ(MessageText(624), "VALC=");
}

}  // namespace

namespace {

using namespace nvx;

// The amount block beyond a first sale, built by operation 1 for the amount
// field (kind 3) on the slots the host exchange leaves: a stay's first
// authorization of type 2 with its prepaid flag, a request under code "V6",
// and the follow-ups of types 3, 7 and 8 with the earlier answer's values.
// Each block's golden is written by hand from the record table, element by
// element (tests/golden/hosts/proc35/amount_blocks/).
struct AmountBlockCase {
    const char* name;
    int32_t type, industry, incremental, reversal;
    const char* body;
    const char* request;
    const char* prepaid;   // SummaryCmP
    const char* record;    // the host record before the amount field
    const char* golden;    // the field text the amount call returns
    int32_t nextIndex;     // the field index it returns (the amount field is 2)
    const char* recordAfter;
};

void PrintTo(const AmountBlockCase& c, std::ostream* os) { *os << c.name; }

// FS written as "|" in the table.
std::string Fsd(const std::string& t) {
    std::string out = t;
    for (char& ch : out)
        if (ch == '|') ch = '\x1c';
    return out;
}

const AmountBlockCase kAmountBlockCases[] = {
    // Lodging, type 2: the amount, "P" for a prepaid stay ("Y" otherwise),
    // the summary total (3 nights), five FS; the loop goes on.
    {"StayPrepaid", 2, 5, 0, 0, "01", "C7", "Y", "01|4111111111111111|1230",
     "M/amount_blocks/stay_prepaid.txt", 2, "01|4111111111111111|1230"},
    {"StayNotPrepaid", 2, 5, 0, 0, "01", "C7", "N", "01|4111111111111111|1230",
     "M/amount_blocks/stay_not_prepaid.txt", 2, "01|4111111111111111|1230"},
    // Code "V6": no stay block even for lodging; the amount and the
    // sequence element, and the field loop ends.
    {"CodeV6", 1, 5, 0, 0, "V6", "C1", "N", "V6|4111111111111111|1230",
     "M/amount_blocks/code_v6.txt", 99, "V6|4111111111111111|1230"},
    // Type 3 ("GA"), no incremental, no reversal: the second stored value,
    // the request's field 4, the sequence element, the transaction date as
    // MMDD, the "MSI=" value with the PS2000 data right behind it
    // (indicator, identifier, validation code), the transaction amount,
    // then the verification part (no purchase text, four FS, the address
    // letter, the "CV2=" value, FS).
    {"FollowUpType3", 3, 1, 0, 0, "01", "GA", "N", "01|4111111111111111|1230",
     "M/amount_blocks/follow_up_type_3.txt", 99, "01|4111111111111111|1230"},
    // Type 7 lowering an amount (reversal indicator 1): the entered amount
    // alone, nothing behind it, and "V9" becomes "V8" for a retail card.
    {"ReversalType7", 7, 1, 0, 1, "V9", "CX", "N", "V9|4111111111111111|1230",
     "M/amount_blocks/reversal_type_7.txt", 2, "V8|4111111111111111|1230"},
    // Type 8 ("CO"), no incremental, no reversal: the second stored value,
    // the approval of the earlier answer, field 4, the sequence element,
    // MMDD, the "MSI=" value with the PS2000 data right behind it, the
    // market data in place of the amount (the "MSI=" value, the new stored
    // total, the summary E02, the first summary amount, indicator "0", the
    // "Cme" value) and the verification part.
    {"CompletionType8", 8, 1, 0, 0, "01", "CO", "N", "01|4111111111111111|1230",
     "M/amount_blocks/completion_type_8.txt", 99, "01|4111111111111111|1230"},
};

class KeywordAmountBlock : public KeywordOps,
                           public ::testing::WithParamInterface<AmountBlockCase> {};

TEST_P(KeywordAmountBlock, BuildsTheBlockOfTheRecordTable) {
    const AmountBlockCase& c = GetParam();
    ProcStoreNum(c.type, TxnType);
    ProcStoreNum(c.industry, IndustryClass);
    ProcStoreNum(c.incremental, IncrementalFlag);
    ProcStoreNum(c.reversal, ReversalFlag);
    ProcStore(c.body, MessageBody);
    ProcStore(c.request, RequestText);
    ProcStore(c.prepaid, SummaryCmP);
    ProcStore("3", SummaryTotal);
    ProcStore("15.00", SummaryAmount1);
    ProcStore("", SummaryAmount2);
    ProcStore("7.00", SummaryE02);
    ProcStoreNum(2, AmountField);
    ProcStoreNum(0, AvsRequested);
    ProcStore("000001", SequenceNumber);
    ProcStore("03-05-2003", TxnDate);
    ProcStore("120.00", TxnAmount);
    ProcStore("0000", StoredSecondValue);
    ProcStore("80.00", StoredPreviousTotal);
    ProcStore("90.00", StoredNewTotal);
    ProcStore("APPROVAL 654321 REF NO 99ABCDEF", StoredApprovalText);
    ProcStore("A  012345678901234     VC01", PS2000Data);
    ProcStore("APP 654321 IND=X T#=112233 MSI=Q AVS=Z CV2=M TRN ID=777777777777777 PEM=P",
              ResponseText);
    // The request field 4 as the exchange passes amounts: in hundredths.
    ProcStore("2500", RequestField0 + 4);
    ProcStore(Fsd(c.record), HostRecord);
    ProcStoreNum(2, FieldIndex);
    ProcStoreNum(3, FieldKind);
    ProcStore("12000", FieldText);
    DispatchProcessor(ModuleOp::BuildHostMessage);
    EXPECT_EQ(ProcFetch(FieldText), fixed_check_test::ReadGolden(c.golden));
    EXPECT_EQ(ProcFetchNum(FieldIndex), c.nextIndex);
    EXPECT_EQ(ProcFetch(HostRecord), Fsd(c.recordAfter));
}

INSTANTIATE_TEST_SUITE_P(Blocks, KeywordAmountBlock, ::testing::ValuesIn(kAmountBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
