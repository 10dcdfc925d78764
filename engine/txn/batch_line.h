// The batch line: the one text form of a stored transaction. The request
// code and the 21 request fields, each in double quotes and separated by
// commas, optionally followed by an extension of six values (date, time,
// response text, status value, receipt block with the record key, slot 34).
// Batch files hold records in the two-line form (main part, then the
// extension on the next line), the saved-request stack in the one-text form.
//
// A double quote inside a value is written doubled and read back as one, so
// that a value can never end a value early; lines without quotes look as
// they always did. Appends to the merchant's files are made whole or not at
// all: one write of complete lines on a file opened for appending, flushed to
// the disk before the caller goes on. A reader takes a line that a crash cut
// short (no line end, an open quote, a missing extension) as damaged: it is
// logged and skipped, never taken for a transaction.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nvx {

namespace batchfile {
struct Result;
}

inline constexpr int32_t kBatchMainValues = 22;        // the code and fields 0..20
inline constexpr int32_t kBatchExtensionValues = 6;    // fields 21..26
inline constexpr int32_t kBatchRecordValues = 28;      // both
inline constexpr int32_t MsgReceiptMarker = 493;       // "<" + text + ">" opens the receipt block
inline constexpr int32_t MsgOpenBatchExtension = 494;  // extension of the open batch files

// Extension modes of a written record.
inline constexpr int32_t kRecordShort = 0;
inline constexpr int32_t kRecordOneLine = 2;
inline constexpr int32_t kRecordTwoLines = -1;

using BatchValues = std::vector<std::string>;

// A value as it stands between its quotes ("" for each ").
std::string EscapeBatchValue(const std::string& value);
// The values, each quoted, separated by commas.
std::string JoinBatchValues(const BatchValues& values);
// Takes a line apart into its values (quoted, or bare up to the next comma).
// False when the line is not whole: a quote left open, or text after a
// closing quote that is not a comma. Trailing blanks and a CR are ignored.
bool ParseBatchLine(const std::string& line, BatchValues& values);

// Where one value of a batch line stands in the line: its characters between
// the quotes, with a quote inside still doubled.
struct BatchValueSpan {
    uint32_t from = 0;
    uint32_t length = 0;
    bool doubledQuotes = false;
};
// ParseBatchLine without building the values: where each one stands.
bool ScanBatchLine(std::string_view line, std::vector<BatchValueSpan>& spans);
// The value of a span, as ParseBatchLine gives it.
std::string BatchSpanValue(std::string_view line, const BatchValueSpan& span);

// The current request's code and fields 0..20, and its extension values.
BatchValues RequestValues();
BatchValues ExtensionValues();
// The account fields of card records (see crypt/stored_field.h) become "eE"
// and their scrambled form, keyed by slot 34 plus the field number.
void ScrambleAccountValues(BatchValues& values);

// Full track data beyond account, name, expiry and service code, and card
// verification values, do not belong in a stored record of a completed
// transaction. Reduces each track in the request fields of values (code
// first) to account, name, expiry and service code, and empties tagged
// verification values ("<CVV>123") and the fields that tagCells (the form's
// tag list, four characters per field) names CVV, CVv, CV2 or CVC.
void DropCardSecrets(BatchValues& values, const std::string& tagCells);
// One text value with its track data reduced as above.
std::string ReduceTrackData(const std::string& value);
// A host's reply as a stored record keeps it: its tracks (with "D" for the
// separator too) and tagged verification values masked, the accounts of
// the current request (alone in a field, or in front of a track separator)
// masked wherever they stand, and the request's own verification values
// (its fields the form names CVV, CVv, CV2 or CVC, and the tagged ones) where
// the reply echoes them untagged as a number of their own; each at its
// place, so the reply's fields stay where they were. A
// host that echoes the request (the training reply is its copy) would
// otherwise leave the track and the account in the batch, its backups and
// the sequence file.
std::string StoredReplyText(const std::string& reply);

// The current request as the text of one record: x = 0 the short form, 2 the
// one-line form, any other value the two-line form; every line ends in CR LF.
// scramble asks for scrambled account fields (with an extension only);
// dropSecrets for DropCardSecrets with the current form's tag list.
std::string BatchRecordText(int32_t x, bool scramble, bool dropSecrets);
// The current request with its extension as one text without a line end
// (the saved-request stack's form).
std::string BatchRecordInMemory();

// Stores values into RequestText (the first) and request fields 0..26 (at
// most 28 values; the fields are emptied first). mode -1 moves the extension
// into its slots (46, 47, 27, 48, 126 with 49, 34); modes other than 0 and 1
// turn scrambled account fields back.
void StoreBatchValues(const BatchValues& values, int32_t mode);
// ParseBatchLine and StoreBatchValues; false (nothing stored) when the line
// is not whole.
bool SplitBatchLine(const std::string& line, int32_t mode);

// The path of an engine data file as the file opener resolves it.
std::string BatchDataPath(const std::string& name);

// Appends text (complete lines) to the file at path with one write, creating
// it, and flushes it to the disk. A file whose last line was cut short first
// receives a line end, so that the fragment stays a line of its own (which
// readers report as damaged). False when the text did not reach the disk
// whole; the file is then cut back to the length it had before, so that no
// part of the text stays in it. Where result is given it receives what the
// batch-file door answered (why it refused: the file, and the system's or the
// lock's reason).
bool AppendWholeLines(const std::string& path, const std::string& text,
                      batchfile::Result* result = nullptr);

// The refusal of a request (or record) that the file at path did not take:
// the lock's own answer ("BATCH LOCKED: ...") when another program held the
// file too long, else the file's name, message 131 ("file error") and the
// system's reason, so that nothing kept for later is reported as kept.
std::string StoreRefusalText(const std::string& path, const batchfile::Result& result);

// One record as a batch-file reader found it: its line (and the line of its
// extension) and where each value stands, so that a search looks at the
// values it needs without building the others. Valid until the reader reads
// on.
class BatchRecordView {
  public:
    size_t Size() const { return first_.size() + second_.size(); }
    std::string Value(size_t i) const;
    // The value's characters as they stand in the line.
    std::string_view Raw(size_t i, bool& doubledQuotes) const;
    void Values(BatchValues& out) const;

  private:
    friend class BatchFileReader;
    std::string_view firstLine_;
    std::string_view secondLine_;
    std::vector<BatchValueSpan> first_;
    std::vector<BatchValueSpan> second_;
    std::string firstCopy_;  // the main part, kept while its extension is read
};

// Reads the records of a batch file in order. Damaged lines are logged
// ("Damaged batch line:", the file, the line number and the masked start of
// the line) and skipped. The file is read in large blocks.
class BatchFileReader {
  public:
    // name is resolved like every engine data file; a missing file reads as
    // empty and is logged by the opener's rule ("no file:").
    explicit BatchFileReader(const std::string& name);
    // A file whose path was found already (a listing of its directory);
    // name is what the log calls it.
    BatchFileReader(const std::string& name, const std::string& path);
    ~BatchFileReader();
    BatchFileReader(const BatchFileReader&) = delete;
    BatchFileReader& operator=(const BatchFileReader&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The next whole record. joining: a main part (22 values) with its
    // extension line (6 values), or one line of 28 values; otherwise any
    // whole line. False at the end of the file.
    bool Next(BatchValues& values, bool joining);
    // The same record, its values left where they stand.
    bool NextRecord(BatchRecordView& record, bool joining);
    // How many damaged records (one or two lines each) were skipped.
    int32_t DamagedLines() const { return damaged_; }
    // The lines of the record Next returned last, as the file holds them
    // (without their line ends).
    std::vector<std::string> LastLines() const;
    // The next line as it stands, whole or not (a line read ahead first);
    // false at the end of the file. For copying the rest of a file.
    bool NextRawLine(std::string& line);
    // Damaged lines from now on are also handed to sink, as they stand, so
    // that a caller copying the file can keep them.
    void KeepDamagedLines(std::vector<std::string>* sink) { damagedSink_ = sink; }
    // Records end where a line begins at or after byte offset of the file:
    // Next and NextRecord find no more, NextRawLine reads on.
    void EndRecordsAt(int64_t offset) { recordsEnd_ = offset; }
    // The file's length when it was opened; -1 when it is not open.
    int64_t OpenedLength() const { return openedLength_; }

  private:
    void Open(const std::string& path);
    bool ReadLine(std::string_view& line, bool& whole);
    bool Fill();
    // Whether the next line begins where records end.
    bool PastRecords() const {
        return recordsEnd_ >= 0 &&
               (held_ ? heldStart_ : bufferOffset_ + static_cast<int64_t>(begin_)) >= recordsEnd_;
    }
    void Damaged(int64_t lineNo, std::string_view line, const char* why);

    std::string name_;
    int fd_ = -1;
    std::string buffer_;
    size_t begin_ = 0;  // the unread part of the buffer
    size_t end_ = 0;
    int64_t bufferOffset_ = 0;  // where in the file the buffer begins
    int64_t lineStart_ = 0;     // where the line ReadLine gave last begins
    int64_t heldStart_ = 0;
    int64_t recordsEnd_ = -1;
    int64_t openedLength_ = -1;
    bool ended_ = false;
    int64_t lineNo_ = 0;
    bool held_ = false;  // a line read ahead and given back
    std::string heldLine_;
    bool heldWhole_ = false;
    int32_t damaged_ = 0;
    BatchRecordView record_;
    std::vector<std::string>* damagedSink_ = nullptr;
};

}  // namespace nvx
