/*
 * Plays a host that reads unframed requests and answers them by script. Feed gathers bytes in
 * pending_ until a message is whole, has Check cut and test it, records the result, picks the
 * action and lets Reply build the answer. A deviation found by Check overrules the script with a
 * decline. One mutex guards the script, the pending bytes and the recorded requests; Check takes
 * no lock itself, and Feed calls it with the lock held.
 */
#include "peers/hosts/fs_host_proc47_x25.h"

#include <chrono>
#include <thread>

namespace peers {
namespace {

// A message longer than any X-layout request is no request: the host
// drops what it held.
constexpr size_t kMaxMessage = 512;

// substr throws when from lies behind the end; the empty string returned instead lets a message
// that is too short show up as deviations.
std::string Cut(const std::string& t, size_t from, size_t n) {
    return from < t.size() ? t.substr(from, n) : std::string();
}

}  // namespace

FsHostProc47X::FsHostProc47X(std::string hostHeader, std::string merchantChars,
                             std::string reference)
    : header_(std::move(hostHeader)),
      merchantChars_(std::move(merchantChars)),
      reference_(std::move(reference)) {}

void FsHostProc47X::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<FsProc47XRequest> FsHostProc47X::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

FsProc47XRequest FsHostProc47X::Check(const std::string& text, const std::string& name,
                                      DeviationLog& log) const {
    FsProc47XRequest r;
    r.text = text;
    // The header.
    size_t at = 0;
    // The order of the take calls is the layout itself. at moves on by n even past the end of the
    // text, so a missing field comes back empty or short, and a field of the wrong length shifts
    // all that follow.
    auto take = [&](size_t n) {
        const std::string piece = Cut(text, at, n);
        at += n;
        return piece;
    };
    r.time = take(6);
    CheckField({"header 1-6 time", 6, 6, kDigitChars, ""}, r.time, name, log);
    r.sequence = take(6);
    CheckField({"header 7-12 sequence number", 6, 6, kDigitChars, ""}, r.sequence, name, log);
    CheckField(Fixed("header 13-16 merchant setup characters", merchantChars_), take(4), name, log);
    CheckField({"header 17 merchant number", 1, 1, kDigitChars, ""}, take(1), name, log);
    CheckField(Fixed("header 18-19", "12"), take(2), name, log);
    // With the host header "ABC12345" the message must carry "12345" here; a header of three
    // characters or fewer leaves nothing to take.
    const std::string tail = header_.size() > 3 ? header_.substr(3) : std::string();
    CheckField(Fixed("host header from its fourth character", tail), take(tail.size()), name, log);
    CheckField(Fixed("reference digits", reference_), take(10), name, log);
    // The record in fixed places.
    r.account = take(19);
    // digits is the number of leading digits: 16 for a 16-digit account with three blanks behind
    // it. It is npos when no other character occurs, as with 19 digits, and npos as the largest
    // size_t passes the lower bound.
    const size_t digits = r.account.find_first_not_of(kDigitChars);
    if (digits < 12 || (digits != std::string::npos &&
                        r.account.find_first_not_of(' ', digits) != std::string::npos))
        log.Add({name, "record 1-19 account", "12-19 digits, blanks behind", r.account});
    CheckField({"record 20-23 date digits", 4, 4, kDigitChars, ""}, take(4), name, log);
    r.amount = take(7);
    CheckField({"record 24-30 amount", 7, 7, kDigitChars, ""}, r.amount, name, log);
    CheckField(Fixed("record 31-34", "0000"), take(4), name, log);
    CheckField(Fixed("record 35-40 sequence number (the header's)", r.sequence), take(6), name,
               log);
    CheckField(Fixed("record 41 transaction: P (no reversal or incremental)", "P"), take(1), name,
               log);
    CheckField({"record 42 presence letter", 1, 1, "NP", ""}, take(1), name, log);
    CheckField({"record 43 presence code", 1, 1, "012", ""}, take(1), name, log);
    CheckField(Fixed("record 44", "2"), take(1), name, log);
    CheckField({"record 45 industry code", 1, 1, "02", ""}, take(1), name, log);
    const std::string enclosedLength = take(2);
    CheckField({"record 46-47 enclosed length", 2, 2, kDigitChars, ""}, enclosedLength, name, log);
    CheckField(Fixed("record 48-50", "000"), take(3), name, log);
    CheckField(Fixed("record 51-65", std::string(15, ' ')), take(15), name, log);
    CheckField(Fixed("record 66", "3"), take(1), name, log);
    // Stays 0 unless both length characters are digits, since stoi would throw on other text; "37"
    // makes the next 37 characters the enclosed data.
    size_t enclosed = 0;
    if (enclosedLength.size() == 2 &&
        enclosedLength.find_first_not_of(kDigitChars) == std::string::npos)
        enclosed = static_cast<size_t>(std::stoi(enclosedLength));
    CheckField({"enclosed card data", enclosed, enclosed, "", ""}, take(enclosed), name, log);
    // The group text between two "#", and nothing behind it: a sale carries
    // no "@" part.
    const std::string rest = at < text.size() ? text.substr(at) : std::string();
    // The size test comes first because front and back need a non-empty string, and a lone "#"
    // would otherwise count as both ends. On this return groups stays empty.
    if (rest.size() < 2 || rest.front() != '#' || rest.back() != '#') {
        log.Add({name, "group text", "\"#\" groups \"#\" at the end", rest});
        return r;
    }
    r.groups = rest.substr(1, rest.size() - 2);
    if (r.groups != "00208" && r.groups != "001100208")
        log.Add({name, "group text", "\"00208\" behind an optional \"0011\"", r.groups});
    return r;
}

// Padding to 51 characters puts the letter at place 52 even for a short request. "approve:123456"
// ends the reply with "A1234560000"; a verb other than "approve" gives the decline.
std::string FsHostProc47X::Reply(const std::string& action, const FsProc47XRequest& r) {
    // Places 1-12 pair the reply with its request; the answer letter stands
    // at place 52.
    std::string reply = Cut(r.text, 0, 12);
    reply.resize(51, ' ');
    if (ActionVerb(action) == "approve") return reply + "A" + ActionArgument(action) + "0000";
    return reply + "D" + "00000000";
}

std::string FsHostProc47X::Feed(const std::string& bytes) {
    // Held for the whole call, the turnaround wait included, so Script and Requests block until
    // the answers are ready.
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (const char c : bytes) {
        // The terminal's acknowledgements and line controls are no part of
        // a message.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        pending_ += c;
        // The character that exceeds the limit is dropped with the rest; gathering starts anew
        // with the next one.
        if (pending_.size() > kMaxMessage) pending_.clear();
        // A message ends at its second "#".
        const size_t first = pending_.find('#');
        if (first == std::string::npos || pending_.find('#', first + 1) == std::string::npos)
            continue;
        const std::string message = pending_;
        pending_.clear();
        const std::string name = "request " + std::to_string(requests_.size() + 1);
        // The log runs on over all requests, so only a rise in its count shows that this message
        // deviated.
        const int before = deviations_.Count();
        FsProc47XRequest r = Check(message, name, deviations_);
        requests_.push_back(r);
        std::string action = "approve:123456";
        if (!script_.empty()) {
            action = script_.front();
            script_.pop_front();
        }
        // Comes after the script entry is taken, so later actions stay paired with their requests.
        // It replaces "silent" too: a deviating message does get an answer.
        if (deviations_.Count() > before) action = "decline";
        if (action == "silent") continue;
        // The X.25 host answers as it is asked: unframed, after the time it
        // takes to look at the request.
        std::this_thread::sleep_for(std::chrono::milliseconds(turnaroundMs_));
        // One call may complete several messages; their replies are joined in order and returned
        // together after all the waits.
        out += Reply(action, r);
    }
    return out;
}

}  // namespace peers
