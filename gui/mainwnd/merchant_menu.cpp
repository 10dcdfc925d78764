// The merchant pop-up menu: the clerk of a multi-merchant counter picks the
// merchant to work for from the keyboard (Ctrl+M) or the menu. Each item is
// the command that switches to that merchant.
#include <QMenu>

#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {
constexpr int kMerchantMenuCommand = 31932;
constexpr int kFirstSwitchCommand = 300;
constexpr int kMenuEntries = 10;
}  // namespace

void CMainFrame::InstallMerchantMenuCommand() {
    SetCommand(kMerchantMenuCommand,
               {[this] { ShowMerchantMenu(); }, [this] { return m_bMultiMerchant != 0; }, nullptr});
}

void CMainFrame::ShowMerchantMenu() {
    // A menu of one merchant offers no choice.
    if (m_arrMerchants.size() < 2) return;
    int named = 0;
    for (const QString& entry : m_arrMerchants)
        if (m_mapMerchantNames.contains(entry.left(4))) ++named;
    if (named < 2) return;

    QMenu menu(this);
    for (int i = 0; i < kMenuEntries && i < m_arrMerchants.size(); ++i) {
        const QString& entry = m_arrMerchants.at(i);
        // The list holds the merchants the engine named first; the first
        // one it did not name ends the menu.
        if (!m_mapMerchantNames.contains(entry.left(4))) break;
        QAction* item = menu.addAction(entry.mid(4));
        const int command = kFirstSwitchCommand + i;
        item->setData(command);
        connect(item, &QAction::triggered, this, [this, command] { OnCommand(command, 0); });
    }
    // At the view's left edge, just above its top.
    QPoint at(0, -5);
    QWidget* anchor = m_pView ? static_cast<QWidget*>(m_pView) : static_cast<QWidget*>(this);
    m_pMerchantMenu = &menu;
    menu.exec(anchor->mapToGlobal(at));
    m_pMerchantMenu = nullptr;
}

}  // namespace nvx
