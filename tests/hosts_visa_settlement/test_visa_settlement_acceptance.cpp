// The settlement of processor v the way a merchant's terminal runs it: a
// working directory made of the shipped data files and the demonstration
// directory, its first merchant (a mail-order store) on code v, started by a
// real "I1" in live mode; two keyed sales are approved by the checking card
// host of tests/peers/hosts/visa over loopback TCP, then "ST" goes through
// D32NXProcess and the host reads every "K1.Z" block by its own tables.
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "core/comms_trace.h"
#include "comms/session.h"
#include "hosts_visa/golden_message.h"
#include "hosts_visa/visa_setup.h"
#include "peers/fast_clock.h"
#include "support/kept_secrets.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kCard = "4111111111111111";

// The header parameters of a merchant whose settlement records take them
// in full: positions 1-31 as for the authorization, 32-34 filler, 35-46 the
// parameter record's terminal data and 47-51 the header's store data.
const std::string kSettleHeader = test::visa::kHeader + "000" + "PARM00000001" + "ST051";

std::string KeyedSale(const std::string& amount) {
    return "\"C1\",\"<CMN>JOHN DOE\",\"" + kCard + "\",\"3012\",\"" + amount + "\",\"123\",\"62701\"";
}

std::string Shown(const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
        if (c == 0x1c)
            out += "<FS>";
        else if (c < 0x20)
            out += "<" + std::to_string(c) + ">";
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

class VisaSettlement : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
    }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(host_->DeviationCount(), 0) << Deviations();
            EXPECT_EQ(host_->BadFrames(), 0);
        }
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    // A settlement the host left unanswered may be settled there: the next
    // "ST" sends nothing and says so, until the merchant, having asked the
    // host and learnt it has nothing, removes the batch's settlement record.
    void RerunIsRefusedUntilTheRecordIsRemoved() {
        const size_t sent = host_->SettleBlocks().size();
        const std::string refused = Request("\"ST\"");
        EXPECT_EQ(refused, "NSETTLEMENT SENT, NO ANSWER - ASK HOST");
        EXPECT_EQ(host_->SettleBlocks().size(), sent) << Kinds();
        std::vector<std::filesystem::path> records;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".SPR") records.push_back(e.path());
        ASSERT_EQ(records.size(), 1u);
        std::filesystem::remove(records.front());
    }

    // The card host, and the first merchant on code v (settlement 'v') or
    // on code 5 (settlement '5').
    void Host(const std::vector<std::string>& script, char settlement = 'v') {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.settlement = settlement;
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        const std::string code(1, settlement);
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, code, "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        AddSettlementForm();
    }

    // The settlement request joins every credit group of the form file.
    void AddSettlementForm() {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        for (size_t at = rec.find("\"CREDIT\","); at != std::string::npos; at = rec.find("\"CREDIT\",", at + 1)) {
            const size_t end = rec.find("\"END\"", at);
            ASSERT_NE(end, std::string::npos);
            rec.insert(end, "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        }
        test::WriteFile(File("NORVALEX.REC"), rec);
    }

    std::string Deviations() {
        std::string out;
        for (const auto& d : host_->Deviations())
            out += d.message + " " + d.field + ": expected " + d.expected + ", got " + Shown(d.got) + "\n";
        return out;
    }

    std::vector<BatchValues> Sales() {
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty() || !std::filesystem::exists(name)) return {};
        return test::OpenBatchSales();
    }

    // The settlement blocks the host received from block `from` on, each
    // STX, text and end character.
    std::string Stream(size_t from) {
        std::string s;
        const auto blocks = host_->SettleBlocks();
        for (size_t i = from; i < blocks.size(); ++i) {
            // The host checked each frame's check character (no bad frames).
            s += std::string(1, '\x02') + blocks[i].text + std::string(1, blocks[i].end);
        }
        return s;
    }

    std::string Kinds(size_t from = 0) {
        std::string s;
        const auto blocks = host_->SettleBlocks();
        for (size_t i = from; i < blocks.size(); ++i) s += (s.empty() ? "" : " ") + blocks[i].kind;
        return s;
    }

    // "ST" over the batch the test made. Without a golden it is refused
    // before anything goes to the host, the batch byte for byte; with one it
    // settles, the host reads the blocks kinds names, the first stream as
    // the golden, and the batch is empty.
    void SettlesAsTheGoldenOrIsRefused(const std::string& golden, const std::string& kinds) {
        const std::string batch = ProcFetch(BatchFileName);
        const std::string kept = test::ReadFile(batch);
        const std::string received = host_->Received();
        const std::string answer = Request("\"ST\"");
        if (golden.empty()) {
            EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
            EXPECT_EQ(host_->Received(), received);
            EXPECT_TRUE(host_->SettleBlocks().empty()) << Kinds();
            EXPECT_EQ(test::ReadFile(batch), kept);
            return;
        }
        EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        EXPECT_EQ(Kinds(), kinds);
        EXPECT_EQ(Shown(Stream(0)), Shown(Golden(golden)));
        EXPECT_TRUE(Sales().empty());
    }

    // The approved sales of the open batch.
    size_t ApprovedSales() {
        size_t n = 0;
        for (const BatchValues& v : Sales())
            if (v[25].substr(0, 1) == "A") ++n;
        return n;
    }

    // A sale whose settlement could not carry it is refused on the terminal
    // before anything goes to the host ("AMOUNT TOO HIGH"), with no
    // approved batch line (the refusal is at most noted behind the batch as
    // refused); the batch keeps its approved sales (held of them) and
    // settles.
    void RefusedBeforeTheHostAndTheBatchSettles(const std::string& sale, size_t held) {
        const std::string batch = ProcFetch(BatchFileName);
        const std::string kept = test::ReadFile(batch);
        const std::string received = host_->Received();
        EXPECT_EQ(Request(sale), "NAMOUNT TOO HIGH");
        EXPECT_EQ(host_->Received(), received);
        EXPECT_EQ(test::ReadFile(batch).substr(0, kept.size()), kept);
        ASSERT_EQ(ApprovedSales(), held);
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        EXPECT_EQ(ApprovedSales(), 0u);
    }

    static std::string Golden(const std::string& name) {
        return test::GoldenMessage(std::string(NVX_TEST_SOURCE_DIR) + "/../golden/hosts/visa/" + name);
    }

    // The engine's waits run ten times faster than the wall, its calendar
    // at the wall's pace from 14 November 2023 22:30:00, so that the
    // transaction times the records carry stay within one minute.
    class TestClock : public peers::FastClock {
      public:
        int64_t WallSeconds() override {
            const auto real = std::chrono::steady_clock::now() - start_;
            return 1700001000 + std::chrono::duration_cast<std::chrono::seconds>(real).count();
        }

      private:
        std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    };
    TestClock fast_;
    std::unique_ptr<peers::VisaHost> host_;
};

// Two approved sales settled: the header, one detail per sale and the
// trailer, each its own "K1.Z" block taken by the host; the stream is the
// golden one written from the record tables, the answer is an approval and
// the open batch is closed.
TEST_F(VisaSettlement, TwoSalesSettleWithTheGoldenStream) {
    Host({"approve:111111", "approve:222222", "accept", "accept", "accept", "accept"});
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(Kinds(), "header detail detail trailer") << answer;
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    const std::string golden = Golden("v_settlement_two_sales.txt");
    ASSERT_GT(golden.size(), 300u);
    EXPECT_EQ(Shown(Stream(0)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

// The batch keeps card numbers scrambled: after two approved keyed sales
// and their settlement no file the engine wrote (open batch, archive, trace,
// log) holds the card number or the verification value, while the host
// received the real account in every record (the golden stream). A batch
// of the older clear form, left by an earlier version, settles with the
// same stream.
struct StoredFormCase {
    const char* name;
    bool olderClearForm;
};

class VisaStoredForm : public VisaSettlement, public ::testing::WithParamInterface<StoredFormCase> {};

TEST_P(VisaStoredForm, HostGetsTheAccountAndNoFileKeepsIt) {
    Host({"approve:111111", "approve:222222", "accept", "accept", "accept", "accept"});
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::string batch = ProcFetch(BatchFileName);
    const std::string written = test::ReadFile(batch);
    EXPECT_EQ(written.find(kCard), std::string::npos) << written;
    EXPECT_NE(written.find("\"eE"), std::string::npos) << written;
    if (GetParam().olderClearForm) {
        const std::string clear = test::ClearFormBatch(written);
        ASSERT_NE(clear.find("\"" + kCard + "\""), std::string::npos) << clear;
        test::WriteFile(batch, clear);
    }
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Shown(Stream(0)), Shown(Golden("v_settlement_two_sales.txt")));
    EXPECT_TRUE(Sales().empty());
    if (GetParam().olderClearForm) return;
    const std::string trace = CommsTraceFileName();
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(test::ReadFile(trace).find("K1.Z"), std::string::npos);
    // The month archive (the batch's name with the year's last digit and
    // the month as its extension) holds both sales, scrambled.
    size_t archived = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (e.path().stem() != std::filesystem::path(batch).stem() || name == std::filesystem::path(batch).filename() ||
            e.path().extension() != ".311")
            continue;
        const std::string text = test::ReadFile(e.path().string());
        for (size_t at = text.find("\"C1\",\"<CMN>JOHN DOE\",\"eE"); at != std::string::npos;
             at = text.find("\"C1\",\"<CMN>JOHN DOE\",\"eE", at + 1))
            ++archived;
    }
    EXPECT_EQ(archived, 2u);
    const auto kept = test::FilesKeeping(dir.path(), {kCard, "\"123\"", "11 123", "A0491 123"}, {trace});
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
}

const StoredFormCase kStoredForms[] = {{"AsWritten", false}, {"OlderClearForm", true}};
INSTANTIATE_TEST_SUITE_P(Forms, VisaStoredForm, ::testing::ValuesIn(kStoredForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The host refuses the settlement, stays silent or answers what no reply
// table knows: the answer is "N", both sales stay in the open batch as they
// were (the batch only gains the line that records the refused settlement),
// and a second "ST" that the host accepts sends each sale once, the stream
// again the golden one. After a block the host left unanswered nothing is
// sent again, in the run or after it, until the merchant has asked the host.
struct FailureCase {
    const char* name;
    std::vector<std::string> blocks;  // the host's action per block of the failed run
    bool silent;                      // the failed run ended on an unanswered block
};

class VisaSettlementFailure : public VisaSettlement, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VisaSettlementFailure, AnswersNKeepsTheBatchAndTheRerunSendsItOnce) {
    const FailureCase& c = GetParam();
    std::vector<std::string> script = {"approve:111111", "approve:222222"};
    script.insert(script.end(), c.blocks.begin(), c.blocks.end());
    for (int i = 0; i < 4; ++i) script.push_back("accept");
    Host(script);
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string failed = Request("\"ST\"");
    EXPECT_EQ(failed.substr(0, 1), "N") << failed;
    const size_t sent = host_->SettleBlocks().size();
    EXPECT_EQ(sent, c.blocks.size()) << Kinds();
    EXPECT_EQ(Sales(), before);
    if (c.silent) RerunIsRefusedUntilTheRecordIsRemoved();
    EXPECT_EQ(Sales(), before);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "header detail detail trailer");
    EXPECT_EQ(Shown(Stream(sent)), Shown(Golden("v_settlement_two_sales.txt")));
    EXPECT_TRUE(Sales().empty());
}

const FailureCase kFailures[] = {
    {"trailer_declined", {"accept", "accept", "accept", "decline"}, false},
    {"trailer_garbage", {"accept", "accept", "accept", "garbage"}, false},
    {"trailer_silent", {"accept", "accept", "accept", "silent"}, true},
    {"detail_silent", {"accept", "silent"}, true},
};
INSTANTIATE_TEST_SUITE_P(Host, VisaSettlementFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// Module 5: the merchant's two processor codes are "5"; its sales are
// authorized the way of module v, and its settlement goes as one frame: the
// header parameters, FS, the exchange's status letter and a block of
// exactly 235 characters (header, one detail per sale, trailer, blanks).
// The host's "G" takes it and closes the batch; a refusal or a garbled
// answer answers "N" and keeps both sales, and the rerun sends the golden
// block.
// The host's answers to the failed run's blocks (none: the first run is
// accepted). A frame left unanswered is not sent again until the merchant
// has asked the host.
class Module5Settlement : public VisaSettlement,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Module5Settlement, OneBlockOf235) {
    const std::vector<std::string>& failing = GetParam();
    std::vector<std::string> script = {"approve:111111", "approve:222222"};
    script.insert(script.end(), failing.begin(), failing.end());
    script.push_back("accept");
    Host(script, '5');
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string golden = Golden("module5_settlement_two_sales.txt");
    ASSERT_GT(golden.size(), 235u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        ASSERT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
        if (failing.back() == "silent") RerunIsRefusedUntilTheRecordIsRemoved();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    ASSERT_EQ(host_->SettleBlocks().size(), sent + 1) << Kinds();
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(Host, Module5Settlement,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"decline"},
                                           std::vector<std::string>{"garbage"},
                                           std::vector<std::string>{"silent"}));

// Module 5's detail holds the sale's amount in seven places, where module
// v's request, which authorizes its sales, sends the amount whole: a sale
// of 99,999.99 is approved and settles with every place taken, as the
// golden block; one of 100,000.00 is refused on the terminal with nothing
// sent and no approved batch line, and the batch it would have joined
// still settles. The sale used to be approved, and then every settlement of
// the batch was refused for it.
struct Module5WidthCase {
    const char* name;
    const char* amount;
    const char* golden;  // empty: refused at the authorization
};

void PrintTo(const Module5WidthCase& c, std::ostream* os) { *os << c.name; }

class Module5DetailWidth : public VisaSettlement,
                           public ::testing::WithParamInterface<Module5WidthCase> {};

TEST_P(Module5DetailWidth, WidestIsApprovedAndSettlesAndOneCentMoreIsRefusedBeforeTheHost) {
    const Module5WidthCase& c = GetParam();
    const bool refused = std::string(c.golden).empty();
    if (refused)
        Host({"approve:111111", "accept"}, '5');
    else
        Host({"approve:111111", "approve:222222", "accept"}, '5');
    // The merchant's amount limit, in whole units, above the sales.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 17, "20000000"));
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    if (refused) {
        RefusedBeforeTheHostAndTheBatchSettles(KeyedSale(c.amount), 1);
        return;
    }
    ASSERT_EQ(Request(KeyedSale(c.amount)).substr(0, 7), "Y222222");
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    ASSERT_EQ(host_->SettleBlocks().size(), 1u) << Kinds();
    EXPECT_EQ(Shown(Stream(0)), Shown(Golden(c.golden)));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Host, Module5DetailWidth,
    ::testing::Values(Module5WidthCase{"widest", "99999.99", "module5_settlement_widest_sale.txt"},
                      Module5WidthCase{"one_cent_more", "100000.00", ""}),
    [](const ::testing::TestParamInfo<Module5WidthCase>& i) { return std::string(i.param.name); });

// Codes s and S: the blocks carry block codes; three sales fill a first
// block ("96": header and two details) and a last one ("99", block number 2,
// the third detail). Code S reaches module v through its own module (41),
// which keeps only checks on its TCP hosts for itself. The host's acceptance
// of the last block closes the batch; a refusal keeps it, and the rerun
// sends the golden blocks.
struct CodedCase {
    const char* name;
    char code;
    const char* golden;
    std::vector<std::string> failing;
};

class CodeSSettlement : public VisaSettlement, public ::testing::WithParamInterface<CodedCase> {};

TEST_P(CodeSSettlement, BlocksNinetySixThenNinetyNine) {
    const std::vector<std::string>& failing = GetParam().failing;
    std::vector<std::string> script = {"approve:111111", "approve:222222", "approve:333333"};
    script.insert(script.end(), failing.begin(), failing.end());
    script.insert(script.end(), {"accept", "accept"});
    Host(script, GetParam().code);
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    ASSERT_EQ(Request(KeyedSale("80.00")).substr(0, 7), "Y333333");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 3u);
    const std::string golden = Golden(GetParam().golden);
    ASSERT_GT(golden.size(), 200u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        EXPECT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "block 96 block 99");
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

const CodedCase kCodedCases[] = {
    {"s_accepted", 's', "s_settlement_three_sales.txt", {}},
    {"s_declined", 's', "s_settlement_three_sales.txt", {"accept", "decline"}},
    {"s_garbage", 's', "s_settlement_three_sales.txt", {"accept", "garbage"}},
    {"S_accepted", 'S', "S_settlement_three_sales.txt", {}},
    {"S_declined", 'S', "S_settlement_three_sales.txt", {"accept", "decline"}},
    {"S_garbage", 'S', "S_settlement_three_sales.txt", {"accept", "garbage"}},
};
INSTANTIATE_TEST_SUITE_P(Host, CodeSSettlement, ::testing::ValuesIn(kCodedCases),
                         [](const ::testing::TestParamInfo<CodedCase>& i) { return std::string(i.param.name); });

// Figures too wide for their fields: the settlement is refused before
// anything goes to the host, the answer says why, and the batch stays as
// it was. Code s gives the header's total 9 places, module 0 gives each
// totals group of its trailer 9; the sales are real ones, approved by the
// host. No sale either authorizes is wider than its seven-place detail, so
// a ten-digit total takes a hundred and one of them; the batch is given
// its eleven widest sales as stored ones instead (each approved sale of
// 75.00 made one of 999,999.99, the widest a sale form takes).
struct TooWideCase {
    const char* name;
    char code;
    std::vector<std::string> amounts;
    const char* storedAs = "";  // the amount every stored sale is made (empty: as approved)
};

class TooWideFigures : public VisaSettlement, public ::testing::WithParamInterface<TooWideCase> {
  public:
    static std::string Code(size_t i) { return "1111" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1); }
};

TEST_P(TooWideFigures, SettlementIsRefusedBeforeAnythingIsSent) {
    const TooWideCase& c = GetParam();
    std::vector<std::string> script;
    for (size_t i = 0; i < c.amounts.size(); ++i) script.push_back("approve:" + Code(i));
    if (c.code == '0') {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.family = '0';
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, "0", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        AddSettlementForm();
    } else {
        Host(script, c.code);
    }
    // The merchant's amount limit, in whole units, above the sales.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 17, "20000000"));
    StartOrFail("-XA");
    for (size_t i = 0; i < c.amounts.size(); ++i)
        ASSERT_EQ(Request(KeyedSale(c.amounts[i])).substr(0, 7), "Y" + Code(i));
    if (*c.storedAs != '\0') {
        const std::string batch = ProcFetch(BatchFileName);
        std::string held = test::ReadFile(batch);
        auto cents = [](std::string a) { return a.erase(a.find('.'), 1); };
        const std::string stored = c.storedAs, approved = c.amounts.front();
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"\"" + approved + "\"", "\"" + stored + "\""},
              {"\"A" + cents(approved) + "\"", "\"A" + cents(stored) + "\""}}) {
            size_t n = 0;
            for (size_t at = held.find(from); at != std::string::npos; at = held.find(from, at + to.size()), ++n)
                held.replace(at, from.size(), to);
            ASSERT_EQ(n, c.amounts.size()) << from;
        }
        test::WriteFile(batch, held);
    }
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), c.amounts.size());
    const std::string received = host_->Received();
    EXPECT_EQ(Request("\"ST\""), "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
    EXPECT_EQ(host_->Received(), received);
    EXPECT_TRUE(host_->SettleBlocks().empty());
    EXPECT_EQ(Sales(), before);
}

// Eleven stored sales of 999,999.99 make 10,999,999.89: ten digits.
const std::vector<std::string> kElevenSmallSales(11, "75.00");
const TooWideCase kTooWide[] = {
    {"code_s_total_of_ten_digits", 's', kElevenSmallSales, "999999.99"},
    // Code S gives the header's total 7 places: 1,200.00 fits, 120,000.00
    // does not.
    {"code_S_total_of_eight_digits", 'S', {"60000.00", "60000.00"}},
    {"module0_group_of_ten_digits", '0', kElevenSmallSales, "999999.99"},
};
INSTANTIATE_TEST_SUITE_P(Host, TooWideFigures, ::testing::ValuesIn(kTooWide),
                         [](const ::testing::TestParamInfo<TooWideCase>& i) { return std::string(i.param.name); });

// Code s's detail holds the amount it settles and the settled amount of
// its PS2000 piece in seven places each, where its header's total has nine
// and module v's request, which authorizes its sales, sends the amount
// whole: a third sale of 99,999.99 settles with every place taken, as the
// golden blocks; one of 100,000.00 is refused on the terminal before
// anything goes to the host, with no approved batch line, and the batch
// still settles; it used to be approved, and every settlement of the batch
// then refused. Code S's detail is the same, its header's total seven
// places. The settled amount is the one the sale's stored status names, its
// tip with it, where the amount to settle leaves the tip out, and it goes in
// the PS2000 piece the host's reply brings: a sale of 99,999.99 with a tip
// of 0.01 settles for 100,000.00, which no request shows before the reply,
// and the settlement refuses it before anything goes to the host, the batch
// byte for byte, though its amount to settle has every place and no more.
struct BlockWidthCase {
    const char* name;
    const char* amount;
    const char* golden;  // empty: refused (with no settled amount: at the authorization)
    // The third sale's tip, on a sale form that ends with one (empty: the
    // shipped form).
    const char* tip = "";
    // The amount, in cents, that the third sale's stored status then says
    // it settles for.
    const char* settlesFor = "";
    char code = 's';
};

void PrintTo(const BlockWidthCase& c, std::ostream* os) { *os << c.name; }

class CodeSDetailWidth : public VisaSettlement,
                         public ::testing::WithParamInterface<BlockWidthCase> {};

TEST_P(CodeSDetailWidth, WidestDetailSettlesAndOneCentMoreIsRefused) {
    const BlockWidthCase& c = GetParam();
    const bool refusedHere = *c.golden == '\0' && *c.settlesFor == '\0';
    if (refusedHere)
        Host({"approve:111111", "approve:222222", "accept", "accept"}, c.code);
    else
        Host({"approve:111111", "approve:222222", "approve:333333", "accept", "accept"}, c.code);
    // The merchant's amount limit, in whole units, above the sales.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 17, "20000000"));
    const bool tipped = *c.tip != '\0';
    if (tipped) {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string shipped = "\"A:C1 020000,CMN ACT EXP AMT CVV ZIP\"";
        size_t n = 0;
        for (size_t at = rec.find(shipped); at != std::string::npos; at = rec.find(shipped, at + 1), ++n)
            rec.replace(at, shipped.size(), "\"A:C1 020000,CMN ACT EXP AMT CVV ZIP TIP\"");
        ASSERT_GT(n, 0u);
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    std::string third = KeyedSale(c.amount);
    if (tipped) third += std::string(",\"") + c.tip + "\"";
    if (refusedHere) {
        RefusedBeforeTheHostAndTheBatchSettles(third, 2);
        return;
    }
    ASSERT_EQ(Request(third).substr(0, 7), "Y333333");
    if (*c.settlesFor != '\0') {
        const std::vector<BatchValues> sales = Sales();
        ASSERT_EQ(sales.size(), 3u);
        EXPECT_EQ(sales[2][25], std::string("A") + c.settlesFor);
    }
    SettlesAsTheGoldenOrIsRefused(c.golden, "block 96 block 99");
}

INSTANTIATE_TEST_SUITE_P(
    Host, CodeSDetailWidth,
    ::testing::Values(BlockWidthCase{"widest", "99999.99", "s_settlement_widest_sale.txt"},
                      BlockWidthCase{"one_cent_more", "100000.00", ""},
                      BlockWidthCase{"settled_one_cent_more", "99999.99", "", "0.01", "10000000"},
                      BlockWidthCase{"S_one_cent_more", "100000.00", "", "", "", 'S'}),
    [](const ::testing::TestParamInfo<BlockWidthCase>& i) { return std::string(i.param.name); });

// Code V: the "51." records in their "J" forms, each a block of its own;
// the host's acceptance of the trailer closes the batch, a refusal or a
// garbled answer keeps it, and the rerun sends the golden stream.
class CodeVSettlement : public VisaSettlement, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(CodeVSettlement, FiftyOneRecordsInTheirJForms) {
    const std::vector<std::string>& failing = GetParam();
    std::vector<std::string> script = {"approve:111111", "approve:222222"};
    script.insert(script.end(), failing.begin(), failing.end());
    script.insert(script.end(), {"accept", "accept", "accept", "accept"});
    Host(script, 'V');
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string golden = Golden("V_settlement_two_sales.txt");
    ASSERT_GT(golden.size(), 300u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        EXPECT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "header detail detail trailer");
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(Host, CodeVSettlement,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"accept", "accept", "accept", "decline"},
                                           std::vector<std::string>{"accept", "accept", "accept", "garbage"}));

// Module 0 authorizes through D32NXProcess: the keyed sale's request is the
// golden one; "00B" approves with the approval code at 10-15, another code
// or a garbled answer declines; the trace shows neither the card number nor
// the verification value.
class Module0Authorization : public VisaSettlement {
  public:
    void Host0(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.family = '0';
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, "0", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        AddSettlementForm();
    }
};

TEST_F(Module0Authorization, KeyedSaleIsTheGoldenRequestAndOnly00BApproves) {
    const struct {
        const char* action;
        const char* answer;  // its first character, or the whole answer
    } cases[] = {{"approve:111111", "Y111111"}, {"decline:05", "N"}, {"garbage", "N"}, {"approve:222222", "Y222222"}};
    std::vector<std::string> script;
    for (const auto& c : cases) script.push_back(c.action);
    Host0(script);
    StartOrFail("-XA");
    const std::string golden = Golden("module0_keyed_sale.txt");
    ASSERT_GT(golden.size(), 60u);
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string answer = Request(KeyedSale("75.00"));
        const std::string want = c.answer;
        EXPECT_EQ(answer.substr(0, want.size()), want) << answer;
        const auto requests = host_->Requests();
        ASSERT_EQ(requests.size(), ++n);
        EXPECT_EQ(Shown(std::string(1, '\x02') + requests.back().frame + std::string(1, requests.back().end)),
                  Shown(golden));
    }
    EXPECT_EQ(Sales().size(), 4u);
    int approved = 0;
    for (const BatchValues& v : Sales()) approved += LeftText(v[25], 1) == "A" ? 1 : 0;
    EXPECT_EQ(approved, 2);
    const std::string trace = test::ReadFile(CommsTraceFileName());
    EXPECT_EQ(trace.find(kCard), std::string::npos);
    EXPECT_EQ(Shown(trace).find("<FS>123<FS>"), std::string::npos);
    EXPECT_NE(Shown(trace).find("<FS>***<FS>"), std::string::npos) << Shown(trace);
}


// Module 0 settles with its data file: "DATAF001" and the header record,
// "DATAF002" and the details filled to whole records, "DATAF003" and the
// trailer "3" with the totals text; the host reads each by its own tables,
// takes the header and the details with ACK and asks for the next record,
// and answers the trailer. The host's acceptance closes the batch; a
// refusal, a garbled answer or silence answers "N" and keeps both sales,
// and the rerun sends the golden data file.
class Module0Settlement : public Module0Authorization,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Module0Settlement, DataFileOfHeaderDetailsAndTrailer) {
    const std::vector<std::string>& failing = GetParam();
    std::vector<std::string> script = {"approve:111111", "approve:222222"};
    script.insert(script.end(), failing.begin(), failing.end());
    script.insert(script.end(), {"accept", "accept", "accept"});
    Host0(script);
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string golden = Golden("module0_settlement_two_sales.txt");
    ASSERT_EQ(golden.size(), 3 * 2 + 3 * 8 + 228 + 228 + 92u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        ASSERT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
        if (failing.back() == "silent") RerunIsRefusedUntilTheRecordIsRemoved();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "header details trailer");
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

// Module 0's detail holds the amount field in seven places, where its
// trailer's groups have nine and its request sends the amount whole: a
// sale of 99,999.99 settles with every place taken, as the golden data
// file; one of 100,000.00 is refused on the terminal before anything goes
// to the host, with no approved batch line, and the batch still settles,
// where it used to be approved and every settlement of the batch refused.
class Module0DetailWidth : public Module0Authorization,
                           public ::testing::WithParamInterface<BlockWidthCase> {};

TEST_P(Module0DetailWidth, WidestDetailSettlesAndOneCentMoreIsRefused) {
    const BlockWidthCase& c = GetParam();
    const bool refused = *c.golden == '\0';
    if (refused)
        Host0({"approve:111111", "accept", "accept", "accept"});
    else
        Host0({"approve:111111", "approve:222222", "accept", "accept", "accept"});
    // The merchant's amount limit, in whole units, above the sales.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 17, "20000000"));
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    if (refused) {
        RefusedBeforeTheHostAndTheBatchSettles(KeyedSale(c.amount), 1);
        return;
    }
    ASSERT_EQ(Request(KeyedSale(c.amount)).substr(0, 7), "Y222222");
    SettlesAsTheGoldenOrIsRefused(c.golden, "header details trailer");
}

INSTANTIATE_TEST_SUITE_P(
    Host, Module0DetailWidth,
    ::testing::Values(BlockWidthCase{"widest", "99999.99", "module0_settlement_widest_sale.txt"},
                      BlockWidthCase{"one_cent_more", "100000.00", ""}),
    [](const ::testing::TestParamInfo<BlockWidthCase>& i) { return std::string(i.param.name); });

// A restaurant's detail (industry "F") carries the amount and the second
// amount behind the detail, the second in five places. On the restaurant's
// sale form with the second amount ("AMN") in place of the tip, a sale of
// 1,000.00 with 999.99 settles with every place taken, as the golden data
// file; with 1,000.00 the sale is refused on the terminal before anything
// goes to the host and the batch still settles, where the sale used to be
// approved and the detail then carried "00000".
// The restaurant's form takes the account first and the name last, so its
// requests carry no name.
class Module0RestaurantWidth : public Module0Authorization,
                               public ::testing::WithParamInterface<BlockWidthCase> {};

TEST_P(Module0RestaurantWidth, WidestSecondAmountSettlesAndOneCentMoreIsRefused) {
    const BlockWidthCase& c = GetParam();
    const bool refused = *c.golden == '\0';
    if (refused)
        Host0({"approve:111111", "accept", "accept", "accept"});
    else
        Host0({"approve:111111", "approve:222222", "accept", "accept", "accept"});
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "F"));
    // The merchant's amount limit, in whole units, above the sales.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 17, "20000000"));
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string shipped = "\"A:C1 020000,ACT EXP AMT TIP CVV ZIP CMN\"";
    const size_t at = rec.find(shipped);
    ASSERT_NE(at, std::string::npos);
    rec.replace(at, shipped.size(), "\"A:C1 020000,ACT EXP AMT AMN CVV ZIP CMN\"");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XA");
    auto sale = [](const std::string& amount, const std::string& second) {
        return "\"C1\",\"" + kCard + "\",\"3012\",\"" + amount + "\",\"" + second + "\",\"123\",\"62701\"";
    };
    ASSERT_EQ(Request(sale("75.00", "5.00")).substr(0, 7), "Y111111");
    if (refused) {
        RefusedBeforeTheHostAndTheBatchSettles(sale("1000.00", c.amount), 1);
        return;
    }
    ASSERT_EQ(Request(sale("1000.00", c.amount)).substr(0, 7), "Y222222");
    SettlesAsTheGoldenOrIsRefused(c.golden, "header details trailer");
}

INSTANTIATE_TEST_SUITE_P(
    Host, Module0RestaurantWidth,
    ::testing::Values(BlockWidthCase{"widest", "999.99", "module0_settlement_restaurant_widest_second_amount.txt"},
                      BlockWidthCase{"one_cent_more", "1000.00", ""}),
    [](const ::testing::TestParamInfo<BlockWidthCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Host, Module0Settlement,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"accept", "accept", "decline"},
                                           std::vector<std::string>{"accept", "accept", "garbage"},
                                           std::vector<std::string>{"accept", "accept", "silent"},
                                           std::vector<std::string>{"accept", "decline"},
                                           std::vector<std::string>{"accept", "silent"}));

}  // namespace

namespace {

// Module 4 in its field-separated format (no tax flag, no purchase-card
// level): "ST" sends a block of the header record and the details behind
// "B.95", then the trailer behind "B.99"; the host reads every detail by the
// bits of its prefix, checks the record numbers and the trailer's count and
// total against the details, and answers "OK" to each block. Its acceptance
// of the trailer closes the batch; a refusal, a garbled answer or silence
// answers "N" and keeps both sales, and the rerun sends the golden stream.
class Module4Settlement : public VisaSettlement, public ::testing::WithParamInterface<std::vector<std::string>> {
  public:
    // settlement: 'c' the capture format's tables, any other the
    // field-separated ones.
    void Host4(const std::vector<std::string>& script, char settlement = 'f') {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.family = '4';
        m.settlement = settlement;
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, "4", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        AddSettlementForm();
    }
};

TEST_P(Module4Settlement, FieldSeparatedBlocksAndTrailer) {
    const std::vector<std::string>& failing = GetParam();
    std::vector<std::string> script = {"approve1:111111", "approve1:222222"};
    script.insert(script.end(), failing.begin(), failing.end());
    script.insert(script.end(), {"accept", "accept"});
    Host4(script);
    StartOrFail("-XA");
    // The host's status "1" in front of the approvals: sales the batch
    // settles (a "0" makes them "P" answers, which no settlement sends).
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string golden = Golden("module4_settlement_two_sales.txt");
    ASSERT_GT(golden.size(), 100u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        ASSERT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
        if (failing.back() == "silent") RerunIsRefusedUntilTheRecordIsRemoved();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "header details trailer");
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(Host, Module4Settlement,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"decline"},
                                           std::vector<std::string>{"accept", "decline"},
                                           std::vector<std::string>{"accept", "garbage"},
                                           std::vector<std::string>{"accept", "silent"}));

}  // namespace

namespace {

// Module 4 in its capture format (the merchant's tax setting on, so the tax
// flag is set): "ST" sends the 14-character header, then for each sale its
// 112-character main record and the addendum records it announced, each a
// block of its own behind "G.96", and the trailer behind "B.99" with the
// count in 4 and the total in 8. The host checks the record numbers, the
// announced addenda and the trailer against the main records.
class Module4CaptureSettlement : public Module4Settlement {
  public:
    void SetUp() override {
        Module4Settlement::SetUp();
        platform::SetClock(&frozen_);
    }
    // The wall stands at 14 November 2023 22:30:00 while the engine's waits
    // run fast: the records carry the time to the second.
    class FrozenWall : public peers::FastClock {
      public:
        int64_t WallSeconds() override { return 1700001000; }
    };
    FrozenWall frozen_;
};

TEST_P(Module4CaptureSettlement, MainRecordsAddendaAndTrailer) {
    const std::vector<std::string>& failing = GetParam();
    std::vector<std::string> script = {"approve1:111111", "approve1:222222"};
    script.insert(script.end(), failing.begin(), failing.end());
    for (int i = 0; i < 6; ++i) script.push_back("accept");
    Host4(script, 'c');
    // The merchant's tax setting: the tax flag, so the capture format.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 17, 12, "Y"));
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string golden = Golden("module4_capture_settlement_two_sales.txt");
    ASSERT_GT(golden.size(), 250u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        ASSERT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
        if (failing.back() == "silent") RerunIsRefusedUntilTheRecordIsRemoved();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "header main D01 main D01 trailer");
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
    // The host got the account in each main record; the trace, the engine
    // log and the host message log keep no run of its digits.
    const auto kept = test::FilesKeeping(dir.path(), {kCard.substr(0, 10), kCard.substr(6)}, {CommsTraceFileName()});
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
}

// The capture format's main record holds the amount at 6-13 in eight
// places: a sale of 999,999.99, the widest a sale form takes, settles with
// every place taken (and the trailer's total in its eight), as the golden
// stream, and the host finds no deviation. An amount one cent wider
// reaches the main record only with a debit's cash back on top; it is
// refused in the header operation before anything goes
// (`Module4Batch.CaptureAmountsAtTheEdgeOfTheMainRecord`).
class Module4CaptureWidest : public Module4CaptureSettlement {};

TEST_F(Module4CaptureWidest, WidestSaleFillsTheMainRecordsAmount) {
    Host4({"approve1:111111", "accept", "accept", "accept", "accept"}, 'c');
    const std::string set = File("NORVALEX.SET");
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 17, 12, "Y"));
    // The merchant's amount limit, in whole units, above the sale.
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 17, "20000000"));
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("999999.99")).substr(0, 7), "Y111111");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(), "header main D01 trailer");
    EXPECT_EQ(Shown(Stream(0)), Shown(Golden("module4_capture_settlement_widest_sale.txt")));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(Host, Module4CaptureSettlement,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"accept", "decline"},
                                           std::vector<std::string>{"accept", "accept", "accept", "garbage"},
                                           std::vector<std::string>{"accept", "silent"}));

}  // namespace

namespace {

// Code k: the "51." records with code k's own fields (the header's count and
// total behind FS, "840", the details' status letter, sequence and card
// group, the 76-character trailer), each a block of its own. The host's
// acceptance of the trailer closes
// the batch; a refusal, a garbled answer or silence keeps it, and the rerun
// sends the golden stream.
class CodeKSettlement : public VisaSettlement, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(CodeKSettlement, FiftyOneRecordsOfCodeK) {
    const std::vector<std::string>& failing = GetParam();
    std::vector<std::string> script = {"approve:111111", "approve:222222"};
    script.insert(script.end(), failing.begin(), failing.end());
    script.insert(script.end(), {"accept", "accept", "accept", "accept"});
    Host(script, 'k');
    StartOrFail("-XA");
    ASSERT_EQ(Request(KeyedSale("75.00")).substr(0, 7), "Y111111");
    ASSERT_EQ(Request(KeyedSale("60.25")).substr(0, 7), "Y222222");
    const std::vector<BatchValues> before = Sales();
    ASSERT_EQ(before.size(), 2u);
    const std::string golden = Golden("k_settlement_two_sales.txt");
    ASSERT_GT(golden.size(), 300u);
    if (!failing.empty()) {
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        EXPECT_EQ(host_->SettleBlocks().size(), failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
        if (failing.back() == "silent") RerunIsRefusedUntilTheRecordIsRemoved();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Kinds(sent), "header detail detail trailer");
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(Host, CodeKSettlement,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"accept", "accept", "accept", "decline"},
                                           std::vector<std::string>{"accept", "garbage"},
                                           std::vector<std::string>{"accept", "accept", "silent"}));

}  // namespace

namespace {

// A purchase-card merchant (industry "3": line items at level 2) on code v:
// a sale of the Visa purchasing card brings its two line items with it in
// one request, the host approves the sale, and "ST" sends the header, the
// detail with its two purchase-card blocks, one "L@@~~" record per line
// item and the trailer. The line item's quantity, discount and unit cost
// are where the line-item record reads them (13-24, 53-64, 103-114 of the
// item text), so its total is quantity x unit cost less the discount.
const std::string kPurchaseCard = "4485000000000006";

class VisaPurchaseCardSettlement : public VisaSettlement {
  public:
    void HostPurchase(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.industryClass = 1;
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, "v", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        // Industry "3": a retail store whose purchase cards carry line items.
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 10, "3"));
        // The sale form of this store carries the purchase order and ends
        // with the line-item count; the Visa line item is the hidden
        // transaction P0.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec += "\"CREDIT\",\"C^P3\"\r\n\"S1\",\"A:C1 020000,CMN ACT EXP AMT CVV ZIP CMt CMz\"\r\n\"END\"\r\n"
               "\"CREDIT\",\"CvP3\"\r\n\"S1\",\"A:C1 54,CMN ACT EXP AMT CVV ZIP CMt CMz\"\r\n\"END\"\r\n"
               "\"ITEMS\",\"C^X\"\r\n\"L1\",\"A:P0 000000,PRD DEV QUa UOM AMP DSC VT3\"\r\n\"END\"\r\n";
        test::WriteFile(File("NORVALEX.REC"), rec);
        AddSettlementForm();
    }
    // The sale of the purchasing card with its purchase order and its line
    // items on the lines after it: product, description, quantity, unit,
    // unit cost, discount, VAT rate.
    static std::string PurchaseSale(const std::string& amount, const std::vector<std::string>& items) {
        std::string text = "\"C1\",\"<CMN>JOHN DOE\",\"" + kPurchaseCard + "\",\"3012\",\"" + amount +
                           "\",\"123\",\"62701\",\"PO-778\",\"" + std::to_string(items.size()) + "\"";
        for (const std::string& item : items) text += "\r\n" + item;
        return text;
    }
    std::vector<BatchValues> Lines() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty() || !std::filesystem::exists(name)) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true)) out.push_back(test::ClearValues(v));
        return out;
    }
};

TEST_F(VisaPurchaseCardSettlement, SaleWithTwoLineItemsSettlesWithTheGoldenStream) {
    HostPurchase({"approve:111111", "accept", "accept", "accept", "accept", "accept", "accept"});
    StartOrFail("-XA");
    const std::string answer = Request(PurchaseSale(
        "75.00", {"\"P0\",\"PRD001\",\"WIDGET\",\"2.0\",\"EA\",\"12.3456\",\"1.00\",\"\"",
                  "\"P0\",\"PRD002\",\"BOLT\",\"1.5\",\"BX\",\"2.00\",\"\",\"\""}));
    ASSERT_EQ(answer.substr(0, 7), "Y111111") << answer;
    ASSERT_EQ(Lines().size(), 3u);
    const std::string settled = Request("\"ST\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    EXPECT_EQ(Kinds(), "header detail line item line item trailer");
    const std::string golden = Golden("v_settlement_purchase_card_two_items.txt");
    ASSERT_GT(golden.size(), 600u);
    EXPECT_EQ(Shown(Stream(0)), Shown(golden));
    EXPECT_TRUE(Lines().empty());
    // The host got the account; no file the engine wrote keeps a run of its
    // digits or the verification value.
    const auto kept = test::FilesKeeping(dir.path(), {kPurchaseCard.substr(0, 10), kPurchaseCard.substr(6), "\"123\""},
                                         {CommsTraceFileName()});
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
}

// Without a purchase order on the sale form the first block's reference is
// request field 1, which on this form is the card number.
TEST_F(VisaPurchaseCardSettlement, WithoutPurchaseOrderTheReferenceIsField1) {
    HostPurchase({"approve:111111", "accept", "accept", "accept", "accept"});
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    for (size_t at; (at = rec.find(" CMt CMz")) != std::string::npos;) rec.replace(at, 8, " CMz");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XA");
    std::string sale = PurchaseSale("75.00", {"\"P0\",\"PRD001\",\"WIDGET\",\"2.0\",\"EA\",\"12.3456\",\"1.00\",\"\""});
    sale.replace(sale.find("\"PO-778\","), 9, "");
    const std::string answer = Request(sale);
    ASSERT_EQ(answer.substr(0, 7), "Y111111") << answer;
    const std::string settled = Request("\"ST\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    const auto blocks = host_->SettleBlocks();
    ASSERT_EQ(blocks.size(), 4u) << Kinds();
    const std::string detail = blocks[1].text;
    ASSERT_EQ(detail.size(), 4u + 104 + 38 + 214) << Shown(detail);
    EXPECT_EQ(detail.substr(4 + 104 + 38, 27), "1" + kPurchaseCard + std::string(9, ' ') + "1");
    const auto kept = test::FilesKeeping(dir.path(), {kPurchaseCard.substr(0, 10), kPurchaseCard.substr(6)},
                                         {CommsTraceFileName()});
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
}

}  // namespace

namespace {

// A swiped debit on code v settles with the store's credit sales: the
// mail-order fixture's debit entry is on code v (its sale "D1", host code
// "54"), the host approves it and answers its follow-up record, and "ST"
// sends the header, the debit's detail (indicators "@H@", the batch line's
// host code, the reply's host data in place of every add-on group) and the
// trailer.
const std::string kVisaDebitAccount = "4761739001010119";
const std::string kVisaDebitTrack = kVisaDebitAccount + "=2512101987654321";
const std::string kVisaPinBlock = "5EC0DE5EC0DE5EC0";

class VisaDebitSettlement : public VisaSettlement {
  public:
    // The debit entry on code v, or (code "k") the debit entry and the
    // installation's debit processor on k, whose shipped group "Dk" gives
    // the sale "D1" and its void "D2".
    void HostDebit(const std::vector<std::string>& script, char code = 'v') {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.settlement = code;
        if (code == 'k') {
            m.batch = "001";
            m.kCardType = "VI";
        }
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        ASSERT_TRUE(test::visa::UseVisaFixture(dir.path(), "mail_order"));
        ASSERT_TRUE(test::visa::UseMailOrderForms(File("NORVALEX.REC")));
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::SwitchFirstMerchant(set, std::string(1, code),
                                                    "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 8, 17, "DEBIT~" + kSettleHeader));
        if (code == 'k') {
            ASSERT_TRUE(test::fsy::SetSettingsValue(set, 8, 15, "k"));
            ASSERT_TRUE(test::fsy::SetSettingsValue(set, 8, 16, "k"));
            test::SetInstallValue(set, 12, "k");
        }
        // The settlement names the batch to settle by its letter ("BTP"):
        // the debit entry keeps a batch of its own.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        for (size_t at = rec.find("\"CREDIT\","); at != std::string::npos; at = rec.find("\"CREDIT\",", at + 1)) {
            const size_t end = rec.find("\"END\"", at);
            ASSERT_NE(end, std::string::npos);
            rec.insert(end, "\"S9\",\"A:ST SETTLEMENT,BTP\"\r\n");
        }
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    std::string Debit(const std::string& amount, const std::string& code = "D1") {
        return Request("\"" + code + "\",\"" + amount + "\",\"" + amount + "\",\"" + kVisaDebitAccount + "\",\"\",\"" +
                       kVisaDebitTrack + "\",\"" + kVisaPinBlock + "\"");
    }
};

TEST_F(VisaDebitSettlement, DebitDetailIsTheGoldenOne) {
    HostDebit({"approve:123456", "ack", "accept", "accept", "accept"});
    StartOrFail("-XA");
    const std::string answer = Debit("75.00");
    ASSERT_EQ(answer.substr(0, 7), "Y123456") << answer;
    // The settlement of the debit entry's batch (letter "D").
    const std::string settled = Request("\"ST\",\"D\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    EXPECT_EQ(Kinds(), "header detail trailer");
    const std::string golden = Golden("v_settlement_debit_sale.txt");
    ASSERT_GT(golden.size(), 250u);
    EXPECT_EQ(Shown(Stream(0)), Shown(golden));
    // The debit batch is closed; no file keeps the PIN block.
    EXPECT_FALSE(std::filesystem::exists(File("NORVALED.000")) &&
                 test::ReadFile(File("NORVALED.000")).find("\"D1\"") != std::string::npos);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.is_regular_file())
            EXPECT_EQ(test::ReadFile(e.path().string()).find(kVisaPinBlock), std::string::npos) << e.path();
}

// Code k's debit batch, settled by naming its letter (a plain "ST" walks
// the credit letters only; the debit entry's letter is in its walk for
// other processors): a sale, its void and a second sale. The voided sale
// and the void, which a settlement leaves out, go for code k by the
// module's word (operation 14), each as a "5" detail: the voided sale with
// its status letter "V" and type "5", the void with its own status and
// type; the second sale as type "1". The batch is settled and closed.
TEST_F(VisaDebitSettlement, CodeKSendsTheVoidedSaleItsVoidAndTheOtherSale) {
    HostDebit({"approve:123456", "approve:777777", "approve:222222", "accept", "accept", "accept", "accept",
               "accept"},
              'k');
    StartOrFail("-XA");
    ASSERT_EQ(Debit("75.00"), "Y123456");
    ASSERT_EQ(Debit("75.00", "D2").substr(0, 3), "YT#");
    ASSERT_EQ(Debit("60.25"), "Y222222");
    const std::string settled = Request("\"ST\",\"D\"");
    EXPECT_EQ(settled, "YSettlement APPROVED : 000000");
    EXPECT_EQ(Kinds(), "header detail detail detail trailer");
    const std::string golden = Golden("k_settlement_debit_void_and_sale.txt");
    ASSERT_GT(golden.size(), 250u);
    EXPECT_EQ(Shown(Stream(0)), Shown(golden));
    EXPECT_FALSE(std::filesystem::exists(File("NORVALED.000")) &&
                 test::ReadFile(File("NORVALED.000")).find("\"D1\"") != std::string::npos);
}

// A host that answers every block of code k's settlement with its
// acceptance word, the header and details that more blocks follow as well:
// each such answer only takes its block, the details and the trailer still
// go, and the answer to the trailer alone settles the batch or keeps it.
struct KEveryBlockCase {
    const char* name;
    const char* trailer;  // the host's answer to the trailer
    bool settled;
};

class VisaDebitSettlementEveryBlock : public VisaDebitSettlement,
                                      public ::testing::WithParamInterface<KEveryBlockCase> {};

TEST_P(VisaDebitSettlementEveryBlock, CodeKSendsEveryBlockWhenTheHostAnswersEachOne) {
    const KEveryBlockCase& c = GetParam();
    HostDebit({"approve:123456", "approve:222222", "acceptall", "acceptall", "acceptall", c.trailer}, 'k');
    StartOrFail("-XA");
    ASSERT_EQ(Debit("75.00"), "Y123456");
    ASSERT_EQ(Debit("60.25"), "Y222222");
    const std::string answer = Request("\"ST\",\"D\"");
    EXPECT_EQ(Kinds(), "header detail detail trailer");
    const bool kept = std::filesystem::exists(File("NORVALED.000")) &&
                      test::ReadFile(File("NORVALED.000")).find("\"D1\"") != std::string::npos;
    if (c.settled) {
        EXPECT_EQ(answer, "YSettlement APPROVED : 000000");
        EXPECT_FALSE(kept);
    } else {
        EXPECT_EQ(answer.substr(0, 1), "N") << answer;
        EXPECT_TRUE(kept);
    }
}

const KEveryBlockCase kKEveryBlockCases[] = {
    {"trailer_accepted", "acceptall", true},
    {"trailer_declined", "decline", false},
};
INSTANTIATE_TEST_SUITE_P(Host, VisaDebitSettlementEveryBlock, ::testing::ValuesIn(kKEveryBlockCases),
                         [](const ::testing::TestParamInfo<KEveryBlockCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A purchase-card merchant (industry "3": line items at level 2) on
// processor 4, which makes its settlement the capture format: a purchasing
// card's sale brings its two line items with it in one request, the host
// approves it, and "ST" sends the header, the sale's main record, its
// purchase-card records, one record per line item and the trailer, each a
// block of its own. A MasterCard (the second card entry) sends MP1 and MP2
// records, a Visa card VP1, VP2 and VP3 records; the customer code, the
// postal codes, the merchant's option text and state and the line items'
// quantity, unit cost, tax and discount stand where the host's tables read
// them, and the host recomputes each Visa line's total.
struct Module4PurchaseCase {
    const char* name;
    const char* card;
    std::vector<std::string> items;
    const char* kinds;
    const char* golden;
    std::vector<std::string> failing;  // the host's answers to a first settlement that fails
};

const Module4PurchaseCase kModule4PurchaseCases[] = {
    {"MasterCard", "5555000000000008",
     {"\"P1\",\"PRD001\",\"WIDGET\",\"2.0\",\"EA\",\"12.3456\",\"8.25\",\"1.00\",\"1.02\"",
      "\"P1\",\"PRD002\",\"BOLT\",\"1.5\",\"BX\",\"2.00\",\"\",\"\",\"\""},
     "header main MP1 MP2 MP2 trailer", "module4_settlement_mastercard_purchase_two_items.txt", {}},
    {"MasterCardAfterARefusedLineItem", "5555000000000008",
     {"\"P1\",\"PRD001\",\"WIDGET\",\"2.0\",\"EA\",\"12.3456\",\"8.25\",\"1.00\",\"1.02\"",
      "\"P1\",\"PRD002\",\"BOLT\",\"1.5\",\"BX\",\"2.00\",\"\",\"\",\"\""},
     "header main MP1 MP2 MP2 trailer", "module4_settlement_mastercard_purchase_two_items.txt",
     {"accept", "accept", "accept", "decline"}},
    {"Visa", "4485000000000006",
     {"\"P0\",\"COMM0001\",\"WIDGET\",\"PRD001\",\"2.0\",\"EACH\",\"12.3456\",\"1.02\",\"8.25\",\"1.00\"",
      "\"P0\",\"COMM0002\",\"BOLT\",\"PRD002\",\"1.5\",\"BOX\",\"2.00\",\"\",\"\",\"\""},
     "header main VP1 VP2 VP3 VP3 trailer", "module4_settlement_visa_purchase_two_items.txt", {}},
    {"VisaAfterAGarbledAnswer", "4485000000000006",
     {"\"P0\",\"COMM0001\",\"WIDGET\",\"PRD001\",\"2.0\",\"EACH\",\"12.3456\",\"1.02\",\"8.25\",\"1.00\"",
      "\"P0\",\"COMM0002\",\"BOLT\",\"PRD002\",\"1.5\",\"BOX\",\"2.00\",\"\",\"\",\"\""},
     "header main VP1 VP2 VP3 VP3 trailer", "module4_settlement_visa_purchase_two_items.txt",
     {"accept", "accept", "garbage"}},
};

void PrintTo(const Module4PurchaseCase& c, std::ostream* os) { *os << c.name; }

class Module4PurchaseCard : public VisaSettlement, public ::testing::WithParamInterface<Module4PurchaseCase> {
  public:
    void SetUp() override {
        VisaSettlement::SetUp();
        platform::SetClock(&frozen_);
    }
    void HostPurchase(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.industryClass = 1;
        m.family = '4';
        m.settlement = 'c';
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, "4", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        // The MasterCard entry goes to the same host with the same setup.
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 15, "4"));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 16, "4"));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 17, "MASTERCARD~" + kSettleHeader));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 18, test::visa::kSetup));
        // Industry "3": a retail store whose purchase cards carry line items.
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 10, "3"));
        // The sale form carries the tax, the customer code, the destination
        // postal code, the purchase order and the line-item count, the
        // module's main record reads it one field before the last; the last
        // field takes the number of line items the engine collected. The
        // line items are the hidden transactions P0 (Visa) and P1
        // (MasterCard), each laid out the way the module's line-item
        // records read them.
        // The shipped installation group carries a MasterCard line item of
        // the retail layout; this store's own layout takes its place.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string shippedItem = "\"L2\",\"A:P1 000000,PRD DEV QUa UOM AMP\"\r\n";
        const std::size_t at = rec.find(shippedItem);
        ASSERT_NE(at, std::string::npos);
        rec.erase(at, shippedItem.size());
        const std::string sale = "\"S1\",\"A:C1 11,CMN ACT EXP AMT CVV ZIP CMX CMW CMZ CMt CMz LIt\"\r\n";
        rec += "\"CREDIT\",\"C^P3\"\r\n" + sale + "\"END\"\r\n\"CREDIT\",\"C4P3\"\r\n" + sale + "\"END\"\r\n" +
               "\"ITEMS\",\"C^X\"\r\n\"L1\",\"A:P0 000000,FBC DEV PRD QUa UoM AMP Vt2 Va2 DSC\"\r\n"
               "\"L2\",\"A:P1 000000,PRD DEV QUa UOM AMP VT3 DSC Vt2\"\r\n\"END\"\r\n";
        test::WriteFile(File("NORVALEX.REC"), rec);
        AddSettlementForm();
    }
    // The sale: name, card, expiry, 75.00, verification value, postal code,
    // tax 5.37, customer code, destination postal code, purchase order and
    // the number of line items; the line items on the lines after it.
    static std::string PurchaseSale(const std::string& card, const std::vector<std::string>& items) {
        std::string text = "\"C1\",\"<CMN>JOHN DOE\",\"" + card +
                           "\",\"3012\",\"75.00\",\"123\",\"62701\",\"5.37\",\"CUST-4417\",\"60601\",\"PO-778\",\"" +
                           std::to_string(items.size()) + "\",\"\"";
        for (const std::string& item : items) text += "\r\n" + item;
        return text;
    }
    class FrozenWall : public peers::FastClock {
      public:
        int64_t WallSeconds() override { return 1700001000; }
    };
    FrozenWall frozen_;
};

TEST_P(Module4PurchaseCard, SaleWithTwoLineItemsSettlesWithTheGoldenStream) {
    const Module4PurchaseCase& c = GetParam();
    std::vector<std::string> script = {"approve1:111111"};
    script.insert(script.end(), c.failing.begin(), c.failing.end());
    for (int i = 0; i < 7; ++i) script.push_back("accept");
    HostPurchase(script);
    StartOrFail("-XA");
    const std::string answer = Request(PurchaseSale(c.card, c.items));
    ASSERT_EQ(answer.substr(0, 7), "Y111111") << answer;
    const std::string golden = Golden(c.golden);
    ASSERT_GT(golden.size(), 400u);
    if (!c.failing.empty()) {
        // A refused or garbled answer to any record answers "N" and keeps
        // the sale and its line items as they were.
        const std::vector<BatchValues> before = Sales();
        ASSERT_EQ(before.size(), 1u);
        const std::string failed = Request("\"ST\"");
        EXPECT_EQ(failed.substr(0, 1), "N") << failed;
        ASSERT_EQ(host_->SettleBlocks().size(), c.failing.size()) << Kinds();
        EXPECT_EQ(Sales(), before);
    }
    const size_t sent = host_->SettleBlocks().size();
    const std::string settled = Request("\"ST\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    // The rerun sends each record once.
    EXPECT_EQ(Kinds(sent), c.kinds);
    EXPECT_EQ(Shown(Stream(sent)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
    // The host got the account; no file the engine wrote keeps a run of its
    // digits or the verification value.
    const std::string card = c.card;
    const auto kept = test::FilesKeeping(dir.path(), {card.substr(0, 10), card.substr(6), "\"123\""},
                                         {CommsTraceFileName()});
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
}

INSTANTIATE_TEST_SUITE_P(Cards, Module4PurchaseCard, ::testing::ValuesIn(kModule4PurchaseCases),
                         [](const ::testing::TestParamInfo<Module4PurchaseCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A hotel (industry "H", class 5) and a limousine service (industry "L",
// class 8) on code v: their sale form carries the tip after the amount, so
// the tip never enters the authorization (the amount ends its field walk)
// but each detail carries it as the extra amount, and the trailer carries
// the sum of the batch's extra amounts at 38-53.
struct VisaClassCase {
    const char* name;
    const char* industry;  // the setup's industry letter
    int32_t cls;           // the class the host expects
    const char* golden;
    const char* kinds;
};

class VisaClassSettlement : public VisaSettlement, public ::testing::WithParamInterface<VisaClassCase> {
  public:
    void HostClass(const VisaClassCase& c, const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kSettleHeader;
        m.setup = test::visa::kSetup;
        m.industryClass = c.cls;
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->ServeTcp();
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::visa::UseVisaProcessor(set, "v", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kSettleHeader));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, 2, 10, c.industry));
        AddSettlementForm();
    }
    // A keyed sale of the form "CMN ACT EXP AMT TIP CVV ZIP".
    static std::string TipSale(const std::string& amount, const std::string& tip) {
        return "\"C1\",\"<CMN>JOHN DOE\",\"" + kCard + "\",\"3012\",\"" + amount + "\",\"" + tip + "\",\"123\",\"62701\"";
    }
};

TEST_P(VisaClassSettlement, TipsBecomeTheDetailsExtraAmountsAndTheirSumTheTrailers) {
    const VisaClassCase& c = GetParam();
    HostClass(c, {"approve:111111", "approve:222222", "approve:333333", "accept", "accept", "accept", "accept",
                  "accept", "accept", "accept", "accept"});
    StartOrFail("-XA");
    const struct {
        const char *amount, *tip, *approval;
    } sales[] = {{"75.00", "1.00", "Y111111"}, {"50.00", "2.50", "Y222222"}, {"60.25", "", "Y333333"}};
    for (const auto& sale : sales) {
        const std::string a = Request(TipSale(sale.amount, sale.tip));
        ASSERT_EQ(a.substr(0, 7), sale.approval) << a << "\n" << Deviations() << Shown(host_->Received());
    }
    ASSERT_EQ(Sales().size(), 3u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(Kinds(), c.kinds) << answer;
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    const auto blocks = host_->SettleBlocks();
    ASSERT_FALSE(blocks.empty());
    // The header's length by class, behind the block prefix.
    EXPECT_EQ(blocks.front().text.size(), 4u + (c.cls == 8 ? 94 : 83));
    // The trailer: 350 at 38-53.
    EXPECT_EQ(blocks.back().text.substr(4 + 37, 16), "0000000000000350");
    const std::string golden = Golden(c.golden);
    ASSERT_GT(golden.size(), 300u);
    EXPECT_EQ(Shown(Stream(0)), Shown(golden));
    EXPECT_TRUE(Sales().empty());
}

// Small sales on the tipped form. A sale of 10.25 with the tip left empty is
// under the card range's floor limit and has no extra amount: it is approved
// here, with the locally made reply read as a host's (the approval code is
// the first six letters of the local approval's text), and nothing goes to
// the host. With a tip the sale goes to the host for its amount alone. Both
// are in the batch, and the settlement carries both details and the tip in
// the trailer's 38-53.
TEST_P(VisaClassSettlement, SmallSalesOnTheTippedFormAreApprovedAndSettled) {
    const VisaClassCase& c = GetParam();
    HostClass(c, {"approve:444444", "accept", "accept", "accept", "accept", "accept", "accept"});
    StartOrFail("-XA");
    const struct {
        const char *amount, *tip;
        const char* answer;  // the whole answer, or its first 7 characters when sent
        bool sent;
    } sales[] = {
        {"10.25", "", "YOFFLIN000000OFFLIN", false},
        {"10.25", "1.00", "Y444444", true},
    };
    for (const auto& sale : sales) {
        SCOPED_TRACE(std::string(sale.amount) + " tip '" + sale.tip + "'");
        const size_t before = host_->Requests().size();
        const std::string a = Request(TipSale(sale.amount, sale.tip));
        if (sale.sent) {
            EXPECT_EQ(a.substr(0, 7), sale.answer) << Shown(a) << "\n" << Deviations();
            const auto requests = host_->Requests();
            ASSERT_EQ(requests.size(), before + 1);
            // The tip stays out of the authorization.
            EXPECT_EQ(requests.back().amount, "1025");
        } else {
            EXPECT_EQ(a, sale.answer) << Shown(a);
            EXPECT_EQ(host_->Requests().size(), before);
        }
    }
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(Kinds(), "header detail detail trailer") << answer;
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    const auto blocks = host_->SettleBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().text.substr(4 + 37, 16), "0000000000000100");
    // The sale approved here: response code "00" at 39-40, the local code
    // at 41-46 and no transaction identifier of the host's at 58-72; the
    // host's one for the sale it approved.
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].text.substr(4 + 38, 8), "00OFFLIN");
    EXPECT_EQ(blocks[1].text.substr(4 + 57, 15), std::string(15, '0'));
    EXPECT_EQ(blocks[2].text.substr(4 + 38, 8), "00444444");
    EXPECT_TRUE(Sales().empty());
}

const VisaClassCase kVisaClassCases[] = {
    {"Lodging", "H", 5, "v_settlement_lodging_three_tips.txt", "header detail detail detail trailer"},
    {"Limousine", "L", 8, "v_settlement_limousine_three_tips.txt", "header detail detail detail trailer"},
};

INSTANTIATE_TEST_SUITE_P(ByIndustry, VisaClassSettlement, ::testing::ValuesIn(kVisaClassCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The store's MasterCard entry (merchant 1) on the same code and host as its
// Visa entry: a keyed MasterCard sale is approved with the host's PS2000
// data and settled by the entry's letter ("M"). The credit side kept the
// text in its natural order, and the detail sends the transaction
// identifier and validation code as the host gave them: code v in its "D@"
// detail, code V in its "JG" detail (goldens by code).
struct MasterCardCase {
    char code;
    const char* golden;
};

void PrintTo(const MasterCardCase& c, std::ostream* os) { *os << c.code; }

class MerchantOneSettlement : public VisaSettlement, public ::testing::WithParamInterface<MasterCardCase> {};

TEST_P(MerchantOneSettlement, MasterCardSaleSendsThePs2000DataInItsNaturalOrder) {
    const MasterCardCase& c = GetParam();
    Host({"approve:111111", "accept", "accept", "accept", "accept"}, c.code);
    const std::string set = File("NORVALEX.SET");
    const std::string code(1, c.code);
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 15, code));
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 16, code));
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 17, "MASTERCARD~" + kSettleHeader));
    ASSERT_TRUE(test::fsy::SetSettingsValue(set, 4, 18, test::visa::kSetup));
    // The settlement names the entry to settle by its letter.
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string form = "A:ST SETTLEMENT\"";
    for (size_t at; (at = rec.find(form)) != std::string::npos;)
        rec.replace(at, form.size(), "A:ST SETTLEMENT,BTP\"");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XA");
    const std::string answer =
        Request("\"C1\",\"<CMN>JOHN DOE\",\"5555555555554444\",\"3012\",\"75.00\",\"123\",\"62701\"");
    ASSERT_EQ(answer.substr(0, 7), "Y111111") << answer;
    const std::string settled = Request("\"ST\",\"M\"");
    EXPECT_EQ(settled.substr(0, 1), "Y") << settled;
    EXPECT_EQ(Kinds(), "header detail trailer");
    const std::string golden = Golden(c.golden);
    ASSERT_GT(golden.size(), 200u);
    EXPECT_EQ(Shown(Stream(0)), Shown(golden));
}

INSTANTIATE_TEST_SUITE_P(Codes, MerchantOneSettlement,
                         ::testing::Values(MasterCardCase{'v', "v_settlement_mastercard_sale.txt"},
                                           MasterCardCase{'V', "V_settlement_mastercard_sale.txt"}),
                         [](const auto& info) { return info.param.code == 'v' ? "v" : "BigV"; });

}  // namespace
