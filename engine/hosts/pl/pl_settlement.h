// The settlement records of the Polish card host and the picker that the
// settlement operations 5, 18 and 19 run.
#pragma once
#include <string>

namespace nvx::pl {

// Builds at most one record by the operation and the settlement program's
// state (no record pending, the batch at its end) and leaves it, behind
// "51.", in the host record.
void SettleRecordPicker();

// The four records without their "51."; the detail and the trailer work
// with the batch's accumulator of voided amounts.
std::string SettlementHeader52();
std::string BatchHeader53();
std::string Detail54(std::string& accumulator);
std::string Trailer55(std::string& accumulator);

// The cardholder receipt, printed or collected line by line.
void PolishReceipt();

}  // namespace nvx::pl
