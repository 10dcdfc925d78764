// The transactions each payment type offers on its tabs (template 5065):
// ticked to be shown, moved up and down to set their order. On OK the
// frame's lists of shown transactions take the ticked ones in order; a
// payment type left without any ticked transaction is refused.
#pragma once
#include <QStringList>
#include <array>

#include "app/dialog_base.h"

namespace nvx {

class CCheckList;
class CMainFrame;
class XActionsArray;

class NVXSelectXactionDlg : public NXDialog {
    Q_OBJECT
  public:
    NVXSelectXactionDlg(CMainFrame* frame, XActionsArray* shown);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;

  private:
    void OnPaymentTypeChanged();
    void Move(int by);
    void OnSelectionChanged();
    // The shown type's working list from the check list; false when no
    // entry is ticked.
    bool TakeCheckList();

    CMainFrame* m_pFrame;
    XActionsArray* m_pShown;
    CCheckList* m_list = nullptr;
    // Per payment type: codes in their order, "*" behind a ticked one.
    std::array<QStringList, 3> m_work;
    int m_nShownType = -1;
    int m_nShownIndex = -1;
};

}  // namespace nvx
