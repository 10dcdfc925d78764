// The replies of processor "W": the approval test (with the masking of the
// verification field), the answer text shown and stored, the training
// answer that must pass the module's own approval test, the check that
// withdraws a zero-reference approval, and the settlement answer.
#include "core/tagged_fields.h"
#include "hosts_fieldsep_batch_check/test_proc45_support.h"

namespace {

using namespace nvx;
using namespace proc45_test;

// Shipped texts: 648 "APPR", 682 "OK", 629 "COMPLETE", 615 "APPROVED ",
// 616 "ACCEPT".
TEST_F(Proc45Test, ApprovalDecision) {
    struct Case {
        std::string request, reply, verdict;
        int32_t status;  // ResultStatus
        int32_t command; // StatusCommand
        std::string list;  // ApprovalList
    };
    // An authorization's verdict is final ("~": no word of the reply
    // approves); a status command's refusal still names message 616.
    const Case cases[] = {
        {"C1", "OK 123456", "-1", 0, 0, "~"},
        {"C1", "APPR 123456--REF 0001234--", "-1", 0, 0, "~"},
        {"C1", "APP 123456", " 0", 0, 0, "~"},
        {"C1", "DECLINED", " 0", 0, 0, "~"},
        {"C1", "UNACCEPTABLE", " 0", 0, 0, "~"},
        {"C1", "", " 0", 0, 0, "~"},
        {"Ca", "DECLINED", "-1", 0, 0, "~"},
        {"Dz", "", "-1", 0, 0, "~"},
        {"Gb", "NO", "-1", 0, 0, "~"},
        {"CA", "NO", " 0", 0, 0, "~"},
        {"Xa", "NO", " 0", 0, 0, "~"},
        {"C", "NO", " 0", 0, 0, "~"},
        {"ST", "BATCH ACCEPTED", " 0", 616, -1, ""},
        {"ST", "OK 123456", "-1", 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + "/" + c.reply);
        ProcStore(c.request, RequestText);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.command, StatusCommand);
        ProcStore("", ApprovalList);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetchNum(ResultStatus), c.status);
        EXPECT_EQ(ProcFetch(ApprovalList), c.list);
    }
}

// The verification value in a field of its own is overwritten after the
// decision, except during status commands; a tagged value inside field 0
// stays as it is.
TEST_F(Proc45Test, VerificationFieldIsMaskedAfterTheDecision) {
    struct Case {
        std::string cells;  // the form's tag list, four characters a field
        int32_t status;
        std::string field2;
    };
    const Case cases[] = {
        {"    AMT CVv ", 0, "****"},
        {"    AMT CVv ", -1, "123"},
        {"    AMT ZIP ", 0, "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells + std::to_string(c.status));
        ProcStore(c.cells, FieldTagCells);
        ProcStoreNum(c.status, StatusCommand);
        Field(0, "C1");
        Field(2, "123");
        ProcStore("DECLINED", ResponseText);
        Op(2);
        EXPECT_EQ(GetField(2), c.field2);
    }
    ProcStore("", FieldTagCells);
    ProcStoreNum(0, StatusCommand);
    Field(0, "C1<CVv>123");
    Op(2);
    EXPECT_EQ(GetField(0), "C1<CVv>123");
}

TEST_F(Proc45Test, AnswerText) {
    struct Case {
        std::string name;
        std::string request, reply;
        int32_t authOk = -1;
        int32_t linkMode = 0;
        std::string answer;
        int32_t avsAt = 0;
        std::string reference;  // slot 77 afterwards
    };
    const Case cases[] = {
        {"CodeAndReference", "C1", "APPR 654321--REF 0001234--", -1, 0, "6543210001234", 0, ""},
        {"CompleteWithoutReference", "C1", "COMPLETE 777777", -1, 0, "777777", 0, ""},
        {"DebitKeepsItsReference", "D1", "APPR 654321 --REF 0009999", -1, 0, "6543210009999", 0,
         "0009999"},
        {"OtherApprovalShownAsItCame", "C1", "OK 123456", -1, 0, "OK 123456", 0, ""},
        {"TestRequest", "Ce", "OK", -1, 0, "TEST OK", 0, ""},
        {"AddressResultPosition", "C1", "OK 123456 AV-Y", -1, 0, "OK 123456 AV-Y", 14, ""},
        {"DeclineStaysTheReply", "C1", "DECLINED AV-N", 0, 0, "DECLINED AV-N", 0, ""},
        {"VerificationResultOnLinkOne", "C1", "DECLINED CVV2-N", 0, 1, "DECLINED CVV2-N CVVN", 0,
         ""},
        {"VerificationResultNeedsLinkOne", "C1", "DECLINED CVV2-N", 0, 0, "DECLINED CVV2-N", 0, ""},
        {"VerificationResultWithApproval", "C1", "APPR 654321--REF 0001234--CVV2-M", -1, 1,
         "6543210001234 CVVM", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.request, RequestText);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.linkMode, LinkMode);
        ProcStore("", TraceNumber);
        EXPECT_EQ(Op(3), c.answer);
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), c.avsAt);
        EXPECT_EQ(ProcFetch(TraceNumber), c.reference);
    }
}

// The simulated reply of training mode passes the module's own approval
// test and turns into the code and reference of a real approval.
TEST_F(Proc45Test, TrainingAnswer) {
    // 2023-11-14 22:13:20 UTC: minutes and seconds "1320".
    clock_.SetWall(1700000000);
    struct Case {
        std::string name;
        int32_t answerSwitch, authOk, merchant, idFields;
        std::string amount;
        std::string stored;
        std::string answer;
    };
    const std::string pad(10, ' ');
    const Case cases[] = {
        {"Approved", 1, -1, 0, 0, "700", "", "APPR 123456" + pad + "--REF 0001320--CVV2-M"},
        {"NoLetterForSix", 1, -1, 0, 0, "600", "", "APPR 123456" + pad + "--REF 0001320--CVV2-"},
        {"LetterFive", 1, -1, 0, 0, "500", "", "APPR 123456" + pad + "--REF 0001320--CVV2-U"},
        {"ZeroReferenceForMerchantOne", 1, -1, 1, 0, "134", "",
         "APPR 123456" + pad + "--REF 0000000--CVV2-M"},
        {"ThirtyFourElsewhere", 1, -1, 0, 0, "134", "",
         "APPR 123456" + pad + "--REF 0001320--CVV2-M"},
        {"AddressResult", 1, -1, 0, -1, "200", "", "APPR 123456 AV-Z     --REF 0001320--CVV2-N"},
        {"NotApprovedKeepsTheAnswer", 1, 0, 0, 0, "200", "", "123456CVV2-N"},
        {"Referral", 0, 0, 0, 0, "300", "APPR 1--REF 0004321",
         "APPROVED 123456-- REF --REF 0004321CVV2-P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore("123456", AnswerText);
        ProcStoreNum(c.answerSwitch, AuthAnswerSwitch);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.idFields, AvsRequested);
        ProcStore(c.amount, TxnAmount);
        ProcStore(c.stored, StoredApprovalText);
        EXPECT_EQ(Op(4), c.answer);
    }
    // The approved one round-trips through the reply operations.
    ProcStoreNum(1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(0, MerchantIndex);
    ProcStoreNum(0, AvsRequested);
    ProcStore("700", TxnAmount);
    const std::string simulated = Op(4);
    ProcStore(simulated, ResponseText);
    ProcStore("C1", RequestText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "1234560001320");
}

TEST_F(Proc45Test, ZeroReferenceIsWithdrawnAndSettlementAnswered) {
    const std::pair<std::string, std::string> cases[] = {
        {"APPR 1--REF 0000000--", "-1"},
        {"APPR 1--REF 0000001--", ""},
        {"REF 000000", ""},
        {"", ""},
    };
    for (const auto& [reply, answer] : cases) {
        ProcStore(reply, ResponseText);
        EXPECT_EQ(Op(14), answer) << reply;
    }
    ProcStoreNum(0, CaptureMode);
    Op(32);
    EXPECT_EQ(ProcFetchNum(CaptureMode), 1);
}

// An operation the module does not handle leaves every result empty.
TEST_F(Proc45Test, UnhandledOperationLeavesNoResult) {
    for (int32_t op : {5, 9, 13, 18, 19, 22, 25, 26, 33, 38, 44}) {
        ProcStore("KEEP", HostRecord);
        EXPECT_EQ(Op(op), "") << op;
        EXPECT_EQ(ProcFetch(ResultStatus), "") << op;
        EXPECT_EQ(ProcFetch(HostRecord), "KEEP") << op;
    }
}

}  // namespace
