// The dialog layer: templates read from their text and made into widgets
// with their ids, the control-class tests and the focus ring, and the key
// routing of the one application-wide filter.
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>

#include "app/control_ids.h"
#include "app/dialog_base.h"
#include "app/dialog_template.h"
#include "app/focus_ring.h"
#include "app/hot_keys.h"
#include "app/view_link.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// A window with controls laid out by hand, shown and active.
struct Panel {
    // Owns the added widgets as their parent, so they must be created with new and are deleted
    // with the panel.
    QWidget window;
    // Makes the widget an 80 by 20 child at the given place and returns it for further setup.
    // Tests that do not sort the ring rely on the order of these calls for their entry numbers.
    QWidget* Add(QWidget* w, int x, int y, bool tabStop = true) {
        w->setParent(&window);
        w->setGeometry(x, y, 80, 20);
        w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
        // setParent leaves a widget hidden, so it has to be shown explicitly to appear with the
        // window.
        w->show();
        return w;
    }
    // Qt gives the keyboard focus only within an active window, so focus checks need this to
    // succeed first. The result is false if the window does not become active in time; callers
    // test it with QVERIFY.
    bool Show() {
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Records the focus gains of the widgets it watches.
class FocusLog : public QObject {
  public:
    void Watch(QWidget* w) { w->installEventFilter(this); }
    QList<QWidget*> gains;

  protected:
    // Returning false lets the event go on to the widget, so watching does not alter the focus
    // change. The cast holds because Watch accepts only widgets.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) gains.append(static_cast<QWidget*>(o));
        return false;
    }
};

// A stand-in for the form view: its tables and what reached it.
class ViewStandIn : public ViewLink {
  public:
    // Index 4 asks for the view's own table; any other index gets the table of the current tab.
    const CHotKeyTable* GetHotKeyTable(int index) override {
        asked.append(index);
        return index == 4 ? viewTable : tabTable;
    }
    // The comma expression counts the call and then returns 1.
    int OnDialogControl(QWidget*) override { return ++notes, 1; }
    void OnAcceleratorCommand(int command) override { commands.append(command); }
    void OnControlFocused(QWidget*) override {}
    void OnShowHelpText(int key) override { helpKeys.append(key); }

    // Both tables are borrowed: the test that sets them keeps them alive while the view is in use.
    const CHotKeyTable* tabTable = nullptr;
    const CHotKeyTable* viewTable = nullptr;
    QList<int> asked, commands, helpKeys;
    int notes = 0;
};

// A dialog that records the commands its own handler gets.
class RecordingDialog : public NXDialog {
  public:
    RecordingDialog(int templateId) : NXDialog(templateId, nullptr, false) {}
    // Pairs of command id and code; a command that came from an accelerator is expected with code
    // 1.
    QList<QPair<int, int>> own;

  protected:
    bool OnDialogCommand(int id, int code) override {
        own.append({id, code});
        return true;
    }
};

}  // namespace

// Tests that set the active view link point it at a local object, so they set it back to nullptr
// before they end; otherwise a later test would reach a destroyed view.
class DialogLayerTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        // Installed once for all tests, since the filter sees the keys of the whole application.
        // dialogHotKeys depends on it: its key clicks go to a plain edit, and the filter is what
        // turns them into commands.
        KeyRouter::Install();
    }

    // First checks which texts the parser accepts, then reads one accepted template field by
    // field. A template needs exactly one DIALOG line with four numbers, ahead of its items;
    // unknown kinds or words, negative sizes, a second caption, an open quote and out-of-range
    // numbers are refused.
    void templateLines() {
        // The item count is compared only for texts that parse, so its value in the refused rows
        // has no effect.
        const struct {
            const char* text;
            bool ok;
            int items;
        } cases[] = {
            {"DIALOG 0 0 100 50 \"Cap\"\nEDIT 5410 1 2 30 12 PASSWORD LIMIT=15", true, 1},
            {"DIALOG 0 0 100 50 CHILD\nSTATIC 1 0 0 5 5 \"a \\\"b\\\"\"", true, 1},
            {"# only a comment\nDIALOG 1 2 3 4", true, 0},
            {"EDIT 5410 1 2 30 12", false, 0},
            {"DIALOG 0 0 100", false, 0},
            {"DIALOG 0 0 100 50\nDIALOG 0 0 1 1", false, 0},
            {"DIALOG 0 0 100 50\nWIDGET 5 1 2 3 4", false, 0},
            {"DIALOG 0 0 100 50\nEDIT 5 1 2 -3 4", false, 0},
            {"DIALOG 0 0 100 50\nEDIT 5 1 2 3 4 SHINY", false, 0},
            {"DIALOG 0 0 100 50\nEDIT 5 1 2 3 4 \"a\" \"b\"", false, 0},
            {"DIALOG 0 0 100 50\nEDIT 5 1 2 3 4 \"open", false, 0},
            {"DIALOG 0 0 100 50\nEDIT 5 1 2 3 99999", false, 0},
            {"DIALOG 0 0 100 50\nEDIT x 1 2 3 4", false, 0},
            {"DIALOG 0 0 100 50\nEDIT 5 1 2 3 4 LIMIT=-2", false, 0},
        };
        for (const auto& c : cases) {
            DialogTemplate t;
            QString error;
            // The template text is passed as the message, so a failure shows which row it was.
            QVERIFY2(ParseDialogTemplate(QString::fromLatin1(c.text), t, &error) == c.ok, c.text);
            if (c.ok) QCOMPARE(t.items.size(), c.items);
        }
        DialogTemplate t;
        QVERIFY(ParseDialogTemplate(
            "DIALOG 0 0 100 50 CHILD \"Cap\"\nEDIT 5410 1 2 30 12 PASSWORD LIMIT=15 \"x\"", t));
        QVERIFY(t.child);
        QCOMPARE(t.caption, QStringLiteral("Cap"));
        const DlgItem& e = t.items[0];
        QCOMPARE(e.kind, DlgKind::Edit);
        QCOMPARE(e.id, 5410);
        QCOMPARE(e.rect, QRect(1, 2, 30, 12));
        QCOMPARE(e.limit, 15);
        // PASSWORD is named in the line, but the tab stop is not: an EDIT gets it by default.
        QCOMPARE(e.style, unsigned(kStyleTabStop | kStylePassword));
    }

    // Every template of the bundle reads.
    void bundleTemplatesRead() {
        QDirIterator it(":/nvx/" + GetResourceModuleName() + "/dialogs");
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            bool ok = false;
            // The file's base name is the template id, so a file without a numeric name fails the
            // test here.
            const int id = QFileInfo(path).baseName().toInt(&ok);
            QVERIFY2(ok, qPrintable(path));
            DialogTemplate t;
            QVERIFY2(LoadDialogTemplate(id, t), qPrintable(path));
            ++count;
        }
        // Without this an empty or misnamed resource folder would pass, as the loop would check
        // nothing.
        QVERIFY(count > 0);
    }

    // No label of any dialog of the bundle shows a literal "&": a label's
    // access mark ("&Password:") takes the control after it as its buddy,
    // so its letter shows underlined and Alt and the letter reach that
    // control; a mark with no control to go to is dropped ("&&" stays a
    // plain "&").
    void bundleLabelsKeepNoAmpersand() {
        // Without a buddy a label shows its text as it stands: a mark
        // before a letter or digit would show as an "&".
        const QRegularExpression shownMark(QStringLiteral("(^|[^&])&[A-Za-z0-9]"));
        QDirIterator it(":/nvx/" + GetResourceModuleName() + "/dialogs");
        int marked = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            DialogTemplate t;
            QVERIFY2(LoadDialogTemplate(QFileInfo(path).baseName().toInt(), t), qPrintable(path));
            // A new host for each template keeps findChildren to that template's labels and
            // deletes the widgets at the end of the pass.
            QWidget host;
            CreateDialogControls(&host, t);
            for (QLabel* label : host.findChildren<QLabel*>()) {
                if (label->buddy()) {
                    ++marked;
                    // Alt and the letter move the focus to the buddy, which has no effect if it
                    // refuses the focus.
                    QVERIFY2(label->buddy()->focusPolicy() != Qt::NoFocus, qPrintable(path + ": " + label->text()));
                } else {
                    // "A&B" would match and fail, while "A & B" and "A && B" do not match, because
                    // the sign must stand alone directly before a letter or digit.
                    QVERIFY2(!shownMark.match(label->text()).hasMatch(), qPrintable(path + ": " + label->text()));
                }
            }
        }
        // The bundle's dialogs do mark their labels (the password prompt's
        // "&Password:" among them).
        QVERIFY(marked > 0);
        // A template's label with nothing after it to reach.
        DialogTemplate t;
        QVERIFY(ParseDialogTemplate("DIALOG 0 0 100 50\nSTATIC 1 0 0 40 10 \"&Name && more\"\n", t));
        QWidget host;
        CreateDialogControls(&host, t);
        // With no control to go to, the label shows plain text: the mark before "Name" is removed
        // and the doubled sign becomes one.
        QCOMPARE(qobject_cast<QLabel*>(FindControl(&host, 1))->text(), QStringLiteral("Name & more"));
    }

    // The widgets of a template carry their ids, kinds and styles.
    void controlsMade() {
        // One item of each kind with the options that affect it; the widgets are then looked up by
        // id and checked for class and state.
        DialogTemplate t;
        QVERIFY(
            ParseDialogTemplate("DIALOG 0 0 200 100\n"
                                "EDIT 10 4 4 40 12 LIMIT=6 READONLY\n"
                                "COMBO 11 4 20 40 12\n"
                                "DROPLIST 12 4 36 40 12\n"
                                "RADIO 13 4 52 40 10 GROUP TABSTOP \"One\"\n"
                                "RADIO 14 4 64 40 10 \"Two\"\n"
                                "STATIC 15 50 4 40 10 \"Label\"\n"
                                "BUTTON 16 50 20 40 14 DISABLED \"Go\"\n"
                                "PROGRESS 17 50 40 40 10\n",
                                t));
        QWidget host;
        CreateDialogControls(&host, t);
        auto* edit = qobject_cast<QLineEdit*>(FindControl(&host, 10));
        QVERIFY(edit && edit->isReadOnly() && edit->maxLength() == 6);
        auto* combo = qobject_cast<QComboBox*>(FindControl(&host, 11));
        QVERIFY(combo && combo->isEditable());
        // The edit inside an editable combo box gets an id of its own, 1001, apart from the 11 of
        // the combo box.
        QCOMPARE(ControlIdOf(combo->lineEdit()), 1001);
        // A DROPLIST is a combo box too, but one without text entry.
        QVERIFY(!qobject_cast<QComboBox*>(FindControl(&host, 12))->isEditable());
        auto* one = qobject_cast<QRadioButton*>(FindControl(&host, 13));
        auto* two = qobject_cast<QRadioButton*>(FindControl(&host, 14));
        // GROUP and TABSTOP stand only on the first button, and unlike an EDIT a RADIO gets no tab
        // stop unless the line asks for it.
        QVERIFY(OpensGroup(one) && HasTabStop(one) && !HasTabStop(two));
        one->click();
        two->click();
        // The second click clears the first button only if both belong to one exclusive group.
        QVERIFY(!one->isChecked());
        QVERIFY(!FindControl(&host, 16)->isEnabled());
        // Template coordinates are converted to pixels by MapDialogRect; using it for the expected
        // value too keeps fixed pixel sizes out of the test.
        QCOMPARE(FindControl(&host, 10)->geometry(), MapDialogRect(QRect(4, 4, 40, 12)));
    }

    // Checks the class tests against one widget of each kind, including a disabled one and a null
    // pointer.
    void controlClasses() {
        QWidget host;
        auto* edit = new QLineEdit(&host);
        auto* disabled = new QLineEdit(&host);
        disabled->setEnabled(false);
        auto* combo = new QComboBox(&host);
        combo->setEditable(true);
        auto* check = new QCheckBox(&host);
        auto* radio = new QRadioButton(&host);
        auto* tabs = new QTabBar(&host);
        auto* list = new QListWidget(&host);
        auto* progress = new QProgressBar(&host);
        auto* label = new QLabel(&host);
        // Each row calls one test on one widget. The less obvious results: a disabled edit does
        // not count as an edit control, a radio button is not check-style, a list widget is a list
        // box but not a list view, and null gives 0.
        const struct {
            QWidget* w;
            int (*test)(const QWidget*);
            int result;
        } cases[] = {
            {edit, IsEditControl, 1},       {disabled, IsEditControl, 0},
            {combo, IsComboBoxControl, 1},  {combo->lineEdit(), IsEditControl, 1},
            {check, IsCheckStyleButton, 1}, {radio, IsCheckStyleButton, 0},
            {radio, IsRadioButton, 1},      {check, IsRadioButton, 0},
            {tabs, IsTabControl, 1},        {list, IsListBoxControl, 1},
            {list, IsListViewControl, 0},   {progress, IsProgressControl, 1},
            {label, IsStaticControl, 1},    {nullptr, IsEditControl, 0},
            {check, IsButtonControl, 1},    {edit, IsButtonControl, 0},
        };
        for (const auto& c : cases) QCOMPARE(c.test(c.w), c.result);
        // The parent of the inner edit is the combo box itself, which must answer to the class
        // name "ComboBox".
        QCOMPARE(IsWindowOfClass(combo->lineEdit()->parentWidget(), "ComboBox"), 1);
        // The class name does not depend on the enabled state: the same disabled edit that
        // IsEditControl turns down is still of class "Edit".
        QCOMPARE(IsWindowOfClass(disabled, "Edit"), 1);
    }

    // The ring of an edit, a checked and an unchecked radio button, a
    // disabled edit and a progress bar: from the edit the next stop is the
    // checked button, then the edit again.
    void focusRingStops() {
        Panel p;
        auto* edit = p.Add(new QLineEdit, 10, 10);
        auto* checked = static_cast<QRadioButton*>(p.Add(new QRadioButton("a"), 10, 40));
        auto* unchecked = static_cast<QRadioButton*>(p.Add(new QRadioButton("b"), 10, 70));
        // Qt would otherwise treat sibling radio buttons as one exclusive group; switched off,
        // each keeps the state the test gives it.
        checked->setAutoExclusive(false);
        unchecked->setAutoExclusive(false);
        checked->setChecked(true);
        auto* disabled = p.Add(new QLineEdit, 10, 100);
        disabled->setEnabled(false);
        p.Add(new QProgressBar, 10, 130);
        QVERIFY(p.Show());
        CFocusRing ring;
        QCOMPARE(ring.AddChildren(&p.window), 1);
        // All five controls are entries, the disabled edit and the progress bar included; they are
        // skipped when the ring moves, not when it is filled.
        QCOMPARE(ring.GetCount(), 5);
        QVERIFY(ring.SetCurrent(edit) == edit);
        // From entry 0 the ring goes to 1, passes over 2, 3 and 4 and wraps to 0, twice over.
        const QList<QWidget*> expected = {checked, edit, checked, edit};
        for (QWidget* w : expected) QCOMPARE(ring.GetNext(), w);
        // The loop ended on the edit, so going back wraps over entries 4, 3 and 2 to the checked
        // button.
        QCOMPARE(ring.GetPrev(), checked);
        QCOMPARE(ring.GetPrev(), edit);
        QCOMPARE(ring.IndexOf(edit), 0);
        // Null gives 0, the same as the first entry, so a result of 0 does not prove that a widget
        // is in the ring.
        QCOMPARE(ring.IndexOf(nullptr), 0);
        QCOMPARE(ring.IndexOf(disabled), 3);
        ring.FocusIndex(0);
        QCOMPARE(ring.CurrentIndex(), 0);
        ring.FocusIndex(1);
        // FocusIndex moves the real keyboard focus, not only the ring's current entry.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(checked));
        CFocusRing empty;
        // An empty ring answers with null instead of searching for a stop.
        QVERIFY(empty.GetNext() == nullptr);
        QVERIFY(empty.GetNextInGroup() == nullptr);
    }

    // A drop-down combo box is entered through its edit; a drop list is
    // the stop itself.
    void comboStops() {
        Panel p;
        auto* first = p.Add(new QLineEdit, 10, 10);
        auto* dropDown = static_cast<QComboBox*>(p.Add(new QComboBox, 10, 40));
        dropDown->setEditable(true);
        auto* dropList = p.Add(new QComboBox, 10, 70);
        QVERIFY(p.Show());
        CFocusRing ring;
        ring.AddChildren(&p.window);
        // The inner edit of the drop-down combo box is not an entry of its own; it is reached
        // through the combo box.
        QCOMPARE(ring.GetCount(), 3);
        ring.SelectHwnd(first);
        QCOMPARE(ring.GetNext(), static_cast<QWidget*>(dropDown->lineEdit()));
        // The returned widget and the current entry differ here: the focus belongs in the edit,
        // while the ring stands on the combo box that holds it.
        QCOMPARE(ring.GetCurrentHwnd(), static_cast<QWidget*>(dropDown));
        QCOMPARE(ring.GetNext(), dropList);
        // Naming the combo box directly leads to its edit in the same way.
        QCOMPARE(ring.SetCurrent(dropDown), static_cast<QWidget*>(dropDown->lineEdit()));
    }

    // Moves inside two groups, a1 with a2 and b1 with b2, where b2 is disabled. The results are
    // not symmetric: going back stops at the button that opens the group, while going forward
    // crosses into the next one.
    void radioGroups() {
        Panel p;
        auto make = [&](int y, bool group) {
            auto* r = static_cast<QRadioButton*>(p.Add(new QRadioButton, 10, y));
            // Keeps Qt's own grouping of siblings out of the way, so the group style alone marks
            // where a group begins.
            r->setAutoExclusive(false);
            SetControlStyle(r, group ? kStyleGroup : 0);
            return r;
        };
        QRadioButton* a1 = make(10, true);
        QRadioButton* a2 = make(30, false);
        QRadioButton* b1 = make(50, true);
        QRadioButton* b2 = make(70, false);
        b2->setEnabled(false);
        QVERIFY(p.Show());
        CFocusRing ring;
        ring.AddChildren(&p.window);
        ring.SelectHwnd(a1);
        QCOMPARE(ring.GetPrevInGroup(), nullptr);  // the first entry
        ring.SelectHwnd(b1);
        QCOMPARE(ring.GetPrevInGroup(), static_cast<QWidget*>(b1));  // it opens its group
        ring.SelectHwnd(a2);
        QCOMPARE(ring.GetNextInGroup(), static_cast<QWidget*>(b1));  // into the next group
        QCOMPARE(ring.GetNextInGroup(), nullptr);  // a disabled button is no radio button
        // The step that returned null left the ring where it was, on b1, which is entry 2.
        QCOMPARE(ring.CurrentIndex(), 2);
        ring.SelectHwnd(a2);
        QCOMPARE(ring.GetPrevInGroup(), static_cast<QWidget*>(a1));
    }

    // Screen order: top first, then left; giving the focus to an entry
    // passes it through every entry before it.
    void orderAndFocusControl() {
        // The controls are added in an order that differs from their screen order, so the result
        // depends on the sort.
        Panel p;
        auto* right = p.Add(new QLineEdit, 200, 50);
        auto* below = p.Add(new QLineEdit, 10, 90);
        auto* left = p.Add(new QLineEdit, 10, 50);
        auto* top = p.Add(new QLineEdit, 300, 10);
        QVERIFY(p.Show());
        CFocusRing ring;
        ring.AddChildren(&p.window);
        // The tops are 10, 50, 50 and 90; the two at 50 are told apart by their left edges, 10 and
        // 200.
        ring.SortByPosition();
        QList<QWidget*> order;
        for (int i = 0; i < ring.GetCount(); ++i) {
            // Each pass selects the last widget found and asks for the one after it, which reads
            // out the sorted order one step at a time. The first pass only selects and records the
            // top one.
            ring.SelectHwnd(i == 0 ? top : order.last());
            order.append(i == 0 ? top : ring.GetNext());
        }
        QCOMPARE(order, (QList<QWidget*>{top, left, right, below}));
        FocusLog log;
        for (QWidget* w : {top, left, right, below}) log.Watch(w);
        // Starts on the last control so that every entry up to the target really gains the focus;
        // a widget that already has it would report no gain. The log is cleared afterwards to drop
        // this starting move.
        below->setFocus();
        log.gains.clear();
        ring.FocusControl(right);
        // The focus goes to entries 0, 1 and 2 in turn and never reaches the one below.
        QCOMPARE(log.gains, (QList<QWidget*>{top, left, right}));
        QCOMPARE(ring.CurrentIndex(), 2);
        // Both share the same top, so the left edge decides.
        QCOMPARE(CFocusRing::IsBefore(left, right), 1);
        QCOMPARE(CFocusRing::IsBefore(right, left), 0);
    }

    // Which keys go straight to the focused control.
    void keyRoutes() {
        QWidget host;
        auto* tabs = new QTabBar(&host);
        auto* edit = new QLineEdit(&host);
        auto* combo = new QComboBox(&host);
        combo->setEditable(true);
        auto* list = new QListWidget(&host);
        auto* button = new QPushButton(&host);
        // Pass hands the key to the focused control, Base leaves it to the dialog layer. The same
        // key can go either way: Up passes in the edit of a combo box but not in a plain edit, and
        // Return passes only for the combo box and its edit.
        const struct {
            Qt::Key key;
            QWidget* focus;
            KeyRoute route;
        } cases[] = {
            {Qt::Key_Left, tabs, KeyRoute::Base},
            {Qt::Key_Right, edit, KeyRoute::Pass},
            {Qt::Key_Right, button, KeyRoute::Pass},
            {Qt::Key_Down, list, KeyRoute::Pass},
            {Qt::Key_PageUp, combo, KeyRoute::Pass},
            {Qt::Key_Home, edit, KeyRoute::Pass},
            {Qt::Key_Up, combo->lineEdit(), KeyRoute::Pass},
            {Qt::Key_Up, edit, KeyRoute::Base},
            {Qt::Key_Down, button, KeyRoute::Base},
            {Qt::Key_Return, combo, KeyRoute::Pass},
            {Qt::Key_Return, combo->lineEdit(), KeyRoute::Pass},
            {Qt::Key_Return, edit, KeyRoute::Base},
            {Qt::Key_A, list, KeyRoute::Base},
            {Qt::Key_End, tabs, KeyRoute::Base},
        };
        for (const auto& c : cases) {
            // The event is handed straight to RouteKey and not sent, so the widgets need neither
            // be shown nor have the focus.
            QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier);
            QCOMPARE(RouteKey(&e, c.focus), c.route);
        }
        list->setEnabled(false);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // The enabled list took the Down key in the table above; disabled, it no longer does.
        QCOMPARE(RouteKey(&down, list), KeyRoute::Base);
    }

    // In an entry page (template 3000 to 3199) a generated tab key is
    // translated with the current tab's table and reaches the view; any
    // other dialog uses the view's own table, whose commands go to the
    // dialog itself.
    void dialogHotKeys() {
        // FVIRTKEY makes the key a virtual-key code, so this entry is Alt+K; the view's entry,
        // 0x70 without a modifier, is F1. With one key in each table, the command that arrives
        // tells which table was used.
        ACCEL tabKey{FVIRTKEY | FALT, 'K', 30002};
        CHotKeyTable tabTable(QList<ACCEL>{tabKey}, {nullptr}, 1);
        ACCEL viewKey{FVIRTKEY, 0x70, 4242};
        CHotKeyTable viewTable(QList<ACCEL>{viewKey}, {nullptr}, 1);
        ViewStandIn view;
        view.tabTable = &tabTable;
        view.viewTable = &viewTable;
        SetActiveViewLink(&view);
        // 3001 lies inside the entry page range and 5009 outside it.
        for (int templateId : {3001, 5009}) {
            RecordingDialog dlg(templateId);
            dlg.resize(200, 100);
            auto* edit = new QLineEdit(&dlg);
            dlg.show();
            dlg.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            edit->setFocus();
            // The view serves both passes, so the commands of the first must not count in the
            // second.
            view.commands.clear();
            // Both keys are sent to both dialogs; each dialog must react to just the one its table
            // holds.
            QTest::keyClick(edit, Qt::Key_K, Qt::AltModifier);
            QTest::keyClick(edit, Qt::Key_F1);
            if (templateId == 3001) {
                QCOMPARE(view.commands, QList<int>{30002});
                QVERIFY(dlg.own.isEmpty());
            } else {
                QVERIFY(view.commands.isEmpty());
                // F1 gives 4242 from the view's table, delivered to the dialog with the
                // accelerator code 1. Alt+K is not in that table and gives nothing.
                QCOMPARE(dlg.own, (QList<QPair<int, int>>{{4242, 1}}));
            }
        }
        // A command of 30000 and up that did not come from an accelerator
        // stays with the dialog.
        RecordingDialog dlg(5009);
        // The second argument tells whether the command came from an accelerator: the same id is
        // refused with 0 and forwarded with 1.
        QCOMPARE(ForwardAcceleratorToView(30001, 0), 0);
        QCOMPARE(ForwardAcceleratorToView(30001, 1), 1);
        SetActiveViewLink(nullptr);
    }

    // A modal run first empties the view's help list.
    void modalRunEmptiesHelp() {
        ViewStandIn view;
        SetActiveViewLink(&view);
        NXDialog dlg(5061, nullptr, false);
        // DoModal blocks until the dialog ends, so the closing call is queued beforehand and runs
        // once the dialog's event loop starts.
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.done(QDialog::Accepted); });
        QCOMPARE(dlg.DoModal(), int(QDialog::Accepted));
        // The flag is still set after the run is over.
        QVERIFY(dlg.IsModalFlag());
        // Exactly one help request reached the view, the one that empties its list.
        QCOMPARE(view.helpKeys, QList<int>{kEmptyHelpKey});
        SetActiveViewLink(nullptr);
    }

    // Checks the two lookups first, template id to accelerator table and command to control id,
    // and then their effect on the focus in a real window.
    void pageAccelerators() {
        const struct {
            int templateId;
            int table;
        } tables[] = {{5007, 13}, {5014, 12}, {5024, 14}, {5000, 11}, {7950, 11}};
        for (const auto& t : tables)
            QCOMPARE(NXPropertyPage::AcceleratorTableFor(t.templateId), t.table);
        // Several commands map to the id of another control; 5300 comes back unchanged, as it
        // already is the id of its control.
        const struct {
            int command;
            int control;
        } targets[] = {{32940, 5723}, {32941, 5724}, {32942, 5721}, {32943, 5720},
                       {32950, 5833}, {32951, 5832}, {32960, 5272}, {5300, 5300}};
        for (const auto& t : targets)
            QCOMPARE(NXPropertyPage::AcceleratorTarget(t.command), t.control);
        Panel p;
        auto* port = p.Add(new QLineEdit, 10, 10);
        // Gives the edit the id that command 32960 maps to, so the page helper can find it in the
        // window.
        SetControlId(port, 5272);
        auto* other = p.Add(new QLineEdit, 10, 40);
        QVERIFY(p.Show());
        // The focus starts on the other edit, so finding it on the target afterwards shows that
        // the call moved it.
        other->setFocus();
        NXPropertyPage::FocusAcceleratorTarget(&p.window, 32960);
        QCOMPARE(QApplication::focusWidget(), port);
        other->setFocus();
        port->setEnabled(false);
        NXPropertyPage::FocusAcceleratorTarget(&p.window, 32960);
        // A disabled target leaves the focus where it was.
        QCOMPARE(QApplication::focusWidget(), other);
    }
};

NVX_QTEST(DialogLayerTest);

#include "test_dialog_layer.moc"
