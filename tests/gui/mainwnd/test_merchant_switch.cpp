// Switching the merchant on the started program: two merchants the engine
// knows, the merchant menu of the Setup menu opened and an entry clicked
// as a clerk clicks it. The engine is told with "US"; the title, the
// engine's values and the stored merchant table follow the merchant it
// took; a merchant it refuses leaves everything on the one before.
#include <QMenu>
#include <QTest>

#include "forms/response_window.h"
#include "mainwnd/merchant_switch.h"
#include <QLineEdit>
#include <QPushButton>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "modal_script.h"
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
    const QString output = QStringLiteral(NVX_TEST_OUTPUT_DIR);

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString why;
        QVERIFY2(testsupport::MakeTwoMerchantCopy(program.demo, &why), qPrintable(why));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        QCOMPARE(program.frame->m_strMerchantNumber, testsupport::kFirstMerchant);
        QVERIFY(program.frame->windowTitle().contains(QStringLiteral("DEMO STORE")));
        QDir().mkpath(output);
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
             testsupport::kSecondMerchant,
             testsupport::kSecondStore, "merchant-switched.png"},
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
                QVERIFY2(!sent.contains(QStringLiteral("\"UI\",\"01\"")), qPrintable(sent.join('\n')));
            } else {
                // The engine's values were read again for the merchant it took.
                QVERIFY2(sent.contains(QStringLiteral("\"UI\",\"01\"")), qPrintable(sent.join('\n')));
            }
            // The stored table leads with the merchant in force.
            QFile table(frame->MerchantTablePath());
            QVERIFY(table.open(QIODevice::ReadOnly));
            QStringList stored;
            XActionsMap actions;
            QVERIFY(ReadMerchantTable(table.readAll(), stored, actions));
            QCOMPARE(stored.value(0).left(4), c.current);
            QVERIFY(frame->grab().save(output + "/" + c.png));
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
            return testsupport::Step{"nvx::CAddMerchantDlg", [number, click](QWidget* w) {
                                         qobject_cast<QLineEdit*>(FindControl(w, 5632))
                                             ->setText(number);
                                         click(w, 10002);
                                     }};
        };
        auto box = testsupport::Step{
            "QMessageBox", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->accept(); }};
        QStringList opened, afterAdd, between;
        testsupport::Script script({
            {"nvx::CSwitchMerchDlg",
             [&](QWidget* w) {
                 opened = listOf(w);
                 click(w, 5441);
             }},
            addNumber("333"), box, addNumber("3333"), box,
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
                 const auto first = list->findItems(frame->m_mapMerchantNames.value("1111"),
                                                    Qt::MatchExactly);
                 QVERIFY(!first.isEmpty());
                 list->setCurrentItem(first.first());
                 QVERIFY(QTest::qWaitForWindowExposed(w));
                 QVERIFY(w->grab().save(output + "/merchant-dialog.png"));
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

#include "test_merchant_switch.moc"
