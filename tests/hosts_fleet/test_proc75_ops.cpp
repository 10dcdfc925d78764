// Processor "u": the message variant, the fixed record of the fixed-record
// variant, the reference-number file, the approval and its verification
// value, and the settlement records, each on the cases the record tables
// name, with the values written by hand.
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/tagged_fields.h"
#include "fleet_test_support.h"
#include "hosts/fleet/proc75.h"
#include "peers/hosts/host_check.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"

namespace {

using namespace fleet_test;
using namespace nvx;

class Proc75Ops : public FleetUnitTest {
  protected:
    void SetUp() override {
        FleetUnitTest::SetUp();
        ProcStoreNum('u', ProcessorCode);
        ProcStoreNum('u', SettleProcessorCode);
        ProcStoreNum(-1, CardParseResult);
        ProcStoreNum(0, CardParseResult);
        ProcStore("TCP1~127.0.0.1:9", HostPort1);
        Setup("");
    }
    // The merchant's first processor setup text.
    static void Setup(const std::string& text) {
        ProcStore(text, ResultText);
        SetupTextTableA(-(ProcFetchNum(MerchantIndex) + 1), 0, 0);
    }
    // The request build as the host exchange drives it, on the module's own
    // answers: header call, each field from the index the module left, the
    // closing call; the header tail joins the header, a field with status 0
    // joins the record behind the tail.
    static std::string Build(const std::vector<std::pair<std::string, std::string>>& form,
                             const std::vector<int32_t>& kinds, std::string& header) {
        Form(form);
        ProcStore(std::string(), HostRecord);
        ProcStore(kFs, HeaderTail);
        ProcStore(header, MessageHeader);
        auto call = [](int32_t index, int32_t kind, const std::string& text) {
            ProcStore(kFs, HostRecordTail);
            ProcStoreNum(kind, FieldKind);
            ProcStoreNum(index, FieldIndex);
            ProcStore(text, FieldText);
            DispatchProcessor(1);
            if (index == -1)
                ProcStore(ProcFetch(MessageHeader) + ProcFetch(HeaderTail), MessageHeader);
            if (ProcFetchNum(ResultStatus) == 0) {
                std::string record = ProcFetch(HostRecord);
                if (!record.empty()) record += ProcFetch(HostRecordTail);
                ProcStore(record + ProcFetch(FieldText), HostRecord);
            }
            return ProcFetchNum(FieldIndex);
        };
        int32_t next = call(-1, 0, ProcFetch(MessageBody));
        for (int32_t i = next + 1; i < static_cast<int32_t>(form.size()); i = next + 1) {
            const std::string text =
                kinds[static_cast<size_t>(i)] == 3 ? ProcFetch(TxnAmount) : GetField(i);
            next = call(i, kinds[static_cast<size_t>(i)], text);
        }
        call(-2, 0, std::string());
        header = ProcFetch(MessageHeader);
        return ProcFetch(HostRecord);
    }
};

// The variant comes from the merchant's first setup text and the port:
// "X" and a port naming "TCP2" (in any case) is the fixed-record variant.
TEST_F(Proc75Ops, VariantFromSetupAndPort) {
    const struct {
        const char* name;
        std::string setup;
        std::string port;
        int32_t settle;
        std::string mode;
    } cases[] = {
        {"no X", "", "TCP2~127.0.0.1:9", 0, "-1"},
        {"other letter", "YSETUP", "TCP2~127.0.0.1:9", 0, "-1"},
        {"X, TCP2", "XSETUP", "TCP2~127.0.0.1:9", 0, "-0"},
        {"X, tcp2", "XSETUP", "tcp2~127.0.0.1:9", 0, "-0"},
        {"X, TCP2, settling", "XSETUP", "TCP2~127.0.0.1:9", -1, "-0"},
        {"X, TCP1", "XSETUP", "TCP1~127.0.0.1:9", 0, "-1"},
        {"X, TCP1, settling", "XSETUP", "TCP1~127.0.0.1:9", -1, "-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Setup(c.setup);
        ProcStore(c.port, HostPort1);
        ProcStoreNum(c.settle, SettleFlag);
        EXPECT_EQ(Op(23), c.mode);
    }
}

// The fixed-record variant's sale: one record of 193 characters, written
// in place, the same as the golden record written from the table.
TEST_F(Proc75Ops, FixedRecordSaleIsTheGoldenRecord) {
    Setup("XSETUP");
    ProcStore("TCP2~127.0.0.1:9", HostPort1);
    ProcStore("2000", TxnAmount);
    std::string header = "HDR123XYZ";
    const std::string record = Build({{"ACT", "4111111111111111"},
                                      {"EXP", "1230"},
                                      {"AMT", "20.00"},
                                      {"ZIP", "123456789"},
                                      {"STR", "1 MAIN STREET"}},
                                     {1, 2, 3, 6, 7}, header);
    ASSERT_EQ(record.size(), 193u) << record;
    EXPECT_EQ(record, test::GoldenBytes("u", "fixed_record_sale.txt"));
    // Postal code of another length: placed unchanged, still marked.
    std::string header2 = "HDR123XYZ";
    const std::string other = Build({{"ACT", "4111111111111111"},
                                     {"EXP", "1230"},
                                     {"AMT", "20.00"},
                                     {"ZIP", "12345"},
                                     {"STR", "1 MAIN STREET"}},
                                    {1, 2, 3, 6, 7}, header2);
    EXPECT_EQ(other.substr(178, 10), "12345     ");
    EXPECT_EQ(other.substr(188, 1), "Y");
    EXPECT_EQ(other.substr(65, 1), "B");
}

// A keyed retail sale of the field-separated variant with a verification
// value of three digits: the golden request written from the table.
TEST_F(Proc75Ops, KeyedSaleWithVerificationValueIsTheGoldenRequest) {
    ProcStore("2000", TxnAmount);
    ProcStore("000042", SequenceNumber);
    ProcStore("01", MessageBody);
    ProcStoreNum(0, KeepLineOpenFlag);
    std::string header = "UHDR01";
    const std::string record =
        Build({{"ACT", "4111111111111111"}, {"EXP", "1230"}, {"AMT", "20.00"}, {"CVV", "123"}},
              {1, 2, 3, 99}, header);
    EXPECT_EQ(peers::ShowControls(header + record),
              peers::ShowControls(test::GoldenBytes("u", "authorization_keyed_sale_cvv.txt")));
    // The request keeps no verification value once the message is built.
    EXPECT_EQ(GetField(3), "****");
}

TEST_F(Proc75Ops, ReferenceNumberFile) {
    const std::string file = dir.file("PTECH.RRN");
    EXPECT_EQ(ReadLastRrn(), "00000000");  // no file yet
    const struct {
        const char* name;
        std::string reply;
        std::string stored;
        std::string read;
    } cases[] = {
        {"whole number", "A 123456      98765432 APPROVED", "\"98765432\"\r\n", "98765432"},
        {"short reply", "A 123456      9876", "\"9876\"\r\n", "9876"},
        {"no number", "A 1", "\"\"\r\n", "00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.reply, ResponseText);
        Op(27);
        EXPECT_EQ(test::ReadFile(file), c.stored);
        EXPECT_EQ(ReadLastRrn(), c.read);
    }
    // The stored number leads the reference-number body of the next request.
    WriteLastRrn("55554444");
    ProcStoreNum(5, TxnType);
    Form({{"ACT", "4111111111111111"}, {"AMT", "20.00"}, {"RRN", "AB12345678"}});
    ProcStoreNum(2, FieldCount);
    ProcStore(kFs, HostRecordTail);
    ProcStoreNum(1, FieldKind);
    ProcStoreNum(0, FieldIndex);
    ProcStore("4111111111111111", FieldText);
    DispatchProcessor(1);
    EXPECT_EQ(Shown(ProcFetch(FieldText)),
              Shown("55554444" + kFs + "12345678" + kFs + "4111111111111111" + kFs));
    EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
    std::filesystem::remove(file);
    EXPECT_EQ(ReadLastRrn(), "00000000");
}

TEST_F(Proc75Ops, ApprovalAndVerificationValue) {
    const struct {
        const char* name;
        std::string reply;
        std::string cvv;
        int32_t status;
        std::string verdict;
        std::string kept;
    } cases[] = {
        {"approved", "A 123456", "123", 0, "-1", "****"},
        {"declined", "D DECLINED", "123", 0, " 0", "****"},
        {"no value", "A 123456", "", 0, "-1", ""},
        {"status command", "A 123456", "123", -1, "-1", "123"},
        {"letter a", "a 123456", "123", 0, " 0", "****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form({{"ACT", "4111111111111111"}, {"CVV", c.cvv}});
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(GetField(1), c.kept);
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
    }
}

TEST_F(Proc75Ops, ReplyText) {
    const std::string fs = kFs;
    const struct {
        const char* name;
        int32_t authOk;
        int32_t payment;
        std::string reply;
        std::string out;
        std::string result3;
    } cases[] = {
        {"approval and reference", -1, 1, "A 123456      98765432", "12345698765432", ""},
        {"zero reference", -1, 1, "A 123456      00000000", "123456", ""},
        {"second field", -1, 1, "A 123456      98765432" + fs + "SECOND" + fs + "X",
         "12345698765432", "SECOND"},
        {"cvv result", -1, 1, "A 123456      98765432" + fs + "CVVRM", "12345698765432 CVVM", ""},
        {"check", -1, 3, "A 654321", "654321", ""},
        {"declined", 0, 1, std::string(28, 'D') + "CALL CENTER", "CALL CENTER", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(std::string(), Result3);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.payment, PaymentType);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(3), c.out);
        EXPECT_EQ(ProcFetch(Result3), c.result3);
    }
}

// The settlement header cycle of a merchant whose message header begins
// "K": F51, the reply step answers "1", a header with no marker... then
// F54 and back; the trailer.
TEST_F(Proc75Ops, SettlementHeaderCycleAndTrailer) {
    ProcStore("ENTRY", ResultText);
    KeyedText(-4, 0);
    ProcStoreNum(0, SettleEntry);
    ProcStore("K-HEADER", MessageHeader);
    ProcStore("12", SettleBatchRef);
    ProcStore("3", TotalsCount);
    ProcStore("55.00", BatchTotalAmount);
    const std::string tail = std::string("000012") + "0000" + "000003" + "55.00" + kFs +
                             "NORVLEX121400Verson2.50" + kFs + "00000000";
    const struct {
        int32_t op;
        std::string header;  // slot 189 after op 5
        std::string answer;  // result of op 33
    } steps[] = {
        {5, "ENTRY1000000F51" + tail, ""}, {33, "", "1"},
        {5, "ENTRY1000000F54" + tail, ""}, {33, "", ""},
        {5, "ENTRY1000000F51" + tail, ""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const std::string out = Op(steps[i].op);
        if (steps[i].op == 5) {
            EXPECT_EQ(Shown(ProcFetch(SettleHeader)), Shown(steps[i].header));
            EXPECT_EQ(ProcFetchNum(SettleBlockSize), 80);
        } else {
            EXPECT_EQ(out, steps[i].answer);
        }
    }
    ProcStoreNum(0, SettleTextEmpty);
    ProcStore("KEEP", HostRecord);
    Op(19);
    EXPECT_EQ(ProcFetch(HostRecord), "KEEP");
    ProcStoreNum(-1, SettleTextEmpty);
    Op(19);
    EXPECT_EQ(ProcFetch(HostRecord), "000000F0000000055");
    EXPECT_EQ(ProcFetchNum(SettleFlag), 2);
}

// Card classification: numbers whose magnetic data left out a fleet or
// private-label prefix get it back, with the card kind, the second value
// and the card length.
TEST_F(Proc75Ops, CardClassification) {
    const struct {
        const char* name;
        std::string number;
        std::string cardName;
        std::string out;
        int32_t kind, extra, length;  // length -1: nothing reported
    } cases[] = {
        {"13 digits, WE", "5000012345678", "", "6900465000012345678", 13, 0, 19},
        {"14 digits 001", "00112345678901", "", "760100112345678901", 5, 14, 18},
        {"14 digits 002", "00212345678901", "", "760200212345678901", 5, 14, 18},
        {"14 digits 005", "00512345678901", "", "760300512345678901", 5, 14, 18},
        {"14 digits other", "99912345678901", "", "99912345678901", 0, 0, 14},
        {"15 digits 85", "851234567890123", "", "7088851234567890123", 0, 0, 19},
        {"15 digits amex", "341234567890123", "", "341234567890123", 15, 0, 15},
        {"15 digits 6", "601234567890123", "", "7070601234567890123", 0, 0, 14},
        {"19 digits 7070", "7070123456789012345", "", "7070123456789012345", 5, 14, 19},
        {"16 digits visa", "4111111111111111", "", "4111111111111111", -1, -1, -1},
        {"empty", "", "", "", -1, -1, -1},
        {"7070 3 4, other name", "7070341234567890123", "7070371111", "7070371111", 5, 14, 19},
        {"7070 3 4, same name", "7070341234567890123", "7070341111", "7070341234567890123", 5, 14,
         19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.number, CardRouting);
        ProcStore(c.cardName, CardName);
        ProcStore("x", Result3);  // the dispatcher clears only 301-310
        EXPECT_EQ(Op(7), c.out);
        if (c.length < 0) {
            EXPECT_EQ(ProcFetch(ResultStatus), "");
            EXPECT_EQ(ProcFetch(AVSPositionStore), "");
            continue;
        }
        EXPECT_EQ(ProcFetchNum(ResultStatus), c.kind);
        EXPECT_EQ(ProcFetchNum(Result3), c.extra);
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), c.length);
        EXPECT_EQ(ProcFetch(Result5), "0");
    }
}

// The fleet prompt markers: "*" odometer, "@" driver or vehicle, "+" the
// keyed vehicle id, "X" the extra prompt; the first list for the clerk,
// the second for the PIN pad, the third the earlier text extended.
TEST_F(Proc75Ops, FleetPromptMarkers) {
    const struct {
        const char* name;
        std::string type, account, track;
        int32_t device;
        std::string a, b, c;
    } cases[] = {
        {"plain card, no pad", "VI", "4111111111111111", "", 0, "*@", "X", "C@"},
        {"plain card, pad", "VI", "4111111111111111", "", -1, "*@", "X", "*@"},
        {"visa fleet range", "VI", "4715310000000000", "", -1, "A", "*@X", "C"},
        {"range any type", "XX", "7076850000000000", "", 0, "A", "X", "C"},
        {"range 708885", "XX", "7088850000000000", "", -1, "A", "*@X", "C"},
        {"range past 708889993", "XX", "7088899930000000", "", 0, "*@", "X", "C@"},
        {"mc fleet", "MC", "5567000000000000", "", -1, "A", "*@X", "C"},
        {"mc other", "MC", "5570000000000000", "", 0, "*@", "X", "C@"},
        {"fl digit 8 is 1, 9 is 2", "FL", "708800012000000", "", -1, "A", "*@X", "C"},
        {"fl digit 8 is 2", "FL", "708800020000000", "", -1, "*", "@X", "*"},
        {"we vehicle card, no track", "WE", "6900460000010000000", "", -1, "*@", "X", "*+@"},
        {"we other, track 27 is 0", "WE", "6900460000020000000", std::string(26, '1') + "0" + "99",
         -1, "A", "*@", "CX"},
        {"te from track 30", "TE", "7070000000000000000", std::string(29, '9') + "31", -1, "A",
         "*@", "CX"},
        {"te no track", "TE", "7070000000000000000", "", 0, "A", "X", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form({{"ACT", c.account}});
        ProcStore(c.type, CardTypeCode);
        ProcStore(c.track, Track2Text);
        ProcStoreNum(c.device, PinPadMode);
        ProcStore("A", FleetPromptA);
        ProcStore("C", RefusedMethodLetters);
        ProcStore("B", EntryMethodLetters);
        Op(10);
        EXPECT_EQ(ProcFetch(FleetPromptA), c.a);
        EXPECT_EQ(ProcFetch(EntryMethodLetters), c.b);
        EXPECT_EQ(ProcFetch(RefusedMethodLetters), c.c);
    }
    // A VO card with the "cMI" field takes its codes from that field; an
    // empty field counts as "30".
    const struct {
        std::string value;
        std::string a, b, c;
    } vo[] = {{"", "A", "*@X", "C"}, {"01", "*@", "", "*@X"}};
    for (const auto& v : vo) {
        SCOPED_TRACE("VO " + v.value);
        Form({{"ACT", "8690000000000000"}, {"cMI", v.value}});
        ProcStore("VO", CardTypeCode);
        ProcStore("", Track2Text);
        ProcStoreNum(-1, PinPadMode);
        ProcStore("A", FleetPromptA);
        ProcStore("C", RefusedMethodLetters);
        EXPECT_EQ(Op(10), v.value.empty() ? "30" : v.value);
        EXPECT_EQ(ProcFetch(FleetPromptA), v.a);
        EXPECT_EQ(ProcFetch(EntryMethodLetters), v.b);
        EXPECT_EQ(ProcFetch(RefusedMethodLetters), v.c);
    }
}

// The industry addendum of a stored transaction, by industry class.
TEST_F(Proc75Ops, IndustryAddendum) {
    ProcStore("INV42", SummaryE02);
    ProcStore("12.34", TxnAmount2);
    ProcStore("150.00", SummaryCME);
    ProcStore("030103", SummaryStartDate);
    ProcStore("030503", SummaryEndDate);
    ProcStore("ACME TRAVEL", SummaryCustomer);
    ProcStore("5", SummaryCme);
    // Lodging: the twelve items at their places, 106 characters.
    const std::string lodging = std::string("00150.00") + "INV42   " + "LAX" +
                                std::string(15, ' ') + "01" + "030103" + "-00010" + "FOLIO" +
                                std::string(13, ' ') + "02" + "030503" + "000020" + "ACME TRAVEL" +
                                std::string(9, ' ') + "000005";
    const struct {
        const char* name;
        int32_t industry;
        std::string out;
    } cases[] = {
        {"restaurant", 2, "0000INV421"},
        {"retail", 3, "0200012.34" + std::string("00R-77.1")},
        {"lodging", 6, lodging},
        {"hotel", 4,
         "0INV42" + std::string("01") + "030103" + "030503" + "1" + "000005" + "00150.00"},
        {"car rental", 5,
         "0INV42" + std::string("01") + "030103" + "030503" + "1" + "000005" + "00150.00"},
        {"other keeps", 1, "KEPT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form({{"INV", "R-77.1"},
              {"CMd", "LAX"},
              {"CMe", "01"},
              {"CMg", "-10"},
              {"CMh", "FOLIO"},
              {"cme", "02"},
              {"cmg", "20"}});
        ProcStoreNum(c.industry, IndustryClass);
        ProcStore("KEPT", SummaryZip);
        EXPECT_EQ(Op(31), "");
        EXPECT_EQ(ProcFetch(SummaryZip), c.out);
    }
}

}  // namespace
