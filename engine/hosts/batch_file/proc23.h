// Processor module of code "A" (module 23) and of code "9" (module 15, which
// only calls module 23). The host authorizes a field-separated record and
// answers with a short coded text or a free text; settlement goes to the
// transmit file as fixed 200-character records, batch transmit appends
// "CRQ" credit-request lines to it, and the host's reply file of "CTR" lines
// is matched against the batch afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/amount_widths.h"

namespace nvx {

void Proc23();
void Proc15();

// The totals of the settlement file: mode 1 counts the transaction, mode 2
// makes the 40-character file-totals text in record, any other mode closes
// the open batch (its trailer is written when it counted a transaction), and
// 0 and -1 then empty the batch totals, 0 also the file totals.
void KeepBatchTotals(int32_t fileNo, int32_t mode, int32_t& recordCount, std::string& record);

// Writes request fields first..last into record from position at, each in
// its field-table width (a date as six digits year-month-day); at moves on.
void PutFieldsAt(std::string& record, int32_t& at, int32_t first, int32_t last);

namespace batchfile {

inline constexpr int32_t kRecordLength = 200;

// One "CTR" line of the host's reply file, read with bounds checks.
struct CtrLine {
    bool isCtr = false;      // columns k+1..k+3 hold "CTR"
    bool hasAmount = false;  // the account part holds "/"
    std::string key;         // reference variant: the first nine characters
    std::string account;     // leading blanks and zeros dropped
    std::string amount;      // "123456.78" form
};
CtrLine ParseCtrLine(const std::string& line, bool referenceVariant);

// The answer text made from a reply line: its status character, the six
// characters after the setup code and its last character.
std::string CtrAnswerText(const std::string& line, int32_t k, const std::string& setupCode);

// The authorization operations; the state they share lives in proc23.cpp.
struct Call {
    int32_t op = 0;
    std::string work;
    std::string record;
    std::string reply;
    std::string entrySetup;
};
void SettlementStart(Call& c);
void SettlementRecord(Call& c);
void SettlementWrite(Call& c);
void SettlementTotals(Call& c);
void WriteCreditRequest();
void ReconcileReplyFile(int32_t& result);

// The amounts the settlement records of the transaction in the slots carry
// in fixed places, as the record operation formats them; those the
// merchant's industry class leaves out of its records are empty. The
// settlement start reads the batch ahead with them.
std::vector<hostrec::RecordAmount> DetailAmounts();

}  // namespace batchfile
}  // namespace nvx
