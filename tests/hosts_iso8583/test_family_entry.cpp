// Which module serves a merchant: processor code "@" always the default
// module; "^" and "&" the module of the merchant's definition letter. The
// modules are told apart by what they answer: the M/N/O/V module returns
// its letter from the registration, letter I and M/N/O/V take the reply as
// a raw block, "@" asks the send program for its frame, the default module
// computes batch totals only for "^" and letter I always.
#include "core/amount_totals.h"
#include "hosts_iso8583/iso_host_test_support.h"

namespace {

using namespace nvx;

struct Probe {
    std::string registered;  // ResultText of operation 35
    int holdCheck;           // slot 531 after operation 36
    std::string framing;     // ResultText of operation 23
    bool totals;             // operation 38 wrote the totals text
    std::string refusal;     // the answer text the call left
};

bool operator==(const Probe& a, const Probe& b) {
    return a.registered == b.registered && a.holdCheck == b.holdCheck && a.framing == b.framing &&
           a.totals == b.totals && a.refusal == b.refusal;
}

std::ostream& operator<<(std::ostream& os, const Probe& p) {
    return os << "{35:'" << p.registered << "' 531:" << p.holdCheck << " 23:'" << p.framing
              << "' 38:" << p.totals << " '" << p.refusal << "'}";
}

struct SelectionCase {
    char processor;
    std::string hostSetup;
    Probe expected;
};

const Probe kDefault{"", 0, "-0", true, ""};
const Probe kDefaultAmp{"", 0, "-0", false, ""};
const Probe kDefaultAt{"", 0, "-1", false, ""};
const Probe kDefaultAtI{"", -1, "-1", false, ""};
const Probe kLetterI{"", -1, "-0", true, ""};
// The G/Z and H modules take the raw block; G sends the packed message as
// it is, the send program frames H's.
const Probe kVariantGZ{"", -1, "-0", true, ""};
const Probe kVariantH{"", -1, "0", true, ""};

const SelectionCase kSelection[] = {
    {'^', "HEADER0001001000NA", kDefault},
    {'&', "HEADER0001001000NA", kDefaultAmp},
    {'^', "HEADER0001001000Ni", kDefault},  // a lower-case i is no letter I
    {'^', "HEADER0001001000NI", kLetterI},
    {'&', "HEADER0001001000NI", kLetterI},
    {'^', "HEADER0001001000NM", {"M", -1, "-0", false, ""}},
    {'&', "HEADER0001001000NN", {"N", -1, "-0", false, ""}},
    {'^', "HEADER0001001000NO", {"O", -1, "-0", false, ""}},
    {'^', "HEADER0001001000NV", {"V", -1, "-0", false, ""}},
    {'^', "", {"", -1, "-0", false, ""}},  // no setup text: the M/N/O/V module
    {'@', "HEADER0001001000NI", kDefaultAtI},  // "@" ignores the letter's module
    {'@', "HEADER0001001000NH", kDefaultAt},
    {'@', "HEADER0001001000NM", kDefaultAt},
    {'^', "HEADER0001001000NH", kVariantH},
    {'&', "HEADER0001001000NG", kVariantGZ},
    {'^', "HEADER0001001000NZ", kVariantGZ},
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << "'" << c.processor << "' \"" << c.hostSetup << "\"";
}

class FamilyEntry : public test::IsoHostTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(FamilyEntry, PicksTheModuleOfTheLetter) {
    const SelectionCase& c = GetParam();
    ProcStore(std::string(), AnswerText);
    Merchant(2, c.processor, c.hostSetup, "TERM0001MERCHANT0000001");
    Probe p;
    p.registered = ProcFetch(ResultText);
    ProcStoreNum(0, SessionHoldCheck);
    Op(36);
    p.holdCheck = ProcFetchNum(SessionHoldCheck);
    ProcStore("ABC", HostRecord);
    p.framing = Op(23);
    // One sale of 10.00 under the totals key of "C1".
    ProcStore("A" + std::string(18, '-') + "a" + std::string(18, '-'), TotalsKeyTable);
    std::string amount = "1000";
    AmountTotals(1, 0, 'A', amount);
    ProcStore("untouched", BatchTotalsText);
    Op(38);
    p.totals = ProcFetch(BatchTotalsText) != "untouched";
    p.refusal = ProcFetch(AnswerText);
    EXPECT_EQ(p, c.expected);
    if (!c.expected.refusal.empty()) EXPECT_EQ(ProcFetch(AnswerFlag), "N");
}

INSTANTIATE_TEST_SUITE_P(Letters, FamilyEntry, ::testing::ValuesIn(kSelection));

class FamilyFrame : public test::IsoHostTest {};

// Operations that the modules do not handle leave ResultText empty and write
// HostRecord and slot 175 back as they were.
TEST_F(FamilyFrame, UnhandledOperationsOnlyWriteBack) {
    for (const std::string setup : {"HEADER0001001000NA", "HEADER0001001000NI", "HEADER0001001000NM"}) {
        Merchant(0, '^', setup, "TERM0001MERCHANT0000001");
        for (int op : {6, 7, 10, 25, 37}) {
            ProcStore("RECORD", HostRecord);
            ProcStore("2", SettleState);
            EXPECT_EQ(Op(op), "") << setup << " op " << op;
            EXPECT_EQ(ProcFetch(HostRecord), "RECORD");
            EXPECT_EQ(ProcFetch(SettleState), "2");
        }
    }
}

// The settings reader registers each merchant's letter: merchants with the
// same letter share one loaded definition, read from the data file once.
TEST_F(FamilyFrame, MerchantsShareTheDefinitionOfTheirLetter) {
    Merchant(0, '^', "HEADER0001001000NA", "TERM0001MERCHANT0000001");
    std::filesystem::remove(dir.file("ISO8583A.TXT"));
    Merchant(3, '^', "HEADER0002002000NA", "TERM0002MERCHANT0000002");
    EXPECT_EQ(IsoLetterTable().substr(0, 4), "A  A");
    EXPECT_FALSE(IsoCompiledDefinition("A").empty());
    // The second merchant builds with the definition loaded for the first.
    Sale("020000");
    Swiped();
    const std::string msg = Build();
    EXPECT_EQ(Field(msg, 0, 3), "HEADER00020100");
    EXPECT_EQ(Field(msg, 41, 3), "TERM0002");
}

}  // namespace
