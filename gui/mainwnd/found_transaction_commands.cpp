// The Ledger menu's commands on a stored transaction the clerk took from
// the batch search with its OK ("use"): the page then shows it in
// batch-edit mode, Send is held back, and the clerk deletes it from the
// batch (31892), lets it be (31893) or saves the page's changes over it
// (31894). Each works only while that record is on the credit page.
#include <QApplication>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/transaction_dialog.h"
#include "search/find_transaction.h"

namespace nvx {

namespace {

constexpr int kDeleteFound = 31892;
constexpr int kCancelFound = 31893;
constexpr int kSaveFound = 31894;

// The batch search's window, when it has been made (never made here).
FindTransaction* SearchWindow(CMainFrame& frame) { return frame.findChild<FindTransaction*>(); }

bool FoundRecordOnPage(CMainFrame& frame) {
    FindTransaction* search = SearchWindow(frame);
    CNVXgui32View* view = frame.m_pView;
    if (!search || !view || !frame.m_bBatchEditMode || view->m_nPaymentType != CNVXgui32View::kCredit)
        return false;
    const BatchRecord& record = search->Record();
    if (!record.transaction) return false;
    // An offline record has no status yet; of the others only an approval
    // may be changed in the batch.
    return record.firstText.isEmpty() || record.firstText.contains(ResString(12010));
}

TransactionDialog* RecordPage(FindTransaction* search) {
    TransactionInfo* t = search ? search->Record().transaction : nullptr;
    return t ? qobject_cast<TransactionDialog*>(t->entryDialog) : nullptr;
}

class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// After the batch took the change: the page is free for a new entry and
// the search shows again.
void AfterRewrite(CMainFrame& frame, FindTransaction* search) {
    CNVXgui32View* view = frame.m_pView;
    view->SetBatchEditMode(false);
    if (TransactionDialog* page = RecordPage(search)) page->EnableFields(0);
    if (view->m_pResponse) view->m_pResponse->ClearText();
    if (!frame.m_bOfflineMode) view->RefreshTransactionList();
    search->ShowDialog(true, nullptr);
}

void DeleteFound(CMainFrame& frame) {
    if (!FoundRecordOnPage(frame)) return;
    FindTransaction* search = SearchWindow(frame);
    if (ShowMessageBox(ResString(12002), BoxIcon::Question, BoxButtons::YesNo) != BoxYes) return;
    bool done = false;
    QString why;
    {
        WaitCursor wait;
        done = search->RewriteBatchRecord(&search->Record(), 0, nullptr, &why);
    }
    if (done)
        AfterRewrite(frame, search);
    else
        ShowMessageBox(RewriteRefusal(12001, why), BoxIcon::Exclamation);
}

void CancelFound(CMainFrame& frame) {
    CNVXgui32View* view = frame.m_pView;
    if (!view) return;
    view->OnClear();
    if (view->m_btnSend) view->m_btnSend->setEnabled(true);
    if (FindTransaction* search = SearchWindow(frame)) search->ShowDialog(true, nullptr);
}

void SaveFound(CMainFrame& frame) {
    if (!FoundRecordOnPage(frame)) return;
    FindTransaction* search = SearchWindow(frame);
    TransactionDialog* page = RecordPage(search);
    QString request;
    if (!page || !page->SendTransaction(request)) return;

    bool done = false;
    QString why;
    {
        WaitCursor wait;
        done = search->RewriteBatchRecord(&search->Record(), 2, &request, &why);
    }
    if (done)
        AfterRewrite(frame, search);
    else
        ShowMessageBox(RewriteRefusal(12000, why), BoxIcon::Exclamation);
}

}  // namespace

void InstallFoundTransactionCommands(CMainFrame& frame) {
    CMainFrame* f = &frame;
    auto onPage = [f] { return FoundRecordOnPage(*f); };
    frame.SetCommand(kDeleteFound, {[f] { DeleteFound(*f); }, onPage, nullptr});
    frame.SetCommand(kCancelFound, {[f] { CancelFound(*f); }, onPage, nullptr});
    frame.SetCommand(kSaveFound, {[f] { SaveFound(*f); }, onPage, nullptr});
}

}  // namespace nvx
