// Card identification and routing: the check digit, the prefix table of the
// card families, the private-label ranges of entries 7 to 11, a forced entry,
// the processor's own answer, and the purchase-card lists of the message
// file, each checked in the slots the callers read.
#include <gtest/gtest.h>

#include "batch_test_support.h"
#include "core/tagged_fields.h"

namespace {

using namespace nvx;

// One letter per merchant entry: position n is the processor stored for entry n, so entry 0 has A
// and entry 9 has J. Since no two entries share a letter, ProcessorCode alone shows which entry
// was chosen.
constexpr const char* kEntryCodes = "ABCDEFGHIJKL";

// The Luhn check digit computed here on its own, so that the tests do not
// lean on the routine they check.
std::string WithLuhnDigit(const std::string& payload) {
    // Works from the right and doubles the last payload digit first, because the check digit still
    // to be appended takes the undoubled place. For "18", 8 doubles to 16 and counts as 7, plus 1
    // gives 8, so the digit is 2 and the result "182".
    int sum = 0;
    bool twice = true;
    for (size_t i = payload.size(); i-- > 0;) {
        int d = payload[i] - '0';
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        twice = !twice;
    }
    // The outer remainder turns a 10 into 0 when the sum is already a multiple of ten; without it
    // the appended character would not be a digit.
    return payload + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A payload has exactly one valid Luhn digit, so moving the last digit on by one, with 9 going to
// 0, always breaks a valid account while its length and prefix stay the same. The account must not
// be empty.
std::string BreakCheckDigit(const std::string& account) {
    std::string broken = account;
    broken.back() = broken.back() == '9' ? '0' : static_cast<char>(broken.back() + 1);
    return broken;
}

class IdentifyCardTest : public test::BatchTest {
  protected:
    // Gives all twelve entries a name and a processor, then sets the defaults of a credit request
    // "C1" at entry 0. Tests overwrite single slots afterwards, so what they change must come
    // after this.
    void SetUp() override {
        BatchTest::SetUp();
        const char* names[] = {"VISA CARD", "MASTERCARD", "DISCOVER",  "AMEX",
                               "ENTRY4",    "ENTRY5",     "CHECKS",    "PRIVATE7",
                               "PRIVATE8",  "FORCED9",    "PRIVATE10", "PRIVATE11"};
        // The bound has to match both the names array and kEntryCodes, which are indexed by the
        // same entry number.
        for (int32_t n = 0; n < 12; ++n) {
            test::SetKeyedText(1, n, names[n]);
            ProcStoreNum(kEntryCodes[n], MerchantProcessor + n);
        }
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, AccountField);
        ProcStore("C1", RequestText);
    }
    // Identifies text; returns the caller's text as it came back.
    std::string Identify(const std::string& account) {
        // IdentifyCard rewrites its argument, so it works on a copy and the test compares what
        // came back. An empty account makes it read the request's account field instead.
        std::string text = account;
        IdentifyCard(text);
        return text;
    }
};

struct CardCase {
    const char* label;
    std::string account;
    // As used in the table: 1 is credit, 2 debit and 3 a check payment. The same card can land in
    // another entry by this alone: the Visa goes to entry 0 as credit and to entry 6 as a check.
    int32_t paymentKind;
    const char* requestCode;
    // Empty means that no card name may be set. This is still compared, but the processor code is
    // then left unchecked.
    const char* name;
    int32_t entry;
    // Empty means the type code is not compared for this case.
    const char* typeCode;
};

TEST_F(IdentifyCardTest, FamiliesAreNamedAndRoutedByPrefixLengthAndCheckDigit) {
    const CardCase cases[] = {
        {"visa", "4111111111111111", 1, "C1", "VISA CARD", 0, "VI"},
        {"visa with blanks, check payment", "  4111 1111 1111 1111 ", 3, "C1", "VISA CARD", 6,
         "VI"},
        {"mastercard", "5500000000000004", 1, "C1", "MASTERCARD", 1, "MC"},
        {"discover", "6011000990139424", 1, "C1", "DISCOVER", 2, "DS"},
        {"discover needs a fifth digit other than 1", WithLuhnDigit("601111111111111"), 1, "C1", "",
         4, ""},
        {"amex", "378282246310005", 1, "C1", "AMEX", 3, "AX"},
        {"diners", "30569309025904", 1, "C1", "DINERS", 4, "DC"},
        {"jcb", "3530111333300000", 1, "C1", "JCB", 4, "JC"},
        {"visa of 13 digits", WithLuhnDigit("422222222222"), 1, "C1", "VISA CARD", 0, "VI"},
        {"visa of 15 digits is no visa", WithLuhnDigit("41111111111111"), 1, "C1", "", 4, ""},
        {"failed check digit, credit", "5500000000000005", 1, "C1", "", 0, "VI"},
        {"failed check digit, debit", "5500000000000005", 2, "C1", "DEBIT", 5, "DE"},
        {"debit card of no known family", "8888888888888888", 2, "C1", "DEBIT", 5, "DB"},
        {"account beginning 02", "0212345678", 1, "C1", "PROPRIETARY", 4, "PR"},
        {"bank routing number", "021000021", 1, "FC", "CHECK", 0, "VI"},
        {"routing test number", "123123123", 1, "FC", "", 0, "VI"},
    };
    // The cases share one set of slots, so the entry and processor code are put back to 0 each
    // time; otherwise a value left by the case before could satisfy the checks. The routing test
    // number 123123123 passes the 3-7-1 weighted sum (60), yet must stay unnamed.
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(0, ProcessorCode);
        ProcStoreNum(c.paymentKind, PaymentType);
        ProcStore(c.requestCode, RequestText);
        // Blanks anywhere in the account are expected to be gone, both from the caller's text and
        // from the routing slot.
        std::string digits;
        for (char ch : c.account)
            if (ch != ' ') digits.push_back(ch);
        EXPECT_EQ(Identify(c.account), digits);
        EXPECT_EQ(ProcFetch(CardName), c.name);
        EXPECT_EQ(ProcFetchNum(MerchantIndex), c.entry);
        if (*c.typeCode) EXPECT_EQ(ProcFetch(CardTypeCode), c.typeCode);
        EXPECT_EQ(ProcFetch(CardRouting), digits);
        if (*c.name) EXPECT_EQ(ProcFetchNum(ProcessorCode), kEntryCodes[c.entry]);
    }
    // Every identification asked the main processor first.
    EXPECT_EQ(module.Count(7), static_cast<int32_t>(std::size(cases)));
}

TEST_F(IdentifyCardTest, LeadingFIsDroppedAndRemembered) {
    // The caller's text keeps its F; only the routing slot loses it.
    EXPECT_EQ(Identify("F4111111111111111"), "F4111111111111111");
    EXPECT_EQ(ProcFetch(CardRouting), "4111111111111111");
    EXPECT_EQ(ProcFetchNum(NoDecline9Switch), -1);
    EXPECT_EQ(ProcFetch(CardName), "VISA CARD");
    // A second account without the F must clear the switch, so that it does not carry over to the
    // next card.
    Identify("4111111111111111");
    EXPECT_EQ(ProcFetchNum(NoDecline9Switch), 0);
}

TEST_F(IdentifyCardTest, AccountFieldIsReadTrimmedAndTooShortAnAccountIsRefusedWithoutRouting) {
    PutField("  4111111111111111  ", 1);
    // Starting from entry 3 makes the change visible: a full identification moves it to 0, while
    // the refused account below must leave it at 3.
    ProcStoreNum(3, MerchantIndex);
    EXPECT_EQ(Identify(""), "4111111111111111");
    EXPECT_EQ(GetField(1), "4111111111111111");
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 0);

    PutField("411111", 1);
    ProcStoreNum(3, MerchantIndex);
    // No entry has the letter Z, so finding it unchanged afterwards proves that no processor was
    // selected.
    ProcStoreNum('Z', ProcessorCode);
    const std::string before = Log();
    Identify("");
    EXPECT_EQ(ProcFetch(CardRouting), "172");
    EXPECT_EQ(ProcFetch(CardName), "");
    EXPECT_EQ(ProcFetchNum(PurchaseCardFlag), 0);
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 3);
    EXPECT_EQ(ProcFetchNum(ProcessorCode), 'Z');
    // Sizes are compared with a copy taken just before the call, so whatever the log already held
    // does not matter.
    EXPECT_EQ(Log().size(), before.size());  // nothing logged
}

TEST_F(IdentifyCardTest, ProcessorsShortAnswerEndsIdentificationAtOnce) {
    // Only operation 7 is answered, the one counted once per identification in the family test.
    // Its one-character answer replaces the account in both the text and the routing slot, and the
    // entry stays at 3.
    module.handler = [](int32_t op) {
        if (op == 7) ProcStore("X", ResultText);
    };
    ProcStoreNum(3, MerchantIndex);
    EXPECT_EQ(Identify("4111111111111111"), "X");
    EXPECT_EQ(ProcFetch(CardRouting), "X");
    EXPECT_EQ(ProcFetch(CardName), "");
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 3);
}

TEST_F(IdentifyCardTest, ProcessorCanAskForTheRetryAsA7070Account) {
    // A ten-digit account whose check over its first nine digits fails: the
    // processor names the check range and asks for the retry.
    std::string account = "4000000000";
    for (char last = '0'; last <= '9'; ++last) {
        account.back() = last;
        std::string digits = account.substr(0, 9);
        int32_t mode = 0;
        CheckDigitOK(digits, mode);
        if (mode == 0) break;
    }
    module.handler = [](int32_t op) {
        if (op != 7) return;
        ProcStore("9", Result3);
        ProcStore("-1", Result5);
    };
    Identify(account);
    // The prefix goes before the whole ten-digit account, not just before the nine digits whose
    // check failed.
    EXPECT_EQ(ProcFetch(CardRouting), "7070" + account);
}

TEST_F(IdentifyCardTest, ForcedEntryWinsOverPrivateLabelRanges) {
    // Entry 8's range would take the account; the request forces entry 9.
    test::SetKeyedText(3, 8, "4111000041119999161610");
    // With this in field 0 the request goes to entry 9, the third of the private-label entries 7
    // to 11, although 41111111 lies within entry 8's range 41110000 to 41119999.
    PutField("~3~", 0);
    Identify("4111111111111111");
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 9);
    EXPECT_EQ(ProcFetch(CardName), "FORCED9");
    EXPECT_EQ(ProcFetchNum(ProcessorCode), kEntryCodes[9]);
}

TEST_F(IdentifyCardTest, PrivateLabelRangesByPrefixLengthAndCheckDigitFlag) {
    // The check digit comes out as 2, so the good account is 6000123456789012 and the broken one
    // ends in 3. Both begin with 60001234, which is inside 60000000 to 60009999.
    const std::string good = WithLuhnDigit("600012345678901");
    const std::string bad = BreakCheckDigit(good);
    struct RangeCase {
        const char* label;
        // Reads as an eight-digit low prefix, an eight-digit high prefix, two two-digit lengths
        // and, from the 21st character, the check digit flag. "600000006000999916160" thus takes
        // 16-digit accounts from 60000000 to 60009999 and, its flag being even, accepts a failed
        // check.
        const char* definition;
        std::string account;
        const char* name;
    };
    const RangeCase cases[] = {
        {"in range", "60000000600099991616 1", good, "PRIVATE8"},
        {"failed check accepted by an even flag", "600000006000999916160", bad, "PRIVATE8"},
        {"failed check refused by an odd flag", "600000006000999916161", bad, ""},
        {"prefix above the range", "500000005999999916160", good, ""},
        {"length outside the range", "600000006000999915150", good, ""},
        {"definition of 20 characters never matches", "60000000600099991616", good, ""},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::SetKeyedText(3, 8, c.definition);
        ProcStoreNum(0, MerchantIndex);
        Identify(c.account);
        EXPECT_EQ(ProcFetch(CardName), c.name);
        if (*c.name) EXPECT_EQ(ProcFetchNum(MerchantIndex), 8);
    }
    // An entry without a processor is passed over.
    test::SetKeyedText(3, 8, "600000006000999916160");
    // The definition above would take this account, so the missing processor is the only thing
    // that can keep entry 8 from being chosen.
    ProcStoreNum('-', MerchantProcessor + 8);
    Identify(good);
    EXPECT_NE(ProcFetch(CardName), "PRIVATE8");
}

TEST_F(IdentifyCardTest, EntryWithoutProcessorAcceptsNoCard) {
    ProcStoreNum('-', MerchantProcessor + 0);
    Identify("4111111111111111");
    EXPECT_EQ(ProcFetch(CardName), "");
    // Both '-' and 0 stand for an entry without a processor, and either one leaves the card
    // unnamed.
    ProcStoreNum(0, MerchantProcessor + 0);
    Identify("4111111111111111");
    EXPECT_EQ(ProcFetch(CardName), "");
}

TEST_F(IdentifyCardTest, PurchaseCardListsFollowTheirOrderAndTheLevel) {
    // Entry 1 searches 760, then (after "END") 764, which marks the card -1;
    // entry 0 searches 770. The shipped file holds these lists.
    struct PurchaseCase {
        const char* label;
        std::string account;
        int32_t level;
        // 1 and -1 both mark a card found in a list, and 0 one found in none. The level decides
        // between them: the same 770 account gives 1 at level 2 or -2, but -1 at level 1.
        int32_t flag;
    };
    const PurchaseCase cases[] = {
        {"mastercard in the 760 list", WithLuhnDigit("555500000000000"), -2, 1},
        {"mastercard in the 760 list, level 0", WithLuhnDigit("555500000000000"), 0, -1},
        {"mastercard in the 764 list", WithLuhnDigit("540000000000000"), -2, -1},
        {"visa in the 770 list, level 2", WithLuhnDigit("448500000000000"), 2, 1},
        {"visa in the 770 list, level -2", WithLuhnDigit("448500000000000"), -2, 1},
        {"visa in the 770 list, level 1", WithLuhnDigit("448500000000000"), 1, -1},
        {"mastercard outside every list", WithLuhnDigit("510000000000000"), -2, 0},
    };
    for (const PurchaseCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProcStoreNum(c.level, PurchaseCardLevel);
        Identify(c.account);
        EXPECT_EQ(ProcFetchNum(PurchaseCardFlag), c.flag);
    }
}

TEST_F(IdentifyCardTest, AmexWith73AsDigitsFourAndFiveIsMarkedByTheLevel) {
    // The payload has 14 digits, so the account has the 15 of an Amex; its fourth and fifth digits
    // are 7 and 3.
    const std::string amex = WithLuhnDigit("34773000000000");
    ProcStoreNum(-3, PurchaseCardLevel);
    Identify(amex);
    EXPECT_EQ(ProcFetch(CardName), "AMEX");
    EXPECT_EQ(ProcFetchNum(PurchaseCardFlag), 1);
    ProcStoreNum(0, PurchaseCardLevel);
    Identify(amex);
    EXPECT_EQ(ProcFetchNum(PurchaseCardFlag), -1);
}

TEST_F(IdentifyCardTest, LogLineHasTheMaskedAccountAndTheRouting) {
    Identify("4111111111111111");
    const std::string log = Log();
    // The full number may appear nowhere in the log, not only not in the line checked next, where
    // the first six and last four digits remain around six asterisks.
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
    EXPECT_NE(log.find("C1|411111******1111|VI|A 0-1 16 0|VISA CARD|"), std::string::npos) << log;
}

// The mode goes in as the method, 0 for Luhn and -1 for routing weights, and comes back as the
// result, -1 for a pass and 0 for a failure. It must therefore be set again before every call.
TEST(CheckDigitOK, LuhnAndRoutingWeights) {
    struct DigitCase {
        const char* digits;
        int32_t mode;
        // A blank in the last place is filled with the computed digit: "02100002 " sums to 29
        // under the weights 3, 7, 1, so it becomes "021000021". Digits already there are left
        // alone even when wrong, and empty text fails.
        const char* after;
        int32_t result;
    };
    const DigitCase cases[] = {
        {"18 ", 0, "182", -1},
        {"181", 0, "181", 0},
        {"182", 0, "182", -1},
        {"4111111111111111", 0, "4111111111111111", -1},
        {"4111111111111112", 0, "4111111111111112", 0},
        {"021000021", -1, "021000021", -1},
        {"021000022", -1, "021000022", 0},
        {"02100002 ", -1, "021000021", -1},
        {"", 0, "", 0},
    };
    for (const DigitCase& c : cases) {
        SCOPED_TRACE(c.digits);
        std::string digits = c.digits;
        int32_t mode = c.mode;
        CheckDigitOK(digits, mode);
        EXPECT_EQ(digits, c.after);
        EXPECT_EQ(mode, c.result);
    }
}

}  // namespace
