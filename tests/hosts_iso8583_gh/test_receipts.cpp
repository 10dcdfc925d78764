// The receipts of the G/Z and H modules (operation 37), printed on a plain
// file: whole approved receipts against reviewed golden copies, and the
// lines that change with the answer, the card and the transaction.
#include <algorithm>
#include <filesystem>

#include "hosts_iso8583_gh/gh_test_support.h"
#include "platform/files.h"
#include "support/damaged_counter.h"
#include "support/receipt_print.h"
#include "txn/printer_backend.h"
#include "txn/receipt_printer.h"

namespace {

using namespace nvx;

std::string Fixture(const std::string& name) {
    return test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name);
}

// Track 3 of a German domestic debit card: format 01, service 59, bank code
// 12345678 and account 0123456789 (and a check digit) before the second
// "=", then country 280, currency 954 and both check flags 0.
const std::string kTrack3 =
    "0159"
    "12345678"
    "="
    "0123456789"
    "5"
    "="
    "280"
    "954" +
    std::string(22, '0') + "0" + "1" + "0" + "0000";

class Receipts : public test::GhTest {
  public:
    void SetUp() override {
        GhTest::SetUp();
        ProcStore("07", BinKey);
        ProcStore("HERZLICH WILLKOMMEN", ReceiptHeaderText);
        test::SetMerchantLines("NORVALEX ECKLADEN", "HAUPTSTRASSE 1", "10115 BERLIN", "030 1234567");
        ProcStore("FILIALE 42", ResultText);
        KeyedText(-5, 0);
        ProcStore("03-05-2031", TxnDate);
        ProcStore("14:07:09", TxnTime);
        ProcStore("VISA", CardName);
        test::SetMenuEntry("1 C1 Verkauf|A");
        ProcStoreNum(40, LineWidth);
        ProcStoreNum(95, FillCharCode);
        ProcStoreNum(1, ReceiptLayout);
        ProcStoreNum(1, PrinterType);
        ProcStore("A", ReceiptKind);
        test::WriteFile(dir.file("RECEIPT.00^"), "UNTERSCHRIFT KARTENINHABER\r\n");
        test::WriteFile(dir.file("RECEIPT.20^"), "ELV: UNTERSCHRIFT KONTOINHABER\r\n");
        test::WriteFile(dir.file("NORVALEX.TRL"), "VIELEN DANK\r\n");
    }

    // The request built and its reply in place, as after the exchange.
    void Answered(const std::string& code, const test::Fields& more, bool approved,
                  const std::string& answer) {
        const std::string sent = Build();
        test::Fields f = more;
        f[39] = code;
        ProcStore(AnswerTo(sent, f), ResponseText);
        ProcStoreNum(approved ? -1 : 0, AuthOK);
        ProcStoreNum(approved ? -1 : 0, AuthorizeOKStore);
        ProcStore(answer, AnswerText);
        ProcStore(sent, HostRecord);
    }

    std::vector<std::string> Print(const std::string& expectedResult) {
        return test::PrintedLines(dir.file("RECEIPT.PRN"),
                                  [&] { EXPECT_EQ(Op(37), expectedResult); });
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    }
    static bool HasPart(const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static std::string Joined(const std::vector<std::string>& lines) { return test::JoinedLines(lines); }
};

TEST_F(Receipts, ApprovedSaleOfVariantG) {
    MerchantG();
    KeyedSale("C1", "2500");
    Answered("00", {{38, "A12345"}, {17, "0306"}}, true, "A12345 APPROVED");
    const std::vector<std::string> lines = Print("G");
    EXPECT_EQ(Joined(lines), Fixture("receipt_g.golden"));
}

TEST_F(Receipts, GermanReceiptOfADomesticDebitCard) {
    MerchantH();
    KeyedSale("C1", "2500");
    Swipe("5612000000000009=25121011234567890", kTrack3);
    ASSERT_EQ(Op(7), "");
    Answered("00", {{59, "A54321"}, {17, "0306"}, {37, "000001000001"}}, true, "A54321");
    const std::vector<std::string> lines = Print("H");
    EXPECT_EQ(Joined(lines), Fixture("receipt_h.golden"));
}

// The card number is masked to its last four digits and the expiry date is
// never printed, on both receipts.
TEST_F(Receipts, CardDataIsMasked) {
    for (bool h : {false, true}) {
        if (h)
            MerchantH();
        else
            MerchantG();
        KeyedSale("C1", "2500");
        Answered("00", {{38, "A12345"}, {59, "A12345"}}, true, "A12345");
        const std::vector<std::string> lines = Print(h ? "H" : "G");
        const std::string all = Joined(lines);
        EXPECT_EQ(all.find("4111111111111111"), std::string::npos) << all;
        EXPECT_EQ(all.find("411111"), std::string::npos) << all;
        EXPECT_NE(all.find("************1111"), std::string::npos) << all;
        EXPECT_EQ(all.find("2512"), std::string::npos) << all;
        EXPECT_NE(all.find("**/**"), std::string::npos) << all;
    }
}

TEST_F(Receipts, GermanReceiptLines) {
    struct Case {
        std::string name;
        std::function<void(Receipts&)> arrange;
        bool approved;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"KeyedCard",
         [](Receipts&) {},
         true,
         {"KARTE: M************1111", "TRANSAKTIONS-ART: Kreditkarten", "BELEGNUMMER: 0045"},
         {"BANKLEITZAHL"}},
        {"DomesticCardWithTrackThree",
         [](Receipts& t) {
             t.Swipe("5612000000000009=25121011234567890", kTrack3);
             t.Op(7);
         },
         true,
         {"TRANSAKTIONS-ART: ELV", "BANKLEITZAHL: 12345678", "KONTONUMMER: ******6789"},
         {"KARTE: ", "0123456789"}},
        {"Declined", [](Receipts&) {}, false, {"KARTE GESPERRT"}, {"APPROVED", "VIELEN DANK"}},
    };
    for (const Case& c : cases) {
        MerchantH();
        KeyedSale("C1", "2500");
        c.arrange(*this);
        Answered(c.approved ? "00" : "05", {{59, "A1"}}, c.approved,
                 c.approved ? "A1" : "KARTE GESPERRT");
        const std::vector<std::string> lines = Print("H");
        for (const std::string& p : c.present)
            EXPECT_TRUE(HasPart(lines, p)) << c.name << ": " << p << "\n" << Joined(lines);
        for (const std::string& a : c.absent)
            EXPECT_FALSE(HasPart(lines, a)) << c.name << ": " << a << "\n" << Joined(lines);
        if (!c.approved) {
            // The answer and five blank lines end a declined receipt.
            ASSERT_GE(lines.size(), 6u);
            EXPECT_EQ(lines[lines.size() - 6], "KARTE GESPERRT");
            for (size_t i = lines.size() - 5; i < lines.size(); ++i) EXPECT_EQ(lines[i], "");
        }
    }
}

// A long approval text goes on over lines of the receipt's width.
TEST_F(Receipts, LongApprovalTextIsCutToTheWidth) {
    MerchantH();
    KeyedSale("C1", "2500");
    ProcStoreNum(16, LineWidth);
    Answered("00", {{59, "A1"}}, true, "A12345" + std::string("BETRAG GUTGESCHRIEBEN"));
    const std::vector<std::string> lines = Print("H");
    EXPECT_TRUE(Has(lines, "APPROVED A12345")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "BETRAG GUTGESCHR")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "IEBEN")) << Joined(lines);
}

TEST_F(Receipts, ReceiptTextFileByCardAndCode) {
    struct Case {
        char processor;
        int type;
        bool domestic;
        std::string file;
    } cases[] = {
        {'z', 1, true, "RECEIPT.21z"},
        {'^', 4, false, "RECEIPT.10^"},
        {'^', 5, true, "RECEIPT.30^"},
    };
    for (const Case& c : cases) {
        test::WriteFile(dir.file(c.file), "TEXT OF " + c.file + "\r\n");
        MerchantH("00050", c.processor);
        KeyedSale("C1", "2500");
        if (c.domestic) {
            Swipe("5612000000000009=25121011234567890");
            Op(7);
        }
        ProcStoreNum(c.type, TxnType);
        Answered("00", {{59, "A1"}}, true, "A1");
        EXPECT_TRUE(HasPart(Print("H"), "TEXT OF " + c.file)) << c.file;
    }
}

TEST_F(Receipts, VariantGLines) {
    MerchantG();
    KeyedSale("C1", "2500");
    Answered("00", {{38, "A12345"}}, true, MessageText(168));
    EXPECT_TRUE(Print("G").empty());  // "transaction not found" prints nothing

    KeyedSale("C5", "2500");
    ProcStoreNum(5, TxnType);
    ProcStore("MUSTERMANN/ERIKA", CardholderName);
    ProcStoreNum(12, LineWidth);
    Answered("00", {{37, "000123000001"}, {59, "ZUSATZTEXT DER BANK"}}, true, "A12345");
    std::vector<std::string> lines = Print("G");
    EXPECT_TRUE(Has(lines, "Ref 000001")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "ZUSATZTEXT D")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "ER BANK")) << Joined(lines);

    ProcStoreNum(40, LineWidth);
    KeyedSale("C1", "2500");
    Answered("05", {}, false, "NICHT ERLAUBT");
    lines = Print("G");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_TRUE(Has(lines, "NICHT ERLAUBT")) << Joined(lines);
    for (size_t i = lines.size() - 6; i < lines.size(); ++i) EXPECT_EQ(lines[i], "");
}

// A G receipt for an answer that is no host message names the trace number
// the request took: the number before the next one of the merchant's trace
// file ("S" and the batch letter). A file that cannot be read gives no
// number, and the line names none rather than one made up from nothing.
TEST_F(Receipts, VariantGTraceOfAnUnreadTraceFile) {
    const std::string file = dir.file(test::SeqFileName("SC", "NORVALEX"));
    test::WriteFile(file, "\"000045\"\r\n\"\"\r\n");
    const auto traceLine = [this]() {
        MerchantG();
        KeyedSale("C1", "2500");
        ProcStore(MessageText(104), ResponseText);
        ProcStoreNum(0, AuthOK);
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStore(MessageText(104), AnswerText);
        for (const std::string& l : Print("G"))
            if (l.rfind(MessageText(737) + ":", 0) == 0) return l;
        return std::string("no trace line");
    };
    EXPECT_EQ(traceLine(), MessageText(737) + ": 000045");
    test::DamagedCounter damaged(file, test::CounterDamage::Directory);
    EXPECT_EQ(traceLine(), MessageText(737) + ":");
}

}  // namespace
