// Four small routines used all over the program: the one reader and writer
// of fields in quoted, comma-separated lines (engine answers, stored batch
// lines, installment rows), the directory-path cleaner and the message pump
// that lets the windows live while a caller waits.
#pragma once
#include <QString>

namespace nvx {

// Field n (from 0) of a line of values in double quotes separated by ","
// (the three characters quote, comma, quote), without its quotes and, with
// trim set, without blanks at both ends. Empty for a missing field, a
// negative n or a line without any quote.
QString GetQuotedField(const QString& line, int n, bool trim);

// A copy of the line with the content of field n replaced by the value; the
// empty text when field n or its closing quote is missing.
QString SetQuotedField(const QString& line, int n, const QString& value);

// The request line of a stored record with its scrambled account fields
// ("eE" and hexadecimal digits) turned back, keyed by the record's
// reference number (field 5 of its answer line); a line without scrambled
// fields comes back unchanged, so records of the older clear form read as
// they always did.
QString DecodeStoredAccounts(const QString& request, const QString& answer);
// The request line with the account fields of a card record scrambled as
// the engine stores them, keyed by the answer line's reference number.
QString EncodeStoredAccounts(const QString& request, const QString& answer);

// Cleans a directory path in place: blanks removed, runs of "/" made one, a
// trailing "/" dropped; "\" reads as "/". A leading "/" (the root) and a
// leading "//" stay. A path without any "/", "\" or blank is only trimmed.
void NormalizePath(QString& path);

// An amount text as a number: trimmed; empty gives 0; the digits before the
// first "." or "," are the whole part, the digits after it the fraction;
// the sign belongs to the text ("-0.50" is minus fifty cents).
double AmountTextToDouble(const QString& text);

// Lets the program's events run for the given milliseconds (nothing without
// an application). Callers must expect re-entry from those handlers.
void PumpMessages(int milliseconds);

}  // namespace nvx
