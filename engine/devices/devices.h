// What the engine's other subsystems may call of the device dialogues: the
// setup record file and the terminal identifier of a processor entry, the
// PIN-pad exchange and its prompts, the auxiliary signature device, the
// card and PIN entry on the pad, and identification-card tracks.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// ---- Setup record file and processor-entry identifier -------------------

// Writes the setup of the twelve processor entries as request records into
// the file named by the file prefix and message 508; the current request
// is saved before and restored after.
void WriteSetupRecordFile();
// The identification text that entry n's processor needs. False (the
// identifier empty, the counter's answer in FileErrorText) when it ends
// with a counter's digit and the counter cannot be read.
bool EntryTerminalId(std::string& identifier, int32_t n);

// ---- PIN-pad exchange ---------------------------------------------------

// Modes of PADSEND.
constexpr int32_t kPadResetClose = 0;
constexpr int32_t kPadOpen = 1;
constexpr int32_t kPadWaitAnswer = 2;
constexpr int32_t kPadSendCommand = 3;
constexpr int32_t kPadFlush = 4;
constexpr int32_t kPadReset = 5;

// Every byte to and from the PIN pad or card reader: opens and closes its
// port, frames and sends a command and awaits its acknowledgement, waits
// for an answer, a swipe or EOT. Slot 299 tells whether the port is open.
void PADSEND(std::string& text, int32_t mode);
// One received character of the active port within 36 ticks, or empty.
void POLL(std::string& character, int32_t& error);

// ---- Prompts and displays -------------------------------------------------

void ShowStatusMsg(int32_t n, int32_t flag);
void DeviceDisplay(std::string& text1, std::string& text2, int32_t& a, int32_t& b, int32_t& c);
void PadDisplay(const std::string& text, const std::string& code);
void PadIdle();
void PadPrompt(int32_t n);
// result 0: answer received, -1: the pad sent EOT.
void PadWaitAnswer(std::string& text, int32_t& result);
std::string CenteredLine(const std::string& text);

// ---- Auxiliary serial device ----------------------------------------------

// Modes -1 port setup, 1 start sequence, 2 open and wake, 3 send and read
// the answer, 4 signature capture, any other signature print (number: the
// print flag).
void SerDevIO(int32_t& mode, int32_t& number, std::string& text);
void SerDevSend(const std::string& text, int32_t& error);
// Forgets the kept signature (a new transaction starts).
void ClearKeptSignature();

// ---- Card and PIN entry ---------------------------------------------------

// Result codes: 0 go on, 1 card not recognised, 2 cancelled at the
// auxiliary device, 3 EOT from the pad or the amount not confirmed.
void PadCardEntry(int32_t& result);

// ---- Identification cards ---------------------------------------------------

void ParseIdTracks(std::string& text);
void StoreLicenceFields(const std::string& text, int32_t& nextField);

}  // namespace nvx
