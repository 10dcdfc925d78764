// The data file exchange of hosts "d" and "l" step by step through the
// dispatcher: the lines that go on the line (compared with the golden file
// written by hand), the received lines kept, and every way the exchange
// ends without an approval.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_helpers.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/slots.h"
#include "support/engine_dir_test.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

constexpr const char* kDataFileAccount = "4111111111111111";

// Control characters by name, so a difference in a line shows.
std::string DataFileShown(const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
        if (c == '\r') out += "<CR>";
        else if (c == '\n') out += "<LF>";
        else if (c < 32) out += "<" + std::to_string(c) + ">";
        else out += static_cast<char>(c);
    }
    return out;
}

class DataFileExchange : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1700000000);  // 14 November 2023
        ProcStore(dir_.path() + "/", DataPath);
        ProcStore("..", DecimalChar);
        ProcStore(TodayDate(), CurrentDate);
        ProcStoreNum('d', ProcessorCode);
        ProcStoreNum(0, TransmitImmediate);
        ProcStore("DM123456ST0001", ResultText);
        KeyedText(-4, 4);
        ProcStore("PIDABCSID123TERM0001STORE002XY99", ResultText);
        KeyedText(-2, 4);
        for (int s : {ApprovalCodeField, AvsPostalField, AvsStreetField}) ProcStoreNum(-1, s);
    }
    void Request(const std::string& invoice, const std::string& amount, int32_t type) {
        ProcStore("C1", RequestText);
        PutField(invoice, 0);
        PutField(std::string(), 1);
        PutField(kDataFileAccount, 2);
        PutField("1230", 3);
        PutField(amount, 4);
        ProcStoreNum(2, AccountField);
        ProcStoreNum(3, ExpiryField);
        ProcStoreNum(4, AmountField);
        ProcStoreNum(type, TxnType);
    }
    std::string Step(char code, int32_t processor = 'd') {
        ProcStoreNum(processor, ProcessorCode);
        ProcStoreNum(code, FileRouteSelector);
        DispatchProcessor(41);
        return ProcFetch(ResultText);
    }
    // Plays the host send program: every line queued for sending goes out,
    // the host's answer comes back, and the queued step runs next. The host
    // answers each line with the next of answers (empty: silence after a
    // good send; "\x01" stands for a failed send).
    std::string Drive(char first, std::vector<std::string> answers = {}, int32_t processor = 'd') {
        ProcStore(std::string(), PGMS);
        ProcStore(std::string(), ResponseText);
        ProcStoreNum(-1, LinkOutcome);
        Step(first, processor);
        size_t next = 0;
        for (int guard = 0; guard < 100; ++guard) {
            const std::string pgms = ProcFetch(PGMS);
            if (pgms.rfind("C L", 0) != 0) break;
            EXPECT_EQ(ProcFetchNum(LinkExitCode), 7);
            sent_ += ProcFetch(HostRecord);
            const std::string answer = next < answers.size() ? answers[next++] : std::string();
            ProcStore(pgms.substr(4), PGMS);
            ProcStoreNum(answer == "\x01" ? 0 : -1, LinkOutcome);
            ProcStore(answer == "\x01" ? std::string() : answer, ResponseText);
            Step(pgms[3], processor);
        }
        return ProcFetch(PGMS);
    }
    std::string Received() { return test::ReadFile(dir_.file("RCV")); }
    std::string sent_;
};

TEST_F(DataFileExchange, CreditAndSaleGoOutAsTheGoldenLinesAndTheSilentEndIsAccepted) {
    EXPECT_EQ(Step('A'), "-1");
    EXPECT_EQ(Step('0'), "");
    Request("INV1", "10.00", 4);
    Step('1');
    Request("INV2", "25.00", 1);
    Step('1');
    ProcStoreNum(0, AuthorizeOKStore);
    Drive('2');
    EXPECT_EQ(DataFileShown(sent_),
              DataFileShown(test::ReadGoldenBytes(std::string(NVX_GOLDEN_DIR) + "/d/data_file_credit_and_sale.txt")));
    EXPECT_EQ(ProcFetch(ResponseText), "OK");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
}

TEST_F(DataFileExchange, OneDetailIsSentWithItsCount) {
    Step('0');
    Request("INV1", "25.00", 1);
    Step('1');
    Drive('2');
    const size_t b = sent_.find("\rB ");
    ASSERT_NE(b, std::string::npos) << DataFileShown(sent_);
    EXPECT_EQ(sent_.substr(b + 8, 21), "000001000010000100001");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
}

TEST_F(DataFileExchange, EveryFailedEndIsNoApproval) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::string shown;  // the host's word the run shows, when it spoke
    } cases[] = {
        // A failed send of the end of transmission: nothing shows the file
        // was taken.
        {"failed end", {"", "", "", "", "\x01"}, ""},
        // The host answers while lines are still going out.
        {"answer while sending", {"", "ERROR 12  "}, "ERROR 12"},
        // The host answers the end of transmission.
        {"answer after the end", {"", "", "", "", "REJECTED"}, "REJECTED"},
    };
    for (const auto& c : cases) {
        Step('0');
        Request("INV1", "25.00", 1);
        Step('1');
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStore("X", ResponseText);
        sent_.clear();
        const std::string left = Drive('2', c.answers);
        EXPECT_EQ(left, "") << c.name;
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0) << c.name;
        // The run that drives the exchange learns it failed.
        EXPECT_EQ(ProcFetchNum(LinkOutcome), 0) << c.name;
        EXPECT_NE(ProcFetch(ResponseText), "OK") << c.name;
        if (!c.shown.empty()) EXPECT_EQ(ProcFetch(ResponseText), c.shown) << c.name;
    }
}

TEST_F(DataFileExchange, ABatchWithoutDetailsSendsNothingAndSaysSo) {
    Step('0');
    ProcStoreNum(-1, AuthorizeOKStore);
    Drive('2');
    EXPECT_EQ(sent_, "");
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(69));
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    // The work file was closed: the next batch starts afresh.
    Step('0');
    Request("INV1", "25.00", 1);
    Step('1');
    Drive('2');
    EXPECT_EQ(std::count(sent_.begin(), sent_.end(), '\r'), 5);
}

TEST_F(DataFileExchange, AWorkFileThatCannotBeOpenedEndsWithAnError) {
    // The data directory's name leads through a plain file: no file can be
    // made there.
    test::WriteFile(dir_.file("blocked"), "x");
    ProcStore(dir_.file("blocked") + "/", DataPath);
    ProcStoreNum(-1, AuthorizeOKStore);
    ProcStore(std::string(), PGMS);
    Step('0');
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(5));
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    Request("INV1", "25.00", 1);
    Step('1');
    EXPECT_EQ(Drive('2'), "");
    EXPECT_EQ(sent_, "");
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(5));
}

TEST_F(DataFileExchange, ReceivedLinesAreKeptUntilTheTotalLine) {
    const std::string result = "C INV1" + std::string(10, ' ') + "         4111111111111111" + "00025003012" +
                               "APPROV      00000";
    Drive('4', {"", "\x06", result, "B 001 000002"});
    const std::string header = "XXXXX" + std::string(36, ' ') + "HRD" + std::string(16, ' ') + "DM123456";
    EXPECT_EQ(DataFileShown(sent_), DataFileShown(header + std::string(12, ' ') + "\r" + "\x04" +
                                              std::string(79, ' ') + "\r"));
    // The one-character line is a control answer, not a result.
    EXPECT_EQ(DataFileShown(Received()), DataFileShown(result + "\r\nB 001 000002\r\n"));
    EXPECT_EQ(ProcFetch(ResponseText), "OK");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
}

TEST_F(DataFileExchange, NoDataEndsReceivingWithoutApproval) {
    ProcStoreNum(0, AuthorizeOKStore);
    Drive('4', {"", "no Data   "});
    EXPECT_EQ(ProcFetch(ResponseText), "no Data");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(Received(), "");
}

TEST_F(DataFileExchange, HostLLinesAndItsEndOfTransmission) {
    Step('0', 'l');
    Request("INV1", "10.00", 4);
    Step('1', 'l');
    Drive('2', {}, 'l');
    // K = "PIDABCSID123TERM0001STORE002XY99": PID chars 1-6, 13-20; SID 7-12, 21-28.
    const std::string header = "PID=PIDABC TERM0001 SID=SID123 STORE002 START 231114" + std::string(20, ' ');
    std::string end = header;
    end.replace(40, 5, " END ");
    std::string detail = "S" + std::string("DM123456ST0001") + std::string(16, ' ') + "SAC" + std::string(48, ' ') +
                         "XY99" + std::string(4, ' ');
    // A shorter value leaves the rest of its field as it stood.
    detail.replace(7, 4, "INV1");
    detail.replace(26, 16, kDataFileAccount);
    detail.replace(42, 4, "3012");
    detail.replace(47, 7, "0001000");
    detail.replace(24, 1, "R");
    EXPECT_EQ(DataFileShown(sent_), DataFileShown(header + "\r" + detail + "\r" + end + "\rEOFEOFEOF\r"));
}

// Host l's detail line holds the amount in seven places (48-54): a sale of
// 99,999.99 goes with every place taken; one of 100,000.00 writes no line
// and sends nothing of the file, where its amount used to be cut to
// "0000000". Host l takes no acceptance run here (its checking host reads
// host d's lines), so its line is proven through the steps.
TEST_F(DataFileExchange, HostLDetailAmountAtTheEdgeOfItsPlaces) {
    const struct {
        const char* amount;
        const char* placed;  // empty: refused
    } cases[] = {{"99999.99", "9999999"}, {"100000.00", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        sent_.clear();
        Step('0', 'l');
        Request("INV2", c.amount, 1);
        Step('1', 'l');
        ProcStoreNum(0, AuthorizeOKStore);
        Drive('2', {}, 'l');
        if (*c.placed == '\0') {
            EXPECT_EQ(sent_, "");
            EXPECT_EQ(ProcFetch(ResponseText), "AMOUNT TOO HIGH");
            EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
            continue;
        }
        std::string detail = "S" + std::string("DM123456ST0001") + std::string(16, ' ') + "SAC" +
                             std::string(48, ' ') + "XY99" + std::string(4, ' ');
        detail.replace(7, 4, "INV2");
        detail.replace(26, 16, kDataFileAccount);
        detail.replace(42, 4, "3012");
        detail.replace(47, 7, c.placed);
        detail.replace(24, 1, "D");
        const size_t at = sent_.find("\rS");
        ASSERT_NE(at, std::string::npos) << DataFileShown(sent_);
        EXPECT_EQ(DataFileShown(sent_.substr(at + 1, detail.size() + 1)),
                  DataFileShown(detail + "\r"));
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    }
}

TEST_F(DataFileExchange, TheFilesWithFullAccountsAreOwnerOnly) {
    std::string work = NumToText(-501);
    ResolveDataPath(work, 0, kBaseDataDir);
    const struct {
        const char* name;
        std::string path;
        char step;
    } cases[] = {
        // The data file the batch is written into before it is sent.
        {"data file", NativeFileName(work), '0'},
        // The host's result lines, account numbers included.
        {"received lines", dir_.file("RCV"), '4'},
    };
    for (const auto& c : cases) {
        for (bool existed : {false, true}) {
            std::filesystem::remove(c.path);
            // An older copy left readable by everyone is narrowed as well.
            if (existed) {
                test::WriteFile(c.path, "old\r\n");
                ASSERT_EQ(::chmod(c.path.c_str(), 0644), 0);
            }
            const mode_t old = ::umask(0);
            if (c.step == '0') {
                Step('0');
                Request("INV1", "25.00", 1);
                Step('1');
                Drive('2');
            } else {
                Drive('4', {"", "B 001 000002"});
            }
            ::umask(old);
            struct stat st {};
            ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name << (existed ? " (existed)" : "");
        }
    }
}

}  // namespace
