// A working directory on a disk that fills up during sales, settlement and
// rollover, against the ISO 8583 card host of tests/peers on loopback TCP,
// the whole road through D32NXProcess. The disk is a real small file system
// of the test's own (support/small_file_system.h), filled at the moment a
// test chooses. Whatever fills it: no answer "Y" without its record, every
// approval the batch could not take reversed at the host, no part of a
// record in any batch, and once there is room again the next start and
// settlement give the totals of the sales that were stored.
#include <algorithm>
#include <map>
#include <memory>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "core/message_table.h"
#include "peers/fast_clock.h"
#include "setup/setup.h"
#include "support/iso_host_engine.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kCard =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string SwipedSale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kCard + "\",\"" + amount + "\"";
}

// The disk the store step fills, once, when the host's approval is in hand.
test::SmallFileSystem* gFillAtStore = nullptr;
void FillAtStore() {
    if (gFillAtStore == nullptr) return;
    gFillAtStore->Fill();
    gFillAtStore = nullptr;
}

int64_t CentsOf(const std::string& amount) {
    const size_t dot = amount.find('.');
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1));
}

// The engine's clock runs ten times faster than the wall, on the day the
// test says.
class DayClock : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return peers::FastClock::WallSeconds() + days * 86400; }
    int days = 0;
};

// The disk a step of the settlement's close-out or of the rollover fills,
// once.
test::SmallFileSystem* gFillAtStep = nullptr;
int32_t gFillStep = 0;
void FillAtStep(int32_t step) {
    if (gFillAtStep == nullptr || step != gFillStep) return;
    gFillAtStep->Fill();
    gFillAtStep = nullptr;
}

class FullDisk : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }

  protected:
    void TearDown() override {
        SetStoreStepHook(nullptr);
        SetCloseOutStepHook(nullptr);
        SetDailyRolloverStepHook(nullptr);
        gFillAtStore = nullptr;
        gFillAtStep = nullptr;
        test::IsoHostEngine::TearDown();
    }
    // The disk filled at a step: the store step's, or step k of a hook's.
    void FillAtStepOf(test::SmallFileSystem& fs, int32_t step) {
        gFillAtStep = &fs;
        gFillStep = step;
    }
    // The engine of this process lets go of its line and state, as a new
    // process of the program starts.
    void Restart() {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        StartOrFail("");
    }
    // Each sold amount stands once in the open batch and the month archives
    // together.
    void ExpectEachSaleOnce(const std::vector<std::string>& sold) {
        std::vector<std::string> seen = Archived();
        BatchFileReader reader("NORVALEV.000", Batch());
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") seen.push_back(v[3]);
        std::vector<std::string> expected = sold;
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
    void Host(const std::vector<std::string>& actions) {
        StartHost(peers::IsoHostOptions{"default", -1, "raw", "", actions}, "", "30");
    }
    std::string Batch() const { return File("NORVALEV.000"); }
    // A sale the host approves and the batch keeps.
    void Sell(const std::string& amount) {
        const std::string answer = Request(SwipedSale(amount));
        ASSERT_EQ(LeftText(answer, 1), "Y") << amount << ": " << answer;
    }
    // Sales until the last block of the batch has room for less than one
    // record: the next record meets a full disk in its middle.
    void SellUntilTheLastBlockIsNearlyFull() {
        Sell("50.01");
        const size_t record = test::ReadFile(Batch()).size() - 14;
        for (int i = 2; i < 60 && test::SmallFileSystem::RoomInLastBlock(Batch()) >= record; ++i)
            Sell("50." + std::string(i < 10 ? "0" : "") + std::to_string(i));
        ASSERT_LT(test::SmallFileSystem::RoomInLastBlock(Batch()), record);
        ASSERT_GT(test::SmallFileSystem::RoomInLastBlock(Batch()), 0u);
    }
    // Every batch and archive of the directory holds whole records only.
    void ExpectNoPartOfARecord() {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALE", 0) != 0 || e.path().extension() == ".SET") continue;
            const std::string ext = e.path().extension().string();
            if (ext != ".000" &&
                !(ext.size() == 4 && std::isdigit(static_cast<unsigned char>(ext[1]))))
                continue;
            BatchFileReader reader(name, e.path().string());
            BatchValues v;
            if (ext == ".000") reader.Next(v, false);  // the date line
            while (reader.Next(v, true)) {
            }
            EXPECT_EQ(reader.DamagedLines(), 0) << name << ":\n"
                                                << test::ReadFile(e.path().string());
        }
    }
    // The settlement, approved, with the net of the stored sales.
    void SettleTheStoredSales() {
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    }
    // What the host settled: the net amount of each approved settlement.
    std::vector<int64_t> Settled() {
        std::vector<int64_t> out;
        for (const auto& r : host_->Requests())
            if (r.mti.size() == 4 && r.mti[1] == '5' && r.action == "settled")
                out.push_back(std::stoll(r.fields.at(97).substr(1)));
        return out;
    }
    // The amounts of the sales in the month archives: what the settlements
    // closed.
    std::vector<std::string> Archived() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string ext = e.path().extension().string();
            if (e.path().filename().string().rfind("NORVALEV", 0) != 0 || ext == ".000" ||
                ext.size() != 4 || !std::isdigit(static_cast<unsigned char>(ext[1])))
                continue;
            BatchFileReader reader(e.path().filename().string(), e.path().string());
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") out.push_back(v[3]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static int64_t Net(const std::vector<std::string>& amounts) {
        int64_t net = 0;
        for (const std::string& a : amounts) net += CentsOf(a);
        return net;
    }
    // The messages the host read for the trace number of a sale, in order.
    std::vector<std::string> MessagesOfTrace(const std::string& trace) {
        std::vector<std::string> out;
        for (const auto& r : host_->Requests())
            if (r.fields.count(11) && r.fields.at(11) == trace) out.push_back(r.mti);
        return out;
    }
    // The trace number of the authorization of an amount.
    std::string TraceOf(const std::string& amount) {
        for (const auto& r : host_->Requests())
            if (r.mti == "0100" && r.fields.count(4) &&
                std::stoll(r.fields.at(4)) == CentsOf(amount))
                return r.fields.at(11);
        return std::string();
    }

    DayClock fast_;
};

// The disk fills up while the host's approval is in hand: the record meets
// it in its middle. The clerk is told the sale was approved but not
// stored, the batch is as it was, and the host sees the approval reversed
// (the reversal carries the sale's trace number and amount). Once there is
// room again, the next sale is stored and the settlement settles the sales
// the batch holds, not the reversed one.
TEST_F(FullDisk, AnApprovalTheBatchCannotTakeIsReversedAndAnsweredSo) {
    Host({"approve"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        ASSERT_NO_FATAL_FAILURE(SellUntilTheLastBlockIsNearlyFull());
        const std::string before = test::ReadFile(Batch());
        gFillAtStore = &fs;
        SetStoreStepHook(&FillAtStore);
        const std::string answer = Request(SwipedSale("75.00"));
        SetStoreStepHook(nullptr);
        EXPECT_EQ(answer, "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000");
        EXPECT_TRUE(test::ReadFile(Batch()) == before) << "the batch changed";
        ExpectNoPartOfARecord();
        fs.Free();
        Sell("80.00");
        SettleTheStoredSales();
        ExpectNoPartOfARecord();
    });
    const std::string trace = TraceOf("75.00");
    ASSERT_FALSE(trace.empty());
    const std::vector<std::string> messages = MessagesOfTrace(trace);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "0100");
    EXPECT_EQ(messages.back(), "0400") << ::testing::PrintToString(messages);
    for (const auto& r : host_->Requests()) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        if (r.mti == "0400") {
            EXPECT_EQ(r.fields.at(11), trace) << r.raw;
            EXPECT_EQ(std::stoll(r.fields.at(4)), 7500) << r.raw;
        }
    }
    // The host settled the sales the batch held: the one sold after the
    // disk had room again among them, the reversed one not.
    const std::vector<std::string> archived = Archived();
    EXPECT_EQ(std::count(archived.begin(), archived.end(), "80.00"), 1);
    EXPECT_EQ(std::count(archived.begin(), archived.end(), "75.00"), 0);
    EXPECT_EQ(Settled(), std::vector<int64_t>{Net(archived)});
}

// The disk that a later write of an approved transaction fills, once.
test::SmallFileSystem* gFillAtChange = nullptr;
void FillAtStoredRecordChange(LaterStoreWrite write) {
    if (write != LaterStoreWrite::StoredRecordChange || gFillAtChange == nullptr) return;
    gFillAtChange->Fill();
    gFillAtChange = nullptr;
}

// The disk fills up while the host's approval of a void is in hand: the
// void's change of its sale cannot be written. The clerk is told the void
// was approved but not stored, the batch is as it was, and the void goes to
// the host again under the module's rules for an approval that could not
// be stored. The host has reversed the sale: once there is room again, the
// settlement first takes the sale as its void did, from the journal, and
// settles only the other one. The void used to be answered "Y" while its
// sale stood in the batch as before, and then the sale the host had
// reversed went out settled.
TEST_F(FullDisk, AVoidTheBatchCannotTakeIsAnsweredNotStored) {
    Host({"approve"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        Sell("151.10");
        Sell("152.20");
        const std::string before = test::ReadFile(Batch());
        gFillAtChange = &fs;
        SetLaterStoreWriteHook(&FillAtStoredRecordChange);
        const std::string answer = Request("\"C2\",\"4111111111111111\",\"3012\",\"151.10\"");
        SetLaterStoreWriteHook(nullptr);
        EXPECT_EQ(gFillAtChange, nullptr) << "the void came to no change of its sale";
        EXPECT_EQ(answer, "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000");
        EXPECT_TRUE(test::ReadFile(Batch()) == before) << "the batch changed";
        EXPECT_TRUE(test::CopiesLeftBeside(Batch()).empty());
        fs.Free();
        SettleTheStoredSales();
        ExpectNoPartOfARecord();
    });
    std::vector<std::string> voids;
    for (const auto& r : host_->Requests()) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        if (r.mti[1] == '4') voids.push_back(r.mti + ":" + r.fields.at(11) + ":" + r.fields.at(4));
    }
    // The void, and after it its repeat, both of the sale's amount.
    ASSERT_GE(voids.size(), 2u) << ::testing::PrintToString(voids);
    for (const std::string& v : voids) EXPECT_NE(v.find(":000000015110"), std::string::npos) << v;
    const std::vector<std::string> archived = Archived();
    EXPECT_EQ(archived, (std::vector<std::string>{"152.20"}));
    EXPECT_EQ(Settled(), std::vector<int64_t>{15220});
}

// A working directory on a file system that became read-only: a sale is
// refused at once with what failed (the letter's lock file cannot be
// opened, and the system's reason), not as a batch a settlement holds, and
// nothing goes to the host. Writable again, the next sale is stored.
TEST_F(FullDisk, AReadOnlyDirectoryRefusesTheSaleSayingWhatFailed) {
    Host({"approve"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        Sell("50.01");
        const std::string before = test::ReadFile(Batch());
        fs.ReadOnly();
        const std::string answer = Request(SwipedSale("60.00"));
        EXPECT_EQ(answer, "NNORVALEV.SLK " + MessageText(131) + ": Read-only file system");
        EXPECT_TRUE(test::ReadFile(Batch()) == before);
        fs.Writable();
        Sell("70.00");
        ExpectEachSaleOnce({"50.01", "70.00"});
    });
    std::vector<std::string> amounts;
    for (const auto& r : host_->Requests()) amounts.push_back(r.mti + ":" + r.fields.at(4));
    EXPECT_EQ(amounts, (std::vector<std::string>{"0100:000000005001", "0100:000000007000"}));
}

// The disk fills up during a settlement: before it (nothing can be worked
// out, nothing goes to the host, the batch stays as it is), or after a step
// of the close-out that follows the host's approval (the close-out is
// finished by the next start). Once there is room again, each sale stands
// once in the batch or the archive and the host has settled them once, at
// their total.
class FullDiskSettlement : public FullDisk, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FullDiskSettlement, TheSalesAreSettledOnceAtTheirTotal) {
    const int32_t step = GetParam();
    const std::vector<std::string> sold = {"50.01", "61.20", "75.33"};
    Host({"approve"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        for (const std::string& a : sold) ASSERT_NO_FATAL_FAILURE(Sell(a));
        const std::string before = test::ReadFile(Batch());
        if (step == 0) {
            fs.Fill();
        } else {
            FillAtStepOf(fs, step);
            SetCloseOutStepHook(&FillAtStep);
        }
        const std::string answer = Request("\"ST\"");
        SetCloseOutStepHook(nullptr);
        EXPECT_EQ(gFillAtStep, nullptr) << "the close-out came to no step " << step;
        if (step == 0) {
            EXPECT_EQ(LeftText(answer, 1), "N") << answer;
            EXPECT_TRUE(test::ReadFile(Batch()) == before) << "the batch changed";
        }
        ExpectNoPartOfARecord();
        fs.Free();
        Restart();
        const std::string again = Request("\"ST\"");
        if (step == 0)
            EXPECT_EQ(LeftText(again, 1), "Y") << again;
        else
            EXPECT_EQ(again, "N" + MessageText(675)) << "settled twice";
        ExpectNoPartOfARecord();
        ExpectEachSaleOnce(sold);
    });
    EXPECT_EQ(Settled(), std::vector<int64_t>{Net(sold)});
}

INSTANTIATE_TEST_SUITE_P(Moments, FullDiskSettlement, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                             return i.param == 0 ? std::string("Before")
                                                 : "AfterCloseOutStep" + std::to_string(i.param);
                         });

// The disk fills up during the first start of a new day (of a new month, for
// a letter that keeps its records), whose rollover moves the records: before the start, or after
// the batch was moved aside (step 1) or the archive written (step 2). The batch keeps its records
// (never in the archive as well); once there is room again, the next start rolls them over, each
// sale stands once in the batch or the archive, and the settlement settles what the batch still
// holds.
struct RolloverMoment {
    int32_t step;       // 0: before the start
    bool closesItself;  // the letter closes every day (its records archived)
};

class FullDiskRollover : public FullDisk, public ::testing::WithParamInterface<RolloverMoment> {};

TEST_P(FullDiskRollover, NoSaleIsLostOrKeptTwice) {
    const RolloverMoment m = GetParam();
    // Settlement hour 55: the letter closes by itself every day.
    if (m.closesItself) test::SetLineValue(File("NORVALEX.SET"), 2, 9, "55");
    const std::vector<std::string> sold = {"50.01", "61.20", "75.33"};
    Host({"approve"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("");
        for (const std::string& a : sold) ASSERT_NO_FATAL_FAILURE(Sell(a));
        // A letter that keeps its records moves them at the start of a new
        // month only.
        fast_.days = m.closesItself ? 1 : 17;
        if (m.step == 0) {
            fs.Fill();
        } else {
            FillAtStepOf(fs, m.step);
            SetDailyRolloverStepHook(&FillAtStep);
        }
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        Start("");
        SetDailyRolloverStepHook(nullptr);
        EXPECT_EQ(gFillAtStep, nullptr) << "the rollover came to no step " << m.step;
        ExpectNoPartOfARecord();
        ExpectEachSaleOnce(sold);
        fs.Free();
        Restart();
        ExpectNoPartOfARecord();
        ExpectEachSaleOnce(sold);
        const std::string answer = Request("\"ST\"");
        if (m.closesItself)
            EXPECT_EQ(answer, "N" + MessageText(675)) << answer;
        else
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        ExpectEachSaleOnce(sold);
    });
    EXPECT_EQ(Settled(), m.closesItself ? std::vector<int64_t>{} : std::vector<int64_t>{Net(sold)});
}

INSTANTIATE_TEST_SUITE_P(Moments, FullDiskRollover,
                         ::testing::Values(RolloverMoment{0, false}, RolloverMoment{1, false},
                                           RolloverMoment{2, false}, RolloverMoment{0, true},
                                           RolloverMoment{1, true}, RolloverMoment{2, true}),
                         [](const ::testing::TestParamInfo<RolloverMoment>& i) {
                             return std::string(i.param.step == 0 ? "BeforeTheStart"
                                                                  : "AfterStep") +
                                    (i.param.step == 0 ? "" : std::to_string(i.param.step)) +
                                    (i.param.closesItself ? "Closing" : "Keeping");
                         });

// The writes that follow the record of an approved transaction in the same
// step: the disk fills up just before one of them.
struct LaterWriteState {
    test::SmallFileSystem* fs = nullptr;  // the disk to fill; none in a round that measures
    std::string batch;
    LaterStoreWrite write = LaterStoreWrite::FollowUp;
    int32_t nth = 1;            // the write of its kind to fill the disk before
    std::vector<size_t> sizes;  // of the batch at each write of the kind
    std::string batchAtFill;    // the batch as it was when the disk filled
    size_t roomAtFill = 0;      // in its last block then
};
LaterWriteState gLater;

void AtLaterWrite(LaterStoreWrite write) {
    if (write != gLater.write) return;
    gLater.sizes.push_back(test::ReadFile(gLater.batch).size());
    if (gLater.fs == nullptr || static_cast<int32_t>(gLater.sizes.size()) != gLater.nth) return;
    gLater.batchAtFill = test::ReadFile(gLater.batch);
    gLater.roomAtFill = test::SmallFileSystem::RoomInLastBlock(gLater.batch);
    gLater.fs->Fill();
    gLater.fs = nullptr;
}

// The request roads to the later writes: a completion for more than its
// stored pre-authorization (online: an adjustment goes to the host once the
// stored record is updated; with an offline second processor: the
// completion is stored again with its new total), and a purchase-card sale
// with its line items.
enum class Road { OnlineCompletion, OfflineCompletion, LineItems };

// The room the last block of the batch has when the disk fills: less than
// any record takes (the record in hand meets the full disk in its middle),
// room for a record (only a new file meets it), or room for the next line
// item, a short one, and not for the one in hand, a long one.
enum class Room { LessThanARecord, ForARecord, ForTheNextItemOnly };

struct LaterWriteCase {
    const char* name;
    Road road;
    LaterStoreWrite write;
    int32_t nth;  // the write of its kind that meets the full disk
    Room room;
    // The answer when the disk fills there; empty: an approval ("Y" and its
    // code), its record stored.
    std::string answer;
    // The records the round left in the batch (code, and amount or line
    // number).
    std::vector<std::string> stored;
    // What the host read, in the order it read it (type and amount): the
    // round that measures, the one whose write meets the full disk, and the
    // one after the disk had room again. The padding sales are left out.
    std::vector<std::string> sent;
};

std::ostream& operator<<(std::ostream& os, const LaterWriteCase& c) { return os << c.name; }

// The forms of the merchant: the sale with a cardholder name (whose length
// sets the length of its record), the pre-authorization and its completion,
// and the line items of a merchant of line-item level.
const char* const kLaterForms =
    "\"CREDIT\",\"C^P\"\r\n"
    "\"S1\",\"A:C1 020000,ACT EXP AMT CMN\"\r\n"
    "\"END\"\r\n"
    "\"CREDIT\",\"C^\"\r\n"
    "\"S1\",\"A:C1 020000,ACT EXP AMT CMN\"\r\n"
    "\"P1\",\"A:C4 010000,ACT EXP AMT\"\r\n"
    "\"O1\",\"A:CO 020000,ACT EXP AMT\"\r\n"
    "\"END\"\r\n"
    "\"ITEMS\",\"C^X\"\r\n"
    "\"P0\",\"A:P0 ITEM,QTY AMT PRD DEV\"\r\n"
    "\"END\"\r\n";

// Each round's pre-authorization is for a card of its own, which its
// completion finds.
const char* const kRoundCards[] = {"4012888888881881", "4005550000000019", "4242424242424242"};
// A card of the "Visa Purchase" range, which asks for line items.
const char* const kPurchaseCard = "4485000000000006";

class FullDiskLaterWrite : public FullDisk, public ::testing::WithParamInterface<LaterWriteCase> {
  protected:
    void TearDown() override {
        SetLaterStoreWriteHook(nullptr);
        gLater = LaterWriteState();
        FullDisk::TearDown();
    }
    // Round k (0, 1, 2) of the case's road; the answer of its last request.
    std::string Round(int k) {
        const std::string unit = std::to_string(k + 1);
        switch (GetParam().road) {
            case Road::OnlineCompletion:
            case Road::OfflineCompletion: {
                const std::string card = kRoundCards[k];
                const std::string stored = Request("\"C4\",\"" + card + "\",\"3012\",\"140.00\"");
                EXPECT_EQ(LeftText(stored, 1), "Y") << stored;
                return Request("\"CO\",\"" + card + "\",\"3012\",\"14" + unit + ".00\"");
            }
            case Road::LineItems:
                // The second line item is a long one, the third a short one.
                return Request("\"C1\",\"" + std::string(kPurchaseCard) + "\",\"3012\",\"6" + unit +
                               ".50\",\"\"\r\n"
                               "\"P0\",\"1\",\"1.25\",\"\",\"\"\r\n"
                               "\"P0\",\"2\",\"2.25\",\"PRODUCT00002\",\"" +
                               std::string(26, 'D') + "\"\r\n\"P0\",\"3\",\"3.25\",\"\",\"\"");
        }
        return std::string();
    }
    // The records of the batch: code, and amount or line number.
    std::vector<std::string> Records() {
        std::vector<std::string> out;
        BatchFileReader reader("NORVALEV.000", Batch());
        BatchValues v;
        reader.Next(v, false);  // the date line
        while (reader.Next(v, true))
            if (v.size() > 3) out.push_back(v[0] + ":" + (v[0] == "P0" ? v[1] : v[3]));
        return out;
    }
    // Sales, each with a cardholder name of 12 to 40 letters or none, until
    // the batch, grown by `growth` bytes more, leaves its last block room
    // from `least` to less than `most` bytes. A name of that length makes the
    // sale's record longer by a length of its own and one for each letter
    // (which the merchant may keep more than once).
    void PadSoThatAfter(size_t growth, size_t least, size_t most) {
        constexpr size_t kBlock = 4096, kShortestName = 12, kLongestName = 40;
        auto size = [&] { return test::ReadFile(Batch()).size(); };
        auto sale = [&](size_t name) {
            const std::string answer = Request("\"C1\",\"4111111111111111\",\"3012\",\"60.00\",\"" +
                                               std::string(name, 'N') + "\"");
            ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
        };
        auto fits = [&](size_t batch) {
            const size_t room = (kBlock - batch % kBlock) % kBlock;
            return room >= least && room < most;
        };
        // The lengths: of a sale without a name, of a name, of a letter.
        size_t at = size();
        if (fits(at + growth)) return;
        ASSERT_NO_FATAL_FAILURE(sale(0));
        const size_t plain = size() - at;
        at = size();
        if (fits(at + growth)) return;
        ASSERT_NO_FATAL_FAILURE(sale(kShortestName));
        const size_t shortest = size() - at;
        at = size();
        if (fits(at + growth)) return;
        ASSERT_NO_FATAL_FAILURE(sale(kShortestName + 1));
        const size_t letter = size() - at - shortest;
        const size_t name = shortest - plain - kShortestName * letter;
        at = size();
        // n more sales, `named` of them with `letters` letters of names.
        for (size_t n = 0; n < 30; ++n)
            for (size_t named = 0; named <= n; ++named)
                for (size_t letters = named * kShortestName; letters <= named * kLongestName;
                     ++letters) {
                    if (!fits(at + growth + n * plain + named * name + letters * letter)) continue;
                    size_t left = letters;
                    for (size_t i = 0; i < n; ++i) {
                        // The named sales after this one keep the shortest
                        // names at least.
                        const size_t later = i < named ? (named - i - 1) * kShortestName : 0;
                        const size_t these = i < named ? std::min(left - later, kLongestName) : 0;
                        left -= these;
                        ASSERT_NO_FATAL_FAILURE(sale(these));
                    }
                    ASSERT_TRUE(fits(size() + growth));
                    return;
                }
        FAIL() << "no sales leave the room asked for";
    }
};

// The disk fills up just before a later write of an approved transaction.
// The clerk is not told "Y" for an approval whose records are not all
// stored: an adjustment whose work copy or record cannot be written is not
// sent to the host, and a completion that cannot be stored again with its
// new total is answered not stored. Neither is reversed at the host: the
// update of the stored pre-authorization took the batch's place already. A
// sale keeps the line items written before the one that could not be, and
// none is written behind it. The batch is as it was when the disk filled,
// whole records only, no work copy is left, and once there is room again
// the same request goes through.
TEST_P(FullDiskLaterWrite, NoApprovalIsAnsweredWithoutItsRecordsAndNoPartOfOneIsLeft) {
    const LaterWriteCase& c = GetParam();
    test::WriteFile(File("FULLDISK.REC"), kLaterForms);
    // Visa's second processor takes transactions offline.
    if (c.road == Road::OfflineCompletion) test::SetLineValue(File("NORVALEX.SET"), 3, 16, "A");
    // The merchant sells at line-item level.
    if (c.road == Road::LineItems) test::SetLineValue(File("NORVALEX.SET"), 2, 10, "Q");
    Host({"approve"});
    SetLaterStoreWriteHook(&AtLaterWrite);
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("-QFULLDISK.REC");
        gLater.batch = Batch();
        gLater.write = c.write;
        gLater.nth = c.nth;
        // The round with room on the disk: the write comes; how much the
        // batch grew until then, and how long the records at hand are.
        const size_t start = test::ReadFile(Batch()).size();
        const std::string measured = Round(0);
        EXPECT_EQ(LeftText(measured, 1), "Y") << measured;
        ASSERT_GE(gLater.sizes.size(), static_cast<size_t>(c.nth))
            << "the road came to no such write";
        const size_t growth = gLater.sizes[static_cast<size_t>(c.nth) - 1] - start;
        size_t least = 0, most = 250;
        if (c.room == Room::ForARecord) {
            least = 1000;
            most = 4096;
        } else if (c.room == Room::ForTheNextItemOnly) {
            ASSERT_EQ(gLater.sizes.size(), static_cast<size_t>(c.nth) + 1);
            least = test::ReadFile(Batch()).size() - gLater.sizes[static_cast<size_t>(c.nth)];
            most = gLater.sizes[static_cast<size_t>(c.nth)] -
                   gLater.sizes[static_cast<size_t>(c.nth) - 1];
            ASSERT_LT(least, most);
        }
        ASSERT_NO_FATAL_FAILURE(PadSoThatAfter(growth, least, most));

        const size_t recordsBefore = Records().size();
        gLater.sizes.clear();
        gLater.fs = &fs;
        const std::string answer = Round(1);
        EXPECT_EQ(gLater.fs, nullptr) << "the road came to no such write";
        EXPECT_GE(gLater.roomAtFill, least);
        EXPECT_LT(gLater.roomAtFill, most);
        if (c.answer.empty())
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        else
            EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(test::ReadFile(Batch()) == gLater.batchAtFill) << "the batch changed";
        const std::vector<std::string> records = Records();
        EXPECT_EQ(std::vector<std::string>(records.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 recordsBefore, records.size())),
                                           records.end()),
                  c.stored);
        EXPECT_FALSE(std::filesystem::exists(File("NORVALEV.WRK"))) << "a work copy was left";
        ExpectNoPartOfARecord();

        // Room again: the same road goes through, its write made.
        fs.Free();
        gLater.sizes.clear();
        const std::string again = Round(2);
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        EXPECT_GE(gLater.sizes.size(), static_cast<size_t>(c.nth))
            << "the road came to no such write";
        ExpectNoPartOfARecord();
    });
    std::vector<std::string> sent;
    for (const auto& r : host_->Requests()) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        const std::string amount = r.fields.count(4) ? r.fields.at(4) : std::string();
        if (amount != "000000006000") sent.push_back(r.mti + ":" + amount);
    }
    EXPECT_EQ(sent, c.sent);
}

const std::vector<std::string> kCompletionsSentOnline = {
    "0100:000000014000", "0100:000000000100", "0100:000000014100",  // measured
    "0100:000000014000", "0100:000000000200",                       // the adjustment not sent
    "0100:000000014000", "0100:000000000300", "0100:000000014300"};

INSTANTIATE_TEST_SUITE_P(
    Writes, FullDiskLaterWrite,
    ::testing::Values(
        LaterWriteCase{"AdjustmentRecord",
                       Road::OnlineCompletion,
                       LaterStoreWrite::AdjustmentRecord,
                       1,
                       Room::LessThanARecord,
                       "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000",
                       {"C4:140.00", "C6:2.00"},
                       kCompletionsSentOnline},
        LaterWriteCase{"CompletionWithItsNewTotal",
                       Road::OfflineCompletion,
                       LaterStoreWrite::NewTotal,
                       1,
                       Room::LessThanARecord,
                       "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000",
                       {"C4:140.00", "C6:2.00"},
                       {"0100:000000014000", "0100:000000000100", "0100:000000014000",
                        "0100:000000000200", "0100:000000014000", "0100:000000000300"}},
        LaterWriteCase{"SecondLineItem",
                       Road::LineItems,
                       LaterStoreWrite::LineItem,
                       2,
                       Room::ForTheNextItemOnly,
                       "",
                       {"C1:62.50", "P0:1"},
                       {"0100:000000006150", "0100:000000006250", "0100:000000006350"}}),
    [](const ::testing::TestParamInfo<LaterWriteCase>& i) { return std::string(i.param.name); });

// The disk that the n-th stored record change from now fills, once.
int32_t gChangesLeft = 0;
void FillAtNthStoredRecordChange(LaterStoreWrite write) {
    if (write != LaterStoreWrite::StoredRecordChange || gFillAtChange == nullptr) return;
    if (--gChangesLeft > 0) return;
    gFillAtChange->Fill();
    gFillAtChange = nullptr;
}

// The records of the open batch that stand as money (approved, or changed
// and kept by the merchant), code and amount; an increment's record stands
// beside the pre-authorization or completion whose amount carries it.
std::vector<std::string> StandingIn(const std::string& batch) {
    std::vector<std::string> out;
    BatchFileReader reader("NORVALEV.000", batch);
    BatchValues v;
    reader.Next(v, false);  // the date line
    while (reader.Next(v, true))
        if (v.size() > 25 && v[0] != "C6" &&
            (LeftText(v[25], 1) == "A" || LeftText(v[25], 1) == "C"))
            out.push_back(v[0] + ":" + v[3]);
    return out;
}

// The disk fills up while the host's approval of a completion above its
// pre-authorization is in hand: the host raised the pre-authorization by
// the increment (its approval closed the pre-authorization, its record is
// stored), and the completion's answer cannot take the place of the
// completion's capture record. The clerk is told it was approved but not
// stored, and once there is room again the completion is reversed at the
// host, which holds the pre-authorization again at its raised total: the
// batch holds it open at that total, the capture record is out of it, and
// the completion made again takes it with no second increment. (The pre-authorization stayed
// closed, and the capture record stood as the completion the host had
// taken back; in the completion's own exchange the approval was neither
// stored nor reversed when the capture record had been replaced already.)
TEST_F(FullDisk, ACompletionAfterItsIncrementTheBatchCannotTakeReopensItsPreAuthorization) {
    test::WriteFile(File("FULLDISK.REC"), kLaterForms);
    Host({"approve"});
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("-QFULLDISK.REC");
        const std::string card = kRoundCards[0];
        const std::string stored = Request("\"C4\",\"" + card + "\",\"3012\",\"140.00\"");
        ASSERT_EQ(LeftText(stored, 1), "Y") << stored;
        // The increment's change of the pre-authorization goes in; the
        // completion's change of its capture record meets the full disk.
        gFillAtChange = &fs;
        gChangesLeft = 2;
        SetLaterStoreWriteHook(&FillAtNthStoredRecordChange);
        const std::string answer = Request("\"CO\",\"" + card + "\",\"3012\",\"141.00\"");
        SetLaterStoreWriteHook(nullptr);
        EXPECT_EQ(gFillAtChange, nullptr) << "the completion came to no second change";
        EXPECT_EQ(answer, "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000");
        fs.Free();
        // A new start finishes what the journal holds.
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        StartOrFail("-QFULLDISK.REC");
        EXPECT_EQ(StandingIn(Batch()), (std::vector<std::string>{"C4:141.00"}));
        const std::string again = Request("\"CO\",\"" + card + "\",\"3012\",\"141.00\"");
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        EXPECT_EQ(StandingIn(Batch()), (std::vector<std::string>{"CO:141.00"}));
        ExpectNoPartOfARecord();
    });
    // The completion taken back once; the completion made again asks for
    // no second increment.
    std::vector<std::string> sent;
    for (const auto& r : host_->Requests()) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        sent.push_back(r.mti + ":" + r.fields.at(4));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"0100:000000014000", "0100:000000000100",
                                              "0100:000000014100", "0400:000000014100",
                                              "0100:000000014100"}));
}

}  // namespace
