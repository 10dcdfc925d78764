// Small rules of a sale that the entry page, the response panel and the
// receipt share: the card name shown for a card subtype, the account as the
// last-transaction record keeps it, and the reply decoding of an approval.
#pragma once
#include <QString>
#include <QStringList>

namespace nvx {

// The message shown when a field holds a double quote: the request line
// quotes every value and has no escape for one.
constexpr int kStrNoQuoteInField = 11265;
// The notice of a sound card of a brand the merchant does not accept.
constexpr int kStrCardNotAccepted = 11266;
// The swiped card's last four digits typed do not match its number.
constexpr int kStrLastFourMismatch = 11267;
// The message shown when a Visa card's tax lies outside its range of the
// sale amount.
constexpr int kStrTaxOutOfRange = 15166;

// The card's name by its subtype number ("Visa Card", "MC Fleet Card" ...).
QString CardSubtypeName(int subtype);

// The account as the receipt may show it: never more than its last four
// digits. Masked with '*' for each other digit, or, with the "XXXX" option,
// "XXXX" followed by the last four.
QString MaskAccountForRecord(const QString& account, bool xxxxOption);

// The decoded lines of an approval answer (flag letter, six-character
// approval code, then optional address letter, card-verification result and
// host text), and what the last-transaction record keeps of it.
struct DecodedReply {
    QStringList lines;
    QString approvalCode;
    QString replyText;
    QString addressText;
    QString cvvText;
};
// cardName: the record's card name (its "VI" or "MC" picks the word), null
// when there is no record; addressCheck: the address-verification setting;
// processorV: the view's credit processor is 'v'.
DecodedReply DecodeReply(const QString& reply, bool stored, const QString* cardName,
                         bool addressCheck, bool processorV);

}  // namespace nvx
