// The main frame's engine requests on the started program: a fresh
// demonstration copy whose engine a real "I1" started, the real engine
// answering. Each class runs in a process of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>
#include <atomic>
#include <memory>
#include <thread>

#include "app/message_box.h"
#include "app/resources.h"
#include "batchfile/batch_door.h"
#include "dialogs/batch_dialogs.h"
#include "forms/response_window.h"
#include "mainwnd/bars.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "support/gui_test_support.h"
#include "support/lock_holder.h"
#include "support/qtest_main.h"

using namespace nvx;
using testsupport::EngineRequests;

namespace {

qint64 LocalSeconds(int day, int hour, int minute, int second) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}

// Clicks a button of the template dialog that opened modally.
void Click(QWidget* modal, int id) {
    auto* dialog = qobject_cast<NXDialog*>(modal);
    QVERIFY(dialog);
    auto* button = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(id));
    QVERIFY(button);
    button->click();
}

// Whether a card server's stand-in runs on a spool directory now.
std::atomic<bool> gSpoolServing{false};

// A set clock that goes on as the program sleeps on it, faster than real
// time while no stand-in runs (the training pause passes at once), at the
// wall's pace while one does: the program's waits for the stand-in's steps
// last as long as their limits say, however quickly the machine gets there.
class SteppingClock : public platform::ManualClock {
  public:
    using ManualClock::ManualClock;
    void SleepMs(int64_t ms) override {
        const int64_t real = gSpoolServing.load() || ms < 10 ? ms : 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(real));
        Advance(ms);
    }
};

QString PanelText(CNVXgui32View* view) { return view->m_pResponse->Text(); }

// The card server's stand-in on the spool directory for the station,
// answering each request code with its reply ("BT=Y2 SENT"), every request
// recorded in record.txt; once: it ends after one request.
void StartSpoolServer(QProcess& server, const QString& spool, int station,
                      const QStringList& replies, bool once = false) {
    const QString name = QStringLiteral("NVXR%1").arg(station, 3, 10, QChar('0'));
    QStringList args{QStringLiteral("--spool"),  spool,
                     QStringLiteral("--request"), name + QStringLiteral(".REQ"),
                     QStringLiteral("--answer"),  name + QStringLiteral(".ANS"),
                     QStringLiteral("--end"),     ResString(12129),
                     QStringLiteral("--record"),  spool + QStringLiteral("/record.txt")};
    if (once) args.append(QStringLiteral("--once"));
    for (const QString& reply : replies) args << QStringLiteral("--reply") << reply;
    gSpoolServing = true;
    QObject::connect(&server, &QProcess::finished, [] { gSpoolServing = false; });
    QObject::connect(&server, &QObject::destroyed, [] { gSpoolServing = false; });
    server.start(QStringLiteral(NVX_SPOOL_PEER), args);
}

}  // namespace

// What the sender shows and returns for the engine's answers: real
// requests the demonstration's engine answers.
class FrameRequestsTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    SteppingClock clock{LocalSeconds(2, 9, 30, 0)};

  private slots:
    void initTestCase() {
        // Half past the hour: the housekeeping ticks send no hourly request.
        platform::SetClock(&clock);
        QVERIFY(program.Start());
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // A settlement the engine refuses keeps the engine's verdict in the
    // panel: never the text of a sent settlement.
    void settlementRefused() {
        CMainFrame* frame = program.frame;
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        testsupport::ModalCloser closer([](QWidget* modal) {
            if (qobject_cast<CSettlementDlg*>(modal))
                Click(modal, 10016);
            else if (auto* d = qobject_cast<QDialog*>(modal))
                d->accept();
        });
        QVERIFY(frame->OnCommand(31860, 0));
        const QStringList sent = EngineRequests(program.Log()).mid(before);
        QVERIFY2(sent.contains(QStringLiteral("\"ST\"")), qPrintable(sent.join('|')));
        const QString answer = program.app->m_strLastAnswer.trimmed();
        QVERIFY2(answer.startsWith('N'), qPrintable(answer));
        QCOMPARE(PanelText(program.view), ResString(11367) + ResString(11383) + " : " + answer.mid(1));
        QVERIFY(!PanelText(program.view).contains(ResString(11926)));
    }

    // Settlement's dialog stands over the program's window, wherever the
    // window is on the screen.
    void settlementOverTheWindow() {
        CMainFrame* frame = program.frame;
        const QRect before = frame->geometry();
        frame->showNormal();
        frame->setGeometry(QRect(20, 40, 420, 330));
        QRect shown;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (qobject_cast<CSettlementDlg*>(modal)) shown = modal->frameGeometry();
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
            });
            QVERIFY(frame->OnCommand(31860, 0));
        }
        QVERIFY(!shown.isNull());
        const QPoint offset = shown.center() - frame->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 40,
                 qPrintable(QStringLiteral("dialog %1,%2 %3x%4, window %5,%6 %7x%8")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(frame->frameGeometry().x())
                                .arg(frame->frameGeometry().y())
                                .arg(frame->frameGeometry().width())
                                .arg(frame->frameGeometry().height())));
        frame->setGeometry(before);
    }

    // The sender's verdicts for the engine's kinds of answer.
    void senderVerdicts() {
        CMainFrame* frame = program.frame;
        struct Case {
            const char* request;
            bool quiet;
        };
        const Case cases[] = {
            {R"("UI","0")", false},   // the engine's version: "Y" and text
            {R"("ST")", false},       // refused: "N" and text
            {R"("ST")", true},        // refused, but quiet: taken
            {R"("ZZ","1")", false},   // a code the engine does not know
        };
        for (const Case& c : cases) {
            frame->SetStatusText(QStringLiteral("before"));
            QString rest = QStringLiteral("untouched");
            const int result =
                frame->SendEngineRequest(QString::fromLatin1(c.request), QStringLiteral("T"), c.quiet, &rest);
            const QString answer = program.app->m_strLastAnswer.trimmed();
            const QString label = QString::fromLatin1(c.request) + (c.quiet ? " quiet" : "") + " -> " + answer;
            QVERIFY2(!answer.isEmpty(), qPrintable(label));
            if (c.quiet) {
                // The engine's own status texts may show; the verdict does not.
                QVERIFY2(result == 1, qPrintable(label));
                QVERIFY2(!PanelText(program.view).startsWith('T'), qPrintable(PanelText(program.view)));
                QCOMPARE(rest, QStringLiteral("untouched"));
            } else if (answer.startsWith('Y') || answer.startsWith('Q')) {
                QVERIFY2(result == 1, qPrintable(label));
                QCOMPARE(rest, answer.mid(1));
                QCOMPARE(PanelText(program.view),
                         "T" + ResString(11382) + (answer == "Y" ? QString() : " : " + answer.mid(1)));
            } else {
                QVERIFY2(result == 0, qPrintable(label));
                QCOMPARE(rest, QStringLiteral("untouched"));
                QCOMPARE(PanelText(program.view),
                         "T" + ResString(11383) + " : " + (answer.startsWith('N') ? answer.mid(1) : answer));
            }
        }
    }

    // Batch transmissions answered by the card server in remote mode (the
    // demonstration's engine has no batch transmission): the box and the
    // panel for each kind of answer, and the request the server was given.
    void transmissions() {
        CMainFrame* frame = program.frame;
        QTemporaryDir spool;
        QVERIFY(spool.isValid());
        frame->m_strSpoolDir = spool.path();
        frame->m_nRemoteStation = 3;
        program.view->m_chCreditProcessor = 'A';
        struct Case {
            const char* answer;
            QStringList boxes;
            bool batchLine;  // the panel gets the "transmitted" line
        };
        const Case cases[] = {
            {"YCS", {QStringLiteral("No Transactions To Process")}, false},
            {"YLETE", {QStringLiteral("No Transactions To Process")}, false},
            {"Y3 SENT", {ResString(14738) + ResString(14739)}, true},
            {"NCOM FAILURE", {ResString(14737)}, false},
            {"NHOST DOWN", {ResString(14738) + ResString(14739)}, false},
        };
        for (const Case& c : cases) {
            QProcess server;
            StartSpoolServer(server, spool.path(), 3, {QStringLiteral("BT=") + c.answer}, true);
            QVERIFY(server.waitForStarted());
            QFile::remove(spool.filePath(QStringLiteral("record.txt")));
            frame->m_bRemoteMode = 1;
            testsupport::ModalCloser closer([](QWidget* modal) {
                if (qobject_cast<CTransmitDlg*>(modal))
                    Click(modal, 10012);
                else if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
            });
            testsupport::RecordedBoxes boxes;
            QVERIFY(frame->OnCommand(31798, 0));
            frame->m_bRemoteMode = 0;
            QVERIFY(server.waitForFinished(60000));
            QFile record(spool.filePath(QStringLiteral("record.txt")));
            QVERIFY(record.open(QIODevice::ReadOnly));
            QVERIFY(record.readAll().contains(R"("BT","P")"));
            QVERIFY2(boxes.Texts() == c.boxes, qPrintable(boxes.Texts().join('|') + " / " + PanelText(program.view)));
            QCOMPARE(PanelText(program.view).contains(ResString(14662)), c.batchLine);
        }
    }

    // In training the Offline Group command puts back the engine's copy of
    // the offline file (both named in capitals, as the engine writes them)
    // when the file itself is empty; the transmission is then declined. The
    // copy goes back through the batch door: an offline sale the engine
    // stored while the clerk read the question is never written over (it
    // goes as the group), and while a writer stopped inside its change holds
    // the file's lock past the wait nothing is put back.
    void offlineGroupRestoredInTraining() {
        CMainFrame* frame = program.frame;
        CardTypeTable* context = program.view->GetBatchFileContext();
        QVERIFY(context);
        QDir dir(context->dataDirectory);
        const QString file = dir.filePath(QStringLiteral("NORTRAI.INB"));
        const QString copy = dir.filePath(QStringLiteral("NORTRAI.BXX"));
        const QByteArray kept = "\"C1\",\"************1111\",\"4912\",\"75.00\"\r\n";
        const QByteArray storedMeanwhile = "\"C1\",\"************4444\",\"4912\",\"12.00\"\r\n";
        enum class Meanwhile { Nothing, OfflineSaleStored, LockHeld };
        const struct {
            const char* what;
            Meanwhile meanwhile;
            QByteArray after;
            QStringList texts;
        } cases[] = {
            {"put back", Meanwhile::Nothing, kept,
             {ResString(14614), ResString(14742), ResFormat(14507, OwnString(10))}},
            {"an offline sale stored meanwhile", Meanwhile::OfflineSaleStored, storedMeanwhile,
             {ResString(14614), ResFormat(14507, OwnString(10))}},
            {"the file's lock held past the wait", Meanwhile::LockHeld, QByteArray(),
             {ResString(14614)}},
        };
        for (const auto& c : cases) {
            QFile empty(file);
            QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
            empty.close();
            QFile backup(copy);
            QVERIFY(backup.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(backup.write(kept) == kept.size());
            backup.close();
            frame->m_bTrainingMode = 1;
            std::unique_ptr<testsupport::LockHolder> holder;
            if (c.meanwhile == Meanwhile::LockHeld) {
                batchfile::SetLockWaitMs(300);
                holder = std::make_unique<testsupport::LockHolder>(
                    file + QStringLiteral(".LCK"), testsupport::LockHolder::BatchLock);
                QVERIFY(holder->held);
            }
            QStringList texts;
            {
                testsupport::ModalCloser closer([&](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    if (!box) {
                        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                        return;
                    }
                    // The engine stores an offline sale while the clerk
                    // reads the question.
                    if (c.meanwhile == Meanwhile::OfflineSaleStored &&
                        box->text() == ResString(14614)) {
                        QFile group(file);
                        QVERIFY(group.open(QIODevice::Append));
                        group.write(storedMeanwhile);
                    }
                    // OK to the restore's two questions; no transmission.
                    QAbstractButton* answer = box->button(QMessageBox::Ok);
                    if (!answer) answer = box->button(QMessageBox::No);
                    QVERIFY(answer);
                    answer->click();
                });
                QVERIFY(frame->OnCommand(31862, 0));
                texts = closer.MessageTexts();
            }
            holder.reset();
            batchfile::SetLockWaitMs(0);
            QVERIFY2(texts == c.texts, qPrintable(QLatin1String(c.what) + ": " + texts.join('|')));
            QFile restored(file);
            QVERIFY(restored.open(QIODevice::ReadOnly));
            QVERIFY2(restored.readAll() == c.after, c.what);
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nortrai.inb"))));
            for (const QString& name : dir.entryList({QStringLiteral("NORTRAI.INB.*")}, QDir::Files))
                QVERIFY2(name == QLatin1String("NORTRAI.INB.LCK"), qPrintable(name));
            QFile::remove(copy);
            QFile::remove(file);
        }
    }

    // The totals inquiry the card server answers: its answer goes into
    // inquiry.txt of the start directory, which is then shown; a link
    // planted under that name is refused (the clerk is told, nothing is
    // shown) and the file it points at stays as it was.
    void inquiryNeverWrittenThroughALink() {
        CMainFrame* frame = program.frame;
        QTemporaryDir spool;
        QTemporaryDir elsewhere;
        QVERIFY(spool.isValid() && elsewhere.isValid());
        frame->m_strSpoolDir = spool.path();
        frame->m_nRemoteStation = 5;
        QProcess server;
        StartSpoolServer(server, spool.path(), 5, {QStringLiteral("Ct=YTOTALS 2 24.00")});
        QVERIFY(server.waitForStarted());
        frame->m_bRemoteMode = 1;
        // The totals of a credit processor that asks them without a value.
        program.view->m_nPaymentType = CNVXgui32View::kCredit;
        const char processor = program.view->m_chCreditProcessor;
        program.view->m_chCreditProcessor = 'a';
        QStringList opened;
        frame->m_openInquiryFile = [&opened](const QString& path) {
            opened.append(path);
            return true;
        };
        const QString inquiry = frame->m_strStartDir + QStringLiteral("/inquiry.txt");
        const QString victim = elsewhere.filePath(QStringLiteral("kept.txt"));
        const QByteArray kept = "\"the file a link points at\"\r\n";
        auto ask = [&](QStringList& told) {
            testsupport::RecordedBoxes boxes(BoxOk);
            QVERIFY(frame->OnCommand(31866, 0));
            told = boxes.Texts();
        };
        const struct {
            const char* what;
            bool link;
        } cases[] = {{"a file of its own", false}, {"a link planted under its name", true}};
        for (const auto& c : cases) {
            QFile::remove(inquiry);
            opened.clear();
            if (c.link) {
                QFile f(victim);
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kept) == kept.size());
                f.close();
                QVERIFY(QFile::link(victim, inquiry));
            }
            QStringList told;
            ask(told);
            if (!c.link) {
                QVERIFY2(opened == QStringList{inquiry},
                         qPrintable(told.join(" | ") + " / " + PanelText(program.view)));
                QFile written(inquiry);
                QVERIFY(written.open(QIODevice::ReadOnly));
                QVERIFY2(written.readAll().contains("TOTALS 2 24.00"), c.what);
                continue;
            }
            QVERIFY2(told.contains(ResFormat(14716, inquiry)), qPrintable(told.join(" | ")));
            QVERIFY(opened.isEmpty());
            QFile f(victim);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), kept);
        }
        QFile::remove(inquiry);
        frame->m_bRemoteMode = 0;
        frame->m_openInquiryFile = nullptr;
        program.view->m_chCreditProcessor = processor;
        server.terminate();
        QVERIFY(server.waitForFinished(60000));
    }

    // Two transmitted offline groups start the follow-up reminder once; two
    // follow-ups stop it. Each goes to the card server as its code alone.
    void followUpReminder() {
        CMainFrame* frame = program.frame;
        QTemporaryDir spool;
        QVERIFY(spool.isValid());
        frame->m_strSpoolDir = spool.path();
        frame->m_nRemoteStation = 4;
        QProcess server;
        StartSpoolServer(server, spool.path(), 4,
                         {QStringLiteral("BT=Y2 SENT"), ResString(11311) + QStringLiteral("=YDONE")});
        QVERIFY(server.waitForStarted());
        frame->m_bRemoteMode = 1;
        testsupport::RecordedBoxes boxes(BoxYes);
        const struct {
            int command;
            int reminders;
            bool timer;
        } steps[] = {{31862, 1, true}, {31862, 2, true}, {31863, 1, true}, {31863, 0, false}};
        for (const auto& step : steps) {
            QVERIFY(frame->OnCommand(step.command, 0));
            QCOMPARE(frame->m_nTransmitReminders, step.reminders);
            QCOMPARE(frame->FollowUpTimerRunning(), step.timer);
        }
        frame->m_bRemoteMode = 0;
        server.terminate();
        QVERIFY(server.waitForFinished(60000));
        QFile record(spool.filePath(QStringLiteral("record.txt")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray sent = record.readAll();
        QCOMPARE(sent.count("\"BT\"\"END\""), 2);
        QCOMPARE(sent.count("\"" + ResString(11311).toLatin1() + "\"\"END\""), 2);
    }
};

// The hourly request: at start in minute 0, then once per clock hour, in
// minutes 0 and 1 only.
class FrameHourlyTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    platform::ManualClock clock{LocalSeconds(2, 9, 0, 20)};

    int HourlyRequests() {
        return static_cast<int>(
            EngineRequests(program.Log()).count(QStringLiteral(R"("M0","","")")));
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    void atStartInMinuteZero() {
        QTRY_VERIFY2(HourlyRequests() == 1, qPrintable(EngineRequests(program.Log()).join('|').right(600)));
    }

    void oncePerClockHour() {
        struct Step {
            int day, hour, minute, second;
            int expected;
        };
        const Step steps[] = {
            {2, 9, 0, 50, 1},   // the same minute
            {2, 9, 1, 30, 1},   // minute 1 of the same hour
            {2, 9, 30, 0, 1},   // not in minutes 0 and 1
            {2, 9, 59, 59, 1},
            {2, 10, 0, 5, 2},   // the next hour
            {2, 10, 1, 59, 2},
            {2, 10, 2, 0, 2},
            {2, 11, 1, 0, 3},   // minute 1 of the hour after
            {2, 12, 0, 0, 4},
        };
        for (const Step& s : steps) {
            clock.SetWall(LocalSeconds(s.day, s.hour, s.minute, s.second));
            program.frame->OnTimer(CMainFrame::kTimerHousekeeping);
            QCoreApplication::processEvents();
            QCOMPARE(HourlyRequests(), s.expected);
        }
    }

    // After the check the list shows the batch as it stands and the
    // response panel is empty.
    void checkRefreshesTheListAndEmptiesThePanel() {
        CNVXgui32View* view = program.view;
        CDynamicListCtrl* list = view->TransactionList(view->m_nPaymentType);
        QVERIFY(list);
        list->Refresh(true);
        const int rows = list->topLevelItemCount();
        // A row the batch does not hold, and an answer of an earlier request.
        new QTreeWidgetItem(list, QStringList{QStringLiteral("not in the batch")});
        view->m_pResponse->AddText(QStringLiteral("YAPPROVED 000123"));
        const int before = HourlyRequests();
        clock.SetWall(LocalSeconds(2, 13, 0, 10));
        program.frame->OnTimer(CMainFrame::kTimerHousekeeping);
        QTRY_COMPARE(HourlyRequests(), before + 1);
        // The request was sent from the check's handler, which has ended by
        // the time the log is read between events.
        QCOMPARE(list->topLevelItemCount(), rows);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            QVERIFY(list->topLevelItem(i)->text(0) != QStringLiteral("not in the batch"));
        QVERIFY2(view->m_pResponse->Text().isEmpty(), qPrintable(view->m_pResponse->Text()));
        QCOMPARE(program.frame->m_wndStatusBar->PaneText(0), ResString(11842));
    }
};

// The transaction list after the frame's requests that change the batch,
// each reached from its menu: a settlement takes the settled sale off the
// list, and a batch transmission, an offline group's transmission and its
// follow-up (answered by the card server in remote mode) leave the list
// showing the batch as it then stands, here a sale stored behind it.
class ListReloadTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    // Half past the hour: the housekeeping ticks send no hourly request;
    // the training pause passes faster than real time, the spool waits at
    // the pace of the stand-in.
    SteppingClock clock{LocalSeconds(2, 9, 30, 0)};
    std::unique_ptr<testsupport::RecordedBoxes> boxes;
    QStringList Shown() const { return boxes->Texts(); }

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }
    // The amounts of the rows the view's credit list shows.
    QStringList ListedAmounts() const {
        QStringList amounts;
        CDynamicListCtrl* list = View()->m_listCredit;
        int column = -1;
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerItem()->text(c) == QLatin1String("Amount")) column = c;
        if (column < 0) return {QStringLiteral("<no amount column>")};
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            amounts.append(list->topLevelItem(r)->text(column));
        return amounts;
    }
    // A sale the engine stores while the list is not told.
    void StoreBehindTheList(const QString& amount) {
        QString answer;
        QCOMPARE(program.app->ProcessRequest(
                     QStringLiteral("\"C1\",\"5555555555554444\",\"3012\",\"%1\"\n").arg(amount),
                     answer, 255, true, false, false),
                 0);
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
    }
    void Trigger(int command) {
        QAction* item = program.frame->FindMenuItem(command);
        QVERIFY2(item, qPrintable(QString::number(command)));
        program.frame->UpdateCommandUI();
        QVERIFY2(item->isEnabled(), qPrintable(QString::number(command)));
        item->trigger();
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        boxes = std::make_unique<testsupport::RecordedBoxes>(BoxYes);
        View()->m_nReceiptCopies = 0;
        testsupport::ShowEntryPage(program);
    }
    void cleanupTestCase() {
        boxes.reset();
        platform::SetClock(nullptr);
    }

    void settledSaleLeavesTheList() {
        Type("ACT", QStringLiteral("4111111111111111"));
        Type("EXP", QStringLiteral("12/30"));
        Type("AMT", QStringLiteral("61.00"));
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        QVERIFY2(ListedAmounts().contains(QStringLiteral("61.00")),
                 qPrintable(ListedAmounts().join(' ')));
        // Settlement > Settle, the settlement dialog's Settle clicked.
        {
            testsupport::ModalCloser closer([](QWidget* modal) {
                if (qobject_cast<CSettlementDlg*>(modal))
                    Click(modal, 10016);
                else if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
            });
            Trigger(31860);
        }
        QVERIFY2(View()->m_pResponse->Text().startsWith(ResString(11367) + ResString(11926)),
                 qPrintable(View()->m_pResponse->Text()));
        QVERIFY2(ListedAmounts().isEmpty(), qPrintable(ListedAmounts().join(' ')));
    }

    void transmissionsShowTheBatchAsItStands() {
        CMainFrame* frame = program.frame;
        // The Transactions menu offers the offline group and its follow-up
        // to a merchant of credit processor A.
        View()->m_chCreditProcessor = 'A';
        View()->AdjustProcessorMenus();
        QTemporaryDir spool;
        QVERIFY(spool.isValid());
        frame->m_strSpoolDir = spool.path();
        frame->m_nRemoteStation = 5;
        QProcess server;
        StartSpoolServer(server, spool.path(), 5,
                         {QStringLiteral("BT=Y1 SENT"), ResString(11311) + QStringLiteral("=YDONE")});
        QVERIFY(server.waitForStarted());
        const struct {
            int command;
            const char* amount;
        } steps[] = {{31798, "71.00"}, {31862, "72.00"}, {31863, "73.00"}};
        for (const auto& step : steps) {
            StoreBehindTheList(QLatin1String(step.amount));
            QVERIFY(!ListedAmounts().contains(QLatin1String(step.amount)));
            frame->m_bRemoteMode = 1;
            {
                // The transmit dialog's Previous batch (P).
                testsupport::ModalCloser closer([](QWidget* modal) {
                    if (qobject_cast<CTransmitDlg*>(modal))
                        Click(modal, 10012);
                    else if (auto* d = qobject_cast<QDialog*>(modal))
                        d->reject();
                });
                Trigger(step.command);
            }
            frame->m_bRemoteMode = 0;
            QVERIFY2(ListedAmounts().contains(QLatin1String(step.amount)),
                     qPrintable(QString::number(step.command) + ": " + ListedAmounts().join(' ')));
        }
        server.terminate();
        QVERIFY(server.waitForFinished(60000));
        QFile record(spool.filePath(QStringLiteral("record.txt")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray sent = record.readAll();
        QCOMPARE(sent.count("\"BT\""), 2);
        QCOMPARE(sent.count("\"" + ResString(11311).toLatin1() + "\""), 1);
    }
};

NVX_ENGINE_QTEST(FrameRequestsTest);
NVX_ENGINE_QTEST(ListReloadTest);
NVX_ENGINE_QTEST(FrameHourlyTest);
#include "test_frame_requests.moc"
