// The debit and check report dialogs on their common base.
#include "dialogs/range_reports.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimer>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

// Runs two report dialogs on one shared base class, which finds its controls through a table of
// ids that each derived dialog hands over. The base fills the date pickers, keeps the type boxes
// and pickers in step with their radios, and on OK joins the choices into one quoted request line.
// A derived dialog adds its own filters through CheckFilters and FilterValues. CheckFilters has to
// run first, because it also stores the amounts that FilterValues formats. Fields named by
// LeaveCheckedFields are checked as the focus leaves them as well, through the event filter.
constexpr int kMsgDigits = 11507;
constexpr int kMsgAlphaNum = 14320;
constexpr int kMsgNotPast = 11975;

// A null widget, or one that is no button, counts as not checked, so callers can pass a looked-up
// control without testing it.
bool Checked(QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b && b->isChecked();
}

// Qt ignores an attempt to uncheck the checked button of an auto-exclusive set, so exclusivity is
// lifted for the change. While it is lifted, checking one radio does not clear its partner either,
// which is why the set-up code sets both radios of a pair.
void SetCheck(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const bool exclusive = b->autoExclusive();
        b->setAutoExclusive(false);
        b->setChecked(on);
        b->setAutoExclusive(exclusive);
    }
}

void Enable(QWidget* w, bool on) {
    if (w) w->setEnabled(on);
}

// Qt reads capital MM as months and small mm as minutes. Any format code but 1 and 2 gives month
// first.
const char* PickerFormat(int format) {
    if (format == 1) return "dd-MM-yyyy";
    if (format == 2) return "yyyy-MM-dd";
    return "MM-dd-yyyy";
}

// Plain ASCII digits only; digits of other scripts are refused. Empty text passes, so a blank
// filter is accepted.
bool AllDigits(const QString& t) {
    for (QChar c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

bool AllLetters(const QString& t) {
    for (QChar c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// The amount message of the application's amount mode.
int AmountMessage() {
    // Mode 1 picks 14306, 2 and above pick 14308, and anything below 1 picks 14307.
    const int mode = CurrentAmountMode();
    return mode == 1 ? 14306 : (mode >= 2 ? 14308 : 14307);
}

// An amount edit: empty is 0; false when the text is no amount.
bool ReadAmount(QWidget* edit, double& value) {
    // Cleared before any test, so a field emptied after an earlier OK does not leave its old
    // amount in the caller's member.
    value = 0;
    auto* e = qobject_cast<QLineEdit*>(edit);
    if (!e || e->text().trimmed().isEmpty()) return true;
    return ReadAmountCtrl(edit, value);
}

}  // namespace

// The base class is built before m_layout, so it reads its ids from the parameter while that is
// still whole; only then is the parameter moved into the member.
CRangeReportDlg::CRangeReportDlg(QWidget* parent, ReportContext ctx, RangeReportLayout layout)
    : CReportDialog(layout.templateId, parent, std::move(ctx), layout.view, layout.print,
                    layout.printerLabel, layout.printerEdit),
      m_layout(std::move(layout)) {}

// The two picker placeholders become date edits, which OnInitDialog later casts to. Null for any
// other id means this class supplies no widget for it.
QWidget* CRangeReportDlg::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != m_layout.from && item.id != m_layout.to) return nullptr;
    return new QDateEdit(parent);
}

QString CRangeReportDlg::Text(int id) const {
    auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id));
    return e ? e->text() : QString();
}

// The result is false every time, so a check can end in "passes || Refuse(...)": for "12a" in a
// digits field AllDigits fails, the message is shown and the whole expression is false.
bool CRangeReportDlg::Refuse(int control, const QString& text) {
    ShowMessageBox(text, BoxIcon::None);
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(control))) {
        e->setFocus();
        e->selectAll();
        // Refused while the field loses the focus, the edit's own handling
        // of that loss drops the selection afterwards: select again.
        QTimer::singleShot(0, e, [e] {
            if (e->hasFocus()) e->selectAll();
        });
    }
    return false;
}

bool CRangeReportDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* from = qobject_cast<QWidget*>(watched);
        QWidget* to = QApplication::focusWidget();
        const int id = from ? ControlIdOf(from) : 0;
        // Qt has already moved focusWidget() on when FocusOut arrives, so it names the widget
        // being entered. Only a move to another control of this dialog triggers a check: a switch
        // to another window, or to the message box that Refuse opens, does not, and neither does a
        // move to Cancel.
        if (from && to && to != from && isAncestorOf(to) && ControlIdOf(to) != m_layout.cancel &&
            id != 0) {
            const std::vector<int> fields = LeaveCheckedFields();
            // The result is not needed, since a failed check has itself put the focus back. The
            // event still goes on to the base class below.
            if (std::find(fields.begin(), fields.end(), id) != fields.end()) CheckField(id);
        }
    }
    return CReportDialog::eventFilter(watched, event);
}

bool CRangeReportDlg::OnInitDialog() {
    m_from = qobject_cast<QDateEdit*>(GetDlgItem(m_layout.from));
    m_to = qobject_cast<QDateEdit*>(GetDlgItem(m_layout.to));
    for (QDateEdit* d : {m_from.data(), m_to.data()}) {
        if (!d) continue;
        d->setDisplayFormat(QLatin1String(PickerFormat(CurrentDateFormat())));
        d->setCalendarPopup(true);
        // Both pickers start at today, which is also what gets sent while the "today" radio is
        // chosen.
        d->setDate(TodayDate());
    }
    CReportDialog::OnInitDialog();
    SetCheck(GetDlgItem(m_layout.detail0), true);
    SetCheck(GetDlgItem(m_layout.detailCheck), true);
    SetCheck(GetDlgItem(m_layout.allTypes), true);
    SetCheck(GetDlgItem(m_layout.someTypes), false);
    // Setting a radio from code sends no click, so the handler is called by hand. It reads both
    // type radios and must come after they are set.
    OnTypesClicked();
    SetCheck(GetDlgItem(m_layout.today), true);
    SetCheck(GetDlgItem(m_layout.range), false);
    Enable(m_from, false);
    Enable(m_to, false);
    // A dialog that names no fields here, such as the debit report, gets no filter and is checked
    // on OK alone.
    for (int id : LeaveCheckedFields())
        if (QWidget* w = GetDlgItem(id)) w->installEventFilter(this);
    return true;
}

void CRangeReportDlg::OnTypesClicked() {
    const bool all = Checked(GetDlgItem(m_layout.allTypes));
    const bool some = Checked(GetDlgItem(m_layout.someTypes));
    // With neither radio chosen the boxes are left as they are, instead of being cleared and
    // disabled.
    if (!all && !some) return;
    const QString preset = QLatin1String(m_layout.allTypesPreset);
    for (const auto& [id, letter] : m_layout.types) {
        QWidget* box = GetDlgItem(id);
        // With "all" the preset letters are ticked and the boxes locked: "YNEO" ticks Y, N, E and
        // O and leaves S empty. With "some" the boxes are cleared and opened for choosing.
        SetCheck(box, all && preset.contains(QLatin1Char(letter)));
        Enable(box, some);
    }
}

// Going back to "today" resets both pickers, because OnOK reads the dates from them whichever
// radio is chosen; a range picked earlier would otherwise still be sent.
void CRangeReportDlg::OnRangeClicked() {
    const bool today = Checked(GetDlgItem(m_layout.today));
    if (today)
        for (QDateEdit* d : {m_from.data(), m_to.data()})
            if (d) d->setDate(TodayDate());
    Enable(m_from, !today);
    Enable(m_to, !today);
}

bool CRangeReportDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked) {
        if (id == m_layout.allTypes || id == m_layout.someTypes) {
            OnTypesClicked();
            return true;
        }
        if (id == m_layout.today || id == m_layout.range) {
            OnRangeClicked();
            return true;
        }
        // OK and Cancel have ids given by the layout, so they are routed here. Other commands, the
        // view and print radios among them, go on to the base.
        if (id == m_layout.ok) {
            OnOK();
            return true;
        }
        if (id == m_layout.cancel) {
            OnCancel();
            return true;
        }
    }
    return CReportDialog::OnDialogCommand(id, code);
}

// Letters follow the order of the layout's table, not the order of clicking: ticking E and then Y
// gives "YE".
QString CRangeReportDlg::TypeLetters() const {
    QString letters;
    for (const auto& [id, letter] : m_layout.types)
        if (Checked(GetDlgItem(id))) letters += QLatin1Char(letter);
    return letters;
}

// Two boxes make four letters: both D, only the first N, only the second S, neither Y. The dialog
// opens with both set, so D is the default.
QString CRangeReportDlg::DetailLetter() const {
    const bool first = Checked(GetDlgItem(m_layout.detail0));
    const bool detail = Checked(GetDlgItem(m_layout.detailCheck));
    if (first) return detail ? QStringLiteral("D") : QStringLiteral("N");
    return detail ? QStringLiteral("S") : QStringLiteral("Y");
}

// CheckFilters comes before PrepareReport, which deletes the previous report file, so a refused
// filter leaves that file in place. FilterValues is called last, as it relies on the amounts
// CheckFilters stored.
void CRangeReportDlg::OnOK() {
    if (m_from && m_to && !CheckReportDateRange(m_from, m_to)) return;
    QString from, to;
    GetDateCtrlText(m_from, from);
    GetDateCtrlText(m_to, to);
    if (!CheckFilters()) return;
    if (!PrepareReport()) return;
    if (!RequireDates(from, to, m_from, m_to)) return;
    // The request goes by position: code, engine path, from, to, types and detail letter come
    // first, and the dialog's filters follow in a fixed order.
    QStringList values{ResString(m_layout.codeId), ReportEnginePath(m_ctx), from, to, TypeValue(),
                       DetailLetter()};
    values += FilterValues();
    SendReport(ReportRequestLine(values), ResString(m_layout.titleId));
}

// ---- the debit report

namespace {

// The values fill RangeReportLayout in the order of its declaration. Nearly all are plain ints, so
// a swapped pair would still compile and address the wrong control.
RangeReportLayout DebitLayout() {
    return {CDebitReportDlg::kTemplate, 6100, 6101, 10493, 10494, 10495, 10496, 6102, 6104,
            6113, 6114, 6115, 6118, 10025, 10224, 11328, 11396,
            {{6121, 'Y'}, {6122, 'N'}, {6123, 'E'}, {6124, 'O'}, {6125, 'S'}}, "YNEO"};
}

// The type table is in letter order, not id order: 6223 stands second so that its L follows Y.
RangeReportLayout CheckLayout() {
    return {CCheckReportDlg::kTemplate, 6206, 6207, 10497, 10498, 10499, 10500, 6216, 6219,
            6224, 6225, 6226, 6240, 10026, 10225, 11329, 11397,
            {{6218, 'Y'}, {6223, 'L'}, {6220, 'E'}, {6221, 'O'}, {6222, 'S'}}, "YLEO"};
}

}  // namespace

CDebitReportDlg::CDebitReportDlg(QWidget* parent, ReportContext ctx)
    : CRangeReportDlg(parent, std::move(ctx), DebitLayout()) {}

QString CDebitReportDlg::TypeValue() const {
    // All debit types are asked for as the one letter "S".
    if (Checked(GetDlgItem(m_layout.allTypes))) return QStringLiteral("S");
    return TypeLetters();
}

bool CDebitReportDlg::CheckFilters() {
    // Each parsed amount goes straight into its member for FilterValues. The loop stops at the
    // first refusal, so one message is shown at a time.
    for (auto [id, value] : {std::pair<int, double*>{IDC_AMOUNT1, &m_amount1}, {IDC_AMOUNT2, &m_amount2}})
        if (!ReadAmount(GetDlgItem(id), *value)) return Refuse(id, ResString(AmountMessage()));
    return true;
}

// An amount of 0 is sent as an empty value, the same as a blank field, and still takes its place
// in the request.
QStringList CDebitReportDlg::FilterValues() const {
    return {Text(IDC_TEXT1).trimmed(), Text(IDC_TEXT2).trimmed(),
            m_amount1 > 0 ? FormatAmount(m_amount1) : QString(),
            m_amount2 > 0 ? FormatAmount(m_amount2) : QString()};
}

// ---- the check report

CCheckReportDlg::CCheckReportDlg(QWidget* parent, ReportContext ctx)
    : CRangeReportDlg(parent, std::move(ctx), CheckLayout()) {}

// Each id here needs its own case in CheckField, since the default there accepts anything.
// CheckFilters has its own list, which must be extended too.
std::vector<int> CCheckReportDlg::LeaveCheckedFields() const {
    return {IDC_ACCOUNT, IDC_CHECKNO, IDC_TRANSIT, IDC_LICENSE, IDC_STATE, IDC_BIRTH, IDC_AMOUNT};
}

bool CCheckReportDlg::CheckField(int id) {
    switch (id) {
        case IDC_ACCOUNT:
        case IDC_CHECKNO:
        case IDC_TRANSIT:
            return AllDigits(Text(id).trimmed()) || Refuse(id, ResString(kMsgDigits));
        case IDC_LICENSE: {
            QString value;
            // Only the verdict of the reader counts; the value is dropped, and FilterValues takes
            // the text from the edit again.
            return Text(IDC_LICENSE).trimmed().isEmpty() ||
                   ReadAlphaNumCtrl(GetDlgItem(IDC_LICENSE), value) ||
                   Refuse(IDC_LICENSE, ResString(kMsgAlphaNum));
        }
        case IDC_STATE:
            return AllLetters(Text(IDC_STATE).trimmed()) ||
                   Refuse(IDC_STATE,
                          QStringLiteral("Invalid data!\nOnly alphabets are accepted in this field."));
        case IDC_BIRTH: {
            const QString birth = Text(IDC_BIRTH).trimmed();
            if (birth.isEmpty()) return true;
            // Two separate refusals: text that is no date gets a message matching the
            // application's date format, while a valid date that is not past gets its own message.
            if (!CheckDateText(birth, 3)) {
                const int format = CurrentDateFormat();
                return Refuse(IDC_BIRTH, ResString(format == 1 ? 14309 : (format == 2 ? 14315 : 14310)));
            }
            return CheckPastDateText(birth) || Refuse(IDC_BIRTH, ResString(kMsgNotPast));
        }
        case IDC_AMOUNT:
            // This check has a side effect: it stores m_amount, which FilterValues sends.
            return ReadAmount(GetDlgItem(IDC_AMOUNT), m_amount) ||
                   Refuse(IDC_AMOUNT, ResString(AmountMessage()));
        default:
            return true;
    }
}

bool CCheckReportDlg::CheckFilters() {
    // OK checks the fields in this order, as leaving each one does.
    for (int id : {IDC_ACCOUNT, IDC_CHECKNO, IDC_TRANSIT, IDC_LICENSE, IDC_STATE, IDC_BIRTH, IDC_AMOUNT})
        if (!CheckField(id)) return false;
    return true;
}

// The order is that of the request, not of the checks or the control ids. With the six common
// values the request has 15, blank ones included.
QStringList CCheckReportDlg::FilterValues() const {
    return {Text(IDC_TEXT1).trimmed(),
            Text(IDC_TEXT2).trimmed(),
            Text(IDC_LICENSE).trimmed(),
            Text(IDC_STATE).trimmed(),
            Text(IDC_BIRTH),
            Text(IDC_CHECKNO).trimmed(),
            Text(IDC_TRANSIT).trimmed(),
            Text(IDC_ACCOUNT).trimmed(),
            m_amount > 0 ? FormatAmount(m_amount) : QString()};
}

}  // namespace nvx
