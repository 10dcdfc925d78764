// A merchant number the engine does not know, typed into Add of the Switch
// Merchant window on the started program with the demonstration's two
// merchants: the box that refuses it tells the clerk where the merchants
// the engine knows are, and there they are: checked in the list, each
// showing its number when chosen.
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/resources.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/switch_merchant_dlg.h"
#include "modal_script.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

constexpr int kSwitchMerchantMenuCommand = 31796;
constexpr int kAddMerchantButton = 5441;
constexpr int kAddedNumberEdit = 5632;
constexpr int kAddedNumberOk = 10002;
constexpr int kChosenNumberEdit = 5440;
constexpr int kKnownMerchantList = 5448;
constexpr int kSwitchDialogCancel = 10219;

QPushButton* Button(QWidget* dialog, int id) {
    return qobject_cast<QPushButton*>(FindControl(dialog, id));
}

}  // namespace

class UnknownMerchantTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        QVERIFY2(program.Start(QStringLiteral(" -K8001")), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
    }

    void refusalPointsToTheKnownMerchants() {
        // No settings file: the engine cannot know this number.
        QVERIFY(!QFile::exists(program.demo.file(QStringLiteral("NORV9999.SET"))));
        QStringList checkedNumbers, uncheckedNumbers;
        testsupport::Script script({
            {"nvx::CSwitchMerchDlg", [](QWidget* w) { Button(w, kAddMerchantButton)->click(); }},
            {"nvx::CAddMerchantDlg",
             [](QWidget* w) {
                 qobject_cast<QLineEdit*>(FindControl(w, kAddedNumberEdit))
                     ->setText(QStringLiteral("9999"));
                 Button(w, kAddedNumberOk)->click();
             }},
            {"QMessageBox", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->accept(); }},
            {"nvx::CSwitchMerchDlg",
             [&](QWidget* w) {
                 // Where the box points: each checked row shows its number.
                 auto* list = qobject_cast<CCheckList*>(FindControl(w, kKnownMerchantList));
                 auto* number = qobject_cast<QLineEdit*>(FindControl(w, kChosenNumberEdit));
                 QVERIFY(list && number);
                 for (int i = 0; i < list->count(); ++i) {
                     list->setCurrentRow(i);
                     (CCheckList::CheckState(list->item(i)) == 1 ? checkedNumbers
                                                                 : uncheckedNumbers)
                         .append(number->text());
                 }
                 Button(w, kSwitchDialogCancel)->click();
             }},
        });
        program.frame->UpdateCommandUI();
        program.frame->FindMenuItem(kSwitchMerchantMenuCommand)->trigger();
        QVERIFY2(script.Done(), "steps left");
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
        QCOMPARE(script.messages.size(), 1);
        const QString box = script.messages.first();
        QVERIFY2(box.contains(ResString(11404)), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("check mark")), qPrintable(box));
        // The checked merchants are exactly those the engine has settings
        // for; the number refused is not among the rows.
        QCOMPARE(checkedNumbers, (QStringList{QStringLiteral("8001"), QStringLiteral("8003"),
                                              QStringLiteral("8002")}));
        QVERIFY(uncheckedNumbers.isEmpty());
        for (const QString& n : checkedNumbers)
            QVERIFY2(QFile::exists(program.demo.file("NORV" + n + ".SET")), qPrintable(n));
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8001"));
    }
};

NVX_ENGINE_QTEST(UnknownMerchantTest);

#include "test_unknown_merchant.moc"
