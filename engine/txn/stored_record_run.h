// File-driven runs over the merchant's stored records: the run modes of the
// operation menu that work through a batch file (a merchant's open batch,
// a month of its history, the offline group, the report file) record by
// record. The walking modes ("B", "H", "L", "R") show each selected record's
// answer to the clerk and change nothing; the follow-up modes ("C", "O",
// "T", "X", "Y", "c") turn a record the clerk confirms into its follow-up
// transaction ("CO", "CX", "CT", "CI", "CG", "GO"), which goes to the host,
// and mark the stored record as sent again ("R") once the follow-up is in
// the batch.
//
// A follow-up handed to authorization is noted first in a journal beside
// the batch file (owner-only, written whole): the stored line, the
// follow-up's code and amount and how many records of that code and amount
// the batch held. Whether the follow-up reached the batch is then told by
// the batch itself, so a run killed at any step neither loses nor doubles a
// follow-up: the next run marks the stored record when the batch holds one
// more such record, and takes the record up again when it does not.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Run modes that work through stored records, and of those the ones whose
// selected records have a follow-up transaction.
bool IsStoredRecordMode(int32_t run);
bool TakesFollowUp(int32_t run);

// The operator's filters (slots 311 on) at the start of a run: the fields
// an earlier transaction left there are no filters of this one. A history
// range ("H") keeps its two dates.
void ClearRunFilters(int32_t run);

// The code on whose form the clerk types the selection of a run (the code
// of the records the mode takes; the sale's form for the modes that take
// any record); empty for the history walk, whose range is its selection.
// Field i typed is the filter of field i of every record; the report walk
// ("R") takes its first field as the report date.
std::string SelectionCode(int32_t run);

// The next record of the batch file at path that belongs to the current run
// mode, read from line position on (advanced past it). found: false at the
// end of the file. main, extension: the record's two lines as they stand.
struct StoredPick {
    bool found = false;
    int32_t approved = 0;
    std::string main;
    std::string extension;
};
StoredPick SelectStoredRecord(const std::string& path, int64_t& position);

// The answer dialogue of a selected record: its answer line, the amount
// rewrite of its mode (message 734 with 733 or 732 when mode "C" changes
// the amount), and the clerk's question. confirmed: the clerk took the
// record up (never without the console); escape: the clerk ended the run.
struct StoredDialogue {
    bool confirmed = false;
    bool escape = false;
};
StoredDialogue StoredRecordDialogue(int32_t approved);

// Turns the confirmed record in the request slots into its follow-up; false
// when the mode gives none for it (the record stays as it is).
bool BuildFollowUp(int32_t approved);

// The journal of a follow-up about to be handed over; false (logged) when
// it cannot be written, and then nothing may be sent.
bool NoteFollowUp(const std::string& batchPath, const StoredPick& stored);
// Settles a journal left for the batch at batchPath: when the batch holds
// the follow-up, the stored line is marked sent again ("R") in the batch
// (rewritten whole beside it and renamed over it); the journal is then
// removed. False when the batch could not be rewritten (the journal stays
// for the next run). The outside program of the file exchange keeps no
// record in this batch: its follow-up is settled by the answer in hand
// (answered, approved), never by the batch.
enum class FollowUpAnswer { FromBatch, Approved, Refused };
bool SettleFollowUp(const std::string& batchPath,
                    FollowUpAnswer answer = FollowUpAnswer::FromBatch);
// The journal's name for a batch file.
std::string FollowUpJournalName(const std::string& batchPath);

}  // namespace nvx
