// Acceptance of processor "W" the way a caller goes: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1", the demonstration merchant switched to processor "W" and
// its link pointed at the "W" host on a loopback TCP port. Each request goes
// through D32NXProcess; the host reads what was sent and answers as the test
// tells it. The engine's clock runs ten times faster than the wall.
#include <filesystem>
#include <functional>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc45.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr const char* kProc45AcceptanceAccount = "4111111111111111";
constexpr const char* kCvv = "739";

const std::string kProc45AcceptanceTrack2 = "4111111111111111=30121010000000000888";
const std::string kProc45AcceptanceSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;" + kProc45AcceptanceTrack2 + "?";

// A sale with the cardholder's name in the first field and the
// verification value in a field of its own; keyed, or swiped (the tracks
// behind the expiry).
std::string Sale(const std::string& cvv, bool swiped = false) {
    return std::string("\"C1\",\"<CMN>JOHN DOE\",\"") + kProc45AcceptanceAccount + "\",\"3012" +
           (swiped ? kProc45AcceptanceSwipe : std::string()) + "\",\"75.00\",\"" + cvv +
           "\",\"62701\"";
}

class Proc45Acceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        host_ = std::make_unique<peers::Proc45Host>();
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","W","W","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        // A mail-order merchant.
        std::string set = test::ReadFile(File("NORVALEX.SET"));
        const size_t from = set.find('\n') + 1;
        std::string merchant = set.substr(from, set.find('\n', from) - from);
        const size_t retail = merchant.find(R"(,"R",)");
        ASSERT_NE(retail, std::string::npos);
        merchant.replace(retail, 5, R"(,"D",)");
        if (!merchant.empty() && merchant.back() == '\r') merchant.pop_back();
        test::ReplaceLine(File("NORVALEX.SET"), 2, merchant);
        // The installation's credit processor is "W": its forms are the
        // shipped mail-order group of W ("CWP"), whose verification field
        // carries the tag the module reads.
        test::SetInstallValue(File("NORVALEX.SET"), 11, "W");
    }
    void TearDown() override {
        // Whatever the scenario, the host found every request as its
        // record tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    std::vector<BatchValues> Sales() { return test::OpenBatchSales(); }
    // The engine's trace file, the socket trace and the host message log.
    std::string LogsAndTraces() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name == "tcp.dbg" || ext == ".LOG" || ext == ".DBG")
                all += test::ReadFile(e.path().string());
        }
        return all;
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::Proc45Host> host_;
};

struct Proc45AcceptanceSaleCase {
    std::string name;
    std::string action;  // the host's answer
    std::string answer;  // the whole answer of the request
    bool stored;         // the sale is in the batch as approved
    bool swiped = false;
};

void PrintTo(const Proc45AcceptanceSaleCase& c, std::ostream* os) { *os << c.name; }

const Proc45AcceptanceSaleCase kProc45AcceptanceSales[] = {
    // The code after the reply's first blank and the host's reference.
    {"Approved", "approve:654321", "Y6543210000001", true},
    {"Declined", "text:DECLINED 05", "NDECLINED 05", false},
    // An approval that carries no reference is answered with a status of its
    // own; the sale stays in the batch, where settlement passes it over.
    {"ZeroReferenceHeldBack", "text:APPR 654321 --REF 0000000", "P6543210000000", true},
    // Swiped: prefix byte 1, the track in place of the account, no expiry.
    {"SwipedApproved", "approve:777001", "Y7770010000001", true, true},
};

class Proc45Sale : public Proc45Acceptance,
                   public ::testing::WithParamInterface<Proc45AcceptanceSaleCase> {};

TEST_P(Proc45Sale, AnsweredStoredAndKeptOutOfTheLogs) {
    const Proc45AcceptanceSaleCase& c = GetParam();
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(Sale(kCvv, c.swiped));
    EXPECT_EQ(answer, c.answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const peers::Proc45Request& r = requests[0];
    EXPECT_TRUE(r.checkOk);
    EXPECT_EQ(r.header, "TERM0001MERCH0001");
    EXPECT_EQ(r.prefix, c.swiped ? 1 : 0);
    // The transaction code, the account, the expiry month first (keyed year
    // first, as the window puts it into the request), the amount
    // in hundredths, the empty identification piece and the verification
    // value behind its indicator; nothing after it.
    const std::vector<std::string> fields =
        c.swiped ? std::vector<std::string>{"020000", kProc45AcceptanceTrack2, "7500", "",
                                            std::string("V1") + kCvv}
                 : std::vector<std::string>{"020000", kProc45AcceptanceAccount, "1230", "7500",
                                            "",   std::string("V1") + kCvv};
    EXPECT_EQ(r.fields, fields) << r.raw;
    const auto sales = Sales();
    const bool approved = c.stored;
    size_t approvedLines = 0;
    for (const auto& s : sales) {
        EXPECT_NE(s[5], kCvv);
        if (LeftText(s[25], 1) == "A") ++approvedLines;
    }
    EXPECT_EQ(approvedLines, approved ? 1u : 0u);
    if (approved) {
        ASSERT_EQ(sales.size(), 1u);
        EXPECT_EQ(sales[0][2], kProc45AcceptanceAccount);
        EXPECT_EQ(sales[0][4], "75.00");
    }
    const std::string logs = LogsAndTraces();
    EXPECT_NE(logs.find("ST:7500"), std::string::npos);
    EXPECT_EQ(logs.find(kProc45AcceptanceAccount), std::string::npos);
    EXPECT_EQ(logs.find("30121010000000000888"), std::string::npos);
    EXPECT_EQ(logs.find(std::string("V1") + kCvv), std::string::npos);
    EXPECT_NE(logs.find("V1***"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc45Sale, ::testing::ValuesIn(kProc45AcceptanceSales),
                         [](const auto& info) { return info.param.name; });

// Training mode: the module's simulated answer passes its own approval test
// and gives the code and reference of a real approval, without the host.
TEST_F(Proc45Acceptance, TrainingSaleIsApprovedWithoutTheHost) {
    StartOrFail("-DT -XF");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(Sale(kCvv));
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_TRUE(host_->Requests().empty());
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(LeftText(sales[0][25], 1), "A") << sales[0][25];
    EXPECT_NE(sales[0][24].find("--REF 000"), std::string::npos) << sales[0][24];
    const std::string logs = LogsAndTraces();
    EXPECT_EQ(logs.find(kProc45AcceptanceAccount), std::string::npos);
    EXPECT_EQ(logs.find(std::string("V1") + kCvv), std::string::npos);
}

// The request of a keyed sale with its verification value is the golden
// request written from the record table, byte for byte.
TEST_F(Proc45Acceptance, KeyedSaleRequestIsTheGoldenRequest) {
    host_->Script({"approve:654321"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(Sale(kCvv, false)), 1), "Y");
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(peers::ShowControls(requests[0].raw),
              peers::ShowControls(test::GoldenBytes("W", "authorization_keyed_sale.txt")));
}

// Every way the host can fail to give its answer (nothing, ACK alone, a
// frame that fits no reply, an approval after the terminal stopped waiting,
// half an approval and a hang-up): the sale is declined and nothing is kept
// as approved.
TEST_F(Proc45Acceptance, SaleWithoutTheHostsAnswerIsDeclined) {
    for (const char* action : {"silent", "ack", "garbage", "garbage:byte", "late:654321", "drop"}) {
        SCOPED_TRACE(action);
        ResetEngineForTests();
        host_ = std::make_unique<peers::Proc45Host>();
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        host_->Script({action});
        StartOrFail("");
        EXPECT_EQ(LeftText(Request(Sale(kCvv, false)), 1), "N");
        for (const auto& s : Sales()) EXPECT_NE(LeftText(s[25], 1), "A") << s[25];
        EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        StopCloserThread();
        closecom();
    }
}

// A debit sale of a merchant whose debit processor is "W": the debit form
// sends the PIN request.
class Proc45Debit : public Proc45Acceptance {
  protected:
    void SetUp() override {
        Proc45Acceptance::SetUp();
        test::SetInstallValue(File("NORVALEX.SET"), 12, "W");
        test::ReplaceLine(
            File("NORVALEX.SET"), 8,
            R"("DEBIT","","0","","","0","","","0","","","0","","","","W","W","","","","","")");
        test::WriteFile(File("NORVALEX.REC"),
                        test::ReadFile(File("NORVALEX.REC")) +
                            "\"DEBIT\",\"DW\"\r\n\"D1\",\"A:D1 DEBIT SALE,AMT\"\r\n"
                            "\"END\"\r\n");
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                              R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
};

// The debit sale sends the PIN request, the golden one written from the
// record table; the approval is stored, and the log line of the request
// ("ST:"), the traces and the files hold neither the PIN data nor the card.
TEST_F(Proc45Debit, PinRequestIsTheGoldenRequestAndNoFileHoldsThePinData) {
    host_->Script({"approve:515151"});
    StartOrFail("-XF");
    const std::string account = "4761739001010119";
    const std::string track = account + "=2512101987654321";
    const std::string block = "5EC0DE5EC0DE5EC0";
    const std::string octal = "0573006745730067457300";
    const std::string answer = Request("\"D1\",\"75.00\",\"75.00\",\"" + account + "\",\"\",\"" +
                                       track + "\",\"" + block + "\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].checkOk);
    EXPECT_EQ(peers::ShowControls(requests[0].raw),
              peers::ShowControls(test::GoldenBytes("W", "pin_request_debit_sale.txt")));
    const std::string logs = LogsAndTraces();
    EXPECT_NE(logs.find("ST:"), std::string::npos) << "the request's log line was not written";
    for (const std::string& secret : {block, octal, account, track})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!e.is_regular_file()) continue;
        const std::string content = test::ReadFile(e.path().string());
        EXPECT_EQ(content.find(block), std::string::npos) << e.path();
        EXPECT_EQ(content.find(octal), std::string::npos) << e.path();
    }
}

// PIN data with a key part of its own, as a PIN pad gives it, and every
// trace on (the session's too): the frame goes out with the octal block and
// the key part, and neither reaches a trace, a log or any other file.
TEST_F(Proc45Debit, PinDataWithARealKeyPartReachesNoTrace) {
    host_->Script({"approve:515151"});
    StartOrFail("-XZ");
    const std::string keyPart = "3F2A9C41B7D05E86A1C4";
    const std::string block = "5EC0DE5EC0DE5EC0";
    const std::string octal = "0573006745730067457300";
    const std::string answer = Request("\"D1\",\"75.00\",\"75.00\",\"4761739001010119\",\"\",\""
                                       "4761739001010119=2512101987654321\",\"" +
                                       keyPart + block + "\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].checkOk);
    EXPECT_NE(requests[0].raw.find(octal + "\x1c" + keyPart), std::string::npos)
        << peers::ShowControls(requests[0].raw);
    EXPECT_NE(LogsAndTraces().find("SEND MESSAGE:{STX}{FS}{SOH}DEBIT SALE"), std::string::npos)
        << "the frame was not traced";
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!e.is_regular_file()) continue;
        const std::string content = test::ReadFile(e.path().string());
        for (const std::string& secret : {keyPart, block, octal})
            EXPECT_EQ(content.find(secret), std::string::npos) << e.path() << " holds " << secret;
    }
}

}  // namespace

namespace {

using namespace nvx;

// A card of the purchase-card list of the first merchant's cards
// (448500-448599).
constexpr const char* kPurchaseAccount = "4485000000000006";

// An order (the shipped form "C4" of the record group, whose last field,
// tagged "CMX", carries the tax) with the verification value and the
// postal code of the sales above.
std::string OrderWithTax(const std::string& tax) {
    return std::string("\"C4\",\"<CMN>JOHN DOE\",\"") + kPurchaseAccount + "\",\"3012\",\"75.00\",\"" +
           kCvv + "\",\"62701\",\"" + tax + "\"";
}

// W's amount field carries a purchase card's tax behind the letter "T" in
// six places: a tax of 9,999.99 goes with every place taken, the request as
// its golden message; 10,000.00 (keyed as "1000000", hundredths without the
// decimal point) is refused on the terminal with "AMOUNT TOO HIGH", the
// host receives nothing and no approved line is kept, where the add-on
// used to carry "000000". The order after the refusal goes as usual.
TEST_F(Proc45Acceptance, TaxAtTheEdgeOfItsAddOn) {
    // The merchant's largest amount, in whole units, above the tax.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    host_->Fallback("approve:654321");
    StartOrFail("");
    auto approvedLines = [&] {
        size_t n = 0;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return n;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && LeftText(v[25], 1) == "A") ++n;
        return n;
    };
    const struct {
        const char* tax;
        const char* golden;  // empty: refused
    } cases[] = {{"1000000", ""}, {"9999.99", "order_widest_tax.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tax);
        const size_t before = host_->Requests().size();
        const size_t approved = approvedLines();
        const std::string answer = Request(OrderWithTax(c.tax));
        const auto requests = host_->Requests();
        if (*c.golden == '\0') {
            EXPECT_EQ(answer, "NAMOUNT TOO HIGH");
            EXPECT_EQ(requests.size(), before);
            EXPECT_EQ(approvedLines(), approved);
            continue;
        }
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(peers::ShowControls(requests[before].raw),
                  peers::ShowControls(test::GoldenBytes("W", c.golden)));
    }
}

}  // namespace
