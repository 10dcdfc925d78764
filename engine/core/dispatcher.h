// The single door to the processor modules. A caller stores the inputs of an
// operation in slots, calls DispatchProcessor with the operation number and
// reads the results from slots 301 to 310. The processor code in the
// settings picks the module; each host family registers its module entries
// here (NVX_REGISTER_PROCESSOR) from its own files.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

using ProcessorModule = void (*)();

// How the line of a processor code's host behaves, where it differs from
// the line every host shares. The session reads the traits of the
// configured processor code; a trait whose name begins with Settle is read
// for the settlement processor's code instead. Each is true for the codes
// whose host does what it says.
struct LinkTraits {
    // The call ends after each exchange, whatever the keep-open flag says.
    bool EndsCallAfterEachAnswer = false;
    // A call kept open ends after the message marked last on the line.
    bool EndsKeptCallAfterLastMessage = false;
    // A settlement leaves the call open.
    bool SettleKeepsCall = false;
    // A settlement's answer leaves the call open and ends the answer.
    bool SettleAnswerKeepsCall = false;
    // On a call kept open for more messages an answer is whole once acknowledged.
    bool KeptCallWaitsForNoMore = false;
    // The answer to the message marked last ends the call.
    bool LastAnswerEndsCall = false;
    // The answer to a sale ends the call.
    bool SaleAnswerEndsCall = false;
    // On an X network the answer to a sale ends the call.
    bool XNetAnswerEndsCall = false;
    // Over X.25 an answer is whole and ends the call.
    bool X25AnswerEndsCall = false;
    // An answer of one star ends the call.
    bool StarAnswerEndsCall = false;
    // A file exchange ends the call once answered.
    bool FileExchangeEndsCall = false;
    // On a call kept open anything but EOT or ENQ after an answer ends the call.
    bool KeptCallEndsOnStrayCharacter = false;
    // A call kept open is not reused for another number or network address.
    bool NewCallForNewAddress = false;
    // Why a kept call is not reused is written to the link log.
    bool LogsCallReuse = false;
    // The terminal closes each answer with its own STX frame (P: last, N: more) and reads the
    // host's reply to it.
    bool SendsClosingFrame = false;
    // After the third ACK in a row the answer is whole.
    bool EndsAfterThirdAck = false;
    // An acknowledged answer is whole: nothing more is awaited.
    bool AnswerIsWhole = false;
    // An acknowledged settlement answer is whole.
    bool AnswerToSettlementIsWhole = false;
    // An acknowledged settlement answer is whole.
    bool SettleAnswerIsWhole = false;
    // An acknowledged answer to a sale is whole.
    bool SaleAnswerIsWhole = false;
    // On a call kept open an acknowledged answer is whole (sale, or settlement without reply mode).
    bool KeptCallAnswerIsWhole = false;
    // Over TCP each answer carries its length and no EOT follows it.
    bool LengthFramedOnTcp = false;
    // More answer is awaited 540 ticks, not 76.
    bool LongWaitForMoreAnswer = false;
    // A settlement answer beginning with 2 is dropped.
    bool DropsSettlementAnswerStartingTwo = false;
    // An answer whose second character is 1 forbids sending again.
    bool AnswerCanForbidRetry = false;
    // An answer with 8 at position 12 sends the message again over the second number.
    bool AnswerCanAskForAlternate = false;
    // An answer equal to the last one is dropped; a duplicate capture is read as the capture.
    bool DropsRepeatedAnswers = false;
    // A settlement answer beginning with 1 ends the session.
    bool SettleAnswerOneEndsSession = false;
    // The answer CALL CENTER CNU sends the message again over the second number.
    bool CallCentreAnswerRedials = false;
    // An STX right after an answer begins a new answer.
    bool StxAfterAnswerStartsNew = false;
    // An ENQ after the answer to the last message ends the answer.
    bool EnqEndsLastAnswer = false;
    // With joined capture the line is a stream: no ACK or NAK, XON/XOFF and parity errors ignored.
    bool StreamsJoinedCapture = false;
    // On a call kept open an answer is not acknowledged.
    bool KeptCallAnswerUnacknowledged = false;
    // On a call kept open an answer before the last message is not acknowledged.
    bool KeptCallAnswerUnacknowledgedBeforeLast = false;
    // A settlement's file exchange answer is acknowledged.
    bool SettleFileExchangeIsAcked = false;
    // An empty settlement answer is acknowledged.
    bool SettleAcksEmptyAnswer = false;
    // An empty answer to a settlement's close (type 5) is acknowledged.
    bool SettleAcksEmptyCloseAnswer = false;
    // In a settlement the terminal sends without waiting for the host's ENQ.
    bool SettleSendsFirst = false;
    // In a settlement the terminal sends first, except a message of type 2.
    bool SettleSendsFirstUnlessTypeTwo = false;
    // In a settlement an ENQ after a message takes it as an ACK.
    bool SettleTakesEnqAsAck = false;
    // A file transfer ends on a line saying FAILED or COMPLETED.
    bool SettleFileEndsOnStatusLine = false;
    // The answer is awaited 800 ticks.
    bool LongAnswerWait = false;
    // A block that fails its check too often is reported to the module (card read again, NAKs
    // stored).
    bool ReportsFailedChecks = false;
    // After the fourth NAK no further answer is awaited.
    bool GivesUpAfterFourthNak = false;
    // On a call kept open an EOT does not end the call.
    bool KeptCallReadsEotAsData = false;
    // An ETX outside a block is data, not a control character.
    bool EtxIsData = false;
    // A message sent again is taken with ACK and its answer may follow the ACK.
    bool AnswersBehindResendAck = false;
    // An ACK is answered with EOT and the host's answer follows.
    bool AnswersAfterAckAndEot = false;
    // In a settlement an ACK is not the answer.
    bool AckIsNotSettlementAnswer = false;
    // In a settlement the answer comes after the ACK.
    bool AwaitsSettlementAnswerAfterAck = false;
    // In a settlement the answer comes after the ACK.
    bool SettleAwaitsAnswerAfterAck = false;
    // In a settlement's close the answer comes after the ACK.
    bool SettleCloseAwaitsAnswerAfterAck = false;
    // SYN or FF from the host restarts the wait instead of drawing a NAK.
    bool WaitsThroughSyn = false;
    // Over X.25 the message waits nine ticks before it goes.
    bool PausesBeforeX25Send = false;
    // What the line brought before a message is kept.
    bool KeepsInputBeforeSend = false;
    // What the line brought before a purchase-card message is kept.
    bool KeepsInputBeforePurchaseCardSend = false;
    // On a call kept open the line is emptied before a sale goes.
    bool FlushesBeforeSale = false;
    // On a call kept open a sale goes without waiting for ENQ.
    bool SendsFirstOnKeptCall = false;
    // On a call kept open a settlement message goes without waiting for ENQ.
    bool SettleSendsFirstOnKeptCall = false;
    // What the terminal sends keeps its eighth bit.
    bool SendsWithoutParityStrip = false;
    // On an X network the line has no parity and the eighth bit of what comes is dropped.
    bool SevenBitsOnXNet = false;
    // Each call takes the other of the two numbers.
    bool AlternatesNumbers = false;
    // The line is connected without dialling.
    bool ConnectsWithoutDialing = false;
    // A message marked with a bar or a tilde after its first field separator goes over the line
    // undialled.
    bool LeasedWhenMarked = false;
    // A call kept open is not redialled after a modem error.
    bool NoRedialOfKeptCall = false;
    // After connecting the first answer of a sale is awaited 90 ticks.
    bool SaleShortConnectWait = false;
    // After connecting a settlement's first answer is awaited 1080 ticks.
    bool SettleLongConnectWait = false;
    // After the carrier the message goes at once.
    bool SendsAtOnceAfterCarrier = false;
    // After connecting the message goes at once.
    bool SendsAtOnceAfterConnect = false;
    // In a settlement a NAK during the connection begins its dialogue again.
    bool SettleNakRestartsDialog = false;
    // The second number is dialled only after two calls of the first.
    bool AlternateAfterSecondDial = false;
    // An EOT while dialling ends the call.
    bool EotEndsDial = false;
    // DLE EOT from a PAD clears the call.
    bool DleEotClearsPad = false;
    // The call is ended with DLE EOT.
    bool HangsUpWithDleEot = false;
    // No wait for the modem after hanging up.
    bool SkipsHangupWait = false;
    // The call is ended with DLE and CLR to the PAD.
    bool ClearsPadOnHangup = false;
    // The call is ended by dropping DTR.
    bool DropsDtrToHangUp = false;
    // The call is ended without a closing character.
    bool HangsUpSilently = false;
    // The closing character is ACK, not EOT.
    bool AcksToHangUp = false;
    // An answer that came after the time-out closes the line fully, not quickly.
    bool FullCloseAfterLateAnswer = false;
    // The host may ask for the line to be closed while the answer is handled.
    bool ClosesFromHostThread = false;
    // An answer's quotes and control characters are kept as they came.
    bool KeepsAnswerBytes = false;
    // After the network address no answer of the PAD is awaited.
    bool CallsPadAddressDirectly = false;
    // A direct line is cleared (DLE, CLR) before the call.
    bool ClearsDirectLineBeforeCall = false;
    // The PAD is woken once, with no wait for its answer.
    bool WakesPadOnce = false;
    // The PAD's banner is not checked.
    bool SkipsPadBannerCheck = false;
    // A settlement dials the merchant of the settlement entry.
    bool DialsSettlementEntry = false;
    // Each message begins with the host's fixed header.
    bool SendsHeaderPrefix = false;
    // Queued messages leave three ticks apart.
    bool PausesBetweenQueuedMessages = false;
    // Messages may go through the card server instead of the line.
    bool SendsThroughCardServer = false;
    // A message sent again goes as offline.
    bool ResendsAsOffline = false;
    // A zero amount needs no capture record rewritten.
    bool ZeroAmountNeedsNoCaptureRecord = false;
    // Incremental and reversal amounts follow the fleet rules (lodging and restaurant).
    bool AdjustsByFleetRules = false;
    // The host log shows the frame's leading NUL as text.
    bool LogsNulLedRecords = false;
    // The CVV tag of the message is CVv.
    bool CvvTagIsMixedCase = false;
    // The module builds the reversal of a message that may have reached its
    // host from the journal's record alone (request body "040000"), once the
    // program that sent the message is gone.
    bool ReversesFromJournal = false;
};

// How the settlement program treats a letter whose processor has the code,
// where it differs from every other host's settlement. The program reads the
// traits of the letter's processor, but for the two that say which code they
// are read for. Each is true for the codes whose host does what it says.
struct SettlementTraits {
    // The module keeps the record of its settlement message and sends its
    // repeat form itself: the program keeps no record of its own.
    bool KeepsOwnSettlementRecord = false;
    // Read for the debit letter's processor: a debit letter whose merchant
    // differs from the credit letter's is settled too, first of the walk.
    bool SettlesOwnDebitLetter = false;
    // The batch closes without a host exchange, unless the settlement hour is 99.
    bool ClosesBatchWithoutExchange = false;
    // A batch with records is settled even when its adjusted count is zero.
    bool SettlesZeroAdjustedCount = false;
    // With a capture mode the host holds the batch: no block goes, the answer is OK.
    bool CaptureSendsNoBlock = false;
    // In an "SX" run with a capture mode the blocks still go to the host.
    bool SxCaptureSendsBlocks = false;
    // The next batch number numbers the settlement: every record of an "SX"
    // batch carries it, and it is the merchant line's record number.
    bool NumbersByNextBatch = false;
    // An approved settlement's answer does not end with the next batch number.
    bool AnswerWithoutNextBatchNumber = false;
    // The merchant line is the host's answer alone, no merchant value in front.
    bool MerchantLineWithoutValue = false;
    // For a restaurant the merchant line is the host's answer alone.
    bool RestaurantMerchantLineWithoutValue = false;
    // The merchant line is the answer's first 16 characters and the record number.
    bool MerchantLineEndsWithRecordNo = false;
    // Where it is the debit processor too (slot 388), the close-out files the
    // debit letter's batch "D" and its merchant line with its own.
    bool ClosesDebitBatchWithOwn = false;
    // Read for the debit processor (slot 388): with the debit switch on (slot
    // 422) the totals count the debit and credit records of letter "C"'s batch.
    bool CountsDebitsOfCreditBatch = false;
};

// One row of the processor code table.
struct ProcessorModuleInfo {
    int32_t code;                 // character code of the processor code
    const char* name;             // "Proc39", "ProcCode33"
    int32_t forwardTo;            // code whose module this entry forwards to, or 0
    LinkTraits link;              // how its host's line behaves
    SettlementTraits settlement;  // how the settlement program treats its letters
};

// The row of a processor code; nullptr for a code without a module ("8").
const ProcessorModuleInfo* FindProcessorModule(int32_t code);
// Every row, in code order, and how many there are.
const ProcessorModuleInfo* ProcessorModuleTable();
int32_t ProcessorModuleCount();

// The line traits of a processor code: its row's, those of a code a
// merchant may name that has no module in any build ("8", "+"), or none.
const LinkTraits& LinkTraitsOf(int32_t code);

// The settlement traits of a processor code: its row's, or none.
const SettlementTraits& SettlementTraitsOf(int32_t code);

// Registers the module entry of a processor code and returns the entry
// registered before it (so that a test can put it back). A code that has no
// row in the table registers nothing and returns nullptr.
ProcessorModule RegisterProcessorModule(int32_t code, ProcessorModule entry);
// The entry that a call for the code reaches: the registered one, or the
// forward target's for the forwarding entries; nullptr when not built.
ProcessorModule ResolveProcessorModule(int32_t code);

// The operations whose processor code is the settlement processor's.
bool IsSettlementOperation(int32_t op);

// Runs operation op on the module of the configured processor.
void DispatchProcessor(int32_t op);

// The answer text of a module that is not built ("Processor module Proc39
// for processor code Q is not built").
std::string MissingModuleText(const ProcessorModuleInfo& info);

}  // namespace nvx

#define NVX_REGISTER_PROCESSOR(code, fn)                   \
    static const bool nvxProcessor_##fn [[maybe_unused]] = \
        (::nvx::RegisterProcessorModule((code), &fn), true)
