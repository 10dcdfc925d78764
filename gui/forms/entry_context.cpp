/*
 * Hands out the process-wide entry state. Setup values are read from the application object at
 * each call, with 0, 0.0 or false while there is no application, so callers never hold a stale
 * copy. The registered form view and the shared entry values sit in function-local statics,
 * created at first use.
 */
#include "forms/entry_context.h"

#include <QString>
#include <cmath>

#include "app/nvxgui32_app.h"

namespace nvx {

namespace {
FormViewServices*& View() {
    static FormViewServices* view = nullptr;
    return view;
}
}  // namespace

void SetFormViewServices(FormViewServices* view) { View() = view; }
FormViewServices* ActiveFormView() { return View(); }

int CurrentAmountMode() {
    CNVXgui32App* app = NvxApp();
    int mode = app ? app->m_nAmountMode : 0;
    return mode >= 0 && mode <= 3 ? mode : 0;
}

int CurrentDateFormat() {
    CNVXgui32App* app = NvxApp();
    int format = app ? app->m_nDateFormat : 0;
    return format >= 0 && format <= 2 ? format : 0;
}

double CurrentAmountLimit() {
    CNVXgui32App* app = NvxApp();
    return app ? app->m_dMaxAmount : 0.0;
}

bool TaxRangeOn() {
    CNVXgui32App* app = NvxApp();
    return app && app->m_bTaxRange == 1;
}

// Cross-multiplied in integers, so no division and no fraction is involved: on a sale of 100.00 a
// tax of 0.10 gives 10 * 1000 = 10000, not below 10000 and so inside, while 0.09 gives 9000 and is
// outside.
bool TaxOutsideSaleRange(double tax, double sale) {
    const long long taxCents = std::llround(tax * 100.0);
    const long long saleCents = std::llround(sale * 100.0);
    return taxCents * 1000 < saleCents || taxCents * 100 > saleCents * 22;
}

bool IsTaxTag(const QString& tag) {
    return tag == QLatin1String("CMX") || tag == QLatin1String("cmX") ||
           tag == QLatin1String("CMx") || tag == QLatin1String("cMX");
}

EntryValues& SharedEntryValues() {
    static EntryValues values;
    return values;
}

}  // namespace nvx
