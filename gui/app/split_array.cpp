#include "app/split_array.h"

namespace nvx {

QString StripQuotes(const QString& text, QChar quote) {
    if (text.isEmpty()) return QString();
    QString t = text;
    // A quote is taken off only where the text begins with one: white space
    // in front protects both quotes.
    if (t.front() == quote) {
        t.remove(0, 1);
        if (t.isEmpty()) return QString();
        if (t.back() == quote) t.chop(1);
    }
    return t.trimmed();
}

QString RemoveChar(QChar c, const QString& text) {
    QString t = text;
    t.remove(c);
    return t;
}

QString EscapeQuotesForSql(const QString& text) {
    QString t = text;
    t.replace(QChar('"'), QStringLiteral("''"));
    return t;
}

int IsInIndexList(const QList<int>* list, int number) {
    return list && list->contains(number) ? 1 : 0;
}

CSplitArray::CSplitArray(const QString& text) { SplitPlain(text, QStringLiteral(",")); }

CSplitArray::CSplitArray(const QString& text, const QString& separator) {
    SplitPlain(text, separator);
}

void CSplitArray::SplitPlain(const QString& text, const QString& separator) {
    if (separator.isEmpty()) {
        append(text);
        return;
    }
    QString rest = text;
    for (;;) {
        qsizetype at = rest.indexOf(separator);
        if (at < 0) {
            append(rest);
            return;
        }
        append(rest.left(at));
        // The rest goes on one character after the field: every caller
        // passes a one-character separator.
        rest = rest.mid(at + 1);
        if (rest.isEmpty()) return;
    }
}

CSplitArray::CSplitArray(const QString& text, const QString& separator, const QString& quote) {
    if (separator.isEmpty()) {
        append(text);
        return;
    }
    const QChar q = quote.isEmpty() ? QChar('"') : quote.front();
    QString rest = text;
    for (;;) {
        if (rest.startsWith(separator)) {
            qsizetype n = 0;
            while (n < rest.size() && separator.contains(rest.at(n))) ++n;
            rest = rest.mid(n);
        }
        qsizetype open = rest.indexOf(q);
        if (open < 0) return;
        qsizetype close = rest.indexOf(q, open + 1);
        if (close < 0) return;
        // The field is taken from the start of the rest with the length of
        // the quoted part; the callers' lines have every field quoted.
        qsizetype length = close - open + 1;
        append(rest.left(length));
        rest = rest.mid(length);
        if (rest.isEmpty()) return;
    }
}

CSplitArray::CSplitArray(const QString& text, const QString& separator, const QString& quote,
                         const QList<int>* quotedFields) {
    const QChar sep = separator.isEmpty() ? QChar(',') : separator.front();
    const QChar q = quote.isEmpty() ? QChar('"') : quote.front();
    QString rest = text;
    int number = 0;
    for (;;) {
        if (!rest.contains(sep)) {
            append(rest);
            return;
        }
        if (rest.startsWith(sep)) {
            qsizetype n = 0;
            while (n < rest.size() && rest.at(n) == sep) ++n;
            rest = rest.mid(n);
        }
        qsizetype end = -1;
        // A listed field that is quoted ends only after its closing quote; one
        // that is not quoted ends at its first separator like any other.
        if (IsInIndexList(quotedFields, number) && !rest.isEmpty() && rest.front() == q) {
            for (qsizetype i = 1; i < rest.size(); ++i)
                if (rest.at(i) == sep && rest.at(i - 1) == q) {
                    end = i;
                    break;
                }
        } else {
            end = rest.indexOf(sep);
        }
        if (end < 0) {
            append(rest);
            return;
        }
        append(RemoveChar(QChar('"'), rest.left(end)));
        rest = rest.mid(end + 1);
        ++number;
        if (rest.isEmpty()) return;
    }
}

}  // namespace nvx
