// One entry of the batch transmit program: the run's state, the step it is
// at and the helpers the steps share. The steps of the run start and batch
// choice live in batch_transmit_program.cpp, those of the record loop and the
// run end in batch_transmit_loop.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch_transmit.h"

namespace nvx {

// The run state that lives between entries.
TransmitRun& TransmitState();

// The steps, numbered as the run goes.
enum class TxStep {
    Done,
    RunStart,         // 2
    RunSelection,     // 3
    AfterSelection,   // 4
    FileChoice,       // 5
    BatchChoice,      // 6
    BatchOpen,        // 7
    HoldRename,       // 8
    EmptyBatch,       // 9
    ResumeCheck,      // 10
    RejectCleanUp,    // 12a
    FileModeStart,    // 12b
    AnswerFileChoice, // 13
    NextRecord,       // 14
    RecordRead,       // 15
    RecordDispatch,   // 16
    RecordCode,       // 17
    HostScan,         // 18
    RecordAnswer,     // 19
    AnswerOk,         // 19a
    AfterRecord,      // 20
    SessionCheck,     // 21
    StepPush,         // 22
    BlockEnd,         // 23
    SecondPass,       // 24
    FileModeEnd,      // 25
    UploadResult,     // 26
    ReceiveResult,    // 27
    TransferResult,   // 28
    SettlementResult, // 29
    HostResult,       // 30
    ExchangeClose,    // 31
    RunWrapUp,        // 32
    RunEnd,           // 33
    CloseA,           // 34a
    CloseB,           // 34b
    CloseC,           // 34c
    Tail,             // 35
};

class TransmitEntry {
  public:
    TransmitEntry();
    void Run();

  private:
    // Steps of the run start (batch_transmit_program.cpp).
    TxStep Entry();
    TxStep RunStart();
    TxStep RunSelection();
    TxStep AfterSelection();
    TxStep FileChoice();
    TxStep BatchChoice();
    TxStep BatchOpen();
    TxStep HoldRename();
    TxStep EmptyBatch();
    TxStep ResumeCheck();
    TxStep RejectCleanUp();
    TxStep FileModeStart();
    TxStep AnswerFileChoice();
    // Steps of the record loop and the run end (batch_transmit_loop.cpp).
    TxStep NextRecord();
    TxStep RecordRead();
    TxStep RecordDispatch();
    TxStep RecordCode();
    TxStep HostScan();
    TxStep RecordAnswer();
    TxStep AnswerOk();
    TxStep AfterRecord();
    TxStep SessionCheck();
    TxStep StepPush();
    TxStep BlockEnd();
    TxStep SecondPass();
    TxStep FileModeEnd();
    TxStep UploadResult();
    TxStep ReceiveResult();
    TxStep TransferResult();
    TxStep SettlementResult();
    TxStep HostResult();
    TxStep ExchangeClose();
    TxStep RunWrapUp();
    TxStep RunEnd();
    TxStep Close(char part);
    TxStep Tail();

    // Helpers.
    TxStep Push(const std::string& steps);
    void Answer(int32_t ok, int32_t store);
    bool BatchIoNames();
    void SameAsInbound(std::string& name) const;
    std::string BackupNameOf(const std::string& name) const;
    std::string RejectFileName() const;
    bool OpenBatch(const std::string& name);
    void CloseBatch();
    bool BatchAtEnd();
    bool ReadBatchRecord(bool& transmitted);
    bool ReadTableHeader();
    bool ReadTableRecord(bool& transmitted);
    void MarkTransmitted();
    void ReadJournalsRecords();
    bool LeftToJournal(bool marked);
    bool BatchHasRecords(const std::string& name) const;
    void ExtractEntry3Records();
    void RestoreRunRequest(int32_t mode);

    TransmitRun& run;
    int32_t option = 0;
    int32_t state = 0;  // the approval state of the record or the run
    std::string letter; // the step letter of the session check
    int32_t message = 0;
    std::string stepText;
    bool refusedRestart = false;
};

}  // namespace nvx
