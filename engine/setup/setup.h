// What other subsystems may call of the engine's setup: the settings-file
// reader and its line handlers, start-up switches, batch-file names by
// operating mode, training answers, the merchant counter, the schedule file
// and the daily rollover.
#pragma once
#include <cstdint>
#include <string>

#include "setup/setup_lines.h"

namespace nvx {

// Settings letter <-> number ("LNYBX"); number 99 converts the letter.
void OptionLetterCode(std::string& letter, int32_t& number);

// Start-up switches (switch character + letter in slot 246). A switch
// begins the text or follows a blank; SwitchStart gives the position of the
// first one at or after from (0 when none).
int32_t SwitchStart(const std::string& text, int32_t from);
int32_t SwitchPosition(int32_t letterCode);
void OverrideFileName(std::string& name, const int32_t& letterCode);
// Reads the start-up text into the engine's environment; failure = -1.
void ReadStartupSwitches(int32_t& failure, std::string& station, std::string& fileName);

// Industry type -> class (slot 196) and purchase-card level (slot 197).
int32_t IndustryClassOf(const std::string& industryType);
int32_t PurchaseCardLevelOf(const std::string& industryType);

// Line handlers of the settings file; the line is split into slot 31 and the
// request fields before each call.
void ReadMerchantLine(int32_t mode, int32_t fileState, int32_t& smallInt, std::string& dataDir,
                      std::string& inbound, std::string& outbound);
void ReadDeviceLine(int32_t& fileState, int32_t& mode, int32_t& overrideRead);
void ReadConsoleLine(int32_t& consoleLetter, std::string& hotKeyText);
void SetupPortLink(std::string& portText, int32_t& counter, int32_t& portIndex, int32_t& value,
                   int32_t mode);

// Batch-file base and names by operating mode; creates missing open batches.
void SetBatchFileNames();

// The settings-file reader.
void ReadSetup(std::string& arg);
// Values the reader keeps for other modules.
std::string CardServerHost();
int32_t CardServerPort();
std::string CardServerMode();
std::string AuxSetupText();
bool InitialisationFailed();

// Record file: menu groups and the transaction-code map.
void LoadRecordFile(int32_t& mode, int32_t& mixedProcessor);

// The answer a host would have given, for training and local answers.
void TrainingResponse(std::string& answer);
// ResultStatus of a module's simulated reply (`TrainingAnswer`) that is a whole
// host message: it becomes the answer instead of being appended to it.
inline constexpr int32_t kWholeSimulatedReply = -1;

// The processor's running number of a merchant entry.
std::string RunMerchantOp(std::string& record, int32_t& position, int32_t mode);

// The schedule of automatic settlements, one line per settings file.
void ScheduleFile(int32_t& m, std::string& k, int32_t& a, int32_t& b, int32_t& c);
using HourlyScheduleFn = void (*)(int32_t);
void SetHourlyScheduleHook(HourlyScheduleFn fn);

// Closes the day of one batch file: its totals (the batch operation "ED"),
// its archive and its fresh date line. A letter's batch is rolled over with
// the letter held alone (as a settlement holds it, unless this process holds
// it already) and the batch's lock held from the first read to the last
// write; a letter that is busy is left to the next start or request, and
// then the answer is false.
bool DailyFileRollover(int32_t mode, const std::string& name);
// The rollover (mode -1) of a settled batch whose records that stay open
// are those of the split's file at staysOpenPath, which the close-out puts
// in the batch's place next: a pending record the split did not keep open
// (a pre-authorization past its age) is finished and goes to the archive
// with the settlement, instead of being lost with the batch the split
// replaces.
// dayTotals, when given, is the letter's totals file with the settled
// batch's day added, as the settlement's split counted it while it took the
// records: it is written whole in place of a pass over the settled batch.
bool SettledBatchRollover(const std::string& name, const std::string& staysOpenPath,
                          const std::string* dayTotals = nullptr);

// Sets right what a daily rollover of the batch file at path (its path on
// disk) left when a crash cut it short, and only that: the backup of a
// rollover that archives (message 536) beside no batch completes the
// rollover from it. A backup beside a batch is the one a finished rollover
// leaves and stays. (A rollover that keeps every record writes the batch
// anew in one rename and leaves nothing.) Takes the rollover's locks when
// there is something to repair. Returns what was repaired (also logged),
// empty when nothing was.
std::string RepairRolloverLeftovers(const std::string& path);
// Whether a rollover of the batch at path left anything for the repair;
// looked at without a lock.
bool RolloverLeftoversStand(const std::string& path);

// Called between the steps of a rollover (1: the batch is moved aside, or
// read when every record stays; 2: the archive is written, or the new batch
// is about to be; 3: the new batch is written);
// tests stop the process there to check that a crash loses no record.
using DailyRolloverStepHook = void (*)(int32_t step);
void SetDailyRolloverStepHook(DailyRolloverStepHook hook);

}  // namespace nvx
