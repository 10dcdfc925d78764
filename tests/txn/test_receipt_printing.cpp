/*
 * Runs PrintReceipt against a prepared sale and checks what reaches the printer file. A test loads
 * the sale with FixtureSale, changes slots through ProcStore, ProcStoreNum or PutField to choose
 * the situation, then calls PrintReceipt and examines the output files, the slots or the log.
 * PrintReceipt takes no arguments, so the slots and the services set with SetReceiptServices must
 * be in place before the call. Loops that print several receipts load the sale again for each
 * round, so that one case does not build on the slots of the one before.
 */
#include <algorithm>

#include "receipt_test_support.h"

using namespace nvx;

namespace {

class ReceiptPrintingTest : public test::ReceiptTest {};

std::string Golden(const std::string& name) {
    // The expected receipts come from the source tree, while the printed ones are written to the
    // test's own directory.
    return test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/receipts/" + name);
}

// A library request prints through the work file: the printer receives the
// receipt once per copy and the request keeps its text.
TEST_F(ReceiptPrintingTest, FixtureSaleMatchesTheReviewedReceipt) {
    FixtureSale();
    ProcStoreNum(2, RequestSource);
    PrintReceipt();
    std::string printed = test::ReadFile(dir.file("RECEIPT.PRN"));
    std::string golden = Golden("sale_approved.txt");
    // Without this stop, an empty fixture and an empty printout would compare equal and the test
    // would pass with nothing printed.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(printed, golden);
    std::string text;
    // The slot is expected to hold each line ended by a bare "\n", so the fixture is split and
    // joined again instead of being compared as it stands.
    for (const std::string& l : test::SplitLines(golden)) text += l + "\n";
    EXPECT_EQ(ProcFetch(ReceiptText), text);
    // The work file is only a stage on the way to the printer and must be gone once the receipt is
    // out.
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVA001.WRK")));
    // The module was asked for its own receipt first.
    EXPECT_EQ(test::FakeModule::Ops(), std::vector<int32_t>{37});
    EXPECT_NE(Log().find("tags: 2 0 1"), std::string::npos) << Log();
}

// With the services the transaction program installs (its card-data parser
// reads the swipe kept with the expiry) the fixture sale prints the same.
TEST_F(ReceiptPrintingTest, FixtureSaleWithTheInstalledServicesMatchesTooThroughTheFileBackend) {
    // Without a parser among the saved services this run would not exercise the case it is meant
    // for.
    ASSERT_NE(saved.parseSwipe, nullptr);
    SetReceiptServices(saved);
    FixtureSale();
    ProcStoreNum(2, RequestSource);
    PrintReceipt();
    // The installed bank message cuts the approval word from the host's
    // "APPROVED 123456": the receipt shows the approval code alone.
    std::string golden = Golden("sale_approved.txt");
    const std::string shown = "APPR# 123456Y APPROVED";
    // Must hold before the replace below: std::string::replace throws out_of_range when given npos
    // as its position.
    ASSERT_NE(golden.find(shown), std::string::npos);
    // The expectation is derived from the same fixture, so the approval line is the one place
    // where the two receipts may differ.
    golden.replace(golden.find(shown), shown.size(), "APPR# 123456");
    EXPECT_EQ(test::ReadFile(dir.file("RECEIPT.PRN")), golden);
}

TEST_F(ReceiptPrintingTest, CardNumberAndExpiryNeverShowInClear) {
    FixtureSale();
    // The expiry 1205 stands in front of the swipe and again inside both tracks, and the account
    // is in both tracks too, so a leak from any of these places would show in the checks below.
    PutField(
        "1205%B4111111111111111^DOE/JOHN^1205101000000000?;4111111111111111=12051010000000000?", 2);
    ProcStore("DOE/JOHN", CardholderName);
    ProcStoreNum(2, RequestSource);
    PrintReceipt();
    std::string printed = test::ReadFile(dir.file("RECEIPT.PRN"));
    EXPECT_EQ(printed.find("4111111111111111"), std::string::npos);
    // Checked apart from the full number, because a mask that hid only the middle digits would
    // pass the check above.
    EXPECT_EQ(printed.find("411111"), std::string::npos);
    // This searches the whole receipt, so no other value of the fixture sale, such as an amount or
    // a time, may contain these four digits in a row.
    EXPECT_EQ(printed.find("1205"), std::string::npos);
    // The account and the cardholder each on a labelled line of their own,
    // and no place for the expiry at all.
    const std::vector<std::string> lines = test::SplitLines(printed);
    const auto account = std::find(lines.begin(), lines.end(), "Account ************1111");
    ASSERT_NE(account, lines.end()) << printed;
    // Keeps the next check from dereferencing the end iterator when the account is the last line.
    ASSERT_NE(account + 1, lines.end()) << printed;
    EXPECT_EQ(*(account + 1), "CARDHOLDER DOE/JOHN") << printed;
    EXPECT_EQ(printed.find("**/**"), std::string::npos) << printed;
    EXPECT_EQ(Log().find("4111111111111111"), std::string::npos);
}

TEST_F(ReceiptPrintingTest, EveryPaymentTypeMasksTheAccount) {
    for (int32_t t : {0, 1, 2, 3, 4, 5}) {
        FixtureSale();
        // Each type prints to a file of its own, for example RECEIPT3.PRN for type 3, so a masked
        // account from an earlier round cannot satisfy the check.
        ProcStore(dir.file("RECEIPT" + std::to_string(t) + ".PRN"), SecondPrinterName);
        ProcStoreNum(t, PaymentType);
        PrintReceipt();
        std::string printed = test::ReadFile(dir.file("RECEIPT" + std::to_string(t) + ".PRN"));
        EXPECT_NE(printed.find("************1111"), std::string::npos) << t;
        EXPECT_EQ(printed.find("4111111111111111"), std::string::npos) << t;
    }
}

TEST_F(ReceiptPrintingTest, UnreadableTextFilesAreSkippedNotFatal) {
    FixtureSale();
    // A tags file, a trailer and a footer that open but cannot be read.
    std::filesystem::create_directory(dir.file("NORVALEX.TAG"));
    std::filesystem::create_directory(dir.file("NORVALEX.TRL"));
    // The footer already exists as a regular file, and no directory can be created while that file
    // holds the name.
    std::filesystem::remove(dir.file("NORVALEX.FTR"));
    std::filesystem::create_directory(dir.file("NORVALEX.FTR"));
    // Set beforehand so that the check after printing can show that the skipped files did not
    // change the answer.
    ProcStore("Y", AnswerFlag);
    EXPECT_NO_THROW(PrintReceipt());
    std::string printed = test::ReadFile(dir.file("RECEIPT.PRN"));
    EXPECT_NE(printed.find("APPR# 123456Y APPROVED"), std::string::npos);
    // The built-in trailer stands in for the trailer file.
    EXPECT_NE(printed.find("------------ THANK YOU ------------"), std::string::npos) << printed;
    EXPECT_EQ(ProcFetch(AnswerFlag), "Y");
    EXPECT_NE(Log().find("Text file not readable, skipped: " + dir.file("NORVALEX.TAG")),
              std::string::npos);
}

TEST_F(ReceiptPrintingTest, NothingIsPrintedWhenReceiptsAreOff) {
    // With 0 copies, kind "A" prints nothing but kind "R" still prints, and a count of -1 prints
    // as well. A noFile of -1 turns printing off even though a printer and a copy are given.
    struct Case {
        const char* name;
        int32_t noFile;
        const char* printer;
        int32_t copies;
        const char* kind;
        bool printed;
    } cases[] = {
        {"receipts switched off", -1, "P.PRN", 1, "A", false},
        {"no printer", 0, "", 1, "A", false},
        {"no copies of the own receipt", 0, "P.PRN", 0, "A", false},
        {"a stored receipt gets one copy", 0, "P.PRN", 0, "R", true},
        {"one copy", 0, "P.PRN", -1, "A", true},
    };
    for (const Case& c : cases) {
        FixtureSale();
        // A file left by an earlier case would make an unprinted receipt look printed.
        std::filesystem::remove(dir.file("P.PRN"));
        ProcStoreNum(c.noFile, NoFileWrite);
        // An empty name has to be stored as it is; passing it through dir.file would give a path
        // instead of no printer.
        ProcStore(*c.printer ? dir.file(c.printer) : std::string(), SecondPrinterName);
        ProcStoreNum(c.copies, ReceiptCopies);
        ProcStore(c.kind, ReceiptKind);
        PrintReceipt();
        // The cases that print nothing rely on ReadFile returning an empty string for a file that
        // does not exist.
        std::string printed = test::ReadFile(dir.file("P.PRN"));
        EXPECT_EQ(!printed.empty(), c.printed) << c.name;
        if (c.printed) {
            EXPECT_EQ(test::SplitLines(printed)[0], "*** SALES RECEIPT ***") << c.name;
        }
    }
}

TEST_F(ReceiptPrintingTest, IndentAndFeedLinesFromThePrinterName) {
    FixtureSale();
    ProcStoreNum(-1, CharMode);
    // The two numbers after the file name are the indent and the feed lines: "3 2" gives three
    // blanks before the formatted lines and two empty lines after the header, which are lines[1]
    // and lines[2] below.
    ProcStore(dir.file("RECEIPT.PRN") + " 3 2", SecondPrinterName);
    ProcStoreNum(2, ReceiptCopies);
    PrintReceipt();
    std::vector<std::string> lines = test::SplitLines(test::ReadFile(dir.file("RECEIPT.PRN")));
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0], "*** SALES RECEIPT ***");  // raw copy, no indent
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "");
    // The indent comes before the centring blanks.
    EXPECT_EQ(lines[3], std::string(3 + 9, ' ') + "NORVALEX CORNER STORE");
    int headers = 0;
    for (const std::string& l : lines) {
        if (l == "*** SALES RECEIPT ***") ++headers;
        // Raw copies of text files keep their own layout.
        bool raw = l.find("SALES RECEIPT") != std::string::npos ||
                   l.find("CARDHOLDER") != std::string::npos ||
                   l.find("ABOVE AMOUNT") != std::string::npos;
        if (!l.empty() && !raw) {
            // A line shorter than three characters fails here without throwing, since compare
            // shortens the range to what the line holds.
            EXPECT_EQ(l.compare(0, 3, "   "), 0) << l;
        }
    }
    // One header for each of the two copies.
    EXPECT_EQ(headers, 2);
}

TEST_F(ReceiptPrintingTest, MissingHeaderIsTriedOnTheFirstReceiptOnly) {
    FixtureSale();
    std::filesystem::remove(dir.file("RCPTHEAD.TXT"));
    PrintReceipt();
    // The file appears between two receipts, and the second one must still go without it: the
    // failed first attempt is not repeated.
    test::WriteFile(dir.file("RCPTHEAD.TXT"), "LATE HEADER\r\n");
    PrintReceipt();
    EXPECT_EQ(test::ReadFile(dir.file("RECEIPT.PRN")).find("LATE HEADER"), std::string::npos);
}

TEST_F(ReceiptPrintingTest, AnswerFileTypeWritesBesideTheAnswer) {
    FixtureSale();
    ProcStoreNum(82, PrinterType);
    ProcStoreNum(-1, ReceiptToAnswerFile);
    // The output name is taken from this one by changing the extension: NORVA001.ANS leads to
    // NORVA001.TRL in the same directory, and the receipt printer stays unused.
    ProcStore(dir.file("NORVA001.ANS"), AnswerFileName);
    PrintReceipt();
    EXPECT_FALSE(std::filesystem::exists(dir.file("RECEIPT.PRN")));
    EXPECT_NE(test::ReadFile(dir.file("NORVA001.TRL")).find("APPR# 123456Y APPROVED"),
              std::string::npos);
}

TEST_F(ReceiptPrintingTest, WorkFileModeWithTwoCopies) {
    FixtureSale();
    ProcStoreNum(2, RequestSource);
    ProcStoreNum(2, ReceiptCopies);
    PrintReceipt();
    std::string printed = test::ReadFile(dir.file("RECEIPT.PRN"));
    std::string receipt = ProcFetch(ReceiptText);
    ASSERT_FALSE(receipt.empty());
    size_t first = printed.find("APPR#");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(printed.find("APPR#", first + 1), std::string::npos);
    // The first and the last match are at the same position, so the copies multiply at the printer
    // and not in the stored text.
    EXPECT_EQ(receipt.find("APPR#"), receipt.rfind("APPR#"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("NORVA001.WRK")));
}

TEST_F(ReceiptPrintingTest, ModuleThatPrintsItsOwnReceipt) {
    FixtureSale();
    // When the module reports this, the header still goes to the printer but no approval line
    // follows it.
    test::FakeModule::OwnReceipt() = "printed";
    PrintReceipt();
    std::string printed = test::ReadFile(dir.file("RECEIPT.PRN"));
    EXPECT_NE(printed.find("SALES RECEIPT"), std::string::npos);
    EXPECT_EQ(printed.find("APPR#"), std::string::npos);
}

TEST_F(ReceiptPrintingTest, BankMessageBecomesTheAnswerText) {
    FixtureSale();
    ReceiptServices services;
    // An approval value of -1 stands for an approved sale, so the fixture sale must end in ":OK".
    services.bankMessage = [](Text& answer, int32_t& approval, Text&) {
        answer = "BANK:" + answer + (approval == -1 ? ":OK" : ":NO");
    };
    SetReceiptServices(services);
    PrintReceipt();
    EXPECT_EQ(ProcFetch(AnswerText), "BANK:APPROVED 123456:OK");
    // Longer than 20 characters: the first six, then the rest below.
    std::vector<std::string> lines = test::SplitLines(test::ReadFile(dir.file("RECEIPT.PRN")));
    // The answer has 23 characters, so it is split into "BANK:A" after the label and the remaining
    // 17 on the next line.
    auto at = std::find(lines.begin(), lines.end(), "APPR# BANK:A");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "PPROVED 123456:OK");
}

TEST_F(ReceiptPrintingTest, DeviceModeCollectsTheReceipt) {
    FixtureSale();
    ProcStore("Y", ReceiptBlock);
    ProcStoreNum(-1, CollectReceipt);
    // With collection switched on, the receipt is built even though no printer is named; in the
    // table of cases above, an empty name means no receipt.
    ProcStore("", SecondPrinterName);
    PrintReceipt();
    EXPECT_FALSE(std::filesystem::exists(dir.file("RECEIPT.PRN")));
    std::string block = ProcFetch(ReceiptBlock);
    // Four bytes come before the text of an entry; a shorter block would make the substr below
    // throw.
    ASSERT_GE(block.size(), 4u);
    // First entry: the centred store line, row 0.
    std::string first = std::string(15, ' ') + "STORE 0042";
    // The first byte is the length of the text, here 15 + 10 = 25. The cast keeps lengths above
    // 127 from turning negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(block[0]), first.size());
    EXPECT_EQ(block[1], '\0');
    EXPECT_EQ(block.substr(4, first.size()), first);
    EXPECT_EQ(block.find("4111111111111111"), std::string::npos);
}

}  // namespace
