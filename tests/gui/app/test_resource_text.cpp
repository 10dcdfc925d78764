// The text and help provider on the bundle the build made, and without one.
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/resource_text.h"
#include "app/resources.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The view's answers for generated controls.
class FakeView : public TextKeySource {
  public:
    // 3201 gives a tag the bundle has a key for, 3203 one it does not know, so that the fallback
    // is needed. Other controls have no tag.
    QString GetFieldTagForControl(int id) override {
        return id == 3201 ? "ACT" : id == 3203 ? "Q9z" : QString();
    }
    QString GetTransactionCodeForDialog(int id) override { return id == 3001 ? "C1" : QString(); }
    // Answers with a special negative key for 3203 and with the empty text's key for other
    // windows.
    int GetTextKeyForWindow(int id) override {
        return id == 3203 ? -5 : CResourceText::kEmptyShortText;
    }
};

}  // namespace

// The bundle is a member, so it exists before the first slot runs and serves the whole class.
class ResourceTextTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    // Qt Test runs this slot first and skips the others when it fails, so a missing bundle shows
    // as one failure and not as a wrong text in each test.
    void initTestCase() { QVERIFY(bundle.ok); }

    // Three tags differ only in case and have keys of their own, 30001 to 30003. A search that
    // ignored case would find one of them for act, which must give 17208, the key of the empty
    // short text.
    void fieldTagsDifferByCase_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("id");
        QTest::newRow("Act") << "Act" << 30001;
        QTest::newRow("AcT") << "AcT" << 30002;
        QTest::newRow("ACT") << "ACT" << 30003;
        QTest::newRow("Vtt") << "Vtt" << 30410;
        QTest::newRow("unknown") << "act" << 17208;
    }
    void fieldTagsDifferByCase() {
        QFETCH(QString, tag);
        QFETCH(int, id);
        QCOMPARE(CResourceText(GetResourceModuleName()).FindFieldTagId(tag), id);
    }

    void transactionCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("shortText");
        QTest::newRow("CO") << "CO" << 30501 << "CO-Check Out";
        QTest::newRow("C1") << "C1" << 30502 << "C1-Sale";
        QTest::newRow("ST") << "ST" << 30547 << "ST-Settlement";
        // The code is found, with a key of its own next to that of ST, but no text hangs on it.
        // Finding a key therefore does not promise a text.
        QTest::newRow("St has no record") << "St" << 30548 << "";
        QTest::newRow("BB") << "BB" << 30566 << "BB-Mode Offline";
        QTest::newRow("I1") << "I1" << 30565 << "I1-Init Transaction DLL";
    }
    void transactionCodes() {
        QFETCH(QString, code);
        QFETCH(int, id);
        QFETCH(QString, shortText);
        CResourceText text(GetResourceModuleName());
        QCOMPARE(text.FindTransactionCodeId(code), id);
        QString got;
        // The text arrives through the first argument and ends with a line end, which GetFirstLine
        // takes off before the comparison.
        text.GetShortText(got, id);
        QCOMPARE(CResourceText::GetFirstLine(got), shortText);
    }

    // Kind 2 asks for the short text and kind 1 for the long one. The same key can lead to two
    // messages: 30001 gives 10200 as short and 20200 as long. A key without a record falls back by
    // kind, to 17208 or 27204, and both of these have an empty first line.
    void keysLeadToTheirTexts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("messageId");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("tag Act short") << 30001 << 2 << 10200 << "Account Number";
        QTest::newRow("tag Act long") << 30001 << 1 << 20200 << "Account Number";
        QTest::newRow("C1 long") << 30502 << 1 << 20001 << "Sale";
        QTest::newRow("ST short") << 30547 << 2 << 10046 << "ST-Settlement";
        QTest::newRow("ST long") << 30547 << 1 << 20052 << "Settlement";
        QTest::newRow("special -5") << -5 << 2 << 17210 << "Purchase Card Items";
        QTest::newRow("special -6") << -6 << 2 << 10202 << "Account Number";
        QTest::newRow("special -3 empty") << -3 << 2 << 17208 << "";
        QTest::newRow("template 5000") << 5000 << 2 << 12136 << "Modes tab";
        QTest::newRow("first menu") << 0 << 1 << 29000 << "File";
        QTest::newRow("control 6409")
            << 6409 << 2 << 12010 << "Clear Transaction  -  Press Ctrl+Alt+C";
        QTest::newRow("command 31938") << 31938 << 2 << 19077 << "Enable tooltips option";
        // In a signed 16-bit number 57664 would turn into -7872 and be taken for one of the
        // negative special keys, so the key has to keep its full width.
        QTest::newRow("command above 32767") << 57664 << 2 << 19079 << "About Norvalex";
        QTest::newRow("unknown short") << 5210 << 2 << 17208 << "";
        QTest::newRow("unknown long") << 5210 << 1 << 27204 << "";
    }
    void keysLeadToTheirTexts() {
        QFETCH(int, key);
        QFETCH(int, kind);
        QFETCH(int, messageId);
        QFETCH(QString, firstLine);
        CResourceText text(GetResourceModuleName());
        QCOMPARE(text.GetMessageId(key, kind), messageId);
        QCOMPARE(CResourceText::GetFirstLine(text.GetText(key, kind)), firstLine);
    }

    void messageTexts() {
        CResourceText text(GetResourceModuleName());
        // "%." is a period in message texts.
        QCOMPARE(
            text.FormatMessageText(29000),
            QStringLiteral("File\r\nSelect an item on the File menu for more information.\r\n"));
        QCOMPARE(text.FormatMessageText(27205), QStringLiteral("          \r\n"));
        // An unknown message id gives an empty text and no error.
        QCOMPARE(text.FormatMessageText(99999), QString());
        QCOMPARE(text.LoadText(11331), QStringLiteral("I1"));
        // 4095 is the whole length with the text included, so the blanks fill what I1 leaves over.
        QCOMPARE(text.LoadTextPadded(11331).size(), 4095);
        QVERIFY(text.LoadTextPadded(11331).startsWith(QStringLiteral("I1  ")));
    }

    void firstLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // Both characters of the line end are removed, not only the line feed.
        QTest::newRow("message line") << "C1-Sale\r\n"
                                      << "C1-Sale";
        QTest::newRow("line feed only") << "\n"
                                        << "";
        QTest::newRow("no line feed") << "plain"
                                      << "plain";
        QTest::newRow("two lines") << "A\r\nB\r\n"
                                   << "A";
    }
    void firstLine() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(CResourceText::GetFirstLine(text), line);
        // Starts with other content to show that the target is replaced, even when the first line
        // is empty.
        QString out = QStringLiteral("old");
        CResourceText::SetFirstLine(text, &out);
        QCOMPARE(out, line);
    }

    void listBoxLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // The final line end closes B and does not open a third, empty entry.
        QTest::newRow("two ended lines") << "A\r\nB\r\n" << QStringList{"A", "B"};
        // An empty line in the middle is kept, and lines may end with or without a carriage
        // return.
        QTest::newRow("empty line between") << "A\r\n\nB" << QStringList{"A", "", "B"};
        QTest::newRow("empty text") << "" << QStringList{};
    }
    void listBoxLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QListWidget list;
        // This entry must be gone afterwards, also for the empty text, which leaves the list with
        // no rows.
        list.addItem(QStringLiteral("left over"));
        CResourceText::FillListBox(text, &list);
        QStringList got;
        for (int i = 0; i < list.count(); ++i) got.append(list.item(i)->text());
        QCOMPARE(got, lines);
        // A null list is accepted, and the call simply has to return.
        CResourceText::FillListBox(text, nullptr);
    }

    void controlKeys() {
        CResourceText text(GetResourceModuleName());
        // An ordinary control id is its own key.
        QCOMPARE(text.MapControlId(5210), 5210);
        // Without a view the generated controls and dialogs have no key.
        QCOMPARE(text.MapControlId(3201), 17208);
        QCOMPARE(text.MapControlId(3001), 17208);
        FakeView view;
        // The source is shared by the whole program, so from here on the same object gives other
        // answers for the same ids.
        SetActiveTextKeySource(&view);
        QCOMPARE(text.MapControlId(3201), 30003);  // the field's tag ACT
        QCOMPARE(text.MapControlId(3203), -5);     // a tag without help: the view's fallback
        QCOMPARE(text.MapControlId(3001), 30502);  // the dialog of C1
        QCOMPARE(text.MapControlId(3002), 17208);
        // The shared pointer must not outlive the local view it points to.
        SetActiveTextKeySource(nullptr);
        QCOMPARE(CResourceText::GetInstallmentDialogKey(1), 5021);
        QCOMPARE(CResourceText::GetInstallmentDialogKey(2), 5020);
    }

    void menuCaptions() {
        CResourceText text(GetResourceModuleName());
        // Captions are read from the bundle and not written out here, so the test follows their
        // wording.
        const QString printer = text.LoadText(16304);
        QVERIFY(!printer.isEmpty());
        // The ampersand that marks the shortcut letter takes no part in the comparison.
        QCOMPARE(text.MenuTextToCommand("&" + printer), 31910);
        QCOMPARE(text.MenuTextToCommand(text.LoadText(16305)), 31813);
        QCOMPARE(text.MenuTextToCommand(text.LoadText(16306)), 31814);
        // The title of a menu is no command, which is answered with 0.
        QCOMPARE(text.MenuTextToCommand(QStringLiteral("&File")), 0);
    }

    void helpTables() {
        // Records count only between a line -1 and a line -2; this table lacks the -1. The good
        // table below has a comment line before it, and its record after -2 is not read, which
        // leaves one.
        HelpTable bad = ParseHelpTable(QStringLiteral("30001 20200 10200\n-2\n"));
        QVERIFY(!bad.valid);
        HelpTable good =
            ParseHelpTable(QStringLiteral("# index\n-1\n30001 20200 10200\n-2\n99 1 1\n"));
        QVERIFY(good.valid);
        QCOMPARE(good.records.size(), 1);
        QHash<int, QString> texts;
        QString error;
        // The message counts lines from 1. The error pointer may be left out, as the next call
        // does.
        QVERIFY(!ParseTextTable(QStringLiteral("12 \"unterminated\n"), texts, &error));
        QVERIFY(error.contains(QStringLiteral("line 1")));
        // Inside the quotes a backslash protects a quote, and backslash n becomes a line feed.
        QVERIFY(ParseTextTable(QStringLiteral("12 \"a \\\"b\\\"\\n\"\n"), texts));
        QCOMPARE(texts.value(12), QStringLiteral("a \"b\"\n"));
    }
};
NVX_QTEST(ResourceTextTest);

// Without a registered bundle every text is empty and no table is found;
// the program's own texts are there all the same.
class NoBundleTest : public QObject {
    Q_OBJECT
  private slots:
    void textsAreEmpty() {
        // The module is taken away first, so the answers below cannot come from a bundle
        // registered earlier.
        UnregisterResourceModule(GetResourceModuleName());
        CResourceText text(GetResourceModuleName());
        // The same id gives I1 when the bundle is there.
        QCOMPARE(text.LoadText(11331), QString());
        QCOMPARE(text.FormatMessageText(30001), QString());
        // Without tables a known key ends at the same two fallback ids as an unknown key does with
        // them.
        QCOMPARE(text.GetMessageId(30001, CResourceText::ShortText), 17208);
        QCOMPARE(text.GetMessageId(30001, CResourceText::LongHelp), 27204);
        QCOMPARE(text.FindFieldTagId(QStringLiteral("Act")), 17208);
        QCOMPARE(ResString(14402), QString());
        QCOMPARE(OwnFormat(16000, QStringLiteral("norvalex.rcc")),
                 QStringLiteral("Unable to load resource file norvalex.rcc. "));
        QCOMPARE(OwnString(14508), QStringLiteral("ZUVOZO20"));
    }

    void unreadableBundleIsNotRegistered() {
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("norvalex.rcc")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a resource bundle");
        // Closed so that the bytes are on disk before the file is opened again for registering.
        junk.close();
        QVERIFY(!RegisterResourceModule(GetResourceModuleName(), junk.fileName()));
        QVERIFY(!RegisterResourceModule(GetResourceModuleName(),
                                        dir.filePath(QStringLiteral("missing.rcc"))));
        // Neither failed attempt may leave an entry behind.
        QCOMPARE(FindResourceModule(GetResourceModuleName()), nullptr);
    }
};
NVX_QTEST(NoBundleTest);

#include "test_resource_text.moc"
