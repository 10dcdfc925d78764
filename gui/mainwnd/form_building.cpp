// Building the payment-type forms: the transactions each payment type
// offers, their tabs and fields, come from the form definitions chosen by
// the four mode letters. Each tab name gets an access letter that clashes
// with nothing on the menu bar, and Alt with that letter selects the tab;
// the current merchant's list of shown transactions is reconciled with what
// the definitions offer and gives the tabs their order.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "dialogs/passwords.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "search/dynamic_list.h"

namespace nvx {

namespace {

// Both ends belong to the range. HotKeyCommandHandler tests it first to tell a tab's command from
// the view's and the frame's.
constexpr int kTabCommandFirst = 30000;
constexpr int kTabCommandLast = 30099;
constexpr int kFrameAccelerators = 10;
constexpr int kViewAccelerators = 11;
// The codes whose tab acts on a stored transaction.
const QStringList kStoredCodes = {"CO", "C2", "CR", "C5", "CX", "CS"};

// Override cursors form a stack, so each set needs its restore. Tying the pair to a scope keeps
// them matched on early returns as well, such as when no form could be built.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool IsLetter(QChar c) { return c.isLetter(); }

// Upper-cases a two-letter word at its first occurrence when a non-letter
// (or the end) follows it: " Id" and " Cd".
void UpperWordAtEnd(QString& text, const QString& word) {
    const qsizetype at = text.indexOf(word);
    if (at < 0) return;
    // Looks at the character behind the word, so "Merchant Id" becomes "Merchant ID" while a
    // longer word that merely begins with " Id" is left alone. Only the first occurrence is
    // examined.
    const qsizetype after = at + word.size();
    if (after < text.size() && IsLetter(text.at(after))) return;
    text.replace(at, word.size(), word.toUpper());
}

// The program-wide state of the gap closing of the option fields.
struct OptionFieldGap {
    // True until the first field reaches CompactOptionFields, which then measures the positions
    // from that field's transaction and clears this.
    bool positionsPending = true;
    // The last RER field seen. Its label and control heights are the threshold at or below which
    // other fields move up.
    FieldInfo remembered;
    // Where RER, DEF and DPM begin in the field string, in that order; 99 stands for not found.
    int positions[3] = {99, 99, 99};
};
// Created at first use and shared by all calls, so the state carries over from one field to the
// next and across transactions.
OptionFieldGap& Gap() {
    static OptionFieldGap gap;
    return gap;
}

}  // namespace

// Lower-cases the label, then raises the first letter and the one behind each separator:
// "ZIP/POSTAL CODE" becomes "Zip/Postal Code". The fixed labels tested first keep their spelling
// and are only trimmed.
void NormalizeLabel(QString& text) {
    text = text.trimmed();
    if (text.isEmpty() || text == QLatin1String("ZIP") || text == QLatin1String("ABA#") ||
        text == QLatin1String("CVV2") || text == QLatin1String("CVV2/CVC2") ||
        text.contains(QLatin1String("(mm/yy)")))
        return;
    const qsizetype tilde = text.indexOf('~');
    // Drops everything up to the tilde and the four characters behind it: "Ab~1234NAME" leaves
    // "NAME". With nothing left the result is empty, which is why the first letter is tested
    // before it is raised.
    if (tilde >= 0) text = text.mid(tilde + 5);
    text = text.toLower();
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    static const QString kSeparators = QStringLiteral(" (/-.&");
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (!kSeparators.contains(text.at(i)) || i + 1 >= text.size()) continue;
        text[i + 1] = text[i + 1].toUpper();
        ++i;
    }
    UpperWordAtEnd(text, QStringLiteral(" Id"));
    // The blank is part of the match, so "Vat Amount" becomes "VAT Amount" but a label ending in
    // "Vat" does not change.
    const qsizetype vat = text.indexOf(QLatin1String("Vat "));
    if (vat >= 0 && (vat == 0 || !IsLetter(text.at(vat - 1))))
        text.replace(vat, 4, QStringLiteral("VAT "));
    UpperWordAtEnd(text, QStringLiteral(" Cd"));
}

// The order matters. The old forms go first, the mode letters are stored before BuildForms reads
// them, and the merchant's list is chosen before the tabs are made from it. Returns 0 if no
// payment type could be built, otherwise 1.
int CNVXgui32View::BuildTransactionForms(char industry, char credit, char debit, char check) {
    WaitCursor wait;
    TearDownForms();
    m_chIndustry = industry;
    m_chCreditProcessor = credit;
    m_chDebitProcessor = debit;
    m_chCheckProcessor = check;
    if (m_pMainFrame) {
        // With a single merchant the list is kept under the placeholder key. GetOrCreate may hand
        // back an empty list, which BuildForms fills with the transactions on offer.
        const QString key = m_pMainFrame->m_bMultiMerchant ? m_pMainFrame->m_strMerchantNumber
                                                           : PlaceholderMerchant();
        m_pMainFrame->m_pMerchantActions = m_pMainFrame->m_mapMerchantActions.GetOrCreate(key);
    }
    if (!BuildForms()) return 0;
    SetupListColumns();
    OpenInstallmentSchedule(*this);
    if (m_pMainFrame) m_pMainFrame->UpdateTitle();
    UpdateModeIndicator();
    // Opens on the first payment type that has at least one tab; if none has, the type stays at
    // kNone as the teardown left it.
    for (int i = kCredit; i <= kCheck; ++i)
        if (m_pForms[i] && TabFor(i) && TabFor(i)->GetItemCount() > 0) {
            SelectPaymentType(i);
            break;
        }
    // TearDownForms dropped the focus ring, so this applies only if one has been made since. The
    // range test keeps kNone from reaching TabFor.
    if (m_pFocusRing && m_nPaymentType >= kCredit && m_nPaymentType <= kCheck) {
        TabFor(m_nPaymentType)->setFocus(Qt::OtherFocusReason);
        g_pLastFocus = TabFor(m_nPaymentType);
    }
    return 1;
}

// Takes the view back to its state without forms, so that a rebuild starts from nothing. The tab
// controls themselves survive and are only emptied, hidden and disabled.
void CNVXgui32View::TearDownForms() {
    // The lists let go of the form sets before they go.
    for (int type = kCredit; type <= kCheck; ++type)
        if (CDynamicListCtrl* list = TransactionList(type)) {
            list->SetupColumns(type, nullptr);
            list->hide();
            list->setEnabled(false);
        }
    for (auto& form : m_pForms) {
        if (!form) continue;
        // The entry pages are deleted while their transactions still exist; the form set that owns
        // the transactions goes right after.
        for (auto& t : form->transactions)
            if (t->entryDialog) delete t->entryDialog.data();
        form.reset();
    }
    for (CTabCtrl* tab : {m_tabCredit, m_tabDebit, m_tabCheck}) {
        if (!tab) continue;
        tab->hide();
        tab->setEnabled(false);
        // The items carry bare pointers to transactions that were just destroyed, so none may
        // remain.
        tab->DeleteAllItems();
    }
    if (m_tabInstallments) {
        m_tabInstallments->hide();
        m_tabInstallments->setEnabled(false);
    }
    for (QWidget* w : {static_cast<QWidget*>(m_btnShowHelp), static_cast<QWidget*>(m_btnShowList),
                       static_cast<QWidget*>(m_listHelp), static_cast<QWidget*>(m_pResponse)}) {
        if (!w) continue;
        w->hide();
        w->setEnabled(false);
    }
    // The counters start over with each build, so the numbers do not climb as forms are rebuilt.
    m_nNextControlId = 3200;
    m_nNextDialogId = 3000;
    m_nTransactionTab = -1;
    m_nPaymentType = kNone;
    m_pFocusRing.reset();
}

// Works out two results from the shown definitions: keys receives the access letters, and texts
// maps each definition's name to its tab text with the '&' in place. BuildForms later looks the
// texts up by that unmarked name.
void CNVXgui32View::AssignTabMnemonics(const QList<CDYNGUIDATA>& definitions, QList<QChar>& keys,
                                       QHash<QString, QString>& texts) {
    QStringList names;
    // The shared function marks the letter inside names, so the unmarked spellings are kept here
    // as keys for texts.
    QStringList originals;
    for (const CDYNGUIDATA& d : definitions)
        if (d.displayFlag != 0) {
            names.append(d.name);
            originals.append(d.name);
        }
    const QStringList menuLabels = m_pMainFrame ? m_pMainFrame->MenuBarLabels() : QStringList();
    QList<QChar> working;
    nvx::AssignTabMnemonics(menuLabels, names, working);
    keys.append(working);
    for (int k = 0; k < names.size(); ++k) {
        QString name = names[k];
        QString tab = name;
        const qsizetype amp = name.indexOf('&');
        if (amp >= 0 && amp + 1 < name.size()) {
            const QChar letter = name.at(amp + 1);
            name.remove(amp, 1);
            // The mark is taken out before the label is normalized and put back afterwards, since
            // the case changes. "RET&URN" gives letter U and title "Return"; no capital U is
            // found, so the small one is used and the tab reads "Ret&urn".
            QString title = name;
            NormalizeLabel(title);
            // A capital is preferred because it usually begins a word: for letter S, "Void Sale"
            // becomes "Void &Sale".
            qsizetype at = title.indexOf(letter);
            if (at < 0) at = title.indexOf(letter.toLower());
            if (at >= 0)
                tab = title.insert(at, '&');
            else
                tab = name;
        }
        texts.insert(originals[k], tab);
    }
}

// Joins the frame's own keys with the tab letters in one table per payment type. The slots here
// end at 3, since slot 4 belongs to the view's table. With no keys at all the slot keeps what it
// had.
void CNVXgui32View::BuildTabAccelerators(int index, const QList<QChar>* keys) {
    if (index < 0 || index > 3 || !keys) return;
    const CHotKeyTable base(kFrameAccelerators);
    if (base.Count() == 0 && keys->isEmpty()) return;
    m_pAccel[index].reset(BuildTabHotKeyTable(&base, *keys, &CNVXgui32View::HotKeyCommandHandler));
}

void CNVXgui32View::BuildViewAccelerators() {
    m_pAccel[4] = std::make_unique<CHotKeyTable>(kViewAccelerators);
}

// Tries the tab range first, then the view's own commands, then the frame's. It reaches the view
// through g_pMainView and gives 0 when there is none.
int CNVXgui32View::HotKeyCommandHandler(uint16_t command) {
    CNVXgui32View* view = g_pMainView;
    if (!view) return 0;
    if (command >= kTabCommandFirst && command <= kTabCommandLast) {
        const int tab = view->FindTabForAccelerator(command);
        // A command in the tab range that matches no current tab still counts as handled, so it is
        // not passed on to the view or the frame.
        return tab < 0 ? 1 : view->ChooseTabByKey(tab);
    }
    if (view->HandleKeyCommand(command)) return 1;
    // Keys of the frame's own commands are matched by the page's table too:
    // they run as their menu items do, with or without a page selected.
    return view->m_pMainFrame && view->m_pMainFrame->RunTableCommand(command) ? 1 : 0;
}

// Turns one field definition into the field the entry page is built from. The lengths are adjusted
// for the processor in local variables first, then copied; later steps may still override them.
// The transaction must already have its code and field string, because both are read here.
FieldInfo CNVXgui32View::MakeField(const CFIELDDATA& d, int paymentType, TransactionInfo* t) {
    const bool credit = paymentType == kCredit;
    int minLength = d.minLength;
    int maxLength = d.maxLength;
    const QString& tag = d.tag;
    switch (m_chCreditProcessor) {
        case 't':
            if (tag == "APV" && QStringLiteral("EDQP").contains(QChar::fromLatin1(m_chIndustry)) &&
                m_chIndustry != '\0')
                minLength = 1;
            break;
        case 'r':
            if (tag == "CMX") maxLength = 6;
            break;
        case 'W':
            if (tag == "ACT") {
                minLength = 13;
                maxLength = 16;
            }
            if (tag == "cMX") maxLength = 6;
            break;
    }
    FieldInfo f;
    f.tag = tag;
    f.label = d.label;
    NormalizeLabel(f.label);
    f.fieldType = tag == "Va2" ? 5 : d.fieldType;
    f.restriction = d.restriction;
    f.required = d.required ? 1 : 0;
    f.displayFlag = d.displayFlag ? 1 : 0;
    f.fieldIndex = d.fieldIndex;
    f.minLength = static_cast<int16_t>(minLength);
    f.maxLength = static_cast<int16_t>(maxLength);
    switch (d.controlType) {
        case 3:
            f.controlClass = FieldInfo::kComboBox;
            break;
        case 4:
            f.controlClass = FieldInfo::kStatic;
            break;
        case 2:
        case 5:
            f.controlClass = FieldInfo::kButton;
            break;
        default:
            f.controlClass = FieldInfo::kEdit;
            if (tag == "CMc" || tag == "VA2" || tag == "E07") f.controlClass = FieldInfo::kComboBox;
            // These take 40 characters whatever the definition says. On the credit form they
            // become combo boxes, except that 005 stays a plain edit field for codes C2, CR, CS
            // and CH.
            if (tag == "CMN" || tag == "CMk" || tag == "Cmn" || tag == "E10" || tag == "005") {
                f.maxLength = 40;
                const bool plainName = tag == "005" && (t->code == "C2" || t->code == "CR" ||
                                                        t->code == "CS" || t->code == "CH");
                if (credit && !plainName) f.controlClass = FieldInfo::kComboBox;
            }
    }
    if (credit) {
        // Tags differ by case, so this is not the "APV" field handled above. A restriction of '0'
        // passes the restriction test of a follow-up whatever letters the card has.
        if (tag == "Apv") {
            f.required = 0;
            f.restriction = QStringLiteral("0");
        } else if (tag == "exp") {
            f.required = 0;
            f.restriction = QStringLiteral("0");
            f.maxLength = 5;
            f.minLength = 0;
        } else if (tag == "Cmp" || tag == "CmI") {
            f.restriction = QStringLiteral("0");
        }
    }
    f.labelX = d.labelX;
    f.labelY = d.labelY;
    f.labelWidth = d.labelWidth;
    f.labelHeight = d.labelHeight;
    f.controlX = d.controlX;
    f.controlY = d.controlY;
    f.controlWidth = d.controlWidth;
    f.controlHeight = d.controlHeight;

    CNVXgui32App* app = NvxApp();
    const bool recurring = app && app->m_bRecurringField == 1;
    const bool deferred = app && app->m_bDeferredField == 1;
    const bool debtPayment = app && app->m_bDebtPaymentField == 1;
    if (credit && QStringLiteral("v4WrYt").contains(QChar::fromLatin1(m_chCreditProcessor)) &&
        m_chCreditProcessor != '\0') {
        // Hiding clears only the flag. The field stays in the transaction, and code that walks the
        // fields skips it by that flag.
        if ((tag == "CVV" || tag == "CVv") &&
            (m_chIndustry == 'R' || m_chIndustry == 'E' || m_chIndustry == 'Q'))
            f.displayFlag = 0;
        if (tag == "RER" || tag == "DEF" || tag == "DPM") {
            if ((tag == "RER" && !recurring) || (tag == "DEF" && !deferred) ||
                (tag == "DPM" && !debtPayment))
                f.displayFlag = 0;
            // The option fields stand with their label to the left of the
            // place the definition gives their control.
            f.labelX = d.controlX - 50;
            f.labelY = d.controlY;
            // Label and control change sides, so these read from d, not from f, whose label place
            // is already overwritten. With the label defined at x 10 and the control at x 80, the
            // label goes to 30 and the control to 10.
            f.controlX = d.labelX;
            f.controlY = d.labelY;
        }
        // Only with all three options off is their row empty, and only then may the fields below
        // it move up.
        if (m_chCreditProcessor == 'v' && !recurring && !deferred && !debtPayment &&
            (t->code == "C1" || t->code == "C4" || t->code == "CO"))
            CompactOptionFields(f, *t);
    }
    return f;
}

// Works field by field as MakeField is called, so the order of the fields counts: an RER field
// sets the threshold, and the fields that come after it are measured against it.
void CNVXgui32View::CompactOptionFields(FieldInfo& field, const TransactionInfo& t) {
    OptionFieldGap& gap = Gap();
    static const char* const kTags[] = {"RER", "DEF", "DPM"};
    if (gap.positionsPending) {
        gap.positionsPending = false;
        gap.remembered = field;
        // Until an RER field has been seen, the threshold lies below any ordinary position, so
        // nothing moves.
        gap.remembered.labelY = 9999;
        gap.remembered.controlY = 9999;
        for (int i = 0; i < 3; ++i) {
            const qsizetype at = t.fieldString.indexOf(QLatin1String(kTags[i]));
            gap.positions[i] = at < 0 ? 99 : static_cast<int>(at);
        }
    }
    if (field.tag == "RER") gap.remembered = field;
    if (field.tag == "RER" || field.tag == "DEF" || field.tag == "DPM") return;
    // The gap is closed only if the measured field string names RER, DEF and DPM together.
    const bool allFound =
        gap.positions[0] != 99 && gap.positions[1] != 99 && gap.positions[2] != 99;
    if (!allFound) return;
    // Both label and control must lie at or below the threshold. With a threshold of 120, a field
    // at 150 goes to 120 for industry D and to 135 for industry M; one at 100 stays.
    if (field.labelY >= gap.remembered.labelY && field.controlY >= gap.remembered.controlY) {
        const int step = (m_chIndustry == 'D' || m_chIndustry == 'E') ? 30 : 15;
        field.labelY -= step;
        field.controlY -= step;
    }
}

// Builds one form set per payment type and hands it to the view. A type without a processor, or
// whose definitions do not load, is skipped and keeps a null form, so users of m_pForms must test
// for that. The result is 1 if at least one type was built.
int CNVXgui32View::BuildForms() {
    m_bLineItemMode = 0;
    bool haveC4 = false, haveCO = false, built = false;
    CNVXgui32App* app = NvxApp();
    const QString directory = m_pMainFrame ? m_pMainFrame->m_strStartDir : QString();
    for (int i = kCredit; i <= kCheck; ++i) {
        char payment = 'C', processor = m_chCreditProcessor, industry = 'R';
        uint8_t level = 9;
        if (i == kCredit) {
            const char m = m_chIndustry;
            // Several industries share the definitions of 'P', and a digit also becomes the level:
            // '3' loads 'P' at level 3, 'D' loads 'P' at level 9, and 'M' loads its own at level
            // 9. Debit and check keep 'R' and level 9.
            if ((m >= '0' && m <= '4') || m == 'D' || m == 'E' || m == 'Q')
                industry = 'P';
            else
                industry = m;
            level = (m >= '0' && m <= '4') ? static_cast<uint8_t>(m - '0') : 9;
        } else if (i == kDebit) {
            payment = 'D';
            processor = m_chDebitProcessor;
        } else {
            payment = 'G';
            processor = m_chCheckProcessor;
        }
        if (processor == '-') continue;
        QList<CDYNGUIDATA> definitions;
        if (LoadFormDefinitions(directory, payment, processor, industry, level, definitions) != 0)
            continue;

        auto form = std::make_unique<FormInfo>();
        form->paymentLetter = payment;
        form->processorLetter = processor;
        form->tabControl = TabFor(i);
        if (i == kCredit && (m_chIndustry == 'P' || m_chIndustry == 'Q' || m_chIndustry == '3'))
            m_bLineItemMode = 1;

        QList<QChar> keys;
        QHash<QString, QString> texts;
        AssignTabMnemonics(definitions, keys, texts);
        QStringList displayed;
        for (const CDYNGUIDATA& d : definitions) {
            // A definition that is not shown is dropped unless its code begins with 'P'; such a
            // transaction is kept with its fields but gets neither tab nor entry page.
            if (d.displayFlag == 0 && !d.code.startsWith('P')) continue;
            auto t = std::make_unique<TransactionInfo>(form.get());
            t->name = d.name;
            NormalizeLabel(t->name);
            t->code = d.code;
            t->fieldCount = d.fieldCount;
            t->fieldString = d.fieldString;
            t->displayFlag = d.displayFlag;
            t->storedTransaction = kStoredCodes.contains(d.code) ? 1 : 0;
            if (d.code == "C4") haveC4 = true;
            if (d.code == "CO") haveCO = true;
            // MakeField reads the code and the field string, so both are filled in above before
            // the first field is made.
            for (const CFIELDDATA& fd : d.fields)
                t->PlaceField(std::make_unique<FieldInfo>(MakeField(fd, i, t.get())));
            // Each shown transaction has its tab; its entry page is made
            // below, once the transaction has its place in the form.
            if (d.displayFlag == 1) {
                displayed.append(d.code);
                form->tabTextByCode.insert(d.code, texts.value(d.name));
            }
            form->transactions.push_back(std::move(t));
            // t is empty after the move, so the page is made from the pointer now held by the
            // form.
            if (d.displayFlag == 1) CreateEntryPage(form->transactions.back().get());
        }
        BuildTabAccelerators(i, &keys);
        // Has to follow the loop, when all transactions are in the form; the tab loop below finds
        // them through these maps.
        form->BuildLookupMaps();

        if (m_pMainFrame && m_pMainFrame->m_pMerchantActions) {
            XActionsArray* list = m_pMainFrame->m_pMerchantActions;
            // Runs from the end so that removing an entry does not shift those still to be
            // checked. Codes without a tab in this mode leave the merchant's list for good.
            for (int n = list->GetCount(i) - 1; n >= 0; --n)
                if (!form->tabTextByCode.contains(list->GetAt(i, n))) list->RemoveAt(i, n);
            // A list that is new, or that lost all its codes above, takes every shown transaction
            // in the order of the definitions.
            if (list->GetCount(i) == 0)
                for (const QString& code : displayed) list->Add(i, code);
            CTabCtrl* tab = TabFor(i);
            for (int pos = 0; tab && pos < list->GetCount(i); ++pos) {
                const QString code = list->GetAt(i, pos);
                TransactionInfo* t = form->transactionByName.value(form->nameByCode.value(code));
                if (!t) continue;
                // The position in the merchant's list doubles as the tab index, which is why
                // GetTabTransactionCode can look a tab up in that list directly.
                t->tabIndex = pos;
                tab->InsertItem(pos, form->tabTextByCode.value(code),
                                QVariant::fromValue(static_cast<void*>(t)));
            }
        }
        // The tab items' bare pointers stay valid, because moving the form does not move the
        // transactions it holds.
        m_pForms[i] = std::move(form);
        built = true;
    }
    Q_UNUSED(app);
    // Needs both codes among the transactions kept above.
    m_bShipEnabled = haveC4 && haveCO ? 1 : 0;
    AdjustProcessorMenus();
    BuildViewAccelerators();
    return built ? 1 : 0;
}

// Lays the tabs out again from the merchant's list while the forms and entry pages stay as they
// are. Afterwards no tab is selected, and the view's state is set to match.
void CNVXgui32View::RebuildTransactionTabs() {
    WaitCursor wait;
    if (m_nPaymentType >= kCredit && m_nPaymentType <= kCheck)
        if (QWidget* page = GetCurrentTransactionDialog()) page->hide();
    XActionsArray* list = m_pMainFrame ? m_pMainFrame->m_pMerchantActions : nullptr;
    for (int i = kCredit; i <= kCheck; ++i) {
        FormInfo* form = m_pForms[i].get();
        CTabCtrl* tab = TabFor(i);
        if (!form || !tab) continue;
        tab->DeleteAllItems();
        // A transaction no longer in the list must not keep an old index, so all are cleared
        // before the listed ones are numbered.
        for (auto& t : form->transactions) t->tabIndex = -1;
        for (int pos = 0; list && pos < list->GetCount(i); ++pos) {
            const QString code = list->GetAt(i, pos);
            TransactionInfo* t = form->transactionByName.value(form->nameByCode.value(code));
            if (!t) continue;
            tab->InsertItem(pos, form->tabTextByCode.value(code),
                            QVariant::fromValue(static_cast<void*>(t)));
            t->tabIndex = pos;
        }
        tab->SetCurSel(-1);
    }
    if (m_nPaymentType >= kCredit && m_nPaymentType <= kCheck) {
        // With no tab selected there is nothing to send or clear, so the prompt comes up and both
        // buttons close.
        m_nTransactionTab = -1;
        if (m_staticSelectPrompt) m_staticSelectPrompt->show();
        EnableSendClear(false);
    }
}

// Returns 1 to go ahead and 0 if the clerk leaves the password dialog without passing it. Nothing
// is asked when the name or the code is blank or when no password is stored under the code.
int CNVXgui32View::CheckTransactionPassword(const QString& name, const QString& code) {
    const QString n = name.trimmed();
    const QString c = code.trimmed();
    if (n.isEmpty() || c.isEmpty()) return 1;
    const QString stored = GetStoredPassword(PasswordSection(), c);
    if (stored.isEmpty()) return 1;
    CEnterPasswordDlg dlg(this, stored, n);
    return dlg.DoModal() == QDialog::Rejected ? 0 : 1;
}

// Runs on every build and changes the menus in place, so it works from what an earlier run may
// have left. Positions count separators as entries too.
void CNVXgui32View::AdjustProcessorMenus() {
    if (!m_pMainFrame) return;
    QMenu* menu = m_pMainFrame->SubMenu(3);
    if (!menu) return;
    // The command number is kept in the action's data, where the removal and the search for 31773
    // below find it again.
    auto item = [](QMenu* m, int command, int textId) {
        QAction* a = new QAction(ResString(textId), m);
        a->setData(command);
        return a;
    };
    auto at = [](QMenu* m, int pos) -> QAction* {
        const QList<QAction*> list = m->actions();
        return pos >= 0 && pos < list.size() ? list[pos] : nullptr;
    };
    auto removeCommand = [](QMenu* m, int command) {
        for (QAction* a : m->actions())
            if (!a->isSeparator() && a->data().toInt() == command) {
                m->removeAction(a);
                a->deleteLater();
            }
    };
    // Offline group transmission and its follow-up for the processors that
    // have them.
    const char credit = m_chCreditProcessor;
    const char debit = m_chDebitProcessor;
    QAction* ninth = at(menu, 9);
    // Position 9 tells whether the pair is already there. A separator means it is not, and both go
    // in ahead of it in order; on the next run position 9 holds the first of them, so nothing is
    // added twice.
    if (credit == 'A' || credit == '9') {
        if (ninth && ninth->isSeparator()) {
            QAction* first = item(menu, 31862, StringId(14611));
            QAction* second = item(menu, 31863, StringId(14612));
            menu->insertAction(ninth, first);
            menu->insertAction(ninth, second);
        }
    } else if (ninth && !ninth->isSeparator()) {
        removeCommand(menu, 31862);
        removeCommand(menu, 31863);
    }

    int installments = -1;
    const QList<QAction*> items = menu->actions();
    // The entry stands at 10, or at 12 when the pair above was inserted before it.
    for (int p : {10, 12})
        if (p < items.size() && items[p]->data().toInt() == 31773) installments = p;
    if (installments >= 0) {
        const QList<QAction*> all = menu->actions();
        // Everything behind the entry goes before the current processor's items are added.
        // Counting down keeps the positions in the copied list in step with the menu.
        for (int p = static_cast<int>(all.size()) - 1; p > installments; --p) {
            menu->removeAction(all[p]);
            all[p]->deleteLater();
        }
        bool first = true;
        // Passing first as the last argument puts a separator ahead of the first item added and
        // none before those that follow.
        auto append = [&](int command, int textId, bool separator) {
            if (separator) menu->addSeparator();
            menu->addAction(item(menu, command, textId));
            first = false;
        };
        if (credit == '^' || credit == 'z' || debit == '^' || debit == 'z')
            append(31865, StringId(14713), true);
        if (credit == '^' || credit == 'a' || debit == '^' || debit == 'z')
            append(31866, StringId(14714), first);
        if (credit == '^') append(31867, StringId(14715), first);
    }
    if (credit == 'W' || credit == 'G') {
        QMenu* totals = new QMenu(ResString(14747), menu);
        if (credit == 'W') {
            totals->addAction(item(totals, 31868, StringId(14748)));
        } else {
            totals->addAction(item(totals, 31869, StringId(14749)));
            totals->addAction(item(totals, 31870, StringId(14750)));
        }
        menu->addSeparator();
        menu->addMenu(totals);
    }

    QMenu* setup = m_pMainFrame->SubMenu(5);
    if (!setup) return;
    // The first 11 entries are fixed and the rest depend on the processor. Each removal brings the
    // next entry to position 11, so the same position is taken until none is left.
    while (setup->actions().size() >= 12) {
        QAction* a = setup->actions().at(11);
        setup->removeAction(a);
        a->deleteLater();
    }
    if (credit != '-') {
        // The line-item setup goes wherever the entry pages take line
        // items (a purchase-card industry, whatever the processor): without
        // its inventory no row can be entered.
        const bool lineItems =
            credit != '\0' && (m_chIndustry == 'P' || m_chIndustry == 'Q' || m_chIndustry == '3');
        setup->addSeparator();
        if (lineItems) {
            // The text comes with closing full stops for a plain menu item; as the title of a
            // submenu it is shown without them.
            QString title = ResString(14663);
            while (title.endsWith('.')) title.chop(1);
            QMenu* popup = new QMenu(title, setup);
            popup->addAction(item(popup, 31804, StringId(14665)));
            popup->addAction(item(popup, 32922, StringId(14664)));
            setup->addMenu(popup);
        } else {
            setup->addAction(item(setup, 31804, StringId(14665)));
        }
    }
    if (debit == 'Q') {
        setup->addSeparator();
        setup->addAction(item(setup, 31805, StringId(14678)));
    }
}

// Gives an empty code when no payment type is chosen or no merchant list is set.
QString CNVXgui32View::GetTabTransactionCode(int tab) const {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pMainFrame ||
        !m_pMainFrame->m_pMerchantActions)
        return QString();
    return m_pMainFrame->m_pMerchantActions->GetAt(m_nPaymentType, tab);
}

// Does nothing while the list button exists but is disabled. Otherwise the help list is emptied if
// status help is off or the key stands for no help, and filled with the key's text if not.
void CNVXgui32View::OnShowHelpText(int key) {
    if (!m_listHelp || (m_btnShowList && !m_btnShowList->isEnabled())) return;
    if (!m_pMainFrame || !m_pMainFrame->m_bStatusHelp || key == kEmptyHelpKey) {
        m_listHelp->clear();
        return;
    }
    QString help;
    GetHelpTextFor(help, key);
    CResourceText::FillListBox(help, m_listHelp);
}

// A label's number leads to the same tag as its control's. Only shown transactions and fields of
// the current payment type are searched, and no match gives an empty string.
QString CNVXgui32View::GetFieldTagForControl(int controlId) {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType])
        return QString();
    for (const auto& t : m_pForms[m_nPaymentType]->transactions) {
        if (t->displayFlag != 1) continue;
        for (const auto& f : t->fields)
            if (f && f->displayFlag && (f->controlId == controlId || f->labelId == controlId))
                return f->tag;
    }
    return QString();
}

QString CNVXgui32View::GetTransactionCodeForDialog(int dialogId) {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType])
        return QString();
    // The page pointer is tested because a transaction can be without an entry page.
    for (const auto& t : m_pForms[m_nPaymentType]->transactions)
        if (t->displayFlag == 1 && t->entryDialog && ControlIdOf(t->entryDialog) == dialogId)
            return t->code;
    return QString();
}

// The line-item button of an entry page has a key of its own (-5); the
// entry pages come with the transaction entry, so every other control
// has the empty short text.
int CNVXgui32View::GetTextKeyForWindow(int) { return CResourceText::kEmptyShortText; }

}  // namespace nvx
