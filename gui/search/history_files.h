// The settled months that the history search reads: the engine archives
// each open batch at settlement into a month file per batch letter (stem,
// letter, ".", last digit of the year and two-digit month). The set covers
// ten years of months, the month window keeps the files of months that can
// hold a record of the date range (two months before the start, since a
// batch settled late is archived in a later month than its sales), and the
// date range is checked against today and the earliest month kept.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

namespace nvx {

class HistoryFileSet {
  public:
    static constexpr int kMonths = 120;
    // The batch letters in reading order within a month.
    static constexpr const char* kLetters = "cavms12345";
    static constexpr int kLettersPerMonth = 10;

    // The file list of the directory and stem (lower-cased, as the other
    // readers name the engine's files) for the months up to today's.
    void Rebuild(const QString& dataDirectory, const QString& stem, const QDate& today);
    // Rebuilds only when the directory, the stem or the calendar month
    // changed since the last rebuild; true when it rebuilt.
    bool Sync(const QString& dataDirectory, const QString& stem, const QDate& today);

    int Count() const { return int(names_.size()); }
    QString Path(int i) const;
    QString Name(int i) const { return names_.value(i); }
    // "MM-01-YYYY" of file i's month.
    QString MonthText(int i) const { return months_.value(i / kLettersPerMonth); }
    // Whether file i belongs to a month that can hold records of the range.
    bool IsMonthInRange(int i, const QDate& from, const QDate& to) const;

    QDate Today() const { return today_; }
    // The first day of the month after this one, ten years back.
    QDate Earliest() const { return earliest_; }

  private:
    QString prefix_;
    QString directory_;
    QString stem_;
    QStringList months_;
    QStringList names_;
    QDate today_;
    QDate earliest_;
};

// The check of a date range before a search: 0 when it can be searched,
// else the string id of the message that says why not (11950 start after
// today, 11951 start before the earliest date, 11952 end after today, 11953
// end before the earliest date, 11954 start after end).
int CheckHistoryDateRange(const QDate& from, const QDate& to, const QDate& today, const QDate& earliest);

// A stored transaction date (answer field 0) in the program's date format
// (0 MM-DD-YYYY, 1 DD-MM-YYYY, 2 YYYY-MM-DD); an invalid date for any text
// that does not form one.
QDate ReadStoredDate(const QString& text, int dateFormat);

}  // namespace nvx
