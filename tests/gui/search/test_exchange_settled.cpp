// An export read back after the settlement, on the started program (a fresh
// demonstration copy in training, its engine started by a real "I1"): the
// sales of 65.00 and 3.33 are exported with their cards in clear and
// settled, so that the open batches no longer hold them; the import names
// each of them as settled (the archive that keeps it and the day), asks
// with No for the answer Enter gives, and, answered No, appends nothing and
// names the refused rows in import.log.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "dialogs/batch_dialogs.h"
#include "dialogs/exchange_dialog.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/exchange_round_trip.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kSettledWallSeconds = 1781524800;

struct SettledSale {
    const char* account;
    const char* masked;
    const char* amount;
};
// Two Visa sales: the demonstration settles its Visa batch.
constexpr SettledSale kSettledSales[] = {{"4111111111111111", "XXXX1111", "65.00"},
                                         {"4012888888881881", "XXXX1881", "3.33"}};

// How a settled sale is named: the day it was stored and the month's
// archive of the Visa batch.
QRegularExpression SettledRow(int row, const SettledSale& s) {
    return QRegularExpression(
        QRegularExpression::escape(QStringLiteral("row %1 (card %2, amount %3)")
                                       .arg(row)
                                       .arg(QLatin1String(s.masked), QLatin1String(s.amount))) +
        QStringLiteral(" settled on \\d\\d-\\d\\d-\\d{4}, in NORTRAIV\\.\\d{3}"));
}

}  // namespace

class ExchangeSettledTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kSettledWallSeconds};
    testsupport::StartedProgram program;
    QString exported;

    QString Offline() const { return program.view->GetBatchFileContext()->fileName; }
    QString Log() const { return program.demo.file(ResString(15316)); }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        program.view->m_nReceiptCopies = 0;
        for (const SettledSale& s : kSettledSales) {
            QString answer;
            QCOMPARE(program.app->ProcessRequest(
                         QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
                             .arg(QLatin1String(s.account), QLatin1String(s.amount)),
                         answer, 255, true, false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
        exported = program.demo.file(QStringLiteral("sales.csv"));
        QCOMPARE(testsupport::RunExchange(program.frame, 31912,
                                          [&](ExchangeDialog* d) {
                                              d->clearAccount->setChecked(true);
                                              d->path->setText(exported);
                                          }),
                 QStringList{QStringLiteral("2 transactions exported.")});
        // Settlement > Settle: the batch goes to the month's archive.
        {
            testsupport::ModalCloser closer([](QWidget* modal) {
                if (qobject_cast<CSettlementDlg*>(modal))
                    qobject_cast<QAbstractButton*>(
                        qobject_cast<NXDialog*>(modal)->GetDlgItem(10016))
                        ->click();
                else if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
            });
            program.frame->FindMenuItem(31860)->trigger();
        }
        QVERIFY2(program.view->m_pResponse->Text().contains(ResString(11926)),
                 qPrintable(program.view->m_pResponse->Text()));
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // Each settled sale is named with its archive and day; No appends
    // nothing and the log names the rows refused.
    void settledSalesAreNamedAndAsked() {
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        const qint64 logBefore = testsupport::ExchangeReadAll(Log()).size();
        QList<MessageBoxRequest> asked;
        const QStringList told = testsupport::RunExchange(
            program.frame, 31911, [&](ExchangeDialog* d) { d->path->setText(exported); }, BoxNo,
            &asked);
        QCOMPARE(told.size(), 2);
        QVERIFY(asked[0].buttons == BoxButtons::YesNo);
        QCOMPARE(asked[0].defaultAnswer, int(BoxNo));
        for (int row : {2, 3}) {
            const SettledSale& s = kSettledSales[row - 2];
            QVERIFY2(told[0].contains(SettledRow(row, s)), qPrintable(told[0]));
            QVERIFY2(!told[0].contains(QLatin1String(s.account)), qPrintable(told[0]));
        }
        QVERIFY2(told[1].startsWith(QLatin1String("Nothing was imported: row 2 (")),
                 qPrintable(told[1]));
        QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
        const QString log = QString::fromLatin1(testsupport::ExchangeReadAll(Log()).mid(logBefore));
        for (int row : {2, 3})
            QVERIFY2(log.contains(SettledRow(row, kSettledSales[row - 2])) &&
                         log.contains(QLatin1String(": not imported")),
                     qPrintable(log));
    }

    // A sale made after the settlement stands in the open batch, which
    // bears no month: the import names it as stored there, never as
    // settled, and the settled sales keep their archive.
    void anOpenSaleIsNotNamedSettled() {
        QString answer;
        QCOMPARE(program.app->ProcessRequest(
                     QStringLiteral("\"C1\",\"4111111111111111\",\"3012\",\"12.34\",\"\",\"\"\n"),
                     answer, 255, true, false, false),
                 0);
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        const QString open = program.demo.file(QStringLiteral("open.csv"));
        QCOMPARE(testsupport::RunExchange(program.frame, 31912,
                                          [&](ExchangeDialog* d) {
                                              d->clearAccount->setChecked(true);
                                              d->path->setText(open);
                                          }),
                 QStringList{QStringLiteral("1 transactions exported.")});
        const QStringList told = testsupport::RunExchange(
            program.frame, 31911, [&](ExchangeDialog* d) { d->path->setText(open); }, BoxNo);
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[0].contains(QRegularExpression(
                     QStringLiteral("row 2 \\(card XXXX1111, amount 12\\.34\\) in NORTRAIV\\.000"),
                     QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(told[0]));
        QVERIFY2(!told[0].contains(QLatin1String(" settled on ")), qPrintable(told[0]));
    }

    // The clerk presses Enter on the question: nothing is imported twice.
    void enterAnswersNo() {
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        QStringList shown;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    shown.append(box->text());
                    QTest::keyClick(box, Qt::Key_Return);
                    return;
                }
                auto* d = dynamic_cast<ExchangeDialog*>(modal);
                if (!d) {
                    if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                    return;
                }
                d->path->setText(exported);
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                if (d->isVisible()) d->reject();
            });
            program.frame->FindMenuItem(31911)->trigger();
        }
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].contains(QLatin1String(" settled on ")), qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(QLatin1String("Nothing was imported")), qPrintable(shown[1]));
        QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
    }
};

NVX_ENGINE_QTEST(ExchangeSettledTest);
#include "test_exchange_settled.moc"
