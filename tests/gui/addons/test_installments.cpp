// The installment schedule: which rows are due on a day the test sets on
// the program's clock, the schedule file's lines, its name, and the VAT
// choice text.
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>

#include "addons/installment_file.h"
#include "addons/installment_schedule.h"
#include "addons/transmit_installments.h"
#include "app/line_fields.h"
#include "crypt/hex_crypt.h"
#include "app/nvxgui32_app.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Noon UTC falls on the same calendar date in every time zone less than twelve hours from UTC, so
// the day a test sets also holds where the clock is read as local time.
int64_t Noon(const QDate& d) {
    return QDateTime(d, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
}

// A schedule line in file order with the values the due test reads.
QString Row(const QString& expiry, const QString& agreed, const QString& start,
            const QString& schedule, const QString& made, const QString& last) {
    // Columns not set below stay empty but are still written, as "", so the line keeps its full
    // number of fields and the later ones don't shift.
    QStringList v(kInstallmentColumns, QString());
    v[0] = "ANN";
    v[2] = "5555555555554444";
    v[3] = expiry;
    v[4] = "10.00";
    v[7] = agreed;
    v[8] = start;
    v[9] = schedule;
    v[10] = made;
    v[11] = last;
    // The quotes go on after all values are set and nothing is escaped, so a value given here must
    // not contain a quote itself.
    for (QString& s : v) s = '"' + s + '"';
    return v.join(',');
}

}  // namespace

// These tests work on single lines and plain values, with no schedule file. Only dueRows sets a
// day on the clock; the half-month count gets both of its dates as arguments.
class InstallmentRulesTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    platform::ManualClock clock;

  private slots:
    // QtTest calls init and cleanup around each data row as well, so every row starts with the
    // manual clock in place.
    void init() { platform::SetClock(&clock); }
    // Runs after a failed row too, so the program is not left with the address of this object's
    // member once the test is over.
    void cleanup() { platform::SetClock(nullptr); }

    // Whether a row is due, on the day the clock says, in the application's
    // date format month-day-year.
    void dueRows_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("due");
        const QDate feb19(2003, 2, 19), feb20(2003, 2, 20);
        // A month is complete only on the start's day of the month: from 20 January, 19 February
        // gives none and 20 February gives one. With no payment made the second day is due, and
        // with one made it is not.
        QTest::newRow("monthly, a day early")
            << feb19 << Row("12/30", "-1", "01-20-2003", "M", "0", "0-0-0") << 0;
        QTest::newRow("monthly, on the day")
            << feb20 << Row("12/30", "-1", "01-20-2003", "M", "0", "0-0-0") << 1;
        QTest::newRow("monthly, paid today")
            << feb20 << Row("12/30", "-1", "01-20-2003", "M", "1", "02-20-2003") << 0;
        QTest::newRow("monthly, two behind")
            << QDate(2003, 3, 1) << Row("12/30", "-1", "01-20-2003", "M", "0", "0-0-0") << 1;
        // From 15 October the first quarter is complete on 15 January. 10 February is past that
        // with nothing paid, so the row is due; 14 January in the next row is one day short.
        QTest::newRow("quarterly, 4 months on")
            << QDate(2003, 2, 10) << Row("12/30", "-1", "10-15-2002", "Q", "0", "0-0-0") << 1;
        QTest::newRow("quarterly, 3 months less a day")
            << QDate(2003, 1, 14) << Row("12/30", "-1", "10-15-2002", "Q", "0", "0-0-0") << 0;
        // The half-year from 10 January ended on 10 July and is paid. The next ends in January
        // 2004, so October owes nothing.
        QTest::newRow("half-yearly, paid once")
            << QDate(2003, 10, 1) << Row("12/30", "-1", "01-10-2003", "H", "1", "07-10-2003") << 0;
        QTest::newRow("twice a month, 14 days on")
            << QDate(2003, 3, 24) << Row("12/30", "-1", "03-10-2003", "S", "0", "0-0-0") << 1;
        QTest::newRow("twice a month, 10 days on")
            << QDate(2003, 3, 20) << Row("12/30", "-1", "03-10-2003", "S", "0", "0-0-0") << 0;
        QTest::newRow("B reads as twice a month")
            << QDate(2003, 3, 24) << Row("12/30", "-1", "03-10-2003", "B", "0", "0-0-0") << 1;
        // The start day itself is no payment day: zero weeks have passed, and the first payment
        // falls due seven days later.
        QTest::newRow("weekly, started today")
            << QDate(2003, 5, 5) << Row("12/30", "-1", "05-05-2003", "W", "0", "0-0-0") << 0;
        QTest::newRow("weekly, 7 days on")
            << QDate(2003, 5, 12) << Row("12/30", "-1", "05-05-2003", "W", "0", "0-0-0") << 1;
        // Two years have passed and three payments are made. The difference of 2 - 3 = -1 must
        // read as nothing due, not as an amount outstanding.
        QTest::newRow("yearly, more paid than years")
            << QDate(2005, 6, 1) << Row("12/30", "-1", "06-01-2003", "Y", "3", "06-01-2004") << 0;
        QTest::newRow("yearly, anniversary")
            << QDate(2005, 6, 1) << Row("12/30", "-1", "06-01-2003", "Y", "1", "06-01-2004") << 1;
        QTest::newRow("yearly, day before")
            << QDate(2005, 5, 31) << Row("12/30", "-1", "06-01-2003", "Y", "1", "06-01-2004") << 0;
        // Thirteen months have passed, so the schedule alone would ask for more; the agreed count
        // of 3 stops it once 3 are made. In the next row 2 of 3 are made and one is still due. An
        // agreed count of -1 sets no such limit.
        QTest::newRow("all agreed payments made")
            << feb20 << Row("12/30", "3", "01-20-2002", "M", "3", "0-0-0") << 0;
        QTest::newRow("payments left")
            << feb20 << Row("12/30", "3", "01-20-2002", "M", "2", "0-0-0") << 1;
        // This row and the next two share the schedule and the day, two months after the start
        // with nothing paid, so the expiry text alone decides. 12/01 is over by January 2002, 2222
        // passes, and 1299, which has no slash, is refused.
        QTest::newRow("expired card")
            << QDate(2002, 1, 15) << Row("12/01", "-1", "11-15-2001", "M", "0", "0-0-0") << 0;
        QTest::newRow("2222 never expires")
            << QDate(2002, 1, 15) << Row("2222", "-1", "11-15-2001", "M", "0", "0-0-0") << 1;
        QTest::newRow("other expiry text")
            << QDate(2002, 1, 15) << Row("1299", "-1", "11-15-2001", "M", "0", "0-0-0") << 0;
        // 1 May to 21 May is 20 days, two periods of ten against one payment made, so one is due.
        // On 20 May only 19 days have passed, which is one period, already paid.
        QTest::newRow("every 10 days")
            << QDate(2003, 5, 21) << Row("12/30", "-1", "05-01-2003", "10", "1", "05-11-2003") << 1;
        QTest::newRow("every 10 days, not yet")
            << QDate(2003, 5, 20) << Row("12/30", "-1", "05-01-2003", "10", "1", "05-11-2003") << 0;
        // Monthly with a capital M is due on this same day and start, so only the case of the
        // letter makes the difference here.
        QTest::newRow("lower-case letter reads 0")
            << feb20 << Row("12/30", "-1", "01-20-2003", "m", "0", "0-0-0") << 0;
        QTest::newRow("0 days: never")
            << feb20 << Row("12/30", "-1", "01-20-2003", "0", "0", "0-0-0") << 0;
        QTest::newRow("start next year")
            << feb20 << Row("12/30", "-1", "01-20-2004", "W", "0", "0-0-0") << 0;
        // There is no month 13. A start that is no date must leave the row not due instead of
        // charging the card.
        QTest::newRow("bad start date")
            << feb20 << Row("12/30", "-1", "13-20-2002", "M", "0", "0-0-0") << 0;
    }
    void dueRows() {
        QFETCH(QDate, today);
        QFETCH(QString, line);
        QFETCH(int, due);
        // The clock is set before the page is built, so the constructor and the check both see the
        // same day.
        clock.SetWall(Noon(today));
        // Declared before the page so that it is destroyed after it; the page is given its address
        // as parent.
        QWidget view;
        CTransmitInstallments page(&view, {});
        QCOMPARE(page.IsRowDue(line), due);
    }

    // Each expected count equals the number of 1sts and 15ths after the start, up to and including
    // today. From 5 January to 20 April these are 15 January, then both days of February and
    // March, then 1 and 15 April: 7. This tally alone does not make a row due: dueRows expects 0
    // for 10 to 20 March although the 15th lies between.
    void halfMonths_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("count");
        QTest::newRow("start today") << QDate(2003, 3, 10) << QDate(2003, 3, 10) << 0;
        QTest::newRow("start after today") << QDate(2003, 3, 11) << QDate(2003, 3, 10) << 0;
        QTest::newRow("same month, 14 days") << QDate(2003, 3, 1) << QDate(2003, 3, 15) << 1;
        QTest::newRow("same month, from the 15th") << QDate(2003, 3, 15) << QDate(2003, 3, 31) << 0;
        QTest::newRow("next month, before the 15th")
            << QDate(2003, 3, 10) << QDate(2003, 4, 2) << 2;
        QTest::newRow("next month, the 15th") << QDate(2003, 3, 20) << QDate(2003, 4, 15) << 2;
        QTest::newRow("three months on") << QDate(2003, 1, 5) << QDate(2003, 4, 20) << 7;
        QTest::newRow("over a year end") << QDate(2002, 12, 20) << QDate(2003, 1, 1) << 1;
    }
    void halfMonths() {
        QFETCH(QDate, start);
        QFETCH(QDate, today);
        QFETCH(int, count);
        QCOMPARE(CountHalfMonths(start, today), count);
    }

    // Brands of the passes: "JB" takes J and B, the last pass what no other
    // pass takes, and "X" no pass.
    void passes() {
        const struct {
            const char* pass;
            const char* brand;
            int match;
        } cases[] = {{"V", "V", 1}, {"V", "M", 0}, {"JB", "JB", 1}, {"JB", "O", 0},
                     {"D", "D", 1}, {"A", "A", 1}, {"", "O", 1},    {"", "V", 0},
                     {"", "JB", 0}, {"", "X", 1},  {"A", "X", 0}};
        // The first mismatch ends the test and prints only the brand. Several brands occur with
        // more than one pass, so look the pass up in the table.
        for (const auto& c : cases) QVERIFY2(CardMatchesPass(c.pass, c.brand) == c.match, c.brand);
    }

    // Field numbers count from 0, and the last argument is the number of the last field, not a
    // count. With 5 the four-field line is filled up with empty fields to six.
    void replaceField() {
        const QString line = R"("a","b","c","d")";
        QCOMPARE(ReplaceField(line, 1, "X", 3), QStringLiteral(R"("a","X","c","d")"));
        QCOMPARE(ReplaceField(line, 3, "7", 5), QStringLiteral(R"("a","b","c","7","","")"));
    }

    // The first letter counts as well as the text: the same words after a Y are no time-out, and
    // an N with another reason is a plain refusal.
    void timeOutAnswers() {
        QVERIFY(IsTimeOutAnswer("NHOST TIME OUT"));
        QVERIFY(IsTimeOutAnswer("NNO ANSWER"));
        QVERIFY(!IsTimeOutAnswer("YTIME OUT"));
        QVERIFY(!IsTimeOutAnswer("NDECLINED"));
    }
};
NVX_QTEST(InstallmentRulesTest);

// These tests check what is written to the schedule and read back from it. No manual clock is set
// here, so no expectation may depend on the current day.
class InstallmentFileTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

    // A row in the list's column order, with its dates as day-month-year, which is date format 1
    // in the calls below. Callers change their own copy.
    static QStringList ListRow() {
        QStringList r(kInstallmentColumns, QString());
        r[0] = "ANN";
        r[1] = "Order 17";
        r[2] = "5555555555554444";
        r[3] = "12/30";
        r[4] = "25.00";
        r[5] = "1 Main Street";  // address in list column 5
        r[6] = "12345";          // ZIP in list column 6
        r[7] = "-1";
        r[8] = "31-01-2003";
        // Day 31 can't be a month, so a swap of day and month can't go unnoticed in either date.
        r[9] = "B";
        r[10] = "2";
        r[11] = "31-12-2003";
        r[12] = "Ann Smith";
        r[14] = ";5555555555554444=3012101?";
        r[17] = "line one";
        r[20] = "line four";
        return r;
    }

  private slots:
    // A row stored and loaded again: card data scrambled in the file, the
    // last payment month-day-year there and in the list's format again,
    // "B" as "S", the start date as shown, address and ZIP exchanged.
    void storedAndLoaded() {
        const QByteArray file = SaveInstallmentRows({ListRow()}, 1);
        QVERIFY(file.endsWith("\r\n"));
        // Takes off the CR LF, so that the last field ends with its closing quote.
        const QString line = QString::fromLatin1(file.chopped(2));
        QCOMPARE(GetQuotedField(line, 5, false), QStringLiteral("12345"));
        QCOMPARE(GetQuotedField(line, 6, false), QStringLiteral("1 Main Street"));
        QCOMPARE(GetQuotedField(line, 9, false), QStringLiteral("S"));
        QCOMPARE(GetQuotedField(line, 11, false), QStringLiteral("12-31-2003"));
        QCOMPARE(GetQuotedField(line, 8, false), QStringLiteral("31-01-2003"));
        QVERIFY(!file.contains("5555555555554444"));
        QVERIFY(!file.contains("12/30"));
        QVERIFY(!file.contains("3012101"));
        const QList<QStringList> back = LoadInstallmentRows(file, 1);
        QCOMPARE(back.size(), 1);
        QStringList expected = ListRow();
        expected[9] = "S";
        // The track text of the swipe is never stored.
        QCOMPARE(GetQuotedField(line, 14, false), QString());
        expected[14] = QString();
        // Comparing the whole row also shows that address and ZIP are back in list order and that
        // the empty columns 13, 18 and 19 did not shift the lines after them.
        QCOMPARE(back[0], expected);
        // The same row shown in another date format.
        QCOMPARE(LoadInstallmentRows(file, 2)[0][11], QStringLiteral("2003-12-31"));
    }

    // A file written with a scrambled track text in column 14 (as older
    // schedules were): the track is not taken into the list and the next
    // store leaves the column empty, while the card number stays.
    void trackTextDropped() {
        QByteArray line =
            R"("A","","4111111111111111","12/30","1.00","","","-1","01-01-2003","M","0","0-0-0","","","TRACK","","","","","","")";
        // The byte array copies the characters at once, so the temporary string that Encode
        // returns may go at the end of the statement.
        const QByteArray track = CHexCrypt(4).Encode(true, "%B4111111111111111^A/B^3012101?").c_str();
        line.replace("TRACK", track);
        const QList<QStringList> rows = LoadInstallmentRows(line + "\r\n", 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][14], QString());
        QCOMPARE(rows[0][2], QStringLiteral("4111111111111111"));
        const QByteArray again = SaveInstallmentRows(rows, 0);
        QVERIFY(!again.contains(track));
        QCOMPARE(GetQuotedField(QString::fromLatin1(again.chopped(2)), 14, false), QString());
    }

    void edgeLines_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("lastPaid");
        const QByteArray plain =
            R"("A","","4111111111111111","12/30","1.00","","","-1","01-01-2003","M","0","0-0-0","","","","","","","","","")";
        QTest::newRow("20 bytes") << QByteArray(20, 'x') << 0 << ""
                                  << "";
        QTest::newRow("plain digits, CR LF") << plain + "\r\n"
                                             << 1 << "4111111111111111"
                                             << "0-0-0";
        // The last line counts as a row even without a line end.
        QTest::newRow("LF only, no last end") << plain + "\n" + plain << 2 << "4111111111111111"
                                              << "0-0-0";
        QByteArray longLine = plain;
        // The five empty fields replaced are columns 12 to 16; column 15 gets the 600 letters. The
        // four empty fields after them are too few for a second match, so the line keeps its 21
        // columns.
        longLine.replace("\"\",\"\",\"\",\"\",\"\"",
                         "\"\",\"\",\"\",\"" + QByteArray(600, 'L') + "\",\"\"");
        // If the reader cut the line at a fixed length, its tail would be taken as a row of its
        // own and the count or the account would be wrong.
        QTest::newRow("a line over 500 bytes keeps the next in step")
            << longLine + "\r\n" + plain + "\r\n"
            << 2 << "4111111111111111"
            << "0-0-0";
    }
    void edgeLines() {
        QFETCH(QByteArray, file);
        QFETCH(int, rows);
        QFETCH(QString, account);
        QFETCH(QString, lastPaid);
        const QList<QStringList> got = LoadInstallmentRows(file, 0);
        QCOMPARE(got.size(), rows);
        // With no rows the loop checks nothing, which is why the 20-byte case leaves account and
        // date blank.
        for (const QStringList& r : got) {
            QCOMPARE(r[2], account);
            QCOMPARE(r[11], lastPaid);
            QCOMPARE(r.size(), kInstallmentColumns);
        }
    }

    // The first flag picks the leading four letters. The second puts the number in place of the
    // last four, as norvalex becomes norv0042; without it the number is ignored.
    void fileNames() {
        QCOMPARE(InstallmentFileName(false, false, "0001"), QStringLiteral("norvalex.ins"));
        QCOMPARE(InstallmentFileName(true, false, "0001"), QStringLiteral("nxtraing.ins"));
        QCOMPARE(InstallmentFileName(true, true, "0042"), QStringLiteral("nxtr0042.ins"));
        QCOMPARE(InstallmentFileName(false, true, "0042"), QStringLiteral("norv0042.ins"));
    }

    // The view's schedule: loaded into the list, stored again by a write
    // beside the old file, owner-only; an empty list stores an empty file;
    // a schedule that could not load is never stored over the file.
    void scheduleLoadAndStore() {
        testsupport::RecordedBoxes boxes;
        QTemporaryDir dir;
        const QString path = dir.filePath("nxtraing.ins");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(SaveInstallmentRows({ListRow(), ListRow()}, 0));
        // Closed here so that the rows are on disk before the schedule reads them.
        f.close();
        QTreeWidget list;
        InstallmentSchedule schedule(nullptr, &list);
        QVERIFY(schedule.OpenInstallmentSchedule(dir.path(), true, false, "0001", 1));
        QCOMPARE(schedule.m_strInstallmentFile, path);
        QCOMPARE(list.topLevelItemCount(), 2);
        QCOMPARE(list.topLevelItem(1)->text(6), QStringLiteral("12345"));
        // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
        delete list.takeTopLevelItem(0);
        QVERIFY(schedule.ResetInstallmentPanel(false, 1));
        QCOMPARE(LoadInstallmentRows(
                     [&] {
                         QFile g(path);
                         g.open(QIODevice::ReadOnly);
                         return g.readAll();
                     }(),
                     1)
                     .size(),
                 1);
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // Hidden files are counted too, so a temporary file left behind by the write would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        list.clear();
        QVERIFY(schedule.ResetInstallmentPanel(false, 1));
        // A missing file also has size 0; the remove below, which must succeed, shows that the
        // empty file is really there.
        QCOMPARE(QFileInfo(path).size(), 0);
        // A schedule that is in the file as it stands is not written again.
        QVERIFY(QFile::remove(path));
        // Nothing in the list has changed since the last store, so this call succeeds without
        // creating the file again.
        QVERIFY(schedule.ResetInstallmentPanel(false, 1));
        QVERIFY(!QFile::exists(path));
        QVERIFY(boxes.boxes.isEmpty());

        // A directory that cannot be opened: 13021 with the path, and
        // nothing is stored later.
        InstallmentSchedule broken(nullptr, &list);
        QVERIFY(!broken.OpenInstallmentSchedule(dir.filePath("missing/dir"), false, false, "", 0));
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.contains(dir.filePath("missing/dir")));
        // The list is empty at this point, so a store after the failed load would write an empty
        // schedule.
        QVERIFY(!broken.ResetInstallmentPanel(false, 0));
    }

    // The list on screen shows the account's last four digits only; the
    // rows it gives the file and the charges keep the whole number; each
    // change of the list (added, replaced, deleted) reaches the file as
    // soon as the event loop runs, with no store asked for.
    void listMaskedAndEachChangeStored() {
        testsupport::RecordedBoxes boxes;
        QTemporaryDir dir;
        const QString path = dir.filePath("norvalex.ins");
        QTreeWidget list;
        InstallmentSchedule schedule(nullptr, &list);
        QVERIFY(schedule.OpenInstallmentSchedule(dir.path(), false, false, "0001", 1));
        // Reads the file afresh on each call and gives no rows while it can't be opened, so the
        // waiting comparisons below can poll it before the first store.
        auto fileRows = [&path] {
            QFile g(path);
            return g.open(QIODevice::ReadOnly) ? LoadInstallmentRows(g.readAll(), 1) : QList<QStringList>();
        };
        QStringList row = ListRow();
        row[14].clear();  // the panel never puts a swipe into a row
        SetScheduleRow(&list, 0, row);
        QCOMPARE(list.topLevelItem(0)->text(kScheduleAccountColumn), QStringLiteral("************4444"));
        for (int c = 0; c < list.columnCount(); ++c)
            QVERIFY(!list.topLevelItem(0)->text(c).contains(QLatin1String("5555555555554444")));
        // The whole number comes from ReadScheduleList, not from the item's text. Code that
        // charges or stores a row must read it this way or it gets the stars.
        QCOMPARE(ReadScheduleList(&list).value(0), row);
        // QTRY_COMPARE runs the event loop while it waits. A plain comparison would fail here, as
        // the store happens only once the loop runs.
        QTRY_COMPARE(fileRows().size(), 1);
        QCOMPARE(fileRows().value(0).value(kScheduleAccountColumn), QStringLiteral("5555555555554444"));
        // A second plan, then the first replaced in place, then deleted.
        SetScheduleRow(&list, 1, row);
        QTRY_COMPARE(fileRows().size(), 2);
        row[4] = QStringLiteral("30.00");
        SetScheduleRow(&list, 0, row);
        // Replacing leaves two rows, so the count can't show that the store has happened; the new
        // amount can.
        QTRY_COMPARE(fileRows().value(0).value(4), QStringLiteral("30.00"));
        delete list.takeTopLevelItem(1);
        QTRY_COMPARE(fileRows().size(), 1);
        // The deleted plan had 25.00, so 30.00 shows that the right one stayed.
        QCOMPARE(fileRows().value(0).value(4), QStringLiteral("30.00"));
        QCOMPARE(fileRows().value(0).value(kScheduleAccountColumn), QStringLiteral("5555555555554444"));
        QVERIFY(boxes.boxes.isEmpty());
    }

    // Formats 1 and 3 write a decimal comma and format 0 a point. Digits stay as given, so 7.50
    // keeps its zero, and each rate ends with a line feed, the last one included.
    void vatChoices() {
        QCOMPARE(BuildVatRateChoices({"7.5", "16"}, 1), QStringLiteral("7,5\n16\n"));
        QCOMPARE(BuildVatRateChoices({"7.5", "16"}, 0), QStringLiteral("7.5\n16\n"));
        QCOMPARE(BuildVatRateChoices({"7.50"}, 3), QStringLiteral("7,50\n"));
        QCOMPARE(BuildVatRateChoices({}, 1), QString());
    }
};
NVX_QTEST(InstallmentFileTest);

#include "test_installments.moc"
