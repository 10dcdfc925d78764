/*
 * Checks one quoted import value at a time against its form field and answers with a result
 * number, for which GetErrorText supplies the text. CheckQuotedValue is the entry: it strips the
 * quotes, tests the length, hands the value to CheckByType, which picks a check by field type and
 * tag, and keeps the result for GetLastError. Card brand, sale amount and tax amount stay in
 * static members between calls, because the tax range test needs them together. The account and
 * amount of a transaction therefore have to be checked before its tax field, or older values are
 * compared.
 */
#include "forms/request_checker.h"

#include <cmath>
#include <memory>

#include "app/debug_file.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"

namespace nvx {

int NVXAnalysis::lastResult = 0;
int NVXAnalysis::visaFlag = 0;
double NVXAnalysis::lastAmount = 0.0;
double NVXAnalysis::lastTaxAmount = 0.0;

namespace {

std::unique_ptr<NVXAnalysis>& Instance() {
    // Set up on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static std::unique_ptr<NVXAnalysis> instance;
    return instance;
}

// ASCII digits only; QChar::isDigit would also pass the digits of other scripts.
bool IsDigit(QChar c) { return c >= '0' && c <= '9'; }
bool IsLetter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsUpper(QChar c) { return c >= 'A' && c <= 'Z'; }

bool OneOf(const QString& tag, std::initializer_list<const char*> tags) {
    for (const char* t : tags)
        if (tag == QLatin1String(t)) return true;
    return false;
}

// True for an empty string, so a caller that needs a character must make sure of it itself.
bool Every(const QString& s, bool (*ok)(QChar)) {
    for (QChar c : s)
        if (!ok(c)) return false;
    return true;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Pairs a result with its text. The table is searched by number, so gaps are allowed: 21, 22, 38
// and 48 have no entry, and GetErrorText answers them with an empty string.
struct ResultText {
    int result;
    int stringId;
};

// The texts are used as formats by the import log: with the field's minimum
// or maximum length for results 6 and 7, with no argument for the others.
constexpr ResultText kResultTexts[] = {
    {0, FormatId(15000, 0)},  {1, FormatId(15001, 0)},  {2, FormatId(15002, 0)},
    {3, FormatId(15003, 0)},  {4, FormatId(15004, 0)},  {5, FormatId(15005, 0)},
    {6, FormatId(15006, 1)},  {7, FormatId(15007, 1)},  {8, FormatId(15008, 0)},
    {9, FormatId(15009, 0)},  {10, FormatId(15012, 0)}, {11, FormatId(15013, 0)},
    {12, FormatId(15014, 0)}, {13, FormatId(15015, 0)}, {14, FormatId(15016, 0)},
    {15, FormatId(15017, 0)}, {16, FormatId(15018, 0)}, {17, FormatId(15019, 0)},
    {18, FormatId(15020, 0)}, {19, FormatId(15021, 0)}, {20, FormatId(15022, 0)},
    {23, FormatId(15101, 0)}, {24, FormatId(15102, 0)}, {25, FormatId(15103, 0)},
    {26, FormatId(15104, 0)}, {27, FormatId(15105, 0)}, {28, FormatId(15106, 0)},
    {29, FormatId(15107, 0)}, {30, FormatId(15108, 0)}, {31, FormatId(15109, 0)},
    {32, FormatId(15120, 0)}, {33, FormatId(15123, 0)}, {34, FormatId(15123, 0)},
    {35, FormatId(15123, 0)}, {36, FormatId(15125, 0)}, {37, FormatId(15124, 0)},
    {39, FormatId(15141, 0)}, {40, FormatId(15143, 0)}, {41, FormatId(15144, 0)},
    {42, FormatId(15145, 0)}, {43, FormatId(15146, 0)}, {44, FormatId(15142, 0)},
    {45, FormatId(14303, 0)}, {46, FormatId(15161, 0)}, {47, FormatId(15162, 0)},
    {49, FormatId(15164, 0)}, {50, FormatId(15163, 0)}, {51, FormatId(15167, 0)},
};

}  // namespace

NVXAnalysis* NVXAnalysis::GetInstance() {
    if (!Instance()) {
        Instance().reset(new NVXAnalysis());
        // The import log's error blocks end with the text of the result.
        SetFieldCheckTextFunction(&NVXAnalysis::GetErrorText);
    }
    return Instance().get();
}

// The text function stays registered, which works because GetErrorText reads nothing from the
// instance. The static results and amounts keep their values too.
void NVXAnalysis::DeleteInstance() { Instance().reset(); }

int NVXAnalysis::GetLastError() { return lastResult; }

QString NVXAnalysis::GetErrorText(int result) {
    for (const ResultText& r : kResultTexts)
        if (r.result == result) return ResString(r.stringId).left(255);
    return QString();
}

int NVXAnalysis::CheckQuotedValue(const QString& quotedValue, const FieldInfo* field) {
    int result = kAccepted;
    const QString t = quotedValue.trimmed();
    QString value;
    bool haveValue = false;
    double amount = 0.0;
    bool amountRead = false;
    if (t.isEmpty()) {
        result = kEmpty;
    } else if (t.size() < 2) {
        // Catches a lone quote mark, which would otherwise pass as opening and closing quote at
        // once and give the value a length of -1.
        result = kTooShortText;
    } else if (t.front() != '"' && t.back() != '"') {
        // Tested before the single quotes, or a text without both would be reported as lacking
        // only the opening one.
        result = kNoQuotes;
    } else if (t.front() != '"') {
        result = kNoOpeningQuote;
    } else if (t.back() != '"') {
        result = kNoClosingQuote;
    } else if (!field) {
        result = kNoRule;
    } else {
        // Only blanks outside the quotes were trimmed; those inside count towards the length.
        value = t.mid(1, t.size() - 2);
        haveValue = true;
        const int len = static_cast<int>(value.size());
        const int minLength = static_cast<uint16_t>(field->minLength);
        const int maxLength = static_cast<uint16_t>(field->maxLength);
        // Empty values are settled in these branches: accepted with a zero minimum or when not
        // required, below the minimum otherwise. CheckByType thus never gets one, which its calls
        // of value.front() rely on. A zero minimum leads to the type check without a maximum test.
        if (minLength == 0) {
            result = value.isEmpty() ? kAccepted : CheckByType(value, *field, &amount);
        } else if (!field->required && value.isEmpty()) {
            result = kAccepted;
        } else if (len < minLength) {
            result = kBelowMinimum;
        } else if (len > maxLength) {
            result = kAboveMaximum;
        } else {
            result = CheckByType(value, *field, &amount);
        }
        // An amount over the limit was still read and is remembered as it is; after any other
        // failure the amount counts as 0.
        amountRead = field->fieldType == 5 && !value.isEmpty() &&
                     (result == kAccepted || result == kAmountOverLimit);
    }

    // Refused values are recorded too, so that a later tax field is not compared with data left
    // from an earlier account or amount.
    if (field && haveValue) {
        if (field->tag == "ACT") {
            const QString letters = GetCardTypeCode(value.trimmed(), false);
            visaFlag = letters == "V" || letters == "Vv" ? 1 : 0;
        }
        if (field->fieldType == 5) {
            const double v = amountRead ? amount : 0.0;
            if (field->tag == "AMT")
                lastAmount = v;
            else if (field->tag == "CMX")
                lastTaxAmount = v;
        }
        // Has to follow the assignments above, since a CMX field has just stored its own amount
        // there. A tax amount of zero is not compared.
        if (result == kAccepted && IsTaxTag(field->tag) && visaFlag == 1 && TaxRangeOn() &&
            lastTaxAmount != 0.0 && TaxOutsideSaleRange(lastTaxAmount, lastAmount))
            result = kTaxOutOfRange;
    }
    lastResult = result;
    return result;
}

int NVXAnalysis::CheckByType(const QString& value, const FieldInfo& field, double* amount) {
    const QString& tag = field.tag;
    switch (field.fieldType) {
        case 0:
            if (OneOf(tag, {"EXP", "exp", "EXp", "Exp"})) return CheckExpiry(value);
            if (tag == "ZP1") {
                // Ten characters such as 12345-6789 fail here on length, before the hyphen is
                // looked at.
                if (value.size() != 5 && value.size() != 9) return kZipLength;
                return Every(value, IsDigit) ? kAccepted : kNotDigit;
            }
            if (tag == "ACT") return CheckCard(value);
            return Every(value, IsDigit) ? kAccepted : kNotDigit;
        case 1:
            // Printable ASCII from the blank to the tilde; an accented letter is refused.
            if (OneOf(tag, {"ADD", "CMc", "CMM", "CMN", "MTD", "PIN", "SWP"}))
                return Every(value, [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; })
                           ? kAccepted
                           : kCharacterNotAllowed;
            // Only the first character counts, in either case, so "yes" passes as Y.
            if (tag == "SUM")
                return QStringLiteral("YNSD").contains(value.front().toUpper())
                           ? kAccepted
                           : kCharacterNotAllowed;
            // Blanks and hyphens are refused: "K1A0B1" passes, "K1A 0B1" does not.
            if (OneOf(tag, {"ZIP", "Zip", "ZIp", "cMp", "cMP", "CmZ", "cmp", "cmP"}))
                return Every(value, [](QChar c) { return IsLetter(c) || IsDigit(c); })
                           ? kAccepted
                           : kZipCharacter;
            return Every(value, [](QChar c) { return IsLetter(c) || IsDigit(c); })
                       ? kAccepted
                       : kCharacterNotAllowed;
        case 2:
            return CheckDate(value);
        case 3:
            if (OneOf(tag, {"CmP", "HRD", "RER", "DEF", "DPM"})) {
                const QChar c = value.front().toUpper();
                return c == 'Y' || c == 'N' ? kAccepted : kNotYesNo;
            }
            return Every(value, [](QChar c) { return !IsLetter(c); }) ? kAccepted : kNotYesNo;
        case 4:
            // Types 4 and 6 to 9 share this test for the capitals A to Z and differ only in the
            // result they return, so "AB1" fails in each.
            return Every(value, IsUpper) ? kAccepted : kNotUpper4;
        case 5:
            return CheckAmount(value, *amount);
        case 6:
            return Every(value, IsUpper) ? kAccepted : kNotUpper6;
        case 7:
            return Every(value, IsUpper) ? kAccepted : kNotUpper7;
        case 8:
            return Every(value, IsUpper) ? kAccepted : kNotUpper8;
        case 9:
            return Every(value, IsUpper) ? kAccepted : kNotUpper9;
        default:
            return kNoRule;
    }
}

int NVXAnalysis::CheckExpiry(const QString& value) const {
    // Read as a date this would be month 22 and be refused, so it is accepted before the other
    // tests.
    if (value == "2222") return kAccepted;
    const qsizetype n = value.size();
    if (n < 3 || n > 5) return kExpiryLength;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        // Five characters need the slash at index 2, four may have it at index 1, three have none.
        // Thus 09/25, 9/25, 0925 and 925 are all brought to 09/25 below.
        const bool slashPlace = (n == 5 && i == 2) || (n == 4 && i == 1);
        if (n == 5 && i == 2 && c != '/') return kExpirySeparator;
        if (c == '/') {
            if (!slashPlace) return kExpirySeparator;
        } else if (!IsDigit(c)) {
            return kExpiryDigit;
        }
    }
    QString normalised = value;
    if (n == 3)
        normalised = "0" + value.left(1) + "/" + value.right(2);
    else if (n == 4 && value.at(1) == '/')
        normalised = "0" + value;
    else if (n == 4)
        normalised = value.left(2) + "/" + value.right(2);
    const int month = normalised.left(2).toInt();
    if (month < 1 || month > 12) return kExpiryMonth;
    const int yy = normalised.right(2).toInt();
    // The century changes at 50: 49 means 2049, 50 means 1950. Only the year is compared, so each
    // month of the current year passes.
    const int year = yy >= 50 ? 1900 + yy : 2000 + yy;
    return year < TodayDate().year() ? kExpiryPast : kAccepted;
}

int NVXAnalysis::CheckDate(const QString& value) const {
    if (value.size() != 10) return kDateLength;
    // Format 2 has the year first and separators at 4 and 7; the others have it last and
    // separators at 2 and 5. 03/04/2024 is 3 April in format 1 and March 4 in the default one.
    const int s1 = dateFormat == 2 ? 4 : 2;
    const int s2 = dateFormat == 2 ? 7 : 5;
    const QChar sep = value.at(s1);
    if (sep != value.at(s2) || (sep != '-' && sep != '/' && sep != '.')) return kDateSeparator;
    // Proves the digits before the conversions below, because toInt returns 0 for text it cannot
    // read.
    for (int i = 0; i < 10; ++i)
        if (i != s1 && i != s2 && !IsDigit(value.at(i))) return kDateDigit;
    int year, month, day;
    if (dateFormat == 2) {
        year = value.left(4).toInt();
        month = value.mid(5, 2).toInt();
        day = value.mid(8, 2).toInt();
    } else if (dateFormat == 1) {
        day = value.left(2).toInt();
        month = value.mid(3, 2).toInt();
        year = value.mid(6, 4).toInt();
    } else {
        month = value.left(2).toInt();
        day = value.mid(3, 2).toInt();
        year = value.mid(6, 4).toInt();
    }
    if (year < TodayDate().year() - 120) return kDateTooOld;
    if (month < 1 || month > 12) return kDateMonth;
    int last = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11)
        last = 30;
    else if (month == 2)
        last = IsLeap(year) ? 29 : 28;
    return day < 1 || day > last ? kDateDay : kAccepted;
}

int NVXAnalysis::CheckCard(const QString& value) const {
    const QString n = value.trimmed();
    if (n.isEmpty()) return kAccepted;
    if (!Every(n, IsDigit)) return kCardNotDigit;
    if (n.size() < 13) return kCardShort;
    // These begin with 9 or 0, which no brand branch below accepts, so they must be let through
    // before those tests.
    if (n == "9876543210012341234" || n == "022009001777787" || n == "0227271714569")
        return kAccepted;
    if (!IsLuhnValid(n)) return kCardUnknown;
    const qsizetype len = n.size();
    const QChar d1 = n.at(0), d2 = n.at(1);
    // Stays false for a first digit of 0, 7, 8 or 9. Otherwise length and leading digits must
    // agree: 15 digits starting with 37 pass, 15 starting with 36 do not.
    bool brand = false;
    if (d1 == '1')
        brand = len == 15 && n.startsWith(QStringLiteral("1800"));
    else if (d1 == '2')
        brand = len == 15 && n.startsWith(QStringLiteral("2131"));
    else if (d1 == '3')
        brand = len == 16 || (len == 15 && (d2 == '4' || d2 == '7')) ||
                (len == 14 && (d2 == '6' || d2 == '8' || d2 == '0'));
    else if (d1 == '4')
        brand = len == 13 || len == 16;
    else if (d1 == '5')
        brand = len == 16;
    else if (d1 == '6')
        brand = len == 16 && n.startsWith(QStringLiteral("6011"));
    return brand ? kAccepted : kCardUnknown;
}

int NVXAnalysis::CheckAmount(const QString& value, double& amount) const {
    if (value.isEmpty()) {
        amount = 0.0;
        return kAccepted;
    }
    // The mode only selects which result reports a broken rule: whole amounts for 2 and 3, a
    // decimal comma for 1, a decimal point for the rest.
    const bool whole = amountMode == 2 || amountMode == 3;
    const bool comma = amountMode == 1;
    switch (CheckAmountRule(value, amountMode, amount)) {
        case AmountRule::BadCharacter:
            return whole ? kAmountWholeChar : comma ? kAmountCommaChar : kAmountPointChar;
        case AmountRule::TwoSeparators:
            return comma ? kAmountTwoCommas : kAmountTwoPoints;
        case AmountRule::TooManyDecimals:
            return kAmountDecimals;
        case AmountRule::TooManyDigits:
            return whole ? kAmountWholeDigits : kAmountDigits;
        case AmountRule::Ok:
            break;
    }
    // An amount equal to the limit passes. One above it has already been stored in amount, which
    // lets CheckQuotedValue remember it.
    return amount > amountLimit ? kAmountOverLimit : kAccepted;
}

}  // namespace nvx
