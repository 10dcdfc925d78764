// The entry pages' choice lists other than the customer choice: the clerk
// (the main window's clerk list), the VAT rate (the view's rate list) and the
// country (the country file, each entry the name, " *" and the code). The
// lists are filled whenever their payment type is chosen, so a list changed
// in the settings shows on the next choice.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

// Gives null for a missing field, one that is not displayed, one without a control, or a control
// that is not a combo box, so the callers below need just one test.
QComboBox* ComboOf(FieldInfo* f) {
    return f && f->displayFlag && f->controlWindow ? qobject_cast<QComboBox*>(f->controlWindow)
                                                   : nullptr;
}

// A drop-down as wide as its widest entry, when that is wider than the box.
void WidenDropDown(QComboBox* combo) {
    const QFontMetrics metrics(combo->font());
    // Measured in the combo's own font. With a widest entry of 200 pixels and a view frame of 1,
    // the sum is 200 + 2 + 24 = 226, and a box 150 wide gets a list at least 226 wide. A list that
    // fits leaves the minimum width as it was, so a refill with shorter entries does not narrow it
    // again.
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    // Room for the list's frame and scroll bar.
    widest += 2 * combo->view()->frameWidth() + 24;
    if (widest > combo->width()) combo->view()->setMinimumWidth(widest);
}

void FillWithoutChoice(QComboBox* combo, const QStringList& entries) {
    combo->clear();
    combo->addItems(entries);
    // Qt selects the first item when items are added to an empty combo, so the index has to be
    // reset after the fill, or the page would start with an entry nobody chose.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

}  // namespace

// Must run once per page: the lambdas are connected without a uniqueness check, so a second call
// would make each choice run its handler twice.
void TransactionDialog::ConnectChoiceLists() {
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        QComboBox* combo = ComboOf(f);
        if (!combo || !(f->tag == "CMc" || f->tag == "VA2" || f->tag == "E07")) continue;
        // The activated signal comes from the user's choice and not from setCurrentIndex, so the
        // fills below do not run OnComboSelect.
        connect(combo, &QComboBox::activated, this, [this, f](int) { OnComboSelect(f); });
        if (f->tag == "VA2")
            connect(combo, &QComboBox::editTextChanged, this,
                    [this, f](const QString&) { OnComboEditChange(f); });
    }
    FillChoiceLists();
}

void TransactionDialog::FillChoiceLists() {
    FillClerkCombo();
    FillVatRateCombo();
    for (auto& fp : m_pTransaction->fields)
        if (fp && fp->tag == "E07") FillCountryCombo(fp.get());
}

void TransactionDialog::FillClerkCombo() {
    for (auto& fp : m_pTransaction->fields) {
        QComboBox* combo = fp && fp->tag == "CMc" ? ComboOf(fp.get()) : nullptr;
        // A clerk field that is hidden or has no combo is passed over and the search goes on to
        // the next one.
        if (!combo) continue;
        const QStringList clerks =
            m_pView && m_pView->m_pMainFrame ? m_pView->m_pMainFrame->m_arrClerks : QStringList();
        FillWithoutChoice(combo, clerks);
        WidenDropDown(combo);
        return;  // the first clerk list only
    }
}

void TransactionDialog::FillVatRateCombo() {
    for (auto& fp : m_pTransaction->fields) {
        QComboBox* combo = fp && fp->tag == "VA2" ? ComboOf(fp.get()) : nullptr;
        if (!combo) continue;
        const int mode = CurrentAmountMode();
        QStringList rates = m_pView ? m_pView->m_arrVatRates : QStringList();
        // Modes 1 and 3 show rates with a decimal comma: "7.50" becomes "7,50". The loop changes
        // the local copy, so the view's list keeps its points.
        if (mode == 1 || mode == 3)
            for (QString& r : rates) {
                const qsizetype dot = r.indexOf('.');
                if (dot >= 0) r[dot] = ',';
            }
        // Without the blocker, clearing and filling would emit editTextChanged and send half-built
        // text through OnComboEditChange, which can open a message box.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItems(rates);
        // Unlike the clerk and country lists, this one starts on its first rate; an empty rate
        // list leaves no choice.
        combo->setCurrentIndex(rates.isEmpty() ? -1 : 0);
        return;
    }
}

void TransactionDialog::FillCountryCombo(FieldInfo* field) {
    QComboBox* combo = field && field->tag == "E07" ? ComboOf(field) : nullptr;
    if (!combo || !m_pView) return;
    // The file is read just while the view's list is empty; later fills reuse that list. If the
    // file cannot be opened, the combo is left empty.
    if (m_pView->m_arrCountries.isEmpty() && m_pView->OpenCountryFile()) {
        m_pView->LoadCountryList();
        m_pView->CloseCountryFile();
    }
    FillWithoutChoice(combo, m_pView->m_arrCountries);
    WidenDropDown(combo);
}

void TransactionDialog::OnComboSelect(FieldInfo* field) {
    QComboBox* combo = ComboOf(field);
    if (!combo || combo->currentIndex() < 0) return;
    if (field->tag == "CMc") {
        combo->update();
        CheckClerkChoice(field);
    } else if (field->tag == "E07") {
        // The page keeps the country's code, not its name.
        const QString entry = combo->itemText(combo->currentIndex());
        // For "Germany *276" the star is at index 8 and the code is "276". The first star counts,
        // and an entry without one empties the edit text.
        const qsizetype star = entry.indexOf('*');
        const QString code = star < 0 ? QString() : entry.mid(star + 1).trimmed();
        combo->setEditText(code);
        if (!code.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [combo = QPointer<QComboBox>(combo), code] {
                    // The code is written a second time from the event loop, after the handling of
                    // this choice has finished, so that the entry's full text does not stay in the
                    // box. The combo may be destroyed before then, hence the QPointer.
                    if (combo) combo->setEditText(code);
                },
                Qt::QueuedConnection);
    }
}

// Runs on each change of the text, typed or set by code. Blank text and a readable rate pass
// silently; m_bChecking keeps the message from being raised again while it is open.
void TransactionDialog::OnComboEditChange(FieldInfo* field) {
    QComboBox* combo = ComboOf(field);
    if (!combo || field->tag != "VA2" || m_bChecking) return;
    double rate = 0.0;
    if (combo->currentText().trimmed().isEmpty() || ReadRateCtrl(combo, rate)) return;
    const int mode = CurrentAmountMode();
    m_bChecking = true;
    ShowMessageBox(ResString(mode == 1 || mode == 3 ? 14317 : 14316), BoxIcon::Exclamation);
    m_bChecking = false;
    combo->setFocus(Qt::OtherFocusReason);
}

void TransactionDialog::CheckClerkChoice(FieldInfo* field) {
    QComboBox* combo = ComboOf(field);
    if (!combo || field->tag != "CMc" || CreditProcessor() != 'g') return;
    // Prefers the chosen list entry to the edit text, which is used when no entry is selected.
    // Just processor 'g' refuses a comma in the clerk's text.
    const QString text =
        combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : combo->currentText();
    if (!text.contains(',')) return;
    m_bChecking = true;
    PostNotice(14304, combo);
}

void CNVXgui32View::RefreshChoiceLists(int paymentType) {
    // The range test has to come before m_pForms is indexed. Refilling pages that are already
    // built drops their clerk and country choices and puts the VAT rate back on the first entry.
    if (paymentType < kCredit || paymentType > kCheck || !m_pForms[paymentType]) return;
    for (auto& t : m_pForms[paymentType]->transactions)
        if (auto* page = t ? qobject_cast<TransactionDialog*>(t->entryDialog) : nullptr)
            page->FillChoiceLists();
}

}  // namespace nvx
