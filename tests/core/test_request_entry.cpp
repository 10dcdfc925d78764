/*
 * Sends whole requests through the exported entry points, with a fake settings reader and a fake
 * transaction program in place of the real ones. A request line goes in by an EngineRequest
 * record, the engine starts itself if it has not yet done so, the fake program records what it was
 * given and leaves an answer in slots, and the entry copies that answer to the caller's buffer.
 * The fakes and the status callback are plain functions, so they share file-level variables with
 * the tests. SetUp must reset those variables and the engine before every test, since both outlive
 * a fixture object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock_services.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/program_entries.h"
#include "core/request_entry.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "log_file.h"
#include "nvxdll32.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;

std::vector<std::string> gStatus;
std::vector<std::string> gSeen;  // request text and fields seen by the transaction program
// When set, the next status callback sends this record while the outer request is still running.
EngineRequest* gNested = nullptr;
// 99 is a start value that shows whether the nested call has returned anything.
int32_t gNestedResult = 99;
bool gThrow = false;
// Makes the fake program leave the answer slots as it found them.
bool gSilent = false;
int gTransactionRuns = 0;
// Where FakeSetup points the engine's data path; when empty, it leaves debug mode and data path
// alone.
std::string gDataPathDir;

int RecordStatus(const char* text) {
    gStatus.push_back(text);
    if (gNested) {
        EngineRequest* r = gNested;
        // Cleared before the nested call, so a status reported during that call cannot send the
        // record again.
        gNested = nullptr;
        gNestedResult = D32NXProcess(r);
    }
    return 0;
}

void FakeSetup(std::string&) {
    // Runs as the engine's settings reader, so its slots are filled only once the engine starts. A
    // test that wants the log must therefore send a request first.
    ProcStore("MERCHANT ONE", nvx::MerchantId);
    if (!gDataPathDir.empty()) {
        nvx::ProcStoreNum(2, nvx::DebugMode);
        ProcStore(gDataPathDir + "/T", nvx::DataPath);
    }
}

void FakeTransaction(int32_t&) {
    // Counted before the throw, so a run that ends in a fatal error still counts as one.
    ++gTransactionRuns;
    if (gThrow) throw std::runtime_error("fatal");
    // Emptied here so that gSeen describes the latest run only: the request text first, then
    // fields 0 to 3. For "C2","4111","1.00" that gives C2, 4111, 1.00 and two empty texts.
    gSeen.clear();
    gSeen.push_back(ProcFetch(nvx::RequestText));
    for (int n = 0; n < 4; ++n) gSeen.push_back(nvx::GetField(n));
    if (!gSilent) {
        ProcStore("Y", nvx::AnswerFlag);
        // The flag comes before the text in the caller's buffer, so request C2 is answered "YDONE
        // C2".
        ProcStore("DONE " + ProcFetch(nvx::RequestText), nvx::AnswerText);
    }
    ProcStore("u", nvx::PGMS);
}

void DispatchingTransaction(int32_t&) {
    // Writes no answer of its own, so whatever the caller receives was left by the dispatcher.
    nvx::ProcStoreNum('Q', nvx::ProcessorCode);
    nvx::DispatchProcessor(6);
    ProcStore("u", nvx::PGMS);
}

class RequestEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        gStatus.clear();
        gSeen.clear();
        gNested = nullptr;
        gNestedResult = 99;
        gThrow = false;
        gSilent = false;
        gTransactionRuns = 0;
        gDataPathDir = dir_.path();
        // The previous routines are kept and put back in TearDown, because the registrations
        // belong to the process and would otherwise reach later tests.
        oldSetup_ = nvx::RegisterSetupReader(FakeSetup);
        oldTxn_ = nvx::RegisterTransactionProgram(FakeTransaction);
    }
    void TearDown() override {
        nvx::RegisterSetupReader(oldSetup_);
        nvx::RegisterTransactionProgram(oldTxn_);
        nvx::ResetEngineForTests();
    }
    // Sends one request with a buffer of the given capacity; returns the result.
    int32_t Send(const std::string& line, uint16_t capacity = 256) {
        // Every byte is filled with 0x7f, and eight more lie beyond the stated capacity. A test
        // can thus tell a byte that was never written from a terminator, and see a write past the
        // end.
        buffer_.assign(capacity + 8u, '\x7f');
        std::memset(&rec_, 0, sizeof rec_);
        // The record only points into the caller's string. After Send returns, rec_.request may be
        // read only if that string is still alive, which a temporary is not.
        rec_.request = line.c_str();
        rec_.requestLength = static_cast<uint16_t>(line.size());
        rec_.answerBuffer = buffer_.data();
        rec_.answerCapacity = capacity;
        rec_.notifyMode = 0;
        // With mode 0 the target is called as a function, here for each status text.
        rec_.notifyTarget = reinterpret_cast<void*>(&RecordStatus);
        return D32NXProcess(&rec_);
    }
    // The search for the terminator is bounded by the buffer, as an answer that was never copied
    // leaves none. An empty result therefore means that a terminator was written at the front.
    std::string Answer() const { return std::string(buffer_.data(), strnlen(buffer_.data(), buffer_.size())); }
    std::string Log() const { return test::ReadLog(dir_); }

    test::TempDir dir_;
    EngineRequest rec_{};
    std::vector<char> buffer_;
    nvx::SetupReader oldSetup_ = nullptr;
    nvx::TransactionRoutine oldTxn_ = nullptr;
};

TEST_F(RequestEntryTest, InitialisesOnceAndAnswersAlreadyInitialized) {
    EXPECT_EQ(Send("\"I1\",\"/P main.SET /E /data\""), 0);
    EXPECT_EQ(buffer_[0], '\x7f');  // an initialisation copies no answer
    EXPECT_EQ(NvxGetLastError(), 0u);
    EXPECT_EQ(gStatus, (std::vector<std::string>{"Initializing DLL...", "DLL successfully initialized"}));
    EXPECT_EQ(nvx::EngineDataPath(), "/P main.SET /E /data");
    // The command code is taken in either case. The second start is answered but changes nothing,
    // so the data path of the first one stands.
    EXPECT_EQ(Send("\"i1\",\"other\""), 0);
    EXPECT_EQ(Answer(), "YAlready Initialized");
    EXPECT_EQ(nvx::EngineDataPath(), "/P main.SET /E /data");
    EXPECT_EQ(gTransactionRuns, 0);
}

TEST_F(RequestEntryTest, MissingSettingsReaderFailsInitialisation) {
    // Takes away the fake reader that SetUp registered; TearDown restores the earlier one as
    // usual.
    nvx::RegisterSetupReader(nullptr);
    EXPECT_EQ(Send("\"I1\",\"x\""), 1);
    EXPECT_EQ(NvxGetLastError(), NVX_ERROR_INIT_FAILED);
    EXPECT_EQ(gStatus, (std::vector<std::string>{"Initializing DLL..."}));
    // The next request tries again; while the start fails nothing runs on
    // the engine it could not set up, and the request is refused.
    EXPECT_EQ(Send("\"C2\",\"1\""), 1);
    EXPECT_EQ(NvxGetLastError(), NVX_ERROR_INIT_FAILED);
    EXPECT_EQ(Answer(), "NINVALID");
    EXPECT_EQ(gTransactionRuns, 0);
}

TEST_F(RequestEntryTest, FirstRequestInitialisesAndIsProcessed) {
    // Left in the working directory before the engine starts, to show below that the start removes
    // it.
    std::ofstream("NORVALEX.LRC") << "x";
    EXPECT_EQ(Send("\"C2\",\"4111\",\"1.00\""), 0);
    EXPECT_EQ(Answer(), "YDONE C2");
    EXPECT_EQ(nvx::EngineDataPath(), "");
    EXPECT_EQ(gSeen, (std::vector<std::string>{"C2", "4111", "1.00", "", ""}));
    EXPECT_FALSE(platform::FindFileNoCase("norvalex.lrc").has_value());
    // The answer slots are emptied for the next request.
    EXPECT_EQ(ProcFetch(nvx::AnswerText), "");
    EXPECT_EQ(ProcFetch(nvx::RequestSource), "2");
    EXPECT_EQ(ProcFetch(nvx::RunMode), "68");
    EXPECT_EQ(ProcFetch(nvx::ConsoleLetter), "66");
    EXPECT_EQ(ProcFetch(nvx::RequestInterfaceMode), "-1");
    EXPECT_EQ(ProcFetch(nvx::ProgramPhase), "1");
}

TEST_F(RequestEntryTest, TimestampFieldIsStoredAndCutOut) {
    // A named string, not a temporary, because rec_.request is read again after Send has returned.
    const std::string line = "\"C2\",\"4111\",\"1.00\",\"<TS>2024-01-02/10:11:12\"";
    EXPECT_EQ(Send(line), 0);
    EXPECT_EQ(ProcFetch(nvx::RequestTimestamp), "2024-01-02/10:11:12");
    EXPECT_EQ(gSeen, (std::vector<std::string>{"C2", "4111", "1.00", "", ""}));
    EXPECT_EQ(std::string(rec_.request), line);  // the caller's text is not changed
    // A request without a time stamp carries none of an earlier request.
    EXPECT_EQ(Send("\"C2\",\"9\""), 0);
    EXPECT_EQ(ProcFetch(nvx::RequestTimestamp), "");
    // A time stamp cut short, or at the very start, stays within the text.
    for (const char* odd : {"<TS>12", "\"<TS>", "\"C2\",\"<TS>2024"}) {
        // These are shorter than a full time stamp or have nothing in front of it; the call has to
        // return normally for each.
        SCOPED_TRACE(odd);
        EXPECT_EQ(Send(odd), 0);
    }
}

// A request that its program leaves without an answer gets none: nothing
// of the request before it is taken for its answer.
TEST_F(RequestEntryTest, EveryRequestStartsWithEmptyAnswerSlots) {
    EXPECT_EQ(Send("\"C2\",\"1\""), 0);
    EXPECT_EQ(Answer(), "YDONE C2");
    // Planted between the requests, as a leftover that the next one must not hand on.
    ProcStore("OLD RECEIPT", nvx::ReceiptText);
    gSilent = true;
    EXPECT_EQ(Send("\"C3\",\"1\""), 0);
    // The program ran, as gSeen shows, but set neither flag nor text, so only a terminator reaches
    // the buffer.
    EXPECT_EQ(Answer(), "");
    EXPECT_EQ(gSeen.front(), "C3");
}

// The command code is read after the time stamp is cut out.
TEST_F(RequestEntryTest, CommandCodeFollowsTheTimestampCut) {
    // W2 stands second here. It is recognised only because cutting the stamp moves it to the
    // front, and the entry then handles it without running the transaction program.
    EXPECT_EQ(Send("\"<TS>2024-01-02/10:11:12\",\"W2\",\"COM3\""), 0);
    EXPECT_EQ(Answer(), "YOK");
    EXPECT_EQ(nvx::EntrySerialDeviceName(), "\\\\.\\COM3");
    EXPECT_EQ(gTransactionRuns, 0);
}

TEST_F(RequestEntryTest, RequestFromInsideAStatusCallbackIsRefused) {
    std::vector<char> innerBuf(64, ' ');
    innerBuf.back() = '\0';
    // No notify target is given, so the nested request has no callback of its own.
    EngineRequest inner{};
    const char* innerLine = "\"C2\",\"inner\"";
    inner.request = innerLine;
    inner.answerBuffer = innerBuf.data();
    inner.answerCapacity = static_cast<uint16_t>(innerBuf.size());
    // RecordStatus picks this up at the first status text of the outer request, which comes while
    // the engine is still starting.
    gNested = &inner;
    EXPECT_EQ(Send("\"C2\",\"outer\""), 0);
    // A refusal is an ordinary answer: the result is 0 and the text begins with N. The run count
    // of 1 below shows that the inner request never reached the program.
    EXPECT_EQ(gNestedResult, 0);
    EXPECT_EQ(std::string(innerBuf.data()), "NEngine busy");
    EXPECT_EQ(Answer(), "YDONE C2");
    EXPECT_EQ(gSeen[1], "outer");
    EXPECT_EQ(gTransactionRuns, 1);

    // The running request's own record is left alone.
    gNested = &rec_;
    EXPECT_EQ(Send("\"C2\",\"again\""), 0);
    EXPECT_EQ(gNestedResult, 0);
    EXPECT_EQ(Answer(), "YDONE C2");
    EXPECT_EQ(gTransactionRuns, 2);
}

TEST_F(RequestEntryTest, SerialPortNames) {
    // A name is COM in either case and a number from 1 to 255, with nothing after it. Leading
    // zeros are allowed, so COM0001 passes, while COM0 and COM256 fall just outside the range.
    struct Case {
        const char* name;
        int32_t result;
        const char* answer;
    } cases[] = {
        {"COM1", 0, "YOK"},          {"com12", 0, "YOK"},          {"COM255", 0, "YOK"},
        {"COM0", 1, "NInvalid Serial Port Name"},   {"COM256", 1, "NInvalid Serial Port Name"},
        {"COMX", 1, "NInvalid Serial Port Name"},   {"LPT1", 1, "NInvalid Serial Port Name"},
        {"COM12345678", 1, "NInvalid Serial Port Name"}, {"COM", 1, "NInvalid Serial Port Name"},
        {"COM1A", 1, "NInvalid Serial Port Name"},  {"COM0001", 0, "YOK"},
        {"COM9999999", 1, "NInvalid Serial Port Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(std::string("\"W2\",\"") + c.name + "\""), c.result);
        EXPECT_EQ(Answer(), c.answer);
    }
    EXPECT_EQ(Send("\"w2\",\"com12\""), 0);
    // The name is kept in upper case behind the Windows device prefix, whichever way it was typed.
    EXPECT_EQ(nvx::EntrySerialDeviceName(), "\\\\.\\COM12");
    EXPECT_TRUE(nvx::EntrySerialDeviceNameSet());
    EXPECT_EQ(Send("\"W2\""), 1);
    EXPECT_EQ(Answer(), "NInvalid Serial Port Name");
    // With no port open nothing closes, and the answer says so; the name is
    // forgotten all the same.
    EXPECT_EQ(Send("\"W3\""), 1);
    EXPECT_EQ(Answer(), "NNo serial port is open");
    EXPECT_FALSE(nvx::EntrySerialDeviceNameSet());
    EXPECT_EQ(gTransactionRuns, 0);
}

TEST_F(RequestEntryTest, AnswerBufferCapacities) {
    // A capacity of 1 has room for the terminator alone, and the byte after it must keep its fill.
    EXPECT_EQ(Send("\"C2\"", 1), 0);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\x7f');
    // With no room at all, not even a terminator is written, yet the request still succeeds.
    EXPECT_EQ(Send("\"C2\"", 0), 0);
    EXPECT_EQ(buffer_[0], '\x7f');
    // The terminator counts towards the capacity: of "YDONE C2" three characters fit, then the
    // zero at index 3, and index 4 keeps its fill.
    EXPECT_EQ(Send("\"C2\"", 4), 0);
    EXPECT_EQ(Answer(), "YDO");
    EXPECT_EQ(buffer_[3], '\0');
    EXPECT_EQ(buffer_[4], '\x7f');
}

TEST_F(RequestEntryTest, AllocatedAnswerIsReleasedWithNXSFreeResult) {
    // The zeroed record has no answer buffer, which makes the engine allocate one that the caller
    // must release. The result fields start non-zero to show that they are cleared.
    EngineRequest r{};
    r.request = "\"C2\",\"x\"";
    r.resultWord1 = 7;
    r.resultWord2 = 8;
    r.resultBlock = &r;
    EXPECT_EQ(D32NXProcess(&r), 0);
    ASSERT_NE(r.answerBuffer, nullptr);
    EXPECT_EQ(std::string(r.answerBuffer), "YDONE C2");
    // Eight characters of "YDONE C2" and the terminator.
    EXPECT_EQ(r.answerCapacity, 9);
    EXPECT_EQ(r.resultWord1, 0);
    EXPECT_EQ(r.resultWord2, 0);
    EXPECT_EQ(r.resultBlock, nullptr);
    EXPECT_EQ(NXSFreeResult(r.answerBuffer), 0);
    // The block is no longer known after its release. A second release, a buffer of the caller's
    // own and a null pointer are all refused with the same code.
    EXPECT_EQ(NXSFreeResult(r.answerBuffer), -28);
    char own[4];
    EXPECT_EQ(NXSFreeResult(own), -28);
    EXPECT_EQ(NXSFreeResult(nullptr), -28);
}

TEST_F(RequestEntryTest, FatalErrorAnswersInvalidFromThenOn) {
    // Started beforehand, so that the failure below comes from the transaction program and not
    // from the start.
    EXPECT_EQ(Send("\"I1\""), 0);
    gThrow = true;
    EXPECT_EQ(Send("\"C2\",\"1\""), -1);
    EXPECT_EQ(Answer(), "NINVALID");
    EXPECT_EQ(gTransactionRuns, 1);
    gThrow = false;
    // The result differs between the two: -1 for the request that hit the error, 0 for later ones,
    // which are refused with the same text. The program would no longer throw, so the unchanged
    // count shows that it was not called.
    EXPECT_EQ(Send("\"C2\",\"2\""), 0);
    EXPECT_EQ(Answer(), "NINVALID");
    // Nothing runs after a fatal error.
    EXPECT_EQ(gTransactionRuns, 1);
    EXPECT_EQ(Send("\"I1\""), 0);
    EXPECT_EQ(Answer(), "YAlready Initialized");
}

TEST_F(RequestEntryTest, CardSalesStayOutOfTheLogAndCardDataIsMasked) {
    ASSERT_EQ(Send("\"I1\""), 0);  // the settings switch the log to the scratch directory
    // The request lines of these codes must be missing from the log altogether, lower case
    // included.
    for (const char* code : {"C1", "C4", "C6", "c1"}) {
        std::string line = std::string("\"") + code + "\",\"secret-sale\",\"4111111111111111\"";
        EXPECT_EQ(Send(line), 0);
    }
    // These codes are logged, so their card data has to be masked in each form it takes: a bare
    // number, both track layouts and a tagged security code.
    EXPECT_EQ(Send("\"C2\",\"4111111111111111\",\";4111111111111111=25121010000012345?\""), 0);
    EXPECT_EQ(Send("\"C3\",\"<CVV>123<AVS>1 Main St\",\"%B4111111111111111^DOE/J^2512101?\""), 0);
    std::string log = Log();
    EXPECT_EQ(log.find("secret-sale"), std::string::npos) << log;
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
    EXPECT_EQ(log.find("2512101"), std::string::npos) << log;
    EXPECT_EQ(log.find("<CVV>123"), std::string::npos) << log;
    // The first six and last four digits remain, with the six between them starred; the holder's
    // name is kept as well.
    EXPECT_NE(log.find("411111******1111"), std::string::npos) << log;
    EXPECT_NE(log.find("<CVV>***"), std::string::npos) << log;
    EXPECT_NE(log.find("DOE/J"), std::string::npos) << log;
    // Answers of card sales are logged.
    EXPECT_NE(log.find("YDONE C1"), std::string::npos) << log;
    EXPECT_NE(log.find("YDONE C4"), std::string::npos) << log;
}

TEST_F(RequestEntryTest, RequestForAProcessorWithoutModuleAnswersN) {
    // TearDown puts back only the setup reader and the transaction program, so this test keeps the
    // module of Q and registers it again itself.
    nvx::ProcessorModule oldQ = nvx::RegisterProcessorModule('Q', nullptr);
    nvx::RegisterTransactionProgram(DispatchingTransaction);
    EXPECT_EQ(Send("\"C2\",\"1\""), 0);
    nvx::RegisterProcessorModule('Q', oldQ);
    EXPECT_EQ(Answer(), "NProcessor module Proc39 for processor code Q is not built");
}

TEST_F(RequestEntryTest, RequestWithoutTransactionProgramAnswersN) {
    nvx::RegisterTransactionProgram(nullptr);
    EXPECT_EQ(Send("\"C2\",\"1\""), 0);
    EXPECT_EQ(Answer(), "NTransactionProgram is not built");
}

TEST_F(RequestEntryTest, NotificationModes) {
    for (uint32_t mode : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(mode);
        // Each mode needs an engine that has not started. On a running one, I1 would only be
        // answered as already initialised and would have no start to report.
        nvx::ResetEngineForTests();
        gStatus.clear();
        std::string line = "\"I1\"";
        EngineRequest r{};
        r.request = line.c_str();
        r.notifyMode = mode;
        // For modes other than 0 the target is not a callback and must not be called.
        r.notifyTarget = reinterpret_cast<void*>(&RecordStatus);
        EXPECT_EQ(D32NXProcess(&r), 0);
        EXPECT_TRUE(gStatus.empty());
    }
}

TEST_F(RequestEntryTest, CancelIsClearedAtTheEndOfARequest) {
    // The cancel is raised from inside the running request and read back there, both as a flag and
    // as an Esc key. The checks after Send show that neither is carried over to the next request.
    nvx::RegisterTransactionProgram([](int32_t&) {
        D32NXCancel();
        gSeen = {nvx::CancelRequested() ? "cancel" : "none",
                 nvx::PollCancelKey() == nvx::kEscKey ? "esc" : "no key"};
        ProcStore("u", nvx::PGMS);
    });
    EXPECT_EQ(Send("\"C2\""), 0);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"cancel", "esc"}));
    EXPECT_FALSE(nvx::CancelRequested());
    EXPECT_EQ(nvx::PollCancelKey(), 0);
}

TEST_F(RequestEntryTest, CallbackExport) {
    EngineRequest r{};
    std::vector<char> buf(32);
    r.request = "\"C2\"";
    r.answerBuffer = buf.data();
    r.answerCapacity = 32;
    // Code 104 processes a request record just as D32NXProcess does.
    EXPECT_EQ(D32Callback(&r, 104), 0);
    EXPECT_EQ(std::string(buf.data()), "YDONE C2");
    // Code 106 takes the address of a structure that starts with a text pointer, not the text
    // itself. The line goes to the log with its card number masked.
    struct {
        const char* text;
    } logArg{"callback line 4111111111111111"};
    EXPECT_EQ(D32Callback(&logArg, 106), 0);
    // A null argument and a code without an action of its own both return 0.
    EXPECT_EQ(D32Callback(nullptr, 106), 0);
    EXPECT_EQ(D32Callback(nullptr, 105), 0);
    EXPECT_EQ(D32Callback(&r, 7), 0);
    EXPECT_NE(Log().find("callback line 411111******1111"), std::string::npos) << Log();
}

TEST_F(RequestEntryTest, OtherExports) {
    // Without a record there is nowhere to put an answer, so the result alone reports the failure.
    EXPECT_EQ(D32NXProcess(nullptr), 1);
    EXPECT_EQ(SharedOpen("x", 1, 2, 3), -1);
    EXPECT_GT(D32GetFreeSpace(), 0u);
    EXPECT_EQ(NvxGetLastError(), 0u);
}

}  // namespace
