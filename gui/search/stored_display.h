// How a stored transaction's values are shown in the program's lists of
// stored transactions (the transaction lists of the view, the batch
// search): card numbers masked, stored expiry dates turned round to
// month/year, and the parts that the engine tucks into a transaction's
// first field (a "~" stretch and an embedded "<TAG>text" name) taken apart.
// Stored lines come from files other programs write: every routine here
// works within the text it is given and accepts any text.
#pragma once
#include <QString>

namespace nvx {

// A card number as a list shows it: "XXXX" and its last four characters,
// as on a receipt, whatever its length; "XXXX" alone for a value shorter
// than five characters. The screen never shows more of a stored card.
QString MaskCardNumber(const QString& account);

// A stored YYMM expiry as MM/YY; "2222" (no expiry) stays as it is. Only
// the first four characters count; a shorter value is turned round as far
// as it goes.
QString StoredExpiryText(const QString& yymm);
// The other stored form of an expiry: its last two and first two
// characters around a "/", whatever they are.
QString SwappedExpiryText(const QString& value);

// The tag names under which a cardholder name can be embedded in a first
// field; "005" is the swipe-data field.
bool IsEmbeddedNameTag(const QString& tag);

// A first field with its embedded parts removed: the stretch from the
// first "~" to the last "~" is cut out; when the first "<" and the last
// ">" are exactly four characters apart, the three characters between are
// the embedded tag and the trimmed text after ">" its text, and the value
// ends before "<".
struct FirstFieldParts {
    QString value;
    QString tag;
    QString text;
};
FirstFieldParts SplitFirstField(const QString& stored, bool cutAtAnyTag);

// The cardholder name in the swipe data stored behind an expiry (the part
// before the first ";" is track 1). noTrack is set when the data begins
// with ";" (a track 2 alone, which carries no name).
QString SwipeCardholderName(const QString& swipeData, bool* noTrack = nullptr);

}  // namespace nvx
