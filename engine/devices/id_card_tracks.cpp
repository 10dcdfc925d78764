// A swiped driver's licence or identification card: its three tracks put
// into one fixed-position record (the older layout of issuer 600646 turned
// into that of 636014 on the way), and the record's parts stored into the
// request fields by their tags, with a summary on three prompt lines.
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"

namespace nvx {

namespace {

// Two steps share one set of fixed positions. ParseIdTracks cuts the swiped text at its track
// marks and lays track 1 at position 1, track 2 at 104 and track 3 at 144 of a space-filled
// record, then converts an old layout. StoreLicenceFields reads the parts back from those
// positions, so a position changed in one step has to change in the other. Store carries the
// highest field number from tag to tag, and that number settles which field is handed back in
// nextField.
constexpr size_t kRecordLength = 246;
constexpr int32_t kMsgExpired = 171;

// Record positions are 1-based, as the layout gives them.
std::string At(const std::string& rec, size_t from, size_t to) {
    // A start outside the record gives an empty text, and an end past the record is cut back, so
    // short tracks need no checks in the callers.
    if (from < 1 || from > rec.size() || to < from) return {};
    return rec.substr(from - 1, std::min(to, rec.size()) - from + 1);
}

void Put(std::string& rec, size_t at, const std::string& text, size_t room) {
    // Overwrites in place and stops at the room or the end of the record, so the record keeps its
    // length. A shorter text leaves the rest of its room as it was.
    for (size_t i = 0; i < text.size() && i < room && at - 1 + i < rec.size(); ++i) rec[at - 1 + i] = text[i];
}

std::string TrimRight(const std::string& t) {
    size_t n = t.size();
    while (n > 0 && t[n - 1] == ' ') --n;
    return t.substr(0, n);
}

// The older layout of issuer 600646: tracks 1 and 3 rebuilt from their old
// fixed positions.
void ConvertOldLayout(std::string& rec) {
    Put(rec, 105, "636014", 6);
    // Both old tracks are copied out before the blanking below, which would otherwise wipe the
    // source of the new ones. Position 1 of t3 is record position 144.
    const std::string t3 = rec.substr(143);
    const size_t question = rec.find('?');
    const std::string t1 = question != std::string::npos && question >= 1 ? rec.substr(0, question - 1) : rec;
    auto T1 = [&](size_t a, size_t b) { return At(t1, a, b); };
    auto T3 = [&](size_t a, size_t b) { return At(t3, a, b); };
    for (size_t i = 2; i <= 102; ++i) rec[i - 1] = ' ';
    for (size_t i = 145; i <= 244; ++i) rec[i - 1] = ' ';
    std::string address = TrimRight(T1(61, 89));
    if (!TrimRight(T3(63, 91)).empty()) address += "$" + TrimRight(T3(63, 91));
    std::string name = TrimRight(T1(3, 31));
    if (!TrimRight(T1(32, 60)).empty()) name += "$" + TrimRight(T1(32, 60));
    // Name and city end with "^" when they are shorter than their full width, 35 and 13. This is
    // the mark StoreLicenceFields looks for.
    name = name.size() < 35 ? name + "^" : name.substr(0, 35);
    std::string city = TrimRight(T1(90, 102));
    if (city.size() < 13) city += "^";
    const std::string track1 = (T3(10, 11) + city + name + address).substr(0, 98) + "^?";
    Put(rec, 2, track1, 100);
    // The old parts are reordered to the positions StoreLicenceFields reads: from 145, two blanks
    // put the nine postal characters at 147, the class lands at 158, sex at 174, height and weight
    // at 175 to 180, hair and eyes at 181 to 186.
    const std::string track3 = "  " + T3(12, 20) + "  " + T3(2, 3) + T3(34, 43) + T3(6, 9) + T3(21, 21) + T3(28, 33) +
                               T3(22, 27);
    Put(rec, 145, track3, 100);
}

void Store(const std::string& value, const std::string& tag, int32_t& highest, int32_t* found = nullptr) {
    int32_t f = 0;
    PutTaggedField(value, f, highest, tag);
    if (found) *found = f;
}

}  // namespace

void ParseIdTracks(std::string& text) {
    std::string in = text;
    for (char& c : in) {
        // One blank replaces one control character, so the track marks keep their places. The cast
        // keeps bytes above 127 from counting as negative.
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    std::string rec(kRecordLength, ' ');
    const size_t semi = in.find(';');
    // A text without track 2 is taken as track 1 alone.
    const size_t p2 = semi == std::string::npos ? in.size() + 2 : semi + 1;
    // p2 is the 1-based place of ";", and the character before it, normally the "?" that ends
    // track 1, is dropped. With ";" at place 81, track 1 is the first 79 characters.
    Put(rec, 1, in.substr(0, p2 >= 2 ? p2 - 2 : 0), 102);
    rec[102] = '?';
    if (semi != std::string::npos) {
        size_t t3 = in.size() + 1;
        const size_t bang = in.find('!');
        if (bang != std::string::npos) {
            // Track 3 starts at "!", or at a "%" directly before it.
            t3 = bang + 1;
            if (bang >= 1 && in[bang - 1] == '%') t3 = bang;
        } else {
            // The search starts at the ";" so that the "%" of track 1 is not taken for the start
            // of track 3.
            const size_t pct = in.find('%', p2 - 1);
            if (pct != std::string::npos) t3 = pct + 1;
        }
        // A "!" ahead of track 2 would make the length t3 - p2 wrap round, as both are unsigned.
        if (t3 < p2) t3 = p2;
        Put(rec, 104, in.substr(p2 - 1, t3 - p2), 40);
        if (t3 <= in.size()) Put(rec, 144, in.substr(t3 - 1), 103);
    }
    if (At(rec, 105, 110) == "600646") ConvertOldLayout(rec);
    text = rec;
}

void StoreLicenceFields(const std::string& text, int32_t& nextField) {
    // The text is expected without its first character. The "%" put in front makes the positions
    // agree with the record of ParseIdTracks, such as the state at 2 and the licence number at
    // 111.
    const std::string rec = "%" + text;
    int32_t highest = nextField - 1;
    const int32_t savedRow = ProcFetchNum(EntryRow);

    std::string rest = rec.size() >= 4 ? rec.substr(3) : std::string();
    for (char& c : rest) {
        if (c == '$') c = ' ';
    }
    std::string city;
    const size_t caret = rest.find('^');
    // A city of full width may come without "^", so with no mark in reach the first 13 characters
    // are the city.
    if (caret != std::string::npos && caret <= 13) {
        city = rest.substr(0, caret);
        rest = rest.substr(caret + 1);
    } else {
        city = rest.substr(0, std::min<size_t>(13, rest.size()));
        rest = rest.size() > 13 ? rest.substr(13) : std::string();
    }
    Store(city, "CIT", highest);
    Store(city, "CMi", highest);

    std::string name = rest, place = city;
    const size_t nameEnd = rest.find('^');
    if (nameEnd != std::string::npos) {
        name = rest.substr(0, nameEnd);
        const std::string after = rest.substr(nameEnd + 1);
        const std::string address = TrimRight(after.substr(0, after.find('^')));
        place = address + " " + city;
        Store(address, "ADD", highest);
    }
    for (const char* tag : {"CMN", "Cmn", "CMk", "CMM"}) Store(name, tag, highest);
    const std::string state = At(rec, 2, 3);
    Store(state, "STE", highest);
    Store(state, "CMe", highest);
    place += " " + state + ", ";

    std::string licence = At(rec, 111, 141);
    if (state == "CA") {
        const int32_t number = TextToNum(licence.substr(0, std::min<size_t>(2, licence.size())));
        // The first two digits number the letter of the licence: "011234567" becomes "A1234567".
        // The added "=" gives the cut below its end mark.
        licence = std::string(1, static_cast<char>(64 + number)) + At(licence, 3, 9) + "=";
    }
    licence = licence.substr(0, licence.find('='));
    int32_t found = 0;
    Store(licence, "DLNCIDDLIDL1", highest, &found);
    std::string prompt = found != 0 ? name : TrimRight(name) + "   #" + licence;
    const std::string klass = At(rec, 158, 159);
    Store(klass, "CLA", highest, &found);
    if (found == 0) prompt += " Class:" + klass;

    const size_t eq = rec.find('=');
    // 17 characters hold the longest form: three characters and "=", the expiry of four, another
    // "=" and the birth date of eight. "2512=19800704" gives expiry 2512 and birth 07-04-1980.
    std::string d = eq != std::string::npos ? rec.substr(eq + 1, 17) : std::string();
    if (At(d, 4, 4) == "=") d = d.substr(4);
    std::string expiry = At(d, 1, 4);
    if (At(d, 5, 5) == "=") d.erase(4, 1);
    const std::string birth = At(d, 9, 10) + "-" + At(d, 11, 12) + "-" + At(d, 5, 8);
    Store(birth, "DOB", highest);
    if (expiry == "0000") expiry = "9912";
    std::string checked = expiry;
    const int32_t check = CheckExpiryDate(checked, -2);
    // Cleared because it still holds the result for the class. For a credit payment EXP is not
    // stored, so the expiry goes to the prompt line instead.
    found = 0;
    if (ProcFetchNum(PaymentType) != Payment::Credit) Store(expiry, "EXP", highest, &found);
    if (found == 0) {
        prompt += " EX DT:" + expiry;
        if (check == kMsgExpired) prompt += " " + MessageText(kMsgExpired);
    }
    ShowPromptLine(prompt);

    const std::string postal = TrimRight(At(rec, 147, 157));
    Store(postal, "ZIPZipZP1cmpam5", highest);
    ShowPromptLine(place + postal);

    std::string third = " BDAY:" + birth;
    if (!TrimRight(At(rec, 174, 186)).empty()) {
        struct Part {
            const char* tag;
            size_t from, length;
        } parts[] = {{"SEX", 174, 1}, {"HGT", 175, 3}, {"WGT", 178, 3}, {"HAI", 181, 3}, {"EYE", 184, 3}};
        for (const Part& p : parts) {
            const std::string value = At(rec, p.from, p.from + p.length - 1);
            Store(value, p.tag, highest);
            std::string shown = value;
            // Only the shown text changes, 510 to 5'10"; the field has received the plain digits.
            if (std::string(p.tag) == "HGT") shown = At(value, 1, 1) + "'" + At(value, 2, 3) + "\"";
            std::string tag = p.tag;
            if (tag == "HAI") tag += "R";
            // Parts are put in front, so the line reads from EYE back to SEX, with the birthday
            // last.
            third = " " + tag + ":" + shown + third;
        }
        third = third.substr(1);
    }
    ShowPromptLine(third);
    PutField(text, ProcFetchNum(FieldCount));

    nextField = highest;
    const int32_t accountField = ProcFetchNum(AccountField);
    // An empty account field must not be passed over: with 9 reached and account field 5 empty,
    // nextField becomes 4. The amount test below works on this lowered number.
    if (accountField != -1 && nextField >= accountField && GetField(accountField).empty()) nextField = accountField - 1;
    const int32_t amountField = ProcFetchNum(AmountField);
    if (amountField != -1 && nextField >= amountField && GetField(amountField).empty()) nextField = amountField - 1;
    ProcStoreNum(savedRow, EntryRow);
}

}  // namespace nvx
