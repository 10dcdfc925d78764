// A request, a stored transaction and a settings line share one shape: a
// code followed by up to 27 values, each optionally in double quotes,
// separated by commas. These routines turn such a line into the request text
// slot and the request-field slots.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Split modes.
constexpr int32_t kSplitStore = 0;
constexpr int32_t kSplitCompare = 1;
constexpr int32_t kSplitExtension = -1;

// Compare result of kSplitCompare when every value matched.
constexpr int32_t kSplitEqual = -1;

// Splits the text of RequestText (f = 0) or the next line of numbered file f
// into RequestText (the code) and request fields 0..26. Modes: 0 store; 1
// compare with the slots (-1 equal, 0 different); -1 store and take the
// six-value extension into its slots; other values store (accounts stored
// scrambled are left as they are). Returns the compare result in mode 1,
// else 0.
int32_t SplitRequestFields(int32_t f, int32_t m);

// The six extension values in request fields 21..26 moved into their slots
// (TxnDate, TxnTime, ResponseText, TxnStatus, RecordKey with ReceiptBlock,
// SequenceNumber): the one reading of a record's extension.
void TakeRecordExtension();
// Accounts of card records stored scrambled ("eE" + hexadecimal) in any of
// the fields 0 to 20 turned back, keyed by SequenceNumber plus the field
// number; fields in clear (records of the older form) stay as they are.
void UnscrambleRecordAccounts();

// The splitter's walk over one line, for callers that hold the line. A
// doubled quote inside a quoted value reads back as one quote.
int32_t SplitRequestLine(const std::string& line, int32_t m);

// Extension modes of WriteRequestRecord.
constexpr int32_t kRecordNoExtension = 0;
constexpr int32_t kRecordExtensionSameLine = 2;

// The next non-empty line of the named text file into RequestText and, unless
// m is 2, split with SplitRequestFields(0, m). With m = -1 the extension is
// taken from the following line unless the record already carries it on its
// own line. ended becomes -1 when the file has no more records (RequestText
// and the fields are then empty), else 0.
void ReadRequestRecord(const std::string& name, int32_t m, int32_t& ended);
// Whether a record line already carries its extension (more values than the
// code and fields 0 to 20), so that the next line is a record of its own.
bool RecordHoldsExtension(const std::string& line);

// Writes the current request (RequestText and fields 0..20) as one record of
// numbered file f, each value in quotes; x not 0 adds the six extension
// values (on the same line for x = 2, else on the next line); s not 0 with x
// not 0 stores the accounts of card records scrambled. f = -1 builds the
// record text in RequestText instead. Nothing is written while NoFileWrite
// is set. A quote inside a value is written doubled.
void WriteRequestRecord(int32_t f, int32_t x, int32_t s);

// The lines WriteRequestRecord writes into a file for x and s, line ends
// included, for callers that write a whole file at once.
std::string RequestRecordText(int32_t x, int32_t s);

// restore = false keeps fields 0..11 and FieldTagCells aside; restore = true
// puts them back with request text t and merchant index k (after the form
// classification of the request log hooks has run for t, with MessageBody
// kept), and takes the processor code from the settlement processor code.
void SwapRequestFields(bool restore, const std::string& t, int32_t k);

// Empties request fields 0..26.
void ClearFieldSlots();

// The integer value of request field n.
int32_t GetFieldNum(int32_t n);

// The code of a one-character marker between two tildes in field 0 or 1:
// "1".."5" give 49..53, V 42, M 43, S 44, A 45, C 46; otherwise 0.
void FieldTildeCode(int32_t& result);

// Stores value into the field that tag names (FindTagValue); found becomes -1
// and highest is raised to that field number, else found is 0.
void PutTaggedField(const std::string& value, int32_t& found, int32_t& highest,
                    const std::string& tag);

}  // namespace nvx
