#include "hosts/uk/issue_start.h"

#include "core/amounts.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kStartDateFormat = 4;

// The number of two characters at a position of the track, read by the
// engine's number rules (a non-digit ends it, none gives 0).
int32_t TwoDigits(const std::string& track, int32_t at) {
    if (at < 1) return 0;
    return TextToNum(MidText(track, at, 2));
}

}  // namespace

void IssueAndStartDate(std::string& issue, std::string& start) {
    issue.clear();
    start.clear();
    const int32_t format = TextToNum(MidText(ProcFetch(BinRecord), 83, 2));
    const std::string track = ProcFetch(Track2Text);
    if (format == kStartDateFormat) {
        if (track.empty()) {
            start = TagValueOrDefault("exp", "");
            return;
        }
        // The start is the expiry month less the card's validity in months,
        // plus one: a card valid 24 months to 12/05 starts in 01/04.
        const int32_t p = FindText(track, "=");
        const int32_t yy = TwoDigits(track, p + 1), mm = TwoDigits(track, p + 3),
                      validity = TwoDigits(track, p + 14);
        const int32_t months = (yy + 100) * 12 + mm - validity + 1;
        const int32_t month = ((months - 1) % 12 + 12) % 12 + 1;
        const int32_t year = (((months - 1) / 12) % 100 + 100) % 100;
        start = FormatSignedNum(month * 100 + year, 4);
        return;
    }
    if (track.empty()) {
        issue = TagValueOrDefault("CmI", "");
        return;
    }
    switch (format) {
        case 1:
        case 2:
            issue = MidText(track, 25, 2);
            break;
        case 3:
        case 7:
            issue = MidText(track, 37, 1);
            break;
        case 5:
            issue = MidText(track, 32, 1);
            break;
        case 6:
            issue = MidText(track, 34, 1);
            break;
        default:
            break;
    }
}

}  // namespace nvx
