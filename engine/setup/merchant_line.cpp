/*
 * Spreads one merchant line, already split into the request slots, over the slots the engine works
 * with. ReadMerchantLine takes the values by number, has the address cut into city, state and
 * postal code, and derives industry class and purchase card level from the type letter. Several
 * letter choices become small numbers through their place in a search text built with the
 * configured yes and no letters. With fileState 1 the work ends after the amount limit, and the
 * four reference parameters stay as they came.
 */
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {
namespace {

std::string Field(int k) { return ProcFetch(RequestField0 + k); }
// Value v of the line (value 0 is the request text).
std::string Value(int v) { return v == 0 ? ProcFetch(RequestText) : Field(v - 1); }

// City, state and postal code from "CITY, ST 12345" and its variants.
void SplitAddress(const std::string& address) {
    std::string t = TrimRightText(UpperText(address));
    int32_t comma = FindText(t, ",");
    if (comma > 0) SetCharAt(t, comma, ' ');
    // Ten characters have room for a code such as 12345-6789; the loop then drops everything up to
    // the last blank in them. "DENVER, CO 80202" gives "CO 80202" here, then "80202", which leaves
    // "DENVER  CO" for city and state.
    std::string zip = TrimLeftText(RightText(t, 10));
    for (int32_t i = TextLength(zip); i >= 1; --i) {
        if (zip[static_cast<size_t>(i - 1)] == ' ') {
            zip = MidTextFrom(zip, i + 1);
            break;
        }
    }
    std::string rest = TrimRightText(LeftText(t, TextLength(t) - TextLength(zip)));
    int32_t lastBlank = 0;
    for (int32_t i = TextLength(rest); i >= 1; --i) {
        if (rest[static_cast<size_t>(i - 1)] == ' ') {
            lastBlank = i;
            break;
        }
    }
    std::string city;
    std::string state;
    if (lastBlank == 0) {
        rest += "   ";
        if (TextLength(zip) > 9) {
            // The state was written straight onto the postal code.
            state = LeftText(zip, 2);
            zip = MidTextFrom(zip, 3);
            city = TrimRightText(rest);
        } else {
            // The state stays two blanks wide, and the three blanks added to rest keep the city
            // from being empty even for an empty address.
            state = "  ";
            city = rest;
        }
    } else {
        std::string word = TrimLeftText(MidTextFrom(rest, lastBlank + 1));
        if (TextLength(word) == 2 || (TextLength(word) == 3 && MidText(word, 3, 1) == ".")) {
            state = LeftText(word, 2);
            city = TrimRightText(LeftText(rest, lastBlank - 1));
        } else {
            state = "  ";
            city = rest;
        }
    }
    ProcStore(city, MerchantCity);
    ProcStore(state, MerchantState);
    // The code goes in without its dash and is filled up with nines: 80202-1234 becomes 802021234,
    // and 80202 becomes 802029999.
    int32_t dash = FindText(zip, "-");
    if (dash > 0) zip = LeftText(zip, dash - 1) + MidTextFrom(zip, dash + 1);
    while (TextLength(zip) < 9) zip += "9";
    ProcStore(zip, MerchantZip);
}

}  // namespace

int32_t IndustryClassOf(const std::string& industryType) {
    switch (industryType.empty() ? '\0' : industryType[0]) {
        case 'F': case 'B': return Industry::Restaurant;
        case 'H': case 'S': return Industry::Hotel;
        case 'A': return Industry::AutoRental;
        case 'G': return Industry::Gas;
        case 'X': return Industry::FuelPump;
        case 'I': return Industry::Cruise;
        case 'L': return Industry::Airline;
        case 'D': case 'M': case 'P': case 'W': return Industry::MailOrder;
        case 'C': return Industry::Communication;
        case 'T': return Industry::Travel;
        case 'U': return Industry::Utilities;
        case '1': return Industry::MexicoRetail;
        default: return Industry::Retail;
    }
}

int32_t PurchaseCardLevelOf(const std::string& industryType) {
    // An empty type counts as code 0 and so gets level 1, like the characters up to "2"; "3" and
    // "4" get level 2.
    unsigned char c = industryType.empty() ? 0 : static_cast<unsigned char>(industryType[0]);
    if (c == 'P' || c == 'Q') return -2;
    if (c == 'D' || c == 'E') return -1;
    if (c < '5') return c <= '2' ? 1 : 2;
    return 0;
}

void ReadMerchantLine(int32_t mode, int32_t fileState, int32_t& smallInt, std::string& dataDir,
                      std::string& inbound, std::string& outbound) {
    const std::string yes = ProcFetch(YesLetter);
    const std::string no = ProcFetch(NoLetter);
    ProcStore(Value(0), MerchantId);
    ProcStore(Value(1), AddressLine);
    ProcStore(Value(2), CityStateZip);
    ProcStore(Value(3), MerchantPhone);
    SplitAddress(Value(2));
    if (mode == -1) {
        // With yes and no of one letter each, S, yes, no, B and L give -2, -1, 0, 1 and 2; an
        // unknown letter counts as yes.
        int32_t p = FindText("S" + yes + no + "BL", Value(8));
        ProcStoreNum(p == 0 ? -1 : p - 3, DesignationSwitch);
    }
    std::string type = Value(10);
    if (type == "N") type = "R";
    int32_t level = PurchaseCardLevelOf(type);
    int32_t cls = IndustryClassOf(type);
    // Level and class have to be taken before the prefix goes on. Type "1" gives level 1 and
    // MexicoRetail and is stored as "P1"; read from that text, the P would give level -2 and
    // MailOrder.
    if (level == 1 || level == 2) type = "P" + type;
    ProcStore(type, IndustryType);
    ProcStoreNum(level, PurchaseCardLevel);
    ProcStoreNum(cls, IndustryClass);
    if (type == "I" && mode == -1) ProcStoreNum(1, DesignationSwitch);
    ProcStoreNum(Value(16) != no ? 1 : 0, AskLastFour);
    // The amount limit is written in whole units; below 1.00 means no limit.
    std::string limit = TrimLeftText(Value(17)) + "00";
    if (TextToNum(limit) < 100) limit = "9999999";
    ProcStore(limit, MaxAmount);
    if (fileState == 1) return;

    int32_t opMode = ProcFetchNum(OperatingMode);
    if (opMode != 0) {
        std::string base = LeftText(ProcFetch(FilePrefix), 3) + (opMode == -1 ? "DEMO" : "TRAI");
        inbound = base + ".INB";
        outbound = base + ".OTB";
    } else {
        inbound = Value(4);
        outbound = Value(5);
    }
    ProcStoreNum(TextToNum(Value(6)), ArchiveYears);
    ProcStoreNum(-1, ScrambleArchive);
    dataDir = TrimRightText(Value(7));
    // An hour of 0 becomes -1, the same as a value that is no number, so midnight has to be
    // written as 24.
    int32_t hour = TextToNum(Value(9));
    if (hour == 0) hour = -1;
    else if (hour == 24) hour = 0;
    ProcStoreNum(hour, SettleHour);
    int32_t percent = TextToNum(Value(11));
    if ((cls == Industry::Hotel || cls == Industry::AutoRental) && percent != 5 && percent != 10 &&
        percent != 15)
        percent = 0;
    ProcStoreNum(percent, PercentSetting);
    ProcStoreNum(Value(12) != no || level != 0 ? -1 : 0, AddressCheck);
    if (ProcFetchNum(BatchFileOverride) == 0) {
        // Here no gives 0 and yes gives 1, while S, B and L give -2, -1 and 2; an unknown letter
        // again counts as yes.
        int32_t p = FindText("SB" + no + yes + "L", Value(13));
        ProcStoreNum(p == 0 ? 1 : p - 3, OfflineStart);
    } else {
        ProcStoreNum(0, OfflineStart);
    }
    smallInt = TextToNum(Value(15));
    ProcStoreNum(Value(18) != no ? -1 : 0, ForceRetry);
    // A mode that is already set wins over the line. Yes, no, B, L, S and D give -1, 0, 1, 2, 3
    // and 4.
    if (ProcFetchNum(RequestInterfaceMode) == 0) {
        int32_t p = FindText(yes + no + "BLSD", Value(19));
        ProcStoreNum(p == 0 ? -1 : p - 2, RequestInterfaceMode);
    }
    ProcStore(Value(20), MerchantMode);
    ProcStore(Value(21), TaxRangeCheck);
    ProcStore(Value(22), RecurringField);
    ProcStore(Value(23), DeferredField);
    ProcStore(Value(24), DebtPaymentField);
}

}  // namespace nvx
