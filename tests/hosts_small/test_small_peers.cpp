// The checking hosts of the small processors take the hand-written golden
// requests without a deviation and find the deviation in each request that
// breaks its layout by one field, one place or one frame byte.
#include <gtest/gtest.h>

#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fixed_record_host.h"
#include "peers/hosts/fs_host_proc43_46_63_64.h"

namespace {

using fixed_check_test::ReadGolden;

// Changes only the first occurrence of the text, so each pattern in the table must first match at
// the field it is meant to break. A pattern the golden no longer holds fails the expectation and
// returns the text unchanged; the guard is needed because replace at npos would throw.
std::string SmallPeersReplaced(std::string t, const std::string& from, const std::string& to) {
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
}

struct SmallPeerCase {
    const char* name;
    char code;
    // Set in the U rows only; the X, i and j rows pass an empty type to the host.
    std::string cardType;
    std::string golden;
    std::string from, to;  // the change that breaks it; empty: the golden itself
};

TEST(SmallFsHostTable, GoldenRequestsPassAndBrokenOnesDeviate) {
    // Kept as a string of its own because a hex escape takes every hex digit after it: "\x1c"
    // written directly before "3012" would not end at 1c.
    const std::string fs(1, '\x1c');
    const SmallPeerCase cases[] = {
        {"U MO golden", 'U', "MO", "U/sale_mo.txt", "", ""},
        {"U PL golden", 'U', "PL", "U/sale_pl.txt", "", ""},
        {"U OC golden", 'U', "OC", "U/sale_oc.txt", "", ""},
        {"U MO without =", 'U', "MO", "U/sale_mo.txt", "=", fs},
        {"U MO wrong status", 'U', "MO", "U/sale_mo.txt", " 1", " 0"},
        {"U MO amount with a point", 'U', "MO", "U/sale_mo.txt", "7500", "75.00"},
        {"U PL with expiry", 'U', "PL", "U/sale_pl.txt", fs + fs + "7500",
         fs + "3012" + fs + fs + "7500"},
        {"U OC without 000", 'U', "OC", "U/sale_oc.txt", "7500" + fs + "000" + fs,
         "7500" + fs + fs},
        {"X golden", 'X', "", "X/sale.txt", "", ""},
        {"X without status letter", 'X', "", "X/sale.txt", "@01", "01"},
        {"X amount in hundredths", 'X', "", "X/sale.txt", "75.00", "7500"},
        {"X without closing", 'X', "", "X/sale.txt", "75.00" + fs, "75.00"},
        {"i golden", 'i', "", "i/sale_keyed.txt", "", ""},
        {"i swipe indicator 2 on a keyed sale", 'i', "", "i/sale_keyed.txt", fs + "1" + fs,
         fs + "2" + fs},
        {"i expiry after FS", 'i', "", "i/sale_keyed.txt", "=3012", fs + "3012"},
        {"j golden", 'j', "", "j/sale.txt", "", ""},
        {"j transaction code sent", 'j', "", "j/sale.txt", "@4111", "@01" + fs + "4111"},
        {"j other header", 'j', "", "j/sale.txt", "TERM0001", "TERM0002"},
    };
    for (const SmallPeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row, so the card type expected in one row cannot carry over to the
        // next.
        peers::SmallFsCodesHost host(c.code, "TERM0001MERCH001", "01");
        host.ExpectCardType(c.cardType);
        std::string text = ReadGolden(c.golden);
        if (!c.from.empty()) text = SmallPeersReplaced(text, c.from, c.to);
        peers::DeviationLog log;
        const int found = host.Check(text, log);
        // A broken row needs at least one deviation, whichever field reports it, since one change
        // may shift the fields behind it.
        if (c.from.empty())
            EXPECT_EQ(found, 0) << log.Shown();
        else
            EXPECT_GT(found, 0);
    }
}

TEST(FixedRecordHostTable, GoldenMessagePassesAndBrokenOnesDeviate) {
    const std::string golden = ReadGolden("e/sale_record.txt");
    // Changes overwrite one byte in place, so the message keeps its length and the later places
    // stay where they were.
    struct Case {
        const char* name;
        size_t place;  // 0-based byte of the message to change; npos: none
        char to;
    };
    // The record begins at byte 6 of the message, so its 1-based place p is byte 6 + p - 1: place
    // 72 is 6 + 71 = 77.
    const Case cases[] = {
        {"golden", std::string::npos, 0},
        {"lead-in without 0x98", 3, '\x18'},
        {"no SOH", 4, ' '},
        {"record 1 not the code's second character", 6, '2'},
        {"no Z at 72", 6 + 71, ' '},
        {"amount area not zero-filled", 6 + 57, ' '},
        {"check character wrong", golden.size() - 2, 'E'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers::FixedRecordHost host(peers::FixedRecordHost::Frame::Dial, "01",
                                    "TERM0001MERCH0000042");
        std::string m = golden;
        if (c.place != std::string::npos) m[c.place] = c.to;
        peers::DeviationLog log;
        host.CheckMessage(m, log);
        if (c.place == std::string::npos)
            EXPECT_EQ(log.Count(), 0) << log.Shown();
        else
            EXPECT_GT(log.Count(), 0);
    }
    // The check character a host replaces: an ETX-valued check goes as 1.
    EXPECT_EQ(peers::FixedRecordHost::LineCheck(std::string("\x01\x02", 2)), 1);
    // 0x01 ^ 0x44 is 0x45, which is not ETX, so it stays as computed; the pair before gives 0x01 ^
    // 0x02 = 3, the ETX value.
    EXPECT_EQ(peers::FixedRecordHost::LineCheck(std::string("\x01\x44", 2)), 0x45);
    // The TCP frame: header, status, fields, ETX and the check character.
    peers::FixedRecordHost tcp(peers::FixedRecordHost::Frame::Tcp, "01", "HDR");
    // The literal is split after each separator so that the digits of the next field do not join
    // the hex escape.
    std::string body =
        "HDR\x1c"
        "01\x1c"
        "1250\x1c"
        "\x03";
    // The check character is the XOR of the whole body, header and ETX included: 0x46 here, so the
    // ETX replacement does not come into play.
    int lrc = 0;
    for (unsigned char ch : body) lrc ^= ch;
    peers::DeviationLog good, bad;
    tcp.CheckMessage(body + static_cast<char>(lrc), good);
    EXPECT_EQ(good.Count(), 0) << good.Shown();
    tcp.CheckMessage(body + static_cast<char>(lrc ^ 1), bad);
    // Exactly one: the flipped bit spoils the check character alone, and the fields before it
    // still pass.
    EXPECT_EQ(bad.Count(), 1);
}

}  // namespace
