// Processor "u" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, with the demonstration's first merchant
// switched to processor "u" and its host link pointed at the "u" card host
// of tests/peers on loopback TCP. Every request goes through D32NXProcess.
#include <filesystem>
#include <memory>
#include <string>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fleet/proc75_host.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kHeader = "UHDR01";
const std::string kAccount = "4111111111111111";

// Above the demonstration's floor limit, so that the host is asked.
std::string KeyedSale(const std::string& cvv) {
    return "\"C1\",\"" + kAccount + "\",\"3012\",\"75.00\",\"" + cvv + "\"";
}

// Today and now stand still at 5 March 2003, 10:05:09 (the stored sales'
// date and time go into the settlement records); the ticks run ten times
// faster than the wall, and waits on the line are paced by the peer
// (peers::FastClock).
class StillDateClock : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return 1046858709; }
};

class UAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        test::SetInstallValue(File("NORVALEX.SET"), 11, "u");
    }
    void TearDown() override {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    // The first merchant on processor "u": its host header, and its first
    // setup text ("X" for the extended variants) and host link.
    void Host(bool fixedRecord, const std::vector<std::string>& script,
              const std::string& header = kHeader) {
        host_ = std::make_unique<peers::Proc75Host>(header, fixedRecord, script);
        const std::string setup = fixedRecord ? "X" : "";
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0",")" + setup +
                              R"(","","0","","","0","","","0","","","","u","u","VISA~)" + header +
                              R"(","MERCH1TERM0042","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            std::string(fixedRecord ? "\"TCP2" : "\"TCP1") +
                "~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    // The request's answer: a refusal (refused non-empty) with nothing sent
    // and nothing stored approved, or the approval with the one message the
    // host read as the golden and the sale stored approved.
    void SentAsTheGoldenOrRefused(const std::string& answer, const std::string& refused,
                                  const std::string& golden) {
        const auto messages = host_->Messages();
        if (!refused.empty()) {
            EXPECT_EQ(answer, refused);
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(Approved(), 0u);
            return;
        }
        EXPECT_EQ(answer, "Y77777712121212");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(peers::ShowControls(messages[0].text), peers::ShowControls(test::GoldenBytes("u", golden)));
        EXPECT_EQ(Approved(), 1u);
    }
    size_t Approved() {
        size_t n = 0;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return 0;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") ++n;
        return n;
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::Proc75Host> host_;
};

// An approved sale of the field-separated variant: the answer shows the
// approval code and the host's reference number, the reference number is
// kept in PTECH.RRN, and the request kept no verification value.
TEST_F(UAcceptance, ApprovalKeepsTheReferenceNumber) {
    Host(false, {"approve:123456:98765432"});
    StartOrFail("");
    const std::string answer = Request(KeyedSale("123"));
    ASSERT_EQ(host_->Messages().size(), 1u) << answer;
    EXPECT_EQ(answer, "Y12345698765432") << peers::ShowControls(host_->Messages()[0].text);
    EXPECT_NE(host_->Messages()[0].text.find("CVPI1VF3123"), std::string::npos)
        << peers::ShowControls(host_->Messages()[0].text);
    EXPECT_EQ(test::ReadFile(File("PTECH.RRN")), "\"98765432\"\r\n");
    EXPECT_EQ(Approved(), 1u);
}

TEST_F(UAcceptance, DeclineAndSilenceAreNotApproved) {
    Host(false, {"decline:DO NOT HONOUR", "silent"});
    StartOrFail("");
    for (const char* name : {"decline", "silent"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LeftText(Request(KeyedSale("123")), 1), "N");
        EXPECT_EQ(Approved(), 0u);
    }
}

// The fixed-record variant exchanges its 193-character record, unframed,
// with the host, which reads it by its own positions.
TEST_F(UAcceptance, FixedRecordIsExchangedLive) {
    Host(true, {"approve:654321"});
    StartOrFail("");
    const std::string answer = Request(KeyedSale(""));
    ASSERT_EQ(host_->Messages().size(), 1u) << answer;
    const std::string record = host_->Messages()[0].text;
    EXPECT_EQ(record.substr(17, 16), kAccount) << "[" << peers::ShowControls(record) << "]";
    EXPECT_EQ(record.substr(37, 6), kHeader);
    EXPECT_EQ(record.substr(43, 7), "0007500");
    EXPECT_EQ(answer, "Y654321");
    EXPECT_EQ(Approved(), 1u);
}

// Answers the terminal gives without asking the host: a sale under the
// demonstration's floor limit (50.00) is approved on the terminal in every
// variant, with the approval code the local answer gives (the first six
// characters of its text, where the host's code would stand); the
// demonstration's declining amounts (ending in 1) are declined with the
// generated text. One approved batch line for an approval, none for a
// decline; the host never sees a message.
struct LocalCase {
    const char* name;
    bool fixedRecord;
    const char* switches;
    const char* amount;
    const char* cvv;
    const char* answer;
    size_t approved;
};

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class ULocalAnswer : public UAcceptance, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(ULocalAnswer, TerminalAnswersInTheHostsLayout) {
    const LocalCase& c = GetParam();
    Host(c.fixedRecord, {"decline:NOT ASKED"});
    StartOrFail(c.switches);
    const std::string answer =
        Request("\"C1\",\"" + kAccount + "\",\"3012\",\"" + c.amount + "\",\"" + c.cvv + "\"");
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(Approved(), c.approved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ULocalAnswer,
    ::testing::Values(LocalCase{"floorFieldSeparated", false, "", "12.50", "123", "YOFFLIN", 1},
                      LocalCase{"floorFixedRecord", true, "", "12.50", "", "YOFFLIN", 1},
                      LocalCase{"demoDecline", false, "-D", "75.01", "123", "NDECLINED - TRAINING",
                                0}),
    [](const ::testing::TestParamInfo<LocalCase>& i) { return std::string(i.param.name); });

// The reference number of the host's last approval reaches the next request
// that carries it, live: a pre-authorization approved with a reference, then
// its completion, whose message begins with that reference (the golden
// message, written from the record table); with PTECH.RRN deleted in
// between, the completion sends "00000000". The merchant is a host-capture
// merchant (its header begins "L"), so the completion goes to the host.
TEST_F(UAcceptance, CompletionCarriesTheLastReferenceNumber) {
    const std::string header = "LHDR01";
    const struct {
        const char* name;
        const char* reference;  // of the pre-authorization's approval
        bool deleteFile;
        const char* sent;  // the reference the completion begins with
    } cases[] = {
        {"kept", "98765432", false, "98765432"},
        {"file deleted", "55556666", true, "00000000"},
    };
    std::vector<std::string> script;
    for (const auto& c : cases) {
        script.push_back(std::string("approve:123456:") + c.reference);
        script.push_back("approve:654321:11112222");
    }
    Host(false, script, header);
    StartOrFail("");
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Request("\"C6\",\"" + kAccount + "\",\"3012\",\"75.00\",\"123\""),
                  std::string("Y123456") + c.reference);
        EXPECT_EQ(test::ReadFile(File("PTECH.RRN")), std::string("\"") + c.reference + "\"\r\n");
        if (c.deleteFile) std::filesystem::remove(File("PTECH.RRN"));
        EXPECT_EQ(Request("\"C5\",\"" + kAccount + "\",\"3012\",\"75.00\",\"123456\""),
                  "Y65432111112222");
        const auto messages = host_->Messages();
        n += 2;
        ASSERT_EQ(messages.size(), n);
        const std::string& completion = messages.back().text;
        EXPECT_EQ(completion.substr(header.size() + 10, 8), c.sent)
            << peers::ShowControls(completion);
        if (!c.deleteFile)
            EXPECT_EQ(
                peers::ShowControls(completion),
                peers::ShowControls(test::GoldenBytes("u", "completion_reference_number.txt")));
        EXPECT_EQ(test::ReadFile(File("PTECH.RRN")), "\"11112222\"\r\n");
    }
}

// The settlement of a merchant whose header begins "K", live against the
// checking host: the F51 header, the module's "1" (send the header again),
// the F54 header, one detail per block, the trailer; the stream the host
// read equals the golden one written from the record tables; the batch is
// closed. A second settlement starts its cycle again with F51.
class USettlement : public UAcceptance {
  protected:
    void SetUp() override {
        UAcceptance::SetUp();
        platform::SetClock(&still_);
    }
    StillDateClock still_;
};

TEST_F(USettlement, StreamIsTheGoldenOne) {
    Host(false,
         {"approve:123456:98765432", "approve:654321:11112222", "reply:A 901 SEND DETAILS",
          "reply:A 901 SEND DETAILS", "reply:A 000001 OK", "reply:A 000002 OK",
          "reply:A 999999 BATCH ACCEPTED", "approve:111111:22223333", "reply:A 901 SEND DETAILS",
          "reply:A 901 SEND DETAILS", "reply:A 000001 OK", "reply:A 999999 BATCH ACCEPTED"},
         "KHDR01");
    StartOrFail("");
    EXPECT_EQ(Request(KeyedSale("123")), "Y12345698765432");
    EXPECT_EQ(Request("\"C1\",\"" + kAccount + "\",\"3012\",\"60.25\",\"\""), "Y65432111112222");
    ASSERT_EQ(Approved(), 2u);
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 7u);
    std::string stream;
    for (size_t i = 2; i < messages.size(); ++i) {
        EXPECT_TRUE(messages[i].settlement) << i;
        stream += messages[i].text;
    }
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("u", "settlement_stream_two_sales.txt")));
    EXPECT_EQ(Approved(), 0u);
    // The next settlement opens a new cycle: F51 again, then F54.
    EXPECT_EQ(Request(KeyedSale("123")), "Y11111122223333");
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    const auto more = host_->Messages();
    ASSERT_EQ(more.size(), 12u);
    EXPECT_EQ(more[8].text.substr(0, 16), "KHDR011000000F51") << peers::ShowControls(more[8].text);
    EXPECT_EQ(more[9].text.substr(0, 16), "KHDR011000000F54") << peers::ShowControls(more[9].text);
    EXPECT_EQ(more[10].text.substr(0, 16), "000001F222233330")
        << peers::ShowControls(more[10].text);
    EXPECT_EQ(more[11].text, "000000F0000000055");
}

// The widest amounts the entry takes (nine characters), with the merchant's
// limit raised out of the way: the fixed record has seven places for the
// amount, so 100000.00 is refused on the terminal ("N", nothing sent, no
// batch line) where its leading digit would have been cut; 99999.99 fills
// the seven places; the field-separated variant sends 999999.99 whole.
struct WideCase {
    const char* name;
    bool fixedRecord;
    const char* amount;
    const char* answer;
    const char* sent;  // the amount as the host reads it; empty: nothing sent
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class UWideAmount : public UAcceptance, public ::testing::WithParamInterface<WideCase> {};

TEST_P(UWideAmount, TooWideIsRefusedAndTheRestGoWhole) {
    const WideCase& c = GetParam();
    Host(c.fixedRecord, {"approve:777777:12121212"});
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("");
    EXPECT_EQ(Request("\"C1\",\"" + kAccount + "\",\"3012\",\"" + c.amount + "\",\"\""), c.answer);
    const auto messages = host_->Messages();
    if (std::string(c.sent).empty()) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Approved(), 0u);
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    if (c.fixedRecord)
        EXPECT_EQ(messages[0].text.substr(43, 7), c.sent);
    else
        EXPECT_EQ(peers::CutAt(messages[0].text, '\x1c')[2], c.sent);
    EXPECT_EQ(Approved(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UWideAmount,
    ::testing::Values(WideCase{"fixedRecordTooWide", true, "100000.00", "NINVALID AMOUNT", ""},
                      WideCase{"fixedRecordWidest", true, "99999.99", "Y777777", "9999999"},
                      WideCase{"fieldSeparatedWhole", false, "999999.99", "Y77777712121212",
                               "999999.99"}),
    [](const ::testing::TestParamInfo<WideCase>& i) { return std::string(i.param.name); });

// A purchase card's sale at a purchase-card merchant (industry type "E",
// whose sale form asks for the tax) carries the card's block, whose last
// nine places hold the tax as entered, its decimal point among them. A tax
// of 999,999.99 fills them and goes as the golden message; one of
// 1,000,000.00 is refused on the terminal ("N", nothing sent, no batch
// line) where its leading digit would have been cut.
struct TaxCase {
    const char* name;
    const char* tax;     // as entered, in hundredths
    const char* answer;  // empty: the host's approval
};

void PrintTo(const TaxCase& c, std::ostream* os) { *os << c.name; }

class UPurchaseTax : public UAcceptance, public ::testing::WithParamInterface<TaxCase> {};

TEST_P(UPurchaseTax, WidestTaxGoesWholeAndOneCentMoreIsRefused) {
    const TaxCase& c = GetParam();
    Host(false, {"approve:777777:12121212"});
    test::SetLineValue(File("NORVALEX.SET"), 2, 10, "E");
    // The merchant's largest amount, in whole units, above the tax.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    // The type's screens ("P") under processor "u": the sale asks for the tax.
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"CREDIT\",\"Cq\""),
               "\"CREDIT\",\"CuP\"\r\n\"S1\",\"A:C1 01,ACT EXP AMT CVV CMX\"\r\n"
               "\"S9\",\"A:ST 00\"\r\n\"END\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    // A Visa purchase card: its card range marks it so.
    const std::string answer = Request("\"C1\",\"4485000000000006\",\"3012\",\"75.00\",\"\",\"" +
                                       std::string(c.tax) + "\"");
    SentAsTheGoldenOrRefused(answer, c.answer, "purchase_card_widest_tax.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UPurchaseTax,
    ::testing::Values(TaxCase{"widest", "99999999", ""},
                      TaxCase{"one_cent_more", "100000000", "NINVALID AMOUNT"}),
    [](const ::testing::TestParamInfo<TaxCase>& i) { return std::string(i.param.name); });

// The settlement detail carries a purchase card's block, its last nine
// places the tax (its decimal point among them), and a restaurant's
// industry data, its second amount in eight digits. A sale approved under
// the floor limit never meets the request's check, so its tax of
// 999,999.99 fills the block's places in the golden detail and one of
// 1,000,000.00 is refused before the first header goes, the batch byte for
// byte, where the detail used to carry "000000.00". The restaurant's sale
// takes its second amount ("AMN") at most 99,999.99, which fills every
// place but the first; the widest, 999,999.99, and one cent more are
// proven on the same sale whose stored second amount says so. A hotel's
// industry data carries the extra charges ("CME") in eight places with
// their decimal point (99,999.99 the widest); a rental's carries them in
// eight digits (999,999.99, the widest the entry takes, so one cent more
// is the stored sale's) and its pick-up and return times ("CMg", "cmg")
// in six places each.
struct DetailWidthCase {
    const char* name;
    const char* industry;  // the merchant's industry type
    const char* form;      // the sale's form under processor "u" and the type's screens
    std::string sale;      // the sale's request
    const char* stored;    // the second amount the stored sale is given; empty: as approved
    const char* golden;    // the detail as the host reads it; empty: refused
};

void PrintTo(const DetailWidthCase& c, std::ostream* os) { *os << c.name; }

class UDetailWidth : public USettlement, public ::testing::WithParamInterface<DetailWidthCase> {};

TEST_P(UDetailWidth, WidestSettlesAndOneCentMoreIsRefused) {
    const DetailWidthCase& c = GetParam();
    Host(false,
         {"reply:A 901 SEND DETAILS", "reply:A 901 SEND DETAILS", "reply:A 000001 OK",
          "reply:A 999999 BATCH ACCEPTED"},
         "KHDR01");
    test::SetLineValue(File("NORVALEX.SET"), 2, 10, c.industry);
    // The merchant's largest amount, in whole units, above the tax and the
    // second amount.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"CREDIT\",\"Cq\""), c.form);
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    // Under the demonstration's floor limit: approved on the terminal.
    ASSERT_EQ(Request(c.sale), "YOFFLIN");
    const std::string batch = ProcFetch(BatchFileName);
    if (*c.stored != '\0') {
        std::string held = test::ReadFile(batch);
        const std::string approved = "\"1.00\"";
        const size_t at = held.find(approved);
        ASSERT_NE(at, std::string::npos) << held;
        held.replace(at, approved.size(), std::string("\"") + c.stored + "\"");
        test::WriteFile(batch, held);
    }
    const std::string kept = test::ReadFile(batch);
    const std::string answer = Request("\"ST\"");
    const auto messages = host_->Messages();
    if (*c.golden == '\0') {
        EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(test::ReadFile(batch), kept);
        EXPECT_EQ(Approved(), 1u);
        return;
    }
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(peers::ShowControls(messages[2].text),
              peers::ShowControls(test::GoldenBytes("u", c.golden)));
    EXPECT_EQ(Approved(), 0u);
}

const char* const kPurchaseForm =
    "\"CREDIT\",\"CuP\"\r\n\"S1\",\"A:C1 01,ACT EXP AMT CVV CMX\"\r\n\"S9\",\"A:ST 00\"\r\n"
    "\"END\"\r\n";
const char* const kRestaurantForm =
    "\"CREDIT\",\"CuT\"\r\n\"S1\",\"A:C1 01,ACT EXP AMT AMN CVV\"\r\n\"S9\",\"A:ST 00\"\r\n"
    "\"END\"\r\n";

// A stay's forms take the extra number ("Cme") and the extra charges
// ("CME"); a rental's the pick-up and return times ("CMg", "cmg") and the
// extra charges.
const char* const kHotelForm =
    "\"CREDIT\",\"CuH\"\r\n\"S1\",\"A:C1 01,ACT EXP AMT CVV Cme CME\"\r\n\"S9\",\"A:ST 00\"\r\n"
    "\"END\"\r\n";
const char* const kRentalForm =
    "\"CREDIT\",\"CuA\"\r\n\"S1\",\"A:C1 01,ACT EXP AMT CVV CMg cmg CME\"\r\n\"S9\",\"A:ST 00\"\r\n"
    "\"END\"\r\n";

std::string HotelSale(const std::string& charge) {
    return "\"C1\",\"4111111111111111\",\"3012\",\"12.50\",\"\",\"7\",\"" + charge + "\"";
}
std::string RentalSale(const std::string& pickUp, const std::string& back,
                       const std::string& charge) {
    return "\"C1\",\"4111111111111111\",\"3012\",\"12.50\",\"\",\"" + pickUp + "\",\"" + back +
           "\",\"" + charge + "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UDetailWidth,
    ::testing::Values(
        DetailWidthCase{"tax_widest", "E", kPurchaseForm,
                        "\"C1\",\"4485000000000006\",\"3012\",\"12.50\",\"\",\"99999999\"", "",
                        "settlement_detail_widest_tax.txt"},
        DetailWidthCase{"tax_one_cent_more", "E", kPurchaseForm,
                        "\"C1\",\"4485000000000006\",\"3012\",\"12.50\",\"\",\"100000000\"", "",
                        ""},
        DetailWidthCase{"second_widest", "F", kRestaurantForm,
                        "\"C1\",\"4111111111111111\",\"3012\",\"12.50\",\"1.00\",\"\"",
                        "999999.99", "settlement_detail_widest_second_amount.txt"},
        DetailWidthCase{"second_one_cent_more", "F", kRestaurantForm,
                        "\"C1\",\"4111111111111111\",\"3012\",\"12.50\",\"1.00\",\"\"",
                        "1000000.00", ""},
        DetailWidthCase{"lodging_charge_widest", "H", kHotelForm, HotelSale("99999.99"), "",
                        "settlement_detail_widest_lodging_charge.txt"},
        DetailWidthCase{"lodging_charge_one_cent_more", "H", kHotelForm, HotelSale("100000.00"),
                        "", ""},
        DetailWidthCase{"rental_widest", "A", kRentalForm,
                        RentalSale("999999", "999999", "999999.99"), "",
                        "settlement_detail_widest_rental.txt"},
        DetailWidthCase{"rental_charge_one_cent_more", "A", kRentalForm,
                        RentalSale("0900", "1000", "1.00"), "1000000.00", ""},
        DetailWidthCase{"pick_up_time_one_more", "A", kRentalForm,
                        RentalSale("1000000", "1000", "12.00"), "", ""},
        DetailWidthCase{"return_time_one_more", "A", kRentalForm,
                        RentalSale("0900", "1000000", "12.00"), "", ""}),
    [](const ::testing::TestParamInfo<DetailWidthCase>& i) { return std::string(i.param.name); });

// A restaurant's request (industry type "F", its sale form with the second
// amount "AMN") carries its industry data with eight places for the second
// amount, its decimal point among them. A second amount of 99,999.99 fills
// them and goes as the golden message; one of 100,000.00 is refused on the
// terminal ("N", nothing sent, no batch line) where it went as "00000.00".
// The cases' amount is the second amount as entered.
class URestaurantSecond : public UAcceptance, public ::testing::WithParamInterface<TaxCase> {};

TEST_P(URestaurantSecond, WidestGoesWholeAndOneCentMoreIsRefused) {
    const TaxCase& c = GetParam();
    Host(false, {"approve:777777:12121212"});
    test::SetLineValue(File("NORVALEX.SET"), 2, 10, "F");
    // The merchant's largest amount, in whole units, above the sale.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"CREDIT\",\"Cq\""), kRestaurantForm);
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    const std::string answer =
        Request("\"C1\",\"" + kAccount + "\",\"3012\",\"75.00\",\"" + c.tax + "\",\"\"");
    SentAsTheGoldenOrRefused(answer, c.answer, "restaurant_widest_second_amount.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, URestaurantSecond,
    ::testing::Values(TaxCase{"widest", "99999.99", ""},
                      TaxCase{"one_cent_more", "100000.00", "NINVALID AMOUNT"}),
    [](const ::testing::TestParamInfo<TaxCase>& i) { return std::string(i.param.name); });

}  // namespace
