// The dial-up link: a data call placed through the line service library
// libnvxtapi.so, which the engine loads by name at first use. A worker
// thread owns the line application and receives its events; the request
// thread dials, reads, writes and hangs up. The port layer reaches it through
// TapiLinkOps and makes it look like a Hayes modem to the modem dialogue.
// The link keeps its own log "nvxtapi.log" in the current directory.
//
// Locks: the hang-up lock, then the handle lock, never the other way round.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comms/port_lines.h"

namespace nvx {

class TapiLink : public TapiLinkOps {
  public:
    TapiLink();            // InitializeTAPI
    ~TapiLink() override;  // ShutdownTAPI
    TapiLink(const TapiLink&) = delete;
    TapiLink& operator=(const TapiLink&) = delete;

    int IsReady() { return 1; }
    // ">>LineClose:Start", hang-up, ">>LineClose:End".
    void LineClose();
    // Dials the text after its first four characters ("TAPI").
    int DialNumber(const std::string& text);
    // Accepted and not used: the modem's settings come with its configuration.
    void SetComParams(char parity, int dataBits, int fourth, int baud);
    int CommHandle();
    // How the last dial ended: 1 connected, 2 no dial tone, 3 busy,
    // 4 no answer, 5 any other failure (0 before the first dial).
    int LastDialOutcome();

    // The port layer's view.
    bool Dial(const std::string& number) override;
    int DataHandle() override { return CommHandle(); }
    bool Read(int handle, char* buffer, int n, unsigned* got) override;
    bool WriteAll(int handle, const std::string& text) override;
    void HangupCall() override { LineClose(); }
    void KeepSettings(char parity, int dataBits, int fourth) override {
        SetComParams(parity, dataBits, fourth, 0);
    }
};

// The link object the port layer creates at the first open in TAPI mode.
std::unique_ptr<TapiLinkOps> MakeTapiLink();

namespace tapi {

// One modem configuration file "number~modem~mdm.cfg" (or "default~...").
struct ModemConfig {
    std::string Name;       // before the first "~" (at most 128 characters)
    std::string ModemName;  // between the first and the second "~" (at most 130)
    int LineDevice = -1;    // the line device of that name, -1 when none matched
    std::string DevConfig;  // device configuration for "comm/datamodem"
    bool HasDevConfig = false;
    int Pulse = 0;
    std::string Prefix;  // at most 128 characters
};

// Reads a configuration file: int32 N and N bytes (skipped), int32 size and
// the device configuration, int32 pulse flag, 129 bytes of prefix (zero-
// terminated). A short or malformed file leaves the rest at its defaults.
ModemConfig ReadModemConfig(const std::string& path, const std::string& fileName);

int InitializeTAPI(void* module, int value);
int ShutdownTAPI();
int Dial(const std::string& number);
int HangupCall();
int CommRead(int handle, char* buffer, int count, unsigned* done);
int CommWrite(int handle, const char* buffer, int count, unsigned* done);
// 1 for 0 (accepted), else 0 after a log line naming the error.
int HandleLineErr(int32_t code);
// Message handling of the worker, as the line service's events arrive.
void lineCallbackFunc(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t param1,
                      uintptr_t param2, uintptr_t param3);

// How the last dial ended (see TapiLink::LastDialOutcome).
int LastDialOutcome();

// The configurations read by the worker (for inspection).
std::vector<ModemConfig> ModemConfigs();
int DefaultConfigIndex();

// Time limits in milliseconds: every wait for the worker, a reply, a call
// state or the connection (30000), one read or write (120000).
void SetTapiWaitLimits(int waitMs, int ioMs);

// Where the line service library is looked for. Empty (the default): beside
// the engine's own library, then by name on the library path.
void SetTapiLibraryPath(const std::string& path);
std::vector<std::string> TapiLibraryCandidates();
constexpr const char* kTapiLibraryName = "libnvxtapi.so";

}  // namespace tapi
}  // namespace nvx
