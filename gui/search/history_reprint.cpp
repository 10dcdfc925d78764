#include "search/history_reprint.h"

#include <QFile>

#include "app/line_fields.h"
#include "forms/card_check.h"
#include "forms/form_model.h"
#include "search/search_host.h"
#include "search/stored_display.h"

namespace nvx {

namespace {

// The request position of the first tag of a list that the code's
// transaction keeps, or -1.
int TagPosition(const FormInfo& form, const QString& code, const QString& tags, QString* label) {
    for (qsizetype i = 0; i + 3 <= tags.size(); i += 4) {
        const QString tag = tags.mid(i, 3);
        const QString l = form.labelByTag.value(tag);
        if (l.isEmpty()) continue;
        const QString keys = form.codesByLabel.value(l);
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
    const QString request = DecodeStoredAccounts(record.requestLine, answer);
    const QString code = GetQuotedField(request, 0, true);
    if (code.isEmpty()) return false;
    record.transaction = form.transactionByName.value(form.nameByCode.value(code), nullptr);
    QString label;
    const int expiry = TagPosition(form, code, tags.expiry, &label);
    if (expiry >= 0) {
        const QString value = GetQuotedField(request, expiry + 1, false);
        record.fieldValues.insert(label, value.left(4));
        record.fourCharText = value.mid(4).trimmed();
    }
    const int accountAt = TagPosition(form, code, tags.cardNumber, &label);
    QString account;
    if (accountAt >= 0) {
        account = GetQuotedField(request, accountAt + 1, true);
        record.fieldValues.insert(label, account);
    }
    for (const QString* list : {&tags.firstField, &tags.secondField, &tags.amount}) {
        const int at = TagPosition(form, code, *list, &label);
        if (at >= 0) record.fieldValues.insert(label, GetQuotedField(request, at + 1, true));
    }
    if (!account.isEmpty()) {
        CardInfo info;
        CheckCardNumber(account, &info);
        record.card.CopyFrom(info);
        record.cardName = info.cardName;
    }
    const QString response = GetQuotedField(answer, 2, false);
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

bool FillHistoryReceipt(const BatchRecord& record, const FormInfo& form, const SearchCriteria& tags,
                        SearchHost* host, int paymentType, bool training, FoundTransaction& found) {
    found.Reset();
    FoundTransaction* last = host ? host->GetLastTransaction() : nullptr;
    if (!last) return false;
    found.index = paymentType;
    found.state = 1;
    found.value = last->value;
    for (int i = 0; i < 5; ++i) found.texts[i] = last->texts[i];
    found.fieldTexts[2] = record.answerField0;
    found.fieldTexts[3] = record.answerField5;
    found.fieldTexts[4] = record.answerField1;
    found.fieldTexts[14] = record.approvalCode;
    found.fieldTexts[15] = record.message;
    found.fieldTexts[16] = record.addressCheckText;
    found.fieldTexts[5] = record.cardName;
    found.flag1 = 1;
    found.training = training ? 1 : 0;
    found.text2 = record.transaction ? record.transaction->name.toUpper() : QString();
    const QString swipe = record.fourCharText;
    found.flag2 = swipe.isEmpty() ? 0 : 1;
    if (!swipe.isEmpty() && !swipe.startsWith(';'))
        found.fieldTexts[6] = SwipeCardholderName(swipe).toUpper();
    const struct {
        const QString* list;
        int value;
        int label;
    } parts[] = {{&tags.firstField, 8, 12}, {&tags.secondField, 9, 13}, {&tags.cardNumber, 0, -1},
                 {&tags.expiry, 1, -1},     {&tags.amount, 7, -1}};
    for (const auto& p : parts) {
        for (qsizetype i = 0; i + 3 <= p.list->size(); i += 4) {
            const QString label = form.labelByTag.value(p.list->mid(i, 3));
            if (label.isEmpty()) continue;
            found.fieldTexts[p.value] = record.fieldValues.value(label);
            if (p.label >= 0) found.fieldTexts[p.label] = label;
            break;
        }
    }
    return true;
}

}  // namespace nvx
