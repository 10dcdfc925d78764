// The forced resend of a sale the host calls a duplicate: norvalex started
// in-process on a fresh demonstration copy whose merchants and installation
// use processor "g", the engine started by a real "I1", the checking card
// host of processor "g" on loopback TCP. The clerk keys a sale and presses
// Send; the host declines it as a duplicate ("AP DUPE"); the program asks
// whether to send it again (11782). OK sends the same sale once more, marked
// as a forced duplicate, and the host approves it; Cancel sends nothing.
#include <QTemporaryDir>
#include <QTest>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/form_sources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc61.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"
#include "support/settings_lines.h"

using namespace nvx;

namespace {

constexpr const char* kCard = "4111111111111111";
// The settings file's place of the installation's credit processor.
constexpr int kInstallCreditProcessor = 11;

}  // namespace

class DuplicateOverrideTest : public QObject {
    Q_OBJECT
    peers::FastClock clock{10};
    testsupport::StartedProgram program;
    peers::FsHostProc61 host;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        const std::string setFile = program.demo.file("NORVALEX.SET").toStdString();
        // Both merchants on processor "g"; the host link on the host's port
        // (a silent host costs ten seconds of the engine's time).
        const std::string merchant =
            ",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"\","
            "\"g\",\"g\",\"VISA\",\"HEADER    001000NA\",\"\",\"\",\"\"";
        test::ReplaceLine(setFile, 3, "\"VISA\"" + merchant);
        test::ReplaceLine(setFile, 4, "\"MASTERCARD\"" + merchant);
        test::ReplaceLine(setFile, 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host.port()) +
                              "\",\"\",\"N\",\"10\",\"\",\"\",\"N\",\"0\",\"0\",\"N\",\"\",\"N\","
                              "\"N\",\"\",\"0\",\"3 5\",\"0\",\"0\",\"0\",\"0\",\"0\"");
        // The engine's forms: the shipped group "Cg" of the installation's
        // processor.
        test::SetInstallValue(setFile, kInstallCreditProcessor, "g");
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                                    "forms-proc61/credit-retail.txt", &error),
                 qPrintable(error));
        platform::SetClock(&clock);
        // Live, not training: the program started without the training
        // switch, as the merchant's counter starts it.
        QVERIFY2(program.Start(QString(), false), qPrintable(program.boxes.join(" | ")));
        QVERIFY(!program.frame->m_bTrainingMode);
        QCOMPARE(View()->m_chCreditProcessor, 'g');
        View()->m_nReceiptCopies = 0;
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        QVERIFY(Page());
        QTRY_VERIFY(Page()->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }
    void cleanupTestCase() {
        QCOMPARE(host.Deviations(), 0);
        platform::SetClock(nullptr);
    }

    // The clerk's answer to 11782 decides whether the sale goes again: OK
    // sends it once more with the forced-duplicate mark (the transaction
    // prefix's fifth character "1"), which the host approves.
    void duplicateIsSentAgainOnOk_data() {
        QTest::addColumn<int>("clerk");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("messages");  // the host receives
        QTest::addColumn<QChar>("flag");    // of the last answer
        QTest::newRow("cancel") << int(BoxCancel) << "75.00" << 1 << QChar('N');
        QTest::newRow("ok") << int(BoxOk) << "76.00" << 2 << QChar('Y');
    }
    void duplicateIsSentAgainOnOk() {
        QFETCH(int, clerk);
        QFETCH(QString, amount);
        QFETCH(int, messages);
        QFETCH(QChar, flag);
        View()->OnClear();
        const size_t before = host.Messages().size();
        host.Script({"decline:AP DUPE"});
        if (messages == 2) host.Script({"approve:246810"});
        Type("ACT", kCard);
        Type("EXP", "1230");
        Type("AMT", amount);
        Type("CVV", "123");
        testsupport::RecordedBoxes boxes(clerk);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(host.Messages().size(), before + size_t(messages), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!View()->m_bSending, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(View()->m_strLastAnswer.startsWith(flag), 20000);
        // Asked once, and nothing else shown.
        QCOMPARE(boxes.Texts(), QStringList{ResString(11782)});

        const auto all = host.Messages();
        const peers::FsHostProc61Message& first = all[before];
        QVERIFY(first.wellFormed && first.fields.size() > 2);
        QCOMPARE(first.fields[0].substr(4, 1), std::string("0"));
        QCOMPARE(first.fields[2], std::string(kCard));
        if (messages == 2) {
            const peers::FsHostProc61Message& resend = all[before + 1];
            QVERIFY(resend.wellFormed && resend.fields.size() > 4);
            QCOMPARE(resend.fields[0].substr(4, 1), std::string("1"));
            QCOMPARE(resend.fields[2], std::string(kCard));
            QCOMPARE(resend.fields[4], first.fields[4]);
            QVERIFY(View()->m_pResponse->Text().contains(QLatin1String("246810")));
            QVERIFY(program.frame->grab().save(
                testsupport::OutputFile("duplicate_resend_approved.png")));
        }
        QCOMPARE(host.Deviations(), 0);
    }
};

NVX_ENGINE_QTEST(DuplicateOverrideTest);
#include "test_duplicate_override.moc"
