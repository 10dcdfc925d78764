// Module v: the routing of credit calls (and of non-debit calls whose header
// begins "D", "T" or "C") to the credit-side records, and for the rest (debit
// always, checks and other kinds) the operations of the Visa-format hosts
// that codes v, V, k, s, S, "3" and E share: the reply operations, the
// debit follow-up record, the block framing and the small operations. The
// request build is proc76_request.cpp.
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"
#include "setup/setup.h"
#include "txn/saved_requests.h"

namespace nvx {
namespace visa {

namespace {

// FindText takes a text to look for, not a character, so the field separator is kept here as a
// one-character string.
const std::string kFsText(1, kFs);

// State that outlives a single call: Proc76 runs once per operation, while a debit follow-up spans
// several. State 1 means the follow-up record has been built and its exchange is still open; state
// 0 means none is. FollowUpOp sets and clears it, and FrameOp, LinkParameters and
// FollowUpAfterAnswer act on it.
FollowUp gFollowUp;
void ResetFollowUp() { gFollowUp = FollowUp{}; }
NVX_REGISTER_RESET(ResetFollowUp);

// The slots of one call, read once by Proc76. An operation hands back only result and record,
// which Proc76 stores. Anything else it changes must go to its slot directly: a change to reply
// here would be lost.
struct VCall {
    int32_t op = 0;
    int32_t code = 0;
    int32_t settleCode = 0;
    int32_t paymentKind = 0;
    int32_t merchant = 0;
    int32_t type = 0;
    int32_t industry = 0;
    int32_t settleFlag = 0;
    int32_t status = 0;
    std::string header;
    std::string reply;
    std::string record;
    std::string result;
};

// The replies of these two codes carry three more characters in front, so the response code stands
// at 18 instead of 15 and the approval code at 20 instead of 17.
bool CodeVs(const VCall& c) { return c.code == kCodeV || c.code == kCodeS; }

// Answers -1 for an approval. With a status command set, the test is on words or marker letters
// that differ by code; without one, the two-character response code decides.
void ApprovalOp(VCall& c) {
    const Text& r = c.reply;
    int32_t v = 0;
    if (c.status != 0) {
        if (c.code == kCodeBigS || c.code == kCodeS) {
            const int32_t p = FindText(r, "APP");
            if (LeftText(r, 3) == "CLS" || (p >= 1 && p <= 4)) {
                v = -1;
            } else {
                ProcStoreNum(627, ResultStatus);
                v = p;
            }
        } else if (c.code == kCodeV) {
            // Position 35 is where the "GB00" text starts behind a 34-character lead, as
            // ReplySynthesisOp builds it: 5 characters of "K1.ZR" and 29 zeros. Other codes have
            // no lead, so their "G" is tested at position 1.
            if (MidText(r, 35, 1) == "G") v = -1;
        } else if (LeftText(r, 1) == "G") {
            v = -1;
        }
    } else if (ApprovingCode(r, CodeVs(c) ? 18 : 15) &&
               (!CodeVs(c) ||
                AnswersRequest(r, MidText(c.header, 22, 8), ProcFetch(SequenceNumber)))) {
        // Codes v and s: only the reply to this request (header positions
        // 22-29 and the sequence number at 5-12 and 14-17) approves it.
        v = -1;
    }
    c.result = NumToText(v);
    // The response code decides: no word of the reply's text may approve
    // what the code declined.
    if (c.status == 0) ProcStore("~", ApprovalList);
}

// Cuts the text to show or store out of the reply. It relies on AuthOK being settled already,
// because declined and approved replies are read at different positions.
void ReplyTextOp(VCall& c) {
    const Text& r = c.reply;
    Text w = r;
    int32_t a = 0;
    if (c.status != 0) {
        // Drops the 34-character lead, so that the text begins with the marker ApprovalOp tested.
        if (CodeVs(c) && TextLength(r) > 35) w = MidTextFrom(r, 35);
        c.result = w;
        return;
    }
    if (ProcFetchNum(AuthOK) == 0) {
        // A reply of 40 characters or fewer is too short for the fixed layout and is returned
        // whole. Longer ones give the response code, a colon and the 16-character text; for code v
        // a reply with "05" at 18 and "DECLINED" at 38 gives "05:DECLINED".
        if (TextLength(r) > 40) {
            if (CodeVs(c))
                w = MidText(r, 18, 2) + ":" + TrimLeftText(MidText(r, 38, 16));
            else if (c.code == kCodeBigV)
                w = MidText(r, 15, 2) + ":" + TrimLeftText(MidText(r, 29, 16));
            else
                w = MidText(r, 29, 16);
        }
        c.result = w;
        return;
    }
    const Text h = KeyedText(4, c.merchant);
    // Here the reply is free text rather than fixed positions: what follows the first blank is the
    // answer, so "APPROVED 123456" gives "123456". What follows the field separator also goes to
    // Result3.
    if ((c.code == kCodeBigS || c.code == kCodeS) && LeftText(h, 1) != "J") {
        const int32_t blank = FindText(r, " ");
        w = blank > 0 ? TrimLeftText(MidTextFrom(r, blank + 1)) : Text();
        const int32_t fs = FindText(r, kFsText);
        if (fs > 0) ProcStore(MidTextFrom(r, fs + 1), Result3);
        c.result = w;
        return;
    }
    // Too short to hold an approval code at 17-22, so the last six characters are taken as the
    // code.
    if (TextLength(r) <= 20) {
        c.result = RightText(r, 6);
        return;
    }
    // Brings replies of codes v and s to the layout of the others, so one set of positions serves
    // below. It leaves out the three leading characters, the six at 32-37 and the thirteen at
    // 55-67; position 20 becomes 17, 38 becomes 29 and 68 becomes 46.
    const Text n = CodeVs(c) ? MidText(r, 4, 28) + MidText(r, 38, 17) + MidTextFrom(r, 68) : r;
    w = MidText(n, 17, 6);
    if (c.code == kCodeK) {
        // Written over the reply's own approval code: a debit sale without
        // an entered code keeps the host's.
        Text six = hostrec::LeftIn(w, 6);
        // A void or force comes first and ignores any entered code: it gets "T#" and positions
        // 12-14, the last three digits of the sequence number in the layout ReplySynthesisOp
        // writes.
        const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
        if (c.type == TxnKind::VoidOrForce)
            hostrec::PlaceAt(six, 1, "T#" + MidText(n, 12, 3));
        else if (approvalField != -1)
            hostrec::PlaceAt(six, 1, GetField(approvalField));
        w = six;
    } else if (ProcFetchNum(AccountField) != -1) {
        // Builds a text of 22 characters for Result3: the first character, the response code, 15
        // characters and a last 4. A reply under 50 characters has no such data, so zeros and
        // blanks keep the width: 3 + 15 + 4.
        Text x = LeftText(n, 1) + MidText(n, 15, 2);
        if (TextLength(n) < 50) {
            x += RepeatChar(15, '0') + SpaceText(4);
        } else {
            x += MidTextFrom(n, 46);
            int32_t p = FindText(x, kFsText);
            if (p == 0) {
                // Without a separator, character 19 is doubled so that its first copy can stand in
                // for one. The step below skips position 19 and still takes the original
                // characters 19-22 as the last four.
                x = LeftText(x, 19) + MidTextFrom(x, 19);
                p = 19;
            }
            // Removes the separator and fills the middle part with zeros up to position 18. With
            // the separator at 14, 13 characters stay, 5 zeros follow, and the four characters
            // after the separator land at 19-22.
            x = LeftText(x, p - 1) + (p < 19 ? RepeatChar(19 - p, '0') : Text()) +
                MidText(x, p + 1, 4) + SpaceText(4);
            // The cut must come before the reversal: Ps2000InNaturalOrder turns back exactly the
            // first 22 characters.
            x = LeftText(x, 22);
        }
        // Merchant 1 keeps the text reversed; every settlement detail reads it
        // back through Ps2000InNaturalOrder.
        if (c.merchant == 1) x = Text(x.rbegin(), x.rend());
        ProcStore(x, Result3);
    }
    // Codes v and s return 18 characters, the approval code followed by the twelve at 55-66. The
    // stored position is counted in the untouched reply: 45 in the common layout, 54 here because
    // of the 3 leading and 6 inserted characters.
    if (CodeVs(c)) {
        a = 54;
        w += MidText(r, 55, 12);
    } else if (c.code == kCodeBigV) {
        a = 45;
    }
    if (a != 0) ProcStoreNum(a, AVSPositionStore);
    c.result = w;
}

// Makes up a host reply for the training answer. ApprovalOp and ReplyTextOp read it like a real
// one, so a position changed here must be changed there as well.
void ReplySynthesisOp(VCall& c) {
    const Text answer = ProcFetch(AnswerText);
    const int32_t ok = ProcFetchNum(AuthOK);
    Text now;
    // Debug mode 11 uses a fixed text in place of the current date and time, which makes the
    // generated reply repeatable.
    const Text t = ProcFetchNum(DebugMode) == 11 ? Text("123456999999")
                                                 : DateDigits("~") + CompactTime(now);
    const Text seq = ProcFetch(SequenceNumber);
    Text w;
    int32_t a = 45;
    if (c.status != 0) {
        if ((c.code == kCodeBigS || c.code == kCodeS) && ok != 0)
            w = MessageText(MsgApprovedWord) + " " + answer;
        else if (c.code == kCodeBigV)
            w = "GB00" + ProcFetch(SettleBatchRef) + " ACCEPTED";
        else if (c.code == kCodeV)
            w = "K1.ZR" + RepeatChar(29, '0') + "GB00" + ProcFetch(SettleBatchRef);
    } else {
        // The common 45-character layout: sequence digits at 11-14, response code at 15, approval
        // code at 17-22, date at 23-28, text from 29 and the address-verification character at 45.
        w = SpaceText(45);
        if (TextLength(seq) > 6) hostrec::PlaceAt(w, 2, LeftText(seq, 8), 8);
        hostrec::PlaceAt(w, 10, "E");
        hostrec::PlaceAt(w, 11, hostrec::LeftIn(RightText(seq, 4), 4));
        hostrec::PlaceAt(w, 15, ok != 0 ? "00" : "99");
        hostrec::PlaceAt(w, 17, ok != 0 ? hostrec::LeftIn(answer, 6) : SpaceText(6));
        hostrec::PlaceAt(w, 23, LeftText(t, 6));
        hostrec::PlaceAt(w, 29, hostrec::LeftIn(answer, 16));
        hostrec::PlaceAt(w, 45, "0");
    }
    if (ok != 0) {
        if (c.type < TxnKind::GAGroup)
            hostrec::PlaceAt(w, 29, MessageText(MsgApprovedWord) + " " + MidText(w, 17, 6), 15);
        // Positions are still those of the common layout here. For codes v and s this character
        // moves to 13 in the next step, so the order of the two matters.
        if (ProcFetch(RequestText) == "C3") hostrec::PlaceAt(w, 10, "9");
    }
    if (CodeVs(c) && c.status == 0) {
        // Rebuilds the layout for codes v and s: three characters in front, six time digits after
        // position 28, then twelve date and time digits and a "0" at the end. The approval code
        // moves from 17 to 20, the text from 29 to 38, the last character from 45 to 54.
        w = "L0." + LeftText(w, 28) + RightText(t, 6) + MidTextFrom(w, 29) + t + "0";
        // Header positions 22-29 replace the sequence digits at 5-12; without them ApprovalOp
        // would not take the reply as the answer to this request.
        hostrec::PlaceAt(w, 5, MidText(c.header, 22, 8), 8);
        a = 54;
        // The debit data is appended from position 68 on, the part ReplyTextOp reads as position
        // 46 of its shortened text.
        if (c.paymentKind == Payment::Debit) {
            hostrec::PlaceAt(w, 1, "U");
            w += MidText(c.header, 3, 6) + RepeatChar(8, '0') + RepeatChar(6, '0') + "G" +
                 LeftText(t, 4);
        } else if (c.paymentKind == Payment::Check) {
            hostrec::PlaceAt(w, 4, "A");
        }
    }
    // The reply is the host's whole message: the answer generator puts
    // nothing in front of it (with the generated code in front the reply
    // operations read the code at the wrong place and refuse what the engine
    // approved), and it takes the address-verification position from the
    // slot it reads that from.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    ProcStoreNum(a, AVSPositionStore);
    c.result = w;
}

// Called twice for a debit on code v. The first call saves the context and the reply and builds
// the follow-up record; the second closes the follow-up and restores the authorization result.
// FollowUpAfterAnswer has to come between them, since it puts the saved reply back only while the
// state is 1.
void FollowUpOp(VCall& c) {
    if (c.code != kCodeV || c.paymentKind != Payment::Debit) return;
    if (gFollowUp.state == 0) {
        Text tag = "AZ";
        int32_t mode = 0;
        SaveRequestContext(tag, mode);
        gFollowUp.state = 1;
        gFollowUp.savedAuthorizeOk = ProcFetchNum(AuthorizeOKStore);
        gFollowUp.savedResponse = c.reply;
        Text head = LeftText(c.header, 9);
        SetCharAt(head, 1, 'V');
        // Nine header characters, the first turned into "V", and then the first 14 of the reply's
        // last 23, for 23 in all.
        const Text text = LeftText(head + RightText(gFollowUp.savedResponse, 23), 23);
        // The record is framed here already, which is why FrameOp leaves it alone while the state
        // is 1.
        c.record = FrameBlock(text, kEtx);
        c.result = "^";
    } else {
        gFollowUp.state = 0;
        ProcStoreNum(gFollowUp.savedAuthorizeOk, AuthorizeOKStore);
    }
}

// Puts the control characters round the record. The request header goes in front only outside
// settlement (flag 0); within it, codes S and s get the low byte of MessageBody instead.
void FrameOp(VCall& c) {
    const bool blockCodes = c.settleCode == kCodeBigS || c.settleCode == kCodeS;
    Text lead;
    if (c.settleFlag != 0 && blockCodes)
        lead = Text(1, static_cast<char>(ProcFetchNum(MessageBody) & 0xFF));
    const bool etbCode = c.settleCode == kCode3 || c.settleCode == kCodeBigV ||
                         c.settleCode == 'm' || c.settleCode == kCodeV || c.settleCode == 'y';
    // ETB ends a block that others follow, ETX the last one. Settlement flag 2 therefore gets ETX
    // even for the codes that send blocks.
    const char end = c.settleFlag != 0 && c.settleFlag != 2 && etbCode ? kEtb : kEtx;
    if (!(c.code == kCodeV && c.paymentKind == Payment::Debit && gFollowUp.state == 1)) {
        Text text = lead + c.record;
        if (c.settleFlag == 0) text = c.header + text;
        c.record = FrameBlock(text, end);
    }
    c.result = "-0";
}

// Operations that need a few lines each. Where an operation has no case for the current code, the
// result stays empty and Proc76 stores it that way.
void SmallOp(VCall& c) {
    switch (c.op) {
        case ModuleOp::CounterLayout:
            if (c.code == kCode3) {
                c.result = NumToText(6);
            } else if (c.code == kCodeBigV) {
                c.result = NumToText(5);
                ProcStoreNum(1, Result6);
            } else if (c.code == kCodeV) {
                c.result = NumToText(39);
                ProcStoreNum(1, Result6);
            } else {
                c.result = NumToText(0);
            }
            break;
        case ModuleOp::StatusConversion:
            if (c.code == kCodeK && (c.type == TxnKind::VoidOrForce || LeftText(ProcFetch(TxnStatus), 1) == "V"))
                c.result = "1";
            break;
        case ModuleOp::BatchOperation:
            if (c.code == kCodeBigS) c.result = "249";
            break;
        case ModuleOp::ReversalDecision:
            if (c.code == kCodeK &&
                (c.type == TxnKind::VoidOrForce || c.reply.empty() ||
                 (MidText(c.reply, 2, 2) == "A0" && MidText(c.reply, 12, 1) == "B")))
                c.result = "~";
            break;
        case ModuleOp::ExchangeStep25:
            // Steps 25 and 26 give the same twelve characters when the reply belongs to the
            // request: eight from the header and four sequence digits here, reply positions 5-12
            // and 14-17 there.
            c.result = MidText(c.header, 22, 8) + RightText(ProcFetch(SequenceNumber), 4);
            break;
        case ModuleOp::ExchangeStep26:
            c.result = MidText(c.reply, 5, 8) + MidText(c.reply, 14, 4);
            break;
        case ModuleOp::FollowUpAfterAnswer:
            // The follow-up's own answer has overwritten ResponseText; this brings back the debit
            // reply that later operations must read. The state stays 1 until FollowUpOp is called
            // again.
            if (gFollowUp.state == 1) {
                ProcStore(gFollowUp.savedResponse, ResponseText);
                gFollowUp.savedResponse.clear();
            }
            break;
        case ModuleOp::ExchangePreparation:
            // A transaction starts: no follow-up record of an earlier one that
            // broke off may frame or restore anything of this one.
            gFollowUp.state = 0;
            // Kept from the start of the transaction because ResponseHandling writes it to
            // TraceNumber for a void or force on code k.
            gFollowUp.savedSequence = ProcFetch(SequenceNumber);
            if (c.code == kCodeV) {
                if (c.merchant == 1 &&
                    (c.industry == Industry::Cruise || c.industry == Industry::Hotel || c.industry == Industry::AutoRental)) {
                    c.result = "1";
                    ProcStore("1", ResultStatus);
                }
                if (ProcFetchNum(HostCloseMode) >= 2 && c.settleFlag == 0 &&
                    ProcFetchNum(OfflineMode) != 0)
                    ProcStoreNum(1, CaptureJoinFlag);
            }
            break;
        case ModuleOp::SettlementStep:
            VisaSettlementStep(false);
            break;
        case ModuleOp::ResponseHandling:
            if (c.code == kCodeK && c.type == TxnKind::VoidOrForce && !gFollowUp.savedSequence.empty())
                ProcStore(gFollowUp.savedSequence, TraceNumber);
            c.result = ProcFetch(CardTypeCode) == "BE" ? "1" : "0";
            break;
        case ModuleOp::BatchFileLetter:
            if (c.code == kCodeV && c.merchant == 5 && ProcFetchNum(InstallCode1) == kCodeV)
                c.result = NumToText(67);
            else if (c.code == kCodeK && c.merchant == 7 && ProcFetchNum(InstallCode1) == kCodeK)
                c.result = NumToText(32);
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(0, SessionAckOnSyn);
            ProcStoreNum(-1, SessionStxIsNewAnswer);
            // The debit and its follow-up are separate exchanges with different session settings.
            // The state tells them apart, so FollowUpOp must have built the record before the
            // settings for its exchange are asked for.
            if (c.code == kCodeV && c.paymentKind == Payment::Debit) {
                if (gFollowUp.state == 0) {
                    ProcStoreNum(0, SessionEndDecision);
                    ProcStoreNum(0, SessionAckStyle);
                } else {
                    ProcStoreNum(-1, SessionEndDecision);
                    ProcStoreNum(1, SessionExpectReply);
                    ProcStoreNum(0, SessionAckStyle);
                }
            }
            break;
        case ModuleOp::ExchangePreparation44:
            if (c.code == kCodeS) {
                ProcStore("0", ResultStatus);
            } else if (c.code == kCodeBigV) {
                c.result = "0";
                ProcStore("0", ResultStatus);
            } else if (c.code == kCodeV && c.industry == Industry::MailOrder && c.type == TxnKind::Completion) {
                // Overwrites positions 26-29, the start of the date in a code v reply, with the
                // first four digits of the current date. It goes straight to the slot, as Proc76
                // does not store the reply.
                Text r = c.reply;
                hostrec::PlaceAt(r, 26, LeftText(DateDigits(ProcFetch(CurrentDate)), 4), 4);
                ProcStore(r, ResponseText);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Hands out the live state, not a copy: what a caller changes here changes the framing and session
// settings of the running transaction.
FollowUp& KeptFollowUp() { return gFollowUp; }

// Debit stays here whatever the header says, and credit never does. Other kinds are decided by the
// first header letter, and an empty header keeps them here.
bool ModuleVKeepsTheCall(const std::string& header, int32_t paymentKind) {
    const Text first = LeftText(header, 1);
    return paymentKind == Payment::Debit || (paymentKind != Payment::Credit && first != "D" && first != "T" && first != "C");
}

// Undoes the reversal ReplyTextOp makes for merchant 1. It repeats the routing test on the current
// header and payment kind, so those slots must still describe the transaction the text came from.
// Seventeen zeros from position 2 on mark a text already in natural order.
std::string Ps2000InNaturalOrder(const std::string& ps, int32_t merchant) {
    // A text the credit side kept was never rearranged.
    if (merchant != 1 || !ModuleVKeepsTheCall(ProcFetch(MessageHeader), ProcFetchNum(PaymentType)) ||
        MidText(ps, 2, 17) == RepeatChar(17, '0'))
        return ps;
    // Only the first 22 characters were reversed; anything appended after them is kept as it
    // stands.
    const Text kept = LeftText(ps, 22);
    return Text(kept.rbegin(), kept.rend()) + MidTextFrom(ps, 23);
}

}  // namespace visa

// The record format follows the settlement processor code, which can differ from the processor
// code the call came in on. A code not named here writes nothing.
void VisaSettlementRecords() {
    using namespace visa;
    const int32_t settleCode = ProcFetchNum(SettleProcessorCode);
    if (settleCode == kCodeV)
        VisaBatchRecords();
    else if (settleCode == kCodeS || settleCode == kCodeBigS)
        VisaSettleBlocks();
    else if (settleCode == kCode3 || settleCode == kCodeBigV || settleCode == kCodeK ||
             settleCode == kCodeM)
        VisaSettle51();
}

// Empties the stored reply between settlement steps, except under settlement flag 2. The parameter
// narrows code k alone, to approved replies; codes S and s always need a reply that begins
// "APPROVING".
void VisaSettlementStep(bool onlyApproving) {
    using namespace visa;
    if (ProcFetchNum(SettleFlag) == 2) return;
    const int32_t code = ProcFetchNum(ProcessorCode);
    if ((code == kCodeK && (!onlyApproving || ProcFetchNum(AuthOK) != 0)) ||
        ((code == kCodeBigS || code == kCodeS) && LeftText(ProcFetch(ResponseText), 9) == "APPROVING"))
        ProcStore(std::string(), ResponseText);
}

// Entry of the module, also called by the entries of the codes that share it. It reads the slots,
// runs one operation and stores the outcome; the credit records, settlement records and request
// build return early and store their own results.
void Proc76() {
    using namespace visa;
    // Comes before the routing so that a refusal also stops credit calls, which would otherwise
    // leave for VisaAuthRecords below.
    if (ProcFetchNum(OpCode) == ModuleOp::LocalDecision && ProcFetchNum(SettleFlag) == 0) {
        const Text refusal = BlockSettlementRefusal();
        if (!refusal.empty()) {
            ProcStore(refusal, ResultText);
            return;
        }
    }
    const Text header = ProcFetch(MessageHeader);
    const int32_t kind = ProcFetchNum(PaymentType);
    if (!ModuleVKeepsTheCall(header, kind)) {
        VisaAuthRecords();
        return;
    }
    VCall c;
    c.op = ProcFetchNum(OpCode);
    if (c.op == ModuleOp::SettlementStart || c.op == ModuleOp::SettlementRecord || c.op == ModuleOp::SettlementBlockEnd) {
        VisaSettlementRecords();
        return;
    }
    c.code = ProcFetchNum(ProcessorCode);
    c.settleCode = ProcFetchNum(SettleProcessorCode);
    c.paymentKind = kind;
    c.merchant = ProcFetchNum(MerchantIndex);
    c.type = ProcFetchNum(TxnType);
    c.industry = ProcFetchNum(IndustryClass);
    c.settleFlag = ProcFetchNum(SettleFlag);
    c.status = ProcFetchNum(StatusCommand);
    c.header = header;
    c.reply = ProcFetch(ResponseText);
    c.record = ProcFetch(HostRecord);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            ModuleVRequestField();
            return;  // the request build stores its own results
        case ModuleOp::ApprovalCheck:
            ApprovalOp(c);
            break;
        case ModuleOp::AnswerText:
            ReplyTextOp(c);
            break;
        case ModuleOp::TrainingAnswer:
            ReplySynthesisOp(c);
            break;
        case ModuleOp::NextMessageBody:
            FollowUpOp(c);
            break;
        case ModuleOp::FramingChoice:
            FrameOp(c);
            break;
        default:
            SmallOp(c);
            break;
    }
    // Stored even when empty, so that no result of an earlier operation is left in the slot. The
    // record goes back unchanged unless FollowUpOp or FrameOp rebuilt it.
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
}

NVX_REGISTER_PROCESSOR('v', Proc76);

}  // namespace nvx
