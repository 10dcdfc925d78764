// The report commands and the frame's side of the report dialogs.
#include "mainwnd/report_hosting.h"

#include "app/nvxgui32_app.h"
#include "dialogs/offline_report.h"
#include "dialogs/range_reports.h"
#include "dialogs/report_dialogs.h"
#include "forms/card_records.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/report_printing.h"

namespace nvx {

// Without a view, the batch, industry and processor values keep the defaults of ReportContext,
// while the callbacks still work. These hold the bare frame pointer, so the frame must outlive the
// context.
ReportContext MakeReportContext(CMainFrame& frame) {
    ReportContext ctx;
    CNVXgui32View* view = frame.m_pView;
    if (view) {
        if (const CardTypeTable* table = view->GetBatchFileContext()) {
            ctx.dataDirectory = table->dataDirectory;
            // A remoteDrive of '-' leaves engineDrive at its default; any other letter, such as
            // 'F', replaces it.
            if (table->remoteDrive != '-') ctx.engineDrive = QLatin1Char(table->remoteDrive);
        }
        ctx.industry = view->m_chIndustry;
        ctx.processor = view->m_chCreditProcessor;
    }
    ctx.substation = frame.m_bRemoteMode != 0;
    ctx.station = frame.m_nRemoteStation;
    // The port decides whether a printer is named at all, though the name itself comes from the
    // device text.
    if (!frame.m_strReportPort.trimmed().isEmpty()) ctx.printerName = frame.m_strReportDevice;
    CMainFrame* f = &frame;
    // The bool parameter view hides the local view pointer; the lambda reaches the frame through f
    // alone.
    ctx.send = [f](const QString& request, const QString& title, bool view) {
        return f->SendEngineRequest(request, title, view);
    };
    ctx.setStatus = [f](const QString& text) { f->SetStatusText(text); };
    ctx.print = [f](const QString& path) { PrintReport(f, path); };
    return ctx;
}

// Each command is registered with its action and the test that enables it. Both look up m_pView
// when they run, so a view that is absent or replaced later is handled, and each action builds a
// fresh context for its dialog.
void InstallReportCommands(CMainFrame& frame) {
    CMainFrame* f = &frame;
    // Runs after the dialog closes, whatever DoModal returned, and tests the view again before
    // touching it.
    auto done = [f] {
        if (f->m_pView) f->m_pView->m_bActivated = 1;
    };
    // Payment types 0, 1 and 2 pass; -1, 3 or a missing view disables the command.
    auto batchPage = [f] {
        return f->m_pView && f->m_pView->m_nPaymentType >= 0 && f->m_pView->m_nPaymentType <= 2;
    };
    // The credit report needs only the forms in slot 0 and skips the batchPage test, so the
    // payment type does not matter here.
    f->SetCommand(31810,
                  {[f, done] {
                       CCreditReportDlg dlg(f, MakeReportContext(*f));
                       dlg.DoModal();
                       done();
                   },
                   [f] { return f->m_pView && f->m_pView->m_pForms[0] != nullptr; }, nullptr});
    // The debit and the check report, on a batch page while the view holds
    // the debit or the check forms.
    f->SetCommand(31811, {[f, done] {
                              CDebitReportDlg dlg(f, MakeReportContext(*f));
                              dlg.DoModal();
                              done();
                          },
                          [f, batchPage] { return batchPage() && f->m_pView->m_pForms[1] != nullptr; },
                          nullptr});
    f->SetCommand(31812, {[f, done] {
                              CCheckReportDlg dlg(f, MakeReportContext(*f));
                              dlg.DoModal();
                              done();
                          },
                          [f, batchPage] { return batchPage() && f->m_pView->m_pForms[2] != nullptr; },
                          nullptr});
    // The offline report and the offline group report.
    const std::pair<int, std::pair<int, int>> offlineReports[] = {{31814, {11379, 11322}},
                                                                  {31815, {11377, 11321}}};
    for (const auto& [command, ids] : offlineReports) {
        // Plain copies for the lambda to capture by value: the handlers run after this function
        // has returned and its table is gone. Command 31814, for example, keeps title 11379 and
        // code 11322.
        const int title = ids.first, code = ids.second;
        f->SetCommand(command, {[f, done, title, code] {
                                    COfflineReportDlg dlg(f, MakeReportContext(*f), title, code);
                                    dlg.DoModal();
                                    done();
                                },
                                batchPage, nullptr});
    }
    const std::pair<int, std::pair<int, int>> settlementReports[] = {{31813, {11398, 11330}},
                                                                     {32925, {14672, 11338}}};
    // Both settlement commands share one dialog class and differ only in title and code; unlike
    // debit and check, they ask for no forms.
    for (const auto& [command, ids] : settlementReports) {
        const int title = ids.first, code = ids.second;
        f->SetCommand(command, {[f, done, title, code] {
                                    CSettlementReportDlg dlg(f, MakeReportContext(*f), title, code);
                                    dlg.DoModal();
                                    done();
                                },
                                batchPage, nullptr});
    }
}

}  // namespace nvx
