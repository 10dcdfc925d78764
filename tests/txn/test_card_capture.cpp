// Card-reader input turned into field values after an item is accepted.
#include <gtest/gtest.h>

#include <string>

#include "core/card_range_table.h"
#include "core/keyed_setup_texts.h"
#include "core/tagged_fields.h"
#include "txn/card_capture.h"
#include "txn/showf.h"
#include "txn_test_support.h"

namespace {

using nvx::GetField;
using nvx::ProcStore;
using nvx::ProcStoreNum;

// Fixture for a form with three fields, in which the account is field 0 and the expiry field 1.
class CardCaptureTest : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        // The table's path must be in its slot before the lookup below, which is made with an
        // empty account.
        ProcStore(std::string(NVX_DATA_DIR) + "/NORVALEX.BIN", nvx::BinTableFile);
        std::string empty;
        int32_t index = 0, status = 0;
        nvx::BinTableLookup(empty, index, status);
        // Field 0 the account, 1 the expiry, 2 the amount; every field is entered.
        std::string none;
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        for (int32_t i = 0; i < 3; ++i) nvx::NumGrid(-1, i, nvx::FormShown);
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        ProcStoreNum(0, nvx::AccountField);
        ProcStoreNum(1, nvx::ExpiryField);
        // Both limits are 3 to match the three fields set up above, 0 to 2.
        ProcStoreNum(3, nvx::ShownFieldLimit);
        ProcStoreNum(3, nvx::FieldCount);
        ProcStoreNum(-1, nvx::FileDrivenFlag);
        ProcStoreNum(1, nvx::PaymentType);
        // The card's entry routes to a processor, as the settings would set it.
        for (int32_t entry = 0; entry < 12; ++entry) ProcStoreNum('^', nvx::MerchantProcessor + entry);
    }
    // Runs one capture as if the account item had just been accepted and returns the structure as
    // the call left it, so tests read the message, the next item and the text from it.
    nvx::CardCapture Capture(const std::string& buffer, const std::string& typed = std::string()) {
        nvx::CardCapture c;
        c.readerBuffer = buffer;
        c.itemText = typed;
        c.item = 0;
        c.accountField = 0;
        c.expiryField = 1;
        // Starts set, so a 0 afterwards shows that the capture itself cleared it.
        c.swipeFlag = -1;
        nvx::CaptureCardData(c);
        return c;
    }
};

TEST_F(CardCaptureTest, ReaderCodeCarriesTheAccount) {
    // There is no separator in this text, so it counts as a plain reader code: the leading B is
    // dropped and the 16 digits become both the item text and field 0.
    nvx::CardCapture c = Capture("B4111111111111111");
    EXPECT_EQ(c.itemText, "4111111111111111");
    EXPECT_EQ(GetField(0), "4111111111111111");
    EXPECT_EQ(c.message, 0);
    EXPECT_EQ(c.swipeFlag, 0);
    // A code that does not begin with "0" or "B" is refused.
    c = Capture("X4111111111111111");
    EXPECT_EQ(c.message, 172);
}

// In the nibble form B starts the track, D separates and F ends it; they become ; = and ?. The B
// of a leading %B belongs to track 1 and stays, as the second case shows.
TEST_F(CardCaptureTest, NibbleTrackBecomesText) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"B4111111111111111D2512101F", ";4111111111111111=2512101?"},
        {"%B4111^DOE^2512?B4111111111111111D2512101F",
         "%B4111^DOE^2512?;4111111111111111=2512101?"},
    };
    for (const Case& c : cases) {
        // The conversion works in place, so it gets a copy of the constant case.
        std::string b = c.in;
        nvx::NibbleTrackToText(b);
        EXPECT_EQ(b, c.out);
    }
}

// When the tracks disagree, 2512 against 2612, message 172 is given, yet the account is filled and
// the expiry comes from track 2. The item moves from 0 to 1 in all the cases.
TEST_F(CardCaptureTest, SwipedCardFillsAccountAndExpiry) {
    struct Case {
        std::string buffer;
        int32_t message;
        const char* expiry;
    };
    const Case cases[] = {
        {"%B4111111111111111^DOE/JOHN^2512101?;4111111111111111=2512101?", 0, "2512"},
        // The tracks disagree on the expiry date.
        {"%B4111111111111111^DOE/JOHN^2512101?;4111111111111111=2612101?", 172, "2612"},
        // Track 2 alone.
        {";4111111111111111=2512101?", 0, "2512"},
    };
    for (const Case& c : cases) {
        nvx::CardCapture r = Capture(c.buffer);
        EXPECT_EQ(r.message, c.message) << c.buffer;
        EXPECT_EQ(GetField(0), "4111111111111111") << c.buffer;
        EXPECT_EQ(r.item, 1) << c.buffer;
        // Compares only the four expiry digits, since the field may hold more behind them.
        EXPECT_EQ(GetField(1).substr(0, 4), c.expiry) << c.buffer;
    }
}

// The second track has the shape of a card, 16 digits, a separator and a date, so it must be ruled
// out by being a licence and not by its form.
TEST_F(CardCaptureTest, LicenceTrackIsNeverTakenForAPaymentCard) {
    nvx::CardCapture c = Capture("%CAANYTOWN^DOE$JOHN^?;6360231234567890=2512?");
    // The licence goes to the licence fields by tag, not to the account.
    EXPECT_NE(c.result, 1);
    EXPECT_EQ(c.message, 0);
    EXPECT_GE(c.item, 0);
    EXPECT_EQ(GetField(0), "");
    EXPECT_EQ(GetField(1), "");
}

// With the last-four question switched on, even a good track ends with result 1 and message 1.
TEST_F(CardCaptureTest, LastFourCannotBeTypedInTheLibrary) {
    ProcStoreNum(-1, nvx::AskLastFour);
    nvx::CardCapture c = Capture(";4111111111111111=2512101?");
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.message, 1);
}

// The reader buffer stays empty here, which leaves the typed account and cuts field 1 to its first
// four characters.
TEST_F(CardCaptureTest, WithoutASwipeTheExpiryIsCut) {
    nvx::PutField("2512EXTRA", 1);
    nvx::CardCapture c;
    c.item = 0;
    c.accountField = 0;
    c.expiryField = 1;
    c.itemText = "4111111111111111";
    nvx::CaptureCardData(c);
    EXPECT_EQ(GetField(1), "2512");
    EXPECT_EQ(c.result, 0);
}

}  // namespace
