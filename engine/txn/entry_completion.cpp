#include "txn/entry_completion.h"

#include <algorithm>

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/batch_line.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"
#include "txn/sample_text_lines.h"

namespace nvx {

namespace {
constexpr int32_t kMsgPinPadRequired = 27;
constexpr int32_t kMsgPinPadNotReady = 28;
constexpr int32_t kSlotPinPadWanted = 402;
constexpr int32_t kSlotPadResult = 299;
constexpr int32_t kSlotFirstSaved = 333;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgVoided = 87;
constexpr int32_t kMsgDeclined = 88;
constexpr int32_t kMsgAreYouSure = 143;
constexpr int32_t kMsgAccept = 165;
constexpr int32_t kMsgDeclinedAccept = 173;
constexpr int32_t kMsgAcceptFile = 740;

constexpr char kEscape = '\x1b';
constexpr int32_t kSampleAccount = 2;
constexpr int32_t kSampleAmount = 3;

// The account a track carries: the text between its start sentinel ";" and
// its separator "=".
std::string TrackAccount(const std::string& track) {
    const int32_t start = FindText(track, ";");
    const int32_t equals = FindTextFrom(start + 1, track, "=");
    if (equals == 0) return MidTextFrom(track, start + 1);
    return MidText(track, start + 1, equals - start - 1);
}

// The type-ahead exit. Under automatic entry (slot 216 -1) nobody types:
// the console's entry of the request is typed ahead from the next line of
// the processor's sample file, item by item, each value followed by Enter
// (the amount from its fourth value, the card from its third, a credit
// card's swipe standing for its expiry too), and two ESC, which leave an
// entry that wants more than the line gave rather than have it wait. The
// line's values only choose what is typed: the request's own fields are
// not overwritten with them, so every item is typed into an empty field.
// Otherwise nothing is typed ahead.
void TypeAheadExit(CheckShared& s) {
    s.typeAheadText.clear();
    // A request of the calling program is never entered on the console.
    if (ProcFetchNum(NoFileWrite) != -1 || ProcFetchNum(RequestSource) != 0) return;
    if (SampleFileName().empty()) {
        // The family's sample file, or the processor's catch-all ones.
        std::string reference = "~" + LeftText(ProcFetch(RequestText), 1);
        std::string selector;
        ReadTextLine(reference, selector);
    }
    std::string line, selector;
    ReadTextLine(line, selector);
    BatchValues values;
    if (!ParseBatchLine(line, values)) values.clear();
    auto value = [&values](int32_t k) {
        return k >= 0 && k < static_cast<int32_t>(values.size()) ? values[static_cast<size_t>(k)]
                                                                 : std::string();
    };
    const int32_t limit = ProcFetchNum(ShownFieldLimit);
    const int32_t account = ProcFetchNum(AccountField);
    const int32_t amount = ProcFetchNum(AmountField);
    const int32_t payment = ProcFetchNum(PaymentType);
    std::string keys;
    bool skip = false;
    for (int32_t n = 0; n <= limit; ++n) {
        if (skip) {
            skip = false;
            continue;
        }
        int32_t k = n;
        if (n == amount)
            k = kSampleAmount;
        else if (n == account || (n == 2 && payment == Payment::Check && account < 0))
            k = kSampleAccount;
        else if (n == 2 || n == 3)
            k = limit;
        else if (n > 3 && value(n).empty())
            k = n % 2;
        std::string typed = value(k);
        if (k == kSampleAccount) {
            // A credit card's swipe gives the expiry with the account; any
            // other card is typed, the account its track carries.
            if (payment == Payment::Credit)
                skip = true;
            else
                typed = TrackAccount(typed);
        }
        if (!typed.empty()) keys += typed + "\r";
    }
    s.typeAheadText = keys + std::string(2, kEscape);
}

// The start of the check with the processor's answer or an entry in
// progress: the card of the account entered is routed, the amounts of the
// stored-record classes are rewritten and the class "H" keeps no whole
// account.
void CompleteFields(CheckShared& s, int32_t run) {
    const int32_t accountField = ProcFetchNum(AccountField);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    const int32_t amountField = ProcFetchNum(AmountField);
    if (accountField >= 0) {
        int32_t result = 0, item = accountField;
        std::string account = GetField(accountField);
        IdentifyAccountEntry(result, account, item);
    }
    if (expiryField >= 0) PutField(LeftText(GetField(expiryField), 4), expiryField);
    int32_t probe = -1;
    CheckEntryMethod(probe);
    const int32_t proc = ProcFetchNum(ProcessorCode);
    s.processorOFlag = (proc == 'O' || proc == 'o') ? -1 : 0;
    if (run == 'c') {
        s.listedProcessor = -1;
    } else if (RunModeIn(run, "OTCXY")) {
        const bool listed = proc > 0 && proc < 256 &&
                            s.processorList.find(static_cast<char>(proc)) != std::string::npos;
        if (listed || (run != 'O' && s.processorOFlag == 0 && ProcFetchNum(FileExchangeFlag) != 0))
            s.listedProcessor = -1;
        if (amountField >= 0 && run == 'X') {
            PutField(TagValueOrDefault("Cmr", "0"), amountField);
            std::string tags = "cMaCMDcmDcmf";
            const int32_t k = FindTagValue(tags);
            if (k > 0) {
                PutField(GetField(k), k - 1);
                PutField(ExpandYear(AdjustDateByDay(GetField(k), 1)), k);
            }
        } else if (amountField >= 0 && (run == 'C' || run == 'Y') && s.vatFieldIndex < 0) {
            std::string a, b, c;
            SplitTildeText(a, b, c);
            if (AmountSign(c) > 0) PutField(FormatAmountText2(NormalizeAmount(c)), amountField);
        }
    }
    ProcStoreNum(
        s.approvedFlag != 0 && (RunModeIn(run, "OTCXY") || (run == 'B' && s.processorOFlag != 0))
            ? -1
            : 0,
        ResendRecord);
    if (run != 'T') {
        int32_t item = ProcFetchNum(ShownFieldLimit);
        const int32_t first = ProcFetchNum(FirstEntryField);
        for (int32_t n = item - 1; n >= first && n >= 0; --n) {
            int32_t at = n;
            NextEntryItem(-1, 0, at);
        }
    }
    if (run == 'H' && ProcFetchNum(PurchaseCardLevel) == 0 && accountField >= 0 &&
        ProcFetchNum(ScrambleArchive) != 0) {
        const std::string account = GetField(accountField);
        if (TextLength(account) >= 4)
            PutField(LeftText(account, TextLength(account) - 4) + "XXXX", accountField);
    }
    if (expiryField >= 0 && !s.swipeText.empty())
        PutField(GetField(expiryField) + s.swipeText, expiryField);
}

// The processor's answer, checked and shown on the prompt line.
void ShowAnswerLine(CheckShared& s, const std::string& code, int32_t run) {
    std::string text, ps2000;
    BankMessage(text, s.approvedFlag, ps2000);
    if (s.showAnswer == 0) return;
    const std::string status = LeftText(ProcFetch(TxnStatus), 1);
    int32_t msg = 0;
    if (status == "D") {
        text.clear();
        msg = kMsgDeclined;
    } else if (status == "R" || status == "V") {
        text.clear();
        msg = kMsgVoided;
    } else if (s.approvedFlag != 0 && (CharCodeAt(code, 2) < 'a' || run == 'R')) {
        AVSResultText(text);
        text = ProcFetch(TxnTime) + " " + ProcFetch(TxnDate) + " " + text + ":";
        msg = kMsgApproved;
    }
    ShowPromptLine(msg != 0 ? MessageText(msg) + text : text);
}

// Whether the operator is asked to accept the answer, and the
// answer. Without a console every question answers 0.
int32_t AnswerQuestion(CheckShared& s, const std::string& code, int32_t run) {
    const std::string st = LeftText(ProcFetch(TxnStatus), 1);
    const int32_t payment = ProcFetchNum(PaymentType);
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t proc = ProcFetchNum(ProcessorCode);
    const std::string setup = KeyedText(4, ProcFetchNum(MerchantIndex));
    const bool listed = proc > 0 && proc < 256 &&
                        s.processorList.find(static_cast<char>(proc)) != std::string::npos;
    const int32_t second = CharCodeAt(code, 2);
    if (run != 'E' && (st == "V" || st == "R" || run == 'H' || (second >= 'a' && second <= 'z') ||
                       type == TxnKind::C7Group))
        return 0;
    if (run == 'B' &&
        (payment == Payment::Debit || type == TxnKind::VoidOrForce ||
         (s.approvedFlag == -1 && listed) || (proc == 'E' && MidText(setup, 2, 1) == "H") ||
         proc == '4' || (proc == 'u' && MidText(setup, 2, 1) == "L")))
        return 0;
    if (s.approvedFlag == -1 && proc == 'r' && type == TxnKind::Sale && run == 'B') return 0;
    if ((run == 'C' || run == 'O') && s.approvedFlag == 0) return 0;
    if (s.fieldPassMode == 2) {
        s.fieldPassMode = 0;
        return -1;
    }
    int32_t q = kMsgAcceptFile;
    if (st == "D")
        q = kMsgDeclinedAccept;
    else if (!RunModeIn(run, "OXY") && (s.askAlways != 0 || !RunModeIn(run, "CT")))
        q = kMsgAccept;
    for (;;) {
        int32_t a = 0;
        AskRetry(q, 0, a);
        if (a != 1) return a;
        const bool taken = (s.askAlways != 0 || !RunModeIn(run, "TOC")) && st != "D" &&
                           (s.approvedFlag != -1 || s.processorOFlag == 0);
        if (!taken) continue;
        int32_t sure = 0;
        AskRetry(kMsgAreYouSure, 0, sure);
        if (sure == -1) return 1;
    }
}

// What follows the processor's answer: the answer line, the line-item
// limits, the question and the route it gives.
void AnswerDialogue(CheckShared& s, const std::string& code, int32_t run) {
    ShowAnswerLine(s, code, run);
    const int32_t amount2 = ProcFetchNum(Amount2Field);
    if (code == "CA" && run == 'T' && amount2 >= 0 && AmountSign(GetField(amount2)) == 0)
        PutField(std::string(), amount2);
    const bool lineItem = LeftText(code, 1) == "P";
    if (!lineItem) {
        s.itemLimit = TextToNum(TagValueOrDefault("CMz", "0"));
        s.itemCount = 0;
    }
    const int32_t a = AnswerQuestion(s, code, run);
    std::string status = ProcFetch(TxnStatus);
    const std::string st = LeftText(status, 1);
    if (a == -2 || a == 2) {
        if (s.itemCount != 0 || s.itemLimit != 0) {
            s.itemCount = std::max(s.itemCount, s.itemLimit);
            s.stepRoute = RouteItems;
        } else {
            s.keyText = std::string(1, '\x1b');
            s.stepRoute = RouteEscape;
        }
        return;
    }
    if (a == 0) {
        if (lineItem) {
            s.stepRoute = RouteLineItem;
            return;
        }
        const int32_t count = ProcFetchNum(FieldCount);
        for (int32_t n = 0; n <= count && n < kRequestFieldCount; ++n)
            PutField(ProcFetch(kSlotFirstSaved + n), n);
        s.resumeItem = 0;
        s.stepRoute = RunModeIn(run, "OCTXYc") ? RouteReentryFile : RouteReentry;
        return;
    }
    if (a == 1) {
        ShowStatusMessage(kMsgDeclined, 0, 0, 0);
        const std::string after = GetField(ProcFetchNum(FieldCount));
        if (s.declineOnData != 0 && !TrimLeftText(after).empty()) {
            PutField("D", 4);
            s.keyText.clear();
            s.stepRoute = RouteReentryFile;
            return;
        }
        s.answerAccepted = -1;
        if (lineItem) {
            if (s.itemLimit >= s.itemCount) {
                --s.itemLimit;
                --s.itemCount;
            }
            s.stepRoute = RouteLineItem;
        } else if (run == 'B') {
            ProcStore((st == "N" ? st : std::string("D")) + MidTextFrom(status, 2), TxnStatus);
            s.stepRoute = RouteReentry;
        } else {
            s.stepRoute = RouteAnswered;
        }
        return;
    }
    if (st == "D" || st == "A") {
        ProcStore("C" + MidTextFrom(status, 2), TxnStatus);
        if (st == "D") {
            s.stepRoute = RouteReentry;
            return;
        }
    }
    if (run == 'O') s.stepRoute = RouteReentryFile;
    if (run == 'm') s.stepRoute = RouteTable;
    ShowPromptLine(std::string());
    TypeAheadExit(s);
}

}  // namespace

void EntryCompletion(CheckShared& s) {
    const std::string code = ProcFetch(RequestText);
    const int32_t run = ProcFetchNum(RunMode);
    const int32_t payment = ProcFetchNum(PaymentType);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    if (s.itemState != 0 || s.answerReady != 0) {
        CompleteFields(s, run);
    } else if (ProcFetchNum(RequestSource) != 0) {
        // A library request that still lacks an item is refused after this
        // step; it is routed no further than the entry method, as before.
        if (expiryField >= 0) PutField(LeftText(GetField(expiryField), 4), expiryField);
        int32_t probe = -1;
        CheckEntryMethod(probe);
        const int32_t proc = ProcFetchNum(ProcessorCode);
        s.processorOFlag = (proc == 'O' || proc == 'o') ? -1 : 0;
        if (expiryField >= 0 && !s.swipeText.empty())
            PutField(GetField(expiryField) + s.swipeText, expiryField);
    }
    if (s.answerReady == 0) {
        const bool padStage =
            ProcFetchNum(PinPadSetting) == -1 ||
            (ProcFetchNum(AccountField) >= 0 && ProcFetchNum(ShownFieldLimit) > 2) ||
            ((payment == Payment::Debit || payment == Payment::Ebt) && CharCodeAt(code, 2) < 'B');
        if (padStage) {
            int32_t p = ProcFetchNum(kSlotPinPadWanted);
            if ((payment == Payment::Debit || payment == Payment::Ebt || p != 0) &&
                ProcFetchNum(kSlotPadResult) == 0)
                p = -1;
            const bool ask = (p == -1 && ProcFetchNum(kSlotPadResult) == 0) ||
                             ((payment == Payment::Debit || payment == Payment::Ebt) &&
                              ProcFetchNum(kSlotPadResult) == 0 && ProcFetchNum(SerDevType) != -1 &&
                              ProcFetchNum(OperatingMode) == 0);
            if (ask) {
                if (ProcFetchNum(OperatingMode) != 0) {
                    p = 0;
                } else if ((payment == Payment::Debit || payment == Payment::Ebt) &&
                           !(ProcFetchNum(InstallCode2) == 52 &&
                             ProcFetchNum(TxnType) == TxnKind::GAGroup)) {
                    ShowStatusMessage(kMsgPinPadRequired, 0, 0, 0);
                    s.stepRoute = RouteRefusedStatus;
                    return;
                } else {
                    int32_t answer = 0;
                    AskRetry(kMsgPinPadNotReady, 0, answer);
                    p = answer == -1 ? -1 : 0;
                }
            }
            ProcStoreNum(p, kSlotPinPadWanted);
        }
        TypeAheadExit(s);
        s.stepRoute = RouteNeedsEntry;
        return;
    }
    AnswerDialogue(s, code, run);
}

}  // namespace nvx
