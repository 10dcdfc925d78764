// The M/N/O/V variant: a host dialect with message types that begin "1",
// card-type-specific point-of-service codes, address verification and
// merchant location fields; and what it makes of the host's reply. Messages
// travel in the printable form, never packed.
#include "core/dates.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583/iso_family.h"

namespace nvx::iso {

namespace {

bool CardIs(const IsoCall& c, std::initializer_list<const char*> types) {
    for (const char* t : types)
        if (c.cardType == t) return true;
    return false;
}

// What one build works with besides the call's values.
struct MnovBuild {
    // A reference, not a copy: fields are put straight into the caller's record, so a build must
    // not outlive its call.
    IsoCall& call;
    Text date;  // MMDD of the transaction
    Text time;  // HHMMSS of the transaction
    int32_t industryClass = 0;
    // First character of IndustryType. It is read apart from industryClass, and the two can name
    // different trades; VisaIndustryCode lets the letter win.
    Text industryLetter;
    bool avs = false;
};

// A text of n copies of a character, with sources laid over it.
Text Filled(int32_t n, char fill) { return RepeatChar(n, static_cast<unsigned char>(fill)); }

// Twelve-character point-of-service data code of NU and AX cards.
Text PosDataCode(const MnovBuild& b) {
    // Positions count from 1, and later writes overlay earlier ones, so the order of the steps
    // matters. A swiped NU card with a PIN pad mode other than -1 gives "010001250141"; a keyed
    // mail order without one gives "000010100140".
    const IsoCall& c = b.call;
    Text t = Filled(12, '0');
    // A PinPadMode of -1 counts as no PIN pad; any other value, 0 included, sets positions 2 and
    // 12 to '1'.
    const char pin = ProcFetchNum(PinPadMode) == -1 ? '0' : '1';
    SetCharAt(t, 2, pin);
    SetCharAt(t, 12, pin);
    SetCharAt(t, 6, '1');
    SetCharAt(t, 7, c.keyed() ? '1' : '2');
    // Fills positions 8 to 11, so it must come before the mail order and AX steps, which change 8
    // and 9 again.
    SetMidTextAll(t, 8, "5014");
    const bool keyedMailOrder = c.keyed() && b.industryClass == Industry::MailOrder;
    if (keyedMailOrder) {
        SetCharAt(t, 5, '1');
        SetCharAt(t, 6, '0');
        SetCharAt(t, 8, '0');
        SetCharAt(t, 9, '0');
    }
    // AX overrides what was set above: position 2 goes back to '0' whatever the PIN pad, while
    // position 12 keeps its mark. The keyed mail order above becomes "000010101140".
    if (c.cardType == "AX") {
        SetCharAt(t, 2, '0');
        SetCharAt(t, 8, '0');
        if (keyedMailOrder) SetCharAt(t, 9, '1');
    }
    return t;
}

// Swiped gives "900" whatever the industry; the mail order distinction ("012" against "010")
// exists only for keyed cards.
Text EntryMode(const MnovBuild& b) {
    if (b.call.swiped()) return "900";
    return b.industryClass == Industry::MailOrder ? "012" : "010";
}

// NU gives "003000", or "173000" with address verification. AX gives "004000", with verification
// "004800", and "174800" when the amount is zero as well, a request for verification alone. Other
// cards keep "000000", verification or not.
Text ProcessingCode(const MnovBuild& b) {
    const IsoCall& c = b.call;
    Text t = "000000";
    if (c.cardType == "NU") {
        SetCharAt(t, 3, '3');
        if (b.avs) SetMidTextAll(t, 1, "17");
    } else if (c.cardType == "AX") {
        SetCharAt(t, 3, '4');
        if (b.avs) {
            SetCharAt(t, 4, '8');
            if (AmountSign(ProcFetch(TxnAmount)) == 0) SetMidTextAll(t, 1, "17");
        }
    }
    return t;
}

// Card acceptor name and location of NU cards.
Text AcceptorLocation() {
    // Forty characters: name from 1, city from 26, state in 39 and 40. The name is placed first so
    // that the city and state overlay the tail of a name longer than 25 characters.
    Text t = SpaceText(40);
    LeftJustifyInto(t, ProcFetch(MerchantId));
    SetMidTextAll(t, 26, ProcFetch(MerchantCity));
    SetMidTextAll(t, 39, ProcFetch(MerchantState));
    return t;
}

// One industry letter and eleven digits, 'R' for a class not listed. A hotel gives "H00000000000",
// with address verification "H82025200000", and with a zero amount too "H82025201000".
Text McIndustryData(const MnovBuild& b) {
    char letter = 'R';
    switch (b.industryClass) {
        case Industry::AutoRental: letter = 'A'; break;
        case Industry::Restaurant: letter = 'F'; break;
        case Industry::Hotel: letter = 'H'; break;
        case Industry::MailOrder: letter = 'T'; break;
        case Industry::Airline: letter = 'X'; break;
        default: break;
    }
    Text t = Text(1, letter) + Filled(11, '0');
    if (b.avs) {
        SetMidTextAll(t, 2, "820252");
        if (AmountSign(ProcFetch(TxnAmount)) == 0) SetCharAt(t, 9, '1');
    }
    return t;
}

// Fifteen characters: state from 1, zip from 6. The zip is cut to ten because 6 to 15 is all the
// room left; places not covered stay '0'.
Text MerchantPostal() {
    Text t = Filled(15, '0');
    SetMidTextAll(t, 1, ProcFetch(MerchantState));
    SetMidTextAll(t, 6, LeftText(ProcFetch(MerchantZip), 10));
    return t;
}

Text VisaIndustryCode(const MnovBuild& b) {
    Text t = "000000";
    char digit = '8';
    // The letter is tried before the class, so mail order gives '6' only when no listed letter
    // applies: letter "T" in that class ends in '1'. Letter "A" gives "000003", and neither a
    // listed letter nor mail order gives "000008".
    const Text& l = b.industryLetter;
    if (l == "W") {
        SetCharAt(t, 1, '1');
        SetMidTextAll(t, 5, "07");
    } else if (l == "A") {
        digit = '3';
    } else if (l == "F") {
        digit = '4';
    } else if (l == "H") {
        digit = '2';
    } else if (l == "T") {
        digit = '1';
    } else if (b.industryClass == Industry::MailOrder) {
        digit = '6';
    }
    SetCharAt(t, 6, digit);
    return t;
}

Text McMerchantData(const MnovBuild& b) {
    Text t = Filled(26, '0');
    const Text& l = b.industryLetter;
    // Exactly one of the first two positions is set: the first for letters J, K and X, the second
    // for all others, an empty letter included.
    SetCharAt(t, (l == "J" || l == "K" || l == "X") ? 1 : 2, '1');
    if (b.industryClass == Industry::MailOrder) {
        SetCharAt(t, 4, '1');
        SetCharAt(t, 5, '1');
    }
    // The same three characters of the host setup that go out as field 19; the zip follows them
    // from position 17.
    SetMidTextAll(t, 14, MidText(b.call.hostSetup, 28, 3));
    SetMidTextAll(t, 17, ProcFetch(MerchantZip));
    return t;
}

Text PrivateData62(const MnovBuild& b) {
    const IsoCall& c = b.call;
    if (c.cardType == "NU") {
        // Seventeen characters: state from 1, zip in 6 to 14, three characters of the host setup
        // in 15 to 17. Since the zip starts at 6, its last four digits stand at 11: "750019999"
        // becomes "750010000".
        Text t = Filled(17, '0');
        SetMidTextAll(t, 1, ProcFetch(MerchantState));
        SetMidText(t, 6, 9, ProcFetch(MerchantZip));
        // A five-digit code padded with "9999" by the setup goes as "0000".
        if (MidText(t, 11, 4) == "9999") SetMidTextAll(t, 11, "0000");
        SetMidTextAll(t, 15, MidText(c.hostSetup, 28, 3));
        return t;
    }
    if (c.cardType == "VI") {
        Text t = "Y" + SpaceText(19);
        SetMidTextAll(t, 2, ProcFetch(PS2000Data));
        return t;
    }
    return Text();
}

// Only NU and AX carry the address here; other cards get an empty text, which Put leaves out. A
// five-digit zip is filled to nine, "75001" becoming "750010000".
Text AddressVerification(const MnovBuild& b) {
    const IsoCall& c = b.call;
    if (!b.avs) return Text();
    Text zip = ProcFetch(AvsZip);
    if (TextLength(zip) == 5) zip += "0000";
    const Text street = ProcFetch(AvsStreet);
    if (c.cardType == "NU") {
        Text t = SpaceText(14);
        SetMidText(t, 1, 9, zip);
        Text house;
        // Only the house number goes out: the street up to its first blank, or all of it without
        // one. A street whose first character sorts after "9", such as a letter, gives no number
        // and the places stay blank.
        if (!TextGreater(LeftText(street, 1), "9")) {
            const int32_t blank = FindText(street, " ");
            house = blank > 0 ? LeftText(street, blank) : street;
        }
        SetMidTextAll(t, 10, house);
        return t;
    }
    if (c.cardType == "AX") {
        Text t = "036AXAD" + SpaceText(29);
        SetMidText(t, 8, 9, zip);
        SetMidTextAll(t, 17, street);
        return t;
    }
    return Text();
}

// The 29 blanks hold nine places of zip and twenty of street, so a caller must start the zip right
// behind its prefix and the street nine later: 5 and 14 after "0129", 1 and 10 after none. The zip
// goes as stored, without the zeros AddressVerification adds.
Text AvsAddendum(const Text& prefix, int32_t zipAt, int32_t streetAt) {
    Text t = prefix + SpaceText(29);
    SetMidText(t, zipAt, 9, ProcFetch(AvsZip));
    SetMidText(t, streetAt, 20, ProcFetch(AvsStreet));
    return t;
}

// Gives the value of one field, or an empty text, which leaves the field out of the message. A new
// field needs only a case here, plus an entry in kCarried if later messages must repeat its first
// value.
Text FieldValue(MnovBuild& b, int32_t f) {
    IsoCall& c = b.call;
    const bool ti = c.totalsInquiry;
    switch (f) {
        case 2: {
            const int32_t account = ProcFetchNum(AccountField);
            // The account goes out by itself only for a keyed card; a swiped one is identified by
            // its track data. An AccountField of -1 means there is no field to read.
            if (c.settling() || ti || !c.keyed() || account == -1) return Text();
            return GetField(account);
        }
        case 3: return ProcessingCode(b);
        case 4:
            return ti ? Text() : RequestAmount(c);
        case 7: {
            Text now;
            return RightText(DateWithSlash("~"), 4) + CompactTime(now);
        }
        case 11: return ProcFetch(TraceNumber);
        case 12: return CardIs(c, {"VI", "AX", "MC", "DI"}) ? Text() : b.time + b.date;
        case 14: {
            const int32_t expiry = ProcFetchNum(ExpiryField);
            // NU sends the expiry date even when swiped; the other cards only when keyed.
            if (!(c.keyed() || c.cardType == "NU") || expiry == -1) return Text();
            return LeftText(GetField(expiry), 4);
        }
        case 15: return c.cardType == "MC" ? b.date : Text();
        case 18: return MidText(c.hostSetup, 36, 4);
        case 19: return MidText(c.hostSetup, 28, 3);
        case 22:
            if (c.settling() || ti) return Text();
            if (CardIs(c, {"NU", "AX"})) return PosDataCode(b);
            if (CardIs(c, {"MC", "VI", "DI", "CB"})) return EntryMode(b);
            return Text();
        case 24: return MidText(c.hostSetup, 11, 3);
        case 25: return CardIs(c, {"VI", "DN"}) ? MidText(c.hostSetup, 14, 2) : Text();
        case 26: return c.cardType == "AX" ? MidText(c.hostSetup, 36, 4) : Text();
        case 35: return c.track2;
        case 37:
            // A void names its sale by what the sale's reply held, still in the response slot at
            // the first message. The slot is overwritten later, hence the entry in kCarried. Field
            // 38 falls back to the given approval when this does not apply.
            if (c.cardType != "AX" && c.txnType == TxnKind::VoidOrForce && !c.response.empty())
                return c.Field(c.response, 37);
            return Text();
        case 38:
            if (c.cardType != "AX" && c.txnType == TxnKind::VoidOrForce && !c.response.empty())
                return c.Field(c.response, 38);
            return c.givenApproval;
        case 41: return c.cardType == "AM" ? c.terminalSetup : LeftText(c.terminalSetup, 8);
        case 42: return MidText(c.terminalSetup, 9, 15);
        case 43: return c.cardType == "NU" ? AcceptorLocation() : Text();
        case 45: return ProcFetch(Track1Text);
        case 48: return c.cardType == "MC" ? McIndustryData(b) : Text();
        case 49: return TagValueOrDefault("CMI", "840");
        case 59: return CardIs(c, {"VI", "DN"}) ? MerchantPostal() : Text();
        case 60: return CardIs(c, {"VI", "DN", "CB"}) ? VisaIndustryCode(b) : Text();
        case 61: return c.cardType == "MC" ? McMerchantData(b) : Text();
        case 62: return PrivateData62(b);
        case 63: return AddressVerification(b);
        case 120: return c.cardType == "MC" && b.avs ? AvsAddendum("0129", 5, 14) : Text();
        case 123: return CardIs(c, {"VI", "DN", "CB"}) && b.avs ? AvsAddendum("", 1, 10) : Text();
        default: return Text();
    }
}

// The fields a later message of the transaction carries as its first did:
// the void's reference to its sale (37, 38) and the card's private data
// (62).
constexpr int32_t kCarried[] = {37, 38, 62};

// Read from the response slot, so it is right only for the first message of a void;
// PutCarriedFields replaces it with the carried digit in later ones.
Text RepliedClass(const IsoCall& c) {
    if (c.txnType != TxnKind::VoidOrForce) return Text();
    return MidText(c.Field(c.response, 0), 3, 1);
}

Text MessageTypeOf(const IsoCall& c, const Text& repliedClass) {
    // Body "020000" gives "1200", which becomes "1100" unless keepFinancial is set; a given
    // approval then makes it "1120". A reversal, "040000", gives "1400" and is not touched by the
    // second step.
    Text type = "1" + MidText(c.body, 2, 3);
    if (!c.keepFinancial && LeftText(type, 2) == "12") SetCharAt(type, 2, '1');
    if (!c.givenApproval.empty()) {
        SetCharAt(type, 3, '2');
    } else if (c.txnType == TxnKind::VoidOrForce && repliedClass == "2") {
        SetCharAt(type, 3, '2');
    }
    return type;
}

}  // namespace

void MnovRequestMessage(IsoCall& call) {
    if (!StartRequestMessage(call)) return;
    // The highest field asked for: the cases of FieldValue above 64 are reached only by totals
    // inquiries and settlement messages.
    const int32_t last = call.totalsInquiry || call.settling() ? 128 : 64;
    MnovBuild b{call, Text(), Text(), 0, Text(), false};
    RequestDateTime(call, b.date, b.time);
    b.industryClass = ProcFetchNum(IndustryClass);
    b.industryLetter = LeftText(ProcFetch(IndustryType), 1);
    b.avs = ProcFetchNum(AvsRequested) != 0;
    // Must precede the message type, which needs the class digit returned here: the one the first
    // message carried, if there was one.
    const Text repliedClass = PutCarriedFields(call, last, kCarried, RepliedClass(call),
                                               [&b](int32_t f) { return FieldValue(b, f); });
    FinishRequestMessage(call, MessageTypeOf(call, repliedClass));
}

void MnovAnswerText(IsoCall& call) {
    // Comes first, so that a reply to another message or to a reversal is never shown as this
    // request's answer.
    if (AnswerTextOfNonAnswer(call)) return;
    // Too short to be a message, so it is an engine text such as a time-out and is shown as it
    // stands, without looking for fields.
    if (TextLength(call.response) < 20) {
        call.result = call.response;
        return;
    }
    // A declined request shows the host's text (63), an approved one the approval code (38). If
    // that field is empty the response code stands in, as "Code: 05", with six blanks in front
    // when approved.
    call.result = call.Field(call.response, call.authOK == 0 ? 63 : 38);
    if (call.result.empty())
        call.result = Text(call.authOK != 0 ? "      " : "") + "Code: " + call.Field(call.response, 39);
}

void MnovFollowUp(IsoCall& call) {
    const Text sent = call.record;
    // A message the definition could not build, or one refused for a value
    // its field cannot count, never went out: nothing follows it.
    if (MessageWasRefused() || !DefinitionBuildsMessage(call, sent)) return;
    const bool timeOut = ProcFetchNum(EscTimeoutClass) != 0;
    // Must come before the comparison below: a partial approval returns another amount than asked,
    // so ReplyAnswersRequest would treat it as a mismatch.
    if (!timeOut && RefusePartialApproval(call, sent)) return;
    const bool mismatch = !timeOut && !ReplyAnswersRequest(call, sent, call.response);
    const Text type = MessageType(call.Field(sent, 0));
    if (!timeOut && !mismatch) {
        // The reply fits the request, so nothing follows unless response code "06" asks for
        // network management first.
        if (call.Field(call.response, 39) == "06") call.result = kNetworkBody;
        return;
    }
    if (timeOut) {
        if (FindText(call.response, MessageText(106)) > 0) return;
    } else {
        // The reply belongs to something else; emptying the slot keeps it from being read as this
        // transaction's answer.
        ProcStore(Text(), ResponseText);
    }
    // Reached after a time-out or a mismatch. The type is that of the message sent, not of the
    // reply, and one without four digits gives no follow-up.
    call.result = RepeatOrReversal(type);
}

}  // namespace nvx::iso
