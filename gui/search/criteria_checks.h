// The checks of the search criteria a clerk types into the batch search
// and the history search: each takes the edit, says what is wrong in a
// message box and puts the focus back into the edit with its text
// selected. An empty edit passes: a criterion left out is no criterion.
#pragma once
#include <iterator>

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

// A card-type entry of the search dialogs: its text and the card-type
// letters it adds to the filter.
struct CardTypeEntry {
    int stringId;
    const char* letters;
};
// The split list (plain and commercial cards apart), used where the
// merchant's industry (the first mode letter) is D, E, P or Q, and the
// plain list of the other industries.
inline constexpr CardTypeEntry kSplitCardTypes[] = {{11921, "V"}, {11942, "v"},  {11922, "M"},
                                                    {11944, "m"}, {11923, "A"},  {11946, "a"},
                                                    {11939, "D"}, {11940, "BJ"}, {11949, "O"}};
inline constexpr CardTypeEntry kPlainCardTypes[] = {{11933, "Vv"}, {11943, "Mm"}, {11945, "Aa"},
                                                    {11939, "D"},  {11940, "BJ"}, {11949, "O"}};
inline bool SplitsCardTypes(char industry) {
    return industry == 'D' || industry == 'E' || industry == 'P' || industry == 'Q';
}
// The status entries (approved, declined, deleted, referral and voided,
// strings 12010 to 12014): the status letters each adds to the filter. A
// voided sale has a box of its own: a clerk who ticks "Referral" looks for
// sales to call the issuer about, not for voided ones.
inline constexpr const char* kStatusLetters[] = {"AC", "N", "D", "R", "V"};
inline constexpr int kStatusEntries = int(std::size(kStatusLetters));

}  // namespace nvx
