// Module 0 (processor code "0"): a host whose requests and replies carry an
// "MT" reference while requests are collected on one connection, that
// approves with a reply beginning "00B", and whose settlement is a data file
// of fixed-length records ("DATAF001" header, "DATAF002" details,
// "DATAF003" trailer with the totals text of the batch's running totals).
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/settlement.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"

namespace nvx {

namespace {

using hostrec::LeftIn;

// Answers one host operation per call: Proc06 reads the operation code and working values from the
// slots, lets one case build or judge a text, and hands result and record to AnswerOperation. For
// requests it adjusts fields, puts an "MT" reference in front of the header and accepts a reply
// only if its reference matches. For settlement, SettlementTotals must run before SettlementStart,
// which refuses figures that do not fit and otherwise builds the header and parks the trailer in
// SettleHeader; details follow, and the block end pads them or sends the trailer. Between calls,
// state lives in the slots and in two file variables, the reference counter and the note of too
// wide totals.
constexpr int32_t kRecordLength = 228;
constexpr int32_t kRecordLengthClass3 = 200;
constexpr int32_t kMtModulus = 30000;
constexpr int32_t MsgApprovedWord = 35;
constexpr int32_t MsgSettledAnswer = 577;
constexpr int32_t kStatusNotApproved = 594;
constexpr int32_t kResultNotApproved = 597;
constexpr int32_t kStatusCommandAnswer = 701;
constexpr char kUnitSeparator = '\x1f';
// The order of the trailer's groups; each character is the digit that TotalsText passes to
// AmountTotals as a key. "5" must stand directly before "6", because its figures are carried into
// the next group instead of being written.
const char* const kTotalCategories = "73124560";

// Last reference number handed out, 0 to 29999. It is raised before use, so the first reference
// after a reset is "MT000001", and "MT029999" is followed by "MT000000".
int32_t gMtCounter = 0;
void ResetMt() { gMtCounter = 0; }
NVX_REGISTER_RESET(ResetMt);

// The next "MT" reference (or, for a repeated message, the one the request
// already carries), in the request field just past its fields.
Text NextMtReference() {
    // FieldCount is the index just past the request's own fields. ApprovalCheck and TrainingAnswer
    // read the reference back from the same index, so FieldCount must not change between the
    // request and its answer.
    const int32_t n = ProcFetchNum(FieldCount);
    // A nonzero QueueOption marks a repeat: the counter stays put and the reference already in the
    // field goes out again, so that a reply to either sending still matches.
    if (ProcFetchNum(QueueOption) == 0) {
        gMtCounter = (gMtCounter + 1) % kMtModulus;
        PutField("MT" + ZeroPadText(std::to_string(gMtCounter), 6), n);
    }
    return GetField(n);
}

// The reply without its leading "MT" reference.
Text WithoutMt(const Text& reply) { return LeftText(reply, 2) == "MT" ? MidTextFrom(reply, 9) : reply; }

// Cuts n characters from 1-based position i. A short source is padded instead of refused, since
// the fields behind it are found by position alone.
Text Piece(const Text& text, int32_t i, int32_t n, const char* what) {
    const Text got = MidText(text, i, n);
    if (TextLength(got) < n)
        WriteLog(std::string("Settlement record: ") + what + " too short, padded to " + std::to_string(n));
    return LeftIn(got, n);
}

// A restaurant's records are 200 characters long, the others 228. Header, block size and block-end
// padding all take the length from here, so they agree as long as IndustryClass stays the same
// during the batch.
int32_t RecordLength() {
    return ProcFetchNum(IndustryClass) == Industry::Restaurant ? kRecordLengthClass3
                                                               : kRecordLength;
}

// Joins fixed-width pieces in the order the record needs; changing one width moves everything
// behind it. The leading "1" marks the header, as "2" marks a detail and "3" the trailer.
// SettlementStart checks the count against 4 places before calling this.
Text HeaderRecord() {
    const Text s4 = KeyedText(4, ProcFetchNum(SettleEntry));
    Text h = "1";
    h += LeftIn(KeyedText(5, 2), 15);
    h += DateDigits("~");
    h += Piece(s4, 38, 4, "section-4 setup 38-41");
    h += Piece(s4, 36, 2, "section-4 setup 36-37");
    const Text batch = ProcFetch(SettleBatchRef);
    // Right-aligns the batch reference in two places: "7" becomes " 7", "123" keeps "23", and an
    // empty one gives two blanks.
    h += RightText(SpaceText(2) + batch, 2);
    h += FormatSignedNum(ProcFetchNum(TotalsCount), 4);
    h += LeftIn(UpperText(ProcFetch(MerchantId)), 22);
    h += LeftIn(ProcFetch(MerchantCity), 13);
    h += LeftIn(ProcFetch(MerchantState), 2);
    h += Piece(s4, 27, 9, "section-4 setup 27-35");
    h += ProcFetchNum(IndustryClass) == Industry::Restaurant ? "221" : "222";
    h += Piece(s4, 1, 21, "section-4 setup 1-21");
    h += Piece(ProcFetch(MerchantIdText), 1, 8, "setup text 1-8");
    return LeftIn(h, RecordLength());
}

// The detail's amounts: the amount field in cents, and a restaurant's
// amount and second amount behind the detail.
constexpr hostrec::AmountField kDetailAmount{"0", "settlement detail", "amount field", 7};
constexpr hostrec::AmountField kDetailTotal{"0", "settlement detail (restaurant)", "amount", 7};
constexpr hostrec::AmountField kDetailSecond{"0", "settlement detail (restaurant)", "second amount",
                                             5};
Text DetailAmount() { return GetFieldAmount(ProcFetchNum(AmountField)); }
bool Restaurant() { return ProcFetchNum(IndustryClass) == Industry::Restaurant; }
// Pairs each amount field with a function instead of a value, so the amount is read from the slots
// at the time of the call. The restaurant entries yield an empty text for other industries, whose
// details carry no such fields. A new amount in DetailRecord needs an entry here too, or the width
// checks will not see it.
std::vector<hostrec::RecordAmount> DetailAmounts() {
    return {{kDetailAmount, DetailAmount},
            {kDetailTotal, [] { return Restaurant() ? ProcFetch(TxnAmount) : Text(); }},
            {kDetailSecond, [] { return Restaurant() ? ProcFetch(TxnAmount2) : Text(); }}};
}

// Builds one detail from the transaction in the slots and its stored reply. The text is shorter
// than a record; SettlementBlockEnd pads it to full length.
Text DetailRecord(const Text& reply) {
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    // Must come before the approval code is read below: a return then carries six blanks there,
    // and Piece logs no shortage. The slot itself is changed, too.
    if (type == TxnKind::Return) ProcStore(SpaceText(6), StoredApprovalText);
    // Character 16 directly follows the six-character approval code that AnswerText takes from
    // position 10. It survives only for merchant index 0 and types other than return and GAGroup.
    // At index 0 a GAGroup gets "D" and a return "9"; at other indexes both get "4" and the rest
    // "1".
    Text code = MidText(WithoutMt(reply), 16, 1);
    if (code.empty()) code = " ";
    if (type == TxnKind::GAGroup || type == TxnKind::Return) {
        code = "4";
        if (merchant == 0) code = type == TxnKind::GAGroup ? "D" : "9";
    } else if (merchant != 0) {
        code = "1";
    }
    Text d = "2";
    d += LeftIn(ProcFetch(CardRouting), 16);
    d += LeftText(DateDigits(ProcFetch(TxnDate)), 4);
    d += hostrec::AmountText(kDetailAmount, DetailAmount());
    d += type == TxnKind::Return ? "R" : "S";
    d += Piece(ProcFetch(StoredApprovalText), 1, 6, "approval code");
    d += code;
    d += "1";
    d += ProcFetchNum(CardParseResult) == 0 ? "1" : "2";
    if (Restaurant())
        d += hostrec::AmountText(kDetailTotal, ProcFetch(TxnAmount)) +
             hostrec::AmountText(kDetailSecond, ProcFetch(TxnAmount2));
    return d;
}

// A count or an amount of the totals text that is too wide for its group
// (4 and 9 places), noted by TotalsText.
Text gTooWide;
void ResetTooWide() { gTooWide.clear(); }
NVX_REGISTER_RESET(ResetTooWide);

// Writes seven groups of count (4 places) and amount (9 places) from the running totals, and notes
// in gTooWide a figure that does not fit. SettlementStart reads that note later, so a too wide
// total stops the batch there and not here.
Text TotalsText() {
    gTooWide.clear();
    Text out;
    int32_t count = 0;
    Text amount = "0";
    auto total = [](int32_t key, int32_t d) {
        Text t;
        AmountTotals(kFetchTotal, key, d, t);
        return t;
    };
    for (int i = 0; kTotalCategories[i] != 0; ++i) {
        const int32_t d = kTotalCategories[i] - '0';
        // The third and fourth totals have opposite signs in count and amount. Counts of 5, 1, 2
        // and 0 give 5 - 1 + 2 - 0 = 6, while amounts of 500, 100, 50 and 0 give 500 - 100 - 50 +
        // 0 = 350.
        count += TextToNum(total(40, d)) - TextToNum(total(41, d)) + TextToNum(total(42, d)) -
                 TextToNum(total(43, d));
        amount = AddNumText(SubNumText(SubNumText(AddNumText(amount, total(30, d)), total(31, d)), total(32, d)),
                            total(33, d));
        // Skips the reset below, so count and amount of "5" are still in the sums when "6" is
        // added. The width check then applies to the combined figures.
        if (kTotalCategories[i] == '5') continue;  // carried into "6"
        if (!hostrec::FitsIn(std::to_string(count), 4) || !hostrec::FitsIn(amount, 9))
            gTooWide = "category " + Text(1, kTotalCategories[i]) + " count " + std::to_string(count) + " or amount " +
                       amount + " wider than the trailer's 4 and 9 places";
        out += FormatSignedNum(count, 4) + FormatSignedAmount(amount, 9);
        count = 0;
        amount = "0";
    }
    return out;
}

// Where the card-verification value stands in the message the exchange
// frames (STX, header, status letter, record): the exchange's log copy and
// its trace show it as "*".
void MarkVerificationValue(const Text& header, const Text& status, const Text& record) {
    Text tag = "CVV";
    const int32_t field = FindTagValue(tag);
    if (field < 0 || field >= kRequestFieldCount) return;
    const Text value = GetField(field);
    // Any other length leaves CVV2Value as it is, as do a missing tag and a value not found in the
    // record.
    if (TextLength(value) != 3 && TextLength(value) != 4) return;
    const Text fs(1, '\x1c');
    // Separators on both ends let the search match a whole field even when it is the record's
    // first or last, and keep it from matching the same digits inside a longer field.
    const Text padded = fs + record + fs;
    const int32_t at = FindText(padded, fs + value + fs);
    if (at <= 0) return;
    // The added leading separator makes the match position equal to the value's own 1-based place
    // in the record. With a header of 8, a status letter of 1 and a match at 20, the value starts
    // at 1 + 8 + 1 + 20 = 30, stored as "30:3" for three digits.
    const int32_t position = 1 + TextLength(header) + TextLength(status) + at;
    ProcStore(std::to_string(position) + ":" + std::to_string(TextLength(value)), CVV2Value);
}

// Replaces the eighth character of the message header, turning "DATAF001" into "DATAF002" or
// "DATAF003". A header shorter than eight characters is stored back unchanged.
void SetHeaderKind(char kind) {
    Text h = ProcFetch(MessageHeader);
    if (TextLength(h) >= 8) SetCharAt(h, 8, kind);
    ProcStore(h, MessageHeader);
}

}  // namespace

void Proc06() {
    const int32_t op = ProcFetchNum(OpCode);
    // Header, record and reply are copies taken on entry. A case that stores a new MessageHeader
    // or ResponseText does not change them, and a changed record counts only through
    // AnswerOperation at the end.
    const Text header = ProcFetch(MessageHeader);
    Text record = ProcFetch(HostRecord);
    const int32_t status = ProcFetchNum(StatusCommand);
    const Text reply = ProcFetch(ResponseText);
    const int32_t settleFlag = ProcFetchNum(SettleFlag);
    const int32_t authOk = ProcFetchNum(AuthOK);
    const int32_t captureJoin = ProcFetchNum(CaptureJoinFlag);
    Text result;
    switch (op) {
        case ModuleOp::BuildHostMessage: {
            result = ProcFetch(FieldText);
            const int32_t index = ProcFetchNum(FieldIndex);
            const int32_t kind = ProcFetchNum(FieldKind);
            // Index -1 stands for the message as a whole, not for a field: the header parts are
            // set and the field text is left empty.
            if (index == -1) {
                const int32_t offline = ProcFetchNum(OfflineMode);
                const int32_t option = ProcFetchNum(HostCloseMode);
                if ((offline == 0 && (option == 1 || option == 2)) ||
                    (offline != 0 && option != -1 && ProcFetchNum(LastRequestFlag) == 0))
                    ProcStore(Text(1, kUnitSeparator), HeaderTail);
                // The reference goes in front of the header, so the first eight characters sent
                // are the "MT" text that ExchangeStep25 returns.
                if (captureJoin != 0) ProcStore(NextMtReference() + header, MessageHeader);
                result.clear();
            } else if (kind == 1 && ProcFetchNum(Track1Present) != 0) {
                // "^" is the field separator of magnetic stripe track 1; this host gets the unit
                // separator in its place.
                for (char& c : result)
                    if (c == '^') c = kUnitSeparator;
            } else if (kind == 3) {
                result = FormatAmountText2(ProcFetch(TxnAmount));
            }
            ProcStore(result, FieldText);
            break;
        }
        case ModuleOp::ApprovalCheck: {
            // The verdict is -1 for an approval and 0 otherwise. With a status command these
            // starting values stand, and neither Result3 nor ApprovalList is touched.
            int32_t verdict = 0, st = kStatusCommandAnswer;
            if (status == 0) {
                // A reply with an "MT" reference answers the request that
                // carried the same one; the approval is "00B" behind it.
                const bool otherRequest = LeftText(reply, 2) == "MT" &&
                                          LeftText(reply, 8) != GetField(ProcFetchNum(FieldCount));
                // A request sent with "MT000012" is not approved by "MT000011" followed by "00B".
                // A reply without any reference passes the first test and is judged by "00B"
                // alone.
                if (!otherRequest && LeftText(WithoutMt(reply), 3) == "00B") {
                    verdict = -1;
                    st = 0;
                } else {
                    st = kStatusNotApproved;
                    ProcStoreNum(kResultNotApproved, Result3);
                }
                // "00B" is the host's one approval: the texts of the status
                // numbers ("DECLINE", "REFERRAL") and the engine's approval
                // words in a refusal's text ("05 APPROVED", "01 REFERRAL")
                // approve nothing.
                ProcStore("~", ApprovalList);
            }
            ProcStoreNum(st, ResultStatus);
            result = NumToText(verdict);
            break;
        }
        case ModuleOp::AnswerText:
            // The positions below count from behind the reference, so it has to be removed first.
            // An authorization that was not approved keeps its whole text.
            result = WithoutMt(reply);
            if (status != 0)
                result = MidTextFrom(result, 3);
            else if (authOk != 0)
                result = MidText(result, 10, 6);
            break;
        case ModuleOp::TrainingAnswer:
            if (authOk != 0) {
                if (status != 0) {
                    result = MessageText(MsgSettledAnswer);
                } else {
                    // Six characters of the message and the three of "AL " put the answer text at
                    // position 10, where the AnswerText case looks for the approval code of a real
                    // reply.
                    result = LeftText(MessageText(MsgApprovedWord), 6) + "AL " + ProcFetch(AnswerText);
                    // Puts the request's own reference in front, as the host would, so that the
                    // matching in ApprovalCheck holds for a training reply as well.
                    if (captureJoin != 0) result = GetField(ProcFetchNum(FieldCount)) + result;
                }
            }
            break;
        case ModuleOp::SettlementStart:
            // The header's count and the trailer's groups have no room for
            // more digits: such a batch is not sent at all.
            if (!hostrec::FitsIn(ProcFetch(TotalsCount), 4)) {
                RefuseSettlementFigures("count " + ProcFetch(TotalsCount) + " wider than the header's 4 places");
                break;
            }
            // Set by the earlier SettlementTotals call. The check comes before any slot is
            // written, so a refused batch leaves header, trailer and block size as they were.
            if (!gTooWide.empty()) {
                RefuseSettlementFigures(gTooWide);
                break;
            }
            // Nor does a detail that cannot hold its amounts go: a sale of
            // 100,000.00 fits the trailer's group but not the detail.
            if (const Text wide = hostrec::FirstWideBatchAmount(DetailAmounts()); !wide.empty()) {
                RefuseSettlementFigures(wide);
                break;
            }
            record = HeaderRecord();
            result = record;
            // The trailer is prepared now, from the totals text stored by SettlementTotals, and
            // waits in SettleHeader until the block end finds no more detail text.
            ProcStore("3" + ProcFetch(BatchTotalsText), SettleHeader);
            ProcStore("DATAF001", MessageHeader);
            ProcStoreNum(RecordLength(), SettleBlockSize);
            break;
        case ModuleOp::CounterLayout:
            ProcStore(SpaceText(8), Result3);
            break;
        case ModuleOp::SettlementRecord:
            SetHeaderKind('2');
            record += DetailRecord(reply);
            break;
        case ModuleOp::SettlementBlockEnd:
            // With no text left, the parked trailer becomes the record and SettleFlag turns 2, the
            // value by which SettlementStep recognizes the end of the file.
            if (ProcFetchNum(SettleTextEmpty) != 0) {
                record = ProcFetch(SettleHeader);
                SetHeaderKind('3');
                ProcStoreNum(2, SettleFlag);
            } else if (ProcFetchNum(SettleRecordNo) == -1) {
                ProcStoreNum(0, SettleRecordNo);
            } else {
                // Whole records: a text longer than one record fills the
                // next one with blanks rather than losing its end.
                const int32_t n = RecordLength();
                const int32_t len = TextLength(record);
                // Rounds up to whole records: with n = 228, a text of 230 characters gives (230 +
                // 227) / 228 = 2 records, or 456 characters. An empty text still fills one record.
                const int32_t whole = len <= n ? n : ((len + n - 1) / n) * n;
                if (len > n) WriteLog("Settlement record text of " + std::to_string(len) + " characters fills " +
                                      std::to_string(whole / n) + " records");
                record = LeftIn(record, whole);
            }
            break;
        case ModuleOp::FramingChoice:
            // The letter chosen here is also part of the framed message, so it must be settled
            // before MarkVerificationValue counts its length. Settlement answers "-1" and skips
            // the marking.
            result = settleFlag != 0 ? "-1" : ProcFetchNum(CardParseResult) != 0 ? "A" : "@";
            if (settleFlag == 0) MarkVerificationValue(header, result, record);
            break;
        case ModuleOp::ExchangeStep25:
            result = LeftText(header, 8);
            break;
        case ModuleOp::ExchangeStep26:
            result = LeftText(reply, 8);
            break;
        case ModuleOp::ExchangePreparation:
            if (ProcFetchNum(HostCloseMode) >= 2 && settleFlag != 0 && ProcFetchNum(OfflineMode) != 0)
                ProcStoreNum(1, CaptureJoinFlag);
            break;
        case ModuleOp::SettlementStep:
            // Once the trailer is out and accepted, the reply goes to SeqNumberFile under the
            // merchant's letter; the index counts from 0 and text positions from 1, hence the + 1.
            // Before that, an interim "00" or "TRANSMITT" reply is cleared from the slot.
            if (settleFlag == 2 && authOk != 0) {
                const Text letters = ProcFetch(MerchantLetters);
                Text letter = MidText(letters, ProcFetchNum(MerchantIndex) + 1, 1);
                Text second = reply;
                SeqNumberFile(letter, second, -1);
            } else if (settleFlag != 2 && (reply == "00" || FindText(reply, "TRANSMITT") > 0)) {
                ProcStore(Text(), ResponseText);
            }
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(0, SessionAckOnSyn);
            ProcStoreNum(-1, SessionStxIsNewAnswer);
            ProcStoreNum(1, SessionParityStrip);
            if (captureJoin != 0) ProcStoreNum(0, SessionAckStyle);
            if (ProcFetchNum(QueuedRequestCount) > 0 && TextLength(record) > 1) SleepTicks(3);
            break;
        case ModuleOp::SettlementTotals:
            ProcStore(TotalsText(), BatchTotalsText);
            break;
        case ModuleOp::LocalDecision: {
            const Text amount = ProcFetch(TxnAmount);
            // A zero amount, or one equal to the second amount, is answered "0" without a width
            // check. Others are tested against the same fields as at settlement start, so a sale
            // too wide for its detail shows up before it is in a batch.
            if (amount == "0" || amount == ProcFetch(TxnAmount2))
                result = "0";
            else
                // The request sends the amount whole, where the detail
                // holds it in its fixed places.
                result = hostrec::UnsettleableRequestRefusal(DetailAmounts());
            break;
        }
        default:
            break;
    }
    hostrec::AnswerOperation(result, record);
}

NVX_REGISTER_PROCESSOR('0', Proc06);

}  // namespace nvx
