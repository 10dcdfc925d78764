// The frame's command table: for each command it handles, what runs and
// when it is enabled and checked. The rules are evaluated whenever a menu
// opens and on each tick that refreshes the tool bar (UpdateCommandUI).
// A command whose dialog the program does not have yet has no entry, so it
// stays disabled.
#include <QListWidget>

#include "mainwnd/batch_maintenance.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/line_item_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/merchant_configuration.h"
#include "mainwnd/merchant_switch.h"
#include "mainwnd/setup_hosting.h"
#include "mainwnd/inquiry_commands.h"
#include "mainwnd/report_hosting.h"
#include "mainwnd/report_printing.h"
#include "mainwnd/search_hosting.h"

namespace nvx {

namespace {

bool OnBatchPage(int page) { return page >= 0 && page <= 2; }

}  // namespace

void CMainFrame::InstallCommandTable() {
    InstallRequestCommands();
    auto page = [this] { return m_pView ? m_pView->m_nPaymentType : CNVXgui32View::kNone; };
    auto forms = [this](int type) { return m_pView && m_pView->m_pForms[type] != nullptr; };
    auto credit = [this] { return m_pView ? m_pView->m_chCreditProcessor : '-'; };
    auto debit = [this] { return m_pView ? m_pView->m_chDebitProcessor : '-'; };
    auto enable = [this](int id, std::function<bool()> rule) {
        auto it = m_commands.find(id);
        if (it != m_commands.end()) it->enabled = std::move(rule);
    };

    // The installments page lives beside the credit forms.
    SetCommand(31773, {[this] {
                           if (m_pView) m_pView->SelectPaymentType(CNVXgui32View::kInstallments);
                       },
                       [forms] { return forms(0); },
                       [forms, page] { return forms(0) && page() == 3; }});
    // Stores the schedule list in its file now (the clerk's safeguard
    // before a long run), with the date format in force.
    SetCommand(31914, {[this] {
                           if (m_pView) ResetInstallmentPanel(*m_pView, true);
                       },
                       [this, page] { return m_pView && m_pView->m_bShipEnabled && page() >= 0; },
                       nullptr});
    for (int type = 0; type < 3; ++type)
        if (auto it = m_commands.find(31770 + type); it != m_commands.end())
            it->checked = [forms, page, type] { return forms(type) && page() == type; };

    SetCommand(31832, {[this] {
                           m_bOfflineMode = m_bOfflineMode ? 0 : 1;
                           if (m_pView) {
                               m_pView->ResumeEntry();
                               m_pView->UpdateModeIndicator();
                           }
                       },
                       [page] { return page() != CNVXgui32View::kNone && page() != 1; },
                       [this] { return m_bOfflineMode != 0; }});
    SetCommand(31910, {[this] {
                           ChoosePrinter(this, m_strReceiptDriver, m_strReceiptDevice,
                                         m_strReceiptPort);
                           if (m_pView) m_pView->m_bActivated = 1;
                       },
                       nullptr, nullptr});
    SetCommand(31913, {[this] {
                           ChoosePrinter(this, m_strReportDriver, m_strReportDevice,
                                         m_strReportPort);
                           if (m_pView) m_pView->m_bActivated = 1;
                       },
                       nullptr, nullptr});
    // Kept enabled and doing nothing, as the menu expects.
    SetCommand(32926, {[] {}, nullptr, nullptr});
    // The Edit menu works on the view's focused edit, when there is
    // something to copy, paste or undo.
    SetCommand(57634, {[this] { if (m_pView) m_pView->OnEditCopy(); },
                       [this] { return m_pView && m_pView->CanCopyOrCut(); }, nullptr});
    SetCommand(57635, {[this] { if (m_pView) m_pView->OnEditCut(); },
                       [this] { return m_pView && m_pView->CanCopyOrCut(); }, nullptr});
    SetCommand(57637, {[this] { if (m_pView) m_pView->OnEditPaste(); },
                       [this] { return m_pView && m_pView->CanPaste(); }, nullptr});
    SetCommand(57643, {[this] { if (m_pView) m_pView->OnEditUndo(); },
                       [this] { return m_pView && m_pView->CanUndo(); }, nullptr});

    enable(31797, [this] { return m_bRemoteMode != 0; });
    for (int id : {31798, 31860, 31862, 31863})
        enable(id, [page] { return OnBatchPage(page()); });
    enable(31805, [page, forms, credit, debit] {
        const int p = page();
        if (p != 0 && p != 1) return false;
        return forms(1) && (p == 0 ? credit() : debit()) == 'Q';
    });
    enable(31864, [page, debit] { return page() == 1 && debit() == 'E'; });
    enable(31866, [page, credit, debit] {
        return (page() == 0 && (credit() == '^' || credit() == 'a')) ||
               (page() == 1 && (debit() == '^' || debit() == 'z'));
    });
    InstallSearchCommands(*this);
    InstallFoundTransactionCommands(*this);
    InstallReportCommands(*this);
    InstallMerchantCommands(*this);
    InstallSetupCommands(*this);
    InstallInquiryCommands(*this);
    InstallBatchMaintenanceCommands(*this);
    InstallMerchantConfiguration(*this);
    InstallLineItemCommands(*this);
}

}  // namespace nvx
