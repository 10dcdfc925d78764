// The installment schedule file: its name, its lines and the schedule list.
#include "addons/installment_file.h"

#include <QDate>
#include <QTreeWidget>

#include "app/engine_text.h"
#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "crypt/hex_crypt.h"

namespace nvx {

namespace {

// The file columns that hold card data, scrambled in the file.
bool Scrambled(int fileColumn) { return fileColumn == 2 || fileColumn == 3 || fileColumn == 14; }

// The column of a swiped card's track text. The schedule outlives the
// swipe by months: tracks are never written, and tracks found in an older
// file are dropped on reading, so the next store leaves them out.
constexpr int kSwipeColumn = 14;

constexpr int kFrequencyColumn = 9;
constexpr int kLastPaymentColumn = 11;
constexpr int kMinimumFileBytes = 21;

QString EveryNonDigitDashed(QString text) {
    for (QChar& c : text)
        if (!c.isDigit()) c = '-';
    return text;
}

QString Dated(int year, int month, int day, int dateFormat) {
    const QString y = QStringLiteral("%1").arg(year, 4, 10, QChar('0'));
    const QString m = QStringLiteral("%1").arg(month, 2, 10, QChar('0'));
    const QString d = QStringLiteral("%1").arg(day, 2, 10, QChar('0'));
    if (dateFormat == 1) return d + "-" + m + "-" + y;
    if (dateFormat == 2) return y + "-" + m + "-" + d;
    return m + "-" + d + "-" + y;
}

// A ten-character date of the list, in its date format, as the file's
// month-day-year. The numbers are moved as they stand: a text that is no
// real date keeps its digits rather than losing the row's history.
QString LastPaymentToFile(const QString& text, int dateFormat) {
    if (text.size() != 10) return EveryNonDigitDashed(text);
    int year, month, day;
    if (dateFormat == 1) {
        day = text.mid(0, 2).toInt(), month = text.mid(3, 2).toInt(), year = text.mid(6, 4).toInt();
    } else if (dateFormat == 2) {
        year = text.mid(0, 4).toInt(), month = text.mid(5, 2).toInt(), day = text.mid(8, 2).toInt();
    } else {
        month = text.mid(0, 2).toInt(), day = text.mid(3, 2).toInt(), year = text.mid(6, 4).toInt();
    }
    return Dated(year, month, day, 0);
}

QString LastPaymentFromFile(const QString& text, int dateFormat) {
    if (text.size() != 10) return EveryNonDigitDashed(text);
    return Dated(text.mid(6, 4).toInt(), text.mid(0, 2).toInt(), text.mid(3, 2).toInt(),
                 dateFormat);
}

QString Frequency(const QString& text) {
    const QString t = text.trimmed();
    return t == QLatin1String("B") ? QStringLiteral("S") : t;
}

const CHexCrypt& Scrambler() {
    static const CHexCrypt crypt(4);
    return crypt;
}

}  // namespace

int InstallmentListColumn(int fileColumn) {
    if (fileColumn == 5) return 6;
    if (fileColumn == 6) return 5;
    return fileColumn;
}

QString InstallmentFileName(bool training, bool multiMerchant, const QString& merchant) {
    return InstallmentScheduleName(training, multiMerchant, merchant);
}

QByteArray SaveInstallmentRows(const QList<QStringList>& rows, int dateFormat) {
    QByteArray out;
    for (const QStringList& row : rows) {
        QStringList values;
        for (int c = 0; c < kInstallmentColumns; ++c) {
            QString v = row.value(InstallmentListColumn(c));
            if (c == kSwipeColumn) v.clear();
            if (Scrambled(c) && !v.isEmpty())
                v = FromEngineText(Scrambler().Encode(true, ToEngineText(v)));
            else if (c == kFrequencyColumn)
                v = Frequency(v);
            else if (c == kLastPaymentColumn)
                v = LastPaymentToFile(v, dateFormat);
            // The file has no escape for a quote: one inside a value would
            // shift every later column of the row.
            v.remove('"');
            values.append('"' + v + '"');
        }
        out += ToEngineBytes(values.join(',')) + "\r\n";
    }
    return out;
}

QList<QStringList> LoadInstallmentRows(const QByteArray& data, int dateFormat) {
    QList<QStringList> rows;
    if (data.size() < kMinimumFileBytes) return rows;
    for (QByteArray raw : data.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        if (raw.trimmed().isEmpty()) continue;
        const QString line = FromEngineText(raw);
        QStringList row;
        for (int c = 0; c < kInstallmentColumns; ++c) row.append(QString());
        for (int c = 0; c < kInstallmentColumns; ++c) {
            QString v = c == kSwipeColumn ? QString() : GetQuotedField(line, c, true);
            if (Scrambled(c) && Scrambler().IsEncoded(ToEngineText(v)))
                v = FromEngineText(Scrambler().Decode(true, ToEngineText(v)));
            else if (c == kFrequencyColumn)
                v = Frequency(v);
            else if (c == kLastPaymentColumn)
                v = LastPaymentFromFile(v, dateFormat);
            row[InstallmentListColumn(c)] = v;
        }
        rows.append(row);
    }
    return rows;
}

QString ScheduleCell(const QTreeWidgetItem* item, int column) {
    if (!item) return QString();
    const QVariant kept = item->data(column, Qt::UserRole);
    return kept.isValid() ? kept.toString() : item->text(column);
}

QList<QStringList> ReadScheduleList(const QTreeWidget* list) {
    QList<QStringList> rows;
    if (!list) return rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        QStringList row;
        for (int c = 0; c < kInstallmentColumns; ++c) row.append(ScheduleCell(item, c));
        rows.append(row);
    }
    return rows;
}

QString ShownScheduleAccount(const QString& account) {
    const QString number = account.trimmed();
    return QString(qMax<qsizetype>(0, number.size() - 4), '*') + number.right(4);
}

namespace {

// Where a row keeps its plan's identity.
constexpr int kPlanIdRole = Qt::UserRole + 1;

qint64 NewPlanId() {
    static qint64 last = 0;
    return ++last;
}

}  // namespace

qint64 ScheduleRowId(const QTreeWidget* list, int index) {
    if (!list || index < 0 || index >= list->topLevelItemCount()) return 0;
    return list->topLevelItem(index)->data(0, kPlanIdRole).toLongLong();
}

int ScheduleRowOfId(const QTreeWidget* list, qint64 id) {
    for (int i = 0; id != 0 && list && i < list->topLevelItemCount(); ++i)
        if (ScheduleRowId(list, i) == id) return i;
    return -1;
}

void SetScheduleRow(QTreeWidget* list, int index, const QStringList& row) {
    if (!list || index < 0 || index > list->topLevelItemCount()) return;
    if (list->columnCount() < kInstallmentColumns) list->setColumnCount(kInstallmentColumns);
    auto* item = new QTreeWidgetItem;
    const qint64 id = index < list->topLevelItemCount() ? ScheduleRowId(list, index) : 0;
    item->setData(0, kPlanIdRole, id != 0 ? id : NewPlanId());
    for (int c = 0; c < kInstallmentColumns; ++c) item->setText(c, row.value(c));
    // On screen the account keeps its last four digits; the row keeps it whole.
    const QString account = row.value(kScheduleAccountColumn);
    item->setData(kScheduleAccountColumn, Qt::UserRole, account);
    item->setText(kScheduleAccountColumn, ShownScheduleAccount(account));
    if (index < list->topLevelItemCount()) delete list->takeTopLevelItem(index);
    list->insertTopLevelItem(index, item);
}

void FillScheduleList(QTreeWidget* list, const QList<QStringList>& rows) {
    if (!list) return;
    list->clear();
    for (const QStringList& row : rows) SetScheduleRow(list, list->topLevelItemCount(), row);
}

bool WriteFileReplacing(const QString& path, const QByteArray& data) {
    return ReplaceFileWhole(path, data, kOwnerOnlyMode);
}

}  // namespace nvx
