// The rewrite of one stored transaction in its batch file, without the
// engine, through the batch door (batchfile/batch_door.h) as every change
// of a batch: the letter's lock held shared (refused at once while a
// settlement holds the letter), the batch's lock, the batch read as it is
// now, the record named by the lines it had when the clerk picked it
// replaced by its new lines, the rest kept as it stands now, and the new
// text written beside the batch under a name of its own and renamed over
// it. Another program may have appended or rewritten the batch meanwhile:
// a byte offset names nothing then, the record's own lines do.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace nvx {

enum class RewriteMode {
    Delete = 0,   // answer status becomes "D"
    Restore = 1,  // answer status becomes "C"
    Replace = 2,  // request replaced, status "C", old line items dropped
};

struct RewriteRequest {
    QString file;
    RewriteMode mode = RewriteMode::Delete;
    QString replacement;  // Replace only
    // The offline file: request lines without answer lines.
    bool offline = false;
    // The record's lines as they were read when the clerk picked it, each
    // without its line end: its request line, its answer line (none in the
    // offline file), then the line items read with it (each with its answer
    // line outside the offline file). Empty: the record was not found.
    QStringList recordLines;
    // Line-item request lines to write after the transaction (Replace only).
    QStringList newLineItems;
    // Whether a code names a transaction of the search's form set.
    std::function<bool(const QString& code)> knownCode;
};

// True when done or when there was nothing to do (no file named). False,
// the batch file as it was, when the record is no longer as it was read
// (another program changed, moved or settled it), when a settlement holds
// the letter, when the batch's lock could not be had in time, or when the
// file system refused; why (when given) then says which, in the door's
// words ("BATCH LOCKED: <file> <reason>", "record no longer as it was
// found: ..."). A delete or restore changes the status letter of the
// answer line alone and leaves the line items as they stand; a replace
// gives the record its new request and line items; in the offline file a
// delete takes the record out with its line items.
bool RewriteBatchRecord(const RewriteRequest& request, QString* why = nullptr);

// The status letter (first letter of field 3) of an answer line set to the
// mark: declines and referrals ("N", "R", "V") never change, a restored
// "C" changes only to "D"; a line without a field 3 stays. Fields are
// read with the batch writer's quoting (commas inside quotes belong to the
// text, a quote inside is doubled).
void MarkAnswerLine(QString& answer, QChar mark);

// Where field n (from 0) of a quoted line begins (at its opening quote),
// -1 when the line has no such field.
qsizetype QuotedFieldStart(const QString& line, int n);

// The request as exactly 22 quoted fields, ending with a line end.
QString NormalizeRequestLine(const QString& request);

}  // namespace nvx
