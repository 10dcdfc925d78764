/*
 * Lets the user tick and order the transactions of each payment type. OnInitDialog builds a
 * working list per type in m_work, and the check list shows one of them at a time. TakeCheckList
 * writes the visible rows back when another type is chosen and on OK, so it must run before the
 * rows are replaced. The caller's XActionsArray is changed only in OnOK, which means Cancel leaves
 * it untouched.
 */
#include "mainwnd/select_transactions_dlg.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "app/check_list.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr int kTemplate = 5065;
constexpr int kList = 10461;
constexpr int kDown = 10462;
constexpr int kUp = 10463;
constexpr int kOk = 10464;
constexpr int kCancel = 10465;
constexpr int kType = 10466;
constexpr int kCheckBitmap = 219;
// Indexed by payment type, so the order must match the view's m_pForms.
constexpr int kTypeNames[3] = {13003, 13004, 13005};
// Put behind a code in m_work to mark it ticked. The code is read back with left(2), which
// requires codes of exactly two characters: "05*" gives "05".
constexpr const char* kTicked = "*";

}  // namespace

NVXSelectXactionDlg::NVXSelectXactionDlg(CMainFrame* frame, XActionsArray* shown)
    : NXDialog(kTemplate, frame, true), m_pFrame(frame), m_pShown(shown) {}

QWidget* NVXSelectXactionDlg::CreateControl(const DlgItem& item, QWidget* parent) {
    // m_list is set here as the template's controls are built; it stays null if the template has
    // no such item, which is why the methods below test it.
    if (item.id == kList) return m_list = new CCheckList(parent);
    return nullptr;
}

bool NVXSelectXactionDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(kType));
    if (!combo || !m_list) return true;
    m_list->SetCheckBitmap(kCheckBitmap);
    combo->clear();
    CNVXgui32View* view = m_pFrame ? m_pFrame->m_pView : nullptr;
    for (int type = 0; type < 3; ++type) {
        const FormInfo* form = view ? view->m_pForms[type].get() : nullptr;
        // Types without a form get no combo entry, so the combo index is not the payment type.
        // With forms for 0 and 2 only, index 1 stands for type 2; the type is therefore kept as
        // the item's data.
        if (!form) continue;
        combo->addItem(ResString(kTypeNames[type]), type);
        // Shown transactions come first, ticked and in their present order, then the rest
        // unticked. With 03 and 01 shown and a form holding 01, 02 and 03, the list becomes "03*",
        // "01*", "02", provided 02 has a tab text.
        QStringList& work = m_work[type];
        for (int i = 0; m_pShown && i < m_pShown->GetCount(type); ++i)
            work.append(m_pShown->GetAt(type, i) + kTicked);
        // The others in the form's order: only a transaction with a page
        // of its own can have a tab.
        for (const auto& t : form->transactions)
            if (t && form->tabTextByCode.contains(t->code) &&
                !(m_pShown && m_pShown->Contains(type, t->code)))
                work.append(t->code);
    }
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { OnPaymentTypeChanged(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnSelectionChanged(); });
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    }
    // Fills the list for the first type directly, since the signal was blocked. m_nShownType is
    // still -1, so the empty check list is not taken over first.
    OnPaymentTypeChanged();
    return true;
}

bool NVXSelectXactionDlg::TakeCheckList() {
    // The type is tested before the frame is used: without a frame no form is found, the type
    // stays -1 and the pointer is never followed.
    if (m_nShownType < 0 || !m_list || !m_pFrame->m_pView) return false;
    const FormInfo* form = m_pFrame->m_pView->m_pForms[m_nShownType].get();
    if (!form) return false;
    QStringList work;
    bool ticked = false;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        // The visible name is the only way back to the code, so names must be unique within a
        // form. A row whose name the form does not know is dropped.
        const TransactionInfo* t = form->transactionByName.value(item->text());
        if (!t) continue;
        const bool on = CCheckList::CheckState(item) == 1;
        ticked = ticked || on;
        work.append(t->code + (on ? kTicked : ""));
    }
    // Nothing ticked keeps the list as it was: the type must offer one.
    if (ticked) m_work[m_nShownType] = work;
    return ticked;
}

void NVXSelectXactionDlg::OnPaymentTypeChanged() {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(kType));
    if (!combo || !m_list) return;
    // The rows of the type being left are saved before they are cleared. On refusal the combo goes
    // back with its signals blocked, as otherwise this method would be entered again.
    if (m_nShownType >= 0 && combo->currentIndex() != m_nShownIndex && !TakeCheckList()) {
        ShowMessageBox(ResString(11827));
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(m_nShownIndex);
        return;
    }
    m_list->clear();
    const int type = combo->currentData().isValid() ? combo->currentData().toInt() : -1;
    const FormInfo* form =
        type >= 0 && m_pFrame->m_pView ? m_pFrame->m_pView->m_pForms[type].get() : nullptr;
    if (form)
        for (const QString& entry : m_work[type]) {
            auto* item = new QListWidgetItem(form->nameByCode.value(entry.left(2)), m_list);
            CCheckList::SetCheckState(item, entry.contains('*') ? 1 : 0);
        }
    m_list->setCurrentRow(m_list->count() > 0 ? 0 : -1);
    // Called directly because no signal comes when the current row has not changed, as with an
    // empty list.
    OnSelectionChanged();
    // Set only after the rows are in place: TakeCheckList files the visible rows under this type.
    m_nShownType = type;
    m_nShownIndex = combo->currentIndex();
}

void NVXSelectXactionDlg::Move(int by) {
    const int row = m_list ? m_list->currentRow() : -1;
    const int to = row + by;
    if (row < 0 || to < 0 || to >= m_list->count()) return;
    // takeItem gives up ownership and insertItem takes it back, so the tick travels with the item.
    // Row 1 of 3 moved down goes to index 2, which is the end of the two rows left.
    QListWidgetItem* item = m_list->takeItem(row);
    m_list->insertItem(to, item);
    m_list->setCurrentRow(to);
    m_list->setFocus(Qt::OtherFocusReason);
    OnSelectionChanged();
}

void NVXSelectXactionDlg::OnSelectionChanged() {
    const int row = m_list ? m_list->currentRow() : -1;
    const int count = m_list ? m_list->count() : 0;
    if (QWidget* up = GetDlgItem(kUp)) up->setEnabled(row > 0);
    if (QWidget* down = GetDlgItem(kDown)) down->setEnabled(row >= 0 && row < count - 1);
}

void NVXSelectXactionDlg::OnOK() {
    // Only the visible type needs taking here. Types shown earlier were taken when they were left,
    // and those never shown keep the list OnInitDialog made.
    if (!TakeCheckList()) {
        ShowMessageBox(ResString(11827));
        return;
    }
    BaseOK();
    if (!m_pShown) return;
    for (int type = 0; type < 3; ++type) {
        m_pShown->RemoveAll(type);
        if (!m_pFrame->m_pView || !m_pFrame->m_pView->m_pForms[type]) continue;
        for (const QString& entry : m_work[type])
            if (entry.contains('*')) m_pShown->Add(type, entry.left(2));
    }
}

bool NVXSelectXactionDlg::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case kOk: OnOK(); return true;
        case kCancel: OnCancel(); return true;
        case kUp: Move(-1); return true;
        case kDown: Move(1); return true;
        default: return NXDialog::OnDialogCommand(id, code);
    }
}

}  // namespace nvx
