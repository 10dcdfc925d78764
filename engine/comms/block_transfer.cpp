// Sending the message and the line protocol around it: control characters,
// an answer block framed by STX and ETX with its check character, NAKs and
// resends with their limits, poll and select on network links, and the
// YMODEM blocks of a file receive. One event per call.
#include <optional>

#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "comms/link_log.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr size_t kLongestBlock = 1030;
// How long the line is watched for a further answer once one has come.
constexpr int32_t kAnswerAfterAckTicks = 76;

void SendChar(char c) {
    std::string t(1, c);
    ComSendText(t);
}

// The reply wait of the processors without a fixed one. A module that sets
// the keep-open limit to 0 asks for the line to be dropped once this
// exchange is over, not for its reply to go unheard: the reply is then
// awaited for the session's answer time-out. Only the reply flag says that
// no answer comes.
int32_t ReplyWaitTicks(const PassedParmsRecord& pp) {
    return pp.KeepOpenTicks > 0 ? pp.KeepOpenTicks : pp.TimeoutTicks;
}

int32_t AnswerTimeoutAfterSend() {
    SessionState& s = Session();
    if (s.parms.ComReq == LinkRequest::DirectUnframed || s.NoRedial != 0) return 54;
    if (s.parms.ComReq == LinkRequest::Resend || HostLink(s.parms).LongAnswerWait) return 800;
    return ReplyWaitTicks(s.parms);
}

// A record of a file's sender: a framed block (SOH or STX and its number)
// or the EOT that ends the file.
bool FileSendersRecord(const std::string& text) {
    return text == std::string(1, kEot) ||
           (text.size() > 5 && (text[0] == kSoh || text[0] == kStx));
}

// The check characters a host of the lead-in frame sends as 1.
bool SubstitutedCheck(int32_t check) {
    return check == 1 || check == 2 || check == 3 || check == 8 || check == 17 || check == 18 ||
           check == 19;
}

// The steps of a transfer, each named for what it does or waits for. Leave
// ends this call with its code set.
enum class Next {
    FreshBlock,
    AwaitCharacter,
    CharacterCame,
    CollectBlock,
    CheckBlock,
    RefuseBlock,
    OutsideBlock,
    ResendOrWait,
    SendMessage,
    ExpectAnswer,
    AwaitAnswer,
    Leave,
};

// One call of the block transfer: the session's values it works on and the
// step it has reached.
struct BlockRun {
    SessionState& s;
    PassedParmsRecord& pp;
    PortMemory& pm;
    const LinkTraits& host;
    const LinkTraits& settler;
    const bool network;  // a polled network link
    const int32_t entry;
    int32_t& code;
    int32_t& traceLabel;

    Next Leave(int32_t c) {
        code = c;
        return Next::Leave;
    }
    Next FirstStep();
    Next Step(Next next);
    Next FreshBlock();
    Next AwaitCharacter();
    Next CharacterCame();
    Next CollectBlock();
    Next CheckBlock();
    Next RefuseBlock();
    Next OutsideBlock();
    std::optional<Next> LineEnd();
    std::optional<Next> PollAndSelect();
    Next ControlCharacter();
    Next ResendOrWait();
    Next SendMessage();
    Next ExpectAnswer();
    Next AwaitAnswer();
};

// Where a call begins: a new message, a resumed wait, the character that
// came, a NAK to answer, a failed block, or the wait after a send.
Next BlockRun::FirstStep() {
    switch (entry) {
        case TransferEntry::Start:
            s.SendFirst =
                (s.RxCode == kEnq || pp.ComReq == LinkRequest::UnframedLine || s.PollingKind != 0 ||
                 (pp.ComReq == LinkRequest::AwaitCall && !s.SendText.empty()))
                    ? -1
                    : 0;
            if (pp.Settle != 0 &&
                (settler.SettleSendsFirst ||
                 (settler.SettleSendsFirstUnlessTypeTwo && MidText(s.SendText, 6, 1) != "2")))
                s.SendFirst = -1;
            return Next::FreshBlock;
        case TransferEntry::Resume:
            if (s.ResumeStep == Resume::SendMessage) return Next::SendMessage;
            if (s.ResumeStep == Resume::ExpectAnswer) return Next::ExpectAnswer;
            return Next::OutsideBlock;  // Resume::ControlCharacter
        case TransferEntry::Received:
            return Next::CharacterCame;
        case TransferEntry::ResendDecision:
            return Next::ResendOrWait;
        case TransferEntry::AnswerRanOut:
            return Next::RefuseBlock;
        case TransferEntry::ReceiveBlock:
            s.BlockState = 1;
            return Next::AwaitAnswer;
        default:
            return Next::FreshBlock;
    }
}

Next BlockRun::Step(Next next) {
    switch (next) {
        case Next::FreshBlock:
            return FreshBlock();
        case Next::AwaitCharacter:
            return AwaitCharacter();
        case Next::CharacterCame:
            return CharacterCame();
        case Next::CollectBlock:
            return CollectBlock();
        case Next::CheckBlock:
            return CheckBlock();
        case Next::RefuseBlock:
            return RefuseBlock();
        case Next::OutsideBlock:
            return OutsideBlock();
        case Next::ResendOrWait:
            return ResendOrWait();
        case Next::SendMessage:
            return SendMessage();
        case Next::ExpectAnswer:
            return ExpectAnswer();
        case Next::AwaitAnswer:
            return AwaitAnswer();
        case Next::Leave:
            break;
    }
    return Next::Leave;
}

// A block begins afresh: what was collected goes (unless answers are joined).
Next BlockRun::FreshBlock() {
    if (pp.CaptureJoin == 0) s.RxBuffer.clear();
    s.BlockState = 0;
    return Next::AwaitCharacter;
}

// Waits for the host's next character, or sends first where the terminal
// speaks first (as though the host had sent ENQ).
Next BlockRun::AwaitCharacter() {
    if (s.SendFirst == 0 || (pp.ComReq == LinkRequest::AwaitCall && s.SendText.empty())) {
        s.RxText.clear();
        s.RxPhase = Phase::Transfer;
        return Leave(TransferResult::AwaitCharacter);
    }
    s.SendFirst = 0;
    s.RxCode = kEnq;
    s.RxText = std::string(1, kEnq);
    return Next::CharacterCame;
}

// A character has come: inside a block it is collected, after one it is
// its check character, outside one it is a control character.
Next BlockRun::CharacterCame() {
    if (pp.Settle != 0 && s.AckPending == -1 && settler.SettleTakesEnqAsAck && s.RxCode == kEnq) {
        s.RxCode = kAck;
        s.RxText = std::string(1, kAck);
    }
    if (pp.ComReq == LinkRequest::FileTransfer && s.RxCode == kCan) {
        if (++s.CanCount > 10) {
            SessionTrace(0, "CANcount", TraceLine);
            return Leave(TransferResult::GiveUp);
        }
    } else {
        s.CanCount = 0;
    }
    if (s.BlockState == 1) return Next::CollectBlock;
    if (s.BlockState == 2) {
        s.BlockState = 3;
        return Next::CheckBlock;
    }
    return Next::OutsideBlock;
}

// Inside a block: collected up to its end (ETX, a length, or a file
// transfer's block size).
Next BlockRun::CollectBlock() {
    if (pp.WakeMode == 0) {
        s.BlockState = 3;
    } else if (pp.WakeMode == 2) {
        // This frame carries its check character before ETX:
        // the block is everything up to ETX. Ending it at its
        // first character handed on an empty answer, and every
        // reply of such a host was lost.
        if (s.RxCode == kEtx && !s.RxBuffer.empty())
            s.BlockState = 3;
        else
            s.RxBuffer += s.RxText;
    } else if (s.RxCode == kEtx && !s.RxBuffer.empty() && pp.ComReq != LinkRequest::SendAsIs &&
               pp.ComReq != LinkRequest::SendAsIsWithParameters &&
               pp.ComReq != LinkRequest::FileTransfer && pp.HoldCheck == 0) {
        if (s.NetKind == "C" && pp.ComReq != LinkRequest::Probe && s.SendText.size() > 30 &&
            LeftText(s.RxBuffer, 15) != MidText(s.SendText, 9, 15)) {
            s.RxBuffer.clear();
            s.BlockState = 0;
        } else {
            s.BlockState = 2;
            RestartTimer(s.answerTimer);
            s.AnswerTimeout = 54;
        }
    } else {
        bool skip =
            ((s.RxCode == kDc1 || s.RxCode == kDc3) && pp.CaptureJoin != 0 &&
             host.StreamsJoinedCapture) ||
            (s.RxCode == kDc1 && s.RxBuffer.empty() && pp.ComReq == LinkRequest::FileTransfer);
        if (!skip) {
            s.RxBuffer += s.RxText;
            if (pp.ComReq == LinkRequest::AwaitCall) RestartTimer(s.answerTimer);
        }
    }
    size_t L = s.RxBuffer.size();
    int32_t F = CharCodeAt(s.RxBuffer, 1);
    if (L == 0 && pp.ComReq == LinkRequest::Probe && s.redialCountAtSetup == 0) {
        return Leave(TransferResult::EndCommunication);
    }
    if (L > kLongestBlock) {
        // An overlong block is refused and dropped, never kept.
        SendChar(kNak);
        s.RxBuffer.clear();
        L = 0;
    }
    if (pp.ComReq == LinkRequest::UnframedLine && (L == 80 || s.RxCode == kCr)) s.BlockState = 3;
    if (pp.ComReq == LinkRequest::FileTransfer) {
        std::string upper = UpperText(s.RxBuffer);
        if ((LeftText(s.RxBuffer, 3) == "CTL" &&
             (static_cast<int64_t>(L) == static_cast<int64_t>(s.SendText.size()) - 1 ||
              L == 102)) ||
            (s.SendText.empty() && s.RxCode == 'C') || (F == kSoh && L == 133) ||
            (F == kStx && L == 1029) || F == kEot ||
            (s.RxCode == kLf && settler.SettleFileEndsOnStatusLine &&
             (upper.find("FAILED") != std::string::npos ||
              upper.find("COMPLETED") != std::string::npos)))
            s.BlockState = 3;
    }
    if (pp.HoldCheck == 0 &&
        (pp.ComReq == LinkRequest::SendAsIs || pp.ComReq == LinkRequest::SendAsIsWithParameters ||
         pp.ComReq == LinkRequest::FileTransfer) &&
        L > s.SendText.size() + 10) {
        s.AnswerTimeout = 5;
        RestartTimer(s.answerTimer);
    }
    if (pp.HoldCheck != 0) {
        std::string upper = UpperText(s.RxBuffer);
        if (upper.find("CLR ERR") != std::string::npos ||
            (L < 11 &&
             (upper.find("ERR") != std::string::npos || upper.find("CLR ") != std::string::npos))) {
            s.RxBuffer.clear();
            return Leave(TransferResult::Failed);
        }
        if (L >= 11) {
            s.AnswerTimeout = 5;
            RestartTimer(s.answerTimer);
        }
    }
    return s.BlockState == 3 ? Next::CheckBlock : Next::AwaitCharacter;
}

// A whole block: its check character against the one computed.
Next BlockRun::CheckBlock() {
    int32_t received = s.RxCode;
    if (pp.ComReq == LinkRequest::UnframedLine || pp.ComReq == LinkRequest::FileTransfer ||
        pp.HoldCheck != 0 || s.RxBuffer.empty()) {
        s.CheckSum = s.RxCode;
    } else {
        std::string lead, trail(1, kEtx);
        if (pp.WakeMode == 2) {
            trail.clear();
            received = CharCodeAt(s.RxBuffer, static_cast<int32_t>(s.RxBuffer.size()));
            s.RxBuffer = MidText(s.RxBuffer, 4, static_cast<int32_t>(s.RxBuffer.size()) - 4);
            lead = std::string(1, kSoh);
        }
        if (network) {
            lead = std::string(1, kStx);
            if (!s.RxBuffer.empty() && s.RxBuffer[0] == kStx) s.RxBuffer.erase(0, 1);
        }
        s.CheckSum = TextLrc(lead + s.RxBuffer + trail);
    }
    if (pp.WakeMode == 0 || pp.WakeMode == 3) received = s.CheckSum;
    // The host sends 1 in place of a check that would read as a
    // framing code (STX, ETX, BS, DC1 to DC3); any other check
    // is compared as it stands.
    if (pp.WakeMode == 2 && received == 1 && SubstitutedCheck(s.CheckSum)) received = s.CheckSum;
    if (s.ParityError == 0 && s.CheckSum == received) {
        return Leave(TransferResult::BlockReceived);
    }
    return Next::RefuseBlock;
}

// A block that failed its check or parity: NAK, within the bound of NAKs.
Next BlockRun::RefuseBlock() {
    s.RxBuffer.clear();
    LinkLog("Comerror : " + NumText(s.ParityError));
    if (s.ParityError != 0) {
        traceLabel = 0;
        s.traceData = "Parity Error";
    } else {
        traceLabel = 10;
        s.traceData = "|" + std::string(1, static_cast<char>(s.CheckSum)) + " <> " + s.RxText;
    }
    SessionTrace(traceLabel, s.traceData, TraceLine);
    if (pp.ComReq != LinkRequest::DirectUnframed) ++s.NakCount;
    LinkLog("Try_b : " + NumText(s.NakCount));
    if (s.NakCount > pp.NakLimit) {
        SessionTrace(0, "retrys", TraceLine);
        LinkLog("Comerror : " + NumText(s.ParityError));
        if (host.ReportsFailedChecks && s.ParityError == 0) {
            ProcStoreNum(-1, LrcChkStore);
            code = TransferResult::GiveUp;
        } else {
            code = TransferResult::Failed;
            if (host.ReportsFailedChecks && ProcFetchNum(LinkMode) == LinkKind::Debit &&
                s.ParityError != 0) {
                LinkLog("Storing -1 in NakkedStore");
                ProcStoreNum(-1, NakkedStore);
            }
        }
        LinkLog("Exitcode : " + NumText(code));
        return Next::Leave;
    }
    LinkLog("Try_b if : " + NumText(s.NakCount) + "multithread : " + NumText(pp.CaptureJoin));
    if (!(pp.CaptureJoin != 0 && host.StreamsJoinedCapture)) SendChar(kNak);
    if (network) s.PollState = 3;
    if (pp.ComReq == LinkRequest::DirectUnframed || network)
        s.AnswerTimeout = 54;
    else if (pp.ComReq == LinkRequest::Resend || host.LongAnswerWait)
        s.AnswerTimeout = 800;
    else if (host.GivesUpAfterFourthNak && s.NakCount == 4)
        s.AnswerTimeout = 0;
    else
        s.AnswerTimeout = ReplyWaitTicks(pp);
    RestartTimer(s.answerTimer);
    return Next::FreshBlock;
}

// EOT (or a network's end of its turn) outside a block: the file's end in
// a file transfer, the end of the call otherwise, or the network's turn.
std::optional<Next> BlockRun::LineEnd() {
    // In a file transfer the end of a file is itself the far
    // end's answer: it is handed on, not taken as a hang-up.
    if (pp.ComReq == LinkRequest::FileTransfer && s.RxCode == kEot) {
        s.RxBuffer = s.RxText;
        s.BlockState = 3;
        return Next::CheckBlock;
    }
    bool isEot = (s.RxCode == kEot && !(pp.KeepLineOpen != 0 && host.KeptCallReadsEotAsData)) ||
                 (s.RxCode == kSoh && s.NetKind == "N") || (s.RxCode == '7' && s.NetKind == "8");
    if (isEot) {
        if (s.PollingKind != 0) {
            return Leave(TransferResult::EndCommunication);
        }
        if (!network) {
            pm.PortOpen = 1;
            SessionTrace(0, "eot", TraceLine);
            return Leave(TransferResult::Failed);
        }
        if (pp.ComReq == LinkRequest::Probe && s.RxCode == kEot) {
            return Leave(TransferResult::ReturnNow);
        }
        if (s.PollState != 3) s.PollState = -1;
        return Next::AwaitCharacter;
    }
    return std::nullopt;
}

// Poll and select on a network link.
std::optional<Next> BlockRun::PollAndSelect() {
    if (network && (s.PollState == 3 || s.PollState == -1) && !s.RxText.empty()) {
        if (s.RxText == pm.NetId) {
            if (s.FirstPoll != 0 || pp.ComReq == LinkRequest::Probe || s.AckPending != 0) {
                s.PollState = 5;
                s.FirstPoll = 0;
            } else {
                s.PollState = 4;
            }
        } else if (!pm.NetId.empty() && s.RxCode == (CharCodeAt(pm.NetId, 1) | 0x10)) {
            if (s.PollState == 3) {
                s.PollState = 0;
                s.BlockState = 1;
            } else {
                s.PollState = 2;
            }
        } else {
            s.PollState = 0;
        }
        return Next::AwaitCharacter;
    }
    bool k3 = (network && s.PollState != 1 && s.PollState != 4) ||
              (pp.ComReq == LinkRequest::Probe && (s.PollState == 1 || s.RxText.empty()));
    if (k3) {
        bool skip = (s.RxCode == kEot && s.AckPending == 1 && pp.ComReq != LinkRequest::Probe &&
                     s.PollState == 1) ||
                    s.NetKind == "C";
        if (!skip) {
            if (s.PollState == 2) {
                SendChar(kAck);
                s.PollState = 3;
            } else if ((pp.ComReq == LinkRequest::Probe || s.AckPending != 0 ||
                        s.SendText.empty()) &&
                       s.PollState != 4) {
                SendChar(kEot);
                if (pp.CaptureJoin != 0) s.PollState = 5;
            }
        }
        if (s.PollState == 4) {
            s.PollState = 1;
            s.SendFirst = -1;
        } else if (pp.ComReq == LinkRequest::Probe || s.PollState == 5) {
            return Leave(TransferResult::EndCommunication);
        }
        return Next::AwaitCharacter;
    }
    return std::nullopt;
}

// Control characters: NAK and ENQ ask for the message, STX opens a block,
// ACK takes what was sent.
Next BlockRun::ControlCharacter() {
    if (s.RxCode == kNak || s.RxCode == kEnq || (s.RxCode == kEtx && !host.EtxIsData)) {
        return Next::ResendOrWait;
    }
    // A file-transfer block of 128 bytes begins with SOH, one of
    // 1024 with STX; it is checked whole, its start character
    // with it.
    if (s.RxCode == kStx || (s.RxCode == kSoh && pp.ComReq == LinkRequest::FileTransfer)) {
        s.BlockState = 1;
        if (pp.ComReq == LinkRequest::FileTransfer) s.RxBuffer = s.RxText;
    }
    if (s.RxCode == kAck && pp.ExpectReply == 1) s.BlockState = 3;
    if (s.RxCode == kAck && pp.ComReq == LinkRequest::Resend && host.AnswersBehindResendAck) {
        // Such a host takes a message sent again (the reversal of
        // one that drew no answer) with its ACK. A host that
        // answers it in full as well puts that answer right
        // behind the ACK, and it belongs to the reversal: left
        // on the line it was read as the answer to the next
        // message, so the approval of the reversed sale
        // approved the sale after it. The answer is awaited as
        // long as any further answer is; nothing in that time
        // leaves the ACK as the whole answer.
        SessionSleep(kAnswerAfterAckTicks, true);
        if (ComInputEmpty() != 0) {
            s.BlockState = 3;
        } else {
            LinkLog("Answer after the ACK of a message sent again");
            RestartTimer(s.answerTimer);
        }
    }
    // The receiver of a file transfer answers with one character;
    // the transfer program needs to know which.
    if ((s.RxCode == kAck || s.RxCode == 'C') && pp.ComReq == LinkRequest::FileTransfer) {
        s.BlockState = 3;
        s.RxBuffer += s.RxText;
    }
    // A host that the terminal answers with EOT after its ACK
    // sends its answer after that: its ACK only says the line
    // took the block, and a settlement waits for the answer
    // (taking the ACK for it sent a close twice and a record
    // the host asked for again more than once).
    const bool answersAfterAck = host.AnswersAfterAckAndEot;
    if ((s.RxCode == kAck || s.RxCode == kBel) &&
        ((pp.ComReq == LinkRequest::AwaitCall && !s.SendText.empty()) ||
         pp.ComReq == LinkRequest::AckedBlock || s.PollingKind != 0 ||
         (pp.Settle != 0 && pp.Settle != 2 && !host.AckIsNotSettlementAnswer)) &&
        !(s.RxCode == kAck && answersAfterAck && pp.Settle != 0) &&
        !((pp.Settle != 0 && host.AwaitsSettlementAnswerAfterAck) ||
          settler.SettleAwaitsAnswerAfterAck ||
          (settler.SettleCloseAwaitsAnswerAfterAck && pp.Settle == -1)))
        s.BlockState = 3;
    if (s.RxCode == kAck && (answersAfterAck || s.NetKind == "N")) {
        SendChar(kEot);
        if (s.NetKind == "N") {
            return Leave(s.SendText.empty() ? TransferResult::Delivered
                                            : TransferResult::OverAfterEot);
        }
    } else if (s.BlockState != 3 && s.BlockState != 1) {
        if (s.RxCode == kEot && s.PollingKind != 0) {
            return Leave(TransferResult::EndCommunication);
        }
        if (s.RxCode == kSyn || s.RxCode == kFf) {
            if (host.WaitsThroughSyn)
                RestartTimer(s.answerTimer);
            else
                SendChar(kNak);
        } else if (s.RxCode == kVt) {
            SendChar(kEnq);
        }
    }
    return s.BlockState == 3 ? Next::CheckBlock : Next::AwaitCharacter;
}

// NAK, ENQ or a stray ETX: the message is sent (again), within its
// bound, unless one is already on its way.
Next BlockRun::ResendOrWait() {
    if (s.SendCount > 3) {
        SessionTrace(0, "NAKs", TraceLine);
        s.AckPending = 0;
        return Leave(TransferResult::Failed);
    }
    if (s.AckPending < 1 && pp.ComReq != LinkRequest::Probe &&
        ((s.RxCode != kEnq && s.RxCode != kEtx) || s.AckPending != -1 ||
         ElapsedAnswerTicks() >= 18)) {
        return Next::SendMessage;
    }
    return Next::AwaitCharacter;
}

// The message goes.
Next BlockRun::SendMessage() {
    std::string buffer = s.SendText;
    if (entry != TransferEntry::Resume && host.PausesBeforeX25Send && pm.X25Link != 0) {
        return Leave(PauseFor(9, Resume::SendMessage));
    }
    const bool paced =
        !(pp.CaptureJoin != 0 || pp.ComReq == LinkRequest::UnframedLine || s.PollingKind != 0);
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    // What the line brought before the message is thrown away
    // before the message goes, never after it: a host answers as
    // soon as it has the message, and a terminal that was slower
    // than the host through its pause (a busy machine) threw the
    // answer away with it and counted the sale unanswered. The
    // receiver of a file transfer may answer a block as soon as
    // it has it; nothing of its line is thrown away.
    if (paced && !(host.KeepsInputBeforeSend ||
                   (host.KeepsInputBeforePurchaseCardSend && (level == 1 || level == 2)) ||
                   pp.ComReq == LinkRequest::FileTransfer || pp.ComReq == LinkRequest::AckedBlock))
        flushbuffer();
    // The sender of a file says one record for each word of the receiver.
    // A word still waiting on the line when a block or EOT goes was said to
    // a record already answered (a "C" repeated while the receiver waited,
    // the rest of a run of NAKs): read after this record it was taken for
    // this record's refusal and the record went twice, the receiver's ACK
    // of the copy was taken for the next record's, and from then on the
    // sender was a record ahead and lost the first block refused.
    if (pp.ComReq == LinkRequest::FileTransfer && FileSendersRecord(buffer)) flushbuffer();
    ComSendText(buffer);
    if (paced) {
        // The pause lets the message leave a serial line at its
        // baud rate; a TCP link has none and sends at once.
        if (!SessionOnTcp()) {
            int32_t baud = s.baud > 0 ? s.baud : 1200;
            SleepTicks(static_cast<int32_t>(buffer.size() * 20 / static_cast<size_t>(baud)));
        }
        LinkLog("PurchaseCard : " + NumText(level) + " Bank : " + NumText(pp.Bank));
    }
    RestartTimer(s.answerTimer);
    s.AckPending = -1;
    s.NoCallsLeft = 0;
    ++s.SendCount;
    return Next::ExpectAnswer;
}

// What answers the message that went: a block, a control character, or
// nothing before the host's next character.
Next BlockRun::ExpectAnswer() {
    if (pp.ComReq == LinkRequest::UnframedLine) {
        if (!s.SendText.empty() || s.RxBuffer.size() >= 80)
            s.BlockState = 3;
        else if (s.RxBuffer.empty())
            s.BlockState = 1;
    } else if (pp.ComReq == LinkRequest::AckedBlock && s.SendText.size() > 1) {
        // A checksum block of a settlement file is answered by
        // its receiver: ACK takes it, NAK asks for it again
        // (ResendOrWait sends it again, within its bound). Counting it
        // as taken once it left the port lost every block the
        // receiver refused, and the settlement went on as
        // approved without it.
        s.BlockState = 0;
    } else if (pp.ComReq != LinkRequest::SendAsIsWithParameters &&
               pp.ComReq != LinkRequest::SendAsIs && pp.HoldCheck == 0 &&
               (pp.ComReq != LinkRequest::FileTransfer ||
                (LeftText(s.SendText, 3) != "CTL" &&
                 (s.SendText == std::string(1, kEot) || s.SendText.size() > 2)))) {
        // A block or an EOT of a file transfer is answered with
        // one control character. After one or two characters of
        // its own (ACK, NAK, "C") the transfer collects what the
        // far end sends: its next block, or the closing text or
        // control record of the host, which begins with a letter
        // that would otherwise read as the receiver's "C".
        s.BlockState = 0;
    } else if (pp.ComReq == LinkRequest::FileTransfer &&
               (LeftText(s.LastAnswer, 100) == LeftText(s.SendText, 100) ||
                LeftText(s.SendText, 1) == "0")) {
        s.BlockState = 3;
    } else {
        s.BlockState = 1;
    }
    return Next::AwaitAnswer;
}

// The wait for the answer begins.
Next BlockRun::AwaitAnswer() {
    if (ProcFetchNum(DebugMode) == 13) {
        SleepTicks(182);
        return Leave(TransferResult::Failed);
    }
    if (pp.CaptureJoin == 0) s.RxBuffer.clear();
    if (pp.CaptureJoin != 0 && pp.KeepLineOpen != 0 && s.NetKind != "N") {
        // On a line that joins several requests a message of its own leaves
        // at once: the ring collects its answer later. The call for the
        // replies has nothing to wait for but what the host holds, and
        // waits for the line's first character as long as an answer is
        // waited for: leaving at once, a fast line called the host hundreds
        // of times in a few milliseconds, and the run gave its requests up
        // before the host had read the first call.
        if (Exchange().callingForReplies && ComInputEmpty() != 0)
            SessionSleep(AnswerTimeoutAfterSend(), true);
        if (ComInputEmpty() != 0)
            return Leave(s.CaptureText.empty() ? TransferResult::Delivered : TransferResult::Over);
    }
    s.AnswerTimeout = AnswerTimeoutAfterSend();
    if (s.AnswerTimeout == 0 || pp.ExpectReply == 0) {
        return Leave(TransferResult::Delivered);
    }
    RestartTimer(s.answerTimer);
    return s.BlockState == 3 ? Next::CheckBlock : Next::AwaitCharacter;
}

// A character outside a block.
Next BlockRun::OutsideBlock() {
    if (std::optional<Next> n = LineEnd()) return *n;
    if (std::optional<Next> n = PollAndSelect()) return *n;
    return ControlCharacter();
}

}  // namespace

void BlockTransfer(int32_t& code, int32_t& traceLabel) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    const int32_t entry = code;
    code = TransferResult::BlockReceived;
    BlockRun run{s,     pp,   s.ports[s.port], HostLink(pp), SettleLink(pp), s.NoRedial != 0,
                 entry, code, traceLabel};
    Next next = run.FirstStep();
    for (int guard = 0; guard < 64; ++guard) {
        next = run.Step(next);
        if (next == Next::Leave) return;
    }
    // Every step above ends in leaving; a run that did not is a wait.
    s.RxPhase = Phase::Transfer;
    code = TransferResult::AwaitCharacter;
}

}  // namespace nvx
