// The request-field checker's result for values as they come from outside,
// on a fixed day (15 June 2026) of the program's clock.
#include <QDateTime>
#include <QTest>

#include "app/nvxgui32_app.h"
#include "forms/form_model.h"
#include "forms/request_checker.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Only the members the checker tests look at are filled; the rest keep their defaults. The casts
// are needed because the length limits are 16-bit members.
FieldInfo Field(const QString& tag, int type, int minLength, int maxLength, bool required) {
    FieldInfo f;
    f.tag = tag;
    f.fieldType = type;
    f.minLength = static_cast<int16_t>(minLength);
    f.maxLength = static_cast<int16_t>(maxLength);
    f.required = required ? 1 : 0;
    return f;
}

// Quotes are added around the text and nothing inside is escaped. Rows about missing or lone
// quotes write their value out instead.
QString Q(const QString& v) { return "\"" + v + "\""; }

}  // namespace

// All functions share one checker, whose mode, limit and date format stay as last set, so each
// function that depends on them sets them first. CheckQuotedValue returns the result under test
// and also leaves it for GetLastError; 0 means accepted.
class RequestCheckerTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    // The time is local noon, well away from midnight, so the day stays 15 June 2026. The expiry
    // rows depend on it: 01/26 passes and 12/25 has run out.
    platform::ManualClock clock{QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toSecsSinceEpoch()};
    NVXAnalysis* checker = nullptr;

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        platform::SetClock(&clock);
        checker = NVXAnalysis::GetInstance();
        QVERIFY(checker);
        QCOMPARE(NVXAnalysis::GetInstance(), checker);
    }
    // The clock is a member of this object, so the program's pointer to it must be cleared before
    // the object goes. The checker is deleted while the clock is still set.
    void cleanupTestCase() {
        NVXAnalysis::DeleteInstance();
        platform::SetClock(nullptr);
    }

    void results_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("minLength");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("required");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dateFormat");
        QTest::addColumn<int>("result");
        // The result comes before mode and format in the parameters so that those two can be left
        // out, while the stream below must keep the order of the addColumn calls. In the row "year
        // first" the closing 0, 0, 2 are result, mode and date format.
        auto row = [](const char* name, const QString& v, const char* tag, int type, int mn, int mx,
                      bool req, int result, int mode = 0, int format = 0) {
            QTest::newRow(name) << v << QString(tag) << type << mn << mx << req << mode << format
                                << result;
        };
        // Quotes and lengths.
        row("empty", "", "CMM", 1, 0, 10, false, 1);
        // A single character would be both opening and closing quote, so it has a result of its
        // own.
        row("one quote", "\"", "CMM", 1, 0, 10, false, 5);
        row("empty quoted, no minimum", Q(""), "CMM", 1, 0, 10, false, 0);
        row("empty quoted, required", Q(""), "CMM", 1, 3, 10, true, 6);
        // Being optional excuses an empty value only: two characters under a minimum of 3 still
        // give 6 in the row "short optional".
        row("empty quoted, optional", Q(""), "CMM", 1, 3, 10, false, 0);
        row("no quotes", "abc", "CMM", 1, 0, 10, false, 4);
        row("no closing quote", "\"abc", "CMM", 1, 0, 10, false, 3);
        row("no opening quote", "abc\"", "CMM", 1, 0, 10, false, 2);
        row("blanks around", "  \"abc\"  ", "CMM", 1, 0, 10, false, 0);
        row("short optional", Q("ab"), "CMM", 1, 3, 5, false, 6);
        row("long", Q("abcdef"), "CMM", 1, 3, 5, true, 7);
        // A minimum of 0 switches off the maximum as well: ten characters pass under a maximum of
        // 5.
        row("no minimum, no length test", Q("abcdefghij"), "CMM", 1, 0, 5, false, 0);
        // Digits, ZIP, card numbers.
        row("ZP1 four", Q("1234"), "ZP1", 0, 0, 9, false, 50);
        row("ZP1 letter", Q("12345678A"), "ZP1", 0, 0, 9, false, 10);
        row("ZP1 nine", Q("123456789"), "ZP1", 0, 0, 9, false, 0);
        row("digits", Q("12a"), "QTY", 0, 0, 9, false, 10);
        row("card", Q("4111111111111111"), "ACT", 0, 0, 19, false, 0);
        row("card with a letter", Q("411111111111111a"), "ACT", 0, 0, 19, false, 47);
        row("card with blanks", Q("4111 1111 1111 1111"), "ACT", 0, 0, 19, false, 47);
        // Length is judged before the check digit. This number's check sum is 24, no multiple of
        // ten, yet the result is 46 and not 45.
        row("card of 12", Q("411111111111"), "ACT", 0, 0, 19, false, 46);
        // With the last digit 1 the check sum is 30 and the number passes; the 2 makes it 31.
        row("card check digit", Q("4111111111111112"), "ACT", 0, 0, 19, false, 45);
        row("card of 20", Q("41111111111111111113"), "ACT", 0, 0, 20, false, 45);
        row("MasterCard without a card table", Q("5555555555554444"), "ACT", 0, 0, 19, false, 0);
        // The check sum of this number is 75, so it passes only as an exception to the check-digit
        // rule.
        row("test number", Q("9876543210012341234"), "ACT", 0, 0, 19, false, 0);
        // Expiry dates: years 00-49 are 2000-2049.
        row("no expiry", Q("2222"), "EXP", 0, 0, 5, false, 0);
        // Only the year is compared: January 2026 passes although the clock stands in June.
        row("this year", Q("01/26"), "EXP", 0, 0, 5, false, 0);
        row("last year", Q("12/25"), "EXP", 0, 0, 5, false, 37);
        row("month 13", Q("13/27"), "EXP", 0, 0, 5, false, 36);
        row("2049", Q("12/49"), "Exp", 0, 0, 5, false, 0);
        row("2039", Q("1239"), "EXp", 0, 0, 5, false, 0);
        row("1950", Q("12/50"), "exp", 0, 0, 5, false, 37);
        // Three digits are read as a one-digit month and a two-digit year, 1 and 27. Read as 12
        // and 7 the year would be 2007 and the result 37.
        row("three digits", Q("127"), "EXP", 0, 0, 5, false, 0);
        row("slash misplaced", Q("1/2/5"), "EXP", 0, 0, 5, false, 34);
        row("slash in four", Q("12/5"), "EXP", 0, 0, 5, false, 34);
        row("letter", Q("12a5"), "EXP", 0, 0, 5, false, 35);
        row("too short", Q("12"), "EXP", 0, 0, 5, false, 33);
        row("too long", Q("12/255"), "EXP", 0, 0, 6, false, 33);
        // Text kinds.
        row("address", Q("12 Main St."), "ADD", 1, 0, 20, false, 0);
        row("address control", Q("12\tMain"), "ADD", 1, 0, 20, false, 12);
        row("summary", Q("s"), "SUM", 1, 0, 2, false, 0);
        row("summary other", Q("x"), "SUM", 1, 0, 2, false, 12);
        row("zip blank", Q("AB 12"), "ZIP", 1, 0, 9, false, 11);
        row("zip", Q("AB12"), "cmP", 1, 0, 9, false, 0);
        row("text dash", Q("abc-d"), "CMW", 1, 0, 9, false, 12);
        // Dates: Gregorian leap years; the future is accepted.
        row("leap day", Q("02-29-2024"), "DAT", 2, 0, 10, false, 0);
        // 2100 is divisible by 100 but not by 400, so it has no 29 February; 2096 in the next row
        // has one.
        row("leap day of 2100", Q("02-29-2100"), "DAT", 2, 0, 10, false, 43);
        row("leap day of 2096", Q("02-29-2096"), "DAT", 2, 0, 10, false, 0);
        row("February 30", Q("02-30-2024"), "DAT", 2, 0, 10, false, 43);
        row("April 31", Q("04-31-2024"), "DAT", 2, 0, 10, false, 43);
        row("month 13 of a date", Q("13-01-2020"), "DAT", 2, 0, 10, false, 42);
        row("mixed separators", Q("02/28-2024"), "DAT", 2, 0, 10, false, 44);
        // Date format 0 wants the month first. Year-first text passes under format 2 and day-first
        // text under format 1, as the last two date rows show.
        row("other order", Q("2024-02-28"), "DAT", 2, 0, 10, false, 44);
        row("letter in a date", Q("02-2a-2024"), "DAT", 2, 0, 10, false, 40);
        row("long ago", Q("01-01-1800"), "DAT", 2, 0, 10, false, 41);
        row("short date", Q("1-1-2024"), "DAT", 2, 0, 10, false, 39);
        row("far future", Q("12-31-2099"), "DAT", 2, 0, 10, false, 0);
        row("year first", Q("2024/02/29"), "DAT", 2, 0, 10, false, 0, 0, 2);
        row("day first", Q("29.02.2024"), "DAT", 2, 0, 10, false, 0, 0, 1);
        // Yes/no and upper-case letters.
        row("recurring", Q("y"), "RER", 3, 0, 1, false, 0);
        row("recurring other", Q("x"), "DEF", 3, 0, 1, false, 14);
        // Type 3 means yes or no only for certain tags; under another tag it takes digits.
        row("type 3 digits", Q("12"), "XXX", 3, 0, 2, false, 0);
        row("type 3 letter", Q("a"), "XXX", 3, 0, 2, false, 14);
        row("upper", Q("ABC"), "STE", 4, 0, 3, false, 0);
        row("mixed case 4", Q("AbC"), "STE", 4, 0, 3, false, 15);
        row("type 6", Q("ab"), "T06", 6, 0, 3, false, 17);
        row("type 7", Q("ab"), "T07", 7, 0, 3, false, 18);
        row("type 8", Q("ab"), "T08", 8, 0, 3, false, 19);
        row("type 9", Q("ab"), "T09", 9, 0, 3, false, 20);
        row("type 15", Q("ab"), "T15", 15, 0, 3, false, 8);
        // Amounts under a limit of 1000.00 (1000 whole units in modes 2, 3).
        row("amount", Q("12.34"), "AMT", 5, 0, 12, false, 0);
        row("three decimals", Q("12.345"), "AMT", 5, 0, 12, false, 29);
        row("comma in mode 0", Q("1,2.3"), "AMT", 5, 0, 12, false, 23);
        row("two points", Q("1.2.3"), "AMT", 5, 0, 12, false, 27);
        row("ten digits", Q("1234567890"), "AMT", 5, 0, 12, false, 31);
        // Without a decimal point the digits count as cents in mode 0: 100000 is 1000.00, exactly
        // the limit and still allowed, and 100001 is 1000.01. In mode 2 the same kind of text
        // counts whole units, so 1001 is already over.
        row("cents at the limit", Q("100000"), "AMT", 5, 0, 12, false, 0);
        row("one cent over", Q("100001"), "AMT", 5, 0, 12, false, 26);
        row("mode 1", Q("12,34"), "AMT", 5, 0, 12, false, 0, 1);
        row("mode 1 two commas", Q("1,2,3"), "AMT", 5, 0, 12, false, 28, 1);
        row("mode 1 point", Q("12.3"), "AMT", 5, 0, 12, false, 24, 1);
        row("mode 2", Q("999"), "AMT", 5, 0, 12, false, 0, 2);
        // This value is also above the limit, so the result 30 shows that the digit count is
        // tested first.
        row("mode 2 eight digits", Q("12345678"), "AMT", 5, 0, 12, false, 30, 2);
        row("mode 3 separator", Q("12,3"), "AMT", 5, 0, 12, false, 25, 3);
        row("mode 2 over", Q("1001"), "AMT", 5, 0, 12, false, 26, 2);
    }
    void results() {
        QFETCH(QString, value);
        QFETCH(QString, tag);
        QFETCH(int, type);
        QFETCH(int, minLength);
        QFETCH(int, maxLength);
        QFETCH(bool, required);
        QFETCH(int, mode);
        QFETCH(int, dateFormat);
        QFETCH(int, result);
        checker->amountLimit = mode >= 2 ? 1000.0 : 1000.00;
        checker->amountMode = mode;
        checker->dateFormat = dateFormat;
        const FieldInfo f = Field(tag, type, minLength, maxLength, required);
        QCOMPARE(checker->CheckQuotedValue(value, &f), result);
        // The remembered result is replaced on success too, so a 0 here is not left over from an
        // earlier row.
        QCOMPARE(NVXAnalysis::GetLastError(), result);
    }

    void taxRangeOfVisaCards() {
        CNVXgui32App app;
        app.m_bTaxRange = 1;
        // The rows of results() end in mode 2, where an amount with a decimal point is not
        // accepted, so mode and limit are set anew. The high limit keeps result 26 out of the way.
        checker->amountMode = 0;
        checker->amountLimit = 100000.0;
        const FieldInfo act = Field("ACT", 0, 0, 19, false);
        const FieldInfo amt = Field("AMT", 5, 0, 12, false);
        const FieldInfo tax = Field("CMX", 5, 0, 12, false);
        const struct {
            const char* card;
            const char* tax;
            int result;
        } cases[] = {{"4111111111111111", "0.10", 0},  {"4111111111111111", "22.00", 0},
                     {"4111111111111111", "0.09", 51}, {"4111111111111111", "22.01", 51},
                     {"5555555555554444", "0.01", 0},  {"5555555555554444", "99.00", 0}};
        // The order of the three calls matters: the tax check uses the card and the amount
        // accepted just before. For 100.00 on the first card the tax may run from 0.10 to 22.00,
        // both ends included; the second card has no such range.
        for (const auto& c : cases) {
            QCOMPARE(checker->CheckQuotedValue(Q(c.card), &act), 0);
            QCOMPARE(checker->CheckQuotedValue(Q("100.00"), &amt), 0);
            QCOMPARE(checker->CheckQuotedValue(Q(c.tax), &tax), c.result);
        }
        app.m_bTaxRange = 0;
        // The loop ended on the other card, for which 99.00 passes anyway. Checking the first card
        // again makes sure that it is the cleared flag that lets the tax through.
        QCOMPARE(checker->CheckQuotedValue(Q("4111111111111111"), &act), 0);
        QCOMPARE(checker->CheckQuotedValue(Q("99.00"), &tax), 0);
    }

    void texts() {
        QCOMPARE(NVXAnalysis::GetErrorText(6), ResString(15006));
        QCOMPARE(NVXAnalysis::GetErrorText(45), ResString(14303));
        // A number without a text gives an empty string; 52 is one above the highest result
        // expected in these tests.
        QCOMPARE(NVXAnalysis::GetErrorText(52), QString());
        QCOMPARE(NVXAnalysis::GetErrorText(99), QString());
        // A missing field is answered with 8, the same result as the unsupported type 15, and is
        // not dereferenced.
        QCOMPARE(checker->CheckQuotedValue(Q("x"), nullptr), 8);
    }
};
NVX_QTEST(RequestCheckerTest);

#include "test_request_checker.moc"
