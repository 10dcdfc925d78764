/*
 * Lets a clerk build the line items of a card sale in an editable table and hands them to the
 * view's list. A dialog creates the grid for one of two column layouts, fills its drop-downs from
 * the inventory table and reloads rows the list held before. Picking a product or typing a
 * quantity or discount recomputes the row's total; OK ends an open edit, checks the rows and
 * rewrites the list, which holds some amounts per line instead of per unit. Grid and dialog share
 * a static flag through which a refused quantity can cancel the next OK. Cell access counts rows
 * and columns from 1, Qt's own calls from 0.
 */
#include "addons/line_item_grid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>

#include "addons/purchase_db.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

// Upper limit for a quantity and for a discount per unit; exactly 1000000 still passes, since
// ValidateCell refuses only larger values.
constexpr double kMostPerLine = 1000000.0;

// Cell kinds of a column.
enum class CellKind { Choice, Edit, Static, Button };

// A column's width (average characters) and header string.
struct ColumnInfo {
    // A width of 0 hides the column: SetupHeaders gives it no share of the room, yet it still
    // holds a value.
    int width;
    // Resource id of the header text; 0 leaves the header empty.
    int header;
};

// Entry i describes column i + 1 of the matching kLayout, so both must change together. The {0, 0}
// entry is column 6, the item type, which is filled from the inventory but not shown.
const ColumnInfo kVisaColumns[] = {{12, 11480}, {11, 11481}, {8, 11482}, {9, 11483},
                                   {7, 11493},  {0, 0},      {6, 11495}, {10, 11496},
                                   {8, 11485},  {6, 14643},  {7, 11486}};
const ColumnInfo kMasterCardColumns[] = {{12, 11480}, {9, 11481}, {8, 11482},
                                         {10, 11483}, {7, 16414}, {5, 11484},
                                         {8, 11485},  {6, 14643}, {7, 11486}};

// Field k of an inventory record text.
QString RecordField(const QString& record, int index) {
    // The first field is cut to 32 characters, the same cut GetTextLine makes on the setup pages,
    // so both show the same code. The fields are in the order CVisaInventory::OnSave joins them:
    // code, description, unit, a fixed text, unit cost, item type, commodity code.
    if (index == 0) return record.left(32).section('\n', 0, 0);
    return record.section('\n', index, index);
}

double Value(const QString& text) { return AmountTextToDouble(text); }

// A header in two lines where it has a blank, so a narrow column shows it
// whole.
QString TwoLineHeader(const QString& text) {
    // The blank nearest the middle becomes the line break, and on a tie the first one stays. In
    // "Item Commodity Code" the middle is 9 and the blanks at 4 and 14 are both 5 away, so the
    // break falls after "Item".
    const qsizetype middle = text.size() / 2;
    qsizetype best = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == ' ' && (best < 0 || qAbs(i - middle) < qAbs(best - middle))) best = i;
    if (best < 0) return text;
    QString two = text;
    two[best] = '\n';
    return two;
}

}  // namespace

// The values follow the order of Layout's members: column count, quantity, unit, unit cost,
// discount, line total, delete button, VAT, item type, commodity, indicator. A nonzero VAT column
// also serves throughout as the test for which of the two grids this is.
const CLineItemGridWnd::Layout CVisaGridWnd::kLayout = {11, 3, 4, 5, 9, 10, 11, 7, 6, 8, 0};
const CLineItemGridWnd::Layout CMCGridWnd::kLayout = {9, 3, 4, 5, 7, 8, 9, 0, 0, 0, 6};

// Set by the grid's ValidateCell and used up by the dialog's OK. It is static because the grid's
// constructor takes its address without knowing the dialog; the dialog must be given the same
// variable, or a refused fraction would not hold back the OK.
int CVisaGridDialog::s_bIgnoreNextOk = 0;
int CMCGridDialog::s_bIgnoreNextOk = 0;

// The context is copied, but the database, the list and the flag behind its pointers are not, so
// these must outlive the grid. The grid has no rows or columns until InitGrid runs.
CLineItemGridWnd::CLineItemGridWnd(const Layout& layout, const LineItemGridContext& context,
                                   int* ignoreNextOk, QWidget* parent)
    : QTableWidget(parent), m_layout(layout), m_ctx(context), m_pIgnoreNextOk(ignoreNextOk) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    connect(this, &QTableWidget::itemChanged, this, &CLineItemGridWnd::OnItemChanged);
}

CVisaGridWnd::CVisaGridWnd(const LineItemGridContext& context, QWidget* parent)
    : CLineItemGridWnd(kLayout, context, &CVisaGridDialog::s_bIgnoreNextOk, parent) {
    setObjectName(QStringLiteral("CVisaGridWnd"));
}

CMCGridWnd::CMCGridWnd(const LineItemGridContext& context, QWidget* parent)
    : CLineItemGridWnd(kLayout, context, &CMCGridDialog::s_bIgnoreNextOk, parent) {
    setObjectName(QStringLiteral("CMCGridWnd"));
}

// Each column gets the largest of its nominal width, its header's width and, for the unit cost,
// the width of a long amount. With an average character of 7 pixels the arrow takes 3 * 7 + 8 =
// 29, so the first column starts from 12 * 7 + 29 = 113. The grid's width is read here once; a
// later resize does not share the room out again.
void CLineItemGridWnd::SetupHeaders() {
    const bool visa = m_layout.vat != 0;
    const ColumnInfo* columns = visa ? kVisaColumns : kMasterCardColumns;
    const QFontMetrics metrics(font());
    const int unit = metrics.averageCharWidth();
    // A drop-down cell needs room for its arrow besides its text.
    const int arrow = 3 * unit + 8;
    QStringList headers;
    QList<int> widths;
    int total = 0;
    for (int c = 0; c < m_layout.columns; ++c) {
        const QString text =
            columns[c].header ? TwoLineHeader(ResString(columns[c].header)) : QString();
        headers.append(text);
        if (columns[c].width == 0) {
            widths.append(0);
            continue;
        }
        int widest = 0;
        for (const QString& line : text.split('\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int col = c + 1;
        const bool choice =
            col == 1 || col == 2 || col == m_layout.vat || col == m_layout.indicator;
        int w = std::max(columns[c].width * unit + (choice ? arrow : 0), widest + 2 * unit);
        if (col == m_layout.unitCost)
            w = std::max(w, metrics.horizontalAdvance(QStringLiteral("99999.9999")) + 2 * unit);
        widths.append(w);
        total += w;
    }
    verticalHeader()->setFixedWidth(4 * unit);
    // The columns share the grid's width in their proportions, so no value
    // is cut while the grid has room.
    const int room =
        width() - 4 * unit - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < m_layout.columns; ++c) {
        if (widths.at(c) == 0) {
            setColumnHidden(c, true);
            continue;
        }
        // Columns grow only when there is room to spare; otherwise they keep their widths and the
        // grid scrolls. With 900 pixels of room and a total of 600, a width of 113 becomes 169;
        // rounding down keeps the sum within the room.
        const int w = total > 0 && room > total ? widths.at(c) * room / total : widths.at(c);
        setColumnWidth(c, w);
    }
    setHorizontalHeaderLabels(headers);
    horizontalHeader()->setFixedHeight(2 * metrics.lineSpacing() + 6);
    verticalHeader()->setDefaultSectionSize(metrics.lineSpacing() + 6);
}

// The order matters: the choices must be loaded before AddRow builds the drop-downs from them, and
// the first row must exist before LoadRowsFromList writes into it.
void CLineItemGridWnd::InitGrid() {
    m_bStylesApplied = 0;
    m_nRowCounter = 0;
    setColumnCount(m_layout.columns);
    setRowCount(1);
    LoadInventoryChoices();
    SetupHeaders();
    AddRow();
    if (m_ctx.lineItemsBefore != 0) LoadRowsFromList();
}

// Keeps codes and descriptions as text with one entry per line, read once and reused by MakeChoice
// for each new row. An empty field adds just a line feed, which MakeChoice skips.
void CLineItemGridWnd::LoadInventoryChoices() {
    m_strProductChoices.clear();
    m_strDescriptionChoices.clear();
    if (!m_ctx.db) return;
    const int n = m_ctx.db->CountRecords(CPurchaseDB::kInventoryTable);
    for (int i = 1; i <= n; ++i) {
        QString record;
        m_ctx.db->GetRecordText(i, record, CPurchaseDB::kInventoryTable);
        m_strProductChoices += RecordField(record, 0) + '\n';
        m_strDescriptionChoices += RecordField(record, 1) + '\n';
    }
}

// A value that is not among the choices is added as an entry, so a VAT rate of zero can be shown
// even when the rate list lacks it.
QWidget* CLineItemGridWnd::MakeChoice(const QString& choices, const QString& value, int col) {
    auto* combo = new QComboBox;
    combo->setEditable(false);
    // The product lists start empty: the row has no product yet.
    if (col == 1 || col == 2) combo->addItem(QString());
    for (const QString& c : choices.split('\n', Qt::SkipEmptyParts)) combo->addItem(c);
    const int at = combo->findText(value);
    if (at < 0 && !value.isEmpty()) combo->addItem(value);
    combo->setCurrentIndex(combo->findText(value));
    // Qt emits activated for the user's picks but not for setCurrentIndex, so values written by
    // SetCellValue do not come back through OnCellChanged. The row is looked up at that moment
    // because deleting rows shifts the ones below.
    connect(combo, &QComboBox::activated, this, [this, combo, col] {
        const int row = RowOfWidget(combo);
        if (row >= 0) OnCellChanged(row + 1, col);
    });
    return combo;
}

// Takes the row from 0, unlike the other cell methods. A layout member of 0 matches no column
// because col starts at 1, so one chain serves both grids; columns without a branch, such as the
// item type, become empty read-only cells.
void CLineItemGridWnd::ApplyRowStyles(int r) {
    const bool visa = m_layout.vat != 0;
    // Creating the items emits itemChanged; the flag keeps OnItemChanged from checking default
    // values as if they had been typed.
    m_bUpdating = true;
    for (int col = 1; col <= m_layout.columns; ++col) {
        CellKind kind = CellKind::Static;
        QString value;
        QString choices;
        if (col == 1) {
            kind = CellKind::Choice;
            choices = m_strDescriptionChoices;
        } else if (col == 2) {
            kind = CellKind::Choice;
            choices = m_strProductChoices;
        } else if (col == m_layout.quantity) {
            kind = CellKind::Edit;
            value = QStringLiteral("1");
        } else if (col == m_layout.unit) {
            value = visa ? QString() : QStringLiteral("none");
        } else if (col == m_layout.unitCost) {
            value = FormatAmount4(0);
        } else if (col == m_layout.vat) {
            kind = CellKind::Choice;
            choices = m_ctx.vatRateChoices;
            value = FormatRate(0);
        } else if (col == m_layout.indicator) {
            kind = CellKind::Choice;
            choices = QStringLiteral("Debit\nCredit\n");
            value = QStringLiteral("Debit");
        } else if (col == m_layout.discount) {
            kind = CellKind::Edit;
            value = FormatRate(0);
        } else if (col == m_layout.lineTotal) {
            value = FormatRate(0);
        } else if (col == m_layout.deleteButton) {
            kind = CellKind::Button;
        }
        switch (kind) {
            case CellKind::Choice:
                setCellWidget(r, col - 1, MakeChoice(choices, value, col));
                break;
            case CellKind::Button: {
                auto* button = new QPushButton(ResString(11487));
                // The button finds its row when clicked, since its position may have changed after
                // earlier rows were deleted.
                connect(button, &QPushButton::clicked, this, [this, button] {
                    const int row = RowOfWidget(button);
                    if (row >= 0) OnRowButtonClicked(row + 1);
                });
                setCellWidget(r, col - 1, button);
                break;
            }
            case CellKind::Edit:
            case CellKind::Static: {
                auto* item = new QTableWidgetItem(value);
                if (kind == CellKind::Static) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                if (col != 1 && col != 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                setItem(r, col - 1, item);
                break;
            }
        }
    }
    m_bUpdating = false;
}

// The first call after InitGrid or ClearGrid fills the bare row that is already there; later calls
// append one. m_bStylesApplied tells the two cases apart.
void CLineItemGridWnd::AddRow() {
    const int n = rowCount();
    ++m_nRowCounter;
    if (m_bStylesApplied) {
        insertRow(n);
        ApplyRowStyles(n);
        return;
    }
    m_bStylesApplied = 1;
    if (rowCount() < 1) setRowCount(1);
    ApplyRowStyles(0);
}

// Going to no rows first discards the old cells and their widgets. Resetting m_bStylesApplied then
// makes AddRow fill the single new row instead of appending a second one.
void CLineItemGridWnd::ClearGrid() {
    setRowCount(0);
    m_bStylesApplied = 0;
    m_nRowCounter = 0;
    setRowCount(1);
    AddRow();
}

int CLineItemGridWnd::RowOfWidget(QWidget* w) const {
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (cellWidget(r, c) == w) return r;
    return -1;
}

QWidget* CLineItemGridWnd::CellWidget(int row, int col) const {
    return cellWidget(row - 1, col - 1);
}

QString CLineItemGridWnd::CellValue(int row, int col) const {
    QWidget* w = cellWidget(row - 1, col - 1);
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    // The delete button holds no value; any other widget there is the
    // editor of a cell being typed, whose item holds the value.
    if (qobject_cast<QPushButton*>(w)) return QString();
    const QTableWidgetItem* it = item(row - 1, col - 1);
    return it ? it->text() : QString();
}

// A drop-down gets the value as a new entry when it lacks it, so a product that has since left the
// inventory still shows when rows are reloaded. The delete button ignores the call.
void CLineItemGridWnd::SetCellValue(int row, int col, const QString& value) {
    QWidget* w = cellWidget(row - 1, col - 1);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        int at = combo->findText(value);
        if (at < 0) {
            combo->addItem(value);
            at = combo->count() - 1;
        }
        combo->setCurrentIndex(at);
        return;
    }
    if (qobject_cast<QPushButton*>(w)) return;
    // The earlier state is put back rather than false, so a call made while a caller already holds
    // the flag does not release it early.
    const bool was = m_bUpdating;
    m_bUpdating = true;
    if (QTableWidgetItem* it = item(row - 1, col - 1))
        it->setText(value);
    else
        setItem(row - 1, col - 1, new QTableWidgetItem(value));
    m_bUpdating = was;
}

// The commit happens before this returns: the text reaches the item, OnItemChanged and then
// ValidateCell. OnOkButton counts on that when it tests the flag straight afterwards.
void CLineItemGridWnd::FinishEditing() {
    if (state() != QAbstractItemView::EditingState) return;
    // Moving the current cell away hands the editor's text to the cell,
    // which runs its check.
    const QModelIndex at = currentIndex();
    QAbstractItemView::currentChanged(QModelIndex(), at);
}

// Handles typed text alone; writes by the grid itself are made under m_bUpdating. Without that
// test, the value Refuse puts back would be checked and refused again.
void CLineItemGridWnd::OnItemChanged(QTableWidgetItem* changed) {
    if (m_bUpdating || !changed) return;
    const int row = changed->row() + 1, col = changed->column() + 1;
    if (col == m_layout.quantity || col == m_layout.discount)
        if (ValidateCell(row, col, changed->text())) OnCellChanged(row, col);
}

void CLineItemGridWnd::Refuse(int row, int col, int stringId, const QString& value) {
    m_strWarning = ResString(stringId);
    SetCellValue(row, col, value);
    setCurrentCell(row - 1, col - 1);
    scrollToItem(item(row - 1, col - 1));
    ShowMessageBox(m_strWarning, BoxIcon::Exclamation);
}

// A valid quantity or discount is also passed to RecalcRow as text, so the line total is up to
// date when this returns true. The other columns need no check and pass.
bool CLineItemGridWnd::ValidateCell(int row, int col, const QString& text) {
    if (col != m_layout.quantity && col != m_layout.discount) return true;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        Refuse(row, col, 11490, t);
        return false;
    }
    if (col == m_layout.quantity) {
        const bool whole = m_ctx.masterCardItems != 0;
        if (!CheckAmountText(t, whole ? 0 : 4)) {
            // A fraction typed for a card that takes whole quantities: the
            // OK press that follows the notice is not one the clerk meant.
            if (m_pIgnoreNextOk && (t.contains('.') || t.contains(',')))
                *m_pIgnoreNextOk = m_ctx.masterCardItems;
            Refuse(row, col, whole ? 14722 : 11488, t);
            return false;
        }
        const double v = Value(t);
        if (v <= 0 || v > kMostPerLine) {
            Refuse(row, col, 11488, QStringLiteral("1"));
            return false;
        }
        RecalcRow(row, 2, t);
        return true;
    }
    const double v = Value(t);
    if (!CheckAmountText(t, 2) || v < 0 || v > kMostPerLine) {
        Refuse(row, col, 11489, t);
        return false;
    }
    // RecalcRow refuses a discount above the unit cost; on a fresh row, whose cost is 0, this
    // means any discount above 0.
    if (!RecalcRow(row, 1, t)) {
        Refuse(row, col, 14735, t);
        return false;
    }
    return true;
}

// Picking a description or a code fills in the other one and then the unit, cost and optional
// columns from the inventory record. VAT, discount and total go back to zero while the quantity
// stays. An empty pick or an unknown product leaves the row as it was. A quantity needs no branch,
// since ValidateCell has already recalculated the row.
void CLineItemGridWnd::OnCellChanged(int row, int col) {
    if (row < 1 || col < 1) return;
    if (col == 1 || col == 2) {
        const QString value = CellValue(row, col).trimmed();
        if (value.isEmpty() || !m_ctx.db) return;
        QString record;
        if (!m_ctx.db->FindRecord(value, record, CPurchaseDB::kInventoryTable, col == 1 ? 2 : 1))
            return;
        if (col == 1)
            SetCellValue(row, 2, RecordField(record, 0));
        else
            SetCellValue(row, 1, RecordField(record, 1));
        SetCellValue(row, m_layout.unit, RecordField(record, 2));
        SetCellValue(row, m_layout.unitCost, FormatAmount4(Value(RecordField(record, 4))));
        if (m_layout.itemType) SetCellValue(row, m_layout.itemType, RecordField(record, 5));
        if (m_layout.commodity) SetCellValue(row, m_layout.commodity, RecordField(record, 6));
        if (m_layout.vat) SetCellValue(row, m_layout.vat, FormatRate(0));
        SetCellValue(row, m_layout.discount, FormatRate(0));
        SetCellValue(row, m_layout.lineTotal, FormatRate(0));
        RecalcRow(row, 0, QString());
    } else if (col == m_layout.discount || (m_layout.vat && col == m_layout.vat)) {
        RecalcRow(row, 0, QString());
    }
}

// Recomputes the line total. which says what text replaces: 1 the discount, 2 the quantity, 0
// nothing, so all values come from the cells. False means the discount per unit exceeds the unit
// cost, and the total is left alone.
bool CLineItemGridWnd::RecalcRow(int row, int which, const QString& text) {
    const double cost = Value(CellValue(row, m_layout.unitCost));
    const double quantity =
        Value(which == 2 && !text.isEmpty() ? text : CellValue(row, m_layout.quantity));
    const double discount =
        Value(which == 1 && !text.isEmpty() ? text : CellValue(row, m_layout.discount));
    const double rate = m_layout.vat ? Value(CellValue(row, m_layout.vat)) : 0.0;
    if (discount > cost) return false;
    // The VAT is on the amount before the discount.
    const double total = cost * quantity - discount * quantity + rate * quantity * cost / 100.0;
    SetCellValue(row, m_layout.lineTotal, FormatNumber(total, 2));
    return true;
}

void CLineItemGridWnd::OnRowButtonClicked(int row) {
    if (rowCount() == 1) {
        // The grid keeps one row: a fresh one takes the place of this.
        AddRow();
        removeRow(0);
        return;
    }
    if (row < 1 || row > rowCount()) return;
    removeRow(row - 1);
    --m_nRowCounter;
}

// Without rowGiven the last row is checked and row is ignored. Description, code and VAT rate must
// be filled, or the discount where there is no VAT column. The first empty cell is made current
// and named in the message.
bool CLineItemGridWnd::CheckRowComplete(int row, bool rowGiven) {
    const int r = rowGiven ? row : rowCount();
    const int vatOrDiscount = m_layout.vat ? m_layout.vat : m_layout.discount;
    for (int col : {1, 2, vatOrDiscount}) {
        QString value = CellValue(r, col);
        if (!m_layout.vat) value = value.trimmed();
        if (!value.isEmpty()) continue;
        setCurrentCell(r - 1, col - 1);
        ShowMessageBox(FormatText(ResString(11491), {r, col}));
        return false;
    }
    return true;
}

// Grid column c goes to list column c - 1. In the grid without VAT, the line total moves to list
// column 9, where the other grid has it too, and the delete button's empty text takes column 8.
void CLineItemGridWnd::CopyRowsToList() {
    QTreeWidget* list = m_ctx.list;
    if (!list) return;
    list->clear();
    const bool visa = m_layout.vat != 0;
    for (int r = 1; r <= rowCount(); ++r) {
        auto* entry = new QTreeWidgetItem;
        list->insertTopLevelItem(r - 1, entry);
        entry->setText(0, CellValue(r, 1));
        const double quantity = Value(CellValue(r, m_layout.quantity));
        const int last = visa ? 10 : 9;
        for (int c = 2; c <= last; ++c) {
            QString value = CellValue(r, c);
            int listColumn = c - 1;
            // The list holds the discount, and without a VAT column also the cost, for the whole
            // line: a quantity of 3 at 2.5000 is stored as 7.50. LoadRowsFromList divides by the
            // quantity again.
            if (c == m_layout.discount || (!visa && c == m_layout.unitCost))
                value = FormatNumber(Value(value) * quantity, 2);
            if (!visa && c == m_layout.lineTotal) listColumn = 9;
            if (!visa && c == m_layout.deleteButton) listColumn = 8;
            if (listColumn < list->columnCount()) entry->setText(listColumn, value);
        }
    }
}

// Besides returning the total it leaves the VAT in m_strRowVat when there is a VAT column.
// TransferToView reads that right after each StoreRowTotal, before the next row replaces it.
QString CLineItemGridWnd::GetRowTotal(int row) {
    if (m_layout.vat) {
        const double rate = Value(CellValue(row, m_layout.vat));
        const double total = Value(CellValue(row, m_layout.lineTotal));
        const double vat = total * rate / 100.0;
        m_strRowVat = FormatNumber(vat, 2);
        return FormatNumber(total + vat, 2);
    }
    const double cost = Value(CellValue(row, m_layout.unitCost));
    const double quantity = Value(CellValue(row, m_layout.quantity));
    const double discount = Value(CellValue(row, m_layout.discount));
    return FormatNumber(cost * quantity - quantity * discount, 2);
}

void CLineItemGridWnd::StoreRowTotal(int row) { m_strRowTotal = GetRowTotal(row); }

// All rows are checked before the first is copied, so an incomplete row stops the transfer before
// CopyRowsToList. The second loop relies on row r having become list entry r - 1. False keeps the
// dialog open.
bool CLineItemGridWnd::TransferToView() {
    if (m_pIgnoreNextOk && *m_pIgnoreNextOk) {
        *m_pIgnoreNextOk = 0;
        return false;
    }
    m_strRowTotal = QStringLiteral("0");
    for (int r = 1; r <= rowCount(); ++r)
        if (!CheckRowComplete(r, true)) return false;
    CopyRowsToList();
    if (!m_ctx.list) return true;
    for (int r = 1; r <= rowCount(); ++r) {
        StoreRowTotal(r);
        if (QTreeWidgetItem* entry = m_ctx.list->topLevelItem(r - 1)) {
            entry->setText(10, m_strRowTotal);
            entry->setText(11, m_layout.vat ? m_strRowVat : QString());
        }
    }
    return true;
}

// Reverses CopyRowsToList. Totals are taken from the list as they stand, because SetCellValue
// triggers no recalculation.
void CLineItemGridWnd::LoadRowsFromList() {
    QTreeWidget* list = m_ctx.list;
    if (!list) return;
    const bool visa = m_layout.vat != 0;
    const int n = list->topLevelItemCount();
    for (int s = 1; s <= n; ++s) {
        const QTreeWidgetItem* entry = list->topLevelItem(s - 1);
        double quantity = 0;
        const int last = visa ? 10 : 8;
        for (int c = 1; c <= last; ++c) {
            const int listColumn = !visa && c == m_layout.lineTotal ? 9 : c - 1;
            QString value = entry->text(listColumn);
            // The quantity column comes before cost and discount in both layouts, so the divisor
            // is known when they are reached: 7.50 for 3 pieces shows as 2.5000 each.
            if (c == m_layout.quantity) quantity = Value(value);
            // The list holds extended amounts; the grid shows them per unit.
            if (c == m_layout.discount) value = FormatNumber(Value(value) / quantity, 2);
            if (!visa && c == m_layout.unitCost) value = FormatNumber(Value(value) / quantity, 4);
            SetCellValue(s, c, value);
        }
        // The row for the first entry already exists, so one is added only while another entry
        // follows.
        if (s < n) AddRow();
    }
}

// ---- the dialogs

CLineItemGridDialog::CLineItemGridDialog(int templateId, const Ids& ids, bool visa,
                                         const LineItemGridContext& context, int* ignoreNextOk,
                                         QWidget* parent)
    : NXDialog(templateId, parent, true),
      m_ids(ids),
      m_bVisa(visa),
      m_ctx(context),
      m_pIgnoreNextOk(ignoreNextOk) {
    // Clears what an earlier dialog may have left in the static flag, which would otherwise
    // swallow the first OK of this one.
    if (m_pIgnoreNextOk) *m_pIgnoreNextOk = 0;
}

// Returns null for every control but the grid. The grid is made here and filled later by
// OnInitDialog; if the template has no such control, m_pGrid stays null and the handlers skip it.
QWidget* CLineItemGridDialog::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != m_ids.grid) return nullptr;
    if (m_bVisa)
        m_pGrid = new CVisaGridWnd(m_ctx, parent);
    else
        m_pGrid = new CMCGridWnd(m_ctx, parent);
    return m_pGrid;
}

bool CLineItemGridDialog::OnInitDialog() {
    NXDialog::OnInitDialog();
    if (m_pGrid) m_pGrid->InitGrid();
    return true;
}

// The idle button's click counts as handled but does nothing.
bool CLineItemGridDialog::OnDialogCommand(int id, int code) {
    if (code != kClicked) return false;
    if (id == m_ids.addRow)
        OnAddRow();
    else if (id == m_ids.clearAll)
        OnClearAll();
    else if (id == m_ids.ok)
        OnOkButton();
    else if (id == m_ids.cancel)
        OnCancelButton();
    else if (id != m_ids.idle)
        return false;
    return true;
}

void CLineItemGridDialog::OnAddRow() {
    // With rowGiven false the 0 is not used; the last row must be complete before another is
    // added.
    if (m_pGrid && m_pGrid->CheckRowComplete(0, false)) m_pGrid->AddRow();
}

// Clearing empties the view's list at once, without waiting for OK.
void CLineItemGridDialog::OnClearAll() {
    if (ShowMessageBox(ResString(11492), BoxIcon::Question, BoxButtons::OkCancel) == BoxCancel)
        return;
    if (m_ctx.list) m_ctx.list->clear();
    if (m_pGrid) m_pGrid->ClearGrid();
}

void CLineItemGridDialog::OnOkButton() {
    if (!m_pGrid) return;
    // A cell still being typed in must be checked first: this can set the flag tested next, and
    // its value would otherwise be missing from the rows.
    m_pGrid->FinishEditing();
    if (m_pIgnoreNextOk && *m_pIgnoreNextOk) {
        *m_pIgnoreNextOk = 0;
        return;
    }
    if (m_ctx.list) m_ctx.list->clear();
    // A single row without a description means no line items: the list stays empty and the dialog
    // closes with OK.
    if (m_pGrid->RowCount() == 1 && m_pGrid->CellValue(1, 1).isEmpty()) {
        EndDialog(IDOK);
        return;
    }
    if (!m_pGrid->TransferToView()) return;
    EndDialog(IDOK);
}

void CLineItemGridDialog::OnCancelButton() { EndDialog(IDCANCEL); }

// The numbers follow the order of Ids: grid, OK, cancel, idle, add row, clear all. They must match
// the controls of the template named first.
CVisaGridDialog::CVisaGridDialog(QWidget* parent, const LineItemGridContext& context)
    : CLineItemGridDialog(5037, {6870, 10029, 10228, 6872, 6873, 6871}, true, context,
                          &s_bIgnoreNextOk, parent) {}

CMCGridDialog::CMCGridDialog(QWidget* parent, const LineItemGridContext& context)
    : CLineItemGridDialog(5036, {6850, 10028, 10227, 6852, 6853, 6851}, false, context,
                          &s_bIgnoreNextOk, parent) {}

}  // namespace nvx
