// Settings files damaged the ways an outsider can damage them, at a real
// start through D32NXProcess: what could not be read is logged with its
// line and value, a file that lacks a line the engine needs is refused like
// a missing one, and a time-out too large for the engine's tick counts is
// range-checked before it is converted. After every bad file the engine
// still answers requests, and starts once the file is mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/field_unscrambler.h"
#include "core/hex_check.h"
#include "setup/setup_lines.h"
#include "support/started_engine.h"

namespace {

// The demonstration's device line with the host time-out (value 3) and the
// time-outs of value 15 given.
std::string DeviceLine(const std::string& hostTimeout, const std::string& timeouts) {
    return R"("TCP1~127.0.0.1:5000","","N",")" + hostTimeout +
           R"(","","","N","0","0","N","","N","N","","0",")" + timeouts + R"(","0","0","0","0","0")";
}

// An expired card is refused by the engine itself: an answer that only a
// started engine gives.
constexpr const char* kExpiredSale = R"("C1","4111111111111111","0102","12.50")";
constexpr const char* kExpiredAnswer = "NCARD EXPIRED";

class DamagedSettings : public test::StartedEngine {
  protected:
    // The engine log goes to the working directory's NORVALEX.DBG.
    // Each start logs afresh.
    test::EntryAnswer StartLogged() {
        std::filesystem::remove(File("NORVALEX.DBG"));
        return Start("-D -XF");
    }
    std::string Log() const { return test::ReadFile(File("NORVALEX.DBG")); }
    std::string Settings() const { return test::ReadFile(File("NORVALEX.SET")); }
};

TEST_F(DamagedSettings, HugeTimeOutsAreRangeCheckedBeforeTheyBecomeTicks) {
    const struct {
        const char* what;
        std::string host, timeouts;
        int32_t hostTicks, firstTicks, secondTicks;
        std::vector<std::string> logged;
    } cases[] = {
        // Past about 11.8 million seconds the ticks would overflow 32 bits.
        {"far past the tick range",
         "99999999999",
         "99999999 12000000",
         1572480,
         1572480,
         1572480,
         {"line 10 value 3: time-out above 86400 seconds, 86400 taken: 99999999999",
          "line 10 value 15: time-out above 86400 seconds, 86400 taken: 99999999",
          "line 10 value 15: time-out above 86400 seconds, 86400 taken: 12000000"}},
        {"one second past a day",
         "86401",
         "3 5",
         1572480,
         54,
         91,
         {"line 10 value 3: time-out above 86400 seconds, 86400 taken: 86401"}},
        {"below zero",
         "-30",
         "3 -5",
         0,
         54,
         0,
         {"line 10 value 3: time-out below 0 seconds, 0 taken: -30",
          "line 10 value 15: time-out below 0 seconds, 0 taken: -5"}},
        // A day itself is a time-out the engine takes as it stands.
        {"a day", "86400", "3 5", 1572480, 54, 91, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        test::ReplaceLine(File("NORVALEX.SET"), 10, DeviceLine(c.host, c.timeouts));
        ASSERT_EQ(StartLogged().result, 0) << nvx::ProcFetch(nvx::FileErrorText);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::HostTimeout), c.hostTicks);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::FirstTimeout), c.firstTicks);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::SecondTimeout), c.secondTicks);
        const std::string log = Log();
        for (const std::string& l : c.logged)
            EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
        if (c.logged.empty()) EXPECT_EQ(log.find("time-out"), std::string::npos) << log;
        EXPECT_EQ(Request(kExpiredSale), kExpiredAnswer);
    }
}

TEST_F(DamagedSettings, DamageIsLoggedByLineAndValueAndAMissingLineRefusesTheStart) {
    const std::string whole = test::ReadFile(File("NORVALEX.SET"));
    std::vector<std::string> lines = test::TextLines(whole);
    ASSERT_EQ(lines.size(), 18u);
    auto join = [](const std::vector<std::string>& ls, size_t count) {
        std::string out;
        for (size_t i = 0; i < count && i < ls.size(); ++i) out += ls[i] + "\r\n";
        return out;
    };
    // Line 2 with NUL bytes in its second value ("1 MAIN STREET").
    std::vector<std::string> nulLines = lines;
    const size_t street = nulLines[1].find("MAIN");
    ASSERT_NE(street, std::string::npos);
    nulLines[1].replace(street, 4, std::string(4, '\0'));
    // Line 17 whose last value has lost its closing quote.
    std::vector<std::string> quoteLines = lines;
    ASSERT_EQ(quoteLines[16].back(), '"');
    quoteLines[16] += ",\"N";
    // Line 1, which is kept scrambled, whose last value has lost its
    // closing quote.
    std::vector<std::string> installLines = lines;
    {
        std::string plain = nvx::UnscrambleText(0, installLines[0]);
        ASSERT_EQ(plain.back(), '"') << plain;
        plain.pop_back();
        installLines[0] = nvx::ScrambleField(0, plain);
    }
    const size_t installValues = nvx::setup::SplitQuotedLine(nvx::UnscrambleText(0, lines[0])).size();
    const std::string installPlain = nvx::UnscrambleText(0, lines[0]);
    // Line 1 as a plain line (as it stands before it is first scrambled)
    // without its closing quote; line 1 scrambled and cut inside one of its
    // values, at an even and an odd place of its hexadecimal
    // text; line 1 whose second value lost its closing quote. Each is logged
    // as a line 2 to 18 is: the quote not closed in the last value the
    // splitter reads.
    std::vector<std::string> plainLines = lines;
    plainLines[0] = installPlain.substr(0, installPlain.size() - 1);
    const size_t cutAt = installPlain.rfind("NOTSETUP") + 4;
    ASSERT_LT(cutAt, installPlain.size()) << installPlain;
    const std::string cutPlain = installPlain.substr(0, cutAt);
    const size_t cutLastValue = nvx::setup::SplitQuotedLine(cutPlain).size() - 1;
    std::vector<std::string> cutLines = lines;
    cutLines[0] = nvx::ScrambleField(0, installPlain).substr(0, 2 * cutAt);
    ASSERT_EQ(nvx::UnscrambleText(0, cutLines[0]), cutPlain);
    std::vector<std::string> oddCutLines = lines;
    oddCutLines[0] = nvx::ScrambleField(0, installPlain).substr(0, 2 * cutAt + 1);
    std::vector<std::string> middleLines = lines;
    std::string middlePlain = installPlain;
    middlePlain.erase(middlePlain.find('"', middlePlain.find("\",\"") + 3), 1);
    middleLines[0] = nvx::ScrambleField(0, middlePlain);
    const size_t middleLastValue = nvx::setup::SplitQuotedLine(middlePlain).size() - 1;
    std::vector<std::string> longLines = lines;
    longLines[0] = nvx::ScrambleField(0, installPlain + ",\"" + std::string(5000, 'X') + "\"");
    const struct {
        const char* what;
        std::string content;
        bool starts;
        std::vector<std::string> logged;
        // What a refused start names.
        std::string refusal = "NORVALEX.SET line";
    } cases[] = {
        // Half of the shipped file ends inside line 8 (the store card's long
        // line 13 lies in the second half): line 8 is cut short and line 9
        // is the first one missing.
        {"cut in half",
         whole.substr(0, whole.size() / 2),
         false,
         {"line 8 value 14: quote not closed", "line 9: missing, the file ends before it"}},
        {"three of its eighteen lines",
         join(lines, 3),
         false,
         {"line 4: missing, the file ends before it"}},
        {"all NUL bytes",
         std::string(4000, '\0'),
         false,
         {"line 1 value 0: unreadable character (code 0)", "line 2: missing"}},
        {"NUL bytes inside a value",
         join(nulLines, 18),
         true,
         {"line 2 value 1: unreadable character (code 0)"}},
        {"line 1 without its closing quote",
         join(installLines, 18),
         true,
         {"line 1 value " + std::to_string(installValues - 1) + ": quote not closed"}},
        {"line 1 as a plain line without its closing quote",
         join(plainLines, 18),
         true,
         {"line 1 value " + std::to_string(installValues - 1) + ": quote not closed"}},
        // Without the values behind the cut, the start finds no record
        // group to work with and says so, after the damage is logged.
        {"line 1 cut inside a value",
         join(cutLines, 18),
         false,
         {"line 1 value " + std::to_string(cutLastValue) + ": quote not closed",
          "line 1: " + std::to_string(cutLastValue + 1) + " values, " + std::to_string(installValues) + " expected"},
         "Record file lacks a group"},
        {"line 1 cut inside a value at an odd place",
         join(oddCutLines, 18),
         false,
         {"line 1 value " + std::to_string(cutLastValue) + ": quote not closed"},
         "Record file lacks a group"},
        {"line 1 whose second value lost its closing quote",
         join(middleLines, 18),
         true,
         {"line 1 value " + std::to_string(middleLastValue) + ": quote not closed"}},
        {"line 1 longer than a line can be", join(longLines, 18), false, {"line 1: longer than 4095 characters"}},
        {"an unterminated quote",
         join(quoteLines, 18),
         true,
         {"line 17 value 19: quote not closed", "line 17: 20 values, 19 expected"}},
        // The card-server line is the one a start can do without.
        {"without its card-server line", join(lines, 17), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        test::WriteFile(File("NORVALEX.SET"), c.content);
        const test::EntryAnswer a = StartLogged();
        EXPECT_EQ(a.result, c.starts ? 0 : 1) << nvx::ProcFetch(nvx::FileErrorText);
        const std::string log = Log();
        for (const std::string& l : c.logged)
            EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
        if (c.starts) {
            EXPECT_EQ(Request(kExpiredSale), kExpiredAnswer);
            continue;
        }
        // Refused as when the file is absent: the error names the file and
        // the line, and requests are refused until a start succeeds.
        if (c.refusal == "NORVALEX.SET line")
            EXPECT_NE(nvx::ProcFetch(nvx::FileErrorText).find("FILE ERROR"), std::string::npos);
        EXPECT_NE(nvx::ProcFetch(nvx::FileErrorText).find(c.refusal), std::string::npos)
            << nvx::ProcFetch(nvx::FileErrorText);
        EXPECT_EQ(Request(kExpiredSale), "NINVALID");
        test::WriteFile(File("NORVALEX.SET"), whole);
        EXPECT_EQ(StartLogged().result, 0);
        EXPECT_EQ(Request(kExpiredSale), kExpiredAnswer);
    }
}

}  // namespace
