// Processor "p": the settlement file of 80-byte records without line ends
// (file header, store header, details with their addenda, batch and file
// trailers), for transfer to the processor outside the engine. The log
// names each record's kind only: a private-label account is no card number
// the log's masking knows.
#include <filesystem>
#include <system_error>
#include <vector>

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/hex_check.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/text_services.h"
#include "hosts/settle_file/settle_file.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"

namespace nvx {

namespace {

using hostrec::PlaceAt;

constexpr int32_t kRecordP = 80;
// The file detail's amount: the sale's.
constexpr hostrec::AmountField kDetailAmount{"p", "settlement file detail", "amount", 7, 30};
// The answer of a run refused for a sale wider than its detail's field.
constexpr const char* kAmountTooWideText = "SETTLEMENT REFUSED - AMOUNT TOO LARGE";

struct Proc70State {
    settlefile::PendingFile file;
    // The file of this run is complete beside its name, on the disk, and waits
    // for the host's answer to the settlement message: only the host's
    // taking gives it its final name, ready for transfer; a refusal drops
    // it, and so does the module's next call when no answer came (the
    // settlement program asks the module nothing after silence). So no file
    // ready for transfer ever stands beside an open batch.
    bool awaiting = false;
    // The answer of a run refused for what it found in the batch, kept for
    // the calls that follow the refusal.
    std::string refusal;
    // The file's record number from `SettlementStart` on. The batch cursor also
    // advances slot 186 for every transaction it hands out; counted there as
    // well, the details would skip a number each and the trailer count would
    // grow twice as fast as the file. Slot 186 only mirrors this number.
    int32_t number = 0;
    void reset() {
        file.reset();
        awaiting = false;
        refusal.clear();
        number = 0;
    }
};

Proc70State& PState() {
    static Proc70State s;
    return s;
}
void ResetProc70() { PState().reset(); }
NVX_REGISTER_RESET(ResetProc70);

std::string Header50(int32_t at, int32_t n) { return MidText(ProcFetch(MessageHeader), at, n); }

std::string Numbered(int32_t n) { return FormatSignedNum(n, 6); }

std::string Blank80() { return SpaceText(kRecordP); }

std::string FileHeaderP() {
    std::string r = Blank80();
    PlaceAt(r, 1, "00");
    PlaceAt(r, 3, Header50(17, 7), 7);
    PlaceAt(r, 10, DateWithSlash("~"), 6);
    PlaceAt(r, 16, Header50(10, 3), 3);
    PlaceAt(r, 75, "000000");
    return r;
}

// Three digits, "-", seven digits; a leading 1 of an eleven-digit number is
// the trunk prefix and goes.
std::string Telephone() {
    std::string phone = ProcFetch(MerchantPhone);
    std::string digits = StripToDigits(phone);
    if (TextLength(digits) == 11 && LeftText(digits, 1) == "1") digits = MidTextFrom(digits, 2);
    return LeftText(digits, 3) + "-" + MidText(digits, 4, 7);
}

std::string StoreHeaderP() {
    std::string r = Blank80();
    PlaceAt(r, 1, "1");
    PlaceAt(r, 2, ProcFetch(MerchantId), 17);
    PlaceAt(r, 19, Header50(17, 7), 7);
    PlaceAt(r, 26, Mod10CheckDigit(Header50(17, 7)), 1);
    PlaceAt(r, 27, LeftText(ProcFetch(MerchantCity), 13), 13);
    PlaceAt(r, 40, ProcFetch(MerchantState), 2);
    PlaceAt(r, 42, ProcFetch(MerchantZip), 5);
    PlaceAt(r, 47, "M");
    PlaceAt(r, 53, DateWithSlash("~"), 6);
    PlaceAt(r, 59, Telephone(), 13);
    PlaceAt(r, 72, Header50(10, 3), 3);
    PlaceAt(r, 75, "000001");
    return r;
}

std::string IndustryFlag() {
    const int32_t avs = ProcFetchNum(AvsRequested), entry = ProcFetchNum(MerchantIndex);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const bool parsed = ProcFetchNum(CardParseResult) == 0;
    if (avs != 0 && entry == 0) {
        if (ProcFetch(IndustryType) == "W") return "F";
        switch (industry) {
            case Industry::Retail:
                return "P";
            case Industry::Airline:
                return "1";
            case Industry::Hotel:
                return parsed ? "3" : "4";
            case Industry::AutoRental:
                return parsed ? "5" : "6";
            case Industry::MailOrder:
                return "7";
            default: return " ";
        }
    }
    return avs != 0 && entry == 1 ? "7" : " ";
}

std::string DetailP(int32_t number) {
    const int32_t type = ProcFetchNum(TxnType);
    const bool lodging = ProcFetchNum(IndustryClass) == Industry::MailOrder;
    std::string r = Blank80();
    PlaceAt(r, 1, type == TxnKind::Sale ? "7" : (type == TxnKind::Return ? "2" : " "));
    PlaceAt(r, 2, LeftText(ProcFetch(CardRouting), 16), 16);
    PlaceAt(r, 18, ProcFetch(TraceNumber), 8);
    PlaceAt(r, 26, LeftText(DateDigits(ProcFetch(TxnDate)), 4), 4);
    hostrec::PlaceAmount(r, kDetailAmount, ProcFetch(TxnAmount));
    PlaceAt(r, 37, ProcFetchNum(MerchantIndex) == 0 ? "1" : "0");
    PlaceAt(r, 38, "Y");
    PlaceAt(r, 39, LeftText(ProcFetch(StoredApprovalText), 6), 6);
    PlaceAt(r, 45, "1");
    PlaceAt(r, 46, IndustryFlag(), 1);
    PlaceAt(r, 47, type == TxnKind::GAGroup ? "D" : (type == TxnKind::Return ? "E" : "5"));
    PlaceAt(r, 48, lodging ? "9" : "2");
    PlaceAt(r, 49, ProcFetchNum(CardParseResult) == 0 ? "1" : "2");
    PlaceAt(r, 50, lodging ? "4" : "1");
    PlaceAt(r, 51, Header50(14, 3), 3);
    PlaceAt(r, 54, ProcFetch(SettleExpiry), 4);
    if (lodging) PlaceAt(r, 58, "1");
    PlaceAt(r, 75, Numbered(number + 1), 6);
    return r;
}

std::string AddendumP(int32_t entry, int32_t number) {
    std::string r = Blank80();
    PlaceAt(r, 1, "8");
    PlaceAt(r, 2, KeyedText(5, entry == 2 ? 3 : 4), 15);
    if (entry == 3) PlaceAt(r, 26, ProcFetch(MerchantMode), 12);
    PlaceAt(r, 75, Numbered(number + 2), 6);
    return r;
}

std::string TrailersP(int32_t number) {
    std::string batch = Blank80();
    PlaceAt(batch, 1, "90");
    // The records between the store header (number 1) and this trailer: the
    // details and their addenda.
    PlaceAt(batch, 3, FormatSignedNum(number - 1, 7), 7);
    PlaceAt(batch, 10, ProcFetch(TotalsNetAmount), 11);
    PlaceAt(batch, 32, AbsNumText(ProcFetch(TotalsSubAmount)), 11);
    PlaceAt(batch, 75, Numbered(number + 1), 6);
    std::string file = Blank80();
    PlaceAt(file, 1, "99");
    PlaceAt(file, 3, MidText(batch, 3, 40), 40);
    PlaceAt(file, 75, Numbered(number + 2), 6);
    return batch + file;
}

void WriteP(const std::string& records) { settlefile::WritePending(PState().file, records); }

// Why a sale of the batch cannot be settled, empty when every one fits its
// detail. The settlement message goes out before the details are written,
// so the sales are looked at before anything goes: a detail that cannot
// hold its sale would settle a sum that is not the sale's, and finding it
// after the host took the settlement would close the batch with no file
// behind it.
std::vector<hostrec::RecordAmount> DetailAmounts() {
    return {{kDetailAmount, [] { return ProcFetch(TxnAmount); }}};
}
std::string FirstTooWideSale() { return hostrec::FirstWideBatchAmount(DetailAmounts()); }

}  // namespace

std::string Proc70UnsettleableSale() {
    return hostrec::UnsettleableRequestRefusal(DetailAmounts());
}

bool Proc70SettlementAnswer(bool taken) {
    Proc70State& s = PState();
    // A run whose file was refused settles nothing, whatever the host said.
    if (s.file.failed) return false;
    if (!s.awaiting) return true;
    s.awaiting = false;
    if (taken) {
        if (!settlefile::FinishPending(s.file)) return false;
        WriteLog("Proc70FTP: settlement taken, file ready");
        return true;
    }
    s.file.file.Abandon();
    WriteLog("Proc70FTP: settlement refused by the host, file removed");
    return true;
}

void Proc70DropUnanswered() {
    Proc70State& s = PState();
    s.awaiting = false;
    if (!s.file.file.IsOpen()) return;
    s.file.file.Abandon();
    WriteLog("Proc70FTP: settlement never answered, file removed");
}

void Proc70FTP(int32_t, int32_t) {
    Proc70State& s = PState();
    const int32_t op = ProcFetchNum(OpCode);
    if (op == ModuleOp::SettlementStart) s.number = ProcFetchNum(SettleRecordNo);
    int32_t number = s.number;
    if (op == ModuleOp::SettlementStart) {
        // Each run writes its own file: a rerun replaces the file, it never
        // appends a second copy of the batch to it.
        s.awaiting = false;
        s.refusal.clear();
        s.file.reset();
        const std::string wide = FirstTooWideSale();
        if (!wide.empty()) {
            // Refused before the file is opened and before the message goes:
            // the batch stays open as it is and nothing reaches the host.
            WriteLog("Proc70FTP: " + wide + ", settlement refused");
            RefuseSettlementFigures(wide);
        } else if (settlefile::OpenPending(s.file,
                                           "NPC." + RightText(ProcFetch(SettleBatchRef), 4))) {
            WriteP(FileHeaderP());
            WriteLog("Proc70FTP: file header");
        }
    } else if (s.file.failed || !s.file.file.IsOpen()) {
        ProcStoreNum(0, SettleGoOn);
        ProcStore(s.refusal.empty() ? MessageText(5) : s.refusal, ResponseText);
    } else if (op == ModuleOp::SettlementRecord) {
        // The header operation refused a batch with a sale too wide for the
        // detail; a sale that still does not fit here (the batch changed
        // under the run) drops the file rather than cut the amount.
        const std::string wide = hostrec::TooWide(kDetailAmount, ProcFetch(TxnAmount));
        if (ProcFetchNum(LinkMode) == LinkKind::Dial && !wide.empty()) {
            settlefile::RefusePending(s.file, wide);
            s.refusal = kAmountTooWideText;
            ProcStore(s.refusal, ResponseText);
        } else if (ProcFetchNum(LinkMode) == LinkKind::Dial) {
            const int32_t entry = ProcFetchNum(MerchantIndex);
            std::string records = DetailP(number);
            ++number;
            if (entry == 2 || entry == 3) {
                records += AddendumP(entry, number - 1);
                ++number;
            }
            WriteP(records);
            WriteLog(records.size() > static_cast<size_t>(kRecordP) ? "Proc70FTP: tx detail and addendum"
                                                                   : "Proc70FTP: tx detail");
        }
    } else if (op == ModuleOp::SettlementBlockEnd) {
        if (number == -1) {
            WriteP(StoreHeaderP());
            WriteLog("Proc70FTP: store header");
            number = 1;
        }
        if (ProcFetchNum(BatchEnd) != 0) {
            // Counted from the number the store header just set, when it
            // was written in this call.
            WriteP(TrailersP(number));
            WriteLog("Proc70FTP trailers");
            number += 2;
            // The host's answer is judged once the file is complete: a
            // file that did not reach the disk whole settles nothing,
            // whatever the host says.
            s.awaiting = !s.file.failed && s.file.file.IsOpen() && settlefile::SyncPending(s.file);
            ProcStoreNum(0, SettleState);
        }
    }
    s.number = number;
    ProcStoreNum(number, SettleRecordNo);
}

}  // namespace nvx
