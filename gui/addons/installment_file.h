// The installment schedule: rows of 21 texts, kept while the program runs
// in the view's schedule list (list order) and between runs in the schedule
// file (file order). The two orders differ only in the address and the ZIP
// code, which change places. In the file the account, the expiry and the
// swipe text are scrambled, and the date of the last payment is always
// month-day-year, whatever the date format the clerk works in.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace nvx {

constexpr int kInstallmentColumns = 21;

// The list column of a file column, and the other way round (the same
// exchange both ways).
int InstallmentListColumn(int fileColumn);

// The schedule file's name: "norvalex.ins", "nxtraing.ins" in training, and
// with several merchants the first four characters, the merchant number and
// ".ins".
QString InstallmentFileName(bool training, bool multiMerchant, const QString& merchant);

// The file's bytes for rows in list order; dateFormat is the one the list's
// last-payment dates are written in (0 month-day-year, 1 day-month-year, 2
// year-month-day).
QByteArray SaveInstallmentRows(const QList<QStringList>& rows, int dateFormat);
// Rows in list order from the file's bytes; the last-payment dates are
// shown in dateFormat. A file of 20 bytes or fewer holds no rows. Lines end
// with CR LF or LF and may be of any length.
QList<QStringList> LoadInstallmentRows(const QByteArray& data, int dateFormat);

// The list column that holds the account: it shows only its last four
// digits, the whole number kept behind the text for the file and the
// charges.
constexpr int kScheduleAccountColumn = 2;
// An account as the schedule shows it: "*" but for its last four digits.
QString ShownScheduleAccount(const QString& account);
// A cell of the schedule list as the row holds it (the whole account).
QString ScheduleCell(const QTreeWidgetItem* item, int column);

// Rows of the schedule list, in list order, and the list filled from rows.
QList<QStringList> ReadScheduleList(const QTreeWidget* list);
void FillScheduleList(QTreeWidget* list, const QList<QStringList>& rows);
// Puts one row (list order) at a row of the list, in place. A plan keeps
// its identity (ScheduleRowId) when its row is put in place; a row added
// gets one no other row of the program's life has had.
void SetScheduleRow(QTreeWidget* list, int index, const QStringList& row);
// The identity of the plan at a row of the list (0 for none), and the row
// of a plan by its identity (-1 when the list no longer holds it). Unlike
// the row's place or its values, it does not change while the plan is in
// the list: a run that charged a plan writes the payment into that plan.
qint64 ScheduleRowId(const QTreeWidget* list, int index);
int ScheduleRowOfId(const QTreeWidget* list, qint64 id);

// Writes the whole file beside the old one (a unique new name) and renames
// it over, so a failure at any point leaves the old schedule as it was; a
// link under the name is refused, never written through. Readable and
// writable by the owner only: it holds card numbers.
bool WriteFileReplacing(const QString& path, const QByteArray& data);

}  // namespace nvx
