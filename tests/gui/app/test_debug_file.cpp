// The debug file Gui.dbg and the import log.
#include <QTemporaryDir>
#include <QTest>

#include "app/debug_file.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Writes through the debug file object and the import logger into a temporary directory, then
// compares the bytes on disk with expected text. Each test gives the object a path, writes, and
// clears the path or ends the logger before it reads the file back. The tests get the debug file
// from the same GetNVXDebugFile call, so each leaves it without a path. Expected log wording is
// built from the same string resources the logger uses, which is why the resource bundle is
// checked before any test runs.
QByteArray DebugFileReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Supplies the message for a field check result. The logger fills the %d of result 6 from the
// field: with {"Amount", 3, 10} the text becomes "shorter than 3". Other results carry no number
// to fill in, as in "result 49".
QString CheckText(int result) {
    return result == 6 ? QStringLiteral("shorter than %d")
                       : QStringLiteral("result ") + QString::number(result);
}

}  // namespace

class DebugFileTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    QTemporaryDir dir;

  private slots:
    void initTestCase() {
        // A failure in initTestCase makes Qt Test skip the test functions, so none runs without
        // its resources or its directory.
        QVERIFY(bundle.ok);
        QVERIFY(dir.isValid());
    }

    // Requests and answers that pass through the file carry card data; the
    // file holds it masked as the engine's logs do, every run of 12 to 19
    // digits included.
    void cardDataIsMasked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clear");    // must not be in the file
        QTest::addColumn<QString>("written");  // must be in the file
        // The first six and last four digits stay and each digit between becomes one asterisk: 16
        // digits give 6 + 6 asterisks + 4.
        QTest::newRow("card number") << "\"C1\",\"4111111111111111\",\"1225\""
                                     << "4111111111111111"
                                     << "411111******1111";
        // What follows "=" must go as well, although the card number before it is already masked.
        QTest::newRow("track 2") << ";4111111111111111=25121010000012300000?"
                                 << "=25121010000012300000"
                                 << "411111******1111=*";
        // The name between the two "^" stays readable; the data after the second one does not.
        QTest::newRow("track 1") << "%B5555555555554444^DOE/JOHN^25121010000000?"
                                 << "^25121010000000"
                                 << "555555******4444^DOE/JOHN^*";
        // Three digits are far below the 12 of the digit-run rule, so here the <CVV> mark decides.
        QTest::newRow("verification value") << "\"<CVV>123\",\"x\""
                                            << "<CVV>123"
                                            << "<CVV>***";
        // Every number of a card's length is masked, whether or not it
        // passes the check digit: a card mistyped is somebody's card still.
        QTest::newRow("a mistyped card") << "\"C1\",\"4111111111111121\",\"1225\""
                                         << "4111111111111121"
                                         << "411111******1121";
        // With 13 digits only three lie between the first six and the last four, hence three
        // asterisks.
        QTest::newRow("a number of a card's length") << "order 1234567890123"
                                                     << "1234567890123"
                                                     << "order 123456***0123";
        // Eleven digits are one too few to be masked. The text in the second column does not occur
        // in the input, so only the third column tests anything here.
        QTest::newRow("a shorter number") << "order 12345678901"
                                          << "nothing hidden"
                                          << "order 12345678901";
    }
    void cardDataIsMasked() {
        QFETCH(QString, text);
        QFETCH(QString, clear);
        QFETCH(QString, written);
        const QString path = dir.filePath(QStringLiteral("Gui.dbg"));
        // The rows share one path; text left by an earlier row could satisfy the checks of this
        // one.
        QFile::remove(path);
        NVXDebugFile* file = GetNVXDebugFile();
        file->SetPath(path);
        file->AppendText("\nRequest\n" + text + "\n");
        file->ClearPath();
        const QByteArray got = DebugFileReadAll(path);
        QVERIFY2(!got.contains(clear.toLatin1()), got.constData());
        QVERIFY2(got.contains(written.toLatin1()), got.constData());
        // Each "\n" handed in is written as "\r\n", and no heading comes before the first appended
        // text.
        QVERIFY(got.startsWith("\r\nRequest\r\n"));
    }

    // Covers the three states of the path: none set, where writes do nothing and raise no box; a
    // usable one; and one that cannot be opened.
    void reportsAndSilence() {
        const QString path = dir.filePath(QStringLiteral("report.dbg"));
        NVXDebugFile* file = GetNVXDebugFile();
        testsupport::RecordedBoxes boxes;
        file->ClearPath();
        file->AppendText(QStringLiteral("nothing"));
        file->WriteReport(QStringLiteral("nothing"), 1, QStringLiteral("x.cpp"));
        QVERIFY(!QFile::exists(path));
        QVERIFY(boxes.boxes.isEmpty());
        file->SetPath(path);
        file->WriteReport(QStringLiteral("all well"), 42, QStringLiteral("app.cpp"));
        file->WriteException(QStringLiteral("FileError"), QString(300, 'e'), 7,
                             QStringLiteral("io.cpp"));
        file->ClearPath();
        const QByteArray got = DebugFileReadAll(path);
        QVERIFY(got.startsWith("\r\nFile: app.cpp Line: 42\r\nReport:  all well\r\n"));
        // The 300 letters are cut to 254: exactly that many stand before the line end, and the
        // next check rules out a longer run.
        QVERIFY(got.contains("\r\nFile: io.cpp Line: 7\r\nException Report:  FileError " +
                             QByteArray(254, 'e') + "\r\n"));
        QVERIFY(!got.contains(QByteArray(255, 'e')));
        // A file that cannot be opened says so, once per write.
        file->SetPath(dir.filePath(QStringLiteral("no/such/folder/Gui.dbg")));
        file->AppendText(QStringLiteral("a"));
        file->AppendText(QStringLiteral("b"));
        file->ClearPath();
        QCOMPARE(boxes.Texts(),
                 (QStringList{"Unable to open debug file", "Unable to open debug file"}));
    }

    void importLogHeader_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstLine");
        const QString kind1 = ResString(15900);
        // The heading is filled with dashes to about 65 characters. The 8 is the length of
        // "data.csv"; a kind text of 17 characters would give (65 - 17 - 8) / 2 = 20 dashes on
        // each side, and an odd remainder is dropped.
        const int n = (65 - int(kind1.size()) - 8) / 2;
        QTest::newRow("mode 1") << 1 << "data.csv"
                                << QString(n, '-') + " " + kind1 + "data.csv " + QString(n, '-');
        // Only the title counts towards the width here: (65 - 1) / 2 = 32.
        QTest::newRow("mode 3 has no kind")
            << 3 << "t" << QString(32, '-') + " t " + QString(32, '-');
        // Seventy characters already exceed the width, so no dashes are left, but the space on
        // each side stays.
        QTest::newRow("long title, no dashes")
            << 0 << QString(70, 'x') << " " + ResString(15901) + QString(70, 'x') + " ";
    }
    void importLogHeader() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, firstLine);
        const QString path = dir.filePath(QStringLiteral("import.log"));
        { NVXLogger log(path, mode, 0, true, title); }
        const QStringList lines =
            QString::fromLatin1(DebugFileReadAll(path)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.at(0), firstLine);
        QCOMPARE(lines.at(1), ResString(15903));
        QCOMPARE(lines.at(2), QString());
    }

    void importLogErrorBlocks() {
        // This function is set for the whole process, so it is taken out again once the logger is
        // gone.
        SetFieldCheckTextFunction(CheckText);
        const QString path = dir.filePath(QStringLiteral("blocks.log"));
        const LoggedField amount{QStringLiteral("Amount"), 3, 10};
        {
            NVXLogger* log = CreateNVXLogger(path, 1, 0, true, QStringLiteral("src"));
            // Only the first call's arguments count.
            QCOMPARE(CreateNVXLogger(dir.filePath(QStringLiteral("other.log")), 1, 0, true,
                                     QStringLiteral("x")),
                     log);
            log->LogFieldError(2, 5, QStringLiteral("12"), &amount, nullptr, 6);
            log->LogFieldError(3, 1, QString(), nullptr, nullptr, 49);
            log->LogFieldError(4, 2, QStringLiteral("abc"), nullptr, nullptr, 6);
            QCOMPARE(log->GetErrorCount(), 3);
            QCOMPARE(log->GetWarningCount(), 0);
            // Ends the log before the file is read; the closing lines with the error total are
            // expected at its end.
            DeleteNVXLogger();
            QCOMPARE(GetNVXLogger(), nullptr);
        }
        SetFieldCheckTextFunction(nullptr);
        // The second create call returned the existing logger and must not have touched its own
        // path.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("other.log"))));
        const QString text = QString::fromLatin1(DebugFileReadAll(path));
        const QString block1 = ResFormat(15907, 2) + ResFormat(15908, 5) + ", " +
                               ResFormat(15909, "Amount") + "\r\n" + ResFormat(15910, "12") +
                               "\r\n" + ResFormat(15906, "shorter than 3") + "\r\n\r\n";
        const QString block2 = ResFormat(15907, 3) + ResFormat(15908, 1) + "\r\n" +
                               ResFormat(15910, "") + "\r\n" + ResFormat(15906, "result 49") +
                               "\r\n\r\n";
        // Without the field the length is not known: the message is empty.
        const QString block3 = ResFormat(15907, 4) + ResFormat(15908, 2) + ", " +
                               ResFormat(15909, "???") + "\r\n" + ResFormat(15910, "abc") + "\r\n" +
                               ResFormat(15906, "") + "\r\n\r\n";
        // Joining the blocks also checks that they follow each other in call order with nothing
        // between them.
        QVERIFY2(text.contains(block1 + block2 + block3), qPrintable(text));
        QVERIFY(text.endsWith("\r\n" + ResString(15904) + ResFormat(15905, 3)));
    }

    void logThatCannotOpenCountsOnly() {
        NVXLogger log(dir.filePath(QStringLiteral("no/such/dir/x.log")), 1, 0, true,
                      QStringLiteral("t"));
        QCOMPARE(log.IsOpen(), 0);
        // The error is counted although there is no file to write it to.
        log.LogFieldError(1, 1, QStringLiteral("v"), nullptr, nullptr, 1);
        QCOMPARE(log.GetErrorCount(), 1);
        Logger plain;
        QCOMPARE(plain.Open(dir.filePath(QStringLiteral("absent.log")), 0, 0, false), 0);
        QCOMPARE(plain.WriteLine(QStringLiteral("x")), 0);
    }
};
NVX_QTEST(DebugFileTest);

#include "test_debug_file.moc"
