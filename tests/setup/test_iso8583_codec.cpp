// The codec on its own: every format code through the wire form and back,
// the character translation of the letters G, H and I, and replies from
// outside that do not match their definition.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "setup/iso8583_codec.h"
#include "core/companion_files.h"
#include "setup/iso8583_test_support.h"

namespace {

using nvx::IsoApplyField;
using nvx::IsoCodecHooks;
using test::Hex;
using test::Unhex;

std::string Compile(const std::vector<std::string>& lines) {
    return nvx::IsoCompileDefinition(lines);
}

// Every format code, numbered as in the fixture of all codes.
const std::vector<std::string> kAllCodes = {
    "-1,MTI,n4", "0,B,b8", "1,B,b8",  "2,,eee",  "3,,ll",  "4,,lll", "5,,zz",   "6,,ss",
    "7,,ZZ",     "8,,SS",  "9,,LL",   "10,,LLL", "11,,n6", "12,,n5", "13,,N12", "14,,N5",
    "41,,a8",    "44,,a5", "60,,lll", "70,,n3",  "90,,N1", "128,,b8"};

struct Codec {
    std::string compiled;
    char letter;
    IsoCodecHooks hooks;
    void Put(std::string& m, int f, std::string v) {
        IsoApplyField(compiled, letter, -f, m, v, hooks);
    }
    std::string Get(std::string m, int f) {
        std::string v;
        IsoApplyField(compiled, letter, f, m, v, hooks);
        return v;
    }
    std::string Conv(std::string m, int op) {
        std::string v;
        IsoApplyField(compiled, letter, op, m, v, hooks);
        return v;
    }
};

TEST(IsoCodec, FormatCodesCompile) {
    struct Case {
        const char* code;
        int value;
    };
    const Case cases[] = {{"eee", -1},   {"ll", -2},   {"lll", -3}, {"zz", -4},   {"ss", -5},
                          {"ZZ", -6},    {"SS", -7},   {"LL", -8},  {"LLL", -9},  {"n4", 132},
                          {"N12", 208},  {"a8", 8},    {"b16", 16}, {"n68", 196}, {"N49", 245},
                          {"a127", 127}, {"ans25", 0}, {"a128", 0}, {"n69", 0},   {"N50", 0},
                          {"", 0},       {"L", 0},     {"a-5", 0},  {"Ll", 0}};
    for (const Case& c : cases) EXPECT_EQ(nvx::IsoCompileFormatCode(c.code), c.value) << c.code;
}

TEST(IsoCodec, DefinitionLinesCompileOneCharacterPerField) {
    const std::string compiled = Compile({"\"-1\",\"MTI\",\"n4\"", "0,B,b8", "2,PAN,ll", "4,,n12"});
    ASSERT_EQ(compiled.size(), 6u);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, -1), 132);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 0), 8);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 1), 0);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 2), -2);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 3), 0);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 4), 140);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 5), 0);
    EXPECT_EQ(nvx::IsoFieldFormat(compiled, 500), 0);
    // A repeated line still takes a place: later fields are one place off.
    const std::string shifted = Compile({"-1,,n4", "0,,b8", "0,,b8", "2,,ll"});
    EXPECT_EQ(nvx::IsoFieldFormat(shifted, 1), 8);
    // A line beyond field 128 is dropped; a bad code leaves its field undefined.
    const std::string bad = Compile({"-1,,n4", "0,,b8", "1,,x", "999999,,a5"});
    EXPECT_EQ(bad.size(), 3u);
    EXPECT_EQ(nvx::IsoFieldFormat(bad, 1), 0);
    // Field numbers far below -1 do not make the compiled text grow without end.
    const std::string wide = Compile({"-2147483648,,a1", "128,,a2", "-5,,a3", "128,,a4"});
    EXPECT_LE(wide.size(), 130u);
    EXPECT_EQ(nvx::IsoFieldFormat(wide, -1), 1);
}

// Values for every code, including odd-length packed digits and signs.
struct RoundTrip {
    int field;
    std::string value;  // written
    std::string read;   // read back after 998 and 997
};
const RoundTrip kRoundTrips[] = {
    {2, "12345", "012345"},  // eee: an odd count gets a leading 0 nibble
    {3, "HELLO WORLD", "HELLO WORLD"},
    {4, "Free text of a three-digit count", "Free text of a three-digit count"},
    {5, "4111111111111111=2512", "4111111111111111=2512F"},
    {6, "ABCDEF012", "ABCDEF012F"},
    {7, "4111111111111111=251210", "4111111111111111=251210"},  // ZZ: odd digit count
    {8, "0102A", "0102AF"},
    {9, "Short", "Short"},
    {10, std::string(120, 'x'), std::string(120, 'x')},
    {11, "123", "000123"},
    {12, "98765", "98765"},
    {13, "-4500", "-000000004500"},
    {14, "77", "000077"},
    {41, "TERM01", "TERM01  "},
    {44, "ABCDEFG", "ABCDE"},
    {70, "1", "001"},
    {90, "-7", "-7"},
    {128, "MACBYTES", "MACBYTES"},
};

IsoCodecHooks ShiftHooks();

TEST(IsoCodec, EveryFormatCodeSurvivesTheWireForm) {
    for (const char letter : {'A', 'G', 'H', 'I'}) {
        SCOPED_TRACE(std::string("letter ") + letter);
        Codec c{Compile(kAllCodes), letter, ShiftHooks()};
        for (const char* type : {"0200", "0100"}) {
            std::string msg;
            c.Put(msg, 1, type);
            for (const RoundTrip& r : kRoundTrips) c.Put(msg, r.field, r.value);
            ASSERT_EQ(c.Get(msg, 1).size(), 16u) << "secondary bitmap";
            const std::string wire = c.Conv(msg, nvx::kIsoToWire);
            EXPECT_EQ(Hex(wire.substr(0, 2)), type);
            const std::string back = c.Conv(wire, nvx::kIsoFromWire);
            EXPECT_EQ(c.Get(back, 0), type);
            for (const RoundTrip& r : kRoundTrips) {
                // An odd "eee" count gets its pad nibble at the end for the
                // translating letters, in front for the others.
                const bool trailingPad = r.field == 2 && letter != 'A';
                EXPECT_EQ(c.Get(back, r.field), trailingPad ? "12345F" : r.read)
                    << "field " << r.field;
            }
            // Once through, the working form is stable.
            EXPECT_EQ(c.Conv(c.Conv(back, nvx::kIsoToWire), nvx::kIsoFromWire), back);
        }
    }
}

// Each variable kind of the fixture of all codes at the most its length
// prefix carries, and one character past it.
TEST(IsoCodec, VariableFieldsAtTheirLimitRoundTripAndPastItAreRefused) {
    struct Case {
        int field;
        size_t limit;  // characters that still fit
    };
    const Case cases[] = {
        {2, 998},   // eee: whole bytes come back, so an odd count grows by one
        {3, 99},    // ll
        {4, 999},   // lll: the three digits as written
        {5, 98},    // zz: an odd count is padded to an even one
        {6, 998},   // ss
        {7, 99},    // ZZ counts digits and keeps an odd count
        {8, 98},    // SS
        {9, 99},    // LL: one packed byte
        {10, 999},  // LLL
    };
    for (const char letter : {'A', 'G'}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(1, letter) + " field " + std::to_string(k.field));
            std::vector<std::string> logged;
            Codec c{Compile(kAllCodes), letter, ShiftHooks()};
            c.hooks.log = [&logged](const std::string& line) { logged.push_back(line); };
            std::string value;
            for (size_t i = 0; i < k.limit; ++i) value += static_cast<char>('0' + i % 10);
            std::string msg;
            c.Put(msg, 1, "0200");
            c.Put(msg, 11, "1");
            c.Put(msg, k.field, value);
            c.Put(msg, 41, "T1");
            const std::string back = c.Conv(c.Conv(msg, nvx::kIsoToWire), nvx::kIsoFromWire);
            EXPECT_EQ(c.Get(back, k.field), value);
            EXPECT_EQ(c.Get(back, 11), "000001");
            EXPECT_EQ(c.Get(back, 41), "T1      ");
            EXPECT_TRUE(logged.empty());
            // One more character is refused: the message stays as it was.
            const std::string kept = msg;
            c.Put(msg, k.field, value + "1");
            EXPECT_EQ(msg, kept);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find("field " + std::to_string(k.field) + ":"), std::string::npos)
                << logged[0];
            std::string fresh;
            c.Put(fresh, 1, "0200");
            const std::string empty = fresh;
            c.Put(fresh, k.field, value + "1");
            EXPECT_EQ(fresh, empty);
        }
    }
}

// A message whose bitmap names fields its text does not hold (a reply cut
// short): a field written behind them is read by them, and every read after
// the write agrees with a walk of the message from scratch.
TEST(IsoCodec, WritesBehindFieldsCutShortReadAsAFreshWalk) {
    struct Case {
        std::string bitmap;  // of the message that holds no field text
        int written;
        std::string value;
    };
    const Case cases[] = {
        {"7000000000000000", 11, "1"},         // eee, ll, lll named, none there
        {"0020000000000000", 41, "TERM0001"},  // field 11 (n6) named, not there
        {"8000000000000000", 70, "301"},       // a secondary bitmap named, not there
        {"0004000000000000", 90, "-5"},        // field 14 (N5)
    };
    for (const Case& k : cases) {
        Codec c{Compile(kAllCodes), 'A', {}};
        std::string msg = "0210" + k.bitmap;
        c.Put(msg, k.written, k.value);
        std::vector<std::string> warm;
        for (int f = 0; f <= 128; ++f) warm.push_back(c.Get(msg, f));
        // Another message in between: the next reads walk this one anew.
        (void)c.Get("0800" + std::string(16, '0'), 3);
        for (int f = 0; f <= 128; ++f)
            EXPECT_EQ(c.Get(msg, f), warm[static_cast<size_t>(f)]) << k.bitmap << " field " << f;
        std::string again = msg;
        c.Put(again, 128, "MACBYTES");
        c.Put(msg, 128, "MACBYTES");
        (void)c.Get("0800" + std::string(16, '0'), 3);
        EXPECT_EQ(c.Get(again, 128), c.Get(msg, 128)) << k.bitmap;
    }
}

TEST(IsoCodec, WireEncodingsOfEachKind) {
    Codec c{Compile(kAllCodes), 'A', {}};
    struct Case {
        int field;
        std::string value;
        std::string wireHex;  // the field's bytes in the wire form
    };
    const Case cases[] = {
        {2, "12345", "303033012345"}, {3, "AB", "30324142"},        {5, "123", "3032123F"},
        {6, "12", "30303112"},        {7, "123", "031230"},         {8, "123", "02123F"},
        {9, "AB", "024142"},          {10, "AB", "00024142"},       {11, "123", "000123"},
        {12, "123", "000123"},        {13, "-5", "43000000000005"}, {70, "7", "0007"},
    };
    for (const Case& k : cases) {
        std::string msg;
        c.Put(msg, 1, "0100");
        c.Put(msg, k.field, k.value);
        const std::string wire = c.Conv(msg, nvx::kIsoToWire);
        const size_t head = 2 + (k.field > 64 ? 16 : 8);
        EXPECT_EQ(Hex(wire.substr(head)), k.wireHex) << k.field;
    }
}

// A translation that shifts letters by one outward and back inward, so a
// test can see what was and what was not translated.
IsoCodecHooks ShiftHooks() {
    IsoCodecHooks h;
    h.translate = [](const std::string& t, int flag) {
        std::string out = t;
        for (char& ch : out) ch = static_cast<char>(ch + (flag ? 1 : -1));
        return out;
    };
    return h;
}

TEST(IsoCodec, TranslationByLetter) {
    const std::vector<std::string> def = {"-1,,n4", "0,,b8", "3,,ll", "13,,N4", "41,,a4", "44,,a4"};
    struct Case {
        char letter;
        std::string wireAfterBitmapHex;
    };
    // field 3 "AB" (ll), field 13 -5 (N4), field 41 "WXYZ", field 44 "TEXT"
    const Case cases[] = {
        {'G',
         "3133"
         "4243"
         "44"
         "0005"
         "58595A5B"
         "54455854"},  // field 44 stays
        {'H',
         "3133"
         "4142"
         "43"
         "0005"
         "5758595A"
         "54455854"},  // only the count digits
        {'I',
         "3133"
         "4243"
         "44"
         "0005"
         "58595A5B"
         "55465955"},
        {'A',
         "3032"
         "4142"
         "43"
         "0005"
         "5758595A"
         "54455854"},
    };
    for (const Case& k : cases) {
        Codec c{Compile(def), k.letter, ShiftHooks()};
        std::string msg;
        c.Put(msg, 1, "0200");
        c.Put(msg, 3, "AB");
        c.Put(msg, 13, "-5");
        c.Put(msg, 41, "WXYZ");
        c.Put(msg, 44, "TEXT");
        const std::string wire = c.Conv(msg, nvx::kIsoToWire);
        EXPECT_EQ(Hex(wire.substr(10)), k.wireAfterBitmapHex) << k.letter;
        EXPECT_EQ(c.Conv(wire, nvx::kIsoFromWire), msg) << k.letter;
    }
}

// A three-digit count is a plain length under every letter, at any size up
// to 999: a count of 128 or more is never taken for a numeric format.
TEST(IsoCodec, ThreeDigitCountsArePlainLengthsUnderEveryLetter) {
    const size_t sizes[] = {127, 128, 200, 999};
    for (const char letter : {'H', 'A', 'G', 'I'}) {
        for (const size_t size : sizes) {
            SCOPED_TRACE(std::string(1, letter) + " " + std::to_string(size));
            Codec c{
                Compile({"-1,,n4", "0,,b8", "11,,n6", "60,,lll", "61,,lll", "62,,a2"}), letter, {}};
            std::string msg;
            c.Put(msg, 1, "0810");
            const std::string big(size, 'Q');
            c.Put(msg, 60, big);
            c.Put(msg, 61, "after");
            c.Put(msg, 62, "OK");
            EXPECT_EQ(c.Get(msg, 60), big);
            EXPECT_EQ(c.Get(msg, 61), "after");
            EXPECT_EQ(c.Get(msg, 62), "OK");
            const std::string back = c.Conv(c.Conv(msg, nvx::kIsoToWire), nvx::kIsoFromWire);
            EXPECT_EQ(back, msg);
        }
    }
}

// A reply whose variable field counts more than the working form can count
// (packed data is counted there in hexadecimal digits, two per byte) is read
// up to that field and no further, and the refusal is logged: its count
// never wraps into a shorter one that would read its data as the fields
// after it.
TEST(IsoCodec, ReceivedFieldsPastTheWorkingCountAreReportedNotMisread) {
    struct Case {
        int field;
        std::string prefix;  // the wire form's count
        size_t bytes;        // data bytes after it
    };
    const Case cases[] = {
        {2, "500", 500},            // eee: 1000 digits
        {6, "999", 999},            // ss: 1998 digits
        {8, Unhex("99"), 99},       // SS: 198 digits for a 2-digit count
        {5, "60", 60},              // zz: 120 digits for a 2-digit count
        {10, Unhex("1000"), 1000},  // LLL: a packed count of 1000 characters
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("field " + std::to_string(k.field));
        std::vector<std::string> logged;
        Codec c{Compile(kAllCodes), 'A', {}};
        c.hooks.log = [&logged](const std::string& line) { logged.push_back(line); };
        std::string bitmap(8, '\0');
        for (int f : {k.field, 11})
            bitmap[static_cast<size_t>(f - 1) / 8] |= static_cast<char>(0x80 >> ((f - 1) % 8));
        // The data looks like further fields: a reader that lost its place
        // would take them for field 11.
        const std::string wire =
            Unhex("0210") + bitmap + k.prefix + std::string(k.bytes, '\x11') + Unhex("123456");
        const std::string back = c.Conv(wire, nvx::kIsoFromWire);
        EXPECT_EQ(c.Get(back, 11), "");
        EXPECT_EQ(c.Get(back, 0), "0210");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("field " + std::to_string(k.field) + ":"), std::string::npos)
            << logged[0];
        EXPECT_NE(logged[0].find("no further"), std::string::npos) << logged[0];
    }
}

// Replies from outside, in the wire form, read field by field.
TEST(IsoCodec, HostileRepliesReadOnlyWhatIsThere) {
    Codec c{Compile(kAllCodes), 'A', {}};
    std::string msg;
    c.Put(msg, 1, "0210");
    c.Put(msg, 3, "APPROVED");
    c.Put(msg, 11, "123456");
    c.Put(msg, 41, "TERM0001");
    c.Put(msg, 70, "301");
    const std::string wire = c.Conv(msg, nvx::kIsoToWire);
    // Every cut of the reply converts without reading past it and keeps the
    // fields that arrived whole.
    for (size_t n = 0; n <= wire.size(); ++n) {
        const std::string cut = wire.substr(0, n);
        const std::string back = c.Conv(cut, nvx::kIsoFromWire);
        for (int f : {0, 1, 3, 11, 41, 70}) (void)c.Get(back, f);
        if (n == wire.size()) {
            EXPECT_EQ(back, msg);
        }
    }
    // A length prefix larger than what follows takes what is there.
    std::string longPrefix = Unhex(
                                 "0210"
                                 "2000000000000000") +
                             "99ABC";
    std::string back = c.Conv(longPrefix, nvx::kIsoFromWire);
    EXPECT_EQ(c.Get(back, 3), "ABC");
    // A negative or non-numeric prefix carries no data.
    for (const char* prefix : {"-5", "XY", "  "}) {
        back = c.Conv(Unhex("0210"
                            "2000000000000000") +
                          prefix + "ABC",
                      nvx::kIsoFromWire);
        EXPECT_EQ(c.Get(back, 3), "") << prefix;
    }
    // A packed prefix of hexadecimal nonsense.
    back = c.Conv(Unhex("0210"
                        "0080000000000000"
                        "FF") +
                      "AB",
                  nvx::kIsoFromWire);
    EXPECT_EQ(c.Get(back, 9), "");
}

TEST(IsoCodec, NonHexBitmapsAndStrayFieldsInTheWorkingForm) {
    Codec c{Compile(kAllCodes), 'A', {}};
    // A bitmap pair that is no hexadecimal number reads as its leading digit.
    EXPECT_EQ(c.Get("0210"
                    "2Z00000000000000"
                    "02AB",
                    7),
              "AB");
    EXPECT_EQ(c.Get("0210"
                    "2Z00000000000000"
                    "02AB",
                    3),
              "");
    EXPECT_EQ(c.Get("0210"
                    "ZZZZZZZZZZZZZZZZ"
                    "02AB",
                    3),
              "");
    // A bit for a field beyond the definition: read as absent.
    EXPECT_EQ(c.Get("0210"
                    "0000000000000001",
                    64),
              "");
    // Writing into a message with a bad bitmap repairs the bitmap digits.
    std::string msg =
        "0210"
        "2Z00000000000000"
        "02AB";
    c.Put(msg, 11, "1");
    EXPECT_EQ(msg,
              "0210"
              "0220000000000000"
              "02AB"
              "000001");
}

TEST(IsoCodec, MessageOfTypeAndBitmapAloneConvertsWhole) {
    Codec c{Compile(kAllCodes), 'A', {}};
    std::string msg;
    c.Put(msg, 1, "0800");
    const std::string wire = c.Conv(msg, nvx::kIsoToWire);
    EXPECT_EQ(Hex(wire),
              "0800"
              "0000000000000000");
    EXPECT_EQ(c.Conv(wire, nvx::kIsoFromWire), msg);
}

}  // namespace

namespace {

// A variable field that is present with no data (a zero count, as a host may
// send it) goes through both conversions with its zero count: its bit and its
// data agree, and the field after it reads whole. Each variable kind of the
// fixture of all codes, followed by field 41.
TEST(IsoCodec, PresentEmptyVariableFieldsKeepTheirZeroCount) {
    struct Case {
        int field;
        const char* working;  // the empty field in the working form
        const char* wire;     // and as it goes out, in hexadecimal
    };
    const Case cases[] = {
        {2, "000", "303030"}, {3, "00", "3030"},    {4, "000", "303030"},
        {5, "00", "3030"},    {6, "000", "303030"}, {7, "00", "00"},
        {8, "00", "00"},      {9, "00", "00"},      {10, "000", "0000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("field " + std::to_string(k.field));
        std::array<unsigned char, 8> bitmap{};
        for (int f : {k.field, 41})
            bitmap[(f - 1) / 8] |= static_cast<unsigned char>(0x80 >> ((f - 1) % 8));
        const std::string bits(bitmap.begin(), bitmap.end());
        const std::string msg = "0200" + Hex(bits) + k.working + "TERM0001";
        for (const char letter : {'A', 'G', 'H', 'I'}) {
            SCOPED_TRACE(std::string("letter ") + letter);
            Codec c{Compile(kAllCodes), letter, ShiftHooks()};
            EXPECT_EQ(c.Get(msg, k.field), "");
            EXPECT_EQ(c.Get(msg, 41), "TERM0001");
            const std::string wire = c.Conv(msg, nvx::kIsoToWire);
            if (letter == 'A') EXPECT_EQ(Hex(wire), "0200" + Hex(bits) + k.wire + Hex("TERM0001"));
            const std::string back = c.Conv(wire, nvx::kIsoFromWire);
            EXPECT_EQ(back, msg);
            EXPECT_EQ(c.Get(back, 41), "TERM0001");
        }
    }
}

}  // namespace
