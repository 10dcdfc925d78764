// Help on the started program: tool tips and the help list by the frame's
// two options, the list emptied by every dialog that opens, field help on
// the focused field, the help window. norvalex runs on a fresh
// demonstration copy with the real engine.
//
// The entry page of the amount field is made here, the way the view lays
// an entry page: a page on an entry template id, its fields' controls on
// the ids the form model gives them.
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resource_text.h"
#include "app/resources.h"
#include "app/tool_tips.h"
#include "dialogs/about_box.h"
#include "dialogs/field_help.h"
#include "dialogs/help_topics.h"
#include "mainwnd/window_fixture.h"
#include "support/layout_check.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// An entry page whose controls are made once the page is created, as the
// view's entry pages are: the amount field enabled, a second field
// disabled.
class EntryPage : public NXDialog {
  public:
    EntryPage(QWidget* parent, FieldInfo* amount, FieldInfo* other)
        : NXDialog(parent), amount_(amount), other_(other) {
        setWindowFlags(Qt::Widget);
    }
    QLineEdit* amountEdit = nullptr;
    QLineEdit* otherEdit = nullptr;

  protected:
    bool OnInitDialog() override {
        auto* layout = new QVBoxLayout(this);
        amountEdit = AddField(layout, amount_, 3200);
        otherEdit = AddField(layout, other_, 3201);
        otherEdit->setEnabled(false);
        return true;
    }

  private:
    QLineEdit* AddField(QVBoxLayout* layout, FieldInfo* field, int id) {
        auto* label = new QLabel(field->label, this);
        auto* edit = new QLineEdit(this);
        SetControlId(edit, id);
        field->controlId = id;
        field->controlWindow = edit;
        layout->addWidget(label);
        layout->addWidget(edit);
        return edit;
    }
    FieldInfo* amount_;
    FieldInfo* other_;
};

// The tip a hover over the widget puts on the screen, "" for none: the
// answer of the nearest tool tip that serves it, which must be the text on
// the screen.
QString Hover(QWidget* w) {
    QHelpEvent e(QEvent::ToolTip, QPoint(3, 3), w->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(w, &e);
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* tips = p->findChild<CCustomToolTipCtrl*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString tip = tips->LastTip();
            if (!tip.isEmpty() && (!QToolTip::isVisible() || QToolTip::text() != tip))
                return QStringLiteral("<not on the screen>");
            return tip;
        }
    return QStringLiteral("<no tool tip>");
}

QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines.append(list->item(i)->text());
    return lines;
}

}  // namespace

class HelpWiringTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    std::unique_ptr<EntryPage> page;
    TransactionInfo* sale = nullptr;

    CMainFrame* frame() { return program.frame; }
    CNVXgui32View* view() { return program.view; }
    // The main window active again after a dialog closed, so the focus can
    // be put into it.
    void Activate() {
        frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame()));
    }
    // Sets an option through its menu command, as the clerk does.
    void SetOption(int command, bool on) {
        const bool now = command == 31938 ? frame()->m_bToolTips : frame()->m_bStatusHelp;
        if (now != on) QVERIFY(frame()->OnCommand(command, 0));
        QAction* item = frame()->FindMenuItem(command);
        QVERIFY(item);
        QCOMPARE(item->isChecked(), on);
    }

  private slots:
    void initTestCase() {
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QVERIFY2(program.boxes.isEmpty(), qPrintable(program.boxes.join(" | ")));
        QVERIFY(QTest::qWaitForWindowExposed(frame()));
        frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame()));
        view()->SelectPaymentType(CNVXgui32View::kCredit);
        QCOMPARE(view()->m_nPaymentType, int(CNVXgui32View::kCredit));
        // The demonstration's first shown credit transaction with an amount.
        FieldInfo* amount = nullptr;
        FieldInfo* other = nullptr;
        for (const auto& t : view()->m_pForms[0]->transactions) {
            if (t->displayFlag != 1 || sale) continue;
            for (const auto& f : t->fields) {
                if (f && f->displayFlag && f->tag == QLatin1String("AMT"))
                    amount = f.get();
                else if (f && f->displayFlag && !other)
                    other = f.get();
            }
            if (amount && other)
                sale = t.get();
            else
                amount = other = nullptr;
        }
        QVERIFY(sale);
        // The test's page takes the place of the program's own page of the
        // transaction; both shown would lie over each other.
        if (QWidget* own = sale->entryDialog.data()) own->hide();
        page = std::make_unique<EntryPage>(view(), amount, other);
        QVERIFY(page->Create(3000, view()));
        SetControlId(page.get(), 3000);
        sale->entryDialog = page.get();
        page->setGeometry(view()->PageArea());
        page->show();
        view()->OnCommand(CNVXgui32View::IDC_SHOWHELP, 0);
        QVERIFY(view()->m_listHelp->isVisible());
    }

    // What a hover shows and what the help list then holds, by the two
    // options, for a generated field, a disabled one and the view's own
    // controls.
    void hoverByOptions() {
        const QStringList amountHelp = {"Amount", "The amount of the transaction."};
        const QStringList sendHelp = {"Send", "Sends the transaction being entered."};
        view()->EnableSendClear(true);
        struct Case {
            const char* name;
            QWidget* widget;
            bool tips, help;
            QString tip;
            QStringList list;  // the help list after the hover
        };
        const Case cases[] = {
            {"enabled field, tips only", page->amountEdit, true, false, "Amount", {}},
            {"enabled field, help only", page->amountEdit, false, true, "", amountHelp},
            {"enabled field, both", page->amountEdit, true, true, "Amount", amountHelp},
            {"disabled field", page->otherEdit, true, true, "", {}},
            {"Send, tips only", view()->m_btnSend, true, false,
             "Send Transaction  -  Press Ctrl+Alt+S", {}},
            {"Send, help only", view()->m_btnSend, false, true, "", sendHelp},
            {"Clear, both",
             view()->m_btnClear,
             true,
             true,
             "Clear Transaction  -  Press Ctrl+Alt+C",
             {"Clear", "Clears the transaction being entered."}},
            {"line-item list, both",
             view()->m_listLineItems,
             true,
             true,
             "Purchase Card Items",
             {"Purchase Card Items", "The line items of the purchase card transaction."}},
            {"both options off", page->amountEdit, false, false, "", {}},
        };
        // The line-item list shows while line items are entered.
        QVERIFY(view()->m_listLineItems && view()->m_listInstallments);
        view()->m_listLineItems->show();
        view()->m_listLineItems->raise();
        for (const Case& c : cases) {
            SetOption(31938, c.tips);
            SetOption(31939, c.help);
            view()->m_listHelp->clear();
            const QString tip = Hover(c.widget);
            QVERIFY2(tip == c.tip, qPrintable(QString(c.name) + ": " + tip));
            QVERIFY2(tip.size() <= 79, c.name);
            QVERIFY2(Lines(view()->m_listHelp) == c.list,
                     qPrintable(QString(c.name) + ": " + Lines(view()->m_listHelp).join('|')));
        }
        view()->m_listLineItems->hide();
        // A disabled Send says nothing either.
        view()->EnableSendClear(false);
        SetOption(31938, true);
        QCOMPARE(Hover(view()->m_btnSend), QString());

        SetOption(31939, true);
        QCOMPARE(Hover(page->amountEdit), QStringLiteral("Amount"));
        QVERIFY(QToolTip::isVisible());
        QVERIFY(QApplication::topLevelWidgets().size() > 1);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel"))
                QVERIFY(w->grab().save(testsupport::OutputFile("help-tooltip.png")));
        QVERIFY(frame()->grab().save(testsupport::OutputFile("help-list.png")));
        const QStringList faults = testsupport::LayoutFaults(frame());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // Turning context help off empties the list it filled.
        QVERIFY(view()->m_listHelp->count() > 0);
        SetOption(31939, false);
        QCOMPARE(view()->m_listHelp->count(), 0);
        SetOption(31939, true);
    }

    // Every dialog that opens empties the help list; field help describes
    // the focused amount field.
    void dialogsEmptyTheHelpList() {
        struct Case {
            const char* name;
            int command;
            QWidget* focus;
            const char* dialogClass;
            const char* picture;
        };
        const Case cases[] = {
            {"about box", 57664, nullptr, "nvx::CAboutDlg", "help-about.png"},
            {"tip of the day", 31937, nullptr, "nvx::CTipDlg", nullptr},
            {"field help on the amount", 32929, page->amountEdit, "nvx::CNorvalexFieldHelp",
             "help-field.png"},
        };
        for (const Case& c : cases) {
            Hover(page->amountEdit);
            QVERIFY2(view()->m_listHelp->count() > 0, c.name);
            if (c.focus) {
                Activate();
                c.focus->setFocus();
                QTRY_COMPARE(QApplication::focusWidget(), c.focus);
            }
            int listed = -1;
            QString fieldText;
            bool aboutOk = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                listed = view()->m_listHelp->count();
                if (auto* help = qobject_cast<CNorvalexFieldHelp*>(modal))
                    fieldText = QStringList{help->windowTitle(),  help->m_strMinLength,
                                            help->m_strMaxLength, help->m_strType,
                                            help->m_strRequired,  help->m_strRestrictions}
                                    .join('|');
                // The about box names the running engine's version and can
                // open the settings the engine reads.
                if (qobject_cast<CAboutDlg*>(modal)) {
                    auto* engine =
                        qobject_cast<QLabel*>(FindControl(modal, CAboutDlg::kEngineVersion));
                    QWidget* config = FindControl(modal, CAboutDlg::kConfiguration);
                    aboutOk = engine && !program.app->GetEngineVersion().isEmpty() &&
                              engine->text().endsWith(program.app->GetEngineVersion()) && config &&
                              config->isEnabled();
                }
                if (c.picture)
                    modal->grab().save(testsupport::OutputFile(QLatin1String(c.picture)));
                static_cast<QDialog*>(modal)->reject();
            });
            QVERIFY(frame()->OnCommand(c.command, c.focus ? 1 : 0));
            QCOMPARE(closer.seen.size(), 1);
            QVERIFY2(closer.seen[0].className == QLatin1String(c.dialogClass),
                     qPrintable(closer.seen[0].className));
            QVERIFY2(listed == 0, c.name);
            if (c.command == 57664) QVERIFY(aboutOk);
            if (c.command == 32929)
                QCOMPARE(fieldText,
                         QStringLiteral("Amount|1|10|Amount|Yes|Asked for every card\n"));
        }
    }

    // Field help opens only for a generated field; the help key on any
    // other control opens the help window at that control's text.
    void helpKeyOffAField() {
        struct Case {
            const char* name;
            QWidget* focus;
            const char* title;  // the text the window shows
        };
        const Case cases[] = {{"Send", view()->m_btnSend, "Send"},
                              {"the list button", view()->m_btnShowList, "Show List"}};
        view()->EnableSendClear(true);
        for (const Case& c : cases) {
            Activate();
            c.focus->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), c.focus);
            testsupport::ModalCloser closer;
            QCOMPARE(view()->ShowFieldHelp(), 0);
            frame()->OnCommand(32929, 1);
            QCoreApplication::processEvents();
            QVERIFY2(closer.seen.isEmpty(), c.name);
            auto* help = frame()->findChild<CHelpTopics*>();
            QVERIFY2(help && help->isVisible(), c.name);
            const int key = CResourceText(GetResourceModuleName()).MapControlId(ControlIdOf(c.focus));
            const QString anchor = CHelpTopics::AnchorOfKey(key);
            QVERIFY2(!anchor.isEmpty(), c.name);
            // The text at the top of the window is the control's.
            QTextBrowser* browser = help->Browser();
            const QTextCursor top = browser->cursorForPosition(QPoint(4, 4));
            QVERIFY2(top.block().text().contains(QLatin1String(c.title)),
                     qPrintable(QString(c.name) + ": " + top.block().text()));
            help->hide();
        }
    }

    // Help Topics opens the help window with its sections, each made of
    // the program's own help texts; the field help leads to it too.
    void helpTopicsOpen() {
        QStringList shown;
        MessageBoxHandler old = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
            shown.append(r.text);
            return int(BoxOk);
        });
        QVERIFY(frame()->OnCommand(57670, 0));
        SetMessageBoxHandler(old);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        auto* help = frame()->findChild<CHelpTopics*>();
        QVERIFY(help);
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->windowTitle(), ResString(12159));
        const QString text = help->Browser()->toPlainText();
        for (int id : {12160, 12161, 12162, 12163})
            QVERIFY2(text.contains(ResString(id)), qPrintable(ResString(id)));
        // Texts of a command, a window's button, a transaction and a field.
        for (const char* t : {"Tooltips", "Sends the transaction being entered.",
                              "Charges the customer's card for the amount of a purchase.",
                              "The amount of the transaction."})
            QVERIFY2(text.contains(QLatin1String(t)), t);
        // Each text once: a topic several keys share (a menu item and its
        // button, a field of several forms) stands once, under the anchors
        // of all of them, so each key still leads to it.
        {
            const QString html = HelpTopicsHtml();
            static const QRegularExpression topic(QStringLiteral(
                "<h3>((?:<a name=\"m\\d+\"></a>)+)([^<]*)</h3>\n((?:<p>[^\n]*</p>\n)*)"));
            static const QRegularExpression anchor(QStringLiteral("name=\"(m\\d+)\""));
            QSet<QString> texts, anchors;
            int topics = 0;
            for (auto it = topic.globalMatch(html); it.hasNext();) {
                const auto m = it.next();
                ++topics;
                const QString text = m.captured(2) + '\n' + m.captured(3);
                QVERIFY2(!texts.contains(text), qPrintable(m.captured(2)));
                texts.insert(text);
                for (auto a = anchor.globalMatch(m.captured(1)); a.hasNext();)
                    anchors.insert(a.next().captured(1));
            }
            QVERIFY(topics > 50);
            for (const char* key : {"Adjustment", "Account Number"})
                QVERIFY2(html.count(QStringLiteral("</a>%1</h3>").arg(QLatin1String(key))) >= 1,
                         key);
            // Every key of the index whose help the window shows finds its
            // topic, the shared ones included.
            const ResourceModule* module = FindResourceModule(GetResourceModuleName());
            QVERIFY(module);
            int found = 0;
            for (const HelpTable* table : {&module->table9000, &module->table9001})
                for (const HelpRecord& r : table->records) {
                    const QString wanted = CHelpTopics::AnchorOfKey(r.key);
                    if (wanted.isEmpty()) continue;
                    QVERIFY2(anchors.contains(wanted), qPrintable(wanted));
                    ++found;
                }
            QVERIFY(found > topics);
        }
        QVERIFY(help->grab().save(testsupport::OutputFile("help-topics.png")));
        help->hide();

        // The field help's Help Topics button shows the field's text.
        Activate();
        page->amountEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), page->amountEdit);
        testsupport::ModalCloser closer([](QWidget* modal) {
            QWidget* button = FindControl(modal, CNorvalexFieldHelp::kHelpTopics);
            if (button && button->isVisible())
                QTest::mouseClick(button, Qt::LeftButton);
            else
                static_cast<QDialog*>(modal)->reject();
        });
        QVERIFY(frame()->OnCommand(32929, 1));
        QCOMPARE(closer.seen.size(), 1);
        QTRY_VERIFY(help->isVisible());
        const QTextCursor top = help->Browser()->cursorForPosition(QPoint(4, 4));
        QVERIFY2(top.block().text().contains(QLatin1String("Amount")),
                 qPrintable(top.block().text()));
        help->hide();
    }

    void cleanupTestCase() {
        if (sale) sale->entryDialog = nullptr;
        page.reset();
    }
};
NVX_ENGINE_QTEST(HelpWiringTest);

#include "test_help_wiring.moc"
