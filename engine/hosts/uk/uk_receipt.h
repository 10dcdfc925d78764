// The cardholder receipt of the UK card hosts, printed (or collected) line
// by line through the receipt printer, in one or two stages.
#pragma once

namespace nvx {

void UkReceipt();

}  // namespace nvx
