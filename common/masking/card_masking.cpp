#include "masking/card_masking.h"

#include <vector>

namespace nvx {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

void Blank(std::string& t, size_t from, size_t to) {
    for (size_t i = from; i < to && i < t.size(); ++i) t[i] = '*';
}

// Where the account of a track that has its separator at sep begins, and
// where the track ends (its length prefix, when one stands in front of the
// account, tells). Card data is told by its shape: a run of 12 to 19 digits
// in front of the separator is an account whether or not it passes the
// Luhn check. A longer run is a message packed in digits, where the account
// is the last 12 to 19 digits before the separator that pass the check;
// where two lengths pass, the one behind a length prefix that the track
// fits is taken. false when sep is no track separator.
struct TrackSpan {
    size_t account = 0;              // first digit of the account
    size_t end = std::string::npos;  // first character after the track, npos: unknown
};

// A two-digit length prefix standing just before position at (a track one's
// format letter between them allowed): the position the field ends at, or
// npos.
size_t PrefixedEnd(const std::string& t, size_t at, size_t sep) {
    size_t p = at;
    if (p > 0 && (t[p - 1] == 'B' || t[p - 1] == 'b')) --p;
    if (p < 2 || !IsDigitChar(t[p - 1]) || !IsDigitChar(t[p - 2])) return std::string::npos;
    const size_t length = static_cast<size_t>((t[p - 2] - '0') * 10 + (t[p - 1] - '0'));
    const size_t end = p + length;
    return end > sep + 1 && end <= t.size() ? end : std::string::npos;
}

// Whether k digits at `at` can be the account of a track whose separator
// is "D": a letter that also stands between digits where no track is (a
// sign, a hexadecimal digit), so only a number a card can carry is taken,
// one that does not begin with 0 and passes the Luhn check.
bool CardNumberAt(const std::string& t, size_t at, size_t k) {
    return t[at] != '0' && LuhnValid(t.substr(at, k));
}

// Of the places an account may start, in the order they are preferred: the
// first whose length prefix ends at the separator, else the first of all.
bool ChooseAccountStart(const std::string& t, size_t sep, const std::vector<size_t>& starts,
                        TrackSpan& span) {
    bool found = false;
    for (size_t at : starts) {
        const size_t end = PrefixedEnd(t, at, sep);
        if (!found || end != std::string::npos) {
            span.account = at;
            span.end = end;
            found = true;
            if (end != std::string::npos) break;
        }
    }
    return found;
}

// An account masked already in front of a separator: the track data behind
// it are card data still. Masked accounts have two forms, the first six and
// the last four digits with "*" between (2 to 9 of them), or the last four
// digits behind "*" alone (8 to 15); where a length prefix stands in front
// of the account, that prefix gives the track's end and tells the forms
// apart.
bool FindMaskedTrackAccount(const std::string& t, size_t sep, TrackSpan& span) {
    if (sep < 4) return false;
    size_t stars = sep - 4;
    while (stars > 0 && t[stars - 1] == '*') --stars;
    const size_t count = sep - 4 - stars;
    size_t lead = 0;
    while (lead < stars && lead < 6 && IsDigitChar(t[stars - 1 - lead])) ++lead;
    std::vector<size_t> forms;  // digits in front of the "*"
    if (lead == 6 && count >= 2 && count <= 9) forms.push_back(6);
    if (count >= 8 && count <= 15) forms.push_back(0);
    std::vector<size_t> starts;
    for (size_t k : forms) starts.push_back(stars - k);
    return ChooseAccountStart(t, sep, starts, span);
}

bool FindTrackAccount(const std::string& t, size_t sep, TrackSpan& span) {
    size_t run = 0;
    while (run < sep && IsDigitChar(t[sep - 1 - run])) ++run;
    if (run == 4) return FindMaskedTrackAccount(t, sep, span);
    if (run < 12) return false;
    const bool letterSeparator = t[sep] == 'D';
    if (run <= 19 && letterSeparator) {
        // The whole run, or the card number behind a length prefix inside it.
        for (size_t k = run; k >= 12; --k) {
            const size_t at = sep - k;
            if (!CardNumberAt(t, at, k)) continue;
            if (k != run && PrefixedEnd(t, at, sep) == std::string::npos) continue;
            span.account = at;
            span.end = PrefixedEnd(t, at, sep);
            return true;
        }
        return false;
    }
    if (run <= 19) {
        span.account = sep - run;
        span.end = PrefixedEnd(t, span.account, sep);
        return true;
    }
    std::vector<size_t> starts;
    for (size_t k = 19; k >= 12; --k) {
        const size_t at = sep - k;
        if (letterSeparator ? CardNumberAt(t, at, k) : LuhnValid(t.substr(at, k)))
            starts.push_back(at);
    }
    return ChooseAccountStart(t, sep, starts, span);
}

// The account keeps its first 6 and last 4 digits; the rest of the track
// (the name of track one excepted) becomes "*" up to its end sentinel, the
// end its length prefix gives, a quote, a comma, a control character (a
// frame's field separator) or the end of the text.
// Track two as ISO 8583 packs it (field 35) has "D" for its separator; it is
// a track only when its expiry follows, and it ends at the first character
// that is no digit, since its data are digits only.
bool ExpiryFollows(const std::string& t, size_t sep) {
    if (sep + 4 >= t.size()) return false;
    for (size_t k = sep + 1; k <= sep + 4; ++k)
        if (!IsDigitChar(t[k])) return false;
    return true;
}

void MaskTracks(std::string& t) {
    size_t i = 0;
    while (i < t.size()) {
        const size_t sep = t.find_first_of("=^D", i);
        if (sep == std::string::npos) return;
        TrackSpan span;
        const bool letterSeparator = t[sep] == 'D';
        if ((letterSeparator && !ExpiryFollows(t, sep)) || !FindTrackAccount(t, sep, span)) {
            i = sep + 1;
            continue;
        }
        Blank(t, span.account + 6, sep - 4);
        size_t from = sep + 1;
        if (t[sep] == '^') {
            // The cardholder name runs to its closing '^' and stays readable.
            const size_t nameEnd = t.find('^', from);
            if (nameEnd == std::string::npos ||
                (span.end != std::string::npos && nameEnd >= span.end)) {
                i = from;
                continue;
            }
            from = nameEnd + 1;
        }
        const size_t limit = span.end == std::string::npos ? t.size() : span.end;
        size_t stop = from;
        while (stop < limit && t[stop] != '?' && t[stop] != '"' && t[stop] != ',' &&
               static_cast<unsigned char>(t[stop]) >= 32 &&
               (!letterSeparator || IsDigitChar(t[stop])))
            ++stop;
        Blank(t, from, stop);
        i = stop > sep ? stop : sep + 1;
    }
}

void MaskVerificationTags(std::string& t) {
    static const char* const kTags[] = {"<CVV>", "<CVv>", "<CV2>", "<CVC>"};
    for (const char* tag : kTags) {
        const std::string marker = tag;
        size_t p = t.find(marker);
        while (p != std::string::npos) {
            size_t v = p + marker.size();
            size_t e = v;
            while (e < t.size() && t[e] != '<' && t[e] != '"' && t[e] != ',') ++e;
            Blank(t, v, e);
            p = t.find(marker, e);
        }
    }
}

// A message packed in digits (an ISO 8583 message in its printable form)
// carries the account as a two-digit length followed by that many digits,
// inside one long run of digits. A length of 13 to 19 followed by a number
// of a card's first digit (2 to 6) that passes the Luhn check is masked.
// Matches may overlap: a stray one hides a few more digits of a log line,
// and the scan goes on so that it never hides the account from the check.
void MaskPrefixedAccounts(std::string& out, size_t from, size_t to) {
    size_t k = from;
    while (k + 2 < to) {
        const size_t n = static_cast<size_t>((out[k] - '0') * 10 + (out[k + 1] - '0'));
        const size_t start = k + 2;
        if (n >= 13 && n <= 19 && start + n <= to && out[start] >= '2' && out[start] <= '6' &&
            LuhnValid(out.substr(start, n))) {
            Blank(out, start + 6, start + n - 4);
        }
        ++k;
    }
}

// Calls on(from, to) for every run of digits [from, to) of the text.
template <class On>
void ForEachDigitRun(const std::string& t, On on) {
    size_t i = 0;
    while (i < t.size()) {
        if (!IsDigitChar(t[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && IsDigitChar(t[j])) ++j;
        on(i, j);
        i = j;
    }
}

void MaskLuhnRuns(std::string& out) {
    ForEachDigitRun(out, [&out](size_t i, size_t j) {
        const size_t len = j - i;
        if (len >= 13 && len <= 19 && LuhnValid(out.substr(i, len))) {
            Blank(out, i + 6, j - 4);
        } else if (len > 19) {
            MaskPrefixedAccounts(out, i, j);
        }
    });
}

// A number as a person writes it: digits in groups, one blank or dash
// between two groups ("5105 1051 0510 5100", "4111-1111-1111-1111"), or
// one run of digits. The places of its digits in the text, in order.
template <class On>
void ForEachWrittenNumber(const std::string& t, On on) {
    std::vector<size_t> digits;
    size_t i = 0;
    while (i < t.size()) {
        if (!IsDigitChar(t[i])) {
            ++i;
            continue;
        }
        digits.clear();
        size_t j = i;
        while (j < t.size()) {
            if (IsDigitChar(t[j])) {
                digits.push_back(j++);
            } else if ((t[j] == ' ' || t[j] == '-') && j + 1 < t.size() && IsDigitChar(t[j + 1])) {
                ++j;
            } else {
                break;
            }
        }
        on(digits);
        i = j;
    }
}

void BlankDigits(std::string& t, const std::vector<size_t>& digits, size_t from, size_t to) {
    for (size_t k = from; k < to && k < digits.size(); ++k) t[digits[k]] = '*';
}

// Four digits that read as an expiry, month first or year first.
bool ExpiryDigits(const std::string& d) {
    const int first = (d[0] - '0') * 10 + (d[1] - '0');
    const int last = (d[2] - '0') * 10 + (d[3] - '0');
    return (first >= 1 && first <= 12) || (last >= 1 && last <= 12);
}

// Which card numbers a written number may hold. A log of the engine is
// also read by people, but its lines carry many numbers that are no card:
// it masks only a number written in groups, every stretch of whole groups
// of 12 to 19 digits (two groups at least: one run of digits is told
// apart by MaskLuhnRuns) that passes the Luhn check and does not begin with
// 0, as no card does and as a dump of zero bytes would. What a window shows
// keeps no number of 12 to 19 digits whole, whether or not it passes the
// check; and in a longer one (a card run into its expiry, a number glued to
// another) every stretch of 12 to 19 digits that a card can be: one that
// passes the Luhn check and does not begin with 0, and the digits in front
// of four digits of expiry at the end.
enum class WrittenRule { GroupedCards, EveryNumber };

// Every card number written as a person writes it keeps its first 6 and
// last 4 digits, by the rule given.
void MaskWrittenNumbers(std::string& out, WrittenRule rule) {
    const bool every = rule == WrittenRule::EveryNumber;
    ForEachWrittenNumber(out, [&out, every](const std::vector<size_t>& at) {
        const size_t n = at.size();
        if (n < 12) return;
        if (every && n <= 19) {
            BlankDigits(out, at, 6, n - 4);
            return;
        }
        // Where a card may begin and end among the digits: at every digit,
        // or at the edges of the groups only.
        std::vector<size_t> edges;
        for (size_t k = 0; k <= n; ++k)
            if (every || k == 0 || k == n || at[k] != at[k - 1] + 1) edges.push_back(k);
        if (!every && edges.size() < 3) return;
        std::string d(n, '0');
        for (size_t k = 0; k < n; ++k) d[k] = out[at[k]];
        std::vector<std::pair<size_t, size_t>> cards;
        for (size_t a = 0; a + 1 < edges.size(); ++a) {
            const size_t s = edges[a];
            if (d[s] == '0') continue;
            for (size_t b = a + (every ? 1 : 2); b < edges.size() && edges[b] - s <= 19; ++b)
                if (edges[b] - s >= 12 && LuhnValid(d.substr(s, edges[b] - s)))
                    cards.emplace_back(s, edges[b]);
        }
        const size_t account = n - 4;
        if (every && account <= 19 && d[0] != '0' && ExpiryDigits(d.substr(account)))
            cards.emplace_back(0, account);
        // Each card found is blanked once all are found: a blank must not
        // hide the digits the next one is told by.
        for (const auto& [from, to] : cards) BlankDigits(out, at, from + 6, to - 4);
    });
}

// Tracks, tagged verification values and runs of 13 to 19 digits that pass
// the Luhn check, which every masking hides.
void MaskCardData(std::string& out) {
    MaskTracks(out);
    MaskVerificationTags(out);
    MaskLuhnRuns(out);
}

}  // namespace

bool LuhnValid(const std::string& digits) {
    int sum = 0;
    bool dbl = false;
    for (size_t i = digits.size(); i-- > 0;) {
        char c = digits[i];
        if (c < '0' || c > '9') return false;
        int d = c - '0';
        if (dbl) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        dbl = !dbl;
    }
    return !digits.empty() && sum % 10 == 0;
}

std::string MaskCardNumbers(const std::string& text) {
    std::string out = text;
    MaskCardData(out);
    MaskWrittenNumbers(out, WrittenRule::GroupedCards);
    return out;
}

std::string MaskEveryCardNumber(const std::string& text) {
    std::string out = text;
    MaskCardData(out);
    MaskWrittenNumbers(out, WrittenRule::EveryNumber);
    return out;
}

std::string MaskTracksAndVerificationValues(const std::string& text) {
    std::string out = text;
    MaskTracks(out);
    MaskVerificationTags(out);
    return out;
}

}  // namespace nvx
