// Module "M": its entry, its operation table and the request record built
// field by field (the amount block is in proc35_amount.cpp).
#include "hosts/keyword/proc35.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {
namespace keyword {
namespace {

// Proc35 serves one operation per call: it loads the request record into the module state, runs
// the operation named by the code, then stores the result text and the record back. A request
// grows over several calls to BuildRequestField, where the field index selects the opening step
// (-1), the closing step (-2) or a single field. The opening step settles the MessageBody that the
// amount block later branches on. Field steps hand back text and perhaps a changed index; the
// closing step also appends to the record itself.
const std::string kFs(1, '\x1c');

ModuleState gModule;
void ResetKeywordModule() { gModule = ModuleState(); }

std::string Fs(int32_t n) { return std::string(static_cast<size_t>(n), '\x1c'); }

// Looks for a digit from 1 to 9 instead of converting, so separators and length do not matter:
// "0.00" and an empty text give false.
bool NonZeroAmount(const std::string& amount) {
    for (char c : amount)
        if (c >= '1' && c <= '9') return true;
    return false;
}

void StartCall(std::string& text) {
    ModuleState& m = Module();
    m.followUpSent = false;
    m.answerMadeHere = false;
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const std::string request = ProcFetch(RequestText);
    std::string body = ProcFetch(MessageBody);
    if (merchant == 3 && (industry == Industry::Restaurant || industry == Industry::Cruise ||
                          industry == Industry::Hotel)) {
        // Zero means no code applies: MessageBody keeps its value and text stays as it came. A
        // "C1" request gives 11 for a restaurant and 1 for a hotel or cruise.
        int32_t chosen = 0;
        if ((request == "C5" || request == "CT") && industry == Industry::Restaurant) chosen = 61;
        else if (request == "C1") chosen = industry == Industry::Restaurant ? 11 : 1;
        else if (request == "C3" && (industry == Industry::Cruise || industry == Industry::Hotel)) chosen = 3;
        m.counter = chosen;
        if (chosen != 0) {
            body = FormatSignedNum(chosen, 2);
            text = body;
        }
    } else if (ProcFetchNum(LinkMode) == LinkKind::Debit && ProcFetchNum(AmountField) != -1 &&
               !ProcFetch(CashbackAmount).empty()) {
        body = NonZeroAmount(GetFieldAmount(ProcFetchNum(AmountField))) ? "91" : "92";
    }
    ProcStore(body, MessageBody);
}

// The verification value of a keyed card with its indicator; the trace
// masker receives the place of a value sent.
void CardVerificationBlock(std::string& w) {
    const std::string v = UpperText(TrimLeftText(TrimRightText(TagValueOrDefault("CVV", ""))));
    std::string indicator = "1", value;
    // The words "BBBB", "IIII" and "NNNN" have four characters, so they must be tested before the
    // length test would take them for a value. Three characters get a leading blank; any other
    // length sends an empty indicator and no value.
    if (v.empty() || v == "BBBB") indicator = "0";
    else if (v == "IIII") indicator = "2";
    else if (v == "NNNN") indicator = "9";
    else if (v.size() == 4) value = v;
    else if (v.size() == 3) value = " " + v;
    else indicator.clear();
    w += indicator + kFs + "1" + kFs + value;
    if (value.empty()) return;
    // The framed message is STX, header, status byte, the record so far, the
    // FS the exchange puts before this text, then this text: the value's
    // first character stands there, the value ends this text.
    const int32_t at = 1 + TextLength(ProcFetch(MessageHeader)) + 1 + TextLength(Module().record) + 1 +
                       TextLength(w) - static_cast<int32_t>(v.size()) + 1;
    // With a header of 10, a record of 50 and a w of 12 ending in a three-character value, the sum
    // is 1+10+1+50+1+12-3+1 = 73, stored as "73:3". Subtracting the length of v, not of value,
    // keeps the padding blank out.
    ProcStore(TrimLeftText(NumToText(at)) + (v.size() == 3 ? ":3" : ":4"), CVV2Value);
}

void EndCall(std::string& w) {
    ModuleState& m = Module();
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const bool avs = ProcFetchNum(AvsRequested) != 0;
    const std::string request = ProcFetch(RequestText);
    if (type == TxnKind::Sale || type == TxnKind::C7Group) {
        if (!avs && type == TxnKind::C7Group) w += Fs(2);
        // Each of the three branches adds four separators for the verification elements, filled or
        // not, so what follows keeps its place; in the middle branch CardVerificationBlock brings
        // two of them. The extra ones for address verification depend on the merchant index.
        if (ProcFetchNum(CardParseResult) != 0) {
            if (avs) w += Fs(merchant == 3 ? 2 : 1);
            w += Fs(4);
        } else if (merchant == 0 || merchant == 3) {
            if (avs) w += Fs(merchant == 3 ? 2 : 1);
            if (industry == Industry::Retail && merchant == 0) w += "0";
            w += kFs;
            CardVerificationBlock(w);
            w += kFs;
        } else {
            if (avs) w += Fs(merchant == 1 ? 1 : 2);
            w += Fs(3) + kFs;
        }
        if (industry == Industry::MailOrder) {
            const std::string t = LeftText(TrimLeftText(TrimRightText(ProcFetch(AddendumSetupText))), 2);
            w += t.empty() ? "01" : t;
        }
    }
    const int32_t link = ProcFetchNum(LinkMode);
    const int32_t count = ProcFetchNum(FieldCount);
    if (link == LinkKind::Debit) {
        // These parts go to the record, not to w: "Db" gets both of them, "Dt" neither, other
        // requests just the date and time part.
        if (request == "Db") m.record += GetField(count + 3) + kFs + kFs;
        if (request != "Dt") {
            std::string now;
            m.record += kFs + DateWithSlash("~") + kFs + CompactTime(now) + Fs(5) + GetField(count + 4) + kFs;
        }
    }
    if (link == LinkKind::Dial && RightText(m.record, 1) != kFs && type != TxnKind::Sale &&
        type != TxnKind::Return && type != TxnKind::VoidOrForce && type != TxnKind::Completion &&
        ProcFetchNum(ApprovalCodeField) == -1 && !avs)
        m.record += kFs;
}

void FieldCall(std::string& text, int32_t& index) {
    const int32_t kind = ProcFetchNum(FieldKind);
    const bool swiped = ProcFetchNum(CardParseResult) != 0;
    const bool marked = ProcFetchNum(NoDecline9Switch) != 0;
    switch (kind) {
        case 1:
            if (marked) text = "F" + text;
            return;
        case 2:
            if (marked && swiped) text = "F" + text;
            return;
        case 3:
            AmountBlock(text, index);
            return;
        case 5:
        case 8:
            ProcStoreNum(-1, ResultStatus);
            return;
        case 6:
        case 7: {
            const int32_t width = NumGrid(0, index, 1);
            Module().counter = width;
            // Padding before cutting gives exactly width places: with a width of 5, "123" gains
            // two blanks and "1234567" becomes "12345".
            text = LeftText(text + SpaceText(width), width);
            if (ProcFetchNum(TxnType) != TxnKind::C7Group) {
                ProcStoreNum(-1, ResultStatus);
                return;
            }
            const bool plain = ProcFetchNum(MerchantIndex) > 1 || ProcFetchNum(AvsRequested) == 0;
            if (kind == 6 && ProcFetchNum(AvsStreetField) == index + 1 && plain) {
                text.clear();
                ++index;
            } else if (kind == 7 && plain) {
                text.clear();
            }
            return;
        }
        case 99: {
            const std::string tag = ProcFetch(FieldTableText);
            if (tag == "CVV" || tag == "FSS") {
                // The value travels in the closing part of the record.
                text.clear();
                ProcStoreNum(-1, ResultStatus);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

ModuleState& Module() { return gModule; }

std::string KeywordValue(const std::string& text, const std::string& keyword, int32_t n) {
    const int32_t p = FindText(text, keyword);
    // Positions count from 1, and 0 means not found. In "APPROVED IND=Y" the keyword stands at 10
    // and is 4 long, so reading starts at 14.
    return p > 0 ? MidText(text, p + TextLength(keyword), n) : std::string();
}

void BuildRequestField() {
    std::string text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    // The negative indexes must be caught first, since FieldCall uses the index to look up a width
    // and compare field numbers. Of the three steps, only FieldCall can change it.
    if (index == -1) StartCall(text);
    else if (index == -2) EndCall(text);
    else FieldCall(text, index);
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

NVX_REGISTER_RESET(ResetKeywordModule);

}  // namespace keyword

void Proc35() {
    using namespace keyword;
    ModuleState& m = Module();
    // The operations work on Module().record, not on the slot: CardVerificationBlock measures it
    // and V9Code changes a character in it. It has to be loaded before the dispatch and stored
    // after it.
    m.record = ProcFetch(HostRecord);
    const int32_t op = ProcFetchNum(OpCode);
    switch (op) {
        case ModuleOp::BuildHostMessage: BuildRequestField(); break;
        case ModuleOp::ApprovalCheck: ApprovalOp(); break;
        case ModuleOp::AnswerText: BankMessageOp(); break;
        case ModuleOp::TrainingAnswer: ResponseOp(); break;
        case ModuleOp::SettlementStart: SettlementHeaderOp(); break;
        case ModuleOp::NextMessageBody: BalanceFollowUpOp(); break;
        case ModuleOp::SettlementBlockEnd: ClosingRecordOp(); break;
        case ModuleOp::CounterLayout:
        case ModuleOp::StatusConversion:
        case ModuleOp::FramingChoice:
        case ModuleOp::RetryRequest:
        case ModuleOp::BatchFileLetter:
        case ModuleOp::LinkParameters:
        case ModuleOp::ExchangePreparation44: SmallOp(op); break;
        default: break;
    }
    ProcStore(m.work, ResultText);
    ProcStore(m.record, HostRecord);
    // Cleared once stored, so a later operation that sets no result does not repeat this one. The
    // counter and the follow-up flags are kept.
    m.work.clear();
}

NVX_REGISTER_PROCESSOR('M', Proc35);

}  // namespace nvx
