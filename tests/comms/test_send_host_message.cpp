// Program "C" builds the message it hands to the link: the frame by the
// module's status answer (operation 23), the header of processor "H", the
// masking of the verification value in what is traced and kept, and a
// status that queues another program instead of sending. In training mode
// nothing goes out and the reply is made up, so the framing is seen alone.
#include <gtest/gtest.h>

#include <string>

#include "batch/batch.h"
#include "comms/comms.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

// The expected messages are assembled here independently of the engine, so a change to its framing
// shows up as a mismatch.
const std::string kStxText(1, '\x02');
const std::string kEtxText(1, '\x03');

// XORs the bytes into one check character. The result is built with an explicit length of 1, so a
// check of zero still yields one character.
std::string Lrc(const std::string& text) {
    unsigned char x = 0;
    for (unsigned char c : text) x ^= c;
    return std::string(1, static_cast<char>(x));
}

// The check covers the body and the closing ETX but not the opening STX. For "REC" it is 0x52 ^
// 0x45 ^ 0x43 ^ 0x03 = 0x57, so the frame ends in "W".
std::string Framed(const std::string& body) {
    return kStxText + body + kEtxText + Lrc(body + kEtxText);
}

class SendHostMessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::FakeProcessor::Current() = &module;
        previousK = RegisterProcessorModule('K', &test::FakeProcessor::Entry);
        previousH = RegisterProcessorModule('H', &test::FakeProcessor::Entry);
        // The handler reads the status member when operation 23 is called, so a test only has to
        // set status before Send.
        module.handler = [this](int32_t op) {
            if (op == 23) ProcStore(status, ResultText);
        };
        test::UseShippedMessages(dir);
        ProcStore(TodayDate(), CurrentDate);
        ProcStoreNum(1, OperatingMode);
        ProcStoreNum('K', ProcessorCode);
        ProcStore("C1", RequestText);
    }
    void TearDown() override {
        // The earlier modules go back in and the clock is released because the fake module and the
        // clock are members that end with the fixture.
        RegisterProcessorModule('K', previousK);
        RegisterProcessorModule('H', previousH);
        test::FakeProcessor::Current() = nullptr;
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // Runs program C on the record; returns the message as it was kept.
    std::string Send(const std::string& record, int32_t exitCode = 17) {
        // Every slot is filled again on each call, since the run leaves the kept message in
        // HostRecord and may change PGMS.
        ProcStore("HDR", MessageHeader);
        ProcStore(record, HostRecord);
        ProcStoreNum(exitCode, LinkExitCode);
        ProcStoreNum(' ', ProgramOption);
        ProcStore("AC", PGMS);
        SendHostMessage();
        return ProcFetch(HostRecord);
    }

    test::TempDir dir;
    platform::ManualClock clock{1046858709};
    test::FakeProcessor module;
    ProcessorModule previousK = nullptr, previousH = nullptr;
    std::string status;
};

TEST_F(SendHostMessageTest, FrameFollowsTheStatusAnswer) {
    struct FrameCase {
        const char* status;
        int32_t processor;
        int32_t exitCode;
        std::string message;
    };
    // An empty status puts "@" between header and record, and a letter takes its place. "-1" drops
    // the separator, "-2" the header too, and "-0" also the frame. Processor H puts ".E00001."
    // before the header. Exit codes 0 and 13 leave the record bare even with an empty status.
    const FrameCase cases[] = {
        {"", 'K', 17, Framed("HDR@REC")},
        {"-1", 'K', 17, Framed("HDRREC")},
        {"-2", 'K', 17, Framed("REC")},
        {"-0", 'K', 17, "REC"},
        {"Z", 'K', 17, Framed("HDRZREC")},
        {"", 'H', 17, Framed(".E00001.HDR@REC")},
        {"", 'K', 0, "REC"},
        {"", 'K', 13, "REC"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.exitCode));
        status = c.status;
        ProcStoreNum(c.processor, ProcessorCode);
        // The card slots can change the separator, as the next test shows with "W", so the parse
        // result is set to 0 for each case.
        ProcStoreNum(0, CardParseResult);
        EXPECT_EQ(Send("REC", c.exitCode), c.message);
        EXPECT_EQ(ProcFetch(PGMS), "AC");
        // The reply was made up: the generated approval.
        EXPECT_NE(ProcFetch(ResponseText).find(MessageText(35)), std::string::npos);
    }
}

TEST_F(SendHostMessageTest, StatusLetterIsTakenBeforeTheCardSlotsAreCleared) {
    ProcStoreNum(-1, CardParseResult);
    ProcStoreNum(-1, Track1Present);
    // The "W" comes from the card slots at -1, yet both read 0 afterwards, which proves the order.
    EXPECT_EQ(Send("REC"), Framed("HDRWREC"));
    EXPECT_EQ(ProcFetchNum(CardParseResult), 0);
    EXPECT_EQ(ProcFetchNum(Track1Present), 0);
}

TEST_F(SendHostMessageTest, MaskingRuleHidesTheValueInWhatIsKept) {
    struct MaskCase {
        const char* rule;
        const char* record;
        int32_t count;  // stars from position 12
    };
    // Positions count from 1 in the framed message, STX included. In STX "HDR@REC123456789"
    // position 12 is the "4", so "12:4" keeps "REC123****89". A length of 5 or an empty rule masks
    // nothing.
    const MaskCase cases[] = {{"12:4", "REC123456789", 4},
                              {"12:3", "REC223456789", 3},
                              {"12:5", "REC323456789", 0},
                              {"", "REC423456789", 0}};
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string kept = Framed(std::string("HDR@") + c.record);
        // The stars go in after framing, so the expected check character is still that of the
        // unmasked text.
        if (c.count > 0)
            kept.replace(11, static_cast<size_t>(c.count),
                         std::string(static_cast<size_t>(c.count), '*'));
        ProcStore(c.rule, CVV2Value);
        EXPECT_EQ(Send(c.record), kept);
        // The rule is used up by each run, also when it masked nothing, so the loop stores it
        // anew.
        EXPECT_EQ(ProcFetch(CVV2Value), "");
    }
}

TEST_F(SendHostMessageTest, StatusBeginningWithTildeQueuesItsProgramInstead) {
    status = "~2A";
    EXPECT_EQ(Send("REC"), "REC");
    // "2A" is placed ahead of the waiting "AC", while the record stays unframed and no reply is
    // made up.
    EXPECT_EQ(ProcFetch(PGMS), "2AAC");
    EXPECT_EQ(ProcFetch(ResponseText), "");
}

}  // namespace
