/*
 * Plays the host's end of a batch settlement line that also takes downloads and authorizations.
 * Feed turns bytes into frames, answers a damaged one with NAK and a good one with ACK, and hands
 * its text to Answer, which strips the merchant's header, names the kind by the leading
 * characters, has Check compare the layout and then builds the reply. The setters change what
 * later messages are answered, and Messages shows what came in. Both sides share this state under
 * one mutex, which Feed holds for a whole chunk of bytes.
 */
#include "peers/hosts/fs_host_proc47_settle.h"

#include <cstdio>

#include "peers/block_host.h"

namespace peers {

namespace {

constexpr char kFsChar = 0x1C;

std::vector<std::string> Pieces(const std::string& text) {
    // Starts with one piece, so back() is valid from the first character and empty text still
    // yields pieces[0]. Two separators give three pieces.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == kFsChar) {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

bool AllOf(const std::string& text, const std::string& chars) {
    return text.find_first_not_of(chars) == std::string::npos;
}

// The header record: "960", FS, nineteen characters (eleven "0", then the
// program's version text over positions 16-23 of the record), FS, "0028".
void CheckHeader(const Proc47HostMessage& m, const std::string& name, DeviationLog& log) {
    const std::vector<std::string>& p = m.pieces;
    // The pieces are read by index below, so a wrong count ends the check.
    if (p.size() != 3) {
        log.Add({name, "header record field count", "3", std::to_string(p.size())});
        return;
    }
    CheckField(Fixed("record type", "960"), p[0], name, log);
    if (p[1].size() != 19 || p[1].compare(0, 11, std::string(11, '0')) != 0)
        log.Add({name, "header zeros and version", "eleven \"0\" and eight characters", p[1]});
    CheckField(Fixed("header end", "0028"), p[2], name, log);
}

// A detail record's fixed part: "966", the batch number (5), the reference
// (10 digits), "0", "5" (or "6" for a credit), the account, FS; the date
// (4 digits), the amount (7), the record number (5), the approval code (6),
// the second amount (7), FS; "000000", the entry, presence, "4" and the
// third code, and what follows (addendum, PS2000 data, additional data).
void CheckDetail(const Proc47HostMessage& m, const std::string& name, DeviationLog& log) {
    const std::vector<std::string>& p = m.pieces;
    // Only the first three pieces have a fixed layout; more may follow, so the count has a lower
    // bound only.
    if (p.size() < 3) {
        log.Add({name, "detail record field count", "3 at least", std::to_string(p.size())});
        return;
    }
    const std::string& a = p[0];
    // The account starts at index 20: 3 for "966", 5 batch, 10 reference, "0" and the kind. With
    // 12 to 19 digits the piece is 32 to 39 long.
    if (a.size() < 20 + 12 || a.size() > 20 + 19) {
        log.Add({name, "detail lead", "\"966\", batch, reference, \"0\", kind, account", a});
    } else {
        if (!AllOf(a.substr(8, 10), kDigitChars))
            log.Add({name, "detail reference", "ten digits", a.substr(8, 10)});
        if (a[18] != '0') log.Add({name, "detail position 19", "\"0\"", a.substr(18, 1)});
        if (a[19] != '5' && a[19] != '6') log.Add({name, "detail kind", "5 or 6", a.substr(19, 1)});
        CheckField({"detail account", 12, 19, kDigitChars, ""}, a.substr(20), name, log);
    }
    const std::string& b = p[1];
    // 4 + 7 + 5 + 6 + 7 = 29; the exact length keeps the substr calls below in range.
    if (b.size() != 29) {
        log.Add({name, "detail amounts", "29 characters", b});
    } else {
        CheckField({"detail date", 4, 4, kDigitChars, ""}, b.substr(0, 4), name, log);
        CheckField({"detail amount", 7, 7, kDigitChars, ""}, b.substr(4, 7), name, log);
        CheckField({"detail record number", 5, 5, kDigitChars, ""}, b.substr(11, 5), name, log);
        CheckField({"detail approval code", 6, 6, kAlnumBlankChars, ""}, b.substr(16, 6), name, log);
        CheckField({"detail second amount", 7, 7, kDigitChars, ""}, b.substr(22, 7), name, log);
    }
    // A short piece gives a short c, and the size test comes first, so c[6] to c[9] are read only
    // when ten characters are there. "0000001140" passes.
    const std::string c = p[2].substr(0, 10);
    if (c.size() != 10 || c.compare(0, 6, "000000") != 0 ||
        std::string("12").find(c[6]) == std::string::npos ||
        std::string("012").find(c[7]) == std::string::npos || c[8] != '4' ||
        std::string("03").find(c[9]) == std::string::npos)
        log.Add({name, "detail codes", "000000, entry, presence, 4, 0 or 3", c});
    // The group may open the section after ESC or follow an FS. The literals are split because a
    // hex escape would otherwise take in the digits "016".
    if (m.text.find("\x1b" "016") == std::string::npos && m.text.find("\x1c" "016") == std::string::npos)
        log.Add({name, "additional data", "the group 016", ShowControls(m.text)});
}

// The trailer: "968", the batch number, today's date (6 digits), "0", the
// merchant's running number, the count (3 digits), the total (8), the
// negative count (3, signed) and the negative total (8).
void CheckTrailer(const Proc47HostMessage& m, const std::string& name, DeviationLog& log) {
    const std::string& t = m.text;
    // The lengths add up to 37 without the running number, which may be empty here.
    if (m.pieces.size() != 1 || t.size() < 3 + 5 + 6 + 1 + 3 + 8 + 3 + 8) {
        log.Add({name, "trailer", "one record of 37 characters at least", ShowControls(t)});
        return;
    }
    CheckField({"trailer date", 6, 6, kDigitChars, ""}, t.substr(8, 6), name, log);
    if (t[14] != '0') log.Add({name, "trailer position 15", "\"0\"", t.substr(14, 1)});
    // The running number has no fixed length, so the fields behind it are counted from the end. In
    // a 40-character trailer it fills indexes 15 to 17, the count starts at 18, the total at 21,
    // the negative count at 29 and the negative total at 32.
    const size_t n = t.size();
    CheckField({"trailer negative total", 8, 8, kDigitChars, ""}, t.substr(n - 8), name, log);
    CheckField({"trailer negative count", 3, 3, kDigitChars + "- ", ""}, t.substr(n - 11, 3), name, log);
    CheckField({"trailer total", 8, 8, kDigitChars, ""}, t.substr(n - 19, 8), name, log);
    CheckField({"trailer count", 3, 3, kDigitChars, ""}, t.substr(n - 22, 3), name, log);
}

}  // namespace

int FsHostProc47Settle::Check(const Proc47HostMessage& m, const std::string& name,
                              DeviationLog& log) {
    // Returns what this message added to the log. A kind not named below adds nothing.
    const int before = log.Count();
    if (m.kind == "header") CheckHeader(m, name, log);
    if (m.kind == "detail") CheckDetail(m, name, log);
    if (m.kind == "trailer") CheckTrailer(m, name, log);
    if (m.kind == "download") {
        // " 5620", the body, "010".
        const std::string& t = m.text;
        // Nine is the 5-character lead, one body digit and "010". Tested first, it keeps size() -
        // 3 and size() - 8 from wrapping around. In " 562012010" the body is "12".
        if (t.size() < 9 || t.compare(t.size() - 3, 3, "010") != 0 ||
            !AllOf(t.substr(5, t.size() - 8), kDigitChars))
            log.Add({name, "download request", "\" 5620\", the body, \"010\"", t});
    }
    return log.Count() - before;
}

FsHostProc47Settle::FsHostProc47Settle(std::string header, int port)
    : header_(std::move(header)), tcp_([this](const std::string& in) { return Feed(in); }, port) {
    // Started in the body, when the members Feed works on have been built.
    tcp_.Start();
}

// Stopped before the members go, because the callback reaches them through this.
FsHostProc47Settle::~FsHostProc47Settle() { tcp_.Stop(); }

void FsHostProc47Settle::SetBatchNumber(const std::string& n) {
    std::lock_guard<std::mutex> g(mu_);
    batch_ = n;
}
void FsHostProc47Settle::SetHeader(const std::string& header) {
    std::lock_guard<std::mutex> g(mu_);
    header_ = header;
}
void FsHostProc47Settle::RefuseHeader(bool refuse) {
    std::lock_guard<std::mutex> g(mu_);
    refuseHeader_ = refuse;
}
void FsHostProc47Settle::RefuseTrailer(bool refuse) {
    std::lock_guard<std::mutex> g(mu_);
    refuseTrailer_ = refuse;
}
void FsHostProc47Settle::SilentTrailer(bool silent) {
    std::lock_guard<std::mutex> g(mu_);
    silentTrailer_ = silent;
}
void FsHostProc47Settle::DeclineSales(bool decline) {
    std::lock_guard<std::mutex> g(mu_);
    declineSales_ = decline;
}
void FsHostProc47Settle::QueueDownload(const std::string& records) {
    std::lock_guard<std::mutex> g(mu_);
    // One entry answers one download request, in the order queued. A leading "!" sends the rest as
    // it stands, status included; otherwise "96500" is put in front.
    download_.push_back(records);
}
std::vector<Proc47HostMessage> FsHostProc47Settle::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}
int FsHostProc47Settle::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// Called with the lock held; empty when no answer goes back.
std::string FsHostProc47Settle::Answer(const std::string& frame) {
    std::string text = frame;
    if (!header_.empty() && text.compare(0, header_.size(), header_) == 0) text.erase(0, header_.size());
    // The FS behind the header would hide the record type from the comparisons at position 0 and
    // add an empty first piece.
    if (!text.empty() && text[0] == kFsChar) text.erase(0, 1);
    Proc47HostMessage m;
    m.raw = frame;
    m.text = text;
    m.pieces = Pieces(text);
    // The kind is set before Check, which picks its layout by it. Text shorter than the lead
    // simply does not match.
    if (text.compare(0, 5, " 5620") == 0) m.kind = "download";
    else if (text.compare(0, 3, "960") == 0) m.kind = "header";
    else if (text.compare(0, 3, "966") == 0) m.kind = "detail";
    else if (text.compare(0, 3, "968") == 0) m.kind = "trailer";
    // The message is not stored yet, hence the + 1. A refusal here takes no download from the
    // queue and no approval number.
    if (Check(m, "message " + std::to_string(messages_.size() + 1), deviations_) > 0) {
        // Never accepted: the host refuses what deviates.
        messages_.push_back(m);
        return "96505LAYOUT";
    }
    std::string answer;
    if (text.compare(0, 5, " 5620") == 0) {
        m.kind = "download";
        if (download_.empty()) {
            answer = "96501";
        } else {
            // Copied before pop_front destroys the element.
            const std::string next = download_.front();
            download_.pop_front();
            answer = !next.empty() && next[0] == '!' ? next.substr(1) : "96500" + next;
        }
    } else if (text.compare(0, 3, "960") == 0) {
        m.kind = "header";
        answer = refuseHeader_ ? "96505REFUSED" : "96500" + batch_;
    } else if (text.compare(0, 3, "966") == 0) {
        m.kind = "detail";
        answer = "96500";
    } else if (text.compare(0, 3, "968") == 0) {
        m.kind = "trailer";
        answer = refuseTrailer_ ? "96505BATCH OUT OF BALANCE" : "96500C BATCH " + batch_ + " CLOSED";
        // Silence wins over a refusal: Feed has already put the ACK in its output and adds no
        // frame for an empty answer. The trailer is still recorded.
        if (silentTrailer_) answer.clear();
    } else {
        m.kind = "auth";
        char code[8];
        // The number moves on for a declined sale too. With approvals_ at 0 the code is "310001"
        // and the approval reads "96500AA310001", FS, "REF310001~".
        std::snprintf(code, sizeof code, "%06d", 310001 + approvals_++);
        answer = declineSales_ ? "96500ND000000" + std::string(1, kFsChar) + "DECLINED BY HOST~"
                               : "96500AA" + std::string(code) + std::string(1, kFsChar) + "REF" + code + "~";
    }
    messages_.push_back(m);
    return answer;
}

std::string FsHostProc47Settle::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        // Other reader events need no answer; an unfinished frame waits in reader_ for the next
        // call.
        if (reader_.Feed(c) != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            ++bad_;
            out.push_back(kNak);
            continue;
        }
        out.push_back(kAck);
        const std::string answer = Answer(reader_.Text());
        if (!answer.empty()) out += Frame(answer);
    }
    return out;
}

}  // namespace peers
