// The sortable list and the check list, driven with the mouse and the
// keyboard as a clerk drives them.
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "app/check_list.h"
#include "app/list_ctrl_ex.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Drives a sortable list and a check list through the mouse and keyboard events a user would send,
// then reads their state back. The sorting rule and the cutting of cell texts are called directly
// as static functions, while sorting by header and the checking of boxes go through widgets that
// must be on screen before a click is sent. Tests are tables of given and expected values run by
// one loop. The header steps build on each other in one list, while each check list case starts
// from a new one. Helpers turn rows and boxes into click positions.
QStringList Column(const CListCtrlEx& list, int column) {
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        out.append(list.topLevelItem(i)->text(column));
    return out;
}

// Header clicks must reach the viewport, which is the widget that receives the mouse events. The
// point is the section's left edge plus half its width, at half the header's height. That keeps it
// away from the section borders, where a press would begin a resize instead of a click. The list
// must already be laid out, or the section positions mean nothing.
void ClickHeader(CListCtrlEx& list, int column) {
    QHeaderView* h = list.header();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                   h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
}

}  // namespace

class ListCtrlExTest : public QObject {
    Q_OBJECT

  private slots:
    // Each column type orders its texts as that kind of value.
    void comparisonByColumnType() {
        // The two numbers are handed to CompareTexts as they stand, and the format is 0 for the
        // types that are not dates.
        struct Row {
            const char* name;
            int type;
            int dateFormat;
            QStringList given;
            QStringList ascending;
        };
        // Texts that cannot be read as their type still need a fixed place. 02/29/2001 is no real
        // day and 12/31/199 has a short year, so both come before the real dates. For expiry, 0650
        // sorts before 1298 and 1298 before 0149, so year 50 counts as 1950 and 49 as 2049. Among
        // numbers, abc takes the place of 0 and 100x that of 100.
        const Row rows[] = {
            {"dates month first",
             2,
             0,
             {"01/01/2000", "12/31/1999", "12/31/199", "02/29/2001"},
             {"12/31/199", "02/29/2001", "12/31/1999", "01/01/2000"}},
            {"dates day first",
             2,
             1,
             {"01/02/2000", "31/12/1999", "02/01/2000"},
             {"31/12/1999", "02/01/2000", "01/02/2000"}},
            {"dates year first",
             2,
             2,
             {"2000-01-02", "1999-12-31", "2000-02-01"},
             {"1999-12-31", "2000-01-02", "2000-02-01"}},
            {"expiry",
             3,
             0,
             {"0149", "1298", "2222", "0650", "13/25"},
             {"2222", "13/25", "0650", "1298", "0149"}},
            {"numbers",
             1,
             0,
             {"10.50", "9", "-3", "abc", "100x"},
             {"-3", "abc", "9", "10.50", "100x"}},
            {"times",
             4,
             0,
             {"13:05:00", "09:30:15", "25:00:00", "09:30:02"},
             {"25:00:00", "09:30:02", "09:30:15", "13:05:00"}},
            {"text without case",
             0,
             0,
             {"beta", "Alpha", "gamma", "ALPHB"},
             {"Alpha", "ALPHB", "beta", "gamma"}},
        };
        for (const Row& r : rows) {
            QStringList sorted = r.given;
            // The sort has to be stable: texts that compare equal keep their given order, so the
            // expected list has one right answer. The comparison returns a negative number when
            // the first text belongs before the second.
            std::stable_sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
                return CListCtrlEx::CompareTexts(a, b, r.type, r.dateFormat) < 0;
            });
            QVERIFY2(sorted == r.ascending, r.name);
        }
    }

    // Header clicks: the same column turns the direction, another column
    // starts ascending, an unsortable column changes nothing; item data
    // belongs to the list.
    void headerClicksSort() {
        CListCtrlEx list;
        // Column 2 is the one that must not sort; the other places hold -1, which matches no
        // column.
        list.SetUnsortableColumns({2, -1, -1, -1, -1, -1, -1, -1, -1, -1});
        list.SetColumnTypeCount(3);
        list.setHeaderLabels({"Amount", "Name", "Note"});
        list.SetColumnType(0, "1");
        list.SetColumnType(1, "0");
        list.SetColumnType(5, "1");  // no such column: ignored
        // Column 2 was given no type and answers 0. Column 3 lies past the three columns counted
        // above and answers -1, so the two cases can be told apart.
        QCOMPARE(list.GetColumnType(0), 1);
        QCOMPARE(list.GetColumnType(2), 0);
        QCOMPARE(list.GetColumnType(3), -1);
        // The amounts show a numeric sort, as text order would be 10, 100, 9. The notes run
        // against the names, so a sort by column 2 would give 100, 9, 10 and be noticed.
        const char* rows[][3] = {{"10", "b", "z"}, {"9", "a", "y"}, {"100", "c", "x"}};
        for (auto& r : rows) {
            auto* it = new QTreeWidgetItem(QStringList{r[0], r[1], r[2]});
            it->setData(0, Qt::UserRole, 77);
            // The list takes ownership of the item, so nothing here deletes it.
            list.addTopLevelItem(it);
        }
        list.resize(400, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Selected before the first click, so that the sorts have to carry the selection along.
        list.topLevelItem(0)->setSelected(true);  // "10"
        QSignalSpy moved(&list, &CListCtrlEx::SelectedItemMoved);

        // The steps depend on their order, as each starts from the state the last one left. Column
        // 0 goes up, down and up again; the click on column 2 leaves order, sort column and
        // direction alone; column 1 then starts ascending although column 0 was sorted last.
        struct Step {
            int column;
            QStringList amounts;
            int sortColumn;
            bool ascending;
        } steps[] = {
            {0, {"9", "10", "100"}, 0, true}, {0, {"100", "10", "9"}, 0, false},
            {0, {"9", "10", "100"}, 0, true}, {2, {"9", "10", "100"}, 0, true},
            {1, {"9", "10", "100"}, 1, true}, {1, {"100", "10", "9"}, 1, false},
        };
        for (const Step& s : steps) {
            ClickHeader(list, s.column);
            QCOMPARE(Column(list, 0), s.amounts);
            QCOMPARE(list.SortColumn(), s.sortColumn);
            QCOMPARE(list.SortAscending(), s.ascending);
        }
        // The selected item went along, and was reported at its new row.
        QCOMPARE(list.GetNextSelectedItem(-1), 1);
        // The search begins after the given row, so -1 covers the list from the top and row 1
        // finds nothing further.
        QCOMPARE(list.GetNextSelectedItem(1), -1);
        // last() needs at least one recorded signal, so this check has to come first.
        QVERIFY(!moved.isEmpty());
        QCOMPARE(moved.last().at(0).toInt(), 1);
        // Data values set by the owner are replaced by positions.
        for (int i = 0; i < 3; ++i)
            QVERIFY(list.topLevelItem(i)->data(0, Qt::UserRole).toInt() != 77);
        // The result is compared with 1, not with the three rows. Asking from row 0 then finds row
        // 1, which shows that the selection grew beyond what a search from the top would reveal.
        QCOMPARE(list.SelectAll(), 1);
        QCOMPARE(list.GetNextSelectedItem(0), 1);
        // Three items occupy rows 0 to 2, so 3 is the first row past the end.
        QCOMPARE(list.IsValidItem(3), 0);
        QCOMPARE(list.SelectItem(3), 0);
    }

    void cellTextsAreCutToTheirCell() {
        const QFontMetrics fm(QApplication::font());
        const QString wide = "Authorization for a long customer name";
        // Cell widths are derived from the measured text, so the cases hold whatever font the
        // machine has.
        const int w = fm.horizontalAdvance(wide);
        struct Row {
            QString text;
            int cell;
        } rows[] = {{wide, w + 10}, {wide, w}, {wide, w / 2}, {"W", 3}, {"", 0}};
        for (const Row& r : rows) {
            const QString shown = CListCtrlEx::FitCellText(r.text, fm, r.cell);
            // Four pixels of the cell are kept free, and the text must be strictly narrower than
            // the rest. With w + 10 it stays whole, with exactly w it is cut. The empty text in a
            // cell of 0 fails the test too, since 0 is not below -4, and so is expected to end in
            // dots.
            if (fm.horizontalAdvance(r.text) < r.cell - 4) {
                QCOMPARE(shown, r.text);
                continue;
            }
            QVERIFY2(shown.endsWith("..."), qPrintable(shown));
            // Without the three dots, what remains must be an unchanged beginning of the text.
            const QString kept = shown.chopped(3);
            QVERIFY(r.text.startsWith(kept));
            // Either it fits, or only one character is left.
            QVERIFY(fm.horizontalAdvance(shown) <= r.cell - 4 || kept.size() <= 1);
        }
        // A cell of 3 leaves -1 pixels, yet the first character is kept and the dots are still
        // added.
        QCOMPARE(CListCtrlEx::FitCellText("W", fm, 3), "W...");
    }
};
NVX_QTEST(ListCtrlExTest);

class CheckListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CCheckList> Make(QList<int> states) {
        auto list = std::make_unique<CCheckList>();
        list->SetCheckBitmap(219);
        for (int s : states) {
            // The number is taken before the item is added, so the first one is Item 0.
            auto* it = new QListWidgetItem(QStringLiteral("Item %1").arg(list->count()));
            CCheckList::SetCheckState(it, s);
            list->addItem(it);
        }
        list->resize(200, 200);
        // Showing does not wait for the window, so callers wait for exposure before they click or
        // take a picture.
        list->show();
        return list;
    }
    static QList<int> States(const CCheckList& l) {
        QList<int> out;
        for (int i = 0; i < l.count(); ++i) out.append(CCheckList::CheckState(l.item(i)));
        return out;
    }
    // The box rectangle is in viewport coordinates, the same ones the click is sent in.
    static void ClickBox(CCheckList& l, int row) {
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, l.CheckBoxRect(row).center());
    }
    // Clicks 60 pixels from the row's left edge, which lies beyond the box and still inside a list
    // 200 pixels wide.
    static void ClickText(CCheckList& l, int row) {
        const QRect r = l.visualItemRect(l.item(row));
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, QPoint(r.left() + 60, r.center().y()));
    }

  private slots:
    void clicksAndKeys() {
        struct Case {
            const char* name;
            QList<int> start;
            bool readOnly;
            bool single;
            std::function<void(CCheckList&)> act;
            QList<int> expected;
        };
        const Case cases[] = {
            {"box click toggles",
             {0, 1, 0},
             false,
             false,
             [](CCheckList& l) {
                 // One box goes from 0 to 1 and the other from 1 to 0; the third row shows that
                 // neighbours are left alone.
                 ClickBox(l, 0);
                 ClickBox(l, 1);
             },
             {1, 0, 0}},
            {"text click does not toggle",
             {0, 1},
             false,
             false,
             [](CCheckList& l) { ClickText(l, 0); },
             {0, 1}},
            {"third state and other data never toggle",
             {2, 5},
             false,
             false,
             [](CCheckList& l) {
                 ClickBox(l, 0);
                 ClickBox(l, 1);
             },
             {2, 5}},
            {"single check: text click checks one",
             {1, 0, 0},
             false,
             true,
             [](CCheckList& l) { ClickText(l, 2); },
             {0, 0, 1}},
            {"single check: checked stays checked",
             {0, 1, 0},
             false,
             true,
             [](CCheckList& l) { ClickBox(l, 1); },
             {0, 1, 0}},
            {"space toggles the current item",
             {0, 0},
             false,
             false,
             [](CCheckList& l) {
                 // The key acts on the current row, so it is set first; row 0 must stay unchecked.
                 l.setCurrentRow(1);
                 QTest::keyClick(&l, Qt::Key_Space);
             },
             {0, 1}},
            {"space in single check",
             {1, 0},
             false,
             true,
             [](CCheckList& l) {
                 // Checking row 1 has to clear row 0 as well, since single check leaves one row
                 // checked.
                 l.setCurrentRow(1);
                 QTest::keyClick(&l, Qt::Key_Space);
             },
             {0, 1}},
            {"read only: clicks and space change nothing",
             {0, 1},
             true,
             false,
             [](CCheckList& l) {
                 // Tries both ways of changing a state, the mouse on an unchecked row and the key
                 // on a checked one.
                 ClickBox(l, 0);
                 l.setCurrentRow(1);
                 QTest::keyClick(&l, Qt::Key_Space);
             },
             {0, 1}},
        };
        for (const Case& c : cases) {
            auto list = Make(c.start);
            list->SetReadOnly(c.readOnly);
            list->SetSingleCheck(c.single);
            QVERIFY(QTest::qWaitForWindowExposed(list.get()));
            c.act(*list);
            QVERIFY2(States(*list) == c.expected, c.name);
            // In single check the checked row must be the selected one too. A new case of this
            // kind has to expect a 1 somewhere, as otherwise indexOf gives -1 and there is no item
            // to ask.
            if (c.single && !c.readOnly) {
                const int checked = c.expected.indexOf(1);
                QVERIFY2(list->item(checked)->isSelected(), c.name);
            }
        }
    }

    // The third state shows its own picture; data 5 shows no box.
    void drawsBoxesByState() {
        auto list = Make({0, 1, 2, 5});
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        const QImage shot = list->viewport()->grab().toImage();
        auto box = [&](int row) { return shot.copy(list->CheckBoxRect(row)); };
        QVERIFY(box(0) != box(1));
        QVERIFY(box(1) != box(2));
        QVERIFY(box(0) != box(2));
        const QImage none = box(3);
        // The corner pixel stands for the background; one pixel of another colour in the rectangle
        // means that something was drawn.
        const QColor bg = none.pixelColor(0, 0);
        bool plain = true;
        for (int x = 0; x < none.width(); ++x)
            for (int y = 0; y < none.height(); ++y)
                if (none.pixelColor(x, y) != bg) plain = false;
        QVERIFY(plain);
        // The picture is kept for looking at and is compared with nothing. It is written only when
        // the checks above pass, since a failed QVERIFY leaves the function.
        shot.save(testsupport::OutputFile("check_list.png"));
    }
};
NVX_QTEST(CheckListTest);

#include "test_lists.moc"
