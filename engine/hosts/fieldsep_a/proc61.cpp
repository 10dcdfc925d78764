// Processor "g", authorization road. The request record is built field by
// field as the host exchange hands the fields over: the opening call lays
// down the transaction prefix and terminal block, the expiry goes year first,
// and the amount field brings the whole tail of the record (amounts, the
// extension group with its lettered sub-fields, the card-verification group)
// and ends the field calls. Replies are FS-separated pieces: piece 1 holds
// the host's word, piece 6 the address-verification letter, piece 7 the
// approval code and piece 10 the lettered PS2000 data.
#include "hosts/fieldsep_a/proc61.h"

#include "comms/comms.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/approval_words.h"
#include "setup/setup.h"

namespace nvx {

namespace g_module {

namespace {

const std::string kFsText(1, kFs);

std::string Fs(int n) { return std::string(static_cast<size_t>(n), kFs); }

bool IsOneOf(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t s : set)
        if (v == s) return true;
    return false;
}

// A text left-aligned in n characters: blank-filled or cut.
std::string PadOrCut(const std::string& t, int32_t n) {
    std::string out = LeftText(t, n);
    out.resize(static_cast<size_t>(n), ' ');
    return out;
}

// MMYY becomes YYMM.
std::string YearFirst(const std::string& expiry) {
    return MidText(expiry, 3, 2) + LeftText(expiry, 2);
}

// The lettered sub-field of the PS2000 text at (position, width), when it is
// not all blanks.
std::string SubField(const std::string& ps2000, char letter, int32_t position, int32_t width) {
    const std::string part = MidText(ps2000, position, width);
    if (TextGreater(part, SpaceText(width)) == 0) return {};
    return std::string(1, letter) + part;
}

// The letter group of the extension: "a", the card programme's data for an
// incremental or a reversal (or the purchase-card marker otherwise), and the
// summary values of the industries that carry them.
std::string LetterGroup() {
    std::string s = "a";
    const int32_t industry = ProcFetchNum(IndustryClass);
    if (!IsOneOf(industry, {1, 2, 4, 5, 6})) return s + "Y";
    const int32_t incremental = ProcFetchNum(IncrementalFlag);
    const int32_t reversal = ProcFetchNum(ReversalFlag);
    if (incremental == 1 || reversal != 0) {
        const std::string ps2000 = ProcFetch(PS2000Data);
        if (incremental == 1)
            s += "I";
        else if (TextGreater(LeftText(ps2000, 1), " ") != 0)
            s += LeftText(ps2000, 1);
        s += Ps2000SubFields(ps2000);
    } else {
        s += ProcFetch(SummaryCmP) == ProcFetch(YesLetter) ? "P" : "Y";
    }
    if (IsOneOf(industry, {4, 5, 6}) && reversal != 1) {
        s += "f" + ProcFetch(SummaryType) + "g" + ProcFetch(SummaryTotal);
        const std::string rate = ProcFetch(SummaryRateLetter);
        if (TextGreater(rate, " ") != 0) s += "h" + rate;
    }
    return s;
}

// The tail of the record, built when the amount field comes.
std::string RecordTail(std::string t) {
    const int32_t link = ProcFetchNum(LinkMode);
    const int32_t reversal = ProcFetchNum(ReversalFlag);
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t fields = ProcFetchNum(FieldCount);
    std::string x;
    if (link == LinkKind::Debit) {
        t = GetField(fields + 3) + kFsText + AddNumText(t, ProcFetch(CashbackAmount));
        x = ProcFetch(CashbackAmount);
    } else if (reversal != 0) {
        t = ProcFetch(StoredNewTotal);
        x = ProcFetch(StoredPreviousTotal) + kFsText + LeftText(ProcFetch(StoredApprovalText), 6);
    } else {
        x = ProcFetch(TxnAmount2);
    }
    t += kFsText + x;

    if (link == LinkKind::Dial) {
        std::string e;
        if (IsOneOf(type, {3, 4, 5})) {
            e = kFsText + ProcFetch(StoredSecondValue);
            const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
            if (type == TxnKind::GAGroup && approvalField != -1)
                e += kFsText + GetField(approvalField);
            std::string time = ProcFetch(TxnTime);
            e += Fs(3) + DateWithSlash(ProcFetch(TxnDate)) + CompactTime(time);
        }
        e += kFsText;
        if (merchant == 0) e += LetterGroup();
        if (reversal == 0) {
            e += kFsText;
            if (ProcFetchNum(AvsRequested) != 0)
                e += PadOrCut(ProcFetch(AvsZip), 9) + LeftText(ProcFetch(AvsStreet), 20);
        }
        t += e + kFsText;
    }

    if (reversal == 0) {
        const int32_t pad = ProcFetchNum(PinPadSetting);
        const std::string padField = GetField(fields + 4);
        t += Fs(2) + LeftText(GetFieldClean(0), 4);
        if (link == LinkKind::Debit) {
            if (type == TxnKind::Return) t += Fs(5);
            t += kFsText;
            t += pad == 4 ? RightText(padField, 16) : kFsText + padField;
        }
        t += Fs(2);
        if (link == LinkKind::Debit) {
            t += kFsText;
            if (pad == 4) t += kFsText + LeftText(padField, 16);
        }
    }

    if (merchant == 0 && (type == TxnKind::Sale || type == TxnKind::C7Group)) {
        t += CardVerificationGroup();
        // Where the value's last four characters will stand in the framed
        // message: STX, the header that the send step builds (twelve
        // characters longer than the one the exchange holds now), the
        // record so far and the FS before this tail.
        const int32_t at = TextLength(ProcFetch(HostRecord)) +
                           TextLength(ProcFetch(MessageHeader)) + TextLength(t) + 12;
        ProcStore(std::to_string(at) + ":4", CVV2Value);
    }
    return t;
}

}  // namespace

std::vector<ReplyPiece> ReplyPieces(const std::string& reply) {
    std::vector<ReplyPiece> pieces;
    size_t from = 0;
    for (;;) {
        const size_t fs = reply.find(kFs, from);
        if (fs == std::string::npos) break;
        pieces.push_back({reply.substr(from, fs - from), static_cast<int32_t>(from) + 1});
        from = fs + 1;
    }
    return pieces;
}

std::string Ps2000Text(const std::string& piece) {
    struct Letter {
        char letter;
        int32_t position, width;
    };
    static constexpr Letter kLetters[] = {
        {'a', 1, 1}, {'b', 4, 15}, {'c', 19, 4}, {'d', 23, 1}, {'e', 2, 2}};
    std::string out = SpaceText(23);
    for (const Letter& l : kLetters) {
        const size_t at = piece.find(l.letter);
        if (at == std::string::npos) continue;
        const std::string value = piece.substr(at + 1, static_cast<size_t>(l.width));
        out.replace(static_cast<size_t>(l.position - 1), value.size(), value);
    }
    return out;
}

std::string Ps2000SubFields(const std::string& ps2000) {
    return SubField(ps2000, 'b', 4, 15) + SubField(ps2000, 'c', 19, 4) +
           SubField(ps2000, 'd', 23, 1) + SubField(ps2000, 'e', 2, 2);
}

std::string CardVerificationGroup() {
    const std::string v = UpperText(TrimRightText(TrimLeftText(TagValueOrDefault("CVV", ""))));
    const std::string none = "    ";
    if (v.empty() || v == "BBBB") return "01" + none;
    if (v == "IIII") return "21" + none;
    if (v == "NNNN") return "91" + none;
    if (v.size() == 4) return "11" + v;
    return "11 " + v;
}

void FormatRequestField() {
    int32_t index = ProcFetchNum(FieldIndex);
    std::string text = ProcFetch(FieldText);
    const int32_t kind = ProcFetchNum(FieldKind);
    const int32_t link = ProcFetchNum(LinkMode);
    if (index == -1) {
        text = ProcFetch(MessageBody);
        if (link == LinkKind::Dial || link == LinkKind::Debit) {
            std::string prefix, block;
            Proc61TxnPrefix(prefix, block, ProcFetch(MerchantIdText));
            // A re-authorization for less goes as a partial reversal.
            if (ProcFetchNum(ReversalFlag) == 1) SetMidText(prefix, 5, 1, "6");
            text = prefix + kFsText + block;
        }
    } else if (index == -2) {
        // The record ends with its last field: the closing call adds
        // nothing, so the separator the exchange puts before every call
        // stays out.
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 2) {
        text = YearFirst(text);
    } else if (kind == 3) {
        text = RecordTail(text);
        index = ProcFetchNum(FieldCount);
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

void BuildMessageHeader() {
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    ProcStore("*02" + ProcFetch(SequenceNumber) + kFsText + KeyedText(4, merchant) + kFsText +
                  LeftText(ProcFetch(MerchantIdText), 3),
              MessageHeader);
    ProcStore("-1", ResultText);
}

// The reply with its letters as the host wrote them, when the session's
// upper-cased answer is this very reply; the PS2000 sub-fields are marked by
// lower-case letters that upper-casing would hide. The reply itself when it
// did not come from the line (training, a stored reply).
std::string ReplyWithItsCase(const std::string& reply) {
    const std::string received = ReceivedReplyCase();
    return !received.empty() && UpperText(received) == reply ? received : reply;
}

// The host's reply opens with the sequence number of the request it answers
// (the number the header carried after "*02"), as the simulated reply does.
// A reply with another number there answers another request: its word is
// not this sale's approval.
static bool AnswersThisRequest(const std::string& reply) {
    const size_t first = reply.find(kFs);
    return first != std::string::npos && reply.substr(0, first) == ProcFetch(SequenceNumber);
}

void ApprovalVerdict() {
    std::string tag = "CVV";
    const int32_t field = FindTagValue(tag);
    if (field >= 0 && ProcFetchNum(StatusCommand) == 0 && !GetField(field).empty())
        PutField("****", field);

    const std::string reply = ProcFetch(ResponseText);
    std::string word = reply;
    const size_t first = reply.find(kFs);
    if (first != std::string::npos) {
        word = reply.substr(first + 1);
        const size_t second = word.find(kFs);
        if (second != std::string::npos) word.resize(second);
    }
    bool approved;
    if (ProcFetchNum(StatusCommand) != 0) {
        approved = hostrec::HoldsWord(word, MessageText(MsgHostOkWord));
    } else if (!AnswersThisRequest(reply)) {
        // The verdict is final: no approval word of another request's
        // answer may approve this sale.
        approved = false;
        ProcStore("~", ApprovalList);
    } else {
        // "AP" is the host's approval status ("AP", "APPROVED", "AP 123");
        // a referral ("REFER", "REFER TO ISSUER") is no approval: the clerk
        // sees the host's text on a refused sale and calls, as for every
        // other host's referral.
        approved = LeftText(word, 2) == "AP" && LeftText(word, 6) != "AP DUP";
    }
    ProcStore(approved ? "-1" : NumToText(0), ResultText);
    // From here on the sale keeps the reply as the host wrote it: the
    // answer text and the batch read the lower-case PS2000 letters from it,
    // and the settlement reads them again from the stored reply.
    const std::string withCase = ReplyWithItsCase(reply);
    if (withCase != reply) ProcStore(withCase, ResponseText);
}

void ReplyAnswerText() {
    const std::string reply = ProcFetch(ResponseText);
    if (ProcFetchNum(StatusCommand) != 0) {
        const size_t first = reply.find(kFs);
        ProcStore(first == std::string::npos ? reply : reply.substr(first + 1), ResultText);
        return;
    }
    const int32_t link = ProcFetchNum(LinkMode);
    const bool approved = ProcFetchNum(AuthOK) != 0;
    const std::vector<ReplyPiece> pieces = ReplyPieces(reply);
    for (size_t n = 0; n < pieces.size(); ++n) {
        const std::string& piece = pieces[n].text;
        if (n == 1 && !approved) {
            ProcStore(piece, ResultText);
            ProcStore(std::string(), Result3);
            return;
        }
        if (n == 7 && approved && link == LinkKind::Dial) ProcStore(piece, ResultText);
        // Where piece 6 begins: the address-verification letter.
        if (n == 6) ProcStoreNum(pieces[n].start, AVSPositionStore);
        if (n == 9 && link == LinkKind::Debit) ProcStore(piece, ResultText);
        if (n == 10) {
            if (link == LinkKind::Debit) {
                ProcStore(pieces[9].text + piece, ResultText);
                ProcStore(reply.substr(static_cast<size_t>(pieces[n].start - 1)), Result3);
            } else {
                const std::vector<ReplyPiece> cased = ReplyPieces(ReplyWithItsCase(reply));
                ProcStore(Ps2000Text(n < cased.size() ? cased[n].text : piece), Result3);
            }
            return;
        }
    }
    ProcStore(std::string(), Result3);
}

void SimulatedReply() {
    std::string answer = ProcFetch(AnswerText);
    std::string code;
    if (ProcFetchNum(AuthOK) != 0) {
        code = RightText(answer, 6);
        answer = ProcFetchNum(StatusCommand) == 0 ? std::string("AP") : MessageText(MsgHostOkWord);
    }
    ProcStore(ProcFetch(SequenceNumber) + kFsText + answer + Fs(5) + "Y" + kFsText + code + kFsText,
              ResultText);
    // A whole host message: it opens with the request's sequence number, as
    // the host's reply does, so nothing may stand in front of it.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

void DuplicateAnswer() {
    const bool duplicate = ProcFetchNum(OfflineMode) == 0 &&
                           FindText(ProcFetch(ResponseText), kFsText + "AP DUPE" + kFsText) > 0;
    ProcStore(duplicate ? "~" : "", ResultText);
}

void SkipReversedRecord() {
    ProcStore(FindText(ProcFetch(ResponseText), kFsText + "0NC" + kFsText) > 0 ? "-1" : "",
              ResultText);
}

void SetupValueFromReply() {
    if (ProcFetchNum(LinkMode) != LinkKind::Debit) return;
    const std::vector<ReplyPiece> pieces = ReplyPieces(ProcFetch(ResponseText));
    if (pieces.empty()) return;
    ProcStore(pieces[pieces.size() < 11 ? pieces.size() - 1 : 10].text, ResultText);
}

void SetupOverride() {
    const bool shared = ProcFetchNum(MerchantIndex) == 5 &&
                        ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
                        KeyedText(4, 4) == KeyedText(4, 5);
    // The character code of processor "C", with the engine's leading blank.
    ProcStore(shared ? NumToText('C') : std::string(), ResultText);
}

}  // namespace g_module

void Proc61TxnPrefix(std::string& prefix, std::string& block, const std::string& setupText) {
    const int32_t link = ProcFetchNum(LinkMode);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t industry = ProcFetchNum(IndustryClass);
    std::string code = ProcFetch(MessageBody);
    if (code == "00") {
        if (link == LinkKind::Debit) {
            const int32_t extra = ProcFetchNum(ExtraAmountField);
            if (extra != -1 && AmountSign(GetFieldAmount(extra)) != 0) code = "09";
        } else {
            const int32_t zip = ProcFetchNum(AvsPostalField);
            const int32_t street = ProcFetchNum(AvsStreetField);
            const int32_t amount = ProcFetchNum(AmountField);
            if (zip != -1 && street != -1 && amount != -1 &&
                (!GetField(zip).empty() || !GetField(street).empty()))
                code = AmountSign(GetFieldAmount(amount)) != 0 ? "17" : "38";
        }
    }
    if (ProcFetchNum(TxnType) == TxnKind::C7Group) code = "14";
    prefix = code + "0001";
    if (merchant > 6) {
        SetMidText(prefix, 3, 1, "9");
        SetCharAt(prefix, 4, merchant + 41);
    } else if (link == LinkKind::Dial) {
        SetMidText(prefix, 3, 1, "3");
    }
    const int32_t bin = TextToNum(LeftText(ProcFetch(CardRouting), 4));
    if (bin >= 3528 && bin <= 3589) SetMidText(prefix, 3, 2, "91");
    if (ProcFetchNum(ForcedAccountFlag) != 0) {
        const char* resend =
            ProcFetchNum(SettleFlag) == 1 ? "4" : (ProcFetchNum(OfflineMode) == 0 ? "1" : "5");
        SetMidText(prefix, 5, 1, resend);
    }

    block = LeftText(MidTextFrom(setupText, 8) + "000000000000", 12);
    const bool keyed = !(link == LinkKind::Debit || ProcFetchNum(CardParseResult) != 0);
    SetMidText(block, 7, 1, keyed ? "6" : "2");
    SetMidText(block, 1, 1, keyed && industry == Industry::MailOrder ? "6" : "2");
    const std::string addendum = ProcFetch(AddendumSetupText);
    if (TrimLeftText(addendum).size() > 0 && industry == Industry::MailOrder && keyed &&
        (merchant == 0 || merchant == 1))
        SetMidText(block, 8, 1, RightText(addendum, 1));
    else if (industry == Industry::MailOrder)
        SetMidText(block, 8, 1, "1");
    if (link != LinkKind::Dial && ProcFetchNum(FurtherPortIndex2) != 0 &&
        ProcFetchNum(PinPadSetting) != 1)
        SetMidText(block, 2, 1, "1");
    ProcStore(code, MessageBody);
}

void Proc61() {
    using namespace g_module;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            FormatRequestField();
            break;
        case ModuleOp::ApprovalCheck:
            ApprovalVerdict();
            break;
        case ModuleOp::AnswerText:
            ReplyAnswerText();
            break;
        case ModuleOp::TrainingAnswer:
            SimulatedReply();
            break;
        case ModuleOp::SettlementStart:
            SettlementHeader();
            break;
        case ModuleOp::StatusConversion:
            SkipReversedRecord();
            break;
        case ModuleOp::SettlementRecord:
            DetailRecord();
            break;
        case ModuleOp::SettlementBlockEnd:
            BlockHeader();
            break;
        case ModuleOp::AfterHostExchange:
            SetupValueFromReply();
            break;
        case ModuleOp::FramingChoice:
            BuildMessageHeader();
            break;
        case ModuleOp::RetryRequest:
            DuplicateAnswer();
            break;
        case ModuleOp::SettlementStep:
            ClosingCheck();
            break;
        case ModuleOp::BatchFileLetter:
            SetupOverride();
            break;
        case ModuleOp::SettlementTotals:
            SettlementTotals();
            break;
        default:
            break;
    }
}

NVX_REGISTER_PROCESSOR('g', Proc61);

}  // namespace nvx
