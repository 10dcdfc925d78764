// The merchant's customer file, customer.txt: one customer a line, fourteen
// quoted values joined by quote-comma-quote. The card account (value 1) is
// kept in the program's own reversible scrambling so that the file never
// shows a card number; every reader and writer of that value goes through
// the pair below.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nvx {

// The values of a customer line, by position.
enum CustomerValue {
    kCustomerName = 0,
    kCustomerAccount = 1,
    kCustomerExpiry = 2,
    kCustomerAddress = 4,
    kCustomerZip = 8,
    kCustomerNumber = 12,
    kCustomerValues = 14,
};

// The lines of a customer or country file: whole lines ended by LF or CR LF
// (the last may lack its end), of any length, empty lines skipped. A file of
// 20 bytes or less holds no entry: it is the empty file the program made.
QStringList ReadChoiceLines(const QByteArray& content);

// The stored form of a card account of 6 to 19 digits: the digits reversed,
// each raised by an amount of its position and the length, always printable
// and never a double quote or a comma. A shorter or longer text comes back
// unchanged; one with a character that is not a digit gives the empty text.
QString EncodeAccountNumber(const QString& account);
// The digits back from the stored form; the empty text for a stored text
// shorter than 6 or longer than 19 characters, or one that is no encoded
// account. The empty text stays empty.
QString DecodeAccountNumber(const QString& stored);

// The fourteen values of a line (missing ones empty), the account decoded.
QStringList CustomerLineValues(const QString& line);
// The line of fourteen values, the account encoded again. A double quote
// inside a value would move every value after it, so none is kept.
QString CustomerLineOf(const QStringList& values);

}  // namespace nvx
