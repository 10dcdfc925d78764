/*
 * Holds the pages of the setup sheet and the folder picker one of them uses. Each page follows the
 * same path: OnInitDialog copies the frame's settings or the profile into the controls,
 * OnPageCommand marks the page modified, and OnOK writes the settings back if it is. Pages with
 * typed input check it in OnKillActive and store the checked values in members that OnOK then
 * uses, so OnKillActive has to succeed before OnOK. A page that was not modified writes nothing.
 */
#include "mainwnd/setup_pages.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QTimerEvent>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/pinpad_session.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/bars.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/switch_merchant_dlg.h"
#include "dialogs/add_clerk.h"

namespace nvx {

namespace {

constexpr int kMaxReceiptText = 30;
// The upper limit for both the stored count and the typed one.
constexpr int kMaxReceiptCopies = 10;
// In milliseconds, so the clock page looks at its selections four times a second.
constexpr int kClockTickMs = 250;

// This and the helpers after it accept a null or unsuitable widget: reading gives false or an
// empty string and writing does nothing. A control missing from a template therefore reads as
// unchecked or empty.
bool Checked(const QWidget* w) {
    auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}

void SetChecked(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(on);
}

QString Text(const QWidget* w) {
    auto* e = qobject_cast<const QLineEdit*>(w);
    return e ? e->text() : QString();
}

void SetText(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
}

void Enable(QWidget* w, bool on) {
    if (w) w->setEnabled(on);
}

void Refuse(QWidget* focus, const QString& text) {
    // The message comes first because the box takes the focus while it is open. Afterwards the
    // field gets it back with its text selected, so typing replaces the refused value.
    ShowMessageBox(text, BoxIcon::Exclamation);
    if (focus) {
        focus->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(focus)) e->selectAll();
    }
}

// The device types of the radio group, by position: none, then 1 to 4.
constexpr int kDeviceRadios[] = {5277, 5273, 5278, 5274, 5275};

}  // namespace

// ---- the directory picker

CFileDialogDir::CFileDialogDir(QWidget* parent, const QString& startDirectory)
    : QFileDialog(parent, ResString(14619), startDirectory) {
    // Only folders are listed, and the dialog's own OK takes the folder
    // shown: no file name is ever asked for.
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // DoModal hides child widgets by their Qt names, and those exist only in Qt's own dialog, not
    // in a native one.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, ResString(14621));
}

// Returns NXDialog's codes, so callers compare with IDOK and not with QDialog::Accepted.
// m_strDirectory is set only when the dialog is accepted.
int CFileDialogDir::DoModal() {
    // A picker of folders has no file types to choose from.
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (QWidget* w = findChild<QWidget*>(QLatin1String(name))) w->hide();
    if (exec() != QDialog::Accepted) return NXDialog::IDCANCEL;
    const QStringList chosen = selectedFiles();
    // With nothing selected, the folder the dialog is standing in is taken.
    m_strDirectory = chosen.isEmpty() ? directory().absolutePath() : chosen.first();
    return NXDialog::IDOK;
}

// ---- common

CSetupPage::CSetupPage(int templateId, CMainFrame* frame)
    : NXPropertyPage(templateId, 0, true), m_pFrame(frame) {
    // Built in the constructor so that the derived constructors can already look up controls, as
    // the clerks and clock pages do for their lists and others do for their validators.
    BuildControls();
}

// ---- modes

CPageModes::CPageModes(CMainFrame* frame) : CSetupPage(5000, frame) {}

bool CPageModes::OnInitDialog() {
    SetChecked(GetDlgItem(5203), m_pFrame->m_bDebugMode);
    SetChecked(GetDlgItem(5200), m_pFrame->m_bTrainingMode);
    SetChecked(GetDlgItem(5207), m_pFrame->m_bMultiMerchant);
    // Training is shown here, never changed: the program's start decides it.
    Enable(GetDlgItem(5200), false);
    return true;
}

bool CPageModes::OnPageCommand(int id, int code) {
    if (code != NXDialog::kClicked) return false;
    if (id == 5203 || id == 5200 || id == 5207) {
        SetModified();
        return true;
    }
    if (id == 5208) {
        // The list is edited and kept; the engine is not switched.
        CSwitchMerchDlg dlg(this, m_pFrame, CSwitchMerchDlg::kListOnly);
        // An accepted list is saved at once, independent of whether the sheet itself is later
        // closed with OK.
        if (dlg.DoModal() == QDialog::Accepted) m_pFrame->SaveMerchantTable();
        return true;
    }
    return false;
}

void CPageModes::OnOK() {
    if (!m_bModified) return;
    m_pFrame->m_bDebugMode = Checked(GetDlgItem(5203)) ? 1 : 0;
    // The box is disabled, so it still holds what OnInitDialog put there and the setting keeps its
    // value.
    m_pFrame->m_bTrainingMode = Checked(GetDlgItem(5200)) ? 1 : 0;
    m_pFrame->m_bMultiMerchant = Checked(GetDlgItem(5207)) ? 1 : 0;
    m_bModified = false;
}

// ---- clerks

CPageClerks::CPageClerks(CMainFrame* frame)
    : CSetupPage(5017, frame), m_list(qobject_cast<QListWidget*>(GetDlgItem(5700))) {}

bool CPageClerks::OnInitDialog() {
    if (!m_list) return true;
    m_list->clear();
    m_list->addItems(m_pFrame->m_arrClerks);
    const bool any = m_list->count() > 0;
    if (any) m_list->setCurrentRow(0);
    // Edit and delete work on the current row, so they are available only while the list has one.
    EnableEditing(any);
    return true;
}

QStringList CPageClerks::Names() const {
    QStringList names;
    for (int i = 0; m_list && i < m_list->count(); ++i) names.append(m_list->item(i)->text());
    return names;
}

void CPageClerks::EnableEditing(bool on) {
    Enable(GetDlgItem(5704), on);
    Enable(GetDlgItem(5702), on);
}

// Finds a name regardless of case and returns its row, or -1. The skip row is left out so that a
// clerk can be renamed from "clerk1" to "CLERK1" without clashing with itself; -1 skips nothing.
int CPageClerks::FindName(const QString& name, int skip) const {
    for (int i = 0; m_list && i < m_list->count(); ++i)
        if (i != skip && m_list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool CPageClerks::OnPageCommand(int id, int code) {
    if (code != NXDialog::kClicked) return false;
    switch (id) {
        case 5701:
            OnAddClerk();
            return true;
        case 5704:
            OnEditClerk();
            return true;
        case 5702:
            OnDeleteClerk();
            return true;
        default:
            return false;
    }
}

void CPageClerks::OnAddClerk() {
    if (!m_list) return;
    CAddClerkDlg dlg(this, true);
    if (dlg.DoModal() != QDialog::Accepted) return;
    const QString name = dlg.m_strName;
    // A duplicate is not added: the existing entry is selected instead, and the page is not marked
    // modified.
    if (const int row = FindName(name, -1); row >= 0) {
        ShowMessageBox(ResFormat(11893, name), BoxIcon::Exclamation);
        m_list->setCurrentRow(row);
        return;
    }
    m_list->addItem(name);
    m_list->setCurrentRow(m_list->count() - 1);
    EnableEditing(true);
    SetModified();
}

void CPageClerks::OnEditClerk() {
    if (!m_list || m_list->currentRow() < 0) return;
    const int row = m_list->currentRow();
    CAddClerkDlg dlg(this, false, m_list->item(row)->text());
    if (dlg.DoModal() != QDialog::Accepted) return;
    const QString name = dlg.m_strName;
    if (const int other = FindName(name, row); other >= 0) {
        ShowMessageBox(ResFormat(11893, name), BoxIcon::Exclamation);
        m_list->setCurrentRow(other);
        return;
    }
    // takeItem hands the item to the caller, so it has to be deleted here. The new name is then
    // added as a new entry instead of changing the old one in place.
    delete m_list->takeItem(row);
    m_list->addItem(name);
    m_list->setCurrentRow(m_list->count() - 1);
    SetModified();
}

void CPageClerks::OnDeleteClerk() {
    if (!m_list || m_list->currentRow() < 0) return;
    const int row = m_list->currentRow();
    delete m_list->takeItem(row);
    if (m_list->count() == 0) {
        m_list->setCurrentRow(-1);
        EnableEditing(false);
        // The delete button has just been disabled, so the focus moves to the one button that
        // still makes sense on an empty list.
        if (QWidget* add = GetDlgItem(5701)) add->setFocus(Qt::OtherFocusReason);
    } else {
        // Selects the row that moved up into the gap, or the new last one. Deleting row 2 of 3
        // leaves two rows and selects row 1; deleting row 0 selects row 0 again.
        m_list->setCurrentRow(std::min(row, m_list->count() - 1));
    }
    SetModified();
}

void CPageClerks::OnOK() {
    if (!m_bModified) return;
    // The frame's list is replaced before the profile is written and the view is told to refresh
    // its choice lists, so all three work from the same names.
    m_pFrame->m_arrClerks = Names();
    WriteProfileList(StringId(11650), StringId(11651), StringId(11652), m_pFrame->m_arrClerks);
    if (CNVXgui32View* view = m_pFrame->m_pView) view->RefreshChoiceLists(view->m_nPaymentType);
    m_bModified = false;
}

// ---- substation

CPageSubstation::CPageSubstation(CMainFrame* frame) : CSetupPage(5014, frame) {
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(5721))) {
        // Limits typing to three digits. Zero and an empty field still get past the validator and
        // are refused in OnKillActive.
        e->setValidator(new QIntValidator(0, 999, e));
        e->setMaxLength(3);
    }
}

bool CPageSubstation::OnInitDialog() {
    m_bOn = m_pFrame->m_bRemoteMode != 0;
    m_nStation = m_pFrame->m_nRemoteStation;
    m_strDirectory = m_pFrame->m_strSpoolDir;
    m_strLetter = m_pFrame->m_strRemoteDrive;
    SetText(GetDlgItem(5720), m_strDirectory);
    SetText(GetDlgItem(5721), QString::number(m_nStation));
    SetText(GetDlgItem(5724), m_strLetter);
    SetChecked(GetDlgItem(5728), m_bOn);
    // The mode is shown here, not changed.
    Enable(GetDlgItem(5728), false);
    EnableControls();
    return true;
}

void CPageSubstation::EnableControls() {
    // The directory, its browse button, the station and the drive letter can be used only in
    // remote mode.
    for (int id : {5720, 5721, 5723, 5724}) Enable(GetDlgItem(id), m_bOn);
}

bool CPageSubstation::OnPageCommand(int id, int code) {
    if (id == 5728 && code == NXDialog::kClicked) {
        m_bOn = Checked(GetDlgItem(5728));
        EnableControls();
        SetModified();
        return true;
    }
    if (id == 5723 && code == NXDialog::kClicked) {
        OnBrowseStationDir();
        return true;
    }
    if ((id == 5720 || id == 5721 || id == 5724) && code == NXDialog::kChange) {
        SetModified();
        return true;
    }
    return false;
}

void CPageSubstation::OnBrowseStationDir() {
    // The picker starts from what is typed in the field now, which may differ from the saved
    // directory.
    CFileDialogDir picker(this, Text(GetDlgItem(5720)).trimmed());
    if (picker.DoModal() != NXDialog::IDOK) return;
    m_strDirectory = picker.Directory();
    SetText(GetDlgItem(5720), m_strDirectory);
    SetModified();
}

bool CPageSubstation::OnKillActive() {
    // With remote mode off the fields are disabled, so they are not checked and cannot keep the
    // user on the page.
    if (!m_bOn) return true;
    QString dir = Text(GetDlgItem(5720)).trimmed();
    // Changes the path in place; the result is shown in the field again, so the user sees the form
    // that will be saved.
    NormalizePath(dir);
    SetText(GetDlgItem(5720), dir);
    m_strDirectory = dir;
    if (dir.isEmpty()) {
        Refuse(GetDlgItem(5720), ResString(14010));
        return false;
    }
    // toInt gives 0 for empty or unreadable text, so the test for 0 below refuses those together
    // with a typed zero.
    m_nStation = Text(GetDlgItem(5721)).trimmed().toInt();
    m_strLetter = Text(GetDlgItem(5724)).trimmed();
    if (m_strLetter.isEmpty() || !m_strLetter.front().isLetter()) {
        Refuse(GetDlgItem(5724), ResString(14002));
        return false;
    }
    if (m_nStation == 0) {
        Refuse(GetDlgItem(5721), ResString(14011));
        return false;
    }
    return true;
}

void CPageSubstation::OnOK() {
    if (!m_bModified) return;
    // With remote mode off, the station, directory and drive already in the frame are kept and
    // only the mode is written.
    if (m_bOn) {
        m_pFrame->m_nRemoteStation = m_nStation;
        // The frame's spool directory ends in a slash: "spool" becomes "spool/", while "spool/"
        // stays as it is.
        m_pFrame->m_strSpoolDir = m_strDirectory.endsWith('/') ? m_strDirectory : m_strDirectory + '/';
        m_pFrame->m_strRemoteDrive = m_strLetter.toUpper();
    }
    m_pFrame->m_bRemoteMode = m_bOn ? 1 : 0;
    m_bModified = false;
}

// ---- receipt

CPageReceipt::CPageReceipt(CMainFrame* frame) : CSetupPage(5025, frame) {
    // The validator allows more than the limit: 11 to 99 can be typed and are then refused with a
    // message in OnKillActive.
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(5850)))
        e->setValidator(new QIntValidator(0, 99, e));
}

bool CPageReceipt::OnInitDialog() {
    const QString section = ResString(11640);
    const QString text =
        GetProfileString(section, ResString(11634)).trimmed().left(kMaxReceiptText).toUpper();
    // Compared as unsigned: a negative count is as wrong as a large one.
    const int stored = GetProfileInt(section, ResString(11635), 1);
    // Cast to unsigned, -1 becomes a very large number and is set to 10, just like a stored 25. A
    // stored 0 stays 0.
    m_nCopies = static_cast<unsigned>(stored) > kMaxReceiptCopies ? kMaxReceiptCopies : stored;
    SetText(GetDlgItem(5853), text);
    SetText(GetDlgItem(5850), QString::number(m_nCopies));
    // The view takes the values as soon as the page is set up, so it matches the profile even if
    // the sheet is cancelled.
    if (CNVXgui32View* view = m_pFrame->m_pView) {
        view->m_strReceiptText = text;
        view->m_nReceiptCopies = m_nCopies;
    }
    if (QWidget* mask = GetDlgItem(5854)) {
        SetChecked(mask, false);
        mask->setEnabled(false);
        mask->hide();
    }
    return true;
}

bool CPageReceipt::OnPageCommand(int id, int code) {
    if ((id == 5853 || id == 5850) && code == NXDialog::kChange) {
        SetModified();
        return true;
    }
    return false;
}

bool CPageReceipt::OnKillActive() {
    bool ok = false;
    const int copies = Text(GetDlgItem(5850)).trimmed().toInt(&ok);
    // An empty field fails the conversion and is refused like a count outside 0 to 10.
    if (!ok || copies < 0 || copies > kMaxReceiptCopies) {
        Refuse(GetDlgItem(5850), ResString(14004));
        return false;
    }
    m_nCopies = copies;
    return true;
}

void CPageReceipt::OnOK() {
    if (!m_bModified) return;
    const QString text = Text(GetDlgItem(5853)).trimmed().toUpper();
    const bool mask = Checked(GetDlgItem(5854));
    const QString section = ResString(11640);
    WriteProfileString(section, ResString(11634), text);
    // The count is the one OnKillActive checked, while the text is read from its field just above.
    WriteProfileInt(section, ResString(11635), m_nCopies);
    WriteProfileString(section, ResString(11636), ProfileSwitchText(mask));
    if (CNVXgui32View* view = m_pFrame->m_pView) {
        view->m_strReceiptText = text;
        view->m_nReceiptCopies = m_nCopies;
        view->m_bMaskAccount = mask ? 1 : 0;
    }
    m_bModified = false;
}

// ---- device

CPageDevice::CPageDevice(CMainFrame* frame) : CSetupPage(5007, frame) {}

// The position in kDeviceRadios is the device type itself, so reordering that array would change
// what is stored. With no button checked the answer is 0, no device.
int CPageDevice::CheckedType() const {
    for (int i = 0; i < 5; ++i)
        if (Checked(GetDlgItem(kDeviceRadios[i]))) return i;
    return 0;
}

bool CPageDevice::OnInitDialog() {
    m_strPort = m_pFrame->m_strPinPadPort.trimmed();
    m_bConfigured = !m_strPort.isEmpty();
    int type = 0;
    if (m_bConfigured) {
        type = m_pFrame->m_nPinPadType;
        // A port with a type outside 1 to 4 counts as no device: with type 7 the first button is
        // checked and the port field is disabled, though it still shows the port.
        if (type < 1 || type > 4) {
            type = 0;
            m_bConfigured = false;
        }
    }
    SetChecked(GetDlgItem(kDeviceRadios[type]), true);
    SetText(GetDlgItem(5272), m_strPort);
    Enable(GetDlgItem(5272), m_bConfigured);
    SetChecked(GetDlgItem(10495), m_pFrame->m_bPromptLastFour);
    return true;
}

void CPageDevice::OnDeviceTypeChanged() {
    // Any button but the first means a device is present, which decides whether the port is
    // needed, checked and saved.
    m_bConfigured = !Checked(GetDlgItem(kDeviceRadios[0]));
    Enable(GetDlgItem(5272), m_bConfigured);
    SetModified();
}

bool CPageDevice::OnPageCommand(int id, int code) {
    for (int radio : kDeviceRadios)
        if (id == radio && code == NXDialog::kClicked) {
            OnDeviceTypeChanged();
            return true;
        }
    if ((id == 5272 && code == NXDialog::kChange) || (id == 10495 && code == NXDialog::kClicked)) {
        SetModified();
        return true;
    }
    return false;
}

bool CPageDevice::OnKillActive() {
    if (!m_bConfigured) return true;
    m_strPort = Text(GetDlgItem(5272)).trimmed();
    if (m_strPort.isEmpty()) {
        Refuse(GetDlgItem(5272), ResString(14001));
        return false;
    }
    // A single digit is completed to a port name, so "3" becomes "COM3"; anything longer is kept
    // as typed.
    if (m_strPort.size() == 1 && m_strPort.front().isDigit()) {
        m_strPort = "COM" + m_strPort;
        SetText(GetDlgItem(5272), m_strPort);
    }
    return true;
}

void CPageDevice::OnOK() {
    if (!m_bModified) return;
    if (m_bConfigured) {
        m_pFrame->m_strPinPadPort = m_strPort;
        m_pFrame->m_nPinPadType = CheckedType();
        // The call takes no arguments, so the new port and type must be in the frame before it.
        m_pFrame->OpenPinPadSession();
    } else {
        m_pFrame->m_strPinPadPort.clear();
        m_pFrame->m_nPinPadType = 0;
        if (m_pFrame->m_hPinPadSession != 0) {
            EndPinPadSession(m_pFrame->m_hPinPadSession);
            // Zero means no session. Clearing the handle after the end keeps the same session from
            // being ended twice.
            m_pFrame->m_hPinPadSession = 0;
        }
    }
    m_pFrame->m_bPromptLastFour = Checked(GetDlgItem(10495)) ? 1 : 0;
    m_bModified = false;
}

// ---- clock

CPageClock::CPageClock(CMainFrame* frame)
    : CSetupPage(5024, frame),
      m_dates(qobject_cast<QListWidget*>(GetDlgItem(5832))),
      m_times(qobject_cast<QListWidget*>(GetDlgItem(5833))) {
    for (QListWidget* list : {m_dates, m_times})
        if (list)
            connect(list, &QListWidget::currentRowChanged, this, [this] { SetModified(); });
}

// The row in the list is the index into these patterns: OnInitDialog adds the rows in this order
// and OnOK reads the pattern back by row. The frame keeps the pattern itself, not its Qt form.
const QStringList& CPageClock::DatePatterns() {
    static const QStringList patterns{QStringLiteral("MM/dd/yyyy"), QStringLiteral("dd.MM.yyyy"),
                                      QStringLiteral("ddd',' MMM dd',' yyyy")};
    return patterns;
}

const QStringList& CPageClock::TimePatterns() {
    static const QStringList patterns{QStringLiteral("hh:mm tt"), QStringLiteral("hh:mm:ss tt"),
                                      QStringLiteral("HH:mm"), QStringLiteral("HH:mm:ss")};
    return patterns;
}

bool CPageClock::OnInitDialog() {
    if (!m_dates || !m_times) return true;
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    // Filling the lists and choosing the first rows would otherwise reach the handlers connected
    // in the constructor and mark an untouched page as modified.
    const QSignalBlocker a(m_dates), b(m_times);
    m_dates->clear();
    m_times->clear();
    // Each row shows today's date in its pattern. The pattern is converted to Qt's notation for
    // this display only.
    for (const QString& p : DatePatterns()) m_dates->addItem(locale.toString(now.date(), DatePictureToQt(p)));
    for (const QString& p : TimePatterns()) m_times->addItem(locale.toString(now.time(), TimePictureToQt(p)));
    // A saved format that is not among the patterns gives -1 from indexOf, which is raised to 0
    // and selects the first row.
    m_dates->setCurrentRow(std::max<int>(0, DatePatterns().indexOf(m_pFrame->m_strDateFormat)));
    m_times->setCurrentRow(std::max<int>(0, TimePatterns().indexOf(m_pFrame->m_strTimeFormat)));
    // Remembered so that the first timer tick does not take the initial selection for a change.
    m_nSeenDate = m_dates->currentRow();
    m_nSeenTime = m_times->currentRow();
    m_times->setFocus(Qt::OtherFocusReason);
    return true;
}

bool CPageClock::OnSetActive() {
    if (m_times) m_times->setFocus(Qt::OtherFocusReason);
    // An id of 0 means no timer is running, so activating the page twice does not start a second
    // one. OnKillActive stops the timer and sets the id back to 0.
    if (m_nTimer == 0) m_nTimer = startTimer(kClockTickMs);
    return true;
}

bool CPageClock::OnKillActive() {
    if (m_nTimer != 0) killTimer(m_nTimer);
    m_nTimer = 0;
    return true;
}

void CPageClock::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_nTimer || !m_dates || !m_times) return;
    // A selection moved by keys the lists did not report still counts.
    if (m_dates->currentRow() != m_nSeenDate || m_times->currentRow() != m_nSeenTime) SetModified();
    // Brought up to date on each tick, so one move of the selection is reported here once.
    m_nSeenDate = m_dates->currentRow();
    m_nSeenTime = m_times->currentRow();
}

void CPageClock::OnOK() {
    if (!m_bModified || !m_dates || !m_times) return;
    // With no row selected the frame keeps the format it had.
    if (m_dates->currentRow() >= 0) m_pFrame->m_strDateFormat = DatePatterns().value(m_dates->currentRow());
    if (m_times->currentRow() >= 0) m_pFrame->m_strTimeFormat = TimePatterns().value(m_times->currentRow());
    m_bModified = false;
}

}  // namespace nvx
