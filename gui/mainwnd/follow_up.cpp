// Follow-ups from a stored transaction: a void, return, force, check-out or
// re-send starts from a record found in a batch. The entry page takes over
// the stored values, decides which fields the clerk may still change (a
// follow-up must not alter what the host already holds), restores the card
// and the swipe, and shows the stored outcome in the response panel.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/control_ids.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

// Alternates between calls for the two payment-option boxes: the call made
// for the second box right after the first does nothing.
int s_nPaymentOptionCounter = 0;

bool OneOf(const QString& text, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (text == QLatin1String(s)) return true;
    return false;
}

void SetWithLabel(FieldInfo* f, bool enabled) {
    if (f->controlWindow) f->controlWindow->setEnabled(enabled);
    if (f->labelWindow) f->labelWindow->setEnabled(enabled);
}

}  // namespace

void TransactionDialog::LoadFoundTransaction(int mode, BatchRecord* record) {
    if (!record || !m_pTransaction) return;
    FormInfo* form = m_pTransaction->owner;
    CMainFrame* frame = m_pView ? m_pView->m_pMainFrame : nullptr;
    const bool server = frame && frame->m_bOfflineMode;
    const char processor = CreditProcessor();
    const char industry = m_pView ? m_pView->m_chIndustry : '-';
    const bool creditPage = m_pView && m_pView->m_nPaymentType == CNVXgui32View::kCredit;
    const bool creditForm = PaymentLetter() == 'C';
    CNVXgui32App* app = NvxApp();
    const bool setup56 = app && app->m_bAddressCheck == 1;
    const bool setup61 = app && app->m_bRecurringField == 1;
    const QString& code = m_pTransaction->code;
    const QString& track = record->fourCharText;
    const QString& status = record->firstText;
    const int subtype = record->card.subtype;

    // The card of the stored transaction.
    if (FieldInfo* act = FieldByTag(QStringLiteral("ACT"));
        act && record->fieldValues.contains(act->label)) {
        m_card.CopyFrom(record->card);
        m_card.subtype = record->card.subtype;
    }
    const QString letters = m_card.typeLetters;

    // Which fields stay open.
    const bool voidCode = OneOf(code, {"C2", "CR", "CX"});
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        const QString& tag = f->tag;
        if (tag.startsWith(QLatin1String("00")) && tag != QLatin1String("005")) {
            f->controlWindow->setEnabled(false);
            continue;
        }
        bool on = false;
        if (mode == 2) {
            on = (tag == "CVV" || tag == "CVv") && status.contains(ResString(12011));
        } else if (voidCode && (mode == 3 || (mode == 1 && !server))) {
            on = OneOf(tag, {"APV", "RF0", "RF1"});
        } else if (OneOf(tag, {"ACT", "EXP", "005"})) {
            on = mode == 1 && server && track.isEmpty() &&
                 (tag != "005" || (form && form->appendedNameFlag));
        } else if (tag == "AMT") {
            on = mode == 3 || (mode == 1 && server);
        } else if (f->fieldIndex == 0 || f->fieldIndex == 1) {
            on = mode == 1 && server;
        } else if (f->labelWindow && !f->labelWindow->isEnabled()) {
            on = false;
        } else if (f->restriction.contains('0')) {
            on = true;
        } else {
            bool shared = false;
            for (QChar c : letters) shared = shared || f->restriction.contains(c);
            on = shared && !OneOf(tag, {"cMo", "cMO", "E08"});
        }
        f->controlWindow->setEnabled(on);
    }

    if (mode == 1 || mode == 3) {
        auto each = [this](std::initializer_list<const char*> tags, auto&& act) {
            for (auto& fp : m_pTransaction->fields)
                if (fp && fp->displayFlag && fp->controlWindow && OneOf(fp->tag, tags))
                    act(fp.get());
        };
        auto enable = [](bool on) {
            return [on](FieldInfo* f) { f->controlWindow->setEnabled(on); };
        };
        if (creditPage && processor == 'v' && OneOf(code, {"C5", "C6"}))
            each({"DEF", "DPM"}, enable(false));
        if (creditPage && OneOf(code, {"CO", "C1", "C4"})) {
            if (!server) {
                each({"RER", "DEF", "DPM"}, enable(false));
            } else {
                const bool rer = setup61 && (industry == 'M' || industry == 'P' || industry == 'D');
                each({"RER"}, enable(rer));
                if (!letters.contains('V')) {
                    each({"DEF", "DPM"}, enable(false));
                } else {
                    each({"DEF", "DPM"}, [this, record](FieldInfo* f) {
                        const QString stored = record->fieldValues.value(f->label);
                        if (stored.isEmpty()) return;
                        f->controlWindow->setEnabled(false);
                        ApplyStoredPaymentOption(f, stored);
                    });
                }
            }
        }
        if (creditPage && (processor == '4' || processor == 't')) each({"Cmo"}, enable(server));
        if (creditPage && processor == 'Y') each({"CmO", "CMO"}, enable(server));
        if (setup56 && creditForm && processor == 't' && (subtype == 40 || subtype == 50))
            each({"ADD", "ZIP"}, [](FieldInfo* f) {
                SetControlText(f->controlWindow, QString());
                SetWithLabel(f, false);
            });
        if (!track.isEmpty() && creditPage && setup56) each({"ADD", "ZIP"}, enable(false));
        if (creditForm && processor == 't' &&
            OneOf(QString::number(subtype), {"20", "30", "31", "40", "50"}))
            each({"CMX"}, enable(false));
    }

    // The stored values.
    QWidget* first = nullptr;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        if (f->tag.startsWith(QLatin1String("00")) && f->tag != QLatin1String("005")) continue;
        const QString value = record->fieldValues.value(f->label);
        QWidget* w = f->controlWindow;
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setChecked(value == QLatin1String("Y"));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (value.isEmpty()) {
                combo->setCurrentIndex(-1);
                combo->setEditText(QString());
            } else {
                const int at = combo->findText(value);
                if (at >= 0)
                    combo->setCurrentIndex(at);
                else if (combo->isEditable())
                    combo->setEditText(value);
            }
        } else if (f->tag == QLatin1String("ACT")) {
            // The stored number goes out again whole; the field never shows
            // more than its last four digits.
            if (!f->labelWindow || f->labelWindow->isEnabled()) ShowAccountMasked(f, value);
        } else if (!f->labelWindow || f->labelWindow->isEnabled()) {
            SetControlText(w, value);
        }
        if (!first && w->isEnabled()) first = w;
    }

    // A stored swipe is sent again as it was read.
    if (!track.isEmpty()) m_strSwipe1 = "%" + track;

    // The stored sale's line items come back into the view's list, except
    // on the check-out of a business or corporate card, which takes none.
    const char itemLetter = LineItemLetter(letters, processor);
    if (m_btnLineItems && itemLetter && m_pView) {
        const bool noItems = code == QLatin1String("CO") &&
                             (subtype == 2 || subtype == 3 || subtype == 12 || subtype == 13);
        m_btnLineItems->setEnabled(!noItems);
        if (!noItems) {
            m_pView->SetupLineItemColumns(itemLetter, LineItemLayout(itemLetter, processor));
            if (!record->lineItems.isEmpty()) {
                m_pView->LoadLineItems(record->lineItems, itemLetter);
                m_pView->ShowLineItemList();
            }
        }
    }

    m_bCheckOut = 0;
    CMuResponse* panel = m_pView ? m_pView->m_pResponse : nullptr;
    if (mode == 3) {
        if (panel) panel->AddText(ResString(11457) + record->secondText.toUpper());
        m_bCheckOut = 1;
    }
    if (panel) {
        if (status.contains(ResString(12010))) {
            panel->ShowReply(record->storedReply, nullptr, false);
            panel->AddText(record->answerField0 + "   " + record->answerField1);
        } else if (status.contains(ResString(12011))) {
            panel->AddText(ResString(11259) + record->storedReply.mid(1));
        } else if (status.contains(ResString(12013))) {
            panel->AddText(ResString(12013).toUpper());
        } else if (status.contains(ResString(12014))) {
            panel->AddText(ResString(12014).toUpper());
        } else if (status.contains(ResString(12012))) {
            panel->AddText(ResString(12012).toUpper());
        }
    }

    if (first) {
        first->setFocus(Qt::OtherFocusReason);
        FieldInfo* f = FieldOfControl(first);
        if (f && f->tag == "AMT")
            if (auto* e = qobject_cast<QLineEdit*>(first)) e->selectAll();
    } else if (m_pView && m_pView->m_btnSend && m_pView->m_btnSend->isEnabled()) {
        m_pView->m_btnSend->setFocus(Qt::OtherFocusReason);
    } else if (m_pView && m_pView->m_btnClear) {
        m_pView->m_btnClear->setFocus(Qt::OtherFocusReason);
    }
}

void TransactionDialog::ApplyStoredPaymentOption(FieldInfo* field, const QString& value) {
    if (!field || (field->tag != "DEF" && field->tag != "DPM")) return;
    if (s_nPaymentOptionCounter != 0) {
        s_nPaymentOptionCounter = 0;
        return;
    }
    FieldInfo* def = FieldByTag(QStringLiteral("DEF"));
    FieldInfo* dpm = FieldByTag(QStringLiteral("DPM"));
    CNVXgui32App* app = NvxApp();
    const bool setup62 = app && app->m_bDeferredField == 1;
    const bool setup63 = app && app->m_bDebtPaymentField == 1;
    auto tick = [](FieldInfo* f) {
        if (auto* box = qobject_cast<QCheckBox*>(f->controlWindow.data())) box->setChecked(true);
        f->controlWindow->setEnabled(true);
    };
    const bool yes = value == QLatin1String("Y");
    if (yes && field == def && dpm && def->controlWindow && dpm->controlWindow) {
        if (setup62) tick(def);
        if (setup63) dpm->controlWindow->setEnabled(false);
        ++s_nPaymentOptionCounter;
    } else if (yes && field == dpm && def && def->controlWindow && dpm->controlWindow) {
        if (setup62) def->controlWindow->setEnabled(false);
        if (setup63) tick(dpm);
        ++s_nPaymentOptionCounter;
    }
    if (s_nPaymentOptionCounter == 0) {
        if (def && def->controlWindow) def->controlWindow->setEnabled(true);
        if (dpm && dpm->controlWindow) dpm->controlWindow->setEnabled(true);
    }
}

}  // namespace nvx
