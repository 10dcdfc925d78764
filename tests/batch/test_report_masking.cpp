// Card numbers and tracks typed into a comment field ("CM" tags) of a
// stored sale: the report listing, requested through the exported entry of
// a started engine, prints them masked as the engine log does, never in
// clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/engine_reset.h"
#include "report_fixture.h"

namespace {

using reports::Line;

class ReportMasking : public reports::ReportTest {};

TEST_F(ReportMasking, CardDataTypedIntoACommentFieldIsPrintedMasked) {
    const struct {
        const char* what;
        std::string typed;    // what the customer-code field holds
        std::string printed;  // how the listing shows it
        std::string clear;    // what must appear nowhere in the listing
    } cases[] = {
        {"a card number", "4111111111111111", "411111******1111", "4111111111111111"},
        {"another brand's number", "5555555555554444", "555555******4444", "5555555555554444"},
        // The field is 17 wide; the track is masked whole before it is cut.
        {"a track", "4012888888881881=2512101", "401288******1881=", "4012888888881881"},
        {"a number behind a mark", "#378282246310005", "#378282*****0005", "378282246310005"},
        // What is no card number stays as typed.
        {"a customer code", "ACME-7", "ACME-7", "-"},
    };
    const std::string batch = test::ReadFile(File("NORDEMOV.000"));
    ASSERT_NE(batch.find("\"ACME-7\""), std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = batch;
        changed.replace(changed.find("\"ACME-7\""), 8, "\"" + c.typed + "\"");
        test::WriteFile(File("NORDEMOV.000"), changed);
        std::filesystem::remove(File("RC.PRN"));
        nvx::ResetEngineForTests();
        StartOrFail();
        ASSERT_EQ(Request(Line({"RC", "RC.PRN", "Y"})), "YOK");
        const std::string printed = Printed("RC.PRN");
        EXPECT_NE(printed.find("Customer code"), std::string::npos) << printed;
        EXPECT_NE(printed.find(": " + c.printed), std::string::npos) << printed;
        if (c.clear != "-") EXPECT_EQ(printed.find(c.clear), std::string::npos) << printed;
    }
}

}  // namespace
