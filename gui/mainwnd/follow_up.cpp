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

// The follow-up modes: a void, return, force and the like; a re-send, to
// which only a verification value may be added; the check-out of a
// pre-authorization.
constexpr int kFollowUp = 1;
constexpr int kResend = 2;
constexpr int kCheckOut = 3;

// The codes that void a stored transaction: such a follow-up, unless it is
// made offline, may change only the approval code and the references.
bool IsVoidCode(const QString& code) { return OneOf(code, {"C2", "CR", "CX"}); }

// The fields tagged "00…" (but "005") are the form's own: a follow-up
// neither opens nor fills them.
bool FormOwnField(const QString& tag) {
    return tag.startsWith(QLatin1String("00")) && tag != QLatin1String("005");
}

}  // namespace

// One found record taken over by the entry page: the page, the follow-up's
// mode and the record, and what the steps read once of the view, the
// program's options and the record.
struct FoundTransactionLoad {
    FoundTransactionLoad(TransactionDialog& dialog, int followUpMode, BatchRecord& found);

    TransactionDialog& d;
    const int mode;
    BatchRecord& record;
    FormInfo* form;
    CMainFrame* frame;
    // The main frame's offline flag.
    bool offline;
    char processor;
    char industry;
    bool creditPage;
    bool creditForm;
    CNVXgui32App* app;
    bool addressCheck;
    bool recurringField;
    const QString& code;
    const QString& track;
    const QString& status;
    int subtype;
    // The card type letters of the card taken over.
    QString letters;
    // The first field the clerk may change.
    QWidget* first = nullptr;

    // A void, return, force and the like, or a check-out: the processors'
    // own fields follow their rules.
    bool FollowsHostRules() const { return mode == kFollowUp || mode == kCheckOut; }

    void TakeStoredCard();
    void OpenFields();
    bool StaysOpen(const FieldInfo& f) const;
    void ApplyPaymentOptionRules();
    void ApplyHostFieldRules();
    void FillStoredValues();
    void FillStoredValue(FieldInfo* f);
    void RestoreSwipe();
    void RestoreLineItems();
    void ShowStoredOutcome();
    void PlaceFocus();

    // Acts on each shown field whose tag is one of tags.
    template <class Act>
    void ForTags(std::initializer_list<const char*> tags, Act&& act) {
        for (auto& fp : d.m_pTransaction->fields)
            if (fp && fp->displayFlag && fp->controlWindow && OneOf(fp->tag, tags)) act(fp.get());
    }
    static auto Enable(bool on) {
        return [on](FieldInfo* f) { f->controlWindow->setEnabled(on); };
    }
};

FoundTransactionLoad::FoundTransactionLoad(TransactionDialog& dialog, int followUpMode,
                                           BatchRecord& found)
    : d(dialog),
      mode(followUpMode),
      record(found),
      form(dialog.m_pTransaction->owner),
      frame(dialog.m_pView ? dialog.m_pView->m_pMainFrame : nullptr),
      offline(frame && frame->m_bOfflineMode),
      processor(dialog.CreditProcessor()),
      industry(dialog.m_pView ? dialog.m_pView->m_chIndustry : '-'),
      creditPage(dialog.m_pView && dialog.m_pView->m_nPaymentType == CNVXgui32View::kCredit),
      creditForm(dialog.PaymentLetter() == 'C'),
      app(NvxApp()),
      addressCheck(app && app->m_bAddressCheck == 1),
      recurringField(app && app->m_bRecurringField == 1),
      code(dialog.m_pTransaction->code),
      track(found.fourCharText),
      status(found.firstText),
      subtype(found.card.subtype) {}

// The card of the stored transaction.
void FoundTransactionLoad::TakeStoredCard() {
    if (FieldInfo* act = d.FieldByTag(QStringLiteral("ACT"));
        act && record.fieldValues.contains(act->label)) {
        d.m_card.CopyFrom(record.card);
        d.m_card.subtype = record.card.subtype;
    }
    letters = d.m_card.typeLetters;
}

// Which fields stay open: a follow-up must not alter what the host already
// holds.
void FoundTransactionLoad::OpenFields() {
    for (auto& fp : d.m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        if (FormOwnField(f->tag)) {
            f->controlWindow->setEnabled(false);
            continue;
        }
        f->controlWindow->setEnabled(StaysOpen(*f));
    }
}

bool FoundTransactionLoad::StaysOpen(const FieldInfo& f) const {
    const QString& tag = f.tag;
    if (mode == kResend) return (tag == "CVV" || tag == "CVv") && status.contains(ResString(12011));
    if (IsVoidCode(code) && (mode == kCheckOut || (mode == kFollowUp && !offline)))
        return OneOf(tag, {"APV", "RF0", "RF1"});
    if (OneOf(tag, {"ACT", "EXP", "005"}))
        return mode == kFollowUp && offline && track.isEmpty() &&
               (tag != "005" || (form && form->appendedNameFlag));
    if (tag == "AMT") return mode == kCheckOut || (mode == kFollowUp && offline);
    if (f.fieldIndex == 0 || f.fieldIndex == 1) return mode == kFollowUp && offline;
    if (f.labelWindow && !f.labelWindow->isEnabled()) return false;
    if (f.restriction.contains('0')) return true;
    bool shared = false;
    for (QChar c : letters) shared = shared || f.restriction.contains(c);
    return shared && !OneOf(tag, {"cMo", "cMO", "E08"});
}

// Deferred billing, debt payment and the recurring flag of a credit sale or
// check-out: closed, or, offline, as the merchant's options and the stored
// record say.
void FoundTransactionLoad::ApplyPaymentOptionRules() {
    if (creditPage && processor == 'v' && OneOf(code, {"C5", "C6"}))
        ForTags({"DEF", "DPM"}, Enable(false));
    if (!creditPage || !OneOf(code, {"CO", "C1", "C4"})) return;
    if (!offline) {
        ForTags({"RER", "DEF", "DPM"}, Enable(false));
        return;
    }
    const bool rer = recurringField && (industry == 'M' || industry == 'P' || industry == 'D');
    ForTags({"RER"}, Enable(rer));
    if (!letters.contains('V')) {
        ForTags({"DEF", "DPM"}, Enable(false));
    } else {
        ForTags({"DEF", "DPM"}, [this](FieldInfo* f) {
            const QString stored = record.fieldValues.value(f->label);
            if (stored.isEmpty()) return;
            f->controlWindow->setEnabled(false);
            d.ApplyStoredPaymentOption(f, stored);
        });
    }
}

// The processors' own fields: open only offline, or closed for the cards
// whose host takes them from the stored record.
void FoundTransactionLoad::ApplyHostFieldRules() {
    if (creditPage && (processor == '4' || processor == 't')) ForTags({"Cmo"}, Enable(offline));
    if (creditPage && processor == 'Y') ForTags({"CmO", "CMO"}, Enable(offline));
    if (addressCheck && creditForm && processor == 't' && (subtype == 40 || subtype == 50))
        ForTags({"ADD", "ZIP"}, [](FieldInfo* f) {
            SetControlText(f->controlWindow, QString());
            SetWithLabel(f, false);
        });
    if (!track.isEmpty() && creditPage && addressCheck) ForTags({"ADD", "ZIP"}, Enable(false));
    if (creditForm && processor == 't' &&
        OneOf(QString::number(subtype), {"20", "30", "31", "40", "50"}))
        ForTags({"CMX"}, Enable(false));
}

// The stored values, each in its field's kind of control; the first field
// left open will take the focus.
void FoundTransactionLoad::FillStoredValues() {
    for (auto& fp : d.m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        if (FormOwnField(f->tag)) continue;
        FillStoredValue(f);
        if (!first && f->controlWindow->isEnabled()) first = f->controlWindow;
    }
}

void FoundTransactionLoad::FillStoredValue(FieldInfo* f) {
    const QString value = record.fieldValues.value(f->label);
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
        if (!f->labelWindow || f->labelWindow->isEnabled()) d.ShowAccountMasked(f, value);
    } else if (!f->labelWindow || f->labelWindow->isEnabled()) {
        SetControlText(w, value);
    }
}

// A stored swipe is sent again as it was read.
void FoundTransactionLoad::RestoreSwipe() {
    if (!track.isEmpty()) d.m_strSwipe1 = "%" + track;
}

// The stored sale's line items come back into the view's list, except on
// the check-out of a business or corporate card, which takes none.
void FoundTransactionLoad::RestoreLineItems() {
    const char itemLetter = LineItemLetter(letters, processor);
    if (!d.m_btnLineItems || !itemLetter || !d.m_pView) return;
    const bool noItems = code == QLatin1String("CO") &&
                         (subtype == 2 || subtype == 3 || subtype == 12 || subtype == 13);
    d.m_btnLineItems->setEnabled(!noItems);
    if (noItems) return;
    d.m_pView->SetupLineItemColumns(itemLetter, LineItemLayout(itemLetter, processor));
    if (!record.lineItems.isEmpty()) {
        d.m_pView->LoadLineItems(record.lineItems, itemLetter);
        d.m_pView->TakeLineItemsFor(&d, d.AccountText());
        d.m_pView->ShowLineItemList();
    }
}

// The stored outcome in the response panel; a check-out says so first.
void FoundTransactionLoad::ShowStoredOutcome() {
    d.m_bCheckOut = 0;
    CMuResponse* panel = d.m_pView ? d.m_pView->m_pResponse : nullptr;
    if (mode == kCheckOut) {
        if (panel) panel->AddText(ResString(11457) + record.secondText.toUpper());
        d.m_bCheckOut = 1;
    }
    if (!panel) return;
    if (status.contains(ResString(12010))) {
        panel->ShowReply(record.storedReply, nullptr, false);
        panel->AddText(record.answerField0 + "   " + record.answerField1);
    } else if (status.contains(ResString(12011))) {
        panel->AddText(ResString(11259) + record.storedReply.mid(1));
    } else if (status.contains(ResString(12013))) {
        panel->AddText(ResString(12013).toUpper());
    } else if (status.contains(ResString(12014))) {
        panel->AddText(ResString(12014).toUpper());
    } else if (status.contains(ResString(12012))) {
        panel->AddText(ResString(12012).toUpper());
    }
}

// The focus: the first open field (an amount selected whole), else Send,
// else Clear.
void FoundTransactionLoad::PlaceFocus() {
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
        FieldInfo* f = d.FieldOfControl(first);
        if (f && f->tag == "AMT")
            if (auto* e = qobject_cast<QLineEdit*>(first)) e->selectAll();
    } else if (d.m_pView && d.m_pView->m_btnSend && d.m_pView->m_btnSend->isEnabled()) {
        d.m_pView->m_btnSend->setFocus(Qt::OtherFocusReason);
    } else if (d.m_pView && d.m_pView->m_btnClear) {
        d.m_pView->m_btnClear->setFocus(Qt::OtherFocusReason);
    }
}

void TransactionDialog::LoadFoundTransaction(int mode, BatchRecord* record) {
    if (!record || !m_pTransaction) return;
    FoundTransactionLoad load(*this, mode, *record);
    load.TakeStoredCard();
    load.OpenFields();
    if (load.FollowsHostRules()) {
        load.ApplyPaymentOptionRules();
        load.ApplyHostFieldRules();
    }
    load.FillStoredValues();
    load.RestoreSwipe();
    load.RestoreLineItems();
    load.ShowStoredOutcome();
    load.PlaceFocus();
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
