/*
 * Plays the card host for tests of processors C, F and the code-L family: it takes framed requests
 * over TCP, checks their layout and replies as a script directs. Bytes enter at Feed, which hands
 * a completed frame's text to Check; Check picks the settlement or authorization checker by the
 * processor code, the link and the text itself. The positional parts are read through a Cursor,
 * the parts separated by FS through a Layout, and both report into one DeviationLog. A message
 * that adds deviations gets a decline in place of its scripted action. AnswerFor then builds the
 * reply, and one mutex covers the script, the frame reader and the recorded messages.
 */
#include "peers/hosts/fs_host_cfl.h"

#include "peers/tcp_host.h"

namespace peers {

namespace {

constexpr char kFs = '\x1c';
constexpr size_t kMaxFrame = 4096;
// The separator as a string, so that it can be joined to tags and compared with what Peek and Take
// return.
const std::string kFsText(1, kFs);

// Holds for an empty text too. The checkers rely on this: when Take has already reported a missing
// piece and returned nothing, a character test on it adds no second deviation.
bool AllOf(const std::string& text, const std::string& chars) {
    return text.find_first_not_of(chars) == std::string::npos;
}

// Digits, then blanks up to the width (a left-aligned number).
bool DigitsThenBlanks(const std::string& text, size_t leastDigits) {
    const size_t digits = text.find_first_not_of(kDigitChars);
    // Without a non-digit the whole text counts as digits. For "1234  " the first non-digit is at
    // 4, so end is 4, the rest is two blanks, and the text passes for a leastDigits of up to 4.
    // With leastDigits 0 a wholly blank field passes.
    const size_t end = digits == std::string::npos ? text.size() : digits;
    return end >= leastDigits && AllOf(text.substr(end), " ");
}

// Reads a positional record piece by piece; every piece that breaks its rule
// is a deviation.
class Cursor {
  public:
    Cursor(const std::string& text, const std::string& name, DeviationLog& log)
        : text_(text), name_(name), log_(log) {}
    size_t At() const { return at_; }
    bool AtEnd() const { return at_ >= text_.size(); }
    // Near the end this returns fewer than n characters, and at the end an empty string, so a
    // caller must check the size before it indexes the result. Looking ahead moves nothing and
    // logs nothing.
    std::string Peek(size_t n) const { return at_ < text_.size() ? text_.substr(at_, n) : std::string(); }
    // The next n characters; a deviation when fewer are left.
    std::string Take(const std::string& field, size_t n) {
        // A short piece uses up what is left. Later Takes of one or more characters then fail as
        // well, so one truncated record yields a deviation for each mandatory piece still to come.
        // The position stays at or before the end of the text, which keeps substr(at_) from
        // throwing.
        if (at_ + n > text_.size()) {
            Bad(field, std::to_string(n) + " characters", ShowControls(text_.substr(std::min(at_, text_.size()))));
            at_ = text_.size();
            return std::string();
        }
        const std::string piece = text_.substr(at_, n);
        at_ += n;
        return piece;
    }
    // When the text runs out this logs twice: once in Take for the missing characters and once
    // here for the empty result. Callers test for a count above zero, so the extra entry does no
    // harm to the verdict.
    void Expect(const std::string& field, const std::string& value) {
        const std::string got = Take(field, value.size());
        if (got != value) Bad(field, ShowControls(value), ShowControls(got));
    }
    void Bad(const std::string& field, const std::string& expected, const std::string& got) {
        log_.Add({name_, field, expected, got});
    }

  private:
    // Held by reference: the text must outlive the Cursor, so pass a named string and not a
    // temporary. The name, by contrast, is copied.
    const std::string& text_;
    std::string name_;
    DeviationLog& log_;
    size_t at_ = 0;
};

// Processor C's authorization: header, sequence number, the 15-character
// name, the message type, then each field led by its separator: account
// (30 keyed, 37 read from a card), expiry (6), amount block (26); then the
// groups led by FS.
void CheckC(const std::string& header, const std::string& text, const std::string& name, DeviationLog& log) {
    Cursor c(text, name, log);
    c.Expect("merchant header", header);
    // Kept because the CS group further on must repeat the same six digits.
    const std::string sequence = c.Take("sequence number", 6);
    if (!AllOf(sequence, kDigitChars)) c.Bad("sequence number", "six digits", sequence);
    c.Take("header name (request field 0, 15)", 15);
    const std::string type = c.Take("message type", 2);
    if (!AllOf(type, kAlnumChars)) c.Bad("message type", "two letters or digits", type);
    const std::string accountSep = c.Take("account separator", 1);
    if (accountSep != " " && accountSep != "Y") c.Bad("account separator", "blank or Y", accountSep);
    // A keyed account takes 30 places, one read from a card 37: the expiry's
    // separator and digits follow it.
    const bool keyed = c.Peek(31).size() == 31 && c.Peek(31)[30] == ' ' && c.Peek(38).size() == 38 &&
                       AllOf(c.Peek(38).substr(31, 4), kDigitChars);
    // The keyed test saw a blank at index 30 and four digits at 31 to 34, which is where separator
    // and expiry fall after a 30-place account. In the 37-place form those indexes are still
    // inside the account, where digits after a blank would break the rule. Text too short for the
    // look-ahead is read as the 37-place form, and Take then reports what is missing.
    const std::string account = c.Take("account", keyed ? 30 : 37);
    // The keyed form needs at least 12 digits; the card-read form may be blank throughout.
    if (!DigitsThenBlanks(account, keyed ? 12 : 0)) c.Bad("account", "digits, then blanks", account);
    c.Expect("expiry separator", " ");
    const std::string expiry = c.Take("expiry", 6);
    if (!DigitsThenBlanks(expiry, 0)) c.Bad("expiry", "MMYY, then blanks", expiry);
    const std::string amountSep = c.Take("amount separator", 1);
    if (amountSep != "4" && amountSep != " ") c.Bad("amount separator", "4 or blank", amountSep);
    const std::string block = c.Take("amount block", 26);
    // Take returns either 26 characters or none, and this guard keeps the indexing below inside
    // the block. The names count places from 1, so index 7 is place 8 and index 9 is place 10.
    // Places 9 and 17 to 26 are accepted as they come.
    if (block.size() == 26) {
        if (!AllOf(block.substr(0, 7), kDigitChars + "-")) c.Bad("amount (1-7)", "seven digits", block.substr(0, 7));
        if (block[7] != ' ') c.Bad("amount block 8", "blank", block.substr(7, 1));
        if (block[9] != ' ' && block[9] != 'Y') c.Bad("amount block 10", "blank or Y", block.substr(9, 1));
        if (!AllOf(block.substr(10, 6), kAlnumBlankChars)) c.Bad("approval code (11-16)", "letters, digits", block.substr(10, 6));
    }
    // The CS group starts with FS as well, so three characters are needed to tell it from the
    // optional track 1 group. Were the track group taken on FS alone, it would swallow the
    // mandatory CS group.
    if (c.Peek(1) == kFsText && c.Peek(3) != kFsText + "CS") {
        c.Take("track 1 FS", 1);
        const std::string track = c.Take("track 1 group", 77);
        const size_t q = track.find('?');
        // The 77 places must hold a "?" with nothing but blanks behind the first one.
        if (q == std::string::npos || !AllOf(track.substr(q + 1), " "))
            c.Bad("track 1 group", "track 1, ?, blanks", track);
    }
    c.Expect("CS group", kFsText + "CS");
    const std::string cs = c.Take("CS sequence number", 6);
    // Compared with the sequence number taken from the front, so a request whose two copies differ
    // is a deviation even when both are six digits.
    if (cs != sequence) c.Bad("CS sequence number", sequence, cs);
    if (c.Peek(3) == kFsText + "DM") {
        c.Take("DM group", 3 + 44);
        // The DM group may close with "00001", with "3" or with neither. What follows is left
        // unread when neither matches, and the next group's test then sees it.
        if (c.Peek(5) == "00001") c.Take("DM end", 5);
        else if (c.Peek(1) == "3") c.Take("DM end", 1);
    }
    if (c.Peek(3) == kFsText + "12") {
        const std::string g = c.Take("12 group", 3 + 30).substr(3);
        if (!AllOf(g, kDigitChars + "T")) c.Bad("12 group", "digits and T", g);
    }
    // A record may stop here, after the CS, DM or 12 group; nothing below is mandatory for it.
    if (c.AtEnd()) return;
    if (c.Peek(3) == kFsText + "V1") {
        c.Take("V1 group", 3);
        const std::string v1 = c.Take("V1 group", 32);
        // The size test comes first because substr(30) throws on the empty string a failed Take
        // returns.
        const std::string tail = v1.size() == 32 ? v1.substr(30) : std::string();
        if (!AllOf(v1.substr(0, 30), " ") || (tail != "71" && tail != "  "))
            c.Bad("V1 group", "30 blanks, then 71 or two blanks", v1);
    } else if (c.Peek(4) == kFsText + "V1 ") {
        c.Take("V1 address group", 4);
        while (!c.AtEnd() && c.Peek(1) != kFsText && c.Peek(1) != " ") c.Take("V1 address group", 1);
    }
    if (c.AtEnd()) return;
    // The verification group: a blank, the presence code and four places.
    c.Expect("verification group blank", " ");
    // The presence code decides how the four places behind it are read. With "0", "2" or "9" they
    // must be blank; with "1" they carry a value, such as "1234" in full or " 123" with a blank in
    // front.
    const std::string code = c.Take("verification presence code", 1);
    if (code == "0" || code == "2" || code == "9") {
        c.Expect("verification value places", "    ");
    } else if (code == "1") {
        const std::string value = c.Take("verification value", 4);
        const bool four = AllOf(value, kAlnumChars);
        const bool three = value.size() == 4 && value[0] == ' ' && AllOf(value.substr(1), kDigitChars);
        if (!four && !three) c.Bad("verification value", "four characters or a blank and three digits", value);
    } else {
        c.Bad("verification presence code", "0, 1, 2 or 9", code);
    }
    c.Expect("closing FS", kFsText);
    if (!c.AtEnd()) c.Bad("end", "nothing", ShowControls(text.substr(c.At())));
}

FieldRule Any(const std::string& name, size_t most = 40) { return {name, 0, most, "", ""}; }
FieldRule Account() { return {"account", 12, 19, kDigitChars, ""}; }
FieldRule Expiry() { return {"expiry MMYY", 4, 4, kDigitChars, ""}; }
FieldRule Verification() { return {"verification value", 0, 4, kDigitChars, ""}; }
FieldRule MessageType() { return {"message type", 2, 2, kAlnumChars, ""}; }

// The code-L family's record behind the header: the entry character, four
// digits of the sequence number and "@" close the header; then the card-
// entry letter and the fields.
void CheckL(char code, const std::string& header, const std::string& text, const std::string& name,
            DeviationLog& log) {
    Cursor c(text, name, log);
    c.Expect("merchant header", header);
    const std::string entry = c.Take("entry character", 1);
    // The accepted entry characters depend on the form: "A" alone for 'h', "0" to "2" for 'L' and
    // 'f', "0" for the remaining codes.
    const std::string allowed = code == 'h' ? "A" : (code == 'L' || code == 'f' ? "012" : "0");
    // The size test is needed beside find: an empty string is found at position 0 of any string,
    // so a missing character would otherwise pass. The letter tests further down follow the same
    // pattern.
    if (entry.size() != 1 || allowed.find(entry) == std::string::npos) c.Bad("entry character", allowed, entry);
    const std::string digits = c.Take("sequence digits", 4);
    if (!AllOf(digits, kDigitChars)) c.Bad("sequence digits", "four digits", digits);
    c.Expect("header end", "@");
    const std::string letter = c.Take("card-entry letter", 1);
    if (letter.size() != 1 || std::string("@BCT").find(letter) == std::string::npos)
        c.Bad("card-entry letter", "@, B, C or T", letter);
    const std::string record = text.substr(std::min(c.At(), text.size()));
    Layout l{"authorization", kFs, {}};
    l.fields = {Account(), Expiry()};
    if (code == 'L') {
        l.fields.push_back({"amount", 1, 12, kDigitChars, ""});
    } else {
        // FS and seven digits: the address block (29) or nothing before it.
        l.fields.push_back({"address block", 0, 29, "", ""});
        l.fields.push_back({"amount", 7, 7, kDigitChars + "-", ""});
    }
    // The verification value's field, when the form has one.
    const size_t trailerFields = code == 'K' ? 5 : (code == 'f' || code == 'h' ? 2 : 1);
    // The presence of the verification field is judged by the number of pieces. The 2 stands for
    // that field and the message type. For 'L' that is 3 + 2 + 1 = 6 pieces with the field and 5
    // without; for 'K' it is 4 + 2 + 5 = 11 with it. This must run before the message type is
    // appended, since it counts the fields gathered so far.
    if (CutAt(record, kFs).size() == l.fields.size() + 2 + trailerFields) l.fields.push_back(Verification());
    l.fields.push_back(MessageType());
    if (code == 'K') {
        for (const char* tag : {"tag CMj", "tag CMK", "tag CMk", "tag APV"}) l.fields.push_back(Any(tag));
        l.fields.push_back(Empty("trailer end"));
    } else {
        l.fields.push_back(Fixed("trailer", "00"));
        if (code == 'f' || code == 'h') l.fields.push_back({"entry code and 242", 5, 5, kDigitChars, ""});
    }
    CheckLayout(l, record, name, log);
}

// Processor F: the header, the exchange's FS, the card-entry letter and the
// message type, then the fields, closed by one FS after an approval-code
// field, by two without one.
void CheckF(const std::string& header, const std::string& text, const std::string& name, DeviationLog& log) {
    Cursor c(text, name, log);
    c.Expect("merchant header", header);
    c.Expect("header tail", kFsText);
    const std::string letter = c.Take("card-entry letter", 1);
    if (letter.size() != 1 || std::string("@ABC").find(letter) == std::string::npos)
        c.Bad("card-entry letter", "@, A, B or C", letter);
    const std::string record = text.substr(std::min(c.At(), text.size()));
    // With an approval-code field the record closes with one FS, without
    // one with two.
    const std::vector<std::string> pieces = CutAt(record, kFs);
    Layout l{"authorization", kFs, {MessageType(), Account(), Expiry(), {"amount", 1, 12, kDigitChars, ""}}};
    // Six pieces fit two forms: type, account, expiry, amount, approval code and one closing
    // piece, or the same four fields and two closing pieces. The fifth piece decides, being empty
    // in the second form. Seven pieces mean a verification value ahead of the two closing ones.
    if (pieces.size() == 6 && !pieces[4].empty()) {
        l.fields.push_back({"approval code", 1, 6, kAlnumChars, ""});
    } else {
        if (pieces.size() == 7) l.fields.push_back(Verification());
        l.fields.push_back(Empty("closing FS 1"));
    }
    l.fields.push_back(Empty("closing FS 2"));
    CheckLayout(l, record, name, log);
}

// Off the credit link the code-L family's record is the exchange's own:
// the header, the exchange's FS, the sender's status letter, the message
// type handed back as it came, then the form's fields behind FS. "K" sends
// the amount in display form (digits, the decimal point, two digits); "h"
// sends it as the exchange formats it (digits only). The exchange's FS
// before its closing call ends the record.
void CheckOffTheLine(char code, const std::string& header, const std::string& text, const std::string& name,
                     DeviationLog& log) {
    Cursor c(text, name, log);
    c.Expect("merchant header", header);
    c.Expect("header tail", kFsText);
    const std::string letter = c.Take("status letter", 1);
    if (letter.size() != 1 || std::string("@A").find(letter) == std::string::npos)
        c.Bad("status letter", "@ (keyed) or A (card read)", letter);
    const std::string record = text.substr(std::min(c.At(), text.size()));
    Layout l{"authorization off the credit link", kFs, {MessageType()}};
    if (code == 'K') {
        l.fields.push_back({"amount with its decimal character", 4, 12, kAmountChars, ""});
        const std::vector<std::string> pieces = CutAt(record, kFs);
        // Guards pieces[1]; a record without a second piece is left to the layout check below.
        if (pieces.size() >= 2) {
            const std::string& a = pieces[1];
            const size_t dot = a.find('.');
            // The layout rule covers length and character set, this one the shape. In "12.50" the
            // point is at 2 and the size is 5, so 5 - 2 = 3 counts the point and two decimals.
            // "12.5", ".500" and a second point are deviations.
            if (dot == std::string::npos || dot == 0 || a.size() - dot != 3 || a.find('.', dot + 1) != std::string::npos)
                log.Add({name, "amount with its decimal character", "digits, '.', two digits", a});
        }
    } else {
        l.fields.push_back({"amount", 1, 12, kDigitChars, ""});
    }
    l.fields.push_back(Empty("the exchange's FS before its closing call"));
    CheckLayout(l, record, name, log);
}

// Pads with blanks or cuts on the right to exactly n characters: for n = 6, "123" gains three
// blanks and "1234567" becomes "123456".
std::string LeftIn(const std::string& t, size_t n) { return (t + std::string(n, ' ')).substr(0, n); }

// C's settlement record behind the header: the amount in seven digits and
// eight blanks, "31", FS, "00000" and 25 blanks, FS, "000000", FS,
// "0000000", two blanks, the close flag, a blank, "CS" and the sequence
// number.
bool IsCSettlement(const std::string& header, const std::string& text) {
    // The length is tested first, as compare throws when its start lies past the end. In an
    // authorization offset 15 falls inside the 15-character name, which runs from offset 6 to 20.
    // "31" could occur there by chance, so the first seven places must be digits or "-" too; the
    // seventh is already the name's first character.
    return text.size() >= header.size() + 17 && text.compare(header.size() + 15, 2, "31") == 0 &&
           AllOf(text.substr(header.size(), 7), kDigitChars + "-");
}

void CheckCSettlement(const std::string& header, const std::string& text, const std::string& name,
                      DeviationLog& log) {
    // This record has a fixed shape, so it is walked from front to back with no look-ahead. One
    // character too many or too few shifts what follows and shows up as several deviations.
    Cursor c(text, name, log);
    c.Expect("merchant header", header);
    const std::string amount = c.Take("amount", 7);
    if (!AllOf(amount, kDigitChars + "-")) c.Bad("amount", "seven digits", amount);
    c.Expect("amount blanks", std::string(8, ' '));
    c.Expect("code", "31");
    c.Expect("separator", kFsText);
    c.Expect("zeros", "00000");
    c.Expect("blanks", std::string(25, ' '));
    c.Expect("separator", kFsText);
    c.Expect("zeros", "000000");
    c.Expect("separator", kFsText);
    c.Expect("zeros", "0000000");
    c.Expect("blanks", "  ");
    const std::string flag = c.Take("close flag", 1);
    if (flag != "Y" && flag != "N") c.Bad("close flag", "Y or N", flag);
    c.Expect("blank", " ");
    c.Expect("group name", "CS");
    const std::string sequence = c.Take("sequence number", 6);
    if (!AllOf(sequence, kDigitChars)) c.Bad("sequence number", "six digits", sequence);
    if (!c.AtEnd()) c.Bad("end", "nothing", ShowControls(text.substr(c.At())));
}

// The code-L family's settlement: the header cut to 23 (or 27) and FS, the
// exchange's FS, the card-entry letter; then the header record ("2") with
// the trailer's message type behind it, or the detail records ("F") with
// the message type behind the last.
bool IsLSettlement(const std::string& header, const std::string& text) {
    const size_t cut = text.find(kFsText + kFsText);
    // An authorization carries the full header, so its first double FS normally lies beyond
    // header.size() and fails here. The first character is left out of the comparison because a
    // settlement may change it. The tests on cut also keep both compare calls within their
    // strings.
    return cut != std::string::npos && cut >= 1 && cut <= 27 && cut <= header.size() &&
           text.compare(1, cut - 1, header, 1, cut - 1) == 0;
}

void CheckLSettlement(char code, const std::string& header, const std::string& text, const std::string& name,
                      DeviationLog& log) {
    const size_t cut = text.find(kFsText + kFsText);
    std::string h = text.substr(0, cut);
    // A header longer than 23 characters is measured against the 27-character cut, others against
    // the 23-character one. A header cut at 25 is therefore compared with 27 characters and
    // reported.
    const std::string expected = header.substr(0, h.size() > 23 ? 27 : 23);
    if (h.size() != expected.size() || h.substr(1) != expected.substr(1))
        log.Add({name, "settlement header", ShowControls(expected), ShowControls(h)});
    // The comparison above skips the first character; for the forms other than 'L' it is held to
    // "F" or "G" here.
    if (code != 'L' && !h.empty() && h[0] != 'F' && h[0] != 'G')
        log.Add({name, "settlement header letter", "F or G", h.substr(0, 1)});
    Cursor c(text, name, log);
    // Skips the cut header and both separators in one piece, which leaves the card-entry letter
    // next.
    c.Take("settlement header", cut + 2);
    const std::string letter = c.Take("card-entry letter", 1);
    if (letter.size() != 1 || std::string("@BCT").find(letter) == std::string::npos)
        c.Bad("card-entry letter", "@, B, C or T", letter);
    const std::string record = text.substr(std::min(c.At(), text.size()));
    // A match at position 0 means the record starts with "2" and FS: the header record. It has no
    // details, hence the return below.
    if (record.rfind("2" + kFsText, 0) == 0) {
        Layout l{"settlement header", kFs,
                 {Fixed("kind", "2"),
                  {"00, industry, reference and date", 15, 30, kDigitChars, ""},
                  {"count", 1, 3, kDigitChars, ""},
                  {"net amount", 1, 12, kAmountChars, ""},
                  {"other amount", 1, 12, kAmountChars, ""},
                  {"header", 1, 27, "", ""},
                  Empty("the FS the header text ends with"),
                  Empty("the FS after the header"),
                  {"merchant", 0, 10, "", ""},
                  Fixed("501", "501"),
                  {"message type", 2, 2, kDigitChars, ""}}};
        CheckLayout(l, record, name, log);
        return;
    }
    // The details, one after another, then the message type.
    size_t at = 0;
    int details = 0;
    // A remainder of two characters is the message type, even if it begins with "F", so a detail
    // must have more than two left.
    while (at < record.size() && record[at] == 'F' && record.size() - at > 2) {
        ++details;
        // The fixed part is 69 places: kind 1, three numbers of 3, account 24, type 1, amount 8,
        // status 1, card code 2, approval code 6, c1 1, entry 1, time and date 12, and "011". That
        // is 1 + 9 + 24 + 1 + 8 + 1 + 2 + 6 + 1 + 1 + 12 + 3. The string is named because the
        // Cursor keeps a reference to it. A shorter remainder gives a shorter string, which Take
        // reports.
        const std::string d = record.substr(at, 69);
        Cursor dc(d, name, log);
        const std::string what = "detail " + std::to_string(details) + " ";
        dc.Expect(what + "kind", "F");
        for (const auto& [field, width] : std::vector<std::pair<std::string, size_t>>{
                 {"header reference", 3}, {"record number", 3}, {"length", 3}}) {
            const std::string v = dc.Take(what + field, width);
            if (!AllOf(v, kDigitChars)) dc.Bad(what + field, "digits", v);
        }
        const std::string account = dc.Take(what + "account", 24);
        // The account is right-aligned here, unlike in the authorizations: blanks lead, and a
        // field of blanks alone is a deviation.
        const size_t first = account.find_first_not_of(' ');
        if (first == std::string::npos || !AllOf(account.substr(first), kDigitChars))
            dc.Bad(what + "account", "blanks, then digits", account);
        const std::string c2 = dc.Take(what + "type", 1);
        if (c2 != "1" && c2 != "5" && c2 != "6") dc.Bad(what + "type", "1, 5 or 6", c2);
        const std::string amount = dc.Take(what + "amount", 8);
        if (!AllOf(amount, kAmountChars + "-")) dc.Bad(what + "amount", "eight places", amount);
        dc.Take(what + "status", 1);
        dc.Take(what + "card code", 2);
        dc.Take(what + "approval code", 6);
        const std::string c1 = dc.Take(what + "c1", 1);
        if (c1.empty() || std::string("03459").find(c1) == std::string::npos) dc.Bad(what + "c1", "0, 3, 4 or 5", c1);
        const std::string e = dc.Take(what + "entry", 1);
        if (e != "1" && e != "2") dc.Bad(what + "entry", "1 or 2", e);
        const std::string when = dc.Take(what + "time and date", 12);
        if (!AllOf(when, kDigitChars)) dc.Bad(what + "time and date", "twelve digits", when);
        dc.Expect(what + "end of the fixed part", "011");
        // The tail runs to the next detail or the message type.
        const size_t next = record.find('F', at + 69);
        // The search for the next "F" began behind the 69 fixed places, so an "F" in the approval
        // code or card code does not start a new detail. One in the variable tail would.
        at = next == std::string::npos ? record.size() - std::min<size_t>(2, record.size()) : next;
        if (next == std::string::npos) break;
    }
    // Reached when the record is neither a header record nor starts with a detail; without this
    // entry such a text would pass unremarked.
    if (details == 0) log.Add({name, "settlement", "header record or details", ShowControls(record)});
}

// F's settlement: the header, the exchange's FS, the letter, "70", then the
// count, the amount, the reference and two FS.
bool IsFSettlement(const std::string& header, const std::string& text) {
    // Behind the header come FS and the letter, so the message type starts at offset 2. An
    // authorization has its message type and an FS in the same places, which makes the value "70"
    // the only thing that separates the two.
    return text.size() > header.size() + 4 && text.compare(header.size() + 2, 3, "70" + kFsText) == 0;
}

void CheckFSettlement(const std::string& header, const std::string& text, const std::string& name,
                      DeviationLog& log) {
    Cursor c(text, name, log);
    c.Expect("merchant header", header);
    c.Expect("header tail", kFsText);
    const std::string letter = c.Take("card-entry letter", 1);
    if (letter.size() != 1 || std::string("@ABC").find(letter) == std::string::npos)
        c.Bad("card-entry letter", "@, A, B or C", letter);
    const std::string record = text.substr(std::min(c.At(), text.size()));
    Layout l{"settlement", kFs, {Fixed("message type", "70"), {"count", 1, 6, kDigitChars + "-", ""},
                                 {"amount", 1, 12, kAmountChars + "-", ""}, {"reference", 1, 6, kAlnumChars, ""},
                                 Empty("closing FS 1"), Empty("closing FS 2")}};
    CheckLayout(l, record, name, log);
}



}  // namespace

int CflHost::Check(char code, const std::string& header, const std::string& text, const std::string& name,
                   DeviationLog& log, int link) {
    // The log is shared by successive messages, so the result is the increase: 3 entries before
    // and 5 after give 2.
    const int before = log.Count();
    // Tested before the settlement forms, so with a link other than 1 a 'K' or 'h' text is held to
    // the off-link layout whatever it contains.
    if (link != 1 && (code == 'K' || code == 'h'))
        CheckOffTheLine(code, header, text, name, log);
    else if (code == 'C')
        IsCSettlement(header, text) ? CheckCSettlement(header, text, name, log) : CheckC(header, text, name, log);
    else if (code == 'F')
        IsFSettlement(header, text) ? CheckFSettlement(header, text, name, log) : CheckF(header, text, name, log);
    else if (IsLSettlement(header, text))
        CheckLSettlement(code, header, text, name, log);
    else
        CheckL(code, header, text, name, log);
    return log.Count() - before;
}

std::string CflHost::AnswerFor(char code, const std::string& header, const std::string& action,
                               const std::string& text) {
    const std::string verb = ActionVerb(action);
    std::string arg = ActionArgument(action);
    // "wrong" and "late" are approvals too: the first falsifies the echoed part of C's and K's
    // answers, the second is told apart in Feed, where the sending is delayed.
    const bool approve = verb == "approve" || verb == "wrong" || verb == "late";
    if (approve && arg.empty()) arg = "000000";
    // The code is brought to six places so that whatever follows it keeps its position.
    const std::string codeText = LeftIn(arg, 6);
    // Any text the host may send, as the whole reply.
    if (verb == "raw") return arg;
    if (code == 'C') {
        // The host echoes the 15-character name of the request's header.
        std::string echo = text.size() >= header.size() + 21 ? text.substr(header.size() + 6, 15) : std::string(15, ' ');
        // Nines in place of the echoed name give an approval that does not match the request.
        if (verb == "wrong") echo = std::string(15, '9');
        if (approve) return echo + "000" + codeText + "0" + "APPROVED";
        // Six blanks stand where the approval code would be, so the text begins after 15 + 3 + 6 +
        // 1 = 25 characters, just as "APPROVED" does.
        if (verb == "decline") return echo + "051" + std::string(6, ' ') + "0" + arg;
        return std::string();
    }
    if (code == 'F') {
        // Both leading texts are ten characters long, so the approval code and the decline text
        // start at the same place.
        if (approve) return " APPROVED " + codeText;
        if (verb == "decline") return "DECLINED  " + arg;
        return std::string();
    }
    if (code == 'K') {
        // The merchant's text, "0", the four digits of the request's
        // sequence number, the code characters and the approval code. A
        // request that carries no sequence number (its header closed by the
        // exchange's FS, not by "@") gets zeros there.
        const bool named = text.size() >= header.size() + 6 && text[header.size() + 5] == '@';
        // Behind the header stand the entry character, four digits and "@", hence the "@" at
        // offset 5 and the digits at offset 1.
        std::string digits = named ? text.substr(header.size() + 1, 4) : "0000";
        if (verb == "wrong") digits = "9999";
        // The approval code follows 9 + 4 + 3 = 16 characters and takes places 17 to 22. In a
        // decline 16 blanks come after the same 16 characters, so the text starts at place 33.
        if (approve) return "MERCHANT0" + digits + "000" + codeText + " APPROVED";
        if (verb == "decline") return "MERCHANT0" + digits + "999" + std::string(16, ' ') + arg + kFsText;
        return std::string();
    }
    // Fourteen zeros and two letters put the approval code at places 17 to 22; a decline's twelve
    // blanks put its text at 29.
    if (approve) return std::string(14, '0') + "AA" + codeText + " APPROVED";
    if (verb == "decline") return std::string(14, '0') + "ER" + std::string(12, ' ') + arg;
    // A verb with no answer of its own yields an empty string, which Feed turns into a bare
    // acknowledgement.
    return std::string();
}

CflHost::CflHost(char code, std::string merchantHeader, std::vector<std::string> script, int port)
    : code_(code),
      header_(std::move(merchantHeader)),
      script_(script.begin(), script.end()),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port)) {
    // Started in the body, once the members are built, because the callback uses this object and
    // may run as soon as a client connects.
    tcp_->Start();
}

// Stopped before the members are destroyed, as the callback works on the script, the reader and
// the log.
CflHost::~CflHost() { tcp_->Stop(); }

int CflHost::port() const { return tcp_->port(); }

std::vector<CflMessage> CflHost::Messages() {
    // The lock makes the returned copy a consistent snapshot while Feed may be adding messages.
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int CflHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::string CflHost::Feed(const std::string& bytes) {
    // Held for the whole call, including the frame callback below. Code run from that callback
    // must not call Messages() or BadFrames(), which take the same mutex.
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool) {
        CflMessage m;
        m.text = text;
        // Taken before the layout check, so a deviating message still uses up its action and the
        // script stays in step with the messages. Once the script is spent, "approve:000000" is
        // the fallback.
        std::string action = TakeAction(script_, "approve:000000");
        // The message is stored at the end of the callback, so the count so far plus 1 is its
        // number, starting from 1.
        const std::string name = "message " + std::to_string(messages_.size() + 1);
        // Replaces whatever the script asked for, including silence or a raw reply, so a deviating
        // message is declined with the text "LAYOUT".
        if (Check(code_, header_, text, name, deviations_, link_) > 0) action = "decline:LAYOUT";
        std::string out;
        if (IsExtraAction(action)) {
            // Supplies the complete bytes to send; no acknowledgement or frame is added here, and
            // the recorded answer stays empty.
            out = ExtraAnswer(action);
        } else if (ActionVerb(action) == "late") {
            // Built now, while the request is at hand, and recorded with the message; AnswerLate
            // decides what goes out at once.
            m.answer = AnswerFor(code_, header_, action, text);
            out = AnswerLate(*tcp_, later_, lateBy_, m.answer);
        } else {
            m.answer = AnswerFor(code_, header_, action, text);
            // The acknowledgement goes in front of the framed answer in the same output. With an
            // empty answer it is sent alone.
            out.push_back(kAck);
            if (!m.answer.empty()) out += Frame(m.answer);
        }
        messages_.push_back(std::move(m));
        return out;
    });
}

}  // namespace peers
