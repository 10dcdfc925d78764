// CCheckList: a list box with a check box in front of every item. Each
// item's check state is its data value (Qt::UserRole): 0 unchecked, 1
// checked, 2 a third state that is drawn but never toggled; any other value
// draws no box and never toggles. The owner reads and writes the states
// through the items' data. Boxes are drawn only once a check bitmap is set.
//
// Read-only: clicks and the space key change nothing. Single-check: checking
// an item unchecks all others and selects it. Focus frame: the frame is
// drawn around every selected item, not only the one with the focus.
#pragma once
#include <QListWidget>

namespace nvx {

class CCheckList : public QListWidget {
    Q_OBJECT

  public:
    static constexpr int kCheckColumn = 20;  // the box column, left of the text
    static constexpr int kBoxSize = 12;

    explicit CCheckList(QWidget* parent = nullptr);
    ~CCheckList() override;

    void SetCheckBitmap(int bitmapId);
    void SetReadOnly(bool on) { m_bReadOnly = on; }
    void SetFocusFrame(bool on) { m_bFocusFrame = on; }
    void SetSingleCheck(bool on) { m_bSingleCheck = on; }
    int CheckBitmap() const { return m_nCheckBitmap; }
    bool IsReadOnly() const { return m_bReadOnly; }
    bool HasFocusFrame() const { return m_bFocusFrame; }
    bool IsSingleCheck() const { return m_bSingleCheck; }

    static int CheckState(const QListWidgetItem* item);
    static void SetCheckState(QListWidgetItem* item, int state);
    // The rectangle of the item's check box in viewport coordinates.
    QRect CheckBoxRect(int row) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void Toggle(int row);

    int m_nCheckBitmap = 0;
    bool m_bReadOnly = false;
    bool m_bFocusFrame = false;
    bool m_bSingleCheck = false;
};

}  // namespace nvx
