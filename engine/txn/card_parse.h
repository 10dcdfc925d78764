// Card data as it arrives from a keyboard-wedge reader, a PIN-pad reader, a
// request field or a stored transaction: one or both magnetic tracks, with or
// without sentinels, sometimes read under another keyboard layout. The parser
// turns it into the engine's card slots (tracks 1 and 2, the data after
// track 2, the cardholder name and their presence flags).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Parse modes.
inline constexpr int32_t kSwipeFromExpiryField = -2;  // parse the card data kept with the expiry
inline constexpr int32_t kSwipeRemapOnly = -3;        // only repair misread characters

// Results that are message numbers.
inline constexpr int32_t MsgCardDataRefused = 166;
inline constexpr int32_t MsgCardNotAccepted = 172;
inline constexpr int32_t MsgTrackTwoRequired = 177;
inline constexpr int32_t MsgAtmCardOnly = 329;
// The processor codes that take track 1 alone, one character each.
inline constexpr int32_t MsgTrackOneProcessors = 356;

// Parses text (changed in place: misreads repaired, sentinels stripped,
// upper case) into Track1Text, Track2Text, TrackExtraText, CardholderName and
// the three presence flags. mode -2 parses the card data stored after the
// first four characters of the expiry field (or, for a debit form without
// one, request field FieldCount + 3) and writes the cleaned data back there;
// -3 only repairs misread characters in a text of 20 characters or more.
// Afterwards mode (but for -3 on a long text) holds a message number for an
// error, -1 when a track was found, else 0.
void ParseSwipe(std::string& text, int32_t& mode);

// flag in: non-zero asks for the full check against the request's code and
// further amount. flag out: 0, or the message number of a service code that
// the transaction may not use.
void CheckServiceCode(const std::string& track2, int32_t& flag);

}  // namespace nvx
