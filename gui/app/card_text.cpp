#include "app/card_text.h"

#include <QRegularExpression>

#include "masking/card_masking.h"

namespace nvx {

QString CoverCardNumbers(const QString& text) {
    static const QRegularExpression digitRun(QStringLiteral("[0-9]{13,19}(?![0-9])"));
    QString out = text;
    auto it = digitRun.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A longer run is a reference or an amount, not an account.
        if (m.capturedStart() > 0 && text.at(m.capturedStart() - 1).isDigit()) continue;
        if (!LuhnValid(m.captured().toStdString())) continue;
        out.replace(m.capturedStart(), m.capturedLength() - 4, QString(m.capturedLength() - 4, '*'));
    }
    return out;
}

}  // namespace nvx
