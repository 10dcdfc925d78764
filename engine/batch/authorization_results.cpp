// The processor's reply to one authorization turned into the outcome and the
// text the engine stores, prints and returns: whether it approves, the answer
// text with the approval word cut away and the address-verification result
// explained.
#include "batch/batch.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/receipt_builder.h"

namespace nvx {

namespace {

constexpr int32_t kGenericTest = 2;
constexpr int32_t kAvsWithoutFields = -2;
constexpr int32_t kNoField = -1;
constexpr char kFieldSeparator = 28;
inline constexpr const char* kSettleCodes = "St ST SX SF";
inline constexpr const char* kAvsLetters = "AENSWXYZR";
inline constexpr const char* kNegation = "NOT ";

// Whether word stands in text as an approval: some occurrence of it that is
// not directly preceded by "NOT " (an answer such as "NOT OK" or "NOT
// APPROVED" says the opposite of its approval word). An empty word counts as
// found, as the engine's text search finds it.
bool Approves(const std::string& text, const std::string& word) {
    if (word.empty()) return true;
    const size_t negation = std::char_traits<char>::length(kNegation);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // A word that begins with its own blank (" OK") is negated by the
        // word before that blank.
        const size_t start = word[0] == ' ' ? at + 1 : at;
        if (start >= negation && text.compare(start - negation, negation, kNegation) == 0) continue;
        return true;
    }
    return false;
}

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The engine's own approval words count only where no letter stands right
// before them: "OK" inside "TOKEN" or "BROKEN", "AUTHORIZED" inside
// "UNAUTHORIZED" are no approvals. Hosts of fixed places glue their words to
// a code ("C1A1APPROVED"), so a digit or a sign before a word is a start. A
// word may run on ("APPR" begins "APPROVED"), and "NOT " before it still
// negates it.
bool ApprovesAsWord(const std::string& text, const std::string& word) {
    if (word.empty()) return true;
    const size_t negation = std::char_traits<char>::length(kNegation);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        if (at > 0 && Letter(text[at - 1]) && Letter(word[0])) continue;
        if (at >= negation && text.compare(at - negation, negation, kNegation) == 0) continue;
        return true;
    }
    return false;
}

// Whether the reply in hand is a host's: the exchange keeps every reply it
// takes in the last-reply slot before the engine adds to it. A refusal the
// engine makes by itself (a request refused before anything went out)
// leaves its own text in the reply slot; that text holds no address-check
// result, whatever its length or its seventh character reads.
// A caller that hands in a stored answer to be judged (the address slots
// at -2, no fields) hands in a host's answer too.
bool ReplyIsTheHosts() {
    if (ProcFetchNum(AvsPostalField) == kAvsWithoutFields) return true;
    const std::string last = ProcFetch(LastResponseText);
    return !last.empty() && LeftText(ProcFetch(ResponseText), TextLength(last)) == last;
}

std::string ProcessorChar() {
    return std::string(1, static_cast<char>(ProcFetchNum(ProcessorCode) & 0xFF));
}

// Receipts judge and word their answers through these routines.
struct RegisterReceiptServices {
    RegisterReceiptServices() {
        ReceiptServices services = GetReceiptServices();
        services.bankMessage = &BankMessage;
        services.avsResultText = &AVSResultText;
        SetReceiptServices(services);
    }
};
const RegisterReceiptServices kRegisterReceiptServices;

// How many stored-record judgements are open: the roads that judge a record
// read back may nest (a batch pass whose record step searches the batch).
int32_t gStoredJudgements = 0;
void ResetStoredJudgements() { gStoredJudgements = 0; }
NVX_REGISTER_RESET(ResetStoredJudgements);

}  // namespace

StoredRecordJudgement::StoredRecordJudgement() { ++gStoredJudgements; }
StoredRecordJudgement::~StoredRecordJudgement() {
    if (gStoredJudgements > 0) --gStoredJudgements;
}
bool JudgingStoredRecord() { return gStoredJudgements > 0; }

void CheckAuthApproval(int32_t& outcome) {
    int32_t esc = -1;
    ClassifyEscTimeout(esc);
    int32_t words[5] = {0, 0, 0, 0, 0};
    const std::string reply = ProcFetch(ResponseText);
    outcome = 0;
    if (esc == 0 && LeftText(ProcFetch(TxnStatus), 1) != "D") {
        const int32_t status =
            FindText(MessageText(MsgStatusCodes), ProcFetch(RequestText)) > 0 ? -1 : 0;
        ProcStoreNum(0, AuthOK);
        ProcStoreNum(status, StatusCommand);
        DispatchProcessor(ModuleOp::ApprovalCheck);
        outcome = ProcFetchNum(ResultText);
        for (int32_t i = 0; i < 5; ++i) words[i] = ProcFetchNum(ResultStatus + i);
        if (outcome == kGenericTest) {
            outcome = 0;
            if (ProcFetchNum(PaymentType) != Payment::Check) {
                const std::string padded = " " + reply;
                if (Approves(padded, " AP") || Approves(padded, " OK"))
                    outcome = -1;
                else
                    words[0] = MsgGenericApprovalWord;
            }
        }
        std::string s = ProcFetch(ApprovalList);
        if (s != "~") {
            if (s.empty()) s = UpperText(reply);
            if (outcome == 0) {
                for (int32_t w : words) {
                    if (w == 0) continue;
                    if (Approves(s, MessageText(w))) {
                        outcome = -1;
                        break;
                    }
                }
            }
            const std::string upper = UpperText(reply);
            if (outcome == 0) {
                for (int32_t m : kApprovalWords) {
                    const std::string w = MessageText(m);
                    if (!w.empty() && ApprovesAsWord(upper, w)) {
                        outcome = -1;
                        break;
                    }
                }
            }
            if (outcome != 0) {
                for (int32_t m : kDeclineWords) {
                    const std::string w = MessageText(m);
                    if (!w.empty() && FindText(upper, w) > 0) {
                        outcome = 0;
                        break;
                    }
                }
            }
        }
    }
    if (LogLineWanted())
        WriteLog("AUTH" + NumToText(outcome) + NumToText(ProcFetchNum(TxnType)) + ProcessorChar() +
                 "|" + reply);
}

void BankMessage(std::string& answer, int32_t& outcome, std::string& ps2000) {
    WriteLog("BankMessage start: ok is " + NumToText(outcome));
    const std::string code = LeftText(ProcFetch(RequestText), 2);
    const std::string reply = ProcFetch(ResponseText);
    answer = reply;
    if (!(ps2000 != "~" && LeftText(code, 1) == "U")) {
        ps2000.clear();
        // The approval check of this call also asks the module, at the end,
        // whether the approval stands.
        bool checked = false;
        if (outcome == -2) {
            checked = true;
            int32_t o = 0;
            CheckAuthApproval(o);
            WriteLog("BankMessage:Setting ok to " + NumToText(o) + "after authok");
            outcome = o;
        }
        const int32_t status = FindText(kSettleCodes, code) > 0 ? -1 : 0;
        int32_t esc = -1;
        ClassifyEscTimeout(esc);
        if (esc == 0) {
            if (ProcFetchNum(OperatingMode) != 0 && code == "Db") {
                answer = SpaceText(11) + MessageText(MsgDemoBalanceAnswer);
            } else {
                ProcStoreNum(status, StatusCommand);
                ProcStoreNum(outcome, AuthOK);
                ProcStoreNum(0, AuthAnswerSwitch);
                DispatchProcessor(ModuleOp::AnswerText);
                const std::string formatted = ProcFetch(ResultText);
                answer = formatted.empty() ? reply : formatted;
                ps2000 = ProcFetch(Result3);
            }
            if (outcome == -1) {
                const std::string word = MessageText(MsgApprovalWord);
                const int32_t p = FindText(answer, word);
                if (p > 0) {
                    const int32_t q = p + TextLength(word) + 1;
                    if (TextLength(answer) > q + 4) answer = TrimLeftText(MidTextFrom(answer, q));
                }
            }
            const int32_t f1 = ProcFetchNum(AvsPostalField);
            const int32_t f2 = ProcFetchNum(AvsStreetField);
            // A declined answer gets the address result of the host's
            // reply only; an engine refusal has none.
            if (f1 != kNoField && f2 != kNoField && (outcome != 0 || ReplyIsTheHosts()) &&
                (f1 == kAvsWithoutFields || !GetField(f1).empty() || !GetField(f2).empty())) {
                const int32_t n = ProcFetchNum(AVSPositionStore);
                if (n > 0 && TextLength(reply) >= n) {
                    std::string letter = MidText(reply, n, 1);
                    bool keep = true;
                    if (letter < "A" || letter > "Z") {
                        if (f1 == kAvsWithoutFields)
                            keep = false;
                        else
                            letter = "U";
                    }
                    if (keep) {
                        if (outcome == 0) {
                            std::string t = SpaceText(6) + letter;
                            AVSResultText(t);
                            answer += MidTextFrom(t, 7);
                        } else {
                            answer = LeftText(answer, 6) + letter + " " + MidTextFrom(answer, 7);
                        }
                    }
                }
            }
            for (char& c : answer)
                if (c == kFieldSeparator) c = ' ';
            if (checked && outcome != 0) {
                DispatchProcessor(ModuleOp::StatusConversion);
                if (ProcFetchNum(ResultText) == -1) outcome = 0;
            }
        }
    }
    WriteLog("ps2000:" + ps2000 + "|" + answer + "|" + NumToText(outcome) +
             NumToText(ProcFetchNum(MerchantIndex)));
}

void AVSResultText(std::string& text) {
    text = TrimRightText(text);
    if (TextLength(text) <= 6 || ProcFetchNum(PaymentType) == Payment::Check) return;
    // The text read as an approval code and an address letter is a host's
    // answer; a refusal the engine made itself stays as it reads.
    if (ProcFetchNum(AuthOK) == 0 && !ReplyIsTheHosts()) return;
    int32_t inserted = 0;
    const int32_t len = TextLength(text);
    if (len >= 9 && len <= 16 && MidText(text, 8, 1) != " ") {
        inserted = MsgAvsMultiple;
    } else {
        const int32_t f1 = ProcFetchNum(AvsPostalField);
        const int32_t f2 = ProcFetchNum(AvsStreetField);
        if (f1 != kNoField && f2 != kNoField && (!GetField(f1).empty() || !GetField(f2).empty())) {
            const std::string letter = MidText(text, 7, 1);
            const int32_t k = letter.empty() ? 0 : FindText(kAvsLetters, letter);
            text = LeftText(text, 6) + MessageText(MsgAvsFirst + k) + MidTextFrom(text, 8);
        }
    }
    text = LeftText(text, 6) + " " + (inserted != 0 ? MessageText(inserted) : std::string()) +
           MidTextFrom(text, 7);
}

}  // namespace nvx
