// The two questions of the batch menu before the main frame sends its
// request: how the open batch is transmitted (CTransmitDlg) and whether it
// is settled now (CSettlementDlg). The frame builds and sends the requests.
#pragma once
#include <QString>
#include <functional>

#include "app/dialog_base.h"

namespace nvx {

class CTransmitDlg : public NXDialog {
    Q_OBJECT
  public:
    explicit CTransmitDlg(QWidget* owner);

    // "P" (the open batch), "R" (the rejected records) or "S" (two files).
    QString m_strMode = QStringLiteral("P");
    QString m_strFile1;
    QString m_strFile2;
    // 1 for the modes that need no files.
    int m_bNoFiles = 1;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    void OnModeClicked();
    void EnableFileControls(bool on);
};

class CSettlementDlg : public NXDialog {
    Q_OBJECT
  public:
    // The form sets the view holds decide which batch's report may be
    // asked for.
    CSettlementDlg(QWidget* owner, bool creditForms, bool debitForms);
    // Opens the report of the credit (true) or the debit batch; the report
    // button stays off without it.
    std::function<void(bool credit)> m_onReport;

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    bool m_bCredit;
    bool m_bDebit;
};

}  // namespace nvx
