/*
 * Checks settlement files and credit request lines, writing what it finds to the caller's log. A
 * file is cut into fixed-length records; each is compared with the position table of its kind,
 * then the walk checks record order and recomputes the totals that the batch and file trailers
 * state. Most findings do not stop the walk, so one run can report many. Credit requests are
 * parsed line by line into results that CtrLine can turn into answer lines. Apart from the
 * constant tables, nothing is kept between calls.
 */
#include "peers/hosts/batch_file/batch_file_host.h"

#include <map>

namespace peers {
namespace {

// Records follow each other with no line end, so record i starts at byte i * 200. The tables below
// end at this position too.
constexpr size_t kRecord = 200;
const std::string kDigits = "0123456789";
const std::string kSigned = "0123456789-";
// The last place carries digit and sign together: "{" and A-I are plus 0 to 9, "}" and J-R are
// minus 0 to 9.
const std::string kOverpunch = "0123456789{}ABCDEFGHIJKLMNOPQR";
const std::string kBlank = " ";

// Takes the first and last position, both included, where the other helpers take a width: 20 to 24
// is five places. Positions count from 1.
PositionRule Blank(const std::string& name, size_t from, size_t to) {
    return {name, from, to - from + 1, kBlank, ""};
}
PositionRule Digits(const std::string& name, size_t at, size_t width) { return {name, at, width, kDigits, ""}; }
// An empty character set lets CheckRecord accept any printable character.
PositionRule Any(const std::string& name, size_t at, size_t width) { return {name, at, width, "", ""}; }
PositionRule Is(const std::string& name, size_t at, const std::string& value) {
    return {name, at, value.size(), "", value};
}

// The positions 10-50 that the batch header and its trailer share.
void BatchCommon(std::vector<PositionRule>& t) {
    // These rules must fill 10-50 without a gap, because CheckSettlementFile compares the same 41
    // characters of header and trailer as one block.
    t.push_back(Any("setup identifier", 10, 10));
    t.push_back(Blank("blanks", 20, 24));
    t.push_back(Any("class 7/8 setup 43-45 or blanks", 25, 3));
    t.push_back(Blank("blanks", 28, 30));
    t.push_back(Any("merchant setup 19-23", 31, 5));
    t.push_back(Digits("batch number", 36, 3));
    t.push_back(Blank("blanks", 39, 44));
    t.push_back(Digits("date YYMMDD", 45, 6));
}

// Each table covers positions 1 to 200 with no gap or overlap, so a changed width means moving the
// rules after it. The references into the map stay valid while further kinds are inserted.
std::map<std::string, std::vector<PositionRule>> BuildTables() {
    std::map<std::string, std::vector<PositionRule>> m;
    auto& tbh = m["TBH"];
    tbh = {Is("record kind", 1, "TBH"), Digits("record number", 4, 6)};
    BatchCommon(tbh);
    tbh.push_back(Any("merchant setup 24-26", 51, 3));
    tbh.push_back(Blank("blanks", 54, 57));
    tbh.push_back(Any("class 8 setup 46-51 or blanks", 58, 6));
    tbh.push_back(Blank("blanks", 64, 200));

    auto& tbt = m["TBT"];
    tbt = {Is("record kind", 1, "TBT"), Digits("record number", 4, 6)};
    BatchCommon(tbt);
    tbt.push_back(Digits("sale count", 51, 6));
    tbt.push_back({"sale amount", 57, 12, kSigned, ""});
    tbt.push_back(Digits("credit count", 69, 6));
    tbt.push_back({"credit amount", 75, 12, kSigned, ""});
    tbt.push_back(Digits("transaction count", 87, 6));
    tbt.push_back({"net amount (sign in the last place)", 93, 12, kOverpunch, ""});
    tbt.push_back(Blank("blanks", 105, 200));

    auto& tab = m["TAB"];
    tab = {Is("record kind", 1, "TAB"),
           Digits("record number", 4, 6),
           Blank("blanks", 10, 11),
           Any("account", 12, 22),
           Is("fixed 0", 34, "0"),
           {"transaction code 5 sale, 6 credit", 35, 1, "56", ""},
           {"amount", 36, 8, kSigned, ""},
           Any("merchant setup 24-26", 44, 3),
           Blank("blanks", 47, 54),
           Any("approval code", 55, 6),
           Digits("transaction date YYMMDD", 61, 6),
           Blank("blanks", 67, 70),
           Any("reference", 71, 9),
           Blank("blanks", 80, 85),
           {"expiry YYMM", 86, 4, kDigits + " ", ""},
           Any("merchant, industry data", 90, 111)};

    auto& taa = m["TAA"];
    taa = {Is("record kind", 1, "TAA"), Digits("record number", 4, 6), Any("account", 10, 19),
           Any("addendum data", 29, 172)};

    auto& tfs = m["TFS"];
    tfs = {Is("record kind", 1, "TFS"),
           Digits("record number", 4, 6),
           Digits("batch count", 10, 4),
           Any("settlement number", 14, 6),
           Digits("day of the year", 20, 3),
           Is("fixed 000", 23, "000"),
           Digits("transaction count", 26, 6),
           {"net amount (sign in the last place)", 32, 12, kOverpunch, ""},
           Any("reference", 44, 10),
           Any("merchant setup 1-6", 54, 6),
           Blank("blanks", 60, 200)};
    return m;
}

// A signed amount in hundredths: digits with "-" in front, or digits with
// the sign over-punched into the last place.
long long AmountOf(const std::string& text) {
    // Both sign forms give the same value: "-0001250" and "0000125}" are -1250, while "0000125J"
    // is -1251. A minus adds no digit. Any other unexpected character counts as a zero digit; the
    // character rules in CheckRecord report it.
    if (text.empty()) return 0;
    long long v = 0;
    bool negative = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int digit = 0;
        if (c == '-') {
            negative = true;
            continue;
        }
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c == '{') digit = 0;
        else if (c == '}') {
            digit = 0;
            negative = true;
        } else if (c >= 'A' && c <= 'I') digit = c - 'A' + 1;
        else if (c >= 'J' && c <= 'R') {
            digit = c - 'J' + 1;
            negative = true;
        }
        v = v * 10 + digit;
    }
    return negative ? -v : v;
}

// Skips whatever is not a digit, so blank or damaged fields give a number instead of an exception:
// "00 12" is 12 and an all-blank field is 0.
long long NumberOf(const std::string& text) {
    long long v = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return v;
}

// Turns the tables' 1-based position into an index. A record that ends early gives a shorter or
// empty piece, where substr alone would throw for a start past the end.
std::string Piece(const std::string& record, size_t at, size_t width) {
    return at - 1 < record.size() ? record.substr(at - 1, width) : std::string();
}

// The expected value is the one counted here; the other is what the file states.
void Expect(DeviationLog& log, const std::string& message, const std::string& field, long long expected,
            long long got) {
    if (expected != got) log.Add({message, field, std::to_string(expected), std::to_string(got)});
}

void CheckRecord(const std::string& record, const std::string& message, DeviationLog& log) {
    const std::string kind = record.substr(0, 3);
    const std::vector<PositionRule>& table = SettlementTable(kind);
    // With no table there is nothing to compare, so an unknown kind costs one entry and not one
    // per field.
    if (table.empty()) {
        log.Add({message, "record kind", "TBH TAB TAA TBT TFS", kind});
        return;
    }
    for (const PositionRule& r : table) {
        const std::string got = Piece(record, r.at, r.width);
        if (!r.fixed.empty() && got != r.fixed) {
            log.Add({message, r.name, r.fixed, got});
            // A wrong fixed value is reported once, without a second entry for its characters.
            continue;
        }
        for (char c : got) {
            const bool printable = c >= 32 && c < 127;
            if (!printable || (!r.chars.empty() && r.chars.find(c) == std::string::npos)) {
                log.Add({message, r.name, "characters [" + r.chars + "]", ShowControls(got)});
                // One entry per field is enough, as it shows the whole field.
                break;
            }
        }
    }
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference can be held.
// An unknown kind gets the shared empty table, which callers recognise with empty().
const std::vector<PositionRule>& SettlementTable(const std::string& kind) {
    static const std::map<std::string, std::vector<PositionRule>> tables = BuildTables();
    static const std::vector<PositionRule> none;
    const auto it = tables.find(kind);
    return it == tables.end() ? none : it->second;
}

std::vector<std::string> RecordKinds(const std::string& bytes) {
    std::vector<std::string> kinds;
    // A cut-off last record still gives its kind if three bytes of it are there: 450 bytes give
    // three kinds, 402 give two.
    for (size_t at = 0; at + 3 <= bytes.size(); at += kRecord) kinds.push_back(bytes.substr(at, 3));
    return kinds;
}

int CheckSettlementFile(const std::string& bytes, DeviationLog& log) {
    const int before = log.Count();
    // Zero is a multiple of 200, so the empty file needs its own test. A bad length does not end
    // the check: with 450 bytes, two whole records are examined and the last 50 bytes are left
    // out.
    if (bytes.size() % kRecord != 0 || bytes.empty())
        log.Add({"file", "length", "a multiple of 200", std::to_string(bytes.size())});
    const size_t count = bytes.size() / kRecord;
    // Totals of the open batch and of the file.
    long long sales = 0, saleAmount = 0, credits = 0, creditAmount = 0;
    long long batches = 0, transactions = 0, net = 0;
    std::string batchCommon;
    // The state names the last record that moved the sequence on. It changes even when the order
    // was wrong, so one misplaced record does not make all later ones fail.
    std::string state = "start";  // start, header, detail, trailer, end
    for (size_t i = 0; i < count; ++i) {
        const std::string record = bytes.substr(i * kRecord, kRecord);
        const std::string message = "record " + std::to_string(i + 1);
        CheckRecord(record, message, log);
        // Numbering runs through the whole file from 1 and does not restart with a batch.
        Expect(log, message, "record number", static_cast<long long>(i + 1), NumberOf(Piece(record, 4, 6)));
        if (record.find_first_of("\r\n") != std::string::npos)
            log.Add({message, "line end", "none", "CR or LF"});
        const std::string kind = record.substr(0, 3);
        if (kind == "TBH") {
            if (state == "header" || state == "detail" || state == "end")
                log.Add({message, "order", "TBH after a trailer or at the start", "after " + state});
            state = "header";
            batchCommon = Piece(record, 10, 41);
            // Only the batch totals restart here; batches, transactions and net run on to the file
            // trailer.
            sales = saleAmount = credits = creditAmount = 0;
        } else if (kind == "TAB") {
            if (state != "header" && state != "detail")
                log.Add({message, "order", "TAB inside a batch", "after " + state});
            state = "detail";
            const long long amount = AmountOf(Piece(record, 36, 8));
            // Any code but "6" counts as a sale. CheckRecord has already logged a code that is
            // neither 5 nor 6.
            if (Piece(record, 35, 1) == "6") {
                ++credits;
                creditAmount += amount;
            } else {
                ++sales;
                saleAmount += amount;
            }
        } else if (kind == "TAA") {
            // An addendum leaves the state at "detail", so the state alone would let a second one
            // follow the first. Looking back at the previous record's kind prevents that, and the
            // i == 0 test keeps the offset from wrapping below zero.
            if (state != "detail" || i == 0 || bytes.substr((i - 1) * kRecord, 3) != "TAB")
                log.Add({message, "order", "TAA right after its TAB", "after " + state});
        } else if (kind == "TBT") {
            if (state != "detail") log.Add({message, "order", "TBT after the batch's details", "after " + state});
            state = "trailer";
            if (Piece(record, 10, 41) != batchCommon)
                log.Add({message, "positions 10-50", batchCommon, Piece(record, 10, 41)});
            // Sales of 10.00 and 5.00 with a credit of 3.00 must show counts 2 and 1, amounts 1500
            // and 300, transaction count 3 and net 1200.
            Expect(log, message, "sale count", sales, NumberOf(Piece(record, 51, 6)));
            Expect(log, message, "sale amount", saleAmount, AmountOf(Piece(record, 57, 12)));
            Expect(log, message, "credit count", credits, NumberOf(Piece(record, 69, 6)));
            Expect(log, message, "credit amount", creditAmount, AmountOf(Piece(record, 75, 12)));
            Expect(log, message, "transaction count", sales + credits, NumberOf(Piece(record, 87, 6)));
            Expect(log, message, "net amount", saleAmount - creditAmount, AmountOf(Piece(record, 93, 12)));
            ++batches;
            // The file totals add up the computed values, not those the trailer states, so a wrong
            // batch trailer does not cause a false mismatch in TFS.
            transactions += sales + credits;
            net += saleAmount - creditAmount;
        } else if (kind == "TFS") {
            if (state == "header" || state == "detail" || state == "end")
                log.Add({message, "order", "TFS after the last trailer", "after " + state});
            if (i + 1 != count) log.Add({message, "order", "TFS last", "records after it"});
            state = "end";
            // Batches are counted at their trailers, so one that was never closed is not included.
            Expect(log, message, "batch count", batches, NumberOf(Piece(record, 10, 4)));
            Expect(log, message, "transaction count", transactions, NumberOf(Piece(record, 26, 6)));
            Expect(log, message, "net amount", net, AmountOf(Piece(record, 32, 12)));
        }
    }
    // An empty file ends here in "start" and gets this entry besides the one for its length.
    if (state != "end") log.Add({"file", "file trailer", "TFS at the end", state});
    return log.Count() - before;
}

// Gives one result per line, bad lines included, so results keep the order and number of the
// lines. Each line's findings are logged under its number, counted from 1.
std::vector<CreditRequest> CheckCreditRequests(const std::string& text, bool referenceForm,
                                               const std::string& identifier, DeviationLog& log) {
    std::vector<CreditRequest> out;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed. If it has one, start lands on the text's size and
        // no empty extra line follows.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string message = "CRQ line " + std::to_string(++number);
        CreditRequest r;
        // Remembered so that the line counts as good only if none of the checks below added to the
        // log.
        const int found = log.Count();
        if (referenceForm) {
            // The reference is cut off by width before the split, so a "/" inside it does not
            // change the number of parts.
            r.reference = line.substr(0, 9);
            line = line.size() > 9 ? line.substr(9) : std::string();
        }
        const std::vector<std::string> parts = CutAt(line, '/');
        if (parts.size() != 5) {
            log.Add({message, "parts between \"/\"", "5", std::to_string(parts.size())});
            out.push_back(r);
            continue;
        }
        if (parts[0].size() != 11 || parts[0].substr(0, 3) != "CRQ")
            log.Add({message, "CRQ and reference", "\"CRQ\" and 8 characters", parts[0]});
        // Two zeros, the indicator and ten more characters make 13. The length is tested first, so
        // the substr at 2 is reached only when it is in range; the identifier is compared only
        // once this much holds.
        if (parts[1].size() != 13 || parts[1].substr(0, 2) != "00" ||
            std::string("125").find(parts[1].substr(2, 1)) == std::string::npos)
            log.Add({message, "00, address indicator", "00 and 1, 2 or 5", parts[1].substr(0, 3)});
        else if (parts[1].substr(3) != identifier)
            log.Add({message, "setup identifier", identifier, parts[1].substr(3)});
        const std::string& card = parts[2];
        if (card.size() < 5 || std::string("0246").find(card[0]) == std::string::npos || card[1] != '6')
            log.Add({message, "entry digit and 6", "0, 2 or 4 and 6", card.substr(0, 2)});
        else if (card.find_first_not_of(kDigits, 4) != std::string::npos)
            log.Add({message, "account", "digits", card.substr(4)});
        else
            r.account = card.substr(4);
        // Indicator 5 calls for 13 characters, the others for 43; the first four are the expiry in
        // both.
        const std::string& block = parts[3];
        const bool address = parts[1].substr(2, 1) != "5";
        if (block.size() != (address ? 43u : 13u))
            log.Add({message, "expiry and extra block", address ? "43" : "13", std::to_string(block.size())});
        if (block.substr(0, 4).find_first_not_of(kDigits) != std::string::npos)
            log.Add({message, "expiry", "4 digits", block.substr(0, 4)});
        // The amount is stored only when this part is well formed. Otherwise it is not set from
        // the line, and CtrLine writes eight zeros for an empty amount.
        if (parts[4].size() != 11 || parts[4].substr(0, 8).find_first_not_of(kSigned) != std::string::npos)
            log.Add({message, "amount and code", "8 digits and 3 characters", parts[4]});
        else
            r.amount = parts[4].substr(0, 8);
        r.ok = log.Count() == found;
        out.push_back(r);
    }
    return out;
}

// A good request for account 123456, amount 00001250, with setup code X and approval AB12, gives
// "CTR", 20 blanks and "0  123456/00001250 XAB12   Z". The approval is padded or cut to six and is
// written after a "5" as well, so the caller chooses what a refusal carries there.
std::string CtrLine(const CreditRequest& request, bool referenceForm, const std::string& setupCode,
                    const std::string& approval) {
    std::string line = "CTR" + std::string(20, ' ') + (request.ok ? "0" : "5") + "  " + request.account + "/" +
                       (request.amount.empty() ? std::string("00000000") : request.amount) + " " + setupCode +
                       (approval + "      ").substr(0, 6) + " Z";
    // The same nine-character width that CheckCreditRequests cuts off, with blanks filling a short
    // reference so the rest keeps its place.
    if (referenceForm) line = (request.reference + std::string(9, ' ')).substr(0, 9) + line;
    return line;
}

}  // namespace peers
