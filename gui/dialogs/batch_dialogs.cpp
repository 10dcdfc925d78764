/*
 * Asks the clerk how to transmit a batch and whether to settle it, and leaves the answers to the
 * caller. In CTransmitDlg each click on a mode button updates m_strMode and turns the file
 * controls on or off, and OnOK then gathers the file names and checks them when the files mode is
 * chosen. CSettlementDlg offers the credit and debit choices its constructor flags allow, and
 * passes the one chosen to m_onReport. Both dialogs receive their button clicks through
 * OnDialogCommand.
 */
#include "dialogs/batch_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>

#include "app/message_box.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kTransmitTemplate = 5030;
constexpr int kSettlementTemplate = 5031;

constexpr int kModeOpenBatch = 5881;
constexpr int kModeRejected = 10506;
constexpr int kModeFiles = 5882;
constexpr int kFile1 = 5883;
constexpr int kFile2 = 5884;
constexpr int kBrowse1 = 5885;
constexpr int kBrowse2 = 5886;
constexpr int kFileLabel1 = 5888;
constexpr int kFileLabel2 = 5889;
constexpr int kTransmitOk = 10012;
constexpr int kTransmitCancel = 10203;

constexpr int kCreditRadio = 5910;
constexpr int kDebitRadio = 5913;
constexpr int kReportButton = 5912;
constexpr int kSettleButton = 10016;
constexpr int kSettleCancel = 10204;

bool IsChecked(QWidget* w) {
    auto* r = qobject_cast<QRadioButton*>(w);
    return r && r->isChecked();
}

// An exclusive radio button that is checked ignores setChecked(false), so exclusivity is lifted
// around the change. While it is off, checking one button does not clear its neighbours, which is
// why callers set every button of the group themselves.
void SetChecked(QWidget* w, bool on) {
    if (auto* r = qobject_cast<QRadioButton*>(w)) {
        r->setAutoExclusive(false);
        r->setChecked(on);
        r->setAutoExclusive(true);
    }
}

QString EditText(QWidget* w) {
    auto* e = qobject_cast<QLineEdit*>(w);
    return e ? e->text() : QString();
}

}  // namespace

CTransmitDlg::CTransmitDlg(QWidget* owner) : NXDialog(kTransmitTemplate, owner, true) {}

bool CTransmitDlg::OnInitDialog() {
    SetChecked(GetDlgItem(kModeOpenBatch), true);
    SetChecked(GetDlgItem(kModeRejected), false);
    SetChecked(GetDlgItem(kModeFiles), false);
    // Each opening starts again at "P", whatever mode the caller had set, while file names given
    // beforehand are kept and shown.
    m_strMode = QStringLiteral("P");
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(kFile1))) e->setText(m_strFile1);
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(kFile2))) e->setText(m_strFile2);
    EnableFileControls(false);
    return true;
}

void CTransmitDlg::EnableFileControls(bool on) {
    for (int id : {kFile1, kFile2, kBrowse1, kBrowse2, kFileLabel1, kFileLabel2})
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
}

void CTransmitDlg::OnModeClicked() {
    if (IsChecked(GetDlgItem(kModeOpenBatch))) {
        m_strMode = QStringLiteral("P");
        EnableFileControls(false);
    } else if (IsChecked(GetDlgItem(kModeRejected))) {
        m_strMode = QStringLiteral("R");
        EnableFileControls(false);
    } else {
        // This branch also takes the case where no button is checked.
        m_strMode = QStringLiteral("S");
        EnableFileControls(true);
    }
}

bool CTransmitDlg::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case kModeOpenBatch:
        case kModeRejected:
        case kModeFiles:
            OnModeClicked();
            return true;
        case kBrowse1:
        case kBrowse2: {
            const QString chosen = QFileDialog::getOpenFileName(
                this, QString(), QStringLiteral("*.DAT"), ResString(14116), nullptr,
                QFileDialog::DontResolveSymlinks);
            // Cancelling the file dialog leaves the name already in the edit.
            if (chosen.isEmpty()) return true;
            if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id == kBrowse1 ? kFile1 : kFile2)))
                e->setText(chosen);
            return true;
        }
        case kTransmitOk:
            OnOK();
            return true;
        case kTransmitCancel:
            OnCancel();
            return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

void CTransmitDlg::OnOK() {
    // The names are copied in every mode, but only the files mode trims and checks them; a caller
    // should go by m_bNoFiles before using them.
    m_strFile1 = EditText(GetDlgItem(kFile1));
    m_strFile2 = EditText(GetDlgItem(kFile2));
    if (IsChecked(GetDlgItem(kModeFiles))) {
        m_strMode = QStringLiteral("S");
        m_bNoFiles = 0;
        m_strFile1 = QDir::cleanPath(m_strFile1.trimmed());
        m_strFile2 = QDir::cleanPath(m_strFile2.trimmed());
        // cleanPath turns a path that cancels itself out, such as "a/..", into ".", which names a
        // folder and so counts as no file. File 1 is checked first, so with both missing the clerk
        // is asked for that one.
        if (m_strFile1.isEmpty() || m_strFile1 == QLatin1String(".")) {
            ShowMessageBox(ResString(14005), BoxIcon::Exclamation);
            if (QWidget* w = GetDlgItem(kFile1)) w->setFocus();
            return;
        }
        if (m_strFile2.isEmpty() || m_strFile2 == QLatin1String(".")) {
            ShowMessageBox(ResString(14006), BoxIcon::Exclamation);
            if (QWidget* w = GetDlgItem(kFile2)) w->setFocus();
            return;
        }
    } else {
        // m_strMode already holds "P" or "R" here, set by OnInitDialog or by the last mode click.
        m_bNoFiles = 1;
    }
    BaseOK();
}

CSettlementDlg::CSettlementDlg(QWidget* owner, bool creditForms, bool debitForms)
    : NXDialog(kSettlementTemplate, owner, true), m_bCredit(creditForms), m_bDebit(debitForms) {}

bool CSettlementDlg::OnInitDialog() {
    QWidget* credit = GetDlgItem(kCreditRadio);
    QWidget* debit = GetDlgItem(kDebitRadio);
    SetChecked(credit, m_bCredit);
    // Credit wins when both flags are set; debit is preselected only when it stands alone. With
    // neither flag, nothing is checked and both buttons are disabled.
    SetChecked(debit, !m_bCredit && m_bDebit);
    if (credit) credit->setEnabled(m_bCredit);
    if (debit) debit->setEnabled(m_bDebit);
    // m_onReport is tested here, so it must be set before the dialog initialises or the report
    // button stays disabled.
    if (QWidget* report = GetDlgItem(kReportButton))
        report->setEnabled(m_onReport && (m_bCredit || m_bDebit));
    return true;
}

bool CSettlementDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kSettleButton) {
        // Settling does not read the radio buttons: they choose only which report is opened.
        BaseOK();
        return true;
    }
    if (code == kClicked && id == kReportButton) {
        // False stands for debit, and the dialog is not ended here, so a report can be opened
        // before the clerk decides to settle.
        if (m_onReport) m_onReport(IsChecked(GetDlgItem(kCreditRadio)));
        return true;
    }
    if (code == kClicked && id == kSettleCancel) {
        BaseCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

}  // namespace nvx
