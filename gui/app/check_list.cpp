/*
 * A list whose rows carry a check box, drawn by a delegate and switched by mouse or space bar. The
 * state lives in each item's Qt::UserRole data: 0 is unchecked, 1 checked, 2 undetermined, and any
 * other value shows no box. Mouse and key handlers check the read-only flag and then call Toggle,
 * which changes the data and repaints; the delegate reads the same data when it paints.
 */
#include "app/check_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QStyledItemDelegate>

namespace nvx {

namespace {

// Draws an item: the text 22 pixels in, "&" as an ordinary character, the
// focus frame around the text part, and the check box centred in the
// 18-pixel column that begins 2 pixels in.
class CheckDelegate : public QStyledItemDelegate {
  public:
    // The list is both parent and back pointer, so the delegate is destroyed with the list and
    // list_ does not outlive it.
    explicit CheckDelegate(CCheckList* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The 2 extra pixels keep one free above and below the box when the font is smaller than
        // the box.
        s.setHeight(std::max(option.fontMetrics.height(), CCheckList::kBoxSize + 2));
        return s;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const QPalette& pal = option.palette;
        const bool enabled = option.state & QStyle::State_Enabled;
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_HasFocus;
        painter->save();
        if (r.width() > CCheckList::kCheckColumn) {
            QColor text = !enabled              ? pal.color(QPalette::Disabled, QPalette::Text)
                          : selected && focused ? pal.highlightedText().color()
                                                : pal.text().color();
            // Highlight colours need selection and focus together; a row that is only selected
            // keeps the plain background and can be told only by its frame.
            QColor back =
                selected && focused && enabled ? pal.highlight().color() : pal.base().color();
            // Text that would vanish into its background is drawn inverted.
            if (std::abs(static_cast<long>(text.rgb() & 0xFFFFFF) -
                         static_cast<long>(back.rgb() & 0xFFFFFF)) < 16)
                text = QColor::fromRgb(~back.rgb() & 0xFFFFFF);
            const QRect textPart(r.left() + CCheckList::kCheckColumn, r.top(),
                                 r.width() - CCheckList::kCheckColumn, r.height());
            painter->fillRect(textPart, back);
            // With the focus frame on, either selection or focus is enough for a frame; with it
            // off, both are needed.
            const bool frame =
                list_->HasFocusFrame() ? (selected || focused) : (selected && focused);
            if (frame) {
                QStyleOptionFocusRect f;
                f.rect = textPart;
                f.palette = pal;
                list_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, painter);
            }
            painter->setPen(text);
            painter->drawText(QRect(r.left() + 22, r.top(), r.width() - 22, r.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              index.data(Qt::DisplayRole).toString());
        }
        const int state = index.data(Qt::UserRole).toInt();
        // The bitmap id serves only as a switch: 0 hides the boxes, any other value draws the
        // style's own check box.
        if (list_->CheckBitmap() != 0 && state >= 0 && state <= 2) {
            QStyleOptionButton box;
            box.rect = QRect(r.left() + 2 + (18 - CCheckList::kBoxSize) / 2,
                             r.top() + (r.height() - CCheckList::kBoxSize) / 2,
                             CCheckList::kBoxSize, CCheckList::kBoxSize);
            box.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) |
                        (state == 0   ? QStyle::State_Off
                         : state == 1 ? QStyle::State_On
                                      : QStyle::State_NoChange);
            box.palette = pal;
            list_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
        }
        painter->restore();
    }

  private:
    CCheckList* list_;
};

}  // namespace

CCheckList::CCheckList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CheckDelegate(this));
    // Row height is taken from one item for the whole list, which holds as long as sizeHint
    // depends on the font and not on the text.
    setUniformItemSizes(true);
}

CCheckList::~CCheckList() = default;

void CCheckList::SetCheckBitmap(int bitmapId) {
    m_nCheckBitmap = bitmapId;
    viewport()->update();
}

int CCheckList::CheckState(const QListWidgetItem* item) {
    // An item whose state was never set has no data and reads as 0, so new rows start unchecked.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void CCheckList::SetCheckState(QListWidgetItem* item, int state) {
    if (item) item->setData(Qt::UserRole, state);
}

// In viewport coordinates, and by the same arithmetic as the delegate's paint: change both
// together, or clicks will miss the drawn box.
QRect CCheckList::CheckBoxRect(int row) const {
    const QRect r = visualItemRect(item(row));
    // Centred in the 18-pixel column that begins 2 pixels in.
    const int left = r.left() + 2 + (18 - kBoxSize) / 2;
    const int top = r.top() + (r.height() - kBoxSize) / 2;
    return QRect(left, top, kBoxSize, kBoxSize);
}

// Does not look at the read-only flag; the handlers do that before calling. Rows in state 2 or
// without a box are left alone.
void CCheckList::Toggle(int row) {
    QListWidgetItem* it = item(row);
    const int state = CheckState(it);
    if (state != 0 && state != 1) return;
    // Single check works like radio buttons: toggling a checked row leaves it checked. With states
    // 0, 1, 2, toggling the first row gives 1, 0, 2.
    if (m_bSingleCheck) {
        for (int i = 0; i < count(); ++i)
            if (i != row && (CheckState(item(i)) == 0 || CheckState(item(i)) == 1))
                SetCheckState(item(i), 0);
        SetCheckState(it, 1);
        it->setSelected(true);
    } else {
        SetCheckState(it, state == 0 ? 1 : 0);
    }
    // NoUpdate moves the current row without touching the selection, so several rows can be
    // checked while the selection stays.
    setCurrentRow(
        row, m_bSingleCheck ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    viewport()->update();
}

void CCheckList::mousePressEvent(QMouseEvent* event) {
    if (!m_bReadOnly && event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        const QModelIndex index = indexAt(p);
        if (index.isValid()) {
            const int row = index.row();
            const int state = CheckState(item(row));
            const QRect r = visualItemRect(item(row));
            const int x = p.x() - r.left();
            if (state == 0 || state == 1) {
                if (m_bSingleCheck) {
                    // With single check nearly the whole row is the target; otherwise only x from
                    // 6 to 16 within the box's height counts, so a click on the text selects
                    // without checking.
                    if (x > 2) Toggle(row);
                } else if (x > 5 && x < 17 && p.y() >= CheckBoxRect(row).top() &&
                           p.y() <= CheckBoxRect(row).bottom()) {
                    Toggle(row);
                }
            }
        }
    }
    // Runs in every case, so a read-only list can still be selected from.
    QListWidget::mousePressEvent(event);
}

void CCheckList::keyPressEvent(QKeyEvent* event) {
    // The space key acts when it is released.
    if (event->key() == Qt::Key_Space) {
        // Kept from the base class, which would use the space key for its own selection handling.
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void CCheckList::keyReleaseEvent(QKeyEvent* event) {
    // A held key sends repeated releases; leaving those out makes one long press toggle once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (!m_bReadOnly && currentRow() >= 0) Toggle(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyReleaseEvent(event);
}

}  // namespace nvx
