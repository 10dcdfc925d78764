/*
 * Checks the hex scrambling of CHexCrypt and the password scrambling of CCrypt, mostly by encoding
 * a text and decoding it again. A CHexCrypt works from a pair of seeds, chosen by a kind number,
 * given directly, or derived from a number and a text; the kind also decides the marker before the
 * digits. Calls with a derived seed change the object, so the tests use separate writers and
 * readers. CCrypt changes a text in place and can also store one password for comparing.
 */
#include <gtest/gtest.h>

#include "crypt/hex_crypt.h"
#include "crypt/password_crypt.h"

using namespace nvx;

TEST(HexCrypt, EncodedShapeByKind) {
    std::string text = "ab\x80\xFF";
    struct Case {
        int kind;
        const char* marker;
    } cases[] = {{1, "eE"}, {2, ""}, {3, "X"}, {4, ""}};
    for (const auto& c : cases) {
        CHexCrypt crypt(c.kind);
        std::string e = crypt.Encode(true, text);
        std::string marker = c.marker;
        // Each byte becomes two hex digits after the marker: the four bytes here give 10
        // characters for kind 1, 9 for kind 3 and 8 for kinds 2 and 4.
        ASSERT_EQ(e.size(), marker.size() + 2 * text.size()) << c.kind;
        EXPECT_EQ(e.substr(0, marker.size()), marker);
        for (char ch : e.substr(marker.size()))
            EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << e;
        // With false as first argument both calls hand the text back unchanged.
        EXPECT_EQ(crypt.Encode(false, text), text);
        EXPECT_EQ(crypt.Decode(false, e), e);
    }
}

TEST(HexCrypt, DecodeByKind) {
    std::string text = "\"CBK\",\"1\"";
    // Kind 1 is left out because a plain Decode returns its text as it came, as the "eE4142" case
    // below shows; DecodeWithSeed reads that kind.
    for (int kind : {2, 3, 4}) {
        CHexCrypt crypt(kind);
        EXPECT_EQ(crypt.Decode(true, crypt.Encode(true, text)), text) << kind;
    }
    CHexCrypt three(3);
    std::string e = three.Encode(true, text);
    EXPECT_EQ(three.Decode(true, e.substr(1)), text);  // without the "X" as well
    CHexCrypt one(1);
    EXPECT_EQ(one.Decode(true, "eE4142"), "eE4142");
    // Lower-case digits, a missing last partner, non-digits and a zero byte.
    CHexCrypt two;
    std::string scrambled = two.Encode(true, "AB");
    std::string lower = scrambled;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(two.Decode(true, lower), "AB");
    // Decoding ends at the zero byte, so of the three bytes only "A" comes back.
    EXPECT_EQ(two.Decode(true, two.Encode(true, std::string("A\0B", 3))), "A");
    EXPECT_EQ(two.Decode(true, ""), "");
    EXPECT_NO_THROW(two.Decode(true, "ZZZ"));
}

TEST(HexCrypt, KindNumbersAndSeeds) {
    CHexCrypt standard;
    // Numbers that are not a kind of their own fall back to kind 2, which is also what the default
    // constructor gives.
    for (int kind : {0, 2, 7, -1}) {
        CHexCrypt c(kind);
        EXPECT_EQ(c.FirstSeed(), standard.FirstSeed());
        EXPECT_EQ(c.SecondSeed(), standard.SecondSeed());
        EXPECT_EQ(c.Kind(), 2);
    }
    int seeds[] = {CHexCrypt(1).FirstSeed(), CHexCrypt(2).FirstSeed(), CHexCrypt(3).FirstSeed(),
                   CHexCrypt(4).FirstSeed()};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(seeds[i], seeds[j]);

    CHexCrypt copy(3);
    CHexCrypt other = copy;
    EXPECT_EQ(other.Encode(true, "x"), copy.Encode(true, "x"));
    // Setting seeds by hand clears the kind. Encode still scrambles, and with a first seed of 0x01
    // the byte 0x41 becomes 0x40, but Decode now returns its input and IsEncoded answers 0.
    other.SetSeeds(0x01, 0x02);
    EXPECT_EQ(other.Kind(), 0);
    EXPECT_EQ(other.Encode(true, "A"), "40");  // no marker without a kind
    EXPECT_EQ(other.Decode(true, "40"), "40");
    EXPECT_EQ(other.IsEncoded("40"), 0);
}

TEST(HexCrypt, IsEncoded) {
    for (int kind : {1, 2, 3, 4}) {
        CHexCrypt c(kind);
        EXPECT_EQ(c.IsEncoded("e"), 0) << kind;
        EXPECT_EQ(c.IsEncoded(""), 0) << kind;
        EXPECT_EQ(c.IsEncoded(c.Encode(true, "\"quoted\"")), 1) << kind;
    }
    CHexCrypt two(2);
    std::string e = two.Encode(true, "\"x\"");
    std::string lower = e;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    EXPECT_EQ(two.IsEncoded(lower), 1);
    EXPECT_EQ(two.IsEncoded("\"x\""), 0);
    CHexCrypt four(4);
    // Runs through the ten digits as first character, since the answer for kind 4 must hold
    // whichever digit the text starts with.
    for (char d = '0'; d <= '9'; ++d)
        EXPECT_EQ(four.IsEncoded(four.Encode(true, std::string(1, d) + "1")), 1);
    // The markers are matched with their case: neither "Ee" nor "x" counts as one.
    EXPECT_EQ(CHexCrypt(1).IsEncoded("Ee12"), 0);
    EXPECT_EQ(CHexCrypt(3).IsEncoded("x12"), 0);
}

TEST(HexCrypt, SeededOperations) {
    CHexCrypt c(1);
    std::string e = c.EncodeWithSeed(true, "4111111111111111", 2, "123456");
    EXPECT_EQ(e.substr(0, 2), "eE");
    EXPECT_NE(c.Kind(), 1);  // the derived seed replaced the kind's
    // A fresh object is needed, as the writer no longer holds the seed of kind 1. The reader
    // derives the same seed from the same number and text, and does so again at each call, with or
    // without the marker.
    CHexCrypt reader(1);
    EXPECT_EQ(reader.DecodeWithSeed(true, e, 2, "123456"), "4111111111111111");
    EXPECT_EQ(reader.DecodeWithSeed(true, e.substr(2), 2, "123456"), "4111111111111111");
    EXPECT_EQ(reader.DecodeWithSeed(false, e, 2, "123456"), e);
    // A number text without leading digits counts 0.
    CHexCrypt a(1), b(1);
    // Two objects are used because the first call would otherwise leave its derived seed behind
    // for the second.
    EXPECT_EQ(a.EncodeWithSeed(true, "12", 5, "TEMP"), b.EncodeWithSeed(true, "12", 5, "0"));
    // A wrong key gives no leading digit; the fallback seed then decides.
    CHexCrypt fallbackWriter(hexcrypt::kFallbackSeed, hexcrypt::kChainSeed);
    std::string byFallback = fallbackWriter.Encode(true, "5555");
    CHexCrypt r(1);
    EXPECT_EQ(r.DecodeWithSeed(true, byFallback, 0, "0"), "5555");
    // The seed that gave a leading digit stays in the object after the call.
    EXPECT_EQ(r.FirstSeed(), hexcrypt::kFallbackSeed);
}

TEST(HexCrypt, AccountNumbers) {
    CHexCrypt c;
    // Refused numbers give an empty text: 5 digits are too few, 20 too many, and a letter is not
    // allowed. The result of an accepted number keeps its length, 6 digits being enough.
    EXPECT_EQ(c.EncodeAccount(""), "");
    EXPECT_EQ(c.EncodeAccount("12345"), "");
    EXPECT_EQ(c.EncodeAccount("12345678901234567890"), "");
    EXPECT_EQ(c.EncodeAccount("1234567890A2"), "");
    for (std::string acct : {"123456789012", "123456", "4111111111111111", "0000000000000000000"}) {
        std::string e = c.EncodeAccount(acct);
        ASSERT_EQ(e.size(), acct.size());
        EXPECT_NE(e, acct);
        EXPECT_EQ(c.DecodeAccount(e), acct);
    }
    EXPECT_EQ(c.DecodeAccount("ABCDE"), "");
    EXPECT_EQ(c.DecodeAccount("").size(), 0u);
    EXPECT_EQ(c.DecodeAccount("\x01\xFF\x80zz!").size(), 6u);  // characters are not tested
}

TEST(PasswordCrypt, EncryptAndDecrypt) {
    CCrypt c;
    struct Case {
        std::string text;
        // Passwords of 1 to 15 ASCII letters and digits are accepted. The second case has 16
        // characters, and the others refused hold a hyphen, nothing at all, or a byte above 127.
        int ok;
    } cases[] = {{"Abc123xyz789QRS", 1},
                 {"Abc123xyz789QRST", 0},
                 {"pass-word", 0},
                 {"", 0},
                 {"a", 1},
                 {"Z9", 1},
                 {"p\xE9", 0}};
    for (const auto& k : cases) {
        std::string t = k.text;
        EXPECT_EQ(c.Encrypt(t), k.ok) << k.text;
        if (!k.ok) {
            // A refused text must come back untouched, whereas an accepted one is overwritten with
            // its scrambled form of the same length.
            EXPECT_EQ(t, k.text);
            continue;
        }
        ASSERT_EQ(t.size(), k.text.size());
        for (char ch : t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << t;
        EXPECT_EQ(c.Decrypt(t), 1);
        EXPECT_EQ(t, k.text);
    }
    std::string longer(16, 'a');
    EXPECT_EQ(c.Decrypt(longer), 0);
    EXPECT_EQ(longer, std::string(16, 'a'));
    std::string odd = "a-b";
    EXPECT_EQ(c.Decrypt(odd), 1);  // its characters are not tested
}

TEST(PasswordCrypt, StoredValueAndCompare) {
    CCrypt none;
    // With nothing stored the answer is -1 even for an empty candidate; once a password is stored,
    // an empty candidate gives 2 instead.
    EXPECT_EQ(none.Compare("anything"), -1);
    EXPECT_EQ(none.Compare(""), -1);

    CCrypt c;
    EXPECT_EQ(c.SetValue("", false), 0);
    EXPECT_EQ(c.SetValue("bad pw", false), 0);
    EXPECT_EQ(c.Compare("x"), -1);  // nothing stored by a refused value
    EXPECT_EQ(c.SetValue("Secret7", false), 1);
    std::string raw, plain;
    // The flag true means the scrambled form, both here and in SetValue. That form can be carried
    // to another object, through the constructor or SetValue, and still compares with the plain
    // password.
    c.GetValue(raw, true);
    c.GetValue(plain, false);
    EXPECT_NE(raw, "Secret7");
    EXPECT_EQ(plain, "Secret7");
    EXPECT_EQ(c.Compare("Secret7"), 1);
    EXPECT_EQ(c.Compare("secret7"), 0);
    EXPECT_EQ(c.Compare("Secret"), 0);
    EXPECT_EQ(c.Compare(""), 2);
    EXPECT_EQ(c.Matches(raw, "Secret7"), 1);
    EXPECT_EQ(c.Matches(raw, "SECRET7"), 0);

    CCrypt fromProfile(raw);
    EXPECT_EQ(fromProfile.Compare("Secret7"), 1);
    CCrypt copy;
    EXPECT_EQ(copy.SetValue(raw, true), 1);
    EXPECT_EQ(copy.Compare("Secret7"), 1);
}
