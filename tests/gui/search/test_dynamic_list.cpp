// The lists of stored transactions of the view, on batch files written
// here: what each payment type's list shows of a stored transaction, which
// file's last transaction it keeps, and what a double click hands over.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/message_box.h"
#include "app/resources.h"
#include "fake_host.h"
#include "search/dynamic_list.h"
#include "search_forms.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

const char* kAnswerA = R"("06-15-2026","12:00:01","OK","A1000","","7")";

std::unique_ptr<FormInfo> SimpleForm(
    std::initializer_list<std::pair<const char*, const char*>> fields) {
    auto form = std::make_unique<FormInfo>();
    TransactionInfo& t = searchtest::AddTransaction(*form, "C1", "Sale");
    int position = 0;
    for (auto [tag, label] : fields) searchtest::AddField(t, tag, label, position++);
    form->BuildLookupMaps();
    return form;
}

}  // namespace

class DynamicListTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    QTemporaryDir dir_;
    std::unique_ptr<FormInfo> credit_ = searchtest::MakeSearchForm();
    std::unique_ptr<FormInfo> debit_ = SimpleForm({{"ACT", "Card"}, {"EXP", "Expiry"}});
    std::unique_ptr<FormInfo> check_ =
        SimpleForm({{"act", "Account"}, {"CHN", "Check Number"}, {"MEM", "Memo"}});
    searchtest::FakeHost host;

    void Write(const QString& name, const QStringList& lines) {
        QFile f(dir_.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines.join("\r\n").toLatin1() + "\r\n");
    }
    static QStringList Row(const CDynamicListCtrl& list, int row) {
        QStringList cells;
        QTreeWidgetItem* item = list.topLevelItem(row);
        for (int c = 0; item && c < list.columnCount(); ++c) cells.append(item->text(c));
        return cells;
    }
    static QString Cell(const CDynamicListCtrl& list, int row, const QString& heading) {
        for (int c = 0; c < list.columnCount(); ++c)
            if (list.headerItem()->text(c) == heading)
                return list.topLevelItem(row) ? list.topLevelItem(row)->text(c) : QString();
        return QStringLiteral("<no column>");
    }

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok && dir_.isValid());
        host.forms[0] = credit_.get();
        host.forms[1] = debit_.get();
        host.forms[2] = check_.get();
        host.context.dataDirectory = dir_.path() + "/";
        host.context.fileName = dir_.filePath("NORTRAI.INB");
        host.context.training = 1;
        host.context.creditLetters = QStringLiteral("VM");
        host.context.debitLetters = QStringLiteral("D");
        // The engine's capitals: the list finds the files all the same.
        Write("NORTRAIV.000",
              {R"("06-15-2026")", R"("C1","1001","ANN","4111111111111111","3012","10.00","123","")",
               kAnswerA, R"("XX","foreign")",
               R"("C3","77~x~<005>JONES/ANN","ANN","4111","2222","3.00")",
               R"("06-15-2026","12:00:02","OK","N","","7")",
               R"("C1","1003","ANN","4111111111111111","3012B4111111111111111^DOE/JO^3012","5.00")",
               R"("06-15-2026","12:00:03","OK","R","","7")"});
        Write("nortraim.000", {R"("C1","2001","BOB","5500000000000004","0312","20.00")",
                               R"("06-15-2026","12:00:04","OK","D","","7")"});
        Write("NORTRAID.000", {R"("C1","5500000000000004","3012")", kAnswerA});
        Write("NORTRAIG.000", {R"("C1","021000021","123456","note")", kAnswerA});
    }

    // Credit: masked cards, month/year expiry ("2222" as it stands), the
    // name from the first field or the track, status texts; a foreign
    // line takes one line only; hidden verification column.
    void creditRows() {
        CDynamicListCtrl list;
        list.SetupColumns(0, &host);
        QCOMPARE(list.topLevelItemCount(), 4);
        const struct {
            int row;
            const char* heading;
            QString text;
        } cells[] = {
            {0, "Account Number", "XXXX1111"},
            {0, "Expiry", "12/30"},
            {0, "Amount", "10.00"},
            {1, "Account Number", "XXXX"},
            {1, "Expiry", "2222"},
            {1, "Invoice", "77"},
            {1, "Cardholder", "JONES/ANN"},
            {2, "Cardholder", "DOE/JO"},
            {2, "Expiry", "12/30"},
            {3, "Expiry", "12/03"},
        };
        for (const auto& c : cells)
            QVERIFY2(
                Cell(list, c.row, c.heading) == c.text,
                qPrintable(
                    QString("%1 %2: %3").arg(c.row).arg(c.heading, Cell(list, c.row, c.heading))));
        QCOMPARE(Row(list, 0).at(0), ResString(12010) + "  06-15-2026  12:00:01");
        // The declined row names the reason its answer line stores.
        QCOMPARE(Row(list, 1).at(0), ResString(12011) + QStringLiteral("  OK"));
        QCOMPARE(Row(list, 2).at(0), ResString(12013));
        QCOMPARE(Row(list, 3).at(0), ResString(12012));
        QCOMPARE(Row(list, 1).at(1), QStringLiteral("Return"));
        for (int c = 0; c < list.columnCount(); ++c)
            if (list.headerItem()->text(c) == "CVV2/CVC2") QCOMPARE(list.columnWidth(c), 0);
    }

    // Every list masks the card to its last four digits, debit too; check
    // masks its account and check number.
    void debitAndCheckRows() {
        CDynamicListCtrl debit;
        debit.SetupColumns(1, &host);
        QCOMPARE(debit.topLevelItemCount(), 1);
        QCOMPARE(Cell(debit, 0, "Card"), QStringLiteral("XXXX0004"));
        QCOMPARE(Cell(debit, 0, "Expiry"), QStringLiteral("12/30"));
        CDynamicListCtrl check;
        check.SetupColumns(2, &host);
        QCOMPARE(check.topLevelItemCount(), 1);
        QCOMPARE(Cell(check, 0, "Account"), QStringLiteral("XXXX0021"));
        QCOMPARE(Cell(check, 0, "Check Number"), QStringLiteral("XXXX3456"));
        QCOMPARE(Cell(check, 0, "Memo"), QStringLiteral("note"));
        QVERIFY(check.CurrentFile().isEmpty());
        // A double click on a debit or check row hands nothing over.
        host.shown.clear();
        for (CDynamicListCtrl* l : {&debit, &check}) {
            l->setCurrentItem(l->topLevelItem(0));
            l->OnDoubleClick();
        }
        QVERIFY(host.shown.isEmpty());
    }

    // The last lines come from the more recently written credit file, even
    // when the other is read last.
    void lastLinesFromTheNewestFile() {
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto& [newer, request] : {std::pair{"NORTRAIV.000", "\"C1\",\"1003\""},
                                             std::pair{"nortraim.000", "\"C1\",\"2001\""}}) {
            for (const char* name : {"NORTRAIV.000", "nortraim.000"}) {
                QFile f(dir_.filePath(name));
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QString(name) == newer ? now : now.addSecs(-60),
                                      QFileDevice::FileModificationTime));
            }
            CDynamicListCtrl list;
            list.SetupColumns(0, &host);
            QVERIFY2(list.LastRequestLine().startsWith(QLatin1String(request)),
                     qPrintable(list.LastRequestLine()));
            QVERIFY(list.LastAnswerLine().startsWith(QLatin1String("\"06-15-2026\"")));
        }
    }

    // A double click on a credit row opens the search with the row's
    // values; offline the clerk is asked first.
    void doubleClickHandsTheRowOver() {
        CDynamicListCtrl list;
        list.SetupColumns(0, &host);
        host.shown.clear();
        list.setCurrentItem(list.topLevelItem(0));
        list.OnDoubleClick();
        QCOMPARE(host.shown.size(), 1);
        const BatchRecord& r = host.shown.at(0);
        QCOMPARE(r.secondText, QStringLiteral("Sale"));
        QVERIFY(r.transaction && r.transaction->code == "C1");
        QCOMPARE(r.fieldValues.value("Account Number"), QStringLiteral("XXXX1111"));
        QCOMPARE(r.fieldValues.value("Amount"), QStringLiteral("10.00"));
        host.offline = true;
        for (int answer : {BoxCancel, BoxOk}) {
            testsupport::RecordedBoxes boxes(answer);
            host.shown.clear();
            list.OnDoubleClick();
            QCOMPARE(boxes.Texts(), QStringList{ResString(13023)});
            QCOMPARE(host.shown.size(), answer == BoxOk ? 1 : 0);
        }
        host.offline = false;
    }

    // Without a data directory the rows stay as they were.
    void emptyDirectoryKeepsTheRows() {
        CDynamicListCtrl list;
        list.SetupColumns(0, &host);
        const int rows = list.topLevelItemCount();
        const QString saved = host.context.dataDirectory;
        host.context.dataDirectory.clear();
        list.Refresh(false);
        QCOMPARE(list.topLevelItemCount(), rows);
        host.context.dataDirectory = saved;
    }
};

NVX_QTEST(DynamicListTest);
#include "test_dynamic_list.moc"
