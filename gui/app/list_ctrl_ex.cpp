/*
 * Keeps a flat list of text rows that sorts by the meaning of its cells and draws its own cells. A
 * header click runs OnColumnClick, which takes the column's type code and lets CompareTexts parse
 * two cells at a time through the Read functions; nothing parsed is kept between comparisons.
 * Texts that cannot be parsed become fixed fallback values, so a sort has no failure path. Types
 * live in a string list sized by SetColumnTypeCount, and SetColumnType drops a type whose column
 * or list slot does not exist yet. Widths are read by LoadColumnWidths and written back by the
 * destructor under the same key.
 */
#include "app/list_ctrl_ex.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QSettings>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <algorithm>
#include <vector>

#include "app/nvxgui32_app.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kMaxCellText = 255;
// Stands for a text that is no date. It is a valid QDate, so unreadable cells compare equal to one
// another and come before later dates in an ascending sort.
const QDate kNoDate(1899, 12, 30);

// Draws every cell itself: the text cut to the cell with "...", 2 pixels in
// and 1 down, clipped to the cell, the row's colours by its selection.
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        QRect cell = option.rect;
        painter->save();
        painter->fillRect(cell, selected ? pal.highlight() : pal.base());
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (index.column() == 0 && !icon.isNull()) {
            icon.paint(painter, QRect(cell.left(), cell.top(), 16, cell.height()), Qt::AlignCenter,
                       selected ? QIcon::Selected : QIcon::Normal);
            // The background is already filled over the full width; moving the left edge now makes
            // the fitting, the clip and the text all start beyond the icon strip.
            cell.setLeft(cell.left() + 16);
        }
        const QString text = index.data(Qt::DisplayRole).toString().left(kMaxCellText);
        const QString shown = CListCtrlEx::FitCellText(text, option.fontMetrics, cell.width());
        painter->setClipRect(cell);
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        painter->drawText(cell.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter->restore();
        // Drawn after restore, so the text clip no longer applies and the frame goes round the
        // whole cell, icon included.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.palette = pal;
            focus.state = option.state;
            if (option.widget)
                option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
        }
    }
};

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Clears ok on failure but never sets it, so a caller starts with true, chains several reads and
// tests once. Reading past the end gives a short part, which fails like a non-digit.
int TwoDigits(const QString& text, int from, bool* ok) {
    const QString part = text.mid(from, 2);
    bool good = part.size() == 2 && part.at(0).isDigit() && part.at(1).isDigit();
    if (!good) *ok = false;
    return good ? part.toInt() : 0;
}

}  // namespace

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    // -1 marks a free slot; without the fill the array would hold indeterminate values that could
    // match a column.
    m_unsortable.fill(-1);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's own sorting must stay off, or it would reorder the rows that OnColumnClick has placed.
    setSortingEnabled(false);
    setItemDelegate(new CellDelegate(this));
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnColumnClick);
}

// The tree widget base still exists while this body runs, so the column count and widths can still
// be read.
CListCtrlEx::~CListCtrlEx() { SaveColumnWidths(); }

void CListCtrlEx::SetUnsortableColumns(const std::array<int, kUnsortableSlots>& columns) {
    m_unsortable = columns;
}

void CListCtrlEx::SetColumnTypeCount(int count) {
    m_columnTypes.clear();
    for (int i = 0; i < count; ++i) m_columnTypes.append(QString());
}

void CListCtrlEx::SetColumnType(int column, const QString& type) {
    if (ColumnExists(column) && column < m_columnTypes.size()) m_columnTypes[column] = type;
}

int CListCtrlEx::GetColumnType(int column) const {
    if (!ColumnExists(column)) return -1;
    // A column without a type slot sorts as text; -1 is kept for a column that does not exist.
    if (column >= m_columnTypes.size()) return Text;
    const QString& t = m_columnTypes.at(column);
    if (t == QLatin1String("1")) return Number;
    if (t == QLatin1String("2")) return Date;
    if (t == QLatin1String("3")) return Expiry;
    if (t == QLatin1String("4")) return Time;
    return Text;
}

int CListCtrlEx::ColumnExists(int column) const {
    return column >= 0 && column < columnCount() ? 1 : 0;
}

int CListCtrlEx::IsValidItem(int item) const {
    return item >= 0 && item < topLevelItemCount() ? 1 : 0;
}

int CListCtrlEx::GetNextSelectedItem(int start) const {
    // Start with -1 and pass back each result to walk the selection: with rows 2 and 5 selected,
    // -1 gives 2, 2 gives 5 and 5 gives -1.
    for (int i = std::max(start + 1, 0); i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) return i;
    return -1;
}

int CListCtrlEx::SelectItem(int item) {
    if (!IsValidItem(item)) return 0;
    topLevelItem(item)->setSelected(true);
    return 1;
}

int CListCtrlEx::SelectAll() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (!SelectItem(i)) return 0;
    return 1;
}

void CListCtrlEx::LoadColumnWidths(const QString& key) {
    // Stored before the empty test, so an empty key also turns off the saving in the destructor.
    m_strWidthKey = key;
    if (key.isEmpty()) return;
    QSettings s(OwnString(14508), OwnString(57344));
    s.beginGroup(key);
    for (int c = 0; c < columnCount(); ++c) {
        const QString name = QStringLiteral("Column%1").arg(c);
        bool ok = false;
        const int width = s.value(name).toInt(&ok);
        // The first missing or unreadable width ends the loading: with Column0 and Column2 stored
        // but not Column1, column 0 alone is restored.
        if (!s.contains(name) || !ok) break;
        setColumnWidth(c, width);
    }
}

void CListCtrlEx::SaveColumnWidths() {
    if (m_strWidthKey.isEmpty()) return;
    QSettings s(OwnString(14508), OwnString(57344));
    s.beginGroup(m_strWidthKey);
    for (int c = 0; c < columnCount(); ++c)
        s.setValue(QStringLiteral("Column%1").arg(c), columnWidth(c));
}

double CListCtrlEx::ReadNumber(const QString& text) {
    // The leading numeric part: blanks, a sign, digits, a point, digits.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == '-' || text.at(i) == '+')) ++i;
    while (i < text.size() && text.at(i).isDigit()) ++i;
    if (i < text.size() && text.at(i) == '.') ++i;
    while (i < text.size() && text.at(i).isDigit()) ++i;
    bool ok = false;
    const double d = text.mid(start, i - start).toDouble(&ok);
    return ok ? d : 0.0;
}

// Reads fixed positions and does not look at the separators. "03/04/2021" is March 4 with format 0
// and April 3 with format 1; the year is built as 20 * 100 + 21. Other formats expect the year
// first, as in "2021-03-04".
QDate CListCtrlEx::ReadDate(const QString& text, int dateFormat) {
    if (text.size() != 10) return kNoDate;
    bool ok = true;
    int y = 0, m = 0, d = 0;
    if (dateFormat == 0) {
        m = TwoDigits(text, 0, &ok);
        d = TwoDigits(text, 3, &ok);
        y = TwoDigits(text, 6, &ok) * 100 + TwoDigits(text, 8, &ok);
    } else if (dateFormat == 1) {
        d = TwoDigits(text, 0, &ok);
        m = TwoDigits(text, 3, &ok);
        y = TwoDigits(text, 6, &ok) * 100 + TwoDigits(text, 8, &ok);
    } else {
        y = TwoDigits(text, 0, &ok) * 100 + TwoDigits(text, 2, &ok);
        m = TwoDigits(text, 5, &ok);
        d = TwoDigits(text, 8, &ok);
    }
    const QDate date(y, m, d);
    return ok && date.isValid() ? date : kNoDate;
}

// Takes the month from the front and the year from the last two characters, so "0527" and "05/27"
// both give May 1, 2027. Years from 50 up belong to the 1900s: 50 is 1950, 49 is 2049.
QDate CListCtrlEx::ReadExpiry(const QString& text) {
    if (text == QLatin1String("2222") || text.size() < 2) return kNoDate;
    bool ok = true;
    const int m = TwoDigits(text, 0, &ok);
    const int yy = TwoDigits(text, text.size() - 2, &ok);
    const QDate date(yy >= 50 ? 1900 + yy : 2000 + yy, m, 1);
    return ok && date.isValid() ? date : kNoDate;
}

// An unreadable time becomes midnight and so sorts together with a real "00:00:00".
QTime CListCtrlEx::ReadTime(const QString& text) {
    if (text.size() < 2) return QTime(0, 0);
    bool ok = true;
    const int h = TwoDigits(text, 0, &ok);
    const int m = TwoDigits(text, 3, &ok);
    const int s = TwoDigits(text, text.size() - 2, &ok);
    const QTime time(h, m, s);
    return ok && time.isValid() ? time : QTime(0, 0);
}

int CListCtrlEx::CompareTexts(const QString& a, const QString& b, int type, int dateFormat) {
    switch (type) {
        case Number:
            // The sign is taken from the double itself; converting the difference to int would
            // make 0.25 and 0.50 equal.
            return Sign(ReadNumber(a) - ReadNumber(b));
        case Date: {
            const QDate x = ReadDate(a, dateFormat), y = ReadDate(b, dateFormat);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case Expiry: {
            const QDate x = ReadExpiry(a), y = ReadExpiry(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case Time: {
            const QTime x = ReadTime(a), y = ReadTime(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            const int c = QString::compare(a, b, Qt::CaseInsensitive);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    }
}

QString CListCtrlEx::FitCellText(const QString& text, const QFontMetrics& metrics, int cellWidth) {
    const int room = cellWidth - 4;
    // For a cell 100 pixels wide the room is 96: a text of 95 stays whole, one of 96 is shortened
    // until it fits with its dots. The loop stops at one character, so a very narrow cell still
    // gets that character and the dots.
    if (metrics.horizontalAdvance(text) < room) return text;
    QString cut = text;
    static const QString dots = QStringLiteral("...");
    while (cut.size() >= 2 && metrics.horizontalAdvance(cut + dots) > room) cut.chop(1);
    return (cut + dots).left(kMaxCellText);
}

void CListCtrlEx::OnColumnClick(int column) {
    for (int c : m_unsortable)
        if (c >= 0 && c == column) return;
    // The sort column starts at -1, so the first click on a column sorts ascending; repeated
    // clicks then alternate.
    m_bAscending = column != m_nSortColumn ? 1 : !m_bAscending;
    m_nSortColumn = column;

    const int type = GetColumnType(column);
    // A negative format means it is not known yet; it then reads as 0, month first.
    const int dateFormat = NvxApp() && NvxApp()->m_nDateFormat >= 0 ? NvxApp()->m_nDateFormat : 0;
    // Taking the rows out loses the current row and the selection, so both are remembered by item
    // pointer, which stays valid through the move.
    QTreeWidgetItem* current = currentItem();
    QList<QTreeWidgetItem*> selected = selectedItems();
    std::vector<QTreeWidgetItem*> items;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        topLevelItem(i)->setData(0, Qt::UserRole, i);
        items.push_back(topLevelItem(i));
    }
    const bool ascending = m_bAscending != 0;
    // Stability keeps equal rows in their former order, so sorting by one column and then another
    // leaves ties ordered by the first. Descending flips the test instead of reversing the result,
    // which keeps ties in place there too and the comparison strict.
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
        const int c = CompareTexts(x->text(column), y->text(column), type, dateFormat);
        return ascending ? c < 0 : c > 0;
    });
    // Listeners must not see the selection and current row change while the list is emptied and
    // refilled. The taken items belong to no tree meanwhile; the vector holds the sole complete
    // set until they are added back.
    const bool blocked = blockSignals(true);
    while (topLevelItemCount() > 0) takeTopLevelItem(0);
    for (QTreeWidgetItem* it : items) addTopLevelItem(it);
    for (QTreeWidgetItem* it : selected) it->setSelected(true);
    // NoUpdate moves the current row without touching the selection just restored.
    if (current) setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    // Must come before the emit below, which would otherwise be swallowed as well. That signal
    // also goes out when the selected row ends up where it was.
    blockSignals(blocked);
    if (selected.size() == 1) emit SelectedItemMoved(indexOfTopLevelItem(selected.front()));
}

}  // namespace nvx
