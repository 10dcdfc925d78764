// Switching the merchant on the started program: two merchants the engine
// knows, the merchant menu of the Setup menu opened and an entry clicked
// as a clerk clicks it. The engine is told with "US"; the title, the
// engine's values and the stored merchant table follow the merchant it
// took; a merchant it refuses leaves everything on the one before.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "dialogs/batch_dialogs.h"
#include "forms/response_window.h"
#include "mainwnd/merchant_switch.h"
#include "mainwnd/switch_merchant_dlg.h"
#include "mainwnd/transaction_dialog.h"
#include "modal_script.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "support/qtest_main.h"
#include "two_merchants.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

// Clicks the entry with the text in the pop-up menu that opens while the
// test waits, and notes the texts the menu held.
class PopupChooser {
  public:
    explicit PopupChooser(QString choose) : choose_(std::move(choose)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    QStringList offered;
    bool clicked = false;

  private:
    void Poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || clicked) return;
        for (QAction* a : menu->actions()) offered.append(a->text());
        for (QAction* a : menu->actions())
            if (a->text() == choose_) {
                clicked = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        clicked = true;
        menu->close();
    }
    QString choose_;
    QTimer timer_;
};

QString Quoted(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

}  // namespace

class MerchantSwitchTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString why;
        QVERIFY2(testsupport::MakeTwoMerchantCopy(program.demo, &why), qPrintable(why));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        QCOMPARE(program.frame->m_strMerchantNumber, testsupport::kFirstMerchant);
        QVERIFY(program.frame->windowTitle().contains(QStringLiteral("DEMO STORE")));
    }

    void switchThroughTheMerchantMenu() {
        const struct {
            const char* what;
            QString number;         // the merchant whose menu entry is clicked
            QString removeSetFile;  // taken away first: the engine refuses
            bool taken;
            QString current;  // the merchant afterwards
            QString store;    // the store on the title afterwards
            const char* png;
        } cases[] = {
            {"to the second merchant", testsupport::kSecondMerchant, QString(), true,
             testsupport::kSecondMerchant, testsupport::kSecondStore, "merchant-switched.png"},
            {"refused by the engine", testsupport::kFirstMerchant, "NORV1111.SET", false,
             testsupport::kSecondMerchant, testsupport::kSecondStore, "merchant-refused.png"},
        };
        CMainFrame* frame = program.frame;
        for (const auto& c : cases) {
            if (!c.removeSetFile.isEmpty())
                QVERIFY(QFile::remove(program.demo.file(c.removeSetFile)));
            const QString before = frame->m_arrMerchants.join('|');
            const QString number = c.number;
            // The menu names the merchant as the engine named it.
            const QString choose = frame->m_mapMerchantNames.value(number);
            QVERIFY2(!choose.isEmpty(), c.what);
            const qsizetype asked = testsupport::EngineRequests(program.Log()).size();

            QAction* item = frame->FindMenuItem(31932);
            QVERIFY2(item, c.what);
            frame->UpdateCommandUI();
            QVERIFY2(item->isEnabled(), c.what);
            PopupChooser chooser(choose);
            item->trigger();
            QTRY_VERIFY2(chooser.clicked, c.what);
            // The menu offers the merchant not current only.
            QCOMPARE(chooser.offered, QStringList{choose});

            const QStringList sent = testsupport::EngineRequests(program.Log()).mid(asked);
            QVERIFY2(sent.contains(Quoted("US", number)), qPrintable(sent.join('\n')));
            QCOMPARE(frame->m_strMerchantNumber, c.current);
            QCOMPARE(frame->m_arrMerchants[0].left(4), c.current);
            QVERIFY2(frame->windowTitle().contains(c.store), qPrintable(frame->windowTitle()));
            if (!c.taken) {
                QCOMPARE(frame->m_arrMerchants.join('|'), before);
                // The panel says the switch was refused, and why.
                const QString panel = program.view->m_pResponse->Text();
                QVERIFY2(panel.startsWith(ResString(11404) + ResString(11383)), qPrintable(panel));
                // Nothing was read again for a merchant the engine did not take.
                QVERIFY2(!sent.contains(QStringLiteral("\"UI\",\"01\"")),
                         qPrintable(sent.join('\n')));
            } else {
                // The engine's values were read again for the merchant it took.
                QVERIFY2(sent.contains(QStringLiteral("\"UI\",\"01\"")),
                         qPrintable(sent.join('\n')));
            }
            // The stored table leads with the merchant in force.
            QFile table(frame->MerchantTablePath());
            QVERIFY(table.open(QIODevice::ReadOnly));
            QStringList stored;
            XActionsMap actions;
            QVERIFY(ReadMerchantTable(table.readAll(), stored, actions));
            QCOMPARE(stored.value(0).left(4), c.current);
            QVERIFY(frame->grab().save(testsupport::OutputFile(QLatin1String(c.png))));
        }
    }

    // The merchants dialog: a merchant added (refused while its number is
    // short or the engine does not know it), then another merchant chosen.
    void switchThroughTheDialog() {
        CMainFrame* frame = program.frame;
        QVERIFY(QFile::copy(program.demo.file("NORVALEX.SET"), program.demo.file("NORV1111.SET")));
        QCOMPARE(frame->m_strMerchantNumber, testsupport::kSecondMerchant);
        const qsizetype asked = testsupport::EngineRequests(program.Log()).size();
        auto listOf = [](QWidget* dlg) {
            QStringList rows;
            auto* list = qobject_cast<CCheckList*>(FindControl(dlg, 5448));
            for (int i = 0; list && i < list->count(); ++i)
                rows.append(list->item(i)->text() + "=" +
                            QString::number(CCheckList::CheckState(list->item(i))) +
                            (list->currentRow() == i ? "*" : ""));
            return rows;
        };
        auto click = [](QWidget* dlg, int id) {
            qobject_cast<QPushButton*>(FindControl(dlg, id))->click();
        };
        auto addNumber = [click](QString number) {
            return testsupport::Step{
                "nvx::CAddMerchantDlg", [number, click](QWidget* w) {
                    qobject_cast<QLineEdit*>(FindControl(w, 5632))->setText(number);
                    click(w, 10002);
                }};
        };
        auto box = testsupport::Step{"QMessageBox",
                                     [](QWidget* w) { qobject_cast<QMessageBox*>(w)->accept(); }};
        QStringList opened, afterAdd, between;
        testsupport::Script script({
            {"nvx::CSwitchMerchDlg",
             [&](QWidget* w) {
                 opened = listOf(w);
                 click(w, 5441);
             }},
            addNumber("333"),
            box,
            addNumber("3333"),
            box,
            {"nvx::CSwitchMerchDlg",
             [&](QWidget* w) {
                 QFile own(program.demo.file("NORVALEX.SET"));
                 QVERIFY(own.open(QIODevice::ReadOnly));
                 QByteArray bytes = own.readAll();
                 bytes.replace("\"DEMO STORE\"", "\"THIRD SHOP\"");
                 QFile third(program.demo.file("NORV3333.SET"));
                 QVERIFY(third.open(QIODevice::WriteOnly));
                 QCOMPARE(third.write(bytes), bytes.size());
                 third.close();
                 click(w, 5441);
             }},
            addNumber("3333"),
            {"nvx::CSwitchMerchDlg",
             [&](QWidget* w) {
                 afterAdd = listOf(w);
                 between = testsupport::EngineRequests(program.Log()).mid(asked);
                 auto* list = qobject_cast<CCheckList*>(FindControl(w, 5448));
                 const auto first =
                     list->findItems(frame->m_mapMerchantNames.value("1111"), Qt::MatchExactly);
                 QVERIFY(!first.isEmpty());
                 list->setCurrentItem(first.first());
                 QVERIFY(QTest::qWaitForWindowExposed(w));
                 QVERIFY(w->grab().save(testsupport::OutputFile("merchant-dialog.png")));
                 click(w, 10020);
             }},
        });
        frame->FindMenuItem(31796)->trigger();
        QVERIFY2(script.Done(), "steps left");
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
        QCOMPARE(script.messages, (QStringList{ResString(14013), ResString(12038)}));
        // Both merchants accepted at start-up, by name; the current one chosen.
        const QString firstName = frame->m_mapMerchantNames.value("1111");
        const QString secondName = frame->m_mapMerchantNames.value("2222");
        QStringList expected{firstName + "=1", secondName + "=1*"};
        if (secondName.compare(firstName, Qt::CaseInsensitive) < 0)
            expected = QStringList{secondName + "=1*", firstName + "=1"};
        QCOMPARE(opened, expected);
        // The merchant added is accepted, named by the engine, sorted in
        // among the accepted ones and chosen.
        QCOMPARE(afterAdd, (QStringList{firstName + "=1", secondName + "=1", "THIRD SHOP=1*"}));
        // Asking about a merchant switches the engine; it went back at once.
        const qsizetype third = between.lastIndexOf(Quoted("US", "3333"));
        QVERIFY2(third >= 0, qPrintable(between.join('|')));
        QCOMPARE(between.value(third + 1), Quoted("US", testsupport::kSecondMerchant));
        const QStringList sent = testsupport::EngineRequests(program.Log()).mid(asked);
        QVERIFY2(sent.lastIndexOf(Quoted("US", "1111")) > third, qPrintable(sent.join('|')));
        QCOMPARE(frame->m_strMerchantNumber, QStringLiteral("1111"));
        QVERIFY2(frame->windowTitle().contains(QStringLiteral("DEMO STORE")),
                 qPrintable(frame->windowTitle()));
        QFile table(frame->MerchantTablePath());
        QVERIFY(table.open(QIODevice::ReadOnly));
        QStringList stored;
        XActionsMap actions;
        QVERIFY(ReadMerchantTable(table.readAll(), stored, actions));
        QCOMPARE(stored.value(0).left(4), QStringLiteral("1111"));
        QCOMPARE(stored.filter(QRegularExpression("^3333")).size(), 1);
        // The menu now offers the two others.
        QMenu menu;
        QVERIFY(FillMerchantMenu(*frame, menu));
        QCOMPARE(menu.actions().size(), 2);
    }
};

NVX_ENGINE_QTEST(MerchantSwitchTest);

// The demonstration's merchants on the started program: the demonstration
// copy with the merchant table the demonstration ships beside it, started
// for merchant 8001 as "-K8001" starts it. Setup, Switch Merchant lists the
// merchants whose settings the demonstration has, Cancel leaves no control
// character in the title or the status bar, and a switch to the second
// merchant is taken by the engine.
namespace {

constexpr int kSwitchMerchantCommand = 31796;
constexpr int kMerchantListId = 5448;
constexpr int kSwitchOkId = 10020;
constexpr int kSwitchCancelId = 10219;
constexpr int kDeleteMerchantId = 5449;
constexpr int kMerchantsButtonId = 5208;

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
    // A stored table may name an object seen before instead of writing its
    // lists again; the merchant then has the same lists, once. A damaged
    // table naming an object again under its own key must not grow it.
    void tableNamingAnObjectAgainGivesItsListsOnce() {
        QByteArray bytes;
        auto u16 = [&](uint16_t v) {
            bytes.append(static_cast<char>(v & 0xFF));
            bytes.append(static_cast<char>(v >> 8));
        };
        auto text = [&](const char* t) {
            bytes.append(static_cast<char>(qstrlen(t)));
            bytes.append(t);
        };
        u16(0);  // no merchants listed
        u16(4);  // four keys
        text("1111");
        u16(0xFFFF);
        u16(1);
        u16(13);
        bytes.append("XActionsArray");
        u16(2);
        text("C1");
        text("C3");
        u16(1);
        text("D1");
        u16(0);
        text("2222");
        u16(2);  // the first object again
        text("1111");
        u16(2);  // the first object again, under its own key
        text("1111");
        u16(2);
        QStringList merchants;
        XActionsMap actions;
        QVERIFY(ReadMerchantTable(bytes, merchants, actions));
        QCOMPARE(actions.Keys().size(), 2);
        for (const char* key : {"1111", "2222"}) {
            const XActionsArray* a = actions.Find(QString::fromLatin1(key));
            QVERIFY2(a, key);
            QCOMPARE(a->GetCount(0), 2);
            QCOMPARE(a->GetAt(0, 1), QStringLiteral("C3"));
            QCOMPARE(a->GetCount(1), 1);
            QCOMPARE(a->GetCount(2), 0);
        }
    }

    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        QVERIFY2(program.Start(QStringLiteral(" -K8001")), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8001"));
    }

    // The dialog lists the three merchants as the engine knows them
    // (checked), nothing else; Cancel changes nothing and shows no control character.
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
            QVERIFY(dialog->grab().save(testsupport::OutputFile("demo-merchants-switch.png")));
            auto* cancel = qobject_cast<QPushButton*>(FindControl(dialog, kSwitchCancelId));
            QVERIFY(cancel);
            cancel->click();
        });
        QCOMPARE(listed,
                 (QStringList{QStringLiteral("DEMO STORE"), QStringLiteral("PURCHASE STORE"),
                              QStringLiteral("SECOND STORE")}));
        QCOMPARE(checks, (QList<int>{1, 1, 1}));
        for (const QString& text : shown) QVERIFY2(!HoldsControlCharacter(text), qPrintable(text));
        QCOMPARE(frame->m_strMerchantNumber, QStringLiteral("8001"));
        QCOMPARE(frame->windowTitle(), title);
        for (const QString& text : FrameTexts(frame) + testsupport::ShownTexts(frame))
            QVERIFY2(!HoldsControlCharacter(text), qPrintable(text.toUtf8().toHex()));
        QVERIFY(frame->grab().save(testsupport::OutputFile("demo-merchants-cancelled.png")));
    }

    // The merchant in use, which the engine accepted, is deleted from the
    // list only when the clerk says so, Enter answering No: the question
    // names it as the merchant in use. Another accepted one goes at once.
    void deletingTheMerchantInUseIsAsked() {
        testsupport::RecordedBoxes boxes(BoxNo);
        QStringList left;
        OpenSwitchMerchant([&](QWidget* dialog) {
            auto* list = qobject_cast<QListWidget*>(FindControl(dialog, kMerchantListId));
            QVERIFY(list);
            list->setCurrentItem(
                list->findItems(QStringLiteral("DEMO STORE"), Qt::MatchExactly).value(0));
            QTest::mouseClick(FindControl(dialog, kDeleteMerchantId), Qt::LeftButton);
            list->setCurrentItem(
                list->findItems(QStringLiteral("SECOND STORE"), Qt::MatchExactly).value(0));
            QTest::mouseClick(FindControl(dialog, kDeleteMerchantId), Qt::LeftButton);
            for (int i = 0; i < list->count(); ++i) left.append(list->item(i)->text());
            qobject_cast<QPushButton*>(FindControl(dialog, kSwitchCancelId))->click();
        });
        QCOMPARE(boxes.Texts(), QStringList{ResFormat(11822, QStringLiteral("8001"))});
        QVERIFY(boxes.boxes[0].buttons == BoxButtons::YesNo);
        QCOMPARE(boxes.boxes[0].defaultAnswer, int(BoxNo));
        QCOMPARE(left,
                 (QStringList{QStringLiteral("DEMO STORE"), QStringLiteral("PURCHASE STORE")}));
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8001"));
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
        QVERIFY(
            testsupport::EngineRequests(program.Log()).contains(QStringLiteral("\"US\",\"8002\"")));
        for (const QString& text : FrameTexts(frame) + testsupport::ShownTexts(frame))
            QVERIFY2(!HoldsControlCharacter(text), qPrintable(text.toUtf8().toHex()));
    }
};

// The two demonstration merchants each keep their own batch: a sale of
// one store is not in the other's list, and a settlement of one leaves the
// other's sale open. Started with -K8001; the merchants are switched with
// Setup, Switch Merchant, sales keyed on the Sale page and settled from the
// Settlement menu.
class DemoMerchantBatchesTest : public QObject {
    Q_OBJECT
    // 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good; the training
    // pause takes no time, and half past the hour the frame's hourly check
    // sends nothing while a switch waits for the engine.
    platform::ManualClock clock{1781526600};
    testsupport::StartedProgram program;
    std::unique_ptr<testsupport::RecordedBoxes> boxes;
    QStringList Shown() const { return boxes->Texts(); }

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    void Activate() { testsupport::ShowEntryPage(program); }
    void SwitchTo(const QString& store) {
        QAction* item = program.frame->FindMenuItem(kSwitchMerchantCommand);
        QVERIFY(item);
        program.frame->UpdateCommandUI();
        QVERIFY(item->isEnabled());
        testsupport::ModalCloser closer([&store](QWidget* modal) {
            if (!qobject_cast<CSwitchMerchDlg*>(modal)) {
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                return;
            }
            auto* list = qobject_cast<QListWidget*>(FindControl(modal, kMerchantListId));
            QVERIFY(list);
            const auto items = list->findItems(store, Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            list->setCurrentItem(items.first());
            qobject_cast<QPushButton*>(FindControl(modal, kSwitchOkId))->click();
        });
        item->trigger();
        QVERIFY2(program.frame->m_strMerchantName == store,
                 qPrintable(program.frame->m_strMerchantName + " / " + View()->m_pResponse->Text() +
                            " / " + Shown().join(" | ")));
        Activate();
    }
    void Sale(const QString& amount) {
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        for (const auto& [tag, text] :
             {std::pair{"ACT", QStringLiteral("4111111111111111")},
              std::pair{"EXP", QStringLiteral("12/30")}, std::pair{"AMT", amount}})
            testsupport::TypeIntoField(testsupport::FieldControl(Page(), QLatin1String(tag)),
                                       QLatin1String(tag), text);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
    }
    // The amounts of the rows of the view's credit list.
    QStringList Listed() const {
        QStringList amounts;
        CDynamicListCtrl* list = View()->m_listCredit;
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerItem()->text(c) == QLatin1String("Amount"))
                for (int r = 0; r < list->topLevelItemCount(); ++r)
                    amounts.append(list->topLevelItem(r)->text(c));
        return amounts;
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(QStringLiteral(" -K8001")), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8001"));
        boxes = std::make_unique<testsupport::RecordedBoxes>(BoxOk);
        View()->m_nReceiptCopies = 0;
        Activate();
    }
    void cleanupTestCase() {
        boxes.reset();
        platform::SetClock(nullptr);
    }

    void eachMerchantKeepsItsBatch() {
        Sale(QStringLiteral("81.00"));
        QCOMPARE(Listed(), QStringList{QStringLiteral("81.00")});
        SwitchTo(QStringLiteral("SECOND STORE"));
        // The second store's list holds none of the first store's sales.
        QVERIFY2(Listed().isEmpty(), qPrintable(Listed().join(' ')));
        Sale(QStringLiteral("82.00"));
        QCOMPARE(Listed(), QStringList{QStringLiteral("82.00")});
        // Settlement > Settle for the second store.
        {
            testsupport::ModalCloser closer([](QWidget* modal) {
                if (qobject_cast<CSettlementDlg*>(modal)) {
                    qobject_cast<QAbstractButton*>(
                        qobject_cast<NXDialog*>(modal)->GetDlgItem(10016))
                        ->click();
                } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                    d->reject();
                }
            });
            QAction* settle = program.frame->FindMenuItem(31860);
            QVERIFY(settle);
            settle->trigger();
        }
        QVERIFY2(View()->m_pResponse->Text().contains(ResString(11926)),
                 qPrintable(View()->m_pResponse->Text()));
        View()->RefreshTransactionList();
        QVERIFY2(Listed().isEmpty(), qPrintable(Listed().join(' ')));
        // The first store's sale is still open, in its own batch.
        SwitchTo(QStringLiteral("DEMO STORE"));
        QCOMPARE(Listed(), QStringList{QStringLiteral("81.00")});
        QVERIFY2(Shown().isEmpty(), qPrintable(Shown().join(" | ")));
    }
};

NVX_ENGINE_QTEST(DemoMerchantsTest);

// The merchant list of the setup sheet (Setup, Setup, the Modes page's
// Merchants button) while several merchants are off: the engine has not
// been asked about the listed merchants, none carries a check mark. The
// merchant the program works for, which has just approved a sale, is
// deleted only when the clerk says so, the question naming it as the
// merchant in use and Enter answering No; another one is asked about as
// not asked yet, never as refused.
class MerchantListDeleteTest : public QObject {
    Q_OBJECT
    // 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good.
    platform::ManualClock clock{1781526600};
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 0);
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8001"));
        program.view->m_nReceiptCopies = 0;
        testsupport::ShowEntryPage(program);
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    void deletingTheMerchantInUseIsAskedTruly() {
        // A sale approved for the merchant in use.
        testsupport::RecordedBoxes sale(BoxOk);
        auto* page = qobject_cast<TransactionDialog*>(program.view->GetCurrentTransactionDialog());
        QVERIFY(page);
        for (const auto& [tag, text] :
             {std::pair{"ACT", QStringLiteral("4111111111111111")},
              std::pair{"EXP", QStringLiteral("12/30")}, std::pair{"AMT", QStringLiteral("12.00")}})
            testsupport::TypeIntoField(testsupport::FieldControl(page, QLatin1String(tag)),
                                       QLatin1String(tag), text);
        QTest::mouseClick(program.view->m_btnSend, Qt::LeftButton);
        QVERIFY2(program.view->m_strLastAnswer.startsWith('Y'),
                 qPrintable(program.view->m_strLastAnswer));

        testsupport::RecordedBoxes boxes(BoxNo);
        QStringList left;
        QList<int> checks;
        testsupport::Script script(
            {{"nvx::NXPropertySheet",
              [](QWidget* sheet) {
                  auto* tabs = sheet->findChild<QTabWidget*>();
                  QVERIFY(tabs);
                  tabs->setCurrentIndex(0);
                  QTest::mouseClick(FindControl(tabs->widget(0), kMerchantsButtonId),
                                    Qt::LeftButton);
                  qobject_cast<QPushButton*>(FindControl(sheet, NXDialog::IDCANCEL))->click();
              }},
             {"nvx::CSwitchMerchDlg", [&](QWidget* dialog) {
                  auto* list = qobject_cast<QListWidget*>(FindControl(dialog, kMerchantListId));
                  QVERIFY(list);
                  for (const char* store : {"DEMO STORE", "SECOND STORE"}) {
                      list->setCurrentItem(
                          list->findItems(QLatin1String(store), Qt::MatchExactly).value(0));
                      QTest::mouseClick(FindControl(dialog, kDeleteMerchantId), Qt::LeftButton);
                  }
                  for (int i = 0; i < list->count(); ++i) {
                      left.append(list->item(i)->text());
                      checks.append(CCheckList::CheckState(list->item(i)));
                  }
                  qobject_cast<QPushButton*>(FindControl(dialog, kSwitchCancelId))->click();
              }}});
        program.frame->UpdateCommandUI();
        program.frame->FindMenuItem(31907)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 60000);
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
        QCOMPARE(boxes.Texts(), (QStringList{ResFormat(11822, QStringLiteral("8001")),
                                             ResFormat(11824, QStringLiteral("8002"))}));
        for (const MessageBoxRequest& r : boxes.boxes) {
            QVERIFY(r.buttons == BoxButtons::YesNo);
            QCOMPARE(r.defaultAnswer, int(BoxNo));
        }
        QCOMPARE(checks, (QList<int>{0, 0, 0}));
        QCOMPARE(left.size(), 3);
    }
};

NVX_ENGINE_QTEST(MerchantListDeleteTest);
NVX_ENGINE_QTEST(DemoMerchantBatchesTest);

#include "test_merchant_switch.moc"
