// The customer file and the country file behind the entry pages' choice
// lists: whole text lines of quoted values, the customer's card account kept
// in the program's own reversible scrambling so that the file never shows a
// card number.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nvx {

inline constexpr const char* kCustomerFileName = "customer.txt";
inline constexpr const char* kCountryFileName = "CountryC.txt";

// The lines of a customer or country file: whole lines ended by LF or CR LF
// (the last may lack its end), of any length, empty lines skipped. A file of
// 20 bytes or less holds no entry: it is the empty file the program made.
QStringList ReadChoiceLines(const QByteArray& content);

// The choice-list entry of a line: value 0, " *", value 1.
QString ChoiceEntryOf(const QString& line);

// The stored form of a card account of 6 to 19 digits: the digits reversed,
// each raised by an amount of its position and the length, always printable
// and never a double quote or a comma. A shorter or longer text comes back
// unchanged; one with a character that is not a digit gives the empty text.
QString EncodeAccountNumber(const QString& account);
// The digits back from the stored form; the empty text for a stored text
// shorter than 6 or longer than 19 characters, or one that is no encoded
// account. The empty text stays empty.
QString DecodeAccountNumber(const QString& stored);

}  // namespace nvx
