// The program writes in the working, start and data directories, where
// others may write too: a link planted under the name of a file the window
// writes is refused, never followed, and the file it points at stays as it
// was (or, for a link that points at nothing, is not made). Each place, on
// the started program (a fresh demonstration copy in training, its engine
// started by a real "I1"), with the action that writes there: the debug
// file, the receipt printed to a file, the customer and country files, the
// customer list saved, the offline group's copy put back, the merchant
// listing and the installment schedule. (The inquiry's answer, which needs
// a host that answers it, is tried in FrameRequestsTest; the export and the
// import log in ExchangeGuardTest.)
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "addons/customer_list.h"
#include "app/control_ids.h"
#include "app/debug_file.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "dialogs/about_box.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kLinkWallSeconds = 1781524800;

QByteArray LinkReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool LinkWrite(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class LinkRefusalTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kLinkWallSeconds};
    testsupport::StartedProgram program;
    QTemporaryDir victims{QDir::tempPath() + "/nvxvictim_XXXXXX"};

    CNVXgui32View* View() const { return program.view; }
    QString DataDir() const { return View()->GetBatchFileContext()->dataDirectory; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }

  private slots:
    void initTestCase() {
        QVERIFY(victims.isValid());
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        testsupport::ShowEntryPage(program);
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    void linksAreRefused() {
        struct Place {
            const char* what;
            // The name the link is planted under.
            std::function<QString()> name;
            // Whether the link points at a file that exists (else at a name
            // nothing stands under, which must stay so).
            bool existing;
            // What the clerk (or the program) does that writes there.
            std::function<void()> act;
        };
        CMainFrame* frame = program.frame;
        const Place places[] = {
            {"the debug file", [&] { return program.demo.file(QLatin1String(kDebugFileName)); },
             true,
             [&] {
                 // Where the start puts it with the program's debug switch.
                 GetNVXDebugFile()->SetPath(program.demo.file(QLatin1String(kDebugFileName)));
                 LogProgramEvent(QStringLiteral("a fault worked around"));
                 GetNVXDebugFile()->ClearPath();
             }},
            {"the receipt printed to a file",
             [&] { return program.demo.file(QStringLiteral("receipt.pdf")); }, true,
             [&] {
                 frame->m_strReceiptDriver = QStringLiteral("PDF");
                 frame->m_strReceiptDevice = QStringLiteral("A4");
                 frame->m_strReceiptPort = program.demo.file(QStringLiteral("receipt.pdf"));
                 View()->m_nReceiptCopies = 1;
                 testsupport::ShowEntryPage(program);
                 View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
                 Type("ACT", QStringLiteral("4111111111111111"));
                 Type("EXP", QStringLiteral("12/30"));
                 Type("AMT", QStringLiteral("12.00"));
                 // The receipt that could not be printed is said; no retry.
                 testsupport::RecordedBoxes boxes(BoxCancel);
                 QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
                 QVERIFY2(View()->m_strLastAnswer.startsWith('Y'),
                          qPrintable(View()->m_strLastAnswer));
                 View()->m_nReceiptCopies = 0;
                 View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
             }},
            {"the customer file", [&] { return DataDir() + QStringLiteral("customer.txt"); }, false,
             [&] {
                 View()->m_strCustomerFile.clear();
                 View()->OpenCustomerFile();
                 View()->CloseCustomerFile();
             }},
            {"the country file",
             [&] { return frame->m_strStartDir + QStringLiteral("/CountryC.txt"); }, false,
             [&] {
                 View()->m_strCountryFile.clear();
                 View()->OpenCountryFile();
                 View()->CloseCountryFile();
             }},
            {"the customer list saved",
             [&] { return DataDir() + QStringLiteral("customer.txt.new"); }, true,
             [&] {
                 QFile::remove(DataDir() + QStringLiteral("customer.txt"));
                 QVERIFY(LinkWrite(
                     DataDir() + QStringLiteral("customer.txt"),
                     "\"ANN "
                     "LEE\",\"\",\"12/"
                     "30\",\"\",\"\",\"\",\"\",\"\",\"62701\",\"\",\"\",\"\",\"\",\"\"\r\n"));
                 // Customers > List: the customer deleted, Done, saved.
                 testsupport::ModalCloser closer([](QWidget* modal) {
                     auto* list = qobject_cast<CCustomerdb*>(modal);
                     if (!list) {
                         if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                         return;
                     }
                     auto* rows = list->findChild<QTreeWidget*>();
                     if (rows && rows->topLevelItemCount() > 0) {
                         rows->topLevelItem(0)->setSelected(true);
                         qobject_cast<QAbstractButton*>(list->GetDlgItem(CCustomerdb::kDelete))
                             ->click();
                     }
                     qobject_cast<QAbstractButton*>(list->GetDlgItem(CCustomerdb::kDone))->click();
                 });
                 testsupport::RecordedBoxes boxes(BoxYes);
                 QVERIFY(frame->OnCommand(31804, 0));
             }},
            {"the offline group's copy put back",
             [&] { return DataDir() + QStringLiteral("NORTRAI.BXX"); }, true,
             [&] {
                 const QString group = DataDir() + QStringLiteral("NORTRAI.INB");
                 QVERIFY(LinkWrite(group, QByteArray()));
                 testsupport::RecordedBoxes boxes(BoxOk);
                 QVERIFY(frame->OnCommand(31862, 0));
                 // Nothing was taken through the link.
                 QCOMPARE(LinkReadAll(group), QByteArray());
             }},
            {"the merchant listing", [&] { return DataDir() + QStringLiteral("NVXCONFG.TXT"); },
             true,
             [&] {
                 bool listed = false;
                 testsupport::ModalCloser closer([&](QWidget* modal) {
                     if (auto* about = qobject_cast<CAboutDlg*>(modal)) {
                         if (listed) {
                             about->reject();
                             return;
                         }
                         qobject_cast<QAbstractButton*>(
                             FindControl(about, CAboutDlg::kConfiguration))
                             ->click();
                         return;
                     }
                     listed = true;
                     if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                 });
                 QVERIFY(frame->OnCommand(57664, 0));
                 QVERIFY(listed);
             }},
            {"the installment schedule",
             [&] { return program.demo.file(QStringLiteral("nxtraing.ins")); }, false,
             [&] {
                 testsupport::RecordedBoxes boxes(BoxOk);
                 OpenInstallmentSchedule(*View());
                 ResetInstallmentPanel(*View(), false);
             }},
        };
        int n = 0;
        for (const Place& p : places) {
            const QString name = p.name();
            const QString victim = victims.filePath(QStringLiteral("victim-%1").arg(++n));
            const QByteArray before = "\"the file a link points at\"\r\n";
            if (p.existing) QVERIFY(LinkWrite(victim, before));
            QFile::remove(name);
            QVERIFY2(QFile::link(victim, name), p.what);
            {
                // A file that could not be written is said: the boxes are
                // answered as they come.
                testsupport::RecordedBoxes boxes(BoxOk);
                p.act();
            }
            QVERIFY2(p.existing ? LinkReadAll(victim) == before : !QFileInfo::exists(victim),
                     qPrintable(QString::fromLatin1(p.what) + ": " +
                                QString::fromLatin1(LinkReadAll(victim))));
            QFile::remove(name);
        }
    }
};

NVX_ENGINE_QTEST(LinkRefusalTest);
#include "test_link_refusal.moc"
