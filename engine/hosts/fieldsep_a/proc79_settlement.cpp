// Processor module "y": the reversal of an approved authorization on link
// mode 2, the settlement messages (header record, one detail record per
// stored sale, message type and trailer, keeping the host's settlement
// reply), the batch count correction and the answer to the settings reader.
#include "batch/batch.h"
#include "comms/host_journal.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc79.h"

namespace nvx {
namespace proc79 {

namespace {

const std::string kFsText(1, kFs);
const std::string kRsText(1, kRs);

// Header digit 10 tells the host which kind of settlement message it gets.
inline constexpr int32_t kTypePosition = 10;

}  // namespace

void ReversalOp(Call& c) {
    State& s = Kept();
    if (s.replyLinkMode != LinkKind::Debit) {
        // The exchange's own reversal handling applies; an unapproved
        // authorization needs none.
        if (ProcFetchNum(AuthorizeOKStore) == 0) c.result = "~";
        return;
    }
    if (s.reversal == 0) {
        ProcStore(s.lineKept, KeepLineOpenFlag);
        if (ProcFetchNum(AuthorizeOKStore) == 0) return;
        s.reversal = 1;
        s.savedReply = c.reply;
        // The authorization's record stands until the host confirms this
        // message: a refusal, a garbled answer or none keeps it open.
        journal::OwnReversalOfMessage();
        c.header = "EC" + MidText(c.header, 14, 23);
        c.record = MidText(s.savedReply, 10, 12) + kFsText + FormatAmountText2(c.amount) + kFsText +
                   RightText(s.savedReply, 8);
        ProcStore(std::string(), AnswerText);
        ProcStore(std::string(), AnswerFlag);
        ProcStore(std::string(), ResponseText);
        c.reply.clear();
        c.result = "~~";
        return;
    }
    // The host's word on the reversal: only its confirmation keeps the
    // authorization's own reply.
    Text shown;
    if (c.reply != MessageText(MsgHostOk)) {
        ProcStoreNum(0, AuthorizeOKStore);
        shown = MessageText(MsgCommunicationError);
        journal::ReversalAnswered(journal::ReversalAnswer::NotTaken);
    } else {
        shown = s.savedReply;
        journal::ReversalAnswered(journal::ReversalAnswer::Taken);
    }
    ProcStore(shown, ResponseText);
    s.reversal = 0;
}

void SettleHeaderOp(Call& c) {
    // The identification fields play no part here, and no industry keeps
    // the setup character at position 17.
    Text header = HeaderAround(c, "920");
    SetEntryLetter(header, c, true);
    c.header = header;
    ProcStoreNum(c.flagY() ? -1 : 0, CaptureMode);
    const Text record = c.sequence + kFsText + ProcFetch(TotalsCount) + kFsText +
                        ProcFetch(BatchTotalAmount) + kFsText + "000";
    ProcStore(record, SettleHeader);
    c.record = record;
    c.result = record;
    ProcStoreNum(15, SettleBlockSize);
}

void SettleDetailOp(Call& c) {
    Text time = ProcFetch(TxnTime);
    Text d = DateDigits(ProcFetch(TxnDate));
    Text t = CompactTime(time);
    Text s;
    if (c.type < TxnKind::C7Group) {
        // The host's own date and time of the authorization.
        s = MidText(c.reply, 3, 1);
        d = MidText(c.reply, 12, 6);
        t = MidText(c.reply, 18, 6);
    } else if (c.type == TxnKind::GAGroup) {
        s = "E";
    }
    Text entry;
    if (c.link2) {
        entry = c.type == TxnKind::Return ? "4" : "3";
    } else if (c.type == TxnKind::Return) {
        entry = "6";
        s = "9";
    } else {
        entry = c.industry == Industry::MailOrder ? "2" : "5";
    }
    const Text indicator = IndicatorText(c, true);
    const Text stored = ProcFetch(StoredApprovalText);
    Text a = MidText(stored, 7, 1);
    if (a.empty()) a = " ";
    s += a + (LeftText(ProcFetch(TxnStatus), 1) == "V" ? "V" : " ");
    Text mark = "@";
    if (c.link2)
        mark = "A";
    else if (c.cardParse == 0 && ((ProcFetchNum(AvsPostalField) != -1 && a != " ") ||
                                  c.industry == Industry::MailOrder))
        mark = "N";
    if (c.record.empty()) c.record = c.sequence;
    c.record += kRsText + entry + LeftText(d, 4) + LeftText(t, 4) + "0" + s + mark +
                GetField(ProcFetchNum(AccountField)) + "=" + GetField(ProcFetchNum(ExpiryField)) +
                kFsText + TrimLeftText(ProcFetch(SettleRecordNo)) + kFsText + LeftText(stored, 6) +
                kFsText + indicator + kFsText + c.amount + kFsText + ProcFetch(StoredSecondValue) +
                kFsText + ProcFetch(PS2000Data) + kFsText + OrderTextPart(c);
}

void SettleCloseOp(Call& c) {
    const bool empty = ProcFetchNum(SettleTextEmpty) != 0;
    const int32_t recordNo = ProcFetchNum(SettleRecordNo);
    int32_t digit = '4';
    if (empty && recordNo == -1) {
        // Nothing was sent yet: the header record goes first.
        digit = '2';
        ProcStoreNum(0, SettleRecordNo);
        c.record = ProcFetch(SettleHeader);
    } else if (empty) {
        digit = '6';
        Text today = DateDigits("~");
        c.record = c.sequence + kFsText + LeftText(today, 4) + kFsText +
                   TrimLeftText(NumToText(recordNo + 2)) + kFsText +
                   SubNumText(ProcFetch(TotalsNetAmount), ProcFetch(TotalsSubAmount)) + kFsText +
                   ProcFetch(BatchTotalAmount);
        ProcStoreNum(0, SettleState);
    } else if (recordNo == -1) {
        if (ProcFetchNum(CaptureMode) == 0) {
            digit = '2';
            ProcStoreNum(0, SettleRecordNo);
        } else {
            digit = '0';
        }
    }
    SetCharAt(c.header, kTypePosition, digit);
}

void SettleReplyOp(Call& c) {
    if (TextLength(c.reply) <= 15 || ProcFetchNum(AuthOK) == 0) return;
    // The host's settlement reply is kept beside the merchant's sequence
    // number; the next authorization reads its reference from it.
    std::string letter = MidText(ProcFetch(MerchantLetters), c.merchant + 1, 1);
    std::string second = c.reply;
    SeqNumberFile(letter, second, -1);
}

void CountCorrectionOp(Call&) {
    // Positions in each half of the key list: the codes counted in (sales,
    // status and voice) and out (returns and voids).
    struct Step {
        int32_t position;
        int32_t sign;
    };
    constexpr Step kSteps[] = {{2, 1}, {14, 1}, {15, 1}, {8, -1}, {7, -1}};
    const Text keys = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    Text sum = "0";
    for (int32_t g = 0; g < 2; ++g) {
        for (const Step& step : kSteps) {
            Text count;
            AmountTotals(0, 20, CharCodeAt(keys, g * half + step.position), count);
            sum = step.sign > 0 ? AddNumText(sum, count) : SubNumText(sum, count);
        }
    }
    ProcStore(AddNumText(ProcFetch(BatchSaleCount), sum), TotalsCount);
}

void SetupLetterOp(Call& c) {
    if (c.merchant == 5 && ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
        KeyedText(4, 4) == KeyedText(4, 5))
        c.result = NumToText('C');
}

}  // namespace proc79
}  // namespace nvx
