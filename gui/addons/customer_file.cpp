/*
 * Turns the text of the customer file into lists of values and back, scrambling the card account
 * on the way. ReadChoiceLines cuts a file into lines, CustomerLineValues cuts a line into values
 * and decodes its account, and CustomerLineOf builds the line again. Encoding and decoding share
 * EncodingStep, so changing its formula would make accounts already on disk unreadable.
 */
#include "addons/customer_file.h"

#include "app/line_fields.h"

namespace nvx {

namespace {

constexpr int kEmptyFileBytes = 20;
constexpr int kShortestAccount = 6;
constexpr int kLongestAccount = 19;

// The amount a character of an encoded account is raised by. From 10 up,
// a digit lands on ':' (58) or above, past the double quote and the comma;
// below 70, '9' stays at or under '~' (126).
int EncodingStep(int position, int length) { return 10 + (position * 7 + length * 3 + 5) % 60; }

}  // namespace

QStringList ReadChoiceLines(const QByteArray& content) {
    QStringList lines;
    if (content.size() <= kEmptyFileBytes) return lines;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        lines.append(QString::fromUtf8(line));
    }
    return lines;
}

QString EncodeAccountNumber(const QString& account) {
    const int n = int(account.size());
    if (n < kShortestAccount || n > kLongestAccount) return account;
    QString out(n, QChar(' '));
    for (int i = 0; i < n; ++i) {
        // The last digit goes first. For 411111, length 6, position 0 takes the final '1' (49) and
        // adds 10 + 23 = 33, which gives 82, 'R'; position 5 takes the '4' (52) and adds 10 + 58 =
        // 68, which gives 120, 'x'.
        const QChar c = account.at(n - 1 - i);
        if (c < QChar('0') || c > QChar('9')) return QString();
        out[i] = QChar(c.unicode() + EncodingStep(i, n));
    }
    return out;
}

QString DecodeAccountNumber(const QString& stored) {
    if (stored.isEmpty()) return stored;
    const int n = int(stored.size());
    if (n < kShortestAccount || n > kLongestAccount) return QString();
    QString out(n, QChar(' '));
    for (int i = 0; i < n; ++i) {
        const int c = stored.at(i).unicode() - EncodingStep(i, n);
        if (c < '0' || c > '9') return QString();
        out[n - 1 - i] = QChar(c);
    }
    return out;
}

QStringList CustomerLineValues(const QString& line) {
    QStringList values;
    for (int i = 0; i < kCustomerValues; ++i) values.append(GetQuotedField(line, i, false));
    // Trimming cannot cost a digit, because no encoded character lies below ':' and so none is a
    // blank.
    values[kCustomerAccount] = DecodeAccountNumber(values[kCustomerAccount].trimmed());
    return values;
}

QString CustomerLineOf(const QStringList& values) {
    QString line;
    for (int i = 0; i < kCustomerValues; ++i) {
        QString v = i < values.size() ? values[i] : QString();
        if (i == kCustomerAccount) v = EncodeAccountNumber(v);
        line += (i ? ",\"" : "\"") + v.remove('"') + "\"";
    }
    return line;
}

}  // namespace nvx
