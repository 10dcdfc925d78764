// The ISO 8583 family of processor modules (processor codes "&", "@" and
// "^"): the values every operation reads on entry, the common exit, and the
// helpers the operations of the default variant, its letter-I variant and
// the M/N/O/V variant share. Everything passes through slots; the merchant's
// definition letter picks the definition file that decides how each field
// is encoded.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/control_chars.h"
#include "core/text_services.h"
#include "hosts/iso8583/reply_rules.h"
#include "hosts/shared/carried_fields.h"

namespace nvx {

// The module entries of the family, called by the dispatcher or by Proc52.
void ProcCode38();
void Proc22();
void Proc52();
void IsoHostDefault();
void IsoHostI();
void IsoHostMNOV();

namespace iso {

enum class Variant { Default, LetterI, Mnov };

// Message codes of MessageBody that drive the follow-ups.
inline const Text kNetworkBody = "080000";
inline const Text kReversalBody = "040000";

// The values of one call, read on entry, and the three values the common
// exit writes back.
struct IsoCall {
    Variant variant = Variant::Default;
    int32_t op = 0;
    int32_t processor = 0;  // character code of ProcessorCode
    int32_t cardParse = 0;  // 0 keyed, anything else swiped
    int32_t txnType = 0;
    int32_t merchant = 0;
    int32_t authOK = 0;
    int32_t settleFlag = 0;
    int32_t settleProcessor = 0;
    Text response;
    Text requestCode;
    Text seqNumber;
    Text cardType;
    Text track2;
    Text record;  // HostRecord, written back on exit
    Text body;    // MessageBody
    Text batchNumber;
    Text settleState;  // written back on exit
    Text hostSetup;
    Text terminalSetup;
    Text letter;  // DefinitionLetter: the last character of hostSetup
    Text givenApproval;
    bool networkMgmt = false;
    bool totalsInquiry = false;
    bool saleCT = false;
    bool keepFinancial = false;
    bool letterI = false;
    Text result;  // ResultText, written on exit

    bool keyed() const { return cardParse == 0; }
    bool swiped() const { return cardParse != 0; }
    bool settling() const { return settleFlag != 0; }
    // The branches of processor code "@" exist only in the default variant.
    bool at() const { return variant == Variant::Default && processor == '@'; }

    // Field n of a message in the printable form, by the merchant's
    // definition (0 the message-type entry).
    Text Field(const Text& message, int32_t n) const;
    // Places a value as field n (2 to 128); an empty value places nothing.
    void Put(Text& message, int32_t n, const Text& value) const;
    // Places the message-type entry.
    void PutType(Text& message, const Text& entry) const;
    // The message converted by code 998 (to the packed form) or 997 (back).
    Text Convert(const Text& message, int32_t code) const;
};

// Begins the build of a message: no field refused yet. A value that Put
// finds too long for its field's length prefix marks the build refused, and
// `LocalDecision` then refuses the request.
void BeginBuild();
// Whether the last message built left a value out that did not fit its
// length prefix: such a message is refused and never goes out.
bool MessageWasRefused();
// The host gave the merchant a sequence number that its file could not keep
// (why: the file's answer): the transaction that goes again after it is
// refused at its local decision with that answer, never sent under the
// numbering the host just replaced. A new request forgets it.
void RefuseForUnkeptSequence(const Text& why);
// Whether the request's last message was so refused.
bool RefusedForUnkeptSequence();
// The first steps of a request message's build. The message is built
// whole at the first call of the host exchange's field loop; a later call
// (the final one among them) must add no text of its own to it, and gets
// false. Else the header slots and the record are emptied and the build
// begun.
bool StartRequestMessage(IsoCall& call);
// The date (MMDD) and time (HHMMSS) a request message carries: the
// transaction's own for a settlement message other than "ST", else now.
void RequestDateTime(const IsoCall& call, Text& date, Text& time);
// Puts the message-type entry and ends the build: the message is whole and
// the field loop at its end.
void FinishRequestMessage(IsoCall& call, const Text& typeEntry);
// The amount of a request (field 4): the second amount for "CT" and for a
// void that names one, else the amount with its cash back; "0" for none.
Text RequestAmount(const IsoCall& c);

// The values a transaction's message carries from the transaction rather
// than from what the journal's record keeps (the reply of the sale a void
// takes, the card range's code, a value of the request's form, the batch
// number), by field number; entry 1 (no value field) stands for the class
// digit of the type the sale was answered with. The first message of a
// transaction tells the exchange what it carries; every later one (its
// repeat, its reversal, the transaction again after network management,
// in its exchange or from the journal after a restart) carries the same,
// whatever an answer or a restart left in the slots meanwhile.
using CarriedFields = carried::Fields;
// Whether the message is one of the transaction's own (no network
// management, totals inquiry or settlement message).
bool CarriesTransactionValues(const IsoCall& call);
// What the transaction's first message carried; false (fields empty) when
// this message is its first, or when it is no message of the transaction.
bool FirstMessageCarried(const IsoCall& call, CarriedFields& fields);
// The first message of the transaction: what it carries, told the exchange.
void TellCarried(const IsoCall& call, const CarriedFields& fields);
// Puts fields 2 to last into the call's record: each field the
// transaction's first message carried as that message carried it, the
// others as fieldOf gives them; the first message tells the exchange what
// it carries (carriedFields, and the class digit the sale was answered
// with, repliedClass). Answers the class digit to type the message by.
template <typename FieldOf>
Text PutCarriedFields(IsoCall& call, int32_t last, std::span<const int32_t> carriedFields,
                      const Text& repliedClass, FieldOf fieldOf) {
    constexpr int32_t kRepliedClass = 1;  // no value field has number 1
    CarriedFields carried;
    if (!FirstMessageCarried(call, carried) && CarriesTransactionValues(call)) {
        for (const int32_t f : carriedFields) carried[f] = fieldOf(f);
        carried[kRepliedClass] = repliedClass;
        TellCarried(call, carried);
    }
    for (int32_t f = 2; f <= last; ++f) {
        const auto kept = carried.find(f);
        call.Put(call.record, f, kept != carried.end() ? kept->second : fieldOf(f));
    }
    const auto kept = carried.find(kRepliedClass);
    return kept != carried.end() ? kept->second : repliedClass;
}

// Reads the slots and derives the values of a call.
IsoCall EnterCall(Variant variant);
// ResultText, HostRecord and SettleState from the call.
void ExitCall(const IsoCall& call);

// The record as the host exchange left it after sending, without the frame
// that `FramingChoice` ("&") or the send program ("@") put around it.
Text SentMessage(const IsoCall& call);
// The four-digit message type of a message-type entry (its last four
// characters: a header may stand in front).
Text MessageType(const Text& entry);
// Whether the reply answers the message that was sent, whatever amount it
// names: its type answers the message's, and the trace number and the
// terminal and merchant identifiers that the message carried come back
// unchanged.
bool ReplyAnswersMessage(const IsoCall& call, const Text& sent, const Text& reply);
// Whether the reply answers the request that was sent: it answers the
// message, and the amount (field 4) comes back as asked or not at all.
bool ReplyAnswersRequest(const IsoCall& call, const Text& sent, const Text& reply);
// A reply that answers the message with response code "10" for less than
// the amount asked, to an authorization or financial request.
bool IsPartialApproval(const IsoCall& call, const Text& sent, const Text& reply);
// The clerk's text of a refused partial approval: "PARTIAL APPROVAL",
// the amount approved, "REFUSED".
Text PartialRefusalText(const IsoCall& call, const Text& reply);
// The follow-up after a partial approval: the approval is refused and
// reversed at once (`ResultText` "040000", the reply dropped), and its text
// stays the request's answer. False, doing nothing, for any other reply.
bool RefusePartialApproval(IsoCall& call, const Text& sent);
// A sent message that is the reversal of a transaction whose reply was
// lost (a reversal type while the transaction itself is no void).
bool IsFollowUpReversal(const IsoCall& call, const Text& sent);

// The operations both variants answer alike.
void ApprovalFlagOp(IsoCall& call);                 // 2
void SimulatedReplyOp(IsoCall& call);               // 4
void ReversalStepOp(IsoCall& call);                 // 20
void RegisterLetterOp(IsoCall& call);               // 35
void SettlementStepOp(IsoCall& call);               // 5, 18, 19, 33, 14
void LinkOptionsOp(IsoCall& call, bool rawBlocks);  // 36
void PadEntryOp(IsoCall& call);                     // 40
void PreparationOp(IsoCall& call);                  // 44
// The text `AnswerText` gives when the reply is no answer to the request
// (message 104): a reply to another message or to a reversal, or no reply
// left at all for a transaction that was not approved.
bool AnswerTextOfNonAnswer(IsoCall& call);
// A reply of the reversal class while the transaction is no void.
bool IsReversalReply(const IsoCall& call, const Text& reply);
// The repeat or reversal that the follow-up decision sends after a message
// of this type; none for a type that is not four digits.
Text RepeatOrReversal(const Text& type);
// The message that went out, in the working form.
Text SentWorkingForm(const IsoCall& call);
// Whether the merchant's definition builds a message type and a bitmap, and
// the message sent has a type of four digits.
bool DefinitionBuildsMessage(const IsoCall& call, const Text& sent);
// `LocalDecision`, before a message goes out: a message the definition cannot
// build is refused ("0" and the refusal text), logged.
void LocalAnswerOp(IsoCall& call);

// The operations of the default variant and letter I.
void DefaultRequestMessage(IsoCall& call);  // 1
void DefaultAnswerText(IsoCall& call);      // 3
void DefaultFollowUp(IsoCall& call);        // 9
void DefaultPackAndFrame(IsoCall& call);    // 23
void DefaultUnpack(IsoCall& call);          // 27
void BatchTotalsOp(IsoCall& call);          // 38
void OnlineTotalsDisplay(IsoCall& call);    // 22

// The operations of the M/N/O/V variant that differ.
void MnovRequestMessage(IsoCall& call);  // 1
void MnovAnswerText(IsoCall& call);      // 3
void MnovFollowUp(IsoCall& call);        // 9

// The character that begins a framed message, and the one that ends the
// frame of the send program.
using ascii::kStx, ascii::kEtx;

}  // namespace iso
}  // namespace nvx
