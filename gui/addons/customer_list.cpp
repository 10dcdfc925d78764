/*
 * Shows the customer file as a list and lets the clerk add, change and delete customers through a
 * second dialog, the form. The file is read once into the rows, which are then the working copy;
 * it is written again, as a whole, only when the clerk closes with Done and agrees to save. List
 * and form talk through fields of the list dialog: m_bEditMode tells the form whether to load
 * m_values, and a successful save in the form puts the new values there. m_bUnchanged drops to 0
 * on a change and makes Done ask.
 */
#include "addons/customer_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "addons/customer_file.h"
#include "app/control_ids.h"
#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/list_ctrl_ex.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

// One heading per column, in the order of CustomerValue. The 0 marks the reserved last value,
// which gets an empty heading and a hidden column.
constexpr int kHeadings[kCustomerValues] = {16426, 16424, 16425, 11464, 16427, 16408, 16400,
                                            16401, 16428, 16402, 16403, 16404, 16405, 0};
constexpr int kAskSave = 11477;
constexpr int kRequired = 11478;
constexpr int kAlreadyListed = 11479;
constexpr int kNewCaption = 14677;
constexpr int kBadName = 14312;
constexpr int kBadCard = 14303;
constexpr int kBadExpiry = 14301;
constexpr int kLettersOnly = 14319;
constexpr int kBadAddress = 14324;

const QString kDigitsOnly =
    QStringLiteral("Invalid data ! Only numerals are allowed in this field.");
const QString kBadNumericZip = QStringLiteral(
    "Invalid ZIP code!\nZIP code must contain atleast 5 digits.\nOnly numerals are allowed in this "
    "field.");
const QString kShortPhone = QStringLiteral(
    "Please fill in PHONE NUMBER field.\nThe number should contain at least 10 numeric digits.");
const QString kShortFax = QStringLiteral(
    "Please fill in FAX NUMBER field.\nThe number should contain at least 10 numeric digits.");

// An empty text passes, since no character fails the test. Fields checked with this alone may
// therefore stay blank.
bool AllOf(const QString& s, bool (*ok)(QChar)) {
    for (QChar c : s)
        if (!ok(c)) return false;
    return true;
}
// Plain ASCII ranges are used on purpose of the check: an accented letter such as 'é' is refused,
// which QChar::isLetter would accept.
bool IsAsciiLetter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(QChar c) { return c >= '0' && c <= '9'; }
bool IsLetterOrBlank(QChar c) { return IsAsciiLetter(c) || c == ' '; }
bool IsAddressChar(QChar c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || QStringLiteral(" /&#.").contains(c);
}

// The whole file written into a new file of a unique name beside the old
// one and renamed over it, readable by its owner only: a failed write
// leaves the old customers in place, and a link under the name is refused.
bool WriteWholeFile(const QString& path, const QByteArray& content) {
    return ReplaceFileWhole(path, content, kOwnerOnlyMode);
}

}  // namespace

// ---- the list ------------------------------------------------------------

CCustomerdb::CCustomerdb(QWidget* parent, const QString& customerFile, int offerNewCustomers,
                         char processor)
    : NXDialog(kTemplateId, parent, true),
      m_bOfferNewCustomers(offerNewCustomers),
      m_strFile(customerFile),
      m_chProcessor(processor) {
    // m_values holds fourteen entries from here on, and OnEditCustomer and the form's OnSave
    // replace it with fourteen again. Indexing it by kCustomerAccount or kCustomerName relies on
    // that.
    for (int i = 0; i < kCustomerValues; ++i) m_values.append(QString());
}

QWidget* CCustomerdb::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kList) return nullptr;
    m_pList = new CListCtrlEx(parent);
    return m_pList;
}

bool CCustomerdb::OnInitDialog() {
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kOfferNew)))
        box->setChecked(m_bOfferNewCustomers != 0);
    // Set before the early return and before loading, so rows that come from the file do not count
    // as changes.
    m_bUnchanged = 1;
    if (!m_pList) return true;
    // The expiry column does not sort.
    m_pList->SetUnsortableColumns({kCustomerExpiry, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    m_pList->SetColumnTypeCount(kCustomerValues);
    m_pList->setColumnCount(kCustomerValues);
    QTreeWidgetItem* header = m_pList->headerItem();
    // Seven columns fill the visible width and the rest are reached by scrolling: a viewport of
    // 700 pixels gives 100 to each. The lower bound of 7 keeps the width at 1 or more.
    const int width = std::max(m_pList->viewport()->width(), 7) / 7;
    for (int c = 0; c < kCustomerValues; ++c) {
        header->setText(c, kHeadings[c] ? ResString(kHeadings[c]) : QString());
        header->setTextAlignment(c, Qt::AlignLeft);
        m_pList->setColumnWidth(c, width);
    }
    m_pList->setColumnHidden(kCustomerValues - 1, true);
    // Several rows can be marked at once for Delete; UpdateButtons then turns Edit off, as the
    // form takes one customer.
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] {
        OnEditCustomer();
        // A double click counts as a change, cancelled form or not.
        m_bUnchanged = 0;
    });
    LoadCustomerList();
    UpdateButtons();
    return true;
}

void CCustomerdb::UpdateButtons() {
    const int selected = m_pList ? int(m_pList->selectedItems().size()) : 0;
    if (QWidget* edit = GetDlgItem(kEdit)) edit->setEnabled(selected == 1);
    if (QWidget* del = GetDlgItem(kDelete)) del->setEnabled(selected >= 1);
}

void CCustomerdb::AppendRow(const QStringList& values) {
    // Giving the list as parent already inserts the row, so no addTopLevelItem follows. Values
    // missing at the end of a short list become empty cells.
    auto* row = new QTreeWidgetItem(m_pList);
    for (int c = 0; c < kCustomerValues; ++c)
        row->setText(c, c < values.size() ? values[c] : QString());
}

void CCustomerdb::LoadCustomerList() {
    QFile file(m_strFile);
    if (!m_pList || !file.open(QIODevice::ReadOnly)) return;
    // Rows are appended without clearing the list first, so a second call would show each customer
    // twice. The accounts arrive decoded: the rows hold plain digits.
    for (const QString& line : ReadChoiceLines(file.readAll())) AppendRow(CustomerLineValues(line));
}

// Expects m_strCurrentLine to be set by the form just before. That line carries the account in
// plain digits, unlike a line of the file, so it compares directly with the row texts. Name and
// account must both match: the same card under another name is a new customer.
int CCustomerdb::IsNewCustomer() const {
    const QString name = GetQuotedField(m_strCurrentLine, kCustomerName, false);
    const QString account = GetQuotedField(m_strCurrentLine, kCustomerAccount, false);
    for (int i = 0; m_pList && i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_pList->topLevelItem(i);
        if (row->text(kCustomerName) == name && row->text(kCustomerAccount) == account) return 0;
    }
    return 1;
}

int CCustomerdb::RunForm() {
    // The form lives only for this call. Its result stays behind in m_values and m_strCurrentLine,
    // so callers read those after IDOK.
    CCustomerdbEdit form(this);
    return form.DoModal();
}

void CCustomerdb::OnNewCustomer() {
    m_bEditMode = 0;
    if (RunForm() != IDOK) return;
    // The check box is read here as well as in OnDone, so the choice is taken over once a customer
    // was entered, even if the list is then left with Cancel.
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kOfferNew)))
        m_bOfferNewCustomers = box->isChecked() ? 1 : 0;
    if (m_values[kCustomerAccount].isEmpty() || m_values[kCustomerName].isEmpty()) return;
    AppendRow(m_values);
    m_bUnchanged = 0;
}

void CCustomerdb::OnEditCustomer() {
    if (!m_pList || m_pList->topLevelItemCount() == 0) return;
    QTreeWidgetItem* row = m_pList->currentItem();
    // With no current row the last one is edited; the test above makes sure that there is one.
    if (!row) row = m_pList->topLevelItem(m_pList->topLevelItemCount() - 1);
    QStringList values;
    for (int c = 0; c < kCustomerValues; ++c) values.append(row->text(c));
    // The form loads its fields from this copy and writes back only after its checks pass, so a
    // cancelled or refused edit leaves the row as it was.
    m_values = values;
    m_bEditMode = 1;
    if (RunForm() != IDOK) return;
    if (m_values[kCustomerAccount].isEmpty() || m_values[kCustomerName].isEmpty()) return;
    // A changed customer moves to the end of the list and of the file.
    delete row;
    AppendRow(m_values);
    m_bUnchanged = 0;
}

void CCustomerdb::OnDeleteCustomers() {
    if (!m_pList) return;
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) return;
    // Deleting an item also takes it out of the tree. The loop runs over the list that
    // selectedItems returned, which does not shrink with the tree.
    qDeleteAll(selected);
    m_bUnchanged = 0;
    UpdateButtons();
}

bool CCustomerdb::SaveCustomerFile() {
    QByteArray content;
    for (int i = 0; m_pList && i < m_pList->topLevelItemCount(); ++i) {
        // Pending events are handled at rows 0, 50, 100 and so on, so that the program keeps
        // responding while a long list is put together.
        if (i % 50 == 0) QApplication::processEvents();
        QStringList values;
        for (int c = 0; c < kCustomerValues; ++c) values.append(m_pList->topLevelItem(i)->text(c));
        // Lines go out in the present order of the rows, and CustomerLineOf encodes the account
        // again. The content is complete in memory before the file is touched.
        content += (CustomerLineOf(values) + "\r\n").toUtf8();
    }
    if (WriteWholeFile(m_strFile, content)) return true;
    ShowMessageBox(FormatText(ResString(14669), {m_strFile}));
    return false;
}

void CCustomerdb::OnDone() {
    // Read before the question, so the choice is kept whichever answer follows.
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kOfferNew)))
        m_bOfferNewCustomers = box->isChecked() ? 1 : 0;
    if (!m_bUnchanged) {
        const int answer =
            ShowMessageBox(ResString(kAskSave), BoxIcon::Question, BoxButtons::YesNoCancel);
        // Cancel keeps the dialog open with its rows. No goes on to close with IDOK too, but
        // leaves the file as it was.
        if (answer == BoxCancel) return;
        if (answer == BoxYes) {
            hide();
            SaveCustomerFile();
        }
    }
    if (m_pList) m_pList->clear();
    EndDialog(IDOK);
}

bool CCustomerdb::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case kNew:
            OnNewCustomer();
            return true;
        case kEdit:
            OnEditCustomer();
            return true;
        case kDelete:
            OnDeleteCustomers();
            return true;
        case kDone:
            OnDone();
            return true;
        case kCancelButton:
            OnCancel();
            return true;
        default:
            return NXDialog::OnDialogCommand(id, code);
    }
}

void CCustomerdb::OnOK() { OnDone(); }
// Leaves without the question: changes to the rows are dropped and the file is not written.
void CCustomerdb::OnCancel() { EndDialog(IDCANCEL); }

// ---- the form ------------------------------------------------------------

const int CCustomerdbEdit::kValueControls[kCustomerValues] = {
    7305, 7312, 7309, 7304, 7311, 7313, 7308, 7310, 7317, 7314, 7306, 7307, 7301, 7316};

CCustomerdbEdit::CCustomerdbEdit(CCustomerdb* parent)
    : NXDialog(kTemplateId, parent, true), m_pParent(parent) {}

QString CCustomerdbEdit::Text(int id) const { return GetControlText(GetDlgItem(id), 255); }

bool CCustomerdbEdit::OnInitDialog() {
    for (int i = 0; i < kCustomerValues; ++i) {
        QWidget* w = GetDlgItem(kValueControls[i]);
        if (!w) continue;
        // Only an edit fills the fields. For a new customer m_values may still hold an earlier
        // one, which must not show up in the form.
        if (m_pParent->m_bEditMode) SetControlText(w, m_pParent->m_values.value(i));
        // The filter sees the field lose the focus and starts CheckOnLeave.
        w->installEventFilter(this);
    }
    // The reserved value rides along unseen.
    if (QWidget* w = GetDlgItem(kValueControls[kCustomerValues - 1])) {
        w->hide();
        w->setEnabled(false);
    }
    if (QWidget* l = GetDlgItem(kReservedLabel)) l->hide();
    if (!m_pParent->m_bEditMode) setWindowTitle(ResString(kNewCaption));
    return true;
}

void CCustomerdbEdit::Refuse(int id, const QString& message) {
    // The message shows once the focus change that caused it is done; the
    // focus then goes back to the field with its text selected.
    QPointer<QWidget> field = GetDlgItem(id);
    // Queued with the form as context, so Qt drops the call if the form is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [field, message] {
            ShowMessageBox(message, BoxIcon::Exclamation);
            // The message box runs its own event loop, in which the field may be destroyed; the
            // QPointer is then null.
            if (!field) return;
            field->setFocus(Qt::OtherFocusReason);
            if (auto* e = qobject_cast<QLineEdit*>(field.data())) e->selectAll();
        },
        Qt::QueuedConnection);
}

// Judges one field as the focus leaves it; the parsed value is thrown away, as OnSave reads the
// fields again. A blank name passes here, so that the clerk can move about freely; OnSave is where
// it is demanded.
bool CCustomerdbEdit::CheckOnLeave(int id) {
    QWidget* w = GetDlgItem(id);
    const QString text = Text(id);
    const QString trimmed = text.trimmed();
    QString value;
    // A refused value keeps the focus on its field with the reason shown.
    const auto Accept = [this, id](bool ok, const QString& message) {
        if (!ok) Refuse(id, message);
        return ok;
    };
    switch (id) {
        case 7305:
            return Accept(trimmed.isEmpty() || ReadNameTextCtrl(w, value), ResString(kBadName));
        case 7312:
            return Accept(ReadCardNumberCtrl(w, value), ResString(kBadCard));
        case 7309:
            return Accept(trimmed.isEmpty() || ReadExpiryDateCtrl(w, value, false), ResString(kBadExpiry));
        case 7311:
            // The character check applies to processor 't' alone; with another one, every address
            // passes.
            return Accept(m_pParent->Processor() != 't' || AllOf(text, IsAddressChar), ResString(kBadAddress));
        case 7308:
        case 7314:
            return Accept(AllOf(text, IsLetterOrBlank), ResString(kBadName));
        case 7310:
            return Accept(AllOf(text, IsAsciiLetter), ResString(kLettersOnly));
        case 7317:
            return Accept(trimmed.isEmpty() || ReadNumericZipCtrl(w, value), kBadNumericZip);
        case 7306:
        case 7307: {
            // Both tests can refuse the same text. "555-1234" has 8 characters and a dash, so two
            // messages are queued, the one about digits first; "555-123-4567" has 12 and gets only
            // that one.
            bool ok = true;
            if (!trimmed.isEmpty() && !AllOf(trimmed, IsAsciiDigit)) {
                Refuse(id, kDigitsOnly);
                ok = false;
            }
            // The length is judged as well, after a digit failure too.
            if (!trimmed.isEmpty() && trimmed.size() < 10) {
                Refuse(id, id == 7306 ? kShortPhone : kShortFax);
                ok = false;
            }
            return ok;
        }
        case 7301:
            return Accept(AllOf(text, IsAsciiDigit), kDigitsOnly);
        default:
            return true;
    }
}

bool CCustomerdbEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Qt has already moved the focus when it delivers FocusOut, so this is the field being
        // entered. It is null when the whole application loses the focus, and then no check runs.
        QWidget* to = QApplication::focusWidget();
        const int toId = to ? ControlIdOf(to) : 0;
        // Only a move to another field or to Save checks: leaving the form,
        // Cancel or Clear does not.
        if (w && to && to != w && isAncestorOf(to) && toId != kCancelButton && toId != kClear)
            CheckOnLeave(ControlIdOf(w));
    }
    // The event is passed on whatever the check found: the focus does move, and Refuse brings it
    // back later.
    return NXDialog::eventFilter(watched, event);
}

bool CCustomerdbEdit::OnSave() {
    // The checking exchange of the card, name, expiry and ZIP code.
    CDataExchange dx(this, true);
    QString name, account, expiry, zip;
    // The chain stops at the first field that is refused, so the later ones are not read and the
    // form stays open.
    if (!DDX_NameText(&dx, 7305, name) || !DDX_CardNumber(&dx, 7312, account) ||
        !DDX_ExpiryDate(&dx, 7309, expiry) || !DDX_ZipCode(&dx, 7317, zip) || dx.Failed())
        return false;
    auto focus = [this](int id) {
        if (QWidget* w = GetDlgItem(id)) {
            w->setFocus(Qt::OtherFocusReason);
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
        }
    };
    if (Text(7312).trimmed().isEmpty() || Text(7305).trimmed().isEmpty()) {
        ShowMessageBox(ResString(kRequired), BoxIcon::Exclamation);
        // If both are blank, the card field gets the focus.
        focus(Text(7312).trimmed().isEmpty() ? 7312 : 7305);
        return false;
    }
    // Repeats the check made on leaving, because OnOK can arrive here with the focus still in the
    // field, before that check has run.
    if (!AllOf(Text(7310), IsAsciiLetter)) {
        ShowMessageBox(ResString(kLettersOnly), BoxIcon::Exclamation);
        focus(7310);
        return false;
    }
    // Both numbers may be blank, but a filled one needs ten digits or more: nine are refused.
    // Unlike the check on leaving, this stops at the first message.
    for (const int id : {7306, 7307}) {
        const QString t = Text(id).trimmed();
        if (!t.isEmpty() && !AllOf(t, IsAsciiDigit)) {
            ShowMessageBox(kDigitsOnly, BoxIcon::Exclamation);
            focus(id);
            return false;
        }
        if (!t.isEmpty() && t.size() < 10) {
            ShowMessageBox(id == 7306 ? kShortPhone : kShortFax, BoxIcon::Exclamation);
            focus(id);
            return false;
        }
    }
    QStringList values;
    // All fields are taken as shown first, the hidden reserved one included, so its value survives
    // an edit. The four that went through the exchange are then replaced by the values it
    // returned.
    for (int i = 0; i < kCustomerValues; ++i) values.append(Text(kValueControls[i]));
    values[kCustomerName] = name;
    values[kCustomerAccount] = account;
    values[kCustomerExpiry] = expiry;
    values[kCustomerZip] = zip;
    QString line;
    // Same layout as a line of the file but with the account not encoded, as IsNewCustomer
    // compares it with the rows.
    for (int i = 0; i < kCustomerValues; ++i) line += (i ? ",\"" : "\"") + values[i] + "\"";
    m_pParent->m_strCurrentLine = line;
    // An edit skips the search for duplicates: with name and account unchanged, the customer would
    // be found as its own double, since the old row is still in the list.
    if (m_pParent->m_bEditMode || m_pParent->IsNewCustomer()) {
        m_pParent->m_values = values;
        return true;
    }
    ShowMessageBox(ResString(kAlreadyListed), BoxIcon::Exclamation);
    focus(7312);
    return false;
}

bool CCustomerdbEdit::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case kSave:
            if (OnSave()) EndDialog(IDOK);
            return true;
        case kClear:
            // Empties the fields only. The row being edited and m_values stay as they are until
            // Save.
            for (int i = 0; i < kCustomerValues; ++i)
                SetControlText(GetDlgItem(kValueControls[i]), QString());
            return true;
        case kCancelButton:
            OnCancel();
            return true;
        default:
            return NXDialog::OnDialogCommand(id, code);
    }
}

void CCustomerdbEdit::OnOK() {
    // Takes the same path as the Save button, so the form cannot close with IDOK before the checks
    // have passed.
    if (OnSave()) EndDialog(IDOK);
}
void CCustomerdbEdit::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace nvx
