// Processor module "u": the request built field by field inside the host
// exchange. Variants 0 and 1 send FS-separated groups behind a header of
// processing character, sequence number and transaction code; variant 2
// fills one fixed record of 193 characters in place.
#include <cctype>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fleet/proc75.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {
namespace proc75 {

namespace {

const std::string kFsText(1, kFs);

// The request's fixed-place amount fields: the fixed record's amount (a
// minus taking the first place), the purchase-card block's tax as entered
// (its decimal point among its places) and the restaurant data's second
// amount with its decimal point.
constexpr hostrec::AmountField kRecordAmount{"u", "fixed request record", "amount (44-50)", 7, 44};
constexpr hostrec::AmountField kRequestTax{"u", "request purchase-card block", "tax (36-44)", 9,
                                           36};
// Unlike the two above, this field carries no start position: `RequestAmountText` returns it as
// text and `IndustryData` joins it between its neighbours, while the others are put into a record
// of fixed length.
constexpr hostrec::AmountField kRequestSecond{"u", "request restaurant data", "second amount", 8};

std::string Separators(int32_t n) { return RepeatChar(n, kFs); }

// The text left-justified in n blanks, cut to n.
std::string LeftIn(const std::string& t, int32_t n) {
    // Both halves matter: the cut stops a long text from pushing later fields to the right, the
    // blanks stop a short one from pulling them left. "AB" in 5 gives "AB" and three blanks,
    // "ABCDEFG" in 5 gives "ABCDE".
    std::string out = LeftText(t, n);
    return out + SpaceText(n - TextLength(out));
}

// Places a text at a position of the fixed record, at most width
// characters, never changing the record's length.
void Place(std::string& record, int32_t at, int32_t width, const std::string& text) {
    // A text shorter than width overwrites only its own characters and leaves what stood in the
    // rest of the field. That works because the start call has blanked the record; a second,
    // shorter text in the same field would keep the tail of the first.
    const std::string piece = LeftText(text, width);
    const int32_t room = TextLength(record) - at + 1;
    if (room <= 0) return;
    SetMidText(record, at, TextLength(piece) < room ? TextLength(piece) : room, piece);
}

// Nine characters become the ten that the record's field at 179-188 holds: "123456789" gives
// "12345-6789". Any other length goes out as entered.
std::string PostalCodeOfRecord(const std::string& zip) {
    if (TextLength(zip) == 9) return LeftText(zip, 5) + "-" + RightText(zip, 4);
    return zip;
}

// Fills the record over several calls: index -1 lays out a new one, later calls put one field each
// into it by kind, and index -2 adds nothing. The record travels between the calls in the host
// record slot, read by `EnterCall` and written back by `ExitCall`, so the start call has to come
// first.
void FixedRecordCall(Call& c, int32_t index, int32_t kind, const std::string& text) {
    ProcStoreNum(-1, ResultStatus);
    if (index == -1) {
        // "A" and 192 blanks make the 193 characters. This throws away whatever record the slot
        // held from before.
        c.record = "A" + SpaceText(kFixedRecordLength - 1);
        Text now;
        Place(c.record, 2, 16, DateWithSlash("~") + CompactTime(now));
        Place(c.record, 38, 6, ProcFetch(MessageHeader));
        // The default for a request without a postal code; the call of kind 6 turns this place
        // into "Y".
        Place(c.record, 189, 1, "N");
        return;
    }
    if (index == -2) return;
    switch (kind) {
        case 1:
            Place(c.record, 18, 16, text);
            break;
        case 2:
            Place(c.record, 34, 4, text);
            break;
        case 3:
            // An amount with more digits than its field would lose its
            // leading ones and reach the host as a smaller one. The request
            // is refused instead (`LocalDecision`).
            hostrec::PlaceRequestAmount(c.record, kRecordAmount, text);
            break;
        case 6:
            Place(c.record, 179, 10, PostalCodeOfRecord(text));
            Place(c.record, 66, 1, "B");
            Place(c.record, 189, 1, "Y");
            break;
        case 7:
            Place(c.record, 97, 30, text);
            break;
        default:
            break;
    }
}

// Builds the header text for the separated variants. The order is fixed: line character, sequence
// number, "F", transaction code, then for most requests the PIN pad character, "0" and the entry
// character. A card that was read, sequence 0012, code 21, credit, no track 1, no PIN pad and a
// line character of "1" gives "10012F21203".
void HeaderCall(Call& c) {
    const int32_t parseAtStart = c.cardParse;
    // Clears the slot only. The decisions below go on with the value this call was entered with,
    // so a reversal of a card that was read still counts as read here, while later calls of the
    // same request read 0.
    if (c.special == 1 || c.reversal == 1) ProcStoreNum(0, CardParseResult);
    const int32_t line576 = ProcFetchNum(KeepLineOpenFlag);
    const int32_t line577 = ProcFetchNum(LastOnLineFlag);
    Kept().line576 = line576;
    Kept().line577 = line577;
    const int32_t close = ProcFetchNum(HostCloseMode);
    // "1" needs two things: a close mode other than 2, and either no wish to keep the line open or
    // the last-on-line flag set. With the keep-open flag set and the last flag 0 it is "2", and
    // close mode 2 gives "2" whatever the flags say.
    const std::string p = (line576 == 0 || line577 != 0) && close != 2 ? "1" : "2";
    std::string e = parseAtStart != 0 ? "3" : "2";
    std::string code = c.code;
    if (c.payment == Payment::Debit || c.payment == Payment::Ebt) {
        if (!ProcFetch(CashbackAmount).empty() && code == "21") code = "22";
    } else {
        if (c.industry == Industry::Hotel && parseAtStart == 0 && c.reversal == 1 &&
            c.merchant == 0)
            code = "02";
        // The order of these tests decides. At merchant 0 a request without card data gets "2"
        // even when it is a check; "5" is left for the other checks, and track 1 is looked at
        // last, giving "4" except for reversals and codes 08 and 09.
        if ((parseAtStart == 0 || c.request == "CI") && c.merchant == 0)
            e = "2";
        else if (c.payment == Payment::Check)
            e = "5";
        else if (ProcFetchNum(Track1Present) != 0)
            e = c.reversal == 1 || code == "08" || code == "09" ? "2" : "4";
    }
    std::string t = p + ProcFetch(SequenceNumber) + "F" + code;
    // A "Ct" request replaces the host record whole and leaves the header ending at the
    // transaction code. A credit request of type `VoidOrForce` also stops there, since it takes
    // neither this branch nor the next; `RequestFieldOp` then builds its body in one piece.
    if (c.request == "Ct") {
        c.record = ZeroPadText(ProcFetch(SettleBatchRef), 6) + RepeatChar(11, '0') + ".00" +
                   kFsText + "NORVLEX121400Verson2.50" + kFsText + RepeatChar(8, '0');
    } else if (!(c.payment == Payment::Credit && c.type == TxnKind::VoidOrForce)) {
        if (c.payment != Payment::Check) {
            if (c.payment == Payment::Debit)
                t += "9";
            else
                t += ProcFetchNum(PinPadMode) == -1 && (c.padSetting == 4 || c.padSetting == 2)
                         ? "1"
                         : "2";
        }
        t += "0" + e;
        // Debit data lies behind the counted fields: the third one after `FieldCount` goes here,
        // and `IndustryGroup` sends the fourth.
        if (c.payment == Payment::Debit) t += GetField(ProcFetchNum(FieldCount) + 3) + kFsText;
        if (c.payment == Payment::Check) {
            std::string list = MessageText(513);
            t += FindTagValue(list) != 0 ? "DL" : "CK";
        }
        if (ProcFetchNum(AmountField) == -1) ProcStore(std::string(), HostRecordTail);
    }
    ProcStore(t, HeaderTail);
    ProcStoreNum(-1, ResultStatus);
}

// The fleet purchase record: product codes, amounts, unit price, gallons,
// the fuel service and the freight number.
std::string FleetPurchaseData() {
    // The order of the tags is the layout of the record, so a tag can't be moved or left out. With
    // values that fit, the widths are 3 for "010", then 2 each for three codes, 8 each for three
    // amounts, 8 and 8, 1, 10 and 8: 68 characters. An absent tag still fills its place, with a
    // blank for "FSe" and zero padding for the others.
    std::string out = "010";
    const char* tags[] = {"PC1", "PC2", "PC3", "DA1", "DA2", "DA3",
                          "UPR", "GAL", "FSe", "FRn", "cmx"};
    for (const char* tag : tags) {
        const std::string v = TagValueOrDefault(tag, "");
        const std::string t = tag;
        if (t == "PC1" || t == "PC2" || t == "PC3")
            out += ZeroPadText(v, 2);
        else if (t == "UPR" || t == "GAL")
            out += ZeroPadText(v, 8);
        else if (t == "FSe")
            out += v.empty() ? std::string(" ") : v;
        else if (t == "FRn")
            out += ZeroPadText(v, 10);
        else
            out += ZeroPadText(FormatAmountText2(v), 8);
    }
    return out;
}

// Without any of the tags this gives "09900 0046 00000000", 19 characters. The last item is filled
// with zeros on its right, unlike the first two: "AB12" becomes "AB120000".
std::string CommercialItems() {
    const std::string tt = TagValueOrDefault("TTc", "09900");
    const std::string dn = TagValueOrDefault("DNc", "0046");
    const std::string in = TagValueOrDefault("INc", "");
    return ZeroPadText(tt, 5) + " " + ZeroPadText(dn, 4) + " " +
           LeftText(in + RepeatChar(8, '0'), 8);
}

// The purchase-card block of 44 characters.
std::string PurchaseCardBlock(const std::string& zip) {
    // Starting from 44 blanks keeps the unused places 19-26 blank: customer code 1-17, tax
    // indicator 18, postal code 27-35, tax 36-44.
    std::string block = SpaceText(44);
    std::string customer = TrimRightText(TagValueOrDefault("CMW", ""));
    if (customer.empty()) customer = RepeatChar(17, '0');
    SetMidText(block, 1, 17, LeftIn(customer, 17));
    const std::string taxText = ProcFetch(SummaryTax);
    std::string indicator;
    std::string tax = taxText;
    // An absent tax and an entered tax of zero stay apart: nothing entered gives "0", an amount
    // gives "1", an entered zero gives "2". The test has to use the text as entered, because
    // afterwards tax holds a formatted zero in the first case.
    if (taxText.empty()) {
        indicator = "0";
        tax = FormatAmountText2("000");
    } else {
        indicator = AmountSign(taxText) != 0 ? "1" : "2";
    }
    SetMidText(block, 18, 1, indicator);
    SetMidText(block, 27, 9, LeftIn(zip, 9));
    // A tax wider than its field would lose its leading digits and reach
    // the host as a smaller one. The request is refused instead
    // (`LocalDecision`).
    hostrec::PlaceRequestAmount(block, kRequestTax, tax);
    return block;
}

// The amount call's groups, built in order into the call's work text.
struct AmountBuild {
    // Both references reach into the caller's `Call`, so text added to w is already in the answer
    // of the operation and nothing has to be copied back. The builder must not outlive that call.
    Call& c;
    std::string& w;
    const int32_t cls;
    const int32_t tt;
    const int32_t mi;
    const std::string header;
    // Stays -1 until the addendum or the industry group has written its block of zeros.
    // `FleetOrCommercialGroup` writes its own zeros only while this is still -1, which keeps the
    // block from going out twice.
    int32_t groupFlag = -1;
    // Set when the industry part is to be skipped: by a check, or by `IndustryGroup` itself when
    // no industry group applies.
    bool toAuthorization = false;
    std::string a;  // the authorization data

    explicit AmountBuild(Call& call)
        : c(call), w(call.work), cls(call.industry), tt(call.type), mi(call.merchant),
          header(ProcFetch(MessageHeader)) {}

    void AmountAndAddendum();
    void IndustryGroup(int32_t& index);
    void IndustryData();
    void FleetOrCommercialGroup();
    void AuthorizationData();
    void AddressGroup();
    void PurchaseCardGroup();
    void VerificationGroup();
};

// The amount, a purchase card's addendum, and a check's repeated amounts.
void AmountBuild::AmountAndAddendum() {
    // The field text handed in is dropped, and the amount is made anew from the sale plus its cash
    // back. A debit request repeats the cash back as a field of its own further on.
    w = FormatAmountText2(AddNumText(ProcFetch(TxnAmount), ProcFetch(CashbackAmount))) + kFsText;
    // A purchase addendum takes the place of the industry group. The number of separators closing
    // it depends on the type: none for `GAGroup` and `Completion`, three for `C7Group`, one for
    // the rest, because `AuthorizationData` adds a different number for each.
    if (c.purchase) {
        groupFlag = 0;
        if (tt == TxnKind::Return) {
            w += RepeatChar(8, '0') + kFsText;
        } else {
            w += RepeatChar(8, '0') + Separators(3) + "013" + LeftIn(c.e02, 16) + ProcFetch(AddendumSetupText);
            if (tt != TxnKind::GAGroup && tt != TxnKind::Completion)
                w += tt == TxnKind::C7Group ? Separators(3) : kFsText;
        }
    }
    if (c.payment == Payment::Check) {
        // The copy already ends in a separator, so two stand between the repeated amounts: "000",
        // "0001", amount, an empty field, amount. The copy is needed because w is rebuilt around
        // its own old text.
        const std::string built = w;
        w = "000" + kFsText + "0001" + kFsText + built + kFsText + built;
        toAuthorization = true;
    }
}

// The industry group's zeros and separators, and a debit's or a stay's
// own fields.
void AmountBuild::IndustryGroup(int32_t& index) {
    // Plain retail is not in this list; it gets in only with a purchase card level or a header
    // beginning with "L". Otherwise it takes the else branch and receives its zeros in
    // `FleetOrCommercialGroup`.
    if (!toAuthorization && !c.purchase &&
        (cls == Industry::MailOrder || cls == Industry::Restaurant || cls == Industry::Cruise ||
         cls == Industry::Hotel || cls == Industry::AutoRental || cls == Industry::Airline ||
         cls == Industry::Gas || ProcFetchNum(PurchaseCardLevel) != 0 ||
         LeftText(header, 1) == "L")) {
        groupFlag = 0;
        const std::string zeros = RepeatChar(8, '0');
        // The first matching branch wins, so the narrower cases stand before the general credit
        // and debit ones. A restaurant's credit sale falls through to the credit branch and gets
        // eight zeros and three separators; a cruise `C7Group` is caught at the top and gets six.
        if (tt == TxnKind::C7Group && cls != Industry::Gas && cls != Industry::FuelPump &&
            cls != Industry::MailOrder && cls != Industry::Hotel)
            w += zeros + Separators(6);
        else if (cls == Industry::MailOrder)
            w += zeros + (tt == TxnKind::Return ? kFsText : Separators(3));
        else if (cls == Industry::Retail && tt == TxnKind::Return)
            w += zeros + kFsText;
        else if (cls == Industry::Gas || cls == Industry::FuelPump || cls == Industry::Hotel)
            w += zeros + kFsText;
        else if (c.payment == Payment::Credit)
            w += zeros + Separators(3);
        else if (c.payment == Payment::Debit)
            w += zeros + kFsText;
    } else {
        // No industry group (or the addendum took its place): on to the
        // fleet and authorization data.
        toAuthorization = true;
    }
    if (toAuthorization) return;
    if (c.payment == Payment::Debit) {
        w += GetField(ProcFetchNum(FieldCount) + 4);
        if (tt == TxnKind::Return) {
            w += Separators(2);
        } else {
            // An empty cash back still sends its two separators, so the field keeps its place in
            // the message.
            const std::string cash = ProcFetch(CashbackAmount);
            w += kFsText + (cash.empty() ? std::string() : FormatAmountText2(cash)) + kFsText;
        }
        index = 99;
    } else {
        std::string h;
        if (cls == Industry::Cruise || cls == Industry::Hotel) h = "H";
        if (cls == Industry::AutoRental) h = "A";
        if (!h.empty()) {
            std::string f;
            if (cls == Industry::Hotel)
                f = c.cardParse != 0 || ProcFetchNum(Track1Present) != 0 ? "N" : "Y";
            else
                f = LeftText(ProcFetch(SummaryCmP), 1);
            // A hotel at merchant 0 or 1 whose card was keyed, with no track 1 and a day count of
            // "03", sends "HY03" and two separators. At other merchants the separators go alone.
            if (cls == Industry::Hotel && mi != 0 && mi != 1)
                w += Separators(2);
            else
                w += h + f + ProcFetch(SummaryDayCount) + Separators(2);
        }
    }
    if ((cls >= Industry::Retail && cls <= Industry::Hotel) || LeftText(header, 1) == "L")
        IndustryData();
}

// The industry data record: its kind character and its text.
void AmountBuild::IndustryData() {
    // Builds the kind character and the data first and decides only at the end whether they go
    // out, since that depends on class, type and merchant together.
    const std::string e02 = c.e02;
    std::string ch, d;
    if (cls == Industry::AutoRental) {
        ch = "5";
        d = e02;
    } else if (cls == Industry::Cruise || cls == Industry::Hotel) {
        ch = "3";
        // `SummaryCme` and `SummaryCME` are two different slots that differ in case only: the
        // first gives its last character here, the second the eight-place signed amount at the
        // end.
        d = ZeroPadText(c.e02, 6) + "01" + ProcFetch(SummaryStartDate) + ProcFetch(SummaryEndDate) + "1" +
            RightText(ProcFetch(SummaryCme), 1) + RepeatChar(5, '0') +
            FormatSignedAmount(FormatAmountText2(ProcFetch(SummaryCME)), 8);
        if ((tt == TxnKind::AmountChange || tt == TxnKind::Completion) && mi == 1)
            d += Separators(3);
    } else if (cls == Industry::Restaurant) {
        ch = "2";
        // A second amount wider than its field would lose its leading
        // digits and reach the host as a smaller one. The request is refused
        // instead (`LocalDecision`).
        const std::string second = FormatAmountText2(ProcFetch(TxnAmount2));
        d = ProcFetch(SettleBatchRef) + RightText(ProcFetch(SequenceNumber), 3) + "02" +
            hostrec::RequestAmountText(kRequestSecond, second) + ZeroPadText(GetFieldClean(0), 8);
    } else if (cls == Industry::MailOrder) {
        ch = "7";
        d = LeftIn(c.e02, 9) + "1";
    } else if (cls == Industry::Communication) {
        ch = "8";
        d = e02;
    } else {
        ch = "4";
        // Six places and twenty zeros make 26 characters, so with "004" in front the record is 29
        // long, the same as the plain retail group in `FleetOrCommercialGroup`.
        d = tt == TxnKind::C7Group || tt == TxnKind::Return
                ? e02
                : ZeroPadText(GetField(1), 6) + RepeatChar(20, '0');
    }
    // The fuel classes leave without sending what was just built; their data comes from
    // `FleetOrCommercialGroup`.
    if (cls == Industry::Gas || cls == Industry::FuelPump) return;
    const bool fewer = cls == Industry::Hotel && mi != 0 && mi != 1;
    if (tt != TxnKind::C7Group && tt != TxnKind::Return) {
        w += "00" + ch + d;
        if (tt == TxnKind::Sale && c.payment != Payment::Debit && !fewer) w += kFsText;
    }
    // Of the `C7Group` requests only mail order and hotel send their record. Returns send none in
    // any class.
    if ((cls == Industry::MailOrder || cls == Industry::Hotel) && tt == TxnKind::C7Group)
        w += "00" + ch + d + (fewer ? kFsText : Separators(3));
}

// A fleet card's vehicle and purchase data, or the commercial and plain
// groups of a credit request without an industry group.
void AmountBuild::FleetOrCommercialGroup() {
    if (groupFlag == 0 && (cls == Industry::Gas || cls == Industry::FuelPump)) {
        const std::string id = TagValueOrDefault("cmi", "");
        const std::string vehicle = TagValueOrDefault("cmv", "");
        const std::string odometer = ZeroPadText(TagValueOrDefault("cmo", ""), 6);
        const std::string first8 = LeftText(ProcFetch(CardRouting), 8);
        // The numbers are compared as text with both bounds left out, so for eight digits this
        // takes 55670000 to 56999999. Those cards get the "G" layout, the others "F"; the two
        // differ in how a short vehicle number is filled.
        if (first8 > "55669999" && first8 < "57000000") {
            w += "G" + ZeroPadText(id, 5) + odometer + ZeroPadText(vehicle, 6) + SpaceText(16);
        } else {
            // More than four characters are padded with zeros on the left, fewer are followed by
            // blanks: "12345" gives "012345", "123" gives "123" and three blanks.
            const std::string v = TextLength(vehicle) > 4 ? ZeroPadText(vehicle, 6) : LeftIn(vehicle, 6);
            w += "F" + ZeroPadText(id, 5) + odometer + v + SpaceText(16);
        }
        w += Separators(2) + FleetPurchaseData();
    } else if (groupFlag == -1) {
        w += RepeatChar(8, '0') + Separators(3);
        if (ProcFetch(CardName) == "COMMERCIAL CREDIT")
            w += "004CF" + CommercialItems() + SpaceText(5);
        else if (cls == Industry::Retail)
            w += "004" + RepeatChar(6, '0') + RepeatChar(20, '0');
        w += tt == TxnKind::C7Group ? Separators(3) : kFsText;
    }
}

// Collects the approval code and the separators around it in a, apart from w, because
// `AddressGroup` decides whether and with what it joins the message. An approval code entered as a
// field goes before any stored one.
void AmountBuild::AuthorizationData() {
    const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
    const std::string approval = LeftText(ProcFetch(StoredApprovalText), 6);
    if (approvalField != -1) {
        a = (tt == TxnKind::GAGroup && (cls == Industry::Gas || cls == Industry::FuelPump)
                 ? kFsText
                 : std::string()) +
            GetField(approvalField);
    } else if (tt == TxnKind::AmountChange || tt == TxnKind::Completion) {
        // With code "03" and a status not beginning with "C", the approval comes from places 3-8
        // of the last response, where `BankMsgOp` reads it too; other cases use the first six
        // characters of the stored text.
        if (c.code == "03" && LeftText(ProcFetch(TxnStatus), 1) != "C") {
            a = kFsText + MidText(ProcFetch(LastResponseText), 3, 6);
        } else if (cls == Industry::Hotel || (cls == Industry::MailOrder && c.reversal == 1)) {
            a = kFsText + approval;
            if (cls == Industry::Hotel && mi == 0 && c.reversal == 1) a += Separators(2);
        } else {
            a = (tt == TxnKind::Completion ? kFsText : std::string()) + approval;
            if (mi <= 1 && (cls == Industry::Retail || cls == Industry::MailOrder) &&
                tt == TxnKind::Completion && c.reversal != 1 && c.cardParse == 0 &&
                !TrimLeftText(TrimRightText(TagValueOrDefault("CVV", ""))).empty())
                a += Separators(2);
        }
    }
    // The separators stand for empty fields, so their number is part of the format. A keyed retail
    // completion at merchant 0 that uses the stored approval gets one in front of it and four
    // behind, or six behind when a verification value was entered. The empty branch for
    // completions catches reversals and keeps them from the two separators of the last else.
    if (tt != TxnKind::C7Group && tt != TxnKind::Return && cls != Industry::Gas &&
        cls != Industry::FuelPump) {
        if (tt == TxnKind::GAGroup)
            a = kFsText + a + Separators(4);
        else if (tt == TxnKind::Completion && c.reversal != 1)
            a += Separators(4);
        else if (cls == Industry::MailOrder && c.reversal == 1)
            a += kFsText;
        else if (tt == TxnKind::Completion)
            ;
        else if (cls == Industry::Hotel && mi == 0 && c.special == 1)
            a += kFsText;
        else
            a += Separators(2);
    }
    if ((cls == Industry::Gas || cls == Industry::FuelPump) && tt == TxnKind::GAGroup) a += kFsText;
    if ((cls == Industry::Gas || cls == Industry::FuelPump) && tt == TxnKind::Return)
        a += Separators(3);
}

void AmountBuild::AddressGroup() {
    if (cls == Industry::Hotel && mi != 0) {
        // The address travels in the lodging data.
    } else if (ProcFetchNum(AvsRequested) != 0) {
        if (tt != TxnKind::GAGroup && tt != TxnKind::Return)
            a += ProcFetch(AvsStreet) + kFsText + TrimRightText(ProcFetch(AvsZip)) + kFsText;
        w += a;
    } else {
        // These two take the place of street and postal code. A plain retail sale thus carries
        // four separators either way: two from `AuthorizationData`, and two more here or behind
        // the address texts.
        if (tt == TxnKind::Sale || tt == TxnKind::C7Group) a += Separators(2);
        w += a;
    }
}

void AmountBuild::PurchaseCardGroup() {
    if (ProcFetchNum(PurchaseCardLevel) != 0 && ProcFetchNum(PurchaseCardFlag) != 0 &&
        ((cls == Industry::Retail && tt != TxnKind::C7Group) || cls == Industry::MailOrder)) {
        w += PurchaseCardBlock(TagValueOrDefault("Zip", "")) + kFsText;
    } else if (tt != TxnKind::Return &&
               !((tt == TxnKind::AmountChange || tt == TxnKind::Completion) &&
                 cls == Industry::Hotel) &&
               !(cls == Industry::MailOrder && c.reversal == 1)) {
        // A single separator marks the purchase card block as absent. Returns, hotel completions
        // and amount changes, and mail order reversals go without it.
        w += kFsText;
    }
}

void AmountBuild::VerificationGroup() {
    if (!(c.cardParse == 0 && mi <= 1 && mi >= 0 && tt != TxnKind::Return && c.reversal != 1))
        return;
    // Upper case and trimmed, so the marker words match however they were typed. "IIII" and "NNNN"
    // send a bare indicator, "BBBB" and an empty value send nothing, and "123" sends "CVPI1VF3123"
    // and a separator.
    const std::string value = UpperText(TrimLeftText(TrimRightText(TagValueOrDefault("CVV", ""))));
    std::string group;
    if (value == "IIII")
        group = "CVPI2" + kFsText;
    else if (value == "NNNN")
        group = "CVPI9" + kFsText;
    else if (!value.empty() && value != "BBBB")
        group = "CVPI1VF" + std::string(TextLength(value) == 4 ? "4" : "3") + value + kFsText;
    if (!value.empty() && value != "IIII" && value != "NNNN" && value != "BBBB") {
        // Has to be worked out before the group is added to w, or it would be off by the group's
        // length. With a record of 40, a header of 20 and 100 characters in w it is 171, stored as
        // "171:3" for a three-digit value.
        const int32_t p = TextLength(c.record) + TextLength(header) + TextLength(w) + 11;
        ProcStore(TrimLeftText(NumToText(p)) + (TextLength(value) == 4 ? ":4" : ":3"), CVV2Value);
    }
    w += group;
}

void AmountCall(Call& c, int32_t& index) {
    AmountBuild b(c);
    b.AmountAndAddendum();
    // The order is that of the message, and the steps also hand on state: the flags set by the
    // first two are read by the later ones, and a has to be filled before `AddressGroup` adds it
    // to w.
    b.IndustryGroup(index);
    // Only credit requests outside class 3 go on.
    if (!(c.payment == Payment::Credit && b.cls != Industry::Restaurant)) {
        index = 99;
        return;
    }
    b.FleetOrCommercialGroup();
    b.AuthorizationData();
    b.AddressGroup();
    b.PurchaseCardGroup();
    b.VerificationGroup();
    index = 99;
}

// The verification value leaves the request once the message is built: the
// message carries it, nothing the engine keeps afterwards does.
void BlankVerificationValue() {
    std::string list = "CVV";
    const int32_t n = FindTagValue(list);
    // Tested after the search, because the search gets the list itself and may leave it empty; n
    // is not looked at in that case. An n of -1 changes nothing either.
    if (list.empty()) return;
    if (n >= 0) {
        PutField("****", n);
    } else if (n < -1) {
        // Tagged data inside field 0: the value behind "<CVV>" goes.
        const int32_t at = -(n + 1);
        std::string f0 = GetField(0);
        // The tag is five characters long, so the value starts five places after its "<". With
        // field 0 as "AB<CVV>123<Zip>45", n is -4, at is 3 and from is 8; the next "<" at 11 gives
        // a length of 3, and the result is "AB<CVV>****<Zip>45". Without a following tag the value
        // runs to the end of the field.
        const int32_t from = at + 5;
        const int32_t next = FindTextFrom(from, f0, "<");
        const int32_t length = (next > 0 ? next : TextLength(f0) + 1) - from;
        f0 = LeftText(f0, from - 1) + "****" + MidTextFrom(f0, from + length);
        PutField(f0, 0);
    }
}

}  // namespace

// Called once per step of the request: index -1 opens it, -2 closes it, and other values bring one
// field with its kind. Text and index both go back to their slots at the end, so a branch that
// takes more than its own field reports that through index.
void RequestFieldOp(Call& c) {
    c.work = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) hostrec::StartRequestWidths();
    if (c.variant == 2) {
        FixedRecordCall(c, index, kind, c.work);
        if (index == -2) BlankVerificationValue();
    } else if (index == -1) {
        HeaderCall(c);
    } else if (index == -2) {
        BlankVerificationValue();
    } else if (c.payment == Payment::Credit && c.type == TxnKind::VoidOrForce) {
        std::string r = GetField(ProcFetchNum(FieldCount));
        WriteLog("Proc75 : RRNumber = : " + r);
        // A reference that does not begin with two digits loses its first two characters and keeps
        // the next eight: "AB12345678" becomes "12345678". The cast is needed because `isdigit` is
        // undefined for negative values other than EOF.
        if (!(std::isdigit(static_cast<unsigned char>(CharCodeAt(r, 1))) &&
              std::isdigit(static_cast<unsigned char>(CharCodeAt(r, 2)))))
            r = MidText(r, 3, 8);
        c.work =
            ReadLastRrn() + kFsText + r + kFsText + GetField(ProcFetchNum(AccountField)) + kFsText;
        // The whole body went out with this one field, whatever its kind, since this test stands
        // before those on kind.
        index = 99;
    } else if (kind == 3) {
        AmountCall(c, index);
    } else if (kind == 6) {
        // Filled with zeros on the right to nine places: "12345" becomes "123450000". With a
        // purchase card level, four separators go in front, except for `C7Group`.
        c.work = LeftText(c.work + RepeatChar(9, '0'), 9);
        if (c.type != TxnKind::C7Group && ProcFetchNum(PurchaseCardLevel) != 0)
            c.work = Separators(4) + c.work;
    } else if (kind == 5 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    } else if (c.payment == Payment::Check && ProcFetch(FieldTableText) == "ABA") {
        const std::string routing = c.work;
        // The following field is sent first, then a GS character, then the routing text. Moving
        // index on marks that field as used, so that it does not go out a second time.
        ++index;
        c.work = GetField(index) + std::string(1, kGs) + routing;
    } else if (kind == 4) {
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(c.work, FieldText);
    ProcStoreNum(index, FieldIndex);
}

// The industry addendum of a stored transaction, kept in the summary's zip
// slot for the settlement detail: lodging and rental pack their dates and
// amounts into one record, restaurants their tip, retail its invoice.
void IndustryAddendumOp(Call& c) {
    std::string w = ProcFetch(SummaryZip);
    switch (c.industry) {
        case Industry::MailOrder:
            w = ZeroPadText(c.e02, 9) + "1";
            break;
        case Industry::Restaurant:
            w = "02" + FormatSignedAmount(ProcFetch(TxnAmount2), 8) +
                ZeroPadText(GetFieldClean(0), 8);
            break;
        case Industry::Cruise:
        case Industry::Hotel:
        case Industry::AutoRental: {
            // Twelve items side by side, 106 characters; a signed item is
            // the amount right-justified with its sign.
            const struct {
                std::string text;
                int32_t width;
                bool amount;
            } items[] = {
                {ProcFetch(SummaryCME), 8, true},          {c.e02, 8, false},
                {TagValueOrDefault("CMd", ""), 18, false}, {TagValueOrDefault("CMe", ""), 2, false},
                {ProcFetch(SummaryStartDate), 6, false},   {TagValueOrDefault("CMg", ""), 6, true},
                {TagValueOrDefault("CMh", ""), 18, false}, {TagValueOrDefault("cme", ""), 2, false},
                {ProcFetch(SummaryEndDate), 6, false},     {TagValueOrDefault("cmg", ""), 6, true},
                {ProcFetch(SummaryCustomer), 20, false},   {ProcFetch(SummaryCme), 6, true},
            };
            w.clear();
            // `LeftIn` around each item holds the widths exactly, and the cuts below rely on that:
            // the start date is at 37, the end date at 69, the last amount at 101 and the first at
            // 1. A changed width or order moves those places.
            for (const auto& item : items)
                w += item.amount ? LeftIn(FormatSignedAmount(item.text, item.width), item.width)
                                 : LeftIn(item.text, item.width);
            // Cruise and hotel keep only parts of the long record, packed into 35 characters when
            // the first item fits its six places; auto rental keeps all 106. The right side is
            // complete before w is assigned, so it still reads the long record.
            if (c.industry != Industry::AutoRental)
                w = ZeroPadText(c.e02, 6) + "0" + "1" + MidText(w, 37, 6) + MidText(w, 69, 6) +
                    "1" + MidText(w, 101, 6) + MidText(w, 1, 8);
            break;
        }
        default:
            break;
    }
    // For an industry without a case above this writes back the text that was read, so the slot
    // keeps its content.
    ProcStore(w, SummaryZip);
    c.work.clear();
}

}  // namespace proc75
}  // namespace nvx
