/*
 * Sets an error number as the file layer would and raises it. An expected condition is kept as a
 * code for TakeErrorCode; anything else is reported as a status, logged and thrown as
 * DLLException. The shared error text has to be formatted before RaiseAppError, which is given
 * only the kind.
 */
#include <cerrno>

#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/text_services.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class RuntimeErrorTest : public test::StatusCollectingTest {
  protected:
    void SetUp() override {
        StatusCollectingTest::SetUp();
        LogToFile();
    }
};

TEST_F(RuntimeErrorTest, IoErrorTextKeepsTheModuleAtPosition33) {
    FormatIoErrorText(kModuleNxComOpn, 456);
    // The fixed words before the module name are 32 characters long, which puts the name at
    // position 33, counted from 1. Any change to that wording moves it.
    EXPECT_EQ(SharedErrorText(), "I/O error occured. Program File=NXCOMOPN Line=456\n");
    EXPECT_EQ(MidText(SharedErrorText(), 33, 8), "NXCOMOPN");
}

TEST_F(RuntimeErrorTest, ExpectedFileConditionsComeBackAsCodes) {
    struct Case {
        int32_t e;
        int32_t code;
    } cases[] = {{2, kErrNotFound}, {13, kErrRefused}, {22, kErrRefused}};
    // The numbers are errno values: 2 for no such file, 13 for permission denied and 22 for an
    // invalid argument. The last two share one code.
    for (const Case& c : cases) {
        SetFileLayerError(c.e);
        EXPECT_NO_THROW(RaiseIoError(kModuleNxComOpn, 456));
        EXPECT_EQ(TakeErrorCode(), c.code);
        EXPECT_EQ(TakeErrorCode(), 0) << "taking the code consumes it";
    }
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(RuntimeErrorTest, OtherFailuresAreFatal) {
    // Error 2 is quiet for NXCOMOPN but fatal for NXDOSQ, and 24 is fatal even for NXCOMOPN.
    // NXCOMSND gets a text of its own, without number or place.
    struct Case {
        const char* module;
        int32_t line;
        int32_t kind;
        int32_t e;
        std::string expected;
    } cases[] = {
        {kModuleNxDosq, 1132, kAppErrorFile, 2,
         "An unhandled error (2) occured: I/O error occured. Program File=NXDOSQ Line=1132\n"},
        {kModuleNxComOpn, 456, kAppErrorFile, 24,
         "An unhandled error (24) occured: I/O error occured. Program File=NXCOMOPN Line=456\n"},
        // Any other kind skips the module test, so even "not found" is fatal.
        {kModuleNxComOpn, 456, 5, 2,
         "An unhandled error (2) occured: I/O error occured. Program File=NXCOMOPN Line=456\n"},
        {kModuleNxComSnd, 10, kAppErrorFile, 2, "Error opening debug file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Statuses().clear();
        FormatIoErrorText(c.module, c.line);
        SetFileLayerError(c.e);
        EXPECT_THROW(RaiseAppError(c.kind), DLLException);
        ASSERT_EQ(Statuses().size(), 1u);
        EXPECT_EQ(Statuses()[0], c.expected);
        // The log is searched for the text up to its line end. Without a line end, find gives npos
        // and substr keeps the whole text.
        std::string firstLine = c.expected.substr(0, c.expected.find('\n'));
        EXPECT_NE(Log().find(firstLine), std::string::npos) << Log();
    }
}

TEST_F(RuntimeErrorTest, KindZeroShowsSlot294) {
    ProcStore("CODES  1 2", FileErrorText);
    SetFileLayerError(0);
    EXPECT_THROW(RaiseAppError(kAppErrorFatal), DLLException);
    ASSERT_EQ(Statuses().size(), 1u);
    EXPECT_EQ(Statuses()[0], "CODES  1 2");
    // With the slot empty the report falls back to a general text with the error number. It is the
    // second status by now, hence back().
    ProcStore("", FileErrorText);
    SetFileLayerError(2);
    EXPECT_THROW(RaiseAppError(kAppErrorFatal), DLLException);
    EXPECT_EQ(Statuses().back(), "An unhandled error (2) occured: Application error:");
}

TEST_F(RuntimeErrorTest, FailedLineReadIsFatalWithTheNumberedFileText) {
    // A read that fails on a stream that cannot be read (a directory).
    ::mkdir("d", 0755);
    int32_t status = 0;
    // Opening a directory for reading succeeds here; only the read fails, with 21, the errno value
    // for a directory.
    ASSERT_EQ(OpenFileNo("d", OpenRead, 2, status), 0);
    RecordFileLength(2, 100);
    std::string t;
    int32_t m = 1;
    EXPECT_THROW(ReadFromFileNo(2, t, m), DLLException);
    ASSERT_FALSE(Statuses().empty());
    EXPECT_EQ(Statuses()[0].rfind("An unhandled error (21) occured: ", 0), 0u) << Statuses()[0];
    EXPECT_NE(Statuses()[0].find("Program File=NXCOMOPN Line=423"), std::string::npos)
        << Statuses()[0];
}

}  // namespace
