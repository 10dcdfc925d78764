// The setup download of processor "Y", one step at a time on an engine that
// a real start brought up: what the start and the "N" step send and queue,
// and what an answer files into the setup, keeps, or refuses.
#include <filesystem>

#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "hosts/fieldsep_a/proc47_reply_router.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

const std::string kProc47RouterFs(1, '\x1c');

class YRouter : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        StartOrFail("-D");
        for (int i = 0; i < 12; ++i) {
            ProcStoreNum('-', MerchantProcessor + i);
            ProcStoreNum('-', MerchantProcessor2 + i);
        }
    }
    // Runs the router as program "D" with an option; `queue` is what the
    // main loop leaves as the next-program text.
    void Step(char option, const std::string& queue = "2Q") {
        ProcStoreNum(option, ProgramOption);
        ProcStore(queue, PGMS);
        Proc47ReplyRouter();
    }
    // An answer as the link hands it over, after a completed exchange.
    void Answer(const std::string& reply, int outcome = -1) {
        ProcStore(reply, ResponseText);
        ProcStoreNum(outcome, LinkOutcome);
        Step('Q');
    }
    std::string SetupFile() { return ProcFetch(FilePrefix) + MessageText(508); }
};

TEST_F(YRouter, StartAndNextBuildTheRequestAndQueueSendAndRead) {
    struct Case {
        char option;
        const char* bodyBefore;  // the body a previous answer left
        const char* record;
        int lineFlag;  // slot 576 afterwards
    };
    const Case cases[] = {
        {' ', "", " 56200010", -1},
        {'S', "7", " 56200010", -1},  // any other option starts afresh
        {'N', "17", " 562017010", 4},
        {'N', "0", " 56200010", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("option ") + c.option);
        fsy::Router().body = c.bodyBefore;
        ProcStoreNum(4, OfflineMode);
        ProcStoreNum(0, LinkExitCode);
        Step(c.option, "2Q");
        EXPECT_EQ(ProcFetch(HostRecord), c.record);
        EXPECT_EQ(ProcFetch(PGMS), "C DQ2Q");
        EXPECT_EQ(ProcFetchNum(OfflineMode), c.lineFlag);
        // Framed, and the send program waits for its answer.
        EXPECT_EQ(ProcFetchNum(LinkExitCode), 17);
    }
}

TEST_F(YRouter, AnswerRecordsFillSlotsAndWriteTheSetupFile) {
    ProcStoreNum(3, OfflineMode);
    Step(' ');
    std::filesystem::remove(SetupFile());
    Answer("96500067M12345" + kProc47RouterFs + "068SITE-B" + kProc47RouterFs + "069SITE-A" +
           kProc47RouterFs + "016IGNORED" + kProc47RouterFs + "641SECTION FIVE" + kProc47RouterFs +
           "642" + kProc47RouterFs + "0921HDRTWELVE123" + kProc47RouterFs + "092XNOTUSED00000");
    EXPECT_EQ(ProcFetch(MerchantId), "M12345");
    EXPECT_EQ(ProcFetch(DownloadValue68), "SITE-B");
    EXPECT_EQ(ProcFetch(DownloadValue69), "SITE-A");
    EXPECT_EQ(KeyedText(5, 0), "SECTION FIVE");
    EXPECT_EQ(KeyedText(5, 1), "");
    EXPECT_EQ(KeyedText(4, 3), "HDRTWELVE123");
    EXPECT_EQ(ProcFetchNum(MerchantProcessor + 3), 'A');
    // The records ended with nothing more to ask: the dialogue is over.
    EXPECT_EQ(ProcFetchNum(OfflineMode), 3);
    EXPECT_EQ(ProcFetch(PGMS), "2Q");
    ASSERT_TRUE(std::filesystem::exists(SetupFile()));
    EXPECT_NE(test::ReadFile(SetupFile()).find("SECTION FIVE"), std::string::npos);
}

TEST_F(YRouter, CardAcceptanceRefusesCardsPerMerchantEntry) {
    struct Case {
        const char* value;
        int slot;           // the processor slot that becomes "-" (0: none)
        const char* limit;  // slot 381 afterwards
    };
    const Case cases[] = {
        {"AXxxxxxxx02", MerchantProcessor + 3, "old"},
        {"AXxxxxxxx01", MerchantProcessor2 + 3, "old"},
        {"AXxxxxxxx00", MerchantProcessor2 + 3, "old"},
        {"AXxxxxxxx03", 0, "old"},
        {"DSxxxxxxx02", MerchantProcessor + 2, "old"},
        {"DNxxxxxxx01", MerchantProcessor2 + 4, "old"},
        {"CBxxxxxxx02", MerchantProcessor + 4, "old"},
        {"MCxxxxxxx02", 0, "old"},  // the second entry is never switched
        {"VSxxxxxxx0212345678", 0, "123400"},
        // A limit that is not four digits leaves the limit as it was.
        {"VSxxxxxxx02112", 0, "old"},
        {"VSxxxxxxx021-100", 0, "old"},
        {"VSxxxxxxx0219\"9;", 0, "old"},
        {"VSxxxxxxx021 99 ", 0, "old"},
        {"ZZxxxxxxx02", 0, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        for (int i = 0; i < 12; ++i) {
            ProcStoreNum('Y', MerchantProcessor + i);
            ProcStoreNum('Y', MerchantProcessor2 + i);
        }
        ProcStore("old", MaxAmount);
        Step(' ');
        Answer("96500283" + std::string(c.value));
        for (int s = MerchantProcessor; s < MerchantProcessor2 + 12; ++s)
            EXPECT_EQ(ProcFetchNum(s), s == c.slot ? '-' : 'Y') << "slot " << s;
        EXPECT_EQ(ProcFetch(MaxAmount), c.limit);
    }
}

TEST_F(YRouter, PhoneRecordGoesToEveryYEntryWithItsSpeed) {
    struct Case {
        int type;
        const char* value;
        const char* stored;
        int speed;
    };
    const Case cases[] = {
        {900, "9-1-800-555N0100", "9,1,800,5550100", 1200},
        {901, "18005550199", "18005550199", 300},
        {900, "NN1", "N1", 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const int kind = c.type - 900;
        ProcStore("untouched", ResultText);
        for (int i = 0; i < 12; ++i) {
            for (int col = 0; col < 2; ++col) {
                for (int k = 0; k < 2; ++k) {
                    SetupTextTableB(-(i + 1), col, k);
                    SmallIntTable(-(i + 1), col, k);
                }
            }
        }
        ProcStoreNum('Y', MerchantProcessor + 0);
        ProcStoreNum('Y', MerchantProcessor2 + 0);
        ProcStoreNum('Y', MerchantProcessor + 5);
        ProcStoreNum('r', MerchantProcessor2 + 5);
        ProcStoreNum(2, OfflineMode);
        Step(' ');
        Answer("96500067ID" + kProc47RouterFs + std::to_string(c.type) + c.value + kProc47RouterFs +
               "068NOT READ");
        EXPECT_EQ(SetupTextTableB(0, 0, kind), c.stored);
        EXPECT_EQ(SetupTextTableB(0, 1, kind), c.stored);
        EXPECT_EQ(SetupTextTableB(5, 0, kind), c.stored);
        EXPECT_EQ(SetupTextTableB(5, 1, kind), "untouched");
        EXPECT_EQ(SetupTextTableB(1, 0, kind), "untouched");
        EXPECT_EQ(SetupTextTableB(0, 0, 1 - kind), "untouched");
        EXPECT_EQ(SmallIntTable(0, 0, kind), c.speed);
        EXPECT_EQ(SmallIntTable(5, 0, kind), c.speed);
        EXPECT_EQ(SmallIntTable(5, 1, kind), 0);
        EXPECT_EQ(ProcFetch(MerchantId), "ID");
        EXPECT_NE(ProcFetch(DownloadValue68), "NOT READ");
        EXPECT_EQ(ProcFetchNum(OfflineMode), 2);
        EXPECT_EQ(ProcFetch(PGMS), "2Q");
    }
}

TEST_F(YRouter, ContinuationRecordAsksForMoreWithItsValue) {
    ProcStoreNum(5, OfflineMode);
    Step(' ');
    Answer("96500067FIRST" + kProc47RouterFs + "193 42" + kProc47RouterFs + "068NOT READ");
    EXPECT_EQ(ProcFetch(MerchantId), "FIRST");
    EXPECT_NE(ProcFetch(DownloadValue68), "NOT READ");
    EXPECT_EQ(fsy::Router().body, " 42");
    // The line is closed, then the next request carries the value.
    EXPECT_EQ(ProcFetch(PGMS), "CEDN2Q");
    EXPECT_EQ(ProcFetchNum(OfflineMode), -1);
    Step('N');
    EXPECT_EQ(ProcFetch(HostRecord), " 5620 42010");
    // An answer without a continuation asks once more with "0", and the
    // answer to that one ends the dialogue.
    Answer("96500069SECOND");
    EXPECT_EQ(ProcFetch(DownloadValue69), "SECOND");
    EXPECT_EQ(ProcFetch(HostRecord), " 56200010");
    EXPECT_EQ(ProcFetch(PGMS), "C DQ2Q");
    EXPECT_EQ(ProcFetchNum(OfflineMode), -1);
    std::filesystem::remove(SetupFile());
    Answer("96500067LAST");
    EXPECT_EQ(ProcFetch(PGMS), "2Q");
    EXPECT_EQ(ProcFetchNum(OfflineMode), 5);
    EXPECT_TRUE(std::filesystem::exists(SetupFile()));
}

TEST_F(YRouter, ContinuationTwoEndsTheDialogue) {
    ProcStoreNum(6, OfflineMode);
    Step(' ');
    Answer("96500067ID2" + kProc47RouterFs + "1932");
    EXPECT_EQ(ProcFetch(MerchantId), "ID2");
    EXPECT_EQ(ProcFetch(PGMS), "2Q");
    EXPECT_EQ(ProcFetchNum(OfflineMode), 6);
}

TEST_F(YRouter, UnusableAnswerChangesNoSetup) {
    struct Case {
        const char* reply;
        int outcome;
    };
    const std::string refused = MessageText(106);
    const Case cases[] = {
        {"96500067NEWID", 0},   // the exchange failed
        {"96501067NEWID", -1},  // the host refused
        {"965", -1},            // too short for a status
        {refused.c_str(), -1},  // the engine's own no-answer text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore("OLDID", MerchantId);
        ProcStoreNum(7, OfflineMode);
        Step(' ');
        Answer(c.reply, c.outcome);
        EXPECT_EQ(ProcFetch(MerchantId), "OLDID");
        EXPECT_EQ(ProcFetchNum(LinkOutcome), 0);
        EXPECT_EQ(ProcFetchNum(OfflineMode), 7);
        EXPECT_EQ(ProcFetch(PGMS), "2Q");
    }
}

TEST_F(YRouter, RecordsCutAtEveryFieldSeparatorAndKeepTheirLastCharacter) {
    Step(' ');
    // A short record, an empty one and a last one without a separator.
    Answer("96500" + kProc47RouterFs + "06" + kProc47RouterFs + "068" + kProc47RouterFs +
           "067LASTX   ");
    EXPECT_EQ(ProcFetch(MerchantId), "LASTX");
    EXPECT_EQ(ProcFetch(DownloadValue68), "");
}

// A value the host downloads goes into the setup only when it is safe
// there: a phone number with a quote, a ";", a line break or a modem command
// in it, or one too long, is refused and the setup keeps what it had; so is
// a merchant id with a quote. Everything taken or refused is logged.
TEST_F(YRouter, UnsafeDownloadedValuesAreRefused) {
    struct Case {
        int type;
        std::string value;
    };
    const Case cases[] = {
        {900, "5550100\"ATH"}, {900, "5550100ATH0"}, {901, "555;0100"},
        {900, "555\r0100"},     {901, "+++5550100"},  {900, std::string(31, '5')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const int kind = c.type - 900;
        ProcStoreNum('Y', MerchantProcessor);
        ProcStore("untouched", ResultText);
        SetupTextTableB(-1, 0, kind);
        Step(' ');
        Answer("96500" + std::to_string(c.type) + c.value);
        EXPECT_EQ(SetupTextTableB(0, 0, kind), "untouched");
    }
    const std::string before = ProcFetch(MerchantId);
    Step(' ');
    Answer("96500067ID\"X" + kProc47RouterFs + "1932");
    EXPECT_EQ(ProcFetch(MerchantId), before);
    Step(' ');
    Answer("96500067ATH0" + kProc47RouterFs + "1932");
    EXPECT_EQ(ProcFetch(MerchantId), before);
}

// A host that asks for more again and again is followed only so far: the
// dialogue ends after its bound of requests and keeps what came.
TEST_F(YRouter, DialogueStopsAfterItsBound) {
    Step(' ');
    int requests = 1;
    for (int i = 0; i < 3 * fsy::kMaxDownloadRequests; ++i) {
        Answer("96500067ID" + std::to_string(i) + kProc47RouterFs + "193 42");
        if (ProcFetch(PGMS).rfind("CEDN", 0) != 0) break;
        ProcStoreNum(0, LinkExitCode);
        Step('N');
        if (ProcFetchNum(LinkExitCode) == 17) ++requests;
    }
    EXPECT_EQ(requests, fsy::kMaxDownloadRequests);
}

}  // namespace
