// The demonstration's merchants on the started program: the demonstration
// copy with the merchant table the demonstration ships beside it, started
// for merchant 8001 as "-K8001" starts it. Setup, Switch Merchant lists the
// merchants whose settings the demonstration has, Cancel leaves no control
// character in the title or the status bar, and a switch to the second
// merchant is taken by the engine.
#include <QDir>
#include <QListWidget>
#include <QLineEdit>
#include <algorithm>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "mainwnd/switch_merchant_dlg.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

constexpr int kSwitchMerchantCommand = 31796;
constexpr int kMerchantListId = 5448;
constexpr int kSwitchOkId = 10020;
constexpr int kSwitchCancelId = 10219;

bool HoldsControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Every text the frame shows in its title and status bar.
QStringList FrameTexts(CMainFrame* frame) {
    QStringList texts{frame->windowTitle(), frame->statusBar()->currentMessage()};
    for (QLabel* label : frame->statusBar()->findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

// Every label and list text of the merchants dialog.
QStringList DialogTexts(QWidget* dialog) {
    QStringList texts{dialog->windowTitle()};
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts.append(label->text());
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) texts.append(edit->text());
    if (auto* list = qobject_cast<QListWidget*>(FindControl(dialog, kMerchantListId)))
        for (int i = 0; i < list->count(); ++i) texts.append(list->item(i)->text());
    return texts;
}

}  // namespace

class DemoMerchantsTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    // Opens Setup, Switch Merchant from the menu; the handler answers the
    // merchants dialog.
    void OpenSwitchMerchant(const std::function<void(QWidget*)>& answer) {
        QAction* item = program.frame->FindMenuItem(kSwitchMerchantCommand);
        QVERIFY(item);
        program.frame->UpdateCommandUI();
        QVERIFY(item->isEnabled());
        bool seen = false;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            if (qobject_cast<CSwitchMerchDlg*>(modal)) {
                seen = true;
                answer(modal);
            } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                d->reject();
            }
        });
        item->trigger();
        QVERIFY(seen);
        QVERIFY2(closer.MessageTexts().isEmpty(), qPrintable(closer.MessageTexts().join('|')));
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        QVERIFY2(program.Start(QStringLiteral(" -K8001")), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8001"));
    }

    // The dialog lists both merchants as the engine knows them (checked),
    // nothing else; Cancel changes nothing and shows no control character.
    void listedAndCancelled() {
        CMainFrame* frame = program.frame;
        const QString title = frame->windowTitle();
        QStringList listed, shown;
        QList<int> checks;
        OpenSwitchMerchant([&](QWidget* dialog) {
            auto* list = qobject_cast<QListWidget*>(FindControl(dialog, kMerchantListId));
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i) {
                listed.append(list->item(i)->text());
                checks.append(CCheckList::CheckState(list->item(i)));
            }
            shown = DialogTexts(dialog);
            QDir().mkpath(QStringLiteral(NVX_TEST_OUTPUT_DIR));
            QVERIFY(dialog->grab().save(QStringLiteral(NVX_TEST_OUTPUT_DIR) +
                                        "/demo-merchants-switch.png"));
            auto* cancel = qobject_cast<QPushButton*>(FindControl(dialog, kSwitchCancelId));
            QVERIFY(cancel);
            cancel->click();
        });
        QCOMPARE(listed, (QStringList{QStringLiteral("DEMO STORE"), QStringLiteral("SECOND STORE")}));
        QCOMPARE(checks, (QList<int>{1, 1}));
        for (const QString& text : shown) QVERIFY2(!HoldsControlCharacter(text), qPrintable(text));
        QCOMPARE(frame->m_strMerchantNumber, QStringLiteral("8001"));
        QCOMPARE(frame->windowTitle(), title);
        for (const QString& text : FrameTexts(frame))
            QVERIFY2(!HoldsControlCharacter(text), qPrintable(text.toUtf8().toHex()));
        QVERIFY(frame->grab().save(QStringLiteral(NVX_TEST_OUTPUT_DIR) +
                                   "/demo-merchants-cancelled.png"));
    }

    // The second merchant chosen: the engine takes it under its own name.
    void secondMerchantTaken() {
        CMainFrame* frame = program.frame;
        OpenSwitchMerchant([](QWidget* dialog) {
            auto* list = qobject_cast<QListWidget*>(FindControl(dialog, kMerchantListId));
            QVERIFY(list);
            const auto items = list->findItems(QStringLiteral("SECOND STORE"), Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            list->setCurrentItem(items.first());
            auto* ok = qobject_cast<QPushButton*>(FindControl(dialog, kSwitchOkId));
            QVERIFY(ok);
            ok->click();
        });
        QCOMPARE(frame->m_strMerchantNumber, QStringLiteral("8002"));
        QCOMPARE(frame->m_strMerchantName, QStringLiteral("SECOND STORE"));
        QVERIFY(testsupport::EngineRequests(program.Log()).contains(QStringLiteral("\"US\",\"8002\"")));
        for (const QString& text : FrameTexts(frame))
            QVERIFY2(!HoldsControlCharacter(text), qPrintable(text.toUtf8().toHex()));
    }
};

NVX_ENGINE_QTEST(DemoMerchantsTest);
#include "test_demo_merchants.moc"
