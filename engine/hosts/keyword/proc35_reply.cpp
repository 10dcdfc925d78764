// Module "M": the answer read (approval code, reference value, address
// letter, PS2000 part), the approval decision by the status words, the
// answer shown to the clerk and the small questions other programs ask.
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/keyword/proc35.h"
#include "setup/setup.h"

namespace nvx {
namespace keyword {
namespace {

constexpr int32_t kCodeM = 'M';
constexpr int32_t kCodeB = 'B';
constexpr int32_t kCodeSmallM = 'm';
constexpr int32_t MsgValidationMarker = 624;
constexpr int32_t MsgPs2000Marker = 654;
constexpr int32_t MsgReferenceMarker = 695;
constexpr int32_t MsgApproved = 35;
constexpr int32_t MsgSale = 422;
constexpr int32_t MsgApprovalShort = 617;
constexpr int32_t MsgNotApproved = 627;
constexpr int32_t MsgAuthorization = 628;
constexpr int32_t MsgCaptured = 682;
constexpr int32_t MsgAuthFollows = 723;

// The host's status words; an answer approves when its first three
// characters are one of them (a two-letter word followed by a blank).
const char* const kStatusWords[] = {"CLS", "APP", "CAP", "OK", "DEB", "OPN", "PND", "GOK"};

std::string Marker(int32_t message) { return MessageText(message); }

// The PS2000 part of an approval: its first three characters, the 15 behind
// its ">" and the validation code (four places).
void Ps2000Part(const std::string& reply) {
    const std::string marker = Marker(MsgPs2000Marker);
    if (marker.empty()) return;
    const int32_t p = FindText(reply, marker);
    if (p == 0) return;
    const std::string v = TrimRightText(MidTextFrom(reply, p + 4));
    const int32_t g = FindText(v, ">");
    if (CharCodeAt(v, 1) <= 32 || g == 0) return;
    int32_t k = 0;
    const std::string valc = Marker(MsgValidationMarker);
    if (!valc.empty()) k = FindText(v, valc);
    if (k == 0) k = FindText(v, "VALC=");
    if (k == 0) return;
    ProcStore(LeftText(v, 3) + MidText(v, g + 1, 15) + LeftText(MidText(v, k + 5, 4) + SpaceText(4), 4), Result3);
}

// The reference behind its marker: the eight characters after the blanks
// that may follow the marker. A host writes "REFNUM= 12345678", as the
// module's own simulated answer does; read from the marker on, the blank
// would become the reference's first character and its last digit would be
// lost, and a follow-up naming the sale by its reference would never find
// it. An answer that ends early gives what it has.
std::string ReferenceValue(const std::string& reply, int32_t from) {
    while (from <= TextLength(reply) && MidText(reply, from, 1) == " ") ++from;
    return MidText(reply, from, 8);
}

// The answer's status: its first three characters after leading blanks,
// without a trailing blank ("CAPTURED" gives "CAP", "OK 12" gives "OK").
std::string StatusKey(const std::string& reply) {
    return TrimRightText(LeftText(TrimLeftText(reply), 3));
}

}  // namespace

void ParseKeywordReply(std::string& result) {
    const std::string r = TrimLeftText(ProcFetch(ResponseText));
    const std::string refMarker = Marker(MsgReferenceMarker);
    const int32_t p695 = refMarker.empty() ? 0 : FindText(r, refMarker);
    const std::string request = ProcFetch(RequestText);
    const std::string c = LeftText(request, 2);
    if (c == "Db") {
        result = MidText(r, 17, 16);
        return;
    }
    if (ProcFetchNum(AuthorizeOKStore) == 0 || !(c < "Ca" || c > "Cz") || c == "Dt") {
        result = r;
        return;
    }
    std::string x = p695 != 0 ? ReferenceValue(r, p695 + 7) : std::string();
    const int32_t q = FindText(r, "AVS R");
    if (q > 0) {
        const std::string y = MidTextFrom(r, q + 5);
        const int32_t blank = FindText(y, " ");
        if (blank > 0) x += LeftText(TrimLeftText(MidTextFrom(y, blank)), 1);
    }
    int32_t s = FindText(r, " ") + 1;
    if (s > 12) s = 8;
    std::string a = TrimRightText(LeftText(TrimLeftText(MidTextFrom(r, s)), 6));
    if (TextLength(a) == 5 && ProcFetchNum(ProcessorCode) == kCodeSmallM) a += "0";
    a = TextLength(a) >= 6 ? RightText(a, 6) : SpaceText(6 - TextLength(a)) + a;
    result = a + x;
    std::string list = "APVApv";
    const int32_t field = FindTagValue(list);
    if (field >= 0) {
        const std::string typed = TrimLeftText(GetField(field));
        if (!typed.empty()) SetMidText(result, 1, 6, LeftText(typed + SpaceText(6), 6));
    }
    Ps2000Part(r);
}

void ApprovalOp() {
    ModuleState& m = Module();
    std::string list = "CVV";
    const int32_t field = FindTagValue(list);
    const bool status = ProcFetchNum(StatusCommand) != 0;
    if (field >= 0 && !status && !GetField(field).empty()) PutField("****", field);
    const std::string word = StatusKey(ProcFetch(ResponseText));
    bool approved = false;
    for (const char* w : kStatusWords)
        if (word == w) approved = true;
    if (ProcFetchNum(LinkMode) == LinkKind::Dial && ProcFetch(RequestText) > "CZ" && !status) approved = true;
    m.counter = approved ? -1 : 0;
    if (!approved) ProcStoreNum(MsgNotApproved, ResultStatus);
    // The module decides alone: the engine's search for approval words
    // anywhere in the answer would approve "DECLINED, CALL APP CENTER".
    ProcStore("~", ApprovalList);
    m.work = NumToText(m.counter);
}

void BankMessageOp() {
    ModuleState& m = Module();
    ParseKeywordReply(m.work);
    const std::string reply = ProcFetch(ResponseText);
    WriteLog("Response:" + reply);
    const int32_t q = FindText(reply, "AVS R");
    if (q > 0) {
        const int32_t blank = FindTextFrom(q + 5, reply, " ");
        if (blank > 0) {
            for (int32_t i = blank; i <= TextLength(reply); ++i) {
                if (MidText(reply, i, 1) != " ") {
                    ProcStoreNum(i, AVSPositionStore);
                    break;
                }
            }
        }
    }
    WriteLog("To Gui:" + m.work);
}

void ResponseOp() {
    ModuleState& m = Module();
    m.answerMadeHere = true;
    if (ProcFetchNum(AuthAnswerSwitch) == 0) return;
    const std::string answer = ProcFetch(AnswerText);
    m.work = answer;
    // The simulated answer is the host's whole reply: the answer generator's
    // code in front of it would stand where the status word is read, and the
    // engine's own approval (a return the terminal approves) would be
    // refused by its digits.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    if (ProcFetchNum(AuthOK) == 0) return;
    const int32_t type = ProcFetchNum(TxnType);
    if (type == TxnKind::C7Group) {
        m.work = MessageText(MsgApproved) + " " + answer;
        if (ProcFetchNum(AvsPostalField) != -1) {
            m.work += "  AVS=X    CV2=M ";
            ProcStoreNum(TextLength(m.work), AVSPositionStore);
        }
        return;
    }
    const std::string amount = GetField(ProcFetchNum(AmountField));
    const int32_t pad = TextLength(amount) < 11 ? 11 - TextLength(amount) : 0;
    std::string t = MessageText(MsgApprovalShort) + " " + answer + " >" + MessageText(MsgSale) + SpaceText(pad) +
                    amount + ">" + MessageText(MsgReferenceMarker) + " 99" + answer + ">BAL         0.00";
    const int32_t over = type == TxnKind::VoidOrForce  ? MsgAuthFollows
                         : type == TxnKind::Completion ? MsgAuthorization
                                                       : 0;
    if (over != 0) {
        const std::string start = LeftText(MessageText(over), 14);
        const int32_t room = TextLength(t) - 8;
        if (room > 0) SetMidText(t, 9, std::min(room, TextLength(start)), start);
    }
    m.work = t;
}

void SmallOp(int32_t op) {
    ModuleState& m = Module();
    const int32_t code = ProcFetchNum(ProcessorCode);
    const std::string request = ProcFetch(RequestText);
    const bool swiped = ProcFetchNum(CardParseResult) != 0;
    const bool track1 = ProcFetchNum(Track1Present) != 0;
    switch (op) {
        case ModuleOp::CounterLayout: {
            int32_t number = 0;
            if (code == kCodeM) {
                number = 1;
                ProcStoreNum(4, ResultStatus);
            } else if (code == kCodeSmallM) {
                number = 6;
            }
            m.counter = number;
            if (number != 0) {
                m.work = NumToText(number);
                ProcStore("100", AVSPositionStore);
            }
            return;
        }
        case ModuleOp::StatusConversion: {
            const std::string reply = ProcFetch(ResponseText);
            if (reply != MessageText(MsgCaptured) && (code == kCodeM || code == kCodeB) &&
                FindText("C1xC3xCAxCTx", request) > 0 && !request.empty() && LeftText(reply, 6) != "CAPTUR")
                m.work = "-1";
            return;
        }
        case ModuleOp::FramingChoice: {
            const std::string body = ProcFetch(MessageBody);
            const int32_t industry = ProcFetchNum(IndustryClass);
            const int32_t entry = swiped ? (track1 ? 2 : 1) : 0;
            int32_t byte;
            if (ProcFetchNum(SettleFlag) != 0) byte = 48;
            else if (TrimLeftText(body).empty()) byte = entry;
            else if (LeftText(body, 1) == "8") byte = 48;
            else if (ProcFetchNum(LinkMode) == LinkKind::Debit) byte = request == "Dt" ? 40 : 53;
            else if (body == "01" || body == "03" ||
                     (industry == Industry::Restaurant && ProcFetch(CardTypeCode) == "AX" && !request.empty() &&
                      FindText("C1 CT C5 ", request) > 0))
                byte = entry;
            else if (body == "48") byte = 44;
            else if (LeftText(body, 1) == "2" || LeftText(body, 1) == "4") byte = 40;
            else if (swiped) byte = track1 ? 38 : 37;
            else byte = 36;
            m.work = std::string(1, static_cast<char>(byte));
            return;
        }
        case ModuleOp::RetryRequest:
            if (ProcFetchNum(KeepLineOpenFlag) == 0 && FindText(ProcFetch(ResponseText), "DUPLICATE") > 0)
                m.work = "~";
            return;
        case ModuleOp::BatchFileLetter:
            m.counter = code;
            if (ProcFetchNum(MerchantIndex) == 5 && ProcFetchNum(InstallCode1) == code &&
                KeyedText(4, 5) == KeyedText(4, 4))
                m.work = NumToText(67);
            return;
        case ModuleOp::LinkParameters:
            if (code == kCodeB) ProcStoreNum(4, SessionNakLimit);
            return;
        case ModuleOp::ExchangePreparation44:
            if (ProcFetchNum(MerchantIndex) == 1) {
                const int32_t industry = ProcFetchNum(IndustryClass);
                if (industry == Industry::Cruise || industry == Industry::Hotel ||
                    industry == Industry::AutoRental) {
                    m.work = "1";
                    ProcStore("1", ResultStatus);
                }
            }
            return;
        default:
            return;
    }
}

}  // namespace keyword
}  // namespace nvx
