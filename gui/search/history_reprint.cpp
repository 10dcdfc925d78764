/*
 * Turns a settled transaction's place in a month file into a filled receipt record.
 * LoadHistoryRecord reads the request and answer lines, finds the wanted values through
 * TagPosition and stores them in the record under the form's labels. FillHistoryReceipt takes the
 * host's last transaction for the header and passes the record to FillReprintReceipt, which looks
 * the values up again by label and masks the account and expiry. The record therefore has to be
 * loaded with the same form and criteria that later fill the receipt.
 */
#include "search/history_reprint.h"

#include <QFile>

#include "app/line_fields.h"
#include "forms/card_check.h"
#include "forms/card_swipe.h"
#include "forms/form_model.h"
#include "search/search_host.h"
#include "search/stored_display.h"

namespace nvx {

namespace {

// The request position of the first tag of a list that the code's
// transaction keeps, or -1.
int TagPosition(const FormInfo& form, const QString& code, const QString& tags, QString* label) {
    // The list holds three-character tags with one separator between them, hence the step of four.
    // A tag without a label, or one this code does not keep, passes the turn to the next tag.
    for (qsizetype i = 0; i + 3 <= tags.size(); i += 4) {
        const QString tag = tags.mid(i, 3);
        const QString l = form.labelByTag.value(tag);
        if (l.isEmpty()) continue;
        const QString keys = form.codesByLabel.value(l);
        // An entry is "_", the code, the tag and a two-digit position: for code "10" and tag
        // "ACT", "_10ACT04" gives 4. A position of 99 or more counts as not kept.
        const QString key = '_' + code + tag;
        const qsizetype at = keys.indexOf(key);
        if (at < 0) continue;
        bool ok = false;
        const int position = keys.mid(at + key.size(), 2).toInt(&ok);
        if (!ok || position >= 99) continue;
        if (label) *label = l;
        return position;
    }
    return -1;
}

}  // namespace

bool LoadHistoryRecord(const QString& path, qint64 position, const FormInfo& form, const SearchCriteria& tags,
                       SearchHost* host, BatchRecord& record) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(position)) return false;
    // Trimming also removes the line ending, so a blank line or the end of the file gives an empty
    // text and the load fails below.
    auto readLine = [&file]() { return QString::fromLatin1(file.readLine()).trimmed(); };
    record.requestLine = readLine();
    const QString answer = readLine();
    file.close();
    if (record.requestLine.isEmpty() || answer.isEmpty()) return false;
    record.file = path;
    record.position = int(position);
    record.answerField0 = GetQuotedField(answer, 0, false);
    record.answerField1 = GetQuotedField(answer, 1, false);
    record.answerField5 = GetQuotedField(answer, 5, true);
    record.answerStatus = GetQuotedField(answer, 3, true);
    // The answer line is needed to turn the accounts back, so both lines are read first. Values
    // are taken from this decoded request, while record.requestLine stays as stored.
    const QString request = DecodeStoredAccounts(record.requestLine, answer);
    const QString code = GetQuotedField(request, 0, true);
    if (code.isEmpty()) return false;
    record.transaction = form.transactionByName.value(form.nameByCode.value(code), nullptr);
    QString label;
    // A form that asks the account or the expiry first lists them among the
    // first and second criteria, not under their own: their tags are
    // looked for all the same.
    const QString expiryTags = tags.expiry.isEmpty() ? QStringLiteral("EXP") : tags.expiry;
    const QString accountTags = tags.cardNumber.isEmpty() ? QStringLiteral("ACT") : tags.cardNumber;
    QString expiryLabel, accountLabel;
    // The expiry and account positions are found before the other criteria, because the loop below
    // compares against them to avoid storing either value twice.
    const int expiry = TagPosition(form, code, expiryTags, &expiryLabel);
    if (expiry >= 0) {
        // Field 0 is the code, so position p is read from field p + 1. The first four characters
        // are the expiry and the rest is swipe data: "1226;..." gives "1226" and ";...".
        const QString value = GetQuotedField(request, expiry + 1, false);
        record.fieldValues.insert(expiryLabel, value.left(4));
        record.fourCharText = value.mid(4).trimmed();
    }
    const int accountAt = TagPosition(form, code, accountTags, &accountLabel);
    QString account;
    if (accountAt >= 0) {
        account = GetQuotedField(request, accountAt + 1, true);
        record.fieldValues.insert(accountLabel, account);
    }
    // TagPosition sets label only when it finds a position, so label is current whenever at is not
    // negative.
    for (const QString* list : {&tags.firstField, &tags.secondField, &tags.amount}) {
        const int at = TagPosition(form, code, *list, &label);
        // The expiry keeps its four digits; the swipe behind them is apart.
        if (at >= 0 && at != expiry && at != accountAt)
            record.fieldValues.insert(label, GetQuotedField(request, at + 1, true));
    }
    if (!account.isEmpty()) {
        CardInfo info;
        CheckCardNumber(account, &info);
        record.card.CopyFrom(info);
        record.cardName = info.cardName;
    }
    const QString response = GetQuotedField(answer, 2, false);
    // The stored reply is an extra: without a host, an account or answer field 2, or when the
    // engine does not answer with "Y", the record is still loaded and the result stays true.
    if (host && !account.isEmpty() && !response.isEmpty()) {
        QString reply;
        const QString query = QStringLiteral("\"UI\",\"23\",\"%1\",\"%2\",\"%3\"").arg(account, response, code);
        if (host->SendRequest(query, reply) && reply.trimmed().startsWith('Y')) {
            record.storedReply = reply.mid(2);
            SplitStoredReply(record, host->ShowsAddressCheck(), false);
        }
    }
    return true;
}

void FillReprintReceipt(const BatchRecord& record, const FormInfo* form, const SearchCriteria& tags,
                        const FoundTransaction& last, int paymentType, bool training, const QString& transactionName,
                        FoundTransaction& found) {
    // The reset comes before anything is read from last, so found and last must be different
    // objects or the header would be lost.
    found.Reset();
    found.index = paymentType;
    found.state = 1;
    found.value = last.value;
    for (int i = 0; i < 5; ++i) found.texts[i] = last.texts[i];
    found.fieldTexts[2] = record.answerField0;
    found.fieldTexts[3] = record.answerField5;
    found.fieldTexts[4] = record.answerField1;
    found.fieldTexts[14] = record.approvalCode;
    found.fieldTexts[15] = record.message;
    found.fieldTexts[16] = record.addressCheckText;
    found.fieldTexts[5] = record.cardName;
    found.flag1 = 1;
    found.training = training ? 1 : 0;
    // The record as the file holds it now: a sale voided since it was
    // approved is printed as voided.
    found.voided = record.answerStatus.startsWith('V') ? 1 : 0;
    found.text2 = transactionName.toUpper();
    // LoadHistoryRecord put here whatever followed the expiry's four digits; an empty text means
    // no swipe, and flag2 stays 0.
    const QString swipe = record.fourCharText;
    found.flag2 = swipe.isEmpty() ? 0 : 1;
    // Track 2 (";") carries no name.
    if (!swipe.isEmpty() && !swipe.startsWith(';')) found.fieldTexts[6] = SwipeCardholderName(swipe).toUpper();
    // Without a form no tag can be turned into a label, so the criteria, account and expiry slots
    // are not filled from the record.
    if (!form) return;
    // Each row names a tag list, the slot for its value and the slot for its label; -1 means that
    // no label is written.
    const struct {
        const QString* list;
        int value;
        int label;
    } parts[] = {{&tags.firstField, 8, 12}, {&tags.secondField, 9, 13}, {&tags.cardNumber, 0, -1},
                 {&tags.expiry, 1, -1},     {&tags.amount, 7, -1}};
    for (const auto& p : parts) {
        // The first tag that has a label ends the walk, so one list fills at most one value slot.
        for (qsizetype i = 0; i + 3 <= p.list->size(); i += 4) {
            const QString tag = p.list->mid(i, 3);
            const QString label = form->labelByTag.value(tag);
            if (label.isEmpty()) continue;
            // The card number and expiry have lines of their own, masked;
            // a form that asks them first never prints them as a free field.
            if (p.label >= 0 && (tag == QLatin1String("ACT") || tag == QLatin1String("EXP") ||
                                 tag == QLatin1String("exp")))
                break;
            // A label the record has no value for gives an empty text here, while the label itself
            // is still written for the two free lines.
            found.fieldTexts[p.value] = record.fieldValues.value(label);
            if (p.label >= 0) found.fieldTexts[p.label] = label;
            break;
        }
    }
    // The account and expiry go with the receipt whichever criterion holds
    // them; the receipt keeps only the account's last four digits and the
    // expiry's length.
    if (found.fieldTexts[0].isEmpty())
        found.fieldTexts[0] = record.fieldValues.value(form->labelByTag.value(QStringLiteral("ACT")));
    // Masking comes after the fallback above, so an account from either source is covered.
    // "1234567890123456" becomes twelve stars and "3456"; qMax keeps the count of stars from going
    // negative for a short text.
    const QString account = found.fieldTexts[0].trimmed();
    found.fieldTexts[0] = QString(qMax<qsizetype>(0, account.size() - 4), '*') + account.right(4);
    if (found.fieldTexts[1].isEmpty())
        found.fieldTexts[1] = record.fieldValues.value(form->labelByTag.value(QStringLiteral("EXP")));
    // A four-digit expiry such as "1226" becomes "****", and an empty one stays empty.
    found.fieldTexts[1] = QString(found.fieldTexts[1].trimmed().size(), '*');
}

bool FillHistoryReceipt(const BatchRecord& record, const FormInfo& form, const SearchCriteria& tags,
                        SearchHost* host, int paymentType, bool training, FoundTransaction& found) {
    // Resetting first is what leaves found empty when false is returned. It must not be the object
    // that GetLastTransaction returns, since that one is read afterwards.
    found.Reset();
    FoundTransaction* last = host ? host->GetLastTransaction() : nullptr;
    if (!last) return false;
    // A record whose code matched no transaction of the form has a null pointer here and gets an
    // empty transaction name.
    FillReprintReceipt(record, &form, tags, *last, paymentType, training,
                       record.transaction ? record.transaction->name : QString(), found);
    return true;
}

}  // namespace nvx
