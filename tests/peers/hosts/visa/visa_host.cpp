#include "peers/hosts/visa/visa_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "peers/hosts/visa/module4_settlement_check.h"
#include "peers/peer_time.h"

namespace peers {

namespace {

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == sep)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

char LeftChar(const std::string& s) { return s.empty() ? '\0' : s[0]; }

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool OneOf(const std::string& s, std::initializer_list<const char*> set) {
    for (const char* v : set)
        if (s == v) return true;
    return false;
}

std::string Fixed(const std::string& t, size_t n, char pad = ' ') {
    std::string out = t.substr(0, n);
    out.resize(n, pad);
    return out;
}

// Header position 31 by industry class, from the header-completion table;
// 0 where the class leaves it as configured.
char ClassLetter(int industry) {
    switch (industry) {
        case 6: return 'A';
        case 2: return 'D';
        case 3: return 'F';
        case 5: return 'H';
        case 13: return 'O';
        case 4:
        case 8: return 'P';
        default: return 0;
    }
}

// One row of the credit record's layout: the FS-separated pieces in order.
struct RecordRow {
    const char* name;
    enum Rule { Empty, Account, Expiry, Amount, Customer, Merchant, Groups } rule;
};
const RecordRow kCreditRecord[] = {
    {"account", RecordRow::Account},    {"expiry", RecordRow::Expiry},
    {"after expiry", RecordRow::Empty}, {"customer", RecordRow::Customer},
    {"after customer", RecordRow::Empty}, {"amount", RecordRow::Amount},
    {"after amount 1", RecordRow::Empty}, {"after amount 2", RecordRow::Empty},
    {"merchant block", RecordRow::Merchant}, {"tail 1", RecordRow::Empty},
    {"tail 2", RecordRow::Empty},       {"additional data", RecordRow::Groups},
};

// The additional-data groups and their lengths, name included.
bool GroupFits(const std::string& g, std::string& why) {
    if (g == "000" || g == "001!010" || g == "0157" || g == "0189") return true;
    if (g.size() == 4 && g.compare(0, 3, "014") == 0) return true;
    if (g.compare(0, 3, "007") == 0) {
        if (g.size() != 9) {
            why = "length 9";
            return false;
        }
        const std::string pr = g.substr(3, 2);
        const std::string v = g.substr(5);
        if (pr == "00" || pr == "20" || pr == "90") {
            if (v != "    ") {
                why = "blank value";
                return false;
            }
            return true;
        }
        if (pr == "11" || pr == "10") {
            if (v[0] == ' ' ? !AllDigits(v.substr(1)) : v.find(' ') != std::string::npos) {
                why = "value";
                return false;
            }
            return true;
        }
        why = "presence and response";
        return false;
    }
    why = "a known group";
    return false;
}

}  // namespace

std::string VisaReply(const VisaReplyParts& p) {
    std::string r;
    r += "A";                                // 1 record kind
    r += Fixed(p.headerChar2, 1);            // 2 request header character 2
    r += ".";                                // 3
    r += "A";                                // 4
    r += Fixed(p.header22to29, 8);           // 5-12
    r += "5";                                // 13
    r += Fixed(p.sequence, 4);               // 14-17
    r += Fixed(p.code, 2);                   // 18-19
    r += Fixed(p.approval, 6);               // 20-25
    r += Fixed(p.dateTime, 12, '0');         // 26-37
    r += Fixed(p.text, 16);                  // 38-53
    r += Fixed(p.avs, 1);                    // 54
    r += Fixed(p.reference, 12);             // 55-66
    r += " ";                                // 67 market indicator
    r += Fixed("000000000000001", 15);       // 68-82 transaction identifier
    r += kVFs;                               // 83
    r += "AB12";                             // 84-87 check code
    if (!p.cvvResult.empty()) r += std::string(1, kVFs) + "007" + p.cvvResult;
    if (!p.flag.empty()) r += std::string(1, kVFs) + "001" + p.flag;
    return r;
}

std::string KDebitReply(int sequence, const std::string& code, const std::string& approval,
                        const std::string& text) {
    std::string seq = std::to_string(sequence % 10000);
    seq.insert(0, 4 - seq.size(), '0');
    std::string r = std::string(9, ' ');  // 1-9
    r += "E";                             // 10
    r += seq;                             // 11-14
    r += Fixed(code, 2);                  // 15-16
    r += Fixed(approval, 6);              // 17-22
    r += "030305";                        // 23-28
    r += Fixed(text, 16);                 // 29-44
    r += "0";                             // 45
    return r;
}

VisaRequest VisaHost::Check(const std::string& text, char end, const VisaMerchant& m, int number,
                            std::vector<VisaDeviation>& out) {
    VisaRequest r;
    r.frame = text;
    r.end = end;
    const std::string msg = "request " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++r.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", end == kEtb ? "ETB" : "other");
    const size_t h0 = m.header.size();
    const size_t hl = h0 + 13;
    if (text.size() < hl) {
        dev("header", std::to_string(hl) + " characters", std::to_string(text.size()));
        r.kind = "short";
        return r;
    }
    r.kind = "credit";
    r.header = text.substr(0, hl);
    const std::string& h = r.header;
    // The configured parameters, changed only at 1, 2 and 31.
    const char first = m.header[0] == 'K' ? 'D' : m.header[0];
    if (h[0] != first) dev("header 1", std::string(1, first), h.substr(0, 1));
    if (m.headerChar2 != 0) {
        if (h[1] != m.headerChar2) dev("header 2", std::string(1, m.headerChar2), h.substr(1, 1));
    } else if (h[1] != m.header[1] && h[1] != '2' && h[1] != '4') {
        dev("header 2", "configured, 2 or 4", h.substr(1, 1));
    }
    for (size_t i = 2; i < h0; ++i) {
        if (i == 30) {
            const char want = ClassLetter(m.industryClass) ? ClassLetter(m.industryClass) : m.header[30];
            if (h[i] != want) dev("header 31", std::string(1, want), h.substr(i, 1));
        } else if (h[i] != m.header[i]) {
            dev("header " + std::to_string(i + 1), m.header.substr(i, 1), h.substr(i, 1));
        }
    }
    // The thirteen completion characters.
    const std::string tail = h.substr(h0);
    if (tail.substr(0, 4) != m.setup4) dev("setup characters", m.setup4, tail.substr(0, 4));
    if (std::string("YNRIP").find(tail[4]) == std::string::npos)
        dev("program indicator", "Y N R I P", tail.substr(4, 1));
    r.sequence = tail.substr(5, 4);
    if (!AllDigits(r.sequence)) dev("sequence", "4 digits", r.sequence);
    const std::string code = tail.substr(9, 2);
    if (!OneOf(code, {"54", "56", "59"})) dev("transaction code", "54 56 59", code);
    if (m.industryClass == 2 && code != "56") dev("transaction code", "56", code);
    if (std::string("NMTEKSZ@").find(tail[11]) == std::string::npos)
        dev("cardholder verification", "N M T E K S Z @", tail.substr(11, 1));
    if (std::string("@HDTX").find(tail[12]) == std::string::npos)
        dev("entry source", "@ H D T X", tail.substr(12, 1));

    if (text.size() == hl && m.headerChar2 == '4') {
        // On a line that joins several requests, the header alone calls for
        // the replies the host holds: it carries no record.
        r.kind = "poll";
        return r;
    }
    r.fields = Split(text.substr(hl), kVFs);
    const size_t rows = sizeof(kCreditRecord) / sizeof(kCreditRecord[0]);
    if (r.fields.size() != rows)
        dev("field count", std::to_string(rows), std::to_string(r.fields.size()));
    for (size_t i = 0; i < rows && i < r.fields.size(); ++i) {
        const RecordRow& row = kCreditRecord[i];
        const std::string& f = r.fields[i];
        switch (row.rule) {
            case RecordRow::Empty:
                if (i == 7 && (m.industryClass == 5 || m.industryClass == 6)) {
                    // Lodging and rental carry their stay here: the rate
                    // letter (or a blank), "H" or "A", and the days in two.
                    const char type = m.industryClass == 5 ? 'H' : 'A';
                    if (f.size() != 4 || std::string(" SBD").find(f[0]) == std::string::npos || f[1] != type ||
                        !AllDigits(f.substr(2)))
                        dev(row.name, std::string("rate letter, ") + type + ", two digits of days", f);
                } else if (!f.empty()) {
                    dev(row.name, "empty", f);
                }
                break;
            case RecordRow::Account:
                r.account = f;
                if (!AllDigits(f) || f.size() < 12 || f.size() > 19) dev(row.name, "12-19 digits", f);
                break;
            case RecordRow::Expiry:
                r.expiry = f;
                if (!AllDigits(f) || f.size() != 4) dev(row.name, "MMYY", f);
                break;
            case RecordRow::Amount:
                r.amount = f;
                if (!AllDigits(f) || f.size() > 12) dev(row.name, "1-12 digits", f);
                break;
            case RecordRow::Customer:
                r.customer = f;
                for (char c : f)
                    if (static_cast<unsigned char>(c) < 0x20) dev(row.name, "printable", f);
                break;
            case RecordRow::Merchant:
                r.merchantBlock = f;
                if (f.size() != 40) dev(row.name, "40 characters", std::to_string(f.size()));
                break;
            case RecordRow::Groups: {
                r.groups = Split(f, kVGs);
                for (const std::string& g : r.groups) {
                    std::string why;
                    if (!GroupFits(g, why)) dev("group " + g.substr(0, 3), why, g);
                }
                if (r.groups.size() > 1)
                    for (const std::string& g : r.groups)
                        if (g == "000") dev("group 000", "alone", f);
                break;
            }
        }
    }
    return r;
}

namespace {

bool DateTimeFits(const std::string& t) {
    // The date with or without its separators, then six digits of time.
    if (t.size() < 12 || t.size() > 14) return false;
    for (char c : t)
        if (!(c >= '0' && c <= '9') && c != '/') return false;
    return AllDigits(t.substr(t.size() - 6));
}

// The body of module v's debit record from the card on: the card (track or
// account), the key and PIN block field (the last 16 and the first 16
// characters of the PIN data), the merchant's six setup characters 36-41
// when given, the amount, the two empty groups and the 40-character
// merchant block, three empty fields, the terminal group (setup characters
// 33 on, 20-32, 1-12 with the batch number and character 13). The record
// has `after` fields more behind it. Answers the index of the field after
// the terminal group (0 when the count is wrong).
using DeviationSink = std::function<void(const std::string&, const std::string&, const std::string&)>;

// The opening of a debit request's check: the request as it came (its
// text, end character and kind), the recorder of its deviations under the
// request's number, and the end character a debit request ends with (ETX).
DeviationSink OpenDebitCheck(VisaRequest& r, const char* kind, const std::string& text, char end, int number,
                             std::vector<VisaDeviation>& out) {
    r.frame = text;
    r.end = end;
    r.kind = kind;
    const std::string msg = "request " + std::to_string(number);
    DeviationSink dev = [&r, &out, msg](const std::string& field, const std::string& expected,
                                        const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++r.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", end == kEtb ? "ETB" : "other");
    return dev;
}

size_t CheckDebitBody(VisaRequest& r, const VisaMerchant& m, size_t after, const DeviationSink& dev) {
    const auto& f = r.fields;
    const std::string setupM = m.setup.size() >= 41 ? m.setup.substr(35, 6) : std::string();
    const bool withM = !setupM.empty() && setupM != "000000";
    const size_t want = (withM ? 15 : 14) + after;
    if (f.size() != want) {
        dev("field count", std::to_string(want), std::to_string(f.size()));
        return 0;
    }
    size_t i = 0;
    const std::string& card = f[i++];
    const size_t eq = card.find('=');
    r.account = card.substr(0, eq);
    if (!AllDigits(r.account) || r.account.size() < 12 || r.account.size() > 19)
        dev("card", "12-19 digits, or a track", card);
    if (eq != std::string::npos && !AllDigits(card.substr(eq + 1))) dev("card", "track digits", card);
    if (f[i++].size() != 32) dev("PIN block field", "32 characters", f[i - 1]);
    if (withM && f[i++] != setupM) dev("setup characters 36-41", setupM, f[i - 1]);
    r.amount = f[i++];
    if (!AllDigits(r.amount) || r.amount.size() > 12) dev("amount", "1-12 digits", r.amount);
    if (!f[i++].empty()) dev("after amount", "empty", f[i - 1]);
    if (!f[i++].empty()) dev("market group", "empty", f[i - 1]);
    r.merchantBlock = f[i++];
    if (r.merchantBlock.size() != 40) dev("merchant block", "40 characters", std::to_string(r.merchantBlock.size()));
    for (int k = 0; k < 3; ++k)
        if (!f[i++].empty()) dev("before terminal group", "empty", f[i - 1]);
    const std::string& s51 = m.setup;
    auto mid = [&](size_t from, size_t n) { return from - 1 < s51.size() ? s51.substr(from - 1, n) : std::string(); };
    if (f[i++] != mid(33, std::string::npos)) dev("terminal group 1", mid(33, std::string::npos), f[i - 1]);
    if (f[i++] != mid(20, 13)) dev("terminal group 2", mid(20, 13), f[i - 1]);
    const std::string& t3 = f[i++];
    if (t3.compare(0, 12, mid(1, 12)) != 0 || t3.size() < 13 || t3.back() != mid(13, 1)[0] ||
        !AllDigits(t3.substr(12, t3.size() - 13)))
        dev("terminal group 3", mid(1, 12) + " batch number " + mid(13, 1), t3);
    else if (!m.batch.empty() && t3.substr(12, t3.size() - 13) != m.batch)
        dev("batch number", m.batch, t3.substr(12, t3.size() - 13));
    return i;
}

}  // namespace

// Module v's debit request: the header parameters with "T" first and the
// thirteen completion characters (setup characters, indicator, sequence,
// transaction code, cardholder code, data source) with no separator before
// the record; the record: the card (track or account), FS, the key and PIN
// block field (the last 16 and the first 16 characters of the PIN data), the
// merchant's six setup characters 36-41 behind FS when given, the amount,
// the two empty groups and the 40-character merchant block, the terminal
// group (setup characters 33 on, 20-32, 1-12 with the batch number and
// character 13), "000", and the separator before the exchange's closing
// call.
VisaRequest VisaHost::CheckDebit(const std::string& text, char end, const VisaMerchant& m,
                                 int number, std::vector<VisaDeviation>& out) {
    VisaRequest r;
    const DeviationSink dev = OpenDebitCheck(r, "debit", text, end, number, out);
    const size_t h0 = m.header.size();
    const size_t hl = h0 + 13;
    if (text.size() < hl) {
        dev("header", std::to_string(hl) + " characters", std::to_string(text.size()));
        return r;
    }
    r.header = text.substr(0, hl);
    const std::string& h = r.header;
    if (h[0] != 'T') dev("header 1", "T", h.substr(0, 1));
    if (h[1] != m.header[1] && h[1] != '2' && h[1] != '4') dev("header 2", "configured, 2 or 4", h.substr(1, 1));
    for (size_t i = 2; i < h0; ++i)
        if (h[i] != m.header[i]) dev("header " + std::to_string(i + 1), m.header.substr(i, 1), h.substr(i, 1));
    const std::string tail = h.substr(h0);
    if (tail.substr(0, 4) != m.setup4) dev("setup characters", m.setup4, tail.substr(0, 4));
    if (std::string("NY0IP").find(tail[4]) == std::string::npos) dev("indicator", "N Y 0 I P", tail.substr(4, 1));
    r.sequence = tail.substr(5, 4);
    if (!AllDigits(r.sequence)) dev("sequence", "4 digits", r.sequence);
    const std::string code = tail.substr(9, 2);
    if (!AllDigits(code)) dev("transaction code", "2 digits", code);
    if (std::string("@CENK").find(tail[11]) == std::string::npos)
        dev("cardholder code", "@ C E N K", tail.substr(11, 1));
    if (std::string("@XHD").find(tail[12]) == std::string::npos) dev("data source", "@ X H D", tail.substr(12, 1));

    r.fields = Split(text.substr(hl), kVFs);
    const size_t last = CheckDebitBody(r, m, 0, dev);
    if (last == 0) return r;
    if (r.fields[last] != "000") dev("debit tail", "000", r.fields[last]);
    if (!r.fields[last + 1].empty()) dev("closing separator", "empty", r.fields[last + 1]);
    return r;
}

namespace {

const char* const kKTypeLetters = "1235";

}  // namespace

// Code k's debit request. The entry hands it to module v, whose header call
// changes nothing for k: the configured header parameters and the
// exchange's FS, then the form's host code with the card behind it (the
// amount field emptied the separator), the body of module v's debit record
// (PIN block field to terminal group, as above), then "000" and k's tail in
// one field: "0", the card type (the merchant's: "VC" for the first entry,
// the card's own type code for the others), the type letter
// ("1" a sale, "3", "2" a return, "5" a void or force), and eight
// characters: blanks, or "1", a blank and the entered approval code; then
// the tail's FS and the separator before the exchange's closing call.
VisaRequest VisaHost::CheckKDebit(const std::string& text, char end, const VisaMerchant& m,
                                  int number, std::vector<VisaDeviation>& out) {
    VisaRequest r;
    const DeviationSink dev = OpenDebitCheck(r, "k debit", text, end, number, out);
    const std::string head = m.header + std::string(1, kVFs);
    if (text.compare(0, head.size(), head) != 0) {
        dev("header", m.header + " and FS", text.substr(0, head.size()));
        return r;
    }
    r.header = m.header;
    r.fields = Split(text.substr(head.size()), kVFs);
    if (r.fields.empty() || r.fields[0].size() < 2 || !AllDigits(r.fields[0].substr(0, 2))) {
        dev("host code", "2 digits before the card", r.fields.empty() ? std::string() : r.fields[0]);
        return r;
    }
    r.hostCode = r.fields[0].substr(0, 2);
    r.fields[0].erase(0, 2);
    const size_t last = CheckDebitBody(r, m, 1, dev);
    if (last == 0) return r;
    const std::string& t = r.fields[last];
    // "000", "0", the card type, the type letter, eight characters.
    if (t.size() < 13 || t.compare(0, 4, "0000") != 0) {
        dev("debit tail", "000, 0, card type, type letter, 8 characters", t);
        return r;
    }
    r.cardType = t.substr(4, t.size() - 13);
    if (r.cardType != m.kCardType) dev("card type", m.kCardType, r.cardType);
    r.typeLetter = t.substr(t.size() - 9, 1);
    if (std::string(kKTypeLetters).find(r.typeLetter[0]) == std::string::npos)
        dev("type letter", "1 2 3 5", r.typeLetter);
    const std::string y = t.substr(t.size() - 8);
    if (y != std::string(8, ' ')) {
        const size_t code = y.find_last_not_of(' ');
        if (y.compare(0, 2, "1 ") != 0 || code < 2 || y.substr(2, code - 1).find(' ') != std::string::npos)
            dev("approval field", "8 blanks, or 1, blank and the code", y);
        else
            r.approvalGiven = y.substr(2, code - 1);
    }
    if (!r.fields[last + 1].empty()) dev("after tail", "empty", r.fields[last + 1]);
    if (!r.fields[last + 2].empty()) dev("closing separator", "empty", r.fields[last + 2]);
    return r;
}

// The debit's follow-up record: "V", the header parameters' characters 2-9,
// then the tail of the reply the host gave, 23 characters in all.
VisaRequest VisaHost::CheckFollowUp(const std::string& text, char end, const VisaMerchant& m,
                                    const std::string& lastReply, int number,
                                    std::vector<VisaDeviation>& out) {
    VisaRequest r;
    r.frame = text;
    r.end = end;
    r.kind = "follow-up";
    const std::string msg = "request " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++r.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", "other");
    const std::string want =
        ("V" + m.header.substr(1, 8) + (lastReply.size() >= 23 ? lastReply.substr(lastReply.size() - 23) : lastReply))
            .substr(0, 23);
    if (text != want) dev("follow-up record", want, text);
    return r;
}

// The check requests (payment kind 3) of the hosts that answer checks with
// a text: the configured header and FS (the exchange's header tail), the
// status letter the send program puts in front of the record, then the
// record. Codes "2" and "3": the sending program's letter ("d", or "f" when
// the merchant's line asks for it) in front of the host transaction code,
// each request field behind FS, the amount with two decimals, and the
// separator that the exchange puts before its closing call. Code V's entry
// answers no operation: the send program's own letter ("@" for keyed data
// on a line the merchant does not keep open) in front of the host code, and
// the amount as the exchange hands it, in cents. Code k's entry answers
// operation 23 with "0", which stands in the letter's place; the amount in
// cents. Code s's entry adds nothing for the header call (no host code):
// the letter, the amount with two decimals, and the separator.
VisaRequest VisaHost::CheckPlainText(const std::string& text, char end, const VisaMerchant& m,
                                     int number, std::vector<VisaDeviation>& out) {
    VisaRequest r;
    r.frame = text;
    r.end = end;
    r.kind = "check";
    const std::string msg = "request " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++r.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", end == kEtb ? "ETB" : "other");
    const std::string head = m.header + std::string(1, kVFs);
    if (text.compare(0, head.size(), head) != 0) {
        dev("header", m.header + " and FS", text.substr(0, head.size()));
        return r;
    }
    r.header = m.header;
    r.fields = Split(text.substr(head.size()), kVFs);
    const auto& f = r.fields;
    const bool hostCode = m.checkCode != 's';
    const size_t least = hostCode ? 3 : 2;
    if (f.size() < least) {
        dev("field count", "at least " + std::to_string(least), std::to_string(f.size()));
        return r;
    }
    const std::string& lead = f[0];
    const std::string letters = m.checkCode == 'V' || m.checkCode == 's' ? "@" : m.checkCode == 'k' ? "0" : "df";
    if (lead.empty() || letters.find(lead[0]) == std::string::npos)
        dev("letter", "one of \"" + letters + "\"", lead.substr(0, 1));
    if (hostCode && (lead.size() != 3 || !AllDigits(lead.substr(1))))
        dev("host code", "2 digits behind the letter", lead);
    for (size_t i = hostCode ? 1 : 0; i + 1 < f.size(); ++i)
        for (char c : f[i])
            if (static_cast<unsigned char>(c) < 0x20) dev("field " + std::to_string(i), "printable", f[i]);
    r.amount = hostCode ? f[f.size() - 2] : f[0].substr(1);
    if (m.checkCode == 'V' || m.checkCode == 'k') {
        if (r.amount.empty() || !AllDigits(r.amount)) dev("amount", "cents, digits only", r.amount);
    } else {
        const size_t dot = r.amount.find('.');
        if (dot == std::string::npos || dot == 0 || r.amount.size() - dot != 3 ||
            !AllDigits(r.amount.substr(0, dot)) || !AllDigits(r.amount.substr(dot + 1)))
            dev("amount", "digits, point, two decimals", r.amount);
    }
    if (!f.back().empty()) dev("after amount", "empty", f.back());
    return r;
}

// Module 4's debit record, the extended form: the prefix (8 characters,
// "H" at 3, "O" at 4, "|" at 5 or "~" with an extra amount, "@@" at 7-8),
// the host code, the amount, the card (track or account, with the expiry
// when keyed), the A056 group with the first 20 characters of the PIN data,
// the flags group, the last 16 characters of the PIN data, "9", the date
// and time, the sequence number and, after "~", the extra amount.
void VisaHost::CheckModule4Debit(VisaRequest& r,
                                 const std::function<void(const std::string&, const std::string&,
                                                          const std::string&)>& dev) {
    const auto& f = r.fields;
    r.kind = "module 4 debit";
    const std::string& prefix = f[0];
    if ((prefix[0] != 'p' && prefix[0] != 'l') || prefix[1] != '@' || prefix[2] != 'H' ||
        prefix.substr(5, 3) != "@@@")
        dev("prefix", "p/l @ H O |/~ @@@", prefix);
    const bool extra = prefix[4] == '~';
    // The fields up to the A056 group: host code, amount, card.
    size_t a056 = 0;
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i].compare(0, 4, "A056") == 0) {
            a056 = i;
            break;
        }
    if (a056 < 4 || a056 > 5) {
        dev("A056 group", "after host code, amount and card", std::to_string(a056));
        return;
    }
    if (f[1].size() != 2 || !AllDigits(f[1])) dev("host code", "2 digits", f[1]);
    r.amount = f[2];
    if (!AllDigits(f[2]) || f[2].size() < 3) dev("amount", "3 or more digits", f[2]);
    const std::string& card = f[3];
    const size_t eq = card.find('=');
    r.account = card.substr(0, eq);
    if (!AllDigits(r.account) || r.account.size() < 12 || r.account.size() > 19)
        dev("card", "12-19 digits, or a track", card);
    if (eq != std::string::npos && !AllDigits(card.substr(eq + 1))) dev("card", "track digits", card);
    if (a056 == 5) {
        r.expiry = f[4];
        if (!AllDigits(f[4]) || f[4].size() != 4) dev("expiry", "MMYY", f[4]);
    }
    if (f[a056].size() != 24) dev("A056 group", "A056 and 20 characters", f[a056]);
    const size_t rest = f.size() - a056 - 1;
    const size_t want = extra ? 8 : 7;
    if (rest != want) {
        dev("field count", std::to_string(want) + " after A056", std::to_string(rest));
        return;
    }
    const std::string& f1 = f[a056 + 1];
    const std::string& f2 = f[a056 + 2];
    const std::string& f3 = f[a056 + 3];
    if (f1 != "01" && f1 != "90") dev("flags 1", "01 or 90", f1);
    if (f2 != "1") dev("flags 2", "1 for a debit", f2);
    if (!(f3.empty() || (f3.size() == 2 && AllDigits(f3)))) dev("flags 3", "none or 2 digits", f3);
    if (f[a056 + 4].size() != 16) dev("PIN data piece", "16 characters", f[a056 + 4]);
    if (f[a056 + 5] != "9") dev("key field", "9", f[a056 + 5]);
    if (!DateTimeFits(f[a056 + 6])) dev("date and time", "date and HHMMSS", f[a056 + 6]);
    if (!AllDigits(f[a056 + 7])) dev("sequence", "digits", f[a056 + 7]);
    if (extra && (f[a056 + 8].size() != 5 || !AllDigits(f[a056 + 8])))
        dev("extra amount", "5 digits", f[a056 + 8]);
}

// Module 4's request: the configured header and FS, then the record: the
// prefix (4 characters, or 8 in the extended form), the host code, the
// amount, the account and expiry fields, the 014 group behind its marker
// letter with the A048T, A049 and A060 groups that follow it, and the
// flags group (two digits, one digit, zero or two digits).
VisaRequest VisaHost::CheckModule4(const std::string& text, char end, const VisaMerchant& m,
                                   int number, std::vector<VisaDeviation>& out) {
    VisaRequest r;
    r.frame = text;
    r.end = end;
    r.kind = "module 4";
    const std::string msg = "request " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++r.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", "other");
    const std::string head = m.header + std::string(1, kVFs);
    if (text.compare(0, head.size(), head) != 0) {
        dev("header", m.header + " and FS", text.substr(0, head.size()));
        return r;
    }
    r.header = m.header;
    r.fields = Split(text.substr(head.size()), kVFs);
    const auto& f = r.fields;
    if (!f.empty() && f[0].size() == 8 && f[0][3] == 'O' && (f[0][4] == '|' || f[0][4] == '~')) {
        CheckModule4Debit(r, dev);
        return r;
    }
    if (f.size() < 9) {
        dev("field count", "at least 9", std::to_string(f.size()));
        return r;
    }
    const std::string& prefix = f[0];
    const bool shortForm = prefix.size() == 4 && prefix[3] == 'N';
    const bool longForm = prefix.size() == 8 && prefix[3] == 'O' && prefix.substr(6) == "@@";
    if (!(shortForm || longForm) || (prefix[0] != 'p' && prefix[0] != 'l') || prefix[1] != '@' ||
        (prefix[2] != '@' && prefix[2] != 'H'))
        dev("prefix", "p/l @ @/H N, or the extended form", prefix);
    if (f[1].size() != 2 || !AllDigits(f[1])) dev("host code", "2 digits", f[1]);
    if (m.industryClass == 2 && f[1] == "11") dev("host code", "12 for class 2", f[1]);
    r.amount = f[2];
    if (!AllDigits(f[2]) || f[2].size() < 3) dev("amount", "3 or more digits", f[2]);
    r.account = f[3];
    if (!AllDigits(f[3]) || f[3].size() < 12 || f[3].size() > 19) dev("account", "12-19 digits", f[3]);
    r.expiry = f[4];
    if (!AllDigits(f[4]) || f[4].size() != 4) dev("expiry", "MMYY", f[4]);
    // The 014 group with the groups appended to it.
    const std::string& g = f[5];
    if (g.size() < 50 || std::string("AIR").find(g[0]) == std::string::npos ||
        g.compare(1, 3, "014") != 0) {
        dev("014 group", "marker and 49 characters", g);
    } else {
        const std::string body = g.substr(1, 49);
        if (std::string("PRYI A").find(body[3]) == std::string::npos)
            dev("014 indicator", "P R Y I A or blank", body.substr(3, 1));
        // A MasterCard (the terminal's second card entry) leaves the group
        // blank behind its indicator; other cards carry the type letter at
        // 24 and 24 zeros at 26-49.
        const bool mastercard = !f[3].empty() && f[3][0] == '5';
        if (g[0] == 'A' && mastercard && body.substr(4) != std::string(45, ' '))
            dev("014 positions 5-49", "45 blanks for a MasterCard", body.substr(4));
        if (g[0] == 'A' && !mastercard && body.substr(25) != std::string(24, '0'))
            dev("014 positions 26-49", "24 zeros", body.substr(25));
        r.groups.push_back(body);
        std::string tail = g.substr(50);
        while (!tail.empty()) {
            if (tail.compare(0, 5, "A048T") == 0) {
                r.groups.push_back("A048T");
                tail.erase(0, 5);
            } else if (tail.compare(0, 4, "A049") == 0 && tail.size() >= 9) {
                const std::string v = tail.substr(4, 5);
                const bool blankValue = v.substr(1) == "    " && (v[0] == '0' || v[0] == '2' || v[0] == '9');
                const bool given = v[0] == '1' && (v[1] == ' ' ? AllDigits(v.substr(2)) : v.find(' ') == std::string::npos);
                if (!blankValue && !given) dev("A049 field", "presence and value", v);
                r.groups.push_back(tail.substr(0, 9));
                tail.erase(0, 9);
            } else if (tail.compare(0, 4, "A060") == 0 && tail.size() >= 6) {
                r.groups.push_back(tail.substr(0, 6));
                tail.erase(0, 6);
            } else {
                dev("group after 014", "A048T, A049 or A060", tail);
                break;
            }
        }
    }
    const size_t n = f.size();
    const std::string& f1 = f[n - 3];
    const std::string& f2 = f[n - 2];
    const std::string& f3 = f[n - 1];
    if (f1 != "01" && f1 != "90") dev("flags 1", "01 or 90", f1);
    if (f2 != "1" && f2 != "2") dev("flags 2", "1 or 2", f2);
    if (!(f3.empty() || (f3.size() == 2 && AllDigits(f3)))) dev("flags 3", "none or 2 digits", f3);
    if (n != 9) dev("field count", "9", std::to_string(n));
    return r;
}

VisaHost::VisaHost(VisaMerchant merchant, std::vector<std::string> script)
    : merchant_(std::move(merchant)), script_(script.begin(), script.end()) {}

VisaHost::~VisaHost() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    for (std::thread& t : late_) t.join();
    if (tcp_) tcp_->Stop();
    if (line_) line_->Stop();
}

void VisaHost::LogTo(const std::string& path) {
    std::lock_guard<std::mutex> g(mu_);
    log_ = path;
}

void VisaHost::AppendLog(const VisaRequest& r) {
    if (log_.empty()) return;
    const std::string line = std::to_string(requests_.size()) + " " + r.kind + " " + r.sequence +
                             " " + r.amount + " " + r.action + "\n";
    const int fd =
        ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

void VisaHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

bool VisaHost::ServeLine(const std::string& devicePath) {
    line_ = std::make_unique<LinePeer>(devicePath, [this](const std::string& in) { return Feed(in); });
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

std::vector<VisaRequest> VisaHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::vector<VisaDeviation> VisaHost::Deviations() {
    std::lock_guard<std::mutex> g(mu_);
    return deviations_;
}

int VisaHost::DeviationCount() {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(deviations_.size());
}

int VisaHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::vector<VisaSettleBlock> VisaHost::SettleBlocks() {
    std::lock_guard<std::mutex> g(mu_);
    return settleBlocks_;
}

std::string VisaHost::Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

void VisaHost::SendLater(std::string bytes, int ms) {
    // The delay passes on the peers' time (peer_time.h).
    const int64_t from = PeerNowMs();
    late_.emplace_back([this, bytes, ms, from]() {
        std::unique_lock<std::mutex> g(mu_);
        while (PeerNowMs() - from < ms)
            if (stopCv_.wait_for(g, std::chrono::milliseconds(2), [this] { return stopping_.load(); })) return;
        g.unlock();
        if (tcp_) {
            tcp_->Send(bytes);
        } else if (line_) {
            const ssize_t n = ::write(line_->fd(), bytes.data(), bytes.size());
            (void)n;
        }
    });
}

// The script's next action; a host whose script has run out stays silent.
std::string VisaHost::NextAction() {
    if (script_.empty()) return "silent";
    std::string action = script_.front();
    script_.pop_front();
    return action;
}

std::string VisaHost::Answer(VisaRequest& r) {
    if (r.kind == "poll" && r.deviations == 0) {
        // Every request was answered as it came: a call for replies finds
        // none held and takes no action of the script.
        r.action = "ack";
        return std::string(1, kAck);
    }
    const std::string action = NextAction();
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (r.deviations > 0) {
        // A request that breaks the table is refused, whatever the script says.
        r.action = "refused (deviation)";
        if (merchant_.family == '4') return std::string(1, kAck) + Frame("0" + std::string(1, kVFs) + "LAYOUT ERROR");
        if (merchant_.family == '3') return std::string(1, kAck) + Frame("DECLINED LAYOUT ERROR");
        if (r.kind == "k debit") return std::string(1, kAck) + Frame(KDebitReply(++kSequence_, "12", "", "LAYOUT ERROR"));
        VisaReplyParts p;
        if (r.header.size() >= 29) {
            p.headerChar2 = r.header.substr(1, 1);
            p.header22to29 = r.header.substr(21, 8);
        }
        p.sequence = r.sequence;
        p.code = "12";
        p.text = "LAYOUT ERROR";
        return std::string(1, kAck) + Frame(VisaReply(p));
    }
    r.action = action;
    if (merchant_.family == '3') {
        if (verb == "text") return std::string(1, kAck) + Frame(arg);
        if (verb == "ack") return std::string(1, kAck);
        return std::string();
    }
    if (merchant_.family == '4') {
        const std::string fs(1, kVFs);
        std::string reply;
        if (verb == "approve" || verb == "approve1") {
            const size_t more = arg.find(':');
            reply = (verb == "approve" ? "0" : "1") + fs + "AP" + arg.substr(0, more);
            if (more != std::string::npos) reply += fs + "A049" + arg.substr(more + 1);
        } else if (verb == "decline") {
            reply = "0" + fs + (arg.size() > 3 ? arg.substr(3) : arg);
        } else if (verb == "badcheck") {
            // The same damaged block again for each NAK, a few times: the
            // terminal's retries end before the host's do.
            std::string block = Frame("0" + fs + "AP" + arg);
            block.back() = static_cast<char>(block.back() ^ 0x5a);
            nakResend_ = block;
            nakResends_ = kBadCheckResends;
            return std::string(1, kAck) + block;
        } else if (verb == "text") {
            reply = arg;
        } else if (verb == "ack") {
            return std::string(1, kAck);
        } else {
            return std::string();
        }
        return std::string(1, kAck) + Frame(reply);
    }
    if (r.kind == "follow-up") {
        // The follow-up record is taken, or answered with the reply it
        // quotes; anything else leaves it unanswered.
        if (verb == "ack") return std::string(1, kAck);
        if (verb == "approve") return std::string(1, kAck) + Frame(lastReply_);
        return std::string();
    }
    if (r.kind == "k debit") {
        // Code k reads the response code at 15, its approval code at 17.
        std::string reply;
        if (verb == "approve")
            reply = KDebitReply(++kSequence_, "00", arg, "APPROVED");
        else if (verb == "decline")
            reply = KDebitReply(++kSequence_, arg.substr(0, 2), "", arg.size() > 3 ? arg.substr(3) : std::string());
        else if (verb == "text")
            reply = arg;
        else if (verb == "ack")
            return std::string(1, kAck);
        else
            return std::string();  // silent
        lastReply_ = reply;
        return std::string(1, kAck) + Frame(reply);
    }
    VisaReplyParts p;
    p.headerChar2 = r.header.substr(1, 1);
    p.header22to29 = r.header.size() >= 29 ? r.header.substr(21, 8) : std::string();
    p.sequence = r.sequence;
    p.text = "APPROVED";
    p.reference = "REF" + r.sequence + "00001";
    std::string reply;
    if (verb == "approve") {
        const size_t more = arg.find(':');
        p.approval = arg.substr(0, more);
        if (more != std::string::npos) {
            p.cvvResult = arg.substr(more + 1);
            const size_t flag = p.cvvResult.find(':');
            if (flag != std::string::npos) {
                p.flag = p.cvvResult.substr(flag + 1);
                p.cvvResult.erase(flag);
            }
        }
        reply = VisaReply(p);
    } else if (verb == "decline") {
        p.code = arg.substr(0, 2);
        p.text = arg.size() > 3 ? arg.substr(3) : std::string();
        reply = VisaReply(p);
    } else if (verb == "code") {
        p.code = arg;
        p.approval = "999999";
        reply = VisaReply(p);
    } else if (verb == "short") {
        p.approval = "999999";
        reply = VisaReply(p).substr(0, static_cast<size_t>(std::stoi(arg)));
    } else if (verb == "wrongseq") {
        p.sequence = r.sequence == "9999" ? "0000" : std::string(4, r.sequence == "0000" ? '1' : '0');
        p.approval = "999999";
        reply = VisaReply(p);
    } else if (verb == "garbage") {
        if (arg == "one")
            reply = "0";
        else if (arg == "control")
            reply = std::string("\x01\x05\x10\x1f", 4);
    } else if (verb == "text") {
        reply = arg;
    } else if (verb == "lost") {
        // The host approves, and its answer is lost on the way.
        p.approval = arg;
        lastReply_ = VisaReply(p);
        return std::string();
    } else if (verb == "late") {
        p.approval = "999999";
        SendLater(std::string(1, kAck) + Frame(VisaReply(p)), std::stoi(arg));
        return std::string();
    } else if (verb == "ack") {
        return std::string(1, kAck);
    } else {
        return std::string();  // silent
    }
    lastReply_ = reply;
    return std::string(1, kAck) + Frame(reply);
}

std::string VisaHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    received_ += bytes;
    std::string out;
    for (char c : bytes) {
        const FrameReader::Event e = reader_.Feed(c);
        if (e == FrameReader::Event::Dropped) ++bad_;
        if (e == FrameReader::Event::Outside && c == kAck && module0Prompt_) {
            // The terminal took the answer to a data-file record: the host
            // asks for the next one.
            module0Prompt_ = false;
            out.push_back(kEnq);
            continue;
        }
        if (e == FrameReader::Event::Outside && c == kNak && nakResends_ > 0) {
            --nakResends_;
            out += nakResend_;
            continue;
        }
        if (e != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            ++bad_;
            deviations_.push_back({"frame " + std::to_string(requests_.size() + 1),
                                   "block check character", "XOR of text and end", "other"});
            out.push_back(kNak);
            continue;
        }
        if (merchant_.family == '0') {
            const int n = static_cast<int>(requests_.size() + settleBlocks_.size()) + 1;
            const std::string action = NextAction();
            if (IsModule0Data(reader_.Text())) {
                VisaSettleBlock b = CheckModule0Data(reader_.Text(), reader_.End(), merchant_, settle_, n, deviations_);
                b.action = b.deviations > 0 ? std::string("decline") : action;
                const bool last = b.kind == "trailer";
                out += Module0DataAnswer(b.action, last);
                module0Prompt_ = !last && b.action == "accept";
                settleBlocks_.push_back(b);
            } else {
                VisaRequest r = CheckModule0Request(reader_.Text(), reader_.End(), merchant_, n, deviations_);
                r.action = r.deviations > 0 ? std::string("decline:12") : action;
                out += Module0Answer(r.action, r.sequence);
                requests_.push_back(r);
                AppendLog(r);
            }
            continue;
        }
        // A settlement block is read by its family's own tables; a block that
        // breaks them is refused whatever the script says.
        const int n = static_cast<int>(requests_.size() + settleBlocks_.size()) + 1;
        const std::string& t = reader_.Text();
        const char end = reader_.End();
        std::optional<VisaSettleBlock> block;
        std::string (*answer)(const std::string&, char) = nullptr;
        if (merchant_.family == 'v' && (merchant_.settlement == 'V' || merchant_.settlement == 'k') &&
            IsVisa51Block(t)) {
            block = CheckVisa51Block(t, end, merchant_, settle_, n, deviations_);
            answer = &VisaSettleAnswer;
        } else if (merchant_.family == 'v' && (merchant_.settlement == 's' || merchant_.settlement == 'S') &&
                   IsCodedBlock(t)) {
            block = CheckCodedBlock(t, end, merchant_, settle_, n, deviations_);
            answer = &CodedBlockAnswer;
        } else if (merchant_.family == 'v' && merchant_.settlement == '5' && IsModule5Block(t, merchant_)) {
            block = CheckModule5Block(t, end, merchant_, n, deviations_);
            answer = [](const std::string& action, char) { return Module5Answer(action); };
        } else if (merchant_.family == '4' && IsModule4SettleBlock(t)) {
            block = CheckModule4SettleBlock(t, end, merchant_, settle_, n, deviations_);
            answer = &Module4SettleAnswer;
        } else if (merchant_.family == 'v' && IsVisaSettleBlock(t)) {
            block = CheckVisaSettleBlock(t, end, merchant_, settle_, n, deviations_);
            answer = &VisaSettleAnswer;
        }
        if (block) {
            const std::string action = NextAction();
            block->action = block->deviations > 0 ? std::string("decline") : action;
            out += answer(block->action, end);
            // Settlement code 4 waits on the kept-open line for the host's
            // prompt before its next block, as code 0 does.
            if (merchant_.family == '4')
                module0Prompt_ = block->kind != "trailer" && block->action == "accept";
            settleBlocks_.push_back(*block);
            continue;
        }
        const int number = static_cast<int>(requests_.size()) + 1;
        nakResends_ = 0;
        VisaRequest r =
            merchant_.family == '4'
                ? CheckModule4(reader_.Text(), reader_.End(), merchant_, number, deviations_)
            : merchant_.family == '3'
                ? CheckPlainText(reader_.Text(), reader_.End(), merchant_, number, deviations_)
            : LeftChar(reader_.Text()) == 'V'
                ? CheckFollowUp(reader_.Text(), reader_.End(), merchant_, lastReply_, number, deviations_)
            : LeftChar(reader_.Text()) == 'T'
                ? CheckDebit(reader_.Text(), reader_.End(), merchant_, number, deviations_)
            : reader_.Text().compare(0, merchant_.header.size() + 1, merchant_.header + std::string(1, kVFs)) == 0
                ? CheckKDebit(reader_.Text(), reader_.End(), merchant_, number, deviations_)
                : Check(reader_.Text(), reader_.End(), merchant_, number, deviations_);
        out += Answer(r);
        requests_.push_back(r);
        AppendLog(r);
    }
    return out;
}

}  // namespace peers
