// Processor "u": the message variant, the fixed record of the fixed-record
// variant, the reference-number file, the approval and its verification
// value, and the settlement records, each on the cases the record tables
// name, with the values written by hand.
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

}  // namespace
