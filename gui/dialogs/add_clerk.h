// CAddClerkDlg: a clerk's name for the clerk list, added (the adding flag
// set) or edited from the name given. OK leaves the trimmed name.
#pragma once
#include <QString>

#include "app/dialog_base.h"

namespace nvx {

class CAddClerkDlg : public NXDialog {
    Q_OBJECT
  public:
    enum { IDC_NAME = 5621, IDC_OK = 10001, IDC_CANCEL = 10206 };
    CAddClerkDlg(QWidget* parent, int adding, const QString& name = QString());
    QString m_strName;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    int m_bAdding;
};

}  // namespace nvx
