// The rewrite of one stored transaction in its batch file, without the
// engine: the file is copied line by line beside itself (same name, "tmp"
// in place of the last three characters), only the lines of that one
// transaction change, and the copy then takes the batch file's place. A
// transaction is named by the byte offset of its request line, so two
// stored transactions with the same text are told apart.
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
    qint64 offset = 0;
    RewriteMode mode = RewriteMode::Delete;
    QString replacement;  // Replace only
    // The record was loaded with line items.
    bool hasLineItems = false;
    // The offline file: request lines without answer lines.
    bool offline = false;
    // Line-item request lines to write after the transaction (Replace only).
    QStringList newLineItems;
    // The request line as it was read when the transaction was picked: the
    // line at the offset must still be that one (empty: not checked).
    QString expectedRequest;
    // Whether a code names a transaction of the search's form set.
    std::function<bool(const QString& code)> knownCode;
};

// True when done or when there was nothing to do (no file named); false
// when the transaction is no longer at its offset (the batch file then
// stays as it was), or a file could not be locked, created, opened or
// written. The batch's lock is held from the first read to the rename.
bool RewriteBatchRecord(const RewriteRequest& request);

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
