// The entry page's customer choice: the names of the view's customer list,
// the decoded accounts kept beside them, and the offer to keep a customer
// typed at the counter that the file does not know yet.
#include <QComboBox>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "mainwnd/customer_files.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

constexpr int kAskNewCustomer = 11456;
// The customer line's values after name and account: expiry, address, ZIP
// and the customer code sit at these places, the others stay empty.
constexpr int kCustomerLineSlots = 12;
constexpr int kSlotExpiry = 0;
constexpr int kSlotAddress = 2;
constexpr int kSlotZip = 6;
constexpr int kSlotCustomerCode = 10;

bool IsCustomerListTag(const QString& tag) {
    return tag == "CMN" || tag == "CMk" || tag == "Cmn" || tag == "E10" || tag == "005";
}

}  // namespace

QComboBox* TransactionDialog::CustomerCombo() const {
    for (auto& f : m_pTransaction->fields)
        if (f && f->displayFlag && IsCustomerListTag(f->tag))
            if (auto* combo = qobject_cast<QComboBox*>(f->controlWindow.data())) return combo;
    return nullptr;
}

void TransactionDialog::FillCustomerCombo() {
    QComboBox* combo = CustomerCombo();
    if (!combo) return;
    EnableFields(1);
    combo->clear();
    m_arrCustomerAccounts.clear();
    for (const QString& entry : m_pView->m_arrCustomers) {
        const qsizetype star = entry.indexOf('*');
        QString name = star < 0 ? entry : entry.left(star);
        while (name.endsWith(' ')) name.chop(1);
        QString stored = star < 0 ? QString() : entry.mid(star + 1);
        while (stored.endsWith(' ')) stored.chop(1);
        AddCustomerEntry(name, star < 0 ? QString() : DecodeAccountNumber(stored));
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

void TransactionDialog::AddCustomerEntry(const QString& name, const QString& account) {
    QComboBox* combo = CustomerCombo();
    if (!combo) return;
    m_arrCustomerAccounts.append(account);
    // Adding an entry must not change what the clerk has typed or chosen.
    const QString typed = combo->currentText();
    const int chosen = combo->currentIndex();
    combo->addItem(name, int(m_arrCustomerAccounts.size() - 1));
    combo->setCurrentIndex(chosen);
    if (chosen < 0) combo->setEditText(typed);
}

void TransactionDialog::OfferNewCustomer() {
    QComboBox* combo = CustomerCombo();
    FieldInfo* act = FieldByTag("ACT");
    if (!combo || !act || !act->controlWindow || m_pView->m_lastTransaction.flag2 != 0) return;
    if (!m_pView->m_pMainFrame || !m_pView->m_pMainFrame->m_bUseCustomerFile) return;
    const QString name = combo->currentText().trimmed();
    const QString account = GetControlText(act->controlWindow, 255).trimmed();
    if (name.isEmpty() || account.isEmpty()) return;
    if (!m_pView->FindCustomer(account, name).isEmpty()) return;
    if (ShowMessageBox(ResString(kAskNewCustomer), BoxIcon::Question, BoxButtons::YesNo) != BoxYes)
        return;
    QStringList values;
    for (int i = 0; i < kCustomerLineSlots; ++i) values.append(QString());
    const struct {
        const char* tag;
        int slot;
    } kept[] = {
        {"EXP", kSlotExpiry}, {"ADD", kSlotAddress}, {"ZIP", kSlotZip}, {"cmB", kSlotCustomerCode}};
    for (const auto& k : kept)
        if (FieldInfo* f = FieldByTag(k.tag); f && f->controlWindow)
            values[k.slot] = GetControlText(f->controlWindow, 255).trimmed();
    // The line is split on quote-comma-quote: a quote inside a value would
    // move every later value.
    QString line = "\"" + QString(name).remove('"') + "\",\"" + EncodeAccountNumber(account) + "\"";
    for (const QString& v : values) line += ",\"" + QString(v).remove('"') + "\"";
    if (m_pView->AppendCustomer(line)) m_pView->AddChoiceToDialogs(name, account);
}

}  // namespace nvx
