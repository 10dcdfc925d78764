/*
 * Keeps passwords as libsodium hashes in the profile, checks typed ones against them and slows
 * down repeated wrong tries. CEnterPasswordDlg asks for one given hash, while CPasswordDlg guards
 * the program start and reads its hash itself. Both follow the same path: SayPasswordTryHeld
 * first, then the empty check, then ComparePassword, and on a mismatch HoldPasswordTry with a
 * growing count. The hold lives on the OK button, as its disabled state and a property with the
 * end time, so the prompts keep only their count of failures.
 */
#include "dialogs/passwords.h"

#include <sodium.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <algorithm>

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
// The line that says how long OK rests after a wrong try.
constexpr int kEnterHold = 5413;
constexpr int kLoginTemplate = 5035;
constexpr int kLoginEdit = 6820;
constexpr int kLoginOk = 10027;
constexpr int kLoginCancel = 10226;
constexpr int kLoginHold = 6822;

// sodium_init returns 0 the first time, 1 when already done and -1 on failure. The static keeps
// the first answer, so a failure lasts for the whole run.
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

// The rest grows by one step per failure until the maximum: 3 failures give 3 * kTryHoldStepMs, if
// that is below kMaxTryHoldMs. A negative count gives 0.
int PasswordTryHoldMs(int failures) {
    return std::min(kMaxTryHoldMs, std::max(0, failures) * kTryHoldStepMs);
}

namespace {

// When the resting button works again (a deadline of the steady clock).
constexpr const char* kHoldEndProperty = "nvxTryHoldEnd";

// Answers an Enter pressed in the prompt while its OK button rests: the
// line says how long it still rests. The edit the clerk types in hands the
// key on to its window, where this filter sits until it is deleted.
class TryHoldSign : public QObject {
  public:
    // The button is the parent, so the filter goes with it if the prompt closes before the hold
    // ends.
    TryHoldSign(QWidget* okButton, QWidget* note)
        : QObject(okButton), button_(okButton), note_(note) {
        if (QWidget* w = okButton->window()) w->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // True swallows the key while the button rests; otherwise the window gets it as usual.
        return SayPasswordTryHeld(button_, note_);
    }

  private:
    QPointer<QWidget> button_;
    QPointer<QWidget> note_;
};

}  // namespace

void HoldPasswordTry(QWidget* okButton, int failures, QWidget* note) {
    const int ms = PasswordTryHoldMs(failures);
    if (!okButton || ms <= 0) return;
    okButton->setEnabled(false);
    // The end is stored as an absolute time, so the time left can be worked out at any later
    // moment.
    okButton->setProperty(kHoldEndProperty, QDeadlineTimer(ms).deadline());
    auto* sign = new TryHoldSign(okButton, note);
    QPointer<QWidget> button(okButton);
    QPointer<QWidget> line(note);
    QPointer<QObject> filter(sign);
    // With the button as context the timer does not fire once the button is gone. The note and the
    // filter are held by QPointer, which turns null when they are deleted, and deleting null does
    // nothing.
    QTimer::singleShot(ms, okButton, [button, line, filter] {
        if (button) button->setEnabled(true);
        if (line) SetControlText(line, QString());
        delete filter.data();
    });
}

// The disabled state is itself the sign of a hold, so code that disables this button for another
// reason would make the prompt refuse tries too.
bool PasswordTryHeld(const QWidget* okButton) { return okButton && !okButton->isEnabled(); }

bool SayPasswordTryHeld(const QWidget* okButton, QWidget* note) {
    if (!PasswordTryHeld(okButton)) return false;
    QApplication::beep();
    const qint64 end = okButton->property(kHoldEndProperty).toLongLong();
    QDeadlineTimer deadline;
    deadline.setDeadline(end);
    const qint64 left = deadline.remainingTime();
    // Rounds up to whole seconds, so the line does not promise too little: 2300 ms gives 3299 /
    // 1000 = 3. The minimum of 1 covers a hold that is just running out.
    const int seconds = int(std::max<qint64>(1, (left + 999) / 1000));
    if (note) SetControlText(note, ResFormat(11598, seconds));
    return true;
}

QString PasswordSection() { return ResString(11620); }

QString GetStoredPassword(const QString& section, const QString& entry) {
    return GetProfileString(section, entry).trimmed();
}

// An empty result means failure. The salt is random and kept inside the text, so hashing one
// password twice gives two different strings; compare with ComparePassword, never by equality.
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
    // An empty hash must not be written, because an empty entry means no password is set.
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
    // Changes still in memory are written to the file before its permissions are set.
    profile.sync();
    QFile::setPermissions(profile.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Gives 1 for a match, 0 for a mismatch, -1 when nothing is stored and 2 when nothing was typed.
// The prompts refuse only on 0, so they check for empty input themselves. If libsodium cannot
// start, the answer is 0 and the password is refused.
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
    // Null and empty differ here: a null name, as OnRemove passes, changes the window title, an
    // empty one leaves the template's text, and any other is shown with its suffix.
    if (m_strName.isNull())
        setWindowTitle(ResString(11596));
    else if (!m_strName.trimmed().isEmpty())
        SetControlText(GetDlgItem(kEnterName), m_strName + ResString(11755));
    return true;
}

void CEnterPasswordDlg::OnOK() {
    if (SayPasswordTryHeld(GetDlgItem(kEnterOk), GetDlgItem(kEnterHold))) return;
    QWidget* edit = GetDlgItem(kEnterEdit);
    const QString typed = GetControlText(edit, kMaxPasswordLength).trimmed();
    if (typed.isEmpty()) {
        Refuse(edit, ResString(11591), BoxIcon::Exclamation, false);
        return;
    }
    if (!m_strStored.trimmed().isEmpty() && ComparePassword(m_strStored, typed) == 0) {
        Refuse(edit, ResString(11595), BoxIcon::Exclamation, true);
        HoldPasswordTry(GetDlgItem(kEnterOk), ++m_nFailures, GetDlgItem(kEnterHold));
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

// Must succeed before the dialog is run, since the constructor makes no controls. A second call
// returns at once, so controls and connections are not made twice.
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

// Overrides QDialog's slot, so the prompt closes as accepted only when the last line is reached;
// each early return leaves it open.
void CPasswordDlg::accept() {
    if (SayPasswordTryHeld(FindControl(this, kLoginOk), FindControl(this, kLoginHold))) return;
    QWidget* edit = FindControl(this, kLoginEdit);
    const QString typed = GetControlText(edit, kMaxPasswordLength).trimmed();
    if (typed.isEmpty()) {
        Refuse(edit, ResString(11591), BoxIcon::None, false);
        return;
    }
    // The stored value is read again: it may have changed while the prompt
    // was open.
    const QString stored = GetStoredPassword(kStartupSection, kStartupEntry);
    // If the password was removed in the meantime the answer is -1, not 0, and the prompt lets the
    // clerk in.
    if (ComparePassword(stored, typed) == 0) {
        Refuse(edit, ResString(11595), BoxIcon::None, true);
        HoldPasswordTry(FindControl(this, kLoginOk), ++m_nFailures, FindControl(this, kLoginHold));
        return;
    }
    QDialog::accept();
}

// Without a stored password no prompt is shown. A prompt that cannot be built counts as a failed
// check, the same as Cancel.
bool CheckStartupPassword() {
    if (GetStoredPassword(kStartupSection, kStartupEntry).isEmpty()) return true;
    CPasswordDlg dlg;
    if (!dlg.Build()) return false;
    return dlg.exec() == QDialog::Accepted;
}

}  // namespace nvx
