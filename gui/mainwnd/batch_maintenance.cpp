/*
 * Carries out the batch commands: resetting a batch number, clearing or deleting a batch, and
 * handing a file with a phone number to the engine. Each command opens a modal dialog that checks
 * or confirms on OK, closes, and only then has the main frame send a request line of quoted
 * values. The card types come from the view as letters with matching values, and a list entry
 * starts with its letter, so the selected entry leads back to the letter the request needs.
 * Clearing and deleting also refresh the transaction list once the engine has taken the request.
 */
#include "mainwnd/batch_maintenance.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr int kResetTemplate = 5002;
constexpr int kDeleteTemplate = 5003;
constexpr int kClearTemplate = 5004;
constexpr int kYmodemTemplate = 5008;

constexpr int kTitleReset = 11360;
constexpr int kTitleClear = 11361;
constexpr int kTitleDelete = 11363;
constexpr int kTitleYmodem = 11403;
constexpr int kMsgConfirmDelete = 14653;
constexpr int kMsgNoClearValue = 14000;
constexpr int kMsgNoFile = 14009;

const char* const kThreeDigits =
    "enter 3 digit numeric batch number, \n for example, enter 015 for 15\n or enter 005 for 5";
const char* const kNumericOnly = "This field must be numeric only!";
const char* const kNumeralsOnly = "Invalid data ! Only numerals are allowed in this field.";
const char* const kPhoneTooShort =
    "Please fill in PHONE NUMBER field.\nThe number should contain at least 10 numeric digits.";

// Every value in double quotes, separated by commas; a quote inside a
// value would end it early and shift the values after it.
QString RequestLine(const QStringList& values) {
    QStringList quoted;
    // The loop variable is a copy because remove() changes the string in place. The values U1, C
    // and 015 become "U1","C","015"; an empty value still leaves its pair of quotes, so the later
    // values keep their places.
    for (QString v : values) quoted.append('"' + v.remove('"') + '"');
    return quoted.join(',');
}

QString Title(int id) {
    QString t = ResString(id);
    // The ampersand marks an access key in menu texts and would be out of place in a title.
    t.remove('&');
    return t;
}

bool AllDigits(const QString& text) {
    // An empty text passes, so callers that need a number must test for that themselves.
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}

QLineEdit* Edit(const NXDialog* dlg, int id) {
    return qobject_cast<QLineEdit*>(dlg->GetDlgItem(id));
}

void FocusAndSelect(QLineEdit* e) {
    if (!e) return;
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
    // A check made while the edit loses the focus runs before the edit's
    // own handling of that loss, which drops the selection: select again
    // once it has run.
    QTimer::singleShot(0, e, [e] {
        if (e->hasFocus()) e->selectAll();
    });
}

// The card types the view's engine keeps a batch for, as list entries.
bool FillCardTypes(CMainFrame* frame, QListWidget* list, bool reset, QString& letters,
                   QStringList& values) {
    // The two lists run in parallel: a letter's index is also the index of its value. Clearing
    // them first leaves the caller with empty lists on failure instead of old ones.
    letters.clear();
    values.clear();
    if (!frame || !frame->m_pView || !frame->m_pView->GetCardTypes(letters, values)) return false;
    if (!list) return true;
    list->clear();
    for (QChar letter : letters) {
        // Letters without a name get no entry, so a list row is not an index into the letters or
        // values; the way back is the entry's first character.
        const QString name = CardTypeEntryName(letter, reset);
        if (!name.isEmpty()) list->addItem(QString(letter) + " - " + name);
    }
    // Starting with the first entry selected gives OK something to work on without a click.
    if (list->count() > 0) list->setCurrentRow(0);
    return true;
}

QString SelectedEntry(const QWidget* w) {
    auto* list = qobject_cast<const QListWidget*>(w);
    // An entry can be current without being selected; that counts as no choice, and the callers
    // then send nothing.
    if (!list || !list->currentItem() || !list->currentItem()->isSelected()) return QString();
    return list->currentItem()->text().trimmed();
}

// A request of a dialog that changes the batch: the transaction list is
// shown again when the engine took it. true when it did.
bool SendBatchRequest(CMainFrame* frame, const QStringList& values, int titleId) {
    // The refresh depends on success, since a refused request has left nothing new to show. The
    // result also lets the delete dialog decide about its second request.
    if (!frame || !frame->SendEngineRequest(RequestLine(values), Title(titleId), false))
        return false;
    if (frame->m_pView) frame->m_pView->RefreshTransactionList();
    return true;
}

}  // namespace

QString CardTypeEntryName(QChar letter, bool reset) {
    const char c = letter.toLatin1();
    // The digit is kept in the name, as up to five such batches share one text: 3 gives string
    // 14703 followed by " 3".
    if (c >= '1' && c <= '5') return ResString(14703) + ' ' + letter;
    switch (c) {
        case 'A':
            return ResString(11945) + ResString(14700);
        case 'C':
            return ResString(reset ? 14701 : 14720);
        case 'D':
            // D is listed for a reset only. In the delete list it has no entry because deleting C
            // sends the request for D as well, and C carries a different text there.
            return reset ? ResString(14702) : QString();
        case 'G':
            return ResString(13005);
        case 'M':
            return ResString(11943) + ResString(14700);
        case 'S':
            return ResString(11939) + ResString(14700);
        case 'V':
            return ResString(11933) + ResString(14700);
        default:
            return QString();
    }
}

// ---- batch reset

CResetBatchDlg::CResetBatchDlg(CMainFrame* frame)
    : NXDialog(kResetTemplate, frame, true), m_pFrame(frame) {}

bool CResetBatchDlg::OnInitDialog() {
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_TYPES));
    // Without card types the set-up ends here, before the base class set-up and before any signal
    // is connected.
    if (!FillCardTypes(m_pFrame, list, true, m_strLetters, m_arrValues)) return false;
    NXDialog::OnInitDialog();
    if (QLineEdit* e = Edit(this, IDC_NUMBER)) {
        e->setMaxLength(3);
        e->installEventFilter(this);
    }
    if (list)
        connect(list, &QListWidget::currentRowChanged, this, [this] { OnSelectionChanged(); });
    // The first row was selected before the signal was connected, so the number for it has to be
    // filled in by this call.
    OnSelectionChanged();
    return true;
}

void CResetBatchDlg::OnSelectionChanged() {
    const QString entry = SelectedEntry(GetDlgItem(IDC_TYPES));
    QString value;
    if (!entry.isEmpty()) {
        // With the letters VMC and the values 001, 002 and 003, an entry starting with M has index
        // 1 and shows 002. The bounds test covers a letter that is not found and a value list
        // shorter than the letters.
        const qsizetype at = m_strLetters.indexOf(entry.at(0));
        if (at >= 0 && at < m_arrValues.size()) value = m_arrValues.at(at);
    }
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_CURRENT))) label->setText(value);
    m_strBatchNumber = value;
    // Choosing another card type overwrites whatever was typed in the number edit with that type's
    // current number.
    if (QLineEdit* e = Edit(this, IDC_NUMBER)) e->setText(m_strBatchNumber);
}

bool CResetBatchDlg::CheckNumber(QString& number) {
    QLineEdit* e = Edit(this, IDC_NUMBER);
    number = e ? e->text() : QString();
    // An empty edit is accepted here, both on leaving the field and on OK.
    if (number.isEmpty()) return true;
    number = number.trimmed();
    // The length is tested after trimming and before the digits: "15" is refused, "015" passes,
    // and "1a" gets the message about three digits. More than three characters cannot be typed
    // because OnInitDialog limits the edit.
    if (number.size() < 3) {
        ShowMessageBox(QString::fromLatin1(kThreeDigits), BoxIcon::Exclamation);
        FocusAndSelect(e);
        return false;
    }
    if (!AllDigits(number)) {
        ShowMessageBox(QString::fromLatin1(kNumericOnly), BoxIcon::Exclamation);
        FocusAndSelect(e);
        return false;
    }
    return true;
}

// Whether the focus left watched for another control of the dialog other
// than the Cancel button: only such a move checks the field it left.
static bool LeftForAnotherControl(QDialog* dialog, QObject* watched, QEvent* event, int cancelId) {
    if (event->type() != QEvent::FocusOut) return false;
    auto* from = qobject_cast<QWidget*>(watched);
    QWidget* to = QApplication::focusWidget();
    // The new focus is null when the application loses it, and a message box is no descendant
    // within the dialog's window; neither starts a check. Leaving out Cancel lets the user give up
    // with a faulty value in the field.
    return from && to && to != from && dialog->isAncestorOf(to) && ControlIdOf(to) != cancelId;
}

bool CResetBatchDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GetDlgItem(IDC_NUMBER) && LeftForAnotherControl(this, watched, event, IDC_CANCEL)) {
        QString number;
        // The outcome is not needed here: a failed check has shown its message and taken the focus
        // back, and OnOK checks the number again.
        CheckNumber(number);
    }
    return NXDialog::eventFilter(watched, event);
}

void CResetBatchDlg::OnOK() {
    QString number;
    if (!CheckNumber(number)) return;
    m_strBatchNumber = number;
    // The selection is read while the dialog is still up; without one, OK closes the dialog and
    // sends no request.
    const QString entry = SelectedEntry(GetDlgItem(IDC_TYPES));
    BaseOK();
    if (entry.isEmpty()) return;
    // The reset answers with the new number, not with a changed batch.
    if (m_pFrame)
        m_pFrame->SendEngineRequest(
            RequestLine({QStringLiteral("U1"), entry.left(1), m_strBatchNumber.trimmed()}),
            Title(kTitleReset), false);
}

bool CResetBatchDlg::OnDialogCommand(int id, int code) {
    // OK has to reach this class's OnOK, which holds the checks and the request. Commands other
    // than OK and Cancel go on to the base class.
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

// ---- batch delete

CDeleteBatchDlg::CDeleteBatchDlg(CMainFrame* frame)
    : NXDialog(kDeleteTemplate, frame, true), m_pFrame(frame) {}

bool CDeleteBatchDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    QString letters;
    QStringList values;
    // Letters and values are not kept, since the selected entry's first character is all that OnOK
    // needs. The result is not used either: with nothing selected, OnOK ends without a request.
    FillCardTypes(m_pFrame, qobject_cast<QListWidget*>(GetDlgItem(IDC_TYPES)), false, letters,
                  values);
    return true;
}

void CDeleteBatchDlg::OnOK() {
    // Any answer but Yes returns before BaseOK, so the dialog stays open with its selection.
    if (ShowMessageBox(ResString(kMsgConfirmDelete), BoxIcon::Exclamation, BoxButtons::YesNo) !=
        BoxYes)
        return;
    const QString entry = SelectedEntry(GetDlgItem(IDC_TYPES));
    BaseOK();
    if (entry.isEmpty()) return;
    const QString letter = entry.left(1);
    // For V the request line reads "U3","V","Y". The result is kept because the debit request
    // below depends on it.
    const bool deleted = SendBatchRequest(
        m_pFrame, {QStringLiteral("U3"), letter, QStringLiteral("Y")}, kTitleDelete);
    // The debit batch goes with the credit batch; a refused credit delete
    // stops there, so that a batch is never deleted beside one that stays.
    if (deleted && letter == QLatin1String("C"))
        SendBatchRequest(m_pFrame, {QStringLiteral("U3"), QStringLiteral("D"), QStringLiteral("Y")},
                         kTitleDelete);
}

bool CDeleteBatchDlg::OnDialogCommand(int id, int code) {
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

// ---- batch clear

CClearBatchDlg::CClearBatchDlg(CMainFrame* frame)
    : NXDialog(kClearTemplate, frame, true), m_pFrame(frame) {}

void CClearBatchDlg::OnOK() {
    QLineEdit* e = Edit(this, IDC_VALUE);
    // Apart from the trimming the value is not checked for form; only an empty one is refused, and
    // the dialog then stays open.
    m_strValue = e ? e->text().trimmed() : QString();
    if (m_strValue.isEmpty()) {
        ShowMessageBox(ResString(kMsgNoClearValue), BoxIcon::Exclamation);
        if (e) e->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The dialog is closed before the request goes out, so a request that fails cannot be
    // corrected in it; the command has to be chosen again.
    BaseOK();
    SendBatchRequest(m_pFrame, {QStringLiteral("SF"), m_strValue}, kTitleClear);
}

bool CClearBatchDlg::OnDialogCommand(int id, int code) {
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

// ---- YMODEM send

CYmodemSendDlg::CYmodemSendDlg(CMainFrame* frame)
    : NXDialog(kYmodemTemplate, frame, true), m_pFrame(frame) {}

bool CYmodemSendDlg::OnInitDialog() {
    const bool shown = NXDialog::OnInitDialog();
    // The filter reports when the focus leaves the phone edit; without it the number would be
    // checked on OK alone.
    if (QLineEdit* phone = Edit(this, IDC_PHONE)) phone->installEventFilter(this);
    return shown;
}

bool CYmodemSendDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GetDlgItem(IDC_PHONE) && LeftForAnotherControl(this, watched, event, IDC_CANCEL))
        CheckPhoneOnLeave();
    return NXDialog::eventFilter(watched, event);
}

// The phone edit left: an empty edit is let go (OK asks for the number).
void CYmodemSendDlg::CheckPhoneOnLeave() {
    QLineEdit* phone = Edit(this, IDC_PHONE);
    const QString typed = phone ? phone->text() : QString();
    if (typed.isEmpty()) return;
    // The digit test sees the untrimmed text, so a blank before or after the number is refused as
    // well.
    if (!AllDigits(typed)) {
        ShowMessageBox(QString::fromLatin1(kNumeralsOnly));
        FocusAndSelect(phone);
        return;
    }
    if (typed.trimmed().size() < 10) {
        ShowMessageBox(QString::fromLatin1(kPhoneTooShort), BoxIcon::Exclamation);
        // The edit cannot be null here: without one, the typed text would have been empty and the
        // method would have returned above.
        phone->setFocus(Qt::OtherFocusReason);
    }
}

void CYmodemSendDlg::OnOK() {
    QLineEdit* file = Edit(this, IDC_FILE);
    QLineEdit* phone = Edit(this, IDC_PHONE);
    m_strFile = file ? file->text().trimmed() : QString();
    if (!m_strFile.isEmpty()) NormalizePath(m_strFile);
    // The test comes after the path has been normalised, so it judges the text that will be sent.
    if (m_strFile.isEmpty()) {
        ShowMessageBox(ResString(kMsgNoFile), BoxIcon::Exclamation);
        if (file) file->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString typed = phone ? phone->text() : QString();
    // An empty phone edit skips this test and falls to the length test below, whose message asks
    // for the number.
    if (!typed.isEmpty() && !AllDigits(typed)) {
        ShowMessageBox(QString::fromLatin1(kNumeralsOnly));
        FocusAndSelect(phone);
        return;
    }
    m_strPhone = typed.trimmed();
    // Ten digits are the minimum and there is no upper limit: 5551234 has seven and is refused,
    // while a longer number with a prefix passes.
    if (m_strPhone.size() < 10) {
        ShowMessageBox(QString::fromLatin1(kPhoneTooShort), BoxIcon::Exclamation);
        if (phone) phone->setFocus(Qt::OtherFocusReason);
        return;
    }
    BaseOK();
    if (m_pFrame)
        m_pFrame->SendEngineRequest(RequestLine({QStringLiteral("TR"), m_strFile, m_strPhone}),
                                    Title(kTitleYmodem), false);
}

bool CYmodemSendDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == IDC_BROWSE) {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), QStringLiteral("*.*"),
                                                            QStringLiteral("All Files (*)"));
        // Cancelling the file dialog gives an empty name, and the file entered before is kept.
        if (!chosen.isEmpty()) {
            m_strFile = chosen;
            // The edit must be filled as well, because OnOK reads the file name from there and
            // overwrites m_strFile.
            if (QLineEdit* e = Edit(this, IDC_FILE)) e->setText(chosen);
        }
        return true;
    }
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

// ---- the commands

void InstallBatchMaintenanceCommands(CMainFrame& frame) {
    // The lambdas copy this pointer and outlive the call, so the frame must exist for as long as
    // its commands can run.
    CMainFrame* f = &frame;
    auto batchPage = [f] {
        // The view is tested first because the conditions may be asked before there is one;
        // payment types 0 to 2 are the ones accepted.
        return f->m_pView && f->m_pView->m_nPaymentType >= 0 && f->m_pView->m_nPaymentType <= 2;
    };
    auto onlineBatchPage = [f, batchPage] { return batchPage() && f->m_bOfflineMode == 0; };
    auto redraw = [f] {
        // This runs after DoModal has returned, whether the dialog ended with OK or Cancel; by
        // then a request made in OnOK has been issued.
        if (f->m_pView) f->m_pView->m_bActivated = 1;
    };
    f->SetCommand(31790, {[f, redraw] {
                              CResetBatchDlg dlg(f);
                              dlg.DoModal();
                              redraw();
                          },
                          batchPage, nullptr});
    // Clearing, like deleting below, is tied to the condition that also wants offline mode to be
    // off; the reset and the file transfer ask for the page alone.
    f->SetCommand(31791, {[f, redraw] {
                              CClearBatchDlg dlg(f);
                              dlg.DoModal();
                              redraw();
                          },
                          onlineBatchPage, nullptr});
    f->SetCommand(31792, {[f, redraw] {
                              CDeleteBatchDlg dlg(f);
                              dlg.DoModal();
                              redraw();
                          },
                          onlineBatchPage, nullptr});
    f->SetCommand(31795, {[f, redraw] {
                              CYmodemSendDlg dlg(f);
                              dlg.DoModal();
                              redraw();
                          },
                          batchPage, nullptr});
}

}  // namespace nvx
