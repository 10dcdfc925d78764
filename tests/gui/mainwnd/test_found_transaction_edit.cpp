// A stored sale taken from the batch search with its OK ("use") on the
// started program: the Sale page shows it in batch-edit mode with Send
// held back, and the Ledger menu's three commands act on it: Cancel lets it
// be, Save writes the page's change over it in the batch, Delete marks it
// deleted there. Outside batch-edit mode the three are disabled.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include "app/control_ids.h"
#include "app/info_box.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "search/find_transaction.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kTestWallSeconds = 1781524800;
constexpr int kDeleteFound = 31892;
constexpr int kCancelFound = 31893;
constexpr int kSaveFound = 31894;
constexpr int kPrintReceipt = 31895;

QString Sale(const char* account, const char* amount) {
    return QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
        .arg(QLatin1String(account), QLatin1String(amount));
}

// The quoted values of a batch line.
QStringList Values(const QByteArray& line) {
    QString l = QString::fromLatin1(line).trimmed();
    if (l.startsWith('"')) l = l.mid(1);
    if (l.endsWith('"')) l.chop(1);
    return l.split(QStringLiteral("\",\""));
}

// How the clerk reaches a stored sale: Find on the Ledger menu with its
// amount typed, or a double click on its row of the view's credit list.
enum class FoundEditRoad { FindCommand, ListDoubleClick };

// Every line of the training batch files, by file name.
QMap<QString, QList<QByteArray>> FoundEditBatchLines(const QString& directory) {
    QMap<QString, QList<QByteArray>> out;
    const QDir dir(directory);
    for (const QString& name : dir.entryList({QStringLiteral("nortrai*.000")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) out.insert(name, f.readAll().split('\n'));
    }
    return out;
}

}  // namespace

class FoundTransactionEditTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram program;
    FindTransaction* search = nullptr;

    CNVXgui32View* View() { return program.view; }
    CMainFrame* Frame() { return program.frame; }
    TransactionDialog* Page() {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    bool Enabled(int command) {
        Frame()->UpdateCommandUI();
        QAction* a = Frame()->FindMenuItem(command);
        return a && a->isEnabled();
    }
    void Click(int id) {
        auto* b = qobject_cast<QPushButton*>(search->GetDlgItem(id));
        QVERIFY2(b && b->isEnabled(), qPrintable(QString::number(id)));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Finds the sale of that amount by the road given and takes it with OK.
    void UseStoredSale(const QString& amount, FoundEditRoad road = FoundEditRoad::FindCommand) {
        if (road == FoundEditRoad::FindCommand) {
            QVERIFY(Frame()->OnCommand(31890, 0));
            search = FrameSearchDialog(*Frame());
            QVERIFY(search);
            QTRY_VERIFY(search->isVisible());
            Click(FindTransaction::IDC_CLEARCRITERIA);
            qobject_cast<QLineEdit*>(search->GetDlgItem(FindTransaction::IDC_AMOUNT))->setText(amount);
        } else {
            CDynamicListCtrl* list = View()->m_listCredit;
            QVERIFY(list && list->isVisible());
            int amountColumn = -1;
            for (int c = 0; c < list->columnCount(); ++c)
                if (list->headerItem()->text(c) == QLatin1String("Amount")) amountColumn = c;
            QVERIFY(amountColumn >= 2);
            QTreeWidgetItem* row = nullptr;
            for (int r = 0; r < list->topLevelItemCount(); ++r)
                if (list->topLevelItem(r)->text(amountColumn) == amount) row = list->topLevelItem(r);
            QVERIFY2(row, qPrintable(amount));
            list->scrollToItem(row);
            const QPoint at = list->visualItemRect(row).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            search = FrameSearchDialog(*Frame());
            QVERIFY(search);
            QTRY_VERIFY(search->isVisible());
        }
        Click(FindTransaction::IDC_FIND);
        QCOMPARE(search->ResultList()->topLevelItemCount(), 1);
        search->ResultList()->setCurrentItem(search->ResultList()->topLevelItem(0));
        Click(FindTransaction::IDC_USE);
        QTRY_VERIFY(!search->isVisible());
    }
    // The stored transaction whose request holds the amount: its request
    // and answer values, from the training batch files of the copy.
    bool StoredByAmount(const QString& amount, QStringList& request, QStringList& answer) {
        const QDir dir(program.demo.path());
        for (const QString& name : dir.entryList({QStringLiteral("nortrai*.000")}, QDir::Files)) {
            const QString path = dir.filePath(name);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> lines = f.readAll().split('\n');
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QStringList v = Values(lines[i]);
                if (v.value(0) == QLatin1String("C1") && v.contains(amount)) {
                    request = v;
                    answer = Values(lines[i + 1]);
                    return true;
                }
            }
        }
        return false;
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        // The page keys the address and ZIP code: the merchant checks addresses.
        QVERIFY(testsupport::SetAddressCheck(program.demo.file("NORVALEX.SET"), true));
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QTRY_VERIFY(Page());
        for (auto [account, amount] :
             {std::pair{"4111111111111111", "10.00"}, std::pair{"5500000000000004", "25.00"},
              std::pair{"4111111111111111", "33.00"}, std::pair{"4111111111111111", "44.00"},
              std::pair{"4485000000000006", "55.00"}, std::pair{"4111111111111111", "66.00"}}) {
            QString answer;
            QCOMPARE(
                program.app->ProcessRequest(Sale(account, amount), answer, 255, true, false, false),
                0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // OK in the search puts the page in batch-edit mode: Send held back,
    // the mode line says so, the three commands enabled; Cancel ends it and
    // shows the search again.
    void useEntersBatchEditMode() {
        for (int command : {kDeleteFound, kCancelFound, kSaveFound})
            QVERIFY2(!Enabled(command), qPrintable(QString::number(command)));
        const auto before = FoundEditBatchLines(program.demo.path());
        QVERIFY(!before.isEmpty());
        UseStoredSale(QStringLiteral("10.00"));
        QCOMPARE(Frame()->m_bBatchEditMode, 1);
        QVERIFY(!View()->m_btnSend->isEnabled());
        QVERIFY2(View()->m_infoMode && View()->m_infoMode->Text().contains(ResString(11213)),
                 "mode line");
        for (int command : {kDeleteFound, kCancelFound, kSaveFound})
            QVERIFY2(Enabled(command), qPrintable(QString::number(command)));
        QVERIFY(!Enabled(kPrintReceipt));
        QVERIFY(Frame()->grab().save(testsupport::OutputFile("found-batch-edit.png")));

        Frame()->FindMenuItem(kCancelFound)->trigger();
        QCOMPARE(Frame()->m_bBatchEditMode, 0);
        // Cancel writes nothing.
        QCOMPARE(FoundEditBatchLines(program.demo.path()), before);
        QVERIFY(View()->m_btnSend->isEnabled());
        QTRY_VERIFY(search->isVisible());
        for (int command : {kDeleteFound, kCancelFound, kSaveFound})
            QVERIFY2(!Enabled(command), qPrintable(QString::number(command)));
        search->hide();
    }

    // Save writes the page's change over the stored sale (status "C");
    // Delete, confirmed, marks the other one deleted and keeps its text,
    // whether the sale was found with Find or from its row in the view's
    // list, and with line items on the page. Every other line of the batch
    // stays byte for byte as it was.
    void saveAndDelete() {
        const struct {
            const char* what;
            QString amount;
            int command;
            QString zip;         // typed into the page's ZIP field first
            QString status;      // first letter of the stored status after
            QString storedZip;   // the stored ZIP after
            FoundEditRoad road;
        } cases[] = {
            {"saved with a ZIP code", QStringLiteral("10.00"), kSaveFound, QStringLiteral("12345"),
             QStringLiteral("C"), QStringLiteral("12345"), FoundEditRoad::FindCommand},
            {"deleted", QStringLiteral("25.00"), kDeleteFound, QString(), QStringLiteral("D"),
             QString(), FoundEditRoad::FindCommand},
            {"deleted from the list", QStringLiteral("33.00"), kDeleteFound, QString(),
             QStringLiteral("D"), QString(), FoundEditRoad::ListDoubleClick},
            // A purchase card, whose sales do carry line items.
            {"purchase-card sale deleted", QStringLiteral("55.00"), kDeleteFound, QString(),
             QStringLiteral("D"), QString(), FoundEditRoad::FindCommand},
        };
        for (const auto& c : cases) {
            QStringList request, answer;
            const auto before = FoundEditBatchLines(program.demo.path());
            QString file;
            qsizetype at = -1;
            for (auto it = before.cbegin(); it != before.cend() && at < 0; ++it)
                for (qsizetype i = 0; i + 1 < it.value().size(); ++i) {
                    const QStringList v = Values(it.value()[i]);
                    if (v.value(0) == QLatin1String("C1") && v.contains(c.amount)) {
                        file = it.key();
                        at = i;
                        break;
                    }
                }
            QVERIFY2(at >= 0, c.what);
            UseStoredSale(c.amount, c.road);
            QVERIFY2(StoredByAmount(c.amount, request, answer), c.what);
            const QString text = answer.value(2);
            if (!c.zip.isEmpty()) {
                auto* zip = qobject_cast<QLineEdit*>(testsupport::FieldControl(Page(), "ZIP"));
                QVERIFY2(zip && zip->isEnabled(), c.what);
                // The search window has gone; the program's window is the
                // clerk's again.
                Frame()->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(Frame()));
                testsupport::TypeIntoField(zip, "ZIP", c.zip);
            }
            if (c.command == kDeleteFound) {
                // Rows left in the line-item grid by a sale keyed before: a
                // delete writes nothing but the stored sale's status.
                View()->SetupLineItemColumns('v', 'v');
                auto* item = new QTreeWidgetItem(View()->m_listLineItems);
                item->setText(0, QStringLiteral("Widget"));
                item->setText(1, QStringLiteral("PROD1"));
                item->setText(2, QStringLiteral("3"));
                item->setText(3, QStringLiteral("EA"));
                item->setText(4, QStringLiteral("2.5"));
                item->setText(6, QStringLiteral("17.50"));
            }
            testsupport::RecordedBoxes boxes(BoxYes);
            // Opening the Ledger menu brings its items up to date.
            QVERIFY2(Enabled(c.command), c.what);
            Frame()->FindMenuItem(c.command)->trigger();
            const QStringList expectedBoxes =
                c.command == kDeleteFound ? QStringList{ResString(12002)} : QStringList{};
            QCOMPARE(boxes.Texts(), expectedBoxes);
            QCOMPARE(Frame()->m_bBatchEditMode, 0);
            QTRY_VERIFY2(search->isVisible(), c.what);
            QVERIFY2(StoredByAmount(c.amount, request, answer), c.what);
            QVERIFY2(answer.value(3).startsWith(c.status), qPrintable(answer.join('|')));
            if (c.command == kDeleteFound) QCOMPARE(answer.value(2), text);
            if (!c.storedZip.isEmpty())
                QVERIFY2(request.contains(c.storedZip), qPrintable(request.join('|')));
            // Only the sale's own two lines changed: its request when saved,
            // its answer's status always.
            const auto after = FoundEditBatchLines(program.demo.path());
            QCOMPARE(after.keys(), before.keys());
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const QList<QByteArray>& was = it.value();
                const QList<QByteArray>& now = after.value(it.key());
                QCOMPARE(now.size(), was.size());
                for (qsizetype i = 0; i < was.size(); ++i) {
                    const bool own = it.key() == file && (i == at || i == at + 1);
                    if (!own) QVERIFY2(now[i] == was[i], qPrintable(it.key() + ':' + QString::number(i)));
                }
            }
            QCOMPARE(after.value(file)[at] != before.value(file)[at], c.command == kSaveFound);
            QVERIFY2(after.value(file)[at + 1] != before.value(file)[at + 1], c.what);
            search->hide();
            if (c.road == FoundEditRoad::ListDoubleClick) {
                // The view's list shows the row's new status at once.
                CDynamicListCtrl* list = View()->m_listCredit;
                QString status;
                for (int r = 0; r < list->topLevelItemCount(); ++r)
                    for (int col = 2; col < list->columnCount(); ++col)
                        if (list->headerItem()->text(col) == QLatin1String("Amount") &&
                            list->topLevelItem(r)->text(col) == c.amount)
                            status = list->topLevelItem(r)->text(0);
                QVERIFY2(status.startsWith(c.status), qPrintable(status));
                QVERIFY(
                    Frame()->grab().save(testsupport::OutputFile("found-deleted-from-list.png")));
            }
        }
    }

    // Another copy of the program changed the batch file while this one had
    // a sale on its page. It took an earlier sale out (as an offline delete
    // does): the sale stands elsewhere now, and Delete marks it deleted
    // where it stands, every other line as the other copy left it. Or it
    // marked that sale itself deleted: the sale is no longer as it was
    // read, so Delete is refused (12001 with the batch's reason) and writes
    // nothing.
    void batchChangedWhileTheSaleIsOnThePage() {
        const struct {
            const char* what;
            QString amount;
            bool theSaleItself;
        } cases[] = {
            {"an earlier sale taken out", QStringLiteral("44.00"), false},
            {"the sale itself marked deleted", QStringLiteral("66.00"), true},
        };
        for (const auto& c : cases) {
            UseStoredSale(c.amount);
            QCOMPARE(Frame()->m_bBatchEditMode, 1);
            auto batch = FoundEditBatchLines(program.demo.path());
            QString file;
            qsizetype earlier = -1, target = -1;
            for (auto it = batch.cbegin(); it != batch.cend() && target < 0; ++it) {
                earlier = -1;
                for (qsizetype i = 0; i + 1 < it.value().size(); ++i) {
                    const QStringList v = Values(it.value()[i]);
                    if (v.value(0) != QLatin1String("C1")) continue;
                    if (v.contains(c.amount)) {
                        target = i;
                        file = it.key();
                        break;
                    }
                    if (earlier < 0) earlier = i;
                }
            }
            QVERIFY2(target >= 0 && earlier >= 0 && earlier < target, "two sales in one file");
            QList<QByteArray>& lines = batch[file];
            if (c.theSaleItself) {
                QByteArray& answer = lines[target + 1];
                const qsizetype status = answer.indexOf("\",\"A") + 3;
                QVERIFY2(status > 3, answer.constData());
                answer[status] = 'D';
            } else {
                lines.remove(earlier, 2);
                target -= 2;
            }
            {
                QFile f(QDir(program.demo.path()).filePath(file));
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QVERIFY(f.write(lines.join('\n')) >= 0);
            }
            testsupport::RecordedBoxes boxes(BoxYes);
            QVERIFY(Enabled(kDeleteFound));
            Frame()->FindMenuItem(kDeleteFound)->trigger();
            const QStringList told = boxes.Texts();
            QCOMPARE(told.value(0), ResString(12002));
            const auto after = FoundEditBatchLines(program.demo.path());
            if (c.theSaleItself) {
                QCOMPARE(told.size(), 2);
                QVERIFY2(told[1].startsWith(ResString(12001) +
                                            QStringLiteral("\nrecord no longer as it was found")),
                         qPrintable(told[1]));
                QCOMPARE(after, batch);
                Frame()->FindMenuItem(kCancelFound)->trigger();
            } else {
                QCOMPARE(told.size(), 1);
                QStringList request, answer;
                QVERIFY(StoredByAmount(c.amount, request, answer));
                QVERIFY2(answer.value(3).startsWith('D'), qPrintable(answer.join('|')));
                QCOMPARE(after.keys(), batch.keys());
                for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                    for (qsizetype i = 0; i < it.value().size(); ++i)
                        if (it.key() != file || i != target + 1)
                            QVERIFY2(after.value(it.key()).value(i) == it.value()[i],
                                     qPrintable(it.key() + ':' + QString::number(i)));
            }
            QCOMPARE(Frame()->m_bBatchEditMode, 0);
            search->hide();
        }
    }
};

NVX_ENGINE_QTEST(FoundTransactionEditTest);

#include "test_found_transaction_edit.moc"
