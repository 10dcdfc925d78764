// The replies of host "P": the approval flag, the approval code or decline
// text, the training reply, the multi-part answers joined between
// exchanges, the reversal decision and the retry decision.
#include "batch/batch.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/retail_card/proc38.h"
#include "setup/setup.h"

namespace nvx {
namespace retailp {
namespace {

constexpr int32_t kLetterAt = 12;
constexpr int32_t kPartCountAt = 31;
constexpr int32_t kKeyAt = 33;
constexpr int32_t kKeyLength = 16;
constexpr int32_t kEntriesAt = 49;
constexpr int32_t kEntryLength = 16;

constexpr int32_t MsgInquiryAmount = 683;
constexpr int32_t MsgStatusAnswer = 184;
constexpr int32_t MsgLinkCode09 = 719;

// The parts of a multi-part answer collected so far.
struct PartsState {
    std::string entries;
    int32_t parts = 0;
    // The inquiry the parts belong to: the follow-ups go out under the
    // exchange's own request code.
    std::string inquiry;
};

PartsState& Parts() {
    static PartsState state;
    return state;
}
void ResetParts() { Parts() = PartsState(); }
NVX_REGISTER_RESET(ResetParts);

std::string ReplyCode(const std::string& reply) { return MidText(reply, 2, 2); }

// The status letter; a reply too short to carry one has none.
std::string Letter(const std::string& reply) { return MidText(reply, kLetterAt, 1); }

int32_t DeclineMessage(const std::string& letter, const std::string& code) {
    if (letter == "B") return code == "A0" ? 113 : 718;
    if (letter == "7") {
        if (Num(StatusCommand) != 0) return 610;
        return code == "04" ? 185 : 659;
    }
    struct Row {
        char letter;
        int32_t message;
    };
    static constexpr Row kRows[] = {{'C', 608}, {'E', 717}, {'G', 661}, {'H', 660}, {'M', 670}, {'O', 686},
                                    {'P', 688}, {'R', 635}, {'U', 714}, {'2', 618}, {'3', 658}, {'6', 662}};
    if (letter.size() == 1)
        for (const Row& r : kRows)
            if (letter[0] == r.letter) return r.message;
    return 0;
}

}  // namespace

std::string ApprovalFlag() {
    const std::string reply = Fetch(ResponseText);
    const std::string letter = TextLength(reply) == 1 ? reply : Letter(reply);
    bool approved = letter == "A" || letter == "X";
    if (letter == "O" && (Fetch(RequestText) == "Ct" || Num(StatusCommand) != 0)) approved = true;
    // A reply that carries its status letter is judged by the letter alone:
    // a referral ("R") or a refusal whose text holds one of the engine's
    // approval words ("APPROVED", "OK") stays refused.
    if (!letter.empty()) ProcStore("~", ApprovalList);
    return NumToText(approved ? -1 : 0);
}

std::string ClerkText() {
    const std::string reply = Fetch(ResponseText);
    const std::string code = ReplyCode(reply);
    const std::string letter = Letter(reply);
    std::string result;
    int32_t message = 0;
    if (Num(AuthOK) != 0) {
        const std::string request = Fetch(RequestText);
        if (letter == "O") {
            if (Num(StatusCommand) != 0) message = MsgStatusAnswer;
        } else if (request == "Ci") {
            result = MidText(reply, 13, 6) + " " + MessageText(MsgInquiryAmount) + MidText(reply, 21, 5) + "." +
                     MidText(reply, 27, 2) + " " + MidText(reply, 15, 2);
        } else if (request != "Cd") {
            result = MidText(reply, 13, 6);
        }
        if (Num(LinkMode) == LinkKind::Tcp && code == "09") message = MsgLinkCode09;
        if (message != 0) result += MessageText(message);
        return result;
    }
    message = DeclineMessage(letter, code);
    if (message != 0) {
        result = MessageText(message);
    } else {
        // A reply too short for its status letter names "?" as the code:
        // a zero byte in the clerk's text would cut it short.
        result = "CODE " + (letter.empty() ? std::string("?") : letter);
    }
    return result + " " + code;
}

std::string TrainingReply() {
    if (Num(AuthOK) == 0) return std::string();
    return " 0014000099A" + Fetch(AnswerText) + "VI" + SpaceText(20);
}

std::string CollectParts(std::string& record) {
    PartsState& st = Parts();
    std::string reply = Fetch(ResponseText);
    if (Letter(reply) != "A") {
        ForgetParts();
        return std::string();
    }
    const std::string key = MidText(reply, kKeyAt, kKeyLength);
    // A reply too short to hold a continuation key (the module's own
    // training reply among them) is a whole answer, not the first of
    // endless parts.
    const bool more = TextLength(reply) >= kEntriesAt - 1 && key != std::string(kKeyLength, 'E');
    if (more) {
        const std::string countText = MidText(reply, kPartCountAt, 2);
        const int32_t n = AllDigits(countText) ? TextToInt(countText) : 0;
        const std::string entries = MidText(reply + SpaceText(kEntryLength), kEntriesAt, n * kEntryLength);
        if (st.parts + 1 >= kMostAnswerParts ||
            TextLength(st.entries) + TextLength(entries) > kMostAnswerEntryChars) {
            // A host that never sends the last part: the inquiry is refused
            // with what came, never followed without end.
            WriteLog("P answer refused after " + NumToText(st.parts + 1) + " parts without its last");
            ForgetParts();
            ProcStoreNum(0, AuthorizeOKStore);
            ProcStoreNum(0, AuthOK);
            ProcStore(LeftText(reply, kLetterAt - 1) + "N", ResponseText);
            return std::string();
        }
        // The follow-up takes its own number before it is built: a counter
        // that cannot give one refuses the inquiry with its answer, and no
        // follow-up goes.
        std::string counter = Fetch(SeqFileName);
        std::string second;
        if (!SeqNumberFile(counter, second, -1)) {
            WriteLog("P answer refused: the follow-up gets no number");
            ForgetParts();
            ProcStoreNum(0, AuthorizeOKStore);
            ProcStoreNum(0, AuthOK);
            ProcStore(Fetch(FileErrorText), ResponseText);
            return std::string();
        }
        if (st.parts == 0) st.inquiry = Fetch(RequestText);
        ++st.parts;
        st.entries += entries;
        record = " " + MidText(reply, 13, 2) + key + "12";
        ProcStore(std::string(), AnswerText);
        ProcStore(std::string(), ResponseText);
        ProcStore(counter, SequenceNumber);
        // A part is no transaction of its own: the follow-up goes out
        // without a batch line for the part ("^" rather than "~").
        return "^";
    }
    reply = LeftText(reply, kEntriesAt - 1) + st.entries + MidTextFrom(reply, kEntriesAt);
    ProcStore(reply, ResponseText);
    if (st.parts > 0) {
        // The follow-ups went out under the exchange's own request code: the
        // whole answer is the inquiry's again, approved as its last part is.
        ProcStore(st.inquiry, RequestText);
        ProcStoreNum(-1, AuthorizeOKStore);
    }
    ForgetParts();
    return std::string();
}

void ForgetParts() { Parts() = PartsState(); }

std::string ReversalDecision() {
    const std::string reply = Fetch(ResponseText);
    const std::string letter = Letter(reply);
    const std::string code = ReplyCode(reply);
    const std::string request = Fetch(RequestText);
    const bool refusedB = code == "A0" && letter == "B";
    const bool reversible = request == "C1" || request == "C3" || request == "C5";
    if ((Num(ReverseStore) != 0 || refusedB) && reversible) return "30";
    if (reply.empty() || Num(TxnType) == TxnKind::VoidOrForce || refusedB) return "~";
    return std::string();
}

std::string RetryDecision() {
    const std::string letter = Letter(Fetch(ResponseText));
    if (letter != "A" && letter != "7" && letter != "8" && Num(ResendState) <= 3) return "Y";
    return std::string();
}

}  // namespace retailp
}  // namespace nvx
