// Installment transmission on norvalex started with the real engine in
// training mode, on a day the test sets on the program's clock: the
// schedule file of the start directory is loaded into the view's list, the
// page sends the rows due today brand by brand as sales through the
// program's engine link, writes each approved payment into its row and the
// file at once, and stops at a host that never answered. Setup and the
// merchant switch wait for the run's end, and an approval whose plan is no
// longer in the schedule is said.
#include <QAbstractButton>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "addons/add_installments.h"
#include "addons/installment_file.h"
#include "addons/installment_schedule.h"
#include "addons/transmit_installments.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC.
constexpr int64_t kInstallmentRunTestWallSeconds = 1781524800;

QByteArray InstallmentRunReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The amounts of the sales among the requests, in the order sent.
QStringList SaleAmounts(const QStringList& requests) {
    QStringList amounts;
    for (const QString& r : requests)
        if (r.startsWith("\"C1\""))
            for (int i = 1; i < 12; ++i)
                if (GetQuotedField(r, i, false).contains(QLatin1String(".00")))
                    amounts.append(GetQuotedField(r, i, false));
    return amounts;
}

// The text of every file of the working copy whose name marks the training
// batch.
QString TrainingBatches(const QString& dir) {
    QString all;
    QDirIterator it(dir, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().toUpper().contains("TRAI")) continue;
        if (QFileInfo(path).suffix().toLower() == QLatin1String("ins")) continue;
        all += QString::fromLatin1(InstallmentRunReadAll(path));
    }
    return all;
}

QStringList StateRequests(const QStringList& requests) {
    QStringList out;
    for (const QString& r : requests)
        if (r.startsWith("\"UI\",\"59\"")) out.append(r);
    return out;
}

}  // namespace

class InstallmentRunTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kInstallmentRunTestWallSeconds};
    testsupport::StartedProgram program;
    QString schedulePath;

    CNVXgui32View* View() const { return program.view; }
    CTransmitInstallments* Page() const { return ViewTransmitInstallments(*program.view); }
    // Puts the fixture schedule in the start directory and has the view
    // load it, as it does when the forms are built.
    void LoadFixture(const QString& name) {
        const QString fixture = QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name;
        QFile::remove(schedulePath);
        QVERIFY(QFile::copy(fixture, schedulePath));
        QFile::setPermissions(schedulePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        OpenInstallmentSchedule(*View());
    }
    // Starts a run with start; the clerk's act runs once, the moment the
    // run has sent its first sale (window messages run while the sale waits
    // on the engine). Whether it ran.
    bool ClerkDuringTheRun(const std::function<void()>& act, const std::function<void()>& start) {
        bool tried = false;
        QTimer clerk;
        clerk.setInterval(0);
        QObject::connect(&clerk, &QTimer::timeout, [&] {
            if (tried || SaleAmounts(Page()->m_arrSent).isEmpty()) return;
            tried = true;
            act();
        });
        Page()->m_arrSent.clear();
        clerk.start();
        start();
        clerk.stop();
        return tried;
    }
    QStringList ListRow(int i) const {
        return ReadScheduleList(View()->m_listInstallments).value(i);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        QVERIFY(program.frame->m_bTrainingMode);
        QCOMPARE(program.app->m_nDateFormat, 0);
        // The demonstration starts with the debug option (switch X), under
        // which installments are refused; the clerk switches it off.
        QVERIFY(program.frame->m_bDebugMode);
        program.frame->m_bDebugMode = 0;
        schedulePath = program.demo.file("nxtraing.ins");
        QCOMPARE(ViewInstallmentSchedule(*View())->m_strInstallmentFile, schedulePath);
        // The demonstration's engine approves Visa and MasterCard sales in
        // training but does not yet confirm those two card types to the
        // card-type query at start, so the program would refuse them
        // before they reach the engine: the view's card table gets them as
        // that query's answer would give them.
        CardTypeTable* table = View()->GetBatchFileContext();
        QVERIFY(table);
        table->typeCodes += QStringLiteral("_00_01");
        table->letterByCode.insert(QStringLiteral("00"), QStringLiteral("V"));
        table->letterByCode.insert(QStringLiteral("01"), QStringLiteral("M"));
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // Rows due today go out brand by brand (Visa, then MasterCard, then
    // American Express); rows paid today, and accounts the card check
    // refuses, are not sent. Each approval counts one more payment
    // dated today, in the list and in the file; declines keep their row.
    void dueRowsSentInBrandOrder() {
        LoadFixture("schedule.ins");
        QCOMPARE(View()->m_listInstallments->topLevelItemCount(), 6);
        QCOMPARE(CardTypeLetter("5555555555554444"), QStringLiteral("M"));
        QCOMPARE(CardTypeLetter("4111111111111111"), QStringLiteral("V"));
        // The demonstration has no American Express entry: the card check
        // refuses the card like a bad check digit.
        QCOMPARE(CardTypeLetter("378282246310005"), QStringLiteral("X"));
        QCOMPARE(CardTypeLetter("5555555555554445"), QStringLiteral("X"));
        testsupport::RecordedBoxes boxes(BoxNo);
        const QString batchBefore = TrainingBatches(program.demo.path());
        Page()->m_arrSent.clear();
        Page()->show();
        auto* send =
            qobject_cast<QWidget*>(Page()->GetDlgItem(CTransmitInstallments::IDC_TRANSMIT));
        QVERIFY(send);
        QTest::mouseClick(send, Qt::LeftButton);
        const QStringList sent = Page()->m_arrSent;
        QCOMPARE(SaleAmounts(sent), (QStringList{"15.00", "12.00", "16.00"}));
        // The installment indicator: asked, set, and put back as it was.
        const QStringList state = StateRequests(sent);
        QCOMPARE(state.size(), 3);
        QCOMPARE(state[0], QStringLiteral("\"UI\",\"59\",\"\""));
        QCOMPARE(state[1], QStringLiteral("\"UI\",\"59\",\"Y\""));
        QCOMPARE(state[2], "\"UI\",\"59\",\"" + QString(Page()->m_chInstallmentState) + "\"");
        QVERIFY(Page()->m_chInstallmentState != 'Y');
        // No sale carries a track.
        for (const QString& r : sent) QVERIFY2(!r.contains('='), qPrintable(r));

        // The Visa and MasterCard rows were approved by the engine, and its
        // training batch holds them; the American Express row was not sent.
        const QString batch = TrainingBatches(program.demo.path()).mid(batchBefore.size());
        for (const char* amount : {"15.00", "12.00", "16.00"})
            QVERIFY2(batch.contains(amount), amount);
        QVERIFY(!batch.contains("11.00"));
        QCOMPARE(ListRow(1)[10], QStringLiteral("1"));
        QCOMPARE(ListRow(1)[11], QStringLiteral("06-15-2026"));
        QCOMPARE(ListRow(5)[10], QStringLiteral("2"));
        QCOMPARE(ListRow(5)[11], QStringLiteral("06-15-2026"));
        QCOMPARE(ListRow(4)[10], QStringLiteral("1"));
        QCOMPARE(ListRow(3)[10], QStringLiteral("0"));
        QCOMPARE(ListRow(3)[11], QStringLiteral("0-0-0"));
        QCOMPARE(ListRow(0)[10], QStringLiteral("0"));
        QCOMPARE(ListRow(0)[11], QStringLiteral("0-0-0"));
        QCOMPARE(ListRow(2)[11], QStringLiteral("06-15-2026"));  // paid before the run
        QCOMPARE(ListRow(2)[10], QStringLiteral("4"));
        // Address and ZIP keep their list columns.
        QCOMPARE(ListRow(1)[5], QStringLiteral("2 High Street"));
        QCOMPARE(ListRow(1)[6], QStringLiteral("54321"));

        // The file holds the same rows, the card data scrambled.
        const QByteArray file = InstallmentRunReadAll(schedulePath);
        QVERIFY(!file.contains("5555555555554444"));
        QCOMPARE(LoadInstallmentRows(file, 0), ReadScheduleList(View()->m_listInstallments));

        QCOMPARE(Page()->m_nApproved, 3);
        QCOMPARE(Page()->m_nNotSent, 1);  // the row paid today
        QCOMPARE(Page()->m_nProcessed, 4);
        QCOMPARE(Page()->m_strStatus, ResFormat(11503, 3, 3));
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));

        // A second run the same day sends nothing: every row it may send
        // was paid today.
        Page()->m_arrSent.clear();
        Page()->OnTransmit();
        QCOMPARE(SaleAmounts(Page()->m_arrSent), QStringList{});
    }

    // While the run waits on its first sale the clerk goes to the plans and
    // deletes the first one: the schedule is held for the run (its tabs,
    // its list and its panel take nothing), so every plan due gets its own
    // payment and no plan is lost or written twice.
    void scheduleHeldDuringTheRun() {
        LoadFixture("schedule-held.ins");
        const QList<QStringList> before = ReadScheduleList(View()->m_listInstallments);
        QCOMPARE(before.size(), 3);
        View()->SelectPaymentType(CNVXgui32View::kInstallments);
        CTabCtrl* tabs = View()->m_tabInstallments;
        QVERIFY(tabs && tabs->isVisible());
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QTRY_VERIFY(Page()->isVisible());
        CAddInstallments* panel = ViewInstallmentPanel(*View());
        QTreeWidget* list = View()->m_listInstallments;
        bool heldWhileTried = false;
        testsupport::RecordedBoxes boxes(BoxYes);
        const bool tried = ClerkDuringTheRun(
            [&] {
                heldWhileTried = !tabs->isEnabled() && !list->isEnabled() && !panel->isEnabled();
                // The Plans tab, the first plan, Delete.
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
                const QRect first = list->visualItemRect(list->topLevelItem(0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  QPoint(first.left() + 10, first.center().y()));
                if (auto* del = qobject_cast<QAbstractButton*>(
                        panel->GetDlgItem(CAddInstallments::IDC_DELETE)))
                    QTest::mouseClick(del, Qt::LeftButton);
            },
            [&] {
                QTest::mouseClick(Page()->GetDlgItem(CTransmitInstallments::IDC_TRANSMIT),
                                  Qt::LeftButton);
            });
        QVERIFY(tried);
        // Every plan still there, each with its one payment of today.
        const QList<QStringList> after = ReadScheduleList(list);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i][2], before[i][2]);
            QCOMPARE(after[i][4], before[i][4]);
            QCOMPARE(after[i][10], QStringLiteral("1"));
            QCOMPARE(after[i][11], QStringLiteral("06-15-2026"));
        }
        QCOMPARE(LoadInstallmentRows(InstallmentRunReadAll(schedulePath), 0), after);
        QCOMPARE(SaleAmounts(Page()->m_arrSent), (QStringList{"21.00", "23.00", "22.00"}));
        QVERIFY(heldWhileTried);
        // The run over, the schedule takes the clerk's changes again.
        QVERIFY(tabs->isEnabled() && list->isEnabled() && panel->isEnabled());
        View()->SelectPaymentType(CNVXgui32View::kCredit);
    }

    // While the run waits on its first sale the clerk chooses Setup and then
    // Switch Merchant (both read the schedule again when they change the
    // merchant): they wait for the run's end, the sheet never opens, and
    // every plan due gets its payment, in the list and in the file.
    void setupHeldDuringTheRun() {
        LoadFixture("schedule-held.ins");
        const QList<QStringList> before = ReadScheduleList(View()->m_listInstallments);
        CMainFrame* frame = program.frame;
        QAction* setup = frame->FindMenuItem(31907);
        QVERIFY(setup);
        frame->UpdateCommandUI();
        QVERIFY(setup->isEnabled());
        QStringList opened;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            opened.append(QString::fromLatin1(modal->metaObject()->className()));
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        });
        bool heldWhileTried = false;
        testsupport::RecordedBoxes boxes(BoxYes);
        const bool tried = ClerkDuringTheRun(
            [&] {
                heldWhileTried = !setup->isEnabled();
                setup->trigger();
                frame->OnCommand(31907, 0);
                frame->OnCommand(31796, 0);
            },
            [&] { Page()->OnTransmit(); });
        QVERIFY(tried);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(", ")));
        QVERIFY(heldWhileTried);
        const QList<QStringList> after = ReadScheduleList(View()->m_listInstallments);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i][2], before[i][2]);
            QCOMPARE(after[i][10], QStringLiteral("1"));
            QCOMPARE(after[i][11], QStringLiteral("06-15-2026"));
        }
        QCOMPARE(LoadInstallmentRows(InstallmentRunReadAll(schedulePath), 0), after);
        QVERIFY(Page()->m_arrUnrecorded.isEmpty());
        // The run over, Setup is there again.
        frame->UpdateCommandUI();
        QVERIFY(setup->isEnabled());
    }

    // The schedule is read again while a sale is with the host, and the
    // plan charged is no longer in it: the approval is not dropped without
    // a word; the clerk is told the card, the amount and the plan.
    void anApprovalWithoutItsPlanIsSaid() {
        LoadFixture("schedule-held.ins");
        QTreeWidget* list = View()->m_listInstallments;
        QString gone;
        Page()->SetEngineLink([&](const QString& request, QString& answer, int room) {
            if (request.startsWith("\"C1\"") && gone.isEmpty()) {
                gone = Page()->m_strCurrentRow;
                QList<QStringList> kept;
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    if (ScheduleRowLine(list, i) != gone)
                        kept.append(ReadScheduleList(list).value(i));
                FillScheduleList(list, kept);
            }
            return NvxApp()->ProcessRequest(request, answer, room, false, false, false);
        });
        testsupport::RecordedBoxes boxes(BoxYes);
        Page()->m_arrSent.clear();
        Page()->OnTransmit();
        Page()->SetEngineLink([](const QString& request, QString& answer, int room) {
            return NvxApp()->ProcessRequest(request, answer, room, false, false, false);
        });
        QVERIFY(!gone.isEmpty());
        const QString told =
            ResFormat(15876, ShownScheduleAccount(GetQuotedField(gone, 2, false)),
                      GetQuotedField(gone, 4, false), GetQuotedField(gone, 1, false));
        QVERIFY2(boxes.Texts().contains(told), qPrintable(boxes.Texts().join(" | ")));
        QCOMPARE(Page()->m_arrUnrecorded, QStringList{told});
        QVERIFY(!told.contains(GetQuotedField(gone, 2, false)));
        // The plans still in the list got their payments.
        for (const QStringList& row : ReadScheduleList(list))
            QCOMPARE(row[10], QStringLiteral("1"));
    }

    // A host that never answered stops the run at that row: the payment
    // approved before it is in the file, the rest keep their values, the
    // clerk is told, and the indicator is put back.
    void timeOutStopsTheRun() {
        LoadFixture("schedule-timeout.ins");
        QCOMPARE(View()->m_listInstallments->topLevelItemCount(), 3);
        const QByteArray before = InstallmentRunReadAll(schedulePath);
        int sales = 0;
        Page()->SetEngineLink([&sales](const QString& request, QString& answer, int room) {
            if (request.startsWith("\"C1\"") && ++sales == 2) {
                answer = QStringLiteral("NHOST TIME OUT");
                return 0;
            }
            return NvxApp()->ProcessRequest(request, answer, room, false, false, false);
        });
        testsupport::RecordedBoxes boxes(BoxYes);
        Page()->m_arrSent.clear();
        Page()->OnTransmit();
        Page()->SetEngineLink([](const QString& request, QString& answer, int room) {
            return NvxApp()->ProcessRequest(request, answer, room, false, false, false);
        });

        QCOMPARE(SaleAmounts(Page()->m_arrSent), (QStringList{"21.00", "22.00"}));
        QCOMPARE(boxes.Texts(), QStringList{ResString(14733)});
        QCOMPARE(StateRequests(Page()->m_arrSent).size(), 3);
        QCOMPARE(Page()->m_strStatus, ResFormat(11503, 2, 1));
        const QList<QStringList> stored =
            LoadInstallmentRows(InstallmentRunReadAll(schedulePath), 0);
        const QList<QStringList> original = LoadInstallmentRows(before, 0);
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0][10], QStringLiteral("1"));
        QCOMPARE(stored[0][11], QStringLiteral("06-15-2026"));
        QCOMPARE(stored[1], original[1]);
        QCOMPARE(stored[2], original[2]);
    }

    // Debug mode refuses a run before anything is sent.
    void refusedInDebugMode() {
        testsupport::RecordedBoxes boxes;
        program.frame->m_bDebugMode = 1;
        Page()->m_arrSent.clear();
        Page()->OnTransmit();
        program.frame->m_bDebugMode = 0;
        QCOMPARE(boxes.Texts(), QStringList{ResString(11502)});
        QVERIFY(Page()->m_arrSent.isEmpty());
    }
};
NVX_ENGINE_QTEST(InstallmentRunTest);

#include "test_installment_run.moc"
