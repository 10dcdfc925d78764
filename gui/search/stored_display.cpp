/*
 * Turns raw stored values into display text: account numbers are masked, expiry digits reordered,
 * and a first field is split into value, tag and text. The functions keep no state and do not call
 * one another. Only the cardholder name needs another class, CardSwipeData, which parses the
 * track.
 */
#include "search/stored_display.h"

#include "forms/card_swipe.h"

namespace nvx {

QString MaskCardNumber(const QString& account) {
    if (account.size() < 5) return QStringLiteral("XXXX");
    return QStringLiteral("XXXX") + account.right(4);
}

QString StoredExpiryText(const QString& yymm) {
    // "2512" becomes "12/25"; the short "251" becomes "1/25".
    const QString four = yymm.left(4);
    if (four == QLatin1String("2222")) return four;
    return four.mid(2, 2) + '/' + four.left(2);
}

QString SwappedExpiryText(const QString& value) { return value.right(2) + '/' + value.left(2); }

bool IsEmbeddedNameTag(const QString& tag) {
    return tag == QLatin1String("CMN") || tag == QLatin1String("CMk") ||
           tag == QLatin1String("Cmn") || tag == QLatin1String("E10") ||
           tag == QLatin1String("005");
}

FirstFieldParts SplitFirstField(const QString& stored, bool cutAtAnyTag) {
    FirstFieldParts parts;
    QString value = stored;
    const qsizetype firstTilde = value.indexOf('~');
    if (firstTilde >= 0) {
        const qsizetype lastTilde = value.lastIndexOf('~');
        value.remove(firstTilde, lastTilde - firstTilde + 1);
    }
    const qsizetype open = value.indexOf('<');
    const qsizetype close = value.lastIndexOf('>');
    // With "AB<CMN>DOE" the brackets stand at 2 and 6, so the value is "AB", the tag "CMN" and the
    // text "DOE".
    const bool tagged = open >= 0 && close == open + 4;
    if (tagged) {
        parts.tag = value.mid(open + 1, 3);
        parts.text = value.mid(close + 1).trimmed();
    }
    // Without a well-formed tag, cutAtAnyTag still ends the value at a stray "<".
    if (tagged || (cutAtAnyTag && open >= 0)) value.truncate(open);
    parts.value = value;
    return parts;
}

QString SwipeCardholderName(const QString& swipeData, bool* noTrack) {
    if (noTrack) *noTrack = false;
    if (swipeData.isEmpty()) return QString();
    const qsizetype semi = swipeData.indexOf(';');
    if (semi == 0) {
        if (noTrack) *noTrack = true;
        return QString();
    }
    CardSwipeData swipe;
    // With no ";" at all (semi is -1) the whole text is taken as track 1.
    swipe.track1 = '%' + (semi > 0 ? swipeData.left(semi) : swipeData);
    swipe.Parse();
    return swipe.GetName().trimmed();
}

}  // namespace nvx
