/*
 * Expands printf-style formats from a list of typed arguments. ReadConversion parses one
 * conversion at a "%", FormatOne turns it and its argument into text, and FormatText walks the
 * format and joins the pieces. CountConversions uses the same parser, so both agree on what a
 * conversion is. An argument is held as text, integer or real, and converted only when the
 * conversion letter is known.
 */
#include "app/text_format.h"

#include <cmath>

#include "app/engine_text.h"

namespace nvx {

FormatArg::FormatArg(const std::string& s) : v_(FromEngineText(s)) {}

QString FormatArg::AsText() const {
    if (auto s = std::get_if<QString>(&v_)) return *s;
    if (auto n = std::get_if<long long>(&v_)) return QString::number(*n);
    // The default number format keeps six significant digits, so 1234567.0 becomes 1.23457e+06.
    return QString::number(std::get<double>(v_));
}

long long FormatArg::AsInteger() const {
    if (auto n = std::get_if<long long>(&v_)) return *n;
    if (auto d = std::get_if<double>(&v_)) {
        // The limit lies just below 2^63, about 9.223e18; casting a larger value, an infinity or a
        // NaN to long long would be undefined.
        if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) return 0;
        return static_cast<long long>(*d);
    }
    bool ok = false;
    long long n = std::get<QString>(v_).trimmed().toLongLong(&ok);
    // The whole trimmed text must be an integer: " 12 " gives 12, while "12.5" gives 0, although
    // the real 12.5 gives 12.
    return ok ? n : 0;
}

double FormatArg::AsReal() const {
    if (auto d = std::get_if<double>(&v_)) return *d;
    if (auto n = std::get_if<long long>(&v_)) return static_cast<double>(*n);
    bool ok = false;
    double d = std::get<QString>(v_).trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

namespace {

struct Conversion {
    QString flags;
    QString width;
    QString precision;  // with its "." when given
    QChar letter;
    qsizetype length = 0;  // characters from the "%" on
};

bool IsFlag(QChar c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Reads the conversion that starts at format[at] == '%'. letter is null when
// the text after the "%" is no conversion.
Conversion ReadConversion(const QString& f, qsizetype at) {
    Conversion c;
    qsizetype i = at + 1;
    while (i < f.size() && IsFlag(f.at(i))) c.flags.append(f.at(i++));
    while (i < f.size() && f.at(i).isDigit() && c.width.size() < 3) c.width.append(f.at(i++));
    if (i < f.size() && f.at(i) == '.') {
        c.precision.append(f.at(i++));
        // The size includes the dot, so at most three digits are read. A fourth stands where the
        // letter is expected and makes the conversion unknown: "%.1234f" comes out as it stands.
        while (i < f.size() && f.at(i).isDigit() && c.precision.size() < 4)
            c.precision.append(f.at(i++));
    }
    while (i < f.size() && (f.at(i) == 'l' || f.at(i) == 'h')) ++i;
    if (i < f.size() && QStringLiteral("sdiucxXofeEgG%").contains(f.at(i))) c.letter = f.at(i++);
    c.length = i - at;
    return c;
}

// Pads with spaces only, even under the 0 flag: "%05s" with "ab" gives three spaces and "ab". An
// empty width reads as 0 and leaves the text alone.
QString Pad(const QString& s, const Conversion& c) {
    int width = c.width.toInt();
    if (s.size() >= width) return s;
    if (c.flags.contains('-')) return s.leftJustified(width, ' ');
    return s.rightJustified(width, ' ');
}

QString FormatOne(const Conversion& c, const FormatArg* arg) {
    const QChar l = c.letter;
    if (l == 's') {
        QString s = arg ? arg->AsText() : QString();
        if (!c.precision.isEmpty()) s = s.left(c.precision.mid(1).toInt());
        return Pad(s, c);
    }
    if (l == 'c') {
        QString s;
        if (arg && arg->IsText()) {
            s = arg->AsText().left(1);
        } else if (arg) {
            long long n = arg->AsInteger();
            // Codes from 0xD800 on are left out because the surrogates start there; they give an
            // empty text, which is still padded.
            if (n > 0 && n < 0xD800) s = QString(QChar(static_cast<char16_t>(n)));
        }
        return Pad(s, c);
    }
    // Numbers go through asprintf with a conversion built here, so the
    // argument always has the type its conversion letter asks for.
    QString spec = "%" + c.flags + c.width + c.precision;
    if (l == 'f' || l == 'e' || l == 'E' || l == 'g' || l == 'G') {
        spec += l;
        return QString::asprintf(spec.toLatin1().constData(), arg ? arg->AsReal() : 0.0);
    }
    if (l == 'u' || l == 'x' || l == 'X' || l == 'o') {
        // Integers are held as long long, so the length is "ll" whatever l or h the format had.
        spec += QStringLiteral("ll") + l;
        return QString::asprintf(spec.toLatin1().constData(),
                                 static_cast<unsigned long long>(arg ? arg->AsInteger() : 0));
    }
    spec += QStringLiteral("lld");
    return QString::asprintf(spec.toLatin1().constData(), arg ? arg->AsInteger() : 0LL);
}

}  // namespace

QString FormatText(const QString& format, const QList<FormatArg>& args) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size();) {
        if (format.at(i) != '%') {
            out.append(format.at(i++));
            continue;
        }
        Conversion c = ReadConversion(format, i);
        if (c.letter.isNull()) {
            // Only the "%" is copied; the loop then reads the characters after it as ordinary
            // text.
            out.append(format.at(i++));
            continue;
        }
        if (c.letter == '%') {
            out.append('%');
        } else {
            const FormatArg* arg = next < args.size() ? &args.at(next) : nullptr;
            // Counts on past the end of the list, so each later conversion also gets a null
            // argument; "%%" takes none.
            ++next;
            out.append(FormatOne(c, arg));
        }
        i += c.length;
    }
    return out;
}

int CountConversions(const QString& format, QString* kinds) {
    int n = 0;
    if (kinds) kinds->clear();
    for (qsizetype i = 0; i < format.size();) {
        if (format.at(i) != '%') {
            ++i;
            continue;
        }
        Conversion c = ReadConversion(format, i);
        // The letters found before the unknown conversion stay in kinds.
        if (c.letter.isNull()) return -1;
        if (c.letter != '%') {
            ++n;
            if (kinds) kinds->append(c.letter);
        }
        i += c.length;
    }
    return n;
}

}  // namespace nvx
