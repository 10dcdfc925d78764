// Processor module "C": the request record built field by field, the
// approval test, the clerk's text and PS2000 data of a reply, the training
// and status answers in the host's reply layout, and the settlement record.
#include "hosts/cfl/proc25.h"

#include <string>

#include "batch/batch_helpers.h"
#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace proc25 {
namespace {

using hostrec::LeftIn;
using hostrec::PlaceAt;

// Builds a fixed-place authorization request one field call at a time and reads the host's reply
// by position, with the engine's slots as shared state. Proc25 switches on OpCode, loads
// HostRecord and ResponseText, hands the work to a helper and stores the record and result back.
// FieldCall expects the header call (index -1) first, the indexed fields next and the closing call
// (-2) last, because later calls use what earlier ones stored. TrainingAnswer lays out its replies
// so that the readers of real replies, ReplyApproves and ReplyText, work on them too.
const std::string kFs(1, '\x1c');
constexpr int32_t kWholeAccountWidth = 37;
// A keyed account of 30 places, a one-character separator and an expiry of 6 add up to 37, the
// width of the whole account field.
constexpr int32_t kKeyedAccountWidth = 30;
constexpr int32_t kExpiryWidth = 6;
constexpr int32_t kAmountBlockWidth = 26;
constexpr int32_t kTrack1GroupWidth = 77;
constexpr int32_t kDmTextWidth = 44;
constexpr int32_t kV1GroupWidth = 35;  // FS and "V1" included
constexpr int32_t kHeaderNameWidth = 15;
constexpr int32_t kDateColumnType = 2;

// The request's fixed-place amount fields: the amount block, the
// restaurant's group "12" and the amounts behind group "P4".
constexpr hostrec::AmountField kRequestAmount{"C", "request amount block", "amount", 7};
constexpr hostrec::AmountField kTipShort{"C", "request group 12", "second amount (1-5)", 5, 1};
constexpr hostrec::AmountField kAmountLessTip{"C", "request group 12",
                                              "amount less the second (6-12)", 7, 6};
constexpr hostrec::AmountField kTipLong{"C", "request group 12", "second amount (24-30)", 7, 24};
constexpr hostrec::AmountField kP4SecondValue{"C", "request group P4", "second value", 7};
constexpr hostrec::AmountField kP4EarlierTotal{"C", "request group P4", "earlier total", 7};

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }
std::string Fetch(int32_t slot) { return ProcFetch(slot); }

bool MerchantReadsAddress(int32_t merchant) { return merchant >= 0 && merchant <= 3; }
// A subset of the merchants MerchantReadsAddress accepts: 2 and 3 send address fields but get no
// group from ClosingGroups.
bool VerificationMerchant(int32_t merchant) { return merchant == 0 || merchant == 1; }
// Retail counts here as well, so ClosingGroups adds its own test that no card was read.
bool CardNotPresentClass(int32_t industry) {
    return industry == Industry::Retail || industry == Industry::MailOrder;
}

// The text right-aligned in n places with blanks; a longer one keeps its
// last n characters.
std::string RightIn(const std::string& text, int32_t n) {
    if (TextLength(text) >= n) return RightText(text, n);
    return SpaceText(n - TextLength(text)) + text;
}

// The order of the tests is the rule: a card read wins over the setup text, and the setup text
// wins over the plain mail-order '1'.
char AmountIndicator(int32_t industry) {
    if (Num(CardParseResult) != 0) return Num(Track1Present) != 0 ? '4' : '3';
    const std::string setupText = Fetch(AddendumSetupText);
    // Trimming serves only the test for a blank text; the character is taken from place 2 of the
    // untrimmed text. "A5" gives '5', and a one-character text gives a blank.
    if (TrimLeftText(setupText).size() > 0 && industry == Industry::MailOrder) {
        const std::string second = MidText(setupText, 2, 1);
        return second.empty() ? ' ' : second[0];
    }
    if (industry == Industry::MailOrder) return '1';
    if (industry == Industry::Retail && Num(ExtraFieldsFlag) == -1) return '1';
    return '0';
}

// "(" digits 1-3 ")" digits 4-6 "-" digits 7-10 of the merchant's
// telephone number.
std::string PhoneText() {
    std::string phone = Fetch(MerchantPhone);
    // Stripping first keeps punctuation in the stored number from shifting the places. Ten digits,
    // 5550001234, become "(555)000-1234", exactly the 13 places the "DM" group reserves.
    const std::string d = StripToDigits(phone);
    return "(" + MidText(d, 1, 3) + ")" + MidText(d, 4, 3) + "-" + MidText(d, 7, 4);
}

// Returns the 26-place block and the FS groups behind it, in a fixed order: track 1, "CS", "DM",
// "12", "P4". A reversal carries the stored new total in place of the transaction amount.
std::string AmountBlock(int32_t type, int32_t industry) {
    const int32_t incremental = Num(IncrementalFlag);
    const int32_t reversal = Num(ReversalFlag);
    const std::string amount = reversal != 0 ? Fetch(StoredNewTotal) : Fetch(TxnAmount);
    // Every amount of the block and its groups has its fixed places: one
    // that does not fit refuses the request (`LocalDecision`) rather than go
    // out cut.
    std::string t = LeftIn(hostrec::RequestAmountText(kRequestAmount, amount) + " " +
                               std::string(1, AmountIndicator(industry)),
                           kAmountBlockWidth);
    // Places 11-16 hold the approval code. A request that has an approval code field uses it even
    // for a completion; the stored approval text is only the fallback when there is no such field
    // (-1). Incrementals and reversals leave the places blank.
    if (incremental != 1 && reversal == 0) {
        const int32_t codeField = Num(ApprovalCodeField);
        if (codeField != -1)
            PlaceAt(t, 11, GetField(codeField), 6);
        else if (type == TxnKind::Completion)
            PlaceAt(t, 11, Fetch(StoredApprovalText), 6);
    }
    // Right-aligned in the block's last ten places, 17-26: a five-character value stands at 22-26
    // behind five blanks.
    PlaceAt(t, 17, RightIn(TagValueOrDefault("CMJ", ""), 10), 10);
    if (Num(OfflineMode) != 0 && Num(OptionLetter) != 0 && Num(LastOnLineFlag) == 0) PlaceAt(t, 10, "Y", 1);
    // The stored track text lacks its end sentinel, so "?" is added before padding and counts
    // toward the 77 places.
    if (Num(Track1Present) != 0) t += kFs + LeftIn(Fetch(Track1Text) + "?", kTrack1GroupWidth);
    t += kFs + "CS" + Fetch(SequenceNumber);
    const int32_t extra = Num(ExtraFieldsFlag);
    // Mail order gets the "DM" group whatever the flag says; another industry gets it only when
    // the flag is -1. The 44 places are 25 for the summary text, 6 for the date and 13 for the
    // telephone number.
    if (incremental != 1 && reversal != 1 && (industry == Industry::MailOrder || extra == -1) &&
        type != TxnKind::C7Group && type != TxnKind::VoidOrForce) {
        std::string d = SpaceText(kDmTextWidth);
        PlaceAt(d, 1, Fetch(SummaryE02), 25);
        PlaceAt(d, 26, DateWithSlash(Fetch(TxnDate)), 6);
        PlaceAt(d, 32, PhoneText(), 13);
        t += kFs + "DM" + d;
        // The tail follows the flag: 0, possible here only for mail order, adds "00001", -1 adds
        // "3", and another value adds nothing.
        if (extra == 0)
            t += "00001";
        else if (extra == -1)
            t += "3";
    }
    if (industry == Industry::Restaurant) {
        // Starting from zeros leaves places 17-21 as "00000", since nothing below writes there.
        // With an amount of 50.00 and a second amount of 8.00, places 1-5 and 24-30 carry 8.00 and
        // places 6-12 carry 42.00.
        std::string g(30, '0');
        const std::string second = Fetch(TxnAmount2);
        hostrec::PlaceRequestAmount(g, kTipShort, second);
        hostrec::PlaceRequestAmount(g, kAmountLessTip, SubNumText(amount, second));
        hostrec::PlaceRequestAmount(g, kTipLong, second);
        PlaceAt(g, 13, RightText(Fetch(SummaryE02), 4), 4);
        PlaceAt(g, 22, "T", 1);
        PlaceAt(g, 23, "1", 1);
        t += kFs + "12" + g;
    }
    // The "P4" group is copied out of the reply still held in ResponseText, so that slot must keep
    // the earlier answer until this request is built.
    const std::string earlier = Fetch(ResponseText);
    const int32_t p4 = FindText(earlier, kFs + "P4");
    if (incremental != 1 && (type == TxnKind::GAGroup || type == TxnKind::Completion) && p4 > 0) {
        std::string g = LeftIn(MidTextFrom(earlier, p4), 36);
        // A reversal keeps the FS "P4" lead and characters 6-20 of the copied group and blanks the
        // rest.
        if (reversal == 1) g = LeftText(g, 3) + SpaceText(5) + MidText(g, 6, 15) + SpaceText(23);
        t += g;
        // Only the earlier total follows in a reversal; other requests send the second value
        // before it.
        if (reversal != 1) {
            t += hostrec::RequestAmountText(kP4SecondValue, Fetch(StoredSecondValue));
        }
        t += hostrec::RequestAmountText(kP4EarlierTotal, Fetch(StoredPreviousTotal));
    }
    return t;
}

// The closing call: the "V1" group of a card-not-present sale without
// address fields, and the card-verification group. The trace hides the
// value where it really stands: behind the "V1" group when there is one,
// right after the record when the address went with the fields.
std::string ClosingGroups(int32_t type, int32_t merchant, int32_t industry, const std::string& record) {
    if (type == TxnKind::GAGroup || type == TxnKind::Return || type == TxnKind::VoidOrForce ||
        type == TxnKind::Completion || Fetch(RequestText) == "C8")
        return std::string();
    const bool keyed = Num(CardParseResult) == 0;
    std::string v1;
    // An address that went out with the fields already carried its own "V1" lead, so the blank
    // group is sent only when both address slots are empty. FS, "V1", 30 blanks and the two
    // closing characters make the 35 places.
    if (Fetch(AvsStreet).empty() && Fetch(AvsZip).empty() && VerificationMerchant(merchant) &&
        CardNotPresentClass(industry) && keyed) {
        v1 = kFs + "V1" + SpaceText(kV1GroupWidth - 5) +
             (industry == Industry::Retail ? "71" : "  ");
    }
    std::string group;
    if (VerificationMerchant(merchant) && CardNotPresentClass(industry) && keyed) {
        // Upper-casing matters because VerificationGroup compares with upper-case words; a
        // lower-case word would be sent as if it were a value.
        const std::string value = UpperText(TrimRightText(TrimLeftText(TagValueOrDefault("CVV", ""))));
        int32_t at = 0;
        group = VerificationGroup(value, at) + kFs;
        if (at > 0) {
            // One place for the frame's opening character before the header.
            const int32_t position =
                TextLength(record) + TextLength(Fetch(MessageHeader)) + TextLength(v1) + at + 1;
            const int32_t length = TextLength(value) == 3 ? 3 : 4;
            // The slot holds "position:length" for the trace. A record of 100, a header of 10, a
            // "V1" group of 35 and a three-character value at 4 give 100+10+35+4+1, stored as
            // "150:3". The sum is right only while the record is complete but for these groups,
            // which is why it is taken in the closing call.
            ProcStore(std::to_string(position) + ":" + std::to_string(length), CVV2Value);
        } else {
            // Clearing the slot keeps a position from an earlier request from being used for this
            // one.
            ProcStore(std::string(), CVV2Value);
        }
    }
    return v1 + group;
}

// Answers one field call: the separator goes to HostRecordTail and the text to FieldText. The
// record itself is only measured here, not extended.
void FieldCall(std::string& record) {
    std::string text = Fetch(FieldText);
    const int32_t index = Num(FieldIndex);
    const int32_t kind = Num(FieldKind);
    const int32_t type = Num(TxnType);
    const int32_t merchant = Num(MerchantIndex);
    const int32_t industry = Num(IndustryClass);
    std::string separator = " ";
    // The grid has no row for the header and closing calls, whose indexes are negative.
    int32_t width = index < 0 ? 0 : NumGrid(0, index, 1);
    if (index == -1) {
        hostrec::StartRequestWidths();
        // Incrementals and reversals go out as keyed; the amount indicator, the address ending and
        // the closing groups all read this slot later.
        if (Num(IncrementalFlag) == 1 || Num(ReversalFlag) == 1) ProcStoreNum(0, CardParseResult);
        const std::string name = LeftIn(GetFieldClean(0), kHeaderNameWidth);
        // The header names the request by its first field, most often the
        // account: the trace and the logs hide it there as they hide the
        // account itself.
        if (Num(AccountField) == 0) RememberAccountForMasking(TrimRightText(name));
        // The same 15-place name is what AnswersThisRequest later expects at the start of the
        // reply.
        ProcStore(Fetch(SequenceNumber) + name, HeaderTail);
        separator.clear();
    } else if (index == -2) {
        separator.clear();
        text = ClosingGroups(type, merchant, industry, record);
    } else if (kind == 1) {
        // With track 1 present the field is 37 blanks, because the track travels in its own group
        // behind the amount block.
        width = kWholeAccountWidth;
        if (Num(Track1Present) != 0)
            text.clear();
        else if (Num(Track2Present) == 0)
            width = kKeyedAccountWidth;
        if (merchant > 6) separator = "Y";
    } else if (kind == 2) {
        width = kExpiryWidth;
    } else if (kind == 3) {
        text = AmountBlock(type, industry);
        // The block has already set its own widths, and padding or cutting it here would damage
        // the groups behind it.
        width = 0;
        separator = type == TxnKind::Sale || type == TxnKind::C7Group ? "4" : " ";
    } else if (kind == 4 || kind == 5) {
        // A ResultStatus of -1 keeps the exchange from adding this field to the record.
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 6 || kind == 7) {
        const int32_t street = Num(AvsStreetField);
        const int32_t zip = Num(AvsPostalField);
        // The two address fields form one "V1" group with the postal code first, whichever of them
        // the request lists first.
        if (MerchantReadsAddress(merchant)) {
            text = LeftIn(text, width);
            if (kind == 6) {
                text = "V1 " + text;
                // When the street came earlier, the kind 7 branch parked it in AvsStreet, padded
                // and with its two closing characters, and it is joined on here.
                if (street != -1 && street < zip) text += Fetch(AvsStreet);
                separator = kFs;
            } else {
                const bool swiped = Num(CardParseResult) != 0;
                text += industry == Industry::MailOrder || (industry == Industry::Retail && swiped)
                            ? "  "
                            : "71";
                // The street comes before the postal code, so it is held back and left out of the
                // record for now. With the order reversed it follows the postal code directly,
                // without a separator.
                if (street < zip) {
                    ProcStore(text, AvsStreet);
                    ProcStoreNum(-1, ResultStatus);
                }
                separator.clear();
            }
        } else {
            // For other merchants the text is dropped and only the FS of kind 6 remains.
            text.clear();
            separator = kind == 6 ? kFs : std::string();
        }
        width = 0;
    } else if (kind == 99 && Fetch(FieldTableText) == "CVV") {
        // The value goes out in the closing call's verification group, not as a field.
        ProcStoreNum(-1, ResultStatus);
    }
    // A date column is reduced to its digits and skips the padding below, even when a width is
    // set.
    if (index >= 0 && NumGrid(0, index, 4) == kDateColumnType) {
        text = DateDigits(text);
    } else if (width != 0) {
        text = LeftIn(text, width);
    }
    ProcStore(separator, HostRecordTail);
    ProcStore(text, FieldText);
}

// Operation 2: the verification value's own request field is masked once
// the answer is in, and the reply's code decides.
// The reply names the request it answers by the header name it echoes at
// 1-15 (the training answer puts it there too): a reply that names another
// request approves nothing.
bool AnswersThisRequest(const std::string& reply) {
    // Status commands and settlements are not tied to the first request field, so there is no name
    // to compare.
    if (Num(StatusCommand) != 0 || Num(SettleFlag) != 0) return true;
    return LeftText(reply, kHeaderNameWidth) == LeftIn(GetFieldClean(0), kHeaderNameWidth);
}

// Returns "-1" only when the response code approves and the echoed name matches, otherwise "0".
std::string Approval(const std::string& reply) {
    std::string list = "CVV";
    const int32_t field = FindTagValue(list);
    // Only a filled field within the request's range is masked, so an empty one does not start to
    // look filled in.
    if (field >= 0 && field < kRequestFieldCount && Num(StatusCommand) == 0 && !GetField(field).empty())
        ProcStore("****", RequestField0 + field);
    ProcStore("~", ApprovalList);
    return NumToText(ReplyApproves(reply) && AnswersThisRequest(reply) ? -1 : 0);
}

// A status command replaces the authorization answer when both switches are set, because its test
// comes last.
std::string TrainingAnswer(const std::string& record) {
    std::string work;
    if (Num(AuthAnswerSwitch) != 0) {
        // "001" starts at place 16, so ReplyApproves finds "00" at 16-17, and the answer's six
        // characters land at 19-24, where ReplyText takes the approval code.
        work = SpaceText(15) + "001" + LeftText(Fetch(AnswerText), 6) + std::string(20, '1');
        std::string first = GetField(0);
        StripFormatCodes(first);
        PlaceAt(work, 1, LeftText(first, 15), 15);
        ProcStoreNum(48, AVSPositionStore);
    }
    if (Num(StatusCommand) != 0)
        work = MidText(record, 8, 15) + "003" + SpaceText(6) + "0" + "ACCEPTED" + SpaceText(12);
    return work;
}

// Nothing of the current record is kept: the settlement record replaces it whole and ends with the
// same "CS" sequence group as a request.
std::string SettlementRecord() {
    return FormatSignedAmount(Fetch(SettleBatchRef), 7) + SpaceText(8) + "31" + kFs + "00000" + SpaceText(25) +
           kFs + "000000" + kFs + "0000000" + "  " + (Num(OptionLetter) != 0 ? "Y" : "N") + " " + "CS" +
           Fetch(SequenceNumber);
}

}  // namespace

// Each result is six places for the words and for values of three or four characters. "1234" gives
// " 11234" with the value at 3; "123" gives " 1 123" with the value at 4.
std::string VerificationGroup(const std::string& value, int32_t& valueAt) {
    valueAt = 0;
    if (value.empty() || value == "BBBB") return " 0    ";
    if (value == "IIII") return " 2    ";
    if (value == "NNNN") return " 9    ";
    if (value.size() == 4) {
        valueAt = 3;
        return " 1" + value;
    }
    valueAt = 4;
    return " 1 " + value;
}

// A reply too short to reach place 17 cannot match and so does not approve.
bool ReplyApproves(const std::string& reply) { return MidText(reply, 16, 2) == "00"; }

std::string ReplyText(const std::string& reply, bool approved) {
    // The length tests make a short reply come back whole instead of as an empty text.
    if (approved && TextLength(reply) > 22) return MidText(reply, 19, 6);
    if (!approved && TextLength(reply) > 25) return MidTextFrom(reply, 26);
    return reply;
}

// Returns 22 characters when the group is long enough: character 2, then 23-24, then 3-21, counted
// behind the "P4".
std::string Ps2000Data(const std::string& reply, int32_t merchant) {
    const int32_t at = FindText(reply, kFs + "P4");
    if (at == 0) return std::string();
    std::string p = MidTextFrom(reply, at + 3);
    // Merchant 1's replies have two parts in the other order. Characters 7-15 move ahead of 3-6,
    // so "ABCDEFGHIJKLMNOP" becomes "ABGHIJKLMNOCDEFP", and the common picking below fits both
    // layouts.
    if (merchant == 1) p = LeftText(p, 2) + MidText(p, 7, 9) + MidText(p, 3, 4) + MidTextFrom(p, 16);
    return MidText(p, 2, 1) + MidText(p, 23, 2) + MidText(p, 3, 19);
}

}  // namespace proc25

void Proc25() {
    using namespace proc25;
    const std::string reply = ProcFetch(ResponseText);
    std::string record = ProcFetch(HostRecord);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            FieldCall(record);
            break;
        case ModuleOp::ApprovalCheck:
            result = Approval(reply);
            break;
        case ModuleOp::AnswerText: {
            const bool approved = ProcFetchNum(AuthOK) != 0;
            result = ReplyText(reply, approved);
            const int32_t fs = FindText(reply, kFs);
            // The place is counted from the first FS: an FS at 40 gives 67. Without one it is 48,
            // as TrainingAnswer also stores.
            ProcStoreNum(fs > 0 ? fs + 27 : 48, AVSPositionStore);
            if (FindText(reply, kFs + "P4") > 0) ProcStore(Ps2000Data(reply, ProcFetchNum(MerchantIndex)), Result3);
            break;
        }
        case ModuleOp::TrainingAnswer:
            result = hostrec::WholeTrainingReply(TrainingAnswer(record));
            break;
        case ModuleOp::SettlementStart:
            record = SettlementRecord();
            break;
        case ModuleOp::SettlementBlockEnd:
            // The header text and the state change only while SettleSxFlag is zero; otherwise the
            // block end leaves both alone.
            if (ProcFetchNum(SettleSxFlag) == 0) {
                ProcStore(KeyedText(4, ProcFetchNum(MerchantIndex)), MessageHeader);
                ProcStoreNum(0, SettleState);
            }
            break;
        case ModuleOp::FramingChoice:
            result = "-1";
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its field goes nowhere.
            result = hostrec::WideRequestRefusal();
            break;
        case ModuleOp::ExchangePreparation44:
            if (ProcFetchNum(TxnType) == TxnKind::Completion)
                ProcStore(DateDigits(ProcFetch(CurrentDate)), TxnDate);
            ProcStore("0", ResultStatus);
            break;
        default:
            break;
    }
    // Both slots are written after each operation, so one that sets no result clears ResultText.
    ProcStore(record, HostRecord);
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('C', Proc25);

}  // namespace nvx
