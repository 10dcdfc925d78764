/*
 * Routes keys to hot key tables and runs the dialogs, property pages and sheets that answer them.
 * An application-wide event filter sees each key press, RouteKey decides whether the focused
 * control keeps it, and otherwise the translators from the receiving widget upward are asked in
 * turn. A matched key runs its handler or becomes a command for OnCommand, which button clicks and
 * typed text also reach through connected signals. Template controls are built once, and Create
 * and DoModal build them before OnInitDialog and the tool tips, which come after in that order.
 */
#include "app/dialog_base.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/focus_ring.h"
#include "app/hot_keys.h"
#include "app/resources.h"
#include "app/tool_tips.h"
#include "app/view_link.h"

namespace nvx {

namespace {

// The entry pages and the view's panels translate with the current payment
// tab's table; every other dialog with the view's own table.
bool UsesTabTable(int templateId) {
    return (templateId >= 3000 && templateId <= 3199) || (templateId >= 5020 && templateId <= 5023);
}

constexpr int kFirstForwardedCommand = 30000;

// The notification codes that tell the view a control was used.
bool NotifiesView(int code) {
    return code == 0 || code == 0x20 || code == 0x100 || code == 0x300 || code == 0x400 ||
           code == 0x601;
}

bool IsArrowOrPagingKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
           key == Qt::Key_PageDown;
}

bool InComboBox(const QWidget* w) { return w && IsWindowOfClass(w->parentWidget(), "ComboBox"); }

bool IsAncestorOrSelf(const QObject* ancestor, const QObject* w) {
    for (const QObject* o = w; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

// Offers the key to every translator from the widget up; true when one took it.
bool OfferKey(QWidget* start, QKeyEvent* event, bool execute) {
    // The innermost translator is asked first, so a page gets the key before the sheet around it.
    // A dialog's own translator is still asked before the walk ends there.
    for (QWidget* w = start; w; w = w->parentWidget()) {
        if (auto* t = dynamic_cast<KeyTranslator*>(w))
            if (t->TranslateKey(event, execute)) return true;
        // A modal dialog is the end of the road: its keys never reach the
        // windows behind it.
        if (w->isWindow() && qobject_cast<QDialog*>(w)) break;
    }
    return false;
}

}  // namespace

// With execute false this only tells whether the table holds the key and runs nothing. Otherwise a
// handler that came with the match goes before deliver; a matched key counts as taken even when
// neither is given.
bool TranslateWithTable(const CHotKeyTable* table, QKeyEvent* event, bool execute,
                        const std::function<void(int command)>& deliver) {
    if (!table || !table->GetHandle()) return false;
    HotKeyHandler handler = nullptr;
    const ACCEL* a = table->Match(event, &handler);
    if (!a) return false;
    if (!execute) return true;
    const int command = a->cmd;
    if (handler)
        handler(static_cast<uint16_t>(command));
    else if (deliver)
        deliver(command);
    return true;
}

// Pass leaves the key to the focused control, Base offers it to the hot key tables. In a plain
// edit control Up gives Base and Home gives Pass; in the edit part of a combo box both give Pass.
// Return in a list box gives Base.
KeyRoute RouteKey(const QKeyEvent* event, const QWidget* focus) {
    if (!focus) return KeyRoute::Base;
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        return IsTabControl(focus) ? KeyRoute::Base : KeyRoute::Pass;
    if (IsArrowOrPagingKey(key) || key == Qt::Key_Home || key == Qt::Key_End) {
        if (IsListViewControl(focus) || IsComboBoxControl(focus) || IsListBoxControl(focus))
            return KeyRoute::Pass;
        if (IsEditControl(focus)) {
            if (key == Qt::Key_Home || key == Qt::Key_End) return KeyRoute::Pass;
            if (InComboBox(focus)) return KeyRoute::Pass;
        }
        return KeyRoute::Base;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (IsComboBoxControl(focus)) return KeyRoute::Pass;
        if (IsEditControl(focus) && InComboBox(focus)) return KeyRoute::Pass;
    }
    return KeyRoute::Base;
}

void CentreOnOwner(QWidget* window) {
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (owner) window->move(owner->geometry().center() - window->rect().center());
    const QScreen* screen = owner ? owner->screen() : window->screen();
    if (!screen) return;
    // A window's position and frame include its title bar and borders.
    const QRect area = screen->availableGeometry();
    // Right and bottom are corrected before left and top, so a window larger than the screen ends
    // with its top left corner visible. With an area from 0 to 1023 and a frame 1200 wide, the
    // first step puts the left edge at -176 and the third brings it to 0.
    QRect wanted = window->frameGeometry();
    if (wanted.right() > area.right()) wanted.moveRight(area.right());
    if (wanted.bottom() > area.bottom()) wanted.moveBottom(area.bottom());
    if (wanted.left() < area.left()) wanted.moveLeft(area.left());
    if (wanted.top() < area.top()) wanted.moveTop(area.top());
    window->move(wanted.topLeft());
}

// The application object owns the router. A call before that object exists does nothing and can be
// repeated later; once a router is installed, further calls change nothing.
void KeyRouter::Install() {
    static KeyRouter* router = nullptr;
    if (router || !qApp) return;
    router = new KeyRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

// Qt sends ShortcutOverride before the KeyPress. The first pass only probes the tables and accepts
// the event, which keeps Qt from using the key as a shortcut; the command runs on the KeyPress.
bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key claimed further down needs nothing more from here.
    if (type == QEvent::ShortcutOverride && event->isAccepted()) return false;
    QWidget* focus = QApplication::focusWidget();
    // A key the focus widget ignores travels on to its parents and comes by here again. Judging by
    // the focus widget keeps a key that was passed to an edit control from being taken at its
    // parent; a receiver outside that chain is judged by itself.
    if (!focus || !IsAncestorOrSelf(w, focus)) focus = w;
    if (RouteKey(key, focus) == KeyRoute::Pass) return false;
    const bool execute = type == QEvent::KeyPress;
    if (!OfferKey(w, key, execute)) return false;
    event->accept();
    return true;
}

NXDialog::NXDialog(int templateId, QWidget* parent, bool modal)
    : QDialog(parent), m_nTemplateId(templateId), m_bModal(modal) {}

NXDialog::NXDialog(QWidget* parent) : QDialog(parent) {}

QWidget* NXDialog::GetDlgItem(int id) const { return FindControl(const_cast<NXDialog*>(this), id); }

QWidget* NXDialog::CreateControl(const DlgItem&, QWidget*) { return nullptr; }

// Controls without an id are left alone. textEdited fires for typing but not for setText, so text
// set by the program raises no kChange.
void NXDialog::WireControl(QWidget* w) {
    const int id = ControlIdOf(w);
    if (id == 0) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, kClicked); });
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        connect(e, &QLineEdit::textEdited, this, [this, id] { OnCommand(id, kChange); });
}

// Runs once; a failed template load leaves m_bBuilt clear, so a later call tries again. Template
// ids 3000 to 3199, and 0 or below, load no template, and only children that exist by now get
// wired.
bool NXDialog::BuildControls() {
    if (m_bBuilt) return true;
    if (m_nTemplateId > 0 && !(m_nTemplateId >= 3000 && m_nTemplateId <= 3199)) {
        DialogTemplate t;
        if (!LoadDialogTemplate(m_nTemplateId, t)) return false;
        // A panel lies inside its parent's window.
        if (t.child && parentWidget()) setWindowFlags(Qt::Widget);
        CreateDialogControls(this, t, [this](const DlgItem& item, QWidget* parent) {
            return CreateControl(item, parent);
        });
    }
    for (QWidget* w : findChildren<QWidget*>()) WireControl(w);
    m_bBuilt = true;
    return true;
}

// BuildControls reads m_nTemplateId, so the new id is set first and put back on failure. Controls
// already built are not replaced, but OnInitDialog runs again.
bool NXDialog::Create(int templateId, QWidget* parent) {
    const int oldId = m_nTemplateId;
    m_nTemplateId = templateId;
    // The flags are passed on because setParent with a parent alone would turn the dialog into a
    // plain child widget.
    if (parent && parent != parentWidget()) setParent(parent, windowFlags());
    if (!BuildControls()) {
        m_nTemplateId = oldId;
        return false;
    }
    m_bModal = false;
    OnInitDialog();
    CreateDialogToolTips(m_pToolTip, this);
    return true;
}

int NXDialog::DoModal() {
    m_bModal = true;
    ShowHelpForId(kEmptyHelpKey);
    if (!BuildControls()) return -1;
    OnInitDialog();
    CreateDialogToolTips(m_pToolTip, this);
    return exec();
}

bool NXDialog::OnInitDialog() { return true; }

void NXDialog::OnOK() { BaseOK(); }

void NXDialog::OnCancel() { BaseCancel(); }

// A click or accelerator with id 30000 or above goes to the view and, if that declines, to
// OnDialogCommand; id 29999 goes there directly.
bool NXDialog::OnCommand(int id, int code) {
    if (NotifiesView(code)) NotifyViewOfControl(GetDlgItem(id));
    if ((code == kClicked || code == kAccelerator) && id >= kFirstForwardedCommand &&
        ForwardAcceleratorToView(id, code))
        return true;
    return OnDialogCommand(id, code);
}

bool NXDialog::OnDialogCommand(int id, int code) {
    if (code != kClicked) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool NXDialog::TranslateKey(QKeyEvent* event, bool execute) {
    const CHotKeyTable* table =
        UsesTabTable(m_nTemplateId) ? GetViewHotKeyTable(-1) : GetViewDefaultHotKeyTable();
    return TranslateWithTable(table, event, execute,
                              [this](int command) { OnCommand(command, kAccelerator); });
}

NXPropertyPage::NXPropertyPage(int templateId, int captionId, bool modal, QWidget* parent)
    : QWidget(parent), m_nTemplateId(templateId), m_bModal(modal) {
    if (captionId > 0) setWindowTitle(ResString(captionId));
}

int NXPropertyPage::AcceleratorTableFor(int templateId) {
    switch (templateId) {
        case 5007:
            return 13;
        case 5014:
            return 12;
        case 5024:
            return 14;
        default:
            return 11;
    }
}

// Gives the control that an accelerator moves the focus to: 32940 gives 5723. A command outside
// the map is returned as it is and so serves as the control id.
int NXPropertyPage::AcceleratorTarget(int command) {
    struct Map {
        int command;
        int control;
    };
    static constexpr Map kMap[] = {{32940, 5723}, {32941, 5724}, {32942, 5721}, {32943, 5720},
                                   {32950, 5833}, {32951, 5832}, {32960, 5272}};
    for (const Map& m : kMap)
        if (m.command == command) return m.control;
    return command;
}

void NXPropertyPage::FocusAcceleratorTarget(QWidget* page, int command) {
    QWidget* control = FindControl(page, AcceleratorTarget(command));
    if (control && control->isEnabled()) control->setFocus(Qt::ShortcutFocusReason);
}

bool NXPropertyPage::OnInitDialog() { return true; }

void NXPropertyPage::CreateToolTips() { CreateDialogToolTips(m_pToolTip, this); }

bool NXPropertyPage::BuildControls() {
    if (m_bBuilt) return true;
    DialogTemplate t;
    if (!LoadDialogTemplate(m_nTemplateId, t)) return false;
    CreateDialogControls(this, t);
    // The page keeps the size of its template within the sheet's tabs.
    setMinimumSize(size());
    m_strCaption = t.caption;
    for (QWidget* w : findChildren<QWidget*>()) {
        const int id = ControlIdOf(w);
        if (id == 0) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            connect(b, &QAbstractButton::clicked, this,
                    [this, id] { OnCommand(id, NXDialog::kClicked); });
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textEdited, this,
                    [this, id] { OnCommand(id, NXDialog::kChange); });
    }
    m_bBuilt = true;
    return true;
}

QWidget* NXPropertyPage::GetDlgItem(int id) const {
    return FindControl(const_cast<NXPropertyPage*>(this), id);
}

// An accelerator moves the focus and does not click the control; it counts as handled even when
// the control is missing or disabled.
bool NXPropertyPage::OnCommand(int id, int code) {
    if (code != NXDialog::kAccelerator) return OnPageCommand(id, code);
    FocusAcceleratorTarget(this, id);
    return true;
}

bool NXPropertyPage::TranslateKey(QKeyEvent* event, bool execute) {
    // The table is read anew for every key, as the page's owner may change
    // the bundle's tables between keys.
    CHotKeyTable table(AcceleratorTableFor(m_nTemplateId));
    return TranslateWithTable(&table, event, execute,
                              [this](int command) { OnCommand(command, NXDialog::kAccelerator); });
}

NXPropertySheet::NXPropertySheet(const QString& caption, QWidget* parent, int firstPage)
    : QDialog(parent), m_pages(new QTabWidget(this)), m_nFirstPage(firstPage) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), NXDialog::IDOK);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), NXDialog::IDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &NXPropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NXPropertySheet::reject);
    layout->addWidget(buttons);
    connect(m_pages, &QTabWidget::currentChanged, this, &NXPropertySheet::OnTabChanged);
}

// A page may refuse the change, and OnTabChanged then switches back within setCurrentIndex, so the
// index is read again to learn the outcome.
bool NXPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= m_pages->count()) return false;
    m_pages->setCurrentIndex(index);
    return m_pages->currentIndex() == index;
}

// The tab has already changed when this runs. The old page is asked first, and only if it agrees
// is the new one asked. Going from tab 0 to 2 with a refusal puts tab 0 back and leaves m_nActive
// at 0.
void NXPropertySheet::OnTabChanged(int index) {
    if (m_bReverting || m_nActive < 0) {
        m_nActive = index;
        return;
    }
    auto* old = qobject_cast<NXPropertyPage*>(m_pages->widget(m_nActive));
    auto* now = qobject_cast<NXPropertyPage*>(m_pages->widget(index));
    if ((old && !old->OnKillActive()) || (now && !now->OnSetActive())) {
        // The page that refused keeps the sheet; its own message said why.
        m_bReverting = true;
        // This raises currentChanged again; m_bReverting makes that nested call return without
        // asking the pages once more.
        m_pages->setCurrentIndex(m_nActive);
        m_bReverting = false;
        return;
    }
    m_nActive = index;
}

// Only the current page is asked, as a page left earlier was asked on leaving. OnOK then runs for
// the pages in tab order, so it must cope with a page that was never shown.
void NXPropertySheet::accept() {
    if (NXPropertyPage* page = GetActivePage(); page && !page->OnKillActive()) return;
    for (int i = 0; i < m_pages->count(); ++i)
        if (auto* p = qobject_cast<NXPropertyPage*>(m_pages->widget(i))) p->OnOK();
    QDialog::accept();
}

void NXPropertySheet::AddPage(NXPropertyPage* page, const QString& title) {
    m_pages->addTab(page, title);
}

NXPropertyPage* NXPropertySheet::GetActivePage() const {
    return qobject_cast<NXPropertyPage*>(m_pages->currentWidget());
}

int NXPropertySheet::DoModal() {
    ShowHelpForId(kEmptyHelpKey);
    // A negative m_nActive makes OnTabChanged only record the index, so choosing the first page
    // calls no page before OnInitDialog has run for all.
    m_nActive = -1;
    if (m_nFirstPage >= 0 && m_nFirstPage < m_pages->count())
        m_pages->setCurrentIndex(m_nFirstPage);
    for (int i = 0; i < m_pages->count(); ++i)
        if (auto* p = qobject_cast<NXPropertyPage*>(m_pages->widget(i))) {
            p->OnInitDialog();
            p->CreateToolTips();
        }
    m_nActive = m_pages->currentIndex();
    if (auto* p = GetActivePage()) p->OnSetActive();
    return exec();
}

// Commands go to the active page's OnCommand. The table is named by the low 16 bits of the
// template id, while the page's own comes from AcceleratorTableFor.
bool NXPropertySheet::TranslateKey(QKeyEvent* event, bool execute) {
    NXPropertyPage* page = GetActivePage();
    if (!page) return false;
    // The sheet tries the table named by the page's template, after the
    // page's own table had its turn.
    CHotKeyTable table(page->TemplateId() & 0xFFFF);
    return TranslateWithTable(&table, event, execute, [page](int command) {
        page->OnCommand(command, NXDialog::kAccelerator);
    });
}

}  // namespace nvx
