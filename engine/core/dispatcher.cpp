/*
 * Finds the module and traits that belong to a processor code and runs one operation on that
 * module. kModules is a compile-time table; host files add their entry points at load time, and
 * DispatchProcessor joins the two when an operation comes. Modules take no arguments: operation
 * number, inputs and answers travel through slots, so a caller reads its results before the next
 * dispatch empties them. Traits can be read whether or not a module is registered. In a table row
 * the named traits must follow their declaration order in the header, and a trait left out is
 * false.
 */
#include "core/dispatcher.h"

#include <array>
#include <iterator>

#include "core/engine_reset.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// clang-format off
constexpr ProcessorModuleInfo kModules[] = {
    {'!', "ProcCode33", 'o', {}, {}},
    {'%', "ProcCode37", 0, {}, {}},
    {'&', "ProcCode38", '^',
     {.EndsCallAfterEachAnswer = true, .LengthFramedOnTcp = true, .EtxIsData = true,
      .CallsPadAddressDirectly = true, .ClearsDirectLineBeforeCall = true,
      .ReversesFromJournal = true},
     {.KeepsOwnSettlementRecord = true, .SettlesZeroAdjustedCount = true}},
    {'*', "ProcCode42", 'o',
     {.EndsCallAfterEachAnswer = true, .EtxIsData = true, .CallsPadAddressDirectly = true,
      .ClearsDirectLineBeforeCall = true, .WakesPadOnce = true, .SkipsPadBannerCheck = true},
     {.SettlesZeroAdjustedCount = true}},
    {'0', "Proc06", 0,
     {.EndsKeptCallAfterLastMessage = true, .SettleAnswerKeepsCall = true,
      .KeptCallWaitsForNoMore = true, .LongWaitForMoreAnswer = true,
      .CallCentreAnswerRedials = true, .StxAfterAnswerStartsNew = true,
      .StreamsJoinedCapture = true, .SettleAcksEmptyAnswer = true, .WaitsThroughSyn = true,
      .SendsWithoutParityStrip = true, .ClearsPadOnHangup = true,
      .PausesBetweenQueuedMessages = true}, {}},
    {'1', "Proc07", 0, {}, {}},
    {'2', "Proc08", 0, {}, {}},
    {'3', "Proc09", 0,
     {.SettleAcksEmptyCloseAnswer = true, .SettleSendsFirstUnlessTypeTwo = true,
      .WaitsThroughSyn = true, .SendsFirstOnKeptCall = true},
     {.MerchantLineWithoutValue = true}},
    {'4', "Proc10", 0,
     {.SettleAnswerIsWhole = true, .LongAnswerWait = true, .ReportsFailedChecks = true,
      .KeptCallReadsEotAsData = true, .AwaitsSettlementAnswerAfterAck = true,
      .SettleCloseAwaitsAnswerAfterAck = true, .SendsFirstOnKeptCall = true,
      .LeasedWhenMarked = true, .ResendsAsOffline = true},
     {.SettlesOwnDebitLetter = true}},
    {'5', "Proc11", 0,
     {.SettleSendsFirstOnKeptCall = true, .SettleLongConnectWait = true}, {}},
    {'6', "Proc12", 0, {}, {}},
    {'7', "Proc13", 0,
     {.KeptCallAnswerIsWhole = true, .SettleTakesEnqAsAck = true, .SendsFirstOnKeptCall = true,
      .SettleSendsFirstOnKeptCall = true, .SendsAtOnceAfterConnect = true},
     {.RestaurantMerchantLineWithoutValue = true}},
    {'9', "Proc15", 0,
     {.SendsFirstOnKeptCall = true, .NoRedialOfKeptCall = true},
     {.SettlesZeroAdjustedCount = true, .NumbersByNextBatch = true,
      .MerchantLineEndsWithRecordNo = true}},
    {'@', "Proc22", 0,
     {.LengthFramedOnTcp = true, .ReversesFromJournal = true},
     {.KeepsOwnSettlementRecord = true}},
    {'A', "Proc23", 0,
     {.SendsFirstOnKeptCall = true, .SettleSendsFirstOnKeptCall = true, .KeepsAnswerBytes = true},
     {.SettlesZeroAdjustedCount = true, .NumbersByNextBatch = true,
      .MerchantLineEndsWithRecordNo = true}},
    {'B', "Proc24", 0,
     {.KeptCallAnswerIsWhole = true, .SaleShortConnectWait = true},
     {.ClosesBatchWithoutExchange = true}},
    {'C', "Proc25", 0,
     {.KeptCallAnswerIsWhole = true, .SendsFirstOnKeptCall = true}, {}},
    {'D', "Proc26", 0,
     {.SettleFileEndsOnStatusLine = true},
     {.AnswerWithoutNextBatchNumber = true}},
    {'E', "Proc27", 0,
     {.SendsFirstOnKeptCall = true, .SettleSendsFirstOnKeptCall = true},
     {.SettlesZeroAdjustedCount = true, .SxCaptureSendsBlocks = true}},
    {'F', "Proc28", 0,
     {.KeptCallAnswerIsWhole = true, .StxAfterAnswerStartsNew = true, .SettleAcksEmptyAnswer = true,
      .AnswersAfterAckAndEot = true, .DropsDtrToHangUp = true},
     {.SettlesZeroAdjustedCount = true, .SxCaptureSendsBlocks = true}},
    {'G', "Proc29", 0,
     {.EndsKeptCallAfterLastMessage = true, .KeptCallAnswerUnacknowledged = true,
      .SendsFirstOnKeptCall = true},
     {.SettlesOwnDebitLetter = true}},
    {'H', "Proc30", 0,
     {.LastAnswerEndsCall = true, .SendsHeaderPrefix = true},
     {.CaptureSendsNoBlock = true}},
    {'I', "Proc31", 0,
     {.KeptCallAnswerIsWhole = true, .SettleSendsFirst = true, .SettleNakRestartsDialog = true},
     {.SettlesZeroAdjustedCount = true}},
    {'J', "Proc32", 0, {}, {}},
    {'K', "Proc33", 0,
     {.AnswerIsWhole = true}, {}},
    {'L', "Proc34", 0,
     {.KeptCallAnswerIsWhole = true, .SettleSendsFirst = true},
     {.MerchantLineWithoutValue = true}},
    {'M', "Proc35", 0,
     {.EndsKeptCallAfterLastMessage = true, .DropsRepeatedAnswers = true,
      .KeptCallAnswerUnacknowledged = true, .SettleAcksEmptyAnswer = true,
      .KeptCallReadsEotAsData = true, .SendsFirstOnKeptCall = true, .AcksToHangUp = true,
      .ZeroAmountNeedsNoCaptureRecord = true}, {}},
    {'N', "Proc36", 0,
     {.KeptCallAnswerIsWhole = true, .FlushesBeforeSale = true, .SendsFirstOnKeptCall = true}, {}},
    {'O', "Proc37", 0,
     {.SendsClosingFrame = true, .SettleAcksEmptyAnswer = true, .AckIsNotSettlementAnswer = true,
      .SendsFirstOnKeptCall = true},
     {.SettlesZeroAdjustedCount = true}},
    {'P', "Proc38", 0,
     {.EndsKeptCallAfterLastMessage = true, .AnswerIsWhole = true, .AnswerCanAskForAlternate = true,
      .StxAfterAnswerStartsNew = true, .WaitsThroughSyn = true, .AlternateAfterSecondDial = true,
      .HangsUpSilently = true, .LogsNulLedRecords = true}, {}},
    {'Q', "Proc39", 0,
     {.StarAnswerEndsCall = true, .KeptCallAnswerIsWhole = true,
      .DropsSettlementAnswerStartingTwo = true, .AnswerCanForbidRetry = true,
      .StxAfterAnswerStartsNew = true, .SettleAcksEmptyAnswer = true, .SkipsHangupWait = true,
      .DropsDtrToHangUp = true}, {}},
    {'R', "Proc40", 0, {},
     {.SettlesZeroAdjustedCount = true}},
    {'S', "Proc41", 0,
     {.KeptCallReadsEotAsData = true, .WaitsThroughSyn = true, .SendsFirstOnKeptCall = true,
      .SettleSendsFirstOnKeptCall = true}, {}},
    {'T', "Proc42", 0,
     {.EndsKeptCallAfterLastMessage = true, .KeptCallAnswerUnacknowledged = true,
      .SendsFirstOnKeptCall = true, .SettleSendsFirstOnKeptCall = true, .AcksToHangUp = true},
     {.SettlesZeroAdjustedCount = true, .MerchantLineEndsWithRecordNo = true}},
    {'U', "Proc43", 0,
     {.SaleAnswerEndsCall = true}, {}},
    {'V', "Proc44", 0,
     {.XNetAnswerEndsCall = true, .SettleAcksEmptyCloseAnswer = true,
      .SettleSendsFirstUnlessTypeTwo = true, .WaitsThroughSyn = true, .SendsFirstOnKeptCall = true,
      .SevenBitsOnXNet = true},
     {.MerchantLineWithoutValue = true}},
    {'W', "Proc45", 0,
     {.EndsKeptCallAfterLastMessage = true, .SendsFirstOnKeptCall = true,
      .CvvTagIsMixedCase = true},
     {.CaptureSendsNoBlock = true}},
    {'X', "Proc46", 0, {}, {}},
    {'Y', "Proc47", 0,
     {.SettleAnswerIsWhole = true, .SaleAnswerIsWhole = true, .SettleAwaitsAnswerAfterAck = true,
      .SendsFirstOnKeptCall = true, .SettleSendsFirstOnKeptCall = true},
     {.SettlesZeroAdjustedCount = true}},
    {'Z', "Proc48", 0, {}, {}},
    {'^', "Proc52", 0,
     {.EndsCallAfterEachAnswer = true, .NewCallForNewAddress = true, .LengthFramedOnTcp = true,
      .EtxIsData = true, .SendsAtOnceAfterCarrier = true, .CallsPadAddressDirectly = true,
      .ClearsDirectLineBeforeCall = true, .DialsSettlementEntry = true,
      .ReversesFromJournal = true},
     {.KeepsOwnSettlementRecord = true, .SettlesZeroAdjustedCount = true}},
    {'a', "Proc55", 0,
     {.NewCallForNewAddress = true, .AlternatesNumbers = true, .ConnectsWithoutDialing = true,
      .EotEndsDial = true, .DleEotClearsPad = true, .HangsUpWithDleEot = true,
      .SkipsHangupWait = true}, {}},
    {'b', "Proc56", 0,
     {.NewCallForNewAddress = true, .AlternatesNumbers = true, .ConnectsWithoutDialing = true,
      .HangsUpWithDleEot = true, .SkipsHangupWait = true}, {}},
    {'c', "Proc57", 0,
     {.EndsKeptCallAfterLastMessage = true, .SaleAnswerEndsCall = true,
      .FileExchangeEndsCall = true, .KeptCallAnswerIsWhole = true,
      .KeptCallAnswerUnacknowledgedBeforeLast = true, .SettleFileExchangeIsAcked = true,
      .SendsFirstOnKeptCall = true},
     {.SettlesZeroAdjustedCount = true, .SxCaptureSendsBlocks = true}},
    {'d', "Proc58", 0, {}, {}},
    {'e', "Proc59", 0,
     {.SendsFirstOnKeptCall = true}, {}},
    {'f', "Proc60", 0,
     {.KeptCallAnswerIsWhole = true, .SettleSendsFirst = true},
     {.MerchantLineWithoutValue = true}},
    {'g', "Proc61", 0,
     {.AnswerToSettlementIsWhole = true, .SettleAcksEmptyAnswer = true,
      .SendsFirstOnKeptCall = true},
     {.SettlesOwnDebitLetter = true}},
    {'h', "Proc62", 0,
     {.KeptCallAnswerIsWhole = true, .SettleSendsFirst = true},
     {.MerchantLineWithoutValue = true}},
    {'i', "Proc63", 0, {}, {}},
    {'j', "Proc64", 0,
     {.AcksToHangUp = true}, {}},
    {'k', "Proc65", 0,
     {.SettleKeepsCall = true, .SettleAcksEmptyAnswer = true, .SettleSendsFirstUnlessTypeTwo = true,
      .SettleCloseAwaitsAnswerAfterAck = true, .WaitsThroughSyn = true,
      .SendsFirstOnKeptCall = true},
     {.MerchantLineWithoutValue = true}},
    {'l', "Proc66", 0,
     {.SendsFirstOnKeptCall = true, .SettleSendsFirstOnKeptCall = true}, {}},
    {'m', "Proc67", 0,
     {.EndsKeptCallAfterLastMessage = true, .KeptCallAnswerUnacknowledged = true,
      .SettleAcksEmptyCloseAnswer = true, .SettleSendsFirstUnlessTypeTwo = true,
      .KeptCallReadsEotAsData = true, .SendsFirstOnKeptCall = true,
      .SettleSendsFirstOnKeptCall = true, .AcksToHangUp = true},
     {.MerchantLineWithoutValue = true}},
    {'n', "Proc68", 0,
     {.KeptCallAnswerIsWhole = true, .SettleSendsFirst = true},
     {.MerchantLineWithoutValue = true}},
    {'o', "Proc69", 0,
     {.EndsKeptCallAfterLastMessage = true, .LastAnswerEndsCall = true,
      .KeptCallAnswerUnacknowledgedBeforeLast = true, .AnswersBehindResendAck = true,
      .SendsFirstOnKeptCall = true, .SettleSendsFirstOnKeptCall = true},
     {.SettlesZeroAdjustedCount = true, .SxCaptureSendsBlocks = true}},
    {'p', "Proc70", 0,
     {.SettleSendsFirstOnKeptCall = true}, {}},
    {'q', "Proc71", 0, {}, {}},
    {'r', "Proc72", 0,
     {.EndsAfterThirdAck = true, .KeptCallAnswerIsWhole = true, .SettleAnswerOneEndsSession = true,
      .StxAfterAnswerStartsNew = true, .GivesUpAfterFourthNak = true, .AnswersAfterAckAndEot = true,
      .SettleSendsFirstOnKeptCall = true, .DropsDtrToHangUp = true},
     {.SettlesZeroAdjustedCount = true, .ClosesDebitBatchWithOwn = true,
      .CountsDebitsOfCreditBatch = true}},
    {'s', "Proc73", 0,
     {.KeptCallReadsEotAsData = true, .WaitsThroughSyn = true, .SendsFirstOnKeptCall = true,
      .SettleSendsFirstOnKeptCall = true}, {}},
    {'t', "Proc74", 0,
     {.EndsKeptCallAfterLastMessage = true, .KeptCallAnswerUnacknowledged = true,
      .AcksToHangUp = true, .ClosesFromHostThread = true, .SendsThroughCardServer = true},
     {.SettlesZeroAdjustedCount = true}},
    {'u', "Proc75", 0,
     {.X25AnswerEndsCall = true, .SettleAnswerIsWhole = true, .KeptCallAnswerIsWhole = true,
      .PausesBeforeX25Send = true, .KeepsInputBeforeSend = true, .SettleSendsFirstOnKeptCall = true,
      .AdjustsByFleetRules = true},
     {.SettlesOwnDebitLetter = true}},
    {'v', "Proc76", 0,
     {.XNetAnswerEndsCall = true, .KeptCallEndsOnStrayCharacter = true, .LogsCallReuse = true,
      .EnqEndsLastAnswer = true, .SettleAcksEmptyCloseAnswer = true,
      .SettleSendsFirstUnlessTypeTwo = true, .KeepsInputBeforePurchaseCardSend = true,
      .SendsFirstOnKeptCall = true, .SevenBitsOnXNet = true, .FullCloseAfterLateAnswer = true},
     {.MerchantLineWithoutValue = true}},
    {'w', "Proc77", 0, {}, {}},
    {'x', "Proc78", 0,
     {.KeptCallAnswerIsWhole = true, .SendsAtOnceAfterConnect = true}, {}},
    {'y', "Proc79", 0,
     {.AnswerToSettlementIsWhole = true, .KeptCallAnswerIsWhole = true,
      .SettleSendsFirstOnKeptCall = true},
     {.SettlesOwnDebitLetter = true, .SettlesZeroAdjustedCount = true}},
    {'z', "Proc80", 0,
     {.NewCallForNewAddress = true, .LengthFramedOnTcp = true, .DialsSettlementEntry = true},
     {.SettlesZeroAdjustedCount = true}},
};
// clang-format on

// Codes a merchant's definition may name whose host has no module, but whose
// line the session still knows when it speaks for them.
struct LinkOnlyCode {
    // The module table is searched before this one, so an entry here for a code that also has a
    // module row would not be reached.
    int32_t code;
    // Only line behaviour is held: for these codes SettlementTraitsOf returns the all-false set,
    // and DispatchProcessor finds no row, runs nothing and leaves the result slots empty.
    LinkTraits link;
};
constexpr LinkOnlyCode kLinkOnlyCodes[] = {
    {'+', {.EtxIsData = true}},
    {'8', {.SaleAnswerEndsCall = true}},
};
// The lookups hand out references, so the all-false defaults are objects that last as long as the
// program and not temporaries.
constexpr LinkTraits kNoTraits{};
constexpr SettlementTraits kNoSettlementTraits{};
constexpr int32_t kModuleCount = static_cast<int32_t>(std::size(kModules));

// DispatchProcessor empties the slots from the first to the last of these, both included; a result
// slot outside the range would carry its value over from one operation to the next.
constexpr int32_t kFirstResultSlot = ResultText;
constexpr int32_t kLastResultSlot = ApprovalList;
constexpr int32_t kOperationTextBase = 900;

// Entries registered by the host families, by character code. Registration
// happens while the library loads and is not undone by the engine reset.
std::array<ProcessorModule, 256>& Registered() {
    // Starts out zeroed, so a code that no host file registered reads as nullptr. Being local to
    // the function, the array is there for the first registration whichever file's static
    // initialiser runs first.
    static std::array<ProcessorModule, 256> entries{};
    return entries;
}

struct DispatcherState {
    // Set while an operation is being run. DispatchProcessor reads it before setting it, to
    // recognise a call made from inside a module.
    bool reentered = false;
    void reset() { reentered = false; }
};

DispatcherState& State() {
    static DispatcherState state;
    return state;
}

void ResetDispatcher() { State().reset(); }
// Hooks the flag into the engine reset, so that a reset leaves no operation marked as running.
NVX_REGISTER_RESET(ResetDispatcher);

// The mask keeps the index inside the 256 entries for any int32_t, negative ones included. It
// would also fold 337 onto 81, the code "Q", so a code from a caller must first pass
// FindProcessorModule, which compares the whole number.
size_t CodeIndex(int32_t code) { return static_cast<size_t>(code) & 0xFF; }

}  // namespace

// Searches the rows in turn for the exact code and stops at the first match, so a second row for
// the same code would have no effect. The pointer refers to the constant table and stays valid for
// the life of the program.
const ProcessorModuleInfo* FindProcessorModule(int32_t code) {
    for (const ProcessorModuleInfo& m : kModules)
        if (m.code == code) return &m;
    return nullptr;
}

// The pointer carries no length and no end marker closes the table, so a walk over it needs
// ProcessorModuleCount as its limit.
const ProcessorModuleInfo* ProcessorModuleTable() { return kModules; }
int32_t ProcessorModuleCount() { return kModuleCount; }

// The traits come from the code's own row even when that row forwards: "!" runs the module of "o"
// but takes over none of its traits, while "*" forwards there too and lists its own. A new
// forwarding row therefore needs its traits written out.
const LinkTraits& LinkTraitsOf(int32_t code) {
    if (const ProcessorModuleInfo* info = FindProcessorModule(code)) return info->link;
    for (const LinkOnlyCode& c : kLinkOnlyCodes)
        if (c.code == code) return c.link;
    return kNoTraits;
}

// An unknown code gets the all-false set, which stands for the settlement treatment that hosts
// share. Forwarding is not followed here either: "&" and "^" each state KeepsOwnSettlementRecord
// in their own row.
const SettlementTraits& SettlementTraitsOf(int32_t code) {
    if (const ProcessorModuleInfo* info = FindProcessorModule(code)) return info->settlement;
    return kNoSettlementTraits;
}

// Can run during the static initialisation of host files, because kModules is constexpr and so
// complete before any such initialiser starts. The last registration for a code wins. Registering
// the returned pointer again restores the former state; registering nullptr takes the entry out,
// after which the code forwards or is refused.
ProcessorModule RegisterProcessorModule(int32_t code, ProcessorModule entry) {
    // A code without a row and a first registration both return nullptr, so the result does not
    // tell a refused code from a new one.
    if (!FindProcessorModule(code)) return nullptr;
    ProcessorModule old = Registered()[CodeIndex(code)];
    Registered()[CodeIndex(code)] = entry;
    return old;
}

ProcessorModule ResolveProcessorModule(int32_t code) {
    const ProcessorModuleInfo* info = FindProcessorModule(code);
    if (!info) return nullptr;
    // An entry registered for the code itself comes before forwarding, so registering one for "!"
    // detaches it from "o".
    if (ProcessorModule own = Registered()[CodeIndex(code)]) return own;
    // Forwarding goes one step: the target's registration is read directly and the target's own
    // forwardTo is not followed. With nothing registered for "&" or "^", a call for "&" gets
    // nullptr here and is refused by DispatchProcessor.
    if (info->forwardTo != 0) return Registered()[CodeIndex(info->forwardTo)];
    return nullptr;
}

// Decides which of two code slots DispatchProcessor reads. An operation not listed here goes to
// the module of ProcessorCode, so a new settlement operation must be added to reach the settlement
// processor.
bool IsSettlementOperation(int32_t op) {
    return op == ModuleOp::SettlementStart || op == ModuleOp::SettlementRecord ||
           op == ModuleOp::SettlementBlockEnd || op == ModuleOp::SettlementTotals;
}

// Rows named Proc carry the code's character value less 42: "Q" is 81 and gives Proc39. The
// ProcCode names carry the value itself, so ProcCode42 ("*") and Proc42 ("T", 84) are different
// rows.
std::string MissingModuleText(const ProcessorModuleInfo& info) {
    return std::string("Processor module ") + info.name + " for processor code " +
           std::string(1, static_cast<char>(info.code)) + " is not built";
}

void DispatchProcessor(int32_t op) {
    // The results are emptied before anything else happens, so a module that leaves a result
    // alone, or a code with no row, cannot show the answer of the previous operation.
    for (int32_t s = kFirstResultSlot; s <= kLastResultSlot; ++s) ProcStore(std::string(), s);
    int32_t code = ProcFetchNum(IsSettlementOperation(op) ? SettleProcessorCode : ProcessorCode);

    DispatcherState& st = State();
    // The number closing the line is 1 for a call made while another is running and 0 otherwise,
    // so the line has to be built before the flag is set below.
    if (LogLineWanted())
        WriteLog("Processor:" + HexText(code) + " " + MessageText(kOperationTextBase + op) +
                 NumToText(st.reentered ? 1 : 0));
    // Nesting is logged but not stopped. The nested call has by now emptied the results and goes
    // on to overwrite OpCode, so a module that dispatches again must first have read what it still
    // needs from them.
    if (st.reentered) WriteLog("recursive!");

    // Cleared on the way out even when a fatal error unwinds the call, and
    // also after a nested call, so the outer call goes on with it clear.
    struct ClearOnExit {
        DispatcherState& s;
        ~ClearOnExit() { s.reentered = false; }
    } clear{st};
    // Set only once the guard exists and the old value has been logged; set any earlier, each call
    // would report itself as recursive.
    st.reentered = true;
    // The module gets no argument and learns from this slot which operation to run, so the store
    // must come before the module is called.
    ProcStoreNum(op, OpCode);
    // There are three outcomes: a code without a row does nothing beyond the emptied results, a
    // row whose entry resolves runs it, and a row whose entry does not resolve is answered with
    // "N" and a text.
    if (const ProcessorModuleInfo* info = FindProcessorModule(code)) {
        if (ProcessorModule module = ResolveProcessorModule(code)) {
            module();
        } else {
            // Nothing may look approved when the processor's module is not
            // part of this build: the operation is answered with a refusal
            // that names what is missing.
            std::string text = MissingModuleText(*info);
            WriteLog(text);
            ProcStore("N", AnswerFlag);
            ProcStore(text, AnswerText);
        }
    }
}

}  // namespace nvx
