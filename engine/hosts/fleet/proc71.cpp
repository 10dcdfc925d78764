// Processor module "q": the settlement file. Both files are written beside
// their final names under unique names of their own, readable by their owner
// only, and put in place once the file trailer is in them and every write is
// on the disk, so a rerun of a settlement gives the same file rather than a
// second copy of every record behind the first, and a file that lost a
// record (a full disk) never stands under its name.
#include "hosts/fleet/proc71.h"

#include <cstdio>
#include <cstring>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/settlement.h"
#include "comms/host_exchange_state.h"
#include "core/amounts.h"
#include "core/data_paths.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fleet/proc39.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/settle_file.h"

namespace nvx {

namespace proc71 {

namespace {

constexpr int32_t kLongestAccount = 16;

struct State {
    int32_t file = 0;
    int32_t copy = 0;
    int32_t counter = 0;
    bool failed = false;    // the run is refused: nothing more is written
    bool finished = false;  // the file trailer is in and the files renamed
    std::string name;       // final names, resolved
    std::string saveName;
    void reset() {
        CloseFileNo(file);
        CloseFileNo(copy);
        *this = State{};
    }
};
State gState;
void ResetQlow() { gState.reset(); }
NVX_REGISTER_RESET(ResetQlow);

std::string Blanks80() { return SpaceText(80); }

// Writes a text over the record at a position, at most width characters.
void Over(std::string& record, int32_t at, int32_t width, const std::string& text) {
    const std::string piece = LeftText(text, width);
    SetMidText(record, at, TextLength(piece), piece);
}

std::string Resolved(std::string name) {
    ResolveDataPath(name, 0, kBaseDataDir);
    return name;
}

// Opens the file beside its final name (owner-only: card numbers); what
// failed when it cannot be opened, else empty.
std::string OpenBeside(const std::string& finalName, int32_t& n) {
    const int32_t err = OpenBesideFileNo(finalName, OpenWriteBinary, n);
    return err == 0 ? std::string() : finalName + " not opened: " + std::strerror(err);
}

void Refuse(const std::string& why) {
    State& s = gState;
    // Closed unplaced, the files beside their names go.
    CloseFileNo(s.file);
    CloseFileNo(s.copy);
    s.failed = true;
    hostrec::RefuseSettleFile(why);
}

// Puts the SAVE copy in place, then the file; what failed, else empty. A
// file whose copy could not be placed is not placed either, and a copy
// whose file could not be is removed again: the two stand together or not
// at all.
std::string Finish() {
    State& s = gState;
    std::string failed = PlaceFileNo(s.copy);
    if (!failed.empty()) return failed;
    failed = PlaceFileNo(s.file);
    if (!failed.empty()) std::remove(NativeFileName(s.saveName).c_str());
    return failed;
}

// The status letters of a stored record that stands approved.
bool StoredApproved() {
    const std::string letter = LeftText(ProcFetch(TxnStatus), 1);
    return letter == "A" || letter == "C";
}

void Write(const std::string& record) {
    State& s = gState;
    std::string r = LeftText(record, kRecordLength);
    r += SpaceText(kRecordLength - TextLength(r));
    PrintToFileCounted(s.file, r, s.counter);
    PrintToFile(s.copy, r, 1);
}

// The file's amount fields: the detail's sale amount, the batch trailer's
// and the file trailer's batch total. Each carries its sign over-punched on
// its last digit, taking no place of its own.
constexpr hostrec::AmountField kDetailAmount{
    "q", "settlement file detail 5", "amount (24-30)", 7, 24, hostrec::AmountSign::Overpunched};
constexpr hostrec::AmountField kBatchTotal{
    "q", "settlement file batch trailer 8", "batch total (25-33)", 9,
    0,   hostrec::AmountSign::Overpunched};
constexpr hostrec::AmountField kFileTotal{
    "q", "settlement file trailer 9",     "batch total (19-29)", 11,
    0,   hostrec::AmountSign::Overpunched};

// Why a figure of the batch does not fit the file, empty when every one
// does; the figures are measured without their sign.
std::string WideFigure() {
    const std::string total = AbsNumText(ProcFetch(BatchTotalAmount));
    std::string wide = hostrec::TooWide(kBatchTotal, total);
    if (wide.empty()) wide = hostrec::TooWide(kFileTotal, total);
    const auto detail = [] { return AbsNumText(ProcFetch(RequestTotal)); };
    if (wide.empty()) wide = hostrec::FirstWideBatchAmount({{kDetailAmount, detail}});
    return wide;
}

void StartOp(std::string& w, std::string& r) {
    State& s = gState;
    s.reset();
    // Slot 112 marks the batch trailer written for this run: a run that
    // was refused after its trailer leaves the mark, and a rerun would
    // write its file without the trailer.
    ProcStoreNum(0, LastResponseText);
    // A figure cut to its places would settle a sum that is not the
    // batch's: the batch is looked over before either file is opened, and
    // a figure too wide refuses the run with the batch kept whole.
    if (const std::string wide = WideFigure(); !wide.empty()) {
        s.failed = true;
        RefuseSettlementFigures(wide);
        return;
    }
    s.name = Resolved(SettleFileName());
    s.saveName = Resolved(SaveFileName());
    ProcStore(std::string(), MessageHeader);
    w = FileHeader();
    r = SettleFileName();
    ProcStoreNum(20, SettleBlockSize);
    MakePathDirs(s.saveName);
    std::string failed = OpenBeside(s.name, s.file);
    if (failed.empty()) failed = OpenBeside(s.saveName, s.copy);
    if (!failed.empty()) {
        Refuse(failed);
        return;
    }
    s.counter = 0;
}

void RecordOp(std::string& w, std::string& r) {
    State& s = gState;
    if (s.finished && !s.failed && ProcFetchNum(SettleTextEmpty) != 0 &&
        ProcFetchNum(SettleState) == 1) {
        // The file is complete: nothing is written a second time.
        r = ":";
        ProcStoreNum(0, SettleState);
        return;
    }
    if (s.failed || s.file == 0) {
        // Nothing is written for a refused run; the batch stays open.
        r = "0";
        ProcStoreNum(0, SettleGoOn);
        return;
    }
    // Every record written answers "0": the settlement program takes the
    // block as handed over and goes on with the next, and no record ever
    // goes to a host. The run ends on ":" once the file is complete.
    r = "0";
    if (ProcFetchNum(SettleTextEmpty) == 0) {
        Write(w);
        return;
    }
    if (ProcFetchNum(SettleRecordNo) == -1) {
        w = BatchHeader();
        ProcStoreNum(0, SettleRecordNo);
    } else if (ProcFetchNum(LastResponseText) == 0) {
        w = BatchTrailer();
        ProcStoreNum(-1, LastResponseText);
    } else {
        w = FileTrailer();
        ProcStoreNum(1, SettleState);
        Write(w);
        if (const std::string failed = Finish(); failed.empty())
            s.finished = true;
        else
            Refuse(failed);
        return;
    }
    Write(w);
}

}  // namespace

std::string SettleFileName() {
    return LeftText(KeyedText(1, ProcFetchNum(SettleEntry)), 8) + "." +
           RightText(ProcFetch(SettleBatchRef), 4);
}

std::string SaveFileName() {
    // The slot holds the separator's character code.
    const int32_t code = ProcFetchNum(PathChar);
    const std::string sep(1, code > 32 && code < 127 ? static_cast<char>(code) : '/');
    return "SAVE" + sep + SettleFileName();
}

std::string FileHeader() {
    const std::string s2 = ProcFetch(MerchantIdText);
    std::string r =
        "1" + LeftText(s2, 8) + DateDigits("~") + "N1" + MidText(s2, 9, 3) + "000" + "1   Y";
    return LeftText(r + Blanks80(), 80);
}

std::string BatchHeader() {
    std::string r = "2" + SpaceText(16);
    Over(r, 2, 16, KeyedText(4, ProcFetchNum(SettleEntry)));
    r += MidText(ProcFetch(MerchantIdText), 12, 3) + "100";
    return LeftText(r + Blanks80(), 80);
}

std::string DetailRecord() {
    std::string r = Blanks80();
    Over(r, 1, 1, "5");
    Over(r, 2, 16, ProcFetch(CardRouting));
    Over(r, 18, 6, DateDigits(TagValueOrDefault("CMQ", ProcFetch(TxnDate))));
    hostrec::PlaceAmount(r, kDetailAmount, ProcFetch(RequestTotal));
    std::string type = "S";
    if (ProcFetchNum(TxnType) == TxnKind::Return)
        type = "R";
    else if (ProcFetch(RequestText) == "C9")
        type = "P";
    Over(r, 31, 1, type);
    Over(r, 32, 2, "00");
    Over(r, 34, 6, FormatSignedNum(ProcFetchNum(SettleRecordNo), 6));
    std::string terms = "CMR";
    const std::string descriptor = TagValueOrDefault("CMP", "");
    if (FindTagValue(terms) != -1) {
        Over(r, 40, 4, terms);
        Over(r, 44, 16, descriptor);
    } else {
        Over(r, 41, 16, descriptor);
        Over(r, 80, 1, "D");
        ProcStore("6CT" + SpaceText(70), SendQueue);
    }
    return r;
}

std::string BatchTrailer() {
    std::string r = "8" + SpaceText(16);
    Over(r, 2, 16, KeyedText(4, ProcFetchNum(SettleEntry)));
    r += FormatSignedNum(ProcFetchNum(TotalsCount), 7) +
         hostrec::AmountText(kBatchTotal, ProcFetch(BatchTotalAmount));
    return LeftText(r + Blanks80(), 80);
}

std::string FileTrailer() {
    std::string r = "9" + LeftText(ProcFetch(MerchantIdText), 8) +
                    FormatSignedNum(ProcFetchNum(TotalsCount), 9) +
                    hostrec::AmountText(kFileTotal, ProcFetch(BatchTotalAmount));
    return LeftText(r + Blanks80(), 80);
}

}  // namespace proc71

void PrintToFileCounted(int32_t n, const std::string& t, int32_t& counter) {
    PrintToFile(n, t, 1);
    ++counter;
}

void Proc71() {
    using namespace proc71;
    if (ProcFetchNum(PaymentType) == Payment::Check) {
        Proc39();
        return;
    }
    std::string w = ProcFetch(HostRecord);
    std::string r;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::ApprovalCheck:
            if (JudgingStoredRecord()) {
                // A record read back stands as it was stored: approved when
                // its status letter says so (a sale "A", a completion "C"),
                // whatever words its stored answer holds. The line rule
                // below was applied when the record was stored; judged again
                // by it, a settlement would count the merchant's floor-limit
                // sales refused and close them into history unwritten.
                r = StoredApproved() ? "-1" : "0";
                ProcStore("~", ApprovalList);
            } else if (!AnswerApprovedHere()) {
                // This module authorizes nothing on the line: whatever
                // answers there, whatever its words, approves nothing. An
                // approval the engine made itself (the floor limit) is
                // judged by the engine's own words as before.
                r = "0";
                ProcStore("~", ApprovalList);
            }
            break;
        case ModuleOp::SettlementStart:
            StartOp(w, r);
            break;
        case ModuleOp::SettlementRecord:
            if (TextLength(ProcFetch(CardRouting)) > kLongestAccount) {
                // An account the record cannot hold whole refuses the run;
                // a cut number would settle against another card.
                Refuse("account longer than 16 positions");
                r = "0";
                break;
            }
            w = DetailRecord();
            break;
        case ModuleOp::SettlementBlockEnd:
            RecordOp(w, r);
            break;
        case ModuleOp::FramingChoice:
            r = "-1";
            break;
        default:
            break;
    }
    hostrec::AnswerOperation(r, w);
}

NVX_REGISTER_PROCESSOR('q', Proc71);

}  // namespace nvx
