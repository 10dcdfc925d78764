/*
 * Decides whether a card number is accepted and what kind of card it is. CheckCardNumber tries
 * fixed numbers first, then the ranges configured in the view's table, then the prefix and length
 * rules of ClassifyBuiltIn, whose type code must be in the table and whose check digit is tested
 * unless that is switched off. CardBrandNotAccepted uses the same table and rules to tell a brand
 * that is not taken from a bad number. Both need an active form view with a table and answer false
 * without one.
 */
#include "forms/card_check.h"

#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"

namespace nvx {

namespace {

// Takes ASCII digits only, where QChar::isDigit would also let in digits of other scripts. An
// empty string gives true, so callers test the length first.
bool AllDigits(const QString& s) {
    for (QChar c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

struct Range {
    const char* low;
    const char* high;
};

// Compares as text, which equals numeric order only while prefix and bounds have the same number
// of digits. Both ends belong to the range.
bool InRange(const QString& prefix, const Range& r) {
    return prefix >= QLatin1String(r.low) && prefix <= QLatin1String(r.high);
}

bool InAny(const QString& prefix, std::initializer_list<Range> ranges) {
    for (const Range& r : ranges)
        if (InRange(prefix, r)) return true;
    return false;
}

// What a built-in rule says of a number.
struct BuiltIn {
    bool matched = false;
    QString letters;
    QString code;
    int subtype = -1;  // -1: unchanged
    int nameString = 0;
};

// Reads the first two characters without a length test, so the number must not be shorter; both
// callers refuse five digits or fewer. The table and the check digit are left to the callers.
BuiltIn ClassifyBuiltIn(const QString& n) {
    BuiltIn b;
    const qsizetype len = n.size();
    const QChar d1 = n.at(0);
    const QString prefix = n.left(6);
    auto set = [&](const char* letters, const char* code, int subtype, int name) {
        b.matched = true;
        b.letters = QString::fromLatin1(letters);
        b.code = QString::fromLatin1(code);
        b.subtype = subtype;
        b.nameString = name;
    };
    if (d1 == '1') {
        if (len == 15 && n.startsWith(QStringLiteral("1800"))) set("J", "04", 40, StringId(11940));
    } else if (d1 == '2') {
        if (len == 15 && n.startsWith(QStringLiteral("2131"))) set("J", "04", 40, StringId(11940));
    } else if (d1 == '3') {
        const QChar d2 = n.at(1);
        if (len == 16)
            set("J", "04", 40, StringId(11940));
        else if (len == 15 && (d2 == '4' || d2 == '7')) {
            // These are the fourth and fifth digits: 371730 gives 73 and so Aa with subtype 31,
            // while 371740 gives A with subtype 30.
            if (n.mid(3, 2) == "73")
                set("Aa", "03", 31, StringId(11938));
            else
                set("A", "03", 30, StringId(11937));
        } else if (len == 14 && (d2 == '6' || d2 == '8' || d2 == '0')) {
            set("B", "04", 50, StringId(11940));
        }
    } else if (d1 == '4') {
        if (len == 13 || len == 16) {
            // These ranges are commercial too, but get subtype 4 instead of 1. 448612 lies between
            // the first two and is caught only by 448600 to 448699 below, so it gets subtype 1,
            // while 448611 gets subtype 4.
            const bool subtype4 = InAny(prefix, {{"448460", "448611"},
                                                 {"448613", "448699"},
                                                 {"480700", "480799"},
                                                 {"480800", "480849"}});
            const bool commercial = subtype4 || InAny(prefix, {{"405501", "405504"},
                                                               {"415928", "415928"},
                                                               {"424604", "424605"},
                                                               {"427533", "427533"},
                                                               {"428800", "428899"},
                                                               {"443085", "443085"},
                                                               {"448400", "448459"},
                                                               {"471500", "471699"},
                                                               {"405550", "405554"},
                                                               {"442085", "442085"},
                                                               {"480400", "480499"},
                                                               {"485900", "485999"},
                                                               {"486500", "486599"},
                                                               {"486600", "486699"},
                                                               {"448600", "448699"}});
            if (commercial)
                set("Vv", "00", subtype4 ? 4 : 1, StringId(11934));
            else
                set("V", "00", 0, StringId(11933));
        }
    } else if (d1 == '5') {
        if (len == 16) {
            // The first matching group wins, so the groups must stay free of overlap: 552499 gives
            // M with subtype 15, 552500 gives Mm with 13, and 556000 gives Mm with 14.
            if (InAny(prefix, {{"540500", "540599"}, {"555000", "556999"}}))
                set("Mm", "01", InRange(prefix, {"556000", "556999"}) ? 14 : 11, StringId(11936));
            else if (InAny(prefix,
                           {{"547206", "548018"}, {"552500", "553599"}, {"558000", "558999"}}))
                set("Mm", "01", 13, StringId(11936));
            else if (InAny(prefix, {{"546600", "546639"},
                                    {"546695", "546699"},
                                    {"546708", "546709"},
                                    {"552250", "552499"}}))
                set("M", "01", 15, StringId(11936));
            else
                set("M", "01", 10, StringId(11935));
        }
    } else if (d1 == '6') {
        if (len == 16 && n.startsWith(QStringLiteral("6011"))) set("D", "02", 20, StringId(11939));
    } else if (d1 == '8') {
        if (len == 16 && n.startsWith(QStringLiteral("8818"))) {
            // An empty code is found in any typeCodes text, so CheckCardNumber goes on to the
            // check digit with such a number. CardBrandNotAccepted tests for the empty code and
            // does not report it.
            b.matched = true;  // no letters, no code, no name
        }
    }
    return b;
}

}  // namespace

bool IsLuhnValid(const QString& number) {
    if (number.isEmpty()) return false;
    int sum = 0;
    bool doubled = false;
    // Runs from the right so that the last digit is never doubled, whatever the length. For 91,
    // the 1 counts as it is, the 9 doubles to 18 and counts as 9, and the sum of 10 passes.
    for (qsizetype i = number.size(); i-- > 0;) {
        const QChar c = number.at(i);
        if (c < '0' || c > '9') return false;
        int d = c.unicode() - '0';
        if (doubled) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool CheckCardNumber(const QString& number, CardInfo* info) {
    CardInfo scratch;
    CardInfo& card = info ? *info : scratch;
    if (number.size() <= 5 || !AllDigits(number)) return false;
    FormViewServices* view = ActiveFormView();
    const CardTypeTable* table = view ? view->GetBatchFileContext() : nullptr;
    if (!table) return false;

    // Accepted with only the account written; the other fields keep what the caller had in them.
    if (number == "9876543210012341234") {
        card.account = number;
        return true;
    }
    // Both start with 0, for which ClassifyBuiltIn has no rule, so they are caught here.
    // GetCardTypeCode lists the same two.
    if (number == "022009001777787" || number == "0227271714569") {
        const bool commercial = number == "022009001777787";
        card.cardName = ResString(commercial ? 11934 : 11933);
        card.flag2 = '0';
        card.typeLetters = commercial ? QStringLiteral("Vv") : QStringLiteral("V");
        card.account = number;
        return true;
    }

    // Configured ranges: the last match decides, and a match needs no check
    // digit and no configured type code.
    bool rangeMatched = false;
    const QString prefix8 = number.left(8);
    for (const CardTypeRange& r : table->ranges) {
        if (r.typeLetter == '-') continue;
        if (number.size() < r.minLength || number.size() > r.maxLength) continue;
        if (prefix8 < r.lowPrefix || prefix8 > r.highPrefix) continue;
        rangeMatched = true;
        card.cardName = r.name;
        card.flag2 = r.commercialFlag == 1 ? '0' : '1';
        card.typeLetters = r.typeLetters;
        card.account = number;
        // Letters 1 to 5 become the codes 07 to 11: letter 3 gives 7 + 2, padded to 09.
        card.typeCode = QStringLiteral("%1").arg(7 + (r.typeLetter - '1'), 2, 10, QChar('0'));
        card.configuredLetter = r.typeLetter;
    }
    if (rangeMatched) return true;

    const BuiltIn b = ClassifyBuiltIn(number);
    if (!b.matched) return false;
    // The underscores in typeCodes keep a two-digit search from matching across neighbours: 00 is
    // not found in _10_04.
    if (!table->typeCodes.contains(b.code)) return false;
    // Written before the check digit is tested, so a failure there leaves the code in info but no
    // new account.
    card.typeCode = b.code;
    if (!SharedEntryValues().skipCheckDigit && !IsLuhnValid(number)) return false;
    if (b.nameString) card.cardName = ResString(b.nameString);
    card.flag2 = '0';
    if (b.subtype >= 0) card.subtype = b.subtype;
    const QString letter = table->letterByCode.value(card.typeCode).trimmed();
    if (!letter.isEmpty()) card.configuredLetter = letter.at(0).toLatin1();
    // Appends, where a configured range assigns, so typeLetters must be empty on entry.
    card.typeLetters += b.letters;
    card.account = number;
    // The view cannot be null here, because the table came from it. Only a bare letter is
    // extended: V becomes Vv, while Vv stays.
    if (view->CommercialLetters() &&
        (card.typeLetters == "V" || card.typeLetters == "M" || card.typeLetters == "A"))
        card.typeLetters += card.typeLetters.toLower();
    return true;
}

// A number inside a configured range gives false at once, since the merchant takes it. The check
// digit is tested whatever skipCheckDigit says, so a number that fails it is never reported as a
// refused brand.
bool CardBrandNotAccepted(const QString& number) {
    if (number.size() <= 5 || !AllDigits(number)) return false;
    FormViewServices* view = ActiveFormView();
    const CardTypeTable* table = view ? view->GetBatchFileContext() : nullptr;
    if (!table) return false;
    const QString prefix8 = number.left(8);
    for (const CardTypeRange& r : table->ranges)
        if (r.typeLetter != '-' && number.size() >= r.minLength && number.size() <= r.maxLength &&
            prefix8 >= r.lowPrefix && prefix8 <= r.highPrefix)
            return false;
    const BuiltIn b = ClassifyBuiltIn(number);
    return b.matched && !b.code.isEmpty() && !table->typeCodes.contains(b.code) &&
           IsLuhnValid(number);
}

}  // namespace nvx
