// The focus ring of the form view, the control-class tests and the custom
// edit and combo box of the entry pages.
//
// The clerk moves through a form with keys, not the mouse, and the focus
// goes in screen order (top to bottom, then left to right), not in the
// order the controls were made: CFocusRing is the list of controls the view
// steps over, skipping what cannot take input (hidden, disabled, not a tab
// stop, an unchecked radio button, a progress bar).
//
// The class tests tell what kind of control a widget is, by the class names
// the design uses ("Button", "Edit", "ComboBox" ...); a disabled control is
// of no class.
#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace nvx {

// The design's class name of a widget ("Button", "Static", "Edit",
// "ComboBox", "SysTabControl32", "msctls_progress32", "SysListView32",
// "ListBox"), empty for any other widget.
QString WindowClassName(const QWidget* w);
// The class name compared exactly; no enabled test; 0 for null.
int IsWindowOfClass(const QWidget* w, const char* className);
// 1 for an existing, enabled widget.
int IsUsableWindow(const QWidget* w);

int IsButtonControl(const QWidget* w);
int IsGroupOrTabStopButton(const QWidget* w);
int IsCheckStyleButton(const QWidget* w);
int IsRadioButton(const QWidget* w);
int IsNonTabStopButton(const QWidget* w);
int IsStaticControl(const QWidget* w);
int IsEditControl(const QWidget* w);
int IsComboBoxControl(const QWidget* w);
int IsTabControl(const QWidget* w);
int IsProgressControl(const QWidget* w);
int IsListViewControl(const QWidget* w);
int IsListBoxControl(const QWidget* w);

// Whether a widget is a tab stop (takes the focus by the keyboard), and
// whether it opens a group of controls.
bool HasTabStop(const QWidget* w);
bool OpensGroup(const QWidget* w);

class CFocusRing {
  public:
    CFocusRing() = default;
    ~CFocusRing() { Clear(); }
    CFocusRing(const CFocusRing&) = delete;
    CFocusRing& operator=(const CFocusRing&) = delete;

    // Every control below the parent, at any depth (not the inner parts of
    // a control, such as a combo box's edit); 0 for a null parent, else 1.
    int AddChildren(QWidget* parent);
    int AddControl(QWidget* control);
    // Appends the other ring's entries; their count.
    int Append(const CFocusRing& other);
    // Removes every entry of the control.
    void RemoveControl(QWidget* control);
    // Orders the entries by screen position: top first, then left.
    void SortByPosition();

    // Makes the first entry of the window current; the window to focus (a
    // combo box's edit part for an enabled combo box that has one).
    QWidget* SetCurrent(QWidget* w);
    void SelectHwnd(QWidget* w);
    QWidget* GetCurrentHwnd() const;
    QWidget* GetCurrentWnd() const { return GetCurrentHwnd(); }
    // The next or previous stop, which becomes current; null for an empty
    // ring or when no entry is a stop.
    QWidget* GetNext();
    QWidget* GetPrev();
    // The next or previous radio button of the current group.
    QWidget* GetNextInGroup();
    QWidget* GetPrevInGroup();
    void FocusControl(QWidget* control);
    void FocusHwnd(QWidget* w);
    void FocusIndex(int n);
    // Index of the first entry of the window; 0 also when absent.
    int IndexOf(const QWidget* w) const;
    int GetCount() const { return static_cast<int>(entries_.size()); }
    int GetWndCount() const { return GetCount(); }
    int CurrentIndex() const { return current_; }
    // 1 when the first control's top is above the second's, or level with
    // it and left of it; 0 when either is gone.
    static int IsBefore(const QWidget* a, const QWidget* b);
    int IsBeforeByFocus(QWidget* a, QWidget* b);

  private:
    void Clear();
    QWidget* Step(bool forward);
    static bool IsStop(const QWidget* w);

    QList<QPointer<QWidget>> entries_;
    int current_ = 0;
};

// An edit of the entry pages: tells the active view when it gets the focus,
// so that the view's focus ring follows the mouse as well as the keys.
class CCustomEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit CCustomEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  protected:
    void focusInEvent(QFocusEvent* event) override;
};

// A combo box of the entry pages whose edit part is a CCustomEdit.
class CCustomCombo : public QComboBox {
    Q_OBJECT
  public:
    explicit CCustomCombo(QWidget* parent = nullptr, bool editable = true);

  protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace nvx
