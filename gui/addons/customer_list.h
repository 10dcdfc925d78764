// The merchant's customer list (CCustomerdb) and the form of one customer
// (CCustomerdbEdit). The list shows every customer of customer.txt, adds,
// changes and deletes customers and, when the clerk says so at Done,
// writes the whole file again; the form checks a customer's values as the
// clerk leaves each field and again on saving.
#pragma once
#include <QString>
#include <QStringList>

#include "app/dialog_base.h"

namespace nvx {

class CListCtrlEx;

class CCustomerdb : public NXDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 5050;
    enum Control {
        kList = 7250,
        kDelete = 7251,
        kNew = 7252,
        kEdit = 7253,
        kDone = 7254,
        kOfferNew = 7255,
        kCancelButton = 10504,
    };

    // The customer file, the frame's option that offers to keep new
    // customers after a sale (check box 7255) and the credit processor
    // (its rules for a billing address).
    CCustomerdb(QWidget* parent, const QString& customerFile, int offerNewCustomers,
                char processor);
    char Processor() const { return m_chProcessor; }

    // The form's side: the customer being edited as a line (account not
    // scrambled), its fourteen values, and whether it is a change (1) or a
    // new customer (0).
    QString m_strCurrentLine;
    QStringList m_values;
    int m_bEditMode = 0;
    // 1 when no row of the list has the name and the account of the current
    // line.
    int IsNewCustomer() const;

    // After the dialog: the check box's value, and whether the list was
    // left unchanged.
    int m_bOfferNewCustomers = 0;
    int m_bUnchanged = 1;

    CListCtrlEx* List() const { return m_pList; }

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void LoadCustomerList();
    bool SaveCustomerFile();
    void AppendRow(const QStringList& values);
    void OnNewCustomer();
    void OnEditCustomer();
    void OnDeleteCustomers();
    void OnDone();
    void UpdateButtons();
    int RunForm();

    QString m_strFile;
    char m_chProcessor;
    CListCtrlEx* m_pList = nullptr;
};

class CCustomerdbEdit : public NXDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplateId = 5052;
    enum Control {
        kSave = 7336,
        kCancelButton = 7335,
        kClear = 7318,
        kReservedLabel = 7322,
    };
    // The edit of each value of a customer line, by position.
    static const int kValueControls[];

    explicit CCustomerdbEdit(CCustomerdb* parent);

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnOK() override;
    void OnCancel() override;

  private:
    // The check of the value in that edit as the clerk leaves it; false
    // when it failed (the message is on its way, the focus goes back).
    bool CheckOnLeave(int id);
    bool OnSave();
    QString Text(int id) const;
    void Refuse(int id, const QString& message);

    CCustomerdb* m_pParent;
};

}  // namespace nvx
