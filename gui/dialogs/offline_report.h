// COfflineReportDlg: a report over the offline (batch) file, or over
// another batch file the clerk picks, on the screen or the report printer.
// Its opener chooses the title and the request code (the offline report
// and the offline group report).
#pragma once
#include "dialogs/report_dialogs.h"

namespace nvx {

class COfflineReportDlg : public CReportDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5056;
    enum {
        IDC_VIEW = 10414,
        IDC_PRINT = 10415,
        IDC_PRINTERLABEL = 10416,
        IDC_PRINTER = 10417,
        IDC_BROWSE = 10418,
        IDC_NOTE = 10419,
        IDC_OFFLINEFILE = 10420,
        IDC_OTHERFILE = 10421,
        IDC_FILELABEL = 10422,
        IDC_FILE = 10423,
        IDC_OK = 10424,
        IDC_CANCELREPORT = 10425,
    };
    // titleId and codeId 0 leave the title or the code empty (the dialog
    // then does not set itself up).
    COfflineReportDlg(QWidget* parent, ReportContext ctx, int titleId, int codeId);
    QString m_strTitle;
    QString m_strCode;
    QString m_strOtherFile;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    void OnSourceClicked();
    int m_nCodeId;
};

}  // namespace nvx
