// The report dialogs: the report file, the output choice, the report run
// and the credit report's request.
#include "dialogs/report_dialogs.h"
#include "dialogs/report_viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

// Takes a report from the clerk's choices to the screen or the printer. The common base offers
// view or print, deletes the old report file, passes a request line to the context's send
// callback, and then looks for the new file at the path where the old one stood. The settlement
// dialog sends a short request whose shape depends on its report code. The credit dialog adds
// dates, types, options and checked filters. PrepareReport has to come before SendReport, since
// the test for an empty report relies on the old file being gone.
constexpr int kMsgNoPrinter = 12025;
constexpr int kMsgNoDataDir = 11930;
constexpr int kMsgNoViewer = 11388;
constexpr int kMsgEmptyReport = 11389;
constexpr int kStrDone = 11382;
constexpr int kMsgExpiry = 14301;
constexpr int kMsgNoFromDate = 14007;
constexpr int kMsgNoToDate = 14008;
// These three are compared with the settlement dialog's code id to choose the shape of its
// request; the credit dialog also sends kCodeCredit's text as its report code.
constexpr int kCodeSettlement = 11330;
constexpr int kCodeCredit = 11327;
constexpr int kCodeDebit = 11328;
constexpr int kTitleCredit = 11395;

// Null, or a widget that is no button, reads as not checked.
bool Checked(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked();
    return false;
}

// An auto-exclusive button that is checked cannot be unchecked in Qt, so exclusivity is off during
// the change. The partner radio is not cleared by this, so callers set both.
void SetCheck(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const bool exclusive = b->autoExclusive();
        b->setAutoExclusive(false);
        b->setChecked(on);
        b->setAutoExclusive(exclusive);
    }
}

// A missing edit reads as empty text, the same as a filter left blank.
QString EditText(QWidget* w) {
    auto* e = qobject_cast<QLineEdit*>(w);
    return e ? e->text() : QString();
}

void Enable(QWidget* w, bool on) {
    if (w) w->setEnabled(on);
}

// Today in the application's date format, as the settlement report gets it.
QString TodayText() { return DateText(TodayDate(), CurrentDateFormat()); }

const char* PickerFormat(int format) {
    if (format == 1) return "dd-MM-yyyy";
    if (format == 2) return "yyyy-MM-dd";
    return "MM-dd-yyyy";
}

// The type boxes of the credit report, in the order their letters go.
struct TypeBox {
    int id;
    char letter;
};
// TypeLetters walks this table from the top, so its order, not the ids, fixes the order of the
// letters sent.
constexpr TypeBox kCreditTypes[] = {{6024, 'Y'}, {6005, 'X'}, {6006, 'V'}, {6002, 'M'}, {6001, 'A'},
                                    {6010, 'D'}, {6007, 'C'}, {6008, 'B'}, {6009, 'T'}, {6025, 'N'},
                                    {6026, 'E'}, {6027, 'O'}, {6028, 'S'}};
// The one type box that OnInitDialog hides and OnTypesClicked passes over.
constexpr int kTypeT = 6009;
// The order matters: OnInitDialog pairs these by index with its shown[] flags.
constexpr int kCreditOptions[] = {CCreditReportDlg::IDC_OPTION1, CCreditReportDlg::IDC_OPTION2,
                                  CCreditReportDlg::IDC_OPTION3};

// Together with the order of kCreditTypes this makes the "all types" choice send "YNEO".
bool IsAllTypesPreset(char letter) {
    return letter == 'Y' || letter == 'N' || letter == 'E' || letter == 'O';
}

}  // namespace

// Without a data directory the result is empty, which PrepareReport turns into a message. A
// missing final slash is added, so "/data" and "/data/" give the same path.
QString ReportFilePath(const ReportContext& ctx) {
    if (ctx.dataDirectory.isEmpty()) return QString();
    QString dir = ctx.dataDirectory;
    if (!dir.endsWith('/')) dir += '/';
    // String 15304 serves as a printf pattern and gets a single int, so its text must not ask for
    // more arguments. Outside a substation the number is 0.
    return dir + QString::asprintf(OwnString(15304).toLatin1().constData(),
                                   ctx.substation ? ctx.station : 0);
}

// The path as the engine is told it; this program goes on reading the file by ReportFilePath. On a
// substation the first character is replaced by the engine's drive, so "C:/data/x" with drive F
// becomes "F:/data/x". That suits only a path that starts with a drive letter.
QString ReportEnginePath(const ReportContext& ctx) {
    QString path = ReportFilePath(ctx);
    if (ctx.substation && ctx.engineDrive.isLetter() && !path.isEmpty()) path[0] = ctx.engineDrive;
    return path;
}

// Empty values are kept as a pair of quotes so that later ones hold their position: the values a,
// nothing and b"c give "a","","bc".
QString ReportRequestLine(const QStringList& values) {
    QStringList quoted;
    // A quote inside a value would end it early and shift every later
    // value of the request.
    for (QString v : values) quoted.append('"' + v.remove('"') + '"');
    return quoted.join(',');
}

// The ids of the output controls come from the derived dialog, as each template numbers them
// differently.
CReportDialog::CReportDialog(int templateId, QWidget* parent, ReportContext ctx, int viewRadio,
                             int printRadio, int printerLabel, int printerEdit)
    : NXDialog(templateId, parent, true),
      m_ctx(std::move(ctx)),
      m_nViewRadio(viewRadio),
      m_nPrintRadio(printRadio),
      m_nPrinterLabel(printerLabel),
      m_nPrinterEdit(printerEdit) {}

// Whatever is not "view" is handled as printing, both in PrepareReport and in SendReport.
bool CReportDialog::ViewChosen() const { return Checked(GetDlgItem(m_nViewRadio)); }

// Derived dialogs call this from their own OnInitDialog. It starts with "view" chosen and shows
// the context's printer name, which cannot be edited here.
bool CReportDialog::OnInitDialog() {
    NXDialog::OnInitDialog();
    m_strPrinterName = m_ctx.printerName;
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(m_nPrinterEdit))) {
        e->setText(m_strPrinterName);
        e->setReadOnly(true);
    }
    SetCheck(GetDlgItem(m_nViewRadio), true);
    SetCheck(GetDlgItem(m_nPrintRadio), false);
    // Changing the radios from code sends no click, so the printer controls are brought into line
    // by hand.
    OnOutputClicked();
    return true;
}

void CReportDialog::OnOutputClicked() {
    const bool print = Checked(GetDlgItem(m_nPrintRadio));
    Enable(GetDlgItem(m_nPrinterLabel), print);
    Enable(GetDlgItem(m_nPrinterEdit), print);
}

bool CReportDialog::OnDialogCommand(int id, int code) {
    if (code == kClicked && (id == m_nViewRadio || id == m_nPrintRadio)) {
        OnOutputClicked();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

// Everything that can stop a report before it is requested is tested here, with a message for each
// case. A printer name is needed only for printing.
bool CReportDialog::PrepareReport() {
    if (!ViewChosen() && m_strPrinterName.trimmed().isEmpty()) {
        ShowMessageBox(ResString(kMsgNoPrinter), BoxIcon::Exclamation);
        return false;
    }
    const QString path = ReportFilePath(m_ctx);
    if (path.isEmpty()) {
        ShowMessageBox(ResString(kMsgNoDataDir), BoxIcon::Exclamation);
        return false;
    }
    // An earlier report left in place would pass the size test in SendReport and be shown as the
    // new one if the engine wrote nothing.
    QFile::remove(path);
    return true;
}

// Expects PrepareReport to have succeeded just before. The request is kept in m_strRequest as it
// was sent.
void CReportDialog::SendReport(const QString& request, const QString& title) {
    m_strRequest = request;
    // The choice is read before BaseOK ends the dialog and is then used for the request and for
    // the output alike.
    const bool view = ViewChosen();
    BaseOK();
    // With no send callback, or when it returns false, the run ends here without a status text or
    // message of its own.
    if (!m_ctx.send || !m_ctx.send(request, title, view)) return;
    const QString path = ReportFilePath(m_ctx);
    const QFileInfo file(path);
    // A send that succeeded may still have produced nothing; a missing file and one of zero length
    // are both reported as an empty report, on the status line only.
    if (!file.exists() || file.size() <= 0) {
        if (m_ctx.setStatus) m_ctx.setStatus(title + " : " + ResString(kMsgEmptyReport));
        return;
    }
    if (m_ctx.setStatus) m_ctx.setStatus(title + ResString(kStrDone));
    if (!view) {
        if (m_ctx.print) m_ctx.print(path);
        return;
    }
    // The program shows the report itself: a desktop without a program for
    // text files still shows it, under a title that names the file.
    if (!ShowReportFile(path, title, this))
        ShowMessageBox(ResString(kMsgNoViewer) + QStringLiteral("\n") + path, BoxIcon::Exclamation, BoxButtons::Ok,
                       title);
}

// Trims the caller's two strings in place, so the values sent later are the trimmed ones. The from
// date is tested first, and only one message is shown, with the focus moved to the picker
// concerned.
bool CReportDialog::RequireDates(QString& from, QString& to, QWidget* fromCtrl, QWidget* toCtrl) {
    from = from.trimmed();
    to = to.trimmed();
    if (from.isEmpty()) {
        ShowMessageBox(ResString(kMsgNoFromDate), BoxIcon::Exclamation);
        if (fromCtrl) fromCtrl->setFocus();
        return false;
    }
    if (to.isEmpty()) {
        ShowMessageBox(ResString(kMsgNoToDate), BoxIcon::Exclamation);
        if (toCtrl) toCtrl->setFocus();
        return false;
    }
    return true;
}

// The request is built only after PrepareReport has passed, and build gets the engine's form of
// the path, not this program's own.
void CReportDialog::RunReportRequest(
    const QString& title, const std::function<QString(const QString& enginePath)>& build) {
    if (!PrepareReport()) return;
    SendReport(build(ReportEnginePath(m_ctx)), title);
}

// ---- the report without filters

CSettlementReportDlg::CSettlementReportDlg(QWidget* parent, ReportContext ctx, int titleId,
                                           int codeId)
    : CReportDialog(kTemplate, parent, std::move(ctx), 6300, 6301, 6302, 6303),
      m_strTitle(titleId ? ResString(titleId) : QString()),
      m_strCode(codeId ? ResString(codeId) : QString()),
      m_nCodeId(codeId) {}

bool CSettlementReportDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    m_strTitle = m_strTitle.trimmed();
    m_strCode = m_strCode.trimmed();
    // A zero title or code id has left its string empty in the constructor, and a blank resource
    // text is empty after trimming. Either way the dialog reports failure, as it would have no
    // caption or no code to send.
    if (m_strTitle.isEmpty() || m_strCode.isEmpty()) return false;
    setWindowTitle(m_strTitle);
    return CReportDialog::OnInitDialog();
}

// This template's OK and Cancel carry ids 10023 and 10222, which are turned into OnOK and OnCancel
// here.
bool CSettlementReportDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == 10023) {
        OnOK();
        return true;
    }
    if (code == kClicked && id == 10222) {
        OnCancel();
        return true;
    }
    return CReportDialog::OnDialogCommand(id, code);
}

// Three shapes of request: the settlement code sends code, an empty value and the path; the credit
// and debit codes send code, path, today twice, "Y" and "D"; any other code sends just code and
// path.
void CSettlementReportDlg::OnOK() {
    RunReportRequest(m_strTitle, [this](const QString& path) {
        QStringList values{m_strCode};
        if (m_nCodeId == kCodeSettlement) values.append(QString());
        values.append(path);
        if (m_nCodeId == kCodeCredit || m_nCodeId == kCodeDebit) {
            // The same date goes in as from and to, which makes the range a single day.
            const QString today = TodayText();
            values << today << today << QStringLiteral("Y") << QStringLiteral("D");
        }
        return ReportRequestLine(values);
    });
}

// ---- the credit report

CCreditReportDlg::CCreditReportDlg(QWidget* parent, ReportContext ctx)
    : CReportDialog(kTemplate, parent, std::move(ctx), IDC_VIEW, IDC_PRINT, 6022, 6023) {}

// Both date placeholders become date edits; null for the rest means no widget is supplied for them
// here.
QWidget* CCreditReportDlg::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != IDC_FROM && item.id != IDC_TO) return nullptr;
    return new QDateEdit(parent);
}

// Focuses a refused field and selects its text, again once the edit's own
// handling of a lost focus (which drops the selection) has run.
static void FocusAndSelectField(QWidget* w) {
    auto* e = qobject_cast<QLineEdit*>(w);
    // Only a line edit has text to select; another widget just takes the focus, and null is
    // ignored.
    if (!e) {
        if (w) w->setFocus();
        return;
    }
    e->setFocus();
    e->selectAll();
    // The edit is the timer's context object, so the call is dropped if the edit is destroyed
    // first. The focus test keeps it from selecting text in a field the clerk has already left.
    QTimer::singleShot(0, e, [e] {
        if (e->hasFocus()) e->selectAll();
    });
}

bool CCreditReportDlg::OnInitDialog() {
    m_from = qobject_cast<QDateEdit*>(GetDlgItem(IDC_FROM));
    m_to = qobject_cast<QDateEdit*>(GetDlgItem(IDC_TO));
    for (QDateEdit* d : {m_from.data(), m_to.data()}) {
        if (!d) continue;
        d->setDisplayFormat(QLatin1String(PickerFormat(CurrentDateFormat())));
        d->setCalendarPopup(true);
        d->setDate(TodayDate());
    }
    CReportDialog::OnInitDialog();
    SetCheck(GetDlgItem(IDC_DETAIL0), true);
    SetCheck(GetDlgItem(IDC_DETAILCHECK), true);
    // Five characters for the expiry leave room for a separator, as in "12/25"; OnOK uses only its
    // first two and last two.
    const std::pair<int, int> limits[] = {
        {IDC_ACCOUNT, 19}, {IDC_TEXT1, 32}, {IDC_TEXT2, 32}, {IDC_NAME, 40}, {IDC_EXPIRY, 5}};
    for (const auto& [id, limit] : limits)
        if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id))) e->setMaxLength(limit);
    // These are the fields the event filter checks when they are left; the same four ids are
    // tested there, so a new one must be added in both places.
    for (int id : {IDC_ACCOUNT, IDC_EXPIRY, IDC_AMOUNT, IDC_NAME})
        if (QWidget* w = GetDlgItem(id)) w->installEventFilter(this);
    SetCheck(GetDlgItem(IDC_ALLTYPES), true);
    SetCheck(GetDlgItem(IDC_SOMETYPES), false);
    // Called by hand after both type radios are set, because it reads them and setting them sends
    // no click.
    OnTypesClicked();
    SetCheck(GetDlgItem(IDC_TODAY), true);
    SetCheck(GetDlgItem(IDC_RANGE), false);
    Enable(m_from, false);
    Enable(m_to, false);
    // The "T" letter is the engine's own; no choice of the clerk sets it.
    if (QWidget* t = GetDlgItem(kTypeT)) {
        t->hide();
        t->setEnabled(false);
    }
    const QString mailOrRetail = QStringLiteral("MPDRQE");
    const QString mailOrder = QStringLiteral("MPD");
    // One flag per entry of kCreditOptions, in that order. An empty setup61 hides the first
    // option, since it must start with Y, whereas an empty setup63 or setup62 does not hide the
    // second or third, which only a leading N turns off. Note that the second option goes with
    // setup63 and the third with setup62.
    const bool shown[] = {
        QStringLiteral("v4WrYt").contains(QLatin1Char(m_ctx.processor)) &&
            mailOrder.contains(QLatin1Char(m_ctx.industry)) && m_ctx.setup61.startsWith('Y'),
        m_ctx.processor == 'v' && mailOrRetail.contains(QLatin1Char(m_ctx.industry)) &&
            !m_ctx.setup63.startsWith('N'),
        m_ctx.processor == 'v' && mailOrRetail.contains(QLatin1Char(m_ctx.industry)) &&
            !m_ctx.setup62.startsWith('N'),
    };
    for (int i = 0; i < 3; ++i)
        if (QWidget* w = GetDlgItem(kCreditOptions[i])) {
            w->setVisible(shown[i]);
            w->setEnabled(shown[i]);
        }
    return true;
}

void CCreditReportDlg::OnTypesClicked() {
    const bool all = Checked(GetDlgItem(IDC_ALLTYPES));
    const bool some = Checked(GetDlgItem(IDC_SOMETYPES));
    // Without a chosen radio there is nothing to apply, so the boxes stay untouched.
    if (!all && !some) return;
    for (const TypeBox& t : kCreditTypes) {
        if (t.id == kTypeT) continue;
        QWidget* box = GetDlgItem(t.id);
        // "All" ticks the Y, N, E and O boxes and locks every box but T; "some" clears them and
        // opens them for choosing.
        SetCheck(box, all && IsAllTypesPreset(t.letter));
        Enable(box, some);
    }
    for (int id : kCreditOptions) {
        // Choosing "all" also clears the options, while "some" leaves their ticks alone. Only
        // visible options are enabled or disabled, so those hidden for this processor or industry
        // stay disabled.
        if (all) SetCheck(GetDlgItem(id), false);
        if (QWidget* w = GetDlgItem(id); w && w->isVisible()) w->setEnabled(some);
    }
}

// A blank expiry passes. The last argument of the reader depends on the "today" radio, so the
// verdict on the same text can change with it; that is why OnRangeClicked calls this again.
bool CCreditReportDlg::CheckExpiry() {
    QWidget* edit = GetDlgItem(IDC_EXPIRY);
    if (EditText(edit).trimmed().isEmpty()) return true;
    QString value;
    if (ReadExpiryDateCtrl(edit, value, !Checked(GetDlgItem(IDC_TODAY)))) return true;
    ShowMessageBox(ResString(kMsgExpiry), BoxIcon::Exclamation);
    FocusAndSelectField(edit);
    return false;
}

// Values read here are thrown away, so the method only judges and OnOK reads account and amount
// once more. Each refusal shows its message and puts the focus back in the field.
bool CCreditReportDlg::CheckField(int id) {
    QWidget* w = GetDlgItem(id);
    switch (id) {
        case IDC_ACCOUNT: {
            QString account;
            // Unlike the other fields, a blank account is not let through beforehand; the reader
            // decides about it.
            if (ReadCardNumberCtrl(w, account)) return true;
            ShowMessageBox(ResString(14303), BoxIcon::Exclamation);
            FocusAndSelectField(w);
            return false;
        }
        case IDC_NAME: {
            QString name;
            if (EditText(w).trimmed().isEmpty() || ReadNameTextCtrl(w, name)) return true;
            ShowMessageBox(ResString(14312), BoxIcon::Exclamation);
            FocusAndSelectField(w);
            return false;
        }
        case IDC_AMOUNT: {
            double amount = 0;
            // Blank is tested first and passes, which OnOK later treats as an amount of 0.
            if (EditText(w).trimmed().isEmpty() || ReadAmountCtrl(w, amount)) return true;
            const int mode = CurrentAmountMode();
            ShowMessageBox(ResString(mode == 1 ? 14306 : (mode >= 2 ? 14308 : 14307)),
                           BoxIcon::Exclamation);
            FocusAndSelectField(w);
            return false;
        }
        case IDC_EXPIRY:
            return CheckExpiry();
        default:
            return true;
    }
}

bool CCreditReportDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* from = qobject_cast<QWidget*>(watched);
        QWidget* to = QApplication::focusWidget();
        const int id = from ? ControlIdOf(from) : 0;
        // Checks only when the focus goes to another control of this dialog. Leaving for another
        // window, for the message box of a refusal or for the cancel button asks nothing, so a
        // clerk can give up with a half-typed field.
        if (from && to && to != from && isAncestorOf(to) && ControlIdOf(to) != IDC_CANCELREPORT &&
            (id == IDC_ACCOUNT || id == IDC_EXPIRY || id == IDC_AMOUNT || id == IDC_NAME))
            CheckField(id);
    }
    return CReportDialog::eventFilter(watched, event);
}

// "Today" puts both pickers back to the current date, because OnOK takes the dates from them in
// either mode.
void CCreditReportDlg::OnRangeClicked() {
    const bool today = Checked(GetDlgItem(IDC_TODAY));
    if (today) {
        for (QDateEdit* d : {m_from.data(), m_to.data()})
            if (d) d->setDate(TodayDate());
    }
    Enable(m_from, !today);
    Enable(m_to, !today);
    CheckExpiry();
}

bool CCreditReportDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked) {
        switch (id) {
            case IDC_ALLTYPES:
            case IDC_SOMETYPES:
                OnTypesClicked();
                return true;
            case IDC_TODAY:
            case IDC_RANGE:
                OnRangeClicked();
                return true;
            case IDC_OK:
                OnOK();
                return true;
            case IDC_CANCELREPORT:
                OnCancel();
                return true;
        }
    }
    return CReportDialog::OnDialogCommand(id, code);
}

// Goes by the table's order: with A and V ticked the result is "VA", as V stands earlier in
// kCreditTypes.
QString CCreditReportDlg::TypeLetters() const {
    QString letters;
    for (const TypeBox& t : kCreditTypes)
        if (Checked(GetDlgItem(t.id))) letters += QLatin1Char(t.letter);
    return letters;
}

// First and second box together give D, the first alone N, the second alone S and neither Y.
QString CCreditReportDlg::DetailLetter() const {
    const bool first = Checked(GetDlgItem(IDC_DETAIL0));
    const bool detail = Checked(GetDlgItem(IDC_DETAILCHECK));
    if (first) return detail ? QStringLiteral("D") : QStringLiteral("N");
    return detail ? QStringLiteral("S") : QStringLiteral("Y");
}

// Each step may stop the run and leave the dialog open: the date range, the four fields, the
// output choice and last the presence of both dates. Nothing is sent until all have passed.
void CCreditReportDlg::OnOK() {
    if (m_from && m_to && !CheckReportDateRange(m_from, m_to)) return;
    QString from, to;
    GetDateCtrlText(m_from, from);
    GetDateCtrlText(m_to, to);
    // The fields are checked again here because one that never lost the focus, or was left for
    // another window, has not been checked yet. The first refusal ends the run.
    for (int id : {IDC_ACCOUNT, IDC_NAME, IDC_AMOUNT, IDC_EXPIRY})
        if (!CheckField(id)) return;
    QString account;
    ReadCardNumberCtrl(GetDlgItem(IDC_ACCOUNT), account);
    // Stays 0 for a blank field, and 0 is sent as an empty value.
    double amount = 0;
    if (!EditText(GetDlgItem(IDC_AMOUNT)).trimmed().isEmpty())
        ReadAmountCtrl(GetDlgItem(IDC_AMOUNT), amount);
    if (!PrepareReport()) return;
    if (!RequireDates(from, to, m_from, m_to)) return;
    const QString expiry = EditText(GetDlgItem(IDC_EXPIRY)).trimmed();
    // The engine reads these by position, so blank filters are sent as empty values and new ones
    // cannot be put in between. The expiry is turned round to year first, "12/25" or "1225" both
    // becoming "2512". Option 3 goes before option 2, unlike in kCreditOptions.
    QStringList values{ResString(kCodeCredit),
                       ReportEnginePath(m_ctx),
                       from,
                       to,
                       TypeLetters(),
                       DetailLetter(),
                       EditText(GetDlgItem(IDC_TEXT1)).trimmed(),
                       EditText(GetDlgItem(IDC_TEXT2)).trimmed(),
                       account.trimmed(),
                       expiry.isEmpty() ? QString() : expiry.right(2) + expiry.left(2),
                       amount > 0 ? FormatAmount(amount) : QString(),
                       EditText(GetDlgItem(IDC_NAME)).trimmed(),
                       Checked(GetDlgItem(IDC_OPTION1)) ? QStringLiteral("Y") : QString(),
                       Checked(GetDlgItem(IDC_OPTION3)) ? QStringLiteral("Y") : QString(),
                       Checked(GetDlgItem(IDC_OPTION2)) ? QStringLiteral("Y") : QString()};
    // A 16th value, present only for a chosen date range; a report for today ends after the 15th.
    if (Checked(GetDlgItem(IDC_RANGE))) values.append(QStringLiteral("H"));
    SendReport(ReportRequestLine(values), ResString(kTitleCredit));
}

// CheckField accepts a blank expiry or amount, so an emptied field raises no message if the focus
// still moves during closing.
void CCreditReportDlg::closeEvent(QCloseEvent* event) {
    // Closing by the window's box drops the filters first, so no check of
    // a half-typed card number or amount comes up while the dialog goes.
    for (int id : {IDC_ACCOUNT, IDC_EXPIRY, IDC_AMOUNT})
        if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id))) e->clear();
    CReportDialog::closeEvent(event);
}

}  // namespace nvx
