#include "dialogs/passwords.h"

#include <sodium.h>

#include <algorithm>

#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kMaxPasswordLength = 15;
// Controls of the two prompts.
constexpr int kEnterEdit = 5410;
constexpr int kEnterName = 5411;
constexpr int kEnterOk = 10013;
constexpr int kEnterCancel = 10213;
constexpr int kLoginTemplate = 5035;
constexpr int kLoginEdit = 6820;
constexpr int kLoginOk = 10027;
constexpr int kLoginCancel = 10226;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Refuses the entry: the message, the focus back on the edit with its text
// selected.
void Refuse(QWidget* edit, const QString& text, BoxIcon icon, bool select) {
    ShowMessageBox(text, icon);
    if (!edit) return;
    edit->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(edit); e && select) e->selectAll();
}

}  // namespace

int PasswordTryHoldMs(int failures) {
    return std::min(kMaxTryHoldMs, std::max(0, failures) * kTryHoldStepMs);
}

void HoldPasswordTry(QWidget* okButton, int failures) {
    const int ms = PasswordTryHoldMs(failures);
    if (!okButton || ms <= 0) return;
    okButton->setEnabled(false);
    QPointer<QWidget> button(okButton);
    QTimer::singleShot(ms, okButton, [button] {
        if (button) button->setEnabled(true);
    });
}

bool PasswordTryHeld(const QWidget* okButton) { return okButton && !okButton->isEnabled(); }

QString PasswordSection() { return ResString(11620); }

QString GetStoredPassword(const QString& section, const QString& entry) {
    return GetProfileString(section, entry).trimmed();
}

QString HashPassword(const QString& password) {
    if (!SodiumReady()) return QString();
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool SetStoredPassword(const QString& section, const QString& entry, const QString& password) {
    if (password.isEmpty()) {
        WriteProfileString(section, entry, QString());
        return true;
    }
    const QString hash = HashPassword(password);
    if (hash.isEmpty()) return false;
    WriteProfileString(section, entry, hash);
    RestrictProfileToOwner();
    return true;
}

QString ProfileFilePath() {
    if (RegistryKey().isEmpty()) return QString();
    return QSettings(RegistryKey(), OwnString(57344)).fileName();
}

// The profile holding password hashes is for its owner's eyes only; a
// rewrite of the profile keeps the file's permissions.
void RestrictProfileToOwner() {
    if (RegistryKey().isEmpty()) return;
    QSettings profile(RegistryKey(), OwnString(57344));
    profile.sync();
    QFile::setPermissions(profile.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int ComparePassword(const QString& stored, const QString& typed) {
    const QString s = stored.trimmed();
    if (s.isEmpty()) return -1;
    if (typed.isEmpty()) return 2;
    if (!SodiumReady()) return 0;
    const QByteArray hash = s.toLatin1();
    const QByteArray plain = typed.toUtf8();
    // A stored value that is no hash of ours matches nothing.
    if (hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES)) return 0;
    char text[crypto_pwhash_STRBYTES] = {};
    std::copy(hash.begin(), hash.end(), text);
    return crypto_pwhash_str_verify(text, plain.constData(),
                                    static_cast<unsigned long long>(plain.size())) == 0
               ? 1
               : 0;
}

CEnterPasswordDlg::CEnterPasswordDlg(QWidget* parent, const QString& stored, const QString& name)
    : NXDialog(5009, parent, true), m_strStored(stored), m_strName(name) {}

bool CEnterPasswordDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(kEnterEdit)))
        e->setMaxLength(kMaxPasswordLength);
    if (m_strName.isNull())
        setWindowTitle(ResString(11596));
    else if (!m_strName.trimmed().isEmpty())
        SetControlText(GetDlgItem(kEnterName), m_strName + ResString(11755));
    return true;
}

void CEnterPasswordDlg::OnOK() {
    if (PasswordTryHeld(GetDlgItem(kEnterOk))) return;
    QWidget* edit = GetDlgItem(kEnterEdit);
    const QString typed = GetControlText(edit, kMaxPasswordLength).trimmed();
    if (typed.isEmpty()) {
        Refuse(edit, ResString(11591), BoxIcon::Exclamation, false);
        return;
    }
    if (!m_strStored.trimmed().isEmpty() && ComparePassword(m_strStored, typed) == 0) {
        Refuse(edit, ResString(11595), BoxIcon::Exclamation, true);
        HoldPasswordTry(GetDlgItem(kEnterOk), ++m_nFailures);
        return;
    }
    BaseOK();
}

bool CEnterPasswordDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kEnterOk) {
        OnOK();
        return true;
    }
    if (code == kClicked && id == kEnterCancel) {
        OnCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {}

bool CPasswordDlg::Build() {
    if (m_bBuilt) return true;
    DialogTemplate t;
    if (!LoadDialogTemplate(kLoginTemplate, t)) return false;
    CreateDialogControls(this, t);
    setWindowTitle(OwnString(57344));
    if (auto* e = qobject_cast<QLineEdit*>(FindControl(this, kLoginEdit))) {
        e->setMaxLength(kMaxPasswordLength);
        e->setFocus(Qt::OtherFocusReason);
    }
    if (auto* ok = qobject_cast<QPushButton*>(FindControl(this, kLoginOk)))
        connect(ok, &QPushButton::clicked, this, &CPasswordDlg::accept);
    if (auto* cancel = qobject_cast<QPushButton*>(FindControl(this, kLoginCancel)))
        connect(cancel, &QPushButton::clicked, this, &CPasswordDlg::reject);
    m_bBuilt = true;
    return true;
}

void CPasswordDlg::accept() {
    if (PasswordTryHeld(FindControl(this, kLoginOk))) return;
    QWidget* edit = FindControl(this, kLoginEdit);
    const QString typed = GetControlText(edit, kMaxPasswordLength).trimmed();
    if (typed.isEmpty()) {
        Refuse(edit, ResString(11591), BoxIcon::None, false);
        return;
    }
    // The stored value is read again: it may have changed while the prompt
    // was open.
    const QString stored = GetStoredPassword(kStartupSection, kStartupEntry);
    if (ComparePassword(stored, typed) == 0) {
        Refuse(edit, ResString(11595), BoxIcon::None, true);
        HoldPasswordTry(FindControl(this, kLoginOk), ++m_nFailures);
        return;
    }
    QDialog::accept();
}

bool CheckStartupPassword() {
    if (GetStoredPassword(kStartupSection, kStartupEntry).isEmpty()) return true;
    CPasswordDlg dlg;
    if (!dlg.Build()) return false;
    return dlg.exec() == QDialog::Accepted;
}

}  // namespace nvx
