// What other subsystems may call of the engine's dialogues with the PIN pad,
// the card reader and the auxiliary serial device.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Sends a command framed for the pad and waits for its answer or a swiped
// card (answer in slot 299). An empty text with mode 1 clears the pad; an
// empty text while the fields up to the account are empty asks for a swipe.
void PADSEND(std::string& text, int32_t& mode);

// Shows the prompt of the item on the PIN pad or the auxiliary device.
void PadPrompt(int32_t item);

// Returns the PIN pad and the auxiliary device to idle.
void PadIdle();

// Splits the tracks of a swiped identification card into its fixed
// 246-character record.
void ParseIdTracks(std::string& record);

// Stores the parts of a driver's-licence record into the request fields by
// tag; item receives the number of the field before the next one to enter
// (negative when none).
void StoreLicenceFields(const std::string& record, int32_t& item);

}  // namespace nvx
