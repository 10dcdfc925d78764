/*
 * Exercises appending the current request to a batch file, and the saving and giving back of the
 * request around a balance file. Each test puts a request into the engine's slots and fields,
 * appends it under a file name in the scratch directory, then checks the file both as raw text and
 * through the batch reader. The file name and the flag passed along decide what happens: whether a
 * waiting ".999" twin is merged in first, and in which form the record is written. Further tests
 * damage the file or fill the disk between two appends, to show that whole records survive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/tagged_fields.h"
#include "support/small_file_system.h"
#include "support/stored_records.h"
#include "txn/txn.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;

class BatchAppend : public test::TxnTest {
  protected:
    // Empties fields 0 to 20 first, so nothing of an earlier sale in the same test gets into the
    // record. A record begins with the request text, followed by the fields from 0 on: field 0
    // stays empty here, which gives "C1","","4111111111111111", and the account in field 1 is
    // value 2 when read back.
    void Sale(const std::string& account) {
        ProcStore("C1", nvx::RequestText);
        for (int n = 0; n <= 20; ++n) nvx::PutField("", n);
        nvx::ProcStoreNum(1, nvx::AccountField);
        nvx::ProcStoreNum(2, nvx::ExpiryField);
        nvx::PutField(account, 1);
        nvx::PutField("2512", 2);
        nvx::PutField("10.00", 3);
        ProcStore("0000001", nvx::RecordKey);
    }
    // Raw text as it lies on disk. Card numbers are scrambled in the open batch, so tests that
    // compare them pass the text through ClearFormBatch first.
    std::string Lines(const std::string& name) { return test::ReadFile(dir.file(name)); }
};

TEST_F(BatchAppend, TwinJoinsTheOpenBatchBeforeTheNewRecord) {
    test::WriteFile(dir.file("ABCDEFGC.000"), "\"03-05-2003\"\r\n");
    test::WriteFile(dir.file("ABCDEFGC.999"), "\"C1\",\"w1\"\r\n\"C1\",\"w2\"\r\n");
    Sale("4111111111111111");
    int32_t flag = -1;
    // The nonzero flag lets the twin join; it comes back unchanged, so a caller can pass the same
    // variable again.
    nvx::AppendBatchRecord("ABCDEFGC.000", flag);
    EXPECT_EQ(flag, -1);
    const std::string batch = test::ClearFormBatch(Lines("ABCDEFGC.000"));
    EXPECT_EQ(Lines("ABCDEFGC.000").find("4111111111111111"), std::string::npos);
    // rfind with position 0 tests only the start of the text. The order is the point here: date
    // line, both twin lines, then the new record.
    EXPECT_EQ(
        batch.rfind(
            "\"03-05-2003\"\r\n\"C1\",\"w1\"\r\n\"C1\",\"w2\"\r\n\"C1\",\"\",\"4111111111111111\"",
            0),
        0u)
        << batch;
    EXPECT_FALSE(std::filesystem::exists(dir.file("ABCDEFGC.999")));

    nvx::BatchFileReader reader("ABCDEFGC.000");
    nvx::BatchValues v;
    int records = 0;
    // Made before the counting starts, as the batch opens with its date line, which is no record.
    reader.Next(v, false);
    while (reader.Next(v, true)) ++records;
    EXPECT_EQ(records, 1);  // the twin's lines are short records
}

// The twin is looked for beside the batch whatever the case of its name,
// as files brought over from another system are spelled.
TEST_F(BatchAppend, TwinSpelledInAnotherCaseJoinsToo) {
    // The batch exists but is empty, so the merged text has no date line and starts with the
    // twin's record.
    test::WriteFile(dir.file("ABCDEFGC.000"), "");
    test::WriteFile(dir.file("abcdefgc.999"), "\"C1\",\"w1\"\r\n");
    Sale("4111111111111111");
    int32_t flag = -1;
    nvx::AppendBatchRecord("ABCDEFGC.000", flag);
    const std::string batch = test::ClearFormBatch(Lines("ABCDEFGC.000"));
    EXPECT_EQ(batch.rfind("\"C1\",\"w1\"\r\n\"C1\",\"\",\"4111111111111111\"", 0), 0u) << batch;
    EXPECT_FALSE(std::filesystem::exists(dir.file("abcdefgc.999")));
}

// A twin that begins with the whole batch is the copy a merge cut short
// left before merges had their marker: that copy is dropped. A batch of only
// its date line is no such sign (every merged text begins with a date line,
// and a settled batch keeps only its own): nothing of the twin is dropped.
TEST_F(BatchAppend, TwinBeginningWithTheBatchLosesThatCopyOnlyWhenTheBatchHasRecords) {
    const std::string date = "\"03-05-2003\"\r\n";
    const std::string b1 = "\"C1\",\"b1\"\r\n", w1 = "\"C1\",\"w1\"\r\n";
    // merged is the text that must stand before the new record. In the first case b1 is in both
    // files and ends up there once; in the second the date line is in both and stays twice.
    const struct {
        const char* name;
        std::string batch, twin, merged;
    } cases[] = {
        {"batch with a record", date + b1, date + b1 + w1, date + b1 + w1},
        {"batch of only its date line", date, date + w1, date + date + w1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir.file("P.000"), c.batch);
        test::WriteFile(dir.file("P.999"), c.twin);
        Sale("4111111111111111");
        int32_t flag = -1;
        nvx::AppendBatchRecord("P.000", flag);
        const std::string batch = test::ClearFormBatch(Lines("P.000"));
        EXPECT_EQ(batch.rfind(c.merged + "\"C1\",\"\",\"4111111111111111\"", 0), 0u) << batch;
        EXPECT_FALSE(std::filesystem::exists(dir.file("P.999")));
    }
}

// With flag 0 the same file pair is left unmerged: the twin stays on disk, and the single line
// break in the batch shows that w1 did not get in.
TEST_F(BatchAppend, WithoutTheFlagTheTwinWaits) {
    test::WriteFile(dir.file("B.000"), "");
    test::WriteFile(dir.file("B.999"), "\"C1\",\"w1\"\r\n");
    Sale("4111111111111111");
    int32_t flag = 0;
    nvx::AppendBatchRecord("B.000", flag);
    EXPECT_TRUE(std::filesystem::exists(dir.file("B.999")));
    const std::string batch = Lines("B.000");
    EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 1);  // short form, one line
}

TEST_F(BatchAppend, FleetPrefixIsDroppedUnlessProcessorG) {
    for (char processor : {'X', 'g'}) {
        SCOPED_TRACE(processor);
        // The name is used in both rounds; without this the search below would also see the record
        // of the round before.
        std::filesystem::remove(dir.file("F.REV"));
        Sale("F4111111111111111");
        nvx::ProcStoreNum(processor, nvx::ProcessorCode);
        int32_t flag = 0;
        nvx::AppendBatchRecord("F.REV", flag);
        const std::string expected = processor == 'g' ? "F4111111111111111" : "4111111111111111";
        // The append changes field 1 of the request itself, not just the text it writes: 'X' turns
        // F4111111111111111 into 4111111111111111, while 'g' keeps the F.
        EXPECT_EQ(nvx::GetField(1), expected);
        EXPECT_NE(Lines("F.REV").find(",\"" + expected + "\","), std::string::npos);
    }
}

TEST_F(BatchAppend, OpenBatchKeepsNoDiscretionaryDataButOtherFilesDo) {
    Sale("4111111111111111");
    // Expiry 2512, the card number, '=', then expiry 2512, service code 101 and the discretionary
    // digits 5555512345. The ".000" file keeps the text up to 2512101 and the closing '?'; the
    // ".OFF" file keeps all of it.
    const std::string swipe = "25124111111111111111=25121015555512345?";
    nvx::PutField(swipe, 2);
    int32_t flag = -1;
    nvx::AppendBatchRecord("S.000", flag);
    nvx::AppendBatchRecord("S.OFF", flag);
    EXPECT_EQ(test::ClearFormBatch(Lines("S.000")).find("5555512345"), std::string::npos);
    EXPECT_NE(test::ClearFormBatch(Lines("S.000")).find("\"25124111111111111111=2512101?\""), std::string::npos);
    EXPECT_NE(test::ClearFormBatch(Lines("S.OFF")).find(swipe), std::string::npos);
    // Both keep the card number scrambled.
    EXPECT_EQ(Lines("S.000").find("4111111111111111"), std::string::npos);
    EXPECT_EQ(Lines("S.OFF").find("4111111111111111"), std::string::npos);
    EXPECT_EQ(nvx::GetField(2), swipe);  // the request itself is untouched
}

TEST_F(BatchAppend, AppendAfterACrashStartsOnALineOfItsOwn) {
    LogToFile();
    Sale("4111111111111111");
    int32_t flag = -1;
    nvx::AppendBatchRecord("K.000", flag);
    std::string cut = Lines("K.000");
    // Takes off the line break and the seven characters before it, so the last line is left open
    // as after a broken write.
    cut.resize(cut.size() - 9);
    test::WriteFile(dir.file("K.000"), cut);
    Sale("5555555555554444");
    nvx::AppendBatchRecord("K.000", flag);
    nvx::BatchFileReader reader("K.000");
    nvx::BatchValues v;
    std::vector<std::string> accounts;
    while (reader.Next(v, true)) accounts.push_back(test::ClearValues(v)[2]);
    // The cut record is counted as damaged and not returned. Had the new record been written
    // straight behind the cut text, both would share one line and the new one would be lost too.
    EXPECT_EQ(accounts, std::vector<std::string>{"5555555555554444"});
    EXPECT_EQ(reader.DamagedLines(), 1);
    EXPECT_NE(Log().find("Cut line closed:"), std::string::npos);
}

// A disk that fills up in the middle of a record takes only its first part.
// The append fails and is cut back: the batch is as it was, with no half
// record in it, also behind a line that a crash had cut. Once there is room
// again the next record goes in whole.
TEST_F(BatchAppend, AFullDiskLeavesNoPartOfTheRecord) {
    for (const bool cutLine : {false, true}) {
        SCOPED_TRACE(cutLine ? "behind a cut line" : "behind whole lines");
        std::filesystem::remove(dir.file("K.000"));
        test::SmallFileSystem::Run(dir.path(), 256 * 1024, [&](test::SmallFileSystem& fs) {
            int32_t flag = -1;
            Sale("4111111111111111");
            nvx::AppendBatchRecord("K.000", flag);
            // Size of the file with one record in it, the measure for the room a further record
            // needs.
            const size_t record = Lines("K.000").size();
            // Records until the last block of the batch has room for less
            // than one record.
            for (int i = 0; i < 100 && test::SmallFileSystem::RoomInLastBlock("K.000") >= record;
                 ++i)
                nvx::AppendBatchRecord("K.000", flag);
            if (cutLine) {
                std::string cut = Lines("K.000");
                cut.resize(cut.size() - 9);
                test::WriteFile(dir.file("K.000"), cut);
            }
            const std::string before = Lines("K.000");
            // More than the two bytes of a line break must fit. Otherwise, behind a cut line, the
            // closing break alone could use up the room and no byte of the record would reach the
            // disk, leaving nothing to cut back.
            ASSERT_GT(test::SmallFileSystem::RoomInLastBlock("K.000"), 2u);
            fs.Fill();
            Sale("5555555555554444");
            nvx::AppendBatchRecord("K.000", flag);
            EXPECT_EQ(ProcFetch(nvx::FileErrorText), "K.000 append failed");
            EXPECT_EQ(Lines("K.000").size(), before.size()) << "a part of the record stayed";
            // The whole text must match, so behind a cut line the added line break has to be gone
            // as well. EXPECT_TRUE keeps a mismatch from printing two whole batches.
            EXPECT_TRUE(Lines("K.000") == before);
            fs.Free();
            // Emptied so that the check after the next append sees that append's outcome, not the
            // old error.
            ProcStore("", nvx::FileErrorText);
            nvx::AppendBatchRecord("K.000", flag);
            EXPECT_EQ(ProcFetch(nvx::FileErrorText), "");
            nvx::BatchFileReader reader("K.000");
            nvx::BatchValues v;
            std::vector<std::string> accounts;
            while (reader.Next(v, true)) accounts.push_back(test::ClearValues(v)[2]);
            ASSERT_FALSE(accounts.empty());
            EXPECT_EQ(accounts.back(), "5555555555554444");
            // The sale was appended twice, but the failed attempt must not show up as a second
            // record.
            EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "5555555555554444"), 1);
            EXPECT_EQ(reader.DamagedLines(), cutLine ? 1 : 0);
        });
    }
}

// The batch is not even created when NoFileWrite is set.
TEST_F(BatchAppend, NoFileWriteLeavesTheBatchAlone) {
    nvx::ProcStoreNum(-1, nvx::NoFileWrite);
    Sale("4111111111111111");
    int32_t flag = -1;
    nvx::AppendBatchRecord("N.000", flag);
    EXPECT_FALSE(std::filesystem::exists(dir.file("N.000")));
}

TEST_F(BatchAppend, BalanceFileHoldsOneRecordAndGivesTheContextBack) {
    ProcStore("BASE", nvx::BatchBase);
    ProcStore("S1", nvx::SeqFileName);
    Sale("4111111111111111");
    ProcStore("-1", nvx::SettleGoOn);
    int32_t value = 77;
    // Parks the request together with value 77 and SettleGoOn "-1". Both are overwritten in each
    // round below, so finding them again proves that WriteBalanceFile gave the context back.
    nvx::SaveContextAZ(0, value);
    for (const char* account : {"5555555555554444", "378282246310005"}) {
        Sale(account);
        ProcStore("0", nvx::SettleGoOn);
        value = 0;
        nvx::WriteBalanceFile(value);
        EXPECT_EQ(value, 77);
        EXPECT_EQ(ProcFetch(nvx::SettleGoOn), "-1");
        EXPECT_EQ(nvx::GetField(1), "4111111111111111");
    }
    // The name is BatchBase, SeqFileName and ".BAL". Two accounts were written, and only the
    // second is left.
    nvx::BatchFileReader reader("BASES1.BAL");
    nvx::BatchValues v;
    ASSERT_TRUE(reader.Next(v, true));
    EXPECT_EQ(test::ClearValues(v)[2], "378282246310005");
    EXPECT_FALSE(reader.Next(v, true));
}

TEST_F(BatchAppend, RestoreWithoutSaveReportsTheMissingTag) {
    LogToFile();
    int32_t value = 5;
    // With nothing saved before, the restore sets the value to 0 instead of leaving the 5, and
    // logs the error.
    nvx::SaveContextAZ(1, value);
    EXPECT_EQ(value, 0);
    EXPECT_NE(Log().find("ERRORAZ"), std::string::npos);
}

}  // namespace
