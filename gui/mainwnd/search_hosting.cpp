/*
 * Connects the main frame to the windows for batch search, history search and transaction
 * exchange. Commands in the frame's table call one FrameHost, which opens the wanted dialog; the
 * search and history dialogs are handed the host itself and reach the view, the forms and the
 * engine through its SearchHost methods. Calls that need the view read it from the frame each time
 * and give null, false or an empty result while there is none. The search and history windows are
 * made on first use and kept, while the exchange dialog lives for a single run.
 */
#include "mainwnd/search_hosting.h"

#include <QPointer>

#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "dialogs/exchange_dialog.h"
#include "search/history_dialog.h"
#include "search/find_transaction.h"
#include "search/search_host.h"

namespace nvx {

namespace {

// One host serves a frame: HostOf looks for an existing one before making another. The frame is
// its QObject parent and so deletes it, which keeps the frame_ reference and the host pointers
// held by the frame's commands valid as long as they are needed.
class FrameHost : public QObject, public SearchHost {
  public:
    explicit FrameHost(CMainFrame& frame) : QObject(&frame), frame_(frame) {
        // HostOf finds the host again by this name. The class has no Q_OBJECT of its own, so the
        // name alone tells it from the frame's other direct children, and none of them may carry
        // the same one.
        setObjectName(QStringLiteral("FrameSearchHost"));
    }

    CNVXgui32View* View() const { return frame_.m_pView; }

    CardTypeTable* GetBatchFileContext() override {
        return View() ? View()->GetBatchFileContext() : nullptr;
    }
    // Gives the same table as GetBatchFileContext, but only once a data directory is set; until
    // then a caller gets null, just as it does without a view.
    CardTypeTable* GetListContext() override {
        CNVXgui32View* view = View();
        if (!view || view->m_cardTypes.dataDirectory.isEmpty()) return nullptr;
        return view->GetBatchFileContext();
    }
    FormInfo* GetCreditForm() override {
        return View() ? View()->m_pForms[CNVXgui32View::kCredit].get() : nullptr;
    }
    // The range test comes before the index, so a payment type such as -1 or 3 gives null instead
    // of reading past the three forms.
    FormInfo* GetForm(int paymentType) override {
        return View() && paymentType >= 0 && paymentType < 3 ? View()->m_pForms[paymentType].get()
                                                             : nullptr;
    }
    bool OfflineMode() override { return frame_.m_bOfflineMode != 0; }
    void ShowFindTransaction(BatchRecord* preset) override {
        CNVXgui32View* view = View();
        if (!view) return;
        // A stored record is looked for only where the find command works.
        if (preset && !FindEnabled()) return;
        // Clears the mode a pre-authorization search (Find with 1) may have left, so that this
        // search starts as an ordinary one.
        view->m_cardTypes.findMode = 0;
        if (FindTransaction* d = Dialog()) d->ShowDialog(true, preset);
    }
    // The answer comes back through the reference; the result is true only when ProcessRequest
    // returns 0, so the answer should be read only then.
    bool SendRequest(const QString& request, QString& answer) override {
        CNVXgui32App* app = NvxApp();
        return app && app->ProcessRequest(request, answer, 255, false, false, false) == 0;
    }
    // Puts a stored transaction on the credit tab that carries its code. The payment type is
    // selected first because the tabs walked here are the credit page's. If no tab has the code,
    // nothing is loaded, although the credit page stays selected.
    void OpenTransactionForm(int mode, BatchRecord* record, FoundTransaction*) override {
        CNVXgui32View* view = View();
        if (!view || !record || !record->transaction) return;
        view->SelectPaymentType(CNVXgui32View::kCredit);
        CTabCtrl* tabs = view->m_tabCredit;
        if (!tabs) return;
        for (int i = 0; i < tabs->GetItemCount(); ++i) {
            if (view->GetTabTransactionCode(i) != record->transaction->code) continue;
            view->SelectTab(i);
            auto* page = qobject_cast<TransactionDialog*>(view->GetCurrentTransactionDialog());
            // The stored transaction comes onto a page reset as for a new
            // entry: nothing of the entry before (its line items among
            // them) stays with it.
            if (page) {
                page->EnableFields(0);
                // Modes 2 and 3 are passed on and any other becomes 1. Batch editing below tests
                // the original mode, so mode 0 loads like mode 1 but leaves batch editing off.
                page->LoadFoundTransaction(mode == 2 ? 2 : (mode == 3 ? 3 : 1), record);
            }
            // Choosing the page cleared the stamp the search left for it.
            if (!record->answerField0.isEmpty())
                view->m_strTimeStamp = record->answerField0 + '/' + record->answerField1;
            // A transaction taken for use is edited in its batch: Send is held
            // back until the Ledger menu deletes, saves or lets it be.
            view->SetBatchEditMode(mode == 1);
            return;
        }
    }
    void PrintReceipt(FoundTransaction* found) override {
        if (View()) View()->PrintReceipt(found, false);
    }
    void RefreshTransactionList() override {
        if (View()) View()->RefreshTransactionList();
    }
    FoundTransaction* GetLastTransaction() override {
        return View() ? View()->GetLastTransaction() : nullptr;
    }
    // Asks about the payment type now selected in the view, so the answer for the same code can
    // change when the user changes the page.
    bool AllowsTransaction(const QString& code) override {
        CNVXgui32View* view = View();
        return view && frame_.m_pMerchantActions &&
               frame_.m_pMerchantActions->Contains(view->m_nPaymentType, code);
    }
    bool MasksAccounts() override { return View() && View()->m_bMaskAccount != 0; }
    bool LineItemMode() override { return View() && View()->m_bLineItemMode != 0; }
    bool LargeFonts() override { return false; }
    void SetTimeStamp(const QString& stamp) override {
        if (View()) View()->m_strTimeStamp = stamp;
    }
    void OpenHelpFile() override { frame_.OpenHelpFile(); }
    void TakeFocusBack() override {
        if (View()) View()->setFocus(Qt::OtherFocusReason);
    }
    QStringList LineItemRequests(const QString& request) override {
        QStringList lines;
        CNVXgui32View* view = View();
        if (!view || !view->m_listLineItems) return lines;
        for (int row = 0; row < view->m_listLineItems->topLevelItemCount(); ++row) {
            QString text;
            // Only row 0 is given the request; the later rows get null. Rows whose text comes out
            // blank are left out, so the result can be shorter than the list on screen.
            view->BuildLineItemRequest(text, row, row == 0 ? &request : nullptr);
            if (!text.trimmed().isEmpty()) lines.append(text.trimmed());
        }
        return lines;
    }
    bool ShowsAddressCheck() override { return NvxApp() && NvxApp()->m_bAddressCheck == 1; }

    // The rule that enables the find commands: the credit page with its
    // forms.
    bool FindEnabled() const {
        CNVXgui32View* view = View();
        return view && view->m_nPaymentType == CNVXgui32View::kCredit &&
               view->m_pForms[CNVXgui32View::kCredit];
    }

    // Makes the search window on first use. When Create fails the object is deleted, which also
    // clears the QPointer, so the next call tries again instead of returning a half-made window.
    FindTransaction* Dialog() {
        if (!dialog_ && View()) {
            dialog_ = new FindTransaction(this, &frame_);
            if (!dialog_->Create(FindTransaction::IDD, &frame_)) {
                delete dialog_;
                return nullptr;
            }
        }
        return dialog_;
    }

    // The find command: the search as it stands, or the search for a
    // pre-authorization to check out.
    void Find(int mode) {
        CNVXgui32View* view = View();
        if (!view) return;
        // Written before the window opens and on each find command, so a mode from the previous
        // command never carries over: 0 for the plain search, 1 for the pre-authorization search.
        view->m_cardTypes.findMode = mode;
        if (FindTransaction* d = Dialog()) d->ShowDialog(true, nullptr);
    }

    // The history search of the settled months.
    void History() {
        if (!View()) return;
        if (!history_) history_ = new HistoryFindDialog(this, &frame_);
        history_->ShowDialog();
    }

    // The export or import of transactions; the stored-reply column asks the
    // engine.
    void Exchange(bool import) {
        if (!View()) return;
        // The reply lambda captures this host and is handed to a dialog on the stack. Forms not
        // loaded are passed as null.
        ExchangeDialog d(import, {GetCreditForm(), GetForm(1), GetForm(2)}, GetBatchFileContext(),
                         [this](const QString& account, const QString& response, const QString& code) {
                             QString answer;
                             // All three values go in through one arg call, so a "%2" inside an
                             // account is not taken for a placeholder.
                             const QString query = QStringLiteral("\"UI\",\"23\",\"%1\",\"%2\",\"%3\"")
                                                       .arg(account, response, code);
                             if (!SendRequest(query, answer) || !answer.startsWith('Y')) return QString();
                             // Drops the 'Y' and the character after it: "Y,ABC" gives "ABC". A
                             // failed request and an answer not starting with 'Y' both gave a null
                             // string above.
                             return answer.mid(2);
                         },
                         &frame_);
        d.exec();
    }

  private:
    CMainFrame& frame_;
    // QPointers, because both windows are also given the frame as parent: if one is destroyed
    // elsewhere, its pointer turns null and the next use makes a new one.
    QPointer<FindTransaction> dialog_;
    QPointer<HistoryFindDialog> history_;
};

FrameHost* HostOf(CMainFrame& frame) {
    auto* host =
        frame.findChild<FrameHost*>(QStringLiteral("FrameSearchHost"), Qt::FindDirectChildrenOnly);
    return host ? host : new FrameHost(frame);
}

}  // namespace

FindTransaction* FrameSearchDialog(CMainFrame& frame) { return HostOf(frame)->Dialog(); }

SearchHost* FrameSearchHost(CMainFrame& frame) { return HostOf(frame); }

void InstallSearchCommands(CMainFrame& frame) {
    // Each command pairs an action with a rule for when it is available. The rules look up the
    // view when they are called, not here, so the commands can be installed before the frame has a
    // view.
    FrameHost* host = HostOf(frame);
    auto creditPage = [host] { return host->FindEnabled(); };
    frame.SetCommand(31890, {[host] { host->Find(0); }, creditPage, nullptr});
    // Finding a pre-authorization to ship needs the check-out among the
    // credit forms.
    auto shipping = [host, &frame] {
        CNVXgui32View* view = frame.m_pView;
        return host->FindEnabled() && view && view->m_bShipEnabled;
    };
    // Imports go into the credit batch or the installment schedule; every
    // batch of the three payment pages can be exported.
    auto importable = [&frame] {
        CNVXgui32View* view = frame.m_pView;
        return view && (view->m_nPaymentType == CNVXgui32View::kCredit ||
                        view->m_nPaymentType == CNVXgui32View::kInstallments);
    };
    // The range test relies on the payment type constants running without a foreign value between
    // kCredit and kCheck.
    auto paymentPage = [&frame] {
        CNVXgui32View* view = frame.m_pView;
        return view && view->m_nPaymentType >= CNVXgui32View::kCredit &&
               view->m_nPaymentType <= CNVXgui32View::kCheck;
    };
    frame.SetCommand(31891, {[host] { host->Find(1); }, shipping, nullptr});
    frame.SetCommand(31802, {[host] { host->History(); }, creditPage, nullptr});
    frame.SetCommand(31911, {[host] { host->Exchange(true); }, importable, nullptr});
    frame.SetCommand(31912, {[host] { host->Exchange(false); }, paymentPage, nullptr});
}

}  // namespace nvx
