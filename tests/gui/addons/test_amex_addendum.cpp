// The card addendum dialog in entry mode, over a line-item list: the lines
// are filled from the top, OK replaces the list's rows by one row holding
// the four lines in columns 12 to 15, Cancel and a list without those
// columns change nothing.
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>

#include "addons/amex_addendum.h"
#include "app/resources.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

class AmexAddendumTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

    // Runs the dialog over the list, fills the four lines, presses the
    // button; the message texts shown meanwhile, and whether the dialog
    // stayed open after the button, come back.
    struct Run {
        QStringList messages;
        bool stayedOpen = false;
        QStringList shownLines;
    };
    Run RunDialog(QTreeWidget& list, const QStringList& lines, int button) {
        Run run;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            auto* dlg = qobject_cast<CAmexAdd*>(modal);
            if (!dlg) return;
            const int ids[] = {CAmexAdd::IDC_LINE1, CAmexAdd::IDC_LINE2, CAmexAdd::IDC_LINE3,
                               CAmexAdd::IDC_LINE4};
            for (int i = 0; i < 4; ++i) {
                auto* e = qobject_cast<QLineEdit*>(dlg->GetDlgItem(ids[i]));
                run.shownLines.append(e->text());
                e->setText(lines.value(i));
            }
            {
                testsupport::RecordedBoxes boxes;
                qobject_cast<QAbstractButton*>(dlg->GetDlgItem(button))->click();
                run.messages = boxes.Texts();
            }
            run.stayedOpen = dlg->isVisible();
            if (run.stayedOpen)
                qobject_cast<QAbstractButton*>(dlg->GetDlgItem(CAmexAdd::IDC_ADDCANCEL))->click();
        });
        CAmexAdd dlg(nullptr, &list, 1);
        dlg.DoModal();
        return run;
    }
    static QStringList RowTexts(const QTreeWidget& list, int row) {
        QStringList t;
        for (int c = 0; c < list.columnCount(); ++c) t.append(list.topLevelItem(row)->text(c));
        return t;
    }

  private slots:
    void orderOfLines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("line 1 only") << QStringList{"one"} << true;
        QTest::newRow("all empty") << QStringList{} << true;
        QTest::newRow("line 2 without line 1") << QStringList{"", "two"} << false;
        QTest::newRow("line 3 missing before 4") << QStringList{"one", "two", "", "four"} << false;
        QTest::newRow("all four") << QStringList{"one", "two", "three", "four"} << true;
    }
    void orderOfLines() {
        QFETCH(QStringList, lines);
        QFETCH(bool, accepted);
        QTreeWidget list;
        list.setColumnCount(16);
        for (int i = 0; i < 2; ++i) {
            auto* row = new QTreeWidgetItem;
            row->setText(0, QStringLiteral("ITEM%1").arg(i));
            row->setText(12, QStringLiteral("old"));
            list.addTopLevelItem(row);
        }
        const Run run = RunDialog(list, lines, CAmexAdd::IDC_ADDOK);
        // The dialog opened with row 0's addendum.
        QCOMPARE(run.shownLines.value(0), QStringLiteral("old"));
        QCOMPARE(run.stayedOpen, !accepted);
        QCOMPARE(run.messages, accepted ? QStringList{} : QStringList{ResString(13022)});
        if (!accepted) {
            QCOMPARE(list.topLevelItemCount(), 2);
            QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("ITEM0"));
            return;
        }
        QCOMPARE(list.topLevelItemCount(), 1);
        QStringList expected(16);
        for (int i = 0; i < 4; ++i) expected[12 + i] = lines.value(i);
        QCOMPARE(RowTexts(list, 0), expected);
    }

    // Cancel leaves the list alone; a list with fewer than 13 columns is
    // neither read nor written.
    void cancelAndShortList() {
        QTreeWidget list;
        list.setColumnCount(16);
        auto* row = new QTreeWidgetItem;
        row->setText(13, QStringLiteral("kept"));
        list.addTopLevelItem(row);
        RunDialog(list, {"new"}, CAmexAdd::IDC_ADDCANCEL);
        QCOMPARE(list.topLevelItem(0)->text(13), QStringLiteral("kept"));

        QTreeWidget shortList;
        shortList.setColumnCount(12);
        auto* item = new QTreeWidgetItem;
        item->setText(0, QStringLiteral("ITEM"));
        shortList.addTopLevelItem(item);
        const Run run = RunDialog(shortList, {"one"}, CAmexAdd::IDC_ADDOK);
        QCOMPARE(run.shownLines, (QStringList{"", "", "", ""}));
        QVERIFY(!run.stayedOpen);
        QCOMPARE(shortList.topLevelItemCount(), 1);
        QCOMPARE(shortList.topLevelItem(0)->text(0), QStringLiteral("ITEM"));
    }
};

NVX_QTEST(AmexAddendumTest);

#include "test_amex_addendum.moc"
