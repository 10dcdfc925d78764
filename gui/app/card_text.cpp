#include "app/card_text.h"

#include <QRegularExpression>

namespace nvx {

QString CoverCardNumbers(const QString& text) {
    static const QRegularExpression digitRun(QStringLiteral("[0-9]{12,19}(?![0-9])"));
    QString out = text;
    auto it = digitRun.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A longer run is a reference or an amount, not an account.
        if (m.capturedStart() > 0 && text.at(m.capturedStart() - 1).isDigit()) continue;
        // A number of a card's length is covered whether or not it passes
        // the check digit: a card mistyped by one digit is somebody's card.
        out.replace(m.capturedStart(), m.capturedLength() - 4, QString(m.capturedLength() - 4, '*'));
    }
    return out;
}

}  // namespace nvx
