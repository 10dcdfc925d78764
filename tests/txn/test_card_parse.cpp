/*
 * Feeds card-reader and keyed text to the swipe parser and checks the tracks, cardholder name and
 * result code it produces. The parser takes its text and a mode by reference, may rewrite both,
 * and leaves the tracks in shared slots, each with a present flag. Which processor is set
 * beforehand decides whether track 1 alone is enough. The service code check at the end uses the
 * same in-and-out style: its flag chooses how strict it is and returns the message number.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/tagged_fields.h"
#include "txn/card_parse.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcFetchNum;

// Fixture that sets the processor code, which has to be in place before a parse that depends on
// it.
class CardParse : public test::TxnTest {
  protected:
    void Processor(char code) { nvx::ProcStoreNum(code, nvx::ProcessorCode); }
};

// One swipe with the state expected after it. An empty track also means that its present flag must
// be 0.
struct SwipeCase {
    const char* name;
    char processor;  // "Q" takes track 1 alone (message 356), "X" does not
    std::string in;
    // -1 for tracks accepted, 0 for empty input, otherwise the number of a message.
    int32_t result;
    std::string track1, track2, extra, holder;
};

// When track 1 stands alone and the processor takes it, track 2 is built from the account, an
// equals sign and what follows the second caret: 378282246310005=2609101123456789. Otherwise the
// result is 177. An ampersand is turned into a caret in the wedge case, where 0xA4 and 0xA8 appear
// too; without such misreads, O&NEIL keeps its own.
TEST_F(CardParse, TracksOfReadersAndKeyedData) {
    const SwipeCase cases[] = {
        {"two tracks with both sentinels", 'X',
         "%B4111111111111111^DOE/JOHN^25121010000000000000?;4111111111111111=25121010000000000?",
         -1, "B4111111111111111^DOE/JOHN^25121010000000000000",
         "4111111111111111=25121010000000000", "", "DOE/JOHN"},
        {"track 2 alone", 'X', ";5555555555554444=28121010000000000?", -1, "",
         "5555555555554444=28121010000000000", "", ""},
        {"0xA4 for the start sentinel", 'X',
         "\xA4"
         "5555555555554444=28121010000000000?",
         -1, "", "5555555555554444=28121010000000000", "", ""},
        {"wedge with 0xA4 and 0xA8, & for ^", 'X',
         "%B4111111111111111&DOE/J&2512101?\xA4"
         "4111111111111111\xA8"
         "25121010000?",
         -1, "B4111111111111111^DOE/J^2512101", "4111111111111111=25121010000", "", "DOE/J"},
        {"a genuine & without misreads stays", 'X',
         "%B4111111111111111^O&NEIL/PAT^2512101?;4111111111111111=2512101?", -1,
         "B4111111111111111^O&NEIL/PAT^2512101", "4111111111111111=2512101", "", "O&NEIL/PAT"},
        {"reader sending 0x90 for ? and ? for ^", 'Q', "%B4111111111111111?DOE/J?2512101\x90", -1,
         "B4111111111111111^DOE/J^2512101", "4111111111111111=2512101", "", "DOE/J"},
        {"track 1 alone, processor takes it", 'Q', "%B378282246310005^SMITH/ANN^2609101123456789?",
         -1, "B378282246310005^SMITH/ANN^2609101123456789", "378282246310005=2609101123456789", "",
         "SMITH/ANN"},
        {"track 1 alone, processor wants track 2", 'X',
         "%B378282246310005^SMITH/ANN^2609101123456789?", 177,
         "B378282246310005^SMITH/ANN^2609101123456789", "", "", "SMITH/ANN"},
        {"format A has its fields swapped", 'X',
         "%ADOE/JOHN^4111111111111111^2512101?;4111111111111111=2512101000?", -1,
         "B4111111111111111^DOE/JOHN^2512101", "4111111111111111=2512101000", "", "DOE/JOHN"},
        {"keyed data with D as separator", 'X', "6011111111111117D2512101000000", -1, "",
         "6011111111111117=2512101000000", "", ""},
        {"short account", 'X', ";123456789012=2512101000?", -1, "", "123456789012=2512101000", "",
         ""},
        {"garbage after the last track", 'X', ";4111111111111111=25121010000?XYZ", -1, "",
         "4111111111111111=25121010000", "", ""},
        {"track 3 after track 2", 'X', ";4111111111111111=2512101?;011234567890123456=7890?", -1,
         "", "4111111111111111=2512101", "011234567890123456=7890", ""},
        {"ATM-only service code", 'X', ";4111111111111111=25121030000000000?", 329, "",
         "4111111111111111=25121030000000000", "", ""},
        {"track 2 without a separator", 'X', ";41111111111111112512101000?", 172, "",
         "41111111111111112512101000", "", ""},
        {"track 1 without a name terminator", 'Q', "%B4111111111111111^DOE JOHN 2512101000?", 172,
         "B4111111111111111^DOE JOHN 2512101000", "4111111111111111=", "", "DOE JOHN 2512101000"},
        {"lower case track 1", 'X', "%b4111111111111111^doe/j^2512101?;4111111111111111=2512101?",
         -1, "B4111111111111111^DOE/J^2512101", "4111111111111111=2512101", "", "DOE/J"},
        {"too short", 'X', "4111111111111111", 166, "", "", "", ""},
        {"empty", 'X', "", 0, "", "", "", ""},
    };
    for (const SwipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Processor(c.processor);
        // Plants an old value so that the short and empty cases prove the slot is cleared even
        // when nothing is parsed.
        nvx::ProcStore("stale", nvx::Track1Text);
        std::string text = c.in;
        int32_t mode = 0;
        nvx::ParseSwipe(text, mode);
        // Refused text may still fill slots: the ATM-only card returns 329 with its track 2 in
        // place.
        EXPECT_EQ(mode, c.result);
        EXPECT_EQ(ProcFetch(nvx::Track1Text), c.track1);
        EXPECT_EQ(ProcFetch(nvx::Track2Text), c.track2);
        EXPECT_EQ(ProcFetch(nvx::TrackExtraText), c.extra);
        EXPECT_EQ(ProcFetch(nvx::CardholderName), c.holder);
        // The flags use -1 for present and 0 for absent, and must agree with the text slots.
        EXPECT_EQ(ProcFetchNum(nvx::Track1Present), c.track1.empty() ? 0 : -1);
        EXPECT_EQ(ProcFetchNum(nvx::Track2Present), c.track2.empty() ? 0 : -1);
        EXPECT_EQ(ProcFetchNum(nvx::TrackExtraPresent), c.extra.empty() ? 0 : -1);
    }
}

// The missing end sentinel is added to the caller's text, but the track 2 made from it does not
// carry the question mark.
TEST_F(CardParse, TrackOneAloneGainsAnEndSentinel) {
    Processor('Q');
    std::string text = "%B378282246310005^SMITH/ANN^2609101123456789";
    int32_t mode = 0;
    nvx::ParseSwipe(text, mode);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(text, "B378282246310005^SMITH/ANN^2609101123456789?");
    EXPECT_EQ(ProcFetch(nvx::Track2Text), "378282246310005=2609101123456789");
}

TEST_F(CardParse, RemapOnlyTouchesLongTextsAndNoSlots) {
    nvx::ProcStore("kept", nvx::Track2Text);
    // The literals are split after the hex escapes, since the digits that follow would otherwise
    // be read as part of them.
    std::string text =
        "\xA4"
        "4111111111111111\xA8"
        "2512101?";
    int32_t mode = nvx::kSwipeRemapOnly;
    nvx::ParseSwipe(text, mode);
    // The mode comes back unchanged when the remap succeeds, unlike a parse, which replaces it
    // with its result.
    EXPECT_EQ(mode, nvx::kSwipeRemapOnly);
    EXPECT_EQ(text, ";4111111111111111=2512101?");
    EXPECT_EQ(ProcFetch(nvx::Track2Text), "kept");

    // This text has 9 characters, against 26 above.
    std::string shortText =
        "\xA4"
        "41111\xA8"
        "25";
    mode = nvx::kSwipeRemapOnly;
    nvx::ParseSwipe(shortText, mode);
    EXPECT_EQ(shortText,
              "\xA4"
              "41111\xA8"
              "25");
    // Too short a text takes the refusal path even in this mode: the bytes stay as they were, but
    // the result is 166 and the slots are cleared, so the value kept above is gone.
    EXPECT_EQ(mode, 166);
    EXPECT_EQ(ProcFetch(nvx::Track2Text), "");
}

TEST_F(CardParse, CardDataKeptWithTheExpiryField) {
    nvx::ProcStoreNum(2, nvx::ExpiryField);
    // The field holds the four expiry digits and then the card data, with its start sentinel.
    nvx::PutField("2512;4111111111111111=25121010000?", 2);
    std::string text = "ignored";
    int32_t mode = nvx::kSwipeFromExpiryField;
    nvx::ParseSwipe(text, mode);
    EXPECT_EQ(mode, -1);
    // The text passed in is replaced by the card data from the field. The start sentinel is
    // dropped both here and in the field, where the data now follows 2512 directly.
    EXPECT_EQ(text, "4111111111111111=25121010000?");
    EXPECT_EQ(nvx::GetField(2), "25124111111111111111=25121010000?");
    EXPECT_EQ(ProcFetch(nvx::Track2Text), "4111111111111111=25121010000");

    // A debit form without an expiry field keeps the card in field count + 3.
    nvx::ProcStoreNum(-1, nvx::ExpiryField);
    nvx::ProcStoreNum(2, nvx::LinkMode);
    nvx::ProcStoreNum(5, nvx::FieldCount);
    // Field 8 is the field count of 5 plus 3. Here the stored text keeps its start sentinel.
    nvx::PutField(";5555555555554444=28121010000000000?", 8);
    mode = nvx::kSwipeFromExpiryField;
    nvx::ParseSwipe(text, mode);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(ProcFetch(nvx::Track2Text), "5555555555554444=28121010000000000");
    EXPECT_EQ(nvx::GetField(8), ";5555555555554444=28121010000000000?");

    // Neither: the slots are cleared.
    nvx::ProcStoreNum(1, nvx::LinkMode);
    // The mode was overwritten with the last result, so it must be set again before each call.
    mode = nvx::kSwipeFromExpiryField;
    nvx::ParseSwipe(text, mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(ProcFetch(nvx::Track2Text), "");
}

// The last digit of the three behind the expiry decides: in 2512103 it is 3, ATM only, refused
// with 329 even without the full check. With the full check, 4 passes only on C8, while 2 is
// refused on C8 or with cash back. A cash back of 0.00 counts as none, and a code that cannot be
// found passes with 0.
TEST_F(CardParse, ServiceCodeFullCheck) {
    struct Case {
        const char* name;
        std::string track2;
        std::string code;
        std::string cashback;
        // -1 asks for the full check; 0 leaves only the ATM-only rule.
        int32_t flagIn;
        int32_t result;
    } cases[] = {
        {"ATM only whatever the flag", "4111111111111111=2512103", "C1", "", 0, 329},
        {"no full check", "4111111111111111=2512102", "C1", "5.00", 0, 0},
        {"cash only outside C8", "4111111111111111=2512104", "C1", "", -1, 166},
        {"cash only on C8", "4111111111111111=2512104", "C8", "", -1, 0},
        {"goods only on C8", "4111111111111111=2512102", "C8", "", -1, 166},
        {"goods only with cash back", "4111111111111111=2512102", "C1", "5.00", -1, 166},
        {"goods only without cash back", "4111111111111111=2512102", "C1", "0.00", -1, 0},
        {"PIN required with cash back", "4111111111111111=2512107", "C1", "1", -1, 166},
        {"D as separator", "4111111111111111D2512103", "C1", "", 0, 329},
        {"no separator", "41111111111111112512301", "C1", "", -1, 0},
        {"service code cut off", "4111111111111111=25", "C1", "", -1, 0},
    };
    // Names field 4 as the one the cash back amount is read from; each case fills it below.
    nvx::ProcStoreNum(4, nvx::ExtraAmountField);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check takes the transaction code from this slot, which is how C8 differs from C1.
        nvx::ProcStore(c.code, nvx::RequestText);
        nvx::PutField(c.cashback, 4);
        int32_t flag = c.flagIn;
        nvx::CheckServiceCode(c.track2, flag);
        EXPECT_EQ(flag, c.result);
    }
}

}  // namespace
