// Sending the message and the line protocol around it: control characters,
// an answer block framed by STX and ETX with its check character, NAKs and
// resends with their limits, poll and select on network links, and the
// YMODEM blocks of a file receive. One event per call.
#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/slot_store.h"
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
    if (s.parms.ComReq == 2 || s.NoRedial != 0) return 54;
    if (s.parms.ComReq == 6 || HostLink(s.parms).LongAnswerWait) return 800;
    return ReplyWaitTicks(s.parms);
}

// The check characters a host of the lead-in frame sends as 1.
bool SubstitutedCheck(int32_t check) {
    return check == 1 || check == 2 || check == 3 || check == 8 || check == 17 || check == 18 || check == 19;
}

enum class Next { H0, H, I, J, V, E, K1, R, S, P, W, Done };

}  // namespace

void BlockTransfer(int32_t& code, int32_t& traceLabel) {
    SessionState& s = Session();
    PassedParmsRecord& pp = s.parms;
    PortMemory& pm = s.ports[s.port];
    const LinkTraits& host = HostLink(pp);
    const LinkTraits& settler = SettleLink(pp);
    const bool network = s.NoRedial != 0;
    int32_t entry = code;
    code = 1;
    Next next = Next::Done;
    switch (entry) {
        case 0:
        case 1: {
            s.SendFirst = (s.RxCode == kEnq || pp.ComReq == 7 || s.PollingKind != 0 ||
                           (pp.ComReq == 4 && !s.SendText.empty()))
                              ? -1
                              : 0;
            if (pp.Settle != 0 &&
                (settler.SettleSendsFirst ||
                 (settler.SettleSendsFirstUnlessTypeTwo && MidText(s.SendText, 6, 1) != "2")))
                s.SendFirst = -1;
            next = Next::H0;
            break;
        }
        case 2:
            if (s.ResumeStep == 5) next = Next::S;
            else if (s.ResumeStep == 6) next = Next::P;
            else next = Next::K1;  // resume 4: the last control character
            break;
        case 3: next = Next::I; break;
        case 4: next = Next::R; break;
        case 5: next = Next::E; break;
        case 6:
            s.BlockState = 1;
            next = Next::W;
            break;
        default: next = Next::H0; break;
    }

    for (int guard = 0; guard < 64 && next != Next::Done; ++guard) {
        switch (next) {
            case Next::H0:
                if (pp.CaptureJoin == 0) s.RxBuffer.clear();
                s.BlockState = 0;
                next = Next::H;
                break;
            case Next::H:
                if (s.SendFirst == 0 || (pp.ComReq == 4 && s.SendText.empty())) {
                    s.RxText.clear();
                    s.RxPhase = 2;
                    code = 3;
                    return;
                }
                s.SendFirst = 0;
                s.RxCode = kEnq;
                s.RxText = std::string(1, kEnq);
                next = Next::I;
                break;
            case Next::I:
                if (pp.Settle != 0 && s.AckPending == -1 && settler.SettleTakesEnqAsAck &&
                    s.RxCode == kEnq) {
                    s.RxCode = kAck;
                    s.RxText = std::string(1, kAck);
                }
                if (pp.ComReq == 8 && s.RxCode == kCan) {
                    if (++s.CanCount > 10) {
                        SessionTrace(0, "CANcount", TraceLine);
                        code = 4;
                        return;
                    }
                } else {
                    s.CanCount = 0;
                }
                if (s.BlockState == 1) next = Next::J;
                else if (s.BlockState == 2) {
                    s.BlockState = 3;
                    next = Next::V;
                } else {
                    next = Next::K1;
                }
                break;
            case Next::J: {
                if (pp.WakeMode == 0) {
                    s.BlockState = 3;
                } else if (pp.WakeMode == 2) {
                    // This frame carries its check character before ETX:
                    // the block is everything up to ETX. Ending it at its
                    // first character handed on an empty answer, and every
                    // reply of such a host was lost.
                    if (s.RxCode == kEtx && !s.RxBuffer.empty()) s.BlockState = 3;
                    else s.RxBuffer += s.RxText;
                } else if (s.RxCode == kEtx && !s.RxBuffer.empty() && pp.ComReq != 16 && pp.ComReq != 19 &&
                           pp.ComReq != 8 && pp.HoldCheck == 0) {
                    if (s.NetKind == "C" && pp.ComReq != 5 && s.SendText.size() > 30 &&
                        LeftText(s.RxBuffer, 15) != MidText(s.SendText, 9, 15)) {
                        s.RxBuffer.clear();
                        s.BlockState = 0;
                    } else {
                        s.BlockState = 2;
                        RestartTimer(s.answerTimer);
                        s.AnswerTimeout = 54;
                    }
                } else {
                    bool skip = ((s.RxCode == kDc1 || s.RxCode == kDc3) && pp.CaptureJoin != 0 &&
                                 host.StreamsJoinedCapture) ||
                                (s.RxCode == kDc1 && s.RxBuffer.empty() && pp.ComReq == 8);
                    if (!skip) {
                        s.RxBuffer += s.RxText;
                        if (pp.ComReq == 4) RestartTimer(s.answerTimer);
                    }
                }
                size_t L = s.RxBuffer.size();
                int32_t F = CharCodeAt(s.RxBuffer, 1);
                if (L == 0 && pp.ComReq == 5 && s.redialCountAtSetup == 0) {
                    code = 5;
                    return;
                }
                if (L > kLongestBlock) {
                    // An overlong block is refused and dropped, never kept.
                    SendChar(kNak);
                    s.RxBuffer.clear();
                    L = 0;
                }
                if (pp.ComReq == 7 && (L == 80 || s.RxCode == kCr)) s.BlockState = 3;
                if (pp.ComReq == 8) {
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
                if (pp.HoldCheck == 0 && (pp.ComReq == 16 || pp.ComReq == 19 || pp.ComReq == 8) &&
                    L > s.SendText.size() + 10) {
                    s.AnswerTimeout = 5;
                    RestartTimer(s.answerTimer);
                }
                if (pp.HoldCheck != 0) {
                    std::string upper = UpperText(s.RxBuffer);
                    if (upper.find("CLR ERR") != std::string::npos ||
                        (L < 11 && (upper.find("ERR") != std::string::npos || upper.find("CLR ") != std::string::npos))) {
                        s.RxBuffer.clear();
                        code = 6;
                        return;
                    }
                    if (L >= 11) {
                        s.AnswerTimeout = 5;
                        RestartTimer(s.answerTimer);
                    }
                }
                next = s.BlockState == 3 ? Next::V : Next::H;
                break;
            }
            case Next::V: {
                int32_t received = s.RxCode;
                if (pp.ComReq == 7 || pp.ComReq == 8 || pp.HoldCheck != 0 || s.RxBuffer.empty()) {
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
                    code = 1;
                    return;
                }
                next = Next::E;
                break;
            }
            case Next::E: {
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
                if (pp.ComReq != 2) ++s.NakCount;
                LinkLog("Try_b : " + NumText(s.NakCount));
                if (s.NakCount > pp.NakLimit) {
                    SessionTrace(0, "retrys", TraceLine);
                    LinkLog("Comerror : " + NumText(s.ParityError));
                    if (host.ReportsFailedChecks && s.ParityError == 0) {
                        ProcStoreNum(-1, LrcChkStore);
                        code = 4;
                    } else {
                        code = 6;
                        if (host.ReportsFailedChecks && ProcFetchNum(LinkMode) == 2 &&
                            s.ParityError != 0) {
                            LinkLog("Storing -1 in NakkedStore");
                            ProcStoreNum(-1, NakkedStore);
                        }
                    }
                    LinkLog("Exitcode : " + NumText(code));
                    return;
                }
                LinkLog("Try_b if : " + NumText(s.NakCount) + "multithread : " + NumText(pp.CaptureJoin));
                if (!(pp.CaptureJoin != 0 && host.StreamsJoinedCapture)) SendChar(kNak);
                if (network) s.PollState = 3;
                if (pp.ComReq == 2 || network) s.AnswerTimeout = 54;
                else if (pp.ComReq == 6 || host.LongAnswerWait)
                    s.AnswerTimeout = 800;
                else if (host.GivesUpAfterFourthNak && s.NakCount == 4)
                    s.AnswerTimeout = 0;
                else s.AnswerTimeout = ReplyWaitTicks(pp);
                RestartTimer(s.answerTimer);
                next = Next::H0;
                break;
            }
            case Next::K1: {
                // In a file transfer the end of a file is itself the far
                // end's answer: it is handed on, not taken as a hang-up.
                if (pp.ComReq == 8 && s.RxCode == kEot) {
                    s.RxBuffer = s.RxText;
                    s.BlockState = 3;
                    next = Next::V;
                    break;
                }
                bool isEot =
                    (s.RxCode == kEot && !(pp.KeepLineOpen != 0 && host.KeptCallReadsEotAsData)) ||
                    (s.RxCode == kSoh && s.NetKind == "N") || (s.RxCode == '7' && s.NetKind == "8");
                if (isEot) {
                    if (s.PollingKind != 0) {
                        code = 5;
                        return;
                    }
                    if (!network) {
                        pm.PortOpen = 1;
                        SessionTrace(0, "eot", TraceLine);
                        code = 6;
                        return;
                    }
                    if (pp.ComReq == 5 && s.RxCode == kEot) {
                        code = 7;
                        return;
                    }
                    if (s.PollState != 3) s.PollState = -1;
                    next = Next::H;
                    break;
                }
                // Poll and select on a network link.
                if (network && (s.PollState == 3 || s.PollState == -1) && !s.RxText.empty()) {
                    if (s.RxText == pm.NetId) {
                        if (s.FirstPoll != 0 || pp.ComReq == 5 || s.AckPending != 0) {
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
                    next = Next::H;
                    break;
                }
                bool k3 = (network && s.PollState != 1 && s.PollState != 4) ||
                          (pp.ComReq == 5 && (s.PollState == 1 || s.RxText.empty()));
                if (k3) {
                    bool skip = (s.RxCode == kEot && s.AckPending == 1 && pp.ComReq != 5 && s.PollState == 1) ||
                                s.NetKind == "C";
                    if (!skip) {
                        if (s.PollState == 2) {
                            SendChar(kAck);
                            s.PollState = 3;
                        } else if ((pp.ComReq == 5 || s.AckPending != 0 || s.SendText.empty()) && s.PollState != 4) {
                            SendChar(kEot);
                            if (pp.CaptureJoin != 0) s.PollState = 5;
                        }
                    }
                    if (s.PollState == 4) {
                        s.PollState = 1;
                        s.SendFirst = -1;
                    } else if (pp.ComReq == 5 || s.PollState == 5) {
                        code = 5;
                        return;
                    }
                    next = Next::H;
                    break;
                }
                // Control characters.
                if (s.RxCode == kNak || s.RxCode == kEnq || (s.RxCode == kEtx && !host.EtxIsData)) {
                    next = Next::R;
                    break;
                }
                // A file-transfer block of 128 bytes begins with SOH, one of
                // 1024 with STX; it is checked whole, its start character
                // with it.
                if (s.RxCode == kStx || (s.RxCode == kSoh && pp.ComReq == 8)) {
                    s.BlockState = 1;
                    if (pp.ComReq == 8) s.RxBuffer = s.RxText;
                }
                if (s.RxCode == kAck && pp.ExpectReply == 1) s.BlockState = 3;
                if (s.RxCode == kAck && pp.ComReq == 6 && host.AnswersBehindResendAck) {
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
                if ((s.RxCode == kAck || s.RxCode == 'C') && pp.ComReq == 8) {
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
                    ((pp.ComReq == 4 && !s.SendText.empty()) || pp.ComReq == 13 ||
                     s.PollingKind != 0 ||
                     (pp.Settle != 0 && pp.Settle != 2 && !host.AckIsNotSettlementAnswer)) &&
                    !(s.RxCode == kAck && answersAfterAck && pp.Settle != 0) &&
                    !((pp.Settle != 0 && host.AwaitsSettlementAnswerAfterAck) ||
                      settler.SettleAwaitsAnswerAfterAck ||
                      (settler.SettleCloseAwaitsAnswerAfterAck && pp.Settle == -1)))
                    s.BlockState = 3;
                if (s.RxCode == kAck && (answersAfterAck || s.NetKind == "N")) {
                    SendChar(kEot);
                    if (s.NetKind == "N") {
                        code = s.SendText.empty() ? 8 : 10;
                        return;
                    }
                } else if (s.BlockState != 3 && s.BlockState != 1) {
                    if (s.RxCode == kEot && s.PollingKind != 0) {
                        code = 5;
                        return;
                    }
                    if (s.RxCode == kSyn || s.RxCode == kFf) {
                        if (host.WaitsThroughSyn)
                            RestartTimer(s.answerTimer);
                        else SendChar(kNak);
                    } else if (s.RxCode == kVt) {
                        SendChar(kEnq);
                    }
                }
                next = s.BlockState == 3 ? Next::V : Next::H;
                break;
            }
            case Next::R:
                if (s.SendCount > 3) {
                    SessionTrace(0, "NAKs", TraceLine);
                    s.AckPending = 0;
                    code = 6;
                    return;
                }
                if (s.AckPending < 1 && pp.ComReq != 5 &&
                    ((s.RxCode != kEnq && s.RxCode != kEtx) || s.AckPending != -1 || ElapsedAnswerTicks() >= 18)) {
                    next = Next::S;
                } else {
                    next = Next::H;
                }
                break;
            case Next::S: {
                std::string buffer = s.SendText;
                if (entry != 2 && host.PausesBeforeX25Send && pm.X25Link != 0) {
                    s.ResumeStep = 5;
                    s.Remaining = 9;
                    code = 2;
                    return;
                }
                const bool paced = !(pp.CaptureJoin != 0 || pp.ComReq == 7 || s.PollingKind != 0);
                const int32_t level = ProcFetchNum(PurchaseCardLevel);
                // What the line brought before the message is thrown away
                // before the message goes, never after it: a host answers as
                // soon as it has the message, and a terminal that was slower
                // than the host through its pause (a busy machine) threw the
                // answer away with it and counted the sale unanswered. The
                // receiver of a file transfer may answer a block as soon as
                // it has it; nothing of its line is thrown away.
                if (paced &&
                    !(host.KeepsInputBeforeSend ||
                      (host.KeepsInputBeforePurchaseCardSend && (level == 1 || level == 2)) ||
                      pp.ComReq == 8 || pp.ComReq == 13))
                    flushbuffer();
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
                next = Next::P;
                break;
            }
            case Next::P:
                if (pp.ComReq == 7) {
                    if (!s.SendText.empty() || s.RxBuffer.size() >= 80) s.BlockState = 3;
                    else if (s.RxBuffer.empty()) s.BlockState = 1;
                } else if (pp.ComReq == 13 && s.SendText.size() > 1) {
                    // A checksum block of a settlement file is answered by
                    // its receiver: ACK takes it, NAK asks for it again
                    // (step R resends it, within its bound). Counting it
                    // as taken once it left the port lost every block the
                    // receiver refused, and the settlement went on as
                    // approved without it.
                    s.BlockState = 0;
                } else if (pp.ComReq != 19 && pp.ComReq != 16 && pp.HoldCheck == 0 &&
                           (pp.ComReq != 8 || (LeftText(s.SendText, 3) != "CTL" &&
                                               (s.SendText == std::string(1, kEot) || s.SendText.size() > 2)))) {
                    // A block or an EOT of a file transfer is answered with
                    // one control character. After one or two characters of
                    // its own (ACK, NAK, "C") the transfer collects what the
                    // far end sends: its next block, or the closing text or
                    // control record of the host, which begins with a letter
                    // that would otherwise read as the receiver's "C".
                    s.BlockState = 0;
                } else if (pp.ComReq == 8 &&
                           (LeftText(s.LastAnswer, 100) == LeftText(s.SendText, 100) || LeftText(s.SendText, 1) == "0")) {
                    s.BlockState = 3;
                } else {
                    s.BlockState = 1;
                }
                next = Next::W;
                break;
            case Next::W:
                if (ProcFetchNum(DebugMode) == 13) {
                    SleepTicks(182);
                    code = 6;
                    return;
                }
                if (pp.CaptureJoin == 0) s.RxBuffer.clear();
                if (pp.CaptureJoin != 0 && pp.KeepLineOpen != 0 && s.NetKind != "N" && ComInputEmpty() != 0) {
                    code = s.CaptureText.empty() ? 8 : 9;
                    return;
                }
                s.AnswerTimeout = AnswerTimeoutAfterSend();
                if (s.AnswerTimeout == 0 || pp.ExpectReply == 0) {
                    code = 8;
                    return;
                }
                RestartTimer(s.answerTimer);
                next = s.BlockState == 3 ? Next::V : Next::H;
                break;
            case Next::Done: break;
        }
    }
    // Every path above ends in a return; a loop that did not is a wait.
    s.RxPhase = 2;
    code = 3;
}

}  // namespace nvx
