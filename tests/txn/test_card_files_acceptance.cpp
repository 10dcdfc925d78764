// What a day of the demonstration leaves behind, walked file by file: a
// start with the log and traces on, swiped sales with both tracks answered
// by the training generator (its reply is a copy of the request, track
// included), a keyed sale, a request file served and one refused, and the
// settlement. No file the run wrote holds a whole card number, a track or a
// tagged verification value, and every file it wrote with anything in it is
// the engine user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/card_masking.h"
#include "support/started_engine.h"

namespace {

namespace fs = std::filesystem;

// The demonstration's test cards, and tracks with the data a host must
// never see kept: the discretionary digits are the test's own.
constexpr const char* kVisa = "4111111111111111";
constexpr const char* kMastercard = "5555555555554444";
const std::string kSwipe =
    "%B4111111111111111^DEMO/CARDHOLDER^4912101000000000777?;4111111111111111=49121010000000000888?";
const std::string kSwipeM =
    "%B5555555555554444^DEMO/MASTER^3012101000000000555?;5555555555554444=30121010000000000999?";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What in a text is card data: a run of 13 to 19 digits standing alone that
// passes the Luhn check (and does not begin with 0), a test card anywhere (inside a longer run of
// digits too), a track (an account followed by its separator and data), or
// a tagged verification value.
std::vector<std::string> CardDataIn(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size();) {
        if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && IsDigit(text[j])) ++j;
        // No card number begins with 0 (amounts and counts padded with
        // zeros do).
        if (j - i >= 13 && j - i <= 19 && text[i] != '0' && nvx::LuhnValid(text.substr(i, j - i)))
            found.push_back("card number " + text.substr(i, j - i));
        i = j;
    }
    for (const char* card : {kVisa, kMastercard})
        if (text.find(card) != std::string::npos) found.push_back(std::string("test card ") + card);
    // Track two with "D" for its separator, behind a test card or a masked
    // account.
    static const std::regex track(
        "[0-9]{12,19}[=^]|=[0-9]{7}|\\^[0-9]{7}|<CV[VvC2]>[0-9]|(1111|4444|\\*)D[0-9]{4}");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), track); m != std::sregex_iterator(); ++m)
        found.push_back("track or verification value " + m->str());
    return found;
}

class CardFilesAcceptance : public test::StartedEngine {
  protected:
    // The shipped files as they were copied in: those the run did not
    // change are not its files.
    bool Shipped(const fs::path& p) const {
        for (const char* from : {NVX_DATA_DIR, NVX_DEMO_DIR}) {
            const fs::path original = fs::path(from) / p.filename();
            if (fs::exists(original) && test::ReadFile(original.string()) == test::ReadFile(p.string()))
                return true;
        }
        return false;
    }
};

TEST_F(CardFilesAcceptance, ADayLeavesNoCardDataInClearAndNoCardFileReadableByOthers) {
    // The demonstration's record file with the request that works the
    // request files ("M0").
    std::string records = test::ReadFile(File("NORVALEX.REC"));
    const size_t debug = records.find("\"U3\",\"A:UX DEBUG");
    ASSERT_NE(debug, std::string::npos);
    records.insert(debug, "\"U9\",\"A:M0 HOURLY,\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), records);
    StartOrFail("-D -XF");
    // The walk must see what it looks for: the engine's own request files
    // carry the cards before they are worked.
    ASSERT_FALSE(CardDataIn(kSwipe).empty());
    EXPECT_EQ(Request("\"C1\",\"" + std::string(kVisa) + "\",\"4912" + kSwipe + "\",\"75.00\"").substr(0, 1), "Y");
    EXPECT_EQ(Request("\"C1\",\"" + std::string(kMastercard) + "\",\"3012" + kSwipeM + "\",\"20.00\"").substr(0, 1),
              "Y");
    EXPECT_EQ(Request("\"C1\",\"" + std::string(kMastercard) + "\",\"3012\",\"12.00\"").substr(0, 1), "Y");
    // A request file served and one refused behind it, both written the way
    // a sender writes them, readable by everyone.
    test::WriteFile(File("NORVA041.REQ"), "\"C1\",\"" + std::string(kVisa) + "\",\"4912" + kSwipe + "\",\"5.00\"\r\n");
    std::string refused;
    for (int i = 0; i < 200; ++i) refused += "\"" + kSwipe + "\",";
    test::WriteFile(File("NORVA042.REQ"), refused + "\"\"\r\n");
    for (const char* name : {"NORVA041.REQ", "NORVA042.REQ"})
        fs::permissions(File(name), fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    const std::string worked = Request(R"("M0")");
    EXPECT_EQ(test::ReadFile(File("NORVA041.ANS")).rfind("\"Y", 0), 0u)
        << worked << " " << nvx::ProcFetch(nvx::RequestDir) << " " << test::ReadFile(File("NORVA041.ANS"));
    EXPECT_EQ(Request(R"("ST","")").substr(0, 1), "Y");
    nvx::ResetEngineForTests();  // closes the trace and the log

    size_t walked = 0;
    std::set<std::string> withCards;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (!e.is_regular_file() || Shipped(e.path())) continue;
        ++walked;
        const std::string name = e.path().lexically_relative(dir.path()).string();
        const std::string text = test::ReadFile(e.path().string());
        for (const std::string& what : CardDataIn(text)) ADD_FAILURE() << name << " holds " << what;
        // Card data in any form: the first six digits every masking keeps,
        // or an account stored scrambled.
        if (text.find("411111") == std::string::npos && text.find("555555") == std::string::npos &&
            text.find("\"eE") == std::string::npos)
            continue;
        withCards.insert(name);
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // The walk saw the files that carry cards in some form: the open batch,
    // the settled batch's archive and backup, the trace, the host message
    // log and the worked request files. (The sequence files keep their
    // reply with the account cut to its last four digits: no card form.)
    EXPECT_GE(walked, 10u);
    for (const char* name : {"NORDEMOM.000", "NORDEMOV.STT", "NORVALEX.DBG", "NORVALEX.DON", "NORVA042.BAD"})
        EXPECT_EQ(withCards.count(name), 1u) << name;
    auto any = [&](auto&& test) { return std::any_of(withCards.begin(), withCards.end(), test); };
    EXPECT_TRUE(any([](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".LOH"; }));
    EXPECT_TRUE(any([](const std::string& n) {
        return n.rfind("NORDEMOV.", 0) == 0 && n.size() == 12 && std::isdigit(static_cast<unsigned char>(n[9])) &&
               n.substr(9) != "000";
    }));
    EXPECT_TRUE(fs::exists(File("NORVALEX.DBG")));
}

}  // namespace
