// The line-item database purchase.db of a purchase-card merchant on the
// started program (a fresh demonstration copy, the real engine started by a
// real "I1"), the file damaged before the start: the start does not touch
// it and shows nothing, and the first use, the line-item button of a
// purchase card, reports the file and why with the text the button always
// gave; the setup sheet after it says so too. The file stays as it was.
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "addons/purchase_db.h"
#include "app/message_box.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/modal_script.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good, and the hourly
// check of minutes 0 and 1 stays out of the way.
constexpr int64_t kDamagedDbWallSeconds = 1781526600;
// A Visa purchase card of the demonstration's card ranges.
constexpr char kDamagedDbPurchaseVisa[] = "4485000000000006";
constexpr int kDamagedDbSetupCommand = 32922;

}  // namespace

class LineItemDatabaseTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kDamagedDbWallSeconds};
    testsupport::StartedProgram program;
    MessageBoxHandler oldHandler;
    QStringList shown;
    const QByteArray garbage = QByteArray(2048, 'z');
    // Why such a file cannot be used, as the database layer says it.
    QString reason;

    QString Db() const { return program.demo.file(QStringLiteral("purchase.db")); }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(program.view->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }
    void FileUnchanged() {
        QFile f(Db());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == garbage);
    }
    static QString Report(const QString& path, const QString& why) {
        return QStringLiteral("The line-item database %1 cannot be used: %2").arg(path, why);
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString error;
        QVERIFY2(
            testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                               "forms-line-items/credit-line-items.txt", &error),
            qPrintable(error));
        {
            QFile f(Db());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(garbage), qint64(garbage.size()));
        }
        {
            QTemporaryDir probeDir;
            QVERIFY(probeDir.isValid());
            const QString probePath = probeDir.filePath(QStringLiteral("purchase.db"));
            QVERIFY(QFile::copy(Db(), probePath));
            CPurchaseDB probe;
            QCOMPARE(probe.OpenPurchaseDB(probePath), int(CPurchaseDB::kNotOpen));
            reason = probe.LastError();
            QVERIFY(!reason.isEmpty());
        }
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        QCOMPARE(program.view->BuildTransactionForms('P', '4', '-', '-'), 1);
        program.view->SelectPaymentType(CNVXgui32View::kCredit);
        program.view->SelectTab(0);
        QVERIFY(Page());
        testsupport::ShowEntryPage(program);
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    // The start says nothing of the file and leaves it as it is.
    void startLeavesTheFileAlone() {
        QVERIFY2(program.boxes.isEmpty(), qPrintable(program.boxes.join(" | ")));
        FileUnchanged();
    }

    // The first use: the button of a purchase card names the file and the
    // reason, and no grid opens on a database that offers no product.
    void firstUseReportsTheDamagedFile() {
        Type("ACT", QLatin1String(kDamagedDbPurchaseVisa));
        Type("EXP", QStringLiteral("12/30"));
        QVERIFY(Page()->LineItemButton());
        QTRY_VERIFY(Page()->LineItemButton()->isEnabled());
        shown.clear();
        {
            testsupport::Script script({});
            QTest::mouseClick(Page()->LineItemButton(), Qt::LeftButton);
            QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
        }
        QCOMPARE(shown, QStringList{Report(Db(), reason)});
        QCOMPARE(program.view->m_listLineItems->topLevelItemCount(), 0);
        FileUnchanged();
    }

    // The setup sheet after it reports the same file and reason before it
    // opens.
    void setupSheetReportsItToo() {
        QAction* action = program.frame->FindMenuItem(kDamagedDbSetupCommand);
        QVERIFY(action);
        shown.clear();
        {
            testsupport::Script script({{"nvx::NXPropertySheet", [](QWidget* w) {
                                             if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                                         }}});
            action->trigger();
            QTRY_VERIFY(script.Done());
            QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
        }
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).startsWith(Report(Db(), reason) + "\n"), qPrintable(shown.at(0)));
        FileUnchanged();
    }
};

NVX_ENGINE_QTEST(LineItemDatabaseTest);

#include "test_line_item_database.moc"
