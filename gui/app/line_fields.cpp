/*
 * Reads and replaces values in lines of the form "a","b","c", and holds small helpers for paths,
 * waiting and amounts. DecodeStoredAccounts and EncodeStoredAccounts walk the same range of
 * fields, fetch each value with GetQuotedField, convert it and put it back with SetQuotedField.
 * Both take their reference from value 5 of the answer, so the two directions need the same answer
 * text.
 */
#include "app/line_fields.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "crypt/stored_field.h"

namespace nvx {

namespace {
const QString kSeparator = QStringLiteral("\",\"");
}

// Values count from 0. Each separator passed cuts the line behind it: for n = 1 in "a","b","c" the
// rest becomes b","c" and the text before the next separator is b. A missing value comes back
// empty, just like a value that is empty.
QString GetQuotedField(const QString& line, int n, bool trim) {
    if (n < 0) return QString();
    QString rest = line;
    QString result;
    for (int i = 0; i <= n;) {
        qsizetype p = rest.indexOf(kSeparator);
        if (p >= 0) {
            if (i == n) {
                result = rest.left(p);
                break;
            }
            rest = rest.mid(p + kSeparator.size());
            ++i;
            continue;
        }
        qsizetype q = rest.indexOf('"');
        // No separator is left, so this is the last value; a larger n asks for one that does not
        // exist.
        if (q < 0 || i != n) return QString();
        if (i == 0 && q == 0) {
            qsizetype next = rest.indexOf('"', 1);
            if (next < 0) return QString();
            result = rest.mid(1, next - 1);
        } else {
            result = rest.left(q);
        }
        break;
    }
    // The first value still carries its opening quote when a separator ended it.
    if (!result.isEmpty() && result.front() == '"') result.remove(0, 1);
    if (!result.isEmpty() && result.back() == '"') result.chop(1);
    if (trim) result = result.trimmed();
    return result;
}

QString DecodeStoredAccounts(const QString& request, const QString& answer) {
    QString out = request;
    // Without a value that begins with this mark there is nothing to decode, and the line goes
    // back unchanged.
    if (!out.contains(QLatin1String("\"eE"))) return out;
    const QByteArray reference = GetQuotedField(answer, 5, true).toLatin1();
    for (int n = storedfield::kFirstField; n <= storedfield::kLastField; ++n) {
        // Field n of the record is value n + 1 of the line (the code first).
        const QByteArray stored = GetQuotedField(out, n + 1, false).toLatin1();
        if (!storedfield::IsScrambled(stored.toStdString())) continue;
        const std::string plain = storedfield::Unscramble(stored.toStdString(), reference.toStdString(), n);
        const QString changed = SetQuotedField(out, n + 1, QString::fromLatin1(plain.data(), qsizetype(plain.size())));
        // An empty result means the value could not be replaced; the line so far is kept.
        if (!changed.isEmpty()) out = changed;
    }
    return out;
}

// The code in value 0, the field number and the text together decide whether a field is converted.
// Latin-1 maps each byte to one character, so the converted bytes pass through the QString
// unchanged.
QString EncodeStoredAccounts(const QString& request, const QString& answer) {
    QString out = request;
    const std::string code = GetQuotedField(request, 0, true).toLatin1().toStdString();
    const std::string reference = GetQuotedField(answer, 5, true).toLatin1().toStdString();
    for (int n = storedfield::kFirstField; n <= storedfield::kLastField; ++n) {
        const std::string plain = GetQuotedField(out, n + 1, false).toLatin1().toStdString();
        if (!storedfield::ScramblesField(code, n, plain)) continue;
        const std::string stored = storedfield::Scramble(plain, reference, n);
        const QString changed = SetQuotedField(out, n + 1, QString::fromLatin1(stored.data(), qsizetype(stored.size())));
        if (!changed.isEmpty()) out = changed;
    }
    return out;
}

// Copies everything up to the opening quote of value n, then the new value, then the old line from
// the closing quote on. The value goes in as it stands and must hold no quote, which would end it
// early at the next reading. Too few values give an empty string.
QString SetQuotedField(const QString& line, int n, const QString& value) {
    if (n < 0) return QString();
    QString acc;
    QString rest = line;
    for (int i = 0; i <= n; ++i) {
        const QString sep = i == 0 ? QStringLiteral("\"") : kSeparator;
        qsizetype p = rest.indexOf(sep);
        if (p < 0) return QString();
        acc += rest.left(p + sep.size());
        rest = rest.mid(p + sep.size());
        if (i == n) {
            qsizetype q = rest.indexOf('"');
            if (q < 0) return QString();
            return acc + value + rest.mid(q);
        }
    }
    return QString();
}

void NormalizePath(QString& path) {
    path = path.trimmed();
    if (path.isEmpty() || (!path.contains('/') && !path.contains('\\') && !path.contains(' ')))
        return;
    path.replace('\\', '/');
    path.remove(' ');
    QString prefix;
    QString rest = path;
    // The double slash of a network path must be set aside first, or the loop would drop it as
    // empty parts.
    if (rest.startsWith(QStringLiteral("//"))) {
        prefix = QStringLiteral("//");
        rest = rest.mid(2);
    } else if (rest.startsWith('/')) {
        // On this system a leading "/" is the root: dropping it would turn
        // the directory into one relative to wherever the program runs.
        prefix = QStringLiteral("/");
        rest = rest.mid(1);
    }
    QString out = prefix;
    for (;;) {
        qsizetype slash = rest.indexOf('/');
        if (slash < 0) {
            out += rest;
            break;
        }
        if (slash > 0) out += rest.left(slash) + "/";
        rest = rest.mid(slash + 1);
    }
    if (out == QStringLiteral("//"))
        out.clear();
    else if (out.size() > 1 && out.endsWith('/'))
        out.chop(1);
    path = out;
}

// Events are handled during the wait, so other handlers may run and change state before this
// returns.
void PumpMessages(int milliseconds) {
    if (!QCoreApplication::instance() || milliseconds <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {
// ASCII digits alone, because the callers subtract '0' to get the value.
bool IsDigitChar(QChar c) { return c >= '0' && c <= '9'; }
}  // namespace

// The first point or comma is the decimal sign, so "12,50" and "12.50" both give 12.5, and the
// text must carry no thousands separators. Reading stops at the first character that is no digit;
// text without digits gives 0.
double AmountTextToDouble(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0.0;
    qsizetype sep = -1;
    for (qsizetype i = 0; i < t.size(); ++i)
        if (t.at(i) == '.' || t.at(i) == ',') {
            sep = i;
            break;
        }
    const QString whole = sep < 0 ? t : t.left(sep);
    // The sign belongs to the text, not to the whole part's value: "-0.50"
    // is minus fifty cents.
    qsizetype i = 0;
    while (i < whole.size() && whole.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < whole.size() && (whole.at(i) == '-' || whole.at(i) == '+'))
        negative = whole.at(i++) == '-';
    double value = 0.0;
    for (; i < whole.size() && IsDigitChar(whole.at(i)); ++i)
        value = value * 10 + (whole.at(i).unicode() - '0');
    if (sep >= 0) {
        double scale = 0.1;
        for (qsizetype j = sep + 1; j < t.size() && IsDigitChar(t.at(j)); ++j, scale /= 10)
            value += (t.at(j).unicode() - '0') * scale;
    }
    return negative ? -value : value;
}

}  // namespace nvx
