// Card numbers in what a person reads (a window, a list, a box, a
// printout): at most the last four digits of an account ever show.
#pragma once
#include <QString>

namespace nvx {

// The text with every run of 12 to 19 digits, whether or not it passes the
// card-number check digit, covered by "*" but for its last four digits,
// wherever it stands: alone, inside a field, or glued to a tag
// ("4111...1111<NAM>"). A longer run is a reference, not an account.
QString CoverCardNumbers(const QString& text);

}  // namespace nvx
