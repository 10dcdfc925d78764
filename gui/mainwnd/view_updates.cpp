// Updates of a stored transaction: the request goes again under the code
// "TU" so that the engine rewrites the stored record (a commercial card's
// tax added after the approval, changes from the entry and commercial-card
// dialogs). The stored record is named by the time-stamp tag; a card
// verification value never travels in an update. Beside them, the small
// accessors through which dialogs read and write one field of the current
// request and its control.
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/request_display.h"
#include "search/dynamic_list.h"

namespace nvx {

namespace {

constexpr int kUpdateAnswerCapacity = 32;

TransactionInfo* TransactionByCode(FormInfo* form, const QString& code) {
    if (!form || code.isEmpty()) return nullptr;
    for (const auto& t : form->transactions)
        if (t && t->code == code) return t.get();
    return nullptr;
}

// The first field with exactly the tag, when the transaction lists the tag
// and sends the field; its request field is its position plus one.
FieldInfo* RequestFieldByTag(TransactionInfo* t, const QString& tag, int* requestField) {
    if (!t || !t->fieldString.contains(tag)) return nullptr;
    for (int position = 0; position < t->FieldSlots(); ++position) {
        FieldInfo* f = t->FieldAt(position);
        if (!f || f->tag != tag) continue;
        if (f->fieldIndex == FieldInfo::kAppendIndex) return nullptr;
        if (requestField) *requestField = position + 1;
        return f;
    }
    return nullptr;
}

void ShowInControl(FieldInfo* f, const QString& text) {
    if (!f || !f->controlWindow) return;
    SetControlText(f->controlWindow, text);
    f->controlWindow->repaint();
}

}  // namespace

FormInfo* CNVXgui32View::SelectedForm() const {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck) return nullptr;
    return m_pForms[m_nPaymentType].get();
}

void CNVXgui32View::UpdateStoredTax(const QString& tax) {
    if (tax.isEmpty() || m_strRequest.isEmpty()) return;
    TransactionInfo* t = TransactionByCode(SelectedForm(), GetQuotedField(m_strRequest, 0, true));
    if (!t) return;
    int position = 0;
    FieldInfo* field = nullptr;
    for (const QString& tag : {QStringLiteral("CMx"), QStringLiteral("CMX")})
        if (!field) field = RequestFieldByTag(t, tag, &position);
    if (!field) return;
    ShowInControl(field, tax);
    const QString update = SetQuotedField(m_strRequest, position, tax);
    if (update.isEmpty()) return;
    SendUpdate(t, update, false);
}

void CNVXgui32View::SendTransactionUpdate(const QString& request) {
    TransactionInfo* t = TransactionByCode(SelectedForm(), GetQuotedField(m_strRequest, 0, true));
    if (!t || request.isEmpty()) return;
    SendUpdate(t, request, true);
}

void CNVXgui32View::SendUpdate(TransactionInfo* t, QString update, bool keepMasked) {
    // The card verification value was for the authorization only; the
    // stored record must never receive it.
    int cvv = 0;
    if (RequestFieldByTag(t, QStringLiteral("CVV"), &cvv) ||
        RequestFieldByTag(t, QStringLiteral("CVv"), &cvv)) {
        if (!GetQuotedField(update, cvv, false).isEmpty()) {
            update = SetQuotedField(update, cvv, QStringLiteral("****"));
            if (update.isEmpty()) return;
        }
    }
    if (keepMasked) m_strRequest = update;
    if (update.size() < 3) return;
    update = QStringLiteral("\"TU") + update.mid(3);
    if (GetCurrentTransactionDialog() && m_nPaymentType == kCredit) AddTimestampTag(update);
    if (!ShowRequestBeforeSending(update, this)) return;
    CNVXgui32App* app = NvxApp();
    QString answer;
    const int result =
        app ? app->ProcessRequest(update, answer, kUpdateAnswerCapacity, true, false, false) : -1;
    const bool done = result == 0 && answer.trimmed().startsWith('Y');
    if (m_pResponse) m_pResponse->AddText(ResString(14659) + ResString(done ? 11382 : 11383));
}

void CNVXgui32View::AddTimestampTag(QString& request) {
    if (m_nPaymentType != kCredit || request.isEmpty()) return;
    if (GetQuotedField(request, 0, true) == QLatin1String("TU")) {
        // The stored record is the one shown or found last, else the one
        // the credit list read last: the sale just approved and stored.
        QString answer = m_strStoredAnswer;
        if (answer.isEmpty() && m_findStoredTransaction && m_findStoredTransaction(request))
            answer = m_strStoredAnswer;
        if (answer.isEmpty() && m_listCredit) {
            answer = m_listCredit->LastAnswerLine();
            if (answer.isEmpty() && m_listCredit->FindStoredTransaction(request))
                answer = m_listCredit->LastAnswerLine();
        }
        if (!answer.isEmpty())
            m_strTimeStamp =
                GetQuotedField(answer, 0, false) + "/" + GetQuotedField(answer, 1, false);
    }
    request.chop(1);
    request += QStringLiteral(",\"<TS>") + m_strTimeStamp + QStringLiteral("\"\n");
    m_strTimeStamp.clear();
}

QString CNVXgui32View::SetRequestField(const QString& request, const QString& tag,
                                       const QString& value) {
    if (tag.isEmpty() || value.isEmpty() || m_strRequest.isEmpty()) return QString();
    TransactionInfo* t = TransactionByCode(SelectedForm(), GetQuotedField(m_strRequest, 0, true));
    int position = 0;
    FieldInfo* f = RequestFieldByTag(t, tag, &position);
    if (!f) return QString();
    ShowInControl(f, value);
    return SetQuotedField(request.isEmpty() ? m_strRequest : request, position, value);
}

QString CNVXgui32View::GetFieldControlText(const QString& tag) const {
    if (m_strRequest.isEmpty()) return QString();
    TransactionInfo* t = TransactionByCode(SelectedForm(), GetQuotedField(m_strRequest, 0, true));
    FieldInfo* f = RequestFieldByTag(t, tag, nullptr);
    if (!f || !f->controlWindow) return QString();
    return GetControlText(f->controlWindow, 255);
}

bool CNVXgui32View::SetFieldControlText(const QString& tag, const QString& text) {
    if (tag.isEmpty() || text.isEmpty() || !SelectedForm()) return false;
    auto* page = qobject_cast<TransactionDialog*>(GetCurrentTransactionDialog());
    if (!page || !page->Transaction()) return false;
    FieldInfo* f = RequestFieldByTag(page->Transaction(), tag, nullptr);
    if (!f || !f->controlWindow) return false;
    ShowInControl(f, text);
    return true;
}

}  // namespace nvx
