#include "peers/hosts/keyword/keyword_host.h"

#include <cstdlib>

namespace peers {
namespace {

constexpr char kFs = '\x1c';

// ---- The layout tables --------------------------------------------------------------------------
// Every message: the setup item, FS, then one card-entry byte and the
// record. The card-entry byte of a request whose transaction code is "01"
// is 0x00 keyed, 0x01 card read, 0x02 card read with a track-1 part; a
// settlement message carries "0".
//
// Sale (transaction code "01", a keyed retail card, no address check), the
// record split at FS:
//   0  transaction code     "01"
//   1  account              12 to 19 digits
//   2  expiry               four digits, month first (MMYY): the window's
//                           YYMM turned round by the exchange
//   3  amount               the amount in hundredths (digits)
//   4  sequence             "00" and the sequence number (digits), never one seen before
//   5-8                     empty (the amount block's five separators)
//   9  purchase-card text   empty, or exactly 25 characters
//   10                      empty (the closing part's own separator)
//   11 industry indicator   "0" (retail)
//   12 CVV2 indicator       "0" none or "BBBB", "1" a value, "2" "IIII", "9" "NNNN"
//   13                      "1"
//   14 CVV2 value           a blank and the three digits, or four characters; empty for 0, 2, 9
//   15                      empty (the record ends with FS)
//
// Mail-order sale (industry class 2, ExpectMailOrder): the sale's layout,
// the purchase-card text taken from the customer reference ("CMO"), with:
//   11                      empty (no industry indicator outside class 1)
//   15 addendum code        "01" (the merchant's setup text is empty)
//
// Sale with a second amount (transaction code "11" or "61" of the record
// file: a restaurant's sale with its cash back, industry class 3, keyed; entry
// byte 36 "$", as for every transaction code but "01" and "03"):
//   0  transaction code     "11" or "61"
//   1  account              12 to 19 digits
//   2  expiry               four digits, month first
//   3  amount               the amount in hundredths (digits)
//   4  second amount        the cash back in hundredths (digits)
//   5  sequence             "00" and the sequence number
//   6                       empty (the exchange's FS before its closing call)
//   7-9                     CVV2 indicator, "1", value as in the sale (no
//                           industry indicator: class 3)
//   10                      empty (the record ends with FS)
//
// Sale with the address check (transaction code "01", a keyed card, a
// request of type 2 whose form carries the postal code and the street, the
// merchant checking addresses): each address field padded to its own width
// in the screen table, the closing part opened by the address check's FS:
//   0  transaction code     "01"
//   1  account              12 to 19 digits
//   2  expiry               four digits, month first (MMYY): the window's
//                           YYMM turned round by the exchange
//   3  amount               the amount in hundredths (digits)
//   4  postal code          exactly 9 characters ("ZIP", width 9), blank-padded
//   5  street               exactly 20 characters ("ADD", width 20), blank-padded
//   6                       empty (the address check's FS of the closing part)
//   7  industry indicator   "0" (retail)
//   8-10                    CVV2 indicator, "1", value as in the sale
//   11                      empty (the record ends with FS)
//
// Sale of an industry without a retail tail (transaction code "01", keyed,
// a restaurant of industry class 3; or code "30" of a lodging's record file,
// entry byte 36 "$"): no purchase-card part and no industry indicator; a tip
// the form carries is in the amount, never of its own:
//   0  transaction code     "01" or "30"
//   1  account              12 to 19 digits
//   2  expiry               four digits, month first
//   3  amount               the amount and the tip in hundredths (digits)
//   4  sequence             "00" and the sequence number
//   5                       empty (the exchange's FS before its closing call)
//   6-8                     CVV2 indicator, "1", value as in the sale
//   9                       empty (the record ends with FS)
//
// Lodging sale (transaction code "01", keyed, industry class 5, type 1): the
// stay's dates between the amount and the sequence, no industry indicator
// (code "03": the same elements, the dates "000000"):
//   0  transaction code     "01"
//   1  account              12 to 19 digits
//   2  expiry               four digits, month first
//   3  amount               the amount and the tip in hundredths (digits)
//   4  lodging code         "01"
//   5  arrival              six digits, month, day, year ("000000" for code "03")
//   6  departure            six digits, month, day, year, not before the arrival
//                           ("000000" for code "03")
//   7  sequence             "00" and the sequence number
//   8                       empty (the exchange's FS before its closing call)
//   9-11                    CVV2 indicator, "1", value as in the sale
//   12                      empty (the record ends with FS)
//
// Sale of a card read (entry byte 0x01, or 0x02 with a track-1 part): the
// expiry field is not sent and the account field carries track 2; the
// closing part is four FS (no verification value):
//   0  transaction code     "01"
//   1  track 2              12 to 19 digits, "=", digits
//   2  amount               the amount in hundredths (digits)
//   3  sequence             "00" and the sequence number, never one seen before
//   4-7                     empty
//   8  purchase-card text   empty, or exactly 25 characters
//   9-14                    empty (the amount block's last FS, the
//                           exchange's FS, the closing part's four FS)
//
// Follow-up "50": "50", the request record from its fourth character on
// without its last two characters, then the five reference characters of
// the answer before it and its counter less one (three digits).
//
// Debit sale (code "B", link mode 2, the form "AMT"): the sender's status
// letter ("A" card read, "W" with a track-1 part) instead of the entry byte;
// no transaction code (the opening call adds nothing):
//   0  amount               digits, ".", two digits
//   1                       empty (the exchange's FS before its closing call)
//
// Settlement header: FS-led "" element, the merchant text, and the batch
// total as digits (at least three, "005" for 5). Closing record: "87"
// followed by the header record.
//
// Answers (free text): an approval begins with a status word ("APP"), then
// the six-character approval code; "REFNUM=" and eight characters carry the
// reference (five characters) and the counter (three digits).
// -------------------------------------------------------------------------------------------------

bool Digits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

bool Amount2(const std::string& a) {
    return a.size() >= 4 && a[a.size() - 3] == '.' && Digits(a.substr(0, a.size() - 3)) &&
           Digits(a.substr(a.size() - 2));
}

std::vector<std::string> SplitFs(const std::string& t) {
    std::vector<std::string> out(1);
    for (char c : t) {
        if (c == kFs)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

}  // namespace

KeywordHost::KeywordHost(char code, const std::string& header) : code_(code), header_(header) {}

KeywordHost::~KeywordHost() { Stop(); }

void KeywordHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

bool KeywordHost::ServeDevice(const std::string& path) {
    line_ = std::make_unique<LinePeer>(path, [this](const std::string& in) { return Feed(in); }, true);
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

void KeywordHost::Stop() {
    if (tcp_) tcp_->Stop();
    if (line_) line_->Stop();
}

void KeywordHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<KeywordMessage> KeywordHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::vector<KeywordDeviation> KeywordHost::Deviations() {
    std::lock_guard<std::mutex> g(mu_);
    return deviations_;
}

void KeywordHost::Deviate(const std::string& field, const std::string& expected, const std::string& got) {
    deviations_.push_back({current_, field, expected, got});
}

std::string KeywordHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (reader_.Feed(c) != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            current_ = "frame";
            Deviate("check character", "the block check", reader_.Text());
            out += kNak;
            continue;
        }
        out += Answer(reader_.Text());
    }
    return out;
}

void KeywordHost::CheckSequence(const std::string& field) {
    if (field.size() < 3 || field.compare(0, 2, "00") != 0 || !Digits(field)) {
        Deviate("sequence", "\"00\" and the sequence number", field);
        return;
    }
    for (const auto& seen : sequences_)
        if (seen == field) Deviate("sequence", "one not seen before", field);
    sequences_.push_back(field);
}

void KeywordHost::CheckCardReadSale(const std::vector<std::string>& f) {
    if (f.size() != 15) {
        Deviate("field count", "15", std::to_string(f.size()));
        return;
    }
    if (f[0] != "01") Deviate("transaction code", "01", f[0]);
    const size_t eq = f[1].find('=');
    if (eq == std::string::npos || eq < 12 || eq > 19 || !Digits(f[1].substr(0, eq)) || !Digits(f[1].substr(eq + 1)))
        Deviate("track 2", "12 to 19 digits, \"=\", digits", f[1]);
    if (!Digits(f[2])) Deviate("amount", "digits (hundredths)", f[2]);
    CheckSequence(f[3]);
    for (size_t i = 4; i <= 7; ++i)
        if (!f[i].empty()) Deviate("separator " + std::to_string(i), "empty", f[i]);
    if (!f[8].empty() && f[8].size() != 25) Deviate("purchase-card text", "empty or 25 characters", f[8]);
    for (size_t i = 9; i <= 14; ++i)
        if (!f[i].empty()) Deviate("closing " + std::to_string(i), "empty", f[i]);
}

void KeywordHost::CheckSale(const std::vector<std::string>& f, const std::string& code) {
    if (f.size() != 16) {
        Deviate("field count", "16", std::to_string(f.size()));
        return;
    }
    if (f[0] != code) Deviate("transaction code", code, f[0]);
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1])) Deviate("account", "12 to 19 digits", f[1]);
    CheckExpiry(f[2]);
    CheckAmount(f[3]);
    CheckSequence(f[4]);
    for (size_t i = 5; i <= 8; ++i)
        if (!f[i].empty()) Deviate("separator " + std::to_string(i), "empty", f[i]);
    if (!f[9].empty() && f[9].size() != 25) Deviate("purchase-card text", "empty or 25 characters", f[9]);
    if (!f[10].empty()) Deviate("closing separator", "empty", f[10]);
    const std::string indicator = mailOrder_ ? "" : "0";
    if (f[11] != indicator) Deviate("industry indicator", indicator.empty() ? "empty" : indicator, f[11]);
    CheckCvv(f, 12);
    if (mailOrder_) {
        if (f[15] != "01") Deviate("addendum code", "01", f[15]);
    } else if (!f[15].empty()) {
        Deviate("record end", "empty", f[15]);
    }
}

// The keyed expiry: four digits, month first (01 to 12), then the year.
void KeywordHost::CheckExpiry(const std::string& e) {
    const bool month =
        e.size() == 4 && Digits(e) && e.compare(0, 2, "01") >= 0 && e.compare(0, 2, "12") <= 0;
    if (!month) Deviate("expiry", "four digits, month (01-12) first", e);
}

void KeywordHost::CheckAmount(const std::string& a) {
    if (!Digits(a)) Deviate("amount", "digits (hundredths)", a);
    else if (!amount_.empty() && a != amount_) Deviate("amount", amount_ + " (the amount and the tip)", a);
}

void KeywordHost::CheckClassSale(const std::vector<std::string>& f) {
    if (f[0] != "01" && f[0] != "30") Deviate("transaction code", "01 or 30", f[0]);
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1])) Deviate("account", "12 to 19 digits", f[1]);
    CheckExpiry(f[2]);
    CheckAmount(f[3]);
    CheckSequence(f[4]);
    if (!f[5].empty()) Deviate("closing separator", "empty", f[5]);
    CheckCvv(f, 6);
    if (!f[9].empty()) Deviate("record end", "empty", f[9]);
}

void KeywordHost::CheckLodgingSale(const std::vector<std::string>& f) {
    if (f[0] != "01" && f[0] != "03") Deviate("transaction code", "01 or 03", f[0]);
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1])) Deviate("account", "12 to 19 digits", f[1]);
    CheckExpiry(f[2]);
    CheckAmount(f[3]);
    if (f[4] != "01") Deviate("lodging code", "01", f[4]);
    if (f[0] == "03") {
        for (size_t i : {size_t{5}, size_t{6}})
            if (f[i] != "000000") Deviate(i == 5 ? "arrival" : "departure", "000000 (code 03)", f[i]);
        CheckSequence(f[7]);
        if (!f[8].empty()) Deviate("closing separator", "empty", f[8]);
        CheckCvv(f, 9);
        if (!f[12].empty()) Deviate("record end", "empty", f[12]);
        return;
    }
    for (size_t i : {size_t{5}, size_t{6}}) {
        const bool date = f[i].size() == 6 && Digits(f[i]) && f[i].compare(0, 2, "01") >= 0 &&
                          f[i].compare(0, 2, "12") <= 0;
        if (!date) Deviate(i == 5 ? "arrival" : "departure", "six digits, month (01-12), day, year", f[i]);
    }
    const auto yearFirst = [](const std::string& d) { return d.size() == 6 ? d.substr(4) + d.substr(0, 4) : d; };
    if (yearFirst(f[6]) < yearFirst(f[5])) Deviate("departure", "not before the arrival", f[6]);
    CheckSequence(f[7]);
    if (!f[8].empty()) Deviate("closing separator", "empty", f[8]);
    CheckCvv(f, 9);
    if (!f[12].empty()) Deviate("record end", "empty", f[12]);
}

void KeywordHost::CheckSecondAmountSale(const std::vector<std::string>& f) {
    if (f.size() != 11) {
        Deviate("field count", "11", std::to_string(f.size()));
        return;
    }
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1]))
        Deviate("account", "12 to 19 digits", f[1]);
    CheckExpiry(f[2]);
    CheckAmount(f[3]);
    if (!Digits(f[4])) Deviate("second amount", "digits (hundredths)", f[4]);
    CheckSequence(f[5]);
    if (!f[6].empty()) Deviate("closing separator", "empty", f[6]);
    CheckCvv(f, 7);
    if (!f[10].empty()) Deviate("record end", "empty", f[10]);
}

// The CVV2 indicator, "1" and the value at f[at], f[at + 1], f[at + 2].
void KeywordHost::CheckCvv(const std::vector<std::string>& f, size_t at) {
    std::string indicator = "1", value;
    if (cvv_.empty() || cvv_ == "BBBB") indicator = "0";
    else if (cvv_ == "IIII") indicator = "2";
    else if (cvv_ == "NNNN") indicator = "9";
    else value = cvv_.size() == 3 ? " " + cvv_ : cvv_;
    if (f[at] != indicator) Deviate("CVV2 indicator", indicator, f[at]);
    if (f[at + 1] != "1") Deviate("CVV2 presence", "1", f[at + 1]);
    if (f[at + 2] != value) Deviate("CVV2 value", value, f[at + 2]);
}

// A stay's type-2 authorization without the address check: the amount
// block (amount, stay flag, summary total, five FS), the exchange's FS,
// the two FS of a type 2, no industry indicator (class 5), the
// verification part.
void KeywordHost::CheckStayAuthorization(const std::vector<std::string>& f) {
    if (f.size() != 18) {
        Deviate("field count", "18", std::to_string(f.size()));
        return;
    }
    if (f[0] != "01") Deviate("transaction code", "01", f[0]);
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1]))
        Deviate("account", "12 to 19 digits", f[1]);
    CheckExpiry(f[2]);
    CheckAmount(f[3]);
    if (f[4] != "P" && f[4] != "Y") Deviate("stay flag", "P (prepaid) or Y", f[4]);
    if (f[5].empty() || !Digits(f[5])) Deviate("summary total", "digits", f[5]);
    for (size_t i = 6; i <= 13; ++i)
        if (!f[i].empty()) Deviate("separator " + std::to_string(i), "empty", f[i]);
    CheckCvv(f, 14);
    if (!f[17].empty()) Deviate("record end", "empty", f[17]);
}

void KeywordHost::CheckAddressSale(const std::vector<std::string>& f) {
    if (f[0] != "01") Deviate("transaction code", "01", f[0]);
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1])) Deviate("account", "12 to 19 digits", f[1]);
    CheckExpiry(f[2]);
    CheckAmount(f[3]);
    if (f[4].size() != 9 || f[4][0] == ' ') Deviate("postal code", "9 characters, blank-padded", f[4]);
    if (f[5].size() != 20 || f[5][0] == ' ') Deviate("street", "20 characters, blank-padded", f[5]);
    if (!f[6].empty()) Deviate("address check separator", "empty", f[6]);
    if (f[7] != "0") Deviate("industry indicator", "0", f[7]);
    CheckCvv(f, 8);
    if (!f[11].empty()) Deviate("record end", "empty", f[11]);
}

void KeywordHost::CheckFollowUp(const std::string& record) {
    if (lastCounter_ < 1) {
        Deviate("follow-up", "an answer with a counter before it", record.substr(0, 2));
        return;
    }
    char counter[8];
    std::snprintf(counter, sizeof counter, "%03d", lastCounter_ - 1);
    const std::string tail = lastReference_ + counter;
    if (record.size() < 2 + tail.size() || record.compare(record.size() - tail.size(), tail.size(), tail) != 0)
        Deviate("follow-up tail", tail, record.size() > tail.size() ? record.substr(record.size() - tail.size()) : record);
}

void KeywordHost::CheckDebit(const std::vector<std::string>& f) {
    if (f.size() != 2) {
        Deviate("field count", "2", std::to_string(f.size()));
        return;
    }
    if (!Amount2(f[0])) Deviate("amount", "digits, \".\", two digits", f[0]);
    if (!f[1].empty()) Deviate("closing", "empty", f[1]);
}

void KeywordHost::CheckSettleHeader(const std::vector<std::string>& f) {
    if (f.size() != 3) {
        Deviate("field count", "3", std::to_string(f.size()));
        return;
    }
    if (!f[0].empty()) Deviate("lead", "empty", f[0]);
    if (f[2].size() < 3 || !Digits(f[2])) Deviate("batch total", "three or more digits", f[2]);
}

std::string KeywordHost::Answer(const std::string& text) {
    const size_t before = deviations_.size();
    KeywordMessage m{"unknown", text};
    const std::string lead = header_ + kFs;
    std::string rest;
    if (text.compare(0, lead.size(), lead) != 0) {
        current_ = "message";
        Deviate("header", lead, text.substr(0, lead.size()));
    } else {
        rest = text.substr(lead.size());
    }
    const char entry = rest.empty() ? '\xff' : rest[0];
    const std::string record = rest.empty() ? std::string() : rest.substr(1);
    if (record.compare(0, 2, "87") == 0) {
        m.kind = current_ = "settle-close";
        if (entry != '0') Deviate("entry byte", "0", std::string(1, entry));
        CheckSettleHeader(SplitFs(record.substr(2)));
    } else if (!record.empty() && record[0] == kFs) {
        m.kind = current_ = "settle-header";
        if (entry != '0') Deviate("entry byte", "0", std::string(1, entry));
        CheckSettleHeader(SplitFs(record));
    } else if (record.compare(0, 2, "50") == 0) {
        m.kind = current_ = "follow-up";
        CheckFollowUp(record);
    } else if (code_ == 'B') {
        m.kind = current_ = "debit";
        if (entry != 'A' && entry != 'W') Deviate("status letter", "A or W (card read)", std::string(1, entry));
        CheckDebit(SplitFs(record));
    } else {
        m.kind = current_ = "sale";
        const std::string code = record.substr(0, 2);
        if (code == "11" || code == "61") {
            if (entry != '$')
                Deviate("entry byte", "36 \"$\" (keyed, transaction code " + code + ")",
                        std::string(1, entry));
            CheckSecondAmountSale(SplitFs(record));
        } else if (code == "30") {
            if (entry != '$')
                Deviate("entry byte", "36 \"$\" (keyed, transaction code 30)", std::string(1, entry));
            const std::vector<std::string> f = SplitFs(record);
            if (f.size() == 10) CheckClassSale(f);
            else Deviate("field count", "10", std::to_string(f.size()));
        } else if (code == "V6") {
            // A keyed sale under code "V6": the amount block ends with the
            // sequence element, the retail tail and the closing part follow.
            if (entry != '$')
                Deviate("entry byte", "36 \"$\" (keyed, transaction code V6)",
                        std::string(1, entry));
            CheckSale(SplitFs(record), "V6");
        } else if (entry == '\x01' || entry == '\x02') {
            CheckCardReadSale(SplitFs(record));
        } else {
            if (entry != '\0') Deviate("entry byte", "0x00 (keyed), 0x01 or 0x02 (card read)", std::string(1, entry));
            // Twelve elements: the sale with the address check; ten an
            // industry's sale without the retail tail; thirteen a stay.
            const std::vector<std::string> f = SplitFs(record);
            if (stay_)
                CheckStayAuthorization(f);
            else if (f.size() == 12)
                CheckAddressSale(f);
            else if (f.size() == 10)
                CheckClassSale(f);
            else if (f.size() == 13)
                CheckLodgingSale(f);
            else
                CheckSale(f);
        }
    }
    messages_.push_back(m);
    std::string action = "reply:APP 000001";
    if (!script_.empty()) {
        action = script_.front();
        script_.pop_front();
    }
    if (deviations_.size() != before) action = "reply:DECLINED LAYOUT";
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "silent") return std::string();
    std::string reply = arg;
    if (verb == "garbage") reply = std::string("\x01", 1);
    else if (verb == "wrong-sequence") reply = "BAL 000123.45";
    const size_t ref = reply.find("REFNUM=");
    lastCounter_ = -1;
    if (ref != std::string::npos && reply.size() >= ref + 15) {
        lastReference_ = reply.substr(ref + 7, 5);
        const std::string counter = reply.substr(ref + 12, 3);
        lastCounter_ = Digits(counter) ? std::atoi(counter.c_str()) : -1;
    }
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
