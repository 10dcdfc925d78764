// CAmexAdd: the card addendum, four free lines of up to 40 characters and a
// 4-character code that an American Express charge may carry. In
// installment mode the values belong to the plan the installment panel
// edits; in entry mode the lines go into the view's line-item list
// (columns 12 to 15 of its one row), which is sent after the sale. The
// lines are filled from the top: a line after an empty one is refused.
#pragma once
#include <QString>

#include "app/dialog_base.h"

class QTreeWidget;

namespace nvx {

class CAddInstallments;

class CAmexAdd : public NXDialog {
    Q_OBJECT
  public:
    enum {
        IDC_LINE1 = 7150,
        IDC_LINE2 = 7151,
        IDC_LINE3 = 7152,
        IDC_LINE4 = 7153,
        IDC_CODE = 7158,
        IDC_ADDOK = 7161,
        IDC_ADDCLEAR = 7162,
        IDC_ADDCANCEL = 7160,
    };
    static constexpr int kTemplate = 5049;
    static constexpr int kFirstLineColumn = 12;

    // Installment mode: the values of the plan the panel edits.
    explicit CAmexAdd(CAddInstallments* panel);
    // Entry mode (any flag but 0) over the view's line-item list; flag 0 is
    // installment mode with the panel as owner.
    CAmexAdd(QWidget* owner, QTreeWidget* lineItems, int mode);

    QString m_strLine[4];
    QString m_strCode;

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;
    void OnOK() override;
    void OnCancel() override { BaseCancel(); }

  private:
    void ShowValues();
    void ReadValues();
    CAddInstallments* m_pPanel = nullptr;
    QTreeWidget* m_pLineItems = nullptr;
    bool m_bEntryMode = false;
};

}  // namespace nvx
