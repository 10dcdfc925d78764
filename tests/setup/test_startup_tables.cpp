// What a real start-up leaves for the programs: the card-range table, the
// field definitions (CODES), the menu with its transaction codes, and the
// settings that only a start reads. The engine is started through
// D32NXProcess on the shipped data files and the demonstration directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "core/card_range_table.h"
#include "core/codes_menu_tables.h"
#include "core/companion_files.h"
#include "core/console_form.h"
#include "core/keyed_setup_texts.h"
#include "support/file_contents.h"
#include "support/started_engine.h"

namespace {

namespace fs = std::filesystem;

class StartupTables : public test::StartedEngine {
  protected:
    void SetInstallValue(int k, const std::string& value) {
        test::SetInstallValue(File("NORVALEX.SET"), k, value);
    }
};

struct CardCase {
    const char* what;
    const char* account;
    const char* name;
    const char* type;
};

// Public test cards, typed and swiped, are identified by their brand from
// the table start-up built; an account outside every range is not.
TEST_F(StartupTables, CardsAreIdentifiedByBrand) {
    StartOrFail();
    const CardCase cases[] = {
        {"Visa", "4111111111111111", "VISA", "VI"},
        {"Mastercard", "5555555555554444", "MASTERCARD PURCHASE", "MC"},
        {"Mastercard", "5105105105105100", "MASTERCARD", "MC"},
        {"Amex", "378282246310005", "AMEX", "AX"},
        {"Discover", "6011111111111117", "DISCOVER", "DS"},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string account = c.account;
        int32_t index = 0;
        int32_t status = 1;
        nvx::BinTableLookup(account, index, status);
        EXPECT_EQ(status, 11);
        EXPECT_EQ(nvx::ProcFetch(nvx::CardName), c.name);
        EXPECT_EQ(nvx::ProcFetch(nvx::CardTypeCode), c.type);
    }
    std::string unknown = "9111111111111111";
    int32_t index = 0;
    int32_t status = 1;
    nvx::BinTableLookup(unknown, index, status);
    EXPECT_EQ(status, nvx::kCardRangeNotFound);
}

// A sale of a swiped card goes past the card check: the request names the
// card's brand, and only an unlisted card is refused there.
TEST_F(StartupTables, SwipedSalesFindTheirBrand) {
    StartOrFail();
    const struct {
        const char* swipe;
        const char* name;
    } cases[] = {
        {"%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?",
         "VISA"},
        {"%B5105105105105100^DOE/JANE^3012101000000000777?;5105105105105100=30121010000000000888?",
         "MASTERCARD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = std::string(c.swipe).substr(2, 16);
        const std::string answer =
            Request("\"C1\",\"" + account + "\",\"3012" + c.swipe + "\",\"12.50\"");
        EXPECT_NE(answer, "NCARD NOT ACCEPTED");
        EXPECT_EQ(nvx::ProcFetch(nvx::CardName), c.name) << answer;
    }
    EXPECT_EQ(Request(R"("C1","9111111111111111","3012","12.50")"), "NCARD NOT ACCEPTED");
}

// The field definitions of the screen file and the menu of the record file
// are there: each code of the menu finds its cell, and the cell its form.
TEST_F(StartupTables, CodesAndMenuAreFilled) {
    StartOrFail();
    EXPECT_EQ(nvx::CodesText("ACT"), std::string("\x01\x5c\x13") + "Account|X");
    EXPECT_EQ(nvx::CodesText("AMT"), std::string("\x05\x51\x0c") + "Amount|0");
    EXPECT_EQ(nvx::CodesText("CVV"), std::string("\x01\x4d\x04") + "CVV2|0");
    const struct {
        const char* code;
        const char* key;
        const char* entry;
    } cases[] = {
        {"C1", "S1", "A:C1 020000,ACT EXP AMT CVV ZIP CMN"},
        {"C2", "V1", "A:C2 040000,ACT EXP AMT"},
        {"C5", "F1", "A:C5 020000,ACT EXP AMT APV"},
        {"P0", "L1", "A:P0 000000,PRD DEV QUa UOM AMP DSC VT3"},
    };
    const std::string codes = nvx::ProcFetch(nvx::TxCodeTable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const size_t at = codes.find(c.code);
        ASSERT_NE(at, std::string::npos) << codes;
        const int32_t row = static_cast<unsigned char>(codes[at + 2]);
        const int32_t column = static_cast<unsigned char>(codes[at + 3]);
        int32_t n = 0;
        EXPECT_EQ(nvx::MenuText(n, row, column), c.key);
        n = nvx::kMenuMessageNone;
        EXPECT_EQ(nvx::MenuText(n, row, column), c.entry);
        // The row's heading names the payment type.
        n = nvx::kMenuMessageNone;
        EXPECT_EQ(nvx::MenuText(n, row, 0), "C^");
    }
    // The group ends in its END cell, after the line item.
    int32_t n = 0;
    EXPECT_EQ(nvx::MenuText(n, 0, 7), "END");
}

// Every tag that a form of the shipped record file carries, for whichever
// installation, has its field definition in the shipped screen table: no
// module's form is refused "ENTRY TOO SHORT" for a tag nobody defined. W's
// verification field and K's host reference among them.
TEST_F(StartupTables, EveryTagOfTheShippedFormsIsDefined) {
    StartOrFail();
    const std::string rec = test::ReadFile(std::string(NVX_DEMO_DIR) + "/NORVALEX.REC");
    size_t forms = 0;
    for (size_t at = rec.find("\"A:"); at != std::string::npos; at = rec.find("\"A:", at + 1)) {
        const size_t end = rec.find('"', at + 1);
        ASSERT_NE(end, std::string::npos);
        const std::string entry = rec.substr(at + 1, end - at - 1);
        const size_t comma = entry.find(',');
        if (comma == std::string::npos) continue;
        ++forms;
        size_t from = comma + 1;
        while (from < entry.size()) {
            size_t blank = entry.find(' ', from);
            if (blank == std::string::npos) blank = entry.size();
            const std::string tag = entry.substr(from, std::min<size_t>(blank - from, 3));
            if (!tag.empty()) EXPECT_FALSE(nvx::CodesText(tag).empty()) << tag << " in " << entry;
            from = blank + 1;
        }
    }
    EXPECT_GT(forms, 100u);
    EXPECT_EQ(nvx::CodesText("CVv"), std::string("\x01\x4d\x04") + "CVV2/CVC2|0");
    EXPECT_FALSE(nvx::CodesText("CMj").empty());
}

// The tags the host modules read from a request, as their sources name them:
// the first argument of a tag look-up or of the addendum's field list (a
// list of three-letter tags read in turn when longer), and the lists of tags
// a module walks into a look-up.
std::set<std::string> TagsTheModulesRead(std::string& where) {
    static const std::regex call(
        R"(\b(TagValueOrDefault|FindTagValue|TagValue|TaggedField|TaggedFieldValue|TaggedAmount|TagFieldsText|Tag)\("([A-Za-z0-9]+)\")");
    static const std::regex walked(R"(\{((?:"[A-Za-z0-9]{3}",? ?)+)\}\)[^\n]*\b(TagValueOrDefault|FindTagValue)\()");
    static const std::regex quoted(R"("([A-Za-z0-9]{3})\")");
    std::set<std::string> tags;
    const fs::path hosts = fs::path(NVX_TEST_SOURCE_DIR) / ".." / ".." / "engine" / "hosts";
    for (const auto& e : fs::recursive_directory_iterator(hosts)) {
        if (e.path().extension() != ".cpp") continue;
        const std::string text = test::ReadFile(e.path().string());
        auto note = [&](const std::string& tag) {
            if (tags.insert(tag).second) where += tag + " " + e.path().filename().string() + "\n";
        };
        for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
            const std::string list = (*m)[2];
            if (list.size() % 3 != 0) continue;
            for (size_t at = 0; at < list.size(); at += 3) note(list.substr(at, 3));
        }
        for (std::sregex_iterator m(text.begin(), text.end(), walked), end; m != end; ++m) {
            const std::string list = (*m)[1];
            for (std::sregex_iterator q(list.begin(), list.end(), quoted); q != end; ++q) note((*q)[1]);
        }
    }
    return tags;
}

// Every tag a host module reads has its field definition in the shipped
// screen table, so a form that carries it is taken as the module expects
// instead of being refused "ENTRY TOO SHORT": the settlement, industry and
// commercial values of every module among them. The tags of the stored
// transaction's summary (dates of stay and rental) and the batch-file host's
// addendum marker ("am2am6") are read through a list held in a variable,
// which the scan does not follow: they are named here.
TEST_F(StartupTables, EveryTagTheModulesReadIsDefined) {
    StartOrFail();
    std::string where;
    std::set<std::string> tags = TagsTheModulesRead(where);
    for (const char* summary : {"cMA", "CMA", "CMf", "cmA", "cMa", "CMD", "cmD", "cmf", "am2", "am6"})
        tags.insert(summary);
    // The scan finds the modules' look-ups at all: K's trailer list, W's
    // verification value and a module 4 settlement tag among them.
    for (const char* known : {"CMj", "CVv", "CmR", "TTc", "am5", "a10"})
        EXPECT_EQ(tags.count(known), 1u) << known << " not found by the scan:\n" << where;
    std::string undefined;
    for (const std::string& tag : tags)
        if (nvx::CodesText(tag).empty()) undefined += tag + " ";
    EXPECT_EQ(undefined, "") << where;
}

// Values only a start reads: the answer file of the request file, a debit
// fee below one unit, and the console fields of line 11.
TEST_F(StartupTables, StartReadsTheRestOfTheSettings) {
    // Processor code "W" for the debit setup, with its debit form and a fee
    // of 0.75; console field 0 with the settings 10, 5 and 30.
    SetInstallValue(12, "W");
    test::WriteFile(File("NORVALEX.REC"),
                    test::ReadFile(File("NORVALEX.REC")) +
                        "\"DEBIT\",\"DW\"\r\n\"D1\",\"A:D1 DEBIT SALE,ACT EXP AMT\"\r\n"
                        "\"END\"\r\n");
    test::ReplaceLine(File("NORVALEX.SET"), 11,
                      R"("N","N","N","05908","N","","","","10,5,30","","","","","","","","")");
    test::ReplaceLine(
        File("NORVALEX.SET"), 8,
        R"("","","","","","","","","","","","","","","","W","W","","0.75","","Y","Y")");
    StartOrFail();
    EXPECT_EQ(nvx::ProcFetchNum(nvx::InstallCode2), 'W');
    EXPECT_EQ(nvx::ProcFetch(nvx::DebitFee), "0.75");
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestFile), File("NORVA001.REQ"));
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestCompanion), nvx::CompanionFileName(File("NORVA001.REQ")));
    EXPECT_NE(nvx::ProcFetch(nvx::RequestCompanion), nvx::ProcFetch(nvx::RequestFile));
    EXPECT_EQ(nvx::KeyedText(2, 5), "0.75");
    EXPECT_EQ(nvx::ConsoleFormSetting(0, 0), 10);
    EXPECT_EQ(nvx::ConsoleFormSetting(0, 1), 5);
    EXPECT_EQ(nvx::ConsoleFormSetting(0, 2), 30);
}

// Switch B names the inbound and outbound batch files; an inbound file that
// is not there fails the start.
TEST_F(StartupTables, SwitchBNamesTheBatchFiles) {
    EXPECT_EQ(Start("-D -BMYIN.INB MYOUT.OTB").result, 1);
    nvx::ResetEngineForTests();
    test::WriteFile(File("MYIN.INB"), "\"03-05-2003\"\r\n");
    StartOrFail("-D -BMYIN.INB MYOUT.OTB");
    EXPECT_EQ(nvx::ProcFetch(nvx::InboundBatchFile), File("MYIN.INB"));
    EXPECT_EQ(nvx::ProcFetch(nvx::OutboundBatchFile), File("MYOUT.OTB"));
    EXPECT_EQ(nvx::ProcFetchNum(nvx::BatchFileOverride), -1);
    EXPECT_EQ(nvx::ProcFetch(nvx::ConsoleLetter), "N");
}

// Switch R names the message file: its texts are the answers.
TEST_F(StartupTables, SwitchRNamesTheMessageFile) {
    std::string messages = test::ReadFile(File("NORVALEX.MSG"));
    const std::string line = "172,\"CARD NOT ACCEPTED\"";
    const size_t at = messages.find(line);
    ASSERT_NE(at, std::string::npos);
    messages.replace(at, line.size(), "172,\"NO SUCH CARD HERE\"");
    test::WriteFile(File("OTHER.MSG"), messages);
    StartOrFail("-D -ROTHER");
    EXPECT_EQ(Request(R"("C1","9111111111111111","3012","12.50")"), "NNO SUCH CARD HERE");
}

// A start that fails for want of its settings file can be tried again in
// the same process once the file is back.
TEST_F(StartupTables, FailedStartCanBeRetried) {
    const std::string settings = test::ReadFile(File("NORVALEX.SET"));
    fs::remove(File("NORVALEX.SET"));
    EXPECT_EQ(Start().result, 1);
    EXPECT_EQ(Request(R"("C1","4111111111111111","3012","12.50")"), "NINVALID");
    test::WriteFile(File("NORVALEX.SET"), settings);
    EXPECT_EQ(Start().result, 0);
    EXPECT_EQ(Request(R"("C1","4111111111111111","0102","12.50")"), "NCARD EXPIRED");
    EXPECT_EQ(Start().text, "YAlready Initialized");
}

}  // namespace
