// The copy of a request line a technician may read: the same line with the
// card's secrets covered, since the box that shows it can be seen by anyone
// at the counter and its text can be copied.
#include "app/line_fields.h"
#include "forms/form_model.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

// Every digit of the account but the last four covered; a forced-resend
// mark before it and a tagged name after it stay readable.
QString CoverAccount(const QString& value) {
    const qsizetype tag = value.indexOf('<');
    QString account = tag < 0 ? value : value.left(tag);
    qsizetype digits = 0;
    for (QChar c : account)
        if (c.isDigit()) ++digits;
    qsizetype seen = 0;
    for (QChar& c : account) {
        if (!c.isDigit()) continue;
        if (++seen <= digits - 4) c = '*';
    }
    return account + (tag < 0 ? QString() : value.mid(tag));
}

QString CoverAll(const QString& value) { return QString(value.size(), '*'); }

}  // namespace

QString TransactionDialog::MaskedRequestCopy(const QString& request) const {
    QString copy = request;
    auto cover = [&copy](int position, QString (*how)(const QString&)) {
        const QString v = GetQuotedField(copy, position, false);
        if (v.isEmpty()) return;
        const QString changed = SetQuotedField(copy, position, how(v));
        if (!changed.isEmpty()) copy = changed;
    };
    int position = 0;
    for (auto& f : m_pTransaction->fields) {
        if (!f || f->tag.startsWith("00")) continue;
        ++position;
        if (f->tag == "ACT") {
            cover(position, CoverAccount);
        } else if (f->tag == "EXP") {
            // The expiry stays; the swipe text behind it is track data.
            cover(position, [](const QString& v) { return v.left(4) + CoverAll(v.mid(4)); });
        } else if (f->tag == "CVV" || f->tag == "CVv" || f->tag == "CV2") {
            cover(position, CoverAll);
        }
    }
    // The debit block behind the fields: total, account, an empty value,
    // the track and the PIN block.
    if (PaymentLetter() == 'D' && !m_pTransaction->fieldString.contains("EXP")) {
        cover(position + 2, CoverAccount);
        cover(position + 4, CoverAll);
        cover(position + 5, CoverAll);
    }
    return copy;
}

}  // namespace nvx
