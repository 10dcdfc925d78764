// One transaction to a host and back through the engine's next-program loop:
// program "A" prepares and assembles the message with a processor module of
// the test, program "C" frames it and sends it to a host on a loopback TCP
// port (the block-protocol peer), and program "A" judges the reply, asks for
// a reversal when the host may have taken an unanswered message, and writes
// the batch record. The engine's clock runs ten times faster than the wall.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "batch/batch.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "comms/host_journal.h"
#include "comms/session.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/main_program.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slots.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/tcp_host.h"
#include "platform/files.h"
#include "support/eventually.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"
#include "txn/batch_line.h"
#include "txn/saved_requests.h"

namespace {

using namespace nvx;

constexpr int32_t kProcessor = 'K';
constexpr char kHostExchangeFs = 28;
const std::string kFsText(1, kHostExchangeFs);

// The request the stand-in for programs "1" and "2" hands to program "A".
std::string& PendingQueue() {
    static std::string queue;
    return queue;
}

// Takes the place of the transaction and routing programs: the request is
// ready in the slots, and the host authorization is queued, then the end.
void QueueHostAuthorization(int32_t&) { ProcStore(PendingQueue(), PGMS); }

std::vector<BatchValues> Records(const std::string& path) {
    std::vector<BatchValues> out;
    const std::vector<std::string> lines = platform::SplitLines(test::ReadFile(path));
    for (size_t i = 1; i < lines.size(); ++i) {
        BatchValues v;
        if (ParseBatchLine(lines[i], v) && v.size() >= static_cast<size_t>(kBatchMainValues) &&
            v[0].size() == 2)
            out.push_back(v);
    }
    return out;
}

class HostExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::FakeProcessor::Current() = &module;
        previousModule = RegisterProcessorModule(kProcessor, &test::FakeProcessor::Entry);
        previousProgram = RegisterTransactionProgram(&QueueHostAuthorization);
        module.handler = [this](int32_t op) { Answer(op); };

        test::UseShippedMessages(dir);
        ProcStoreNum(2, DebugMode);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStore("C", MerchantLetters);
        ProcStore("NORVALE", BatchBase);
        batch = dir.file("NORVALEC.000");
        test::WriteFile(batch, "\"" + ProcFetch(CurrentDate) + "\"\r\n");
        ProcStoreNum(kProcessor, MerchantProcessor);
        ProcStoreNum(kProcessor, MerchantProcessor2);
        ProcStoreNum(kProcessor, InstallCode1);
        // The message bodies of the operation codes: none for a sale, the
        // download's request for "GD".
        ProcStore("|C1K\x01|GDKDLREQ\x01", TxCodeMap);
        test::SetKeyedText(4, 0, "HDR");
        ProcStoreNum(182, HostTimeout);
        ProcStoreNum(-1, SerDevType);
        ProcStoreNum(0, OperatingMode);
        ProcStore("0", BinFloorBase);
        PendingQueue() = "A u ";
    }
    void TearDown() override {
        host.Stop();
        StopCloserThread();
        closecom();
        RegisterTransactionProgram(previousProgram);
        RegisterProcessorModule(kProcessor, previousModule);
        test::FakeProcessor::Current() = nullptr;
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    static bool IsHostReply(const std::string& reply) {
        if (TextLength(reply) < 10) return false;
        for (int32_t i = 5; i <= 10; ++i)
            if (MidText(reply, i, 1) < "0" || MidText(reply, i, 1) > "9") return false;
        return true;
    }

    // The processor module of the test. Its replies are "RSP", a status
    // letter (A approved, D declined), the six-digit trace number and a
    // text; a reply of another form or status never approves, and a reply
    // to another request, or none after the message went out, asks for a
    // reversal of the request.
    void Answer(int32_t op) {
        const std::string reply = ProcFetch(ResponseText);
        switch (op) {
            case 1:
                calls.push_back(
                    {ProcFetchNum(FieldIndex), ProcFetchNum(FieldKind), ProcFetch(FieldText),
                     ProcFetchNum(FieldIndex) >= 0 ? ProcFetch(FieldTableText) : std::string()});
                if (suppressRecord) ProcStoreNum(-1, ResultStatus);
                if (ProcFetchNum(FieldIndex) == stopAt) ProcStoreNum(-2, FieldIndex);
                if (cvvField >= 0 && ProcFetchNum(FieldIndex) == cvvField) {
                    const std::string record = ProcFetch(HostRecord);
                    const int32_t offset = TextLength(record) + (record.empty() ? 0 : 1);
                    const int32_t position =
                        1 + TextLength(ProcFetch(MessageHeader)) + 1 + offset + 1;
                    ProcStore(std::to_string(position) + ":3", CVV2Value);
                }
                break;
            case 2:
                // A host reply: "RSP", a status letter and the trace number
                // of this request. Texts of another shape (local answers)
                // are left to the approval words.
                if (IsHostReply(reply)) {
                    const bool ours = LeftText(reply, 3) == "RSP" &&
                                      MidText(reply, 5, 6) == ProcFetch(SequenceNumber);
                    ProcStore(ours && MidText(reply, 4, 1) == "A" ? "-1" : "0", ResultText);
                    ProcStore("~", ApprovalList);
                }
                break;
            case 43:
                recordBeforeSend = ProcFetch(HostRecord);
                break;
            case 20:
                reverseFlags.push_back(ProcFetchNum(ReverseStore));
                if (ProcFetchNum(ReverseStore) == -1 ||
                    (LeftText(reply, 3) == "RSP" &&
                     MidText(reply, 5, 6) != ProcFetch(SequenceNumber)))
                    ProcStore("REVERSE " + ProcFetch(SequenceNumber), ResultText);
                break;
            case 23:
                // A resent reversal goes out with its own body.
                if (ProcFetchNum(ResendState) > 0) ProcStore(ProcFetch(MessageBody), HostRecord);
                break;
            case 27:
                if (repeatSends > 0) {
                    --repeatSends;
                    ProcStore("~", ResultText);
                }
                break;
            case 31:
                // A module that asks for the joined line as the request is
                // prepared, as the Visa modules in offline mode do.
                if (joinFromPreparation) ProcStoreNum(1, CaptureJoinFlag);
                break;
            case 36:
                // No redial, and on a line kept open the message goes out at
                // once: this host never asks for it with ENQ.
                ProcStoreNum(0, SessionRedialLimit);
                ProcStoreNum(0, SessionReusedLineWait);
                if (queueRequests) ProcStoreNum(1, CaptureJoinFlag);
                break;
            case 25:
                // A queued request is known by its trace number...
                ProcStore("TRACE" + ProcFetch(SequenceNumber), ResultText);
                break;
            case 26:
                // ...and so is the reply that answers it.
                ProcStore("TRACE" + MidText(reply, 5, 6), ResultText);
                break;
            case 9:
                if (!resultAnswers.empty()) {
                    ProcStore(resultAnswers.front(), ResultText);
                    resultAnswers.erase(resultAnswers.begin());
                }
                break;
            case 45:
                ProcStore(endAnswer, ResultText);
                break;
            case 28:
                if (!resentAnswers.empty()) {
                    ProcStore(resentAnswers.front(), ResultText);
                    resentAnswers.erase(resentAnswers.begin());
                }
                break;
            default:
                break;
        }
    }

    // A card sale of the given amount, ready for program "A".
    void Sale(const std::string& amount, const std::string& cvv = "") {
        ProcStore("C1", RequestText);
        ClearFieldSlots();
        PutField("4111111111111111", 0);
        PutField("1204", 1);
        PutField(amount, 2);
        int32_t count = 3;
        if (!cvv.empty()) {
            PutField(cvv, 3);
            cvvField = 3;
            count = 4;
        }
        ProcStoreNum(count, FieldCount);
        NoFieldSlots();
        ProcStoreNum(0, AccountField);
        ProcStoreNum(1, ExpiryField);
        ProcStoreNum(2, AmountField);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("VISA CARD", CardName);
        ProcStoreNum(2, RequestSource);
        ProcStoreNum(0, AuthorizeOKStore);
    }
    // A host download: code "GD" and no fields.
    void DownloadRequest() {
        ProcStore("GD", RequestText);
        ClearFieldSlots();
        ProcStoreNum(0, FieldCount);
        NoFieldSlots();
        ProcStoreNum(9, TxnType);
    }
    static void NoFieldSlots() {
        for (int32_t s :
             {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field,
              AvsPostalField, AvsStreetField, ExtraAmountField, DateRoleField, FirstCmField})
            ProcStoreNum(-1, s);
    }
    void Run() {
        ProcStoreNum(1, ProgramPhase);
        ProcStore("1 ", PGMS);
        MainProgram();
    }
    void UseHost() {
        host.Start();
        ProcStore("TCP1~127.0.0.1:" + std::to_string(host.port()), HostPort1);
    }
    // The frame text the host must receive for the sale (header, status
    // letter, record).
    static std::string SaleFrame(const std::string& amount) {
        return "HDR" + kFsText + "@4111111111111111" + kFsText + "0412" + kFsText + amount +
               kFsText;
    }
    std::string HostLog() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".LOG") != std::string::npos)
                all += test::ReadFile(e.path().string());
        return all;
    }

    test::TempDir dir;
    peers::FastClock clock{10};
    test::FakeProcessor module;
    ProcessorModule previousModule = nullptr;
    TransactionRoutine previousProgram = nullptr;
    peers::BlockHost blocks;
    peers::TcpHost host{[this](const std::string& in) { return blocks.Feed(in); }};
    std::string batch;
    int32_t cvvField = -1;
    int32_t repeatSends = 0;
    struct FieldCall {
        int32_t index;
        int32_t kind;
        std::string text;
        std::string label;
        bool operator==(const FieldCall&) const = default;
    };
    std::vector<FieldCall> calls;
    bool suppressRecord = false;
    int32_t stopAt = -99;
    std::string recordBeforeSend;
    std::vector<std::string> resultAnswers;  // operation 9, one per call
    std::string endAnswer;                   // operation 45
    std::vector<std::string> resentAnswers;  // operation 28, one per call
    std::vector<int32_t> reverseFlags;
    bool queueRequests = false;        // the module asks for a connection that queues its requests
    bool joinFromPreparation = false;  // ... already when the request is prepared
};

TEST_F(HostExchangeTest, SaleAboveTheFloorLimitIsFramedSentApprovedAndRecordedOnce) {
    ProcStore("1000", BinFloorBase);
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("RSPA000001 APPROVED 123456"));
    UseHost();
    Sale("12.50");
    Run();

    ASSERT_EQ(blocks.Frames().size(), 1u);
    EXPECT_EQ(blocks.Frames()[0], SaleFrame("1250"));
    EXPECT_EQ(blocks.BadFrames(), 0);  // the block check was right
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    EXPECT_EQ(ProcFetch(ResponseText), "RSPA000001 APPROVED 123456");
    EXPECT_EQ(LeftText(ProcFetch(TxnStatus), 1), "A");
    const std::vector<BatchValues> records = Records(batch);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "C1");
    EXPECT_EQ(reverseFlags, std::vector<int32_t>{0});
    EXPECT_EQ(ProcFetchNum(ResendState), 0);
    // The host log has the message and the reply, the card number masked.
    const std::string log = HostLog();
    EXPECT_NE(log.find("APPROVED 123456"), std::string::npos) << log;
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
}

TEST_F(HostExchangeTest, SaleWithinTheFloorLimitIsAnsweredLocallyAndTheHostSeesNoConnection) {
    ProcStore("5000", BinFloorBase);
    UseHost();
    Sale("50.00");
    Run();
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(56) + " " + MessageText(35));
    EXPECT_EQ(Records(batch).size(), 1u);
    EXPECT_EQ(module.Count(43), 0);  // not even asked
}

// A sale within the floor limit that carries a voice-approval code (the
// approval-code field) is not answered by the floor limit: the processor is
// asked and the host gets the request; the same sale without the code is
// approved locally and the host sees no connection.
TEST_F(HostExchangeTest, VoiceApprovalCodeWithinTheFloorLimitGoesToTheHost) {
    struct Case {
        const char* name;
        std::string code;
        int connections;
    } cases[] = {
        {"with a voice code", "654321", 1}, {"without a code", "", 0}, {"blank code", "   ", 0}};
    ProcStore("5000", BinFloorBase);
    UseHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = host.Accepted();
        const size_t framesBefore = blocks.Frames().size();
        if (c.connections != 0)
            blocks.AnswerNext(std::string(1, peers::kAck) +
                              peers::Frame("RSPA000001 APPROVED 123456"));
        Sale("12.50");
        PutField(c.code, 3);
        ProcStoreNum(4, FieldCount);
        ProcStoreNum(3, ApprovalCodeField);
        const int32_t asked43 = module.Count(43);
        Run();
        StopCloserThread();
        closecom();
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
        EXPECT_EQ(host.Accepted() - before, c.connections);
        EXPECT_EQ(blocks.Frames().size() - framesBefore, static_cast<size_t>(c.connections));
        EXPECT_EQ(module.Count(43) - asked43, c.connections);
        if (c.connections == 0)
            EXPECT_EQ(ProcFetch(ResponseText), MessageText(56) + " " + MessageText(35));
        else
            EXPECT_EQ(ProcFetch(ResponseText), "RSPA000001 APPROVED 123456");
    }
}

TEST_F(HostExchangeTest, TrainingModeAnswersWithTheGeneratedResponseAndConnectsNowhere) {
    ProcStoreNum(1, OperatingMode);
    UseHost();
    Sale("12.50");
    Run();
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    // The generated approval code is the time of day, then the approval word.
    EXPECT_EQ(RightText(ProcFetch(ResponseText), 9), " " + MessageText(35));
    EXPECT_EQ(TextLength(ProcFetch(ResponseText)), 15);
    EXPECT_EQ(Records(batch).size(), 1u);
}

TEST_F(HostExchangeTest, HostThatReadsAndNeverAnswersLeavesAReversalForTheNextTransaction) {
    ProcStoreNum(36, HostTimeout);
    UseHost();  // the host reads and answers nothing
    Sale("12.50");
    Run();
    ASSERT_TRUE(test::Eventually([&] { return !blocks.Frames().empty(); }));
    EXPECT_EQ(blocks.Frames()[0], SaleFrame("1250"));
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(LeftText(ProcFetch(ResponseText), TextLength(MessageText(104))), MessageText(104));
    ASSERT_FALSE(reverseFlags.empty());
    EXPECT_EQ(reverseFlags.back(), -1);
    EXPECT_EQ(ProcFetchNum(ResendState), 1);
    EXPECT_TRUE(Records(batch).empty());

    // The next sale: the reversal goes out first, then the sale.
    const size_t before = blocks.Frames().size();
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("RSPA000001 REVERSED"));
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("RSPA000002 APPROVED 222222"));
    ProcStoreNum(182, HostTimeout);
    reverseFlags.clear();
    Sale("7.00");
    Run();
    const std::vector<std::string> frames = blocks.Frames();
    ASSERT_EQ(frames.size(), before + 2);
    // The line stays open for the sale behind it: status letter "B".
    EXPECT_EQ(frames[before], "HDR" + kFsText + "BREVERSE 000001");
    EXPECT_EQ(frames[before + 1], SaleFrame("700"));
    EXPECT_EQ(ProcFetchNum(ResendState), 0);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    const std::vector<BatchValues> records = Records(batch);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][3], "7.00");
}

TEST_F(HostExchangeTest, FaultyRepliesTakeTheirPathsAndAreRecordedAtMostOnce) {
    struct ReplyCase {
        const char* label;
        std::string bytes;  // what the host sends after the request
        bool approved;
        size_t records;    // batch records afterwards
        bool noReplyText;  // the answer is the no-answer text
        bool reversalSaved;
    };
    const std::string ack(1, peers::kAck);
    std::string badCheck = peers::Frame("RSPA000001 APPROVED 1");
    badCheck.back() ^= 0x5A;
    const std::string truncated = ack + std::string(1, peers::kStx) + "RSPA000001 APPR";
    const ReplyCase cases[] = {
        {"declined", ack + peers::Frame("RSPD000001 DECLINED 05"), false, 1, false, false},
        {"wrong header", ack + peers::Frame("XYZA000001 APPROVED 1"), false, 1, false, false},
        {"unknown status letter", ack + peers::Frame("RSPQ000001 APPROVED 1"), false, 1, false,
         false},
        {"reply to another request", ack + peers::Frame("RSPA000777 APPROVED 1"), false, 1, false,
         true},
        {"wrong block check", ack + badCheck + badCheck + badCheck + badCheck + badCheck, false, 0,
         true, true},
        {"truncated frame", truncated, false, 0, true, true},
        {"silence after the acknowledgement", ack, false, 0, true, true},
    };
    ProcStoreNum(36, HostTimeout);
    UseHost();
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::WriteFile(batch, "\"" + ProcFetch(CurrentDate) + "\"\r\n");
        ProcStoreNum(0, ResendState);
        std::filesystem::remove(dir.file("NORVALEC.SEQ"));
        reverseFlags.clear();
        blocks.AnswerNext(c.bytes);
        Sale("12.50");
        Run();
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore) != 0, c.approved);
        EXPECT_EQ(Records(batch).size(), c.records);
        const std::string noAnswer = MessageText(104);
        EXPECT_EQ(LeftText(ProcFetch(ResponseText), TextLength(noAnswer)) == noAnswer,
                  c.noReplyText)
            << ProcFetch(ResponseText);
        EXPECT_EQ(ProcFetchNum(ResendState) > 0, c.reversalSaved);
    }
}

TEST_F(HostExchangeTest, VerificationValueIsMaskedInTraceAndLogButTheLineCarriesItEachTime) {
    ProcStore("1000", BinFloorBase);
    repeatSends = 1;  // the module asks for the same message once more
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("RSPA000001 APPROVED 1"));
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("RSPA000001 APPROVED 123456"));
    UseHost();
    Sale("12.50", "C9V");
    Run();
    const std::vector<std::string> frames = blocks.Frames();
    ASSERT_EQ(frames.size(), 2u);
    for (const std::string& f : frames)
        EXPECT_NE(f.find(kFsText + "C9V" + kFsText), std::string::npos) << f;
    EXPECT_EQ(ProcFetch(CVV2Value), "");
    const std::string log = HostLog() + test::ReadFile(dir.file("DBG"));
    EXPECT_EQ(log.find("C9V"), std::string::npos) << log;
    EXPECT_NE(HostLog().find(kFsText + "***" + kFsText), std::string::npos) << HostLog();
}

TEST_F(HostExchangeTest, DownloadOfSeveralBlocksWritesTheDownloadFileAndKeepsThePreviousOne) {
    test::WriteFile(dir.file("NORVALEG.000"), "previous download\r\n");
    const std::string ack(1, peers::kAck);
    blocks.AnswerNext(ack + peers::Frame("030503" + kFsText + "101500" + kFsText + "PART ONE" +
                                         kFsText + "XAB" + kFsText + "FIRST"));
    blocks.AnswerNext(ack + peers::Frame("30503" + kFsText + "101501" + kFsText + "PART TWO" +
                                         kFsText + "YCD" + kFsText + "SECOND"));
    blocks.AnswerNext(ack + peers::Frame(kFsText + kFsText + kFsText + "*END"));
    UseHost();
    DownloadRequest();
    Run();

    const std::vector<std::string> frames = blocks.Frames();
    ASSERT_EQ(frames.size(), 3u);
    // The line stays open for the whole download: status letter "B".
    EXPECT_EQ(frames[1], "HDR" + kFsText + "BDLREQ" + kFsText + "002");
    EXPECT_EQ(frames[2], "HDR" + kFsText + "BDLREQ" + kFsText + "003");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    EXPECT_EQ(ProcFetch(ResponseText), " " + MessageText(132));
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEG.SAV")), "previous download\r\n");
    const std::vector<std::string> lines =
        platform::SplitLines(test::ReadFile(dir.file("NORVALEG.000")));
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\"" + ProcFetch(CurrentDate) + "\"");
    const std::vector<BatchValues> records = Records(dir.file("NORVALEG.000"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], "GA");
    EXPECT_EQ(records[0][1], "DOWNLOAD");
    EXPECT_EQ(records[0][2], "001");
    EXPECT_EQ(records[0][3], "AB" + kFsText + "FIRST");
    EXPECT_EQ(records[0][4], "B");
    EXPECT_EQ(records[0][6], "FIRST");
    EXPECT_EQ(records[1][2], "002");
    EXPECT_EQ(records[1][6], "SECOND");
}

// A download whose end comes while a settlement holds letter G (another
// program) does not take the file's place: the file in place stays the one
// before, the blocks stay in the work file, and the answer says why. The
// two renames used to replace a letter's file whatever held it.
TEST_F(HostExchangeTest, DownloadIsNotPutInPlaceWhileItsLetterIsHeld) {
    test::WriteFile(dir.file("NORVALEG.000"), "previous download\r\n");
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t settlement = ::fork();
    ASSERT_GE(settlement, 0);
    if (settlement == 0) {
        batchfile::LetterLock letter;
        (void)!::write(held[1], letter.Acquire(dir.file("NORVALEG.SLK")) ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    const std::string ack(1, peers::kAck);
    blocks.AnswerNext(ack + peers::Frame("030503" + kFsText + "101500" + kFsText + "PART ONE" +
                                         kFsText + "XAB" + kFsText + "FIRST"));
    blocks.AnswerNext(ack + peers::Frame(kFsText + kFsText + kFsText + "*END"));
    UseHost();
    DownloadRequest();
    Run();
    ::kill(settlement, SIGKILL);
    ::waitpid(settlement, nullptr, 0);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(ProcFetch(ResponseText), "BATCH LOCKED: NORVALEG.SLK");
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEG.000")), "previous download\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEG.SAV")));
    EXPECT_EQ(Records(dir.file("NORVALEC.WRK")).size(), 1u);
}

// A program that holds a letter (shared, as a transaction of it in flight
// holds it, or alone) or a download's work file (as another download fills
// it) until it is killed: a child of the test, forked once the lock is held.
pid_t HoldInAnotherProgram(const std::string& path, int operation) {
    int held[2];
    if (::pipe(held) != 0) return -1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool locked = fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0;
        (void)!::write(held[1], locked ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    const bool locked = ::read(held[0], &c, 1) == 1 && c == '1';
    ::close(held[0]);
    ::close(held[1]);
    if (!locked && holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        return -1;
    }
    return holder;
}

void EndProgram(pid_t program) {
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
}

// A download of letter G whose end comes while another program's
// transaction of letter G is in flight (the letter held shared): the
// download does not take the file's place, whose records that transaction
// still counts on. The download's own shared hold of its letter used to be
// taken for the letter held alone.
TEST_F(HostExchangeTest, DownloadIsNotPutInPlaceWhileATransactionOfItsLetterIsInFlight) {
    ProcStore("G", MerchantLetters);
    test::WriteFile(dir.file("NORVALEG.000"), "previous download\r\n");
    const pid_t transaction = HoldInAnotherProgram(dir.file("NORVALEG.SLK"), LOCK_SH);
    ASSERT_GT(transaction, 0);
    const std::string ack(1, peers::kAck);
    blocks.AnswerNext(ack + peers::Frame("030503" + kFsText + "101500" + kFsText + "PART ONE" +
                                         kFsText + "XAB" + kFsText + "FIRST"));
    blocks.AnswerNext(ack + peers::Frame(kFsText + kFsText + kFsText + "*END"));
    UseHost();
    DownloadRequest();
    Run();
    EndProgram(transaction);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(ProcFetch(ResponseText), "BATCH LOCKED: NORVALEG.SLK");
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEG.000")), "previous download\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEG.SAV")));
    EXPECT_EQ(Records(dir.file("NORVALEG.WRK")).size(), 1u);
}

// A download while another program's download of the letter fills the
// work file: it is refused before anything goes to the host, and the other
// download's blocks stay. Every download used to begin the one work file
// of the letter anew.
TEST_F(HostExchangeTest, ADownloadIsRefusedWhileAnotherFillsTheWorkFile) {
    const std::string work = dir.file("NORVALEC.WRK");
    const std::string blocksSoFar = "\"" + ProcFetch(CurrentDate) + "\"\r\nBLOCK 001\r\n";
    test::WriteFile(work, blocksSoFar);
    ::chmod(work.c_str(), 0600);
    const pid_t download = HoldInAnotherProgram(work + ".DLK", LOCK_EX);
    ASSERT_GT(download, 0);
    UseHost();
    DownloadRequest();
    Run();
    EndProgram(download);
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(ProcFetch(ResponseText), "BATCH LOCKED: NORVALEC.WRK another download fills it");
    EXPECT_TRUE(blocks.Frames().empty());
    EXPECT_EQ(test::ReadFile(work), blocksSoFar);
}

// Labels (TextGrid column 0), defaults (column 2) and "always sent" marks
// (NumGrid column 4) of the form's field table.
void FieldTable(int32_t row, const std::string& label, const std::string& defaultText,
                int32_t type) {
    std::string v;
    TextGrid(v, kGridModeSwitch, 0);
    v = label;
    TextGrid(v, row, 0);
    v = defaultText;
    TextGrid(v, row, 2);
    TextGrid(v, kGridModeSwitch, 0);
    NumGrid(0, kGridModeSwitch, 0);
    NumGrid(type, row, 4);
    NumGrid(0, kGridModeSwitch, 0);
}

TEST_F(HostExchangeTest, FieldsReachOperationOneAsTheirKindAndTableSay) {
    using Call = FieldCall;
    struct LoopCase {
        const char* label;
        std::vector<std::string> fields;  // from field 3 on
        std::vector<std::tuple<int32_t, std::string, std::string, int32_t>>
            table;  // row, label, default, type
        const char* expiry;
        std::vector<Call> calls;  // from field 1 on, before the final call
        bool finalCall;
    };
    const LoopCase cases[] = {
        {"the first further field that does not qualify ends the loop",
         {"", "", ""},
         {{4, "", "D4", 9}},
         "1204",
         {{1, 2, "0412", ""}, {2, 3, "1250", ""}},
         true},
        {"always-sent and BAT fields go on",
         {"", "", ""},
         {{3, "", "D3", 9}, {4, "BAT", "", 0}},
         "1204",
         {{1, 2, "0412", ""}, {2, 3, "1250", ""}, {3, 99, "D3", ""}, {4, 99, "", "BAT"}},
         true},
        {"lower-case, CM and RER labels are skipped",
         {"x", "y", "z", "w"},
         {{3, "cmx", "", 0}, {4, "CMZ", "", 0}, {5, "rera", "", 0}, {6, "OK", "", 0}},
         "1204",
         {{1, 2, "0412", ""}, {2, 3, "1250", ""}, {6, 99, "w", "OK"}},
         true},
        {"2222 is sent empty", {}, {}, "2222", {{1, 2, "", ""}, {2, 3, "1250", ""}}, true},
        {"1111 is sent empty", {}, {}, "1111", {{1, 2, "", ""}, {2, 3, "1250", ""}}, true},
    };
    ProcStoreNum(1, OperatingMode);
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.label);
        for (int32_t row = 0; row < 21; ++row) FieldTable(row, "", "", 0);
        for (const auto& [row, label, defaultText, type] : c.table)
            FieldTable(row, label, defaultText, type);
        Sale("12.50");
        PutField(c.expiry, 1);
        for (size_t i = 0; i < c.fields.size(); ++i)
            PutField(c.fields[i], static_cast<int32_t>(3 + i));
        ProcStoreNum(static_cast<int32_t>(3 + c.fields.size()), FieldCount);
        calls.clear();
        Run();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front(), (Call{-1, 0, "", ""}));
        EXPECT_EQ(calls[1], (Call{0, 1, "4111111111111111", ""}));
        const std::vector<Call> middle(calls.begin() + 2, calls.end() - (c.finalCall ? 1 : 0));
        EXPECT_EQ(middle, c.calls);
        if (c.finalCall) EXPECT_EQ(calls.back(), (Call{-2, 0, "", ""}));
    }
}

TEST_F(HostExchangeTest, ModuleStopsTheLoopOrKeepsEveryTextOutOfTheRecord) {
    ProcStoreNum(1, OperatingMode);
    stopAt = 1;
    Sale("12.50");
    Run();
    ASSERT_EQ(calls.size(), 3u);  // header, field 0, field 1; no final call
    EXPECT_EQ(calls.back().index, 1);
    EXPECT_EQ(recordBeforeSend, "4111111111111111" + kFsText + "0412");

    stopAt = -99;
    suppressRecord = true;
    calls.clear();
    Sale("12.50");
    Run();
    EXPECT_EQ(recordBeforeSend, " ");
}

TEST_F(HostExchangeTest, SettlementBatchRequestsSendTheBatchReferenceInEveryField) {
    ProcStoreNum(1, OperatingMode);
    Sale("12.50");
    ProcStore("SB", RequestText);
    ProcStoreNum(2, TxnType);
    Run();
    ASSERT_GE(calls.size(), 5u);
    const std::string reference = ProcFetch(SettleBatchRef);
    EXPECT_FALSE(reference.empty());
    EXPECT_EQ(calls[1].text, reference);  // the account field
    EXPECT_EQ(calls[2].text,
              MidText(reference, 3, 2) + LeftText(reference, 2));  // an expiry still swaps
    EXPECT_EQ(calls[3].text, "1250");                              // the amount is still the amount
}

TEST_F(HostExchangeTest, DownloadThatGetsNoAnswerStopsAndKeepsThePreviousDownload) {
    test::WriteFile(dir.file("NORVALEG.000"), "previous download\r\n");
    ProcStoreNum(36, HostTimeout);
    blocks.AnswerNext(
        std::string(1, peers::kAck) +
        peers::Frame("030503" + kFsText + "101500" + kFsText + "PART ONE" + kFsText + "XAB"));
    UseHost();  // then the host answers no more
    DownloadRequest();
    Run();
    EXPECT_EQ(blocks.Frames().size(), 2u);  // the request and one acknowledgement
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(LeftText(ProcFetch(ResponseText), TextLength(MessageText(104))), MessageText(104));
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEG.000")), "previous download\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVALEG.SAV")));
    EXPECT_EQ(Records(dir.file("NORVALEC.WRK")).size(), 1u);
}

TEST_F(HostExchangeTest, ResultAndEndOperationsSteerTheRestOfTheTransaction) {
    struct StepCase {
        const char* label;
        std::vector<std::string> results;  // operation 9's answers in turn
        const char* end;                   // operation 45's answer
        size_t records;
        int32_t sends;           // the messages program C handled
        bool dispatcherProgram;  // operation 39 ran as program "D"
    };
    const StepCase cases[] = {
        {"plain end", {}, "", 1, 1, false},
        {"no batch record", {"&"}, "", 0, 1, false},
        {"one more field call, then the message again", {"3", ""}, "", 1, 2, false},
        {"a next message built from the module's body", {"NEXT BODY", ""}, "", 1, 2, false},
        {"the dispatcher program after the transaction", {}, "GO", 1, 1, true},
    };
    ProcStoreNum(1, OperatingMode);
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::WriteFile(batch, "\"" + ProcFetch(CurrentDate) + "\"\r\n");
        module.ops.clear();
        calls.clear();
        resultAnswers = c.results;
        endAnswer = c.end;
        Sale("12.50");
        Run();
        EXPECT_EQ(Records(batch).size(), c.records);
        EXPECT_EQ(module.Count(23), c.sends);  // program C asks for the status once per message
        EXPECT_EQ(module.Count(39) == 1, c.dispatcherProgram);
        EXPECT_EQ(module.Count(21), 1);  // program A finished once
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    }
    // The extra call of "3" comes with the field count as its index.
    resultAnswers = {"3", ""};
    calls.clear();
    Sale("12.50");
    Run();
    bool extra = false;
    for (const FieldCall& call : calls) extra = extra || call.index == 3;
    EXPECT_TRUE(extra);
}

TEST_F(HostExchangeTest, AnswerToAResentReversalDecidesWhatBecomesOfTheSaleBehindIt) {
    struct ResentCase {
        const char* label;
        std::vector<std::string> resent;  // operation 28's answers in turn
        size_t frames;                    // frames the host gets for the second sale
        int32_t approval;
        bool reversalPending;  // slot 115 above 0 afterwards
    };
    const ResentCase cases[] = {
        {"done: the sale follows", {""}, 2, -1, false},
        {"sent once more, then done", {"~", ""}, 3, -1, false},
        {"the sale is refused, the reversal stays", {"X"}, 1, 0, true},
        {"stop without approval", {"Y"}, 1, 0, true},
    };
    ProcStoreNum(36, HostTimeout);
    UseHost();
    for (const ResentCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A sale the host never answers leaves its reversal.
        ProcStoreNum(0, ResendState);
        std::filesystem::remove(dir.file("NORVALEC.SEQ"));
        const size_t start = blocks.Frames().size();
        Sale("12.50");
        Run();
        ASSERT_EQ(ProcFetchNum(ResendState), 1);
        ASSERT_TRUE(test::Eventually([&] { return blocks.Frames().size() == start + 1; }));
        const size_t before = blocks.Frames().size();
        for (size_t i = 0; i < c.frames; ++i)
            blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("RSPA000002 ANSWERED"));
        resentAnswers = c.resent;
        ProcStoreNum(182, HostTimeout);
        Sale("7.00");
        Run();
        ProcStoreNum(36, HostTimeout);
        EXPECT_EQ(blocks.Frames().size() - before, c.frames);
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), c.approval);
        EXPECT_EQ(ProcFetchNum(ResendState) > 0, c.reversalPending);
    }
}

}  // namespace

namespace {

// A connection whose requests are queued and whose replies are collected
// together: each sale goes into the queue under its trace number, a reply is
// matched to its request by the trace number it carries, and a reply that
// matches no queued request is written to the error file. The sales follow
// one another with the queue of the first still held.
TEST_F(HostExchangeTest, QueuedRequestsAreMatchedByTheirRepliesAndStrayRepliesGoToTheErrorFile) {
    queueRequests = true;
    UseHost();
    const std::string errors = dir.file("NORVALEX.ERR");
    struct QueuedSale {
        const char* amount;
        const char* reply;
        int32_t ringEntry;   // where the sale waits in the queue
        int32_t stateAfter;  // its state once the replies were handled
        size_t errorLines;   // records in the error file afterwards
    };
    // The first reply answers the first sale (trace 000001) and finishes it;
    // the second answers a request that was never queued, so the second sale
    // is still waiting for its answer.
    const QueuedSale sales[] = {
        {"12.50", "RSPA000001 APPROVED 123456", 10, 9, 0},
        {"13.75", "RSPA000777 APPROVED 654321", 11, 2, 1},
    };
    for (const QueuedSale& q : sales) {
        SCOPED_TRACE(q.amount);
        blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame(q.reply));
        Sale(q.amount);
        Run();
        EXPECT_EQ(SavedEntryState(q.ringEntry), q.stateAfter);
        EXPECT_EQ(ProcFetchNum(QueuedRequestCount), q.ringEntry - 9);
        // The error file holds the records of the replies nobody waited for.
        std::vector<BatchValues> stray;
        for (const std::string& line : platform::SplitLines(test::ReadFile(errors))) {
            BatchValues v;
            if (ParseBatchLine(line, v) && !v.empty() && v[0] == "C1") stray.push_back(v);
        }
        ASSERT_EQ(stray.size(), q.errorLines) << test::ReadFile(errors);
        if (!stray.empty()) EXPECT_EQ(stray.back()[3], "13.75");
    }
    EXPECT_EQ(blocks.Frames().size(), 2u);
    EXPECT_EQ(SavedRingCount(), 2);
}

// A sale joined on a connection that answers several at once stands in the
// journal until its answer is stored: its record goes with it into the
// ring, and once the ring hands the answered sale back (as the request-file
// program does) the exchange stores it and the record is finished. A
// program that ends while a sale waits in its ring leaves the record, which
// another program may then take: the next start finishes it as any other.
// The ring used to keep such a sale in memory alone, and a program that
// ended lost it, whatever its host held.
TEST_F(HostExchangeTest, AJoinedSaleStandsInTheJournalUntilItsAnswerIsStored) {
    queueRequests = true;
    joinFromPreparation = true;
    UseHost();
    const std::string ack(1, peers::kAck);
    blocks.AnswerNext(ack + peers::Frame("RSPA000001 APPROVED 123456"));
    Sale("12.50");
    Run();
    ASSERT_EQ(SavedEntryState(10), 9);
    const std::vector<journal::Entry> open = journal::OpenRecords();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].code, "C1");
    std::string tag;
    int32_t mode = 3;
    SaveRequestContext(tag, mode);
    ProcStoreNum('A', ProgramOption);
    int32_t approval = 0, status = 0;
    HostExchange(approval, status);
    EXPECT_NE(approval, 0);
    EXPECT_TRUE(journal::OpenRecords().empty()) << journal::OpenRecords().size();
    size_t approved = 0;
    BatchFileReader reader("NORVALEC.000", batch);
    BatchValues v;
    while (reader.Next(v, true))
        if (v.size() > 25 && v[0] == "C1" && v[3] == "12.50" && LeftText(v[25], 1) == "A")
            ++approved;
    EXPECT_EQ(approved, 1u) << test::ReadFile(batch);
}

TEST_F(HostExchangeTest, AJoinedSaleWaitingInTheRingIsLeftToTheNextStartWhenItsProgramEnds) {
    queueRequests = true;
    joinFromPreparation = true;
    UseHost();
    const std::string ack(1, peers::kAck);
    // A reply to a request never queued: the sale goes on waiting.
    blocks.AnswerNext(ack + peers::Frame("RSPA000777 APPROVED 654321"));
    Sale("13.75");
    Run();
    ASSERT_EQ(SavedEntryState(10), 2);
    const std::vector<journal::Entry> open = journal::OpenRecords();
    ASSERT_EQ(open.size(), 1u);
    // While it waits no program finishes it, this one included.
    FinishJournalBeforeMessage(open[0].letter);
    EXPECT_EQ(journal::OpenRecords().size(), 1u);
    // The program ends: its ring goes, the record stays for the next start.
    ResetEngineForTests();
    ASSERT_EQ(journal::OpenRecords().size(), 1u);
    EXPECT_TRUE(journal::Claim(open[0].id));
    journal::Release(open[0].id);
}

}  // namespace
