// NVXAnalysis checks one value of a transaction that arrives as text from
// outside the dialogs (the import of transactions), the way it would stand
// in a request line: in double quotes, for one field described by a
// FieldInfo. It mirrors the entry dialog's field rules by field type and
// tag, and returns a numbered result instead of showing a message; the
// import log turns the result into its text.
//
// Expiry years 00-49 are 2000-2049 and leap years follow the Gregorian
// rule, as in the entry dialogs' own checks.
#pragma once
#include <QString>

namespace nvx {

class FieldInfo;

class NVXAnalysis {
  public:
    // Results (the string ids of their texts are in GetErrorText).
    enum Result {
        kAccepted = 0,
        kEmpty = 1,
        kNoOpeningQuote = 2,
        kNoClosingQuote = 3,
        kNoQuotes = 4,
        kTooShortText = 5,
        kBelowMinimum = 6,
        kAboveMaximum = 7,
        kNoRule = 8,
        kNotInList = 9,
        kNotDigit = 10,
        kZipCharacter = 11,
        kCharacterNotAllowed = 12,
        kNotYesNo = 14,
        kNotUpper4 = 15,
        kNotUpper6 = 17,
        kNotUpper7 = 18,
        kNotUpper8 = 19,
        kNotUpper9 = 20,
        kAmountPointChar = 23,
        kAmountCommaChar = 24,
        kAmountWholeChar = 25,
        kAmountOverLimit = 26,
        kAmountTwoPoints = 27,
        kAmountTwoCommas = 28,
        kAmountDecimals = 29,
        kAmountWholeDigits = 30,
        kAmountDigits = 31,
        kExpiryLength = 33,
        kExpirySeparator = 34,
        kExpiryDigit = 35,
        kExpiryMonth = 36,
        kExpiryPast = 37,
        kDateLength = 39,
        kDateDigit = 40,
        kDateTooOld = 41,
        kDateMonth = 42,
        kDateDay = 43,
        kDateSeparator = 44,
        kCardUnknown = 45,
        kCardShort = 46,
        kCardNotDigit = 47,
        kRequiredMissing = 49,
        kZipLength = 50,
        kTaxOutOfRange = 51,
    };

    // The single instance, made on first use.
    static NVXAnalysis* GetInstance();
    static void DeleteInstance();
    virtual ~NVXAnalysis() = default;

    // The result number of the value for the field; it also becomes the
    // last result.
    int CheckQuotedValue(const QString& quotedValue, const FieldInfo* field);
    static int GetLastError();
    // The text of a result's string; empty for a number without one.
    static QString GetErrorText(int result);

    // Set by the user before a run.
    double amountLimit = 0.0;
    int amountMode = 0;
    int dateFormat = 0;

    // Process-wide state, shared by all calls (the tax check of a
    // transaction uses the amount and card tested before it).
    static int lastResult;
    static int visaFlag;
    static double lastAmount;
    static double lastTaxAmount;

  private:
    NVXAnalysis() = default;
    int CheckByType(const QString& value, const FieldInfo& field, double* amount);
    int CheckExpiry(const QString& value) const;
    int CheckDate(const QString& value) const;
    int CheckCard(const QString& value) const;
    int CheckAmount(const QString& value, double& amount) const;
};

}  // namespace nvx
