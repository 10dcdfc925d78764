// Identification-card tracks: our record and field split against the
// licence-stripe parser of the npm registry (the aamva package, run by Node
// as tests/peers/aamva/peer.js), the older 600646 layout, and the Californian
// licence number.
#include <sys/wait.h>

#include <fstream>
#include <map>

#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "devices/devices_fixture.h"
#include "peers/node_package.h"

namespace {

using test::DevicesTest;

// Feeds sample licence swipes to nvx::ParseIdTracks and nvx::StoreLicenceFields and compares the
// outcome with a second parser or with fixed texts. The first call turns a swipe into a record of
// 246 characters with the tracks at fixed places, the second spreads that record over the request
// fields by tag. For the comparison the swipes go to a file, Node reads it and answers with one
// JSON line per swipe, and the fields are matched pair by pair. The last two tests stop at the
// record itself.
const std::string kPeerDir = std::string(NVX_PEERS_DIR) + "/aamva";
// The position is the field number: CIT is field 0 and EYE field 13. Ours reads back the first
// fourteen, so the two XXX entries never reach its map.
const char* const kTags[] = {"CIT", "ADD", "CMN", "STE", "DLN", "CLA", "DOB", "EXP",
                             "ZIP", "SEX", "HGT", "WGT", "HAI", "EYE", "XXX", "XXX"};

int Shell(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The peer's JSON lines: flat objects of texts.
std::vector<std::map<std::string, std::string>> ParseJsonLines(const std::string& text) {
    std::vector<std::map<std::string, std::string>> out;
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        std::map<std::string, std::string> m;
        const std::string l = text.substr(line, end - line);
        size_t i = 0;
        auto readString = [&](std::string& s) {
            // Jumping to the next quote passes over braces, colons and commas, so keys and values
            // simply alternate. That holds only while every value is a quoted text; a bare number
            // would be skipped and shift the pairs.
            i = l.find('"', i);
            if (i == std::string::npos) return false;
            for (++i; i < l.size() && l[i] != '"'; ++i) {
                if (l[i] == '\\' && i + 1 < l.size()) ++i;
                s += l[i];
            }
            ++i;
            return true;
        };
        for (;;) {
            std::string k, v;
            if (!readString(k) || !readString(v)) break;
            m[k] = v;
        }
        out.push_back(m);
        line = end + 1;
    }
    return out;
}

class IdTracks : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to start
        // Node without the package.
        ASSERT_EQ(peers::MissingNodePackage(kPeerDir, "aamva"), "");
        std::string cells;
        for (const char* tag : kTags) cells += std::string(tag) + " ";
        nvx::ProcStore(cells, nvx::FieldTagCells);
        nvx::ProcStoreNum(3, nvx::PaymentType);
        nvx::ProcStoreNum(15, nvx::FieldCount);
        nvx::ProcStoreNum(-1, nvx::AccountField);
        nvx::ProcStoreNum(-1, nvx::AmountField);
    }
    // Our parse: the record, then the fields by tag.
    std::map<std::string, std::string> Ours(const std::string& swipe, int32_t& next) {
        nvx::ClearFieldSlots();
        std::string record = swipe;
        nvx::ParseIdTracks(record);
        EXPECT_EQ(record.size(), 246u);
        next = 0;
        nvx::StoreLicenceFields(record.substr(1), next);
        std::map<std::string, std::string> m;
        for (int i = 0; i < 14; ++i) m[kTags[i]] = nvx::GetField(i);
        return m;
    }
};

// Builds track 3 by index: the postal code from 3, the class at 14 and 15, the tail from 30.
// resize both fills with blanks and cuts, so a postal code over eleven characters loses its end.
std::string Track3(const std::string& postal, const std::string& klass, const std::string& tail) {
    std::string t = "%!9" + postal;
    t.resize(14, ' ');
    t += klass;
    t.resize(16 + 14, ' ');
    return t + tail + "?";
}

TEST_F(IdTracks, OurSplitAgreesWithTheAamvaParser) {
    const std::string swipes[] = {
        "%TXAUSTIN^SMITH$JANE$ANN^500 ELM ST APT 2^?;63601512345678=270319751231?" + Track3("787010000", "C ", "2509140BLKBRO"),
        "%NYNEW YORK^ADAMS$ZOE^1 PARK AVE^?;636001987654321=300120010704?" + Track3("10001", "D ", "1600150BLNGRN"),
        "%WAOLYMPIA^LEE$KIM^22 BAY RD^?;6360451234567=261119900228?" + Track3("98501", "CM", "1511200BRNHAZ"),
    };
    std::string input;
    for (const std::string& s : swipes) input += s + "\n";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Node reads it.
    std::ofstream(dir_.file("tracks.txt"), std::ios::binary) << input;
    ASSERT_EQ(Shell("node '" + kPeerDir + "/peer.js' < '" + dir_.file("tracks.txt") + "' > '" + dir_.file("peer.txt") + "'"), 0);
    const auto theirs = ParseJsonLines(platform::ReadWholeFile(dir_.file("peer.txt")).value_or(""));
    ASSERT_EQ(theirs.size(), std::size(swipes));
    for (size_t i = 0; i < theirs.size(); ++i) {
        int32_t next = 0;
        const auto ours = Ours(swipes[i], next);
        const auto& t = theirs[i];
        const std::string& b = t.at("birthday");
        // Cuts trailing blanks; if there is nothing else, npos + 1 wraps to 0 and the text is
        // empty.
        const std::string trimmedPostal = t.at("postal").substr(0, t.at("postal").find_last_not_of(' ') + 1);
        EXPECT_EQ(ours.at("STE"), t.at("state")) << i;
        EXPECT_EQ(ours.at("CIT"), t.at("city")) << i;
        EXPECT_EQ(ours.at("CMN"), t.at("name")) << i;
        EXPECT_EQ(ours.at("ADD"), t.at("address")) << i;
        EXPECT_EQ(ours.at("DLN"), t.at("dl")) << i;
        EXPECT_EQ(ours.at("EXP"), t.at("expiry")) << i;
        // The peer gives year, month, day: 19751231 becomes 12-31-1975.
        EXPECT_EQ(ours.at("DOB"), b.substr(4, 2) + "-" + b.substr(6, 2) + "-" + b.substr(0, 4)) << i;
        EXPECT_EQ(ours.at("ZIP"), trimmedPostal) << i;
        EXPECT_EQ(ours.at("CLA"), t.at("class")) << i;
        EXPECT_EQ(ours.at("HGT"), t.at("height")) << i;
        EXPECT_EQ(ours.at("WGT"), t.at("weight")) << i;
        EXPECT_EQ(ours.at("HAI"), t.at("hair")) << i;
        EXPECT_EQ(ours.at("EYE"), t.at("eyes")) << i;
        EXPECT_EQ(next, 13) << "the last field the card filled";
    }
}

TEST_F(IdTracks, CaliforniaLicenceDigitsBecomeALetter) {
    int32_t next = 0;
    const auto ours =
        Ours("%CAHOLLYWOOD^DOE$JOHN$Q^1 MAIN ST^?;636014012345678=251219800115?" + Track3("90028", "C ", "1510180BRNBLU"), next);
    // The digits after the issuer number 636014 are 012345678: 01 becomes A, the first letter, and
    // 2345678 stays.
    EXPECT_EQ(ours.at("DLN"), "A2345678");
}

TEST_F(IdTracks, ExpiryZerosReadAsDecember2099) {
    int32_t next = 0;
    const auto ours = Ours("%TXAUSTIN^SMITH$JANE^5 ELM ST^?;63601512345678=000019751231?" + Track3("78701", "C ", ""), next);
    EXPECT_EQ(ours.at("EXP"), "9912");
}

TEST_F(IdTracks, RecordPositions) {
    struct {
        const char* name;
        std::string swipe;
        // Counted from 1. A record of 246 leaves 103 characters from 144 on, the blanks expected
        // where track 3 is absent.
        size_t position;
        std::string expected;
    } cases[] = {
        {"track 3 with %!", "%TXA^B^C^?;6360151=27031975?%!9787", 144, "%!9787"},
        {"no track 3", "%TXA^B^C^?;6360151=27031975?", 144, std::string(103, ' ')},
        {"track 2 at 104", "%TXA^B^C^?;6360151=27031975?", 104, ";6360151=27031975?"},
        {"control characters", "%TX\tA^B^C^?;63601\n51=27031975?", 4, " A^B^C^"},
    };
    for (const auto& c : cases) {
        std::string rec = c.swipe;
        nvx::ParseIdTracks(rec);
        EXPECT_EQ(rec.substr(c.position - 1, c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(rec[102], '?') << c.name;
    }
}

TEST_F(IdTracks, TheOlderIssuerLayoutIsRewritten) {
    auto pad = [](std::string s, size_t n) {
        s.resize(n, ' ');
        return s;
    };
    // Track 1: "%", one character, then name parts, address and city at
    // their old fixed places.
    const std::string track1 = "%X" + pad("SMITH", 29) + pad("JANE", 29) + pad("5 ELM ST", 29) + pad("AUSTIN", 13);
    // Track 3: T3[2-3] class, [6-9] expiry, [10-11] state, [12-20] postal,
    // [21] sex, [22-27] weight and hair, [28-33] height and eyes,
    // [34-43] restrictions, [63-91] second address line.
    std::string t3 = pad("%CM  2612TX787010000M180BRN510BLU", 62) + pad("SUITE 9", 29);
    // Track 1 is 2 + 3 * 29 + 13 = 102 characters long, which puts the question mark at index 102
    // and track 2 at index 103, the places RecordPositions checks.
    std::string rec = track1 + "?;60064612345678=270319751231?" + t3;
    nvx::ParseIdTracks(rec);
    EXPECT_EQ(rec.substr(104, 6), "636014");
    // The state comes from track 3, places 10 and 11, and SUITE 9 from place 63 on.
    EXPECT_EQ(rec.substr(1, 40), "TXAUSTIN^SMITH$JANE^5 ELM ST$SUITE 9^?  ");
    EXPECT_EQ(rec.substr(144, 42), "  787010000  CM" + std::string(10, ' ') + "2612M510BLU180BRN");
}

}  // namespace
