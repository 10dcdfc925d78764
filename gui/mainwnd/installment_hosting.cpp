// The form view's installment schedule and transmission page.
#include "mainwnd/installment_hosting.h"

#include "addons/installment_schedule.h"
#include "addons/transmit_installments.h"
#include "app/nvxgui32_app.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

int AppDateFormat() {
    CNVXgui32App* app = NvxApp();
    const int f = app ? app->m_nDateFormat : 0;
    return f >= 0 && f <= 2 ? f : 0;
}

}  // namespace

InstallmentSchedule* ViewInstallmentSchedule(CNVXgui32View& view) {
    return InstallmentSchedule::Of(&view, view.m_listInstallments);
}

CTransmitInstallments* ViewTransmitInstallments(CNVXgui32View& view) {
    if (auto* page = view.findChild<CTransmitInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        return page;
    CTransmitInstallments::Owner owner;
    owner.list = view.m_listInstallments;
    owner.creditForms = [&view]() { return view.m_pForms[CNVXgui32View::kCredit].get(); };
    owner.saveSchedule = [&view]() { ResetInstallmentPanel(view, false); };
    owner.industry = view.m_chIndustry;
    auto* page = new CTransmitInstallments(&view, owner);
    page->hide();
    return page;
}

void OpenInstallmentSchedule(CNVXgui32View& view) {
    CMainFrame* frame = view.m_pMainFrame;
    if (!frame || !view.m_listInstallments) return;
    ViewInstallmentSchedule(view)->OpenInstallmentSchedule(
        frame->m_strStartDir, frame->m_bTrainingMode != 0, frame->m_bMultiMerchant != 0,
        frame->m_strMerchantNumber, AppDateFormat());
    ViewTransmitInstallments(view);
}

void ResetInstallmentPanel(CNVXgui32View& view, bool setDateFormat) {
    if (auto* s = view.findChild<InstallmentSchedule*>(QString(), Qt::FindDirectChildrenOnly))
        s->ResetInstallmentPanel(setDateFormat, AppDateFormat());
}

}  // namespace nvx
