// The requests whose codes begin with "U": batch reset and delete, the
// message and menu tables, training mode, file print, the "UI" queries,
// merchant identification and switching, receipt reprint and debug level;
// a "UI" query lists and acknowledges the approvals of unknown outcome the
// host exchange's journal shows.
#include <string>

#include "batch/batch.h"
#include "comms/comms.h"
#include "comms/host_journal.h"
#include "comms/kept_reversals.h"
#include "core/card_masking.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "txn/batch_line.h"
#include "txn/batch_search.h"
#include "txn/entry_helpers.h"
#include "txn/printer_backend.h"
#include "txn/receipt_printing.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgRefused = 1;
constexpr int32_t kMsgDeleteBatch = 143;
constexpr int32_t kMsgNotFound = 168;
constexpr int32_t kMsgMessageFile = 523;
constexpr int32_t kMsgMenuTableFile = 530;
constexpr int32_t kMsgOfflineGroup = 549;
constexpr int32_t kMsgReprinted = 682;
constexpr int32_t kLastMessage = 1050;
constexpr int32_t kMenuTableRows = 10;
constexpr int32_t kMenuTableColumns = 17;
constexpr int32_t kQueryBase = 355;
constexpr int32_t kDebugLimit = 11;
constexpr int32_t kCardServerProcessor = 116;  // "t"
constexpr int32_t kMerchantOpReset = 3;
constexpr int32_t kUnknownOutcomesQuery = 70;
inline constexpr const char* kAcknowledgedText = "ACKNOWLEDGED ";

struct UtilityState {
    std::string printFile;
    void reset() { *this = UtilityState(); }
};

UtilityState& State() {
    static UtilityState state;
    return state;
}

void ResetUtility() { State().reset(); }
NVX_REGISTER_RESET(ResetUtility);

// The values every code prepares.
struct Prepared {
    bool yes = false;
    int32_t entry = -1;
    std::string letter;
};

bool Alphanumeric(const std::string& t) {
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A slot answered to a query goes through the same masking as the log: no
// request reads a card number, a track or a PIN block in clear. The request
// and detail fields, the tracks, the verification value and the identified
// account are card data as a whole.
std::string QueriedSlotText(int32_t slot) {
    const std::string value = ProcFetch(slot);
    const bool cardData =
        (slot >= RequestField0 && slot <= DetailField0 + kRequestFieldCount - 1) ||
        slot == Track1Text || slot == Track2Text || slot == TrackExtraText || slot == CVV2Value ||
        slot == CardRouting;
    if (!cardData) return MaskCardNumbers(value);
    return value.empty() ? value : std::string(value.size(), '*');
}

// "U4"/"UP": one line of the message file replaced, inserted in number order
// or appended; the in-memory table takes the new text too.
int32_t UpdateMessageFile() {
    std::string numberList = "MNM";
    std::string textList = "MES";
    // Without both values, or with a quote that would end the text early,
    // nothing is written.
    FindTagValue(numberList);
    FindTagValue(textList);
    if (TrimRightText(numberList).empty() || TrimRightText(textList).empty()) return kMsgRefused;
    const std::string numberText = TrimLeftText(TrimRightText(TagValueOrDefault("MNM", "201")));
    const std::string text = TrimRightText(UpperText(TagValueOrDefault("MES", "11638")));
    if (!AllDigits(numberText) || text.find('"') != std::string::npos) return kMsgRefused;
    const int32_t number = TextToNum(numberText);
    if (number < 1 || number > kLastMessage) return kMsgRefused;
    const std::string line = std::to_string(number) + ",\"" + text + "\"";
    ProcStore(text, ResultText);
    MessageText(-number);
    const std::string file = ProcFetch(DataPath) + MessageText(kMsgMessageFile);
    std::string out;
    bool pending = true;
    int32_t ended = 0;
    for (;;) {
        std::string l;
        ReadFileLine(file, ended, l);
        if (ended != 0) break;
        const int32_t comma = FindText(l, ",");
        const int32_t n = comma > 0 ? TextToNum(LeftText(l, comma - 1)) : 0;
        if (n >= number && pending) {
            out += line + "\r\n";
            pending = false;
        }
        if (n != number) out += l + "\r\n";
    }
    std::string closing;
    ReadFileLine(std::string(), ended, closing);
    if (pending) out += line + "\r\n";
    // Written beside itself under a name of its own and renamed over it: the
    // work-file extension would name a file of a batch letter's.
    if (!platform::WriteFileAtomic(NativeFileName(file), out)) {
        WriteLog("Message file not written:" + file);
        return kMsgRefused;
    }
    return -1;
}

// "U5": one cell of the menu's message grid set, the grid written to the
// position-list file.
int32_t UpdateMenuTable() {
    const std::string rowText = TrimLeftText(TrimRightText(GetField(0)));
    const std::string columnText = TrimLeftText(TrimRightText(GetField(1)));
    const std::string valueText = TrimLeftText(TrimRightText(GetField(2)));
    if (!AllDigits(rowText) || !AllDigits(columnText) || !AllDigits(valueText)) return kMsgRefused;
    const int32_t row = TextToNum(rowText), column = TextToNum(columnText),
                  value = TextToNum(valueText);
    if (row >= kMenuTableRows || column >= kMenuTableColumns || value > 255) return kMsgRefused;
    std::string table;
    for (int32_t r = 0; r < kMenuTableRows; ++r) {
        for (int32_t c = 0; c < kMenuTableColumns; ++c) {
            int32_t cell = 1;
            if (r == row && c == column) {
                cell = value == 0 ? -kMenuMessageNone : -value;
                MenuText(cell, r, c);
                cell = value;
            } else {
                MenuText(cell, r, c);
            }
            if (cell == 0) continue;
            std::string group = UpperText(HexText(4096 + r * 256 + c));
            std::string v = UpperText(HexText(cell));
            if (TextLength(v) < 2) v = "0" + v;
            table += group + v;
        }
    }
    std::string name = NumToText(-kMsgMenuTableFile);
    ResolveDataPath(name, 0, kBaseDataDir);
    if (!platform::WriteFileAtomic(NativeFileName(name), table + "\r\n")) {
        WriteLog("Menu table not written:" + name);
        return kMsgRefused;
    }
    return -1;
}

// "U3": the merchant's open batch starts again with today's date.
int32_t DeleteBatch(const Prepared& p, int32_t status) {
    int32_t answer = -1;
    if (ProcFetchNum(OfflineMode) == 0 && ProcFetchNum(RequestSource) == 0)
        AskRetry(kMsgDeleteBatch, 0, answer);
    if (answer != -1) return 0;
    // The letter becomes part of a file name.
    if (TextLength(p.letter) != 1 || !Alphanumeric(p.letter)) return kMsgRefused;
    const std::string base = ProcFetch(BatchBase) + p.letter + ".";
    const std::string batch = BatchDataPath(base + "000");
    const batchfile::Result emptied = batchfile::Rewrite(
        batch, [](const std::optional<std::string>&, std::string& next, std::string&) {
            next = "\"" + ProcFetch(CurrentDate) + "\"\r\n";
            return batchfile::Verdict::Write;
        });
    if (!emptied.ok()) {
        WriteLog("Batch not emptied:" + batch + " " + emptied.why);
        return kMsgRefused;
    }
    if (ProcFetchNum(ProcessorCode) == 'y') {
        // The letter's counter begins again, under its lock: a number taken
        // meanwhile is never written over, and the counter stays one the
        // next request can count on.
        const std::string counter = BatchDataPath(base + "SEQ");
        BatchFileLock lock(counter);
        if (!lock.Held() || !WriteCounterFile(counter, "\"000000\"\r\n\"\"\r\n")) {
            WriteLog("Counter not begun again:" + counter + " " +
                     (lock.Held() ? ProcFetch(FileErrorText) : lock.Why()));
            return kMsgRefused;
        }
    }
    // The reversal copies and the offline transactions go too, under their
    // files' locks; what another program has in flight stays with it.
    if (std::string why; !EmptyKeptReversalFiles(why)) {
        WriteLog("Reversal and offline files not emptied: " + why);
        return kMsgRefused;
    }
    return status;
}

// "UI" 23: whether the card is accepted, and the stored answer judged.
void CardCheck(int32_t& status) {
    ProcStoreNum(Payment::Credit, PaymentType);
    ProcStoreNum(1, AccountField);
    std::string account = GetField(1);
    IdentifyCard(account);
    const int32_t entry = ProcFetchNum(MerchantIndex);
    const int32_t processor = ProcFetchNum(MerchantProcessor + entry);
    if (ProcFetch(CardName).empty() && processor == '-') {
        status = kMsgRefused;
        return;
    }
    status = -1;
    std::string answer = "Y";
    const int32_t second = ProcFetchNum(MerchantProcessor2 + entry);
    const std::string setup4 = KeyedText(4, entry);
    if (FindText(MessageText(354), std::string(1, static_cast<char>(second & 0xFF))) == 0 &&
        !(second == 'E' && LeftText(setup4, 2) == "CH") &&
        !(second == 'I' && ProcFetchNum(PurchaseCardLevel) == 0) &&
        !(second == 'u' && LeftText(setup4, 1) == "L"))
        answer = "N";
    ProcStore(GetField(2), ResponseText);
    ProcStoreNum(processor, ProcessorCode);
    if (!GetField(2).empty()) {
        const std::string saved = ProcFetch(RequestText);
        ProcStore(GetField(3).empty() ? std::string("C1") : GetField(3), RequestText);
        int32_t ok = -1;
        CheckAuthApproval(ok);
        answer += ok != 0 ? "Y" : "N";
        ProcStoreNum(-2, AvsPostalField);
        ProcStoreNum(-2, AvsStreetField);
        std::string text = "~";
        std::string extra;
        std::string stored;
        BankMessage(stored, ok, text);
        answer += stored;
        ProcStore(saved, RequestText);
    }
    ProcStore(answer, ResponseText);
}

void Query(const Prepared& p, int32_t& status) {
    const int32_t c = TextToNum(GetField(0));
    std::string answer;
    if (c == 0) {
        answer = ProcFetch(kQueryBase + 21);
    } else if ((c > 0 && c < 21) || (c >= 25 && c <= 49)) {
        answer = (c >= 32 && c <= 34)
                     ? std::string(1, static_cast<char>(ProcFetchNum(kQueryBase + c) & 0xFF))
                     : ProcFetch(kQueryBase + c);
    } else if (c == 21) {
        if (status != kMsgRefused)
            answer = ProcFetch(DataDir) + ProcFetch(BatchBase) + p.letter + ".000";
    } else if (c == 22) {
        if (status != kMsgRefused && p.entry >= 0 && !EntryTerminalId(answer, p.entry)) {
            // The identifier's counter cannot be read: its answer, refused.
            answer = ProcFetch(FileErrorText);
            status = 0;
        }
    } else if (c == 23) {
        CardCheck(status);
        return;
    } else if (c == 24) {
        if (status != kMsgRefused && p.entry >= 0) {
            std::string none;
            int32_t entry = p.entry;
            answer = RunMerchantOp(none, entry, 0);
        }
    } else if (c >= 51 && c <= 55) {
        if ((status != kMsgRefused || p.entry < 7) && p.entry >= 0) {
            answer = KeyedText(c - 50, p.entry);
            status = -1;
        }
    } else if (c == 56 || c == 57 || (c >= 60 && c <= 63)) {
        static const int32_t slots[] = {199, 409, 0, 0, 418, 588, 589, 590};
        answer = ProcFetch(slots[c - 56]);
    } else if (c == 58) {
        answer = "0" + ProcFetch(DebitFee);
    } else if (c == 59) {
        std::string letter = TrimLeftText(GetField(1));
        if (!letter.empty()) {
            answer = letter;
            int32_t number = 99;
            OptionLetterCode(letter, number);
            if (number == 99) {
                status = kMsgRefused;
            } else {
                ProcStoreNum(number, OptionLetter);
                status = -1;
            }
        } else {
            int32_t number = ProcFetchNum(OptionLetter);
            std::string l;
            OptionLetterCode(l, number);
            answer = l.empty() ? "?" : l;
            status = -1;
        }
    } else if (c == 65) {
        answer = AuxSetupText();
    } else if (c == 66) {
        bool server = false;
        for (int32_t n = 0; n < 12 && !server; ++n)
            server = ProcFetchNum(MerchantProcessor + n) == kCardServerProcessor;
        bool first = false;
        for (int32_t n = 0; n < 12 && !first; ++n) first = ProcFetchNum(MerchantProcessor + n) != 0;
        if (!first)
            for (int32_t n = 0; n < 12 && !server; ++n)
                server = ProcFetchNum(MerchantProcessor2 + n) == kCardServerProcessor;
        answer = CardServerMode() == "F" && server ? "Y" : "N";
    } else if (c == kUnknownOutcomesQuery) {
        // The approvals of unknown outcome that modules without a reversal
        // left (what the host did with a message that drew no answer nobody
        // knows): listed, or the one the second field names acknowledged,
        // shown no more.
        const std::string reference = TrimRightText(TrimLeftText(GetField(1)));
        if (reference.empty()) {
            for (const std::string& shown : journal::UnknownOutcomes())
                answer += (answer.empty() ? "" : " ~ ") + shown;
        } else if (journal::AcknowledgeUnknownOutcome(reference)) {
            answer = kAcknowledgedText + reference;
        }
        status = answer.empty() ? kMsgNotFound : -1;
        if (answer.empty()) answer = MessageText(kMsgNotFound);
    } else if (c == 98) {
        const int32_t mode = TextToNum(GetField(2)) + 1;
        std::string name = GetField(1);
        // The log file's name comes from the request.
        if (mode < 4 && RequestedFileName(name, kBaseDataDir)) {
            WriteHostLog(name, mode);
            status = -1;
        } else {
            status = kMsgRefused;
        }
    } else if (c == 99) {
        const int32_t slot = TextToNum(GetField(1));
        if (slot > 14 && slot >= kFirstSlot && slot <= kLastSlot) {
            answer = QueriedSlotText(slot);
            status = -1;
        } else {
            status = kMsgRefused;
        }
    } else {
        status = kMsgRefused;
    }
    ProcStore(answer, ResponseText);
}

// "UR": the receipt of a stored transaction printed again.
void Reprint() {
    SaveRequestFields(0);
    if (FindInBatches(GetField(0)) == -1) {
        int32_t mode = -3;
        Showf(mode);
        // The receipt names the transaction as its first print did: its
        // place in the menu comes from the stored record's code (a code the
        // menu no longer has is passed over quietly).
        int32_t row = 0, column = -1;
        if (LookupTransactionCode(row, column, ProcFetch(RequestText)) > 0) {
            ProcStoreNum(row, MenuRow);
            ProcStoreNum(column, MenuColumn);
        }
        ProcStore("P", ReceiptKind);
        TakeReceiptOutputFailure();
        PrintReceipt();
        // A receipt that did not reach its printer is no reprint: the
        // answer names the printer that failed.
        const std::string failure = TakeReceiptOutputFailure();
        if (failure.empty()) {
            ProcStore(MessageText(kMsgReprinted), ResponseText);
            ProcStore(MessageText(kMsgReprinted), AnswerText);
            ProcStore("Y", AnswerFlag);
        } else {
            WriteLog("Receipt not reprinted: " + failure);
            ProcStore(failure, ResponseText);
            ProcStore(failure, AnswerText);
            ProcStore("N", AnswerFlag);
        }
    } else {
        ProcStore(MessageText(kMsgNotFound), ResponseText);
        ProcStore(MessageText(kMsgNotFound), AnswerText);
        ProcStore("N", AnswerFlag);
    }
    int32_t ok = -1;
    WriteAnswer(ok, 0);
    SaveRequestFields(1);
}

}  // namespace

std::string UtilityPrintFileName() { return State().printFile; }

void UtilityRequest(int32_t& action, const std::string& code, int32_t& status) {
    action = UtilityAnswer;
    std::string field = GetField(0);
    StripFormatCodes(field);
    Prepared p;
    const std::string yes = ProcFetch(YesLetter);
    p.yes = TagValueOrDefault("YNO", yes) == yes;
    p.entry = -1;
    SelectProcessorEntry(p.entry);
    p.letter = TagValueOrDefault("TNR", std::string());
    if (TextLength(p.letter) == 2)
        p.letter = MidText(ProcFetch(MerchantLetters), TextToNum(p.letter) + 1, 1);
    if (TrimLeftText(p.letter).empty()) p.letter = TagValueOrDefault("BTP", "C");
    if (p.entry == -1) status = kMsgRefused;
    ProcStore(std::string(), ResponseText);

    const std::string second = MidText(code, 2, 1);
    if (second == "C") {
        action = UtilitySendHold;
        return;
    }
    if (second == "F") {
        // The name of the file to print comes from the request.
        State().printFile = field;
        if (!RequestedFileName(State().printFile, kBaseDataDir)) State().printFile.clear();
        action = UtilityPrintFile;
        return;
    }
    if (second == "U") {
        action = UtilityImmediate;
        return;
    }
    if (second == "H") {
        if (ProcFetchNum(FileExchangeFlag) != 0) {
            action = UtilityToHost;
            return;
        }
        status = -1;
    } else if (second == "R") {
        Reprint();
        status = ProcFetch(AnswerFlag) == "Y" ? -1 : kMsgNotFound;
        action = UtilityFinished;
        return;
    } else if (second == "1") {
        if (p.yes && status != kMsgRefused && p.entry >= 0) {
            std::string number = TagValueOrDefault("BAT", GetField(1));
            int32_t entry = p.entry;
            ProcStore(RunMerchantOp(number, entry, kMerchantOpReset), ResponseText);
        }
    } else if (second == "2") {
        RemoveFile(NumToText(kMsgOfflineGroup));
    } else if (second == "3") {
        if (status != kMsgRefused) status = DeleteBatch(p, status);
    } else if (second == "4" || second == "P") {
        if (p.yes) {
            const int32_t r = UpdateMessageFile();
            if (r != -1) status = r;
        }
    } else if (second == "5") {
        if (p.yes) {
            const int32_t r = UpdateMenuTable();
            if (r != -1) status = r;
        }
    } else if (second == "D") {
        ProcStoreNum(p.yes ? 1 : 0, OperatingMode);
        SetBatchFileNames();
    } else if (second == "I") {
        Query(p, status);
    } else if (second == "N") {
        for (int32_t n = 0; n <= 3; ++n) ProcStore(GetField(n), MerchantId + n);
    } else if (second == "S") {
        if (!field.empty()) {
            std::string number = field;
            while (TextLength(number) < 4) number = "0" + number;
            std::string selector = "|~" + number + "~";
            ReadSetup(selector);
            if (LeftText(selector, 1) == "\"")
                status = kMsgRefused;
            else
                ProcStore(ProcFetch(MerchantId), ResponseText);
        }
    } else if (second == "X") {
        if (ProcFetchNum(DebugMode) < kDebugLimit) {
            const std::string d = LeftText(GetField(0), 1);
            if (d == "0" || d == "1" || d == "2" || d == "3" || d == "7")
                ProcStoreNum(TextToNum(d), DebugMode);
            else
                status = kMsgRefused;
        }
    }
    // A message number as status: its text is the answer.
    if (status >= 1) {
        ProcStore(MessageText(status), ResponseText);
        status = 0;
    }
}

}  // namespace nvx
