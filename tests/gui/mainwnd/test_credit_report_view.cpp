// The credit report viewed on the screen of the started program, after
// sales of two card types: Ledger > Credit Report with its defaults (View
// on the screen) shows the engine's report in the program. Each card's
// batch totals its sales by the transaction's name, the report ends with
// the total of both batches, and no card number shows more than its last
// four digits nor any expiry.
#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include "app/control_ids.h"
#include "app/dialog_base.h"
#include "dialogs/report_dialogs.h"
#include "dialogs/report_viewer.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr int kCreditReportCommand = 31810;

struct CardSale {
    const char* account;
    const char* amount;
};
const CardSale kSales[] = {
    {"4111111111111111", "25.00"},
    {"5555555555554444", "42.10"},
    {"4012888888881881", "10.00"},
};

}  // namespace

class CreditReportViewTest : public QObject {
    Q_OBJECT
    // Half past the hour: no hourly request takes the engine meanwhile; the
    // report of today reads the open batch only on the engine's own today.
    const QDate today = QDate::currentDate();
    platform::ManualClock clock{test::LocalSeconds(today.year(), today.month(), today.day(), 12, 30)};
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    void twoCardTypesShownWithTheirTotals() {
        for (const CardSale& s : kSales) {
            QString answer;
            const QString sale = QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
                                     .arg(QLatin1String(s.account), QLatin1String(s.amount));
            QCOMPARE(program.app->ProcessRequest(sale, answer, 255, true, false, false), 0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
        QString shown;
        bool asked = false;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (auto* viewer = dynamic_cast<ReportViewer*>(modal)) {
                    shown = viewer->text->toPlainText();
                    QDir().mkpath(QStringLiteral(NVX_TEST_OUTPUT_DIR));
                    viewer->grab().save(QStringLiteral(NVX_TEST_OUTPUT_DIR) + "/credit-report-two-cards.png");
                    viewer->reject();
                } else if (auto* dlg = qobject_cast<CCreditReportDlg*>(modal)) {
                    auto* view = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(CCreditReportDlg::IDC_VIEW));
                    asked = view && view->isChecked();
                    auto* ok = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(CCreditReportDlg::IDC_OK));
                    QVERIFY(ok);
                    ok->click();
                } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                    d->accept();
                }
            });
            QVERIFY(program.frame->OnCommand(kCreditReportCommand, 0));
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
        }
        QVERIFY(asked);
        const QStringList lines = shown.split('\n');
        // Every summary row of a card's batch names the sale; none shows
        // the host's message code.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^SALE +2 +\\$35\\.00 "))).size(), 1);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^SALE +1 +\\$42\\.10 "))).size(), 1);
        QVERIFY2(!shown.contains(QLatin1String("020000")), qPrintable(shown));
        // Both batches added up at the end, under their own heading.
        const qsizetype all = lines.indexOf(QRegularExpression(QStringLiteral("^ +All batches$")));
        QVERIFY2(all > 0, qPrintable(shown));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^  Total +3 +\\$77\\.10 +\\$25\\.70$"))).size(), 1);
        QVERIFY(lines.indexOf(QRegularExpression(QStringLiteral("  Total +3 .*"))) > all);
        // The card as its last four digits, no expiry.
        for (const CardSale& s : kSales) {
            const QString account = QLatin1String(s.account);
            QVERIFY2(shown.contains(account.right(4)), qPrintable(shown));
            QVERIFY2(!shown.contains(account.left(6)), qPrintable(shown));
        }
        QVERIFY2(!shown.contains(QLatin1String("3012")) && !shown.contains(QLatin1String("12/30")),
                 qPrintable(shown));
    }
};

NVX_ENGINE_QTEST(CreditReportViewTest);

#include "test_credit_report_view.moc"
