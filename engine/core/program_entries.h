// The entries that the engine's other subsystems plug into the core: the
// settings reader, the programs of the next-program loop and the few services
// the request entry calls. Each subsystem registers its entry from a static
// registrar in its own file; an entry that no subsystem registered is "not
// built", and the core says so in the answer and the log instead of
// pretending that the work was done.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Reads the engine's settings; the text names the settings file (empty: the
// default file).
using SetupReader = void (*)(std::string& fileName);
// A program of the loop; it talks to the loop through slots only.
using ProgramRoutine = void (*)();
// The transaction program, which also gets the loop's run state.
using TransactionRoutine = void (*)(int32_t& runState);
// The PIN-pad exchange run at the end of every request.
using PadSendRoutine = void (*)(std::string& text, int32_t mode);
// The form routine of the transaction program; start-up loads the field
// definitions through it (mode 99).
using FormRoutine = void (*)(int32_t& mode);
// Run when a request ends, whatever its programs did.
using RequestEndRoutine = void (*)();
// Run once a start ("I1") has succeeded: what the journal of messages in
// flight holds is finished.
using StartEndRoutine = void (*)();
// Replaces a data-file name by the value of a start-up switch letter.
using FileNameOverride = void (*)(std::string& name, const int32_t& letterCode);

// The serial port layer as the request entry drives it: requests "W2" and
// "W3" name the device and close the port.
struct SerialPortEntries {
    void (*setDeviceName)(const std::string& name) = nullptr;
    void (*clearDeviceName)() = nullptr;
    bool (*portOpen)() = nullptr;
    void (*closePort)() = nullptr;
};

// Programs of the loop, by the step letter that runs them.
enum class LoopProgram : int {
    Report,          // 2
    HostAuthorize,   // A
    SendHost,        // C
    Loop,            // I
    Settlement,      // S
    BatchTransmit,   // T
    FileTransfer,    // X
    RequestFile,     // m
    AutoSettle,      // date change at a cycle start
    Count
};

// Each returns the entry registered before, so that a test can put it back.
SetupReader RegisterSetupReader(SetupReader fn);
TransactionRoutine RegisterTransactionProgram(TransactionRoutine fn);
ProgramRoutine RegisterLoopProgram(LoopProgram which, ProgramRoutine fn);
PadSendRoutine RegisterPadSend(PadSendRoutine fn);
FormRoutine RegisterFormRoutine(FormRoutine fn);
FileNameOverride RegisterFileNameOverride(FileNameOverride fn);
RequestEndRoutine RegisterRequestEnd(RequestEndRoutine fn);
StartEndRoutine RegisterStartEnd(StartEndRoutine fn);
SerialPortEntries RegisterSerialPortEntries(const SerialPortEntries& entries);

SetupReader RegisteredSetupReader();
TransactionRoutine RegisteredTransactionProgram();
ProgramRoutine RegisteredLoopProgram(LoopProgram which);
PadSendRoutine RegisteredPadSend();
FormRoutine RegisteredFormRoutine();
FileNameOverride RegisteredFileNameOverride();
RequestEndRoutine RegisteredRequestEnd();
StartEndRoutine RegisteredStartEnd();
// Runs the registered request end. A call of the library ends with it; a
// loop that serves many requests in one call (the request-file loop, the
// console's menu, a file run) runs it as each of its requests ends, so that
// nothing a request held (its letter) stays held while the loop waits for
// the next one.
void EndServedRequest();
const SerialPortEntries& RegisteredSerialPortEntries();

// The name of a loop program for answers and log lines ("ReportProgram").
const char* LoopProgramName(LoopProgram which);

}  // namespace nvx

// Registers an entry from a static object in the registering file, e.g.
// NVX_REGISTER_LOOP_PROGRAM(Report, ReportProgram).
#define NVX_REGISTER_LOOP_PROGRAM(which, fn) \
    static const bool nvxLoopProgram_##which [[maybe_unused]] = \
        (::nvx::RegisterLoopProgram(::nvx::LoopProgram::which, &fn), true)
#define NVX_REGISTER_SETUP_READER(fn) \
    static const bool nvxSetupReader_##fn [[maybe_unused]] = (::nvx::RegisterSetupReader(&fn), true)
#define NVX_REGISTER_TRANSACTION_PROGRAM(fn) \
    static const bool nvxTransactionProgram_##fn [[maybe_unused]] = \
        (::nvx::RegisterTransactionProgram(&fn), true)
#define NVX_REGISTER_FORM_ROUTINE(fn) \
    static const bool nvxFormRoutine_##fn [[maybe_unused]] = (::nvx::RegisterFormRoutine(&fn), true)
#define NVX_REGISTER_FILE_NAME_OVERRIDE(fn) \
    static const bool nvxFileNameOverride_##fn [[maybe_unused]] = \
        (::nvx::RegisterFileNameOverride(&fn), true)
#define NVX_REGISTER_PAD_SEND(fn) \
    static const bool nvxPadSend_##fn [[maybe_unused]] = (::nvx::RegisterPadSend(&fn), true)
