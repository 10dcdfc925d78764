/*
 * Keeps an ordered list of a dialog's controls with the index of the current one, and moves
 * through it by tab and radio-button steps. Callers fill the ring, sort it by screen position if
 * need be, and set the current control; after that the step methods move the index and return a
 * widget without focusing it, while the Focus methods set the focus themselves. Controls are told
 * apart by window class names derived from their Qt types. The entries are guarded pointers, so a
 * destroyed widget reads as null. The custom edit and combo box report each focus they receive to
 * the active view.
 */
#include "app/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include "app/dialog_template.h"
#include "app/view_link.h"

namespace nvx {

// Casts match derived classes too, so a CCustomEdit is an "Edit" and a CCustomCombo a "ComboBox".
// An empty result marks a plain container, and IsOwnControl relies on that.
QString WindowClassName(const QWidget* w) {
    if (!w) return QString();
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w))
        return QStringLiteral("Button");
    if (qobject_cast<const QLabel*>(w)) return QStringLiteral("Static");
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QTextEdit*>(w))
        return QStringLiteral("Edit");
    if (qobject_cast<const QComboBox*>(w)) return QStringLiteral("ComboBox");
    if (qobject_cast<const QTabBar*>(w) || qobject_cast<const QTabWidget*>(w))
        return QStringLiteral("SysTabControl32");
    if (qobject_cast<const QProgressBar*>(w)) return QStringLiteral("msctls_progress32");
    if (qobject_cast<const QTreeView*>(w) || qobject_cast<const QTableView*>(w))
        return QStringLiteral("SysListView32");
    if (qobject_cast<const QListView*>(w)) return QStringLiteral("ListBox");
    return QString();
}

int IsWindowOfClass(const QWidget* w, const char* className) {
    return w && className && WindowClassName(w) == QLatin1String(className) ? 1 : 0;
}

// isEnabled is also false when a parent is disabled. Visibility is not considered here; IsStop
// checks it separately.
int IsUsableWindow(const QWidget* w) { return w && w->isEnabled() ? 1 : 0; }

// TabFocus is one bit of the policy: StrongFocus contains it, ClickFocus does not.
bool HasTabStop(const QWidget* w) { return w && (w->focusPolicy() & Qt::TabFocus); }

bool OpensGroup(const QWidget* w) { return ControlStyleOf(w) & kStyleGroup; }

namespace {

// Being enabled is part of the answer, so every class test built on this returns 0 for a disabled
// control, whatever its type.
int OfClass(const QWidget* w, const char* className) {
    return IsUsableWindow(w) && IsWindowOfClass(w, className) ? 1 : 0;
}

}  // namespace

int IsButtonControl(const QWidget* w) { return OfClass(w, "Button"); }
int IsGroupOrTabStopButton(const QWidget* w) {
    return IsButtonControl(w) && (OpensGroup(w) || HasTabStop(w)) ? 1 : 0;
}
// The check-box look: check boxes and group boxes (the button types whose
// second style bit is set), not radio or push buttons.
int IsCheckStyleButton(const QWidget* w) {
    return IsButtonControl(w) &&
                   (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QGroupBox*>(w))
               ? 1
               : 0;
}
int IsRadioButton(const QWidget* w) {
    return IsButtonControl(w) && qobject_cast<const QRadioButton*>(w) ? 1 : 0;
}
int IsNonTabStopButton(const QWidget* w) { return IsButtonControl(w) && !HasTabStop(w) ? 1 : 0; }
int IsStaticControl(const QWidget* w) { return OfClass(w, "Static"); }
int IsEditControl(const QWidget* w) { return OfClass(w, "Edit"); }
int IsComboBoxControl(const QWidget* w) { return OfClass(w, "ComboBox"); }
int IsTabControl(const QWidget* w) { return OfClass(w, "SysTabControl32"); }
int IsProgressControl(const QWidget* w) { return OfClass(w, "msctls_progress32"); }
int IsListViewControl(const QWidget* w) { return OfClass(w, "SysListView32"); }
int IsListBoxControl(const QWidget* w) { return OfClass(w, "ListBox"); }

namespace {

// The edit part of an editable combo box, else null.
QWidget* ComboEdit(const QWidget* w) {
    auto* c = qobject_cast<const QComboBox*>(w);
    return c && c->isEditable() ? c->lineEdit() : nullptr;
}

// The inner parts of a control (a combo box's edit, a list's scroll bars)
// are not entries of their own: every widget between the control and the
// parent must be a plain container.
bool IsOwnControl(const QWidget* w, const QWidget* parent) {
    // A combo box's edit has the combo box above it, which has a class name, so it is rejected.
    // Group boxes and tab widgets have class names too: controls parented inside them are not
    // picked up and have to come in through AddControl.
    for (const QWidget* p = w->parentWidget(); p && p != parent; p = p->parentWidget()) {
        if (!WindowClassName(p).isEmpty() || qobject_cast<const QAbstractScrollArea*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p))
            return false;
    }
    return true;
}

// Global coordinates make controls with different parents comparable.
QPoint ScreenTopLeft(const QWidget* w) { return w->mapToGlobal(QPoint(0, 0)); }

void GiveFocus(QWidget* w) {
    if (w) w->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void CFocusRing::Clear() {
    entries_.clear();
    current_ = 0;
}

// The search goes through all levels below the parent. Only the widgets above a candidate are
// tested, so plain containers enter the list as well, and IsStop passes over them unless they take
// tab focus. Nothing removes duplicates when the same parent is added twice.
int CFocusRing::AddChildren(QWidget* parent) {
    if (!parent) return 0;
    for (QWidget* w : parent->findChildren<QWidget*>())
        if (IsOwnControl(w, parent)) entries_.append(w);
    return 1;
}

int CFocusRing::AddControl(QWidget* control) {
    if (!control) return 0;
    entries_.append(control);
    return 1;
}

// Returns how many entries were added, not the new total; the current index stays as it was.
int CFocusRing::Append(const CFocusRing& other) {
    entries_.append(other.entries_);
    return static_cast<int>(other.entries_.size());
}

// Removes every entry for the control; a null argument removes the entries whose widgets are gone.
// The current index is not adjusted.
void CFocusRing::RemoveControl(QWidget* control) {
    entries_.removeIf([control](const QPointer<QWidget>& e) { return e.data() == control; });
}

int CFocusRing::IsBefore(const QWidget* a, const QWidget* b) {
    if (!a || !b) return 0;
    const QPoint pa = ScreenTopLeft(a);
    const QPoint pb = ScreenTopLeft(b);
    // Reading order: a smaller y wins, and x decides only when y is exactly equal. (200,50) comes
    // before (10,51), though just one pixel higher. Equal positions give 0 in both directions.
    return pa.y() < pb.y() || (pa.y() == pb.y() && pa.x() < pb.x()) ? 1 : 0;
}

// Really moves the focus and leaves it at b. The widgets compared are those that hold the focus
// after each step, which need not be a and b, for instance when one passes its focus on to another
// widget.
int CFocusRing::IsBeforeByFocus(QWidget* a, QWidget* b) {
    if (!a || !b) return 0;
    GiveFocus(a);
    QWidget* fa = QApplication::focusWidget();
    GiveFocus(b);
    QWidget* fb = QApplication::focusWidget();
    return IsBefore(fa, fb);
}

// Each pass carries the topmost remaining entry to position i; 4 entries take 6 comparisons. Equal
// positions are swapped as well, so their order is not kept. The current index does not follow its
// widget, so the current control has to be set again after sorting.
void CFocusRing::SortByPosition() {
    const qsizetype n = entries_.size();
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype b = n - 1; b > i; --b)
            if (!IsBefore(entries_[b - 1], entries_[b])) entries_.swapItemsAt(b - 1, b);
}

// An editable combo box is selected as itself, but its edit is returned. A widget that is not in
// the ring is returned too, with the index unchanged.
QWidget* CFocusRing::SetCurrent(QWidget* w) {
    if (!w) return nullptr;
    SelectHwnd(w);
    if (IsComboBoxControl(w))
        if (QWidget* edit = ComboEdit(w)) return edit;
    return w;
}

void CFocusRing::SelectHwnd(QWidget* w) {
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i] && entries_[i].data() == w) {
            current_ = i;
            return;
        }
}

QWidget* CFocusRing::GetCurrentHwnd() const {
    // The index can lie past the end after a removal, and in an empty ring it is 0.
    if (current_ < 0 || current_ >= entries_.size()) return nullptr;
    return entries_[current_];
}

bool CFocusRing::IsStop(const QWidget* w) {
    // isVisible is false when a parent is hidden, so controls on a hidden page are passed over.
    if (!w || !w->isEnabled() || !w->isVisible() || !HasTabStop(w)) return false;
    // Only the checked button is a tab stop, so a set of radio buttons takes one step; the others
    // are reached by the in-group steps.
    if (IsRadioButton(w)) return static_cast<const QRadioButton*>(w)->isChecked();
    if (IsComboBoxControl(w)) return true;
    return !IsProgressControl(w);
}

QWidget* CFocusRing::Step(bool forward) {
    const int n = static_cast<int>(entries_.size());
    if (n == 0) return nullptr;
    // Wraps at both ends and makes at most n tries, the last on the starting entry itself: with 3
    // entries and index 2, a forward step tries 0, 1, 2. A lone stop therefore returns itself, and
    // when nothing qualifies the index is back where it began.
    for (int tried = 0; tried < n; ++tried) {
        if (forward)
            current_ = current_ >= n - 1 ? 0 : current_ + 1;
        else
            current_ = current_ <= 0 ? n - 1 : current_ - 1;
        QWidget* w = entries_[current_];
        if (!IsStop(w)) continue;
        if (IsComboBoxControl(w))
            if (QWidget* edit = ComboEdit(w)) return edit;
        return w;
    }
    return nullptr;
}

QWidget* CFocusRing::GetNext() { return Step(true); }
QWidget* CFocusRing::GetPrev() { return Step(false); }

QWidget* CFocusRing::GetPrevInGroup() {
    QWidget* w = GetCurrentHwnd();
    if (!IsRadioButton(w) || current_ == 0) return nullptr;
    // The button that opens a group is the upper limit: it is returned itself and the index stays.
    // The first entry of the ring has already given null above.
    if (OpensGroup(w)) return w;
    QWidget* before = entries_[current_ - 1];
    if (before && IsUsableWindow(before) && IsRadioButton(before)) {
        --current_;
        return before;
    }
    return nullptr;
}

// Looks at the one following entry only and does not wrap; a disabled radio button or any other
// control there ends the step with null.
QWidget* CFocusRing::GetNextInGroup() {
    QWidget* w = GetCurrentHwnd();
    if (!IsRadioButton(w) || current_ >= entries_.size() - 1) return nullptr;
    // A button that opens a group does not stop the step: the next enabled
    // radio button is taken, whatever its group.
    QWidget* after = entries_[current_ + 1];
    if (IsUsableWindow(after) && IsRadioButton(after)) {
        ++current_;
        return after;
    }
    return nullptr;
}

// Gives the focus to every entry before the control in turn, so their focus events run as if the
// clerk had tabbed through them. If the control is not in the ring, all entries are visited and
// the index stays unchanged. FocusHwnd goes straight to its widget instead.
void CFocusRing::FocusControl(QWidget* control) {
    if (!control) return;
    const int n = static_cast<int>(entries_.size());
    for (int i = 0; i < n; ++i) {
        QWidget* w = entries_[i];
        if (w == control) {
            current_ = i;
            QWidget* edit = IsComboBoxControl(w) ? ComboEdit(w) : nullptr;
            GiveFocus(edit ? edit : w);
            return;
        }
        GiveFocus(w);
    }
}

void CFocusRing::FocusHwnd(QWidget* w) {
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i] && entries_[i].data() == w) {
            current_ = i;
            GiveFocus(w);
            return;
        }
}

void CFocusRing::FocusIndex(int n) {
    // Index 0 is ignored along with invalid ones. IndexOf returns 0 for a widget it does not find
    // as well as for the first entry, so passing its result here does nothing in either case.
    if (n <= 0 || n >= entries_.size()) return;
    current_ = n;
    GiveFocus(entries_[n]);
}

int CFocusRing::IndexOf(const QWidget* w) const {
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i] && entries_[i].data() == w) return i;
    return 0;
}

void CCustomEdit::focusInEvent(QFocusEvent* event) {
    // The base class runs first, so the edit has finished its own focus handling before the view
    // is told.
    QLineEdit::focusInEvent(event);
    if (ViewLink* view = ActiveViewLink()) view->OnControlFocused(this);
}

CCustomCombo::CCustomCombo(QWidget* parent, bool editable) : QComboBox(parent) {
    if (editable) {
        setEditable(true);
        // Replaces the line edit that setEditable made, so that the editing part reports its focus
        // to the view too; the combo box takes ownership of it.
        setLineEdit(new CCustomEdit(this));
    }
}

void CCustomCombo::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    if (ViewLink* view = ActiveViewLink()) view->OnControlFocused(this);
}

}  // namespace nvx
