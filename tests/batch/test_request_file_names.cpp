// File and printer names that arrive in a request: only a plain name of the
// engine's own directories passes, resolved there; anything that could
// reach another directory, another device or a shell is refused and left as
// it came.
#include <gtest/gtest.h>

#include <string>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch_test_support.h"

namespace {

class RequestFileNames : public test::BatchTest {};

struct NameCase {
    const char* given;
    bool accepted;
    const char* resolved;  // under the data directory, when accepted
};

TEST_F(RequestFileNames, OnlyPlainNamesOfTheDataDirectoryPass) {
    const NameCase cases[] = {
        {"NOTE.TXT", true, "NOTE.TXT"},
        {"  NOTE.TXT  ", true, "NOTE.TXT"},
        {"../NORVALEX.SET", false, ""},
        {"..", false, ""},
        {"/etc/passwd", false, ""},
        {"sub/NOTE.TXT", false, ""},
        {"sub\\NOTE.TXT", false, ""},
        {"C:NOTE.TXT", false, ""},
        {"NO\"TE.TXT", false, ""},
        {"*.TXT", false, ""},
        {"NOTE?.TXT", false, ""},
        {"NOTE\tA.TXT", false, ""},
        {"", false, ""},
        {"   ", false, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.given);
        std::string name = c.given;
        EXPECT_EQ(nvx::RequestedFileName(name, nvx::kBaseDataDir), c.accepted);
        EXPECT_EQ(name, c.accepted ? dir.file(c.resolved) : std::string(c.given));
    }
    std::string tooLong(256, 'A');
    EXPECT_FALSE(nvx::RequestedFileName(tooLong, nvx::kBaseDataDir));
    EXPECT_EQ(tooLong, std::string(256, 'A'));
}

// A full name is taken only when it names a plain file of the directory
// itself (the graphical program names its report file so): the directory
// must be the data directory exactly, with nothing climbing out of it.
TEST_F(RequestFileNames, FullNamesOnlyInTheDataDirectoryItself) {
    const std::string home = dir.file("");
    struct FullCase {
        std::string given;
        bool accepted;
    } cases[] = {
        {home + "NXRPT000.TXT", true},
        {"  " + home + "NXRPT007.TXT ", true},
        {home + "sub/NOTE.TXT", false},
        {home + "../NOTE.TXT", false},
        {home + "..", false},
        {home, false},
        {home + "NO\"TE.TXT", false},
        {home + "*.TXT", false},
        {home.substr(0, home.size() - 1) + "x/NOTE.TXT", false},
        {"/tmp/NOTE.TXT", false},
        {"//NOTE.TXT", false},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.given);
        std::string name = c.given;
        EXPECT_EQ(nvx::RequestedFileName(name, nvx::kBaseDataDir), c.accepted);
        if (c.accepted) {
            const std::string trimmed = c.given.substr(c.given.find('/'));
            EXPECT_EQ(name, trimmed.substr(0, trimmed.find_last_not_of(' ') + 1));
        } else {
            EXPECT_EQ(name, c.given);
        }
    }
}

TEST_F(RequestFileNames, PrintersAreQueuesOrPlainNames) {
    const NameCase cases[] = {
        {"lp:receipts", true, nullptr}, {"lp:front-desk_2.a", true, nullptr},
        {"lp:-oraw", false, ""},        {"lp:a;rm", false, ""},
        {"lp:a b", false, ""},          {"lp:a$(id)", false, ""},
        {"lp:../x", false, ""},         {"RECEIPT.PRN", true, "RECEIPT.PRN"},
        {"/dev/lp0", false, ""},        {"../RECEIPT.PRN", false, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.given);
        std::string name = c.given;
        EXPECT_EQ(nvx::RequestedPrinterName(name), c.accepted);
        if (!c.accepted)
            EXPECT_EQ(name, c.given);
        else if (c.resolved == nullptr)
            EXPECT_EQ(name, c.given);
        else
            EXPECT_EQ(name, dir.file(c.resolved));
    }
}

}  // namespace
