// The checking host itself: a record that leaves its layout table is
// recorded as a deviation and never approved, a settlement whose CRC or
// count is wrong is refused, and a frame with a wrong check character is
// refused with NAK.
#include <gtest/gtest.h>

#include "peers/block_host.h"
#include "peers/hosts/fixed_check/crc16_buypass.h"
#include "peers/hosts/fixed_check/fixed_check_host.h"

namespace {

using peers::FixedCheckHost;

// The merchant opens a record as its first five characters; the piece stands in the settlement
// header after "AA8.4". The streams built below must carry both unchanged, or the host notes a
// deviation.
FixedCheckHost::Setup CSetup() {
    FixedCheckHost::Setup s;
    s.code = FixedCheckHost::Code::Proc57;
    s.merchant = "ABCDE";
    s.merchantPiece = "FGHIJKLMNO";
    return s;
}

// The piece is the merchant from its fourth character on, so the two values have to change
// together.
FixedCheckHost::Setup SevenSetup() {
    FixedCheckHost::Setup s;
    s.code = FixedCheckHost::Code::Proc13;
    s.merchant = "TERM0001MERCH001";
    s.merchantPiece = "M0001MERCH001";
    s.foodAndBar = true;
    s.formFields = {"ACT", "EXP"};
    return s;
}

struct RecordCase {
    std::string name;
    std::string record;
    std::string field;  // the deviating field, empty when none
};

// A good record holds the merchant at 1-5, the reference at 6-14, the account at 15-30, the amount
// at 31-34 and a closing carriage return. Sixteen blanks pass as an account, but a blank in the
// reference does not. Each bad row breaks one field only, since the test expects exactly one
// deviation.
const RecordCase kRecords[] = {
    {"Good", "ABCDE0000001234111111111111111" "7500\r", ""},
    {"BlankAccount", "ABCDE000000123" + std::string(16, ' ') + "7500\r", ""},
    {"OneShort", "ABCDE0000001234111111111111111" "750\r", "length"},
    {"OtherMerchant", "ABCDX0000001234111111111111111" "7500\r", "merchant 1-5"},
    {"LetterInAmount", "ABCDE0000001234111111111111111" "75O0\r", "amount 31-34"},
    {"BlankInReference", "ABCDE000 001234111111111111111" "7500\r", "reference 6-14"},
};

class CRecordCheck : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CRecordCheck, DeviatingRecordsAreDeclined) {
    const RecordCase& c = GetParam();
    FixedCheckHost host(CSetup());
    // The script offers an approval even for the bad records, so a missing "APPROVED" comes from
    // the record check and not from the script.
    host.Script({"approve:654321"});
    const std::string answer = host.Feed(c.record);
    const auto deviations = host.Deviations();
    if (c.field.empty()) {
        EXPECT_TRUE(deviations.empty());
        EXPECT_EQ(answer.rfind("~~APPROVED 654321~~", 0), 0u) << answer;
    } else {
        ASSERT_EQ(deviations.size(), 1u);
        EXPECT_EQ(deviations[0].field, c.field);
        EXPECT_EQ(answer.find("APPROVED"), std::string::npos) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, CRecordCheck, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return info.param.name; });

// Builds the whole stream: the CRC covers the header and detail lines with their line ends, but
// neither the opening \x02 nor the \x03 after them.
std::string Settlement(const std::string& header, const std::vector<std::string>& details, bool goodCrc) {
    std::string lines = header + "\n";
    for (const auto& d : details) lines += d + "\n";
    char crc[8];
    // Exclusive-or with 1 flips the lowest bit, so the bad CRC keeps its four hex digits and
    // differs only in value.
    std::snprintf(crc, sizeof crc, "%04X", peers::Crc16Buypass(lines) ^ (goodCrc ? 0 : 1));
    return "\x02" + lines + "\x03" + crc + "\x03\r";
}

TEST(CSettlementCheck, CrcAndCountDecide) {
    // The header announces 002 records and 155.25, which is 75.00 + 80.25 of the two details. In
    // "twice" the count agrees, but number 1001 repeats and the sum is 150.00. Both "count" and
    // "twice" carry a right CRC, so the refusal must come from the contents.
    const std::string header = "AA8.4FGHIJKLMNO03052003100509002      155.25";
    const std::string d1 = "T1001T4111111111111111     75.00" + std::string(13, ' ');
    const std::string d2 = "T1002T4111111111111111     80.25" + std::string(13, ' ');
    const struct {
        std::string name, stream;
        bool accepted;
    } cases[] = {
        {"good", Settlement(header, {d1, d2}, true), true},
        {"crc", Settlement(header, {d1, d2}, false), false},
        {"count", Settlement(header, {d1}, true), false},
        {"twice", Settlement(header, {d1, d1}, true), false},
    };
    for (const auto& c : cases) {
        FixedCheckHost host(CSetup());
        host.Script({"settle-accept"});
        const std::string answer = host.Feed(c.stream);
        EXPECT_EQ(host.Deviations().empty(), c.accepted) << c.name;
        // The status answer's verdict stands at its 30th place after "~".
        ASSERT_GE(answer.size(), 31u) << c.name;
        EXPECT_EQ(answer[30], c.accepted ? '1' : '0') << c.name;
    }
}

TEST(SevenRequestCheck, PrefixAndFieldsDecide) {
    const std::string fs(1, '\x1c');
    // "\x08" is a literal of its own because a hex escape would swallow the account digits after
    // it.
    const std::string good = "TERM0001MERCH001" + fs + "\x08" + "4111111111111111" + fs + "3012" + fs + "75.00" +
                             fs + "XX" + fs + "001" + fs + "001 " + fs + " ";
    {
        FixedCheckHost host(SevenSetup());
        host.Script({"approve:654321"});
        const std::string answer = host.Feed(peers::Frame(good));
        EXPECT_TRUE(host.Deviations().empty());
        EXPECT_EQ(answer, std::string(1, peers::kAck) + peers::Frame("#654321     75.00SALE REF00000001"));
    }
    std::string otherPrefix = good;
    otherPrefix[17] = '\x1d';
    std::string otherSequence = good;
    // The sixth character from the end starts the second "001"; the first one stays, so the two
    // numbers in the request disagree.
    otherSequence.replace(otherSequence.size() - 6, 3, "002");
    for (const std::string& bad : {otherPrefix, otherSequence}) {
        FixedCheckHost host(SevenSetup());
        host.Script({"approve:654321"});
        const std::string answer = host.Feed(peers::Frame(bad));
        EXPECT_EQ(host.Deviations().size(), 1u);
        EXPECT_EQ(answer.find('#'), std::string::npos) << answer;
    }
    FixedCheckHost host(SevenSetup());
    std::string damaged = peers::Frame(good);
    // Changing the last byte spoils the frame while its text stays good, and the answer is a bare
    // NAK without any reply frame.
    damaged.back() ^= 1;
    EXPECT_EQ(host.Feed(damaged), std::string(1, peers::kNak));
}

}  // namespace
