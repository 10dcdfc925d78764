// The view's forms built from the form definitions: tabs in the merchant's
// order with their access letters, Alt and a letter selecting a tab, the
// field rules of the processors, the processor menu items, the mode line,
// the window and its title. The engine is not asked: the mode letters are
// given as the setup queries would give them.
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QTest>
#include <QSignalSpy>

#include "app/info_box.h"
#include "app/resources.h"
#include "forms/form_definitions.h"
#include "forms/response_window.h"
#include "mainwnd/bars.h"
#include "mainwnd/tab_control.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

QStringList TabTexts(CTabCtrl* tab) {
    QStringList texts;
    for (int i = 0; tab && i < tab->count(); ++i) texts.append(tab->tabText(i));
    return texts;
}

QChar AccessLetter(const QString& tabText) {
    const qsizetype amp = tabText.indexOf('&');
    return amp >= 0 && amp + 1 < tabText.size() ? tabText.at(amp + 1).toUpper() : QChar();
}

FieldInfo* FindField(CNVXgui32View* view, int type, const QString& code, const QString& tag) {
    if (!view->m_pForms[type]) return nullptr;
    for (auto& t : view->m_pForms[type]->transactions)
        if (t->code == code)
            for (auto& f : t->fields)
                if (f && f->tag == tag) return f.get();
    return nullptr;
}

const CFIELDDATA* FindDefinition(const QList<CDYNGUIDATA>& defs, const QString& code,
                                 const QString& tag) {
    for (const CDYNGUIDATA& d : defs)
        if (d.code == code)
            for (const CFIELDDATA& f : d.fields)
                if (f.tag == tag) return &f;
    return nullptr;
}

QList<int> MenuCommands(QMenu* m) {
    QList<int> ids;
    for (QAction* a : m->actions()) ids.append(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

}  // namespace

class FormBuildingTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w{true};

    CNVXgui32View* view() { return w.view; }
    int Build(char industry, char credit, char debit = '-', char check = '-') {
        return view()->BuildTransactionForms(industry, credit, debit, check);
    }

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
    }

    // The demonstration's credit forms: one tab per shown transaction in
    // definition order (a new merchant has no list yet), each with an access
    // letter none of the menu bar's letters, the sale "S&ale".
    void demonstrationTabs() {
        QCOMPARE(Build('R', '^'), 1);
        QList<CDYNGUIDATA> defs;
        QCOMPARE(LoadFormDefinitions(w.startDir(), 'C', '^', 'R', 9, defs), int(kFormsLoaded));
        QStringList codes;
        for (const CDYNGUIDATA& d : defs)
            if (d.displayFlag == 1) codes.append(d.code);
        XActionsArray* list = w.frame->m_pMerchantActions;
        QVERIFY(list);
        QStringList order;
        for (int i = 0; i < list->GetCount(0); ++i) order.append(list->GetAt(0, i));
        QCOMPARE(order, codes);
        const QStringList texts = TabTexts(view()->m_tabCredit);
        QCOMPARE(texts.size(), codes.size());
        QCOMPARE(texts.first(), QStringLiteral("S&ale"));
        QString menuLetters;
        for (const QString& label : w.frame->MenuBarLabels()) menuLetters += AccessLetter(label);
        QSet<QChar> letters;
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(texts[i].count('&'), 1);
            const QChar letter = AccessLetter(texts[i]);
            QVERIFY2(!menuLetters.contains(letter), qPrintable(texts[i]));
            QVERIFY2(!letters.contains(letter), qPrintable(texts[i]));
            letters.insert(letter);
            // The text is the title-cased name with its marker.
            QString name = defs[i].name;
            NormalizeLabel(name);
            QCOMPARE(QString(texts[i]).remove('&'), name);
        }
        QCOMPARE(view()->m_nPaymentType, int(CNVXgui32View::kCredit));
        QVERIFY(view()->m_pForms[1] == nullptr);
        QVERIFY(view()->m_pForms[2] == nullptr);
    }

    // Alt and a tab's letter selects that tab, from the tab row and from
    // any other place of the view; a letter no tab has changes nothing.
    void altLetterSelectsTab() {
        QCOMPARE(Build('R', '^'), 1);
        w.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.frame));
        w.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.frame));
        CTabCtrl* tab = view()->m_tabCredit;
        tab->setFocus();
        const QStringList texts = TabTexts(tab);
        // The view's table selects the tab (quietly); the tab row's own
        // mnemonic, which would say so, never gets the key.
        QSignalSpy ownMnemonic(tab, &CTabCtrl::selChange);
        for (int order : {2, 0, 4, 1, 3}) {
            if (order >= texts.size()) continue;
            const QChar letter = AccessLetter(texts[order]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(letter.unicode()),
                            Qt::AltModifier);
            QCOMPARE(tab->GetCurSel(), order);
        }
        QCOMPARE(ownMnemonic.count(), 0);
        // From the Clear button too.
        view()->m_btnClear->setEnabled(true);
        view()->m_btnClear->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(AccessLetter(texts[1]).unicode()),
                        Qt::AltModifier);
        QCOMPARE(tab->GetCurSel(), 1);
        const int before = tab->GetCurSel();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
        QCOMPARE(tab->GetCurSel(), before);
        w.frame->hide();
    }

    // The merchant's list decides the tabs and their order; a code the
    // definitions do not show is dropped; a list with no shown code (or an
    // empty one) becomes every shown code in definition order.
    void merchantListReconciled() {
        const struct {
            QStringList stored;
            QStringList tabs;
        } cases[] = {
            {{"C3", "ZZ", "C1"}, {"C3", "C1"}},
            {{"ZZ"}, {"C1", "C2", "C3", "C4", "C5"}},
            {{}, {"C1", "C2", "C3", "C4", "C5"}},
        };
        for (const auto& c : cases) {
            XActionsArray* list = w.frame->m_mapMerchantActions.GetOrCreate(PlaceholderMerchant());
            list->RemoveAll(0);
            for (const QString& code : c.stored) list->Add(0, code);
            QCOMPARE(Build('R', '^'), 1);
            QStringList tabs;
            for (int i = 0; i < view()->m_tabCredit->count(); ++i)
                tabs.append(static_cast<TransactionInfo*>(
                                view()->m_tabCredit->GetItemData(i).value<void*>())
                                ->code);
            QCOMPARE(tabs, c.tabs);
            for (int i = 0; i < tabs.size(); ++i)
                QCOMPARE(view()->GetTabTransactionCode(i), tabs[i]);
        }
    }

    // A second build leaves nothing of the first: ids start again, the
    // other processor's tabs are gone, the menu items of a processor are
    // there once however often the forms are built.
    void rebuildStartsAgain() {
        QCOMPARE(Build('R', '9'), 1);
        QCOMPARE(Build('R', '9'), 1);
        QMenu* transactions = w.frame->SubMenu(3);
        QCOMPARE(MenuCommands(transactions).count(31862), 1);
        QCOMPARE(MenuCommands(transactions).indexOf(31862), 9);
        QCOMPARE(MenuCommands(transactions).indexOf(31863), 10);
        QCOMPARE(MenuCommands(transactions).indexOf(31773), 12);
        QCOMPARE(Build('R', 'W', 'X'), 1);
        // The counters start again: the new forms' entry pages took their
        // ids from 3200 and 3000 on.
        int controls = 0;
        int pages = 0;
        for (auto& form : view()->m_pForms) {
            if (!form) continue;
            for (auto& t : form->transactions) {
                if (!t->entryDialog) continue;
                ++pages;
                for (auto& f : t->fields)
                    if (f && f->displayFlag) controls += (f->labelId ? 1 : 0) + (f->controlId ? 1 : 0);
            }
        }
        QCOMPARE(view()->m_nNextControlId, 3200 + controls);
        QCOMPARE(view()->m_nNextDialogId, 3000 + pages);
        QCOMPARE(MenuCommands(transactions).count(31862), 0);
        QCOMPARE(MenuCommands(transactions).indexOf(31773), 10);
        // The merchant's list kept the sale of the last forms, which these
        // forms show too: it stays the only tab.
        QCOMPARE(TabTexts(view()->m_tabCredit).size(), 1);
        QVERIFY(view()->m_pForms[1] != nullptr);
    }

    // The items the forms add after the installments page and to the
    // setup menu, by processor.
    void processorMenuItems() {
        const struct {
            char industry, credit, debit;
            QList<int> afterInstallments;
            QList<int> afterSetup;
        } cases[] = {
            {'R', '^', '-', {0, 31865, 31866, 31867}, {0, 31804}},
            {'R', '9', '-', {}, {0, 31804}},
            {'E', '4', 'Q', {}, {0, 31804, 0, 31805}},
            {'Q', '4', '-', {}, {0, -1}},
            {'R', 'W', 'X', {0, -1}, {0, 31804}},
        };
        for (const auto& c : cases) {
            QCOMPARE(Build(c.industry, c.credit, c.debit), 1);
            QList<int> items = MenuCommands(w.frame->SubMenu(3));
            const qsizetype at = items.indexOf(31773);
            QVERIFY(at == 10 || at == 12);
            QList<int> after = items.mid(at + 1);
            // A pop-up shows as -1.
            QList<QAction*> actions = w.frame->SubMenu(3)->actions().mid(at + 1);
            for (int i = 0; i < after.size(); ++i)
                if (actions[i]->menu()) after[i] = -1;
            QCOMPARE(after, c.afterInstallments);
            QList<int> setup = MenuCommands(w.frame->SubMenu(5)).mid(11);
            QList<QAction*> setupActions = w.frame->SubMenu(5)->actions().mid(11);
            for (int i = 0; i < setup.size(); ++i)
                if (setupActions[i]->menu()) setup[i] = -1;
            QCOMPARE(setup, c.afterSetup);
        }
    }

    // The processors' field rules: lengths, controls, visibility and the
    // places of the option fields.
    void fieldRules() {
        QCOMPARE(Build('R', 'W', 'X'), 1);
        for (int type : {0, 1}) {
            FieldInfo* act = FindField(view(), type, type == 0 ? "C1" : "D1", "ACT");
            QVERIFY(act);
            QCOMPARE(act->minLength, int16_t(13));
            QCOMPARE(act->maxLength, int16_t(16));
        }

        QCOMPARE(Build('E', '4'), 1);
        QList<CDYNGUIDATA> defs;
        QCOMPARE(LoadFormDefinitions(w.startDir(), 'C', '4', 'P', 9, defs), int(kFormsLoaded));
        QCOMPARE(FindField(view(), 0, "C1", "CVV")->displayFlag, 0);
        QCOMPARE(FindField(view(), 0, "C1", "MEM")->displayFlag, 1);
        for (const char* tag : {"RER", "DEF", "DPM"}) {
            FieldInfo* f = FindField(view(), 0, "C1", tag);
            const CFIELDDATA* d = FindDefinition(defs, "C1", tag);
            QVERIFY(f && d);
            QCOMPARE(f->displayFlag, 0);
            QCOMPARE(f->labelX, d->controlX - 50);
            QCOMPARE(f->labelY, d->controlY);
            QCOMPARE(f->controlX, d->labelX);
            QCOMPARE(f->controlY, d->labelY);
            QCOMPARE(f->labelWidth, d->labelWidth);
            QCOMPARE(f->controlWidth, d->controlWidth);
        }

        QCOMPARE(Build('P', 't'), 1);
        FieldInfo* apv = FindField(view(), 0, "C5", "Apv");
        QCOMPARE(apv->required, 0);
        QCOMPARE(apv->restriction, QStringLiteral("0"));
        FieldInfo* exp = FindField(view(), 0, "C5", "exp");
        QCOMPARE(exp->required, 0);
        QCOMPARE(exp->maxLength, int16_t(5));
        QCOMPARE(exp->minLength, int16_t(0));
        QCOMPARE(FindField(view(), 0, "C5", "E10")->controlClass, int(FieldInfo::kComboBox));
        QCOMPARE(FindField(view(), 0, "C5", "E10")->maxLength, int16_t(40));
    }

    // With processor "v" and no option field wanted, the fields below the
    // hidden ones move up into their row; the same fields of another
    // transaction stay.
    void optionFieldGapClosed() {
        QCOMPARE(Build('R', 'v'), 1);
        QList<CDYNGUIDATA> defs;
        QCOMPARE(LoadFormDefinitions(w.startDir(), 'C', 'v', 'R', 9, defs), int(kFormsLoaded));
        const CFIELDDATA* rer = FindDefinition(defs, "C1", "RER");
        const CFIELDDATA* mem = FindDefinition(defs, "C1", "MEM");
        FieldInfo* moved = FindField(view(), 0, "C1", "MEM");
        QVERIFY(rer && mem && moved);
        QVERIFY(mem->labelY >= rer->controlY);
        QCOMPARE(moved->labelY, mem->labelY - 15);
        QCOMPARE(moved->controlY, mem->controlY - 15);
        const CFIELDDATA* act = FindDefinition(defs, "C1", "ACT");
        QCOMPARE(FindField(view(), 0, "C1", "ACT")->labelY, act->labelY);
        const CFIELDDATA* returnMemo = FindDefinition(defs, "C3", "MEM");
        QCOMPARE(FindField(view(), 0, "C3", "MEM")->labelY, returnMemo->labelY);
    }

    // Industry type 2 reads the purchase forms of level 2; a processor the
    // definitions lack gives no forms and the build fails; a payment type
    // without processor has no form set.
    void configurationsChosen() {
        QCOMPARE(Build('2', 'Y'), 1);
        QCOMPARE(view()->m_pForms[0]->transactions.front()->name, QStringLiteral("Level Two Sale"));
        QCOMPARE(view()->m_bLineItemMode, 0);
        QCOMPARE(Build('R', 'K'), 0);
        QVERIFY(view()->m_pForms[0] == nullptr);
        QCOMPARE(view()->m_tabCredit->count(), 0);
        QCOMPARE(Build('R', '-', 'X'), 1);
        QVERIFY(view()->m_pForms[0] == nullptr);
        QCOMPARE(view()->m_bLineItemMode, 0);
        QCOMPARE(view()->m_nPaymentType, int(CNVXgui32View::kDebit));
    }

    // A hidden line-item transaction has its fields and no tab; a name with
    // display flag 2 takes a letter and no tab; fields after the counted
    // ones follow them in definition order.
    void displayFlagsAndAppendedFields() {
        QCOMPARE(Build('R', '5'), 1);
        FormInfo* form = view()->m_pForms[0].get();
        QStringList codes;
        for (auto& t : form->transactions) codes.append(t->code);
        QCOMPARE(codes, (QStringList{"C1", "CX", "P1"}));
        QCOMPARE(view()->m_tabCredit->count(), 1);
        TransactionInfo* lineItem = form->transactions[2].get();
        QCOMPARE(lineItem->tabIndex, -1);
        QCOMPARE(lineItem->FieldSlots(), 3);
        // Sale, the display-2 name and nothing else get keys: two tab
        // entries after the frame's own.
        const CHotKeyTable base(10);
        QCOMPARE(view()->m_pAccel[0]->Count(), base.Count() + 2);
        TransactionInfo* sale = form->transactions[0].get();
        QCOMPARE(sale->fieldCount, 2);
        QCOMPARE(sale->FieldAt(2)->tag, QStringLiteral("MEM"));
        QCOMPARE(sale->FieldAt(3)->tag, QStringLiteral("CMN"));
    }

    void normalizedLabels() {
        const struct {
            const char* in;
            const char* out;
        } cases[] = {
            {"ACCOUNT NUMBER", "Account Number"},
            {"CARD ID", "Card ID"},
            {"VAT RATE", "VAT Rate"},
            {"ZIP", "ZIP"},
            {"EXPIRY (mm/yy)", "EXPIRY (mm/yy)"},
            {"~abcdSHIP TO", "Ship To"},
            {"  PRE-AUTH/FORCE  ", "Pre-Auth/Force"},
            {"CARD IDENT", "Card Ident"},
            {"CARD CD", "Card CD"},
            {"CARD CDS", "Card Cds"},
            {"CVV2", "CVV2"},
        };
        for (const auto& c : cases) {
            QString text = QString::fromLatin1(c.in);
            NormalizeLabel(text);
            QCOMPARE(text, QString::fromLatin1(c.out));
        }
    }

    // The mode line: its parts in order and one colour shared with the
    // response panel: red in training (also offline), blue offline, grey.
    void modeLine() {
        QCOMPARE(Build('R', '^'), 1);
        const struct {
            int training, offline;
            QColor colour;
        } cases[] = {
            {1, 0, QColor(255, 0, 0)},
            {0, 1, QColor(0, 0, 255)},
            {1, 1, QColor(255, 0, 0)},
            {0, 0, QColor(128, 128, 128)},
        };
        for (const auto& c : cases) {
            w.frame->m_bTrainingMode = c.training;
            w.frame->m_bOfflineMode = c.offline;
            view()->UpdateModeIndicator();
            QString expected;
            if (c.training) expected += ResString(11208).toUpper();
            expected += ResString(c.offline ? 11210 : 11211);
            if (w.frame->m_bDebugMode) expected += ResString(11209);
            expected += ResString(w.frame->m_bMultiMerchant ? 11216 : 11217);
            QCOMPARE(view()->m_infoMode->Text(), expected);
            QCOMPARE(view()->m_infoMode->BackgroundColor(), c.colour);
            // The response panel follows the answer it shows, not the mode.
            QCOMPARE(view()->m_pResponse->TextBox()->BackgroundColor(), QColor(128, 128, 128));
        }
    }

    // The window: 640 x 480 for small dialog units, else 800 x 560, the
    // least size it can be made (it may grow, and be maximised); its title
    // names the industry and the first receipt header line. A picture of it
    // goes to test-output/gui.
    void windowAndTitle() {
        QCOMPARE(Build('R', '^'), 1);
        const QSize expected = GetDialogBaseUnits() <= 0x100008 ? QSize(640, 480) : QSize(800, 560);
        QCOMPARE(w.frame->size(), expected);
        QCOMPARE(w.frame->minimumSize(), expected);
        QVERIFY(w.frame->maximumSize().width() > expected.width());
        QVERIFY(w.frame->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(w.frame->windowTitle(),
                 OwnString(57344) + " - [ " + ResString(12200) + " ] - HEADER 1");
        w.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.frame));
        QVERIFY(w.frame->grab().save(testsupport::OutputFile("main-window.png")));
        w.frame->hide();
    }

    // Commands the frame has no work for yet stay disabled; the page
    // commands follow the form sets and the page shown.
    void commandStates() {
        QCOMPARE(Build('R', '^'), 1);
        w.frame->UpdateCommandUI();
        QAction* credit = w.frame->FindMenuItem(31770);
        QAction* debit = w.frame->FindMenuItem(31771);
        QAction* history = w.frame->FindMenuItem(31802);
        QVERIFY(credit && debit && history);
        QVERIFY(credit->isEnabled());
        QVERIFY(credit->isChecked());
        QVERIFY(!debit->isEnabled());
        // The history search and the import work on the credit page too.
        QVERIFY(history->isEnabled());
        QVERIFY(w.frame->m_wndToolBar->Button(31911)->isEnabled());
        QVERIFY(w.frame->m_wndToolBar->Button(31770)->isEnabled());
        // The batch search works on the credit page with its forms.
        QCOMPARE(view()->m_nPaymentType, int(CNVXgui32View::kCredit));
        QVERIFY(w.frame->FindMenuItem(31890)->isEnabled());
        QVERIFY(w.frame->m_wndToolBar->Button(31890)->isEnabled());
    }

    // With the entry page the view's ring holds the tab row, the page's
    // fields, Send and Clear; the page shows in place of the prompt.
    void focusRingWithPage() {
        QCOMPARE(Build('R', '^'), 1);
        view()->OnSelectFirstTab();
        QVERIFY(view()->m_pFocusRing);
        QWidget* page = view()->GetCurrentTransactionDialog();
        QVERIFY(page);
        // Beyond the tab row, Send and Clear the ring holds the page's
        // fields.
        QVERIFY(view()->m_pFocusRing->GetCount() > 3);
        QCOMPARE(view()->m_pFocusRing->GetCurrentHwnd(),
                 static_cast<QWidget*>(view()->m_tabCredit));
        QVERIFY(view()->m_btnSend->isEnabled());
        QVERIFY(!view()->m_staticSelectPrompt->isVisibleTo(view()));
    }
};

NVX_ENGINE_QTEST(FormBuildingTest);

#include "test_form_building.moc"
