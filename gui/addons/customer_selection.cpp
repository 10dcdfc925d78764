/*
 * Lets the clerk pick one customer out of those in the file that match a search by name or
 * account. When the dialog opens, the file is read once and each matching line becomes a row whose
 * columns follow the positions of the line's values. The Select button, a double click and Enter
 * all end in the same routine, which rebuilds a file line from the row's cells. The caller reads
 * that line from the public result after the dialog closes.
 */
#include "addons/customer_selection.h"

#include <QFile>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include "addons/customer_file.h"
#include "app/line_fields.h"
#include "app/list_ctrl_ex.h"
#include "app/resources.h"

namespace nvx {

namespace {

// The column headings by value position; the last value is kept but never
// shown.
constexpr int kHeadings[kCustomerValues] = {16426, 16424, 16425, 11464, 16427, 16408, 16400,
                                            16401, 16428, 16402, 16403, 16404, 16405, 0};

}  // namespace

CCustomerSelection::CCustomerSelection(QWidget* parent, const QString& customerFile,
                                       const QString& searchAccount, const QString& searchName)
    : NXDialog(kTemplateId, parent, true),
      m_strFile(customerFile),
      m_strSearchAccount(searchAccount.trimmed()),
      m_strSearchName(searchName.trimmed()) {}

QWidget* CCustomerSelection::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kList) return nullptr;
    m_pList = new CListCtrlEx(parent);
    return m_pList;
}

bool CCustomerSelection::OnInitDialog() {
    if (!m_pList) return true;
    m_pList->SetUnsortableColumns({});
    m_pList->SetColumnTypeCount(kCustomerValues);
    m_pList->setColumnCount(kCustomerValues);
    QTreeWidgetItem* header = m_pList->headerItem();
    // Seven columns share the visible width and the others lie beyond it; the floor of 7 keeps
    // each at least one pixel wide, so a 700 pixel viewport gives 100 per column.
    const int width = std::max(m_pList->viewport()->width(), 7) / 7;
    for (int c = 0; c < kCustomerValues; ++c) {
        header->setText(c, kHeadings[c] ? ResString(kHeadings[c]) : QString());
        header->setTextAlignment(c, Qt::AlignLeft);
        m_pList->setColumnWidth(c, width);
        m_pList->SetColumnType(c, c == kCustomerExpiry ? QStringLiteral("3") : QStringLiteral("0"));
    }
    // Hidden, not left out: the chosen line is rebuilt from the cells, so this value must stay in
    // the row.
    m_pList->setColumnHidden(kCustomerValues - 1, true);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_pList, &QTreeWidget::itemClicked, this, [this] {
        if (QWidget* select = GetDlgItem(kSelectButton)) select->setFocus(Qt::MouseFocusReason);
    });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { ChooseFocusedRow(); });
    LoadMatches();
    if (m_pList->topLevelItemCount() > 0) {
        m_pList->setCurrentItem(m_pList->topLevelItem(0));
        m_pList->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void CCustomerSelection::LoadMatches() {
    QFile file(m_strFile);
    // A file that cannot be opened leaves the list empty, and then only cancelling closes the
    // dialog.
    if (!file.open(QIODevice::ReadOnly)) return;
    for (const QString& line : ReadChoiceLines(file.readAll())) {
        QStringList values = CustomerLineValues(line);
        const bool sameName = values[kCustomerName].trimmed() == m_strSearchName;
        const bool sameAccount = values[kCustomerAccount] == m_strSearchAccount;
        // One match is enough, and a line that matches on both still gives a single row.
        if (!sameName && !sameAccount) continue;
        auto* row = new QTreeWidgetItem(m_pList);
        for (int c = 0; c < kCustomerValues; ++c) row->setText(c, values[c]);
    }
}

void CCustomerSelection::ChooseFocusedRow() {
    if (!m_pList || m_pList->topLevelItemCount() == 0) return;
    QTreeWidgetItem* row = m_pList->currentItem();
    // With no current row the last one is taken.
    if (!row) row = m_pList->topLevelItem(m_pList->topLevelItemCount() - 1);
    QStringList values;
    for (int c = 0; c < kCustomerValues; ++c) values.append(row->text(c));
    m_strResult = CustomerLineOf(values);
    EndDialog(IDOK);
}

bool CCustomerSelection::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kSelectButton) {
        ChooseFocusedRow();
        return true;
    }
    if (code == kClicked && id == kCancelButton) {
        OnCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

// Enter picks the row in focus, as the Select button does.
void CCustomerSelection::OnOK() { ChooseFocusedRow(); }

void CCustomerSelection::OnCancel() {
    // Emptied so that the caller finds no customer after a cancel.
    m_strResult.clear();
    EndDialog(IDCANCEL);
}

}  // namespace nvx
