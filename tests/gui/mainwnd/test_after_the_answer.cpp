// What the window shows and does once the host has answered, on norvalex
// started in-process on a fresh demonstration copy with the real engine in
// training (the program's clock a manual one, so the training pause takes
// no time): the card number never shows beyond its last four digits, from
// the answer through the receipt's box and the commercial dialogs, nor on a
// stored sale found again and taken for use, opened or followed up; and a
// receipt job whose page cannot be started says so.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/find_transaction.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good, and half past the
// hour the frame's hourly check sends nothing between the test's requests.
constexpr int64_t kAnswerWallSeconds = 1781526600;
constexpr const char* kAnswerCard = "4111111111111111";
constexpr const char* kAnswerMasked = "************1111";
constexpr int kFindCommand = 31890;
constexpr int kCancelFoundCommand = 31893;

// The number of pages of a PDF file, by poppler's pdfinfo; -1 when it
// cannot be read.
int AnswerPdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = pages.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

class CardMaskingTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kAnswerWallSeconds};
    testsupport::StartedProgram program;

    CMainFrame* Frame() const { return program.frame; }
    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    void Activate() { testsupport::ShowEntryPage(program); }
    // The sale of the amount found with Transactions > Find, its row chosen.
    void FindSale(const QString& amount, FindTransaction*& dialog) {
        dialog = nullptr;
        QAction* find = Frame()->FindMenuItem(kFindCommand);
        QVERIFY(find);
        Frame()->UpdateCommandUI();
        QVERIFY(find->isEnabled());
        find->trigger();
        FindTransaction* shown = FrameSearchDialog(*Frame());
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QTest::mouseClick(shown->GetDlgItem(FindTransaction::IDC_CLEARCRITERIA), Qt::LeftButton);
        qobject_cast<QLineEdit*>(shown->GetDlgItem(FindTransaction::IDC_FIRSTFIELD))
            ->setText(QStringLiteral("4111*"));
        qobject_cast<QLineEdit*>(shown->GetDlgItem(FindTransaction::IDC_AMOUNT))->setText(amount);
        QTest::mouseClick(shown->GetDlgItem(FindTransaction::IDC_FIND), Qt::LeftButton);
        QCOMPARE(shown->ResultList()->topLevelItemCount(), 1);
        shown->ResultList()->setCurrentItem(shown->ResultList()->topLevelItem(0));
        dialog = shown;
    }
    // What on the screen shows more of the card than its last four digits
    // now, named with the moment; every moment of the road is looked at
    // before the test judges.
    QStringList leaks;
    void LookAtTheScreen(const QString& when, bool pageHoldsTheCard = true) {
        for (const QString& t : testsupport::TextsShowingMoreOfCard(QLatin1String(kAnswerCard)))
            leaks.append(when + ": " + t);
        const QString act = GetControlText(Control("ACT"), 40);
        if (pageHoldsTheCard && act != QLatin1String(kAnswerMasked))
            leaks.append(when + ": the account field shows " + act);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QVERIFY(Frame()->m_bTrainingMode);
        Activate();
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        // A fresh profile prints one receipt on no printer: the box that
        // says so opens after each approval.
        QCOMPARE(View()->m_nReceiptCopies, 1);
        QVERIFY(Frame()->m_strReceiptDriver.trimmed().isEmpty());
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // The approved sale: from the engine's answer on, through the receipt's
    // box, the page and every other window show the last four digits only;
    // taken again for use, opened, and followed up by a void, the stored
    // sale shows the same, and the void goes with the stored number.
    void lastFourOnlyAfterTheAnswer() {
        testsupport::CardOnScreenWatch watch{QString::fromLatin1(kAnswerCard)};
        // From the engine's return on: the clerk's own typing shows the
        // number until then.
        watch.armed = [this] { return View()->m_bSending && !program.app->IsRequestRunning(); };
        QStringList boxes;
        auto readThenClose = [&](QWidget* modal) {
            LookAtTheScreen(QStringLiteral("with %1 open")
                                .arg(QString::fromLatin1(modal->metaObject()->className())));
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.append(box->text());
                box->accept();
            } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                d->reject();
            }
        };

        Type("ACT", QLatin1String(kAnswerCard));
        Type("EXP", QStringLiteral("12/30"));
        Type("AMT", QStringLiteral("15.00"));
        {
            testsupport::ModalCloser closer(readThenClose);
            QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
            QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        QVERIFY2(boxes.contains(ResString(11955)), qPrintable(boxes.join(" | ")));
        LookAtTheScreen(QStringLiteral("after the approval"));
        Activate();

        // From here on, every moment counts.
        watch.armed = [] { return true; };
        struct Road {
            const char* name;
            int button;
        };
        for (const Road road :
             {Road{"use", FindTransaction::IDC_USE}, Road{"open", FindTransaction::IDC_OPEN}}) {
            View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
            FindTransaction* dialog = nullptr;
            FindSale(QStringLiteral("15.00"), dialog);
            QVERIFY2(dialog, road.name);
            LookAtTheScreen(QStringLiteral("the search before %1").arg(QLatin1String(road.name)),
                            false);
            QWidget* button = dialog->GetDlgItem(road.button);
            QVERIFY2(button && button->isEnabled(), road.name);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!dialog->isVisible());
            QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
            QCOMPARE(GetControlText(Control("AMT"), 20), QStringLiteral("15.00"));
            LookAtTheScreen(
                QStringLiteral("the found sale taken with %1").arg(QLatin1String(road.name)));
            if (Frame()->m_bBatchEditMode) {
                // Ledger > Cancel lets the stored sale be.
                Frame()->UpdateCommandUI();
                Frame()->FindMenuItem(kCancelFoundCommand)->trigger();
                QTRY_VERIFY(FrameSearchDialog(*Frame())->isVisible());
                FrameSearchDialog(*Frame())->hide();
            }
            Activate();
        }

        // Find > Follow-up > Void, from the pop-up menu of the button.
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        FindTransaction* dialog = nullptr;
        FindSale(QStringLiteral("15.00"), dialog);
        QVERIFY(dialog);
        FormInfo* form = View()->m_pForms[CNVXgui32View::kCredit].get();
        const QString voidName = form->nameByCode.value(QStringLiteral("C2"));
        QVERIFY(!voidName.isEmpty());
        QWidget* followUp = dialog->GetDlgItem(FindTransaction::IDC_FOLLOWUP);
        QVERIFY(followUp && followUp->isEnabled());
        QTest::mouseClick(followUp, Qt::LeftButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QAction* voidItem = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().trimmed() == voidName) voidItem = a;
        QVERIFY(voidItem && voidItem->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(voidItem).center());
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C2"));
        LookAtTheScreen(QStringLiteral("the void of the found sale"));
        Activate();
        boxes.clear();
        {
            testsupport::ModalCloser closer(readThenClose);
            QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        // The void went to the engine with the stored number whole.
        QVERIFY2(View()->m_strRequest.startsWith(QLatin1String("\"C2\"")),
                 qPrintable(View()->m_strRequest.left(8)));
        QVERIFY(View()->m_strRequest.contains("\"" + QLatin1String(kAnswerCard)));
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        QVERIFY2(boxes.contains(ResString(11955)), qPrintable(boxes.join(" | ")));
        LookAtTheScreen(QStringLiteral("after the void's approval"));

        // Nothing showed the number at any of those moments, and the watch
        // saw the windows drawn in between, never with the number.
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join("\n")));
        QVERIFY(watch.paints > 0);
        QVERIFY2(watch.seen.isEmpty(), qPrintable(watch.seen.join("\n")));
        Frame()->grab().save(testsupport::OutputFile("after-answer-void.png"));
    }
};

// A receipt of several pages whose next page cannot be started (its PDF
// goes to a device that takes nothing) is reported, not passed off as
// printed; the same job to a file prints every page.
class ReceiptFailureTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kAnswerWallSeconds};
    testsupport::StartedProgram program;
    std::unique_ptr<testsupport::RecordedBoxes> boxes;
    QStringList Shown() const { return boxes->Texts(); }

    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(program.view->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        boxes = std::make_unique<testsupport::RecordedBoxes>(BoxOk);
        testsupport::ShowEntryPage(program);
    }
    void cleanupTestCase() {
        boxes.reset();
        platform::SetClock(nullptr);
    }

    void failedPageStartIsReported() {
        QVERIFY2(QFileInfo::exists(QStringLiteral("/dev/full")), "no /dev/full to print to");
        const struct {
            const char* port;
            QStringList boxes;
            int pages;
        } jobs[] = {
            {"/dev/full", {ResString(11980)}, -1},
            {"receipt-pages.pdf", {}, 2},
        };
        int n = 0;
        for (const auto& job : jobs) {
            const QString port = QLatin1String(job.port).startsWith('/')
                                     ? QLatin1String(job.port)
                                     : program.demo.file(QLatin1String(job.port));
            // A receipt a page, two copies: the second copy needs a new page.
            program.frame->m_strReceiptDriver = QStringLiteral("PDF");
            program.frame->m_strReceiptDevice = QStringLiteral("80x140mm");
            program.frame->m_strReceiptPort = port;
            program.view->m_nReceiptCopies = 2;
            program.view->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
            boxes->boxes.clear();
            Type("ACT", QStringLiteral("5555555555554444"));
            Type("EXP", QStringLiteral("12/30"));
            Type("AMT", QString::number(20 + n++) + QStringLiteral(".00"));
            QTest::mouseClick(program.view->m_btnSend, Qt::LeftButton);
            QVERIFY2(program.view->m_strLastAnswer.startsWith('Y'),
                     qPrintable(program.view->m_strLastAnswer));
            QVERIFY2(Shown() == job.boxes,
                     qPrintable(QLatin1String(job.port) + ": " + Shown().join(" | ")));
            if (job.pages > 0) QCOMPARE(AnswerPdfPages(port), job.pages);
        }
    }
};

NVX_ENGINE_QTEST(CardMaskingTest);
NVX_ENGINE_QTEST(ReceiptFailureTest);
#include "test_after_the_answer.moc"
