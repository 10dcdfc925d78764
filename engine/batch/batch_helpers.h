// The helpers the batch and report programs share: request codes, amount
// fields, date and time slots, the routing of batch records and request files.
#pragma once
#include <cstdint>
#include <string>

#include "core/data_paths.h"

namespace nvx {

// The row of a two-letter request code in the list of the form's codes
// (cells of four characters); 0 when the code is not listed.
int32_t CodeRow(const std::string& code);

// Rewrites every amount field of the current request with its decimals
// (two, or four for the four-decimal kind) and the display decimal
// character; a zero amount becomes empty except for "CT" and while slot 233
// is set.
void NormalizeAmountFields();
// Removes the first "~x~" or "~xxxx~" code and cuts the text at the first
// "<xxx>" marker.
void StripFormatCodes(std::string& text);
// Slot 224 = the number in slot 275.
void RestoreSlot224();

// The delivery time of a run: result 0 unless the request's "DEL" field
// (default slot 259) holds the yes letter of slot 261; then the request's
// "TIM" field (HHMM, default "0") as minutes since midnight. A time that is
// no time of day (hour above 23, minute above 59, not a number) gives 0 and
// a log line, so that a run never waits for a moment that never comes.
void GetDelTimFields(int32_t& result);

// TxnDate (slot 46) := today's date of slot 234; TxnTime (slot 47) := the
// time of day "HH:MM:SS".
void SetDateTimeSlots();

// Console date entry: in a date field whose cursor has reached a separator
// position (2 and 5, or 4 and 7 for date format "2"), cursor and column move
// over it, the field is padded with blanks up to it and the separator "-"
// put in; the field is stored.
void PadEntryField(int32_t& cursor, int32_t& column, int32_t field);

// Once per stored record (done 0 in, -1 out): logs the record with its
// number, turns a MMYY expiry into YYMM where slot 404 asks for it, puts the
// account into slot 42 and chooses the record's processor entry (by its card
// when the record names none).
void RouteBatchRecord(int32_t recordNumber, int32_t& done);
// On an interactive console: shows the text with a beep, waiting for a key
// where a key can come.
void ConsoleStatusAlert(const std::string& text);
// After a request file was worked (pending non-zero): the request file goes
// to the worked name (or is deleted), the answer file takes its final name,
// slots 584 and 585 are cleared; pending becomes 0 unless requests of an
// open host session wait.
void RetireRequestFiles(int32_t& pending);

}  // namespace nvx
