// The builder and parser through IsoMessageField, on definition files.
#include <fstream>
#include <map>
#include <vector>

#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "setup/iso8583_test_support.h"

namespace {

using test::Hex;

// Registers definition letter T at index 0 before each test. The Put, Get and Convert calls that
// pass no index work on that definition, so a test needing another one registers it over index 0
// or at another index that it then passes along.
class IsoMessage : public test::IsoTest {
  protected:
    void SetUp() override {
        IsoTest::SetUp();
        Use(0, "T");
    }
};

// Writing and reading number the message type differently: Put with field 1 stores the type, Get
// with field 0 returns it, and Get with field 1 returns the secondary bitmap.
TEST_F(IsoMessage, WritingTheTypeIntoAnEmptyMessageGivesAZeroBitmap) {
    std::string msg;
    Put(msg, 1, "0200");
    EXPECT_EQ(msg, "0200" + std::string(16, '0'));
    Put(msg, 3, "000000");
    Put(msg, 4, "1000");
    // The working form spells the bitmap as 16 hex digits with field 1 as the highest bit, so
    // fields 3 and 4 give binary 0011, the leading 3. The amount 1000 is filled with zeros on the
    // left to twelve digits.
    EXPECT_EQ(msg,
              "0200"
              "3000000000000000"
              "000000"
              "000000001000");
    EXPECT_EQ(Get(msg, 0), "0200");
    EXPECT_EQ(Get(msg, 3), "000000");
    EXPECT_EQ(Get(msg, 4), "000000001000");
    EXPECT_EQ(Get(msg, 2), "");
}

TEST_F(IsoMessage, CardNumberGoesOutAsAsciiCountAndDigits) {
    std::string msg;
    Put(msg, 1, "0200");
    Put(msg, 2, "4111111111111111");
    EXPECT_EQ(msg,
              "0200"
              "4000000000000000"
              "16"
              "4111111111111111");
    const std::string wire = Convert(msg, nvx::kIsoToWire);
    // On the wire the type and bitmap are packed two digits to a byte, 2 + 8 bytes, while the
    // count 16 and the card digits stay one character each.
    EXPECT_EQ(wire, test::Unhex("0200"
                                "4000000000000000") +
                        "164111111111111111");
    EXPECT_EQ(Convert(wire, nvx::kIsoFromWire), msg);
}

TEST_F(IsoMessage, FieldAbove64AddsTheSecondaryBitmap) {
    std::string msg;
    Put(msg, 1, "0800");
    Put(msg, 3, "990000");
    Put(msg, 70, "301");
    // Field 70 is bit 70 - 64 = 6 of the second bitmap, hence 04. Bit 1 of the first bitmap
    // announces that second one, so with field 3 the first digit is binary 1010, an A. The second
    // bitmap stands directly behind the first, ahead of all field data.
    EXPECT_EQ(msg,
              "0800"
              "A000000000000000"
              "0400000000000000"
              "990000"
              "301");
    EXPECT_EQ(Get(msg, 1), "0400000000000000");
    EXPECT_EQ(Get(msg, 70), "301");
    // A field written later below 64 goes before field 70.
    Put(msg, 39, "00");
    // Field 39 is the third bit of the tenth hex digit (9 * 4 + 3), which turns that digit into 2.
    EXPECT_EQ(msg,
              "0800"
              "A000000002000000"
              "0400000000000000"
              "990000"
              "00"
              "301");
    EXPECT_EQ(Get(msg, 70), "301");
}

TEST_F(IsoMessage, RewritingAFieldReplacesItAndKeepsTheOthers) {
    std::string msg;
    Put(msg, 1, "0200");
    Put(msg, 2, "4111111111111111");
    Put(msg, 3, "000000");
    Put(msg, 39, "00");
    Put(msg, 2, "5500000000000004");
    Put(msg, 3, "200000");
    EXPECT_EQ(Get(msg, 2), "5500000000000004");
    EXPECT_EQ(Get(msg, 3), "200000");
    EXPECT_EQ(Get(msg, 39), "00");
    // Rewriting the type of a filled message must replace only the four leading digits; the bitmap
    // checked below still shows fields 2, 3 and 39.
    Put(msg, 1, "0210");
    EXPECT_EQ(Get(msg, 0), "0210");
    EXPECT_EQ(msg.substr(4, 16), "6000000002000000");
}

TEST_F(IsoMessage, FieldWritesFollowTheirFormats) {
    struct Case {
        int field;
        std::string in;
        std::string stored;  // the field's working text in the message
        std::string read;
    };
    // Numeric fields drop the sign, fill with zeros on the left and keep the last digits when too
    // long. Text fields fill with blanks on the right and keep the first characters. Track data
    // stores = as D, and an odd length gets a closing F that the count includes: 21 characters
    // become 22, and the F is still there on reading.
    const Case cases[] = {
        {3, "-250", "000250", "000250"},
        {4, "1234567890123456", "567890123456", "567890123456"},
        {39, "0", "0 ", "0 "},
        {39, "051", "05", "05"},
        {35, "4111111111111111=2512101", "244111111111111111D2512101", "4111111111111111=2512101"},
        {35, "4111111111111111=2512", "224111111111111111D2512F", "4111111111111111=2512F"},
    };
    for (const Case& c : cases) {
        std::string msg;
        Put(msg, 1, "0100");
        Put(msg, c.field, c.in);
        // Offset 20 skips the four type digits and one 16-digit bitmap. This holds only while the
        // cases use fields up to 64, since a higher one would insert a second bitmap.
        EXPECT_EQ(msg.substr(20), c.stored) << c.field << " " << c.in;
        EXPECT_EQ(Get(msg, c.field), c.read) << c.field << " " << c.in;
    }
}

TEST_F(IsoMessage, UndefinedFieldsAreNeitherWrittenNorRead) {
    std::string msg;
    Put(msg, 1, "0200");
    const std::string before = msg;
    Put(msg, 5, "123");
    // Fields 129 and 200 lie beyond the 128 bits of both bitmaps, whereas 5 is within range but
    // has no definition. All three must leave even the bitmap untouched.
    Put(msg, 129, "1");
    Put(msg, 200, "1");
    EXPECT_EQ(msg, before);
    EXPECT_EQ(Get(msg, 5), "");
    EXPECT_EQ(Get(msg, 200), "");
}

TEST_F(IsoMessage, SignedFieldsReadWithMinusOrZero) {
    Use(1, "A");
    struct Case {
        std::string in, stored, read;
    };
    // The stored sign is a leading letter, C for minus and D otherwise, before twelve digits.
    // Reading turns C into a minus and D into a zero, so the result is 13 characters either way.
    // Input that already starts with C is stored unchanged.
    const Case cases[] = {
        {"-1000", "C000000001000", "-000000001000"},
        {"1000", "D000000001000", "0000000001000"},
        {"C000000000005", "C000000000005", "-000000000005"},
    };
    for (const Case& c : cases) {
        std::string msg;
        Put(msg, 1, "0200", 1);
        Put(msg, 13, c.in, 1);
        EXPECT_EQ(msg.substr(20), c.stored);
        EXPECT_EQ(Get(msg, 13, 1), c.read);
    }
}

TEST_F(IsoMessage, BlankIndexUsesTheLetterOfIndexFour) {
    std::string msg;
    Put(msg, 1, "0200", 7);
    EXPECT_EQ(msg, "");  // no letter at 7 nor at 4: no definition, nothing written
    Use(4, "T");
    Put(msg, 1, "0200", 7);
    EXPECT_EQ(msg, "0200" + std::string(16, '0'));
    // The fallback happens at lookup only: place 7 of the twelve stays blank in the table after
    // index 4 has served it.
    EXPECT_EQ(nvx::IsoLetterTable(), "T   T       ");
}

TEST_F(IsoMessage, ADefinitionIsReadOnceAndEachRegistrationIsLogged) {
    const std::string compiled = nvx::IsoCompiledDefinition("T");
    ASSERT_FALSE(compiled.empty());
    // Overwrites the file after the fixture has already registered T. If the second registration
    // read the file again, the compiled text would differ from the one kept above.
    std::ofstream(dir.file("ISO8583T.TXT")) << "-1,MTI,a9\n";
    Use(3, "T");
    EXPECT_EQ(nvx::IsoCompiledDefinition("T"), compiled);
    EXPECT_NE(LogText().find("isotype: 3|T  T        "), std::string::npos) << LogText();
    std::string msg, v;
    // The log line expected above has a blank after its colon, the one expected below has T there;
    // this call through the definition comes between the two registrations.
    nvx::IsoMessageField(0, 0, msg, v);
    Use(5, "R");
    EXPECT_NE(LogText().find("isotype:T 5|T  T R      "), std::string::npos) << LogText();
}

// The letter is entered in the table although no definition backs it. Conversions then hand the
// message back unchanged, reads give an empty text even for the type, and writes are dropped.
TEST_F(IsoMessage, MissingDefinitionCopiesConversionsAndReadsEmpty) {
    Use(2, "Q");
    EXPECT_EQ(nvx::IsoLetterTable().substr(2, 1), "Q");
    std::string msg = "0200ABC";
    EXPECT_EQ(Convert(msg, nvx::kIsoToWire, 2), msg);
    EXPECT_EQ(Convert(msg, nvx::kIsoFromWire, 2), msg);
    EXPECT_EQ(Get(msg, 0, 2), "");
    Put(msg, 3, "1", 2);
    EXPECT_EQ(msg, "0200ABC");
}

TEST_F(IsoMessage, PrintableHostTakesTheWorkingForm) {
    // The bitmaps are declared b16 here, against b8 in the G definition further down, and the
    // conversions in both directions leave the message as it is.
    std::ofstream(dir.file("ISO8583P.TXT")) << "-1,MTI,n4\n0,Bitmap,b16\n1,Bitmap,b16\n2,PAN,ll\n";
    Use(6, "P");
    std::string msg;
    Put(msg, 1, "0200", 6);
    Put(msg, 2, "4111111111111111", 6);
    EXPECT_EQ(Get(msg, 2, 6), "4111111111111111");
    EXPECT_EQ(Convert(msg, nvx::kIsoToWire, 6), msg);
    EXPECT_EQ(Convert(msg, nvx::kIsoFromWire, 6), msg);
}

// The 0200 of a card sale under the reference definition, with a field
// above 64.
const std::vector<std::pair<int, std::string>> kSale = {
    {2, "4111111111111111"},
    {3, "000000"},
    {4, "000000001000"},
    {7, "1213081530"},
    {11, "000123"},
    {12, "081530"},
    {13, "1213"},
    {22, "021"},
    {25, "00"},
    {35, "4111111111111111=25121011234567890"},
    {37, "REF000000001"},
    {41, "TERM0001"},
    {42, "MERCHANT0000001"},
    {49, "978"},
    {102, "ACCOUNT-1"},
};

TEST_F(IsoMessage, FieldsReadInAnyOrderGiveWhatTheyGiveInOrder) {
    Use(0, "R");
    // Writes in any order build the same message.
    std::string built;
    Put(built, 1, "0200");
    for (const auto& [f, v] : kSale) Put(built, f, v);
    std::vector<std::vector<size_t>> orders(3);
    for (size_t i = 0; i < kSale.size(); ++i) {
        orders[0].push_back(kSale.size() - 1 - i);                      // backwards
        // Visits every entry once because 7 and the 15 entries of kSale share no factor: 0, 7, 14,
        // 6 and so on. With a table size divisible by 7 most entries would be skipped.
        orders[1].push_back((i * 7) % kSale.size());                    // scattered
        orders[2].push_back(i % 2 ? i / 2 : kSale.size() - 1 - i / 2);  // from both ends
    }
    for (const auto& order : orders) {
        std::string msg;
        Put(msg, 1, "0200");
        for (size_t i : order) {
            Put(msg, kSale[i].first, kSale[i].second);
            // A read between writes sees the field just written.
            EXPECT_EQ(Get(msg, kSale[i].first), kSale[i].second);
        }
        // Orders that write field 102 early have to insert the later fields in front of it, and
        // still must end in the same bytes.
        EXPECT_EQ(msg, built);
    }
    std::map<int, std::string> inOrder;
    for (int f = 0; f <= 128; ++f) inOrder[f] = Get(built, f);
    // Checks the in-order reads against the written values first, so that the comparisons below
    // rest on a correct reference.
    for (const auto& [f, v] : kSale) EXPECT_EQ(inOrder[f], v) << f;
    for (const auto& order : orders) {
        for (size_t i : order) {
            const int f = kSale[i].first;
            // Each field twice, and a field that is absent between them.
            EXPECT_EQ(Get(built, f), inOrder[f]) << f;
            // The neighbour may also be present, as field 2 is for 3, or be the secondary bitmap
            // for 2; comparing with the in-order read covers each case.
            EXPECT_EQ(Get(built, f - 1), inOrder[f - 1]) << f - 1;
            EXPECT_EQ(Get(built, f), inOrder[f]) << f;
        }
    }
    // The message as the host gets it and back reads the same, in any order.
    const std::string back = Convert(Convert(built, nvx::kIsoToWire), nvx::kIsoFromWire);
    for (size_t i : orders[1]) EXPECT_EQ(Get(back, kSale[i].first), kSale[i].second);
}

TEST_F(IsoMessage, AnEmptyVariableFieldIsLeftOut) {
    Use(0, "R");
    std::string msg;
    Put(msg, 1, "0200");
    Put(msg, 3, "000000");
    const std::string before = msg;
    // Never written: the bit stays clear and no empty count goes out.
    for (int f : {2, 35, 48, 102}) {
        Put(msg, f, "");
        EXPECT_EQ(msg, before) << f;
    }
    // Written and then emptied: the field goes again, with its bit.
    Put(msg, 2, "4111111111111111");
    Put(msg, 102, "ACCOUNT-1");
    Put(msg, 2, "");
    Put(msg, 102, "");
    EXPECT_EQ(Get(msg, 2), "");
    EXPECT_EQ(Get(msg, 3), "000000");
    // Emptying field 102 clears its bit but does not take the secondary bitmap out again: bit 1
    // stays set, giving A with field 3, and sixteen zeros follow.
    EXPECT_EQ(msg.substr(0, 20), "0200A000000000000000");
    EXPECT_EQ(Get(msg, 1), std::string(16, '0'));
    const std::string wire = Convert(msg, nvx::kIsoToWire);
    EXPECT_EQ(Convert(wire, nvx::kIsoFromWire), msg);
}

TEST_F(IsoMessage, FieldTracesMaskCardNumbers) {
    std::string msg;
    Put(msg, 1, "0200");
    Put(msg, 2, "4111111111111111");
    Get(msg, 2);
    const std::string log = LogText();
    // Proves that the field was traced at all; without this, an empty log would pass the masking
    // check below.
    EXPECT_NE(log.find("Field: 2|"), std::string::npos) << log;
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
}

}  // namespace

namespace {

// The message table and the character tables of a small data set.
class IsoWithMessages : public test::IsoTest {
  protected:
    void SetUp() override {
        IsoTest::SetUp();
        // Text 440 starts with four blanks and 441 with two, the columns where the currency symbol
        // is expected later.
        std::ofstream(dir.file("NVX.MSG"))
            << "440,\"    #########.##\"\n441,\"  #####.##\"\n503,\"CHR\"\n";
        nvx::ProcStore(std::string("NVX."), nvx::FilePrefix);
        nvx::MessageText(0);
        // Outward: letters move up by one; inward: back down.
        std::string tables(512, '\0');
        // The first 256 bytes serve the outward direction, the second 256 the inward one. Both
        // wrap at the ends, 255 to 0 and 0 to 255, so each half undoes the other.
        for (int i = 0; i < 256; ++i) {
            tables[static_cast<size_t>(i)] = static_cast<char>(i + 1);
            tables[static_cast<size_t>(256 + i)] = static_cast<char>(i - 1);
        }
        std::ofstream(dir.file("NVX.CHR"), std::ios::binary) << tables;
    }
};

TEST_F(IsoWithMessages, CurrencyCodesSetTheCurrencyText) {
    struct Case {
        std::string code, slot, m440, m441;
    };
    // Known numeric codes map to a symbol, and a code in letters is used as given. Text 440 has
    // room for the whole symbol, 441 takes its first two characters, so EUR shows as EU. An empty
    // code or 124 leaves the slot empty and the blanks in place.
    const Case cases[] = {
        {"978", "EUR ", "EUR #########.##", "EU#####.##"},
        {"280", "DM ", "DM  #########.##", "DM#####.##"},
        {"CHF", "CHF ", "CHF #########.##", "CH#####.##"},
        {"", "", "    #########.##", "  #####.##"},
        {"124", "", "    #########.##", "  #####.##"},
    };
    for (const Case& c : cases) {
        // Each case needs freshly loaded texts, or the empty code would meet the CHF left by the
        // case before it.
        nvx::ResetEngineForTests();
        SetUp();
        nvx::SetCurrencySymbol(c.code);
        EXPECT_EQ(nvx::ProcFetch(nvx::CurrencyText), c.slot) << c.code;
        EXPECT_EQ(nvx::MessageText(440), c.m440) << c.code;
        EXPECT_EQ(nvx::MessageText(441), c.m441) << c.code;
    }
}

TEST_F(IsoWithMessages, LetterGTranslatesTextThroughTheTableFile) {
    std::ofstream(dir.file("ISO8583G.TXT")) << "-1,MTI,n4\n0,B,b8\n41,TID,a4\n44,Resp,a2\n";
    Use(1, "G");
    std::string msg;
    Put(msg, 1, "0200", 1);
    Put(msg, 41, "ABCD", 1);
    Put(msg, 44, "OK", 1);
    const std::string wire = Convert(msg, nvx::kIsoToWire, 1);
    // Offset 10 skips the packed type and bitmap, 2 + 8 bytes. Field 41 is translated from ABCD to
    // BCDE, while field 44 goes out as OK, untranslated.
    EXPECT_EQ(wire.substr(10), "BCDEOK");
    EXPECT_EQ(Convert(wire, nvx::kIsoFromWire, 1), msg);
}

}  // namespace

namespace {

class IsoBadDefinition : public test::IsoTest {};

TEST_F(IsoBadDefinition, LinesThatMoveTheFieldsAfterThemAreLogged) {
    struct Case {
        const char* letter;
        const char* lines;
        const char* logged;  // after the file's path; empty: nothing logged
    };
    // Line numbers count from 1, and a line of spaces counts as blank like an empty one. The last
    // case has its values in quotes, which is accepted without a log entry.
    const Case cases[] = {
        {"K", "-1,MTI,n4\n0,B,b8\n\n2,PAN,ll\n", "ISO8583K.TXT line 3: blank line"},
        {"L", "-1,MTI,n4\n0,B,b8\n   \n2,PAN,ll\n", "ISO8583L.TXT line 3: blank line"},
        {"M", "-1,MTI,n4\n0,B,b8\n0,B,b8\n2,PAN,ll\n", "ISO8583M.TXT line 3: field 0 repeated"},
        {"N", "-1,MTI,n4\n0,B,b8\n3,,n6\n2,PAN,ll\n",
         "ISO8583N.TXT line 4: field 2 out of order after field 3"},
        {"O", "\"-1\",\"MTI\",\"n4\"\n\"0\",\"B\",\"b8\"\n\"2\",\"PAN\",\"ll\"\n", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::ofstream(dir.file(std::string("ISO8583") + c.letter + ".TXT")) << c.lines;
        // The letter table has twelve places, so the remainder keeps the index in range if more
        // cases are added.
        Use(index++ % 12, c.letter);
        const std::string log = LogText();
        const std::string file = std::string("ISO8583") + c.letter + ".TXT line";
        if (*c.logged) {
            EXPECT_NE(log.find(dir.path() + "/" + c.logged), std::string::npos) << c.letter << log;
        } else {
            EXPECT_EQ(log.find(file), std::string::npos) << c.letter << log;
        }
    }
}

TEST_F(IsoBadDefinition, BadLinesLeaveTheirFieldsUndefinedAndTheRequestAlone) {
    // A code of a word and digits, a blank line and a line beyond field 128.
    std::ofstream(dir.file("ISO8583B.TXT"))
        << "-1,MTI,n4\n0,B,b8\n2,PAN,ans19\n3,,n6\n\n4,,n12\n200,,a5\n";
    std::string request = "\"C1\",\"4111111111111111\"";
    nvx::ProcStore(request, nvx::RequestText);
    // The request text and this field are stored before the definition is loaded, so the checks
    // after it show that reading the file's lines leaves the current request alone.
    nvx::PutField("1000", 1);
    Use(0, "B");
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), request);
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestField0 + 1), "1000");
    std::string msg;
    Put(msg, 1, "0200");
    Put(msg, 2, "4111111111111111");
    Put(msg, 3, "1");
    // Only bit 3 is set: the ans19 line left field 2 undefined, so its write was dropped, while
    // field 3 works despite its empty name.
    EXPECT_EQ(msg,
              "0200"
              "2000000000000000"
              "000001");
    // The blank line took a place: the line of field 4 landed further on.
    Put(msg, 4, "5");
    EXPECT_EQ(msg,
              "0200"
              "2000000000000000"
              "000001");
    // The n12 format of field 4 took effect at field 8, as the twelve-digit result shows.
    Put(msg, 8, "5");
    EXPECT_EQ(Get(msg, 8), "000000000005");
    // Ten matches the places -1 to 8 at one character each; the line for field 200 adds nothing.
    EXPECT_EQ(nvx::IsoCompiledDefinition("B").size(), 10u);
}

}  // namespace
