// The fields a merchant's processor opens or closes on an entry page: at
// the reset for a new entry, once the card is known, and between the two
// payment-option boxes. The base rule (a field's restriction letters
// against the card's letters) is the page's; these are the exceptions the
// hosts make.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

#include "app/control_ids.h"
#include "app/nvxgui32_app.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

// Compares whole strings with case, so "CMX" and "cMX" count as different tags throughout these
// rules.
bool OneOf(const QString& text, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (text == QLatin1String(s)) return true;
    return false;
}

bool OneOf(int n, std::initializer_list<int> list) {
    for (int v : list)
        if (n == v) return true;
    return false;
}

// strchr also finds the terminating NUL of its string, so without the first test a letter of '\0'
// would count as listed everywhere.
bool LetterIn(char c, const char* letters) { return c != '\0' && std::strchr(letters, c); }

void EnableWithLabel(FieldInfo* f, bool enabled) {
    if (f->controlWindow) f->controlWindow->setEnabled(enabled);
    if (f->labelWindow) f->labelWindow->setEnabled(enabled);
}

// The processors whose recurring box and commercial fields follow the
// merchant's industry.
constexpr const char* kCardRuleProcessors = "v4WrYt";

// The commercial fields of a purchase, business or corporate card, by
// processor: the fields the card leaves as they are, and the fields each
// kind of card opens.
struct CommercialSets {
    char processor;
    const char* base;
    const char* purchase;
    const char* business;
};
// The lists are split at commas without trimming, so an entry must hold no blanks. Upper and lower
// case matter: the row for 'W' opens "cMX" where the others open "CMX".
constexpr CommercialSets kCommercialSets[] = {
    {'4', "ACT,EXP,ADD,ZIP,CMc,AMT,RER,CMX,CVV,005,000", "CMX,CMW,cmt,CMY,CMZ,cmm,cmP,cmp", "CMX"},
    {'Y', "ACT,EXP,ADD,ZIP,CMc,AMT,RER,CMX,CVV,005,000", "CMX,CMw,Cmt,CMY,CMZ,cmP,cmp", "CMX"},
    {'t', "ACT,EXP,ADD,ZIP,CMc,AMT,RER,CMX,CVV,005,000", "CMX,CMt,CMW", "CMX"},
    {'W', "ACT,EXP,ADD,ZIP,CMc,AMT,RER,CVv,005,000", "cMX,Cmw", "cMX"},
    {'r', "ACT,EXP,ADD,ZIP,CMc,AMT,RER,CVV,005,000", "CMX,CMW,cmt", "CMX"},
};

}  // namespace

// Compares whole pieces, so "CM" is not found in "CMX,CMW". An empty list splits into one empty
// piece and therefore holds no real tag; ApplyCommercialSets relies on that when a card opens
// nothing extra.
bool TransactionDialog::IsTagInList(const QString& list, const QString& tag) {
    for (const QString& piece : list.split(','))
        if (piece == tag) return true;
    return false;
}

// This step only closes ADD and ZIP and never opens them. With the address option on they stay as
// they were, except for processor r on codes C3 and C5, which closes them regardless of the
// option.
void TransactionDialog::ApplyAddressSetup() {
    if (PaymentLetter() != 'C') return;
    CNVXgui32App* app = NvxApp();
    const bool setup56 = app && app->m_bAddressCheck == 1;
    const QString& code = m_pTransaction->code;
    const bool closed = !setup56 || (CreditProcessor() == 'r' && OneOf(code, {"C3", "C5"}));
    if (!closed) return;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (f && f->displayFlag && f->controlWindow && OneOf(f->tag, {"ADD", "ZIP"}))
            EnableWithLabel(f, false);
    }
}

void TransactionDialog::ApplyResetRules() {
    CNVXgui32App* app = NvxApp();
    const char credit = CreditProcessor();
    const char debit = m_pView ? m_pView->m_chDebitProcessor : '-';
    // Without a view the debit and industry letters stand at '-', which none of the rules below
    // names, so the rules that need them drop out.
    const char industry = m_pView ? m_pView->m_chIndustry : '-';
    const bool creditPage = m_pView && m_pView->m_nPaymentType == CNVXgui32View::kCredit;
    const bool creditForm = PaymentLetter() == 'C';
    const bool setup56 = app && app->m_bAddressCheck == 1;
    const bool setup61 = app && app->m_bRecurringField == 1;
    const bool setup65 = app && app->m_bCashBack == 1;
    const QString& code = m_pTransaction->code;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        const QString& tag = f->tag;
        // Processor v takes the payment options only once the card is known
        // to be a Visa card.
        if (credit == 'v' && creditPage && OneOf(tag, {"DEF", "DPM"}))
            f->controlWindow->setEnabled(false);
        // Only the listed codes are decided here. With processor v, industry M and code C1 the box
        // follows the recurring option; with CO it closes even if the option is on; under another
        // code it keeps its state.
        if (LetterIn(credit, kCardRuleProcessors) && LetterIn(industry, "MPD") && tag == "RER") {
            if (OneOf(code, {"C1", "C4"}))
                f->controlWindow->setEnabled(setup61);
            else if (code == "CO")
                f->controlWindow->setEnabled(false);
        }
        if (debit == 'W' && tag == "AMN" && !setup65) f->controlWindow->setEnabled(false);
        if (setup56 && creditForm && credit == 't' && OneOf(tag, {"ADD", "ZIP"}))
            EnableWithLabel(f, true);
    }
}

// The letters passed in decide only the width of cmt. The brand decisions read m_card.subtype, so
// the card must already be stored in the dialog when this runs.
void TransactionDialog::ApplyCardRules(const QString& letters) {
    CNVXgui32App* app = NvxApp();
    const char credit = CreditProcessor();
    const char industry = m_pView ? m_pView->m_chIndustry : '-';
    const bool creditForm = PaymentLetter() == 'C';
    const bool setup56 = app && app->m_bAddressCheck == 1;
    const bool setup61 = app && app->m_bRecurringField == 1;
    const bool setup62 = app && app->m_bDeferredField == 1;
    const bool setup63 = app && app->m_bDebtPaymentField == 1;
    const QString& code = m_pTransaction->code;
    const int subtype = m_card.subtype;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow || f->tag.startsWith("00")) continue;
        const QString& tag = f->tag;
        QWidget* w = f->controlWindow;
        auto* edit = qobject_cast<QLineEdit*>(w);
        // The hosts' own widths of a few text fields.
        if (edit && credit == 'r' && tag == "CMM") edit->setMaxLength(8);
        // Setting a shorter limit also cuts text already in the field: 20 characters entered
        // earlier shrink to 17 once the letters include 'M'.
        if (edit && credit == '4' && tag == "cmt")
            edit->setMaxLength(letters.contains('M') ? 17 : 25);
        if (edit && credit == 't' && tag == "CMW") edit->setMaxLength(25);
        const bool optionTag = OneOf(tag, {"DEF", "DPM"});
        if (credit == 'v' && LetterIn(industry, "MPDRQE") && OneOf(code, {"C1", "C4"}) &&
            optionTag) {
            // Deferred billing and debt payment are Visa's: other brands
            // lose the box the merchant's setup offers.
            const bool setupOn = tag == "DEF" ? setup62 : setup63;
            // Subtypes 0 to 9 open the box. With the option on, subtype 11 closes it and leaves
            // its tick alone, while subtype 40 closes it and takes the tick away too. With the
            // option off the box is not touched here.
            if (subtype >= 0 && subtype <= 9) {
                if (setupOn) w->setEnabled(true);
            } else if (setupOn) {
                w->setEnabled(false);
                if (subtype >= 20)
                    if (auto* box = qobject_cast<QCheckBox*>(w)) box->setChecked(false);
            }
        }
        // Wider than the rule at the reset: here an industry outside M, P and D closes the box
        // even when the recurring option is on.
        if (LetterIn(credit, kCardRuleProcessors) && OneOf(code, {"C1", "C4"}) && tag == "RER")
            w->setEnabled(LetterIn(industry, "MPD") && setup61);
        if (credit == 'v' && LetterIn(industry, "MPDRQE") && OneOf(code, {"CO", "C5", "C6"}) &&
            optionTag)
            w->setEnabled(false);
        if (LetterIn(credit, kCardRuleProcessors) && LetterIn(industry, "MPD") && code == "CO" &&
            tag == "RER")
            w->setEnabled(false);
        // Processor t has no address check for JCB and Diners cards.
        if (setup56 && creditForm && credit == 't' && (subtype == 40 || subtype == 50) &&
            OneOf(tag, {"ADD", "ZIP"})) {
            // The text is emptied before the field closes, because the clerk could not remove an
            // address from a disabled field.
            if (edit) {
                edit->selectAll();
                edit->clear();
            }
            EnableWithLabel(f, false);
        }
        if (creditForm && credit == 't' && OneOf(subtype, {20, 30, 31, 40, 50}) && tag == "CMX")
            w->setEnabled(false);
    }
}

// Once a row is found, each shown field outside the base list is set open or closed, whatever an
// earlier step decided. A rule that must have the last word on such a field has to run after this
// one.
void TransactionDialog::ApplyCommercialSets() {
    if (PaymentLetter() != 'C' || !m_pView) return;
    const char credit = CreditProcessor();
    if (!LetterIn(m_pView->m_chIndustry, "DEQP") ||
        !OneOf(m_pTransaction->code, {"C1", "C4", "C3", "C6"}))
        return;
    const CommercialSets* sets = nullptr;
    for (const CommercialSets& s : kCommercialSets)
        if (s.processor == credit) sets = &s;
    // A processor without a row, such as 'v', leaves the page untouched.
    if (!sets) return;
    const int subtype = m_card.subtype;
    // Stays empty for subtypes in neither group, which closes the fields outside the base list.
    // For processor t, subtype 11 opens CMt and CMW, while subtype 0 closes both; CMX is in the
    // base list and keeps its state either way.
    QString extra;
    if (OneOf(subtype, {1, 4, 11, 14}))
        extra = credit == 'W' && m_pTransaction->code == "C3" ? QStringLiteral("cMX")
                                                               : QLatin1String(sets->purchase);
    else if (OneOf(subtype, {2, 3, 12, 13}))
        extra = QLatin1String(sets->business);
    const QString base = QLatin1String(sets->base);
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        if (IsTagInList(base, f->tag)) continue;
        f->controlWindow->setEnabled(IsTagInList(extra, f->tag));
        // These tags are in neither list, so the line above has just closed them; this has to
        // follow it to open them again.
        if (((credit == '4' || credit == 't') && f->tag == "Cmo") ||
            (credit == 'Y' && OneOf(f->tag, {"CmO", "CMO"})))
            f->controlWindow->setEnabled(true);
    }
    // The button is only ever closed here. A purchase card leaves it in the state it had.
    if (OneOf(subtype, {2, 3, 12, 13}) && m_btnLineItems) m_btnLineItems->setEnabled(false);
}

// Runs after the click has changed the box, so isChecked() gives the new state. Ticking one box
// clears and closes the other, and unticking it opens the other again. This happens only when the
// merchant's option for the other box is on, so a box that is not offered is never opened.
void TransactionDialog::OnPaymentOptionClicked(FieldInfo* field) {
    if (!field) return;
    FieldInfo* def = FieldByTag(QStringLiteral("DEF"));
    FieldInfo* dpm = FieldByTag(QStringLiteral("DPM"));
    CNVXgui32App* app = NvxApp();
    auto* defBox = def ? qobject_cast<QCheckBox*>(def->controlWindow.data()) : nullptr;
    auto* dpmBox = dpm ? qobject_cast<QCheckBox*>(dpm->controlWindow.data()) : nullptr;
    if (!defBox || !dpmBox) return;
    // A sale is either billed later or a debt payment, never both.
    if (field == def && app && app->m_bDebtPaymentField == 1) {
        // setChecked() does not emit clicked(), so clearing the other box does not call this
        // handler again.
        if (defBox->isChecked()) dpmBox->setChecked(false);
        dpmBox->setEnabled(!defBox->isChecked());
    } else if (field == dpm && app && app->m_bDeferredField == 1) {
        if (dpmBox->isChecked()) defBox->setChecked(false);
        defBox->setEnabled(!dpmBox->isChecked());
    }
}

void TransactionDialog::ConnectPaymentOptions() {
    for (const char* tag : {"DEF", "DPM"}) {
        FieldInfo* f = FieldByTag(QLatin1String(tag));
        auto* box = f ? qobject_cast<QCheckBox*>(f->controlWindow.data()) : nullptr;
        // The lambda keeps the bare field pointer, so the fields must live as long as the dialog's
        // connections. Calling this twice would connect each box twice.
        if (box) connect(box, &QCheckBox::clicked, this, [this, f] { OnPaymentOptionClicked(f); });
    }
}

// With flag 1 the text goes into the clerk field; with other values the field's trimmed content
// comes back in text. If the transaction has no CMc field, text stays as the caller passed it.
void TransactionDialog::ExchangeClerkText(QString& text, int flag) {
    if (!m_pTransaction->fieldString.contains(QLatin1String("CMc"))) return;
    FieldInfo* clerk = FieldByTag(QStringLiteral("CMc"));
    if (!clerk) return;
    auto* combo = qobject_cast<QComboBox*>(clerk->controlWindow.data());
    if (flag == 1) {
        const QString name = text.trimmed();
        if (combo) {
            // An unknown name gives -1, and selecting that index clears the edit line. The name
            // must therefore be written after the selection, not before it.
            const int at = combo->findText(name, Qt::MatchExactly);
            combo->setCurrentIndex(at);
            if (at < 0) combo->setEditText(name);
        } else {
            SetControlText(clerk->controlWindow, name);
        }
    } else {
        text = (combo ? combo->currentText() : GetControlText(clerk->controlWindow, 255)).trimmed();
    }
}

}  // namespace nvx
