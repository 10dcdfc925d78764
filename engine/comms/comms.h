// What the engine's other subsystems may call of the host links: the port
// layer with its mode switches, the TCP transport, the YMODEM block builder,
// the link error text, the host exchange of one transaction with program
// "C", the host message log and the card server.
#pragma once
#include <cstdint>
#include <string>

#include "comms/port_lines.h"

namespace nvx {

// ---- Port layer -------------------------------------------------------------

// Ports 0 to kPortCount - 1 exist; an operation on any other port fails.
constexpr int kPortCount = 8;

// Makes the port active for every operation; returns its argument.
int SetActivePort(int& port);
int ActivePortNumber();

// Mode switches: TAPI once set stays set; the TCP switch follows the hardware
// text at every port opening.
void SetTapiMode(bool on);
bool TapiMode();
void SetTcpLinkActive(bool on);
bool TcpLinkActive();

// The device name of the "W2" request; while set, opening uses it instead of
// the port that the I/O base names. "COMn" goes through ComDevicePath, a name
// with a "/" is a path, any other name is looked for in /dev.
void SetSerialDeviceName(const std::string& name);
void ClearSerialDeviceName();
bool SerialDeviceNameSet();

// Device path of COMn: $NVX_COMn when set and not empty, else /dev/ttyS(n-1).
std::string ComDevicePath(int n);
// "COM1" ... "COM9" for the I/O base address of the setup.
std::string PortNameForIoBase(int ioBase);

// The configure request: baud, parity character, data bits (not used: 8 for
// parity N, else 7) and a fourth value kept for the TAPI link.
struct ComSettings {
    int baud = 1200;
    std::string parity = "N";
    int dataBits = 8;
    int fourth = 0;
};
// "baud=%d parity=%c data=%d stop=1".
std::string PortSettingsText(int baud, char parity);

// The internal operations on the active port. Failures set the link error
// code to -1 and write the engine log; success sets it to 0.
void opencomx(int& ioBase);
void setcom(const ComSettings& settings);
void closecom();
void dtr(int& on);
void flushbuffer();
int ComInputEmpty();             // 1 nothing waiting, 0 a character waits
// Whether the active port is a device of its own (not TCP, TAPI or closed)
// that the engine's clock can wait on.
bool ComInputWaitable();
// Waits, through the engine's clock, until that device has something to
// read or ms have passed; false at once where it cannot be waited on.
bool ComWaitInput(int64_t ms);
std::string cominput_str(int& n);
std::string ComInput(int& n);
void comprint(const std::string& text);
int CarrierState();

// The system read and write on the active port's handle (used by the
// exports): 1 success, 0 failure.
int PortReadFile(char* buffer, int count, unsigned* countRead);
int PortWriteFile(const char* buffer, int count, unsigned* countWritten);
// Opens and configures the active port as the export ComOpen does: *result
// 0 ok, -1 not opened, 1 settings refused.
void PortOpenConfigured(int baud, char parity, int ioBase, int* result);

// The active port's entry is open (a device, a TCP marker or a call).
bool PortIsOpen();
// The active port's device name as logged ("COM1", the W2 name).
std::string ActivePortName();

// Sets the TAPI dial outcome to be read by the modem dialogue (0 none,
// 1 connected, 2 no dial tone, 3 busy, 4 no answer, 5 failed).
void SetTapiOutcome(int outcome);
// Writes are dropped while no call is up; the session driver sets it again.
void SetTapiNotConnected(bool on);
// Deletes the TAPI link object (when the last user detaches the library).
void DeleteTapiLink();

// ---- TCP transport ----------------------------------------------------------

void TcpOpen(int& port, const std::string& hardwareText, int& result);
void tcpprint(const std::string& text);
int m_tcpRead(unsigned* available);
std::string TcpReadChar();
// Closes the socket (closecom on the TCP entry calls it).
void TcpClose();
bool TcpSocketOpen();
// Time allowed for a connection to come up, in milliseconds (5000).
void SetTcpConnectTimeoutMs(int ms);

// ---- Blocks, errors, sending -------------------------------------------------

// Frames one XMODEM/YMODEM block; the block check goes to slot 72.
void BuildYmodemBlock(std::string& data, int32_t& blockNumber, int32_t checkMode);

// The check of a data block received in a file transfer: the block's number
// (its second character) is the expected one, its third character is the
// number's complement (255 - number), and its last two characters
// are the CRC-16 (Crc16Text) of the data between the three leading
// characters and them. Too short a block, or an expected number outside
// 0..255, is not good.
bool ReceivedBlockGood(const std::string& block, int32_t blockNumber);

// Status text of a link error code: advice + " " + message 5 + ": " + reason.
std::string ComErrorText(int32_t flag, int32_t code);
void ShowComError(int32_t flag, int32_t code, int32_t unused);

// Exclusive-or of all character codes.
int32_t TextLrc(const std::string& text);

// ---- Host exchange of one transaction ------------------------------------------

// Carries the current transaction to the host and back over several passes
// of the next-program loop (option letter in slot 240). approval: slot 67
// in, the exchange's approval flag out. status in: 0 (989898: only the
// header preparation of a processor module); out: -1 finished (the caller
// stores the flag and stops), 1 a next program is queued, 0 finished (the
// caller completes the transaction).
void HostExchange(int32_t& approval, int32_t& status);

// Called when the host's approval of a transaction is in hand and its record
// is about to be written to the batch; a test build fills the disk there,
// or ends the process.
using StoreStepHook = void (*)();
void SetStoreStepHook(StoreStepHook hook);

// The writes of the batch that follow the record of an approved transaction
// in the same step, each announced before it is made; a test build fills the
// disk at the one it chooses.
enum class LaterStoreWrite : int32_t {
    FollowUp,            // the record of the exchange's follow-up ("CH")
    StoredRecordChange,  // a void's or adjustment's change of the record it found
    AdjustmentRecord,  // the record of that adjustment
    NewTotal,          // a stored authorization written again with its new total
    LineItem,          // a line item behind its sale
};
using LaterStoreWriteHook = void (*)(LaterStoreWrite);
void SetLaterStoreWriteHook(LaterStoreWriteHook hook);

// The request record of the transaction in hand, built the way the host
// exchange builds it before it sends: the processor module's opening call,
// one call for each request field the exchange passes on (by the
// field-number slots, the form's field table and the request fields), and
// the closing call. Leaves the record in slot 53 and the header in slot 50.
void AssembleHostRecord();

// Program "C": frames the prepared message, sends it over the configured
// link and leaves the reply in slot 27.
void SendHostMessage();

// What the host has sent on the line of the last session since that session
// ended, taken without sending anything and without waiting: the word of a
// host that an unframed send (exit code 7) does not stay to hear. Handed on
// as the session hands on an answer (control characters as "~", upper
// case). Empty when nothing waits or the line is no longer open.
std::string TakeWaitingHostText();

// The host's last answer with its letters as they came: the session hands
// every answer on in upper case, and a host that marks sub-fields with
// lower-case letters is read from this copy. Empty before any answer.
std::string ReceivedReplyCase();

// Whether the last message program "C" sent went out and drew no answer at
// all, so that the host may have taken it without our knowing.
bool LastSessionLeftMessageUnanswered();
void ForgetLastSessionOutcome();
// Forgets the message kept for restoring a masked verification value.
void ForgetMaskedMessage();

// The host message log: mode 0 appends a line, 1 names a new log file and
// creates it, 2 names one, 3 switches the log off.
void WriteHostLog(const std::string& text, int32_t mode);
// Appends the current request record to the named file. False (and a log
// line) when the file could not be opened: the caller answers the record
// instead of going on as if it were stored.
bool AppendRecordToFile(const std::string& name);

// Before a letter is settled: the journal's records of the letter are
// finished first, and what still stands of them that the batch must take (an
// approval not stored yet, a void whose sale may still have to be taken)
// keeps the letter from settling: settled now, the batch would go to the
// host without a result the host holds. Empty when the letter may settle;
// else why not, naming the journal and the record.
std::string JournalKeepsLetterFromSettling(const std::string& letter);

// ---- Card server (a processor's SendsThroughCardServer) -----------------------

bool CardServerConnect();
// 1 when the card server took the message and answered, 0 on failure.
int32_t CardServerSend();
int32_t CardServerExchange();
bool CardServerFailed();
bool CardServerAnswered();
void SetCardServerAnswered(bool on);
bool CardServerSettlePending();
void ClearCardServerSettlePending();
// Every request starts with the card server neither failed nor answered.
void CardServerRequestStart();

}  // namespace nvx
