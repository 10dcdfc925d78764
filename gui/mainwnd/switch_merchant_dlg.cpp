/*
 * Lets the clerk add, delete and choose merchants, keeping the changes in the dialog until OK
 * writes them to the frame. An entry is one string, the four-character number followed directly by
 * the name, and a row of the list shows the entry at the same index, so both are changed together.
 * OnInitDialog fills them from the frame with the accepted merchants first; OnAdd runs the smaller
 * dialog, which asks the engine about a typed number; OnOK rebuilds the frame's name map and,
 * except in list-only mode, has the engine switch.
 */
#include "mainwnd/switch_merchant_dlg.h"

#include <QLineEdit>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

// Add-merchant dialog.
constexpr int kAddTemplate = 5015;
constexpr int kAddNumber = 5632;
constexpr int kAddOk = 10002;
constexpr int kAddCancel = 10207;
constexpr int kCheckAnswerLength = 64;
// Merchants dialog.
constexpr int kSwitchTemplate = 5013;
constexpr int kNumberEdit = 5440;
constexpr int kAddButton = 5441;
constexpr int kCurrentNumber = 5442;
constexpr int kCurrentLabel = 5443;
constexpr int kHeading = 5444;
constexpr int kNumberLabel = 5445;
constexpr int kCurrentName = 5446;
constexpr int kCurrentGroup = 5447;
constexpr int kMerchantList = 5448;
constexpr int kDeleteButton = 5449;
constexpr int kOk = 10020;
constexpr int kCancel = 10219;
constexpr int kCheckBitmap = 219;
constexpr int kCurrentControls[] = {kCurrentLabel, kCurrentGroup, kCurrentNumber, kCurrentName,
                                    kNumberLabel};

QString Quote(const QString& v) { return "\"" + v + "\""; }
// Serves both the check of a new number and the real switch; number 1234 gives two quoted values
// with a comma between, the second being "1234".
QString SwitchRequest(const QString& number) {
    return Quote(ResString(11326)) + "," + Quote(number);
}

// Only the first four characters count, so a bare number can be compared with a whole entry:
// "12ab" matches "12ABCorner Shop".
bool SameNumber(const QString& a, const QString& b) {
    return a.left(4).compare(b.left(4), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- adding a merchant

CAddMerchantDlg::CAddMerchantDlg(QWidget* parent, CMainFrame* frame)
    : NXDialog(kAddTemplate, parent, true), m_pFrame(frame) {}

bool CAddMerchantDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    // Entries are cut at the fourth character, so a longer number would run into the name.
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(kAddNumber))) e->setMaxLength(4);
    return true;
}

// Returns 1 only for an answer of "Y" followed by a name: "Y Corner Shop" gives "Corner Shop",
// while "Y" alone gives 0. The way back to the current merchant is sent before the result is
// looked at, so it also happens when the check fails.
int CAddMerchantDlg::CheckMerchant(const QString& number, QString& name) {
    if (!m_pFrame || !m_pFrame->m_pApp) return 0;
    m_pFrame->SetStatusPane(ResString(12120));
    QString answer;
    const int result = m_pFrame->m_pApp->ProcessRequest(SwitchRequest(number), answer,
                                                        kCheckAnswerLength, false, false, false);
    answer = answer.trimmed();
    m_pFrame->SetStatusPane(ResString(11842));
    // Asking switched the engine: it goes back to the merchant the program
    // works for, so that nothing is booked for a merchant merely added.
    const QString current = m_pFrame->m_strMerchantNumber;
    if (!current.isEmpty() && current != PlaceholderMerchant() && !SameNumber(current, number)) {
        QString ignored;
        m_pFrame->m_pApp->ProcessRequest(SwitchRequest(current), ignored, kCheckAnswerLength, false,
                                         false, false);
    }
    if (result != 0) {
        if (!m_pFrame->m_bRemoteMode) ShowMessageBox(ResString(12121));
        return 0;
    }
    if (answer.isEmpty()) {
        ShowMessageBox(ResString(12121));
        return 0;
    }
    if (!answer.startsWith('Y')) return 0;
    name = answer.mid(1).trimmed();
    return name.isEmpty() ? 0 : 1;
}

void CAddMerchantDlg::OnOK() {
    QWidget* edit = GetDlgItem(kAddNumber);
    const QString number = GetControlText(edit, 4).trimmed();
    // A short number leaves the dialog open for another try; a number that fails the check below
    // closes it as cancelled.
    if (number.size() < 4) {
        ShowMessageBox(ResString(14013), BoxIcon::Exclamation);
        if (edit) edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString name;
    if (CheckMerchant(number, name)) {
        m_strNumber = number;
        m_strName = name;
        BaseOK();
        return;
    }
    ShowMessageBox(ResString(12038), BoxIcon::Exclamation);
    m_strNumber.clear();
    m_strName.clear();
    BaseCancel();
}

bool CAddMerchantDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kAddOk) {
        OnOK();
        return true;
    }
    if (code == kClicked && id == kAddCancel) {
        OnCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

// ---- the merchants dialog

CSwitchMerchDlg::CSwitchMerchDlg(QWidget* parent, CMainFrame* frame, int mode)
    : NXDialog(kSwitchTemplate, parent, true), m_pFrame(frame), m_nMode(mode) {}

// Keeps the pointer to the list as it is built; the other methods test m_list for null in case the
// template made none.
QWidget* CSwitchMerchDlg::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id == kMerchantList) return m_list = new CCheckList(parent);
    return nullptr;
}

// The check mark is the dialog's only record of whether a merchant was accepted, so this must be
// asked while rows and entries still have the same order.
bool CSwitchMerchDlg::Valid(int row) const {
    return m_list && CCheckList::CheckState(m_list->item(row)) == 1;
}

bool CSwitchMerchDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    QStringList valid, other;
    for (const QString& entry : m_pFrame->m_arrMerchants) {
        const QString number = entry.left(4);
        // OnOK appends this end marker to the stored list, so it is dropped here and never becomes
        // a row.
        if (number == PlaceholderMerchant()) continue;
        // The name map is keyed by lower-case number, so every lookup and insertion has to lower
        // the number first.
        QStringList& group =
            m_pFrame->m_mapMerchantNames.contains(number.toLower()) ? valid : other;
        // Each group is kept sorted by name without regard to case; an entry goes before the first
        // greater name, so equal names keep their stored order. With Alpha and Cafe present,
        // Bakery goes in at 1.
        qsizetype at = group.size();
        for (qsizetype i = 0; i < group.size(); ++i)
            if (group[i].mid(4).compare(entry.mid(4), Qt::CaseInsensitive) > 0) {
                at = i;
                break;
            }
        group.insert(at, entry);
    }
    // With the accepted group in front, an index below valid.size() is enough to tell an accepted
    // merchant when the rows are checked below.
    m_arrEntries = valid + other;
    const bool empty = m_arrEntries.isEmpty();
    // The end marker standing in for a merchant is no merchant to show.
    const bool none = empty || m_pFrame->m_strMerchantNumber == PlaceholderMerchant();
    SetControlText(GetDlgItem(kCurrentNumber), none ? QString() : m_pFrame->m_strMerchantNumber);
    SetControlText(GetDlgItem(kCurrentName), none ? QString() : m_pFrame->m_strMerchantName);
    if (none || m_nMode != kSwitch)
        for (int id : kCurrentControls)
            if (QWidget* w = GetDlgItem(id)) w->hide();
    if (m_nMode == kSetupSwitch) {
        setWindowTitle(ResString(11820));
        SetControlText(GetDlgItem(kHeading), ResString(11821));
    } else if (m_nMode == kListOnly) {
        setWindowTitle(ResString(11802));
        SetControlText(GetDlgItem(kHeading), ResString(11803));
    }
    int selected = -1;
    if (m_list) {
        m_list->SetCheckBitmap(kCheckBitmap);
        m_list->SetReadOnly(true);
        m_list->clear();
        for (qsizetype i = 0; i < m_arrEntries.size(); ++i) {
            auto* item = new QListWidgetItem(m_arrEntries[i].mid(4), m_list);
            const bool ok = i < valid.size();
            CCheckList::SetCheckState(item, ok ? 1 : 0);
            // Only an accepted merchant is preselected. If the current one is not among them,
            // selected stays -1, the number field is empty and Delete is off.
            if (ok && selected < 0 && SameNumber(m_arrEntries[i], m_pFrame->m_strMerchantNumber))
                selected = static_cast<int>(i);
        }
        m_list->setCurrentRow(selected);
        // Connected after the list is filled and the row set, so opening the dialog does not run
        // OnSelChange; the number field and the Delete button are set directly below instead.
        connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });
    }
    SetControlText(GetDlgItem(kNumberEdit),
                   selected >= 0 ? m_arrEntries[selected].left(4) : QString());
    if (QWidget* del = GetDlgItem(kDeleteButton)) del->setEnabled(!empty && selected >= 0);
    return true;
}

// Brings the number field and the Delete button in line with the current row. The upper bound
// matters during a removal: the entries shrink before the list does, so the row can briefly lie
// past their end.
void CSwitchMerchDlg::OnSelChange() {
    const int row = m_list ? m_list->currentRow() : -1;
    const bool none = row < 0 || row >= m_arrEntries.size();
    SetControlText(GetDlgItem(kNumberEdit), none ? QString() : m_arrEntries[row].left(4));
    if (QWidget* del = GetDlgItem(kDeleteButton)) del->setEnabled(!none);
}

// A merchant already listed under the number is replaced, not doubled; if its name differs the
// clerk is asked first, and any answer but Yes keeps the old entry and selects it.
void CSwitchMerchDlg::OnAdd() {
    CAddMerchantDlg add(this, m_pFrame);
    if (add.DoModal() != IDOK || !m_list) return;
    const QString name = add.Name();
    const QString number = add.Number().toUpper();
    for (qsizetype i = 0; i < m_arrEntries.size(); ++i) {
        if (!SameNumber(m_arrEntries[i], number)) continue;
        const QString old = m_arrEntries[i].mid(4);
        if (old.compare(name, Qt::CaseInsensitive) != 0 &&
            ShowMessageBox(ResFormat(11825, number, old, name), BoxIcon::Question,
                           BoxButtons::YesNo) != BoxYes) {
            m_list->setCurrentRow(static_cast<int>(i));
            OnSelChange();
            return;
        }
        m_arrEntries.removeAt(i);
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete m_list->takeItem(static_cast<int>(i));
        break;
    }
    int at = 0;
    // The search stops at the first unchecked row, so the new merchant stays in the accepted group
    // whatever its name. With Alpha and Cafe checked and Attic unchecked below them, Bakery goes
    // in at 1 and Zoo at 2.
    while (at < m_arrEntries.size() && Valid(at) &&
           m_arrEntries[at].mid(4).compare(name, Qt::CaseInsensitive) <= 0)
        ++at;
    m_arrEntries.insert(at, number + name);
    auto* item = new QListWidgetItem(name);
    m_list->insertItem(at, item);
    CCheckList::SetCheckState(item, 1);
    m_list->setCurrentRow(at);
    OnSelChange();
}

void CSwitchMerchDlg::OnDelete() {
    const int row = m_list ? m_list->currentRow() : -1;
    if (row < 0 || row >= m_arrEntries.size()) return;
    // The merchant in use, or one the engine did not accept, goes only when
    // the clerk says so, Enter answering No; the question gives the reason
    // as it stands: the engine asks about the merchants only while several
    // merchants are on, so an unchecked merchant then has not been asked.
    const QString number = m_arrEntries[row].left(4);
    // The frame may hold the end marker instead of a merchant number; that does not count as a
    // merchant in use.
    const bool inUse = SameNumber(number, m_pFrame->m_strMerchantNumber) &&
                       m_pFrame->m_strMerchantNumber != PlaceholderMerchant();
    QString question;
    if (inUse)
        question = ResFormat(11822, number);
    else if (!Valid(row))
        question = m_pFrame->m_bMultiMerchant ? ResString(14710) : ResFormat(11824, number);
    if (!question.isEmpty() && ShowMessageBox(question, BoxIcon::Question, BoxButtons::YesNo,
                                              QString(), BoxNo, this) != BoxYes)
        return;
    m_arrEntries.removeAt(row);
    delete m_list->takeItem(row);
    if (m_arrEntries.isEmpty()) {
        if (QWidget* add = GetDlgItem(kAddButton)) add->setFocus(Qt::OtherFocusReason);
        m_list->setCurrentRow(-1);
    } else {
        // The selection stays at the same index, or moves up when the last row went: deleting row
        // 2 of three leaves two rows and selects row 1.
        m_list->setCurrentRow(std::min(row, static_cast<int>(m_arrEntries.size()) - 1));
    }
    // Called directly because the index can be the same as before while another merchant now
    // stands there, and then the list need not signal a change.
    OnSelChange();
}

// Stores the list in the frame and, outside list-only mode, has the engine switch to the selected
// merchant, which therefore must exist before anything is changed.
void CSwitchMerchDlg::OnOK() {
    const int row = m_list ? m_list->currentRow() : -1;
    QString name;
    if (m_nMode != kListOnly) {
        if (row < 0 || row >= m_arrEntries.size()) {
            ShowMessageBox(ResString(m_arrEntries.isEmpty() ? 11826 : 11823), BoxIcon::Exclamation);
            return;
        }
        name = m_arrEntries[row].mid(4);
    }
    // The map is rebuilt from the checked rows before the chosen entry is moved to the front: the
    // move changes only m_arrEntries, and Valid would then read the marks of other merchants.
    m_pFrame->m_mapMerchantNames.clear();
    for (qsizetype i = 0; i < m_arrEntries.size(); ++i)
        if (Valid(static_cast<int>(i)))
            m_pFrame->m_mapMerchantNames.insert(m_arrEntries[i].left(4).toLower(),
                                                m_arrEntries[i].mid(4));
    // From here on only the saved row, the name and the entries are used, no longer the controls.
    BaseOK();
    if (m_nMode != kListOnly) {
        const QString number = m_arrEntries[row].left(4);
        // The merchant switched to heads the stored list: A, B, C with row 2 chosen becomes C, A,
        // B.
        m_arrEntries.move(row, 0);
        m_arrEntries[0] = number + name;
        QString rest;
        m_nSwitchResult = m_pFrame->SendEngineRequest(
            SwitchRequest(number), ResString(m_nMode == kSetupSwitch ? 11820 : 11404), false,
            &rest);
        if (!m_nSwitchResult) {
            // The engine stays on the merchant it had: so does the list.
            const QString current = m_pFrame->m_strMerchantNumber;
            if (!current.isEmpty()) {
                for (qsizetype i = 0; i < m_arrEntries.size(); ++i)
                    if (SameNumber(m_arrEntries[i], current)) {
                        m_arrEntries.removeAt(i);
                        break;
                    }
                // Inserted whether or not it was found above, so a current merchant the clerk had
                // deleted comes back when the switch fails.
                m_arrEntries.insert(0, current + m_pFrame->m_strMerchantName);
            }
            // Without its name the refused merchant shows unchecked the next time the dialog
            // opens.
            m_pFrame->m_mapMerchantNames.remove(number.toLower());
            ShowMessageBox(ResFormat(14712, number), BoxIcon::Exclamation);
        } else {
            rest = rest.trimmed();
            // The text the engine returned with the switch replaces the listed name when it is not
            // blank and differs.
            if (!rest.isEmpty() && rest != name) {
                name = rest;
                m_arrEntries[0] = number + name;
            }
            m_pFrame->m_strMerchantName = name;
            m_pFrame->m_strMerchantNumber = number;
            // A merchant chosen from an unchecked row is not in the map yet; now that the engine
            // took it, it will show as accepted.
            if (!m_pFrame->m_mapMerchantNames.contains(number.toLower()))
                m_pFrame->m_mapMerchantNames.insert(number.toLower(), name);
        }
    }
    // Reached in all modes and also after a refused switch, so additions and deletions are kept
    // even then.
    m_pFrame->m_arrMerchants = m_arrEntries;
    m_pFrame->m_arrMerchants.append(PlaceholderMerchant());
}

bool CSwitchMerchDlg::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case kOk:
            OnOK();
            return true;
        case kCancel:
            OnCancel();
            return true;
        case kAddButton:
            OnAdd();
            return true;
        case kDeleteButton:
            OnDelete();
            return true;
        default:
            return NXDialog::OnDialogCommand(id, code);
    }
}

}  // namespace nvx
