// A regular customer found by the card the clerk types, on norvalex started
// in-process on a fresh demonstration copy whose engine a real "I1"
// started. When two customers of customer.txt share the card, the clerk
// chooses one of them and the sale page takes that customer's name, expiry
// and ZIP code; a cancelled choice leaves the page as it was.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

#include "addons/customer_file.h"
#include "addons/customer_selection.h"
#include "app/control_ids.h"
#include "app/message_box.h"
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
constexpr int64_t kTestWallSeconds = 1781524800;
constexpr char kShared[] = "4111111111111111";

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

class CustomerChoiceTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram program;
    MessageBoxHandler oldHandler;
    QStringList shown;

    CNVXgui32View* View() { return program.view; }
    TransactionDialog* Page() {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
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
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((Line("ANN LEE", kShared, "12/30", "62701") + "\r\n" +
                 Line("BOB RAY", kShared, "11/29", "10001") + "\r\n" +
                 Line("CAT DOE", "5555555555554444", "10/28", "30301") + "\r\n")
                    .toUtf8());
        f.close();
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
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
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
                for (int i = 0; i < list->topLevelItemCount(); ++i) {
                    names.append(list->topLevelItem(i)->text(kCustomerName));
                    accounts.append(list->topLevelItem(i)->text(kCustomerAccount));
                }
                if (choose && list->topLevelItemCount() > 1)
                    list->setCurrentItem(list->topLevelItem(1));
                QTest::mouseClick(FindControl(modal, choose ? CCustomerSelection::kSelectButton
                                                            : CCustomerSelection::kCancelButton),
                                  Qt::LeftButton);
                answered = true;
            });
            // Leaving the account accepts it; the search follows.
            QTest::mouseClick(Control("AMT"), Qt::LeftButton);
            QTRY_VERIFY(answered);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        QCOMPARE(names, (QStringList{"ANN LEE", "BOB RAY"}));
        QCOMPARE(accounts, (QStringList{kShared, kShared}));
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));

        QComboBox* combo = Page()->CustomerCombo();
        QCOMPARE(GetControlText(Control("ACT"), 40), QString(kShared));
        if (choose) {
            QTRY_COMPARE(combo->currentText(), QStringLiteral("BOB RAY"));
            QCOMPARE(GetControlText(Control("EXP"), 10), QStringLiteral("11/29"));
            QCOMPARE(GetControlText(Control("ZIP"), 10), QStringLiteral("10001"));
        } else {
            QCOMPARE(combo->currentText(), QString());
            QCOMPARE(combo->currentIndex(), -1);
            QCOMPARE(GetControlText(Control("EXP"), 10), QString());
            QCOMPARE(GetControlText(Control("ZIP"), 10), QStringLiteral("99999"));
        }
    }
};

NVX_ENGINE_QTEST(CustomerChoiceTest);
#include "test_customer_choice.moc"
