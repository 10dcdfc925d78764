// The operations of processor "o", "!" and "*" through the dispatcher: the
// approval test on the response code, the clerk's text from the reply's
// groups, the training answer, the setup value and reversal body, the
// refusals of a resync, and the frame each code puts around its message.
#include <gtest/gtest.h>

#include <string>

#include "batch/batch.h"
#include "comms/host_exchange_state.h"
#include "core/amount_totals.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/hosts/host_check.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;
const std::string kProc69OpsFs(1, '\x1c');

class Proc69Ops : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1700000000);  // 14 November 2023 22:13:20
        ProcStoreNum('o', ProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("C1", RequestText);
        ProcStore("XX", MessageBody);
        for (int s : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field, ExtraAmountField})
            ProcStoreNum(-1, s);
        ProcStore("TERM0001", ResultText);
        KeyedText(-4, 0);
    }
    std::string Op(int32_t code, int32_t op) {
        ProcStoreNum(code, ProcessorCode);
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
};

const std::string kHead(45, '0');

TEST_F(Proc69Ops, ApprovalOnlyOnResponseCode00) {
    const struct {
        std::string reply;
        std::string verdict;
    } cases[] = {{kHead + "000" + kProc69OpsFs + "F123456", "-1"},
                 {kHead + "001", "-1"},
                 {kHead + "051" + kProc69OpsFs + "gDECLINED", " 0"},
                 {kHead + "899" + kProc69OpsFs + "h001234567", " 0"},
                 {kHead + "0", " 0"},  // shorter than 47 characters
                 {"", " 0"}};
    for (const auto& c : cases) {
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('o', 2), c.verdict) << c.reply;
        EXPECT_EQ(ProcFetch(ApprovalList), "");
    }
}

TEST_F(Proc69Ops, ClerkTextFromTheReplyGroups) {
    const struct {
        int32_t authOk;
        int32_t status;
        std::string reply;
        std::string text;
    } cases[] = {
        {-1, 0, kHead + "000" + kProc69OpsFs + "F654321XYZ" + kProc69OpsFs + "gAPPROVED", "654321"},
        {-1, 0, kHead + "000" + kProc69OpsFs + "lLINE ONE" + kProc69OpsFs + "F654321",
         "LINE ONE" + kProc69OpsFs + "F654321"},
        {-1, 1, kHead + "000" + kProc69OpsFs + "F654321", "OK"},
        {-1, 0, kHead + "000", kHead + "000"},
        {0, 0, kHead + "051" + kProc69OpsFs + "gDECLINED 05" + kProc69OpsFs + "x", "DECLINED 05"},
        {0, 0, kHead + "051", kHead + "051"},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('o', 3), c.text) << c.reply;
    }
}

TEST_F(Proc69Ops, TrainingAnswer) {
    ProcStoreNum(0, 38);
    EXPECT_EQ(Op('o', 4), "");
    ProcStoreNum(-1, 38);
    ProcStore("654321", AnswerText);
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op('o', 4), "654321");
    ProcStoreNum(-1, AuthOK);
    ProcStore("000042", SequenceNumber);
    const std::string w = Op('o', 4);
    EXPECT_EQ(w, std::string(46, '0') + kProc69OpsFs + "F654321" + kProc69OpsFs +
                     "gAPPROVED654321" + kProc69OpsFs + "h000042");
    // Its 47th character is the FS: the response-code test does not fire.
    ProcStore(w, ResponseText);
    EXPECT_EQ(Op('o', 2), " 0");
}

TEST_F(Proc69Ops, SetupValueOfSixteenCharactersOnly) {
    const struct {
        std::string reply;
        std::string value;
    } cases[] = {{kHead + "000" + kProc69OpsFs + "M0123456789ABCDEF", "0123456789ABCDEF"},
                 {kHead + "000" + kProc69OpsFs + "M0123456789" + kProc69OpsFs + "gX", ""},
                 {kHead + "000" + kProc69OpsFs + "M0123456789ABCDE\"", ""},
                 {kHead + "000" + kProc69OpsFs + "M0123456789ABC\r\nX", ""},
                 {kHead + "000", ""}};
    for (const auto& c : cases) {
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('o', 21), c.value) << peers::ShowControls(c.reply);
    }
}

TEST_F(Proc69Ops, ReversalBodyOnlyWithAStoredReversal) {
    ProcStoreNum(0, ReverseStore);
    EXPECT_EQ(Op('o', 20), "");
    ProcStoreNum(-1, ReverseStore);
    EXPECT_EQ(Op('o', 20), "XX");
}

// Op 9 follows only "899" with its h group, only while no escape or
// time-out is classed, and only with three digits each for the batch and
// sequence numbers and an answer that a file line can keep.
TEST_F(Proc69Ops, ResyncRefusals) {
    ProcStoreNum(0, EscTimeoutClass);
    const std::string cases[] = {
        kHead + "000" + kProc69OpsFs + "h001234567",
        kHead + "899",
        kHead + "899" + kProc69OpsFs + "h0012X4567",
        kHead + "899" + kProc69OpsFs + "h00123456",
        kHead + "899" + kProc69OpsFs + "h001234567" + kProc69OpsFs + "g\"QUOTED\"",
    };
    for (const auto& reply : cases) {
        ProcStore(reply, ResponseText);
        EXPECT_EQ(Op('o', 9), "") << peers::ShowControls(reply);
    }
    ProcStoreNum(1, EscTimeoutClass);
    ProcStore(kHead + "899" + kProc69OpsFs + "h001234567", ResponseText);
    EXPECT_EQ(Op('o', 9), "");
}

// "*": twelve "0" for date and time, never "F" at 40, no product field,
// and NUL ends the message unless the setup text begins "NU", "X" or "O";
// the check character covers the terminator.
TEST_F(Proc69Ops, StarFramesWithNulByItsSetupText) {
    const struct {
        std::string setup;
        char end;
    } cases[] = {{"AB", '\0'}, {"NU", '\x03'}, {"XY", '\x03'}, {"OK", '\x03'}};
    for (const auto& c : cases) {
        ProcStore(c.setup, ResultText);
        SetupTextTableA(-1, 0, 0);
        ProcStoreNum(5, TxnType);
        ProcStoreNum(2, FieldCount);
        ProcStore("qM4111111111111111=3012?" + kProc69OpsFs + "B7500", HostRecord);
        EXPECT_EQ(Op('*', 23), "-0");
        const std::string framed = ProcFetch(HostRecord);
        const std::string header = std::string("TERM0001") + std::string(18, ' ') +
                                   std::string(12, '0') + "FO" + "XX" + "000000" + kProc69OpsFs;
        const std::string message = header + kProc69OpsFs + "qM4111111111111111=3012?" +
                                    kProc69OpsFs + "B7500" + std::string(1, c.end);
        char lrc = 0;
        for (char ch : message) lrc ^= ch;
        EXPECT_EQ(peers::ShowControls(framed), peers::ShowControls("\x02" + message + std::string(1, lrc)))
            << c.setup;
    }
}

// A stored message sent again (slot 295 at 6, the reversal of a message
// that drew no answer) goes as it went with "C" at place 40: the stored copy
// is the framed message, whose frame comes off before the new one goes on.
TEST_F(Proc69Ops, StoredMessageGoesAgainWithCAtPlace40) {
    const std::string header = std::string("TERM0001") + std::string(18, ' ') + "231114221320" + "FO28" +
                               "000000" + kProc69OpsFs;
    const struct {
        int32_t code;
        std::string setup;
        char end;
    } cases[] = {{'o', "", '\x03'}, {'*', "AB", '\0'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ProcStore(c.setup, ResultText);
        SetupTextTableA(-1, 0, 0);
        const std::string message =
            header + kProc69OpsFs + "4761739001010119" + kProc69OpsFs + "B7500" + kProc69OpsFs + "wNORVA650";
        auto framed = [](const std::string& m) {
            char lrc = 0;
            for (char ch : m) lrc ^= ch;
            return "\x02" + m + std::string(1, lrc);
        };
        ProcStore(framed(message + std::string(1, c.end)), HostRecord);
        ProcStoreNum(6, 295);
        EXPECT_EQ(Op(c.code, 23), "-0");
        std::string again = message;
        again[39] = 'C';
        EXPECT_EQ(peers::ShowControls(ProcFetch(HostRecord)),
                  peers::ShowControls(framed(again + std::string(1, c.end))));
        ProcStoreNum(0, 295);
    }
}

}  // namespace

namespace {

using namespace nvx;

// On the TCP link "o" is the check service: its framing text is ":", the
// record is left as it stands; "!" and "*" keep their own handling.
TEST_F(Proc69Ops, TcpLinkOfOIsTheCheckService) {
    ProcStoreNum(3, LinkMode);
    ProcStore("REC", HostRecord);
    EXPECT_EQ(Op('o', 23), ":");
    EXPECT_EQ(ProcFetch(HostRecord), "REC");
    EXPECT_EQ(Op('!', 20), "");
    ProcStoreNum(-1, ReverseStore);
    EXPECT_EQ(Op('!', 20), "XX");
    EXPECT_EQ(Op('o', 20), "");
}

}  // namespace

namespace {

using namespace nvx;

// The totals text: counts from the key list's characters (odd length: the
// second group starts at h + 1), the amounts each with its own sign; a
// negative total goes out with "-", never "+".
TEST_F(Proc69Ops, TotalsTextCarriesTheAmountsOwnSigns) {
    ProcStoreNum('o', SettleProcessorCode);
    // 35 characters: h = 17; group 0 "ABCDEFGHIJKLMNOPQ", group 1
    // "abcdefghijklmnopq", one more.
    ProcStore("ABCDEFGHIJKLMNOPQabcdefghijklmnopqZ", TotalsKeyTable);
    Text none;
    AmountTotals(kClearAllTotals, 0, 0, none);
    const struct {
        int32_t kind;
        char key;
        const char* value;
    } kept[] = {{20, 'A', "3"}, {0, 'A', "-20000"}, {20, 'b', "1"}, {0, 'b', "500"},
                {20, 'c', "2"}, {20, 'h', "5"},     {0, 'e', "1000"}};
    for (const auto& k : kept) {
        Text v = k.value;
        AmountTotals(kAddTotal, k.kind, k.key, v);
    }
    ProcStore("-1234", TotalsSubAmount);
    DispatchProcessor(38);
    // Count A: A 3 (position 1), minus b 1 (position 2) = 2. Amount A:
    // A -20000 + e 1000 (position 5) = -19000 (b's 500 is position 2).
    // Count B: c 2 (position 3) minus h 5 (position 8) = -3, written 0003.
    EXPECT_EQ(ProcFetch(BatchTotalsText), std::string("0002") + "-000000000000019000" + "0003" +
                                              "-000000000000001234");
    EXPECT_EQ(ProcFetch(TotalsSubAmount), "-1234");
    // "*" writes its amounts in 12 characters.
    ProcStoreNum('*', ProcessorCode);
    DispatchProcessor(38);
    EXPECT_EQ(ProcFetch(BatchTotalsText), std::string("0002") + "-00000019000" + "0003" + "-00000001234");
}

TEST_F(Proc69Ops, SettlementRecordAndCloseStep) {
    ProcStoreNum('o', SettleProcessorCode);
    ProcStore("0002+000000000000015500", BatchTotalsText);
    ProcStore("007", SettleBatchRef);
    ProcStore("", LastResponseText);
    DispatchProcessor(5);
    EXPECT_EQ(ProcFetch(HostRecord), "l001007" "0002+000000000000015500");
    EXPECT_EQ(ProcFetch(SettleHeader), ProcFetch(HostRecord));
    EXPECT_EQ(ProcFetch(ResultText), ProcFetch(HostRecord));
    // A kept resync answer gives the host's batch number.
    ProcStore(std::string(45, '0') + "899" + kProc69OpsFs + "h001234567", LastResponseText);
    DispatchProcessor(5);
    EXPECT_EQ(LeftText(ProcFetch(HostRecord), 7), "l001234");
    // An approval kept by the exchange, upper-cased as the session hands
    // it, gives its h group's batch number too.
    ProcStore(std::string(45, '0') + "000" + kFs + "F654321" + kFs + "H001456789", LastResponseText);
    DispatchProcessor(5);
    EXPECT_EQ(LeftText(ProcFetch(HostRecord), 7), "l001456");
    ProcStoreNum(-1, SettleState);
    DispatchProcessor(19);
    EXPECT_EQ(ProcFetch(MessageBody), "60");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
}

TEST_F(Proc69Ops, MerchantFiveSharesLetterCWithTheSameHeader) {
    ProcStore("HDR4", ResultText);
    KeyedText(-4, 4);
    ProcStore("HDR4", ResultText);
    KeyedText(-4, 5);
    ProcStoreNum('o', InstallCode1);
    ProcStoreNum(5, MerchantIndex);
    EXPECT_EQ(Op('o', 35), " 67");
    ProcStoreNum(4, MerchantIndex);
    EXPECT_EQ(Op('o', 35), "");
    ProcStoreNum(5, MerchantIndex);
    ProcStore("OTHER", ResultText);
    KeyedText(-4, 5);
    EXPECT_EQ(Op('o', 35), "");
}

}  // namespace

namespace {

using namespace nvx;

class Proc69Download : public Proc69Ops {
  protected:
    void SetUp() override {
        Proc69Ops::SetUp();
        ProcStoreNum('Q', MerchantProcessor);  // entry 0, selector 0
        ProcStoreNum('o', MerchantProcessor2);
        ProcStore(std::string(30, 'S'), ResultText);
        KeyedText(-2, 0);
        ProcStoreNum(5, OfflineMode);
    }
    // Program "D" with its option; the next-program text it leaves.
    std::string Step(char option, const std::string& reply = "") {
        ProcStoreNum(option, ProgramOption);
        ProcStore("REST", PGMS);
        ProcStore(reply, ResponseText);
        ProcStoreNum(-1, LinkOutcome);
        DispatchProcessor(39);
        return ProcFetch(PGMS);
    }
};

TEST_F(Proc69Download, GroupsGoToTheEntriesOnCodeQ) {
    EXPECT_EQ(Step(' '), "C DQREST");
    EXPECT_EQ(ProcFetchNum(OfflineMode), -1);
    EXPECT_EQ(ProcFetchNum(295), 17);
    EXPECT_EQ(Step('Q', "X1P991X~aMERCH42~V123~gABC~AXY~bLINE"), "C DQREST");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "991");
    EXPECT_EQ(SmallIntTable(0, 0, 0), 1200);
    EXPECT_EQ(SetupTextTableB(0, 1, 0), "");  // selector 1 is on code o
    EXPECT_EQ(ProcFetch(MerchantId), "MERCH42");
    EXPECT_EQ(ProcFetch(AddressLine), "LINE");
    EXPECT_EQ(KeyedText(2, 0), "XY1111" "ABC0000000000000" + std::string(8, 'S'));
    EXPECT_EQ(ProcFetch(HostRecord), "");
    EXPECT_EQ(ProcFetchNum(OfflineMode), -1);
    // The last part ends the download and gives the line flag back.
    EXPECT_EQ(Step('Q', "X2P00099~*"), "CEREST");
    EXPECT_EQ(ProcFetchNum(OfflineMode), 5);
}

// Values with a quote, a line end or a modem command stay out of the setup.
TEST_F(Proc69Download, UnsafeValuesAreRefused) {
    Step(' ');
    Step('Q', "X2P+++ATH0X~aMERCH\"42~g\r\nX");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "");
    EXPECT_EQ(ProcFetch(MerchantId), "");
    EXPECT_EQ(KeyedText(2, 0), std::string(30, 'S'));
}

// A host that never sends the last part is followed a bounded number of
// answers; an unusable answer ends the download at once.
TEST_F(Proc69Download, DownloadEndsAtTheBound) {
    Step(' ');
    for (int n = 1; n < 16; ++n) ASSERT_EQ(Step('Q', "XaM" + std::to_string(n)), "C DQREST") << n;
    EXPECT_EQ(Step('Q', "XaM16"), "CEREST");
    EXPECT_EQ(ProcFetchNum(OfflineMode), 5);
    Step(' ');
    ProcStoreNum('Q', ProgramOption);
    ProcStore("REST", PGMS);
    ProcStore("XaOTHER*", ResponseText);
    ProcStoreNum(0, LinkOutcome);
    DispatchProcessor(39);
    EXPECT_EQ(ProcFetch(PGMS), "CEREST");
    EXPECT_EQ(ProcFetch(MerchantId), "M16");
}

}  // namespace

namespace {

using namespace nvx;

// "!": the header begins "9." and the last two digits of the merchant's
// message sequence ("S" + batch letter), which skips a number ending in
// "00"; the placeholder record of one blank becomes the h group alone.
TEST_F(Proc69Ops, BangHeaderCarriesItsSequenceAndTheHGroup) {
    ProcStore("V", MerchantLetters);
    ProcStore("042", SettleBatchRef);
    ProcStore("000123", SequenceNumber);
    ProcStoreNum(1, FieldCount);
    ProcStoreNum(0, SettleFlag);
    ProcStore(" ", HostRecord);
    EXPECT_EQ(Op('!', 23), "-0");
    const std::string framed = ProcFetch(HostRecord);
    ASSERT_GT(framed.size(), 50u);
    EXPECT_EQ(framed.substr(0, 13), "\x02" "9.01TERM0001");
    EXPECT_EQ(framed.substr(39, 9), "FOXX00000");
    const std::string tail = kProc69OpsFs + "h001" + "042" + "123" + "1" + "\x03";
    EXPECT_EQ(peers::ShowControls(framed.substr(49, tail.size())), peers::ShowControls(tail));
    // The counter file stands at 99: the next number (100) ends in "00"
    // and is skipped.
    std::string number = "99";
    std::string second;
    ProcStore("SV", SeqFileName);
    SeqNumberFile(number, second, 2);
    ProcStore(" ", HostRecord);
    Op('!', 23);
    EXPECT_EQ(ProcFetch(HostRecord).substr(0, 5), "\x02" "9.01");
}

}  // namespace
