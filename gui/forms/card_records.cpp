/*
 * Empties, fills and copies the card and transaction records, and reads card numbers and stored
 * replies. SetFromAnswer cuts a fixed-column answer into a range, which CheckCardNumber later
 * compares with a number's first eight digits. GetCardTypeCode derives letters alone, without the
 * table or the check digit. SplitStoredReply works inside one BatchRecord, whose storedReply must
 * be set before the call.
 */
#include "forms/card_records.h"

#include "app/resources.h"

namespace nvx {

// The '-' in typeLetter makes both card checks skip the range, so its empty bounds and zero
// lengths are never compared.
void CardTypeRange::Reset() {
    typeLetter = '-';
    name.clear();
    secondText.clear();
    lowPrefix.clear();
    highPrefix.clear();
    minLength = 0;
    maxLength = 0;
    flagLetter = '-';
    commercialFlag = 3;
    typeLetters.clear();
    thirdText.clear();
    fourthText.clear();
}

// Leaves typeLetter and name alone, so the caller has to set typeLetter before the range takes
// part in card checks.
bool CardTypeRange::SetFromAnswer(const QString& answer) {
    const QString a = answer.trimmed();
    if (!a.startsWith('Y')) return false;
    // Columns count from the Y at index 0. Y60000000609999991616AYX gives the bounds 60000000 and
    // 60999999, both lengths 16, flagLetter A, commercialFlag 1 and the letters X.
    lowPrefix = a.mid(1, 8);
    highPrefix = a.mid(9, 8);
    // Text that is not a number gives 0, and a maximum length of 0 lets no card number match.
    minLength = a.mid(17, 2).trimmed().toInt();
    maxLength = a.mid(19, 2).trimmed().toInt();
    flagLetter = a.size() > 21 ? a.at(21).toLatin1() : '-';
    commercialFlag = a.size() > 22 && a.at(22) == 'Y' ? 1 : 0;
    typeLetters = a.mid(23);
    return true;
}

CardTypeTable::CardTypeTable() {
    for (CardTypeRange& r : ranges) r.Reset();
    letterByCode.clear();
}

void CardInfo::Reset() {
    account.clear();
    cardName.clear();
    thirdText.clear();
    typeCode.clear();
    flag1 = flag2 = flag3 = '-';
    typeLetters.clear();
    configuredLetter = '-';
}

// The reset runs first, so o must not be this same record, or its data would be gone before the
// copy. Afterwards configuredLetter is '-', and subtype keeps the value this record already had.
void CardInfo::CopyFrom(const CardInfo& o) {
    Reset();
    account = o.account;
    cardName = o.cardName;
    thirdText = o.thirdText;
    typeCode = o.typeCode;
    flag1 = o.flag1;
    flag2 = o.flag2;
    flag3 = o.flag3;
    typeLetters = o.typeLetters;
}

// The transaction pointer is only dropped; the object it points to is not deleted here.
void BatchRecord::Reset() {
    requestLine.clear();
    storedLines.clear();
    file.clear();
    position = 0;
    firstText.clear();
    secondText.clear();
    transaction = nullptr;
    cardName.clear();
    fourCharText.clear();
    fieldValues.clear();
    answerField0.clear();
    answerField5.clear();
    answerField1.clear();
    answerStatus.clear();
    storedReply.clear();
    approvalCode.clear();
    message.clear();
    addressCheckText.clear();
    lineItems.clear();
    card.Reset();
}

// The marks training and voided return to 0, so that a reused record does not carry them onto
// another receipt. The members texts, text1, state and value are outside this reset.
void FoundTransaction::Reset() {
    index = -1;
    for (QString& t : fieldTexts) t.clear();
    text2.clear();
    flag1 = 0;
    flag2 = 0;
    training = 0;
    voided = 0;
}

void ResultRow::Reset() {
    for (QString& t : texts) t.clear();
    columns.clear();
    lastText.clear();
}

namespace {

struct PrefixRange {
    const char* low;
    const char* high;
};

bool InRanges(const QString& prefix, std::initializer_list<PrefixRange> ranges) {
    for (const PrefixRange& r : ranges)
        if (prefix >= QLatin1String(r.low) && prefix <= QLatin1String(r.high)) return true;
    return false;
}

}  // namespace

// The first digit picks the branch, then length and prefix decide. The ranges equal those of
// ClassifyBuiltIn, and a change to only one of the two would give a number different letters in
// the two places. Numbers starting with 8818 get no letters here, although CheckCardNumber has a
// rule for them.
QString GetCardTypeCode(const QString& account, bool commercialLetters) {
    if (account.isEmpty()) return QString();
    const qsizetype n = account.size();
    const QChar d1 = account.at(0);
    const QChar d2 = n > 1 ? account.at(1) : QChar();
    const QString prefix = account.left(6);
    QString result;
    if (d1 == '1') {
        if (n == 15 && account.startsWith(QStringLiteral("1800"))) result = QStringLiteral("J");
    } else if (d1 == '2') {
        if (n == 15 && account.startsWith(QStringLiteral("2131"))) result = QStringLiteral("J");
    } else if (d1 == '3') {
        if (n == 16)
            result = QStringLiteral("J");
        else if (n == 15 && (d2 == '4' || d2 == '7'))
            result = prefix.mid(3, 2) == "73" ? "Aa" : "A";
        else if (n == 14 && (d2 == '6' || d2 == '8' || d2 == '0'))
            result = QStringLiteral("B");
    } else if (d1 == '4') {
        if (n == 16 || n == 13) {
            const bool commercial = prefix == "415928" || prefix == "427533" ||
                                    prefix == "443085" || prefix == "442085" ||
                                    InRanges(prefix, {{"405501", "405504"},
                                                      {"424604", "424605"},
                                                      {"428800", "428899"},
                                                      {"448400", "448459"},
                                                      {"471500", "471699"},
                                                      {"405550", "405554"},
                                                      {"480400", "480499"},
                                                      {"485900", "485999"},
                                                      {"486500", "486599"},
                                                      {"486600", "486699"},
                                                      {"448600", "448699"},
                                                      {"448460", "448611"},
                                                      {"448613", "448699"},
                                                      {"480700", "480799"},
                                                      {"480800", "480849"}});
            result = commercial ? QStringLiteral("Vv") : QStringLiteral("V");
        }
    } else if (d1 == '5') {
        if (n == 16)
            result = InRanges(prefix, {{"540500", "540599"},
                                       {"555000", "556999"},
                                       {"547206", "548018"},
                                       {"552500", "553599"},
                                       {"558000", "558999"}})
                         ? QStringLiteral("Mm")
                         : QStringLiteral("M");
    } else if (d1 == '6') {
        if (n == 16 && account.startsWith(QStringLiteral("6011"))) result = QStringLiteral("D");
    } else if (account == "022009001777787") {
        // Reached because both fixed numbers start with 0, which no branch above handles.
        result = QStringLiteral("Vv");
    } else if (account == "0227271714569") {
        result = QStringLiteral("V");
    }
    if (commercialLetters && (result == "V" || result == "M" || result == "A"))
        result += result.toLower();
    return result;
}

// With addressCheck on, A123456YAPPROVED gives the code 123456, the address-check text for Y and
// the message APPROVED; with it off, the message is YAPPROVED. The three results are cleared
// first, so an early return leaves nothing from an earlier reply.
void SplitStoredReply(BatchRecord& record, bool addressCheck, bool processorV) {
    record.approvalCode.clear();
    record.message.clear();
    record.addressCheckText.clear();
    QString s = record.storedReply.trimmed();
    record.approvalCode = s.mid(1, 6);
    s = s.mid(7);
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    // A remainder of 20 characters or more is not taken as a message, and then only approvalCode
    // is filled.
    if (s.isEmpty() || s.size() >= 20) return;
    if (s.front().isLetter() && addressCheck) {
        static const struct {
            char letter;
            int id;
        } kLetters[] = {{'A', StringId(11870)}, {'E', StringId(11871)}, {'N', StringId(11872)},
                        {'R', StringId(11873)}, {'U', StringId(11874)}, {'W', StringId(11875)},
                        {'Z', StringId(11878)}, {'S', StringId(11879)}, {'G', StringId(11880)},
                        {'C', StringId(11882)}, {'P', StringId(11884)}, {'X', StringId(11876)},
                        {'Y', StringId(11877)}};
        int id = 0;
        for (const auto& l : kLetters)
            if (s.front() == QLatin1Char(l.letter)) id = l.id;
        // B and D count as address-check letters only with processorV; otherwise they stay at the
        // front of the message.
        if (id == 0 && processorV) {
            if (s.front() == 'B')
                id = StringId(11881);
            else if (s.front() == 'D')
                id = StringId(11883);
        }
        // The letter is cut off only when a text was found for it, so an unknown letter remains
        // part of the message.
        if (id != 0) {
            record.addressCheckText = ResString(id);
            s = s.mid(1);
            while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
        }
    }
    if (!s.isEmpty()) record.message = s;
}

}  // namespace nvx
