// Acceptance of processor "o" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to "o", its link on
// the checking host over loopback TCP. Every request goes through
// D32NXProcess; the host checks each message against its own table and
// answers as the test tells it, "899" resyncs included. The engine's clock
// runs ten times faster than the wall, its calendar stands still.
#include <filesystem>
#include <map>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/fs_header48/proc69.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc69.h"
#include "setup/setup.h"
#include "support/damaged_counter.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr const char* kAccount = "4111111111111111";
const std::string kFs(1, '\x1c');
const std::string kHostHeader = "TERM0001MERCH0001";

// Ten times faster than the wall, on a calendar that stands at
// 14 November 2023 22:13:20.
class StillCalendarClock : public peers::FastClock {
  public:
    StillCalendarClock() : FastClock(10) {}
    int64_t WallSeconds() override { return 1700000000; }
};

std::string KeyedSale() { return std::string("\"C1\",\"") + kAccount + "\",\"3012\",\"75.00\""; }

class Proc69Acceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&clock_);
        host_ = std::make_unique<peers::Proc69Host>(kHostHeader);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","o","o","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
    }
    void TearDown() override {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    StillCalendarClock clock_;
    std::unique_ptr<peers::Proc69Host> host_;
};

struct SaleCase {
    std::string name;
    std::string action;
    std::string answer;  // the whole answer, or its first character
};

void PrintTo(const SaleCase& c, std::ostream* os) { *os << c.name; }

const SaleCase kSales[] = {
    {"Approved", "approve:654321", "Y654321"},
    {"Declined", "decline:DECLINED 05", "NDECLINED 05"},
    {"Silent", "silent", "N"},
    {"AckOnly", "ack", "N"},
    {"Garbage", "garbage", "N"},
    {"GarbageEmpty", "garbage:empty", "N"},
    {"GarbageOneByte", "garbage:byte", "N"},
    {"WrongSequence", "wrong-sequence", "N"},
};

class Proc69Sale : public Proc69Acceptance, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(Proc69Sale, AnsweredAndStoredAsTheHostSays) {
    const SaleCase& c = GetParam();
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(KeyedSale());
    if (c.action == "silent")
        EXPECT_EQ(answer, "N" + MessageText(104));
    else if (c.answer.size() == 1)
        EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    else
        EXPECT_EQ(answer, c.answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].checkOk);
    EXPECT_EQ(messages[0].fields[1], std::string("qM") + kAccount + "=3012?") << "the expiry goes out as YYMM";
    EXPECT_EQ(ApprovedLines(), LeftText(c.answer, 1) == "Y" ? 1u : 0u);
    EXPECT_EQ(LogsAndTraces().find(kAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc69Sale, ::testing::ValuesIn(kSales),
                         [](const auto& info) { return info.param.name; });

// An inquiry (a request code with a lower-case second letter) answered
// with the host's display groups m, x and y: the caller's answer carries
// their lines, in that order, each without its first character.
TEST_F(Proc69Acceptance, InquiryAnswerShowsTheDisplayLines) {
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S8\",\"A:Cb 020000,ACT EXP AMT\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Script({"inquiry:SALES   0003    125.00|RETURNS 0001     20.00|NET     0004    105.00"});
    StartOrFail("");
    const std::string answer =
        Request(std::string("\"Cb\",\"") + kAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(answer.find("SALES   0003    125.00\r\nRETURNS 0001     20.00\r\n"
                          "NET     0004    105.00\r\n"),
              std::string::npos)
        << answer;
}

TEST_F(Proc69Acceptance, KeyedSaleRequestIsTheGoldenRequest) {
    host_->Script({"approve:654321"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("o", "authorization_keyed_sale.txt")));
}

// "899" with the h group 001234567: batch 234 and sequence 567 go to the
// merchant's sequence file "S" + its batch letter and the request goes
// again, carrying that h group back; the exchange then counts the approval on that file (568) and
// keeps the approval as its second line. The approval counts once.
TEST_F(Proc69Acceptance, ResyncSetsBatchAndSequenceAndSendsAgain) {
    host_->Script({"resync:001234567", "approve:654321"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(KeyedSale()), "Y654321");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The request goes again as it was, with the host's h group of the
    // "899" answer before the product identifier.
    std::string again = messages[0].raw;
    again.insert(again.rfind(kFs + "wNORVA650"), kFs + "H001234567");
    EXPECT_EQ(messages[1].raw, again);
    EXPECT_EQ(ApprovedLines(), 1u);
    const std::string letter = MidText(ProcFetch(MerchantLetters), 1, 1);
    const std::string seq = test::ReadFile(File("NORVALS" + letter + ".SEQ"));
    EXPECT_EQ(seq.substr(0, seq.find_first_of("\r\n")), "\"000568\"") << seq;
    EXPECT_NE(seq.find("F654321"), std::string::npos) << seq;
    const std::string logs = LogsAndTraces();
    EXPECT_NE(logs.find("Resync of S" + letter + ": batch 234, sequence was 000001, now 567"), std::string::npos);
    std::string record;
    int32_t merchant = 0;
    EXPECT_EQ(RunMerchantOp(record, merchant, 0), "234") << "the merchant's batch number";
}

// A host that answers every sending with "899" is followed a bounded number
// of times; then the request ends refused with nothing in the batch.
TEST_F(Proc69Acceptance, EndlessResyncEndsRefused) {
    std::vector<std::string> script(20, "resync:001234567");
    host_->Script(script);
    host_->Fallback("resync:001234567");
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeyedSale()), 1), "N");
    EXPECT_EQ(host_->Messages().size(), 4u);
    EXPECT_EQ(ApprovedLines(), 0u);
}

// The settlement of two approved sales is one message: the close
// transaction code "60" in the header marked "A" for settlement, and the
// settlement record with the batch number and the host's totals layout.
// The host's approval closes the batch.
TEST_F(Proc69Acceptance, SettlementIsTheGoldenStream) {
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Script({"approve:654321", "approve:654322", "approve:000777"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012\",\"80.00\""), 1), "Y");
    ASSERT_EQ(ApprovedLines(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(peers::ShowControls(messages[2].raw),
              peers::ShowControls(test::GoldenBytes("o", "settlement_two_sales.txt")));
    EXPECT_EQ(ApprovedLines(), 0u);
}

// A settlement the host refuses keeps the batch whole; the next settlement
// sends the same stream once, and its approval closes the batch.
TEST_F(Proc69Acceptance, RefusedSettlementKeepsTheBatchAndGoesOnceMore) {
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Script({"approve:654321", "approve:654322", "decline:BATCH REFUSED", "approve:000777"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012\",\"80.00\""), 1), "Y");
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "N");
    EXPECT_EQ(ApprovedLines(), 2u) << "the refused settlement keeps the batch whole";
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 4u);
    for (size_t i : {2u, 3u})
        EXPECT_EQ(peers::ShowControls(messages[i].raw),
                  peers::ShowControls(test::GoldenBytes("o", "settlement_two_sales.txt")))
            << "settlement " << i - 1;
    EXPECT_EQ(ApprovedLines(), 0u);
}

}  // namespace

namespace {

using namespace nvx;

// The host's h group of one answer goes back to it in the next request:
// the sequence file keeps the answer, and the next sale carries FS "H" and
// the group's nine characters before the product identifier. The second
// request is the golden one.
TEST_F(Proc69Acceptance, HostGroupOfOneAnswerGoesWithTheNextRequest) {
    host_->Script({"approve:654321/001234567", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(Request(KeyedSale()), "Y654321");
    ASSERT_EQ(Request(KeyedSale()), "Y654322");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Field("H"), "");
    EXPECT_EQ(messages[1].Field("H"), "001234567");
    EXPECT_EQ(peers::ShowControls(messages[1].raw),
              peers::ShowControls(test::GoldenBytes("o", "authorization_after_host_group.txt")));
    EXPECT_EQ(ApprovedLines(), 2u);
}

}  // namespace

namespace {

using namespace nvx;

// The setup download ("SD", confirmed with the yes letter) of an
// installation whose own processor is "o": the send program asks the host
// for the setup part after part until the part that ends with "*"; every
// group goes where its code says, read as the host wrote it ("a", the
// merchant id, is not "A", a setup item piece). The merchant's second
// processor code is Q, so the phone numbers and their speed go to its
// entry. Each request is the golden one.
TEST_F(Proc69Acceptance, SetupDownloadFilesTheHostsGroups) {
    test::SetInstallValue(File("NORVALEX.SET"), 11, "o");
    test::ReplaceLine(File("NORVALEX.SET"), 3,
                      R"("VISA","","0","","","0","","","0","","","0","","","","o","Q","VISA","","","","")");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.replace(rec.find("\"C^\""), 4, "\"Co\"");
    rec.insert(rec.find("\"U5\""), "\"U6\",\"A:SD 90,YNO\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Script({"download:X1P991X~aMERCH42~bLINE", "download:X2P00099~*"});
    StartOrFail("-XF");
    const int32_t lineFlag = ProcFetchNum(OfflineMode);
    EXPECT_EQ(Request("\"SD\",\"Y\""), "Y" + MessageText(182));
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages)
        EXPECT_EQ(peers::ShowControls(m.raw), peers::ShowControls(test::GoldenBytes("o", "download_request.txt")));
    EXPECT_EQ(ProcFetch(MerchantId), "MERCH42");
    EXPECT_EQ(ProcFetch(AddressLine), "LINE");
    EXPECT_EQ(SetupTextTableB(0, 1, 0), "0009");
    EXPECT_EQ(SmallIntTable(0, 1, 0), 300);
    EXPECT_EQ(ProcFetchNum(OfflineMode), lineFlag);
    const std::string setup = test::ReadFile(File(ProcFetch(FilePrefix) + MessageText(508)));
    EXPECT_NE(setup.find("0009"), std::string::npos) << setup;
}

// A host that never sends the last part: the download stops at its bound,
// keeps what came, and no request goes after it.
TEST_F(Proc69Acceptance, EndlessSetupDownloadStopsAtTheBound) {
    test::SetInstallValue(File("NORVALEX.SET"), 11, "o");
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.replace(rec.find("\"C^\""), 4, "\"Co\"");
    rec.insert(rec.find("\"U5\""), "\"U6\",\"A:SD 90,YNO\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Fallback("download:X~bMORE");
    StartOrFail("-XF");
    Request("\"SD\",\"Y\"");
    EXPECT_EQ(host_->Messages().size(), static_cast<size_t>(proc69::kDownloadAnswerLimit));
    EXPECT_EQ(ProcFetch(AddressLine), "MORE");
    EXPECT_NE(LogsAndTraces().find("Setup download stopped after 16 answers"), std::string::npos);
}

}  // namespace

namespace {

using namespace nvx;

// Processor "*" (the same module): its setup text (the processor line's
// network address, empty here) asks for a NUL where "o" puts ETX, the
// check character covering the NUL; the header's places 27-38 are twelve
// "0"; the closing call adds no "R" letter and no product identifier. The
// request is the golden one; approval and refusal as for "o".
class StarAcceptance : public Proc69Acceptance {
  protected:
    void SetUp() override {
        Proc69Acceptance::SetUp();
        host_ = std::make_unique<peers::Proc69Host>(kHostHeader, '*');
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","*","*","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
};

TEST_F(StarAcceptance, KeyedSaleEndsWithNulAndIsTheGoldenRequest) {
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(KeyedSale()), "Y654321");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].checkOk);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("o", "authorization_keyed_sale_star.txt")));
    EXPECT_EQ(ApprovedLines(), 1u);
}

TEST_F(StarAcceptance, DeclinedSaleIsRefused) {
    host_->Script({"decline:DECLINED 05"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(KeyedSale()), "NDECLINED 05");
    EXPECT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(ApprovedLines(), 0u);
}

}  // namespace

namespace {

using namespace nvx;

// A debit purchase of a merchant whose debit processor is "o": the
// demonstration's group "Do" gives the purchase D1 its transaction code
// "28" (account, amount, cash back), sent as "20" without cash back. The
// PIN pad's results follow the form's fields: the amount, the account, an
// empty place, the track and the PIN block.
class ODebitAcceptance : public Proc69Acceptance {
  protected:
    void SetUp() override {
        Proc69Acceptance::SetUp();
        test::SetInstallValue(File("NORVALEX.SET"), 12, "o");
        // The debit entry's host header comes behind its name.
        test::ReplaceLine(File("NORVALEX.SET"), 8,
                          R"("DEBIT","","0","","","0","","","0","","","0","","","","o","o","DEBIT~)" + kHostHeader +
                              R"(","","","","")");
        host_->ExpectDebit();
    }
    static std::string DebitPurchase(const std::string& cashBack) {
        const std::string total = cashBack == "0.00" ? "75.00" : "95.00";
        return "\"D1\",\"" + std::string(kODebitAccount) + "\",\"75.00\",\"" + cashBack + "\",\"" + total +
               "\",\"" + kODebitAccount + "\",\"\",\"" + kODebitTrack + "\",\"" + kODebitPinBlock + "\"";
    }
    size_t ApprovedDebitLines() {
        size_t n = 0;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return 0;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "D1" && LeftText(v[25], 1) == "A") ++n;
        return n;
    }
    static constexpr const char* kODebitAccount = "4761739001010119";
    static constexpr const char* kODebitTrack = "4761739001010119=2512101987654321";
    static constexpr const char* kODebitPinBlock = "5EC0DE5EC0DE5EC0";
};

// Approval ("Y", its code, one batch line), decline, silence and garbage
// (each "N", no batch line); the sale that drew no answer is reversed
// before the next request goes: the same message again, "C" at place 40
// of its header. Every message on the debit layout with the group's code;
// the PIN block and the track only in the request itself.
TEST_F(ODebitAcceptance, DebitPurchaseOfTheDebitGroup) {
    const struct {
        std::vector<std::string> actions;  // the host's answers to the messages of this request
        const char* answer;                // the whole answer, or its first letter
        size_t approved;                   // approved debit lines in the batch afterwards
        bool reversalFirst;                // the request's first message is the reversal
    } cases[] = {
        {{"approve:515151"}, "Y515151", 1, false},
        {{"decline:DECLINED 55"}, "NDECLINED 55", 1, false},
        {{"silent"}, "N", 1, false},
        // The host takes the reversal with its ACK alone.
        {{"ack", "garbage"}, "N", 1, true},
        {{"approve:515152"}, "Y515152", 2, false},
    };
    std::vector<std::string> script;
    for (const auto& c : cases) script.insert(script.end(), c.actions.begin(), c.actions.end());
    host_->Script(script);
    StartOrFail("-XF");
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions.back());
        const std::string answer = Request(DebitPurchase("0.00"));
        if (std::string(c.answer).size() > 1) EXPECT_EQ(answer, c.answer);
        else EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
        const auto messages = host_->Messages();
        n += c.actions.size();
        ASSERT_EQ(messages.size(), n) << answer;
        const auto& first = messages[n - c.actions.size()];
        EXPECT_EQ(first.header.substr(39, 1), c.reversalFirst ? "C" : "O");
        EXPECT_EQ(messages.back().header.substr(39, 3), "O20") << "no cash back: the purchase goes as 20";
        if (c.reversalFirst) EXPECT_EQ(first.raw.substr(40), messages[n - 3].raw.substr(40));
        EXPECT_EQ(ApprovedDebitLines(), c.approved);
    }
    const std::string logs = LogsAndTraces();
    for (const char* secret : {kODebitPinBlock, kODebitTrack})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

}  // namespace

namespace {

using namespace nvx;

// A sale that drew no answer is reversed before the next request goes. A
// host that takes the reversal with its ACK and then answers it in full
// (an approval of the reversed sale) leaves that answer on the line: the
// reversal reads it as its own, so the next sale takes only the host's
// answer to the sale itself. Here that answer declines: "N", no batch line.
class Proc69ReversalAnswer : public Proc69Acceptance,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(Proc69ReversalAnswer, IsNotTheNextSalesAnswer) {
    host_->Script({"silent", GetParam(), "decline:DECLINED 05", "decline:DECLINED 51"});
    StartOrFail("-XF");
    EXPECT_EQ(LeftText(Request(KeyedSale()), 1), "N");
    EXPECT_EQ(ApprovedLines(), 0u);
    EXPECT_EQ(Request(KeyedSale()), "NDECLINED 05");
    // Nor is it the answer of any sale after that one.
    EXPECT_EQ(Request(KeyedSale()), "NDECLINED 51");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1].header.substr(39, 1), "C") << "the second message is the reversal";
    EXPECT_EQ(messages[1].raw.substr(40), messages[0].raw.substr(40));
    EXPECT_EQ(messages[2].header.substr(39, 1), "O");
    EXPECT_EQ(messages[3].header.substr(39, 1), "O");
    EXPECT_EQ(ApprovedLines(), 0u);
    EXPECT_EQ(LogsAndTraces().find(kAccount), std::string::npos);
}

// The answer right behind the ACK, and a moment after it (the host's
// answer to the sale then waits behind it on the line).
INSTANTIATE_TEST_SUITE_P(Reversal, Proc69ReversalAnswer,
                         ::testing::Values("approve:999999", "ack-then-approve:999999"),
                         [](const auto& info) {
                             return info.index == 0 ? "BehindTheAck" : "AfterTheAck";
                         });

}  // namespace

namespace {

using namespace nvx;

// The cash back of a debit purchase (the form's "AMN", its second amount)
// goes to the host as "C" behind the amount, and the purchase keeps its
// code "28". The request is the golden one, written from the record table.
TEST_F(ODebitAcceptance, DebitPurchaseWithCashBackIsTheGoldenRequest) {
    host_->Script({"approve:525252"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(DebitPurchase("20.00")), "Y525252");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].checkOk);
    EXPECT_EQ(messages[0].header.substr(40, 2), "28");
    EXPECT_EQ(messages[0].Field("C"), "2000");
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("o", "debit_sale_cash_back.txt")));
    EXPECT_EQ(ApprovedDebitLines(), 1u);
}

}  // namespace

namespace {

using namespace nvx;

// Codes "!" and "*" go to the same module with their own header and
// record; each is switched on for the first merchant and its host checks
// its own layout. Approval gives "Y", its code and one batch line; decline,
// silence (message 104), garbage and the answer to another request give
// "N" and nothing in the batch.
struct OtherCodeCase {
    char code;
    std::string name;
    std::string action;
    std::string answer;  // the whole answer; empty: message 104 behind "N"; one letter: its first
};

void PrintTo(const OtherCodeCase& c, std::ostream* os) { *os << c.name; }

const OtherCodeCase kOtherCodeSales[] = {
    {'!', "BangApproved", "approve:654321", "Y654321"},
    {'!', "BangDeclined", "decline:DECLINED 05", "NDECLINED 05"},
    {'!', "BangSilent", "silent", ""},
    {'!', "BangGarbage", "garbage", "N"},
    {'!', "BangWrongSequence", "wrong-sequence", "N"},
    {'*', "StarApproved", "approve:654321", "Y654321"},
    {'*', "StarDeclined", "decline:DECLINED 05", "NDECLINED 05"},
    {'*', "StarSilent", "silent", ""},
    {'*', "StarGarbage", "garbage", "N"},
    {'*', "StarWrongSequence", "wrong-sequence", "N"},
};

class Proc69OtherCodeSale : public Proc69Acceptance,
                            public ::testing::WithParamInterface<OtherCodeCase> {
  protected:
    void SetUp() override {
        Proc69Acceptance::SetUp();
        const std::string code(1, GetParam().code);
        host_ = std::make_unique<peers::Proc69Host>(kHostHeader, GetParam().code);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","",")" + code + R"(",")" + code +
                              R"(","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
};

TEST_P(Proc69OtherCodeSale, AnsweredAndStoredAsTheHostSays) {
    const OtherCodeCase& c = GetParam();
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(KeyedSale());
    if (c.answer.empty())
        EXPECT_EQ(answer, "N" + MessageText(104));
    else if (c.answer.size() == 1)
        EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    else
        EXPECT_EQ(answer, c.answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].checkOk);
    EXPECT_EQ(messages[0].fields[1], std::string("qM") + kAccount + "=3012?");
    if (c.code == '!') {
        // The message sequence behind "9." (its digits are the host's
        // check) and the request's sequence group last.
        EXPECT_EQ(messages[0].header.substr(0, 2), "9.");
        EXPECT_EQ(LeftText(messages[0].fields.back(), 4), "h001");
    } else {
        EXPECT_EQ(messages[0].header.substr(26, 12), "000000000000");
    }
    EXPECT_EQ(ApprovedLines(), LeftText(c.answer, 1) == "Y" ? 1u : 0u);
    EXPECT_EQ(LogsAndTraces().find(kAccount), std::string::npos);
}

class Proc69BangGolden : public Proc69OtherCodeSale {};

TEST_P(Proc69BangGolden, KeyedSaleIsTheGoldenRequest) {
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(KeyedSale()), "Y654321");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("o", "authorization_keyed_sale_bang.txt")));
}

INSTANTIATE_TEST_SUITE_P(Bang, Proc69BangGolden, ::testing::Values(kOtherCodeSales[0]),
                         [](const auto&) { return std::string("Bang"); });

INSTANTIATE_TEST_SUITE_P(Codes, Proc69OtherCodeSale, ::testing::ValuesIn(kOtherCodeSales),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// Merchant 3 of a restaurant on "o" (Visa cards routed to entry 3, its
// sale form with a second amount): the request carries group "0" with the second amount in
// seven places. The widest, 99,999.99, goes with every place taken as the
// golden request and is approved; one cent more is refused on the terminal
// with "AMOUNT TOO HIGH", the host receives nothing and the batch files
// keep what they held, where the amount's leading digit used to be cut.
class Proc69SecondAmount : public Proc69Acceptance {
  protected:
    void SetUp() override {
        Proc69Acceptance::SetUp();
        test::ReplaceLine(
            File("NORVALEX.SET"), 6,
            R"("VISA","","0","","","0","","","0","","","0","","","","o","o","VISA~TERM0001MERCH0001","","","","")");
        std::string bin = test::ReadFile(File("NORVALEX.BIN"));
        const std::string visa = R"("VI","09","00")";
        const size_t at = bin.find(visa);
        ASSERT_NE(at, std::string::npos);
        bin.replace(at, visa.size(), R"("VI","09","03")");
        test::WriteFile(File("NORVALEX.BIN"), bin);
        // The restaurant's sale form with the second amount ("AMN") where
        // the shipped one has a tip of the further-amount kind.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string shipped = R"("A:C1 020000,ACT EXP AMT TIP CVV ZIP CMN")";
        const size_t form = rec.find(shipped, rec.find(R"("CREDIT","C^T")"));
        ASSERT_NE(form, std::string::npos);
        rec.replace(form, shipped.size(), R"("A:C1 020000,ACT EXP AMT AMN")");
        // The host's transaction code of the restaurant's sale.
        rec += "\"CREDIT\",\"CoT\"\r\n\"S1\",\"A:C1 20,ACT EXP AMT AMN\"\r\n\"END\"\r\n";
        test::WriteFile(File("NORVALEX.REC"), rec);
        // A restaurant (industry type "F"): the second amount is the tip,
        // its largest amount in whole units far above the sale.
        test::SetLineValue(File("NORVALEX.SET"), 2, 10, "F");
        test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    }
    static std::string Sale(const std::string& second) {
        return std::string("\"C1\",\"") + kAccount + "\",\"3012\",\"150000.00\",\"" + second + "\"";
    }
};

TEST_F(Proc69SecondAmount, WidestGoesWholeAndOneCentMoreIsRefusedBeforeAnythingGoesOut) {
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(Sale("99999.99")), "Y654321");
    ASSERT_EQ(ProcFetchNum(MerchantIndex), 3);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        peers::ShowControls(messages[0].raw),
        peers::ShowControls(test::GoldenBytes("o", "authorization_widest_second_amount.txt")));
    EXPECT_EQ(ApprovedLines(), 1u);
    const std::map<std::string, std::string> before = BatchFiles();

    EXPECT_EQ(Request(Sale("100000.00")), "NAMOUNT TOO HIGH");
    EXPECT_EQ(host_->Messages().size(), 1u);
    const std::map<std::string, std::string> after = BatchFiles();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, held] : before)
        EXPECT_EQ(after.at(name).substr(0, held.size()), held) << name;
    EXPECT_EQ(ApprovedLines(), 1u);
    EXPECT_EQ(LogsAndTraces().find(kAccount), std::string::npos);
}

}  // namespace

namespace {

using namespace nvx;

// The merchant's sequence file ("S" and its batch letter) made unreadable:
// the "!" header's message number, the number "899" hands over, and the
// "!" settlement's header each come from it. A counter that cannot give or
// keep its number refuses the request (or the settlement) with the
// counter's answer before anything goes to the host; put right, the next
// one goes under the counter's next number.
struct CounterCase {
    std::string name;
    char code;
    enum What { Sale, ResyncedSale, Settlement } what;
    test::CounterDamage damage;
};

void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

const CounterCase kCounterCases[] = {
    {"BangSaleCounterADirectory", '!', CounterCase::Sale, test::CounterDamage::Directory},
    {"BangSaleCounterWithoutCount", '!', CounterCase::Sale, test::CounterDamage::NoCount},
    {"ResyncNumberNotKept", 'o', CounterCase::ResyncedSale, test::CounterDamage::Directory},
    {"BangSettlementCounterADirectory", '!', CounterCase::Settlement,
     test::CounterDamage::Directory},
};

class Proc69Counter : public Proc69Acceptance, public ::testing::WithParamInterface<CounterCase> {
  protected:
    void SetUp() override {
        Proc69Acceptance::SetUp();
        const CounterCase& c = GetParam();
        if (c.code == 'o') return;
        const std::string code(1, c.code);
        host_ = std::make_unique<peers::Proc69Host>(kHostHeader, c.code);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","",")" + code +
                              R"(",")" + code + R"(","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    // The message number behind "9." of the header of message i.
    int HeaderNumber(size_t i) {
        const auto messages = host_->Messages();
        return i < messages.size() ? std::stoi(messages[i].header.substr(2, 2)) : -1;
    }
};

TEST_P(Proc69Counter, RefusedBeforeAnythingIsSent) {
    const CounterCase& c = GetParam();
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->Fallback("approve:654321");
    if (c.what == CounterCase::ResyncedSale)
        host_->Script({"approve:654320", "resync:001234567", "resync:001234567"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeyedSale()), 1), "Y");
    const std::string letter = MidText(ProcFetch(MerchantLetters), 1, 1);
    const std::string counter = File(test::SeqFileName("S" + letter));
    size_t sent = host_->Messages().size();
    const std::string batch = test::ReadFile(File("NORVALE" + letter + ".000"));
    test::DamagedCounter damaged(counter, c.damage);
    const std::string request = c.what == CounterCase::Settlement ? "\"ST\"" : KeyedSale();
    const std::string answer = Request(request);
    if (c.what == CounterCase::Settlement) {
        // A settlement refused at its block's end answers as the
        // settlement program answers a run that stopped; the log names the
        // counter and why.
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_NE(LogsAndTraces().find("Counter refused: " + counter + " Is a directory"),
                  std::string::npos);
    } else {
        EXPECT_EQ(answer, "N" + damaged.Answer());
    }
    // A resynced sale went once, under the number it had; its repeat under
    // a number the counter could not keep does not go.
    EXPECT_EQ(host_->Messages().size(), sent + (c.what == CounterCase::ResyncedSale ? 1 : 0))
        << "the host was sent what the counter refused";
    if (c.what == CounterCase::Settlement)
        EXPECT_EQ(test::ReadFile(File("NORVALE" + letter + ".000")), batch)
            << "the refused settlement changed the batch";
    EXPECT_EQ(ApprovedLines(), 1u);
    damaged.Repair();
    sent = host_->Messages().size();
    EXPECT_EQ(LeftText(Request(request), 1), "Y");
    if (c.code == '!') {
        ASSERT_EQ(host_->Messages().size(), sent + 1);
        // The first sale took 01, the refused request none.
        EXPECT_EQ(HeaderNumber(sent), 2);
    } else {
        EXPECT_EQ(host_->Messages().size(), sent + 2);
        EXPECT_EQ(test::CounterCount(test::ReadFile(counter)), 568);
    }
}

INSTANTIATE_TEST_SUITE_P(Counters, Proc69Counter, ::testing::ValuesIn(kCounterCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
