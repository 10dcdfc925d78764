#include "txn/summary_slots.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// Day number of a date whose MMDDYY digits are given: consecutive days
// differ by one; two-digit years below 80 count after 1999.
int32_t DayNumber(const std::string& mmddyy) {
    const int32_t month = TextToNum(LeftText(mmddyy, 2));
    const int32_t day = TextToNum(MidText(mmddyy, 3, 2));
    int32_t year = TextToNum(MidText(mmddyy, 5, 2));
    if (year < 80) year += 100;
    if (month < 1 || month > 12) return 0;
    static const int32_t kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int32_t n = year * 365 + (year + 3) / 4 + kBefore[month - 1] + day;
    if (month > 2 && year % 4 == 0) ++n;
    return n;
}

}  // namespace

void LoadRecordSlots() {
    ProcStore(TagValueOrDefault("CmP", "N"), SummaryCmP);
    const int32_t industry = ProcFetchNum(IndustryClass);
    ProcStore(industry == Industry::AutoRental                                ? "A"
              : (industry == Industry::Cruise || industry == Industry::Hotel) ? "H"
                                                                              : "R",
              SummaryType);

    std::string txnDate = TrimLeftText(ProcFetch(TxnDate));
    if (txnDate.empty()) txnDate = TodayDate();
    const std::string start = DateDigits(TagValueOrDefault("cMACMACMfcmA", txnDate));
    const std::string end = DateDigits(TagValueOrDefault("cMaCMDcmDcmf", txnDate));
    ProcStore(start, SummaryStartDate);
    ProcStore(end, SummaryEndDate);
    const int32_t startDay = DayNumber(start);
    const int32_t endDay = DayNumber(end);
    int32_t days = 0;
    if (endDay != 0) days = endDay - startDay;
    // A car returned later in the day than it was picked up ("cmg" the
    // return time, "CMg" the pick-up time) is charged one day more.
    if (industry == Industry::AutoRental &&
        TextGreater(TagValueOrDefault("cmg", "00000000"), TagValueOrDefault("CMg", "00000000")))
        ++days;
    if (days < 1) days = 1;
    ProcStore(FormatSignedNum(days, 2), SummaryDayCount);
    // Only the last two digits fit the host record.
    ProcStore(RightText(ProcFetch(SummaryDayCount), 2), SummaryDayCount);

    std::string rate = " ";
    if (ProcFetchNum(MerchantIndex) == 0 &&
        (industry == Industry::Cruise || industry == Industry::Hotel)) {
        const int32_t pct = ProcFetchNum(PercentSetting);
        if (pct == 15) rate = "S";
        else if (pct == 10) rate = "B";
        else if (pct == 5) rate = "D";
    }
    ProcStore(rate, SummaryRateLetter);

    // The customer's reference stands in field 1 of the usual forms; on a
    // form whose field 1 is the card number (the customer's name first) the
    // reference is the sequence number, so that no record puts the account
    // where the host, the trace and the message log take a plain reference.
    const std::string field1 = ProcFetchNum(AccountField) == 1 ? std::string() : std::string(GetField(1));
    std::string ref = UpperText(TrimLeftText(TagValueOrDefault("E02CMbCMOCmoCMtCMWCMI", field1)));
    if (ref.empty()) ref = ProcFetch(SequenceNumber);
    ProcStore(ref, SummaryE02);
    const std::string cmr = TagValueOrDefault("Cmr", "");
    ProcStore(cmr.empty() ? cmr : NormalizeAmount(cmr), SummaryCmr);
    const std::string cme = TagValueOrDefault("CME", "");
    ProcStore(cme.empty() ? cme : NormalizeAmount(cme), SummaryCME);
    const std::string count = TagValueOrDefault("Cme", "");
    ProcStore(count.empty() ? count : ZeroPadText(count, 6), SummaryCme);
    ProcStore(TagValueOrDefault("CMW", ""), SummaryCMW);
    ProcStore(TagValueOrDefault("CMXcmXCMxcmxcMXTAXam3E01VATVTT", ""), SummaryTax);
    ProcStore(TagValueOrDefault("cmpCmZZIP", ""), SummaryZip);
    // Without a customer tag the cardholder name that the swipe left stands in.
    std::string customer = UpperText(TagValueOrDefault("CMNCmnCMka05", ""));
    if (customer.empty()) customer = UpperText(ProcFetch(CardholderName));
    ProcStore(customer, SummaryCustomer);
}

}  // namespace nvx
