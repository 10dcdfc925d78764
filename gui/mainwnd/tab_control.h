// CTabCtrl: a row of tabs that, unlike a plain tab bar, can stand with no
// tab selected (the form view shows its select prompt then), and whose
// tabs carry a value each. Changing the selection by code says nothing;
// the clerk's change (a click, the arrow keys) emits selChange.
#pragma once
#include <QTabBar>
#include <QVariant>

namespace nvx {

class CTabCtrl : public QTabBar {
    Q_OBJECT
  public:
    explicit CTabCtrl(QWidget* parent = nullptr);

    int InsertItem(int position, const QString& text, const QVariant& data);
    void DeleteAllItems();
    int GetItemCount() const { return count(); }
    QVariant GetItemData(int index) const { return tabData(index); }
    // -1 when no tab is selected.
    int GetCurSel() const;
    // -1 (or an index out of range) selects no tab; returns the previous
    // selection.
    int SetCurSel(int index);

  signals:
    void selChange();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void OnCurrentChanged(int index);
    bool m_bNoSelection = true;
    bool m_bQuiet = false;
};

}  // namespace nvx
