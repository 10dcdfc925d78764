// Tool tips and hover help on a dialog's controls, by the id rules and the
// two options, with the help list standing in as a recorder.
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QTest>
#include <vector>

#include "app/control_ids.h"
#include "app/resource_text.h"
#include "app/tool_tips.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The overrides read the fields on each call, so a case can switch tips or help on the object
// already registered with SetHelpOptions.
struct Options : HelpOptions {
    bool tips = true;
    bool help = false;
    bool ToolTipsOn() const override { return tips; }
    bool ContextHelpOn() const override { return help; }
};

// The view's answers for the generated field 3205 and the entry dialog 3001.
class ToolTipsFakeView : public TextKeySource {
  public:
    QString GetFieldTagForControl(int id) override { return id == 3205 ? "AMT" : QString(); }
    QString GetTransactionCodeForDialog(int id) override { return id == 3001 ? "C1" : QString(); }
    // No window gets a key from here, so the keys the cases expect come from the field tag, the
    // transaction code or the control's own id.
    int GetTextKeyForWindow(int) override { return CResourceText::kEmptyShortText; }
};

// The tip the dialog's tool tip answered for a hover over the widget; a
// tip it shows is on the screen.
QString Hover(CCustomToolTipCtrl* tips, QWidget* w) {
    QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &e);
    const QString tip = tips->LastTip();
    // A tip that was answered but is not on the screen with the same text becomes a string no case
    // expects. An empty tip skips this check, because a tip from an earlier hover may still be
    // fading out.
    if (!tip.isEmpty() && (!QToolTip::isVisible() || QToolTip::text() != tip)) return "<not shown>";
    return tip;
}

}  // namespace

class ToolTipsTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    ToolTipsFakeView view;

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        SetActiveTextKeySource(&view);
    }
    // The view is a member of this object, so the global pointer to it is cleared before the
    // object goes.
    void cleanupTestCase() {
        SetActiveTextKeySource(nullptr);
        SetHelpOptions(nullptr);
        SetHelpShower({});
    }

    void routesByIdAndOptions() {
        QWidget dialog;
        SetControlId(&dialog, 3001);
        auto* field = new QLineEdit(&dialog);
        SetControlId(field, 3205);
        auto* disabled = new QLineEdit(&dialog);
        SetControlId(disabled, 3207);
        disabled->setEnabled(false);
        auto* button = new QPushButton("Send", &dialog);
        SetControlId(button, 6409);
        auto* combo = new QComboBox(&dialog);
        // Only an editable combo has a line edit. The id goes on the combo alone, and the case
        // below hovers over that inner edit, which carries none.
        combo->setEditable(true);
        SetControlId(combo, 5317);
        auto* plain = new QPushButton("x", &dialog);
        SetControlId(plain, 10001);
        auto* greyed = new QPushButton("y", &dialog);
        SetControlId(greyed, 10001);
        greyed->setEnabled(false);
        CCustomToolTipCtrl* tips = nullptr;
        QCOMPARE(CreateDialogToolTips(tips, &dialog), 1);
        CCustomToolTipCtrl* first = tips;
        // A second call with the pointer already set must answer 1 again and keep the same object,
        // which the next line checks.
        QCOMPARE(CreateDialogToolTips(tips, &dialog), 1);
        QCOMPARE(tips, first);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        std::vector<int> helped;
        // Records each key asked for, in order, so a case can tell no help, one key and a repeated
        // key apart.
        SetHelpShower([&](int key) {
            helped.push_back(key);
            return 1;
        });
        Options options;
        SetHelpOptions(&options);
        CResourceText text(GetResourceModuleName());
        // Works out the expected tip from the resource text itself: its first line, cut to 79
        // characters.
        auto tipOf = [&](int key) {
            QString s;
            text.GetShortText(s, key);
            return CResourceText::GetFirstLine(s).left(79);
        };
        // The view answers AMT for control 3205 and C1 for dialog 3001, so those two are looked up
        // by tag and code, not by their ids.
        const int amtKey = text.FindFieldTagId("AMT");
        const int c1Key = text.FindTransactionCodeId("C1");
        QVERIFY(amtKey != CResourceText::kEmptyShortText);
        // If these texts were empty, the expected tips would be empty too, and the cases would
        // pass with nothing shown.
        QVERIFY(!tipOf(amtKey).isEmpty());
        QVERIFY(!tipOf(6409).isEmpty());
        QVERIFY(!tipOf(10001).isEmpty());

        struct Case {
            const char* name;
            QWidget* widget;
            bool tips, help;
            QString tip;
            std::vector<int> help_keys;
        };
        const Case cases[] = {
            {"enabled field: its tag's short text", field, true, false, tipOf(amtKey), {}},
            {"disabled field: nothing", disabled, true, true, "", {}},
            {"both options: tip and help", field, true, true, tipOf(amtKey), {amtKey}},
            {"help only: the help list fills, no tip", field, false, true, "", {amtKey}},
            {"both off: nothing", field, false, false, "", {}},
            {"entry dialog's client area: help, never a tip", &dialog, true, true, "", {c1Key}},
            {"view control by its id", button, true, false, tipOf(6409), {}},
            {"combo box edit part: no tool", combo->lineEdit(), true, true, "", {}},
            {"other ids: tip and help", plain, true, true, tipOf(10001), {10001}},
            {"a disabled window of any id: nothing", greyed, true, true, "", {}},
        };
        for (const Case& c : cases) {
            options.tips = c.tips;
            options.help = c.help;
            // Without this, keys pile up from case to case: the help only row would see amtKey
            // twice, once from the row before it.
            helped.clear();
            // The event is handled before Hover returns, so the recorded keys can be compared
            // straight after it.
            const QString shown = Hover(tips, c.widget);
            QVERIFY2(shown == c.tip, c.name);
            QVERIFY2(shown.size() <= 79, c.name);
            QVERIFY2(helped == c.help_keys, c.name);
        }
    }

    void tipIsTheFirstLineCutTo79() {
        QString tip;
        QVERIFY(!FillToolTipText(0, tip));
        QVERIFY(tip.isEmpty());
        // The flag alone does not decide: with false, 3205 routes to Nothing while 5019 still gets
        // TipAndHelp.
        QCOMPARE(RouteToolTip(3205, false), TipRoute::Nothing);
        QCOMPARE(RouteToolTip(5020, true), TipRoute::HelpOnly);
        QCOMPARE(RouteToolTip(5019, false), TipRoute::TipAndHelp);
        // Every short text of the bundle gives a tip of one line within 79.
        const ResourceModule* m = FindResourceModule(GetResourceModuleName());
        QVERIFY(m);
        for (const HelpRecord& r : m->table9000.records) {
            // Key 0 is the one that must fail, as checked above; every other record has to fill a
            // tip.
            if (r.key == 0) continue;
            QVERIFY(FillToolTipText(r.key, tip));
            QVERIFY(!tip.contains('\n') && !tip.contains('\r') && tip.size() <= 79);
        }
    }
};
NVX_QTEST(ToolTipsTest);

#include "test_tool_tips.moc"
