// A sale the program could not send beside one the host declined, on the
// started program (a fresh demonstration copy in training, whose engine a
// real "I1" started). The training host declined a sale of 75.01 that a
// till (nvxcli) sold before the program started; then the ISO 8583
// definitions were emptied, as an export answered Yes over them left them,
// so that the clerk's sale on the Sale page is declined "File error"
// without reaching any host. Both stand in the batch as declined: the view's
// list and Find keep the word Declined for both and name the local failure
// beside it, so the clerk tells it from the host's decline.
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/list_ctrl_ex.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "search/find_transaction.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kReasonWallSeconds = 1781526600;

// The status and amount columns' texts of a list, row by row.
QList<std::pair<QString, QString>> ReasonRows(QTreeWidget* list) {
    int status = -1, amount = -1;
    for (int c = 0; c < list->columnCount(); ++c) {
        if (list->headerItem()->text(c) == QLatin1String("Amount")) amount = c;
        if (c == 0) status = c;
    }
    QList<std::pair<QString, QString>> rows;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        rows.append({list->topLevelItem(r)->text(status),
                     amount < 0 ? QString() : list->topLevelItem(r)->text(amount)});
    return rows;
}

QString ReasonStatusOf(const QList<std::pair<QString, QString>>& rows, const QString& amount) {
    for (const auto& [status, a] : rows)
        if (a == amount) return status;
    return QStringLiteral("<no row of %1>").arg(amount);
}

}  // namespace

class DeclinedReasonsTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kReasonWallSeconds};
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        // The till's sale, declined by the training host.
        QProcess till;
        const QString dir = program.demo.path();
        till.start(
            QStringLiteral(NVX_CLI),
            {QStringLiteral("--dir"), dir, QStringLiteral("\"I1\",\"-E%1\"").arg(dir),
             QStringLiteral("\"UD\",\"Y\""),
             QStringLiteral("\"C1\",\"4111111111111111\",\"3012\",\"75.01\",\"\",\"\",\"\"")});
        QVERIFY(till.waitForFinished(120000));
        QVERIFY2(till.readAllStandardOutput().contains("NDECLINED - TRAINING"), "no host decline");
        // The definitions as an export over them left them.
        QFile definitions(program.demo.file(QStringLiteral("ISO8583A.TXT")));
        QVERIFY(definitions.open(QIODevice::WriteOnly | QIODevice::Truncate));
        definitions.write("\"Sale\",\"Account Number\",\"Amount\"\r\n");
        definitions.close();
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        program.view->m_nReceiptCopies = 0;
        testsupport::ShowEntryPage(program);
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    void aLocalFailureIsToldFromAHostsDecline() {
        testsupport::RecordedBoxes boxes(BoxOk);
        auto* page = qobject_cast<TransactionDialog*>(program.view->GetCurrentTransactionDialog());
        QVERIFY(page);
        for (const auto& [tag, text] :
             {std::pair{"ACT", QStringLiteral("4111111111111111")},
              std::pair{"EXP", QStringLiteral("12/30")}, std::pair{"AMT", QStringLiteral("76.00")}})
            testsupport::TypeIntoField(testsupport::FieldControl(page, QLatin1String(tag)),
                                       QLatin1String(tag), text);
        QTest::mouseClick(program.view->m_btnSend, Qt::LeftButton);
        QVERIFY2(program.view->m_strLastAnswer.startsWith('N') &&
                     program.view->m_strLastAnswer.contains(QLatin1String("File error")),
                 qPrintable(program.view->m_strLastAnswer));
        const QString declined = ResString(12011);
        const QString local = declined + QStringLiteral("  File error");

        // The view's list.
        program.view->RefreshTransactionList();
        const auto listed = ReasonRows(program.view->m_listCredit);
        QCOMPARE(ReasonStatusOf(listed, QStringLiteral("75.01")), declined);
        QCOMPARE(ReasonStatusOf(listed, QStringLiteral("76.00")), local);

        // Find, the declined transactions.
        QVERIFY(program.frame->OnCommand(31890, 0));
        FindTransaction* find = FrameSearchDialog(*program.frame);
        QVERIFY(find);
        QTRY_VERIFY(find->isVisible());
        // The criteria cleared, and the declined ones asked for.
        auto* clear =
            qobject_cast<QPushButton*>(find->GetDlgItem(FindTransaction::IDC_CLEARCRITERIA));
        QVERIFY(clear && clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        auto* statuses = qobject_cast<CCheckList*>(find->GetDlgItem(FindTransaction::IDC_STATUSES));
        QVERIFY(statuses && statuses->count() > 1 && statuses->item(1)->text() == declined);
        CCheckList::SetCheckState(statuses->item(1), 1);
        auto* findButton = qobject_cast<QPushButton*>(find->GetDlgItem(FindTransaction::IDC_FIND));
        QVERIFY(findButton && findButton->isEnabled());
        QTest::mouseClick(findButton, Qt::LeftButton);
        const auto found = ReasonRows(find->ResultList());
        QCOMPARE(ReasonStatusOf(found, QStringLiteral("75.01")), declined);
        QCOMPARE(ReasonStatusOf(found, QStringLiteral("76.00")), local);
        find->hide();
    }
};

NVX_ENGINE_QTEST(DeclinedReasonsTest);
#include "test_declined_reasons.moc"
