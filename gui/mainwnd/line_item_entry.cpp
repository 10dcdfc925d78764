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
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/transaction_dialog.h"
#include "search/dynamic_list.h"

namespace nvx {

namespace {

constexpr int kLineItemListColumns = 16;

bool BusinessOrCorporate(int subtype) {
    return subtype == 2 || subtype == 3 || subtype == 12 || subtype == 13;
}

// The brand whose line items the card takes ('v', 'm', 'a'), or 0.
char LineItemLetter(const QString& letters, char processor) {
    if (letters.contains('v')) return 'v';
    if (letters.contains('m')) return 'm';
    if (letters.contains('a') && processor == 'I') return 'a';
    return 0;
}

// The rows in sight where the view lays its credit transactions.
void ShowLineItemList(CNVXgui32View* view) {
    CListCtrlEx* list = view ? view->m_listLineItems : nullptr;
    if (!list) return;
    if (QWidget* place = view->TransactionList(CNVXgui32View::kCredit))
        list->setGeometry(place->geometry());
    list->show();
    list->raise();
    list->setEnabled(true);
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
    connect(m_btnLineItems, &QPushButton::clicked, this, [this] { EnterLineItems(); });
}

void TransactionDialog::ApplyLineItemCard() {
    if (!m_btnLineItems || !m_pView) return;
    const char processor = CreditProcessor();
    const char letter = LineItemLetter(m_card.typeLetters, processor);
    // Business and corporate cards carry no line items.
    const bool applies = letter != 0 && !BusinessOrCorporate(m_card.subtype);
    m_btnLineItems->setEnabled(applies);
    if (!applies) return;
    const char layout = letter == 'm' ? (processor == '4' ? 'm' : 'v') : letter;
    m_pView->SetupLineItemColumns(letter, layout);
    ShowLineItemList(m_pView);
}

void TransactionDialog::EnterLineItems() {
    FieldInfo* act = FieldByTag("ACT");
    if (!m_btnLineItems || !act || !m_pView || !m_pView->m_listLineItems) return;
    CListCtrlEx* list = m_pView->m_listLineItems;
    m_pView->m_nLineItemsBefore = list->topLevelItemCount();
    m_pView->m_bMasterCardItems = 0;
    const QString account = GetControlText(act->controlWindow, 255).trimmed();
    if (m_card.account != account) {
        m_card.Reset();
        if (!CheckCardNumber(account, &m_card)) m_card.typeLetters.clear();
    }
    const char processor = CreditProcessor();
    const char letter = LineItemLetter(m_card.typeLetters, processor);
    if (!letter) return;
    if (letter != 'a' && !m_pView->m_purchaseDB.IsOpen()) {
        // The grid would offer no product: say why rather than show it empty.
        ShowMessageBox(QStringLiteral("The line-item database %1 cannot be used: %2")
                           .arg(m_pView->m_purchaseDB.Path(), m_pView->m_purchaseDB.LastError()),
                       BoxIcon::Error);
        return;
    }
    if (list->columnCount() < kLineItemListColumns)
        m_pView->SetupLineItemColumns(letter, letter == 'm' && processor == '4' ? 'm'
                                              : letter == 'a'                   ? 'a'
                                                                                : 'v');
    LineItemGridContext context;
    context.db = &m_pView->m_purchaseDB;
    context.list = list;
    context.lineItemsBefore = m_pView->m_nLineItemsBefore;
    context.vatRateChoices = BuildVatRateChoices(m_pView->m_arrVatRates, CurrentAmountMode());
    if (letter == 'v') {
        CVisaGridDialog dlg(this, context);
        dlg.DoModal();
    } else if (letter == 'm') {
        m_pView->m_bMasterCardItems = 1;
        context.masterCardItems = 1;
        if (processor == '4') {
            CMCGridDialog dlg(this, context);
            dlg.DoModal();
        } else {
            CVisaGridDialog dlg(this, context);
            dlg.DoModal();
        }
    } else {
        CAmexAdd dlg(this, list, 1);
        dlg.DoModal();
    }
    ShowLineItemList(m_pView);
}

QString TransactionDialog::LineItemCountText() const {
    const int rows =
        m_pView && m_pView->m_listLineItems ? m_pView->m_listLineItems->topLevelItemCount() : 0;
    if (rows < 1) return QStringLiteral(" 0");
    const QString digits = QString::number(rows);
    return digits.size() == 1 ? ' ' + digits : digits.right(2);
}

}  // namespace nvx
