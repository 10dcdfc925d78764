// Setup › Transactions Shown on the started program: the credit
// transactions ticked and reordered by clicks; a payment type left without
// a ticked transaction is refused; on OK the credit tabs are rebuilt in the
// new order and the merchant table keeps the choice.
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "mainwnd/tab_control.h"
#include "modal_script.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

// The click goes to the viewport because item rectangles are in viewport coordinates. It toggles
// the box, so a caller that wants a given state must check it first.
void ClickBox(CCheckList* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(row).center());
}

// Captures order and tick state together, one "text=state" string per row, so a single comparison
// covers both.
QStringList Rows(CCheckList* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text() + "=" +
                    QString::number(CCheckList::CheckState(list->item(i))));
    return rows;
}

}  // namespace

class TransactionChoiceTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() { QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | "))); }

    void creditTabsFollowTheChoice() {
        CNVXgui32View* view = program.view;
        const FormInfo* credit = view->m_pForms[CNVXgui32View::kCredit].get();
        QVERIFY(credit);
        // Tells whether the dialog has a second payment type to switch to, which decides how the
        // refusal is provoked below.
        const bool otherType = view->m_pForms[1] || view->m_pForms[2];
        QStringList before, untickedAll, after;
        int typeAfterRefusal = -1;
        // Runs while the menu trigger below is still inside the modal dialog. It fills the
        // captured lists, which are compared only after the dialog has closed.
        auto dialog = [&](QWidget* w) {
            auto* list = qobject_cast<CCheckList*>(FindControl(w, 10461));
            auto* type = qobject_cast<QComboBox*>(FindControl(w, 10466));
            QVERIFY(list && type && list->count() >= 2);
            before = Rows(list);
            // Only ticked rows are clicked, since a click on an unticked one would tick it.
            for (int row = 0; row < list->count(); ++row)
                if (CCheckList::CheckState(list->item(row)) == 1) ClickBox(list, row);
            untickedAll = Rows(list);
            // Another payment type, or OK, with nothing ticked: refused.
            if (otherType)
                type->setCurrentIndex(1);
            else
                qobject_cast<QPushButton*>(FindControl(w, 10464))->click();
            // Index 0 after a refused switch means the combo box went back to credit. On the OK
            // path the type was never changed.
            typeAfterRefusal = type->currentIndex();
            // With rows A and B on top, both get ticked, then B is made current and moved up,
            // leaving "B=1", "A=1".
            ClickBox(list, 0);
            ClickBox(list, 1);
            list->setCurrentRow(1);
            qobject_cast<QPushButton*>(FindControl(w, 10463))->click();
            after = Rows(list);
            QVERIFY(w->grab().save(testsupport::OutputFile("transactions-shown.png")));
            qobject_cast<QPushButton*>(FindControl(w, 10464))->click();
        };
        // The message box opens while the dialog step is still running, so its entry comes second
        // and accepting it lets that step go on.
        testsupport::Script script(
            {{"nvx::NVXSelectXactionDlg", dialog},
             {"QMessageBox", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->accept(); }}});
        program.frame->FindMenuItem(31908)->trigger();
        QVERIFY2(script.Done(), "steps left");
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
        // Exactly one message: the refusal, and none from the final OK with two rows ticked.
        QCOMPARE(script.messages, QStringList{ResString(11827)});
        QCOMPARE(typeAfterRefusal, 0);
        for (const QString& row : untickedAll) QVERIFY2(row.endsWith("=0"), qPrintable(row));
        // The first two, swapped, ticked; the rest unticked.
        const QString first = before[0].section('=', 0, 0);
        const QString second = before[1].section('=', 0, 0);
        QCOMPARE(after.mid(0, 2), (QStringList{second + "=1", first + "=1"}));
        for (const QString& row : after.mid(2)) QVERIFY2(row.endsWith("=0"), qPrintable(row));

        // The dialog lists names, while the tabs and the merchant table use codes. The second name
        // comes first because the rows were swapped.
        const QStringList codes{credit->transactionByName.value(second)->code,
                                credit->transactionByName.value(first)->code};
        XActionsArray* shown = program.frame->m_pMerchantActions;
        QVERIFY(shown);
        QCOMPARE(shown->GetCount(0), 2);
        QCOMPARE((QStringList{shown->GetAt(0, 0), shown->GetAt(0, 1)}), codes);
        CTabCtrl* tabs = view->m_tabCredit;
        QCOMPARE(tabs->GetItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(tabs->tabText(i), credit->tabTextByCode.value(codes[i]));
        // The merchant table keeps the choice.
        QFile table(program.frame->MerchantTablePath());
        QVERIFY(table.open(QIODevice::ReadOnly));
        QStringList merchants;
        XActionsMap stored;
        // Parsing the file from disk shows that the choice was written out, not just held in the
        // frame's array checked above.
        QVERIFY(ReadMerchantTable(table.readAll(), merchants, stored));
        const XActionsArray* kept = stored.Find(PlaceholderMerchant());
        QVERIFY(kept);
        QCOMPARE((QStringList{kept->GetAt(0, 0), kept->GetAt(0, 1)}), codes);
    }
};

NVX_ENGINE_QTEST(TransactionChoiceTest);

#include "test_transaction_choice.moc"
