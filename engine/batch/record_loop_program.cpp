// Program "I": another device drives the engine record by record over the
// host link. Each turn has program "C" send an enquiry (or the answer to the
// last record) and bring back the device's next record; the record becomes
// an engine request, is stored in the offline group and transmitted (or
// answered by the training generator), and its answer goes back in the
// format the record came in: tilde, FS-3, plain or fixed positions.
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_transmit.h"
#include "comms/comms.h"
#include "core/control_chars.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "setup/setup.h"

namespace nvx::record_loop {

namespace {

using ascii::kFs;
constexpr int32_t kEnquiry = 5;
constexpr int32_t kFixedMarkerFirst = 29;
// Checked against the separator's one-based position, not the piece's length: twelve characters
// before the separator pass, eleven are refused.
constexpr int32_t kShortestCardPiece = 13;
constexpr int32_t kShortestC5Record = 30;
constexpr int32_t kLongestFirstName = 9;
constexpr int32_t kShortestReceiptName = 5;
constexpr int32_t kLongestReceiptName = 7;
// The record could not be added to the offline group.
constexpr int32_t kErrorNotStored = 7;
constexpr int32_t kMsgFileError = 131;
constexpr const char* kItemTags = "CMXcmXCMxcmxTAXam3E01VATVTT";

enum RecordFormat : int32_t { FormatFs3 = 0, FormatPlain = 1, FormatTilde = 2 };

// What must outlast one turn: a LoopRun lives only for one call of LoopProgram(), while a record,
// its answer and a half-sent receipt span several.
struct LoopState {
    std::string option;
    std::string pending;
    std::string code;
    std::string answerText;
    std::string raw;  // the record of a fixed-format exchange
    int32_t format = FormatPlain;
    int32_t error = 0;
    int32_t accountField = 0;
    std::string kept;  // for the option "9" test
    bool controlProcessor = false;
    bool receiptOpen = false;
    int32_t receiptNo = 0;
    std::string receiptName;
    std::string savedAnswer;
    std::string savedC5;
    bool trainingStarted = false;
    void reset() {
        // Closed before the assignment below forgets the file number.
        if (receiptNo != 0) CloseFileNo(receiptNo);
        *this = LoopState();
    }
};

LoopState& State() {
    static LoopState state;
    return state;
}

void ResetLoop() { State().reset(); }
NVX_REGISTER_RESET(ResetLoop);

// Empty pieces are kept, since the caller counts positions: two separators side by side give an
// empty piece, and an empty text gives one empty piece.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(separator, at);
        out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// A receipt file that a device names is a short plain name of the data
// directory; anything else names no receipt file.
bool PlainReceiptName(const std::string& name) {
    // Five to seven letters or digits, so R1234 passes, while a dot, blank or slash fails and a
    // device's text cannot name another directory.
    if (TextLength(name) < kShortestReceiptName || TextLength(name) > kLongestReceiptName) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

class LoopRun {
  public:
    void Run();

  private:
    void Idle();
    void Parse();
    void Fixed(const std::string& text);
    void HandOver();
    void Store();
    void Check();
    void Reply();
    void Push(const std::string& steps);
    std::string FixedAnswer(const std::string& text);

    LoopState& st = State();
    int32_t approval = 0;
    int32_t simulation = 0;
};

// New steps go in front of those waiting. A step is a program letter and an option: "C I7" means
// program C with a blank option, then this program with option 7, which Run() sends to Parse().
void LoopRun::Push(const std::string& steps) {
    st.pending = steps + st.pending;
}

// Begins a new round: drops what the last record left, then has program C fetch the next one, with
// Parse() to follow as option 7.
void LoopRun::Idle() {
    st.error = 0;
    if (st.receiptNo != 0) CloseFileNo(st.receiptNo);
    st.receiptOpen = false;
    st.receiptName.clear();
    st.savedAnswer.clear();
    ProcStoreNum(0, MerchantIndex);
    ProcStoreNum(0, LinkOutcome);
    std::string enquiry(1, static_cast<char>(kEnquiry));
    ProcStoreNum(LinkRequest::DirectUnframed, LinkExitCode);
    if (simulation != 0) {
        enquiry.clear();
        ProcStoreNum(LinkRequest::AwaitCall, LinkExitCode);
    }
    if (!(simulation == 0 && ProcFetchNum(OperatingMode) == 1)) {
        ProcStore(enquiry, HostRecord);
        Push("C I7");
        ProcStoreNum(0, OfflineMode);
        return;
    }
    // Training without a device: one simulated record per engine life. A
    // second start ends the conversation with the answer it has, instead of
    // going round for ever.
    if (st.trainingStarted) {
        if (ProcFetch(AnswerFlag).empty()) {
            ProcStore(approval != 0 ? "Y" : "N", AnswerFlag);
            ProcStore(st.answerText, AnswerText);
        }
        return;
    }
    st.trainingStarted = true;
    ProcStore(MessageText(MsgTxTrainingRecord), ResponseText);
    // Set to 0 further up; left so, it would make Check() return to Idle() instead of transmitting
    // the training record.
    ProcStoreNum(-1, LinkOutcome);
    Parse();
}

void LoopRun::Parse() {
    const std::string text = ProcFetch(ResponseText);
    if (ProcFetchNum(LinkExitCode) == LinkRequest::GivenUp || text == MessageText(106)) {
        Push("2T");
        return;
    }
    const int32_t main = ProcFetchNum(InstallCode1);
    st.controlProcessor = main == '^' || main == 'z';
    const size_t fs = text.find(kFs);
    if (st.controlProcessor) {
        // The code of a control processor's record is in the code map.
        const std::string map = ProcFetch(TxCodeMap);
        // The key is the install character and the record's first four characters. The code is the
        // two characters after the nearest bar to the left of the match: with ^ and a record
        // starting ABCD, a map holding |S1^ABCD gives S1. Without a match it stays XX.
        const std::string key = std::string(1, static_cast<char>(main)) + LeftText(text, 4);
        const int32_t at = FindText(map, key);
        std::string code = "XX";
        if (at > 0) {
            const size_t bar = map.rfind('|', static_cast<size_t>(at - 1));
            if (bar != std::string::npos && bar + 2 < map.size()) code = map.substr(bar + 1, 2);
        }
        ProcStore(code, RequestText);
        ProcStore(text, HostRecord);
        HandOver();
        return;
    }
    // A separator after exactly two characters follows a transaction code, which is the FS-3
    // format; a first separator anywhere else means fixed positions. Without a separator the
    // record is tilde or plain.
    if (fs != std::string::npos && fs != 2) {
        Fixed(text);
        return;
    }
    std::string line;
    if (fs == std::string::npos && text.find("~,~") != std::string::npos) {
        st.format = FormatTilde;
        line = ReplaceAll(text, "~,~", "\",\"");
        line = "\"" + (line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string()) + "\"";
    } else if (fs == 2) {
        st.format = FormatFs3;
        line = "\"" + ReplaceAll(text, std::string(1, kFs), "\",\"") + "\"";
    } else {
        st.format = FormatPlain;
        line = text;
    }
    // An empty raw record tells Reply() to answer in st.format rather than in fixed positions.
    st.raw.clear();
    ProcStore(line, RequestText);
    SplitRequestFields(0, kSplitStore);
    st.code = ProcFetch(RequestText);
    if (TextLength(st.code) != 2) st.error = 3;
    HandOver();
}

// Reads a fixed-position record: the merchant at 17 to 20, an @ marker at 29 or later, one mode
// character behind it, then pieces between separators. Each early return has set an error or
// finished a receipt request, and goes through HandOver() first, so that a live device still gets
// its answer.
void LoopRun::Fixed(const std::string& text) {
    st.raw = text;
    st.accountField = ProcFetchNum(AccountField);
    const std::string merchant = MidText(text, 17, 4);
    if (TextLength(merchant) == 4 && merchant != "    ") {
        std::string arg = "~" + merchant + "~";
        ReadSetup(arg);
        if (arg == "\"") st.error = 3;
    }
    const int32_t len = TextLength(text);
    if (len >= 6) ProcStore(MidText(text, len - 5, 2), MessageBody);
    const int32_t at = FindText(text, "@");
    if (at == 0 || at < kFixedMarkerFirst) {
        st.error = 3;
        HandOver();
        return;
    }
    const std::string mode = MidText(text, at + 1, 1);
    const std::string after = MidTextFrom(text, at + 2);
    const std::vector<std::string> pieces = SplitOn(after, kFs);
    // Mode T or C records have one piece fewer ahead of the name, so their numbering starts at 1.
    // The code, piece(4), is then the fourth piece, and in the other modes the fifth.
    const int32_t base = (mode == "T" || mode == "C") ? 1 : 0;
    auto piece = [&](int32_t p) -> std::string {
        const int32_t i = p - base;
        return i >= 0 && static_cast<size_t>(i) < pieces.size() ? pieces[static_cast<size_t>(i)]
                                                                 : std::string();
    };
    auto has = [&](int32_t p) {
        const int32_t i = p - base;
        return i >= 0 && static_cast<size_t>(i) < pieces.size();
    };
    ClearFieldSlots();
    PutField(piece(5), 0);
    PutField(piece(6), 1);
    st.code = piece(4);
    ProcStore(st.code, RequestText);
    LogRequestMasked(0);
    // The printer's name counts as the receipt file only when it is one.
    st.receiptName = ProcFetch(ReceiptPrinterName);
    if (!PlainReceiptName(st.receiptName)) st.receiptName.clear();
    // With these codes, or none, the record has no card data to read: piece 5 names the receipt
    // file and the card steps are skipped.
    if (st.code == "R" || st.code == "C" || st.code == "RC" || st.code.empty()) {
        if (PlainReceiptName(piece(5))) {
            st.receiptName = piece(5);
        } else {
            if (!piece(5).empty()) WriteLog("Receipt file name refused");
            st.receiptName.clear();
            PutField(std::string(), 0);
        }
        const int32_t moved[] = {7, 8, 9, 10, 11, 12, 2, 3};
        for (int32_t i = 0; i < 8; ++i) PutField(piece(moved[i]), 2 + i);
        HandOver();
        return;
    }
    int32_t field = ProcFetchNum(AccountField);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    const size_t firstFs = after.find(kFs);
    // An account field of -1 means the form takes no account, so a short first piece is then no
    // error.
    if (field != -1 && (firstFs == std::string::npos || firstFs + 1 < kShortestCardPiece)) {
        st.error = 4;
        HandOver();
        return;
    }
    std::string card = firstFs == std::string::npos ? after : after.substr(0, firstFs);
    std::string rest = firstFs == std::string::npos ? std::string() : after.substr(firstFs + 1);
    std::string entryMode = mode;
    // A question mark in the card piece has it read as mode H, whatever mode the record states, if
    // the form has both card fields.
    if (field != -1 && expiryField != -1 && card.find('?') != std::string::npos) entryMode = "H";
    std::string account, expiry, expiryText;
    const bool track = FindText("HLTDAC", entryMode) > 0 && !entryMode.empty();
    if (!track) {
        account = card;
        expiry = LeftText(rest, 4);
        expiryText = expiry;
    } else {
        if (entryMode == "L") {
            if (rest.empty() && firstFs == std::string::npos) {
                st.error = 1;
                HandOver();
                return;
            }
            const size_t next = rest.find(kFs);
            card += "?;" + rest.substr(0, next);
        }
        if (entryMode == "H") {
            const size_t caret = card.find('^');
            if (caret == std::string::npos) {
                st.error = 5;
                HandOver();
                return;
            }
            const size_t second = card.find('^', caret + 1);
            if (second == std::string::npos) {
                st.error = 6;
                HandOver();
                return;
            }
            // For B4111^DOE/J^2912101 the account is 4111 and the expiry 2912. The expiry field
            // then gets 29124111^DOE/J^2912101?, the track behind the expiry.
            account = card.substr(1, caret - 1);
            expiry = card.substr(second + 1, 4);
            expiryText = expiry + card.substr(1) + "?";
        } else {
            const size_t eq = card.find('=');
            if (eq == std::string::npos) {
                st.error = 2;
                HandOver();
                return;
            }
            // For 4111=2912101 the account is 4111, the expiry 2912 and the expiry text
            // 29124111=2912101?.
            account = card.substr(0, eq);
            expiry = card.substr(eq + 1, 4);
            expiryText = expiry + card + "?";
        }
    }
    if (field != -1) {
        PutField(account, field);
        // SelectProcessorEntry() further down identifies a card only when CardRouting is filled,
        // so this must come before it.
        ProcStore(account, CardRouting);
    }
    if (expiryField != -1) PutField(expiryText, expiryField);
    std::string amount;
    if (simulation == 0) {
        if (!has(3)) {
            st.error = 7;
            HandOver();
            return;
        }
        const int32_t amountField = ProcFetchNum(AmountField);
        if (amountField != -1) {
            const std::string p = piece(3);
            if (TextLength(p) < 3) {
                st.error = 8;
                HandOver();
                return;
            }
            // The last two digits are the decimals: 1250 becomes 12.50. The three-character
            // minimum leaves something before the point.
            amount = LeftText(p, TextLength(p) - 2) + "." + RightText(p, 2);
        }
    }
    const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
    if (approvalField != -1) PutField(piece(8), approvalField);
    if (st.code == "C5") {
        const std::string c5 = piece(13);
        st.savedC5 = c5;
        if (TextLength(c5) <= kShortestC5Record) {
            st.answerText.clear();
            ProcStore(std::string(), TxnDate);
            approval = 0;
        } else if (c5.find('~') != std::string::npos) {
            // Ten characters of date, eight of time, six of sequence number, then the status up to
            // the first tilde; behind it, separators are written as tildes. FixedAnswer() writes
            // the same layout, so the two must change together.
            const size_t tilde = c5.find('~');
            ProcStore(MidText(c5, 1, 10), TxnDate);
            ProcStore(MidText(c5, 11, 8), TxnTime);
            ProcStore(MidText(c5, 19, 6), SequenceNumber);
            ProcStore(c5.substr(24, tilde > 24 ? tilde - 24 : 0), TxnStatus);
            approval = -1;
            ProcStore(ReplaceAll(c5.substr(tilde + 1), "~", std::string(1, kFs)), ResponseText);
        } else {
            st.answerText = c5;
        }
    }
    std::string tags = kItemTags;
    const int32_t itemField = FindTagValue(tags);
    if (itemField >= 0) PutField(piece(9), itemField);
    const int32_t amountField = ProcFetchNum(AmountField);
    if (amountField != -1 && !amount.empty()) PutField(amount, amountField);
    // 99 is the routing mode: without a TNR or BTP value the entry comes from the card's
    // identification, not from the first merchant letter.
    int32_t entry = 99;
    SelectProcessorEntry(entry);
    // A 0 here sends Check() back to Idle(): a live record whose card is left without a name is
    // stored but not transmitted.
    if (field != -1) ProcStoreNum(ProcFetch(CardName).empty() ? 0 : 1, LinkOutcome);
    const std::string name = piece(2);
    const size_t blank = name.find(' ');
    const int32_t first = ProcFetchNum(AvsPostalField), second = ProcFetchNum(AvsStreetField);
    // ANN LEE is split into ANN and LEE. A first word longer than nine characters, or a name
    // without a blank, goes whole into the first field.
    if (blank != std::string::npos && blank <= static_cast<size_t>(kLongestFirstName)) {
        if (first != -1) PutField(name.substr(0, blank), first);
        if (second != -1) PutField(name.substr(blank + 1), second);
    } else if (first != -1) {
        PutField(name, first);
    }
    HandOver();
}

// Live records go on to Store(). A control processor or a simulation has its answer made by the
// training generator instead; the simulation reaches Store() later, through option 9, while the
// control processor's blank option leads to Idle().
void LoopRun::HandOver() {
    LogRequestMasked(0);
    if (!st.controlProcessor && simulation == 0) {
        Store();
        return;
    }
    std::string reply;
    TrainingResponse(reply);
    ProcStore(reply, HostRecord);
    if (st.controlProcessor) {
        ProcStoreNum(LinkRequest::DirectFramed, LinkExitCode);
        Push("C I ");
    } else {
        ProcStoreNum(LinkRequest::AwaitCall, LinkExitCode);
        Push("C I9");
    }
    ProcStoreNum(0, OfflineMode);
}

void LoopRun::Store() {
    if (ProcFetchNum(LinkExitCode) != LinkRequest::GivenUp && st.error == 0 &&
        !AppendRecordToFile(ProcFetch(InboundBatchFile))) {
        // A record that never reached the offline group is answered as not
        // taken and nothing is transmitted for it: the device knows to send
        // it again, and no record is lost unseen.
        ProcStoreNum(0, ShownFieldLimit);
        // A set error also makes Reply() skip BankMessage(), so the file error text is not
        // replaced by a bank text.
        st.error = kErrorNotStored;
        st.answerText = MessageText(kMsgFileError);
        approval = 0;
        Reply();
        return;
    }
    ProcStoreNum(0, ShownFieldLimit);
    Check();
}

void LoopRun::Check() {
    if (st.error != 0) {
        WriteLog("Looperr" + NumToText(st.error));
        st.answerText = MessageText(MsgTxInvalidRequest);
        approval = 0;
        Reply();
        return;
    }
    if (ProcFetchNum(LinkOutcome) == 0 || simulation != 0) {
        Idle();
        return;
    }
    // After the Tn step this program returns with option S, where Run() takes ResponseText as the
    // answer.
    Push("TnIS");
    ProcStoreNum(-1, OfflineMode);
    ProcStoreNum(0, LastRequestFlag);
}

std::string LoopRun::FixedAnswer(const std::string& text) {
    std::string a = MidText(st.raw, 24, 13);
    if (TextLength(a) < 13) a += std::string(static_cast<size_t>(13 - TextLength(a)), ' ');
    // The 999 and its seven blanks fill positions 14 to 23, the ten characters that an approval
    // overwrites with 000 and the answer text; the date digits start at 24.
    a += "999" + std::string(7, ' ') + DateDigits(ProcFetch(CurrentDate));
    if (approval != 0) {
        SetMidText(a, 14, 10, "000" + text);
        a += MessageText(MsgTxApproved) + " " + text;
    } else {
        a += text;
    }
    const std::string fs(1, kFs);
    a += fs + GetField(0) + fs + fs + fs;
    const int32_t type = ProcFetchNum(TxnType);
    // The layout that Fixed() takes apart for C5. Separators inside the text become tildes, since
    // a real one would start a new piece.
    if (approval != 0 && (type == TxnKind::C7Group || type == TxnKind::AmountChange))
        a += ProcFetch(TxnDate) + ProcFetch(TxnTime) + ProcFetch(SequenceNumber) + ProcFetch(TxnStatus) + "~" +
             ReplaceAll(text, fs, "~");
    return a;
}

void LoopRun::Reply() {
    // A receipt file once begun is sent to its end, whatever the device
    // answered to its last line; only then comes the answer itself.
    if (st.receiptOpen || (st.answerText == MessageText(MsgTxOk) && TextLength(st.receiptName) > 4)) {
        if (!st.receiptOpen) {
            // Stays -1 if no open is tried, so that a missing receipt file falls through to the
            // answer itself.
            int32_t error = -1;
            st.receiptNo = 0;
            std::string path = st.receiptName;
            ResolveDataPath(path, 0, kBaseDataDir);
            if (PlainReceiptName(st.receiptName) && TestFileExists(path) != 0)
                OpenFileRetry(path, OpenRead, st.receiptNo, error);
            if (error == 0 && st.receiptNo != 0) {
                st.receiptOpen = true;
                // Each receipt line brings an S turn that overwrites answerText with the device's
                // reply, so the real answer waits here until the file is sent.
                st.savedAnswer = st.answerText;
                // Run() sends option S with code ST to step CE instead of Reply(); an empty code
                // keeps the receipt turns coming back here.
                st.code.clear();
            }
        }
        if (st.receiptOpen) {
            if (!EndOfFile(st.receiptNo)) {
                std::string line;
                int32_t m = -1;
                ReadFromFileNo(st.receiptNo, line, m);
                // Idle() uses an empty text when it has no enquiry to send, so an empty receipt
                // line goes out as one blank.
                if (line.empty()) line = " ";
                ProcStoreNum(LinkRequest::DirectFramed, LinkExitCode);
                ProcStore(line, HostRecord);
                Push("C IS");
                return;
            }
            CloseFileNo(st.receiptNo);
            st.receiptOpen = false;
            st.answerText = st.savedAnswer;
            std::string path = st.receiptName;
            ResolveDataPath(path, 0, kBaseDataDir);
            RemoveFile(path);
            st.receiptName.clear();
        }
    }
    std::string text = st.answerText;
    if (st.error == 0 && st.accountField != -1) {
        int32_t ok = approval;
        // Runs before the flag is built, as BankMessage() can change both the text and the
        // approval. Option 9 later tests what is in kept.
        BankMessage(text, ok, st.kept);
        approval = ok;
    }
    std::string answer;
    if (!st.raw.empty() && ProcFetchNum(RequestInterfaceMode) == 0) {
        answer = FixedAnswer(text);
    } else {
        const std::string flag = approval != 0 ? "Y" : "N";
        std::string terminal;
        EntryTerminalId(terminal, ProcFetchNum(MerchantIndex));
        const std::string slot27 = ProcFetch(ResponseText);
        if (!st.raw.empty()) {
            answer = flag + text;
        } else if (st.format == FormatTilde) {
            // Approved with text 123456, terminal 0001 and response R, this gives
            // "Y123456","0001","R"; the plain format gives Y123456,0001,R.
            answer = "\"" + flag + text + "\",\"" + terminal + "\",\"" + slot27 + "\"";
        } else if (st.format == FormatFs3) {
            const std::string fs(1, kFs);
            answer = flag + text + fs + terminal + fs + slot27;
        } else {
            answer = flag + text + "," + terminal + "," + slot27;
        }
    }
    ProcStoreNum(LinkRequest::DirectFramed, LinkExitCode);
    ProcStore(answer, HostRecord);
    // The blank option leads Run() to Idle() once the answer is out, which starts the next round.
    Push("C I ");
    ProcStoreNum(0, OfflineMode);
}

// One turn: the program option picks where the conversation goes on. Approval and pending steps
// change only in memory on the way, so a branch must reach the two stores at the end, or its
// pushed steps are lost.
void LoopRun::Run() {
    approval = ProcFetchNum(AuthorizeOKStore);
    simulation = ProcFetchNum(LoopSimulation);
    const int32_t option = ProcFetchNum(ProgramOption);
    st.pending = ProcFetch(PGMS);
    switch (option) {
        case '7': Parse(); break;
        case '8': Push("CEIL"); break;
        case '9':
            // Both ways lead to Store(): with other values step CE runs first and option B comes
            // back to it.
            if (st.kept.empty() || st.kept == "B" || st.kept == "C" || st.kept == "BC")
                Store();
            else
                Push("CEIB");
            break;
        case 'B': Store(); break;
        case 'L':
            st.error = 99;
            Check();
            break;
        case 'S':
            st.answerText = ProcFetch(ResponseText);
            // For ST, step CE runs before the reply; the answer waits in the lasting state until
            // option T.
            if (st.code == "ST")
                Push("CEIT");
            else
                Reply();
            break;
        case 'T': Reply(); break;
        default: Idle(); break;
    }
    ProcStoreNum(approval, AuthorizeOKStore);
    ProcStore(st.pending, PGMS);
}

}  // namespace

void LoopProgram() {
    LoopRun run;
    run.Run();
}

}  // namespace nvx::record_loop

namespace nvx {
NVX_REGISTER_LOOP_PROGRAM(Loop, record_loop::LoopProgram);
}  // namespace nvx
