// The installment entry panel on norvalex started with the real engine in
// training mode, on a day the test sets on the program's clock: Ctrl+4
// shows the installments, a demonstration swipe fills the card, the
// clerk's plans go into the schedule list through Add, Save, Delete,
// Previous and Next, the panel's checks refuse what a plan may not be, and
// closing the program writes the schedule file, which must equal the file
// written by hand beside this test.
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "addons/add_installments.h"
#include "addons/amex_addendum.h"
#include "addons/installment_file.h"
#include "addons/installment_schedule.h"
#include "addons/transmit_installments.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "crypt/hex_crypt.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-10 12:30:00 UTC: half past the hour, so the housekeeping sends
// no hourly request meanwhile.
constexpr int64_t kTestWallSeconds = 1781094600;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The golden schedule with each "{SCRAMBLED:value}" replaced by the value
// as the schedule's scrambler writes it (the scrambler has its own tests);
// everything else is compared byte for byte.
QByteArray ExpectedSchedule(const QString& goldenPath) {
    QByteArray golden = ReadAll(goldenPath);
    const QByteArray open = "{SCRAMBLED:";
    for (qsizetype at = golden.indexOf(open); at >= 0; at = golden.indexOf(open)) {
        const qsizetype end = golden.indexOf('}', at);
        const QByteArray plain = golden.mid(at + open.size(), end - at - open.size());
        golden.replace(at, end - at + 1,
                       QByteArray::fromStdString(CHexCrypt(4).Encode(true, plain.toStdString())));
    }
    return golden;
}

}  // namespace

class InstallmentPanelTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram program;
    QString schedulePath;

    CNVXgui32View* View() const { return program.view; }
    CAddInstallments* Panel() const { return ViewInstallmentPanel(*program.view); }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(Panel()->GetDlgItem(id)); }
    QWidget* Control(int id) const { return Panel()->GetDlgItem(id); }
    void Type(int id, const QString& text) {
        QLineEdit* e = Edit(id);
        QVERIFY(e);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    void Click(int id) {
        QWidget* w = Control(id);
        QVERIFY(w);
        QVERIFY2(w->isEnabled(), qPrintable(QString::number(id)));
        QTest::mouseClick(w, Qt::LeftButton);
    }
    QDateEdit* StartDate() const {
        return qobject_cast<QDateEdit*>(Control(CAddInstallments::IDC_STARTDATE));
    }
    QList<QStringList> Rows() const { return ReadScheduleList(View()->m_listInstallments); }
    // The plans the schedule file holds now, as the list shows them.
    QList<QStringList> OnDisk() const {
        return LoadInstallmentRows(ReadAll(schedulePath), program.app->m_nDateFormat);
    }
    void Save(const QString& name) {
        QVERIFY(program.frame->grab().save(testsupport::OutputFile(name)));
    }
    // A keyed plan: card, expiry, amount, payments (0 for indefinite); the
    // boxes the panel showed meanwhile.
    QStringList KeyPlan(const QString& account, const QString& expiry, const QString& amount,
                        int payments) {
        testsupport::RecordedBoxes boxes;
        Type(CAddInstallments::IDC_ACCOUNT, account);
        Type(CAddInstallments::IDC_EXPIRY, expiry);
        Type(CAddInstallments::IDC_AMOUNT, amount);
        if (payments > 0)
            Type(CAddInstallments::IDC_PAYMENTS, QString::number(payments));
        else
            Click(CAddInstallments::IDC_INDEFINITE);
        return boxes.Texts();
    }
    // The card the demonstration's card table does not hold is refused
    // each time the clerk leaves its field for another of the entry.
    static bool OnlyRefusedCard(const QStringList& shown) {
        if (shown.isEmpty()) return false;
        for (const QString& t : shown)
            if (t != ResString(14303)) return false;
        return true;
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        QVERIFY(program.frame->m_bTrainingMode);
        QCOMPARE(program.app->m_nDateFormat, 0);
        schedulePath = program.demo.file("nxtraing.ins");
        QCOMPARE(ViewInstallmentSchedule(*View())->m_strInstallmentFile, schedulePath);
        QCOMPARE(View()->m_listInstallments->topLevelItemCount(), 0);
        // The start leaves the entry panel and the transmission page to the
        // installment page's first showing.
        QVERIFY(!View()->findChild<CAddInstallments*>(QString(), Qt::FindDirectChildrenOnly));
        QVERIFY(!View()->findChild<CTransmitInstallments*>(QString(), Qt::FindDirectChildrenOnly));
        // The demonstration's engine does not yet confirm Visa and
        // MasterCard to the card-type query at start, so the card check
        // would refuse them: the view's card table gets them as that
        // query's answer would give them.
        CardTypeTable* table = View()->GetBatchFileContext();
        QVERIFY(table);
        table->typeCodes += QStringLiteral("_00_01");
        table->letterByCode.insert(QStringLiteral("00"), QStringLiteral("V"));
        table->letterByCode.insert(QStringLiteral("01"), QStringLiteral("M"));
        program.frame->m_arrClerks = {"ANN", "BOB"};
        program.frame->resize(1000, 720);
        program.frame->show();
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // Ctrl+4 shows the installments: the panel on its first sub-tab, the
    // schedule list under it, the entry empty and dated today.
    void ctrl4ShowsThePanel() {
        QTest::keyClick(program.frame, Qt::Key_4, Qt::ControlModifier);
        QTRY_COMPARE(View()->m_nPaymentType, static_cast<int>(CNVXgui32View::kInstallments));
        // The showing made both.
        QVERIFY(View()->findChild<CAddInstallments*>(QString(), Qt::FindDirectChildrenOnly));
        QVERIFY(View()->findChild<CTransmitInstallments*>(QString(), Qt::FindDirectChildrenOnly));
        QTRY_VERIFY(Panel()->isVisible());
        QVERIFY(View()->m_listInstallments->isVisible());
        QVERIFY(View()->m_tabInstallments->isVisible());
        QCOMPARE(View()->m_tabInstallments->GetCurSel(), 0);
        QCOMPARE(StartDate()->date(), QDate(2026, 6, 10));
        QVERIFY(!Control(CAddInstallments::IDC_ADD)->isEnabled());
        QVERIFY(qobject_cast<QRadioButton*>(Control(CAddInstallments::IDC_MONTHLY))->isChecked());
        // The clerk box lists the main window's clerks.
        auto* clerk = qobject_cast<QComboBox*>(Control(CAddInstallments::IDC_CLERK));
        QCOMPARE(clerk->count(), 2);
        QCOMPARE(clerk->itemText(1), QStringLiteral("BOB"));
        // The panel lies inside the view, above the list.
        QVERIFY(Panel()->geometry().bottom() < View()->m_listInstallments->geometry().top());
        Save("installment-panel.png");
    }

    // A demonstration swipe (Ctrl+D) fills account, expiry and name and
    // locks them; with an amount and a count the plan can be added.
    void swipeFillsThePanel() {
        QTest::keyClick(program.frame, Qt::Key_D, Qt::ControlModifier);
        QTRY_COMPARE(Edit(CAddInstallments::IDC_ACCOUNT)->text(),
                     QStringLiteral("4111111111111111"));
        QCOMPARE(Edit(CAddInstallments::IDC_EXPIRY)->text(), QStringLiteral("12/30"));
        QCOMPARE(Edit(CAddInstallments::IDC_NAME)->text(), QStringLiteral("DEMO/VISA"));
        for (int id : {CAddInstallments::IDC_ACCOUNT, CAddInstallments::IDC_EXPIRY,
                       CAddInstallments::IDC_NAME})
            QVERIFY(!Control(id)->isEnabled());
        QVERIFY(Control(CAddInstallments::IDC_LOGOVISA)->isVisible());
        QVERIFY(!Panel()->m_strSwipeText.isEmpty());
        qobject_cast<QComboBox*>(Control(CAddInstallments::IDC_CLERK))->setEditText("ANN");
        Type(CAddInstallments::IDC_ADDRESS, "1 Main Street");
        Type(CAddInstallments::IDC_ZIP, "12345");
        Type(CAddInstallments::IDC_AMOUNT, "25.00");
        Type(CAddInstallments::IDC_TAX, "1.5");
        Type(CAddInstallments::IDC_REFERENCE, "Order 17");
        QVERIFY(!Control(CAddInstallments::IDC_ADD)->isEnabled());
        Type(CAddInstallments::IDC_PAYMENTS, "12");
        QVERIFY(Control(CAddInstallments::IDC_ADD)->isEnabled());
        Save("installment-swiped.png");
        testsupport::RecordedBoxes boxes;
        Click(CAddInstallments::IDC_ADD);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QCOMPARE(Rows().size(), 1);
        const QStringList row = Rows()[0];
        QCOMPARE(row[0], QStringLiteral("ANN"));
        QCOMPARE(row[2], QStringLiteral("4111111111111111"));
        QCOMPARE(row[4], QStringLiteral("25.00"));
        QCOMPARE(row[5], QStringLiteral("1 Main Street"));
        QCOMPARE(row[6], QStringLiteral("12345"));
        QCOMPARE(row[7], QStringLiteral("12"));
        QCOMPARE(row[8], QStringLiteral("06-10-2026"));
        QCOMPARE(row[9], QStringLiteral("M"));
        QCOMPARE(row[11], QStringLiteral("0-0-0"));
        QCOMPARE(row[13], QStringLiteral("1.50"));
        // The swipe's tracks stay out of the schedule.
        QCOMPARE(row[14], QString());
        // Add empties the entry and unlocks the card fields.
        QCOMPARE(Edit(CAddInstallments::IDC_ACCOUNT)->text(), QString());
        QVERIFY(Control(CAddInstallments::IDC_ACCOUNT)->isEnabled());
        QVERIFY(Panel()->m_strSwipeText.isEmpty());
    }

    // The panel's checks: each refusal shows its message, keeps the list
    // as it was and the entry as typed.
    void checksRefuse() {
        struct Case {
            const char* name;
            int message;
            std::function<void(InstallmentPanelTest*)> prepare;
        };
        const Case cases[] = {
            {"semi-monthly on the 2nd", 11462,
             [](InstallmentPanelTest* t) {
                 t->Click(CAddInstallments::IDC_SEMIMONTHLY);
                 t->StartDate()->setDate(QDate(2026, 7, 2));
             }},
            {"start yesterday", 14752,
             [](InstallmentPanelTest* t) { t->StartDate()->setDate(QDate(2026, 6, 9)); }},
            {"start in 2100", 14743,
             [](InstallmentPanelTest* t) { t->StartDate()->setDate(QDate(2100, 1, 1)); }},
            {"zero amount", 11461,
             [](InstallmentPanelTest* t) { t->Type(CAddInstallments::IDC_AMOUNT, "0.00"); }},
            // The account field is locked once left with a card: the
            // number comes in as a row loaded from an older schedule would
            // bring it.
            {"bad check digit", 14303,
             [](InstallmentPanelTest* t) {
                 t->Edit(CAddInstallments::IDC_ACCOUNT)->setText("4111111111111112");
             }},
        };
        for (const Case& c : cases) {
            Click(CAddInstallments::IDC_CLEARENTRY);
            KeyPlan("5105105105105100", "11/29", "10.00", 3);
            c.prepare(this);
            testsupport::RecordedBoxes boxes;
            const int before = static_cast<int>(Rows().size());
            Panel()->OnAdd();
            QVERIFY2(boxes.Texts() == QStringList{ResString(c.message)},
                     qPrintable(QLatin1String(c.name) + ": " + boxes.Texts().join(" | ")));
            QCOMPARE(Rows().size(), before);
        }
        // On the 1st and the 15th a semi-monthly plan is taken; a start a
        // day before the upper bound too.
        for (const QDate day : {QDate(2026, 7, 1), QDate(2026, 7, 15)}) {
            Click(CAddInstallments::IDC_CLEARENTRY);
            KeyPlan("5105105105105100", "11/29", "10.00", 3);
            Click(CAddInstallments::IDC_SEMIMONTHLY);
            StartDate()->setDate(day);
            testsupport::RecordedBoxes boxes;
            Panel()->OnAdd();
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        }
        // A MasterCard purchasing card is asked about; Cancel keeps the
        // entry as typed and adds nothing.
        Click(CAddInstallments::IDC_CLEARENTRY);
        KeyPlan("5555555555554444", "11/29", "10.00", 3);
        {
            testsupport::RecordedBoxes boxes(BoxCancel);
            Panel()->OnAdd();
            QCOMPARE(boxes.Texts(), QStringList{ResString(11460)});
            QCOMPARE(boxes.boxes[0].buttons, BoxButtons::OkCancel);
        }
        QCOMPARE(Edit(CAddInstallments::IDC_ACCOUNT)->text(), QStringLiteral("5555555555554444"));
        QCOMPARE(QApplication::focusWidget(), Control(CAddInstallments::IDC_ACCOUNT));
        QCOMPARE(Rows().size(), 3);
        QCOMPARE(Rows()[1][8], QStringLiteral("07-01-2026"));
        QCOMPARE(Rows()[2][8], QStringLiteral("07-15-2026"));
        QCOMPARE(Rows()[2][9], QStringLiteral("S"));

        // Every N days: Add stays off outside 1 to 999.
        Click(CAddInstallments::IDC_CLEARENTRY);
        KeyPlan("5105105105105100", "11/29", "10.00", 3);
        Click(CAddInstallments::IDC_EVERYNDAYS);
        QVERIFY(Control(CAddInstallments::IDC_DAYS)->isEnabled());
        Type(CAddInstallments::IDC_DAYS, "0");
        QVERIFY(
            qobject_cast<QRadioButton*>(Control(CAddInstallments::IDC_EVERYNDAYS))->isChecked());
        QVERIFY(!Control(CAddInstallments::IDC_ADD)->isEnabled());
        Type(CAddInstallments::IDC_DAYS, "45");
        QVERIFY(Control(CAddInstallments::IDC_ADD)->isEnabled());
        Click(CAddInstallments::IDC_CLEARENTRY);
    }

    // American Express plans of processors "A" and "9" need a reference of
    // at most 9 characters; other processors take any reference.
    void amexReference() {
        const char saved = View()->m_chCreditProcessor;
        struct Case {
            char processor;
            const char* reference;
            int message;  // 0: the checks of the reference pass
        };
        const Case cases[] = {{'A', "", 13022},      {'9', "", 13022}, {'A', "ORDER12345", 11458},
                              {'A', "ORDER1234", 0}, {'M', "", 0},     {'M', "ORDER12345", 0}};
        for (const Case& c : cases) {
            View()->m_chCreditProcessor = c.processor;
            Click(CAddInstallments::IDC_CLEARENTRY);
            // The reference typed before the account takes up to 32.
            Type(CAddInstallments::IDC_REFERENCE, c.reference);
            const QStringList keyed = KeyPlan("378282246310005", "11/29", "10.00", 3);
            QVERIFY2(OnlyRefusedCard(keyed), qPrintable(keyed.join(" | ")));
            QVERIFY(Control(CAddInstallments::IDC_ADDENDUM)->isVisible());
            QVERIFY(Control(CAddInstallments::IDC_CUSTOMERNO)->isVisible());
            QVERIFY(Control(CAddInstallments::IDC_LOGOAMEX)->isVisible());
            const int focusBefore = ControlIdOf(QApplication::focusWidget());
            testsupport::RecordedBoxes boxes;
            const bool passed = Panel()->CheckRequiredFields();
            QVERIFY2(passed == (c.message == 0) &&
                         boxes.Texts() ==
                             (c.message ? QStringList{ResString(c.message)} : QStringList{}),
                     qPrintable(QString(QChar(c.processor)) + " '" + c.reference + "' " +
                                Edit(CAddInstallments::IDC_REFERENCE)->text() + ": " +
                                boxes.Texts().join(" | ") + " focus " + QString::number(focusBefore)));
            if (c.message)
                QCOMPARE(QApplication::focusWidget(), Control(CAddInstallments::IDC_REFERENCE));
        }
        View()->m_chCreditProcessor = saved;
        // A Visa account hides the American Express controls and empties
        // their values.
        Click(CAddInstallments::IDC_CLEARENTRY);
        Type(CAddInstallments::IDC_ACCOUNT, "378282246310005");
        Panel()->m_strAddendum[0] = "kept";
        Type(CAddInstallments::IDC_ACCOUNT, "4012888888881881");
        QVERIFY(!Control(CAddInstallments::IDC_ADDENDUM)->isVisible());
        QCOMPARE(Panel()->m_strAddendum[0], QString());
        Click(CAddInstallments::IDC_CLEARENTRY);
    }

    // Previous and Next show rows in the fields; Save moves the edited row
    // to the end keeping its progress; Delete removes the clicked row.
    void rowButtons() {
        QCOMPARE(Rows().size(), 3);
        auto* list = View()->m_listInstallments;
        list->clearSelection();
        Click(CAddInstallments::IDC_PREVIOUS);
        // A stored plan's card shows its last four digits only, locked;
        // nothing in the window shows more of it.
        QCOMPARE(Edit(CAddInstallments::IDC_ACCOUNT)->text(), QStringLiteral("************1111"));
        QVERIFY(!Control(CAddInstallments::IDC_ACCOUNT)->isEnabled());
        QVERIFY2(testsupport::TextsShowingCard(program.frame, "4111111111111111").isEmpty(),
                 qPrintable(testsupport::TextsShowingCard(program.frame, "4111111111111111").join('|')));
        Save("installment-plan-masked.png");
        QCOMPARE(Edit(CAddInstallments::IDC_AMOUNT)->text(), QStringLiteral("25.00"));
        QCOMPARE(Edit(CAddInstallments::IDC_PAYMENTS)->text(), QStringLiteral("12"));
        QCOMPARE(Panel()->m_nMode, 2);
        QVERIFY(Control(CAddInstallments::IDC_DELETE)->isEnabled());
        QVERIFY(!Control(CAddInstallments::IDC_SAVE)->isEnabled());
        Click(CAddInstallments::IDC_NEXT);
        QCOMPARE(Rows()[1][8], QStringLiteral("07-01-2026"));
        QCOMPARE(StartDate()->date(), QDate(2026, 7, 1));
        QVERIFY(
            qobject_cast<QRadioButton*>(Control(CAddInstallments::IDC_SEMIMONTHLY))->isChecked());
        Click(CAddInstallments::IDC_NEXT);
        QCOMPARE(StartDate()->date(), QDate(2026, 7, 15));
        Click(CAddInstallments::IDC_PREVIOUS);
        Click(CAddInstallments::IDC_PREVIOUS);
        QCOMPARE(Edit(CAddInstallments::IDC_ACCOUNT)->text(), QStringLiteral("************1111"));

        // Row 0 edited: a plan that goes on until deleted, weekly.
        Click(CAddInstallments::IDC_INDEFINITE);
        QVERIFY(Control(CAddInstallments::IDC_SAVE)->isEnabled());
        QCOMPARE(Edit(CAddInstallments::IDC_PAYMENTS)->text(), QStringLiteral("0"));
        QVERIFY(!Control(CAddInstallments::IDC_PAYMENTS)->isEnabled());
        Click(CAddInstallments::IDC_WEEKLY);
        Type(CAddInstallments::IDC_AMOUNT, "26.5");
        testsupport::RecordedBoxes boxes;
        Click(CAddInstallments::IDC_SAVE);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QCOMPARE(Rows().size(), 3);
        QCOMPARE(Rows()[2][2], QStringLiteral("4111111111111111"));
        QCOMPARE(Rows()[2][4], QStringLiteral("26.50"));
        QCOMPARE(Rows()[2][7], QStringLiteral("-1"));
        QCOMPARE(Rows()[2][9], QStringLiteral("W"));
        QCOMPARE(Rows()[2][10], QStringLiteral("0"));
        QCOMPARE(Rows()[2][11], QStringLiteral("0-0-0"));
        QCOMPARE(Rows()[2][8], QStringLiteral("06-10-2026"));
        QCOMPARE(Rows()[0][8], QStringLiteral("07-01-2026"));
        // The change is on disk at once, with no exit: the file, whole and
        // the owner's alone, holds the list as it now is.
        QTRY_COMPARE(OnDisk(), Rows());
        QCOMPARE(QFile::permissions(schedulePath) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::Permissions());

        // Clicking the 15th's row and Delete removes it.
        QTreeWidgetItem* item = list->topLevelItem(1);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(8, list->visualItemRect(item).center().y()));
        QCOMPARE(list->currentItem(), item);
        QVERIFY(Control(CAddInstallments::IDC_DELETE)->isEnabled());
        Click(CAddInstallments::IDC_DELETE);
        QCOMPARE(Rows().size(), 2);
        QCOMPARE(Rows()[0][8], QStringLiteral("07-01-2026"));
        QCOMPARE(Rows()[1][2], QStringLiteral("4111111111111111"));
        QTRY_COMPARE(OnDisk(), Rows());
        Save("installment-rows.png");
    }

    // The addendum of an American Express plan: lines filled from the top,
    // carried into the row with the customer number and the code.
    void addendumIntoRow() {
        Click(CAddInstallments::IDC_CLEARENTRY);
        testsupport::RecordedBoxes refusedCard;
        KeyPlan("378282246310005", "10/28", "40.00", 6);
        Type(CAddInstallments::IDC_REFERENCE, "PO 4471");
        Type(CAddInstallments::IDC_CUSTOMERNO, "CUST0099");
        bool refusedGap = false;
        testsupport::ModalCloser closer([&refusedGap](QWidget* w) {
            auto* dlg = qobject_cast<CAmexAdd*>(w);
            if (!dlg) return;
            auto line = [dlg](int id) { return qobject_cast<QLineEdit*>(dlg->GetDlgItem(id)); };
            line(CAmexAdd::IDC_LINE1)->setText("Monthly service");
            line(CAmexAdd::IDC_LINE3)->setText("gap");
            {
                // A line after an empty one is refused, the dialog stays.
                testsupport::RecordedBoxes boxes;
                QTest::mouseClick(dlg->GetDlgItem(CAmexAdd::IDC_ADDOK), Qt::LeftButton);
                refusedGap = boxes.Texts() == QStringList{ResString(13022)} && dlg->isVisible() &&
                             QApplication::focusWidget() == line(CAmexAdd::IDC_LINE2);
            }
            line(CAmexAdd::IDC_LINE2)->setText("Plan 7");
            line(CAmexAdd::IDC_CODE)->setText("S123");
            QTest::mouseClick(dlg->GetDlgItem(CAmexAdd::IDC_ADDOK), Qt::LeftButton);
        });
        Click(CAddInstallments::IDC_ADDENDUM);
        QVERIFY(refusedGap);
        QVERIFY2(OnlyRefusedCard(refusedCard.Texts()), qPrintable(refusedCard.Texts().join(" | ")));
        QCOMPARE(Panel()->m_strAddendum[0], QStringLiteral("Monthly service"));
        QCOMPARE(Panel()->m_strAddendum[2], QStringLiteral("gap"));
        QCOMPARE(Panel()->m_strAddendumCode, QStringLiteral("S123"));
        testsupport::RecordedBoxes boxes;
        // The American Express card is not in the demonstration's card
        // table: the card check refuses it, and the plan stays out.
        Panel()->OnAdd();
        QCOMPARE(boxes.Texts(), QStringList{ResString(14303)});
        QCOMPARE(Rows().size(), 2);
        Click(CAddInstallments::IDC_CLEARENTRY);
    }

    // Leaving a field of the entry for another (a click into the
    // reference) checks it: a refused value
    // gets the focus back with its text selected and its message; an
    // amount is rewritten in the standard form; a valid card locks the
    // account field until Clear; leaving for Clear asks nothing; the
    // address takes only letters, digits and " /&#." for processor "t".
    void leaveChecks() {
        const int amountMessage =
            CurrentAmountMode() == 1 ? 14306 : CurrentAmountMode() >= 2 ? 14308 : 14307;
        // The addendum's window closed before: the keys are the main
        // window's again.
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        const char saved = View()->m_chCreditProcessor;
        struct Case {
            int id;
            const char* typed;
            char processor;
            int message;        // 0: taken
            const char* after;  // the field's text once left
        };
        const Case cases[] = {
            {CAddInstallments::IDC_ACCOUNT, "4111111111111112", 'M', 14303, "4111111111111112"},
            {CAddInstallments::IDC_EXPIRY, "13/29", 'M', 14301, "13/29"},
            {CAddInstallments::IDC_EXPIRY, "05/26", 'M', 14301, "05/26"},
            {CAddInstallments::IDC_EXPIRY, "11/29", 'M', 0, "11/29"},
            {CAddInstallments::IDC_NAME, "J0HN SMITH", 'M', 14312, "J0HN SMITH"},
            {CAddInstallments::IDC_NAME, "SMITH/JOHN", 'M', 0, "SMITH/JOHN"},
            {CAddInstallments::IDC_ZIP, "12_45", 'M', 14311, "12_45"},
            {CAddInstallments::IDC_ZIP, "12345", 'M', 0, "12345"},
            {CAddInstallments::IDC_AMOUNT, "7x", 'M', amountMessage, "7x"},
            {CAddInstallments::IDC_AMOUNT, "7.5", 'M', 0, "7.50"},
            {CAddInstallments::IDC_TAX, "2.5", 'M', 0, "2.50"},
            {CAddInstallments::IDC_ADDRESS, "1 Main St-2", 't', 14324, "1 Main St-2"},
            {CAddInstallments::IDC_ADDRESS, "1/2 Main St. 3", 't', 0, "1/2 Main St. 3"},
            {CAddInstallments::IDC_ADDRESS, "1 Main St-2", 'M', 0, "1 Main St-2"},
        };
        for (const Case& c : cases) {
            View()->m_chCreditProcessor = c.processor;
            Click(CAddInstallments::IDC_CLEARENTRY);
            QLineEdit* e = Edit(c.id);
            QVERIFY(e);
            testsupport::RecordedBoxes boxes;
            Type(c.id, QLatin1String(c.typed));
            // The clerk clicks into the reference field of the panel.
            QTest::mouseClick(Edit(CAddInstallments::IDC_REFERENCE), Qt::LeftButton);
            const QString what = QString::number(c.id) + " '" + c.typed + "' " + c.processor + " focus " +
                                 QString::number(ControlIdOf(QApplication::focusWidget())) +
                                 (e->isEnabled() ? " on" : " off");
            QVERIFY2(boxes.Texts() == (c.message ? QStringList{ResString(c.message)} : QStringList{}),
                     qPrintable(what + ": " + boxes.Texts().join(" | ")));
            QVERIFY2(e->text() == QLatin1String(c.after), qPrintable(what + ": " + e->text()));
            QVERIFY2((QApplication::focusWidget() == e) == (c.message != 0), qPrintable(what));
            if (c.message) QCOMPARE(e->selectedText(), e->text());
            QCOMPARE(Rows().size(), 2);
        }
        View()->m_chCreditProcessor = saved;

        // A valid card locks its field; Clear empties and unlocks it.
        Click(CAddInstallments::IDC_CLEARENTRY);
        {
            testsupport::RecordedBoxes boxes;
            Type(CAddInstallments::IDC_ACCOUNT, "4012888888881881");
            QTest::mouseClick(Edit(CAddInstallments::IDC_REFERENCE), Qt::LeftButton);
            QCOMPARE(boxes.Texts(), QStringList{});
        }
        QVERIFY(!Control(CAddInstallments::IDC_ACCOUNT)->isEnabled());
        QVERIFY(Control(CAddInstallments::IDC_LOGOVISA)->isVisible());
        Save("installment-account-locked.png");
        Click(CAddInstallments::IDC_CLEARENTRY);
        QVERIFY(Control(CAddInstallments::IDC_ACCOUNT)->isEnabled());
        QCOMPARE(Edit(CAddInstallments::IDC_ACCOUNT)->text(), QString());

        // Leaving a refused value for Clear says nothing.
        {
            testsupport::RecordedBoxes boxes;
            Type(CAddInstallments::IDC_EXPIRY, "13/29");
            Click(CAddInstallments::IDC_CLEARENTRY);
            QCOMPARE(boxes.Texts(), QStringList{});
        }
        QCOMPARE(Edit(CAddInstallments::IDC_EXPIRY)->text(), QString());
    }

    // The second sub-tab holds the transmission page; the first brings the
    // panel back, emptied. Credit (Ctrl+1) puts the entry pages back and
    // hides the installments.
    void subTabsAndLeaving() {
        CTabCtrl* tab = View()->m_tabInstallments;
        CTransmitInstallments* page = ViewTransmitInstallments(*View());
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(1).center());
        QTRY_VERIFY(page->isVisible());
        QVERIFY(!Panel()->isVisible());
        Save("installment-transmit.png");
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(0).center());
        QTRY_VERIFY(Panel()->isVisible());
        QVERIFY(!page->isVisible());
        QTest::keyClick(program.frame, Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(View()->m_nPaymentType, static_cast<int>(CNVXgui32View::kCredit));
        QVERIFY(!Panel()->isVisible());
        QVERIFY(!View()->m_listInstallments->isVisible());
        QVERIFY(!tab->isVisible());
        QVERIFY(View()->m_tabCredit->isVisible());
        QCOMPARE(Rows().size(), 2);
    }

    // Closing the program stores the schedule: the file equals the one
    // written by hand, its card data scrambled and no track text.
    void closingWritesTheFile() {
        QVERIFY(program.frame->close());
        program.app->ExitInstance();
        program.doc.reset();
        program.app.reset();
        const QByteArray file = ReadAll(schedulePath);
        QCOMPARE(file, ExpectedSchedule(QStringLiteral(NVX_TEST_SOURCE_DIR) +
                                        "/../../golden/gui/installments/nxtraing.ins"));
        QVERIFY(!file.contains("4111111111111111"));
        QVERIFY(!file.contains("DEMO/VISA^"));
    }
};

NVX_ENGINE_QTEST(InstallmentPanelTest);

#include "test_installment_panel.moc"
