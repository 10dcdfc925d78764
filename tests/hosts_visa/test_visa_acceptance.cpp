// Processors v, E, V, k, s and "3" the way a merchant's terminal uses them:
// a working directory made of the shipped data files, the demonstration
// directory and a settings file of tests/fixtures/hosts/visa, its first
// merchant switched to the code under test, started by
// a real "I1" in live mode, every sale sent through D32NXProcess to the
// checking card host of tests/peers/hosts/visa over loopback TCP or a socat
// pseudo-terminal pair. After every scenario the host has seen no deviation
// from its tables, and no file the engine wrote keeps the card number or
// the verification value.
#include <string>
#include <vector>

#include "core/comms_trace.h"
#include "core/message_table.h"
#include "hosts_visa/visa_acceptance.h"

namespace {

using namespace nvx;
using test::visa::kCvv;
using test::visa::KeyedSale;
using test::visa::Link;
using test::visa::Shown;

using VisaAcceptance = test::visa::VisaAcceptance;

// The scenarios that run on both of the merchant's links.
class VisaOnLink : public VisaAcceptance, public ::testing::WithParamInterface<Link> {};

std::string LinkTestName(const ::testing::TestParamInfo<Link>& info) {
    return test::visa::LinkName(info.param);
}

// A keyed sale of a mail-order merchant on v: the host approves it with its
// approval code, its reference and the card-verification result, which the
// answer shows; the batch gains the one approved line; the trace shows the
// request with the verification value masked where it stands.
TEST_P(VisaOnLink, KeyedCreditSaleOnVIsApprovedWithCodeReferenceAndCvvResult) {
    Host("v", {"approve:987654:M"}, GetParam());
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << answer << " " << Shown(host_->Received());
    const peers::VisaRequest& r = requests[0];
    SCOPED_TRACE(Shown(r.frame));
    EXPECT_EQ(answer, "Y987654REF" + r.sequence + "00001 CVVM");
    ASSERT_FALSE(r.groups.empty());
    EXPECT_EQ(r.groups.back(), "00711 " + kCvv);
    const auto sales = Approved();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(Sales().size(), 1u);
    EXPECT_EQ(sales[0][4], "75.00");  // the request's fifth value
    const std::string trace = test::ReadFile(CommsTraceFileName());
    EXPECT_NE(trace.find("00711****"), std::string::npos) << Shown(trace);
    // The same bytes on either link: the golden request.
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("v_keyed_credit_sale.txt")));
}

// Codes v and E (v under a second name) send the same bytes: the keyed
// sale's request is the golden message written from the record tables.
class VisaGolden : public VisaAcceptance, public ::testing::WithParamInterface<const char*> {};

TEST_P(VisaGolden, KeyedCreditSaleSendsTheGoldenRequest) {
    const std::string golden = Golden("v_keyed_credit_sale.txt");
    ASSERT_GT(golden.size(), 100u);
    Host(GetParam(), {"approve:987654:M"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(answer.substr(0, 7), "Y987654") << answer;
    EXPECT_EQ(Shown(FirstBlock()), Shown(golden));
    EXPECT_EQ(FirstBlock(), golden);
}

// V, k and s hand a credit sale to module v, whose credit side builds it
// whatever the code: the same bytes again.
INSTANTIATE_TEST_SUITE_P(CodesVAndE, VisaGolden, ::testing::Values("v", "E"));
INSTANTIATE_TEST_SUITE_P(CodesVKAndS, VisaGolden, ::testing::Values("V", "k", "s"));

// A keyed sale whose last field sent is the verification value: the form
// ends with it, or the postal code behind it is left empty. The closing call
// still carries that field's table text but is no field: the additional data
// (group 001 and the verification group) goes out as the golden request.
struct CvvLastCase {
    const char* name;
    const char* form;  // the sale form's fields in the record file; empty: as the fixture has it
    std::string request;
};

void PrintTo(const CvvLastCase& c, std::ostream* os) { *os << c.name; }

const CvvLastCase kCvvLastCases[] = {
    {"FormEndsWithTheValue", "CMN ACT EXP AMT ZIP CVV",
     "\"C1\",\"<CMN>JOHN DOE\",\"" + test::visa::kCard + "\",\"3012\",\"250.00\",\"62701\",\"" +
         kCvv + "\""},
    {"PostalCodeLeftEmpty", "", "\"C1\",\"<CMN>JOHN DOE\",\"" + test::visa::kCard +
                                    "\",\"3012\",\"250.00\",\"" + kCvv + "\",\"\""},
};

class VisaCvvLast : public VisaAcceptance,
                    public ::testing::WithParamInterface<std::tuple<const char*, CvvLastCase>> {};

TEST_P(VisaCvvLast, KeyedSaleSendsTheAdditionalDataAsTheGolden) {
    const CvvLastCase& c = std::get<1>(GetParam());
    Host(std::get<0>(GetParam()), {"approve:987654:M"});
    if (*c.form != '\0') {
        // The shipped sale forms put the postal code after the value; this
        // one ends with the value.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string fixture = "CMN ACT EXP AMT CVV ZIP\"";
        size_t at = 0, n = 0;
        while ((at = rec.find(fixture, at)) != std::string::npos) {
            rec.replace(at, fixture.size(), std::string(c.form) + "\"");
            ++n;
        }
        ASSERT_GT(n, 0u);
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    StartOrFail("-XA");
    const std::string answer = Request(c.request);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(answer.substr(0, 7), "Y987654") << answer;
    const peers::VisaRequest& r = requests[0];
    ASSERT_EQ(r.groups.size(), 2u) << Shown(r.frame);
    EXPECT_EQ(r.groups[0], "001!010");
    EXPECT_EQ(r.groups[1], "00711 " + kCvv);
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("v_keyed_sale_cvv_last.txt")));
    EXPECT_EQ(Approved().size(), 1u);
}

// Every code whose credit side module v builds: the same bytes.
INSTANTIATE_TEST_SUITE_P(LastField, VisaCvvLast,
                         ::testing::Combine(::testing::Values("v", "E", "V", "k", "s", "S", "5"),
                                            ::testing::ValuesIn(kCvvLastCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The host's refusals and the replies that are no approval: each answers
// "N", the batch gains no line, and a layout the reply table does not know
// never approves.
TEST_P(VisaOnLink, RefusalsAndRepliesThatAreNoApprovalAnswerN) {
    struct Case {
        const char* action;
        std::string answer;  // empty: only the "N"
    };
    const Case cases[] = {
        {"decline:05:DO NOT HONOR", "N05:DO NOT HONOR    "},
        {"garbage:empty", ""},
        {"garbage:one", "N0"},
        {"garbage:control", ""},
        {"short:18", ""},
        {"code: 0", ""},
        {"code:0 ", ""},
        {"wrongseq", ""},
    };
    std::vector<std::string> script;
    for (const Case& c : cases) script.push_back(c.action);
    Host("v", script, GetParam());
    StartOrFail("-XA");
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string answer = Request(KeyedSale());
        ASSERT_EQ(host_->Requests().size(), ++n) << answer;
        EXPECT_EQ(answer.substr(0, 1), "N") << answer;
        if (!c.answer.empty()) EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(Approved().empty());
    }
}

// A host that never answers, answers after the time-out or only takes the
// block (ACK without a reply): "N" with the text of the lost reply, no
// approved batch line.
class VisaLostReply : public VisaAcceptance,
                      public ::testing::WithParamInterface<std::tuple<Link, const char*>> {};

TEST_P(VisaLostReply, AnswersNWithTheNoReplyText) {
    Host("v", {std::get<1>(GetParam())}, std::get<0>(GetParam()));
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(answer.substr(0, 1), "N") << answer;
    EXPECT_NE(answer.find(MessageText(104)), std::string::npos) << answer;
    EXPECT_TRUE(Approved().empty());
}

INSTANTIATE_TEST_SUITE_P(SilentLateAndAckOnly, VisaLostReply,
                         ::testing::Combine(::testing::Values(Link::Tcp, Link::SerialLine),
                                            ::testing::Values("silent", "late:25000", "ack")));

INSTANTIATE_TEST_SUITE_P(BothLinks, VisaOnLink, ::testing::Values(Link::Tcp, Link::SerialLine),
                         LinkTestName);

}  // namespace

namespace {

// A check sale on code "3": the store's check entry served by the plain-text
// check host, whose answer is a text beginning "APPROVED" and the approval
// code. The check processor and the check entry's line are the store's; the
// record file's check group of the code gives the sale's host code.
class VisaCheck : public VisaAcceptance {
  public:
    // The mail-order fixture's check entry is on code "3"; the shipped record
    // file's group "G3" gives the sale "G1" its host code "01".
    void CheckHost(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '3';
        Host("v", script, Link::Tcp, m);
    }
};

// "APPROVED 123456" approves the check with its code; a text that only
// contains the word approves nothing; each request is the check table's.
TEST_F(VisaCheck, CheckSaleOnThreeIsApprovedOnlyByAReplyBeginningApproved) {
    CheckHost({"text:APPROVED 123456", "text:NOT APPROVED 654321"});
    StartOrFail("-XA");
    EXPECT_EQ(Request("\"G1\",\"75.00\""), "Y123456");
    const std::string refused = Request("\"G1\",\"80.00\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << refused;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, "check");
    EXPECT_EQ(requests[0].fields[0], "d01");
    EXPECT_EQ(requests[0].amount, "75.00");
    EXPECT_EQ(requests[1].amount, "80.00");
    const auto approved = Approved("G1");
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved[0][1], "75.00");
}

}  // namespace

namespace {

// A swiped debit on v: the store's debit entry on code v, its sale "D1"
// (host code "54"), the caller's own PIN block behind the form. Module v
// keeps the debit (its own request build, header "T" first), and after the
// host's approval sends the follow-up record that quotes the reply.
const std::string kVisaAcceptanceDebitAccount = "4761739001010119";
const std::string kVisaAcceptanceDebitTrack = kVisaAcceptanceDebitAccount + "=2512101987654321";
const std::string kVisaAcceptancePinBlock = "5EC0DE5EC0DE5EC0";

class VisaDebit : public VisaAcceptance {
  public:
    void TearDown() override {
        ExpectNoFileHolds(kVisaAcceptancePinBlock);
        ExpectNoFileHolds("2512101987654321");  // the track's tail
        VisaAcceptance::TearDown();
    }
    // The mail-order fixture's debit entry is on code v; the shipped record
    // file's group "Dv" gives the sale "D1" its host code "54".
    void DebitHost(const std::vector<std::string>& script) { Host("v", script); }
    std::string Debit() {
        return Request("\"D1\",\"75.00\",\"75.00\",\"" + kVisaAcceptanceDebitAccount +
                       "\",\"\",\"" + kVisaAcceptanceDebitTrack + "\",\"" +
                       kVisaAcceptancePinBlock + "\"");
    }
};

TEST_F(VisaDebit, SwipedDebitIsApprovedAndItsFollowUpRecordAnswered) {
    DebitHost({"approve:123456", "ack"});
    StartOrFail("-XA");
    const std::string answer = Debit();
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 2u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(requests[0].kind, "debit");
    EXPECT_EQ(requests[0].header.substr(0, 1), "T");
    EXPECT_EQ(requests[0].amount, "7500");
    EXPECT_EQ(requests[1].kind, "follow-up");
    // The answer is the first reply's: the follow-up's own answer does not
    // replace it.
    EXPECT_EQ(answer, "Y123456REF" + requests[0].sequence + "00001");
    EXPECT_EQ(Approved("D1").size(), 1u);
    EXPECT_TRUE(Sales().empty());
}

// The debit of a store of each class on code v: module v's header
// completion gives the program indicator "Y" to the mail-order store (class
// 2) and "P" to the lodging and auto-rental stores (classes 5 and 6, no
// incremental or re-authorization flag); the body is the same debit body
// and the host approves it.
struct DebitClassCase {
    const char* name;
    const char* type;  // the store's industry type letter
    int industryClass;
    const char* indicator;
};

void PrintTo(const DebitClassCase& c, std::ostream* os) { *os << c.name; }

class VisaDebitClass : public VisaDebit, public ::testing::WithParamInterface<DebitClassCase> {};

TEST_P(VisaDebitClass, HeaderIndicatorFollowsTheClass) {
    const DebitClassCase& c = GetParam();
    peers::VisaMerchant m = test::visa::PeerMerchant();
    m.industryClass = c.industryClass;
    Host("v", {"approve:123456", "ack"}, Link::Tcp, m);
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, c.type));
    StartOrFail("-XA");
    ASSERT_EQ(ProcFetchNum(IndustryClass), c.industryClass);
    const std::string answer = Debit();
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 2u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(requests[0].kind, "debit");
    const std::string& h = requests[0].header;
    ASSERT_EQ(h.size(), test::visa::kHeader.size() + 13) << Shown(h);
    EXPECT_EQ(h.substr(test::visa::kHeader.size() + 4, 1), c.indicator) << Shown(h);
    EXPECT_EQ(LeftText(answer, 7), "Y123456") << answer;
    EXPECT_EQ(Approved("D1").size(), 1u);
}

const DebitClassCase kDebitClassCases[] = {
    {"MailOrderClass2", "M", 2, "Y"},
    {"LodgingClass5", "H", 5, "P"},
    {"AutoRentalClass6", "A", 6, "P"},
};

INSTANTIATE_TEST_SUITE_P(Classes, VisaDebitClass, ::testing::ValuesIn(kDebitClassCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A keyed sale on v and the card range's floor limit (50 for the Visa range
// of the shipped table): a sale not above it is approved here by the
// module's own locally built reply, read as the host's, and nothing is sent;
// one cent above goes to the host. Either way the batch gains the approved
// line with the amount.
struct FloorLimitCase {
    const char* name;
    const char* amount;
    const char* answer;  // whole, or the first 7 characters when sent
    bool sent;
};

class VisaFloorLimit : public test::visa::VisaAcceptance,
                           public ::testing::WithParamInterface<FloorLimitCase> {};

TEST_P(VisaFloorLimit, SaleUnderTheLimitIsApprovedHereAndAboveItByTheHost) {
    const FloorLimitCase& c = GetParam();
    Host("v", {"approve:987654"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale(c.amount));
    if (c.sent) {
        EXPECT_EQ(answer.substr(0, 7), c.answer) << Shown(answer) << "\n" << Deviations();
        EXPECT_EQ(host_->Requests().size(), 1u) << Shown(host_->Received());
    } else {
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(host_->Requests().empty()) << Shown(host_->Received());
    }
    const auto sales = Approved();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0][4], c.amount);
}

const FloorLimitCase kFloorLimitCases[] = {
    {"WellUnder", "10.25", "YOFFLIN000000OFFLIN", false},
    {"AtTheLimit", "50.00", "YOFFLIN000000OFFLIN", false},
    {"OneCentAbove", "50.01", "Y987654", true},
};

INSTANTIATE_TEST_SUITE_P(OnCodeV, VisaFloorLimit, ::testing::ValuesIn(kFloorLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The credit side's response flag: a store that asks for the tax on its
// sale form (industry "P": purchase cards at their level) sells on code v;
// the host's approval carries the "001" group with a flag letter, which
// decides the approved answer's letter ("Q" -1, "B" -2, "C" -3, "Y"
// nothing to store). A purchase card whose tax was given stores nothing.
struct ResponseFlagCase {
    const char* name;
    const char* card;
    const char* tax;
    const char* flag;
    const char* answer;
};

void PrintTo(const ResponseFlagCase& c, std::ostream* os) { *os << c.name; }

// The sale form of a purchase-card store is the shipped one (the mail-order
// form asking for the tax after the postal code); code v's own code for it
// is not shipped and is added.
class PurchaseStoreForms : public VisaAcceptance {
  public:
    void UsePurchaseStoreForms() {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec += "\"CREDIT\",\"CvP\"\r\n\"S1\",\"A:C1 54,CMN ACT EXP AMT CVV ZIP CMX\"\r\n\"END\"\r\n";
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
};

class VisaResponseFlag : public PurchaseStoreForms,
                         public ::testing::WithParamInterface<ResponseFlagCase> {};

TEST_P(VisaResponseFlag, FlagDecidesTheAnswerLetter) {
    const ResponseFlagCase& c = GetParam();
    Host("v", {"approve:987654::" + std::string(c.flag)});
    const std::string set = File("NORVALEX.SET");
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 10, "P"));
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 17, 12, "Y"));
    UsePurchaseStoreForms();
    approvalCode_ = "987654";
    StartOrFail("-XA");
    const std::string answer = Request("\"C1\",\"<CMN>JOHN DOE\",\"" + std::string(c.card) +
                                       "\",\"3012\",\"75.00\",\"123\",\"62701\",\"" + c.tax + "\"");
    ASSERT_EQ(host_->Requests().size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(answer.substr(0, 7), c.answer) << answer;
    EXPECT_EQ(Approved().size(), 1u);
}

const ResponseFlagCase kResponseFlagCases[] = {
    {"PurchaseCardSNoTax", "4485000000000006", "", "S", "Q987654"},
    {"PurchaseCardDNoTax", "4485000000000006", "", "D", "Q987654"},
    {"PurchaseCardBNoTax", "4485000000000006", "", "B", "B987654"},
    {"PurchaseCardRNoTax", "4485000000000006", "", "R", "C987654"},
    {"PurchaseCardZeroNoTax", "4485000000000006", "", "0", "Y987654"},
    {"PurchaseCardSTaxGiven", "4485000000000006", "5.37", "S", "Y987654"},
    {"PurchaseCardBTaxGiven", "4485000000000006", "5.37", "B", "Y987654"},
};

INSTANTIATE_TEST_SUITE_P(Letters, VisaResponseFlag, ::testing::ValuesIn(kResponseFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A purchase-card store (industry "P") on code v: a keyed sale of a card that
// is no purchase card, below the amount of the merchant's setup text at
// 42-46, is still the host's to approve or refuse. The host answers, the
// answer is the host's, and a refusal books nothing.
struct PurchaseStoreCase {
    const char* name;
    const char* card;
    const char* action;
    const char* answer;  // the first 7 characters
    size_t approved;
};

void PrintTo(const PurchaseStoreCase& c, std::ostream* os) { *os << c.name; }

class VisaPurchaseStore : public PurchaseStoreForms,
                          public ::testing::WithParamInterface<PurchaseStoreCase> {};

TEST_P(VisaPurchaseStore, SaleOfAnyCardGoesToTheHost) {
    const PurchaseStoreCase& c = GetParam();
    Host("v", {c.action});
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "P"));
    UsePurchaseStoreForms();
    approvalCode_ = "987654";
    StartOrFail("-XA");
    ASSERT_NE(ProcFetchNum(PurchaseCardLevel), 0);
    const std::string answer = Request("\"C1\",\"<CMN>JOHN DOE\",\"" + std::string(c.card) +
                                       "\",\"3012\",\"75.00\",\"" + kCvv + "\",\"62701\",\"\"");
    ASSERT_EQ(host_->Requests().size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(answer.substr(0, 7), c.answer) << answer;
    EXPECT_EQ(Approved().size(), c.approved);
}

const PurchaseStoreCase kPurchaseStoreCases[] = {
    {"OtherCardApproved", "4111111111111111", "approve:987654", "Y987654", 1},
    {"OtherCardRefused", "4111111111111111", "decline:05:DO NOT HONOR", "N05:DO ", 0},
    {"PurchaseCardApproved", "4485000000000006", "approve:987654", "Y987654", 1},
};

INSTANTIATE_TEST_SUITE_P(CodeV, VisaPurchaseStore, ::testing::ValuesIn(kPurchaseStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
namespace {

// The debit entry (entry 5) on code v, as the settings reader and the
// exchange ask module v about it. Operation 35: with the installation's
// credit processor v too, the entry's batch letter is module v's "C" (code
// 67), else the letter of the shipped list ("D"). Operation 13: the batch
// number the debit's terminal group carries is read from the entry's
// counter file at column 39, three wide (not at column 2), and the next one
// is sent. The counter file is written before the start, with other digits
// at columns 2-4.
struct DebitEntryCase {
    const char* name;
    const char* installCredit;
    char letter;
};

void PrintTo(const DebitEntryCase& c, std::ostream* os) { *os << c.name; }

class VisaDebitEntry : public VisaAcceptance, public ::testing::WithParamInterface<DebitEntryCase> {};

TEST_P(VisaDebitEntry, LetterAndBatchNumberAreModuleVs) {
    const DebitEntryCase& c = GetParam();
    peers::VisaMerchant m = test::visa::PeerMerchant();
    m.batch = "042";
    Host("v", {"approve:123456", "ack"}, Link::Tcp, m);
    test::SetInstallValue(File("NORVALEX.SET"), 11, c.installCredit);
    const std::string letter(1, c.letter);
    test::WriteFile(File("NORVALE" + letter + ".CTR"),
                    "\"N777" + std::string(34, ' ') + "041\"\n");
    StartOrFail("-XA");
    ASSERT_GT(ProcFetch(MerchantLetters).size(), 5u);
    EXPECT_EQ(ProcFetch(MerchantLetters)[5], c.letter) << ProcFetch(MerchantLetters);
    const std::string answer =
        Request("\"D1\",\"75.00\",\"75.00\",\"4761739001010119\",\"\",\"4761739001010119="
                "2512101987654321\",\"5EC0DE5EC0DE5EC0\"");
    ASSERT_EQ(host_->Requests().size(), 2u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(answer.substr(0, 7), "Y123456") << answer;
    const std::string sep(1, '\x1c');
    EXPECT_NE(host_->Requests()[0].frame.find(sep + "MERCHANT0000" + "042" + "0" + sep), std::string::npos)
        << Shown(host_->Requests()[0].frame);
    EXPECT_EQ(std::filesystem::path(ProcFetch(BatchFileName)).filename().string(),
              "NORVALE" + letter + ".000");
    EXPECT_EQ(Approved("D1").size(), 1u);
}

const DebitEntryCase kDebitEntryCases[] = {
    {"InstallationCreditOnV", "v", 'C'},
    {"InstallationCreditElsewhere", "^", 'D'},
};

INSTANTIATE_TEST_SUITE_P(EntryFive, VisaDebitEntry, ::testing::ValuesIn(kDebitEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
namespace {

// Training mode switched on by the clerk's utility request, the store's
// debit and check entries on code v: a sale, a debit and a check are
// answered by the modules' simulated replies (the credit side's for the
// sale, module v's own for the debit and the check), which the reply
// operations read as they read the host's. Nothing reaches the host; an
// amount the training rules approve shows the generated code and is kept
// approved, one they decline (last digit 7) is refused and kept as no
// approval.
struct TrainingCase {
    const char* name;
    const char* code;
    std::string request;
    bool approved;
};

void PrintTo(const TrainingCase& c, std::ostream* os) { *os << c.name; }

std::string TrainingDebit(const std::string& amount) {
    return "\"D1\",\"" + amount + "\",\"" + amount +
           "\",\"4761739001010119\",\"\",\"4761739001010119=2512101987654321\",\"5EC0DE5EC0DE5EC0\"";
}

const TrainingCase kTrainingCases[] = {
    {"CreditSaleApproved", "C1", KeyedSale("75.00"), true},
    {"CreditSaleDeclined", "C1", KeyedSale("75.07"), false},
    {"DebitApproved", "D1", TrainingDebit("75.00"), true},
    {"DebitDeclined", "D1", TrainingDebit("75.07"), false},
    {"CheckApproved", "G1", "\"G1\",\"12.50\"", true},
    {"CheckDeclined", "G1", "\"G1\",\"12.57\"", false},
};

class VisaTraining : public VisaAcceptance, public ::testing::WithParamInterface<TrainingCase> {};

TEST_P(VisaTraining, SimulatedReplyIsReadAsTheHostsWithoutTheHost) {
    const TrainingCase& c = GetParam();
    Host("v", {});
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 9, 15, "v"));
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 9, 16, "v"));
    test::SetInstallValue(File("NORVALEX.SET"), 13, "v");
    // No line is waited on in training mode, so the engine's time stands
    // still: the generated code and the simulated reply read one second
    // even when a busy machine runs the request across a second's turn.
    platform::SetClock(&clock);
    StartOrFail("-XA");
    ASSERT_EQ(LeftText(Request(R"("UD","Y")"), 1), "Y");
    const std::string answer = Request(c.request);
    EXPECT_TRUE(host_->Received().empty()) << Shown(host_->Received());
    const auto lines = Lines(c.code);
    ASSERT_EQ(lines.size(), 1u) << answer;
    if (c.approved) {
        // "Y", the generated code (the stamp's last six digits), then the
        // reference the simulated reply carries.
        ASSERT_EQ(TextLength(answer), 19) << answer;
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        EXPECT_EQ(RightText(answer, 6), MidText(answer, 2, 6)) << answer;
        EXPECT_EQ(Approved(c.code).size(), 1u);
    } else {
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_TRUE(Approved(c.code).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(CodeV, VisaTraining, ::testing::ValuesIn(kTrainingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A store of each industry type whose sale forms have a group of their own
// in the shipped record file (bar or food "C^T", travel "C^V", auto rental
// "C^A", communication "C^C", purchase cards "C^P" for the types E, Q, D
// and P), its first merchant on code v: a keyed sale with the form's
// common fields, the industry's own left empty, is taken from the shipped
// form and goes to the host, which approves it.
struct IndustryFormCase {
    const char* type;
    int industryClass;
    const char* sale;  // the values after "C1"
};

void PrintTo(const IndustryFormCase& c, std::ostream* os) { *os << c.type; }

class VisaIndustryForms : public VisaAcceptance, public ::testing::WithParamInterface<IndustryFormCase> {};

TEST_P(VisaIndustryForms, SaleIsTakenFromTheShippedForm) {
    const IndustryFormCase& c = GetParam();
    peers::VisaMerchant m = test::visa::PeerMerchant();
    m.industryClass = c.industryClass;
    Host("v", {"approve:987654"}, Link::Tcp, m);
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, c.type));
    approvalCode_ = "987654";
    StartOrFail("-XA");
    ASSERT_EQ(ProcFetchNum(IndustryClass), c.industryClass);
    const std::string answer = Request(std::string("\"C1\",") + c.sale);
    ASSERT_EQ(host_->Requests().size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(answer.substr(0, 7), "Y987654") << answer;
    EXPECT_EQ(Approved().size(), 1u);
}

const IndustryFormCase kIndustryFormCases[] = {
    {"B", 3, R"("4111111111111111","3012","75.00","","123","62701","JOHN DOE")"},
    {"F", 3, R"("4111111111111111","3012","75.00","","123","62701","JOHN DOE")"},
    {"T", 7, R"("4111111111111111","3012","75.00","123","62701","JOHN DOE","","","")"},
    {"A", 6, R"("4111111111111111","3012","75.00","123","62701","JOHN DOE")"},
    {"C", 12, R"("4111111111111111","3012","75.00","123","62701","JOHN DOE","")"},
    {"E", 1, R"("<CMN>JOHN DOE","4111111111111111","3012","75.00","123","62701","")"},
    {"Q", 1, R"("<CMN>JOHN DOE","4111111111111111","3012","75.00","123","62701","")"},
    {"D", 2, R"("<CMN>JOHN DOE","4111111111111111","3012","75.00","123","62701","")"},
    {"P", 2, R"("<CMN>JOHN DOE","4111111111111111","3012","75.00","123","62701","5.37")"},
};

INSTANTIATE_TEST_SUITE_P(Types, VisaIndustryForms, ::testing::ValuesIn(kIndustryFormCases),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace

namespace {

// An auto-rental store (industry "A", class 6) on code v, the rental keyed
// on the shipped rental form: the pick-up and return dates and times give
// the days of the rental, which the credit side sends with the rental
// letter in the amount block's market group (a blank rate letter, "A", the
// days in two digits); a return time ("cmg") later in the day than the
// pick-up time ("CMg") counts one day more, an earlier or equal one none.
struct RentalCase {
    const char* name;
    const char* timeCMg;
    const char* timecmg;
    const char* market;
};

void PrintTo(const RentalCase& c, std::ostream* os) { *os << c.name; }

class VisaRental : public VisaAcceptance, public ::testing::WithParamInterface<RentalCase> {};

TEST_P(VisaRental, DaysOfTheRentalGoInTheMarketGroup) {
    const RentalCase& c = GetParam();
    peers::VisaMerchant m = test::visa::PeerMerchant();
    m.industryClass = 6;
    Host("v", {"approve:987654"}, Link::Tcp, m);
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "A"));
    approvalCode_ = "987654";
    StartOrFail("-XA");
    // ACT EXP AMT CVV ZIP CMN cmO CMf cmf CMg cmg CMd CMe CMh cme CME
    const std::string answer = Request(
        std::string(R"("C1","4111111111111111","3012","75.00","123","62701","JOHN DOE","RA98765",)") +
        R"("12/01/2026","12/04/2026",")" + c.timeCMg + R"(",")" + c.timecmg +
        R"(","SPRINGFIELD","IL","CHICAGO","IL","")");
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(answer.substr(0, 7), "Y987654") << answer;
    ASSERT_GT(requests[0].fields.size(), 7u) << Shown(requests[0].frame);
    EXPECT_EQ(requests[0].fields[7], c.market) << Shown(requests[0].frame);
    EXPECT_EQ(Approved().size(), 1u);
}

const RentalCase kRentalCases[] = {
    {"ReturnedLaterInTheDay", "09:00", "10:00", " A04"},
    {"ReturnedEarlierInTheDay", "10:00", "09:00", " A03"},
    {"ReturnedAtThePickUpTime", "09:00", "09:00", " A03"},
};

INSTANTIATE_TEST_SUITE_P(ClassSix, VisaRental, ::testing::ValuesIn(kRentalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
