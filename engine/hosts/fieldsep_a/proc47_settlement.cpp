// Settlement records of module "Y". In the standard layout the header "960"
// opens the batch and its answer carries the batch number; every stored
// transaction goes as a "966" detail with its entry codes, an addendum and
// an ESC-framed section of additional data; the "968" trailer closes the
// batch with its counts and totals. The fixed layout sends the same
// transactions in the host's fixed-position form.
#include "hosts/fieldsep_a/proc47_settlement.h"

#include "batch/settlement.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "hosts/shared/amount_widths.h"

namespace nvx::fsy {
namespace {

constexpr int32_t kHeaderBlockSize = 50;
const Text kFsText(1, kFs);
const Text kEscText(1, kEsc);

void ResetSettlement() { Settlement().reset(); }
NVX_REGISTER_RESET(ResetSettlement);

// The commercial-card group of a host answer ("001" and two digits):
// the position of its "001", or 0 when the answer has none.
int32_t CommercialGroupAt(const Text& answer) {
    int32_t p = FindText(answer, kEscText + "001");
    if (p == 0) p = FindText(answer, "~001");
    return p;
}

// The fixed-place amount fields of the detail "966" and the trailer "968".
constexpr hostrec::AmountField kDetailAmount{"Y", "settlement detail 966", "amount to settle", 7};
constexpr hostrec::AmountField kDetailSecond{"Y", "settlement detail 966", "second amount", 7};
constexpr hostrec::AmountField kDetailReference{"Y", "settlement detail 966",
                                                "reference amount behind the reply's piece", 7};
constexpr hostrec::AmountField kDetailApproved{"Y", "settlement detail 966",
                                               "approved amount behind the reply's piece", 7};
constexpr hostrec::AmountField kSettleNet{"Y", "settlement trailer 968", "net total", 8};
constexpr hostrec::AmountField kSettleReturns{"Y", "settlement trailer 968", "returns total", 8};

Text NormalizedDigits(const Text& amount, int32_t width) {
    return ZeroPadText(NormalizeAmount(TrimLeftText(TrimRightText(amount))), width);
}

// Writes the value from position `at` of a blank text, cut to n characters.
void PutAt(Text& text, int32_t at, int32_t n, const Text& value) {
    const Text v = LeftText(value, n);
    if (!v.empty()) SetMidText(text, at, TextLength(v), v);
}

// Adds a group to the ESC-framed section at the end of the record.
void AddGroup(Text& record, const Text& group) {
    if (!record.empty() && record.back() == kEsc) {
        record.back() = kFs;
    } else {
        record += kEscText;
    }
    record += group + kEscText;
}

int32_t MerchantHeaderDigit(int32_t merchant) {
    switch (merchant) {
        case 2: return 5;
        case 3: return 2;
        case 4: return 5;
        default: return merchant;
    }
}

Text Tag(const char* list) { return TagValueOrDefault(list, Text()); }

// The addendum of the industries that have one (lodging and car rental
// fill a form; class 9 a short fixed one); empty for the others.
Text IndustryAddendum(int32_t industry) {
    if (industry == Industry::Gas)
        return "000"
               "1"
               "02N";
    if (industry != Industry::Hotel && industry != Industry::AutoRental) return Text();
    Text a = SpaceText(103);
    PutAt(a, 1, 9, ProcFetch(SummaryE02));
    PutAt(a, 10, 7, NormalizedDigits(ProcFetch(SummaryCME), 7));
    PutAt(a, 17, 18, Tag("CMd"));
    PutAt(a, 35, 2, Tag("CMe"));
    PutAt(a, 37, 6, ProcFetch(SummaryAmount1));
    PutAt(a, 43, 4, NormalizedDigits(Tag("CMg"), 4));
    PutAt(a, 47, 18, Tag("CMh"));
    PutAt(a, 65, 2, Tag("cme"));
    PutAt(a, 67, 6, ProcFetch(SummaryAmount2));
    PutAt(a, 73, 4, NormalizedDigits(Tag("cmg"), 4));
    PutAt(a, 77, 20, ProcFetch(SummaryCustomer));
    PutAt(a, 97, 1, "0");
    PutAt(a, 98, 6, ProcFetch(SummaryCme));
    if (industry == Industry::Hotel) {
        return "000" "4" "02N" + ("1" + MidText(a, 37, 6) + MidText(a, 67, 6) + "1" + MidText(a, 98, 6));
    }
    return "000" "6" "02N" + a;
}

}  // namespace

YSettleState& Settlement() {
    static YSettleState s;
    return s;
}

Text ExtensionBlock(const Text& storedAnswer, int32_t cardLevel) {
    Text x = "0020" "02" "N" + SpaceText(58);
    const Text taxSource = TrimLeftText(TrimRightText(ProcFetch(SummaryTax)));
    const Text tax = NormalizedDigits(taxSource, 7);
    PutAt(x, 8, 7, tax);
    PutAt(x, 15, 25, TagValueOrDefault("CMwE24", Text()));
    Text postal = TagValueOrDefault("ZipcmpcMp", Text());
    if (postal.empty()) postal = Tag("ZIP");
    postal = LeftText(TrimRightText(postal) + SpaceText(9), 9);
    PutAt(x, 40, 9, postal);
    const int32_t g = CommercialGroupAt(storedAnswer);
    PutAt(x, 49, 2, g > 0 ? ZeroPadText(MidText(storedAnswer, g + 4, 2), 2) : Text("04"));
    Text indicator;
    if (cardLevel == -1) {
        indicator = TextToNum(NormalizeAmount(taxSource)) == 0 ? "1" : "0";
    } else {
        // Without purchase-card tax data every industry reports the tax as
        // not provided, as retail and mail order do.
        indicator = "1";
    }
    PutAt(x, 51, 1, indicator);
    PutAt(x, 52, 7, NormalizedDigits(Tag("CMY"), 7));
    PutAt(x, 59, 7, NormalizedDigits(Tag("CMZ"), 7));
    return x;
}

void BatchCountsOp(YCall&) {
    const Text keys = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    static const int32_t kPositions[] = {1, 5, 9, 10, 11, 13, 2, 3, 8, 17};
    int32_t countA = 0, countB = 0;
    for (int32_t h = 0; h < 2; ++h) {
        for (int32_t i = 0; i < 10; ++i) {
            const int32_t at = h * half + kPositions[i];
            if (at > h * half + half || at > TextLength(keys)) continue;
            Text count;
            AmountTotals(0, 20, CharCodeAt(keys, at), count);
            (i < 7 ? countA : countB) += TextToNum(count);
        }
    }
    ProcStoreNum(countA, BatchSaleCount);
    ProcStoreNum(countB, TotalsCount);
    Settlement().countB = countB;
}

namespace {

// Whether the detail of the stored transaction whose reply is given carries
// the reply's piece (its PS2000 data) with the reference amount (slot 148)
// behind its first 23 characters.
bool CarriesReplyPiece(const Text& stored) {
    Text ps2000 = ProcFetch(PS2000Data);
    if (MidText(stored, 14, 1) == "~") ps2000.clear();
    return !ps2000.empty() && ps2000[0] != kFs;
}

// Whether the detail's reply piece adds the amount the sale was approved
// for (slot 149), which a tip leaves above the amount to settle: the retail,
// mail-order, hotel and auto-rental classes.
bool CarriesApprovedAmount(int32_t industry) {
    return industry == Industry::Retail || industry == Industry::MailOrder ||
           industry == Industry::Hotel || industry == Industry::AutoRental;
}

}  // namespace

void BatchHeaderOp(YCall& call) {
    ProcStoreNum(kHeaderBlockSize, SettleBlockSize);
    call.header = KeyedText(4, ProcFetchNum(SettleEntry));
    ProcStore(call.header, MessageHeader);
    if (call.xLayout) {
        call.result.clear();
        ProcStore("006", MessageBody);
        Settlement().xHeader = -1;
        call.record.clear();
        return;
    }
    // The trailer has its places for the net total and for the returns'
    // total, each detail its own for the amount its sale settles for: a batch
    // whose figures do not fit is not sent at all, as the host would settle
    // figures that are not the batch's (a detail found too wide once the
    // header went would leave the host with part of the batch).
    Text wide = hostrec::TooWide(kSettleNet, ProcFetch(TotalsNetAmount));
    if (wide.empty())
        wide = hostrec::TooWide(kSettleReturns, AbsNumText(ProcFetch(TotalsSubAmount)));
    const auto settled = [] { return ProcFetch(RequestTotal); };
    const auto reference = [] {
        return CarriesReplyPiece(ProcFetch(ResponseText)) ? ProcFetch(StoredSecondValue) : Text();
    };
    const int32_t industry = call.industry;
    const auto approved = [industry] {
        return CarriesApprovedAmount(industry) && CarriesReplyPiece(ProcFetch(ResponseText))
                   ? ProcFetch(StoredPreviousTotal)
                   : Text();
    };
    // The second amount (slot 145) has its places of its own. The amount
    // to settle holds it, so a wider one is mostly refused there; a negative
    // one beside a large amount is not, and would lose its leading digits.
    const auto second = [] { return ProcFetch(TxnAmount2); };
    if (wide.empty())
        wide = hostrec::FirstWideBatchAmount({{kDetailAmount, settled},
                                              {kDetailReference, reference},
                                              {kDetailApproved, approved},
                                              {kDetailSecond, second}});
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        call.record.clear();
        call.result.clear();
        return;
    }
    Text record = "960" + kFsText + Text(19, '0') + kFsText + "0028";
    // The engine's version goes to the host in the header.
    const Text title = ProcFetch(LogTitle);
    const int32_t colon = FindText(title, ":");
    if (colon > 0) PutAt(record, 16, 8, MidText(title, colon + 2, 8));
    call.record = record;
    call.result = record;
}

void AnswerCheckOp(YCall& call) {
    const bool accepted = call.xLayout ? MidText(call.response, 52, 1) != "E"
                                       : MidText(call.response, 4, 2) == "00";
    if (ProcFetchNum(SettleState) == 0 || !(accepted || ProcFetchNum(OperatingMode) != 0)) return;
    if (ProcFetchNum(SettleRecordNo) == -1) {
        const Text answer = call.response + Text(46, '9');
        Settlement().batchNumber = MidText(answer, call.xLayout ? 42 : 6, 5);
        ProcStoreNum(0, SettleRecordNo);
    }
    call.response.clear();
    ProcStore(Text(), ResponseText);
}

void DetailRecordOp(YCall& call) {
    YSettleState& st = Settlement();
    const Text& stored = call.response;
    const int32_t group = CommercialGroupAt(stored);
    if (group > 0 && MidText(stored, group + 4, 2) != "00" && call.cardFlag == 0) {
        call.cardFlag = 1;
        ProcStoreNum(1, PurchaseCardFlag);
    }
    Text reference = TrimLeftText(RightText(TagValueOrDefault("CmOCMICmiE20Cmt", Text()), 10));
    // An empty reference is zero-filled; one with anything but digits gives
    // way to the transaction's sequence number.
    if (!reference.empty() && !AllDigits(reference)) reference = call.sequence;
    reference = ZeroPadText(reference, 10);
    const bool credit = call.txnType == TxnKind::Return;
    const Text rer = Tag("RER");
    const bool keyed = call.cardParse == 0;
    const Text extension = ExtensionBlock(stored, call.cardLevel);
    Text ps2000 = ProcFetch(PS2000Data);
    if (MidText(stored, 14, 1) == "~") ps2000.clear();

    if (call.xLayout) {
        const Text c1 = credit ? "C" : "A";
        const Text c2 = credit ? "C" : "S";
        const int32_t m = call.merchant == 0 ? 2 : call.merchant == 1 ? 1 : call.merchant == 2 ? 10 : call.merchant;
        Text record;
        if (st.xHeader == -1) {
            ProcStore(Text(1, static_cast<char>('0' + MerchantHeaderDigit(call.merchant))) + "12", MessageBody);
        } else {
            record = st.batchNumber + RightText(call.sequence, 5) + c2 + c1 + FormatSignedNum(m, 2) +
                     SpaceText(19) + "0000000" + ProcFetch(SummaryZip) + SpaceText(6) + "3" + "0000000" +
                     FormatSignedNum(TextLength(extension), 3) + extension;
            ProcStore("072", MessageBody);
            const int32_t n = TextLength(ps2000);
            if (n == 23 || n == 27 || n == 4) {
                record += "@";
                Text s = ps2000;
                if (LeftText(s, 1) != "@") {
                    record += LeftText(s, 23) + "0000000" + "0000000";
                    s = MidTextFrom(s, 24);
                }
                if (LeftText(s, 4) == SpaceText(4)) s.clear();
                record += s;
            }
            record += "#" "002" "08" "#";
        }
        call.record = record;
        call.result = ProcFetch(SummaryZip);
        return;
    }

    const Text account = ProcFetch(CardRouting);
    Text record = "966" + st.batchNumber + reference + "0" + (credit ? "6" : "5") + account +
                  kFsText + LeftText(DateDigits(ProcFetch(TxnDate)), 4) +
                  hostrec::AmountText(kDetailAmount, ProcFetch(RequestTotal)) +
                  FormatSignedNum(ProcFetchNum(SettleRecordNo), 5) +
                  (credit ? SpaceText(6) : MidText(stored + Text(14, '0'), 8, 6)) +
                  hostrec::AmountText(kDetailSecond, ProcFetch(TxnAmount2)) + kFsText;
    const Text entry = keyed ? "1" : "2";
    Text presence = "0";
    if (rer == "Y") {
        presence = "2";
    } else if (call.industry == Industry::Retail) {
        presence = "0";
    } else if (keyed && (call.industry == Industry::MailOrder || st.idFlag != 0)) {
        presence = "1";
    }
    const Text q = keyed && call.industry == Industry::MailOrder ? "3" : "0";
    record += "000000" + entry + presence + "4" + q;

    Text addendum = IndustryAddendum(call.industry);
    if (addendum.empty()) addendum = extension;
    addendum = FormatSignedNum(TextLength(addendum), 3) + addendum;
    if (!ps2000.empty()) {
        record += kFsText + addendum + kFsText;
        if (ps2000[0] != kFs) {
            record += LeftText(ps2000, 23) +
                      hostrec::AmountText(kDetailReference, ProcFetch(StoredSecondValue));
            if (CarriesApprovedAmount(call.industry))
                record += hostrec::AmountText(kDetailApproved, ProcFetch(StoredPreviousTotal));
            record += MidTextFrom(ps2000, 24);
        } else {
            record += kFsText;
            if (call.txnType != TxnKind::GAGroup && call.txnType != TxnKind::Return)
                record += MidText(ps2000, 2, 3);
        }
    } else {
        record += kFsText + addendum;
    }

    const Text setupValue = ProcFetch(AddendumSetupText);
    if (call.industry == Industry::MailOrder && call.firstMerchants() && keyed &&
        !setupValue.empty())
        AddGroup(record, rer == "Y" ? Text() : "002" + setupValue);
    const int32_t cvv = FindText(stored, kFsText + "013");
    if (FindText(record, kEscText + "0131") == 0 && FindText(record, kFsText + "0131") == 0 && cvv > 0)
        AddGroup(record, "013" + MidText(stored, cvv + 4, 1));
    Text d = "0";
    if (call.linkMode == LinkKind::Dial && call.industry != Industry::Retail && keyed &&
        (call.industry == Industry::MailOrder || st.idFlag != 0))
        d = "1";
    AddGroup(record, "016" + d);

    call.record = record;
    call.result = ProcFetch(SummaryZip);
    // The account runs into the reference digits before it, where the
    // traces' card rule cannot see it.
    RememberAccountForMasking(account);
}

void TrailerOp(YCall& call) {
    YSettleState& st = Settlement();
    const int32_t entry = ProcFetchNum(SettleEntry);
    const Text today = DateDigits("~");
    if (!call.xLayout) {
        if (ProcFetchNum(SettleTextEmpty) == 0) return;
        call.record = "968" + st.batchNumber + today + "0" + ProcFetch(SettleBatchRef) +
                      ZeroPadText(ProcFetch(BatchSaleCount), 3) +
                      hostrec::AmountText(kSettleNet, ProcFetch(TotalsNetAmount)) +
                      FormatSignedNum(-ProcFetchNum(TotalsCount), 3) +
                      hostrec::AmountText(kSettleReturns, AbsNumText(ProcFetch(TotalsSubAmount)));
        ProcStoreNum(0, SettleState);
        return;
    }
    Text now = "~";
    const Text t = today + CompactTime(now) + LeftText(ProcFetch(MerchantIdText), 4);
    const Text itemTail = MidTextFrom(KeyedText(4, entry), 4);
    if (ProcFetchNum(SettleRecordNo) == -1 || ProcFetchNum(SettleTextEmpty) == 0) {
        call.header = t + ProcFetch(MessageBody) + itemTail;
        ProcStore(call.header, MessageHeader);
    } else if (st.xHeader == -1) {
        st.xHeader = -2;
        ProcStoreNum(-1, SettleState);
        call.result = "2";
    } else {
        const Text u = LeftText(t, 12);
        call.record = st.batchNumber + u + u + u + u + Text(50, '0') + u + Text(18, '0') + "0000" +
                      FormatSignedNum(-st.countB, 4);
        ProcStoreNum(0, SettleState);
        call.header = u + "164" + itemTail;
        ProcStore(call.header, MessageHeader);
    }
}

}  // namespace nvx::fsy
