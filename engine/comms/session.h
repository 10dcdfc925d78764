// The modem and host session: the parameters program C fills before each
// exchange, the per-port memory of a connection, and the session steps.
// Every step does one piece of work per call and leaves a small result code
// in its integer argument; the session driver joins them.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

// Ports the session works on (link positions 0 to 4).
constexpr int kSessionPorts = 5;

// Characters of the line protocol.
using ascii::kSoh, ascii::kStx, ascii::kEtx, ascii::kEot, ascii::kEnq, ascii::kAck, ascii::kBel,
    ascii::kLf, ascii::kVt, ascii::kFf, ascii::kCr, ascii::kDle, ascii::kDc1, ascii::kDc3,
    ascii::kNak, ascii::kSyn, ascii::kCan;

// The join separator of answers collected in pieces.
inline const std::string kJoinSeparator = "~`~";

struct PassedParmsRecord {
    int32_t PassedPort = 0;     // slot 298
    int32_t ComReq = 0;         // slot 295, a LinkRequest
    int32_t Bank = 0;           // slot 24, character code
    int32_t Settle = 0;         // slot 166
    int32_t SettleBank = 0;     // slot 179, character code
    std::string Phone[2];       // primary, alternate
    std::string NetAddr[2];
    int32_t Baud[2] = {1200, 1200};
    std::string OutMessage;
    int32_t OutLength = 0;
    int32_t TimeoutTicks = 0;   // slot 412
    int32_t KeepOpenTicks = 0;  // slot 517
    int32_t RedialLimit = -1;   // slot 532
    int32_t Auxiliary = 0;      // slot 281
    int32_t CaptureJoin = 0;
    int32_t KeepLineOpen = 0;   // slot 576
    int32_t LastOnLine = 0;     // slot 577
    int32_t ReplyMode = 0;      // slot 188
    int32_t NakLimit = 3;       // slot 519
    int32_t AckIfAnswered = 0;  // slot 520: 0 sends the message at once on a reused line
    int32_t EotEndsAnswer = 0;  // slot 521
    int32_t AckOnSyn = 0;       // slot 522
    int32_t EndDecision = 1;    // slot 523
    int32_t StxIsNewAnswer = 0; // slot 524
    int32_t SilenceAcks = 0;    // slot 525
    int32_t ParityStrip = 0;    // slot 526
    int32_t CheckAfterAck = 0;  // slot 527
    int32_t ExpectReply = 2;    // slot 528
    int32_t WakeMode = 1;       // slot 529
    int32_t AckStyle = 1;       // slot 530
    int32_t HoldCheck = 0;      // slot 531
    std::string DialCommand = "ATDT";  // the setup's dial command, "|" reset command
    std::string Parity = "E";          // the caller's default parity text
    int32_t DialMode = -1;             // -1: as the port opening reports it
    int32_t ScriptKey = 7;             // key of the scrambled script commands
    // Hardware texts of the ports (PortHardwareText), by hardware index.
    std::string HardwareText[kSessionPorts];
};

// The one record the caller fills and reads back.
PassedParmsRecord& PassedParms();

// Per-port memory of a connection, as the caller may read it afterwards.
struct PortMemory {
    int32_t PortOpen = 0;
    int32_t Connected = 0;
    int32_t DcdGood = 0;
    int32_t DirectConnect = 0;
    int32_t SettleSave = 0;
    int32_t BankSave = 0;
    std::string PhoneSave;
    std::string NetId;
    int32_t X25Link = 0;
    int32_t DialCounter = 0;
    int32_t PadInUse = 0;
};
PortMemory& SessionPort(int port);

// The session driver: mode and poll are 0; runs one exchange to its end.
void SessionDriver(int32_t& mode, int32_t& poll);
// Whether the last session put its message on the line (or still waited
// for its acknowledgement when it ended).
bool LastSessionSentMessage();

// Steps, each on the session's shared state.
void ComSendText(std::string& text);
void RestartTimer(std::string& timer);
void OpenActivePort(int32_t& port, int32_t& baud, std::string& parity, int32_t& status,
                    const std::string& hardwareText, int32_t& redialLimit);
void WaitForHost(int32_t& result);
void CaptureAnswer(int32_t& code);
void BlockTransfer(int32_t& code, int32_t& traceLabel);
void PadDialogue(const std::string& commands, int32_t& code, int32_t& traceLabel, int32_t firstEntry);
void ReopenCom(std::string& dialText, int32_t& code);
void NxEndCom(int32_t& code);
void PortClose();

// Link flags of the last port opening.
bool SslLinkActive();
int32_t LastParityDigit();

// The closer thread: stopped and joined (never killed). Waits between its
// rounds come from the platform clock.
void StopCloserThread();
bool CloserThreadRunning();

}  // namespace nvx

namespace nvx {
// The host message program C prepared last: the one text whose trace gets
// the card verification value masked by ComSendText. traced, when given, is
// that masked copy as program C made it.
void SetSessionHostMessage(const std::string& text, const std::string& traced = std::string());
// What a trace shows of a text sent on the line: the masked copy of the host
// message, any other text as it is.
std::string HostMessageTraceCopy(const std::string& text);
}  // namespace nvx
