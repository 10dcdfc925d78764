// Card numbers in what a person reads (a window, a list, a box, a
// printout): at most the last four digits of an account ever show.
#pragma once
#include <QString>

namespace nvx {

// The text with every run of 13 to 19 digits that passes the card-number
// check digit covered by "*" but for its last four digits, wherever it
// stands: alone, inside a field, or glued to a tag ("4111...1111<NAM>").
QString CoverCardNumbers(const QString& text);

}  // namespace nvx
