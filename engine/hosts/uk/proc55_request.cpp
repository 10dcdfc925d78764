// Processor module "a": the request's header and fields, formatted one by
// one inside the host exchange. The header carries the message type, which
// tells the host whether the card was keyed, whether cash back is asked and
// which of the two type tables the merchant's host uses.
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/typed_header.h"
#include "hosts/uk/proc55.h"

namespace nvx {
namespace uk {

namespace {

const std::string kFsText(1, kFs);
const std::string kUsText(1, kUs);

using hostrec::Recode;
using hostrec::Recoded;

// The four tables are applied in the order they stand here, each to the result of the one before,
// so an entry may start from a code that only an earlier table produces.
constexpr Recode kSecondTable[] = {{0x10, 0x11}, {0x25, 0x14}, {0x58, 0x40},
                                   {0x86, 0x83}, {0x03, 0x75}, {0x30, 0x32}};
constexpr Recode kCashback[] = {{0x10, 0x03}, {0x11, 0x75}};
constexpr Recode kKeyed[] = {{0x11, 0x21}, {0x10, 0x20}, {0x40, 0x55}, {0x58, 0x61},
                             {0x75, 0x76}, {0x03, 0x04}, {0x32, 0x33}, {0x30, 0x31},
                             {0x01, 0x02}, {0x70, 0x72}};
// Starts from codes that kKeyed yields, so it works only after that table: 0x10 keyed becomes
// 0x20, and 0x20 with the card not present becomes 0x09.
constexpr Recode kNotPresent[] = {{0x21, 0x22}, {0x20, 0x09}, {0x55, 0x50}, {0x61, 0x47}};

// Reads the base type from the last two characters of the body as hexadecimal and recodes it step
// by step. With "40" in the setup and cash back asked, 0x10 becomes 0x11 and then 0x75, and a
// keyed card makes that 0x76. The digits also replace the message body, so the base type has to be
// read first.
void HeaderCall(Call& c) {
    ModuleState().resends = 0;
    int32_t type = TextToNum("&H" + RightText(c.body, 2));
    if (MidText(c.setup, 5, 2) == "40") type = Recoded(kSecondTable, type);
    if (AmountSign(c.cashback) != 0) type = Recoded(kCashback, type);
    if (c.parse == 0) {
        type = Recoded(kKeyed, type);
        const std::string cmp = TagValueOrDefault("Cmp", "");
        if ((!cmp.empty() && cmp == ProcFetch(YesLetter)) || c.industry == Industry::MailOrder)
            type = Recoded(kNotPresent, type);
    }
    const std::string digits = hostrec::TypeDigits(type);
    ProcStore(digits, MessageBody);
    ProcStore(std::string(), HostRecordTail);
    c.header = hostrec::TypedHeader(c.header, c.sequence, c.setup, digits);
    ProcStore(c.header, MessageHeader);
    ProcStoreNum(-1, ResultStatus);
}

void AccountField(const Call& c, std::string& f) {
    if (c.parse != 0) {
        const std::string track = ";" + ProcFetch(Track2Text) + "?";
        // The check character covers the start and end marks too. Its low four bits are added to
        // '0', giving '0' to '?': a sum of 27 leaves 11, which is sent as ';'.
        f = track + std::string(1, static_cast<char>('0' + TextLrc(track) % 16));
    } else {
        f = kUsText + f + kUsText;
    }
}

void ExpiryField(const Call& c, std::string& f) {
    // The track sent by AccountField already carries the expiry, so a swiped card gets only the -1
    // status here.
    if (c.parse != 0) {
        ProcStoreNum(-1, ResultStatus);
        return;
    }
    const std::string issue = TagValueOrDefault("CmI", "");
    // An issue number of "00" counts as none and is left out, separator included.
    const std::string issuePart = !issue.empty() && issue != "00" ? kUsText + issue : std::string();
    const std::string exp = TagValueOrDefault("EXP", "");
    if (ProcFetch(MerchantMode) == "CONT-AUTH" && c.acquirer == "BMS" &&
        CompareAmounts(exp, "2222") == 0)
        f = exp + issuePart;
    else
        f = MidText(f, 3, 2) + LeftText(f, 2) + issuePart;
    ProcStore(std::string(), HostRecordTail);
}

// Builds the amount with the cash back added in, then lets the request code or the restaurant
// rules replace it. One separator closes the field in every case.
void AmountCall(const Call& c, std::string& f) {
    f = AddNumText(f, c.cashback);
    const int32_t amount2 = ProcFetchNum(Amount2Field);
    if (c.request == "C8") {
        // Here the amount is sent twice with three separators between: 500 goes out as 500, three
        // separators, 500.
        if (c.acquirer != "LLD") f = f + kFsText + kFsText + kFsText + f;
    } else if (c.industry == Industry::Restaurant && amount2 != -1) {
        const std::string second = GetFieldAmount(amount2);
        if (c.type == TxnKind::C7Group && AmountSign(second) == 0) {
            // Takes the field's own amount again, without cash back, and keeps it as the totals
            // that follow-up steps need: the completion branch below tests StoredPreviousTotal,
            // and LocalDecisionOp measures a restaurant's increase against RequestTotal.
            f = GetFieldAmount(ProcFetchNum(FieldIndex));
            ProcStore("A" + f, TxnStatus);
            ProcStore(f, RequestTotal);
            ProcStore(f, StoredPreviousTotal);
            ProcStore(f, StoredNewTotal);
        } else if (c.type == TxnKind::Completion &&
                   AmountSign(ProcFetch(StoredPreviousTotal)) != 0) {
            f = second;
        }
    }
    f += kFsText;
}

void CashbackField(std::string& f) {
    int32_t p = FindText(f, ",");
    if (p == 0) p = FindText(f, ".");
    // Takes out the decimal mark, comma or point: "12.50" has it at 3, so "12" and "50" join to
    // "1250". It relies on two decimals after the mark.
    if (p > 0) f = LeftText(f, p - 1) + RightText(f, 2);
    if (AmountSign(f) == 0)
        ProcStoreNum(-1, ResultStatus);
    else
        f = kFsText + kFsText + f + kFsText;
}

}  // namespace

// An index of -1 asks for the header, -2 leaves the text as it is, and other values are formatted
// by their kind. The text is stored back in each case, even where ResultStatus is set to -1.
void RequestFieldOp(Call& c) {
    std::string f = ProcFetch(FieldText);
    const int32_t index = ProcFetchNum(FieldIndex);
    if (index == -1) {
        HeaderCall(c);
    } else if (index != -2) {
        switch (ProcFetchNum(FieldKind)) {
            case 1:
                AccountField(c, f);
                break;
            case 2:
                ExpiryField(c, f);
                break;
            case 3:
                AmountCall(c, f);
                break;
            case 4:
            case 5:
                ProcStoreNum(-1, ResultStatus);
                break;
            case 8:
                CashbackField(f);
                break;
            default:
                break;
        }
    }
    ProcStore(f, FieldText);
}

}  // namespace uk
}  // namespace nvx
