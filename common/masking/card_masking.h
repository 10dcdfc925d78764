// Card data never reaches a trace or log in clear:
// - any run of 13 to 19 digits that passes the Luhn check keeps its first 6
//   and last 4 digits and shows "*" for the rest;
// - so does a card number written in groups with one blank or dash between
//   them ("4111 1111 1111 1111", "4111-1111-1111-1111"): in a number so
//   written, every stretch of two or more whole groups of 12 to 19 digits
//   in all that passes the Luhn check and does not begin with 0;
// - the digits in front of a track separator ("=" or "^") are the account
//   of a magnetic track when they are a run of 12 to 19 digits, or, inside
//   a longer run (a message packed in digits), their last 12 to 19 that
//   pass the Luhn check: the account is masked the same way and the track
//   data after it (the name of track one excepted) becomes "*" up to the
//   end sentinel, the end that a length prefix in front of the account
//   gives, a quote, a comma, a control character or the end of the text;
// - track two with "D" for its separator (as ISO 8583 packs field 35) only
//   where the digits in front of the "D" hold a number that does not begin
//   with 0 and passes the Luhn check, and four digits of expiry follow:
//   masked the same way, its data ending at the first character that is no
//   digit;
// - an account masked already (up to six digits, "*", its last four digits)
//   in front of a separator: the track data behind it become "*" as above;
// - the value of a tagged card verification value (<CVV>, <CVv>, <CV2>,
//   <CVC>) becomes "*" up to the next tag, quote or comma.
#pragma once
#include <string>

namespace nvx {

bool LuhnValid(const std::string& digits);
std::string MaskCardNumbers(const std::string& text);
// Only the tracks and the tagged verification values, as above, keeping the
// text's length: for a host's reply that is kept, whose fields stand where
// they stood, where a run of digits that happens to pass the Luhn check is
// no card.
std::string MaskTracksAndVerificationValues(const std::string& text);
// What a window shows or a log of the clerk's program keeps: as
// MaskCardNumbers, and besides every number of 12 to 19 digits keeps its
// first 6 and last 4 digits, whether or not it passes the Luhn check, as
// the engine's log hides the account being worked on (a card number
// mistyped by one digit is still somebody's card number), written as one
// run of digits or in groups with one blank or dash between them
// ("5105 1051 0510 5100"). In a longer number, every stretch of 12 to 19
// digits that can be a card is masked so: one that passes the Luhn check
// and does not begin with 0, and the digits in front of four digits of
// expiry at its end (a card run into its expiry).
std::string MaskEveryCardNumber(const std::string& text);

}  // namespace nvx
