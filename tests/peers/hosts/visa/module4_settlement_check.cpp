/*
 * Checks the settlement blocks of a merchant, one call a block, in one of two layouts:
 * field-separated text with several details a block, or fixed positions with one record a block.
 * VisaSettleState links the calls, so blocks must come in the order they were sent: a header
 * resets it, details raise the count and the net sum, and the trailer is compared with both.
 * Mismatches go through a callback that collects and counts them. Reading goes on after a mismatch
 * as long as the layout of the rest is still known.
 */
#include "peers/hosts/visa/module4_settlement_check.h"

#include <cstdint>
#include <functional>

#include "peers/block_host.h"
#include "peers/hosts/visa/visa_host.h"

namespace peers {

namespace {

// There is one part more than there are separators, so even empty text gives one empty part. A
// text that opens with FS has an empty first part, which the block checks below count on.
std::vector<std::string> SplitFs(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == kVFs)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// Empty text is not a number. The std::stoi and std::stoll calls in this code rely on that, as
// both throw when they find no digits.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The result -1 means unreadable, which no digit string can produce. At most 17 digits are taken,
// so the value fits in 64 bits.
int64_t Number(const std::string& s) { return AllDigits(s) && s.size() < 18 ? std::stoll(s) : -1; }

// The day is held against 31 in every month, so 0230 passes.
bool MonthDay(const std::string& s) {
    if (s.size() != 4 || !AllDigits(s)) return false;
    const int month = std::stoi(s.substr(0, 2)), day = std::stoi(s.substr(2, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The sign is dropped and a longer number is not cut: -125 in width 8 gives 00000125, and 12345 in
// width 4 stays 12345.
std::string Pad(int64_t n, size_t width) {
    std::string t = std::to_string(n < 0 ? -n : n);
    if (t.size() < width) t.insert(0, width - t.size(), '0');
    return t;
}

// The host codes of the module's record file: sale 11, debit sale 21, the
// mail-order forms 12 and 22, with an extra amount 13 and 23; their refunds
// and other transactions keep two digits.
bool HostCodeFits(const std::string& code, int industry) {
    if (code.size() != 2 || !AllDigits(code)) return false;
    if (industry == 2 && (code == "11" || code == "21")) return false;  // class 2 sends 12 or 22
    return true;
}

// One field-separated detail from fields[i] (its prefix) on; i is left
// behind its last field. Returns false when the fields run out.
bool ReadDetail(
    const std::vector<std::string>& f, size_t& i, const VisaMerchant& m, VisaSettleState& s,
    const std::function<void(const std::string&, const std::string&, const std::string&)>& dev) {
    // The count is raised only at the end of the function, so the detail being read is number
    // details + 1.
    const std::string label = "detail " + std::to_string(s.details + 1) + " ";
    // Past the end it reports the missing field, returns empty text and leaves i alone. The
    // reading then continues, and each further field the prefix calls for is reported too.
    auto next = [&](const char* what) -> std::string {
        if (i >= f.size()) {
            dev(label + what, "a field", "end of block");
            return std::string();
        }
        return f[i++];
    };
    std::string prefix = next("prefix");
    if (prefix.size() != 4 && prefix.size() != 8) {
        dev(label + "prefix", "4 characters (8 with a debit's T@@@)", prefix);
        // The prefix decides which fields follow, so without a usable one the rest of the block
        // can't be divided into details.
        return false;
    }
    // The four characters are read as bit flags. In the first, "o" and "s" are odd and announce
    // the class-3 text, while "n" and "o" mean a keyed card.
    const unsigned char p1 = prefix[0], p2 = prefix[1], p3 = prefix[2], p4 = prefix[3];
    const bool debit = (p4 & 1) != 0;
    if (p1 != 'n' && p1 != 'o' && p1 != 'r' && p1 != 's')
        dev(label + "prefix 1", "n, o, r or s", prefix.substr(0, 1));
    // A "p" is 112 = 64 + 32 + 16, so a second amount and a CMS follow but no CMT. The value 71
    // stands for the four stay fields and has the 32, 16 and 8 bits clear, so it needs its own
    // branch below.
    if (p2 != 71 && (p2 < 64 || (p2 & 7) != 0))
        dev(label + "prefix 2", "64 + 32/16/8, or 71", prefix.substr(1, 1));
    // With the optional bits masked out, 66 must remain. "F" is 70 = 66 + 4, a detail with an
    // approval code; "N" is 78 and adds the S groups.
    if ((p3 & ~(4 | 8 | 16)) != 66) dev(label + "prefix 3", "66 + 4/8/16", prefix.substr(2, 1));
    const bool stay = p2 == 71;
    // The debit bit is taken from the character itself, so this comparison tests the other bits:
    // "@" or "A" normally, "P" or "Q" for classes 4 and 5. Whether debit is consistent is tested
    // against the prefix length next.
    const int wantP4 = (m.industryClass == 4 || m.industryClass == 5 ? 80 : 64) + (debit ? 1 : 0);
    if (p4 != wantP4)
        dev(label + "prefix 4", std::string(1, static_cast<char>(wantP4)), prefix.substr(3, 1));
    if (debit != (prefix.size() == 8))
        dev(label + "debit mark", "T@@@ exactly with payment kind 2", prefix);
    if (prefix.size() == 8 && prefix.substr(4) != "T@@@")
        dev(label + "debit mark", "T@@@", prefix.substr(4));

    const std::string code = next("host code");
    if (!HostCodeFits(code, m.industryClass))
        dev(label + "host code", "two digits of the class", code);
    const std::string amount = next("amount");
    if (!AllDigits(amount)) dev(label + "amount", "digits", amount);
    const bool keyed = p1 == 'n' || p1 == 'o';
    std::string account = next("card");
    std::string expiry;
    // A keyed card has its expiry in a field of its own; otherwise it stands behind "=" in the
    // card field and is cut off, so that the account can be checked alone. With no "=" the expiry
    // stays empty and is reported.
    if (keyed) {
        expiry = next("expiry");
    } else {
        const size_t eq = account.find('=');
        if (eq != std::string::npos) {
            expiry = account.substr(eq + 1);
            account.erase(eq);
        }
    }
    if (!AllDigits(account) || account.size() < 13 || account.size() > 19)
        dev(label + "account", "13-19 digits", account);
    // The expiry as the authorization sent it: month, then year.
    if (expiry.size() != 4 || !AllDigits(expiry) || std::stoi(expiry.substr(0, 2)) < 1 ||
        std::stoi(expiry.substr(0, 2)) > 12)
        dev(label + "expiry", "MMYY", expiry);
    const std::string date = next("date");
    if (!MonthDay(date)) dev(label + "date", "MMDD", date);
    if (p1 & 1) {
        if (next("class-3 text").empty()) dev(label + "class-3 text", "a text", "");
    }
    if (stay) {
        // The four stay fields have to be present but may be empty; only their length is limited.
        for (const char* what : {"stay 1", "stay 2", "stay 3", "stay 4"}) {
            const std::string v = next(what);
            if (v.size() > 4) dev(label + what, "at most 4 characters", v);
        }
    } else {
        // The flagged fields come in this fixed order, and a flag that is off means no field at
        // all, not an empty one.
        if (p2 & 32) {
            const std::string second = next("second amount");
            if (!AllDigits(second) || second.size() < 3)
                dev(label + "second amount", "3 digits or more", second);
        }
        if (p2 & 16) {
            const std::string cms = next("CMS");
            if (cms.empty() || cms.size() > 3) dev(label + "CMS", "1-3 characters", cms);
        }
        if (p2 & 8) {
            const std::string cmt = next("CMT");
            if (cmt.empty() || cmt.size() > 10) dev(label + "CMT", "1-10 characters", cmt);
        }
    }
    if (p3 & 8) {
        const std::string groups = next("S groups");
        if (!groups.empty() && groups[0] != 'S') dev(label + "S groups", "empty or S...", groups);
    }
    // A clear 4 bit marks a refund: it has no approval code, and its amount is subtracted below.
    const bool refund = (p3 & 4) == 0;
    if (!refund) {
        const std::string approval = next("approval code");
        if (approval.size() != 6) dev(label + "approval code", "6 characters", approval);
    }
    // The number has no leading zeros here, unlike in the capture format, and starts at 1 after a
    // header.
    const std::string recno = next("record number");
    if (recno != std::to_string(s.details + 1))
        dev(label + "record number", std::to_string(s.details + 1), recno);
    if (debit) {
        if (next("debit 9") != "9") dev(label + "debit 9", "9", f[i - 1]);
        const std::string seq = next("sequence");
        if (!AllDigits(seq)) dev(label + "sequence", "digits", seq);
    }
    if (m.industryClass == 4 || m.industryClass == 5) {
        const std::string stayCode = next("industry code");
        if (stayCode != "93" && stayCode != "91")
            dev(label + "industry code", "93 or 91", stayCode);
    }
    ++s.details;
    // An unreadable amount was reported above and counts as 0, so the sum can go on. A sale of
    // 1000 and a refund of 250 leave 750.
    const int64_t value = Number(amount) < 0 ? 0 : Number(amount);
    s.netSum += refund ? -value : value;
    return true;
}

VisaSettleBlock CheckFieldSeparated(
    const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
    const std::function<void(const std::string&, const std::string&, const std::string&)>& dev,
    VisaSettleBlock b) {
    // The text must hold at least its four head characters, as one accepted by
    // IsModule4SettleBlock does; substr(4) throws on less. A head other than B.95 is read as a
    // trailer.
    const std::string head = text.substr(0, 4);
    const std::vector<std::string> f = SplitFs(text.substr(4));
    if (end != kEtx) dev("end character", "ETX", "other");
    if (head == "B.95") {
        size_t i = 0;
        if (!f.empty() && f[0] == "@@@@") {
            // The first block opens with the header record.
            if (f.size() < 2 || f[0] != "@@@@" || f[1] != "98")
                dev("header record", "@@@@ FS 98", text.substr(4, 7));
            // The reset has to come before the details of the same block are read, because they
            // already count towards the new batch.
            s = VisaSettleState{};
            s.started = true;
            b.kind = "header details";
            i = 2;
        } else {
            // A continuing block starts with FS, so its first part is empty and its details begin
            // at index 1. The state carries on from the block before.
            if (f.empty() || !f[0].empty()) dev("block", "FS and a detail", f.empty() ? "" : f[0]);
            b.kind = "details";
            i = 1;
        }
        if (i >= f.size()) dev("block", "at least one detail", "none");
        // The loop ends because a detail that returns true has used up at least its prefix.
        while (i < f.size())
            if (!ReadDetail(f, i, m, s, dev)) break;
        return b;
    }
    // The trailer.
    b.kind = "trailer";
    if (!s.started) dev("trailer", "after a header", "no header");
    // The leading FS makes five parts of four fields. With any other number the function returns
    // early and leaves the state as it was.
    if (f.size() != 5 || !f[0].empty()) {
        dev("trailer", "FS @@A` FS 99 FS count FS total", text.substr(4));
        return b;
    }
    if (f[1] != "@@A`") dev("trailer 1", "@@A`", f[1]);
    if (f[2] != "99") dev("trailer 2", "99", f[2]);
    // The count is sent in three digits: 7 is padded to 0007 and cut to 007. From 1000 up to 9999
    // the thousands digit drops out.
    const std::string count = Pad(s.details, 4).substr(1);
    if (f[3] != count) dev("trailer count", count, f[3]);
    // The total has no sign and no padding, so a net sum of -250 is expected as 250.
    const std::string total = std::to_string(s.netSum < 0 ? -s.netSum : s.netSum);
    if (f[4] != total) dev("trailer total", total, f[4]);
    s.ended = true;
    s.started = false;
    return b;
}

// Declared ahead because CheckCapture passes its line items and purchase-card records on to these
// three. Their definitions use DevFn, which names the same callback type.
void CheckVisaLineItem(const std::string& r, int item,
                       const std::function<void(const std::string&, const std::string&, const std::string&)>& dev);
void CheckMasterCardBlock(const std::string& r, int remaining,
                          const std::function<void(const std::string&, const std::string&, const std::string&)>& dev);
void CheckMasterCardLineItem(const std::string& r, int item,
                             const std::function<void(const std::string&, const std::string&, const std::string&)>& dev);

// Capture format: one record a block.
VisaSettleBlock CheckCapture(
    const std::string& text, char end, VisaSettleState& s,
    const std::function<void(const std::string&, const std::string&, const std::string&)>& dev,
    VisaSettleBlock b) {
    // In this format headerCount holds how many records the last main record announced and that
    // are still to come, and items counts its line items so far.
    const std::string head = text.substr(0, 4);
    const std::string r = text.substr(4);
    if (end != kEtx) dev("end character", "ETX", "other");
    // An addendum carries the number of its main record, because only main records raise the
    // count.
    auto expectNumber = [&](const std::string& what, const std::string& got) {
        if (got != Pad(s.details, 4)) dev(what + " record number", Pad(s.details, 4), got);
    };
    if (head == "B.99") {
        b.kind = "trailer";
        if (s.headerCount > 0)
            dev("trailer", "after every announced record",
                std::to_string(s.headerCount) + " missing");
        // Three main records with a net sum of 12500 give 99, 0003 and 00012500. The sum is
        // written without its sign.
        const std::string want = "99" + Pad(s.details, 4) + Pad(s.netSum, 8);
        if (r != want) dev("trailer", want, r);
        s.started = false;
        s.ended = true;
        return b;
    }
    // The header is recognised by its length and its closing 98, before the record kind is looked
    // at.
    if (r.size() == 12 && r.substr(10) == "98") {
        b.kind = "header";
        s = VisaSettleState{};
        s.started = true;
        // HHMM, the date as YYMMDD, "98".
        const bool ok = AllDigits(r.substr(0, 10)) && r.substr(0, 2) < "24" &&
                        r.substr(2, 2) < "60" && MonthDay(r.substr(6, 2) + r.substr(8, 2));
        // Hour and minute are compared as text, which agrees with number order because both sides
        // have two digits. The year has to be digits and nothing more.
        if (!ok) dev("header", "HHMM YYMMDD 98", r);
        return b;
    }
    const std::string kind = r.substr(0, 3);
    if (kind == "001") {
        b.kind = "main";
        if (s.headerCount > 0)
            dev("main record", "after every announced record",
                std::to_string(s.headerCount) + " missing");
        // Counted before the length test, so a malformed main record doesn't shift the numbers
        // expected of those after it.
        ++s.details;
        // The fixed positions below rely on the full length.
        if (r.size() != 112) {
            dev("main record length", "112", std::to_string(r.size()));
            return b;
        }
        const std::string account = r.substr(13, 19);
        // The last digit marks the end of the account: 16 digits and three blanks give index 15
        // and a length of 16. A blank between digits fails the digit test.
        const size_t digits = account.find_last_of("0123456789");
        if (digits == std::string::npos || digits + 1 < 13 ||
            !AllDigits(account.substr(0, digits + 1)))
            dev("main account", "13-19 digits, blanks after", account);
        if (!AllDigits(r.substr(5, 8))) dev("main amount", "8 digits", r.substr(5, 8));
        if (!AllDigits(r.substr(32, 4))) dev("main expiry", "4 digits", r.substr(32, 4));
        if (!AllDigits(r.substr(36, 6)) || !AllDigits(r.substr(42, 6)))
            dev("main date and time", "12 digits", r.substr(36, 12));
        expectNumber("main", r.substr(81, 4));
        if (r.substr(95, 2) != "00") dev("main 96-97", "00", r.substr(95, 2));
        if (r[97] != '0' && r[97] != '9') dev("main 98", "0 or 9", r.substr(97, 1));
        if (!AllDigits(r.substr(109, 2))) dev("main record count", "2 digits", r.substr(109, 2));
        if (r[111] != 'Y' && r[111] != 'N') dev("main 112", "Y or N", r.substr(111, 1));
        // An unreadable count becomes 0, so records that follow are reported as not announced.
        s.headerCount = AllDigits(r.substr(109, 2)) ? std::stoi(r.substr(109, 2)) : 0;
        s.items = 0;
        // Six blanks where a sale has its approval code make the record a refund, which lowers the
        // net sum.
        const bool refund = r.substr(73, 6) == "      ";
        const int64_t value = Number(r.substr(5, 8)) < 0 ? 0 : Number(r.substr(5, 8));
        s.netSum += refund ? -value : value;
        return b;
    }
    // An addendum or a line item of the last main record.
    b.kind = kind;
    if (s.headerCount <= 0) dev(kind, "a record the main record announced", "one more");
    // Lowered before the checks by kind, which therefore see the number of records still to come
    // after this one.
    --s.headerCount;
    if (kind == "S01" || kind == "C01" || kind == "D01" || kind == "AT1" || kind == "VP1" ||
        kind == "VP2" || kind == "MP1" || kind == "VP3" || kind == "MP2") {
        expectNumber(kind, r.substr(3, 4));
    } else {
        dev("record kind", "S01 C01 D01 AT1 VP1 VP2 MP1 VP3 MP2", kind);
        return b;
    }
    if (kind == "D01" && (r.size() != 7 + 1 + 26 + 6 || r.substr(34) != "20000Y"))
        dev("D01", "tail, block, 2 0000 Y", r);
    if (kind == "VP1" && (r.size() != 7 + 12 + 1 + 43 || !AllDigits(r.substr(7, 12))))
        dev("VP1", "tax in 12, flag, block of 43", r);
    if (kind == "VP3") {
        // The total is found from the end of the record, just before the closing flag.
        if (r.size() < 7 + 3 + 12 + 1 || !AllDigits(r.substr(r.size() - 13, 12)))
            dev("VP3", "line text, total in 12, flag", r);
        const char last = r.empty() ? ' ' : r.back();
        // Of three line items that close the announced records, the flags must be 0, 0 and 1.
        const char want = s.headerCount == 0 ? '1' : '0';
        if (last != want) dev("VP3 last-item flag", std::string(1, want), std::string(1, last));
        // Raised before the call, so the first line item is checked as number 1.
        ++s.items;
        CheckVisaLineItem(r, s.items, dev);
    }
    if (kind == "VP2" && r.size() != 7 + 127) dev("VP2 length", "134", std::to_string(r.size()));
    if (kind == "MP1") {
        CheckMasterCardBlock(r, s.headerCount, dev);
        // The items that follow belong to this record and are numbered from 1 again.
        s.items = 0;
    }
    if (kind == "MP2") {
        ++s.items;
        CheckMasterCardLineItem(r, s.items, dev);
    }
    if (kind == "S01") {
        // Three digits give the length of the text behind the first 17 characters: a record of 57
        // characters must say 040.
        const std::string len = r.substr(14, 3);
        if (!AllDigits(len) || static_cast<size_t>(std::stoi(len)) != r.size() - 17)
            dev("S01 piece length", std::to_string(r.size() - 17), len);
    }
    return b;
}

using DevFn = std::function<void(const std::string&, const std::string&, const std::string&)>;

// Empty text counts as blank, whereas AllDigits refuses it.
bool AllBlank(const std::string& t) { return t.find_first_not_of(' ') == std::string::npos; }

// The Visa line item of this host (137 characters): "VP3", the record
// number in 4, the item number in 3; commodity code 12, description 26,
// product code 12, quantity in 12 (four decimals), unit of measure 12, unit
// cost in 12 (four decimals), tax amount in 12, VAT rate in 4, discount in
// 12 (two decimals each); the line total in 12: quantity x unit cost in
// hundredths (half up) plus the tax less the discount; the last-item flag.
void CheckVisaLineItem(const std::string& r, int item, const DevFn& dev) {
    if (r.size() != 137) {
        dev("VP3 length", "137", std::to_string(r.size()));
        return;
    }
    if (r.substr(7, 3) != Pad(item, 3)) dev("VP3 item number", Pad(item, 3), r.substr(7, 3));
    // Offsets count from 0 at the start of the record. All six numbers must be digits before any
    // is converted; the first that isn't ends the check.
    const struct {
        size_t at, width;
        const char* what;
    } digits[] = {{60, 12, "quantity"}, {84, 12, "unit cost"}, {96, 12, "tax amount"},
                  {108, 4, "VAT rate"}, {112, 12, "discount"},  {124, 12, "line total"}};
    for (const auto& d : digits)
        if (!AllDigits(r.substr(d.at, d.width))) {
            dev(std::string("VP3 ") + d.what, "digits", r.substr(d.at, d.width));
            return;
        }
    const int64_t product = std::stoll(r.substr(60, 12)) * std::stoll(r.substr(84, 12));
    // Four decimals times four decimals makes eight, and dividing by a million leaves hundredths.
    // A quantity of 2.5000 at 1.9900 is 25000 x 19900 = 497500000, which rounds to 498; with tax
    // 50 and discount 20 the total is 528. The VAT rate has no part in it.
    const int64_t total = (product + 500000) / 1000000 + std::stoll(r.substr(96, 12)) - std::stoll(r.substr(112, 12));
    if (r.substr(124, 12) != Pad(total, 12)) dev("VP3 line total", Pad(total, 12), r.substr(124, 12));
}

// The MasterCard purchase-card record (186 characters): "MP1", the record
// number, a block of 176: customer code 1-32, blanks 33-45, the merchant's
// category text 46-49, its postal code 50-54 (digits) and 55-59 (digits or
// blanks), blanks 60-68, its mode 69-83, its state 84-85, a blank at 86,
// the customer's data 87-146, the destination postal code 147-156 and more
// data 157-176; then the tax indicator and the number of line items plus 1.
void CheckMasterCardBlock(const std::string& r, int remaining, const DevFn& dev) {
    if (r.size() != 186) {
        dev("MP1 length", "186", std::to_string(r.size()));
        return;
    }
    // Offsets in b are one less than the positions named in the messages. The two fields behind
    // the block are read from r, at 183 and 184.
    const std::string b = r.substr(7, 176);
    if (!AllBlank(b.substr(32, 13))) dev("MP1 33-45", "blanks", b.substr(32, 13));
    if (!AllDigits(b.substr(49, 5))) dev("MP1 merchant postal code", "5 digits", b.substr(49, 5));
    if (!AllBlank(b.substr(54, 5)) && !AllDigits(b.substr(54, 4)))
        dev("MP1 merchant postal code 55-59", "4 digits or blanks", b.substr(54, 5));
    if (!AllBlank(b.substr(59, 9))) dev("MP1 60-68", "blanks", b.substr(59, 9));
    for (char c : b.substr(83, 2))
        if (c != ' ' && (c < 'A' || c > 'Z')) dev("MP1 merchant state", "letters", b.substr(83, 2));
    if (b[85] != ' ') dev("MP1 86", "blank", b.substr(85, 1));
    if (r[183] != 'Y' && r[183] != 'N') dev("MP1 tax indicator", "Y or N", r.substr(183, 1));
    // With two records still announced the field must read 03.
    if (r.substr(184, 2) != Pad(remaining + 1, 2)) dev("MP1 line items plus 1", Pad(remaining + 1, 2), r.substr(184, 2));
}

// The MasterCard line item (93 characters): "MP2", the record number,
// product code 12, description 26, quantity in 9, unit 3, unit cost in 9,
// VAT rate 5; the discount flag and the discount in 9 ("Y" and digits not
// all zero, or "N" and nine blanks); the VAT flag; the tax amount in 9; the
// item number plus 1.
void CheckMasterCardLineItem(const std::string& r, int item, const DevFn& dev) {
    if (r.size() != 93) {
        dev("MP2 length", "93", std::to_string(r.size()));
        return;
    }
    if (!AllDigits(r.substr(45, 9))) dev("MP2 quantity", "9 digits", r.substr(45, 9));
    if (!AllDigits(r.substr(57, 9))) dev("MP2 unit cost", "9 digits", r.substr(57, 9));
    const std::string amount = r.substr(72, 9);
    const bool given = AllDigits(amount) && amount != std::string(9, '0');
    // After "Y" the amount must be digits and not all zero; any other flag must be "N" with nine
    // blanks. "Y" with 000000000 is therefore reported.
    if (r[71] == 'Y' ? !given : r[71] != 'N' || amount != std::string(9, ' '))
        dev("MP2 discount", "Y and its digits, or N and blanks", r.substr(71, 10));
    if (r[81] != 'Y' && r[81] != 'N') dev("MP2 VAT flag", "Y or N", r.substr(81, 1));
    if (!AllDigits(r.substr(82, 9))) dev("MP2 tax amount", "9 digits", r.substr(82, 9));
    // The first line item carries 02.
    if (r.substr(91, 2) != Pad(item + 1, 2)) dev("MP2 item number", Pad(item + 1, 2), r.substr(91, 2));
}

}  // namespace

bool IsModule4SettleBlock(const std::string& text) {
    const std::string head = text.substr(0, 4);
    return head == "B.95" || head == "B.99" || head == "G.96";
}

VisaSettleBlock CheckModule4SettleBlock(const std::string& text, char end, const VisaMerchant& m,
                                        VisaSettleState& s, int number,
                                        std::vector<VisaDeviation>& out) {
    VisaSettleBlock b;
    b.text = text;
    b.end = end;
    const std::string msg = "settlement block " + std::to_string(number);
    int deviations = 0;
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++deviations;
    };
    const bool capture = m.settlement == 'c';
    const std::string head = text.substr(0, 4);
    // A head of the other layout is reported, but the block is still read in the merchant's own
    // layout, chosen by the settlement letter.
    if (capture ? head == "B.95" : head == "G.96")
        dev("message header", capture ? "G.96 or B.99" : "B.95 or B.99", head);
    VisaSettleBlock read =
        capture ? CheckCapture(text, end, s, dev, b) : CheckFieldSeparated(text, end, m, s, dev, b);
    // The count is filled in last, since dev raises it while the block is being read.
    read.deviations = deviations;
    return read;
}

// The three known actions give an ACK followed by a frame; "garbage" is framed properly but holds
// just "0". Any other action gives empty text.
std::string Module4SettleAnswer(const std::string& action, char) {
    const std::string ack(1, kAck), fs(1, kVFs);
    if (action == "accept") return ack + Frame("1" + fs + "OK BATCH ACCEPTED");
    if (action == "decline") return ack + Frame("1" + fs + "RB BATCH REJECTED");
    if (action == "garbage") return ack + Frame("0");
    return std::string();
}

}  // namespace peers
