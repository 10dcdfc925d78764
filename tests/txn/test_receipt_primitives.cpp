/*
 * Checks the routines beneath the receipt builder: collecting or printing a line, laying out
 * amounts, copying text files and passing a finished job to lp. The primitive tests print to a
 * plain file between OpenFile and Close and compare what was written. The spooler tests put a
 * shell script named lp on the PATH, which can record its arguments and the job. Results come back
 * through the integer given to ReceiptPrinterOutput: -1 after an open that worked, but after
 * closing a spooler job 0 means handed over and -1 means failed.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "core/printer_output.h"
#include "receipt_test_support.h"

using namespace nvx;

namespace {

class ReceiptPrimitivesTest : public test::ReceiptTest {
  protected:
    // The ASSERT leaves just this helper, not the calling test; after a failed open PrintMode is
    // not set.
    void OpenFile(const std::string& name) {
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterOpen, dir.file(name), q);
        ASSERT_EQ(q, -1);
        ProcStoreNum(-1, PrintMode);
    }
    std::string Close(const std::string& name) {
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterClose, "", q);
        return test::ReadFile(dir.file(name));
    }
};

TEST_F(ReceiptPrimitivesTest, CollectedLines) {
    ProcStoreNum(-1, CollectReceipt);
    ProcStoreNum(40, LineWidth);
    ProcStoreNum(3, LineNumber);
    Text empty;
    // An empty line adds nothing to the block and does not move the line number.
    PrintReceiptLine(empty);
    EXPECT_EQ(ProcFetch(ReceiptBlock), "");
    EXPECT_EQ(ProcFetchNum(LineNumber), 3);
    Text longLine(40, 'A');
    PrintReceiptLine(longLine);
    // A line that was taken is cleared for the caller, unlike a suppressed one.
    EXPECT_EQ(longLine, "");
    std::string block = ProcFetch(ReceiptBlock);
    ASSERT_EQ(block.size(), 4u + 35u);
    // The first byte, 0x23, is 35, the length of the text that follows after the 40 characters
    // were cut. The length 4 is given explicitly because the last of these bytes is zero and would
    // otherwise end the string early.
    EXPECT_EQ(block.substr(0, 4), std::string("\x23\x03\x03\x00", 4));
    EXPECT_EQ(block.substr(4), std::string(35, 'A'));
    // One collected line moves the number by two, from 3 to 5.
    EXPECT_EQ(ProcFetchNum(LineNumber), 5);
}

// A stop code that is already set wins over collecting: nothing is stored, the caller keeps its
// line and the code stays as it was.
TEST_F(ReceiptPrimitivesTest, SuppressedOutputKeepsTheLine) {
    ProcStoreNum(27, PrintStopCode);
    ProcStoreNum(-1, CollectReceipt);
    Text line = "KEEP";
    PrintReceiptLine(line);
    EXPECT_EQ(line, "KEEP");
    EXPECT_EQ(ProcFetch(ReceiptBlock), "");
    EXPECT_EQ(ProcFetchNum(PrintStopCode), 27);
}

TEST_F(ReceiptPrimitivesTest, PrintedLinesCentringAndIndent) {
    OpenFile("P.PRN");
    ProcStoreNum(10, LineWidth);
    ProcStoreNum(2, LeftIndent);
    struct Step {
        std::string line;
        int32_t centre;
        int32_t centreAfter;
    } steps[] = {
        {"", 0, 0},                 // an empty line prints empty
        {"ABCD", -2, 0},            // centred: 3 blanks, then indent
        {"0123456789", -2, -2},     // as long as the width: not centred
        {"0123456789XYZ  ", 0, 0},  // cut to indent + width
        {"AB      ", 0, 0},         // trailing blanks go
    };
    // A centring request serves one line and then falls back to 0. The ten-character line leaves
    // no room to centre, so its request stays at -2; storing the value anew for each step keeps
    // that from reaching the next line.
    for (const Step& s : steps) {
        ProcStoreNum(s.centre, CentreRequest);
        Text l = s.line;
        PrintReceiptLine(l);
        EXPECT_EQ(ProcFetchNum(CentreRequest), s.centreAfter) << s.line;
        EXPECT_EQ(ProcFetchNum(PrintStopCode), 0);
    }
    // "ABCD" gets (10 - 4) / 2 = 3 blanks plus the indent of 2. The long line is cut to 12
    // characters, indent included, and the empty line gets no indent at all.
    EXPECT_EQ(Close("P.PRN"), "\r\n     ABCD\r\n  0123456789\r\n  0123456789\r\n  AB\r\n");
    // Empty lines count here, in contrast to collected ones.
    EXPECT_EQ(ProcFetchNum(LineNumber), 5);
}

// Amounts come without a decimal point, and a currency already in front is not printed twice. An
// ordinary line is 8 + 14 dots + 11 = 33 characters; printer type 10 takes one dot less, and width
// 20 leaves room for a single dot. Zero or text that is no number gives a rule of eight
// underscores, ending in the same column 33 as the amounts.
TEST_F(ReceiptPrimitivesTest, AmountLines) {
    OpenFile("P.PRN");
    ProcStore("..", DecimalChar);
    ProcStore("USD", CurrencyText);
    ProcStoreNum(95, FillCharCode);
    struct Case {
        int32_t width;
        int32_t type;
        std::string amount;
        std::string expected;
    } cases[] = {
        {40, 1, "1234", "Purchase..............USD   12.34"},
        {40, 1, "USD1234", "Purchase..............USD   12.34"},
        {40, 1, "0", std::string(25, ' ') + "________"},
        {40, 1, "abc", std::string(25, ' ') + "________"},
        {40, 10, "1234", "Purchase.............USD   12.34"},
        {20, 1, "1234", "Purchase.USD   12.34"},
    };
    std::string expected;
    for (const Case& c : cases) {
        ProcStoreNum(c.width, LineWidth);
        ProcStoreNum(c.type, PrinterType);
        int32_t m = 151;
        Text line;
        PrintAmountLine(c.amount, m, line);
        EXPECT_EQ(line, "");
        expected += c.expected + "\r\n";
    }
    std::vector<std::string> got = test::SplitLines(Close("P.PRN"));
    // Must stop on a different count, because the loop uses the same index for both lists.
    ASSERT_EQ(got.size(), std::size(cases));
    // The added "|" makes trailing blanks visible in a failure message.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i] + "|", test::SplitLines(expected)[i] + "|") << i;
    EXPECT_EQ(test::SplitLines(expected)[0].size(), 33u);
}

TEST_F(ReceiptPrimitivesTest, OpenPrinterWidthFromTheName) {
    struct Case {
        std::string suffix;
        int32_t charMode;
        int32_t width;
        std::string file;
    } cases[] = {
        {" 132", -1, 132, "A.PRN"},
        {" 15", -1, 79, "B.PRN"},
        {"", -1, 79, "C.PRN"},
        {"", 0, 79, "D.PRN"},
    };
    // A trailing 132 becomes the line width, while 15 gives 79 just as no number does. The file
    // must exist under the name without the suffix, which shows that the number was cut off before
    // opening.
    for (const Case& c : cases) {
        ProcStore(dir.file(c.file) + c.suffix, ReceiptPrinterName);
        ProcStoreNum(c.charMode, CharMode);
        int32_t ok = 0;
        OpenPrinter(ok);
        EXPECT_EQ(ok, -1) << c.file;
        EXPECT_EQ(ProcFetchNum(LineWidth), c.width) << c.file;
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.file))) << c.file;
    }
    // The passes above leave their output open; this closes the last one.
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterClose, "", q);
}

TEST_F(ReceiptPrimitivesTest, ModeCodesAndFlushedLines) {
    OpenFile("P.PRN");
    ProcStore("0", PrinterType);
    PrinterModeCodes(-1);
    PrinterModeCodes(0);
    ProcStoreNum(6, LineWidth);
    Text line = "AB    ";
    int32_t column = 0;
    // Trailing blanks are not printed, and the line comes back as LineWidth blanks, ready to be
    // filled again from the new column.
    FlushReceiptLine(line, column);
    EXPECT_EQ(line, "      ");
    EXPECT_EQ(column, 10);
    ProcStoreNum(1, TableLayout);
    // The line is all blanks now, so nothing reaches the file; the table layout just changes the
    // starting column from 10 to 1.
    FlushReceiptLine(line, column);
    EXPECT_EQ(column, 1);
    // The literal is split because "AB" are hex digits and would be read as part of the "\x0e"
    // escape.
    EXPECT_EQ(Close("P.PRN"),
              "\x12\x0e"
              "AB\r\n");
}

TEST_F(ReceiptPrimitivesTest, TextFilesRawAndIndented) {
    OpenFile("P.PRN");
    test::WriteFile(dir.file("RAW.TXT"), "one  \r\ntwo");
    test::WriteFile(dir.file("LINES.TXT"), "one\r\n\r\nthree\r\n");
    ProcStoreNum(2, LeftIndent);
    // Starts at a value neither outcome uses, so the 0 has to come from the call.
    int32_t error = 5;
    PrintFile("RAW.TXT", error);
    EXPECT_EQ(error, 0);
    PrintTextFile(dir.file("LINES.TXT"), error);
    EXPECT_EQ(error, 0);
    PrintFile("MISSING.TXT", error);
    EXPECT_EQ(error, -1);
    PrintTextFile(dir.file("MISSING.TXT"), error);
    EXPECT_EQ(error, -1);
    // A directory exists but cannot be read as text, so it must fail like a missing file and also
    // leave a log entry.
    std::filesystem::create_directory(dir.file("ADIR"));
    PrintTextFile(dir.file("ADIR"), error);
    EXPECT_EQ(error, -1);
    EXPECT_NE(Log().find("Text file not readable, skipped: " + dir.file("ADIR")),
              std::string::npos);
    // PrintFile copies bytes as they are: the blanks after "one" stay and no line end follows
    // "two", so the next file goes on in the same line. PrintTextFile indents its lines by 2, the
    // empty one included.
    EXPECT_EQ(Close("P.PRN"), "one  \r\ntwo  one\r\n  \r\n  three\r\n");
}

// The spooler backend against a stand-in `lp` that records its arguments
// and the job it was given.
class SpoolerTest : public test::ReceiptTest {
  protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        std::filesystem::create_directory(dir.file("bin"));
    }
    void TearDown() override {
        // PATH belongs to the whole process and would otherwise stay changed for the tests that
        // follow.
        setenv("PATH", oldPath.c_str(), 1);
        ReceiptTest::TearDown();
    }
    void FakeLp(const std::string& body) {
        std::string script = dir.file("bin/lp");
        // The script sets its own PATH because it inherits the one from UseBin, where cat and
        // sleep are not to be found.
        test::WriteFile(script, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
        ::chmod(script.c_str(), 0755);
    }
    // PATH holds this directory alone, so an lp installed on the machine cannot be started by a
    // test.
    void UseBin() { setenv("PATH", dir.file("bin").c_str(), 1); }
    // Gives 1 if the open is refused, otherwise what the close reports. A write with q = 1 ends
    // the line, one with q = 0 sends the bytes as they are, so the job reads "RECEIPT LINE", a
    // line end, then the escape and "1".
    int32_t PrintJob(const std::string& name) {
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterOpen, name, q);
        if (q != -1) return 1;
        q = 1;
        ReceiptPrinterOutput(kPrinterWrite, "RECEIPT LINE", q);
        q = 0;
        ReceiptPrinterOutput(kPrinterWrite,
                             "\x1b"
                             "1",
                             q);
        ReceiptPrinterOutput(kPrinterClose, "", q);
        return q;
    }
    std::string oldPath;
};

// The choice rests on a leading "lp:", with or without a queue after it; device names that merely
// contain those letters stay with the file backend.
TEST_F(SpoolerTest, BackendFollowsTheName) {
    EXPECT_TRUE(IsSpoolerName("lp:receipts"));
    EXPECT_TRUE(IsSpoolerName("lp:"));
    EXPECT_FALSE(IsSpoolerName("LPT1"));
    EXPECT_FALSE(IsSpoolerName("/dev/usb/lp0"));
    EXPECT_NE(dynamic_cast<SpoolerPrinterBackend*>(MakePrinterBackend("lp:x").get()), nullptr);
    EXPECT_NE(dynamic_cast<FilePrinterBackend*>(MakePrinterBackend("PRN").get()), nullptr);
}

TEST_F(SpoolerTest, JobIsHandedToLpAsOneArgumentVector) {
    // Arguments are appended one to a line, so a blank inside one would not split it and a second
    // run would show as extra lines. The last argument is the spool file, copied while lp runs
    // because it is removed afterwards.
    FakeLp("for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + dir.file("args") +
           "\"; last=\"$a\"; done\ncat \"$last\" > \"" + dir.file("job") + "\"\n");
    UseBin();
    // The name is refused at the open, before lp is started, as the missing "args" file shows.
    EXPECT_EQ(PrintJob("lp:front desk;rm"), 1);  // no such queue name
    EXPECT_FALSE(std::filesystem::exists(dir.file("args")));
    EXPECT_EQ(PrintJob("lp:front_desk"), 0);
    std::vector<std::string> args = test::SplitLines(test::ReadFile(dir.file("args")));
    // Seven fixed arguments and the spool file; "--" ends the options, so the path after it cannot
    // be taken for one.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
              (std::vector<std::string>{"-t", "RECEIPT", "-o", "raw", "-d", "front_desk", "--"}));
    EXPECT_EQ(test::ReadFile(dir.file("job")),
              "RECEIPT LINE\r\n\x1b"
              "1");
    // The spool file is gone once the job was handed over.
    EXPECT_FALSE(std::filesystem::exists(args[7]));
    EXPECT_NE(Log().find("Print job submitted to front_desk"), std::string::npos);
}

TEST_F(SpoolerTest, DefaultDestinationHasNoQueueArgument) {
    FakeLp("printf '%s\\n' \"$@\" > \"" + dir.file("args") + "\"\n");
    UseBin();
    EXPECT_EQ(PrintJob("lp:"), 0);
    std::vector<std::string> args = test::SplitLines(test::ReadFile(dir.file("args")));
    // Two fewer than with a queue, since "-d" and its name are both left out.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[4], "--");
}

TEST_F(SpoolerTest, FailuresAreReportedNeverSuccess) {
    UseBin();  // no lp at all
    EXPECT_EQ(PrintJob("lp:front_desk"), -1);
    EXPECT_NE(Log().find("Print spooler program lp not found: receipt not printed"),
              std::string::npos);
    // What lp writes to its error output has to appear in the log along with the exit code.
    FakeLp("echo 'lp: The printer or class does not exist.' >&2\nexit 1\n");
    EXPECT_EQ(PrintJob("lp:front_desk"), -1);
    EXPECT_NE(Log().find(
                  "Print spooler lp failed (exit 1): receipt not printed: lp: The printer or class "
                  "does not exist."),
              std::string::npos)
        << Log();
}

// A spooler that never ends is stopped after the time limit and the receipt
// is reported as not printed; the request does not hang on it.
TEST_F(SpoolerTest, SpoolerThatHangsIsStopped) {
    // With exec the sleep replaces the shell, so stopping the started process leaves no child
    // running. Its 600 seconds are far beyond the 200 ms limit set below.
    FakeLp("exec sleep 600\n");
    UseBin();
    SetSpoolerWaitLimitMs(200);
    EXPECT_EQ(PrintJob("lp:front_desk"), -1);
    EXPECT_NE(Log().find("Print spooler lp did not end within 200 ms and was stopped: receipt not printed"),
              std::string::npos)
        << Log();
}

// A receipt of kind "Q" (its first part only) closes its output: the job
// reaches the spooler when the receipt is printed, not with a later one.
TEST_F(SpoolerTest, FirstPartReceiptIsHandedOverAtOnce) {
    FakeLp("for a in \"$@\"; do last=\"$a\"; done\ncat \"$last\" > \"" + dir.file("job") + "\"\n");
    UseBin();
    FixtureSale();
    ProcStore("lp:counter", SecondPrinterName);
    ProcStore("Q", ReceiptKind);
    PrintReceipt();
    // The test itself closes nothing, so the job is there only if PrintReceipt closed the output.
    const std::string job = test::ReadFile(dir.file("job"));
    EXPECT_FALSE(job.empty());
    EXPECT_NE(Log().find("Print job submitted to counter"), std::string::npos) << Log();
}

TEST_F(SpoolerTest, ReceiptThroughTheSpooler) {
    FakeLp("for a in \"$@\"; do last=\"$a\"; done\ncat \"$last\" > \"" + dir.file("job") + "\"\n");
    UseBin();
    FixtureSale();
    ProcStore("lp:counter", SecondPrinterName);
    PrintReceipt();
    // The job must equal the stored receipt byte for byte, so the way through the spooler may
    // neither add nor drop anything.
    std::string golden =
        test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/receipts/sale_approved.txt");
    EXPECT_EQ(test::ReadFile(dir.file("job")), golden);
}

}  // namespace
