// A keyed mail-order sale in live mode against the card host of processor
// "Y" (tests/peers) on loopback TCP: norvalex started in-process on a fresh
// demonstration copy whose first merchant uses that processor, with the
// real engine and no training switch. The host answers a request that
// carries a card verification value with its result; a match covers the
// value on the page. The engine's clock runs ten times faster than the
// wall, so a host time-out costs little.
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "forms/form_sources.h"
#include "forms/response_window.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "peers/hosts/fs_host_proc47.h"
#include "support/fs_host_proc47_setup.h"
#include "support/gui_test_support.h"
#include "support/live_host_window.h"
#include "support/qtest_main.h"
#include "support/settings_lines.h"

using namespace nvx;

namespace {

constexpr const char* kLiveCvvSaleCard = "4111111111111111";
// Four digits, so that a leak cannot hide behind a chance match of three.
constexpr const char* kCvv = "9753";
// Above the demonstration's floor limit, so the host is asked.
constexpr const char* kAmount = "75.00";
// The credit processor's place on the settings file's first line.
constexpr int kInstallCreditProcessor = 11;

}  // namespace

class LiveCvvSaleTest : public QObject {
    Q_OBJECT

    // The host outlives the program, which may still be talking to it.
    std::unique_ptr<peers::FsHostProc47> host;
    testsupport::LiveHostWindow live;
    testsupport::DemoCopy& demo = live.demo;
    QStringList& shown = live.shown;  // message boxes, in order

    CNVXgui32View* View() const { return live.View(); }
    TransactionDialog* Page() const { return live.Page(); }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }

  private slots:
    void initTestCase() {
        QVERIFY(demo.ok);
        host = std::make_unique<peers::FsHostProc47>(test::fsy::kHostHeader);
        const std::string setFile = demo.file("NORVALEX.SET").toStdString();
        QVERIFY(test::fsy::UseProcessorY(setFile, host->port()));
        // The installation's credit processor, which the program asks for
        // to choose its forms, is the merchant's.
        test::SetInstallValue(setFile, kInstallCreditProcessor, "Y");
        // The engine's forms are kept under the installation's processor.
        const QString recFile = demo.file("NORVALEX.REC");
        QString rec = QString::fromStdString(test::ReadFile(recFile.toStdString()));
        rec.replace(QStringLiteral("\"CREDIT\",\"C^"), QStringLiteral("\"CREDIT\",\"CY"));
        test::WriteFile(recFile.toStdString(), rec.toStdString());
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(demo.file("guidbase.db"),
                                                    "forms-proc47/credit-mail-order.txt", &error),
                 qPrintable(error));
        QString why;
        QVERIFY2(live.Start(&why), qPrintable(why));
        QVERIFY(!live.Frame()->m_bTrainingMode);
        QCOMPARE(View()->m_chCreditProcessor, 'Y');
        View()->m_nReceiptCopies = 0;
        live.Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(live.Frame()));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QVERIFY(Page());
        QTRY_VERIFY(Page()->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }

    void cleanupTestCase() {
        live.Stop();
        host.reset();
    }

    // Card, expiry, amount and card verification value typed, Send: the
    // host gets the value and approves with its result; the panel shows the
    // approval and the result, and only a match covers the value on the
    // page. No log of the engine or the program holds the value or the
    // whole card number.
    void verificationResultOfTheHost_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("field");
        QTest::newRow("match") << "M"
                               << "CVV2 Match"
                               << "****";
        QTest::newRow("no match") << "N"
                                  << "CVV2 No Match" << kCvv;
    }
    void verificationResultOfTheHost() {
        QFETCH(QString, result);
        QFETCH(QString, shown);
        QFETCH(QString, field);
        live.Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(live.Frame()));
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        this->shown.clear();
        peers::FsProc47Action approve;
        approve.cvvResult = result.toStdString();
        host->Script({approve});
        const size_t before = host->Requests().size();
        Type("ACT", kLiveCvvSaleCard);
        Type("EXP", "12/30");
        Type("AMT", kAmount);
        Type("CVV", kCvv);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(this->shown.isEmpty(), qPrintable(this->shown.join(" | ")));

        const std::vector<peers::FsProc47Request> requests = host->Requests();
        QCOMPARE(requests.size(), before + 1);
        QVERIFY(requests.back().headerFound);
        QVERIFY(requests.back().hasCvvGroup);
        QCOMPARE(QString::fromStdString(requests.back().cvvValue).trimmed(), QString(kCvv));

        const QString answer = View()->m_strLastAnswer;
        QVERIFY2(answer.startsWith(QStringLiteral("Y123456")), qPrintable(answer));
        const QString panel = View()->m_pResponse->Text();
        QVERIFY2(panel.startsWith(ResString(11258) + "123456"), qPrintable(panel));
        QVERIFY2(panel.split('\n').contains(shown), qPrintable(panel));
        QCOMPARE(GetControlText(Control("CVV"), 10), field);
        QVERIFY(!View()->m_btnSend->isEnabled());

        const QMap<QString, QString> logs = testsupport::WorkingCopyLogs(demo.path());
        QVERIFY2(logs.contains("NORVALEX.DBG"), qPrintable(logs.keys().join(' ')));
        QVERIFY2(logs["NORVALEX.DBG"].contains("123456"),
                 qPrintable(logs["NORVALEX.DBG"].right(2000)));
        for (auto it = logs.cbegin(); it != logs.cend(); ++it) {
            QVERIFY2(!it.value().contains(kLiveCvvSaleCard), qPrintable(it.key()));
            QVERIFY2(!it.value().contains(kCvv), qPrintable(it.key()));
        }
    }
};

NVX_ENGINE_QTEST(LiveCvvSaleTest);

#include "test_live_cvv_sale.moc"
