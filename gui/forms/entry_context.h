// What the field routines, the card-number check and the entry dialogs read
// at every call: the application's amount mode, date format and amount limit
// (setup values the engine reported at start), the form view's card-type
// table and commercial-letter flag, and the process-wide entry values the
// entry dialogs share.
#pragma once

class QString;

namespace nvx {

struct CardTypeTable;

// The form view's services to the card-number check. The view registers
// itself; without a view no card number is accepted.
class FormViewServices {
  public:
    virtual ~FormViewServices() = default;
    // The view's card-type table, with the engine's paths and card types
    // known.
    virtual const CardTypeTable* GetBatchFileContext() = 0;
    // While set, the letters "V", "M", "A" become "Vv", "Mm", "Aa".
    virtual bool CommercialLetters() const = 0;
};
void SetFormViewServices(FormViewServices* view);
FormViewServices* ActiveFormView();

// The application's amount mode (0 to 3) and date format (0 to 2); a value
// the engine has not given yet reads as 0. The amount limit is 0.0 until the
// setup values are known.
int CurrentAmountMode();
int CurrentDateFormat();
double CurrentAmountLimit();
bool TaxRangeOn();

// Visa accepts a tax between 0.1 % and 22 % of the sale amount; anything
// outside is a keying slip (a tax typed into the amount or the other way
// round). Compared in whole cents, so 22.00 on 100.00 is still inside.
bool TaxOutsideSaleRange(double tax, double sale);
// The tax-like fields whose value is the sale's tax.
bool IsTaxTag(const QString& tag);

// Process-wide entry values shared by the entry dialogs.
struct EntryValues {
    // Set while the account field of a transaction whose code begins with
    // "D" is exchanged: the card-number check skips the check digit.
    int skipCheckDigit = 0;
    double lastAmount = 0.0;
    double lastTaxAmount = 0.0;
    int visaFlag = 0;
};
EntryValues& SharedEntryValues();

}  // namespace nvx
