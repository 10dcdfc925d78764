/*
 * Turns card subtypes, account numbers and approval answers into the texts that are shown and
 * recorded. The reply decoder works from the left on one string: it takes the approval code, then
 * an address letter, then the card-verification result, and adds a line for each piece it finds.
 * Each step removes its piece before the next one looks, so their order matters, and what remains
 * at the end is the host text.
 */
#include "forms/sale_texts.h"

#include "app/resources.h"

namespace nvx {

QString CardSubtypeName(int subtype) {
    switch (subtype) {
        case 0: return QStringLiteral("Visa Card");
        case 1: return QStringLiteral("Visa Purchase Card");
        case 2: return QStringLiteral("Visa Business Card");
        case 3: return QStringLiteral("Visa Corporate Card");
        case 4: return QStringLiteral("Visa Fleet Card");
        case 10: return QStringLiteral("MasterCard");
        case 11: return QStringLiteral("MC Purchase Card");
        case 12: return QStringLiteral("MC Business Card");
        case 13: return QStringLiteral("MC Corporate Card");
        case 14: return QStringLiteral("MC Fleet Card");
        case 15: return QStringLiteral("MC World Card");
        case 20: return QStringLiteral("Discover/Novus Card");
        case 30: return QStringLiteral("Amex Card");
        case 31: return QStringLiteral("Amex Purchase Card");
        case 40: return QStringLiteral("JCB Card");
        case 50: return QStringLiteral("Diners/Carte Blanche Card");
    }
    // Numbers in the gaps between the brands, such as 5 to 9, end here and still get a printable
    // name.
    return QStringLiteral("Card");
}

QString MaskAccountForRecord(const QString& account, bool xxxxOption) {
    const QString a = account.trimmed();
    const QString last = a.right(4);
    if (xxxxOption) return QStringLiteral("XXXX") + last;
    // A 16-digit account gets 16 - 4 = 12 asterisks, so the masked text keeps the length of the
    // number, which the fixed XXXX form does not. An account of four characters or fewer has none
    // to mask.
    return QString(std::max<qsizetype>(0, a.size() - last.size()), '*') + last;
}

namespace {
int AddressString(QChar letter, bool processorV) {
    // The match is by capital letter; 0 tells the caller that the character is no address result
    // and must stay in the text.
    switch (letter.toLatin1()) {
        case 'A': return 11870;
        case 'C': return 11882;
        case 'E': return 11871;
        case 'G': return 11880;
        case 'N': return 11872;
        case 'P': return 11884;
        case 'R': return 11873;
        case 'S': return 11879;
        case 'U': return 11874;
        case 'W': return 11875;
        case 'X': return 11876;
        case 'Y': return 11877;
        case 'Z': return 11878;
        case 'B': return processorV ? 11881 : 0;
        case 'D': return processorV ? 11883 : 0;
    }
    return 0;
}
}  // namespace

DecodedReply DecodeReply(const QString& reply, bool stored, const QString* cardName,
                         bool addressCheck, bool processorV) {
    DecodedReply out;
    const QString r = reply.trimmed();
    // Position 0 is the flag letter and is skipped. With the address check on, "A012345 Y CVVM OK"
    // gives the code 012345 and the rest "Y CVVM OK"; the Y and then CVVM are taken off, and OK is
    // left as the host text.
    out.approvalCode = r.mid(1, 6);
    out.lines.append(ResString(stored ? 11263 : 11258) + out.approvalCode);
    QString rest = r.mid(7);
    while (rest.startsWith(' ')) rest.remove(0, 1);
    if (rest.isEmpty()) return out;
    // A rest of 20 characters or more is shown whole as a message: no address letter or CVV result
    // is looked for in it, and replyText stays empty.
    if (rest.size() >= 20) {
        out.lines.append(rest);
        return out;
    }
    // With the check off, or for a letter without a string, nothing is removed and the letter goes
    // on into the host text.
    if (rest.at(0).isLetter() && addressCheck) {
        if (const int id = AddressString(rest.at(0), processorV)) {
            out.addressText = ResString(id);
            out.lines.append(ResString(11858) + out.addressText);
            rest.remove(0, 1);
            while (rest.startsWith(' ')) rest.remove(0, 1);
        }
    }
    if (!rest.isEmpty()) {
        const int c = rest.indexOf(QLatin1String("CVV"));
        if (c >= 0) {
            QString word = QStringLiteral("CVV2/CVC2");
            // A card name with neither VI nor MC in it leaves the word empty, so the line consists
            // of the ending alone.
            if (cardName)
                word = cardName->contains("VI")   ? QStringLiteral("CVV2")
                       : cardName->contains("MC") ? QStringLiteral("CVC2")
                                                  : QString();
            // When the text stops right after CVV the result is a null character, which falls to
            // the default ending.
            const QChar result = c + 3 < rest.size() ? rest.at(c + 3) : QChar();
            QString ending;
            switch (result.toLatin1()) {
                case 'M': ending = QStringLiteral(" Match"); break;
                case 'N': ending = QStringLiteral(" No Match"); break;
                case 'P': ending = QStringLiteral(" Not Processed"); break;
                case 'S':
                    ending = QStringLiteral(
                        " should be on the card, but merchant indicated that it was not.");
                    break;
                case 'U': ending = QStringLiteral(":Unknown/Issuer does not participate"); break;
                default: ending = QStringLiteral(":Server did not respond"); break;
            }
            out.cvvText = word + ending;
            out.lines.append(out.cvvText);
            // The blank before the result, its three letters and the result
            // letter leave the rest.
            const int from = c > 0 ? c - 1 : c;
            // In "X CVVM OK" CVV starts at 2, so positions 1 to 5 are cut and "X OK" remains. The
            // minimum keeps the cut inside a text that ends without a result letter.
            const int to = std::min<int>(rest.size(), c + 4);
            rest.remove(from, to - from);
            rest = rest.trimmed();
        }
    }
    if (!rest.isEmpty()) {
        out.lines.append(ResString(11262) + rest);
        out.replyText = rest;
    }
    return out;
}

}  // namespace nvx
