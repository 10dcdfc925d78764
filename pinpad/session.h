// The session record and the protocol spoken with the pad: packets framed
// STX…ETX or SI…SO with a check byte, single-byte ACK, NAK and EOT answers.
#pragma once
#include <string>

#include "nvxapi.h"

namespace nvxapi {

constexpr char kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kSo = 0x0E, kSi = 0x0F, kDle = 0x10,
               kNak = 0x15, kFs = 0x1C;

struct SerDevSession {
    int handle = -1;
    std::string rx;
    SwipeCallback callback = nullptr;
    int deviceType = 0;
    int polling = 0;
    int swipeActive = 0;
    SerDevSession* next = nullptr;
    int option = 0;
};

// Exclusive-or of every byte; the packet's check byte is this over all but
// its first (framing) byte.
char PacketLrc(const std::string& bytes);
// Framing byte, text, ETX (after STX) or SO (after SI), check byte.
std::string BuildPacket(char framing, const std::string& text);

// Waits n sixteenths of a second on the platform clock (8 → 500 ms).
void WaitSixteenths(int n);

// Builds the session list; the shell calls it before it starts polling.
void PrepareSessions();

// Whether the library's swipe poll runs. A program that links the
// library's code statically gets the poll with the session code, since the
// begin asks for it.
bool SwipePollRunning();

// One pass over the session list: reads what the ports received and hands
// complete swipe packets to the callbacks (after the list is released).
void PollTimerProc();

}  // namespace nvxapi
