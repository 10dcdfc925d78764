/*
 * Lays a "no tab selected" state over QTabBar, which keeps a current tab of its own while it has
 * tabs. m_bNoSelection hides that tab from GetCurSel and from painting, and m_bQuiet keeps changes
 * made by code from reaching selChange.
 */
#include "mainwnd/tab_control.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace nvx {

CTabCtrl::CTabCtrl(QWidget* parent) : QTabBar(parent) {
    setDrawBase(true);
    setExpanding(false);
    setUsesScrollButtons(true);
    connect(this, &QTabBar::currentChanged, this, &CTabCtrl::OnCurrentChanged);
}

int CTabCtrl::InsertItem(int position, const QString& text, const QVariant& data) {
    // The first tab put into an empty bar becomes current by itself; held quiet, this neither
    // selects it nor emits selChange.
    m_bQuiet = true;
    const int at = insertTab(position, text);
    setTabData(at, data);
    m_bQuiet = false;
    return at;
}

void CTabCtrl::DeleteAllItems() {
    m_bQuiet = true;
    while (count() > 0) removeTab(count() - 1);
    m_bQuiet = false;
    m_bNoSelection = true;
    update();
}

int CTabCtrl::GetCurSel() const { return m_bNoSelection ? -1 : currentIndex(); }

int CTabCtrl::SetCurSel(int index) {
    const int old = GetCurSel();
    m_bQuiet = true;
    if (index < 0 || index >= count()) {
        m_bNoSelection = true;
    } else {
        // Cleared by hand, since OnCurrentChanged returns early while quiet and is not called at
        // all if the index is already current.
        m_bNoSelection = false;
        setCurrentIndex(index);
    }
    m_bQuiet = false;
    update();
    return old;
}

void CTabCtrl::OnCurrentChanged(int index) {
    if (m_bQuiet) return;
    m_bNoSelection = index < 0;
    update();
    emit selChange();
}

void CTabCtrl::mousePressEvent(QMouseEvent* event) {
    // With no tab selected, the tab bar's own current tab can be clicked
    // and must select it.
    const int at = tabAt(event->position().toPoint());
    if (m_bNoSelection && at >= 0 && at == currentIndex() && event->button() == Qt::LeftButton) {
        m_bNoSelection = false;
        update();
        emit selChange();
        return;
    }
    QTabBar::mousePressEvent(event);
}

void CTabCtrl::paintEvent(QPaintEvent* event) {
    if (!m_bNoSelection) {
        QTabBar::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        // The base class still marks its current tab as selected, so the mark is taken off before
        // drawing.
        opt.state &= ~QStyle::State_Selected;
        p.drawControl(QStyle::CE_TabBarTab, opt);
    }
}

}  // namespace nvx
