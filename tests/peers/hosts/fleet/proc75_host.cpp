#include "peers/hosts/fleet/proc75_host.h"

namespace peers {

namespace {

constexpr char kFs = '\x1c';
const std::string kDigits = "0123456789";

bool AllOf(const std::string& t, const std::string& chars) {
    return t.find_first_not_of(chars) == std::string::npos;
}

// The purchase-card block: the customer's reference in 17 places, the tax
// indicator ("0" no tax given, "1" a tax, "2" a tax of nothing), eight
// blanks, the postal code left-justified in nine, and the tax with its
// decimal point right-justified in nine (zero-filled, a minus first when
// negative).
void CheckPurchaseCardBlock(const std::string& b, const std::string& name, DeviationLog& log) {
    CheckField({"customer reference", 17, 17, "", ""}, b.substr(0, 17), name, log);
    CheckField({"tax indicator", 1, 1, "012", ""}, b.substr(17, 1), name, log);
    CheckField(Fixed("purchase-card blanks", std::string(8, ' ')), b.substr(18, 8), name, log);
    CheckField({"postal code", 9, 9, kDigits + " -", ""}, b.substr(26, 9), name, log);
    const std::string tax = b.substr(35, 9);
    CheckField({"tax", 9, 9, kAmountChars + "-", ""}, tax, name, log);
    if (tax[6] != '.' || tax.find('-', 1) != std::string::npos)
        log.Add({name, "tax", "nine places, two decimals, a minus only first", tax});
}

}  // namespace

std::string UApproval(const std::string& code, const std::string& reference) {
    std::string c = code;
    c.resize(6, ' ');
    std::string r = reference;
    r.resize(8, '0');
    return "A " + c + std::string(6, ' ') + r + " APPROVED";
}

std::string UDecline(const std::string& text) { return "D" + std::string(27, ' ') + text; }

std::string UFixedAnswer(const std::string& record, const std::string& code) {
    std::string a = record.substr(0, 28);
    a.resize(28, ' ');
    a[0] = 'A';
    a.replace(17, 3, "000");
    std::string c = code;
    c.resize(6, ' ');
    a.replace(20, 6, c);
    return a;
}

int Proc75Host::CheckFramed(const std::string& header, const std::string& text,
                            const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    // Header: the section-4 item, then processing character, sequence
    // number, "F", transaction code, indicator, "0", entry character.
    if (text.compare(0, header.size(), header) != 0) {
        log.Add({name, "header", header, text.substr(0, header.size())});
        return log.Count() - before;
    }
    const std::vector<std::string> f = CutAt(text.substr(header.size()), kFs);
    const std::string& h = f[0];
    if (h.size() < 10) {
        log.Add({name, "header tail", "at least 10 characters", h});
        return log.Count() - before;
    }
    if (h[0] != '1' && h[0] != '2')
        log.Add({name, "processing character", "1 or 2", h.substr(0, 1)});
    CheckField({"sequence number", 6, 6, kDigits, ""}, h.substr(1, 6), name, log);
    CheckField(Fixed("F", "F"), h.substr(7, 1), name, log);
    const std::string code = h.substr(8, 2);
    if (code != "01" && code != "04" && code != "05")
        log.Add({name, "transaction code", "01 sale, 04 pre-authorization or 05 completion", code});
    if (code == "05") {
        // A completion: no indicator or entry character; the reference
        // number of the host's last approval (eight digits, zeros when the
        // terminal kept none), the original reference, the account, and the
        // exchange's separator before the closing call.
        CheckField({"last reference number", 8, 8, kDigits, ""}, h.substr(10), name, log);
        const std::vector<std::string> body = CutAt(text.substr(header.size()), kFs);
        if (body.size() != 5) {
            log.Add({name, "completion field count", "5", std::to_string(body.size())});
            return log.Count() - before;
        }
        CheckField({"original reference", 0, 8, kDigits, ""}, body[1], name, log);
        CheckField({"account", 12, 19, kDigits, ""}, body[2], name, log);
        CheckField(Empty("closing 1"), body[3], name, log);
        CheckField(Empty("closing 2"), body[4], name, log);
        return log.Count() - before;
    }
    // h holds the header tail and the account (the header call sends no
    // field of its own; the account follows the tail directly).
    if (h.size() < 1 + 6 + 1 + 2 + 3 + 12) {
        log.Add({name, "header tail and account", "at least 25 characters", h});
        return log.Count() - before;
    }
    if (std::string("129").find(h[10]) == std::string::npos)
        log.Add({name, "indicator", "1, 2 or 9", h.substr(10, 1)});
    CheckField(Fixed("0", "0"), h.substr(11, 1), name, log);
    if (std::string("2345").find(h[12]) == std::string::npos)
        log.Add({name, "entry character", "2-5", h.substr(12, 1)});
    CheckField({"account", 12, 19, kDigits, ""}, h.substr(13), name, log);
    // A restaurant's credit sale: expiry, amount, eight zeros, two empty
    // places, the restaurant data ("002", the batch number's three digits,
    // the sequence number's last three, "02", the second amount with its
    // decimal point right-justified in eight, zero-filled, a minus first
    // when negative, and eight digits of the account) and its separator,
    // then the exchange's separator before its closing call.
    if (f.size() == 9 && f[6].compare(0, 3, "002") == 0) {
        CheckField({"expiry", 4, 4, kDigits, ""}, f[1], name, log);
        CheckField({"amount", 4, 10, kDigits + ".", ""}, f[2], name, log);
        CheckField(Fixed("amount group", "00000000"), f[3], name, log);
        CheckField(Empty("reserved 1"), f[4], name, log);
        CheckField(Empty("reserved 2"), f[5], name, log);
        const std::string& r = f[6];
        if (r.size() != 27 || !AllOf(r.substr(0, 11), kDigits) || r.compare(9, 2, "02") != 0 ||
            !AllOf(r.substr(19), kDigits)) {
            log.Add({name, "restaurant data", "002, batch, sequence, 02, amount, 8 digits", r});
        } else {
            const std::string second = r.substr(11, 8);
            CheckField({"second amount", 8, 8, kAmountChars + "-", ""}, second, name, log);
            if (second[5] != '.' || second.find('-', 1) != std::string::npos)
                log.Add({name, "second amount", "eight places, two decimals, a minus only first",
                         second});
        }
        CheckField(Empty("restaurant data end"), f[7], name, log);
        CheckField(Empty("closing"), f[8], name, log);
        return log.Count() - before;
    }
    // A retail credit sale: expiry, amount, eight zeros, two empty places,
    // "004" and 26 zeros, six separators' worth of empty places, the
    // verification group when given, and the closing empty field.
    if (f.size() < 13) {
        log.Add({name, "field count", "at least 13", std::to_string(f.size())});
        return log.Count() - before;
    }
    CheckField({"expiry", 4, 4, kDigits, ""}, f[1], name, log);
    CheckField({"amount", 4, 10, kDigits + ".", ""}, f[2], name, log);
    if (f[2].size() >= 3 && f[2][f[2].size() - 3] != '.')
        log.Add({name, "amount decimals", "two after the point", f[2]});
    CheckField(Fixed("amount group", "00000000"), f[3], name, log);
    CheckField(Empty("reserved 1"), f[4], name, log);
    CheckField(Empty("reserved 2"), f[5], name, log);
    // A purchase card of a purchase-card merchant carries the card's block
    // of 44 characters in place of one of the empty authorization and
    // address places.
    size_t block = 0;
    for (size_t i = 7; i <= 11; ++i)
        if (f[i].size() == 44) block = i;
    // A host-capture merchant (header "L...") and a purchase-card block's
    // message send the retail data with a six-digit invoice number (the
    // entry's second field) behind "004".
    if (header.compare(0, 1, "L") == 0 || block != 0) {
        CheckField({"retail data", 29, 29, kDigits, ""}, f[6], name, log);
        if (f[6].size() == 29 &&
            (f[6].compare(0, 3, "004") != 0 || f[6].substr(9) != std::string(20, '0')))
            log.Add({name, "retail data", "004, invoice, 20 zeros", f[6]});
    } else {
        CheckField(Fixed("retail data", "004" + std::string(26, '0')), f[6], name, log);
    }
    for (size_t i = 7; i <= 11; ++i)
        if (i != block) CheckField(Empty("authorization and address"), f[i], name, log);
    if (block != 0) CheckPurchaseCardBlock(f[block], name, log);
    // The verification group ends with its own separator; the exchange's
    // separator before its closing call follows: two empty places at the end.
    const bool group = f.size() == 15;
    if (f.size() != 14 && f.size() != 15) {
        log.Add({name, "field count", "14, or 15 with the verification group",
                 std::to_string(f.size())});
        return log.Count() - before;
    }
    if (group) {
        const std::string& g = f[12];
        const bool known =
            g == "CVPI2" || g == "CVPI9" ||
            (g.size() >= 9 && g.compare(0, 7, "CVPI1VF") == 0 &&
             static_cast<size_t>(g[7] - '0') == g.size() - 8 && AllOf(g.substr(8), kDigits));
        if (!known) log.Add({name, "verification group", "CVPI1VF<n><value>, CVPI2 or CVPI9", g});
    }
    CheckField(Empty("closing 1"), f[f.size() - 2], name, log);
    CheckField(Empty("closing 2"), f[f.size() - 1], name, log);
    return log.Count() - before;
}

int Proc75Host::CheckFixed(const std::string& r, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    if (r.size() != 193) {
        log.Add({name, "record length", "193", std::to_string(r.size())});
        return log.Count() - before;
    }
    auto at = [&r](size_t pos, size_t width) { return r.substr(pos - 1, width); };
    auto blank = [&](const char* field, size_t pos, size_t width) {
        CheckField(Fixed(field, std::string(width, ' ')), at(pos, width), name, log);
    };
    CheckField(Fixed("record mark", "A"), at(1, 1), name, log);
    CheckField({"date", 6, 6, kDigits, ""}, at(2, 6), name, log);
    CheckField({"time", 6, 6, kDigits, ""}, at(8, 6), name, log);
    blank("date and time rest", 14, 4);
    const std::string account = at(18, 16);
    const size_t end = account.find_last_not_of(' ');
    CheckField({"account", 12, 16, kDigits, ""}, account.substr(0, end + 1), name, log);
    CheckField({"expiry", 4, 4, kDigits, ""}, at(34, 4), name, log);
    CheckField({"message header", 6, 6, "", ""}, at(38, 6), name, log);
    CheckField({"amount", 7, 7, kDigits + "-", ""}, at(44, 7), name, log);
    blank("51-65", 51, 15);
    const bool postal = at(66, 1) == "B";
    if (!postal) blank("postal mark", 66, 1);
    blank("67-96", 67, 30);
    CheckField({"street", 30, 30, "", ""}, at(97, 30), name, log);
    blank("127-178", 127, 52);
    const std::string zip = at(179, 10);
    if (postal) {
        const bool nine = zip.size() == 10 && AllOf(zip.substr(0, 5), kDigits) && zip[5] == '-' &&
                          AllOf(zip.substr(6), kDigits);
        const bool five = AllOf(zip.substr(0, 5), kDigits) && zip.substr(5) == "     ";
        if (!nine && !five) log.Add({name, "postal code", "NNNNN-NNNN or NNNNN", zip});
        CheckField(Fixed("postal placed", "Y"), at(189, 1), name, log);
    } else {
        blank("postal code", 179, 10);
        CheckField(Fixed("postal placed", "N"), at(189, 1), name, log);
    }
    blank("190-193", 190, 4);
    return log.Count() - before;
}

Proc75Host::Kind Proc75Host::KindOf(const std::string& header, const std::string& text) {
    // Details and the trailer come without the merchant's header.
    if (text.size() >= 8 && text[6] == 'F' && AllOf(text.substr(0, 6), kDigits))
        return text == "000000F0000000055" ? Kind::SettleTrailer : Kind::SettleDetails;
    if (text.compare(0, header.size(), header) != 0) return Kind::Authorization;
    const std::string t = text.substr(header.size());
    if (t.size() >= 7 && t.compare(1, 6, "000000") == 0) return Kind::SettleHeader;
    return Kind::Authorization;
}

namespace {

// One detail record: record number, "F", the reference number, the
// transaction code, the status letter, "0", the entry character, the
// account; expiry and amount; two empty places and the cash back; date,
// time, approval code, card type and the reply's third field; two empty
// places; the industry part (retail: "004", 26 zeros and its FS, then a
// purchase card's block of 44 characters or nothing; a restaurant: "002",
// the six-digit sequence number, "02", the second amount in eight digits
// and the eight-digit reference, no FS behind it; a stay: "003" and 35
// characters, the extra charges last in eight places with their decimal
// point; a rental: "005" and 106 characters, the extra charges first in
// eight digits, the pick-up and return times in six places each).
void CheckLodgingData(const std::string& r, const std::string& name, DeviationLog& log) {
    if (r.size() != 38) {
        log.Add({name, "lodging industry part", "38 characters", r});
        return;
    }
    CheckField({"lodging reference", 6, 6, kDigits, ""}, r.substr(3, 6), name, log);
    CheckField(Fixed("lodging 01", "01"), r.substr(9, 2), name, log);
    CheckField({"arrival and departure", 12, 12, kDigits, ""}, r.substr(11, 12), name, log);
    CheckField(Fixed("lodging 1", "1"), r.substr(23, 1), name, log);
    CheckField({"extra number's last digit", 1, 1, kDigits, ""}, r.substr(24, 1), name, log);
    CheckField(Fixed("lodging zeros", "00000"), r.substr(25, 5), name, log);
    const std::string charge = r.substr(30, 8);
    CheckField({"extra charges", 8, 8, kDigits + "-.", ""}, charge, name, log);
    if (charge[5] != '.') log.Add({name, "extra charges", "two decimals behind a point", charge});
}

void CheckRentalData(const std::string& r, const std::string& name, DeviationLog& log) {
    if (r.size() != 109) {
        log.Add({name, "rental industry part", "109 characters", r});
        return;
    }
    // Positions within the 106 characters behind "005".
    auto at = [&r](size_t pos, size_t width) { return r.substr(3 + pos - 1, width); };
    CheckField({"extra charges", 8, 8, kDigits + "-", ""}, at(1, 8), name, log);
    CheckField({"rental reference", 8, 8, kDigits, ""}, at(9, 8), name, log);
    CheckField({"pick-up date", 6, 6, kDigits, ""}, at(37, 6), name, log);
    CheckField({"pick-up time", 6, 6, kDigits + "-", ""}, at(43, 6), name, log);
    CheckField({"return date", 6, 6, kDigits, ""}, at(69, 6), name, log);
    CheckField({"return time", 6, 6, kDigits + "-", ""}, at(75, 6), name, log);
    CheckField(Fixed("rental zeros", "000000"), at(101, 6), name, log);
}

void CheckDetail(const std::string& d, const std::string& name, DeviationLog& log) {
    const std::vector<std::string> f = CutAt(d, kFs);
    if (f.size() != 9 && f.size() != 8) {
        log.Add({name, "detail field count", "8 or 9", std::to_string(f.size()) + ": " + d});
        return;
    }
    const std::string& a = f[0];
    if (a.size() < 21 + 12) {
        log.Add({name, "detail start", "at least 33 characters", a});
        return;
    }
    CheckField({"record number", 6, 6, kDigits, ""}, a.substr(0, 6), name, log);
    CheckField(Fixed("F", "F"), a.substr(6, 1), name, log);
    CheckField({"reference number", 8, 8, kDigits, ""}, a.substr(7, 8), name, log);
    CheckField({"transaction code", 2, 2, kDigits, ""}, a.substr(15, 2), name, log);
    CheckField({"status letter", 1, 1, "ACNR", ""}, a.substr(17, 1), name, log);
    CheckField(Fixed("0", "0"), a.substr(18, 1), name, log);
    CheckField({"entry character", 1, 1, "234", ""}, a.substr(19, 1), name, log);
    CheckField({"account", 12, 19, kDigits, ""}, a.substr(20), name, log);
    // Expiry (four digits) and the amount with its two decimals.
    CheckField({"expiry and amount", 8, 14, kAmountChars, ""}, f[1], name, log);
    if (f[1].size() < 8 || f[1][f[1].size() - 3] != '.')
        log.Add({name, "amount decimals", "two after the point", f[1]});
    CheckField(Empty("reserved 1"), f[2], name, log);
    CheckField(Empty("reserved 2"), f[3], name, log);
    CheckField({"cash back", 0, 10, kAmountChars, ""}, f[4], name, log);
    const std::string& w = f[5];
    if (w.size() < 6 + 6 + 6 + 2) {
        log.Add({name, "date, time, code, card type", "at least 20 characters", w});
    } else {
        CheckField({"date", 6, 6, kDigits, ""}, w.substr(0, 6), name, log);
        CheckField({"time", 6, 6, kDigits, ""}, w.substr(6, 6), name, log);
        CheckField({"approval code", 6, 6, kDigits + "ABCDEFGHIJKLMNOPQRSTUVWXYZ ", ""},
                   w.substr(12, 6), name, log);
        CheckField({"card type and reply field", 2, 20, "", ""}, w.substr(18), name, log);
    }
    CheckField(Empty("reserved 3"), f[6], name, log);
    if (f.size() == 8) {
        const std::string& r = f[7];
        if (r.compare(0, 3, "003") == 0) {
            CheckLodgingData(r, name, log);
        } else if (r.compare(0, 3, "005") == 0) {
            CheckRentalData(r, name, log);
        } else {
            CheckField({"restaurant industry part", 27, 27, kDigits, ""}, r, name, log);
            if (r.size() == 27 && (r.compare(0, 3, "002") != 0 || r.compare(9, 2, "02") != 0))
                log.Add(
                    {name, "restaurant industry part", "\"002\", sequence, \"02\", amounts", r});
        }
        return;
    }
    CheckField(Fixed("industry part", "004" + std::string(26, '0')), f[7], name, log);
    if (f[8].empty()) return;
    if (f[8].size() != 44) {
        log.Add({name, "purchase-card block", "44 characters", f[8]});
        return;
    }
    CheckPurchaseCardBlock(f[8], name, log);
}

}  // namespace

int Proc75Host::CheckSettlement(const std::string& header, const std::string& text, Kind kind,
                                const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    if (kind == Kind::SettleTrailer) return 0;
    const std::string t = kind == Kind::SettleHeader ? text.substr(header.size()) : text;
    if (kind == Kind::SettleHeader) {
        // Processing character, six zeros, the cycle marker (F51, F54 or
        // none), batch number, four zeros, count, amount; the program's
        // name and version; eight zeros.
        const std::vector<std::string> f = CutAt(t, kFs);
        if (f.size() != 3) {
            log.Add({name, "settlement header field count", "3", std::to_string(f.size())});
            return log.Count() - before;
        }
        std::string a = f[0];
        CheckField({"processing character", 1, 1, "12", ""}, a.substr(0, 1), name, log);
        a = a.substr(7);
        if (a.compare(0, 1, "F") == 0) {
            if (a.substr(0, 3) != "F51" && a.substr(0, 3) != "F54")
                log.Add({name, "cycle marker", "F51 or F54", a.substr(0, 3)});
            a = a.substr(3);
        }
        if (a.size() < 6 + 4 + 6 + 4) {
            log.Add({name, "settlement totals", "at least 20 characters", a});
            return log.Count() - before;
        }
        CheckField({"batch number", 6, 6, kDigits, ""}, a.substr(0, 6), name, log);
        CheckField(Fixed("zeros", "0000"), a.substr(6, 4), name, log);
        CheckField({"count", 6, 6, kDigits, ""}, a.substr(10, 6), name, log);
        CheckField({"amount", 4, 12, kAmountChars, ""}, a.substr(16), name, log);
        if (a.size() < 19 || a[a.size() - 3] != '.')
            log.Add({name, "amount decimals", "two after the point", a.substr(16)});
        CheckField(Fixed("program", "NORVLEX121400Verson2.50"), f[1], name, log);
        CheckField(Fixed("trailing zeros", "00000000"), f[2], name, log);
        return log.Count() - before;
    }
    // A block of details, each ended by RS.
    if (t.empty() || t.back() != '\x1e') {
        log.Add({name, "detail block end", "RS", t.empty() ? "" : t.substr(t.size() - 1)});
        return log.Count() - before;
    }
    std::vector<std::string> details = CutAt(t.substr(0, t.size() - 1), '\x1e');
    for (const std::string& d : details) CheckDetail(d, name, log);
    return log.Count() - before;
}

Proc75Host::Proc75Host(std::string header, bool fixedRecords, std::vector<std::string> script)
    : header_(std::move(header)),
      fixed_(fixedRecords),
      script_(script.begin(), script.end()),
      tcp_([this](const std::string& in) { return Feed(in); }, 0) {
    tcp_.Start();
}

Proc75Host::~Proc75Host() { tcp_.Stop(); }

std::vector<Proc75Message> Proc75Host::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::string Proc75Host::Answer(Proc75Message& m) {
    std::string action = TakeAction(script_);
    m.action = action;
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    if (verb == "silent") return std::string();
    std::string reply;
    if (verb == "approve") {
        const size_t more = arg.find(':');
        const std::string code = arg.substr(0, more);
        reply = m.fixed ? UFixedAnswer(m.text, code)
                        : UApproval(code,
                                    more == std::string::npos ? "00000000" : arg.substr(more + 1));
    } else if (verb == "reply" && !m.fixed) {
        reply = arg;
    } else {
        reply = m.fixed ? UFixedAnswer(m.text, "DECLIN").replace(0, 1, "D") : UDecline(arg);
    }
    return m.fixed ? reply : std::string(1, kAck) + Frame(reply);
}

std::string Proc75Host::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    if (fixed_) {
        // The record comes as it stands: 193 characters, no frame.
        pending_ += bytes;
        std::string out;
        while (pending_.size() >= 193) {
            Proc75Message m;
            m.text = pending_.substr(0, 193);
            m.fixed = true;
            pending_.erase(0, 193);
            if (CheckFixed(m.text, "record " + std::to_string(messages_.size() + 1), deviations_) >
                0) {
                if (!script_.empty()) script_.pop_front();
                script_.push_front("decline:LAYOUT");
            }
            out += Answer(m);
            messages_.push_back(m);
        }
        return out;
    }
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        if (!checkOk) return std::string();
        Proc75Message m;
        m.text = text;
        const Kind kind = KindOf(header_, text);
        m.settlement = kind != Kind::Authorization;
        const std::string name = "message " + std::to_string(messages_.size() + 1);
        const int bad = m.settlement ? CheckSettlement(header_, text, kind, name, deviations_)
                                     : CheckFramed(header_, text, name, deviations_);
        if (bad > 0) {
            if (!script_.empty()) script_.pop_front();
            script_.push_front("decline:LAYOUT");
        }
        std::string out = Answer(m);
        messages_.push_back(m);
        return out;
    });
}

}  // namespace peers
