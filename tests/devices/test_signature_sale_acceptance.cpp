// Sales with a signature pad, the way a shop makes them: "I1" in live mode on
// the demonstration directory, the settings' device line naming the
// signature pad on COM3 (the simulator on a pseudo-terminal) and the host
// link the ISO 8583 card host of the peers on loopback TCP; each sale through
// D32NXProcess. After the host's approval the answer step asks the pad for
// the signature. Each approved sale stands in the batch once, under a record
// key of its own: a reprint or an update by key finds that sale and no other.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "peers/fast_clock.h"
#include "peers/pty_pair.h"
#include "peers/signature_pad_sim.h"
#include "support/iso_host_engine.h"
#include "support/settings_lines.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

// A signature the pad hands over: the device's four leading characters, a
// block head (one point word after the start, at 100, 100) and the word.
std::string PadSignature() {
    return std::string("SIG1") + std::string{0, 2, 100, 0, 100, 0} + std::string{1, 0x10, 0};
}

struct SignaturePadCase {
    const char* name;
    const char* kind;    // the device line's kind of auxiliary device
    bool asksSignature;  // the pad is asked for the signature it holds
};

// The card host and the signature pad on COM3 (the simulator on a
// pseudo-terminal), the settings naming both.
class PadAndHost : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return clock_; }

  protected:
    void PreparePadAndHost(const std::string& kind) {
        ::setenv("NVX_COM3", padLine_.slavePath().c_str(), 1);
        pad_ = std::make_unique<peers::SignaturePadSim>(padLine_.master());
        pad_->SetSignature(PadSignature());
        StartHost(peers::IsoHostOptions{"default", -1, "raw", "", {"approve"}});
        // The host link as StartHost leaves it, with the pad's port and kind
        // (values 13 and 14 of the device line).
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                              R"(","","N","2","","","N","0","0","N","","N","N","COM3",")" + kind +
                              R"(","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        IsoHostEngine::TearDown();
        pad_.reset();
        ::unsetenv("NVX_COM3");
    }

    peers::FastClock clock_{10};
    peers::PtyPair padLine_;
    std::unique_ptr<peers::SignaturePadSim> pad_;
};

class SignaturePadSale : public PadAndHost,
                         public ::testing::WithParamInterface<SignaturePadCase> {
  protected:
    void SetUp() override {
        IsoHostEngine::SetUp();
        PreparePadAndHost(GetParam().kind);
        StartOrFail("");
        ASSERT_EQ(ProcFetchNum(SerDevType), std::atoi(GetParam().kind));
        ASSERT_NE(ProcFetchNum(SerDevStatus), 0) << "the pad did not start";
    }

    // A keyed sale through D32NXProcess, approved by the host.
    void Sell(const std::string& amount) {
        const std::string answer =
            Request("\"C1\",\"4111111111111111\",\"1230\",\"" + amount + "\"");
        EXPECT_EQ(answer.substr(0, 1), "Y") << amount << ": " << answer;
    }

    // The open batch holds each sale of the amounts once, each under a
    // record key that no other record has.
    void ExpectEachSaleOnceUnderItsOwnKey(const std::vector<std::string>& amounts) {
        std::multimap<std::string, std::string> sales;  // amount by record key
        BatchFileReader reader(ProcFetch(BatchFileName));
        BatchValues v;
        while (reader.Next(v, true)) {
            if (v.size() < static_cast<size_t>(kBatchRecordValues) || v[0] != "C1") continue;
            // The receipt value: "<", the marker, ">", the record key.
            const std::string& receipt = v[kBatchMainValues + 4];
            ASSERT_GE(receipt.size(), 12u) << receipt;
            sales.emplace(receipt.substr(5, 7), v[3]);
        }
        std::vector<std::string> stored;
        for (const auto& [key, amount] : sales) {
            EXPECT_EQ(sales.count(key), 1u) << "record key " << key << " stands for " << amount;
            EXPECT_NE(key, "       ") << amount;
            stored.push_back(amount);
        }
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, amounts);
    }
};

TEST_P(SignaturePadSale, EachSaleIsStoredOnceUnderARecordKeyOfItsOwn) {
    const std::vector<std::string> amounts{"75.00", "85.00", "95.00"};
    for (const std::string& amount : amounts) Sell(amount);
    EXPECT_EQ(Types(), (std::vector<std::string>{"0100", "0100", "0100"}));
    ExpectEachSaleOnceUnderItsOwnKey(amounts);
    // The pad was asked for each sale's signature (its download request),
    // or, streaming the pen live, never.
    size_t asked = 0;
    for (const std::string& frame : pad_->Frames()) asked += frame == "\x02";
    EXPECT_EQ(asked, GetParam().asksSignature ? amounts.size() : 0u);
}

// A receipt block in hand as the answer comes (a module may leave one; none
// of the shipped ones does) once had the exchange leave the record to the
// answer step, after the signature. The module here is the demonstration's,
// leaving a collected block behind once the message is prepared. The record
// is stored by the exchange before the signature, once, under a key of its
// own: never under the key of the sale stored before it.
ProcessorModule gIsoModule = nullptr;
void IsoModuleLeavingAReceiptBlock() {
    gIsoModule();
    if (ProcFetchNum(OpCode) == ModuleOp::ExchangePreparation)
        ProcStore("RECEIPT LINES COLLECTED FOR THE PAD", ReceiptBlock);
}

class SignaturePadSaleWithAReceiptBlock : public SignaturePadSale {
  protected:
    void TearDown() override {
        if (gIsoModule != nullptr) RegisterProcessorModule('^', gIsoModule);
        gIsoModule = nullptr;
        SignaturePadSale::TearDown();
    }
};

TEST_P(SignaturePadSaleWithAReceiptBlock, IsStoredBeforeTheSignatureUnderAKeyOfItsOwn) {
    // The first sale as usual, stored by the exchange.
    Sell("75.00");
    gIsoModule = RegisterProcessorModule('^', &IsoModuleLeavingAReceiptBlock);
    ASSERT_NE(gIsoModule, nullptr);
    Sell("85.00");
    Sell("95.00");
    ExpectEachSaleOnceUnderItsOwnKey({"75.00", "85.00", "95.00"});
}

const SignaturePadCase kSignaturePads[] = {{"collecting", "1", true}, {"live_pen", "3", false}};
std::string SignaturePadName(const ::testing::TestParamInfo<SignaturePadCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(Pads, SignaturePadSale, ::testing::ValuesIn(kSignaturePads),
                         SignaturePadName);
INSTANTIATE_TEST_SUITE_P(Pads, SignaturePadSaleWithAReceiptBlock, ::testing::ValuesIn(kSignaturePads),
                         SignaturePadName);

// A till killed while the pad holds the sale's signature (a customer may
// take a minute to sign): the sale the host approved stands in the batch
// once, as it was stored before the pad was asked, and the next start
// finds nothing to reverse. Written after the signature, the record went
// with the till while the host held the cardholder's money.
class SignatureKilled : public PadAndHost {
  protected:
    void SetUp() override {
        IsoHostEngine::SetUp();
        PreparePadAndHost("1");
    }
    void TearDown() override {
        floor_.reset();
        PadAndHost::TearDown();
    }
    // How many sales of the amount the open batch holds.
    int Stored(const std::string& amount) {
        int n = 0;
        BatchFileReader reader("NORVALEV.000", File("NORVALEV.000"));
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() >= static_cast<size_t>(kBatchRecordValues) && v[0] == "C1" && v[3] == amount)
                ++n;
        return n;
    }

    std::unique_ptr<test::TillFloor> floor_;
};

TEST_F(SignatureKilled, TheApprovalStandsOnceAndNothingIsReversed) {
    floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), "host.log");
    test::Till& till = floor_->Start();
    ASSERT_FALSE(HasFailure());
    const pid_t pid = till.pid;
    std::atomic<bool> asked{false};
    pad_->SetOnSignatureRequest([&asked, pid] {
        asked = true;
        ::kill(pid, SIGKILL);
    });
    till.Send("\"C1\",\"4111111111111111\",\"1230\",\"75.00\"");
    // The kill ends the till's pipe, which wakes the wait.
    floor_->Await([&] { return asked.load() || !till.answers.empty(); });
    ASSERT_TRUE(asked.load()) << "the pad was never asked for the signature";
    floor_->Kill(till);
    pad_->SetOnSignatureRequest(nullptr);
    EXPECT_TRUE(till.answers.empty()) << "answered before the signature: " << till.answers.front();
    floor_->Start();
    EXPECT_EQ(Types(), std::vector<std::string>{"0100"});
    EXPECT_EQ(Stored("75.00"), 1);
}

}  // namespace
