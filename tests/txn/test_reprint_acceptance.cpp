// The reprint of a sale's receipt the way a caller asks for it: a working
// directory made of the shipped data and the demonstration directory,
// started by "I1" in demonstration mode, a swiped sale answered by the
// training generator, then "UR" with the record key of the sale. The
// receipt printer is a file of the working directory.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/message_table.h"
#include "support/file_contents.h"
#include "support/settings_lines.h"
#include "support/small_file_system.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

const std::string kSwipe =
    "%B4111111111111111^DEMO/"
    "CARDHOLDER^4912101000000000777?;4111111111111111=49121010000000000888?";

class ReprintAcceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The reprint by record key, as the demonstration offers it.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"M1\",\"A:UR REPRINT,KEY\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        test::WriteFile(File("NORVALEX.SCR"),
                        test::ReadFile(File("NORVALEX.SCR")) +
                            "\"KEY\",\"Record key\",\"1\",\"-1\",\"7\",\"0\"\r\n");
        // Receipts go to a file: values 5 and 6 of the device line.
        const std::string line = test::TextLines(test::ReadFile(File("NORVALEX.SET"))).at(9);
        std::vector<std::string> v = test::QuotedValues(line);
        ASSERT_GT(v.size(), 5u);
        v[4] = "";
        v[5] = File("RECEIPT.PRN");
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) out += (i ? ",\"" : "\"") + v[i] + "\"";
        test::ReplaceLine(File("NORVALEX.SET"), 10, out);
    }
};

// The reprint shows the account's last four digits on a line of its own,
// the cardholder on another, no expiry in any form, the approval code, and
// the transaction's name without the card's (which a reprint does not have)
// on its own, never behind a bare colon; no digit run of the card but its
// last four.
TEST_F(ReprintAcceptance, ReprintNamesEverythingOnItsOwnLabelledLine) {
    StartOrFail("-D");
    const std::string sale =
        Request("\"C1\",\"4111111111111111\",\"4912" + kSwipe + "\",\"75.00\"");
    ASSERT_EQ(sale.substr(0, 1), "Y") << sale;
    const std::string approval = sale.substr(1);
    std::filesystem::remove(File("RECEIPT.PRN"));
    ASSERT_EQ(Request("\"UR\",\"0000001\"").substr(0, 1), "Y");
    const std::string printed = test::ReadFile(File("RECEIPT.PRN"));
    const std::vector<std::string> lines = test::TextLines(printed);
    ASSERT_FALSE(lines.empty());

    auto trimmed = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    const auto account = std::find(lines.begin(), lines.end(), "Account ************1111");
    ASSERT_NE(account, lines.end()) << printed;
    ASSERT_NE(account + 1, lines.end()) << printed;
    EXPECT_EQ(*(account + 1), "CARDHOLDER DEMO/CARDHOLDER") << printed;
    EXPECT_NE(printed.find("APPR# " + approval), std::string::npos) << printed;
    for (const std::string& l : lines) {
        const std::string t = trimmed(l);
        EXPECT_NE(t.rfind(":", 0), 0u) << "a value behind a bare label: " << l;
        EXPECT_EQ(t.find("**/**"), std::string::npos) << l;
    }
    // No digit run of the card, and no expiry: only the last four digits.
    for (const char* part : {"411111", "4111111111111111", "4912", "12/49", "49/12"})
        EXPECT_EQ(printed.find(part), std::string::npos) << part << "\n" << printed;
}

// A receipt that cannot be written is no reprint: on a disk that is full or
// read-only the answer is "N" with the name of the output that failed and
// its device error, given at once (a file that no other program holds is not waited
// for), never "OK" for a receipt that is nowhere.
class ReprintOnAFailingDisk : public ReprintAcceptance,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(ReprintOnAFailingDisk, AnswersWhatFailedAtOnce) {
    const bool full = GetParam();
    test::SmallFileSystem::Run(dir.path(), 2 << 20, [&](test::SmallFileSystem& fs) {
        StartOrFail("-D");
        const std::string sale =
            Request("\"C1\",\"4111111111111111\",\"4912" + kSwipe + "\",\"75.00\"");
        ASSERT_EQ(sale.substr(0, 1), "Y") << sale;
        std::filesystem::remove(File("RECEIPT.PRN"));
        if (full)
            fs.Fill();
        else
            fs.ReadOnly();
        const int64_t from = clock.MonotonicMs();
        const std::string answer = Request("\"UR\",\"0000001\"");
        const int64_t took = clock.MonotonicMs() - from;
        // The receipt is made in the request's work file first, then printed
        // from it: the work file is what the disk refuses.
        EXPECT_EQ(answer, "N" + RightText(File("NORVA001.WRK"), 20) + " " + MessageText(9));
        EXPECT_LT(took, 1000) << "the reprint waited " << took << " ms of the engine's time";
        if (!full) fs.Writable();
        fs.Free();
        // With room again the receipt is reprinted.
        std::filesystem::remove(File("RECEIPT.PRN"));
        EXPECT_EQ(Request("\"UR\",\"0000001\"").substr(0, 1), "Y");
        EXPECT_NE(test::ReadFile(File("RECEIPT.PRN")).find("Account ************1111"),
                  std::string::npos);
    });
}

INSTANTIATE_TEST_SUITE_P(Disks, ReprintOnAFailingDisk, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "Full" : "ReadOnly");
                         });

}  // namespace
