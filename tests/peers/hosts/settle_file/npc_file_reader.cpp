/*
 * Checks a settlement file held in memory and logs the layout rules it breaks. CheckNpcFile first
 * tests the length, cuts the bytes into records, tests characters and numbering on each, then goes
 * through headers, details and trailers. The two headers must agree on store number and date, and
 * the counts and sum gathered over the details are what the trailers are held against. The helpers
 * judge single fields through their return values; only CheckNpcFile writes to the log. After the
 * length test a deviation does not end the run, so one pass can report several.
 */
#include "peers/hosts/settle_file/npc_file_reader.h"

#include <cstdlib>
#include <vector>

namespace peers {

namespace {

constexpr size_t kNpcRecord = 80;

// Places are 1-based, as the record tables count them.
std::string Places(const std::string& r, size_t from, size_t n) { return r.substr(from - 1, n); }

// An empty string fails, so a field that is blank from its first place is refused as a number.
bool AllOf(const std::string& t, const std::string& chars) {
    return !t.empty() && t.find_first_not_of(chars) == std::string::npos;
}

// A number written left-aligned in its field, "-" first when negative,
// blanks behind it.
bool LeftNumber(const std::string& field, long long& value) {
    // Without a blank, end is npos and the whole field is the number. "-1250" and six blanks gives
    // -1250; "12 5" is refused because a character follows the first blank.
    const size_t end = field.find(' ');
    const std::string t = field.substr(0, end);
    if (end != std::string::npos && field.find_first_not_of(' ', end) != std::string::npos)
        return false;
    const size_t from = !t.empty() && t[0] == '-' ? 1 : 0;
    if (!AllOf(t.substr(from), kDigitChars)) return false;
    value = std::strtoll(t.c_str(), nullptr, 10);
    return true;
}

// A zero-padded number, "-" in its first place when negative.
bool PaddedNumber(const std::string& field, long long& value) {
    // The sign takes one of the field's places: "-000250" gives -250. On failure value keeps what
    // the caller put there.
    const size_t from = !field.empty() && field[0] == '-' ? 1 : 0;
    if (!AllOf(field.substr(from), kDigitChars)) return false;
    value = std::strtoll(field.c_str(), nullptr, 10);
    return true;
}

// Works out the Luhn check digit to append to digits. The rightmost digit is doubled first, since
// the check digit will stand to its right. "1234567" adds 5+6+1+4+6+2+2 = 26 and gives '4'. The
// input must be digits only.
char LuhnDigit(const std::string& digits) {
    int sum = 0;
    bool twice = true;
    for (size_t i = digits.size(); i-- > 0;) {
        int d = digits[i] - '0';
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        twice = !twice;
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace

int CheckNpcFile(const std::string& bytes, const std::string& name, DeviationLog& log,
                 NpcFileSummary* summary) {
    int found = 0;
    // Logging and counting go together, so the return value covers this file alone, whatever the
    // log held before.
    auto add = [&](const std::string& where, const std::string& expected, const std::string& got) {
        log.Add({name, where, expected, got});
        ++found;
    };
    // The fixed places and the records picked by index below rely on this test: two headers and
    // two trailers make 320 bytes the least. On failure the summary is left untouched.
    if (bytes.size() % kNpcRecord != 0 || bytes.size() < 4 * kNpcRecord) {
        add("file length", "whole 80-byte records, at least four", std::to_string(bytes.size()));
        return found;
    }
    std::vector<std::string> records;
    for (size_t at = 0; at < bytes.size(); at += kNpcRecord)
        records.push_back(bytes.substr(at, kNpcRecord));
    const size_t last = records.size() - 1;
    for (size_t n = 0; n < records.size(); ++n) {
        const std::string& r = records[n];
        const std::string where = "record " + std::to_string(n);
        // Stops at the first bad character, so a record gives at most one deviation of this sort.
        for (char c : r)
            if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') {
                add(where, "printable characters only, no line end", r);
                break;
            }
        // Numbers count from zero over the whole file, headers and trailers included: the
        // thirteenth record carries "000012".
        std::string number = std::to_string(n);
        number = std::string(6 - number.size(), '0') + number;
        if (Places(r, 75, 6) != number) add(where + " places 75-80", number, Places(r, 75, 6));
    }
    // File header.
    const std::string& head = records[0];
    if (Places(head, 1, 2) != "00") add("file header places 1-2", "00", Places(head, 1, 2));
    if (!AllOf(Places(head, 10, 6), kDigitChars))
        add("file header places 10-15", "YYMMDD", Places(head, 10, 6));
    if (Places(head, 19, 56) != std::string(56, ' '))
        add("file header places 19-74", "blanks", Places(head, 19, 56));
    // Store header.
    const std::string& store = records[1];
    if (Places(store, 1, 1) != "1") add("store header place 1", "1", Places(store, 1, 1));
    const std::string storeNo = Places(store, 19, 7);
    // The digit test must come first, because LuhnDigit does arithmetic on the characters as they
    // are.
    if (!AllOf(storeNo, kDigitChars) || Places(store, 26, 1) != std::string(1, LuhnDigit(storeNo)))
        add("store header place 26", "the check digit of places 19-25",
            storeNo + Places(store, 26, 1));
    if (Places(store, 19, 7) != Places(head, 3, 7))
        add("store header places 19-25", Places(head, 3, 7), storeNo);
    if (Places(store, 47, 1) != "M") add("store header place 47", "M", Places(store, 47, 1));
    if (Places(store, 53, 6) != Places(head, 10, 6))
        add("store header places 53-58", Places(head, 10, 6), Places(store, 53, 6));
    // Details and addenda.
    long long sum = 0;
    int details = 0, addenda = 0;
    // True while the last detail has not yet had its addendum; a second addendum in a row is
    // therefore a deviation.
    bool afterDetail = false;
    // Ends before the two trailers; a file of four records has no details and skips the loop.
    for (size_t n = 2; n + 2 <= last; ++n) {
        const std::string& r = records[n];
        const std::string where = "record " + std::to_string(n);
        const std::string kind = Places(r, 1, 1);
        if (kind == "8") {
            if (!afterDetail) add(where, "an addendum right behind its detail", r);
            afterDetail = false;
            ++addenda;
            continue;
        }
        // A record of unknown kind is neither counted nor summed, so a batch trailer that counts
        // it deviates as well.
        if (kind != "7" && kind != "2" && kind != " ") {
            add(where + " place 1", "7, 2, blank or the addendum's 8", kind);
            continue;
        }
        ++details;
        afterDetail = true;
        const std::string account = Places(r, 2, 16);
        // An account of 16 digits leaves no blank and digits is npos; a shorter one may have only
        // blanks behind it.
        const size_t digits = account.find(' ');
        if (!AllOf(account.substr(0, digits), kDigitChars) ||
            (digits != std::string::npos &&
             account.find_first_not_of(' ', digits) != std::string::npos))
            add(where + " places 2-17", "the account, left-aligned", account);
        if (!AllOf(Places(r, 26, 4), kDigitChars))
            add(where + " places 26-29", "MMDD", Places(r, 26, 4));
        // Stays 0 when the field cannot be read, so the record then adds nothing to the sum.
        long long amount = 0;
        if (!PaddedNumber(Places(r, 30, 7), amount))
            add(where + " places 30-36", "the amount, 7", Places(r, 30, 7));
        // A credit is subtracted whether or not it carries a sign: "0000250" and "-000250" both
        // take off 250. Other kinds keep the sign as written. A sale of 1000 and a credit of 250
        // sum to 750.
        sum += kind == "2" ? -std::llabs(amount) : amount;
        if (Places(r, 38, 1) != "Y") add(where + " place 38", "Y", Places(r, 38, 1));
        if (Places(r, 45, 1) != "1") add(where + " place 45", "1", Places(r, 45, 1));
        const std::string code = Places(r, 47, 1);
        if (code != "5" && code != "D" && code != "E") add(where + " place 47", "5, D or E", code);
        // Kind "2" and code "E" both mark a credit, so "2" with "5" deviates just as "7" with "E"
        // does.
        if ((kind == "2") != (code == "E"))
            add(where + " places 1 and 47", "a credit both times or neither", kind + code);
        if (Places(r, 59, 16) != std::string(16, ' '))
            add(where + " places 59-74", "blanks", Places(r, 59, 16));
    }
    // Trailers.
    const std::string& batch = records[last - 1];
    const std::string& file = records[last];
    if (Places(batch, 1, 2) != "90") add("batch trailer places 1-2", "90", Places(batch, 1, 2));
    // These stay 0 when their fields cannot be read, and the comparison of net and sum below still
    // runs on those values.
    long long count = 0, net = 0, sub = 0;
    // Addenda count as records of their own: three details and one addendum need "0000004".
    if (!PaddedNumber(Places(batch, 3, 7), count) || count != details + addenda)
        add("batch trailer places 3-9",
            "the records since the store header: " + std::to_string(details + addenda),
            Places(batch, 3, 7));
    if (!LeftNumber(Places(batch, 10, 11), net))
        add("batch trailer places 10-20", "the net amount, left-aligned", Places(batch, 10, 11));
    if (Places(batch, 21, 11) != std::string(11, ' '))
        add("batch trailer places 21-31", "blanks", Places(batch, 21, 11));
    if (!LeftNumber(Places(batch, 32, 11), sub) || sub < 0)
        add("batch trailer places 32-42", "the sub-amount, no sign, left-aligned",
            Places(batch, 32, 11));
    // Without amounts summed apart the net amount is the details' own.
    if (sub == 0 && net != sum)
        add("batch trailer places 10-20", "the details' sum " + std::to_string(sum),
            std::to_string(net));
    if (Places(file, 1, 2) != "99") add("file trailer places 1-2", "99", Places(file, 1, 2));
    // The 40 places span count, net amount, blanks and sub-amount (7+11+11+11), so the file
    // trailer needs no reading of its own.
    if (Places(file, 3, 40) != Places(batch, 3, 40))
        add("file trailer places 3-42", Places(batch, 3, 40), Places(file, 3, 40));
    for (const std::string* t : {&batch, &file})
        if (Places(*t, 43, 32) != std::string(32, ' '))
            add("trailer places 43-74", "blanks", Places(*t, 43, 32));
    // Filled in even when deviations were found; net is the trailer's figure, not the sum of the
    // details.
    if (summary) {
        summary->details = details;
        summary->addenda = addenda;
        summary->net = net;
    }
    return found;
}

}  // namespace peers
