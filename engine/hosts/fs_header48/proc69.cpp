// The entry of processor module "o" (also "!" and "*") and its
// authorization road: the request fields with their one- or two-character
// ids, the 48-character header and the frame the module puts around the
// message itself, the approval test on the response code, the clerk's
// text, the training answer, the "899" resync, the reversal body and the
// setup value a reply carries.
#include "hosts/fs_header48/proc69.h"

#include <string>
#include <vector>

#include "batch/batch.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/control_chars.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/small_check/proc48.h"
#include "setup/setup.h"

namespace nvx {
namespace proc69 {
namespace {

const std::string kFs(1, '\x1c');
using ascii::kStx, ascii::kEtx;
constexpr int32_t kCodeO = 'o';
constexpr int32_t kCodeBang = '!';
constexpr int32_t kCodeStar = '*';
constexpr int32_t kHeaderNameWidth = 26;
constexpr int32_t kResponseCodeAt = 46;
constexpr int32_t kSetupValueWidth = 16;
constexpr int32_t kResyncGroupWidth = 9;
// Merchant 3's group "0": the second amount.
constexpr hostrec::AmountField kSecondAmount{"o!*", "request group 0", "second amount", 7};
// The status display's line setting for an inquiry's display lines.
constexpr int32_t kDisplayLineSetting = 7;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgStatusOk = 682;
// Slots the module tests beside the named ones.
constexpr int32_t kSlotTrainingAnswer = 38;
constexpr int32_t kSlotCloseMode = 258;
constexpr int32_t kSlotTrack1Present = 62;

struct OCall {
    int32_t code = 0;
    int32_t link = 0;
    int32_t type = 0;
    std::string reply;
    std::string request;  // the request code
    int32_t merchant = 0;
    std::string record;
    std::string result;
};

struct ResyncState {
    int32_t inARow = 0;
    void reset() { *this = ResyncState(); }
};

ResyncState& Resyncs() {
    static ResyncState state;
    return state;
}

void ResetResyncs() { Resyncs().reset(); }
NVX_REGISTER_RESET(ResetResyncs);

// The numbers the merchant's sequence file gives the module: the "!"
// header's message number, taken before the message goes so that a file
// that cannot give one refuses the request while nothing is sent, and the
// file's answer when it could not keep the number a "899" handed over.
struct SequenceFileState {
    std::string headerNumber;
    std::string refusal;
    void reset() { *this = SequenceFileState(); }
};

SequenceFileState& SequenceFile() {
    static SequenceFileState state;
    return state;
}

void ResetSequenceFile() { SequenceFile().reset(); }
NVX_REGISTER_RESET(ResetSequenceFile);

std::string Fetch(int32_t slot) { return ProcFetch(slot); }

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

// The request field that holds the cash back of a debit purchase (link
// mode 2): the form's extra amount field when it has one, else its second
// amount (the cash-back tag "AMN" is a second amount in the field-kind
// list); -1 for none. Read where the host wants it: behind the amount, as
// "C", and in the choice between the codes "28" and "20".
int32_t CashBackField(const OCall& c) {
    if (c.link != LinkKind::Debit) return -1;
    const int32_t extra = ProcFetchNum(ExtraAmountField);
    return extra != -1 ? extra : ProcFetchNum(Amount2Field);
}

// The merchant's batch-file letter, "C" for a blank.
std::string BatchLetter(int32_t merchant) {
    const std::string letter = MidText(Fetch(MerchantLetters), merchant + 1, 1);
    return letter.empty() || letter == " " ? std::string("C") : letter;
}

void FieldCall(OCall& c) {
    std::string text = Fetch(FieldText);
    int32_t index = Num(FieldIndex);
    const int32_t kind = Num(FieldKind);
    const int32_t count = Num(FieldCount);
    std::string prefix;
    if (index == -1) {
        hostrec::StartRequestWidths();
        if (c.link == LinkKind::Dial) ProcStore(std::string(), HeaderTail);
        if (Num(ResendRecord) != 0 && c.request == "C3") ProcStore("12", MessageBody);
        ProcStoreNum(-1, ResultStatus);
    } else if (index == -2) {
        if (c.code == kCodeStar) {
            const std::pair<const char*, const char*> tags[] = {{"CMK", "a"}, {"CMI", "S"}, {"CMJ", "T"}};
            for (const auto& t : tags) {
                const std::string v = TagValueOrDefault(t.first, "");
                if (!v.empty()) c.record += kFs + t.second + v;
            }
        } else {
            if (c.link == LinkKind::Debit)
                c.record += kFs + "b" + GetField(count + 4) + kFs + "q;" + GetField(count + 3) + "?";
            if (c.link != LinkKind::Tcp && c.type != TxnKind::None && c.type != TxnKind::Command)
                c.record += kFs + "R" + UpperText(LeftText(c.request, 1));
        }
        text.clear();
        // The record ends with the last field: the exchange's separator
        // before this call's empty text would end it with FS.
        ProcStoreNum(-1, ResultStatus);
    } else if (index == Num(ApprovalCodeField)) {
        if (c.link == LinkKind::Dial) prefix = "F";
    } else if (kind == 1) {
        if (c.link == LinkKind::Dial) {
            if (Num(CardParseResult) != 0) {
                text += "?";
                prefix = c.code != kCodeBang && Num(kSlotTrack1Present) != 0 ? "x;" : "q;";
            } else {
                prefix = "qM";
            }
        }
    } else if (kind == 2) {
        // The host wants the expiry as YYMM: the exchange hands the
        // request's year-first field turned into month and year, and the
        // module turns that round again.
        text = RightText(text, 2) + LeftText(text, 2) + "?";
        ProcStore("=", HostRecordTail);
    } else if (kind == 3) {
        if (c.link == LinkKind::Debit && Num(ExtraAmountField) != -1) {
            const std::string cash = Fetch(CashbackAmount);
            if (!cash.empty()) text += kFs + "C" + cash;
            ++index;
        } else if (c.link == LinkKind::Debit && Num(Amount2Field) != -1) {
            // The exchange fills its cash-back amount from the extra amount
            // field only; a form whose cash back is its second amount gives
            // it here, or the host never saw the cash back it paid out.
            const std::string cash = GetFieldAmount(Num(Amount2Field));
            if (AmountSign(cash) != 0) text += kFs + "C" + cash;
        }
        prefix = "B";
        if (c.code != kCodeBang) {
            if (c.type == TxnKind::VoidOrForce)
                text += kFs + "C0";
            else if (Num(ResendRecord) != 0) text = GetFieldAmount(count + 2) + kFs + "C" + text;
        }
        const int32_t second = Num(Amount2Field);
        if (second != -1) {
            if (second == index + 1) ++index;
            if (c.merchant == 3) {
                // A second amount wider than its field refuses the request
                // (`LocalDecision`) rather than go out cut.
                text += kFs + "0" + LeftText(GetField(1) + SpaceText(10), 10) + "1" +
                        hostrec::RequestAmountText(kSecondAmount, Fetch(TxnAmount2));
            }
        }
        text += kFs + "Q01" + kFs + "n01";
    } else if (kind == 6 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(prefix + text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

// The terminator of a message: ETX, or NUL for code "*" when its setup
// text asks for it.
char Terminator(const OCall& c) {
    const std::string setup = LeftText(SetupTextTableA(c.merchant, 0, 0), 2);
    if (c.code == kCodeStar && setup != "NU" && LeftText(setup, 1) != "X" && LeftText(setup, 1) != "O")
        return '\0';
    return kEtx;
}

void FrameMessage(OCall& c, const std::string& message) {
    c.record = std::string(1, kStx) + message + std::string(1, static_cast<char>(TextLrc(message)));
    if (c.code == kCodeStar && LeftText(SetupTextTableA(c.merchant, 0, 0), 1) == "^") c.record += "\r\n";
    c.result = "-0";
}

// A stored message sent again (the reversal of one that drew no answer)
// goes as it went, with "C" at place 40 of its header. The exchange keeps
// it as it went on the line, framed: the old frame comes off first, or the
// header would be taken one place off, the old STX would stand inside the
// new frame and the old terminator would end the message early.
void FrameStored(OCall& c) {
    std::string stored = c.record;
    if (LeftText(stored, 1) == std::string(1, kStx)) {
        stored = MidTextFrom(stored, 2);
        if (RightText(stored, 2) == "\r\n") stored = LeftText(stored, TextLength(stored) - 2);
        stored = LeftText(stored, TextLength(stored) - 2);  // terminator and check character
    }
    if (TextLength(stored) >= 40) SetMidText(stored, 40, 1, "C");
    FrameMessage(c, stored + std::string(1, Terminator(c)));
}

// The "!" header's message number from the merchant's sequence file, never
// one that ends in "00"; false (number empty, the file's answer in
// FileErrorText) when the file cannot give one.
bool TakeHeaderNumber(const OCall& c, std::string& number) {
    const std::string name = "S" + BatchLetter(c.merchant);
    std::string second;
    number = name;
    if (!SeqNumberFile(number, second, -1)) return false;
    // Bounded: a counter file that keeps giving "..00" is not followed
    // for ever.
    for (int guard = 0; RightText(number, 2) == "00" && guard < 2; ++guard) {
        number = name;
        if (!SeqNumberFile(number, second, -1)) return false;
    }
    return true;
}

// `LocalDecision`: a request whose number the sequence file cannot give or
// keep goes nowhere; the answer is the file's own.
std::string SequenceFileRefusal(const OCall& c) {
    SequenceFileState& st = SequenceFile();
    if (!st.refusal.empty()) {
        const std::string why = st.refusal;
        st.refusal.clear();
        return "0" + why;
    }
    st.headerNumber.clear();
    if (c.code != kCodeBang || Num(SettleFlag) != 0) return std::string();
    if (!TakeHeaderNumber(c, st.headerNumber)) return "0" + Fetch(FileErrorText);
    return std::string();
}

// `SettlementBlockEnd` of "!": the block's header number is taken before
// the block goes and before the settlement notes it as sent; a file that
// cannot give one ends the settlement with the file's answer and the batch
// as it was.
void TakeBlockNumber(OCall& c) {
    SequenceFileState& st = SequenceFile();
    st.headerNumber.clear();
    if (c.code != kCodeBang || TakeHeaderNumber(c, st.headerNumber)) return;
    ProcStore(Fetch(FileErrorText), ResponseText);
    ProcStoreNum(0, SettleGoOn);
    c.result = "0";
}

void Frame(OCall& c) {
    if (Num(LinkExitCode) == LinkRequest::Resend) {
        FrameStored(c);
        return;
    }
    std::string headPrefix;
    if (c.code == kCodeBang) {
        // A request's number was taken at its local decision, a settlement
        // block's at its end; any other message takes its own here.
        std::string number = SequenceFile().headerNumber;
        SequenceFile().headerNumber.clear();
        if (number.empty() && !TakeHeaderNumber(c, number)) {
            // Nothing goes: the file's answer is the message's outcome.
            ProcStore(Fetch(FileErrorText), ResponseText);
            c.result = "~";
            return;
        }
        headPrefix = "9." + RightText(number, 2);
        if (TextLength(c.record) == 1) c.record.clear();
        else c.record += kFs;
        c.record += "h001" + Fetch(SettleBatchRef) + RightText(Fetch(SequenceNumber), 3) + "1";
        bool found = false;
        const std::string h = ReplyGroup(c.reply, 'h', found);
        if (c.type == TxnKind::Completion && found)
            c.record += kFs + "i" + TrimRightText(LeftText(h, kResyncGroupWidth));
    }
    std::string header = LeftText(headPrefix + KeyedText(4, c.merchant) + SpaceText(kHeaderNameWidth),
                                  kHeaderNameWidth);
    if (c.code == kCodeStar) {
        header += std::string(12, '0');
    } else {
        Text now;
        header += DateWithSlash("~") + CompactTime(now);
    }
    const int32_t extra = CashBackField(c);
    if (c.link == LinkKind::Debit && Fetch(MessageBody) == "28" && extra != -1 &&
        AmountSign(GetField(extra)) == 0)
        ProcStore("20", MessageBody);
    header += "FO" + Fetch(MessageBody) + "000000";
    if (Num(SettleFlag) != 0 || Num(FieldCount) > 1 || NumGrid(0, 0, 4) == 9) header += kFs;
    if (Num(SettleFlag) != 0 || (c.request != "Db" && MidText(c.request, 2, 1) > "Z")) {
        SetMidText(header, 39, 1, "A");
    } else {
        const bool follow = c.type == TxnKind::GAGroup || c.type == TxnKind::VoidOrForce ||
                            c.type == TxnKind::AmountChange || Num(ResendRecord) != 0;
        SetMidText(header, 40, 1, c.code != kCodeStar && follow ? "F" : "O");
    }
    if (c.code != kCodeStar) {
        const int32_t offline = Num(OfflineMode);
        const int32_t close = Num(kSlotCloseMode);
        if ((offline == 0 && (close == 1 || close == 2)) ||
            (offline != 0 && close != -1 && Num(LastOnLineFlag) == 0))
            SetMidText(header, 43, 1, "1");
    }
    if (c.code == kCodeO) {
        bool found = false;
        const std::string h = KeptHostGroup(Fetch(LastResponseText), found);
        if (found) c.record += kFs + "H" + TrimRightText(LeftText(h, kResyncGroupWidth));
        c.record += kFs + "wNORVA650";
    }
    FrameMessage(c, header + kFs + c.record + std::string(1, Terminator(c)));
}

std::string ClerkText(const OCall& c) {
    bool found = false;
    if (Num(AuthOK) != 0) {
        if (Num(StatusCommand) != 0) return MessageText(kMsgStatusOk);
        const int32_t l = FindText(c.reply, kFs + "l");
        if (l > 0) return MidTextFrom(c.reply, l + 2);
        ReplyGroup(c.reply, 'F', found);
        if (found) return MidText(c.reply, FindText(c.reply, kFs + "F") + 2, 6);
        return c.reply;
    }
    const std::string g = ReplyGroup(c.reply, 'g', found);
    return found ? g : c.reply;
}

std::string TrainingAnswer() {
    if (Num(kSlotTrainingAnswer) == 0) return std::string();
    const std::string code = Fetch(AnswerText);
    if (Num(AuthOK) == 0) return code;
    return std::string(46, '0') + kFs + "F" + code + kFs + "g" + MessageText(kMsgApproved) + code + kFs +
           "h" + Fetch(SequenceNumber);
}

// `NextMessageBody`: the host's "899" hands over the batch number (characters 4-6 of
// its h group) and the sequence number (7-9); the request goes again.
std::string Resync(const OCall& c) {
    ResyncState& st = Resyncs();
    bool found = false;
    const std::string h = LeftText(ReplyGroup(c.reply, 'h', found), kResyncGroupWidth);
    const bool asked = Num(EscTimeoutClass) == 0 && MidText(c.reply, kResponseCodeAt, 3) == "899" && found;
    if (!asked) {
        st.inARow = 0;
        return std::string();
    }
    const std::string batch = MidText(h, 4, 3);
    const std::string sequence = MidText(h, 7, 3);
    auto digits = [](const std::string& t) {
        return t.size() == 3 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    // The reply itself is kept as the sequence file's second line.
    if (!digits(batch) || !digits(sequence) || !SafeHostValue(c.reply, 255)) {
        WriteLog("Resync refused: the host's batch and sequence numbers are not three digits each, "
                 "or its answer cannot be kept in the sequence file");
        st.inARow = 0;
        return std::string();
    }
    if (st.inARow >= kResyncLimit) {
        WriteLog("Resync refused: the host asked " + std::to_string(st.inARow + 1) +
                 " times in a row for the same request");
        st.inARow = 0;
        return std::string();
    }
    ++st.inARow;
    const std::string name = "S" + BatchLetter(c.merchant);
    std::string oldNumber = name;
    std::string oldSecond;
    // A sequence file that cannot keep the host's number would send the
    // request again under a number the host does not expect: the request
    // goes again only to be refused at its local decision with the file's
    // answer, and nothing more goes out.
    if (!SeqNumberFile(oldNumber, oldSecond, 0)) {
        SequenceFile().refusal = Fetch(FileErrorText);
        return Fetch(MessageBody);
    }
    std::string record = batch;
    int32_t position = c.merchant;
    RunMerchantOp(record, position, 3);
    ProcStore(name, SeqFileName);
    std::string number = sequence;
    std::string second = c.reply;
    if (!SeqNumberFile(number, second, 2)) {
        SequenceFile().refusal = Fetch(FileErrorText);
        return Fetch(MessageBody);
    }
    WriteLog("Resync of " + name + ": batch " + batch + ", sequence was " + oldNumber + ", now " + sequence);
    return Fetch(MessageBody);
}

std::string SetupValue(const OCall& c) {
    bool found = false;
    ReplyGroup(c.reply, 'M', found);
    if (!found) return std::string();
    const std::string v = MidText(c.reply, FindText(c.reply, kFs + "M") + 2, kSetupValueWidth);
    if (TextLength(v) != kSetupValueWidth || FindText(v, kFs) > 0) return std::string();
    if (!SafeHostValue(v, kSetupValueWidth)) {
        WriteLog("Setup value from the host refused: it holds a quote or a line end");
        return std::string();
    }
    WriteLog("Setup value from the host: old " + MidText(KeyedText(2, c.merchant), 11, 16) + ", new " + v);
    return v;
}

// The display lines of an inquiry's answer: the groups "m", "x" and "y",
// each one line without its first character. All three belong to the one
// answer, in that order (a missing group gives no line).
std::vector<std::string> DisplayLines(const OCall& c) {
    std::vector<std::string> lines;
    for (const char letter : {'m', 'x', 'y'}) {
        bool found = false;
        const std::string group = ReplyGroup(c.reply, letter, found);
        if (found) lines.push_back(MidTextFrom(group, 2));
    }
    return lines;
}

std::string LinesText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// An approved inquiry (a request code whose second letter is lower case)
// answered with display lines: the lines are its answer, for whatever
// forms the caller's answer from the reply. Any other reply: nothing.
std::string InquiryAnswer(const OCall& c) {
    if (ProcFetchNum(AuthOK) == 0 || CharCodeAt(c.request, 2) < 'a') return std::string();
    return LinesText(DisplayLines(c));
}

// `HostReport`: the lines go to the caller as the answer text, or, on the
// console, one a row.
void ShowDisplayLines(const OCall& c) {
    const std::vector<std::string> lines = DisplayLines(c);
    if (ProcFetchNum(ConsoleMode) == 0) {
        ProcStore(LinesText(lines), AnswerText);
        return;
    }
    ProcStoreNum(kDisplayLineSetting, ConsoleLine);
    int32_t row = 0;
    for (const std::string& line : lines) ShowStatus(line, 0, 0, row++);
}

}  // namespace

std::string ReplyGroup(const std::string& reply, char letter, bool& found) {
    const int32_t p = FindText(reply, kFs + std::string(1, letter));
    found = p > 0;
    if (!found) return std::string();
    const std::string rest = MidTextFrom(reply, p + 2);
    const int32_t end = FindText(rest, kFs);
    return end > 0 ? LeftText(rest, end - 1) : rest;
}

std::string ReplyWithItsCase(const std::string& reply) {
    const std::string received = ReceivedReplyCase();
    return !received.empty() && UpperText(received) == reply ? received : reply;
}

std::string KeptHostGroup(const std::string& kept, bool& found) {
    const std::string h = ReplyGroup(kept, 'h', found);
    return found ? h : ReplyGroup(kept, 'H', found);
}

bool SafeHostValue(const std::string& value, size_t width) {
    return value.size() <= width && value.find_first_of("\"\r\n") == std::string::npos;
}

}  // namespace proc69

void Proc69() {
    using namespace proc69;
    OCall c;
    c.code = ProcFetchNum(ProcessorCode);
    c.link = ProcFetchNum(LinkMode);
    if (c.code == kCodeO && c.link == LinkKind::Tcp) {
        Proc48();
        return;
    }
    c.type = ProcFetchNum(TxnType);
    c.reply = ReplyWithItsCase(ProcFetch(ResponseText));
    c.request = ProcFetch(RequestText);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.record = ProcFetch(HostRecord);
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            FieldCall(c);
            break;
        case ModuleOp::ApprovalCheck:
            c.result = MidText(c.reply, kResponseCodeAt, 2) == "00" ? "-1" : " 0";
            break;
        case ModuleOp::AnswerText:
            c.result = InquiryAnswer(c);
            if (c.result.empty()) c.result = ClerkText(c);
            break;
        case ModuleOp::TrainingAnswer:
            c.result = TrainingAnswer();
            break;
        case ModuleOp::NextMessageBody:
            c.result = Resync(c);
            break;
        case ModuleOp::ReversalDecision:
            if (ProcFetchNum(ReverseStore) != 0) c.result = ProcFetch(MessageBody);
            break;
        case ModuleOp::AfterHostExchange:
            c.result = SetupValue(c);
            break;
        case ModuleOp::HostReport:
            ShowDisplayLines(c);
            break;
        case ModuleOp::FramingChoice:
            Frame(c);
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its record goes nowhere.
            c.result = hostrec::WideRequestRefusal();
            if (c.result.empty()) c.result = SequenceFileRefusal(c);
            break;
        case ModuleOp::ExchangePreparation:
            // A new request: nothing taken or refused for another one
            // holds for it.
            SequenceFile().reset();
            break;
        case ModuleOp::SettlementStart:
            c.record = SettlementRecord();
            c.result = c.record;
            break;
        case ModuleOp::SettlementBlockEnd:
            CloseStep();
            TakeBlockNumber(c);
            break;
        case ModuleOp::SettlementTotals:
            TotalsText(c.code);
            break;
        case ModuleOp::BatchFileLetter:
            c.result = SharedLetter();
            break;
        case ModuleOp::ParameterDownload:
            Proc69ReplyRouter();
            c.record = ProcFetch(HostRecord);
            break;
        default:
            break;
    }
    ProcStore(c.record, HostRecord);
    ProcStore(c.result, ResultText);
}

NVX_REGISTER_PROCESSOR('o', Proc69);

}  // namespace nvx
