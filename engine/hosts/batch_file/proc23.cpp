// The entry of processor modules "A" and "9" and their authorization road:
// the request record built field by field, the approval test of the reply,
// the clerk's text from a coded or free-text reply, the training answer,
// the one-character message code and the link parameters.
#include "hosts/batch_file/proc23.h"

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {
namespace batchfile {
namespace {

constexpr int32_t kCodeZ = 90;
constexpr int32_t kCodeNine = 57;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgStatus = 572;
constexpr int32_t kMsgStatusOk = 682;
constexpr int32_t kMsgAuthWord = 596;
constexpr int32_t kFieldAfterAmount = 99;
constexpr int32_t kKindExpiry = 2;
constexpr int32_t kKindAmount = 3;
constexpr int32_t kKindZip = 6;
constexpr int32_t kKindStreet = 7;
// The first characters of a coded answer that approve. A blank is the
// host's referral: the clerk is shown "REFER" and the card's issuer must be
// called, so the sale is not approved here.
constexpr const char* kApprovalCodes = "028";

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

std::string PadCut(const std::string& text, int32_t n) {
    return LeftText(text + SpaceText(n), n);
}

void RequestField() {
    std::string text = ProcFetch(FieldText);
    int32_t index = Num(FieldIndex);
    if (index == -1) {
        // The start text is no field of this host's record.
        ProcStoreNum(-1, ResultStatus);
    } else {
        switch (Num(FieldKind)) {
            case kKindExpiry:
                // The host takes the expiry as year and month; the exchange
                // hands the request's year-first field as month and year.
                text = MidText(text, 3, 2) + LeftText(text, 2);
                break;
            case kKindAmount:
                text = FormatAmountText2(ProcFetch(RequestTotal));
                // Nothing after the amount: only the closing call follows.
                index = kFieldAfterAmount;
                break;
            case kKindZip:
            case kKindStreet: ProcStoreNum(-1, ResultStatus); break;
            default: break;
        }
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

void ApprovalTest(Call& c) {
    c.work = c.reply;
    const int32_t n = TextLength(c.work);
    int32_t flag = 0;
    if ((n == 8 || n == 7) && FindText(kApprovalCodes, LeftText(c.work, 1)) > 0) {
        flag = -1;
    } else if (n == 8 || n == 7) {
        // A coded answer is judged by its first character alone: a
        // referral (blank, shown as "REFER"), a call ("1"), a pick-up
        // ("4"), the host's refusal "5" and anything else never approve,
        // whatever the text behind the code.
        ProcStore("~", ApprovalList);
    }
    // A free text is read for the engine's own approval words, each as a
    // word of its own ("APPROVAL 123456"); no word is added: "APP" looked
    // for anywhere would approve "DISAPPROVED" and "REFERRAL, APPLY TO
    // ISSUER".
    c.work = NumToText(flag);
}

void FreeTextReply(Call& c) {
    const std::string text = TrimRightText(TrimLeftText(c.work));
    c.work = text;
    int32_t at = FindText(text, " ");
    if (at == 0) {
        const int32_t word = FindText(text, MessageText(kMsgAuthWord));
        at = word > 0 ? word + 9 : 0;
    }
    const int32_t id = FindText(text, "ID ");
    if (id > 0) {
        c.work = PadCut(TrimLeftText(MidTextFrom(text, id + 2)), 6) + SpaceText(6) + text;
    } else if (at > 5) {
        c.work = PadCut(TrimLeftText(MidTextFrom(text, at)), 6);
    }
    if (TextLength(c.work) < 6) c.work = PadCut(c.work, 6);
}

std::string InvalidText(const std::string& reply) {
    switch (MidText(reply, 7, 1).empty() ? ' ' : MidText(reply, 7, 1)[0]) {
        case '1': return "INV" + MessageText(546);
        case '2': return "INV" + MessageText(591);
        case '3': return "INV" + MessageText(574);
        case '4': return "INV" + MessageText(725);
        case '5': return "INV" + MessageText(645);
        default: return "INV???";
    }
}

void CodedReply(Call& c) {
    if (Num(BatchRunFlag) != 0 && Num(InstallCode1) == kCodeNine) {
        c.work = MidText(c.work, 2, 7) + LeftText(c.work, 1);
        return;
    }
    const std::string first = LeftText(c.work, 1);
    if (first == " ")
        c.work = PadCut(MessageText(592), 6);
    else if (first == "1")
        c.work = PadCut(MessageText(609), 6);
    else if (first == "4")
        c.work = PadCut(MessageText(687), 6);
    else if (first == "5")
        c.work = PadCut(MessageText(636), 6);
    else if (first == "E")
        c.work = InvalidText(c.work);
    else
        c.work = MidText(c.work, 2, 6);
}

void ReplyText(Call& c) {
    c.work = c.reply;
    if (Num(LinkMode) == LinkKind::Tcp) return;
    const int32_t pc = Num(ProcessorCode);
    const bool statusOk = Num(StatusCommand) == 0 && c.reply != MessageText(kMsgStatusOk);
    if (!statusOk && pc != kCodeZ) return;
    const int32_t n = TextLength(c.reply);
    const bool freeText = (n != 8 && n != 7) || pc == kCodeZ;
    if (n >= 8) ProcStoreNum(n, AVSPositionStore);
    if (freeText) {
        if (Num(AuthOK) != 0) FreeTextReply(c);
    } else if (Num(OperatingMode) == 0) {
        CodedReply(c);
    }
}

void TrainingAnswer(Call& c) {
    int32_t n = 0;
    if (Num(AuthAnswerSwitch) != 0) {
        c.work = ProcFetch(AnswerText);
        if (Num(AuthOK) != 0) {
            if (Num(BatchRunFlag) != 0) {
                c.work = "0" + PadCut(c.work, 7);
                n = 8;
            } else {
                c.work = "  " + LeftText(MessageText(kMsgApproved), 7) + "  " +
                         PadCut(TrimRightText(c.work), 6);
                n = TextLength(c.work) + 1;
            }
        }
        ProcStoreNum(n, AVSPositionStore);
    } else if (Num(StatusCommand) != 0) {
        c.work = MessageText(kMsgStatus);
    }
}

void MessageCode(Call& c) {
    int32_t code = '@';
    if (Num(CardParseResult) != 0) code += 1;
    const int32_t offline = Num(OfflineMode), option = Num(OptionLetter);
    if ((offline == 0 && (option == 1 || option == 2)) || (offline != 0 && option != -1)) code += 2;
    c.work = std::string(1, static_cast<char>(code));
}

}  // namespace
}  // namespace batchfile

void Proc23() {
    using namespace batchfile;
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.reply = ProcFetch(ResponseText);
    c.record = ProcFetch(HostRecord);
    c.entrySetup = KeyedText(2, ProcFetchNum(SettleEntry));
    switch (c.op) {
        case ModuleOp::BuildHostMessage: RequestField(); break;
        case ModuleOp::ApprovalCheck: ApprovalTest(c); break;
        case ModuleOp::AnswerText: ReplyText(c); break;
        case ModuleOp::TrainingAnswer: TrainingAnswer(c); break;
        case ModuleOp::SettlementStart: SettlementStart(c); break;
        case ModuleOp::SettlementRecord: SettlementRecord(c); break;
        case ModuleOp::SettlementBlockEnd: SettlementWrite(c); break;
        case ModuleOp::FramingChoice: MessageCode(c); break;
        case ModuleOp::LinkParameters: ProcStoreNum(0, SessionReusedLineWait); break;
        case ModuleOp::SettlementTotals: SettlementTotals(c); break;
        case ModuleOp::BatchTransmitFile: WriteCreditRequest(); break;
        case ModuleOp::BatchTransmitPass: {
            int32_t result = 0;
            ReconcileReplyFile(result);
            c.work = NumToText(result);
            break;
        }
        case ModuleOp::LocalDecision:
            // The request sends the amount alone, and that whole, where the
            // transmit file's records hold it, the second amount, the VAT,
            // the tax, the stay's rate and a rental's extra charge in fixed
            // places: a sale they could not carry is refused before
            // anything is sent.
            c.work = hostrec::UnsettleableRequestRefusal(DetailAmounts());
            break;
        default: break;
    }
    ProcStore(c.work, ResultText);
    ProcStore(c.record, HostRecord);
}

void Proc15() { Proc23(); }

NVX_REGISTER_PROCESSOR('A', Proc23);
NVX_REGISTER_PROCESSOR('9', Proc15);

}  // namespace nvx
