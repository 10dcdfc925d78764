/*
 * Lets the clerk choose between the offline file and another batch file, then hands the report run
 * a function that builds the request line. The state of the two source buttons is used twice:
 * OnSourceClicked enables the file controls by it, and OnOK reads it again to decide whether a
 * file name joins the request. Title and code are loaded in the constructor, and OnInitDialog
 * stops early when either is blank.
 */
#include "dialogs/offline_report.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kCodeGroupReport = 11321;
constexpr int kStrGroupNote = 14705;
constexpr int kStrBatchFilter = 14116;
constexpr int kPathLimit = 255;

// A missing control counts as not checked, since qobject_cast passes null through.
bool Checked(QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b && b->isChecked();
}

void SetCheck(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const bool exclusive = b->autoExclusive();
        // Qt does not let the checked button of an auto-exclusive group be unchecked directly, so
        // the rule is lifted for the change and then put back as it was.
        b->setAutoExclusive(false);
        b->setChecked(on);
        b->setAutoExclusive(exclusive);
    }
}

}  // namespace

COfflineReportDlg::COfflineReportDlg(QWidget* parent, ReportContext ctx, int titleId, int codeId)
    : CReportDialog(kTemplate, parent, std::move(ctx), IDC_VIEW, IDC_PRINT, IDC_PRINTERLABEL,
                    IDC_PRINTER),
      m_strTitle(titleId ? ResString(titleId) : QString()),
      m_strCode(codeId ? ResString(codeId) : QString()),
      m_nCodeId(codeId) {}

bool COfflineReportDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    m_strTitle = m_strTitle.trimmed();
    m_strCode = m_strCode.trimmed();
    // Trimming comes first, so a text of blanks counts as missing too. The CReportDialog setup and
    // the source buttons are reached only past this point.
    if (m_strTitle.isEmpty() || m_strCode.isEmpty()) return false;
    setWindowTitle(m_strTitle);
    CReportDialog::OnInitDialog();
    SetCheck(GetDlgItem(IDC_OFFLINEFILE), true);
    SetCheck(GetDlgItem(IDC_OTHERFILE), false);
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_FILE))) {
        e->setMaxLength(kPathLimit);
        e->setText(m_strOtherFile);
    }
    // The file controls must match the checks just set; with the offline file preselected they
    // start disabled.
    OnSourceClicked();
    if (m_nCodeId == kCodeGroupReport)
        if (auto* note = qobject_cast<QLabel*>(GetDlgItem(IDC_NOTE)))
            note->setText(ResString(kStrGroupNote));
    return true;
}

void COfflineReportDlg::OnSourceClicked() {
    const bool other = Checked(GetDlgItem(IDC_OTHERFILE));
    for (int id : {int(IDC_FILELABEL), int(IDC_FILE), int(IDC_BROWSE)})
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(other);
}

bool COfflineReportDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked) {
        switch (id) {
            case IDC_OFFLINEFILE:
            case IDC_OTHERFILE:
                OnSourceClicked();
                return true;
            case IDC_BROWSE: {
                const QString chosen = QFileDialog::getOpenFileName(
                    this, QString(), QStringLiteral("*.DAT"), ResString(kStrBatchFilter));
                // A cancelled file dialog returns an empty string; the path chosen or typed before
                // then stays.
                if (!chosen.isEmpty()) {
                    m_strOtherFile = chosen;
                    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_FILE)))
                        e->setText(chosen);
                }
                return true;
            }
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

void COfflineReportDlg::OnOK() {
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(IDC_FILE))) m_strOtherFile = e->text();
    const bool other = Checked(GetDlgItem(IDC_OTHERFILE));
    // The request is the code, the path handed in and, only for the other source, the trimmed file
    // name. With that edit blank the line has the same two values as for the offline file.
    RunReportRequest(m_strTitle, [this, other](const QString& path) {
        QStringList values{m_strCode, path};
        const QString file = m_strOtherFile.trimmed();
        if (other && !file.isEmpty()) values.append(file);
        return ReportRequestLine(values);
    });
}

}  // namespace nvx
