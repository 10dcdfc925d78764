// The sale of each ISO 8583 processor code, byte for byte as its golden file
// (written by hand from the message layout and the definition files) says
// the host receives it: a working directory made of the shipped data files
// and the demonstration directory, started by a real "I1" in live mode, its
// host link pointed at the ISO 8583 card host of tests/peers on loopback TCP,
// and the sale sent through D32NXProcess. The host decodes each request
// (a printable one twice, with its own decoder and a second one) and
// reports what it cannot read or what the two read differently; a golden
// sale is one it reads without a deviation.
//
// The engine's wall clock stands at a fixed local time, so the date and time
// fields of the message are those of the golden file.
#include <string>
#include <vector>

#include "core/hex_check.h"
#include "support/iso_host_engine.h"
#include "platform/files.h"
#include "support/golden_bytes.h"
#include "support/line_wait_clock.h"
#include "support/local_time.h"

namespace {

using namespace nvx;

// One processor code's golden sale.
struct GoldenSale {
    const char* code;       // the processor code of the merchant
    const char* module;     // the golden folder (named by module)
    const char* file;       // the golden file
    const char* hostSetup;  // the merchant's host setup item (section 2)
    const char* terminal;   // the merchant's terminal text behind its "~"
    const char* dialect;    // the card host's dialect and framing
    const char* framing;
    int header;           // the header length the host reads; -1 its dialect's own
    bool hex;             // the golden gives the bytes as hexadecimal digits, two a byte
    const char* request;  // the sale as the caller sends it
};

std::ostream& operator<<(std::ostream& os, const GoldenSale& g) { return os << g.code; }

// The bytes of a request as the card host logged them (its hexadecimal
// "bytes" member); empty when the log line holds none.
std::string LoggedBytes(const std::string& line) {
    const std::string key = "\"bytes\":\"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t end = line.find('"', at + key.size());
    if (end == std::string::npos) return "";
    const std::string hex = line.substr(at + key.size(), end - at - key.size());
    return HexToText(hex, static_cast<int32_t>(hex.size()));
}

// The bytes as a line a reader can compare: printable characters as they
// are, the others as <XX>.
std::string Shown(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out += c;
        else
            out += "<" + TextToHex(std::string(1, c)) + ">";
    }
    return out;
}

class IsoGoldenSale : public test::IsoHostEngine, public ::testing::WithParamInterface<GoldenSale> {
  public:
    platform::Clock& EngineClock() override { return clock_; }

    // The card host, and the demonstration's first merchant on the tested
    // code with its setup, its link pointed at the host. Each code's credit
    // forms and the "@" hosts' definition (letter B, a header of eight) are
    // the shipped ones.
    void Host(const GoldenSale& g) {
        StartHost(peers::IsoHostOptions{g.dialect, g.header, g.framing, "", {"approve"}});
        const std::string terminal =
            *g.terminal ? std::string("VISA~") + g.terminal : std::string("VISA");
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          std::string(R"("VISA","","0","","","0","","","0","","","0","","","",")") +
                              g.code + R"(",")" + g.code + R"(",")" + terminal + R"(",")" +
                              g.hostSetup + R"(","","","")");
    }

    // 5 March 2029, 14:07:09 local time.
    test::LineWaitClock clock_{test::LocalSeconds(2029, 3, 5, 14, 7, 9)};
};

TEST_P(IsoGoldenSale, SaleEqualsItsGoldenAndTheHostReadsItWithoutDeviation) {
    const GoldenSale& g = GetParam();
    Host(g);
    StartOrFail("");
    const std::string answer = Request(g.request);
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u)
        << answer << (requests.empty() ? LogsAndTraces() : requests[0].raw);
    EXPECT_EQ(requests[0].check, "ok") << requests[0].raw;
    const std::string golden = test::GoldenBytes(g.module, g.file);
    const std::string sent = LoggedBytes(requests[0].raw);
    if (g.hex)
        EXPECT_EQ(TextToHex(sent), golden) << requests[0].raw;
    else
        EXPECT_EQ(Shown(sent), Shown(golden)) << requests[0].raw;
}

const std::string kGoldenSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";

const std::string kSwipedSale =
    "\"C1\",\"4111111111111111\",\"3012" + kGoldenSwipe + "\",\"75.00\"";

// A variant H setup item (section 2) without a floor limit, so that every
// sale goes to the host: header 1-10, network 11-13, 14-15, currency 28-30,
// the floor limit 40-44, the letter last.
const std::string kSetupH = std::string("1234567890") + "280" + "45" + "ABCDE" + "00000" + "XX" +
                            "978" + "ABCDE" + "5411" + "00000" + "H";

const GoldenSale kSales[] = {
    {"^", "proc52", "sale_swiped.txt", "HEADER    001000NA", "TERM0001MERCHANT0000001", "default",
     "raw", -1, false, kSwipedSale.c_str()},
    {"&", "proccode38", "sale_swiped.txt", "HEADER    001000NA", "TERM0001MERCHANT0000001",
     "default", "amp", -1, false, kSwipedSale.c_str()},
    {"@", "proc22", "sale_swiped.txt", "HEADER01024251234567890123B", "TERM0001", "default",
     "stx-etx", 8, false, kSwipedSale.c_str()},
    {"z", "proc80", "sale_swiped.txt", kSetupH.c_str(), "TERM0001MERCHANT0000001", "packed-h",
     "stx-status", -1, true, kSwipedSale.c_str()},
};

// Code "z" approves a sale of a card it recognises up to the merchant's floor
// limit without the host and keeps it in its offline file: one record of two
// lines. The settlement sends the kept sale first, with its stored message
// (processing code "88", its own trace number, date and time), then the
// settlement request; the file is emptied once its end is reached.
TEST_F(IsoGoldenSale, OfflineSaleIsForwardedAtSettlementAsItsGolden) {
    // Both merchants are "z" merchants of variant H with a floor limit of
    // 50.00.
    std::string setup = kSetupH;
    setup.replace(setup.size() - 6, 5, "00050");
    const GoldenSale g = {"z",
                          "proc80",
                          "offline_sale_forwarded.txt",
                          setup.c_str(),
                          "TERM0001MERCHANT0000001",
                          "packed-h",
                          "stx-status",
                          -1,
                          true,
                          ""};
    Host(g);
    test::ReplaceLine(
        File("NORVALEX.SET"), 4,
        std::string(R"("MASTERCARD","","0","","","0","","","0","","","0","","","","z","z",)") +
            R"("MASTERCARD~TERM0001MERCHANT0000001",")" + setup + R"(","","","")");
    // The domestic debit cards of prefix 5612 go to the merchant of the
    // second entry; their range approves up to 50.00 without the host, five
    // at most before the host is asked again.
    test::WriteFile(
        File("NORVALEX.BIN"),
        test::ReadFile(File("NORVALEX.BIN")) +
            "\"BT\",\"Girocard\",\"GIROCARD\",\"MC\",\"33\",\"01\",\"00\",\"0\",\"C\",\"D\",\"0\","
            "\"5612\",\"5612999999999999\",\"GIROCARD\",\"50\",\"50\",\"5\",\"\"\r\n");
    StartOrFail("");
    const std::string answer =
        Request(R"("C1","5612000000000009","3012%B5612000000000009^MUSTER/HANS^30121011234567890?;)"
                R"(5612000000000009=30121011234567890?","11.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_TRUE(host_->Requests().empty());
    ASSERT_EQ(platform::SplitLines(test::ReadFile(File("NORVALEX.OFF"))).size(), 2u);

    const std::string settled = Request("\"ST\"");
    EXPECT_EQ(LeftText(settled, 1), "Y") << settled;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 2u) << settled;
    for (const auto& r : requests) EXPECT_EQ(r.check, "ok") << r.raw;
    EXPECT_EQ(requests[1].mti, "9020") << requests[1].raw;
    EXPECT_EQ(TextToHex(LoggedBytes(requests[0].raw)), test::GoldenBytes(g.module, g.file))
        << requests[0].raw;
    EXPECT_TRUE(test::ReadFile(File("NORVALEX.OFF")).empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, IsoGoldenSale, ::testing::ValuesIn(kSales),
                         [](const ::testing::TestParamInfo<GoldenSale>& info) {
                             return std::string(info.param.module);
                         });

}  // namespace
