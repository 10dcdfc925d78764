/*
 * Turns the text of a card reader into field values of the item entry. A read that is not yet
 * complete is first collected until the input falls silent, then sorted into short code,
 * identification card or payment card. Payment cards go through ParseSwipe, which cleans the
 * buffer in place and fills the track slots that the later steps read, so nothing that needs those
 * slots may move ahead of it. The done flag and the message number decide which of the later steps
 * still run.
 */
#include "txn/card_capture.h"

#include "core/clock_services.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/card_parse.h"
#include "txn/entry_helpers.h"

namespace nvx {

namespace {

constexpr int32_t kMsgWrongLastFour = 1;
constexpr int32_t kMsgNoName = 4;
constexpr int32_t kMsgCardNotUsable = 172;
constexpr int32_t kMsgLastFour = 175;
constexpr int32_t kMsgPurchaseCard = 731;
constexpr int32_t kCollectTicks = 18;
constexpr int32_t kShortCodeMax = 19;
constexpr int32_t kIdTrackOne = 102;
constexpr int32_t kIdRest = 143;
constexpr char kReaderSeparator = static_cast<char>(168);

bool Has(const std::string& t, const std::string& p) { return FindText(t, p) > 0; }

// A pair of tracks is complete when the buffer ends with the end sentinel
// and holds one before it.
bool TracksComplete(const std::string& b) {
    // Positions count from 1. In "%B12^A^2512?;12=2512?" the first "?" is not the last character,
    // so both tracks are there; a single track such as ";12=2512?" fails and makes the caller wait
    // for more.
    const int32_t first = FindText(b, "?");
    return first > 0 && first != TextLength(b) && RightText(b, 1) == "?";
}

// The rest of a read that arrives while the item is accepted; inside the
// library no key comes, so this waits out the gap that ends a read.
void CollectRead(CardCapture& c) {
    int32_t flag = 0;
    StartTickTimer(c.tickMark, flag);
    // The timer restarts with each printable key, so the 18 ticks measure silence and not the
    // whole read. Control characters are dropped and do not extend the wait.
    while (ElapsedTicks(c.tickMark) < kCollectTicks) {
        std::string key;
        if (ProcFetchNum(ConsoleMode) != 0) {
            int32_t m = 0;
            ReadKeyText(key, m);
        }
        if (!key.empty() && static_cast<unsigned char>(key[0]) >= 32) {
            c.readerBuffer += key;
            StartTickTimer(c.tickMark, flag);
        } else {
            SleepTicks(1);
        }
    }
    // The later tests look for capital letters such as "B", "D" and "F".
    c.readerBuffer = UpperText(c.readerBuffer);
}

bool IsIdentificationCard(const std::string& b) {
    return Has(b, ";636") || FindText("CSDIR", LeftText(b, 1)) > 0 || Has(b, ";060") ||
           Has(b, ";600");
}

std::string Padded(const std::string& t, int32_t n) {
    std::string out = LeftText(t, n);
    out.resize(static_cast<size_t>(n), ' ');
    return out;
}

// The track-1 account: from character 2 to the first "^" when the read
// began with "B" or "0", else between the first two "^"; without blanks.
std::string TrackOneAccount(const std::string& track1, const std::string& buffer) {
    // With the lead "B", "B1234^DOE^2512" has its first "^" at position 6, so four characters from
    // position 2 give "1234". The lead comes from the buffer, from which ParseSwipe has already
    // removed a leading "%".
    std::string a;
    const int32_t first = FindText(track1, "^");
    const std::string lead = LeftText(buffer, 1);
    if (lead == "B" || lead == "0") {
        a = first > 0 ? MidText(track1, 2, first - 2) : MidTextFrom(track1, 2);
    } else if (first > 0) {
        const int32_t second = FindTextFrom(first + 1, track1, "^");
        a = second > 0 ? MidText(track1, first + 1, second - first - 1)
                       : MidTextFrom(track1, first + 1);
    }
    std::string out;
    for (char ch : a)
        if (ch != ' ') out += ch;
    return out;
}

// Four characters after the second "^", or after the first "=" when there is no second "^"; empty
// when neither is found. "B1234^DOE^2512101" gives "2512".
std::string TrackOneExpiry(const std::string& track1) {
    const int32_t first = FindText(track1, "^");
    const int32_t second = first > 0 ? FindTextFrom(first + 1, track1, "^") : 0;
    if (second > 0) return MidText(track1, second + 1, 4);
    const int32_t equals = FindText(track1, "=");
    return equals > 0 ? MidText(track1, equals + 1, 4) : std::string();
}

}  // namespace

// "B1234D2512F" becomes ";1234=2512?". When a first track stands before it, only the part from
// "?B" on is changed.
void NibbleTrackToText(std::string& b) {
    int32_t from = FindText(b, "?B");
    if (from > 0) {
        // The position counts from 1 and the index from 0, so this index is the "B" behind the
        // "?". The search for "D" starts there and leaves a "D" in the first track's name alone.
        b[static_cast<size_t>(from)] = ';';
        from += 1;
    } else {
        b.erase(0, 1);
        b.insert(0, ";");
        from = 1;
    }
    const int32_t d = FindTextFrom(from, b, "D");
    if (d > 0) b[static_cast<size_t>(d - 1)] = '=';
    if (RightText(b, 1) == "F") b.back() = '?';
}

void CaptureCardData(CardCapture& c) {
    c.result = 0;
    if (c.swipeFlag != 0 && !TracksComplete(c.readerBuffer)) CollectRead(c);
    const int32_t length = TextLength(c.readerBuffer);
    // One to 19 characters without any separator cannot be a track. On the account item "01234"
    // stores "1234"; another lead or another item sets the message while result stays 0, so the
    // caller has to look at both.
    if (length >= 1 && length <= kShortCodeMax && !Has(c.readerBuffer, "=") &&
        !Has(c.readerBuffer, "^") && !Has(c.readerBuffer, std::string(1, kReaderSeparator))) {
        // A short code that carries an account.
        if (c.item == c.accountField) {
            const std::string lead = LeftText(c.readerBuffer, 1);
            if (lead == "0" || lead == "B") {
                c.itemText = MidTextFrom(c.readerBuffer, 2);
                PutField(c.itemText, c.item);
            } else {
                c.message = kMsgCardNotUsable;
            }
        } else {
            c.message = kMsgCardNotUsable;
        }
        // With the buffer empty and the flag at 0 the call ends at the test for no swipe below.
        c.readerBuffer.clear();
        c.swipeFlag = 0;
    }
    // Buffered data counts as a swipe only if the text of the account item occurs in it; the
    // position found serves as the flag.
    if (c.item == c.accountField && !c.readerBuffer.empty() && c.swipeFlag == 0)
        c.swipeFlag = FindText(c.readerBuffer, c.itemText);
    if (c.swipeFlag == 0) {
        // ParseSwipe can read card data from the fifth character of the expiry field on, so
        // cutting the field to four removes what an earlier swipe put there.
        if (c.item == c.accountField && c.expiryField != -1)
            PutField(LeftText(GetField(c.expiryField), 4), c.expiryField);
        return;
    }
    c.swipeFlag = 0;
    std::string& b = c.readerBuffer;
    if (Has(b, "?B") || (LeftText(b, 1) == "B" && Has(b, "D") && !Has(b, "=")))
        NibbleTrackToText(b);

    bool done = false;
    if (IsIdentificationCard(b)) {
        const int32_t semicolon = FindText(b, ";");
        if (semicolon > 0) {
            // The text before ";" is brought to 102 characters and the rest to 143, so the second
            // part starts at position 103, or 104 once "%" is put in front.
            if (Has(b, ";600") && !Has(b, ";636") && !Has(b, ";060"))
                b = Padded(LeftText(b, semicolon - 1), kIdTrackOne) +
                    Padded(MidTextFrom(b, semicolon), kIdRest);
            b = "%" + b;
            ParseIdTracks(b);
            if (LeftText(b, 1) == "%") b.erase(0, 1);
        } else {
            for (char& ch : b)
                if (ch == '=') ch = '^';
        }
        // A card with only ";600" does not end here but goes on to the payment card steps.
        if (Has(b, ";636") || Has(b, ";060")) {
            StoreLicenceFields(b, c.item);
            if (c.item < 0) {
                c.item = 0;
                c.result = -1;
            }
            done = true;
        }
    }
    // Taken now because the item number is handed to IdentifyAccountEntry before this is used.
    const bool onAccount = c.item == c.accountField;
    std::string account;
    if (!done && !(ProcFetchNum(PaymentType) == Payment::Check && c.accountField == -1) &&
        c.message == 0) {
        // Comes back as a message number above 0 on an error, -1 when a track was found and 0 when
        // there was none.
        int32_t parsed = 0;
        ParseSwipe(b, parsed);
        if (parsed > 0) {
            c.message = parsed;
            c.result = 1;
            done = true;
        } else {
            const std::string track2 = ProcFetch(Track2Text);
            const int32_t equals = FindText(track2, "=");
            const int32_t caret = FindText(track2, "^");
            // "1234=2512" gives "1234"; without "=" the "^" ends the account, and without either
            // the whole track is taken.
            account = equals > 0  ? LeftText(track2, equals - 1)
                      : caret > 0 ? LeftText(track2, caret - 1)
                                  : track2;
        }
    }
    if (!done && ProcFetchNum(AskLastFour) != 0) {
        // Nobody can type the last four digits inside the library: the
        // entry ends as if it had been escaped.
        ShowStatusMessage(kMsgLastFour, 0, 0, 0);
        ShowPromptLine(std::string());
        c.message = kMsgWrongLastFour;
        c.result = 1;
        done = true;
    }
    if (!done) {
        std::string text = account;
        IdentifyAccountEntry(c.message, text, c.item);
        std::string name = ProcFetch(CardholderName);
        std::string tags = "CMNCMkCmn";
        const int32_t nameField = FindTagValue(tags);
        if (nameField >= 0) ShowEntryField(nameField, 0, 0, name);
        // The substitute text is for the prompt only; the name field has already been shown with
        // the name as read.
        if (name.empty()) name = MessageText(kMsgNoName);
        std::string prompt = ProcFetch(CardName);
        const int32_t lineItems = ProcFetchNum(PurchaseCardFlag);
        if (lineItems == 1 || lineItems == -1) prompt += " " + MessageText(kMsgPurchaseCard);
        ShowPromptLine(prompt + ": " + name);
        if (ProcFetchNum(PaymentType) == Payment::Debit && c.accountField == -1) {
            // This is the field from which ParseSwipe takes the card data of a debit request that
            // has no expiry field.
            PutField(b, ProcFetchNum(FieldCount) + 3);
            b.clear();
            done = true;
        }
    }
    if (!done && onAccount && c.message == 0 && !GetField(c.accountField).empty()) {
        // The expiry comes from the tracks, into the item after the
        // account: the account check's step past an expiry ("2222") is for
        // a card typed without one, and a swiped card brings its own.
        c.item = c.accountField;
        NextEntryItem(1, 0, c.item);
        std::string expiry;
        // The slot holds a character code: '2' is 50 and passes, '1' is 49 and does not. When it
        // passes, the expiry already in the field is kept and the tracks are not compared.
        if (ProcFetchNum(BinEntryChar) > '1') {
            expiry = LeftText(GetField(c.item), 4);
        } else {
            const std::string track2 = ProcFetch(Track2Text);
            const int32_t equals = FindText(track2, "=");
            if (equals > 0) expiry = MidText(track2, equals + 1, 4);
            const std::string track1 = ProcFetch(Track1Text);
            if (ProcFetchNum(Track1Present) != 0 && !track1.empty()) {
                std::string oneAccount = TrackOneAccount(track1, b);
                // The processor maps the account as it mapped the entered one.
                DispatchProcessor(ModuleOp::TransactionChecks);
                if (!ProcFetch(ResultText).empty()) oneAccount = ProcFetch(ResultText);
                const std::string oneExpiry = TrackOneExpiry(track1);
                // Track 2 has priority: "1234=2512101" gives "2512". Without an expiry there,
                // track 1 supplies it and only the accounts can still differ.
                if (expiry.empty()) expiry = oneExpiry;
                if (GetField(c.accountField) != oneAccount || oneExpiry != expiry) {
                    WriteLog("Card tracks disagree");
                    c.message = kMsgCardNotUsable;
                }
            }
        }
        // Replaces the item text, so that the step below appends the card data to the expiry and
        // not to the account.
        c.itemText = expiry;
        PutField(expiry, c.item);
    }
    if (!done && c.message == 0) {
        // After an account swipe the field holds the expiry followed by the cleaned tracks, as in
        // "2512" and then "B1234^...", which is the layout ParseSwipe reads back from the fifth
        // character on. A message set above keeps the tracks out of the field.
        c.itemText += b;
        PutField(c.itemText, c.item);
    }
    PadIdle();
}

}  // namespace nvx
