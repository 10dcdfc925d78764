// Program "C" of the next-program loop: the host session's parameters set
// (with the processor module's say), the message framed (STX, header,
// status letter, record, ETX, LRC), logged and traced with the verification
// value masked, sent through the session driver (or the card server, or an
// outside communications program) and the reply left in slot 27 for the
// host exchange. In demonstration and training modes nothing goes out: the
// reply is made up.
#include "batch/batch.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/char_mode.h"
#include "core/clock_services.h"
#include "core/console_entry.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/text_services.h"
#include "setup/setup.h"
#include "txn/file_host_exchange.h"

namespace nvx {

namespace {

// Works as a small state machine: Run reads the request from the slots, picks the first step and
// loops through Parameters, Send, Receive and ReceiveReply until a step answers End. The
// PassedParms record carries the data both ways: Parameters and Send fill it, the session driver
// works on it, and Receive takes the reply out of its OutMessage. Each call has a fresh SendRun;
// what must outlive it (port state, the masked and clear message pair, the unanswered mark) sits
// in ProgramCState. After an answer the processor module may ask for another send or for a whole
// new pass.
constexpr int32_t kMaxMerchant = 11;
constexpr int32_t kDialTimeoutCap = 23;
constexpr int32_t kQueuedRoute = 172;
constexpr int32_t MsgSimulationStart = 102;
constexpr int32_t MsgNoReplyText = 104;
constexpr int32_t MsgCancelled = 106;
constexpr int32_t MsgConnected = 109;
constexpr int32_t MsgDialing = 114;
constexpr int32_t kSimulatedWaitTicks = 60;
constexpr int32_t kHeldLineWaitTicks = 18;
// Texts of up to this many characters, such as the single blank of a close request, stay out of
// the host log.
constexpr int32_t kNoReplyLoggedLength = 2;
inline constexpr const char* kFixedHeaderPrefix = ".E00001.";

// What one run leaves for the next. The port fields are refreshed by Receive except after direct
// sends; the message pair is replaced when another message is masked and dropped by
// ForgetMaskedMessage or the engine reset.
struct ProgramCState {
    int32_t lastPortOpen = 0;
    int32_t lastConnected = 0;
    // The last message whose verification value was masked for the trace,
    // as traced and as sent: a later send of the traced text carries the
    // real value again, never the stars.
    std::string maskedMessage;
    std::string clearMessage;
    bool lastUnanswered = false;
    void reset() { *this = ProgramCState(); }
};

ProgramCState& State() {
    static ProgramCState state;
    return state;
}

void ResetProgramC() { State().reset(); }
NVX_REGISTER_RESET(ResetProgramC);

bool DirectMode(int32_t exitCode) {
    return exitCode == LinkRequest::DirectFramed || exitCode == LinkRequest::DirectUnframed;
}
// Mode 0 is live; any other value takes the simulated path in Receive.
bool LiveMode() { return ProcFetchNum(OperatingMode) == 0; }

// The masking rule "position:length" of slot 421 applied to a copy of the
// message: "***" or "****" from the position; any other length masks
// nothing. The message keeps its length.
std::string MaskedCopy(const std::string& message, const std::string& rule) {
    const int32_t colon = FindText(rule, ":");
    if (rule.empty() || colon == 0) return message;
    // Positions count from 1. With the rule "58:3" the colon is found at 3, so the position is 58
    // and the count 3: characters 58 to 60 become stars. Only the last character of the rule gives
    // the count, so it is compared as text, not converted.
    const int32_t position = TextToNum(LeftText(rule, colon - 1));
    const std::string last = RightText(rule, 1);
    const int32_t count = last == "3" ? 3 : (last == "4" ? 4 : 0);
    if (count == 0 || position < 1) return message;
    std::string held = message;
    SetMidText(held, position, count, std::string(static_cast<size_t>(count), '*'));
    return held;
}

// A record that holds a masked message again holds the real one.
std::string WithClearValue(const std::string& record) {
    const ProgramCState& st = State();
    if (st.maskedMessage.empty() || st.maskedMessage == st.clearMessage) return record;
    // The whole masked message is looked for, not just the stars, so a different message that
    // happens to hold stars is left as it is. Both texts have the same length, so whatever
    // surrounds the message in the record does not move.
    const size_t at = record.find(st.maskedMessage);
    if (at == std::string::npos) return record;
    std::string clear = record;
    clear.replace(at, st.maskedMessage.size(), st.clearMessage);
    return clear;
}

// Chooses the column of the setup tables for phone, address and speed. Settlement wins over the
// request: with settle at -1 the result is 1 even for AwaitCall, which otherwise gives 2.
int32_t SessionType(int32_t exitCode, int32_t settle) {
    if (settle != 0) return 1;
    if (exitCode == LinkRequest::None || exitCode == LinkRequest::AckedBlock ||
        exitCode == LinkRequest::AwaitCall)
        return 2;
    return 0;
}

// Puts the defaults into the option slots before the processor module is asked for its link
// parameters. The module then changes only what it needs, and nothing set for an earlier message
// carries over. Must run before that dispatch, and TakeSessionOptions after it.
void PresetSessionOptions() {
    struct Preset {
        int32_t slot;
        int32_t value;
    };
    const Preset presets[] = {{SessionKeepOpenTicks, ProcFetchNum(HostTimeout)},
                              {SessionNakLimit, 3},
                              {SessionReusedLineWait, -1},
                              {SessionEotEndsAnswer, 0},
                              {SessionAckOnSyn, -1},
                              {SessionEndDecision, -1},
                              {SessionStxIsNewAnswer, 0},
                              {SessionSilenceAcks, 0},
                              {SessionParityStrip, 0},
                              {SessionCheckAfterAck, -1},
                              {SessionExpectReply, 2},
                              {SessionWakeMode, 1},
                              {SessionAckStyle, 1},
                              {SessionHoldCheck, 0},
                              {SessionRedialLimit, -1}};
    for (const Preset& p : presets) ProcStoreNum(p.value, p.slot);
}

void TakeSessionOptions(PassedParmsRecord& pp) {
    pp.KeepOpenTicks = ProcFetchNum(SessionKeepOpenTicks);
    pp.NakLimit = ProcFetchNum(SessionNakLimit);
    // Slot and field differ in name here: the reused-line wait is handed on as AckIfAnswered.
    pp.AckIfAnswered = ProcFetchNum(SessionReusedLineWait);
    pp.EotEndsAnswer = ProcFetchNum(SessionEotEndsAnswer);
    pp.AckOnSyn = ProcFetchNum(SessionAckOnSyn);
    pp.EndDecision = ProcFetchNum(SessionEndDecision);
    pp.StxIsNewAnswer = ProcFetchNum(SessionStxIsNewAnswer);
    pp.SilenceAcks = ProcFetchNum(SessionSilenceAcks);
    pp.ParityStrip = ProcFetchNum(SessionParityStrip);
    pp.CheckAfterAck = ProcFetchNum(SessionCheckAfterAck);
    pp.ExpectReply = ProcFetchNum(SessionExpectReply);
    pp.WakeMode = ProcFetchNum(SessionWakeMode);
    pp.AckStyle = ProcFetchNum(SessionAckStyle);
    pp.HoldCheck = ProcFetchNum(SessionHoldCheck);
    pp.RedialLimit = ProcFetchNum(SessionRedialLimit);
}

// One run of the send program: its steps (the link parameters, the send,
// the reply taken and handed to the module) and the state they share.
class SendRun {
  public:
    void Run();

  private:
    enum class Go { End, Parameters, Send, Receive, ReceiveReply };
    Go Parameters();
    Go Send();
    Go Receive();
    Go ReceiveReply();

    int32_t exitCode = 0;
    int32_t option = 0;
    std::string rest;
    int32_t queued = 0;
    int32_t settle = 0;
    int32_t merchant = 0;
    int32_t console = 0;
    std::string message;
    std::string held;
    std::string reply;
    std::string status;
    bool sessionRan = false;
};

// Prepares the link and the message. The order matters: the tables first, then the option
// defaults, then the module's say on the link, then its say on the framing. Both dispatches answer
// in ResultText, so each answer is read before the next dispatch.
SendRun::Go SendRun::Parameters() {
    PassedParmsRecord& pp = PassedParms();
    // Send copies this -1 into Auxiliary and Receive writes Auxiliary back. If no session changes
    // it, ReceiveReply sees a negative outcome and does not put the no-reply text in place of an
    // empty reply.
    ProcStoreNum(-1, LinkOutcome);
    reply.clear();
    // A merchant index past the table falls back to entry 0: 11 stays 11, 12 becomes 0. A
    // settlement may then replace it with its own entry, for processors that dial one.
    int32_t m = merchant > kMaxMerchant ? 0 : merchant;
    if (settle != 0 && LinkTraitsOf(ProcFetchNum(ProcessorCode)).DialsSettlementEntry)
        m = ProcFetchNum(SettleEntry);
    const int32_t type = SessionType(exitCode, settle);
    for (int32_t i = 0; i < 2; ++i) {
        pp.Phone[i] = SetupTextTableB(m, type, i);
        pp.NetAddr[i] = SetupTextTableA(m, type, i);
        pp.Baud[i] = SmallIntTable(m, type, i);
    }
    if (DirectMode(exitCode)) {
        // A direct link uses one fixed speed for both tries and its own port text; only the first
        // hardware text is replaced, the other three keep what they held.
        pp.Baud[0] = pp.Baud[1] = SmallIntTable(0, 2, 0);
        pp.PassedPort = ProcFetchNum(FurtherPortIndex);
        pp.HardwareText[0] = ProcFetch(FurtherPort);
    } else {
        const int32_t ports[] = {HostPort1, HostPort2, HostPort3, HostPort4};
        for (int32_t i = 0; i < 4; ++i) pp.HardwareText[i] = ProcFetch(ports[i]);
        // Receive stores the port the session ended on in this slot, so the next message starts
        // from the same port.
        pp.PassedPort = ProcFetchNum(LastPassedPort);
    }
    PresetSessionOptions();
    DispatchProcessor(ModuleOp::LinkParameters);
    const std::string parity = ProcFetch(ResultText);
    pp.Parity = parity.empty() ? "E" : parity;
    TakeSessionOptions(pp);
    // Member and slot are both set, because Receive writes the member back into the slot; with the
    // slot alone changed, the console mode would be lost there.
    if (console == 0 && ProcFetchNum(HourlyRequestFlag) == -1) {
        console = -1;
        ProcStoreNum(-1, ConsoleMode);
    }
    int32_t dial = ProcFetchNum(DialTimeout);
    // Zero means not set yet. The value is worked out once and stored: 10 and 3 give 17, while 15
    // and 8 would give 27 and are capped at 23.
    if (dial == 0) {
        dial = ProcFetchNum(ShownFieldLimit) + ProcFetchNum(ScreenRow) + 4;
        if (dial > kDialTimeoutCap) dial = kDialTimeoutCap;
        ProcStoreNum(dial, DialTimeout);
    }
    if (exitCode == LinkRequest::CloseOnly) return Go::Send;
    // Must stand before the framing dispatch to be in place for the module; a framed message sets
    // the slot back to 0 further down.
    if (ProcFetchNum(PaymentType) == Payment::Debit) ProcStoreNum(-1, CardParseResult);
    if (exitCode == LinkRequest::SendAsIsWithParameters) {
        message = WithClearValue(ProcFetch(HostRecord));
        return Go::Send;
    }
    DispatchProcessor(ModuleOp::FramingChoice);
    status = ProcFetch(ResultText);
    const std::string record = WithClearValue(ProcFetch(HostRecord));
    std::string header = ProcFetch(MessageHeader);
    if (LinkTraitsOf(ProcFetchNum(ProcessorCode)).SendsHeaderPrefix)
        header = kFixedHeaderPrefix + header;
    // An answer starting with "~" means the module sends nothing now: the text after the tilde
    // goes ahead of the waiting program text, which Run stores, and the run ends.
    if (LeftText(status, 1) == "~") {
        rest = MidTextFrom(status, 2) + rest;
        return Go::End;
    }
    // An empty record is never framed, so a request without data does not go out as a bare header.
    const bool framed = status != "-0" && exitCode != LinkRequest::DirectUnframed &&
                        exitCode != LinkRequest::UnframedLine &&
                        exitCode != LinkRequest::FileTransfer && !record.empty() &&
                        exitCode != LinkRequest::None && exitCode != LinkRequest::AckedBlock;
    if (framed) {
        // The module's answer decides what precedes the record: "-1" keeps the header without a
        // status letter, "-2" drops both, an empty answer takes the standard letter, and any other
        // text is sent as the status itself. "-1" is tested first, so it keeps the header on a
        // direct link too.
        if (status == "-1") {
            status.clear();
        } else if (status == "-2" || DirectMode(exitCode)) {
            status.clear();
            header.clear();
        } else if (status.empty()) {
            status = StatusLetter();
        }
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, Track1Present);
        ProcStoreNum(0, Track2Present);
        ProcStoreNum(0, TrackExtraPresent);
        // The check character is computed over header, status, record and ETX but not STX. That is
        // why the body is built on its own before STX is put in front; adding anything to the
        // message later would make the LRC wrong.
        const std::string body = header + status + record + std::string(1, kEtx);
        message = std::string(1, kStx) + body + std::string(1, static_cast<char>(TextLrc(body)));
    } else {
        message = record;
    }
    return Go::Send;
}

// Completes the passed record, makes the masked copy for the logs and picks the way out. It can
// run again for the same message when the module asks for a repeat, so it works from the members
// and leaves the message itself unchanged.
SendRun::Go SendRun::Send() {
    PassedParmsRecord& pp = PassedParms();
    ProgramCState& st = State();
    pp.Bank = ProcFetchNum(ProcessorCode);
    pp.SettleBank = ProcFetchNum(SettleProcessorCode);
    pp.Settle = settle;
    const int32_t closeMode = ProcFetchNum(HostCloseMode);
    // Close modes 1 and 2 ask for the line to stay open, but only while OfflineMode is 0.
    // Otherwise the flags come from their slots, and close mode -1 forces KeepLineOpen to 0.
    if ((closeMode != 1 && closeMode != 2) || ProcFetchNum(OfflineMode) != 0) {
        pp.LastOnLine = ProcFetchNum(LastOnLineFlag);
        pp.KeepLineOpen = closeMode == -1 ? 0 : ProcFetchNum(OfflineMode);
    } else {
        pp.LastOnLine = 0;
        pp.KeepLineOpen = -1;
    }
    int32_t join = ProcFetchNum(CaptureJoinFlag);
    // The join flag becomes 1 only when the last session left its port connected and requests are
    // still queued; otherwise the slot's own value is passed on.
    if (join != 0 && st.lastConnected != 0 && queued > 0) join = 1;
    pp.CaptureJoin = join;
    pp.Auxiliary = ProcFetchNum(LinkOutcome);
    pp.OutMessage = message;
    pp.OutLength = TextLength(message);
    pp.ComReq = exitCode;
    pp.ReplyMode = ProcFetchNum(SessionReplyMode);
    const std::string dialCommand = ProcFetch(ModemCommand);
    // With an empty slot the record keeps the dial command it already had.
    if (!dialCommand.empty()) pp.DialCommand = dialCommand;
    pp.TimeoutTicks = ProcFetchNum(HostTimeout);
    held = message;
    if (exitCode != LinkRequest::Probe) {
        // The rule is cleared at the end of this step, so on a repeat this returns the message
        // unmasked. The remembered pair then supplies the stars for the trace.
        held = MaskedCopy(message, ProcFetch(CVV2Value));
        if (held != message) {
            st.maskedMessage = held;
            st.clearMessage = message;
        } else if (!st.clearMessage.empty() && message == st.clearMessage) {
            // The same message again (the module asked for it once more):
            // its trace keeps the stars.
            held = st.maskedMessage;
        }
        TraceToLog("SEND MESSAGE:", held + NumToText(TextLength(held)));
        if (TextLength(held) > kNoReplyLoggedLength) WriteHostLog(held, 0);
    }
    SetSessionHostMessage(message, held);

    // Outside live mode, direct sends and waiting for a call still use the real link; other
    // requests skip to Receive, which makes up the answer.
    if (LiveMode() || DirectMode(exitCode) || exitCode == LinkRequest::AwaitCall) {
        const LinkTraits& host = LinkTraitsOf(ProcFetchNum(ProcessorCode));
        // An address starting with "^" names a file exchange instead of a line. ResponseText
        // carries the message in and the reply out. Receive is skipped because OutMessage still
        // holds the message sent, and the mask rule is cleared here because the common clearing
        // below is not reached.
        if (LeftText(pp.NetAddr[0], 1) == "^") {
            ProcStore(message, ResponseText);
            int32_t raw = kFileExchangeRaw, fileStatus = 0;
            FileHostExchange(raw, fileStatus);
            reply = ProcFetch(ResponseText);
            ProcStore(std::string(), CVV2Value);
            return Go::ReceiveReply;
        }
        if (exitCode != LinkRequest::SendAsIs && ProcFetchNum(QueuedSendRoute) == kQueuedRoute &&
            ProcFetchNum(HourlyRequestFlag) == 4) {
            SaveRestoreScreen(4);
            rest = "Q CR" + rest;
            return Go::End;
        }
        // The one-character message of a close request is not delayed.
        if (host.PausesBetweenQueuedMessages && TextLength(message) > 1 && queued > 0)
            SleepTicks(3);
        bool useSession = true;
        if (host.SendsThroughCardServer) {
            // With the server working, neither authorizing nor settling means no session runs. In
            // mode "F" a successful send replaces the session and a failed one falls back to it,
            // unless a settlement is pending: then the run ends and "S " replaces the waiting
            // program text. A failed server or another mode goes through the session.
            if (!CardServerFailed() && (CardServerAuth() || CardServerSettle())) {
                if (CardServerMode() == "F") {
                    if (CardServerSend() == 1) {
                        useSession = false;
                    } else {
                        SetCardServerAnswered(false);
                        if (CardServerSettlePending()) {
                            ClearCardServerSettlePending();
                            rest = "S ";
                            ProcStore(std::string(), CVV2Value);
                            return Go::End;
                        }
                    }
                }
            } else if (!CardServerFailed()) {
                useSession = false;
            }
        }
        if (useSession) {
            int32_t mode = 0, poll = 0;
            SessionDriver(mode, poll);
            sessionRan = true;
        }
    }
    // The rule belongs to the message just handled, sent or not.
    ProcStore(std::string(), CVV2Value);
    return Go::Receive;
}

// Takes the reply out of the passed record and stores what the session left behind. With option
// 'R' it is the first step of the run, so the message is empty and the echo test cannot match.
SendRun::Go SendRun::Receive() {
    PassedParmsRecord& pp = PassedParms();
    ProgramCState& st = State();
    reply = LeftText(pp.OutMessage, pp.OutLength);
    ProcStoreNum(console, ConsoleMode);
    // Closing a session brings no reply to handle; only the console mode is put back first.
    if (exitCode == LinkRequest::CloseSession) return Go::End;
    if (LiveMode() && !reply.empty() && reply == message) {
        // The line echoed the message: that is no answer.
        if (ProcFetchNum(DebugMode) == 17) {
            TrainingResponse(reply);
        } else {
            reply.clear();
            ProcStoreNum(0, LinkOutcome);
        }
    } else {
        ProcStoreNum(pp.Auxiliary, LinkOutcome);
    }
    // The driver may have changed the request code in the record. Stored before the simulated
    // part, so that a cancel there can still overwrite it with GivenUp.
    ProcStoreNum(pp.ComReq, LinkExitCode);
    // Direct sends use a further port, so they leave the remembered host port alone; lastPortOpen
    // decides later whether option 'E' has anything to close.
    if (!DirectMode(exitCode)) {
        const PortMemory& port = SessionPort(pp.PassedPort);
        st.lastConnected = port.Connected;
        st.lastPortOpen = port.PortOpen;
        ProcStoreNum(port.Connected, PortConnectedReport);
        ProcStoreNum(pp.PassedPort, LastPassedPort);
    }
    // A message that went out and drew no answer at all may have been taken
    // by the host.
    st.lastUnanswered = sessionRan && reply.empty() && LastSessionSentMessage();
    // From here on the exchange is simulated, for the requests that Send kept from the link.
    if (!LiveMode() && !DirectMode(exitCode) && exitCode != LinkRequest::AwaitCall &&
        exitCode != LinkRequest::Probe) {
        const bool held = exitCode == LinkRequest::FileTransfer ||
                          (ProcFetchNum(OfflineMode) != 0 && ProcFetchNum(LastOnLineFlag) == 0);
        if (!(ProcFetchNum(QueuedSendRoute) == kQueuedRoute &&
              ProcFetchNum(HourlyRequestFlag) == 3) &&
            (settle == -1 || settle == 0) && console != 0) {
            // A line that counts as already up shows no dialing text, just the connected one; when
            // it is held the wait is 18 ticks instead of 60.
            const bool shortShow = ProcFetchNum(OfflineMode) != 0 || held;
            const int32_t texts[] = {MsgDialing, MsgConnected};
            for (int32_t t : texts) {
                if (shortShow && t == MsgDialing) continue;
                ShowStatusMessage(t, 0, 0, 0);
                int32_t limit = held ? kHeldLineWaitTicks : kSimulatedWaitTicks;
                std::string key;
                WaitKeyOrTimeout(limit, key, 1);
                // Escape ends the run before ReceiveReply, so the cancel text is stored as the
                // answer here, and the module is not asked for a follow-up.
                if (key == std::string(1, static_cast<char>(kEscKey))) {
                    ProcStore(MessageText(MsgCancelled), ResponseText);
                    ProcStoreNum(0, LinkOutcome);
                    ProcStoreNum(LinkRequest::GivenUp, LinkExitCode);
                    if (ProcFetchNum(ShownFieldLimit) == 0) RestoreSlot224();
                    return Go::End;
                }
            }
        }
        // A simulated settlement gets an empty reply. After a pass through Parameters the outcome
        // is still -1, so ReceiveReply lets it stand.
        if (settle == -1 || settle == 1) {
            reply.clear();
        } else if (ProcFetchNum(DebugMode) == 13) {
            reply = MessageText(MsgNoReplyText);
        } else {
            reply.clear();
            TrainingResponse(reply);
        }
    }
    return Go::ReceiveReply;
}

// Settles the final answer, stores it and lets the module decide how the run goes on.
SendRun::Go SendRun::ReceiveReply() {
    const int32_t outcome = ProcFetchNum(LinkOutcome);
    if (outcome < 0 || !reply.empty() || CardServerAnswered()) {
        if (TextLength(reply) > kNoReplyLoggedLength) WriteHostLog(reply, 0);
    } else {
        reply = MessageText(MsgNoReplyText);
        // A positive outcome adds its reason from the message table: outcome 6 appends message 106
        // after the no-reply text.
        if (outcome > 0) reply += " " + MessageText(100 + outcome);
        ProcStoreNum(-1, LinkOutcome);
    }
    if (exitCode != LinkRequest::Probe) {
        ProcStore(reply, ResponseText);
        // The starred copy goes back into the record slot, not the message sent. A later step that
        // reads the slot must pass it through WithClearValue, or the stars would be sent to the
        // host.
        ProcStore(held, HostRecord);
    }
    DispatchProcessor(ModuleOp::FollowUpAfterAnswer);
    const std::string after = ProcFetch(ResultText);
    // "~" sends the same message again with the parameters already set; "1" starts over with
    // Parameters, which reads the record and asks the module anew.
    if (LeftText(after, 1) == "~") return Go::Send;
    if (after == "1") return Go::Parameters;
    return Go::End;
}

// Reads the request slots once, so a module that changes them during the loop does not change the
// request this run is handling. The option letter picks the first step.
void SendRun::Run() {
    exitCode = ProcFetchNum(LinkExitCode);
    option = ProcFetchNum(ProgramOption);
    rest = ProcFetch(PGMS);
    queued = ProcFetchNum(QueuedRequestCount);
    settle = ProcFetchNum(SettleFlag);
    merchant = ProcFetchNum(MerchantIndex);
    console = ProcFetchNum(ConsoleMode);
    State().lastUnanswered = false;

    Go go = Go::Parameters;
    switch (option) {
        case 'E':
            if (LiveMode() && State().lastPortOpen != 0 &&
                !(ProcFetchNum(QueuedSendRoute) == kQueuedRoute &&
                  ProcFetchNum(HourlyRequestFlag) == 4)) {
                // Parameters is skipped on this path, so the port to close has to be set here.
                PassedParms().PassedPort = ProcFetchNum(LastPassedPort);
                exitCode = LinkRequest::CloseSession;
                message = " ";
                go = Go::Send;
            } else {
                go = Go::End;
            }
            break;
        case 'P':
            exitCode = LinkRequest::Probe;
            break;
        case 'S':
            if (!LiveMode()) {
                ShowStatusMessage(MsgSimulationStart, 0, 0, 0);
                go = Go::End;
            } else {
                // Unlike 'E', this close passes through Parameters first, which goes on to Send
                // before any framing.
                exitCode = LinkRequest::CloseOnly;
                message = " ";
            }
            break;
        case 'R':
            go = Go::Receive;
            break;
        default:
            // Sent without Parameters: the link settings are those still in the passed record from
            // before.
            if (exitCode == LinkRequest::SendAsIs) {
                message = WithClearValue(ProcFetch(HostRecord));
                go = Go::Send;
            }
            break;
    }
    while (go != Go::End) {
        switch (go) {
            case Go::Parameters:
                go = Parameters();
                break;
            case Go::Send:
                go = Send();
                break;
            case Go::Receive:
                go = Receive();
                break;
            case Go::ReceiveReply:
                go = ReceiveReply();
                break;
            case Go::End:
                break;
        }
    }
    // Every way out of the loop ends here. The steps change the member and not the slot, so a step
    // that wants another program to follow must put it into rest.
    ProcStore(rest, PGMS);
}

}  // namespace

void SendHostMessage() {
    SendRun run;
    run.Run();
}

bool LastSessionLeftMessageUnanswered() { return State().lastUnanswered; }
void ForgetLastSessionOutcome() { State().lastUnanswered = false; }
// Drops both copies together. Until this call, a reset or another masked message, the clear one
// stays in memory; afterwards a record holding the stars can no longer be turned back.
void ForgetMaskedMessage() {
    State().maskedMessage.clear();
    State().clearMessage.clear();
}

NVX_REGISTER_LOOP_PROGRAM(SendHost, SendHostMessage);

}  // namespace nvx
