// The checks of the search criteria a clerk types into the batch search
// and the history search: each takes the edit, says what is wrong in a
// message box and puts the focus back into the edit with its text
// selected. An empty edit passes: a criterion left out is no criterion.
#pragma once

class QLineEdit;

namespace nvx {

// Digits and "*" only; without a "*" the number must pass the card check.
bool CheckCardNumberCriterion(QLineEdit* edit);
// A month and year, read leniently.
bool CheckExpiryCriterion(QLineEdit* edit);
// An amount by the program's amount mode; a readable one is rewritten in
// the standard form.
bool CheckAmountCriterion(QLineEdit* edit);
// Letters, blanks and "/"; a disabled edit is not searched and passes.
bool CheckNameCriterion(QLineEdit* edit);

}  // namespace nvx
