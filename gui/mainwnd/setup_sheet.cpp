// The setup sheet (command 31907) and what the frame does once it closed:
// the pages changed the frame's values; a change of remote mode, training
// or several-merchants mode needs the engine and the view to follow.
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/setup_hosting.h"
#include "mainwnd/setup_pages.h"
#include "mainwnd/switch_merchant_dlg.h"

namespace nvx {

namespace {

// The program cannot go on without the engine's values: it closes, its
// settings saved on the way.
void EndProgram(CMainFrame& frame) { frame.close(); }

void FollowInstallments(CNVXgui32View& view) {
    ResetInstallmentPanel(view, true);
    OpenInstallmentSchedule(view);
}

}  // namespace

void RunSetupSheet(CMainFrame& frame) {
    NXPropertySheet sheet(ResString(14609), &frame);
    CPageModes modes(&frame);
    CPageClerks clerks(&frame);
    CPageSubstation substation(&frame);
    CPageReceipt receipt(&frame);
    CPageDevice device(&frame);
    CPageClock clock(&frame);
    for (CSetupPage* page : std::initializer_list<CSetupPage*>{&modes, &clerks, &substation,
                                                              &receipt, &device, &clock})
        sheet.AddPage(page, page->Caption());
    const int wasRemote = frame.m_bRemoteMode;
    const int wasTraining = frame.m_bTrainingMode;
    const int wasMulti = frame.m_bMultiMerchant;
    sheet.DoModal();
    CNVXgui32View* view = frame.m_pView;
    CNVXgui32App* app = frame.m_pApp;
    if (!view || !app) return;

    if (frame.m_bRemoteMode != wasRemote) {
        view->ClearEnginePaths();
        view->ResumeEntry();
        if (!frame.m_bRemoteMode && !app->m_bEngineReady && !app->EnsureEngineReady()) {
            EndProgram(frame);
            return;
        }
        if (frame.m_bMultiMerchant) app->SelectEngineMerchant();
        if (!app->QuerySetupValues()) {
            frame.m_bRemoteMode = wasRemote;
            EndProgram(frame);
            return;
        }
        frame.UpdateTitle();
    }

    if (frame.m_bTrainingMode != wasTraining) {
        view->ResumeEntry();
        view->RefreshTransactionList();
        FollowInstallments(*view);
    }

    if (frame.m_bMultiMerchant != wasMulti) {
        if (frame.m_bMultiMerchant) {
            frame.ValidateMerchants();
            CSwitchMerchDlg dlg(&frame, &frame, CSwitchMerchDlg::kSetupSwitch);
            bool changed = false;
            if (dlg.DoModal() == QDialog::Accepted) {
                frame.SaveMerchantTable();
                changed = dlg.SwitchResult() != 0;
            }
            if (changed) {
                view->ClearEnginePaths();
                view->ResumeEntry();
                // The one-merchant plans go to the schedule of the merchant
                // chosen, the one the panel now reads.
                frame.m_bCarryPlansToMerchant = 1;
                if (!app->QuerySetupValues()) {
                    frame.LeaveMultiMerchantMode();
                    EndProgram(frame);
                    return;
                }
                frame.UpdateTitle();
                FollowInstallments(*view);
                if (app->m_bStartCardServer) app->StartVaskoServer();
            } else {
                // Validating asked the engine for every merchant in turn,
                // which leaves it on the last one; the program goes on for
                // its own merchant, so the engine is put back on that one.
                app->SelectEngineMerchant();
                frame.m_bMultiMerchant = 0;
            }
        } else {
            const QString title = OwnString(57344);
            if (ShowMessageBox(ResFormat(12023, title), BoxIcon::Exclamation, BoxButtons::OkCancel,
                               title) == BoxOk) {
                // Closing stores several-merchants mode off; the next start
                // works for one merchant, and reads the plans of the one
                // it worked for.
                frame.LeaveMultiMerchantMode();
                EndProgram(frame);
                return;
            }
            frame.m_bMultiMerchant = 1;
        }
    }

    view->UpdateModeIndicator();
    view->m_bActivated = 1;
}

}  // namespace nvx
