// Field exchange and validation: moving the value of one edit control of a
// dialog into a variable and back, checking and normalising it on the way
// in. A dialog's exchange calls DDX_<kind> (exchange, control id, value):
// when the exchange saves, the routine reads and checks the control and, on
// failure, shows the kind's message with the exclamation icon and fails the
// exchange (the focus goes back to the control); when it loads, it shows the
// value in the control. The read (Read<kind>Ctrl) and show (Set<kind>Ctrl)
// routines and the checks and formatters serve the other dialogs and the
// line-item grids directly.
//
// Amount mode (0 to 3) and date format (0 to 2) are read from the
// application at every call:
//   mode 0 two decimals with ".", 1 two decimals with ",", 2 whole units
//   (rates and four-decimal values with "."), 3 whole units (rates and
//   four-decimal values with ",");
//   format 0 "%m-%d-%Y", 1 "%d-%m-%Y", 2 "%Y-%m-%d"; a typed date may use
//   "-", "/" or "." and is stored with "-".
#pragma once
#include <QDate>
#include <QString>

#include "app/line_fields.h"

class QDateEdit;
class QWidget;

namespace nvx {

struct CardInfo;

// One exchange between a dialog and its variables.
class CDataExchange {
  public:
    CDataExchange(QWidget* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    // The dialog's control with that id (remembered for Fail).
    QWidget* PrepareEditCtrl(int controlId);
    // Marks the exchange failed and puts the focus on the last control.
    void Fail();
    bool Failed() const { return failed_; }

    QWidget* m_pDlgWnd;
    bool m_bSaveAndValidate;

  private:
    QWidget* last_ = nullptr;
    bool failed_ = false;
};

// Today by the program's clock.
QDate TodayDate();

// Exchange routines: true when the exchange went through.
bool DDX_CardNumber(CDataExchange* pDX, int controlId, QString& value);
bool DDX_NameText(CDataExchange* pDX, int controlId, QString& value);
bool DDX_ExpiryDate(CDataExchange* pDX, int controlId, QString& value);
bool DDX_ExpiryDateLenient(CDataExchange* pDX, int controlId, QString& value);
bool DDX_DateToday(CDataExchange* pDX, int controlId, QString& value);
bool DDX_DateAfterToday(CDataExchange* pDX, int controlId, QString& value);
bool DDX_DateBeforeToday(CDataExchange* pDX, int controlId, QString& value);
bool DDX_DateAny(CDataExchange* pDX, int controlId, QString& value);
bool DDX_PastDate(CDataExchange* pDX, int controlId, QString& value);
bool DDX_AlphaNumText(CDataExchange* pDX, int controlId, QString& value);
bool DDX_DigitsText(CDataExchange* pDX, int controlId, QString& value);
bool DDX_PrintableText(CDataExchange* pDX, int controlId, QString& value);
bool DDX_ZipCode(CDataExchange* pDX, int controlId, QString& value);
bool DDX_PostalCode(CDataExchange* pDX, int controlId, QString& value);
bool DDX_NumericZipCode(CDataExchange* pDX, int controlId, QString& value);
bool DDX_Amount(CDataExchange* pDX, int controlId, double& value);
bool DDX_AmountShowZero(CDataExchange* pDX, int controlId, double& value);
bool DDX_Rate(CDataExchange* pDX, int controlId, double& value);
bool DDX_Amount4(CDataExchange* pDX, int controlId, double& value);

// Read routines: read and check the control's text and store the value.
bool ReadCardNumberCtrl(QWidget* control, QString& value, CardInfo* info = nullptr);
bool ReadNameTextCtrl(QWidget* control, QString& value);
bool ReadExpiryDateCtrl(QWidget* control, QString& value, bool lenient);
bool ReadDateCtrl(QWidget* control, QString& value, int mode);
bool ReadAlphaNumCtrl(QWidget* control, QString& value);
bool ReadDigitsCtrl(QWidget* control, QString& value);
// Shows its own message and puts the focus on the control.
bool ReadPrintableTextCtrl(QWidget* control, QString& value);
bool ReadZipCodeCtrl(QWidget* control, QString& value);
bool ReadPostalCodeCtrl(QWidget* control, QString& value);
bool ReadNumericZipCtrl(QWidget* control, QString& value);
bool ReadAmountCtrl(QWidget* control, double& value);
bool ReadRateCtrl(QWidget* control, double& value);
bool ReadAmount4Ctrl(QWidget* control, double& value);

// Show routines.
void SetCardNumberCtrl(QWidget* control, const QString& value);
void SetZipCodeCtrl(QWidget* control, const QString& value);
void SetPostalCodeCtrl(QWidget* control, const QString& value);
void SetDateCtrl(QWidget* control, const QString& value);
void SetAmountCtrl(QWidget* control, double value);
void SetAmountCtrlBlankZero(QWidget* control, double value);
void SetRateCtrl(QWidget* control, double value);
void SetAmount4Ctrl(QWidget* control, double value);

// Expiry rules on a typed text ("MYY", "M/YY", "MMYY", "MM/YY", "2222"):
// the normalised "MM/YY" in normalised; false when the text breaks a rule.
// Years 00-49 are 2000-2049, 50-99 are 1950-1999. Strict: not before the
// current month; lenient: not more than two years back.
bool CheckExpiryText(const QString& text, bool lenient, QString& normalised);
// A "MM/YY" expiry as a full date in the application's date format (day:
// today's, lowered to the month's last day); false and empty otherwise.
bool ExpiryToDateText(const QString& expiry, QString& out);

// A 10-character date in the date format: mode 0 today only, 1 after today,
// 2 before today, 3 any valid date.
bool CheckDateText(const QString& text, int mode);
// Empty, or a date not after today and not more than 150 years back.
bool CheckPastDateText(const QString& text);
// The date of a date control in the date format.
void GetDateCtrlText(const QDateEdit* control, QString& out);
// A report's date range: shows the first failure's message, focuses its
// control and returns false.
bool CheckReportDateRange(QDateEdit* from, QDateEdit* to);

// Amounts (AmountTextToDouble lives with the string helpers of
// app/line_fields.h, as the application core reads amounts too).

// The rule of typed amounts of an amount mode, on a trimmed, non-empty
// text: modes 2 and 3 at most 7 digits of whole units; modes 0 and 1 digits
// and at most one separator ("." in mode 0, "," in mode 1) with at most two
// decimals after it, or at most 9 digits whose last two are the decimals.
// The value is set for a text that keeps the rule (the limit is the
// caller's).
enum class AmountRule { Ok, BadCharacter, TwoSeparators, TooManyDecimals, TooManyDigits };
AmountRule CheckAmountRule(const QString& text, int amountMode, double& value);
// The number of decimal separators of a text of digits and separators, or
// -1 when it holds any other character.
int CountSeparators(const QString& text, QChar separator);
QString FormatAmount(double x);
QString FormatRate(double x);
QString FormatAmount4(double x);
bool CheckAmountText(const QString& text, int decimals);
QString FormatNumber(double x, int decimals);

// The separator of amount mode 1 and 3 is ",", of 0 and 2 ".".
QChar DecimalSeparator();

// A date in the date format with "-" separators.
QString DateText(const QDate& date, int dateFormat);

}  // namespace nvx
