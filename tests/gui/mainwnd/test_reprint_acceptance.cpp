// One sale and every road to its receipt, on norvalex started in-process on a
// fresh demonstration copy with the real engine in live operation, its host
// link pointed at the ISO 8583 card host of tests/peers on loopback TCP. The
// clerk keys a sale the host approves (its receipt prints), finds it with
// Find Transaction and reprints it, settles the batch (which leaves the
// month's archive) and reprints it once more from History Search. All three
// go to the receipt printer as PDF files; read back with pdftotext each
// shows the card the same way, asterisks and the last four digits, and none
// shows the expiry or more of the number. A sale voided through Find's
// follow-up reprints VOIDED from Find and, once settled, from History.
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/check_list.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "search/find_transaction.h"
#include "search/history_dialog.h"
#include "support/gui_test_support.h"
#include "support/live_host_window.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr const char* kReprintCard = "5555555555554444";
constexpr const char* kReprintMasked = "************4444";
// Above the demonstration's floor limit, so the host is asked.
constexpr const char* kReprintAmount = "82.40";

QString ReprintPdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every way the card may show on a receipt: a run of masking characters
// and digits of the card's length, or any run of five digits or more.
QStringList ReprintCardShapes(const QString& text) {
    QStringList shapes;
    static const QRegularExpression shape(QStringLiteral("[*X0-9]{12,19}|\\d{5,}"));
    auto it = shape.globalMatch(text);
    while (it.hasNext()) shapes.append(it.next().captured(0));
    return shapes;
}

}  // namespace

class ReprintAcceptanceTest : public QObject {
    Q_OBJECT

    testsupport::LiveHostWindow live;
    testsupport::DemoCopy& demo = live.demo;
    QStringList& shown = live.shown;

    CMainFrame* Frame() const { return live.Frame(); }
    CNVXgui32View* View() const { return live.View(); }
    TransactionDialog* Page() const { return live.Page(); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }
    void PrintTo(const QString& name) { Frame()->m_strReceiptPort = demo.file(name); }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(live.StartIsoHost(&why), qPrintable(why));
        QVERIFY2(live.Start(&why), qPrintable(why));
        QVERIFY(!Frame()->m_bTrainingMode);
        Frame()->m_strReceiptDriver = QStringLiteral("PDF");
        Frame()->m_strReceiptDevice = QStringLiteral("A4");
        View()->m_nReceiptCopies = 1;
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QTRY_VERIFY(Page() && Page()->isVisible());
    }

    void cleanupTestCase() { live.Stop(); }

    void everyReceiptOfASaleMasksTheCard() {
        // The sale, keyed and sent; the host approves and the receipt prints.
        PrintTo(QStringLiteral("sale.pdf"));
        Type("ACT", kReprintCard);
        Type("EXP", "12/30");
        Type("AMT", kReprintAmount);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        const QString code = View()->m_strLastAnswer.mid(1, 6);

        // Transactions > Find Transaction: the sale by its card and amount,
        // reprinted.
        PrintTo(QStringLiteral("find.pdf"));
        QVERIFY(Frame()->OnCommand(31890, 0));
        FindTransaction* find = FrameSearchDialog(*Frame());
        QVERIFY(find);
        QTRY_VERIFY(find->isVisible());
        auto* first = qobject_cast<QLineEdit*>(find->GetDlgItem(FindTransaction::IDC_FIRSTFIELD));
        auto* amount = qobject_cast<QLineEdit*>(find->GetDlgItem(FindTransaction::IDC_AMOUNT));
        QVERIFY(first && amount);
        first->setText(QStringLiteral("5555*"));
        amount->setText(QLatin1String(kReprintAmount));
        QTest::mouseClick(find->GetDlgItem(FindTransaction::IDC_FIND), Qt::LeftButton);
        QCOMPARE(find->ResultList()->topLevelItemCount(), 1);
        find->ResultList()->setCurrentItem(find->ResultList()->topLevelItem(0));
        QWidget* reprint = find->GetDlgItem(FindTransaction::IDC_REPRINT);
        QVERIFY(reprint && reprint->isEnabled());
        QTest::mouseClick(reprint, Qt::LeftButton);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        find->ShowDialog(false, nullptr);

        // Settlement > Settle: the MasterCard batch goes to the host and
        // leaves the month's archive, which History Search reads.
        QVERIFY(live.Settle());
        PrintTo(QStringLiteral("history.pdf"));
        HistoryFindDialog* history = live.HistoryForToday();
        QVERIFY(history);
        history->OnSearch();
        QVERIFY2(history->lastMessage.isEmpty(), qPrintable(history->lastMessage));
        QCOMPARE(history->results->topLevelItemCount(), 1);
        history->results->setCurrentItem(history->results->topLevelItem(0));
        QVERIFY(history->reprintButton->isEnabled());
        QTest::mouseClick(history->reprintButton, Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(demo.file("history.pdf")));
        history->close();

        // The three receipts read back: the card the same way on each, its
        // last four digits and nothing more; no expiry in any form; the
        // host's approval code on each.
        QStringList seen;
        QStringList receipts;
        for (const char* name : {"sale.pdf", "find.pdf", "history.pdf"}) {
            const QString text = ReprintPdfText(demo.file(QLatin1String(name)));
            QVERIFY2(!text.isEmpty(), name);
            QFile copy(testsupport::OutputFile(QStringLiteral("reprint_acceptance_") +
                                               QLatin1String(name) + ".txt"));
            if (copy.open(QIODevice::WriteOnly)) copy.write(text.toUtf8());
            receipts.append(text);
            const QStringList shapes = ReprintCardShapes(text);
            QVERIFY2(shapes.contains(QLatin1String(kReprintMasked)),
                     qPrintable(QLatin1String(name) + ":\n" + text));
            for (const QString& s : shapes)
                QVERIFY2(s == QLatin1String(kReprintMasked) || !QString::fromLatin1(kReprintCard).contains(s.right(5)),
                         qPrintable(QLatin1String(name) + ": " + s + "\n" + text));
            QVERIFY2(!text.contains(QLatin1String("12/30")) && !text.contains(QLatin1String("3012")) &&
                         !text.contains(QLatin1String("1230")),
                     qPrintable(QLatin1String(name) + ":\n" + text));
            QVERIFY2(text.contains(code), qPrintable(QLatin1String(name) + ":\n" + text));
            // The line that carries the card, as printed.
            for (const QString& line : text.split('\n'))
                if (line.contains(QLatin1String(kReprintMasked))) {
                    seen.append(line.simplified());
                    break;
                }
        }
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(seen[2], seen[0]);
        // The approval code with its caption and the amount stand on each
        // as on the first.
        for (const QString& receipt : receipts) {
            QVERIFY2(receipt.contains(ResString(11964) + code), qPrintable(receipt));
            QVERIFY2(receipt.contains(QLatin1String(kReprintAmount)), qPrintable(receipt));
        }
        Frame()->grab().save(testsupport::OutputFile("reprint_acceptance.png"));
    }

    // A Visa sale of 75.00 approved and voided through Find's follow-up:
    // Find > Reprint of the sale, and History > Reprint once it is settled,
    // say VOIDED on the receipt, above and on the sale's line. Each search
    // lists the voided sale under a status box of its own.
    void aVoidedSaleReprintsVoided() {
        constexpr const char* kCard = "4111111111111111";
        constexpr const char* kAmount = "75.00";
        // The offscreen screen gives the activation back to nobody once a
        // window has closed.
        auto mainWindow = [&] {
            Frame()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Frame()));
            QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
            QTRY_VERIFY(Page() && Page()->isVisible() && View()->m_btnSend->isEnabled());
        };
        mainWindow();
        PrintTo(QStringLiteral("voided-sale.pdf"));
        Type("ACT", kCard);
        Type("EXP", "12/30");
        Type("AMT", kAmount);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        mainWindow();

        // Find: the sale, Follow-up > Void, sent.
        auto find = [&]() {
            QVERIFY(Frame()->OnCommand(31890, 0));
            FindTransaction* f = FrameSearchDialog(*Frame());
            QVERIFY(f);
            QTRY_VERIFY(f->isVisible());
            QTest::mouseClick(f->GetDlgItem(FindTransaction::IDC_CLEARCRITERIA), Qt::LeftButton);
            qobject_cast<QLineEdit*>(f->GetDlgItem(FindTransaction::IDC_FIRSTFIELD))
                ->setText("4111*");
            qobject_cast<QLineEdit*>(f->GetDlgItem(FindTransaction::IDC_AMOUNT))->setText(kAmount);
        };
        find();
        FindTransaction* f = FrameSearchDialog(*Frame());
        QTest::mouseClick(f->GetDlgItem(FindTransaction::IDC_FIND), Qt::LeftButton);
        QCOMPARE(f->ResultList()->topLevelItemCount(), 1);
        f->ResultList()->setCurrentItem(f->ResultList()->topLevelItem(0));
        QTest::mouseClick(f->GetDlgItem(FindTransaction::IDC_FOLLOWUP), Qt::LeftButton);
        QVERIFY(f->FollowUpMenu() && !f->FollowUpMenu()->actions().isEmpty());
        QCOMPARE(f->FollowUpMenu()->actions().first()->text(), QStringLiteral("Void"));
        f->FollowUpMenu()->actions().first()->trigger();
        f->FollowUpMenu()->hide();
        QTRY_VERIFY(!f->isVisible());
        QVERIFY(Page() && Page()->Transaction()->code == QLatin1String("C2"));
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        mainWindow();

        // Find again with the Voided box alone: the sale, reprinted.
        find();
        auto* statuses = qobject_cast<QListWidget*>(f->GetDlgItem(FindTransaction::IDC_STATUSES));
        QVERIFY(statuses);
        QCOMPARE(statuses->count(), 5);
        QCOMPARE(statuses->item(4)->text(), ResString(12014));
        for (int i = 0; i < statuses->count(); ++i)
            CCheckList::SetCheckState(statuses->item(i), i == 4 ? 1 : 0);
        QTest::mouseClick(f->GetDlgItem(FindTransaction::IDC_FIND), Qt::LeftButton);
        QCOMPARE(f->ResultList()->topLevelItemCount(), 1);
        QCOMPARE(f->ResultList()->topLevelItem(0)->text(1), QStringLiteral("Sale"));
        QVERIFY(f->ResultList()->topLevelItem(0)->text(0).startsWith(ResString(12014)));
        f->ResultList()->setCurrentItem(f->ResultList()->topLevelItem(0));
        PrintTo(QStringLiteral("find-voided.pdf"));
        QTest::mouseClick(f->GetDlgItem(FindTransaction::IDC_REPRINT), Qt::LeftButton);
        f->ShowDialog(false, nullptr);

        // Settled, the sale is found by History Search's Voided box alone.
        QVERIFY(live.Settle(2));
        HistoryFindDialog* history = live.HistoryForToday();
        QVERIFY(history);
        history->firstValue->setText(QStringLiteral("4111*"));
        QCOMPARE(history->statuses->count(), 5);
        QCOMPARE(history->statuses->item(4)->text(), ResString(12014));
        for (int i = 0; i < history->statuses->count(); ++i)
            history->statuses->item(i)->setCheckState(i == 4 ? Qt::Checked : Qt::Unchecked);
        history->OnSearch();
        QVERIFY2(history->lastMessage.isEmpty(), qPrintable(history->lastMessage));
        QCOMPARE(history->results->topLevelItemCount(), 1);
        history->results->setCurrentItem(history->results->topLevelItem(0));
        QVERIFY(history->reprintButton->isEnabled());
        PrintTo(QStringLiteral("history-voided.pdf"));
        QTest::mouseClick(history->reprintButton, Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(demo.file("history-voided.pdf")));
        history->close();

        // Both reprints say so; the receipt of the sale itself did not.
        for (const char* name : {"find-voided.pdf", "history-voided.pdf"}) {
            const QString text = ReprintPdfText(demo.file(QLatin1String(name)));
            QVERIFY2(text.contains(ResString(11977)) && text.contains(QLatin1String("VOIDED SALE")),
                     qPrintable(QLatin1String(name) + ":\n" + text));
            QVERIFY2(text.contains(QLatin1String(kAmount)), qPrintable(text));
        }
        QVERIFY(!ReprintPdfText(demo.file(QStringLiteral("voided-sale.pdf")))
                     .contains(QLatin1String("VOIDED")));
    }
};

NVX_ENGINE_QTEST(ReprintAcceptanceTest);

#include "test_reprint_acceptance.moc"
