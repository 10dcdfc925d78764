// The merchants dialog (template 5013): the frame's merchant list, the
// merchants the engine accepted checked, merchants added (the engine must
// know each) and deleted; in modes 0 and 1 OK switches the engine to the
// chosen merchant, in mode 2 OK only stores the list.
#pragma once
#include <QStringList>

#include "app/dialog_base.h"

namespace nvx {

class CCheckList;
class CMainFrame;

// A merchant number typed and confirmed by the engine (template 5015).
class CAddMerchantDlg : public NXDialog {
    Q_OBJECT
  public:
    CAddMerchantDlg(QWidget* parent, CMainFrame* frame);
    QString Number() const { return m_strNumber; }
    QString Name() const { return m_strName; }
    // 1 when the engine knows the merchant; its name in name. The engine is
    // put back on the frame's current merchant afterwards: asking switches
    // it.
    int CheckMerchant(const QString& number, QString& name);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    CMainFrame* m_pFrame;
    QString m_strNumber;
    QString m_strName;
};

class CSwitchMerchDlg : public NXDialog {
    Q_OBJECT
  public:
    enum Mode { kSwitch = 0, kSetupSwitch = 1, kListOnly = 2 };
    CSwitchMerchDlg(QWidget* parent, CMainFrame* frame, int mode);
    // 1 once the engine took the switch.
    int SwitchResult() const { return m_nSwitchResult; }
    // The dialog's entries (number and name), in list order.
    QStringList Entries() const { return m_arrEntries; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;

  private:
    void OnSelChange();
    void OnAdd();
    void OnDelete();
    bool Valid(int row) const;

    CMainFrame* m_pFrame;
    int m_nMode;
    CCheckList* m_list = nullptr;
    QStringList m_arrEntries;
    int m_nSwitchResult = 0;
};

}  // namespace nvx
