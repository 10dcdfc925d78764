// Processor modules "D" (Proc26) and "p" (Proc70, with its settlement file
// writer Proc70FTP): hosts of the engine's field-separated request whose
// settlement is a file of fixed records. Both files are written beside the
// final name, readable by their owner only, and put in place once complete
// and on the disk, so a rerun gives the same file and never appends to it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/amount_widths.h"
#include "hosts/shared/settle_file.h"

namespace nvx {

void Proc26();
void Proc70();
void Proc70FTP(int32_t a, int32_t b);
// The host's verdict on the settlement message of a run whose file is
// complete: taken, the file gets its final name, ready for transfer; refused,
// it is dropped, so that nothing looks ready for transfer while the batch
// stays open. False when the run's file did not reach the disk whole or
// could not be put in place: the run settles nothing then, whatever the
// host said, and the batch stays open.
bool Proc70SettlementAnswer(bool taken);
// Drops the file of a run whose settlement message was never answered (the
// host stayed silent, or the run broke off); any later request of the module
// does.
void Proc70DropUnanswered();
// The answer of p's `LocalDecision`: a sale whose detail could not carry it
// is refused before anything is sent (hostrec::UnsettleableRequestRefusal),
// as p's request sends the amount whole; empty when it could.
std::string Proc70UnsettleableSale();

namespace settlefile {

// A settlement file in the making: the shared write-beside-and-rename file,
// and whether this run's file was refused.
struct PendingFile {
    hostrec::SettleFile file;
    bool failed = false;
    void reset();
};

// Opens the file for a new run; false (and the run refused) when it cannot
// be opened.
bool OpenPending(PendingFile& f, const std::string& name);
// Writes the text as it stands; nothing once the file was refused.
void WritePending(PendingFile& f, const std::string& text);
// Writes the file out to the disk, kept beside its name until the host's
// word; false (and the run refused) when any of it did not reach the disk.
bool SyncPending(PendingFile& f);
// Puts the file in place under its final name; false (and the run refused)
// when any of it did not reach the disk or it could not be placed.
bool FinishPending(PendingFile& f);
// Refuses the run: the file beside its name goes, the batch stays open.
void RefusePending(PendingFile& f, const std::string& why);

// The records of "D"'s file (160 characters) as its operations build them.
std::string DFileHeader();
std::string DBatchHeader();
std::string DDetail();
// The amounts the detail takes from each transaction, each with its places,
// for the look over the batch before the file is opened.
std::vector<hostrec::RecordAmount> DDetailAmounts();
// Whether the transaction at hand has its detail written and a "14" record
// behind it (merchants 0 and 1, neither a type 3 nor a return).
bool WritesTransactionRecord();
// The batch total the batch trailer carries, without its sign.
std::string DBatchTotal();
inline constexpr hostrec::AmountField kDBatchTotal{"D", "batch trailer 90", "batch total (69-78)",
                                                   10};
std::string DAddendum();
std::string DTransactionRecord();
std::string DBatchTrailer(const std::string& kept);
std::string DFileTrailer(const std::string& kept);

}  // namespace settlefile
}  // namespace nvx
