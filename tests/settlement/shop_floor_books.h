// The books of a shop floor: what a card host holds by its own ledger
// (tests/peers/iso8583/host.js --ledger, or the books a host of the peers
// keeps in the test's process) laid beside what the working directory's
// batches hold, the open batches and the settled archives of its merchant
// letters. Every amount of the floor is the amount of one transaction only,
// so an amount names its transaction in both.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "txn/batch_line.h"

namespace shopfloor {

inline int64_t Cents(const std::string& amount) {
    const size_t dot = amount.find('.');
    int64_t c = std::stoll(amount.substr(0, dot)) * 100;
    if (dot != std::string::npos) c += std::stoll((amount.substr(dot + 1) + "00").substr(0, 2));
    return c;
}
inline std::string AmountText(int64_t cents) {
    return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
           std::to_string(cents % 100);
}

// A value of a flat JSON line (a string's text or a number's digits);
// empty when the line has no such key.
inline std::string JsonValue(const std::string& line, const std::string& key) {
    const std::string name = "\"" + key + "\":";
    const size_t at = line.find(name);
    if (at == std::string::npos) return std::string();
    size_t i = at + name.size();
    if (i < line.size() && line[i] == '"') {
        std::string out;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            out += line[i];
        }
        return out;
    }
    std::string out;
    while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-'))
        out += line[i++];
    return out;
}

// One line of the host's ledger.
struct LedgerEntry {
    std::string event, mti, key, batch, totals, net;
    int64_t amount = 0;
    int64_t held = 0, heldTotal = 0;
    std::string line;
};

inline std::vector<LedgerEntry> ReadLedger(const std::string& path) {
    std::vector<LedgerEntry> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        LedgerEntry e;
        e.event = JsonValue(line, "event");
        e.mti = JsonValue(line, "mti");
        e.key = JsonValue(line, "key");
        e.batch = JsonValue(line, "batch");
        e.totals = JsonValue(line, "totals");
        e.net = JsonValue(line, "net");
        const std::string amount = JsonValue(line, "amount");
        if (!amount.empty()) e.amount = std::stoll(amount);
        e.held = std::stoll("0" + JsonValue(line, "held"));
        e.heldTotal = std::stoll("0" + JsonValue(line, "heldTotal"));
        e.line = line;
        out.push_back(e);
    }
    return out;
}

// What the host holds at the end: the approvals it still holds and those
// it took back, by amount, and the settlements it made.
struct HostBooks {
    std::map<int64_t, int> held;           // amount: how many approvals of it the host holds
    std::set<int64_t> reversed;            // amounts of approvals the host took back
    std::vector<LedgerEntry> settlements;  // each approved settlement
};

// The approvals of a ledger line's "holds": key and amount standing.
inline std::map<std::string, int64_t> HoldsOf(const std::string& line) {
    std::map<std::string, int64_t> out;
    const size_t at = line.find("\"holds\":{");
    if (at == std::string::npos) return out;
    size_t i = at + 9;
    while (i < line.size() && line[i] == '"') {
        const size_t end = line.find('"', i + 1);
        const std::string key = line.substr(i + 1, end - i - 1);
        i = end + 2;  // past the quote and the colon
        size_t digits = i;
        while (digits < line.size() &&
               (std::isdigit(static_cast<unsigned char>(line[digits])) || line[digits] == '-'))
            ++digits;
        out[key] = std::stoll(line.substr(i, digits - i));
        i = digits;
        if (i < line.size() && line[i] == ',') ++i;
    }
    return out;
}

inline HostBooks ReadHostBooks(const std::vector<LedgerEntry>& ledger) {
    HostBooks b;
    for (const LedgerEntry& e : ledger) {
        if (e.event == "reversed") b.reversed.insert(e.amount);
        if (e.event == "settled") b.settlements.push_back(e);
    }
    if (!ledger.empty())
        for (const auto& [key, amount] : HoldsOf(ledger.back().line)) ++b.held[amount];
    return b;
}

// A record of a batch file: its code, amount, status letter and file.
struct Stored {
    std::string code, amount, status, file;
    bool archived = false;
    char letter = 0;  // the merchant letter: the last letter of the stem
};

// Every record of the open batches and the archives of the letters
// (NORVALE?.000 and NORVALE?.<three digits>, not .999).
inline std::vector<Stored> StoredRecords(const std::string& dir) {
    std::vector<Stored> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (name.rfind("NORVALE", 0) != 0 || name.size() != 12 || ext.size() != 4) continue;
        if (!std::isdigit(static_cast<unsigned char>(ext[1])) ||
            !std::isdigit(static_cast<unsigned char>(ext[2])) ||
            !std::isdigit(static_cast<unsigned char>(ext[3])) || ext == ".999")
            continue;
        nvx::BatchFileReader reader(name, e.path().string());
        nvx::BatchValues v;
        while (reader.Next(v, true))
            if (v.size() >= static_cast<size_t>(nvx::kBatchRecordValues))
                // A settlement's summary carries its total second.
                out.push_back({v[0], v[0] == "ST" ? v[1] : v[3], v[nvx::kBatchMainValues + 3], name,
                               ext != ".000", name[7]});
    }
    return out;
}

// A record that stands as money: approved, or changed and kept by the
// merchant ("C").
inline bool Standing(const Stored& s) {
    const char status = s.status.empty() ? ' ' : s.status[0];
    return status == 'A' || status == 'C';
}

// What the floor asked for, by the amount of each transaction.
enum class Kind { Sale, PreAuthorization, Completion };
struct Intent {
    Kind kind = Kind::Sale;
    char letter = 'V';
    int64_t of = 0;  // a completion's pre-authorization
};

// What the tills were told: "Y" for these.
struct Told {
    std::set<int64_t> sold;         // sales and pre-authorizations answered "Y"
    std::set<int64_t> voided;       // sales whose void was answered "Y"
    std::set<int64_t> completed;    // completions answered "Y"
    std::set<int64_t> voidUnknown;  // sales whose void's till was killed with it
};

inline std::string Describe(const std::vector<Stored>& records, int64_t cents) {
    std::string out;
    for (const Stored& s : records)
        if (Cents(s.amount) == cents) out += s.file + ":" + s.code + ":" + s.status + " ";
    return out.empty() ? "nowhere" : out;
}

// What one host's books are laid beside, and how.
struct BookScope {
    // The merchant letters whose batches this host's books hold; empty:
    // every letter.
    std::set<char> letters;
    // The approvals of unknown outcome the clerk was shown (by amount, as
    // the text shown reads), for a module without a reversal: an approval
    // the host holds may stand nowhere when the clerk was shown it, and
    // one shown must stand nowhere.
    std::map<int64_t, std::string> shownUnknown;
    // Every text shown so, for the diagnosis of an amount shown otherwise.
    std::vector<std::string> shownTexts;
    // What the host settled laid beside the archives' settlements too (no
    // settlement of the letters may then be pending).
    bool settlements = true;
};

// Checks the books; every fault is a test failure naming the amount and
// where it stands.
inline void CheckBooks(const std::string& dir, const HostBooks& host,
                       const std::map<int64_t, Intent>& intents, const Told& told,
                       const BookScope& scope = {}) {
    std::vector<Stored> records;
    for (const Stored& s : StoredRecords(dir))
        if (scope.letters.empty() || scope.letters.count(s.letter)) records.push_back(s);
    // Whether an amount the tills were told of is one of this host's.
    const auto ours = [&](int64_t cents) {
        const auto intent = intents.find(cents);
        return scope.letters.empty() ||
               (intent != intents.end() && scope.letters.count(intent->second.letter));
    };
    // How often each amount stands as money, and as which code.
    std::map<int64_t, int> standing;
    for (const Stored& s : records) {
        // A void's record is no money; an increment's record ("C6") stands
        // beside the pre-authorization or completion whose amount carries
        // it, and no settlement counts it.
        if (s.code == "ST" || s.code == "C2" || s.code == "C6") continue;
        const int64_t cents = Cents(s.amount);
        if (Standing(s)) {
            ++standing[cents];
        }
    }
    // The completions that stand, by their pre-authorization.
    std::map<int64_t, int64_t> completionOf;
    for (const auto& [cents, intent] : intents)
        if (intent.kind == Kind::Completion && standing.count(cents))
            completionOf[intent.of] = cents;
    const auto shown = [&](int64_t cents) {
        const auto at = scope.shownUnknown.find(cents);
        if (at != scope.shownUnknown.end())
            return " (shown as of unknown outcome: " + at->second + ")";
        // A text that names the amount otherwise (its digits without the
        // decimal point) tells the clerk another amount.
        const std::string digits = " " + std::to_string(cents) + " ";
        for (const std::string& text : scope.shownTexts)
            if (text.find(digits) != std::string::npos)
                return " (shown as \"" + text + "\", which reads another amount)";
        return std::string();
    };

    // Every approval the host holds stands exactly once, at its amount (a
    // pre-authorization at its amount and its increments, a completion in
    // the place of its pre-authorization), or, of a module without a
    // reversal, stands nowhere and was shown to the clerk.
    for (const auto& [cents, times] : host.held) {
        EXPECT_EQ(times, 1) << "the host holds " << AmountText(cents) << " " << times << " times";
        const int stands = standing.count(cents) ? standing.at(cents) : 0;
        if (stands == 0 && scope.shownUnknown.count(cents)) continue;
        EXPECT_EQ(stands, 1) << "approval of " << AmountText(cents) << " held by the host stands "
                             << Describe(records, cents) << shown(cents);
    }
    // What the host does not hold stands nowhere as money; a reversed
    // approval stands nowhere as approved.
    for (const auto& [cents, times] : standing)
        if (!host.held.count(cents))
            ADD_FAILURE() << AmountText(cents)
                          << " stands as money, the host holds no approval of it"
                          << (host.reversed.count(cents) ? " (it took it back)" : "") << ": "
                          << Describe(records, cents) << shown(cents);
    // An approval shown to the clerk as of unknown outcome stands nowhere:
    // the clerk who makes the sale again would take the money twice.
    for (const auto& [cents, text] : scope.shownUnknown)
        EXPECT_EQ(standing.count(cents), 0u) << "shown as of unknown outcome (" << text
                                             << ") and standing: " << Describe(records, cents);
    // No "Y" without its change in the batch.
    for (const int64_t cents : told.sold)
        if (ours(cents) && !told.voided.count(cents) && !told.voidUnknown.count(cents))
            EXPECT_TRUE(standing.count(cents) ||
                        (intents.count(cents) && completionOf.count(cents)))
                << "answered approved, stands nowhere: " << AmountText(cents) << " "
                << Describe(records, cents) << shown(cents);
    for (const int64_t cents : told.voided)
        if (ours(cents))
            EXPECT_EQ(standing.count(cents), 0u)
                << "voided sale stands: " << AmountText(cents) << " " << Describe(records, cents);
    for (const int64_t cents : told.completed) {
        if (!ours(cents)) continue;
        EXPECT_EQ(standing.count(cents), 1u)
            << "completion answered approved stands " << Describe(records, cents);
        const auto intent = intents.find(cents);
        if (intent != intents.end() && standing.count(intent->second.of))
            ADD_FAILURE() << "completed pre-authorization " << AmountText(intent->second.of)
                          << " stands: " << Describe(records, intent->second.of);
    }
    if (!scope.settlements) return;
    // Each settlement of an archive is its records followed by its summary
    // ("ST", the settled total): the total is that of its sales and
    // completions standing there, and the host settled each such total
    // once. A record archived with no summary after it was settled by no
    // one.
    std::vector<int64_t> summaries;
    std::string groups;
    std::map<std::string, std::pair<int64_t, std::string>>
        open;  // archive: records since its last summary
    for (const Stored& s : records) {
        if (!s.archived) continue;
        auto& [sum, what] = open[s.file];
        if (s.code == "ST") {
            const int64_t total = Cents(s.amount);
            // A settlement of no money (an empty batch, or one of voided
            // and declined records only) moves nothing: whether it reaches
            // the host is the module's affair, on either side.
            if (total != 0) summaries.push_back(total);
            groups += s.file + " ST " + s.amount + "; ";
            EXPECT_EQ(sum, total) << "the settlement of " << s.amount << " in " << s.file
                                  << " holds " << AmountText(sum) << ": " << what;
            sum = 0;
            what.clear();
            continue;
        }
        if (!Standing(s) || (s.code != "C1" && s.code != "CO")) continue;
        sum += Cents(s.amount);
        what += s.code + ":" + s.amount + " ";
    }
    for (const auto& [file, rest] : open)
        EXPECT_EQ(rest.first, 0) << file
                                 << " holds records settled by no settlement: " << rest.second;
    std::vector<int64_t> settled;
    for (const LedgerEntry& e : host.settlements) {
        if (e.net.size() < 2) {
            ADD_FAILURE() << "a settlement without its net amount: " << e.line;
            continue;
        }
        const int64_t net = (e.net[0] == 'C' ? -1 : 1) * std::stoll(e.net.substr(1));
        if (net != 0) settled.push_back(net);
    }
    std::sort(settled.begin(), settled.end());
    std::sort(summaries.begin(), summaries.end());
    std::string nets;
    for (const int64_t n : settled) nets += AmountText(n) + " ";
    EXPECT_EQ(settled, summaries) << "the host settled " << nets << "; the archives: " << groups;
}

// The same, the host's books read from its ledger.
inline void CheckBooks(const std::string& dir, const std::vector<LedgerEntry>& ledger,
                       const std::map<int64_t, Intent>& intents, const Told& told,
                       const BookScope& scope = {}) {
    CheckBooks(dir, ReadHostBooks(ledger), intents, told, scope);
}

}  // namespace shopfloor
