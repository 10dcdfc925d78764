/*
 * Builds the main window from a menu text resource, a tool bar and a status bar, and sends what
 * the clerk chooses to the command that runs it. Menu and tool-bar clicks and accelerator keys
 * meet in OnCommand, which tries the frame's command table and the form view; a stored password is
 * asked for on the way. The table also drives how items look: UpdateCommandUI asks its predicates
 * again after a command, before a menu drops and on timer ticks. PreCreateWindow and OnCreate
 * shape the frame, and the timers then do the periodic work through flags that other code sets.
 */
#include "mainwnd/main_frame.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTimerEvent>

#include "app/debug_file.h"
#include "app/dialog_template.h"
#include "app/hot_keys.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "dialogs/passwords.h"
#include "forms/response_window.h"
#include "mainwnd/bars.h"
#include "mainwnd/form_view.h"
#include "mainwnd/small_windows.h"

namespace nvx {

namespace {

constexpr int kFrameResource = 10;
constexpr unsigned kSmallScreenUnits = 0x100008;
constexpr int kMaxMenuDepth = 4;
constexpr int kSeparatorHelpKey = 10;

// The industry's name in the title.
int IndustryNameId(char industry) {
    // Several industry codes share one name, for example '2', 'D' and 'P' all give 12204. A code
    // not listed falls through to 13002, which is also what UpdateTitle gets from the '-' it
    // passes when there is no view.
    switch (industry) {
        case '2':
        case '3':
        case 'D':
        case 'M':
        case 'P':
            return StringId(12204);
        case 'A':
            return StringId(12206);
        case 'B':
            return StringId(12202);
        case 'C':
            return StringId(12210);
        case 'E':
        case 'Q':
        case 'R':
            return StringId(12200);
        case 'F':
            return StringId(12201);
        case 'H':
            return StringId(12203);
        case 'I':
            return StringId(12212);
        case 'L':
            return StringId(12208);
        case 'S':
            return StringId(12205);
        case 'T':
            return StringId(12209);
        case 'U':
            return StringId(12217);
        case 'X':
            return StringId(12207);
        case 'Y':
            return StringId(12218);
    }
    return StringId(13002);
}

// One line of the menu resource: a keyword, an optional id, an optional
// quoted text.
struct MenuLine {
    QString keyword;
    int id = 0;
    QString text;
};

// Splits one trimmed line into its parts. ITEM 57665 "E&xit" gives keyword ITEM, id 57665 and text
// E&xit; POPUP "&File" has no number, so id stays 0. False comes back for an id that is no number
// or lies outside 1 to 65535, and for a text without its closing quote.
bool ReadMenuLine(const QString& raw, MenuLine& out) {
    const QString t = raw.trimmed();
    const qsizetype space = t.indexOf(' ');
    out.keyword = space < 0 ? t : t.left(space);
    QString rest = space < 0 ? QString() : t.mid(space + 1).trimmed();
    if (!rest.isEmpty() && !rest.startsWith('"')) {
        const qsizetype s2 = rest.indexOf(' ');
        bool ok = false;
        out.id = (s2 < 0 ? rest : rest.left(s2)).toInt(&ok);
        if (!ok || out.id <= 0 || out.id > 0xFFFF) return false;
        rest = s2 < 0 ? QString() : rest.mid(s2 + 1).trimmed();
    }
    if (!rest.isEmpty()) {
        if (rest.size() < 2 || !rest.endsWith('"')) return false;
        // The resource spells a tab as backslash and t. The real tab matters later: Qt shows what
        // follows it as the shortcut, and CommandAllowed cuts the text there.
        out.text = rest.mid(1, rest.size() - 2).replace(QLatin1String("\\t"), QLatin1String("\t"));
    }
    return true;
}

}  // namespace

QString PlaceholderMerchant() { return QString(4, QChar(7)); }

CMainFrame::CMainFrame(CNVXgui32App* app) : QMainWindow(nullptr), m_pApp(app) {
    m_pPleaseWait = nullptr;
}

CMainFrame::~CMainFrame() {
    // The registrations are withdrawn only if they still point at this frame, so that a frame
    // registered later keeps its place.
    if (ActiveHelpOptions() == this) SetHelpOptions(nullptr);
    if (m_pApp && m_pApp->Frame() == this) m_pApp->SetFrameState(nullptr);
    // The card-server exchange reads this frame's settings.
    if (m_pApp) m_pApp->SetRemoteExchange(nullptr);
}

bool CMainFrame::PreCreateWindow() {
    // The window opens at the size its pages are laid out for, which is
    // also the least it can be made: smaller, Send, Clear or a field would
    // fall out of reach. Larger, the view gives the room to the page's
    // width and the lists below it.
    const QSize least = GetDialogBaseUnits() <= kSmallScreenUnits ? QSize(640, 480) : QSize(800, 560);
    // Derived from the size just chosen, so the flag and the minimum size cannot disagree.
    m_bSmallScreen = least.width() == 640 ? 1 : 0;
    setMinimumSize(least);
    resize(least);
    move(0, 0);
    // Qt hides a visible window when its flags change, so this belongs before the frame is shown.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    return true;
}

// A false return at the menu or the tool bar stops the rest, so the status bar, the accelerator
// table and the command table are then not set up. The commands come after the bars because some
// of them use the bar pointers without a check when they run.
bool CMainFrame::OnCreate() {
    if (!LoadMenu(kFrameResource)) return false;
    m_wndToolBar = new NVXToolbar(this);
    if (!m_wndToolBar->Create([this](int command) { OnCommand(command, 0); })) return false;
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    // The status bar gets a callback rather than the formats themselves, so a changed date or time
    // format is picked up the next time it asks.
    m_wndStatusBar = new NVXStatusBar(this, [this](QString& date, QString& time) {
        date = m_strDateFormat;
        time = m_strTimeFormat;
    });
    setStatusBar(m_wndStatusBar);
    m_accel = std::make_unique<CHotKeyTable>(kFrameResource);
    InstallFrameCommands();
    setWindowTitle(OwnString(10));
    return true;
}

// The stack holds the pop-ups still open: POPUP pushes one, END takes one off, and ITEM and
// SEPARATOR go to the innermost. An unknown keyword, a surplus END or a pop-up left open at the
// end makes the load fail. Blank lines and lines starting with # are skipped.
bool CMainFrame::LoadMenu(int id) {
    const QByteArray source = ReadBundleFile(QStringLiteral("menus"), QString::number(id) + ".txt");
    if (source.isEmpty()) return false;
    QMenuBar* bar = menuBar();
    QList<QMenu*> stack;
    for (const QString& raw : QString::fromUtf8(source).split('\n')) {
        const QString t = raw.trimmed();
        if (t.isEmpty() || t.startsWith('#')) continue;
        MenuLine line;
        if (!ReadMenuLine(t, line)) return false;
        if (line.keyword == QLatin1String("POPUP")) {
            // Checked before the push, so four nested pop-ups are accepted and a fifth is refused.
            if (stack.size() >= kMaxMenuDepth) return false;
            QMenu* m = stack.isEmpty() ? bar->addMenu(line.text) : stack.last()->addMenu(line.text);
            stack.append(m);
        } else if (line.keyword == QLatin1String("ITEM")) {
            // An item without an id could never run, since the triggered handler below ignores
            // anything that is not above 0.
            if (stack.isEmpty() || line.id == 0) return false;
            QAction* a = stack.last()->addAction(line.text);
            a->setData(line.id);
        } else if (line.keyword == QLatin1String("SEPARATOR")) {
            if (stack.isEmpty()) return false;
            stack.last()->addSeparator();
        } else if (line.keyword == QLatin1String("END")) {
            if (stack.isEmpty()) return false;
            stack.removeLast();
        } else {
            return false;
        }
    }
    if (!stack.isEmpty()) return false;
    // The menu bar reports triggered for the items of its menus, so one connection serves them
    // all; the id stored in the action says which command it was.
    connect(bar, &QMenuBar::triggered, this, [this](QAction* a) {
        bool ok = false;
        const int command = a->data().toInt(&ok);
        if (ok && command > 0) OnCommand(command, 0);
    });
    connect(bar, &QMenuBar::hovered, this, &CMainFrame::OnMenuSelect);
    for (QAction* top : bar->actions())
        if (QMenu* m = top->menu()) {
            // States are worked out again just before a top menu drops. UpdateCommandUI also walks
            // the nested pop-ups, so the top level is enough here.
            connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
            connect(m, &QMenu::hovered, this, &CMainFrame::OnMenuSelect);
        }
    return true;
}

QMenu* CMainFrame::SubMenu(int position) const {
    const QList<QAction*> tops = menuBar()->actions();
    return position >= 0 && position < tops.size() ? tops[position]->menu() : nullptr;
}

QStringList CMainFrame::MenuBarLabels() const {
    QStringList labels;
    for (QAction* a : menuBar()->actions()) labels.append(a->text().left(1024));
    return labels;
}

// Searches level by level through a queue, so of two items with the same id the one nearer the
// menu bar is found. Pop-ups are entered but are not matched themselves.
QAction* CMainFrame::FindMenuItem(int id) const {
    QList<QMenu*> pending;
    for (QAction* a : menuBar()->actions())
        if (a->menu()) pending.append(a->menu());
    while (!pending.isEmpty()) {
        QMenu* m = pending.takeFirst();
        for (QAction* a : m->actions()) {
            if (a->menu())
                pending.append(a->menu());
            else if (!a->isSeparator() && a->data().toInt() == id)
                return a;
        }
    }
    return nullptr;
}

void CMainFrame::OnMenuSelect(QAction* action) {
    if (!action) return;
    int key = kSeparatorHelpKey;
    if (action->isSeparator()) {
        key = kSeparatorHelpKey;
    } else if (action->menu() && action->parent() != menuBar()) {
        key = CResourceText(GetResourceModuleName()).MenuTextToCommand(action->text().left(1024));
    } else if (action->menu()) {
        key = static_cast<int>(menuBar()->actions().indexOf(action));
    } else {
        key = action->data().toInt();
    }
    ShowHelpForId(key);
}

// The entries capture the frame and look at m_pView when they are called, so the table can be
// filled before a view exists. SetCommand overwrites, so an installer called later replaces an
// earlier entry with the same id.
void CMainFrame::InstallFrameCommands() {
    for (int type = 0; type < 3; ++type) {
        SetCommand(31770 + type,
                   {[this, type] {
                        if (m_pView) m_pView->SelectPaymentType(type);
                    },
                    [this, type] { return m_pView && m_pView->m_pForms[type] != nullptr; },
                    [this, type] { return m_pView && m_pView->m_nPaymentType == type; }});
    }
    SetCommand(31937, {[this] {
                           CTipDlg tip(this, m_strStartDir);
                           tip.DoModal();
                       },
                       nullptr, nullptr});
    // Goes through closeEvent, so leaving by the menu saves the settings just as closing the
    // window does.
    SetCommand(57665, {[this] { close(); }, nullptr, nullptr});
    SetCommand(59392, {[this] { m_wndToolBar->setVisible(!m_wndToolBar->isVisible()); }, nullptr,
                       [this] { return m_wndToolBar->isVisible(); }});
    SetCommand(59393, {[this] { m_wndStatusBar->setVisible(!m_wndStatusBar->isVisible()); },
                       nullptr, [this] { return m_wndStatusBar->isVisible(); }});
    InstallCommandTable();
    InstallHelpCommands();
    InstallReceiptCommand();
}

// A key goes to the view's key table first (which guards its own commands
// and hands the frame's back through RunTableCommand); every other way in
// meets the password here, so a key never skips what a menu click asks.
bool CMainFrame::OnCommand(int id, int code) {
    if (m_pView && code == 1 && m_pView->OnCommand(id, code)) return true;
    // For a command in the table RunTableCommand does the asking, so the password check below is
    // reached only by commands that are the view's alone.
    if (m_commands.contains(id)) return RunTableCommand(id);
    // A refused password counts as handled: true tells the caller to look no further.
    if (!CommandAllowed(id)) return true;
    return m_pView && m_pView->OnCommand(id, code);
}

bool CMainFrame::RunTableCommand(int id) {
    auto it = m_commands.constFind(id);
    if (it == m_commands.cend()) return false;
    // A command that cannot run asks for no password.
    if (it->enabled && !it->enabled()) return true;
    if (!CommandAllowed(id)) return true;
    // A copy: the prompt's events or the command itself may change the table.
    const Command command = m_commands.value(id);
    // The prompt ran its own event loop, so the command may have become disabled meanwhile and is
    // tested again. If its entry was removed, value() gave an empty Command and nothing runs.
    if (command.run && (!command.enabled || command.enabled())) command.run();
    UpdateCommandUI();
    return true;
}

int CMainFrame::CommandAllowed(int id) {
    // Choosing the payment type already shown changes nothing, so it asks for nothing: with type 1
    // current, 31771 passes at once.
    if (id >= 31770 && id <= 31773 && m_pView && m_pView->m_nPaymentType == id - 31770) return 1;
    const QString stored = GetStoredPassword(PasswordSection(), QString::number(id));
    if (stored.isEmpty()) return 1;
    if (menuBar()->actions().isEmpty()) return 1;
    QString text;
    if (QAction* item = FindMenuItem(id)) {
        // The prompt shows the item's plain name. "&Void...\tCtrl+V" loses the tab and what
        // follows, then the dots, then the first ampersand, and leaves "Void".
        text = item->text();
        const qsizetype tab = text.indexOf('\t');
        if (tab >= 0) text.truncate(tab);
        const qsizetype dots = text.indexOf(QLatin1String("..."));
        if (dots >= 0) text.truncate(dots);
        const qsizetype amp = text.indexOf('&');
        if (amp >= 0) text.remove(amp, 1);
    }
    CEnterPasswordDlg dlg(this, stored, text);
    if (dlg.DoModal() == QDialog::Rejected) return 0;
    // Asks the next housekeeping tick to redraw the page on which the prompt stood.
    if (m_pView) m_pView->m_bActivated = 1;
    return 1;
}

// Gathers the tool-bar actions and the items of all menus, nested ones included, into one list, so
// a button and a menu item with the same id get the same state. Actions without a positive id are
// left as they are.
void CMainFrame::UpdateCommandUI() {
    QList<QAction*> actions = m_wndToolBar ? m_wndToolBar->actions() : QList<QAction*>();
    QList<QMenu*> pending;
    for (QAction* a : menuBar()->actions())
        if (a->menu()) pending.append(a->menu());
    while (!pending.isEmpty()) {
        QMenu* m = pending.takeFirst();
        for (QAction* a : m->actions()) {
            if (a->menu())
                pending.append(a->menu());
            else if (!a->isSeparator())
                actions.append(a);
        }
    }
    for (QAction* a : actions) {
        bool ok = false;
        const int id = a->data().toInt(&ok);
        if (!ok || id <= 0) continue;
        auto it = m_commands.constFind(id);
        if (it == m_commands.cend()) {
            a->setEnabled(false);
            continue;
        }
        a->setEnabled(!it->enabled || it->enabled());
        // A mark shows only on a checkable action, so that is set first. Setting the mark raises
        // toggled and not triggered, so the menu bar's handler does not run the command again.
        a->setCheckable(bool(it->checked));
        if (it->checked) a->setChecked(it->checked());
    }
}

bool CMainFrame::TranslateKey(QKeyEvent* event, bool execute) {
    return TranslateWithTable(m_accel.get(), event, execute,
                              [this](int command) { OnCommand(command, 1); });
}

// Replaces what the response panel holds. Without a view or its panel the text is dropped.
void CMainFrame::SetStatusText(const QString& text) {
    if (!m_pView || !m_pView->m_pResponse) return;
    m_pView->m_pResponse->ClearText();
    m_pView->m_pResponse->AddText(text);
}

void CMainFrame::SetStatusPane(const QString& text) {
    if (m_wndStatusBar) m_wndStatusBar->SetPaneWidthAndText(0, text);
}

void CMainFrame::UpdateModeIndicator() {
    if (m_pView) m_pView->UpdateModeIndicator();
}

void CMainFrame::SetFirstMerchantEntry(const QString& entry) {
    if (m_arrMerchants.isEmpty())
        m_arrMerchants.append(entry);
    else
        m_arrMerchants[0] = entry;
}

void CMainFrame::UpdateTitle() {
    QString header;
    if (m_pView)
        if (FoundTransaction* last = m_pView->GetLastTransaction()) header = last->texts[1];
    const char industry = m_pView ? m_pView->m_chIndustry : '-';
    setWindowTitle(OwnString(57344) + " - [ " + ResString(IndustryNameId(industry)) + " ] - " +
                   header);
}

// Repeated calls keep the one timer, since a running timer has an id other than 0.
void CMainFrame::StartHousekeeping() {
    if (m_nHousekeepingTimer == 0) m_nHousekeepingTimer = startTimer(1000);
}

// Qt numbers timers as it starts them; here those numbers are turned into the fixed ids OnTimer
// knows.
void CMainFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_nHousekeepingTimer) OnTimer(kTimerHousekeeping);
    if (m_nFollowUpTimer != 0 && event->timerId() == m_nFollowUpTimer) OnTimer(kTimerFollowUp);
    QMainWindow::timerEvent(event);
}

// The hourly check of waiting request files comes with the frame's engine
// requests; the tick redraws the entry page on request and shows or removes
// the please-wait box.
void CMainFrame::OnTimer(int id) {
    if (id == kTimerHousekeeping && m_pView && m_pView->m_bActivated) {
        // Cleared before the redraw, so one request gives one redraw; a request made afterwards
        // waits for the next tick.
        m_pView->m_bActivated = 0;
        if (QWidget* page = m_pView->GetCurrentTransactionDialog()) page->update();
        m_pView->update();
    }
    if (id == kTimerHousekeeping && m_pView) PostHourlyCheck();
    if (id == kTimerFollowUp) OnFollowUpReminder();
    // Showing goes before closing. With both flags set, this tick opens the box and the next one
    // removes it. The show flag is cleared even if Create fails, so a failed box is not tried
    // again every second.
    if (m_bShowPleaseWait) {
        m_pPleaseWait = std::make_unique<CPleaseWait>(this);
        if (m_pPleaseWait->Create()) {
            if (m_pView) m_pView->m_bActivated = 1;
            m_pPleaseWait->show();
            m_pPleaseWait->setEnabled(true);
        }
        m_bShowPleaseWait = 0;
    } else if (m_bClosePleaseWait) {
        m_pPleaseWait.reset();
        m_bClosePleaseWait = 0;
    }
    UpdateCommandUI();
}

// Saving happens here, ahead of the accept, and the close is never refused.
void CMainFrame::closeEvent(QCloseEvent* event) {
    SaveSettings();
    event->accept();
}

}  // namespace nvx
