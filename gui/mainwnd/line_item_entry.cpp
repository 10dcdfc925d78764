// The entry page's line items: the button below the fields of a purchase-
// card sale, the grid of the card's brand it opens, and the count of rows
// the sale carries.
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "addons/amex_addendum.h"
#include "addons/installment_schedule.h"
#include "addons/line_item_grid.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "forms/form_model.h"
#include "mainwnd/commercial_card.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "search/dynamic_list.h"

namespace nvx {

char LineItemLetter(const QString& letters, char processor) {
    if (letters.contains('v')) return 'v';
    if (letters.contains('m')) return 'm';
    if (letters.contains('a') && processor == 'I') return 'a';
    return 0;
}

char LineItemLayout(char letter, char processor) {
    if (letter == 'm') return processor == '4' ? 'm' : 'v';
    return letter;
}

namespace {

constexpr int kLineItemListColumns = 16;

bool BusinessOrCorporate(int subtype) {
    return subtype == 2 || subtype == 3 || subtype == 12 || subtype == 13;
}

}  // namespace

int TransactionDialog::AddLineItemButton(DialogTemplate& tpl, int height) {
    if (m_nLineItemButtonId || !m_pView || PaymentLetter() != 'C') return height;
    const char industry = m_pView->m_chIndustry;
    if (industry != '3' && industry != 'P' && industry != 'Q') return height;
    const QString code = m_pTransaction->code;
    if (code != "C1" && code != "C4" && code != "CO" && code != "C3" && code != "C5") return height;
    DlgItem button;
    button.kind = DlgKind::Button;
    button.id = m_nLineItemButtonId = ++m_pView->m_nNextControlId;
    button.rect = QRect(20, height + 4, 80, 14);
    button.style = kStyleTabStop | kStyleDisabled;
    button.text = ResString(14650);
    tpl.items.append(button);
    // The form reaches below the button, so the page scrolls to it.
    return height + 18;
}

void TransactionDialog::AttachLineItemButton() {
    if (!m_nLineItemButtonId) return;
    m_btnLineItems = qobject_cast<QPushButton*>(FindControl(m_pPanel, m_nLineItemButtonId));
    if (!m_btnLineItems) return;
    m_btnLineItems->setEnabled(false);
    connect(m_btnLineItems, &QPushButton::clicked, this, [this] { OnLineItemButton(); });
}

void TransactionDialog::ApplyLineItemCard() {
    if (!m_btnLineItems || !m_pView) return;
    const char processor = CreditProcessor();
    const char letter = LineItemLetter(m_card.typeLetters, processor);
    // Business and corporate cards carry no line items, and the rows of
    // another card or page are not this card's.
    CListCtrlEx* items = m_pView->m_listLineItems;
    if (items && items->topLevelItemCount() > 0 && !m_pView->LineItemsBelongTo(this, AccountText()))
        m_pView->ResetLineItemControls();
    const bool applies = letter != 0 && !BusinessOrCorporate(m_card.subtype);
    m_btnLineItems->setEnabled(applies);
    if (!applies) return;
    m_pView->SetupLineItemColumns(letter, LineItemLayout(letter, processor));
    m_pView->ShowLineItemList();
}

void TransactionDialog::EnterLineItems() {
    FieldInfo* act = FieldByTag("ACT");
    if (!m_btnLineItems || !act || !m_pView || !m_pView->m_listLineItems) return;
    const char processor = CreditProcessor();
    CMainFrame* frame = m_pView->m_pMainFrame;
    CNVXgui32App* app = NvxApp();
    // With the card server at work and its option off, items already
    // entered for the sale are only replaced when the clerk says so.
    if (processor == 'I' && m_pView->m_bLineItemGridFlag && app && app->m_bCardServerStarted &&
        !(frame && frame->m_bOfflineMode) &&
        ShowMessageBox(ResString(14723), BoxIcon::Exclamation, BoxButtons::OkCancel) != BoxOk)
        return;
    CListCtrlEx* list = m_pView->m_listLineItems;
    m_pView->m_nLineItemsBefore = list->topLevelItemCount();
    m_pView->m_bMasterCardItems = 0;
    const QString account = GetControlText(act->controlWindow, 255).trimmed();
    // Once the sale is approved the page shows the number masked; the card
    // stays the one the page classified before sending.
    const bool maskedOfHeldCard = !m_card.account.isEmpty() &&
                                  account.size() == m_card.account.size() &&
                                  account == MaskedAccount(m_card.account);
    if (m_card.account != account && !maskedOfHeldCard) {
        m_card.Reset();
        if (!CheckCardNumber(account, &m_card)) m_card.typeLetters.clear();
    }
    const char letter = LineItemLetter(m_card.typeLetters, processor);
    if (!letter) return;
    // American Express items are typed whole; the grids pick from the
    // inventory of the line-item database.
    CPurchaseDB* db = letter == 'a' ? nullptr : &m_pView->PurchaseDB();
    if (db && !db->IsOpen()) {
        // The grid would offer no product: say why rather than show it empty.
        ShowMessageBox(QStringLiteral("The line-item database %1 cannot be used: %2")
                           .arg(db->Path(), db->LastError()),
                       BoxIcon::Error);
        return;
    }
    if (list->columnCount() < kLineItemListColumns)
        m_pView->SetupLineItemColumns(letter, LineItemLayout(letter, processor));
    LineItemGridContext context;
    context.db = db;
    context.list = list;
    context.lineItemsBefore = m_pView->m_nLineItemsBefore;
    context.vatRateChoices = BuildVatRateChoices(m_pView->m_arrVatRates, CurrentAmountMode());
    int result = 0;
    if (letter == 'v') {
        CVisaGridDialog dlg(this, context);
        result = dlg.DoModal();
    } else if (letter == 'm') {
        m_pView->m_bMasterCardItems = 1;
        context.masterCardItems = 1;
        if (processor == '4') {
            CMCGridDialog dlg(this, context);
            result = dlg.DoModal();
        } else {
            CVisaGridDialog dlg(this, context);
            result = dlg.DoModal();
        }
    } else {
        CAmexAdd dlg(this, list, 1);
        result = dlg.DoModal();
    }
    // The sale now has its items; a later opening replaces them. They are
    // this page's and this card's.
    if (result == NXDialog::IDOK && list->topLevelItemCount() > 0) m_pView->m_bLineItemGridFlag = 1;
    if (list->topLevelItemCount() > 0) m_pView->TakeLineItemsFor(this, AccountText());
    m_pView->ShowLineItemList();
}

void TransactionDialog::OnLineItemButton() {
    EnterLineItems();
    if (!m_pView || !m_pView->m_listLineItems) return;
    CMainFrame* frame = m_pView->m_pMainFrame;
    const int rows = m_pView->m_listLineItems->topLevelItemCount();
    // Items entered after the approval of a commercial card go to the
    // stored sale: one request per row, then the sale's count updated.
    if (!m_pView->m_bLineItemsPending || !m_pView->m_bLineItemMode || rows < 1 ||
        (frame && frame->m_bRemoteMode))
        return;
    const QString request = m_pView->GetLastRequest();
    // The click may come while another request lets the windows live (the
    // hourly check's); the rows and the count then go once it has ended,
    // as the engine would refuse them now.
    CNVXgui32View* view = m_pView;
    RunWhenEngineFree(view, [view, request] {
        view->SendLineItems(request);
        const int sent = view->m_listLineItems ? view->m_listLineItems->topLevelItemCount() : 0;
        const QString update =
            view->SetRequestField(request, QStringLiteral("CMz"), QString::asprintf("%2d", sent));
        if (!update.isEmpty()) view->SendTransactionUpdate(update);
    });
    if (m_btnLineItems) m_btnLineItems->setEnabled(false);
    if (m_pScroll) m_pScroll->verticalScrollBar()->setValue(0);
    if (m_pView->m_btnClear) m_pView->m_btnClear->setFocus(Qt::OtherFocusReason);
}

char TransactionDialog::TakeCommercialLetter() {
    const QString& letters = m_card.typeLetters;
    if (letters.startsWith('V')) {
        if (letters == QLatin1String("V")) m_card.typeLetters = QStringLiteral("Vv");
        return 'v';
    }
    if (letters.startsWith('M')) {
        if (letters == QLatin1String("M")) m_card.typeLetters = QStringLiteral("Mm");
        return 'm';
    }
    return 0;
}

QString TransactionDialog::LineItemCountText() const {
    const int rows =
        m_pView && m_pView->m_listLineItems ? m_pView->m_listLineItems->topLevelItemCount() : 0;
    if (rows < 1) return QStringLiteral(" 0");
    const QString digits = QString::number(rows);
    return digits.size() == 1 ? ' ' + digits : digits.right(2);
}

}  // namespace nvx
