// YMODEM Send on the line: norvalex started in-process on a fresh
// demonstration copy with the real engine in live operation (no training
// switch), its host port COM1 on one end of a socat cable and lrzsz's rb on
// the other. The transfer entry is the batch-file host's, whose module gives
// the line no parity letter; the file holds every byte value, so a parity
// bit made on the blocks or taken off the answers would change it. The dialog sends "TR" with the file and the number; rb
// takes the file under its name and it compares equal with what was sent.
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/batch_maintenance.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "peers/socat_pty.h"
#include "peers/tty_program.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

class YmodemLineTest : public QObject {
    Q_OBJECT

    testsupport::FreshUserDirs dirs;
    testsupport::DemoCopy demo;
    QTemporaryDir farDir{QDir::tempPath() + "/nvxrb_XXXXXX"};
    std::unique_ptr<peers::SocatPty> cable;
    std::unique_ptr<CNVXgui32App> app;
    std::unique_ptr<NvxDocTemplate> doc;
    QStringList shown;
    MessageBoxHandler oldHandler;

    CMainFrame* Frame() const { return doc->MainFrame(); }
    // The end of the engine's log, for a failure's message.
    QString LogTail() const {
        QFile f(demo.file(QStringLiteral("NORVALEX.DBG")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().right(4000)) : QString();
    }
    CNVXgui32View* View() const { return doc->View(); }

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok);
        QVERIFY(demo.ok);
        QVERIFY(farDir.isValid());
        cable = std::make_unique<peers::SocatPty>();
        QVERIFY2(cable->ok(), cable->report().c_str());
        ::setenv("NVX_COM1", cable->first().c_str(), 1);
        // The host port is COM1, eight bits without parity; entry 3, which
        // carries transfers, is a direct line to it (no modem to dial) for
        // the batch-file host ("A"), whose settlement file goes by transfer:
        // its module lets a kept line send at once and gives the line no
        // parity letter. The host time-out is the shipped 30 s: rb empties
        // its line just after it asks, so a block sent at once may be lost,
        // and rb asks again only after its own wait (10 s, 13 for block 1);
        // a time-out of 10 s ran out with that request on its way.
        QVERIFY(testsupport::ReplaceSettingsLine(
            demo.file("NORVALEX.SET"), 10,
            QStringLiteral(
                R"("COM1 N","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")")));
        QVERIFY(testsupport::ReplaceSettingsLine(
            demo.file("NORVALEX.SET"), 6,
            QStringLiteral(R"("TRANSFER","","9600","X","","9600","X","","0","","","0","","","","A","A","","","","","")")));
        QDir::setCurrent(demo.path());
        app = std::make_unique<CNVXgui32App>();
        doc = std::make_unique<NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        app->SetBundlePath(QStringLiteral(NVX_RESOURCE_BUNDLE));
        {
            testsupport::ModalCloser closer;
            QVERIFY(app->InitInstance("-X -E" + demo.path()));
        }
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return int(BoxOk);
        });
        QVERIFY(!Frame()->m_bTrainingMode);
        View()->m_nPaymentType = 0;
    }

    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        if (app) app->ExitInstance();
        doc.reset();
        app.reset();
        cable.reset();
        ::unsetenv("NVX_COM1");
    }

    void rbTakesTheFileSent() {
        QByteArray content;
        for (int i = 0; i < 2 * 256; ++i) content.append(char(i & 0xFF));
        // Whole blocks: block 0 names the file without its length, and rb
        // keeps the filling of a last block.
        for (int i = 0; i < 4 * 1024 + 512; ++i) content.append(char((i * 31 + i / 253) & 0xFF));
        const QString path = demo.file(QStringLiteral("SEND.BIN"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        // rb starts when the send dialog is there, so that its waits for
        // block 0 are not spent while a loaded machine opens the dialog.
        // Those waits are rb's own (ten seconds for each "C" it sends, 13
        // for block 1, five between blocks): its time-out option does not
        // govern them, so none is given.
        pid_t rb = -1;
        const auto stopRb = qScopeGuard([&rb] {
            if (rb > 0 && ::kill(rb, SIGKILL) == 0) ::waitpid(rb, nullptr, 0);
        });
        bool seen = false;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* d = qobject_cast<CYmodemSendDlg*>(modal);
                if (!d) {
                    if (auto* other = qobject_cast<QDialog*>(modal)) other->accept();
                    return;
                }
                seen = true;
                rb = peers::StartOnTty(cable->second(), {"rb", "-q", "-u"},
                                       farDir.path().toStdString());
                qobject_cast<QLineEdit*>(d->GetDlgItem(CYmodemSendDlg::IDC_FILE))->setText(path);
                qobject_cast<QLineEdit*>(d->GetDlgItem(CYmodemSendDlg::IDC_PHONE))
                    ->setText(QStringLiteral("5551234567"));
                qobject_cast<QAbstractButton*>(d->GetDlgItem(CYmodemSendDlg::IDC_OK))->click();
            });
            QVERIFY(Frame()->OnCommand(31795, 0));
        }
        QVERIFY(seen);
        QVERIFY(rb > 0);
        const QString panel = View()->m_pResponse->Text().trimmed();
        const QStringList sent = testsupport::EngineRequests(demo.file("NORVALEX.DBG"));
        QVERIFY2(sent.contains("\"TR\",\"" + path + "\",\"5551234567\""),
                 qPrintable(sent.join('\n')));
        // rb's exit and the file it wrote decide: rb flushes the line as it
        // leaves, so its very last acknowledgement may never reach the engine.
        // Its own exit is awaited; one still running after two minutes waits
        // for what never comes and is stopped (-1), so a transfer gone wrong
        // fails the test instead of hanging it.
        const int exit = peers::AwaitExit(rb, 120);
        rb = -1;
        QVERIFY2(exit == 0, qPrintable(QString::number(exit) + " / " + panel + "\n" + LogTail()));
        QFile got(farDir.filePath(QStringLiteral("SEND.BIN")));
        QVERIFY2(got.open(QIODevice::ReadOnly), qPrintable(panel));
        QCOMPARE(got.size(), content.size());
        QVERIFY(got.readAll() == content);
        // cmp, as a merchant would check it.
        QCOMPARE(QProcess::execute(QStringLiteral("cmp"), {path, got.fileName()}), 0);
        QVERIFY2(panel.startsWith(ResString(11403)), qPrintable(panel));
        Frame()->grab().save(testsupport::OutputFile("ymodem_send_line.png"));
    }
};

NVX_ENGINE_QTEST(YmodemLineTest);

#include "test_ymodem_line.moc"
