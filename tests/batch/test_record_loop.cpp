// The record loop with a terminal device at the far end of a serial line:
// the engine asks the device for a record with ENQ, turns what comes back
// into a request, stores and transmits it (the demonstration's processor
// answers through the module of the test) and sends the answer back in the
// form the record came in. The device is a peer on a pseudo-terminal that
// the engine opens as its device port (COM2).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/clock_services.h"
#include "nvxdll32.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/pty_pair.h"
#include "peers/record_device.h"
#include "transmit_fixture.h"

namespace {

using namespace nvx;

const std::string kFs(1, '\x1c');
// What the device sends to end the conversation.
const std::string kClosing = "CANCELLED BY OPERATOR";

// A fixed-format record: sixteen characters of terminal data, the merchant
// number (blanks: none), filler up to the "@" at `at`, the entry-mode letter
// and the pieces card, expiry, name, amount, code and request field 0.
std::string FixedRecord(int at, const std::string& card, const std::string& amount,
                        const std::string& code = "C1", const std::string& field0 = std::string()) {
    std::string head = "0000000000000042" + std::string(4, ' ');
    head.resize(static_cast<size_t>(at - 1), '7');
    return head + "@M" + card + kFs + "1230" + kFs + "JOHN SMITH" + kFs + amount + kFs + code +
           kFs + field0 + kFs + kFs + "0000";
}

class RecordLoop : public test::TransmitTest {
  protected:
    void SetUp() override {
        TransmitTest::SetUp();
        // The device answers in real time; the engine's waits run ten times
        // faster than the wall.
        platform::SetClock(&fast);
        ::setenv("NVX_COM2", line.slavePath().c_str(), 1);
        device.OnOverrun([] { D32NXCancel(); });
        // The main processor is not a control processor ("^" and "z" take
        // whole records as they come): "&", answered by the same module.
        test::SetInstallValue(File("NORVALEX.SET"), 11, "&");
        test::ReplaceLine(File("NORVALEX.REC"), 1, R"("CREDIT","C&")");
        // The receipt request a device may send.
        test::ReplaceLine(File("NORVALEX.REC"), 11, R"("R1","A:RC RECEIPT,FNM")");
        std::ofstream(File("NORVALEX.REC"), std::ios::app) << "\"END\"\r\n";
        previousMain = RegisterProcessorModule('&', &test::FakeProcessor::Entry);
        // The device's port is value 11 of the line; "L" makes it the
        // record loop's device.
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","10","","","N","0","0","N","COM2 N","L","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        device.Stop();
        StopCloserThread();
        closecom();
        ::unsetenv("NVX_COM2");
        RegisterProcessorModule('&', previousMain);
        TransmitTest::TearDown();
    }
    // Eight data bits on the device's line, no parity made or checked by
    // the engine.
    void Answer(int32_t op) override {
        if (op == 36) {
            ProcStore("0", ResultText);
            ProcStoreNum(0, SessionRedialLimit);
            return;
        }
        TransmitTest::Answer(op);
    }
    // The engine started in demonstration mode (the device is asked; the
    // processor's answers come from the module), the merchant answering
    // fixed records in full.
    void StartForDevice() {
        test::ReplaceLine(
            File("NORVALEX.SET"), 2,
            R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","N","0","R","0","N","N","","0","N","9999","N","N","","N","N","N","N")");
        StartOrFail("-D");
        ProcStoreNum(1, DebugMode);
    }
    std::string Log() const { return test::ReadFile(ProcFetch(DataPath) + "DBG"); }

    ProcessorModule previousMain = nullptr;
    peers::FastClock fast{10};
    peers::PtyPair line;
    peers::RecordDevice device{line.master(), kClosing};
};

// One conversation with a record of each format: every answer goes back in
// the form its record came in, refusals and approvals alike.
TEST_F(RecordLoop, EachFormatIsAnsweredInItsOwnFormat) {
    const std::string fixedGood = FixedRecord(31, "4111111111111111", "1000");
    const std::string fixedAt20 = FixedRecord(20, "4111111111111111", "1000");
    const std::string fixedAt28 = FixedRecord(28, "4111111111111111", "1000");
    struct Case {
        const char* name;
        std::string record;
        std::string begins;  // the answer begins so
        std::string ends;    // and ends so
        std::string holds;   // and holds this
    } cases[] = {
        // The device's quotes come over the line as "~": the tilde format.
        {"tilde", R"("C1","5555555555554444","1230","12.00")", "\"Y123456\",\"", "\"",
         "OFFLINE APPROVAL"},
        {"FS-3", "C1" + kFs + "4012888888881881" + kFs + "1230" + kFs + "13.00", "Y123456" + kFs,
         "", "OFFLINE APPROVAL"},
        {"plain", "C1,5105105105105100,1230,14.00", "Y123456,", "", ",OFFLINE APPROVAL"},
        {"tilde refused", R"("C1X","4111111111111111","1230")", "\"NINVALID REQUEST\",\"",
         "\",\"~C1X~,~4111111111111111~,~1230~\"", ""},
        {"plain refused", "C1X,4111111111111111,1230,10.00", "NINVALID REQUEST,",
         ",C1X,4111111111111111,1230,10.00", ""},
        // Fixed answers: the record's characters 24-36, then "000" and the
        // approval code over the refusal's "999", the date, the answer and
        // the account between field separators.
        {"fixed", fixedGood, fixedGood.substr(23, 13) + "000123456 ",
         "APPROVED 123456" + kFs + "4111111111111111" + kFs + kFs + kFs, ""},
        {"fixed, @ at character 20", fixedAt20, fixedAt20.substr(23, 13) + "999       ",
         kFs + kFs + kFs, "INVALID REQUEST"},
        {"fixed, @ at character 28", fixedAt28, fixedAt28.substr(23, 13) + "999       ",
         kFs + kFs + kFs, "INVALID REQUEST"},
    };
    StartForDevice();
    for (const Case& c : cases) device.QueueRecord(c.record);
    device.Start();
    const std::string answer = Request(R"("M0")");
    device.Stop();
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    const std::vector<std::string> answers = device.Answers();
    ASSERT_EQ(answers.size(), std::size(cases)) << Log();
    for (size_t i = 0; i < answers.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string& a = answers[i];
        EXPECT_EQ(a.rfind(c.begins, 0), 0u) << a;
        EXPECT_GE(a.size(), c.ends.size());
        EXPECT_EQ(a.substr(a.size() - std::min(a.size(), c.ends.size())), c.ends) << a;
        EXPECT_NE(a.find(c.holds), std::string::npos) << a;
    }
    // Tilde, FS-3 and plain answers carry the terminal's identifier and
    // slot 27 behind their separators: two of them, no other.
    EXPECT_EQ(std::count(answers[1].begin(), answers[1].end(), '\x1c'), 2) << answers[1];
    EXPECT_EQ(std::count(answers[2].begin(), answers[2].end(), ','), 2) << answers[2];
    // Only the valid records reached the processor, in order.
    EXPECT_EQ(Accounts(), (std::vector<std::string>{"5555555555554444", "4012888888881881",
                                                    "5105105105105100", "4111111111111111"}));
}

// What a faulty device or line sends is refused on the line (NAK) and
// never becomes a request: a line far longer than a block, a record cut off
// mid-way, a frame whose check is wrong. The conversation goes on, and the
// next good record is answered and transmitted.
TEST_F(RecordLoop, HostileLinesNeverBecomeRequests) {
    const std::string good = "C1," + std::string("4012888888881881") + ",1230,13.00";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"overlong line", peers::Frame("C1,5555555555554444,1230," + std::string(3000, '9'))},
        {"line dropped mid-record", std::string(1, peers::kStx) + "C1,5555555555554444,12"},
        {"wrong check", std::string(1, peers::kStx) + "C1,5555555555554444,1230,11.00" +
                            std::string(1, peers::kEtx) + "\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        seen.clear();
        std::filesystem::remove(File("NORDEMO.INB"));
        peers::RecordDevice faulty{line.master(), kClosing};
        faulty.OnOverrun([] { D32NXCancel(); });
        faulty.Queue(c.bytes);
        faulty.QueueRecord(good);
        StartForDevice();
        faulty.Start();
        const std::string answer = Request(R"("M0")");
        faulty.Stop();
        EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        const std::vector<std::string> answers = faulty.Answers();
        ASSERT_EQ(answers.size(), 1u) << Log();
        EXPECT_EQ(answers[0].rfind("Y123456,", 0), 0u) << answers[0];
        EXPECT_EQ(Accounts(), std::vector<std::string>{"4012888888881881"});
        const std::vector<std::string> group = Lines("NORDEMO.INB");
        ASSERT_EQ(group.size(), 1u);
        EXPECT_NE(group[0].find("4012888888881881"), std::string::npos) << group[0];
    }
}

// In training mode no device is asked: the loop makes up one record and
// answers it. A second start in the engine's life ends with the answer it
// has, and the engine goes on serving requests.
TEST_F(RecordLoop, TrainingModeStartsAgainWithoutAFatalError) {
    StartOrFail("-D1");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    device.Start();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const test::EntryAnswer a = test::SendRequest(R"("HB")");
        EXPECT_EQ(a.result, 0) << a.text;
        EXPECT_NE(a.text, "NINVALID") << a.text;
        EXPECT_FALSE(a.text.empty());
    }
    EXPECT_EQ(device.Enquiries(), 0);
    // A sale still goes through.
    const std::string sale = Request(test::SaleLine("4111111111111111", "10.00", "123"));
    EXPECT_NE(sale, "NINVALID");
    EXPECT_EQ(sale.substr(0, 1), "Y") << sale;
}

// A fixed record of a receipt code names the receipt file the device wants
// back: five to seven letters or digits, a file of the data directory. A
// named file is sent line by line before the answer and then removed; any
// other name sends nothing and leaves every file where it is.
TEST_F(RecordLoop, ReceiptFileNameIsAPlainNameOfTheDataDirectory) {
    struct Case {
        const char* name;
        std::string given;  // as the device names it
        std::string file;   // the file that waits for it
        bool sent;
    } cases[] = {
        {"five letters", "RCPT1", "RCPT1", true},  {"seven letters", "RECEIPT", "RECEIPT", true},
        {"four letters", "RCPT", "RCPT", false},   {"eight letters", "RECEIPT1", "RECEIPT1", false},
        {"a path", "../RCPT1", "../RCPT1", false}, {"a separator", "A/RCP", "A/RCP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        seen.clear();
        peers::RecordDevice terminal{line.master(), kClosing};
        terminal.OnOverrun([] { D32NXCancel(); });
        terminal.QueueRecord(FixedRecord(31, "", "", "RC", c.given));
        StartForDevice();
        const std::string path = ProcFetch(RequestDataDir) + c.file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        test::WriteFile(path, "LINE ONE\r\n\r\nLINE THREE\r\n");
        terminal.Start();
        Request(R"("M0")");
        terminal.Stop();
        const std::vector<std::string> answers = terminal.Answers();
        ASSERT_FALSE(answers.empty()) << Log();
        if (c.sent) {
            ASSERT_EQ(answers.size(), 4u);
            EXPECT_EQ(answers[0], "LINE ONE");
            EXPECT_EQ(answers[1], " ");
            EXPECT_EQ(answers[2], "LINE THREE");
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(answers.size(), 1u) << answers[0];
            EXPECT_TRUE(std::filesystem::exists(path));
        }
        std::filesystem::remove(path);
    }
}

}  // namespace

namespace {

// A record that cannot be added to the offline group (its file cannot be
// opened) is answered as a file error and nothing is transmitted for it;
// the log says which file. Once the group can be written again the next
// record goes through as usual.
TEST_F(RecordLoop, RecordThatCannotBeStoredIsAnsweredAndNotTransmitted) {
    std::filesystem::remove(File("NORDEMO.INB"));
    std::filesystem::create_directory(File("NORDEMO.INB"));
    StartForDevice();
    device.QueueRecord("C1,5105105105105100,1230,14.00");
    device.Start();
    // The engine log of this start goes to standard error.
    testing::internal::CaptureStderr();
    Request(R"("M0")");
    const std::string log = testing::internal::GetCapturedStderr();
    device.Stop();
    const std::vector<std::string> answers = device.Answers();
    ASSERT_EQ(answers.size(), 1u) << Log();
    EXPECT_EQ(answers[0].rfind("Nfile error,", 0), 0u) << answers[0];
    EXPECT_TRUE(Accounts().empty());
    EXPECT_NE(log.find("Record not stored: " + File("NORDEMO.INB")), std::string::npos);
}

}  // namespace
