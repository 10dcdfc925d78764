// A regular customer found by the card the clerk types, on norvalex started
// in-process on a fresh demonstration copy whose engine a real "I1"
// started. When two customers of customer.txt share the card, the clerk
// chooses one of them and the sale page takes that customer's name, expiry
// and ZIP code; a cancelled choice leaves the page as it was.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>

#include "addons/customer_file.h"
#include "addons/customer_list.h"
#include "addons/customer_selection.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kCustomerChoiceTestWallSeconds = 1781524800;
// ANN LEE and BOB RAY both hold this card, so typing it on the page has more than one match.
// customerList also looks for these digits in the bytes of the written file, where they must not
// stand in plain text.
constexpr char kShared[] = "4111111111111111";

// Makes one line of the customer file without its line end, which the caller adds. The list starts
// with kCustomerValues empty strings, so a value not set here still keeps its position in the line
// as an empty one.
QString Line(const QString& name, const QString& account, const QString& expiry,
             const QString& zip) {
    QStringList v(kCustomerValues);
    v[kCustomerName] = name;
    v[kCustomerAccount] = account;
    v[kCustomerExpiry] = expiry;
    v[kCustomerZip] = zip;
    return CustomerLineOf(v);
}

}  // namespace

// The tests share one started program and one customer file, and QtTest runs the slots in the
// order they stand here. customerList deletes CAT DOE and adds DAN FOX, so
// typedNameFindsTheCustomer, which looks for CAT DOE, has to stay before it. Each test clears the
// messages before the step it checks, and those that work on the sale page clear that first.
class CustomerChoiceTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kCustomerChoiceTestWallSeconds};
    testsupport::StartedProgram program;
    // The handler set in initTestCase captures this object, so the one before it is kept here and
    // put back in cleanupTestCase.
    MessageBoxHandler oldHandler;
    // The texts of the message boxes since the last clear, in the order they came. Tests compare
    // the whole list, so an unexpected box fails them too.
    QStringList shown;
    QStringList answerYes;  // questions the clerk answers with Yes

    CNVXgui32View* View() { return program.view; }
    // Looked up anew at each call, because the current dialog belongs to the view and may change.
    // The result is null when the current dialog is not a TransactionDialog.
    TransactionDialog* Page() {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) { return testsupport::FieldControl(Page(), tag); }
    // Has the view open the file and close it again before the path is read, so the file is not
    // left open while a test reads it. The path is empty when the file does not open.
    QString CustomerFile() {
        if (!View()->OpenCustomerFile()) return QString();
        View()->CloseCustomerFile();
        return View()->m_strCustomerFile;
    }
    // A file that does not open reads as empty, the same as a file with nothing in it.
    QByteArray FileContent(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The rows of a list, by name, card and expiry.
    static QStringList Rows(QTreeWidget* list) {
        QStringList rows;
        // A null list gives no rows, so a missing control shows up as a failed comparison. The
        // columns are numbered by the same value positions as the file's lines.
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = list->topLevelItem(i);
            rows.append(r->text(kCustomerName) + "|" + r->text(kCustomerAccount) + "|" +
                        r->text(kCustomerExpiry));
        }
        return rows;
    }
    // Types the values into the customer form, by value position.
    static void FillForm(QWidget* form, const QMap<int, QString>& values) {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // The map's key is the value's position, which also picks its control on the form.
            // QVERIFY leaves only this function: after a missing control the caller still goes on,
            // with the remaining values not filled in.
            QWidget* w = FindControl(form, CCustomerdbEdit::kValueControls[it.key()]);
            QVERIFY(w);
            SetControlText(w, it.value());
        }
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }

  private slots:
    void initTestCase() {
        // The clock stands still before the program starts, so the expiry checks do not depend on
        // the day of the run: 10/28, 11/29 and 12/30 are good, 01/20 is past.
        platform::SetClock(&clock);
        // The page keys the address and ZIP code: the merchant checks addresses.
        QVERIFY(testsupport::SetAddressCheck(program.demo.file("NORVALEX.SET"), true));
        QVERIFY(program.Start());
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            // A box with just OK gets OK. Any other question gets Yes only when its text is listed
            // in answerYes, so a question no test expected is declined and still stands in shown.
            if (r.buttons == BoxButtons::Ok) return int(BoxOk);
            return answerYes.contains(r.text) ? int(BoxYes) : int(BoxNo);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QTRY_VERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        // The merchant's customers: two share a card, one has another.
        QVERIFY(View()->OpenCustomerFile());
        const QString path = View()->m_strCustomerFile;
        View()->CloseCustomerFile();
        QFile f(path);
        // Truncating drops the customers that came with the demonstration copy, so the count of
        // three below is exact. The view has closed the file before it is written here.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((Line("ANN LEE", kShared, "12/30", "62701") + "\r\n" +
                 Line("BOB RAY", kShared, "11/29", "10001") + "\r\n" +
                 Line("CAT DOE", "5555555555554444", "10/28", "30301") + "\r\n")
                    .toUtf8());
        f.close();
        // The file was rewritten without the program's part in it, so the pages have to be told to
        // fill their customer choices again.
        View()->RefreshCustomerLists(0);
        QVERIFY(Page()->CustomerCombo());
        QCOMPARE(Page()->CustomerCombo()->count(), 3);
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    void chooseAmongCustomersOfTheCard_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("second customer chosen") << true;
        QTest::newRow("choice cancelled") << false;
    }
    void chooseAmongCustomersOfTheCard() {
        QFETCH(bool, choose);
        // The choice of the last round took the keyboard away.
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        // The round before may have left a customer on the page. Cleared, the cancelled round can
        // expect an empty expiry and no customer chosen.
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
        // This ZIP code belongs to none of the three customers and is typed before the card. A
        // chosen customer must replace it with 10001, and a cancelled choice must leave 99999
        // standing.
        Type("ZIP", "99999");
        Type("ACT", QLatin1String(kShared));

        QStringList names;
        QStringList accounts;
        bool answered = false;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                QVERIFY(qobject_cast<CCustomerSelection*>(modal));
                auto* list =
                    qobject_cast<QTreeWidget*>(FindControl(modal, CCustomerSelection::kList));
                QVERIFY(list);
                // The rows are copied before the click, since the dialog closes with it. The
                // comparison below expects both customers in the order of the file.
                for (int i = 0; i < list->topLevelItemCount(); ++i) {
                    names.append(list->topLevelItem(i)->text(kCustomerName));
                    accounts.append(list->topLevelItem(i)->text(kCustomerAccount));
                }
                // Row 1 is BOB RAY, the second customer. Taking the first would not tell a real
                // choice from a row the list might have selected by itself.
                if (choose && list->topLevelItemCount() > 1)
                    list->setCurrentItem(list->topLevelItem(1));
                QTest::mouseClick(FindControl(modal, choose ? CCustomerSelection::kSelectButton
                                                            : CCustomerSelection::kCancelButton),
                                  Qt::LeftButton);
                answered = true;
            });
            // Leaving the account accepts it; the search follows.
            QTest::mouseClick(Control("AMT"), Qt::LeftButton);
            // The dialog may come up after the click has returned, so the test waits for the
            // answer first and then for the dialog to be gone before it looks at the page.
            QTRY_VERIFY(answered);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        QCOMPARE(names, (QStringList{"ANN LEE", "BOB RAY"}));
        QCOMPARE(accounts, (QStringList{kShared, kShared}));
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));

        QComboBox* combo = Page()->CustomerCombo();
        QCOMPARE(GetControlText(Control("ACT"), 40), QString(kShared));
        if (choose) {
            // The name is waited for; once it is there, the customer's expiry and ZIP code are
            // expected on the page as well.
            QTRY_COMPARE(combo->currentText(), QStringLiteral("BOB RAY"));
            QCOMPARE(GetControlText(Control("EXP"), 10), QStringLiteral("11/29"));
            QCOMPARE(GetControlText(Control("ZIP"), 10), QStringLiteral("10001"));
        } else {
            // After a cancel the typed card stays, but no customer is chosen: the choice has no
            // text and its index is -1.
            QCOMPARE(combo->currentText(), QString());
            QCOMPARE(combo->currentIndex(), -1);
            QCOMPARE(GetControlText(Control("EXP"), 10), QString());
            QCOMPARE(GetControlText(Control("ZIP"), 10), QStringLiteral("99999"));
        }
    }

    // A name typed into the customer choice and left for another field of
    // the page: a customer of the file with that name lays card, expiry and
    // ZIP code on the page; a name with a digit is refused (14312) with the
    // focus back in the choice, and nothing is laid.
    void typedNameFindsTheCustomer_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        // CAT DOE is the only customer of that name and has a card of her own, so the name alone
        // decides and no choice dialog is expected.
        QTest::newRow("known name") << "CAT DOE" << true;
        QTest::newRow("name with a digit") << "CAT 2" << false;
    }
    void typedNameFindsTheCustomer() {
        QFETCH(QString, name);
        QFETCH(bool, found);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
        QComboBox* combo = Page()->CustomerCombo();
        QTest::mouseClick(combo, Qt::LeftButton);
        // The keys go straight to the choice's edit field, so the test waits until that field has
        // the focus. Without it, the click on ZIP would not count as leaving the choice.
        QTRY_VERIFY(combo->lineEdit()->hasFocus());
        QTest::keyClicks(combo->lineEdit(), name);
        QTest::mouseClick(Control("ZIP"), Qt::LeftButton);
        if (found) {
            QTRY_COMPARE(GetControlText(Control("ACT"), 40), QStringLiteral("5555555555554444"));
            QCOMPARE(GetControlText(Control("EXP"), 10), QStringLiteral("10/28"));
            QCOMPARE(GetControlText(Control("ZIP"), 10), QStringLiteral("30301"));
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        } else {
            // The whole list is compared, so the refusal must come exactly once. The focus is
            // waited for separately, as it may return after the message.
            QTRY_COMPARE(shown, QStringList{ResString(14312)});
            QTRY_VERIFY(combo->lineEdit()->hasFocus());
            QCOMPARE(GetControlText(Control("ACT"), 40), QString());
            QCOMPARE(GetControlText(Control("ZIP"), 10), QString());
        }
    }

    // The customer list of the frame's command: the file's customers with
    // their cards decoded; one deleted, one added through the form, a
    // second with a listed name and card refused; Done and Yes write the
    // file again (owner-only, cards scrambled, the list's order) and the
    // pages offer the new names. Done on an untouched list writes nothing.
    void customerList() {
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        View()->OnClear();
        const QString path = CustomerFile();
        const QByteArray before = FileContent(path);
        shown.clear();
        // Only the question that follows Done is answered with Yes.
        answerYes = QStringList{ResString(11477)};
        QStringList loaded;
        QStringList formsSeen;
        int step = 0;
        {
            // The handler is entered again while it is still running: each click on New opens a
            // form and returns only when that form is closed. The forms are therefore answered by
            // the lower part, in the middle of the list's own sequence of clicks.
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (auto* list = qobject_cast<CCustomerdb*>(modal)) {
                    auto* rows = qobject_cast<QTreeWidget*>(FindControl(list, CCustomerdb::kList));
                    QVERIFY(rows);
                    loaded = Rows(rows);
                    // Any selection the list came up with is dropped first, so Delete meets row 2,
                    // CAT DOE, as the only selected one.
                    rows->clearSelection();
                    rows->topLevelItem(2)->setSelected(true);
                    QTest::mouseClick(FindControl(list, CCustomerdb::kDelete), Qt::LeftButton);
                    // The first form adds a customer; the second repeats a
                    // listed one and is refused, then cancelled.
                    QTest::mouseClick(FindControl(list, CCustomerdb::kNew), Qt::LeftButton);
                    QTest::mouseClick(FindControl(list, CCustomerdb::kNew), Qt::LeftButton);
                    QTest::mouseClick(FindControl(list, CCustomerdb::kDone), Qt::LeftButton);
                    return;
                }
                formsSeen.append(modal->windowTitle());
                if (step++ == 0) {
                    FillForm(modal, {{kCustomerName, "DAN FOX"},
                                     {kCustomerAccount, "4012888888881881"},
                                     {kCustomerExpiry, "12/30"},
                                     {kCustomerZip, "30301"},
                                     {10, "5551234567"}});
                    QTest::mouseClick(FindControl(modal, CCustomerdbEdit::kSave), Qt::LeftButton);
                } else {
                    // Both name and card match a listed customer. The card alone would be no
                    // ground for refusal, as BOB RAY shares it with ANN LEE.
                    FillForm(modal, {{kCustomerName, "ANN LEE"}, {kCustomerAccount, kShared}});
                    QTest::mouseClick(FindControl(modal, CCustomerdbEdit::kSave), Qt::LeftButton);
                    // The refused form must stay open for correction. It is then cancelled,
                    // because the list's click on New waits for it.
                    QVERIFY(modal->isVisible());
                    QTest::mouseClick(FindControl(modal, CCustomerdbEdit::kCancelButton),
                                      Qt::LeftButton);
                }
            });
            QVERIFY(program.frame->OnCommand(31804, 0));
        }
        answerYes.clear();
        QCOMPARE(loaded, (QStringList{"ANN LEE|" + QString(kShared) + "|12/30",
                                      "BOB RAY|" + QString(kShared) + "|11/29",
                                      "CAT DOE|5555555555554444|10/28"}));
        QCOMPARE(formsSeen, (QStringList{ResString(14677), ResString(14677)}));
        // The refusal of the repeated customer comes first, while the form is open; the question
        // comes with Done.
        QCOMPARE(shown, (QStringList{ResString(11479), ResString(11477)}));

        const QByteArray after = FileContent(path);
        QVERIFY(after != before);
        QVERIFY(!after.contains(kShared));
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QStringList names;
        // The file is read back through the program's own line readers, which shows that the
        // scrambled cards can still be decoded.
        for (const QString& line : ReadChoiceLines(after)) {
            const QStringList v = CustomerLineValues(line);
            names.append(v[kCustomerName] + "|" + v[kCustomerAccount]);
        }
        QCOMPARE(names, (QStringList{"ANN LEE|" + QString(kShared), "BOB RAY|" + QString(kShared),
                                     "DAN FOX|4012888888881881"}));
        // Three customers less one plus one is three again, so the count cannot tell the new list
        // from the old. The third name can: it was CAT DOE and is now DAN FOX.
        QTRY_COMPARE(Page()->CustomerCombo()->count(), 3);
        QCOMPARE(Page()->CustomerCombo()->itemText(2), QStringLiteral("DAN FOX"));

        // Opened and closed untouched: no question, the file as it was.
        shown.clear();
        {
            testsupport::ModalCloser closer([](QWidget* modal) {
                QTest::mouseClick(FindControl(modal, CCustomerdb::kDone), Qt::LeftButton);
            });
            QVERIFY(program.frame->OnCommand(31804, 0));
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QCOMPARE(FileContent(path), after);
    }

    // The customer form checks a value as the clerk leaves it for another
    // field of the form.
    void customerFormLeaveChecks_data() {
        // The value is a position in kValueControls, and the messages are expected in this order.
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");
        const QString digits =
            QStringLiteral("Invalid data ! Only numerals are allowed in this field.");
        const QString shortPhone = QStringLiteral(
            "Please fill in PHONE NUMBER field.\nThe number should contain at least 10 numeric "
            "digits.");
        QTest::newRow("name with a digit")
            << int(kCustomerName) << "ANN 2" << QStringList{ResString(14312)};
        // This differs from the good shared card only in its last digit, so the check-digit sum is
        // 31 instead of 30 and no multiple of ten.
        QTest::newRow("bad card") << int(kCustomerAccount) << "4111111111111112"
                                  << QStringList{ResString(14303)};
        QTest::newRow("expired card")
            << int(kCustomerExpiry) << "01/20" << QStringList{ResString(14301)};
        QTest::newRow("state with a digit") << 7 << "N1" << QStringList{ResString(14319)};
        QTest::newRow("short phone") << 10 << "12345" << QStringList{shortPhone};
        // One leave gives two messages: the letter is reported first, then the number as too
        // short.
        QTest::newRow("short phone with a letter")
            << 10 << "12a45" << QStringList{digits, shortPhone};
        QTest::newRow("customer number with a letter") << 12 << "12A" << QStringList{digits};
        QTest::newRow("good phone") << 10 << "5551234567" << QStringList{};
    }
    void customerFormLeaveChecks() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        shown.clear();
        bool focusBack = false;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (qobject_cast<CCustomerdb*>(modal)) {
                    // The list is only the way to the form. Once the form is closed the list is
                    // cancelled, so the customer file stays as it is.
                    QTest::mouseClick(FindControl(modal, CCustomerdb::kNew), Qt::LeftButton);
                    QTest::mouseClick(FindControl(modal, CCustomerdb::kCancelButton),
                                      Qt::LeftButton);
                    return;
                }
                QWidget* field = FindControl(modal, CCustomerdbEdit::kValueControls[value]);
                // The focus has to move to a different field for the check to run. Field 3 serves,
                // except when it is the one under test, and then field 4 does: value 10 is left
                // for field 3.
                QWidget* other =
                    FindControl(modal, CCustomerdbEdit::kValueControls[value == 3 ? 4 : 3]);
                QTest::mouseClick(field, Qt::LeftButton);
                QTest::keyClicks(field, text);
                QTest::mouseClick(other, Qt::LeftButton);
                QTRY_COMPARE(shown.size(), int(messages.size()));
                // Lets waiting events run, so a focus change that follows the message is done
                // before the focus is read.
                QTest::qWait(0);
                // A refused value takes the focus back to its own field, an accepted one leaves it
                // where the clerk clicked. It is noted here because the form is gone once the
                // command returns.
                focusBack = messages.isEmpty() ? other->hasFocus() : field->hasFocus();
                QTest::mouseClick(FindControl(modal, CCustomerdbEdit::kCancelButton),
                                  Qt::LeftButton);
            });
            QVERIFY(program.frame->OnCommand(31804, 0));
        }
        QCOMPARE(shown, messages);
        QVERIFY(focusBack);
    }
};

NVX_ENGINE_QTEST(CustomerChoiceTest);
#include "test_customer_choice.moc"
