// What an answer from the host means for the line: its acknowledgement,
// whether more follows, whether the message goes again, and whether the
// connection ends after this exchange. The rules follow each host's habits.
#include "comms/comms.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// Decides, one call at a time, what follows the answer held in the session's RxBuffer. A new
// answer passes the host-specific exits of NewAnswer; one that needs a reply goes through
// Acknowledge to EndChecks, which finishes, sets ComEndFlag, or starts the answer timer and asks
// for another character. A later call entered with MoreOfAnswer then resumes in NextCharacter. The
// calls are linked through the session and its parms record, so answerStarted, SilenceCount and
// stateO must survive between them.
enum class Go { Return, Acknowledge, EndChecks, EndDecision, NextChar };

// The end decision's verdict: -1 when the connection ends after this
// exchange.
int32_t EndFlag(const PassedParmsRecord& pp) {
    // The tests run in order of precedence: a host that ends after each answer overrides both
    // later reasons to keep the call.
    if (pp.EndDecision == 0) return 0;
    if (HostLink(pp).EndsCallAfterEachAnswer) return -1;
    if (pp.Settle != 0 && pp.Settle != 2 && SettleLink(pp).SettleKeepsCall) return 0;
    if (pp.KeepLineOpen != 0 && (!HostLink(pp).EndsKeptCallAfterLastMessage || pp.LastOnLine == 0))
        return 0;
    return -1;
}

// The result is Processed either way; only ComEndFlag tells whether the connection ends.
int32_t EndDecision() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    const int32_t flag = EndFlag(pp);
    s.ComEndFlag = flag;
    std::string ch = s.RxCode >= 0 ? std::string(1, static_cast<char>(s.RxCode)) : std::string();
    SessionTrace(0, "ComEndFlag" + NumText(flag) + NumText(pp.Settle) + NumText(s.AckPending) + ch +
                        NumText(pp.KeepLineOpen),
                 TraceLine);
    return CaptureResult::Processed;
}

int32_t AskNextChar() {
    SessionState& s = Session();
    s.RxText.clear();
    // A code still at -2 when NextCharacter runs means silence.
    s.RxCode = -2;
    s.RxPhase = Phase::Capture;
    return CaptureResult::AwaitCharacter;
}

// May more answer follow?
int32_t EndChecks() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    const std::string& answer = s.RxBuffer;
    const LinkTraits& host = HostLink(pp);
    const LinkTraits& settler = SettleLink(pp);
    // The check character covers the text and its ETX but not the STX. P goes when the line is not
    // kept or this is the last message, N otherwise. With stateO at 0, a NAK brings NextCharacter
    // back here and the frame goes again.
    if (host.SendsClosingFrame) {
        std::string text = MidText(s.SendText, 2, 22) + "C" +
                           ((pp.KeepLineOpen == 0 || pp.LastOnLine != 0) ? "P" : "N") + std::string(1, kEtx);
        std::string frame = std::string(1, kStx) + text + std::string(1, static_cast<char>(TextLrc(text)));
        ComSendText(frame);
        s.stateO = 0;
    }
    if (host.EndsAfterThirdAck && s.AckSendCount >= 3) {
        s.AckSendCount = 0;
        return EndDecision();
    }
    // Sets the flag directly, so the call is kept even for a host whose traits would make EndFlag
    // return -1. Settle 2 counts here, unlike in the settling test below.
    if (pp.Settle != 0 && settler.SettleAnswerKeepsCall) {
        s.ComEndFlag = 0;
        return CaptureResult::Processed;
    }
    if (host.KeptCallWaitsForNoMore && pp.KeepLineOpen != 0 && pp.LastOnLine == 0)
        return CaptureResult::Processed;
    // The caller gets Processed with an empty buffer, so the dropped text cannot be taken for the
    // answer.
    if (host.DropsSettlementAnswerStartingTwo && pp.Settle == -1 && LeftText(answer, 1) == "2") {
        s.RxBuffer.clear();
        return CaptureResult::Processed;
    }
    bool settling = pp.Settle != 0 && pp.Settle != 2;
    if ((host.AnswerToSettlementIsWhole && settling) || host.AnswerIsWhole ||
        (settler.SettleAnswerIsWhole && settling) || (host.SaleAnswerIsWhole && pp.Settle == 0))
        return CaptureResult::Processed;
    if (host.AnswerCanForbidRetry && MidText(answer, 2, 1) == "1") {
        s.NoRetry = -1;
        return CaptureResult::Processed;
    }
    if (s.ports[s.port].X25Link != 0 && s.NetKind == "D") {
        s.ComEndFlag = -1;
        return CaptureResult::Processed;
    }
    if (pp.CaptureJoin != 0 || s.PollingKind != 0 || pp.ComReq == LinkRequest::AwaitCall)
        return CaptureResult::Processed;
    if (pp.KeepLineOpen != 0 && host.KeptCallAnswerIsWhole && (pp.Settle == 0 || pp.ReplyMode == 0))
        return CaptureResult::Processed;
    // An ISO 8583 host on TCP sends one message for each request, whose
    // length says where it ends, and no EOT: it keeps the connection open.
    // The answer that was checked and acknowledged here is the whole answer,
    // and when the connection ends with this exchange nothing more is
    // awaited (what the host may still send goes with the connection). A
    // connection kept for the next exchange keeps the wait, so that a host's
    // EOT is not left on it to be read as the next answer. On a serial,
    // modem or PAD line the wait for more answer stays.
    if (host.LengthFramedOnTcp && SessionOnTcp() && EndFlag(pp) != 0) return EndDecision();
    // The wait is counted from here, so time spent receiving and acknowledging the answer is not
    // taken from it.
    RestartTimer(s.answerTimer);
    s.AnswerTimeout = host.LongWaitForMoreAnswer ? 540 : 76;
    if (s.PollingKind != 0 || (host.X25AnswerEndsCall && s.ports[s.port].X25Link != 0))
        return EndDecision();
    // Holds for the next character only: NextCharacter clears it once it has tested for an STX
    // directly after the answer.
    s.answerStarted = 1;
    return AskNextChar();
}

int32_t Acknowledge() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    std::string ack;
    if (s.NetKind == "C" || pp.AckStyle == 2) ack = std::string(1, kEot);
    else if (pp.AckStyle == 3) ack = std::string(1, kAck) + std::string(1, kCr);
    else ack = std::string(1, kAck);
    if (pp.ComReq == LinkRequest::AwaitCall) SleepTicks(36);
    ComSendText(ack);
    if (pp.CheckAfterAck == 0) return EndDecision();
    // The answer is already acknowledged at this point. UseAlternate is set before returning, so a
    // second answer with 8 in twelfth place goes on to EndChecks instead of asking for the
    // alternate again.
    if (HostLink(pp).AnswerCanAskForAlternate && MidText(s.RxBuffer, 12, 1) == "8" &&
        s.UseAlternate == 0) {
        s.UseAlternate = 1;
        return CaptureResult::RetryAlternate;
    }
    return EndChecks();
}

int32_t NewAnswer() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    std::string& answer = s.RxBuffer;
    const LinkTraits& host = HostLink(pp);
    const LinkTraits& settler = SettleLink(pp);
    if (host.DropsRepeatedAnswers) {
        if (!answer.empty() && answer == s.LastAnswer) {
            // Forgetting the text lets the same answer pass if it comes once more, which stops an
            // endless resend. An answer containing CAPTURE stays remembered and is refused on each
            // match.
            if (answer.find("CAPTURE") == std::string::npos) s.LastAnswer.clear();
            return CaptureResult::SendAgain;
        }
        // Rebuilds a duplicate notice as a normal capture answer. "DUPLICATE>123456REST" has its
        // mark at position 10, so characters 11 to 16 and the text from 17 give "CAPTURE 123456
        // >SALE  REST". Without a mark the answer stays as it came.
        if (LeftText(answer, 8) == "DUPLICAT" && pp.KeepLineOpen != 0 && s.AckLost != 0) {
            int32_t gt = FindText(answer, ">");
            if (gt > 0)
                answer = "CAPTURE " + MidText(answer, gt + 1, 6) + " >SALE  " + MidTextFrom(answer, gt + 7);
        }
    }
    // Must come before the kept-line tests below and before EndFlag, since they all read the
    // KeepLineOpen cleared here.
    if (pp.Settle == 0) {
        bool xNet = s.NetKind == "X";
        if ((host.XNetAnswerEndsCall && xNet) ||
            (host.X25AnswerEndsCall && s.ports[s.port].X25Link != 0) || host.SaleAnswerEndsCall ||
            (host.LastAnswerEndsCall && pp.LastOnLine != 0) ||
            (host.StarAnswerEndsCall && answer == "*"))
            pp.KeepLineOpen = 0;
    } else if (settler.SettleAnswerOneEndsSession && LeftText(answer, 1) == "1") {
        return CaptureResult::EndCommunication;
    }
    // Only an answer to a message with SendCount 0 is sent again; after that it fails. With the
    // alternate already in use, the text is handled like any other answer.
    if (host.CallCentreAnswerRedials && answer == "CALL CENTER CNU" && s.UseAlternate == 0) {
        if (s.SendCount == 0) {
            SessionTrace(5, "", TraceLineAndStatus);
            return CaptureResult::SendAgain;
        }
        return CaptureResult::Failed;
    }
    std::string sb = pp.SettleBank > 0 && pp.SettleBank < 256 ? std::string(1, static_cast<char>(pp.SettleBank)) : "";
    SessionTrace(19, sb + answer + NumText(pp.Settle) + NumText(pp.KeepLineOpen) + NumText(pp.LastOnLine) +
                         NumText(pp.Bank) + NumText(0) + NumText(s.AckPending),
                 TraceLine);
    if (pp.AckStyle == 0 || (pp.CaptureJoin != 0 && host.StreamsJoinedCapture))
        return CaptureResult::Processed;
    if (pp.ComReq == LinkRequest::UnframedLine || pp.ComReq == LinkRequest::FileTransfer ||
        pp.ComReq == LinkRequest::SendAsIs || pp.ComReq == LinkRequest::SendAsIsWithParameters ||
        pp.HoldCheck != 0) {
        if (host.FileExchangeEndsCall) s.ComEndFlag = -1;
        // A settlement that passes this test can still be acknowledged, and EndDecision may then
        // replace the flag set above.
        if (!(settler.SettleFileExchangeIsAcked && pp.Settle != 0)) return CaptureResult::Processed;
    }
    // BlockTransfer treats a nonzero NoRedial as a polled network link; there the answer goes on
    // towards its acknowledgement even on a kept call.
    if (pp.KeepLineOpen != 0 && host.KeptCallAnswerUnacknowledged && s.NoRedial == 0)
        return CaptureResult::Processed;
    if (pp.KeepLineOpen != 0 && pp.LastOnLine == 0 && host.KeptCallAnswerUnacknowledgedBeforeLast &&
        s.NoRedial == 0)
        return CaptureResult::Processed;
    if ((pp.ComReq == LinkRequest::AwaitCall || s.PollingKind != 0) && answer.empty())
        return CaptureResult::Processed;
    // The size test guards the index: only a sent message whose sixth character is 5 earns an
    // empty answer its acknowledgement under the close rule.
    if (pp.Settle != 0 && pp.Settle != 2 && answer.empty() && !settler.SettleAcksEmptyAnswer &&
        !(settler.SettleAcksEmptyCloseAnswer && s.SendText.size() >= 6 && s.SendText[5] == '5'))
        return CaptureResult::Processed;
    s.SilenceCount = 0;
    return Acknowledge();
}

int32_t NextCharacter() {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    const LinkTraits& host = HostLink(pp);
    if (s.answerStarted != 0 && s.RxCode == kStx && host.StxAfterAnswerStartsNew)
        return CaptureResult::NewBlock;
    s.answerStarted = 0;
    // Silence counts as stray too, because -2 is neither EOT nor ENQ.
    if (host.KeptCallEndsOnStrayCharacter && pp.KeepLineOpen != 0 && s.RxCode != kEot &&
        s.RxCode != kEnq) {
        s.ComEndFlag = -1;
        return CaptureResult::EndCommunication;
    }
    // A 1 means the wait is over and leads to EndDecision below; it does not cause an ACK to be
    // sent.
    s.sendAckDecision = (s.RxCode == -2 || s.RxCode == kEot || s.RxCode == kEnq) ? 1 : 0;
    if (s.RxCode == kStx && pp.StxIsNewAnswer != 0) return CaptureResult::NewBlock;
    if (host.SendsClosingFrame) {
        if (s.RxCode == kNak && s.stateO == 0) return EndChecks();
        // On a kept line with more to come, ETX moves stateO to 2 and the character after it, the
        // check character's place, ends the wait. Any other character sets 1, after which a NAK no
        // longer repeats the closing frame.
        if (pp.KeepLineOpen != 0 && pp.LastOnLine == 0) {
            if (s.stateO == 2) return EndDecision();
            if (s.RxCode == kEtx) s.stateO = 2;
            else s.stateO = 1;
        }
    }
    // With SilenceAcks at 2, the first two silences repeat the acknowledgement and the third falls
    // through to EndDecision. NewAnswer resets the count.
    if (s.RxCode == -2 && s.SilenceCount < pp.SilenceAcks) {
        ++s.SilenceCount;
        return Acknowledge();
    }
    if (s.RxCode == kSyn && pp.AckOnSyn != 0) return Acknowledge();
    // Clearing KeepLineOpen makes EndFlag treat the line as not kept. An ENQ on a line that is not
    // kept is passed over instead, and the wait goes on.
    if (s.RxCode == kEot && pp.EotEndsAnswer != 0) {
        pp.KeepLineOpen = 0;
    } else if (s.RxCode == kEnq &&
               (pp.KeepLineOpen == 0 || (pp.LastOnLine != 0 && !host.EnqEndsLastAnswer))) {
        s.sendAckDecision = 0;
    }
    if (s.sendAckDecision != 0) return EndDecision();
    return AskNextChar();
}

}  // namespace

// The code is both entry and result, so it is read before being overwritten; a value other than
// MoreOfAnswer starts a new answer.
void CaptureAnswer(int32_t& code) {
    int32_t previous = code;
    code = previous == CaptureEntry::MoreOfAnswer ? NextCharacter() : NewAnswer();
}

}  // namespace nvx
