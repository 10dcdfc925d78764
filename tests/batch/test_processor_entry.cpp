// The processor entry of a request (by "TNR", "BTP", the merchant letters or
// the card), the request kept aside and put back, the track-1 account
// without blanks, and the status letter of host messages.
#include <gtest/gtest.h>

#include "batch_test_support.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"

namespace {

using namespace nvx;

// Checks how a request finds its processor entry and what happens to its data around that choice.
// SetUp fills parallel tables indexed by entry number (merchant letters and two processor codes),
// and the tests feed tags, fields or card data through slots and read the chosen entry back from
// MerchantIndex and ProcessorCode. Those slots outlive a call, so the table-driven tests set the
// ones they depend on again for each case.
class ProcessorEntryTest : public test::BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        // Entries 0, 1, 2, 4 and 10 have merchant letters; 3 has none.
        ProcStore("CDE F     G ", MerchantLetters);
        // The codes spell out the entry number: entry 10 has 'k' as its first code and 'K' as its
        // second, so a processor value shows both which entry was taken and from which table.
        for (int32_t n = 0; n < 12; ++n) {
            ProcStoreNum('a' + n, MerchantProcessor + n);
            ProcStoreNum('A' + n, MerchantProcessor2 + n);
        }
        // The form's tag list: field 1 carries "TNR", field 2 "BTP".
        ProcStore(std::string("    TNR BTP "), FieldTagCells);
        // Entry 7 and 'z' match no selection made by the cases below, so finding them afterwards
        // means nothing was selected.
        ProcStoreNum(7, MerchantIndex);
        ProcStoreNum('z', ProcessorCode);
    }
};

TEST_F(ProcessorEntryTest, EntryIsChosenByNumberLetterOrMerchantList) {
    struct EntryCase {
        const char* label;
        const char* tnr;
        const char* btp;
        int32_t mode;
        int32_t result;
        int32_t merchant;   // slot 33 afterwards
        int32_t processor;  // slot 24 afterwards
    };
    // The result and the slots are separate outcomes. "5" returns 11 and "A" returns 3, yet both
    // leave 7 and 'z' because those entries have a blank merchant letter. Mode 1 takes the second
    // code, so entry 1 gives 'B' rather than 'b', and mode -1 returns 10 without touching the
    // slots.
    const EntryCase cases[] = {
        {"two digits", "10", "", 0, 10, 10, 'k'},
        {"two digits beyond the entries", "11", "", 0, -1, 7, 'z'},
        {"one character is a letter of message 722", "C", "", 0, 4, 4, 'e'},
        {"one digit is looked up as a letter", "5", "", 0, 11, 7, 'z'},
        {"a letter message 722 lacks", "E", "", 0, -1, 7, 'z'},
        {"two letters read as number 0", "AB", "", 0, 0, 0, 'a'},
        {"letter of an entry without merchant letter", "A", "", 0, 3, 7, 'z'},
        {"BTP letter, second processor code", "", "M", 1, 1, 1, 'B'},
        {"BTP beyond the fourth letter needs a merchant letter", "", "D", 0, -1, 7, 'z'},
        {"BTP beyond the fourth letter with a merchant letter", "", "4", 0, 10, 10, 'k'},
        {"no tag: the first merchant letter", "", "", 0, 4, 4, 'e'},
        {"find only changes nothing", "10", "", -1, 10, 7, 'z'},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProcStoreNum(7, MerchantIndex);
        ProcStoreNum('z', ProcessorCode);
        PutField(c.tnr, 1);
        PutField(c.btp, 2);
        // The argument is both input and output: the mode goes in and the entry number, or -1,
        // comes back in the same variable, hence a fresh copy for each case.
        int32_t mode = c.mode;
        SelectProcessorEntry(mode);
        EXPECT_EQ(mode, c.result);
        EXPECT_EQ(ProcFetchNum(MerchantIndex), c.merchant);
        EXPECT_EQ(ProcFetchNum(ProcessorCode), c.processor);
    }
}

TEST_F(ProcessorEntryTest, RoutingModeHandsTheCardToIdentification) {
    test::SetKeyedText(1, 0, "VISA CARD");
    ProcStoreNum(1, PaymentType);
    ProcStoreNum(3, AccountField);
    PutField("4111111111111111", 3);
    ProcStore("4111111111111111", CardRouting);
    // Mode 99 asks for routing by card; the call overwrites it with entry 0, whose second code is
    // 'A'.
    int32_t mode = 99;
    SelectProcessorEntry(mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(ProcFetch(CardName), "VISA CARD");
    EXPECT_EQ(module.Count(7), 1);
    // The card's entry is then selected with its second processor code.
    EXPECT_EQ(ProcFetchNum(ProcessorCode), 'A');
}

TEST_F(ProcessorEntryTest, RequestKeptAsideComesBack) {
    ProcStore("C1", RequestText);
    // Fills fields past the kept range, so that field 21 coming back empty marks where the copy
    // ends.
    for (int32_t i = 0; i < 27; ++i) PutField("v" + std::to_string(i), i);
    SaveRequestFields(0);
    ProcStore("ST", RequestText);
    ClearFieldSlots();
    // Mode 2 puts the request back and keeps the copy, which is why mode 1 can still restore it
    // below.
    SaveRequestFields(2);
    EXPECT_EQ(ProcFetch(RequestText), "C1");
    EXPECT_EQ(GetField(0), "v0");
    EXPECT_EQ(GetField(20), "v20");
    EXPECT_EQ(GetField(21), "");  // only fields 0 to 20 are kept
    ClearFieldSlots();
    SaveRequestFields(1);  // puts back and forgets
    EXPECT_EQ(GetField(5), "v5");
    ClearFieldSlots();
    // With the copy forgotten, a restore still writes: it blanks this X instead of leaving it.
    ProcStore("X", RequestText);
    SaveRequestFields(2);
    EXPECT_EQ(GetField(5), "");
    EXPECT_EQ(ProcFetch(RequestText), "");
}

TEST_F(ProcessorEntryTest, Track1AccountLosesItsBlanksOnlyForEntry3) {
    struct SqueezeCase {
        int32_t entry;
        int32_t processor;
        const char* text;
        const char* after;
    };
    // Only the blanks between "%B" and the first "^" go; the one in "DOE/ JOHN" stays. Without the
    // leading "%B" the text is left alone, even for entry 3.
    const SqueezeCase cases[] = {
        {3, 'K', "%B4111 1111 1111 1111^DOE/ JOHN^", "%B4111111111111111^DOE/ JOHN^"},
        {3, 'K', "4111 1111 1111 1111", "4111 1111 1111 1111"},
        {2, 'K', "%B4111 1111^DOE", "%B4111 1111^DOE"},
        {3, 'u', "%B4111 1111^DOE", "%B4111 1111^DOE"},  // listed in message 357
    };
    for (const SqueezeCase& c : cases) {
        SCOPED_TRACE(c.text);
        ProcStoreNum(c.entry, MerchantIndex);
        ProcStoreNum(c.processor, ProcessorCode);
        std::string text = c.text;
        SqueezeTrack1Account(text);
        EXPECT_EQ(text, c.after);
    }
}

TEST_F(ProcessorEntryTest, StatusLetterFollowsCardDataAndOfflineMode) {
    struct LetterCase {
        int32_t parse;
        int32_t track1;
        int32_t offline;
        int32_t closeMode;
        const char* letter;
    };
    // Parsed card data gives W with track 1 and A without it. With neither, offline mode gives B,
    // unless the host close mode is set, which brings back "@".
    const LetterCase cases[] = {
        {-1, -1, 0, 0, "W"}, {-1, 0, 0, 0, "A"}, {0, 0, -1, 0, "B"},
        {0, 0, -1, -1, "@"}, {0, 0, 0, 0, "@"},
    };
    for (const LetterCase& c : cases) {
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.track1, Track1Present);
        ProcStoreNum(c.offline, OfflineMode);
        ProcStoreNum(c.closeMode, HostCloseMode);
        EXPECT_EQ(StatusLetter(), c.letter) << c.parse << c.track1 << c.offline << c.closeMode;
    }
}

}  // namespace
