// Generated access letters of the transaction tabs and the accelerator
// tables that select them.
#include <QKeyEvent>
#include <QTest>

#include "app/hot_keys.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {
// Filled by RecordCommand in the order commands arrive. It outlives a single test, so a test that
// compares it must clear it first.
QList<int> gDispatched;
int RecordCommand(uint16_t command) {
    gDispatched.append(command);
    return 1;
}
}  // namespace

class HotKeysTest : public QObject {
    Q_OBJECT
  private slots:
    // The names column is the input and display is the same list after marking. The keys column
    // holds one character per tab, with a space for a tab that gets no letter, so positions still
    // match the tabs.
    void tabLetters_data() {
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("display");
        QTest::addColumn<QString>("keys");
        const QStringList menu{"&File", "&Edit", "&View", "&Options", "&Batch", "&Setup", "&Help"};
        // Every letter of TAX is also in TAX AMOUNT, so TAX falls back to its first free letter,
        // T. The second name passes over the shared T, A and X and takes M.
        QTest::newRow("a letter only the other name has")
            << menu << QStringList{"Tax", "Tax Amount"} << QStringList{"&TAX", "TAX A&MOUNT"}
            << "TM";
        QTest::newRow("two equal names")
            << menu << QStringList{"Amount", "Amount"} << QStringList{"&AMOUNT", "A&MOUNT"} << "AM";
        // S is already taken by &Setup, so SALE moves on to A.
        QTest::newRow("digits and punctuation only")
            << menu << QStringList{"12-34", "Sale"} << QStringList{"12-34", "S&ALE"} << " A";
        // S and A are both marked in the menu, which leaves L as the first free letter.
        QTest::newRow("menu letters taken away")
            << QStringList{"&Sale", "&Amount"} << QStringList{"Sale"} << QStringList{"SA&LE"}
            << "L";
        QTest::newRow("menu item without marker takes nothing")
            << QStringList{"Sale"} << QStringList{"Sale"} << QStringList{"&SALE"} << "S";
        QTest::newRow("marker before the first occurrence")
            << QStringList{"&Edit"} << QStringList{"Void Void", "Force"}
            << QStringList{"&VOID VOID", "&FORCE"} << "VF";
        // The name's own ampersand becomes a space, so it can't be read as a marker. In REFUND, R
        // has gone to the first tab and E and F to the menu, hence U.
        QTest::newRow("ampersand in a name")
            << menu << QStringList{"R&D", "Refund"} << QStringList{"&R D", "REF&UND"} << "RU";
    }
    void tabLetters() {
        QFETCH(QStringList, menu);
        QFETCH(QStringList, names);
        QFETCH(QStringList, display);
        QFETCH(QString, keys);
        QList<QChar> got;
        // The call rewrites names in place, which is why names is compared with display
        // afterwards.
        AssignTabMnemonics(menu, names, got);
        QCOMPARE(names, display);
        QString gotKeys;
        for (QChar c : got) gotKeys.append(c);
        QCOMPARE(gotKeys, keys);
    }

    void letterOperations() {
        QCOMPARE(GetMnemonicChar("&File"), QChar('F'));
        QCOMPARE(GetMnemonicChar("Save &As"), QChar('A'));
        // A marker with no letter after it gives a space, the same answer as no marker.
        QCOMPARE(GetMnemonicChar("Trailing&"), QChar(' '));
        QCOMPARE(GetMnemonicChar("None"), QChar(' '));
        QStringList labels{"BANANA", "abc"};
        RemoveRepeatedLetters(2, labels);
        // Repeats are blanked rather than removed, so the label keeps its six characters.
        QCOMPARE(labels, (QStringList{"BAN   ", "abc"}));
        // The last argument is the label to leave out: c is found in label 1, while the only N is
        // in label 0 itself.
        QCOMPARE(LetterUsedElsewhere(2, labels, 'c', 0), 1);
        QCOMPARE(LetterUsedElsewhere(2, labels, 'n', 0), 0);
    }

    void tabTableSelectsTabs() {
        gDispatched.clear();
        const QList<QChar> keys{'T', 'm', ' '};
        // The builder returns a raw pointer that the caller must delete. Commands count up from
        // 30000 by tab position, and the blank third key still gets an entry.
        std::unique_ptr<CHotKeyTable> table(BuildTabHotKeyTable(nullptr, keys, RecordCommand));
        QVERIFY(table->GetHandle());
        QCOMPARE(table->Count(), 3);
        const struct {
            int key;
            Qt::KeyboardModifiers mods;
            int handled;
        } presses[] = {{Qt::Key_T, Qt::AltModifier, 1},
                       {Qt::Key_M, Qt::AltModifier, 1},
                       {Qt::Key_T, Qt::NoModifier, 0},
                       {Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier, 0},
                       {Qt::Key_X, Qt::AltModifier, 0}};
        for (const auto& p : presses) {
            QKeyEvent e(QEvent::KeyPress, p.key, p.mods);
            QCOMPARE(table->Translate(&e), p.handled);
        }
        QCOMPARE(gDispatched, (QList<int>{30000, 30001}));
        const ACCEL* found = table->FindCommand(30001);
        QVERIFY(found);
        // The key was given as a lower case m but is stored in upper case.
        QCOMPARE(int(found->key), int('M'));
        QCOMPARE(int(found->fVirt), int(FVIRTKEY | FALT));
        // The tab without a letter can't be reached by key, yet its command still dispatches.
        QCOMPARE(table->DispatchCommand(30002), 1);
        QCOMPARE(table->DispatchCommand(31000), 0);
        QCOMPARE(table->FindCommand(31000), nullptr);
    }

    void tablesWithoutEntries() {
        CHotKeyTable empty(nullptr, nullptr, {}, 0);
        QCOMPARE(empty.GetHandle(), nullptr);
        QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(empty.Translate(&e), 0);
        QCOMPARE(CHotKeyTable::TranslateWith(nullptr, &e), 0);
        // A table of the bundle that the bundle does not hold has no handle.
        CHotKeyTable missing(9999);
        QCOMPARE(missing.GetHandle(), nullptr);
        // The table still counts as a resource table although nothing was loaded.
        QVERIFY(missing.IsFromResource());
    }
};
NVX_QTEST(HotKeysTest);

#include "test_hot_keys.moc"
