// The settlement side of the Visa-format card host for settlement code v:
// every block behind "K1.Z" is read by the host's own record tables (the
// header, detail, travel, line-item, parameter and trailer records), the
// blocks' order is checked, and the trailer's record count and sums are
// checked against the details the host has read. Each difference is a
// deviation; a deviating block is refused whatever the script says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace peers {

struct VisaMerchant;
struct VisaDeviation;

// One settlement block as the host read it.
struct VisaSettleBlock {
    std::string text;  // the frame's text, "K1.Z" included
    char end = 0;
    std::string kind;  // "header", "detail", "travel", "line item", "parameter", "trailer", "unknown"
    std::string action;
    int deviations = 0;
};

// What the host has read of the settlement in course; a header starts a new
// one.
struct VisaSettleState {
    bool started = false;
    bool ended = false;
    int details = 0;
    int64_t extraSum = 0;  // the details' extra amounts
    int64_t netSum = 0;    // sales minus refunds, extras taken off
    int codedBlocks = 0;   // coded blocks read (code s)
    int headerCount = 0;   // the count the header announced (code s)
    int64_t headerTotal = 0;
    int announcedItems = -1;  // the last purchase-card detail's line-item count (-1: none)
    int items = 0;            // line items read since that detail
    bool restaurant = false;  // module 0: the header says industry class 3
    std::vector<VisaSettleBlock> blocks;
};

// Whether a frame's text is a settlement block of code v.
bool IsVisaSettleBlock(const std::string& text);

// Reads one block against the tables; number is the frame's number in
// arrival order.
VisaSettleBlock CheckVisaSettleBlock(const std::string& text, char end, const VisaMerchant& m,
                                     VisaSettleState& state, int number,
                                     std::vector<VisaDeviation>& out);

// The host's answer to a settlement block (empty: nothing):
//   accept    ACK; for the last block (ETX) also the acceptance, "G" at
//             reply position 35
//   acceptall ACK and the acceptance, for every block (ETB or ETX)
//   decline   ACK and the refusal, "R" there, with the host's text
//   garbage   ACK and a good frame that fits no reply
//   silent    nothing at all
std::string VisaSettleAnswer(const std::string& action, char end);

// Module 5: the settlement goes as one frame of the configured header, FS,
// the status letter "@" and a block of exactly 235 characters: the header
// record "1", one detail "2" per transaction, the trailer "9" with the
// detail count and their total, blanks to the end.
bool IsModule5Block(const std::string& text, const VisaMerchant& m);
VisaSettleBlock CheckModule5Block(const std::string& text, char end, const VisaMerchant& m, int number,
                                  std::vector<VisaDeviation>& out);
// accept: "G" and the host's text; decline: "R" and its text; garbage and
// silent as for code v.
std::string Module5Answer(const std::string& action);

// Code s: blocks framed with a block code ("96" or "98" for the first,
// "97" or "99" behind the block number 0002, 0003 ... for the others; "98"
// and "99" carry the last detail); the first block begins with the header
// record (setup characters, "0", batch number, count in 4, total in 9, FS,
// "0001"); every detail ends with VT (keyed) or FS. The last block's count
// and total are checked against the header.
bool IsCodedBlock(const std::string& text);
// Codes "3", V and k: every record a block of its own behind "51.": the "520"
// header, "5" details, the "530" parameter record and the "550" trailer, in
// their "J" forms when the header parameters do not begin with "5".
bool IsVisa51Block(const std::string& text);
VisaSettleBlock CheckVisa51Block(const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
                                 int number, std::vector<VisaDeviation>& out);
VisaSettleBlock CheckCodedBlock(const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
                                int number, std::vector<VisaDeviation>& out);
// The answers of code v: the credit side reads the status reply of every
// Visa-format code at position 35.
std::string CodedBlockAnswer(const std::string& action, char end);

// Module 0. A request: the configured header parameters, behind an "MT"
// reference when the request carries one, FS or the unit separator, the
// status letter, then the request fields separated by FS (the account, the
// expiry and the amount with its decimal point are checked). Its answer
// repeats the request's reference ("sequence" holds it):
//   approve:CODE   "00B", six zeros, the approval code, "Y", "APPROVED"
//   decline:CC[:TEXT]  CC instead of "00B", then the text ("DECLINED" when none)
//   otherref:CODE  an approval behind another reference
//   garbage, silent
struct VisaRequest;
VisaRequest CheckModule0Request(const std::string& text, char end, const VisaMerchant& m, int number,
                                std::vector<VisaDeviation>& out);
std::string Module0Answer(const std::string& action, const std::string& reference);
// The settlement data file: "DATAF001" and the 228-character header record
// ("1" ... count at 31-34), "DATAF002" and the records of 38-character
// details filled to 228, "DATAF003" and the trailer "3" with seven totals
// groups of 13 (count in 4, amount in 9); counts and totals are checked
// against the details. A header or details record: accept is ACK alone,
// and the host prompts the next record with ENQ once the terminal has
// acknowledged; decline is "99 REJECTED" in place of the ACK. The trailer: accept is
// ACK and "00B" with the host's text, decline "99 REJECTED", garbage "0".
bool IsModule0Data(const std::string& text);
VisaSettleBlock CheckModule0Data(const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
                                 int number, std::vector<VisaDeviation>& out);
std::string Module0DataAnswer(const std::string& action, bool last);

}  // namespace peers
