// Processor "y" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, with the demonstration's first merchant
// switched to processor "y" and its host link pointed at the "y" card host
// of tests/peers on loopback TCP. Every request goes through D32NXProcess.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "comms/host_journal.h"
#include "comms/session.h"
#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/hosts/fs_host_proc79.h"
#include "peers/socat_pty.h"
#include "support/damaged_counter.h"
#include "support/golden_bytes.h"
#include "support/held_lock.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kProc79AcceptanceFs(1, '\x1c');
const std::string kRs(1, '\x1e');
const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
// Above the demonstration's floor limit, so that the host is asked.
std::string SwipedSale(const std::string& amount = "75.00") {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
std::string KeyedSale(const std::string& account, const std::string& amount = "75.00") {
    return "\"C1\",\"" + account + "\",\"3012\",\"" + amount + "\"";
}

// The merchant's setup text: characters 1-6 and 7-14 go into the header.
const std::string kSetup = "MERCH1TERM0042";
const std::string kHostHeader = "YHDR";

class Proc79Acceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        // The first merchant is served by processor "y" with its own host
        // header behind the name and its setup text.
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","y","y","VISA~)" +
                              kHostHeader + R"(",")" + kSetup + R"(","","","")");
        // The settlement request joins the credit requests.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST 920000\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its
        // record tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void Host(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::FsHostProc79>(script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    std::vector<BatchValues> Sales() { return test::OpenBatchSales(); }
    std::string Shown(const peers::Proc79Message& m) {
        std::string t = m.text;
        for (char& c : t)
            if (c == '\x1c')
                c = '|';
            else if (c == '\x1e')
                c = '^';
        return t + " -> " + m.action;
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::FsHostProc79> host_;
};

// A swiped and a keyed sale, one after the other, each approved: the
// header carries the routing characters, the merchant's setup text around
// the transaction code (whose second character a swiped card lowers by one)
// and the host header; the record carries the card, the amount in cents,
// the reference (from the host's previous reply, which the engine keeps),
// the indicator and the sequence number. The answer shows the host's
// approval code and the batch keeps each sale with the host's reply.
TEST_F(Proc79Acceptance, SalesAreApprovedWithTheHostsCodeAndStored) {
    struct Case {
        const char* name;
        std::string request;
        std::string code;        // header positions 9-10
        std::string firstField;  // what the record starts with
        std::string reference;
    };
    const Case cases[] = {
        {"swiped", SwipedSale(), "XW", "4111111111111111=30121010000000000888", "000"},
        // The reference is what the host's last reply held at 24-26: the
        // first sale's sequence digits.
        {"keyed", KeyedSale("4111111111111111"), "XX", "4111111111111111=1230=0    ", "001"},
    };
    Host({"approve:A12345", "approve:A54321"});
    StartOrFail("");
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = Request(c.request);
        const auto messages = host_->Messages();
        ASSERT_EQ(messages.size(), n + 1) << answer;
        const peers::Proc79Message& m = messages[n];
        SCOPED_TRACE(Shown(m));
        EXPECT_EQ(m.header, "*A" + kSetup.substr(0, 6) + c.code + "0TERM0G42" + kHostHeader);
        // The record ends with the RS behind the entry digit, no separator
        // after the last field.
        ASSERT_EQ(m.fields.size(), 5u);
        EXPECT_EQ(m.fields[0], c.firstField);
        EXPECT_EQ(m.fields[1], "7500");
        EXPECT_EQ(m.fields[2], c.reference);
        EXPECT_EQ(m.fields[3], "000000000000");
        EXPECT_EQ(m.fields[4], ZeroPadText(std::to_string(n + 1), 6) + kRs + "0" + kRs);
        const std::string code = n == 0 ? "A12345" : "A54321";
        EXPECT_EQ(answer, "Y" + code);
        const auto sales = Sales();
        ASSERT_EQ(sales.size(), n + 1);
        EXPECT_EQ(sales[n][3], "75.00");
        EXPECT_EQ(LeftText(sales[n][25], 1), "A") << sales[n][25];
        EXPECT_EQ(sales[n][24], peers::Proc79Approval(code, "030305100509", 'Y',
                                                      ZeroPadText(std::to_string(n + 1), 6)));
        ++n;
    }
}

TEST_F(Proc79Acceptance, DeclineShowsTheHostsTextAndStoresNoApproval) {
    Host({"decline:INSUFFICIENT FUNDS"});
    StartOrFail("");
    const std::string answer = Request(SwipedSale());
    EXPECT_EQ(answer, "NINSUFFICIENT FUNDS");
    ASSERT_EQ(host_->Messages().size(), 1u);
    for (const auto& r : Sales()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
}

// The verification value travels in the card field behind the expiry and
// the host's result for it comes back behind the answer (credit cards run on
// link mode 1); the engine's trace of the exchange shows neither the value
// nor the card number, and the batch does not keep it once the host has
// answered.
TEST_F(Proc79Acceptance, VerificationValueReachesTheHostButNoLogOrBatch) {
    Host({"approve:B22222:M"});
    StartOrFail("-XF");
    const std::string answer = Request(KeyedSale("4111111111111111") + ",\"987\"");
    EXPECT_EQ(answer, "YB22222 CVVM");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u) << answer;
    EXPECT_EQ(messages[0].fields[0], "4111111111111111=1230=1987 ");
    const std::string trace = test::ReadFile(CommsTraceFileName());
    EXPECT_NE(trace.find("SEND MESSAGE"), std::string::npos);
    EXPECT_NE(trace.find("MERCH1XX0TERM0G42"), std::string::npos);
    // Every log and trace of the working directory: the engine's, the
    // host log and the socket trace.
    int logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = UpperText(e.path().filename().string());
        if (RightText(name, 4) != ".LOG" && RightText(name, 4) != ".DBG") continue;
        ++logs;
        const std::string text = test::ReadFile(e.path().string());
        EXPECT_EQ(text.find("4111111111111111"), std::string::npos) << name;
        EXPECT_EQ(text.find("1987"), std::string::npos) << name;
    }
    EXPECT_GE(logs, 3);
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    for (const std::string& v : sales[0]) EXPECT_EQ(v.find("987"), std::string::npos) << v;
}

// In training mode no host is asked: the module's simulated reply is the
// host's own format, approved by the module's rule, and its approval code
// is what the answer shows.
TEST_F(Proc79Acceptance, TrainingSaleIsApprovedBySimulatedReply) {
    StartOrFail("-D");
    const std::string answer = Request(SwipedSale());
    ASSERT_EQ(TextLength(answer), 7) << answer;
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    const std::string reply = sales[0][24];
    EXPECT_EQ(reply.substr(0, 5), "AA100") << reply;
    EXPECT_EQ(reply.substr(5, 6), answer.substr(1)) << reply;
    EXPECT_NE(reply.find(kProc79AcceptanceFs + "APPROV" + kProc79AcceptanceFs + answer.substr(1) +
                         kProc79AcceptanceFs + "abcdefghijklmnopqrst"),
              std::string::npos)
        << reply;
}

// Settlement of two approved sales: the header record (message type 2)
// with the batch count and total, one detail per sale (type 4) with the
// host's date, time and approval code of its authorization, and the trailer
// (type 6), each taken by the host with ACK; the host's word on the trailer
// decides. An approved settlement empties the open batch and keeps the
// host's reply, whose reference the next sale sends; a refused one leaves
// the sales in the batch.
struct SettleCase {
    const char* name;
    std::string trailerAnswer;
    bool approved;
    std::string nextReference;
};

class Proc79Settlement : public Proc79Acceptance,
                         public ::testing::WithParamInterface<SettleCase> {};

TEST_P(Proc79Settlement, SendsHeaderDetailsAndTrailer) {
    const SettleCase& c = GetParam();
    Host({"approve:A11111", "approve:A22222", "ack", "ack", "ack", c.trailerAnswer,
          "approve:A33333"});
    StartOrFail("");
    ASSERT_EQ(Request(SwipedSale("75.00")), "YA11111");
    ASSERT_EQ(Request(KeyedSale("4111111111111111", "60.25")), "YA22222");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), c.approved ? "Y" : "N") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 6u) << answer;
    std::vector<std::string> types;
    for (size_t k = 2; k < messages.size(); ++k) {
        SCOPED_TRACE(Shown(messages[k]));
        EXPECT_EQ(messages[k].routing, "@E");
        EXPECT_EQ(messages[k].header.substr(2),
                  kSetup.substr(0, 6) + messages[k].typeCode + "TERM0G42" + kHostHeader);
        types.push_back(messages[k].typeCode);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"920", "940", "940", "960"}));
    // The whole settlement stream is the golden one written from the record
    // table.
    std::string stream;
    for (size_t k = 2; k < messages.size(); ++k)
        stream += std::string(1, peers::kStx) + messages[k].text + std::string(1, peers::kEtx);
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("y", "settlement_two_sales.txt")));
    EXPECT_EQ(messages[2].fields, (std::vector<std::string>{"000003", "2", "13525", "000"}));
    // Each detail: sequence number, RS, entry code 5, the host's date and
    // time (MMDD of 030305 and HHMM of 100509), status, address letter
    // and mark, card "=" expiry; then record number, approval code,
    // indicator, amount, second amount, the reply's extra text.
    const struct {
        size_t at;
        std::string card;
        std::string number;
        std::string code;
        std::string amount;
    } details[] = {{3, "4111111111111111=3012", "1", "A11111", "7500"},
                   {4, "4111111111111111=3012", "2", "A22222", "6025"}};
    for (const auto& d : details) {
        const std::vector<std::string>& f = messages[d.at].fields;
        SCOPED_TRACE(Shown(messages[d.at]));
        ASSERT_EQ(f.size(), 8u);
        const std::string lead = kRs + "503031005" + "01  @" + d.card;
        EXPECT_EQ(f[0].substr(6, lead.size()), lead);
        EXPECT_EQ(f[1], d.number);
        EXPECT_EQ(f[2], d.code);
        EXPECT_EQ(f[3], "000000000000");
        EXPECT_EQ(f[4], d.amount);
        EXPECT_EQ(f[6], "HOST DATA " + d.code);
        EXPECT_EQ(f[7], "");
    }
    const std::vector<std::string>& trailer = messages[5].fields;
    ASSERT_EQ(trailer.size(), 5u);
    EXPECT_EQ(trailer[1], LeftText(DateDigits("~"), 4));
    EXPECT_EQ(trailer[2], "4");
    EXPECT_EQ(trailer[3], "13525");
    EXPECT_EQ(trailer[4], "13525");
    EXPECT_EQ(Sales().size(), c.approved ? 0u : 2u);
    // The next sale takes its reference from the reply the engine kept.
    ASSERT_EQ(Request(SwipedSale("51.00")), "YA33333");
    ASSERT_EQ(host_->Messages().size(), 7u);
    EXPECT_EQ(host_->Messages()[6].fields[2], c.nextReference);
}

const SettleCase kSettleCases[] = {
    {"approved", "settle:731", true, "731"},
    // Refused: the reference is still the one of the last sale's approval,
    // its sequence digits.
    {"refused", "reply:BATCH REFUSED", false, "002"},
};
INSTANTIATE_TEST_SUITE_P(Host, Proc79Settlement, ::testing::ValuesIn(kSettleCases),
                         [](const ::testing::TestParamInfo<SettleCase>& i) {
                             return std::string(i.param.name);
                         });

// The request of a keyed sale with a verification value is the golden
// request written from the record table, byte for byte.
TEST_F(Proc79Acceptance, KeyedSaleRequestIsTheGoldenRequest) {
    Host({"approve:B22222:M"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(KeyedSale("4111111111111111") + ",\"987\""), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("y", "authorization_keyed_sale.txt")));
}

// Every way the host can fail to give its answer to a sale: the sale is
// declined and nothing is kept as approved.
class Proc79Failure : public Proc79Acceptance, public ::testing::WithParamInterface<const char*> {};

TEST_P(Proc79Failure, SaleIsDeclinedAndNotKept) {
    Host({GetParam()});
    StartOrFail("");
    const std::string answer = Request(KeyedSale("4111111111111111"));
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    for (const auto& r : Sales()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
    // No log or trace of the working directory holds the card number.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = UpperText(e.path().filename().string());
        if (RightText(name, 4) != ".LOG" && RightText(name, 4) != ".DBG") continue;
        EXPECT_EQ(test::ReadFile(e.path().string()).find("4111111111111111"), std::string::npos)
            << name;
    }
}

// An approval that answers the request before this one (its sequence
// digits are not this request's), one that comes after the terminal gave
// up waiting, and one cut off by a hang-up are no approval of this sale.
INSTANTIATE_TEST_SUITE_P(Host, Proc79Failure,
                         ::testing::Values("silent", "ack", "garbage", "garbage:empty",
                                           "garbage:byte", "wrong-sequence:A12345", "late:A12345",
                                           "drop:A12345", "decline:NOT APPROVED",
                                           "decline:CARD BROKEN", "decline:CASH ONLY",
                                           "decline:NOT OK", "decline:REFER TO ISSUER",
                                           "decline:CALL ISSUER", "decline:PICK UP"));

// The same host on a serial line: two pseudo-terminals joined by socat, the
// engine's host port (COM1) on one end and a modem with the host behind it
// on the other. A sale is approved with the host's code and its request is
// the golden one; the approval of another request is declined.
class Proc79Serial : public Proc79Acceptance {
  public:
    void SetUp() override {
        Proc79Acceptance::SetUp();
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
        SetModemLines(&wire_);
    }
    void TearDown() override {
        if (modem_) modem_->Stop();
        Proc79Acceptance::TearDown();
        SetModemLines(nullptr);
        if (farEnd_ >= 0) ::close(farEnd_);
        ::unsetenv("NVX_COM1");
    }
    void SerialHost(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::FsHostProc79>(script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        // The merchant's host is reached by dialling its number.
        std::string line = test::ReadFile(File("NORVALEX.SET"));
        const size_t at = line.find("\"VISA\",\"\",");
        ASSERT_NE(at, std::string::npos);
        line.replace(at, 10, "\"VISA\",\"5551234\",");
        test::WriteFile(File("NORVALEX.SET"), line);
        farEnd_ = peers::OpenRawDevice(cable_.second());
        ASSERT_GE(farEnd_, 0);
        modem_ = std::make_unique<peers::HayesModem>(farEnd_, &wire_);
        modem_->SetEvenParity(true);
        peers::FsHostProc79* host = host_.get();
        modem_->SetHost([host](const std::string& in) { return host->Feed(in); });
        modem_->SetConnectGreeting(std::string(1, peers::kEnq));  // the host is ready
        modem_->Start();
    }
    peers::SocatPty cable_;
    peers::ModemWire wire_;
    int farEnd_ = -1;
    std::unique_ptr<peers::HayesModem> modem_;
};

TEST_F(Proc79Serial, SaleOverTheSerialLine) {
    struct Case {
        const char* action;
        const char* answer;
    } cases[] = {{"approve:B22222:M", "YB22222 CVVM"}, {"wrong-sequence:B33333", nullptr}};
    SerialHost({cases[0].action, cases[1].action});
    StartOrFail("");
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string answer = Request(KeyedSale("4111111111111111") + ",\"987\"");
        if (c.answer)
            EXPECT_EQ(answer, c.answer);
        else
            EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        const auto messages = host_->Messages();
        ASSERT_GT(messages.size(), n) << answer;
        if (n == 0)
            EXPECT_EQ(peers::ShowControls(messages[0].text),
                      peers::ShowControls(test::GoldenBytes("y", "authorization_keyed_sale.txt")));
        n = messages.size();
        EXPECT_EQ(host_->BadFrames(), 0);
    }
    const auto sales = Sales();
    size_t approved = 0;
    for (const auto& r : sales) approved += LeftText(r[25], 1) == "A" ? 1 : 0;
    EXPECT_EQ(approved, 1u);
}

// A debit merchant whose processor is "y": the debit form sends the
// authorization on link mode 2, and an approval is followed on the same line
// by the module's reversal, which the host confirms or not. The host asks
// for the next message with ENQ once the terminal has taken its answer.
class Proc79Debit : public Proc79Acceptance {
  public:
    void SetUp() override {
        Proc79Acceptance::SetUp();
        test::SetInstallValue(File("NORVALEX.SET"), 12, "y");
        test::ReplaceLine(
            File("NORVALEX.SET"), 8,
            R"("DEBIT","","0","","","0","","","0","","","0","","","","y","y","DEBIT~DHDR","DEBIT1TERM0055","","","")");
        test::WriteFile(File("NORVALEX.REC"), test::ReadFile(File("NORVALEX.REC")) +
                                                  "\"DEBIT\",\"Dy\"\r\n\"D1\",\"A:D1 XX,AMT\"\r\n"
                                                  "\"END\"\r\n");
    }
    std::string DebitSale() {
        return "\"D1\",\"75.00\",\"75.00\",\"" + kAccount + "\",\"\",\"" + kTrack + "\",\"" +
               kBlock + "\"";
    }
    // The approved debit sales of every batch file of the directory.
    size_t ApprovedDebits() {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALE", 0) != 0 || e.path().extension() != ".000") continue;
            BatchFileReader reader(e.path().string());
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "D1" && LeftText(v[25], 1) == "A") ++n;
        }
        return n;
    }
    const std::string kAccount = "4761739001010119";
    const std::string kTrack = kAccount + "=2512101987654321";
    const std::string kBlock = "5EC0DE5EC0DE5EC0";
};

// The host's confirmation of the reversal ("OK", the text of message 682)
// keeps the approval and its reply; any other word withdraws it. Either
// way the reversal is the golden one.
TEST_F(Proc79Debit, ApprovedDebitIsFollowedByTheGoldenReversal) {
    struct Case {
        const char* reversalReply;
        bool approved;
    };
    const Case cases[] = {{"reply:OK", true}, {"reply:NOT FOUND", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reversalReply);
        ResetEngineForTests();
        Host({"approve:A12345", c.reversalReply});
        host_->PromptAfterAck(true);
        StartOrFail("-XF");
        ASSERT_EQ(MessageText(682), "OK");
        const size_t approvedBefore = ApprovedDebits();
        const std::string answer = Request(DebitSale());
        const auto messages = host_->Messages();
        ASSERT_EQ(messages.size(), 2u) << answer;
        EXPECT_EQ(messages[0].routing, "&A");
        EXPECT_EQ(peers::ShowControls(messages[1].text),
                  peers::ShowControls(test::GoldenBytes("y", "reversal_debit_sale.txt")));
        const size_t approved = ApprovedDebits() - approvedBefore;
        if (c.approved) {
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            EXPECT_EQ(approved, 1u);
        } else {
            EXPECT_EQ(answer, "N" + MessageText(113));
            EXPECT_EQ(approved, 0u);
        }
        EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        StopCloserThread();
        closecom();
    }
}

}  // namespace

// A reversal the host never answers withdraws that sale only: the next
// debit sale is approved on its own reply, and no trace of the unanswered
// reversal goes with it.
TEST_F(Proc79Debit, SaleAfterAnUnansweredReversalIsApprovedOnItsOwnReply) {
    Host({"approve:A12345", "silent", "approve:A67890", "reply:OK"});
    host_->PromptAfterAck(true);
    StartOrFail("-XF");
    const size_t approvedBefore = ApprovedDebits();
    const std::string first = Request(DebitSale());
    EXPECT_EQ(LeftText(first, 1), "N") << first;
    const std::string second = Request(DebitSale());
    EXPECT_EQ(LeftText(second, 1), "Y") << second;
    EXPECT_NE(second.find("A67890"), std::string::npos) << second;
    EXPECT_EQ(second.find("A12345"), std::string::npos) << second;
    EXPECT_EQ(ApprovedDebits() - approvedBefore, 1u);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 4u) << first << " / " << second;
    EXPECT_EQ(messages[2].routing, "&A");
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

namespace {

// What the host answers to the module's reversal of an approved debit, and
// whether that answer confirms it.
struct ReversalAnswerCase {
    const char* name;
    const char* answer;
    bool confirmed;
};

class Proc79ReversalAnswer : public Proc79Debit,
                             public ::testing::WithParamInterface<ReversalAnswerCase> {};

// The debit's record in the journal goes only on the host's confirmation of
// the reversal ("OK"): the approval stands, stored, and nothing is open or
// shown. A refusal, an answer that is no word of the host's, or none leaves
// the record open and shown to the clerk as of unknown outcome, and the next
// debit, approved and confirmed, leaves it so: the host may still hold the
// first debit's money.
TEST_P(Proc79ReversalAnswer, OnlyTheHostsConfirmationFinishesTheDebitsRecord) {
    const ReversalAnswerCase& c = GetParam();
    Host({"approve:A12345", c.answer, "approve:A67890", "reply:OK"});
    host_->PromptAfterAck(true);
    StartOrFail("-XF");
    const std::string first = Request(DebitSale());
    ASSERT_EQ(host_->Messages().size(), 2u) << first;
    EXPECT_EQ(LeftText(first, 1), c.confirmed ? "Y" : "N") << first;
    if (c.confirmed) {
        EXPECT_TRUE(journal::OpenRecords().empty());
        EXPECT_TRUE(journal::UnknownOutcomes().empty());
    } else {
        ASSERT_EQ(journal::OpenRecords().size(), 1u) << first;
        const std::vector<std::string> shown = journal::UnknownOutcomes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("75.00"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("****0119"), std::string::npos) << shown[0];
    }
    const std::string second = Request(DebitSale());
    EXPECT_EQ(LeftText(second, 1), "Y") << second;
    EXPECT_EQ(host_->Messages().size(), 4u) << second;
    EXPECT_EQ(journal::OpenRecords().size(), c.confirmed ? 0u : 1u);
    EXPECT_EQ(journal::UnknownOutcomes().size(), c.confirmed ? 0u : 1u);
    EXPECT_EQ(ApprovedDebits(), c.confirmed ? 2u : 1u);
}

const ReversalAnswerCase kReversalAnswers[] = {
    {"Confirmed", "reply:OK", true},
    {"Refused", "reply:NOT FOUND", false},
    {"Garbled", "garbage", false},
    {"Silent", "silent", false},
};

INSTANTIATE_TEST_SUITE_P(Host, Proc79ReversalAnswer, ::testing::ValuesIn(kReversalAnswers),
                         [](const ::testing::TestParamInfo<ReversalAnswerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
namespace {

// y's terminal identifier (query "UI" 22, and the key the PIN pad is told)
// ends with the first digit of the next number of the merchant's counter.
// That counter made unreadable: the query is refused with the counter's
// answer instead of an identifier ending in a made-up "9"; put right, the
// identifier ends with the counter's digit again.
TEST_F(Proc79Acceptance, AnIdentifierWhoseCounterCannotBeReadIsRefused) {
    Host({});
    StartOrFail("");
    const std::string counter = File(test::SeqFileName(MidText(ProcFetch(MerchantLetters), 1, 1)));
    test::WriteFile(counter, "\"100041\"\r\n\"\"\r\n");
    const std::string identifier = "Y" + std::string(16, '0') + "1";
    ASSERT_EQ(Request("\"UI\",\"22\""), identifier);
    for (const test::CounterDamage damage :
         {test::CounterDamage::Directory, test::CounterDamage::NoCount}) {
        SCOPED_TRACE(test::DamageName(damage));
        test::DamagedCounter damaged(counter, damage);
        EXPECT_EQ(Request("\"UI\",\"22\""), "N" + damaged.Answer());
        damaged.Repair();
        EXPECT_EQ(Request("\"UI\",\"22\""), identifier);
    }
    EXPECT_EQ(test::ReadFile(counter), "\"100041\"\r\n\"\"\r\n");
    EXPECT_TRUE(host_->Messages().empty());
}

// The counter files of the working directory.
std::vector<std::string> CounterFiles(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".SEQ") out.push_back(e.path().string());
    return out;
}

// The batch delete ("U3") of another program beside a till that sells to
// processor y: the letter's counter begins again, under its lock, at
// "000000", so that the till's next sale goes out as number 000001 and is
// approved. While another program holds the counter the delete leaves it as
// it stands and is refused. The delete used to empty the counter whatever
// held it: an empty counter gives no number, and every later sale of the
// letter was refused.
TEST_F(Proc79Acceptance, BatchDeleteBesideATillBeginsTheCounterAgain) {
    Host({"approve:A11111", "approve:A22222"});
    test::TillFloor floor(dir.path(), dir.path(), "host.log");
    floor.SetOrders([](const std::string& line) {
        if (line.rfind("#lockwait ", 0) == 0) batchfile::SetLockWaitMs(std::stoll(line.substr(10)));
    });
    test::Till& seller = floor.Start();
    test::Till& office = floor.Start();
    office.Order("#lockwait 300");
    ASSERT_EQ(test::AnswerText(floor.Ask(seller, SwipedSale())), "YA11111");
    const std::vector<std::string> counters = CounterFiles(dir.path());
    ASSERT_EQ(counters.size(), 1u);
    const std::string counter = counters[0];
    const std::string taken = test::ReadFile(counter);
    ASSERT_EQ(taken.substr(0, 8), "\"000001\"") << taken;
    {
        const test::HeldLock other(counter + ".LCK");
        const std::string refused = test::AnswerText(floor.Ask(office, "\"U3\",\"<TNR>00\""));
        EXPECT_EQ(LeftText(refused, 1), "N") << refused;
        EXPECT_EQ(test::ReadFile(counter), taken);
    }
    const std::string deleted = test::AnswerText(floor.Ask(office, "\"U3\",\"<TNR>00\""));
    EXPECT_EQ(LeftText(deleted, 1), "Y") << deleted;
    EXPECT_EQ(test::ReadFile(counter), "\"000000\"\r\n\"\"\r\n");
    EXPECT_EQ(test::AnswerText(floor.Ask(seller, SwipedSale("80.00"))), "YA22222");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const peers::Proc79Message& m : messages) {
        ASSERT_EQ(m.fields.size(), 5u) << Shown(m);
        EXPECT_EQ(m.fields[4].substr(0, 6), "000001") << Shown(m);
    }
    EXPECT_EQ(test::ReadFile(counter).substr(0, 8), "\"000001\"");
}

}  // namespace
