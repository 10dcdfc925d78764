// Processor "Q" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, with the demonstration's first merchant
// switched to processor "Q" and to the fleet industry, and its host link
// pointed at the fleet card host of tests/peers on loopback TCP. Every
// request goes through D32NXProcess.
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/hosts/fleet/fleet_host.h"
#include "peers/socat_pty.h"
#include "support/eventually.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kFs(1, '\x1c');
const std::string kAccountWe = "6900460080001234509";
// The host header the terminal sends; its first character is the
// message-header flag the module sets.
const std::string kHostHeader = "XQFLEET0042";
const std::string kFuelTable = "1189R1299Y1349P2459D";

// A fleet fuel sale: card, expiry, amount, vehicle id, vehicle number,
// odometer and product number.
std::string FleetSale(const std::string& account, const std::string& amount = "20.00") {
    return "\"C1\",\"" + account + "\",\"3012\",\"" + amount +
           "\",\"VH123\",\"4471\",\"0052310\",\"2\"";
}

class FleetAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        // The fleet cards' entry (the first private one, that the card
        // ranges name) is served by processor "Q" with its own host header,
        // in the fleet industry (letter "G").
        test::ReplaceLine(
            File("NORVALEX.SET"), 12,
            R"("FLEET","","0","","","0","","","0","","","0","","","","Q","Q","FLEET~)" +
                kHostHeader + R"(","MERCH1TERM0042","","","")");
        test::SetLineValue(File("NORVALEX.SET"), 2, 10, "G");
        // The installation's credit processor is "Q": its record groups
        // ("CQG" for the fleet screen) hold the sale's form.
        test::SetInstallValue(File("NORVALEX.SET"), 11, "Q");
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
        host_ = std::make_unique<peers::FleetHost>(Terminal(), script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    static peers::FleetTerminal Terminal() {
        peers::FleetTerminal terminal;
        terminal.header = kHostHeader.substr(1);
        terminal.fuelTable = kFuelTable;
        // The fleet entry's vehicle numbers come scrambled with its terminal
        // identifier.
        terminal.scrambled = true;
        terminal.terminalId = "TERM0042";
        return terminal;
    }
    std::vector<BatchValues> Sales() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1") out.push_back(v);
        return out;
    }
    size_t Approved() {
        size_t n = 0;
        for (const auto& r : Sales()) n += LeftText(r[25], 1) == "A" ? 1 : 0;
        return n;
    }
    // No log or trace of the working directory holds the card number.
    void NoCardNumberKept(const std::string& account) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = UpperText(e.path().filename().string());
            const std::string ext = RightText(name, 4);
            if (ext != ".LOG" && ext != ".DBG") continue;
            EXPECT_EQ(test::ReadFile(e.path().string()).find(account), std::string::npos) << name;
        }
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::FleetHost> host_;
};

// A fleet fuel sale of a WE card approved by the host: "Y" with the
// approval code and the host's reference, exactly one approved line in the
// batch, and the request the golden one written from the record tables.
TEST_F(FleetAcceptance, FleetSaleIsApprovedAndIsTheGoldenRequest) {
    Host({"approve:A12345:987654"});
    StartOrFail("");
    const std::string answer = Request(FleetSale(kAccountWe));
    EXPECT_EQ(answer, "YA12345987654");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u) << answer;
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("Q", "authorization_fleet_sale.txt")));
    EXPECT_EQ(Approved(), 1u);
    EXPECT_EQ(Sales().size(), 1u);
}

// Every reply that is not the host's approval: a decline ("1..."), no
// answer at all (the engine's "no answer" text), a reply beginning with a
// letter, an empty frame, control bytes, ACK alone. Each answers "N" and
// leaves no approved line in the batch.
TEST_F(FleetAcceptance, OtherRepliesAreDeclined) {
    const struct {
        const char* action;
        const char* answer;  // the whole answer when fixed
    } cases[] = {
        {"decline:INSUFFICIENT", "NINSUFFICIENT"},
        {"silent", "NNO ANSWER"},
        {"reply:X00 APPROVAL A12345", nullptr},
        {"garbage:empty", nullptr},
        {"garbage", nullptr},
        {"ack", nullptr},
        // Refusals under the host's status "1" whatever approval word their
        // text holds, and refusals without a status.
        {"reply:10NOT APPROVED", nullptr},
        {"reply:10APPROVED BY VOICE ONLY", nullptr},
        {"reply:10CARD BROKEN", nullptr},
        {"reply:11REFER TO ISSUER", nullptr},
        {"reply:NOT APPROVED", nullptr},
        {"reply:CASH ONLY", nullptr},
        {"reply:PICK UP", nullptr},
    };
    std::vector<std::string> script;
    for (const auto& c : cases) script.push_back(c.action);
    Host(script);
    StartOrFail("");
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string answer = Request(FleetSale(kAccountWe));
        if (c.answer)
            EXPECT_EQ(answer, c.answer);
        else
            EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        ASSERT_EQ(host_->Messages().size(), ++n) << answer;
        EXPECT_EQ(Approved(), 0u);
    }
    NoCardNumberKept(kAccountWe);
}

// A refusal of the terminal's own is shown whole: an amount the entry does
// not take never reaches the host and answers "INVALID AMOUNT", not its
// text cut as if it began with the host's status characters.
TEST_F(FleetAcceptance, LocalRefusalTextStaysWhole) {
    Host({"approve:A12345:987654"});
    StartOrFail("");
    EXPECT_EQ(Request(FleetSale(kAccountWe, "12A0")), "NINVALID AMOUNT");
    EXPECT_EQ(host_->Messages().size(), 0u);
    EXPECT_EQ(Approved(), 0u);
}

// In training mode no host is asked: the module's simulated reply is a
// whole host reply that the module's own rule approves.
TEST_F(FleetAcceptance, TrainingSaleIsApprovedBySimulatedReply) {
    StartOrFail("-D");
    const std::string answer = Request(FleetSale(kAccountWe));
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(LeftText(sales[0][24], 2), "00") << sales[0][24];
}

// The same host on a serial line: two pseudo-terminals joined by socat, the
// engine's host port (COM1) on one end and a modem with the host behind it
// on the other. The fleet sale is approved and its request is the golden
// one; a decline stays a decline.
class FleetSerial : public FleetAcceptance {
  public:
    void SetUp() override {
        FleetAcceptance::SetUp();
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
        SetModemLines(&wire_);
    }
    void TearDown() override {
        if (modem_) modem_->Stop();
        FleetAcceptance::TearDown();
        SetModemLines(nullptr);
        if (farEnd_ >= 0) ::close(farEnd_);
        ::unsetenv("NVX_COM1");
    }
    void SerialHost(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::FleetHost>(Terminal(), script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        // The fleet entry's host is reached by dialling its number.
        test::SetLineValue(File("NORVALEX.SET"), 12, 1, "5551234");
        farEnd_ = peers::OpenRawDevice(cable_.second());
        ASSERT_GE(farEnd_, 0);
        modem_ = std::make_unique<peers::HayesModem>(farEnd_, &wire_);
        modem_->SetEvenParity(true);
        peers::FleetHost* host = host_.get();
        modem_->SetHost([host](const std::string& in) { return host->Feed(in); });
        modem_->SetConnectGreeting(std::string(1, peers::kEnq));
        modem_->Start();
    }
    peers::SocatPty cable_;
    peers::ModemWire wire_;
    int farEnd_ = -1;
    std::unique_ptr<peers::HayesModem> modem_;
};

TEST_F(FleetSerial, FleetSaleOverTheSerialLine) {
    const struct {
        const char* action;
        const char* answer;
    } cases[] = {{"approve:B22222:123456", "YB22222123456"}, {"decline:CALL", "NCALL"}};
    SerialHost({cases[0].action, cases[1].action});
    StartOrFail("");
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string answer = Request(FleetSale(kAccountWe));
        EXPECT_EQ(answer, c.answer);
        const auto messages = host_->Messages();
        ASSERT_EQ(messages.size(), ++n) << answer;
        EXPECT_EQ(peers::ShowControls(messages.back().text),
                  peers::ShowControls(test::GoldenBytes("Q", "authorization_fleet_sale.txt")));
        EXPECT_EQ(host_->BadFrames(), 0);
    }
    EXPECT_EQ(Approved(), 1u);
}

// The widest amounts the entry takes, with the merchant's limit raised out
// of the way: the record carries the amount whole (no field of the record
// cuts it) and the quantity of the fuel lookup is computed past 32 bits
// (amount times 1000 no longer fits from 21474.84 on); the host, which
// computes the quantity from its own copy of the table, approves each.
TEST_F(FleetAcceptance, WidestAmountsGoWholeWithTheirQuantity) {
    const struct {
        const char* amount;
        const char* sent;      // the amount field as the host reads it
        const char* quantity;  // amount x 1000 / 1299 (hose 2), tenths, half up
    } cases[] = {
        {"21474.83", "2147483", "165318"},
        {"21474.84", "2147484", "165318"},
        {"999999.99", "99999999", "7698229"},
    };
    std::vector<std::string> script;
    for (size_t i = 0; i < std::size(cases); ++i)
        script.push_back("approve:W" + std::to_string(i) + ":1");
    Host(script);
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("");
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(LeftText(Request(FleetSale(kAccountWe, c.amount)), 1), "Y");
        const auto messages = host_->Messages();
        ASSERT_EQ(messages.size(), ++n);
        const std::vector<std::string>& f = messages.back().fields;
        ASSERT_EQ(f.size(), 15u) << peers::ShowControls(messages.back().text);
        EXPECT_EQ(f[6], c.sent);
        EXPECT_EQ(f[14], c.quantity);
    }
    EXPECT_EQ(Approved(), std::size(cases));
}

// The host's totals reports, the way the clerk asks for them: the report
// request goes to the first merchant, on processor "Q" with the fleet
// entry's host header. Every page the host sends is in the answer and in
// the report file; the requests are the host's report records.
class FleetReports : public FleetAcceptance {
  public:
    void SetUp() override {
        FleetAcceptance::SetUp();
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","Q","Q","VISA~)" +
                              kHostHeader + R"(","MERCH1TERM0042","","","")");
    }
    // Pages in the report file (the data directory's "RPW").
    std::string ReportFile() {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (UpperText(e.path().filename().string()) == "RPW")
                return test::ReadFile(e.path().string());
        return std::string();
    }
};

// "Ct" of a given day over three pages: the host gets the same request for
// each page, and the answer is the whole report.
TEST_F(FleetReports, PagesOfOneDay) {
    Host({"reply:001FIRST PAGE", "reply:001SECOND PAGE", "reply:000LAST PAGE"});
    StartOrFail("");
    const std::string answer = Request(R"("Ct","N","1","N","","030103")");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 3u)
        << answer << peers::ShowControls(test::ReadFile(File("tcp.dbg")));
    for (const auto& m : messages)
        EXPECT_EQ(
            peers::ShowControls(m.text.substr(m.header.size())),
            peers::ShowControls(kFs + " 71" + kFs + "1111" + kFs + "MERCH1" + kFs + "030103"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    for (const char* page : {"FIRST PAGE", "SECOND PAGE", "LAST PAGE"}) {
        EXPECT_NE(answer.find(page), std::string::npos) << page << " in " << answer;
        EXPECT_NE(ReportFile().find(page), std::string::npos) << page;
    }
    EXPECT_EQ(Sales().size(), 0u);
}

// "Cr" for all merchants of the multi-merchant file: each merchant's request
// goes under its own host header with its own merchant number, each report
// over two pages; the report file holds every page of every merchant.
TEST_F(FleetReports, PagesOfEveryMerchant) {
    peers::FleetTerminal terminal = Terminal();
    terminal.reportHeaders = {"QFLEET0043", "QFLEET0044"};
    host_ = std::make_unique<peers::FleetHost>(
        terminal, std::vector<std::string>{"reply:001M43 PAGE A", "reply:000M43 PAGE B",
                                           "reply:001M44 PAGE A", "reply:000M44 PAGE B"});
    test::ReplaceLine(
        File("NORVALEX.SET"), 10,
        "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
            R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    StartOrFail("");
    const std::string answer = Request(R"("Cr","N","Y","1","N","","030103")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 4u) << answer;
    const char* merchants[] = {"MER043", "MER043", "MER044", "MER044"};
    const char* headers[] = {"QFLEET0043", "QFLEET0043", "QFLEET0044", "QFLEET0044"};
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].header.substr(1), headers[i]);
        EXPECT_EQ(
            peers::ShowControls(messages[i].text.substr(messages[i].header.size())),
            peers::ShowControls(kFs + " 72" + kFs + "1111" + kFs + merchants[i] + kFs + "030103"));
    }
    const std::string file = ReportFile();
    for (const char* page : {"M43 PAGE A", "M43 PAGE B", "M44 PAGE A", "M44 PAGE B"})
        EXPECT_NE(file.find(page), std::string::npos) << page << " in " << file;
}

// A report with a delayed start runs each day at its run time, so the
// second day's request waits for the next day: the test moves the engine's
// clock (ten times faster than the wall otherwise) to three minutes before
// that run time once the first day is in the report file.
class FleetJumpClock : public peers::FastClock {
  public:
    FleetJumpClock() : FastClock(10) {}
    int64_t MonotonicMs() override { return FastClock::MonotonicMs() + offsetMs_.load(); }
    int64_t WallSeconds() override { return 1700000000 + MonotonicMs() / 1000; }
    void Forward(int64_t seconds) { offsetMs_ += seconds * 1000; }

  private:
    std::atomic<int64_t> offsetMs_{0};
};

// One report over two days: its request code and fields before the run
// time, its body, and the merchants with their host headers.
struct FleetDaysCase {
    const char* name;
    std::string request;
    std::string body;
    std::vector<std::string> headers;
    std::vector<std::string> merchants;
};
void PrintTo(const FleetDaysCase& c, std::ostream* os) { *os << c.name; }

class FleetReportDays : public FleetReports, public ::testing::WithParamInterface<FleetDaysCase> {
  public:
    void SetUp() override {
        FleetReports::SetUp();
        platform::SetClock(&clock_);
    }
    void TearDown() override {
        if (mover_.joinable()) mover_.join();
        FleetReports::TearDown();
    }
    // The receipt printer, where reports print, is a file of the working
    // directory (the device line's fifth value).
    void PrinterToFile() { test::SetLineValue(File("NORVALEX.SET"), 10, 4, File("REPORT.PRN")); }
    // The report text as printed: the lines of 31 characters behind their
    // 20 blanks, joined again (a page's text runs on over its lines).
    std::string Printed() {
        std::string text;
        if (!std::filesystem::exists(File("REPORT.PRN"))) return text;
        for (const std::string& line : test::TextLines(test::ReadFile(File("REPORT.PRN"))))
            if (line.size() > 20 && line.compare(0, 20, std::string(20, ' ')) == 0)
                text += line.substr(20);
        return text;
    }
    // The run time: this minute of the engine's clock (HHMM).
    std::string RunTimeNow() {
        startWall_ = clock_.WallSeconds();
        Text now;
        return LeftText(CompactTime(now), 4);
    }
    // Once the report file holds the first day's last page, the clock goes
    // to three minutes before the run time of the next day.
    void NextDayAfter(const std::string& lastPageOfDay1) {
        mover_ = std::thread([this, lastPageOfDay1] {
            for (int i = 0; i < 12000; ++i) {
                if (ReportFile().find(lastPageOfDay1) != std::string::npos) {
                    const int64_t target = startWall_ - startWall_ % 60 + 86400 - 180;
                    clock_.Forward(target - clock_.WallSeconds());
                    moved_ = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    FleetJumpClock clock_;
    std::atomic<int64_t> startWall_{0};
    std::thread mover_;
    std::atomic<bool> moved_{false};
};

// "Ct" and "Cr" (every merchant of the multi-merchant file) with a delayed
// start over two days, printed: every page of every merchant and day goes
// to the printer and into the report file, and each request names its
// merchant and day.
TEST_P(FleetReportDays, EveryPageOfEveryDayAndMerchantIsPrinted) {
    const FleetDaysCase& c = GetParam();
    peers::FleetTerminal terminal = Terminal();
    terminal.reportHeaders = {"QFLEET0043", "QFLEET0044"};
    // Two pages per merchant and day.
    std::vector<std::string> script, pages;
    for (const char* day : {"D1", "D2"})
        for (const auto& m : c.merchants)
            for (const char* page : {"A", "B"}) {
                const std::string text = std::string(day) + " " + m + " PAGE " + page;
                pages.push_back(text);
                script.push_back(std::string("reply:00") + (*page == 'A' ? "1" : "0") + text);
            }
    host_ = std::make_unique<peers::FleetHost>(terminal, script);
    test::ReplaceLine(
        File("NORVALEX.SET"), 10,
        "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
            R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    PrinterToFile();
    StartOrFail("");
    NextDayAfter(pages[pages.size() / 2 - 1]);
    const std::string answer = Request(c.request + ",\"" + RunTimeNow() + "\",\"111423\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_TRUE(moved_.load());
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), pages.size()) << answer;
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t m = (i / 2) % c.merchants.size();
        const std::string day = i < messages.size() / 2 ? "111423" : "111523";
        EXPECT_EQ(messages[i].header.substr(1), c.headers[m]);
        EXPECT_EQ(peers::ShowControls(messages[i].text.substr(messages[i].header.size())),
                  peers::ShowControls(kFs + c.body + kFs + "1111" + kFs + c.merchants[m] + kFs +
                                      day));
    }
    const std::string printed = Printed();
    const std::string file = ReportFile();
    for (const auto& page : pages) {
        EXPECT_NE(printed.find(page), std::string::npos) << page << " printed: " << printed;
        EXPECT_NE(file.find(page), std::string::npos) << page << " in the report file";
    }
    EXPECT_EQ(Sales().size(), 0u);
}

const FleetDaysCase kFleetDaysCases[] = {
    {"OneMerchant", R"("Ct","Y","2","Y")", " 71", {"QFLEET0042"}, {"MERCH1"}},
    {"EveryMerchant", R"("Cr","Y","Y","2","Y")", " 72", {"QFLEET0043", "QFLEET0044"},
     {"MER043", "MER044"}},
};
INSTANTIATE_TEST_SUITE_P(Reports, FleetReportDays, ::testing::ValuesIn(kFleetDaysCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's parameters, asked for with the download request ("SD",
// confirmed with the yes letter): the host sends its records over two
// replies, the last ending with "*" (the host sends each further reply
// when the terminal has acknowledged the one before). Terminal id and merchant number go
// into the setup item of the entries on processor "Q", the text and the
// telephone number into their tables, and the setup record file is
// written. The request is "?", the merchant's host header and "P".
TEST_F(FleetReports, ParameterDownloadFillsTheSetup) {
    Host({"parts:0%TERM0099~<MER077~|0/NEWTEXT~!155512340~*"});
    StartOrFail("");
    EXPECT_EQ(Request(R"("SD","Y")"), "Y" + MessageText(182));
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "?QFLEET0042P");
    EXPECT_EQ(host_->PartsSent(), 2);
    EXPECT_EQ(LeftText(KeyedText(2, 0), 22), "MER077TERM009900000000");
    EXPECT_EQ(SetupTextTableA(0, 0, 0), "QNEWTEXT");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "5551234");
    const std::string setup = test::ReadFile(File(ProcFetch(FilePrefix) + MessageText(508)));
    EXPECT_NE(setup.find("TERM0099"), std::string::npos) << setup;
}

// A host that keeps sending parameter records without the last one: the
// download stops after sixteen replies, answers "N", and no setup record
// file is written from it.
TEST_F(FleetReports, EndlessParameterRecordsStopWithN) {
    std::string parts = "parts:0/MORE~";
    for (int i = 0; i < 30; ++i) parts += "|0/MORE~";
    Host({parts});
    StartOrFail("");
    const std::string setupFile = File(ProcFetch(FilePrefix) + MessageText(508));
    std::filesystem::remove(setupFile);
    const std::string answer = Request(R"("SD","Y")");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(host_->Messages().size(), 1u);
    // Sixteen replies read; the terminal's ACK of the sixteenth called for
    // a seventeenth, which nobody reads.
    test::Eventually([&] { return host_->PartsSent() == 17; });
    EXPECT_EQ(host_->PartsSent(), 17);
    EXPECT_FALSE(std::filesystem::exists(setupFile));
}

}  // namespace
