// Processor module "R": the Norwest host. On dial and serial links the
// request is one run of fixed fields without separators, the reply carries a
// two-character code at positions 3-4, and the settlement is one "R1" record
// of the batch total. The totals inquiry "Ci" is answered in several parts
// that the module collects and shows. On the TCP link the host takes
// FS-separated fields and answers in words.
#include <vector>

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/char_mode.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace {

constexpr int32_t MsgNorwestApprovalWord = 692;  // looked for in a TCP reply
constexpr int32_t MsgNorwestAuthorizedWord = 598;
constexpr int32_t MsgNorwestPressKey = 73;
// The reply code of an approved ordinary request.
constexpr const char* kNorwestApproved = "A1";

// How much of a "Ci" answer the terminal collects: a host that keeps
// sending parts past these bounds gets the inquiry refused, not the memory.
constexpr int32_t kNorwestMaxInquiryParts = 40;
constexpr int32_t kNorwestMaxInquiryLength = 8000;

const char kNorwestEsc = '\x1b';

// The fixed-place amount fields of R's messages.
constexpr hostrec::AmountField kNorwestRequestAmount{"R", "request amount block", "amount", 7};
constexpr hostrec::AmountField kNorwestSettleTotal{"R", "R1 settlement record", "batch total", 9};

struct NorwestState {
    int32_t flag = 0;
    int32_t row = 3;
    int32_t parts = 0;
    void reset() { *this = NorwestState{}; }
};
NorwestState gNorwest;
void ResetNorwest() { gNorwest.reset(); }
NVX_REGISTER_RESET(ResetNorwest);

struct NorwestCall {
    int32_t op = 0;
    bool tcp = false;
    int32_t type = 0;
    std::string code;
    std::string record;
    std::string reply;
    bool special = false;
    std::string result;
};

bool NorwestCodeChar(int32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void NorwestRequestField(NorwestCall& c) {
    Text text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) hostrec::StartRequestWidths();
    if (c.tcp) {
        if (index == -1)
            ProcStoreNum(-1, ResultStatus);
        else if (kind == 3)
            text = FormatAmountText2(text);
        else if (ProcFetch(FieldTableText) == "CH2")
            ProcStore(std::string(), HostRecordTail);
    } else {
        ProcStore(std::string(), HostRecordTail);
        if (index == -1) {
            ProcStore(std::string(), HeaderTail);
        } else if (c.code == "Ci" || c.code == "Cr") {
            text = " " + RepeatChar(12, '0');
            if (c.code == "Ci") {
                ProcStoreNum(-1, KeepLineOpenFlag);
                ProcStoreNum(0, LastOnLineFlag);
            }
        } else if (kind == 1) {
            text = GetField(index);
            ++index;
        } else if (kind == 3) {
            // An amount wider than its field refuses the request
            // (`LocalDecision`) rather than go out cut.
            text = FormatSignedAmount(TagValueOrDefault("PRP", "0"), 2) +
                   FormatSignedAmount(TagValueOrDefault("APV", "0"), 6) +
                   FormatSignedAmount(GetField(1), 10) + TodayDate() +
                   hostrec::RequestAmountText(kNorwestRequestAmount, ProcFetch(TxnAmount));
            if (c.type == TxnKind::Completion)
                SetMidText(text, 3, 6, ProcFetch(StoredApprovalText));
            index = ProcFetchNum(FieldCount);
        }
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

// The reply code at positions 3-4. An ordinary request is approved by the
// host's approval code alone; "A0", a decline code ("N0", "D0") or any code
// the host does not approve with refuses, whatever text follows it. A reply
// too short to hold a code, or whose code is not two letters or digits, is
// no answer of the host's and never approves.
void NorwestApproval(NorwestCall& c) {
    if (c.tcp) {
        ProcStoreNum(MsgNorwestApprovalWord, ResultStatus);
        ProcStoreNum(MsgNorwestAuthorizedWord, Result3);
        return;
    }
    const Text rc = MidText(c.reply, 3, 2);
    const bool wellFormed = TextLength(c.reply) >= 4 && NorwestCodeChar(CharCodeAt(rc, 1)) &&
                            NorwestCodeChar(CharCodeAt(rc, 2));
    int32_t flag = 0;
    if (ProcFetchNum(StatusCommand) != 0)
        flag = rc == "D1" ? -1 : 0;
    else if (c.special)
        flag = rc == "E0" ? -1 : 0;
    else
        flag = wellFormed && rc == kNorwestApproved ? -1 : 0;
    gNorwest.flag = flag;
    c.result = NumToText(flag);
}

// The totals text in the pieces of one screen line each.
std::vector<Text> NorwestInquiryLines(const Text& reply) {
    std::vector<Text> lines;
    const Text text = MidTextFrom(reply, 18);
    for (int32_t at = 1; at <= TextLength(text); at += 40) lines.push_back(MidText(text, at, 40));
    return lines;
}

// The lines as the caller's answer text, one line each.
Text NorwestInquiryText(const Text& reply) {
    Text answer;
    for (const Text& line : NorwestInquiryLines(reply)) answer += TrimRightText(line) + "\r\n";
    return answer;
}

void NorwestResult(NorwestCall& c) {
    gNorwest.flag = ProcFetchNum(AuthOK);
    const bool approved = gNorwest.flag != 0;
    c.result = c.reply;
    // The terminal's own refusal is no host reply to be read at its places.
    if (hostrec::AnswersWideRequestRefusal(c.reply)) return;
    if (c.tcp) {
        if (!approved || TextLength(c.reply) <= 6) return;
        const Text t = TrimLeftText(c.reply);
        const int32_t p = FindText(t, " ");
        if (p >= 2 && p <= 12) {
            Text after = TrimLeftText(MidTextFrom(t, p + 1));
            const int32_t q = FindTextFrom(4, after, " ");
            if (q > 3) after = LeftText(after, q - 1);
            c.result = after;
        } else {
            c.result = RightText(t, 6);
        }
    } else if (c.special) {
        c.result = MidTextFrom(c.reply, 3);
    } else if (approved && c.code == "Ci") {
        // The totals are the inquiry's answer, whatever forms the caller's
        // answer from the reply: the lines the console would show.
        c.result = NorwestInquiryText(c.reply);
    } else if (approved) {
        c.result = MidText(c.reply, 21, 6) + TrimRightText(MidTextFrom(c.reply, 70));
    } else {
        c.result = MidText(c.reply, 5, 16);
    }
}

// The first line of the shipped totals answer.
Text NorwestCannedInquiry() {
    int32_t n = 0, failed = 0;
    OpenFileRetry(ProcFetch(ProgramDir) + "norwest.rsp", OpenRead, n, failed);
    if (failed != 0) return Text();
    gNorwest.flag = n;
    std::string line;
    int32_t mode = 1;
    ReadFromFileNo(n, line, mode);
    CloseFileNo(n);
    gNorwest.flag = 0;
    return line;
}

void NorwestTrainingReply(NorwestCall& c) {
    if (c.tcp) return;
    if (c.code == "Ci") {
        c.result = NorwestCannedInquiry();
    } else if (c.special) {
        Text first = LeftText(c.record, 17);
        Text second = MidText(c.record, 20, 20);
        c.result = c.code + "E0" + first + second + RepeatChar(16, '2') + "00" + RepeatChar(6, '4');
    } else {
        // The answer fills the sixteen places of the decline text, so that
        // the approval code lands at 21-26 where the reply is read.
        Text answer = LeftText(ProcFetch(AnswerText), 16);
        answer += SpaceText(16 - TextLength(answer));
        c.result = c.code + "A1" + answer + RepeatChar(6, '2');
    }
    // The reply is the host's whole message, read at its fixed places:
    // the answer generator puts nothing in front of it.
    c.result = hostrec::WholeTrainingReply(c.result);
}

void NorwestSettleRecord(NorwestCall& c) {
    Text amount = ProcFetch(BatchTotalAmount);
    Text sign = " ";
    if (AmountSign(amount) < 0) {
        sign = "-";
        amount = AbsNumText(amount);
    }
    gNorwest.flag = sign == "-" ? 45 : 32;
    // The record has its fixed places for the total and three for the
    // count: a batch that does not fit is not sent, as the host would book a total
    // that is not the batch's.
    const Text count = ProcFetch(BatchSaleCount);
    const Text wide = hostrec::TooWide(kNorwestSettleTotal, amount);
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        return;
    }
    if (!hostrec::FitsIn(count, 3)) {
        RefuseSettlementFigures("count " + count + " wider than the R1 record's 3 places");
        return;
    }
    c.record = "R1" + sign + hostrec::AmountText(kNorwestSettleTotal, amount) +
               FormatSignedNum(TextToNum(ProcFetch(BatchSaleCount)), 3);
    ProcStore(c.record, HostRecord);
    ProcStore(KeyedText(4, ProcFetchNum(MerchantIndex)), MessageHeader);
    c.result = amount;
}

void NorwestInquiryCollect(NorwestCall& c) {
    if (c.code != "Ci" || ProcFetchNum(OperatingMode) != 0) return;
    const Text kept = ProcFetch(ReportPages);
    if (ProcFetchNum(PortConnectedReport) != 0) {
        const Text part = kept.empty() ? c.reply : MidTextFrom(c.reply, 18);
        ++gNorwest.parts;
        if (gNorwest.parts > kNorwestMaxInquiryParts ||
            TextLength(kept) + TextLength(part) > kNorwestMaxInquiryLength) {
            // Past the bounds the inquiry ends refused: nothing collected is
            // shown as if it were the host's whole answer.
            WriteLog("Totals inquiry answer too long: refused");
            ProcStore(std::string(), ReportPages);
            gNorwest.parts = 0;
            gNorwest.flag = 0;
            ProcStoreNum(0, AuthOK);
            // The exchange takes the verdict of this step from here: the
            // last part's own approval must not answer the inquiry.
            ProcStoreNum(0, AuthorizeOKStore);
            return;
        }
        ProcStore(kept + part, ReportPages);
        ProcStore(std::string(), HostRecord);
        c.record.clear();
        c.result = "~";
        ProcStoreNum(gNorwest.flag, AuthOK);
        return;
    }
    gNorwest.parts = 0;
    if (!kept.empty()) {
        ProcStore(kept, ResponseText);
        ProcStore(std::string(), ReportPages);
        ProcStoreNum(0, EscTimeoutClass);
        ProcStore("A", TxnStatus);
        gNorwest.flag = -1;
    } else {
        gNorwest.flag = 0;
    }
    ProcStoreNum(gNorwest.flag, AuthOK);
}

// Waits for a key after a page; true when the operator pressed ESC.
bool NorwestPageWait() {
    ShowStatusMsg(MsgNorwestPressKey, 0);
    std::string key, second;
    int32_t a = 0, b = 0, d = 0;
    DeviceDisplay(key, second, a, b, d);
    return key == std::string(1, kNorwestEsc);
}

void NorwestInquiryShow(NorwestCall& c) {
    if (c.code != "Ci") return;
    // The library has no console of its own: outside the character-mode
    // console the lines are the inquiry's answer, one line each, as the
    // caller shows them; on the console they are drawn and paged.
    if (ProcFetchNum(ConsoleMode) == 0) {
        ProcStore(NorwestInquiryText(c.reply), AnswerText);
        return;
    }
    gNorwest.row = 3;
    for (const Text& line : NorwestInquiryLines(c.reply)) {
        if (gNorwest.row > 20) {
            if (NorwestPageWait()) return;
            gNorwest.row = 3;
        }
        PrintAt(line, gNorwest.row, 20, 1);
        ++gNorwest.row;
    }
    NorwestPageWait();
}

void NorwestFraming(NorwestCall& c) {
    if (c.special) {
        c.record = ProcFetch(MessageHeader) + c.record;
        ProcStore(c.record, HostRecord);
        c.result = "-0";
    } else if (c.tcp) {
        const int32_t a = ProcFetchNum(KeepLineOpenFlag);
        const int32_t b = ProcFetchNum(LastOnLineFlag);
        const int32_t s = ProcFetchNum(HostCloseMode);
        if ((a == 0 && (s == 1 || s == 2)) || (a != 0 && s != -1 && b == 0)) c.result = "B";
    } else {
        c.result = "-1";
    }
}

}  // namespace

void Proc40() {
    NorwestCall c;
    c.op = ProcFetchNum(OpCode);
    c.tcp = ProcFetchNum(LinkMode) == LinkKind::Tcp;
    c.type = ProcFetchNum(TxnType);
    c.code = ProcFetch(RequestText);
    c.record = ProcFetch(HostRecord);
    c.reply = ProcFetch(ResponseText);
    c.special = c.code == "Cf" || c.code == "Cg";
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            NorwestRequestField(c);
            break;
        case ModuleOp::ApprovalCheck:
            NorwestApproval(c);
            break;
        case ModuleOp::AnswerText:
            NorwestResult(c);
            break;
        case ModuleOp::TrainingAnswer:
            NorwestTrainingReply(c);
            break;
        case ModuleOp::SettlementStart:
            NorwestSettleRecord(c);
            break;
        case ModuleOp::NextMessageBody:
            NorwestInquiryCollect(c);
            break;
        case ModuleOp::HostReport:
            NorwestInquiryShow(c);
            break;
        case ModuleOp::FramingChoice:
            NorwestFraming(c);
            break;
        case ModuleOp::LinkParameters:
            if (c.special) ProcStoreNum(0, SessionReusedLineWait);
            break;
        case ModuleOp::LocalDecision:
            if (c.special) ProcStoreNum(LinkRequest::SendAsIsWithParameters, LinkExitCode);
            c.result = hostrec::WideRequestRefusal();
            break;
        default:
            break;
    }
    ProcStore(c.result, ResultText);
}

NVX_REGISTER_PROCESSOR('R', Proc40);

}  // namespace nvx
