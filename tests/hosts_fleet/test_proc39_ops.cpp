// Processor "Q": the operations one by one, each on the cases its record
// tables and rules name, with the values written by hand.
#include "core/text_services.h"
#include "fleet_test_support.h"
#include "hosts/fleet/proc39.h"
#include "peers/hosts/fleet/fleet_host.h"

namespace {

using namespace fleet_test;
using namespace nvx;

class Proc39Ops : public FleetUnitTest {};

// Only a reply whose first character is a digit other than "1", or one
// without a status digit holding the host's approval text as a word of its
// own, approves. Status "1" refuses whatever its text says; the engine's "no
// answer" text, a letter, control bytes or an empty reply never approve.
TEST_F(Proc39Ops, ApprovalVerdict) {
    const struct {
        std::string reply;
        std::string verdict;
    } cases[] = {
        {"00030305100512345 AUTH A12345", "-1"},
        {"2", "-1"},
        {"9XYZ", "-1"},
        {"10DECLINED", " 0"},
        {"1 HOLD APPROVED", " 0"},
        {"10NOT APPROVED", " 0"},
        {"APPROVED 123456", "-1"},  // the host's approval text, no status digit
        {"NOT APPROVED", " 0"},
        {"DISAPPROVED", " 0"},
        {"X00", " 0"},
        {"NO ANSWER", " 0"},
        {"", " 0"},
        {std::string("\x01\x11\x7f", 3), " 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.reply));
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        // The engine's approval words do not judge the reply again.
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
    }
}

TEST_F(Proc39Ops, ReplyText) {
    const std::string longText = "0" + std::string(38, 'B') + "NO" + std::string(1, ' ') + "AVS Y";
    const struct {
        const char* name;
        int32_t authOk;
        std::string request;
        std::string reply;
        std::string out;
        int32_t avsPosition;
    } cases[] = {
        // Approved: the last six characters, then 13-18 of a reply that
        // begins "0".
        {"approved", -1, "C1", "000303051005987654 AUTH A12345", "A12345987654", 63},
        {"approved, not 0", -1, "C1", "2003030510059876 AUTH A12345", "A12345", 63},
        // Declined: a first digit "2" or above goes, then two more. A text
        // that begins with no digit is no host status: the engine's own
        // refusals, a reply of letters, stay whole.
        {"declined 1", 0, "C1", "10INSUFFICIENT", "INSUFFICIENT", 63},
        {"declined 2", 0, "C1", "210CALL", "CALL", 63},
        {"declined X", 0, "C1", "X10CALL", "X10CALL", 63},
        {"no answer", 0, "C1", "NO ANSWER", "NO ANSWER", 63},
        {"local refusal", 0, "C1", "INVALID AMOUNT", "INVALID AMOUNT", 63},
        // A debit balance keeps the cut as the host sends it.
        {"debit balance", -1, "Db", "X10BALANCE", "BALANCE", 63},
        {"settlement", -1, "ST", "0OK BATCH", "OK", 63},
        // "AVS" past 30 with "NO" before it: the text before, and the
        // position of the address letter.
        {"address result", -1, "C1", longText, "BBBBBBBBBBBB", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStore(c.request, RequestText);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(3), c.out);
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), c.avsPosition);
    }
}

// The record start: the message body with the card-type number of the
// card at positions 2-3.
TEST_F(Proc39Ops, RecordStartCardTypeNumber) {
    const struct {
        const char* name;
        std::string cardType;
        std::string account;
        int32_t payment;
        int32_t industry;
        int32_t txnType;
        bool purchase;
        std::string body;
        std::string start;
    } cases[] = {
        {"FL", "FL", "7088000012345000007", 1, 9, 1, false, "100", "101"},
        {"TE", "TE", "7070123456789012345", 1, 9, 1, false, "100", "151"},
        {"WE", "WE", "6900460080001234509", 1, 9, 1, false, "100", "159"},
        {"QU", "QU", "6900470080001234509", 1, 9, 1, false, "100", "159"},
        {"VO", "VO", "8690000000000001", 1, 9, 1, false, "100", "160"},
        {"AP", "AP", "7077000000000001", 1, 9, 1, false, "100", "171"},
        {"PH", "PH", "7078000000000001", 1, 9, 1, false, "100", "171"},
        {"MC 5567", "MC", "5567000000000001", 1, 1, 1, false, "107", "180"},
        {"MC 5570 keeps the body's", "MC", "5570000000000001", 1, 1, 1, false, "107", "107"},
        {"MC purchase card", "MC", "5412000000000001", 1, 1, 1, true, "107", "122"},
        {"class 13 sale", "VI", "4111111111111111", 1, 13, 1, false, "107", "407"},
        {"class 13 return", "VI", "4111111111111111", 1, 13, 2, false, "107", "507"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.cardType, CardTypeCode);
        ProcStoreNum(c.payment, PaymentType);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.txnType, TxnType);
        ProcStoreNum(c.purchase ? -1 : 0, PurchaseCardLevel);
        ProcStoreNum(c.purchase ? -1 : 0, PurchaseCardFlag);
        ProcStore(c.body, MessageBody);
        Form({{"ACT", c.account}, {"EXP", "3012"}, {"AMT", "20.00"}});
        const FieldOut out = Field(-1, 0, c.body);
        EXPECT_EQ(out.text, c.start);
        EXPECT_EQ(out.index, -1);
    }
}

// A debit request: the two fields behind the request's own, and six more
// separators for a balance inquiry; the body keeps its number.
TEST_F(Proc39Ops, RecordStartOfDebit) {
    ProcStoreNum(2, PaymentType);
    ProcStore("FL", CardTypeCode);
    Form({{"ACT", "7088000012345000007"}, {"AMT", "20.00"}});
    PutField("PINBLOCK", 5);
    PutField("KSN", 6);
    const struct {
        std::string request;
        std::string start;
    } cases[] = {
        {"D1", "142" + kFs + "PINBLOCK" + kFs + "KSN"},
        {"Db", "142" + kFs + "PINBLOCK" + kFs + "KSN" + std::string(6, '\x1c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        ProcStore(c.request, RequestText);
        ProcStore("142", MessageBody);
        EXPECT_EQ(Field(-1, 0, "142").text, c.start);
    }
}

// The account and expiry fields of the fleet cards.
TEST_F(Proc39Ops, AccountAndExpiryRewrites) {
    const struct {
        const char* name;
        std::string cardType;
        int32_t kind;
        std::string text;
        std::string vehicleId;  // tag "cmi"
        std::string out;
    } cases[] = {
        {"WE 13 digits", "WE", 1, "6000000000009", "", "6900466000000000009"},
        {"QU 13 digits", "QU", 1, "6000000000009", "", "6900466000000000009"},
        {"WE 19 digits", "WE", 1, "6900460080001234509", "", "6900460080001234509"},
        {"TE 7070", "TE", 1, "7070123456789012345", "", "1234567890123450000"},
        {"TE 15", "TE", 1, "123456789012345", "", "1234567890123450000"},
        {"VI 13", "VI", 1, "4000000000006", "", "4000000000006"},
        {"WE expiry, vehicle id", "WE", 2, "1230", "VH123", "1230101VH123"},
        {"WE expiry, long id cut", "WE", 2, "1230", "ABCDEFG", "1230101ABCDE"},
        {"WE expiry, short id", "WE", 2, "1230", "77", "123010177000"},
        {"WE expiry, no id", "WE", 2, "1230", "", "123010100000"},
        {"VI expiry", "VI", 2, "1230", "VH123", "1230"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.cardType, CardTypeCode);
        Form({{"ACT", c.text}, {"EXP", "3012"}, {"AMT", "20.00"}, {"cmi", c.vehicleId}});
        const FieldOut out = Field(c.kind == 1 ? 0 : 1, c.kind, c.text);
        EXPECT_EQ(out.text, c.out);
        EXPECT_EQ(out.status, 0);
    }
}

// Fields whose contents travel in the amount block are held back; the
// amount block ends the field loop.
TEST_F(Proc39Ops, HeldBackFieldsAndLoopEnd) {
    Form({{"ACT", "4111111111111111"}, {"EXP", "3012"}, {"AMT", "20.00"}});
    for (int32_t kind : {4, 6, 7}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Field(3, kind, "X").status, -1);
    }
    ProcStore("2000", TxnAmount);
    EXPECT_EQ(Field(2, 3, "2000").index, 99);
}

// The amount block of a retail merchant: seven separators in front of the
// approval-code section when the amount is zero and there is no second
// amount; no pending separators go out without a card-data section.
TEST_F(Proc39Ops, AmountBlockRetail) {
    ProcStore("VI", CardTypeCode);
    Form({{"ACT", "4111111111111111"}, {"EXP", "3012"}, {"AMT", "0"}, {"AM2", "5.00"}});
    const struct {
        const char* name;
        std::string amount;
        int32_t amount2Field;
        std::string block;
    } cases[] = {
        {"zero amount", "0", -1, std::string(6, '\x1c') + kFs},
        {"amount", "2000", -1, std::string(5, '\x1c') + "2000" + kFs + kFs},
        {"second amount", "0", 3, kFs + kFs + kFs + kFs + kFs + "0" + kFs + "500" + kFs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.amount, TxnAmount);
        ProcStoreNum(c.amount2Field, Amount2Field);
        ProcStoreNum(2, AmountField);
        EXPECT_EQ(Shown(Field(2, 3, c.amount).text), Shown(c.block));
    }
}

// The closing call shrinks a run of separators at the end to one and
// keeps the exchange from adding its own.
TEST_F(Proc39Ops, ClosingCallTrimsSeparators) {
    const struct {
        std::string record;
        std::string closed;
    } cases[] = {
        {"100" + kFs + "A" + kFs + kFs + kFs, "100" + kFs + "A" + kFs},
        {"100" + kFs + "A" + kFs, "100" + kFs + "A" + kFs},
        {"100" + kFs + "A", "100" + kFs + "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.record));
        ProcStore(c.record, HostRecord);
        const FieldOut out = Field(-2, 0, "");
        EXPECT_EQ(Shown(ProcFetch(HostRecord)), Shown(c.closed));
        EXPECT_EQ(out.status, -1);
    }
}

// The scrambler keeps the length and 7-bit codes, makes no control byte,
// and the host's own inverse gives the vehicle number back.
TEST_F(Proc39Ops, VehicleNumberScrambleIsReversedByTheHost) {
    const std::string id = "TERMINAL00000042";
    const struct {
        std::string vehicle;
    } cases[] = {{""}, {"4471"}, {"VH12345"}, {"0000000000000000"}, {"ZZ99"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vehicle);
        const std::string s = fleetq::ScrambleVehicleNumber(c.vehicle, id);
        ASSERT_EQ(s.size(), c.vehicle.size());
        for (char ch : s) {
            EXPECT_GE(static_cast<unsigned char>(ch), 0x40);
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
        }
        EXPECT_EQ(peers::FleetHost::Unscramble(s, id), c.vehicle);
        if (!c.vehicle.empty()) EXPECT_NE(s, c.vehicle);
    }
}

// Card identification: the fleet rewrites of short accounts, the class and
// the length the card check uses.
TEST_F(Proc39Ops, CardIdentification) {
    const struct {
        const char* name;
        std::string account;
        std::string out;
        std::string cls, second, length, r5;
    } cases[] = {
        {"13 digits, 6", "6000000000009", "6900466000000000009", "13", "0", "19", "0"},
        {"13 digits, 4", "4000000000006", "4000000000006", "", "", "", ""},
        {"14 digits, 001", "00112345678901", "760100112345678901", "5", "14", "18", "0"},
        {"15 digits, 86", "861234567890123", "7088861234567890123", "", "0", "19", "0"},
        {"15 digits, 84", "841234567890123", "7070841234567890123", "", "0", "14", "0"},
        {"34", "34123456789012", "34123456789012", "", "", "", ""},
        {"37", "371234567890123", "371234567890123", "", "", "", ""},
        {"19 digits, 7070", "7070123456789012345", "7070123456789012345", "5", "14", "19", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.account, CardRouting);
        EXPECT_EQ(Op(7), c.out);
        EXPECT_EQ(TrimLeftText(ProcFetch(ResultStatus)), c.cls);
        EXPECT_EQ(TrimLeftText(ProcFetch(Result3)), c.second);
        EXPECT_EQ(TrimLeftText(ProcFetch(AVSPositionStore)), c.length);
        EXPECT_EQ(TrimLeftText(ProcFetch(Result5)), c.r5);
    }
}

TEST_F(Proc39Ops, FleetPrompts) {
    const struct {
        const char* name;
        std::string cardType;
        std::string account;
        std::string track;
        int32_t device;
        std::string a, b, c;
    } cases[] = {
        {"QU, sixth 1, no track", "QU", "6900410000000009", "", -1, "*@", "X", "*+@"},
        {"QU, sixth 1, no device", "QU", "6900410000000009", "", 0, "*@", "X", "@"},
        {"AP", "AP", "7077000000000001", "", -1, "", "*@X", ""},
        {"FL, 8th 1, 9th 2", "FL", "7088000122345000007", "", -1, "", "*@X", ""},
        {"other", "VI", "4111111111111111", "", -1, "*@", "X", "*@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.cardType, CardTypeCode);
        ProcStore(c.track, Track2Text);
        ProcStoreNum(c.device, PinPadMode);
        ProcStore("", FleetPromptA);
        ProcStore("", RefusedMethodLetters);
        Form({{"ACT", c.account}});
        Op(10);
        EXPECT_EQ(ProcFetch(FleetPromptA), c.a);
        EXPECT_EQ(ProcFetch(EntryMethodLetters), c.b);
        EXPECT_EQ(ProcFetch(RefusedMethodLetters), c.c);
    }
}

TEST_F(Proc39Ops, SettlementStartAndGoOn) {
    ProcStoreNum('Q', SettleProcessorCode);
    ProcStore("MERCH1TERM0042", MerchantIdText);
    Op(5);
    const std::string record = "983" + kFs + "1111" + kFs + "MERCH1" + kFs + "999999";
    EXPECT_EQ(Shown(ProcFetch(HostRecord)), Shown(record));
    EXPECT_EQ(Shown(ProcFetch(SettleHeader)), Shown(record.substr(0, 16) + "222222"));
    EXPECT_EQ(ProcFetchNum(SettleState), -1);
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("other", HostRecord);
    Op(19);
    EXPECT_EQ(ProcFetch(MessageBody), "87");
    EXPECT_EQ(Shown(ProcFetch(HostRecord)), Shown(record.substr(0, 16) + "222222"));
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
}

// Operations the module does not know leave the result empty and the host
// record as it was.
TEST_F(Proc39Ops, UnknownOperationKeepsTheRecord) {
    ProcStore("KEEP", HostRecord);
    EXPECT_EQ(Op(13), "");
    EXPECT_EQ(ProcFetch(HostRecord), "KEEP");
}

}  // namespace
