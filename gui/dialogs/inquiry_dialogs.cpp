// The host inquiry dialogs.
#include "dialogs/inquiry_dialogs.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

constexpr int kMsgLength = 11451;
constexpr int kPromptCaption = 14719;

// A control that is missing or is no line edit reads as empty, so the length checks in the OnOK
// methods refuse it just like an edit left blank.
QString Text(const NXDialog* d, int id) {
    auto* e = qobject_cast<QLineEdit*>(d->GetDlgItem(id));
    return e ? e->text() : QString();
}

void Focus(const NXDialog* d, int id) {
    if (QWidget* w = d->GetDlgItem(id)) w->setFocus();
}

// This only caps what can be typed; a shorter entry still gets through, which is why the OnOK
// methods check the exact length themselves.
void Limit(const NXDialog* d, int id, int n) {
    if (auto* e = qobject_cast<QLineEdit*>(d->GetDlgItem(id))) e->setMaxLength(n);
}

// "%s must be %d characters long." with what and 2.
QString LengthMessage(const QString& what) {
    return ResString(kMsgLength).replace(QLatin1String("%s"), what).replace(QLatin1String("%d"),
                                                                              QLatin1String("2"));
}

}  // namespace

// Each value keeps its place on the line even when it is empty: Ct, 01, nothing and 05 give
// "Ct","01","","05". The loop takes copies, since remove() changes the string it works on.
QString InquiryLine(const QStringList& values) {
    QStringList quoted;
    // A quote would end the value early and shift the ones after it.
    for (QString v : values) quoted.append('"' + v.remove('"') + '"');
    return quoted.join(',');
}

// ---- the diagnostic test and value prompt

CDiagTestDlg::CDiagTestDlg(QWidget* owner, int mode, InquirySender send)
    : NXDialog(kTemplate, owner, true), m_nMode(mode), m_send(std::move(send)) {}

bool CDiagTestDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    Limit(this, IDC_VALUE, 2);
    Limit(this, IDC_FIRST, 2);
    // As a prompt the dialog asks for one value only, so the first edit and its label are hidden
    // and also disabled.
    if (m_nMode == 1) {
        setWindowTitle(ResString(kPromptCaption));
        for (int id : {IDC_FIRST, IDC_FIRST_LABEL})
            if (QWidget* w = GetDlgItem(id)) {
                w->hide();
                w->setEnabled(false);
            }
    }
    return true;
}

// Only the second value is checked; the first may be empty or a single character. Both are put in
// the members before the check, and in mode 1 they are the whole result, as nothing is sent.
void CDiagTestDlg::OnOK() {
    m_strFirst = Text(this, IDC_FIRST).trimmed();
    m_strSecond = Text(this, IDC_VALUE).trimmed();
    if (m_strSecond.size() != 2) {
        QString label;
        if (auto* l = qobject_cast<QLabel*>(GetDlgItem(IDC_VALUE_LABEL))) label = l->text();
        // The label doubles as the field's name in the message, so its access marker has to go:
        // "&Value" is shown as "Value".
        const int amp = label.indexOf('&');
        if (amp >= 0) label.remove(amp, 1);
        ShowMessageBox(LengthMessage(label), BoxIcon::Exclamation);
        Focus(this, IDC_VALUE);
        return;
    }
    const QString title = windowTitle();
    NXDialog::OnOK();
    // The second value goes ahead of the first: with 12 in the first edit and 34 in the second the
    // line is "Ce","34","12".
    if (m_nMode == 0 && m_send)
        m_send(InquiryLine({QStringLiteral("Ce"), m_strSecond, m_strFirst}), title);
}

// ---- the chain totals

NVXWellsChainTotalsDlg::NVXWellsChainTotalsDlg(QWidget* owner, bool toolTips, InquirySender send)
    : NXDialog(kTemplate, owner, true), m_bToolTips(toolTips), m_send(std::move(send)) {}

bool NVXWellsChainTotalsDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    Limit(this, IDC_LEVEL, 2);
    Limit(this, IDC_SEQUENCE, 3);
    Limit(this, IDC_SELECTION, 2);
    if (m_bToolTips) {
        const std::pair<int, const char*> tips[] = {{1, "Ok"},
                                                    {2, "Cancel"},
                                                    {IDC_LEVEL, "Total Level"},
                                                    {IDC_SEQUENCE, "Sequence#"},
                                                    {IDC_SELECTION, "Enter Selection"}};
        for (const auto& [id, tip] : tips)
            if (QWidget* w = GetDlgItem(id)) w->setToolTip(QLatin1String(tip));
    }
    return true;
}

// Level and selection must have exactly two characters, and the level is checked first, so one
// message shows at a time. The sequence is not checked and goes out as typed, an empty one as "".
void NVXWellsChainTotalsDlg::OnOK() {
    const QString level = Text(this, IDC_LEVEL).trimmed();
    const QString sequence = Text(this, IDC_SEQUENCE).trimmed();
    const QString selection = Text(this, IDC_SELECTION).trimmed();
    if (level.size() != 2) {
        ShowMessageBox(LengthMessage(QStringLiteral("This")));
        Focus(this, IDC_LEVEL);
        return;
    }
    if (selection.size() != 2) {
        ShowMessageBox(LengthMessage(QStringLiteral("This")));
        Focus(this, IDC_SELECTION);
        return;
    }
    const QString title = windowTitle();
    NXDialog::OnOK();
    // Calling an empty std::function throws, so a dialog opened without a sender just ends.
    if (m_send) m_send(InquiryLine({QStringLiteral("Ct"), level, sequence, selection}), title);
}

// ---- the totals of one day

NVXEfsTotalsDlg::NVXEfsTotalsDlg(QWidget* owner, InquirySender send)
    : NXDialog(kTemplate, owner, true), m_send(std::move(send)) {}

// Call this before the dialog is set up: OnInitDialog puts m_strTitle in the window title, and
// OnOK later picks the shape of the request by m_strCode.
void NVXEfsTotalsDlg::SetTotalsType(int stringId) {
    m_strTitle = ResString(stringId);
    if (stringId == 14749) m_strCode = QStringLiteral("Ci");
    else if (stringId == 14750) m_strCode = QStringLiteral("Ct");
    else m_strCode.clear();
}

QWidget* NVXEfsTotalsDlg::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != IDC_DATE) return nullptr;
    return new QDateEdit(parent);
}

bool NVXEfsTotalsDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    m_date = qobject_cast<QDateEdit*>(GetDlgItem(IDC_DATE));
    if (m_date) {
        // Format 1 puts the day first, 2 the year, anything else the month: 7 March 2024 shows as
        // 07-03-2024, 2024-03-07 or 03-07-2024.
        const int format = CurrentDateFormat();
        m_date->setDisplayFormat(format == 1   ? QStringLiteral("dd-MM-yyyy")
                                 : format == 2 ? QStringLiteral("yyyy-MM-dd")
                                               : QStringLiteral("MM-dd-yyyy"));
        m_date->setCalendarPopup(true);
        m_date->setDate(TodayDate());
    }
    setWindowTitle(m_strTitle);
    return true;
}

void NVXEfsTotalsDlg::OnOK() {
    GetDateCtrlText(m_date, m_strDate);
    NXDialog::OnOK();
    // "Ci" carries four values, the last two empty, and "Ct" just the code and the date. Without a
    // code the dialog still ends with OK but sends nothing.
    QStringList values{m_strCode, m_strDate};
    if (m_strCode == QLatin1String("Ci")) values << QString() << QString();
    else if (m_strCode != QLatin1String("Ct")) return;
    if (m_send) m_send(InquiryLine(values), m_strTitle);
}

}  // namespace nvx
