/*
 * Plays the card host at the far end of the terminal's line: it takes in raw bytes, cuts framed
 * messages out of them, checks each against layout rules held here and answers from a script.
 * Bytes enter through Feed, which sorts a message into parameter request, totals report or
 * authorization and runs the matching check. If that check logs a deviation, a decline replaces
 * the scripted action before Answer builds the reply. The checks are static and share only the log
 * passed to them, while script, messages and waiting parts are shared state that Feed changes
 * under one mutex.
 */
#include "peers/hosts/fleet/fleet_host.h"

#include <cstdlib>

namespace peers {

namespace {

const std::string kDigits = "0123456789";
const std::string kUpperDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// An empty string passes, so callers that need content test the length as well.
bool AllOf(const std::string& t, const std::string& chars) {
    return t.find_first_not_of(chars) == std::string::npos;
}

// The scrambler's four parameter sets as the host keeps them (identifier
// character, multiplier, key XOR, text XOR, OR mask), for positions whose
// remainder by 4 is 1, 2, 3 and 0.
struct Set {
    // idChar counts from 1 within the terminal id; Unscramble subtracts 1 to index it.
    int idChar, multiplier, xorKey, xorText, orMask;
};
const Set kSets[4] = {{1, 31, 0x2B, 0x15, 0x40},
                      {2, 17, 0x4D, 0x27, 0x40},
                      {3, 53, 0x19, 0x6A, 0x40},
                      {4, 11, 0x62, 0x33, 0x40}};

// The quantity the host computes from the sale amount (hundredths) and the
// product value (thousandths per unit): tenths of a unit, half up.
std::string Quantity(const std::string& amount, const std::string& price) {
    // Hundredths times 1000 over thousandths per unit gives hundredths of a unit, cut off rather
    // than rounded. Amount 2500 at 3459 gives 722.
    const long long a = std::atoll(amount.c_str());
    const long long p = std::atoll(price.c_str());
    const long long q = p == 0 ? 0 : (a * 1000) / p;
    // Adding 5 and dropping the last digit rounds to tenths: 722 becomes 727, then "72", or 7.2
    // units. A quantity below 5 hundredths, or a price of zero, leaves a single digit here and so
    // returns an empty string.
    const std::string t = std::to_string(q + 5);
    return t.substr(0, t.size() - 1);
}

}  // namespace

// Code and reference are padded or cut to six characters, which keeps the reference at 13-18 and
// the code in the last six places whatever the script supplies.
std::string FleetApproval(const std::string& code, const std::string& reference) {
    std::string c = code;
    c.resize(6, ' ');
    std::string r = reference;
    r.resize(6, '0');
    return "00" + std::string("0303051005") + r + " AUTH " + c;
}

std::string FleetDecline(const std::string& text) { return "10" + text; }

int FleetHost::CardTypeNumberOf(const std::string& account) {
    if (account.rfind("690046", 0) == 0) return 59;  // WE, after the host's prefix
    if (account.rfind("7088", 0) == 0) return 1;     // FL
    if (account.rfind("869", 0) == 0) return 60;     // VO
    // Both sides are four characters long, so for digits the text comparison orders them as
    // numbers would.
    if (account.size() >= 4 && account.substr(0, 4) >= "5567" && account.substr(0, 4) <= "5569")
        return 80;  // MC fleet range
    return -1;
}

// Rebuilds the key for each position from one terminal id character and removes it by
// exclusive-or. With '1' (49) as the first id character, 49 * 31 is 0x5EF, the key XOR and the
// 0x7F mask make it 0x44, and 0x44 ^ 0x15 is 0x51; a received 'P' (0x50) then leaves 1, which
// becomes 'A'.
std::string FleetHost::Unscramble(const std::string& scrambled, const std::string& terminalId) {
    std::string out = scrambled;
    for (size_t i = 0; i < out.size(); ++i) {
        const Set& s = kSets[i % 4];
        // A terminal id too short for this set counts as a zero character, leaving just the set's
        // constants as the key.
        const int id = static_cast<unsigned char>(
            static_cast<size_t>(s.idChar) <= terminalId.size() ? terminalId[s.idChar - 1] : 0);
        const int k = ((id * s.multiplier) ^ s.xorKey) & 0x7F;
        const int low = (static_cast<unsigned char>(out[i]) ^ k ^ s.xorText) & 0x3F;
        // Only the low six bits are kept. Digits hold 0x30-0x39 there and capital letters
        // 0x01-0x1A, so the two ranges cannot collide, and setting 0x40 restores a letter.
        out[i] = static_cast<char>(low >= 0x30 && low <= 0x39 ? low : (low | 0x40));
    }
    return out;
}

FleetMessage FleetHost::Read(const std::string& text) {
    FleetMessage m;
    m.text = text;
    const size_t fs = text.find(kQFs);
    // Without an FS, find gives npos, so the whole text becomes the header and the fields stay
    // empty.
    m.header = text.substr(0, fs);
    if (fs != std::string::npos) m.fields = CutAt(text.substr(fs + 1), kQFs);
    return m;
}

// Logs deviations as it goes and returns how many it added. A wrong field count ends the check
// early, because the later fields are read by position.
int FleetHost::Check(const FleetTerminal& t, const FleetMessage& m, const std::string& name,
                     DeviationLog& log) {
    const int before = log.Count();
    // Header: the status digit the terminal sets, then its host header.
    if (m.header.empty() || (m.header[0] != '0' && m.header[0] != '1'))
        log.Add({name, "header status digit", "0 or 1", m.header.substr(0, 1)});
    // The size test comes first because substr(1) throws on an empty header.
    if (m.header.size() < 1 || m.header.substr(1) != t.header)
        log.Add({name, "host header", t.header, m.header.size() > 1 ? m.header.substr(1) : ""});
    const std::vector<std::string>& f = m.fields;
    if (f.size() < 3) {
        log.Add({name, "record field count", "at least 3", std::to_string(f.size())});
        return log.Count() - before;
    }
    // Record start: the transaction digit and the two-digit card-type number.
    const std::string& start = f[0];
    const std::string& account = f[1];
    CheckField({"account", 12, 19, kDigits, ""}, account, name, log);
    if (start.size() != 3 || !AllOf(start, kDigits)) {
        log.Add({name, "record start", "3 digits", start});
    } else {
        const int want = CardTypeNumberOf(account);
        // An account outside the card table must carry "00"; other numbers are written in two
        // digits, so 1 becomes "01".
        const std::string number = want < 0 ? std::string("00")
                                            : std::string(1, char('0' + want / 10)) +
                                                  std::string(1, char('0' + want % 10));
        if (start.substr(1) != number)
            log.Add({name, "card-type number (start 2-3)", number, start});
    }
    const bool we = account.rfind("690046", 0) == 0;
    // Expiry; a WE card carries "101" and its five-character vehicle id
    // behind it.
    if (we) {
        CheckField({"expiry and vehicle id", 12, 12, kUpperDigits, ""}, f[2], name, log);
        // Four expiry digits, "101" and five id characters make the twelve; the mark is looked at
        // only when the length is right.
        if (f[2].size() == 12 && f[2].substr(4, 3) != "101")
            log.Add({name, "vehicle id mark", "\"101\"", f[2].substr(4, 3)});
    } else {
        CheckField({"expiry", 4, 4, kDigits, ""}, f[2], name, log);
    }
    if (t.industry != 9) {
        // Retail: empty, three empty places, the amount, an empty second
        // amount; nothing else (the closing trims the pending separators).
        const std::vector<FieldRule> rules = {Empty("vehicle (none)"),
                                              Empty("reserved 1"),
                                              Empty("reserved 2"),
                                              Empty("reserved 3"),
                                              {"amount", 1, 9, kDigits, ""}};
        // Three leading fields, the five rules and the second amount make nine.
        if (f.size() != 3 + rules.size() + 1) {
            log.Add({name, "retail record field count", std::to_string(3 + rules.size() + 1),
                     std::to_string(f.size())});
            return log.Count() - before;
        }
        for (size_t i = 0; i < rules.size(); ++i) CheckField(rules[i], f[3 + i], name, log);
        CheckField(Empty("second amount"), f.back(), name, log);
        return log.Count() - before;
    }
    // Fleet: a card other than WE opens the amount block with an empty
    // field; then odometer, vehicle, hose, amount, freight, tax, phone, two
    // empty places, product value, product flag and quantity.
    size_t i = we ? 3 : 4;
    if (!we) CheckField(Empty("vehicle (none)"), f[3], name, log);
    // Twelve places follow from i on, so a WE record has 15 fields and another card's has 16. The
    // reads up to f[i + 11] below rely on this count.
    if (f.size() != i + 12) {
        log.Add(
            {name, "fleet record field count", std::to_string(i + 12), std::to_string(f.size())});
        return log.Count() - before;
    }
    CheckField({"odometer", 0, 7, kDigits, ""}, f[i], name, log);
    // The character rule applies to the plain number, so unscrambling has to come first.
    const std::string vehicle = t.scrambled ? Unscramble(f[i + 1], t.terminalId) : f[i + 1];
    CheckField({"vehicle number", 0, 16, kUpperDigits, ""}, vehicle, name, log);
    CheckField({"hose", 0, 2, kDigits, ""}, f[i + 2], name, log);
    CheckField({"amount", 1, 9, kDigits, ""}, f[i + 3], name, log);
    for (size_t k = 4; k <= 6; ++k)
        CheckField({"freight, tax or phone amount", 0, 12, kAmountChars, ""}, f[i + k], name, log);
    CheckField(Empty("reserved 1"), f[i + 7], name, log);
    CheckField(Empty("reserved 2"), f[i + 8], name, log);
    // The product the hose names, from the host's own table.
    const int hose = std::atoi(f[i + 2].c_str());
    // Both stay empty when no hose is given or the table has no entry for it; the record's product
    // value, flag and quantity must then be empty too.
    std::string price, flag;
    if (hose > 0 && t.fuelTable.size() >= static_cast<size_t>(5 * hose)) {
        // Each hose has five characters, four of price and one of flag: hose 2 takes its price
        // from offsets 5-8 and its flag from offset 9.
        price = t.fuelTable.substr(static_cast<size_t>(5 * hose - 5), 4);
        flag = t.fuelTable.substr(static_cast<size_t>(5 * hose - 1), 1);
    }
    if (f[i + 9] != price) log.Add({name, "product value", price, f[i + 9]});
    if (f[i + 10] != flag) log.Add({name, "product flag", flag, f[i + 10]});
    const std::string quantity = price.empty() ? std::string() : Quantity(f[i + 3], price);
    if (f[i + 11] != quantity) log.Add({name, "quantity", quantity, f[i + 11]});
    return log.Count() - before;
}

// An authorization's first field starts with a digit, so a leading blank tells the two apart.
bool FleetHost::IsReport(const FleetMessage& m) {
    return !m.fields.empty() && m.fields[0].compare(0, 1, " ") == 0;
}

int FleetHost::CheckReport(const FleetTerminal& t, const FleetMessage& m, const std::string& name,
                           DeviationLog& log) {
    const int before = log.Count();
    if (m.header.empty() || (m.header[0] != '0' && m.header[0] != '1'))
        log.Add({name, "header status digit", "0 or 1", m.header.substr(0, 1)});
    const std::string merchant = m.header.size() > 1 ? m.header.substr(1) : "";
    // A report may come under the terminal's own header or one of the multi-merchant headers; an
    // authorization must match the terminal's own.
    bool known = merchant == t.header;
    for (const std::string& h : t.reportHeaders) known = known || merchant == h;
    if (!known) log.Add({name, "host header", t.header + " or a multi-merchant header", merchant});
    const std::vector<std::string>& f = m.fields;
    if (f.size() != 4) {
        log.Add({name, "report field count", "4", std::to_string(f.size())});
        return log.Count() - before;
    }
    if (f[0] != " 71" && f[0] != " 72") log.Add({name, "report body", "\" 71\" or \" 72\"", f[0]});
    CheckField(Fixed("report mark", "1111"), f[1], name, log);
    CheckField({"merchant number", 6, 6, kUpperDigits, ""}, f[2], name, log);
    CheckField({"report day", 6, 6, kDigits, ""}, f[3], name, log);
    // Cutting out month and day needs the full six characters; another length has been left to the
    // field rule above.
    if (f[3].size() == 6) {
        const int month = std::atoi(f[3].substr(0, 2).c_str());
        const int day = std::atoi(f[3].substr(2, 2).c_str());
        if (month < 1 || month > 12 || day < 1 || day > 31)
            log.Add({name, "report day", "MMDDYY", f[3]});
    }
    return log.Count() - before;
}

bool FleetHost::IsParameterRequest(const FleetMessage& m) {
    return m.text.compare(0, 1, "?") == 0;
}

int FleetHost::CheckParameterRequest(const FleetTerminal& t, const FleetMessage& m,
                                     const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    // A request containing an FS also fails the exact comparison below, so it adds two deviations.
    if (m.text.find(kQFs) != std::string::npos)
        log.Add({name, "parameter request separator", "none", "FS"});
    const std::string want = "?" + t.header + "P";
    if (m.text != want) log.Add({name, "parameter request", want, m.text});
    return log.Count() - before;
}

FleetHost::FleetHost(FleetTerminal terminal, std::vector<std::string> script, int port)
    : terminal_(std::move(terminal)),
      script_(script.begin(), script.end()),
      tcp_([this](const std::string& in) { return Feed(in); }, port) {
    // Started in the body, once every member exists: the callback reaches Feed, and later_ is
    // declared after tcp_, so it is built after it.
    tcp_.Start();
}

// Stopped here while all members are still alive, since later_ is destroyed before tcp_.
FleetHost::~FleetHost() { tcp_.Stop(); }

std::vector<FleetMessage> FleetHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int FleetHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// Runs inside Feed with mu_ already held, so it must not lock it again. It notes the action in the
// message, which Feed stores afterwards.
std::string FleetHost::Answer(FleetMessage& m) {
    std::string action = TakeAction(script_);
    m.action = action;
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    auto approval = [](const std::string& a) {
        // "CODE:REF" splits at the first colon; without one the reference is six zeros.
        const size_t more = a.find(':');
        return FleetApproval(a.substr(0, more), more == std::string::npos ? std::string("000000")
                                                                          : a.substr(more + 1));
    };
    if (verb == "late") return AnswerLate(tcp_, later_, lateBy_, approval(arg));
    if (verb == "drop") return AnswerDropped(tcp_, later_, approval(arg));
    std::string reply;
    if (verb == "parts") {
        // Parts left over from an earlier reply are dropped, so a later ACK cannot call for them.
        parts_.clear();
        for (size_t at = 0;;) {
            const size_t bar = arg.find('|', at);
            // The last part has no bar behind it and runs to the end: "A|B|C" sends A now and
            // leaves B and C for Feed.
            parts_.push_back(arg.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        reply = parts_.front();
        parts_.pop_front();
        ++partsSent_;
    } else if (verb == "approve")
        reply = approval(arg);
    else if (verb == "decline")
        reply = FleetDecline(arg);
    else
        reply = arg;  // "reply:TEXT"
    return std::string(1, kAck) + Frame(reply);
}

// The first part counts as well, although it answers the message and not an ACK.
int FleetHost::PartsSent() {
    std::lock_guard<std::mutex> g(mu_);
    return partsSent_;
}

std::string FleetHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    // The terminal's ACK of a part calls for the next one.
    if (!parts_.empty() && bytes.find(kAck) != std::string::npos) {
        const std::string next = Frame(parts_.front());
        parts_.pop_front();
        ++partsSent_;
        return next;
    }
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        // A message with a wrong check character is neither checked nor stored, and it uses up no
        // script action.
        if (!checkOk) return std::string();
        FleetMessage m = Read(text);
        const std::string name = "message " + std::to_string(messages_.size() + 1);
        // The parameter request is tested first, on the whole text, so a leading "?" decides the
        // kind whatever the fields hold.
        const int bad = IsParameterRequest(m) ? CheckParameterRequest(terminal_, m, name, deviations_)
                        : IsReport(m)         ? CheckReport(terminal_, m, name, deviations_)
                                              : Check(terminal_, m, name, deviations_);
        if (bad > 0) {
            // Never approved: the script's answer gives way to a decline.
            if (!script_.empty()) script_.pop_front();
            script_.push_front("decline:LAYOUT");
        }
        std::string out = Answer(m);
        // Stored after Answer so that the copy includes the action taken.
        messages_.push_back(m);
        return out;
    });
}

}  // namespace peers
