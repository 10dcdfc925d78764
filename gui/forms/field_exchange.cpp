/*
 * Moves values between dialog controls and variables, and checks them on the way in. A DDX routine
 * prepares its control, then either shows the value or, on saving, calls a Read routine, which
 * takes the text and applies a check that mostly works on plain strings. A refusal shows a message
 * and marks the exchange as failed, with the focus on the control prepared last. Amount mode and
 * date format are fetched anew at each call, so the same text can pass under one setting and fail
 * under another.
 */
#include "forms/field_exchange.h"

#include <QDateEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "platform/clock.h"

namespace nvx {

namespace {

constexpr double kAmountCeiling = 10000000.0;

// Restricted to ASCII on purpose of the rules below: QChar::isDigit would also accept the digits
// of other scripts.
bool IsAsciiDigit(QChar c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True for an empty text, so a caller that needs content has to test for that itself.
bool AllOf(const QString& s, bool (*ok)(QChar)) {
    for (QChar c : s)
        if (!ok(c)) return false;
    return true;
}

void Warn(int stringId) { ShowMessageBox(ResString(stringId), BoxIcon::Exclamation); }

// By the Gregorian rule 2000 is a leap year and 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
    switch (month) {
        case 2:
            return IsLeap(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

// Separator positions and field positions of the date formats.
struct DateLayout {
    int sep1, sep2;
    int month, day, year;  // start positions; the year takes four digits
};
// Format 1 is day-month-year, 2 is year-month-day, anything else month-day-year. DateText writes
// the same orders, and the two have to stay in step, or a date shown by one would be misread by
// the other.
DateLayout LayoutOf(int format) {
    if (format == 1) return {2, 5, 3, 0, 6};
    if (format == 2) return {4, 7, 5, 8, 0};
    return {2, 5, 0, 3, 6};
}

// Reads the checked date's parts by the date format.
void DateParts(const QString& text, int format, int& year, int& month, int& day) {
    const DateLayout l = LayoutOf(format);
    year = text.mid(l.year, 4).toInt();
    month = text.mid(l.month, 2).toInt();
    day = text.mid(l.day, 2).toInt();
}

// The date form: 10 characters, the same separator ("-", "/", ".") at both
// separator places, digits elsewhere.
bool DateFormOk(const QString& text, int format) {
    // The length test has to come first, because the at() calls below need positions up to 9 to
    // exist.
    if (text.size() != 10) return false;
    const DateLayout l = LayoutOf(format);
    const QChar s = text.at(l.sep1);
    if (s != text.at(l.sep2) || (s != '-' && s != '/' && s != '.')) return false;
    for (int i = 0; i < 10; ++i)
        if (i != l.sep1 && i != l.sep2 && !IsAsciiDigit(text.at(i))) return false;
    return true;
}

// QString::number writes a point whatever the locale, so the comma is put in afterwards when the
// amount mode asks for it.
QString Rounded(double x, int decimals) {
    QString s = QString::number(x, 'f', decimals);
    if (DecimalSeparator() == ',') s.replace('.', ',');
    return s;
}

// On refusal the caller's value stays as it was. An empty control passes and empties the value, so
// whether a field is mandatory must be decided elsewhere.
bool ReadWithRule(QWidget* control, QString& value, int readChars, bool (*ok)(QChar)) {
    const QString t = GetControlText(control, readChars).trimmed();
    if (!t.isEmpty() && !AllOf(t, ok)) return false;
    value = t;
    return true;
}

bool NameChar(QChar c) { return IsAsciiLetter(c) || c == ' ' || c == '/'; }
bool AlphaNumChar(QChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
bool PrintableChar(QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; }
bool ZipChar(QChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == ' '; }

// An empty entry is accepted and clears the value; the length range applies only to a non-empty
// one. On refusal the value is left alone.
bool ReadZipLike(QWidget* control, QString& value, int minLen, int maxLen, bool (*ok)(QChar)) {
    const QString t = GetControlText(control, 13).trimmed();
    if (t.isEmpty()) {
        value.clear();
        return true;
    }
    if (t.size() < minLen || t.size() > maxLen || !AllOf(t, ok)) return false;
    value = t.left(maxLen);
    return true;
}

// The common frame of an exchange routine: read on save (message and
// failure when the read refuses), show on load.
template <typename T, typename Read, typename Show>
bool Exchange(CDataExchange* pDX, int controlId, T& value, Read read, Show show, int messageId) {
    // This must precede any failure, since Fail puts the focus on the control remembered here.
    QWidget* control = pDX->PrepareEditCtrl(controlId);
    if (pDX->m_bSaveAndValidate) {
        if (read(control, value)) return true;
        // A message id of 0 means the read routine has already told the user. The message comes
        // before Fail, so the focus is set after the box has been shown.
        if (messageId) Warn(messageId);
        pDX->Fail();
        return false;
    }
    show(control, value);
    return true;
}

// Picks the message by the current date format, so that it goes with the order the check expects.
int DateMessage() {
    switch (CurrentDateFormat()) {
        case 1:
            return StringId(14309);
        case 2:
            return StringId(14315);
        default:
            return StringId(14310);
    }
}

// The mode is passed on to CheckDateText: 0 accepts today only, 1 later dates, 2 earlier dates, 3
// any date.
bool DateExchange(CDataExchange* pDX, int controlId, QString& value, int mode) {
    return Exchange(
        pDX, controlId, value, [mode](QWidget* c, QString& v) { return ReadDateCtrl(c, v, mode); },
        [](QWidget* c, const QString& v) { SetDateCtrl(c, v); }, DateMessage());
}

// Builds the show step for Exchange; the character limit is captured by value, so the returned
// function can outlive this call.
auto ShowText(int chars) {
    return [chars](QWidget* c, const QString& v) { SetControlText(c, v, chars); };
}

}  // namespace

QWidget* CDataExchange::PrepareEditCtrl(int controlId) {
    last_ = FindControl(m_pDlgWnd, controlId);
    return last_;
}

// The control may be null when no field has been prepared or the lookup found none; the exchange
// counts as failed all the same.
void CDataExchange::Fail() {
    failed_ = true;
    if (last_) last_->setFocus();
}

QDate TodayDate() {
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    const std::tm t = platform::LocalTime();
    return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// Modes 1 and 3 use the comma, 0 and 2 the point. It matters in the whole-number modes 2 and 3
// too, because rates and four-decimal amounts keep their decimals there.
QChar DecimalSeparator() {
    const int mode = CurrentAmountMode();
    return mode == 1 || mode == 3 ? QChar(',') : QChar('.');
}

// Zero-padded to a fixed 10 characters, which the position-based reading relies on: 5 March 2024
// gives "03-05-2024" in format 0, "05-03-2024" in format 1 and "2024-03-05" in format 2.
QString DateText(const QDate& date, int dateFormat) {
    const QString y = QStringLiteral("%1").arg(date.year(), 4, 10, QChar('0'));
    const QString m = QStringLiteral("%1").arg(date.month(), 2, 10, QChar('0'));
    const QString d = QStringLiteral("%1").arg(date.day(), 2, 10, QChar('0'));
    if (dateFormat == 1) return d + "-" + m + "-" + y;
    if (dateFormat == 2) return y + "-" + m + "-" + d;
    return m + "-" + d + "-" + y;
}

// One pass answers two questions: -1 means a character that is neither digit nor separator,
// otherwise the result is the number of separators. With ',' as separator "1.50" gives -1 and
// "1,50" gives 1.
int CountSeparators(const QString& text, QChar separator) {
    int n = 0;
    for (QChar c : text) {
        if (c == separator)
            ++n;
        else if (!IsAsciiDigit(c))
            return -1;
    }
    return n;
}

// Expects trimmed text and sets the value only when the result is Ok. Modes 2 and 3 take whole
// numbers of up to 7 digits; modes 0 and 1 take up to two decimals, typed or implied.
AmountRule CheckAmountRule(const QString& t, int mode, double& value) {
    if (mode == 2 || mode == 3) {
        if (!AllOf(t, IsAsciiDigit)) return AmountRule::BadCharacter;
        if (t.size() > 7) return AmountRule::TooManyDigits;
        value = t.toDouble();
        return AmountRule::Ok;
    }
    const QChar sep = mode == 1 ? ',' : '.';
    const int seps = CountSeparators(t, sep);
    if (seps < 0) return AmountRule::BadCharacter;
    if (seps > 1) return AmountRule::TwoSeparators;
    QString number = t;
    if (seps == 0) {
        // "1234" becomes "12.34", "12" becomes "0.12" and "5" is padded to "05" and becomes
        // "0.05". Nine digits reach 9999999.99 at most, just under the amount ceiling.
        if (t.size() > 9) return AmountRule::TooManyDigits;
        // The last two digits are the decimals.
        number = t.size() > 2 ? t.left(t.size() - 2) + "." + t.right(2)
                              : "0." + t.rightJustified(2, '0');
    } else {
        // Counts the characters after the separator: "12.5" has 4 - 2 - 1 = 1 and passes, "1.234"
        // has 3 and is refused.
        if (t.size() - t.indexOf(sep) - 1 > 2) return AmountRule::TooManyDecimals;
        number.replace(',', '.');
    }
    value = AmountTextToDouble(number);
    return AmountRule::Ok;
}

// ---- text kinds

bool ReadCardNumberCtrl(QWidget* control, QString& value, CardInfo* info) {
    // Unlike the other text readers this one overwrites the value before the check, so a refused
    // number is still in it afterwards. An empty entry is accepted without a check and leaves the
    // card info untouched.
    value = GetControlText(control, 23).trimmed();
    if (value.isEmpty()) return true;
    return CheckCardNumber(value, info);
}

void SetCardNumberCtrl(QWidget* control, const QString& value) {
    SetControlText(control, value, 19);
}

bool ReadNameTextCtrl(QWidget* control, QString& value) {
    return ReadWithRule(control, value, 43, NameChar);
}
bool ReadAlphaNumCtrl(QWidget* control, QString& value) {
    return ReadWithRule(control, value, 43, AlphaNumChar);
}
bool ReadDigitsCtrl(QWidget* control, QString& value) {
    return ReadWithRule(control, value, 43, IsAsciiDigit);
}

// Shows its own message and sets the focus, so it can also be called outside an exchange; a caller
// must not add a second message.
bool ReadPrintableTextCtrl(QWidget* control, QString& value) {
    if (ReadWithRule(control, value, 43, PrintableChar)) return true;
    Warn(14323);
    if (control) control->setFocus();
    return false;
}

bool ReadZipCodeCtrl(QWidget* control, QString& value) {
    return ReadZipLike(control, value, 5, 9, ZipChar);
}
bool ReadPostalCodeCtrl(QWidget* control, QString& value) {
    return ReadZipLike(control, value, 5, 10, ZipChar);
}
bool ReadNumericZipCtrl(QWidget* control, QString& value) {
    return ReadZipLike(control, value, 5, 9, IsAsciiDigit);
}
void SetZipCodeCtrl(QWidget* control, const QString& value) { SetControlText(control, value, 9); }
void SetPostalCodeCtrl(QWidget* control, const QString& value) {
    SetControlText(control, value, 10);
}

bool DDX_CardNumber(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(
        pDX, controlId, value,
        [](QWidget* c, QString& v) { return ReadCardNumberCtrl(c, v, nullptr); }, SetCardNumberCtrl,
        StringId(14303));
}

bool DDX_NameText(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(pDX, controlId, value, ReadNameTextCtrl, ShowText(44), StringId(14312));
}

bool DDX_AlphaNumText(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(pDX, controlId, value, ReadAlphaNumCtrl, ShowText(44), StringId(14320));
}

bool DDX_DigitsText(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(pDX, controlId, value, ReadDigitsCtrl, ShowText(44), StringId(11507));
}

bool DDX_PrintableText(CDataExchange* pDX, int controlId, QString& value) {
    // The read routine shows its own message.
    return Exchange(pDX, controlId, value, ReadPrintableTextCtrl, ShowText(44), 0);
}

bool DDX_ZipCode(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(pDX, controlId, value, ReadZipCodeCtrl, SetZipCodeCtrl, StringId(14311));
}

bool DDX_PostalCode(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(pDX, controlId, value, ReadPostalCodeCtrl, SetPostalCodeCtrl, StringId(14311));
}

bool DDX_NumericZipCode(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(pDX, controlId, value, ReadNumericZipCtrl, SetZipCodeCtrl, StringId(11463));
}

// ---- expiry dates

bool CheckExpiryText(const QString& text, bool lenient, QString& normalised) {
    const QString t = text.trimmed();
    normalised = t;
    // Both pass before any rule is applied; "2222" would otherwise fail, as its month would be 22.
    if (t.isEmpty() || t == "2222") return true;
    if (t.size() < 3 || t.size() > 5) return false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Five characters must have the slash at position 2. With four, position 1 may hold a
        // slash or a digit, since both "5/27" and "0527" are valid; with three, only digits are
        // allowed.
        const bool slotForSlash = (t.size() == 5 && i == 2) || (t.size() == 4 && i == 1);
        if (t.size() == 5 && i == 2) {
            if (c != '/') return false;
        } else if (!(IsAsciiDigit(c) || (slotForSlash && c == '/'))) {
            return false;
        }
    }
    // "527", "5/27" and "0527" all end up as "05/27", so month and year can be read from fixed
    // places below.
    if (t.size() == 3)
        normalised = "0" + t.left(1) + "/" + t.right(2);
    else if (t.size() == 4 && t.at(1) == '/')
        normalised = "0" + t;
    else if (t.size() == 4)
        normalised = t.left(2) + "/" + t.right(2);
    const int month = normalised.left(2).toInt();
    const int yy = normalised.right(2).toInt();
    if (month < 1 || month > 12) return false;
    // Two-digit years split at 50: 49 means 2049, 50 means 1950.
    const int year = yy >= 50 ? 1900 + yy : 2000 + yy;
    const QDate today = TodayDate();
    // The lenient check ignores the month and goes back two calendar years: during 2026 any month
    // of 2024 still passes.
    if (lenient) return year >= today.year() - 2;
    if (year < today.year()) return false;
    // The current month still counts as valid; refusal begins with the month before.
    return !(year == today.year() && month < today.month());
}

bool ReadExpiryDateCtrl(QWidget* control, QString& value, bool lenient) {
    const QString t = GetControlText(control, 5).trimmed();
    QString normalised;
    const bool ok = CheckExpiryText(t, lenient, normalised);
    // The normalised form is written back and kept, also when a later rule
    // refuses it.
    if (normalised != t && normalised.size() == 5) SetControlText(control, normalised);
    value = normalised;
    return ok;
}

bool DDX_ExpiryDate(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(
        pDX, controlId, value,
        [](QWidget* c, QString& v) { return ReadExpiryDateCtrl(c, v, false); }, ShowText(5),
        StringId(14301));
}

bool DDX_ExpiryDateLenient(CDataExchange* pDX, int controlId, QString& value) {
    return Exchange(
        pDX, controlId, value,
        [](QWidget* c, QString& v) { return ReadExpiryDateCtrl(c, v, true); }, ShowText(5),
        StringId(14301));
}

// Needs the five-character "MM/YY" form; any other length gives false and an empty text. Month and
// year are clamped rather than refused, so "00/27" is treated as January 2027.
bool ExpiryToDateText(const QString& expiry, QString& out) {
    out.clear();
    if (expiry.size() != 5) return false;
    const int month = std::clamp(expiry.left(2).toInt(), 1, 12);
    const int yy = std::clamp(expiry.right(2).toInt(), 0, 99);
    const int year = yy >= 50 ? 1900 + yy : 2000 + yy;
    // Uses today's day of the month, cut to the length of the target month: on the 31st, "02/27"
    // gives 28 February 2027. Without the cut the date would be invalid.
    const int day = std::min(TodayDate().day(), DaysInMonth(month, year));
    out = DateText(QDate(year, month, day), CurrentDateFormat());
    return true;
}

// ---- dates

bool CheckDateText(const QString& text, int mode) {
    const int format = CurrentDateFormat();
    if (!DateFormOk(text, format)) return false;
    int year, month, day;
    DateParts(text, format, year, month, day);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return false;
    const QDate date(year, month, day);
    const QDate today = TodayDate();
    switch (mode) {
        case 0:
            return date == today;
        case 1:
            return date > today;
        case 2:
            return date < today;
        default:
            return true;
    }
}

// Reads the parts by position without checking the form, so the text should have passed
// ReadDateCtrl or CheckDateText. Today is allowed. The lower bound compares years only: in 2026
// anything from 1 January 1876 on passes.
bool CheckPastDateText(const QString& text) {
    if (text.isEmpty()) return true;
    int year, month, day;
    DateParts(text, CurrentDateFormat(), year, month, day);
    const QDate today = TodayDate();
    const QDate date(year, month, day);
    if (!date.isValid() || date > today) return false;
    return year >= today.year() - 150;
}

// An empty control is accepted and clears the value; a refused date leaves it as it was.
bool ReadDateCtrl(QWidget* control, QString& value, int mode) {
    QString t = GetControlText(control, 10);
    if (t.isEmpty()) {
        value.clear();
        return true;
    }
    if (!CheckDateText(t, mode)) return false;
    const DateLayout l = LayoutOf(CurrentDateFormat());
    // The check accepts "-", "/" or ".", but the value is kept with "-" only, so "03/05/2024" is
    // stored and shown as "03-05-2024". The check has also ensured that both positions exist.
    t[l.sep1] = '-';
    t[l.sep2] = '-';
    SetControlText(control, t);
    value = t;
    return true;
}

void SetDateCtrl(QWidget* control, const QString& value) { SetControlText(control, value, 10); }

bool DDX_DateToday(CDataExchange* pDX, int controlId, QString& value) {
    return DateExchange(pDX, controlId, value, 0);
}
bool DDX_DateAfterToday(CDataExchange* pDX, int controlId, QString& value) {
    return DateExchange(pDX, controlId, value, 1);
}
bool DDX_DateBeforeToday(CDataExchange* pDX, int controlId, QString& value) {
    return DateExchange(pDX, controlId, value, 2);
}
bool DDX_DateAny(CDataExchange* pDX, int controlId, QString& value) {
    return DateExchange(pDX, controlId, value, 3);
}

bool DDX_PastDate(CDataExchange* pDX, int controlId, QString& value) {
    QWidget* control = pDX->PrepareEditCtrl(controlId);
    if (!pDX->m_bSaveAndValidate) {
        // An empty value does not clear the control; whatever it shows stays there.
        if (!value.isEmpty()) SetDateCtrl(control, value);
        return true;
    }
    if (!ReadDateCtrl(control, value, 3)) {
        Warn(DateMessage());
        pDX->Fail();
        return false;
    }
    // Second stage with its own message: the date is well formed but lies in the future or too far
    // back. The value already holds the new date by then, even when this stage refuses it.
    if (!CheckPastDateText(value)) {
        Warn(11975);
        pDX->Fail();
        return false;
    }
    return true;
}

void GetDateCtrlText(const QDateEdit* control, QString& out) {
    out = control ? DateText(control->date(), CurrentDateFormat()) : QString();
}

// Both controls must exist. The rules run in order and the first one broken decides the message
// and which control gets the focus. The start may be today at the latest, the end tomorrow at the
// latest, and the start must not lie after the end.
bool CheckReportDateRange(QDateEdit* from, QDateEdit* to) {
    const QDate today = TodayDate();
    const QDate a = from->date();
    const QDate b = to->date();
    // A ready text takes precedence over the resource id; it is used where the message has the
    // limit date filled in.
    auto fail = [](int id, const QString& text, QDateEdit* focus) {
        ShowMessageBox(text.isEmpty() ? ResString(id) : text);
        focus->setFocus();
        return false;
    };
    if (a > today) return fail(11950, QString(), from);
    if (b > today.addDays(1)) return fail(14736, QString(), to);
    if (a > b) return fail(11954, QString(), from);
    // Counted in days, ten times 365, so leap days make it a little less than ten calendar years.
    const QDate limit = today.addDays(-3650);
    const QString limitText = DateText(limit, CurrentDateFormat());
    if (a < limit) return fail(11951, ResFormat(11951, limitText), from);
    if (b < limit) return fail(11953, ResFormat(11953, limitText), to);
    return true;
}

// ---- amounts

bool ReadAmountCtrl(QWidget* control, double& value) {
    const QString t = GetControlText(control, 12).trimmed();
    if (t.isEmpty()) {
        value = 0.0;
        return true;
    }
    double v = 0.0;
    if (CheckAmountRule(t, CurrentAmountMode(), v) != AmountRule::Ok) return false;
    // The limit is 0.0 until the setup values are known, and until then any amount above zero is
    // refused.
    if (v > CurrentAmountLimit()) return false;
    value = v;
    return true;
}

QString FormatAmount(double x) {
    if (std::isnan(x) || x < 0 || x >= kAmountCeiling) return QStringLiteral("???");
    const int mode = CurrentAmountMode();
    if (mode == 2 || mode == 3) return QString::number(std::round(x), 'f', 0);
    return Rounded(x, 2);
}

void SetAmountCtrl(QWidget* control, double value) {
    const QString text = FormatAmount(value);
    if (text == "???") return;
    SetControlText(control, text, 20);
}

// Zero is shown as an empty control, which ReadAmountCtrl turns back into 0.0, so the value
// survives a load and a save.
void SetAmountCtrlBlankZero(QWidget* control, double value) {
    if (value == 0.0) {
        SetControlText(control, QString());
        return;
    }
    SetAmountCtrl(control, value);
}

// Digits without a separator are whole units here, with no implied decimals: "15" is 15.0, where
// an amount in mode 0 would be 0.15. At most three such digits, or two decimals after a separator,
// and never above 100.
bool ReadRateCtrl(QWidget* control, double& value) {
    const QString t = GetControlText(control, 12).trimmed();
    if (t.isEmpty()) {
        value = 0.0;
        return true;
    }
    const QChar sep = DecimalSeparator();
    const int seps = CountSeparators(t, sep);
    if (seps < 0 || seps > 1) return false;
    if (seps == 0 && t.size() > 3) return false;
    if (seps == 1 && t.size() - t.indexOf(sep) - 1 > 2) return false;
    QString number = t;
    // The parser is given a point in every mode, so a comma is replaced before the conversion.
    number.replace(',', '.');
    const double v = AmountTextToDouble(number);
    if (v > 100.0) return false;
    value = v;
    return true;
}

QString FormatRate(double x) {
    if (std::isnan(x) || x < 0 || x >= 150.0) return QStringLiteral("???");
    return Rounded(x, 2);
}

void SetRateCtrl(QWidget* control, double value) {
    const QString text = FormatRate(value);
    if (text == "???") return;
    SetControlText(control, text, 10);
}

// As with rates, "1234" means 1234 and not 12.34. The bound is the fixed ceiling, not the
// application's amount limit.
bool ReadAmount4Ctrl(QWidget* control, double& value) {
    const QString t = GetControlText(control, 12).trimmed();
    if (t.isEmpty()) {
        value = 0.0;
        return true;
    }
    const QChar sep = DecimalSeparator();
    const int seps = CountSeparators(t, sep);
    if (seps < 0 || seps > 1) return false;
    QString number = t;
    number.replace(',', '.');
    const double v = AmountTextToDouble(number);
    if (v >= kAmountCeiling) return false;
    value = v;
    return true;
}

QString FormatAmount4(double x) {
    if (std::isnan(x) || x < 0 || x >= kAmountCeiling) return QStringLiteral("???");
    return Rounded(x, 4);
}

void SetAmount4Ctrl(QWidget* control, double value) {
    const QString text = FormatAmount4(value);
    if (text == "???") return;
    SetControlText(control, text, 20);
}

bool DDX_Amount(CDataExchange* pDX, int controlId, double& value) {
    const int mode = CurrentAmountMode();
    // The message follows the amount mode: one each for modes 0 and 1, and a shared one for the
    // whole-number modes 2 and 3.
    const int message = mode == 0 ? StringId(14307) : mode == 1 ? StringId(14306) : StringId(14308);
    return Exchange(pDX, controlId, value, ReadAmountCtrl, SetAmountCtrlBlankZero, message);
}

bool DDX_AmountShowZero(CDataExchange* pDX, int controlId, double& value) {
    return DDX_Amount(pDX, controlId, value);
}

bool DDX_Rate(CDataExchange* pDX, int controlId, double& value) {
    const int mode = CurrentAmountMode();
    const int message = mode == 1 || mode == 3 ? StringId(14317) : StringId(14316);
    return Exchange(pDX, controlId, value, ReadRateCtrl, SetRateCtrl, message);
}

// Exchange takes its message as a resource id, while this one is a literal text, so the same
// sequence is written out here.
bool DDX_Amount4(CDataExchange* pDX, int controlId, double& value) {
    QWidget* control = pDX->PrepareEditCtrl(controlId);
    if (!pDX->m_bSaveAndValidate) {
        SetAmount4Ctrl(control, value);
        return true;
    }
    if (ReadAmount4Ctrl(control, value)) return true;
    ShowMessageBox(QStringLiteral("Please enter the amount with 4 decimals"), BoxIcon::Exclamation);
    pDX->Fail();
    return false;
}

// Checks the form only and converts nothing; an empty text passes. With 0 decimals no separator is
// allowed at all. With 3, "1.234" passes and "1.2345" does not, given a point as separator.
bool CheckAmountText(const QString& text, int decimals) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return true;
    if (decimals == 0) return AllOf(t, IsAsciiDigit);
    const QChar sep = DecimalSeparator();
    const int seps = CountSeparators(t, sep);
    if (seps < 0 || seps > 1) return false;
    return seps == 0 || t.size() - t.indexOf(sep) - 1 <= decimals;
}

// Negative decimals count as 0. With 0 decimals 12 gives "12." or "12,", depending on the amount
// mode.
QString FormatNumber(double x, int decimals) {
    if (std::isnan(x) || x < 0 || x >= kAmountCeiling) return QStringLiteral("???");
    const int d = std::max(decimals, 0);
    QString s = Rounded(x, d);
    // The text always carries its decimal separator.
    if (d == 0) s += DecimalSeparator();
    return s;
}

}  // namespace nvx
