// The entry page's customer choice: the names of the view's customer list,
// the decoded accounts kept beside them, and the offer to keep a customer
// typed at the counter that the file does not know yet.
#include <QComboBox>

#include "addons/customer_file.h"
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "mainwnd/customer_files.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

constexpr int kAskNewCustomer = 11456;

// The comparison is case-sensitive, so "CMN", "CMk" and "Cmn" are three separate tags.
bool IsCustomerListTag(const QString& tag) {
    return tag == "CMN" || tag == "CMk" || tag == "Cmn" || tag == "E10" || tag == "005";
}

}  // namespace

// Takes the first displayed field that has a customer list tag and whose control really is a combo
// box; a tagged field with another kind of control is passed over. Null means the page has no such
// list, which callers test first.
QComboBox* TransactionDialog::CustomerCombo() const {
    for (auto& f : m_pTransaction->fields)
        if (f && f->displayFlag && IsCustomerListTag(f->tag))
            if (auto* combo = qobject_cast<QComboBox*>(f->controlWindow.data())) return combo;
    return nullptr;
}

// Rebuilds the list from the view's entries, each cut at its first star. For "SMITH *abc" the star
// is at 6, so the name "SMITH " loses its trailing blank and "abc" is decoded as the account. An
// entry without a star gets an empty account.
void TransactionDialog::FillCustomerCombo() {
    QComboBox* combo = CustomerCombo();
    if (!combo) return;
    EnableFields(1);
    combo->clear();
    // The accounts must be cleared together with the rows, because each row's data is a position
    // in this array.
    m_arrCustomerAccounts.clear();
    for (const QString& entry : m_pView->m_arrCustomers) {
        const qsizetype star = entry.indexOf('*');
        QString name = star < 0 ? entry : entry.left(star);
        while (name.endsWith(' ')) name.chop(1);
        QString stored = star < 0 ? QString() : entry.mid(star + 1);
        while (stored.endsWith(' ')) stored.chop(1);
        AddCustomerEntry(name, star < 0 ? QString() : DecodeAccountNumber(stored));
    }
    // The filled list starts with no customer chosen and no text.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

// Appends the account first, so that its position, size minus one, can go into the row's data: the
// third account is stored as 2. OnCustomerChosen finds the account by that number and not by the
// row.
void TransactionDialog::AddCustomerEntry(const QString& name, const QString& account) {
    QComboBox* combo = CustomerCombo();
    if (!combo) return;
    m_arrCustomerAccounts.append(account);
    // Adding an entry must not change what the clerk has typed or chosen.
    const QString typed = combo->currentText();
    const int chosen = combo->currentIndex();
    combo->addItem(name, int(m_arrCustomerAccounts.size() - 1));
    combo->setCurrentIndex(chosen);
    // Going back to row -1 brings no text with it, so a name typed freely has to be put back
    // separately.
    if (chosen < 0) combo->setEditText(typed);
}

// Starts from the account on the page, with up to 50 characters of the name to narrow the search.
// The line found is applied with flag 1, which fills in the name and leaves the account alone.
void TransactionDialog::LookUpCustomerOfAccount() {
    QComboBox* combo = CustomerCombo();
    FieldInfo* act = FieldByTag("ACT");
    if (!combo || !act || !m_pView) return;
    const QString account = AccountText();
    if (account.isEmpty()) return;
    const QString line = m_pView->FindCustomer(account, combo->currentText().left(50));
    if (line.isEmpty()) return;
    m_strFoundCustomer = line;
    OnCustomerFound(1);
}

void TransactionDialog::OnCustomerChosen(int index) {
    QComboBox* combo = CustomerCombo();
    if (!combo || index < 0 || !m_pView) return;
    const int entry = combo->itemData(index).toInt();
    // A position outside the array gives an empty account instead of reading past its end.
    const QString account = entry >= 0 && entry < m_arrCustomerAccounts.size()
                                ? m_arrCustomerAccounts[entry]
                                : QString();
    const QString name = combo->itemText(index);
    const QString line = m_pView->FindCustomer(account, name);
    // Nothing on the page has changed yet, so a customer who isn't found leaves the entry as it
    // was.
    if (line.isEmpty()) return;
    // A new customer is a new entry: the page starts over, keeping the
    // choice.
    EnableFields(1);
    combo->setCurrentIndex(index);
    combo->setEditText(name);
    m_strFoundCustomer = line;
    OnCustomerFound(0);
}

void TransactionDialog::OnCustomerComboLeave() {
    QComboBox* combo = CustomerCombo();
    if (!combo || !m_pView) return;
    // The previous customer is forgotten first, so that leaving the box with an empty or unknown
    // name doesn't keep the old line.
    m_strFoundCustomer.clear();
    const QString name = combo->currentText().trimmed();
    QString checked;
    if (name.isEmpty() || !ReadNameTextCtrl(combo, checked)) return;
    const QString account = AccountText();
    const QString line = m_pView->FindCustomer(account, name);
    if (line.isEmpty()) return;
    m_strFoundCustomer = line;
    OnCustomerFound(0);
}

// Lays the line in m_strFoundCustomer on the page. With flag 1 the name is set and the account
// stays; otherwise the account is set, provided its field is enabled. The remaining values follow
// in both cases.
void TransactionDialog::OnCustomerFound(int flag) {
    QComboBox* combo = CustomerCombo();
    if (m_strFoundCustomer.isEmpty() || !combo) return;
    const QStringList values = CustomerLineValues(m_strFoundCustomer);
    if (flag == 1) {
        const QString name = values[kCustomerName].trimmed();
        const int at = combo->findText(name, Qt::MatchStartsWith);
        if (at >= 0) combo->setCurrentIndex(at);
        combo->setEditText(at >= 0 ? combo->itemText(at) : name);
    } else if (FieldInfo* act = FieldByTag("ACT"); act && act->controlWindow->isEnabled()) {
        const QString account = values[kCustomerAccount];
        // The card data is emptied before the stored number is read into it, so nothing of an
        // earlier card remains.
        m_card.Reset();
        SetControlText(act->controlWindow, account);
        QString checked;
        if (!ReadCardNumberCtrl(act->controlWindow, checked, &m_card)) {
            ShowMessageBox(ResString(14303), BoxIcon::Exclamation);
            // A refused number ends the work here, before expiry, address, ZIP or customer number
            // are laid.
            return;
        }
        if (!checked.isEmpty()) {
            SetCardNumberCtrl(act->controlWindow, checked);
            ApplyCardType(1);
        }
    }
    const struct {
        const char* tag;
        int value;
    } laid[] = {{"EXP", kCustomerExpiry},
                {"ADD", kCustomerAddress},
                {"ZIP", kCustomerZip},
                {"cmB", kCustomerNumber}};
    // Fields that are missing or disabled are skipped; an enabled one takes the stored value even
    // when that is empty.
    for (const auto& l : laid)
        if (FieldInfo* f = FieldByTag(l.tag); f && f->controlWindow->isEnabled())
            SetControlText(f->controlWindow, values[l.value]);
}

void TransactionDialog::OfferNewCustomer() {
    QComboBox* combo = CustomerCombo();
    FieldInfo* act = FieldByTag("ACT");
    if (!combo || !act || !act->controlWindow || m_pView->m_lastTransaction.flag2 != 0) return;
    if (!m_pView->m_pMainFrame || !m_pView->m_pMainFrame->m_bUseCustomerFile) return;
    const QString name = combo->currentText().trimmed();
    const QString account = AccountText();
    if (name.isEmpty() || account.isEmpty()) return;
    // FindCustomer also returns a line that is alone in sharing just the name or just the account,
    // so such a customer is not offered either.
    if (!m_pView->FindCustomer(account, name).isEmpty()) return;
    if (ShowMessageBox(ResString(kAskNewCustomer), BoxIcon::Question, BoxButtons::YesNo) != BoxYes)
        return;
    // Every value starts empty, so one without a field on the page keeps its place in the line.
    QStringList values(kCustomerValues);
    values[kCustomerName] = name;
    values[kCustomerAccount] = account;
    const struct {
        const char* tag;
        int value;
    } kept[] = {{"EXP", kCustomerExpiry},
                {"ADD", kCustomerAddress},
                {"ZIP", kCustomerZip},
                {"cmB", kCustomerNumber}};
    for (const auto& k : kept)
        if (FieldInfo* f = FieldByTag(k.tag); f && f->controlWindow)
            values[k.value] = GetControlText(f->controlWindow, 255).trimmed();
    const QString line = CustomerLineOf(values);
    // The pages get the new entry only after the line is written. The account is passed as typed,
    // since their arrays hold decoded accounts.
    if (m_pView->AppendCustomer(line)) m_pView->AddChoiceToDialogs(name, account);
}

}  // namespace nvx
