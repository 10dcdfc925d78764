// Passwords of the program: on a menu command (by its command id), on a
// transaction (by its code) and on the start of the program, kept in the
// profile (commands and transactions in the section named by string 11620,
// the start-up password in section "init", entry "data1").
//
// Only the program checks these passwords, so it keeps no way back to them:
// each is stored as a salted slow hash (libsodium's crypto_pwhash, in its
// self-describing text form), and checking hashes the typed text again.
// Passwords that the engine or a file format needs in their own form are not
// kept here.
#pragma once
#include <QDialog>
#include <QString>

#include "app/dialog_base.h"

namespace nvx {

// The profile places of the passwords.
QString PasswordSection();
constexpr const char* kStartupSection = "init";
constexpr const char* kStartupEntry = "data1";

// The stored value of a password, trimmed; empty when none is set.
QString GetStoredPassword(const QString& section, const QString& entry);
// Stores a password (1 to 15 letters and digits, case counts) as its hash;
// an empty password removes the entry. false when hashing failed (nothing
// is stored then).
bool SetStoredPassword(const QString& section, const QString& entry, const QString& password);

// The profile's file, and its permissions cut to its owner's.
QString ProfileFilePath();
void RestrictProfileToOwner();

// The hash text of a password; empty when hashing failed.
QString HashPassword(const QString& password);
// -1 when nothing is stored, 2 when the typed text is empty, 1 when it is
// the stored password, 0 otherwise. Every check accepts any result but 0.
int ComparePassword(const QString& stored, const QString& typed);

// After a wrong password the prompt's OK button rests a while, a second
// longer with each wrong try (at most kMaxTryHoldMs), so that passwords
// cannot be tried at the speed of a program.
constexpr int kTryHoldStepMs = 1000;
constexpr int kMaxTryHoldMs = 10000;
int PasswordTryHoldMs(int failures);
// While the button rests, an Enter pressed in its window is answered on
// the prompt's line note (with the seconds left, and a beep), not dropped
// without a sign; the line is emptied when the button works again.
void HoldPasswordTry(QWidget* okButton, int failures, QWidget* note = nullptr);
// True while the button rests.
bool PasswordTryHeld(const QWidget* okButton);
// Says on the note line how long the button still rests; false when it
// does not rest.
bool SayPasswordTryHeld(const QWidget* okButton, QWidget* note);

// The password prompt of a protected command or transaction (template
// 5009). Accepted when the password was right or nothing is stored;
// rejected when the clerk gave up. There is no limit on the tries.
class CEnterPasswordDlg : public NXDialog {
    Q_OBJECT
  public:
    // stored: the stored value (may be empty); name: what is protected
    // (empty: none given).
    CEnterPasswordDlg(QWidget* parent, const QString& stored, const QString& name);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    QString m_strStored;
    QString m_strName;
    int m_nFailures = 0;
};

// The start-up log-in (template 5035), captioned with the program's name.
class CPasswordDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CPasswordDlg(QWidget* parent = nullptr);
    // Builds the dialog from its template; false when the bundle lacks it.
    bool Build();

  public slots:
    void accept() override;

  private:
    bool m_bBuilt = false;
    int m_nFailures = 0;
};

// True when the program may start: no start-up password is set, or the
// log-in was answered with it. The profile key must be set.
bool CheckStartupPassword();

}  // namespace nvx
