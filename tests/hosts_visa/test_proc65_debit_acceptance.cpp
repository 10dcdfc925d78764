// Code k's debit the way the store's debit entry uses it: the debit entry
// and the installation's debit processor on k, so the shipped record group
// "Dk" gives the sale "D1" and the void "D2" their forms. The entry hands
// every debit call to module v, which builds k's own record (the configured
// header, the host code with the card behind it, module v's debit body and
// k's tail); the checking host reads it against its k debit table and
// answers in the layout k reads (response code at 15). Every request goes
// through D32NXProcess on a working directory a real "I1" started.
#include <string>
#include <vector>

#include "hosts_visa/visa_acceptance.h"

namespace {

using namespace nvx;
using test::visa::Shown;

const std::string kKDebitAccount = "4761739001010119";
const std::string kKDebitTrack = kKDebitAccount + "=2512101987654321";
const std::string kKDebitPin = "5EC0DE5EC0DE5EC0";

// The PIN pad's results follow the form's one field (the amount): the
// amount, the account, an empty place, the track and the PIN block.
std::string KDebitRequest(const std::string& code, const std::string& amount) {
    return "\"" + code + "\",\"" + amount + "\",\"" + amount + "\",\"" + kKDebitAccount + "\",\"\",\"" +
           kKDebitTrack + "\",\"" + kKDebitPin + "\"";
}

class KDebit : public test::visa::VisaAcceptance {
  public:
    void TearDown() override {
        ExpectNoFileHolds(kKDebitPin);
        ExpectNoFileHolds("2512101987654321");  // the track's tail
        VisaAcceptance::TearDown();
    }
    void KHost(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.batch = "001";
        // The debit entry is not the first: its tail carries the card's
        // type code, "VI" from the shipped card-range row of prefix "4".
        m.kCardType = "VI";
        Host("k", script, test::visa::Link::Tcp, m);
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 8, 15, "k"));
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 8, 16, "k"));
        test::SetInstallValue(File("NORVALEX.SET"), 12, "k");
    }
    // The second line of the entry's sequence file (the batch base with the
    // counter's name, ".SEQ"): the reply kept for the next exchange.
    std::string KeptReply() {
        const std::string text = test::ReadFile(ProcFetch(BatchBase) + ProcFetch(SeqFileName) + ".SEQ");
        const size_t nl = text.find('\n');
        return nl == std::string::npos ? std::string() : text.substr(nl + 1);
    }
};

// A swiped debit sale with its PIN goes out byte for byte as the golden,
// passes the host's k debit table, and is approved with the host's own
// approval code and stored approved.
TEST_F(KDebit, SaleWithPinSendsTheGoldenAndIsStored) {
    KHost({"approve:123456"});
    StartOrFail("-XA");
    const std::string answer = Request(KDebitRequest("D1", "75.00"));
    ASSERT_EQ(host_->Requests().size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("k_debit_sale.txt")));
    const peers::VisaRequest r = host_->Requests()[0];
    EXPECT_EQ(r.kind, "k debit");
    EXPECT_EQ(r.hostCode, "54");
    EXPECT_EQ(r.amount, "7500");
    EXPECT_EQ(r.typeLetter, "1");
    EXPECT_EQ(r.cardType, "VI");
    EXPECT_EQ(answer, "Y123456");
    const auto approved = Approved("D1");
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved[0][0], "D1");
    EXPECT_EQ(approved[0][1], "75.00");
    EXPECT_NE(approved[0][24].find("123456"), std::string::npos) << approved[0][24];
}

// A refusal in k's layout is no approval and is stored as none.
TEST_F(KDebit, RefusalIsNotApproved) {
    KHost({"decline:05:DO NOT HONOR"});
    StartOrFail("-XA");
    const std::string answer = Request(KDebitRequest("D1", "75.00"));
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_NE(answer.find("DO NOT HONOR"), std::string::npos) << answer;
    EXPECT_EQ(Lines("D1").size(), 1u);
    EXPECT_TRUE(Approved("D1").empty());
}

// The void "D2" of the shipped group: it finds the sale and voids it; k's
// record carries the type letter "5"; the answer's code is "T#" and the
// reply's sequence characters 12-14 over the host's code (operation 3); the
// reply of a type 5 is not kept for the next exchange (operation 20), where
// the sale's is; and the void takes the sale's sequence number as its trace
// number (operations 31 and 34).
TEST_F(KDebit, VoidOfTheSaleGoesThroughKsTypeFiveOperations) {
    KHost({"approve:123456", "approve:777777"});
    StartOrFail("-XA");
    ASSERT_EQ(Request(KDebitRequest("D1", "75.00")), "Y123456");
    const std::string saleTrace = ProcFetch(TraceNumber);
    const std::string keptAfterSale = KeptReply();
    EXPECT_NE(keptAfterSale.find("123456"), std::string::npos) << keptAfterSale;
    const std::string answer = Request(KDebitRequest("D2", "75.00"));
    ASSERT_EQ(host_->Requests().size(), 2u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(host_->Requests()[1].typeLetter, "5");
    // The host's second reply carries the sequence "0002" at 11-14.
    EXPECT_EQ(answer, "YT#0027");
    EXPECT_EQ(KeptReply(), keptAfterSale);
    EXPECT_EQ(ProcFetch(TraceNumber), saleTrace);
    EXPECT_NE(ProcFetch(SequenceNumber), saleTrace);
    const auto sales = Lines("D1");
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(LeftText(sales[0][25], 1), "V") << sales[0][25];
    EXPECT_EQ(Approved("D2").size(), 1u);
}

}  // namespace
