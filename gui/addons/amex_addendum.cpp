// The card addendum dialog: loading the owner's values, the order rule of
// the lines, and handing them back on OK.
#include "addons/amex_addendum.h"

#include <QLineEdit>
#include <QTreeWidget>

#include "addons/add_installments.h"
#include "app/message_box.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kLineLimit = 40;
constexpr int kCodeLimit = 4;
constexpr int kMsgRequired = 13022;
// The order matches the screen, so index i means the same line here, in m_strLine and in the
// panel's m_strAddendum.
constexpr int kLineIds[4] = {CAmexAdd::IDC_LINE1, CAmexAdd::IDC_LINE2, CAmexAdd::IDC_LINE3,
                             CAmexAdd::IDC_LINE4};

}  // namespace

CAmexAdd::CAmexAdd(CAddInstallments* panel) : NXDialog(kTemplate, panel, true), m_pPanel(panel) {}

CAmexAdd::CAmexAdd(QWidget* owner, QTreeWidget* lineItems, int mode)
    : NXDialog(kTemplate, owner, true), m_bEntryMode(mode != 0) {
    // One of the two owner pointers is set, never both. With flag 0 the owner has to be a
    // CAddInstallments: for another widget the cast gives null, so nothing is loaded and OK hands
    // nothing back.
    if (m_bEntryMode)
        m_pLineItems = lineItems;
    else
        m_pPanel = qobject_cast<CAddInstallments*>(owner);
}

bool CAmexAdd::OnInitDialog() {
    NXDialog::OnInitDialog();
    // The limits are set before ShowValues because QLineEdit cuts text to its maximum length when
    // it is set; a longer stored line shows its first 40 characters.
    for (int id : kLineIds)
        if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id))) e->setMaxLength(kLineLimit);
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_CODE))) e->setMaxLength(kCodeLimit);
    if (!m_bEntryMode && m_pPanel) {
        for (int i = 0; i < 4; ++i) m_strLine[i] = m_pPanel->m_strAddendum[i];
        m_strCode = m_pPanel->m_strAddendumCode;
    } else if (m_bEntryMode && m_pLineItems && m_pLineItems->columnCount() > kFirstLineColumn &&
               m_pLineItems->topLevelItemCount() > 0) {
        // Only the first row is read, which matches OnOK: it leaves exactly one row in the list.
        const QTreeWidgetItem* row = m_pLineItems->topLevelItem(0);
        for (int i = 0; i < 4; ++i) m_strLine[i] = row->text(kFirstLineColumn + i);
    }
    ShowValues();
    return true;
}

void CAmexAdd::ShowValues() {
    for (int i = 0; i < 4; ++i)
        if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(kLineIds[i]))) e->setText(m_strLine[i]);
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_CODE))) e->setText(m_strCode);
}

void CAmexAdd::ReadValues() {
    for (int i = 0; i < 4; ++i)
        if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(kLineIds[i])))
            m_strLine[i] = e->text().left(kLineLimit);
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_CODE)))
        m_strCode = e->text().left(kCodeLimit);
}

bool CAmexAdd::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case IDC_ADDOK:
            OnOK();
            return true;
        case IDC_ADDCLEAR:
            // Only the dialog's own copy is emptied. The panel or the list keeps its values until
            // OK, so Cancel after Clear changes nothing, while OK after Clear erases the stored
            // lines, as four empty lines pass the order check.
            for (QString& l : m_strLine) l.clear();
            m_strCode.clear();
            ShowValues();
            return true;
        case IDC_ADDCANCEL:
            OnCancel();
            return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

void CAmexAdd::OnOK() {
    ReadValues();
    // A line may only follow filled lines: the host prints them in order
    // and an empty line among them would be lost.
    int firstGap = -1;
    // With lines "A", "", "C", "" the gap is noted at index 1 and index 2 is then refused, with
    // the focus put on the second line. "A", "B", "", "" passes, as nothing follows the gap. A
    // refusal returns before anything is handed back.
    for (int i = 0; i < 4; ++i) {
        if (m_strLine[i].isEmpty()) {
            if (firstGap < 0) firstGap = i;
        } else if (firstGap >= 0) {
            ShowMessageBox(ResString(kMsgRequired), BoxIcon::Exclamation);
            if (QWidget* w = GetDlgItem(kLineIds[firstGap])) w->setFocus();
            return;
        }
    }
    if (!m_bEntryMode && m_pPanel) {
        for (int i = 0; i < 4; ++i) m_pPanel->m_strAddendum[i] = m_strLine[i];
        m_pPanel->m_strAddendumCode = m_strCode;
    } else if (m_bEntryMode && m_pLineItems && m_pLineItems->columnCount() > kFirstLineColumn) {
        // The old rows are deleted first so that the list ends with one row whose text is in
        // columns 12 to 15. The list owns the new row once it is added.
        m_pLineItems->clear();
        auto* row = new QTreeWidgetItem;
        row->setText(0, QString());
        for (int i = 0; i < 4; ++i) row->setText(kFirstLineColumn + i, m_strLine[i]);
        m_pLineItems->addTopLevelItem(row);
    }
    BaseOK();
}

}  // namespace nvx
