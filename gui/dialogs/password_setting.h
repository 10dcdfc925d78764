// The dialogs that set, change and remove the program's passwords, and the
// passwords page that picks what is protected: a command of the main
// window's menus, a transaction of a payment type, or the start of the
// program. Each password is stored as its hash (see passwords.h).
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <array>

#include "app/dialog_base.h"

class QComboBox;
class QMenuBar;

namespace nvx {

// A password is 1 to 15 letters and digits, case counts. Empty when the
// text is one; else the id of the message that refuses it.
int NewPasswordFault(const QString& password);

// A new password typed twice (template 5010). After IDOK Password() holds
// it; it is hashed where it is stored.
class CSelectPasswordDlg : public NXDialog {
    Q_OBJECT
  public:
    explicit CSelectPasswordDlg(QWidget* parent);
    QString Password() const { return m_strPassword; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    QString m_strPassword;
};

// A password changed (template 5011): the old one must match the stored
// hash before the new one, typed twice, is taken. A wrong old password
// holds the dialog back a while, longer with each wrong try.
class CChangePasswordDlg : public NXDialog {
    Q_OBJECT
  public:
    CChangePasswordDlg(QWidget* parent, const QString& stored);
    QString Password() const { return m_strPassword; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    QString m_strStored;
    QString m_strPassword;
    int m_nFailures = 0;
};

// One transaction a password can be put on: its name as its tab shows it
// and its code, the profile's entry.
using TransactionChoice = QPair<QString, QString>;

// The passwords page (template 5012). Categories: each menu of the menu
// bar but the last, then the transactions of the credit, debit and check
// payment types, then the start of the program; the items of the chosen
// category below; Set, Change and Remove follow whether the item has a
// password.
class CPagePasswords : public NXDialog {
    Q_OBJECT
  public:
    // menuBar: the main window's (null: no menu categories); transactions:
    // per payment type, those shown on its tabs.
    CPagePasswords(QWidget* parent, QMenuBar* menuBar,
                   std::array<QList<TransactionChoice>, 3> transactions);

    // The stored value for the chosen item (empty: none) and, when asked,
    // its profile entry (empty when the choice has none).
    QString GetStoredPassword(QString* entry = nullptr) const;
    void FillItemList();

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    int MenuCategories() const;
    QString SectionOf(const QString& entry) const;
    void FollowStoredPassword();
    void OnSet();
    void OnChange();
    void OnRemove();
    QComboBox* Combo(int id) const;

    QMenuBar* m_pMenuBar;
    std::array<QList<TransactionChoice>, 3> m_transactions;
};

}  // namespace nvx
