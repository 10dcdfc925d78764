#include "dialogs/request_dlg.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "app/card_text.h"
#include "app/control_ids.h"
#include "app/dialog_template.h"

namespace nvx {

NVXRequestDlg::NVXRequestDlg(const QString& request, QWidget* parent, bool noCancel)
    : QDialog(parent), m_strRequest(request), m_bNoCancel(noCancel) {}

bool NVXRequestDlg::Build() {
    DialogTemplate t;
    if (!LoadDialogTemplate(kTemplateId, t)) return false;
    CreateDialogControls(this, t);
    SetControlId(this, kTemplateId);
    QWidget* text = FindControl(this, kRequestText);
    // Whatever its caller covered, the box shows no account beyond its last
    // four digits: a number glued to a tag ("<NAM>") reads as one too.
    SetControlText(text, CoverCardNumbers(m_strRequest));
    if (auto* ok = qobject_cast<QPushButton*>(FindControl(this, kOk)))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (auto* cancel = qobject_cast<QPushButton*>(FindControl(this, kCancel))) {
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        cancel->setEnabled(!m_bNoCancel);
    }
    if (text) {
        text->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(text)) edit->selectAll();
    }
    return true;
}

int NVXRequestDlg::DoModal() {
    if (!Build()) return QDialog::Rejected;
    return exec() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

}  // namespace nvx
