// Field exchange: values typed into Qt edit widgets, read and checked by the
// exchange routines, with the messages a clerk would see, on a fixed day
// (15 June 2026) of the program's clock.
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>

#include "app/control_ids.h"
#include "app/nvxgui32_app.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The exchange routines find the control by this id. The value itself does not matter as long as
// the dialog and the calls use the same one.
constexpr int kEdit = 6100;

// A dialog with one edit control of the id the routines address.
struct EditDialog {
    // The dialog is the parent of the edit control and deletes it, so the plain pointer must not
    // be deleted or used after the dialog is gone.
    EditDialog() {
        edit = new QLineEdit(&dialog);
        SetControlId(edit, kEdit);
        dialog.show();
    }
    // Types the text as a clerk would, into an emptied control.
    void Type(const QString& text) {
        // Key clicks insert at the cursor, so a second text would be added to the first without
        // this. Unlike setText(), they also pass through a validator if the control has one.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QWidget dialog;
    QLineEdit* edit;
};

using DoubleExchange = bool (*)(CDataExchange*, int, double&);
using TextExchange = bool (*)(CDataExchange*, int, QString&);

// Needed for the card number routine, which refuses numbers while no form view is registered. It
// registers itself for its lifetime and removes itself at the end, so it must outlive the exchange
// call.
class FieldExchangeFakeView : public FormViewServices {
  public:
    FieldExchangeFakeView() {
        table.typeCodes = QStringLiteral("_00_01_02_03_04");
        SetFormViewServices(this);
    }
    ~FieldExchangeFakeView() override { SetFormViewServices(nullptr); }
    const CardTypeTable* GetBatchFileContext() override { return &table; }
    bool CommercialLetters() const override { return false; }
    CardTypeTable table;
};

}  // namespace

// The test functions share one app and one clock. Settings such as the amount mode or date format
// stay in force until changed, so a function has to set what it depends on.
class FieldExchangeTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    // Expiry and date checks compare with this clock, so the expected results do not age. Noon
    // local time keeps the date well away from midnight on both sides.
    platform::ManualClock clock{QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toSecsSinceEpoch()};
    // Functions such as FormatAmount() receive no settings as arguments; they follow the amount
    // mode, limit and date format that the tests set on this object.
    CNVXgui32App app;

    // Keeps the routine's return value and the failure flag of the exchange apart. The two must
    // agree, and the tests compare both.
    struct Saved {
        bool ok;
        bool failed;
        QStringList boxes;
    };
    // Types the text and saves it through the routine.
    template <typename T, typename Exchange>
    Saved Save(Exchange exchange, const QString& typed, T& value) {
        // Types first and starts recording afterwards, so the list holds the boxes of the exchange
        // itself. The true selects saving, from control to variable. The caller's value is passed
        // through, so a preset shows whether a refused text changed it.
        EditDialog d;
        d.Type(typed);
        testsupport::RecordedBoxes recorded;
        CDataExchange dx(&d.dialog, true);
        const bool ok = exchange(&dx, kEdit, value);
        return {ok, dx.Failed(), recorded.Texts()};
    }

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        // From here on the program's clock is a member of this test object, which is why
        // cleanupTestCase() must detach it before the object is destroyed.
        platform::SetClock(&clock);
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // A message of 0 expects no box. Refused rows expect -1.0, the preset of amounts(), so a
    // refused amount must leave the variable untouched.
    void amounts_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("message");
        QTest::newRow("one digit is cents") << 0 << 1000.0 << "7" << true << 0.07 << 0;
        // In mode 0 plain digits count as cents, so 1234 is 12.34. In mode 2 below, 1234567 is
        // taken as whole units.
        QTest::newRow("digits are cents") << 0 << 1000.0 << "1234" << true << 12.34 << 0;
        QTest::newRow("point") << 0 << 1000.0 << "12.5" << true << 12.5 << 0;
        QTest::newRow("three decimals") << 0 << 1000.0 << "12.345" << false << -1.0 << 14307;
        QTest::newRow("two separators") << 0 << 1000.0 << "1,2.3" << false << -1.0 << 14307;
        // Mode 0 separates with a point and mode 1 with a comma. The wrong sign is refused, not
        // converted, and the message depends on the mode: 14307 here, 14306 in mode 1, 14308 in
        // modes 2 and 3.
        QTest::newRow("comma in mode 0") << 0 << 1000.0 << "1,50" << false << -1.0 << 14307;
        QTest::newRow("comma in mode 1") << 1 << 1000.0 << "1,50" << true << 1.5 << 0;
        QTest::newRow("point in mode 1") << 1 << 1000.0 << "1.50" << false << -1.0 << 14306;
        QTest::newRow("seven digits in mode 2") << 2 << 1e7 << "1234567" << true << 1234567.0 << 0;
        // The limit is set to 100 million so that it cannot be the reason. The eighth digit alone
        // gets the text refused.
        QTest::newRow("eight digits in mode 2") << 2 << 1e8 << "12345678" << false << -1.0 << 14308;
        QTest::newRow("separator in mode 3") << 3 << 1e7 << "12,5" << false << -1.0 << 14308;
        // The limit itself is still allowed; the next row goes over it by one cent and is refused.
        QTest::newRow("exactly the limit") << 0 << 1000.0 << "1000.00" << true << 1000.0 << 0;
        QTest::newRow("one cent more") << 0 << 1000.0 << "1000.01" << false << -1.0 << 14307;
        // Read as cents this would be 12345678.90, far below the limit of the row. It is refused
        // for its ten digits.
        QTest::newRow("ten digits") << 0 << 1e9 << "1234567890" << false << -1.0 << 14307;
        // The amount and eight blanks fill the 12 characters that are read. The 9 in place 13 is
        // never seen, so the result is 1.50.
        QTest::newRow("read as its first 12") << 0 << 1000.0 << "1.50        9" << true << 1.5 << 0;
        QTest::newRow("empty") << 0 << 1000.0 << "" << true << 0.0 << 0;
        QTest::newRow("minus") << 0 << 1000.0 << "-1.00" << false << -1.0 << 14307;
    }
    void amounts() {
        QFETCH(int, mode);
        QFETCH(double, limit);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        QFETCH(int, message);
        app.m_nAmountMode = mode;
        app.m_dMaxAmount = limit;
        // An impossible amount as a marker: accepted texts, including the empty one that gives
        // 0.0, must replace it, and refused ones must not.
        double got = -1.0;
        const Saved saved = Save<double>(DDX_Amount, typed, got);
        QCOMPARE(saved.ok, accepted);
        QCOMPARE(saved.failed, !accepted);
        const QStringList boxes = saved.boxes;
        QCOMPARE(got, value);
        QCOMPARE(boxes, message ? QStringList{ResString(message)} : QStringList{});
    }

    void amountsShown() {
        // Zero empties the control. Amounts out of range, -1.0 and 1e7, leave the old text
        // standing, and the routine still reports success. Mode 2 shows no decimals, so 12.5
        // appears as 13.
        const struct {
            int mode;
            double value;
            const char* before;
            const char* shown;
        } cases[] = {{0, 12.5, "x", "12.50"},  {1, 12.5, "x", "12,50"}, {2, 12.5, "x", "13"},
                     {0, 0.05, "x", "0.05"},   {0, 0.0, "x", ""},       {0, -1.0, "kept", "kept"},
                     {0, 1e7, "kept", "kept"}, {3, 0.0, "x", ""}};
        for (const auto& c : cases) {
            app.m_nAmountMode = c.mode;
            EditDialog d;
            d.edit->setText(c.before);
            CDataExchange dx(&d.dialog, false);
            double v = c.value;
            QVERIFY(DDX_Amount(&dx, kEdit, v));
            QCOMPARE(d.edit->text(), QString(c.shown));
        }
        // The last case left mode 3 behind, and the texts below expect a decimal point. 9999999.99
        // is just under the 1e7 refused above, and a value that is no number appears as question
        // marks.
        app.m_nAmountMode = 0;
        QCOMPARE(FormatAmount(9999999.99), QStringLiteral("9999999.99"));
        QCOMPARE(FormatAmount(std::nan("")), QStringLiteral("???"));
    }

    void amountTexts() {
        // The conversion is much more tolerant than the check. Point and comma both work in the
        // same mode, letters and blanks are skipped, so "12a.3" gives 12.3, and an empty text is
        // 0. Input has to be checked separately.
        const struct {
            const char* text;
            double value;
        } cases[] = {{"-0.50", -0.5}, {"-1.25", -1.25}, {"12,05", 12.05},     {" 7 ", 7.0},
                     {"", 0.0},       {".5", 0.5},      {"3.14159", 3.14159}, {"12a.3", 12.3}};
        for (const auto& c : cases) QCOMPARE(AmountTextToDouble(c.text), c.value);
        // The second argument is the highest number of decimals. "1,234" fails with 2 while
        // "1,2345" passes with 4, and a blank text passes. The point is refused because mode 1
        // uses the comma.
        app.m_nAmountMode = 1;
        QVERIFY(CheckAmountText("12,34", 2));
        QVERIFY(!CheckAmountText("12.34", 2));
        QVERIFY(!CheckAmountText("1,234", 2));
        QVERIFY(CheckAmountText("1,2345", 4));
        QVERIFY(!CheckAmountText("1,2", 0));
        QVERIFY(CheckAmountText("  ", 2));
        QCOMPARE(FormatNumber(2.5, 2), QStringLiteral("2,50"));
        QCOMPARE(FormatNumber(2.0, 0), QStringLiteral("2,"));
        app.m_nAmountMode = 0;
        QCOMPARE(FormatNumber(0.5, 3), QStringLiteral("0.500"));
        // A negative number is not formatted but replaced by question marks, although
        // AmountTextToDouble() does read negative texts.
        QCOMPARE(FormatNumber(-1, 2), QStringLiteral("???"));
    }

    // For rates the modes pair up differently than for amounts: 0 and 2 take a point, 1 and 3 a
    // comma. Mode 2 therefore allows decimals here.
    void rates_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("message");
        QTest::newRow("point") << 0 << "7.25" << true << 7.25 << 0;
        QTest::newRow("whole") << 2 << "100" << true << 100.0 << 0;
        // Digits without a separator are whole percents, not hundredths. 1234 is refused and does
        // not become 12.34 as an amount would.
        QTest::newRow("four digits") << 0 << "1234" << false << -1.0 << 14316;
        QTest::newRow("above 100") << 0 << "100.01" << false << -1.0 << 14316;
        QTest::newRow("three decimals") << 2 << "1.125" << false << -1.0 << 14316;
        QTest::newRow("comma") << 1 << "7,5" << true << 7.5 << 0;
        QTest::newRow("comma in mode 3") << 3 << "16,00" << true << 16.0 << 0;
        QTest::newRow("point in mode 3") << 3 << "16.00" << false << -1.0 << 14317;
    }
    void rates() {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        QFETCH(int, message);
        app.m_nAmountMode = mode;
        double got = -1.0;
        const Saved saved = Save<double>(DDX_Rate, typed, got);
        QCOMPARE(saved.ok, accepted);
        QCOMPARE(saved.failed, !accepted);
        const QStringList boxes = saved.boxes;
        QCOMPARE(got, value);
        QCOMPARE(boxes, message ? QStringList{ResString(message)} : QStringList{});
        // Repeated for each row so that the output is seen in its mode. Showing reaches further
        // than typing: 149.99 is still formatted although input above 100 is refused, and 150
        // gives question marks.
        QCOMPARE(FormatRate(149.99),
                 mode == 1 || mode == 3 ? QStringLiteral("149,99") : QStringLiteral("149.99"));
        QCOMPARE(FormatRate(150.0), QStringLiteral("???"));
    }

    void fourDecimals_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        QTest::newRow("four decimals") << 0 << "12.3456" << true << 12.3456;
        // Further decimals are accepted and kept. The value is neither refused nor rounded to
        // 0.0001.
        QTest::newRow("more decimals") << 2 << "0.000051" << true << 0.000051;
        QTest::newRow("comma") << 1 << "1,2345" << true << 1.2345;
        QTest::newRow("ten million") << 0 << "10000000" << false << -1.0;
        QTest::newRow("two points") << 0 << "1.2.3" << false << -1.0;
    }
    void fourDecimals() {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        app.m_nAmountMode = mode;
        double got = -1.0;
        const Saved saved = Save<double>(DDX_Amount4, typed, got);
        QCOMPARE(saved.ok, accepted);
        QCOMPARE(saved.failed, !accepted);
        const QStringList boxes = saved.boxes;
        // qFuzzyCompare() works relative to the size of the numbers and is of little use close to
        // zero. Adding 1.0 to both sides gives it a usable scale for values such as 0.000051.
        QVERIFY(qFuzzyCompare(got + 1.0, value + 1.0));
        // This message is a fixed text in the program and not a string resource, so it is compared
        // literally.
        QCOMPARE(boxes,
                 accepted ? QStringList{} : QStringList{"Please enter the amount with 4 decimals"});
    }

    void fourDecimalsShown() {
        app.m_nAmountMode = 0;
        // The small values test the zeros after the separator: 0.005 must show as 0.0050 and not
        // lose its leading zeros. Ten million and negative amounts are out of range.
        const struct {
            double v;
            const char* text;
        } cases[] = {{0.0005, "0.0005"}, {0.005, "0.0050"}, {0.05, "0.0500"}, {0.5, "0.5000"},
                     {12.34, "12.3400"}, {1e7, "???"},      {-0.1, "???"}};
        for (const auto& c : cases) QCOMPARE(FormatAmount4(c.v), QString(c.text));
        app.m_nAmountMode = 3;
        QCOMPARE(FormatAmount4(12.34), QStringLiteral("12,3400"));
    }

    // The value column applies to refused rows too. Unlike an amount, an expiry is handed back in
    // its normalised form even when it is turned down.
    void expiries_data() {
        QTest::addColumn<bool>("lenient");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("value");
        // Three digits are read as a one-digit month and the year, so 127 means January 2027 and
        // gets its zero and slash.
        QTest::newRow("three digits") << false << "127" << true << "01/27";
        QTest::newRow("month and slash") << false << "1/27" << true << "01/27";
        QTest::newRow("four digits") << false << "1227" << true << "12/27";
        // Four twos are an agreed entry for cards without expiry. They pass unchanged and must not
        // be turned into 22/22, which would fail as a month.
        QTest::newRow("no expiry") << false << "2222" << true << "2222";
        QTest::newRow("month 13") << false << "13/27" << false << "13/27";
        // The century changes between 49 and 50: 12/49 is 2049 and passes, 12/50 is 1950 and has
        // long expired.
        QTest::newRow("2049") << false << "12/49" << true << "12/49";
        QTest::newRow("1950") << false << "12/50" << false << "12/50";
        // A card is good through its whole month. On the fixed 15 June 2026, 05/26 is over while
        // 06/26 in the next row still passes.
        QTest::newRow("last month") << false << "05/26" << false << "05/26";
        QTest::newRow("this month") << false << "06/26" << true << "06/26";
        QTest::newRow("expired, three digits") << false << "122" << false << "01/22";
        // May 2024 lies 25 months before the fixed day and is still accepted, so the lenient limit
        // is not a plain 24 months. The next row, December 2023, is too old.
        QTest::newRow("two years back, lenient") << true << "05/24" << true << "05/24";
        QTest::newRow("three years back, lenient") << true << "12/23" << false << "12/23";
        QTest::newRow("letters") << false << "ab/cd" << false << "ab/cd";
        QTest::newRow("slash misplaced") << false << "12/5" << false << "12/5";
        QTest::newRow("empty") << false << "" << true << "";
    }
    void expiries() {
        QFETCH(bool, lenient);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, value);
        EditDialog d;
        d.Type(typed);
        testsupport::RecordedBoxes boxes;
        CDataExchange dx(&d.dialog, true);
        // No row expects this text, so it shows that the routine sets the variable in each case,
        // for refused and for empty input as well.
        QString got = QStringLiteral("old");
        QCOMPARE(lenient ? DDX_ExpiryDateLenient(&dx, kEdit, got) : DDX_ExpiryDate(&dx, kEdit, got),
                 accepted);
        QCOMPARE(got, value);
        // The normalised form is written back to the control.
        if (value.size() == 5) QCOMPARE(d.edit->text(), value);
        QCOMPARE(boxes.Texts(), accepted ? QStringList{} : QStringList{ResString(14301)});
    }

    void expiryToDate() {
        app.m_nDateFormat = 0;
        QString out;
        // An expiry has no day, so today's day is used: on the 15th, 02/28 becomes 15 February
        // 2028. The line after next shows a month of 13 lowered to 12 and the year 99 read as
        // 1999.
        QVERIFY(ExpiryToDateText("02/28", out));
        QCOMPARE(out, QStringLiteral("02-15-2028"));
        QVERIFY(ExpiryToDateText("13/99", out));
        QCOMPARE(out, QStringLiteral("12-15-1999"));
        // On the 31st the day does not exist in February and has to be cut to the month's last
        // one: 29 in the leap year 2028, 28 in 2027.
        clock.SetWall(QDateTime(QDate(2026, 1, 31), QTime(12, 0)).toSecsSinceEpoch());
        app.m_nDateFormat = 2;
        QVERIFY(ExpiryToDateText("02/28", out));
        QCOMPARE(out, QStringLiteral("2028-02-29"));
        QVERIFY(ExpiryToDateText("02/27", out));
        QCOMPARE(out, QStringLiteral("2027-02-28"));
        // Without the slash the conversion fails and empties the output, so the date of the
        // previous call cannot be mistaken for a result.
        QVERIFY(!ExpiryToDateText("0228", out));
        QCOMPARE(out, QString());
        // The tests that follow count on 15 June 2026, so the clock must be put back along with
        // the date format.
        clock.SetWall(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toSecsSinceEpoch());
        app.m_nDateFormat = 0;
    }

    // Formats are month first for 0, day first for 1 and year first for 2. A format error brings
    // the message of its format: 14310, 14309 or 14315.
    void dates_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");  // 0 today, 1 after, 2 before, 3 any, 4 not in the future
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("message");
        QTest::newRow("today") << 0 << 0 << "06-15-2026" << true << "06-15-2026" << 0;
        QTest::newRow("not today") << 0 << 0 << "06-16-2026" << false << "" << 14310;
        // Slashes and points are accepted while typing, but the stored text and the control use
        // dashes. Two different separators in one date are refused further down.
        QTest::newRow("tomorrow with slashes")
            << 0 << 1 << "06/16/2026" << true << "06-16-2026" << 0;
        QTest::newRow("today is not after") << 0 << 1 << "06-15-2026" << false << "" << 14310;
        QTest::newRow("yesterday with points")
            << 1 << 2 << "14.06.2026" << true << "14-06-2026" << 0;
        QTest::newRow("February 30") << 1 << 3 << "30-02-2024" << false << "" << 14309;
        QTest::newRow("leap day year first") << 2 << 3 << "2024/02/29" << true << "2024-02-29" << 0;
        QTest::newRow("no leap year") << 2 << 3 << "2023/02/29" << false << "" << 14315;
        QTest::newRow("1900 is no leap year") << 2 << 3 << "1900-02-29" << false << "" << 14315;
        QTest::newRow("mixed separators") << 2 << 3 << "2024-02.29" << false << "" << 14315;
        QTest::newRow("short") << 0 << 3 << "6-15-2026" << false << "" << 14310;
        QTest::newRow("past date") << 0 << 4 << "06-14-2026" << true << "06-14-2026" << 0;
        // Mode 4 behaves differently on refusal: the text is stored all the same and the message
        // is 11975. The other modes leave the variable empty.
        QTest::newRow("future date") << 0 << 4 << "06-16-2026" << false << "06-16-2026" << 11975;
        QTest::newRow("151 years back") << 0 << 4 << "01-01-1875" << false << "01-01-1875" << 11975;
        // This day is more than 150 years before 15 June 2026 and passes all the same. The age is
        // the difference of the years, 2026 - 1876 = 150, without regard to the day.
        QTest::newRow("150 years back") << 0 << 4 << "01-01-1876" << true << "01-01-1876" << 0;
        QTest::newRow("empty") << 0 << 4 << "" << true << "" << 0;
    }
    void dates() {
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        QFETCH(int, message);
        app.m_nDateFormat = format;
        // The order must match the mode column of dates_data(), which is used as the index.
        TextExchange routines[] = {DDX_DateToday, DDX_DateAfterToday, DDX_DateBeforeToday,
                                   DDX_DateAny, DDX_PastDate};
        EditDialog d;
        d.Type(typed);
        testsupport::RecordedBoxes boxes;
        CDataExchange dx(&d.dialog, true);
        QString got;
        QCOMPARE(routines[mode](&dx, kEdit, got), accepted);
        QCOMPARE(got, stored);
        if (accepted) QCOMPARE(d.edit->text(), stored);
        QCOMPARE(boxes.Texts(), message ? QStringList{ResString(message)} : QStringList{});
        app.m_nDateFormat = 0;
    }

    void reportRange() {
        app.m_nDateFormat = 0;
        const QDate today(2026, 6, 15);
        // The oldest start allowed is 3650 days back. Messages about an older one name this date,
        // so the expected text is built from it in the date format set above.
        const QString limit = DateText(today.addDays(-3650), 0);
        const struct {
            QDate from, to;
            QString message;
            bool fromFocused;
        } cases[] = {
            {today.addDays(-3650), today.addDays(1), QString(), false},
            {today.addDays(-3651), today, ResFormat(11951, limit), true},
            {today.addDays(-10), today.addDays(2), ResString(14736), false},
            {today.addDays(1), today.addDays(1), ResString(11950), true},
            {today.addDays(-1), today.addDays(-2), ResString(11954), true},
            {today.addDays(-3651), today.addDays(-3651), ResFormat(11951, limit), true},
        };
        for (const auto& c : cases) {
            QWidget w;
            auto* from = new QDateEdit(c.from, &w);
            auto* to = new QDateEdit(c.to, &w);
            w.show();
            w.activateWindow();
            // hasFocus() is true just in the active window. Without waiting for it the focus
            // comparison below would depend on the window system's timing.
            QVERIFY(QTest::qWaitForWindowActive(&w));
            testsupport::RecordedBoxes boxes;
            QCOMPARE(CheckReportDateRange(from, to), c.message.isEmpty());
            QCOMPARE(boxes.Texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
            // The focus is compared for refused ranges, where it shows the clerk which date to
            // correct. An accepted range makes no promise about it.
            if (!c.message.isEmpty()) QCOMPARE(from->hasFocus(), c.fromFocused);
        }
        QDateEdit edit(QDate(2026, 2, 3));
        QString text;
        app.m_nDateFormat = 1;
        GetDateCtrlText(&edit, text);
        QCOMPARE(text, QStringLiteral("03-02-2026"));
        app.m_nDateFormat = 0;
    }

    void textKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("message");
        // 0 name, 1 letters and digits, 2 digits, 3 ZIP, 4 postal, 5 numeric ZIP, 6 card number
        QTest::newRow("name with apostrophe") << 0 << "O'Brien" << false << "" << 14312;
        // Blanks at both ends are removed before the text is stored, those inside stay. The slash
        // between surname and given name is allowed, the apostrophe above is not.
        QTest::newRow("surname and given name")
            << 0 << "  DOE/JOHN A " << true << "DOE/JOHN A" << 0;
        QTest::newRow("letters and digits") << 1 << "AB12" << true << "AB12" << 0;
        QTest::newRow("dash") << 1 << "AB-12" << false << "" << 14320;
        QTest::newRow("digits") << 2 << "0123" << true << "0123" << 0;
        QTest::newRow("letter among digits") << 2 << "01a3" << false << "" << 11507;
        QTest::newRow("ZIP of 4") << 3 << "1234" << false << "" << 14311;
        // The ZIP routine stops at nine characters, so ten are too many. The postal code routine
        // accepts the same text, blank included, and refuses from eleven on.
        QTest::newRow("ZIP of 10") << 3 << "12345 6789" << false << "" << 14311;
        QTest::newRow("ZIP of 9") << 3 << "123456789" << true << "123456789" << 0;
        QTest::newRow("postal of 10") << 4 << "12345 6789" << true << "12345 6789" << 0;
        QTest::newRow("postal of 11") << 4 << "123456 6789" << false << "" << 14311;
        // The numeric variant has its own message for a letter, 11463, and does not use 14311,
        // which the length errors bring.
        QTest::newRow("numeric ZIP letter") << 5 << "1234A" << false << "" << 11463;
        QTest::newRow("numeric ZIP") << 5 << "12345" << true << "12345" << 0;
        QTest::newRow("card") << 6 << "4111111111111111" << true << "4111111111111111" << 0;
        QTest::newRow("card check digit")
            << 6 << "4111111111111112" << false << "4111111111111112" << 14303;
        QTest::newRow("card with blanks")
            << 6 << "4111 1111 1111 1111" << false << "4111 1111 1111 1111" << 14303;
        QTest::newRow("card with a letter")
            << 6 << "4111111111111a11" << false << "4111111111111a11" << 14303;
        QTest::newRow("card of 20 digits")
            << 6 << "41111111111111111111" << false << "41111111111111111111" << 14303;
    }
    void textKinds() {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, value);
        QFETCH(int, message);
        FieldExchangeFakeView view;
        // Indexed by the kind column, so the order has to follow the list in textKinds_data().
        TextExchange routines[] = {DDX_NameText,   DDX_AlphaNumText,   DDX_DigitsText, DDX_ZipCode,
                                   DDX_PostalCode, DDX_NumericZipCode, DDX_CardNumber};
        QString got;
        const Saved saved = Save<QString>(routines[kind], typed, got);
        QCOMPARE(saved.ok, accepted);
        QCOMPARE(saved.failed, !accepted);
        const QStringList boxes = saved.boxes;
        // The card routine stores the number even when it is refused, so kind 6 is compared in
        // both cases. For the other kinds the variable is not checked after a refusal.
        if (accepted || kind == 6) QCOMPARE(got, value);
        QCOMPARE(boxes, message ? QStringList{ResString(message)} : QStringList{});
    }

    void printableText() {
        EditDialog d;
        // Code 127 is a control character that a clerk cannot type as text, so it is placed in the
        // control directly.
        d.edit->setText(QStringLiteral("abc") + QChar(0x7F));
        testsupport::RecordedBoxes boxes;
        CDataExchange dx(&d.dialog, true);
        QString got;
        QVERIFY(!DDX_PrintableText(&dx, kEdit, got));
        QCOMPARE(boxes.Texts(), QStringList{ResString(14323)});
        d.edit->setText(QStringLiteral(" plain text "));
        // The first exchange has already failed and keeps that state. The second text therefore
        // gets an exchange object of its own.
        CDataExchange again(&d.dialog, true);
        QVERIFY(DDX_PrintableText(&again, kEdit, got));
        QCOMPARE(got, QStringLiteral("plain text"));
        // Loading cuts the text to what the control shows.
        CDataExchange load(&d.dialog, false);
        // The edit control has no length limit of its own set here, so the cut from 60 to 44
        // characters comes from the routine while it loads the control.
        QString longName(60, 'N');
        QVERIFY(DDX_NameText(&load, kEdit, longName));
        QCOMPARE(d.edit->text(), QString(44, 'N'));
    }
};
NVX_QTEST(FieldExchangeTest);

#include "test_field_exchange.moc"
