// Processor module "L" and its variants "K", "f", "h" and "n": the request
// record built field by field, the approval test, the clerk's text, the
// training and status answers, and the card-entry letter.
#include "hosts/cfl/proc34.h"

#include <string>

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/cfl/verification_place.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace proc34 {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kCodeK = 'K';
constexpr int32_t kCodeL = 'L';
constexpr int32_t kCodeF = 'f';
constexpr int32_t kCodeH = 'h';
constexpr int32_t kCodeN = 'n';
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgOk = 682;
// The street's 20 places and the zip's 9 fill this width exactly, so all three constants change
// together.
constexpr int32_t kAddressWidth = 29;
constexpr int32_t kStreetWidth = 20;
constexpr int32_t kZipWidth = 9;
// The request's amount field behind its separator.
constexpr hostrec::AmountField kRequestAmount{"Kfhn", "request amount field", "amount", 7};

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }
std::string Fetch(int32_t slot) { return ProcFetch(slot); }

// The second line of the sequence file, read at the first status answer
// that needs it and kept.
struct LState {
    std::string sequenceLine;
    void reset() { *this = LState(); }
};
LState& State() {
    static LState s;
    return s;
}
void ResetLState() { State().reset(); }
// A reset empties the kept line, so the next status answer reads the sequence file again.
NVX_REGISTER_RESET(ResetLState);

bool Swiped() { return Num(CardParseResult) != 0; }
bool Track1() { return Num(Track1Present) != 0; }

// Handles one call of the request build. Index -1 opens the request, -2 closes it, and other
// indexes are fields treated by their kind. Field text and index travel through slots, while the
// record is the caller's copy, which Proc34 stores after the call.
void FieldCall(int32_t code, std::string& record) {
    std::string text = Fetch(FieldText);
    int32_t index = Num(FieldIndex);
    const int32_t kind = Num(FieldKind);
    const int32_t link = Num(LinkMode);
    const bool variant = code == kCodeF || code == kCodeH || code == kCodeN;
    if (index == -1) {
        hostrec::StartRequestWidths();
        if (link == LinkKind::Dial) {
            std::string c = "0";
            // Only "L" and "f" tell the track here: "h" gets "A" however the card was entered, and
            // "K" and "n" keep "0".
            if (code == kCodeH)
                c = "A";
            else if (Swiped() && (code == kCodeL || code == kCodeF))
                c = Track1() ? "1" : "2";
            // For "L", a track 2 swipe with trace number 001234 leaves "21234@".
            ProcStore(c + RightText(Fetch(TraceNumber), 4) + "@", HeaderTail);
            const int32_t body = TextToNum(Fetch(MessageBody));
            // The settlement's TrailerStep can leave "10" in this slot; it must give way to "54"
            // before the closing call copies the message type into the record.
            if (body == 10 || body == 91) ProcStore("54", MessageBody);
            text = "@";
            ProcStoreNum(-1, ResultStatus);
        }
    } else if (index == -2) {
        if (link == LinkKind::Dial) {
            std::string t;
            if (code == kCodeK) {
                // An absent tag still adds its separator, so the four values keep their places in
                // the trailer.
                for (const char* tag : {"CMj", "CMK", "CMk", "APV"}) t += TagValueOrDefault(tag, "") + kFs;
            } else {
                t = "00";
            }
            record += kFs + Fetch(MessageBody) + kFs + t;
            if (code == kCodeF || code == kCodeH)
                record += kFs + std::string(!Swiped() ? "01" : (Track1() ? "81" : "02")) + "242";
            // The trailer stands once, as the module appends it.
            text.clear();
            ProcStoreNum(-1, ResultStatus);
        }
    } else if (kind == 99 && Fetch(FieldTableText) == "CVV") {
        // The place is counted from the record's length, so this must run while the record does
        // not yet hold the value. The field text itself goes on unchanged.
        cflhosts::MarkVerificationField(record, text);
    } else if (kind == 1 && Swiped()) {
        if (code == kCodeK && Track1()) {
            // For a track 1 swipe "K" sends both tracks in one field, the second behind "?;".
            text += "?;" + Fetch(Track2Text);
        } else if (variant && code != kCodeF) {
            // Reached by "h" and "n" alone: the track number goes ahead as a field of its own. "L"
            // and "f" send the swiped text as it is.
            text = kFs + (Track1() ? "1" : "2") + kFs + text;
        }
    } else if (kind == 3 && (code == kCodeK || variant)) {
        // A wider amount than its field refuses the request (`LocalDecision`)
        // rather than go out cut.
        const std::string amount =
            kFs + hostrec::RequestAmountText(kRequestAmount, Fetch(TxnAmount));
        text = amount;
        if (link == LinkKind::Dial) {
            const int32_t second = Num(Amount2Field);
            // When the second amount is the very next field, the index handed back moves onto it:
            // an amount at 3 with a second at 4 returns 4.
            if (second != -1 && second == index + 1) ++index;
            if (Num(AvsRequested) != 0) {
                if (code == kCodeK) {
                    // The address goes ahead of the amount, which brings its own separator. The
                    // street follows the zip at its own length, unlike the fixed block of the
                    // variants.
                    text = hostrec::LeftIn(Fetch(AvsZip), kZipWidth) + Fetch(AvsStreet) + amount;
                    // This step adds to the one for a second amount, so index 3 can come back as
                    // 5.
                    if (Num(ApprovalCodeField) != -1) ++index;
                } else if (!Swiped()) {
                    // Starting from 29 spaces keeps the zip at place 21 when the street is short
                    // or empty. A swiped card sends no address block for these codes.
                    std::string block = SpaceText(kAddressWidth);
                    hostrec::PlaceAt(block, 1, Fetch(AvsStreet), kStreetWidth);
                    hostrec::PlaceAt(block, kStreetWidth + 1, Fetch(AvsZip), kZipWidth);
                    text = block + amount;
                }
            }
        }
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

// Builds replies that the reading functions below must understand, so a change to the layout here
// needs the same change there. An authorization answer takes precedence over a status answer; with
// neither asked for, the text is empty.
std::string TrainingAnswer() {
    const std::string today = DateDigits("~");
    if (Num(AuthAnswerSwitch) != 0) {
        const std::string a = Fetch(AnswerText);
        // "E" stands at 15 and spaces at 17, so ReplyApproves finds no approval. With a six-digit
        // date the refusal text starts at 29, where ReplyText cuts.
        if (Num(AuthOK) == 0) return std::string(14, '0') + "ER" + SpaceText(6) + today + a;
        // With four characters taken from the answer, "AA" lands at 15 and the answer starts at
        // 17, where the approval code is read.
        return SpaceText(9) + "0" + RightText(a, 4) + "AA" + LeftText(a, 12) + a + MessageText(kMsgApproved) +
               " " + today;
    }
    if (Num(StatusCommand) != 0) {
        LState& st = State();
        // An empty line is not remembered as read: the file is tried again at each status answer,
        // and the fallback below is never stored.
        if (st.sequenceLine.empty()) {
            std::string number = Fetch(SeqFileName);
            SeqNumberFile(number, st.sequenceLine, 0);
        }
        const std::string s = st.sequenceLine.empty() ? std::string("120101010191") : st.sequenceLine;
        // With a three-character batch reference and the fallback's eight characters from place 5,
        // the message starts at 17, where ReplyApproves looks for it.
        return "0" + Fetch(SettleBatchRef) + MidText(s, 5, 12) + "1111" + MessageText(kMsgOk) + SpaceText(30) +
               "12" + kFs;
    }
    return std::string();
}

}  // namespace

// Any one of the three marks is enough, so an "A" at 15 approves whatever stands at 17.
bool ReplyApproves(const std::string& reply) {
    return MidText(reply, 17, 2) == MessageText(kMsgOk) || MidText(reply, 15, 1) == "A" ||
           LeftText(reply, 3) == "VER";
}

// A status reply is shown whole, and so is one too short for its cut: a refusal of 30 characters
// comes back entire, one of 31 gives its last three.
std::string ReplyText(const std::string& reply, bool approved, bool status) {
    if (status) return reply;
    if (approved && TextLength(reply) > 22) return MidText(reply, 17, 6);
    if (!approved && TextLength(reply) > 30) return MidTextFrom(reply, 29);
    return reply;
}

std::string CardEntryLetter() {
    const int32_t offline = Num(OfflineMode);
    const int32_t close = Num(OptionLetter);
    // On line, option 1 or 2 selects the "C" and "B" pair. Off line, any option but -1 does,
    // provided the last-on-line flag is zero. Otherwise the letter is "T" for a swipe and "@" for
    // a keyed card.
    const bool f = (offline == 0 && (close == 1 || close == 2)) ||
                   (offline != 0 && close != -1 && Num(LastOnLineFlag) == 0);
    if (Swiped()) return f ? "C" : "T";
    return f ? "B" : "@";
}

}  // namespace proc34

// Runs one operation on a copy of the host record and writes back both record and result, even for
// an unknown operation, whose result is empty. Request steps go by the processor code, settlement
// steps by the settlement processor code.
void Proc34() {
    using namespace proc34;
    const int32_t code = ProcFetchNum(ProcessorCode);
    const int32_t settleCode = ProcFetchNum(SettleProcessorCode);
    const std::string reply = ProcFetch(ResponseText);
    std::string record = ProcFetch(HostRecord);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            FieldCall(code, record);
            break;
        case ModuleOp::ApprovalCheck:
            result = NumToText(ReplyApproves(reply) ? -1 : 0);
            // An authorization's verdict is the reply's own: its approval
            // flag, "OK" or "VER". A refusal whose text holds one of the
            // engine's approval words ("ER", then "APPROVED 654321") stays a
            // refusal.
            if (ProcFetchNum(StatusCommand) == 0) ProcStore("~", ApprovalList);
            break;
        case ModuleOp::AnswerText:
            result = ReplyText(reply, ProcFetchNum(AuthOK) != 0, ProcFetchNum(StatusCommand) != 0);
            if (code == 'f' || code == 'h') ProcStoreNum(30, AVSPositionStore);
            break;
        case ModuleOp::TrainingAnswer:
            result = hostrec::WholeTrainingReply(TrainingAnswer());
            break;
        case ModuleOp::SettlementStart:
            // The record is replaced, not extended: a refused batch or a code that does not settle
            // here leaves it empty.
            record = HeaderRecord(settleCode);
            break;
        case ModuleOp::CounterLayout:
            ProcStoreNum(1, Result5);
            break;
        case ModuleOp::BatchOperation:
            result = "998";
            break;
        case ModuleOp::SettlementRecord:
            DetailRecord(settleCode, record);
            break;
        case ModuleOp::SettlementBlockEnd:
            // The step recognises a block without details by comparing the record with the stored
            // header, so the record must arrive unaltered.
            TrailerStep(settleCode, record);
            break;
        case ModuleOp::FramingChoice:
            result = CardEntryLetter();
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its field goes nowhere,
            // nor one whose settlement could not carry it.
            result = hostrec::WideRequestRefusal();
            // The request's own width refusal comes first; the settlement check runs only when
            // that one has no objection.
            if (result.empty()) result = proc34::UnsettleableSaleRefusal();
            break;
        default:
            break;
    }
    // This overwrites the slot, so a change to the host record made inside an operation must go
    // through the local copy.
    ProcStore(record, HostRecord);
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('L', Proc34);

}  // namespace nvx
