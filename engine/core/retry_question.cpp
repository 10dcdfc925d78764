/*
 * Reaches two decisions from slots and message texts: whether a failed step is tried again, and
 * which class a host response belongs to. AskRetry prepares its question, sets the answer to 0 and
 * lets ConsoleCanAnswer decide whether to show it at all; only then does it poll keys until one
 * settles the matter. ClassifyEscTimeout compares the response with message table texts and leaves
 * the class both in its argument and in a slot.
 */
#include "core/retry_question.h"

#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kMsgErrorNumber = 146;
constexpr int32_t kMsgNoReply = 104;
constexpr int32_t kMsgCancelled = 106;
constexpr int32_t kMsgLineLost = 168;
constexpr int32_t kMsgTimeout = 172;
constexpr int32_t kMsgLinkDown = 657;
constexpr int32_t kRetryPollTicks = 1;

bool BeginsWith(const std::string& t, const std::string& p) {
    return TextLength(t) >= TextLength(p) && LeftText(t, TextLength(p)) == p;
}

}  // namespace

void AskRetry(int32_t a, int32_t flag, int32_t& answer) {
    std::string question;
    // For a = -53 the question is message 146 with the number 53, then " Retry"; the slot keeps
    // the part before " Retry".
    if (a < 0) {
        std::string error = MessageText(kMsgErrorNumber) + NumToText(-a);
        ProcStore(error, FileErrorText);
        question = error + " Retry";
    } else {
        question = MessageText(a);
    }
    answer = 0;
    if (!ConsoleCanAnswer()) return;
    std::string letters = ProcFetch(AnswerLetters);
    std::string yes = UpperText(MidText(letters, 1, 1));
    std::string no = UpperText(MidText(letters, 2, 1));
    ShowStatus(question + "?(" + yes + "/" + no + ")  ", 0, 0, 0);
    for (;;) {
        std::string key;
        int32_t m = 0;
        ReadKeyText(key, m);
        std::string k = UpperText(key);
        if (key == std::string(1, static_cast<char>(kEscKey))) return;
        // A poll without a key also yields empty text, so an empty answer letter must not count as
        // a match.
        if (!no.empty() && k == no) return;
        // With flag 1 the yes key is ignored, and only ESC or the no letter ends the loop.
        if (!yes.empty() && k == yes && flag != 1) {
            answer = -1;
            return;
        }
        if (key.empty()) SleepTicks(kRetryPollTicks);
    }
}

bool ConsoleCanAnswer() {
    if (ProcFetchNum(ConsoleSuppressed) != 0 || ProcFetchNum(PinPadSetting) == 1 ||
        ProcFetchNum(ConsoleMode) == 0)
        return false;
    // The console's keys can only come from the key file (or the caller's
    // cancel, which reads as ESC); without key playback nobody can answer.
    if (ProcFetchNum(KeyFileInput) == 0) return false;
    return !EndOfFile(ProcFetchNum(KeyFileNumber));
}

void ClassifyEscTimeout(int32_t& c) {
    std::string r = ProcFetch(ResponseText);
    if (r == MessageText(kMsgCancelled)) {
        c = kEscCancelled;
    } else if (BeginsWith(r, MessageText(kMsgNoReply))) {
        c = kEscNoReply;
    } else {
        bool timedOut = r == MessageText(kMsgLineLost) || r == MessageText(kMsgTimeout) ||
                        (BeginsWith(r, MessageText(kMsgLinkDown)) && FindText(r, "DATA") == 0);
        // The incoming c matters here alone: a lost line or time-out gives kEscTimedOut only if c
        // was not 0 on entry.
        c = c != 0 && timedOut ? kEscTimedOut : kEscNone;
    }
    if (LogLineWanted()) WriteLog("Esctimo:" + NumToText(c));
    ProcStoreNum(c, EscTimeoutClass);
}

}  // namespace nvx
