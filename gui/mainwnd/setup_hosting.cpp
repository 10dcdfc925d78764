/*
 * Puts the setup sheet, the passwords page and the choice of shown transactions into the frame's
 * command table, and gathers the transactions the passwords page is given. Each command opens its
 * dialog anew, so it starts from the frame's present state. The actions capture the frame's
 * address and look up the view when run, because the view may be missing.
 */
#include "mainwnd/setup_hosting.h"

#include <QMenuBar>

#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/select_transactions_dlg.h"

namespace nvx {

namespace {
constexpr int kPasswordsCommand = 31803;
constexpr int kTransactionsShownCommand = 31908;
constexpr int kSetupSheetCommand = 31907;
}  // namespace

// Takes only transactions whose displayFlag is 1. The index is the payment type; a type without a
// form, or a null view, leaves an empty list.
std::array<QList<TransactionChoice>, 3> ShownTransactions(const CNVXgui32View* view) {
    std::array<QList<TransactionChoice>, 3> shown;
    if (!view) return shown;
    for (int type = 0; type < 3; ++type) {
        const FormInfo* forms = view->m_pForms[type].get();
        if (!forms) continue;
        for (const auto& t : forms->transactions)
            if (t && t->displayFlag == 1) shown[type].append({t->name, t->code});
    }
    return shown;
}

void InstallSetupCommands(CMainFrame& frame) {
    CMainFrame* f = &frame;
    // The sheet may read the installment schedule again (several merchants
    // turned on or off): it waits for a run's end.
    frame.SetCommand(kSetupSheetCommand,
                     {[f] { RunSetupSheet(*f); }, [f] { return !f->m_bInstallmentRun; }, nullptr});
    frame.SetCommand(kPasswordsCommand,
                     {[f] {
                          CPagePasswords page(f, f->menuBar(), ShownTransactions(f->m_pView));
                          page.DoModal();
                          // The current form may have been covered.
                          if (f->m_pView) f->m_pView->m_bActivated = 1;
                      },
                      nullptr, nullptr});
    frame.SetCommand(kTransactionsShownCommand,
                     {[f] {
                          NVXSelectXactionDlg dlg(f, f->m_pMerchantActions);
                          // The dialog changes m_pMerchantActions itself on OK, so the tabs are
                          // rebuilt and the table saved only then.
                          if (dlg.DoModal() != QDialog::Accepted || !f->m_pView) return;
                          f->m_pView->RebuildTransactionTabs();
                          f->SaveMerchantTable();
                      },
                      [f] {
                          // At least one form must be loaded, as the dialog would otherwise have
                          // no payment type to offer.
                          if (!f->m_pView || !f->m_pMerchantActions) return false;
                          for (const auto& forms : f->m_pView->m_pForms)
                              if (forms) return true;
                          return false;
                      },
                      nullptr});
}

}  // namespace nvx
