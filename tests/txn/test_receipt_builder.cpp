/*
 * Checks the text of whole receipts and the sample lines handed out by ReadTextLine. A receipt
 * test starts from one stored fixture sale, changes a few program values, and has Build print to a
 * plain file whose lines it then searches. The sample tests write small SAMPLE files, choose one
 * through a "~" reference and read on with empty references. Both rely on values in the shared
 * program store, so a value set for one step still holds for the next Build or read of the same
 * test unless the program changes it.
 */
#include "core/codes_menu_tables.h"
#include "core/keyed_setup_texts.h"
#include "core/printer_output.h"
#include "receipt_test_support.h"
#include "txn/sample_text_lines.h"

using namespace nvx;

namespace {

// The builder's lines, printed on a plain file at width 40.
class ReceiptBuilderTest : public test::ReceiptTest {
  protected:
    void SetUp() override {
        // The expected lines depend on width 40, as in "X" plus 39 underscores; 95 is the
        // character code of the underscore. Both are stored after FixtureSale so that they have
        // the last word.
        ReceiptTest::SetUp();
        FixtureSale();
        ProcStoreNum(40, LineWidth);
        ProcStoreNum(95, FillCharCode);
    }
    // An open that works leaves -1 in q. The output is closed before the file is read, so the text
    // is complete, and the file is removed so that another Build in the same test cannot find
    // lines of this one.
    std::vector<std::string> Build(const std::string& file = "B.PRN") {
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterOpen, dir.file(file), q);
        EXPECT_EQ(q, -1);
        ProcStoreNum(-1, PrintMode);
        BuildReceipt();
        ReceiptPrinterOutput(kPrinterClose, "", q);
        std::vector<std::string> lines = test::SplitLines(test::ReadFile(dir.file(file)));
        std::filesystem::remove(dir.file(file));
        return lines;
    }
    // Compares the whole line, so indent, fill and column positions count; HasPart accepts a piece
    // anywhere in a line.
    static bool Has(const std::vector<std::string>& lines, const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    }
    static bool HasPart(const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Kind "Q" prints the shop name and the amount without the approval, and the "A" receipt after it
// prints what was held back. The third Build stores no kind, so it passes only if the split ends
// with the second part.
TEST_F(ReceiptBuilderTest, KindQSplitsTheReceipt) {
    ProcStore("Q", ReceiptKind);
    std::vector<std::string> first = Build();
    EXPECT_TRUE(HasPart(first, "NORVALEX CORNER STORE"));
    EXPECT_TRUE(HasPart(first, "USD   25.00"));
    EXPECT_FALSE(HasPart(first, "APPR#"));
    ProcStore("A", ReceiptKind);
    std::vector<std::string> second = Build();
    EXPECT_FALSE(HasPart(second, "NORVALEX CORNER STORE"));
    EXPECT_FALSE(HasPart(second, "USD   25.00"));
    EXPECT_TRUE(HasPart(second, "APPR# 123456Y APPROVED"));
    EXPECT_TRUE(HasPart(second, "THANK YOU ---"));
    // And the next one is whole again.
    EXPECT_TRUE(HasPart(Build(), "NORVALEX CORNER STORE"));
}

TEST_F(ReceiptBuilderTest, SignatureAreaByRequestCode) {
    struct Case {
        const char* code;
        bool signature;
    } cases[] = {{"C1", true}, {"D1", false}, {"C7", false}, {"C6", true}};
    for (const Case& c : cases) {
        ProcStore(c.code, RequestText);
        std::vector<std::string> lines = Build();
        // The two rules, 35 and 40 characters long, belong together: a request code prints both or
        // neither.
        EXPECT_EQ(Has(lines, "X " + std::string(33, '_')), c.signature) << c.code;
        EXPECT_EQ(Has(lines, "X" + std::string(39, '_')), c.signature) << c.code;
    }
}

TEST_F(ReceiptBuilderTest, ProcessorReceiptTextByCase) {
    // The last character of the file name is the processor code, so 'q' has to find this file
    // while 'Q' keeps its own text. The codes differ in case alone and must not be folded
    // together.
    test::WriteFile(dir.file("RECEIPT.01q"), "LOWER CASE HOST\r\n");
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {{'Q', "CARDHOLDER AGREEMENT"}, {'q', "LOWER CASE HOST"}};
    for (const Case& c : cases) {
        ProcStoreNum(c.code, ProcessorCode);
        std::vector<std::string> lines = Build();
        EXPECT_TRUE(Has(lines, c.text)) << c.code;
    }
}

// The split does not wait for the width of 40: "APPR# " and the first answer make 35 characters
// and are still parted after the number, while the 14 characters of "123456 BAL 100" stay whole.
// In the second case the rest is a blank and 45 Z, cut at 40 into 39 Z and 6 Z.
TEST_F(ReceiptBuilderTest, LongResponseIsBrokenIntoLines) {
    struct Case {
        std::string answer;
        std::vector<std::string> expected;
    } cases[] = {
        {"123456 APPROVED BY THE ISSUER", {"APPR# 123456", " APPROVED BY THE ISSUER"}},
        {"654321 " + std::string(45, 'Z'),
         {"APPR# 654321", " " + std::string(39, 'Z'), std::string(6, 'Z')}},
        {"123456 BAL 100", {"APPR# 123456 BAL 100"}},
        {"123456 OK     BAL 100", {"APPR# 123456", " OK     BAL 100"}},
    };
    for (const Case& c : cases) {
        ProcStore(c.answer, AnswerText);
        std::vector<std::string> lines = Build();
        auto at = std::find(lines.begin(), lines.end(), c.expected[0]);
        // Has to stop the test, since the loop steps on from this position.
        ASSERT_NE(at, lines.end()) << c.answer;
        for (size_t i = 1; i < c.expected.size(); ++i)
            EXPECT_EQ(*(at + i), c.expected[i]) << c.answer;
    }
}

TEST_F(ReceiptBuilderTest, AddressVerificationIsAddedToShortResponses) {
    ReceiptServices services;
    // The callback appends to the text it is handed. The answer grows from 15 to 21 characters and
    // must still stay on one line.
    services.avsResultText = [](Text& t) { t += " AVS:Y"; };
    SetReceiptServices(services);
    ProcStore("123456 APPROVED", AnswerText);
    EXPECT_TRUE(Has(Build(), "APPR# 123456 APPROVED AVS:Y"));
    // The service is still set, yet for type 7 its text must not appear.
    ProcStoreNum(7, TxnType);
    EXPECT_TRUE(Has(Build(), "APPR# 123456 APPROVED"));
}

// The total is made of three sources: 25.00 from the sale, 10.00 from field 4, which
// ExtraAmountField points to, and a fee the module gives without a decimal point, "150" for 1.50.
// Together they are 36.50.
TEST_F(ReceiptBuilderTest, DebitAmountsAndTotal) {
    ProcStoreNum(2, PaymentType);
    ProcStoreNum(4, ExtraAmountField);
    PutField("10.00", 4);
    test::FakeModule::ReceiptAmount() = "150";
    std::vector<std::string> lines = Build();
    EXPECT_TRUE(HasPart(lines, "DEBIT: 1 C1 Sale"));
    EXPECT_TRUE(Has(lines, "Purchase..............USD   25.00"));
    EXPECT_TRUE(Has(lines, "Cash back.............USD   10.00"));
    EXPECT_TRUE(Has(lines, "Fee...................USD    1.50"));
    EXPECT_TRUE(Has(lines, std::string(25, ' ') + "________"));
    EXPECT_TRUE(Has(lines, "TOTAL.................USD   36.50"));
}

TEST_F(ReceiptBuilderTest, CommercialCardLines) {
    // Form rows: 5 "CME" amount field, 6 "cmo" (left out), 7 "CMN" with
    // sub-values, 8 type-9 literal.
    // Type 1, length and width characters, then the label.
    CodesText(
        "PON\x01"
        "AAPO number|x");
    CodesText("~");
    struct Row {
        int32_t row;
        const char* tag;
        const char* label;
        int32_t type;
        const char* value;
    } rows[] = {
        {5, "CME", "Tax", 5, "1.25"},
        {6, "cmo", "Other", 1, "SKIPPED"},
        {7, "CMN", "Name", 1, "AB12>PON>34>PON>"},
        {8, "CLT", "Lit", 9, "LITERAL"},
    };
    Text mode;
    TextGrid(mode, 9999, 0);
    NumGrid(0, 9999, 0);
    for (const Row& r : rows) {
        Text tag = r.tag;
        Text label = r.label;
        TextGrid(tag, r.row, 0);
        TextGrid(label, r.row, 2);
        NumGrid(r.type, r.row, 4);
        PutField(r.value, r.row);
    }
    TextGrid(mode, 9999, 0);
    NumGrid(0, 9999, 0);
    ProcStoreNum(5, FirstEntryField);
    ProcStoreNum(-9, ShownFieldLimit);
    ProcStoreNum(-1, DesignationSwitch);
    std::vector<std::string> lines = Build();
    // Values are set flush right at column 31: 4 + 17 + 10 characters here, 10 + 17 + 4 for "AB12"
    // and 10 + 19 + 2 for "34". The pieces between the ">PON>" markers get a line each, under the
    // label from the code table instead of the row's own "Name".
    EXPECT_TRUE(Has(lines, "Tax:" + std::string(17, ' ') + "USD   1.25"));
    EXPECT_TRUE(Has(lines, "PO number:" + std::string(17, ' ') + "AB12"));
    EXPECT_TRUE(Has(lines, "PO number:" + std::string(19, ' ') + "34"));
    EXPECT_TRUE(Has(lines, "PO number:"));  // the blank after the last marker
    EXPECT_FALSE(HasPart(lines, "SKIPPED"));
    EXPECT_FALSE(HasPart(lines, "LITERAL"));
}

// Sample lines served to Ctrl-X and Ctrl-Y.
class SampleLinesTest : public test::ReceiptTest {
  protected:
    // An empty reference asks for the next line, which comes back in the same variable.
    std::string Next(const std::string& selector = "") {
        Text reference;
        Text sel = selector;
        ReadTextLine(reference, sel);
        return reference;
    }
    std::string Select(char kind, int32_t code, Text* selector = nullptr) {
        // The code must be stored before the call because it ends the extension: kind 'A' gives
        // ".A1Q" with 'Q' and ".A0q" with 'q'. The reference is overwritten with that extension.
        ProcStoreNum(code, InstallCode1);
        Text reference = std::string("~") + kind;
        Text sel;
        ReadTextLine(reference, sel);
        if (selector) *selector = sel;
        return reference;
    }
};

TEST_F(SampleLinesTest, LinesComeRoundAgain) {
    test::WriteFile(dir.file("SAMPLE.A1Q"), "one\r\ntwo\r\nthree\r\n");
    Text selector;
    EXPECT_EQ(Select('A', 'Q', &selector), ".A1Q");
    EXPECT_EQ(selector, "Q");
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) got.push_back(Next());
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "one", "two"}));
}

TEST_F(SampleLinesTest, SelectionFallsBack) {
    std::filesystem::create_directory(dir.file("data"));
    // The data directory is a new, empty one, so the sample files have to be found outside it.
    ProcStore(dir.file("data") + "/", DataDir);
    test::WriteFile(dir.file("SAMPLE.A0q"), "lower\r\n");
    test::WriteFile(dir.file("SAMPLE.BXX"), "any\r\n");
    test::WriteFile(dir.file("SAMPLE.DEM"), "demo\r\n");
    struct Case {
        char kind;
        int32_t code;
        const char* extension;
        const char* line;
    } cases[] = {
        {'A', 'q', ".A0q", "lower"},
        {'B', 'Q', ".BXX", "any"},
        {'C', 'Q', ".DEM", "demo"},
        {'C', 0, ".DEM", "demo"},
    };
    // The search goes from the exact extension to "XX" after the kind, then to ".DEM". Kind 'B'
    // has no file for 'Q' and takes ".BXX"; kind 'C' has neither.
    for (const Case& c : cases) {
        EXPECT_EQ(Select(c.kind, c.code), c.extension) << c.kind;
        EXPECT_EQ(Next(), c.line) << c.kind;
    }
    std::filesystem::remove(dir.file("SAMPLE.DEM"));
    // With no file left the extension is still reported, but the file name is empty and reading
    // gives the fixed text.
    EXPECT_EQ(Select('C', 'Q'), ".DEM");
    EXPECT_EQ(SampleFileName(), "");
    EXPECT_EQ(Next(), "No sample line");
}

TEST_F(SampleLinesTest, SecondFileAndEmptyLines) {
    // "\x19" is Ctrl-Y, the selector of the second file. The fixed text stands in for a missing
    // file and also for an empty line inside an existing one.
    EXPECT_EQ(Next("\x19"), "No second sample line");
    test::WriteFile(dir.file("SAMPLE.LIC"), "licence\r\n\r\nlast\r\n");
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) got.push_back(Next("\x19"));
    EXPECT_EQ(got,
              (std::vector<std::string>{"licence", "No second sample line", "last", "licence"}));
    // A counter beyond a shorter file gives the fallback once and starts over.
    test::WriteFile(dir.file("SAMPLE.DEM"), "d1\r\n");
    Select('Z', 'Q');
    EXPECT_EQ(Next(), "No sample line");
    EXPECT_EQ(Next(), "d1");
}

}  // namespace
