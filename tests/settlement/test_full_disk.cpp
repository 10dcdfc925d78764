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

}  // namespace
