// CCustomerSelection: the choice among the customers of customer.txt whose
// name or card account equals what the clerk typed, when more than one
// does. Every matching customer is a row (the account shown decoded); the
// chosen row comes back as a file line, account scrambled again.
#pragma once
#include <QString>

#include "app/dialog_base.h"

namespace nvx {

class CListCtrlEx;

class CCustomerSelection : public NXDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 5051;
    enum Control { kList = 7352, kCancelButton = 7354, kSelectButton = 7355 };

    // The customer file and the account and name searched for (compared
    // exactly, after trimming).
    CCustomerSelection(QWidget* parent, const QString& customerFile, const QString& searchAccount,
                       const QString& searchName);

    // After IDOK the chosen customer's line; empty after a cancel.
    QString m_strResult;

    CListCtrlEx* List() const { return m_pList; }

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void LoadMatches();
    void ChooseFocusedRow();

    QString m_strFile;
    QString m_strSearchAccount;
    QString m_strSearchName;
    CListCtrlEx* m_pList = nullptr;
};

}  // namespace nvx
