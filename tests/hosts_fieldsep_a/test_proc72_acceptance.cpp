// Processor "r" the way a caller meets it: a working directory made of the
// shipped data files and the demonstration directory, started by a real
// "I1", the demonstration merchant switched to processor "r", its link
// pointed at the card host of processor "r" on a loopback TCP port, and
// every request through D32NXProcess. The engine's clock runs ten times
// faster than the wall so that the host's real-time answers stay prompt.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc72.h"
#include "support/demo_host.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

const std::string kProc72AcceptanceFs(1, '\x1c');
const std::string kUs(1, '\x1f');
const std::string kHeader = "HEADER    001000NA";

class ModuleRAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        Merchant("R");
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

    // The demonstration merchant on processor "r" with the given industry
    // letter.
    void Merchant(const std::string& industry) {
        test::ReplaceLine(
            File("NORVALEX.SET"), 2,
            R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","N","0",")" +
                industry + R"(","0","N","N","","0","N","9999","N","Y","","N","N","N","N")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","r","r","VISA",")" + kHeader +
                R"(","","","")");
    }

    // The card host with its script, and the link pointed at it.
    void Host(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::FsHostProc72>(script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    // The settlement request joins the credit group of the record file.
    void AllowSettlement() {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string at = "\"END\"";
        ASSERT_NE(rec.find(at), std::string::npos);
        rec.insert(rec.find(at), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }

    // The sales of the open batch.
    std::vector<BatchValues> Sales() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        for (const BatchValues& v : test::OpenBatchRecords(name))
            if (!v.empty() && v[0] == "C1") out.push_back(v);
        return out;
    }

    // Every file of the working directory, as one text.
    std::string AllFiles() {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file()) all += test::ReadFile(e.path().string());
        return all;
    }
    // The names of the files the engine wrote or changed in the working
    // directory since the copy was made (the shipped demonstration accounts
    // hold test card numbers of their own) that hold a text.
    std::string FilesHolding(const std::string& needle) {
        auto shipped = [](const std::string& name, const std::string& text) {
            for (const char* from : {NVX_DATA_DIR, NVX_DEMO_DIR}) {
                const std::string original = std::string(from) + "/" + name;
                if (std::filesystem::exists(original) && test::ReadFile(original) == text)
                    return true;
            }
            return false;
        };
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string text = test::ReadFile(e.path().string());
            if (!shipped(e.path().filename().string(), text) && text.find(needle) != std::string::npos)
                all += e.path().filename().string() + " ";
        }
        return all;
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::FsHostProc72> host_;
};

// The separators shown, for failure messages.
std::string Proc72AcceptanceShown(std::string t) {
    for (char& c : t)
        if (c == '\x1c')
            c = '|';
        else if (c == '\x1f')
            c = '^';
    return t;
}

// The authorization message as the host reads it, and the host's answer as
// the caller and the batch see it: an approval with its code, a decline
// with its text.
struct VerdictCase {
    const char* action;
    const char* flag;      // first character of the answer
    const char* shown;     // in the answer
    size_t approvedSales;  // sales kept as approved
};
class ModuleRVerdict : public ModuleRAcceptance,
                       public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(ModuleRVerdict, SaleIsAnsweredByTheHostsVerdict) {
    const VerdictCase& c = GetParam();
    Host({c.action});
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","3012","75.00")");
    EXPECT_EQ(LeftText(answer, 1), c.flag) << answer;
    EXPECT_NE(answer.find(c.shown), std::string::npos) << answer;

    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(host_->BadFrames(), 0);
    const peers::FsHostProc72Message& m = messages[0];
    // "*1", the header's first two characters, the year, the rest.
    const std::string header = KeyedText(4, 0);
    EXPECT_EQ(m.header,
              "*1" + LeftText(header, 2) + LeftText(DateWithSlash("~"), 2) + MidTextFrom(header, 3))
        << Proc72AcceptanceShown(m.text);
    EXPECT_EQ(m.answerChar, '@') << Proc72AcceptanceShown(m.text);
    const std::string record = Proc72AcceptanceShown(m.text.substr(m.header.size() + 2));
    // Account, expiry, amount, reference, batch and record number, then a
    // retail sale's type "6", its entry code "4" after the three
    // purchase-card tags, and the closing separators.
    EXPECT_EQ(record.substr(record.find('|') + 1, 33), "4111111111111111|1230|75.00|3012|")
        << record;
    EXPECT_NE(record.find("|6||||4||||||||"), std::string::npos) << record;
    EXPECT_EQ(RightText(record, 11), "|||||||||||") << record;

    size_t approved = 0;
    for (const BatchValues& v : Sales()) {
        ASSERT_GT(v.size(), 3u);
        EXPECT_EQ(v[3], "75.00");
        if (v.size() > 25 && LeftText(v[25], 1) == "A") ++approved;
    }
    EXPECT_EQ(approved, c.approvedSales);
}

const VerdictCase kVerdicts[] = {
    {"approve:417305", "Y", "417305", 1},
    {"decline:DECLINED CALL", "N", "DECLINED CALL", 0},
};
INSTANTIATE_TEST_SUITE_P(Host, ModuleRVerdict, ::testing::ValuesIn(kVerdicts));

// A lodging merchant's sale with a verification value: the host reads the
// lodging part of the message (type "4", the "H" marker), no file the
// engine writes (its logs, the link traces, the batch) keeps the value,
// and the host message log keeps the exchange without the card number.
TEST_F(ModuleRAcceptance, LodgingSaleIsApprovedAndNoFileKeepsTheVerificationValue) {
    Merchant("S");
    Host({"approve:552211"});
    // The host message log on: every message and reply goes to it.
    test::ReplaceLine(
        File("NORVALEX.SET"), 17,
        R"("N","Y","Y","N","N","N","0","0","0","N","Y","N","N","0800","2359","","30","N","")");
    StartOrFail("");
    const std::string answer =
        Request(R"("C1","4111111111111111<CMN>ANN<CVV>9876","3012","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(answer.find("552211"), std::string::npos) << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string record = Proc72AcceptanceShown(messages[0].text);
    EXPECT_NE(record.find("|4|"), std::string::npos) << record;
    EXPECT_NE(record.find("||H|"), std::string::npos) << record;
    const std::string written = AllFiles();
    EXPECT_EQ(written.find("9876"), std::string::npos);
    // The message log keeps the exchange, with the card number masked.
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".LOG") log += test::ReadFile(e.path().string());
    EXPECT_NE(log.find("552211"), std::string::npos) << log;
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
}

// Training mode answers without a connection: the module's simulated
// reply is the host's own approval line, which its verdict takes (the
// engine's generic simulated text would be declined, as it lacks the
// host's "00"), and the sale is kept approved.
TEST_F(ModuleRAcceptance, TrainingSaleIsAnsweredByTheSimulatedHostLine) {
    Host({});
    StartOrFail("-DT");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(R"("C1","4111111111111111","3012","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_TRUE(host_->Messages().empty());
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    ASSERT_GT(sales[0].size(), 25u);
    EXPECT_EQ(LeftText(sales[0][25], 1), "A") << sales[0][25];
}

// Two sales approved, then the settlement. The host took the sales when
// it approved them, so the batch cursor sends none of them again: the
// settlement is the close, marked "*2" behind the header, with the batch
// total, no detail records and the record number; the host's approval of
// the close is the caller's answer, and the batch is settled.
TEST_F(ModuleRAcceptance, SettlementClosesTheBatchWithItsTotal) {
    AllowSettlement();
    Host({"approve:100001", "approve:100002", "close", "close"});
    StartOrFail("");
    for (const char* amount : {"75.00", "60.25"})
        ASSERT_EQ(
            LeftText(Request(std::string(R"("C1","4111111111111111","3012",")") + amount + "\""),
                     1),
            "Y");
    const size_t before = host_->Messages().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(answer.find("10.00"), std::string::npos) << answer;
    const auto all = host_->Messages();
    // The close goes once: the host's ACK is not its answer.
    ASSERT_EQ(all.size(), before + 1);
    const std::string header = KeyedText(4, 0);
    for (size_t i = before; i < all.size(); ++i) {
        const peers::FsHostProc72Message& m = all[i];
        EXPECT_EQ(m.header, "*2" + LeftText(header, 2) + RightText(DateDigits("~"), 2) +
                                MidTextFrom(header, 3))
            << Proc72AcceptanceShown(m.text);
        EXPECT_EQ(m.answerChar, '@') << Proc72AcceptanceShown(m.text);
        EXPECT_EQ(Proc72AcceptanceShown(m.text.substr(m.header.size() + 2)),
                  "00|135.25|000|||10030|0");
    }
    EXPECT_TRUE(Sales().empty());
    EXPECT_EQ(host_->BadFrames(), 0);
}

// The host lacks the second sale: it answers the close by asking for that
// record again. The settlement sends that one sale (marked "*2", the kind
// the host named, the record number it asked for), and then the close
// again, which the host approves.
TEST_F(ModuleRAcceptance, HostAsksForARecordAgainAndGetsIt) {
    AllowSettlement();
    Host({"approve:100001", "approve:100002"});
    StartOrFail("");
    for (const char* amount : {"75.00", "60.25"})
        ASSERT_EQ(
            LeftText(Request(std::string(R"("C1","4111111111111111","3012",")") + amount + "\""),
                     1),
            "Y");
    host_->MissingRecord("002", '7');
    const size_t before = host_->Messages().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto all = host_->Messages();
    std::vector<std::string> bodies;
    for (size_t i = before; i < all.size(); ++i)
        bodies.push_back(Proc72AcceptanceShown(all[i].text.substr(all[i].header.size() + 2)));
    const std::string trace = ::testing::PrintToString(bodies);
    // The close goes once; the resent sale goes out once, after it, as kind
    // "7", type "1", with the record number asked for, and the host's
    // approval of it ends the settlement; the first sale never goes again.
    size_t resent = 0, first = bodies.size();
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(bodies[i].find("|75.00|"), std::string::npos) << trace;
        if (bodies[i].rfind("71|4111111111111111|1230|60.25|3012|10020|", 0) == 0) {
            ++resent;
            first = std::min(first, i);
        }
    }
    ASSERT_EQ(resent, 1u) << trace;
    ASSERT_EQ(bodies.size(), 2u) << trace;
    EXPECT_GT(first, 0u) << trace;
    EXPECT_EQ(LeftText(bodies[0], 3), "00|") << trace;
    EXPECT_EQ(LeftText(bodies.back(), 3), "71|") << trace;
    EXPECT_EQ(LeftText(all.back().answer, 2), "00");
    EXPECT_TRUE(Sales().empty());
}

// The request of a keyed retail sale is the golden request written from
// the record table, byte for byte.
TEST_F(ModuleRAcceptance, SaleRequestIsTheGoldenRequest) {
    Host({"approve:417305"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(R"("C1","4111111111111111","3012","75.00")"), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("r", "authorization_keyed_sale.txt")));
}

// The settlement of two approved sales is the golden close.
TEST_F(ModuleRAcceptance, SettlementIsTheGoldenClose) {
    AllowSettlement();
    Host({"approve:100001", "approve:100002", "close"});
    StartOrFail("");
    for (const char* amount : {"75.00", "60.25"})
        ASSERT_EQ(
            LeftText(Request(std::string(R"("C1","4111111111111111","3012",")") + amount + "\""),
                     1),
            "Y");
    const size_t before = host_->Messages().size();
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    const auto all = host_->Messages();
    std::string stream;
    for (size_t i = before; i < all.size(); ++i)
        stream += std::string(1, peers::kStx) + all[i].text + std::string(1, peers::kEtx);
    EXPECT_EQ(host_->BadFrames(), 0);
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("r", "settlement_close.txt")));
}

// Every way the host can fail to give an answer to a sale: the sale is
// declined, nothing is kept as approved, and no file holds the card number.
struct FailureCase {
    const char* action;
};
class ModuleRFailure : public ModuleRAcceptance, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModuleRFailure, SaleIsDeclinedAndNotKept) {
    Host({GetParam().action});
    host_->LateBy(std::chrono::milliseconds(40000));
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","3012","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    for (const BatchValues& v : Sales())
        if (v.size() > 25) EXPECT_NE(LeftText(v[25], 1), "A") << v[25];
    // The open batch keeps a declined sale's account for the batch's own
    // readers; every other file the engine wrote (logs, traces, the host
    // message log) holds no full card number.
    std::string holding = FilesHolding("4111111111111111");
    const std::string batch = ProcFetch(BatchFileName);
    if (!batch.empty()) {
        const std::string name = std::filesystem::path(batch).filename().string() + " ";
        if (const size_t at = holding.find(name); at != std::string::npos)
            holding.erase(at, name.size());
    }
    EXPECT_EQ(holding, "");
}

const FailureCase kFailures[] = {{"silent"},       {"ack"},  {"garbage"},
                                 {"garbage:empty"}, {"garbage:byte"}, {"late:417305"},
                                 {"drop"}};
INSTANTIATE_TEST_SUITE_P(Host, ModuleRFailure, ::testing::ValuesIn(kFailures));

}  // namespace
