// The history search dialog as the clerk works it, on norvalex started
// in-process on a fresh demonstration copy with the real engine in live
// operation, its host link pointed at the ISO 8583 card host of tests/peers
// on loopback TCP. A keyed Visa sale and a swiped MasterCard sale (its
// holder's name on the track) are approved by the host and settled, which
// leaves the month's archives. Ledger > History Search then opens the
// dialog: its texts are the program's strings; each criterion (the form's
// first and second values, the card number, the expiry, the name, the
// amount) narrows the search to its sale, and one that matches no sale
// lists nothing and leaves Reprint off; found rows lock the criteria until
// New search; one at a time goes on where the command is given again;
// Close to view and Done forget the criteria; Clear and Help do what they
// say; the merchants of the industries that tell commercial cards apart get
// the nine card types.
#include <QAbstractButton>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "dialogs/help_topics.h"
#include "forms/entry_context.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "search/history_dialog.h"
#include "support/gui_test_support.h"
#include "support/live_host_window.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr const char* kKeyedVisa = "4111111111111111";
constexpr const char* kSwipedMasterCard = "5555555555554444";
// The MasterCard is swiped: the expiry carries both tracks behind it, the
// holder's name on the first.
constexpr const char* kSwipedExpiry =
    "3012%B5555555555554444^SMITH/JOHN^3012101000000000?;5555555555554444=3012101000000000?";

// The card types offered: plain, and split into plain and commercial cards.
constexpr int kPlainCards[] = {11933, 11943, 11945, 11939, 11940, 11949};
constexpr int kSplitCards[] = {11921, 11942, 11922, 11944, 11923, 11946, 11939, 11940, 11949};

// The dialog's button whose text is the string's.
QPushButton* HistoryButton(QDialog* dialog, int text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == ResString(text)) return b;
    return nullptr;
}

QRadioButton* HistoryRadio(QDialog* dialog, int text) {
    for (QRadioButton* b : dialog->findChildren<QRadioButton*>())
        if (b->text() == ResString(text)) return b;
    return nullptr;
}

// The last four digits of the accounts listed, in order.
QStringList ListedCards(HistoryFindDialog* d) {
    QStringList cards;
    for (int r = 0; r < d->results->topLevelItemCount(); ++r)
        for (int c = 0; c < d->results->columnCount(); ++c) {
            const QString text = d->results->topLevelItem(r)->text(c);
            if (text.startsWith(QLatin1String("XXXX"))) cards.append(text.mid(4));
        }
    return cards;
}

}  // namespace

class HistoryDialogTest : public QObject {
    Q_OBJECT

    testsupport::LiveHostWindow live;
    QStringList& shown = live.shown;

    CMainFrame* Frame() const { return live.Frame(); }
    CNVXgui32View* View() const { return live.View(); }
    // Ledger > History Search, as the clerk chooses it.
    HistoryFindDialog* Open() {
        QAction* item = Frame()->FindMenuItem(31802);
        if (!item || !item->isEnabled()) return nullptr;
        item->trigger();
        for (QDialog* d : Frame()->findChildren<QDialog*>())
            if (auto* h = dynamic_cast<HistoryFindDialog*>(d); h && h->isVisible()) return h;
        return nullptr;
    }
    void Click(QDialog* d, int text) {
        QPushButton* b = HistoryButton(d, text);
        QVERIFY2(b, qPrintable(ResString(text)));
        QVERIFY2(b->isEnabled(), qPrintable(ResString(text)));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(live.StartIsoHost(&why), qPrintable(why));
        QVERIFY2(live.Start(&why), qPrintable(why));
        QVERIFY(!Frame()->m_bTrainingMode);
        View()->m_nPaymentType = CNVXgui32View::kCredit;
        View()->m_nReceiptCopies = 0;
        Frame()->show();
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        const struct {
            const char* account;
            const char* expiry;
            const char* amount;
        } sales[] = {{kKeyedVisa, "3012", "75.00"}, {kSwipedMasterCard, kSwipedExpiry, "60.25"}};
        for (const auto& s : sales) {
            QString answer;
            QCOMPARE(live.program.app->ProcessRequest(
                         QStringLiteral("\"C1\",\"%1\",\"%2\",\"%3\",\"\",\"\"")
                             .arg(QLatin1String(s.account), QLatin1String(s.expiry),
                                  QLatin1String(s.amount)),
                         answer, 255, true, false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
        // Settlement > Settle, once per card type's batch.
        QVERIFY(live.Settle(2));
    }

    void cleanupTestCase() { live.Stop(); }

    // The dialog's texts are the program's strings, with the two search
    // modes as a pair of choices and the buttons the clerk needs.
    void textsAreTheProgramsStrings() {
        HistoryFindDialog* d = Open();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), ResString(16440));
        for (int text : {16452, 16453, 16454, 16455, 16456, 16457, 16458, 16459})
            QVERIFY2(HistoryButton(d, text), qPrintable(ResString(text)));
        QRadioButton* all = HistoryRadio(d, 16450);
        QRadioButton* one = HistoryRadio(d, 16451);
        QVERIFY(all && one);
        QVERIFY(all->isChecked() && !one->isChecked());
        QStringList labels;
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->isVisible()) labels.append(l->text());
        for (int text : {16441, 16442, 16443, 16444, 16445, 16447, 16448, 16449})
            QVERIFY2(labels.contains(ResString(text)),
                     qPrintable(ResString(text) + " / " + labels.join('|')));
        // The demonstration's retail merchant: the six plain card types.
        QCOMPARE(d->cardTypes->count(), int(std::size(kPlainCards)));
        for (int i = 0; i < d->cardTypes->count(); ++i)
            QCOMPARE(d->cardTypes->item(i)->text(), ResString(kPlainCards[i]));
        d->grab().save(testsupport::OutputFile(QStringLiteral("history_dialog.png")));
        Click(d, 16459);
        QVERIFY(!d->isVisible());
    }

    // Each criterion narrows the settled month to the sales that match it;
    // one that matches no sale lists nothing and leaves Reprint off.
    void eachCriterionNarrowsTheSearch() {
        HistoryFindDialog* d = Open();
        QVERIFY(d);
        QCOMPARE(d->firstLabel->text(), QStringLiteral("Account Number"));
        QVERIFY(d->name->isVisible());
        const struct {
            const char* what;
            QLineEdit* edit;
            const char* value;
            QStringList cards;
        } cases[] = {
            {"first value", d->firstValue, "5555*", {"4444"}},
            {"first value", d->firstValue, "4111111111111111", {"1111"}},
            {"second value", d->secondValue, "12/30", {"1111", "4444"}},
            {"second value", d->secondValue, "01/29", {}},
            {"card number", d->cardNumber, kKeyedVisa, {"1111"}},
            {"card number", d->cardNumber, "4000000000000002", {}},
            {"card number", d->cardNumber, "*4444", {"4444"}},
            {"expiry", d->expiry, "12/30", {"1111", "4444"}},
            {"expiry", d->expiry, "01/29", {}},
            {"name", d->name, "SMITH/JOHN", {"4444"}},
            {"name", d->name, "NOBODY", {}},
            {"amount", d->amount, "75.00", {"1111"}},
        };
        for (const auto& c : cases) {
            const QString what = QLatin1String(c.what) + " " + QLatin1String(c.value);
            Click(d, 16455);  // Clear
            Type(c.edit, QLatin1String(c.value));
            shown.clear();
            Click(d, 16452);  // Search
            QVERIFY2(shown.isEmpty(), qPrintable(what + ": " + shown.join(" | ")));
            QStringList cards = ListedCards(d);
            cards.sort();
            QVERIFY2(cards == c.cards, qPrintable(what + ": " + cards.join(',')));
            QCOMPARE(HistoryButton(d, 16456)->isEnabled(), !c.cards.isEmpty());
            if (QLatin1String(c.what) == QLatin1String("name") && !c.cards.isEmpty())
                d->grab().save(testsupport::OutputFile(QStringLiteral("history_dialog_name.png")));
        }
        Click(d, 16459);
    }

    // Found rows hold the criteria they were found by: the edits are read
    // only, the lists, dates and modes off, Search waits; New search gives
    // them back.
    void foundRowsLockTheCriteria() {
        HistoryFindDialog* d = Open();
        QVERIFY(d);
        Click(d, 16452);
        QCOMPARE(d->results->topLevelItemCount(), 2);
        QVERIFY(!HistoryButton(d, 16452)->isEnabled());
        QVERIFY(HistoryButton(d, 16454)->isEnabled());
        for (QLineEdit* e :
             {d->firstValue, d->secondValue, d->cardNumber, d->expiry, d->amount, d->name})
            QVERIFY(e->isReadOnly());
        for (QWidget* w : std::initializer_list<QWidget*>{
                 d->kinds, d->cardTypes, d->statuses, d->fromDate, d->toDate,
                 HistoryRadio(d, 16450), HistoryRadio(d, 16451)})
            QVERIFY(!w->isEnabled());
        Click(d, 16454);  // New search
        QCOMPARE(d->results->topLevelItemCount(), 0);
        QVERIFY(HistoryButton(d, 16452)->isEnabled());
        QVERIFY(!HistoryButton(d, 16454)->isEnabled());
        QVERIFY(!d->cardNumber->isReadOnly());
        QVERIFY(d->kinds->isEnabled() && d->fromDate->isEnabled());
        Click(d, 16459);
    }

    // One at a time: Search finds the first sale, the command given again
    // while the dialog is shown finds the next and then goes round; Done
    // forgets the search and its criteria.
    void oneAtATimeGoesOnWhenShownAgain() {
        HistoryFindDialog* d = Open();
        QVERIFY(d);
        QTest::mouseClick(HistoryRadio(d, 16451), Qt::LeftButton);
        Click(d, 16452);
        QStringList seen = ListedCards(d);
        QCOMPARE(seen.size(), 1);
        QVERIFY(HistoryButton(d, 16453)->isEnabled());
        QCOMPARE(Open(), d);
        seen += ListedCards(d);
        QCOMPARE(Open(), d);
        seen += ListedCards(d);
        QCOMPARE(seen.size(), 3);
        QVERIFY2(seen[0] != seen[1] && seen[2] == seen[0], qPrintable(seen.join(',')));
        Click(d, 16459);  // Done
        QVERIFY(!d->isVisible());
        QCOMPARE(Open(), d);
        QCOMPARE(d->results->topLevelItemCount(), 0);
        QVERIFY(HistoryRadio(d, 16450)->isChecked());
        QVERIFY(!HistoryButton(d, 16453)->isEnabled());
        Click(d, 16459);
    }

    // Close to view hides the dialog, gives the focus back to the main
    // window and forgets the criteria; Clear forgets them too; Help opens
    // the program's help.
    void closeToViewClearAndHelp() {
        HistoryFindDialog* d = Open();
        QVERIFY(d);
        Type(d->cardNumber, QLatin1String(kKeyedVisa));
        d->kinds->item(0)->setCheckState(Qt::Unchecked);
        d->statuses->item(1)->setCheckState(Qt::Checked);
        Click(d, 16458);  // Close to view
        QVERIFY(!d->isVisible());
        // The main window's focus is in its view again.
        QWidget* focus = Frame()->focusWidget();
        QVERIFY(focus && (focus == View() || View()->isAncestorOf(focus)));
        QCOMPARE(Open(), d);
        QVERIFY(d->cardNumber->text().isEmpty());
        QCOMPARE(d->kinds->item(0)->checkState(), Qt::Checked);
        QCOMPARE(d->statuses->item(1)->checkState(), Qt::Unchecked);

        Type(d->amount, QStringLiteral("75.00"));
        d->cardTypes->item(1)->setCheckState(Qt::Unchecked);
        Click(d, 16455);  // Clear
        QVERIFY(d->amount->text().isEmpty());
        QCOMPARE(d->cardTypes->item(1)->checkState(), Qt::Checked);

        Click(d, 16457);  // Help
        CHelpTopics* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<CHelpTopics*>(w); h && h->isVisible()) help = h;
        QVERIFY(help);
        help->hide();
        Click(d, 16459);
    }

    // A merchant of an industry that tells commercial cards apart (P) gets
    // the nine card types, plain and commercial apart; the retail merchant
    // the six again.
    void splitCardTypesForTheirIndustries() {
        const char industry = View()->m_chIndustry;
        const char processor = View()->m_chCreditProcessor;
        QCOMPARE(View()->BuildTransactionForms('P', 'W', View()->m_chDebitProcessor,
                                               View()->m_chCheckProcessor),
                 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        HistoryFindDialog* d = Open();
        QVERIFY(d);
        QCOMPARE(d->cardTypes->count(), int(std::size(kSplitCards)));
        for (int i = 0; i < d->cardTypes->count(); ++i)
            QCOMPARE(d->cardTypes->item(i)->text(), ResString(kSplitCards[i]));
        d->grab().save(testsupport::OutputFile(QStringLiteral("history_dialog_split.png")));
        Click(d, 16459);
        QCOMPARE(View()->BuildTransactionForms(industry, processor, View()->m_chDebitProcessor,
                                               View()->m_chCheckProcessor),
                 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        d = Open();
        QVERIFY(d);
        QCOMPARE(d->cardTypes->count(), int(std::size(kPlainCards)));
        Click(d, 16459);
    }
};

NVX_ENGINE_QTEST(HistoryDialogTest);

#include "test_history_dialog.moc"
