// The journal of messages in flight, the way a shop meets it: a till (a
// process of its own that a real "I1" started) sells against the ISO 8583
// card host of tests/peers on loopback TCP and is killed at a step of the
// exchange, or meets a silent host or a full disk; then a program starts on
// the working directory. Whatever the host holds of the sale stands once in
// the batch, or was reversed and the reversal answered; nothing leaves that
// the journal does not hold; no file keeps the card. Also the journal's
// file itself: its records read back, a cut line passed over, a claim
// another program holds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/host_journal.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_values.h"
#include "masking/card_masking.h"
#include "peers/fast_clock.h"
#include "peers/pty_pair.h"
#include "peers/signature_pad_sim.h"
#include "support/iso_host_engine.h"
#include "support/kept_secrets.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;
using test::Till;

const std::string kJournalTrack =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string JournalSale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kJournalTrack + "\",\"" + amount + "\"";
}
// The account, the track's separator forms and its data: no file the
// engine writes may keep them.
const std::vector<std::string> kJournalSecrets = {"4111111111111111", "=3012", "D3012",
                                                  "0000000000888", "1000000000777"};
// What the engine answers when the journal cannot be written.
std::string JournalRefusal(const std::string& reason) {
    return "NNORVALEX.JNL " + MessageText(131) + ": " + reason;
}

int64_t JournalCents(const std::string& amount) {
    const size_t dot = amount.find('.');
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1));
}

// ---- A till: a program of its own on the working directory ------------------------

// Told "#fast", a till (RunTill) runs on a clock of its own that goes ten
// times the wall's pace, as this process's engine does: the host's
// time-outs pass as quickly in the till.
void JournalTillOrder(const std::string& line) {
    if (line != "#fast") return;
    static peers::FastClock clock(10);
    platform::SetClock(&clock);
}

class HostJournal : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }

  protected:
    void TearDown() override {
        floor_.reset();
        SetStoreStepHook(nullptr);
        test::IsoHostEngine::TearDown();
    }

    void Host(const std::vector<std::string>& actions, bool control = false,
              const std::vector<std::string>& reversals = {}) {
        peers::IsoHostOptions options{"default", -1, "raw", "", actions};
        options.control = control;
        options.reversals = reversals;
        StartHost(options, "", "2");
    }

    // The tills of the working directory, waited on by what they say and
    // by the host's log.
    test::TillFloor& Floor() {
        if (!floor_) {
            floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), "host.log");
            floor_->SetOrders(&JournalTillOrder);
        }
        return *floor_;
    }
    // A till on the fast clock, its "I1" not yet sent.
    Till& StartTill() { return Floor().Fork({"#fast"}); }
    // A till started by its own "I1".
    Till& StartedTill() { return Floor().Start({"#fast"}); }
    std::string StartLine() const { return "\"I1\",\" -E" + dir.path() + "\""; }
    // The till's next answer ("<result> <text>"); empty when the till ended
    // or said nothing for two minutes.
    std::string Answer(Till& t) { return Floor().NextAnswer(t); }
    // Ends the till as a power cut does, if it still runs.
    void Kill(Till& t) { Floor().Kill(t); }

    // The messages the host read for the trace number, in order, from the
    // n-th request it read on.
    std::vector<std::string> MessagesOfTrace(const std::string& trace, size_t from = 0) {
        std::vector<std::string> out;
        const std::vector<peers::IsoHostRequest> all = host_->Requests();
        for (size_t i = from; i < all.size(); ++i) {
            EXPECT_EQ(all[i].check, "ok") << all[i].raw;
            if (all[i].fields.count(11) && all[i].fields.at(11) == trace) out.push_back(all[i].mti);
        }
        return out;
    }
    // The trace number of the sale's authorization.
    std::string TraceOf(const std::string& amount) {
        for (const auto& r : host_->Requests())
            if (r.mti == "0100" && r.fields.count(4) &&
                std::stoll(r.fields.at(4)) == JournalCents(amount))
                return r.fields.at(11);
        return std::string();
    }
    // How often the open batch holds the sale approved.
    int Stored(const std::string& amount) {
        int n = 0;
        BatchFileReader reader("NORVALEV.000", File("NORVALEV.000"));
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && v[3] == amount && LeftText(v[25], 1) == "A") ++n;
        return n;
    }
    // No record is left open in the journal, and no file keeps the card.
    void ExpectJournalFinishedAndNoSecretKept() {
        const std::vector<journal::Entry> open = journal::OpenRecords();
        EXPECT_TRUE(open.empty()) << open.size() << " records open, the first " << open.front().id;
        std::vector<test::KeptSecret> kept;
        for (const test::KeptSecret& k : test::FilesKeeping(dir.path(), kJournalSecrets))
            if (std::filesystem::path(k.file).filename() != "host.log") kept.push_back(k);
        EXPECT_TRUE(kept.empty()) << test::Describe(kept);
    }
    // The record of a sale of 75.00 whose message went now, undone by the
    // road given.
    journal::Entry SaleRecord(journal::Road road) {
        journal::Entry e;
        e.id = journal::NewId();
        e.sent = platform::GetClock().WallSeconds();
        e.letter = "V";
        e.processor = road == journal::Road::Message ? '^' : 'x';
        e.code = "C1";
        e.body = "010000";
        e.trace = "000123";
        e.amount = "75.00";
        e.key = "0000042";
        e.card = journal::CardReference("4111111111111111", "3012", e.key);
        e.batch = File("NORVALEV.000");
        e.road = road;
        if (road == journal::Road::Message) e.reversalBody = "040000";
        return e;
    }
    // A start of this process, as a new program starts on the directory.
    void Restart() {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        StartOrFail("");
    }

    peers::FastClock fast_{10};
    std::unique_ptr<test::TillFloor> floor_;
};

// ---- The table: a till meets a kill, a silent host or a full disk ----------------

enum class End {
    AtTheStoreStep,  // killed once the approval is in hand, before its record
    WhenLogged,      // killed once the host has read `logged` requests
    Answered,        // lives to answer the sale
};

struct JournalCase {
    const char* name;
    std::vector<std::string> actions;    // the host's, in turn
    std::vector<std::string> reversals;  // the host's to reversals, in turn
    End end;
    size_t logged;
    bool fullDisk;       // the disk fills when the approval is in hand
    std::string answer;  // the sale's answer, where it lives to give one
    // What the host read for the sale's trace number before and after the
    // restart.
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool stored;  // the batch holds the sale after the restart
};

std::ostream& operator<<(std::ostream& os, const JournalCase& c) { return os << c.name; }

class HostJournalTable : public HostJournal, public ::testing::WithParamInterface<JournalCase> {
  protected:
    // Sales until the last block of the batch has room for less than one
    // record: the next record meets the full disk in its middle.
    void FillTheLastBlock() {
        ASSERT_EQ(LeftText(Request(JournalSale("50.01")), 1), "Y");
        const size_t record = test::ReadFile(File("NORVALEV.000")).size() - 14;
        for (int i = 2; i < 60; ++i) {
            const size_t room = test::SmallFileSystem::RoomInLastBlock(File("NORVALEV.000"));
            if (room < record && room > 0) return;
            const std::string amount = "50." + std::string(i < 10 ? "0" : "") + std::to_string(i);
            ASSERT_EQ(LeftText(Request(JournalSale(amount)), 1), "Y") << amount;
        }
        FAIL() << "the batch's last block never came near full";
    }
};

test::SmallFileSystem* gJournalDisk = nullptr;
void FillTheJournalDisk() {
    if (gJournalDisk == nullptr) return;
    gJournalDisk->Fill();
    gJournalDisk = nullptr;
}

TEST_P(HostJournalTable, WhatTheHostHoldsIsStoredOnceOrReversed) {
    const JournalCase& c = GetParam();
    const std::string amount = "75.00";
    Host(c.actions, false, c.reversals);
    size_t beforeRestart = 0;
    if (c.fullDisk) {
        test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
            StartOrFail("");
            ASSERT_NO_FATAL_FAILURE(FillTheLastBlock());
            gJournalDisk = &fs;
            SetStoreStepHook(&FillTheJournalDisk);
            EXPECT_EQ(Request(JournalSale(amount)), c.answer);
            SetStoreStepHook(nullptr);
            fs.Free();
            Restart();
        });
    } else {
        Till& till = StartedTill();
        if (c.end == End::AtTheStoreStep) till.Order("#kill store");
        till.Send(JournalSale(amount));
        switch (c.end) {
            case End::AtTheStoreStep:
                EXPECT_EQ(Answer(till), "");
                break;
            case End::WhenLogged:
                ASSERT_TRUE(host_->AwaitRequests(c.logged, 120)) << host_->Requests().size();
                Kill(till);
                break;
            case End::Answered:
                EXPECT_EQ(Answer(till).substr(2), c.answer);
                break;
        }
        Kill(till);
        beforeRestart = host_->Requests().size();
        Restart();
    }
    const std::string trace = TraceOf(amount);
    ASSERT_FALSE(trace.empty());
    std::vector<std::string> all = c.before;
    all.insert(all.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(MessagesOfTrace(trace), all);
    // The child on the small file system sees none of the host's log.
    if (!c.fullDisk) EXPECT_EQ(MessagesOfTrace(trace, beforeRestart), c.after);
    EXPECT_EQ(Stored(amount), c.stored ? 1 : 0);
    // A second start finds nothing left to finish.
    const size_t finished = host_->Requests().size();
    Restart();
    EXPECT_EQ(host_->Requests().size(), finished);
    ExpectJournalFinishedAndNoSecretKept();
}

const std::string kNotStored = "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000";

INSTANTIATE_TEST_SUITE_P(Moments, HostJournalTable,
                         ::testing::Values(
                             // The approval is in hand, its record not yet written: stored by
                             // the next start, once.
                             JournalCase{"KilledRightAfterTheApproval",
                                         {"approve"},
                                         {},
                                         End::AtTheStoreStep,
                                         0,
                                         false,
                                         "",
                                         {"0100"},
                                         {},
                                         true},
                             // The sale drew no answer and its repeat is with the host.
                             JournalCase{"KilledAtTheRepeat",
                                         {"silent"},
                                         {"approve"},
                                         End::WhenLogged,
                                         2,
                                         false,
                                         "",
                                         {"0100", "0101"},
                                         {"0400"},
                                         false},
                             // The host approved part of the amount; the reversal of that
                             // approval is with the host: the next start sends its repeat.
                             JournalCase{"KilledDuringTheReversal",
                                         {"approve:10:0.5"},
                                         {"silent", "approve"},
                                         End::WhenLogged,
                                         2,
                                         false,
                                         "",
                                         {"0100", "0400"},
                                         {"0401"},
                                         false},
                             // The host answers neither the reversal nor its repeat; it is back
                             // when the next program starts, which repeats the reversal.
                             JournalCase{"HostSilentToTheReversalAndItsRepeat",
                                         {"approve:10:0.5"},
                                         {"silent", "silent", "approve"},
                                         End::Answered,
                                         0,
                                         false,
                                         "NNO ANSWER",
                                         {"0100", "0400", "0401"},
                                         {"0401"},
                                         false},
                             // The disk fills when the approval comes: the sale and its repeat
                             // are answered not stored, the host hears neither the reversal nor
                             // its repeat; with room again the next start repeats the reversal.
                             JournalCase{"FullDiskWhenTheApprovalArrives",
                                         {"approve"},
                                         {"silent", "silent", "approve"},
                                         End::Answered,
                                         0,
                                         true,
                                         kNotStored,
                                         {"0100", "0101", "0400", "0401"},
                                         {"0401"},
                                         false}),
                         [](const ::testing::TestParamInfo<JournalCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- Rows of their own ---------------------------------------------------------------

// A journal that cannot be written (a link stands under its name): the sale
// is refused saying why, nothing reaches the host, and the file the link
// names is never written.
TEST_F(HostJournal, AJournalThatCannotBeWrittenSendsNothing) {
    Host({"approve"});
    test::TempDir elsewhere;
    const std::string target = elsewhere.file("target");
    test::WriteFile(target, "untouched\n");
    std::filesystem::create_symlink(target, File("NORVALEX.JNL"));
    StartOrFail("");
    EXPECT_EQ(Request(JournalSale("75.00")), JournalRefusal("Too many levels of symbolic links"));
    EXPECT_TRUE(host_->Requests().empty()) << host_->Requests().front().raw;
    EXPECT_EQ(test::ReadFile(target), "untouched\n");
    EXPECT_TRUE(std::filesystem::is_symlink(File("NORVALEX.JNL")));
    EXPECT_EQ(Stored("75.00"), 0);
    std::filesystem::remove(File("NORVALEX.JNL"));
    ExpectJournalFinishedAndNoSecretKept();
}

// A till killed while the host holds its sale's answer leaves one record;
// two programs start on the directory at the same moment: one of them
// reverses it, the other finds it claimed or finished, and the host hears
// one reversal.
TEST_F(HostJournal, TwoTillsStartingAtOnceReverseALeftRecordOnce) {
    Host({"approve"}, true);
    ASSERT_TRUE(host_->Tell("hold 1"));
    Till& first = StartedTill();
    first.Send(JournalSale("75.00"));
    ASSERT_TRUE(host_->AwaitRequests(1, 120));
    Kill(first);
    const std::string trace = TraceOf("75.00");
    ASSERT_FALSE(trace.empty());
    ASSERT_EQ(journal::OpenRecords().size(), 1u);

    Till& a = StartTill();
    Till& b = StartTill();
    a.Send(StartLine());
    b.Send(StartLine());
    EXPECT_EQ(Answer(a).substr(0, 2), "0 ");
    EXPECT_EQ(Answer(b).substr(0, 2), "0 ");
    EXPECT_EQ(MessagesOfTrace(trace), (std::vector<std::string>{"0100", "0400"}));
    EXPECT_EQ(Stored("75.00"), 0);
    ExpectJournalFinishedAndNoSecretKept();
}

// A record left by a killed till is finished before the next sale of its
// letter by a till that is running already, and that sale goes on.
TEST_F(HostJournal, ARunningTillFinishesALeftRecordBeforeItsNextSale) {
    Host({"approve"}, true);
    Till& seller = StartedTill();
    ASSERT_TRUE(host_->Tell("hold 1"));
    Till& killed = StartedTill();
    killed.Send(JournalSale("75.00"));
    ASSERT_TRUE(host_->AwaitRequests(1, 120));
    Kill(killed);
    seller.Send(JournalSale("80.00"));
    EXPECT_EQ(Answer(seller).substr(2, 1), "Y");
    EXPECT_EQ(MessagesOfTrace(TraceOf("75.00")), (std::vector<std::string>{"0100", "0400"}));
    EXPECT_EQ(Stored("80.00"), 1);
    EXPECT_EQ(Stored("75.00"), 0);
    ExpectJournalFinishedAndNoSecretKept();
}

// A void whose answer the host holds when its till is killed: the host may
// have reversed the sale, so the next start sends the void again, as its
// repeat (its sale found by what the void remembered of it) and, approved,
// takes the sale out of the batch as the void would have; the sale is never
// settled. Reversed instead, the void's own reversal was a second void and
// the sale stayed; sent as a new void, the host read two under one trace.
TEST_F(HostJournal, AVoidKilledBeforeItsAnswerIsSentAgainAndTakesItsSale) {
    Host({"approve"}, true);
    Till& till = StartedTill();
    till.Send(JournalSale("75.00"));
    ASSERT_EQ(Answer(till).substr(2, 1), "Y");
    ASSERT_EQ(Stored("75.00"), 1);
    ASSERT_TRUE(host_->Tell("hold 4"));
    till.Send("\"C2\",\"4111111111111111\",\"3012\",\"75.00\"");
    ASSERT_TRUE(host_->AwaitRequests(2, 120));
    Kill(till);
    const std::vector<peers::IsoHostRequest> sent = host_->Requests();
    ASSERT_EQ(sent.back().mti, "0400");
    const std::string trace = sent.back().fields.at(11);
    Restart();
    EXPECT_EQ(MessagesOfTrace(trace), (std::vector<std::string>{"0400", "0401"}));
    EXPECT_EQ(Stored("75.00"), 0);
    ExpectJournalFinishedAndNoSecretKept();
}

// ---- The signature road ----------------------------------------------------------------

// A module that leaves a receipt block in hand as its host's answer comes
// (the road on which the record waited for the signature), and a disk that
// fills while the pad is asked for the signature: the sale's record was
// stored before, once, and nothing is reversed. Stored after the signature,
// its append failed unchecked and the sale was answered "Y" with no record.
ProcessorModule gJournalIsoModule = nullptr;
void JournalIsoModuleLeavingAReceiptBlock() {
    gJournalIsoModule();
    if (ProcFetchNum(OpCode) == ModuleOp::ExchangePreparation)
        ProcStore("RECEIPT LINES COLLECTED FOR THE PAD", ReceiptBlock);
}

TEST_F(HostJournal, ASaleIsStoredBeforeTheSignatureADiskFullDuringItLosesNothing) {
    peers::PtyPair padLine;
    ::setenv("NVX_COM3", padLine.slavePath().c_str(), 1);
    StartHost(peers::IsoHostOptions{"default", -1, "raw", "", {"approve"}}, "", "2");
    test::ReplaceLine(
        File("NORVALEX.SET"), 10,
        "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
            R"(","","N","2","","","N","0","0","N","","N","N","COM3","1","3 5","0","0","0","0","0")");
    gJournalIsoModule = RegisterProcessorModule('^', &JournalIsoModuleLeavingAReceiptBlock);
    ASSERT_NE(gJournalIsoModule, nullptr);
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        peers::SignaturePadSim pad(padLine.master());
        pad.SetSignature(std::string("SIG1") + std::string{0, 2, 100, 0, 100, 0} +
                         std::string{1, 0x10, 0});
        StartOrFail("");
        ASSERT_EQ(ProcFetchNum(SerDevType), 1);
        // Sales until a record written after the disk filled would meet
        // it in its middle.
        const std::string sale = "\"C1\",\"4111111111111111\",\"3012\",\"";
        ASSERT_EQ(LeftText(Request(sale + "50.01\""), 1), "Y");
        const size_t record = test::ReadFile(File("NORVALEV.000")).size() - 14;
        for (int i = 2; i < 60; ++i) {
            const size_t room = test::SmallFileSystem::RoomInLastBlock(File("NORVALEV.000"));
            if (room < record && room > 0) break;
            const std::string cents = (i < 10 ? "0" : "") + std::to_string(i);
            ASSERT_EQ(LeftText(Request(sale + "50." + cents + "\""), 1), "Y");
        }
        pad.SetOnSignatureRequest([&fs] { fs.Fill(); });
        EXPECT_EQ(LeftText(Request(sale + "75.00\""), 1), "Y");
        pad.SetOnSignatureRequest(nullptr);
        EXPECT_EQ(Stored("75.00"), 1);
        fs.Free();
    });
    RegisterProcessorModule('^', gJournalIsoModule);
    gJournalIsoModule = nullptr;
    EXPECT_EQ(MessagesOfTrace(TraceOf("75.00")), std::vector<std::string>{"0100"});
    EXPECT_EQ(Stored("75.00"), 1);
    ::unsetenv("NVX_COM3");
    Restart();
    ExpectJournalFinishedAndNoSecretKept();
}

// ---- A module without a reversal ------------------------------------------------------

// What the engine shows while it runs: each status text.
std::vector<std::string>* gJournalStatuses = nullptr;
int JournalStatus(const char* text) {
    if (gJournalStatuses != nullptr && text != nullptr) gJournalStatuses->push_back(text);
    return 0;
}

// A message of a module without a reversal that drew no answer: every
// start shows the clerk the approval of unknown outcome (amount, time, the
// card's last four digits, its reference) until the "UI" query 70 with that
// reference acknowledges it; the query alone lists what stands.
TEST_F(HostJournal, AnApprovalOfUnknownOutcomeIsShownUntilAcknowledged) {
    StartOrFail("");
    const journal::Entry e = SaleRecord(journal::Road::Clerk);
    std::string why;
    ASSERT_TRUE(journal::Record(e, why)) << why;
    std::vector<std::string> statuses;
    gJournalStatuses = &statuses;
    for (int start = 0; start < 2; ++start) {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        statuses.clear();
        ASSERT_EQ(test::SendRequest(StartLine(), reinterpret_cast<void*>(&JournalStatus)).result,
                  0);
        const auto shown = std::find_if(statuses.begin(), statuses.end(), [](const std::string& t) {
            return t.rfind("APPROVAL OF UNKNOWN OUTCOME 75.00 ", 0) == 0;
        });
        ASSERT_NE(shown, statuses.end()) << ::testing::PrintToString(statuses);
        EXPECT_NE(shown->find(" ****1111 " + e.id), std::string::npos) << *shown;
        EXPECT_EQ(shown->find("4111111111111111"), std::string::npos) << *shown;
    }
    gJournalStatuses = nullptr;
    const std::string listed = Request("\"UI\",\"70\"");
    EXPECT_EQ(LeftText(listed, 1), "Y") << listed;
    EXPECT_NE(listed.find("APPROVAL OF UNKNOWN OUTCOME 75.00 "), std::string::npos) << listed;
    EXPECT_EQ(Request("\"UI\",\"70\",\"" + e.id + "\""), "YACKNOWLEDGED " + e.id);
    EXPECT_EQ(LeftText(Request("\"UI\",\"70\""), 1), "N");
    EXPECT_EQ(LeftText(Request("\"UI\",\"70\",\"" + e.id + "\""), 1), "N");
    ExpectJournalFinishedAndNoSecretKept();
}

// ---- The journal's file ------------------------------------------------------------------

// Records written are read back as they were, their state as the last line
// says; a line cut short by a crash and a line whose check fails are passed
// over; a finished journal is emptied; the card stands scrambled.
TEST_F(HostJournal, RecordsReadBackByTheirLastLineAndDamagedLinesArePassedOver) {
    StartOrFail("-D");
    const journal::Entry e = SaleRecord(journal::Road::Message);
    std::string why;
    ASSERT_TRUE(journal::Record(e, why)) << why;
    ASSERT_TRUE(journal::RecordApproval(e.id, "\"C1\",\"75.00\"|%\r\n"));
    journal::Entry other = e;
    other.id = journal::NewId();
    ASSERT_TRUE(journal::Record(other, why));
    ASSERT_TRUE(journal::RecordTry(other.id, 2, 1234));
    const std::string path = File("NORVALEX.JNL");
    const std::string text = test::ReadFile(path);
    EXPECT_EQ(text.find("4111111111111111"), std::string::npos) << text;
    // A damaged line, then one cut short: neither changes anything.
    std::string damaged = text.substr(text.rfind("T|"));
    damaged[damaged.find("|2|") + 1] = '9';
    test::WriteFile(path, text + damaged + "C|" + e.id + "|0000");

    std::vector<journal::Entry> open = journal::OpenRecords();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].id, e.id);
    EXPECT_EQ(open[0].state, journal::State::Approved);
    EXPECT_EQ(open[0].record, "\"C1\",\"75.00\"|%\r\n");
    EXPECT_EQ(open[0].reversalBody, "040000");
    std::string account, expiry;
    journal::ReadCardReference(open[0], account, expiry);
    EXPECT_EQ(account, "4111111111111111");
    EXPECT_EQ(expiry, "3012");
    EXPECT_EQ(open[1].tries, 2);
    EXPECT_EQ(open[1].notBefore, 1234);

    ASSERT_TRUE(journal::RecordNotStored(e.id));
    EXPECT_EQ(journal::OpenRecord(e.id)->state, journal::State::NotStored);
    ASSERT_TRUE(journal::Clear(e.id));
    ASSERT_TRUE(journal::Clear(other.id));
    EXPECT_TRUE(journal::OpenRecords().empty());
    // Finished records stay until the journal has grown past its bound (a
    // truncation after every sale would cost about a flush); then the
    // journal is emptied, and it never grows far past the bound.
    EXPECT_FALSE(test::ReadFile(path).empty());
    size_t largest = 0;
    bool emptied = false;
    for (int i = 0; i < 1000 && !emptied; ++i) {
        journal::Entry more = e;
        more.id = journal::NewId();
        ASSERT_TRUE(journal::Record(more, why)) << why;
        ASSERT_TRUE(journal::Clear(more.id));
        const size_t size = test::ReadFile(path).size();
        largest = std::max(largest, size);
        emptied = size == 0;
    }
    EXPECT_TRUE(emptied) << "the journal was never emptied";
    EXPECT_LT(largest, size_t{64 * 1024 + 1024});
    EXPECT_TRUE(journal::OpenRecords().empty());
}

// The stored record a transmit run sent the message for is kept on a line of
// its own beside the message's line, which stays as a record without it
// has it: a reader that knows no such line reads the record as before, and
// a record written without one reads with none.
TEST_F(HostJournal, ARunsRecordIsNamedOnALineOfItsOwn) {
    StartOrFail("-D");
    journal::Entry plain = SaleRecord(journal::Road::Clerk);
    journal::Entry sent = plain;
    sent.id = journal::NewId();
    sent.sourceFile = "NORVALE.INB";
    sent.sourceAt = 115;
    sent.sourceLength = 113;
    sent.sourceCode = "C1";
    sent.sourceFileId = "2049:131";
    std::string why;
    ASSERT_TRUE(journal::Record(plain, why)) << why;
    ASSERT_TRUE(journal::Record(sent, why)) << why;
    ASSERT_TRUE(journal::RecordUnknown(sent.id));
    const std::string text = test::ReadFile(File("NORVALEX.JNL"));
    const auto lineOf = [&](const std::string& tag, const std::string& id) {
        const size_t at = text.find(tag + "|" + id + "|");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    const auto bars = [](const std::string& line) {
        return std::count(line.begin(), line.end(), '|');
    };
    ASSERT_FALSE(lineOf("S", sent.id).empty()) << text;
    EXPECT_EQ(bars(lineOf("S", sent.id)), bars(lineOf("S", plain.id))) << text;
    EXPECT_NE(lineOf("O", sent.id).find("|NORVALE.INB|115|113|C1|2049:131|"), std::string::npos)
        << text;
    EXPECT_TRUE(lineOf("O", plain.id).empty()) << text;

    const std::optional<journal::Entry> a = journal::OpenRecord(sent.id);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->state, journal::State::Unknown);
    EXPECT_EQ(a->sourceFile, "NORVALE.INB");
    EXPECT_EQ(a->sourceAt, 115);
    EXPECT_EQ(a->sourceLength, 113);
    EXPECT_EQ(a->sourceCode, "C1");
    EXPECT_EQ(a->sourceFileId, "2049:131");
    const std::optional<journal::Entry> b = journal::OpenRecord(plain.id);
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->sourceFile.empty());
    EXPECT_EQ(b->sourceAt, -1);
}

// A record another program claims is not this one's to finish until that
// program is gone.
TEST_F(HostJournal, AClaimHeldByAnotherProgramEndsWithIt) {
    StartOrFail("-D");
    const std::string id = journal::NewId();
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    std::fflush(nullptr);
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(done[1]);
        journal::ReleaseAll();
        const char said = journal::Claim(id) ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        char c = 0;
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    EXPECT_EQ(said, 'y');
    EXPECT_FALSE(journal::Claim(id));
    ::close(done[1]);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(journal::Claim(id));
    journal::Release(id);
    for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);
}

// The reference of a record is what the clerk reads on the screen and types
// to acknowledge it. Screens and logs mask any run of twelve digits or more
// as a card number: a reference holding one was shown as a reference that
// names no record, and the clerk could not acknowledge it. A reference
// carries the program's process number, so it is tried with process numbers
// that read as digits (about one program in seven has one), beside the
// random part and the count running through their digits.
TEST(JournalReferences, AreNeverTakenForCardNumbers) {
    for (const unsigned process : {0x0000u, 0x1234u, 0x4111u, 0x9999u, 0x10000u + 0x5555u}) {
        SCOPED_TRACE(process);
        for (int n = 0; n < 20000; ++n) {
            const std::string id = journal::NewId(process);
            ASSERT_EQ(MaskEveryCardNumber(id), id) << "a reference was masked as a card number";
            ASSERT_EQ(MaskCardNumbers(id), id) << "a reference was masked as a card number";
        }
    }
}

}  // namespace
