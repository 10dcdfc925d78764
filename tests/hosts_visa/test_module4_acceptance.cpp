// Module 4 the way a merchant's terminal uses it: the demonstration copy's
// first merchant switched to processor "4", started by a real "I1", sales
// sent through D32NXProcess to the checking card host (module 4's table)
// over loopback TCP or a serial line. After every scenario the host has
// seen no deviation and no file keeps the card number or the value.
#include <string>

#include "comms/host_journal.h"
#include "core/comms_trace.h"
#include "hosts_visa/visa_acceptance.h"

namespace {

using namespace nvx;
using test::visa::KeyedSale;
using test::visa::Link;

class Module4Acceptance : public test::visa::VisaAcceptance,
                          public ::testing::WithParamInterface<Link> {
  public:
    // The sale's host transaction code comes from the shipped record file's
    // group of processor 4 on the mail-order screen ("C4M").
    void Module4Host(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '4';
        Host("4", script, GetParam(), m);
    }
};

// "0", FS, "AP123456", FS, "A049M": approved with the code and the
// card-verification result; the request is the golden message written from
// module 4's record table.
TEST_P(Module4Acceptance, ApprovalShowsTheCodeAndTheCvvResult) {
    Module4Host({"approve:123456:M"});
    approvalCode_ = "123456";
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    // The host's "0" status in front of a sale's approval is the module's
    // status conversion (operation 14): the answer flag "P".
    EXPECT_EQ(answer, "P123456 CVVM");
    EXPECT_EQ(Approved().size(), 1u);
    const std::string golden = Golden("module4_keyed_sale.txt");
    ASSERT_GT(golden.size(), 50u);
    EXPECT_EQ(FirstBlock(), golden);
}

// An approval code of three characters ("AP" and one digit) is no approval.
TEST_P(Module4Acceptance, ShortApprovalCodeDeclines) {
    Module4Host({"approve:1"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_TRUE(Approved().empty());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Module4Acceptance,
                         ::testing::Values(Link::Tcp, Link::SerialLine),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return std::string(test::visa::LinkName(info.param));
                         });

}  // namespace

namespace {

// A debit at a retail counter (industry class 1, where the host codes stay as
// the record file gives them): the debit entry on processor 4, its sale "D1"
// with host code "21", the card swiped and the PIN block the caller's own.
const std::string kDebitAccount = "4761739001010119";
const std::string kDebitTrack = kDebitAccount + "=2512101987654321";
const std::string kPinBlock = "5EC0DE5EC0DE5EC0";

class Module4Debit : public test::visa::VisaAcceptance {
  public:
    void TearDown() override {
        ExpectNoFileHolds(kPinBlock);
        VisaAcceptance::TearDown();
    }
    // The retail fixture: industry class 1, the first merchant and the debit
    // entry on code 4, the debit entry's setup text charging no fee; the
    // shipped record file's group "D4" gives the sale "D1" its host code.
    void DebitHost(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '4';
        m.industryClass = 1;
        Host("4", script, Link::Tcp, m, "retail_debit");
    }
    // The total, the account, the track and the PIN block behind the form.
    std::string Debit(const std::string& pinBlock) {
        return Request("\"D1\",\"75.00\",\"75.00\",\"" + kDebitAccount + "\",\"\",\"" +
                       kDebitTrack + "\",\"" + pinBlock + "\"");
    }
    // The debit's reversals ("71") the host read.
    size_t Reversals() {
        size_t n = 0;
        for (const peers::VisaRequest& r : host_->Requests())
            n += r.fields.size() > 1 && r.fields[1] == "71" ? 1 : 0;
        return n;
    }
};

// The debit goes out in module 4's extended form, the PIN data split over
// the A056 group and its sixteen-character piece; the approval answers "Y"
// with the code and the batch gains the one debit.
TEST_F(Module4Debit, ApprovedDebitCarriesItsPinDataToTheHost) {
    DebitHost({"approve:123456"});
    StartOrFail("-XA");
    EXPECT_EQ(Debit(kPinBlock), "Y123456");
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const peers::VisaRequest& r = requests[0];
    EXPECT_EQ(r.kind, "module 4 debit");
    ASSERT_GE(r.fields.size(), 12u);
    EXPECT_EQ(r.fields[1], "21");
    EXPECT_EQ(r.fields[4], "A056" + std::string(20, 'F'));
    EXPECT_EQ(r.fields[8], kPinBlock);
    EXPECT_EQ(Approved("D1").size(), 1u);
}

// A debit's reply that keeps failing its block check is no answer: "N", and
// the debit is reversed with code "7" and the host code's second character
// ("71"), which goes to the host ahead of the next transaction; that one is
// approved, and only it reaches the batch as approved.
TEST_F(Module4Debit, ReplyFailingItsBlockCheckIsReversedWith71) {
    DebitHost({"badcheck:123456", "approve:000000", "approve:654321"});
    StartOrFail("-XA");
    const std::string first = Debit(kPinBlock);
    EXPECT_EQ(LeftText(first, 1), "N") << first;
    EXPECT_TRUE(Approved("D1").empty());
    ASSERT_EQ(host_->Requests().size(), 1u);

    EXPECT_EQ(Debit(kPinBlock), "Y654321");
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    const peers::VisaRequest& reversal = requests[1];
    ASSERT_GE(reversal.fields.size(), 12u);
    EXPECT_EQ(reversal.fields[1], "71");
    // The reversal repeats the debit it undoes, its amount and sequence.
    std::vector<std::string> undone = requests[0].fields;
    undone[1] = "71";
    EXPECT_EQ(reversal.fields, undone);
    ASSERT_GE(requests[2].fields.size(), 2u);
    EXPECT_EQ(requests[2].fields[1], "21");
    EXPECT_EQ(Approved("D1").size(), 1u);
}

// What the host answers to the debit's reversal ("71"), which goes ahead of
// the next debit: its "AP" accepts it; anything else sends it again at once,
// and silence refuses the debit waiting behind it.
struct ReversalAnswerCase {
    const char* name;
    std::vector<std::string> answers;  // to the reversal, in turn
    bool accepted;
};

class Module4ReversalAnswer : public Module4Debit,
                              public ::testing::WithParamInterface<ReversalAnswerCase> {};

// The debit whose reply failed its block check stays in the journal until
// its host accepts the reversal: accepted, the record is finished and the
// reversal is never sent again. A refusal, an answer of no reply layout or
// silence leaves the record open, shown to the clerk as of unknown outcome;
// the reversal goes again ahead of the next debit, and its acceptance there
// finishes the record.
TEST_P(Module4ReversalAnswer, OnlyTheHostsAcceptanceFinishesTheReversedDebit) {
    const ReversalAnswerCase& c = GetParam();
    std::vector<std::string> script = {"badcheck:123456"};
    script.insert(script.end(), c.answers.begin(), c.answers.end());
    if (!c.accepted) script.push_back("approve:000000");
    script.push_back("approve:654321");
    DebitHost(script);
    StartOrFail("-XA");
    const std::string first = Debit(kPinBlock);
    EXPECT_EQ(LeftText(first, 1), "N") << first;
    const std::string second = Debit(kPinBlock);
    if (c.accepted) {
        EXPECT_EQ(second, "Y654321");
        EXPECT_EQ(Reversals(), 1u);
        EXPECT_TRUE(journal::OpenRecords().empty());
        EXPECT_TRUE(journal::UnknownOutcomes().empty());
        return;
    }
    EXPECT_EQ(LeftText(second, 1), "N") << second;
    EXPECT_EQ(Reversals(), c.answers.size());
    ASSERT_EQ(journal::OpenRecords().size(), 1u) << second;
    const std::vector<std::string> shown = journal::UnknownOutcomes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("75.00"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("****0119"), std::string::npos) << shown[0];

    EXPECT_EQ(Debit(kPinBlock), "Y654321");
    EXPECT_EQ(Reversals(), c.answers.size() + 1);
    EXPECT_TRUE(journal::OpenRecords().empty());
    EXPECT_TRUE(journal::UnknownOutcomes().empty());
    EXPECT_EQ(Approved("D1").size(), 1u);
}

const ReversalAnswerCase kReversalAnswers[] = {
    {"Accepted", {"approve:000000"}, true},
    {"Refused", {"decline:05:DECLINED", "silent"}, false},
    {"Garbled", {"text:ZZZZ", "silent"}, false},
    {"Silent", {"silent"}, false},
};

INSTANTIATE_TEST_SUITE_P(Host, Module4ReversalAnswer, ::testing::ValuesIn(kReversalAnswers),
                         [](const ::testing::TestParamInfo<ReversalAnswerCase>& info) {
                             return std::string(info.param.name);
                         });

// A host that refuses the reversal over and over holds the next debit for
// three tries of it, no more: that debit is refused, the record stays open,
// and the reversal goes again ahead of the debit after, whose acceptance
// finishes it. The reversal used to be sent again for as long as the host
// refused it, the clerk's request held all the while.
TEST_F(Module4Debit, AReversalRefusedOverAndOverHoldsTheNextDebitForThreeTries) {
    std::vector<std::string> script = {"badcheck:123456"};
    for (int n = 0; n < 8; ++n) script.push_back("decline:05:DECLINED");
    script.push_back("approve:000000");
    script.push_back("approve:654321");
    DebitHost(script);
    StartOrFail("-XA");
    EXPECT_EQ(LeftText(Debit(kPinBlock), 1), "N");
    const std::string second = Debit(kPinBlock);
    EXPECT_EQ(LeftText(second, 1), "N") << second;
    EXPECT_EQ(Reversals(), 3u);
    EXPECT_EQ(journal::OpenRecords().size(), 1u);
    EXPECT_TRUE(Approved("D1").empty());
}

// PIN data longer than its 36-character field is neither cut nor padded:
// the debit is refused before the line is opened, so the host receives
// nothing at all, not even an empty block, and the log says why.
TEST_F(Module4Debit, OverlongPinDataSendsNothing) {
    DebitHost({"approve:123456"});
    StartOrFail("-XA");
    const std::string answer = Debit(std::string(37, 'A'));
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(host_->Received(), "");
    EXPECT_TRUE(host_->Requests().empty());
    EXPECT_TRUE(Approved("D1").empty());
    EXPECT_NE(test::ReadFile(CommsTraceFileName()).find("longer than 36"), std::string::npos);
}

// The debit request carries the cash back in five places behind its last
// FS (the debit entry's sale form "AMT TIP", the tip field its cash back).
// The widest, 999.99, goes with every place taken as the golden request
// and is approved; one cent more is refused on the terminal with "AMOUNT
// TOO HIGH", the host receives nothing and the batch keeps what it held,
// where the cash back used to go as "00000" and the debit was kept
// approved with its whole amount.
class Module4DebitCashback : public Module4Debit {
  public:
    void SetUp() override {
        Module4Debit::SetUp();
        // The wall stands at 14 November 2023 22:30:00: the request
        // carries the date and time to the second.
        platform::SetClock(&frozen_);
    }
    void DebitCashbackHost(const std::vector<std::string>& script) {
        DebitHost(script);
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string shipped = "\"DEBIT\",\"D4\"\r\n\"D1\",\"A:D1 21,AMT\"";
        const size_t at = rec.find(shipped);
        ASSERT_NE(at, std::string::npos);
        rec.replace(at, shipped.size(), "\"DEBIT\",\"D4\"\r\n\"D1\",\"A:D1 21,AMT TIP\"");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    std::string DebitWithCashback(const std::string& cashback) {
        return Request("\"D1\",\"75.00\",\"" + cashback + "\",\"75.00\",\"" + kDebitAccount +
                       "\",\"\",\"" + kDebitTrack + "\",\"" + kPinBlock + "\"");
    }
    class FrozenWall : public peers::FastClock {
      public:
        int64_t WallSeconds() override { return 1700001000; }
    };
    FrozenWall frozen_;
};

TEST_F(Module4DebitCashback, WidestGoesWholeAndOneCentMoreIsRefusedBeforeAnythingGoesOut) {
    DebitCashbackHost({"approve:123456", "approve:654321"});
    StartOrFail("-XA");
    EXPECT_EQ(DebitWithCashback("999.99"), "Y123456");
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(test::visa::Shown(FirstBlock()),
              test::visa::Shown(Golden("module4_debit_widest_cash_back.txt")));
    ASSERT_EQ(Approved("D1").size(), 1u);
    const std::string batch = ProcFetch(BatchFileName);
    const std::string kept = test::ReadFile(batch);
    const std::string received = host_->Received();

    EXPECT_EQ(DebitWithCashback("1000.00"), "NAMOUNT TOO HIGH");
    EXPECT_EQ(host_->Received(), received);
    EXPECT_EQ(host_->Requests().size(), 1u);
    // The batch keeps what it held; the refused debit is noted as refused.
    EXPECT_EQ(test::ReadFile(batch).substr(0, kept.size()), kept);
    EXPECT_EQ(Approved("D1").size(), 1u);
}

// The capture format's main record holds a debit's amount with its cash
// back in eight places, where the request sends the amount whole: a debit
// of 999,999.98 with 0.01 cash back fills them and is approved; one of
// 999,999.99 with 0.01 is refused on the terminal with "AMOUNT TOO HIGH",
// the host receives nothing and the batch keeps what it held. It used to be
// approved, and every settlement of the batch then refused.
TEST_F(Module4DebitCashback, CaptureRecordHoldsTheDebitWithItsCashBackOrTheDebitIsRefused) {
    DebitCashbackHost({"approve:123456", "approve:654321"});
    const std::string set = File("NORVALEX.SET");
    // The capture format, and the merchant's amount limit (whole units)
    // above the debits.
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 17, 12, "Y"));
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 17, "20000000"));
    StartOrFail("-XA");
    auto debit = [this](const std::string& amount) {
        return Request("\"D1\",\"" + amount + "\",\"0.01\",\"" + amount + "\",\"" + kDebitAccount +
                       "\",\"\",\"" + kDebitTrack + "\",\"" + kPinBlock + "\"");
    };
    EXPECT_EQ(debit("999999.98"), "Y123456");
    ASSERT_EQ(Approved("D1").size(), 1u);
    const std::string batch = ProcFetch(BatchFileName);
    const std::string kept = test::ReadFile(batch);
    const std::string received = host_->Received();
    EXPECT_EQ(debit("999999.99"), "NAMOUNT TOO HIGH");
    EXPECT_EQ(host_->Received(), received);
    EXPECT_EQ(host_->Requests().size(), 1u);
    EXPECT_EQ(test::ReadFile(batch).substr(0, kept.size()), kept);
    EXPECT_EQ(Approved("D1").size(), 1u);
}

}  // namespace

namespace {

// A purchase-card store (industry "P": purchase cards at their level, the
// tax asked on the sale form) on processor 4: the host's approval carries a
// purchase-card flag letter in its "A048" group, and the module's purchase
// status decides the answer's flag letter (flag -1 "Q", -2 "B", -3 "C", 0
// "Y"). Where its rules give nothing (a purchase card whose tax was given)
// the flag stays as the sale began, and the answer says "Y".
struct PurchaseStatusCase {
    const char* name;
    const char* card;
    const char* tax;
    char letter;
    const char* answer;
};

void PrintTo(const PurchaseStatusCase& c, std::ostream* os) { *os << c.name; }

const std::string kVisaPurchaseCard = "4485000000000006";

class Module4PurchaseStatusRun : public test::visa::VisaAcceptance {
  public:
    // The store and its host, the host answering each sale with an
    // approval whose "A048" group carries the next letter.
    void PurchaseStore(const std::string& letters) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '4';
        const std::string fs(1, '\x1c');
        std::vector<std::string> script;
        for (char letter : letters)
            script.push_back("text:1" + fs + "AP111111" + fs + "A048" + std::string(1, letter));
        Host("4", script, Link::Tcp, m);
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 10, "P"));
        // The sale form asks for the tax.
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 17, 12, "Y"));
        // The sale form is the shipped one of a purchase-card store (the
        // mail-order form asking for the tax after the postal code); the
        // host code of processor 4 for it is not shipped and is added.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec +=
            "\"CREDIT\",\"C4P\"\r\n\"S1\",\"A:C1 11,ACT EXP AMT CVV ZIP CMX CMN\"\r\n\"END\"\r\n";
        test::WriteFile(File("NORVALEX.REC"), rec);
        approvalCode_ = "111111";
    }
    static std::string PurchaseSale(const std::string& card, const std::string& tax) {
        return "\"C1\",\"<CMN>JOHN DOE\",\"" + card + "\",\"3012\",\"75.00\",\"123\",\"62701\",\"" +
               tax + "\"";
    }
};

class Module4PurchaseStatus : public Module4PurchaseStatusRun,
                              public ::testing::WithParamInterface<PurchaseStatusCase> {};

TEST_P(Module4PurchaseStatus, FlagLetterDecidesTheAnswerOnlyWhereTheRulesGiveOne) {
    const PurchaseStatusCase& c = GetParam();
    PurchaseStore(std::string(1, c.letter));
    StartOrFail("-XA");
    const std::string answer = Request(PurchaseSale(c.card, c.tax));
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Approved().size(), 1u);
}

// The flag an earlier sale's answer took is not the next sale's: a purchase
// card whose tax was given, after a sale answered "Q", answers "Y".
TEST_F(Module4PurchaseStatusRun, EarlierSalesFlagDoesNotCarryOver) {
    PurchaseStore("SS");
    StartOrFail("-XA");
    EXPECT_EQ(Request(PurchaseSale(kVisaPurchaseCard, "")), "Q111111");
    EXPECT_EQ(Request(PurchaseSale(kVisaPurchaseCard, "5.37")), "Y111111");
    EXPECT_EQ(host_->Requests().size(), 2u);
    EXPECT_EQ(Approved().size(), 2u);
}

const PurchaseStatusCase kPurchaseStatusCases[] = {
    {"PurchaseCardTaxGivenS", kVisaPurchaseCard.c_str(), "5.37", 'S', "Y111111"},
    {"PurchaseCardTaxGivenB", kVisaPurchaseCard.c_str(), "5.37", 'B', "Y111111"},
    {"PurchaseCardNoTaxS", kVisaPurchaseCard.c_str(), "", 'S', "Q111111"},
    {"PurchaseCardNoTaxB", kVisaPurchaseCard.c_str(), "", 'B', "B111111"},
    {"PurchaseCardNoTaxR", kVisaPurchaseCard.c_str(), "", 'R', "C111111"},
    {"PurchaseCardNoTaxN", kVisaPurchaseCard.c_str(), "", 'N', "Y111111"},
    {"OtherCardTaxGivenS", "4111111111111111", "5.37", 'S', "Q111111"},
    {"OtherCardTaxGivenB", "4111111111111111", "5.37", 'B', "Y111111"},
};

INSTANTIATE_TEST_SUITE_P(Letters, Module4PurchaseStatus, ::testing::ValuesIn(kPurchaseStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
