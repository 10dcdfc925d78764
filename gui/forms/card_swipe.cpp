/*
 * Cuts the raw tracks of a swiped payment or identity card into fields. The caller stores the
 * tracks, calls Parse, then reads the fields or the formatted dates. Parse writes only what the
 * present tracks supply, so Clear has to run before the tracks of the next swipe are stored.
 * Expiry dates are held as read, year before month, and GetExpiry turns them round.
 */
#include "forms/card_swipe.h"

namespace nvx {

namespace {

// n characters from position p (fewer near the end, none past it, none for
// a negative count).
QString Mid(const QString& s, qsizetype p, qsizetype n) {
    // QString::mid takes a negative length as all the rest, so this guard is what turns the length
    // from a missing separator into an empty field.
    if (p < 0 || p >= s.size() || n <= 0) return QString();
    return s.mid(p, n);
}

QString MidFrom(const QString& s, qsizetype p) {
    return p < 0 || p >= s.size() ? QString() : s.mid(p);
}

QString TrimRight(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

int TwoDigits(const QString& s, qsizetype p) {
    const QString t = Mid(s, p, 2);
    if (t.size() != 2 || !t.at(0).isDigit() || !t.at(1).isDigit()) return 0;
    return (t.at(0).unicode() - '0') * 10 + (t.at(1).unicode() - '0');
}

// Swaps the two halves: 2512 becomes 12/25.
QString MonthYear(const QString& yymm) {
    if (yymm.isEmpty()) return QString();
    return yymm.right(2) + "/" + yymm.left(2);
}

}  // namespace

void CardSwipeData::Clear() {
    account.clear();
    name.clear();
    expiry.clear();
    track1.clear();
    track2.clear();
    track3.clear();
}

void CardSwipeData::Parse() {
    if (!track1.isEmpty()) {
        const qsizetype p = track1.indexOf('^');
        if (p >= 0) {
            const QString first = Mid(track1, 2, p - 2);
            // The length of the second field, negative when the second separator is missing, which
            // also leaves expiry empty. In %B123^NAME^2512, p is 5, q is 4 and expiry starts at
            // index 11.
            const qsizetype q = track1.indexOf('^', p + 1) - (p + 1);
            // Without a second separator the rest of the track is the field.
            const QString second = q >= 0 ? Mid(track1, p + 1, q) : MidFrom(track1, p + 1);
            expiry = q >= 0 ? Mid(track1, p + 1 + q + 1, 4) : QString();
            // With the letter A the name stands before the account; otherwise the account comes
            // first.
            if (track1.size() > 1 && track1.at(1) == 'A') {
                name = first;
                account = second;
            } else {
                account = first;
                name = second;
            }
            account.remove(' ');
        }
    }
    // Runs after track 1, so its account and expiry win, while the name can come only from track
    // 1. Without a '=' the values from track 1 stand.
    if (!track2.isEmpty()) {
        const qsizetype e = track2.indexOf('=');
        if (e >= 0) {
            const qsizetype f = track2.indexOf('=', e + 1);
            account = Mid(track2, 1, e - 1);
            if (f < 0) {
                expiry = Mid(track2, e + 1, 4);
            } else {
                account += Mid(track2, e + 1, f - 1);
                expiry = Mid(track2, f + 4, 4);
            }
        }
    }
}

QString CardSwipeData::GetExpiry() const { return MonthYear(expiry); }

void IdSwipeData::Clear() {
    for (int i = 0; i < FieldCount; ++i)
        if (i != LicenceClass) fields[i].clear();
}

void IdSwipeData::Parse() {
    const QString& t1 = fields[Track1];
    const QString& t2 = fields[Track2];
    const QString& t3 = fields[Track3];
    if (!t1.isEmpty()) {
        // Shorter tracks are cut at '^' separators, longer ones at fixed columns whose trailing
        // blanks are trimmed. The longer layout sets no State; then only a track 3 that starts
        // with '!' supplies one.
        if (t1.size() < 82) {
            fields[State] = Mid(t1, 1, 2);
            qsizetype k = t1.indexOf('^');
            if (k < 0 || k > 15) k = 15;
            fields[City] = Mid(t1, 3, k - 3);
            qsizetype nameEnd = t1.indexOf('^', k + 1);
            fields[Name] =
                Mid(t1, k + 1, nameEnd < 0 ? 35 : std::min<qsizetype>(nameEnd - (k + 1), 35));
            // The address follows the name's separator, or the name's 35
            // characters when the name has none.
            const qsizetype from = nameEnd >= 0 ? nameEnd + 1 : k + 1 + 35;
            const qsizetype addressEnd = t1.indexOf('^', from);
            fields[Address] =
                Mid(t1, from, addressEnd < 0 ? 29 : std::min<qsizetype>(addressEnd - from, 29));
        } else {
            fields[Name] = TrimRight(Mid(t1, 2, 29));
            fields[Address] = TrimRight(Mid(t1, 60, 29));
            fields[City] = TrimRight(Mid(t1, 89, 13));
        }
    }
    if (!t2.isEmpty()) {
        const int n = TwoDigits(t2, 7);
        // Two digits give a letter by its place in the alphabet: 01 is A, 12 is L, 26 is Z.
        const QChar letter(static_cast<char16_t>(64 + n));
        if (t2.contains(QStringLiteral(";600646"))) {
            fields[Number] = QString(letter) + Mid(t2, 9, 7);
            fields[Expiry] = Mid(t2, 18, 4);
            fields[BirthDate] = Mid(t2, 23, 8);
        } else {
            // Without a separator e is -1, so the number's length turns negative, Mid returns
            // nothing and the dates stay untouched. ;636014123456789=251219800417 gives L3456789,
            // expiry 2512 and birth date 19800417.
            const qsizetype e = t2.indexOf('=');
            if (t2.contains(QStringLiteral(";636014")))
                fields[Number] = QString(letter) + Mid(t2, 9, e - 9);
            else
                fields[Number] = Mid(t2, 7, e - 7);
            if (e >= 0) {
                fields[Expiry] = Mid(t2, e + 1, 4);
                fields[BirthDate] = Mid(t2, e + 5, 8);
            }
        }
    }
    if (!t3.isEmpty()) {
        // The leading '!' selects a different set of columns, and that layout also replaces the
        // State taken from track 1.
        if (t3.at(0) == '!') {
            fields[LicenceClass] = TrimRight(Mid(t3, 1, 4));
            fields[State] = Mid(t3, 9, 2);
            fields[PostalCode] = Mid(t3, 11, 9);
            fields[Sex] = Mid(t3, 20, 1);
            fields[Hair] = Mid(t3, 21, 3);
            fields[Eyes] = Mid(t3, 24, 3);
            fields[Height] = Mid(t3, 27, 3);
            fields[Weight] = Mid(t3, 30, 3);
        } else {
            fields[PostalCode] = TrimRight(Mid(t3, 3, 11));
            fields[LicenceClass] = Mid(t3, 14, 2);
            fields[Sex] = Mid(t3, 30, 1);
            fields[Height] = Mid(t3, 31, 3);
            fields[Weight] = Mid(t3, 34, 3);
            fields[Hair] = Mid(t3, 37, 3);
            fields[Eyes] = Mid(t3, 40, 3);
        }
    }
}

// Expects eight digits, year first: 19800417 becomes 04-17-1980.
QString IdSwipeData::GetBirthDate() const {
    const QString& d = fields[BirthDate];
    if (d.isEmpty()) return QString();
    return Mid(d, 4, 2) + "-" + d.right(2) + "-" + d.left(4);
}

QString IdSwipeData::GetExpiry() const { return MonthYear(fields[Expiry]); }

}  // namespace nvx
