#include "txn/field_defaults.h"

#include "core/amounts.h"
#include "core/console_form.h"
#include "core/dates.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/entry_screen_helpers.h"
#include "setup/setup.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kLastRow = 20;
constexpr int32_t kMsgTimeLabel = 11;
constexpr int32_t kSlotCloseHour = 409;
constexpr int32_t kMsgSettingsExtension = 534;
constexpr int32_t kMsgTableCodes = 750;

// A field whose lookup list holds one entry only needs no entry: the list's
// entry is the field's default, the field is marked "@" and the first field
// to enter (slot 140) moves past it; when the list's description goes into
// the next field, that field is marked and passed over too. Without the
// console the request's own next field keeps what it holds.
void LookupMarks(int32_t n, std::string& value) {
    if (ProcFetch(LookupCodes).empty()) return;
    const bool console = ProcFetchNum(ConsoleMode) != 0;
    const std::string next = n + 1 < kRequestFieldCount ? GetField(n + 1) : std::string();
    std::string key = value;
    std::string description;
    int32_t mode = 0, found = 0, notFound = 0;
    LookupTable(mode, key, description, found, notFound, n);
    if (!console && n + 1 < kRequestFieldCount) PutField(next, n + 1);
    if (mode == 0 || notFound != 0 || key.empty()) return;
    value = key;
    const std::string tag = FormText(n, FormTag);
    const std::string entries = ProcFetch(LookupEntries);
    const size_t at = entries.find("~" + tag + key + "|");
    if (at == std::string::npos) return;
    const size_t end = entries.find('~', at + 1);
    const std::string following =
        end == std::string::npos ? std::string() : entries.substr(end + 1, 3);
    if (following == tag) return;
    int32_t first = ProcFetchNum(FirstEntryField);
    SetFormText(n, FormRest, "@");
    if (first <= n) first = n + 1;
    if (found != 0 && n + 1 < kRequestFieldCount) {
        SetFormText(n + 1, FormRest, "@");
        if (first <= n + 1) first = n + 2;
    }
    ProcStoreNum(first, FirstEntryField);
}

bool Listed2(const std::string& list, const std::string& code) {
    return TextLength(code) == 2 && FindText(list, code) > 0;
}

// The default a console would pre-fill for empty field n; empty when none.
std::string ComputedDefault(int32_t n, const std::string& code, CheckShared& s) {
    const std::string tag = FormText(n, FormTag);
    const std::string label = UpperText(FormText(n, FormLabel));
    const int32_t type = FormNum(n, FormType);
    const int32_t width = FormNum(n, FormWidth);
    std::string value;
    int32_t slot = 0;
    const bool report = Listed2("BD Bd BR BO BA Ba Bb Bc BT SX", code);
    if (code == "U1") {
        if (tag == "BAT") {
            std::string record;
            int32_t position = -1;
            value = RunMerchantOp(record, position, -1);
        } else if (tag == "BTP") {
            const std::string letters = ProcFetch(MerchantLetters);
            const size_t at = letters.find_first_not_of(' ');
            if (at != std::string::npos) value = at + 1 == 5 ? std::string("C") : letters.substr(at, 1);
        }
    } else if (Listed2("SO SB ST", code)) {
        if (n == 0) {
            // The merchant's running number is looked up; the field takes
            // the yes letter.
            std::string record;
            int32_t position = -1;
            RunMerchantOp(record, position, -1);
            slot = YesLetter;
        }
    } else if (code == "UN") {
        slot = MerchantId + n;
    } else if (report) {
        if (tag == "FIL") slot = InboundBatchFile;
        else if (tag == "FIl") slot = InboundBatchFile + 1;
    } else if (code == "TR" && (ProcFetchNum(InstallCode1) == '9' || ProcFetchNum(InstallCode1) == 'A')) {
        value = n == 0 ? ProcFetch(DataPath) + MessageText(kMsgSettingsExtension) : MessageText(kMsgTableCodes);
    } else if (code == "UF") {
        value = ProcFetch(DataPath) + "DBG";
    } else if (ProcFetchNum(AmountField) >= 0 && LeftText(code, 1) != "R") {
        // What the console's entry form holds for the well-known fields.
        const int32_t known[] = {ProcFetchNum(AmountField), ProcFetchNum(AccountField), ProcFetchNum(ExpiryField), 0,
                                 1, ProcFetchNum(136), ProcFetchNum(135), ProcFetchNum(Amount2Field)};
        for (int32_t i = 0; i < 8; ++i) {
            if (known[i] == n) {
                value = ConsoleInputForm(kFormReadText, i, 0);
                break;
            }
        }
    }
    // An amount from the console form carries its decimal character.
    const std::string decimal = MidTextFrom(ProcFetch(DecimalChar), 2);
    if (ProcFetchNum(FileDrivenFlag) == 0 && !value.empty() && n == ProcFetchNum(AmountField) && !decimal.empty() &&
        FindText(value, decimal) == 0)
        value += decimal + "00";
    if (type == kFieldTypeDate && width == 10 &&
        !(ProcFetchNum(IndustryClass) == Industry::Cruise &&
          ProcFetchNum(TxnType) != TxnKind::None)) {
        value = ProcFetch(CurrentDate);
        const int32_t p = FindText("CmD cMa CMD cmD cmf", tag);
        if (p > 0) {
            int32_t days = p == 1 ? (n < 6 ? 0 : ProcFetchNum(PercentSetting))
                                  : (ProcFetchNum(IndustryClass) == Industry::Cruise ? 7 : 1);
            value = ExpandYear(AdjustDateByDay(value, days));
        }
        if (FindText(tag, "DOB") > 0) value.clear();
    }
    if (type == kFieldTypeDefaultSlot) slot = 259;
    else if (type == kFieldTypeLabel) value = label;
    else if (FindText(label, "CITY") > 0 || FindText(label, "DE LOCATION") > 0) slot = 360;
    else if (type == 1 && width == 2 && (FindText(label, "STATE") > 0 || FindText(label, "CODE PAYS") > 0)) slot = 361;
    else if (!MessageText(kMsgTimeLabel).empty() && FindText(label, UpperText(MessageText(kMsgTimeLabel))) > 0) {
        if (LeftText(code, 1) == "S") {
            int32_t h = ProcFetchNum(kSlotCloseHour);
            h = (h > 47 || h < 0) ? 0 : h % 24;
            value = FormatSignedNum(h * 100, 4);
        } else if (MidText(tag, 2, 2) == "TM") {
            value = LeftText(tag, 1) == "S" ? "0000" : "2359";
        } else {
            std::string none;
            value = LeftText(CompactTime(none), 4);
        }
    } else if (tag == "RPS" || tag == "RPD") slot = 405;
    else if (tag == "SUM") value = "D";
    else if (tag == "CMQ" && !s.cmqDefault.empty()) value = s.cmqDefault;
    else if (tag == "QUa") value = "1";
    else if (tag == "ZIp") slot = 362;
    else if (tag == "AMM" && ProcFetchNum(PurchaseCardLevel) != 0 && s.itemCount == 1)
        value = FormatAmountText2(s.itemAmountText);
    else if (tag == "VAT" || tag == "VTT") {
        s.vatFieldIndex = n;
        if (n > 0 && FormText(n - 1, FormRest) == "@") SetFormText(n, FormRest, "@");
    } else {
        LookupMarks(n, value);
    }
    if (slot != 0) value = ProcFetch(slot);
    return value;
}

}  // namespace

void FieldDefaultPass(CheckShared& s) {
    const std::string code = ProcFetch(RequestText);
    const bool console = ProcFetchNum(ConsoleMode) != 0;
    for (int32_t n = 0; n <= kLastRow; ++n) {
        const std::string tag = FormText(n, FormTag);
        if (LeftText(code, 1) == "R" && (n > 7 || tag == "CMM")) n = kLastRow;
        if (GetField(n).empty()) {
            std::string value = ComputedDefault(n, code, s);
            // A batch reset without a number takes the merchant's next
            // number, as the console offers it: the reset keeps the number
            // before the one it is given, so the counter stays where it
            // was. Left empty, the reset would store one less than nothing,
            // a negative batch number.
            const bool batchNumber = code == "U1" && tag == "BAT";
            if (!value.empty() && (console || batchNumber)) {
                value = RightText(value, FormNum(n, FormWidth));
                PutField(value, n);
            }
        }
        if (s.fieldPassMode != 2) ProcStore(GetField(n), SavedField0 + n);
    }
}

}  // namespace nvx
