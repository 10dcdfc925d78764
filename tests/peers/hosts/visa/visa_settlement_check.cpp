/*
 * Compares the settlement blocks and requests a terminal sends with the layout expected for the
 * merchant's settings, reports each difference as a deviation, and builds the host's replies. An
 * Is... test recognises a format by how its text begins, and the matching Check... function then
 * walks the fixed positions. Formats that spread over several blocks share a VisaSettleState: the
 * header resets it, details add to its counts and sums, and the closing block is compared with
 * them, so blocks must be passed in the order received. The answer functions turn a script's
 * action word into ACK, framed text, both, or nothing.
 */
#include "peers/hosts/visa/visa_settlement_check.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "peers/block_host.h"
#include "peers/hosts/visa/visa_host.h"

namespace peers {

namespace {

// Cut off before positions are counted, so position 1 of a record is the character behind this
// prefix.
const std::string kPrefix = "K1.Z";

// Empty pieces are kept, so field indexes stay fixed: a text with two separators in a row gives an
// empty field between them, and an empty text gives one empty field.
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

// An empty text is not a number. At returns an empty text for a field beyond the end of a short
// block, so a missing field fails here.
bool Digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// An amount field: digits, or "-" and digits.
bool AmountField(const std::string& s) { return Digits(s) || (s.size() > 1 && s[0] == '-' && Digits(s.substr(1))); }

// A field that is no amount counts as 0, which keeps std::stoll from throwing on it and lets the
// sums go on after the caller has reported the field. The widest field passed in is 16 characters,
// well within 64 bits.
int64_t Value(const std::string& s) {
    if (!AmountField(s)) return 0;
    return s[0] == '-' ? -std::stoll(s.substr(1)) : std::stoll(s);
}

// Characters from..from+n-1 (1-based) of a text, as the tables count them.
std::string At(const std::string& t, size_t from, size_t n) {
    // substr throws when its start lies beyond the end, so a field that starts there comes back
    // empty instead. A field the text ends inside comes back shorter than n.
    return from - 1 < t.size() ? t.substr(from - 1, n) : std::string();
}

// Cuts or pads with blanks to exactly n characters. Expected values go through it because a
// configured text shorter than its field is sent with blanks behind it.
std::string Fixed(const std::string& t, size_t n) {
    std::string out = t.substr(0, n);
    out.resize(n, ' ');
    return out;
}

// An empty text counts as blank, unlike in Digits, so a missing stretch is left to the length
// checks.
bool Blanks(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The purchase-card blocks behind a detail of a purchase card (118 and 96
// characters), by the host's table of them:
//   first   1 "1"; 2-26 reference; 27 "1"; 28-39 blank; 40-42 line-item
//           count; 43-52 origin postal code; 53-59 blank; 60-79 merchant
//           mode; 80-89 destination postal code; 90-92 blank; 93 "0";
//           94-102 blank; 103-106 "LID " with line items, else blank;
//           107-118 blank
//   second  1-20 customer code; 21-45 purchase order; 46-69 blank; 70-81
//           zeros; 82-96 blank
// Returns the announced count (-1 when it is no number).
int CheckPurchaseCardBlocks(const std::string& b, const std::function<void(const std::string&, const std::string&,
                                                                            const std::string&)>& dev) {
    // The caller cuts these 214 characters off the end of the detail, 118 for the first block and
    // 96 for the second.
    if (b.size() != 214) dev("purchase-card blocks", "118 + 96 characters", std::to_string(b.size()));
    if (At(b, 1, 1) != "1") dev("first block 1", "1", At(b, 1, 1));
    if (At(b, 27, 1) != "1") dev("first block 27", "1", At(b, 27, 1));
    const std::string count = At(b, 40, 3);
    if (!Digits(count)) dev("line-item count", "3 digits", count);
    // The -1 has a meaning for the caller: it is stored as the announced count, where a negative
    // value says that no line items are awaited.
    const int n = Digits(count) ? std::stoi(count) : -1;
    // Each pair is a 1-based start and a width, so {28, 12} covers 28-39 and {107, 12} covers
    // 107-118, the end of the first block.
    const std::vector<std::pair<size_t, size_t>> blanks = {{28, 12}, {53, 7}, {90, 3}, {94, 9}, {107, 12}};
    for (const auto& [from, width] : blanks)
        if (!Blanks(At(b, from, width))) dev("first block " + std::to_string(from), "blanks", At(b, from, width));
    if (At(b, 93, 1) != "0") dev("first block 93", "0", At(b, 93, 1));
    // A count of 000 and an unreadable count both expect blanks here.
    const std::string lid = n > 0 ? "LID " : "    ";
    if (At(b, 103, 4) != lid) dev("first block 103-106", lid, At(b, 103, 4));
    // The second block's own positions are counted behind the 118 characters of the first, so its
    // position 46 is 164 of the joined text.
    if (!Blanks(At(b, 118 + 46, 24))) dev("second block 46-69", "blanks", At(b, 118 + 46, 24));
    if (At(b, 118 + 70, 12) != std::string(12, '0')) dev("second block 70-81", "12 zeros", At(b, 118 + 70, 12));
    if (!Blanks(At(b, 118 + 82, 15))) dev("second block 82-96", "blanks", At(b, 118 + 82, 15));
    return n;
}

// quantity x unit cost (both with four decimals) in hundredths, half up.
int64_t LineTotal(int64_t quantity, int64_t cost) {
    // Two operands of 12 digits can give a product near 10^24, beyond 64 bits, so the
    // multiplication is done in 128 bits.
    const __int128 p = static_cast<__int128>(quantity) * cost;
    // The product carries eight decimals, and dividing by 10^6 leaves two. For 1.5000 x 3.3333 it
    // is 15000 x 33333 = 499995000; with 500000 added and divided by 1000000 that gives 500, or
    // 5.00.
    return static_cast<int64_t>((p + 500000) / 1000000);
}

// Returns 0 for a class without a letter; the header check then leaves the merchant's own
// character in place.
char IndustryLetter(int industry) {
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

}  // namespace

// compare cuts its range at the end of the text, so a text shorter than the prefix is simply
// unequal.
bool IsVisaSettleBlock(const std::string& text) { return text.compare(0, kPrefix.size(), kPrefix) == 0; }

// Checks one block and moves the batch state on. The text must have passed IsVisaSettleBlock,
// because the prefix is cut off without another test. The number serves only as a label in the
// deviations. A block that is out of order is reported and then still checked and counted, so one
// misplaced record does not hide what else is wrong with it.
VisaSettleBlock CheckVisaSettleBlock(const std::string& text, char end, const VisaMerchant& m,
                                     VisaSettleState& s, int number, std::vector<VisaDeviation>& out) {
    VisaSettleBlock b;
    b.text = text;
    b.end = end;
    const std::string msg = "settlement block " + std::to_string(number);
    // Adds to the caller's list and raises this block's own count, so both show the same finding.
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++b.deviations;
    };
    const std::string r = text.substr(kPrefix.size());
    const std::string kind5 = r.substr(0, 5);
    if (kind5.compare(0, 4, "H@@@") == 0) {
        b.kind = "header";
        // A new header discards the whole state, so counts, sums and awaited line items of an
        // earlier batch cannot reach this one.
        s = VisaSettleState{};
        s.started = true;
        // Length and the fifth character by industry class.
        const size_t want = m.industryClass == 8 ? 94 : (m.industryClass == 5 || m.industryClass == 6) ? 83 : 61;
        // The content checks below end at position 61. The 22 further characters of classes 5 and
        // 6 and the 33 of class 8 are covered by this length test alone.
        if (r.size() != want) dev("header length", std::to_string(want), std::to_string(r.size()));
        const char fifth = m.industryClass == 8 ? 'A' : (m.industryClass == 5 || m.industryClass == 6) ? 'B' : '@';
        if (r[4] != fifth) dev("header 5", std::string(1, fifth), r.substr(4, 1));
        if (At(r, 6, 6) != Fixed(At(m.header, 4, 6), 6)) dev("header 6-11", At(m.header, 4, 6), At(r, 6, 6));
        if (At(r, 12, 12) != Fixed(At(m.setup, 1, 12), 12)) dev("header 12-23", At(m.setup, 1, 12), At(r, 12, 12));
        std::string p = Fixed(At(m.header, 10, 25), 25);
        // Index 21 of this text stands at header position 45, since the text starts at 24. For
        // class 5 the character there must be "H" whatever the merchant's header text holds.
        if (IndustryLetter(m.industryClass)) p[21] = IndustryLetter(m.industryClass);
        if (At(r, 24, 25) != p) dev("header 24-48", p, At(r, 24, 25));
        if (At(r, 49, 5) != Fixed(At(m.header, 47, 5), 5)) dev("header 49-53", At(m.header, 47, 5), At(r, 49, 5));
        if (!Digits(At(r, 54, 4))) dev("header date", "MMDD", At(r, 54, 4));
        if (!Digits(At(r, 58, 3))) dev("header batch", "3 digits", At(r, 58, 3));
        if (At(r, 61, 1) != "0") dev("header 61", "0", At(r, 61, 1));
    } else if (kind5.compare(0, 2, "D@") == 0) {
        b.kind = "detail";
        // The ended flag stays set after a trailer, so a detail behind it is out of order until
        // another header arrives.
        if (!s.started || s.ended) dev("order", "details between header and trailer", "detail");
        // The fixed part of a detail is 104 characters and is indexed directly below, so a shorter
        // one is reported without reading its fields. It still counts as a detail at the end of
        // this branch.
        if (r.size() < 104) {
            dev("detail length", "104 or more", std::to_string(r.size()));
        } else {
            // A debit's detail: indicators "@", "H", "@", the debit's own
            // transaction code, and the reply's host data (12 and 11
            // characters) in place of every optional piece.
            const bool debit = r[3] == 'H';
            const std::string code = At(r, 6, 2);
            if (debit) {
                if (At(r, 3, 3) != "@H@") dev("debit indicators", "@H@", At(r, 3, 3));
                if (!Digits(code)) dev("debit transaction code", "2 digits", code);
            } else {
                if (code != "54" && code != "56" && code != "CR") dev("entry code", "54 56 CR", code);
                // Code 54 is good for other classes but not for class 2. A code outside the whole
                // list gives two deviations for that class.
                if (m.industryClass == 2 && code != "56" && code != "CR") dev("entry code", "56 for class 2", code);
            }
            if (std::string("NMTEKSZ@").find(r[7]) == std::string::npos) dev("capture code", "N M T E K S Z @", At(r, 8, 1));
            if (std::string("@HDTX").find(r[8]) == std::string::npos) dev("card-data code", "@ H D T X", At(r, 9, 1));
            const std::string account = At(r, 10, 22);
            // The first blank ends the number. With 16 digits and six blanks this is 16; with 22
            // digits and no blank it is npos, which takes the whole field as digits and also
            // passes the minimum of 12.
            const size_t digits = account.find(' ');
            if (!Digits(account.substr(0, digits)) || digits < 12 ||
                (digits != std::string::npos && account.find_first_not_of(' ', digits) != std::string::npos))
                dev("account", "12-22 digits left-justified", account);
            if (std::string("NIRYP").find(r[31]) == std::string::npos) dev("indicator", "N I R Y P", At(r, 32, 1));
            // A refund has no approval of its own, so three places are fixed together: "9" at 34,
            // blanks at 41-46 and zeros at 58-72.
            if (code == "CR" && (r[33] != '9' || At(r, 41, 6) != "      " || At(r, 58, 15) != std::string(15, '0')))
                dev("refund fields", "9, blank approval, zero identifier", At(r, 34, 39));
            if (!Digits(At(r, 35, 4))) dev("sequence", "4 digits", At(r, 35, 4));
            if (!Digits(At(r, 58, 15))) dev("transaction identifier", "15 digits", At(r, 58, 15));
            if (At(r, 77, 1) != " ") dev("detail 77", "blank", At(r, 77, 1));
            if (At(r, 78, 2) != "00" && At(r, 78, 2) != "10") dev("detail 78-79", "00 or 10", At(r, 78, 2));
            // These two amounts at 81-92 and 93-104 close the fixed part.
            const std::string a = At(r, 81, 12), bsum = At(r, 93, 12);
            if (!AmountField(a)) dev("amount", "12 digits", a);
            if (!AmountField(bsum)) dev("second amount", "12 digits", bsum);
            // The optional pieces: the extra amount when there is one, then
            // (class 2 and other retail classes) the amount, the kind
            // character, the reference and the addendum group.
            size_t pos = 105;
            int64_t extra = 0;
            // A count of 0 or more means an earlier purchase-card detail is still open, and this
            // detail closes it. If it announced 3 line items and 2 came, the shortfall is reported
            // here.
            if (s.announcedItems >= 0 && s.items != s.announcedItems)
                dev("line items", std::to_string(s.announcedItems), std::to_string(s.items));
            // Without this, the trailer or the next detail would hold the closed announcement
            // against the state again. A purchase card below sets a new one.
            s.announcedItems = -1;
            // A purchase card: flag A raised by 6 and card-data code "@";
            // its two blocks end the detail.
            const bool purchase = !debit && r[2] == 'F' && r[8] == '@';
            // What is left behind the fixed part. The branches below tell the optional pieces
            // apart by this length.
            size_t rest = r.size() - 104;
            if (purchase) {
                if (rest < 214) {
                    dev("purchase-card blocks", "214 characters", std::to_string(rest));
                } else {
                    // The two blocks stand last, so taking them off the end leaves the length of
                    // the other pieces. For a record of 356 characters, rest goes from 252 to 38
                    // and the blocks start at index 142.
                    rest -= 214;
                    s.announcedItems = CheckPurchaseCardBlocks(r.substr(104 + rest), dev);
                    // Line items are numbered afresh behind each purchase-card detail.
                    s.items = 0;
                }
            }
            const bool classPieces = !debit && (m.industryClass == 1 || m.industryClass == 2);
            if (debit && rest != 23) dev("debit host data", "23 characters", std::to_string(rest));
            if (classPieces) {
                // Length alone shows whether an extra amount is present: 38 and 43 become 50 and
                // 55 with it, and the two pairs do not overlap.
                if (rest == 38 + 12 || rest == 43 + 12) {
                    extra = Value(At(r, pos, 12));
                    if (!AmountField(At(r, pos, 12)) || extra == 0) dev("extra amount", "12 digits, not zero", At(r, pos, 12));
                    // The extra amount stands first, so the later pieces move back by its 12
                    // characters.
                    pos += 12;
                } else if (rest != 38 && rest != 43) {
                    dev("optional pieces", "38 or 43 characters, 12 more with an extra amount", std::to_string(rest));
                }
                if (!AmountField(At(r, pos, 12))) dev("original amount", "12 digits", At(r, pos, 12));
                // The kind character follows the 12-digit original amount: "1" for class 2 and "4"
                // for class 1, the two classes that reach this branch.
                const char kindChar = m.industryClass == 2 ? '1' : '4';
                if (At(r, pos + 12, 1) != std::string(1, kindChar))
                    dev("kind character", std::string(1, kindChar), At(r, pos + 12, 1));
            } else if (!debit && (m.industryClass == 4 || m.industryClass == 5 || m.industryClass == 6)) {
                // Lodging and rental: the extra amount when there is one,
                // the original amount, the kind character ("3" rental, "4"
                // lodging), the reference in 25 and the stay's group, whose
                // first character is the market letter.
                const std::string kindChar = m.industryClass == 6 ? "3" : "4";
                // Here the length does not decide. The kind character is looked for at position
                // 117, where it stands without an extra amount; if it is not there, the first 12
                // characters are read as the extra amount and the character is expected at 129.
                if (At(r, pos + 12, 1) != kindChar) {
                    extra = Value(At(r, pos, 12));
                    if (!AmountField(At(r, pos, 12)) || extra == 0) dev("extra amount", "12 digits, not zero", At(r, pos, 12));
                    pos += 12;
                }
                if (!AmountField(At(r, pos, 12))) dev("original amount", "12 digits", At(r, pos, 12));
                if (At(r, pos + 12, 1) != kindChar) dev("kind character", kindChar, At(r, pos + 12, 1));
                // The market letter follows 12 characters of amount, 1 of kind and 25 of
                // reference, so it stands at 143, or at 155 behind an extra amount.
                const std::string market = At(r, pos + 38, 1);
                if (market.empty() || market == " " || market == "0") dev("market letter", "a letter", market);
            } else if (!debit && m.industryClass == 8) {
                // Passenger transport: the extra amount when there is one,
                // then the 75-character itinerary group.
                const size_t at = 104 + rest - std::min<size_t>(rest, 75);
                // The length is tested first, so the comparison runs only when a full group of 75
                // is present.
                if (rest < 75 || r.compare(at, 5, " 0101") != 0) {
                    dev("itinerary group", "\" 0101\" and 70 characters at the end", std::to_string(rest));
                } else {
                    if (!Digits(r.substr(at + 38, 6))) dev("itinerary date", "6 digits", r.substr(at + 38, 6));
                    // With the group taken off, either nothing may be left or exactly the 12
                    // characters of an extra amount.
                    rest -= 75;
                    if (rest == 12) {
                        extra = Value(At(r, pos, 12));
                        if (!AmountField(At(r, pos, 12)) || extra == 0) dev("extra amount", "12 digits, not zero", At(r, pos, 12));
                    } else if (rest != 0) {
                        dev("optional pieces", "the itinerary group, 12 more with an extra amount", std::to_string(rest));
                    }
                }
            }
            // Added for refunds too, without a change of sign. The trailer's extra sum at 38-53
            // must equal this total.
            s.extraSum += extra;
            // The amount at 81-92 is the sale's amount with its extra
            // amount; the batch's total counts both.
            const int64_t amount = Value(a);
            // Refunds count against sales, so a sale of 5000 and a refund of 1500 leave 3500 for
            // the trailer.
            s.netSum += code == "CR" ? -amount : amount;
            if (Value(bsum) < extra) dev("second amount", "at least the extra amount", bsum);
        }
        // Raised for a detail that was too short as well, so that one bad record does not also
        // upset the trailer's count.
        ++s.details;
    } else if (kind5 == " 0101") {
        b.kind = "travel";
        if (r.size() < 75) dev("travel length", "75", std::to_string(r.size()));
        // A travel record raises the count the trailer is checked against but adds nothing to the
        // sums.
        ++s.details;
    } else if (kind5 == "L@@~~") {
        // 1-5 "L@@~~"; 6-8 number from 000; 9-20 product code; 21-32
        // quantity (four decimals); 33-44 zeros; 45-47 unit; 48-60 blank;
        // 61-72 discount; 73-84 total: quantity x unit cost, in hundredths
        // half up, less the discount; 85-110 description; 111-122 unit cost
        // (four decimals); 123-134 commodity code.
        b.kind = "line item";
        // Works because a detail without purchase-card blocks leaves the announced count at -1.
        if (s.announcedItems < 0) dev("order", "line items after a purchase-card detail", "line item");
        std::string number = std::to_string(s.items);
        // The number is the count of items before this one, so the third item must carry "002".
        // The min keeps the padding length from wrapping around for a number longer than three
        // digits.
        number = std::string(3 - std::min<size_t>(3, number.size()), '0') + number;
        if (At(r, 6, 3) != number) dev("line item number", number, At(r, 6, 3));
        ++s.items;
        // A surplus is reported on the item that exceeds the announcement. A shortfall only shows
        // when the next detail or the trailer arrives.
        if (s.announcedItems >= 0 && s.items > s.announcedItems)
            dev("line items", "at most " + std::to_string(s.announcedItems), std::to_string(s.items));
        if (r.size() != 134) dev("line item length", "134", std::to_string(r.size()));
        const std::string quantity = At(r, 21, 12), cost = At(r, 111, 12), discount = At(r, 61, 12);
        if (!Digits(quantity)) dev("quantity", "12 digits", quantity);
        if (!Digits(cost)) dev("unit cost", "12 digits", cost);
        if (!AmountField(discount)) dev("discount", "12 digits", discount);
        if (At(r, 33, 12) != std::string(12, '0')) dev("line item 33-44", "12 zeros", At(r, 33, 12));
        if (!Blanks(At(r, 48, 13))) dev("line item 48-60", "blanks", At(r, 48, 13));
        const std::string total = At(r, 73, 12);
        // A quantity of 20000 (2.0000) at a cost of 105000 (10.5000) gives 2100. Less a discount
        // of 100 that is 2000, sent as "000000002000".
        std::string want = std::to_string(LineTotal(Value(quantity), Value(cost)) - Value(discount));
        // A negative total gives up its first place to the sign and pads the digits to 11, so -50
        // becomes "-00000000050".
        if (want[0] == '-') want = "-" + std::string(11 - std::min<size_t>(11, want.size() - 1), '0') + want.substr(1);
        else want = std::string(12 - std::min<size_t>(12, want.size()), '0') + want;
        if (total != want) dev("line item total", want, total);
    } else if (kind5 == "P@@@@") {
        b.kind = "parameter";
        if (r.size() != 74) dev("parameter length", "74", std::to_string(r.size()));
        // Four stretches are compared with the merchant's texts and the whole length is tested.
        // The state is neither read nor changed by this record.
        if (At(r, 6, 12) != Fixed(At(m.header, 35, 12), 12)) dev("parameter 6-17", At(m.header, 35, 12), At(r, 6, 12));
        if (At(r, 18, 4) != Fixed(At(m.setup, 19, 4), 4)) dev("parameter 18-21", At(m.setup, 19, 4), At(r, 18, 4));
        if (At(r, 62, 5) != Fixed(At(m.setup, 31, 5), 5)) dev("parameter 62-66", At(m.setup, 31, 5), At(r, 62, 5));
        if (At(r, 67, 8) != Fixed(At(m.setup, 23, 8), 8)) dev("parameter 67-74", At(m.setup, 23, 8), At(r, 67, 8));
    } else if (kind5 == "T@@@@") {
        b.kind = "trailer";
        if (!s.started || s.ended) dev("order", "one trailer after the header", "trailer");
        // From here on a further detail or a second trailer is out of order until a header resets
        // the state.
        s.ended = true;
        // The last purchase-card detail has no later detail to close it, so its line items are
        // settled here.
        if (s.announcedItems >= 0 && s.items != s.announcedItems)
            dev("line items", std::to_string(s.announcedItems), std::to_string(s.items));
        if (r.size() != 69) dev("trailer length", "69", std::to_string(r.size()));
        if (!Digits(At(r, 6, 4))) dev("trailer date", "MMDD", At(r, 6, 4));
        if (!Digits(At(r, 10, 3))) dev("trailer batch", "3 digits", At(r, 10, 3));
        const std::string count = At(r, 13, 9);
        // With five details the field must read "000000008". Line items do not enter this count.
        if (count != std::string(9 - std::to_string(s.details + 3).size(), '0') + std::to_string(s.details + 3))
            dev("trailer count", "details + 3 = " + std::to_string(s.details + 3), count);
        if (!Digits(At(r, 22, 16))) dev("trailer 22-37", "16 digits, no sign", At(r, 22, 16));
        if (!AmountField(At(r, 38, 16)) || Value(At(r, 38, 16)) != s.extraSum)
            dev("trailer extra sum", std::to_string(s.extraSum), At(r, 38, 16));
        // The net total goes out as a magnitude without a sign: a batch of -2500 must read
        // "0000000000002500".
        const int64_t net = s.netSum < 0 ? -s.netSum : s.netSum;
        std::string want = std::to_string(net);
        want = std::string(16 - want.size(), '0') + want;
        if (s.netSum < 0) want[0] = '0';
        if (At(r, 54, 16) != want) dev("trailer net total", want, At(r, 54, 16));
    } else {
        // An unrecognised record leaves the state alone, and below it is still expected to end
        // with ETB like the other blocks before the trailer.
        b.kind = "unknown";
        dev("record kind", "H@@@@ D@ 0101 L@@~~ P@@@@ T@@@@", kind5);
    }
    // Every block but the last goes with ETB; the trailer ends the
    // settlement with ETX.
    const char wantEnd = b.kind == "trailer" ? kEtx : kEtb;
    if (end != wantEnd) dev("end character", wantEnd == kEtx ? "ETX" : "ETB", end == kEtx ? "ETX" : "other");
    return b;
}

std::string VisaSettleAnswer(const std::string& action, char end) {
    // The lead is 9 + 25 = 34 characters long, which puts the first letter of the host's word, "G"
    // or "R", at position 35.
    const std::string lead = "K1.ZR@@@@" + std::string(25, '0');
    const std::string ack(1, kAck);
    // A block that more blocks follow (ETB) is only taken; the host's word
    // on the settlement answers the last one.
    if (action == "accept") return end == kEtb ? ack : ack + Frame(lead + "GB00ACCEPTED");
    // A host that answers every block with its acceptance word, the blocks
    // that more follow as well.
    if (action == "acceptall") return ack + Frame(lead + "GB00ACCEPTED");
    // This ignores the end character, so a refusal can answer a block in the middle of the
    // settlement as well as the last one.
    if (action == "decline") return ack + Frame(lead + "RB00BATCH REJECTED");
    // The framed text is a single character, too short to have anything at position 35.
    if (action == "garbage") return ack + Frame("0");
    // An action word not handled above gives an empty reply.
    return std::string();
}

}  // namespace peers

namespace peers {

// The merchant's header, FS and "@" must be followed by "1", the first character of the batch
// header. The size test comes before the index so that a text ending behind the "@" is not read
// past its end.
bool IsModule5Block(const std::string& text, const VisaMerchant& m) {
    const std::string lead = m.header + std::string(1, kVFs) + "@";
    return text.compare(0, lead.size(), lead) == 0 && text.size() > lead.size() && text[lead.size()] == '1';
}

// This format carries the whole settlement in one block, header, details and trailer, so it needs
// no state from outside and must end with ETX. The text must have passed IsModule5Block, since the
// lead is skipped by length alone.
VisaSettleBlock CheckModule5Block(const std::string& text, char end, const VisaMerchant& m, int number,
                                  std::vector<VisaDeviation>& out) {
    VisaSettleBlock b;
    b.text = text;
    b.end = end;
    b.kind = "module 5 block";
    const std::string msg = "settlement block " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++b.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", "other");
    // The 2 stands for the FS and the "@" behind the merchant's header.
    const std::string block = text.substr(m.header.size() + 2);
    // Three details fill 39 + 3 x 47 + 44 = 224 characters and leave 11 blanks; a fourth would not
    // fit.
    if (block.size() != 235) dev("block length", "235", std::to_string(block.size()));
    // Header: "1", the settlement header text (none configured), date,
    // batch, 13 setup characters, 17 zeros.
    const std::string head = block.substr(0, 39);
    // The 39 characters are the "1", then 2-7 date, 8-9 batch, 10-22 setup characters and 23-39
    // zeros. The setup characters are not compared.
    if (!Digits(At(head, 2, 6))) dev("header date", "6 digits", At(head, 2, 6));
    if (!Digits(At(head, 8, 2))) dev("header batch", "2 digits", At(head, 8, 2));
    if (At(head, 23, 17) != std::string(17, '0')) dev("header zeros", "17 zeros", At(head, 23, 17));
    size_t pos = 39;
    int details = 0;
    int64_t total = 0;
    // Details: "2", account in 19, expiry 4, approval 6, date 6, amount 7,
    // sequence 4 (47 characters).
    while (pos < block.size() && block[pos] == '2') {
        const std::string d = block.substr(pos, 47);
        if (d.size() != 47) {
            dev("detail length", "47", std::to_string(d.size()));
            break;
        }
        if (!Digits(At(d, 2, 19))) dev("detail account", "19 digits", At(d, 2, 19));
        if (!Digits(At(d, 21, 4))) dev("detail expiry", "4 digits", At(d, 21, 4));
        if (!Digits(At(d, 31, 6))) dev("detail date", "6 digits", At(d, 31, 6));
        if (!AmountField(At(d, 37, 7))) dev("detail amount", "7 digits", At(d, 37, 7));
        if (!Digits(At(d, 44, 4))) dev("detail sequence", "4 digits", At(d, 44, 4));
        // The details have no kind character here, so an amount lowers the total only through a
        // "-" of its own.
        total += Value(At(d, 37, 7));
        ++details;
        pos += 47;
    }
    // Trailer: "9", header characters 2-30, the count, the total in 13.
    const std::string count = std::to_string(details);
    std::string amount = std::to_string(total);
    amount = std::string(13 - amount.size(), '0') + amount;
    // The expected trailer is built from the header as received, so a wrong header field is
    // reported once and not again here. With up to nine details it is 1 + 29 + 1 + 13 = 44
    // characters long.
    const std::string want = "9" + At(head, 2, 29) + count + amount;
    if (block.substr(pos, want.size()) != want) dev("trailer", want, block.substr(pos, want.size()));
    pos += want.size();
    // Behind the trailer only blanks may follow; a block that ends right there has no fill to
    // check.
    if (pos < block.size() && block.find_first_not_of(' ', pos) != std::string::npos)
        dev("fill", "blanks to 235", block.substr(pos));
    return b;
}

// The host's word opens the framed text here, with no lead before it. No end character is needed,
// because the settlement is a single block.
std::string Module5Answer(const std::string& action) {
    const std::string ack(1, kAck);
    if (action == "accept") return ack + Frame("GBATCH ACCEPTED");
    if (action == "decline") return ack + Frame("RBATCH REJECTED");
    if (action == "garbage") return ack + Frame("0");
    return std::string();
}

}  // namespace peers

namespace peers {

// The four codes tell where a block stands: 96 is first with more to follow, 97 is in the middle,
// 99 is last, and 98 is first and last at once.
bool IsCodedBlock(const std::string& text) {
    const std::string code = text.substr(0, 2);
    return code == "96" || code == "97" || code == "98" || code == "99";
}

// The first block announces a count and a total, and these can be verified only when the last
// block has added its details. The state therefore carries the announced figures and the running
// ones side by side from block to block. The text must begin with a code that IsCodedBlock
// accepts.
VisaSettleBlock CheckCodedBlock(const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
                                int number, std::vector<VisaDeviation>& out) {
    VisaSettleBlock b;
    b.text = text;
    b.end = end;
    const std::string msg = "settlement block " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++b.deviations;
    };
    const std::string code = text.substr(0, 2);
    // Code 98 sets both flags, so a settlement of one block runs through the header and the final
    // comparison in the same call.
    const bool firstCode = code == "96" || code == "98";
    const bool last = code == "98" || code == "99";
    // Code S: the header has five blanks before a count of 3 and a total of
    // 7 and no FS; the account takes 25 places; the block number 3.
    const bool big = m.settlement == 'S';
    b.kind = "block " + code;
    size_t pos = 2;
    if (firstCode && big) {
        s = VisaSettleState{};
        s.started = true;
        const std::string h = text.substr(pos);
        if (h.substr(0, 9) != Fixed(At(m.setup, 1, 9), 9)) dev("header setup", At(m.setup, 1, 9), h.substr(0, 9));
        if (At(h, 10, 1) != "0") dev("header 10", "0", At(h, 10, 1));
        // The batch number has no fixed width. It starts behind the 9 setup characters and the "0"
        // and runs until the first character that is no digit, which is why the blanks must follow
        // it.
        size_t batchEnd = 10;
        while (batchEnd < h.size() && h[batchEnd] >= '0' && h[batchEnd] <= '9') ++batchEnd;
        if (batchEnd == 10) dev("header batch", "digits", h.substr(10, 3));
        const std::string blanks = h.substr(batchEnd, 5), count = h.substr(batchEnd + 5, 3),
                          total = h.substr(batchEnd + 8, 7), block = h.substr(batchEnd + 15, 4);
        if (blanks != std::string(5, ' ')) dev("header filler", "5 blanks", blanks);
        if (count.size() != 3 || !Digits(count)) dev("header count", "3 digits", count);
        if (total.size() != 7 || !Digits(total)) dev("header total", "7 digits", total);
        if (block != "0001") dev("header block number", "0001", block);
        // An unreadable count becomes -1, which no number of details can equal, so the last block
        // reports a count deviation as well.
        s.headerCount = count.size() == 3 && Digits(count) ? std::stoi(count) : -1;
        s.headerTotal = Value(total);
        // Behind the batch come 5 + 3 + 7 + 4 = 19 characters. With a three-digit batch, batchEnd
        // is 13, the header takes 32 characters and the details start at index 34.
        pos += batchEnd + 19;
    } else if (firstCode) {
        s = VisaSettleState{};
        s.started = true;
        // Header: setup 1-9, "0", the batch number as the terminal keeps
        // it, count (4), total (9), FS, "0001".
        const size_t fs = text.find(kVFs, pos);
        // The least is 9 setup characters and "0", one batch digit, then 13 for count and total.
        // The subtractions from n below depend on this minimum. A header that fails it ends the
        // check, so the details in that block are not counted.
        if (fs == std::string::npos || fs < pos + 10 + 13 + 1) {
            dev("header", "setup, 0, batch, count, total, FS, 0001", text.substr(pos));
            return b;
        }
        const std::string h = text.substr(pos, fs - pos);
        const size_t n = h.size();
        if (h.substr(0, 9) != Fixed(At(m.setup, 1, 9), 9)) dev("header setup", At(m.setup, 1, 9), h.substr(0, 9));
        if (At(h, 10, 1) != "0") dev("header 10", "0", At(h, 10, 1));
        // The batch takes what the fixed pieces leave over: a header of 26 characters has 26 - 23
        // = 3 batch digits. Count and total are therefore read from the end.
        if (!Digits(h.substr(10, n - 23))) dev("header batch", "digits", h.substr(10, n - 23));
        const std::string count = h.substr(n - 13, 4), total = h.substr(n - 9);
        if (!Digits(count)) dev("header count", "4 digits", count);
        if (!Digits(total)) dev("header total", "9 digits", total);
        if (text.substr(fs + 1, 4) != "0001") dev("header block number", "0001", text.substr(fs + 1, 4));
        s.headerCount = Digits(count) ? std::stoi(count) : -1;
        s.headerTotal = Value(total);
        // Steps over the FS and the four digits of the block number.
        pos = fs + 5;
    } else {
        if (!s.started || s.ended) dev("order", "a first block before", code);
        const size_t width = big ? 3 : 4;
        // The first block was already counted as one, so the next must be "0002", or "002" for
        // code S, whose header still writes its own number with four digits.
        std::string want = std::to_string(s.codedBlocks + 1);
        want = std::string(width - want.size(), '0') + want;
        if (text.substr(pos, width) != want) dev("block number", want, text.substr(pos, width));
        pos += width;
    }
    // Must come after the number check, which expects the count of the blocks before this one.
    ++s.codedBlocks;
    // Details: kind, account 16, expiry 4, date 6, time 4, amount 7,
    // approval 6, the PS2000 data, the end mark.
    while (pos < text.size()) {
        // Details have no fixed length, so the mark is what separates them. VT and FS are accepted
        // alike.
        const size_t endMark = text.find_first_of(std::string("\x0b\x1c", 2), pos);
        // Without a mark there is no telling where the detail ends; the rest of the block is
        // neither checked nor counted.
        if (endMark == std::string::npos) {
            dev("detail end mark", "VT or FS", text.substr(pos));
            break;
        }
        const std::string d = text.substr(pos, endMark - pos);
        // Code S's account is 9 places wider; its PS2000 data goes as the
        // authorization kept it (22 characters) unless the merchant's
        // header parameters begin "J".
        const size_t wide = big ? 9 : 0;
        // 1 + 16 + 4 + 6 + 4 + 7 + 6 = 44 characters, or 53 with the wider account of code S. The
        // fields behind the account move by the same 9 places.
        const size_t fixed = 44 + wide;
        if (d.size() < fixed) {
            dev("detail length", std::to_string(fixed) + " or more", std::to_string(d.size()));
        } else {
            if (d[0] != '0' && d[0] != '1' && d[0] != '3') dev("detail kind", "0 1 3", d.substr(0, 1));
            const std::string account = At(d, 2, 16 + wide);
            const size_t blank = account.find(' ');
            if (!Digits(account.substr(0, blank)) || blank < 12) dev("detail account", "12-16 digits", account);
            if (!Digits(At(d, 18 + wide, 4))) dev("detail expiry", "4 digits", At(d, 18 + wide, 4));
            if (!Digits(At(d, 22 + wide, 6))) dev("detail date", "6 digits", At(d, 22 + wide, 6));
            if (!Digits(At(d, 28 + wide, 4))) dev("detail time", "4 digits", At(d, 28 + wide, 4));
            if (!AmountField(At(d, 32 + wide, 7))) dev("detail amount", "7 digits", At(d, 32 + wide, 7));
            const int64_t amount = Value(At(d, 32 + wide, 7));
            // Kind "1" is taken off the net sum, and the other kinds are added.
            s.netSum += d[0] == '1' ? -amount : amount;
            // A detail can therefore be 44 or 74 characters long; with code S it is 53, and 75 or
            // 83 with the PS2000 data.
            const size_t ps = big && m.header.compare(0, 1, "J") != 0 ? 22 : 30;
            if (d.size() != fixed && d.size() != fixed + ps)
                dev("detail PS2000 data", "none or " + std::to_string(ps) + " characters", d.substr(fixed));
        }
        ++s.details;
        pos = endMark + 1;
    }
    if (last) {
        s.ended = true;
        if (s.details != s.headerCount)
            dev("detail count", std::to_string(s.headerCount), std::to_string(s.details));
        // The announced total has no sign. A sale of 1000 and a refund of 2500 net to -1500, and
        // the header must have said 1500.
        const int64_t net = s.netSum < 0 ? -s.netSum : s.netSum;
        if (net != s.headerTotal) dev("batch total", std::to_string(s.headerTotal), std::to_string(net));
    }
    const char wantEnd = last ? kEtx : kEtb;
    if (end != wantEnd) dev("end character", wantEnd == kEtx ? "ETX" : "ETB", end == kEtx ? "ETX" : "other");
    return b;
}

std::string CodedBlockAnswer(const std::string& action, char end) {
    // The status reply of the credit record table: the host's word at
    // position 35, as for code v.
    return VisaSettleAnswer(action, end);
}

}  // namespace peers

namespace peers {

bool IsVisa51Block(const std::string& text) { return text.compare(0, 3, "51.") == 0; }

// Checks one "51." block and moves the state on. Two switches choose the layout: a merchant header
// that does not begin with "5" selects the record names beginning with "J", and settlement code k
// changes lengths, totals and the card group. Both come from the merchant's settings, so they must
// stay the same for the whole batch. The text must have passed IsVisa51Block.
VisaSettleBlock CheckVisa51Block(const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
                                 int number, std::vector<VisaDeviation>& out) {
    VisaSettleBlock b;
    b.text = text;
    b.end = end;
    const std::string msg = "settlement block " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++b.deviations;
    };
    const std::string r = text.substr(3);
    const bool j = !m.header.empty() && m.header[0] != '5';
    // Code k: the "520" header carries the batch's count and total behind
    // FS, its positions 37-39 read "840"; every detail ends with FS and its
    // card group; the trailer carries the count and total and 39 zeros.
    const bool k = m.settlement == 'k';
    // The header parameters as the engine holds them: the configured text
    // and the field separator behind it.
    const std::string p = m.header + std::string(1, kVFs);
    const std::string k3 = r.substr(0, 3);
    if (k3 == (j ? "JE0" : "520")) {
        b.kind = "header";
        s = VisaSettleState{};
        s.started = true;
        // Code k's 106 characters are the usual 80, the FS, a count of 9 and a total of 16.
        if (r.size() != (k ? 106u : 80u)) dev("header length", k ? "106" : "80", std::to_string(r.size()));
        if (!Digits(At(r, 4, 4))) dev("header date", "4 digits", At(r, 4, 4));
        // Code k takes "00" before the industry class is looked at; otherwise class 5 gives "EH",
        // class 2 "CR" and the rest "ER".
        const std::string x = k ? "00" : m.industryClass == 5 ? "EH" : m.industryClass == 2 ? "CR" : "ER";
        if (At(r, 8, 2) != x) dev("header 8-9", x, At(r, 8, 2));
        if (!Digits(At(r, 10, 3))) dev("header batch", "3 digits", At(r, 10, 3));
        if (At(r, 13, 20) != Fixed(At(p, 10, 20), 20)) dev("header 13-32", At(p, 10, 20), At(r, 13, 20));
        if (At(r, 33, 4) != Fixed(At(m.setup, 19, 4), 4)) dev("header 33-36", At(m.setup, 19, 4), At(r, 33, 4));
        const std::string country = k ? std::string("840") : Fixed(At(p, 34, 3), 3);
        if (At(r, 37, 3) != country) dev("header 37-39", country, At(r, 37, 3));
        if (At(r, 40, 6) != Fixed(At(p, 4, 6), 6)) dev("header 40-45", At(p, 4, 6), At(r, 40, 6));
        if (At(r, 46, 12) != Fixed(At(m.setup, 1, 12), 12)) dev("header 46-57", At(m.setup, 1, 12), At(r, 46, 12));
        if (At(r, 58, 6) != "000000") dev("header 58-63", "six zeros", At(r, 58, 6));
        // The 17 characters at 64-80 are blank in the "520" layout, while the "JE0" layout uses
        // the last four for merchant data.
        if (j) {
            if (At(r, 64, 13) != std::string(13, ' ')) dev("header 64-76", "blanks", At(r, 64, 13));
            if (At(r, 77, 3) != Fixed(At(p, 42, 3), 3)) dev("header 77-79", At(p, 42, 3), At(r, 77, 3));
            if (At(r, 80, 1) != Fixed(At(m.setup, 13, 1), 1)) dev("header 80", At(m.setup, 13, 1), At(r, 80, 1));
        } else if (At(r, 64, 17) != std::string(17, ' ')) {
            dev("header 64-80", "blanks", At(r, 64, 17));
        }
        if (k) {
            if (At(r, 81, 1) != std::string(1, kVFs)) dev("header 81", "FS", At(r, 81, 1));
            if (!Digits(At(r, 82, 9))) dev("header count", "9 digits", At(r, 82, 9));
            if (!Digits(At(r, 91, 16))) dev("header total", "16 digits", At(r, 91, 16));
            // Kept for the trailer, since the details these figures describe are yet to come.
            s.headerCount = static_cast<int>(Value(At(r, 82, 9)));
            s.headerTotal = Value(At(r, 91, 16));
        }
    } else if (r.compare(0, 2, j && !k ? "JG" : "54") == 0 || r.compare(0, 2, j && !k ? "JH" : "59") == 0) {
        // Code k uses the "54" and "59" detail names even when the header record is named "JE0",
        // so its test comes before the choice by merchant header.
        b.kind = "detail";
        if (!s.started || s.ended) dev("order", "details between header and trailer", "detail");
        // 87 is the 80 characters of the plain detail and the 7 of the card group.
        const size_t want = k ? 87 : j ? 112 : 80;
        if (r.size() != want) dev("detail length", std::to_string(want), std::to_string(r.size()));
        if (std::string("5629").find(r[2]) == std::string::npos) dev("detail 3", "5 6 2", At(r, 3, 1));
        if (At(r, 4, 8) != Fixed(At(p, 22, 8), 8)) dev("detail 4-11", At(p, 22, 8), At(r, 4, 8));
        if (!Digits(At(r, 12, 4))) dev("detail date", "MMDD", At(r, 12, 4));
        const std::string account = At(r, 16, 22);
        // As in the other account checks, a field filled with digits has no blank, and npos then
        // passes the minimum of 12.
        const size_t blank = account.find(' ');
        if (!Digits(account.substr(0, blank)) || blank < 12) dev("detail account", "12-22 digits", account);
        // Code k's card-data character is "T" whatever the card's data
        // (a purchase card's "@" excepted).
        if (k ? r[37] != 'T' && r[37] != '@' : std::string("@XDH").find(r[37]) == std::string::npos)
            dev("detail card data", k ? "T" : "@ X D H", At(r, 38, 1));
        if (std::string("@EKZ").find(r[38]) == std::string::npos) dev("detail entry", "@ E K Z", At(r, 39, 1));
        const std::string amount = At(r, 40, 12);
        if (!AmountField(amount)) dev("detail amount", "12 digits", amount);
        if (k) {
            // The stored status letter and "1"; "0" and the sale's sequence.
            if (At(r, 53, 1) != "1" || At(r, 52, 1) == " ") dev("detail 52-53", "status letter and 1", At(r, 52, 2));
            if (At(r, 60, 1) != "0" || !Digits(At(r, 61, 3))) dev("detail 60-63", "0 and 3 digits", At(r, 60, 4));
            if (At(r, 80, 1) != "0") dev("detail 80", "0", At(r, 80, 1));
            // The seven characters at 81-87 are FS, "0", the merchant's two-character card type,
            // one kind digit and two blanks. The size is tested first because the single
            // characters are indexed after it.
            const std::string group = At(r, 81, 7);
            if (group.size() != 7 || group[0] != kVFs || group[1] != '0' || group.substr(2, 2) != m.kCardType ||
                std::string("1235").find(group[4]) == std::string::npos || group.substr(5) != "  ")
                dev("detail card group", "FS 0 " + m.kCardType + " kind and two blanks", group);
        } else {
            if (At(r, 52, 1) != " ") dev("detail 52", "blank", At(r, 52, 1));
            // Taken before the detail is counted, so the first detail must carry "0001".
            std::string seq = std::to_string(s.details + 1);
            seq = std::string(4 - std::min<size_t>(4, seq.size()), '0') + seq;
            if (At(r, 60, 4) != seq) dev("detail record number", seq, At(r, 60, 4));
        }
        if (!Digits(At(r, 64, 4))) dev("detail time", "4 digits", At(r, 64, 4));
        if (!AmountField(At(r, 68, 12))) dev("detail amount A", "12 digits", At(r, 68, 12));
        if (j && !k) {
            if (!Digits(At(r, 82, 15))) dev("detail transaction identifier", "15 digits", At(r, 82, 15));
            // The amount is sent a second time at 101-112, and the two copies must match character
            // for character.
            if (At(r, 101, 12) != amount) dev("detail amount at 101", amount, At(r, 101, 12));
        }
        // Code k sends a voided sale (status letter "V") and the void that
        // undid it (its approval code "T#" and the host's sequence): neither
        // is in the batch's total.
        const bool undone = k && (At(r, 52, 1) == "V" || At(r, 54, 2) == "T#");
        // An undone record is kept out of the sum but still raises the count of details below,
        // which the trailer must match. Kind "6" is taken off the sum.
        if (!undone) s.netSum += r[2] == '6' ? -Value(amount) : Value(amount);
        ++s.details;
    } else if (k3 == (j ? "JF0" : "530")) {
        b.kind = "parameter";
        if (At(r, 4, 8) != Fixed(At(p, 22, 8), 8)) dev("parameter 4-11", At(p, 22, 8), At(r, 4, 8));
    } else if (k3 == (j ? "J50" : "550")) {
        b.kind = "trailer";
        if (!s.started || s.ended) dev("order", "one trailer after the header", "trailer");
        // As in the other formats, this makes any later detail or trailer out of order until a
        // header.
        s.ended = true;
        if (r.size() != (k ? 76u : 80u)) dev("trailer length", k ? "76" : "80", std::to_string(r.size()));
        if (!Digits(At(r, 4, 4))) dev("trailer date", "4 digits", At(r, 4, 4));
        if (At(r, 8, 2) != "00") dev("trailer 8-9", "00", At(r, 8, 2));
        if (k) {
            // Code k counts the details alone, while the other layouts below add 3: four details
            // give "000000004" here and "000000007" there.
            std::string count = std::to_string(s.details);
            count = std::string(9 - count.size(), '0') + count;
            if (At(r, 13, 9) != count) dev("trailer count", count, At(r, 13, 9));
            // The header's figures can be tested only now, when the last detail has been added.
            if (s.headerCount != s.details) dev("header count", count, std::to_string(s.headerCount));
            // Code k's total is a magnitude without a sign, so a net of -1500 is expected as 1500.
            const int64_t net = s.netSum < 0 ? -s.netSum : s.netSum;
            if (Value(At(r, 22, 16)) != net || !Digits(At(r, 22, 16))) dev("trailer total", std::to_string(net), At(r, 22, 16));
            if (s.headerTotal != net) dev("header total", std::to_string(net), std::to_string(s.headerTotal));
            if (At(r, 38, 39) != std::string(39, '0')) dev("trailer 38-76", "39 zeros", At(r, 38, 39));
            // This branch returns before the common end check at the bottom, so it needs its own.
            if (end != kEtx) dev("end character", "ETX", "other");
            return b;
        }
        std::string count = std::to_string(s.details + 3);
        count = std::string(9 - count.size(), '0') + count;
        if (At(r, 13, 9) != count) dev("trailer count", count, At(r, 13, 9));
        if (!AmountField(At(r, 22, 16))) dev("trailer 22-37", "16 digits", At(r, 22, 16));
        if (At(r, 38, 16) != std::string(16, '0')) dev("trailer 38-53", "16 zeros", At(r, 38, 16));
        // This total keeps its sign, unlike code k's: a net of -1500 is a "-" followed by 15
        // digits.
        if (!AmountField(At(r, 54, 16)) || Value(At(r, 54, 16)) != s.netSum)
            dev("trailer net total", std::to_string(s.netSum), At(r, 54, 16));
        if (At(r, 70, 11) != std::string(11, '0')) dev("trailer 70-80", "11 zeros", At(r, 70, 11));
    } else {
        b.kind = "unknown";
        dev("record kind", j ? "JE0 JG JH JF0 J50" : "520 54 59 530 550", r.substr(0, 3));
    }
    const char wantEnd = b.kind == "trailer" ? kEtx : kEtb;
    if (end != wantEnd) dev("end character", wantEnd == kEtx ? "ETX" : "ETB", end == kEtx ? "ETX" : "other");
    return b;
}

}  // namespace peers

namespace peers {

// Takes the request apart from left to right: an optional reference, the merchant's header, a
// separator, the status letter, then fields divided by FS. A part that later positions depend on
// ends the check when it is wrong, and the caller gets what was read up to there with the
// deviations noted.
VisaRequest CheckModule0Request(const std::string& text, char end, const VisaMerchant& m, int number,
                                std::vector<VisaDeviation>& out) {
    VisaRequest r;
    r.frame = text;
    r.end = end;
    r.kind = "module 0";
    const std::string msg = "request " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++r.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", "other");
    size_t pos = 0;
    if (text.compare(0, 2, "MT") == 0) {
        // The reference is 8 characters, "MT" and 6 digits. It is kept whole because the reply has
        // to repeat it; without one the sequence stays empty.
        r.sequence = text.substr(0, 8);
        if (!Digits(r.sequence.substr(2))) dev("MT reference", "MT and 6 digits", r.sequence);
        pos = 8;
    }
    if (text.compare(pos, m.header.size(), m.header) != 0) {
        dev("header", m.header, text.substr(pos, m.header.size()));
        return r;
    }
    r.header = m.header;
    pos += m.header.size();
    if (pos >= text.size() || (text[pos] != kVFs && text[pos] != '\x1f')) {
        dev("header end", "FS or US", text.substr(pos, 1));
        return r;
    }
    ++pos;
    const char status = pos < text.size() ? text[pos] : 0;
    if (status != '@' && status != 'A' && status != 'W') dev("status letter", "@ A W", std::string(1, status));
    ++pos;
    // Empty fields keep their place, so the amount is the third field even when the expiry is
    // empty.
    r.fields = Split(text.substr(pos), kVFs);
    // The fields the mail-order sale form sends: account, expiry, amount,
    // then the verification value.
    if (r.fields.size() < 3) {
        dev("field count", "3 or more", std::to_string(r.fields.size()));
        return r;
    }
    r.account = r.fields[0];
    r.expiry = r.fields[1];
    r.amount = r.fields[2];
    if (!Digits(r.account) || r.account.size() < 12 || r.account.size() > 19) dev("account", "12-19 digits", r.account);
    if (!Digits(r.expiry) || r.expiry.size() != 4) dev("expiry", "4 digits", r.expiry);
    // In "12.50" the point is at index 2 and 2 + 3 equals the size of 5, which proves two
    // decimals. ".50" fails because no digits stand before the point, and a second point fails the
    // size test.
    const size_t dot = r.amount.find('.');
    if (dot == std::string::npos || dot + 3 != r.amount.size() || !Digits(r.amount.substr(0, dot)) ||
        !Digits(r.amount.substr(dot + 1)))
        dev("amount", "digits with two decimals", r.amount);
    return r;
}

// The action is a verb with an optional argument behind a colon, such as "approve:123456". The
// reference is the one read from the request and may be empty.
std::string Module0Answer(const std::string& action, const std::string& reference) {
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    const std::string ack(1, kAck);
    // The argument fills six places, cut or padded with blanks, so "approve" without an argument
    // sends six blanks there.
    if (verb == "approve") return ack + Frame(reference + "00B000000" + Fixed(arg, 6) + "Y APPROVED");
    if (verb == "decline") {
        // decline:CC or decline:CC:TEXT, the host's code and its own text.
        const size_t text = arg.find(':');
        // "decline:05:CALL BANK" gives "05 CALL BANK" behind the reference, and "decline:05" gives
        // "05 DECLINED".
        return ack + Frame(reference + Fixed(arg.substr(0, text), 2) + " " +
                           (text == std::string::npos ? std::string("DECLINED") : arg.substr(text + 1)));
    }
    if (verb == "otherref") {
        std::string other = reference.empty() ? std::string("MT000000") : reference;
        // Changes the last digit so that the reply belongs to another request: MT000123 becomes
        // MT000124, and a final 9 turns to 0. Index 7 needs a reference of 8 characters, which the
        // default for an empty one supplies.
        other[7] = other[7] == '9' ? '0' : static_cast<char>(other[7] + 1);
        return ack + Frame(other + "00B000000" + Fixed(arg, 6) + "Y APPROVED");
    }
    if (verb == "garbage") return ack + Frame("0");
    return std::string();
}

bool IsModule0Data(const std::string& text) { return text.compare(0, 7, "DATAF00") == 0; }

// Checks one record of the data file, whose kind is the digit behind "DATAF00". Positions are
// counted behind that digit. The header's count and layout go into the state, details add to it,
// and the trailer is held against both. Every record here ends with ETX, those in the middle as
// well.
VisaSettleBlock CheckModule0Data(const std::string& text, char end, const VisaMerchant& m, VisaSettleState& s,
                                 int number, std::vector<VisaDeviation>& out) {
    VisaSettleBlock b;
    b.text = text;
    b.end = end;
    const std::string msg = "settlement block " + std::to_string(number);
    auto dev = [&](const std::string& field, const std::string& expected, const std::string& got) {
        out.push_back({msg, field, expected, got});
        ++b.deviations;
    };
    if (end != kEtx) dev("end character", "ETX", "other");
    const char kind = text.size() > 7 ? text[7] : 0;
    const std::string r = text.substr(8);
    if (kind == '1') {
        b.kind = "header";
        s = VisaSettleState{};
        s.started = true;
        // A restaurant's records (header "221") are 200 long, with its
        // amount and second amount behind each detail.
        s.restaurant = At(r, 81, 3) == "221";
        // A record holds whole details: 200 is 4 x 50 for a restaurant and 228 is 6 x 38
        // otherwise.
        const size_t length = s.restaurant ? 200 : 228;
        if (r.size() != length) dev("header length", std::to_string(length), std::to_string(r.size()));
        if (At(r, 1, 1) != "1") dev("header 1", "1", At(r, 1, 1));
        if (!Digits(At(r, 17, 6))) dev("header date", "6 digits", At(r, 17, 6));
        if (!Digits(At(r, 31, 4))) dev("header count", "4 digits", At(r, 31, 4));
        // A count that cannot be read becomes -1, so the trailer's comparison fails too.
        s.headerCount = Digits(At(r, 31, 4)) ? std::stoi(At(r, 31, 4)) : -1;
        if (At(r, 81, 3) != "222" && At(r, 81, 3) != "221") dev("header 81-83", "222 or 221", At(r, 81, 3));
        if (At(r, 84, 21) != Fixed(At(m.header, 1, 21), 21)) dev("header 84-104", At(m.header, 1, 21), At(r, 84, 21));
        if (At(r, 105, 8) != Fixed(At(m.setup, 1, 8), 8)) dev("header 105-112", At(m.setup, 1, 8), At(r, 105, 8));
    } else if (kind == '2') {
        b.kind = "details";
        if (!s.started || s.ended) dev("order", "details between header and trailer", "details");
        const size_t length = s.restaurant ? 200 : 228, width = s.restaurant ? 50 : 38;
        // The test for empty is needed because 0 leaves no remainder and would pass as whole
        // records.
        if (r.size() % length != 0 || r.empty())
            dev("details length", "whole records of " + std::to_string(length), std::to_string(r.size()));
        size_t pos = 0;
        // The blank fill behind the last detail ends the loop, as does a remainder shorter than
        // one detail.
        while (pos + width <= r.size() && r[pos] == '2') {
            const std::string d = r.substr(pos, width);
            const std::string account = At(d, 2, 16);
            if (!Digits(account.substr(0, account.find(' ')))) dev("detail account", "digits", account);
            if (!Digits(At(d, 18, 4))) dev("detail date", "4 digits", At(d, 18, 4));
            if (!AmountField(At(d, 22, 7))) dev("detail amount", "7 digits", At(d, 22, 7));
            if (At(d, 29, 1) != "S" && At(d, 29, 1) != "R") dev("detail kind", "S or R", At(d, 29, 1));
            if (At(d, 37, 1) != "1") dev("detail 37", "1", At(d, 37, 1));
            if (s.restaurant) {
                // The restaurant's two amounts are checked for form only; the batch sum is built
                // from the amount at 22-28 in both layouts.
                if (!AmountField(At(d, 39, 7))) dev("detail restaurant amount", "7 digits", At(d, 39, 7));
                if (!AmountField(At(d, 46, 5))) dev("detail second amount", "5 digits", At(d, 46, 5));
            }
            const int64_t amount = Value(At(d, 22, 7));
            // Index 28 is position 29, the kind: "R" is taken off the sum.
            s.netSum += d[28] == 'R' ? -amount : amount;
            ++s.details;
            pos += width;
        }
        // Where the loop stopped, only fill may follow. If details filled the block, pos equals
        // its size and nothing is found.
        if (r.find_first_not_of(' ', pos) != std::string::npos) dev("details fill", "blanks", r.substr(pos));
    } else if (kind == '3') {
        b.kind = "trailer";
        if (!s.started || s.ended) dev("order", "one trailer after the header", "trailer");
        s.ended = true;
        // 1 + 7 x 13 = 92 characters.
        if (r.size() != 92 || r[0] != '3') dev("trailer", "3 and 91 characters", r);
        // Seven groups of count and amount: all cards first, then the card
        // kinds (a card of a kind not listed is in the first group only).
        int count = 0, kindCount = 0;
        int64_t total = 0, kindTotal = 0;
        // The groups start at indexes 1, 14 and so on up to 79. Index 1 is the group for all
        // cards, and the other six are added together.
        for (size_t g = 1; g + 13 <= r.size(); g += 13) {
            if (!Digits(r.substr(g, 4)) || !AmountField(r.substr(g + 4, 9))) dev("totals group", "4 + 9 digits", r.substr(g, 13));
            // A group that is no number counts as 0, so the loop goes on and the totals below show
            // the difference.
            const int c = Digits(r.substr(g, 4)) ? std::stoi(r.substr(g, 4)) : 0;
            const int64_t a = Value(r.substr(g + 4, 9));
            (g == 1 ? count : kindCount) += c;
            (g == 1 ? total : kindTotal) += a;
        }
        if (count != s.details) dev("trailer count", std::to_string(s.details), std::to_string(count));
        // Both the trailer's count and the header's are compared with the details received, so the
        // report tells which of the two is wrong.
        if (s.details != s.headerCount) dev("header count", std::to_string(s.details), std::to_string(s.headerCount));
        if (total != s.netSum) dev("trailer total", std::to_string(s.netSum), std::to_string(total));
        // The kinds can add up to less than the whole, because of cards outside the listed kinds,
        // but not to more.
        if (kindCount > count) dev("card kind counts", "at most " + std::to_string(count), std::to_string(kindCount));
    } else {
        b.kind = "unknown";
        dev("data file record", "DATAF001 002 003", text.substr(0, 8));
    }
    return b;
}

std::string Module0DataAnswer(const std::string& action, bool last) {
    const std::string ack(1, kAck);
    // Tested first because before the last record any word other than "accept" is answered with
    // the refusal, and silence must not be.
    if (action == "silent") return std::string();
    // A header or details record is taken with ACK alone; the host asks for
    // the next one (ENQ) once the terminal has acknowledged; a refused one is
// answered with the refusal in place of the ACK.
    if (!last) return action == "accept" ? ack : Frame("99 REJECTED");
    // For the last record the ACK and the host's word go out together.
    if (action == "accept") return ack + Frame("00B000000SETTLEDY ACCEPTED");
    if (action == "decline") return ack + Frame("99 REJECTED");
    if (action == "garbage") return ack + Frame("0");
    return std::string();
}

}  // namespace peers
