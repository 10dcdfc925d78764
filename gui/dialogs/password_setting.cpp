/*
 * Checks and stores new passwords, and runs the page where the clerk picks what to protect. The
 * page's category index decides how an item is read: first the menus, then three payment types,
 * then the program start. GetStoredPassword turns the choice into a profile entry, and OnSet,
 * OnChange and OnRemove write under that entry and then call FollowStoredPassword to bring the
 * buttons up to date. The two password dialogs only collect and check text; the page does the
 * storing, through SetStoredPassword.
 */
#include "dialogs/password_setting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "dialogs/passwords.h"

namespace nvx {

namespace {

constexpr int kMaxPasswordLength = 15;
// Set-password dialog.
constexpr int kSelectTemplate = 5010;
constexpr int kSelectPassword = 5420;
constexpr int kSelectConfirm = 5421;
constexpr int kSelectOk = 10014;
constexpr int kSelectCancel = 10214;
// Change-password dialog.
constexpr int kChangeTemplate = 5011;
constexpr int kChangeNew = 5390;
constexpr int kChangeOld = 5391;
constexpr int kChangeConfirm = 5392;
constexpr int kChangeOk = 10015;
// The line that says how long OK rests after a wrong old password.
constexpr int kChangeHold = 5396;
constexpr int kChangeCancel = 10215;
// Passwords page.
constexpr int kPageTemplate = 5012;
constexpr int kPageSet = 5370;
constexpr int kPageChange = 5371;
constexpr int kPageRemove = 5372;
constexpr int kPageCaption = 5374;
constexpr int kPageCategory = 5375;
constexpr int kPageItem = 5376;
constexpr int kPageClose = 10033;
constexpr int kPaymentTypes = 3;
// The order must match the page's transaction lists: name i heads the category whose items come
// from m_transactions[i].
constexpr int kPaymentTypeNames[kPaymentTypes] = {13003, 13004, 13005};

// Commands that take no password: leaving the program, the editing keys,
// the bars, the offline switch and the passwords page itself.
constexpr int kUnprotected[] = {57665, 57643, 57635, 57634, 57637, 59392, 59393, 31832, 31803};

// Blanks around the text are dropped before any check, so a password of spaces counts as empty.
QString Edited(const NXDialog* dlg, int id) {
    return GetControlText(dlg->GetDlgItem(id), kMaxPasswordLength).trimmed();
}

// The message comes first, then the focus goes back to the edit at fault. With select set, the
// next key typed replaces the refused text; callers pass false when the edit was empty.
void Refuse(QWidget* edit, int message, bool select) {
    ShowMessageBox(ResString(message), BoxIcon::Exclamation);
    if (!edit) return;
    edit->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(edit); e && select) e->selectAll();
}

void LimitEdits(const NXDialog* dlg, std::initializer_list<int> ids) {
    for (int id : ids)
        if (auto* e = qobject_cast<QLineEdit*>(dlg->GetDlgItem(id))) {
            e->setMaxLength(kMaxPasswordLength);
            e->setEchoMode(QLineEdit::Password);
        }
}

// The new password and its confirmation; true when they make a password.
bool TakeNewPassword(const NXDialog* dlg, int passwordId, int confirmId, QString& out) {
    const QString password = Edited(dlg, passwordId);
    if (const int fault = NewPasswordFault(password)) {
        // 11591 is the answer for an empty password, where there is no text to select.
        Refuse(dlg->GetDlgItem(passwordId), fault, fault != 11591);
        return false;
    }
    const QString confirm = Edited(dlg, confirmId);
    if (confirm.isEmpty()) {
        Refuse(dlg->GetDlgItem(confirmId), 11592, false);
        return false;
    }
    if (confirm != password) {
        Refuse(dlg->GetDlgItem(confirmId), 11593, true);
        return false;
    }
    // Written only after all checks have passed, so a refused attempt leaves the caller's password
    // as it was.
    out = password;
    return true;
}

// A menu text as a name: before the keys, before the dots, without the
// first access marker.
QString CleanMenuText(QString text) {
    // For example "&Open...\tCtrl+O" loses the key text, then the dots, then the marker, and ends
    // as "Open".
    const qsizetype tab = text.indexOf('\t');
    if (tab >= 0) text.truncate(tab);
    const qsizetype dots = text.indexOf(QLatin1String("..."));
    if (dots >= 0) text.truncate(dots);
    const qsizetype amp = text.indexOf('&');
    if (amp >= 0) text.remove(amp, 1);
    return text;
}

// An action whose data is 0 or -1 is not offered, nor is a command in kUnprotected.
bool Protectable(int id) {
    if (id == 0 || id == -1) return false;
    for (int u : kUnprotected)
        if (u == id) return false;
    return true;
}

}  // namespace

// "abc1" gives 0, an empty text 11591, and "abc 1" gives 11597 for its space, as does any text of
// 16 characters.
int NewPasswordFault(const QString& password) {
    if (password.isEmpty()) return 11591;
    if (password.size() > kMaxPasswordLength) return 11597;
    // isLetterOrNumber also accepts letters and digits of other scripts, such as an accented e;
    // the limit of 0x7F leaves only A to Z, a to z and 0 to 9.
    for (QChar c : password)
        if (c.unicode() > 0x7F || !c.isLetterOrNumber()) return 11597;
    return 0;
}

CSelectPasswordDlg::CSelectPasswordDlg(QWidget* parent) : NXDialog(kSelectTemplate, parent, true) {}

bool CSelectPasswordDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    LimitEdits(this, {kSelectPassword, kSelectConfirm});
    return true;
}

// A refused entry does not reach BaseOK, so the dialog stays open for another try.
void CSelectPasswordDlg::OnOK() {
    if (TakeNewPassword(this, kSelectPassword, kSelectConfirm, m_strPassword)) BaseOK();
}

// OK and Cancel have ids of their own in this template, so their clicks are routed here to the
// usual handlers.
bool CSelectPasswordDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kSelectOk) {
        OnOK();
        return true;
    }
    if (code == kClicked && id == kSelectCancel) {
        OnCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

CChangePasswordDlg::CChangePasswordDlg(QWidget* parent, const QString& stored)
    : NXDialog(kChangeTemplate, parent, true), m_strStored(stored) {}

bool CChangePasswordDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    LimitEdits(this, {kChangeOld, kChangeNew, kChangeConfirm});
    if (QWidget* old = GetDlgItem(kChangeOld)) old->setFocus(Qt::OtherFocusReason);
    return true;
}

void CChangePasswordDlg::OnOK() {
    QWidget* ok = GetDlgItem(kChangeOk);
    // This must come before the old password is looked at: Enter can lead here while the OK button
    // rests, and a try made then must not be evaluated.
    if (SayPasswordTryHeld(ok, GetDlgItem(kChangeHold))) return;
    const QString old = Edited(this, kChangeOld);
    if (old.isEmpty()) {
        Refuse(GetDlgItem(kChangeOld), 11594, false);
        return;
    }
    // Only 0 means a wrong password. ComparePassword gives -1 when nothing is stored, but OnChange
    // does not open the dialog in that case.
    if (ComparePassword(m_strStored, old) == 0) {
        Refuse(GetDlgItem(kChangeOld), 11594, true);
        // The failure is counted before the hold is worked out, so the first wrong try already
        // passes 1.
        HoldPasswordTry(ok, ++m_nFailures, GetDlgItem(kChangeHold));
        return;
    }
    if (TakeNewPassword(this, kChangeNew, kChangeConfirm, m_strPassword)) BaseOK();
}

bool CChangePasswordDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kChangeOk) {
        OnOK();
        return true;
    }
    if (code == kClicked && id == kChangeCancel) {
        OnCancel();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

CPagePasswords::CPagePasswords(QWidget* parent, QMenuBar* menuBar,
                               std::array<QList<TransactionChoice>, 3> transactions)
    : NXDialog(kPageTemplate, parent, true),
      m_pMenuBar(menuBar),
      m_transactions(std::move(transactions)) {}

QComboBox* CPagePasswords::Combo(int id) const { return qobject_cast<QComboBox*>(GetDlgItem(id)); }

// This count is also where the payment types start in the category list. With 5 menus, categories
// 0 to 3 are menus, 4 to 6 payment types and 7 the program start. The max keeps an empty menu bar
// from giving -1.
int CPagePasswords::MenuCategories() const {
    if (!m_pMenuBar) return 0;
    // The last menu (help) takes no passwords.
    return std::max<int>(0, static_cast<int>(m_pMenuBar->actions().size()) - 1);
}

bool CPagePasswords::OnInitDialog() {
    NXDialog::OnInitDialog();
    QComboBox* category = Combo(kPageCategory);
    QComboBox* item = Combo(kPageItem);
    if (!category || !item) return true;
    const QList<QAction*> menus = m_pMenuBar ? m_pMenuBar->actions() : QList<QAction*>();
    for (int i = 0; i < MenuCategories(); ++i) {
        QString caption = menus[i]->text();
        const qsizetype amp = caption.indexOf('&');
        if (amp >= 0) caption.remove(amp, 1);
        category->addItem(ResString(11730) + caption);
    }
    for (int type = 0; type < kPaymentTypes; ++type)
        category->addItem(ResString(11740) + ResString(kPaymentTypeNames[type]));
    // The program start has to stay last: GetStoredPassword and FollowStoredPassword take every
    // index past the payment types for it.
    category->addItem(ResString(11738));
    category->setCurrentIndex(0);
    // The first fill is called by hand because the signals are connected only afterwards.
    // Connected earlier, adding the first category would already fill the items while the category
    // list was still growing.
    FillItemList();
    connect(category, &QComboBox::currentIndexChanged, this, [this] { FillItemList(); });
    connect(item, &QComboBox::currentIndexChanged, this, [this] { FollowStoredPassword(); });
    return true;
}

void CPagePasswords::FillItemList() {
    QComboBox* category = Combo(kPageCategory);
    QComboBox* item = Combo(kPageItem);
    if (!category || !item) return;
    // Clearing and adding items changes the current index, and each change would run
    // FollowStoredPassword on a half-filled list. The signals are held back, and the call at the
    // end does it once.
    const QSignalBlocker quiet(item);
    item->clear();
    const int i = category->currentIndex();
    const int menus = MenuCategories();
    QWidget* caption = GetDlgItem(kPageCaption);
    if (i >= 0 && i < menus) {
        SetControlText(caption, ResString(11737));
        item->setEnabled(true);
        QMenu* menu = m_pMenuBar->actions()[i]->menu();
        for (QAction* a : menu ? menu->actions() : QList<QAction*>()) {
            if (a->isSeparator()) continue;
            if (QMenu* sub = a->menu()) {
                // Submenus are followed one level down, and their items carry both names: "&Print"
                // with "&Daily...\tF5" becomes "Print :: Daily".
                for (QAction* s : sub->actions()) {
                    bool ok = false;
                    const int id = s->data().toInt(&ok);
                    // An action without a number in its data has no command to protect; toInt
                    // reports that through ok.
                    if (s->isSeparator() || !ok || !Protectable(id)) continue;
                    // The command id is kept as the item's data; GetStoredPassword turns it to
                    // text and uses it as the profile entry.
                    item->addItem(CleanMenuText(a->text()) + " :: " + CleanMenuText(s->text()), id);
                }
                continue;
            }
            bool ok = false;
            const int id = a->data().toInt(&ok);
            if (!ok || !Protectable(id)) continue;
            item->addItem(CleanMenuText(a->text()), id);
        }
    } else if (i >= menus && i < menus + kPaymentTypes) {
        SetControlText(caption, ResString(11736));
        item->setEnabled(true);
        // Here the data is the transaction code, which serves as the profile entry just as the
        // command id does for menu items.
        for (const TransactionChoice& t : m_transactions[i - menus])
            item->addItem(t.first, t.second);
    } else {
        // The program start has no items to choose from, so the list stays empty and disabled.
        SetControlText(caption, QString());
        item->setEnabled(false);
    }
    if (item->count() > 0) item->setCurrentIndex(0);
    FollowStoredPassword();
}

// An empty result has two meanings, told apart by entry: a filled entry is a choice without a
// password, an empty one means there is nothing to protect. Entry is cleared first so that the
// early returns leave it empty.
QString CPagePasswords::GetStoredPassword(QString* entry) const {
    if (entry) entry->clear();
    QComboBox* category = Combo(kPageCategory);
    QComboBox* item = Combo(kPageItem);
    if (!category || !item || category->currentIndex() < 0) return QString();
    const int i = category->currentIndex();
    const int menus = MenuCategories();
    QString name;
    if (i < menus + kPaymentTypes) {
        if (item->currentIndex() < 0) return QString();
        name = item->currentData().toString().trimmed();
    } else {
        name = QString::fromLatin1(kStartupEntry);
    }
    if (entry) *entry = name;
    if (name.isEmpty()) return QString();
    // The nvx:: is needed: inside the class the plain name finds this method, not the function
    // that reads the profile.
    return nvx::GetStoredPassword(SectionOf(name), name);
}

// The program start has a fixed section of its own, the one CheckStartupPassword reads; all other
// entries share PasswordSection().
QString CPagePasswords::SectionOf(const QString& entry) const {
    return entry == QLatin1String(kStartupEntry) ? QString::fromLatin1(kStartupSection)
                                                 : PasswordSection();
}

// An entry without a password allows only Set, one with a password only Change and Remove, and no
// entry disables all three.
void CPagePasswords::FollowStoredPassword() {
    QComboBox* category = Combo(kPageCategory);
    QComboBox* item = Combo(kPageItem);
    const bool startup = category && category->currentIndex() >= MenuCategories() + kPaymentTypes;
    bool set = false, change = false, remove = false;
    if ((item && item->count() > 0) || startup) {
        QString entry;
        const bool stored = !GetStoredPassword(&entry).isEmpty();
        if (!entry.isEmpty()) {
            set = !stored;
            change = remove = stored;
        }
    }
    for (const auto& [id, on] :
         {std::pair{kPageSet, set}, std::pair{kPageChange, change}, std::pair{kPageRemove, remove}})
        if (QWidget* b = GetDlgItem(id)) b->setEnabled(on);
}

void CPagePasswords::OnSet() {
    CSelectPasswordDlg dlg(this);
    if (dlg.DoModal() != IDOK) return;
    QString entry;
    GetStoredPassword(&entry);
    if (entry.isEmpty()) return;
    // False means no hash could be made and nothing was written, so the buttons stay as they are.
    if (!SetStoredPassword(SectionOf(entry), entry, dlg.Password())) return;
    FollowStoredPassword();
}

void CPagePasswords::OnChange() {
    QString entry;
    // The stored hash goes to the dialog, which checks the old password against it; without one
    // there is nothing to change.
    const QString stored = GetStoredPassword(&entry);
    if (stored.isEmpty() || entry.isEmpty()) return;
    CChangePasswordDlg dlg(this, stored);
    if (dlg.DoModal() != IDOK) return;
    SetStoredPassword(SectionOf(entry), entry, dlg.Password());
    FollowStoredPassword();
}

void CPagePasswords::OnRemove() {
    QString entry;
    const QString stored = GetStoredPassword(&entry);
    if (stored.isEmpty() || entry.isEmpty()) return;
    // Taking a password away needs the password: whoever may not run the
    // command may not unprotect it either.
    CEnterPasswordDlg dlg(this, stored, QString());
    if (dlg.DoModal() != IDOK) return;
    // An empty password clears the entry, which from then on counts as unprotected.
    SetStoredPassword(SectionOf(entry), entry, QString());
    FollowStoredPassword();
}

// There is nothing to save on closing, as Set, Change and Remove write to the profile at once.
void CPagePasswords::OnOK() { BaseOK(); }

bool CPagePasswords::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case kPageSet:
            OnSet();
            return true;
        case kPageChange:
            OnChange();
            return true;
        case kPageRemove:
            OnRemove();
            return true;
        case kPageClose:
            OnOK();
            return true;
        default:
            return NXDialog::OnDialogCommand(id, code);
    }
}

}  // namespace nvx
