// CListCtrlEx: the report-style list of the program. A click on a column
// header sorts by that column (the same column again turns the direction),
// each column comparing its texts by the type its owner gave it: "1"
// number, "2" date in the program's date format, "3" card expiry, "4" time
// of day, anything else text without regard to case. The rows are drawn by
// the list itself: cell texts that do not fit end in "..." and never spill
// into the next cell. Column widths can be kept in the profile under a key
// the owner names.
//
// Owners set it up in this order: SetUnsortableColumns, SetColumnTypeCount,
// the columns, then SetColumnType for each column. Every item's data value
// (the Qt::UserRole data of its first column) belongs to the list: it is
// overwritten with the item's position before each sort.
#pragma once
#include <QDate>
#include <QStringList>
#include <QTime>
#include <QTreeWidget>
#include <array>

class QFontMetrics;

namespace nvx {

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT

  public:
    enum ColumnType { Text = 0, Number = 1, Date = 2, Expiry = 3, Time = 4 };
    static constexpr int kUnsortableSlots = 10;

    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    void SetUnsortableColumns(const std::array<int, kUnsortableSlots>& columns);
    void SetColumnTypeCount(int count);
    void SetColumnType(int column, const QString& type);
    int GetColumnType(int column) const;
    int ColumnExists(int column) const;
    int IsValidItem(int item) const;
    int GetNextSelectedItem(int start) const;
    int SelectItem(int item);
    int SelectAll();
    void LoadColumnWidths(const QString& key);

    // A header click on the column, as the clerk makes it.
    void OnColumnClick(int column);
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bAscending != 0; }

    // The comparison of two cell texts of a column type (-1, 0, 1), dates
    // read by the date format (0 month first, 1 day first, other year first).
    static int CompareTexts(const QString& a, const QString& b, int type, int dateFormat);
    static QDate ReadDate(const QString& text, int dateFormat);
    static QDate ReadExpiry(const QString& text);
    static QTime ReadTime(const QString& text);
    static double ReadNumber(const QString& text);
    // The text as a cell of that width shows it: cut with "..." when it is
    // at least as wide as the cell less 4 pixels.
    static QString FitCellText(const QString& text, const QFontMetrics& metrics, int cellWidth);

  signals:
    // After a sort that moved the one selected item: its new row.
    void SelectedItemMoved(int row);

  private:
    void SaveColumnWidths();

    int m_nSortColumn = -1;
    int m_bAscending = 1;
    std::array<int, kUnsortableSlots> m_unsortable;
    QStringList m_columnTypes;
    QString m_strWidthKey;
};

}  // namespace nvx
