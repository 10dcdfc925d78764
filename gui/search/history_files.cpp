/*
 * Lists the settled-month files a history search can read, and checks and parses dates for it.
 * Rebuild fills two lists in step, one text per month and ten file names per month, so a file
 * index divided by ten finds its month. Sync calls Rebuild only when the directory, stem or month
 * differs, and IsMonthInRange turns the month text back into numbers to compare it with the search
 * dates.
 */
#include "search/history_files.h"

#include <QDir>

namespace nvx {

namespace {

// (year, month) as one comparable number.
int MonthNumber(int year, int month) { return year * 12 + (month - 1); }
// Months count from zero, so year ends need no carry: December 2023 is 24287 and January 2024 is
// 24288.
int MonthNumber(const QDate& d) { return MonthNumber(d.year(), d.month()); }

// Two digits of a text at a position, or -1.
int Digits(const QString& text, int at, int count) {
    if (at < 0 || at + count > text.size()) return -1;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(at + i);
        if (!c.isDigit()) return -1;
        v = v * 10 + c.digitValue();
    }
    return v;
}

}  // namespace

void HistoryFileSet::Rebuild(const QString& dataDirectory, const QString& stem, const QDate& today) {
    directory_ = dataDirectory;
    stem_ = stem;
    QString dir = dataDirectory;
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    prefix_ = dir + stem.toLower();
    today_ = today;
    const QDate first(today.year(), today.month(), 1);
    // For 17 May 2024 this gives 1 June 2014, so the loop covers 120 months. The suffix holds only
    // the last digit of the year (".405" for May 2024), so a window one month longer would give
    // two months the same names.
    earliest_ = first.addMonths(1).addYears(-10);
    months_.clear();
    names_.clear();
    for (QDate m = earliest_; MonthNumber(m) <= MonthNumber(today); m = m.addMonths(1)) {
        months_.append(QStringLiteral("%1-01-%2").arg(m.month(), 2, 10, QChar('0')).arg(m.year(), 4, 10, QChar('0')));
        const QString suffix = QStringLiteral(".%1%2").arg(m.year() % 10).arg(m.month(), 2, 10, QChar('0'));
        for (const char* l = kLetters; *l; ++l) names_.append(QChar::fromLatin1(*l) + suffix);
    }
}

bool HistoryFileSet::Sync(const QString& dataDirectory, const QString& stem, const QDate& today) {
    if (!names_.isEmpty() && directory_ == dataDirectory && stem_ == stem &&
        MonthNumber(today) == MonthNumber(today_))
        return false;
    Rebuild(dataDirectory, stem, today);
    return true;
}

QString HistoryFileSet::Path(int i) const {
    if (i < 0 || i >= names_.size()) return QString();
    return prefix_ + names_.at(i);
}

bool HistoryFileSet::IsMonthInRange(int i, const QDate& from, const QDate& to) const {
    const QString m = MonthText(i);
    const int month = Digits(m, 0, 2);
    const int year = Digits(m, 6, 4);
    if (month < 1 || year < 0 || !from.isValid() || !to.isValid()) return false;
    const int n = MonthNumber(year, month);
    return n <= MonthNumber(to) && n >= MonthNumber(from) - 2;
}

int CheckHistoryDateRange(const QDate& from, const QDate& to, const QDate& today, const QDate& earliest) {
    if (from > today) return 11950;
    if (from < earliest) return 11951;
    if (to > today) return 11952;
    if (to < earliest) return 11953;
    // Reached only when both dates lie between earliest and today; the first failed test decides
    // the message.
    if (from > to) return 11954;
    return 0;
}

// Separators are not checked and text after the tenth character is ignored. "03-04-2024" is 3
// April in format 1 and 4 March in format 0.
QDate ReadStoredDate(const QString& text, int dateFormat) {
    if (text.size() < 10) return QDate();
    int day = -1, month = -1, year = -1;
    switch (dateFormat) {
        case 1:
            day = Digits(text, 0, 2);
            month = Digits(text, 3, 2);
            year = Digits(text, 6, 4);
            break;
        case 2:
            year = Digits(text, 0, 4);
            month = Digits(text, 5, 2);
            day = Digits(text, 8, 2);
            break;
        default:
            month = Digits(text, 0, 2);
            day = Digits(text, 3, 2);
            year = Digits(text, 6, 4);
            break;
    }
    if (day < 0 || month < 0 || year < 0) return QDate();
    return QDate(year, month, day);
}

}  // namespace nvx
