// CheckCardNumber decides whether a card number typed or swiped may be used
// and classifies it: card name, card-type letters, two-digit type code,
// configured card letter and subtype go into a CardInfo. The configured card
// ranges and type codes come from the form view's card-type table.
#pragma once
#include <QString>

namespace nvx {

struct CardInfo;

// TRUE when the number may be used; info, when given, is filled (partly
// on FALSE, which callers answer with their own message).
bool CheckCardNumber(const QString& number, CardInfo* info);

// TRUE for a sound number of a brand that no configured range and no type
// code of the merchant takes: the card is good, the merchant does not
// accept it (the clerk is told so, not that the number is wrong).
bool CardBrandNotAccepted(const QString& number);

// The mod-10 check-digit test; any non-digit makes the number invalid.
bool IsLuhnValid(const QString& number);

}  // namespace nvx
