// Processor module "Y": a host that takes FS-separated text records whose
// amount field carries a block of entry codes and, behind it, a section of
// additional-data groups framed by ESC. A merchant whose first network
// address begins with "X" speaks the host's fixed X layout instead.
//
// Every operation runs inside one YCall: the entry reads the slots the
// operations share, the operation works on the call, and the exit writes the
// result text and the working record back. Operations that live in other
// files take a YCall& and touch nothing else of the entry.
#pragma once
#include <cstdint>

#include "core/control_chars.h"
#include "core/text_services.h"

namespace nvx {

// The module entry, registered for processor code "Y".
void Proc47();

namespace fsy {

using ascii::kFs, ascii::kEsc, ascii::kStx, ascii::kEtx;

// The slots every operation reads on entry, and what the exit writes back.
struct YCall {
    int32_t op = 0;
    int32_t incremental = 0;  // IncrementalFlag; 1 is tested apart
    int32_t reversal = 0;     // ReversalFlag; 1 is tested apart
    Text header;              // MessageHeader
    Text amount;              // TxnAmount, integer hundredths
    int32_t merchant = 0;     // MerchantIndex
    int32_t linkMode = 0;     // LinkMode: 1 reports CVV2 results
    int32_t industry = 0;     // IndustryClass
    Text record;              // HostRecord, written back on exit
    int32_t txnType = 0;      // TxnType
    int32_t cardLevel = 0;    // PurchaseCardLevel
    int32_t cardFlag = 0;     // slot 41, the card flag of the card range
    int32_t cardParse = 0;    // CardParseResult: 0 keyed
    int32_t statusCommand = 0;
    Text response;            // ResponseText
    Text sequence;            // SequenceNumber
    bool xLayout = false;     // the merchant's first network address begins "X"
    Text result;              // ResultText, written on exit

    bool keyed() const { return cardParse == 0; }
    // Merchants 0 and 1 get the additional-data groups.
    bool firstMerchants() const { return merchant == 0 || merchant == 1; }
};

// Reads the slots of a call of Proc47.
YCall EnterYCall();
// Writes ResultText and HostRecord from the call.
void ExitYCall(const YCall& call);

// Request build, one call per field the host exchange hands over.
void RequestFieldOp(YCall& call);  // 1
// Reply side.
void ApprovalVerdictOp(YCall& call);      // 2
void ReplyTextOp(YCall& call);            // 3
void SimulatedReplyOp(YCall& call);       // 4
void CommercialCardOp(YCall& call);       // 9
void IncrementalSupportOp(YCall& call);   // 44
// Parameter download and the small operations.
void ParameterDownloadOp(YCall& call);  // 27
void FramingOp(YCall& call);            // 23
void SmallOp(YCall& call);              // 15, 25, 26, 31, 36, 43

// The CVV2 group ("013", presence digit, value) for a card-verification
// value or one of the words "IIII", "NNNN", "BBBB".
Text Cvv2Group(const Text& value);

// The module's state that outlives a call: the parameter download mode.
struct YModuleState {
    int32_t downloadMode = 0;  // -1 while the parameters were asked for
    void reset() { *this = YModuleState(); }
};
YModuleState& YState();

}  // namespace fsy
}  // namespace nvx
