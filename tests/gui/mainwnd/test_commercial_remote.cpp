// The commercial data of a purchase card sold on a station that works
// through the remote card server (remote mode, the spool-file stand-in of
// the server answering): while the sale is outstanding at the server, the
// data the clerk gives goes onto the sale's form and no stored-sale update
// ("TU") is sent; once the sale is done, nothing is outstanding any more.
// The same dialog outside a remote sale updates the stored sale instead
// (CommercialCardTest).
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/commercial_card.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr const char* kRemotePurchaseCard = "4485000000000006";
constexpr int kStation = 3;

}  // namespace

class CommercialRemoteTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    QTemporaryDir spool{QDir::tempPath() + "/nvxspool_XXXXXX"};

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok && spool.isValid());
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                                    "forms-commercial/credit-commercial.txt", &error),
                 qPrintable(error));
        // The real clock: the exchange waits for the server on it.
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        View()->m_nReceiptCopies = 0;
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }
    void cleanupTestCase() {
        if (program.frame) program.frame->m_bRemoteMode = 0;
    }

    void dataGoesOnTheOutstandingSale() {
        QCOMPARE(View()->BuildTransactionForms('P', '4', '-', '-'), 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        QVERIFY(Page());
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        testsupport::TypeIntoField(Control("ACT"), "ACT", kRemotePurchaseCard);
        testsupport::TypeIntoField(Control("EXP"), "EXP", "12/30");
        testsupport::TypeIntoField(Control("AMT"), "AMT", "100.00");

        // The station's server: every request file answered, each noted.
        const QString record = spool.filePath(QStringLiteral("record.txt"));
        QProcess server;
        server.start(QStringLiteral(NVX_SPOOL_PEER),
                     {QStringLiteral("--spool"), spool.path(), QStringLiteral("--request"),
                      QStringLiteral("NVXR%1.REQ").arg(kStation, 3, 10, QChar('0')),
                      QStringLiteral("--answer"),
                      QStringLiteral("NVXR%1.ANS").arg(kStation, 3, 10, QChar('0')),
                      QStringLiteral("--end"), ResString(12129), QStringLiteral("--record"), record});
        QVERIFY(server.waitForStarted());
        CMainFrame* frame = program.frame;
        frame->m_strSpoolDir = spool.path() + "/";
        frame->m_nRemoteStation = kStation;
        frame->m_bRemoteMode = 1;

        bool seen = false;
        int pendingSeen = -1;
        testsupport::RecordedBoxes boxes(BoxNo);
        testsupport::ModalCloser closer([&](QWidget* modal) {
            auto* dlg = qobject_cast<CCommercialCardDlg*>(modal);
            if (!dlg) {
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                return;
            }
            if (seen) return;
            seen = true;
            pendingSeen = frame->m_bRemotePending;
            QList<QPair<int, QLineEdit*>> edits;
            for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
                if (e->isVisible()) edits.append({e->y(), e});
            std::sort(edits.begin(), edits.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            QVERIFY(!edits.isEmpty());
            edits.first().second->setText(QStringLiteral("8.25"));
            qobject_cast<QPushButton*>(dlg->GetDlgItem(NXDialog::IDOK))->click();
        });
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 60000);
        QTRY_VERIFY(!View()->m_bSending);
        frame->m_bRemoteMode = 0;
        server.terminate();
        QVERIFY(server.waitForFinished(10000));

        QVERIFY2(View()->m_strLastAnswer.startsWith('Q'), qPrintable(View()->m_strLastAnswer));
        // Outstanding while the dialog ran, done once the sale is.
        QCOMPARE(pendingSeen, 1);
        QCOMPARE(frame->m_bRemotePending, 0);
        // The tax is on the sale's form; no update went to the server.
        QCOMPARE(GetControlText(Control("CMX"), 255).trimmed(), QStringLiteral("8.25"));
        QFile noted(record);
        QVERIFY(noted.open(QIODevice::ReadOnly));
        const QByteArray requests = noted.readAll();
        QVERIFY2(requests.contains("\"C1\""), requests.constData());
        QVERIFY2(!requests.contains("\"TU\""), requests.constData());
    }
};

NVX_ENGINE_QTEST(CommercialRemoteTest);

#include "test_commercial_remote.moc"
