// Processor "r"'s authorization road: the request built by the host
// exchange's own field loop (opening call, one call per field, closing call,
// appending what the module leaves), the verdict on a reply, the texts taken
// from a reply and the training answer.
#include <functional>

#include "core/keyed_setup_texts.h"
#include "core/tagged_fields.h"
#include "hosts/fieldsep_a/proc72.h"
#include "support/request_form.h"
#include "test_proc72_support.h"

namespace {

using namespace nvx;
using rtest::R;
using rtest::Shown;

class ModuleRAuthorization : public rtest::ModuleRTest {
  public:
    // The keyed retail sale most cases start from: account, expiry as
    // entered (month, year), amount.
    void SetUp() override {
        ModuleRTest::SetUp();
        fields = {{"4111111111111111", 1, ""}, {"3012", 2, ""}, {"75.00", 3, ""}};
        ProcStore("7500", TxnAmount);
        ProcStore("1", SettleBatchRef);
        ProcStore("000004", SequenceNumber);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, AvsRequested);
        header = "TERM0001";
    }

    // The record the exchange's own field loop builds over `fields`: the
    // processor's transaction text "XX" opens it, the merchant's host header
    // is its section-4 item.
    std::string Build() {
        ProcStore("XX", MessageBody);
        ProcStore(header, ResultText);
        KeyedText(-4, ProcFetchNum(MerchantIndex));
        test::LayOutRequest(fields, count);
        return test::AssembledRecord();
    }

    std::vector<test::FormField> fields;
    int count = -1;  // the form's field count; all fields given when negative
    std::string header;
};

const char* const kMailOrderAccount =
    "4111111111111111<RER>Y<cmt>NO ONIONS PLEASE AND THANK YOU<CMP>PO77";

struct BuildCase {
    const char* name;
    std::function<void(ModuleRAuthorization&)> setup;
    const char* record;  // "|" FS, "^" US
};

// The account field goes as the exchange hands it over (tagged data and
// all), the expiry as year and month; the reference is the second request
// field as entered. The retail body after the reference: type "6", three
// purchase-card tags, the entry code, no address, three more tags, no note,
// and the closing separators around the tax slot.
const BuildCase kBuildCases[] = {
    {"retail keyed sale", [](ModuleRAuthorization&) {},
     "XX|4111111111111111|1230|75.00|3012|10040|6||||4|||||||||||||||||"},
    {"header of an I host takes no industry part",
     [](ModuleRAuthorization& t) { t.header = "IHEAD"; },
     "XX|4111111111111111|1230|75.00|3012|10040|3"},
    {"mail order with an address, a note and a recurring mark",
     [](ModuleRAuthorization& t) {
         ProcStoreNum(2, IndustryClass);
         ProcStoreNum(1, AvsRequested);
         ProcStore("12 MAIN ST", AvsZip);
         ProcStore("6060A-123", AvsStreet);
         t.fields[0].text = kMailOrderAccount;
         ProcStore("T", SummaryCMW);
     },
     "XX|4111111111111111<RER>Y<cmt>NO ONIONS PLEASE AND THANK YOU<CMP>PO77|1230|75.00|3012|10040|"
     "6|PO77|||2|12 MAIN ST|6060||||NOONIONSPLEASEANDTHAN|R||||||||T||||"},
    {"incremental of a general merchant, entry code of its setup",
     [](ModuleRAuthorization&) {
         ProcStoreNum(2, IndustryClass);
         ProcStoreNum(1, IncrementalFlag);
         ProcStore(" 5 ", AddendumSetupText);
     },
     "XX|4111111111111111|1230|75.00|3012|10040|6I||||5|||||||||||||||||"},
    {"restaurant with tip and tax tags",
     [](ModuleRAuthorization& t) {
         ProcStoreNum(3, IndustryClass);
         ProcStore("150", TxnAmount2);
         t.fields[0].text = "4111111111111111<CMU>5.00<CMV>2.00";
     },
     "XX|4111111111111111<CMU>5.00<CMV>2.00|1230|75.00|2.003012|10040|2|5.00|2.00|0.00|1.50||"
     "41111111111111115.002.00|"},
    {"restaurant without tags takes the sale amount",
     [](ModuleRAuthorization&) {
         ProcStoreNum(3, IndustryClass);
         ProcStore("0", TxnAmount2);
     },
     "XX|4111111111111111|1230|75.00|3012|10040|2|75.00||0.00|0.00||4111111111111111|"},
    {"lodging incremental",
     [](ModuleRAuthorization&) {
         ProcStoreNum(5, IndustryClass);
         ProcStoreNum(1, IncrementalFlag);
         ProcStore("Z", SummaryZip);
         ProcStore("3", SummaryTotal);
         ProcStore("X", SummaryCme);
         ProcStore("12000", StoredPreviousTotal);
     },
     "XX|4111111111111111|1230|75.00|3012|10040|4|ZI||H|3|X|120.00|"},
    {"lodging prepaid stay",
     [](ModuleRAuthorization&) {
         ProcStoreNum(5, IndustryClass);
         ProcStore("Y", YesLetter);
         ProcStore("Y", SummaryCmP);
         ProcStore("0", StoredPreviousTotal);
     },
     "XX|4111111111111111|1230|75.00|3012|10040|4|P||H|||0.00|"},
    {"return goes without reference", [](ModuleRAuthorization&) { ProcStoreNum(2, TxnType); },
     "XX|4111111111111111|1230|75.00||00000|6||||4|||||||||||||||||"},
    {"reference keeps letters and digits of its first eight characters",
     [](ModuleRAuthorization& t) {
         t.fields[1] = {"  A-1 B/2C#99", 99, ""};
     },
     "XX|4111111111111111|  A-1 B/2C#99|75.00|A1B2C|10040|6||||4|||||||||||||||||"},
    {"address fields are left out",
     [](ModuleRAuthorization& t) {
         t.fields.insert(t.fields.begin() + 2, {{"60601", 6, ""}, {"1 MAIN", 7, ""}});
     },
     "XX|4111111111111111|1230|75.00|3012|10040|6||||4|||||||||||||||||"},
    {"debit with PIN data and cash back",
     [](ModuleRAuthorization& t) {
         ProcStoreNum(2, LinkMode);
         ProcStore("500", CashbackAmount);
         // Field 4 is the cash-back field; the form has five fields, and
         // the card reading left the pad's key serial number and the PIN
         // block behind them.
         t.fields.push_back({"", 99, ""});
         t.fields.push_back({"", 8, ""});
         t.fields.resize(10);
         t.fields[8].text = "KSN123";
         t.fields[9].text = "0123456789ABCDEF0123456789ABCD";
         t.count = 5;
     },
     "XX|4111111111111111|1230|KSN123|80.00|3012|10040|6|||||||||||||||EF0123456789ABCD^D^5.00^^^^"
     "FFFFFF01234567"
     "89ABCD||||||"},
};

TEST(ModuleRRequestBuild, EveryCaseIsBuilt) {
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(c.name);
        struct Run : ModuleRAuthorization {
            void TestBody() override {}
        } t;
        t.SetUp();
        c.setup(t);
        const std::string record = t.Build();
        EXPECT_EQ(Shown(record), c.record);
        // "*1", the header's first two characters, the year, the rest; an
        // "I" header only gets the mark.
        const std::string h = t.header;
        const std::string expected =
            h[0] == 'I' ? "*1" + h : "*1" + h.substr(0, 2) + "31" + h.substr(2);
        EXPECT_EQ(Shown(ProcFetch(MessageHeader)), expected + "|");
        t.TearDown();
    }
}

// The verification sub-fields behind the account, and where the trace
// masker finds the four characters of the value in the framed message.
struct CvvCase {
    const char* value;  // the CVV tag ("" none)
    const char* sub;    // the sub-fields behind the account ("" none)
    int32_t merchant;
    int32_t industry;
    int32_t parse;
};
const CvvCase kCvvCases[] = {
    {"", "^0^    ", 0, 2, 0},       {"IIII", "^2^    ", 0, 2, 0}, {" nnnn ", "^9^    ", 1, 5, 0},
    {"BBBB", "^0^    ", 0, 3, 0},   {"123", "^1^123 ", 0, 2, 0},  {"4567", "^1^4567", 1, 2, 0},
    {"123456", "^1^1234", 0, 2, 0}, {"123", "", 2, 2, 0},         {"123", "", 0, 1, 0},
    {"123", "", 0, 2, -1},
};

TEST_F(ModuleRAuthorization, VerificationValueFollowsTheAccountAndIsFoundForMasking) {
    for (const CvvCase& c : kCvvCases) {
        SCOPED_TRACE(std::string("value \"") + c.value + "\" merchant " +
                     std::to_string(c.merchant));
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStore("", CVV2Value);
        fields[0].text = std::string("4111111111111111<CMN>ANN") +
                         (*c.value ? std::string("<CVV>") + c.value : "");
        // A swiped card goes as its track, which the card reading left, and
        // the track holds the expiry.
        const std::string track = "4111111111111111=30121010000000000888";
        ProcStore(track, Track2Text);
        ProcStoreNum(0, Track1Present);
        const std::string record = Build();
        const std::string account = (c.parse != 0 ? track : fields[0].text) + c.sub;
        EXPECT_EQ(Shown(record).substr(0, 3 + account.size() + 1), "XX|" + account + "|");
        EXPECT_EQ(Shown(record).substr(3 + account.size() + 1, 4), c.parse != 0 ? "75.0" : "1230");
        if (!*c.sub) {
            EXPECT_EQ(ProcFetch(CVV2Value), "");
            continue;
        }
        // The send program frames STX, header, answer character, record.
        const std::string framed = "\x02" + ProcFetch(MessageHeader) + "@" + record + "\x03";
        const std::string rule = ProcFetch(CVV2Value);
        ASSERT_EQ(RightText(rule, 2), ":4") << rule;
        const size_t p = static_cast<size_t>(std::stoi(rule));
        EXPECT_EQ(Shown(framed.substr(p - 1, 4)), account.substr(account.size() - 4));
    }
}

// The card whose number message 1031 names takes the sub-fields for any
// merchant: the shipped file names the host's test account, another text
// names another card, and an empty text none.
TEST_F(ModuleRAuthorization, NamedCardTakesTheSubFieldsForAnyMerchant) {
    struct Case {
        const char* name;
        const char* message;  // nullptr: as shipped
        const char* card;
        bool takes;
    };
    const Case cases[] = {
        {"shipped", nullptr, "0227271714569", true},
        {"shipped, other card", nullptr, "4012888888881881", false},
        {"other card named", "4012888888881881", "4012888888881881", true},
        {"other card named, test account", "4012888888881881", "0227271714569", false},
        {"none named", "", "0227271714569", false},
    };
    ProcStoreNum(2, IndustryClass);
    ProcStoreNum(3, MerchantIndex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.message) {
            // The table's own replacement of a message's text.
            ProcStore(c.message, ResultText);
            MessageText(-1031);
        }
        ProcStore(c.card, CardRouting);
        fields[0].text = "4111111111111111<CMN>ANN<CVV>321";
        const std::string record = Shown(Build());
        EXPECT_EQ(record.find("4111111111111111<CMN>ANN<CVV>321^1^321 |") != std::string::npos, c.takes)
            << record;
    }
}

// The verdict: "00" approves unless "INVLD" stands anywhere; the module's
// number is the outcome (no approval words), and the verification value
// of the request is wiped once the host has answered.
TEST_F(ModuleRAuthorization, VerdictIsTheHostsResponseCode) {
    struct Case {
        const char* reply;
        const char* verdict;
        int32_t status;
        const char* cvvAfter;
    };
    const Case cases[] = {
        {"00 APPROVED", "-1", 0, "****"}, {"001234|INVLD MERCH", " 0", 0, "****"},
        {"05 DECLINE", " 0", 0, "****"},  {"", " 0", 0, "****"},
        {"00 CLOSE", "-1", -1, "987"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore("ACT EXP AMT CVV ", FieldTagCells);
        PutField("987", 3);
        ProcStore(R(c.reply), ResponseText);
        ProcStoreNum(c.status, StatusCommand);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
        EXPECT_EQ(GetField(3), c.cvvAfter);
    }
}

// The texts of a reply: the approval code, the verification extra, the
// decline text, and the rest for a status command.
TEST_F(ModuleRAuthorization, ReplyTextsArePickedFromTheRightPieces) {
    struct Case {
        const char* reply;
        int32_t ok;
        int32_t status;
        const char* code;
        const char* result;
        const char* extra;
        bool logged;
    };
    const Case cases[] = {
        {"001004|APPROVAL 417305|M|ADDRESS MATCHED", -1, 0, "C1", "417305",
         "M5 ADDRESS MATCHED    ", true},
        {"001004|APPROVAL 417305||ADDRESS MATCHED", -1, 0, "C1", "417305", " 5 ADDRESS MATCHED    ",
         true},
        {"001004|APPROVAL 417305|M|SHORT", -1, 0, "C1", "417305", "", true},
        {"001004|APPROVAL   41|M|ADDRESS MATCHED|XTRA", -1, 0, "C1", "41", "M1 ADDRESS MATCHED    ",
         true},
        {"001004|APPROVAL 417305|", -1, 0, "C1", "417305", "", true},
        {"051004|DECLINED CALL|X|ANYTHING", 0, 0, "C1", "DECLINED CALL", "", true},
        {"001004|APPROVAL 417305|M|ADDRESS MATCHED", -1, -1, "ST", "ADDRESS MATCHED", "", true},
        {"001004|APPROVAL 417305|M|ADDRESS MATCHED", -1, 0, "Ci", "ADDRESS MATCHED", "", true},
        {"NO FS IN THIS REPLY", 0, 0, "C1", "NO FS IN THIS REPLY", "", true},
        {"00123|ONE PIECE", 0, 0, "C1", "ONE PIECE", "", true},
        {"00 SHORT", -1, 0, "C1", "00 SHORT", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(R(c.reply), ResponseText);
        ProcStoreNum(c.ok, AuthOK);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(std::string(c.code) + "\"", RequestText);
        EXPECT_EQ(Shown(Op(3)), c.result);
        EXPECT_EQ(Shown(ProcFetch(Result3)), c.extra);
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.logged ? "25" : "");
    }
}

// The training answer: the host's approval line with the simulated code,
// or the simulated decline text; nothing when the request authorizes
// nothing.
TEST_F(ModuleRAuthorization, TrainingAnswerIsTheHostsLine) {
    struct Case {
        int32_t authorizing;
        int32_t ok;
        const char* result;
    };
    const std::string approved = "0000000|" + MessageText(35) + "  223001";
    const Case cases[] = {{-1, -1, approved.c_str()}, {-1, 0, "223001"}, {0, -1, ""}};
    for (const Case& c : cases) {
        ProcStoreNum(c.authorizing, AuthAnswerSwitch);
        ProcStoreNum(c.ok, AuthOK);
        ProcStore("223001", AnswerText);
        EXPECT_EQ(Shown(Op(4)), c.result);
        EXPECT_EQ(ProcFetch(AVSPositionStore), *c.result ? "25" : "");
    }
    // The approval line passes the module's own verdict and reply texts.
    ProcStore(R(approved) + "223001", ResponseText);
    EXPECT_EQ(Op(2), "-1");
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(0, StatusCommand);
    ProcStore("C1", RequestText);
    EXPECT_EQ(Op(3), "223001");
}

// An operation the module does not serve changes nothing.
TEST_F(ModuleRAuthorization, OtherOperationsLeaveEverythingAlone) {
    for (int32_t op : {6, 10, 13, 21, 22, 27, 35, 38, 39, 45}) {
        ProcStore("kept", HostRecord);
        EXPECT_EQ(Op(op), "") << op;
        EXPECT_EQ(ProcFetch(HostRecord), "kept") << op;
    }
}

}  // namespace
