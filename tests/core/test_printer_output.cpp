/*
 * Drives the printer output through open, write and close against files in a scratch directory,
 * and walks that directory for request files. One in-out number carries both the request and the
 * outcome: before a write it says whether to end the line, afterwards whether the call worked. The
 * outcome reads differently by action, as a good open gives -1 and a good write gives 0. The tests
 * read the files back, and for a failed write also the status texts collected by the base fixture.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "core/message_table.h"
#include "core/printer_output.h"
#include "core/text_services.h"
#include "runtime_test_support.h"
#include "support/full_device_behind.h"

using namespace nvx;

namespace {

class PrinterOutputTest : public test::StatusCollectingTest {
  protected:
    void SetUp() override {
        StatusCollectingTest::SetUp();
        // A small message table stands in the scratch directory under the prefix "T."; its entry 9
        // supplies the "Device error" text that the failed write expects.
        test::WriteFile(dir.file("T.MSG"),
                        "0,\"YNQ\"\r\n9,\"Device error\"\r\n352,\"LPT COM PRN AUX\"\r\n"
                        "512,\"TMP\"\r\n532,\"REQ\"\r\n");
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore(dir.path() + "/", DataDir);
        ProcStore("T.", FilePrefix);
        MessageText(0);
    }
    void Touch(const std::string& name) { test::WriteFile(dir.file(name), "\"C1\"\r\n"); }
    // The same string goes into every call, so each search starts with the name the one before it
    // left there. An empty entry means that nothing was found.
    std::vector<std::string> Walk(int calls) {
        std::vector<std::string> names;
        std::string v;
        for (int i = 0; i < calls; ++i) {
            FindProductFiles(dir.path() + "/", v);
            names.push_back(v);
        }
        return names;
    }
};

TEST_F(PrinterOutputTest, PrintingWithAndWithoutLineEnds) {
    std::string name = dir.file("PRINT.OUT");
    test::WriteFile(name, "old\r\n");
    int32_t q = 0;
    PrinterOutput(kPrinterOpen, name, q);
    EXPECT_EQ(q, -1);
    struct Step {
        std::string text;
        // Before a write, 1 or -1 ends the line and 0 leaves it open. B and C therefore run
        // together with D as "BCD", and the last, empty text adds a blank line. The "old" line
        // stays because opening appends.
        int32_t q;
    } steps[] = {{"A", 1}, {"B", 0}, {"C", 0}, {"D", -1}, {"", 1}};
    for (const Step& s : steps) {
        q = s.q;
        PrinterOutput(kPrinterWrite, s.text, q);
        EXPECT_EQ(q, 0) << s.text;
    }
    PrinterOutput(kPrinterClose, "", q);
    EXPECT_EQ(test::ReadFile(name), "old\r\nA\r\nBCD\r\n\r\n");
    // Closed: nothing more is written.
    q = 1;
    PrinterOutput(kPrinterWrite, "E", q);
    EXPECT_EQ(q, -1);
    EXPECT_EQ(test::ReadFile(name), "old\r\nA\r\nBCD\r\n\r\n");
}

TEST_F(PrinterOutputTest, NothingOpenWritesNothing) {
    for (int32_t a : {2, 3, -1, 99}) {
        // Starts at 1 so that the -1 is seen to come from the call. An action with no output open
        // fails quietly, without a status text.
        int32_t q = 1;
        PrinterOutput(a, "X", q);
        EXPECT_EQ(q, -1) << a;
    }
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(PrinterOutputTest, DeviceNameIsAFileBesideTheProgram) {
    int32_t q = 0;
    // A bare device name is opened as an ordinary file in ProgramDir, which SetUp pointed at the
    // scratch directory.
    PrinterOutput(kPrinterOpen, "LPT1", q);
    ASSERT_EQ(q, -1);
    q = 1;
    PrinterOutput(kPrinterWrite, "receipt", q);
    PrinterOutput(kPrinterClose, "", q);
    EXPECT_EQ(test::ReadFile(dir.file("LPT1")), "receipt\r\n");
}

TEST_F(PrinterOutputTest, OpenThatFailsLeavesNoOutput) {
    // Starts at the value a good open would give, so the 0 can only come from the failure.
    int32_t q = -1;
    PrinterOutput(kPrinterOpen, dir.file("missing/dir/PRINT.OUT"), q);
    EXPECT_EQ(q, 0);
    q = 1;
    PrinterOutput(kPrinterWrite, "X", q);
    EXPECT_EQ(q, -1);
}

TEST_F(PrinterOutputTest, SecondOpenReplacesTheFirst) {
    int32_t q = 0;
    PrinterOutput(kPrinterOpen, dir.file("ONE.OUT"), q);
    // Opening again without a close ends the first output; ONE.OUT exists but stays empty, and the
    // later write goes to TWO.OUT alone.
    PrinterOutput(kPrinterOpen, dir.file("TWO.OUT"), q);
    ASSERT_EQ(q, -1);
    q = 1;
    PrinterOutput(kPrinterWrite, "X", q);
    PrinterOutput(kPrinterClose, "", q);
    EXPECT_EQ(test::ReadFile(dir.file("ONE.OUT")), "");
    EXPECT_EQ(test::ReadFile(dir.file("TWO.OUT")), "X\r\n");
    // Every number went back: nineteen more opens still find one free.
    for (int i = 0; i < 19; ++i) {
        PrinterOutput(kPrinterOpen, dir.file("TWO.OUT"), q);
        ASSERT_EQ(q, -1) << i;
    }
    PrinterOutput(kPrinterClose, "", q);
}

TEST_F(PrinterOutputTest, FailedWriteIsReportedNotHidden) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string name = dir.file("RECEIPT.PRN");
    int32_t q = 0;
    PrinterOutput(kPrinterOpen, name, q);
    ASSERT_EQ(q, -1);
    // The name must be swapped to the full device after the open, so that the open succeeds and
    // the write is what fails.
    ASSERT_EQ(test::PutFullDeviceBehind(name), 1);
    q = 1;
    PrinterOutput(kPrinterWrite, "receipt line", q);
    EXPECT_EQ(q, -1);
    ASSERT_FALSE(Statuses().empty());
    EXPECT_EQ(Statuses().back(), RightText(name, 20) + " Device error");
    PrinterOutput(kPrinterClose, "", q);
}

TEST_F(PrinterOutputTest, DirectoryWithoutRequestFiles) {
    // Each file misses one half of the pattern: the first has the ending but not the name, the
    // second the name but not the ending.
    Touch("OTHER.REQ");
    Touch("NORVA1.TXT");
    for (const std::string& v : Walk(4)) EXPECT_EQ(v, "");
}

TEST_F(PrinterOutputTest, WalkComesRoundAgain) {
    // Created out of order to show that the walk goes by name; after the last match it starts
    // again at the first.
    Touch("NORVA02.REQ");
    Touch("NORVA01.REQ");
    Touch("NORVA03.TXT");
    std::vector<std::string> expected = {"NORVA01.REQ", "NORVA02.REQ", "NORVA01.REQ", "NORVA02.REQ",
                                         "NORVA01.REQ"};
    EXPECT_EQ(Walk(5), expected);
}

TEST_F(PrinterOutputTest, LowerCaseNamesAreWalkedToo) {
    Touch("norva01.req");
    Touch("norva02.req");
    std::vector<std::string> expected = {"norva01.req", "norva02.req", "norva01.req"};
    EXPECT_EQ(Walk(3), expected);
}

TEST_F(PrinterOutputTest, RequestInterfaceModes) {
    Touch("NORVA01.REQ");
    Touch("NOREQ7.TMP");
    Touch("XYREQ7.TMP");
    ProcStore("NOR.", FilePrefix);
    ProcStoreNum(9, RequestInterfaceMode);
    EXPECT_EQ(Walk(2), (std::vector<std::string>{"", ""}));
    // In mode 4 the walk takes NOREQ7.TMP, which begins with the "NO" of the prefix "NOR.", and
    // passes over XYREQ7.TMP. Mode 9 finds nothing, and mode -1 goes back to the .REQ file.
    ProcStoreNum(4, RequestInterfaceMode);
    EXPECT_EQ(Walk(2), (std::vector<std::string>{"NOREQ7.TMP", "NOREQ7.TMP"}));
    ProcStoreNum(-1, RequestInterfaceMode);
    EXPECT_EQ(Walk(2), (std::vector<std::string>{"NORVA01.REQ", "NORVA01.REQ"}));
}

}  // namespace
