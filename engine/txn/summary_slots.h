// The summary slots 10 to 23: values of the current transaction that host
// records and settlement details need (stay dates and day count, industry
// letter, reference, amounts, tax, postal code, customer), looked up once
// from the tagged request fields.
#pragma once

namespace nvx {

void LoadRecordSlots();

}  // namespace nvx
