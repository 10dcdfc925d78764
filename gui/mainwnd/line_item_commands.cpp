/*
 * Registers the two commands that open the line-item setup sheet, whole or with the VAT rates
 * alone, and gathers from the view the data and the callback the sheet works with.
 */
#include "mainwnd/line_item_commands.h"

#include "addons/line_item_setup.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr int kLineItemSetupCommand = 32922;
constexpr int kVatRateTableCommand = 32923;

void RunSheet(CMainFrame* frame, bool vatOnly) {
    if (!frame->m_pView) return;
    RunLineItemSetupSheet(frame, LineItemSetupOf(frame->m_pView, !vatOnly), vatOnly);
    // The sheet covered the entry page.
    frame->m_pView->m_bActivated = 1;
}

}  // namespace

LineItemSetupContext LineItemSetupOf(CNVXgui32View* view, bool withDatabase) {
    LineItemSetupContext context;
    if (!view) return context;
    // Asking for PurchaseDB() is what opens the database, so the VAT table alone does not touch
    // it. The pointers set here lead into the view, so the context must not outlive it; a null
    // view gives an empty context.
    if (withDatabase) context.db = &view->PurchaseDB();
    context.lookupTablesChanged = &view->m_bLookupTablesChanged;
    context.vatRates = &view->m_arrVatRates;
    // The VAT rate lists of the open entry pages take the new table at once.
    context.vatRatesSaved = [view] { view->RefreshChoiceLists(CNVXgui32View::kCredit); };
    return context;
}

void InstallLineItemCommands(CMainFrame& frame) {
    CMainFrame* f = &frame;
    frame.SetCommand(kLineItemSetupCommand,
                     {[f] { RunSheet(f, false); }, [f] { return f->m_pView != nullptr; }, nullptr});
    frame.SetCommand(kVatRateTableCommand,
                     {[f] { RunSheet(f, true); }, [f] { return f->m_pView != nullptr; }, nullptr});
}

}  // namespace nvx
