// The view's customer and country files: opened when a list needs them,
// read as whole lines, the customer file appended one line at a time and
// kept readable by its owner only, since its lines name card holders.
#include "mainwnd/customer_files.h"

#include <fcntl.h>

#include "addons/customer_selection.h"
#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

constexpr int kCustomerFileUnavailable = 14669;

// Opens (creating when missing) a file for reading and writing whose new
// copy only its owner may read; a link under the name is refused.
bool OpenPrivateFile(QFile& file, const QString& path) {
    return OpenRegularQFile(file, path, O_RDWR | O_CREAT);
}

}  // namespace

QString ChoiceEntryOf(const QString& line) {
    return GetQuotedField(line, 0, false) + " *" + GetQuotedField(line, 1, false);
}

bool CNVXgui32View::OpenCustomerFile() {
    if (m_strCustomerFile.isEmpty()) {
        const CardTypeTable* context = GetBatchFileContext();
        QString dir = context ? context->dataDirectory : QString();
        dir.replace('\\', '/');
        if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
        m_strCustomerFile = dir + kCustomerFileName;
    }
    if (m_fileCustomers.isOpen()) m_fileCustomers.close();
    if (!OpenPrivateFile(m_fileCustomers, m_strCustomerFile)) {
        ShowMessageBox(FormatText(ResString(kCustomerFileUnavailable), {m_strCustomerFile}));
        return false;
    }
    return true;
}

void CNVXgui32View::CloseCustomerFile() {
    if (m_fileCustomers.isOpen()) m_fileCustomers.close();
}

void CNVXgui32View::LoadCustomerList() {
    m_nCustomerState = 0;
    m_arrCustomers.clear();
    if (!m_fileCustomers.isOpen()) return;
    m_fileCustomers.seek(0);
    for (const QString& line : ReadChoiceLines(m_fileCustomers.readAll())) {
        m_arrCustomers.append(ChoiceEntryOf(line));
        ++m_nCustomerState;
    }
}

void CNVXgui32View::RefreshCustomerLists(int paymentType) {
    if (paymentType < kCredit || paymentType > kCheck || !m_pForms[paymentType]) return;
    if (!OpenCustomerFile()) return;
    LoadCustomerList();
    CloseCustomerFile();
    for (auto& t : m_pForms[paymentType]->transactions)
        if (auto* page = t ? qobject_cast<TransactionDialog*>(t->entryDialog) : nullptr)
            page->FillCustomerCombo();
}

QString CNVXgui32View::FindCustomer(const QString& account, const QString& name) {
    if (!OpenCustomerFile()) return QString();
    m_fileCustomers.seek(0);
    const QStringList lines = ReadChoiceLines(m_fileCustomers.readAll());
    CloseCustomerFile();
    const QString wantAccount = account.trimmed();
    const QString wantName = name.trimmed();
    QString candidate;
    for (const QString& line : lines) {
        const bool sameName = GetQuotedField(line, 0, true) == wantName;
        const bool sameAccount = DecodeAccountNumber(GetQuotedField(line, 1, true)) == wantAccount;
        if (sameName && sameAccount) return line;
        if (!sameName && !sameAccount) continue;
        if (candidate.isEmpty()) {
            candidate = line;
            continue;
        }
        // Several customers share the name or the card: the clerk picks one.
        m_strCustomerSearchAccount = wantAccount;
        m_strCustomerSearchName = wantName;
        CCustomerSelection choice(this, m_strCustomerFile, wantAccount, wantName);
        return choice.DoModal() == NXDialog::IDOK ? choice.m_strResult : QString();
    }
    return candidate;
}

bool CNVXgui32View::AppendCustomer(const QString& line) {
    if (!OpenCustomerFile()) return false;
    bool ok = m_fileCustomers.seek(m_fileCustomers.size());
    ok = ok && m_fileCustomers.write((line + "\r\n").toUtf8()) > 0 && m_fileCustomers.flush();
    ok = ok && m_fileCustomers.size() != 0;
    CloseCustomerFile();
    return ok;
}

bool CNVXgui32View::OpenCountryFile() {
    if (m_strCountryFile.isEmpty()) {
        const QString dir = m_pMainFrame ? m_pMainFrame->m_strStartDir : QString();
        m_strCountryFile = (dir.isEmpty() ? QString() : dir + '/') + kCountryFileName;
    }
    if (m_fileCountries.isOpen()) m_fileCountries.close();
    // The file is made empty the first time, as a place for the list; a
    // link under its name is refused.
    return OpenRegularQFile(m_fileCountries, m_strCountryFile, O_RDONLY | O_CREAT);
}

void CNVXgui32View::CloseCountryFile() {
    if (m_fileCountries.isOpen()) m_fileCountries.close();
}

void CNVXgui32View::LoadCountryList() {
    if (!m_fileCountries.isOpen()) return;
    m_arrCountries.clear();
    m_fileCountries.seek(0);
    for (const QString& line : ReadChoiceLines(m_fileCountries.readAll()))
        m_arrCountries.append(ChoiceEntryOf(line));
}

void CNVXgui32View::AddChoiceToDialogs(const QString& text, const QString& value) {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType]) return;
    for (auto& t : m_pForms[m_nPaymentType]->transactions)
        if (auto* page = t ? qobject_cast<TransactionDialog*>(t->entryDialog) : nullptr)
            page->AddCustomerEntry(text, value);
}

}  // namespace nvx
