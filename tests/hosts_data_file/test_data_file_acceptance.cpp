// Processor "d" the way a merchant's terminal uses it: a demonstration copy
// started by a real "I1", the card entries on processor "d", its line a
// socat pty cable to the checking data-file host. "BT" hands the offline
// group to the data file route: every record becomes a detail line of the
// data file, which goes to the host line by line; "Bb" asks the host for its
// result lines and takes them into the batch.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "batch/batch_helpers.h"
#include "core/data_paths.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/data_file/data_file_host.h"
#include "peers/socat_pty.h"
#include "platform/files.h"
#include "support/damaged_counter.h"
#include "support/files_beside.h"
#include "support/fill_while_writing.h"
#include "support/golden_bytes.h"
#include "support/small_file_system.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;
using fixed_check_test::Shown;

constexpr const char* kDAccItem = "DM123456ST0001";
constexpr const char* kDAccAccount = "4111111111111111";

std::string DAccRecord(const std::string& code, const std::string& invoice, const std::string& amount) {
    return "\"" + code + "\",\"" + invoice + "\",\"\",\"" + kDAccAccount + "\",\"1230\",\"" + amount + "\"";
}

// A result line of the host for a detail line: "C ", the key, the account,
// the amount and expiry as the detail carried them, the host's answer.
std::string DAccResult(const std::string& invoice, const std::string& amount7, const std::string& answer) {
    std::string key = invoice;
    key.resize(16, ' ');
    return "C " + key + "       " + kDAccAccount + amount7 + "3012" + answer;
}

class DataFileAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
        ::unsetenv("NVX_COM1");
    }
    // The card entries on "d" over the first serial port; Visa cards go to
    // entry 3, the entry whose records the result import pairs.
    void Prepare(std::vector<std::string> script, const std::string& transmitFields = "RTX FIL") {
        pair_ = std::make_unique<peers::SocatPty>();
        ASSERT_TRUE(pair_->ok()) << pair_->report();
        host_ = std::make_unique<peers::DataFileHost>(kDAccItem, std::move(script));
        ASSERT_TRUE(host_->ServeLine(pair_->second(), true));
        UseHost(0, 'd', kDAccItem, "R");
        const std::string entry =
            R"("VISA","","9600","X","","9600","X","","9600","X","","9600","X","","","d","d","VISA","","","","")";
        test::ReplaceLine(File("NORVALEX.SET"), 3, entry);
        test::ReplaceLine(File("NORVALEX.SET"), 6, entry);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","3","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        ::setenv("NVX_COM1", pair_->first().c_str(), 1);
        test::SetInstallValue(File("NORVALEX.SET"), 4, kDAccItem);
        // Visa credit cards belong to entry 3.
        std::string bin = test::ReadFile(File("NORVALEX.BIN"));
        const std::string visa = R"("VI","09","00")";
        const size_t at = bin.find(visa);
        ASSERT_NE(at, std::string::npos);
        bin.replace(at, visa.size(), R"("VI","09","03")");
        test::WriteFile(File("NORVALEX.BIN"), bin);
        // The installation's card processor is "d": its shipped record group
        // "Cd", whose sale and credit carry the reference first and the
        // account third, with "BT" and "Bb" and the retransmit marker.
        test::SetInstallValue(File("NORVALEX.SET"), 11, "d");
        // The answer-at-once field is the installation's to define: a
        // transmission form of the test's own, and the field's definition.
        if (transmitFields != "RTX FIL") {
            std::string rec = test::ReadFile(File("NORVALEX.REC"));
            const std::string shipped = R"("A:BT TRANSMIT,RTX FIL")";
            const size_t at = rec.find(shipped, rec.find(R"("CREDIT","Cd")"));
            ASSERT_NE(at, std::string::npos);
            rec.replace(at, shipped.size(), "\"A:BT TRANSMIT," + transmitFields + "\"");
            test::WriteFile(File("NORVALEX.REC"), rec);
        }
        if (transmitFields.find("IMM") != std::string::npos) {
            std::string scr = test::ReadFile(File("NORVALEX.SCR"));
            const size_t at = scr.find("\"RTX\",");
            ASSERT_NE(at, std::string::npos);
            scr.insert(at, "\"IMM\",\"Answer at once\",\"1\",\"-1\",\"1\",\"0\"\n");
            test::WriteFile(File("NORVALEX.SCR"), scr);
        }
        StartOrFail("-XF");
    }
    std::string Group() const {
        std::string path = ProcFetch(InboundBatchFile);
        ResolveDataPath(path, 0, kBaseDataDir);
        return path;
    }
    void WriteGroup(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        ASSERT_TRUE(platform::WriteFileAtomic(Group(), text));
    }
    std::string Sent() const { return host_->Received(); }
    std::string Log() const { return test::ReadFile(ProcFetch(DataPath) + "DBG"); }

    std::unique_ptr<peers::SocatPty> pair_;
    std::unique_ptr<peers::DataFileHost> host_;
};

TEST_F(DataFileAcceptance, OfflineGroupGoesAsTheGoldenDataFile) {
    Prepare({});
    WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
    const std::string answer = Request(R"("BT")");
    EXPECT_EQ(Shown(Sent()), Shown(test::GoldenBytes("d", "data_file_credit_and_sale.txt"))) << answer << Log();
    EXPECT_EQ(host_->DeviationText(), "");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(LogsTracesAndFiles().find(kDAccAccount), std::string::npos);
}

// How the host takes the data file decides the run's answer: only a file
// that went out whole with no word from the host after it is taken.
struct DAccScenario {
    const char* name;
    std::vector<std::string> group;
    std::vector<std::string> script;
    size_t lines;      // lines the host receives
    std::string totals;  // positions 8-28 of the total line
    std::string flag;
    bool lineDown = false;
};

TEST_F(DataFileAcceptance, TheRunAnswersHowTheHostTookTheFile) {
    const DAccScenario cases[] = {
        // A batch of one detail is sent with its count.
        {"one detail", {DAccRecord("C1", "INV2", "25.00")}, {}, 5, "000001000010000100001", "Y", false},
        // The line is down: nothing goes out and the run says so.
        {"line down", {DAccRecord("C1", "INV2", "25.00")}, {}, 0, "", "N", true},
    };
    for (const DAccScenario& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prepare(c.script);
        if (c.lineDown) ::setenv("NVX_COM1", (dir.path() + "/no-such-line").c_str(), 1);
        WriteGroup(c.group);
        const std::string answer = Request(R"("BT")");
        // The run's end: "COMPLETE", or "TRANSMIT ENDED" once the exchange
        // failed.
        EXPECT_EQ(answer, c.flag + MessageText(c.flag == "Y" ? 629 : 758)) << Log();
        const auto lines = host_->Lines();
        EXPECT_EQ(lines.size(), c.lines);
        if (!c.totals.empty()) {
            const auto b = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == 'B'; });
            ASSERT_NE(b, lines.end());
            EXPECT_EQ(b->substr(7, 21), c.totals);
        }
        EXPECT_EQ(host_->DeviationText(), "");
    }
}

// The host speaks while the file goes out, or answers its end: the file
// is not taken. The run answers "N" and approves nothing; what went out is
// the start of the file, each line once and in order (the sending stops
// once the host's word is seen). Sent again to a host that stays silent,
// the whole file goes out once and is taken.
TEST_F(DataFileAcceptance, AHostThatSpeaksAgainstTheFileStopsTheExchange) {
    const struct {
        const char* name;
        std::vector<std::string> script;
    } cases[] = {
        // A refusal right after the header, while the details go out.
        {"refused while sending", {"line:FILE REFUSED"}},
        // A NAK of the first detail line.
        {"nak of a line", {"silent", "nak"}},
        // Silence for every line, then an answer to the end of
        // transmission.
        {"answer after the end", {"silent", "silent", "silent", "silent", "silent", "line:REJECTED"}},
    };
    const std::string golden = test::GoldenBytes("d", "data_file_credit_and_sale.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prepare(c.script);
        WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
        const std::string written = test::ReadFile(Group());
        const std::string refused = Request(R"("BT")");
        EXPECT_EQ(refused, "N" + MessageText(758)) << Log();
        const std::string first = Sent();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(Shown(golden.substr(0, first.size())), Shown(first));
        // The refused group was put aside under its backup name, as every
        // run leaves its group: the next "BT" finds the group empty and
        // brings it back, sending nothing, byte for byte as it was written
        // (it holds no verification value to hide); the one after sends the
        // whole file again, every line once.
        Request(R"("BT")");
        EXPECT_EQ(Sent().size(), first.size());
        EXPECT_EQ(test::ReadFile(Group()), written);
        const std::string again = Request(R"("BT")");
        EXPECT_EQ(again, "Y" + MessageText(629)) << Log();
        EXPECT_EQ(Shown(Sent().substr(first.size())), Shown(golden));
        EXPECT_EQ(host_->DeviationText(), "");
        EXPECT_EQ(LogsTracesAndFiles().find(kDAccAccount), std::string::npos);
    }
}

// The disk fills as "BT" writes the data file: the file is not put in
// place and nothing of it goes to the host, the run answers "N" and the
// group is kept whole (put aside and brought back by the next "BT", as
// after any run that ended unaccepted). Once there is room again the whole
// file goes out once and is taken.
TEST_F(DataFileAcceptance, ADiskThatFillsDuringTheDataFileSendsNothing) {
    Prepare({});
    WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
    const std::string written = test::ReadFile(Group());
    std::string work = NumToText(-501);
    ResolveDataPath(work, 0, kBaseDataDir);
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        const std::string refused =
            test::FillWhileWriting::During(fs, test::FillWhileWriting::When::FirstBlock, {work},
                                           [&] { return Request(R"("BT")"); });
        EXPECT_EQ(refused, "N" + MessageText(758));
        EXPECT_EQ(Sent(), "");
        test::ExpectNothingUnderOrBeside(work);
        fs.Free();
        Request(R"("BT")");
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(test::ReadFile(Group()), written);
        const std::string again = Request(R"("BT")");
        EXPECT_EQ(again, "Y" + MessageText(629));
    });
    EXPECT_EQ(Shown(Sent()), Shown(test::GoldenBytes("d", "data_file_credit_and_sale.txt")));
    EXPECT_EQ(host_->DeviationText(), "");
}

// The results: "Bb" asks with the receive request and the end of
// transmission; the host answers a result line per detail and its total
// line; each record of the group is stamped into the batch with the host's
// answer. A second "Bb" that draws the same lines again adds nothing.
TEST_F(DataFileAcceptance, ResultLinesComeIntoTheBatchOnce) {
    const std::string results = DAccResult("INV1", "0001000", "APPROV      00000Y") + "\r" +
                                DAccResult("INV2", "0002500", "APPROV      00000Y") + "\rB 000002";
    Prepare({"silent", "silent", "silent", "silent", "silent", "silent",  // the data file
             "silent", "line:" + results,                                  // the first "Bb"
             "silent", "line:" + results});                                // the second
    WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
    ASSERT_EQ(LeftText(Request(R"("BT")"), 1), "Y");
    const std::string first = Request(R"("Bb")");
    EXPECT_EQ(LeftText(first, 1), "Y") << first << Log();
    std::vector<std::string> stamped;
    for (const auto& v : Sales("C3")) stamped.push_back(v[25]);
    for (const auto& v : Sales("C1")) stamped.push_back(v[25]);
    EXPECT_EQ(stamped, (std::vector<std::string>{"A0001000", "A0002500"})) << Log();
    const std::string second = Request(R"("Bb")");
    EXPECT_EQ(Sales("C3").size() + Sales("C1").size(), 2u) << second;
    const auto lines = host_->Lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[6].substr(41, 3), "HRD");
    EXPECT_EQ(lines[7], "\x04" + std::string(79, ' '));
    EXPECT_EQ(host_->DeviationText(), "");
    // The result lines carry the account glued to the amount: the logs
    // hide it all the same.
    EXPECT_EQ(LogsTracesAndFiles().find(kDAccAccount), std::string::npos);
}

// Each record the results bring into the batch takes the next number of
// its merchant's counter (the batch letter's ".SEQ" file). That counter
// made unreadable: no record comes in and no result line is taken, the log
// names the counter and why; put right, the next "Bb" brings each record
// in once, numbered on from where the counter stood.
TEST_F(DataFileAcceptance, AResultLineTheCounterCannotNumberWaitsForTheNextRun) {
    const std::string results = DAccResult("INV1", "0001000", "APPROV      00000Y") + "\r" +
                                DAccResult("INV2", "0002500", "APPROV      00000Y") + "\rB 000002";
    Prepare({"silent", "silent", "silent", "silent", "silent", "silent",  // the data file
             "silent", "line:" + results,                                 // the refused "Bb"
             "silent", "line:" + results});                               // the next
    WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
    ASSERT_EQ(LeftText(Request(R"("BT")"), 1), "Y");
    // Visa cards are entry 3's.
    const std::string counter = File(test::SeqFileName(MidText(ProcFetch(MerchantLetters), 4, 1)));
    test::WriteFile(counter, "\"000041\"\r\n\"\"\r\n");
    {
        test::DamagedCounter damaged(counter, test::CounterDamage::Directory);
        Request(R"("Bb")");
        EXPECT_TRUE(Sales("C3").empty());
        EXPECT_TRUE(Sales("C1").empty());
        EXPECT_NE(Log().find("Result record not numbered: " + damaged.Answer()), std::string::npos);
    }
    const std::string answer = Request(R"("Bb")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer << Log();
    std::vector<std::string> numbered;
    for (const auto& v : Sales("C3")) numbered.push_back(v[25] + " " + v[27]);
    for (const auto& v : Sales("C1")) numbered.push_back(v[25] + " " + v[27]);
    EXPECT_EQ(numbered, (std::vector<std::string>{"A0001000 000042", "A0002500 000043"})) << Log();
    EXPECT_EQ(host_->DeviationText(), "");
}

// A "BT" that asks the host to answer at once ("IMM"): the header carries
// "R", and the result lines that the host sends after the end of
// transmission are the run's results, not a word against the file: the
// run goes on to take them, and each record is stamped once.
TEST_F(DataFileAcceptance, AnAnswerAskedForAtOnceBringsTheResultLinesIn) {
    Prepare({"silent", "silent", "silent", "silent", "silent", "results"}, "RTX FIL IMM");
    WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
    const std::string answer = Request(R"("BT","","",")" + ProcFetch(YesLetter) + R"(")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer << Log();
    const auto lines = host_->Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].substr(68, 1), "R");
    std::vector<std::string> stamped;
    for (const auto& v : Sales("C3")) stamped.push_back(v[25]);
    for (const auto& v : Sales("C1")) stamped.push_back(v[25]);
    EXPECT_EQ(stamped, (std::vector<std::string>{"A0001000", "A0002500"})) << Log();
    EXPECT_EQ(host_->DeviationText(), "");
}

// A results run that draws no result lines: the host answers "NO DATA",
// or says nothing at all after the end of the receive request. Either way
// the run answers "N", and nothing comes into the batch.
TEST_F(DataFileAcceptance, NoResultLinesAnswerNAndImportNothing) {
    const struct {
        const char* name;
        std::string answer;  // the host's action for the end of the request
    } cases[] = {
        {"no data", "nodata"},
        {"silence", "silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prepare({"silent", "silent", "silent", "silent", "silent", "silent",  // the data file
                 "silent", c.answer});                                         // the request
        WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
        ASSERT_EQ(LeftText(Request(R"("BT")"), 1), "Y");
        const std::string answer = Request(R"("Bb")");
        EXPECT_EQ(LeftText(answer, 1), "N") << answer << Log();
        EXPECT_TRUE(Sales("C3").empty());
        EXPECT_TRUE(Sales("C1").empty());
        const auto lines = host_->Lines();
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[6].substr(41, 3), "HRD");
        EXPECT_EQ(host_->DeviationText(), "");
    }
}

// A record of the group without its result line is never lost: it waits
// in the file of unanswered requests, which becomes the next results run's
// batch; the result line that pairs with no waiting record comes into the
// batch as a sale of its own.
TEST_F(DataFileAcceptance, ARecordWithoutItsResultLineWaitsForTheNextRun) {
    Prepare({"silent", "silent", "silent", "silent", "silent", "silent", "silent",
             "line:" + DAccResult("INV2", "0002500", "APPROV      00000Y") + "\rB 000001"});
    WriteGroup({DAccRecord("C3", "INV1", "10.00"), DAccRecord("C1", "INV2", "25.00")});
    ASSERT_EQ(LeftText(Request(R"("BT")"), 1), "Y");
    const std::string answer = Request(R"("Bb")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer << Log();
    EXPECT_TRUE(Sales("C3").empty());
    const auto sales = Sales("C1");
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0][25], "A0002500");
    // Built from the line: the key as the line carries it, 16 places.
    EXPECT_EQ(sales[0][1], "INV2            ");
    // Both records of the group wait: the credit had no result line, and
    // the sale's line was taken before the sale was read.
    std::vector<std::string> waiting;
    nvx::BatchFileReader reader(ProcFetch(DataPath) + MessageText(500));
    nvx::BatchValues v;
    while (reader.Next(v, false)) waiting.push_back(v[0] + " " + v[1]);
    EXPECT_EQ(waiting, (std::vector<std::string>{"C3 INV1", "C1 INV2"}));
    EXPECT_EQ(host_->DeviationText(), "");
}

// The lines' amounts at the edge of their places: the detail line holds an
// amount in seven places, the batch total line the amount total and the net
// in nine. A group whose widest fits goes out as its golden file and is
// taken; one cent more (a sale of 100,000.00, or a last sale that brings a
// hundred of 99,999.99 to 10,000,000.00) sends nothing: the run answers as
// an exchange that failed, and the group comes back whole with the next
// run, where its amount used to be cut to its last digits.
TEST_F(DataFileAcceptance, AmountsAtTheEdgeOfTheLines) {
    auto hundredAnd = [](const std::string& last) {
        std::vector<std::string> group(100, DAccRecord("C1", "INV2", "99999.99"));
        group.push_back(DAccRecord("C1", "INV3", last));
        return group;
    };
    const struct {
        const char* name;
        std::vector<std::string> group;
        const char* golden;  // empty: refused
    } cases[] = {
        {"widest detail", {DAccRecord("C1", "INV2", "99999.99")}, "data_file_widest_sale.txt"},
        {"detail one cent more", {DAccRecord("C1", "INV2", "100000.00")}, ""},
        {"widest total", hundredAnd("0.99"), "data_file_widest_total.txt"},
        {"total one cent more", hundredAnd("1.00"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prepare({});
        WriteGroup(c.group);
        const std::string written = test::ReadFile(Group());
        const std::string answer = Request(R"("BT")");
        if (*c.golden != '\0') {
            EXPECT_EQ(Shown(Sent()), Shown(test::GoldenBytes("d", c.golden))) << answer << Log();
            EXPECT_EQ(answer, "Y" + MessageText(629)) << Log();
        } else {
            EXPECT_EQ(answer, "N" + MessageText(758)) << Log();
            EXPECT_EQ(Sent(), "");
            // The group was put aside as every run leaves it; the next run
            // finds none, brings it back and sends nothing.
            Request(R"("BT")");
            EXPECT_EQ(Sent(), "");
            EXPECT_EQ(test::ReadFile(Group()), written);
        }
        EXPECT_EQ(host_->DeviationText(), "");
        EXPECT_EQ(LogsTracesAndFiles().find(kDAccAccount), std::string::npos);
    }
}

}  // namespace
