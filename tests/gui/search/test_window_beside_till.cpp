// The window's changes of the open batch beside a till, on the started
// program (a fresh demonstration copy in training, whose engine a real "I1"
// started). The till is a program of its own on the same working directory
// (support/paced_till.cpp: every request it reads goes through D32NXProcess
// after its own "I1"); it sells, and another sells offline, while the clerk
// deletes, restores and replaces stored sales from the batch search and
// imports rows into the offline file; then it settles the letter and sells
// again between the clerk's pick of two sales and their changes.
// Afterwards every sale a till was answered "Y" for stands once, approved
// unless the clerk changed it, in the open batch or the settled archive,
// none answered otherwise stands approved, and each of the window's changes
// was made or refused with its reason (a sale picked before the settlement
// is no longer as it was read: its change is refused, and nothing the till
// stored since is touched). While a settlement
// holds the letter (another process holding "<stem>.SLK") every change of
// the letter's batch is refused with the batch door's words and the batch
// stays byte for byte.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidgetItem>

#include "app/check_list.h"
#include "app/line_fields.h"
#include "app/list_ctrl_ex.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "dialogs/exchange_dialog.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/window_fixture.h"
#include "search/find_transaction.h"
#include "support/exchange_round_trip.h"
#include "support/gui_test_support.h"
#include "support/lock_holder.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString TillSale(const QString& amount) {
    return QStringLiteral("\"C1\",\"4111111111111111\",\"3012\",\"%1\",\"\",\"\"").arg(amount);
}
// Sales of prefix.<from> to prefix.<to - 1>; training declines an amount
// whose last digit is 1, 3, 7 or 9, so a till's run holds refusals too.
QStringList TillSales(const QString& prefix, int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(TillSale(prefix + QStringLiteral(".%1").arg(i, 2, 10, QChar('0'))));
    return out;
}

// A till: a program of its own on the working directory (tests/gui/support/
// paced_till.cpp), started by its own "I1" and put in training as the
// window is. The test writes its requests and reads its answers, a line
// each, so that the till sells while the window does what the test says.
class Till {
  public:
    ~Till() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(60000)) process_.kill();
    }
    bool Start(const QString& dir) {
        process_.start(QStringLiteral(NVX_TILL), {dir});
        return process_.waitForStarted() && Ask("\"I1\",\"-E" + dir + "\"").isEmpty() &&
               Ask(QStringLiteral("\"UD\",\"Y\"")) == QLatin1String("YOK");
    }
    // The requests go to the till, which works through them while the test
    // goes on.
    void Send(const QStringList& requests) {
        for (const QString& r : requests) {
            sent.append(r);
            process_.write(r.toLatin1() + '\n');
        }
        process_.waitForBytesWritten(60000);
    }
    // Waits until every request sent is answered; false when the till
    // ended first, or gave no answer for a minute.
    bool AwaitAll() {
        Take();
        while (answers.size() < sent.size()) {
            if (!process_.waitForReadyRead(60000)) return false;
            Take();
        }
        return true;
    }
    QString Ask(const QString& request) {
        Send({request});
        return AwaitAll() ? answers.last() : QStringLiteral("no answer");
    }
    // The amounts of the sales answered "Y", or of those answered otherwise.
    QStringList Sold(bool approved) const {
        QStringList out;
        for (qsizetype i = 0; i < sent.size() && i < answers.size(); ++i)
            if (GetQuotedField(sent[i], 0, false) == QLatin1String("C1") &&
                answers[i].startsWith('Y') == approved)
                out.append(GetQuotedField(sent[i], 3, false));
        return out;
    }
    QStringList sent;
    QStringList answers;

  private:
    void Take() {
        partial_ += process_.readAllStandardOutput();
        for (qsizetype end; (end = partial_.indexOf('\n')) >= 0; partial_.remove(0, end + 1))
            answers.append(QString::fromLatin1(partial_.left(end)));
    }
    QProcess process_;
    QByteArray partial_;
};

// A stored sale: the file that holds it, its amount, its status letter and
// its request's values with the card in clear.
struct StoredSale {
    QString file;
    QString amount;
    QString status;
    QString request;
};

// The lines of a file, ended by CR LF (the open batch) or LF (an archive).
QStringList Lines(const QString& path) {
    QStringList lines;
    for (QByteArray line : testsupport::ExchangeReadAll(path).split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        lines.append(QString::fromLatin1(line));
    }
    return lines;
}

// The card sales of the letter's open batch and of its settled archives.
QList<StoredSale> StoredSales(const QString& dir) {
    QList<StoredSale> out;
    static const QRegularExpression kFiles(QStringLiteral("^NORTRAIV\\.\\d\\d\\d$"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        if (!kFiles.match(name).hasMatch() || name.endsWith(QLatin1String("999"))) continue;
        const QStringList lines = Lines(dir + '/' + name);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (GetQuotedField(lines[i], 0, false) != QLatin1String("C1")) continue;
            const QString request = DecodeStoredAccounts(lines[i], lines[i + 1]);
            out.append({name, GetQuotedField(request, 3, false),
                        GetQuotedField(lines[i + 1], 3, false).left(1), request});
        }
    }
    return out;
}

// How often each amount stands in the offline file.
QMap<QString, int> OfflineAmounts(const QString& path) {
    QMap<QString, int> out;
    for (const QString& line : Lines(path))
        if (GetQuotedField(line, 0, false) == QLatin1String("C1"))
            ++out[GetQuotedField(line, 3, false)];
    return out;
}

// The cards an import brings, which no batch holds.
const char* const kImported[][2] = {{"4012888888881881", "51.10"}, {"5105105105105100", "52.20"}};

enum class Change { Delete, Restore, Replace, Import };

}  // namespace

class WindowBesideTillTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    FindTransaction* search = nullptr;

    QString Dir() const { return program.demo.path(); }
    QString Batch() const { return BatchSearch::ResolveFileCase(Dir() + "/nortraiv.000"); }
    QString Offline() const { return program.view->GetBatchFileContext()->fileName; }
    void Click(int id) {
        auto* b = qobject_cast<QPushButton*>(search->GetDlgItem(id));
        QVERIFY2(b && b->isEnabled(), qPrintable(QString::number(id)));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The batch search opened from the frame, every stored transaction
    // listed: the clerk ticks every status (a deleted sale is listed to be
    // restored).
    void ListAll() {
        if (!search || !search->isVisible()) {
            QVERIFY(program.frame->OnCommand(31890, 0));
            search = FrameSearchDialog(*program.frame);
            QVERIFY(search);
            QTRY_VERIFY(search->isVisible());
        }
        Click(FindTransaction::IDC_CLEARCRITERIA);
        auto* statuses =
            qobject_cast<CCheckList*>(search->GetDlgItem(FindTransaction::IDC_STATUSES));
        QVERIFY(statuses);
        for (int i = 0; i < statuses->count(); ++i) CCheckList::SetCheckState(statuses->item(i), 1);
        Click(FindTransaction::IDC_FIND);
    }
    // The listed row of the sale of that amount made the current one.
    void Pick(const QString& amount) {
        CListCtrlEx* list = search->ResultList();
        int column = -1;
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerItem()->text(c) == QLatin1String("Amount")) column = c;
        QVERIFY(column >= 2);
        QTreeWidgetItem* row = nullptr;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (list->topLevelItem(r)->text(column) == amount) row = list->topLevelItem(r);
        QVERIFY2(row, qPrintable(amount));
        list->setCurrentItem(row);
    }
    // The page's request of a stored sale as the clerk saves it: its
    // values with a reference the clerk typed.
    static QString Edited(const BatchRecord& record) {
        const QString request =
            DecodeStoredAccounts(record.storedLines.value(0), record.storedLines.value(1));
        QStringList values;
        for (int i = 0; i < 6; ++i) values.append(GetQuotedField(request, i, false));
        values[5] = QStringLiteral("REF77");
        return '"' + values.join(QStringLiteral("\",\"")) + '"';
    }
    // The window's change, as the clerk makes it; what the clerk was told.
    QStringList Make(Change change, const QString& amount, const QString& into = QString()) {
        QStringList told;
        [&] {
            if (change == Change::Import) {
                told = Import(into);
                return;
            }
            ListAll();
            Pick(amount);
            testsupport::RecordedBoxes boxes(BoxYes);
            if (change == Change::Replace) {
                QVERIFY(search->SelectFocusedRecord());
                const QString request = Edited(search->Record());
                QString why;
                if (!search->RewriteBatchRecord(&search->Record(), 2, &request, &why))
                    told.append(RewriteRefusal(12000, why));
                return;
            }
            Click(change == Change::Delete ? FindTransaction::IDC_DELETE
                                           : FindTransaction::IDC_RESTORE);
            told = boxes.Texts();
        }();
        return told;
    }
    // Two rows of new cards imported through the frame's command into the
    // file named (the offline file when none is).
    QStringList Import(const QString& into) {
        const QString source = program.demo.file(QStringLiteral("beside.csv"));
        QByteArray rows;
        for (const auto& r : kImported)
            rows += QStringLiteral("\"Sale\",\"%1\",\"12/30\",\"%2\"\r\n")
                        .arg(QLatin1String(r[0]), QLatin1String(r[1]))
                        .toLatin1();
        QFile s(source);
        if (!s.open(QIODevice::WriteOnly | QIODevice::Truncate) || s.write(rows) != rows.size())
            return {QStringLiteral("no source")};
        s.close();
        const QString list = program.demo.file(QStringLiteral("beside.imp"));
        QFile l(list);
        if (!l.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {QStringLiteral("no list")};
        l.write(
            (ResString(16423) + "\nAccount Number\nExpiration Date (mm/yy)\nAmount\n").toUtf8());
        l.close();
        return testsupport::RunExchange(program.frame, 31911, [&](ExchangeDialog* d) {
            QVERIFY(d->LoadColumnList(list));
            d->firstRow->setChecked(false);
            d->path->setText(source);
            if (!into.isEmpty()) d->target->setText(into);
        });
    }
    // The sale of that amount as the open batch and the archives hold it;
    // how often it stands is in count.
    static StoredSale Stored(const QList<StoredSale>& all, const QString& amount, int& count) {
        StoredSale found;
        count = 0;
        for (const StoredSale& s : all)
            if (s.amount == amount) {
                found = s;
                ++count;
            }
        return found;
    }

  private slots:
    void initTestCase() {
        // The till runs on the wall's clock; so does the window, so that
        // neither takes the batch for one of another day.
        QVERIFY(program.Start());
        program.view->m_nReceiptCopies = 0;
        QCOMPARE(program.view->m_nPaymentType, int(CNVXgui32View::kCredit));
    }

    // A till sells, another sells offline, while the clerk deletes,
    // restores and replaces stored sales and imports two rows into the
    // offline file; then the till settles the letter and sells again
    // between the clerk's pick of two sales and the changes of them.
    void changesBesideASellingTill() {
        Till till, offline;
        QVERIFY(till.Start(Dir()));
        till.Send({TillSale(QStringLiteral("10.02")), TillSale(QStringLiteral("10.04")),
                   TillSale(QStringLiteral("10.06"))});
        QVERIFY(till.AwaitAll());
        QCOMPARE(till.Sold(true).size(), 3);
        QVERIFY(offline.Start(Dir()));
        QCOMPARE(offline.Ask(QStringLiteral("\"BB\",\"Y\"")), QStringLiteral("YOFFLINE MODE ON"));
        // Each change is made while the tills work through sales sent just
        // before it.
        const struct {
            const char* what;
            Change change;
            const char* amount;
            QStringList told;
        } beside[] = {
            {"delete", Change::Delete, "10.04", {ResString(12002)}},
            {"restore", Change::Restore, "10.04", {}},
            {"replace", Change::Replace, "10.06", {}},
            {"import", Change::Import, "", {QStringLiteral("2 transactions imported.")}},
        };
        int step = 0;
        for (const auto& c : beside) {
            till.Send(TillSales(QStringLiteral("7%1").arg(step), 1, 61));
            offline.Send(TillSales(QStringLiteral("3%1").arg(step), 1, 31));
            ++step;
            const QStringList told = Make(c.change, QLatin1String(c.amount));
            QVERIFY2(told == c.told, qPrintable(QLatin1String(c.what) + ": " + told.join(" | ")));
            QVERIFY(till.AwaitAll());
            QVERIFY(offline.AwaitAll());
        }

        // The clerk lists the batch and picks a sale to edit and one to
        // delete; meanwhile the till settles the letter and sells again.
        ListAll();
        Pick(QStringLiteral("10.04"));
        QVERIFY(search->SelectFocusedRecord());
        BatchRecord taken = search->Record();
        Pick(QStringLiteral("10.02"));
        const QString settled = till.Ask(QStringLiteral("\"ST\""));
        QVERIFY2(settled.startsWith('Y'), qPrintable(settled));
        QVERIFY(till.Ask(TillSale(QStringLiteral("40.02"))).startsWith('Y'));
        QStringList told;
        {
            testsupport::RecordedBoxes boxes(BoxYes);
            Click(FindTransaction::IDC_DELETE);
            told = boxes.Texts();
        }
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0], ResString(12002));
        QVERIFY2(told[1].startsWith(ResString(12001) + "\nrecord no longer as it was found"),
                 qPrintable(told[1]));
        const QString edited = Edited(taken);
        QString why;
        QVERIFY(!search->RewriteBatchRecord(&taken, 2, &edited, &why));
        QVERIFY2(why.startsWith(QLatin1String("record no longer as it was found")),
                 qPrintable(why));
        search->hide();

        // Every sale a till was answered "Y" for stands once, approved
        // unless the clerk changed it; one declined stands as declined, if
        // at all.
        const QList<StoredSale> stored = StoredSales(Dir());
        QMap<QString, QString> statusAfter{{"10.04", "C"}, {"10.06", "C"}};
        QVERIFY(!till.Sold(false).isEmpty());
        for (const QString& amount : till.Sold(true)) {
            int count = 0;
            const StoredSale s = Stored(stored, amount, count);
            QVERIFY2(count == 1,
                     qPrintable(amount + QStringLiteral(" stands %1 times").arg(count)));
            QVERIFY2(s.status == statusAfter.value(amount, QStringLiteral("A")),
                     qPrintable(amount + ": " + s.status));
        }
        for (const QString& amount : till.Sold(false)) {
            int count = 0;
            const StoredSale s = Stored(stored, amount, count);
            QVERIFY2(count <= 1 && s.status != QLatin1String("A") && s.status != QLatin1String("C"),
                     qPrintable(amount + ": " + s.status));
        }
        int count = 0;
        QCOMPARE(GetQuotedField(Stored(stored, QStringLiteral("10.06"), count).request, 5, false),
                 QStringLiteral("REF77"));
        QVERIFY2(
            Stored(stored, QStringLiteral("40.02"), count).file.endsWith(QLatin1String(".000")),
            "the new sale is in the open batch");
        // The offline till's sales and the imported rows, once each.
        QVERIFY2(QFileInfo(Offline()).fileName().compare(QLatin1String("NORTRAI.INB"),
                                                         Qt::CaseInsensitive) == 0,
                 qPrintable(Offline()));
        const QMap<QString, int> offlineAmounts = OfflineAmounts(Offline());
        QStringList expected = offline.Sold(true);
        for (const auto& r : kImported) expected.append(QLatin1String(r[1]));
        for (const QString& amount : expected)
            QVERIFY2(offlineAmounts.value(amount) == 1, qPrintable(amount));
        for (const QString& amount : offline.Sold(false))
            QVERIFY2(offlineAmounts.value(amount) == 0, qPrintable(amount));
    }

    // A settlement holds the letter in another program: each of the
    // window's changes of the letter's batch is refused with the batch
    // door's words and the batch stays byte for byte; once the settlement
    // lets the letter go, the change is made.
    void refusedWhileASettlementHoldsTheLetter() {
        Till till;
        QVERIFY(till.Start(Dir()));
        till.Send({TillSale(QStringLiteral("60.02")), TillSale(QStringLiteral("60.04"))});
        QVERIFY(till.AwaitAll());
        QCOMPARE(till.Sold(true).size(), 2);
        QCOMPARE(Make(Change::Delete, QStringLiteral("60.04")), QStringList{ResString(12002)});

        const QString stem = Batch().left(Batch().size() - 4);
        const QString held = QStringLiteral("BATCH LOCKED: %1.SLK a settlement holds the letter")
                                 .arg(QFileInfo(stem).fileName());
        const QByteArray before = testsupport::ExchangeReadAll(Batch());
        const QByteArray offlineBefore = testsupport::ExchangeReadAll(Offline());
        {
            testsupport::LockHolder settlement(stem + ".SLK", testsupport::LockHolder::Letter);
            QVERIFY(settlement.held);
            const struct {
                const char* what;
                Change change;
                const char* amount;
                QStringList told;
            } refused[] = {
                {"delete",
                 Change::Delete,
                 "60.02",
                 {ResString(12002), ResString(12001) + '\n' + held}},
                {"restore", Change::Restore, "60.04", {ResString(12001) + '\n' + held}},
                {"replace", Change::Replace, "60.02", {ResString(12000) + '\n' + held}},
                // An open batch never takes imported rows, the letter held
                // or not.
                {"import into the batch",
                 Change::Import,
                 "",
                 {ResFormat(15877, QFileInfo(Batch()).fileName(), Offline()) + '\n' +
                  ResString(15861)}},
            };
            for (const auto& c : refused) {
                const QStringList told = Make(c.change, QLatin1String(c.amount), Batch());
                QVERIFY2(told == c.told,
                         qPrintable(QLatin1String(c.what) + ": " + told.join(" | ")));
                QVERIFY2(testsupport::ExchangeReadAll(Batch()) == before, c.what);
                QVERIFY2(testsupport::ExchangeReadAll(Offline()) == offlineBefore, c.what);
            }
        }
        QCOMPARE(Make(Change::Delete, QStringLiteral("60.02")), QStringList{ResString(12002)});
        int count = 0;
        QCOMPARE(Stored(StoredSales(Dir()), QStringLiteral("60.02"), count).status,
                 QStringLiteral("D"));
        QCOMPARE(count, 1);
        if (search) search->hide();
    }
};

NVX_ENGINE_QTEST(WindowBesideTillTest);
#include "test_window_beside_till.moc"
