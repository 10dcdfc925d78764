// Line items of a purchase-card sale: the view keeps them as the rows of its
// line-item list and, once the sale was approved, sends one request per row
// under the hidden line-item transaction of the card's brand ("P0" Visa,
// "P1" MasterCard, "P3" American Express). Stored line-item lines load back
// into the same list.
#include <QHeaderView>
#include <QRegularExpression>
#include <QTreeWidgetItem>
#include <algorithm>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/request_display.h"
#include "mainwnd/transaction_dialog.h"
#include "search/dynamic_list.h"

namespace nvx {

namespace {

constexpr int kLineItemColumns = 16;
constexpr int kTotalColumn = 9;
constexpr int kAnswerCapacity = 255;

QString LineItemCode(QChar letter) {
    if (letter == 'v') return QStringLiteral("P0");
    if (letter == 'm') return QStringLiteral("P1");
    if (letter == 'a') return QStringLiteral("P3");
    return QString();
}

// The first hidden transaction of the credit form set that serves one of
// the letters.
TransactionInfo* FindLineItemTransaction(FormInfo* form, const QString& letters) {
    if (!form) return nullptr;
    for (const auto& t : form->transactions) {
        if (!t || t->displayFlag != 0) continue;
        for (QChar letter : letters)
            if (!LineItemCode(letter).isEmpty() && t->code == LineItemCode(letter)) return t.get();
    }
    return nullptr;
}

// One field's value as the line-item request carries it.
QString LineItemValue(const FieldInfo& f, QString text, const QString& mainCode, char processor) {
    if (f.tag == "FBC" || f.tag == "Fbc") {
        if (mainCode == "C3" && processor == 'I') return QStringLiteral("C");
        if (text.isEmpty()) return QStringLiteral("D");
        return text.at(0) == 'C' ? QStringLiteral("C") : QStringLiteral("D");
    }
    if (f.tag == "F17") return QString();
    if (f.tag == "VT3") {
        const int at = text.indexOf(QRegularExpression(QStringLiteral("[.,]")));
        if (at >= 0) text.remove(at, 1);
        return text;
    }
    if (f.tag == "E25" || f.tag == "QUa") {
        const int at = text.indexOf(QRegularExpression(QStringLiteral("[.,]")));
        return at >= 0 ? text.left(at) : text;
    }
    if (f.fieldType == 5) return FormatNumber(AmountTextToDouble(text), 2);
    if (f.fieldType == 9) return FormatNumber(AmountTextToDouble(text), 4);
    return text;
}

}  // namespace

void CNVXgui32View::GetRequestAccount(QString& account, const QString& request) {
    account.clear();
    FormInfo* form = m_pForms[kCredit].get();
    if (!form) return;
    const QString name = form->nameByCode.value(GetQuotedField(request, 0, true));
    TransactionInfo* t = form->transactionByName.value(name, nullptr);
    if (!t) return;
    for (int position = 0; position < t->FieldSlots(); ++position) {
        FieldInfo* f = t->FieldAt(position);
        if (f && f->tag == "ACT") {
            account = GetQuotedField(request, position + 1, true);
            // The cardholder's name may ride behind the account; it is no
            // part of the number the card is known by.
            const int name = account.indexOf(QLatin1String("<CMN>"));
            if (name >= 0) account = account.left(name).trimmed();
            return;
        }
    }
}

void CNVXgui32View::ShowLineItemList() {
    if (!m_listLineItems) return;
    if (QWidget* place = TransactionList(kCredit)) m_listLineItems->setGeometry(place->geometry());
    m_listLineItems->show();
    m_listLineItems->raise();
    m_listLineItems->setEnabled(true);
}

void CNVXgui32View::SetupLineItemColumns(char cardLetter, char layoutLetter) {
    if (!m_listLineItems) return;
    m_chLineItemCard = cardLetter;
    m_chLineItemLayout = layoutLetter;
    const int divisor = layoutLetter == 'v' ? 9 : layoutLetter == 'm' ? 8 : 4;
    const int unit = m_listLineItems->width() / divisor;
    TransactionInfo* t = FindLineItemTransaction(m_pForms[kCredit].get(), QString(cardLetter));
    if (!t) return;
    TransactionInfo* p0 = FindLineItemTransaction(m_pForms[kCredit].get(), QStringLiteral("v"));
    CListCtrlEx* list = m_listLineItems;
    QTreeWidgetItem* header = list->headerItem();
    if (list->columnCount() < kLineItemColumns) {
        list->SetUnsortableColumns({});
        list->SetColumnTypeCount(kLineItemColumns);
        list->setColumnCount(kLineItemColumns);
        // Columns a layout does not use are 0 wide, not the header's least.
        list->header()->setMinimumSectionSize(0);
        list->header()->setStretchLastSection(false);
        for (int c = 0; c < kLineItemColumns; ++c) {
            header->setText(c, QString());
            header->setTextAlignment(c, Qt::AlignLeft);
            list->setColumnWidth(c, 0);
        }
        // The titles always come from the Visa line item, where the form
        // set has one.
        if (p0)
            for (const auto& f : p0->fields) {
                if (!f || f->label.isEmpty() || f->labelId < 0 || f->labelId >= kLineItemColumns)
                    continue;
                header->setText(f->labelId, f->label);
                if (f->controlId == 1) header->setTextAlignment(f->labelId, Qt::AlignRight);
                const int kind = f->controlId >= 1 && f->controlId <= 3 ? f->controlId : 0;
                list->SetColumnType(f->labelId, QString::number(kind));
            }
        header->setText(kTotalColumn, ResString(14643));
        header->setTextAlignment(kTotalColumn, Qt::AlignRight);
        list->SetColumnType(kTotalColumn, QStringLiteral("1"));
        header->setTextAlignment(10, Qt::AlignRight);
        list->SetColumnType(10, QStringLiteral("1"));
        const int titles[] = {16417, 16418, 16412, 16413};
        for (int k = 0; k < 4; ++k) {
            header->setText(12 + k, ResString(titles[k]));
            list->SetColumnType(12 + k, QStringLiteral("0"));
        }
    }
    list->clear();
    if (layoutLetter == 'v' || layoutLetter == 'm') {
        list->setColumnWidth(5, layoutLetter == 'm' ? unit : 0);
        list->setColumnWidth(7, layoutLetter == 'v' ? unit : 0);
        list->setColumnWidth(8, layoutLetter == 'v' ? unit : 0);
        list->setColumnWidth(kTotalColumn, unit);
        for (int c = 10; c < kLineItemColumns; ++c) list->setColumnWidth(c, 0);
        for (const auto& f : t->fields) {
            if (!f || f->labelId < 0 || f->labelId >= kLineItemColumns) continue;
            const int c = f->labelId;
            if (c == 11 || (c == 5 && layoutLetter != 'm')) {
                list->setColumnWidth(c, 0);
                continue;
            }
            list->setColumnWidth(c, unit);
            if (c >= 4 && c <= 6) header->setText(c, f->label);
        }
    } else {
        for (int c = 0; c <= 11; ++c) list->setColumnWidth(c, 0);
        for (int c = 12; c < kLineItemColumns; ++c) list->setColumnWidth(c, unit);
    }
    // A shown column is never narrower than its title: the clerk reads
    // every heading whole and scrolls the list sideways when the titles
    // need more room than the list has.
    for (int c = 0; c < kLineItemColumns; ++c)
        if (list->columnWidth(c) > 0)
            list->setColumnWidth(
                c, std::max(list->columnWidth(c), list->header()->sectionSizeHint(c)));
}

QString CNVXgui32View::LineItemRequest(const TransactionInfo& t, int row, const QString& mainCode,
                                       bool creditReturnRule) const {
    QTreeWidgetItem* item = m_listLineItems ? m_listLineItems->topLevelItem(row) : nullptr;
    QString line = '"' + t.code + '"';
    const char processor = creditReturnRule ? 'I' : m_chCreditProcessor;
    for (const auto& f : t.fields) {
        if (!f) continue;
        QString text;
        if (item && !f->label.isEmpty() && f->labelId >= 0 && f->labelId < kLineItemColumns)
            text = item->text(f->labelId).trimmed();
        line += QStringLiteral(",\"") + LineItemValue(*f, text, mainCode, processor) + '"';
    }
    return line;
}

void CNVXgui32View::SendLineItems(const QString& request) {
    if (m_pMainFrame && m_pMainFrame->m_bRemoteMode) return;
    if (!m_listLineItems || m_listLineItems->topLevelItemCount() == 0 || request.isEmpty()) return;
    const QString code = GetQuotedField(request, 0, true);
    QString account;
    GetRequestAccount(account, request);
    if (account.isEmpty()) return;
    CardInfo card;
    if (!CheckCardNumber(account, &card)) return;
    TransactionInfo* t = FindLineItemTransaction(m_pForms[kCredit].get(), card.typeLetters);
    if (!t) return;
    if (m_pMainFrame) m_pMainFrame->SetStatusPane(ResString(14640));
    CNVXgui32App* app = NvxApp();
    for (int row = 0; row < m_listLineItems->topLevelItemCount(); ++row) {
        const QString line = LineItemRequest(*t, row, code, false);
        // Cancelled rows end the run as a refused one does.
        if (!ShowRequestBeforeSending(line, this)) break;
        QString answer;
        const int result =
            app ? app->ProcessRequest(line, answer, kAnswerCapacity, true, false, false) : -1;
        answer = answer.trimmed();
        if (result != 0 || !(answer.startsWith('Y') || answer.startsWith('Q'))) {
            // The rows after a refused one are not sent: the host would
            // otherwise hold a sale with gaps in its items.
            ShowMessageBox(ResString(14641), BoxIcon::Exclamation);
            break;
        }
    }
    if (m_pMainFrame) m_pMainFrame->SetStatusPane(ResString(11842));
}

void CNVXgui32View::BuildLineItemRequest(QString& text, int row, const QString* request) {
    text.clear();
    if (!m_listLineItems || row < 0 || row >= m_listLineItems->topLevelItemCount()) return;
    if (row == 0) {
        m_pSequenceItem = nullptr;
        m_strSequenceCode.clear();
        if (!request) return;
        const QString code = GetQuotedField(*request, 0, true);
        QString account;
        GetRequestAccount(account, *request);
        if (account.isEmpty()) return;
        CardInfo card;
        if (!CheckCardNumber(account, &card)) return;
        QString letter;
        for (QChar c : {QChar('v'), QChar('m'), QChar('a')})
            if (card.typeLetters.contains(c)) {
                letter = c;
                break;
            }
        m_pSequenceItem = FindLineItemTransaction(m_pForms[kCredit].get(), letter);
        m_strSequenceCode = code;
    }
    if (!m_pSequenceItem) return;
    const bool returnRule = m_strSequenceCode == "C3" && m_chCreditProcessor == 'I';
    text = LineItemRequest(*m_pSequenceItem, row, m_strSequenceCode, returnRule) + '\n';
}

void CNVXgui32View::TakeLineItemsFor(TransactionDialog* page, const QString& account) {
    m_pLineItemsPage = page;
    m_strLineItemsAccount = account.trimmed();
}

bool CNVXgui32View::LineItemsBelongTo(const TransactionDialog* page, const QString& account) const {
    return page && m_pLineItemsPage == page && !m_strLineItemsAccount.isEmpty() &&
           m_strLineItemsAccount == account.trimmed();
}

void CNVXgui32View::KeepLineItemsWith(TransactionDialog* page) {
    if (!m_listLineItems || m_listLineItems->topLevelItemCount() == 0) return;
    if (page && m_pLineItemsPage == page) {
        page->DropKeptLineItems();
        TransactionDialog::KeptLineItems& kept = page->m_keptLineItems;
        while (m_listLineItems->topLevelItemCount() > 0)
            kept.rows.append(m_listLineItems->takeTopLevelItem(0));
        kept.card = m_chLineItemCard;
        kept.layout = m_chLineItemLayout;
        kept.gridFlag = m_bLineItemGridFlag;
        kept.masterCardItems = m_bMasterCardItems;
        kept.account = m_strLineItemsAccount;
    }
    // Rows that belong to no page go with none.
    ResetLineItemControls();
}

void CNVXgui32View::BringBackLineItems(TransactionDialog* page) {
    if (!page || page->m_keptLineItems.rows.isEmpty() || !m_listLineItems) return;
    TransactionDialog::KeptLineItems kept = page->m_keptLineItems;
    page->m_keptLineItems = {};
    SetupLineItemColumns(kept.card, kept.layout);
    for (QTreeWidgetItem* row : kept.rows) m_listLineItems->addTopLevelItem(row);
    m_bLineItemGridFlag = kept.gridFlag;
    m_bMasterCardItems = kept.masterCardItems;
    TakeLineItemsFor(page, kept.account);
    ShowLineItemList();
    if (m_listHelp) m_listHelp->hide();
}

void CNVXgui32View::ResetLineItemControls() {
    m_bLineItemsEntered = 0;
    m_bLineItemGridFlag = 0;
    m_bMasterCardItems = 0;
    m_nLineItemsBefore = 0;
    m_pLineItemsPage = nullptr;
    m_strLineItemsAccount.clear();
    if (!m_listLineItems) return;
    // The rows are the entry's own: whatever a sale, a grid or a stored
    // transaction put there never goes out with the next customer's sale.
    m_listLineItems->clear();
    if (m_listLineItems->isHidden()) return;
    m_listLineItems->hide();
    if (m_listHelp && !m_listHelp->isHidden()) return;
    if (CDynamicListCtrl* list = TransactionList(m_nPaymentType)) {
        list->show();
        list->raise();
    }
    if (m_btnShowHelp) m_btnShowHelp->setEnabled(true);
    if (m_btnShowList) m_btnShowList->setEnabled(false);
}

void CNVXgui32View::LoadLineItems(const QStringList& lines, char cardLetter) {
    if (lines.isEmpty() || !m_listLineItems) return;
    TransactionInfo* t = FindLineItemTransaction(m_pForms[kCredit].get(), QString(cardLetter));
    if (!t) return;
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        auto* item = new QTreeWidgetItem();
        m_listLineItems->insertTopLevelItem(index, item);
        double quantity = 0, cost = 0, discount = 0, rate = 0;
        bool lineAmount = false;
        for (int position = 0; position < t->FieldSlots(); ++position) {
            FieldInfo* f = t->FieldAt(position);
            if (!f) continue;
            QString value = GetQuotedField(line, position + 1, true);
            if (f->tag == "VT3" && !value.isEmpty()) {
                // The rate travels as digits with two decimals implied.
                while (value.size() < 3) value.prepend('0');
                value.insert(value.size() - 2, '.');
                value = FormatNumber(AmountTextToDouble(value), 2);
            }
            if (!value.isEmpty() && f->labelId >= 0 && f->labelId < kLineItemColumns)
                item->setText(f->labelId, value);
            if (f->tag == "E19" || f->tag == "QUa" || f->tag == "E25")
                quantity = AmountTextToDouble(value);
            if (f->tag == "E16" || f->tag == "AMP") cost = AmountTextToDouble(value);
            // The Visa grid hands its unit cost on per unit, the MasterCard
            // grid the unit cost times the quantity: only the latter is the
            // line's amount.
            if (f->tag == "AMP") lineAmount = cardLetter != 'v';
            if (f->tag == "DSC" || f->tag == "Dsc") discount = AmountTextToDouble(value);
            if (cardLetter == 'v' && (f->tag == "VT3" || f->tag == "VA2"))
                rate = AmountTextToDouble(value);
        }
        // The total the grid showed for the row: the goods less the
        // discount (both stored for the whole line), and the VAT reckoned
        // on the goods before the discount.
        const double goods = lineAmount ? cost : cost * quantity;
        const double total = goods - discount + goods * rate / 100;
        item->setText(kTotalColumn, FormatNumber(total, 2));
    }
    m_listLineItems->show();
    m_listLineItems->setEnabled(true);
    if (m_btnShowHelp) m_btnShowHelp->setEnabled(true);
    if (m_btnShowList) m_btnShowList->setEnabled(false);
    if (m_listHelp) m_listHelp->hide();
}

}  // namespace nvx
