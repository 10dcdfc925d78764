// The batch transmit program through the exported entry: the offline group
// sent record by record, each answer written and its line marked, refused
// records kept for the retransmit, the group put aside as its backup, an
// interrupted run resumed from its work file, the cut-off of "Bt", and the
// records that are answered without the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/batch_transmit.h"
#include "transmit_fixture.h"

namespace {

using test::SaleLine;

const std::string kVisa = "4111111111111111";
const std::string kVisa2 = "4012888888881881";
const std::string kMaster = "5555555555554444";
const std::string kMaster2 = "5105105105105100";
const std::string kAmex = "378282246310005";

class BatchTransmit : public test::TransmitTest {
  protected:
    void SetUp() override {
        TransmitTest::SetUp();
        StartOrFail("-D");
    }
    std::string RejectFile(const std::string& ending = ".bxx") const {
        return nvx::ProcFetch(nvx::RequestDataDir) + nvx::ProcFetch(nvx::BatchBase) + "X" + ending;
    }
    std::vector<std::string> RejectLines(const std::string& ending = ".bxx") const {
        return platform::ReadLines(RejectFile(ending)).value_or(std::vector<std::string>());
    }
};

TEST_F(BatchTransmit, GroupIsAnsweredMarkedAndPutAsideWithItsRefusalKept) {
    declined = {kVisa2};
    WriteGroup({SaleLine(kVisa, "10.00", "123"), SaleLine(kVisa2, "11.00", "456"),
                SaleLine(kMaster, "12.00", "789")});
    const std::string answer = Request(R"("BT")");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;

    EXPECT_EQ(Accounts(), (std::vector<std::string>{kVisa, kVisa2, kMaster}));
    // One answer per record in the answer file, the refusal among them.
    const std::vector<std::string> answers = Answers("NORDEMO.OTB");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "Y123456");
    EXPECT_EQ(answers[1].substr(0, 1), "N") << answers[1];
    EXPECT_EQ(answers[2], "Y123456");

    // The group is now its backup, every line marked as sent, and without
    // the verification values.
    EXPECT_FALSE(Exists("NORDEMO.INB"));
    const std::vector<std::string> backup = Lines("NORDEMO.BXX");
    ASSERT_EQ(backup.size(), 3u);
    for (const std::string& l : backup) {
        EXPECT_EQ(l.substr(0, 1), "X") << l;
        nvx::BatchValues v;
        ASSERT_TRUE(nvx::ParseBatchLine("\"" + l.substr(1), v)) << l;
        EXPECT_EQ(v[4], "****") << l;
    }
    // The refused record waits in the reject file, its CVV masked.
    const std::vector<std::string> rejects = RejectLines();
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_NE(rejects[0].find(kVisa2), std::string::npos) << rejects[0];
    nvx::BatchValues v;
    ASSERT_TRUE(nvx::ParseBatchLine(rejects[0], v));
    EXPECT_EQ(v[4], "****") << rejects[0];
    // A run that ended leaves no work file.
    EXPECT_FALSE(Exists("NORVALEX.OFL"));
}

TEST_F(BatchTransmit, RetransmitReadsTheRejectFileAndSendsTheMaskedValueEmpty) {
    declined = {kVisa2};
    WriteGroup({SaleLine(kVisa, "10.00", "123"), SaleLine(kVisa2, "11.00", "456")});
    Request(R"("BT")");
    ASSERT_EQ(RejectLines().size(), 1u);
    seen.clear();
    declined = {kVisa2};
    const std::string again = Request(R"("BT","R")");
    EXPECT_EQ(again.substr(0, 1), "Y") << again;
    ASSERT_EQ(Accounts(), std::vector<std::string>{kVisa2});
    EXPECT_EQ(seen[0][3], "");
    // Refused again: the second reject file has it; the first is marked.
    ASSERT_EQ(RejectLines(".bxx2").size(), 1u);
    EXPECT_EQ(RejectLines()[0].substr(0, 1), "X");
}

TEST_F(BatchTransmit, MarkedLinesAreNeverSentAgain) {
    WriteGroup({"X" + SaleLine(kVisa, "10.00", "123").substr(1), SaleLine(kVisa2, "11.00", "456")});
    Request(R"("BT")");
    EXPECT_EQ(Accounts(), std::vector<std::string>{kVisa2});
}

TEST_F(BatchTransmit, AnInterruptedRunResumesAfterTheRecordsOfItsWorkFile) {
    const std::vector<std::string> group = {SaleLine(kVisa, "10.00", "123"), SaleLine(kVisa2, "11.00", "456"),
                                            SaleLine(kMaster, "12.00", "789"),
                                            SaleLine(kMaster2, "13.00", "321")};
    struct Case {
        const char* name;
        std::vector<std::string> work;
        std::vector<std::string> sent;
    } cases[] = {
        // The work file keeps records as the files that outlive a run do.
        {"first three sent",
         {SaleLine(kVisa, "10.00", "****"), SaleLine(kVisa2, "11.00", "****"), SaleLine(kMaster, "12.00", "****")},
         {kMaster2}},
        // A third record that differs: the run starts over.
        {"third differs",
         {SaleLine(kVisa, "10.00", "****"), SaleLine(kVisa2, "11.00", "****"), SaleLine(kMaster, "99.00", "****")},
         {kVisa, kVisa2, kMaster, kMaster2}},
        // More sent than the batch holds: it starts over too.
        {"longer than the batch",
         {SaleLine(kVisa, "10.00", "****"), SaleLine(kVisa2, "11.00", "****"), SaleLine(kMaster, "12.00", "****"),
          SaleLine(kMaster2, "13.00", "****"), SaleLine(kAmex, "14.00", "****")},
         {kVisa, kVisa2, kMaster, kMaster2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        WriteGroup(group);
        WriteLines("NORVALEX.OFL", c.work);
        const std::string answer = Request(R"("BT")");
        EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        EXPECT_EQ(Accounts(), c.sent);
        std::filesystem::remove(File("NORDEMO.BXX"));
    }
}

// Records that the run answers itself, without the host.
TEST_F(BatchTransmit, InvalidRecordsAreAnsweredAndRejectedWithoutTheHost) {
    struct Case {
        const char* name;
        std::string line;
        const char* answer;
    } cases[] = {
        {"code too long", R"("C1XX","4111111111111111","1230","10.00")", "INVALID REQUEST"},
        {"unknown code", R"("ZZ","4111111111111111","1230","10.00")", "INVALID REQUEST"},
        {"negative amount", SaleLine(kVisa, "-10.00", "123"), "INVALID REQUEST"},
        {"zero amount", SaleLine(kVisa, "0.00", "123"), "INVALID REQUEST"},
        {"expired card", R"("C1","4111111111111111","0199","10.00","123","12345")", "CARD EXPIRED"},
        {"not a card", R"("C1","1234","1230","10.00","123","12345")", "CARD NOT ACCEPTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        std::filesystem::remove(File("NORDEMO.OTB"));
        std::filesystem::remove(RejectFile());
        WriteGroup({c.line, SaleLine(kMaster, "12.00", "789")});
        Request(R"("BT")");
        // The good record behind it still goes out.
        EXPECT_EQ(Accounts(), std::vector<std::string>{kMaster});
        const std::vector<std::string> answers = Answers("NORDEMO.OTB");
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_NE(answers[0].find(c.answer), std::string::npos) << answers[0];
        EXPECT_EQ(RejectLines().size(), 1u);
        std::filesystem::remove(File("NORDEMO.BXX"));
    }
}

// "Bt" sends the records up to the cut-off date and keeps the later ones
// for a later run; dates are compared as dates, whatever the display form.
TEST_F(BatchTransmit, CutOffKeepsLaterRecordsForTheNextRun) {
    // The sale's form has the date as its field 12.
    auto dated = [](const std::string& account, const std::string& date) {
        return SaleLine(account, "10.00", "123", ",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"" + date + "\"");
    };
    WriteGroup({dated(kVisa, "12-31-2002"), dated(kVisa2, "03-06-2003"), dated(kMaster, "03-05-2003")});
    const std::string answer = Request(R"("Bt","","03-05-2003")");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Accounts(), (std::vector<std::string>{kVisa, kMaster}));
    const std::vector<std::string> kept = Lines("NORDEMO.INB");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find(kVisa2), std::string::npos);
}

TEST_F(BatchTransmit, AnEmptyGroupIsAnsweredAndABackupBroughtBack) {
    const std::string empty = Request(R"("BT")");
    EXPECT_NE(empty.find("NOTHING SETTLED"), std::string::npos) << empty;
    // A run after a successful one finds the backup and puts it back; its
    // lines are marked, so nothing goes out twice.
    WriteGroup({SaleLine(kVisa, "10.00", "123")});
    Request(R"("BT")");
    ASSERT_TRUE(Exists("NORDEMO.BXX"));
    seen.clear();
    Request(R"("BT")");
    EXPECT_TRUE(Exists("NORDEMO.INB"));
    Request(R"("BT")");
    EXPECT_TRUE(seen.empty());
}

// A recurring run sends the schedule lines that are due today (the engine's
// clock stands at 5 March 2003) as sales; an approved payment's line comes
// back with its payment index advanced and today's date, a refused or not
// yet due line as it was.
TEST_F(BatchTransmit, RecurringRunAdvancesTheApprovedPaymentsOfItsSchedule) {
    // Monthly from 5 November 2002: four payments are due by today.
    auto line = [](const std::string& account, const std::string& paid, const std::string& last) {
        return SaleLine(account, "25.00", "", ",\"\",\"\",\"12\",\"11-05-2002\",\"M\",\"" + paid + "\",\"" + last + "\"");
    };
    const std::string schedule = nvx::ProcFetch(nvx::BatchBase) + "Y.RCR";
    declined = {kMaster};
    WriteLines(schedule, {line(kVisa, "3", "02-05-2003"), line(kVisa2, "4", "03-05-2003"),
                          line(kMaster, "3", "02-05-2003")});
    const std::string answer = Request(R"("IT")");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_EQ(Accounts(), (std::vector<std::string>{kVisa, kMaster}));
    for (const auto& f : seen) EXPECT_EQ(f[2], "25.00");
    const std::vector<std::string> after = Lines(schedule);
    ASSERT_EQ(after.size(), 3u);
    struct Want {
        const char* account;
        const char* paid;
        const char* last;
    } wants[] = {{"4111111111111111", " 4", "03-05-2003"},
                 {"4012888888881881", "4", "03-05-2003"},
                 {"5555555555554444", "3", "02-05-2003"}};
    for (size_t i = 0; i < after.size(); ++i) {
        nvx::BatchValues v;
        ASSERT_TRUE(nvx::ParseBatchLine(after[i], v)) << after[i];
        ASSERT_GE(v.size(), 13u) << after[i];
        EXPECT_EQ(v[1], wants[i].account);
        EXPECT_EQ(v[11], wants[i].paid) << after[i];
        EXPECT_EQ(v[12], wants[i].last) << after[i];
    }
}

}  // namespace
