// The form view's structure: its controls, the first showing, the payment
// types and their tabs, Clear, the help and list buttons and the edit
// commands.
#include "mainwnd/form_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>

#include "app/control_ids.h"
#include "app/info_box.h"
#include "app/nvxgui32_app.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/bars.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/swipe_capture.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "search/dynamic_list.h"
#include "search/search_host.h"

namespace nvx {

CNVXgui32View* g_pMainView = nullptr;
QPointer<QWidget> g_pLastFocus;

namespace {

constexpr int kViewTemplate = 5033;
constexpr int kMaxStartDir = 255;
// The area of an entry page, in dialog units of the view.
constexpr QRect kPageUnits(QPoint(5, 32), QPoint(255, 167));
// The room the lists and the help list keep under the tab control.
constexpr int kMinListRoom = 60;

void SetButtonBitmap(QPushButton* b, int id) {
    if (!b) return;
    const QPixmap p = LoadBitmapResource(id);
    if (!p.isNull()) {
        b->setIcon(QIcon(p));
        b->setIconSize(p.size());
    }
}

// The enabled edit with the focus, or null.
QLineEdit* FocusedEdit() {
    QWidget* w = QApplication::focusWidget();
    return IsEditControl(w) ? qobject_cast<QLineEdit*>(w) : nullptr;
}

}  // namespace

CNVXgui32View::CNVXgui32View(CMainFrame* frame) : QWidget(frame), m_pMainFrame(frame) {
    DialogTemplate t;
    if (LoadDialogTemplate(kViewTemplate, t)) {
        CreateDialogControls(this, t, [this](const DlgItem& item, QWidget* parent) {
            return CreateFormControl(item, parent);
        });
    }
    m_tabCredit = qobject_cast<CTabCtrl*>(FindControl(this, IDC_TABCREDIT));
    m_tabDebit = qobject_cast<CTabCtrl*>(FindControl(this, IDC_TABDEBIT));
    m_tabCheck = qobject_cast<CTabCtrl*>(FindControl(this, IDC_TABCHECK));
    m_tabInstallments = qobject_cast<CTabCtrl*>(FindControl(this, IDC_TABINSTALLMENTS));
    m_staticSelectPrompt = qobject_cast<QLabel*>(FindControl(this, IDC_SELECTPROMPT));
    m_infoMode = qobject_cast<NVXInfoBox*>(FindControl(this, IDC_MODELINE));
    m_btnSend = qobject_cast<QPushButton*>(FindControl(this, IDC_SEND));
    m_btnClear = qobject_cast<QPushButton*>(FindControl(this, IDC_CLEAR));
    m_btnShowHelp = qobject_cast<QPushButton*>(FindControl(this, IDC_SHOWHELP));
    m_btnShowList = qobject_cast<QPushButton*>(FindControl(this, IDC_SHOWLIST));
    m_listHelp = qobject_cast<QListWidget*>(FindControl(this, IDC_HELPLIST));
    m_listCredit = qobject_cast<CDynamicListCtrl*>(FindControl(this, IDC_LISTCREDIT));
    m_listDebit = qobject_cast<CDynamicListCtrl*>(FindControl(this, IDC_LISTDEBIT));
    m_listCheck = qobject_cast<CDynamicListCtrl*>(FindControl(this, IDC_LISTCHECK));
    for (CDynamicListCtrl* list : {m_listCredit, m_listDebit, m_listCheck})
        if (list) {
            list->hide();
            list->setEnabled(false);
        }
    m_listInstallments = qobject_cast<CListCtrlEx*>(FindControl(this, IDC_LISTINSTALLMENTS));
    m_listLineItems = qobject_cast<CListCtrlEx*>(FindControl(this, IDC_LISTLINEITEMS));
    m_pageFrame = new QFrame(this);
    m_pageFrame->setFrameShape(QFrame::StyledPanel);
    m_pageFrame->lower();

    for (CTabCtrl* tab : {m_tabCredit, m_tabDebit, m_tabCheck}) {
        if (!tab) continue;
        tab->hide();
        tab->setEnabled(false);
        connect(tab, &CTabCtrl::selChange, this, &CNVXgui32View::OnTabChosen);
    }
    if (m_tabInstallments) {
        m_tabInstallments->hide();
        m_tabInstallments->setEnabled(false);
    }
    if (m_btnSend)
        connect(m_btnSend, &QPushButton::clicked, this, [this] { OnCommand(IDC_SEND, 0); });
    if (m_btnClear)
        connect(m_btnClear, &QPushButton::clicked, this, [this] { OnCommand(IDC_CLEAR, 0); });
    if (m_btnShowHelp)
        connect(m_btnShowHelp, &QPushButton::clicked, this, [this] { OnCommand(IDC_SHOWHELP, 0); });
    if (m_btnShowList)
        connect(m_btnShowList, &QPushButton::clicked, this, [this] { OnCommand(IDC_SHOWLIST, 0); });
}

CNVXgui32View::~CNVXgui32View() {
    if (g_pMainView == this) g_pMainView = nullptr;
    if (ActiveViewLink() == this) SetActiveViewLink(nullptr);
    if (ActiveTextKeySource() == this) SetActiveTextKeySource(nullptr);
    ResetInstallmentPanel(*this, false);
    TearDownForms();
}

QWidget* CNVXgui32View::CreateFormControl(const DlgItem& item, QWidget* parent) {
    if (item.kind == DlgKind::Tab) return new CTabCtrl(parent);
    if (item.id == IDC_MODELINE) return new NVXInfoBox(parent);
    if (item.id == IDC_LISTINSTALLMENTS || item.id == IDC_LISTLINEITEMS)
        return new CListCtrlEx(parent);
    if (item.id == IDC_LISTCREDIT || item.id == IDC_LISTDEBIT || item.id == IDC_LISTCHECK)
        return new CDynamicListCtrl(parent);
    return nullptr;
}

namespace {
bool ViewReady(const CNVXgui32View* v) {
    return v->m_tabCredit && v->m_tabDebit && v->m_tabCheck && v->m_btnSend && v->m_btnClear &&
           v->m_btnShowHelp && v->m_btnShowList && v->m_listHelp && v->m_infoMode &&
           v->m_staticSelectPrompt;
}
}  // namespace

QRect CNVXgui32View::PageArea() const { return MapDialogRect(kPageUnits); }

void CNVXgui32View::OnInitialUpdate() {
    if (m_pMainFrame) {
        m_pMainFrame->m_pView = this;
        m_pMainFrame->m_strStartDir = QDir::currentPath().left(kMaxStartDir);
        m_pMainFrame->LoadSettings();
    }
    g_pMainView = this;
    // The line-item database lies beside the working files. It is opened
    // when line items are first asked for: opened here, it would hold up
    // every start with the SQL driver, a check of the file and, for a new
    // file, its tables written and synced, for the few sales that carry
    // line items.
    m_strPurchaseDBPath = QDir::current().filePath(QLatin1String(kLineItemDatabaseName));
    // Card readers that type their tracks are read from the first showing.
    SwipeCapture::Install(this);

    if (!m_pResponse) {
        m_pResponse = new CMuResponse(this);
        if (!m_pResponse->Create(5022, this)) {
            delete m_pResponse;
            m_pResponse = nullptr;
        }
    }
    SetButtonBitmap(m_btnClear, IDC_CLEAR);
    SetButtonBitmap(m_btnSend, IDC_SEND);
    EnableSendClear(false);
    if (m_infoMode) {
        m_infoMode->CreateTextFont(QStringLiteral("MS Sans Serif"), 8, 700);
        m_infoMode->SetBackgroundColor(QColor(0x80, 0x80, 0x80));
        m_infoMode->SetTextColor(QColor(0xff, 0xff, 0xff));
    }
    SetButtonBitmap(m_btnShowHelp, IDC_SHOWHELP);
    SetButtonBitmap(m_btnShowList, IDC_SHOWLIST);
    LayoutControls();
    CreateViewToolTips(m_pToolTip, this,
                       {IDC_LISTCREDIT, IDC_LISTDEBIT, IDC_LISTCHECK, IDC_LISTINSTALLMENTS,
                        IDC_LISTLINEITEMS, IDC_CLEAR, IDC_SEND});
    if (auto* app = NvxApp())
        app->SetStatusHandler([](const QString& text) { EngineStatusCallback(text); });
    if (m_pMainFrame && !m_pMainFrame->m_strPinPadPort.isEmpty()) m_pMainFrame->OpenPinPadSession();
    if (m_pMainFrame) m_pMainFrame->StartHousekeeping();
}

CPurchaseDB& CNVXgui32View::PurchaseDB() {
    if (!m_bPurchaseDBOpened) {
        m_bPurchaseDBOpened = true;
        if (m_strPurchaseDBPath.isEmpty())
            m_strPurchaseDBPath = QDir::current().filePath(QLatin1String(kLineItemDatabaseName));
        // A damaged file stays as it is; the caller reports it.
        m_purchaseDB.OpenPurchaseDB(m_strPurchaseDBPath);
    }
    return m_purchaseDB;
}

void CNVXgui32View::LayoutControls() {
    if (!ViewReady(this)) return;
    const int viewWidth = width();
    const int viewHeight = height();
    // Every layout starts from the form's own rectangle, so a window made
    // smaller and then larger again gets its page back whole.
    QRect tab = m_tabCredit->property("nvxTemplateRect").toRect();
    if (tab.isNull()) {
        tab = m_tabCredit->geometry();
        m_tabCredit->setProperty("nvxTemplateRect", tab);
    }
    // The tab control keeps its top and height, within the room the view
    // has, and takes the view's width.
    if (viewHeight > 0 && tab.bottom() > viewHeight - kMinListRoom)
        tab.setBottom(std::max(tab.top() + 40, viewHeight - kMinListRoom));
    tab.setLeft(1);
    tab.setWidth(std::max(viewWidth - 2, 10));
    m_tabCredit->setProperty("nvxControlRect", tab);
    // The row of tabs is as tall as a tab, whether or not it has any yet.
    CTabCtrl probe;
    probe.setFont(m_tabCredit->font());
    probe.addTab(QStringLiteral("X"));
    const int barHeight = std::max(m_tabCredit->sizeHint().height(), probe.sizeHint().height());
    for (CTabCtrl* t : {m_tabCredit, m_tabDebit, m_tabCheck, m_tabInstallments})
        if (t) t->setGeometry(tab.left(), tab.top(), tab.width(), barHeight);
    m_pageFrame->setGeometry(tab.left(), tab.top() + barHeight - 1, tab.width(),
                             tab.height() - barHeight + 1);

    QRect mode = m_infoMode->geometry();
    m_infoMode->setGeometry(tab.left(), mode.top(), tab.width(), mode.height());

    const int room = viewHeight - tab.bottom();
    const QRect listButton = m_btnShowList->geometry();
    const int b = listButton.height();
    m_btnShowList->move(2, tab.bottom() + room / 2 - b);
    m_btnShowHelp->move(2, m_btnShowList->geometry().bottom() + 2);
    const int buttonWidth = listButton.width();
    m_listHelp->setGeometry(buttonWidth + 3, tab.bottom() + 2, tab.right() - buttonWidth - 3,
                            std::max(room - 3, 0));
    for (CDynamicListCtrl* list : {m_listCredit, m_listDebit, m_listCheck})
        if (list) list->setGeometry(m_listHelp->geometry());

    QRect clear = m_btnClear->geometry();
    if (m_pResponse) {
        m_pResponse->setGeometry(clear.left(), clear.bottom() + 5, tab.right() - clear.left() - 5,
                                 std::max(tab.bottom() - clear.bottom() - 10, 0));
        m_pResponse->ArrangeControls();
    }
    ArrangeInstallmentPage(*this);
    // The buttons share the room right of the page, but grow no wider than
    // half again their own width: on a large window they stay buttons.
    QRect clearTemplate = m_btnClear->property("nvxTemplateRect").toRect();
    if (clearTemplate.isNull()) {
        clearTemplate = clear;
        m_btnClear->setProperty("nvxTemplateRect", clear);
    }
    const int w = std::min((2 * (tab.right() - clear.left()) - 10) / 5,
                           std::max(clearTemplate.width() * 3 / 2, 1));
    m_btnSend->setGeometry(tab.right() - 5 - w, clear.top(), w, clear.height());
    m_btnClear->setGeometry(clear.left(), clear.top(), w, clear.height());
}

// A larger window gives the lists below the page more rows and the page,
// the mode line and the response panel more width.
void CNVXgui32View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void CNVXgui32View::OnActivateView(bool activate) {
    if (!activate) return;
    g_pMainView = this;
    SetActiveViewLink(this);
    SetActiveTextKeySource(this);
    update();
    m_bActivated = 1;
}

CTabCtrl* CNVXgui32View::TabFor(int paymentType) const {
    switch (paymentType) {
        case kCredit:
            return m_tabCredit;
        case kDebit:
            return m_tabDebit;
        case kCheck:
            return m_tabCheck;
        case kInstallments:
            return m_tabInstallments;
    }
    return nullptr;
}

QWidget* CNVXgui32View::PageOfTab(int paymentType, int tabIndex) const {
    CTabCtrl* tab = TabFor(paymentType);
    if (!tab || tabIndex < 0 || tabIndex >= tab->GetItemCount()) return nullptr;
    auto* t = static_cast<TransactionInfo*>(tab->GetItemData(tabIndex).value<void*>());
    return t ? t->entryDialog.data() : nullptr;
}

TransactionInfo* CNVXgui32View::SelectedTransaction() const {
    CTabCtrl* tab = GetCurrentTabControl();
    if (!tab) return nullptr;
    const int sel = tab->GetCurSel();
    if (sel < 0) return nullptr;
    return static_cast<TransactionInfo*>(tab->GetItemData(sel).value<void*>());
}

void CNVXgui32View::SelectPaymentType(int index) {
    if (index == m_nPaymentType) return;
    if (index == kNone) {
        ShowEntryControls(false);
        return;
    }
    // The installments page stands beside the credit forms.
    if (index == kInstallments) {
        if (!m_pForms[kCredit]) return;
        if (m_nPaymentType >= kCredit && m_nPaymentType <= kCheck) {
            if (CTabCtrl* old = TabFor(m_nPaymentType)) {
                old->hide();
                old->setEnabled(false);
            }
            if (QWidget* page = GetCurrentTransactionDialog()) page->hide();
            // The schedule list stands where the stored transactions show.
            if (CDynamicListCtrl* list = TransactionList(m_nPaymentType)) {
                list->hide();
                list->setEnabled(false);
            }
        }
        ShowInstallmentPage(*this);
        return;
    }
    if (index < kCredit || index > kCheck || !m_pForms[index]) return;
    if (m_nPaymentType == kInstallments) HideInstallmentPage(*this);
    ShowEntryControls(true);

    if (m_nPaymentType >= kCredit && m_nPaymentType <= kCheck) {
        if (CTabCtrl* old = TabFor(m_nPaymentType)) {
            old->hide();
            old->setEnabled(false);
        }
        if (QWidget* page = GetCurrentTransactionDialog()) page->hide();
        if (CDynamicListCtrl* list = TransactionList(m_nPaymentType)) {
            list->hide();
            list->setEnabled(false);
        }
    }
    CTabCtrl* tab = TabFor(index);
    tab->SetCurSel(-1);
    EnableSendClear(false);
    tab->show();
    tab->setEnabled(true);
    // The page's stored transactions show in place of the help list.
    if (CDynamicListCtrl* list = TransactionList(index)) {
        if (m_listHelp) m_listHelp->hide();
        list->show();
        list->setEnabled(true);
        list->raise();
        list->Refresh(false);
    }
    if (index == kDebit && m_pMainFrame) m_pMainFrame->m_bOfflineMode = 0;

    m_nPaymentType = index;
    m_nTransactionTab = -1;
    BuildFocusRing();
    // The customer file lies in the engine's data directory: choosing a
    // payment type never asks the engine for it, the list comes with the
    // first choice after the engine's paths are known.
    if (!m_cardTypes.dataDirectory.isEmpty()) RefreshCustomerLists(index);
    RefreshChoiceLists(index);
    if (m_pMainFrame && m_pMainFrame->m_wndToolBar)
        m_pMainFrame->m_wndToolBar->ShowPaymentType(static_cast<unsigned>(index));
    if (m_btnShowHelp) m_btnShowHelp->setEnabled(true);
    if (m_btnShowList) m_btnShowList->setEnabled(false);
    SetBatchEditMode(false);
    // After start-up the first tab of the new page is selected once the
    // events run.
    if (m_pMainFrame && m_pMainFrame->isVisible())
        QMetaObject::invokeMethod(
            this, [this] { OnSelectFirstTab(); }, Qt::QueuedConnection);
}

void CNVXgui32View::OnSelchangeTransactionTab() {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType]) return;
    CTabCtrl* tab = TabFor(m_nPaymentType);
    TransactionInfo* t = SelectedTransaction();
    QWidget* page = t ? t->entryDialog.data() : nullptr;
    if (page) {
        if (!CheckTransactionPassword(t->name, t->code)) {
            tab->SetCurSel(m_nTransactionTab);
            return;
        }
        // The clerk at the counter stays the same from tab to tab.
        QString clerk;
        auto* oldPage = qobject_cast<TransactionDialog*>(PageOfTab(m_nPaymentType, m_nTransactionTab));
        if (oldPage) {
            oldPage->hide();
            oldPage->ExchangeClerkText(clerk, 0);
        }
        // The line items belong to the page they were entered on: they
        // leave with it and come back with it, never going with the sale
        // of the page shown now.
        auto* newPage = qobject_cast<TransactionDialog*>(page);
        if (newPage != oldPage) KeepLineItemsWith(oldPage);
        m_nTransactionTab = tab->GetCurSel();
        page->setGeometry(PageArea());
        page->show();
        page->setEnabled(true);
        if (m_staticSelectPrompt) m_staticSelectPrompt->hide();
        if (auto* entry = qobject_cast<TransactionDialog*>(page); entry && oldPage && entry != oldPage)
            entry->ExchangeClerkText(clerk, 1);
        if (newPage != oldPage) BringBackLineItems(newPage);
        EnableSendClear(true);
    } else {
        EnableSendClear(false);
        if (m_staticSelectPrompt) m_staticSelectPrompt->show();
    }
    if (m_pResponse) m_pResponse->ClearText();
    BuildFocusRing();
    SetBatchEditMode(false);
}

void CNVXgui32View::OnTabChosen() {
    OnSelchangeTransactionTab();
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType]) return;
    TransactionInfo* t = SelectedTransaction();
    // A void, return, force or check-out acts on a stored transaction: the
    // batch search opens to find it (a tab the password refused stays as
    // it was and opens nothing).
    if (t && t->storedTransaction && m_pMainFrame && t->entryDialog &&
        t->entryDialog->isVisible()) {
        m_followUpRecord.Reset();
        m_followUpRecord.firstText = ResString(11735);
        m_followUpRecord.transaction = t;
        if (SearchHost* host = FrameSearchHost(*m_pMainFrame))
            host->ShowFindTransaction(&m_followUpRecord);
    }
}

void CNVXgui32View::OnClear() {
    if (m_btnClear && m_btnClear->isEnabled()) m_btnClear->setFocus(Qt::OtherFocusReason);
    m_bLineItemsPending = 0;
    // The entry page, when there is one, makes its fields ready for a new
    // entry.
    if (auto* page = qobject_cast<TransactionDialog*>(GetCurrentTransactionDialog()))
        page->EnableFields(0);
    if (m_pResponse) m_pResponse->ClearText();
    m_strTimeStamp.clear();
    SetBatchEditMode(false);
    if (m_btnSend) m_btnSend->setEnabled(true);
}

void CNVXgui32View::OnShowHelp() {
    if (!ViewReady(this)) return;
    m_btnShowList->setEnabled(true);
    m_btnShowList->setFocus(Qt::OtherFocusReason);
    m_btnShowHelp->setEnabled(false);
    if (CDynamicListCtrl* list = TransactionList(m_nPaymentType)) list->hide();
    m_listHelp->show();
    m_listHelp->raise();
}

void CNVXgui32View::OnShowList() {
    if (!ViewReady(this)) return;
    m_btnShowHelp->setEnabled(true);
    m_btnShowHelp->setFocus(Qt::OtherFocusReason);
    m_btnShowList->setEnabled(false);
    m_listHelp->hide();
    if (CDynamicListCtrl* list = TransactionList(m_nPaymentType)) {
        list->show();
        list->raise();
    }
}

CDynamicListCtrl* CNVXgui32View::TransactionList(int paymentType) const {
    switch (paymentType) {
        case kCredit:
            return m_listCredit;
        case kDebit:
            return m_listDebit;
        case kCheck:
            return m_listCheck;
    }
    return nullptr;
}

void CNVXgui32View::SetupListColumns() {
    if (!m_pMainFrame) return;
    SearchHost* host = FrameSearchHost(*m_pMainFrame);
    for (int type = kCredit; type <= kCheck; ++type)
        if (CDynamicListCtrl* list = TransactionList(type)) list->SetupColumns(type, host);
}

void CNVXgui32View::RefreshTransactionList() {
    if (CDynamicListCtrl* list = TransactionList(m_nPaymentType)) list->Refresh(false);
}

bool CNVXgui32View::CanCopyOrCut() const {
    QLineEdit* e = FocusedEdit();
    return e && e->hasSelectedText();
}

bool CNVXgui32View::CanPaste() const {
    QLineEdit* e = FocusedEdit();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return e && !e->isReadOnly() && data && data->hasText();
}

bool CNVXgui32View::CanUndo() const {
    if (m_nPaymentType < 0 || m_nPaymentType > 3) return false;
    const UndoRecord& r = m_undo[m_nPaymentType];
    if (!r.dialog || r.controlId == 0) return false;
    auto* e = qobject_cast<QLineEdit*>(FindControl(r.dialog, r.controlId));
    return e && e->isUndoAvailable();
}

void CNVXgui32View::OnEditCopy() {
    if (QLineEdit* e = FocusedEdit()) e->copy();
}

void CNVXgui32View::OnEditCut() {
    QLineEdit* e = FocusedEdit();
    if (!e) return;
    if (m_nPaymentType >= 0 && m_nPaymentType <= 3)
        m_undo[m_nPaymentType] = {e->parentWidget(), ControlIdOf(e)};
    e->cut();
}

void CNVXgui32View::OnEditPaste() {
    QLineEdit* e = FocusedEdit();
    if (!e) return;
    if (m_nPaymentType >= 0 && m_nPaymentType <= 3)
        m_undo[m_nPaymentType] = {e->parentWidget(), ControlIdOf(e)};
    e->paste();
}

void CNVXgui32View::OnEditUndo() {
    if (!CanUndo()) return;
    const UndoRecord& r = m_undo[m_nPaymentType];
    if (auto* e = qobject_cast<QLineEdit*>(FindControl(r.dialog, r.controlId))) e->undo();
}

const CHotKeyTable* CNVXgui32View::GetHotKeyTable(int index) {
    if (index >= 0 && index <= 4) return m_pAccel[index].get();
    if (index != -1) return nullptr;
    if (m_nPaymentType >= 0 && m_nPaymentType <= 3 && GetCurrentTabControl() &&
        GetCurrentTabControl()->GetCurSel() >= 0)
        return m_pAccel[m_nPaymentType].get();
    for (int i = 0; i < 4; ++i)
        if (m_pAccel[i]) return m_pAccel[i].get();
    return nullptr;
}

// Notes of dialog controls serve the installment panels and the entry
// pages, which come with their own work.
int CNVXgui32View::OnDialogControl(QWidget*) { return 0; }

void CNVXgui32View::OnAcceleratorCommand(int command) { OnCommand(command, 1); }

void CNVXgui32View::OnControlFocused(QWidget* control) {
    if (!m_pFocusRing || !control) return;
    if (IsComboBoxControl(control)) return;
    m_pFocusRing->SelectHwnd(control);
    control->setFocus(Qt::OtherFocusReason);
    g_pLastFocus = control;
}

// The engine also reports the prompts of its character-mode screens (an
// answer followed by a key offer such as ", P: Print receipt"); the clerk
// at the window has no such key, so only the engine's plain progress texts
// reach the panel.
bool IsClerkStatusText(const QString& text) {
    static const QRegularExpression keyOffer(QStringLiteral(", [A-Za-z0-9]: \\S"));
    return !text.trimmed().isEmpty() && !keyOffer.match(text).hasMatch();
}

int CNVXgui32View::EngineStatusCallback(const QString& text) {
    if (!IsClerkStatusText(text)) return -1;
    // A training sale is answered at once by the engine's own generator; the
    // view then shows the dial and the wait a real sale would show, so the
    // generator's texts would only tell the answer before the dial.
    if (g_pMainView && g_pMainView->m_bSending && g_pMainView->m_pMainFrame &&
        g_pMainView->m_pMainFrame->m_bTrainingMode && !g_pMainView->m_pMainFrame->m_bRemoteMode &&
        !g_pMainView->m_pMainFrame->m_bOfflineMode)
        return -1;
    if (g_pMainView && g_pMainView->m_pResponse) {
        g_pMainView->m_pResponse->ClearText();
        g_pMainView->m_pResponse->AddText(text);
    }
    return -1;
}

}  // namespace nvx
