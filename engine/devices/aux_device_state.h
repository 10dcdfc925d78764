// The auxiliary device driver's state, shared by the link and the
// signature routines; kept for the life of the engine.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

struct AuxDeviceState {
    int32_t portVariable = 93;  // until the port set-up names the port
    std::string portText;       // the port's hardware text from the set-up
    int32_t openMark = 0;       // -1 once the port was opened
    std::string answer;         // characters of the current answer
    std::string firstStep;      // answer kept from a two-step exchange
    std::string signature;      // the kept stroke text
    void reset() { *this = AuxDeviceState{}; }
};

AuxDeviceState& AuxDevice();

// Capture through the device (mode 4) and print (any other mode).
void SerDevPrompt(std::string& work);
void PrintKeptSignature(int32_t printFlag);

// Draws stroke commands into printer bit-image rows; exposed for the
// receipt printer and its tests.
struct SignatureImage {
    int32_t width = 0;     // dots per line
    int32_t rows = 0;      // image rows
    std::string bitmap;    // width × rows characters
};
SignatureImage DrawSignature(const std::string& strokes, int32_t printerType);
// The device's download format turned into stroke commands.
std::string ConvertDeviceSignature(const std::string& collected, int32_t kind);

}  // namespace nvx
