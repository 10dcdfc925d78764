// The credit report of a day with Visa and MasterCard sales, asked for the
// way a caller asks: the demonstration directory started by "I1", the sales
// answered by the training generator, then "RC" printing to a file. Each
// card's batch letter has its own listing and totals; the rows name the
// transaction, never the host's message code, and the report ends with the
// total of both batches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_contents.h"
#include "support/started_engine.h"

namespace {

// Both tests take the same path: requests go through the started engine, "RC" prints to RC.PRN,
// and the printed text is judged, not the engine's state. The class adds nothing to its base and
// only gives the tests a suite name. The engine is started in each test body rather than in a
// SetUp here, because the second test has to change a data file before the start.
class VisaMastercardReport : public test::StartedEngine {};

// Written by hand from the page heading and the code-total lines: the count
// ends under "Count", each amount and average under its title; a new page
// begins with a form feed.
const char* const kExpected =
    "Batch date:03-05-2003 Date:03-05-2003 Time:10:05:09                    Page: 1\n"
    "                             DEMO STORE Open Batch\n"
    "                                Summary Report\n"
    "                                  03-05-2003\n"
    "  - - REPORT- -\n"
    "T Card Account          Expiry Amount Date  Time  Seq No Status\n"
    "-------------------------------------------------------------------------------\n"
    "S VISA XXXXXXXXXXXX1111 XXXX*   25.00 03-05 10:05 000001 OK: 900001\n"
    "S VISA XXXXXXXXXXXX1881 XXXX*   10.00 03-05 10:05 000002 OK: 900002\n"
    "\n"
    "                                Summary Report\n"
    "                                  03-05-2003\n"
    "Transaction---------- This Batch----  ---Month-----------  ---Year------------\n"
    "  Card Type  Count     Total   Average     Total   Average     Total   Average\n"
    "-------------------------------------------------------------------------------\n"
    "SALE             2    $35.00    $17.50    $35.00    $17.50    $35.00    $17.50\n"
    "              -----------------------------------------------------------------\n"
    "  Total          2    $35.00    $17.50    $35.00    $17.50    $35.00    $17.50\n"
    "\n"
    "                                     VISA\n"
    "                                  03-05-2003\n"
    "  - - REPORT- -\n"
    "T Card Account          Expiry Amount Date  Time  Seq No Status\n"
    "-------------------------------------------------------------------------------\n"
    "S VISA XXXXXXXXXXXX1111 XXXX*   25.00 03-05 10:05 000001 OK: 900001\n"
    "S VISA XXXXXXXXXXXX1881 XXXX*   10.00 03-05 10:05 000002 OK: 900002\n"
    "\n"
    "                                     VISA\n"
    "                                  03-05-2003\n"
    "Transaction---------- This Batch----  ---Month-----------  ---Year------------\n"
    "  Card Type  Count     Total   Average     Total   Average     Total   Average\n"
    "-------------------------------------------------------------------------------\n"
    "SALE             2    $35.00    $17.50    $35.00    $17.50    $35.00    $17.50\n"
    "              -----------------------------------------------------------------\n"
    "  Total          2    $35.00    $17.50    $35.00    $17.50    $35.00    $17.50\n"
    "\fBatch date:03-05-2003 Date:03-05-2003 Time:10:05:09                    Page: 1\n"
    "                             DEMO STORE Open Batch\n"
    "                                Summary Report\n"
    "                                  03-05-2003\n"
    "  - - REPORT- -\n"
    "T Card Account          Expiry Amount Date  Time  Seq No Status\n"
    "-------------------------------------------------------------------------------\n"
    "S MAST XXXXXXXXXXXX4444 XXXX*   42.10 03-05 10:05 000001 OK: 900001\n"
    "R MAST XXXXXXXXXXXX4444 XXXX*    7.50 03-05 10:05 000002 OK: 900002\n"
    "\n"
    "                                Summary Report\n"
    "                                  03-05-2003\n"
    "Transaction---------- This Batch----  ---Month-----------  ---Year------------\n"
    "  Card Type  Count     Total   Average     Total   Average     Total   Average\n"
    "-------------------------------------------------------------------------------\n"
    "SALE             1    $42.10    $42.10    $42.10    $42.10    $42.10    $42.10\n"
    "REFUND          -1    $-7.50    $-7.50    $-7.50    $-7.50    $-7.50    $-7.50\n"
    "              -----------------------------------------------------------------\n"
    "  Total          0    $34.60              $34.60              $34.60\n"
    "\n"
    "                              MASTERCARD PURCHASE\n"
    "                                  03-05-2003\n"
    "  - - REPORT- -\n"
    "T Card Account          Expiry Amount Date  Time  Seq No Status\n"
    "-------------------------------------------------------------------------------\n"
    "S MAST XXXXXXXXXXXX4444 XXXX*   42.10 03-05 10:05 000001 OK: 900001\n"
    "R MAST XXXXXXXXXXXX4444 XXXX*    7.50 03-05 10:05 000002 OK: 900002\n"
    "\n"
    "                              MASTERCARD PURCHASE\n"
    "                                  03-05-2003\n"
    "Transaction---------- This Batch----  ---Month-----------  ---Year------------\n"
    "  Card Type  Count     Total   Average     Total   Average     Total   Average\n"
    "-------------------------------------------------------------------------------\n"
    "SALE             1    $42.10    $42.10    $42.10    $42.10    $42.10    $42.10\n"
    "REFUND          -1    $-7.50    $-7.50    $-7.50    $-7.50    $-7.50    $-7.50\n"
    "              -----------------------------------------------------------------\n"
    "  Total          0    $34.60              $34.60              $34.60\n"
    // Both batches together: one period under the plain titles.
    "\fBatch date:03-05-2003 Date:03-05-2003 Time:10:05:09                    Page: 1\n"
    "                             DEMO STORE Open Batch\n"
    "                                  All batches\n"
    "\n"
    "Transaction--------\n"
    "  Card Type  Count     Total   Average\n"
    "-------------------------------------------------------------------------------\n"
    "  Total          2    $69.60    $34.80\n";

// Compares the whole printed report with kExpected, line by line. The date and time stand in that
// text as constants, so it matches only while the engine's clock reads 03-05-2003 10:05:09. Any
// change to a request below changes rows, batch totals and the closing total together.
TEST_F(VisaMastercardReport, EachBatchTotalsByTransactionNameAndTheReportAddsThemUp) {
    StartOrFail("-D");
    // The cards alternate, VISA, MasterCard, VISA, MasterCard, so each batch has to pick its own
    // records out of a mixed day. Both listings still number their rows 000001 and 000002. An
    // answer other than "Y" ends the test here, since the expected rows all show an approval.
    ASSERT_EQ(Request("\"C1\",\"4111111111111111\",\"1230\",\"25.00\"").substr(0, 1), "Y");
    ASSERT_EQ(Request("\"C1\",\"5555555555554444\",\"1230\",\"42.10\"").substr(0, 1), "Y");
    // The second VISA sale makes the average differ from a single amount: 25.00 + 10.00 = 35.00,
    // and 35.00 / 2 = 17.50.
    ASSERT_EQ(Request("\"C1\",\"4012888888881881\",\"1230\",\"10.00\"").substr(0, 1), "Y");
    // The refund counts as -1 and its amount is subtracted. MasterCard therefore comes to 42.10 -
    // 7.50 = 34.60 with a count of 1 - 1 = 0, and a count of zero leaves the average columns
    // blank. The closing total adds both batches: 35.00 + 34.60 = 69.60 over 2 + 0 = 2, average
    // 34.80.
    ASSERT_EQ(Request("\"C3\",\"5555555555554444\",\"1230\",\"7.50\"").substr(0, 1), "Y");
    // With any earlier file gone, the text read below can only come from this request. Removing a
    // file that does not exist is no error.
    std::filesystem::remove(File("RC.PRN"));
    ASSERT_EQ(Request("\"RC\",\"RC.PRN\""), "YOK");
    const std::vector<std::string> got = test::TextLines(test::ReadFile(File("RC.PRN")));
    const std::vector<std::string> want = test::TextLines(kExpected);
    for (size_t i = 0; i < want.size() || i < got.size(); ++i)
        ASSERT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
            << "line " << i + 1;
}

// A form that keeps the expiry behind the amount lists it among the
// record's detail lines: there too only "XXXX" stands for it.
TEST_F(VisaMastercardReport, AnExpiryListedAsADetailLineIsMasked) {
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string sale = "A:C1 020000,ACT EXP AMT CVV ZIP CMN";
    // Without this check a form line that has changed in the shipped data would make replace throw
    // on npos instead of failing with a clear place.
    ASSERT_NE(rec.find(sale), std::string::npos);
    // Only EXP and AMT change places, so the length stays the same and the rest of the file is
    // untouched.
    rec.replace(rec.find(sale), sale.size(), "A:C1 020000,ACT AMT EXP CVV ZIP CMN");
    // Written before StartOrFail, so that the engine starts on the changed form.
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-D");
    // The values follow the changed form: the amount is now third and the expiry fourth, the
    // reverse of the requests in the test above.
    ASSERT_EQ(Request("\"C1\",\"4111111111111111\",\"25.00\",\"1230\"").substr(0, 1), "Y");
    std::filesystem::remove(File("RC.PRN"));
    ASSERT_EQ(Request("\"RC\",\"RC.PRN\""), "YOK");
    const std::string printed = test::ReadFile(File("RC.PRN"));
    // The blank after "XXXX" belongs to the match: the mask must end after four characters, with
    // no digit behind it.
    EXPECT_NE(printed.find("Expiry                   : XXXX "), std::string::npos) << printed;
    // The masked detail line alone would not show an expiry printed a second time elsewhere, so
    // the whole report is searched. Neither the account nor the amount of this sale contains
    // "1230", which keeps a match from being accidental.
    EXPECT_EQ(printed.find("1230"), std::string::npos) << printed;
    // The same expiry written with a slash between month and year would slip past the search for
    // "1230".
    EXPECT_EQ(printed.find("12/30"), std::string::npos) << printed;
}

}  // namespace
