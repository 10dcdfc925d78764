// A debit sale the way a caller sends it: a working directory made of the
// shipped data and the demonstration directory, with a debit merchant (its
// processor a module of the test) and a PIN pad on a pseudo-terminal in the
// settings, started with "I1" and sent through D32NXProcess. The customer
// swipes the card on the pad's prompt and keys the PIN; the pad's enciphered
// PIN block goes to the host in the debit processor's message and nowhere
// else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/tagged_fields.h"
#include "devices/aux_device_state.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "peers/tcp_host.h"
#include "platform/files.h"
#include "support/damaged_counter.h"
#include "support/fake_processor.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

constexpr int32_t kDebitProcessor = 'E';
constexpr int32_t kInstallProcessor = '^';
constexpr int32_t kOpFormatField = 1;
constexpr int32_t kOpCommsSetup = 36;
const std::string kFs(1, '\x1c');
const std::string kPinEntryAcceptanceAccount = "4761739001010119";
const std::string kDiscretionary = "987654321";
const std::string kTrack = ";" + kPinEntryAcceptanceAccount + "=2512101" + kDiscretionary + "?";

class PinEntryAcceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The peers answer in real time; the engine's waits run ten times
        // faster than the wall.
        platform::SetClock(&fast);
        ::setenv("NVX_COM2", padLine.slavePath().c_str(), 1);
        test::FakeProcessor::Current() = &module;
        previousModule = RegisterProcessorModule(kDebitProcessor, &test::FakeProcessor::Entry);
        // The installation's own processor (the demonstration's) checks the
        // card type of every sale; the test's module stands for it too.
        previousInstallModule = RegisterProcessorModule(kInstallProcessor, &test::FakeProcessor::Entry);
        module.handler = [this](int32_t op) { Answer(op); };
        host.Start();
        // A debit merchant: processor "E" on entry 5 with its sale form, the
        // amount its only field.
        test::SetInstallValue(File("NORVALEX.SET"), 12, "E");
        test::ReplaceLine(
            File("NORVALEX.SET"), 8,
            R"("DEBIT","","0","","","0","","","0","","","0","","","","E","E","","","","","")");
        test::WriteFile(File("NORVALEX.REC"),
                        test::ReadFile(File("NORVALEX.REC")) +
                            "\"DEBIT\",\"DE\"\r\n\"D1\",\"A:D1 DEBIT SALE,AMT\"\r\n"
                            "\"END\"\r\n");
    }
    void TearDown() override {
        host.Stop();
        StopCloserThread();
        closecom();
        RegisterProcessorModule(kInstallProcessor, previousInstallModule);
        RegisterProcessorModule(kDebitProcessor, previousModule);
        test::FakeProcessor::Current() = nullptr;
        StartedEngine::TearDown();
    }
    // The device line: the loopback host, and the PIN pad (type letter
    // padType) on COM2.
    void SetDeviceLine(const std::string& padType) {
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host.port()) +
                              R"(","","N","10","","","N","0","0","N","COM2",")" + padType +
                              R"(","N","","0","3 5","0","0","0","0","0")");
    }
    // The debit processor of the test: eight data bits and no redial on the
    // TCP link; its message ends with the PIN block of the request.
    void Answer(int32_t op) {
        if (op == kOpCommsSetup) {
            ProcStore("0", ResultText);
            ProcStoreNum(0, SessionRedialLimit);
            ProcStoreNum(0, SessionReusedLineWait);
        } else if (op == kOpFormatField && ProcFetchNum(FieldIndex) == -2) {
            sentBlock = GetField(ProcFetchNum(FieldCount) + 4);
            ProcStore(sentBlock, FieldText);
        }
    }
    // Whether the files keep what they must not: the PIN block nowhere;
    // the account only in the open batch, which keeps every card's (to
    // settle and to find the sale again), and never the rest of the track.
    void ExpectNothingKept(const std::string& block) {
        EXPECT_FALSE(FilesHolding("Processor:").empty()) << "the log was not written";
        EXPECT_FALSE(FilesHolding("\"D1\"").empty()) << "the sale was not stored";
        EXPECT_EQ(FilesHolding(block), std::vector<std::string>{})
            << "the PIN block reached a file";
        for (const std::string& name : FilesHolding(kPinEntryAcceptanceAccount))
            EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".000") == 0)
                << name << " holds the account";
        EXPECT_EQ(FilesHolding(kDiscretionary), std::vector<std::string>{})
            << "the track reached a file";
    }
    // The files of the working directory (batches, log and trace among
    // them) that hold the text.
    std::vector<std::string> FilesHolding(const std::string& text) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            if (platform::ReadWholeFile(e.path().string()).value_or("").find(text) !=
                std::string::npos)
                names.push_back(e.path().filename().string());
        }
        return names;
    }

    peers::FastClock fast{10};
    peers::PtyPair padLine;
    peers::PinPadSim pad{padLine.master()};
    test::FakeProcessor module;
    ProcessorModule previousModule = nullptr;
    ProcessorModule previousInstallModule = nullptr;
    std::string sentBlock;
    peers::BlockHost blocks;
    peers::TcpHost host{[this](const std::string& in) { return blocks.Feed(in); }};
};

// Live, the sale goes to the loopback host; in training the same road ends
// at the engine's own answer, with the processor's message still built.
struct SaleMode {
    const char* switches;
    bool live;
};

class PinEntrySale : public PinEntryAcceptance, public ::testing::WithParamInterface<SaleMode> {};

TEST_P(PinEntrySale, ThePadsPinBlockGoesInTheRequestAndNowhereElse) {
    SetDeviceLine("Y");
    peers::PinPadSim::Options o;
    o.cardOnPrompt = kTrack.substr(1, kTrack.size() - 2);
    pad.SetOptions(o);
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 424242"));
    StartOrFail(GetParam().switches);
    const std::string answer = Request(R"("D1","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;

    // The pad was asked for the PIN of the swiped card, with the entry's
    // working key and the sale's total.
    const std::vector<std::string> packets = pad.Packets();
    const std::string workingKey = MessageText(550);
    EXPECT_NE(std::find(packets.begin(), packets.end(),
                        "70." + kPinEntryAcceptanceAccount + kFs + workingKey + "75.00"),
              packets.end())
        << "no PIN request for the swiped card";

    // The request carried the pad's block: the format 0 block of the test
    // PIN and the account, enciphered under the working key.
    const std::string clearKey =
        peers::ClearWorkingKey(peers::PinPadKeys::Test().master[0], workingKey);
    EXPECT_EQ(peers::TdesEcb(peers::SingleAsTriple(clearKey), sentBlock, false),
              peers::Format0PinBlock("1234", kPinEntryAcceptanceAccount));
    if (GetParam().live) {
        ASSERT_EQ(blocks.Frames().size(), 1u);
        const std::string frame = blocks.Frames()[0];
        EXPECT_EQ(frame.substr(frame.size() - sentBlock.size()), sentBlock) << frame;
    } else {
        EXPECT_EQ(host.Accepted(), 0);
    }
    ExpectNothingKept(sentBlock);
}

INSTANTIATE_TEST_SUITE_P(Modes, PinEntrySale,
                         ::testing::Values(SaleMode{"-XL", true}, SaleMode{"-DT -XL", false}),
                         [](const auto& info) {
                             return std::string(info.param.live ? "Live" : "Training");
                         });

// A debit merchant of processor y: the PIN is asked under the key y's
// terminal identifier names ("08" and the first digit of the next number of
// the merchant's counter, then sixteen "0" as the entry's key). That counter
// made unreadable, the identifier names no key: no PIN is asked for and the
// host sees nothing; put right, the next sale asks under the counter's key.
TEST_F(PinEntryAcceptance, NoPinIsAskedUnderAKeyTheCounterCannotName) {
    const ProcessorModule previousY = RegisterProcessorModule('y', &test::FakeProcessor::Entry);
    test::ReplaceLine(
        File("NORVALEX.SET"), 8,
        R"("DEBIT","","0","","","0","","","0","","","0","","","","y","y","","","","","")");
    SetDeviceLine("Y");
    peers::PinPadSim::Options o;
    o.cardOnPrompt = kTrack.substr(1, kTrack.size() - 2);
    pad.SetOptions(o);
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 424242"));
    StartOrFail("-XL");
    const std::string counter = File(test::SeqFileName(MidText(ProcFetch(MerchantLetters), 6, 1)));
    test::WriteFile(counter, "\"100041\"\r\n\"\"\r\n");
    const std::string pinRequest =
        "70." + kPinEntryAcceptanceAccount + kFs + std::string(16, '0') + "75.00";
    const auto asked = [this, &pinRequest]() {
        const std::vector<std::string> packets = pad.Packets();
        return std::count(packets.begin(), packets.end(), pinRequest);
    };
    {
        test::DamagedCounter damaged(counter, test::CounterDamage::Directory);
        const std::string answer = Request(R"("D1","75.00")");
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_EQ(asked(), 0) << "a PIN was asked for";
        EXPECT_TRUE(blocks.Frames().empty()) << "the host was sent the sale";
    }
    const std::string answer = Request(R"("D1","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(asked(), 1);
    // The key selection, behind its lead byte.
    const std::vector<std::string> packets = pad.Packets();
    EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [](const std::string& p) {
        return p.size() >= 3 && p.compare(p.size() - 3, 3, "081") == 0;
    }));
    EXPECT_EQ(blocks.Frames().size(), 1u);
    RegisterProcessorModule('y', previousY);
}

// A caller with a PIN pad of its own (the graphical program) sends the total,
// the account, the track and its pad's PIN block behind the form: the card
// is taken from the request and the engine's pad is not asked.
TEST_F(PinEntryAcceptance, ACallersOwnPinBlockGoesWithoutAskingThePad) {
    SetDeviceLine("Y");
    const std::string block = "5EC0DE5EC0DE5EC0";
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 515151"));
    StartOrFail("-XL");
    const std::string answer =
        Request("\"D1\",\"75.00\",\"75.00\",\"" + kPinEntryAcceptanceAccount + "\",\"\",\"" +
                kTrack.substr(1, kTrack.size() - 2) + "\",\"" + block + "\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(sentBlock, block);
    ASSERT_EQ(blocks.Frames().size(), 1u);
    // The pad shows the answer, but is never asked for a card or a PIN.
    for (const std::string& packet : pad.Packets()) {
        EXPECT_NE(packet.substr(0, 2), "70") << "a PIN request";
        EXPECT_NE(packet, "Q40") << "the card reader was armed";
    }
    ExpectNothingKept(block);
}

// A signature kept from an earlier sale (its receipt never printed) is
// forgotten as the next transaction starts, so that sale's receipt cannot
// show the earlier customer's signature.
TEST_F(PinEntryAcceptance, ANewSaleForgetsTheKeptSignature) {
    SetDeviceLine("Y");
    peers::PinPadSim::Options o;
    o.cardOnPrompt = kTrack.substr(1, kTrack.size() - 2);
    pad.SetOptions(o);
    StartOrFail("-DT -XL");
    const std::string earlier = "SIG1 an earlier customer";
    AuxDevice().signature = earlier;
    const std::string answer = Request(R"("D1","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(AuxDevice().signature, earlier);
    EXPECT_TRUE(AuxDevice().signature.empty());
}

// A merchant whose designation letter is "S" (slot 204 at -2) has the
// answer shown with the card in front of it. On the customer's pad the card
// number is masked to its last four digits and the expiry does not appear.
TEST_F(PinEntryAcceptance, AnswerOnThePadNamesTheCardByItsLastFourDigitsOnly) {
    SetDeviceLine("Y");
    test::ReplaceLine(
        File("NORVALEX.SET"), 2,
        R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","S","0","R","0","N","N","","0","N","9999","N","Y","","N","N","N","N")");
    StartOrFail("-DT -XL");
    ASSERT_EQ(ProcFetchNum(DesignationSwitch), -2);
    const std::string card = "4111111111111111";
    const std::string answer =
        Request("\"C1\",\"" + card + "\",\"1230\",\"12.00\",\"123\",\"12345\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const std::vector<std::string> packets = pad.Packets();
    int shown = 0;
    for (const std::string& packet : packets) {
        EXPECT_EQ(packet.find(card), std::string::npos) << packet;
        EXPECT_EQ(packet.find("3012"), std::string::npos) << packet;
        if (packet.find("+************1111/****/12.00/") != std::string::npos) ++shown;
    }
    EXPECT_EQ(shown, 1) << "the answer was not shown on the pad";
}

}  // namespace
