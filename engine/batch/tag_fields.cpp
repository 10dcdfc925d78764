// The tag-field appender of the processor modules that write settlement and
// batch records: a list of three-character field tags becomes fixed-width
// host fields taken from the current request, formatted by the width and
// kind of the engine's field table (or of the code table for a tag the
// request does not carry), appended without separators.
#include <cstdlib>

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kWidthColumn = 1;
constexpr int32_t kKindColumn = 4;
constexpr int32_t kTableRows = 20;  // request fields 0 to 19 have a row
constexpr int32_t kKindDate = 2, kKindNumber = 0, kKindAmount2 = 5, kKindAmount4 = 15;

bool IsVatTag(const std::string& entry) { return entry == "VA2" || entry == "Va2"; }

}  // namespace

void AppendTagFields(std::string& tagList, std::string& record, int32_t mode) {
    if (tagList.empty()) tagList = SpaceText(ProcFetchNum(FieldCount) * 3);
    const int32_t settleCode = ProcFetchNum(SettleProcessorCode);
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    for (size_t pos = 0; pos < tagList.size(); pos += 3) {
        const std::string entry = tagList.substr(pos, 3);
        int32_t field = -1;
        if (entry == "   ") {
            field = static_cast<int32_t>(pos / 3);
        } else if (entry < "999") {
            // A filler: that many blanks.
            const long blanks = std::strtol(entry.c_str(), nullptr, 10);
            record += SpaceText(blanks > 0 ? static_cast<int32_t>(blanks) : 0);
            continue;
        } else {
            std::string look = entry;
            field = FindTagValue(look);
        }
        std::string value;
        int32_t width = 0, kind = 0;
        // A tag that only field 0 carries as marked data, and a field beyond
        // the field table, are taken as not carried.
        if (field < 0 || field >= kTableRows) {
            if (entry.size() == 3) {
                const Text code = CodesText(entry);
                kind = CharCodeAt(code, 1);
                width = CharCodeAt(code, 3);
            }
        } else {
            width = NumGrid(0, field, kWidthColumn);
            kind = NumGrid(0, field, kKindColumn);
            value = GetField(field);
        }
        const bool formatted = kind == kKindDate || kind == kKindNumber || kind == kKindAmount2 || kind == kKindAmount4;
        if (kind == kKindDate) {
            value = value.empty() ? std::string() : std::string(DateWithSlash(value));
            width = 6;
        } else if (kind == kKindNumber) {
            // A setup without a display decimal character leaves the number
            // whole.
            const Text dec = MidText(ProcFetch(DecimalChar), 2, 1);
            const size_t at = dec.empty() ? std::string::npos : value.find(dec);
            if (at != std::string::npos) value.erase(at);
        } else if (kind == kKindAmount2 || kind == kKindAmount4) {
            --width;
            value = NormalizeDecimals(value, kind == kKindAmount2 ? 2 : 4);
            if (settleCode == '4' && mode == 1 && width == 12) width = 9;
        }
        if (formatted) {
            if (IsVatTag(entry)) {
                if (level == 1 || level == 2 || (settleCode == '4' && (level == -1 || level == -2)))
                    value = LeftText(FormatSignedAmount(value, width), 4);
            } else {
                value = FormatSignedAmount(value, width);
            }
        } else {
            value = LeftText(value + SpaceText(width), width);
        }
        record += value;
    }
}

}  // namespace nvx
