// The form view's installment schedule and transmission page.
#include "mainwnd/installment_hosting.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "addons/add_installments.h"
#include "addons/installment_file.h"
#include "addons/installment_schedule.h"
#include "addons/transmit_installments.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/bars.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/request_display.h"
#include "mainwnd/tab_control.h"

namespace nvx {

namespace {

// Only 0, 1 and 2 are passed on. A stored 3 or -1, or no application object, gives 0, so callers
// need no range check of their own.
int AppDateFormat() {
    CNVXgui32App* app = NvxApp();
    const int f = app ? app->m_nDateFormat : 0;
    return f >= 0 && f <= 2 ? f : 0;
}

// Headings of the schedule list's columns; 0 for the two it carries
// without showing (the swipe text and the addendum code).
constexpr int kColumnHeadings[] = {16421, 16422, 16424, 16425, 16429, 16427, 16428,
                                   16431, 16432, 16433, 16434, 16435, 16426, 14636,
                                   0,     16416, 0,     16417, 16418, 16412, 16413};

// The property set at the end marks the list as done, so a second call changes nothing.
void SetupScheduleColumns(QTreeWidget* list) {
    if (!list || list->property("nvxScheduleColumns").toBool()) return;
    QStringList headings;
    // A column with id 0 still gets an empty heading, which keeps the column numbers in step with
    // kColumnHeadings.
    for (int id : kColumnHeadings) headings.append(id ? ResString(id) : QString());
    list->setColumnCount(static_cast<int>(headings.size()));
    list->setHeaderLabels(headings);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setProperty("nvxScheduleColumns", true);
}

// Each visible column gets an eighth of the list's width, at least 20 pixels. At 800 pixels that
// is 100 each, so the 19 visible columns need 1900, more than fits at once. The columns at index
// 14 and 16 are hidden but keep their place.
void SizeScheduleColumns(QTreeWidget* list) {
    const int eighth = std::max(list->viewport()->width() / 8, 20);
    for (int c = 0; c < static_cast<int>(std::size(kColumnHeadings)); ++c) {
        list->setColumnHidden(c, kColumnHeadings[c] == 0);
        if (kColumnHeadings[c]) list->setColumnWidth(c, eighth);
    }
}

bool InstallmentsShown(const CNVXgui32View& view) {
    return view.m_nPaymentType == CNVXgui32View::kInstallments;
}

// Sub-tab 0 is the entry panel, 1 the transmission page.
void ShowSubTab(CNVXgui32View& view, int index) {
    // Both pages are fetched through their making functions, so the first call creates whichever
    // is not there yet. Coming back to index 0 empties the entry, so what was typed before the
    // switch is gone.
    CAddInstallments* panel = ViewInstallmentPanel(view);
    CTransmitInstallments* page = ViewTransmitInstallments(view);
    panel->setVisible(index == 0);
    page->setVisible(index == 1);
    if (index == 0) panel->ResetEntry();
}

}  // namespace

// The view's direct children serve as the record of whether the panel exists: a panel found there
// is returned, and the columns, connections and tab items below are set up only on the first call.
CAddInstallments* ViewInstallmentPanel(CNVXgui32View& view) {
    if (auto* panel = view.findChild<CAddInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        return panel;
    SetupScheduleColumns(view.m_listInstallments);
    CAddInstallments::Owner owner;
    owner.list = view.m_listInstallments;
    // The clerks and the processor are passed as functions, so that the panel can ask for the
    // current ones; both may change after it is made.
    owner.clerks = [&view]() {
        return view.m_pMainFrame ? view.m_pMainFrame->m_arrClerks : QStringList();
    };
    owner.creditProcessor = [&view]() { return view.m_chCreditProcessor; };
    auto* panel = new CAddInstallments(&view, owner);
    panel->Create(CAddInstallments::kTemplate, &view);
    panel->hide();
    if (QTreeWidget* list = view.m_listInstallments) {
        // The panel is the context object of these connections, so Qt drops them when it is
        // destroyed and no handler is left with a dead pointer.
        QObject::connect(list, &QTreeWidget::itemClicked, panel,
                         [panel] { panel->OnRowClicked(); });
        QObject::connect(list, &QTreeWidget::itemDoubleClicked, panel,
                         [panel] { panel->ShowSelectedRow(); });
        QObject::connect(list, &QTreeWidget::itemActivated, panel,
                         [panel] { panel->ShowSelectedRow(); });
    }
    if (CTabCtrl* tab = view.m_tabInstallments) {
        tab->DeleteAllItems();
        tab->InsertItem(0, QStringLiteral("Plans"), QVariant());
        tab->InsertItem(1, QStringLiteral("Transmit"), QVariant());
        QObject::connect(tab, &CTabCtrl::selChange, panel, [&view, tab] {
            // The tab can signal while another payment type is in front; without this test a
            // sub-tab would then appear over that page. No selection (-1) counts as 0, the entry
            // panel.
            if (InstallmentsShown(view)) ShowSubTab(view, std::max(tab->GetCurSel(), 0));
        });
    }
    return panel;
}

void ShowInstallmentPage(CNVXgui32View& view) {
    CAddInstallments* panel = ViewInstallmentPanel(view);
    CTabCtrl* tab = view.m_tabInstallments;
    if (!tab || !view.m_listInstallments) return;
    // Set before the layout and the tab selection below, because ArrangeInstallmentPage and the
    // tab's handler do nothing unless the payment type is already kInstallments.
    view.m_nPaymentType = CNVXgui32View::kInstallments;
    for (QWidget* w :
         {static_cast<QWidget*>(view.m_btnSend), static_cast<QWidget*>(view.m_btnClear),
          static_cast<QWidget*>(view.m_staticSelectPrompt), static_cast<QWidget*>(view.m_listHelp),
          static_cast<QWidget*>(view.m_btnShowHelp), static_cast<QWidget*>(view.m_btnShowList)})
        if (w) w->hide();
    if (view.m_pResponse) view.m_pResponse->hide();
    tab->show();
    tab->setEnabled(true);
    view.m_listInstallments->show();
    panel->SetDateFormat(AppDateFormat());
    // The clerks may have changed since the panel last showed.
    panel->FillClerkCombo();
    ArrangeInstallmentPage(view);
    tab->SetCurSel(0);
    // Called directly, so that the entry panel comes up emptied whether or not SetCurSel signalled
    // a change, as it may not when 0 was already selected.
    ShowSubTab(view, 0);
    if (view.m_pMainFrame && view.m_pMainFrame->m_wndToolBar)
        view.m_pMainFrame->m_wndToolBar->ShowPaymentType(CNVXgui32View::kInstallments);
}

// Looks the panel and the page up with findChild instead of their making functions, so that hiding
// never creates them. The payment type is left as it is.
void HideInstallmentPage(CNVXgui32View& view) {
    if (view.m_tabInstallments) {
        view.m_tabInstallments->hide();
        view.m_tabInstallments->setEnabled(false);
    }
    if (view.m_listInstallments) view.m_listInstallments->hide();
    if (auto* panel = view.findChild<CAddInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        panel->hide();
    if (auto* page = view.findChild<CTransmitInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        page->hide();
    if (view.m_listHelp) view.m_listHelp->show();
    if (view.m_pResponse) view.m_pResponse->show();
}

void ArrangeInstallmentPage(CNVXgui32View& view) {
    if (!InstallmentsShown(view)) return;
    const QRect tab =
        view.m_tabCredit ? view.m_tabCredit->property("nvxControlRect").toRect() : QRect();
    // The page area moves to 4 pixels below the installment tab and keeps its size: with the tab's
    // bottom at 60 it starts at 64.
    QRect area = view.PageArea();
    if (view.m_tabInstallments) area.moveTop(view.m_tabInstallments->geometry().bottom() + 4);
    if (auto* panel = view.findChild<CAddInstallments*>(QString(), Qt::FindDirectChildrenOnly)) {
        QRect r = area;
        // The panel takes its size hint, widened or heightened where its children reach further.
        // That rectangle then becomes the area, so the transmission page covers exactly the same
        // place.
        r.setSize(panel->sizeHint().expandedTo(panel->childrenRect().size() + QSize(4, 4)));
        panel->setGeometry(r);
        area = r;
    }
    if (auto* page = view.findChild<CTransmitInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        page->setGeometry(area);
    if (QTreeWidget* list = view.m_listInstallments) {
        // The list starts 4 pixels below the lower of the area and the credit tab's stored
        // rectangle. With bottoms of 300 and 340 it starts at 344, and in a view 600 high it gets
        // 254 (600 - 344 - 2). In a small view the floors of 100 by 40 hold, even if the list then
        // reaches past the edge.
        const int top = std::max(area.bottom(), tab.isNull() ? 0 : tab.bottom()) + 4;
        list->setGeometry(2, top, std::max(view.width() - 4, 100),
                          std::max(view.height() - top - 2, 40));
        SizeScheduleColumns(list);
        list->raise();
    }
}

// False leaves the swipe to the caller: another payment type is shown, the transmission page is in
// front, or the kind is not 1. A tab without a selection counts as the entry panel here too.
bool InstallmentSwipe(CNVXgui32View& view, int kind) {
    if (!InstallmentsShown(view) || !view.m_tabInstallments ||
        view.m_tabInstallments->GetCurSel() > 0)
        return false;
    if (kind != 1) return false;
    ViewInstallmentPanel(view)->FillFromSwipe(1, &view.m_swipe, nullptr);
    return true;
}

void ClearInstallmentEntry(CNVXgui32View& view) {
    if (!InstallmentsShown(view) || !view.m_tabInstallments ||
        view.m_tabInstallments->GetCurSel() > 0)
        return;
    CAddInstallments* panel = ViewInstallmentPanel(view);
    panel->ResetEntry();
    if (QWidget* w = panel->findChild<QWidget*>()) Q_UNUSED(w);
}

InstallmentSchedule* ViewInstallmentSchedule(CNVXgui32View& view) {
    return InstallmentSchedule::Of(&view, view.m_listInstallments);
}

// Made on first use and then found among the view's children, like the entry panel. The credit
// forms are looked up at each call and lent as a plain pointer; the view goes on owning them.
CTransmitInstallments* ViewTransmitInstallments(CNVXgui32View& view) {
    if (auto* page = view.findChild<CTransmitInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        return page;
    CTransmitInstallments::Owner owner;
    owner.list = view.m_listInstallments;
    owner.creditForms = [&view]() { return view.m_pForms[CNVXgui32View::kCredit].get(); };
    owner.saveSchedule = [&view]() { ResetInstallmentPanel(view, false); };
    owner.industry = view.m_chIndustry;
    owner.holdSchedule = [&view](bool running) {
        // While a run is on, the tab, the list and the entry panel are disabled, so the clerk
        // cannot change rows that are being sent. The call with false must follow at the end, or
        // they stay disabled.
        for (QWidget* w : {static_cast<QWidget*>(view.m_tabInstallments),
                           static_cast<QWidget*>(view.m_listInstallments),
                           static_cast<QWidget*>(ViewInstallmentPanel(view))})
            if (w) w->setEnabled(!running);
        // The setup sheet and the merchant switch read the schedule again:
        // they wait for the run's end.
        if (CMainFrame* frame = view.m_pMainFrame) {
            frame->m_bInstallmentRun = running ? 1 : 0;
            frame->UpdateCommandUI();
        }
    };
    auto* page = new CTransmitInstallments(&view, owner);
    // A cancelled look at a request sends nothing and counts as a failure.
    page->SetEngineLink([&view](const QString& request, QString& answer, int room) {
        if (!ShowRequestBeforeSending(request, &view)) return -1;
        CNVXgui32App* app = NvxApp();
        // No application object gives -1 as well, the same answer as a cancelled look.
        return app ? app->ProcessRequest(request, answer, room, false, false, false) : -1;
    });
    page->hide();
    return page;
}

namespace {

QString SchedulePath(const CMainFrame& frame, bool training, bool multiMerchant,
                     const QString& merchant) {
    return frame.m_strStartDir + "/" + InstallmentFileName(training, multiMerchant, merchant);
}

}  // namespace

// Goes through the live and the training schedule in turn, with toMerchant choosing the direction.
// Without a merchant number there is no merchant schedule to name, so nothing moves. A message
// appears for each mode in which at least one plan moved.
void CarryInstallmentPlans(CNVXgui32View& view, bool toMerchant) {
    CMainFrame* frame = view.m_pMainFrame;
    if (!frame || frame->m_strMerchantNumber.isEmpty()) return;
    for (bool training : {false, true}) {
        const QString alone = SchedulePath(*frame, training, false, QString());
        const QString merchant = SchedulePath(*frame, training, true, frame->m_strMerchantNumber);
        const QString from = toMerchant ? alone : merchant;
        const QString to = toMerchant ? merchant : alone;
        const int moved = MoveSchedulePlans(from, to);
        if (moved > 0)
            ShowMessageBox(
                ResFormat(15874, moved, QFileInfo(from).fileName(), QFileInfo(to).fileName()),
                BoxIcon::Information);
    }
    if (toMerchant) return;
    // The plans of the other merchants stay where the program reads them
    // with several merchants; the clerk is told where.
    QStringList others;
    const QDir dir(frame->m_strStartDir);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (!IsInstallmentScheduleName(name) || !ScheduleHoldsPlans(dir.filePath(name))) continue;
        bool own = false;
        // The names tried are the four the loop above worked on: live and training, each with and
        // without the merchant. Letter case is ignored, so a file of the same name in capitals is
        // not reported as another merchant's.
        for (bool training : {false, true})
            own = own ||
                  name.compare(InstallmentFileName(training, false, QString()),
                               Qt::CaseInsensitive) == 0 ||
                  name.compare(InstallmentFileName(training, true, frame->m_strMerchantNumber),
                               Qt::CaseInsensitive) == 0;
        if (!own) others.append(name);
    }
    if (!others.isEmpty())
        ShowMessageBox(ResFormat(15875, others.join(QStringLiteral(", "))), BoxIcon::Information);
}

void OpenInstallmentSchedule(CNVXgui32View& view) {
    CMainFrame* frame = view.m_pMainFrame;
    if (!frame || !view.m_listInstallments) return;
    // Several merchants were just turned on: the one-merchant plans go to
    // the schedule of the merchant chosen first, which is the one read now.
    if (frame->m_bCarryPlansToMerchant && frame->m_bMultiMerchant) {
        // The flag is cleared first so that the plans are carried once. The carrying must come
        // before the schedule is opened below, or the list would be loaded without the plans just
        // moved.
        frame->m_bCarryPlansToMerchant = 0;
        CarryInstallmentPlans(view, true);
    }
    ViewInstallmentSchedule(view)->OpenInstallmentSchedule(
        frame->m_strStartDir, frame->m_bTrainingMode != 0, frame->m_bMultiMerchant != 0,
        frame->m_strMerchantNumber, AppDateFormat());
    // The entry panel and the transmission page are made when the
    // installment page first shows, which gives the panel the date format
    // of that moment: made here, both held up every start for a page most
    // merchants never open. A panel made before takes the format in force.
    if (auto* panel = view.findChild<CAddInstallments*>(QString(), Qt::FindDirectChildrenOnly))
        panel->SetDateFormat(AppDateFormat());
}

void ResetInstallmentPanel(CNVXgui32View& view, bool setDateFormat) {
    // Without a schedule under the view there is nothing to store, and none is made for it.
    if (auto* s = view.findChild<InstallmentSchedule*>(QString(), Qt::FindDirectChildrenOnly))
        s->ResetInstallmentPanel(setDateFormat, AppDateFormat());
}

}  // namespace nvx
