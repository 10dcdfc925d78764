// The clerk's hand on the line-item grid: a drop-down cell picked, a cell
// typed into and left with Tab.
#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include "addons/line_item_grid.h"

namespace testsupport {

// A choice of a drop-down cell, as the clerk picks it.
inline void LineItemPick(nvx::CLineItemGridWnd* grid, int row, int col, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(grid->CellWidget(row, col));
    QVERIFY(combo);
    const int at = combo->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    combo->setCurrentIndex(at);
    emit combo->activated(at);
}

// A cell typed into and left with Tab.
inline void LineItemEdit(nvx::CLineItemGridWnd* grid, int row, int col, const QString& text) {
    grid->setCurrentCell(row - 1, col - 1);
    grid->editItem(grid->item(row - 1, col - 1));
    // The editor over the cell; one closed a moment ago may not be gone yet.
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible() &&
            e->geometry().intersects(grid->visualItemRect(grid->item(row - 1, col - 1))))
            editor = e;
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Tab);
}

}  // namespace testsupport
