/*
 * There is one check per criterion and none keeps state, so the dialog can run them when an edit
 * loses the focus and again at Find. What they read is dropped, except that a readable amount goes
 * back into its edit; a failed check returns what Refuse returns, false.
 */
#include "search/criteria_checks.h"

#include <QLineEdit>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

bool Refuse(QLineEdit* edit, int messageId, BoxIcon icon) {
    ShowMessageBox(ResString(messageId), icon);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return false;
}

}  // namespace

bool CheckCardNumberCriterion(QLineEdit* edit) {
    if (!edit) return true;
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) return true;
    for (const QChar c : text)
        if (!c.isDigit() && c != '*') return Refuse(edit, 15160, BoxIcon::None);
    // A number with "*" is a pattern, not a card: only its characters count.
    QString value;
    if (!text.contains('*') && !ReadCardNumberCtrl(edit, value))
        return Refuse(edit, 14303, BoxIcon::Exclamation);
    return true;
}

bool CheckExpiryCriterion(QLineEdit* edit) {
    if (!edit || edit->text().trimmed().isEmpty()) return true;
    QString value;
    if (!ReadExpiryDateCtrl(edit, value, true)) return Refuse(edit, 14301, BoxIcon::Exclamation);
    return true;
}

bool CheckAmountCriterion(QLineEdit* edit) {
    if (!edit || edit->text().trimmed().isEmpty()) return true;
    double value = 0;
    if (ReadAmountCtrl(edit, value)) {
        // Rewritten only after a successful read, so an unreadable amount stays as the clerk typed
        // it.
        SetAmountCtrl(edit, value);
        return true;
    }
    const int mode = CurrentAmountMode();
    // Mode 1 picks 14306, mode 2 or above 14308, and a lower one, such as 0, 14307.
    return Refuse(edit, mode == 1 ? 14306 : (mode >= 2 ? 14308 : 14307), BoxIcon::Exclamation);
}

bool CheckNameCriterion(QLineEdit* edit) {
    if (!edit || !edit->isEnabled() || edit->text().trimmed().isEmpty()) return true;
    QString value;
    if (!ReadNameTextCtrl(edit, value)) return Refuse(edit, 14312, BoxIcon::Exclamation);
    return true;
}

}  // namespace nvx
