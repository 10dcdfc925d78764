/*
 * Switches the main window from one merchant to another, from the pop-up menu, a direct command or
 * the switch dialog. The merchant list is the shared state: entry 0 is the current merchant and
 * the entries after it are the choices. A menu pick goes back through OnCommand to
 * SwitchToMerchant, which asks the engine first and touches the list only after its consent. Both
 * SwitchToMerchant and the dialog's command then save the table and end in AfterMerchantChanged,
 * which rebuilds the view or closes the window.
 */
#include "mainwnd/merchant_switch.h"

#include <QMenu>

#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/switch_merchant_dlg.h"

namespace nvx {

namespace {

constexpr int kFirstMerchantCommand = 300;
constexpr int kMerchantCommands = 10;
constexpr int kMerchantMenuCommand = 31932;
constexpr int kSwitchCommand = 31796;
// The menu opens this far above the view's top edge.
constexpr int kMenuLift = 5;

QString Quote(const QString& value) { return "\"" + value + "\""; }

}  // namespace

// The menu must come in empty, since the result is read from the whole menu: it is false too when
// entry 1 already has no name.
bool FillMerchantMenu(const CMainFrame& frame, QMenu& menu) {
    const QStringList& list = frame.m_arrMerchants;
    if (list.size() < 2 || frame.m_mapMerchantNames.size() < 2) return false;
    // Entry i carries command 300 + i - 1, so entry 1 is 300 and entry 10 is 309; an entry 11 is
    // not offered. Stopping at the first unnamed entry loses no named one after ValidateMerchants,
    // which puts the accepted merchants ahead of the refused.
    for (qsizetype i = 1; i <= kMerchantCommands && i < list.size(); ++i) {
        const QString number = list[i].left(4);
        // The engine names its merchants by the lower-case number.
        if (!frame.m_mapMerchantNames.contains(number.toLower())) break;
        QAction* item = menu.addAction(list[i].mid(4));
        item->setData(kFirstMerchantCommand + static_cast<int>(i) - 1);
    }
    return !menu.isEmpty();
}

void CMainFrame::ShowMerchantMenu() {
    QMenu menu(this);
    if (!FillMerchantMenu(*this, menu)) return;
    QPoint at(0, -kMenuLift);
    if (m_pView) at = m_pView->mapToGlobal(QPoint(0, -kMenuLift));
    m_pMerchantMenu = &menu;
    // A dismissed menu gives null, and then no command is sent. The pointer is cleared before the
    // command runs, so it never outlasts this local menu.
    QAction* chosen = menu.exec(at);
    m_pMerchantMenu = nullptr;
    if (chosen) OnCommand(chosen->data().toInt(), 0);
}

int CMainFrame::SwitchToMerchant(int index) {
    // Index 0 is the merchant already in use, so it is refused like an index past the end.
    if (index < 1 || index >= m_arrMerchants.size() || m_bInstallmentRun) return 0;
    if (!ConfirmDropReminders()) return 0;
    if (!CommandAllowed(kSwitchCommand)) return 0;
    // A copy, because the entry is still needed for its name while the list is reordered below.
    const QString entry = m_arrMerchants[index];
    const QString number = entry.left(4);
    QString rest;
    // A refused switch leaves the engine on the merchant it had, so the
    // list and the view stay as they are (the panel shows why).
    if (!SendEngineRequest(Quote(ResString(11326)) + "," + Quote(number), ResString(11404),
                           false, &rest))
        return 0;
    // The engine's answer supplies the name; a blank one keeps the name from the list.
    QString name = rest.trimmed();
    if (name.isEmpty()) name = entry.mid(4);
    m_strMerchantNumber = number;
    m_strMerchantName = name;
    // Moving the entry to the front keeps the others in order: choosing index 2 of A, B, C gives
    // C, A, B.
    m_arrMerchants.removeAt(index);
    m_arrMerchants.insert(0, number + name);
    SaveMerchantTable();
    AfterMerchantChanged();
    return 1;
}

// Cancelling leaves both the count and the timer as they were, and the caller gives up the switch.
bool CMainFrame::ConfirmDropReminders() {
    if (m_nTransmitReminders <= 0) return true;
    if (ShowMessageBox(ResString(14617), BoxIcon::Question, BoxButtons::OkCancel) != BoxOk)
        return false;
    m_nTransmitReminders = 0;
    if (m_nFollowUpTimer != 0) killTimer(m_nFollowUpTimer);
    m_nFollowUpTimer = 0;
    return true;
}

// A missing m_pApp counts as a failed query. The title, panel and schedule are renewed only after
// the new values have arrived.
void CMainFrame::AfterMerchantChanged() {
    if (m_pView) {
        m_pView->ClearEnginePaths();
        m_pView->ResumeEntry();
    }
    // The engine now works on another settings file; without its values
    // the program cannot go on. It ends with its settings saved, and comes
    // back in single-merchant mode.
    if (!m_pApp || !m_pApp->QuerySetupValues()) {
        LeaveMultiMerchantMode();
        close();
        return;
    }
    UpdateTitle();
    if (m_pView) {
        ResetInstallmentPanel(*m_pView, true);
        OpenInstallmentSchedule(*m_pView);
    }
    if (m_pApp->m_bStartCardServer) m_pApp->StartVaskoServer();
}

void CMainFrame::LeaveMultiMerchantMode() {
    m_bCarryPlansToMerchant = 0;
    if (m_pView) {
        ResetInstallmentPanel(*m_pView, false);
        CarryInstallmentPlans(*m_pView, false);
    }
    // The flag falls after the panel is reset and the plans are handled, but before the schedule
    // is opened again.
    m_bMultiMerchant = 0;
    if (m_pView) OpenInstallmentSchedule(*m_pView);
}

void InstallMerchantCommands(CMainFrame& frame) {
    CMainFrame* f = &frame;
    for (int i = 0; i < kMerchantCommands; ++i) {
        const int index = i + 1;
        frame.SetCommand(kFirstMerchantCommand + i,
                         {[f, index] { f->SwitchToMerchant(index); },
                          [f, index] {
                              // The size test must precede the list access: with three entries,
                              // command 302 means index 3 and stops here.
                              return f->m_bMultiMerchant && !f->m_bInstallmentRun &&
                                     index < f->m_arrMerchants.size() &&
                                     f->m_arrMerchants[index].left(4) != PlaceholderMerchant();
                          },
                          nullptr});
    }
    frame.SetCommand(kSwitchCommand,
                     {[f] {
                          if (!f->ConfirmDropReminders()) return;
                          CSwitchMerchDlg dlg(f, f, CSwitchMerchDlg::kSwitch);
                          if (dlg.DoModal() == QDialog::Accepted) {
                              f->SaveMerchantTable();
                              // The table is saved on every accepted dialog, but the view is
                              // renewed only if the dialog reports a switch.
                              if (dlg.SwitchResult()) f->AfterMerchantChanged();
                          }
                          if (f->m_pView) f->m_pView->m_bActivated = 1;
                      },
                      [f] { return f->m_bMultiMerchant != 0 && !f->m_bInstallmentRun; }, nullptr});
    frame.SetCommand(kMerchantMenuCommand,
                     {[f] { f->ShowMerchantMenu(); },
                      [f] { return f->m_bMultiMerchant != 0 && !f->m_bInstallmentRun; }, nullptr});
}

}  // namespace nvx
