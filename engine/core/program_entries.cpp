/*
 * Holds one table of function pointers through which the core reaches routines it does not link to
 * by name. Registering swaps a pointer in and hands back the old one; the lookups return what is
 * there, with null standing for an entry nobody registered. Callers therefore test for null before
 * they call, as EndServedRequest does.
 */
#include "core/program_entries.h"

#include <array>

namespace nvx {

namespace {

// What the linked subsystems registered. These are facts of the build, made
// while the library loads, so the test-only engine reset leaves them alone.
struct ProgramEntries {
    SetupReader setup = nullptr;
    TransactionRoutine transaction = nullptr;
    PadSendRoutine padSend = nullptr;
    FormRoutine form = nullptr;
    FileNameOverride nameOverride = nullptr;
    RequestEndRoutine requestEnd = nullptr;
    StartEndRoutine startEnd = nullptr;
    SerialPortEntries serialPort;
    std::array<ProgramRoutine, static_cast<size_t>(LoopProgram::Count)> programs{};
};

// The table is built on first use, so a static registrar in another source file can run before
// this file's own statics are set up, whatever the order of initialisation.
ProgramEntries& Entries() {
    static ProgramEntries entries;
    return entries;
}

// Registering null empties a slot again, and registering the returned value restores it.
template <typename T>
T Swap(T& slot, T fn) {
    T old = slot;
    slot = fn;
    return old;
}

// A value out of range, a negative one included since it turns into a huge size_t, falls back to
// slot 0, which is Report. That keeps the access inside the array but picks the wrong program, so
// callers check Valid first.
size_t Index(LoopProgram which) {
    size_t i = static_cast<size_t>(which);
    return i < static_cast<size_t>(LoopProgram::Count) ? i : 0;
}

bool Valid(LoopProgram which) {
    return static_cast<int>(which) >= 0 && which < LoopProgram::Count;
}

}  // namespace

SetupReader RegisterSetupReader(SetupReader fn) { return Swap(Entries().setup, fn); }
TransactionRoutine RegisterTransactionProgram(TransactionRoutine fn) {
    return Swap(Entries().transaction, fn);
}
PadSendRoutine RegisterPadSend(PadSendRoutine fn) { return Swap(Entries().padSend, fn); }
FormRoutine RegisterFormRoutine(FormRoutine fn) { return Swap(Entries().form, fn); }
FileNameOverride RegisterFileNameOverride(FileNameOverride fn) { return Swap(Entries().nameOverride, fn); }
RequestEndRoutine RegisterRequestEnd(RequestEndRoutine fn) {
    return Swap(Entries().requestEnd, fn);
}
StartEndRoutine RegisterStartEnd(StartEndRoutine fn) { return Swap(Entries().startEnd, fn); }
SerialPortEntries RegisterSerialPortEntries(const SerialPortEntries& entries) {
    // The four pointers are replaced as a set: one left null in the new entries clears the one
    // registered before.
    return Swap(Entries().serialPort, entries);
}

ProgramRoutine RegisterLoopProgram(LoopProgram which, ProgramRoutine fn) {
    // The null returned here looks the same as that of a slot that was empty before.
    if (!Valid(which)) return nullptr;
    return Swap(Entries().programs[Index(which)], fn);
}

SetupReader RegisteredSetupReader() { return Entries().setup; }
TransactionRoutine RegisteredTransactionProgram() { return Entries().transaction; }
PadSendRoutine RegisteredPadSend() { return Entries().padSend; }
FormRoutine RegisteredFormRoutine() { return Entries().form; }
FileNameOverride RegisteredFileNameOverride() { return Entries().nameOverride; }
RequestEndRoutine RegisteredRequestEnd() { return Entries().requestEnd; }
StartEndRoutine RegisteredStartEnd() { return Entries().startEnd; }
void EndServedRequest() {
    // Nothing is caught here, so an exception from the routine passes to the caller; from
    // ProcessCommand it travels up to the catch in D32NXProcess.
    if (RequestEndRoutine end = RegisteredRequestEnd()) end();
}
// This is a reference into the table, not a copy, so a holder sees later registrations too.
const SerialPortEntries& RegisteredSerialPortEntries() { return Entries().serialPort; }
ProgramRoutine RegisteredLoopProgram(LoopProgram which) {
    return Valid(which) ? Entries().programs[Index(which)] : nullptr;
}

const char* LoopProgramName(LoopProgram which) {
    switch (which) {
        case LoopProgram::Report: return "ReportProgram";
        case LoopProgram::HostAuthorize: return "HostAuthorizeProgram";
        case LoopProgram::SendHost: return "SendHostMessage";
        case LoopProgram::Loop: return "LoopProgram";
        case LoopProgram::Settlement: return "SettlementProgram";
        case LoopProgram::BatchTransmit: return "BatchTransmitProgram";
        case LoopProgram::FileTransfer: return "FileTransferProgram";
        case LoopProgram::RequestFile: return "RequestFileProgram";
        case LoopProgram::AutoSettle: return "AutoSettle";
        // Count is no program; it and values outside the enumeration get the empty name.
        case LoopProgram::Count: break;
    }
    return "";
}

}  // namespace nvx
