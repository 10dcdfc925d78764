// Utility requests on the files they change, called as the routing program
// calls them, with the request in the slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch_files_fixture.h"
#include "core/codes_menu_tables.h"
#include "platform/files.h"

namespace {

class UtilityRequests : public batchfiles::BatchFilesTest {
  protected:
    void SetUp() override {
        BatchFilesTest::SetUp();
        nvx::ProcStore(dir.path() + "/NORVALEX.", nvx::DataPath);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
        // A library request: nobody is asked.
        nvx::ProcStoreNum(2, nvx::RequestSource);
        nvx::CodesText(
            "MNM\x01\x4f\x04"
            "Number|0");
        nvx::CodesText(
            "MES\x01\x4f\x3c"
            "Text|0");
        nvx::CodesText("~");
        batchfiles::CreditMenu({"C |CREDIT|", "M1|  U4 MESSAGE,MNM MES |",
                                "M2|  U5 MENU,MNM MNM MNM |", "M3|  UI QUERY,MNM MES MES |",
                                "M4|  U3 DELETE,MES |"});
        test::WriteFile(dir.file("NORVALEX.MSG"),
                        "0,\"YNQ\"\r\n1,\"REFUSED\"\r\n5,\"FIVE\"\r\n9,\"NINE\"\r\n");
    }
    // Runs the utility request as the routing program does; its status and
    // answer text.
    std::pair<int32_t, std::string> Run(const std::string& line) {
        Request(line);
        int32_t action = 0, status = -1;
        nvx::UtilityRequest(action, nvx::ProcFetch(nvx::RequestText), status);
        return {status, nvx::ProcFetch(nvx::ResponseText)};
    }
    std::vector<std::string> Messages() {
        return platform::ReadLines(dir.file("NORVALEX.MSG")).value_or(std::vector<std::string>());
    }
};

TEST_F(UtilityRequests, MessageLinesStayInNumberOrder) {
    const struct {
        const char* request;
        std::vector<std::string> file;
    } cases[] = {
        {R"("U4","7","seven")",
         {"0,\"YNQ\"", "1,\"REFUSED\"", "5,\"FIVE\"", "7,\"SEVEN\"", "9,\"NINE\""}},
        {R"("U4","5","five again ")",
         {"0,\"YNQ\"", "1,\"REFUSED\"", "5,\"FIVE AGAIN\"", "7,\"SEVEN\"", "9,\"NINE\""}},
        {R"("U4","12","last")",
         {"0,\"YNQ\"", "1,\"REFUSED\"", "5,\"FIVE AGAIN\"", "7,\"SEVEN\"", "9,\"NINE\"",
          "12,\"LAST\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Run(c.request).first, -1);
        EXPECT_EQ(Messages(), c.file);
    }
    EXPECT_EQ(nvx::MessageText(7), "SEVEN");
    // Nothing changes without a text, with a quote, or without a number.
    const std::vector<std::string> kept = Messages();
    for (const char* refused :
         {R"("U4","8","")", R"("U4","8","A ""B""")", R"("U4","","X")", R"("U4","1051","X")"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(Run(refused), std::make_pair(0, nvx::MessageText(1)));
        EXPECT_EQ(Messages(), kept);
    }
}

TEST_F(UtilityRequests, MenuTableListsEveryCellWithAValue) {
    EXPECT_EQ(Run(R"("U5","2","3","171")").first, -1);
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEX.POS")), "1203AB\r\n");
    EXPECT_EQ(Run(R"("U5","0","16","5")").first, -1);
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEX.POS")),
              "101005"
              "1203AB\r\n");
    // A value of 0 leaves the cell out; cells outside the grid are refused.
    EXPECT_EQ(Run(R"("U5","2","3","0")").first, -1);
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEX.POS")), "101005\r\n");
    for (const char* refused :
         {R"("U5","10","0","1")", R"("U5","0","17","1")", R"("U5","0","0","256")"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(Run(refused).first, 0);
        EXPECT_EQ(test::ReadFile(dir.file("NORVALEX.POS")), "101005\r\n");
    }
}

// A host-log name from the request names a file of the engine's directories
// or nothing.
TEST_F(UtilityRequests, QueriesRefuseNamesAndSlotsOutsideTheirRange) {
    const struct {
        const char* request;
        int32_t status;
    } cases[] = {
        {R"("UI","98","../HOST.LOG","0")", 0},
        {R"("UI","98","/tmp/HOST.LOG","0")", 0},
        {R"("UI","98","A:HOST.LOG","0")", 0},
        {R"("UI","98","HOST.LOG","3")", 0},
        {R"("UI","98","HOST.LOG","0")", -1},
        {R"("UI","99","14")", 0},
        {R"("UI","99","604")", 0},
        {R"("UI","99","24")", -1},
        {R"("UI","50")", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Run(c.request).first, c.status);
    }
}

TEST_F(UtilityRequests, BatchDeleteStartsTheMerchantsBatchAgain) {
    nvx::ProcStore("05-06-2003", nvx::CurrentDate);
    test::WriteFile(dir.file("NORVALEX.REV"), "pending reversal\r\n");
    EXPECT_EQ(Run(R"("U3","<BTP>M")").first, -1);
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEM.000")), "\"05-06-2003\"\r\n");
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEX.REV")), "");
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEA.000")), Fixture("A"));
    // A letter that is no letter names no file.
    EXPECT_EQ(Run(R"("U3","<BTP>../X")").first, 0);
}

// The batch delete of a merchant of processor "y" begins the letter's
// counter again, written whole under its lock: the next message of the
// letter takes the first number. The counter used to be emptied, and an
// empty counter gives no number, so every later request of the letter was
// refused.
TEST_F(UtilityRequests, BatchDeleteOfProcessorYBeginsTheLettersCounterAgain) {
    nvx::ProcStore("05-06-2003", nvx::CurrentDate);
    // The installation's processor, which the request's form names.
    nvx::ProcStoreNum('y', nvx::InstallCode1);
    test::WriteFile(dir.file("NORVALEA.SEQ"), "\"000123\"\r\n\"kept reply\"\r\n");
    EXPECT_EQ(Run(R"("U3","<TNR>00")").first, -1);
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEA.000")), "\"05-06-2003\"\r\n");
    std::string number = "A", second;
    ASSERT_TRUE(nvx::SeqNumberFile(number, second, -1)) << nvx::ProcFetch(nvx::FileErrorText);
    EXPECT_EQ(number, "000001");
    EXPECT_EQ(second, "");
}

}  // namespace
