// Send: the selected entry page writes the request line, the engine answers
// it, and the response panel shows what the answer means.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "mainwnd/commercial_card.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/receipt.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"

namespace nvx {

namespace {

constexpr int kAnswerCapacity = 255;
constexpr int kTrainingPauseMs = 3000;

// The last request line sent; a duplicate-override resend keeps the first.
QString s_strLastRequest;

// The text of a field of the page, by tag; empty when the page has none.
QString PageFieldText(TransactionDialog* page, const char* tag, int maxChars) {
    if (!page || !page->Transaction()) return QString();
    for (auto& f : page->Transaction()->fields)
        if (f && f->displayFlag && f->controlWindow && f->tag == QLatin1String(tag))
            return GetControlText(f->controlWindow, maxChars).trimmed();
    return QString();
}

// The processors and industries whose cards carry commercial data, and the
// transactions that carry it.
bool CommercialCombination(char industry, char processor, const QString& code, bool approvalStep) {
    if (!QByteArrayLiteral("4Ytv").contains(processor)) return false;
    const bool purchaseIndustry = QByteArrayLiteral("DEQP").contains(industry);
    if (!purchaseIndustry && !(!approvalStep && processor == '4' && (industry == 'R' || industry == 'M')))
        return false;
    if (code == QLatin1String("C1") || code == QLatin1String("C4")) return true;
    return code == QLatin1String("C3") && !QByteArrayLiteral("4Yv").contains(processor);
}

void ScrollToTop(QWidget* page) {
    if (auto* t = qobject_cast<TransactionDialog*>(page))
        if (t->ScrollArea()) t->ScrollArea()->verticalScrollBar()->setValue(0);
}

// The view's card-type table for the card-number check, as long as the view
// lives. After the approval of a commercial card, until Clear, the card's
// number stays commercial whatever its range says: its line items must
// find the line item of its brand.
class ViewCardServices : public FormViewServices {
  public:
    explicit ViewCardServices(CNVXgui32View* view) : view_(view) {}
    const CardTypeTable* GetBatchFileContext() override {
        return view_ ? view_->GetBatchFileContext() : nullptr;
    }
    bool CommercialLetters() const override { return view_ && view_->m_bLineItemsPending != 0; }

  private:
    QPointer<CNVXgui32View> view_;
};

void ServeCardChecks(CNVXgui32View* view) {
    static std::unique_ptr<ViewCardServices> services;
    if (ActiveFormView() == services.get() && services) SetFormViewServices(nullptr);
    services = std::make_unique<ViewCardServices>(view);
    SetFormViewServices(services.get());
}

// The answer's first character: an approval ("Y", or at a commercial card's
// level "Q", "B", "C"), a stored approval ("P") or a decline ("N").
bool Approves(QChar flag) { return flag == 'Y' || flag == 'Q' || flag == 'B' || flag == 'C'; }
bool ApprovesAtCommercialLevel(QChar flag) { return flag == 'Q' || flag == 'B' || flag == 'C'; }
bool IsStoredApproval(QChar flag) { return flag == 'P'; }
bool Declines(QChar flag) { return flag == 'N'; }

// A check-out, void, return of a stored sale or force names the stored
// record it refers to by its stored date and time.
bool NamesStoredRecord(const QString& code) {
    return code == "CO" || code == "C2" || code == "CR" || code == "C5";
}

// The industries whose clerk types a commercial card's data into the update
// dialog, whatever its level.
bool TypesCommercialUpdate(char industry) { return industry == 'R' || industry == 'M'; }

// The purchase-card industries, whose level "Q" asks the commercial card
// dialog after the approval.
bool AsksCommercialCard(char industry) { return QByteArrayLiteral("EDQP").contains(industry); }

// The industries whose pending line items keep the clerk at the line-item
// button after the answer.
bool KeepsClerkAtLineItems(char industry) { return industry != 'D' && industry != 'E'; }

// The reply in the panel says that the card's verification value matched.
bool ShowsCvvMatch(const QString& shown) {
    return shown.contains("CVV2 Match") || shown.contains("CVC2 Match") ||
           shown.contains("CVV2/CVC2 Match");
}

// One press of Send, from its guards to the focus after the answer: the view,
// its entry page and the page's transaction code, the answer as it is read
// and whether it approved.
struct ViewSend {
    explicit ViewSend(CNVXgui32View& view) : v(view) {}

    CNVXgui32View& v;
    TransactionDialog* page = nullptr;
    QString pageCode;
    CNVXgui32App* app = nullptr;
    QString answer;
    bool remote = false;
    bool offline = false;
    bool approved = false;

    bool Credit() const { return v.m_nPaymentType == CNVXgui32View::kCredit; }
    bool Training() const { return v.m_pMainFrame && v.m_pMainFrame->m_bTrainingMode; }
    // The sale is kept to be sent later, by the offline mode or by the page:
    // no host answered it.
    bool StoredForLater() const { return offline || v.m_bStoredOffline; }

    bool Ready();
    void AskCommercialDataOffline();
    bool WriteRequest();
    bool Exchange();
    void TrainingPause();
    void ReadAnswer();
    void ShowAnswer();
    void ShowApproval(QChar flag);
    void ShowHostApproval();
    void MaskMatchedCvv();
    void AskCommercialData(QChar flag);
    void ShowStoredApproval();
    void ShowDecline();
    void End();
};

// The guards, each of which ends the command silently: Send must be there
// and enabled (it takes the focus), a payment type with its form set and a
// transaction tab selected, no other send under way, and an entry page.
bool ViewSend::Ready() {
    if (!v.m_btnSend || !v.m_btnSend->isEnabled()) return false;
    v.m_btnSend->setFocus(Qt::OtherFocusReason);
    if (v.m_nPaymentType == CNVXgui32View::kInstallments ||
        v.m_nPaymentType == CNVXgui32View::kNone || v.m_bSending)
        return false;
    if (!v.m_pForms[v.m_nPaymentType] || v.m_nTransactionTab < 0) return false;
    v.m_bStoredOffline = 0;
    v.m_bTransmitNow = 0;
    page = qobject_cast<TransactionDialog*>(v.GetCurrentTransactionDialog());
    if (!page) return false;
    pageCode = page->Transaction() ? page->Transaction()->code : QString();
    return true;
}

// A commercial card sent offline has its data asked before it goes.
void ViewSend::AskCommercialDataOffline() {
    if (!Credit() || !v.m_pMainFrame || !v.m_pMainFrame->m_bOfflineMode ||
        !CommercialCombination(v.m_chIndustry, v.m_chCreditProcessor, pageCode, false) ||
        PageFieldText(page, "ACT", 19).isEmpty() || !PageFieldText(page, "CMX", 13).isEmpty())
        return;
    const QString level = CommercialLevelLetter(page->Card().subtype);
    if (!level.isEmpty() && TypesCommercialUpdate(v.m_chIndustry)) {
        v.m_strRequest = "\"" + pageCode + "\"";
        CUpdateDlg dlg(&v, level);
        dlg.DoModal();
    } else if (level == QLatin1String("Q")) {
        v.m_strRequest = "\"" + pageCode + "\"";
        CCommercialCardDlg dlg(&v, level);
        dlg.m_strRequest = v.m_strRequest;
        dlg.DoModal();
    }
}

// The entry page writes the request line; a page that cannot shows the
// clerk where and keeps the focus.
bool ViewSend::WriteRequest() {
    if (page->SendTransaction(v.m_strRequest)) return true;
    ScrollToTop(page);
    g_pLastFocus = QApplication::focusWidget();
    return false;
}

// The request goes to the engine. A request that failed outside remote mode
// ends the send with the engine's text; in remote mode whatever came back is
// the answer.
bool ViewSend::Exchange() {
    if (v.m_pResponse) v.m_pResponse->ClearText();
    v.m_bSending = 1;
    if (!v.m_bOverrideDuplicate) s_strLastRequest = v.m_strRequest;
    const QString code = GetQuotedField(v.m_strRequest, 0, true);
    if (Credit() && NamesStoredRecord(code)) v.AddTimestampTag(v.m_strRequest);
    app = NvxApp();
    remote = v.m_pMainFrame && v.m_pMainFrame->m_bRemoteMode;
    // Until its answer is handled, the transaction is outstanding at the
    // card server: what the dialogs after the answer collect goes on its form.
    if (remote) v.m_pMainFrame->m_bRemotePending = 1;
    const int result =
        app ? app->ProcessRequest(v.m_strRequest, answer, kAnswerCapacity, true, false, false) : -1;
    if (result != 0 && !remote) {
        if (v.m_pResponse) {
            QString line = ResString(11381);
            if (!answer.trimmed().isEmpty()) line += " : " + answer.trimmed();
            v.m_pResponse->AddText(line);
        }
        v.m_bSending = 0;
        if (v.m_btnClear) v.m_btnClear->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // Once the host has answered, the number has done its work: from here
    // on (the receipt, the commercial dialogs and after) the page keeps only
    // its last four digits in sight until Clear; a resend after a decline
    // still sends the whole number the page holds.
    if (!answer.trimmed().isEmpty()) page->MaskShownAccount();
    offline = v.m_pMainFrame && v.m_pMainFrame->m_bOfflineMode;
    return true;
}

// The training pause shows what a real dial would show; it runs on the
// program's clock.
void ViewSend::TrainingPause() {
    if (!Training() || remote || StoredForLater() || !v.m_pResponse) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    v.m_pResponse->AddText(ResString(12005));
    platform::GetClock().SleepMs(kTrainingPauseMs);
    v.m_pResponse->ClearText();
    v.m_pResponse->AddText(ResString(12006));
    platform::GetClock().SleepMs(kTrainingPauseMs);
    QApplication::restoreOverrideCursor();
}

// The answer as the view keeps it: trimmed, and for an approval of a
// commercial card without its tax, the card's level in place of its flag.
void ViewSend::ReadAnswer() {
    v.m_bOverrideDuplicate = 0;
    if (v.m_pResponse) v.m_pResponse->ClearText();
    answer = answer.trimmed();
    if (!answer.isEmpty() && !offline && !IsStoredApproval(answer.at(0)) &&
        !Declines(answer.at(0)) && Credit() &&
        CommercialCombination(v.m_chIndustry, v.m_chCreditProcessor, pageCode, true) &&
        PageFieldText(page, "CMX", 13).isEmpty()) {
        const QString level = CommercialLevelLetter(page->Card().subtype);
        if (!level.isEmpty()) answer.replace(0, 1, level);
    }
    v.m_strLastAnswer = answer;
}

// What the answer's first character means, in the response panel and after.
void ViewSend::ShowAnswer() {
    if (answer.isEmpty()) {
        if (v.m_pResponse) v.m_pResponse->AddText(ResString(11261));
        return;
    }
    const QChar flag = answer.at(0);
    if (Approves(flag)) {
        approved = true;
        ShowApproval(flag);
    } else if (IsStoredApproval(flag)) {
        ShowStoredApproval();
    } else if (Declines(flag)) {
        ShowDecline();
    } else if (v.m_pResponse) {
        v.m_pResponse->AddText(ResString(11260) + answer);
    }
    // A sale stored for the offline group that the clerk wants sent at
    // once (its address is checked only then) goes with the group now.
    if ((approved || IsStoredApproval(flag)) && v.m_bStoredOffline && v.m_bTransmitNow &&
        v.m_pMainFrame)
        v.m_pMainFrame->TransmitOfflineGroup();
}

// An approval: its reply, the receipt, the line items that follow the sale
// and, at a commercial level, the card's data.
void ViewSend::ShowApproval(QChar flag) {
    if (StoredForLater()) {
        if (v.m_pResponse) v.m_pResponse->AddText(ResString(11781));
    } else if (v.m_pResponse) {
        ShowHostApproval();
    }
    v.m_lastTransaction.training = Training() ? 1 : 0;
    if (page->Transaction()->owner && page->Transaction()->owner->paymentLetter != 'G' &&
        !StoredForLater())
        v.PrintReceipt(nullptr, false);
    // The purchase card's line items follow the approved sale, one request
    // per row, whatever the merchant's industry: a form set without a line
    // item for the card sends none.
    if (v.m_bLineItemsEntered && !remote) v.SendLineItems(v.m_strRequest);
    if (Credit() && ApprovesAtCommercialLevel(flag)) {
        AskCommercialData(flag);
    } else if (page->LineItemButton()) {
        page->LineItemButton()->setEnabled(false);
    }
}

// The host's approval in the panel, and the last transaction's record for
// the receipt.
void ViewSend::ShowHostApproval() {
    const bool addressCheck = app && app->m_bAddressCheck == 1;
    const bool processorV = v.m_chCreditProcessor == 'v';
    v.m_pResponse->ShowReply(answer, &v.m_lastTransaction, false, addressCheck, processorV);
    // The date and time of the sale, by the program's clock.
    const std::tm now = platform::LocalTime();
    v.m_lastTransaction.flag1 = 0;
    v.m_lastTransaction.fieldTexts[2] =
        QString::asprintf("%02d/%02d/%04d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
    v.m_lastTransaction.fieldTexts[4] =
        QString::asprintf("%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    // The batch has the sale now: its stored answer gives the receipt the
    // host's reference, date and time.
    if (v.m_nPaymentType != CNVXgui32View::kCheck) v.TakeStoredAnswer();
    MaskMatchedCvv();
}

// A CVV that the host matched has done its work: the page shows it no more.
void ViewSend::MaskMatchedCvv() {
    if (!ShowsCvvMatch(v.m_pResponse->Text())) return;
    TransactionInfo* t = page->Transaction();
    for (auto& f : t->fields)
        if (f && f->controlWindow && (f->tag == "CVV" || f->tag == "CVv")) {
            SetControlText(f->controlWindow, QStringLiteral("****"));
            f->controlWindow->repaint();
        }
}

// The commercial data of a card approved at its level, then its line items.
void ViewSend::AskCommercialData(QChar flag) {
    const QString level(flag);
    if (TypesCommercialUpdate(v.m_chIndustry) || flag != 'Q') {
        CUpdateDlg dlg(&v, level);
        if (dlg.DoModal() == NXDialog::IDOK && !dlg.m_strText.isEmpty())
            v.UpdateStoredTax(dlg.m_strText);
    } else if (AsksCommercialCard(v.m_chIndustry)) {
        CCommercialCardDlg dlg(&v, level);
        dlg.DoModal();
    }
    v.OfferLateLineItems(page, flag.toLatin1(), pageCode);
}

// A stored approval: its reply shown as stored, unless no host answered it.
void ViewSend::ShowStoredApproval() {
    if (StoredForLater()) {
        if (v.m_pResponse) v.m_pResponse->AddText(ResString(11781));
    } else if (v.m_pResponse) {
        const bool addressCheck = app && app->m_bAddressCheck == 1;
        const bool processorV = v.m_chCreditProcessor == 'v';
        v.m_pResponse->ShowReply(answer, &v.m_lastTransaction, true, addressCheck, processorV);
    }
}

// A decline shows its reason; a credit decline naming a duplicate may be
// sent again.
void ViewSend::ShowDecline() {
    if (v.m_pResponse) v.m_pResponse->AddText(ResString(11259) + answer.mid(1));
    if (!offline && Credit()) v.OfferDuplicateOverride(answer);
}

// Whatever the answer: the send is over, the list may hold one more
// transaction, and the focus goes where the clerk works next.
void ViewSend::End() {
    v.m_bSending = 0;
    if (v.m_pMainFrame) v.m_pMainFrame->m_bRemotePending = 0;
    v.RefreshTransactionList();
    // Line items still to come keep the clerk at the line-item button.
    const bool itemsToCome = v.m_bLineItemsPending && KeepsClerkAtLineItems(v.m_chIndustry) &&
                             page->LineItemButton() && page->LineItemButton()->isEnabled();
    if (v.m_btnClear && !itemsToCome) v.m_btnClear->setFocus(Qt::OtherFocusReason);
    // An approval is final: Send stays off until Clear.
    if (approved && v.m_btnSend) v.m_btnSend->setEnabled(false);
    if (!itemsToCome) ScrollToTop(page);
    g_pLastFocus = QApplication::focusWidget();
}

}  // namespace

void CNVXgui32View::CreateEntryPage(TransactionInfo* t) {
    if (!t || t->entryDialog) return;
    if (!ActiveFormView()) ServeCardChecks(this);
    auto* page = new TransactionDialog(t, this);
    page->hide();
    if (!page->Build()) {
        delete page;
        return;
    }
    t->entryDialog = page;
}

void CNVXgui32View::ApplySwipe(int kind) {
    if (InstallmentSwipe(*this, kind)) return;
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType]) return;
    if (kind == 3 && m_nPaymentType != kCheck) return;
    auto* page = qobject_cast<TransactionDialog*>(GetCurrentTransactionDialog());
    if (!page) return;
    // The swipe belongs to the page only while the clerk works in it, in the
    // view or in the response panel.
    QWidget* focus = QApplication::focusWidget();
    if (focus) {
        if (focus->parentWidget() && qobject_cast<QLineEdit*>(focus) &&
            focus->parentWidget()->inherits("QComboBox"))
            focus = focus->parentWidget();
        const bool inPage = page->isAncestorOf(focus);
        const bool inView = focus == this || focus->parentWidget() == this;
        const bool inPanel = m_pResponse && (m_pResponse == focus || m_pResponse->isAncestorOf(focus));
        if (!inPage && !inView && !inPanel) return;
    }
    page->ApplySwipe(kind, m_nPaymentType);
}

void CNVXgui32View::PrintReceipt(FoundTransaction* record, bool force) {
    const int copies = force ? 1 : m_nReceiptCopies;
    if (copies <= 0) return;
    if (!record) record = GetLastTransaction();
    if (!record || (record->value != 0 && record->value != 1)) return;
    if (!m_pMainFrame) return;
    const ReceiptPrinter printer{m_pMainFrame->m_strReceiptDriver, m_pMainFrame->m_strReceiptDevice,
                                 m_pMainFrame->m_strReceiptPort};
    const QStringList lines = ReceiptLines(*record, m_strReceiptText, m_bMaskAccount != 0);
    m_pMainFrame->setEnabled(false);
    const ReceiptResult result = PrintReceiptLines(printer, lines, copies);
    m_pMainFrame->setEnabled(true);
    switch (result) {
        case ReceiptResult::NoPrinter:
            ShowMessageBox(ResString(11955), BoxIcon::Exclamation);
            break;
        case ReceiptResult::PageTooShort:
            ShowMessageBox(ResString(11956), BoxIcon::Exclamation);
            break;
        case ReceiptResult::PrinterFailed:
            ShowMessageBox(ResString(11980), BoxIcon::Exclamation);
            break;
        default:
            break;
    }
}

// A credit decline that names a duplicate may be sent again, marked as a
// forced duplicate, when the clerk says so; the resend keeps the first
// request as the one to match.
void CNVXgui32View::OfferDuplicateOverride(const QString& answer) {
    QString keyword;
    if (m_pMainFrame && m_pMainFrame->m_bTrainingMode)
        keyword = QStringLiteral("DUPLICATE");
    else if (m_chCreditProcessor == 'M')
        keyword = QStringLiteral("DUPLICATE TRANS");
    else if (m_chCreditProcessor == 'g')
        keyword = QStringLiteral("AP DUPE");
    if (keyword.isEmpty() || answer.toUpper().indexOf(keyword, 1) < 1) return;
    if (ShowMessageBox(ResString(11782), BoxIcon::Question, BoxButtons::OkCancel) != BoxOk) return;
    m_bOverrideDuplicate = 1;
    QMetaObject::invokeMethod(
        this, [this] { OnCommand(IDC_SEND, 0); }, Qt::QueuedConnection);
}

void CNVXgui32View::OfferLateLineItems(TransactionDialog* page, char flag, const QString& code) {
    QPushButton* button = page ? page->LineItemButton() : nullptr;
    if (!button || (m_chIndustry != 'P' && m_chIndustry != 'Q')) return;
    // The approval makes the card commercial: its line items may follow.
    const char type = page->TakeCommercialLetter();
    const char layout = LineItemLayout(type, m_chCreditProcessor);
    if (type) m_bLineItemsPending = 1;
    // A sale that carried its items has them stored already: more rows
    // and a new count would leave the stored count short of the rows.
    if (m_bLineItemsPending && type && code != QLatin1String("C3") && flag == 'Q' &&
        !m_bLineItemsEntered) {
        SetupLineItemColumns(type, layout);
        ShowLineItemList();
        button->setEnabled(true);
        button->show();
        if (page->ScrollArea()) {
            QScrollBar* bar = page->ScrollArea()->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        button->setFocus(Qt::OtherFocusReason);
    } else {
        button->setEnabled(false);
    }
}

void CNVXgui32View::OnSend() {
    ViewSend send(*this);
    if (!send.Ready()) return;
    send.AskCommercialDataOffline();
    if (!send.WriteRequest() || !send.Exchange()) return;
    send.TrainingPause();
    send.ReadAnswer();
    send.ShowAnswer();
    send.End();
}

void CNVXgui32View::TakeStoredAnswer() {
    CDynamicListCtrl* list = TransactionList(m_nPaymentType);
    if (!list) return;
    RefreshTransactionList();
    QString sent = s_strLastRequest;
    while (sent.endsWith('\n') || sent.endsWith('\r')) sent.chop(1);
    // A debit request carries the PIN block: only its code is matched.
    if (m_nPaymentType == kDebit && sent.contains(',')) sent.truncate(sent.indexOf(','));
    // The batch keeps the request without the cardholder name the line
    // carried behind the account, with the rest of its record's fields
    // after the ones sent.
    static const QRegularExpression appendedName(QStringLiteral("<CMN>[^\"]*"));
    sent.remove(appendedName);
    const QString stored = list->LastAnswerLine();
    if (sent.isEmpty() || stored.isEmpty() || !list->LastRequestLine().startsWith(sent)) return;
    m_lastTransaction.fieldTexts[3] = GetQuotedField(stored, 5, true);
    const QString date = GetQuotedField(stored, 0, true);
    const QString time = GetQuotedField(stored, 1, true);
    if (!date.isEmpty()) m_lastTransaction.fieldTexts[2] = date;
    if (!time.isEmpty()) m_lastTransaction.fieldTexts[4] = time;
}

}  // namespace nvx
