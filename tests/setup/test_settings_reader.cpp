/*
 * Checks that reading the settings fills the engine's slots, reports bad input and copes with a
 * scrambled first line. The fixture fixes the clock and copies sample settings into the test's own
 * directory, where a test can edit them before Init makes the engine read them. Results are judged
 * through the engine's global slots, the keyed texts and the log file, so the bad-lines test
 * resets the engine before each of its reads. The last test works on the demonstration's own file
 * and calls the scrambler directly, without a setup read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/field_unscrambler.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/runtime_error.h"
#include "crypt/hex_crypt.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "support/engine_dir_test.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(NVX_TEST_SOURCE_DIR) / "fixtures" / "settings";

class SettingsTest : public test::EngineDirTest {
protected:
    // The base class runs first because the directory and the clock used below come from it. The
    // clock is set before any read, since CurrentDate is expected as 03-05-2003. Fixture files are
    // copied rather than read in place, so a test can remove or rewrite one without harming the
    // others.
    void SetUp() override {
        EngineDirTest::SetUp();
        clock_.SetWall(test::LocalSeconds(2003, 3, 5, 14, 30));
        for (const auto& e : fs::directory_iterator(kFixtures)) fs::copy(e.path(), dir_.file(e.path().filename().string()));
    }
    // Gives true only when ReadSetup neither threw nor left the failure flag set. A DLLException
    // must come with the flag raised, so the two ways of reporting a failure are held to agree.
    bool Init(const std::string& start) {
        // Switch X with a value other than the listed letters writes the
        // engine log to the trace file only.
        nvx::SetEngineDataPath(start + " -XA");
        std::string arg;
        try {
            nvx::ReadSetup(arg);
        } catch (const nvx::DLLException&) {
            EXPECT_TRUE(nvx::InitialisationFailed());
            return false;
        }
        return !nvx::InitialisationFailed();
    }
    // A log that does not exist reads as empty text, so a search for an expected message fails as
    // a plain mismatch.
    std::string LogText() { return platform::ReadWholeFile(dir_.file("NORVALEX.DBG")).value_or(""); }
};

TEST_F(SettingsTest, FieldsLandInTheirSlots) {
    ASSERT_TRUE(Init("-D -E" + dir_.path())) << nvx::ProcFetch(nvx::FileErrorText);
    // The HostPort1 literal is split after \x03 because a hex escape takes in every hex digit that
    // follows; joined up, the 0 of "0TCP1" would become part of the escape.
    struct Case {
        int slot;
        const char* want;
    } cases[] = {
        {nvx::RunMode, "45"},          {nvx::PathChar, "47"},
        {nvx::OperatingMode, "-1"},       {nvx::CurrentDate, "03-05-2003"},
        {nvx::MerchantId, "DEMO STORE"},  {nvx::MerchantCity, "SPRINGFIELD"},
        {nvx::MerchantState, "IL"},       {nvx::MerchantZip, "627019999"},
        {nvx::IndustryType, "R"},         {nvx::IndustryClass, "1"},
        {nvx::PurchaseCardLevel, "0"},    {nvx::MaxAmount, "999900"},
        {nvx::SettleHour, "-1"},          {nvx::ArchiveYears, "2"},
        {nvx::InstallCode1, "94"},        {nvx::InstallCode2, "45"},
        {nvx::MerchantProcessor, "94"},   {nvx::MerchantProcessor2 + 1, "94"},
        {nvx::MerchantProcessor + 2, "45"}, {nvx::HostPort1, "1\x03" "0TCP1~127.0.0.1:5000"},
        {nvx::HostTimeout, "546"},        {nvx::FirstTimeout, "54"},
        {nvx::SecondTimeout, "91"},       {nvx::ReceiptLayout, "1"},
        {nvx::SerDevType, "-1"},          {nvx::OptionLetter, "0"},
        {nvx::ScheduleOption, "0"},       {nvx::SearchField, "2"},
        {nvx::DecimalChar, "."},          {nvx::DayStartTime, "0800"},
        {nvx::HourlyRequestFlag, "0"},   {nvx::DesignationSwitch, "0"},
        {nvx::MerchantLetters, "VM          "},
        {nvx::BatchBase, "NORDEMO"},      {nvx::VersionText, "NORVALEX 1.0"},
        {nvx::TerminalChars, "ABC"},      {nvx::YesLetter, "Y"},
        {nvx::NoLetter, "N"},
    };
    for (const auto& c : cases) EXPECT_EQ(nvx::ProcFetch(c.slot), c.want) << "slot " << c.slot;
    // The expected name joins the directory, the BatchBase value NORDEMO and the ending .INB.
    EXPECT_EQ(nvx::ProcFetch(nvx::InboundBatchFile), dir_.path() + "/NORDEMO.INB");
    EXPECT_EQ(nvx::KeyedText(4, 0), "TERM0001MERCH0001");
    EXPECT_EQ(nvx::KeyedText(1, 1), "MASTERCARD");
    EXPECT_EQ(nvx::KeyedText(3, 7), "PRIV00009999");
    EXPECT_EQ(nvx::AuxSetupText(), "Y");
    EXPECT_EQ(nvx::ProcFetch(nvx::TxCodeMap), std::string("|C1^1234\x01"));
    // The open batches of the demonstration base exist with today's date.
    EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOV.000")).value_or(""), "\"03-05-2003\"\n");
    EXPECT_TRUE(fs::exists(dir_.file("NORDEMOM.000")));
    // The console line's main hot key is Alt+F1.
    EXPECT_EQ(nvx::ProcFetch(nvx::MainHotKey), std::string("\0\x3b", 2));
}

TEST_F(SettingsTest, MissingSettingsFileFailsWithFileError) {
    fs::remove(dir_.file("NORVALEX.SET"));
    EXPECT_FALSE(Init("-E" + dir_.path()));
    EXPECT_NE(nvx::ProcFetch(nvx::FileErrorText).find("FILE ERROR"), std::string::npos);
    EXPECT_NE(LogText().find("NORVALEX.SET"), std::string::npos);
}

TEST_F(SettingsTest, BadLinesFailOrAreLoggedWithFileAndLine) {
    auto lines = *platform::ReadLines(dir_.file("NORVALEX.SET"));
    // The line number counts from 1, as the log messages do. An over-long line or an unknown
    // processor code stops setup, while a bad number or a line with too few values is only logged.
    struct Case {
        int line;
        std::string text;
        bool fails;
        const char* logged;
    } cases[] = {
        {3, std::string(5000, 'A'), true, "line 3: longer than"},
        {4, R"("MC","","0","","","0","","","0","","","0","","","","?","?","MC","H","","","")", true,
         "line 4 value 15: unknown processor code"},
        {3, R"("VISA","","x9","")", false, "line 3 value 2: not a number"},
        {17, R"("N","Y")", false, "line 17: 2 values, 19 expected"},
    };
    for (const auto& c : cases) {
        // The program directory is stored after the reset so that the reset cannot undo it. The
        // old log is removed so that a message found below comes from this case alone.
        nvx::ResetEngineForTests();
        nvx::ProcStore(dir_.path() + "/", nvx::ProgramDir);
        fs::remove(dir_.file("NORVALEX.DBG"));
        // Starting from the untouched lines keeps one case's bad line out of the next.
        auto changed = lines;
        changed[static_cast<size_t>(c.line - 1)] = c.text;
        ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORVALEX.SET"), platform::JoinLines(changed, platform::LineEnd::LF)));
        EXPECT_EQ(Init("-D -E" + dir_.path()), !c.fails) << c.logged;
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
}

TEST_F(SettingsTest, MerchantDesignationAcceptsOnlyFourLettersOrDigits) {
    ASSERT_TRUE(Init("-D -E" + dir_.path()));
    // Both 0012 and 0099 are four digits, but only 0012 gets a settings file here, so 0099 shows
    // that a well-formed designation without a file is refused too.
    fs::copy(dir_.file("NORVALEX.SET"), dir_.file("NORV0012.SET"));
    struct Case {
        std::string arg;
        std::string answer;
        std::string file;
    } cases[] = {
        {"~0012~", "~0012~", "NORV0012.SET"},
        {"~../x~", "\"", ""},
        {"~00/1~", "\"", ""},
        {"~0099~", "\"", ""},
    };
    for (const auto& c : cases) {
        // An accepted designation changes CurrentSetFile, so the main file is put back before each
        // case.
        nvx::ProcStore(dir_.path() + "/NORVALEX.SET", nvx::CurrentSetFile);
        std::string arg = c.arg;
        nvx::ReadSetup(arg);
        // The argument doubles as the answer: an accepted designation comes back unchanged, a
        // refused one as a single double quote.
        EXPECT_EQ(arg, c.answer) << c.arg;
        if (!c.file.empty()) {
            EXPECT_EQ(nvx::ProcFetch(nvx::CurrentSetFile), dir_.path() + "/" + c.file);
        }
    }
}

}  // namespace

namespace {

// Text without a line end is returned whole, because find then gives npos and substr runs to the
// end.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Line 1 as the graphical program writes it: scrambled whole by CHexCrypt of
// kind 2. The reader must give the same settings as from the plain line.
TEST_F(SettingsTest, ScrambledLineOneReadsAsThePlainLine) {
    auto lines = *platform::ReadLines(dir_.file("NORVALEX.SET"));
    const std::string plain = lines[0];
    lines[0] = nvx::CHexCrypt(2).Encode(true, plain);
    // Without this check an encoder that changed nothing would let the test pass on the plain
    // line.
    ASSERT_NE(lines[0], plain);
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORVALEX.SET"), platform::JoinLines(lines, platform::LineEnd::CRLF)));
    ASSERT_TRUE(Init("-D -E" + dir_.path())) << nvx::ProcFetch(nvx::FileErrorText);
    EXPECT_EQ(nvx::KeyedText(4, 0), "TERM0001MERCH0001");
    EXPECT_EQ(nvx::ProcFetch(nvx::InstallCode1), "94");
    EXPECT_EQ(nvx::ProcFetch(nvx::InstallCode2), "45");
    EXPECT_EQ(nvx::ProcFetch(nvx::MerchantId), "DEMO STORE");
}

// The demonstration ships line 1 scrambled; the engine's unscrambler and the
// graphical program's scrambler agree on it byte for byte.
TEST(DemoSettings, LineOneIsScrambledAsTheGraphicalProgramWritesIt) {
    auto text = platform::ReadWholeFile(std::string(NVX_DEMO_DIR) + "/NORVALEX.SET");
    ASSERT_TRUE(text);
    std::string line = FirstLine(*text);
    // The file is read as raw bytes, so a CR before the line end is still there and would
    // otherwise be decoded as part of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line[0], '"');
    EXPECT_EQ(line.find(','), std::string::npos);
    nvx::CHexCrypt crypt(2);
    std::string plain = crypt.Decode(true, line);
    EXPECT_EQ(plain.rfind("\"TERM0001MERCH0001\",", 0), 0u) << plain;
    // Encoding the decoded text must give back the shipped line, which proves more than a readable
    // decode would.
    EXPECT_EQ(crypt.Encode(true, plain), line);
    EXPECT_EQ(nvx::UnscrambleText(0, line), plain);
}

}  // namespace
