/*
 * Plays the host end of a serial line in a test: bytes from the line are gathered into CR-ended
 * lines, each line is checked against fixed column rules, and a scripted answer goes back. Bytes
 * pass from the line's callback through Feed to Take, which picks the check by how the line
 * begins. Detail lines are kept as they arrive, and both the totals check and the scripted results
 * are worked out from them, so a header, its details and the totals line must come in that order.
 * Broken rules are logged and do not change the answer.
 */
#include "peers/hosts/data_file/data_file_host.h"

#include <chrono>
#include <thread>

namespace peers {

namespace {

constexpr size_t kWidth = 80;
constexpr int kTurnaroundMs = 30;

// Takes a 1-based position, as the record layouts count. A line that ends early yields a shorter
// or empty string, so a short line shows up as a mismatch in the caller's comparison.
std::string Mid(const std::string& s, size_t from, size_t n) {
    return from - 1 < s.size() ? s.substr(from - 1, n) : std::string();
}

// An empty string passes, so a field missing from a short line is caught by the width check
// instead.
bool AllOf(const std::string& s, const std::string& chars) {
    return s.find_first_not_of(chars) == std::string::npos;
}

// Drops the sign and keeps the low n digits: -700 in nine places gives "000000700", and 1234567 in
// six gives "234567".
std::string Zeros(long long v, size_t n) {
    std::string t = std::to_string(v < 0 ? -v : v);
    return t.size() >= n ? t.substr(t.size() - n) : std::string(n - t.size(), '0') + t;
}

}  // namespace

// The item is read by position: characters 1-8 must appear in header lines, 9-14 as the store in
// detail lines.
DataFileHost::DataFileHost(std::string item, std::vector<std::string> script)
    : item_(std::move(item)), script_(script.begin(), script.end()) {}

// The line's callback uses this object, so the line is stopped before the members go.
DataFileHost::~DataFileHost() { Stop(); }

bool DataFileHost::ServeLine(const std::string& device, bool sevenBit) {
    line_ = std::make_unique<LinePeer>(device, [this, sevenBit](const std::string& bytes) {
        std::string in = bytes;
        if (sevenBit)
            for (char& c : in) c = static_cast<char>(c & 0x7f);
        std::string out = Feed(in);
        // Feed has already released the lock here, so Lines and Received are not held up by the
        // pause.
        if (!out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(kTurnaroundMs));
        return out;
    });
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

void DataFileHost::Stop() {
    if (line_) line_->Stop();
}

std::vector<std::string> DataFileHost::Lines() {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
}

std::string DataFileHost::Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

// Holds the lock for the whole call, Take included; Take does not lock for itself.
std::string DataFileHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    received_ += bytes;
    pending_ += bytes;
    std::string out;
    // One read may hold several lines or part of one. Answers are joined in line order, and an
    // unfinished tail waits in pending_ for its CR.
    for (size_t cr; (cr = pending_.find('\r')) != std::string::npos;) {
        const std::string line = pending_.substr(0, cr);
        pending_.erase(0, cr + 1);
        std::string answer;
        Take(line, answer);
        out += answer;
    }
    return out;
}

void DataFileHost::CheckHeader(const std::string& line, const std::string& kind, const std::string& mark) {
    // 5 + 36 characters put the mark at 42-44; 16 blanks then put the item's first eight at 61-68.
    const std::string want = "XXXXX" + std::string(36, ' ') + mark + std::string(16, ' ') + item_.substr(0, 8);
    if (line.size() != kWidth) deviations_.Add({kind, "width", "80", std::to_string(line.size())});
    if (line.substr(0, want.size()) != want) deviations_.Add({kind, "positions 1-68", want, line.substr(0, 68)});
    // Only the opening header may carry an "R" at 69; the other kinds need twelve blanks.
    const std::string rest = Mid(line, 69, 12);
    if (!(rest == std::string(12, ' ') || (kind == "header" && rest == "R" + std::string(11, ' '))))
        deviations_.Add({kind, "positions 69-80", "blanks", rest});
}

void DataFileHost::CheckDetail(const std::string& line) {
    const std::string m = "detail " + std::to_string(details_.size() + 1);
    if (line.size() != kWidth) deviations_.Add({m, "width", "80", std::to_string(line.size())});
    if (Mid(line, 2, 1) != " ") deviations_.Add({m, "position 2", "blank", Mid(line, 2, 1)});
    if (Mid(line, 19, 6) != Mid(item_, 9, 6)) deviations_.Add({m, "store 19-24", Mid(item_, 9, 6), Mid(line, 19, 6)});
    const std::string account = Mid(line, 25, 17);
    if (account[0] != 'C' || !AllOf(account.substr(1), "0123456789 "))
        deviations_.Add({m, "account 25-41", "C and digits", account});
    if (!AllOf(Mid(line, 42, 7), "0123456789")) deviations_.Add({m, "amount 42-48", "7 digits", Mid(line, 42, 7)});
    if (!AllOf(Mid(line, 49, 4), "0123456789")) deviations_.Add({m, "expiry 49-52", "YYMM", Mid(line, 49, 4)});
    const std::string kind = Mid(line, 65, 1);
    if (kind != "R" && kind != "A" && kind != "D" && kind != " ")
        deviations_.Add({m, "kind 65", "R, A, D or blank", kind});
    // Kept even when a rule was broken, so the totals and the results count this line too.
    details_.push_back(line);
}

// Every detail adds to the amount total, but a blank kind stays out of sales, credits and their
// count. With A 1000, R 300 and blank 500, the line count is 3, sales and credits 2, the total
// 1800 and the net +700.
void DataFileHost::CheckTotals(const std::string& line) {
    long long total = 0, sales = 0, credits = 0, counted = 0;
    for (const std::string& d : details_) {
        const long long amount = std::stoll(Mid(d, 42, 7));
        const std::string kind = Mid(d, 65, 1);
        total += amount;
        if (kind == "R") {
            credits += amount;
            ++counted;
        } else if (kind != " ") {
            sales += amount;
            ++counted;
        }
    }
    const long long net = sales - credits;
    const long long lines = static_cast<long long>(details_.size());
    const struct {
        const char* field;
        std::string want;
        size_t at, n;
    } rules[] = {{"line count 8-13", Zeros(lines, 6), 8, 6},
                 {"line count 14-18", Zeros(lines, 5), 14, 5},
                 {"detail count 19-23", Zeros(lines, 5), 19, 5},
                 {"sales and credits 24-28", Zeros(counted, 5), 24, 5},
                 {"amount total 29-37", Zeros(total, 9), 29, 9},
                 {"net 38-46", Zeros(net, 9), 38, 9},
                 {"sign 47", net < 0 ? "-" : "+", 47, 1}};
    if (line.size() != kWidth) deviations_.Add({"totals", "width", "80", std::to_string(line.size())});
    for (const auto& r : rules)
        if (Mid(line, r.at, r.n) != r.want) deviations_.Add({"totals", r.field, r.want, Mid(line, r.at, r.n)});
}

void DataFileHost::Take(const std::string& line, std::string& answer) {
    lines_.push_back(line);
    // Each line uses up one action, whatever its kind and even if it deviates, so the script must
    // count every line.
    std::string action = script_.empty() ? std::string("silent") : script_.front();
    if (!script_.empty()) script_.pop_front();
    const std::string mark = Mid(line, 42, 3);
    if (line.rfind("XXXXX", 0) == 0) {
        if (mark == "HSD") {
            // A new header starts the tally afresh; without this, details of the previous batch
            // would enter the next totals.
            details_.clear();
            CheckHeader(line, "header", mark);
        } else if (mark == "TSD") {
            CheckHeader(line, "end", mark);
        } else if (mark == "HRD") {
            CheckHeader(line, "receive request", mark);
        } else if (mark == "HRP") {
            CheckHeader(line, "report request", mark);
        } else {
            deviations_.Add({"header", "positions 42-44", "HSD, TSD, HRD or HRP", mark});
        }
    } else if (line.rfind("C", 0) == 0) {
        CheckDetail(line);
    } else if (line.rfind("A1", 0) == 0 || line.rfind("A2", 0) == 0) {
        if (line.size() != kWidth) deviations_.Add({"addendum", "width", "80", std::to_string(line.size())});
    } else if (line.rfind("B", 0) == 0) {
        CheckTotals(line);
    } else if (!line.empty() && line[0] == '\x04') {
        if (line != "\x04" + std::string(kWidth - 1, ' '))
            deviations_.Add({"end of transmission", "line", "EOT and 79 blanks", ShowControls(line)});
    } else {
        deviations_.Add({"line " + std::to_string(lines_.size()), "kind", "a line of the tables", ShowControls(line)});
    }
    // Splits at the first colon only, so the text after "line:" may itself hold colons. An unknown
    // verb leaves the answer untouched, like "silent".
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "line") {
        answer = arg + "\r";
    } else if (verb == "garbage") {
        answer = std::string("\x01\x02\x7f", 3) + "\r";
    } else if (verb == "nak") {
        answer = "\x15";
    } else if (verb == "nodata") {
        answer = "NO DATA\r";
    } else if (verb == "results") {
        // One result line per detail received, each approved with the
        // host's 28-character answer, then the host's total line.
        for (const std::string& d : details_)
            answer += "C " + Mid(d, 3, 16) + "       " + Mid(d, 26, 16) + Mid(d, 42, 7) + Mid(d, 49, 4) +
                      "APPROV      00000Y          \r";
        answer += "B " + Zeros(static_cast<long long>(details_.size()), 6) + "\r";
    }
}

}  // namespace peers
