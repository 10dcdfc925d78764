// Module "M": the amount field turned into its block. A first authorization
// carries industry data; a follow-up carries what the host answered the
// first time, read back by keyword from that answer.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/keyword/proc35.h"

namespace nvx {
namespace keyword {
namespace {

// AmountBlock copies the transaction's slots into a Call and turns the typed amount into a run of
// separated elements, w. On a debit link it builds them directly; otherwise it adds the tip, lets
// LodgingBlock or FollowUpBlock extend or replace w, and has CommonTail finish it. FollowUpBlock
// may leave a tail that CommonTail places after the PS2000 data, so their order matters. V9Code
// comes last and edits the record, not w. Missing reply keywords give empty elements, while the
// separators around them stay.
const std::string kFs(1, '\x1c');

std::string Fs(int32_t n) { return std::string(static_cast<size_t>(n), '\x1c'); }
std::string Trimmed(const std::string& t) { return TrimLeftText(TrimRightText(t)); }
std::string Tag(const char* tag) { return TagValueOrDefault(tag, ""); }
std::string Reply(const char* keyword, int32_t n) { return KeywordValue(ProcFetch(ResponseText), keyword, n); }
std::string Stored(const char* keyword, int32_t n) {
    return KeywordValue(ProcFetch(StoredApprovalText), keyword, n);
}

// The purchase-card text: exactly 25 places when there is one.
std::string PurchaseText(const char* tag) {
    const std::string t = Trimmed(Tag(tag));
    return t.empty() ? t : LeftText(t + SpaceText(25), 25);
}

std::string AvsLetter() {
    const std::string reply = ProcFetch(ResponseText);
    // The longer marker is tried first and includes its two blanks, so the letter is the very next
    // character: "AVS RESPONSE  Y" gives "Y". With neither marker the result is empty.
    if (FindText(reply, "AVS RESPONSE  ") > 0) return KeywordValue(reply, "AVS RESPONSE  ", 1);
    return KeywordValue(reply, "AVS=", 1);
}

std::string AddendumCode() {
    const std::string t = LeftText(Trimmed(ProcFetch(AddendumSetupText)), 2);
    return t.empty() ? "01" : t;
}

struct Call {
    int32_t type, merchant, industry, incremental, reversal;
    std::string body, request, sequence;
};

// Lodging and car rental: the first authorization's flags, or the
// incremental / reversal block with the host's own values.
void LodgingBlock(const Call& c, std::string& w, int32_t& index) {
    if (c.type == TxnKind::C7Group || c.incremental == -1) {
        w += kFs + (ProcFetch(SummaryCmP) == "Y" ? "P" : "Y") + kFs + ProcFetch(SummaryDayCount) + Fs(5);
    } else if (c.incremental == 1 || c.reversal == 1) {
        // When both flags are 1 the incremental one wins: the letter stays "I", the indicator
        // stays empty and w keeps the entered amount. The stored new total is still added below,
        // because that test looks at the reversal flag alone.
        std::string letter = "I", indicator;
        if (c.incremental != 1) {
            w = ProcFetch(StoredPreviousTotal);
            letter = "R";
            indicator = Reply("IND=", 1);
        }
        w += kFs + letter + kFs + kFs + indicator + kFs + MidText(ProcFetch(PS2000Data), 4, 15) + kFs;
        if (c.reversal != 0) w += ProcFetch(StoredNewTotal);
        std::string number;
        if (c.merchant == 0) {
            number = Reply("T#=", 6);
            // KeywordValue returns an empty text for a missing keyword, so this separate search is
            // what turns a missing number into six blanks for merchant 0.
            if (FindText(ProcFetch(ResponseText), "T#=") == 0) number = SpaceText(6);
        }
        w += kFs + number + kFs;
        index = 99;
    } else if (c.request == "CN" || c.type == TxnKind::Completion) {
        w = ProcFetch(StoredSecondValue) + kFs + Trimmed(LeftText(ProcFetch(StoredApprovalText), 6)) + kFs +
            ProcFetch(StoredPreviousTotal) + kFs + "00" + c.sequence + kFs + LeftText(DateDigits("~"), 4) + kFs;
    } else if (c.body == "01") {
        w += kFs + "01" + kFs + DateDigits(Tag("CMA")) + kFs + DateDigits(Tag("CMD")) + kFs + "00" + c.sequence;
    } else if (c.body == "03") {
        // Sends the same elements as "01", with zeros for both dates, so the sequence number keeps
        // its place.
        w += kFs + "01" + kFs + "000000" + kFs + "000000" + kFs + "00" + c.sequence;
    } else if (c.body == "30") {
        w += kFs + "00" + c.sequence;
    }
}

// Every other transaction but type 2: the reference of the earlier
// authorization and the follow-up values.
void FollowUpBlock(const Call& c, std::string& w, std::string& tail, int32_t& index, const std::string& entered) {
    // Carries its own leading separator when filled, so an empty ref adds no element. An approval
    // code field in the request takes precedence over the stored approval text, and the index
    // moves to that field.
    std::string ref;
    const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
    if (approvalField != -1) {
        ref = kFs + Trimmed(GetField(approvalField));
        index = approvalField;
    } else if (c.type == TxnKind::Completion) {
        w = ProcFetch(StoredPreviousTotal) + kFs;
        if (c.reversal != 0) {
            w += "R" + kFs + kFs + Reply("IND=", 1) + kFs + Reply("TRN ID=", 15) + kFs + ProcFetch(StoredNewTotal) +
                 kFs + (c.merchant == 0 ? Reply("T#=", 6) : std::string()) + kFs +
                 (c.merchant == 0 ? Reply("PEM=", 1) : std::string());
        } else if (c.incremental == -1) {
            // Goes back to the text as typed, without the tip that AmountBlock has already added
            // to w.
            w = entered;
        } else {
            ref = kFs + Stored("APPROVAL ", 6);
        }
    } else if (c.type == TxnKind::VoidOrForce) {
        ref = kFs + Stored("REF NO ", 8);
    }
    const bool ownCode = c.body == "61" || c.body == "11";
    const bool followUp = c.type == TxnKind::GAGroup || c.type == TxnKind::Completion;
    // Starts again from the amount field instead of adding to w, which already contains the
    // cashback: 20.00 with 3.00 must give 23.00, not 26.00. A follow-up with neither flag set
    // replaces this again just below.
    if (ownCode)
        w = AddNumText(GetFieldAmount(ProcFetchNum(AmountField)), ProcFetch(CashbackAmount)) + kFs +
            ProcFetch(TxnAmount2);
    if (followUp && c.incremental == 0 && c.reversal == 0)
        w = ProcFetch(StoredSecondValue) + ref + kFs + NormalizeAmount(GetField(4)) + kFs + "00" + c.sequence;
    else if (c.reversal != 1 && c.incremental != -1)
        w += ref + kFs + "00" + c.sequence;
    if (!ownCode && followUp && c.reversal != 1 && c.incremental != -1) {
        const std::string date = ProcFetch(TxnDate);
        // Takes characters 1-2 and 4-5 and skips the third, so "03/15/24" gives "0315".
        w += kFs + LeftText(date, 2) + MidText(date, 4, 2) + kFs;
        if (c.type == TxnKind::GAGroup || (c.incremental == 0 && c.reversal == 0))
            w += kFs + (c.merchant == 0 ? Reply("MSI=", 1) : std::string());
        // Held back instead of appended, because CommonTail puts the PS2000 data in front of it.
        // CommonTail may also replace it with its own tail, or drop it for an incremental request.
        tail = kFs + ProcFetch(TxnAmount);
    }
}

void CommonTail(const Call& c, std::string& w, std::string& tail, int32_t& index) {
    if (c.type == TxnKind::Sale &&
        (c.industry == Industry::Retail || c.industry == Industry::MailOrder))
        w += Fs(5) + PurchaseText(c.industry == Industry::Retail ? "CMM" : "CMO") + kFs;
    // Reversals and incremental requests are complete here; LodgingBlock has set their index
    // itself. Below this line the reversal flag is 0.
    if (c.reversal != 0 || c.incremental == 1) return;
    std::string ps = ProcFetch(PS2000Data);
    if (c.incremental != -1 && c.type > TxnKind::C7Group && !Trimmed(ps).empty() &&
        c.merchant != 3) {
        // The line below sends character 1, characters 4 to 18 and the last four, so characters 2
        // and 3 would be lost. For "N" they are first copied over 4 and 5: data starting "N12"
        // goes out starting "N12" again.
        if (LeftText(ps, 1) == "N") SetMidText(ps, 4, 2, MidText(ps, 2, 2));
        w += TrimRightText(LeftText(ps, 1) + MidText(ps, 4, 15) + RightText(ps, 4));
    }
    if (c.body != "V6" && c.industry != Industry::MailOrder && c.industry != Industry::Restaurant &&
        (c.request == "CN" || c.type == TxnKind::Completion) && c.incremental == 0) {
        const bool cn = c.request == "CN";
        const std::string msi = !cn && c.merchant == 0 ? Reply("MSI=", 1) : std::string();
        // Replaces the tail left by FollowUpBlock, so the transaction amount is not sent behind
        // these summary values. The middle element is "1" for "CN" and "0" for a completion.
        tail = ProcFetch(SummaryAmount1) + kFs + (cn ? "1" : "0") + kFs + Tag("Cme") + kFs;
        w += kFs + msi + kFs + ProcFetch(StoredNewTotal) + kFs +
             (c.merchant == 1 ? ProcFetch(SummaryAmount2) : std::string()) + ProcFetch(SummaryE02) + kFs + tail;
        index = 99;
    } else {
        w += tail;
        if (c.body == "V6") index = 99;
    }
    if ((c.type == TxnKind::GAGroup || c.type == TxnKind::Completion) && c.incremental == 0 &&
        c.reversal == 0) {
        w += kFs +
             PurchaseText(c.industry == Industry::Retail && c.type == TxnKind::GAGroup ? "CMM"
                                                                                       : "CMO") +
             Fs(4) + AvsLetter() + kFs + Reply("CV2=", 1) + kFs +
             (c.industry == Industry::MailOrder ? AddendumCode() : std::string());
        index = 99;
    }
}

// "V9" becomes "V8" for a reversal of a retail sale and for a lodging or
// car-rental request sent without address verification.
void V9Code(const Call& c) {
    std::string& record = Module().record;
    // This also guards the index below: a record that passes has at least two characters. Changing
    // one in place keeps the record's length.
    if (LeftText(record, 2) != "V9") return;
    const bool retail =
        (c.industry == Industry::Retail || c.industry == Industry::MailOrder) && c.reversal == 1;
    const bool stay = (c.industry == Industry::Hotel || c.industry == Industry::AutoRental) &&
                      (c.merchant > 1 || ProcFetchNum(AvsRequested) == 0);
    if (retail || stay) record[1] = '8';
}

}  // namespace

void AmountBlock(std::string& text, int32_t& index) {
    Call c;
    c.type = ProcFetchNum(TxnType);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.industry = ProcFetchNum(IndustryClass);
    c.incremental = ProcFetchNum(IncrementalFlag);
    c.reversal = ProcFetchNum(ReversalFlag);
    c.body = ProcFetch(MessageBody);
    c.request = ProcFetch(RequestText);
    c.sequence = ProcFetch(SequenceNumber);
    const std::string entered = text;
    std::string w = text, tail;
    if (ProcFetchNum(LinkMode) == LinkKind::Debit) {
        const std::string extra = ProcFetch(CashbackAmount);
        // The total goes back into TxnAmount, so later readers see the full sum: 40.00 with an
        // extra 1.50 and cashback of 20.00 becomes 61.50. Running this twice for one request would
        // add the extras again.
        const std::string amount = AddNumText(AddNumText(ProcFetch(TxnAmount), ProcFetch(DebitExtraAmount)), extra);
        ProcStore(amount, TxnAmount);
        if (ProcFetchNum(ExtraAmountField) != -1) ++index;
        w = GetField(ProcFetchNum(FieldCount) + 3) + kFs + amount + kFs + extra;
    } else {
        // The tip field never goes by itself on these links: the amount the
        // host authorizes carries it, as the batch's total does. Follow-ups
        // and reversals replace the element with the stored totals.
        const std::string tip = ProcFetch(CashbackAmount);
        if (!tip.empty()) w = AddNumText(w, tip);
        // Hotel and car-rental requests with body "V6", or of the two excluded types, take the
        // follow-up path instead. A C7Group request that does not enter LodgingBlock goes straight
        // to CommonTail.
        if (c.body != "V6" &&
            (c.industry == Industry::Hotel || c.industry == Industry::AutoRental) &&
            c.type != TxnKind::GAGroup && c.type != TxnKind::VoidOrForce)
            LodgingBlock(c, w, index);
        else if (c.type != TxnKind::C7Group)
            FollowUpBlock(c, w, tail, index, entered);
        CommonTail(c, w, tail, index);
    }
    V9Code(c);
    text = w;
}

}  // namespace keyword
}  // namespace nvx
