/*
 * Asks for one clerk name and leaves it in m_strName, which changes only when OK is given a name
 * that is not blank. OnDialogCommand sends the OK and Cancel clicks to OnOK and OnCancel and
 * passes everything else to the base class.
 */
#include "dialogs/add_clerk.h"

#include <QLineEdit>

#include "app/message_box.h"
#include "app/resources.h"

namespace nvx {

namespace {
constexpr int kTemplate = 5016;
constexpr int kEditCaption = 11894;
constexpr int kMsgNoName = 14003;
constexpr int kNameLimit = 32;
}  // namespace

CAddClerkDlg::CAddClerkDlg(QWidget* parent, int adding, const QString& name)
    : NXDialog(kTemplate, parent, true), m_strName(name), m_bAdding(adding) {}

bool CAddClerkDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    // The template's own title stands for adding; only editing replaces it.
    if (!m_bAdding) setWindowTitle(ResString(kEditCaption));
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NAME))) {
        e->setMaxLength(kNameLimit);
        e->setText(m_strName);
        e->selectAll();
        e->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void CAddClerkDlg::OnOK() {
    auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NAME));
    const QString name = e ? e->text().trimmed() : QString();
    // A name of spaces alone is empty after trimming, so the dialog stays open and m_strName keeps
    // its old value.
    if (name.isEmpty()) {
        ShowMessageBox(ResString(kMsgNoName), BoxIcon::Exclamation);
        if (e) e->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_strName = name;
    BaseOK();
}

bool CAddClerkDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == IDC_OK) {
        OnOK();
        return true;
    }
    if (code == kClicked && id == IDC_CANCEL) {
        OnCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

}  // namespace nvx
