// Processor module "Q": the request record built field by field inside the
// host exchange, with the host's fleet rules (card-type numbers, account
// rewrites, vehicle, odometer and fuel data in the amount block) and the
// vehicle-number scrambler.
#include <array>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "hosts/fleet/gas_table.h"
#include "hosts/fleet/proc39.h"
#include "txn/entry_helpers.h"

namespace nvx {
namespace fleetq {

namespace {

const std::string kFsText(1, kFs);

std::string Separators(int32_t n) { return RepeatChar(n, kFs); }

// The text padded with blanks or cut to n characters.
std::string Fixed(const std::string& t, int32_t n) {
    std::string out = LeftText(t, n);
    return out + SpaceText(n - TextLength(out));
}

bool IsOneOf(const std::string& code, std::initializer_list<const char*> codes) {
    for (const char* c : codes)
        if (code == c) return true;
    return false;
}

bool Fleet(const Call& c) {
    return c.industry == Industry::Gas || c.industry == Industry::FuelPump;
}

// One parameter set of the scrambler: which identifier character, the
// multiplier, the two XOR constants and the OR mask. The mask sets bit 6,
// so no scrambled character is a control byte (a separator in the record);
// digits and upper-case letters differ in their low six bits, so the host
// still tells them apart.
struct ScrambleSet {
    int32_t idChar;
    int32_t multiplier;
    int32_t xorKey;
    int32_t xorText;
    int32_t orMask;
};
// Sets for positions with remainder 1, 2, 3 and 0 when divided by 4.
constexpr std::array<ScrambleSet, 4> kScrambleSets = {{
    {1, 31, 0x2B, 0x15, 0x40},
    {2, 17, 0x4D, 0x27, 0x40},
    {3, 53, 0x19, 0x6A, 0x40},
    {4, 11, 0x62, 0x33, 0x40},
}};

int32_t ScrambleKey(const ScrambleSet& s, const std::string& terminalId) {
    return ((CharCodeAt(terminalId, s.idChar) * s.multiplier) ^ s.xorKey) & 0x7F;
}

const ScrambleSet& SetFor(int32_t position) {
    const int32_t r = position % 4;
    return kScrambleSets[static_cast<size_t>(r == 0 ? 3 : r - 1)];
}

// The record start: the message body with the card-type number at 2-3.
void RecordStart(Call& c, std::string& f) {
    f = c.body;
    const int32_t accountField = ProcFetchNum(AccountField);
    if (c.payment == Payment::Debit) {
        const int32_t count = ProcFetchNum(FieldCount);
        f += kFsText + GetField(count + 3) + kFsText + GetField(count + 4);
        if (c.request == "Db") f += Separators(6);
        return;
    }
    if (accountField == -1) return;
    const std::string account = GetField(accountField);
    int32_t n = TextToNum(MidText(f, 2, 2));
    if (c.payment == Payment::Credit && ProcFetchNum(PurchaseCardLevel) != 0 &&
        ProcFetchNum(PurchaseCardFlag) != 0) {
        n = 22;
    } else if (c.payment == Payment::Credit && c.industry == Industry::FuelPump) {
        SetCharAt(f, 1, c.type == TxnKind::C7Group || c.type == TxnKind::AmountChange ? '5' : '4');
    }
    const int32_t table = CardTypeNumber(c.cardType, account);
    if (table >= 0) n = table;
    SetMidText(f, 2, 2, ZeroPadText(TrimLeftText(NumToText(n)), 2));
}

void AccountCall(const Call& c, std::string& f) {
    if (c.cardType == "TE") {
        if (TextLength(f) == 19 && LeftText(f, 4) == "7070") f = MidTextFrom(f, 5);
        if (TextLength(f) == 15) f += "0000";
    } else if (TextLength(f) == 13 && IsOneOf(c.cardType, {"QU", "WE"})) {
        f = "690046" + f;
    }
}

void ExpiryCall(const Call& c, std::string& f) {
    if (IsOneOf(c.cardType, {"WE", "QU"})) {
        std::string vehicle = "10100000";
        const std::string id = LeftText(TagValueOrDefault("cmi", ""), 5);
        SetMidText(vehicle, 4, TextLength(id), id);
        f += vehicle;
    } else if (c.cardType == "VO") {
        f += TagValueOrDefault("cMI", "");
    }
}

// The amount and everything the host takes behind it; ends the field loop.
void AmountCall(Call& c, std::string& f) {
    const std::string amount = ProcFetch(TxnAmount);
    if (AmountSign(amount) == 0) f.clear();
    f = kFsText + f;
    std::string vehicle;
    std::string second;
    if (Fleet(c)) {
        vehicle = TagValueOrDefault("cmv", "");
        const int32_t merchant = ProcFetchNum(MerchantIndex);
        if (merchant >= 7 && IsOneOf(c.cardType, {"QU", "WE"})) {
            std::string id;
            EntryTerminalId(id, merchant);
            vehicle = ScrambleVehicleNumber(vehicle, id);
        }
        if (!IsOneOf(c.cardType, {"TE", "VO", "MC"}) &&
            (IsOneOf(c.cardType, {"WE", "QU"}) || TextLength(vehicle) != 16))
            second = vehicle;
        f = TagValueOrDefault("cmo", "") + kFsText + second + kFsText +
            TagValueOrDefault("cmh", "") + f;
        CollectCmFields(0, f, "sxn");
    } else {
        const int32_t amount2 = ProcFetchNum(Amount2Field);
        if (amount2 != -1) {
            second = GetFieldAmount(amount2);
            f = kFsText + GetFieldAmount(ProcFetchNum(AmountField));
        }
        f = Separators(3) + f + kFsText + second + kFsText;
    }
    if (!IsOneOf(c.cardType, {"WE", "QU"})) {
        if (TextLength(vehicle) == 16)
            f = vehicle + kFsText + f;
        else if (c.payment != Payment::Debit)
            f = kFsText + f;
    }
    const std::string cardText = IsOneOf(c.cardType, {"MC", "VO", "TE"}) ? vehicle : std::string();

    std::string pending;
    const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
    if (approvalField == -1) {
        if (c.type == TxnKind::VoidOrForce || c.type == TxnKind::Completion)
            f += kFsText + LeftText(ProcFetch(StoredApprovalText), 6) + Separators(2);
        else
            pending = Separators(3);
    } else {
        std::string when;
        if (c.type != TxnKind::VoidOrForce) {
            Text now;
            when = DateDigits("~") + LeftText(CompactTime(now), 4);
        }
        f += kFsText + GetField(approvalField) + kFsText + when + kFsText;
    }

    if (c.industry == Industry::Gas) {
        if (AmountSign(amount) != 0 && c.type != TxnKind::C7Group) {
            std::string product, quantity, flag;
            LookupGasTable(amount, product, quantity, flag);
            f += pending + product + kFsText + flag + kFsText + quantity;
            pending.clear();
        } else {
            pending = Separators(2);
        }
        if (IsOneOf(c.cardType, {"MC", "VO", "TE"})) f += pending + Separators(4) + cardText;
    } else if (ProcFetchNum(PurchaseCardLevel) != 0 && ProcFetchNum(PurchaseCardFlag) != 0 &&
               c.payment == Payment::Credit) {
        f += pending + TagValueOrDefault("cmWCMW", "") + kFsText + TagValueOrDefault("CMX", "") +
             kFsText + TagValueOrDefault("CMZ", "") + kFsText + TagValueOrDefault("CMY", "") +
             kFsText + TagValueOrDefault("cmUCOU", "USA") + kFsText +
             TagValueOrDefault("ZipcmP", "") + kFsText + TagValueOrDefault("ZIpcmp", "") + kFsText +
             Fixed(ProcFetch(AvsZip), 9) + ProcFetch(AvsStreet) + kFsText + ProcFetch(SummaryE02);
    } else if (ProcFetchNum(AvsRequested) != 0) {
        f += pending + Separators(7) + Fixed(GetField(ProcFetchNum(AvsPostalField)), 9) +
             GetField(ProcFetchNum(AvsStreetField)) + kFsText + ProcFetch(SummaryE02);
    }
}

}  // namespace

bool McFleetAccount(const std::string& account) {
    return TextNotLess(LeftText(account, 4), "5567") != 0 &&
           TextLess(LeftText(account, 3), "557") != 0;
}

int32_t CardTypeNumber(const std::string& cardType, const std::string& account) {
    if (cardType == "FL") return 1;
    if (cardType == "TE") return 51;
    if (cardType == "WE" || cardType == "QU") return 59;
    if (cardType == "VO") return 60;
    if (cardType == "MC" && McFleetAccount(account)) return 80;
    if (cardType == "AP" || cardType == "PH") return 71;
    return -1;
}

std::string ScrambleVehicleNumber(const std::string& vehicle, const std::string& terminalId) {
    std::string out = vehicle;
    for (int32_t i = 1; i <= TextLength(out); ++i) {
        const int32_t k = ScrambleKey(SetFor(i), terminalId);
        const ScrambleSet& s = SetFor(i);
        SetCharAt(out, i, ((CharCodeAt(out, i) ^ k ^ s.xorText) | s.orMask) & 0x7F);
    }
    return out;
}

std::string UnscrambleVehicleNumber(const std::string& scrambled, const std::string& terminalId) {
    std::string out = scrambled;
    for (int32_t i = 1; i <= TextLength(out); ++i) {
        const ScrambleSet& s = SetFor(i);
        const int32_t low = (CharCodeAt(out, i) ^ ScrambleKey(s, terminalId) ^ s.xorText) & 0x3F;
        // Digits have their low six bits at 0x30-0x39 and bit 6 clear;
        // upper-case letters have bit 6 set.
        SetCharAt(out, i, low >= 0x30 && low <= 0x39 ? low : (low | 0x40));
    }
    return out;
}

void RequestFieldOp(Call& c) {
    std::string f = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        RecordStart(c, f);
        if (c.request == "Ct" || c.request == "Cr") ReportRequestStart(c, f, index);
    } else if (index == -2) {
        // A run of separators at the end shrinks to one; the record then
        // ends there: the exchange's separator before this call is not
        // added behind it.
        if ((c.request != "Db" && ProcFetchNum(ProcessorCode) == 'Q') ||
            c.payment == Payment::Check)
            while (RightText(c.record, 2) == Separators(2))
                c.record = LeftText(c.record, TextLength(c.record) - 1);
        ProcStoreNum(-1, ResultStatus);
    } else if ((c.request == "Ct" || c.request == "Cr") && index >= ProcFetchNum(FieldCount)) {
        // The next day's or merchant's report request is whole when the
        // exchange makes its field call past the request's fields: an empty
        // field behind it would reach the host as a fifth field.
        ProcStoreNum(-1, ResultStatus);
    } else {
        switch (kind) {
            case 1:
                AccountCall(c, f);
                break;
            case 2:
                ExpiryCall(c, f);
                break;
            case 3:
                AmountCall(c, f);
                index = 99;
                break;
            case 4:
            case 6:
            case 7:
                // Their contents travel in the amount block.
                ProcStoreNum(-1, ResultStatus);
                break;
            case 9:
                ProcStore(std::string(), HostRecordTail);
                break;
            default:
                break;
        }
    }
    ProcStoreNum(index, FieldIndex);
    ProcStore(f, FieldText);
}

}  // namespace fleetq
}  // namespace nvx
